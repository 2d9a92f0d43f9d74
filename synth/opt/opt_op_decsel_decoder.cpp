// Decoders to comb logic: one AND gate per decoder output, either over every input (the generic
// form) or, for a decoder of which at least half the outputs are used, over one minterm LUT per
// group of inputs plus the inputs left over (the LUT form). Before the LUT form the inputs may be
// reordered so that the inputs on which the used outputs agree most form the first groups, which
// lets the sweep drop more of the minterm LUTs.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bdd_sgate.h"
#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "opt_msgs.h"
#include "opt_op_decsel.h"
#include "opt_operator.h"
#include "opt_operator_util.h"
#include "sutil_decsel.h"
#include "sutil_netlist.h"
#include "sutil_ops.h"

namespace {

struct DEC_PORTS {
  CDB_SGATE_OPERATOR* m_op = nullptr;
  CDB_SGATE_OPER_PORT_ENTRY* m_in = nullptr;
  CDB_SGATE_OPER_PORT_ENTRY* m_out = nullptr;
  unsigned m_in_width = 0;
  unsigned m_out_width = 0;
};

// The decoder's ports, checked as both lowerings need them.
DEC_PORTS decoder_ports(CDB_SGATE_NODE* dec) {
  OPT_ASSERT(sutil_is_a_decode_op (dec));
  DEC_PORTS p;
  p.m_op = dec->cast_to_operator();
  p.m_in = p.m_op->get_port(CDB_OPER_PORT_TYPE_A);
  p.m_out = p.m_op->get_port(CDB_OPER_PORT_TYPE_O);
  OPT_ASSERT(p.m_in && p.m_out);
  const unsigned in_width = p.m_in->get_width();
  const unsigned out_width = p.m_out->get_width();
  OPT_ASSERT(in_width <= 16);
  OPT_ASSERT(((unsigned)1<<in_width) == out_width);
  p.m_in_width = in_width;
  p.m_out_width = out_width;
  return p;
}

// One AND gate per output k, its first input tied to VCC, taking over output k's fanouts.
std::vector<CDB_SGATE_COMB*> build_output_ands(const DEC_PORTS& p, CDB_SGATE_NETLIST* netlist) {
  std::vector<CDB_SGATE_COMB*> ands;
  ands.reserve(p.m_out_width);
  for (unsigned k = 0; k < p.m_out_width; ++k) {
    auto* gate = new CDB_SGATE_COMB(nullptr, CDB_COMB_AND, true);
    netlist->add_node(gate, true);
    sutil_create_synthesized_name(gate, p.m_op, "and");
    opt_add_comb_input(gate, nullptr, false);
    if (CDB_SGATE_OTERM* oterm = p.m_out->get_oterm(k)) {
      OPT_ASSERT(!oterm->is_inverted());
      gate->get_single_oterm()->adopt_fanouts(oterm, false);
    }
    ands.push_back(gate);
  }
  return ands;
}

// Gives every AND gate k decoder input i, inverted when bit i of k is 0.
void add_direct_input(const std::vector<CDB_SGATE_COMB*>& ands, CDB_SGATE_ITERM* iterm, unsigned i,
                      bool verbose) {
  OPT_ASSERT(cdb_is_connected (iterm));
  if (verbose && iterm->is_vcc_or_gnd()) opt_debug("WARNING - QOR constant decoder input");
  for (unsigned k = 0; k < ands.size(); ++k) {
    CDB_SGATE_COMB* and_gate = ands[k];
    OPT_ASSERT(sutil_is_a_and (and_gate));
    opt_add_comb_input(and_gate, iterm->get_source(), iterm->is_inverted() != !rtl_gimmie_bit(k, i));
  }
}

std::string count_list(const std::vector<int>& values) {
  std::string s;
  char item[32];
  for (unsigned i = 0; i < values.size(); ++i) {
    std::snprintf(item, sizeof item, "(%d:%d) ", static_cast<int>(i), values[i]);
    s += item;
  }
  return s;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Group layout
// ---------------------------------------------------------------------------------------------

// Groups of the LUT size while at least that many inputs remain; when what remains after a group
// is 4 or more but less than the LUT size, one last group takes all of it (with 6-input LUTs a
// last group of 4 or 5, with 5-input LUTs a last group of 4). Minterm LUTs have 4 to 6 inputs, so
// a LUT size outside that range has no groups.
std::vector<unsigned> opt_decoder_lut_groups(unsigned n, unsigned lut_size) {
  std::vector<unsigned> groups;
  if (lut_size < 4 || lut_size > 6 || n < lut_size) return groups;
  unsigned p = 0;
  unsigned g = lut_size;
  for (;;) {
    groups.push_back(g);
    p += g;
    const unsigned r = n - p;
    if (r >= 4 && r < lut_size) g = r;
    if (r < g) break;
  }
  return groups;
}

// ---------------------------------------------------------------------------------------------
// Minterm LUTs
// ---------------------------------------------------------------------------------------------

// The 2^g minterm LUTs of one input group, in the order m = 0, 1, ...; LUT input i reads what
// group terminal i reads. Cost: 2^g LUTs of g inputs.
void opt_create_minterm_luts(CDB_SGATE_NETLIST* netlist, CDB_SGATE_NODE* model,
                             const std::vector<CDB_SGATE_ITERM*>* inputs,
                             std::vector<CDB_SGATE_OTERM*>* outputs) {
  OPT_ASSERT(inputs && outputs);
  const unsigned num_inputs = static_cast<unsigned>(inputs->size());
  OPT_ASSERT(num_inputs >= 4 && num_inputs <=6);
  OPT_ASSERT(outputs->size() == 0);
  const unsigned num_outputs = 1u << num_inputs;
  for (unsigned m = 0; m < num_outputs; ++m) {
    auto* lut = new CDB_SGATE_LUT(nullptr, CDB_LUTMASK(num_inputs, uint64_t(1) << m));
    sutil_create_synthesized_name(lut, model, "lut");
    netlist->add_node(lut, true);
    outputs->push_back(lut->get_single_oterm());
    for (unsigned i = 0; i < num_inputs; ++i) {
      CDB_SGATE_ITERM* iterm = lut->create_input_term();
      sutil_copy_fanin((*inputs)[i], iterm);
      OPT_ASSERT(cdb_is_connected (iterm));
    }
  }
  OPT_ASSERT(outputs->size() == num_outputs);
}

// ---------------------------------------------------------------------------------------------
// Truth tables of the loads
// ---------------------------------------------------------------------------------------------

void opt_decoder_truth_tables(CDB_SGATE_NODE* dec, std::vector<SUTIL_01TBL>* truth_tables,
                              std::vector<CDB_SGATE_ITERM*>* fanout_iterms,
                              std::vector<CDB_SGATE_OTERM*>* support, bool collect) {
  OPT_ASSERT(truth_tables->empty());
  if (collect) {
    OPT_ASSERT(fanout_iterms->empty() && support->empty());
    const DEC_PORTS p = decoder_ports(dec);
    for (unsigned k = 0; k < p.m_out_width; ++k) {
      CDB_SGATE_OTERM* o = p.m_out->get_oterm(k);
      if (o && o->has_fanout()) fanout_iterms->push_back(o->first_fanout());
    }
    for (unsigned i = 0; i < p.m_in_width; ++i) {
      CDB_SGATE_ITERM* t = p.m_in->get_iterm(i);
      if (cdb_is_connected(t) && !t->is_vcc_or_gnd()) support->push_back(t->get_source());
    }
  }
  truth_tables->reserve(fanout_iterms->size());
  for (CDB_SGATE_ITERM* load : *fanout_iterms) {
    CDB_SGATE_OTERM* oterm = load->get_source();
    OPT_ASSERT(oterm != 0);
    truth_tables->push_back(sutil_cone_01tbl(oterm, *support));
  }
}

// ---------------------------------------------------------------------------------------------
// Reordering the inputs
// ---------------------------------------------------------------------------------------------

// When the decoder has more inputs than the LUT size and not every output is used, sorts the
// inputs by falling |ones - zeros| over the used outputs (stable), and permutes the outputs to
// match, so that output k still decodes the value k of the new inputs. With
// opt_dec_reorder_sanity_check on, the loads' truth tables before and after must agree.
// Cost: O(used outputs * n) plus O(2^n) for the permutation.
void RTL_OPERATOR::reorder_decoder_inputs(CDB_SGATE_NODE* dec) {
  const bool sanity_check = cfg_is_on("opt_dec_reorder_sanity_check", false);
  const DEC_PORTS p = decoder_ports(dec);
  const unsigned n = p.m_in_width;
  const unsigned out_width = p.m_out_width;
  std::vector<int> count(n, 0);
  std::vector<int> index(n);
  for (unsigned i = 0; i < n; ++i) index[i] = static_cast<int>(i);
  unsigned used = 0;
  if (n > CDB_LUTMASK::max_num_inputs) {
    for (unsigned k = 0; k < out_width; ++k) {
      CDB_SGATE_OTERM* o = p.m_out->get_oterm(k);
      if (!o || !o->has_fanout()) continue;
      ++used;
      for (unsigned i = 0; i < n; ++i) count[i] += rtl_gimmie_bit(k, i) ? 1 : -1;
    }
  }
  if (used == out_width) return;
  bool unsorted = false;
  for (unsigned i = 0; i < n; ++i) {
    count[i] = std::abs(count[i]);
    if (i > 0 && count[i] > count[i - 1]) unsorted = true;
  }
  if (!unsorted) return;
  if (m_verbose)
    opt_debug("Reorder decoder %s of width %d with %d out of %d real outputs has these counts for the selects: %s",
              dec->get_debug_name().c_str(), static_cast<int>(n), static_cast<int>(used),
              static_cast<int>(out_width), count_list(count).c_str());

  std::vector<SUTIL_01TBL> truth_tables_before;
  std::vector<CDB_SGATE_ITERM*> loads;
  std::vector<CDB_SGATE_OTERM*> support;
  if (sanity_check) opt_decoder_truth_tables(dec, &truth_tables_before, &loads, &support, true);

  for (unsigned i = 1; i < n; ++i) {
    const int c = count[i];
    const int from = index[i];
    unsigned j = i;
    while (j > 0 && count[j - 1] < c) {
      count[j] = count[j - 1];
      index[j] = index[j - 1];
      --j;
    }
    count[j] = c;
    index[j] = from;
  }
  if (m_verbose) opt_debug("New index to old index map: %s", count_list(index).c_str());

  // Input bit i becomes the old input terminal index[i]. Output bit k takes over what the old
  // output j carried (fanouts, instance name, flags), j having bit index[i] equal to bit i of k;
  // the outputs move through parked terminals so that the cost stays linear in the outputs.
  std::vector<CDB_SGATE_ITERM*> old_in(n);
  for (unsigned i = 0; i < n; ++i) old_in[i] = p.m_in->get_iterm(i);
  for (unsigned i = 0; i < n; ++i) p.m_in->forget(old_in[i]);
  for (unsigned i = 0; i < n; ++i) p.m_in->set_iterm(i, old_in[index[i]]);
  std::vector<std::unique_ptr<CDB_SGATE_OTERM>> parked(out_width);
  for (unsigned k = 0; k < out_width; ++k) {
    CDB_SGATE_OTERM* o = p.m_out->get_oterm(k);
    if (!o) continue;
    parked[k] = std::make_unique<CDB_SGATE_OTERM>(nullptr);
    parked[k]->adopt_fanouts(o, false);
    parked[k]->swap_instance_name(o);
    parked[k]->set_flags(o->get_flags());
  }
  for (unsigned k = 0; k < out_width; ++k) {
    unsigned j = 0;
    for (unsigned i = 0; i < n; ++i)
      if (rtl_gimmie_bit(k, i)) j += 1u << index[i];
    OPT_ASSERT(j<out_width);
    CDB_SGATE_OTERM* o = p.m_out->get_oterm(k);
    if (!parked[j]) continue;
    if (!o) o = p.m_out->create_oterm(k);
    o->adopt_fanouts(parked[j].get(), false);
    o->swap_instance_name(parked[j].get());
    o->set_flags(parked[j]->get_flags());
  }

  if (!sanity_check) return;
  std::vector<SUTIL_01TBL> truth_tables_after;
  opt_decoder_truth_tables(dec, &truth_tables_after, &loads, &support, false);
  const unsigned size = static_cast<unsigned>(truth_tables_before.size());
  OPT_ASSERT(size == (unsigned int)truth_tables_after.size());
  bool mismatch = false;
  for (unsigned t = 0; t < size; ++t) {
    if (truth_tables_before[t] != truth_tables_after[t]) {
      mismatch = true;
      opt_debug("Truth tables don't match for output %d", static_cast<int>(t));
      opt_debug("Before:");
      opt_debug("%s", truth_tables_before[t].get_hex_string().c_str());
      opt_debug("After:");
      opt_debug("%s", truth_tables_after[t].get_hex_string().c_str());
    }
  }
  if (mismatch) {
    opt_debug("Error: Truth tables don't match for decoder %s (in width %d, out width %d, outs used %d) after reordering",
              dec->get_debug_name().c_str(), static_cast<int>(n), static_cast<int>(out_width),
              static_cast<int>(used));
    opt_debug("Index mapping (index[i] = original index of the new i): %s", count_list(index).c_str());
    MSG_INTERNAL_ERROR::report("Argh. Truth tables don't match", "OPT", __FILE__, __LINE__);
  }
  opt_debug("All truth tables match.");
}

// ---------------------------------------------------------------------------------------------
// The two lowerings
// ---------------------------------------------------------------------------------------------

// At least half of the outputs used.
bool RTL_OPERATOR::decoder_worth_protecting(CDB_SGATE_NODE* dec) {
  OPT_ASSERT(sutil_is_a_decode_op(dec));
  CDB_SGATE_OPER_PORT_ENTRY* out = dec->cast_to_operator()->get_port(CDB_OPER_PORT_TYPE_O);
  const unsigned outputs = out ? out->get_width() : 0;
  unsigned used = 0;
  for (unsigned k = 0; k < outputs; ++k) {
    CDB_SGATE_OTERM* o = out->get_oterm(k);
    if (o && o->has_fanout()) ++used;
  }
  if (used >= outputs / 2) return true;
  if (m_verbose)
    opt_debug("Decoder UID %s will not be protected due to %d/%d fanout", dec->get_debug_name().c_str(),
              static_cast<int>(used), static_cast<int>(outputs));
  return false;
}

// AND gate k over every input, input i inverted where bit i of k is 0. Cost: 2^n gates of n + 1
// inputs; those of unused outputs are left for the sweep.
void RTL_OPERATOR::decoder_to_generic_comb(CDB_SGATE_NODE* dec, CDB_SGATE_NETLIST* netlist) {
  const DEC_PORTS p = decoder_ports(dec);
  const std::vector<CDB_SGATE_COMB*> ands = build_output_ands(p, netlist);
  for (unsigned i = 0; i < p.m_in_width; ++i) add_direct_input(ands, p.m_in->get_iterm(i), i, m_verbose);
  if (m_verbose)
    opt_debug("%d to %d decoder %s replaced with equiv comb gates", static_cast<int>(p.m_in_width),
              static_cast<int>(p.m_out_width), dec->get_name().c_str());
}

// The inputs, reordered first under opt_dec_reorder (default on), are cut into groups
// (opt_decoder_lut_groups); each group feeds its 2^g minterm LUTs and AND gate k reads the LUT
// of the group's bits of k; the inputs after the last group go to the AND gates directly.
// Cost: 2^n AND gates plus 2^g LUTs per group; the unused ones are left for the sweep.
void RTL_OPERATOR::decoder_to_lut_comb(CDB_SGATE_NODE* dec, CDB_SGATE_NETLIST* netlist) {
  const bool reorder = cfg_is_on("opt_dec_reorder", true);
  const unsigned lut_size = CDB_LUTMASK::max_num_inputs;
  // Minterm LUTs exist for groups of 4 to 6 inputs, which covers every LUT size of the host.
  OPT_ASSERT(lut_size >= 4 && lut_size <= 6);
  decoder_ports(dec);
  if (reorder) reorder_decoder_inputs(dec);
  const DEC_PORTS p = decoder_ports(dec);
  const std::vector<CDB_SGATE_COMB*> ands = build_output_ands(p, netlist);

  unsigned first = 0;
  for (unsigned g : opt_decoder_lut_groups(p.m_in_width, lut_size)) {
    std::vector<CDB_SGATE_ITERM*> group;
    for (unsigned i = first; i < first + g; ++i) {
      CDB_SGATE_ITERM* iterm = p.m_in->get_iterm(i);
      OPT_ASSERT(cdb_is_connected (iterm));
      if (m_verbose && iterm->is_vcc_or_gnd()) opt_debug("WARNING - QOR constant decoder input");
      group.push_back(iterm);
    }
    std::vector<CDB_SGATE_OTERM*> minterms;
    opt_create_minterm_luts(netlist, dec, &group, &minterms);
    const unsigned mask = (1u << g) - 1;
    for (unsigned k = 0; k < ands.size(); ++k) {
      CDB_SGATE_COMB* and_gate = ands[k];
      OPT_ASSERT(sutil_is_a_and (and_gate));
      opt_add_comb_input(and_gate, minterms[(k >> first) & mask], false);
    }
    first += g;
  }
  for (unsigned j = first; j < p.m_in_width; ++j) add_direct_input(ands, p.m_in->get_iterm(j), j, m_verbose);
  if (m_verbose)
    opt_debug("%d to %d decoder %s replaced with equiv comb gates", static_cast<int>(p.m_in_width),
              static_cast<int>(p.m_out_width), dec->get_name().c_str());
}

// ---------------------------------------------------------------------------------------------
// Every decoder
// ---------------------------------------------------------------------------------------------

// Lowers and deletes every DECODE operator: the generic form under rtl_force_generic_decoder
// (read for each decoder), else the LUT form for a decoder worth protecting when the LUT size
// allows minterm LUTs, else the generic form. With any replaced, prints the count, brings the
// netlist up to date and sweeps it.
int RTL_OPERATOR::replace_decoders_with_comb(CDB_SGATE_NETLIST* netlist) {
  int count = 0;
  for (CDB_NODE_LIST_ITERATOR it = netlist->begin_node_list(); it != netlist->end_node_list();) {
    CDB_NODE_LIST_ITERATOR pos = it;
    CDB_SGATE_NODE* sgate = *it;
    if (!sutil_is_a_decode_op(sgate)) {
      ++it;
      continue;
    }
    const unsigned lut_size = CDB_LUTMASK::max_num_inputs;
    if (cfg_is_on("rtl_force_generic_decoder", false))
      decoder_to_generic_comb(sgate, netlist);
    else if (lut_size >= 4 && lut_size <= 6 && decoder_worth_protecting(sgate))
      decoder_to_lut_comb(sgate, netlist);
    else
      decoder_to_generic_comb(sgate, netlist);
    ++count;
    OPT_ASSERT(!sgate->has_fanout());
    ++it;
    sutil_isolate_orphaned_gates(sgate->get_output_term(0), netlist, false);
    netlist->delete_node(pos);
    delete sgate;
  }
  if (count >= 1) {
    opt_debug("Replaced %d decoders with raw comb", count);
    netlist->prepare_for_use();
    netlist->sweep();
  }
  return count;
}
