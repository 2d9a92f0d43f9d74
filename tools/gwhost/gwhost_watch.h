// What the host program sees of a round while it runs: the script steps (from the profiling
// scopes the script engine opens for each step), the registers deleted from the netlist (from
// the netlist database's deletion hook) and a progress line on a terminal.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "cdb_sgate_sys.h"
#include "gen_profiler.h"

// The text with every byte outside printable ASCII written as \xNN, for names read from files.
std::string gwhost_printable(const std::string& text);

// One script step of a round as it ran: its gate counts (nodes other than pins) before and after,
// whether it changed the netlist, and its time.
struct GWHOST_STEP_ROW {
  unsigned m_round = 0;  // 1, 2, ... in the order the rounds ran
  int m_pass = 0;        // the round's pass number, -1 for the single-hierarchy entry
  unsigned m_index = 0;  // 1, 2, ... within the round
  std::string m_name;
  unsigned m_gates_before = 0;
  unsigned m_gates_after = 0;
  // The gate count moved, or the netlist was edited (its edit count moved) or replaced.
  bool m_changed = false;
  double m_seconds = 0.0;
};

struct GWHOST_WATCH_OPTIONS {
  bool m_step_rows = false;      // keep a row per step
  bool m_log_registers = false;  // name deleted registers in the debug log
  std::FILE* m_progress = nullptr;  // a terminal for the progress line, or null
};

// Installs itself as the profiling watcher and, with m_log_registers, as the node deletion hook,
// for its lifetime. Only the outermost step scopes count: a step that runs a script of its own
// (on a part of the netlist) is one row.
class GWHOST_WATCH : public GEN_PROFILE_WATCHER {
 public:
  GWHOST_WATCH(CDB_SGATE_HIERARCHY* hierarchy, const GWHOST_WATCH_OPTIONS& options);
  ~GWHOST_WATCH() override;
  GWHOST_WATCH(const GWHOST_WATCH&) = delete;
  GWHOST_WATCH& operator=(const GWHOST_WATCH&) = delete;

  // A round starts: number (from 1) of how many, and its pass number.
  void start_round(unsigned round, unsigned rounds, int pass);
  // The rounds are over: the progress line is cleared and the hooks are removed.
  void finish();

  const std::vector<GWHOST_STEP_ROW>& rows() const { return m_rows; }
  unsigned removed_registers() const { return m_removed_registers; }

  void scope_opened(const std::string& group, const std::string& name, long long limit) override;
  void scope_closed(const std::string& group, const std::string& name, long long limit, double seconds) override;

 private:
  static void node_deleted(const CDB_SGATE_NODE* node, void* context);
  unsigned gate_count() const;
  void note_registers();
  void show_progress();

  CDB_SGATE_HIERARCHY* m_hierarchy;
  GWHOST_WATCH_OPTIONS m_options;
  bool m_installed = false;
  GEN_PROFILE_WATCHER* m_previous = nullptr;
  unsigned m_round = 0;
  unsigned m_rounds = 0;
  int m_pass = 0;
  unsigned m_index = 0;  // steps of the round so far
  int m_depth = 0;       // step scopes open
  std::string m_step;    // the outermost step running, "" between steps
  unsigned m_gates_before = 0;
  const CDB_SGATE_NETLIST* m_netlist_before = nullptr;
  uint64_t m_edits_before = 0;
  std::vector<GWHOST_STEP_ROW> m_rows;
  // The registers of the netlist at the start of the step running, by node, with their names.
  std::unordered_map<const CDB_SGATE_NODE*, std::string> m_registers;
  unsigned m_removed_registers = 0;
  std::chrono::steady_clock::time_point m_last_shown;
  size_t m_shown_width = 0;  // characters of the progress line now on the terminal
};
