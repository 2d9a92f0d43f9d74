/*
 * Lends a hierarchy a sub-netlist by moving all nodes out of its full netlist, and later moves
 * them back. While the sub-netlist is out, the manager owns the emptied full netlist, and its map
 * entry marks the hierarchy as busy. The allocate hook runs after the nodes have arrived in the
 * sub-netlist, the delete hook before they leave it. The hooks must therefore be set before
 * construction to take effect there. Public operations also log their calls.
 */
#include "sutil_fib_manager.h"

#include <algorithm>

#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "map_lut.h"
#include "rtl_host_calls.h"

// The netlist info functions of sub-netlists: the mappers' transient record of an output terminal.
void ftm_allocate_transient_info(CDB_SGATE_OTERM* oterm) { map_ftm_allocate_transient_info(oterm); }
void ftm_delete_transient_info(CDB_SGATE_OTERM* oterm) { map_ftm_delete_transient_info(oterm); }

namespace {

// Moves every node of `from` into `to`, keeping node ids, and makes `to` hand out ids above all
// that either netlist has used.
void move_nodes(CDB_SGATE_NETLIST* from, CDB_SGATE_NETLIST* to) {
  for (CDB_SGATE_NODE* node : from->get_nodes()) {
    from->unlink_node(node);
    to->add_node(node);
  }
  // Nodes keep their ids, so the receiver must not hand out one already used. If the source's next
  // id is 120 and the receiver's is 40, the receiver continues at 120; a higher receiver value
  // stays.
  if (from->next_id() > to->next_id()) to->set_next_id(from->next_id());
  to->m_node_debug_counter = std::max(to->m_node_debug_counter, from->m_node_debug_counter);
}

// A null hook means nothing to do, and empty output slots of a node are skipped.
void run_hook(CDB_SGATE_NETLIST* netlist, FTM_INFO_FUNCTION hook) {
  if (!hook) return;
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it)
    for (CDB_SGATE_OTERM* o : (*it)->oterms())
      if (o) hook(o);
}

}  // namespace

// Frees the emptied full netlists still held; one that was stitched back has left the map and
// belongs to its hierarchy.
SUTIL_FIB_MANAGER::~SUTIL_FIB_MANAGER() {
  for (auto& entry : m_full_netlists) delete entry.second;
}

void SUTIL_FIB_MANAGER::set_transient_info_functions(FTM_INFO_FUNCTION allocate,
                                                     FTM_INFO_FUNCTION remove) {
  rtl_host_record_call("SUTIL_FIB_MANAGER::set_transient_info_functions");
  m_allocate = allocate;
  m_delete = remove;
}

bool SUTIL_FIB_MANAGER::construct_and_return_subnetlist(CDB_SGATE_HIERARCHY* hierarchy) {
  CDB_ASSERT(hierarchy != nullptr);
  rtl_host_record_call("SUTIL_FIB_MANAGER::construct_and_return_subnetlist");
  // Has to come before the netlist is released, so that a refusal leaves the hierarchy as it was.
  if (!cfg_is_on("rapid_recompile", false)) return false;
  CDB_ASSERT(!has_subnetlist(hierarchy));
  CDB_SGATE_NETLIST* full = hierarchy->release_netlist();
  CDB_ASSERT(full != nullptr);
  auto* sub = new CDB_SGATE_NETLIST(full->get_name().c_str());
  sub->m_is_subnet = true;
  move_nodes(full, sub);
  // From here on has_subnetlist answers true, and stitching can find the full netlist.
  m_full_netlists[hierarchy] = full;
  hierarchy->set_netlist(sub);
  run_hook(sub, m_allocate);
  return true;
}

void SUTIL_FIB_MANAGER::stitch_back_and_return_full_netlist(CDB_SGATE_HIERARCHY* hierarchy) {
  CDB_ASSERT(hierarchy != nullptr);
  rtl_host_record_call("SUTIL_FIB_MANAGER::stitch_back_and_return_full_netlist");
  auto it = m_full_netlists.find(hierarchy);
  if (it == m_full_netlists.end()) return;
  CDB_SGATE_NETLIST* full = it->second;
  // Dropping the entry ends the manager's ownership and lets the hierarchy have a sub-netlist
  // again later.
  m_full_netlists.erase(it);
  CDB_SGATE_NETLIST* sub = hierarchy->release_netlist();
  if (sub) {
    // The hook needs the nodes still in the sub-netlist, which is empty and can be deleted after
    // the move. Nodes created meanwhile move back too, and the id counter goes with them.
    run_hook(sub, m_delete);
    move_nodes(sub, full);
    delete sub;
  }
  hierarchy->set_netlist(full);
}

void SUTIL_FIB_MANAGER::invalidate_node(CDB_SGATE_NETLIST*, CDB_SGATE_NODE*) {
  rtl_host_record_call("SUTIL_FIB_MANAGER::invalidate_node");
}

void SUTIL_FIB_MANAGER::dump_fibs_to_invalidate(CDB_SGATE_HIERARCHY*, const char*, int) {
  rtl_host_record_call("SUTIL_FIB_MANAGER::dump_fibs_to_invalidate");
}

// Made on the first call and shared by all callers, including its hooks and map.
SUTIL_FIB_MANAGER* sutil_use_fib_manager() {
  static SUTIL_FIB_MANAGER manager;
  return &manager;
}
