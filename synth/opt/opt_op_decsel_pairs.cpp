// Selector-decoder pairs to binary muxes: a selector whose select i is output i of one decoder,
// for every i, is an N:1 mux over the decoder's inputs. The pass minimises the selectors, splits
// selects that are ORs of outputs of one decoder into one pair per output, and replaces each pair.
#include <vector>

#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "gen_profiler.h"
#include "opt_msgs.h"
#include "opt_op_decsel.h"
#include "opt_op_decsel_int.h"
#include "opt_operator.h"
#include "opt_operator_util.h"
#include "rtl_host_calls.h"
#include "sutil_adder.h"
#include "sutil_netlist.h"
#include "sutil_ops.h"

// Both ports are read pin by pin and left as they were, so opt_selector_decoder_pair_to_mux can
// pass the decoder's own input port as the select side. The data width must be exactly 2 to the
// power of the select width: 3 select pins need 8 data pins. The new mux has no readers yet; the
// caller moves them over.
CDB_SGATE_OPERATOR* opt_create_binary_mux_op(CDB_SGATE_OPER_PORT_ENTRY* sel_sources,
                                             CDB_SGATE_OPER_PORT_ENTRY* data_sources, CDB_SGATE_NETLIST* netlist,
                                             CDB_SGATE_NODE* name_gate) {
  OPT_ASSERT(sel_sources && data_sources);
  OPT_ASSERT(sel_sources->get_dir() == CDB_OPER_PORT_DIR_IN);
  OPT_ASSERT(data_sources->get_dir() == CDB_OPER_PORT_DIR_IN);
  const unsigned width_sel = sel_sources->get_width();
  const unsigned width_dat = data_sources->get_width();
  OPT_ASSERT(width_sel < 32);
  OPT_ASSERT(((unsigned)1 << width_sel) == width_dat);
  auto* new_mux = new CDB_SGATE_OPERATOR(name_gate->get_name().c_str(), CDB_OPER_MUX);
  CDB_SGATE_OPER_PORT_ENTRY* port_sel = new_mux->get_port(CDB_OPER_PORT_TYPE_A);
  CDB_SGATE_OPER_PORT_ENTRY* port_data = new_mux->get_port(CDB_OPER_PORT_TYPE_B);
  OPT_ASSERT(port_sel->get_width() == 0);
  OPT_ASSERT(port_data->get_width() == 0);
  OPT_ASSERT(new_mux->get_output_count() == 0);
  // Pin order is kept on both sides, because the binary value on the select pins is the index of
  // the data pin that passes.
  for (unsigned i = 0; i < width_sel; ++i) sutil_copy_fanin(sel_sources->get_iterm(i), port_sel->create_iterm(i));
  for (unsigned i = 0; i < width_dat; ++i) sutil_copy_fanin(data_sources->get_iterm(i), port_data->create_iterm(i));
  CDB_SGATE_OTERM* oterm = new_mux->get_port(CDB_OPER_PORT_TYPE_O)->create_oterm(0);
  OPT_ASSERT(new_mux->get_single_oterm() == oterm);
  rtl_synth_op_name(new_mux, name_gate);
  netlist->add_node(new_mux, true);
  return new_mux;
}

// Returns null, with nothing changed, unless the selects are one decoder's outputs in order. That
// order makes the swap valid: decoder input value 2 raises output 2 alone, which is select 2 and
// passes data 2, just as a mux does with 2 on its select pins.
CDB_SGATE_OPERATOR* opt_selector_decoder_pair_to_mux(CDB_SGATE_NODE* sel, CDB_SGATE_NETLIST* netlist) {
  const OPT_SEL_PORTS p = opt_checked_selector_ports(sel);
  if (p.m_width == 0) return nullptr;
  // Select 0 only proposes the decoder; the port comparison further down tests the other selects
  // against it. A constant has no driving node to ask.
  CDB_SGATE_ITERM* first = p.m_sel->get_iterm(0);
  if (!cdb_is_connected(first) || first->is_vcc_or_gnd()) return nullptr;
  CDB_SGATE_NODE* dec = first->get_source()->get_my_node();
  if (!sutil_is_a_decode_op(dec)) return nullptr;
  CDB_SGATE_OPER_PORT_ENTRY* dec_port = nullptr;
  unsigned index = 0;
  sutil_get_oterm_port_and_index(first->get_source(), &dec_port, &index);
  if (!dec_port || !opt_iport_fed_by_oport(p.m_sel, dec_port, false)) return nullptr;
  CDB_SGATE_OPERATOR* mux =
      opt_create_binary_mux_op(dec->cast_to_operator()->get_port(CDB_OPER_PORT_TYPE_A), p.m_dat, netlist, sel);
  CDB_SGATE_OTERM* sel_out = sel->get_single_oterm();
  opt_adopt_as_seen(mux->get_single_oterm(), sel_out);
  mux->get_single_oterm()->swap_instance_name(sel_out);
  const int width_sel = static_cast<int>(mux->get_port(CDB_OPER_PORT_TYPE_A)->get_width());
  const int width_dat = static_cast<int>(mux->get_port(CDB_OPER_PORT_TYPE_B)->get_width());
  if (FILE* f = opt_mux_data_file()) {
    std::fprintf(f, "Converted selector-decoder pair %s to binary mux. Select-width %d, data-width %d\n",
                 mux->get_string_hpath().c_str(), width_sel, width_dat);
    opt_debug("CORVANE: Converted selector-decoder pair %s to binary mux. Select-width %d, data-width %d",
              mux->get_string_hpath().c_str(), width_sel, width_dat);
  }
  return mux;
}

// A constant input of an OR select makes the selector not flattenable: the sweep folds such
// inputs, but the pass flattens before it sweeps when minimisation changed nothing.
unsigned RTL_OPERATOR::flatten_or_selects(CDB_SGATE_NODE* sel, CDB_SGATE_NETLIST* netlist) {
  const OPT_SEL_PORTS p = opt_checked_selector_ports(sel);
  if (p.m_width == 0) return 0;
  CDB_SGATE_NODE* expected_decoder = nullptr;
  bool or_seen = false;
  bool failed = false;
  for (unsigned i = 0; i < p.m_width && !failed; ++i) {
    CDB_SGATE_ITERM* iterm = p.m_sel->get_iterm(i);
    OPT_ASSERT(cdb_is_connected (iterm));
    // An inverted decoder output is high for every input value but one, so it can't stand for a
    // single mux entry.
    if (iterm->is_vcc_or_gnd() || iterm->is_inverted()) {
      failed = true;
      break;
    }
    CDB_SGATE_NODE* sgate = iterm->get_source()->get_my_node();
    if (sutil_is_a_decode_op(sgate)) {
      if (!expected_decoder) expected_decoder = sgate;
      failed = sgate != expected_decoder;
    } else if (sutil_is_a_or(sgate)) {
      or_seen = true;
      for (CDB_SGATE_ITERM* or_in : sgate->iterms()) {
        OPT_ASSERT(cdb_is_connected(or_in));
        if (or_in->is_vcc_or_gnd() || or_in->is_inverted()) {
          failed = true;
          break;
        }
        CDB_SGATE_NODE* src = or_in->get_source()->get_my_node();
        if (!expected_decoder && sutil_is_a_decode_op(src)) expected_decoder = src;
        if (src != expected_decoder) {
          failed = true;
          break;
        }
      }
    } else {
      failed = true;
    }
  }
  if (failed || !or_seen) return 0;
  // The loop stops at the old width although both ports grow inside it; the appended selects are
  // plain decoder outputs already.
  const unsigned width = p.m_width;
  for (unsigned i = 0; i < width; ++i) {
    CDB_SGATE_ITERM* iterm = p.m_sel->get_iterm(i);
    OPT_ASSERT(cdb_is_connected (iterm));
    OPT_ASSERT(!iterm->is_vcc_or_gnd());
    CDB_SGATE_ITERM* dat_iterm = p.m_dat->get_iterm(i);
    OPT_ASSERT(cdb_is_connected (dat_iterm));
    CDB_SGATE_NODE* sgate = iterm->get_source()->get_my_node();
    if (sgate == expected_decoder) continue;
    OPT_ASSERT(sutil_is_a_or (sgate));
    for (CDB_SGATE_ITERM* or_in : sgate->iterms()) {
      OPT_ASSERT(cdb_is_connected(or_in));
      OPT_ASSERT(!or_in->is_vcc_or_gnd());
      OPT_ASSERT(or_in->get_source()->get_my_node() == expected_decoder);
      // One select and one data pin are appended per OR input, so the two ports stay equally wide
      // and pin k of one still belongs to pin k of the other.
      sutil_copy_fanin(or_in, p.m_sel->create_iterm(p.m_sel->get_width()));
      sutil_copy_fanin(p.m_dat->get_iterm(i), p.m_dat->create_iterm(p.m_dat->get_width()));
    }
    // The old pair is tied off rather than removed, so that the indices of the pairs still to
    // visit don't move. A grounded select never passes its data.
    iterm->disconnect_from_source();
    iterm->set_gnd();
  }
  minimize_selector(sel, netlist);
  return 1;
}

namespace {

// The list is a snapshot, because its callers add nodes and rewire selectors while they go through
// it.
std::vector<CDB_SGATE_NODE*> selectors_of(CDB_SGATE_NETLIST* netlist) {
  std::vector<CDB_SGATE_NODE*> sels;
  if (sutil_has_operators(netlist, CDB_OPER_SELECT))
    for (auto it = netlist->begin_node_list(); it != netlist->end_node_list();) {
      CDB_SGATE_NODE* node = *it++;
      if (sutil_is_a_select_op(node)) sels.push_back(node);
    }
  return sels;
}

int minimise_all(RTL_OPERATOR* op, CDB_SGATE_NETLIST* netlist) {
  int count = 0;
  if (sutil_has_operators(netlist, CDB_OPER_SELECT))
    for (auto it = netlist->begin_node_list(); it != netlist->end_node_list();) {
      CDB_SGATE_NODE* node = *it++;
      if (sutil_is_a_select_op(node) && op->minimize_selector(node, netlist) != 0) ++count;
    }
  return count;
}

int pair_pass(CDB_SGATE_NETLIST* netlist, const char* name) {
  int looked = 0, built = 0;
  for (CDB_SGATE_NODE* node : selectors_of(netlist)) {
    // A selector whose readers were moved to a mux earlier, or that never had one, would only
    // yield a mux that nothing reads.
    if (!node->get_single_oterm() || !node->get_single_oterm()->has_fanout()) continue;
    ++looked;
    // The conversion needs select i on output i, while the pairs of a selector may come in any
    // order.
    opt_order_selector_by_its_decoder(node);
    if (opt_selector_decoder_pair_to_mux(node, netlist)) ++built;
  }
  opt_debug("%s pass Looked at %d sels. Replaced %d dec/sels with MUXes", name, looked, built);
  // The sweep waits until the loop is over, since the snapshot still holds pointers to the
  // replaced selectors.
  if (built != 0) {
    netlist->prepare_for_use();
    netlist->sweep();
  }
  return built;
}

}  // namespace

// Flattening must come before the pair passes, since opt_selector_decoder_pair_to_mux refuses a
// select that comes through an OR.
int rtl_operator_replace_dec_sels(RTL_OPERATOR* op, CDB_SGATE_NETLIST* netlist) {
  GEN_PROFILER scope("OPT", "rtl_operator_replace_dec_sels");
  // With mux_patch off, its default, or in a parallel run, no data file is opened here and the
  // message for each converted pair depends on that file.
  if (cfg_is_on("mux_patch", false) && !cdb_sgate_synthesis_is_running_in_parallel()) opt_open_mux_data_file();
  int minimised = minimise_all(op, netlist);
  if (minimised >= 1) {
    opt_debug_level(3, "Minimized %d selectors", minimised);
    netlist->prepare_for_use();
    netlist->sweep();
  }
  int flattened = 0;
  for (CDB_SGATE_NODE* node : selectors_of(netlist)) {
    opt_order_selector_by_its_decoder(node);
    if (op->flatten_or_selects(node, netlist) == 1) ++flattened;
  }
  if (flattened >= 1) {
    opt_debug_level(3, "Flattened %d OR gates into selectors", flattened);
    netlist->prepare_for_use();
    netlist->sweep();
  }
  pair_pass(netlist, "1st");
  minimised = minimise_all(op, netlist);
  if (minimised >= 1) opt_debug("Minimized %d selectors", minimised);
  const int result = pair_pass(netlist, "2nd");
  opt_close_mux_data_file();
  return result;
}
