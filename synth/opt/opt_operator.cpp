// The pass context's allocation and the netlist fix-ups that the scripted run applies to a fresh
// netlist before its script (and the carry translation step after it rewrote adders).
#include "opt_operator.h"

#include "cdb_sgate_sys.h"
#include "mem_tracked.h"
#include "sutil_ops.h"

void* RTL_OPERATOR::operator new(std::size_t size) {
  return mem_new_wrapper(size, MEM_SITE_HERE("OPT"), __FILE__);
}

void RTL_OPERATOR::operator delete(void* p) { mem_delete_wrapper(p); }

// Netlist fix-ups: the host's repairs of unused terminals, ADD operators with a constant A and a
// non-constant B get their ports swapped, every inverted output terminal hands its inversion to
// its fanouts, 2:1 MUXes fed twice by an adder carry-out become logic and carry ports become data
// bits, and the host protects the carry chains.
void opt_rtl_netlist_fixups(RTL_OPERATOR* op, CDB_SGATE_NETLIST* netlist) {
  rtl_fix_unused_dff_terms(netlist);
  rtl_sanity_check_ce_iterms(netlist);
  rtl_fix_unused_selector_terms(netlist);
  rtl_fix_unused_mux_terms(netlist);
  rtl_fix_unused_decoder_terms(netlist);
  rtl_fix_unused_compare_terms(netlist);
  rtl_fix_unused_add_terms(netlist);
  rtl_add_missing_oterms(netlist);
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list();) {
    CDB_SGATE_NODE* node = *it++;
    if (sutil_is_a_add_op(node)) op->move_constant_port_to_b(node);
    for (CDB_SGATE_OTERM* oterm : node->oterms())
      if (oterm && oterm->is_inverted()) oterm->move_invert_to_fanouts();
  }
  op->absorb_adder_couts(netlist);
  rtl_protect_carrys(netlist, op->m_verbose);
}
