// Host services of the sub-netlist machinery and its cost model.
#include "sutil_subnet.h"

#include <algorithm>
#include <bit>

#include "cdb_wysiwyg_cells.h"
#include "gen_debug.h"
#include "map_lut.h"
#include "sutil_netlist.h"

// A null node or a node that is not an I/O answers false, so callers can pass a driver node
// without testing it first.
bool sutil_is_a_input_pin(const CDB_SGATE_NODE* node) {
  const CDB_SGATE_IO* io = node ? const_cast<CDB_SGATE_NODE*>(node)->cast_to_io() : nullptr;
  return io && io->get_io_type() == CDB_IO_INPUT;
}

bool sutil_is_a_output_pin(const CDB_SGATE_NODE* node) {
  const CDB_SGATE_IO* io = node ? const_cast<CDB_SGATE_NODE*>(node)->cast_to_io() : nullptr;
  return io && io->get_io_type() == CDB_IO_OUTPUT;
}

// An input counts only when it is connected and the mask's value changes with it. For example, a
// three-input LUT whose mask ignores input 2 gives 2 when all three are connected. The loop stops
// at the smaller of the terminal count and the mask width, so the mask is not asked about an input
// it does not have. A node that is not a LUT gives 0.
unsigned sutil_count_used_lut_inputs(const CDB_SGATE_NODE* lut) {
  const CDB_SGATE_LUT* l = const_cast<CDB_SGATE_NODE*>(lut)->cast_to_lut();
  if (!l) return 0;
  const CDB_LUTMASK& mask = l->get_lut_mask();
  unsigned used = 0;
  for (unsigned i = 0; i < lut->get_input_count() && i < mask.get_num_inputs(); ++i) {
    const CDB_SGATE_ITERM* t = lut->get_input_term(i);
    if (t && cdb_is_connected(t) && !mask.is_independent_of(i)) ++used;
  }
  return used;
}

unsigned sutil_count_hi_lut_bits(const CDB_LUTMASK& mask) {
  const unsigned n = mask.get_num_inputs();
  // A mask over n inputs has 2^n rows: n = 2 gives (1 << 4) - 1 = 15, the low four bits. Six
  // inputs fill all 64 bits, and shifting a 64-bit value by 64 is undefined, so that case takes
  // the full mask directly.
  const uint64_t rows = n >= 6 ? ~0ull : ((1ull << (1u << n)) - 1);
  return static_cast<unsigned>(std::popcount(mask.get_value() & rows));
}

bool sutil_is_plm_wys_comb(const CDB_SGATE_NODE* node) {
  if (!node || !node->is_wysiwyg()) return false;
  const CDB_SGATE_WYSIWYG* w = const_cast<CDB_SGATE_NODE*>(node)->cast_to_wysiwyg();
  // The pellmar comb cell (kind 0) and the sea-of-mux library cell (kind 326) share one six-input
  // LUT model with arithmetic outputs.
  return w && w->get_sgate_type() == CDB_SGATE_WYSIWYG_ENUM &&
         (w->get_wysiwyg_type() == 0 || w->get_wysiwyg_type() == CDB_DWK_SORVIK_CELL_ENUM);
}

bool sutil_permutation_is_valid(const SUTIL_LUT_PERM& perm, unsigned n) {
  unsigned seen = 0;
  for (unsigned i = 0; i < n; ++i) {
    // The range test must come first: it rejects the 255 of an unset entry before that value is
    // used as a shift count. For {1, 0, 2} with n = 3, seen goes 2, 3, 7 and no bit repeats. n may
    // be at most 6, the size of the array.
    if (perm[i] >= n || (seen >> perm[i]) & 1) return false;
    seen |= 1u << perm[i];
  }
  return true;
}

// Pairs inputs greedily, then writes both permutations from the pairing, going through a's inputs
// in ascending order. Both are reset first, so each early return leaves them invalid for
// sutil_permutation_is_valid.
bool sutil_luts_have_4_shared(const CDB_SGATE_NODE* a, const CDB_SGATE_NODE* b, SUTIL_LUT_PERM& perm_a,
                              SUTIL_LUT_PERM& perm_b) {
  perm_a = SUTIL_LUT_PERM();
  perm_b = SUTIL_LUT_PERM();
  if (!a || !b || a->get_input_count() != 6 || b->get_input_count() != 6) return false;
  int match_of_a[6] = {-1, -1, -1, -1, -1, -1};
  // Each input of b can be paired once. If a reads one signal on two inputs, b must read it twice
  // as well for both to count as shared.
  bool b_taken[6] = {};
  unsigned shared = 0;
  for (unsigned i = 0; i < 6; ++i)
    for (unsigned j = 0; j < 6; ++j)
      if (!b_taken[j] && a->get_input_term(i) && a->get_input_term(i)->get_source() &&
          sutil_same_source(a->get_input_term(i), b->get_input_term(j))) {
        match_of_a[i] = static_cast<int>(j);
        b_taken[j] = true;
        ++shared;
        break;
      }
  // Five or six shared sources are refused too. Exactly four leaves two private inputs on each
  // side, which is what keeps pa and pb within slots 4 and 5.
  if (shared != 4) return false;
  unsigned k = 0, pa = 4, pb = 4;
  for (unsigned i = 0; i < 6; ++i) {
    // If a's inputs 0, 1, 3 and 4 are paired, perm_a becomes {0, 1, 3, 4, 2, 5}. Slot k of perm_b
    // takes the partner of the same input, so slots 0-3 line up in both LUTs.
    if (match_of_a[i] >= 0) {
      perm_a[k] = static_cast<uint8_t>(i);
      perm_b[k] = static_cast<uint8_t>(match_of_a[i]);
      ++k;
    } else {
      perm_a[pa++] = static_cast<uint8_t>(i);
    }
  }
  for (unsigned j = 0; j < 6; ++j)
    if (!b_taken[j]) perm_b[pb++] = static_cast<uint8_t>(j);
  return true;
}

void sutil_rotate_lut_sgate(CDB_SGATE_NODE* node, const SUTIL_LUT_PERM& perm) {
  CDB_SGATE_LUT* lut = node ? node->cast_to_lut() : nullptr;
  if (!lut) return;
  const unsigned n = lut->get_input_count();
  // An invalid permutation leaves the LUT untouched, which includes the one left by a failed
  // sutil_luts_have_4_shared.
  if (!sutil_permutation_is_valid(perm, n)) return;
  const CDB_LUTMASK old = lut->get_lut_mask();
  const unsigned rows = 1u << old.get_num_inputs();
  uint64_t value = 0;
  for (unsigned r = 0; r < rows; ++r) {
    // New row r sets new input i = bit i; old input perm[i] takes that value.
    unsigned old_row = 0;
    // With two inputs swapped by {1, 0}, new row 2 has input 1 high, which is old input 0, so it
    // reads old row 1. A mask of 0010 therefore becomes 0100.
    for (unsigned i = 0; i < n; ++i)
      if ((r >> i) & 1) old_row |= 1u << perm[i];
    if (old.get_bit(old_row)) value |= 1ull << r;
  }
  // Move the terminals: the input list is rebuilt in the new order, port indices follow.
  std::vector<CDB_SGATE_ITERM*> terms(lut->iterms().begin(), lut->iterms().end());
  // The terminals are read from the copy because the list is overwritten in place: a swap would
  // otherwise lose old input 0 before slot 1 takes it. Terminals and mask must change together, or
  // the LUT computes another function.
  for (unsigned i = 0; i < n; ++i) {
    CDB_SGATE_ITERM* t = terms[perm[i]];
    lut->iterms().begin()[i] = t;
    if (t) t->set_port_index(i);
  }
  lut->set_lut_mask(CDB_LUTMASK(old.get_num_inputs(), value));
  if (CDB_SGATE_NETLIST* nl = lut->get_netlist()) nl->set_dirty();
}

void CDB_SGATE_COMPATIBLE_REGISTERS::clone(const CDB_SGATE_NETLIST*, CDB_SGATE_NETLIST*) {}

std::vector<CDB_SGATE_NODE*> opt_get_interesting_non_wys_gates(CDB_SGATE_NETLIST* netlist) {
  std::vector<CDB_SGATE_NODE*> v;
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
    CDB_SGATE_NODE* n = *it;
    // The continue acts on the loop, not the switch, so these node types are skipped before the
    // WYSIWYG test.
    switch (n->get_sgate_type()) {
      case CDB_SGATE_IO_ENUM:
      case CDB_SGATE_IO_BUFFER_ENUM:
      case CDB_SGATE_BOUNDARY_ENUM: continue;
      default: break;
    }
    if (!n->is_wysiwyg()) v.push_back(n);
  }
  return v;
}

void sutil_ssc_build_comp_reg_info(CMP_FACADE*, CDB_SGATE_HIERARCHY*, CDB_SGATE_NETLIST*, bool) {}

void sutil_dump_delay_info(const CDB_SGATE_NETLIST* netlist, const char* label, double* max_depth, double* avg_depth) {
  // Levels of logic between the boundaries: the mapper's count of LUT levels.
  const MAP_LUT_COUNT count = map_count_luts(netlist);
  const double depth = static_cast<double>(count.m_depth);
  if (max_depth) *max_depth = depth;
  if (avg_depth) *avg_depth = depth;
  msg_local_debug("SUTIL", 2, "Delay info %s: max depth %.1f", label ? label : "", depth);
}

bool sutil_is_q6_wys_comb(const CDB_SGATE_NODE* node) {
  if (!node || !node->is_wysiwyg()) return false;
  const CDB_SGATE_WYSIWYG* w = const_cast<CDB_SGATE_NODE*>(node)->cast_to_wysiwyg();
  return w && w->get_sgate_type() == CDB_SGATE_WYSIWYG_ENUM && w->get_wysiwyg_type() == 2;
}

namespace {

// The node must already be known to be a WYSIWYG cell, since the cast result is used unchecked.
// Both callers put their cell test before the && for that reason. An arithmetic output that the
// cell lacks counts as unused.
bool six_input_cell_is_normal(const CDB_SGATE_NODE* node) {
  const CDB_SGATE_WYSIWYG* w = const_cast<CDB_SGATE_NODE*>(node)->cast_to_wysiwyg();
  if (w->mode_is_set(CDB_WYSIWYG_SHARED_ARITH)) return false;
  for (unsigned port : {DB_OPORT_COUT, DB_OPORT_SUM, DB_OPORT_SHAREOUT}) {
    const CDB_SGATE_OTERM* t = w->get_oterm_by_type(port, 0);
    if (t && t->has_fanout()) return false;
  }
  return true;
}

}  // namespace

bool sutil_is_plm_wys_comb_normal(const CDB_SGATE_NODE* node, bool, bool) {
  return sutil_is_plm_wys_comb(node) && six_input_cell_is_normal(node);
}

bool sutil_is_q6_wys_comb_normal(const CDB_SGATE_NODE* node, bool) {
  return sutil_is_q6_wys_comb(node) && six_input_cell_is_normal(node);
}

