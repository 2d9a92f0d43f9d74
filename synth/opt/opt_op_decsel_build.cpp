// Decoder construction and the simplification of one decoder: the three constructors, OR gates
// fed by a decoder rewritten as select lines or constant-data muxes, a decoder with a single used
// output lowered, the decoder moved back over a larger cone of its input logic, and constant or
// inverted input lines removed.
#include <vector>

#include "bdd_sgate.h"
#include "cdb_sgate_sys.h"
#include "mem_tracked.h"
#include "opt_msgs.h"
#include "opt_op_add.h"
#include "opt_op_decsel.h"
#include "opt_op_decsel_int.h"
#include "opt_operator.h"
#include "sutil_adder.h"
#include "sutil_decsel.h"
#include "sutil_netlist.h"
#include "sutil_ops.h"
#include "sutil_yynet.h"

namespace {

// 2^n output terminals on port 3, bit k being output k.
void create_decoder_outputs(CDB_SGATE_OPERATOR* dec, unsigned num_ins) {
  CDB_SGATE_OPER_PORT_ENTRY* out = dec->get_port(CDB_OPER_PORT_TYPE_O);
  OPT_ASSERT(out && out->get_width() == 0);
  // The shift is defined for num_ins below 32, which both callers assert before they get here.
  // With num_ins at 0 it still makes one output.
  for (unsigned k = 0; k < (1u << num_ins); ++k) out->create_oterm(k);
}

// Builds a decoder whose input bit i reads sources[i], so the order of the vector fixes the output
// numbering. With sources {a, b, c} and a = 1, b = 0, c = 1, output 5 is the high one. The list
// must hold 1 to 31 terminals, and name_gate lends only its name.
CDB_SGATE_OPERATOR* decoder_over_sources(CDB_SGATE_NETLIST* netlist, const std::vector<CDB_SGATE_OTERM*>& sources,
                                         CDB_SGATE_NODE* name_gate) {
  OPT_ASSERT(name_gate);
  OPT_ASSERT(netlist);
  const unsigned num_ins = static_cast<unsigned>(sources.size());
  OPT_ASSERT(num_ins > 0);
  OPT_ASSERT(num_ins < 32);
  auto* dec = new CDB_SGATE_OPERATOR(name_gate->get_name().c_str(), CDB_OPER_DECODE);
  netlist->add_node(dec, true);
  CDB_SGATE_OPER_PORT_ENTRY* in = dec->get_port(CDB_OPER_PORT_TYPE_A);
  for (unsigned i = 0; i < num_ins; ++i) {
    CDB_SGATE_ITERM* iterm = in->create_iterm(i);
    sources[i]->insert_fanout(iterm);
  }
  create_decoder_outputs(dec, num_ins);
  rtl_synth_op_name(dec, name_gate);
  return dec;
}

// A new OR gate without inputs in the netlist, named after `model`.
CDB_SGATE_COMB* new_or_gate(CDB_SGATE_NODE* model, CDB_SGATE_NETLIST* netlist) {
  auto* gate = new CDB_SGATE_COMB(nullptr, CDB_COMB_OR, true);
  netlist->add_node(gate, true);
  sutil_create_synthesized_name(gate, model, "or");
  return gate;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Constructors
// ---------------------------------------------------------------------------------------------

CDB_SGATE_OPERATOR* opt_create_decoder_from_gate(CDB_SGATE_NODE* input_gate, CDB_SGATE_NETLIST* netlist) {
  // Makes a decoder over the inputs of a gate and leaves the gate itself connected as it was. The
  // loads of the gate are not moved either; that is up to the caller.
  OPT_ASSERT(input_gate);
  OPT_ASSERT(netlist);
  const unsigned num_ins = input_gate->get_number_of_fanin();
  OPT_ASSERT(num_ins < 32);
  const bool is_and = sutil_is_a_and(input_gate);
  auto* dec = new CDB_SGATE_OPERATOR(input_gate->get_name().c_str(), CDB_OPER_DECODE);
  CDB_SGATE_OPER_PORT_ENTRY* in = dec->get_port(CDB_OPER_PORT_TYPE_A);
  for (unsigned i = 0; i < num_ins; ++i) in->create_iterm(i);
  for (unsigned j = 0; j < num_ins; ++j) {
    // The order is reversed: gate input 0 becomes the most significant decoder bit. For a 3-input
    // gate, inputs 0, 1, 2 go to bits 2, 1, 0.
    CDB_SGATE_ITERM* iterm = in->get_iterm(num_ins - 1 - j);
    sutil_copy_fanin(input_gate->get_input_term(j), iterm);
    // The polarity is set from the kind of gate alone, after the source has been copied. For an
    // AND the last output is high when every source is 1; for another kind it is high when every
    // source is 0.
    iterm->set_inverted(!is_and);
  }
  create_decoder_outputs(dec, num_ins);
  rtl_synth_op_name(dec, input_gate);
  netlist->add_node(dec, true);
  return dec;
}

// Pointer form of the list constructor below; a null vector stops at the assertion, and the range
// checks are those of the shared helper.
CDB_SGATE_OPERATOR* opt_create_decoder_from_vector(CDB_SGATE_NETLIST* netlist,
                                                   const std::vector<CDB_SGATE_OTERM*>* sources,
                                                   CDB_SGATE_NODE* name_gate) {
  OPT_ASSERT(sources);
  return decoder_over_sources(netlist, *sources, name_gate);
}

CDB_SGATE_OPERATOR* opt_create_decoder_from_list(CDB_SGATE_NETLIST* netlist,
                                                 const std::vector<CDB_SGATE_OTERM*>& sources,
                                                 CDB_SGATE_NODE* name_gate) {
  return decoder_over_sources(netlist, sources, name_gate);
}

// Returns the first plain input of the gate that reads oterm, or null. Inverted inputs are passed
// over because an OR that reads the inverse of a decoder output does not cover that output's
// index. The scan is linear in the gate's inputs.
CDB_SGATE_ITERM* opt_find_comb_input_from_oterm(CDB_SGATE_NODE* sgate, CDB_SGATE_OTERM* oterm) {
  OPT_ASSERT(sutil_is_a_comb (sgate));
  for (CDB_SGATE_ITERM* iterm : sgate->iterms()) {
    if (!iterm || !cdb_is_connected(iterm) || iterm->is_vcc_or_gnd() || iterm->is_inverted()) continue;
    if (iterm->get_source() == oterm) return iterm;
  }
  return nullptr;
}

// Creates a mux selected by the same lines as `port`, with every data input at 0 and an output
// without loads. The caller raises the data inputs it wants and moves the loads over, as
// decoder_or_to_mux does.
CDB_SGATE_OPERATOR* opt_create_constant_data_mux_op(CDB_SGATE_OPER_PORT_ENTRY* port, CDB_SGATE_NETLIST* netlist,
                                                    CDB_SGATE_NODE* name_gate) {
  auto* new_mux = new CDB_SGATE_OPERATOR(name_gate->get_name().c_str(), CDB_OPER_MUX);
  CDB_SGATE_OPER_PORT_ENTRY* new_port_sel = new_mux->get_port(CDB_OPER_PORT_TYPE_A);
  CDB_SGATE_OPER_PORT_ENTRY* new_port_data = new_mux->get_port(CDB_OPER_PORT_TYPE_B);
  OPT_ASSERT(new_port_sel->get_width() == 0);
  OPT_ASSERT(new_port_data->get_width() == 0);
  const unsigned sel_width = port->get_width();
  OPT_ASSERT(sel_width < 32);
  // Select bit i takes the fan-in of port bit i, so data index k stands for the same input value
  // as decoder output k.
  for (unsigned i = 0; i < sel_width; ++i) sutil_copy_fanin(port->get_iterm(i), new_port_sel->create_iterm(i));
  const unsigned dat_width = 1u << sel_width;
  OPT_ASSERT(dat_width > sel_width);
  for (unsigned i = 0; i < dat_width; ++i) new_port_data->create_iterm(i)->set_gnd();
  OPT_ASSERT(new_port_sel->get_width() == sel_width);
  OPT_ASSERT(new_port_data->get_width() == dat_width);
  OPT_ASSERT(new_mux->get_output_count() == 0);
  CDB_SGATE_OTERM* oterm = new_mux->get_port(CDB_OPER_PORT_TYPE_O)->create_oterm(0);
  OPT_ASSERT(new_mux->get_single_oterm() == oterm);
  rtl_synth_op_name(new_mux, name_gate);
  netlist->add_node(new_mux, true);
  return new_mux;
}

// ---------------------------------------------------------------------------------------------
// OR gates fed by a decoder
// ---------------------------------------------------------------------------------------------

// An OR that holds every output of one half of input bit j (bit j = 1, or bit j = 0) reads
// input j (or its inverse) instead of those outputs. Cost: O(n * 2^n * OR inputs).
bool RTL_OPERATOR::decoder_or_to_select_line(CDB_SGATE_NODE* dec, CDB_SGATE_NODE* or_gate) {
  OPT_ASSERT(sutil_is_a_or (or_gate));
  const OPT_DEC_PORTS p = opt_checked_decoder_ports(dec);
  // Half of the outputs is the least an OR must read to cover one half of any input bit. With 3
  // decoder inputs that is 4 OR inputs; fewer cannot match, so the search is skipped.
  if (or_gate->get_number_of_fanin() < p.m_out_width / 2) return false;
  bool result = false;
  for (unsigned j = 0; j < p.m_in_width; ++j) {
    bool missing_one = false;
    bool missing_zero = false;
    // missing_one and missing_zero record a gap among the outputs with bit j at 1 and at 0. The
    // scan ends early once both have a gap. With 2 decoder inputs and an OR of outputs 1 and 3,
    // bit 0 gives missing_zero at k = 0 and no missing_one, so the OR can read input 0.
    for (unsigned k = 0; k < p.m_out_width && !(missing_one && missing_zero); ++k) {
      if (opt_find_comb_input_from_oterm(or_gate, p.m_out->get_oterm(k))) continue;
      if (rtl_gimmie_bit(k, j))
        missing_one = true;
      else
        missing_zero = true;
    }
    if (missing_one && missing_zero) continue;
    if (m_verbose) {
      opt_debug("Decoder UID %s feeds OR %s as a simple sel fn", dec->get_debug_name().c_str(),
                or_gate->get_debug_name().c_str());
      opt_debug("  Replacing multiple OR terms with sel %d", static_cast<int>(j));
    }
    result = true;
    CDB_SGATE_ITERM* line = p.m_in->get_iterm(j);
    for (unsigned k = 0; k < p.m_out_width; ++k) {
      const bool one = rtl_gimmie_bit(k, j) != 0;
      // Rewires only a half without gaps. If both halves are complete, both are rewired and the OR
      // reads the line and its inverse, which is constant 1, as an OR of all outputs must be.
      if (one ? missing_one : missing_zero) continue;
      // One OR input per output is rewired. A second input reading the same output stays as it is,
      // which leaves the value unchanged, since that output is high only when the line has the
      // wanted value.
      CDB_SGATE_ITERM* iterm = opt_find_comb_input_from_oterm(or_gate, p.m_out->get_oterm(k));
      if (one && !iterm) {
        opt_debug("Where is the decoder[%d] line feeding?", static_cast<int>(k));
        MSG_INTERNAL_ERROR::report("Missing positive dec src", "OPT", __FILE__, __LINE__);
      }
      OPT_ASSERT(iterm);
      iterm->disconnect_from_source();
      sutil_copy_fanin(line, iterm);
      // Toggled rather than set, because the decoder line may itself be inverted and the OR needs
      // the opposite of what the decoder sees.
      if (!one) iterm->toggle_inverted();
    }
  }
  return result;
}

// An OR over decoder outputs only becomes a mux over the decoder's inputs whose data is 1 at the
// indexes of those outputs.
bool RTL_OPERATOR::decoder_or_to_mux(CDB_SGATE_NODE* dec, CDB_SGATE_NODE* or_gate, CDB_SGATE_NETLIST* netlist) {
  OPT_ASSERT(sutil_is_a_or (or_gate));
  const OPT_DEC_PORTS p = opt_checked_decoder_ports(dec);
  const unsigned sel_width = p.m_in_width;
  const unsigned out_width = p.m_out_width;
  OPT_ASSERT(out_width == ((unsigned)1 << sel_width));
  // Every input is checked before anything is built, so a false return leaves the netlist
  // unchanged. A constant, an inverted input or a source on another node rules the mux out.
  for (CDB_SGATE_ITERM* iterm : or_gate->iterms()) {
    OPT_ASSERT(cdb_is_connected(iterm));
    if (iterm->is_vcc_or_gnd() || iterm->is_inverted()) return false;
    if (iterm->get_source()->get_my_node() != dec) return false;
  }
  if (m_verbose) opt_debug("Converting Dec-> OR UID %s to MUX", or_gate->get_debug_name().c_str());
  CDB_SGATE_OPERATOR* mux = opt_create_constant_data_mux_op(p.m_in, netlist, or_gate);
  // Moving the loads leaves the OR without fanout, and rewrite_ors_fed_by_decoder then skips it
  // when it meets the gate again through another decoder output.
  mux->get_single_oterm()->adopt_fanouts(or_gate->get_single_oterm(), false);
  CDB_SGATE_OPER_PORT_ENTRY* data = mux->get_port(CDB_OPER_PORT_TYPE_B);
  // The position of each output on its port is the data index to raise. An OR of outputs 1 and 2
  // of a 2-input decoder gives data 0, 1, 1, 0, the XOR of the two inputs.
  for (CDB_SGATE_ITERM* or_in : or_gate->iterms()) {
    CDB_SGATE_OPER_PORT_ENTRY* fnd_port = nullptr;
    unsigned index = 0;
    sutil_get_oterm_port_and_index(or_in->get_source(), &fnd_port, &index);
    OPT_ASSERT(fnd_port == p.m_out);
    CDB_SGATE_ITERM* iterm = data->get_iterm(index);
    // Accepts VCC as well as ground, so two OR inputs reading the same output just set the same
    // data input twice.
    OPT_ASSERT(iterm->is_vcc_or_gnd());
    iterm->set_vcc();
  }
  return true;
}

// Every OR gate with fanout that a decoder output feeds: first as select lines, else as a mux.
// The fanouts of each output are taken as a list first, since the rewrites move them.
int RTL_OPERATOR::rewrite_ors_fed_by_decoder(CDB_SGATE_NODE* dec, CDB_SGATE_NETLIST* netlist) {
  const OPT_DEC_PORTS p = opt_checked_decoder_ports(dec);
  int count = 0;
  for (unsigned k = 0; k < p.m_out_width; ++k) {
    CDB_SGATE_OTERM* out = p.m_out->get_oterm(k);
    if (!out) continue;
    for (CDB_SGATE_ITERM* fanout : out->get_fanout_vector()) {
      // An earlier rewrite in this loop may have moved this load to a select line, so its source
      // is checked again before use.
      if (fanout->get_source() != out) continue;
      CDB_SGATE_NODE* gate = fanout->get_my_node();
      if (!sutil_is_a_or(gate) || !gate->has_fanout()) continue;
      // The mux is tried only if no select line matched. An OR rewritten to select lines keeps its
      // fanout, so it can be visited and counted again through another output.
      if (decoder_or_to_select_line(dec, gate) || decoder_or_to_mux(dec, gate, netlist)) ++count;
    }
  }
  if (count >= 1) opt_debug_level(3, "Modified %d OR gates fed by decoders", count);
  return count;
}

// ---------------------------------------------------------------------------------------------
// One decoder
// ---------------------------------------------------------------------------------------------

int RTL_OPERATOR::dec_single_output_to_comb(CDB_SGATE_NODE* dec, CDB_SGATE_NETLIST* netlist) {
  const OPT_DEC_PORTS p = opt_checked_decoder_ports(dec);
  unsigned used = 0;
  // Stops at the second used output, as the test below needs only to tell one from none or
  // several.
  for (unsigned k = 0; k < p.m_out_width && used < 2; ++k) {
    CDB_SGATE_OTERM* o = p.m_out->get_oterm(k);
    if (o && o->has_fanout()) ++used;
  }
  if (used != 1) return 0;
  opt_debug_level(3, "Replacing decoder UID %s with comb due to single output", dec->get_debug_name().c_str());
  // The lowering builds an AND for every output and moves the loads. The decoder stays in the
  // netlist without fanout, and the ANDs of unused outputs are left for a later sweep.
  decoder_to_generic_comb(dec, netlist);
  return 1;
}

// The cut terminals become the new decoder's inputs; old input i is a function T_i of them, and
// new output m (the cut reading m) is old output k with bit i of k = T_i(m). Cost: 2^c table
// look-ups per old input plus one OR gate per new output that maps onto a used old output.
void opt_absorb_decoder_input_cone(CDB_SGATE_NODE* dec, CDB_SGATE_NETLIST* netlist) {
  const OPT_DEC_PORTS p = opt_checked_decoder_ports(dec);
  const unsigned n = p.m_in_width;
  // All outputs depend on the same inputs, so output 0 can stand for the whole decoder when the
  // cone is searched. Without that terminal nothing is done.
  CDB_SGATE_OTERM* out0 = p.m_out->get_oterm(0);
  if (!out0) return;
  SUTIL_YYNET_MANAGER manager;
  std::vector<CDB_SGATE_OTERM*> cut;
  int volume = 0;
  const bool cut_found = manager.sutil_get_largest_volume_mincut_of_size(out0, 4, static_cast<int>(n), cut, volume,
                                                                         false, false, true, true);
  OPT_ASSERT(cut_found);
  if (volume <= static_cast<int>(n) || cut.empty()) return;
  opt_debug_level(3, "Decoder UID %s wants to suck input side gates, volume %d on cut %d",
                  dec->get_debug_name().c_str(), volume, static_cast<int>(n));
  const unsigned c = static_cast<unsigned>(cut.size());
  // Bounds the work below: the tables and the new decoder both grow as 2^c.
  OPT_ASSERT(c <= 16);
  CDB_SGATE_OPERATOR* new_dec = opt_create_decoder_from_list(netlist, cut, dec);
  opt_debug_level(3, "   created new decoder %s, %d inputs", new_dec->get_debug_name().c_str(), static_cast<int>(c));

  // One table per old input, over the cut in the same order as the new decoder's inputs. Minterm m
  // of a table and output m of the new decoder therefore mean the same assignment. Constants
  // become constant tables, and an inverted input is folded into its table.
  std::vector<SUTIL_01TBL> tables;
  for (unsigned i = 0; i < n; ++i) {
    CDB_SGATE_ITERM* iterm = p.m_in->get_iterm(i);
    OPT_ASSERT(cdb_is_connected(iterm));
    if (iterm->is_vcc_or_gnd()) {
      tables.emplace_back(c, iterm->is_vcc());
      continue;
    }
    SUTIL_01TBL t = sutil_cone_01tbl(iterm->get_source(), cut);
    if (iterm->is_inverted()) t.inv();
    tables.push_back(t);
  }
  CDB_SGATE_OPER_PORT_ENTRY* new_out = new_dec->get_port(CDB_OPER_PORT_TYPE_O);
  // Take cut (a, b), old input 0 = a AND b and old input 1 = a. Then m = 0, 1, 2, 3 give k = 0, 2,
  // 0, 3. Old output 0 becomes the OR of new outputs 0 and 2, and no m reaches old output 1.
  for (unsigned m = 0; m < (1u << c); ++m) {
    unsigned k = 0;
    for (unsigned i = 0; i < n; ++i) {
      if (tables[i].num_vars() != c)
        MSG_INTERNAL_ERROR::report("Problem adjusting decoder inputs", "OPT", __FILE__, __LINE__);
      if (tables[i].minterm(m)) k |= 1u << i;
    }
    CDB_SGATE_OTERM* old_k = p.m_out->get_oterm(k);
    if (!old_k || !old_k->has_fanout()) continue;
    CDB_SGATE_COMB* gate = new_or_gate(dec, netlist);
    gate->insert_unordered_fanin(new_out->get_oterm(m), false);
    // The loads must move before old_k is connected to the gate; in the other order the gate's own
    // input would move too and the gate would feed itself. When a later m maps to the same k, the
    // new gate takes over the previous gate's old_k input, so the ORs form a chain.
    gate->get_single_oterm()->adopt_fanouts(old_k, false);
    gate->insert_unordered_fanin(old_k, false);
  }
  // What still reads an old output is either the end of an OR chain or the load of an output that
  // no m reaches. Both are 0, and afterwards the old decoder drives nothing.
  for (unsigned k = 0; k < p.m_out_width; ++k) {
    CDB_SGATE_OTERM* o = p.m_out->get_oterm(k);
    if (o && o->has_fanout()) o->set_all_fanouts_constant(false);
  }
}

// Tries the rewrites in order: absorb the input cone, rewrite fed ORs, lower a single used output.
// Only if neither of the last two applied does it go on to constant and inverted lines. A
// one-input decoder is replaced outright by its source or by constants.
int RTL_OPERATOR::simplify_decoder(CDB_SGATE_NODE* dec, CDB_SGATE_NETLIST* netlist) {
  opt_checked_decoder_ports(dec);
  if (!sutil_op_has_some_fanout(dec)) return 0;
  const unsigned n = opt_checked_decoder_ports(dec).m_in_width;
  if (n >= 2) opt_absorb_decoder_input_cone(dec, netlist);
  const OPT_DEC_PORTS p = opt_checked_decoder_ports(dec);
  int result = 0;
  // A decoder without inputs also takes this branch. After a cone has been absorbed the old
  // decoder has no fanout, so both calls return 0.
  if (n != 1) {
    if (rewrite_ors_fed_by_decoder(dec, netlist) >= 1)
      result = 1;
    else if (dec_single_output_to_comb(dec, netlist) == 1)
      result = 1;
  } else {
    CDB_SGATE_ITERM* iterm = p.m_in->get_iterm(0);
    OPT_ASSERT(cdb_is_connected(iterm));
    CDB_SGATE_OTERM* out0 = p.m_out->get_oterm(0);
    CDB_SGATE_OTERM* out1 = p.m_out->get_oterm(1);
    if (iterm->is_vcc_or_gnd()) {
      const bool v = iterm->is_vcc();
      // Output 0 is high when the input is 0, hence the opposite value; output 1 follows the
      // input.
      if (out0) out0->set_all_fanouts_constant(!v);
      if (out1) out1->set_all_fanouts_constant(v);
    } else {
      CDB_SGATE_OTERM* src_oterm = iterm->get_source();
      OPT_ASSERT(!src_oterm->is_inverted());
      const bool inv = iterm->is_inverted();
      // Output 0 is the inverse of the input as the decoder sees it. For a plain input its loads
      // read the source inverted; for an inverted input the two inversions cancel, and output 1
      // gets the inverted form instead.
      if (out0) src_oterm->adopt_fanouts(out0, !inv);
      if (out1) src_oterm->adopt_fanouts(out1, inv);
    }
    OPT_ASSERT(!sutil_op_has_some_fanout(dec));
    result = 1;
  }
  if (result != 0) return result;

  for (unsigned j = 0; j < p.m_in_width; ++j) {
    CDB_SGATE_ITERM* iterm = p.m_in->get_iterm(j);
    OPT_ASSERT(cdb_is_connected(iterm));
    if (iterm->is_vcc_or_gnd()) {
      const unsigned in_width = p.m_in_width;
      const unsigned out_width = p.m_out_width;
      if (m_verbose)
        opt_debug("Removing constant line (%d) from %d input decoder %s", static_cast<int>(j),
                  static_cast<int>(in_width), dec->get_name().c_str());
      auto* new_dec = new CDB_SGATE_OPERATOR(dec->get_name().c_str(), CDB_OPER_DECODE);
      netlist->add_node(new_dec, true);
      CDB_SGATE_OPER_PORT_ENTRY* new_in = new_dec->get_port(CDB_OPER_PORT_TYPE_A);
      CDB_SGATE_OPER_PORT_ENTRY* new_out = new_dec->get_port(CDB_OPER_PORT_TYPE_O);
      unsigned i = 0;
      // The remaining lines keep their order and close the gap, so the bits above j move down by
      // one.
      for (unsigned b = 0; b < in_width; ++b) {
        if (b == j) continue;
        sutil_copy_fanin(p.m_in->get_iterm(b), new_in->create_iterm(i));
        ++i;
      }
      OPT_ASSERT(i == in_width-1);
      OPT_ASSERT(iterm->is_vcc_or_gnd());
      const unsigned value = iterm->is_vcc() ? 1 : 0;
      i = 0;
      for (unsigned k = 0; k < out_width; ++k) {
        if (rtl_gimmie_bit(k, j) != value) continue;
        // Created even where the old terminal is absent, so that the new decoder still has all
        // 2^(n-1) outputs.
        CDB_SGATE_OTERM* new_oterm = new_out->create_oterm(i);
        CDB_SGATE_OTERM* src_oterm = p.m_out->get_oterm(k);
        if (src_oterm) {
          new_oterm->adopt_fanouts(src_oterm, false);
          OPT_ASSERT(!src_oterm->has_fanout());
        }
        ++i;
      }
      OPT_ASSERT(i == (out_width >> 1));
      // The other half needs the constant line at its opposite value, so those outputs stay at 0.
      for (unsigned k = 0; k < out_width; ++k) {
        CDB_SGATE_OTERM* o = p.m_out->get_oterm(k);
        if (!o || !o->has_fanout()) continue;
        if (m_verbose) opt_debug("Grounding unreachable decoder fanout");
        o->set_all_fanouts_constant(false);
      }
      OPT_ASSERT(!sutil_op_has_some_fanout(dec));
      rtl_synth_op_name(new_dec, dec);
      // Returns at once because the ports held in p belong to the old decoder, which has no loads
      // left. Further constant lines were copied to the new decoder and are not handled in this
      // call.
      return 1;
    }
    if (iterm->is_inverted()) {
      // A parking terminal that belongs to no node; this block deletes it once the swaps are done.
      auto* new_oterm = mem_new_object<CDB_SGATE_OTERM>(nullptr, static_cast<CDB_SGATE_NODE*>(nullptr));
      for (unsigned k = 0; k < p.m_out_width; ++k) {
        if (!rtl_gimmie_bit(k, j)) continue;
        // Inverting line j is the same as exchanging the outputs that differ only in bit j. For j
        // = 1 and 2 inputs, output 2 trades loads with 0, and 3 with 1. Both terminals of a pair
        // must exist.
        CDB_SGATE_OTERM* o0 = p.m_out->get_oterm(k & ~(1u << j));
        CDB_SGATE_OTERM* o1 = p.m_out->get_oterm(k);
        OPT_ASSERT(o0 && o1);
        OPT_ASSERT(!new_oterm->has_fanout());
        // Three moves through the parking terminal keep the two sets of loads apart; moving o1
        // onto o0 first would merge them.
        new_oterm->adopt_fanouts(o0, false);
        o0->adopt_fanouts(o1, false);
        o1->adopt_fanouts(new_oterm, false);
      }
      // Clearing the inversion balances the swap, so the loads see the same function as before.
      // The loop then goes on to the next line, with the outputs already renumbered for this one.
      iterm->set_inverted(false);
      opt_delete_oterm(new_oterm);
      result = 1;
    }
  }
  return result;
}
