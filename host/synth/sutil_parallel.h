// Parallel synthesis in the stand-in host: whether the flow may run in parallel, boundary nodes on
// register outputs, cutting a netlist into partition netlists and merging them back.
//
// Partitions. Pins and boundary nodes form the frame and stay in the main netlist; every other
// gate moves into the partition of its connected group (groups meet only through the frame), and
// groups are packed into at most SUTIL_MAX_PARTITIONS partitions of similar size. A partition
// reads a frame signal through an input pin "gw_part_in_<i>" and drives a frame input through an
// output pin "gw_part_out_<j>"; SUTIL_PARTITION_BOUNDARIES keeps, per partition, the frame
// terminal of every such pin, so that merging reconnects the frame to whatever the partition
// holds by then. Each partition numbers its new nodes in a range of its own.
#pragma once

#include "gw_export.h"

#include <cstdint>
#include <string>
#include <vector>

class CDB_SGATE_HIERARCHY;
class CDB_SGATE_ITERM;
class CDB_SGATE_NETLIST;
class CDB_SGATE_OTERM;

constexpr unsigned SUTIL_MAX_PARTITIONS = 4;

// Type 0: the parallel section of the RTL flow, allowed with the ini switch parallel_synthesis
// while no disable reason is set. Type 1 (parallel multi-level synthesis) is never allowed here.
GW_HOST_API bool sutil_parallel_flow_allowed(int flow_type);
// The number of partitions the netlist would be cut into at its register outputs.
GW_HOST_API int sutil_get_num_partitions(CDB_SGATE_NETLIST* netlist);
GW_HOST_API bool sutil_netlist_has_boundary_sgates(CDB_SGATE_NETLIST* netlist);
// Puts a boundary node (sgate type 67, one input, one output) between every register output that
// has fanout and its fanouts.
GW_HOST_API void sutil_partition_on_reg_boundary(CDB_SGATE_NETLIST* netlist, CDB_SGATE_HIERARCHY* hierarchy, bool flag);
// Removes every boundary node; its fanouts read its input instead.
GW_HOST_API void sutil_delete_partition_on_reg_boundary(CDB_SGATE_NETLIST* netlist);

struct SUTIL_PARTITION_BOUNDARIES {
  struct PART {
    std::vector<CDB_SGATE_OTERM*> m_in;   // frame signal read by pin gw_part_in_<i>
    std::vector<CDB_SGATE_ITERM*> m_out;  // frame input driven by pin gw_part_out_<j>
  };
  std::vector<PART> m_parts;
  uint32_t m_first_new_id = 0;  // the main netlist's next id when it was cut
};

// Moves the gates of netlist into partition netlists (appended to partitions, which the caller
// owns until merged) and marks synthesis as running in parallel. A netlist without gates gives no
// partition.
GW_HOST_API void sutil_get_partition_netlists(CDB_SGATE_HIERARCHY* hierarchy, CDB_SGATE_NETLIST* netlist,
                                  SUTIL_PARTITION_BOUNDARIES& boundaries,
                                  std::vector<CDB_SGATE_NETLIST*>& partitions, bool flag);
// Moves every node of the partitions back into netlist, reconnects the frame and deletes the
// partition netlists (partitions is emptied). A partition missing from the vector (null) leaves
// its frame inputs unconnected; answers false then.
GW_HOST_API bool sutil_merge_netlists(CDB_SGATE_NETLIST* netlist, SUTIL_PARTITION_BOUNDARIES& boundaries,
                          std::vector<CDB_SGATE_NETLIST*>& partitions);
// Names the registers and latches a partition created that have neither a name nor an instance
// name after their ids.
GW_HOST_API void sutil_fix_new_dff_and_latch_names(CDB_SGATE_NETLIST* netlist, uint32_t first_new_id);

// The netlist dump of a parallel run: with the ini switch rtl_allow_dumps on, the registered
// netlist dumper writes the netlist under the name format(tag, k) (and "_p<partition>" when
// partition >= 0).
GW_HOST_API void sutil_parallel_dump(CDB_SGATE_HIERARCHY* hierarchy, CDB_SGATE_NETLIST* netlist, const char* format,
                         const char* tag, int k, int partition);

// One-process mode: partitions are run in this process from memory, without partition files.
GW_HOST_API void sutil_set_synthesis_running_with_one_process_no_pdb(bool on);
bool sutil_synthesis_running_with_one_process_no_pdb();

// Partition files. They live in one directory (the main process makes a private temporary one
// and tells its helpers); a partition is the netlist file "<tag>_p<id>.gwn" there.
void sutil_parallel_set_partition_dir(const std::string& dir);
const std::string& sutil_parallel_get_partition_dir();
std::string sutil_parallel_partition_file(const char* tag, int id);
// Reads partition id into a new hierarchy that holds it (the caller owns the hierarchy). False,
// with a debug line naming the file and the problem, when there is no directory, the file is
// missing or it does not read as a netlist.
GW_HOST_API bool sutil_parallel_read_partition(const char* tag, int id, CDB_SGATE_NETLIST** netlist,
                                   CDB_SGATE_HIERARCHY** hierarchy);
// Writes the hierarchy's netlist as partition id (through a temporary file, so a reader never
// sees half a partition) and deletes the hierarchy with its netlist. False when it cannot write.
GW_HOST_API bool sutil_parallel_write_and_delete_partition(const char* tag, int id, CDB_SGATE_HIERARCHY* hierarchy);
