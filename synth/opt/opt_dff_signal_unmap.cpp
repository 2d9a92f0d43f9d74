// Clock enables turned back into logic: the register loads E ? D : Q through a new 2:1 MUX and
// has no enable any more. The BDD extraction (step qualifier "unmap") does it to every register
// that may take an enable before it looks for enables of its own; the removal of rarely used
// enables does it to single registers.
#include <vector>

#include "cdb_sgate_sys.h"
#include "opt_dff_signal.h"
#include "sutil_netlist.h"
#include "sutil_ops.h"

namespace {

// Port types of the feedback MUX's inputs: data 0 (the register's value), data 1, select.
constexpr unsigned k_mux_port_types[3] = {12, 13, 53};

}  // namespace

// Adds one MUX; the old enable's driver keeps its other readers.
void OPT_DFF_SIGNAL_CTX::unmap_clock_enable(CDB_SGATE_NODE* dff) {
  CDB_SGATE_ITERM* ena = dff->get_input_term(CDB_DFF_ENA);
  if (!ena || !cdb_is_connected(ena) || ena->is_vcc() || is_a_dff_using_sld_sclr(dff)) return;
  CDB_SGATE_ITERM* d = dff->get_input_term(CDB_DFF_D);
  CDB_SGATE_OTERM* q = dff->get_output_term(0);
  CDB_SGATE_MUX* mux = new CDB_SGATE_MUX(nullptr);
  sutil_create_synthesized_name(mux, dff, "mux");
  CDB_SGATE_ITERM* in[3];
  for (unsigned i = 0; i < 3; ++i) {
    in[i] = new CDB_SGATE_ITERM(mux);
    in[i]->set_port_type(k_mux_port_types[i]);
    mux->set_ordered_input_term(in[i], i);
  }
  // Holding reads the register's state: an inverted output is read through an inverted input.
  q->insert_fanout(in[CDB_MUX_D0]);
  in[CDB_MUX_D0]->set_inverted(q->is_inverted());
  sutil_copy_fanin(d, in[CDB_MUX_D1]);
  sutil_copy_fanin(ena, in[CDB_MUX_SEL]);
  d->disconnect_from_source(2);
  d->set_inverted(false);
  mux->get_output_term(0)->insert_fanout(d);
  ena->disconnect_from_source(2);
  ena->set_vcc();
  m_netlist->add_node(mux, true);
}

// Every register the non-counting classification accepts loses its enable.
void OPT_DFF_SIGNAL_CTX::unmap_clock_enables(bool high_speed_check) {
  std::vector<CDB_SGATE_NODE*> regs;
  for (auto it = m_netlist->begin_node_list(); it != m_netlist->end_node_list(); ++it)
    if (sutil_is_a_dff(*it) && dff_may_take_clock_enable(*it, high_speed_check)) regs.push_back(*it);
  for (CDB_SGATE_NODE* r : regs) unmap_clock_enable(r);
}
