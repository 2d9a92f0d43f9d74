// The host passes of the main steps and the adder callbacks of the DAZO adder merge. The host
// interfaces still to come are declared in rtl_host_pending.h.
#pragma once

#include <cstdint>

#include "opt_operator.h"
#include "rtl_host_pending.h"

class BASEX_ELABORATE_INFO;
class CDB_SGATE_HIERARCHY;
class CDB_SGATE_NETLIST;
class CDB_SGATE_NODE;
class CMP_FACADE;
class MLS_HELPERS;
class RTL_FAMILY_INFO;

// Whole-netlist host passes of the main steps.
void sutil_find_dff_rings(CDB_SGATE_NETLIST* netlist);
void sutil_find_stuck_hi_or_latch(CDB_SGATE_NETLIST* netlist);
void opt_look_for_bad_enas(CDB_SGATE_NETLIST* netlist);
void sutil_convert_eq_ops(CDB_SGATE_NETLIST* netlist);

// The adder operations the DAZO adder merge calls back, on a context of their own.
class OPT_DAZO_ADDER_HELPER : public DAZO_ADDER_HELPER {
 public:
  bool restructure_muxed_increment(CDB_SGATE_NODE* adder) override;
  bool absorb_adder_pair_cin(CDB_SGATE_NODE* adder) override;
  bool adder_adds_zero(CDB_SGATE_NODE* adder) override;
  void convert_adder_to_logic(CDB_SGATE_NODE* adder, CDB_SGATE_NETLIST* netlist) override;

  RTL_OPERATOR m_operator;
};

