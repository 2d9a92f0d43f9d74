// 2:1 MUX restructuring: the transform state of a script run and the 2:1 MUX passes.
#pragma once

#include <cstdint>

class BASEX_ELABORATE_INFO;
class CDB_SGATE_NETLIST;
class CMP_FACADE;

// 2:1 MUX transform state; the script engine zero-fills it for every run.
class OPT_MUX_XFORM {
 public:
  void merge_mux_of_muxes(BASEX_ELABORATE_INFO* elab_info, CDB_SGATE_NETLIST* netlist);
  void prio_muxes_to_lut7(CDB_SGATE_NETLIST* netlist, CMP_FACADE* facade, unsigned family);

  uint32_t m_num_merged_21mux_inputs = 0;  // read by the inference report
};

void opt_merge_21mux_triples(CDB_SGATE_NETLIST* netlist);
bool opt_convert_and_or_groups_to_21mux(CDB_SGATE_NETLIST* netlist, bool allow_fanout);
int opt_push_up_mux_common_data(CDB_SGATE_NETLIST* netlist);
int opt_push_comb_pair_through_mux(CDB_SGATE_NETLIST* netlist);
