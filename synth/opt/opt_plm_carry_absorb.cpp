// Input absorption into pellmar adder cells: a logic element holds two adder bits (a top and a
// bottom cell); its LUT inputs are two shared by all four LUT halves (ports 12, 13), one per bit
// (port 14) and one per LUT half (ports 15 and 17). For a pair of plain cells the cuts of the logic
// in front of the four operands that fit these inputs and absorb the most gates are found; the
// cells are rewired to the cut's leaves and their masks set to the cones' functions.
#include <algorithm>
#include <vector>

#include "bdd_sgate.h"
#include "cdb_sgate_sys.h"
#include "opt_plm_carry_int.h"
#include "sutil_01tbl.h"
#include "sutil_carry.h"
#include "sutil_netlist.h"
#include "sutil_ops.h"
#include "sutil_plm.h"
#include "sutil_subnet.h"

namespace {

// A null t is never a member, although unused m_leaf slots are null as well. Without the first
// test an empty shared slot would be flagged as belonging to each cut with fewer than four leaves.
bool in_cut(const RTL_FOUR_CUT_INFO* c, const CDB_SGATE_OTERM* t) {
  return t && std::find(std::begin(c->m_leaf), std::end(c->m_leaf), t) != std::end(c->m_leaf);
}

// The leaf of x that is not a leaf of y with the most fanouts (the first on a tie).
CDB_SGATE_OTERM* private_leaf(const RTL_FOUR_CUT_INFO* x, const RTL_FOUR_CUT_INFO* y) {
  // Stays null when x has no leaf of its own; half_cell_cuts may then still fill that private slot
  // with a leaf both cuts use.
  CDB_SGATE_OTERM* best = nullptr;
  for (CDB_SGATE_OTERM* l : x->m_leaf)
    if (l && !in_cut(y, l) && (!best || l->get_fanout_count() > best->get_fanout_count())) best = l;
  return best;
}

RTL_HALF_CELL_CUT_INFO* new_half() {
  plm_note_half(true);
  return new RTL_HALF_CELL_CUT_INFO();
}
RTL_FULL_CELL_CUT_INFO* new_full() {
  plm_note_full(true);
  return new RTL_FULL_CELL_CUT_INFO();
}
// Reads m_next before the delete, and reports one deletion per record so that the counts balance
// those of new_half.
void delete_halves(RTL_HALF_CELL_CUT_INFO* l) {
  while (l) {
    RTL_HALF_CELL_CUT_INFO* n = l->m_next;
    delete l;
    plm_note_half(false);
    l = n;
  }
}
void delete_fulls(RTL_FULL_CELL_CUT_INFO* l) {
  while (l) {
    RTL_FULL_CELL_CUT_INFO* n = l->m_next;
    delete l;
    plm_note_full(false);
    l = n;
  }
}

// Tries each cut of operand 0 against each cut of operand 1 and keeps the pairs whose leaves fit
// three shared and two private slots. {a,b,c,d} with {a,b,c,e} fits: d and e are private, a, b, c
// shared. {a,b,c,d} with {a,b,e,f} has six distinct leaves and is dropped. The caller owns the
// returned list, which is null if nothing fits.
RTL_HALF_CELL_CUT_INFO* half_cell_cuts(const RTL_FOUR_CUT_INFO* list0, const RTL_FOUR_CUT_INFO* list1) {
  PLM_CHECK(list0 != nullptr, "cutset_0");
  PLM_CHECK(list1 != nullptr, "cutset_1");
  RTL_HALF_CELL_CUT_INFO* result = nullptr;
  for (const RTL_FOUR_CUT_INFO* c0 = list0; c0; c0 = c0->m_next) {
    for (const RTL_FOUR_CUT_INFO* c1 = list1; c1; c1 = c1->m_next) {
      CDB_SGATE_OTERM* p0 = private_leaf(c0, c1);
      CDB_SGATE_OTERM* p1 = private_leaf(c1, c0);
      CDB_SGATE_OTERM* shared[3] = {nullptr, nullptr, nullptr};
      bool fits = true;
      // Takes the first free shared slot, and falls back to the cut's own private slot once the
      // three are full. False means that the leaf has no port left.
      auto place = [&](CDB_SGATE_OTERM* l, CDB_SGATE_OTERM** priv) {
        for (CDB_SGATE_OTERM*& s : shared)
          if (!s) {
            s = l;
            return true;
          }
        if (!*priv) {
          *priv = l;
          return true;
        }
        return false;
      };
      for (CDB_SGATE_OTERM* l : c0->m_leaf)
        if (l && l != p0 && fits) fits = place(l, &p0);
      // Leaves already shared are skipped, but one that went to p0 is not, because port 15 does
      // not reach the upper table. For two identical cuts {a,b,c,d}, a, b, c are shared and d ends
      // up in both p0 and p1.
      for (CDB_SGATE_OTERM* l : c1->m_leaf) {
        if (!l || l == p1 || !fits) continue;
        if (std::find(std::begin(shared), std::end(shared), l) != std::end(shared)) continue;
        fits = place(l, &p1);
      }
      if (!fits) continue;
      RTL_HALF_CELL_CUT_INFO* h = new_half();
      for (unsigned k = 0; k < 3; ++k) {
        h->m_shared[k] = shared[k];
        // These flags tell exchange which operand needs the leaf; an empty slot gets both flags
        // false.
        h->m_in_cut0[k] = in_cut(c0, shared[k]);
        h->m_in_cut1[k] = in_cut(c1, shared[k]);
      }
      h->m_private0 = p0;
      h->m_private1 = p1;
      h->m_next = result;
      result = h;
    }
  }
  return result;
}

// Slot numbering used by the functions below: 0 to 2 are the shared slots, 3 is the private slot
// of operand 0 and 4 that of operand 1.
CDB_SGATE_OTERM* slot_leaf(const RTL_HALF_CELL_CUT_INFO* h, int i) {
  return i < 3 ? h->m_shared[i] : i == 3 ? h->m_private0 : h->m_private1;
}

// Swaps the leaves of two slots if both operands still reach their leaves afterwards; otherwise
// returns false and leaves h unchanged.
bool exchange(RTL_HALF_CELL_CUT_INFO* h, int i, int j) {
  PLM_CHECK(i >= 0 && i <= 4, "index_0 >=0 && index_0 <= 4");
  PLM_CHECK(j >= 0 && j <= 4, "index_1 >=0 && index_1 <= 4");
  if (i == j) return true;
  if (i < 3 && j < 3) {
    std::swap(h->m_shared[i], h->m_shared[j]);
    std::swap(h->m_in_cut0[i], h->m_in_cut0[j]);
    std::swap(h->m_in_cut1[i], h->m_in_cut1[j]);
    return true;
  }
  // The two private slots feed different tables, so swapping them would give each operand the
  // other's leaf.
  if (i >= 3 && j >= 3) return false;
  if (i >= 3) std::swap(i, j);
  // Shared slot i, private slot j: the shared leaf must belong to the private slot's cut alone.
  const bool alone = j == 3 ? (h->m_in_cut0[i] && !h->m_in_cut1[i]) : (h->m_in_cut1[i] && !h->m_in_cut0[i]);
  if (!alone) return false;
  CDB_SGATE_OTERM*& priv = j == 3 ? h->m_private0 : h->m_private1;
  std::swap(h->m_shared[i], priv);
  // The leaf that came out of the private slot serves that slot's operand, so the flags are
  // rewritten rather than swapped.
  h->m_in_cut0[i] = j == 3;
  h->m_in_cut1[i] = j == 4;
  return true;
}

// Searches from slot 2 because the caller has already ruled out slots 0 and 1. A refused exchange
// does not end the search, since m may sit in both private slots.
bool bring_into(RTL_HALF_CELL_CUT_INFO* h, const CDB_SGATE_OTERM* m, int target) {
  for (int from = 2; from <= 4; ++from)
    if (slot_leaf(h, from) == m && exchange(h, target, from)) return true;
  return false;
}

// Tries to get m into slot 0 or 1 of both halves, the slots that become the inputs common to the
// two cells. It is best effort: a refused move leaves m where it was, and full_cell_cuts decides
// whether the pair still fits.
void place_shared_leaf(RTL_HALF_CELL_CUT_INFO* a, RTL_HALF_CELL_CUT_INFO* b, const CDB_SGATE_OTERM* m) {
  PLM_CHECK(m != nullptr, "mover");
  PLM_CHECK(a != nullptr, "cut_0");
  PLM_CHECK(b != nullptr, "cut_1");
  // When the halves hold the same leaf crosswise, swapping one half lines the two up, so that the
  // agreement is seen by the tests below.
  if ((a->m_shared[0] && a->m_shared[0] == b->m_shared[1]) || (a->m_shared[1] && a->m_shared[1] == b->m_shared[0]))
    exchange(a, 0, 1);
  // A slot on which both halves already agree must not be used as a target, or placing m would
  // push out a leaf matched earlier.
  const bool taken0 = a->m_shared[0] && a->m_shared[0] == b->m_shared[0];
  const bool taken1 = a->m_shared[1] && a->m_shared[1] == b->m_shared[1];
  for (RTL_HALF_CELL_CUT_INFO* h : {a, b}) {
    if (h->m_shared[0] == m || h->m_shared[1] == m) continue;
    if (!taken0 && bring_into(h, m, 0)) continue;
    if (!taken1) bring_into(h, m, 1);
  }
}

// Reorders the slots of both halves in place so that leaves they have in common tend to land in
// slots 0 and 1. The halves are reused for later pairs with the order left here, which is harmless
// because exchange keeps each operand's leaves reachable.
void align(RTL_HALF_CELL_CUT_INFO* top, RTL_HALF_CELL_CUT_INFO* bottom) {
  // Slot 2 becomes the per-bit port 14, so it is filled first to keep the element-wide slots free.
  // A half with one shared leaf in slot 0 moves it to slot 2 and leaves 0 and 1 empty for the
  // other cell.
  for (RTL_HALF_CELL_CUT_INFO* h : {top, bottom}) {
    for (int k = 0; k < 2 && !h->m_shared[2]; ++k)
      if (h->m_shared[k]) exchange(h, 2, k);
  }
  // Collected before anything moves, because place_shared_leaf changes the slots being scanned.
  std::vector<CDB_SGATE_OTERM*> common;
  for (int i = 0; i < 5; ++i) {
    CDB_SGATE_OTERM* l = slot_leaf(top, i);
    if (!l) continue;
    for (int j = 0; j < 5; ++j)
      if (slot_leaf(bottom, j) == l) {
        common.push_back(l);
        break;
      }
  }
  for (CDB_SGATE_OTERM* l : common) {
    PLM_CHECK(l != nullptr, "oterm");
    place_shared_leaf(top, bottom, l);
  }
}

// Used when one cell stands alone: with no partner to agree with, slots 0 and 1 are taken as they
// are and the other bit's fields stay null.
RTL_FULL_CELL_CUT_INFO* single_half_full(const RTL_HALF_CELL_CUT_INFO* h, bool bottom) {
  RTL_FULL_CELL_CUT_INFO* f = new_full();
  f->m_shared0 = h->m_shared[0];
  f->m_shared1 = h->m_shared[1];
  if (bottom) {
    f->m_bottom_c = h->m_shared[2];
    f->m_bottom_d = h->m_private0;
    f->m_bottom_f = h->m_private1;
  } else {
    f->m_top_c = h->m_shared[2];
    f->m_top_d = h->m_private0;
    f->m_top_f = h->m_private1;
  }
  return f;
}

// Combines each top half with each bottom half and keeps the pairs whose slots 0 and 1 hold at
// most two distinct leaves. The result may be null, which both callers check, and the halves are
// modified by align.
RTL_FULL_CELL_CUT_INFO* full_cell_cuts(RTL_HALF_CELL_CUT_INFO* top, RTL_HALF_CELL_CUT_INFO* bottom) {
  PLM_CHECK(top != nullptr, "cutset_0");
  PLM_CHECK(bottom != nullptr, "cutset_1");
  RTL_FULL_CELL_CUT_INFO* result = nullptr;
  for (RTL_HALF_CELL_CUT_INFO* t = top; t; t = t->m_next) {
    for (RTL_HALF_CELL_CUT_INFO* b = bottom; b; b = b->m_next) {
      align(t, b);
      CDB_SGATE_OTERM* pair[2] = {t->m_shared[0], t->m_shared[1]};
      bool fits = true;
      // Merges the bottom's leaves into the top's pair, preferring the same position. Top {a,-}
      // with bottom {b,-} gives {a,b}; top {a,b} with bottom {a,c} fails on c.
      for (int k = 0; k < 2 && fits; ++k) {
        CDB_SGATE_OTERM* l = b->m_shared[k];
        if (!l || l == pair[0] || l == pair[1]) continue;
        if (!pair[k]) pair[k] = l;
        else if (!pair[1 - k]) pair[1 - k] = l;
        else fits = false;
      }
      if (!fits) continue;
      RTL_FULL_CELL_CUT_INFO* f = new_full();
      f->m_shared0 = pair[0];
      f->m_shared1 = pair[1];
      f->m_top_c = t->m_shared[2];
      f->m_bottom_c = b->m_shared[2];
      f->m_top_d = t->m_private0;
      f->m_top_f = t->m_private1;
      f->m_bottom_d = b->m_private0;
      f->m_bottom_f = b->m_private1;
      f->m_next = result;
      result = f;
    }
  }
  return result;
}

// Number of gates between operand x and the given leaves, that is, what the cell would absorb. An
// absent, unconnected or constant operand scores 0, and so does one whose source is itself a leaf,
// as it is merely passed through.
unsigned claimed(const CDB_SGATE_ITERM* x, CDB_SGATE_OTERM* l0, CDB_SGATE_OTERM* l1, CDB_SGATE_OTERM* l2,
                 CDB_SGATE_OTERM* l3) {
  if (!x || !cdb_is_connected(x) || x->is_vcc_or_gnd()) return 0;
  CDB_SGATE_OTERM* src = x->get_source();
  std::vector<CDB_SGATE_OTERM*> leaves;
  for (CDB_SGATE_OTERM* l : {l0, l1, l2, l3}) {
    if (l == src) return 0;
    if (l) leaves.push_back(l);
  }
  const unsigned n = sutil_dfs_cone(src, leaves, nullptr);
  if (n > 10) {
    opt_debug("WARNING !! Claiming a VERY high contained gate count.  Please show to Ostrel");
    opt_debug("Head oterm %s.%d on gate of type %s", plm_name(src->get_my_node()).c_str(),
              static_cast<int>(src->get_port_index()), src->get_my_node()->get_type_name());
    opt_debug("Claiming %d member oterms", static_cast<int>(n));
  }
  return n;
}

// Scores each operand with just the leaves its table can see: the two common ones, its bit's port
// 14 leaf, and port 15 for a or port 17 for b. A gate lying in two operands' cones is counted for
// both.
const RTL_FULL_CELL_CUT_INFO* best_full_cut(const RTL_FULL_CELL_CUT_INFO* list, const CDB_SGATE_ITERM* top_a,
                                            const CDB_SGATE_ITERM* top_b, const CDB_SGATE_ITERM* bot_a,
                                            const CDB_SGATE_ITERM* bot_b) {
  PLM_CHECK(list != nullptr, "cutset");
  const RTL_FULL_CELL_CUT_INFO* best = nullptr;
  unsigned best_score = 0;
  for (const RTL_FULL_CELL_CUT_INFO* f = list; f; f = f->m_next) {
    const unsigned score = claimed(top_a, f->m_shared0, f->m_shared1, f->m_top_c, f->m_top_d) +
                           claimed(top_b, f->m_shared0, f->m_shared1, f->m_top_c, f->m_top_f) +
                           claimed(bot_a, f->m_shared0, f->m_shared1, f->m_bottom_c, f->m_bottom_d) +
                           claimed(bot_b, f->m_shared0, f->m_shared1, f->m_bottom_c, f->m_bottom_f);
    // The first cut is taken even with score 0, so a nonempty list yields a result; on a tie the
    // earlier cut in the list stays.
    if (!best || score > best_score) {
      best = f;
      best_score = score;
    }
  }
  PLM_CHECK(best != nullptr, "best_cut");
  return best;
}

uint64_t cone_mask(CDB_SGATE_OTERM* head, CDB_SGATE_OTERM* l0, CDB_SGATE_OTERM* l1, CDB_SGATE_OTERM* l2,
                   CDB_SGATE_OTERM* l3) {
  // Stand in for empty slots, so that the table has four inputs and each leaf keeps the position
  // of its port. They are separate objects so that two empty slots do not become the same input.
  static CDB_SGATE_OTERM placeholders[4];
  std::vector<CDB_SGATE_OTERM*> leaves = {l0 ? l0 : &placeholders[0], l1 ? l1 : &placeholders[1],
                                          l2 ? l2 : &placeholders[2], l3 ? l3 : &placeholders[3]};
  return sutil_cone_01tbl(head, leaves, nullptr).make_lutmask().get_value() & 0xFFFF;
}

std::string leaf_text(const CDB_SGATE_OTERM* t) {
  if (!t) return "  NULL";
  return "  " + std::to_string(t->get_my_node() ? t->get_my_node()->get_unique_id() : 0) + "." +
         std::to_string(t->get_port_index());
}

void print_halves(const RTL_HALF_CELL_CUT_INFO* l) {
  if (!opt_load_options().m_rtl_verbose) return;
  opt_debug("Half cell cuts - ");
  for (; l; l = l->m_next) {
    std::string s;
    // The suffix t marks a leaf of operand 0's cut and b one of operand 1's; here they do not mean
    // top and bottom cell.
    for (int k = 0; k < 3; ++k)
      s += leaf_text(l->m_shared[k]) + (l->m_in_cut0[k] ? "t" : "") + (l->m_in_cut1[k] ? "b" : "");
    s += leaf_text(l->m_private0) + leaf_text(l->m_private1);
    opt_debug("%s", s.c_str());
  }
}

void print_fulls(const RTL_FULL_CELL_CUT_INFO* l, bool one) {
  if (!opt_load_options().m_rtl_verbose) return;
  opt_debug("Full cell cuts - ");
  // With one set, printing stops after the first record, since the chosen cut is still linked into
  // the full list.
  for (; l; l = one ? nullptr : l->m_next) {
    std::string s = leaf_text(l->m_shared0) + leaf_text(l->m_shared1) + " cdf0=[" + leaf_text(l->m_top_c) +
                    leaf_text(l->m_top_d) + leaf_text(l->m_top_f) + "]" + " cdf1=[" + leaf_text(l->m_bottom_c) +
                    leaf_text(l->m_bottom_d) + leaf_text(l->m_bottom_f) + "]";
    opt_debug("%s", s.c_str());
  }
}

RTL_HALF_CELL_CUT_INFO* operand_halves(const CDB_SGATE_ITERM* a, const CDB_SGATE_ITERM* b, const char* a_text,
                                       const char* b_text) {
  PLM_CHECK(cdb_is_connected(a), a_text);
  PLM_CHECK(cdb_is_connected(b), b_text);
  RTL_FOUR_CUT_INFO* ca = plm_cuts_of_iterm(a, 5);
  RTL_FOUR_CUT_INFO* cb = plm_cuts_of_iterm(b, 5);
  // The half records hold the leaf pointers themselves and do not refer to the cut records, so
  // both cut lists can be freed at once.
  RTL_HALF_CELL_CUT_INFO* h = half_cell_cuts(ca, cb);
  plm_delete_cuts(ca);
  plm_delete_cuts(cb);
  return h;
}

// The plain mask is a precondition: implement_cell takes the operands from ports 15 and 17 and
// overwrites the mask without combining it with the old one, so any other function in the cell
// would be lost.
void check_plain(CDB_SGATE_WYSIWYG* c, bool top) {
  PLM_CHECK(sutil_is_plm_wys_comb(c), top ? "sutil_is_plm_wys_comb(top_wys)" : "sutil_is_plm_wys_comb(bot_wys)");
  PLM_CHECK(c->get_lut_mask() == RTL_PLM_PLAIN_ADD_MASK,
            top ? "top_wys->cast_to_wysiwyg()->get_lut_mask() == RTL_PLM_PLAIN_ADD_MASK"
                : "bot_wys->cast_to_wysiwyg()->get_lut_mask() == RTL_PLM_PLAIN_ADD_MASK");
}

void rewire(CDB_SGATE_WYSIWYG* cell, unsigned port, CDB_SGATE_OTERM* leaf) {
  CDB_SGATE_ITERM* t = plm_iterm(cell, port);
  PLM_CHECK(t != nullptr, "iterm");
  plm_connect(t, leaf, false);
}

void implement_cell(CDB_SGATE_WYSIWYG* cell, CDB_SGATE_OTERM* s0, CDB_SGATE_OTERM* s1, CDB_SGATE_OTERM* c,
                    CDB_SGATE_OTERM* d, CDB_SGATE_OTERM* f, CDB_SGATE_NETLIST* netlist) {
  CDB_SGATE_ITERM* a = plm_iterm(cell, DB_IPORT_DATAD);
  CDB_SGATE_ITERM* b = plm_iterm(cell, DB_IPORT_DATAF);
  // cone_mask starts at the driving output and cannot see an inversion or constant held on the
  // input itself. The inserted buffer puts it inside the cone, so it ends up in the mask.
  for (CDB_SGATE_ITERM* t : {a, b})
    if (t->is_vcc_or_gnd() || t->is_inverted()) plm_insert_and_buffer(t, cell, netlist);
  // Both masks must be computed before the rewiring, which replaces the sources on ports 15 and 17
  // that are the heads of these cones.
  const uint64_t lower = cone_mask(a->get_source(), s0, s1, c, d);
  const uint64_t upper = cone_mask(b->get_source(), s0, s1, c, f);
  rewire(cell, DB_IPORT_DATAA, s0);
  rewire(cell, DB_IPORT_DATAB, s1);
  rewire(cell, DB_IPORT_DATAC, c);
  rewire(cell, DB_IPORT_DATAD, d);
  rewire(cell, DB_IPORT_DATAF, f);
  // The upper table holds the complement of operand b, as in the plain mask. If nothing is
  // absorbed, both cones are 0xFF00 (pass the fourth input); the upper becomes 0x00FF and the
  // result is 0x000000FF0000FF00, the plain mask again.
  cell->set_lut_mask((~upper & 0xFFFF) << 32 | lower);
}

}  // namespace

// Either cell may be null, but not both. Half cuts are built per cell, joined into element cuts,
// the one absorbing the most gates is chosen, and the cells are rewired to it.
void RTL_PLM_CARRY::absorb_cell_pair_inputs(CDB_SGATE_WYSIWYG* top, CDB_SGATE_WYSIWYG* bottom,
                                            CDB_SGATE_NETLIST* netlist) {
  PLM_CHECK(top || bottom, "top_wys || bot_wys");
  if (top) check_plain(top, true);
  if (bottom) check_plain(bottom, false);
  const bool trace = cfg_is_on("rtl_plm_absorb_info", false);
  RTL_HALF_CELL_CUT_INFO *top_halves = nullptr, *bot_halves = nullptr;
  if (top) {
    if (trace) opt_debug("Working on the top BLE UID %s", plm_name(top).c_str());
    top_halves = operand_halves(top->get_iterm_by_type(DB_IPORT_DATAD, 0), top->get_iterm_by_type(DB_IPORT_DATAF, 0),
                                "cdb_is_connected(quad0_iterm)", "cdb_is_connected(quad2_iterm)");
    if (trace) print_halves(top_halves);
  }
  if (bottom) {
    if (trace) opt_debug("Working on the bottom BLE UID %s", plm_name(bottom).c_str());
    bot_halves = operand_halves(bottom->get_iterm_by_type(DB_IPORT_DATAD, 0),
                                bottom->get_iterm_by_type(DB_IPORT_DATAF, 0), "cdb_is_connected(quad1_iterm)",
                                "cdb_is_connected(quad3_iterm)");
    if (trace) print_halves(bot_halves);
  }
  RTL_FULL_CELL_CUT_INFO* fulls = nullptr;
  if (top && bottom) {
    fulls = full_cell_cuts(top_halves, bot_halves);
    if (trace) print_fulls(fulls, false);
  } else {
    // Exactly one cell is present here, so !top says whether it is the bottom one.
    for (RTL_HALF_CELL_CUT_INFO* h = top ? top_halves : bot_halves; h; h = h->m_next) {
      RTL_FULL_CELL_CUT_INFO* f = single_half_full(h, !top);
      f->m_next = fulls;
      fulls = f;
    }
  }
  PLM_CHECK(fulls != nullptr, "ale_cuts");
  if (trace) opt_debug("Raw ALE solutions");
  // A missing cell yields null operands, which claimed scores as 0.
  auto port = [](CDB_SGATE_WYSIWYG* c, unsigned t) { return c ? c->get_iterm_by_type(t, 0) : nullptr; };
  const RTL_FULL_CELL_CUT_INFO* best = best_full_cut(fulls, port(top, DB_IPORT_DATAD), port(top, DB_IPORT_DATAF),
                                                     port(bottom, DB_IPORT_DATAD), port(bottom, DB_IPORT_DATAF));
  if (trace) {
    opt_debug("Implementing this cut -");
    print_fulls(best, true);
  }
  // Both cells receive the same two common leaves, even where one of them ignores a leaf, because
  // the element has a single pair of such inputs.
  if (top) implement_cell(top, best->m_shared0, best->m_shared1, best->m_top_c, best->m_top_d, best->m_top_f, netlist);
  if (bottom)
    implement_cell(bottom, best->m_shared0, best->m_shared1, best->m_bottom_c, best->m_bottom_d, best->m_bottom_f,
                   netlist);
  // best points into this list, so it is freed only after both cells are done.
  delete_fulls(fulls);
  delete_halves(top_halves);
  delete_halves(bot_halves);
}

// Trial run of the cut search on an adder that is not yet mapped; the netlist is not changed. The
// operands must be as wide as the output, and the carry-in unconnected or GND.
bool opt_plm_adder_can_absorb_inputs(CDB_SGATE_NODE* adder) {
  PLM_CHECK(sutil_is_a_add_op(adder), "sutil_is_a_add_op (adder)");
  CDB_SGATE_OPERATOR* op = adder->cast_to_operator();
  CDB_SGATE_OPER_PORT_ENTRY* po = op->get_port(CDB_OPER_PORT_TYPE_O);
  CDB_SGATE_OPER_PORT_ENTRY* pa = op->get_port(CDB_OPER_PORT_TYPE_A);
  CDB_SGATE_OPER_PORT_ENTRY* pb = op->get_port(CDB_OPER_PORT_TYPE_B);
  const unsigned width = po ? po->get_width() : 0;
  PLM_CHECK(pa && width == pa->get_width(), "width == port_a->get_width()");
  PLM_CHECK(pb && width == pb->get_width(), "width == port_b->get_width()");
  const CDB_SGATE_ITERM* cin = sutil_fetch_cin_iterm(adder);
  PLM_CHECK(!cin || !cdb_is_connected(cin) || cin->is_gnd(), "!cdb_is_connected (iterm_a) || iterm_a->is_gnd()");
  bool result = false;
  unsigned i = 0;
  // Bits are paired as in an element, the odd bit on top: width 5 gives (1,0), (3,2) and then bit
  // 4 alone below. The search stops at the first pair that qualifies.
  for (; i + 1 < width && !result; i += 2) {
    RTL_HALF_CELL_CUT_INFO* top = operand_halves(pa->get_iterm(i + 1), pb->get_iterm(i + 1),
                                                 "cdb_is_connected(quad0_iterm)", "cdb_is_connected(quad2_iterm)");
    RTL_HALF_CELL_CUT_INFO* bot = operand_halves(pa->get_iterm(i), pb->get_iterm(i), "cdb_is_connected(quad1_iterm)",
                                                 "cdb_is_connected(quad3_iterm)");
    RTL_FULL_CELL_CUT_INFO* fulls = full_cell_cuts(top, bot);
    PLM_CHECK(fulls != nullptr, "ale_cuts");
    // A pair qualifies when its best cut has a leaf in the first common slot; the gate count only
    // selects the cut. The field is read before the list is freed.
    result = best_full_cut(fulls, pa->get_iterm(i + 1), pb->get_iterm(i + 1), pa->get_iterm(i), pb->get_iterm(i))
                 ->m_shared0 != nullptr;
    delete_fulls(fulls);
    delete_halves(top);
    delete_halves(bot);
  }
  // The last bit of an odd width has no partner and is tried as a lone top cell, with null
  // operands for the bottom.
  if (!result && (width % 2) == 1) {
    const unsigned last = width - 1;
    RTL_HALF_CELL_CUT_INFO* top = operand_halves(pa->get_iterm(last), pb->get_iterm(last),
                                                 "cdb_is_connected(quad0_iterm)", "cdb_is_connected(quad2_iterm)");
    RTL_FULL_CELL_CUT_INFO* fulls = nullptr;
    for (RTL_HALF_CELL_CUT_INFO* h = top; h; h = h->m_next) {
      RTL_FULL_CELL_CUT_INFO* f = single_half_full(h, false);
      f->m_next = fulls;
      fulls = f;
    }
    PLM_CHECK(fulls != nullptr, "ale_cuts");
    result = best_full_cut(fulls, pa->get_iterm(last), pb->get_iterm(last), nullptr, nullptr)->m_shared0 != nullptr;
    delete_fulls(fulls);
    delete_halves(top);
  }
  return result;
}
