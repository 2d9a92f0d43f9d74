// Equivalence check of two netlists by simulation (the simulator: sim_netlist.h).
//
// Matching: input pins and output pins are matched by name (sim_pin_name: the pin's instance name,
// else its name text, else "UID <id>"). A pin present in only one netlist, or two pins of one
// netlist with the same name, makes the netlists incomparable (an error, not a difference). With m_compare_registers the registers whose names
// (sim_register_name) appear in both netlists are compared too; registers present in one netlist
// only are not compared.
//
// Stimulus (deterministic: the same netlists and options give the same vectors):
// - Clock pins (input pins that reach a register clock in either netlist, or exactly the pins that
//   SIM_EQUIV_OPTIONS::m_clock_pins names) are driven by the cycle
//   protocol below; all other input pins get the vectors.
// - Combinational netlists (no registers or latches in either): every one of the 2^n vectors when
//   there are at most m_exhaustive_limit inputs, else at least m_min_vectors random vectors.
// - Sequential netlists: streams of m_cycles cycles (at least 16) from power-up, as many streams as
//   make at least m_min_vectors vectors; with at most 12 inputs every cycle applies every input
//   vector across the streams. Each cycle: the clocks fall (inputs unchanged), new inputs are
//   applied with the clocks low, then the clocks rise; outputs (and registers) are compared after
//   each of the three steps. Asynchronous controls take effect within each step.
//
// Don't cares: where A (the reference) has an unknown value (a SELECT with none or several of its
// selects active, a don't-care buffer, which A reads as unknown, or what depends on them:
// sim_netlist.h), any value of B is accepted. B's don't-care buffers pass their constant: they
// stand for one choice of the open value. An unknown
// value in B where A is known is a mismatch. The check counts the vectors on which a compared
// signal of A was unknown.
//
// The verdict: only an exhaustive combinational check says "equivalent"; random and sequential
// checks say on how many vectors the netlists were equal.
#pragma once

#include "gw_export.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "cdb_sgate_sys.h"

struct SIM_EQUIV_OPTIONS {
  bool m_compare_registers = false;   // compare registers matched by name as well
  unsigned m_exhaustive_limit = 16;   // combinational: exhaustive up to this many inputs
  unsigned m_min_vectors = 10000;     // random vectors (cycles x streams for sequential netlists)
  unsigned m_cycles = 24;             // cycles per stream of a sequential check (raised to 16)
  uint64_t m_seed = 0x5EEDF00D2024ull;
  // When not empty, exactly the input pins of these names are clock pins (gating inputs of a
  // gated clock reach register clocks too, yet change as data while the clock is low).
  std::vector<std::string> m_clock_pins;
};

struct SIM_EQUIV_RESULT {
  bool m_equivalent = false;
  bool m_error = false;       // no comparison: a netlist could not be read or simulated, or the
                              // pins do not match; m_message says why
  std::string m_message;      // readable verdict: the first difference with its inputs, or the error
  // Details of the first difference (empty when none).
  std::string m_signal;       // "output <name>", "register <name>", or the unmatched pin
  unsigned m_cycle = 0;       // cycle of the difference (0 for combinational netlists)
  int m_value_a = -1;         // 0 or 1; -1 when unknown or not applicable
  int m_value_b = -1;
  std::vector<std::pair<std::string, bool>> m_inputs;  // input values at the failing step
  // What was checked.
  bool m_exhaustive = false;
  bool m_sequential = false;
  uint64_t m_vectors = 0;     // input vectors applied (streams x cycles)
  uint64_t m_unknown_vectors = 0;  // of those, the ones where a compared signal of A was unknown
  unsigned m_num_inputs = 0, m_num_outputs = 0, m_num_registers_compared = 0;
};

// Compares a (the reference) with b.
SIM_EQUIV_RESULT sim_check_equivalence(const CDB_SGATE_NETLIST& a, const CDB_SGATE_NETLIST& b,
                                       const SIM_EQUIV_OPTIONS& opt = SIM_EQUIV_OPTIONS());


// "gwhost equiv A B": reads both netlist files and checks them. `read` reads one file (by default
// the netlist file format); it reports bad files by throwing.
using SIM_NETLIST_READER = std::function<std::unique_ptr<CDB_SGATE_NETLIST>(const std::string&)>;
struct SIM_EQUIV_VERDICT {
  int m_exit_code = 2;        // 0 equal, 1 different, 2 error (a file, the simulation, the pins)
  std::string m_text;         // the lines to print: the files and the verdict, or "error: ..."
  SIM_EQUIV_RESULT m_result;
};
SIM_EQUIV_VERDICT sim_equiv_files(const std::string& file_a, const std::string& file_b,
                                  const SIM_NETLIST_READER& read = SIM_NETLIST_READER());
// The same, writing the text to out and returning the exit code.
GW_HOST_API int sim_equiv_command(const std::string& file_a, const std::string& file_b, std::ostream& out,
                      const SIM_NETLIST_READER& read = SIM_NETLIST_READER());
