/*
 * Builds and reads binary trees that mirror adders over multipliers, so that a whole sum of
 * products can be handled as one unit. Trees grow from the leaves: opt_dsp_get_sum_child finds the
 * examined sum node behind an adder input, and the constructor joins two trees under that adder
 * and ends their time as roots. In the shared map a null entry means examined and refused, while
 * no entry means not yet examined. The other tree methods walk down from a node, gathering
 * register signals, latencies and signs on the way to the multipliers.
 */
#include "opt_dsp_sum_info.h"

#include <tuple>

#include "algs_arith_mgr.h"
#include "msg_internal_error.h"
#include "sutil_dsp.h"

namespace {

const CDB_SGATE_OPERATOR* as_op(const CDB_SGATE_NODE* n) {
  return n ? const_cast<CDB_SGATE_NODE*>(n)->cast_to_operator() : nullptr;
}

bool is_sum_kind(const CDB_SGATE_NODE* n) {
  const CDB_SGATE_OPERATOR* op = as_op(n);
  return op && (op->get_type() == CDB_OPER_ADDITION || op->get_type() == CDB_OPER_MULTIPLY ||
                op->get_type() == CDB_OPER_ADDSUB);
}

// An operand's effective width and signedness.
void effective(const CDB_SGATE_OPER_PORT_ENTRY* p, bool is_signed, unsigned* width, bool* sign) {
  unsigned w = p ? p->get_width() : 0;
  bool s = is_signed;
  // A one-bit operand is left alone so that its width cannot drop to 0. At most one bit is
  // removed: a signed 18-bit operand with bit 17 grounded becomes 17 bits unsigned, even if bit 16
  // is grounded too.
  if (w > 1) {
    const CDB_SGATE_ITERM* top = p->get_iterm(w - 1);
    if (top && top->is_gnd()) {
      --w;
      s = false;
    }
  }
  *width = w;
  *sign = s;
}

}  // namespace

OPT_DSP_SUM_INFO::OPT_DSP_SUM_INFO(CDB_SGATE_NODE* node, OPT_DSP_SUM_INFO* a, OPT_DSP_SUM_INFO* b)
    : m_node(node), m_port_a_parent(a), m_port_b_parent(b) {
  OPT_ASSERT(m_node);
  unsigned kind = 0;
  if (a) {
    // Only a root may be joined, so a tree has at most one parent and no multiplier is summed
    // twice.
    OPT_ASSERT(a->is_root());
    a->m_is_root = false;
    // The call inside the assertion also fills m_port_a_bus_info, which the latency and register
    // lookups read later.
    OPT_ASSERT(sutil_get_bus_src(node, DB_MAX_INPUT_PORT_TYPE, CDB_OPER_PORT_TYPE_A, &kind, &m_port_a_bus_info));
  }
  if (b) {
    OPT_ASSERT(b->is_root());
    b->m_is_root = false;
    OPT_ASSERT(sutil_get_bus_src(node, DB_MAX_INPUT_PORT_TYPE, CDB_OPER_PORT_TYPE_B, &kind, &m_port_b_bus_info));
  }
  const CDB_SGATE_OPERATOR* op = as_op(node);
  // The flag is passed upward at each join, so the root answers for the whole tree without a walk.
  m_has_addsub = (a && a->m_has_addsub) || (b && b->m_has_addsub) || (op && op->get_type() == CDB_OPER_ADDSUB);
}

bool OPT_DSP_SUM_INFO::get_mult_info(CDB_SGATE_NODE* mult, CDB_SGATE_OPER_PORT_ENTRY** wide_port,
                                     CDB_SGATE_OPER_PORT_ENTRY** narrow_port, unsigned* wide_width,
                                     unsigned* narrow_width, bool* wide_signed, bool* narrow_signed) {
  CDB_SGATE_OPERATOR* op = mult ? mult->cast_to_operator() : nullptr;
  if (!op || op->get_type() != CDB_OPER_MULTIPLY) return false;
  CDB_SGATE_OPER_PORT_ENTRY* pa = op->get_port(CDB_OPER_PORT_TYPE_A);
  CDB_SGATE_OPER_PORT_ENTRY* pb = op->get_port(CDB_OPER_PORT_TYPE_B);
  unsigned wa = 0, wb = 0;
  bool sa = false, sb = false;
  effective(pa, op->is_signed(), &wa, &sa);
  effective(pb, op->is_signed(), &wb, &sb);
  // Signedness moves with its operand. In a signed multiply, a 10-bit A with a grounded top bit
  // and a full 18-bit B give wide 18 signed and narrow 9 unsigned.
  const bool a_first = wa >= wb;
  if (wide_port) *wide_port = a_first ? pa : pb;
  if (narrow_port) *narrow_port = a_first ? pb : pa;
  if (wide_width) *wide_width = a_first ? wa : wb;
  if (narrow_width) *narrow_width = a_first ? wb : wa;
  if (wide_signed) *wide_signed = a_first ? sa : sb;
  if (narrow_signed) *narrow_signed = a_first ? sb : sa;
  return true;
}

void OPT_DSP_SUM_INFO::find_first_register_signals(OPT_SECONDARY_SIGNALS* signals) const {
  *signals = OPT_SECONDARY_SIGNALS();
  if (m_port_a_parent && m_port_a_bus_info.m_signals.clock_iterm) {
    *signals = m_port_a_bus_info.m_signals;
    return;
  }
  // Both connections of this node are tried before either subtree, so a register on port B here
  // wins over one deeper below port A. If none is found, clock_iterm stays null, which is what
  // callers test.
  if (m_port_b_parent && m_port_b_bus_info.m_signals.clock_iterm) {
    *signals = m_port_b_bus_info.m_signals;
    return;
  }
  if (m_port_a_parent) {
    m_port_a_parent->find_first_register_signals(signals);
    if (signals->clock_iterm) return;
  }
  if (m_port_b_parent) m_port_b_parent->find_first_register_signals(signals);
}

void OPT_DSP_SUM_INFO::collect_multipliers(std::vector<CDB_SGATE_NODE*>* mults, std::vector<unsigned>* latencies,
                                           bool* ordered, std::vector<bool>* add_nsub) const {
  *ordered = m_has_addsub;
  mults->clear();
  latencies->clear();
  add_nsub->clear();
  // Each stack entry holds a node, the register stages between it and the start node, and whether
  // its value is added. Nested subtractions flip the sign back: a - (b - c) gives a true, b false,
  // c true.
  std::vector<std::tuple<const OPT_DSP_SUM_INFO*, unsigned, bool>> stack{{this, 0u, true}};
  while (!stack.empty()) {
    auto [n, latency, add] = stack.back();
    stack.pop_back();
    if (!n->m_port_a_parent && !n->m_port_b_parent) {
      mults->push_back(n->m_node);
      latencies->push_back(latency);
      if (!*ordered) add_nsub->push_back(add);
      continue;
    }
    bool neg_a = false, neg_b = false;
    bool b_flag = false;
    if (!*ordered && sutil_is_pretty_sub(n->m_node, &b_flag)) (b_flag ? neg_b : neg_a) = true;
    const unsigned la = latency + n->m_port_a_bus_info.m_latency;
    const unsigned lb = latency + n->m_port_b_bus_info.m_latency;
    // The entry pushed last is visited first, so A normally precedes B. A negated A is pushed
    // first and so comes after B, which puts the added operand ahead of the subtracted one.
    if (neg_a) stack.emplace_back(n->m_port_a_parent, la, !add);
    stack.emplace_back(n->m_port_b_parent, lb, neg_b ? !add : add);
    if (!neg_a) stack.emplace_back(n->m_port_a_parent, la, add);
  }
  OPT_ASSERT(mults->size() == latencies->size());
  OPT_ASSERT(!*ordered || add_nsub->empty());
}

void OPT_DSP_SUM_INFO::get_multiplier_summary(unsigned* count, unsigned* widest, unsigned* narrowest,
                                              bool* wide_signed, bool* narrow_signed, unsigned* max_latency) const {
  std::vector<CDB_SGATE_NODE*> mults;
  std::vector<unsigned> latencies;
  std::vector<bool> add_nsub;
  bool ordered = false;
  collect_multipliers(&mults, &latencies, &ordered, &add_nsub);
  OPT_ASSERT(mults.size() == latencies.size());
  unsigned w_max = 0, n_max = 0, l_max = 0;
  bool ws = false, ns = false;
  bool first_w = true, first_n = true;
  for (size_t i = 0; i < mults.size(); ++i) {
    const CDB_SGATE_OPERATOR* mult = as_op(mults[i]);
    OPT_ASSERT(mult && mult->get_type() == CDB_OPER_MULTIPLY);
    unsigned w = 0, n = 0;
    bool s_w = false, s_n = false;
    get_mult_info(mults[i], nullptr, nullptr, &w, &n, &s_w, &s_n);
    // The two maxima are kept separately and may come from different multipliers: 18x9 and 12x12
    // give 18 and 12. The first-time flags let even a width of 0 be recorded.
    if (first_w || w > w_max) {
      w_max = w;
      ws = s_w;
      first_w = false;
    }
    if (first_n || n > n_max) {
      n_max = n;
      ns = s_n;
      first_n = false;
    }
    l_max = std::max(l_max, latencies[i]);
  }
  if (count) *count = unsigned(mults.size());
  if (widest) *widest = w_max;
  if (narrowest) *narrowest = n_max;
  if (wide_signed) *wide_signed = ws;
  if (narrow_signed) *narrow_signed = ns;
  if (max_latency) *max_latency = l_max;
}

CDB_SGATE_NODE* opt_dsp_get_sum_child(CDB_SGATE_NODE* adder, unsigned port, bool* ready, unsigned* latency,
                                      const OPT_DSP_SUM_INFO_MAP& map, const ALGS_ARITH_MGR* arith_mgr) {
  *ready = true;
  *latency = 0;
  unsigned kind = 0;
  SUTIL_BUS_INFO info;
  CDB_SGATE_NODE* src = sutil_get_bus_src(adder, DB_MAX_INPUT_PORT_TYPE, port, &kind, &info);
  // The source must be a sum node that drives the full port width within the same computation.
  // These refusals are final and leave ready true, so they come before the map lookup that may ask
  // the caller to wait.
  if (!src || src == adder || !info.m_complete || info.m_irregular || !is_sum_kind(src) ||
      info.m_src_bits != info.m_port_width || !arith_mgr->in_same_computation(src, adder))
    return nullptr;
  auto it = map.find(src->get_id());
  if (it == map.end()) {
    *ready = false;
    return nullptr;
  }
  if (!it->second) return nullptr;
  // Registers on this connection must share their signals with the first registers found below. A
  // subtree without registers sets no condition.
  if (info.m_signals.clock_iterm) {
    OPT_SECONDARY_SIGNALS child;
    it->second->find_first_register_signals(&child);
    if (child.clock_iterm && !opt_compare_secondary_signals(info.m_signals, child)) return nullptr;
  }
  *latency = info.m_latency;
  return src;
}
