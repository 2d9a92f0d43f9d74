// A private copy of a 2:1 MUX for one of its fanouts.
#include "cdb_sgate_sys.h"
#include "msg_internal_error.h"
#include "opt_operator.h"
#include "sutil_netlist.h"
#include "sutil_ops.h"

CDB_SGATE_NODE* opt_clone_21mux_for_fanout(CDB_SGATE_ITERM* iterm, CDB_SGATE_NETLIST* netlist) {
  OPT_ASSERT(cdb_is_connected(iterm) && !iterm->is_vcc_or_gnd());
  CDB_SGATE_OTERM* old_oterm = iterm->get_source();
  OPT_ASSERT(!old_oterm->is_inverted());
  CDB_SGATE_NODE* old_mux = old_oterm->get_my_node();
  OPT_ASSERT(sutil_is_a_mux(old_mux));
  OPT_ASSERT(old_oterm->has_fanout_greater_than (1));
  CDB_SGATE_NODE* new_mux = sutil_synth_mux_sgate(netlist, old_mux);
  for (unsigned k : {CDB_MUX_D0, CDB_MUX_D1, CDB_MUX_SEL})
    sutil_copy_fanin(old_mux->get_input_term(k), new_mux->get_input_term(k));
  // The terminal keeps reading the MUX through its own inversion.
  const bool inverted = iterm->is_inverted();
  iterm->disconnect_from_source();
  new_mux->get_single_oterm()->insert_fanout(iterm);
  iterm->set_inverted(inverted);
  return new_mux;
}
