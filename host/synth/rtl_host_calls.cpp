/*
 * Keeps the process-wide state behind a set of host calls and runs small passes that edit or
 * measure a gate netlist. The state is one struct reached through host_state(). Functions that log
 * themselves go through rtl_host_record_call, which turns the name into a small id, appends it and
 * then runs the hook. The passes rewire terminals in place: rtl_armor_smeks inserts buffers behind
 * states, while rtl_excise_protect_buffers and rtl_sweep_wires take buffers out through
 * bypass_buffer before destroying them. rtl_host_calls_reset restores the starting values between
 * runs but keeps the table of names.
 */
#include "rtl_host_calls.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "cdb_sgate_sys.h"
#include "gen_debug.h"

namespace {

// Hash of the call-name table, so that a name is looked up without building a string.
struct CALL_NAME_HASH {
  using is_transparent = void;
  // A std::string key converts to string_view here, so a stored name and a looked-up one hash
  // alike. Together with std::equal_to<> in the map, the transparent tag lets find take a
  // string_view directly.
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct RTL_HOST_STATE {
  std::vector<uint32_t> m_calls;  // index into m_call_names per recorded call
  // Each distinct name once, as a key of m_call_ids (whose keys do not move), by its index.
  std::unordered_map<std::string, uint32_t, CALL_NAME_HASH, std::equal_to<>> m_call_ids;
  // The inverse of m_call_ids: entry i points at the key whose value is i. The two grow together,
  // and an id stays valid for as long as neither is cleared.
  std::vector<const std::string*> m_call_names;
  // The names last recorded, by the address the caller gave (a few dozen literals, some called for
  // every gate): a name met again at the same address is compared, not hashed and looked up.
  struct RECENT {
    // Null marks a slot not yet used, and m_id means nothing until this is set.
    const char* m_address = nullptr;
    uint32_t m_id = 0;
  };
  // One slot per address hash; a different address that lands on the same slot simply replaces the
  // entry, which costs a lookup later but never a wrong id.
  RECENT m_recent[64];
  RTL_HOST_CALL_HOOK m_hook = nullptr;
  void* m_hook_context = nullptr;
  bool m_parallel = false;
  uint32_t m_disable_reasons = 0;  // bit r: reason r
  int m_name_function_status = 0;
  std::unique_ptr<std::mutex> m_name_mutex;
  unsigned m_name_mutex_requests = 0;
  SUTIL_NETLIST_DUMPER m_dumper = nullptr;
  std::string m_memory_log_state;
};

RTL_HOST_STATE& host_state() {
  // Built on first use, so a host call made while other globals are still being initialised finds
  // a constructed state.
  static RTL_HOST_STATE state;
  return state;
}

uint32_t reason_bit(int reason) {
  // The range keeps the shift defined for a 32-bit mask; reason 3, for example, gives 1u << 3 = 8.
  CDB_ASSERT(reason >= 0 && reason < 32);
  return 1u << reason;
}

// Bypasses a single-input buffer: every fanout reads what the buffer's output gave it, with the
// buffer's inversions folded into the fanout. The buffer is left without fanout.
void bypass_buffer(CDB_SGATE_NODE* buffer) {
  CDB_SGATE_ITERM* in = buffer->get_input_term(0);
  CDB_SGATE_OTERM* out = buffer->get_output_term(0);
  // With either terminal absent there is nothing to rewire.
  if (!in || !out) return;
  // Two inversions cancel: an inverted input with an inverted output gives false, and only one of
  // the two gives true, which adopt_fanouts then applies to the moved fanouts.
  bool inv = in->is_inverted() != out->is_inverted();
  if (CDB_SGATE_OTERM* src = in->get_source()) {
    // A buffer that feeds itself has no outside source to hand its fanouts to; rtl_sweep_wires
    // skips such buffers before calling here.
    CDB_ASSERT(src != out);
    src->adopt_fanouts(out, inv);
    return;
  }
  // An input with neither a source nor a constant offers nothing to read, so the fanouts stay
  // where they are.
  if (!in->is_tied()) return;
  // For an input tied to VCC and an inverted output the value is true != true, so 0; a fanout that
  // inverts its input then gets the constant 0 != 1, which is 1.
  bool value = in->is_vcc() != out->is_inverted();
  // A tied input keeps no inversion of its own, so each fanout's inversion is folded into its
  // constant.
  for (CDB_SGATE_ITERM* f : out->fanouts()) f->set_constant(value != f->is_inverted());
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Call log
// ---------------------------------------------------------------------------------------------

void rtl_host_record_call(const char* name) {
  RTL_HOST_STATE& s = host_state();
  if (!name) name = "";
  // Dropping the low three bits puts addresses from the same 8-byte group in one slot: 0x1008 >> 3
  // is 513, and 513 % 64 is slot 1.
  RTL_HOST_STATE::RECENT& recent = s.m_recent[(reinterpret_cast<uintptr_t>(name) >> 3) % 64];
  // The address test must come first: an unused slot holds null, which name can no longer be, so
  // m_call_names is not indexed while it is still empty. The text is compared as well because a
  // caller may reuse a buffer at the same address for another name.
  if (recent.m_address != name || std::strcmp(s.m_call_names[recent.m_id]->c_str(), name) != 0) {
    const std::string_view key(name);
    auto it = s.m_call_ids.find(key);
    if (it == s.m_call_ids.end()) {
      // The new id is the table's size before the push below, so the id and the position of its
      // pointer agree.
      it = s.m_call_ids.emplace(std::string(key), static_cast<uint32_t>(s.m_call_names.size())).first;
      s.m_call_names.push_back(&it->first);
    }
    recent.m_address = name;
    recent.m_id = it->second;
  }
  s.m_calls.push_back(recent.m_id);
  // The entry is already in the log, so a hook that calls rtl_host_calls_made finds this call
  // last.
  if (s.m_hook) s.m_hook(name, s.m_hook_context);
}

std::vector<std::string> rtl_host_calls_made() {
  const RTL_HOST_STATE& s = host_state();
  std::vector<std::string> calls;
  calls.reserve(s.m_calls.size());
  // Ids are expanded into copies of the names, so the result stays usable after the log is
  // cleared.
  for (uint32_t id : s.m_calls) calls.push_back(*s.m_call_names[id]);
  return calls;
}

// Drops only the entries. The name tables and the recent slots stay, so ids cached there still
// point at the right names.
void rtl_host_clear_calls() { host_state().m_calls.clear(); }

void rtl_host_set_call_hook(RTL_HOST_CALL_HOOK hook, void* context) {
  host_state().m_hook = hook;
  // Removing the hook also drops its context, so no stale pointer is kept.
  host_state().m_hook_context = hook ? context : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Parallel synthesis
// ---------------------------------------------------------------------------------------------

bool cdb_sgate_synthesis_is_running_in_parallel() { return host_state().m_parallel; }
void cdb_sgate_set_synthesis_running_in_parallel() { host_state().m_parallel = true; }
void cdb_sgate_clear_synthesis_running_in_parallel() { host_state().m_parallel = false; }

void sutil_set_disable_flag(int reason) {
  rtl_host_record_call("sutil_set_disable_flag");
  host_state().m_disable_reasons |= reason_bit(reason);
}

void sutil_clear_disable_flag(int reason) {
  rtl_host_record_call("sutil_clear_disable_flag");
  // Clears one bit and leaves the others: with reasons 3 and 5 set the mask is 8 + 32 = 40, and
  // clearing 3 leaves 32, so parallel synthesis remains disabled.
  host_state().m_disable_reasons &= ~reason_bit(reason);
}

bool sutil_disable_flag_is_set(int reason) {
  return (host_state().m_disable_reasons & reason_bit(reason)) != 0;
}

bool sutil_new_parallel_synthesis_disabled() { return host_state().m_disable_reasons != 0; }

// ---------------------------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------------------------

int sutil_get_name_function_status() { return host_state().m_name_function_status; }

void sutil_set_syn_id_naming_function() {
  rtl_host_record_call("sutil_set_syn_id_naming_function");
  host_state().m_name_function_status = 1;
}

void sutil_reset_sgate_naming_function() {
  rtl_host_record_call("sutil_reset_sgate_naming_function");
  host_state().m_name_function_status = 0;
}

void sutil_create_generate_string_name_mutex() {
  rtl_host_record_call("sutil_create_generate_string_name_mutex");
  RTL_HOST_STATE& s = host_state();
  // Counts requests, not mutexes: three calls give a count of 3 and one mutex.
  ++s.m_name_mutex_requests;
  // An existing mutex is not replaced, since assigning a new one would destroy the old while it
  // might be in use.
  if (!s.m_name_mutex) s.m_name_mutex = std::make_unique<std::mutex>();
}

bool sutil_generate_string_name_mutex_exists() { return host_state().m_name_mutex != nullptr; }

unsigned sutil_generate_string_name_mutex_requests() { return host_state().m_name_mutex_requests; }

uint32_t sutil_get_max_name_id(const CDB_SGATE_NETLIST* netlist) {
  CDB_ASSERT(netlist != nullptr);
  // An empty netlist yields 0. The result serves as the saved_id later given to
  // sutil_check_name_ids.
  uint32_t max_id = 0;
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it)
    max_id = std::max(max_id, (*it)->get_id());
  return max_id;
}

void sutil_check_name_ids(const CDB_SGATE_NETLIST* netlist, uint32_t saved_id) {
  CDB_ASSERT(netlist != nullptr);
  rtl_host_record_call("sutil_check_name_ids");
  std::vector<uint32_t> fresh;
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it)
    if ((*it)->get_id() > saved_id) fresh.push_back((*it)->get_id());
  // Sorting puts equal ids side by side, so one pass over neighbours finds any repeat. With
  // saved_id 10 and ids 4, 4, 11, 12, 12 the list is 11, 12, 12 and the check fails on 12; the
  // repeated 4 is not looked at.
  std::sort(fresh.begin(), fresh.end());
  bool unique = std::adjacent_find(fresh.begin(), fresh.end()) == fresh.end();
  CDB_ASSERT(unique);
}

// ---------------------------------------------------------------------------------------------
// Netlist dumper
// ---------------------------------------------------------------------------------------------

void sutil_set_netlist_dumper(SUTIL_NETLIST_DUMPER dumper) {
  rtl_host_record_call("sutil_set_netlist_dumper");
  host_state().m_dumper = dumper;
}

SUTIL_NETLIST_DUMPER sutil_get_netlist_dumper() { return host_state().m_dumper; }

// ---------------------------------------------------------------------------------------------
// Fix-ups
// ---------------------------------------------------------------------------------------------

// The stand-in's registers carry their power-up levels explicitly (the netlist reader and the
// passes set them), so no default level needs correcting.
void rtl_correct_default_pwrup_flags(CDB_SGATE_NETLIST* netlist) {
  CDB_ASSERT(netlist != nullptr);
  rtl_host_record_call("rtl_correct_default_pwrup_flags");
}

// Register flags from the action point's settings: the stand-in's action point holds none that
// registers take, so the registers are left as they are.
void opt_set_dff_flags(CDB_SGATE_NETLIST* netlist, HDB_ACTION_PT*) {
  CDB_ASSERT(netlist != nullptr);
  rtl_host_record_call("opt_set_dff_flags");
}

// The MAC and RAM block fix-ups repair block cells of the host's DSP and RAM inference; the
// stand-in's netlists hold no such cells, so they have nothing to repair.
void cdb_sgate_mac_fix_up_loadable_accum(CDB_SGATE_NETLIST* netlist) {
  CDB_ASSERT(netlist != nullptr);
  rtl_host_record_call("cdb_sgate_mac_fix_up_loadable_accum");
}

void cdb_sgate_mac_fix_up_limited_one_level_adder(CDB_SGATE_NETLIST* netlist) {
  CDB_ASSERT(netlist != nullptr);
  rtl_host_record_call("cdb_sgate_mac_fix_up_limited_one_level_adder");
}

void cdb_sgate_mac_fix_up_36_bit_multiplier_with_operand_swapping(CDB_SGATE_NETLIST* netlist) {
  CDB_ASSERT(netlist != nullptr);
  rtl_host_record_call("cdb_sgate_mac_fix_up_36_bit_multiplier_with_operand_swapping");
}

void cdb_sgate_mac_fix_up_four_mult_accum(CDB_SGATE_NETLIST* netlist) {
  CDB_ASSERT(netlist != nullptr);
  rtl_host_record_call("cdb_sgate_mac_fix_up_four_mult_accum");
}

void cdb_sgate_ram_block_fix_up(CDB_SGATE_NETLIST* netlist) {
  CDB_ASSERT(netlist != nullptr);
  rtl_host_record_call("cdb_sgate_ram_block_fix_up");
}

// ---------------------------------------------------------------------------------------------
// State machines and protection buffers
// ---------------------------------------------------------------------------------------------

bool sutil_is_a_protect_buffer(const CDB_SGATE_NODE* node) {
  // Null counts as not protected. The type test also has to precede the cast below, which is valid
  // only for a buffer node.
  if (!node || node->get_sgate_type() != CDB_SGATE_BUFFER_ENUM) return false;
  return static_cast<const CDB_SGATE_BUFFER*>(node)->get_buffer_type() == RTL_PROTECT_BUFFER_TYPE;
}

void rtl_armor_smeks(CDB_SGATE_HIERARCHY* hierarchy, CDB_SGATE_NETLIST* netlist) {
  CDB_ASSERT(hierarchy != nullptr && netlist != nullptr);
  rtl_host_record_call("rtl_armor_smeks");
  for (CDB_STATE_MACHINE* machine : hierarchy->get_machines()) {
    for (CDB_SGATE_NODE* state : machine->get_states()) {
      // States that are null or outside this netlist are passed over here; rtl_sanity_check_smeks
      // is the strict check for them.
      if (!state || !netlist->contains(state)) continue;
      CDB_SGATE_OTERM* out = state->get_output_term(0);
      if (!out || !out->has_fanout()) continue;
      // Skipping a state that already feeds just one protection buffer, uninverted, keeps a second
      // run from stacking another buffer behind it.
      if (out->has_fanout_exactly(1) && !out->first_fanout()->is_inverted() &&
          sutil_is_a_protect_buffer(out->first_fanout()->get_my_node()))
        continue;
      auto* buffer = new CDB_SGATE_BUFFER(nullptr, RTL_PROTECT_BUFFER_TYPE);
      netlist->add_node(buffer);
      CDB_SGATE_ITERM* in = buffer->get_input_term(0);
      // Terminals are created only where the new buffer does not already have them.
      if (!in) in = buffer->create_input_term();
      CDB_SGATE_OTERM* protected_out = buffer->get_output_term(0);
      if (!protected_out) protected_out = buffer->create_output_term();
      // The old fanouts must move before the buffer's own input is attached. In the other order
      // that input would move along with them, and the buffer would read its own output. Passing
      // false leaves the polarity of the moved fanouts unchanged.
      protected_out->adopt_fanouts(out, false);
      out->insert_fanout(in);
    }
  }
}

void rtl_sanity_check_smeks(CDB_SGATE_HIERARCHY* hierarchy, CDB_SGATE_NETLIST* netlist) {
  CDB_ASSERT(hierarchy != nullptr && netlist != nullptr);
  rtl_host_record_call("rtl_sanity_check_smeks");
  for (CDB_STATE_MACHINE* machine : hierarchy->get_machines())
    for (CDB_SGATE_NODE* state : machine->get_states()) {
      // A null state counts as missing, so it fails the check too.
      bool state_in_netlist = state && netlist->contains(state);
      CDB_ASSERT(state_in_netlist);
    }
}

int rtl_excise_protect_buffers(CDB_SGATE_NETLIST* netlist) {
  CDB_ASSERT(netlist != nullptr);
  rtl_host_record_call("rtl_excise_protect_buffers");
  int removed = 0;
  for (CDB_SGATE_NODE* node : netlist->get_nodes()) {
    if (!sutil_is_a_protect_buffer(node)) continue;
    // Undoes what rtl_armor_smeks did: state, buffer, fanout becomes state, fanout. The fanouts
    // have to be moved before the buffer is destroyed.
    bypass_buffer(node);
    netlist->destroy_node(node);
    ++removed;
  }
  return removed;
}

// ---------------------------------------------------------------------------------------------
// Other whole-netlist passes
// ---------------------------------------------------------------------------------------------

int rtl_sweep_wires(CDB_SGATE_NETLIST* netlist) {
  CDB_ASSERT(netlist != nullptr);
  rtl_host_record_call("rtl_sweep_wires");
  int removed = 0;
  for (CDB_SGATE_NODE* node : netlist->get_nodes()) {
    if (node->get_sgate_type() != CDB_SGATE_BUFFER_ENUM) continue;
    // Protection buffers have a type of their own, so the sweep leaves the states' armouring in
    // place.
    if (static_cast<CDB_SGATE_BUFFER*>(node)->get_buffer_type() != CDB_BUFFER_PLAIN) continue;
    // bypass_buffer looks only at terminal 0 on each side, so a buffer with more terminals is not
    // a candidate.
    if (node->get_input_count() != 1 || node->get_output_count() != 1) continue;
    CDB_SGATE_ITERM* in = node->get_input_term(0);
    // The source is read as the loop arrives, after earlier bypasses. In a ring of two wires A and
    // B, removing A makes B read itself, and B is then kept.
    if (!in || !in->is_connected() || in->get_source() == node->get_output_term(0)) continue;
    // Chains collapse in any order: with a source driving wire A and A driving wire B, the last
    // fanout ends up reading the source, with the inversions of both wires combined.
    bypass_buffer(node);
    netlist->destroy_node(node);
    ++removed;
  }
  return removed;
}

unsigned opt_estimate_area(CDB_SGATE_NETLIST* netlist, CDB_SGATE_HIERARCHY* hierarchy) {
  CDB_ASSERT(netlist != nullptr);
  rtl_host_record_call("opt_estimate_area");
  unsigned area = 0;
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
    CDB_SGATE_TYPE t = (*it)->get_sgate_type();
    // Each counted gate weighs 1 whatever its size: 2 pins, 3 buffers and 5 other nodes give an
    // area of 5.
    if (t != CDB_SGATE_IO_ENUM && t != CDB_SGATE_BUFFER_ENUM) ++area;
  }
  msg_local_debug("SUTIL", 2, "Area estimate of %s: %u gates",
                  hierarchy ? hierarchy->get_short_path().c_str() : netlist->get_name().c_str(), area);
  return area;
}

// The stand-in's RAMs are single blocks of any depth: there are no deep LUTRAMs to stitch.
void sutil_depth_stitch_deep_lutram(CDB_SGATE_NETLIST* netlist) {
  CDB_ASSERT(netlist != nullptr);
  rtl_host_record_call("sutil_depth_stitch_deep_lutram");
}

// ---------------------------------------------------------------------------------------------
// Bus-experiment helper
// ---------------------------------------------------------------------------------------------

SUTIL_SMT_EXPERIMENT_BUS::SUTIL_SMT_EXPERIMENT_BUS(CDB_SGATE_NETLIST* netlist) : m_netlist(netlist) {
  // Only stores the pointer, without owning it; the netlist has to be alive when identify_buses
  // walks it.
  rtl_host_record_call("SUTIL_SMT_EXPERIMENT_BUS");
}

unsigned SUTIL_SMT_EXPERIMENT_BUS::identify_buses() {
  // Starting from nothing lets the call be repeated after the netlist changes, and leaves no old
  // buses behind when there is no netlist.
  m_buses.clear();
  if (!m_netlist) return 0;
  std::map<std::string, BUS> found;
  for (auto it = m_netlist->begin_node_list(); it != m_netlist->end_node_list(); ++it) {
    std::string name = (*it)->get_string_hpath();
    // The shortest name that can qualify has four characters, such as "a[0]".
    if (name.size() < 4 || name.back() != ']') continue;
    size_t open = name.rfind('[');
    // The last bracket counts, so "mem[3][0]" is bit 0 of "mem[3]". Names with nothing before the
    // bracket or nothing inside it are refused: "ab[]" has open 2, and 2 + 2 reaches its size of
    // 4.
    if (open == std::string::npos || open == 0 || open + 2 >= name.size()) continue;
    std::string digits = name.substr(open + 1, name.size() - open - 2);
    // Nine digits at most reach 999999999, which fits a 32-bit int, so std::stoi cannot overflow.
    if (digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), ::isdigit)) continue;
    int index = std::stoi(digits);
    BUS& bus = found[name.substr(0, open)];
    // A width of 0 means the entry was just created. Its first index sets both ends; otherwise the
    // default 0 would become the low end of a bus covering bits 4 to 7.
    if (bus.m_width == 0) {
      bus.m_low = bus.m_high = index;
    } else {
      bus.m_low = std::min(bus.m_low, index);
      bus.m_high = std::max(bus.m_high, index);
    }
    // Counts nodes rather than the span of indexes: d[0] and d[3] give width 2 with the range
    // [3:0].
    ++bus.m_width;
  }
  for (auto& [name, bus] : found) {
    // A single indexed node is not reported as a bus.
    if (bus.m_width < 2) continue;
    bus.m_name = name;
    m_buses.push_back(bus);
  }
  return static_cast<unsigned>(m_buses.size());
}

bool SUTIL_SMT_EXPERIMENT_BUS::write_report(const char* file_name) const {
  // A null name is treated like a file that cannot be opened. Binary mode keeps the line ends as a
  // plain newline on every platform.
  std::FILE* f = file_name ? std::fopen(file_name, "wb") : nullptr;
  if (!f) return false;
  for (const BUS& bus : m_buses)
    std::fprintf(f, "bus %s width %u [%d:%d]\n", bus.m_name.c_str(), bus.m_width, bus.m_high,
                 bus.m_low);
  std::fclose(f);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Prints and the memory log state
// ---------------------------------------------------------------------------------------------

namespace {

std::string describe_input(const CDB_SGATE_ITERM* t) {
  if (!t) return "-";
  // An inverted input driven by port 1 of a node whose debug name is g7 reads "!g7.1".
  std::string s = t->is_inverted() ? "!" : "";
  if (const CDB_SGATE_OTERM* src = t->get_source())
    return s + src->get_my_node()->get_debug_name() + "." + std::to_string(src->get_port_index());
  // Constants are printed without the "!" prefix, since a tied input carries no inversion of its
  // own.
  if (t->is_tied()) return t->is_vcc() ? "VCC" : "GND";
  return "open";
}

}  // namespace

void sutil_print_nodes(const CDB_SGATE_NETLIST* netlist, const char* title, std::FILE* file) {
  CDB_ASSERT(netlist != nullptr);
  auto line = [file](const std::string& text) {
    // The log receives the text as an argument, not as the format, so a percent sign in a node
    // name is printed as it is.
    if (file) std::fprintf(file, "%s\n", text.c_str());
    else msg_local_debug("SUTIL", 2, "%s", text.c_str());
  };
  line(std::string("---- ") + (title ? title : "") + " ----");
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
    const CDB_SGATE_NODE* n = *it;
    std::string text = "UID " + n->get_debug_name() + " " + n->get_type_name() + " " +
                       n->get_string_hpath() + " <-";
    for (const CDB_SGATE_ITERM* t : n->iterms()) {
      text += ' ';
      text += describe_input(t);
    }
    line(text);
  }
}

void sutil_print_netlist_statistics(const CDB_SGATE_NETLIST* netlist) {
  CDB_ASSERT(netlist != nullptr);
  msg_local_debug("SUTIL", 2, "Netlist %s: %u nodes, %u gates", netlist->get_name().c_str(),
                  netlist->get_node_count(), netlist->get_gate_count());
  for (const auto& [kind, count] : cdb_count_nodes_by_kind(netlist))
    msg_local_debug("SUTIL", 2, "  %-20s %u", kind.c_str(), count);
}

void mem_set_log_state(const char* label) {
  // The label is copied, so the caller's buffer need not outlive the call; null clears it.
  host_state().m_memory_log_state = label ? label : "";
}

// Points into the stored string, so it holds only until the next mem_set_log_state or
// rtl_host_calls_reset.
const char* mem_get_log_state() { return host_state().m_memory_log_state.c_str(); }

void rtl_host_calls_reset() {
  RTL_HOST_STATE& s = host_state();
  // The name tables and recent slots are kept on purpose of their shared ids: clearing one of the
  // three alone would leave ids pointing at the wrong name or at none.
  s.m_calls.clear();
  s.m_hook = nullptr;
  s.m_hook_context = nullptr;
  s.m_parallel = false;
  s.m_disable_reasons = 0;
  s.m_name_function_status = 0;
  // Destroys the mutex, so no thread may hold or wait for it at this point.
  s.m_name_mutex.reset();
  s.m_name_mutex_requests = 0;
  s.m_dumper = nullptr;
  s.m_memory_log_state.clear();
}
