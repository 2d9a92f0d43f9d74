#include "sutil_parallel.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <numeric>
#include <string>
#include <unordered_map>

#include "cdb_netlist_io.h"
#include "cdb_sgate_sys.h"
#include "gen_debug.h"
#include "plat_fs.h"
#include "cfg_ini.h"
#include "msg_internal_error.h"
#include "rtl_host_calls.h"
#include "sutil_carry.h"
#include "sutil_masher.h"

namespace {

bool g_one_process_no_pdb = false;

bool is_frame(const CDB_SGATE_NODE* n) {
  return n->get_sgate_type() == CDB_SGATE_IO_ENUM || n->get_sgate_type() == CDB_SGATE_BOUNDARY_ENUM;
}

bool is_register(const CDB_SGATE_NODE* n) {
  if (n->get_sgate_type() == CDB_SGATE_DFF_ENUM) return true;
  return n->is_wysiwyg() && const_cast<CDB_SGATE_NODE*>(n)->cast_to_wysiwyg()->is_lcell_ff();
}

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
      parent[find_root(parent, static_cast<int>(i))] = find_root(parent, index.at(driver));
    }
  }
  group.assign(nodes.size(), -1);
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

bool sutil_parallel_flow_allowed(int flow_type) {
  rtl_host_record_call("sutil_parallel_flow_allowed");
  return flow_type == 0 && cfg_is_on("parallel_synthesis", false) && !sutil_new_parallel_synthesis_disabled();
}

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

void sutil_partition_on_reg_boundary(CDB_SGATE_NETLIST* netlist, CDB_SGATE_HIERARCHY*, bool) {
  rtl_host_record_call("sutil_partition_on_reg_boundary");
  for (CDB_SGATE_NODE* n : netlist->get_nodes()) {
    if (!is_register(n)) continue;
    CDB_SGATE_OTERM* q = rtl_register_q(n);
    if (!q || !q->has_fanout()) continue;
    auto* boundary = new CDB_SGATE_SIMPLE(CDB_SGATE_BOUNDARY_ENUM, nullptr, 1, 1);
    netlist->add_node(boundary);
    CDB_SGATE_OTERM* out = boundary->get_output_term(0);
    out->adopt_fanouts(q);
    q->insert_fanout(boundary->get_input_term(0));
  }
}

void sutil_delete_partition_on_reg_boundary(CDB_SGATE_NETLIST* netlist) {
  rtl_host_record_call("sutil_delete_partition_on_reg_boundary");
  for (CDB_SGATE_NODE* n : netlist->get_nodes()) {
    if (n->get_sgate_type() != CDB_SGATE_BOUNDARY_ENUM) continue;
    if (n->get_input_term(0) && n->get_output_term(0)) sutil_excise_buffer(n);
    netlist->destroy_node(n);
  }
}

void sutil_get_partition_netlists(CDB_SGATE_HIERARCHY*, CDB_SGATE_NETLIST* netlist,
                                  SUTIL_PARTITION_BOUNDARIES& boundaries,
                                  std::vector<CDB_SGATE_NETLIST*>& partitions, bool) {
  rtl_host_record_call("sutil_get_partition_netlists");
  const std::vector<CDB_SGATE_NODE*> nodes = netlist->get_nodes();
  std::vector<int> group;
  const int groups = gate_groups(nodes, false, group);
  boundaries = SUTIL_PARTITION_BOUNDARIES();
  boundaries.m_first_new_id = netlist->next_id();
  if (groups == 0) return;

  // Pack the groups, largest first, into the lightest of at most SUTIL_MAX_PARTITIONS partitions.
  std::vector<unsigned> size(groups, 0);
  for (int g : group)
    if (g >= 0) ++size[g];
  std::vector<int> order(groups);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return size[a] > size[b]; });
  const unsigned count = std::min<unsigned>(groups, SUTIL_MAX_PARTITIONS);
  std::vector<unsigned> load(count, 0);
  std::vector<int> part_of_group(groups);
  for (int g : order) {
    unsigned lightest = static_cast<unsigned>(std::min_element(load.begin(), load.end()) - load.begin());
    part_of_group[g] = static_cast<int>(lightest);
    load[lightest] += size[g];
  }

  // Each partition gives its new nodes ids from a range of its own above the main netlist's.
  const uint64_t base = netlist->next_id();
  const uint64_t stride = std::max<uint64_t>(1, (UINT32_MAX - 1 - base) / (count + 1));
  const size_t first = partitions.size();
  boundaries.m_parts.resize(count);
  for (unsigned p = 0; p < count; ++p) {
    auto* part = new CDB_SGATE_NETLIST(netlist->get_name().c_str());
    part->m_partition_id = static_cast<int>(p);
    part->set_next_id(static_cast<uint32_t>(base + stride * (p + 1)));
    partitions.push_back(part);
  }
  std::unordered_map<const CDB_SGATE_NODE*, int> part_of;
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (group[i] < 0) continue;
    const int p = part_of_group[group[i]];
    part_of[nodes[i]] = p;
    netlist->unlink_node(nodes[i]);
    partitions[first + p]->add_node(nodes[i]);
  }
  // Cut the connections between a partition and the frame.
  for (unsigned p = 0; p < count; ++p) {
    CDB_SGATE_NETLIST* part = partitions[first + p];
    SUTIL_PARTITION_BOUNDARIES::PART& record = boundaries.m_parts[p];
    std::unordered_map<CDB_SGATE_OTERM*, CDB_SGATE_OTERM*> in_pin;
    for (CDB_SGATE_NODE* n : part->get_nodes()) {
      for (CDB_SGATE_ITERM* in : n->iterms()) {
        if (!in || !in->get_source()) continue;
        CDB_SGATE_OTERM* source = in->get_source();
        if (!is_frame(source->get_my_node())) continue;
        auto it = in_pin.find(source);
        if (it == in_pin.end()) {
          std::string name = "gw_part_in_" + std::to_string(record.m_in.size());
          auto* pin = new CDB_SGATE_IO(name.c_str(), CDB_IO_INPUT);
          part->add_node(pin);
          record.m_in.push_back(source);
          it = in_pin.emplace(source, pin->get_output_term(0)).first;
        }
        in->insert_fanin(it->second);
      }
      for (CDB_SGATE_OTERM* out : n->oterms()) {
        if (!out) continue;
        for (CDB_SGATE_ITERM* fanout : out->get_fanout_vector()) {
          CDB_SGATE_NODE* load_node = fanout->get_my_node();
          if (!is_frame(load_node)) continue;
          std::string name = "gw_part_out_" + std::to_string(record.m_out.size());
          auto* pin = new CDB_SGATE_IO(name.c_str(), CDB_IO_OUTPUT);
          part->add_node(pin);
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
      if (name.rfind("gw_part_in_", 0) == 0) {
        index = std::stoul(name.substr(11));
        CDB_ASSERT(index < record.m_in.size());
        CDB_SGATE_OTERM* pin_out = n->get_output_term(0);
        record.m_in[index]->adopt_fanouts(pin_out, pin_out->is_inverted());
      } else if (name.rfind("gw_part_out_", 0) == 0) {
        index = std::stoul(name.substr(12));
        CDB_ASSERT(index < record.m_out.size());
        CDB_SGATE_ITERM* frame = record.m_out[index];
        CDB_SGATE_ITERM* pin_in = n->get_input_term(0);
        if (pin_in->get_source()) {
          const bool inverted = frame->is_inverted() ^ pin_in->is_inverted();
          frame->insert_fanin(pin_in->get_source());
          frame->set_inverted(inverted);
        } else {
          // A tied or unconnected pin passes its constant (unconnected reads GND).
          const bool value = pin_in->is_tied() ? !pin_in->is_inverted() : false;
          frame->disconnect_from_source();
          frame->set_constant(value ^ frame->is_inverted());
        }
      } else {
        MSG_INTERNAL_ERROR::report("partition pin of the frame", "CDB", __FILE__, __LINE__);
      }
    }
    for (CDB_SGATE_NODE* pin : pins) part->destroy_node(pin);
    for (CDB_SGATE_NODE* n : part->get_nodes()) {
      part->unlink_node(n);
      netlist->add_node(n);
    }
    delete part;
  }
  partitions.clear();
  boundaries.m_parts.clear();
  netlist->set_dirty();
  return whole;
}

void sutil_fix_new_dff_and_latch_names(CDB_SGATE_NETLIST* netlist, uint32_t first_new_id) {
  rtl_host_record_call("sutil_fix_new_dff_and_latch_names");
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
    CDB_SGATE_NODE* n = *it;
    if (n->get_id() < first_new_id || !n->get_name().empty() || n->get_instance_name()) continue;
    if (n->get_sgate_type() != CDB_SGATE_DFF_ENUM && n->get_sgate_type() != CDB_SGATE_LATCH_ENUM) continue;
    n->set_string_name("syn_" + std::to_string(n->get_id()));
  }
}

void sutil_parallel_dump(CDB_SGATE_HIERARCHY* hierarchy, CDB_SGATE_NETLIST* netlist, const char* format,
                         const char* tag, int k, int partition) {
  if (!cfg_is_on("rtl_allow_dumps", false)) return;
  SUTIL_NETLIST_DUMPER dumper = sutil_get_netlist_dumper();
  if (!dumper) return;
  // The format is "%s%d" and a suffix: tag, k, then the suffix as it stands.
  std::string text = std::string(tag ? tag : "") + std::to_string(k);
  const char* suffix = format ? format : "";
  if (std::strncmp(suffix, "%s%d", 4) == 0) suffix += 4;
  text += suffix;
  if (partition >= 0) text += "_p" + std::to_string(partition);
  dumper(hierarchy, netlist, text.c_str());
}

void sutil_set_synthesis_running_with_one_process_no_pdb(bool on) { g_one_process_no_pdb = on; }
bool sutil_synthesis_running_with_one_process_no_pdb() { return g_one_process_no_pdb; }

namespace {
std::string g_partition_dir;
}  // namespace

void sutil_parallel_set_partition_dir(const std::string& dir) { g_partition_dir = dir; }
const std::string& sutil_parallel_get_partition_dir() { return g_partition_dir; }

std::string sutil_parallel_partition_file(const char* tag, int id) {
  return g_partition_dir + "/" + (tag ? tag : "") + "_p" + std::to_string(id) + ".gwn";
}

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
    return true;
  } catch (const CDB_NETLIST_FILE_ERROR& e) {
    msg_local_debug("OPT", 2, "Partition %d cannot be read: %s", id, e.what());
    return false;
  }
}

bool sutil_parallel_write_and_delete_partition(const char* tag, int id, CDB_SGATE_HIERARCHY* hierarchy) {
  rtl_host_record_call("sutil_parallel_write_and_delete_partition");
  std::unique_ptr<CDB_SGATE_HIERARCHY> owned(hierarchy);
  if (g_partition_dir.empty() || !hierarchy || !hierarchy->get_netlist()) return false;
  const std::string path = sutil_parallel_partition_file(tag, id);
  const std::string temp = path + ".tmp";
  try {
    cdb_write_netlist_file(hierarchy->get_netlist(), temp);
  } catch (const CDB_NETLIST_FILE_ERROR& e) {
    msg_local_debug("OPT", 2, "Partition %d cannot be written: %s", id, e.what());
    return false;
  }
  return plat_replace_file(temp, path) == 0;
}
