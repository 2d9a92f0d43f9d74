// Private helpers of the N:1 mux operator passes (opt_op_mux*.cpp).
#pragma once

#include <cstdint>

#include "cdb_sgate_sys.h"

// The largest number of select lines a mux operator may have.
constexpr unsigned MAX_SELS = 32;

// The checked ports of one N:1 mux operator.
struct OPT_MUX_PORTS {
  CDB_SGATE_OPERATOR* m_op = nullptr;
  CDB_SGATE_OPER_PORT_ENTRY* m_sel = nullptr;
  CDB_SGATE_OPER_PORT_ENTRY* m_dat = nullptr;
  CDB_SGATE_OPER_PORT_ENTRY* m_out = nullptr;
  unsigned m_sw = 0;  // select width
  unsigned m_dw = 0;  // data width
  CDB_SGATE_ITERM* sel(unsigned i) const { return m_sel->get_iterm(i); }
  CDB_SGATE_ITERM* dat(unsigned i) const { return m_dat->get_iterm(i); }
  CDB_SGATE_OTERM* out() const { return m_op->get_single_oterm(); }
};

// The ports of a mux operator (internal error for any other node); widths not checked.
OPT_MUX_PORTS opt_mux_ports(CDB_SGATE_NODE* mux);
// The same, with dat_width == 1 << sel_width checked ("Clean these ugly MUX ports earlier").
OPT_MUX_PORTS opt_checked_mux_ports(CDB_SGATE_NODE* mux);

// The new gate's output takes over the fanouts of the old output, so that every fanout keeps
// seeing the value it saw (output inversions of both terminals folded into the fanouts).
void opt_mux_hand_fanouts(CDB_SGATE_OTERM* to, CDB_SGATE_OTERM* from);

// A new comb gate of the netlist named after the model with the suffix.
CDB_SGATE_COMB* opt_mux_new_comb(CDB_COMB_TYPE type, CDB_SGATE_NODE* model, const char* suffix,
                                 CDB_SGATE_NETLIST* netlist);
// A new 2:1 MUX of the netlist named after the model (suffix "mux", or the given one).
CDB_SGATE_NODE* opt_mux_new_21mux(CDB_SGATE_NODE* model, CDB_SGATE_NETLIST* netlist,
                                  const char* suffix = nullptr);
// Connects t to the output uninverted.
void opt_mux_drive(CDB_SGATE_ITERM* t, CDB_SGATE_OTERM* source);
