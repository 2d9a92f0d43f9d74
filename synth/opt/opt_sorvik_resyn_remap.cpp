// Sea-of-MUX resynthesis: the preparation every LUT gets before its library look-up, the remaps
// of LUTs and comb cells into LUTs of at most four (five, six) inputs or library cells, the cover
// of a MUX subnet with library cells, and the remap of every 2:1 MUX into a three-input LUT.
#include <algorithm>

#include "bdd_sgate.h"
#include "cdb_wysiwyg_cells.h"
#include "cfg_ini.h"
#include "map_lut.h"
#include "msg_internal_error.h"
#include "opt_msgs.h"
#include "opt_other_subnet.h"
#include "opt_sorvik_resyn.h"
#include "rtl_host_calls.h"
#include "sutil_netlist.h"
#include "sutil_ops.h"
#include "sutil_stats.h"
#include "sutil_subnet.h"
#include "sutil_yynet.h"

// Rewrites LUTs, cells and MUXes as smaller LUTs or library cells while keeping the logic value
// they deliver. The first functions move facts about a LUT's pins (a constant, an inversion, a
// duplicate, an unused slot) into its mask, and prepare_lut runs them in the order they depend on.
// The remaps build a separate subnet from one node, map or cover it there, and replace the node
// only by stitching that subnet back, so a subnet that is dropped serves as a cost trial. Masks
// are indexed by pin position with pin 0 as the lowest index bit, so a change of pins needs a
// matching change of the mask.
#define REMAP_ASSERT(cond, text) \
  do {                           \
    if (!(cond)) MSG_INTERNAL_ERROR::report(text, "OPT", "opt_sorvik_resyn_remap", __LINE__); \
  } while (0)

namespace {

// LUT masks are handled over six inputs and stored over the LUT's input count.
CDB_LUTMASK wide_mask(const CDB_SGATE_NODE* lut) {
  return CDB_LUTMASK(6, const_cast<CDB_SGATE_NODE*>(lut)->cast_to_lut()->get_lut_mask().get_value());
}

// The width comes from the LUT's present input count, so pins must be added or removed before the
// mask is stored for them.
void set_wide_mask(CDB_SGATE_NODE* lut, const CDB_LUTMASK& mask) {
  const unsigned n = std::min(6u, lut->get_input_count());
  lut->cast_to_lut()->set_lut_mask(CDB_LUTMASK(n, mask.get_value()));
}

// A null terminal and one without a source both count as no signal, so callers need no null test
// of their own.
bool counts_as_signal(const CDB_SGATE_ITERM* t) { return t && t->get_source(); }

// The mask with input pos removed at the given value: inputs above pos move down by one.
CDB_LUTMASK drop_input(const CDB_LUTMASK& mask, unsigned pos, bool value) {
  const CDB_LUTMASK wide(6, mask.get_value());
  uint64_t out = 0;
  // Each index x over the remaining inputs is turned into the old index y by opening a gap at pos.
  // With pos 1 and x = 5 (binary 101), low is 1 and high is 8, so y is 9 for value 0 and 11 for
  // value 1, and bit 5 of the result is old bit 9 or 11.
  for (unsigned x = 0; x < 64; ++x) {
    const unsigned low = x & ((1u << pos) - 1);
    const unsigned high = (x >> pos) << (pos + 1);
    // For x of 32 and above the shift pushes the top bit to 64, which the & 63 cuts off. The upper
    // half of the result therefore repeats the lower half, and the vacated top input no longer
    // matters.
    const unsigned y = (low | high | (value ? 1u << pos : 0u)) & 63u;
    if (wide.get_bit(y)) out |= 1ull << x;
  }
  return CDB_LUTMASK(6, out);
}

}  // namespace

// Tied inputs are folded into the mask one after another on a single wide copy, which is stored
// once at the end. The slots stay in the LUT as unconnected inputs, so the positions of the others
// still fit the mask until opt_compact_lut_inputs closes the gaps.
void opt_fold_constant_lut_inputs(CDB_SGATE_NODE* lut) {
  REMAP_ASSERT(lut && (lut->get_sgate_type() == CDB_SGATE_LUT_ENUM), "lut && (lut->get_sgate_type() == CDB_SGATE_LUT_ENUM)");
  CDB_LUTMASK mask = wide_mask(lut);
  for (unsigned i = 0; i < lut->get_input_count() && i < 6; ++i) {
    CDB_SGATE_ITERM* t = lut->get_input_term(i);
    if (!t || !t->is_vcc_or_gnd()) continue;
    // VCC or GND must be read before the pin is disconnected and its flag cleared below, because
    // afterwards the terminal no longer tells which constant it carried.
    if (t->is_vcc()) mask.make_independent_of(i);
    else mask.make_independent_of_bar(i);
    t->disconnect_from_source(2);
    t->set_inverted(false);
  }
  set_wide_mask(lut, mask);
}

// Flips the mask over one input and the terminal's inversion flag together, so the two changes
// cancel. A two-input AND with mask 0x8 and pin 0 inverted becomes mask 0x4 with a plain pin 0.
// Callers must check that the pin is inverted: on a plain pin the same call would create an
// inversion.
void opt_absorb_inverted_lut_input(CDB_SGATE_ITERM* iterm) {
  REMAP_ASSERT(cdb_is_connected(iterm), "cdb_is_connected (lut_iterm)");
  CDB_SGATE_NODE* lut = iterm->get_my_node();
  REMAP_ASSERT(sutil_is_a_lut(lut), "sutil_is_a_lut (lut)");
  unsigned pos = 0;
  bool found = false;
  for (unsigned i = 0; i < lut->get_input_count(); ++i)
    if (lut->get_input_term(i) == iterm) {
      pos = i;
      found = true;
    }
  // The position selects the mask input to flip, so a terminal that is not among this LUT's inputs
  // must not get past this point with pos still 0.
  REMAP_ASSERT(found, "found");
  CDB_LUTMASK mask = wide_mask(lut);
  mask.invert_input(pos);
  set_wide_mask(lut, mask);
  iterm->toggle_inverted();
}

// The context serves only the debug message and may be null.
void opt_absorb_inverted_lut_inputs(OPT_SORVIK_RESYN* ctx, CDB_SGATE_NODE* lut) {
  bool any = false;
  for (unsigned i = 0; i < lut->get_input_count(); ++i) {
    CDB_SGATE_ITERM* t = lut->get_input_term(i);
    if (!counts_as_signal(t) || !t->is_inverted()) continue;
    opt_absorb_inverted_lut_input(t);
    any = true;
  }
  if (any && ctx && ctx->m_verbose) opt_debug("Detected inverted iterms on LUTs");
}

// Two pins on the same source can only be equal, so the mask is rewritten to depend on the first
// alone and the second is disconnected. The return value counts disconnected pins: three pins on
// one source give 2, because a pin without a source is passed over in later rounds.
int opt_merge_duplicate_lut_inputs(CDB_SGATE_NODE* lut) {
  int merged = 0;
  const unsigned n = std::min(6u, lut->get_input_count());
  for (unsigned i = 0; i < n; ++i)
    for (unsigned j = i + 1; j < n; ++j) {
      CDB_SGATE_ITERM* a = lut->get_input_term(i);
      CDB_SGATE_ITERM* b = lut->get_input_term(j);
      if (!counts_as_signal(a) || !counts_as_signal(b) || a->get_source() != b->get_source()) continue;
      // Sources are compared without regard to inversion, so a signal and its complement also meet
      // here. Absorbing both inversions first makes the two pins carry the same value, and the
      // mask has to be read after that because absorbing rewrites it.
      if (a->is_inverted()) opt_absorb_inverted_lut_input(a);
      if (b->is_inverted()) opt_absorb_inverted_lut_input(b);
      const CDB_LUTMASK mask = wide_mask(lut);
      // Ones stand where inputs i and j agree, the only rows that can occur.
      const CDB_LUTMASK same = ~(CDB_LUTMASK::imask(6, i) ^ CDB_LUTMASK::imask(6, j));
      CDB_LUTMASK kept = mask & same;
      CDB_LUTMASK flipped = kept;
      // Copying the agreeing rows across input j removes the dependence on j. For an AND of pins 0
      // and 1 on one signal, kept is 0x8, flipped is 0x2, and the union 0xA is simply input 0.
      flipped.invert_input(j);
      set_wide_mask(lut, kept | flipped);
      b->disconnect_from_source(2);
      b->set_port_type(DB_IPORT_GENERIC);
      ++merged;
    }
  return merged;
}

// Drops the connections the mask ignores, then moves the connected inputs to the front, keeping
// their order. prepare_lut relies on this: it trims unconnected inputs from the end only.
void opt_compact_lut_inputs(CDB_SGATE_NODE* lut) {
  const CDB_LUTMASK mask = wide_mask(lut);
  const unsigned n = std::min(6u, lut->get_input_count());
  for (unsigned i = 0; i < n; ++i) {
    CDB_SGATE_ITERM* t = lut->get_input_term(i);
    // One mask read at the start is enough for all inputs, since an input the mask ignores can be
    // disconnected without changing the mask.
    if (t && cdb_is_connected(t) && mask.is_independent_of(i)) {
      t->disconnect_from_source(2);
      t->set_inverted(false);
    }
  }
  SUTIL_LUT_PERM perm;
  unsigned next = 0;
  // perm[new place] holds the old position. With four slots and slot 1 unconnected, perm becomes
  // 0, 2, 3, 1.
  for (unsigned i = 0; i < n; ++i)
    if (cdb_is_connected(lut->get_input_term(i))) perm[next++] = static_cast<uint8_t>(i);
  for (unsigned i = 0; i < n; ++i)
    if (!cdb_is_connected(lut->get_input_term(i))) perm[next++] = static_cast<uint8_t>(i);
  sutil_rotate_lut_sgate(lut, perm);
}

// Reorders the LUT's inputs to the order canonical_row gives for its reduced mask. Nothing happens
// when the option is off or when fewer than two inputs matter, as there is then no order to
// choose.
void OPT_SORVIK_RESYN::minimize_lut_mask(CDB_SGATE_NODE* lut) {
  if (!m_minimize_mask) return;
  std::vector<unsigned> kept;
  const CDB_LUTMASK reduced = opt_sorvik_reduce_mask(wide_mask(lut), &kept);
  if (reduced.get_num_inputs() < 2) return;
  const uint16_t* row = canonical_row(reduced);
  // Used input kept[i] goes to place row[i]; the others fill the remaining places in order.
  const unsigned n = std::min(6u, lut->get_input_count());
  SUTIL_LUT_PERM perm;
  bool taken[6] = {}, placed[6] = {};
  for (size_t i = 0; i < kept.size(); ++i) {
    // With kept = 0, 1, 2 and row = 2, 0, 1, place 2 takes input 0, place 0 takes input 1 and
    // place 1 takes input 2. A fourth input is then put in the free place 3, which completes the
    // permutation.
    perm[row[i]] = static_cast<uint8_t>(kept[i]);
    taken[row[i]] = placed[kept[i]] = true;
  }
  unsigned slot = 0;
  for (unsigned k = 0; k < n; ++k) {
    if (placed[k]) continue;
    while (taken[slot]) ++slot;
    perm[slot] = static_cast<uint8_t>(k);
    taken[slot] = true;
  }
  sutil_rotate_lut_sgate(lut, perm);
}

// Constants, inversions and duplicates come first because each can leave empty slots or ignored
// inputs behind, and compaction then removes them all at once. The mask order is chosen after
// that, on the inputs that are left.
void OPT_SORVIK_RESYN::prepare_lut(CDB_SGATE_NODE* lut) {
  opt_fold_constant_lut_inputs(lut);
  opt_absorb_inverted_lut_inputs(this, lut);
  // Nodes with this flag bit set keep their duplicate inputs; the other steps still run on them.
  if (!(lut->m_node_flags & 2u)) {
    const int merged = opt_merge_duplicate_lut_inputs(lut);
    if (m_verbose && merged > 0)
      opt_debug("Detected and cured duplicate data iterms on LUT %s", lut->get_string_hpath().c_str());
  }
  opt_compact_lut_inputs(lut);
  minimize_lut_mask(lut);
  // The inputs left unconnected at the end leave the LUT: a LUT's inputs are all connected.
  while (lut->get_input_count() > 0 && !cdb_is_connected(lut->get_input_term(lut->get_input_count() - 1)))
    lut->remove_unordered_fanin_term(lut->get_input_term(lut->get_input_count() - 1));
  // Storing the mask again after the trim shrinks it to the new input count: a LUT cut from six
  // inputs to three ends with a three-input mask.
  set_wide_mask(lut, wide_mask(lut));
}

// Moves an inversion at the subnet's output pin into the node that drives it. The search stops at
// the first output pin, so it is meant for subnets with a single output.
void opt_absorb_output_inversion(OPT_OTHER_SUBNET* subnet) {
  CDB_SGATE_NODE* sg = nullptr;
  for (auto it = subnet->m_subnet->begin_node_list(); it != subnet->m_subnet->end_node_list(); ++it)
    if (sutil_is_a_output_pin(*it)) {
      sg = *it;
      break;
    }
  REMAP_ASSERT(sg && sutil_is_a_output_pin(sg), "sg && sutil_is_a_output_pin(sg)");
  CDB_SGATE_ITERM* iterm = sg->get_input_term(0);
  REMAP_ASSERT(cdb_is_connected(iterm), "cdb_is_connected(iterm)");
  // A tied pin (GND carries the inversion flag) has no inversion to absorb.
  if (!iterm->is_inverted() || iterm->is_vcc_or_gnd()) return;
  CDB_SGATE_OTERM* source = iterm->get_source();
  REMAP_ASSERT(source, "source");
  CDB_SGATE_NODE* node = source->get_my_node();
  if (sutil_is_a_mux(node)) {
    // Inverting both data inputs inverts the MUX output for either select value, so the select
    // itself stays as it is.
    node->get_input_term(CDB_MUX_D0)->toggle_inverted();
    node->get_input_term(CDB_MUX_D1)->toggle_inverted();
  } else if (sutil_is_a_lut(node)) {
    CDB_LUTMASK m = node->cast_to_lut()->get_lut_mask();
    m.invert();
    node->cast_to_lut()->set_lut_mask(m);
  } else {
    // Any other kind of driver leaves the inversion on the pin.
    return;
  }
  // The driver now delivers the complement. Marking its output inverted and pushing that mark to
  // the fanouts gives each of them its old value back, and at the output pin it cancels the
  // inversion found there. An output already marked would break this, because setting the mark
  // again records nothing.
  REMAP_ASSERT(!source->is_inverted(), "!source->is_inverted()");
  source->set_inverted(true);
  source->move_invert_to_fanouts();
}

// ---------------------------------------------------------------------------------------------
// Remaps through the host LUT mapper
// ---------------------------------------------------------------------------------------------

void OPT_SORVIK_RESYN::remap_lut_with_4lut_mapper(CDB_SGATE_NODE* node, bool is_lut, unsigned max_inputs) {
  OPT_OTHER_SUBNET subnet(m_netlist, m_facade);
  if (is_lut) build_lut_subnet(node, &subnet, true);
  else build_wys_subnet(node, &subnet, true);
  subnet.unmap_and_lut_map(max_inputs);
  // The output inversion is absorbed while the subnet still has its own output pin, that is,
  // before stitching back.
  opt_absorb_output_inversion(&subnet);
  subnet.stitch_back(true, true);
}

void OPT_SORVIK_RESYN::remap_lut_to_4luts(CDB_SGATE_NODE* lut) { remap_lut_with_4lut_mapper(lut, true, 4); }
void OPT_SORVIK_RESYN::remap_wys_to_4luts(CDB_SGATE_NODE* cell) { remap_lut_with_4lut_mapper(cell, false, 4); }
void OPT_SORVIK_RESYN::remap_wys_to_6luts(CDB_SGATE_NODE* cell) { remap_lut_with_4lut_mapper(cell, false, 6); }

void OPT_SORVIK_RESYN::split_6lut(CDB_SGATE_NODE* lut, bool unconditionally) {
  OPT_OTHER_SUBNET subnet(m_netlist, m_facade);
  build_lut_subnet(lut, &subnet, true);
  if (!unconditionally) {
    const int z = count_zles(&subnet, opt_lut_feeds_itself(lut));
    if (m_verbose) opt_debug("SEA_OF_MUX - BIG LUT UID %s with 6 inputs costs %d 2:1 MUX", lut->get_debug_name().c_str(), z);
    // The cost is tried on the subnet alone, so returning here leaves the LUT in the netlist as it
    // was.
    if (z <= m_max_czle_zles) return;
  }
  subnet.unmap_and_lut_map(5);
  opt_absorb_output_inversion(&subnet);
  subnet.stitch_back(true, true);
}

// Builds a subnet only to count its cost and never stitches it back, so the netlist keeps the LUT.
// A cost equal to m_max_czle_zles still fits and gives false.
bool OPT_SORVIK_RESYN::lut_exceeds_czle(CDB_SGATE_NODE* lut) {
  OPT_OTHER_SUBNET subnet(m_netlist, m_facade);
  build_lut_subnet(lut, &subnet, true);
  const int z = count_zles(&subnet, opt_lut_feeds_itself(lut));
  if (m_verbose)
    opt_debug("SEA_OF_MUX - BIG LUT UID %s with %d inputs costs %d 2:1 MUX", lut->get_debug_name().c_str(),
              static_cast<int>(sutil_count_used_lut_inputs(lut)), z);
  return z > m_max_czle_zles;
}

// Adds up the inputs in use on MUXes and LUTs; other nodes count nothing. One MUX with three
// driven pins and one LUT using four inputs give 7. remap_to_lib_cells compares two mappings by
// this number, and less is better.
int opt_subnet_input_metric(OPT_OTHER_SUBNET* subnet) {
  int metric = 0;
  for (auto it = subnet->m_subnet->begin_node_list(); it != subnet->m_subnet->end_node_list(); ++it) {
    CDB_SGATE_NODE* sg = *it;
    REMAP_ASSERT(sg, "sg");
    if (sutil_is_a_mux(sg)) {
      for (CDB_SGATE_ITERM* t : sg->iterms())
        if (t && t->get_source()) ++metric;
    } else if (sutil_is_a_lut(sg)) {
      metric += static_cast<int>(sutil_count_used_lut_inputs(sg));
    }
  }
  return metric;
}

namespace {

// A null file means no dump, so callers pass the debug file without checking it.
void write_lut_lines(FILE* f, CDB_SGATE_NETLIST* netlist, bool muxes_too) {
  if (!f) return;
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
    CDB_SGATE_NODE* sg = *it;
    if (sutil_is_a_lut(sg)) {
      std::string hex;
      opt_mask_to_hex(opt_sorvik_reduce_mask(sg->cast_to_lut()->get_lut_mask(), nullptr), hex);
      std::fprintf(f, "...LUT %s, MASK = %s\n", sg->get_string_hpath().c_str(), hex.c_str());
    } else if (muxes_too && sutil_is_a_mux(sg)) {
      std::fprintf(f, "...MUX %s\n", sg->get_string_hpath().c_str());
    }
  }
  std::fprintf(f, "\n");
}

}  // namespace

void OPT_SORVIK_RESYN::remap_to_lib_cells(CDB_SGATE_NODE* node, bool is_lut) {
  const bool dont_always_try_4luts = cfg_is_on("opt_sorvik_resyn_dont_always_try_4luts", false);
  const bool direct_map = cfg_is_on("opt_direct_map", false);
  const std::string name = node->get_string_hpath();
  OPT_OTHER_SUBNET s1(m_netlist, m_facade);
  if (is_lut) build_lut_subnet(node, &s1, !direct_map);
  else build_wys_subnet(node, &s1, !direct_map);
  if (direct_map) {
    opt_debug(is_lut ? "**********Replacing LUT %s with library cells - new flow"
                     : "**********Replacing PLM WYS %s with library cells - new flow",
              name.c_str());
    // These switches are static members shared by whoever uses the mapper, so they are turned on
    // just for this one call and must be off again before any other mapping runs.
    MAP_DPMAP::s_use_lib_cell = true;
    MAP_DPMAP::s_dont_prune_cutset = true;
    s1.lut_map(1, 6, 34);
    MAP_DPMAP::s_use_lib_cell = false;
    MAP_DPMAP::s_dont_prune_cutset = false;
    REMAP_ASSERT(s1.is_all_luts(), "subnet.netlist_is_pure_lut()");
    if (is_lut && m_verbose) {
      opt_debug("Subnet statistics after LUT Remap");
      SUTIL_STATS().report_on_netlist(s1.m_subnet, -1, "AFTER_LUTREMAP", false);
      write_lut_lines(m_resyn_debug_file, s1.m_subnet, false);
    }
    s1.stitch_back(true, true);
    return;
  }
  opt_debug(is_lut ? "**********Replacing LUT %s with library cells - old flow"
                   : "**********Replacing PLM WYS %s with library cells - old flow",
            name.c_str());
  cover_muxes_with_lib_cells(&s1);
  // The second candidate is built for LUTs only in the Sorvik family, but for cells in any family;
  // the configuration switch turns it off for both.
  const bool try_4luts = is_lut ? (m_is_sorvik_family && !dont_always_try_4luts) : !dont_always_try_4luts;
  if (!try_4luts) {
    s1.stitch_back(true, true);
    return;
  }
  // The node has not been touched yet, since s1 is not stitched back, so the second candidate
  // starts from the same logic.
  OPT_OTHER_SUBNET s2(m_netlist, m_facade);
  if (is_lut) build_lut_subnet(node, &s2, true);
  else build_wys_subnet(node, &s2, true);
  s2.unmap_and_lut_map(4);
  const int m1 = opt_subnet_input_metric(&s1), m2 = opt_subnet_input_metric(&s2);
  if (m_verbose) opt_debug("SUBNET1 metric = %d, SUBNET2 metric = %d", m1, m2);
  // A tie goes to the library cells. Just one of the two subnets may be stitched back, as both
  // stand for the same node.
  if (m1 <= m2) {
    if (m_verbose) opt_debug("Lib cell mapping result is better");
    s1.stitch_back(true, true);
  } else {
    if (m_verbose) opt_debug("4LUT cell mapping result is better");
    // Only this branch needs the call, because cover_muxes_with_lib_cells has already done it for
    // s1.
    opt_absorb_output_inversion(&s2);
    s2.stitch_back(true, true);
  }
}

void OPT_SORVIK_RESYN::remap_lut_to_lib_cells(CDB_SGATE_NODE* lut) { remap_to_lib_cells(lut, true); }
void OPT_SORVIK_RESYN::remap_wys_to_lib_cells(CDB_SGATE_NODE* cell) { remap_to_lib_cells(cell, false); }

// Leaf k becomes input k, so the leaves must be in the order the mask was computed with. With no
// leaves the result is a LUT without inputs, and it gets no synthesized name because there is no
// leaf to derive one from.
CDB_SGATE_OTERM* opt_create_lut_from_cut(const CDB_LUTMASK& mask, const std::vector<CDB_SGATE_OTERM*>& leaves,
                                         CDB_SGATE_NETLIST* netlist) {
  const unsigned num_ins = static_cast<unsigned>(leaves.size());
  REMAP_ASSERT(num_ins <= CDB_LUTMASK::max_num_inputs, "num_ins <= CDB_LUTMASK::max_num_inputs");
  auto* lut = new CDB_SGATE_LUT(nullptr, CDB_LUTMASK(num_ins, mask.get_value()));
  netlist->add_node(lut, true);
  for (unsigned k = 0; k < num_ins; ++k) {
    REMAP_ASSERT(leaves[k], "oterm");
    CDB_SGATE_ITERM* iterm = lut->create_input_term();
    leaves[k]->insert_fanout(iterm);
    REMAP_ASSERT(cdb_is_connected(iterm), "cdb_is_connected (iterm)");
  }
  if (!leaves.empty()) sutil_create_synthesized_name(lut, leaves[0]->get_my_node(), "lut");
  return lut->get_output_term(0);
}

// Replaces cones of MUXes by single LUTs whose functions are small enough or known to the library.
// For each MUX not yet covered it rates the cuts of its output, builds a LUT over the best one and
// lists the cone's nodes for removal at the end.
void OPT_SORVIK_RESYN::cover_muxes_with_lib_cells(OPT_OTHER_SUBNET* subnet) {
  CDB_SGATE_NETLIST* nl = subnet->m_subnet;
  if (m_verbose) {
    opt_debug("Lib mapper requested. Dumping.");
    sutil_print_nodes(nl, "Subnet at the beginning", nullptr);
  }
  nl->sweep();
  nl->sort_by_dag_order(1);
  opt_absorb_output_inversion(subnet);
  SUTIL_YYNET_MANAGER yynet;
  std::vector<CDB_SGATE_NODE*> doomed;
  std::vector<bool> gone_flag;
  for (CDB_SGATE_NODE* mux : nl->get_nodes()) {
    if (!sutil_is_a_mux(mux) || std::find(doomed.begin(), doomed.end(), mux) != doomed.end()) continue;
    CDB_SGATE_OTERM* out = mux->get_output_term(0);
    if (!out->has_fanout()) continue;
    std::vector<SUTIL_YYNET_CUT> cuts;
    std::vector<int> vols;
    yynet.get_all_ff_cuts(out, 6, 6, cuts, vols);
    REMAP_ASSERT(cuts.size() == vols.size(), "cut_vec.size() == cut_vol_vec.size()");
    int best = -1, max_vol = 0;
    unsigned best_size = 0;
    const unsigned floor = m_is_sorvik_family ? 5 : 4;
    for (size_t c = 0; c < cuts.size(); ++c) {
      unsigned size = static_cast<unsigned>(cuts[c].size());
      // Size is counted on the inputs the function really uses: a cut with five leaves that
      // depends on three counts as 3 and needs no look-up. A function that stays at or above the
      // floor is brought to its minimized form first and is skipped if the library has no cell for
      // it.
      if (size >= floor) {
        const CDB_LUTMASK m = sutil_cone_01tbl(out, cuts[c].m_leaves, nullptr).make_lutmask();
        CDB_LUTMASK reduced = opt_sorvik_reduce_mask(CDB_LUTMASK(6, m.get_value()), nullptr);
        size = reduced.get_num_inputs();
        if (size >= floor) {
          CDB_LUTMASK::minimize(reduced, m_perm_table);
          int32_t z = 0;
          if (!lookup_lib_cell(reduced, z)) continue;
        }
      }
      // The cut that swallows the most nodes wins, and among equals the one with fewer used
      // inputs: volume 3 with size 4 beats volume 3 with size 5, but loses to volume 4 of any
      // size.
      if (vols[c] > max_vol || (vols[c] == max_vol && size < best_size)) {
        best = static_cast<int>(c);
        max_vol = vols[c];
        best_size = size;
      }
    }
    if (m_verbose && best >= 0)
      opt_debug("Selected FFC for node %s (from %d FFCs) has %d nodes in it, cut size = %d",
                mux->get_string_hpath().c_str(), static_cast<int>(cuts.size()), max_vol, static_cast<int>(best_size));
    // best is still -1 if no cut was accepted, so this must hold before it is used as an index.
    REMAP_ASSERT(max_vol > 0, "max_vol > 0");
    // A volume of 1 would replace a single node by a single LUT and save nothing, so the MUX
    // stays.
    if (max_vol == 1) continue;
    const SUTIL_YYNET_CUT& cut = cuts[static_cast<size_t>(best)];
    const std::vector<CDB_SGATE_NODE*> cone = yynet.get_cone(cut);
    const CDB_LUTMASK m = sutil_cone_01tbl(out, cut.m_leaves, nullptr).make_lutmask();
    // The mask is the full one over all leaves, not the reduced one used for rating, so that its
    // inputs line up with the leaves.
    CDB_SGATE_OTERM* lut_out = opt_create_lut_from_cut(m, cut.m_leaves, nl);
    lut_out->adopt_fanouts(out, false);
    for (CDB_SGATE_NODE* cone_sgate : cone) {
      REMAP_ASSERT(cone_sgate, "cone_sgate");
      for (CDB_SGATE_ITERM* t : cone_sgate->iterms())
        if (t && t->is_vcc_or_gnd()) t->disconnect_from_source(2);
      doomed.push_back(cone_sgate);
    }
  }
  // A node listed twice must be destroyed only once.
  std::sort(doomed.begin(), doomed.end());
  doomed.erase(std::unique(doomed.begin(), doomed.end()), doomed.end());
  for (CDB_SGATE_NODE* n : doomed)
    if (nl->contains(n)) nl->destroy_node(n);
  if (m_verbose) {
    opt_debug("Clean up dumping.");
    sutil_print_nodes(nl, "Subnet after Lib map and clean up", nullptr);
    opt_debug("Subnet statistics after LUT Remap");
    SUTIL_STATS().report_on_netlist(nl, -1, "AFTER_LUTREMAP", false);
    write_lut_lines(m_resyn_debug_file, nl, true);
  }
}

// Each MUX gets a new LUT that takes over its name, inputs and fanouts. The old MUXes are
// collected and destroyed after the walk, so none of them leaves the node list while it is being
// read.
void OPT_SORVIK_RESYN::remap_muxes_to_luts(CDB_SGATE_NETLIST* netlist) {
  const unsigned max_in = CDB_LUTMASK::max_num_inputs;
  std::vector<CDB_SGATE_NODE*> queued;
  for (CDB_SGATE_NODE* sgate : netlist->get_nodes()) {
    REMAP_ASSERT(sgate, "sgate");
    if (!sutil_is_a_mux(sgate)) continue;
    // Input 0 is the select, 1 is D0 and 2 is D1, the order in which the pins are visited below.
    // Bits 2, 5, 6 and 7 are set, so the low byte is 0xE4.
    CDB_LUTMASK mask = (~CDB_LUTMASK::imask(6, 0) & CDB_LUTMASK::imask(6, 1)) |
                       (CDB_LUTMASK::imask(6, 0) & CDB_LUTMASK::imask(6, 2));
    auto* lut = new CDB_SGATE_LUT(sgate->get_name().c_str(), CDB_LUTMASK(0, 0));
    if (HDB_INSTANCE_NAME* name = sgate->get_instance_name()) lut->set_instance_name(name->get_string());
    netlist->add_node(lut, true);
    unsigned pos = 0;
    const unsigned order[3] = {CDB_MUX_SEL, CDB_MUX_D0, CDB_MUX_D1};
    for (unsigned k = 0; k < 3; ++k) {
      CDB_SGATE_ITERM* t = sgate->get_input_term(order[k]);
      if (k == 0) REMAP_ASSERT(cdb_is_connected(t), "cdb_is_connected(tmp_iterm)");
      if (!t || !cdb_is_connected(t)) continue;
      if (t->is_vcc_or_gnd()) {
        // A constant takes no LUT input, so pos does not advance and the next pin moves into its
        // place. With D0 at GND the mask shrinks to 0x8, the AND of the select and D1.
        mask = drop_input(mask, pos, t->is_vcc());
        continue;
      }
      // The new terminal starts without an inversion flag, so the MUX pin's inversion has to go
      // into the mask, at the position this pin is about to take.
      if (t->is_inverted()) mask.invert_input(pos);
      CDB_SGATE_ITERM* in = lut->create_input_term();
      t->get_source()->insert_fanout(in);
      ++pos;
    }
    (void)max_in;
    lut->set_lut_mask(CDB_LUTMASK(pos, mask.get_value()));
    // An inverted MUX output is folded into the mask, so its fanouts read the same value.
    if (sgate->get_single_oterm()->is_inverted()) {
      CDB_LUTMASK m = lut->get_lut_mask();
      m.invert();
      lut->set_lut_mask(m);
    }
    lut->get_output_term(0)->adopt_fanouts(sgate->get_single_oterm(), false);
    // Runs last because it needs the final pins and mask; it also drops a data input that a tied
    // select has made irrelevant.
    prepare_lut(lut);
    queued.push_back(sgate);
  }
  for (CDB_SGATE_NODE* n : queued) netlist->destroy_node(n);
}
