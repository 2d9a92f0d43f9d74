// Bit-parallel simulation of a netlist: 64 patterns in every 64-bit word, `words()` words per
// signal, nodes evaluated once each in topological order (the whole order again while a latch
// changes, see the latches below).
//
// What every node computes (cell functions and the register function: cdb_wysiwyg_cells.h):
// - Input values: an input terminal reads (source value XOR source-output inversion XOR input
//   inversion); a tied input reads 1 XOR its inversion; an unconnected input reads 0 (register
//   controls that are not in use read their inactive value instead, see below).
// - Input pins (I/O type 0, and bidirectional pins) are driven by the stimulus; output pins
//   (I/O type 1, bidirectional) are observed on their input.
// - Comb gates: AND, OR, XOR over all inputs (empty AND = 1, empty OR and XOR = 0); comb type 3 is
//   an inverter, and with several inputs a NAND (empty = 0).
// - LUT: the mask over mask.get_num_inputs() inputs, input i = bit i of the row; missing inputs
//   read 0. 2:1 MUX: sel ? d1 : d0.
// - Buffers of every buffer type (don't-care buffers included, unless the netlist is simulated
//   with dont_cares_unknown), I/O buffers, state buffers and carry-sum buffers pass input k to
//   output k.
// - Registers (sgate type 2): inputs 0 D, 1 clock, 2 aclr, 3 preset, 4 ena, 5 load data, 6 aload,
//   7 sclr, 8 sload. Unconnected: ena = 1, every other control 0. Power-up: high when the
//   register powers up high and its level is not a don't care; low otherwise.
// - Latches (sgate type 26): inputs 0 D, 1 enable (transparent while 1), 2 clear, 3 preset
//   (clear wins); power up low. Unconnected inputs read 0. Latches are state elements evaluated
//   level-sensitive: output = clear ? 0 : preset ? 1 : state at once, and every evaluation
//   repeats until no latch changes, each taking state = clear ? 0 : preset ? 1 : enable ? D :
//   state. A loop from a latch's output through logic back to its D or enable is therefore no
//   combinational cycle; a loop back to its clear or preset is one. A netlist whose latches do not
//   settle within 2 * latches + 8 evaluations (a transparent latch feeding its own inverse) is an
//   error naming the latch (SIM_NETLIST_ERROR), in two- and three-valued simulation alike.
// - Word-level operators, with w_A, w_B, w_O the port widths, bit 0 the least significant, and
//   operands extended to the width in use with zeros, or with their top bit when the operator is
//   signed (is_signed()); a missing or unconnected carry-in is 0:
//     ADD (0):     O = A + B + cin over n = max(w_A, w_B, w_O) bits, the low w_O bits; carry-out
//                  (port 4 bit 0) = the carry out of bit n-1.
//     ADDSUB (13): port 6 = 1: as ADD; port 6 = 0: O = A - B - cin, computed as A + NOT B + NOT cin
//                  (carry-out 1 = no borrow). Without a carry-in it is A - B.
//     MULT (1):    the low w_O bits of A * B (two's complement when signed).
//     DIV (2), MOD (3): quotient and remainder over max(w_A, w_B, w_O) bits; signed ones round
//                  toward zero and the remainder takes the sign of the dividend. x / 0 = 0 and
//                  x mod 0 = 0 (as the constant folding of divisions assumes).
//     Shifts (4-7): data port 1 (n bits), distance port 5 (value s), fill bit port 0:
//                  4: O[i] = data[i - s], 5: O[i] = data[i + s], the fill bit where the index
//                  leaves 0..n-1; 6: O[i] = data[(i - s) mod n]; 7: O[i] = data[(i + s) mod n].
//     LESS_THAN (8): O[0] = A < B + cin, that is A < B, or A = B and cin (signed: two's
//                  complement values). The adder form of a comparator (NOT A + B + cin + 2^w,
//                  top sum bit inverted) computes the same.
//     EQUAL (16):  O[0] = (A == B); the carry-in has no effect.
//     MUX (9):     O[0] = data[select value] (port 1 select, port 2 data; 0 beyond the data).
//     SELECT (10): port 1 n select lines, port 2 n data bits, pair i = (select i, data i). With
//                  exactly one select line active, O[0] = the data of that pair. With none active
//                  or several active the output is unknown (a don't care): the select lines are
//                  taken to be one-hot, and what a selector gives outside that is free, as the
//                  optimisation passes take it. The node's m_sel_none_dont_care flag makes no
//                  difference here. A select line beyond the data reads data 0; a data bit beyond
//                  the select lines is never selected.
//     DECODE (11): O[k] = (input value == k) for every output bit k (input bit 0 the least
//                  significant): one-hot over 2^n outputs; with fewer outputs, no output is 1
//                  for the values beyond them; outputs past 2^n are 0.
//     BUSMUX (14): O = port 7 ? port 2 : port 1.
//     CHOICE (15): O = A (A and B are claimed equal). With set_check_choices on, every
//                  evaluation also compares A with B bit by bit and counts the differing
//                  (pattern, bit) pairs in choice_mismatches.
//     Kinds 18 and 19 have no defined function and are rejected.
//   Output bits beyond the ones a kind defines (the higher bits of a one-bit result, an unused
//   carry-out) are 0.
// - WYSIWYG cells: cdb_wysiwyg_cells.h.
// - Counter components: as the registers and gates cdb_lower_components makes of them
//   (cdb_component.h), compiled from a lowered copy; their q outputs are found under their own
//   terminals (oterm_words) and their registers under the q outputs' names.
// - Black boxes (CDB_SGATE_BLACK_BOX) are cut: every output bit is an input of the netlist and
//   every input bit is observed as an output, both named "<instance>.<port>[<bit>]" (the bit index
//   left out for a one-bit port), so netlists with the same black boxes compare.
// - RAM blocks (CDB_SGATE_WYSIWYG_RAM_BLOCK): sim_ram.h; a memory per pattern, its clocked ports
//   take their edges with the registers, and its clocks are clock pins as register clocks are. A
//   block whose reads can be undefined (an address beyond the memory, a collision, write ports
//   without a priority) makes the simulation three-valued.
// Other node kinds (simple RAM nodes, tri-state buses, ...) are rejected.
//
// Don't cares: when the netlist has a SELECT operator (or such a RAM block, or a don't-care buffer
// read as unknown), every signal also carries an "unknown"
// word (three-valued simulation): gates whose output does not depend on an unknown input stay
// known, a MUX operator is known where all its selects are known and choose a known datum,
// other operators (other than SELECT) and cells with an unknown input give unknown outputs, and
// a register or latch can hold an unknown state. Where a value is unknown its value word reads 0.
//
// Clocks and registers. Registers and latches hold one state per pattern. A register's output is
// its state overridden by its asynchronous controls at once (clear, then preset, then load); the
// state follows the asynchronous controls. settle() evaluates the netlist, then lets every register
// whose clock input rose since the previous evaluation take its next state, and repeats while a
// state changed (registers clocked by registers or gated clocks), at most 2 * registers + 8 times.
// The input pins that reach a register clock input through combinational logic are the clock pins.
//
// Combinational cycles (not broken by a register or latch) are rejected: a register breaks a cycle
// only through its data and synchronous inputs, a latch only through its data and enable, not
// through their asynchronous ones.
#pragma once

#include "gw_export.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "cdb_sgate_sys.h"

// A netlist the simulator cannot evaluate: an unknown node kind, a cycle, a clock network that
// does not settle. The text names the node.
class GW_HOST_API SIM_NETLIST_ERROR : public std::runtime_error {
 public:
  explicit SIM_NETLIST_ERROR(const std::string& what) : std::runtime_error(what) {}
};

// The name of a pin: its instance name, else its name text, else "UID <id>".
std::string sim_pin_name(const CDB_SGATE_NODE* pin);
// The name of a register (a register node, or bit 0 / 1 of a registered cell): the instance name
// of its output terminal, else the node's name as for pins; bit 1 of a cell without a name on its
// output terminal gets the cell's name with "[1]".
std::string sim_register_name(const CDB_SGATE_NODE* reg, unsigned bit = 0);

class SIM_NETLIST {
 public:
  // Compiles the netlist, which must not change while this object lives. words = patterns / 64.
  // With dont_cares_unknown every don't-care buffer (buffer type 10) reads unknown on all of its
  // outputs instead of passing its input (the values a design leaves open, as a reference
  // netlist states them). Throws SIM_NETLIST_ERROR.
  explicit SIM_NETLIST(const CDB_SGATE_NETLIST& netlist, unsigned words = 16, bool dont_cares_unknown = false);
  ~SIM_NETLIST();
  SIM_NETLIST(const SIM_NETLIST&) = delete;
  SIM_NETLIST& operator=(const SIM_NETLIST&) = delete;

  unsigned words() const;
  // Changes the number of words per signal; every value and state is cleared (reset() next).
  void set_words(unsigned words);
  // Pins and registers in node-list order.
  unsigned num_inputs() const;
  const std::string& input_name(unsigned i) const;
  bool input_is_clock(unsigned i) const;
  // Index of the input / output / register with that name, or -1.
  int find_input(const std::string& name) const;
  int find_output(const std::string& name) const;
  int find_register(const std::string& name) const;
  unsigned num_outputs() const;
  const std::string& output_name(unsigned i) const;
  unsigned num_registers() const;
  const std::string& register_name(unsigned i) const;
  // Registers or latches present.
  bool is_sequential() const;
  // Values can be unknown (a SELECT operator, a RAM block that can read undefined data, or a
  // don't-care buffer read as unknown is present).
  bool has_unknowns() const;

  // The stimulus of input i: words() words, written by the caller.
  uint64_t* input_words(unsigned i);
  // Drives every clock pin low (0) or high (all ones).
  void set_clocks(bool high);
  // Registers to their power-up levels, latches low; evaluates without taking clock edges and
  // remembers the clock inputs as they are now.
  void reset();
  // Evaluates and takes clock edges until nothing changes.
  void settle();
  // Evaluates, latches until they settle; registers keep their states.
  void evaluate();

  // The choice check (see CHOICE above); switching it on or off clears the count.
  void set_check_choices(bool on);
  uint64_t choice_mismatches() const;

  // Observed values (words() words); the unknown masks are null without unknowns.
  const uint64_t* output_words(unsigned i) const;
  const uint64_t* output_unknown(unsigned i) const;
  // A register's output as its fanouts see it (output inversion applied).
  const uint64_t* register_words(unsigned i) const;
  const uint64_t* register_unknown(unsigned i) const;
  // The value an output terminal drives (before its inversion), or null for a terminal of
  // another netlist.
  const uint64_t* oterm_words(const CDB_SGATE_OTERM* oterm) const;
  // Its unknown mask: null without unknowns or for a terminal of another netlist.
  const uint64_t* oterm_unknown(const CDB_SGATE_OTERM* oterm) const;

 private:
  struct IMPL;
  std::unique_ptr<IMPL> m_impl;
};
