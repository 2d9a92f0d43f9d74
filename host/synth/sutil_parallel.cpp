/*
 * Splits a synthesised netlist into independent pieces, has helper processes work on them and
 * joins the results into the main netlist again. The cut moves gates out and records, per piece,
 * which frame terminals were severed; merging later finds them by the numbers in the temporary
 * pins' names. Between the two, pieces travel as files in a temporary directory: serialise writes
 * them, the process runner hands them out over named pipes, and deserialise reads back what the
 * helpers left. A helper's side reads a partition, takes a snapshot of its registers, and
 * afterwards writes the partition before its removed-register list. The partition directory and
 * the table of partitions read are process-wide state that these steps share, so one run must end
 * before another begins.
 */
#include "sutil_parallel.h"

#include <algorithm>
#include <cstring>
#include <cinttypes>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <numeric>
#include <string>
#include <map>
#include <unordered_map>

#include "cdb_netlist_io.h"
#include "cmp_facade.h"
#include "msg_service.h"
#include "plat_pipe.h"
#include "plat_proc.h"
#include "cdb_sgate_sys.h"
#include "gen_debug.h"
#include "plat_fs.h"
#include "cfg_ini.h"
#include "msg_internal_error.h"
#include "rtl_host_calls.h"
#include "sutil_carry.h"
#include "sutil_masher.h"

namespace {

// Current mode only. That a run took place in memory is kept apart in the flag below, which
// outlives switching this one off.
bool g_one_process_no_pdb = false;
// The partitions of the run were run from memory in this process (one-process mode).
bool g_ran_from_memory = false;

// Frame nodes stay in the main netlist while gates are moved into partitions, so connections to
// them are where the cut is made. The node must not be null.
bool is_frame(const CDB_SGATE_NODE* n) {
  return n->get_sgate_type() == CDB_SGATE_IO_ENUM || n->get_sgate_type() == CDB_SGATE_BOUNDARY_ENUM;
}

// Covers plain registers and WYSIWYG cells that act as flip-flops. Latches do not count here, so
// they never cut a group; register_keys adds them by a test of its own.
bool is_register(const CDB_SGATE_NODE* n) {
  if (n->get_sgate_type() == CDB_SGATE_DFF_ENUM) return true;
  return n->is_wysiwyg() && const_cast<CDB_SGATE_NODE*>(n)->cast_to_wysiwyg()->is_lcell_ff();
}

// Finds the representative of i's set and halves the path on the way. With parents 3->2->1->0, a
// search from 3 relinks 3 to 1, steps to 1, and answers 0. A root is its own parent, which is what
// ends the loop.
int find_root(std::vector<int>& parent, int i) {
  while (parent[i] != i) {
    parent[i] = parent[parent[i]];
    i = parent[i];
  }
  return i;
}

// The connected groups of the gates (frame nodes excluded); with cut_at_registers, register
// outputs do not join groups either. Answers each gate's group (-1 for frame nodes) in node-list
// order and the group count.
int gate_groups(const std::vector<CDB_SGATE_NODE*>& nodes, bool cut_at_registers, std::vector<int>& group) {
  // Maps a node to its position, which is its number in the union-find. The lookup of a driver
  // below uses at(), so each non-frame driver that joins a group must itself be in the node list,
  // or it throws.
  std::unordered_map<const CDB_SGATE_NODE*, int> index;
  for (size_t i = 0; i < nodes.size(); ++i) index[nodes[i]] = static_cast<int>(i);
  std::vector<int> parent(nodes.size());
  std::iota(parent.begin(), parent.end(), 0);
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (is_frame(nodes[i])) continue;
    for (CDB_SGATE_ITERM* in : nodes[i]->iterms()) {
      if (!in || !in->get_source()) continue;
      CDB_SGATE_NODE* driver = in->get_source()->get_my_node();
      if (is_frame(driver) || (cut_at_registers && is_register(driver))) continue;
      // Hangs the gate's root under its driver's root. If both are in one set already, the root is
      // assigned to itself and nothing changes.
      parent[find_root(parent, static_cast<int>(i))] = find_root(parent, index.at(driver));
    }
  }
  group.assign(nodes.size(), -1);
  // Roots get dense group numbers in the order their first gate appears, so the same node order
  // gives the same numbering. For the list pin, g1, g2, g3 where g1 drives g3, the groups are -1,
  // 0, 1, 0 and the count is 2.
  std::unordered_map<int, int> number;
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (is_frame(nodes[i])) continue;
    int root = find_root(parent, static_cast<int>(i));
    auto it = number.emplace(root, static_cast<int>(number.size())).first;
    group[i] = it->second;
  }
  return static_cast<int>(number.size());
}

}  // namespace

// Only flow type 0 qualifies, and the parallel_synthesis setting is off unless configured, so
// parallel runs have to be asked for.
bool sutil_parallel_flow_allowed(int flow_type) {
  rtl_host_record_call("sutil_parallel_flow_allowed");
  return flow_type == 0 && cfg_is_on("parallel_synthesis", false) && !sutil_new_parallel_synthesis_disabled();
}

// Registers cut the groups here even if no boundary nodes exist yet, so a caller can learn the
// number before changing the netlist. A netlist of frame nodes alone gives 0.
int sutil_get_num_partitions(CDB_SGATE_NETLIST* netlist) {
  std::vector<int> group;
  int groups = gate_groups(netlist->get_nodes(), true, group);
  return std::min(groups, static_cast<int>(SUTIL_MAX_PARTITIONS));
}

bool sutil_netlist_has_boundary_sgates(CDB_SGATE_NETLIST* netlist) {
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it)
    if ((*it)->get_sgate_type() == CDB_SGATE_BOUNDARY_ENUM) return true;
  return false;
}

// Puts a one-input, one-output boundary node behind each used register output. The partitioner
// treats boundary nodes as frame, so logic on the two sides of a register can land in different
// partitions. A register whose output has no fanout needs no cut and is skipped.
void sutil_partition_on_reg_boundary(CDB_SGATE_NETLIST* netlist, CDB_SGATE_HIERARCHY*, bool) {
  rtl_host_record_call("sutil_partition_on_reg_boundary");
  for (CDB_SGATE_NODE* n : netlist->get_nodes()) {
    if (!is_register(n)) continue;
    CDB_SGATE_OTERM* q = rtl_register_q(n);
    if (!q || !q->has_fanout()) continue;
    auto* boundary = new CDB_SGATE_SIMPLE(CDB_SGATE_BOUNDARY_ENUM, nullptr, 1, 1);
    netlist->add_node(boundary);
    CDB_SGATE_OTERM* out = boundary->get_output_term(0);
    // The old fanouts must move before the boundary input is attached to q. In the other order the
    // boundary's own input would be among the fanouts adopted, and the node would drive itself.
    out->adopt_fanouts(q);
    q->insert_fanout(boundary->get_input_term(0));
  }
}

// Undoes sutil_partition_on_reg_boundary. Boundary nodes are frame nodes and so remain in the main
// netlist throughout, which is where this looks for them; the gates must have been merged back
// first.
void sutil_delete_partition_on_reg_boundary(CDB_SGATE_NETLIST* netlist) {
  rtl_host_record_call("sutil_delete_partition_on_reg_boundary");
  for (CDB_SGATE_NODE* n : netlist->get_nodes()) {
    if (n->get_sgate_type() != CDB_SGATE_BOUNDARY_ENUM) continue;
    // The buffer is taken out of the signal path before the node is destroyed. A boundary node
    // lacking either terminal passes no signal and is destroyed directly.
    if (n->get_input_term(0) && n->get_output_term(0)) sutil_excise_buffer(n);
    netlist->destroy_node(n);
  }
}

// Moves every non-frame gate into one of the new netlists and replaces each severed connection by
// a temporary pin. The new netlists are appended to partitions and belong to the caller until
// sutil_merge_netlists deletes them. Merging pairs partitions and records by index from 0, so the
// vector has to be empty on entry.
void sutil_get_partition_netlists(CDB_SGATE_HIERARCHY*, CDB_SGATE_NETLIST* netlist,
                                  SUTIL_PARTITION_BOUNDARIES& boundaries,
                                  std::vector<CDB_SGATE_NETLIST*>& partitions, bool) {
  rtl_host_record_call("sutil_get_partition_netlists");
  const std::vector<CDB_SGATE_NODE*> nodes = netlist->get_nodes();
  std::vector<int> group;
  const int groups = gate_groups(nodes, false, group);
  boundaries = SUTIL_PARTITION_BOUNDARIES();
  // Taken before any partition exists, so that every id from here on belongs to a node made during
  // the run; merging compacts the ids starting at this one. It is set even when there is nothing
  // to partition.
  boundaries.m_first_new_id = netlist->next_id();
  if (groups == 0) return;

  // Pack the groups, largest first, into the lightest of at most SUTIL_MAX_PARTITIONS partitions.
  std::vector<unsigned> size(groups, 0);
  // A group's weight is its number of gates; frame nodes carry -1 and weigh nothing.
  for (int g : group)
    if (g >= 0) ++size[g];
  std::vector<int> order(groups);
  std::iota(order.begin(), order.end(), 0);
  // The stable sort keeps groups of equal size in node-list order, so the same netlist is split
  // the same way each time.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return size[a] > size[b]; });
  const unsigned count = std::min<unsigned>(groups, SUTIL_MAX_PARTITIONS);
  std::vector<unsigned> load(count, 0);
  std::vector<int> part_of_group(groups);
  // With two partitions and groups of 5, 4, 3 and 3 gates, 5 goes to partition 0, 4 to 1, 3 to 1
  // (load 7) and the last 3 to 0 (load 8). Ties go to the lower number. There are at least as many
  // groups as partitions and each group has a gate, so no partition stays empty.
  for (int g : order) {
    unsigned lightest = static_cast<unsigned>(std::min_element(load.begin(), load.end()) - load.begin());
    part_of_group[g] = static_cast<int>(lightest);
    load[lightest] += size[g];
  }

  // Each partition gives its new nodes ids from a range of its own above the main netlist's.
  const uint64_t base = netlist->next_id();
  // Spreads the free 32-bit ids over count + 1 equal ranges; the first is left to the main
  // netlist. With base 1000 and 4 partitions the stride is 858993258, so partition 0 starts at
  // 858994258. The arithmetic is 64-bit so the products cannot wrap, and the minimum of 1 keeps
  // the start ids distinct.
  const uint64_t stride = std::max<uint64_t>(1, (UINT32_MAX - 1 - base) / (count + 1));
  const size_t first = partitions.size();
  boundaries.m_parts.resize(count);
  for (unsigned p = 0; p < count; ++p) {
    auto* part = new CDB_SGATE_NETLIST(netlist->get_name().c_str());
    // The removed-register database of a partition is found by this id, so it has to equal the
    // partition's index.
    part->m_partition_id = static_cast<int>(p);
    part->set_next_id(static_cast<uint32_t>(base + stride * (p + 1)));
    partitions.push_back(part);
  }
  std::unordered_map<const CDB_SGATE_NODE*, int> part_of;
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (group[i] < 0) continue;
    const int p = part_of_group[group[i]];
    part_of[nodes[i]] = p;
    // A node leaves the main netlist before it joins the partition, so it is in one netlist at a
    // time. The loop walks the copied node list, which the unlinking leaves alone.
    netlist->unlink_node(nodes[i]);
    partitions[first + p]->add_node(nodes[i]);
  }
  // Cut the connections between a partition and the frame.
  for (unsigned p = 0; p < count; ++p) {
    CDB_SGATE_NETLIST* part = partitions[first + p];
    SUTIL_PARTITION_BOUNDARIES::PART& record = boundaries.m_parts[p];
    // One temporary input pin per frame source and partition: two gates of a partition reading the
    // same source share a pin and a single m_in entry.
    std::unordered_map<CDB_SGATE_OTERM*, CDB_SGATE_OTERM*> in_pin;
    for (CDB_SGATE_NODE* n : part->get_nodes()) {
      for (CDB_SGATE_ITERM* in : n->iterms()) {
        if (!in || !in->get_source()) continue;
        CDB_SGATE_OTERM* source = in->get_source();
        if (!is_frame(source->get_my_node())) continue;
        auto it = in_pin.find(source);
        if (it == in_pin.end()) {
          // The number in the name is the index the source gets in m_in at the push below. The
          // name is the only link that survives the trip through a file, so the prefix and the
          // numbering must agree with what sutil_merge_netlists parses.
          std::string name = "gw_part_in_" + std::to_string(record.m_in.size());
          auto* pin = new CDB_SGATE_IO(name.c_str(), CDB_IO_INPUT);
          part->add_node(pin);
          record.m_in.push_back(source);
          it = in_pin.emplace(source, pin->get_output_term(0)).first;
        }
        in->insert_fanin(it->second);
      }
      // Outputs get one pin per frame input, not one per driver. Each frame input then has its own
      // m_out entry and may end up with a driver or polarity of its own.
      for (CDB_SGATE_OTERM* out : n->oterms()) {
        if (!out) continue;
        for (CDB_SGATE_ITERM* fanout : out->get_fanout_vector()) {
          CDB_SGATE_NODE* load_node = fanout->get_my_node();
          if (!is_frame(load_node)) continue;
          std::string name = "gw_part_out_" + std::to_string(record.m_out.size());
          auto* pin = new CDB_SGATE_IO(name.c_str(), CDB_IO_OUTPUT);
          part->add_node(pin);
          // The inversion is saved and set again after the detach, so that the frame input keeps
          // its own polarity while it is unconnected. Merging combines it with whatever polarity
          // the partition's pin has by then.
          const bool inverted = fanout->is_inverted();
          out->delete_fanout(fanout);
          fanout->set_inverted(inverted);
          pin->get_input_term(0)->insert_fanin(out);
          record.m_out.push_back(fanout);
        }
      }
    }
  }
  cdb_sgate_set_synthesis_running_in_parallel();
}

// Reconnects the frame terminals, moves the gates back and deletes the partition netlists; both
// containers are empty afterwards. Returns true only when there is one non-null partition for each
// record. A null partition is passed over: its frame terminals stay as the cut left them and the
// result is false, while the others are still merged.
bool sutil_merge_netlists(CDB_SGATE_NETLIST* netlist, SUTIL_PARTITION_BOUNDARIES& boundaries,
                          std::vector<CDB_SGATE_NETLIST*>& partitions) {
  rtl_host_record_call("sutil_merge_netlists");
  bool whole = partitions.size() == boundaries.m_parts.size();
  for (size_t p = 0; p < partitions.size() && p < boundaries.m_parts.size(); ++p) {
    CDB_SGATE_NETLIST* part = partitions[p];
    if (!part) {
      whole = false;
      continue;
    }
    const SUTIL_PARTITION_BOUNDARIES::PART& record = boundaries.m_parts[p];
    std::vector<CDB_SGATE_NODE*> pins;
    for (CDB_SGATE_NODE* n : part->get_nodes()) {
      if (n->get_sgate_type() != CDB_SGATE_IO_ENUM) continue;
      pins.push_back(n);
      const std::string& name = n->get_name();
      unsigned long index = 0;
      // The prefix is 11 characters, so "gw_part_in_7" gives index 7; the output prefix below is
      // 12. The index is checked against the record before use.
      if (name.rfind("gw_part_in_", 0) == 0) {
        index = std::stoul(name.substr(11));
        CDB_ASSERT(index < record.m_in.size());
        CDB_SGATE_OTERM* pin_out = n->get_output_term(0);
        // The recorded source takes over the pin's fanouts. An inversion on the pin's output is
        // handed along so that it is not lost with the pin.
        record.m_in[index]->adopt_fanouts(pin_out, pin_out->is_inverted());
      } else if (name.rfind("gw_part_out_", 0) == 0) {
        index = std::stoul(name.substr(12));
        CDB_ASSERT(index < record.m_out.size());
        CDB_SGATE_ITERM* frame = record.m_out[index];
        CDB_SGATE_ITERM* pin_in = n->get_input_term(0);
        if (pin_in->get_source()) {
          // Two inversions cancel: a frame input that is inverted, fed through a pin that is also
          // inverted, reads the new driver uninverted. This is computed before insert_fanin and
          // set after it, so the result does not depend on what connecting does to the flag.
          const bool inverted = frame->is_inverted() ^ pin_in->is_inverted();
          frame->insert_fanin(pin_in->get_source());
          frame->set_inverted(inverted);
        } else {
          // A tied or unconnected pin passes its constant (unconnected reads GND).
          const bool value = pin_in->is_tied() ? !pin_in->is_inverted() : false;
          frame->disconnect_from_source();
          // The frame input's own inversion is folded into the constant. A pin tied to 1 in front
          // of an inverted frame input gives the constant 0; an unconnected pin there gives 1.
          frame->set_constant(value ^ frame->is_inverted());
        }
      } else {
        // The real pins of the design never leave the main netlist, so an I/O node here with
        // neither prefix is an internal error.
        MSG_INTERNAL_ERROR::report("partition pin of the frame", "CDB", __FILE__, __LINE__);
      }
    }
    // The temporary pins are destroyed once they are bypassed and before the gates are moved, so
    // none of them reaches the main netlist.
    for (CDB_SGATE_NODE* pin : pins) part->destroy_node(pin);
    for (CDB_SGATE_NODE* n : part->get_nodes()) {
      part->unlink_node(n);
      netlist->add_node(n);
    }
    delete part;
  }
  partitions.clear();
  boundaries.m_parts.clear();
  // The partitions gave their new nodes ids spread over the whole id range; they get the ids
  // after the netlist's own again, so that the next id stays near the node count (tables
  // indexed by node id, such as the LUT mapper's, are sized by it).
  if (boundaries.m_first_new_id != 0) netlist->compact_ids_from(boundaries.m_first_new_id);
  netlist->set_dirty();
  // The merge ends the parallel run: its partition files go.
  sutil_parallel_remove_partition_dir();
  return whole;
}

// Names registers and latches created since first_new_id that have neither a name nor an instance
// name, such as "syn_120" for id 120. The name keeps the id it was made from, so the ids should be
// final by then; merging renumbers the new nodes.
void sutil_fix_new_dff_and_latch_names(CDB_SGATE_NETLIST* netlist, uint32_t first_new_id) {
  rtl_host_record_call("sutil_fix_new_dff_and_latch_names");
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
    CDB_SGATE_NODE* n = *it;
    if (n->get_id() < first_new_id || !n->get_name().empty() || n->get_instance_name()) continue;
    if (n->get_sgate_type() != CDB_SGATE_DFF_ENUM && n->get_sgate_type() != CDB_SGATE_LATCH_ENUM) continue;
    n->set_string_name("syn_" + std::to_string(n->get_id()));
  }
}

// Hands the netlist to the registered dumper under a composed name; without the rtl_allow_dumps
// setting or a dumper nothing happens. Tag "map", k 3, format "%s%d_post" and partition 2 give
// "map3_post_p2". A negative partition adds no ending.
void sutil_parallel_dump(CDB_SGATE_HIERARCHY* hierarchy, CDB_SGATE_NETLIST* netlist, const char* format,
                         const char* tag, int k, int partition) {
  if (!cfg_is_on("rtl_allow_dumps", false)) return;
  SUTIL_NETLIST_DUMPER dumper = sutil_get_netlist_dumper();
  if (!dumper) return;
  // The format is "%s%d" and a suffix: tag, k, then the suffix as it stands.
  std::string text = std::string(tag ? tag : "") + std::to_string(k);
  // The format is never used as one: a leading "%s%d" is cut off and the rest is copied literally,
  // even if it holds percent signs.
  const char* suffix = format ? format : "";
  if (std::strncmp(suffix, "%s%d", 4) == 0) suffix += 4;
  text += suffix;
  if (partition >= 0) text += "_p" + std::to_string(partition);
  dumper(hierarchy, netlist, text.c_str());
}

// Switching the mode on also records that the partitions were run in this process. Switching it
// off leaves that record, so sutil_parallel_deserialize can still tell that the netlists in hand
// are the results. The record is dropped there or by the next serialise.
void sutil_set_synthesis_running_with_one_process_no_pdb(bool on) {
  g_one_process_no_pdb = on;
  if (on) g_ran_from_memory = true;
}
bool sutil_synthesis_running_with_one_process_no_pdb() { return g_one_process_no_pdb; }

namespace {
// Empty means that there are no partition files. Whatever directory is named here is deleted with
// its contents by sutil_parallel_remove_partition_dir, also when it came from
// sutil_parallel_set_partition_dir.
std::string g_partition_dir;
// The partition netlists read in this process and not written back yet, by partition id.
std::map<int, const CDB_SGATE_NETLIST*> g_read_partitions;
// Must be set before helpers are started; while it is empty, the run fails with a message. The
// extra arguments go at the end of every helper's command line.
std::string g_helper_program;
std::vector<std::string> g_helper_args;
}  // namespace

void sutil_parallel_set_partition_dir(const std::string& dir) { g_partition_dir = dir; }
const std::string& sutil_parallel_get_partition_dir() { return g_partition_dir; }

// Tag "map" and id 2 give "map_p2.gwn" in the partition directory. Both processes build the name
// here, so they must use the same tag; a null tag counts as empty.
std::string sutil_parallel_partition_file(const char* tag, int id) {
  return g_partition_dir + "/" + (tag ? tag : "") + "_p" + std::to_string(id) + ".gwn";
}

// Reads one partition and wraps it in a new hierarchy, which takes the netlist over; the caller
// gets the netlist pointer only for use. Both results are null when it returns false. Failures go
// to the debug log rather than being posted as errors.
bool sutil_parallel_read_partition(const char* tag, int id, CDB_SGATE_NETLIST** netlist,
                                   CDB_SGATE_HIERARCHY** hierarchy) {
  rtl_host_record_call("sutil_parallel_read_partition");
  *netlist = nullptr;
  *hierarchy = nullptr;
  if (g_partition_dir.empty() || id < 0) {
    msg_local_debug("OPT", 2, "Partition %d cannot be read: no partition directory", id);
    return false;
  }
  const std::string path = sutil_parallel_partition_file(tag, id);
  try {
    std::string name;
    std::unique_ptr<CDB_SGATE_NETLIST> nl = cdb_read_netlist_file(path, &name);
    auto* h = new CDB_SGATE_HIERARCHY(name.empty() ? "top" : name);
    *netlist = nl.get();
    h->set_netlist(nl.release());
    *hierarchy = h;
    // Lets sutil_parallel_create_removed_reg_db find the netlist for its snapshot. The pointer is
    // not owned, and sutil_parallel_write_and_delete_partition drops the entry before the netlist
    // is gone.
    g_read_partitions[id] = *netlist;
    return true;
  } catch (const CDB_NETLIST_FILE_ERROR& e) {
    msg_local_debug("OPT", 2, "Partition %d cannot be read: %s", id, e.what());
    return false;
  }
}

// Takes ownership of the hierarchy in every case, so it is gone after the call even when the
// result is false. The partition's register database must still exist at this point, because the
// removed registers are worked out from the netlist here.
bool sutil_parallel_write_and_delete_partition(const char* tag, int id, CDB_SGATE_HIERARCHY* hierarchy) {
  rtl_host_record_call("sutil_parallel_write_and_delete_partition");
  std::unique_ptr<CDB_SGATE_HIERARCHY> owned(hierarchy);
  if (hierarchy && hierarchy->get_netlist()) {
    // The partition's database learns which registers the run removed before the netlist goes.
    // (It goes by the id the netlist carries, as the database was made by it.)
    const CDB_SGATE_NETLIST* nl = hierarchy->get_netlist();
    if (SUTIL_REMOVED_REG_DB* db = sutil_get_removed_reg_manager()->find_partition_db(nl->m_partition_id))
      db->note_removed(nl);
    for (auto it = g_read_partitions.begin(); it != g_read_partitions.end(); ++it)
      if (it->second == nl) {
        g_read_partitions.erase(it);
        break;
      }
  }
  if (g_partition_dir.empty() || !hierarchy || !hierarchy->get_netlist()) return false;
  const std::string path = sutil_parallel_partition_file(tag, id);
  // The netlist is written under a temporary name and takes the final name only when complete. If
  // writing fails, a file already under the final name stays as it was.
  const std::string temp = path + ".tmp";
  try {
    cdb_write_netlist_file(hierarchy->get_netlist(), temp);
  } catch (const CDB_NETLIST_FILE_ERROR& e) {
    msg_local_debug("OPT", 2, "Partition %d cannot be written: %s", id, e.what());
    return false;
  }
  return plat_replace_file(temp, path) == 0;
}

// ---------------------------------------------------------------------------------------------
// Serialising the partitions
// ---------------------------------------------------------------------------------------------

namespace {

// Posts the error to the user and repeats it in the debug log. The text is passed as an argument,
// never as the format, so percent signs in paths or helper output do no harm.
void post_parallel_error(const std::string& text) {
  MSG_E e;
  e.fill_args("Parallel synthesis: %1!s!", text);
  e.post();
  msg_local_debug("OPT", 1, "Parallel synthesis: %s", text.c_str());
}

}  // namespace

// May be called repeatedly: once the name is empty it does nothing. Removal errors are swallowed,
// and the name is forgotten even if some files remain.
void sutil_parallel_remove_partition_dir() {
  if (g_partition_dir.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(g_partition_dir, ec);
  g_partition_dir.clear();
}

// Starts a run: it removes the previous directory and clears the memory flag and the table of read
// partitions, then writes one file per partition, numbered by its place in the vector. The
// netlists stay with the caller. After a failed write the directory stays set until a merge or the
// next serialise removes it.
bool sutil_parallel_serialize(CMP_FACADE*, const char* tag, int k, CDB_SGATE_HIERARCHY*,
                              std::vector<CDB_SGATE_NETLIST*>& partitions) {
  rtl_host_record_call("sutil_parallel_serialize");
  sutil_parallel_remove_partition_dir();
  g_ran_from_memory = false;
  g_read_partitions.clear();
  const std::string dir = plat_make_temp_dir("gw_parallel_");
  if (dir.empty()) {
    post_parallel_error("cannot make a temporary directory for the partitions");
    return false;
  }
  g_partition_dir = dir;
  for (size_t i = 0; i < partitions.size(); ++i) {
    const std::string path = sutil_parallel_partition_file(tag, static_cast<int>(i));
    try {
      cdb_write_netlist_file(partitions[i], path);
    } catch (const CDB_NETLIST_FILE_ERROR& e) {
      post_parallel_error("cannot write partition " + std::to_string(i) + " of section " + std::to_string(k) + ": " +
                          e.what());
      return false;
    }
  }
  return true;
}

// Replaces each partition in the vector by the one its helper wrote back. The count must match the
// vector. All files are read before any old netlist is deleted, so a read failure leaves the
// caller's partitions untouched.
bool sutil_parallel_deserialize(const char* tag, int k, CDB_SGATE_HIERARCHY*, std::vector<CDB_SGATE_NETLIST*>& partitions,
                                int n) {
  rtl_host_record_call("sutil_parallel_deserialize");
  if (n != static_cast<int>(partitions.size())) return false;
  // Partitions run in this process from memory are the results already.
  if (g_ran_from_memory) {
    // The flag counts for one call only, so a later run through files is not mistaken for one from
    // memory.
    g_ran_from_memory = false;
    return true;
  }
  std::vector<std::unique_ptr<CDB_SGATE_NETLIST>> read(partitions.size());
  for (int i = 0; i < n; ++i) {
    try {
      read[i] = cdb_read_netlist_file(sutil_parallel_partition_file(tag, i));
    } catch (const CDB_NETLIST_FILE_ERROR& e) {
      post_parallel_error("cannot read partition " + std::to_string(i) + " of section " + std::to_string(k) +
                          " back: " + e.what());
      return false;
    }
  }
  // Registers the helpers removed are added to whichever database is current in this process; the
  // helpers' own databases ended with their processes.
  SUTIL_REMOVED_REG_DB* db = sutil_get_removed_reg_manager()->get_current_removed_reg_db();
  // The partitions as they were cut make way for what the helpers made of them: their nodes are
  // not removed from the design, so whoever watches node deletions is not told of them.
  void* hook_context = nullptr;
  const CDB_NODE_DELETION_HOOK hook = cdb_get_node_deletion_hook(&hook_context);
  cdb_set_node_deletion_hook(nullptr, nullptr);
  // Pointers into the old partitions die here. The boundary records stay usable because they hold
  // terminals of frame nodes only, and those live in the main netlist.
  for (int i = 0; i < n; ++i) {
    delete partitions[i];
    partitions[i] = read[i].release();
  }
  // The hook is process-wide, so it has to be back, with its context, before anything else deletes
  // a node. No return may be added between its removal and this line.
  cdb_set_node_deletion_hook(hook, hook_context);
  for (int i = 0; i < n; ++i) {
    // A partition whose run removed nothing (or none that ran) has no register file.
    std::ifstream in(sutil_parallel_removed_reg_file(tag, i), std::ios::binary);
    std::string line;
    // Each line is one register name with the writer's escapes undone: a backslash before n
    // becomes a line break, and a backslash before anything else yields that character. A single
    // backslash at the end of a line is kept as it is.
    while (db && std::getline(in, line)) {
      std::string name;
      for (size_t c = 0; c < line.size(); ++c) {
        if (line[c] == '\\' && c + 1 < line.size()) {
          ++c;
          name += line[c] == 'n' ? '\n' : line[c];
        } else {
          name += line[c];
        }
      }
      msg_local_debug("OPT", 2, "Register %s was removed in partition %d", name.c_str(), i);
      db->add_removed(name);
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Removed-register databases
// ---------------------------------------------------------------------------------------------

namespace {

// An unnamed register goes by the same "syn_" and id form that sutil_fix_new_dff_and_latch_names
// gives, so both speak of it alike as long as its id does not change.
std::string register_key(const CDB_SGATE_NODE* n) {
  if (!n->get_name().empty()) return n->get_name();
  return "syn_" + std::to_string(n->get_id());
}

std::vector<std::string> register_keys(const CDB_SGATE_NETLIST* netlist) {
  std::vector<std::string> keys;
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
    const CDB_SGATE_NODE* n = *it;
    if (n->get_sgate_type() == CDB_SGATE_DFF_ENUM || n->get_sgate_type() == CDB_SGATE_LATCH_ENUM || is_register(n))
      keys.push_back(register_key(n));
  }
  // std::set_difference in note_removed needs both lists sorted by the same order.
  std::sort(keys.begin(), keys.end());
  return keys;
}

}  // namespace

void SUTIL_REMOVED_REG_DB::take_snapshot(const CDB_SGATE_NETLIST* netlist) { m_snapshot = register_keys(netlist); }

// Records the names that were in the snapshot and are missing now. With a snapshot of a, b, c and
// a netlist holding a, c, d, only b is added; the new d is no removal. The present state becomes
// the snapshot, so a second call reports just what went since this one. A renamed register counts
// as removed.
void SUTIL_REMOVED_REG_DB::note_removed(const CDB_SGATE_NETLIST* netlist) {
  const std::vector<std::string> now = register_keys(netlist);
  std::vector<std::string> gone;
  std::set_difference(m_snapshot.begin(), m_snapshot.end(), now.begin(), now.end(), std::back_inserter(gone));
  for (std::string& g : gone) m_removed.push_back(std::move(g));
  m_snapshot = now;
}

// m_current copies m_main, and members are initialised in declaration order, so m_main must be
// declared ahead of m_current.
SUTIL_REMOVED_REG_MANAGER::SUTIL_REMOVED_REG_MANAGER() : m_main(new SUTIL_REMOVED_REG_DB("main")), m_current(m_main) {}

// The main and the partition databases are owned here. m_current only points at one of them and
// must not be deleted as well.
SUTIL_REMOVED_REG_MANAGER::~SUTIL_REMOVED_REG_MANAGER() {
  for (auto& p : m_partitions) delete p.second;
  delete m_main;
}

SUTIL_REMOVED_REG_DB* SUTIL_REMOVED_REG_MANAGER::find_partition_db(int id) const {
  for (const auto& p : m_partitions)
    if (p.first == id) return p.second;
  return nullptr;
}

// A database with the same id is replaced, so ids stay unique. The new one becomes current and
// belongs to the manager.
SUTIL_REMOVED_REG_DB* SUTIL_REMOVED_REG_MANAGER::create_partition_db(const std::string& name, int id) {
  delete_partition_db(id);
  auto* db = new SUTIL_REMOVED_REG_DB(name);
  m_partitions.emplace_back(id, db);
  m_current = db;
  return db;
}

void SUTIL_REMOVED_REG_MANAGER::delete_partition_db(int id) {
  for (auto it = m_partitions.begin(); it != m_partitions.end(); ++it) {
    if (it->first != id) continue;
    // The current pointer falls back to the main database before its target is deleted. If another
    // database is current, it stays so.
    if (m_current == it->second) m_current = m_main;
    delete it->second;
    m_partitions.erase(it);
    return;
  }
}

// Every database pointer handed out earlier is invalid after this, including the one to the main
// database.
void SUTIL_REMOVED_REG_MANAGER::reset() {
  for (auto& p : m_partitions) delete p.second;
  m_partitions.clear();
  delete m_main;
  m_main = new SUTIL_REMOVED_REG_DB("main");
  m_current = m_main;
}

// One manager per process, made at the first call. Helper processes have their own, which is why
// removed names come back through files.
SUTIL_REMOVED_REG_MANAGER* sutil_get_removed_reg_manager() {
  static SUTIL_REMOVED_REG_MANAGER manager;
  return &manager;
}

std::string sutil_parallel_removed_reg_file(const char* tag, int id) {
  return g_partition_dir + "/" + (tag ? tag : "") + "_p" + std::to_string(id) + ".regs";
}

// Call it after sutil_parallel_read_partition and before the netlist is changed: the snapshot is
// what later removals are measured against. If no read partition matches, no snapshot is taken.
void sutil_parallel_create_removed_reg_db(const char* tag, int id) {
  rtl_host_record_call("sutil_parallel_create_removed_reg_db");
  SUTIL_REMOVED_REG_DB* db =
      sutil_get_removed_reg_manager()->create_partition_db(std::string(tag ? tag : "") + "_p" + std::to_string(id), id);
  // The id carried by the netlist decides; the file's id counts only for a netlist whose own id is
  // negative.
  for (const auto& [file_id, netlist] : g_read_partitions)
    if (netlist->m_partition_id == id || (file_id == id && netlist->m_partition_id < 0)) {
      db->take_snapshot(netlist);
      break;
    }
}

// Writes the names collected for the partition, one to a line, and then deletes the database
// whether or not the writing worked. It has to follow sutil_parallel_write_and_delete_partition,
// which fills the database. Without a database it returns false.
bool sutil_parallel_write_and_delete_removed_reg_db(const char* tag, int id) {
  rtl_host_record_call("sutil_parallel_write_and_delete_removed_reg_db");
  SUTIL_REMOVED_REG_MANAGER* manager = sutil_get_removed_reg_manager();
  SUTIL_REMOVED_REG_DB* db = manager->find_partition_db(id);
  if (!db) return false;
  bool ok = !g_partition_dir.empty();
  if (ok) {
    std::string text;
    for (const std::string& name : db->get_removed()) {
      // Line breaks separate the names in the file, so one inside a name is escaped, and so is the
      // backslash that marks escapes.
      for (char c : name) {
        if (c == '\\') text += "\\\\";
        else if (c == '\n') text += "\\n";
        else text += c;
      }
      text += '\n';
    }
    const std::string path = sutil_parallel_removed_reg_file(tag, id);
    std::ofstream out(path + ".tmp", std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    // The stream is tested after closing, so that an error in the final flush also counts; only
    // then does the file take its final name.
    ok = out.good() && plat_replace_file(path + ".tmp", path) == 0;
  }
  manager->delete_partition_db(id);
  return ok;
}

// ---------------------------------------------------------------------------------------------
// Helper processes
// ---------------------------------------------------------------------------------------------

void sutil_parallel_set_helper_program(const std::string& path, const std::vector<std::string>& extra_args) {
  g_helper_program = path;
  g_helper_args = extra_args;
}

const std::string& sutil_parallel_get_helper_program() { return g_helper_program; }

// In milliseconds, at least one second: a setting of 0 or below gives 1000, the default of 900
// gives 900000. The value is widened before the multiplication, so large settings do not overflow
// an int.
int64_t sutil_parallel_helper_time_limit_ms() {
  const int seconds = cfg_get_int_value("prtl_helper_time_limit", 900);
  return static_cast<int64_t>(seconds < 1 ? 1 : seconds) * 1000;
}

namespace {

// Longest wait on one helper's pipe or process before the loop turns to the next. It keeps one
// slow helper from holding up the others.
constexpr int64_t k_slice_ms = 10;

// One running helper with its pipes and its share of the partitions. It goes from SEND to WAIT for
// each partition, back to SEND while more remain, then to ENDING and DONE.
struct SUTIL_HELPER {
  int m_id = 0;
  PLAT_PROCESS m_process;
  PLAT_NAMED_PIPE m_to;
  PLAT_NAMED_PIPE m_from;
  std::string m_output;
  std::string m_debug_log;
  std::vector<int> m_partitions;
  // Index into m_partitions of the one being sent or awaited. It advances when the answer arrives,
  // so it equals the size in ENDING and DONE.
  size_t m_next = 0;
  enum { SEND, WAIT, ENDING, DONE } m_state = SEND;
  // When the current state was entered. The time limit therefore applies to each step and not to
  // the helper's whole run.
  uint64_t m_since = 0;
};

// A helper's debug lines go into this process's debug log, marked with the helper.
void copy_helper_debug_log(const SUTIL_HELPER& h) {
  if (h.m_debug_log.empty()) return;
  std::ifstream in(h.m_debug_log, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) msg_local_debug("OPT", 1, "[helper %d] %s", h.m_id, line.c_str());
}

// The last lines of a helper's output, for an error.
std::string output_tail(const std::string& path) {
  // A missing or empty file gives an empty string, so the result can be appended to an error as it
  // is. Of 1000 characters the last 400 are kept, after "...".
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (text.size() > 400) text = "..." + text.substr(text.size() - 400);
  return text.empty() ? "" : " (its output: " + text + ")";
}

// Replaces each byte outside the printable ASCII range by a question mark, so a garbled answer can
// be quoted in an error.
std::string printable(const char* text) {
  std::string s;
  for (const char* p = text; *p; ++p) s += (*p >= 32 && *p < 127) ? *p : '?';
  return s;
}

// Writes every current setting as key=value, so the helpers run under the values this process has
// now, including those changed since its start.
bool write_settings_file(const std::string& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const auto& kv : cfg_get_all_values()) out << kv.first << '=' << kv.second << '\n';
  out.close();
  return out.good();
}

}  // namespace

// Runs all partitions and returns once every helper has ended, or at the first failure, when all
// are stopped. sutil_parallel_serialize must have made the directory and a helper program must be
// set. Results are left in the partition files; sutil_parallel_deserialize fetches them.
bool sutil_parallel_run_partitions_in_processes(CMP_FACADE* facade, const char* tag, const char* k,
                                                int num_partitions) {
  rtl_host_record_call("sutil_parallel_run_partitions_in_processes");
  if (num_partitions <= 0) return true;
  if (g_partition_dir.empty()) {
    post_parallel_error("the partitions were not written, so no helper process can run them");
    return false;
  }
  if (g_helper_program.empty()) {
    post_parallel_error("no helper program is known to this host, so no helper process can run the partitions");
    return false;
  }
  const std::string section = k ? k : "";
  const int64_t limit_ms = sutil_parallel_helper_time_limit_ms();
  const std::string settings = g_partition_dir + "/settings.ini";
  if (!write_settings_file(settings)) {
    post_parallel_error("cannot write the settings for the helper processes to " + settings);
    return false;
  }
  const unsigned count = std::min<unsigned>(static_cast<unsigned>(num_partitions), SUTIL_MAX_HELPERS);
  std::vector<std::unique_ptr<SUTIL_HELPER>> helpers;
  // Any failure stops every helper: the destructors kill and reap what still runs and close
  // (and remove) the pipes.
  auto fail = [&](const std::string& text) {
    for (auto& h : helpers) {
      h->m_process.kill();
      copy_helper_debug_log(*h);
    }
    helpers.clear();
    post_parallel_error(text);
    return false;
  };
  for (unsigned i = 0; i < count; ++i) {
    auto h = std::make_unique<SUTIL_HELPER>();
    h->m_id = static_cast<int>(i);
    // Deals the partitions out in turn: with 10 partitions and 4 helpers, helper 1 gets 1, 5 and
    // 9. There are no more helpers than partitions, so each has at least one and can begin in
    // SEND.
    for (int p = static_cast<int>(i); p < num_partitions; p += static_cast<int>(count)) h->m_partitions.push_back(p);
    const std::string n = std::to_string(i);
    const std::string to_name = PLAT_NAMED_PIPE::name_for(g_partition_dir, "to_helper_" + n);
    const std::string from_name = PLAT_NAMED_PIPE::name_for(g_partition_dir, "from_helper_" + n);
    std::string error;
    // Both pipes are created before the process starts, because their names go onto its command
    // line.
    if (!h->m_to.create(to_name, &error) || !h->m_from.create(from_name, &error)) return fail(error);
    h->m_output = g_partition_dir + "/helper_" + n + ".out";
    std::vector<std::string> argv = {g_helper_program, "parallel-helper", "--helper", n, "--section", section,
                                     "--partition-dir", g_partition_dir, "--in-pipe", to_name, "--out-pipe",
                                     from_name, "--ini", settings, "--lut-size",
                                     std::to_string(CDB_LUTMASK::max_num_inputs)};
    if (facade) {
      argv.push_back("--family");
      argv.push_back(std::to_string(facade->get_device_family()));
      argv.push_back("--hierarchy");
      argv.push_back(facade->get_design_name());
    }
    // Each helper logs into a file of its own, which is copied into this process's log when the
    // helper ends or the run fails.
    if (gen_debug_is_open()) {
      h->m_debug_log = g_partition_dir + "/helper_" + n + ".log";
      argv.push_back("--debug-log");
      argv.push_back(h->m_debug_log);
      argv.push_back("--debug-level");
      argv.push_back(std::to_string(gen_debug_get_level()));
    }
    argv.insert(argv.end(), g_helper_args.begin(), g_helper_args.end());
    if (!h->m_process.start(argv, h->m_output, &error)) return fail("cannot start helper " + n + ": " + error);
    msg_local_debug("OPT", 2, "Started helper %u (process %lld) for %zu partitions", i, h->m_process.id(),
                    h->m_partitions.size());
    h->m_since = plat_ticks_ms();
    helpers.push_back(std::move(h));
  }
  (void)tag;

  // One thread serves all helpers: each pass looks once at every helper not yet done, waiting a
  // slice at a time.
  for (;;) {
    bool all_done = true;
    for (auto& hp : helpers) {
      SUTIL_HELPER& h = *hp;
      if (h.m_state == SUTIL_HELPER::DONE) continue;
      all_done = false;
      const int partition = h.m_next < h.m_partitions.size() ? h.m_partitions[h.m_next] : -1;
      // Taken before the pipe or process is looked at, and acted on only if that brings nothing,
      // so an answer that arrives just past the limit is still accepted.
      const bool waited_too_long = static_cast<int64_t>(plat_ticks_ms() - h.m_since) > limit_ms;
      int status = 0;
      if (h.m_state == SUTIL_HELPER::SEND) {
        char message[64];
        // The last message carries " Finished" so that the helper knows to end after it. For
        // partitions 1 and 5 the texts are "Partition    1 is ready" and "Partition    5 is ready
        // Finished"; the number is padded to four places.
        const bool last = h.m_next + 1 == h.m_partitions.size();
        const int length =
            std::snprintf(message, sizeof message, "Partition %4d is ready%s", partition, last ? " Finished" : "");
        h.m_to.set_time_limit_ms(k_slice_ms);
        // A full write moves on and 0 means to try again in the next pass. A negative or partial
        // count ends the run, since the rest of a message is never resent.
        const int wrote = h.m_to.write(message, length);
        if (wrote == length) {
          msg_local_debug("OPT", 2, "To helper %d: %s", h.m_id, message);
          h.m_state = SUTIL_HELPER::WAIT;
          h.m_since = plat_ticks_ms();
        } else if (wrote != 0) {
          return fail("cannot tell helper " + std::to_string(h.m_id) + " of partition " + std::to_string(partition));
        } else if (h.m_process.wait(0, &status)) {
          return fail("helper " + std::to_string(h.m_id) + " " + h.m_process.end_text() +
                      " before it took partition " + std::to_string(partition) + output_tail(h.m_output));
        } else if (waited_too_long) {
          return fail("helper " + std::to_string(h.m_id) + " did not take partition " + std::to_string(partition) +
                      " within " + std::to_string(limit_ms / 1000) + " seconds (prtl_helper_time_limit)");
        }
      } else if (h.m_state == SUTIL_HELPER::WAIT) {
        // One byte more than is read, for the terminator added before the comparison.
        char answer[513];
        h.m_from.set_time_limit_ms(k_slice_ms);
        int got = h.m_from.read(answer, 512);
        // A helper may write its answer and end between the read and the look at its process:
        // what it left in the pipe is read once more before its end counts as no answer.
        bool ended = false;
        if (got == 0 && h.m_process.wait(0, &status)) {
          ended = true;
          const int late = h.m_from.read(answer, 512);
          if (late > 0) got = late;
        }
        if (got > 0) {
          answer[got] = '\0';
          // The answer must match exactly, for example "Helper    2 is done". It names the helper
          // and not the partition, which is enough because a helper has one partition outstanding
          // at a time.
          char expected[32];
          std::snprintf(expected, sizeof expected, "Helper %4d is done", h.m_id);
          if (std::strcmp(answer, expected) != 0)
            return fail("helper " + std::to_string(h.m_id) + " answered \"" + printable(answer) +
                        "\" for partition " + std::to_string(partition));
          msg_local_debug("OPT", 2, "From helper %d: %s", h.m_id, answer);
          ++h.m_next;
          h.m_state = h.m_next < h.m_partitions.size() ? SUTIL_HELPER::SEND : SUTIL_HELPER::ENDING;
          h.m_since = plat_ticks_ms();
          if (ended) {
            // It has ended already: as the end after its last partition, or too early.
            if (h.m_state == SUTIL_HELPER::SEND)
              return fail("helper " + std::to_string(h.m_id) + " " + h.m_process.end_text() +
                          " before it took partition " + std::to_string(h.m_partitions[h.m_next]) +
                          output_tail(h.m_output));
            // The process was already waited for above, so its exit status is judged here and the
            // helper skips ENDING.
            if (status != 0)
              return fail("helper " + std::to_string(h.m_id) + " " + h.m_process.end_text() +
                          " after its last partition" + output_tail(h.m_output));
            h.m_state = SUTIL_HELPER::DONE;
            copy_helper_debug_log(h);
          }
        } else if (got < 0) {
          return fail("cannot read the answer of helper " + std::to_string(h.m_id));
        } else if (ended) {
          return fail("helper " + std::to_string(h.m_id) + " " + h.m_process.end_text() +
                      " without answering for partition " + std::to_string(partition) + output_tail(h.m_output));
        } else if (waited_too_long) {
          return fail("helper " + std::to_string(h.m_id) + " did not answer for partition " +
                      std::to_string(partition) + " within " + std::to_string(limit_ms / 1000) +
                      " seconds (prtl_helper_time_limit)");
        }
      } else {
        // Its last partition is answered: the helper ends by itself.
        if (h.m_process.wait(k_slice_ms, &status)) {
          if (status != 0)
            return fail("helper " + std::to_string(h.m_id) + " " + h.m_process.end_text() +
                        " after its last partition" + output_tail(h.m_output));
          h.m_state = SUTIL_HELPER::DONE;
          copy_helper_debug_log(h);
        } else if (waited_too_long) {
          return fail("helper " + std::to_string(h.m_id) + " did not end within " +
                      std::to_string(limit_ms / 1000) + " seconds of its last answer (prtl_helper_time_limit)");
        }
      }
    }
    // True only if a whole pass found every helper done at its start, so one further pass follows
    // the end of the last helper.
    if (all_done) break;
  }
  return true;
}
