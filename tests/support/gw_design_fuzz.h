// Random Verilog designs for the fuzz of the whole flow (Verilog -> Yosys JSON -> gwhost -> Yosys
// JSON, proven equal to the Verilog by scripts/prove.sh):
//
//   std::mt19937 rng(seed);
//   GW_FUZZ_DESIGN d = gw_random_design(rng, {true, true, true});
//
// Each design is one module `fuzz` with a clock, resets and data inputs of widths 1 to 65, and
// holds word-level logic (arithmetic, bitwise, shifts, comparisons, reductions, multiplexers),
// registers with enables, synchronous and asynchronous resets and power-up values, and as allowed:
// latches (an incomplete `always @*`, an incomplete case, an asynchronous reset), memories (RAMs
// with a synchronous write through byte enables and a read that is synchronous read-first,
// synchronous write-first or asynchronous; ROMs from an `initial` loop or a case table) and
// instances of modules the file does not define (black boxes). Every result is defined (no
// part-select outside its word, no division), and no logic loops through a latch or a black box.
#pragma once

#include <random>
#include <string>

struct GW_FUZZ_FEATURES {
  bool m_latches = false;
  bool m_memories = false;
  bool m_black_boxes = false;
};

struct GW_FUZZ_DESIGN {
  std::string m_verilog;  // module fuzz
  // The same design with bit 0 of one output inverted: a difference every judge must find.
  std::string m_planted;
  // What it holds.
  bool m_latch = false;
  bool m_memory = false;
  bool m_black_box = false;
};

// A design drawn from rng (the same sequence gives the same design on every platform), with at
// most the allowed features; each allowed one is present with a fair chance.
GW_FUZZ_DESIGN gw_random_design(std::mt19937& rng, const GW_FUZZ_FEATURES& allow);
