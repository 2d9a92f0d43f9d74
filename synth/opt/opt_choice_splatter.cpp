// Splatter: a netlist lowered to plain logic. Pass-through buffers are bypassed, every kind of
// word-level operator becomes gates, LUTs (and, on request, WYSIWYG cells) are unmapped, and the
// netlist is swept. It is the step splatter and the first stage of offering choices, where the
// lowered copy is mapped to LUTs afresh.
#include <vector>

#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "msg_internal_error.h"
#include "opt_choice.h"
#include "opt_msgs.h"
#include "opt_operator.h"
#include "sutil_carry.h"
#include "sutil_unmapper.h"

namespace {

bool is_bypassed_buffer(CDB_SGATE_NODE* gate) {
  if (CDB_SGATE_BUFFER* buffer = gate->cast_to_buffer()) {
    // Soft, carry and plain buffers, and type 6.
    const unsigned t = buffer->get_buffer_type();
    if (t == CDB_BUFFER_SOFT || t == CDB_BUFFER_CARRY || t == CDB_BUFFER_PLAIN || t == 6) return true;
  }
  const CDB_SGATE_TYPE type = gate->get_sgate_type();
  return (type == CDB_SGATE_BUFFER_ENUM || type == CDB_SGATE_CSUM_ENUM) && sutil_is_a_dont_care_buffer(gate);
}

// Every reader of a soft, carry, plain or don't-care buffer reads the buffer's input instead
// (its constant, or its driver through its inversion); the buffers go with the sweep.
void bypass_buffers(CDB_SGATE_NETLIST* netlist) {
  for (CDB_SGATE_NODE* gate : netlist->get_nodes()) {
    if (!is_bypassed_buffer(gate)) continue;
    CDB_SGATE_ITERM* iterm = gate->get_single_iterm();
    if (!cdb_is_connected(iterm)) MSG_INTERNAL_ERROR::report("cdb_is_connected (iterm)", "OPT", "opt_choice", __LINE__);
    CDB_SGATE_OTERM* out = gate->get_output_term(0);
    if (!out) continue;
    if (iterm->is_vcc_or_gnd())
      out->set_all_fanouts_constant(iterm->is_vcc());
    else
      iterm->get_source()->adopt_fanouts(out, iterm->is_inverted());
  }
}

}  // namespace

// Reads rtl_splatter_verbose (the gate count after each stage). The lowering stages grow the
// netlist by the logic of the operators they replace.
void opt_splatter(CDB_SGATE_NETLIST* netlist, CMP_FACADE* facade, bool unmap_wysiwyg) {
  const bool verbose = cfg_is_on("rtl_splatter_verbose", false);
  auto report = [&](int step) {
    if (verbose) opt_debug("Netlist has %d gates at step %d", static_cast<int>(netlist->get_gate_count()), step);
  };
  RTL_OPERATOR op;
  report(1);
  bypass_buffers(netlist);
  op.replace_shift_ops(netlist);
  report(3);
  op.replace_mult_ops_with_lcs(netlist, facade);
  report(4);
  op.replace_decoders_with_comb(netlist);
  report(5);
  op.replace_selectors_with_comb(netlist);
  report(6);
  op.implement_compares(netlist, true);
  report(7);
  op.unmap_wide_muxes(netlist);
  report(8);
  op.convert_all_adders_to_logic(netlist);
  report(9);
  sutil_unmap_netlist(netlist, unmap_wysiwyg, true, false, true, false, false);
  report(10);
  netlist->sweep();
  report(11);
}
