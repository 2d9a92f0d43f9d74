// Decoder and selector recognition and implementation.
#pragma once

class CDB_SGATE_NETLIST;
class RTL_OPERATOR;

// Minimises selectors and turns selector-decoder pairs into binary muxes; the number replaced.
int rtl_operator_replace_dec_sels(RTL_OPERATOR* op, CDB_SGATE_NETLIST* netlist);
