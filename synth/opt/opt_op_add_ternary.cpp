// The carry-mapper hooks of the arithmetic passes on pellmar families: adders feeding soft
// buffers and netlists of two adders go to the pellmar triple-add replacement, and chains of
// ternary cells that repeat the same top-end extension cell more than twice are shortened.
#include "cdb_sgate_sys.h"
#include "msg_internal_error.h"
#include "opt_msgs.h"
#include "opt_op_add.h"
#include "opt_plm_carry.h"
#include "rtl_family_info.h"
#include "sutil_carry.h"
#include "sutil_netlist.h"
#include "sutil_ops.h"
#include "sutil_subnet.h"

// Picks adders and carry-chain cells out of a netlist and rewrites them in place. Two entry points
// choose candidate adders, one by what reads their outputs and one by how many the netlist holds,
// and pass them to RTL_PLM_CARRY::replace_triple_add, which decides and does the rewrite. The
// third starts at the top cell of a chain, walks down the carry links and moves the sum readers to
// a lower cell. The emptied cells go only with the next sweep, so trimming and sweeping alternate.
#define TERNARY_CHECK(cond, text)                                             \
  do {                                                                        \
    if (!(cond)) MSG_INTERNAL_ERROR::report(text, "OPT", __FILE__, __LINE__); \
  } while (0)

namespace {

const CDB_SGATE_WYSIWYG* wys(const CDB_SGATE_NODE* n) { return static_cast<const CDB_SGATE_WYSIWYG*>(n); }

bool unused(const CDB_SGATE_OTERM* t) { return !t || !t->has_fanout(); }

// The driving node of a cell input that is connected, driven by a gate and not inverted.
CDB_SGATE_NODE* plain_driver(const CDB_SGATE_ITERM* t) {
  if (!t || !cdb_is_connected(t) || !t->get_source() || t->is_inverted()) return nullptr;
  return t->get_source()->get_my_node();
}

}  // namespace

bool opt_is_ternary_extension_cell(const CDB_SGATE_NODE* node) {
  if (!sutil_is_plm_wys_comb(node) || !wys(node)->mode_is_set(CDB_WYSIWYG_SHARED_ARITH)) return false;
  const uint64_t mask = wys(node)->get_lut_mask();
  const bool share_unused = unused(wys(node)->get_oterm_by_type(DB_OPORT_SHAREOUT, 0));
  // The second mask counts only while nothing reads the share-out; once something does, the cell
  // must carry the first mask.
  if (mask != 0xFCC00000C33Cull && !(mask == 0xC33Cull && share_unused)) return false;
  // Trimming moves sum readers alone, so a cell whose comb output is read could not be emptied and
  // does not qualify.
  return unused(wys(node)->get_oterm_by_type(DB_OPORT_COMBOUT, 0));
}

CDB_SGATE_NODE* opt_prev_ternary_extension_cell(const CDB_SGATE_NODE* cell) {
  CDB_SGATE_NODE* prev = plain_driver(wys(cell)->get_iterm_by_type(DB_IPORT_CIN, 0));
  if (!prev) return nullptr;
  // Carry and share must not come from two different cells. A missing or unconnected share-in is
  // accepted, and the walk then follows the carry alone.
  const CDB_SGATE_ITERM* share = wys(cell)->get_iterm_by_type(DB_IPORT_SHAREIN, 0);
  if (share && cdb_is_connected(share) && share->get_source() && !share->is_inverted() &&
      share->get_source()->get_my_node() != prev)
    return nullptr;
  return opt_is_ternary_extension_cell(prev) ? prev : nullptr;
}

bool same_ternary_data(const CDB_SGATE_NODE* a, const CDB_SGATE_NODE* b) {
  for (unsigned port : {DB_IPORT_DATAB, DB_IPORT_DATAC, DB_IPORT_DATAD}) {
    const CDB_SGATE_ITERM* ta = wys(a)->get_iterm_by_type(port, 0);
    const CDB_SGATE_ITERM* tb = wys(b)->get_iterm_by_type(port, 0);
    // A missing or unconnected data input counts as a difference and ends the run of repeated
    // cells.
    if (!ta || !tb || !cdb_is_connected(ta) || !cdb_is_connected(tb) || !sutil_same_source(ta, tb)) return false;
  }
  return true;
}

bool opt_replace_adders_feeding_soft_buffers(CDB_SGATE_NETLIST* netlist, CMP_FACADE* facade) {
  RTL_PLM_CARRY carry(facade);
  std::vector<CDB_SGATE_NODE*> adders;
  // The adders are gathered first because the replacement may change the node list while it is
  // being walked.
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it)
    if (sutil_is_a_add_op(*it)) adders.push_back(*it);
  for (CDB_SGATE_NODE* adder : adders) {
    CDB_SGATE_OPER_PORT_ENTRY* o = adder->cast_to_operator()->get_port(CDB_OPER_PORT_TYPE_O);
    if (!o) continue;
    bool ok = true;
    unsigned soft = 0;
    for (unsigned i = 0; i < o->get_width() && ok; ++i) {
      const CDB_SGATE_OTERM* t = o->get_oterm(i);
      // Unread bits neither help nor block. One bit with a second reader, or a reader that is no
      // soft buffer, rules out the whole adder.
      if (unused(t)) continue;
      if (t->has_fanout_exactly(1) && sutil_is_a_buffer_of_type(t->first_fanout()->get_my_node(), CDB_BUFFER_SOFT))
        ++soft;
      else
        ok = false;
    }
    if (!ok || soft == 0) continue;
    opt_debug_level(3, "Adder %s feeds only soft buffers", adder->get_debug_name().c_str());
    carry.replace_triple_add(adder, netlist);
  }
  return false;
}

bool opt_replace_triple_add_in_two_adder_netlist(CDB_SGATE_NETLIST* netlist, CMP_FACADE* facade) {
  RTL_FAMILY_INFO fam(facade);
  RTL_PLM_CARRY carry(facade);
  const DEV_FAMILY_ENUM f = fam.get_family();
  // On these families a single multiplier calls the replacement off; elsewhere multipliers are
  // ignored.
  const bool mult_blocks = f == 48 || f == 8 || f == 41;
  CDB_SGATE_NODE* adders[2] = {nullptr, nullptr};
  bool too_many = false, has_mult = false;
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list() && !too_many && !has_mult; ++it) {
    CDB_SGATE_NODE* n = *it;
    if (sutil_is_a_add_op(n)) {
      if (!adders[0]) adders[0] = n;
      else if (!adders[1]) adders[1] = n;
      else too_many = true;
    } else if (mult_blocks && sutil_is_a_mult_op(n)) {
      has_mult = true;
    }
  }
  if (!adders[1] || too_many || has_mult) return false;
  // The second adder is tried only when the replacement declines the first.
  return carry.replace_triple_add(adders[0], netlist) || carry.replace_triple_add(adders[1], netlist);
}

bool opt_trim_ternary_adder_extensions(CDB_SGATE_NETLIST* netlist) {
  // Dead cells still count as readers of the carry and share outputs below them, so they must go
  // before the unused tests mean anything.
  netlist->prepare_for_use();
  netlist->sweep();
  bool result = false;
  while (true) {
    const unsigned n = netlist->get_node_count();
    opt_debug_level(3, "Looking at ternary adders.  %d gates on net", static_cast<int>(n));
    bool trimmed = false;
    for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
      CDB_SGATE_NODE* tail = *it;
      if (!opt_is_ternary_extension_cell(tail) || !unused(wys(tail)->get_oterm_by_type(DB_OPORT_SHAREOUT, 0)) ||
          !unused(wys(tail)->get_oterm_by_type(DB_OPORT_COUT, 0)))
        continue;
      // k counts the cells below the tail that repeat its data. The bound ends the walk if the
      // carry links form a loop.
      int k = 0;
      for (CDB_SGATE_NODE* cur = tail;;) {
        CDB_SGATE_NODE* p = opt_prev_ternary_extension_cell(cur);
        if (!p || !same_ternary_data(cur, p) || k > 1 << 20) break;
        ++k;
        cur = p;
      }
      if (k <= 2) continue;
      opt_debug("Trimming over extended ternary adder (%d ext)", k);
      CDB_SGATE_NODE* cur = tail;
      // With k = 5 the sum readers move three times and end on the third cell below the tail; that
      // cell and the two repeats under it stay.
      for (int i = 0; i < k - 2; ++i) {
        CDB_SGATE_NODE* p = opt_prev_ternary_extension_cell(cur);
        TERNARY_CHECK(p != nullptr, "prev_cell");
        TERNARY_CHECK(same_ternary_data(cur, p), "same_ternary_data (sgate,prev_cell)");
        CDB_SGATE_OTERM* sum_tail = wys(cur)->get_oterm_by_type(DB_OPORT_SUM, 0);
        CDB_SGATE_OTERM* sum_prev = wys(p)->get_oterm_by_type(DB_OPORT_SUM, 0);
        TERNARY_CHECK(sum_tail && sum_prev, "sum_tail && sum_prev");
        sum_prev->adopt_fanouts(sum_tail, false);
        cur = p;
      }
      trimmed = true;
    }
    if (!trimmed) break;
    result = true;
    netlist->prepare_for_use();
    netlist->sweep();
    // A pass that did not shrink the netlist ends the hunt, so the loop terminates even if the
    // same chain would match again.
    if (netlist->get_node_count() >= n) break;
  }
  opt_debug_level(3, "Leaving ternary extend hunt.  %d gates on net", static_cast<int>(netlist->get_node_count()));
  return result;
}
