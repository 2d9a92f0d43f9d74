// The multi-level synthesis layer of the host, as the library drives it: it is made ready with a
// netlist and the library's callback object, runs named functions on that netlist, and is
// cleaned up again.
//
// The stand-in runs only the functions of its own fixed table (see mls_known_functions), among them
// "merge_duplicates", which offers every comb gate and LUT to the library's duplicate merge; every
// other name is recorded and answered with a debug line, never looked up as a command or a file.
// The functions of a full host that the library's own scripts call are answered so; any other
// name (a misspelt or unknown step of a script file) also gets a warning, once per name until
// reset().
// Every call, known or not, goes into a process-wide call log that the host program prints and
// tests read.
#pragma once

#include "gw_export.h"

#include <cstdint>
#include <string>
#include <vector>

class CDB_SGATE_HIERARCHY;
class CDB_SGATE_NETLIST;
class CDB_SGATE_NODE;
class CMP_FACADE;
struct RTL_SCRIPT_STEP;  // a script row of the library; the layer only passes rows through

// The callbacks through which the layer reaches back into the library. The operations sit in
// this slot order, which the layer relies on.
class GW_HOST_API MLS_HELPERS {
 public:
  virtual uint32_t merge_duplicate_gates(CDB_SGATE_NODE* gate) = 0;
  virtual void run_script_on_gates(CDB_SGATE_HIERARCHY* hierarchy, CDB_SGATE_NETLIST* netlist,
                                   CMP_FACADE* facade, const std::vector<CDB_SGATE_NODE*>& gates,
                                   const RTL_SCRIPT_STEP* rows, int num_rows) = 0;
  virtual bool move_critical_signals(CMP_FACADE* facade, CDB_SGATE_HIERARCHY* hierarchy,
                                     CDB_SGATE_NETLIST* netlist) = 0;
  virtual bool run_revisit_pass(CMP_FACADE* facade, CDB_SGATE_HIERARCHY* hierarchy) = 0;

 protected:
  ~MLS_HELPERS() = default;
};

// One named call as the log keeps it.
struct MLS_CALL_RECORD {
  std::string m_name;
  std::string m_argument;
  std::string m_qualifier;
  bool m_known = false;  // a function of the fixed table that ran
};

class GW_HOST_API MLS_INTERFACE {
 public:
  MLS_INTERFACE() = default;
  ~MLS_INTERFACE();
  MLS_INTERFACE(const MLS_INTERFACE&) = delete;
  MLS_INTERFACE& operator=(const MLS_INTERFACE&) = delete;

  // Binds the layer to a netlist (hierarchy and facade may be null) and installs the callbacks.
  void get_ready(CDB_SGATE_NETLIST* netlist, CDB_SGATE_HIERARCHY* hierarchy, CMP_FACADE* facade,
                 MLS_HELPERS* helpers);
  // Runs a function of the fixed table on the bound netlist; any other name is only recorded.
  // Returns whether a function ran. Null words count as empty.
  bool call_named_function(const char* name, const char* argument, const char* qualifier);
  // Flattens and re-factors the bound netlist around its critical input pins (fast gives, per
  // pin, whether it arrives early; the stand-in treats fast and slow pins alike): gates that
  // read critical signals meet them last, after the other signals are combined (mls_sop.h).
  void do_critical_pin_stuff(const std::vector<CDB_SGATE_NODE*>& critical_pins, const std::vector<bool>& fast);
  // Releases the netlist; the callbacks stay installed.
  void clean_up();

  // The layer's calls into the library, by slot of the installed callbacks, on the bound netlist,
  // hierarchy and facade. Each goes into the call log as "helper <slot> <name>"; without
  // callbacks nothing runs and the answer is 0 or false.
  uint32_t helper_merge_duplicate_gates(CDB_SGATE_NODE* gate);
  void helper_run_script_on_gates(const std::vector<CDB_SGATE_NODE*>& gates, const RTL_SCRIPT_STEP* rows,
                                  int num_rows);
  bool helper_move_critical_signals();
  bool helper_run_revisit_pass();

  bool is_ready() const { return m_netlist != nullptr; }
  CDB_SGATE_NETLIST* get_netlist() const { return m_netlist; }

  // The callbacks installed by the last get_ready (null before any).
  static MLS_HELPERS* get_helpers();
  // The layer's dump of a netlist for an outside debugging viewer: the stand-in has no viewer;
  // it records the call and writes a debug line.
  static void dump_netlist_for_viewer(const CDB_SGATE_NETLIST* netlist);

  // The call log of the process, and the functions of the fixed table.
  static const std::vector<MLS_CALL_RECORD>& get_call_log();
  static void clear_call_log();
  static const std::vector<std::string>& mls_known_functions();
  // Forgets the log and the installed callbacks (a new host run, tests).
  static void reset();

 private:
  CDB_SGATE_NETLIST* m_netlist = nullptr;
  CDB_SGATE_HIERARCHY* m_hierarchy = nullptr;
  CMP_FACADE* m_facade = nullptr;
};
