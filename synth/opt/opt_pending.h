// Host interfaces that script steps call and that the stand-in host does not offer yet.
//
// Each is declared here with the signature its callers use and defined in opt_pending.cpp,
// where it writes "pass not built: <name>" on the debug channel and returns false or zero.
// When the host grows one of them, its declaration moves to the host header and its
// definition out of opt_pending.cpp; the callers stay as they are.
#pragma once

#include <cstdint>

#include "opt_operator.h"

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
void opt_process_lut_io_buffers(CDB_SGATE_NETLIST* netlist, bool ignore);
void dump_dump_binary(CDB_SGATE_NETLIST* netlist, const char* file_name);
void sutil_strip_dff_sload_sclr(CDB_SGATE_NETLIST* netlist);
void opt_undo_all_clock_ena(CDB_SGATE_NETLIST* netlist);
void opt_insert_scan_chains(CMP_FACADE* facade, CDB_SGATE_HIERARCHY* hierarchy,
                            CDB_SGATE_NETLIST* netlist);

// WYSIWYG translation and unmapping.
void sutil_xlat_dwk_arith_to_plm(CDB_SGATE_NETLIST* netlist, unsigned device_family);
void sutil_xlat_wys_for_korvath(CDB_SGATE_NETLIST* netlist, bool flag);
void opt_fix_deviant_inverta(CDB_SGATE_NETLIST* netlist);
void opt_convert_plm_wys_lcell(CDB_SGATE_NETLIST* netlist);

// The DAZO bus engine. Its adder merge calls back through a DAZO_ADDER_HELPER.
class DAZO_ADDER_HELPER {
 public:
  virtual bool restructure_muxed_increment(CDB_SGATE_NODE* adder) = 0;
  virtual bool absorb_adder_pair_cin(CDB_SGATE_NODE* adder) = 0;
  virtual bool adder_adds_zero(CDB_SGATE_NODE* adder) = 0;
  virtual void convert_adder_to_logic(CDB_SGATE_NODE* adder, CDB_SGATE_NETLIST* netlist) = 0;

 protected:
  ~DAZO_ADDER_HELPER() = default;
};

void dazo_dump_bus_muxes_to_file(RTL_FAMILY_INFO* family_info, CMP_FACADE* facade,
                                 CDB_SGATE_HIERARCHY* hierarchy, CDB_SGATE_NETLIST* netlist,
                                 const char* file_name);
void dazo_extract_shifters(RTL_FAMILY_INFO* family_info, CMP_FACADE* facade,
                           CDB_SGATE_HIERARCHY* hierarchy, CDB_SGATE_NETLIST* netlist);
void dazo_resynthesize_buses(RTL_FAMILY_INFO* family_info, CMP_FACADE* facade,
                             CDB_SGATE_HIERARCHY* hierarchy, CDB_SGATE_NETLIST* netlist,
                             bool retry_registered);
void dazo_merge_adders(RTL_FAMILY_INFO* family_info, CMP_FACADE* facade,
                       CDB_SGATE_HIERARCHY* hierarchy, CDB_SGATE_NETLIST* netlist,
                       DAZO_ADDER_HELPER* helper);
void dazo_late_rtl(RTL_FAMILY_INFO* family_info, CMP_FACADE* facade, CDB_SGATE_NETLIST* netlist);
void opt_dump_operators(CDB_SGATE_NETLIST* netlist);

// The adder operations the DAZO adder merge calls back, on a context of their own.
class OPT_DAZO_ADDER_HELPER : public DAZO_ADDER_HELPER {
 public:
  bool restructure_muxed_increment(CDB_SGATE_NODE* adder) override;
  bool absorb_adder_pair_cin(CDB_SGATE_NODE* adder) override;
  bool adder_adds_zero(CDB_SGATE_NODE* adder) override;
  void convert_adder_to_logic(CDB_SGATE_NODE* adder, CDB_SGATE_NETLIST* netlist) override;

  RTL_OPERATOR m_operator;
};

// Stamps, buses, naming, screening.
void sutil_print_stamp_info(CDB_SGATE_NETLIST* netlist, int level);
void algs_create_buses(CDB_SGATE_NETLIST* netlist);
void sutil_remove_bus_ops(CDB_SGATE_NETLIST* netlist);
void sutil_stamp_propagate_common_constants(CDB_SGATE_NETLIST* netlist);
void sutil_stamp_delete_inside_duplicates(CDB_SGATE_NETLIST* netlist);
void sutil_delete_partition_on_reg_boundary(CDB_SGATE_NETLIST* netlist);
void sutil_create_real_names_from_syn_ids(CDB_SGATE_NETLIST* netlist);
void opt_sgate_lutability(CDB_SGATE_NETLIST* netlist, CMP_FACADE* facade);
void opt_find_screened_ops(CDB_SGATE_NETLIST* netlist);
void sutil_activity_estimate(CDB_SGATE_NETLIST* netlist);

// The timing-driven moves of critical signals (the multi-level layer's callback reaches it).
bool opt_move_critical_signals(CMP_FACADE* facade, CDB_SGATE_HIERARCHY* hierarchy, CDB_SGATE_NETLIST* netlist);

// Parallel synthesis queries of the host.
bool sutil_parallel_flow_allowed(int flow_type);
int sutil_get_num_partitions(CDB_SGATE_NETLIST* netlist);
void sutil_print_disable_reasons();
bool sutil_repartition_before_mls();
bool sutil_netlist_has_boundary_sgates(CDB_SGATE_NETLIST* netlist);

// The host's guess of module instances, written under the design's name.
void dump_module_inst_guess(CDB_SGATE_NETLIST* netlist, const char* name);


