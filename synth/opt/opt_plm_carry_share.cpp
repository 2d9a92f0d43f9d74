// Pulling small gates into shared-arithmetic chains: two consecutive cells of a chain in mode 118
// form one element with six data inputs (two shared, two of each half); comb gates of at most two
// inputs in front of the pair are folded into the cells' masks while all the signals the pair then
// needs still fit. Greedy, with one step of look-ahead.
#include <algorithm>
#include <vector>

#include "bdd_sgate.h"
#include "cdb_sgate_sys.h"
#include "opt_plm_carry_int.h"
#include "sutil_01tbl.h"
#include "sutil_adder.h"
#include "sutil_carry.h"
#include "sutil_netlist.h"
#include "sutil_plm.h"
#include "sutil_subnet.h"

namespace {

// Takes signals away from in front of a shared-arithmetic chain by letting its cells read a small
// gate's inputs instead of its output. The entry point scans the netlist for chain heads, follows
// the share output from cell to cell and hands the cells over two at a time. For each pair a
// search grows two lists of folded gates, one per half, and tests after each trial whether the
// remaining signals still fit. Connections and masks stay as they are until the search has ended;
// then both halves are rewritten from one pattern of six signals.
bool is_shared_cell(const CDB_SGATE_NODE* n) {
  return sutil_is_plm_wys_comb(n) &&
         static_cast<const CDB_SGATE_WYSIWYG*>(n)->mode_is_set(CDB_WYSIWYG_SHARED_ARITH);
}

void push_once(std::vector<CDB_SGATE_OTERM*>* v, CDB_SGATE_OTERM* t) {
  if (t && std::find(v->begin(), v->end(), t) == v->end()) v->push_back(t);
}

// The order is not kept: the last element moves into slot i. A loop that removes this way must
// test slot i again before it moves on.
void remove_swap_last(std::vector<CDB_SGATE_OTERM*>* v, size_t i) {
  (*v)[i] = v->back();
  v->pop_back();
}

// Whether either 16-bit table of the cell's mask depends on data input k (0 = port 12).
bool input_matters(const CDB_SGATE_WYSIWYG* cell, unsigned k) {
  // The two tables sit in bits 0 to 15 and 32 to 47 of the mask; the bits between and above them
  // are not looked at.
  const uint64_t mask = cell->get_lut_mask();
  CDB_LUTMASK lower(4, mask & 0xFFFF), upper(4, (mask >> 32) & 0xFFFF);
  return !lower.is_independent_of(k) || !upper.is_independent_of(k);
}

// The signals a half reads: the drivers of its data inputs that matter and of the inputs of the
// gates folded into it, each once, without the folded gates' own outputs.
std::vector<CDB_SGATE_OTERM*> cell_sources(CDB_SGATE_WYSIWYG* cell, const std::vector<CDB_SGATE_OTERM*>& absorbed) {
  std::vector<CDB_SGATE_OTERM*> srcs;
  for (unsigned k = 0; k < 4; ++k) {
    const CDB_SGATE_ITERM* t = cell->get_iterm_by_type(DB_IPORT_DATAA + k, 0);
    // An input that neither table depends on costs no signal, so its driver is not counted. The
    // mask rewrite ties off the same inputs, which keeps both views of the cell in step.
    if (!t || !t->get_source() || !input_matters(cell, k)) continue;
    push_once(&srcs, t->get_source());
  }
  for (const CDB_SGATE_OTERM* g : absorbed)
    for (const CDB_SGATE_ITERM* in : g->get_my_node()->iterms())
      if (in && in->get_source()) push_once(&srcs, in->get_source());
  // One folded gate can feed another, so folded outputs can be removed only after the inputs of
  // all of them have been collected.
  for (size_t i = 0; i < srcs.size();) {
    if (sutil_in_oterm_vec(srcs[i], absorbed)) remove_swap_last(&srcs, i);
    else ++i;
  }
  return srcs;
}

// Folding a two-input gate trades one signal for up to two, while a one-input gate never raises
// the count. Fanout is not tested, so a gate with other readers qualifies too and goes on driving
// them.
std::vector<CDB_SGATE_OTERM*> absorbable(const std::vector<CDB_SGATE_OTERM*>& srcs) {
  std::vector<CDB_SGATE_OTERM*> out;
  for (CDB_SGATE_OTERM* s : srcs) {
    const CDB_SGATE_NODE* n = s->get_my_node();
    if (n && n->get_sgate_type() == CDB_SGATE_COMB_ENUM && n->get_number_of_fanin() < 3) out.push_back(s);
  }
  return out;
}

void check_ble1(const CDB_SGATE_WYSIWYG* ble1) {
  PLM_CHECK(sutil_is_plm_wys_comb(ble1), "sutil_is_plm_wys_comb (ble1)");
  PLM_CHECK(ble1->mode_is_set(CDB_WYSIWYG_SHARED_ARITH),
            "ble1->cast_to_wysiwyg()->mode_is_set(CDB_WYSIWYG_SHARED_ARITH)");
}

std::string term_name(const CDB_SGATE_OTERM* t) {
  return plm_name(t->get_my_node()) + "." + std::to_string(t->get_port_index());
}

}  // namespace

// Returns false when the signals do not fit; input_pattern is then unchanged, but the candidate
// lists are filled in either case. A null ble1 stands for a cell without a partner, whose signals,
// four at most, go to positions 0 to 3.
bool opt_plm_buddy_input_pattern(CDB_SGATE_WYSIWYG* ble0, CDB_SGATE_WYSIWYG* ble1,
                                 const std::vector<CDB_SGATE_OTERM*>* absorbed0,
                                 const std::vector<CDB_SGATE_OTERM*>* absorbed1,
                                 std::vector<CDB_SGATE_OTERM*>* candidates0,
                                 std::vector<CDB_SGATE_OTERM*>* candidates1,
                                 std::vector<CDB_SGATE_OTERM*>* input_pattern) {
  PLM_CHECK(sutil_is_plm_wys_comb(ble0), "sutil_is_plm_wys_comb (ble0)");
  if (ble1) check_ble1(ble1);
  PLM_CHECK(candidates0->size() == 0, "suggested_absorb0->size() == 0");
  PLM_CHECK(candidates1->size() == 0, "suggested_absorb1->size() == 0");
  PLM_CHECK(input_pattern->size() == 6, "input_pattern->size() == 6");
  // Candidates are picked before the common signals are split off, so a gate read by both halves
  // is offered to each of them.
  std::vector<CDB_SGATE_OTERM*> only0 = cell_sources(ble0, *absorbed0), only1, common;
  *candidates0 = absorbable(only0);
  if (ble1) {
    only1 = cell_sources(ble1, *absorbed1);
    *candidates1 = absorbable(only1);
  }
  for (size_t i = 0; i < only0.size();) {
    auto it = std::find(only1.begin(), only1.end(), only0[i]);
    if (it == only1.end()) {
      ++i;
      continue;
    }
    remove_swap_last(&only1, static_cast<size_t>(it - only1.begin()));
    common.push_back(only0[i]);
    remove_swap_last(&only0, i);
  }
  // A half has four data inputs, two of them shared with the other half, hence 4 signals per half
  // and 6 in total. Three private signals on each side make 6 and pass; four on each side make 8
  // and fail, although neither half exceeds its own limit.
  if (only0.size() + only1.size() + common.size() > 6 || common.size() + only0.size() > 4 ||
      common.size() + only1.size() > 4)
    return false;
  // Surplus private signals move to a shared position, where the other half is connected to them
  // without depending on them. With 3 and 3 private and none common, one from each side moves,
  // which gives 2, 2 and 2. The limits tested above guarantee the room.
  while (only0.size() > 2) {
    common.push_back(only0.back());
    only0.pop_back();
  }
  while (only1.size() > 2) {
    common.push_back(only1.back());
    only1.pop_back();
  }
  // The opposite case: common signals beyond two must use private positions in both halves. With 4
  // common and no private signals, two stay common and the other two are entered twice, so
  // positions 2 and 3 hold the same pair as 4 and 5.
  while (common.size() > 2) {
    only0.push_back(common.back());
    only1.push_back(common.back());
    common.pop_back();
  }
  PLM_CHECK(only0.size() <= 2, "ble0_srcs.size() <=2");
  PLM_CHECK(only1.size() <= 2, "ble1_srcs.size() <=2");
  PLM_CHECK(common.size() <= 2, "com_srcs.size() <=2");
  auto take = [](std::vector<CDB_SGATE_OTERM*>& v) -> CDB_SGATE_OTERM* {
    if (v.empty()) return nullptr;
    CDB_SGATE_OTERM* t = v.back();
    v.pop_back();
    return t;
  };
  (*input_pattern)[0] = take(common);
  (*input_pattern)[1] = take(common);
  (*input_pattern)[2] = take(only0);
  (*input_pattern)[3] = take(only0);
  (*input_pattern)[4] = take(only1);
  (*input_pattern)[5] = take(only1);
  return true;
}

// Recomputes both tables as functions of p0 to p3 by evaluating the logic between those signals
// and the cell, which takes in the folded gates. The pattern must therefore cover each signal the
// cell still depends on. A null entry leaves that data input unconnected.
void opt_plm_rewrite_cell_masks(CDB_SGATE_WYSIWYG* cell, CDB_SGATE_OTERM* p0, CDB_SGATE_OTERM* p1,
                                CDB_SGATE_OTERM* p2, CDB_SGATE_OTERM* p3) {
  const uint64_t mask = cell->get_lut_mask();
  CDB_LUTMASK tables[2] = {CDB_LUTMASK(4, mask & 0xFFFF), CDB_LUTMASK(4, (mask >> 32) & 0xFFFF)};
  static CDB_SGATE_OTERM placeholders[4];
  CDB_SGATE_OTERM* pattern[4] = {p0, p1, p2, p3};
  std::vector<CDB_SGATE_OTERM*> leaves;
  // The place in leaves decides the input number in the new table. An empty position gets its own
  // placeholder so that later signals do not move down; nothing in the cone reads it, so the table
  // does not depend on it.
  for (unsigned k = 0; k < 4; ++k) leaves.push_back(pattern[k] ? pattern[k] : &placeholders[k]);
  uint64_t new_tables[2];
  for (unsigned h = 0; h < 2; ++h) {
    // A temporary LUT with the table, reading what the cell's data inputs read; inputs the tables
    // do not depend on are tied off so that the cone ends at the pattern.
    CDB_SGATE_LUT lut(nullptr, tables[h]);
    for (unsigned k = 0; k < 4; ++k) {
      CDB_SGATE_ITERM* in = lut.create_input_term();
      const CDB_SGATE_ITERM* t = cell->get_iterm_by_type(DB_IPORT_DATAA + k, 0);
      if (t && cdb_is_connected(t) && input_matters(cell, k)) sutil_copy_fanin(t, in);
      else in->set_gnd();
    }
    new_tables[h] = sutil_cone_01tbl(lut.get_single_oterm(), leaves, nullptr).make_lutmask().get_value() & 0xFFFF;
    // The temporary LUT is destroyed at the end of each pass, so its inputs must first be taken
    // off the drivers' fanouts.
    for (CDB_SGATE_ITERM* in : lut.iterms())
      if (in && cdb_is_connected(in)) in->disconnect_from_source();
  }
  // Both tables must be ready by now: they are derived from the old mask and the old connections,
  // and these are overwritten from here on.
  cell->set_lut_mask(new_tables[1] << 32 | new_tables[0]);
  for (unsigned k = 0; k < 4; ++k) {
    CDB_SGATE_ITERM* t = sutil_fetch_create_wys_iterm(cell, DB_IPORT_DATAA + k);
    if (cdb_is_connected(t)) t->disconnect_from_source();
    // The new tables are expressed in the plain values of the pattern signals, so an inversion
    // left on the input would be applied on top of them.
    t->set_inverted(false);
    if (pattern[k]) pattern[k]->insert_fanout(t);
  }
}

// Adds one gate to one of the two lists and returns true, or returns false with both lists as they
// were. Each candidate is pushed on trial and popped again. One that does not fit at once is
// dropped without looking ahead.
bool RTL_PLM_CARRY::absorb_best_candidate(CDB_SGATE_WYSIWYG* ble0, CDB_SGATE_WYSIWYG* ble1,
                                          std::vector<CDB_SGATE_OTERM*>* absorbed0,
                                          std::vector<CDB_SGATE_OTERM*>* absorbed1,
                                          std::vector<CDB_SGATE_OTERM*>* candidates0,
                                          std::vector<CDB_SGATE_OTERM*>* candidates1, int depth) {
  CDB_SGATE_OTERM* best = nullptr;
  size_t best_count = 0;
  int best_half = 0;
  for (int half = 0; half < 2; ++half) {
    std::vector<CDB_SGATE_OTERM*>* own = half == 0 ? absorbed0 : absorbed1;
    const std::vector<CDB_SGATE_OTERM*> cands = half == 0 ? *candidates0 : *candidates1;
    for (CDB_SGATE_OTERM* t : cands) {
      own->push_back(t);
      std::vector<CDB_SGATE_OTERM*> n0, n1, pattern(6, nullptr);
      if (opt_plm_buddy_input_pattern(ble0, ble1, absorbed0, absorbed1, &n0, &n1, &pattern)) {
        size_t count = absorbed0->size() + absorbed1->size();
        if (!best) {
          best = t;
          best_half = half;
          best_count = count;
        }
        // The recursive call leaves its own pick on a list, so the sizes are cut back once the
        // total is read. Starting from empty lists, a gate that permits a second one counts 2 and
        // beats an earlier gate that counts 1, yet only the first of the two is committed.
        if (depth > 0) {
          const size_t s0 = absorbed0->size(), s1 = absorbed1->size();
          if (absorb_best_candidate(ble0, ble1, absorbed0, absorbed1, &n0, &n1, depth - 1)) {
            count = absorbed0->size() + absorbed1->size();
            absorbed0->resize(s0);
            absorbed1->resize(s1);
          }
        }
        // Only a strictly larger total replaces the choice, so on a tie the earlier candidate
        // wins, with half 0 tried before half 1.
        if (count > best_count) {
          best = t;
          best_half = half;
          best_count = count;
        }
      }
      if (half == 0) PLM_CHECK(own->back() == t, "ble0_absorbed->back() == oterm");
      else PLM_CHECK(own->back() == t, "ble1_absorbed->back() == oterm");
      own->pop_back();
    }
  }
  if (!best) return false;
  (best_half == 0 ? absorbed0 : absorbed1)->push_back(best);
  return true;
}

// Returns the number of folds; a gate folded into both halves counts twice. With 0 the cells have
// not been changed.
int RTL_PLM_CARRY::absorb_to_buddies(CDB_SGATE_WYSIWYG* ble0, CDB_SGATE_WYSIWYG* ble1) {
  PLM_CHECK(!ble0 || sutil_is_plm_wys_comb(ble0), "!ble0 || sutil_is_plm_wys_comb (ble0)");
  if (ble1) check_ble1(ble1);
  if (m_debug) {
    if (ble1) opt_debug("  absorb to buddies UID %s UID %s", plm_name(ble0).c_str(), plm_name(ble1).c_str());
    else opt_debug("  absorb to buddies UID %s [no buddy]", plm_name(ble0).c_str());
  }
  std::vector<CDB_SGATE_OTERM*> abs0, abs1, cand0, cand1, pattern(6, nullptr);
  if (!opt_plm_buddy_input_pattern(ble0, ble1, &abs0, &abs1, &cand0, &cand1, &pattern)) return 0;
  // Each round commits one gate. The candidates are then worked out afresh, because the inputs of
  // a folded gate may come from gates that can be folded in turn.
  while (absorb_best_candidate(ble0, ble1, &abs0, &abs1, &cand0, &cand1, 1)) {
    cand0.clear();
    cand1.clear();
    const bool progress = opt_plm_buddy_input_pattern(ble0, ble1, &abs0, &abs1, &cand0, &cand1, &pattern);
    PLM_CHECK(progress, "progress");
  }
  cand0.clear();
  cand1.clear();
  opt_plm_buddy_input_pattern(ble0, ble1, &abs0, &abs1, &cand0, &cand1, &pattern);
  if (m_debug) {
    opt_debug("Gates added - ");
    for (const CDB_SGATE_OTERM* t : abs0) opt_debug("  BLE0 absorbed %s", term_name(t).c_str());
    for (const CDB_SGATE_OTERM* t : abs1) opt_debug("  BLE1 absorbed %s", term_name(t).c_str());
    for (unsigned k = 0; k < 6; ++k) {
      if (pattern[k]) opt_debug("  input %c from %s", 'A' + k, term_name(pattern[k]).c_str());
      else opt_debug("  input %c unused", 'A' + k);
    }
  }
  const int n = static_cast<int>(abs0.size() + abs1.size());
  // Both cells are rewritten even if only one has folded a gate, since positions 0 and 1 go to
  // both and may now carry other signals than before.
  if (n > 0) {
    opt_plm_rewrite_cell_masks(ble0, pattern[0], pattern[1], pattern[2], pattern[3]);
    if (ble1) opt_plm_rewrite_cell_masks(ble1, pattern[0], pattern[1], pattern[4], pattern[5]);
  }
  return n;
}

// Pairs are formed by position from the head: a chain of five cells gives cells 0 and 1, cells 2
// and 3, and cell 4 without a partner.
int RTL_PLM_CARRY::absorb_share_chain(CDB_SGATE_WYSIWYG* head) {
  PLM_CHECK(sutil_is_plm_wys_comb(head), "sutil_is_plm_wys_comb (head_cell)");
  int i = 0, total = 0;
  CDB_SGATE_WYSIWYG* current = head;
  while (true) {
    CDB_SGATE_WYSIWYG* next = nullptr;
    const CDB_SGATE_OTERM* share = current->get_oterm_by_type(DB_OPORT_SHAREOUT, 0);
    if (share && share->has_fanout()) {
      // The walk ends before the current cell is handled. At an even position that cell stays
      // untouched; at an odd one it has already been treated as the partner of the cell before it.
      if (!share->has_fanout_exactly(1)) return total;
      const CDB_SGATE_ITERM* f = share->first_fanout();
      if (f->get_port_type() != DB_IPORT_SHAREIN || !is_shared_cell(f->get_my_node()) || f->is_inverted())
        return total;
      next = f->get_my_node()->cast_to_wysiwyg();
    }
    if ((i % 2) == 0) total += absorb_to_buddies(current, next);
    ++i;
    // Bounds the walk, which would never end if the share links formed a loop. A chain of 5000
    // cells trips it as well.
    PLM_CHECK(i < 5000, "index < 5000");
    if (!next) return total;
    current = next;
  }
}

int RTL_PLM_CARRY::pull_gates_into_share_chains(CDB_SGATE_NETLIST* netlist) {
  int total = 0;
  auto idle = [](const CDB_SGATE_ITERM* t) { return !t || !cdb_is_connected(t) || t->is_gnd(); };
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
    CDB_SGATE_NODE* n = *it;
    if (!is_shared_cell(n)) continue;
    CDB_SGATE_WYSIWYG* cell = n->cast_to_wysiwyg();
    // A chain starts where neither a carry nor a share comes in. Other cells are left to the walk
    // from their head, so that the pairing begins at the right cell.
    if (!idle(cell->get_iterm_by_type(DB_IPORT_CIN, 0)) || !idle(cell->get_iterm_by_type(DB_IPORT_SHAREIN, 0)))
      continue;
    bool used = false;
    for (unsigned t : {DB_OPORT_COUT, DB_OPORT_SUM, DB_OPORT_SHAREOUT})
      used = used || plm_has_fanout(cell->get_oterm_by_type(t, 0));
    if (used) total += absorb_share_chain(cell);
  }
  // Folded gates may have lost their last reader, so the netlist is tidied up, but only after the
  // node walk has finished.
  if (total >= 1) {
    opt_debug("Pulled %d gates into share chains", total);
    netlist->prepare_for_use();
    netlist->sweep();
  }
  return total;
}
