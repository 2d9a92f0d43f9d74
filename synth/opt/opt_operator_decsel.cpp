// Decoder and selector recognition (step recognize_decs_and_sels), the growth of N:1 muxes into
// N+1:1 ones (step encourage_muxing), and the MUX data file that the recognition and selector
// passes write their conversion lines into under mux_patch.
#include <cstdio>
#include <string>

#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "msg_service.h"
#include "opt_msgs.h"
#include "opt_mux.h"
#include "opt_op_decsel.h"
#include "opt_operator.h"
#include "rtl_host_calls.h"

namespace {

// One handle for the process; null while the file is closed.
FILE* f_debug = nullptr;
unsigned s_mux_data_opens = 0;

}  // namespace

void opt_open_mux_data_file() {
  OPT_ASSERT(f_debug == 0);
  std::string name = "mux_data";
  if (MSG_POST::s_source_id != 0xFFFFFFFFu) {
    char id[16];
    std::snprintf(id, sizeof id, "_%02d", MSG_POST::s_source_id);
    name += id;
  }
  name += ".txt";
  f_debug = std::fopen(name.c_str(), s_mux_data_opens == 0 ? "w" : "a");
  ++s_mux_data_opens;
}

void opt_close_mux_data_file() {
  if (f_debug) std::fclose(f_debug);
  f_debug = nullptr;
}

FILE* opt_mux_data_file() { return f_debug; }

void opt_decsel_recognition(RTL_OPERATOR* op, CDB_SGATE_NETLIST* netlist, bool extra_effort) {
  const bool mux_patch = cfg_is_on("mux_patch", false);
  if (mux_patch && !cdb_sgate_synthesis_is_running_in_parallel()) opt_open_mux_data_file();
  if (!cfg_is_on("rtl_skip_decsel_rec", false)) {
    bool effort;
    if (extra_effort && !cfg_is_on("rtl_skip_extra_effort_decsel_rec", false) && CDB_LUTMASK::max_num_inputs == 4)
      effort = true;
    else
      effort = cfg_is_on("rtl_extra_effort_decsel_rec", false) || mux_patch;
    opt_debug("Extra effort = %s", effort ? "ON" : "OFF");
    garbage_collect(netlist, false);
    // A recognition that builds no decoder adds and removes no node and changes no gate's kind or
    // input count (it sorts inputs and moves fanouts): the gates of one walk serve the next input
    // count until a decoder is built.
    std::vector<std::vector<CDB_SGATE_NODE*>> by_inputs;
    opt_collect_and_or_gates_by_inputs(netlist, 10, &by_inputs);
    for (unsigned k = 2; k <= 10; ++k)
      if (opt_recognize_decoders_among(netlist, k, by_inputs[k]) && k < 10) {
        garbage_collect(netlist, false);
        opt_collect_and_or_gates_by_inputs(netlist, 10, &by_inputs);
      }
    if (!cfg_is_on("rtl_dont_expand_decoders", false)) opt_expand_decoders(netlist);
    netlist->prepare_for_use();
    netlist->sweep();
    opt_merge_21mux_triples(netlist);
    op->mux_sticks_to_selectors(netlist);
    op->sop_cones_to_selectors(netlist);
    if (effort) {
      op->mux_sticks_wo_decoders_to_selectors(netlist);
      if (mux_patch || cfg_is_on("rtl_or_stick_decsel_rec", false)) op->or_sticks_to_selectors(netlist);
      op->recognize_decoders_feeding_selectors(netlist);
    }
  }
  opt_close_mux_data_file();
}

void opt_grow_nto1_muxes(RTL_OPERATOR* op, CDB_SGATE_NETLIST* netlist) {
  const bool find_constant_muxes = cfg_is_on("rtl_find_constant_muxes", false);
  opt_decsel_recognition(op, netlist, false);
  rtl_operator_replace_dec_sels(op, netlist);
  op->recognize_shift_ops(netlist);
  if (find_constant_muxes) op->create_constant_muxes(netlist);
  opt_debug("Looking for N:1 MUXes to build N+1 to 1's...");
  if (op->absorb_21muxes(netlist) != 0) {
    opt_spring_cleaning(op, netlist, false, true, false);
    op->absorb_21muxes(netlist);
  }
  if (!cfg_is_on("opt_dont_pull_out_qfbk", false)) op->extract_qfbk_from_muxes(netlist);
}
