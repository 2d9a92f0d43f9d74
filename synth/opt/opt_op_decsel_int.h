// Private helpers shared by the decoder files of the selector and decoder component.
#pragma once

#include "cdb_sgate_sys.h"
#include "msg_internal_error.h"
#include "sutil_ops.h"

// A decoder's ports, checked: input port 1 of n bits, output port 3 of 2^n bits.
struct OPT_DEC_PORTS {
  CDB_SGATE_OPERATOR* m_op = nullptr;
  CDB_SGATE_OPER_PORT_ENTRY* m_in = nullptr;
  CDB_SGATE_OPER_PORT_ENTRY* m_out = nullptr;
  unsigned m_in_width = 0;
  unsigned m_out_width = 0;
};

inline OPT_DEC_PORTS opt_checked_decoder_ports(CDB_SGATE_NODE* dec) {
  OPT_ASSERT(sutil_is_a_decode_op (dec));
  OPT_DEC_PORTS p;
  p.m_op = dec->cast_to_operator();
  p.m_in = p.m_op->get_port(CDB_OPER_PORT_TYPE_A);
  p.m_out = p.m_op->get_port(CDB_OPER_PORT_TYPE_O);
  OPT_ASSERT(p.m_in && p.m_out);
  const unsigned in_width = p.m_in->get_width();
  const unsigned out_width = p.m_out->get_width();
  OPT_ASSERT(in_width < 32);
  OPT_ASSERT(((unsigned)1<<in_width) == out_width);
  p.m_in_width = in_width;
  p.m_out_width = out_width;
  return p;
}

// The decimal value of an ini text (atoi), or the fallback when the text is empty.
int opt_ini_text_value(const char* key, int fallback);

// The cut depth of the selector searches: rtl_mux_cut_depth when set, else 100 under mux_patch
// and 10 otherwise.
int opt_selector_cut_depth();

// The fanouts of `from` move to `to` so that each sees what it saw (inverted when asked), output
// inversions of either terminal included.
inline void opt_adopt_as_seen(CDB_SGATE_OTERM* to, CDB_SGATE_OTERM* from, bool invert = false) {
  to->adopt_fanouts(from, invert != (from->is_inverted() != to->is_inverted()));
}

// A SELECT's ports, checked: port 1 select lines and port 2 data of equal width.
struct OPT_SEL_PORTS {
  CDB_SGATE_OPERATOR* m_op = nullptr;
  CDB_SGATE_OPER_PORT_ENTRY* m_sel = nullptr;
  CDB_SGATE_OPER_PORT_ENTRY* m_dat = nullptr;
  unsigned m_width = 0;
};
inline OPT_SEL_PORTS opt_checked_selector_ports(CDB_SGATE_NODE* sel) {
  OPT_ASSERT(sutil_is_a_select_op (sel));
  OPT_SEL_PORTS p;
  p.m_op = sel->cast_to_operator();
  p.m_sel = p.m_op->get_port(CDB_OPER_PORT_TYPE_A);
  p.m_dat = p.m_op->get_port(CDB_OPER_PORT_TYPE_B);
  OPT_ASSERT(p.m_sel && p.m_dat);
  p.m_width = p.m_sel->get_width();
  OPT_ASSERT(p.m_width == p.m_dat->get_width());
  return p;
}
