// Host interfaces that script steps call and that the stand-in host does not offer yet. Each
// is declared with the signature its callers use; its body writes "pass not built: <name>" on
// the debug channel and returns false or zero. When the host builds one, its declaration moves
// to the header of its service; the callers stay as they are.
#pragma once

#include "gw_export.h"
#include "sutil_events.h"

class CDB_SGATE_HIERARCHY;
class CDB_SGATE_NETLIST;
class CDB_SGATE_NODE;
class CMP_FACADE;
class RTL_FAMILY_INFO;

// Whole-netlist host passes of the main steps.
GW_HOST_API void opt_process_lut_io_buffers(CDB_SGATE_NETLIST* netlist, bool ignore);
GW_HOST_API void dump_dump_binary(CDB_SGATE_NETLIST* netlist, const char* file_name);
GW_HOST_API void opt_undo_all_clock_ena(CDB_SGATE_NETLIST* netlist);
GW_HOST_API void opt_insert_scan_chains(CMP_FACADE* facade, CDB_SGATE_HIERARCHY* hierarchy,
                            CDB_SGATE_NETLIST* netlist);

// WYSIWYG translation and unmapping.
GW_HOST_API void sutil_xlat_dwk_arith_to_plm(CDB_SGATE_NETLIST* netlist, unsigned device_family);
GW_HOST_API void sutil_xlat_wys_for_korvath(CDB_SGATE_NETLIST* netlist, bool flag);
GW_HOST_API void opt_fix_deviant_inverta(CDB_SGATE_NETLIST* netlist);
GW_HOST_API void opt_convert_plm_wys_lcell(CDB_SGATE_NETLIST* netlist);

// The DAZO bus engine. Its adder merge calls back through a DAZO_ADDER_HELPER.
class GW_HOST_API DAZO_ADDER_HELPER {
 public:
  virtual bool restructure_muxed_increment(CDB_SGATE_NODE* adder) = 0;
  virtual bool absorb_adder_pair_cin(CDB_SGATE_NODE* adder) = 0;
  virtual bool adder_adds_zero(CDB_SGATE_NODE* adder) = 0;
  virtual void convert_adder_to_logic(CDB_SGATE_NODE* adder, CDB_SGATE_NETLIST* netlist) = 0;

 protected:
  ~DAZO_ADDER_HELPER() = default;
};

GW_HOST_API void dazo_dump_bus_muxes_to_file(RTL_FAMILY_INFO* family_info, CMP_FACADE* facade,
                                 CDB_SGATE_HIERARCHY* hierarchy, CDB_SGATE_NETLIST* netlist,
                                 const char* file_name);
GW_HOST_API void dazo_extract_shifters(RTL_FAMILY_INFO* family_info, CMP_FACADE* facade,
                           CDB_SGATE_HIERARCHY* hierarchy, CDB_SGATE_NETLIST* netlist);
GW_HOST_API void dazo_resynthesize_buses(RTL_FAMILY_INFO* family_info, CMP_FACADE* facade,
                             CDB_SGATE_HIERARCHY* hierarchy, CDB_SGATE_NETLIST* netlist,
                             bool retry_registered);
GW_HOST_API void dazo_merge_adders(RTL_FAMILY_INFO* family_info, CMP_FACADE* facade,
                       CDB_SGATE_HIERARCHY* hierarchy, CDB_SGATE_NETLIST* netlist,
                       DAZO_ADDER_HELPER* helper);
GW_HOST_API void dazo_late_rtl(RTL_FAMILY_INFO* family_info, CMP_FACADE* facade, CDB_SGATE_NETLIST* netlist);
GW_HOST_API void opt_dump_operators(CDB_SGATE_NETLIST* netlist);

// Stamps, buses, naming, screening.
GW_HOST_API void sutil_print_stamp_info(CDB_SGATE_NETLIST* netlist, int level);
GW_HOST_API void algs_create_buses(CDB_SGATE_NETLIST* netlist);
GW_HOST_API void sutil_remove_bus_ops(CDB_SGATE_NETLIST* netlist);
GW_HOST_API void sutil_stamp_propagate_common_constants(CDB_SGATE_NETLIST* netlist);
GW_HOST_API void sutil_stamp_delete_inside_duplicates(CDB_SGATE_NETLIST* netlist);
GW_HOST_API void sutil_create_real_names_from_syn_ids(CDB_SGATE_NETLIST* netlist);
GW_HOST_API void opt_sgate_lutability(CDB_SGATE_NETLIST* netlist, CMP_FACADE* facade);
GW_HOST_API void opt_find_screened_ops(CDB_SGATE_NETLIST* netlist);
GW_HOST_API void sutil_activity_estimate(CDB_SGATE_NETLIST* netlist);

// Parallel synthesis queries of the host.
GW_HOST_API void sutil_print_disable_reasons();
GW_HOST_API bool sutil_repartition_before_mls();

// The host's guess of module instances, written under the design's name.
GW_HOST_API void dump_module_inst_guess(CDB_SGATE_NETLIST* netlist, const char* name);
