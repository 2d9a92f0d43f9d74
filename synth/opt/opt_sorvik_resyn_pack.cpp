// Sea-of-MUX resynthesis: ZLE counts, the NAND packer that turns MUXes with a constant data input
// into NAND gates inside a neighbouring ZLE, the placement of a packed subnet's gates into ZLE
// slots, and the clean-ups that normalise the MUXes of a freshly built subnet.
//
// A subnet's gates carry their ZLE index and slot rank in the FTM information of their output
// terminal: index -1 for a MUX turned into a NAND, 100 for pins; rank -1 not placed, 0 and 1 the
// NAND slots, 2 and 3 the inverter slots, 100 the ZLE's MUX.
#include <algorithm>

#include "cfg_ini.h"
#include "map_lut.h"
#include "msg_internal_error.h"
#include "opt_msgs.h"
#include "opt_other_subnet.h"
#include "opt_sorvik_resyn.h"
#include "rtl_host_calls.h"
#include "sutil_adder.h"
#include "sutil_cells.h"
#include "sutil_decsel.h"
#include "sutil_netlist.h"
#include "sutil_ops.h"
#include "sutil_subnet.h"

// The do/while (0) wrapper is needed here: is_nand_packable uses the macro in an unbraced if/else,
// which would not compile with a bare if block followed by a semicolon.
#define PACK_ASSERT(cond, text) \
  do {                          \
    if (!(cond)) MSG_INTERNAL_ERROR::report(text, "OPT", "opt_sorvik_resyn_pack", __LINE__); \
  } while (0)

namespace {

// Five gates are the MUX and the four slots 0 to 3 that place_zle_gates hands out.
constexpr int k_max_zle_gates = 5;
constexpr int k_max_zles = 6;

// Gives null for a null node and for one without an output terminal. Callers that use the result
// unchecked must pass a gate known to carry FTM information.
FTM_INFO* info_of(const CDB_SGATE_NODE* n) {
  CDB_SGATE_OTERM* o = n ? n->get_output_term(0) : nullptr;
  return o ? o->get_ftm_info() : nullptr;
}

// Without FTM information the answer is -1, which can match no real ZLE since those are numbered
// from 0.
int index_of(const CDB_SGATE_NODE* n) {
  FTM_INFO* i = info_of(n);
  return i ? i->get_index() : -1;
}

// An input without a source, such as a constant, answers false, so the packer counts constants as
// internal inputs.
bool fed_by_input_pin(const CDB_SGATE_ITERM* t) {
  return t && t->get_source() && sutil_is_a_input_pin(t->get_source()->get_my_node());
}

bool is_inverter(const CDB_SGATE_NODE* n) {
  return n && n->get_sgate_type() == CDB_SGATE_COMB_ENUM &&
         const_cast<CDB_SGATE_NODE*>(n)->cast_to_comb()->get_comb_type() == CDB_COMB_INV;
}

// Adds an input to the gate that reads what t reads, complemented when extra_invert is set.
void add_input_like(CDB_SGATE_NODE* gate, const CDB_SGATE_ITERM* t, bool extra_invert) {
  // The != acts as an exclusive or: an inverted input with extra_invert set comes out plain. The
  // constant branch below works the same way, so VCC with extra_invert becomes ground.
  if (t->get_source()) {
    gate->insert_unordered_fanin(t->get_source(), t->is_inverted() != extra_invert);
    return;
  }
  CDB_SGATE_ITERM* in = gate->insert_unordered_fanin(nullptr, false);
  in->set_constant(t->is_vcc() != extra_invert);
}

// Demands exactly one output pin; none and a second one are both internal errors. The packer and
// the placement start from this pin.
CDB_SGATE_NODE* single_output_pin(CDB_SGATE_NETLIST* netlist) {
  CDB_SGATE_NODE* opin = nullptr;
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
    if (!sutil_is_a_output_pin(*it)) continue;
    PACK_ASSERT(!opin, "!opin");
    opin = *it;
  }
  PACK_ASSERT(opin, "opin");
  return opin;
}

// Returns the inverter without an input, which the caller must connect. The source serves only for
// the name here. The FTM check matters because callers store the ZLE index there next.
CDB_SGATE_NODE* new_inverter(CDB_SGATE_OTERM* source, CDB_SGATE_NETLIST* netlist) {
  auto* inv = new CDB_SGATE_COMB(nullptr, CDB_COMB_INV);
  sutil_create_synthesized_name(inv, source ? source->get_my_node() : nullptr, "inv");
  netlist->add_node(inv, true);
  PACK_ASSERT(inv->get_single_oterm()->get_ftm_info(), "new_sgate->get_single_oterm()->get_ftm_info()");
  return inv;
}

}  // namespace

// Finds only a direct loop, where the LUT's output is one of its own inputs. A loop through
// another node answers false.
bool opt_lut_feeds_itself(const CDB_SGATE_NODE* lut) {
  if (!lut || lut->get_sgate_type() != CDB_SGATE_LUT_ENUM) return false;
  CDB_SGATE_OTERM* oterm = lut->get_output_term(0);
  PACK_ASSERT(oterm != 0, "oterm != 0");
  for (CDB_SGATE_ITERM* f : oterm->fanouts())
    if (f->get_my_node() == lut) return true;
  return false;
}

// Copies the ZLE index but not the slot rank, and does nothing if either node lacks FTM
// information.
void opt_copy_zle_index(const CDB_SGATE_NODE* from, CDB_SGATE_NODE* to) {
  FTM_INFO* a = info_of(from);
  FTM_INFO* b = info_of(to);
  if (a && b) b->set_index(a->get_index());
}

// The terminal keeps its inversion flag, so on return it reads the complement of what it read
// before. Callers must compensate: clearing a set flag keeps the function, because the new gate
// then does the inverting. The source is fetched first, as the terminal is moved to the inverter's
// output.
CDB_SGATE_NODE* opt_insert_inverter_before(CDB_SGATE_ITERM* iterm, CDB_SGATE_NETLIST* netlist) {
  CDB_SGATE_OTERM* source = iterm->get_source();
  CDB_SGATE_NODE* inv = new_inverter(source, netlist);
  const bool flag = iterm->is_inverted();
  inv->insert_unordered_fanin(source, false);
  inv->get_single_oterm()->insert_fanout(iterm);
  iterm->set_inverted(flag);
  return inv;
}

CDB_SGATE_NODE* opt_insert_inverter_after(CDB_SGATE_OTERM* oterm, CDB_SGATE_NETLIST* netlist) {
  CDB_SGATE_NODE* inv = new_inverter(oterm, netlist);
  // The readers move before the inverter's own input is attached. In the other order that input
  // would be among the moved fanouts and the inverter would feed itself. The readers now see the
  // complement until the caller inverts the driver or its inputs.
  inv->get_single_oterm()->adopt_fanouts(oterm, false);
  inv->insert_unordered_fanin(oterm, false);
  return inv;
}

// Looks at the data inputs only; a node that drives just the select does not count as feeding the
// gate.
bool opt_gate_fed_by(const CDB_SGATE_NODE* gate, const CDB_SGATE_NODE* node) {
  for (unsigned k : {CDB_MUX_D0, CDB_MUX_D1}) {
    const CDB_SGATE_ITERM* t = gate->get_input_term(k);
    if (t && t->get_source() && t->get_source()->get_my_node() == node) return true;
  }
  return false;
}

int opt_count_inverted_data_inputs(const CDB_SGATE_NODE* gate) {
  int n = 0;
  for (unsigned k : {CDB_MUX_D0, CDB_MUX_D1}) {
    const CDB_SGATE_ITERM* t = gate->get_input_term(k);
    if (t && cdb_is_connected(t) && !t->is_gnd() && t->is_inverted()) ++n;
  }
  return n;
}

// Builds an AND whose output may be inverted. Take d0 at VCC: with sel 1 and d1 0 the AND sees 1
// and 1, and the inverted output gives 0, which is d1; with sel 0 it gives 1. If both data inputs
// are constant, the d0 cases win, and add_input_like complements the other constant correctly.
CDB_SGATE_NODE* opt_mux_to_nand(CDB_SGATE_NODE* mux, CDB_SGATE_NETLIST* netlist) {
  CDB_SGATE_ITERM* d0 = mux->get_input_term(CDB_MUX_D0);
  CDB_SGATE_ITERM* d1 = mux->get_input_term(CDB_MUX_D1);
  CDB_SGATE_ITERM* sel = mux->get_input_term(CDB_MUX_SEL);
  const bool d0_vcc = d0->is_vcc(), d0_gnd = d0->is_gnd(), d1_vcc = d1->is_vcc(), d1_gnd = d1->is_gnd();
  PACK_ASSERT((d0_vcc || d0_gnd || d1_vcc || d1_gnd), "(d0_vcc || d0_gnd || d1_vcc || d1_gnd)");
  auto* gate = new CDB_SGATE_COMB(nullptr, CDB_COMB_AND);
  if (HDB_INSTANCE_NAME* name = mux->get_instance_name()) gate->set_instance_name(name->get_string());
  bool out_inverted = false;
  if (d0_vcc) {  // sel ? d1 : 1 = not (sel and not d1)
    add_input_like(gate, d1, true);
    add_input_like(gate, sel, false);
    out_inverted = true;
  } else if (d0_gnd) {  // sel and d1
    add_input_like(gate, d1, false);
    add_input_like(gate, sel, false);
  } else if (d1_vcc) {  // sel or d0 = not (not sel and not d0)
    add_input_like(gate, d0, true);
    add_input_like(gate, sel, true);
    out_inverted = true;
  } else {  // not sel and d0
    add_input_like(gate, d0, false);
    add_input_like(gate, sel, true);
  }
  CDB_SGATE_OTERM* out = gate->get_single_oterm();
  CDB_SGATE_OTERM* old = mux->get_single_oterm();
  // The readers move to the new gate along with the old output's inversion, and only then does the
  // gate get its own polarity. The MUX stays in the netlist without readers, so the caller has to
  // destroy it.
  out->adopt_fanouts(old, old->is_inverted());
  out->set_inverted(out_inverted);
  netlist->add_node(gate, true);
  PACK_ASSERT(gate->get_single_oterm()->get_ftm_info(), "new_sgate->get_single_oterm()->get_ftm_info()");
  return gate;
}

int OPT_SORVIK_RESYN::count_zles(OPT_OTHER_SUBNET* subnet, bool lut_feeds_itself) {
  PACK_ASSERT(subnet != 0, "subnet != 0");
  PACK_ASSERT(subnet->m_subnet != 0, "cloned_subnet != 0");
  const int zle_cnt = subnet->count_21_muxes();
  // Each MUX costs one ZLE, and packing needs a pair, so fewer than two MUXes cannot save
  // anything. Five MUXes of which two pack away cost three ZLEs.
  if (zle_cnt < 2 || !m_pack_nand_gates || lut_feeds_itself) return zle_cnt;
  // The false argument makes this a trial: the MUXes stay MUXes, though the netlist is still
  // swept, sorted and given new indices.
  const int num_mux_sav = pack_nand_gates(subnet->m_subnet, false);
  if (m_verbose) opt_debug("NAND packer: before packing, ZLE size = %d, packing saves %d", zle_cnt, num_mux_sav);
  PACK_ASSERT(num_mux_sav <= zle_cnt, "num_mux_sav <= zle_cnt");
  return zle_cnt - num_mux_sav;
}

bool OPT_SORVIK_RESYN::is_nand_packable(CDB_SGATE_NODE* a, int inv, bool fed_by_b, bool d0_internal,
                                        bool d1_internal, bool fanout, bool shared) {
  if (m_verbose) opt_debug("Checking whether %s is packable", a->get_string_hpath().c_str());
  const bool one_internal = d0_internal != d1_internal;
  // MUX a is the one to become a NAND, and b keeps its MUX and lends its ZLE. The arguments after
  // a describe b: its inverted data inputs, which of them are internal, whether its output has
  // other than one reader, and whether both data inputs share a source. Modes 1 to 6 are for a
  // reading b, 7 and 8 for b reading a.
  int mode = 0;
  if (fed_by_b) {
    if (d0_internal && d1_internal) mode = fanout ? 2 : 1;
    else if (!d0_internal && !d1_internal) mode = fanout ? 4 : 3;
    else if (one_internal) mode = fanout ? 6 : 5;
  } else {
    if (d0_internal && d1_internal) mode = 7;
    else if (one_internal) mode = 8;
    else PACK_ASSERT(d0_internal || d1_internal, "d0_internal || d1_internal");
  }
  const CDB_SGATE_ITERM* d0 = a->get_input_term(CDB_MUX_D0);
  const CDB_SGATE_ITERM* d1 = a->get_input_term(CDB_MUX_D1);
  const bool d0_vcc = d0->is_vcc(), d0_gnd = d0->is_gnd(), d0_inv = d0->is_inverted();
  const bool d1_vcc = d1->is_vcc(), d1_gnd = d1->is_gnd(), d1_inv = d1->is_inverted();
  const bool xor_check = !cfg_is_on("opt_sorvik_resyn_dont_check_xor", false);
  // These bounds match the form opt_normalize_subnet_muxes aims for: not both inputs inverted when
  // both are internal, at least one inverted when a pin is involved. The subnet has to be
  // normalised before packing.
  if (mode == 1 || mode == 2 || mode == 7) PACK_ASSERT(inv <= 1, "invert_cnt <= 1");
  else PACK_ASSERT(inv >= 1, "invert_cnt >= 1");
  bool pass = false;
  switch (mode) {
    // The limit of five gates per ZLE explains these terms. With d1 at ground, b's MUX is joined
    // by the NAND, an inverter for the select and one on the NAND's output, four in all. An
    // inverted input of b and an inverted d0 of a each add one more, so only one of the two may be
    // present.
    case 1: pass = d0_vcc || d0_gnd || d1_vcc || (d1_gnd && (inv == 0 || !d0_inv)); break;
    case 2:
    case 7:
      // Stricter than mode 1: with b holding one inverted input, the only form accepted is d0 at
      // VCC with d1 inverted. A ground on d1 never passes here.
      if (d0_vcc) pass = inv == 0 || d1_inv;
      else if (d0_gnd) pass = inv == 0 && !d1_inv;
      else pass = d1_vcc && inv == 0 && d0_inv;
      break;
    case 3: {
      // With one inverted pin input and two different sources, materialize_inversions spends four
      // inverters on b, which together with its MUX fill the ZLE and leave no room for a NAND. A
      // shared source needs only two inverters, but only while the XOR check is on.
      const bool xor_case = inv == 2 || (inv == 1 && shared && xor_check);
      if (d0_vcc) pass = xor_case;
      else if (d0_gnd) pass = !d1_inv && xor_case;
      break;
    }
    case 4: pass = false; break;
    case 5:
      // The same gate budget applies. For d0 at ground and two inverted inputs on b, the MUX, two
      // inverters, the NAND and its output inverter already make five, so d1 must not need an
      // inverter of its own.
      if (d0_vcc) pass = true;
      else if (d0_gnd) pass = inv == 1 || !d1_inv;
      else pass = (d1_vcc && inv == 1) || (d1_gnd && inv == 1 && !d0_inv);
      break;
    case 6:
    // This form adds the NAND alone: opt_mux_to_nand complements d1, which cancels its inversion,
    // and the output is already inverted.
    case 8: pass = d0_vcc && inv == 1 && d1_inv; break;
    default: break;
  }
  if (pass && m_verbose) opt_debug("...packing done w/mode %d", mode);
  return pass;
}

// Pairs MUXes greedily, taking for each a the first b that fits, and returns the number of pairs,
// each of which saves one ZLE. The result depends on the order of the candidates, so it is not
// claimed to be the best possible packing.
int OPT_SORVIK_RESYN::pack_nand_gates(CDB_SGATE_NETLIST* netlist, bool apply) {
  const bool simple = cfg_is_on("opt_sea_of_mux_pack_nand_gates_simple", false);
  CDB_SGATE_NODE* opin = single_output_pin(netlist);
  PACK_ASSERT(opin->get_single_iterm(), "opin->get_single_iterm()");
  PACK_ASSERT(opin->get_single_iterm()->get_source(), "opin->get_single_iterm()->get_source()");
  PACK_ASSERT(opin->get_single_iterm()->get_source()->get_my_node(), "opin_driver");
  netlist->sweep();
  // The sort fixes the order in which pairs are tried. The cut buffers are removed before pairing
  // because opt_gate_fed_by sees only direct connections between MUXes.
  netlist->sort_by_dag_order(1);
  sutil_excise_cut_buffers(netlist);

  std::vector<CDB_SGATE_NODE*> cand;
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it)
    if (sutil_is_a_mux(*it)) {
      // The ZLE index equals the MUX's position in cand, so indices are distinct before any NAND
      // takes over its partner's.
      if (FTM_INFO* i = info_of(*it)) i->set_index(static_cast<int>(cand.size()));
      cand.push_back(*it);
    }
  if (m_verbose) opt_debug("There are %d candidates", static_cast<int>(cand.size()));
  std::vector<bool> removed(cand.size(), false);
  int savings = 0;
  for (size_t ia = 0; ia < cand.size(); ++ia) {
    if (removed[ia]) continue;
    CDB_SGATE_NODE* a = cand[ia];
    // Starts from 0 rather than ia + 1, because the roles differ: a turns into the NAND and b
    // stays a MUX, so (a, b) may fit where (b, a) does not.
    for (size_t ib = 0; ib < cand.size(); ++ib) {
      if (removed[ib] || ib == ia) continue;
      CDB_SGATE_NODE* b = cand[ib];
      if (m_verbose) opt_debug("Trying to pack %s and %s", a->get_string_hpath().c_str(), b->get_string_hpath().c_str());
      const int inv = opt_count_inverted_data_inputs(b);
      const CDB_SGATE_ITERM* bd0 = b->get_input_term(CDB_MUX_D0);
      const CDB_SGATE_ITERM* bd1 = b->get_input_term(CDB_MUX_D1);
      const bool d0_internal = !fed_by_input_pin(bd0);
      const bool d1_internal = !fed_by_input_pin(bd1);
      const bool shared = bd0->get_source() && bd0->get_source() == bd1->get_source();
      const bool fanout = !b->get_single_oterm()->has_fanout_exactly(1);
      bool pack = false;
      if (opt_gate_fed_by(a, b) && is_nand_packable(a, inv, true, d0_internal, d1_internal, fanout, shared))
        pack = true;
      else if (!simple && opt_gate_fed_by(b, a) &&
               is_nand_packable(a, inv, false, d0_internal, d1_internal, true, shared))
        pack = true;
      if (!pack) continue;
      ++savings;
      // Both MUXes leave the pool, in a trial as well, so the trial counts pairs by the same rule
      // as the real run. It also limits a ZLE to one NAND, which place_zles asserts, and keeps the
      // destroyed a from being touched again through cand.
      removed[ia] = removed[ib] = true;
      if (apply) {
        CDB_SGATE_NODE* nand = opt_mux_to_nand(a, netlist);
        // The NAND joins b's ZLE by taking over its index. This must happen after the conversion
        // and before a is destroyed.
        opt_copy_zle_index(b, nand);
        if (FTM_INFO* i = info_of(a)) i->set_index(-1);
        netlist->destroy_node(a);
      }
      break;
    }
  }
  return savings;
}

void opt_push_output_inversion_into_muxes(CDB_SGATE_NETLIST* netlist) {
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
    CDB_SGATE_NODE* sg = *it;
    PACK_ASSERT(sg != 0, "sg != 0");
    if (!sutil_is_a_output_pin(sg)) continue;
    CDB_SGATE_ITERM* iterm = sg->get_single_iterm();
    PACK_ASSERT(cdb_is_connected(iterm), "cdb_is_connected(iterm)");
    if (!iterm->is_inverted() || !iterm->get_source()) continue;
    CDB_SGATE_NODE* mux = iterm->get_source()->get_my_node();
    // Complementing a MUX equals complementing both its data inputs. That is only allowed when the
    // output pin is the sole reader, since another reader would see the changed value.
    if (!sutil_is_a_mux(mux) || !mux->get_single_oterm()->has_fanout_exactly(1)) continue;
    iterm->set_inverted(false);
    mux->get_input_term(CDB_MUX_D0)->toggle_inverted();
    mux->get_input_term(CDB_MUX_D1)->toggle_inverted();
  }
}

void opt_normalize_subnet_muxes(CDB_SGATE_NETLIST* netlist) {
  netlist->sweep();
  netlist->sort_by_dag_order(0);
  sutil_excise_cut_buffers(netlist);
  for (CDB_SGATE_NODE* mux : netlist->get_nodes()) {
    if (!sutil_is_a_mux(mux)) continue;
    CDB_SGATE_ITERM* sel = mux->get_input_term(CDB_MUX_SEL);
    CDB_SGATE_ITERM* d0 = mux->get_input_term(CDB_MUX_D0);
    CDB_SGATE_ITERM* d1 = mux->get_input_term(CDB_MUX_D1);
    // With an inverted select, not sel ? d1 : d0 equals sel ? d0 : d1, so clearing the flag and
    // swapping the data connections keeps the function. A constant select has no source and is
    // left as it is.
    if (sel->is_inverted() && sel->get_source()) {
      opt_debug("Bad bad bad MUX detected - %s", mux->get_string_hpath().c_str());
      sel->set_inverted(false);
      sutil_swap_iterm_connections(d0, d1);
    }
    CDB_SGATE_OTERM* oterm = mux->get_single_oterm();
    // The flip below sets the output flag outright, so an inversion already there would be lost.
    PACK_ASSERT(!oterm->is_inverted(), "!oterm->is_inverted()");
    const bool p0 = fed_by_input_pin(d0), p1 = fed_by_input_pin(d1);
    // Two plain pin inputs flip to two inverted ones, and one plain with one inverted stays. If a
    // single input comes from a pin, that one must end up inverted. Two internal inputs flip only
    // when both are inverted and neither is ground.
    bool flip = false;
    if (p0 && p1) flip = !d0->is_inverted() && !d1->is_inverted();
    else if (p0) flip = !d0->is_inverted();
    else if (p1) flip = !d1->is_inverted();
    else flip = d0->is_inverted() && d1->is_inverted() && !d0->is_gnd() && !d1->is_gnd();
    if (!flip) continue;
    d0->toggle_inverted();
    d1->toggle_inverted();
    // Inverting both data inputs and the output leaves the function unchanged. The output
    // inversion then moves to the readers, where it may land on a select; a reader visited later
    // repairs that with the swap above, so the order of the walk matters.
    oterm->set_inverted(true);
    oterm->move_invert_to_fanouts();
  }
}

// ---------------------------------------------------------------------------------------------
// Placement
// ---------------------------------------------------------------------------------------------

void OPT_SORVIK_RESYN::materialize_inversions(CDB_SGATE_NETLIST* netlist) {
  // Turns inversion flags into real inverter gates so that they can take slots, and gives each one
  // a ZLE index. It runs after packing, when the indices already name the final groups.
  const bool xor_check = !cfg_is_on("opt_sorvik_resyn_dont_check_xor", false);
  for (CDB_SGATE_NODE* sg : netlist->get_nodes()) {
    const bool mux = sutil_is_a_mux(sg), comb = sutil_is_a_comb(sg), opin = sutil_is_a_output_pin(sg);
    if (!mux && !comb && !opin) continue;
    if (mux) {
      for (unsigned k : {CDB_MUX_D0, CDB_MUX_D1}) {
        CDB_SGATE_ITERM* iterm = sg->get_input_term(k);
        CDB_SGATE_ITERM* other_iterm = sg->get_input_term(k == CDB_MUX_D0 ? CDB_MUX_D1 : CDB_MUX_D0);
        if (!cdb_is_connected(iterm) || iterm->is_vcc_or_gnd() || iterm->is_inverted() || !fed_by_input_pin(iterm))
          continue;
        // A plain pin input is expected only on a MUX whose other data input is also a pin and
        // inverted.
        PACK_ASSERT(cdb_is_connected(other_iterm), "cdb_is_connected (other_iterm)");
        PACK_ASSERT(!other_iterm->is_vcc_or_gnd(), "!other_iterm->is_vcc_or_gnd()");
        PACK_ASSERT(fed_by_input_pin(other_iterm), "this->iterm_driven_by_external_source (other_iterm)");
        PACK_ASSERT(other_iterm->is_inverted(), "other_iterm->is_inverted()");
        if (xor_check && iterm->get_source() == other_iterm->get_source()) {
          // For sel ? not s : s, the new inverter drives the first-named input directly, and the
          // other reads it with its flag set, giving s again. The loop below turns that flag into
          // a second inverter.
          CDB_SGATE_NODE* inv = opt_insert_inverter_before(other_iterm, netlist);
          opt_copy_zle_index(sg, inv);
          other_iterm->set_inverted(false);
          inv->get_single_oterm()->insert_fanout(iterm);
          iterm->set_inverted(true);
        } else {
          // For x plain and y inverted, the inverter before y makes that input read y, and the
          // flag on x makes it read not x. The MUX then delivers the complement of the wanted
          // value, and the inverter behind it restores the value.
          CDB_SGATE_NODE* inv = opt_insert_inverter_before(other_iterm, netlist);
          opt_copy_zle_index(sg, inv);
          iterm->set_inverted(true);
          PACK_ASSERT(iterm->is_inverted() && other_iterm->is_inverted(), "iterm->is_inverted() && other_iterm->is_inverted()");
          CDB_SGATE_NODE* after = opt_insert_inverter_after(sg->get_single_oterm(), netlist);
          opt_copy_zle_index(sg, after);
        }
        break;
      }
    }
    // Each flag still set, on the select as well, is replaced by a gate: the inverter goes in and
    // the flag is cleared, so the value stays the same.
    for (CDB_SGATE_ITERM* t : sg->iterms()) {
      if (!t || !cdb_is_connected(t) || t->is_vcc_or_gnd() || !t->is_inverted()) continue;
      CDB_SGATE_NODE* owner = sg;
      // An output pin belongs to no ZLE, so its inverter is charged to the ZLE of the gate that
      // drives it.
      if (opin) {
        CDB_SGATE_NODE* src_sg = t->get_source() ? t->get_source()->get_my_node() : nullptr;
        PACK_ASSERT(src_sg, "src_sg");
        owner = src_sg;
      }
      CDB_SGATE_NODE* inv = opt_insert_inverter_before(t, netlist);
      t->set_inverted(false);
      opt_copy_zle_index(owner, inv);
    }
    if (opin) continue;
    if (sutil_is_a_two_and(sg)) {
      CDB_SGATE_OTERM* out = sg->get_single_oterm();
      // The small gate has to be a NAND. A plain AND therefore gets an inverter behind it and an
      // inverted output, and the two cancel. An output already inverted needs nothing.
      if (!out->is_inverted()) {
        CDB_SGATE_NODE* after = opt_insert_inverter_after(out, netlist);
        opt_copy_zle_index(sg, after);
        out->set_inverted(true);
      }
      continue;
    }
    PACK_ASSERT(sg->get_single_oterm(), "sg->get_single_oterm()");
    PACK_ASSERT(!sg->get_single_oterm()->is_inverted(), "! sg->get_single_oterm()->is_inverted()");
  }
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
    if (sutil_is_a_output_pin(*it)) continue;
    FTM_INFO* info = info_of(*it);
    PACK_ASSERT(info, "info");
    // Rank -1 means not placed, and place_zle_gates relies on it to avoid giving a gate two slots.
    info->set_rank(-1);
  }
}

// Fills the slots from the most constrained gate to the least: drivers of the MUX data inputs,
// then the NAND with its neighbours, then the leftover inverters. Expects exactly the gates of one
// ZLE, already carrying their final index.
void OPT_SORVIK_RESYN::place_zle_gates(std::vector<CDB_SGATE_NODE*>& gates) {
  PACK_ASSERT(static_cast<int>(gates.size()) <= k_max_zle_gates, "zle_gates.size() <= 5");
  int slot[4] = {0, 0, 0, 0};
  CDB_SGATE_NODE* node = nullptr;
  for (CDB_SGATE_NODE* g : gates)
    if (sutil_is_a_mux(g)) node = g;
  PACK_ASSERT(node, "node");
  const int zle = index_of(node);
  // Pins are excluded first, so just the gates with this ZLE's index count as its own.
  auto mine = [&](const CDB_SGATE_NODE* n) { return n && !sutil_is_a_pin(n) && index_of(n) == zle; };
  auto place = [&](CDB_SGATE_NODE* n, int rank) {
    info_of(n)->set_rank(rank);
    if (rank >= 0 && rank < 4) slot[rank] = 1;
  };
  auto place_inverter = [&](CDB_SGATE_NODE* inv) {
    CDB_SGATE_ITERM* inv1_iterm = inv->get_input_term(0);
    PACK_ASSERT(cdb_is_connected(inv1_iterm), "cdb_is_connected (inv1_iterm)");
    const CDB_SGATE_NODE* src = inv1_iterm->get_source() ? inv1_iterm->get_source()->get_my_node() : nullptr;
    const bool pin = !src || sutil_is_a_pin(src);
    const bool external = pin || index_of(src) != zle;
    // Slot 3 is kept for an inverter fed from inside the ZLE; others try 2, 1 and 0 in that order.
    // With those full, slot 3 may still take one fed by another ZLE, but not one fed by a pin,
    // which ends in the error below.
    if (!slot[3] && !external) return place(inv, 3);
    for (int r : {2, 1, 0})
      if (!slot[r]) return place(inv, r);
    if (!slot[3] && !pin) return place(inv, 3);
    PACK_ASSERT(false, "No place to put this inverter");
  };
  CDB_SGATE_OTERM* d0_oterm = node->get_input_term(CDB_MUX_D0)->get_source();
  CDB_SGATE_OTERM* d1_oterm = node->get_input_term(CDB_MUX_D1)->get_source();
  CDB_SGATE_NODE* s0 = d0_oterm ? d0_oterm->get_my_node() : nullptr;
  CDB_SGATE_NODE* s1 = d1_oterm ? d1_oterm->get_my_node() : nullptr;
  if (mine(s0)) {
    PACK_ASSERT(info_of(s0)->get_rank() == -1, "info->get_rank() == -1");
    PACK_ASSERT(sutil_is_a_comb(s0), "sutil_is_a_comb(d0_oterm->get_my_node())");
    // Drivers of the data inputs go to slots 1 and 2. A NAND may not take 2, so when it drives d1
    // it gets 1 and the driver of d0 moves to 2.
    if (s1 && s1 != s0 && mine(s1) && sutil_is_a_two_and(s1) && info_of(s1)->get_rank() == -1) {
      place(s1, 1);
      place(s0, 2);
    } else {
      place(s0, 1);
    }
  }
  // The rank test also covers one gate driving both data inputs, which was placed above.
  if (mine(s1) && info_of(s1)->get_rank() == -1) {
    PACK_ASSERT(sutil_is_a_comb(s1), "sutil_is_a_comb(d1_oterm->get_my_node())");
    if (slot[1]) {
      PACK_ASSERT(slot[2] == 0, "slot[2] == 0");
      place(s1, 2);
    } else {
      place(s1, 1);
    }
  }
  place(node, 100);
  for (CDB_SGATE_NODE* g : gates) {
    if (!sutil_is_a_two_and(g)) continue;
    // A NAND that does not drive the MUX data inputs takes slot 1, or 0 if 1 is occupied.
    if (info_of(g)->get_rank() == -1) place(g, slot[1] ? 0 : 1);
    for (CDB_SGATE_ITERM* f : g->get_single_oterm()->fanouts()) {
      CDB_SGATE_NODE* sg = f->get_my_node();
      if (!mine(sg) || info_of(sg)->get_rank() != -1) continue;
      PACK_ASSERT(sutil_is_a_comb(sg), "sutil_is_a_comb (sg)");
      // An inverter behind the NAND must go to slot 3, so only one unplaced reader in the same ZLE
      // can be served.
      PACK_ASSERT(slot[3] == 0, "slot[3] == 0");
      place(sg, 3);
    }
    PACK_ASSERT(g->get_input_count() == 2, "node->get_input_count() == 2");
    for (unsigned k = 0; k < 2; ++k) {
      CDB_SGATE_OTERM* s = g->get_input_term(k)->get_source();
      CDB_SGATE_NODE* sn = s ? s->get_my_node() : nullptr;
      if (mine(sn) && info_of(sn)->get_rank() == -1) place_inverter(sn);
    }
    // A ZLE holds at most one NAND, so the search ends with the first.
    break;
  }
  // What remains, such as inverters on the MUX select, takes whatever slots are left.
  for (CDB_SGATE_NODE* g : gates)
    if (info_of(g)->get_rank() == -1) place_inverter(g);
}

// Expects a subnet of MUXes and pins only. Packs it for real, makes the inversions into gates,
// renumbers the ZLEs and assigns slots. The caller's list is replaced by the pins followed by the
// gates grouped by ZLE.
void OPT_SORVIK_RESYN::place_zles(OPT_OTHER_SUBNET* subnet, std::vector<CDB_SGATE_NODE*>* node_list) {
  CDB_SGATE_NETLIST* nl = subnet->m_subnet;
  int zle_cnt = 0, max_index = 0;
  for (auto it = nl->begin_node_list(); it != nl->end_node_list(); ++it) {
    CDB_SGATE_NODE* sg = *it;
    if (sutil_is_a_mux(sg)) {
      ++zle_cnt;
      info_of(sg)->set_index(max_index++);
    } else {
      PACK_ASSERT(sutil_is_a_pin(sg), "sutil_is_a_pin(sg)");
      if (FTM_INFO* i = info_of(sg)) i->set_index(-1);
    }
  }
  PACK_ASSERT(zle_cnt == max_index, "zle_cnt == max_index");
  if (zle_cnt >= 2 && m_pack_nand_gates) {
    const int saved = pack_nand_gates(nl, true);
    if (m_verbose) opt_debug("NAND packer: before packing, ZLE size = %d, packing saves %d", zle_cnt, saved);
    PACK_ASSERT(saved <= zle_cnt, "num_mux_sav <= zle_cnt");
  }
  if (m_verbose) sutil_print_nodes(nl, "Before creating sgates for INVs ", nullptr);
  materialize_inversions(nl);
  if (m_verbose) sutil_print_nodes(nl, "Before ZLE placement ", nullptr);

  // The walk list: every node reached from the output pin, each once.
  std::vector<CDB_SGATE_NODE*> walk;
  std::vector<CDB_SGATE_NODE*> stack{single_output_pin(nl)};
  std::vector<CDB_SGATE_NODE*> seen;
  while (!stack.empty()) {
    CDB_SGATE_NODE* n = stack.back();
    stack.pop_back();
    // A node with several readers can be pushed more than once, so the check is made when it is
    // popped.
    if (std::find(seen.begin(), seen.end(), n) != seen.end()) continue;
    seen.push_back(n);
    walk.push_back(n);
    // Inputs are pushed last to first, so input 0 is followed first. This fixes the walk order and
    // with it the ZLE numbers.
    for (size_t k = n->get_input_count(); k-- > 0;) {
      CDB_SGATE_ITERM* t = n->get_input_term(static_cast<unsigned>(k));
      if (!t || !cdb_is_connected(t) || t->is_vcc_or_gnd()) continue;
      PACK_ASSERT(t->get_source(), "source");
      stack.push_back(t->get_source()->get_my_node());
    }
  }

  std::vector<CDB_SGATE_NODE*> result;
  std::vector<std::vector<CDB_SGATE_NODE*>> zles;
  std::vector<int> first_met;  // old index of each new ZLE number
  std::vector<int> nand_cnt;
  for (CDB_SGATE_NODE* n : walk) {
    if (sutil_is_a_pin(n)) {
      if (FTM_INFO* i = info_of(n)) {
        // Index 100 lies outside the ZLE numbers, which stay below 6, so a pin never looks like a
        // member of one.
        i->set_index(100);
        i->set_rank(-1);
      }
      result.push_back(n);
      continue;
    }
    FTM_INFO* info = info_of(n);
    PACK_ASSERT(info, "info");
    const int old = info->get_index();
    PACK_ASSERT(old >= 0, "i >= 0");
    // ZLEs are numbered in the order the walk meets them: old indices 4, 1, 4 become 0, 1, 0. This
    // closes the gaps that packing left.
    int i = static_cast<int>(std::find(first_met.begin(), first_met.end(), old) - first_met.begin());
    if (i == static_cast<int>(first_met.size())) {
      first_met.push_back(old);
      zles.emplace_back();
      nand_cnt.push_back(0);
    }
    PACK_ASSERT(i < k_max_zles, "i < 6");
    if (sutil_is_a_comb(n)) {
      if (!is_inverter(n)) {
        PACK_ASSERT(sutil_is_a_two_and(n), "sutil_is_a_two_and (node)");
        ++nand_cnt[static_cast<size_t>(i)];
      }
    } else {
      PACK_ASSERT(sutil_is_a_mux(n), "sutil_is_a_mux (node)");
    }
    zles[static_cast<size_t>(i)].push_back(n);
    info->set_rank(-1);
  }
  // The new numbers are written once every node is grouped, so a later node's old index is
  // never mistaken for a new one.
  for (size_t i = 0; i < zles.size(); ++i)
    for (CDB_SGATE_NODE* n : zles[i]) info_of(n)->set_index(static_cast<int>(i));
  if (m_verbose) opt_debug("There is a total of %d ZLEs", static_cast<int>(zles.size()));
  for (size_t i = 0; i < zles.size(); ++i) {
    // Follows from the packer retiring both MUXes of a pair; place_zle_gates stops after one NAND
    // and depends on it.
    PACK_ASSERT(nand_cnt[i] <= 1, "nand_cnt[i] <= 1");
    place_zle_gates(zles[i]);
    result.insert(result.end(), zles[i].begin(), zles[i].end());
  }
  // Confirms that grouping neither lost nor doubled a node before the caller's list is
  // overwritten.
  PACK_ASSERT(result.size() == walk.size(), "node_list->size() == tmp_node_list.size()");
  *node_list = result;
}
