/*
 * Computes slack and slack ratio for the input terminals of an sgate netlist from a two-constant
 * delay table, and keeps the result in one process-wide estimator. A caller initializes the
 * estimator for a netlist, runs the estimation, then asks for slacks by terminal; syncing or
 * re-initializing empties the results, so an estimation must follow before slacks mean anything
 * again. The estimation sorts the nodes topologically, pushes arrival times forward, and pulls
 * required times back from the path ends. The cell-type queries beside it map a node to the
 * table's key, and the rest are small port and LUT-mask lookups.
 */
#include "sutil_tobrin.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>

#include "cdb_sgate_sys.h"
#include "rtl_host_calls.h"
#include "rtl_host_pending.h"
#include "sutil_subnet.h"

namespace {

// A quarter of the 64-bit range leaves headroom, so adding or subtracting ordinary delays near
// this bound cannot overflow.
constexpr int64_t k_infinite = std::numeric_limits<int64_t>::max() / 4;
constexpr int32_t k_infinite_slack = 2147483647;

// A node accepted here also ends paths: both passes cut the graph at its inputs. That cut is what
// makes a register feedback loop legal instead of a combinational cycle.
bool starts_paths(const CDB_SGATE_NODE* n) {
  switch (n->get_sgate_type()) {
    case CDB_SGATE_DFF_ENUM:
    case CDB_SGATE_LATCH_ENUM:
    case CDB_SGATE_STATE_ENUM:
    case CDB_SGATE_RAM_ENUM:
    case CDB_SGATE_SYNCHRONOUS_RAM:
    case CDB_SGATE_IO_ENUM:
    case CDB_SGATE_BOUNDARY_ENUM:
    case CDB_SGATE_WYSIWYG_REG_ENUM:
      return true;
    default:
      break;
  }
  // The type alone does not tell whether a WYSIWYG cell is a register, so the cell itself is
  // asked.
  if (n->is_wysiwyg()) {
    const auto* cell = static_cast<const CDB_SGATE_WYSIWYG*>(n);
    return cell->is_ff() || cell->is_lcell_ff();
  }
  return false;
}

bool is_logic(const CDB_SGATE_NODE* n) {
  switch (n->get_sgate_type()) {
    case CDB_SGATE_COMB_ENUM:
    case CDB_SGATE_LUT_ENUM:
    case CDB_SGATE_MUX_ENUM:
    case CDB_SGATE_OPERATOR_ENUM:
    case CDB_SGATE_COMP_ENUM:
      return true;
    default:
      break;
  }
  // A WYSIWYG cell that does not start paths counts as logic and costs a full stage, so this test
  // depends on starts_paths.
  return n->is_wysiwyg() && !starts_paths(n);
}

struct ESTIMATOR_STATE {
  SUTIL_TOBRIN_ESTIMATOR estimator;
  bool initialized = false;
  SUTIL_TOBRIN_TIMING_MODEL model;
};

ESTIMATOR_STATE& state() {
  static ESTIMATOR_STATE s;
  return s;
}

// Whether the logic of the netlist is free of combinational cycles.
bool is_acyclic(CDB_SGATE_NETLIST* netlist) {
  // Topological sort by counting: a node enters the order once its last pending input has been
  // served. Nodes on a cycle, and those behind it, never reach zero, so the order comes out
  // shorter than the node list.
  const std::vector<CDB_SGATE_NODE*> nodes = netlist->get_nodes();
  std::unordered_map<const CDB_SGATE_NODE*, size_t> index;
  for (size_t i = 0; i < nodes.size(); ++i) index.emplace(nodes[i], i);
  std::vector<unsigned> pending(nodes.size(), 0);
  std::vector<size_t> order;
  for (size_t i = 0; i < nodes.size(); ++i) {
    // Path starters keep a count of 0 and enter at once. Other nodes count connected terminals,
    // not distinct drivers: one driver on two inputs gives 2, and the fanout loop below takes both
    // off again.
    if (!starts_paths(nodes[i]))
      for (const CDB_SGATE_ITERM* t : nodes[i]->iterms())
        if (t && t->get_source() && index.count(t->get_source()->get_my_node())) ++pending[i];
    if (pending[i] == 0) order.push_back(i);
  }
  for (size_t head = 0; head < order.size(); ++head)
    for (const CDB_SGATE_OTERM* o : nodes[order[head]]->oterms()) {
      if (!o) continue;
      for (CDB_SGATE_ITERM* f : o->fanouts()) {
        auto it = index.find(f->get_my_node());
        if (it == index.end() || starts_paths(nodes[it->second])) continue;
        if (--pending[it->second] == 0) order.push_back(it->second);
      }
    }
  return order.size() == nodes.size();
}

}  // namespace

unsigned csu_get_unified_wys_type(const CDB_SGATE_NODE* node, int) {
  if (!node) return CSU_UNIFIED_NONE;
  if (node->get_sgate_type() == CDB_SGATE_LUT_ENUM) return CSU_UNIFIED_LUT;
  if (sutil_is_plm_wys_comb_normal(node, true, true) || sutil_is_q6_wys_comb_normal(node, true))
    return CSU_UNIFIED_LCELL_COMB;
  return CSU_UNIFIED_NONE;
}

// The identity mapping lets get_cell_delay hand an atom type straight to get_atom_basic_type,
// which expects a unified type.
unsigned cdb_get_atom_type(unsigned unified_type) { return unified_type; }

unsigned CSU_FAM_MGR::get_atom_basic_type(unsigned unified_type) const {
  return unified_type == CSU_UNIFIED_LUT || unified_type == CSU_UNIFIED_LCELL_COMB ? CSU_ATOM_BASIC_LUT : 0;
}

CSU_FAM_MGR* csu_get_global_fam_mgr() {
  static CSU_FAM_MGR mgr;
  return &mgr;
}

bool SUTIL_TOBRIN_TIMING_MODEL::get_cell_delay(CSU_CELL_TIMING_ELEMENT* element) const {
  // The atom type is the one field that decides; the port fields are not read. Type 1
  // (CSU_UNIFIED_LUT) has basic type 219, so the delay is 300 and the result true; type 0 gives
  // delay 0 and false.
  const bool lut = csu_get_global_fam_mgr()->get_atom_basic_type(static_cast<unsigned>(element->m_atom_type)) ==
                   CSU_ATOM_BASIC_LUT;
  element->m_delay = lut ? LUT_CELL_DELAY : 0;
  return lut;
}

bool SUTIL_TOBRIN_TIMING_MODEL::get_ic_delay(CSU_IC_TIMING_ELEMENT* element) const {
  element->m_delay = IC_DELAY;
  return true;
}

SUTIL_TOBRIN_TIMING_MODEL* sutil_get_or_create_tobrin_timing_model(int, CMP_FACADE*, CDB_SGATE_HIERARCHY*,
                                                                    CDB_SGATE_NETLIST*) {
  return &state().model;
}

// After this call every slack query answers infinite, because the map is empty. m_critical keeps
// its value until the next estimation.
void SUTIL_TOBRIN_ESTIMATOR::sync_to_netlist(CDB_SGATE_NETLIST* netlist, int) {
  m_netlist = netlist;
  m_timing.clear();
}

// Old results are dropped before anything can fail, so after a false return the queries give
// infinite slack and the critical delay is 0. The delays are the model's constants, 300 + 200 =
// 500 per logic node; the model set by set_timing_model is not consulted.
bool SUTIL_TOBRIN_ESTIMATOR::run_timing_estimation(CDB_SGATE_NETLIST* netlist, void*) {
  rtl_host_record_call("SUTIL_TOBRIN_ESTIMATOR::run_timing_estimation");
  m_netlist = netlist;
  m_timing.clear();
  m_critical = 0;
  if (!netlist) return false;
  const int64_t stage =
      static_cast<int64_t>(SUTIL_TOBRIN_TIMING_MODEL::LUT_CELL_DELAY) + SUTIL_TOBRIN_TIMING_MODEL::IC_DELAY;
  const std::vector<CDB_SGATE_NODE*> nodes = netlist->get_nodes();
  std::unordered_map<const CDB_SGATE_NODE*, size_t> index;
  for (size_t i = 0; i < nodes.size(); ++i) index.emplace(nodes[i], i);
  // SIZE_MAX stands for an input without a driver in this netlist: null, unconnected, or driven by
  // a node outside the list. Such inputs neither delay a node nor receive a finite slack.
  auto driver = [&](const CDB_SGATE_ITERM* t) -> size_t {
    if (!t || !t->get_source()) return SIZE_MAX;
    auto it = index.find(t->get_source()->get_my_node());
    return it == index.end() ? SIZE_MAX : it->second;
  };
  auto cost = [&](size_t i) -> int64_t { return is_logic(nodes[i]) ? stage : 0; };

  std::vector<unsigned> pending(nodes.size(), 0);
  std::vector<size_t> order;
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (!starts_paths(nodes[i]))
      for (const CDB_SGATE_ITERM* t : nodes[i]->iterms())
        if (driver(t) != SIZE_MAX) ++pending[i];
    if (pending[i] == 0) order.push_back(i);
  }
  std::vector<int64_t> arrival(nodes.size(), 0);
  // Forward pass. The order guarantees that the arrivals of all drivers are final when a node is
  // taken. Register, LUT A, LUT B, register gives arrivals 0, 500, 1000, and path starters stay at
  // 0.
  for (size_t head = 0; head < order.size(); ++head) {
    const size_t i = order[head];
    if (!starts_paths(nodes[i])) {
      int64_t latest = 0;
      for (const CDB_SGATE_ITERM* t : nodes[i]->iterms())
        if (driver(t) != SIZE_MAX) latest = std::max(latest, arrival[driver(t)]);
      arrival[i] = latest + cost(i);
    }
    for (const CDB_SGATE_OTERM* o : nodes[i]->oterms()) {
      if (!o) continue;
      for (CDB_SGATE_ITERM* f : o->fanouts()) {
        auto it = index.find(f->get_my_node());
        if (it == index.end() || starts_paths(nodes[it->second])) continue;
        if (--pending[it->second] == 0) order.push_back(it->second);
      }
    }
  }
  if (order.size() != nodes.size()) return false;
  // The critical delay is measured at the inputs of path ends, so logic whose output reaches no
  // path end does not raise it. In the example it is 1000.
  for (size_t i = 0; i < nodes.size(); ++i)
    if (starts_paths(nodes[i]))
      for (const CDB_SGATE_ITERM* t : nodes[i]->iterms())
        if (driver(t) != SIZE_MAX) m_critical = std::max(m_critical, arrival[driver(t)]);

  std::vector<int64_t> required(nodes.size(), k_infinite);
  // Gives the time by which a reader needs its input. The infinite case is tested first, so that
  // subtracting a cost cannot turn an unconstrained time into a finite one.
  auto need_at = [&](size_t reader, const CDB_SGATE_ITERM*) -> int64_t {
    if (starts_paths(nodes[reader])) return m_critical;
    return required[reader] >= k_infinite ? k_infinite : required[reader] - cost(reader);
  };
  // Backward pass. Reverse order makes the required times of logic readers final before their
  // driver takes the minimum. In the example B must be ready at 1000, so A must be ready at 1000 -
  // 500 = 500.
  for (size_t k = order.size(); k-- > 0;) {
    const size_t i = order[k];
    for (const CDB_SGATE_OTERM* o : nodes[i]->oterms()) {
      if (!o) continue;
      for (CDB_SGATE_ITERM* f : o->fanouts()) {
        auto it = index.find(f->get_my_node());
        if (it != index.end()) required[i] = std::min(required[i], need_at(it->second, f));
      }
    }
  }
  for (size_t i = 0; i < nodes.size(); ++i)
    for (const CDB_SGATE_ITERM* t : nodes[i]->iterms()) {
      if (!t) continue;
      TIMING timing{k_infinite_slack, 1.0f};
      const size_t d = driver(t);
      const int64_t need = d == SIZE_MAX ? k_infinite : need_at(i, t);
      if (need < k_infinite) {
        // The upper bound stops one short of k_infinite_slack, so a finite slack cannot be
        // mistaken for an unconstrained connection. In the example the A to B input has 500 - 500
        // = 0, while a register feeding B directly has 500 - 0 = 500, ratio 0.5.
        const int64_t slack = std::clamp<int64_t>(need - arrival[d], -k_infinite_slack, k_infinite_slack - 1);
        timing.m_slack = static_cast<int32_t>(slack);
        // With a critical delay of 0, as when registers feed each other directly, the ratio is set
        // to 1 to avoid dividing by zero, although the slack is 0.
        timing.m_ratio = m_critical > 0 ? static_cast<float>(slack) / static_cast<float>(m_critical) : 1.0f;
      }
      m_timing[t] = timing;
    }
  return true;
}

// A terminal missing from the map answers the same as an unconstrained one, so the result cannot
// tell whether the estimation saw it.
int32_t SUTIL_TOBRIN_ESTIMATOR::get_slack_of_connection(const CDB_SGATE_ITERM* iterm) const {
  auto it = m_timing.find(iterm);
  return it == m_timing.end() ? k_infinite_slack : it->second.m_slack;
}

float SUTIL_TOBRIN_ESTIMATOR::get_slack_ratio_of_connection(const CDB_SGATE_ITERM* iterm) const {
  auto it = m_timing.find(iterm);
  return it == m_timing.end() ? 1.0f : it->second.m_ratio;
}

bool sutil_initialize_or_reuse_tobrin_estimator(CMP_FACADE* facade, CDB_SGATE_HIERARCHY*, CDB_SGATE_NETLIST* netlist) {
  rtl_host_record_call("sutil_initialize_or_reuse_tobrin_estimator");
  ESTIMATOR_STATE& s = state();
  // Everything is checked before the shared state is touched: on failure an estimator initialized
  // earlier stays as it was, and sutil_is_tobrin_estimator_initialized may still be true.
  if (!facade || !netlist || !is_acyclic(netlist)) return false;
  s.estimator.sync_to_netlist(netlist, 0);
  s.initialized = true;
  return true;
}

bool sutil_is_tobrin_estimator_initialized() { return state().initialized; }

SUTIL_TOBRIN_ESTIMATOR* sutil_get_tobrin_estimator() { return &state().estimator; }

void sutil_cleanup_tobrin_estimator() {
  ESTIMATOR_STATE& s = state();
  // The object is overwritten in place, so pointers from sutil_get_tobrin_estimator stay valid,
  // but their model, netlist and slacks are gone.
  s.estimator = SUTIL_TOBRIN_ESTIMATOR();
  s.initialized = false;
}

// Finds the input's position in the node, since the LUT mask is addressed by position. The output
// terminal and the last flag do not affect the answer. Without check_lut_mask, each input found on
// the node counts as a dependency.
bool sutil_oterm_depends_on_iterm(const CDB_SGATE_NODE* node, const CDB_SGATE_OTERM*, const CDB_SGATE_ITERM* iterm,
                                  bool check_lut_mask, bool) {
  if (!node || !iterm || iterm->get_my_node() != node) return false;
  unsigned position = 0;
  bool found = false;
  for (unsigned i = 0; i < node->get_input_count(); ++i)
    if (node->get_input_term(i) == iterm) {
      position = i;
      found = true;
      break;
    }
  if (!found) return false;
  if (!check_lut_mask) return true;
  if (node->get_sgate_type() == CDB_SGATE_LUT_ENUM) {
    const auto* lut = static_cast<const CDB_SGATE_LUT*>(node);
    const CDB_LUTMASK& mask = lut->get_lut_mask();
    if (position >= CDB_LUTMASK_MAX_INPUTS) return false;
    return !mask.is_independent_of(position);
  }
  if (node->is_wysiwyg() && csu_get_unified_wys_type(node, 0) == CSU_UNIFIED_LCELL_COMB) {
    // Past the mask's width the mask says nothing, so a WYSIWYG input there is taken as a real
    // dependency, unlike the LUT case above, which answers false.
    if (position >= CDB_LUTMASK_MAX_INPUTS) return true;
    const CDB_LUTMASK mask(CDB_LUTMASK_MAX_INPUTS, static_cast<const CDB_SGATE_WYSIWYG*>(node)->get_lut_mask());
    return !mask.is_independent_of(position);
  }
  return true;
}

namespace {

struct PORT_NAME {
  unsigned m_type;
  const char* m_name;
};

const PORT_NAME k_input_names[] = {
    {DB_IPORT_ADATA, "ADATA"},   {DB_IPORT_ALOAD, "ALOAD"},   {DB_IPORT_CIN, "CIN"},       {DB_IPORT_ACLR, "ACLR"},
    {DB_IPORT_CLK, "CLK"},       {DB_IPORT_ENA, "ENA"},       {DB_IPORT_DATAA, "DATAA"},   {DB_IPORT_DATAB, "DATAB"},
    {DB_IPORT_DATAC, "DATAC"},   {DB_IPORT_DATAD, "DATAD"},   {DB_IPORT_DATAE, "DATAE"},   {DB_IPORT_DATAF, "DATAF"},
    {DB_IPORT_DATAG, "DATAG"},   {DB_IPORT_DATAIN, "DATAIN"}, {DB_IPORT_PRESET, "PRESET"}, {DB_IPORT_SCLR, "SCLR"},
    {DB_IPORT_SLOAD, "SLOAD"},   {DB_IPORT_SHAREIN, "SHAREIN"},
};
const PORT_NAME k_output_names[] = {
    {DB_OPORT_COUT, "COUT"},       {DB_OPORT_CASCADE, "CASCADE"}, {DB_OPORT_SUM, "SUM"},
    {DB_OPORT_COMBOUT, "COMBOUT"}, {DB_OPORT_REGOUT, "REGOUT"},   {DB_OPORT_SHAREOUT, "SHAREOUT"},
};

const char* find_name(const PORT_NAME* begin, const PORT_NAME* end, unsigned type, const char* prefix) {
  for (const PORT_NAME* p = begin; p != end; ++p)
    if (p->m_type == type) return p->m_name;
  // Names of other types are made once and kept for the process.
  static thread_local std::unordered_map<std::string, std::string> made;
  // The prefix is part of the key, so input type 900 and output type 900 get separate entries.
  // unordered_map does not move its elements when it grows, so pointers returned earlier survive
  // later insertions.
  std::string key = std::string(prefix) + std::to_string(type);
  return made.emplace(key, key).first->second.c_str();
}

}  // namespace

const char* DBS_TRANSLATOR::get_debug_string_name(unsigned input_port_type) {
  return find_name(std::begin(k_input_names), std::end(k_input_names), input_port_type, "PORT");
}

const char* DBS_TRANSLATOR::get_output_debug_string_name(unsigned output_port_type) {
  return find_name(std::begin(k_output_names), std::end(k_output_names), output_port_type, "OPORT");
}

// The position in this table is the register's input index, so the entries must keep this order.
// An index past the end yields CDB_ILLEGAL_PORT instead of a read outside the table.
unsigned DBS_TRANSLATOR::get_input_port_enum(unsigned index) {
  static const unsigned k_types[CDB_DFF_NUM_INPUTS] = {DB_IPORT_DATAIN, DB_IPORT_CLK,   DB_IPORT_ACLR,
                                                       DB_IPORT_PRESET, DB_IPORT_ENA,   DB_IPORT_ADATA,
                                                       DB_IPORT_ALOAD,  DB_IPORT_SCLR,  DB_IPORT_SLOAD};
  return index < CDB_DFF_NUM_INPUTS ? k_types[index] : CDB_ILLEGAL_PORT;
}

unsigned DBS_TRANSLATOR::get_output_port_enum(unsigned index) { return index == 0 ? DB_OPORT_REGOUT : CDB_ILLEGAL_PORT; }

