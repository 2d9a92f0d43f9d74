#include "algs_arith_mgr.h"

#include "cdb_mac.h"

#include <vector>

#include "cdb_sgate_sys.h"
#include "sutil_arith.h"
#include "sutil_netlist.h"
#include "sutil_ops.h"

namespace {

CDB_SGATE_OPER_PORT_ENTRY* port_of(const CDB_SGATE_NODE* node, unsigned type) {
  CDB_SGATE_OPERATOR* op = node ? const_cast<CDB_SGATE_NODE*>(node)->cast_to_operator() : nullptr;
  return op ? op->get_port(type) : nullptr;
}

// The operand bus of an adder's port (from bit 1 for an adder in the subtractor form).
std::vector<CDB_SGATE_ITERM*> operand_bus(const CDB_SGATE_NODE* n, unsigned type) {
  std::vector<CDB_SGATE_ITERM*> bus;
  sutil_get_bus_dst_iterms(n, DB_MAX_INPUT_PORT_TYPE, type, bus);
  return bus;
}

// The adder whose whole output bus is the whole operand bus of the port, read with one
// inversion, each bit read only there; null otherwise.
const CDB_SGATE_NODE* feeding_adder(const CDB_SGATE_NODE* n, unsigned type) {
  const std::vector<CDB_SGATE_ITERM*> bus = operand_bus(n, type);
  const size_t w = bus.size();
  if (w == 0 || !bus[0] || !bus[0]->get_source()) return nullptr;
  const CDB_SGATE_NODE* src = bus[0]->get_source()->get_my_node();
  if (!sutil_is_a_add_op(src) || src == n) return nullptr;
  std::vector<CDB_SGATE_OTERM*> out;
  if (!sutil_get_bus_src_oterms(src, DB_MAX_OUTPUT_PORT_TYPE, CDB_OPER_PORT_TYPE_O, out) || out.size() != w) return nullptr;
  const bool inv = bus[0]->is_inverted();
  for (size_t i = 0; i < w; ++i) {
    const CDB_SGATE_ITERM* t = bus[i];
    if (!t || t->get_source() != out[i] || t->is_inverted() != inv || !out[i]->has_fanout_exactly(1)) return nullptr;
  }
  return src;
}

// An adder whose operands are narrower than the widest of its ports reads them extended, with
// zeros or with copies of their top bit by its signedness; only such an adder ties its
// computation to one signedness.
bool extends_operands(const CDB_SGATE_NODE* n) {
  const unsigned wa = port_of(n, CDB_OPER_PORT_TYPE_A) ? port_of(n, CDB_OPER_PORT_TYPE_A)->get_width() : 0;
  const unsigned wb = port_of(n, CDB_OPER_PORT_TYPE_B) ? port_of(n, CDB_OPER_PORT_TYPE_B)->get_width() : 0;
  const unsigned wo = port_of(n, CDB_OPER_PORT_TYPE_O) ? port_of(n, CDB_OPER_PORT_TYPE_O)->get_width() : 0;
  return wa != wb || wo > wa;
}

bool carry_in_idle(const CDB_SGATE_NODE* n) {
  const CDB_SGATE_ITERM* c = sutil_fetch_cin_iterm(n);
  return !c || !c->is_connected() || c->is_gnd();
}

unsigned result_width(const CDB_SGATE_NODE* n) {
  std::vector<CDB_SGATE_OTERM*> out;
  return sutil_get_bus_src_oterms(n, DB_MAX_OUTPUT_PORT_TYPE, CDB_OPER_PORT_TYPE_O, out) ? unsigned(out.size()) : 0;
}

}  // namespace

// No adder under n reads an operand extended: every operand bus is as wide as the sums.
bool ALGS_ARITH_MGR::is_full(const CDB_SGATE_NODE* n) {
  auto it = m_full.find(n->get_id());
  if (it != m_full.end()) return it->second;
  bool full = !extends_operands(n);
  for (unsigned t : {CDB_OPER_PORT_TYPE_A, CDB_OPER_PORT_TYPE_B})
    if (const CDB_SGATE_NODE* s = feeding_adder(n, t); full && s) full = is_full(s);
  m_full[n->get_id()] = full;
  return full;
}

ALGS_ARITH_MGR::ALGS_ARITH_MGR(CDB_SGATE_NETLIST* netlist) {
  if (!netlist) return;
  const std::vector<CDB_SGATE_NODE*> nodes = netlist->get_nodes();
  // Group signedness: UNKNOWN while no member extends its operands.
  std::unordered_map<uint32_t, SIGN_ENUM> group_sign;
  for (const CDB_SGATE_NODE* n : nodes)
    if (sutil_is_a_add_op(n) && carry_in_idle(n)) {
      m_info[n->get_id()] = INFO{n->get_id(), UNKNOWN, 0};
      m_parent[n->get_id()] = n->get_id();
      group_sign[n->get_id()] =
          extends_operands(n) ? (const_cast<CDB_SGATE_NODE*>(n)->cast_to_operator()->is_signed() ? SIGNED : UNSIGNED)
                              : UNKNOWN;
    }
  // An adder joins the computation it feeds when the sum is the same however it is regrouped:
  // no carry-in, its bus at least as wide as the sum it feeds (nothing is cut off), the same
  // signedness wherever an operand is extended, and, behind an inverted bus, no extended operand
  // at all (the complement of a zero-extended bus is no negation).
  for (const CDB_SGATE_NODE* n : nodes) {
    if (!m_info.count(n->get_id())) continue;
    for (unsigned t : {CDB_OPER_PORT_TYPE_A, CDB_OPER_PORT_TYPE_B}) {
      const CDB_SGATE_NODE* s = feeding_adder(n, t);
      if (!s || !m_info.count(s->get_id())) continue;
      const std::vector<CDB_SGATE_ITERM*> bus = operand_bus(n, t);
      if (bus.size() < result_width(n)) continue;
      if (bus[0]->is_inverted() && !is_full(s)) continue;
      const uint32_t gs = find(s->get_id()), gn = find(n->get_id());
      if (gs == gn) continue;
      const SIGN_ENUM a = group_sign[gs], b = group_sign[gn];
      if (a != UNKNOWN && b != UNKNOWN && a != b) continue;
      m_parent[gs] = gn;
      group_sign[gn] = a != UNKNOWN ? a : b;
    }
  }
  // Each computation takes the output width of its head (the adder no other one reads) and its
  // signedness, or the head's when no member extends an operand.
  std::unordered_map<uint32_t, INFO> head_of;
  for (const CDB_SGATE_NODE* n : nodes) {
    if (!m_info.count(n->get_id())) continue;
    const uint32_t g = find(n->get_id());
    if (g != n->get_id()) continue;
    const CDB_SGATE_OPERATOR* op = const_cast<CDB_SGATE_NODE*>(n)->cast_to_operator();
    const CDB_SGATE_OPER_PORT_ENTRY* po = op->get_port(CDB_OPER_PORT_TYPE_O);
    SIGN_ENUM sign = group_sign[g];
    if (sign == UNKNOWN) sign = op->is_signed() ? SIGNED : UNSIGNED;
    head_of[g] = INFO{g, sign, po ? po->get_width() : 0};
  }
  for (auto& [id, info] : m_info) {
    info.m_group = find(id);
    info.m_sign = head_of[info.m_group].m_sign;
    info.m_width = head_of[info.m_group].m_width;
  }
  for (const CDB_SGATE_NODE* n : nodes)
    if (const CDB_SGATE_OPERATOR* op = const_cast<CDB_SGATE_NODE*>(n)->cast_to_operator();
        op && (op->get_type() == CDB_OPER_ADDITION || op->get_type() == CDB_OPER_ADDSUB))
      join_multipliers(n);
  for (const CDB_SGATE_NODE* n : nodes)
    if (sutil_is_a_mult_op(n))
      for (unsigned t : {CDB_OPER_PORT_TYPE_A, CDB_OPER_PORT_TYPE_B}) {
        unsigned kind = 0;
        SUTIL_BUS_INFO info;
        const CDB_SGATE_NODE* s = sutil_get_bus_src(n, DB_MAX_INPUT_PORT_TYPE, t, &kind, &info);
        if (s && sutil_is_a_add_op(s)) m_preadder_of[s->get_id()].push_back(n->get_id());
      }
    else if (cdb_cast_to_mac(n))
      for (unsigned t : {DB_IPORT_DATA_AX, DB_IPORT_DATA_AY, DB_IPORT_DATA_BX, DB_IPORT_DATA_BY}) {
        unsigned kind = 0;
        SUTIL_BUS_INFO info;
        const CDB_SGATE_NODE* s = sutil_get_bus_src(n, t, CDB_OPER_PORT_TYPE_O, &kind, &info);
        if (s && sutil_is_a_add_op(s)) m_preadder_of[s->get_id()].push_back(n->get_id());
      }
}

void ALGS_ARITH_MGR::join_multipliers(const CDB_SGATE_NODE* adder) {
  for (unsigned t : {CDB_OPER_PORT_TYPE_A, CDB_OPER_PORT_TYPE_B}) {
    unsigned kind = 0;
    SUTIL_BUS_INFO info;
    const CDB_SGATE_NODE* s = sutil_get_bus_src(adder, DB_MAX_INPUT_PORT_TYPE, t, &kind, &info);
    if (!sutil_is_a_mult_op(s) || m_member.count(s->get_id())) continue;
    const unsigned product = port_of(s, CDB_OPER_PORT_TYPE_O) ? port_of(s, CDB_OPER_PORT_TYPE_O)->get_width() : 0;
    // The whole port is the product extended, or its low bits when the port is as wide as the sum.
    if (!info.m_complete || info.m_irregular || info.m_src_bits != info.m_port_width) continue;
    if (info.m_length < product && info.m_length < result_width(adder)) continue;
    if (info.m_port_width < result_width(adder)) continue;
    if (!m_info.count(adder->get_id()) && !m_member.count(adder->get_id())) m_member[adder->get_id()] = adder->get_id();
    m_member[s->get_id()] = adder->get_id();
  }
}

uint32_t ALGS_ARITH_MGR::group_of(const CDB_SGATE_NODE* n) const { return n ? group_of_id(n->get_id()) : 0; }

uint32_t ALGS_ARITH_MGR::group_of_id(uint32_t id) const {
  for (int hops = 0; hops < 4; ++hops) {
    auto info = m_info.find(id);
    if (info != m_info.end()) return find(info->second.m_group);
    auto m = m_member.find(id);
    if (m == m_member.end()) return 0;
    if (m->second == id) return id;
    id = m->second;
  }
  return 0;
}

void ALGS_ARITH_MGR::add_to_computation(const CDB_SGATE_NODE* head, const CDB_SGATE_NODE* node) {
  if (!head || !node) return;
  if (!group_of(head)) {
    if (!sutil_is_a_mult_op(head)) return;
    m_member[head->get_id()] = head->get_id();
  }
  m_member[node->get_id()] = head->get_id();
}

unsigned ALGS_ARITH_MGR::guess_bus_data_width(const CDB_SGATE_NODE* adder, unsigned port, SIGN_ENUM* sign) const {
  const std::vector<CDB_SGATE_ITERM*> bus = operand_bus(adder, port);
  size_t w = bus.size();
  if (w < 2) return unsigned(w);
  auto zero = [](const CDB_SGATE_ITERM* t) { return t && t->is_gnd(); };
  if (zero(bus[w - 1])) {
    while (w > 1 && zero(bus[w - 1])) --w;
    if (sign) *sign = UNSIGNED;
    return unsigned(w);
  }
  auto copy = [](const CDB_SGATE_ITERM* a, const CDB_SGATE_ITERM* b) {
    return a && b && a->get_source() && a->get_source() == b->get_source() && a->is_inverted() == b->is_inverted();
  };
  if (copy(bus[w - 1], bus[w - 2])) {
    while (w > 1 && copy(bus[w - 1], bus[w - 2])) --w;
    if (sign) *sign = SIGNED;
  }
  return unsigned(w);
}

uint32_t ALGS_ARITH_MGR::find(uint32_t id) const {
  for (;;) {
    auto it = m_parent.find(id);
    if (it == m_parent.end() || it->second == id) return id;
    id = it->second;
  }
}

bool ALGS_ARITH_MGR::in_same_computation(const CDB_SGATE_NODE* a, const CDB_SGATE_NODE* b) const {
  const uint32_t ga = group_of(a), gb = group_of(b);
  if (ga != 0 && ga == gb) return true;
  // A pre-adder belongs to the computations of the multipliers it feeds.
  auto feeds = [&](const CDB_SGATE_NODE* pre, const CDB_SGATE_NODE* other, uint32_t g) {
    auto it = pre && other ? m_preadder_of.find(pre->get_id()) : m_preadder_of.end();
    if (it == m_preadder_of.end()) return false;
    for (uint32_t m : it->second)
      if (m == other->get_id() || (g && group_of_id(m) == g)) return true;
    return false;
  };
  return feeds(a, b, gb) || feeds(b, a, ga);
}

unsigned ALGS_ARITH_MGR::get_require_width(const CDB_SGATE_NODE* adder) const {
  auto it = adder ? m_info.find(adder->get_id()) : m_info.end();
  return it == m_info.end() ? 0 : it->second.m_width;
}

void ALGS_ARITH_MGR::add_to_info_map(const CDB_SGATE_NODE* head, const CDB_SGATE_NODE* adder, SIGN_ENUM* sign_a,
                                     SIGN_ENUM* sign_b, SIGN_ENUM* sign_result, unsigned* width) {
  INFO info;
  auto h = head ? m_info.find(head->get_id()) : m_info.end();
  if (h != m_info.end()) info = h->second;
  auto operand_sign = [&](unsigned type) {
    const CDB_SGATE_OPER_PORT_ENTRY* p = port_of(adder, type);
    const CDB_SGATE_ITERM* t = p && p->get_width() ? p->get_iterm(0) : nullptr;
    if (!t || !t->get_source()) return UNKNOWN;
    return get_result_sign(t->get_source()->get_my_node());
  };
  if (sign_a) *sign_a = operand_sign(CDB_OPER_PORT_TYPE_A);
  if (sign_b) *sign_b = operand_sign(CDB_OPER_PORT_TYPE_B);
  if (sign_result) *sign_result = info.m_sign;
  if (width) *width = info.m_width;
  if (adder) {
    m_info[adder->get_id()] = info;
    m_parent.emplace(adder->get_id(), adder->get_id());
  }
}

void ALGS_ARITH_MGR::copy_info_map(const CDB_SGATE_NODE* from, const CDB_SGATE_NODE* to) {
  if (!from || !to) return;
  auto it = m_info.find(from->get_id());
  if (it == m_info.end()) return;
  m_info[to->get_id()] = it->second;
  m_parent.emplace(to->get_id(), to->get_id());
}

ALGS_ARITH_MGR::SIGN_ENUM ALGS_ARITH_MGR::get_result_sign(const CDB_SGATE_NODE* adder) const {
  auto it = adder ? m_info.find(adder->get_id()) : m_info.end();
  return it == m_info.end() ? UNKNOWN : it->second.m_sign;
}
