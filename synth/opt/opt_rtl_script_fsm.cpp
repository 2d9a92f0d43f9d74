// State-machine processing: the host's processor re-encodes the machines it recognised and asks
// the library, through the collapse helper, for every next-state function as a sum of products
// over the machine's inputs. The helper cuts the next-state logic out, lowers its word-level
// operators to gates and collapses it; the parent netlist is never changed by it.
#include <string>
#include <vector>

#include "cdb_sgate_sys.h"
#include "mem_tracked.h"
#include "mls_interface.h"
#include "msg_internal_error.h"
#include "opt_msgs.h"
#include "opt_operator.h"
#include "opt_other_subnet.h"
#include "opt_root.h"
#include "opt_rtl_script.h"
#include "rtl_host_calls.h"
#include "smp_root.h"
#include "sutil_subnet.h"
#include "sutil_unmapper.h"

// Runs the state-machine step from recognised machines to their disposal.
// opt_process_state_machines starts the processor with a collapse helper, runs one-hot
// minimization whatever the processor returned, then deletes the machine records, so pointers to
// them are dead once it returns. The helper's collapse relies on opt_lower_ns_logic, which in turn
// uses opt_bypass_ns_buffers, to reduce a subnet to combinational and IO nodes, and gives up if
// anything else remains. Its answer is built on subnet pins and translated back to the caller's
// output terminals before it returns.
void opt_clear_state_machines(CDB_SGATE_HIERARCHY* hierarchy) {
  if (!hierarchy) return;
  if (hierarchy->has_machines()) {
    for (CDB_STATE_MACHINE* machine : hierarchy->get_machines()) delete machine;
    hierarchy->get_machines().clear();
  }
  hierarchy->clear_machines();
}

bool opt_process_state_machines(CMP_FACADE* facade, CDB_SGATE_HIERARCHY* hierarchy, CDB_SGATE_NETLIST* netlist,
                                MLS_INTERFACE* mls) {
  bool result = true;
  if (hierarchy->has_machines()) {
    OPT_SMP_COLLAPSE_HELPER* helper = mem_new_object<OPT_SMP_COLLAPSE_HELPER>(MEM_SITE_HERE("OPT"));
    {
      // The inner scope destroys the processor before the helper it was given is deleted.
      SMP_ROOT processor(facade, 0, 0);
      result = processor.start(hierarchy, helper);
    }
    mem_delete_object(helper);
  }
  // A caller without an MLS interface gets a temporary one, which must be made ready before the
  // call and cleaned up after it. Either way the minimization runs while the machine records still
  // exist.
  if (!mls) {
    MLS_INTERFACE temporary;
    temporary.get_ready(netlist, hierarchy, facade, opt_get_mls_helpers());
    temporary.call_named_function("one_hot_minimize", "1", "");
    temporary.clean_up();
  } else {
    mls->call_named_function("one_hot_minimize", "1", "");
  }
  opt_clear_state_machines(hierarchy);
  return result;
}

// Buffers the collapse cannot look through (plain, carry, soft, VCC-cell, types 6 and 14, and
// protection and don't-care buffers) hand their fanouts to their drivers and are left for the
// sweep.
void opt_bypass_ns_buffers(CDB_SGATE_NETLIST* netlist) {
  for (CDB_SGATE_NODE* n : netlist->get_nodes()) {
    CDB_SGATE_BUFFER* buffer = n->cast_to_buffer();
    // Retyping comes before the switch so that the switch sees the new type.
    if (buffer && sutil_is_a_protect_buffer(n)) buffer->set_buffer_type(CDB_BUFFER_SOFT);
    bool bypass = false;
    if (buffer) {
      switch (buffer->get_buffer_type()) {
        case 0: case 1: case 4: case 5: case 6: case 14: bypass = true; break;
        default: break;
      }
    }
    if ((n->get_sgate_type() == CDB_SGATE_BUFFER_ENUM || n->get_sgate_type() == CDB_SGATE_CSUM_ENUM) &&
        sutil_is_a_dont_care_buffer(n))
      bypass = true;
    if (!bypass) continue;
    CDB_SGATE_ITERM* iterm = n->get_input_term(0);
    if (!iterm || !cdb_is_connected(iterm)) MSG_INTERNAL_ERROR::report("cdb_is_connected (iterm)", "OPT", __FILE__, __LINE__);
    CDB_SGATE_OTERM* out = n->get_output_term(0);
    if (!iterm->get_source()) {
      // An input without a source is a constant, and an inverted output flips it: VCC into an
      // inverted output gives true != true, so the fanouts become constant 0.
      out->set_all_fanouts_constant(iterm->is_vcc() != out->is_inverted());
    } else {
      // Two inversions cancel; the fanouts see an inverted driver only when exactly one of input
      // and output is inverted.
      iterm->get_source()->adopt_fanouts(out, iterm->is_inverted() != out->is_inverted());
    }
  }
}

bool opt_lower_ns_logic(CDB_SGATE_NETLIST* netlist, CMP_FACADE* facade) {
  RTL_OPERATOR op;
  op.replace_shift_ops(netlist);
  op.replace_mult_ops_with_lcs(netlist, facade);
  op.replace_decoders_with_comb(netlist);
  op.replace_selectors_with_comb(netlist);
  op.implement_compares(netlist, true);
  op.convert_muxes_to_sops(netlist);
  op.convert_all_adders_to_logic(netlist);
  sutil_unmap_netlist(netlist, true, true, true, true, false, false);
  opt_bypass_ns_buffers(netlist);
  // The sweep must precede the check below: bypassed buffers are still in the node list, and the
  // check would reject them as neither combinational nor IO.
  netlist->sweep();
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
    CDB_SGATE_NODE* n = *it;
    if (n->get_sgate_type() == CDB_SGATE_COMB_ENUM || n->get_sgate_type() == CDB_SGATE_IO_ENUM) continue;
    // One leftover node fails the whole lowering. The netlist has already been rewritten by then,
    // so a caller must not treat it as unchanged.
    opt_debug("  Not sure how to undo %s in NS logic", n->get_type_name());
    return false;
  }
  return true;
}

bool OPT_SMP_COLLAPSE_HELPER::collapse(CDB_SGATE_OTERM* next_state, bool invert, CDB_SGATE_NETLIST* netlist,
                                       CMP_FACADE* facade, std::vector<CDB_SGATE_NODE*>* gates,
                                       const uint32_t& stop_mask, uint32_t limit_a, int limit_b, uint32_t limit_c,
                                       SUTIL_SOP* sop) {
  OPT_OTHER_SUBNET subnet(netlist, facade);
  subnet.create_subnetlist(gates);
  RTL_OPERATOR op;
  op.absorb_adder_couts(subnet.m_subnet);
  // On this early exit the caller's sop has not been touched.
  if (!opt_lower_ns_logic(subnet.m_subnet, facade)) return false;
  // Marking the subnet's input pins with the stop mask makes them the leaves of the collapse,
  // which is what lets the loop at the end insist that each literal is an input pin.
  for (CDB_SGATE_NODE* n : subnet.m_subnet->get_nodes())
    if (sutil_is_a_input_pin(n)) n->get_output_term(0)->get_flag_ref() |= stop_mask;
  CDB_SGATE_NODE* opin = subnet.get_output_pin(next_state);
  if (!opin) MSG_INTERNAL_ERROR::report("opin != 0", "OPT", __FILE__, __LINE__);
  CDB_SGATE_ITERM* iterm = opin->get_input_term(0);
  if (!cdb_is_connected(iterm)) MSG_INTERNAL_ERROR::report("cdb_is_connected( iterm )", "OPT", __FILE__, __LINE__);
  bool result;
  // No source means the next state is constant, so there is no node to collapse. VCC with invert
  // set gives true != true, a constant 0 function.
  if (!iterm->get_source()) {
    sutil_create_constant_sop(sop, iterm->is_vcc() != invert);
    result = true;
  } else {
    // The requested inversion and the pin's own are merged into one flag, so an inverted pin with
    // invert set collapses the plain function.
    result = sutil_collapse_node(iterm->get_source(), invert != iterm->is_inverted(), stop_mask, limit_a, sop, limit_b,
                                 limit_c, false, -1, false);
  }
  if (result)
    for (SUTIL_CUBE& cube : *sop)
      for (SGATE_OTERM_INV_PAIR& pair : cube) {
        // An entry without a terminal has no pin to translate.
        if (!pair.first) continue;
        CDB_SGATE_NODE* ipin = pair.first->get_my_node();
        if (!sutil_is_a_input_pin(ipin)) MSG_INTERNAL_ERROR::report("sutil_is_a_input_pin( ipin )", "OPT", __FILE__, __LINE__);
        // Literals must be swapped for the parent's terminals here, while the local subnet and its
        // map still exist. Only the terminal changes; the pair's inversion stays as collapsed.
        pair.first = subnet.m_ipin_to_oterm.at(ipin);
      }
  return result;
}
