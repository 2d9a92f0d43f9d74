// Shift operators: rotators that elaboration left as groups of N:1 mux operators become rotate
// operators; distance ports lose the bits that cannot matter; shift operators are lowered to
// muxes; one-hot rotates become decoders.
//
// With s the distance and n the data width: shift left out[i] = data[i - s] (the fill bit below
// s), shift right out[i] = data[i + s] (the fill bit from n - s up), rotate left
// out[i] = data[(i - s) mod n], rotate right out[i] = data[(i + s) mod n].
#include "opt_op_shift.h"

#include <algorithm>
#include <climits>
#include <map>
#include <vector>

#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "msg_internal_error.h"
#include "opt_msgs.h"
#include "opt_op_add.h"
#include "opt_op_mux.h"
#include "opt_operator.h"
#include "opt_operator_util.h"
#include "rtl_family_info.h"
#include "sutil_adder.h"
#include "sutil_decsel.h"
#include "sutil_netlist.h"
#include "sutil_ops.h"

#define OPT_SHIFT_CHECK(cond, text)                                           \
  do {                                                                        \
    if (!(cond)) MSG_INTERNAL_ERROR::report(text, "OPT", __FILE__, __LINE__); \
  } while (0)

namespace {

CDB_SGATE_OPER_PORT_ENTRY* port_of(CDB_SGATE_NODE* node, unsigned type) {
  CDB_SGATE_OPERATOR* op = node ? node->cast_to_operator() : nullptr;
  return op ? op->get_port(type) : nullptr;
}
unsigned width_of(const CDB_SGATE_OPER_PORT_ENTRY* p) { return p ? p->get_width() : 0; }
// N:1 mux operators: port 1 select, port 2 data.
CDB_SGATE_OPER_PORT_ENTRY* mux_sel(CDB_SGATE_NODE* mux) { return port_of(mux, CDB_OPER_PORT_TYPE_A); }
CDB_SGATE_OPER_PORT_ENTRY* mux_data(CDB_SGATE_NODE* mux) { return port_of(mux, CDB_OPER_PORT_TYPE_B); }
// Shift operators: port 1 data, 3 output, 5 distance.
CDB_SGATE_OPER_PORT_ENTRY* shift_data(CDB_SGATE_NODE* s) { return port_of(s, CDB_OPER_PORT_TYPE_A); }
CDB_SGATE_OPER_PORT_ENTRY* shift_out(CDB_SGATE_NODE* s) { return port_of(s, CDB_OPER_PORT_TYPE_O); }
CDB_SGATE_OPER_PORT_ENTRY* shift_dist(CDB_SGATE_NODE* s) { return port_of(s, CDB_OPER_PORT_TYPE_DIST); }
unsigned kind_of(CDB_SGATE_NODE* s) { return s->cast_to_operator()->get_oper_type(); }
bool is_rotate(CDB_SGATE_NODE* s) {
  const unsigned k = kind_of(s);
  return k == CDB_OPER_ROTATE_LEFT || k == CDB_OPER_ROTATE_RIGHT;
}

// An input counts as connected when it is driven or tied.
bool connected(const CDB_SGATE_ITERM* t) { return t && cdb_is_connected(t); }

// Orders two inputs that are not driven alike: GND before VCC, both before any signal, signals by
// the rank of their driver and then uninverted before inverted.
bool input_less(const CDB_SGATE_ITERM* a, const CDB_SGATE_ITERM* b) {
  const bool ca = a->is_vcc_or_gnd() || !a->get_source(), cb = b->is_vcc_or_gnd() || !b->get_source();
  if (!ca && !cb) {
    const uint32_t ra = a->get_source()->get_rank(), rb = b->get_source()->get_rank();
    if (ra != rb) return ra < rb;
    return !a->is_inverted() && b->is_inverted();
  }
  if (a->is_gnd()) return true;
  return a->is_vcc() && !cb;
}

bool port_less(const CDB_SGATE_OPER_PORT_ENTRY* pa, const CDB_SGATE_OPER_PORT_ENTRY* pb) {
  const unsigned n = width_of(pa);
  OPT_SHIFT_CHECK(width_of(pb) == n, "width == n");
  for (unsigned i = 0; i < n; ++i) {
    const CDB_SGATE_ITERM* a = pa->get_iterm(i);
    const CDB_SGATE_ITERM* b = pb->get_iterm(i);
    if (sutil_same_source(a, b)) continue;
    return input_less(a, b);
  }
  return false;
}

// The sum of the source numbers (kept in the scratch word of the driving terminals) of the mux's
// driven data bits.
int32_t data_signature(CDB_SGATE_NODE* mux) {
  int64_t sum = 0;
  CDB_SGATE_OPER_PORT_ENTRY* d = mux_data(mux);
  for (unsigned i = 0; i < width_of(d); ++i) {
    const CDB_SGATE_ITERM* t = d->get_iterm(i);
    if (t && t->get_source() && !t->is_vcc_or_gnd()) sum += t->get_source()->get_scratch();
  }
  return static_cast<int32_t>(sum);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Rotator recognition
// ---------------------------------------------------------------------------------------------

bool opt_mux_select_less(CDB_SGATE_NODE* mux_a, CDB_SGATE_NODE* mux_b) {
  OPT_SHIFT_CHECK(sutil_is_a_mux_op(mux_a), "sutil_is_a_nto1_mux_op (mux_a)");
  OPT_SHIFT_CHECK(sutil_is_a_mux_op(mux_b), "sutil_is_a_nto1_mux_op (mux_b)");
  return port_less(mux_sel(mux_a), mux_sel(mux_b));
}

bool opt_mux_data_less(CDB_SGATE_NODE* mux_a, CDB_SGATE_NODE* mux_b) {
  OPT_SHIFT_CHECK(sutil_is_a_mux_op(mux_a), "sutil_is_a_nto1_mux_op (mux_a)");
  OPT_SHIFT_CHECK(sutil_is_a_mux_op(mux_b), "sutil_is_a_nto1_mux_op (mux_b)");
  return port_less(mux_data(mux_a), mux_data(mux_b));
}

bool rtl_muxes_use_same_select(CDB_SGATE_NODE* mux_a, CDB_SGATE_NODE* mux_b) {
  OPT_SHIFT_CHECK(sutil_is_a_mux_op(mux_a), "sutil_is_a_nto1_mux_op (mux_a)");
  OPT_SHIFT_CHECK(sutil_is_a_mux_op(mux_b), "sutil_is_a_nto1_mux_op (mux_b)");
  CDB_SGATE_OPER_PORT_ENTRY* sa = mux_sel(mux_a);
  CDB_SGATE_OPER_PORT_ENTRY* sb = mux_sel(mux_b);
  if (width_of(sa) != width_of(sb)) return false;
  for (unsigned i = 0; i < width_of(sa); ++i)
    if (!sutil_same_source(sa->get_iterm(i), sb->get_iterm(i))) return false;
  return true;
}

bool opt_mux_group_less(CDB_SGATE_NODE* mux_a, CDB_SGATE_NODE* mux_b) {
  OPT_SHIFT_CHECK(sutil_is_a_mux_op(mux_a), "sutil_is_a_nto1_mux_op (lhs)");
  OPT_SHIFT_CHECK(sutil_is_a_mux_op(mux_b), "sutil_is_a_nto1_mux_op (rhs)");
  const unsigned dat_width = width_of(mux_data(mux_a)), sel_width = width_of(mux_sel(mux_a));
  OPT_SHIFT_CHECK(dat_width == width_of(mux_data(mux_b)), "dat_width == port_dat_b->get_width()");
  OPT_SHIFT_CHECK(sel_width == width_of(mux_sel(mux_b)), "sel_width == port_sel_b->get_width()");
  OPT_SHIFT_CHECK(sel_width < 32 && dat_width == (1u << sel_width), "dat_width == ((unsigned)1<<sel_width)");
  if (opt_mux_select_less(mux_a, mux_b)) return true;
  if (!rtl_muxes_use_same_select(mux_a, mux_b)) return false;
  const int32_t sig_a = data_signature(mux_a), sig_b = data_signature(mux_b);
  if (sig_a != sig_b) return sig_a < sig_b;
  return opt_mux_data_less(mux_a, mux_b);
}

bool mux_data_match_ror(CDB_SGATE_NODE* mux_a, CDB_SGATE_NODE* mux_b, unsigned k) {
  CDB_SGATE_OPER_PORT_ENTRY* da = mux_data(mux_a);
  CDB_SGATE_OPER_PORT_ENTRY* db = mux_data(mux_b);
  const unsigned width = width_of(da);
  OPT_SHIFT_CHECK(width == width_of(db), "width == port_dat_b->get_width()");
  for (unsigned i = 0; i < width; ++i)
    if (!sutil_same_source(db->get_iterm(i), da->get_iterm((i + k) % width))) return false;
  return true;
}

// Replaces each group of n n:1 mux operators on one select, the k-th seeing the data of the first
// rotated by k places, by one rotate-right operator, for n = 4 to 256; reads
// rtl_dont_recognize_barrels. The replaced muxes are swept at the end.
void RTL_OPERATOR::recognize_shift_ops(CDB_SGATE_NETLIST* netlist) {
  if (cfg_is_on("rtl_dont_recognize_barrels", false)) return;
  for (unsigned n = 4; n <= 256; n *= 2) recognize_shift_ops_of_size(netlist, n);
  netlist->sweep_if_dirty();
}

// Sorting the candidates costs O(m log m) comparisons of n bits; each group is searched in
// O(g^2 n) bit tests at worst.
void RTL_OPERATOR::recognize_shift_ops_of_size(CDB_SGATE_NETLIST* netlist, unsigned n) {
  std::vector<CDB_SGATE_NODE*> muxes;
  if (sutil_has_operators(netlist, CDB_OPER_MUX))
    for (CDB_NODE_LIST_ITERATOR it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
      CDB_SGATE_NODE* node = *it;
      if (sutil_is_a_mux_op(node) && width_of(mux_data(node)) == n) muxes.push_back(node);
    }
  // Candidates must have the shape of an n:1 mux.
  muxes.erase(std::remove_if(muxes.begin(), muxes.end(),
                             [n](CDB_SGATE_NODE* m) {
                               const unsigned s = width_of(mux_sel(m));
                               return s >= 32 || (1u << s) != n || !m->get_output_term(0);
                             }),
              muxes.end());
  if (muxes.empty()) {
    if (m_verbose) {
      opt_debug("There are 0 MUXes of size %d", static_cast<int>(n));
      opt_debug("Done with size %d", static_cast<int>(n));
    }
    return;
  }
  // The candidates are sorted and grouped by list positions (as ranks) and source numbers (in
  // the scratch words) of the driving terminals; setting them by hand costs a full re-rank at the
  // next use, so it is done only when there are candidates.
  int32_t source_number = 0;
  uint32_t rank = 1;
  for (CDB_NODE_LIST_ITERATOR it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it)
    for (CDB_SGATE_OTERM* o : (*it)->oterms()) {
      if (!o) continue;
      o->set_scratch(o->has_fanout() ? source_number++ : -1);
      o->set_rank(rank++);
    }
  std::stable_sort(muxes.begin(), muxes.end(), opt_mux_group_less);
  if (m_verbose) opt_debug("There are %d MUXes of size %d", static_cast<int>(muxes.size()), static_cast<int>(n));
  std::vector<CDB_SGATE_NODE*> group;
  for (size_t i = 0; i < muxes.size(); ++i) {
    if (!group.empty()) {
      CDB_SGATE_NODE* mux_a = group.back();
      CDB_SGATE_NODE* mux_b = muxes[i];
      OPT_SHIFT_CHECK(mux_a != 0 && mux_b != 0, "mux_a != 0 && mux_b != 0");
      if (!rtl_muxes_use_same_select(mux_a, mux_b) || data_signature(mux_a) != data_signature(mux_b)) {
        find_ror_heads_in_group(group, n, netlist);
        group.clear();
      }
    }
    group.push_back(muxes[i]);
  }
  if (!group.empty()) find_ror_heads_in_group(group, n, netlist);
  if (m_verbose) opt_debug("Done with size %d", static_cast<int>(n));
}

void RTL_OPERATOR::find_ror_heads_in_group(std::vector<CDB_SGATE_NODE*>& group, unsigned n,
                                           CDB_SGATE_NETLIST* netlist) {
  if (m_verbose) opt_debug("Looking at same-sel MUX group of size %d", static_cast<int>(group.size()));
  for (CDB_SGATE_NODE* head : group) {
    std::vector<CDB_SGATE_NODE*> solution;
    const unsigned found = opt_find_ror_solution(head, group, &solution, n);
    if (found != n) continue;
    if (m_verbose)
      opt_debug("Yahoooo!  UID %s is a ROR head (%d of %d outs used)", head->get_debug_name().c_str(),
                static_cast<int>(found), static_cast<int>(n));
    opt_build_ror_operator(solution, netlist);
  }
}

unsigned opt_find_ror_solution(CDB_SGATE_NODE* head, const std::vector<CDB_SGATE_NODE*>& group,
                               std::vector<CDB_SGATE_NODE*>* solution, unsigned n) {
  OPT_SHIFT_CHECK(solution, "solution");
  OPT_SHIFT_CHECK(solution->size() == 0, "solution->size() == 0");
  if (!head->has_fanout()) return 0;
  solution->assign(n, nullptr);
  (*solution)[0] = head;
  unsigned filled = 1;
  for (unsigned k = 1; k < n; ++k) {
    for (CDB_SGATE_NODE* m : group) {
      if (m == head || !m->has_fanout() || !mux_data_match_ror(head, m, k)) continue;
      (*solution)[k] = m;
      ++filled;
      break;
    }
  }
  return filled;
}

void opt_build_ror_operator(const std::vector<CDB_SGATE_NODE*>& solution, CDB_SGATE_NETLIST* netlist) {
  CDB_SGATE_NODE* head_mux = solution.empty() ? nullptr : solution[0];
  OPT_SHIFT_CHECK(head_mux, "muxie");
  auto* ror = new CDB_SGATE_OPERATOR(nullptr, CDB_OPER_ROTATE_RIGHT);
  netlist->add_node(ror, true);
  CDB_SGATE_OPER_PORT_ENTRY* sel = mux_sel(head_mux);
  CDB_SGATE_OPER_PORT_ENTRY* dat = mux_data(head_mux);
  CDB_SGATE_OPER_PORT_ENTRY* dist = ror->get_port(CDB_OPER_PORT_TYPE_DIST);
  CDB_SGATE_OPER_PORT_ENTRY* data = ror->get_port(CDB_OPER_PORT_TYPE_A);
  CDB_SGATE_OPER_PORT_ENTRY* out = ror->get_port(CDB_OPER_PORT_TYPE_O);
  for (unsigned i = 0; i < width_of(sel); ++i) {
    CDB_SGATE_ITERM* iterm = sel->get_iterm(i);
    OPT_SHIFT_CHECK(connected(iterm), "cdb_is_connected (iterm)");
    sutil_copy_fanin(iterm, dist->create_iterm(i));
  }
  for (unsigned i = 0; i < width_of(dat); ++i) {
    CDB_SGATE_ITERM* iterm = dat->get_iterm(i);
    OPT_SHIFT_CHECK(connected(iterm), "cdb_is_connected (iterm)");
    sutil_copy_fanin(iterm, data->create_iterm(i));
  }
  for (unsigned k = 0; k < solution.size(); ++k) out->create_oterm(k);
  rtl_synth_op_name(ror, head_mux);
  for (unsigned index = 0; index < solution.size(); ++index) {
    CDB_SGATE_NODE* muxie = solution[index];
    if (!muxie) continue;
    OPT_SHIFT_CHECK(sutil_is_a_mux_op(muxie), "sutil_is_a_nto1_mux_op (muxie)");
    OPT_SHIFT_CHECK(rtl_muxes_use_same_select(muxie, head_mux), "rtl_muxes_use_same_select (muxie,head_mux)");
    OPT_SHIFT_CHECK(mux_data_match_ror(head_mux, muxie, index), "mux_data_match_ror (head_mux,muxie,index)");
    CDB_SGATE_OTERM* new_oterm = out->get_oterm(index);
    OPT_SHIFT_CHECK(new_oterm, "new_oterm");
    OPT_SHIFT_CHECK(!new_oterm->has_fanout(), "!new_oterm->has_fanout()");
    CDB_SGATE_OTERM* oterm = muxie->get_output_term(0);
    OPT_SHIFT_CHECK(oterm, "oterm");
    new_oterm->adopt_fanouts(oterm, oterm->is_inverted());
  }
}

// ---------------------------------------------------------------------------------------------
// Minimisation
// ---------------------------------------------------------------------------------------------

// A shift by constant 0 is bypassed: each used output reads its data bit (0 above the data).
// Otherwise the distance is narrowed. Reads rtl_no_shift_mins. The bypassed shifter is left
// without fanout for the caller's sweep.
bool opt_minimize_shift_op(CDB_SGATE_NODE* shifter, CDB_SGATE_NETLIST* netlist) {
  if (cfg_is_on("rtl_no_shift_mins", false)) return false;
  OPT_SHIFT_CHECK(sutil_is_a_shift_op(shifter), "sutil_is_any_shift_op (shifter)");
  if (!sutil_op_has_some_fanout(shifter)) return false;
  CDB_SGATE_OPER_PORT_ENTRY* dist = shift_dist(shifter);
  if (width_of(dist) > 0 && !sutil_port_is_all_gnds(dist)) return opt_shrink_shift_distance(shifter, netlist);
  CDB_SGATE_OPER_PORT_ENTRY* data = shift_data(shifter);
  CDB_SGATE_OPER_PORT_ENTRY* out = shift_out(shifter);
  for (unsigned i = 0; i < width_of(out); ++i) {
    CDB_SGATE_OTERM* oterm = out->get_oterm(i);
    OPT_SHIFT_CHECK(oterm, "oterm");
    if (!oterm->has_fanout()) continue;
    oterm->move_invert_to_fanouts();
    if (i < width_of(data)) {
      CDB_SGATE_ITERM* iterm = data->get_iterm(i);
      OPT_SHIFT_CHECK(connected(iterm), "cdb_is_connected (iterm)");
      if (iterm->get_source()) iterm->get_source()->adopt_fanouts(oterm, iterm->is_inverted());
      else oterm->set_all_fanouts_constant(iterm->is_vcc());
    } else {
      oterm->set_all_fanouts_constant(false);
    }
  }
  OPT_SHIFT_CHECK(!sutil_op_has_some_fanout(shifter), "!sutil_op_has_some_fanout(shifter)");
  return true;
}

// Distance bits that can only shift everything out become one OR that selects the fill bit on
// every used output; distance bits that rotate by whole turns are tied to GND; GND distance bits
// at the top are taken off. Linear in the shifter's width.
bool opt_shrink_shift_distance(CDB_SGATE_NODE* shifter, CDB_SGATE_NETLIST* netlist) {
  OPT_SHIFT_CHECK(sutil_is_a_shift_op(shifter), "sutil_is_any_shift_op (shifter)");
  CDB_SGATE_OPER_PORT_ENTRY* data = shift_data(shifter);
  CDB_SGATE_OPER_PORT_ENTRY* out = shift_out(shifter);
  CDB_SGATE_OPER_PORT_ENTRY* port_dist = shift_dist(shifter);
  const unsigned data_width = width_of(data);
  const unsigned dist_width = width_of(port_dist);
  OPT_SHIFT_CHECK(data_width > 0, "data_width > 0");
  OPT_SHIFT_CHECK(dist_width > 0, "dist_width > 0");
  OPT_SHIFT_CHECK(out, "oterm");
  bool changed = false;
  // Output bits added to match the data width are no change of the shift: only the narrowing of
  // the distance below counts.
  for (unsigned i = width_of(out); i < data_width; ++i) out->create_oterm(i);
  if (width_of(out) != data_width) {
    opt_debug("Shifter UID %s has data width %d out width %d", shifter->get_debug_name().c_str(),
              static_cast<int>(data_width), static_cast<int>(width_of(out)));
    MSG_INTERNAL_ERROR::report("Shifter input and output widths should match", "OPT", __FILE__, __LINE__);
  }
  const unsigned n = data_width;
  unsigned k = 0;
  while (k < 32 && (1ull << k) < n) ++k;
  if (!is_rotate(shifter) && dist_width > k) {
    opt_debug("  SHx Data width is %d.  Only %d of %d distance signals are in normal range", static_cast<int>(n),
              static_cast<int>(k), static_cast<int>(dist_width));
    // The fill bit: a shifter without a carry-in fills with GND, which the new MUXes then copy.
    CDB_SGATE_ITERM* cin_iterm = opt_fetch_or_create_cin_iterm(shifter);
    OPT_SHIFT_CHECK(connected(cin_iterm), "cdb_is_connected (cin_iterm)");
    CDB_SGATE_COMB* any_high = nullptr;
    for (unsigned j = k; j < dist_width; ++j) {
      CDB_SGATE_ITERM* iterm = port_dist->get_iterm(j);
      OPT_SHIFT_CHECK(connected(iterm), "cdb_is_connected (iterm)");
      if (iterm->is_gnd()) continue;
      if (!any_high) {
        any_high = new CDB_SGATE_COMB(nullptr, CDB_COMB_OR, true);
        sutil_create_synthesized_name(any_high, shifter, "or");
        netlist->add_node(any_high, true);
      }
      opt_add_comb_input(any_high, iterm->get_source(), iterm->is_inverted());
      iterm->disconnect_from_source();
      iterm->set_gnd();
      changed = true;
    }
    if (any_high) {
      for (unsigned i = 0; i < n; ++i) {
        CDB_SGATE_OTERM* oterm = out->get_oterm(i);
        if (!oterm || !oterm->has_fanout()) continue;
        oterm->move_invert_to_fanouts();
        CDB_SGATE_NODE* mux = sutil_synth_mux_sgate(netlist, shifter);
        mux->get_output_term(0)->adopt_fanouts(oterm, false);
        any_high->get_single_oterm()->insert_fanout(mux->get_input_term(CDB_MUX_SEL));
        oterm->insert_fanout(mux->get_input_term(CDB_MUX_D0));
        sutil_copy_fanin(cin_iterm, mux->get_input_term(CDB_MUX_D1));
      }
    }
  }
  if (is_rotate(shifter) && k < 32 && n == (1u << k) && dist_width > k) {
    opt_debug("  ROT Data width is %d.  Only %d of %d distance signals are important", static_cast<int>(n),
              static_cast<int>(k), static_cast<int>(dist_width));
    for (unsigned j = k; j < dist_width; ++j) {
      CDB_SGATE_ITERM* iterm = port_dist->get_iterm(j);
      if (iterm->is_gnd()) continue;
      iterm->disconnect_from_source();
      iterm->set_gnd();
      changed = true;
    }
  }
  unsigned count = 0;
  for (unsigned j = dist_width; j-- > 1;) {
    CDB_SGATE_ITERM* iterm = port_dist->get_iterm(j);
    OPT_SHIFT_CHECK(connected(iterm), "cdb_is_connected (iterm)");
    if (!iterm->is_gnd()) break;
    ++count;
  }
  if (count > 0) {
    opt_debug("  Knocking off the top %d GND distance inputs", static_cast<int>(count));
    for (unsigned j = 0; j < count; ++j) opt_drop_iport_high_bit(port_dist, shifter);
    OPT_SHIFT_CHECK(port_dist->get_width() == dist_width - count, "port_dist->get_width() == dist_width");
    changed = true;
  }
  return changed;
}

// ---------------------------------------------------------------------------------------------
// One-hot rotates to decoders
// ---------------------------------------------------------------------------------------------

namespace {

// A rotate of n = 2^d bits by a d-bit distance whose data is a constant with one bit set, with
// as many outputs as data bits; the hot bit's position goes to position.
bool acts_like_decoder(CDB_SGATE_NODE* shifter, unsigned* position) {
  if (!is_rotate(shifter)) return false;
  const unsigned n = width_of(shift_data(shifter)), d = width_of(shift_dist(shifter));
  if (d == 0 || d >= 32 || n != (1u << d) || width_of(shift_out(shifter)) != n) return false;
  return sutil_port_is_one_hot(shift_data(shifter), position);
}

}  // namespace

// Each rotate that moves a single constant 1 by its distance becomes a decoder of the distance
// bits. The shifters are left without fanout for a later sweep. One walk of the node list.
int opt_one_hot_shifts_to_decoders(CDB_SGATE_NETLIST* netlist) {
  int count = 0;
  std::vector<CDB_SGATE_NODE*> shifters;
  if (sutil_has_operators(netlist))
    for (CDB_NODE_LIST_ITERATOR it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it)
      if (sutil_is_a_shift_op(*it)) shifters.push_back(*it);
  for (CDB_SGATE_NODE* shifter : shifters) {
    if (width_of(shift_data(shifter)) == 0 || width_of(shift_dist(shifter)) == 0) continue;
    opt_shrink_shift_distance(shifter, netlist);
    if (!sutil_op_has_some_fanout(shifter)) continue;
    unsigned p = 0;
    if (!acts_like_decoder(shifter, &p)) continue;
    opt_debug("SHIFT OP UID %s acts like a decoder", shifter->get_debug_name().c_str());
    const unsigned n = width_of(shift_data(shifter));
    if (p != 0) {
      // Output i of a rotate of the bit at 0 is output (p + i) mod n of the rotate of the bit at p.
      CDB_SGATE_OPER_PORT_ENTRY* out = shift_out(shifter);
      std::vector<CDB_SGATE_OTERM*> temp(n);
      for (unsigned i = 0; i < n; ++i) {
        temp[i] = new CDB_SGATE_OTERM(shifter);
        CDB_SGATE_OTERM* from = out->get_oterm((p + i) % n);
        temp[i]->adopt_fanouts(from, from->is_inverted());
      }
      for (unsigned i = 0; i < n; ++i) {
        CDB_SGATE_OTERM* to = out->get_oterm(i);
        to->adopt_fanouts(temp[i], to->is_inverted());
        delete temp[i];
      }
      CDB_SGATE_ITERM* temp_iterm = shift_data(shifter)->get_iterm(p);
      OPT_SHIFT_CHECK(temp_iterm->is_vcc(), "temp_iterm->is_vcc()");
      temp_iterm->set_gnd();
      temp_iterm = shift_data(shifter)->get_iterm(0);
      OPT_SHIFT_CHECK(temp_iterm->is_gnd(), "temp_iterm->is_gnd()");
      temp_iterm->set_vcc();
    }
    opt_convert_shift_op_to_decoder(shifter, netlist);
    ++count;
  }
  return count;
}

// Rotating a 1 at bit 0 left by s sets output s; rotating it right by s sets output (n - s) mod n.
// So decoder output j drives shifter output j of a rotate left and shifter output (n - j) mod n
// of a rotate right.
void opt_convert_shift_op_to_decoder(CDB_SGATE_NODE* shifter, CDB_SGATE_NETLIST* netlist) {
  OPT_SHIFT_CHECK(sutil_is_a_shift_op(shifter), "sutil_is_any_shift_op (shifter)");
  OPT_SHIFT_CHECK(sutil_is_a_op(shifter), "sutil_is_a_op (shifter)");
  unsigned p = 0;
  if (!acts_like_decoder(shifter, &p))
    MSG_INTERNAL_ERROR::report("Shifter is not suitable for decoder replacement", "OPT", __FILE__, __LINE__);
  if (p != 0) MSG_INTERNAL_ERROR::report("Shifter needs to be rotated to 0 for convert", "OPT", __FILE__, __LINE__);
  auto* decoder = new CDB_SGATE_OPERATOR(shifter->get_name().c_str(), CDB_OPER_DECODE);
  netlist->add_node(decoder, true);
  CDB_SGATE_OPER_PORT_ENTRY* dist = shift_dist(shifter);
  CDB_SGATE_OPER_PORT_ENTRY* sel = decoder->get_port(CDB_OPER_PORT_TYPE_A);
  for (unsigned j = 0; j < width_of(dist); ++j) sutil_copy_fanin(dist->get_iterm(j), sel->create_iterm(j));
  CDB_SGATE_OPER_PORT_ENTRY* out = shift_out(shifter);
  CDB_SGATE_OPER_PORT_ENTRY* dec_out = decoder->get_port(CDB_OPER_PORT_TYPE_O);
  const unsigned n = width_of(out);
  const bool left = kind_of(shifter) == CDB_OPER_ROTATE_LEFT;
  for (unsigned j = 0; j < n; ++j) dec_out->create_oterm(j);
  for (unsigned j = 0; j < n; ++j) {
    CDB_SGATE_OTERM* from = out->get_oterm(left ? j : (n - j) % n);
    dec_out->get_oterm(j)->adopt_fanouts(from, from->is_inverted());
  }
}

// ---------------------------------------------------------------------------------------------
// Rotates by wide distances
// ---------------------------------------------------------------------------------------------

bool opt_rotate_needs_stages(CDB_SGATE_NODE* shifter) {
  if (!sutil_is_a_shift_op(shifter) || !is_rotate(shifter)) return false;
  const unsigned n = width_of(shift_data(shifter));
  unsigned k = 0;
  while (k < 32 && (1ull << k) < n) ++k;
  return width_of(shift_dist(shifter)) > k + 2;
}

void opt_rotate_to_mux_stages(CDB_SGATE_NODE* shifter, CDB_SGATE_NETLIST* netlist) {
  OPT_SHIFT_CHECK(sutil_is_a_shift_op(shifter) && is_rotate(shifter), "sutil_is_any_shift_op (shifter)");
  CDB_SGATE_OPER_PORT_ENTRY* data = shift_data(shifter);
  CDB_SGATE_OPER_PORT_ENTRY* dist = shift_dist(shifter);
  CDB_SGATE_OPER_PORT_ENTRY* out = shift_out(shifter);
  const unsigned n = width_of(data);
  OPT_SHIFT_CHECK(n >= 1, "data_width >= 1");
  const bool left = kind_of(shifter) == CDB_OPER_ROTATE_LEFT;
  std::vector<SUTIL_SIGNAL> cur(n), next(n);
  for (unsigned i = 0; i < n; ++i) {
    OPT_SHIFT_CHECK(connected(data->get_iterm(i)), "cdb_is_connected (iterm)");
    cur[i] = sutil_signal_of(data->get_iterm(i));
  }
  unsigned step = 1 % n;  // 2^k mod n
  for (unsigned k = 0; k < width_of(dist); ++k, step = static_cast<unsigned>((2ull * step) % n)) {
    CDB_SGATE_ITERM* bit = dist->get_iterm(k);
    OPT_SHIFT_CHECK(connected(bit), "cdb_is_connected (iterm)");
    if (step == 0 || bit->is_gnd()) continue;
    for (unsigned i = 0; i < n; ++i) {
      const SUTIL_SIGNAL& moved = cur[left ? (i + n - step) % n : (i + step) % n];
      if (bit->is_vcc()) {
        next[i] = moved;
        continue;
      }
      CDB_SGATE_NODE* mux = sutil_synth_mux_sgate(netlist, shifter);
      sutil_connect_signal(mux->get_input_term(CDB_MUX_D0), cur[i]);
      sutil_connect_signal(mux->get_input_term(CDB_MUX_D1), moved);
      sutil_copy_fanin(bit, mux->get_input_term(CDB_MUX_SEL));
      next[i] = SUTIL_SIGNAL{mux->get_output_term(0), false};
    }
    cur.swap(next);
  }
  for (unsigned i = 0; i < width_of(out); ++i) {
    CDB_SGATE_OTERM* oterm = out->get_oterm(i);
    if (!oterm || !oterm->has_fanout()) continue;
    oterm->move_invert_to_fanouts();
    sutil_redirect_fanouts(oterm, cur[i % n]);
  }
}

// ---------------------------------------------------------------------------------------------
// Lowering to muxes
// ---------------------------------------------------------------------------------------------

namespace {

// The nodes after `last` in the node list: the gates a lowering added, which the netlist appends.
std::vector<CDB_SGATE_NODE*> nodes_after(CDB_NODE_LIST_ITERATOR last, CDB_SGATE_NETLIST* netlist) {
  std::vector<CDB_SGATE_NODE*> nodes;
  for (++last; last != netlist->end_node_list(); ++last) nodes.push_back(*last);
  return nodes;
}

// A new mux operator with fanout, or a 2:1 MUX whose output has fanout: what duplicate merging
// looks at among the new gates.
bool live_mux_gate(CDB_SGATE_NODE* gate) {
  if (sutil_is_a_mux_op(gate)) return gate->has_fanout();
  if (!sutil_is_a_mux(gate)) return false;
  CDB_SGATE_OTERM* o = gate->get_output_term(0);
  return o && o->has_fanout();
}

}  // namespace

// Every shift operator with fanout becomes muxes: 2:1 MUXes, and also 4:1 mux operators when the
// family has a record and its muxes favour 4:1 blocks or rtl_barrel_no_21 is on. The replaced
// shifters are deleted; the gates that only fed them go in the garbage collection. The number
// replaced.
int RTL_OPERATOR::replace_shift_ops(CDB_SGATE_NETLIST* netlist) {
  const bool use_41 = m_fam_info && (m_fam_info->use_plm_style_mux() || cfg_is_on("rtl_barrel_no_21", false));
  if (m_verbose) opt_debug("Barrel shift nets will use %s blocks", use_41 ? "2:1 and 4:1" : "2:1");
  int count = 0;
  if (sutil_has_operators(netlist))
    for (CDB_NODE_LIST_ITERATOR it = netlist->begin_node_list(); it != netlist->end_node_list();) {
      CDB_NODE_LIST_ITERATOR pos = it;
      CDB_SGATE_NODE* sgate = *it;
      // A shifter without data or distance is a plain wire or nothing: the minimisation bypasses it.
      if (!sutil_is_a_shift_op(sgate) || width_of(shift_data(sgate)) == 0 || width_of(shift_dist(sgate)) == 0) {
        ++it;
        continue;
      }
      opt_shrink_shift_distance(sgate, netlist);
      if (!sutil_op_has_some_fanout(sgate) || !replace_shift_op_with_muxes(sgate, netlist, use_41)) {
        ++it;
        continue;
      }
      ++count;
      OPT_SHIFT_CHECK(!sgate->has_fanout(), "!sgate->has_fanout()");
      ++it;
      sutil_isolate_orphaned_gates(shift_out(sgate)->get_oterm(0), netlist, false);
      netlist->delete_node(pos);
      delete sgate;
    }
  if (count > 0) {
    netlist->prepare_for_use();
    netlist->garbage_collect(true);
    opt_debug("Replaced %d shift operators with logic.", count);
  }
  return count;
}

// Lowers one shifter to one mux operator per used output and cracks those into halves (or into
// quarters down to 4:1 mux operators with 4:1 blocks) until only 2:1 MUXes and 4:1 blocks are
// left; after every round of cracking, select lines that do not matter are taken off and
// duplicate muxes among the new gates are merged. Reads opt_shifters_faster_dupe_extract.
bool RTL_OPERATOR::replace_shift_op_with_muxes(CDB_SGATE_NODE* shifter, CDB_SGATE_NETLIST* netlist,
                                               bool use_41_blocks) {
  const bool faster_dupes = cfg_is_on("opt_shifters_faster_dupe_extract", true);
  OPT_SHIFT_CHECK(sutil_is_a_op(shifter), "sutil_is_a_op (shifter)");
  const unsigned kind = kind_of(shifter);
  const bool left = kind == CDB_OPER_SHIFT_LEFT || kind == CDB_OPER_ROTATE_LEFT;
  const bool rotate = kind == CDB_OPER_ROTATE_LEFT || kind == CDB_OPER_ROTATE_RIGHT;
  // Wide-distance rotates become stages of 2:1 MUXes, which may be no gates at all when every
  // distance bit is constant.
  const bool staged = rotate && opt_rotate_needs_stages(shifter);
  CDB_NODE_LIST_ITERATOR last = netlist->end_node_list();
  --last;
  const unsigned nodes_before = netlist->get_node_count();
  if (!shift_op_to_nto1_muxes(shifter, left, rotate, netlist)) return false;
  const unsigned gates_added = netlist->get_node_count() - nodes_before;
  if (!staged) OPT_SHIFT_CHECK(gates_added > 0, "gates_added > 0");
  int halved = 0, quartered = 0, shrunk = 0, dupes = 0;
  std::vector<CDB_SGATE_OTERM*> cracked;
  for (bool cracked_some = true; cracked_some;) {
    cracked_some = false;
    cracked.clear();
    for (CDB_SGATE_NODE* gate : nodes_after(last, netlist)) {
      if (!sutil_is_a_mux_op(gate) || !gate->has_fanout()) continue;
      const unsigned sel_width = width_of(mux_sel(gate)), dat_width = width_of(mux_data(gate));
      OPT_SHIFT_CHECK(sel_width < 32 && dat_width == ((unsigned)1 << sel_width), "dat_width == ((unsigned) 1 << sel_width)");
      OPT_SHIFT_CHECK(sel_width > 0, "sel_width > 0");
      if (dat_width == 2) {
        opt_convert_21mux_op_to_mux(gate, netlist);
      } else if (!use_41_blocks || sel_width % 2 == 1) {
        opt_crack_mux_by_fraction(gate, 2, netlist, &cracked);
        ++halved;
        cracked_some = true;
      } else {
        OPT_SHIFT_CHECK(sel_width >= 2, "sel_width >= 2");
        if (sel_width == 2) continue;
        opt_crack_mux_by_fraction(gate, 4, netlist, &cracked);
        ++quartered;
        cracked_some = true;
      }
    }
    for (CDB_SGATE_OTERM* o : cracked) {
      CDB_SGATE_NODE* gate = o->get_my_node();
      if (!sutil_is_a_mux_op(gate) || !o->has_fanout()) continue;
      if (remove_dumb_select_lines(gate, netlist)) ++shrunk;
    }
    const std::vector<CDB_SGATE_NODE*> added = nodes_after(last, netlist);
    if (faster_dupes) {
      for (CDB_SGATE_NODE* gate : added)
        if (live_mux_gate(gate)) dupes += opt_extract_duplicates_of_gate(gate, false);
    } else {
      for (size_t a = 0; a < added.size(); ++a) {
        CDB_SGATE_NODE* sgate_piggy = added[a];
        if (!live_mux_gate(sgate_piggy)) continue;
        for (size_t b = a + 1; b < added.size(); ++b) {
          CDB_SGATE_NODE* sgate_orphan = added[b];
          OPT_SHIFT_CHECK(sgate_orphan, "muxie_b");
          if (sgate_orphan == sgate_piggy || !live_mux_gate(sgate_orphan)) continue;
          if (!same_kind_of_gate(sgate_piggy, sgate_orphan) || !opt_gates_are_duplicates(sgate_piggy, sgate_orphan))
            continue;
          OPT_SHIFT_CHECK(same_kind_of_gate(sgate_piggy, sgate_orphan), "same_kind_of_gate (sgate_piggy,sgate_orphan)");
          if (sutil_is_a_op(sgate_piggy)) {
            sutil_op_annex_outputs(sgate_piggy, sgate_orphan);
          } else {
            CDB_SGATE_OTERM* keep = sgate_piggy->get_output_term(0);
            CDB_SGATE_OTERM* gone = sgate_orphan->get_output_term(0);
            keep->adopt_fanouts(gone, gone->is_inverted() != keep->is_inverted());
          }
          ++dupes;
        }
      }
    }
    if (m_verbose) opt_debug("Halved %d Quartered %d Shrunk %d Dupe Extracted %d", halved, quartered, shrunk, dupes);
  }
  return true;
}

// One n:1 mux operator per used output over every distance value (2^d data inputs), or, for a
// rotate whose distance is too wide for that, stages of 2:1 MUXes. Reads opt_shift_allow_shrink:
// each new mux loses the select lines that do not matter as it is made. The shifter is left
// without fanout. A distance of 32 bits or more is not lowered.
bool RTL_OPERATOR::shift_op_to_nto1_muxes(CDB_SGATE_NODE* shifter, bool left, bool rotate, CDB_SGATE_NETLIST* netlist) {
  const bool allow_shrink = cfg_is_on("opt_shift_allow_shrink", true);
  OPT_SHIFT_CHECK(sutil_is_a_shift_op(shifter), "sutil_is_any_shift_op (shifter)");
  CDB_SGATE_OPER_PORT_ENTRY* data = shift_data(shifter);
  CDB_SGATE_OPER_PORT_ENTRY* dist = shift_dist(shifter);
  CDB_SGATE_OPER_PORT_ENTRY* out = shift_out(shifter);
  const unsigned data_width = width_of(data), dist_width = width_of(dist);
  OPT_SHIFT_CHECK(data_width >= 1, "data_width >= 1");
  OPT_SHIFT_CHECK(dist_width > 0, "dist_width > 0");
  // A distance of 32 bits or more is not lowered, in stages or otherwise.
  if (dist_width >= 32 || !sutil_op_has_some_fanout(shifter)) return false;
  if (rotate && opt_rotate_needs_stages(shifter)) {
    opt_rotate_to_mux_stages(shifter, netlist);
    return true;
  }
  if (width_of(out) != data_width)
    MSG_INTERNAL_ERROR::report("Shifter input and output widths should match", "OPT", __FILE__, __LINE__);
  // The fill bit of a shift; a missing one reads GND.
  CDB_SGATE_ITERM* fill = rotate ? nullptr : sutil_fetch_cin_iterm(shifter);
  const unsigned n = data_width;
  const unsigned m = 1u << dist_width;
  for (unsigned i = 0; i < width_of(out); ++i) {
    CDB_SGATE_OTERM* oterm = out->get_oterm(i);
    OPT_SHIFT_CHECK(oterm, "oterm");
    if (!oterm->has_fanout()) continue;
    CDB_SGATE_NODE* new_mux = opt_create_nto1_mux_op(m, dist_width, shifter, netlist);
    CDB_SGATE_OPER_PORT_ENTRY* sel = mux_sel(new_mux);
    CDB_SGATE_OPER_PORT_ENTRY* dat = mux_data(new_mux);
    new_mux->get_output_term(0)->adopt_fanouts(oterm, oterm->is_inverted());
    for (unsigned j = 0; j < dist_width; ++j) sutil_copy_fanin(dist->get_iterm(j), sel->get_iterm(j));
    for (unsigned v = 0; v < m; ++v) {
      CDB_SGATE_ITERM* to = dat->get_iterm(v);
      unsigned idx = 0;
      bool use_fill = false;
      if (rotate) {
        idx = left ? static_cast<unsigned>((i + n - v % n) % n) : static_cast<unsigned>((i + v % n) % n);
      } else if (left) {
        use_fill = v > i;
        idx = i - v;
      } else {
        use_fill = static_cast<uint64_t>(i) + v >= n;
        idx = i + v;
      }
      if (!use_fill) sutil_copy_fanin(data->get_iterm(idx), to);
      else if (fill) sutil_copy_fanin(fill, to);
      else to->set_gnd();
    }
    if (allow_shrink && remove_dumb_select_lines(new_mux, netlist))
      OPT_SHIFT_CHECK(!new_mux->has_fanout(), "!new_mux->has_fanout()");
  }
  return true;
}
