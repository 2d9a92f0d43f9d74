// The rapid-recompile sub-netlist manager.
//
// On a rapid recompile only the part of a design that changed is synthesised again: the manager
// hands the optimiser a sub-netlist in place of the hierarchy's netlist and stitches it back
// afterwards. A rapid recompile is in force only when the ini switch "rapid_recompile" is on
// (default off); otherwise construct_and_return_subnetlist answers false and touches nothing.
//
// The stand-in's sub-netlist is the whole netlist moved into a netlist of its own (flagged as a
// sub-netlist, node ids kept), so every rewrite of the optimiser lands in the full netlist when
// it is stitched back. The mapper's transient-information hooks are run on every output
// terminal of the sub-netlist when it is made and again (the delete hook) before it goes back.
#pragma once

#include "gw_export.h"

#include <map>

class CDB_SGATE_HIERARCHY;
class CDB_SGATE_NETLIST;
class CDB_SGATE_NODE;
class CDB_SGATE_OTERM;

// The mapper's per-terminal transient-information hooks.
using FTM_INFO_FUNCTION = void (*)(CDB_SGATE_OTERM* oterm);
// The stand-in mappers keep no transient data between calls, so the hooks have nothing to make
// or free; they exist so that the managers that install them have something to install.
GW_HOST_API void ftm_allocate_transient_info(CDB_SGATE_OTERM* oterm);
GW_HOST_API void ftm_delete_transient_info(CDB_SGATE_OTERM* oterm);

class GW_HOST_API SUTIL_FIB_MANAGER {
 public:
  SUTIL_FIB_MANAGER() = default;
  ~SUTIL_FIB_MANAGER();
  SUTIL_FIB_MANAGER(const SUTIL_FIB_MANAGER&) = delete;
  SUTIL_FIB_MANAGER& operator=(const SUTIL_FIB_MANAGER&) = delete;

  void set_transient_info_functions(FTM_INFO_FUNCTION allocate, FTM_INFO_FUNCTION remove);
  FTM_INFO_FUNCTION get_allocate_function() const { return m_allocate; }
  FTM_INFO_FUNCTION get_delete_function() const { return m_delete; }

  // True when a rapid recompile is in force; the hierarchy then holds the sub-netlist. Asking
  // again for a hierarchy whose sub-netlist is out is an internal error.
  bool construct_and_return_subnetlist(CDB_SGATE_HIERARCHY* hierarchy);
  // Puts the sub-netlist's nodes back into the full netlist, which the hierarchy holds again.
  // Nothing happens for a hierarchy without a sub-netlist out.
  void stitch_back_and_return_full_netlist(CDB_SGATE_HIERARCHY* hierarchy);
  // A node whose function or place changed must be synthesised again on the next rapid
  // recompile. The stand-in's sub-netlist is the whole netlist, so this only notes the call.
  void invalidate_node(CDB_SGATE_NETLIST* netlist, CDB_SGATE_NODE* node);
  // A helper process's record of the sub-netlists its run of partition id invalidated, for the
  // main process. The stand-in invalidates whole netlists only, so there is nothing to record
  // beyond the call.
  void dump_fibs_to_invalidate(CDB_SGATE_HIERARCHY* hierarchy, const char* tag, int id);
  bool has_subnetlist(const CDB_SGATE_HIERARCHY* hierarchy) const {
    return m_full_netlists.count(hierarchy) != 0;
  }

 private:
  FTM_INFO_FUNCTION m_allocate = nullptr;
  FTM_INFO_FUNCTION m_delete = nullptr;
  // The full netlists (emptied) of the hierarchies whose sub-netlist is out.
  std::map<const CDB_SGATE_HIERARCHY*, CDB_SGATE_NETLIST*> m_full_netlists;
};

// The process's manager.
GW_HOST_API SUTIL_FIB_MANAGER* sutil_use_fib_manager();
