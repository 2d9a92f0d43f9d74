// Yosys JSON import: the function of every imported cell type (simulated, against the cell's
// definition computed here), registers and their controls over clock cycles, pin and register
// names, hierarchy, the shipped examples, and the errors of malformed or unsupported files.
// The same imports are checked against Yosys itself in test_external_tools.cpp.
// Writing: every register control combination, every operator the writer gives a Yosys cell (at
// the widths RTL uses), LUTs, gates and logic cells, written and read back through the importer
// and compared by simulation; Yosys's `read_json` takes each file when Yosys is installed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <cstdlib>
#include <filesystem>

#include "cdb_netlist_io.h"
#include "cdb_yosys_json.h"
#include "gw_equiv.h"
#include "gw_tools.h"
#include "gw_wide.h"
#include "json_lite.h"
#include "sim_netlist.h"
#include "plat_proc.h"
#include "sutil_rand.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Building JSON text
// ---------------------------------------------------------------------------------------------

std::string bin32(uint64_t v) {
  // The string is fixed at 32 characters with the most significant bit first, the way the file
  // format spells numeric parameters: bin32(5) is 29 zeros followed by 101. Bits of v above bit 31
  // are dropped.
  std::string s;
  for (int i = 31; i >= 0; --i) s += ((v >> i) & 1) ? '1' : '0';
  return s;
}

// Entries are net numbers in least significant bit first order, and three negative values stand
// for the constant bits 0, 1 and x. So {2, -1, -3} becomes [2, "0", "x"]. Constants must be quoted
// because an unquoted number in a bit list is a net.
std::string bits_json(const std::vector<int>& bits) {
  std::string s = "[";
  for (size_t i = 0; i < bits.size(); ++i) {
    if (i) s += ", ";
    if (bits[i] == -1) s += "\"0\"";
    else if (bits[i] == -2) s += "\"1\"";
    else if (bits[i] == -3) s += "\"x\"";
    else s += std::to_string(bits[i]);
  }
  return s + "]";
}

// Allocates net numbers for a module written by hand.
struct MODULE_TEXT {
  // Numbering starts at 2 and several helpers count on it: one_cell's callers write the nets 2 to
  // 9 as literals, and the bad_bit case searches the text for "[2]". Changing the start silently
  // changes what those tests feed the reader.
  int next_bit = 2;
  std::vector<std::string> ports, cells, netnames;

  // Takes the next free numbers for the port's bits and returns them, index 0 being the least
  // significant bit, so the caller can hand the same vector to cell() as a connection. The order
  // of port() and wire() calls therefore fixes every net number in the module.
  std::vector<int> port(const std::string& name, const char* dir, unsigned width) {
    std::vector<int> b;
    for (unsigned i = 0; i < width; ++i) b.push_back(next_bit++);
    ports.push_back("\"" + name + "\": {\"direction\": \"" + dir + "\", \"bits\": " + bits_json(b) + "}");
    return b;
  }
  // Like port(), but the new nets show up under "netnames" instead of "ports", which makes them
  // internal. The extra text is passed on to netname() unchanged.
  std::vector<int> wire(const std::string& name, unsigned width, const std::string& extra = "") {
    std::vector<int> b;
    for (unsigned i = 0; i < width; ++i) b.push_back(next_bit++);
    netname(name, b, extra);
    return b;
  }
  // Allocates nothing: it gives a name to nets that already exist, so it may be called several
  // times on the same bits to give them competing names. A leading '$' marks the name as hidden.
  // The extra text is raw JSON members such as "offset": 4 and must be well formed, since it is
  // pasted in after "bits".
  void netname(const std::string& name, const std::vector<int>& b, const std::string& extra = "") {
    netnames.push_back("\"" + name + "\": {\"hide_name\": " + (name[0] == '$' ? "1" : "0") +
                       ", \"bits\": " + bits_json(b) + (extra.empty() ? "" : ", " + extra) + "}");
  }
  // Parameter values go out as quoted strings, so numbers have to be given in binary: "100" means
  // 4. Nothing is escaped here; a value holding a backslash must already carry its JSON escape, as
  // the MEMID values of the memory cases do. Parameters come out in map order, connections in the
  // order given.
  void cell(const std::string& name, const std::string& type, const std::map<std::string, std::string>& params,
            const std::vector<std::pair<std::string, std::vector<int>>>& conns) {
    std::string s = "\"" + name + "\": {\"hide_name\": 0, \"type\": \"" + type + "\", \"parameters\": {";
    bool first = true;
    for (auto& [k, v] : params) {
      s += (first ? "" : ", ") + ("\"" + k + "\": \"" + v + "\"");
      first = false;
    }
    s += "}, \"connections\": {";
    first = true;
    for (auto& [k, v] : conns) {
      s += (first ? "" : ", ") + ("\"" + k + "\": " + bits_json(v));
      first = false;
    }
    cells.push_back(s + "}}");
  }
  // Starts each entry on a new line, so a cell has a line of its own in the text and the line
  // number in an import error can tell cells apart.
  static std::string join(const std::vector<std::string>& v) {
    std::string s;
    for (size_t i = 0; i < v.size(); ++i) s += (i ? ",\n" : "\n") + v[i];
    return s;
  }
  // The result includes the outer braces. Callers that need module attributes cut the opening
  // brace off with substr(1) and put their own "{" and attributes in front, so the text must keep
  // beginning with a single "{".
  std::string module_body() const {
    return "{\"ports\": {" + join(ports) + "},\n\"cells\": {" + join(cells) + "},\n\"netnames\": {" + join(netnames) + "}}";
  }
  std::string text(const std::string& top = "top") const {
    return "{\"creator\": \"test\", \"modules\": {\"" + top + "\": " + module_body() + "}}\n";
  }
};

// Import errors leave as exceptions, while a netlist that reads but fails its consistency check is
// recorded as a test failure and still returned. An empty top leaves the choice of the top module
// to the reader.
std::unique_ptr<CDB_SGATE_NETLIST> import(const std::string& text, const std::string& top = "") {
  auto nl = cdb_read_yosys_json(text, "inline.json", top);
  EXPECT_EQ(cdb_check_netlist(nl.get()), "");
  return nl;
}

// ---------------------------------------------------------------------------------------------
// Driving the simulator by bus name
// ---------------------------------------------------------------------------------------------

std::string bit_pin(const std::string& bus, unsigned width, unsigned i) {
  // Mirrors the importer's pin names: a one-bit port keeps its bare name and a wider one gets an
  // index per bit. bit_pin("a", 1, 0) is "a" and bit_pin("a", 4, 2) is "a[2]".
  return width == 1 ? bus : bus + "[" + std::to_string(i) + "]";
}

// Patterns are packed 64 to a word: pattern p is bit p % 64 of word p / 64 of each input pin, so
// pattern 70 is bit 6 of word 1. The other patterns' bits in that word are kept. The assertion
// leaves just this helper, and the calling test goes on after a missing pin.
void set_bus(SIM_NETLIST& s, const std::string& bus, unsigned width, unsigned pattern, uint64_t value) {
  for (unsigned i = 0; i < width; ++i) {
    int idx = s.find_input(bit_pin(bus, width, i));
    ASSERT_GE(idx, 0) << bit_pin(bus, width, i);
    uint64_t& w = s.input_words(static_cast<unsigned>(idx))[pattern / 64];
    uint64_t m = 1ull << (pattern % 64);
    w = ((value >> i) & 1) ? (w | m) : (w & ~m);
  }
}

// Gathers one pattern's bits from the output pins, the reverse of set_bus. A missing pin is
// recorded as a failure and gives 0, because the negative index must not reach output_words. Valid
// after the simulator has evaluated or settled.
uint64_t get_bus(const SIM_NETLIST& s, const std::string& bus, unsigned width, unsigned pattern) {
  uint64_t v = 0;
  for (unsigned i = 0; i < width; ++i) {
    int idx = s.find_output(bit_pin(bus, width, i));
    EXPECT_GE(idx, 0) << bit_pin(bus, width, i);
    if (idx < 0) return 0;
    if ((s.output_words(static_cast<unsigned>(idx))[pattern / 64] >> (pattern % 64)) & 1) v |= 1ull << i;
  }
  return v;
}

// The bits of the bus the simulator leaves unknown (don't cares).
uint64_t get_unknown_bus(const SIM_NETLIST& s, const std::string& bus, unsigned width, unsigned pattern) {
  uint64_t v = 0;
  for (unsigned i = 0; i < width; ++i) {
    int idx = s.find_output(bit_pin(bus, width, i));
    if (idx < 0) return 0;
    // A null pointer is taken to mean that the output has no unknown bits, so it contributes
    // nothing to the mask.
    const uint64_t* x = s.output_unknown(static_cast<unsigned>(idx));
    if (x && ((x[pattern / 64] >> (pattern % 64)) & 1)) v |= 1ull << i;
  }
  return v;
}

// Width 64 is handled apart since shifting a 64-bit value by 64 is undefined. low_bits(3) is 7 and
// low_bits(0) is 0.
uint64_t low_bits(unsigned w) { return w >= 64 ? ~0ull : (1ull << w) - 1; }

// Reads the low w bits as a number, in two's complement when sgn is set: the 4-bit pattern 13
// gives 13 - 16 = -3. The test of w guards the shift by w - 1 for an empty operand, which reads as
// 0. Signed use needs w below 63, so that 1 << w stays representable.
int64_t value_of(uint64_t raw, unsigned w, bool sgn) {
  raw &= low_bits(w);
  if (w && sgn && ((raw >> (w - 1)) & 1)) return static_cast<int64_t>(raw) - (int64_t(1) << w);
  return static_cast<int64_t>(raw);
}

// The reference model of the word-level cells computes in 128 bits (values of up to 127 bits, for
// cells at the word boundaries, 65 bits included): the compiler's own 128-bit integers where it
// has them, the helper's on 32-bit targets.
#ifdef __SIZEOF_INT128__
using WIDE = unsigned __int128;
using SWIDE = __int128;
#else
using WIDE = GW_U128;
using SWIDE = GW_S128;
#endif

// The same guard as in low_bits, one size up: a shift by 128 is undefined for the native type.
WIDE wide_low_bits(unsigned w) { return w >= 128 ? ~WIDE(0) : (WIDE(1) << w) - 1; }

// Sign extension sets all bits above w instead of subtracting 2^w, which would not be
// representable for the widest operands. The 4-bit pattern 1010 becomes ...11111010, that is -6. A
// zero width masks everything away and gives 0.
SWIDE wide_value_of(WIDE raw, unsigned w, bool sgn) {
  raw &= wide_low_bits(w);
  if (w && sgn && ((raw >> (w - 1)) & 1)) return static_cast<SWIDE>(raw | ~wide_low_bits(w));
  return static_cast<SWIDE>(raw);
}

// Same packing as set_bus, for operands such as the 65-bit ones that do not fit in 64 bits.
void set_wide_bus(SIM_NETLIST& s, const std::string& bus, unsigned width, unsigned pattern, WIDE value) {
  for (unsigned i = 0; i < width; ++i) {
    int idx = s.find_input(bit_pin(bus, width, i));
    ASSERT_GE(idx, 0) << bit_pin(bus, width, i);
    uint64_t& w = s.input_words(static_cast<unsigned>(idx))[pattern / 64];
    uint64_t m = 1ull << (pattern % 64);
    w = ((value >> i) & 1) ? (w | m) : (w & ~m);
  }
}

// Same reading as get_bus for results of up to 128 bits; the one shifted into place has to be a
// WIDE, or bits from 64 up would be lost.
WIDE get_wide_bus(const SIM_NETLIST& s, const std::string& bus, unsigned width, unsigned pattern) {
  WIDE v = 0;
  for (unsigned i = 0; i < width; ++i) {
    int idx = s.find_output(bit_pin(bus, width, i));
    EXPECT_GE(idx, 0) << bit_pin(bus, width, i);
    if (idx < 0) return 0;
    if ((s.output_words(static_cast<unsigned>(idx))[pattern / 64] >> (pattern % 64)) & 1) v |= WIDE(1) << i;
  }
  return v;
}

// Neither 128-bit type can be handed to printf, so the two halves are printed separately. The
// padding to 32 digits gives each value exactly one spelling, which lets the tests compare these
// strings in place of the values and get readable failures. The text needs 35 characters with its
// terminator.
std::string hex(WIDE v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "0x%016llx%016llx", static_cast<unsigned long long>(v >> 64),
                static_cast<unsigned long long>(v));
  return buf;
}

// ---------------------------------------------------------------------------------------------
// Word-level cells: every input combination against the cell's definition
// ---------------------------------------------------------------------------------------------

struct WORD_CASE {
  const char* type;
  unsigned wa, wb, wy;  // wb == 0: unary cell
  // The A_SIGNED and B_SIGNED parameters. A case with wb == 0 but sb set is a shift by a signed
  // distance of no bits, which must still get its B port and parameters.
  bool sa, sb;
};

// The cell's result (bits of wy) and the mask of its undefined bits, from integer arithmetic.
struct RESULT {
  // A set bit in undefined marks a result bit for which the cell gives no value; the same bit of
  // value then means nothing and has to be masked out before comparing.
  WIDE value = 0, undefined = 0;
};

// Extends both operands to 128 bits by their own signedness, computes there, and cuts the result
// to wy bits at the end. With a 3-bit signed a = 7 (-1), a 2-bit signed b = 2 (-2) and a 5-bit
// result, $add gives -3, which is 29. Cutting late works because the low bits of a sum, difference
// or product do not depend on the bits above them.
RESULT reference(const WORD_CASE& c, WIDE ra, WIDE rb) {
  const std::string t = c.type;
  const SWIDE a = wide_value_of(ra, c.wa, c.sa), b = wide_value_of(rb, c.wb, c.sb);
  // The unextended patterns serve the logic and reduction cells, where sign copies would change
  // the answer, and the shift distances that are read as unsigned. $reduce_and of a 3-bit 111 must
  // compare with 7 and not with 128 ones.
  const WIDE ua = ra & wide_low_bits(c.wa), ub = rb & wide_low_bits(c.wb);
  const WIDE wa_ = static_cast<WIDE>(a), wb_ = static_cast<WIDE>(b);  // wrapping arithmetic
  // Distances of 128 and more are answered with 0 here, since the native shift is undefined for
  // them, and a 32-bit distance operand reaches far beyond that.
  auto shl = [](WIDE v, WIDE n) { return n >= 128 ? WIDE(0) : v << static_cast<unsigned>(n); };
  // The population count built-in takes 64 bits, so the two halves are counted apart; just the
  // parity of the sum is used.
  auto ones = [](WIDE v) { return __builtin_popcountll(static_cast<uint64_t>(v)) + __builtin_popcountll(static_cast<uint64_t>(v >> 64)); };
  RESULT r;
  WIDE v = 0;
  if (t == "$add") v = wa_ + wb_;
  else if (t == "$sub") v = wa_ - wb_;
  else if (t == "$mul") v = wa_ * wb_;
  else if (t == "$neg") v = WIDE(0) - wa_;
  else if (t == "$pos") v = wa_;
  else if (t == "$not") v = ~wa_;
  else if (t == "$and") v = wa_ & wb_;
  else if (t == "$or") v = wa_ | wb_;
  else if (t == "$xor") v = wa_ ^ wb_;
  else if (t == "$xnor") v = ~(wa_ ^ wb_);
  else if (t == "$lt") v = a < b;
  else if (t == "$le") v = a <= b;
  else if (t == "$gt") v = a > b;
  else if (t == "$ge") v = a >= b;
  else if (t == "$eq" || t == "$eqx") v = a == b;
  else if (t == "$ne" || t == "$nex") v = a != b;
  else if (t == "$logic_not") v = ua == 0;
  else if (t == "$logic_and") v = ua != 0 && ub != 0;
  else if (t == "$logic_or") v = ua != 0 || ub != 0;
  else if (t == "$reduce_and") v = ua == wide_low_bits(c.wa);
  else if (t == "$reduce_or" || t == "$reduce_bool") v = ua != 0;
  else if (t == "$reduce_xor") v = ones(ua) & 1;
  else if (t == "$reduce_xnor") v = !(ones(ua) & 1);
  else if (t == "$shl" || t == "$sshl") v = shl(wa_, ub);
  else if (t == "$shr" || (t == "$sshr" && !c.sa) || (t == "$shift" && (!c.sb || b >= 0))) {
    // A is extended to the wider of A and Y before it moves, and zeros enter above that width. For
    // a signed 4-bit a = 1000, a 5-bit result and a distance of 1, the extended 11000 becomes
    // 01100, that is 12; shifting the 128-bit extension instead would bring in more sign copies.
    unsigned n = std::max(c.wa, c.wy);
    WIDE x = wa_ & wide_low_bits(n);
    // $shift takes its distance from the value extended by B's own signedness, known to be
    // non-negative in this branch, while $shr and an unsigned $sshr read B's raw bits even if it
    // is declared signed.
    WIDE dist = t == "$shift" ? static_cast<WIDE>(b) : ub;
    v = dist >= 128 ? 0 : x >> static_cast<unsigned>(dist);
  } else if (t == "$sshr") {
    // A signed $sshr fills with the sign, so any distance from 127 up leaves nothing but sign
    // copies. Clamping to 127 gives that result without an undefined shift.
    v = static_cast<WIDE>(a >> static_cast<unsigned>(ub < 127 ? ub : 127));
  } else if (t == "$shift") {
    // A negative distance turns $shift into a left shift: b = -2 moves A up by two places.
    v = shl(wa_, static_cast<WIDE>(-b));
  } else if (t == "$shiftx") {
    // Result bit i reads A's bit sh + i, and positions below 0 or beyond A are undefined rather
    // than 0. With 4 bits of A, a distance of 3 and 6 result bits, bit 0 reads a[3] and bits 1 to
    // 5 are undefined, a mask of 62.
    SWIDE sh = c.sb ? b : static_cast<SWIDE>(ub);
    for (unsigned i = 0; i < c.wy; ++i) {
      SWIDE k = sh + i;
      if (k < 0 || k >= static_cast<SWIDE>(c.wa)) r.undefined |= WIDE(1) << i;
      else if ((ua >> static_cast<unsigned>(k)) & 1) v |= WIDE(1) << i;
    }
  } else {
    // A type without a formula fails the test here; otherwise it would be compared with 0 and
    // could pass by accident.
    ADD_FAILURE() << "no reference for " << t;
  }
  r.value = v & wide_low_bits(c.wy);
  return r;
}

// The ports are always called a, b and y, the names by which the tests drive and read the
// simulator, and a unary cell gets no b. Widths and signedness come from the same WORD_CASE that
// reference() uses, so the cell and its model cannot drift apart.
std::string word_case_json(const WORD_CASE& c) {
  MODULE_TEXT m;
  auto a = m.port("a", "input", c.wa);
  std::vector<int> b;
  if (c.wb) b = m.port("b", "input", c.wb);
  auto y = m.port("y", "output", c.wy);
  std::map<std::string, std::string> p = {{"A_SIGNED", bin32(c.sa)}, {"A_WIDTH", bin32(c.wa)}, {"Y_WIDTH", bin32(c.wy)}};
  std::vector<std::pair<std::string, std::vector<int>>> conns = {{"A", a}, {"Y", y}};
  if (c.wb || c.sb) {  // a signed B may have no bits
    p["B_SIGNED"] = bin32(c.sb);
    p["B_WIDTH"] = bin32(c.wb);
    conns.push_back({"B", b});
  }
  m.cell("dut", c.type, p, conns);
  return m.text();
}

// Test names may hold only letters, digits and underscores, hence the dropped '$'. The case
// {"$add", 3, 2, 5, true, true} becomes add_3_2_5_sa_sb. All fields are in the name because names
// must be unique within a suite; the wide test also seeds its random operands with it.
std::string word_case_name(const ::testing::TestParamInfo<WORD_CASE>& info) {
  const WORD_CASE& c = info.param;
  std::string t = std::string(c.type).substr(1);
  return t + "_" + std::to_string(c.wa) + "_" + std::to_string(c.wb) + "_" + std::to_string(c.wy) +
         (c.sa ? "_sa" : "") + (c.sb ? "_sb" : "");
}

std::vector<WORD_CASE> word_cases() {
  // The shape tables leave the type empty and the loops put the real type in, so a new cell type
  // needs only to be added to a loop's list, together with a formula in reference(). The operands
  // are kept small because the test runs through all input combinations.
  std::vector<WORD_CASE> v;
  // Binary cells: equal widths, a narrower B, a wider result, a narrower result; signed and not.
  const WORD_CASE shapes[] = {{"", 3, 3, 4, false, false}, {"", 3, 2, 5, true, true}, {"", 4, 3, 3, false, false},
                              {"", 2, 3, 5, true, true}, {"", 4, 4, 2, true, true}};
  for (const char* t : {"$add", "$sub", "$mul", "$and", "$or", "$xor", "$xnor", "$logic_and", "$logic_or"})
    for (WORD_CASE s : shapes) v.push_back({t, s.wa, s.wb, s.wy, s.sa, s.sb});
  // The shape with a two-bit result checks that a comparison wider than one bit is filled with
  // zeros above its answer, and the signed 2 against 4 bits that the narrower operand is
  // sign-extended first.
  const WORD_CASE cmp_shapes[] = {{"", 3, 3, 1, false, false}, {"", 3, 3, 1, true, true}, {"", 2, 4, 2, true, true},
                                  {"", 4, 2, 1, false, false}};
  for (const char* t : {"$lt", "$le", "$gt", "$ge", "$eq", "$ne", "$eqx", "$nex"})
    for (WORD_CASE s : cmp_shapes) v.push_back({t, s.wa, s.wb, s.wy, s.sa, s.sb});
  const WORD_CASE shift_shapes[] = {{"", 4, 2, 6, false, false}, {"", 4, 3, 5, true, false}, {"", 5, 2, 3, true, false},
                                    {"", 3, 4, 3, false, false}};
  // The four-bit distance on three bits of data reaches 15, so shifts that push everything out are
  // covered too.
  for (const char* t : {"$shl", "$shr", "$sshl", "$sshr", "$shift", "$shiftx"})
    for (WORD_CASE s : shift_shapes) v.push_back({t, s.wa, s.wb, s.wy, s.sa, s.sb});
  // Signed shift distances (only $shift and $shiftx read them as signed).
  v.push_back({"$shift", 4, 3, 6, false, true});
  v.push_back({"$shift", 4, 3, 5, true, true});
  v.push_back({"$shiftx", 6, 3, 3, false, true});
  // No distance bits at all, declared signed.
  v.push_back({"$shift", 3, 0, 4, false, true});
  v.push_back({"$shiftx", 3, 0, 4, false, true});
  // The signed three-bit operand with a five-bit result shows whether $not, $pos and $neg extend
  // before they operate, and whether the reductions and $logic_not leave the extension out.
  const WORD_CASE unary_shapes[] = {{"", 3, 0, 5, true, false}, {"", 4, 0, 2, false, false}, {"", 1, 0, 1, false, false},
                                    {"", 3, 0, 3, false, false}};
  for (const char* t : {"$not", "$pos", "$neg", "$logic_not", "$reduce_and", "$reduce_or", "$reduce_xor", "$reduce_xnor",
                        "$reduce_bool"})
    for (WORD_CASE s : unary_shapes) v.push_back({t, s.wa, s.wb, s.wy, s.sa, s.sb});
  return v;
}

// Found by the test framework through argument-dependent lookup; without it a failing parameter
// would be printed as the raw bytes of the struct.
void PrintTo(const WORD_CASE& c, std::ostream* os) { *os << c.type; }

class YosysJsonWordCell : public ::testing::TestWithParam<WORD_CASE> {};

// Uses the pattern number itself as the operands: the low wa bits are a and the bits above them b.
// With wa = 3 and wb = 2, pattern 13 (01101) is a = 5 and b = 1. One evaluation covers all 2^(wa +
// wb) combinations, at most 512 with the cases listed, so wide operands belong in the random test
// below.
TEST_P(YosysJsonWordCell, SimulatesAsTheCellIsDefined) {
  const WORD_CASE& c = GetParam();
  auto nl = import(word_case_json(c));
  const unsigned patterns = 1u << (c.wa + c.wb);
  // Rounded up to whole 64-pattern words: 32 patterns take one word and 512 take eight. Unused
  // patterns of the last word are not looked at.
  SIM_NETLIST sim(*nl, (patterns + 63) / 64);
  for (unsigned p = 0; p < patterns; ++p) {
    set_bus(sim, "a", c.wa, p, p & low_bits(c.wa));
    if (c.wb) set_bus(sim, "b", c.wb, p, p >> c.wa);
  }
  sim.evaluate();
  for (unsigned p = 0; p < patterns; ++p) {
    uint64_t ra = p & low_bits(c.wa), rb = p >> c.wa;
    RESULT want = reference(c, ra, rb);
    uint64_t got = get_bus(sim, "y", c.wy, p);
    // Undefined bits are masked on both sides, since the simulator may show either level there;
    // the next check then requires them to be reported as unknown, and no others.
    ASSERT_EQ(got & ~want.undefined, want.value & ~want.undefined) << "a=" << ra << " b=" << rb;
    // Don't cares exactly where the cell is undefined.
    ASSERT_EQ(get_unknown_bus(sim, "y", c.wy, p), want.undefined) << "a=" << ra << " b=" << rb;
  }
}

INSTANTIATE_TEST_SUITE_P(Cells, YosysJsonWordCell, ::testing::ValuesIn(word_cases()), word_case_name);

// Cells at the word boundaries (1, 31, 32, 33, 63, 64 and 65 bits) and shifts by a 32-bit
// distance, on random operands: random bits, all ones, a lone top bit, and small distances.
std::vector<WORD_CASE> wide_word_cases() {
  // The widths lie on both sides of the 32-bit and 64-bit words. The second shape of each pair
  // makes B one bit narrower and the result one bit wider with signed operands, so extension has
  // to cross a word boundary as well.
  std::vector<WORD_CASE> v;
  for (unsigned w : {1u, 31u, 32u, 33u, 63u, 64u, 65u}) {
    for (const char* t : {"$add", "$sub", "$mul", "$and", "$xor"}) {
      v.push_back({t, w, w, w, false, false});
      v.push_back({t, w, w == 1 ? 1 : w - 1, w + 1, true, true});
    }
    // Full products: the operands keep their widths and are extended to the result's.
    const unsigned full = std::min(2 * w, 128u);
    // The full product is capped at 128 bits, the size of the reference arithmetic, which affects
    // 65 x 65 alone. The signed form is skipped at width 1, where a B of w - 1 bits would have
    // none.
    v.push_back({"$mul", w, w, full, false, false});
    if (w > 1) v.push_back({"$mul", w, w - 1, full, true, true});
    for (const char* t : {"$lt", "$ge", "$eq", "$ne"}) {
      v.push_back({t, w, w, 1, false, false});
      v.push_back({t, w, w, 1, true, true});
    }
    for (const char* t : {"$not", "$neg", "$reduce_and", "$reduce_xor", "$logic_not"}) v.push_back({t, w, 0, w, true, false});
    for (const char* t : {"$shl", "$shr", "$sshr"}) v.push_back({t, w, 32, w, true, false});
    v.push_back({"$shift", w, 32, w, false, true});
    // A has three bits more than w, so the data itself straddles the boundary while the four-bit
    // result stays short.
    v.push_back({"$shiftx", w + 3, 32, 4, false, false});
  }
  return v;
}

class YosysJsonWideWordCell : public ::testing::TestWithParam<WORD_CASE> {};

// These operands are too wide to enumerate, so 256 patterns are drawn and kept in vectors, because
// the reference needs them again after the evaluation.
TEST_P(YosysJsonWideWordCell, SimulatesAsTheCellIsDefined) {
  const WORD_CASE& c = GetParam();
  auto nl = import(word_case_json(c));
  constexpr unsigned kPatterns = 256;
  SIM_NETLIST sim(*nl, kPatterns / 64);
  // Starts the random bytes anew from the case's own name, so its operands do not depend on which
  // cases ran before it and a failure can be repeated by running that case alone.
  sutil_rand_reseed(word_case_name(::testing::TestParamInfo<WORD_CASE>(c, 0)).c_str());
  // The pattern number picks the kind of operand, p % 4 choosing among four. For data these are
  // random bits, all ones, the top bit alone and random bits again; for a distance they are below
  // 80, below 8, a power of two up to 2^31, and any value. The result may exceed w bits and the
  // caller cuts it.
  auto draw = [](unsigned w, unsigned p, bool distance) -> WIDE {
    WIDE r = 0;
    for (unsigned i = 0; i < 128; i += 8) r |= WIDE(sutil_rand_byte()) << i;
    switch (p % 4) {
      case 0: return distance ? r % 80 : r;
      case 1: return distance ? r % 8 : ~WIDE(0);
      case 2: return distance ? WIDE(1) << (r % 32) : WIDE(1) << (w - 1);
      default: return r;
    }
  };
  std::vector<WIDE> as(kPatterns), bs(kPatterns);
  for (unsigned p = 0; p < kPatterns; ++p) {
    as[p] = draw(c.wa, p, false) & wide_low_bits(c.wa);
    // B's kind follows p / 4 while A's follows p, so the kinds are crossed instead of moving in
    // step: patterns 0 to 3 pair the four kinds of A with B's first kind, 4 to 7 with its second,
    // and 16 patterns cover all pairs.
    bs[p] = c.wb ? draw(c.wb, p / 4, c.wb == 32 && c.wa != 32) & wide_low_bits(c.wb) : 0;
    set_wide_bus(sim, "a", c.wa, p, as[p]);
    if (c.wb) set_wide_bus(sim, "b", c.wb, p, bs[p]);
  }
  sim.evaluate();
  for (unsigned p = 0; p < kPatterns; ++p) {
    RESULT want = reference(c, as[p], bs[p]);
    WIDE got = get_wide_bus(sim, "y", c.wy, p);
    // Compares the defined bits alone. Where the don't cares of a wide $shiftx lie is checked
    // separately, by the test with the 32-bit index.
    ASSERT_EQ(hex(got & ~want.undefined), hex(want.value & ~want.undefined)) << "a=" << hex(as[p]) << " b=" << hex(bs[p]);
  }
}

INSTANTIATE_TEST_SUITE_P(Cells, YosysJsonWideWordCell, ::testing::ValuesIn(wide_word_cases()), word_case_name);

// A product reaches the netlist as a multiplier of its operands' own widths (an 18x18 product
// with a 36-bit result must not become a 36x36 multiplier), and operand bits above the result's
// width are left out.
TEST(YosysJsonImport, MultiplierKeepsItsOperandWidths) {
  // The last row cuts both operands: a 4x3 product of which two bits are kept depends on the low
  // two bits of each operand, so 2x2 is enough. In the 27x9 row with a 20-bit result A shrinks to
  // 20 and B keeps its 9.
  struct CASE {
    unsigned wa, wb, wy;
    bool sign;
    unsigned want_a, want_b;
  } cases[] = {{18, 18, 36, false, 18, 18}, {18, 18, 36, true, 18, 18}, {27, 9, 20, true, 20, 9}, {4, 3, 2, false, 2, 2}};
  for (const CASE& k : cases) {
    auto nl = import(word_case_json({"$mul", k.wa, k.wb, k.wy, k.sign, k.sign}));
    // Searches the nodes for the multiply operator, since the import may add others around it. The
    // assertion that follows is needed before the pointer is used.
    const CDB_SGATE_OPERATOR* mul = nullptr;
    for (auto it = nl->begin_node_list(); it != nl->end_node_list(); ++it)
      if (auto* o = dynamic_cast<const CDB_SGATE_OPERATOR*>(*it); o && o->get_oper_type() == CDB_OPER_MULTIPLY) mul = o;
    ASSERT_NE(mul, nullptr);
    EXPECT_EQ(mul->get_port(CDB_OPER_PORT_TYPE_A)->get_width(), k.want_a) << k.wa << "x" << k.wb;
    EXPECT_EQ(mul->get_port(CDB_OPER_PORT_TYPE_B)->get_width(), k.want_b) << k.wa << "x" << k.wb;
    EXPECT_EQ(mul->get_port(CDB_OPER_PORT_TYPE_O)->get_width(), k.wy);
    EXPECT_EQ(mul->is_signed(), k.sign);
  }
}

#ifdef __SIZEOF_INT128__
// The 32-bit targets' 128-bit helper computes what the native 128-bit integers compute, on
// operands at the 64-bit boundaries and random ones, for every operation the model uses.
TEST(YosysJson, WideHelperMatchesTheNativeIntegers) {
  using U = unsigned __int128;
  using S = __int128;
  // Rebuilds a native value from the helper's two halves, so both sides of each comparison below
  // are native integers.
  auto native = [](GW_U128 v) { return (U(v.hi()) << 64) | v.lo(); };
  // Fixed values around the carry from one half to the other and around the sign bit, joined by 24
  // random ones. Each of the 33 values is paired with each, itself included, for 1089 pairs.
  std::vector<GW_U128> values = {0, 1, 2, ~0ull, GW_U128(1, 0), GW_U128(~0ull, ~0ull), GW_U128(1ull << 63, 0),
                                 GW_U128(0x7fffffffffffffffull, ~0ull), GW_U128(3, 1ull << 63)};
  sutil_rand_reseed("wide");
  for (int i = 0; i < 24; ++i) {
    uint64_t w[2] = {0, 0};
    // Fills two 64-bit words from sixteen random bytes: byte k goes to word k / 8 at bit 8 * (k %
    // 8), so byte 9 lands in the second word at bit 8.
    for (int k = 0; k < 16; ++k) w[k / 8] |= uint64_t(sutil_rand_byte()) << (8 * (k % 8));
    values.push_back(GW_U128(w[0], w[1]));
  }
  for (GW_U128 a : values) {
    for (GW_U128 b : values) {
      const U na = native(a), nb = native(b);
      // The modulus 130 lets the distances reach 128 and 129, where the helper must still give a
      // defined answer. The native shift is undefined there, so the expected value is spelled out
      // in the comparisons.
      const unsigned n = static_cast<unsigned>(b % 130);
      SCOPED_TRACE(::testing::Message() << a << " " << b);
      EXPECT_EQ(native(a + b), na + nb);
      EXPECT_EQ(native(a - b), na - nb);
      EXPECT_EQ(native(a * b), na * nb);
      EXPECT_EQ(native(a & b), na & nb);
      EXPECT_EQ(native(a | b), na | nb);
      EXPECT_EQ(native(a ^ b), na ^ nb);
      EXPECT_EQ(native(~a), ~na);
      // A remainder by zero is undefined for the native type, so those pairs are left out.
      if (nb) {
        EXPECT_EQ(native(a % b), na % nb);
      }
      EXPECT_EQ(native(a << n), n >= 128 ? U(0) : na << n);
      EXPECT_EQ(native(a >> n), n >= 128 ? U(0) : na >> n);
      EXPECT_EQ(a < b, na < nb);
      EXPECT_EQ(a == b, na == nb);
      const GW_S128 sa(a), sb(b);
      EXPECT_EQ(sa < sb, S(na) < S(nb));
      EXPECT_EQ(sa >= sb, S(na) >= S(nb));
      // The expected negation is computed unsigned, because negating the most negative signed
      // value would overflow; the unsigned form wraps to the right bits.
      EXPECT_EQ(native(static_cast<GW_U128>(-sa)), U(0) - na);
      // A signed right shift by 128 or more has to leave only sign copies, the same as a shift by
      // 127. reference() itself stays at or below 127.
      EXPECT_EQ(native(static_cast<GW_U128>(sa >> n)), U(S(na) >> (n < 128 ? n : 127)));
    }
  }
  // Building the helper's signed value from a negative int has to extend the sign through the
  // upper half as well.
  EXPECT_EQ(native(static_cast<GW_U128>(GW_S128(-5))), U(S(-5)));
}
#endif

// A variable part-select a[i +: w] of RTL widths with a 32-bit index: result bit j reads a[i + j],
// and is a don't care exactly where i + j lies beyond a.
TEST(YosysJson, ShiftxWithA32BitIndexIsUndefinedBeyondTheData) {
  // A small linear congruential generator of the test's own, with a fixed seed. Its lowest bits
  // repeat with short periods modulo 2^64, so the low 11 are shifted out; the data below uses the
  // lowest bit of what remains.
  uint64_t seed = 99;
  auto rnd = [&seed]() {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return seed >> 11;
  };
  for (unsigned wa : {1u, 31u, 32u, 33u, 63u, 64u, 65u})
    for (unsigned wy : {1u, 3u}) {
      SCOPED_TRACE(testing::Message() << "A " << wa << " bits, Y " << wy);
      WORD_CASE c{"$shiftx", wa, 32, wy, false, false};
      auto nl = import(word_case_json(c));
      SIM_NETLIST sim(*nl, 1);
      // Pattern p: index p mod (wa + 4) on the even patterns (inside, at the edge, just beyond),
      // a random 32-bit index on the odd ones.
      std::vector<uint32_t> index(64);
      // Held as one row per pattern, the layout the expected value is computed from, and
      // transposed when the input words are filled.
      std::vector<std::vector<bool>> data(64, std::vector<bool>(wa));
      for (unsigned p = 0; p < 64; ++p) {
        // For wa = 1 the even patterns step through the indices 0 to 4 and start again, so both
        // the last valid bit and the first ones beyond it occur.
        index[p] = p % 2 ? static_cast<uint32_t>(rnd()) : p / 2 % (wa + 4);
        for (unsigned i = 0; i < wa; ++i) data[p][i] = rnd() & 1;
      }
      for (unsigned i = 0; i < wa; ++i) {
        uint64_t w = 0;
        // Each input pin gets one 64-bit word in which bit p is its level in pattern p, so the
        // data needs no call per pattern.
        for (unsigned p = 0; p < 64; ++p) w |= uint64_t(data[p][i]) << p;
        sim.input_words(sim.find_input(bit_pin("a", wa, i)))[0] = w;
      }
      for (unsigned p = 0; p < 64; ++p) set_bus(sim, "b", 32, p, index[p]);
      sim.evaluate();
      for (unsigned p = 0; p < 64; ++p) {
        uint64_t want = 0, undefined = 0;
        for (unsigned j = 0; j < wy; ++j) {
          // The sum is taken in 64 bits so that an index near 2^32 does not wrap: 0xffffffff + 2
          // must count as beyond A and not as bit 1.
          const uint64_t k = uint64_t(index[p]) + j;
          if (k >= wa) undefined |= 1ull << j;
          else if (data[p][k]) want |= 1ull << j;
        }
        // The unknown mask is compared first and exactly. The value check after it also expects
        // undefined bits to read as 0, which is stricter than the masked comparison of the word
        // cell tests.
        ASSERT_EQ(get_unknown_bus(sim, "y", wy, p), undefined) << "index " << index[p];
        ASSERT_EQ(get_bus(sim, "y", wy, p), want) << "index " << index[p];
      }
    }
}

// Constant operands: tied inputs, and "x" read as 0.
TEST(YosysJson, ConstantOperandsAreTiedInputs) {
  MODULE_TEXT m;
  auto a = m.port("a", "input", 4);
  auto y = m.port("y", "output", 5);
  auto z = m.port("z", "output", 1);
  // The widths are binary strings, "100" being 4 and "101" being 5. B lists its constants from the
  // least significant bit: 1, 0, x, 1.
  m.cell("add", "$add", {{"A_SIGNED", "0"}, {"B_SIGNED", "0"}, {"A_WIDTH", "100"}, {"B_WIDTH", "100"}, {"Y_WIDTH", "101"}},
         {{"A", a}, {"B", {-2, -1, -3, -2}}, {"Y", y}});  // B = 4'b1x01 -> 9
  // A is 0, 1, 0, 1 from the least significant bit, the pattern 1010, which is -6 when signed.
  // Read as unsigned it would be 10, and the result would be wrong for most values of a.
  m.cell("lt", "$lt", {{"A_SIGNED", "1"}, {"B_SIGNED", "1"}, {"A_WIDTH", "100"}, {"B_WIDTH", "100"}, {"Y_WIDTH", "1"}},
         {{"A", {-1, -2, -1, -2}}, {"B", a}, {"Y", z}});  // -6 < a
  auto nl = import(m.text());
  SIM_NETLIST sim(*nl, 1);
  for (unsigned p = 0; p < 16; ++p) set_bus(sim, "a", 4, p, p);
  sim.evaluate();
  for (unsigned p = 0; p < 16; ++p) {
    EXPECT_EQ(get_bus(sim, "y", 5, p), (p + 9) & 31u);
    // Pattern p is reread as a signed 4-bit number before the comparison: p = 8 is -8, so z is 0,
    // and p = 11 is -5, so z is 1.
    EXPECT_EQ(get_bus(sim, "z", 1, p), uint64_t(-6 < value_of(p, 4, true)));
  }
}

// ---------------------------------------------------------------------------------------------
// Multiplexers, LUTs and gate cells
// ---------------------------------------------------------------------------------------------

struct BIT_CASE {
  const char* name;
  // The builder adds the ports and the cell under test to an empty module. All the cell's inputs
  // come from the single bus i, so one number describes a complete input vector.
  std::function<void(MODULE_TEXT&)> build;        // ports "i" (inputs) and "y"
  unsigned inputs, outputs;
  // Bit k of the argument is the level of i[k]. The result is the whole of y, bit 0 being y[0].
  std::function<uint64_t(uint64_t)> expect;       // y from the input vector
  std::function<bool(uint64_t)> defined = nullptr;  // vectors where Yosys defines y
};

std::vector<BIT_CASE> bit_cases() {
  std::vector<BIT_CASE> v;
  // Cuts n nets out of the bus i, starting at bit from, for connection to one port of the cell.
  // The offsets must agree with the ones the expect function uses.
  auto slice = [](const std::vector<int>& b, size_t from, size_t n) {
    return std::vector<int>(b.begin() + from, b.begin() + from + n);
  };
  // The bus is laid out as A in bits 0 to 2, B in bits 3 to 5 and the select in bit 6, and the
  // expected value unpacks it in the same way.
  v.push_back({"mux", [=](MODULE_TEXT& m) {
                 auto i = m.port("i", "input", 7);
                 auto y = m.port("y", "output", 3);
                 m.cell("dut", "$mux", {{"WIDTH", bin32(3)}}, {{"A", slice(i, 0, 3)}, {"B", slice(i, 3, 3)}, {"S", slice(i, 6, 1)}, {"Y", y}});
               },
               7, 3, [](uint64_t x) { return (x >> 6) & 1 ? (x >> 3) & 7 : x & 7; }});
  // $pmux: Yosys defines the result for zero or one active select line.
  v.push_back({"pmux", [=](MODULE_TEXT& m) {
                 auto i = m.port("i", "input", 11);
                 auto y = m.port("y", "output", 2);
                 m.cell("dut", "$pmux", {{"WIDTH", bin32(2)}, {"S_WIDTH", bin32(3)}},
                        {{"A", slice(i, 0, 2)}, {"B", slice(i, 2, 6)}, {"S", slice(i, 8, 3)}, {"Y", y}});
               },
               11, 2,
               [](uint64_t x) {
                 // The vector holds the default A in bits 0 and 1, three two-bit words of B from
                 // bit 2 and the three selects from bit 8. Selects 010 give j = 1, the word at
                 // bits 4 and 5; with no select active the default is taken. Vectors with several
                 // active selects are excluded by the function that follows.
                 uint64_t s = x >> 8;
                 for (unsigned j = 0; j < 3; ++j)
                   if ((s >> j) & 1) return (x >> (2 + 2 * j)) & 3;
                 return x & 3;
               },
               [](uint64_t x) { return __builtin_popcountll(x >> 8) <= 1; }});
  // A holds four two-bit words and the two select bits above them form the word number: a select
  // of 3 reads bits 6 and 7.
  v.push_back({"bmux", [=](MODULE_TEXT& m) {
                 auto i = m.port("i", "input", 10);
                 auto y = m.port("y", "output", 2);
                 m.cell("dut", "$bmux", {{"WIDTH", bin32(2)}, {"S_WIDTH", bin32(2)}}, {{"A", slice(i, 0, 8)}, {"S", slice(i, 8, 2)}, {"Y", y}});
               },
               10, 2, [](uint64_t x) { return (x >> (2 * (x >> 8))) & 3; }});
  v.push_back({"lut3", [=](MODULE_TEXT& m) {
                 auto i = m.port("i", "input", 3);
                 auto y = m.port("y", "output", 1);
                 // The table string starts with the entry of the highest input value, so
                 // "10010110" is 0x96 and entry x is bit x of it. This one is the parity of the
                 // three inputs: 3 gives 0 and 7 gives 1.
                 m.cell("dut", "$lut", {{"WIDTH", bin32(3)}, {"LUT", "10010110"}}, {{"A", i}, {"Y", y}});
               },
               3, 1, [](uint64_t x) { return (0x96u >> x) & 1; }});
  // Eight inputs: two levels of 2:1 MUXes over six-input LUTs.
  const uint64_t k_lut8[4] = {0x0123456789ABCDEFull, 0xFEDCBA9876543210ull, 0xDEADBEEFCAFEF00Dull, 0x8000000000000001ull};
  // Spells the 256 entries from 255 down to 0, the order the LUT parameter needs. Entry r is bit r
  // % 64 of word r / 64, so entry 64 is the lowest bit of the second word. The four words differ,
  // so a mix-up of the upper two inputs shows.
  std::string lut8;
  for (int r = 255; r >= 0; --r) lut8 += ((k_lut8[r / 64] >> (r % 64)) & 1) ? '1' : '0';
  v.push_back({"lut8", [=](MODULE_TEXT& m) {
                 auto i = m.port("i", "input", 8);
                 auto y = m.port("y", "output", 1);
                 m.cell("dut", "$lut", {{"WIDTH", bin32(8)}, {"LUT", lut8}}, {{"A", i}, {"Y", y}});
               },
               8, 1, [=](uint64_t x) { return (k_lut8[x / 64] >> (x % 64)) & 1; }});
  // Each letter of ports is one input port of the gate, and its position is both the bit of i that
  // drives it and the index f uses. For $_MUX4_ the letters ABCDST make i[4] and i[5] the selects,
  // with i[4] as the low one.
  struct GATE {
    const char* type;
    const char* ports;
    std::function<uint64_t(const std::vector<uint64_t>&)> f;
  };
  const GATE gates[] = {
      {"$_BUF_", "A", [](auto& i) { return i[0]; }},
      {"$_NOT_", "A", [](auto& i) { return 1 - i[0]; }},
      {"$_AND_", "AB", [](auto& i) { return i[0] & i[1]; }},
      {"$_NAND_", "AB", [](auto& i) { return 1 - (i[0] & i[1]); }},
      {"$_OR_", "AB", [](auto& i) { return i[0] | i[1]; }},
      {"$_NOR_", "AB", [](auto& i) { return 1 - (i[0] | i[1]); }},
      {"$_XOR_", "AB", [](auto& i) { return i[0] ^ i[1]; }},
      {"$_XNOR_", "AB", [](auto& i) { return 1 - (i[0] ^ i[1]); }},
      {"$_ANDNOT_", "AB", [](auto& i) { return i[0] & (1 - i[1]); }},
      {"$_ORNOT_", "AB", [](auto& i) { return i[0] | (1 - i[1]); }},
      {"$_MUX_", "ABS", [](auto& i) { return i[2] ? i[1] : i[0]; }},
      {"$_NMUX_", "ABS", [](auto& i) { return 1 - (i[2] ? i[1] : i[0]); }},
      {"$_AOI3_", "ABC", [](auto& i) { return 1 - ((i[0] & i[1]) | i[2]); }},
      {"$_OAI3_", "ABC", [](auto& i) { return 1 - ((i[0] | i[1]) & i[2]); }},
      {"$_AOI4_", "ABCD", [](auto& i) { return 1 - ((i[0] & i[1]) | (i[2] & i[3])); }},
      {"$_OAI4_", "ABCD", [](auto& i) { return 1 - ((i[0] | i[1]) & (i[2] | i[3])); }},
      {"$_MUX4_", "ABCDST", [](auto& i) { return i[i[4] + 2 * i[5]]; }},
      {"$_MUX8_", "ABCDEFGHSTU", [](auto& i) { return i[i[8] + 2 * i[9] + 4 * i[10]]; }},
  };
  // The lambdas outlive the gates array, since they are returned inside the cases. They therefore
  // capture copies, and must not be changed to capture by reference.
  for (const GATE& g : gates) {
    std::string ports = g.ports;
    auto f = g.f;
    v.push_back({g.type, [=](MODULE_TEXT& m) {
                   auto i = m.port("i", "input", static_cast<unsigned>(ports.size()));
                   auto y = m.port("y", "output", 1);
                   std::vector<std::pair<std::string, std::vector<int>>> conns;
                   for (size_t k = 0; k < ports.size(); ++k) conns.push_back({std::string(1, ports[k]), {i[k]}});
                   conns.push_back({"Y", y});
                   m.cell("dut", g.type, {}, conns);
                 },
                 static_cast<unsigned>(ports.size()), 1, [=](uint64_t x) {
                   // Splits the input vector into one 0 or 1 per port. The gate functions invert
                   // with 1 - x, which is correct for exactly these two values.
                   std::vector<uint64_t> in;
                   for (size_t k = 0; k < ports.size(); ++k) in.push_back((x >> k) & 1);
                   return f(in);
                 }});
  }
  return v;
}

void PrintTo(const BIT_CASE& c, std::ostream* os) { *os << c.name; }

class YosysJsonBitCell : public ::testing::TestWithParam<BIT_CASE> {};

// Applies all input vectors at once, the pattern number being the vector. The largest cases have
// 11 inputs, so 2048 patterns in 32 words.
TEST_P(YosysJsonBitCell, SimulatesAsTheCellIsDefined) {
  const BIT_CASE& c = GetParam();
  MODULE_TEXT m;
  c.build(m);
  auto nl = import(m.text());
  const unsigned patterns = 1u << c.inputs;
  SIM_NETLIST sim(*nl, (patterns + 63) / 64);
  for (unsigned p = 0; p < patterns; ++p) set_bus(sim, "i", c.inputs, p, p);
  sim.evaluate();
  for (unsigned p = 0; p < patterns; ++p) {
    // Exact where Yosys defines the result, a don't care (every bit) where it does not.
    const bool defined = !c.defined || c.defined(p);
    ASSERT_EQ(get_unknown_bus(sim, "y", c.outputs, p), defined ? 0 : low_bits(c.outputs)) << "inputs " << p;
    if (defined) {
      ASSERT_EQ(get_bus(sim, "y", c.outputs, p), c.expect(p)) << "inputs " << p;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cells, YosysJsonBitCell, ::testing::ValuesIn(bit_cases()),
                         [](const ::testing::TestParamInfo<BIT_CASE>& i) {
                           // Keeps letters and digits alone, as test names require: "$_AND_"
                           // becomes AND. The gate MUX and the word cell mux differ in case, so
                           // the names stay unique.
                           std::string n;
                           for (char ch : std::string(i.param.name))
                             if (isalnum(static_cast<unsigned char>(ch))) n += ch;
                           return n;
                         });

// ---------------------------------------------------------------------------------------------
// Registers over clock cycles
// ---------------------------------------------------------------------------------------------

// One step: the inputs (by port name, whole ports), then the clock edge when `edge`, then the
// expected Q.
struct STEP {
  // Keyed by the cell's own port names, such as "EN". Each step must list all inputs of its case,
  // because they are looked up with at(), which throws on a missing one.
  std::map<std::string, uint64_t> in;
  // Without an edge only the inputs change, so q then shows what the asynchronous controls do, or
  // that a synchronous register holds its value.
  bool edge;
  uint64_t q;
};

struct REG_CASE {
  const char* name;
  const char* type;
  std::map<std::string, std::string> params;
  std::vector<std::pair<std::string, unsigned>> inputs;  // control ports (1 bit) and data (width)
  // Bits from the most significant down, so "10" powers the register up at 2.
  const char* init;                                      // init attribute of Q, "" for none
  std::vector<STEP> steps;
  // Makes the test rest the clock high so that its first move is the falling edge. It has to agree
  // with the clock polarity of the cell.
  bool negedge = false;
};

// The steps of a case build on each other, since the register keeps its state between them. In
// dff_init, Q starts at 2 from its init value, an edge takes D = 1, a step with D = 3 but no edge
// leaves 1, and the next edge gives 3. The parameters are binary strings, so a reset value of "10"
// shows as q = 2.
std::vector<REG_CASE> reg_cases() {
  const std::string w2 = bin32(2);
  return {
      {"dff_init", "$dff", {{"WIDTH", w2}, {"CLK_POLARITY", "1"}}, {{"D", 2}}, "10",
       {{{{"D", 1}}, false, 2}, {{{"D", 1}}, true, 1}, {{{"D", 3}}, false, 1}, {{{"D", 3}}, true, 3}}},
      {"dff_negedge", "$dff", {{"WIDTH", w2}, {"CLK_POLARITY", "0"}}, {{"D", 2}}, "00",
       {{{{"D", 2}}, true, 2}, {{{"D", 1}}, true, 1}}, true},
      {"dffe_active_low", "$dffe", {{"WIDTH", w2}, {"CLK_POLARITY", "1"}, {"EN_POLARITY", "0"}}, {{"D", 2}, {"EN", 1}}, "00",
       {{{{"D", 3}, {"EN", 1}}, true, 0}, {{{"D", 3}, {"EN", 0}}, true, 3}, {{{"D", 1}, {"EN", 1}}, true, 3}}},
      // The synchronous reset of $sdffe wins over the enable; that of $sdffce needs it.
      {"sdffe_reset_wins", "$sdffe",
       {{"WIDTH", w2}, {"CLK_POLARITY", "1"}, {"EN_POLARITY", "1"}, {"SRST_POLARITY", "1"}, {"SRST_VALUE", "10"}},
       {{"D", 2}, {"EN", 1}, {"SRST", 1}}, "01",
       {{{{"D", 3}, {"EN", 0}, {"SRST", 1}}, true, 2}, {{{"D", 3}, {"EN", 1}, {"SRST", 0}}, true, 3},
        {{{"D", 0}, {"EN", 0}, {"SRST", 0}}, true, 3}}},
      {"sdffce_needs_enable", "$sdffce",
       {{"WIDTH", w2}, {"CLK_POLARITY", "1"}, {"EN_POLARITY", "1"}, {"SRST_POLARITY", "0"}, {"SRST_VALUE", "10"}},
       {{"D", 2}, {"EN", 1}, {"SRST", 1}}, "01",
       {{{{"D", 3}, {"EN", 0}, {"SRST", 0}}, true, 1}, {{{"D", 3}, {"EN", 1}, {"SRST", 0}}, true, 2},
        {{{"D", 1}, {"EN", 1}, {"SRST", 1}}, true, 1}}},
      {"sdff", "$sdff", {{"WIDTH", w2}, {"CLK_POLARITY", "1"}, {"SRST_POLARITY", "1"}, {"SRST_VALUE", "11"}},
       {{"D", 2}, {"SRST", 1}}, "",
       {{{{"D", 1}, {"SRST", 0}}, true, 1}, {{{"D", 2}, {"SRST", 1}}, true, 3}}},
      // Asynchronous reset: the value shows at once, per bit as ARST_VALUE says.
      {"adff", "$adff", {{"WIDTH", w2}, {"CLK_POLARITY", "1"}, {"ARST_POLARITY", "0"}, {"ARST_VALUE", "10"}},
       {{"D", 2}, {"ARST", 1}}, "00",
       {{{{"D", 1}, {"ARST", 1}}, true, 1}, {{{"D", 1}, {"ARST", 0}}, false, 2}, {{{"D", 1}, {"ARST", 0}}, true, 2},
        {{{"D", 1}, {"ARST", 1}}, false, 2}, {{{"D", 1}, {"ARST", 1}}, true, 1}}},
      {"adffe", "$adffe", {{"WIDTH", w2}, {"CLK_POLARITY", "1"}, {"ARST_POLARITY", "1"}, {"ARST_VALUE", "01"}, {"EN_POLARITY", "1"}},
       {{"D", 2}, {"ARST", 1}, {"EN", 1}}, "00",
       {{{{"D", 2}, {"ARST", 0}, {"EN", 1}}, true, 2}, {{{"D", 3}, {"ARST", 0}, {"EN", 0}}, true, 2},
        {{{"D", 3}, {"ARST", 1}, {"EN", 0}}, false, 1}}},
      // Set and clear per bit; clear wins.
      {"dffsr", "$dffsr", {{"WIDTH", w2}, {"CLK_POLARITY", "1"}, {"SET_POLARITY", "1"}, {"CLR_POLARITY", "0"}},
       {{"D", 2}, {"SET", 2}, {"CLR", 2}}, "00",
       {{{{"D", 0}, {"SET", 1}, {"CLR", 3}}, false, 1}, {{{"D", 0}, {"SET", 3}, {"CLR", 1}}, false, 1},
        {{{"D", 2}, {"SET", 0}, {"CLR", 3}}, true, 2}}},
      // Asynchronous load: Q follows AD while ALOAD is active.
      {"aldff", "$aldff", {{"WIDTH", w2}, {"CLK_POLARITY", "1"}, {"ALOAD_POLARITY", "1"}},
       {{"D", 2}, {"ALOAD", 1}, {"AD", 2}}, "00",
       {{{{"D", 1}, {"ALOAD", 1}, {"AD", 2}}, false, 2}, {{{"D", 1}, {"ALOAD", 1}, {"AD", 3}}, false, 3},
        {{{"D", 1}, {"ALOAD", 0}, {"AD", 0}}, false, 3}, {{{"D", 1}, {"ALOAD", 0}, {"AD", 0}}, true, 1}}},
      {"aldffe", "$aldffe", {{"WIDTH", w2}, {"CLK_POLARITY", "1"}, {"ALOAD_POLARITY", "0"}, {"EN_POLARITY", "1"}},
       {{"D", 2}, {"ALOAD", 1}, {"AD", 2}, {"EN", 1}}, "11",
       {{{{"D", 1}, {"ALOAD", 1}, {"AD", 0}, {"EN", 0}}, true, 3}, {{{"D", 1}, {"ALOAD", 0}, {"AD", 2}, {"EN", 0}}, false, 2}}},
      // Gate-level registers: polarities and values in the type name.
      {"gate_sdffe", "$_SDFFE_PN1P_", {}, {{"D", 1}, {"R", 1}, {"E", 1}}, "0",
       {{{{"D", 0}, {"R", 0}, {"E", 0}}, true, 1}, {{{"D", 0}, {"R", 1}, {"E", 1}}, true, 0}}},
      {"gate_dffsr", "$_DFFSR_PNP_", {}, {{"D", 1}, {"S", 1}, {"R", 1}}, "0",
       {{{{"D", 0}, {"S", 0}, {"R", 0}}, false, 1}, {{{"D", 0}, {"S", 0}, {"R", 1}}, false, 0},
        {{{"D", 1}, {"S", 1}, {"R", 0}}, true, 1}}},
      {"gate_aldffe", "$_ALDFFE_PNP_", {}, {{"D", 1}, {"L", 1}, {"AD", 1}, {"E", 1}}, "0",
       {{{{"D", 1}, {"L", 0}, {"AD", 0}, {"E", 1}}, false, 0}, {{{"D", 1}, {"L", 1}, {"AD", 0}, {"E", 1}}, true, 1}}},
  };
}

void PrintTo(const REG_CASE& c, std::ostream* os) { *os << c.name; }

class YosysJsonRegister : public ::testing::TestWithParam<REG_CASE> {};

TEST_P(YosysJsonRegister, StepsAsTheCellIsDefined) {
  const REG_CASE& c = GetParam();
  // Gate-level types start with "$_". They name their clock C instead of CLK, are one bit wide,
  // and carry their polarities in the type name, so their parameter lists are empty.
  const bool gate = std::string(c.type).compare(0, 2, "$_") == 0;
  MODULE_TEXT m;
  auto clk = m.port("clk", "input", 1);
  std::vector<std::pair<std::string, std::vector<int>>> conns = {{gate ? "C" : "CLK", clk}};
  unsigned width = gate ? 1 : 2;
  // The module's ports take the control names in lower case, while the connection keeps the cell's
  // port name: EN is driven by the pin en. apply() repeats the conversion to find the pins again.
  for (auto& [name, w] : c.inputs) {
    std::string lower = name;
    for (char& ch : lower) ch = static_cast<char>(tolower(ch));
    conns.push_back({name, m.port(lower, "input", w)});
  }
  auto q = m.port("q", "output", width);
  conns.push_back({"Q", q});
  // The power-up level is an attribute of the wire that Q drives and not of the cell, so an entry
  // for q is added just when the case has one.
  if (*c.init) m.netname("q", q, std::string("\"attributes\": {\"init\": \"") + c.init + "\"}");
  m.cell("dut", c.type, c.params, conns);
  auto nl = import(m.text());
  SIM_NETLIST sim(*nl, 1);
  // The clock rests at the level before the active edge. With the wrong level, the register would
  // capture on the second half of the pulse, and a polarity error could go unnoticed.
  const bool idle_high = c.negedge;
  int clk_idx = sim.find_input("clk");
  ASSERT_GE(clk_idx, 0);
  auto set_clock = [&](bool high) { sim.input_words(static_cast<unsigned>(clk_idx))[0] = high ? ~0ull : 0; };
  auto apply = [&](const STEP& s) {
    for (auto& [name, w] : c.inputs) {
      std::string lower = name;
      for (char& ch : lower) ch = static_cast<char>(tolower(ch));
      set_bus(sim, lower, w, 0, s.in.at(name));
    }
  };
  // The clock is parked before reset(), so that moving to the resting level cannot itself act as
  // an edge on the register.
  set_clock(idle_high);
  apply(c.steps[0]);  // power-up happens under the first inputs
  sim.reset();
  for (size_t k = 0; k < c.steps.size(); ++k) {
    const STEP& s = c.steps[k];
    apply(s);
    // The inputs settle while the clock is at rest, so D and the controls are stable before the
    // edge comes and there is no race between them.
    sim.settle();
    if (s.edge) {
      // One full pulse, settling after each half. The second half must leave Q alone, which the
      // check after it also verifies, since q is read with the clock back at rest.
      set_clock(!idle_high);
      sim.settle();
      set_clock(idle_high);
      sim.settle();
    }
    EXPECT_EQ(get_bus(sim, "q", width, 0), s.q) << "step " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Cells, YosysJsonRegister, ::testing::ValuesIn(reg_cases()),
                         [](const ::testing::TestParamInfo<REG_CASE>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------------------------
// Names, hierarchy and the top module
// ---------------------------------------------------------------------------------------------

std::vector<std::string> pin_names(const CDB_SGATE_NETLIST& nl, bool inputs) {
  // Keeps the netlist's own pin order, so tests that compare this list also check the order in
  // which the importer creates the pins.
  std::vector<std::string> v;
  for (CDB_SGATE_IO* p : inputs ? nl.get_input_pins() : nl.get_output_pins()) v.push_back(p->get_name());
  return v;
}

// Lists the registers in node order, one name per stored bit: a two-bit $dff appears twice. Tests
// compare the list as it is, so they depend on that order.
std::vector<std::string> register_names(const CDB_SGATE_NETLIST& nl) {
  std::vector<std::string> v;
  for (CDB_SGATE_NODE* n : nl.get_nodes())
    if (n->get_sgate_type() == CDB_SGATE_DFF_ENUM) v.push_back(n->get_name());
  return v;
}

TEST(YosysJson, PinsAreNamedByPortAndBitFollowingTheWireIndex) {
  MODULE_TEXT m;
  auto a = m.port("a", "input", 3);
  auto b = m.port("b", "input", 2);
  auto c = m.port("c", "input", 1);
  auto y = m.port("y", "output", 3);
  // The offset moves the index of the lowest bit, so the three bits of a are a[4], a[5] and a[6].
  m.netname("a", a, "\"offset\": 4");
  // With upto the indices run the other way: the first net of b is b[1] and the second b[0].
  m.netname("b", b, "\"upto\": 1");
  m.cell("x", "$xor", {{"A_SIGNED", "0"}, {"B_SIGNED", "0"}, {"A_WIDTH", "11"}, {"B_WIDTH", "10"}, {"Y_WIDTH", "11"}},
         {{"A", a}, {"B", b}, {"Y", y}});
  (void)c;
  auto nl = import(m.text());
  // The port c is read by no cell and is still expected as a pin. The port y has no entry among
  // the net names, so its indices simply count from 0.
  EXPECT_EQ(pin_names(*nl, true), (std::vector<std::string>{"a[4]", "a[5]", "a[6]", "b[1]", "b[0]", "c"}));
  EXPECT_EQ(pin_names(*nl, false), (std::vector<std::string>{"y[0]", "y[1]", "y[2]"}));
}

TEST(YosysJson, RegistersTakeTheBestNameOfTheirQNet) {
  // q_out (an output port) beats the public "count", which beats the hidden "$procdff"; a register
  // without a port takes its public wire name.
  MODULE_TEXT m;
  auto clk = m.port("clk", "input", 1);
  auto d = m.port("d", "input", 2);
  auto q = m.port("q_out", "output", 2);
  // The port already gives these nets the name q_out. The two calls add a public and a hidden name
  // to the same bits, so three names compete for each register.
  m.netname("count", q);
  m.netname("$auto$q", q);
  auto inner = m.wire("state", 1);
  m.netname("$hidden", inner);
  auto y = m.port("y", "output", 1);
  // One $dff of width "10", that is 2, becomes two registers, each taking the index of its own
  // bit.
  m.cell("r1", "$dff", {{"WIDTH", "10"}, {"CLK_POLARITY", "1"}}, {{"CLK", clk}, {"D", d}, {"Q", q}});
  m.cell("r2", "$dff", {{"WIDTH", "1"}, {"CLK_POLARITY", "1"}}, {{"CLK", clk}, {"D", {d[0]}}, {"Q", inner}});
  m.cell("n", "$not", {{"A_SIGNED", "0"}, {"A_WIDTH", "1"}, {"Y_WIDTH", "1"}}, {{"A", inner}, {"Y", y}});
  auto nl = import(m.text());
  EXPECT_EQ(register_names(*nl), (std::vector<std::string>{"q_out[0]", "q_out[1]", "state"}));
}

// The module pipe stands first in the text and main second, so a reader that simply took the first
// module would choose wrongly. Without the attribute, main is the one module that nothing
// instantiates.
std::string two_level_design(bool top_attribute) {
  MODULE_TEXT sub;
  auto clk = sub.port("clk", "input", 1);
  auto d = sub.port("d", "input", 2);
  auto q = sub.port("q", "output", 2);
  sub.netname("r", q);
  sub.cell("reg", "$dff", {{"WIDTH", "10"}, {"CLK_POLARITY", "1"}}, {{"CLK", clk}, {"D", d}, {"Q", q}});
  MODULE_TEXT top;
  auto tclk = top.port("clk", "input", 1);
  auto a = top.port("a", "input", 2);
  auto y = top.port("y", "output", 2);
  auto mid = top.wire("mid", 2);
  // The type of an instance is the name of a module, and its connections are matched to that
  // module's port names. Both instances use the same net numbers inside pipe, so flattening has to
  // give each its own nets.
  top.cell("u1", "pipe", {}, {{"clk", tclk}, {"d", a}, {"q", mid}});
  top.cell("u2", "pipe", {}, {{"clk", tclk}, {"d", mid}, {"q", y}});
  std::string attrs = top_attribute ? "\"attributes\": {\"top\": \"00000000000000000000000000000001\"}, " : "";
  // The attributes go directly after the opening brace of main, so the brace is cut from the
  // module's text and written again in front of them.
  return "{\"modules\": {\"pipe\": " + sub.module_body() + ", \"main\": {" + attrs + top.module_body().substr(1) + "}}\n";
}

TEST(YosysJson, InstancesAreFlattenedWithHierarchicalNames) {
  auto nl = import(two_level_design(false));
  EXPECT_EQ(nl->get_name(), "main");
    // The output port's name wins for the second stage, the top's wire for the first.
  EXPECT_EQ(register_names(*nl), (std::vector<std::string>{"mid[0]", "mid[1]", "y[0]", "y[1]"}));
  // Two register stages between a and y.
  SIM_NETLIST sim(*nl, 1);
  int clk = sim.find_input("clk");
  ASSERT_GE(clk, 0);
  sim.reset();
  // A value needs two edges to reach y. After the edge with 1 on a the first stage holds 1, after
  // the edge with 2 the pin y shows 1, and after the edge with 3 it shows 2, hence v - 1 from the
  // second value on.
  for (uint64_t v : {1u, 2u, 3u}) {
    set_bus(sim, "a", 2, 0, v);
    sim.input_words(static_cast<unsigned>(clk))[0] = ~0ull;
    sim.settle();
    sim.input_words(static_cast<unsigned>(clk))[0] = 0;
    sim.settle();
    if (v >= 2) {
      EXPECT_EQ(get_bus(sim, "y", 2, 0), v - 1);
    }
  }
}

// A chain of modules, each an inverter around an instance of the next: `depth` instances deep.
std::string chain_of_instances(unsigned depth) {
  std::string t = "{\"modules\": {\n";
  for (unsigned k = 0; k <= depth; ++k) {
    t += "\"m" + std::to_string(k) + "\": {" + (k == 0 ? "\"attributes\": {\"top\": 1}, " : "") +
         "\"ports\": {\"a\": {\"direction\": \"input\", \"bits\": [2]}, \"y\": {\"direction\": \"output\", \"bits\": [3]}},\n"
         " \"cells\": {";
    if (k < depth)
      t += "\"u\": {\"type\": \"m" + std::to_string(k + 1) + "\", \"connections\": {\"a\": [2], \"y\": [4]}}, ";
    // The inverter reads the inner instance through net 4, except in the innermost module, where
    // it reads the input directly.
    t += "\"n\": {\"type\": \"$_NOT_\", \"connections\": {\"A\": [" + std::string(k < depth ? "4" : "2") + "], \"Y\": [3]}}}}" +
         (k < depth ? ",\n" : "\n");
  }
  return t + "}}\n";
}

// Deep hierarchies: up to the stated depth they are flattened (depth + 1 inverters between a and
// y); deeper ones are refused naming the instance, before the reader's stack runs out.
TEST(YosysJson, HierarchyDeeperThanTheLimitIsRefused) {
  const unsigned limit = CDB_YOSYS_JSON_MAX_DEPTH;
  // The limit itself and the first depth beyond it pin down the boundary; the depth of 15000 shows
  // that the refusal comes in time when the hierarchy is far deeper than allowed.
  for (unsigned depth : {1u, limit, limit + 1, 15000u}) {
    SCOPED_TRACE("depth " + std::to_string(depth));
    const std::string text = chain_of_instances(depth);
    if (depth > limit) {
      try {
        cdb_read_yosys_json(text, "deep.json");
        ADD_FAILURE() << "a hierarchy " << depth << " deep was read";
      } catch (const CDB_IMPORT_ERROR& e) {
        // The instance in module m<limit>, whose cells are on line 2 * limit + 3.
        EXPECT_EQ(e.line(), 2 * limit + 3);
        // The cell in the error is the path of instance names joined with '|'. The refused
        // instance lies below limit others, so the path has limit + 1 times "u".
        std::string path = "u";  // the instance u of every module above it
        for (unsigned i = 0; i < limit; ++i) path += "|u";
        EXPECT_EQ(e.cell(), path);
        EXPECT_NE(e.reason().find("the hierarchy is more than " + std::to_string(limit) +
                                  " module instances deep, the most the reader takes"),
                  std::string::npos) << e.reason();
      }
      continue;
    }
    auto nl = cdb_read_yosys_json(text, "deep.json");
    ASSERT_EQ(cdb_check_netlist(nl.get()), "");
    SIM_NETLIST sim(*nl, 1);
    for (uint64_t a : {0u, 1u}) {
      set_bus(sim, "a", 1, 0, a);
      sim.settle();
      // depth + 1 inverters in a row invert when their number is odd: at depth 1 there are two,
      // and y equals a.
      EXPECT_EQ(get_bus(sim, "y", 1, 0), a ^ ((depth + 1) & 1));
    }
  }
}

// Kept cells and wires that nothing reads stay through the sweep (a kept register may not be
// pruned), and keep and src go with the cells and wires to the writer, which gives them back.
TEST(YosysJson, KeptCellsAndWiresStayAndCarryTheirAttributes) {
  // The AND's output (net 6) and the register's output (net 7) are read by nothing, so only their
  // keep attributes hold them. The OR carries no keep itself but drives the kept wire w. The
  // attribute is given once as a number and once as a bit string, and both spellings have to
  // count.
  const std::string text = R"({"modules": {"m": {
  "ports": {"clk": {"direction": "input", "bits": [2]}, "a": {"direction": "input", "bits": [3, 4]},
            "y": {"direction": "output", "bits": [5]}},
  "cells": {
    "$and1": {"type": "$and", "attributes": {"keep": 1, "src": "m.v:3"}, "port_directions": {"A": "input", "B": "input", "Y": "output"},
              "parameters": {"A_SIGNED": 0, "A_WIDTH": 1, "B_SIGNED": 0, "B_WIDTH": 1, "Y_WIDTH": 1},
              "connections": {"A": [3], "B": [4], "Y": [6]}},
    "$ff1": {"type": "$dff", "attributes": {"keep": "00000000000000000000000000000001", "src": "m.v:4"},
             "port_directions": {"CLK": "input", "D": "input", "Q": "output"},
             "parameters": {"WIDTH": 1, "CLK_POLARITY": 1}, "connections": {"CLK": [2], "D": [3], "Q": [7]}},
    "$or1": {"type": "$or", "attributes": {"src": "m.v:5"},
             "parameters": {"A_SIGNED": 0, "A_WIDTH": 1, "B_SIGNED": 0, "B_WIDTH": 1, "Y_WIDTH": 1},
             "connections": {"A": [3], "B": [4], "Y": [8]}},
    "$xor1": {"type": "$xor", "parameters": {"A_SIGNED": 0, "A_WIDTH": 1, "B_SIGNED": 0, "B_WIDTH": 1, "Y_WIDTH": 1},
              "connections": {"A": [3], "B": [4], "Y": [5]}}},
  "netnames": {"w": {"bits": [8], "attributes": {"keep": 1, "src": "m.v:2"}}, "q": {"bits": [7]},
               "a": {"bits": [3, 4], "attributes": {"src": "m.v:1"}}}}}})";
  auto nl = import(text);
  // The sweep that follows removes logic nothing reads, so whatever is still counted below was
  // held by the attributes or by the output y.
  nl->prepare_for_use();
  nl->sweep();
  unsigned registers = 0, gates = 0, observers = 0;
  for (CDB_SGATE_NODE* n : nl->get_nodes()) {
    if (n->get_sgate_type() == CDB_SGATE_DFF_ENUM) {
      ++registers;
      EXPECT_FALSE(static_cast<CDB_SGATE_DFF*>(n)->prune_allowed());
    }
    if (n->get_sgate_type() == CDB_SGATE_COMB_ENUM) ++gates;
    // Observer buffers are readers the importer attaches to kept signals, which is how an
    // otherwise unread gate or wire survives the sweep.
    if (const CDB_SGATE_BUFFER* b = n->cast_to_buffer(); b && b->get_buffer_type() == CDB_BUFFER_OBSERVER) ++observers;
  }
  EXPECT_EQ(registers, 1u);
  EXPECT_EQ(gates, 3u);  // the kept AND, the OR driving the kept wire, the XOR driving y
  EXPECT_EQ(observers, 3u);  // the AND's and the register's outputs, the wire w
  // Written from the swept netlist, so the attributes have to survive both the sweep and the
  // writing.
  std::ostringstream out;
  cdb_write_yosys_json(nl.get(), out, "out.json");
  const JSON_LITE_VALUE back = json_lite_parse(out.str());
  const JSON_LITE_VALUE* m = back.find("modules")->find("m");
  const JSON_LITE_VALUE* w = m->find("netnames")->find("w");
  ASSERT_NE(w, nullptr) << out.str();
  EXPECT_EQ(w->find("attributes")->find("src")->get_string(), "m.v:2");
  EXPECT_EQ(w->find("attributes")->find("keep")->get_integer(), 1);
  EXPECT_EQ(m->find("netnames")->find("a")->find("attributes")->find("src")->get_string(), "m.v:1");
  // The kept register goes by its wire q.
  const JSON_LITE_VALUE* q = m->find("netnames")->find("q");
  ASSERT_NE(q, nullptr) << out.str();
  // Reading the output back shows that the added attributes leave it a valid file with the same
  // logic.
  auto reread = cdb_read_yosys_json(out.str(), "out.json");
  EXPECT_TRUE(expect_same_function(*nl, *reread));
}

TEST(YosysJson, TopModuleIsChosenByNameAttributeOrAsTheOnlyRoot) {
  EXPECT_EQ(import(two_level_design(true))->get_name(), "main");
  // An explicit name wins even over a module that is instantiated elsewhere: pipe is read on its
  // own, although main would be the root.
  EXPECT_EQ(import(two_level_design(false), "pipe")->get_name(), "pipe");
}

// ---------------------------------------------------------------------------------------------
// The shipped examples
// ---------------------------------------------------------------------------------------------

TEST(YosysJson, ImportsEveryExample) {
  struct EXAMPLE {
    const char* name;
    // Counted in bits, since each bit of a register becomes a node of its own.
    unsigned registers;
  };
  const EXAMPLE examples[] = {{"counter", 8}, {"accumulator", 12}, {"mux_bank", 6}, {"decoder", 0},
                              {"fsm", 8},     {"adder_tree", 7},   {"shifter", 0},  {"async_counter", 12}};
  for (const EXAMPLE& e : examples) {
    SCOPED_TRACE(e.name);
    std::string path = std::string(GW_SOURCE_DIR) + "/examples/" + e.name + ".json";
    auto nl = cdb_read_yosys_json_file(path);
    // Each example's top module has to carry the name of its file.
    EXPECT_EQ(nl->get_name(), e.name);
    EXPECT_EQ(cdb_check_netlist(nl.get()), "");
    EXPECT_EQ(register_names(*nl).size(), e.registers);
    SIM_NETLIST sim(*nl, 1);  // the simulator accepts every node made
    EXPECT_GT(sim.num_outputs(), 0u);
  }
}

// ---------------------------------------------------------------------------------------------
// Malformed and unsupported files
// ---------------------------------------------------------------------------------------------

struct BAD_CASE {
  const char* name;
  std::string text;
  unsigned line;      // expected line, 0 when not checked
  const char* cell;   // expected cell, "" when the problem is not one cell's
  const char* reason; // a part of the reason
};

std::string one_cell(const std::string& type, const std::map<std::string, std::string>& params,
                     const std::map<std::string, std::vector<int>>& conns) {
  // The port calls come first so that a gets the nets 2 to 5 and y the nets 6 to 9, the numbers
  // the callers write in their connections. The connections come in as a map, so they are written
  // in alphabetical order.
  MODULE_TEXT m;
  m.port("a", "input", 4);    // bits 2-5
  m.port("y", "output", 4);   // bits 6-9
  std::vector<std::pair<std::string, std::vector<int>>> c(conns.begin(), conns.end());
  m.cell("bad_cell", type, params, c);
  return m.text();
}

// The module of one_cell with a memory "m" of four 4-bit words.
std::string with_memory(std::string text) {
  // The section goes in front of "netnames", a key that module_body() always writes, so the search
  // succeeds on text made by one_cell.
  const std::string at = "\"netnames\": {";
  text.insert(text.find(at), "\"memories\": {\"m\": {\"width\": 4, \"size\": 4, \"start_offset\": 0}},\n");
  return text;
}

std::vector<BAD_CASE> bad_cases() {
  // The nets of one_cell's two ports, which have to be kept in step with it.
  const std::vector<int> a = {2, 3, 4, 5}, y = {6, 7, 8, 9};
  const std::map<std::string, std::string> w4 = {{"A_SIGNED", "0"}, {"B_SIGNED", "0"}, {"A_WIDTH", "100"}, {"B_WIDTH", "100"}, {"Y_WIDTH", "100"}};
  // Returns a changed copy of the parameters, leaving w4 as it is for the other cases. An empty
  // value removes the parameter, which is how a missing one is tested.
  auto with = [](std::map<std::string, std::string> p, const std::string& k, const std::string& v) {
    if (v.empty()) p.erase(k);
    else p[k] = v;
    return p;
  };
  // Each case is a good module with one thing wrong, so the reason cannot come from something
  // else. The parameters are binary: "11110" is 30, "10100" is 20, and a 1 with 40 zeros is 2^40,
  // too large for a width. Cells with empty connection lists rely on their error being found
  // before the ports are looked at.
  std::vector<BAD_CASE> v = {
      {"syntax", "{\"modules\": {\n\"top\": {\n\"ports\": [1, 2,, 3]}}}", 3, "", "unexpected character ','"},
      {"truncated", "{\"modules\": {\"top\": {", 1, "", "unexpected end of text"},
      {"bad_escape", "{\"modules\": {\"t\\q\": {}}}", 1, "", "invalid escape"},
      {"deep_nesting", std::string(3000, '[') + std::string(3000, ']'), 1, "", "nested too deeply"},
      {"not_an_object", "[1, 2]", 1, "", "not a JSON object"},
      {"no_modules", "{\"creator\": \"x\"}", 0, "", "missing \"modules\""},
      {"empty_modules", "{\"modules\": {}}", 0, "", "no module"},
      {"unknown_top", one_cell("$add", w4, {{"A", a}, {"B", a}, {"Y", y}}), 0, "", "no module named 'nope'"},
      {"unknown_type", one_cell("$frobnicate", {}, {{"A", a}}), 0, "bad_cell", "unknown cell type"},
      {"memory", one_cell("$mem_v2", {}, {}), 0, "bad_cell", "missing parameter MEMID"},
      {"memory_not_declared", one_cell("$memrd", {{"MEMID", "\\\\m"}}, {}), 0, "bad_cell",
       "memory 'm' is not in the module's \"memories\" section"},
      {"memory_port_width",
       with_memory(one_cell("$memrd", {{"MEMID", "\\\\m"}, {"WIDTH", "110"}, {"ABITS", "10"}, {"CLK_ENABLE", "0"},
                                       {"CLK_POLARITY", "0"}, {"TRANSPARENT", "0"}},
                            {{"ADDR", {2, 3}}, {"DATA", {4, 5, 6, 7, 8, 9}}, {"CLK", {-3}}, {"EN", {-3}}})),
       0, "bad_cell", "a port of 6 bits on a memory of 4-bit words is not supported"},
      {"memory_init_address",
       with_memory(one_cell("$meminit_v2", {{"MEMID", "\\\\m"}, {"WIDTH", "100"}, {"ABITS", "10"}, {"WORDS", "1"},
                                           {"PRIORITY", "0"}},
                            {{"ADDR", {2, 3}}, {"DATA", {-1, -2, -1, -2}}, {"EN", {-2, -2, -2, -2}}})),
       0, "bad_cell", "the address of initial words must be a constant"},
      {"ff_without_clock", one_cell("$ff", {}, {}), 0, "bad_cell", "flip-flops without a clock are not supported"},
      {"tristate", one_cell("$tribuf", {}, {}), 0, "bad_cell", "unknown cell type"},
      {"division", one_cell("$div", w4, {{"A", a}, {"B", a}, {"Y", y}}), 0, "bad_cell", "unknown cell type"},
      {"mixed_signedness", one_cell("$add", with(w4, "B_SIGNED", "1"), {{"A", a}, {"B", a}, {"Y", y}}), 0, "bad_cell",
       "A_SIGNED and B_SIGNED differ"},
      {"missing_parameter", one_cell("$add", with(w4, "Y_WIDTH", ""), {{"A", a}, {"B", a}, {"Y", y}}), 0, "bad_cell",
       "missing parameter Y_WIDTH"},
      {"undefined_parameter", one_cell("$add", with(w4, "A_WIDTH", "1x0"), {{"A", a}, {"B", a}, {"Y", y}}), 0, "bad_cell",
       "A_WIDTH has undefined bits"},
      {"text_parameter", one_cell("$add", with(w4, "A_WIDTH", "four"), {{"A", a}, {"B", a}, {"Y", y}}), 0, "bad_cell",
       "A_WIDTH is not a bit string"},
      {"huge_width", one_cell("$add", with(w4, "Y_WIDTH", "1" + std::string(40, '0')), {{"A", a}, {"B", a}, {"Y", y}}), 0,
       "bad_cell", "too large"},
      {"width_mismatch", one_cell("$add", w4, {{"A", {2, 3, 4}}, {"B", a}, {"Y", y}}), 0, "bad_cell",
       "port A has 3 bits where the parameters give 4"},
      {"missing_port", one_cell("$add", w4, {{"A", a}, {"Y", y}}), 0, "bad_cell", "missing connection of port B"},
      {"unexpected_port", one_cell("$add", w4, {{"A", a}, {"B", a}, {"C", a}, {"Y", y}}), 0, "bad_cell", "unexpected port C"},
      {"bad_gate_register", one_cell("$_DFF_PX_", {}, {}), 0, "bad_cell", "unknown cell type"},
      {"wide_bmux", one_cell("$bmux", {{"WIDTH", "1"}, {"S_WIDTH", "11110"}}, {}), 0, "bad_cell", "S_WIDTH = 30 is too large"},
      {"wide_lut", one_cell("$lut", {{"WIDTH", "10100"}, {"LUT", "0"}}, {}), 0, "bad_cell", "WIDTH = 20 is too large"},
  };
  // A bit that is neither a net number nor a constant.
  {
    MODULE_TEXT m;
    m.port("a", "input", 1);
    std::string t = m.text();
    // The port a has the single net 2, so "[2]" is its bit list; replacing those three characters
    // puts a string there that is none of the constants.
    t.replace(t.find("[2]"), 3, "[\"q\"]");
    v.push_back({"bad_bit", t, 0, "", "invalid bit: \"q\""});
  }
  // Two cells drive the same net; a cell drives an input.
  {
    MODULE_TEXT m;
    auto a = m.port("a", "input", 1);
    auto y = m.port("y", "output", 1);
    // Both inverters drive y. The reader has to blame the second one and name the first as the
    // present driver, so the order of these two calls matters.
    m.cell("first", "$not", {{"A_SIGNED", "0"}, {"A_WIDTH", "1"}, {"Y_WIDTH", "1"}}, {{"A", a}, {"Y", y}});
    m.cell("second", "$not", {{"A_SIGNED", "0"}, {"A_WIDTH", "1"}, {"Y_WIDTH", "1"}}, {{"A", a}, {"Y", y}});
    v.push_back({"two_drivers", m.text(), 0, "second", "net 'y' is already driven by cell 'first'"});
  }
  {
    MODULE_TEXT m;
    auto a = m.port("a", "input", 1);
    auto y = m.port("y", "output", 1);
    m.cell("drives_input", "$not", {{"A_SIGNED", "0"}, {"A_WIDTH", "1"}, {"Y_WIDTH", "1"}}, {{"A", y}, {"Y", a}});
    v.push_back({"drives_input", m.text(), 0, "drives_input", "already driven by an input port"});
  }
  // Loops without a register: through wires only, and through gates.
  {
    MODULE_TEXT m;
    auto y = m.port("y", "output", 1);
    auto w = m.wire("w", 1);
    // An inverter and a plain copy feed each other, so no gate remains in the loop that could be
    // reported, and the net ends up defined by itself.
    m.cell("n1", "$not", {{"A_SIGNED", "0"}, {"A_WIDTH", "1"}, {"Y_WIDTH", "1"}}, {{"A", y}, {"Y", w}});
    m.cell("n2", "$pos", {{"A_SIGNED", "0"}, {"A_WIDTH", "1"}, {"Y_WIDTH", "1"}}, {{"A", w}, {"Y", y}});
    v.push_back({"wire_loop", m.text(), 0, "", "driven by itself through wires and inverters only"});
  }
  {
    MODULE_TEXT m;
    auto a = m.port("a", "input", 1);
    auto y = m.port("y", "output", 1);
    auto w = m.wire("w", 1);
    // Here two real gates form the loop, which is found by a different check than the one for
    // wires and gives another message. Neither message belongs to a single cell.
    m.cell("g1", "$_AND_", {}, {{"A", a}, {"B", y}, {"Y", w}});
    m.cell("g2", "$_OR_", {}, {{"A", a}, {"B", w}, {"Y", y}});
    v.push_back({"gate_loop", m.text(), 0, "", "combinational cycle"});
  }
  // Hierarchy: an inout port, a blackbox, a module that instantiates itself, two roots.
  {
    MODULE_TEXT m;
    m.port("io", "inout", 1);
    v.push_back({"inout", m.text(), 0, "", "port 'io' has the direction 'inout' (expected input or output)"});
  }
  {
    MODULE_TEXT top;
    auto a = top.port("a", "input", 1);
    top.cell("bb", "ip", {}, {{"x", a}});
    // The same instance is tried against two versions of the black box, whose port x is once an
    // output, which then collides with the top's input a, and once an inout.
    for (const char* dir : {"output", "inout"}) {
      MODULE_TEXT ip;
      ip.port("x", dir, 1);
      std::string text = "{\"modules\": {\"top\": " + top.module_body() + ", \"ip\": {\"attributes\": {\"blackbox\": \"1\"}, " +
                         ip.module_body().substr(1) + "}}";
      if (dir == std::string("output"))
        v.push_back({"blackbox_output_on_input", text, 0, "bb", "net 'a' is already driven by an input port"});
      else
        v.push_back({"blackbox_inout", text, 0, "bb", "port x is an inout port, which black boxes do not support"});
    }
  }
  {
    MODULE_TEXT top;
    top.cell("again", "loop", {}, {});
    // The top attribute is necessary: a module that instantiates itself is no root, so the reader
    // could not choose it otherwise.
    std::string text = "{\"modules\": {\"loop\": {\"attributes\": {\"top\": 1}, " + top.module_body().substr(1) + "}}";
    v.push_back({"recursion", text, 0, "again", "module 'loop' instantiates itself"});
  }
  {
    MODULE_TEXT m;
    m.port("a", "input", 1);
    // Neither module is instantiated and neither has the attribute, so the choice is open and both
    // names have to appear in the message.
    std::string text = "{\"modules\": {\"one\": " + m.module_body() + ", \"two\": " + m.module_body() + "}}";
    v.push_back({"two_roots", text, 0, "", "several candidate top modules ('one', 'two')"});
  }
  return v;
}

void PrintTo(const BAD_CASE& c, std::ostream* os) { *os << c.name; }

class YosysJsonBadInput : public ::testing::TestWithParam<BAD_CASE> {};

// Checks the structured fields of the error and its printed text: the file name comes first,
// followed by the cell where there is one. The reason is matched by a part of it, so the wording
// around that part may change.
TEST_P(YosysJsonBadInput, IsAnErrorNamingFileCellAndReason) {
  const BAD_CASE& c = GetParam();
  try {
    // One case alone asks for a module by name; for the others the reader has to choose the top
    // itself before it can meet the problem.
    cdb_read_yosys_json(c.text, "bad.json", std::string(c.name) == "unknown_top" ? "nope" : "");
    FAIL() << "no error";
  } catch (const CDB_IMPORT_ERROR& e) {
    std::string what = e.what();
    EXPECT_EQ(e.file(), "bad.json");
    EXPECT_EQ(what.compare(0, 9, "bad.json:"), 0) << what;
    EXPECT_NE(e.reason().find(c.reason), std::string::npos) << what;
    // Compared even when the expected cell is empty, so an error that concerns no single cell must
    // not name one.
    EXPECT_EQ(e.cell(), c.cell) << what;
    if (*c.cell) {
      EXPECT_NE(what.find(std::string("cell '") + c.cell + "'"), std::string::npos) << what;
      EXPECT_GT(e.line(), 0u) << what;  // the line of the cell in the file
    }
    if (c.line) {
      EXPECT_EQ(e.line(), c.line) << what;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, YosysJsonBadInput, ::testing::ValuesIn(bad_cases()),
                         [](const ::testing::TestParamInfo<BAD_CASE>& i) { return std::string(i.param.name); });

TEST(YosysJson, MissingFileIsAnError) {
  try {
    cdb_read_yosys_json_file("/nonexistent/dir/design.json");
    FAIL() << "no error";
  } catch (const CDB_IMPORT_ERROR& e) {
    // The whole message is compared: with no text read there is no line and no cell to mention,
    // just the path and the reason.
    EXPECT_EQ(std::string(e.what()), "/nonexistent/dir/design.json: cannot open the file");
  }
}

// ---------------------------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------------------------

template <class... T>
std::string cat(const T&... parts) {
  // Streams all arguments into one string, so numbers and text can be mixed: cat("r", 5) is "r5".
  std::ostringstream s;
  (s << ... << parts);
  return s.str();
}

// Adds the header and the closing line of the netlist format, so test bodies contain nodes alone.
// The body must end with a line break, or "end" would join its last line.
std::unique_ptr<CDB_SGATE_NETLIST> read_gwn(const std::string& name, const std::string& body) {
  return cdb_read_netlist_string("gwn 1\nnetlist \"" + name + "\"\n" + body + "end\n", name);
}

std::string written(const CDB_SGATE_NETLIST& nl) {
  std::ostringstream out;
  cdb_write_yosys_json(&nl, out, "written.json");
  return out.str();
}

// The type of the flip-flop cell whose Q drives the wire `reg` in a written file, "" when none.
std::string register_cell_type(const std::string& json, const std::string& reg) {
  JSON_LITE_VALUE doc = json_lite_parse(json);
  // Looks at the first module, which is enough for files holding a single netlist.
  const JSON_LITE_VALUE& mod = doc.find("modules")->get_members().front().second;
  const JSON_LITE_VALUE* wire = mod.find("netnames")->find(reg);
  if (!wire) return "";
  int64_t bit = wire->find("bits")->get_array().at(0).get_integer();
  for (const auto& cell : mod.find("cells")->get_members()) {
    const JSON_LITE_VALUE* q = cell.second.find("connections")->find("Q");
    // Compares net numbers, because the cell's own name need not match the register's. A Q with
    // several bits is passed over, and so is a constant, which is a string in the file and has no
    // integer value.
    if (q && q->get_array().size() == 1 && q->get_array()[0].is_integer() && q->get_array()[0].get_integer() == bit)
      return cell.second.find("type")->get_string();
  }
  return "";
}

// Yosys reads the file and finds nothing wrong with it (true when Yosys cannot run here).
// Yosys reads the file and checks it, then runs `then` (Yosys commands, "; "-separated) on it.
::testing::AssertionResult yosys_reads(const std::string& json, const std::string& name, const std::string& then = "") {
  // Without Yosys this counts as success, so the tests still run on machines that lack it, but
  // then only the reader in this program has checked the output.
  if (!gw_tool_missing("yosys").empty()) return ::testing::AssertionSuccess();
  std::filesystem::path dir = std::filesystem::path(GW_BINARY_DIR) / "yosys_json_writer";
  std::filesystem::create_directories(dir);
  std::string file = (dir / (name + ".json")).string();
  // The stream is a temporary that closes at the end of the statement, so the text is completely
  // on disk before Yosys is started.
  std::ofstream(file, std::ios::binary) << json;
  std::string log = file + ".log";
  // The extra commands are appended as they are and so have to begin with "; ". With -assert, a
  // problem found by check makes Yosys exit with an error, and the redirected output becomes the
  // failure message.
  std::string cmd = "yosys -q -p 'read_json " + file + "; hierarchy -check; check -assert" + then + "' > " + log + " 2>&1";
  if (plat_run(cmd) == 0) return ::testing::AssertionSuccess();
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  return ::testing::AssertionFailure() << "yosys rejects " << file << ":\n" << text.str();
}

// Written, read back, and compared (registers by name where both have them).
void expect_round_trip(const CDB_SGATE_NETLIST& nl, const std::string& json) {
  // Both netlists are checked before they are compared, so a broken one is reported as such and
  // not as a difference in function. The assertions leave this helper alone, not the test that
  // called it.
  ASSERT_EQ(cdb_check_netlist(&nl), "");
  auto back = cdb_read_yosys_json(json, "written.json");
  ASSERT_EQ(cdb_check_netlist(back.get()), "");
  SIM_EQUIV_OPTIONS o;
  // Compares the registers as well as the output pins, so a wrong next state shows even where no
  // output reveals it.
  o.m_compare_registers = true;
  o.m_min_vectors = 4000;
  EXPECT_TRUE(expect_same_function(nl, *back, o)) << json;
}

// Every combination of enable, synchronous clear and load, asynchronous clear, preset and load,
// with and without an output inversion, on rising and falling clocks, at every power-up level:
// the flip-flop cell the asynchronous controls call for, and the same function read back.
TEST(YosysJsonWrite, RegisterControlsKeepTheirFunction) {
  // Position c belongs to bit c of the mask below. A number such as 3.0 means output 0 of node 3,
  // here the input en, and '~' inverts it, which makes the preset active low.
  const char* const controls[] = {" ena=3.0", " sclr=4.0", " sload=5.0", " aclr=7.0", " preset=~8.0", " aload=9.0"};
  const char* const power_up[] = {"", " powerup=high,has_setting", " powerup=dont_care"};
  for (bool inverted : {false, true}) {
    SCOPED_TRACE(inverted ? "inverted outputs" : "plain outputs");
    std::string body =
        "input 1 \"clk\"\ninput 2 \"d\"\ninput 3 \"en\"\ninput 4 \"sc\"\ninput 5 \"sl\"\ninput 6 \"ld\"\n"
        "input 7 \"ac\"\ninput 8 \"pr_n\"\ninput 9 \"al\"\n";
    std::map<std::string, std::string> expected;
    // Each of the 64 masks is one set of controls, and all registers share the same inputs. A
    // register takes the id 100 + 2 * mask and its output pin the next one, so ids 100 to 227 are
    // used and the extra registers can start at 300.
    for (unsigned mask = 0; mask < 64; ++mask) {
      unsigned id = 100 + 2 * mask;
      std::string r = cat("r", mask);
      // The power-up level changes with mask % 3 and every fifth register uses the inverted clock.
      // As 3 and 5 have no common factor, levels and clock edges mix instead of always occurring
      // together.
      body += cat("dff ", id, " \"", r, "\"", power_up[mask % 3], " : d=2.0 clk=", mask % 5 == 4 ? "~1.0" : "1.0");
      for (unsigned c = 0; c < 6; ++c)
        if (mask & (1u << c)) body += controls[c];
      // 0x24 is the bits 4 and 32, the synchronous and the asynchronous load; these are the
      // controls that need a value to load.
      if (mask & 0x24) body += " adata=6.0";
      body += inverted ? "\n  out 0 ~\n" : "\n";
      body += cat("output ", id + 1, " \"q", mask, "\" : ~", id, ".0\n");
      bool en = mask & 1, sclr = mask & 2, sload = mask & 4, aclr = mask & 8, preset = mask & 16, aload = mask & 32;
      std::string type;
      // Without asynchronous controls, a synchronous clear gets a cell of its own only when there
      // is no synchronous load beside it. One of clear and preset alone gives a reset cell, a load
      // alone a load cell, and any mixture the set and clear cell. Mask 9 (enable and clear)
      // expects $adffe, mask 40 (clear and load) $dffsr.
      if (!aclr && !preset && !aload) type = sclr && !sload ? (en ? "$sdffce" : "$sdff") : (en ? "$dffe" : "$dff");
      else if (!aload && aclr != preset) type = en ? "$adffe" : "$adff";
      else if (aload && !aclr && !preset) type = en ? "$aldffe" : "$aldff";
      else type = en ? "$dffsre" : "$dffsr";
      expected[r] = type;
    }
    // A register whose clock is a constant holds its power-up level; its preset still acts.
    body += "dff 300 \"held\" powerup=high,has_setting : d=2.0 clk=GND\noutput 301 \"h\" : 300.0\n";
    body += "dff 302 \"held_p\" : d=2.0 clk=VCC preset=9.0\noutput 303 \"hp\" : 302.0\n";
    auto nl = read_gwn("registers", body);
    std::string json = written(*nl);
    for (auto& [name, type] : expected) EXPECT_EQ(register_cell_type(json, name), type) << name;
    expect_round_trip(*nl, json);
    EXPECT_TRUE(yosys_reads(json, inverted ? "registers_inverted" : "registers"));
  }
}

// A register that drives the output pin of its name goes by the port's wire, which must then carry
// its power-up level (else the level is lost and the file powers up low): a single bit, and a bus
// whose bits are such registers, a register of another name and one that drives its pin inverted.
TEST(YosysJsonWrite, RegistersNamedLikeTheirPinsKeepTheirPowerUp) {
  auto nl = read_gwn("named_registers",
                     "input 1 \"clk\"\ninput 2 \"d\"\n"
                     "dff 10 \"q\" powerup=high,has_setting : d=2.0 clk=1.0\noutput 11 \"q\" : 10.0\n"
                     "dff 20 \"b[0]\" powerup=high,has_setting : d=2.0 clk=1.0\noutput 21 \"b[0]\" : 20.0\n"
                     "dff 22 \"b[1]\" : d=~2.0 clk=1.0\noutput 23 \"b[1]\" : 22.0\n"
                     "dff 24 \"other\" powerup=high,has_setting : d=2.0 clk=1.0\noutput 25 \"b[2]\" : 24.0\n"
                     "dff 26 \"b[3]\" powerup=high,has_setting : d=2.0 clk=1.0\noutput 27 \"b[3]\" : ~26.0\n");
  std::string json = written(*nl);
  JSON_LITE_VALUE doc = json_lite_parse(json);
  const JSON_LITE_VALUE* names = doc.find("modules")->get_members().front().second.find("netnames");
  // Tells a wire that is absent, "(no wire)", from one that is there without a power-up level, "".
  // The names are captured by reference, so the function follows when names is pointed at another
  // document later in the test.
  auto init_of = [&](const char* wire) -> std::string {
    const JSON_LITE_VALUE* w = names->find(wire);
    if (!w) return "(no wire)";
    const JSON_LITE_VALUE* v = w->find("attributes")->find("init");
    return v ? v->get_string() : "";
  };
  EXPECT_EQ(init_of("q"), "1");
  EXPECT_EQ(init_of("b"), "xx01");  // b[3] and b[2] are read through wires of their own
  EXPECT_EQ(init_of("other"), "1");
  expect_round_trip(*nl, json);
  EXPECT_TRUE(yosys_reads(json, "named_registers"));

  // A register that drives several output bits gives its level to its first one only: a stuck
  // register, which Yosys's opt turns into a constant, clearing the level in one place and
  // finding the others in conflict with it.
  auto stuck = read_gwn("stuck_register",
                        "input 1 \"clk\"\ninput 2 \"d\"\n"
                        "dff 10 \"c[0]\" : d=GND clk=1.0\noutput 11 \"c[0]\" : 10.0\noutput 12 \"c[1]\" : 10.0\n"
                        "output 13 \"e\" : 10.0\n"
                        "dff 20 \"f\" powerup=high,has_setting : d=2.0 clk=1.0\noutput 21 \"f\" : 20.0\n");
  json = written(*stuck);
  doc = json_lite_parse(json);
  // Assigning to doc destroyed the values the old pointer referred to, so names has to be looked
  // up again before init_of is used.
  names = doc.find("modules")->get_members().front().second.find("netnames");
  // Bits are written from the highest down: c[0] carries the level 0 and c[1], driven by the same
  // register, is left open.
  EXPECT_EQ(init_of("c"), "x0");
  EXPECT_EQ(init_of("e"), "");
  EXPECT_EQ(init_of("f"), "1");
  expect_round_trip(*stuck, json);
  EXPECT_TRUE(yosys_reads(json, "stuck_register", "; opt; check -assert"));
}

// One operator, its inputs and outputs as pins "a[i]", "b[i]", "o[i]" (buses in the file).
struct OP_CASE {
  std::string name;
  std::string kind;   // kind=... text, "signed" included
  // A width of 0 for A or B leaves that port out of the operator.
  unsigned wa, wb, wo;
  std::string cin;    // "" none, "c" an input pin, or a constant
  std::string extra;  // more ports: "COUT", "ADDSUB=GND", "DIST=n", "SEL"
  std::string cell;   // a Yosys cell type the file must hold
};

void PrintTo(const OP_CASE& c, std::ostream* os) { *os << c.name; }

// Node ids are handed out in the order of the text: first the input pins, then the operator, then
// the output pins. Every reference to an input is therefore known before the operator's line is
// built.
std::string op_netlist(const OP_CASE& c) {
  std::string body;
  unsigned id = 1;
  // Declares one input pin per bit and returns the references to them, lowest bit first: three
  // bits starting at id 1 give " 1.0 2.0 3.0".
  auto bus = [&](const char* base, unsigned w) {
    std::string refs;
    for (unsigned i = 0; i < w; ++i) {
      body += cat("input ", id, " \"", base, "[", i, "]\"\n");
      refs += cat(" ", id++, ".0");
    }
    return refs;
  };
  // The declarators are evaluated from left to right, so A's pins get the lowest ids, then B's,
  // then the carry's. A constant carry such as GND is used as a reference directly and needs no
  // pin.
  std::string a = bus("a", c.wa), b = bus("b", c.wb), cin = c.cin == "c" ? bus("c", 1) : " " + c.cin;
  std::string dist, sel;
  unsigned cout_w = 0;
  if (c.extra.rfind("DIST=", 0) == 0) dist = bus("s", static_cast<unsigned>(std::stoi(c.extra.substr(5))));
  if (c.extra == "SEL") sel = bus("sel", 1);
  if (c.extra == "COUT") cout_w = 1;
  unsigned op = id++;
  body += cat("op ", op, " \"op\" ", c.kind, "\n");
  if (!c.cin.empty()) body += "  port CIN in :" + cin + "\n";
  if (c.wa) body += "  port A in :" + a + "\n";
  if (c.wb) body += "  port B in :" + b + "\n";
  body += cat("  port O out ", c.wo, "\n");
  if (cout_w) body += "  port COUT out 1\n";
  if (c.extra.rfind("ADDSUB=", 0) == 0) body += "  port ADDSUB in : " + c.extra.substr(7) + "\n";
  if (!dist.empty()) body += "  port DIST in :" + dist + "\n";
  if (!sel.empty()) body += "  port SEL in :" + sel + "\n";
  // The carry out follows the result bits in the operator's numbering: with four result bits, o[0]
  // to o[3] are outputs 0 to 3 and co is output 4.
  for (unsigned i = 0; i < c.wo + cout_w; ++i)
    body += cat("output ", id++, " \"", i < c.wo ? cat("o[", i, "]") : std::string("co"), "\" : ", op, ".", i, "\n");
  return body;
}

std::vector<OP_CASE> op_cases() {
  std::vector<OP_CASE> v;
  for (unsigned w : {1u, 31u, 32u, 33u, 64u, 65u}) {
    const std::string n = cat(w);
    // half is a narrower second operand, 33 for w = 65 but still 1 for w = 1. The loop below
    // raises s to the number of bits that can count w positions, at least 1: 5 for 32, 6 for 33
    // and 7 for 65.
    unsigned half = w / 2 + 1, s = 1;
    while ((1u << s) < w) ++s;
    v.push_back({"add_" + n, "kind=ADD", w, w, w, "c", "COUT", "$add"});
    v.push_back({"sadd_" + n, "kind=ADD signed", w, half, w + 1, "", "", "$add"});
    v.push_back({"sub_" + n, "kind=ADDSUB", w, w, w, "c", "ADDSUB=GND", "$sub"});
    v.push_back({"subc_" + n, "kind=ADDSUB", w, half, w, "", "COUT", "$add"});
    v.push_back({"smul_" + n, "kind=MULT signed", w, half, w, "", "", "$mul"});
    v.push_back({"lt_" + n, "kind=LESS_THAN", w, half, 1, "GND", "", "$lt"});
    v.push_back({"sle_" + n, "kind=LESS_THAN signed", w, w, 1, "VCC", "", "$le"});
    v.push_back({"eq_" + n, "kind=EQUAL", half, w, 1, "", "", "$eq"});
    // One distance bit more than needed, so shifts beyond the whole width occur as well.
    v.push_back({"shl_" + n, "kind=SHL", w, 0, w + 2, "GND", cat("DIST=", s + 1), "$shl"});
    v.push_back({"shr_" + n, "kind=SHR", w, 0, w, "GND", cat("DIST=", s), "$shr"});
    // The bit shifted in is an input pin here and not a constant, for which the file must contain
    // $sshr instead of $shr.
    v.push_back({"shr_fill_" + n, "kind=SHR", w, 0, w + 1, "c", cat("DIST=", s + 1), "$sshr"});
    v.push_back({"mux_" + n, "kind=MUX", s, 1u << s, 1, "", "", "$bmux"});
    v.push_back({"select_" + n, "kind=SELECT", w, w, 1, "", "", "$reduce_or"});
    // Capped at six select bits, so the decoder never has more than 64 outputs.
    v.push_back({"decode_" + n, "kind=DECODE", std::min(s, 6u), 0, 1u << std::min(s, 6u), "", "", "$shl"});
    v.push_back({"busmux_" + n, "kind=BUSMUX signed", w, half, w, "", "SEL", "$mux"});
    v.push_back({"choice_" + n, "kind=CHOICE signed", half, half, w, "", "", ""});
    v.push_back({"rol_" + n, "kind=ROL", w, 0, w, "", cat("DIST=", s), ""});
    // Division stops at 33 bits. The file is expected to hold LUTs for it, since the reader
    // refuses a $div cell, as the malformed input cases show.
    if (w <= 33) v.push_back({"sdiv_" + n, "kind=DIV signed", w, half, w, "", "", "$lut"});
  }
  return v;
}

class YosysJsonWriteOperator : public ::testing::TestWithParam<OP_CASE> {};

TEST_P(YosysJsonWriteOperator, KeepsItsFunction) {
  const OP_CASE& c = GetParam();
  auto nl = read_gwn(c.name, op_netlist(c));
  std::string json = written(*nl);
  // An empty cell type means that no particular cell is required for the operator, and only its
  // function is checked.
  if (!c.cell.empty()) {
    JSON_LITE_VALUE doc = json_lite_parse(json);
    bool found = false;
    for (const auto& cell : doc.find("modules")->find(c.name)->find("cells")->get_members())
      found |= cell.second.find("type")->get_string() == c.cell;
    EXPECT_TRUE(found) << "no " << c.cell << " cell";
  }
  JSON_LITE_VALUE doc = json_lite_parse(json);
  const JSON_LITE_VALUE* ports = doc.find("modules")->find(c.name)->find("ports");
  // The pins a[0], a[1] and so on must come out as one port with all their bits, not as a port per
  // pin. A single bit makes no such bus and is left out.
  if (c.wa > 1) {
    ASSERT_TRUE(ports->find("a")) << "the pins a[i] are one bus";
    EXPECT_EQ(ports->find("a")->find("bits")->get_array().size(), c.wa);
  }
  expect_round_trip(*nl, json);
  EXPECT_TRUE(yosys_reads(json, c.name));
}

INSTANTIATE_TEST_SUITE_P(Kinds, YosysJsonWriteOperator, ::testing::ValuesIn(op_cases()),
                         [](const ::testing::TestParamInfo<OP_CASE>& i) { return i.param.name; });

// The parameter `param` of the written file's one cell of type `type`, -1 when there is none.
int64_t cell_param(const std::string& json, const std::string& module, const std::string& type, const char* param) {
  // Takes the first cell of the type, so it is meant for files that hold just one. The parameter
  // has to be present and written as a number.
  JSON_LITE_VALUE doc = json_lite_parse(json);
  for (const auto& cell : doc.find("modules")->find(module)->find("cells")->get_members())
    if (cell.second.find("type")->get_string() == type) return cell.second.find("parameters")->find(param)->get_integer();
  return -1;
}

// Adders, subtracters and multipliers whose operands the writer extends to the result's width
// are written signed exactly when an operand ends in copies of its sign bit (so that Yosys can
// narrow them as it narrows zeros on top); read either way they compute the same, which the
// round trip and Yosys's own reading check.
TEST(YosysJsonWrite, ExtendedArithmeticIsSignedWhereItsSignIsCopied) {
  struct CASE {
    const char* kind;
    const char* extra;
    const char* cell;
    bool wider_result;  // the result is one bit wider than the wider operand
    int64_t want_signed;
  };
  const CASE cases[] = {
      {"kind=ADD signed", "", "$add", true, 1},       {"kind=ADD signed", "", "$add", false, 1},
      {"kind=ADD", "", "$add", true, 0},              {"kind=ADDSUB signed", "ADDSUB=GND", "$sub", true, 1},
      {"kind=ADDSUB", "ADDSUB=GND", "$sub", false, 0}, {"kind=MULT signed", "", "$mul", false, 1},
      {"kind=MULT", "", "$mul", true, 0},             {"kind=ADD signed", "COUT", "$add", false, 0},
  };
  for (unsigned w : {1u, 31u, 32u, 33u, 64u, 65u})
    for (const CASE& k : cases) {
      // B is narrower than A (one bit narrower at width 1 is not possible: then the result is wider).
      const unsigned wb = w > 1 ? w / 2 + 1 : 1;
      if (w == 1 && !k.wider_result) continue;
      OP_CASE c{cat("ext_", w), k.kind, w, wb, k.wider_result ? w + 1 : w, "", k.extra, k.cell};
      SCOPED_TRACE(cat(k.kind, " ", k.extra, " ", c.wa, "+", c.wb, "->", c.wo));
      auto nl = read_gwn(c.name, op_netlist(c));
      std::string json = written(*nl);
      // Both flags are checked because they have to agree: the reader refuses a cell whose
      // A_SIGNED and B_SIGNED differ.
      EXPECT_EQ(cell_param(json, c.name, k.cell, "A_SIGNED"), k.want_signed);
      EXPECT_EQ(cell_param(json, c.name, k.cell, "B_SIGNED"), k.want_signed);
      expect_round_trip(*nl, json);
      EXPECT_TRUE(yosys_reads(json, c.name));
    }
}

// Gates, LUTs, 2:1 MUXes, buffers, and logic cells (a LUT cell, an adder cell with a register,
// a register cell with an asynchronous clear and an inverted output), with inverted and constant
// inputs; and pins whose names do not make a bus stay one-bit ports of their own names.
TEST(YosysJsonWrite, GatesLutsAndCellsKeepTheirFunction) {
  // A reference is the node's id and output number, '~' inverts it and VCC is a constant 1, so
  // node 10 computes !a | b | c. Node 18 has three outputs, read as 18.0 to 18.2. Most nodes feed
  // an output pin directly, so an error in one of them is visible there.
  auto nl = read_gwn("cells", R"(input 1 "a"
input 2 "b"
input 3 "c"
input 4 "d"
input 5 "clk"
input 6 "en"
input 7 "x[2]"
input 8 "x[4]"
and 9 : 1.0 ~2.0
or 10 : ~1.0 2.0 3.0
xor 11 : 1.0 2.0 3.0 VCC
inv 12 : 2.0
lut 13 mask=0xDEADBEEFCAFEF00D : 1.0 2.0 3.0 4.0 ~7.0 8.0
lut 14 mask=0x2 : ~1.0
mux 15 : d0=13.0 d1=~14.0 sel=3.0
buf 16 type=soft : ~15.0
wys 17 cell=10 mask=0x000000000000CA35 outs=1 : 1.0@dataa 2.0@datab 3.0@datac ~4.0@datad
  out 0 type=combout
wys 18 cell=10 modes=3 mask=0x96E8 outs=3 : 1.0@dataa 2.0@datab 3.0@cin 5.0@clk 6.0@ena 4.0@sclr
  out 0 type=cout
  out 1 type=sum
  out 2 type=regout
wys 19 cell=1 outs=1 : 17.0@datain 5.0@clk 6.0@ena ~7.0@aclr
  out 0 ~ type=regout
output 20 "y[0]" : 9.0
output 21 "y[1]" : 10.0
output 22 "y[2]" : ~11.0
output 23 "y[3]" : 12.0
output 24 "y[4]" : 16.0
output 25 "y[5]" : 17.0
output 26 "y[6]" : 18.0
output 27 "y[7]" : 18.1
output 28 "y[8]" : 18.2
output 29 "z" : 19.0
output 30 "one" : VCC
output 31 "pass" : 8.0
)");
  std::string json = written(*nl);
  // Looks for each cell type the writer should choose at least once; without this, a file that
  // expressed everything through LUTs would pass the comparison of functions as well.
  for (const char* type : {"$_AND_", "$reduce_or", "$reduce_xor", "$lut", "$_MUX_", "$adffe"})
    EXPECT_NE(json.find(std::string("\"type\": \"") + type + "\""), std::string::npos) << type;
  JSON_LITE_VALUE doc = json_lite_parse(json);
  const JSON_LITE_VALUE* ports = doc.find("modules")->find("cells")->find("ports");
  EXPECT_EQ(ports->find("y")->find("bits")->get_array().size(), 9u);
  EXPECT_TRUE(ports->find("x[2]") && ports->find("x[4]")) << "x[2] and x[4] are not contiguous";
  expect_round_trip(*nl, json);
  EXPECT_TRUE(yosys_reads(json, "cells"));
}

// The shipped examples, read from Yosys's JSON and written again, read back to the same function
// with the same ports and register names.
TEST(YosysJsonWrite, ExamplesKeepTheirFunctionPortsAndRegisters) {
  for (const char* name : {"counter", "accumulator", "mux_bank", "decoder", "fsm", "adder_tree", "shifter", "async_counter"}) {
    SCOPED_TRACE(name);
    auto nl = cdb_read_yosys_json_file(std::string(GW_SOURCE_DIR) + "/examples/" + name + ".json");
    std::string json = written(*nl);
    auto back = cdb_read_yosys_json(json, "written.json");
    // These simulators are never run; they serve to list the names of both netlists.
    SIM_NETLIST a(*nl, 1), b(*back, 1);
    ASSERT_EQ(a.num_inputs(), b.num_inputs());
    for (unsigned i = 0; i < a.num_inputs(); ++i) EXPECT_EQ(a.input_name(i), b.input_name(i));
    ASSERT_EQ(a.num_outputs(), b.num_outputs());
    for (unsigned i = 0; i < a.num_outputs(); ++i) EXPECT_EQ(a.output_name(i), b.output_name(i));
    ASSERT_EQ(a.num_registers(), b.num_registers());
    // Registers are looked up by name, so their order may change on the way, whereas inputs and
    // outputs have to keep theirs.
    for (unsigned i = 0; i < a.num_registers(); ++i) EXPECT_GE(b.find_register(a.register_name(i)), 0) << a.register_name(i);
    expect_round_trip(*nl, json);
  }
}

// What the file cannot hold is an error naming the node.
TEST(YosysJsonWrite, UnwritableNetlistsAreErrors) {
  // The third case has an input and an output of the same name. Ports are the members of one JSON
  // object, keyed by name, so the two cannot both be written.
  const std::pair<const char*, const char*> cases[] = {
      {"bidir", "bidir 1 \"p\" : 1.0\n"},
      {"tri_bus", "input 1 \"d\"\ntribus 3 : 1.0\noutput 4 \"q\" : 3.0\n"},
      {"same_name", "input 1 \"p\"\noutput 2 \"p\" : ~1.0\n"},
  };
  for (auto& [name, body] : cases) {
    SCOPED_TRACE(name);
    auto nl = read_gwn(name, body);
    // The body has to be readable, since read_gwn stands outside the expectation: the error must
    // come from the writer.
    EXPECT_THROW(written(*nl), CDB_IMPORT_ERROR);
  }
}

}  // namespace
