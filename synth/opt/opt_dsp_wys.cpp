// The DSP WYSIWYG flow driver and the pass that turns sum-info trees into MAC cells.
#include "opt_dsp_wys.h"

#include <algorithm>

#include "algs_arith_mgr.h"
#include "cdb_mac.h"
#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "cmp_facade.h"
#include "msg_internal_error.h"
#include "opt_dsp_sum_info.h"
#include "opt_dsp_wys_factory.h"
#include "opt_msgs.h"
#include "rtl_family_info.h"
#include "sutil_dsp.h"
#include "sutil_events.h"

namespace {

// Bounds the sweeps of infer_mac_wysiwygs, because adders that feed each other in a loop would
// wait for one another forever.
constexpr unsigned k_max_sum_info_sweeps = 100;

bool dsp_forbidden(const CDB_SGATE_OPERATOR* op) {
  // A value of 1 refuses the operator before the option is read. Otherwise only an option that is
  // present and false refuses it.
  if (op->use_dedicated_hardware() == 1) return true;
  const HDB_BOOL_OPTION* allow = HDB_BOOL_OPTION::get_bool_option(op->get_instance_name(), HDB_OPTION_USE_DSP_BLOCKS);
  return allow && !allow->get_value();
}

bool is_sum_kind(unsigned kind) {
  return kind == CDB_OPER_ADDITION || kind == CDB_OPER_MULTIPLY || kind == CDB_OPER_ADDSUB;
}

}  // namespace

// Each pass returns whether it changed the netlist, and the sweep after it clears leftovers before
// the next pass looks. The factory, the MAC utility and the arithmetic manager are members valid
// only during this call, so the passes cannot run outside it.
void OPT_DSP_WYS::infer_dsp_wysiwygs(BASEX_ELABORATE_INFO* elab_info, CDB_SGATE_NETLIST* netlist,
                                     CMP_FACADE* facade, RTL_FAMILY_INFO* family_info,
                                     std::vector<MSG_POST*>* messages, CDB_SGATE_HIERARCHY* hierarchy) {
  m_elab_info = elab_info;
  m_netlist = netlist;
  m_facade = facade;
  m_family_info = family_info;
  m_inference_messages = messages;
  m_hierarchy = hierarchy;

  auto* factory = new OPT_DSP_WYS_FACTORY_TARNWICKV();
  factory->m_family = family_info ? static_cast<uint32_t>(family_info->get_family()) : 0;
  factory->m_mac_util = new CUT_MAC_UNIFIED_UTIL();
  m_wys_factory = factory;
  m_mac_util = new CUT_MAC_UNIFIED_UTIL();

  opt_debug("Using OPT_DSP_WYS...");
  tag_it(0, 0, "WYSIWYGs");

  if (trim_multiplier_results()) m_netlist->sweep();
  if (split_multipliers()) m_netlist->sweep();
  // Built only after trimming and splitting, since those passes change the multipliers whose
  // computations it has to describe.
  m_arith_mgr = new ALGS_ARITH_MGR(m_netlist);
  if (infer_mac_wysiwygs()) m_netlist->sweep();
  // Runs before chains and pre-adders are put in place, because opt_dsp_mac_can_be_unmapped
  // refuses cells that use them.
  if (fit_mac_resources()) m_netlist->sweep();
  if (merge_second_multipliers()) m_netlist->sweep();
  if (m_wys_factory->m_family != 8 && m_wys_factory->m_family != 41 && pack_triple_preadder_coefs())
    m_netlist->sweep();
  if (infer_chainout()) m_netlist->sweep();
  if (pack_preadders_and_coefficients()) m_netlist->sweep();

  delete m_wys_factory;
  m_wys_factory = nullptr;
  delete m_mac_util;
  m_mac_util = nullptr;
  delete m_arith_mgr;
  m_arith_mgr = nullptr;
}

bool OPT_DSP_WYS::infer_mac_wysiwygs() {
  OPT_DSP_SUM_INFO_MAP map;
  std::vector<OPT_DSP_SUM_INFO*> owned;
  unsigned sweeps = 0;
  bool settled = false;
  // A node gets a map entry once it is decided, and an adder whose source is undecided asks for
  // another sweep. If the list holds an outer adder, an inner adder and then the multipliers, the
  // multipliers are decided in sweep 1, the inner adder in 2 and the outer one in 3.
  while (sweeps < k_max_sum_info_sweeps && !settled) {
    ++sweeps;
    settled = true;
    for (auto it = m_netlist->begin_node_list(); it != m_netlist->end_node_list(); ++it) {
      CDB_SGATE_NODE* n = *it;
      CDB_SGATE_OPERATOR* op = n->cast_to_operator();
      if (!op || !is_sum_kind(op->get_type()) || map.count(n->get_id())) continue;
      OPT_DSP_SUM_INFO* a = nullptr;
      OPT_DSP_SUM_INFO* b = nullptr;
      bool join = false;
      if (op->get_type() == CDB_OPER_MULTIPLY) {
        join = !dsp_forbidden(op) && m_wys_factory->can_join_sum_tree(n, nullptr, nullptr);
      } else {
        if (!sutil_is_perfect_sub_or_add(n)) {
          map[n->get_id()] = nullptr;
          continue;
        }
        bool ready_a = true, ready_b = true;
        unsigned lat_a = 0, lat_b = 0;
        CDB_SGATE_NODE* ca = opt_dsp_get_sum_child(n, CDB_OPER_PORT_TYPE_A, &ready_a, &lat_a, map, m_arith_mgr);
        CDB_SGATE_NODE* cb = opt_dsp_get_sum_child(n, CDB_OPER_PORT_TYPE_B, &ready_b, &lat_b, map, m_arith_mgr);
        if (!ca || !cb) {
          // An input that is not ready postpones the adder, even if the other input is already
          // refused; the null entry is written once both answers are final.
          if (!ready_a || !ready_b) settled = false;
          else map[n->get_id()] = nullptr;
          continue;
        }
        // Both inputs need the same number of register stages, or the sum would mix values from
        // different clock cycles. An ADDSUB accepts no input registers at all.
        if (lat_a != lat_b || (op->get_type() == CDB_OPER_ADDSUB && lat_a != 0)) {
          map[n->get_id()] = nullptr;
          continue;
        }
        a = map.at(ca->get_id());
        b = map.at(cb->get_id());
        // One tree may not feed both sides (or reach this adder twice).
        if (a == b || !a->is_root() || !b->is_root()) {
          map[n->get_id()] = nullptr;
          continue;
        }
        join = m_wys_factory->can_join_sum_tree(n, a, b);
      }
      if (join) {
        auto* info = new OPT_DSP_SUM_INFO(n, a, b);
        // The map only refers to the trees; this list owns them and frees them after the cells are
        // made.
        owned.push_back(info);
        map[n->get_id()] = info;
      } else {
        map[n->get_id()] = nullptr;
      }
    }
  }
  if (settled)
    opt_debug("Iterate the netlist %d times to build sum_info", static_cast<int>(sweeps));
  else
    opt_debug("WARNING: Iterate the netlist %d times and still not done?! Adder loop?!", static_cast<int>(sweeps));

  int created = 0;
  for (CDB_SGATE_NODE* n : m_netlist->get_nodes()) {
    CDB_SGATE_OPERATOR* op = n->cast_to_operator();
    if (!op || !is_sum_kind(op->get_type())) continue;
    auto it = map.find(n->get_id());
    // Inner nodes are skipped because the cells made for their root cover them. Adders still
    // undecided after the last sweep have no entry and stay operators.
    if (it == map.end() || !it->second || !it->second->is_root()) continue;
    created += create_mac_for_sum_tree(it->second);
  }
  opt_debug("Created %d MAC WYS", created);
  tag_it(3, created);
  for (OPT_DSP_SUM_INFO* s : owned) delete s;
  return created != 0;
}

int OPT_DSP_WYS::create_mac_for_sum_tree(OPT_DSP_SUM_INFO* root) {
  std::vector<CDB_SGATE_NODE*> cells;
  std::vector<CDB_SGATE_OTERM*> result;
  const int n = m_wys_factory->create_mac_wysiwygs(root, m_netlist, &cells, &result);
  CDB_SGATE_NODE* root_op = root->get_node();
  std::vector<CDB_SGATE_OTERM*> old_bus;
  sutil_get_bus_src_oterms(root_op, DB_MAX_OUTPUT_PORT_TYPE, CDB_OPER_PORT_TYPE_O, old_bus);

  OPT_SECONDARY_SIGNALS signals;
  // Picks the register signals nearest the root; they drive the output registers added below.
  if (root->m_port_a_parent && root->m_port_a_bus_info.m_signals.clock_iterm)
    signals = root->m_port_a_bus_info.m_signals;
  else if (root->m_port_b_parent && root->m_port_b_bus_info.m_signals.clock_iterm)
    signals = root->m_port_b_bus_info.m_signals;
  else if (root->m_port_a_parent) {
    root->m_port_a_parent->find_first_register_signals(&signals);
    if (!signals.clock_iterm && root->m_port_b_parent) root->m_port_b_parent->find_first_register_signals(&signals);
  }
  unsigned latency = 0;
  root->get_multiplier_summary(nullptr, nullptr, nullptr, nullptr, nullptr, &latency);
  // The cells compute the exact sum of the products, signed when any operand is: bits above the
  // cells' result extend it by that sign (the computation's own sign can be signed where every
  // product is unsigned, whose top bit is no sign).
  bool any_signed = false;
  {
    std::vector<CDB_SGATE_NODE*> mults;
    std::vector<unsigned> latencies;
    std::vector<bool> add_nsub;
    bool ordered = false;
    root->collect_multipliers(&mults, &latencies, &ordered, &add_nsub);
    for (CDB_SGATE_NODE* m : mults) {
      bool ws = false, ns = false;
      OPT_DSP_SUM_INFO::get_mult_info(m, nullptr, nullptr, nullptr, nullptr, &ws, &ns);
      any_signed = any_signed || ws || ns;
    }
  }
  for (CDB_SGATE_NODE* c : cells) m_arith_mgr->add_to_computation(root_op, c);
  // With no cell created, the old outputs keep their loads and the operators go on computing the
  // sum.
  if (n == 0) {
    opt_debug("WARNING: Can't create wys for sgate %s (type %s)?!", root_op->get_debug_name().c_str(),
              root_op->get_type_name());
    return 0;
  }
  // Register stages that lay between the operators are rebuilt behind the cell result, so a tree
  // with a latency of 2 gets two stages there and the loads see the same delay. A latency without
  // a clock would be a contradiction, hence the assertion.
  if (latency > 0) {
    OPT_ASSERT(signals.clock_iterm);
    std::vector<CDB_SGATE_OTERM*> registered;
    opt_dsp_add_pipeline_registers(m_netlist, &signals, latency, &result, &registered);
    result = registered;
    if (root->m_port_a_parent) opt_dsp_mark_output_registers(root->m_port_a_parent->get_node());
    if (root->m_port_b_parent) opt_dsp_mark_output_registers(root->m_port_b_parent->get_node());
  }
  // Moves the loads bit by bit. With a 37-bit result and a 40-bit old bus, bits 0 to 36 map
  // directly, while bits 37 to 39 take bit 36 if any operand is signed and constant 0 otherwise.
  for (size_t i = 0; i < old_bus.size(); ++i) {
    CDB_SGATE_OTERM* o = old_bus[i];
    if (!o || !o->has_fanout()) continue;
    if (i < result.size()) {
      result[i]->adopt_fanouts(o);
      // The new output takes over the old output's instance name, so the signal can still be found
      // under it.
      if (o->get_instance_name()) o->swap_instance_name(result[i]);
    } else if (any_signed) {
      result.back()->adopt_fanouts(o);
    } else {
      o->set_all_fanouts_constant(false);
    }
  }
  return n;
}

void opt_dsp_mark_output_registers(CDB_SGATE_NODE* node) {
  for (CDB_SGATE_OTERM* o : node->oterms()) {
    CDB_SGATE_OTERM* cur = o;
    // Follows only the first fanout from register to register and stops at the first node that is
    // no flip-flop. The bound ends the walk if the registers form a loop.
    for (unsigned k = 0; cur && cur->first_fanout() && k < 101; ++k) {
      CDB_SGATE_NODE* reg = cur->first_fanout()->get_my_node();
      if (reg->get_sgate_type() != CDB_SGATE_DFF_ENUM) break;
      reg->m_node_flags |= 0x02u | 0x04u;
      cur = reg->get_output_term(0);
    }
  }
}

bool opt_dsp_output_feeds_adder(CDB_SGATE_NODE* node) {
  unsigned port = 0;
  SUTIL_BUS_INFO info;
  CDB_SGATE_NODE* dst = sutil_get_bus_dst(node, DB_MAX_OUTPUT_PORT_TYPE, CDB_OPER_PORT_TYPE_O, &port, &info);
  // The host's bus destination stops at the registers: an adder behind one stage is looked for there.
  if (!dst || dst->get_sgate_type() == CDB_SGATE_DFF_ENUM)
    dst = opt_dsp_get_dst_behind_one_stage(node, DB_MAX_OUTPUT_PORT_TYPE, &port, &info);
  CDB_SGATE_OPERATOR* op = dst ? dst->cast_to_operator() : nullptr;
  if (!op || op->get_type() != CDB_OPER_ADDITION || !info.m_complete) return false;
  // Port A must be reached through exactly one register stage and port B through none. An
  // unregistered connection to A therefore gives false, as does any ADDSUB, which the type test
  // above rejects.
  return (port == CDB_OPER_PORT_TYPE_A && info.m_latency == 1) || (port == CDB_OPER_PORT_TYPE_B && info.m_latency == 0);
}
