// The stand-in multi-level synthesis layer.
#include "mls_interface.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <strings.h>

#include "cdb_sgate_sys.h"
#include "gen_debug.h"
#include "mls_sop.h"
#include "msg_service.h"
#include "sutil_masher.h"

namespace {

struct MLS_STATE {
  std::vector<MLS_CALL_RECORD> m_log;
  MLS_HELPERS* m_helpers = nullptr;
  std::set<std::string> m_warned;  // names already warned about
};

MLS_STATE& mls_state() {
  static MLS_STATE s_state;
  return s_state;
}

// The functions the stand-in runs. "sweep" removes the logic without fanout; the stand-in's
// netlists carry no per-logic options to read and need no buffers inserted, so the other two
// have nothing to do beyond answering.
using MLS_FUNCTION = void (*)(MLS_INTERFACE& mls, CDB_SGATE_NETLIST* netlist, const MLS_CALL_RECORD& call);
struct MLS_FUNCTION_ENTRY {
  const char* m_name;
  MLS_FUNCTION m_run;
};

void mls_log_count(const char* what, int n) { msg_local_debug("MLS", 2, "MLS %s: %d gates", what, n); }
const MLS_FUNCTION_ENTRY k_mls_functions[] = {
    {"sweep", [](MLS_INTERFACE&, CDB_SGATE_NETLIST* netlist, const MLS_CALL_RECORD&) {
       netlist->prepare_for_use();
       int removed = netlist->sweep();
       msg_local_debug("MLS", 2, "MLS sweep removed %d gates", removed);
     }},
    {"read_logic_options", [](MLS_INTERFACE&, CDB_SGATE_NETLIST*, const MLS_CALL_RECORD&) {}},
    {"insert_buffers", [](MLS_INTERFACE&, CDB_SGATE_NETLIST*, const MLS_CALL_RECORD&) {}},
    {"remove_duplicate_dffs", [](MLS_INTERFACE&, CDB_SGATE_NETLIST* netlist, const MLS_CALL_RECORD&) {
       msg_local_debug("MLS", 2, "MLS merged %d duplicate registers", sutil_merge_duplicate_registers(netlist));
     }},
    // Merged duplicates are deleted or left without fanout; the walk skips deleted slots.
    {"merge_duplicates", [](MLS_INTERFACE& mls, CDB_SGATE_NETLIST* netlist, const MLS_CALL_RECORD&) {
       unsigned merged = 0;
       for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
         CDB_SGATE_NODE* n = *it;
         if (n->get_sgate_type() == CDB_SGATE_COMB_ENUM || n->get_sgate_type() == CDB_SGATE_LUT_ENUM)
           merged += mls.helper_merge_duplicate_gates(n);
       }
       msg_local_debug("MLS", 2, "MLS merged %u duplicate gates", merged);
     }},
    // The sum-of-products functions (mls_sop.h); each keeps the function.
    {"widen", [](MLS_INTERFACE&, CDB_SGATE_NETLIST* netlist, const MLS_CALL_RECORD&) {
       mls_log_count("widen", mls_widen(netlist));
     }},
    {"create_names_for_everyone", [](MLS_INTERFACE&, CDB_SGATE_NETLIST* netlist, const MLS_CALL_RECORD&) {
       mls_log_count("create_names_for_everyone", mls_create_names_for_everyone(netlist));
     }},
    {"make_sop", [](MLS_INTERFACE&, CDB_SGATE_NETLIST* netlist, const MLS_CALL_RECORD&) {
       mls_log_count("make_sop", mls_make_sop(netlist));
     }},
    {"eliminate", [](MLS_INTERFACE&, CDB_SGATE_NETLIST* netlist, const MLS_CALL_RECORD& call) {
       mls_log_count("eliminate", mls_eliminate(netlist, std::atoi(call.m_argument.c_str())));
     }},
    {"check_sop", [](MLS_INTERFACE&, CDB_SGATE_NETLIST* netlist, const MLS_CALL_RECORD&) {
       mls_log_count("check_sop found unconnected inputs on", mls_check_sop(netlist));
     }},
    {"minimize_all_sop", [](MLS_INTERFACE&, CDB_SGATE_NETLIST* netlist, const MLS_CALL_RECORD&) {
       mls_log_count("minimize_all_sop", mls_minimize_all_sop(netlist));
     }},
};

// mux_sgates_to_comb turns the 2:1 MUXes into comb gates with the qualifier "smart"; with any
// other qualifier it is a function of a full host that the stand-in only answers.
const MLS_FUNCTION_ENTRY k_mux_to_comb_smart = {
    "mux_sgates_to_comb", [](MLS_INTERFACE&, CDB_SGATE_NETLIST* netlist, const MLS_CALL_RECORD&) {
      mls_log_count("mux_sgates_to_comb", mls_mux_sgates_to_comb(netlist));
    }};

// Functions of a full host's multi-level layer that the library's canned scripts and steps call.
// The stand-in has none of them: it answers them with the debug line alone. Any name in neither
// table is unknown to both the library and the layer, and is warned about.
const char* const k_mls_host_functions[] = {
    "convert_silly_luts_to_logic",
    "early_process_tri",
    "eat_toy_comb_net",
    "handle_directional_buffers",
    "mux_sgates_to_comb",
    "one_hot_minimize",
    "process_buffers",
    "protect_cascades",
    "reduce_dffs",
    "remove_buffers",
    "remove_redundant_loop_cuts",
    "resynthesize",
    "super_dupe_reg",
    "tbl_based_resynth",
};

bool mls_is_host_function(const std::string& name) {
  for (const char* known : k_mls_host_functions)
    if (strcasecmp(known, name.c_str()) == 0) return true;
  return false;
}

const MLS_FUNCTION_ENTRY* mls_find(const char* name) {
  for (const MLS_FUNCTION_ENTRY& e : k_mls_functions)
    if (std::strcmp(e.m_name, name) == 0) return &e;
  return nullptr;
}

// A step name as a message shows it: bytes that do not print are written as \xNN, so a script
// file of garbage cannot put control characters on the terminal.
std::string mls_printable(const std::string& name) {
  std::string out;
  for (unsigned char c : name) {
    if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

// Warns once per name that the layer has no function of that name, so a misspelt or unknown
// step of a script file does not pass silently.
void mls_warn_unknown(const std::string& name) {
  if (!mls_state().m_warned.insert(name).second) return;
  MSG_W msg;
  msg.fill_args("Script step %1!s! is not a step or a multi-level synthesis function; it was not run",
                mls_printable(name));
  msg.post();
}

}  // namespace

MLS_INTERFACE::~MLS_INTERFACE() { clean_up(); }

void MLS_INTERFACE::get_ready(CDB_SGATE_NETLIST* netlist, CDB_SGATE_HIERARCHY* hierarchy,
                              CMP_FACADE* facade, MLS_HELPERS* helpers) {
  m_netlist = netlist;
  m_hierarchy = hierarchy;
  m_facade = facade;
  mls_state().m_helpers = helpers;
}

bool MLS_INTERFACE::call_named_function(const char* name, const char* argument, const char* qualifier) {
  MLS_CALL_RECORD record;
  record.m_name = name ? name : "";
  record.m_argument = argument ? argument : "";
  record.m_qualifier = qualifier ? qualifier : "";
  const MLS_FUNCTION_ENTRY* entry = mls_find(record.m_name.c_str());
  if (!entry && strcasecmp(record.m_name.c_str(), "mux_sgates_to_comb") == 0 &&
      strcasecmp(record.m_qualifier.c_str(), "smart") == 0)
    entry = &k_mux_to_comb_smart;
  if (entry && m_netlist) {
    record.m_known = true;
    msg_local_debug("MLS", 2, "MLS function %s -%s-%s-", record.m_name.c_str(), record.m_argument.c_str(),
                    record.m_qualifier.c_str());
    mls_state().m_log.push_back(record);
    entry->m_run(*this, m_netlist, record);
    return true;
  }
  msg_local_debug("MLS", 2, "MLS has no function %s -%s-%s-: call recorded, nothing run", record.m_name.c_str(),
                  record.m_argument.c_str(), record.m_qualifier.c_str());
  if (!entry && !mls_is_host_function(record.m_name)) mls_warn_unknown(record.m_name);
  mls_state().m_log.push_back(std::move(record));
  return false;
}

void MLS_INTERFACE::do_critical_pin_stuff(const std::vector<CDB_SGATE_NODE*>& critical_pins,
                                          const std::vector<bool>& fast) {
  MLS_CALL_RECORD record;
  record.m_name = "do_critical_pin_stuff";
  record.m_known = m_netlist != nullptr;
  mls_state().m_log.push_back(record);
  (void)fast;
  if (m_netlist) mls_refactor_critical_pins(m_netlist, critical_pins);
}

void MLS_INTERFACE::clean_up() {
  m_netlist = nullptr;
  m_hierarchy = nullptr;
  m_facade = nullptr;
}

MLS_HELPERS* MLS_INTERFACE::get_helpers() { return mls_state().m_helpers; }

namespace {
MLS_HELPERS* log_helper_call(int slot, const char* name) {
  MLS_CALL_RECORD record;
  record.m_name = "helper " + std::to_string(slot) + " " + name;
  record.m_known = mls_state().m_helpers != nullptr;
  mls_state().m_log.push_back(record);
  if (!record.m_known) msg_local_debug("MLS", 2, "MLS has no callbacks for %s", name);
  return mls_state().m_helpers;
}
}  // namespace

uint32_t MLS_INTERFACE::helper_merge_duplicate_gates(CDB_SGATE_NODE* gate) {
  MLS_HELPERS* h = log_helper_call(0, "merge_duplicate_gates");
  return h && gate ? h->merge_duplicate_gates(gate) : 0;
}

void MLS_INTERFACE::helper_run_script_on_gates(const std::vector<CDB_SGATE_NODE*>& gates,
                                               const RTL_SCRIPT_STEP* rows, int num_rows) {
  MLS_HELPERS* h = log_helper_call(1, "run_script_on_gates");
  if (h && m_netlist) h->run_script_on_gates(m_hierarchy, m_netlist, m_facade, gates, rows, num_rows);
}

bool MLS_INTERFACE::helper_move_critical_signals() {
  MLS_HELPERS* h = log_helper_call(2, "move_critical_signals");
  return h && m_netlist && h->move_critical_signals(m_facade, m_hierarchy, m_netlist);
}

bool MLS_INTERFACE::helper_run_revisit_pass() {
  MLS_HELPERS* h = log_helper_call(3, "run_revisit_pass");
  return h && m_hierarchy && h->run_revisit_pass(m_facade, m_hierarchy);
}

void MLS_INTERFACE::dump_netlist_for_viewer(const CDB_SGATE_NETLIST* netlist) {
  MLS_CALL_RECORD record;
  record.m_name = "dump_netlist_for_viewer";
  mls_state().m_log.push_back(record);
  msg_local_debug("MLS", 2, "MLS has no debugging viewer: netlist %s not dumped",
                  netlist ? netlist->get_name().c_str() : "(none)");
}

const std::vector<MLS_CALL_RECORD>& MLS_INTERFACE::get_call_log() { return mls_state().m_log; }

void MLS_INTERFACE::clear_call_log() { mls_state().m_log.clear(); }

const std::vector<std::string>& MLS_INTERFACE::mls_known_functions() {
  static const std::vector<std::string> s_names = [] {
    std::vector<std::string> names;
    for (const MLS_FUNCTION_ENTRY& e : k_mls_functions) names.push_back(e.m_name);
    return names;
  }();
  return s_names;
}

void MLS_INTERFACE::reset() {
  mls_state().m_log.clear();
  mls_state().m_warned.clear();
  mls_state().m_helpers = nullptr;
}
