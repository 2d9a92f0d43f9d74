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
class CMP_FACADE;
class CDB_SGATE_ITERM;
class CDB_SGATE_NETLIST;
class CDB_SGATE_OTERM;

constexpr unsigned SUTIL_MAX_PARTITIONS = 4;
// Helper processes of a parallel run: each serves every SUTIL_MAX_HELPERS-th partition.
constexpr unsigned SUTIL_MAX_HELPERS = 2;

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
// and tells its helpers); a partition is the netlist file "<tag>_p<id>.gwn" there, and the
// registers its run removed the file "<tag>_p<id>.regs" (one name a line).
GW_HOST_API void sutil_parallel_set_partition_dir(const std::string& dir);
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

// Writes the partitions (which stay in memory) as partition files of a new private temporary
// directory. False, with an error posted, when a file cannot be written.
GW_HOST_API bool sutil_parallel_serialize(CMP_FACADE* facade, const char* tag, int k, CDB_SGATE_HIERARCHY* hierarchy,
                                          std::vector<CDB_SGATE_NETLIST*>& partitions);
// Reads the n partitions back from their files in place of the ones in memory (which are
// deleted) and adds the registers each partition's run removed to the current removed-register
// database. Partitions that were run in this process from memory are kept as they are. When a
// file cannot be read, nothing is replaced and the answer is false (with an error posted).
GW_HOST_API bool sutil_parallel_deserialize(const char* tag, int k, CDB_SGATE_HIERARCHY* hierarchy,
                                            std::vector<CDB_SGATE_NETLIST*>& partitions, int n);
// Removes the partition directory with everything in it and forgets it.
void sutil_parallel_remove_partition_dir();

// The program started as a helper process (gwhost, which names itself here) and the arguments
// it passes on to each helper after the helper-mode ones; "" when none.
GW_HOST_API void sutil_parallel_set_helper_program(const std::string& path,
                                                   const std::vector<std::string>& extra_args = {});
const std::string& sutil_parallel_get_helper_program();
// Runs the num_partitions partition files in helper processes: up to SUTIL_MAX_HELPERS programs
// started in the helper mode, each told of its partitions in turn over a named pipe and answering
// on another. A helper that ends, or does not answer within the time limit of the ini setting
// prtl_helper_time_limit (seconds), fails the run: every helper is stopped, an error naming the
// helper and the partition is posted and the answer is false. No helper outlives the call.
GW_HOST_API bool sutil_parallel_run_partitions_in_processes(CMP_FACADE* facade, const char* tag, const char* k,
                                                            int num_partitions);
// The time limit of the helpers' answers, in milliseconds.
GW_HOST_API int64_t sutil_parallel_helper_time_limit_ms();

// The removed-register databases: the names of the registers a run removed. The main process's
// database collects, at the read-back, what the run of each partition removed; a partition's
// database is made when its partition is read and written next to the partition file.
class GW_HOST_API SUTIL_REMOVED_REG_DB {
 public:
  explicit SUTIL_REMOVED_REG_DB(std::string name) : m_name(std::move(name)) {}
  const std::string& get_name() const { return m_name; }
  const std::vector<std::string>& get_removed() const { return m_removed; }
  void add_removed(const std::string& name) { m_removed.push_back(name); }
  // The registers of a netlist at the start of a run; note_removed records those that are gone.
  void take_snapshot(const CDB_SGATE_NETLIST* netlist);
  void note_removed(const CDB_SGATE_NETLIST* netlist);

 private:
  std::string m_name;
  std::vector<std::string> m_snapshot;
  std::vector<std::string> m_removed;
};

class GW_HOST_API SUTIL_REMOVED_REG_MANAGER {
 public:
  SUTIL_REMOVED_REG_MANAGER();
  ~SUTIL_REMOVED_REG_MANAGER();
  SUTIL_REMOVED_REG_DB* get_current_removed_reg_db() const { return m_current; }
  void set_current_removed_reg_db(SUTIL_REMOVED_REG_DB* db) { m_current = db; }
  SUTIL_REMOVED_REG_DB* get_main_removed_reg_db() const { return m_main; }
  // The database of a partition (null when none was made).
  SUTIL_REMOVED_REG_DB* find_partition_db(int id) const;
  // Makes the partition's database the current one (replacing an older one of the same id).
  SUTIL_REMOVED_REG_DB* create_partition_db(const std::string& name, int id);
  // Deletes the partition's database; the main one becomes current when it was.
  void delete_partition_db(int id);
  // Forgets every record (a new run).
  void reset();

 private:
  SUTIL_REMOVED_REG_DB* m_main = nullptr;
  SUTIL_REMOVED_REG_DB* m_current = nullptr;
  std::vector<std::pair<int, SUTIL_REMOVED_REG_DB*>> m_partitions;
};

// The process's manager (it always exists).
GW_HOST_API SUTIL_REMOVED_REG_MANAGER* sutil_get_removed_reg_manager();
// Makes the database of partition id, which must have been read, and makes it current.
GW_HOST_API void sutil_parallel_create_removed_reg_db(const char* tag, int id);
// Writes the database of partition id next to its partition file and deletes it. False when
// there is none or it cannot be written.
GW_HOST_API bool sutil_parallel_write_and_delete_removed_reg_db(const char* tag, int id);
std::string sutil_parallel_removed_reg_file(const char* tag, int id);
