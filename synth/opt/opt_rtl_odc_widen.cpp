// XOR trees widened into wide XOR gates, input inversions pushed out of XORs, and wide XORs that
// reuse the XORs whose input sets they contain. The entry runs inside the ODC pass on
// opt_handle_crc; the inversion push and the widening of one XOR also serve the XOR optimiser.
//
// An XOR does not depend on the order of its inputs, a GND input adds nothing, and
// XOR(not x, y) = not XOR(x, y): every rewrite here keeps each XOR output's function. Gates left
// without fanout go at the next sweep.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "cdb_sgate_sys.h"
#include "msg_internal_error.h"
#include "opt_msgs.h"
#include "opt_rtl_odc.h"
#include "sutil_ops.h"

namespace {

void require_xor(const CDB_SGATE_NODE* gate, const char* text) {
  if (!sutil_is_a_xor(gate)) MSG_INTERNAL_ERROR::report(text, "OPT", __FILE__, __LINE__);
}

void require(bool cond, const char* text) {
  if (!cond) MSG_INTERNAL_ERROR::report(text, "OPT", __FILE__, __LINE__);
}

// Sorted drivers of a gate's driven inputs; false when an input is tied to VCC, which a subset
// test over drivers would not see.
bool driver_set(const CDB_SGATE_NODE* gate, std::vector<const CDB_SGATE_OTERM*>* out) {
  out->clear();
  for (const CDB_SGATE_ITERM* t : gate->iterms()) {
    if (!t) continue;
    if (t->get_source())
      out->push_back(t->get_source());
    else if (t->is_vcc())
      return false;
  }
  std::sort(out->begin(), out->end());
  return true;
}

}  // namespace

// Clears every inverted input of an XOR with fanout, toggling the output's inversion once per
// input, and moves a resulting output inversion into the fanouts.
bool opt_push_xor_input_inversions(CDB_SGATE_NODE* xor_gate) {
  require_xor(xor_gate, "sutil_is_a_xor (xor_gate)");
  CDB_SGATE_OTERM* out = xor_gate->get_output_term(0);
  if (!out || !out->has_fanout()) return false;
  for (CDB_SGATE_ITERM* t : xor_gate->iterms()) {
    if (!t || !t->is_inverted()) continue;
    t->set_inverted(false);
    out->toggle_inverted();
  }
  if (!out->is_inverted()) return false;
  out->move_invert_to_fanouts();
  return true;
}

bool opt_sweep_xor(CDB_SGATE_NODE* xor_gate) {
  require_xor(xor_gate, "sutil_is_a_xor(xor_gate)");
  const bool swept = xor_gate->mls_sweep(false);
  const bool pushed = opt_push_xor_input_inversions(xor_gate);
  return swept || pushed;
}

// Every uninverted input driven by another XOR takes that XOR's inputs instead (GND-tied ones
// left out). An XOR read through an inverted output terminal is left alone like an inverted input.
bool opt_widen_xor(CDB_SGATE_NODE* xor_gate) {
  require_xor(xor_gate, "sutil_is_a_xor (xor_gate)");
  CDB_SGATE_OTERM* out = xor_gate->get_output_term(0);
  if (!out || !out->has_fanout()) return false;
  bool changed = false;
  std::vector<std::pair<CDB_SGATE_OTERM*, bool>> absorbed;  // driver (null: VCC), inversion
  std::vector<CDB_SGATE_ITERM*> ins(xor_gate->iterms().begin(), xor_gate->iterms().end());
  for (CDB_SGATE_ITERM* t : ins) {
    if (!t || t->is_inverted()) continue;
    CDB_SGATE_OTERM* src = t->get_source();
    if (!src || src->is_inverted()) continue;
    CDB_SGATE_NODE* y = src->get_my_node();
    if (y == xor_gate || !sutil_is_a_xor(y)) continue;
    changed = true;
    t->disconnect_from_source(2);
    t->set_gnd();
    for (const CDB_SGATE_ITERM* u : y->iterms()) {
      if (!u || u->is_gnd()) continue;
      if (u->get_source())
        absorbed.emplace_back(u->get_source(), u->is_inverted());
      else if (u->is_vcc())
        absorbed.emplace_back(nullptr, false);
    }
  }
  for (const auto& [driver, inv] : absorbed) {
    if (driver)
      sutil_insert_comb_fanin(xor_gate, driver, inv);
    else
      xor_gate->insert_unordered_fanin(nullptr, false);
  }
  if (changed) opt_sweep_xor(xor_gate);
  return changed;
}

void opt_collect_xors(CDB_SGATE_NETLIST* netlist, std::vector<CDB_SGATE_OTERM*>* xor_list) {
  require(netlist && xor_list, "netlist && xor_list");
  require(xor_list->size() == 0, "xor_list->size() == 0");
  netlist->prepare_for_use();
  netlist->sweep();
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
    CDB_SGATE_NODE* n = *it;
    if (sutil_is_a_xor(n) && n->get_input_count() >= 2 && n->get_output_term(0)) xor_list->push_back(n->get_output_term(0));
  }
  for (bool pushed = true; pushed;) {
    pushed = false;
    for (CDB_SGATE_OTERM* o : *xor_list) pushed |= opt_push_xor_input_inversions(o->get_my_node());
  }
}

void opt_toggle_xor_inputs(CDB_SGATE_NODE* xor_gate, std::vector<CDB_SGATE_OTERM*>* oterms) {
  require_xor(xor_gate, "sutil_is_a_xor (xor_gate)");
  for (CDB_SGATE_OTERM* o : *oterms) {
    bool found = false;
    for (CDB_SGATE_ITERM* t : xor_gate->iterms()) {
      if (!t || !t->get_source()) continue;
      require(!t->is_inverted(), "!iterm->is_inverted()");
      if (t->get_source() != o) continue;
      t->disconnect_from_source(2);
      t->set_gnd();
      found = true;
      break;
    }
    if (!found) sutil_insert_comb_fanin(xor_gate, o, false);
  }
}

void opt_split_xor_inputs(CDB_SGATE_NODE* a, CDB_SGATE_NODE* b, std::vector<CDB_SGATE_OTERM*>* a_only,
                          std::vector<CDB_SGATE_OTERM*>* b_only, std::vector<CDB_SGATE_OTERM*>* common) {
  require(common->size() == 0, "common->size() == 0");
  require(a_only->size() == 0, "a_only->size() == 0");
  require(b_only->size() == 0, "b_only->size() == 0");
  for (CDB_SGATE_ITERM* t : a->iterms()) {
    if (!t || !t->get_source()) continue;
    require(!t->is_inverted(), "!iterm->is_inverted()");
    a_only->push_back(t->get_source());
  }
  for (CDB_SGATE_ITERM* t : b->iterms()) {
    if (!t || !t->get_source()) continue;
    require(!t->is_inverted(), "!iterm->is_inverted()");
    auto it = std::find(a_only->begin(), a_only->end(), t->get_source());
    if (it != a_only->end()) {
      *it = a_only->back();
      a_only->pop_back();
      common->push_back(t->get_source());
    } else {
      b_only->push_back(t->get_source());
    }
  }
}

namespace {

// B's inputs that A also reads give way to A's output.
void reuse_inside(CDB_SGATE_NODE* a, CDB_SGATE_NODE* b, std::vector<CDB_SGATE_OTERM*>* common) {
  opt_toggle_xor_inputs(b, common);
  sutil_insert_comb_fanin(b, a->get_output_term(0), false);
  opt_sweep_xor(b);
}

}  // namespace

// Same input sets: B's fanouts read A. One set inside the other: the wider XOR reads the
// narrower one in place of the inputs they share. XORs read through an inverted output terminal
// or with a VCC input are left as they are.
bool opt_factor_xor_pair(CDB_SGATE_NODE* a, CDB_SGATE_NODE* b) {
  require_xor(a, "sutil_is_a_xor (xor_gate)");
  require_xor(b, "sutil_is_a_xor (xor_gate)");
  if (a == b) return false;
  CDB_SGATE_OTERM* a_out = a->get_output_term(0);
  CDB_SGATE_OTERM* b_out = b->get_output_term(0);
  if (!a_out || !b_out || a_out->is_inverted() || b_out->is_inverted()) return false;
  // A cheap look at the sorted driver sets first: without a subset there is nothing to do.
  std::vector<const CDB_SGATE_OTERM*> sa, sb;
  if (!driver_set(a, &sa) || !driver_set(b, &sb)) return false;
  if (sa.empty() || sb.empty()) return false;
  if (!std::includes(sb.begin(), sb.end(), sa.begin(), sa.end()) &&
      !std::includes(sa.begin(), sa.end(), sb.begin(), sb.end()))
    return false;
  std::vector<CDB_SGATE_OTERM*> a_only, b_only, common;
  opt_split_xor_inputs(a, b, &a_only, &b_only, &common);
  if (common.empty()) return false;
  if (a_only.empty() && b_only.empty()) {
    a_out->adopt_fanouts(b_out, false);
    return true;
  }
  if (a_only.empty()) {
    reuse_inside(a, b, &common);
    return true;
  }
  if (b_only.empty()) {
    reuse_inside(b, a, &common);
    return true;
  }
  return false;
}

bool opt_factor_xors_with_sub_xors(std::vector<CDB_SGATE_OTERM*>* xor_list) {
  int count = 0;
  const size_t n = xor_list->size();
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = i + 1; j < n; ++j) {
      CDB_SGATE_OTERM* oi = (*xor_list)[i];
      CDB_SGATE_OTERM* oj = (*xor_list)[j];
      if (!oi->has_fanout()) break;
      if (!oj->has_fanout()) continue;
      if (opt_factor_xor_pair(oi->get_my_node(), oj->get_my_node())) ++count;
    }
  }
  opt_debug("Factored %d XORs using existing sub-XORs", count);
  return count > 0;
}

bool opt_report_xors(std::vector<CDB_SGATE_OTERM*>* xor_list) {
  int min_width = 0, max_width = 0, crc_bin = 0;
  bool first = true;
  for (CDB_SGATE_OTERM* o : *xor_list) {
    CDB_SGATE_NODE* g = o->get_my_node();
    const int ins = static_cast<int>(g->get_input_count());
    const std::string name = g->get_name().empty() ? g->get_string_hpath() : g->get_name();
    opt_debug("UID %s - %d ins = %s", g->get_debug_name().c_str(), ins, name.c_str());
    if (first || ins < min_width) min_width = ins;
    if (first || ins > max_width) max_width = ins;
    first = false;
    if (ins >= 124 && ins <= 154) ++crc_bin;
  }
  opt_debug("XOR REPORT - ");
  opt_debug("   There are %d widend XORs", static_cast<int>(xor_list->size()));
  opt_debug("   Width min %d max %d", min_width, max_width);
  opt_debug("   %d in bin CRC-32 256 bit with init", crc_bin);
  return false;
}

// Widens every XOR through its fan-in until nothing changes, lets XORs reuse the XORs inside
// them, and reports the result. Returns whether anything was widened.
bool opt_widen_and_factor_xors(CDB_SGATE_NETLIST* netlist) {
  netlist->sort_by_dag_order(false);
  std::vector<CDB_SGATE_OTERM*> xors;
  opt_collect_xors(netlist, &xors);
  if (xors.empty()) return false;
  bool widened = false;
  for (bool again = true; again;) {
    again = false;
    for (CDB_SGATE_OTERM* o : xors) again |= opt_widen_xor(o->get_my_node());
    widened |= again;
  }
  xors.clear();
  netlist->sort_by_dag_order(false);
  opt_collect_xors(netlist, &xors);
  if (opt_factor_xors_with_sub_xors(&xors)) {
    xors.clear();
    netlist->sort_by_dag_order(false);
    opt_collect_xors(netlist, &xors);
  }
  opt_report_xors(&xors);
  return widened;
}
