#include "algs_arith_mgr.h"

#include <vector>

#include "cdb_sgate_sys.h"
#include "sutil_arith.h"
#include "sutil_ops.h"

namespace {

CDB_SGATE_OPER_PORT_ENTRY* port_of(const CDB_SGATE_NODE* node, unsigned type) {
  CDB_SGATE_OPERATOR* op = node ? const_cast<CDB_SGATE_NODE*>(node)->cast_to_operator() : nullptr;
  return op ? op->get_port(type) : nullptr;
}

// The adder whose whole output bus is the whole operand port, read with one inversion, each bit
// read only there; null otherwise.
const CDB_SGATE_NODE* feeding_adder(const CDB_SGATE_OPER_PORT_ENTRY* p) {
  const unsigned w = p ? p->get_width() : 0;
  if (w == 0 || !p->get_iterm(0) || !p->get_iterm(0)->get_source()) return nullptr;
  const CDB_SGATE_NODE* src = p->get_iterm(0)->get_source()->get_my_node();
  if (!sutil_is_a_add_op(src)) return nullptr;
  std::vector<CDB_SGATE_OTERM*> out;
  if (!sutil_get_bus_src_oterms(src, DB_MAX_OUTPUT_PORT_TYPE, CDB_OPER_PORT_TYPE_O, out) || out.size() != w) return nullptr;
  const bool inv = p->get_iterm(0)->is_inverted();
  for (unsigned i = 0; i < w; ++i) {
    const CDB_SGATE_ITERM* t = p->get_iterm(i);
    if (!t || t->get_source() != out[i] || t->is_inverted() != inv || !out[i]->has_fanout_exactly(1)) return nullptr;
  }
  return src;
}

}  // namespace

ALGS_ARITH_MGR::ALGS_ARITH_MGR(CDB_SGATE_NETLIST* netlist) {
  if (!netlist) return;
  const std::vector<CDB_SGATE_NODE*> nodes = netlist->get_nodes();
  for (const CDB_SGATE_NODE* n : nodes)
    if (sutil_is_a_add_op(n)) {
      m_info[n->get_id()] = INFO{n->get_id(), UNKNOWN, 0};
      m_parent[n->get_id()] = n->get_id();
    }
  for (const CDB_SGATE_NODE* n : nodes) {
    if (!sutil_is_a_add_op(n)) continue;
    for (unsigned t : {CDB_OPER_PORT_TYPE_A, CDB_OPER_PORT_TYPE_B})
      if (const CDB_SGATE_NODE* s = feeding_adder(port_of(n, t))) m_parent[find(s->get_id())] = find(n->get_id());
  }
  // Each computation takes the sign and output width of its head (the adder no other one reads).
  std::unordered_map<uint32_t, INFO> head_of;
  for (const CDB_SGATE_NODE* n : nodes) {
    if (!sutil_is_a_add_op(n)) continue;
    const uint32_t g = find(n->get_id());
    if (g != n->get_id()) continue;
    const CDB_SGATE_OPERATOR* op = const_cast<CDB_SGATE_NODE*>(n)->cast_to_operator();
    const CDB_SGATE_OPER_PORT_ENTRY* po = op->get_port(CDB_OPER_PORT_TYPE_O);
    head_of[g] = INFO{g, op->is_signed() ? SIGNED : UNSIGNED, po ? po->get_width() : 0};
  }
  for (auto& [id, info] : m_info) {
    info.m_group = find(id);
    info.m_sign = head_of[info.m_group].m_sign;
    info.m_width = head_of[info.m_group].m_width;
  }
}

uint32_t ALGS_ARITH_MGR::find(uint32_t id) const {
  for (;;) {
    auto it = m_parent.find(id);
    if (it == m_parent.end() || it->second == id) return id;
    id = it->second;
  }
}

bool ALGS_ARITH_MGR::in_same_computation(const CDB_SGATE_NODE* a, const CDB_SGATE_NODE* b) const {
  if (!a || !b) return false;
  auto ia = m_info.find(a->get_id()), ib = m_info.find(b->get_id());
  return ia != m_info.end() && ib != m_info.end() && find(ia->second.m_group) == find(ib->second.m_group);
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
