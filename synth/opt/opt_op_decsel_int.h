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
