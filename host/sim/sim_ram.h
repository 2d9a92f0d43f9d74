// The simulator's model of a RAM block (sim_netlist.h), for every pattern of the simulation: 64
// patterns in each of `words` words, one memory and one set of read registers per pattern.
//
// What it computes (the meaning of a memory as Yosys's $mem_v2 gives it):
// - Clocked write ports write, at their clock edge (rising or falling), every data bit whose
//   enable is 1 into the word at the address (address minus the offset; a write outside the
//   memory does nothing). Of two ports writing one bit at one edge, the later port wins where it
//   has priority over the earlier; where it has not, the bit becomes unknown (three-valued) or
//   takes the later port's data (two-valued).
// - Asynchronous write ports write in every evaluation while enabled, in port order.
// - Asynchronous read ports give the word at their address in the same evaluation.
// - Synchronous read ports have a register: at the port's clock edge, the synchronous reset sets it
//   to the reset value (only while enabled when ce_over_srst), else the enable loads the word at the
//   address as it was before the edge's writes; a write port the read port is transparent to, and
//   that writes the same word at the same moment, gives its new data bits instead. A collision
//   (same word, at one edge, with the collision flag for that write port) reads unknown. The
//   asynchronous reset gives the reset value at once and keeps it. The register powers up at its
//   init value.
// - In the clock-port form of a RAM block (cdb_sgate_sys.h) a port's clock is a clock port, and
//   its guards act as further enables: where one reads 0 at the edge, the port neither writes nor
//   loads.
// - Reads outside the memory are unknown in three-valued mode and 0 otherwise; so are undefined
//   ('x') bits of the initial contents and of the init and reset values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cdb_sgate_sys.h"

class SIM_RAM_MODEL {
 public:
  // Input i is the node's input terminal i; output k its output terminal k.
  explicit SIM_RAM_MODEL(const CDB_SGATE_WYSIWYG_RAM_BLOCK& ram);
  // The 64-bit words the memory takes at `words` words per signal (both value and unknown bits).
  uint64_t memory_words(unsigned words) const { return uint64_t(m_size) * m_width * words * 2; }
  // The number of words per signal (clears every state) and three-valued mode.
  void set_words(unsigned words, bool ternary);
  // Values of the inputs, words() words per input (value, and unknown bits in three-valued mode);
  // the caller fills them before every call below.
  uint64_t* in_v(unsigned i) { return &m_in_v[size_t(i) * m_words]; }
  uint64_t* in_x(unsigned i) { return &m_in_x[size_t(i) * m_words]; }
  const uint64_t* out_v(unsigned k) const { return &m_out_v[size_t(k) * m_words]; }
  const uint64_t* out_x(unsigned k) const { return &m_out_x[size_t(k) * m_words]; }
  unsigned num_inputs() const { return m_nin; }
  unsigned num_outputs() const { return m_nout; }
  // Whether a read can be undefined: an address that can leave the memory, a collision flag, or
  // two write ports without a priority between them. Such a block makes the simulation
  // three-valued, so that what the memory leaves free is a don't care.
  bool can_read_undefined() const;
  // The inputs the outputs follow within an evaluation (for the evaluation order).
  const std::vector<unsigned>& comb_inputs() const { return m_comb_inputs; }
  // The clock inputs of the clocked ports.
  const std::vector<unsigned>& clock_inputs() const { return m_clock_inputs; }

  // Memory and read registers to their initial values.
  void power_up();
  // Remembers the clocks as they are now (no edge is taken).
  void sample_clocks();
  // Asynchronous writes, then the outputs.
  void evaluate();
  // The ports whose clock has had its edge since the last look. True when a state changed.
  bool take_edges();

 private:
  struct WPORT {
    bool clocked, rising;
    unsigned clk;
    std::vector<unsigned> addr, data, en;
    std::vector<bool> prio;
    std::vector<unsigned> guards;  // clock enables of a clock port (all must read 1)
  };
  struct RPORT {
    bool clocked, rising, ce_over_srst;
    unsigned clk, en, arst, srst;
    std::vector<unsigned> addr;
    std::string init, arst_value, srst_value;
    std::vector<bool> transparent, collision_x;
    std::vector<unsigned> guards;
  };
  // The word index of pattern j of word w at an address, or -1 outside the memory; -2 unknown.
  int64_t word_at(const std::vector<unsigned>& addr, unsigned w, unsigned j) const;
  bool get(int64_t word, unsigned b, unsigned w, unsigned j, bool* x) const;
  bool put(int64_t word, unsigned b, unsigned w, unsigned j, bool v, bool x);
  bool in_bit(unsigned i, unsigned w, unsigned j, bool* x) const {
    const uint64_t m = uint64_t(1) << j;
    if (x) *x = m_ternary && (m_in_x[size_t(i) * m_words + w] & m);
    return (m_in_v[size_t(i) * m_words + w] & m) != 0;
  }
  bool edge(bool clocked, bool rising, unsigned clk, size_t port, unsigned w, unsigned j) const;
  // The AND of the guards of a port (true without guards); x: unknown.
  bool guard(const std::vector<unsigned>& guards, unsigned w, unsigned j, bool* x) const;

  bool m_ternary;
  unsigned m_words = 1;
  unsigned m_width, m_size, m_abits;
  int64_t m_offset;
  std::string m_init;
  unsigned m_nin, m_nout;
  std::vector<WPORT> m_wr;
  std::vector<RPORT> m_rd;
  std::vector<unsigned> m_comb_inputs, m_clock_inputs;
  std::vector<uint64_t> m_in_v, m_in_x, m_out_v, m_out_x;
  std::vector<uint64_t> m_mem_v, m_mem_x;  // (word * width + bit) * words + w
  std::vector<uint64_t> m_reg_v, m_reg_x;  // read registers: (port * width + bit) * words + w
  std::vector<uint64_t> m_last_clk;        // per port (write ports, then read ports), words each
};
