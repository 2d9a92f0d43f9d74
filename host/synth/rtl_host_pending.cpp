// Host interfaces that script steps call and that the stand-in host does not offer yet. Each
// writes "pass not built: <name>" on the library's debug facility and returns false or zero, so
// that a script runs through every step and the debug log says what it could not run.
#include "rtl_host_pending.h"

#include "gen_debug.h"

namespace {

// The result is false on every path, which lets the macros below use the call as the return value
// itself. Only the debug log gets a line: these steps do not go through rtl_host_record_call, so
// they do not show up in rtl_host_calls_made.
bool not_built(const char* name) {
  msg_local_debug("OPT", 2, "pass not built: %s", name);
  return false;
}

}  // namespace

// Expands to a whole function body, braces included, which is why the definitions below end
// without a semicolon. The result of not_built is dropped because the function returns nothing.
#define OPT_PENDING_VOID(name) \
  { not_built(name); }
// For steps that report success or a decision: the caller gets false, the same answer as when the
// step had nothing to do or declined.
#define OPT_PENDING_FALSE(name) \
  { return not_built(name); }
// Turns the false from not_built into the number 0, for functions that return a count.
#define OPT_PENDING_ZERO(name) \
  { return not_built(name) ? 1 : 0; }

// Parameters are left unnamed because no body reads them, so null pointers are harmless in these
// calls. The string is typed by hand and is all that identifies the step in the log, so it has to
// match the function's name. To give a step a real body, replace its macro with a braced body and
// name the parameters, leaving the signature as it is so that callers still link.
void opt_process_lut_io_buffers(CDB_SGATE_NETLIST*, bool) OPT_PENDING_VOID("opt_process_lut_io_buffers")
void dump_dump_binary(CDB_SGATE_NETLIST*, const char*) OPT_PENDING_VOID("dump_dump_binary")
void opt_undo_all_clock_ena(CDB_SGATE_NETLIST*) OPT_PENDING_VOID("opt_undo_all_clock_ena")
void opt_insert_scan_chains(CMP_FACADE*, CDB_SGATE_HIERARCHY*, CDB_SGATE_NETLIST*)
    OPT_PENDING_VOID("opt_insert_scan_chains")
void sutil_xlat_dwk_arith_to_plm(CDB_SGATE_NETLIST*, unsigned) OPT_PENDING_VOID("sutil_xlat_dwk_arith_to_plm")
void sutil_xlat_wys_for_korvath(CDB_SGATE_NETLIST*, bool) OPT_PENDING_VOID("sutil_xlat_wys_for_korvath")
void opt_fix_deviant_inverta(CDB_SGATE_NETLIST*) OPT_PENDING_VOID("opt_fix_deviant_inverta")
void opt_convert_plm_wys_lcell(CDB_SGATE_NETLIST*) OPT_PENDING_VOID("opt_convert_plm_wys_lcell")
void dazo_dump_bus_muxes_to_file(RTL_FAMILY_INFO*, CMP_FACADE*, CDB_SGATE_HIERARCHY*, CDB_SGATE_NETLIST*,
                                 const char*) OPT_PENDING_VOID("dazo_dump_bus_muxes_to_file")
void dazo_extract_shifters(RTL_FAMILY_INFO*, CMP_FACADE*, CDB_SGATE_HIERARCHY*, CDB_SGATE_NETLIST*)
    OPT_PENDING_VOID("dazo_extract_shifters")
void dazo_resynthesize_buses(RTL_FAMILY_INFO*, CMP_FACADE*, CDB_SGATE_HIERARCHY*, CDB_SGATE_NETLIST*, bool)
    OPT_PENDING_VOID("dazo_resynthesize_buses")
void dazo_merge_adders(RTL_FAMILY_INFO*, CMP_FACADE*, CDB_SGATE_HIERARCHY*, CDB_SGATE_NETLIST*,
                       DAZO_ADDER_HELPER*) OPT_PENDING_VOID("dazo_merge_adders")
void dazo_late_rtl(RTL_FAMILY_INFO*, CMP_FACADE*, CDB_SGATE_NETLIST*) OPT_PENDING_VOID("dazo_late_rtl")
void opt_dump_operators(CDB_SGATE_NETLIST*) OPT_PENDING_VOID("opt_dump_operators")
void sutil_print_stamp_info(CDB_SGATE_NETLIST*, int) OPT_PENDING_VOID("sutil_print_stamp_info")
void algs_create_buses(CDB_SGATE_NETLIST*) OPT_PENDING_VOID("algs_create_buses")
void sutil_remove_bus_ops(CDB_SGATE_NETLIST*) OPT_PENDING_VOID("sutil_remove_bus_ops")
void sutil_stamp_propagate_common_constants(CDB_SGATE_NETLIST*)
    OPT_PENDING_VOID("sutil_stamp_propagate_common_constants")
void sutil_stamp_delete_inside_duplicates(CDB_SGATE_NETLIST*) OPT_PENDING_VOID("sutil_stamp_delete_inside_duplicates")
void sutil_create_real_names_from_syn_ids(CDB_SGATE_NETLIST*) OPT_PENDING_VOID("sutil_create_real_names_from_syn_ids")
void opt_sgate_lutability(CDB_SGATE_NETLIST*, CMP_FACADE*) OPT_PENDING_VOID("opt_sgate_lutability")
void opt_find_screened_ops(CDB_SGATE_NETLIST*) OPT_PENDING_VOID("opt_find_screened_ops")
void sutil_activity_estimate(CDB_SGATE_NETLIST*) OPT_PENDING_VOID("sutil_activity_estimate")
void sutil_print_disable_reasons() OPT_PENDING_VOID("sutil_print_disable_reasons")
bool sutil_repartition_before_mls() OPT_PENDING_FALSE("sutil_repartition_before_mls")
void dump_module_inst_guess(CDB_SGATE_NETLIST*, const char*) OPT_PENDING_VOID("dump_module_inst_guess")

