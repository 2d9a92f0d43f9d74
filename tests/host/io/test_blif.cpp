// BLIF: reading covers and latches into sgates, the errors of malformed files, and the writer's
// bit-blasting checked against the simulator: every node kind, operator kind and cell written and
// read back keeps its function, registers included.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cdb_blif.h"
#include "cdb_netlist_io.h"
#include "cdb_yosys_json.h"
#include "gw_equiv.h"
#include "gw_tools.h"
#include "sim_netlist.h"
#include "plat_proc.h"
#include "sutil_rand.h"

namespace {

// The name stands in for a file name: the reader puts it into the errors it throws, which is how
// BlifBadInput can expect "bad.blif" without a file on disk.
std::unique_ptr<CDB_SGATE_NETLIST> read_blif_text(const std::string& text, const std::string& name = "t.blif") {
  std::istringstream in(text);
  return cdb_read_blif(in, name);
}

// Writes to memory, so tests can search the text for exact lines and print it when a check fails.
std::string write_blif_text(const CDB_SGATE_NETLIST& nl) {
  std::ostringstream out;
  cdb_write_blif(&nl, out, "t.blif");
  return out.str();
}

// Written and read back.
std::unique_ptr<CDB_SGATE_NETLIST> blif_round_trip(const CDB_SGATE_NETLIST& nl) {
  std::string text = write_blif_text(nl);
  auto back = read_blif_text(text, "written.blif");
  // An EXPECT and not an ASSERT, because gtest's fatal macros work only in functions returning
  // void. The caller gets the netlist even when this check fails, with the BLIF text in the
  // failure output.
  EXPECT_EQ(cdb_check_netlist(back.get()), "") << text;
  return back;
}

// For netlists that hold registers: the comparison then covers the registers as well as the output
// pins.
SIM_EQUIV_OPTIONS with_registers() {
  SIM_EQUIV_OPTIONS o;
  o.m_compare_registers = true;
  return o;
}

// A kind that is absent from the list counts as 0, so a test expecting one gate fails with a plain
// number mismatch.
unsigned count_kind(const CDB_SGATE_NETLIST& nl, const std::string& kind) {
  for (auto& [k, n] : cdb_count_nodes_by_kind(&nl))
    if (k == kind) return n;
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Reading covers
// ---------------------------------------------------------------------------------------------

struct COVER_CASE {
  const char* name;
  // Must be empty or end in a newline, since cover_file appends ".end" straight after it.
  const char* cover;   // the .names block over inputs a b c ... and output y
  unsigned inputs;
  // May be nullptr when only the cover text is used, as in WideSumOfProductsUsesAndOrGates;
  // BlifCover calls it once for each row.
  std::function<bool(unsigned)> f;  // y from the inputs (bit i = input i)
  // "*" switches off the gate count check for covers that need several gates; the function is
  // still simulated.
  const char* kind;    // the one gate kind it becomes, "" for none
};

// gtest finds this by argument lookup and prints the case name in failures instead of the raw
// bytes of the struct.
void PrintTo(const COVER_CASE& c, std::ostream* os) { *os << c.name; }

// Eight names, so a case can have at most 8 inputs; cover_file and the test index this table
// without a bounds check.
const char* const k_input_names[] = {"a", "b", "c", "d", "e", "f", "g", "h"};

// For the xor case this gives ".inputs a b", ".outputs y", ".names a b y" and then the rows "10 1"
// and "01 1". With 0 inputs the block is just ".names y", the BLIF form of a constant.
std::string cover_file(const COVER_CASE& c) {
  std::string in;
  for (unsigned i = 0; i < c.inputs; ++i) in += std::string(" ") + k_input_names[i];
  return ".model cover\n.inputs" + in + "\n.outputs y\n.names" + in + " y\n" + c.cover + ".end\n";
}

class BlifCover : public ::testing::TestWithParam<COVER_CASE> {};

// Checks the structure first and the function second: the cover must become the expected gate, and
// then the whole truth table is simulated in one pass and compared with f.
TEST_P(BlifCover, BecomesTheGateItDescribes) {
  const COVER_CASE& c = GetParam();
  auto nl = read_blif_text(cover_file(c));
  ASSERT_EQ(cdb_check_netlist(nl.get()), "");
  unsigned gates = nl->get_gate_count();
  if (std::string(c.kind) == "*") {
    // checked by its own test
  } else if (*c.kind) {
    // The two checks together say that the one expected gate is also the only gate, so a reader
    // that adds helper gates or separate inverters fails here.
    EXPECT_EQ(count_kind(*nl, c.kind), 1u);
    EXPECT_EQ(count_kind(*nl, c.kind), gates);
  } else {
    // Constants, buffers and inverters must take no gate at all: an inversion has to sit on a
    // connection.
    EXPECT_EQ(gates, 0u);
  }
  // Each truth table row gets its own bit lane, 64 to a word. Three inputs give 8 rows and (8 +
  // 63) / 64 = 1 word, eight inputs give 256 rows and 4 words, and no inputs still give 1 row and
  // 1 word.
  const unsigned rows = 1u << c.inputs;
  SIM_NETLIST sim(*nl, (rows + 63) / 64);
  for (unsigned i = 0; i < c.inputs; ++i) {
    uint64_t* w = sim.input_words(static_cast<unsigned>(sim.find_input(k_input_names[i])));
    // Row r lives in bit r % 64 of word r / 64. With three inputs, row 5 sets bit 5 for a and c
    // and leaves it clear for b. Only ones are written, so this counts on the input words starting
    // at zero.
    for (unsigned r = 0; r < rows; ++r)
      if ((r >> i) & 1) w[r / 64] |= 1ull << (r % 64);
  }
  sim.evaluate();
  const uint64_t* y = sim.output_words(static_cast<unsigned>(sim.find_output("y")));
  // Compares just the lanes that stand for a row; the unused upper bits of the last word are
  // ignored.
  for (unsigned r = 0; r < rows; ++r) EXPECT_EQ(((y[r / 64] >> (r % 64)) & 1) != 0, c.f(r)) << "row " << r;
}

// The leftmost column is input a, which is bit 0 of r, so "101" means a and c set, r == 5. Rows
// ending in 0 list where y is 0: nand_as_offset is 0 only at r == 3, which is !a | !b and so is
// expected as an OR. In or_of_literals y is a | !b | c, which fails only for b alone, r == 2.
// Covers that are no plain AND, OR or XOR, such as majority, are expected as a single LUT.
INSTANTIATE_TEST_SUITE_P(
    Covers, BlifCover,
    ::testing::Values(
        COVER_CASE{"constant0", "", 0, [](unsigned) { return false; }, ""},
        COVER_CASE{"constant1", "1\n", 0, [](unsigned) { return true; }, ""},
        COVER_CASE{"offset_constant", "0\n", 0, [](unsigned) { return false; }, ""},
        COVER_CASE{"buffer", "1 1\n", 1, [](unsigned r) { return r == 1; }, ""},
        COVER_CASE{"inverter", "0 1\n", 1, [](unsigned r) { return r == 0; }, ""},
        COVER_CASE{"and_of_literals", "101 1\n", 3, [](unsigned r) { return r == 5; }, "comb:AND"},
        COVER_CASE{"nand_as_offset", "11 0\n", 2, [](unsigned r) { return r != 3; }, "comb:OR"},
        COVER_CASE{"or_of_literals", "1-- 1\n-0- 1\n--1 1\n", 3, [](unsigned r) { return r != 2; }, "comb:OR"},
        COVER_CASE{"xor", "10 1\n01 1\n", 2, [](unsigned r) { return r == 1 || r == 2; }, "comb:XOR"},
        COVER_CASE{"xnor3", "000 1\n011 1\n101 1\n110 1\n", 3,
                   [](unsigned r) { return __builtin_popcount(r) % 2 == 0; }, "comb:XOR"},
        COVER_CASE{"majority", "11- 1\n1-1 1\n-11 1\n", 3, [](unsigned r) { return __builtin_popcount(r) >= 2; }, "lut"},
        COVER_CASE{"ignored_input", "1- 1\n", 2, [](unsigned r) { return r & 1; }, ""},
        COVER_CASE{"mux_offset", "1-0 0\n-11 0\n", 3, [](unsigned r) { return !((r & 4) ? (r & 2) : (r & 1)); }, "lut"},
        COVER_CASE{"wide_sum_of_products", "11111111 1\n0000---- 1\n-------0 1\n", 8,
                   [](unsigned r) { return r == 255 || (r & 15) == 0 || !(r & 128); }, "*"},
        COVER_CASE{"wide_offset", "1------1 0\n", 8, [](unsigned r) { return !((r & 1) && (r & 128)); }, "comb:AND"}),
    [](const ::testing::TestParamInfo<COVER_CASE>& i) { return std::string(i.param.name); });

// The rows "11111111" and "0000----" have several literals and need an AND each. The row
// "-------0" is the single literal !h, which can feed the OR directly, hence two ANDs and not
// three.
TEST(Blif, WideSumOfProductsUsesAndOrGates) {
  auto nl = read_blif_text(cover_file({"w", "11111111 1\n0000---- 1\n-------0 1\n", 8, nullptr, ""}));
  EXPECT_EQ(count_kind(*nl, "comb:AND"), 2u);
  EXPECT_EQ(count_kind(*nl, "comb:OR"), 1u);
}

// An ISCAS-style sequential file: comments, continuations, latches with and without a clock.
TEST(Blif, ReadsLatchesWithTheirClocksAndInitValues) {
  // The three latches cover the forms of the line: a rising clock with init 0, a falling clock
  // with init 1, and no type or clock with init 2. The .inputs line is continued by a backslash,
  // and one .names line ends in a comment.
  const char* text = R"(# a small sequential circuit
.model seq
.inputs a b \
        clk
.outputs y z
.latch n1 r0 re clk 0
.latch n2 r1 fe clk 1
.latch n3 r2 2
.names a r1 n1   # r1 & !a
01 1
.names r0 b n2
1- 1
-1 1
.names r2 n3
0 1
.names r0 r1 r2 y
111 1
.names r2 z
1 1
.end
)";
  auto nl = read_blif_text(text);
  ASSERT_EQ(cdb_check_netlist(nl.get()), "");
  std::vector<CDB_SGATE_DFF*> regs;
  // The indexed checks below rely on the registers appearing in the order of their .latch lines.
  for (CDB_SGATE_NODE* n : nl->get_nodes())
    if (CDB_SGATE_DFF* r = n->cast_to_dff()) regs.push_back(r);
  ASSERT_EQ(regs.size(), 3u);
  EXPECT_EQ(regs[0]->get_name(), "r0");
  EXPECT_FALSE(regs[0]->powers_up_high());
  // Init 0 must be kept as an explicit setting; powers_up_high() alone would not tell it from a
  // register with no setting.
  EXPECT_TRUE(regs[0]->has_power_up_setting());
  EXPECT_FALSE(regs[0]->get_input_term(CDB_DFF_CLK)->is_inverted());
  EXPECT_TRUE(regs[1]->powers_up_high());
  EXPECT_TRUE(regs[1]->get_input_term(CDB_DFF_CLK)->is_inverted());  // fe
  // Init value 2 means don't care in BLIF.
  EXPECT_TRUE(regs[2]->power_up_dont_care());
  // The latch without a clock reads the shared clock pin, which the writer leaves out again.
  CDB_SGATE_NODE* clock = regs[2]->get_input_term(CDB_DFF_CLK)->get_source()->get_my_node();
  EXPECT_EQ(clock->get_name(), CDB_BLIF_GLOBAL_CLOCK);
  std::string written = write_blif_text(*nl);
  EXPECT_EQ(written.find(CDB_BLIF_GLOBAL_CLOCK), std::string::npos) << written;
  // Makes sure the latches were written at all; otherwise the search for the reserved clock above
  // would pass on text without any latch.
  EXPECT_NE(written.find(".latch"), std::string::npos);
  auto back = blif_round_trip(*nl);
  EXPECT_TRUE(expect_same_function(*nl, *back, with_registers()));
}

// ---------------------------------------------------------------------------------------------
// Malformed and unsupported files
// ---------------------------------------------------------------------------------------------

struct BAD_BLIF {
  const char* name;
  const char* text;
  // Counted from 1; 0 stands for an error that belongs to no single line, such as a missing .model
  // or a combinational cycle.
  unsigned line;
  // Only a part of the message, searched for within reason().
  const char* reason;
};

void PrintTo(const BAD_BLIF& c, std::ostream* os) { *os << c.name; }

class BlifBadInput : public ::testing::TestWithParam<BAD_BLIF> {};

// Catches just CDB_IMPORT_ERROR, so any other exception type fails the test. The file, line and
// reason are checked through their accessors, and what() must begin with the position.
TEST_P(BlifBadInput, IsAnErrorNamingFileLineAndReason) {
  const BAD_BLIF& c = GetParam();
  try {
    read_blif_text(c.text, "bad.blif");
    // Reached only when the reader accepts the bad text.
    FAIL() << "no error";
  } catch (const CDB_IMPORT_ERROR& e) {
    std::string what = e.what();
    EXPECT_EQ(e.file(), "bad.blif");
    EXPECT_EQ(e.line(), c.line) << what;
    EXPECT_NE(e.reason().find(c.reason), std::string::npos) << what;
    std::string prefix = "bad.blif:" + (c.line ? std::to_string(c.line) + ":" : std::string());
    EXPECT_EQ(what.compare(0, prefix.size(), prefix), 0) << what;
  }
}

// The expected lines fix which place is blamed. An undriven net is reported where it is used: the
// .names line for 'w', the .outputs line for 'y'. A second driver is reported on its own line, 6,
// with the first one, 4, in the message. Mixed planes are reported on the .names line, 4, and not
// on the row that breaks the rule, while a bad row is reported on its own line, 5.
INSTANTIATE_TEST_SUITE_P(
    Files, BlifBadInput,
    ::testing::Values(
        BAD_BLIF{"no_model", ".inputs a\n", 0, "no .model"},
        BAD_BLIF{"row_outside_names", ".model m\n.inputs a\n1 1\n", 3, "a cover row outside a .names block"},
        BAD_BLIF{"row_width", ".model m\n.inputs a b\n.outputs y\n.names a b y\n1 1\n.end\n", 5, "has 1 columns for 2 inputs"},
        BAD_BLIF{"row_character", ".model m\n.inputs a\n.outputs y\n.names a y\nx 1\n.end\n", 5, "invalid character 'x'"},
        BAD_BLIF{"row_output", ".model m\n.inputs a\n.outputs y\n.names a y\n1 2\n.end\n", 5, "must be 0 or 1"},
        BAD_BLIF{"mixed_planes", ".model m\n.inputs a\n.outputs y\n.names a y\n1 1\n0 0\n.end\n", 4, "mixes on-set and off-set"},
        BAD_BLIF{"undriven", ".model m\n.inputs a\n.outputs y\n.names a w y\n11 1\n.end\n", 4, "net 'w' is used but never driven"},
        BAD_BLIF{"undriven_output", ".model m\n.inputs a\n.outputs y\n.end\n", 3, "net 'y' is used but never driven"},
        BAD_BLIF{"driven_twice", ".model m\n.inputs a\n.outputs y\n.names a y\n1 1\n.names a y\n0 1\n.end\n", 6,
                 "net 'y' is driven twice (first on line 4)"},
        BAD_BLIF{"drives_input", ".model m\n.inputs a\n.outputs y\n.names y a\n1 1\n.names a y\n1 1\n.end\n", 4,
                 "net 'a' is driven twice"},
        BAD_BLIF{"buffer_loop", ".model m\n.outputs y\n.names w y\n1 1\n.names y w\n0 1\n.end\n", 3,
                 "driven by itself through buffers only"},
        BAD_BLIF{"gate_loop", ".model m\n.inputs a\n.outputs y\n.names a w y\n11 1\n.names a y w\n11 1\n.end\n", 0,
                 "combinational cycle"},
        BAD_BLIF{"unknown_directive", ".model m\n.frobnicate\n", 2, "unknown directive .frobnicate"},
        BAD_BLIF{"subckt", ".model m\n.subckt adder a=x\n.end\n", 2, ".subckt of model 'adder', which the file does not define"},
        BAD_BLIF{"two_models", ".model m\n.end\n.model n\n.end\n", 3, "hierarchical BLIF is not supported"},
        BAD_BLIF{"level_latch", ".model m\n.inputs a g\n.latch a q ah g 0\n", 3, "latch type 'ah' is not supported"},
        BAD_BLIF{"latch_init", ".model m\n.inputs a\n.latch a q 7\n", 3, "invalid latch init value '7'"},
        BAD_BLIF{"latch_arity", ".model m\n.latch a\n", 2, ".latch takes an input"},
        BAD_BLIF{"twice_listed", ".model m\n.inputs a a\n.end\n", 2, "input 'a' is listed twice"},
        BAD_BLIF{"reserved_clock", ".model m\n.inputs a\n.latch a q 0\n.names a $blif_clock\n1 1\n.end\n", 4,
                 "is reserved for the clock of latches without one"},
        BAD_BLIF{"text_after_end", ".model m\n.end\n.names y\n", 3, "text after .end"}),
    [](const ::testing::TestParamInfo<BAD_BLIF>& i) { return std::string(i.param.name); });

TEST(Blif, MissingFileIsAnError) {
  // A file that cannot be opened gives the same exception type as a malformed one, so callers need
  // only one handler.
  EXPECT_THROW(cdb_read_blif_file("/nonexistent/x.blif"), CDB_IMPORT_ERROR);
}

// ---------------------------------------------------------------------------------------------
// Writing: every node kind, operator and cell keeps its function through BLIF
// ---------------------------------------------------------------------------------------------

struct WRITE_CASE {
  // Becomes the gtest name suffix for the table cases and the netlist name in read_gwn, so keep it
  // to letters, digits and underscores.
  const char* name;
  const char* gwn;  // the netlist body (after the netlist line)
};

void PrintTo(const WRITE_CASE& c, std::ostream* os) { *os << c.name; }

// Adds the header and the closing "end", so a body must end in a newline. The case name is also
// passed as the file name for errors.
std::unique_ptr<CDB_SGATE_NETLIST> read_gwn(const WRITE_CASE& c) {
  std::string text = std::string("gwn 1\nnetlist \"") + c.name + "\"\n" + c.gwn + "end\n";
  return cdb_read_netlist_string(text, c.name);
}

// In these bodies "4.0" is output 0 of node 4 and "~" inverts. The cases go beyond plain use on
// purpose: gates with no inputs, a LUT reading one signal twice, masks sized for more or fewer
// inputs than are connected, operators whose A, B and O widths differ, signed variants, and
// registers with inverted clocks or outputs. WriterKeepsPinAndLatchNamesAndOrder picks "registers"
// by index 2, so add new cases at the end or adjust that index.
const WRITE_CASE k_write_cases[] = {
    {"comb_gates", R"(input 1 "a"
input 2 "b"
input 3 "c"
and 4 : 1.0 ~2.0 3.0
or 5 : ~1.0 2.0
  out 0 ~
xor 6 : 1.0 2.0 3.0 VCC
inv 7 : 2.0
and 8 :
or 9 :
xor 10 : 4.0
and 11 : 1.0 GND
output 12 "y0" : 4.0
output 13 "y1" : 5.0
output 14 "y2" : ~6.0
output 15 "y3" : 7.0
output 16 "y4" : 8.0
output 17 "y5" : 9.0
output 18 "y6" : 10.0
output 19 "y7" : 11.0
output 20 "y8" : ~1.0
output 21 "y9" : VCC
)"},
    {"luts_muxes_buffers", R"(input 1 "a"
input 2 "b"
input 3 "c"
input 4 "d"
input 5 "e"
input 6 "f"
lut 7 mask=0x6996 : 1.0 2.0 3.0 4.0
lut 8 mask=0xDEADBEEFCAFEF00D : 1.0 2.0 3.0 4.0 5.0 6.0
lut 9 mask=0x2 : ~1.0
lut 10 mask=0x8 : 1.0 1.0
mux 11 : d0=7.0 d1=~8.0 sel=3.0
buf 12 type=soft : 11.0
buf 13 type=dont_care : ~12.0
csum 14 : s=1.0 c=~2.0
lut 22 mask=0xE8 mask_inputs=3 : 1.0 2.0
lut 23 mask=0x6 mask_inputs=2 : 1.0 2.0 3.0
state 24 : ~5.0
output 15 "y0" : 7.0
output 16 "y1" : 8.0
output 17 "y2" : 9.0
output 18 "y3" : 10.0
output 19 "y4" : 13.0
output 20 "y5" : 14.0
output 21 "y6" : 14.1
output 25 "y7" : 22.0
output 26 "y8" : 23.0
output 27 "y9" : 24.0
)"},
    {"registers", R"(input 1 "clk"
input 2 "d"
input 3 "en"
input 4 "sc"
input 5 "sl"
input 6 "ld"
dff 7 "r0" : d=2.0 clk=1.0
dff 8 "r1" powerup=high,has_setting : d=~2.0 clk=1.0 ena=3.0 sclr=4.0 sload=5.0 adata=6.0
dff 9 "r2" : d=8.0 clk=~1.0 ena=~3.0 aclr=GND preset=GND aload=GND
dff 10 "r3" powerup=dont_care : d=9.0 clk=1.0 sload=5.0 adata=~9.0
  out 0 ~
dff 11 "r4" powerup=high,has_setting : d=2.0 clk=GND
output 12 "q0" : 7.0
output 13 "q1" : ~8.0
output 14 "q2" : 9.0
output 15 "q3" : 10.0
output 16 "q4" : 11.0
)"},
    {"add_addsub", R"(input 1 "a0"
input 2 "a1"
input 3 "a2"
input 4 "b0"
input 5 "b1"
input 6 "ci"
input 7 "op"
op 8 "add" kind=ADD
  port CIN in : 6.0
  port A in : 1.0 2.0 3.0
  port B in : 4.0 5.0
  port O out 2
  port COUT out 1
op 9 "sadd" kind=ADD signed
  port A in : 1.0 2.0
  port B in : 4.0 ~5.0
  port O out 4
op 10 "as" kind=ADDSUB
  port CIN in : 6.0
  port A in : 1.0 2.0 3.0
  port B in : 4.0 5.0 GND
  port O out 3
  port COUT out 1
  port ADDSUB in : 7.0
output 11 "s0" : 8.0
output 12 "s1" : 8.1
output 13 "co" : 8.2
output 14 "t0" : 9.0
output 15 "t1" : 9.1
output 16 "t2" : 9.2
output 17 "t3" : 9.3
output 18 "u0" : 10.0
output 19 "u1" : 10.1
output 20 "u2" : 10.2
output 21 "uc" : 10.3
)"},
    {"mult_div_mod", R"(input 1 "a0"
input 2 "a1"
input 3 "a2"
input 4 "b0"
input 5 "b1"
input 6 "b2"
op 7 "mul" kind=MULT
  port A in : 1.0 2.0 3.0
  port B in : 4.0 5.0
  port O out 5
op 8 "smul" kind=MULT signed
  port A in : 1.0 2.0
  port B in : 4.0 5.0 6.0
  port O out 4
op 9 "div" kind=DIV
  port A in : 1.0 2.0 3.0
  port B in : 4.0 5.0 6.0
  port O out 3
op 10 "sdiv" kind=DIV signed
  port A in : 1.0 2.0 3.0
  port B in : 4.0 5.0 6.0
  port O out 3
op 11 "mod" kind=MOD
  port A in : 1.0 2.0 3.0
  port B in : 4.0 5.0
  port O out 3
op 12 "smod" kind=MOD signed
  port A in : 1.0 2.0 3.0
  port B in : 4.0 5.0 6.0
  port O out 3
output 13 "m0" : 7.0
output 14 "m1" : 7.1
output 15 "m2" : 7.2
output 16 "m3" : 7.3
output 17 "m4" : 7.4
output 18 "n0" : 8.0
output 19 "n1" : 8.1
output 20 "n2" : 8.2
output 21 "n3" : 8.3
output 22 "q0" : 9.0
output 23 "q1" : 9.1
output 24 "q2" : 9.2
output 25 "sq0" : 10.0
output 26 "sq1" : 10.1
output 27 "sq2" : 10.2
output 28 "r0" : 11.0
output 29 "r1" : 11.1
output 30 "r2" : 11.2
output 31 "sr0" : 12.0
output 32 "sr1" : 12.1
output 33 "sr2" : 12.2
)"},
    {"shifts_rotates", R"(input 1 "d0"
input 2 "d1"
input 3 "d2"
input 4 "s0"
input 5 "s1"
input 6 "s2"
input 7 "f"
op 8 "shl" kind=SHL
  port CIN in : 7.0
  port A in : 1.0 2.0 3.0
  port O out 5
  port DIST in : 4.0 5.0
op 9 "shr" kind=SHR
  port CIN in : 7.0
  port A in : 1.0 2.0 3.0
  port O out 4
  port DIST in : 4.0 5.0 6.0
op 10 "rol" kind=ROL
  port A in : 1.0 2.0 3.0
  port O out 4
  port DIST in : 4.0 5.0 6.0
op 11 "ror" kind=ROR
  port A in : 1.0 2.0 3.0
  port O out 3
  port DIST in : 4.0 5.0
output 12 "l0" : 8.0
output 13 "l1" : 8.1
output 14 "l2" : 8.2
output 15 "l3" : 8.3
output 16 "l4" : 8.4
output 17 "r0" : 9.0
output 18 "r1" : 9.1
output 19 "r2" : 9.2
output 20 "r3" : 9.3
output 21 "o0" : 10.0
output 22 "o1" : 10.1
output 23 "o2" : 10.2
output 24 "o3" : 10.3
output 25 "p0" : 11.0
output 26 "p1" : 11.1
output 27 "p2" : 11.2
)"},
    {"compare_select", R"(input 1 "a0"
input 2 "a1"
input 3 "b0"
input 4 "b1"
input 5 "b2"
input 6 "ci"
op 7 "lt" kind=LESS_THAN
  port CIN in : 6.0
  port A in : 1.0 2.0
  port B in : 3.0 4.0
  port O out 1
op 8 "slt" kind=LESS_THAN signed
  port A in : 1.0 2.0
  port B in : 3.0 4.0 5.0
  port O out 2
op 9 "eq" kind=EQUAL
  port A in : 1.0 2.0
  port B in : 3.0 ~4.0
  port O out 1
op 10 "mux" kind=MUX
  port A in : 1.0 2.0
  port B in : 3.0 4.0 5.0 6.0
  port O out 1
op 11 "sel" kind=SELECT
  port A in : 1.0 2.0 6.0
  port B in : 3.0 4.0 5.0
  port O out 1
op 12 "dec" kind=DECODE
  port A in : 1.0 2.0
  port O out 4
op 13 "bm" kind=BUSMUX
  port A in : 1.0 2.0
  port B in : 3.0 4.0
  port O out 3
  port SEL in : 6.0
op 14 "ch" kind=CHOICE
  port A in : 5.0 1.0
  port B in : 5.0 1.0
  port O out 3
output 15 "lt" : 7.0
output 16 "slt0" : 8.0
output 17 "slt1" : 8.1
output 18 "eq" : 9.0
output 19 "mux" : 10.0
output 20 "sel" : 11.0
output 21 "dec0" : 12.0
output 22 "dec1" : 12.1
output 23 "dec2" : 12.2
output 24 "dec3" : 12.3
output 26 "bm0" : 13.0
output 27 "bm1" : 13.1
output 28 "ch0" : 14.0
output 29 "ch1" : 14.1
output 30 "bm2" : 13.2
output 31 "ch2" : 14.2
)"},
    // Logic cells: a LUT cell, a one-bit adder cell with carry and register, a two-bit adder cell,
    // a six-input cell in shared-arithmetic mode and a register cell.
    {"wysiwyg_cells", R"(input 1 "a"
input 2 "b"
input 3 "c"
input 4 "d"
input 5 "clk"
input 6 "en"
wys 7 cell=10 mask=0x000000000000CA35 outs=1 : 1.0@dataa 2.0@datab 3.0@datac ~4.0@datad
  out 0 type=combout
wys 8 cell=10 modes=3 mask=0x96E8 outs=3 : 1.0@dataa 2.0@datab 3.0@cin 5.0@clk 6.0@ena 4.0@sclr
  out 0 type=cout
  out 1 type=sum
  out 2 type=regout
wys 9 cell=10 modes=3 mask=0xFF00FF00FF00FF00 outs=4 : 1.0@datad 2.0@datae 3.0@datad1 4.0@dataf 8.0@cin 5.0@clk
  out 0 type=combout
  out 1 type=combout1
  out 2 type=cout
  out 3 type=regout1
wys 10 cell=0 modes=118 mask=0x0000FCC00000C33C outs=3 : 2.0@datab 3.0@datac 4.0@datad 1.0@sharein 8.0@cin
  out 0 type=sum
  out 1 type=shareout
  out 2 type=cout
wys 11 cell=1 outs=1 : 7.0@datain 5.0@clk 6.0@ena 1.0@sload 2.0@adata
  out 0 type=regout
output 12 "y0" : 7.0
output 13 "y1" : 8.0
output 14 "y2" : 8.1
output 15 "y3" : 8.2
output 16 "y4" : 9.0
output 17 "y5" : 9.1
output 18 "y6" : 9.2
output 19 "y7" : 9.3
output 20 "y8" : 10.0
output 21 "y9" : 10.1
output 22 "y10" : 10.2
output 23 "y11" : 11.0
)"},
};

class BlifWrite : public ::testing::TestWithParam<WRITE_CASE> {};

TEST_P(BlifWrite, KeepsTheFunctionThroughBlif) {
  auto nl = read_gwn(GetParam());
  // Checked before writing, so a mistake in a case body is not taken for an error of the writer.
  ASSERT_EQ(cdb_check_netlist(nl.get()), "");
  auto back = blif_round_trip(*nl);
  // Prints the BLIF on failure, as the mismatch alone does not show which cover is wrong.
  EXPECT_TRUE(expect_same_function(*nl, *back, with_registers())) << write_blif_text(*nl);
}

INSTANTIATE_TEST_SUITE_P(Kinds, BlifWrite, ::testing::ValuesIn(k_write_cases),
                         [](const ::testing::TestParamInfo<WRITE_CASE>& i) { return std::string(i.param.name); });

// An inverter with several inputs is a NAND.
TEST(Blif, InverterWithSeveralInputsKeepsItsFunction) {
  // Built by hand through the node classes. With b inverted the gate computes !(a & !b & c), which
  // is 0 only for a=1, b=0, c=1; a writer that used just the first input, or dropped the
  // inversion, would give a different table.
  CDB_SGATE_NETLIST nl("nand");
  std::vector<CDB_SGATE_OTERM*> in;
  for (const char* n : {"a", "b", "c"}) {
    auto* p = new CDB_SGATE_IO(n, CDB_IO_INPUT);
    nl.add_node(p);
    in.push_back(p->get_single_oterm());
  }
  auto* g = new CDB_SGATE_COMB(nullptr, CDB_COMB_INV);
  nl.add_node(g);
  g->insert_unordered_fanin(in[0]);
  // The second argument inverts this one connection.
  g->insert_unordered_fanin(in[1], true);
  g->insert_unordered_fanin(in[2]);
  auto* y = new CDB_SGATE_IO("y", CDB_IO_OUTPUT);
  nl.add_node(y);
  g->get_single_oterm()->insert_fanout(y->get_single_iterm());
  auto back = blif_round_trip(nl);
  EXPECT_TRUE(expect_same_function(nl, *back));
}

TEST(Blif, WriterKeepsPinAndLatchNamesAndOrder) {
  // Index 2 is the "registers" case.
  auto nl = read_gwn(k_write_cases[2]);
  std::string text = write_blif_text(*nl);
  // The pins must come in the order the netlist declares them, with their names unchanged.
  EXPECT_NE(text.find(".inputs clk d en sc sl ld\n"), std::string::npos) << text;
  EXPECT_NE(text.find(".outputs q0 q1 q2 q3 q4\n"), std::string::npos) << text;
  // Each entry is the tail of a .latch line: output, edge, clock, init value. r2 is clocked by
  // ~clk and so needs fe. r3 is don't care with an inverted output and is expected with init 1. r4
  // has a constant clock, which a .latch line can name only through a net, hence a name starting
  // with gw$ in place of a pin.
  for (const char* r : {" r0 re clk 0", " r1 re clk 1", " r2 fe clk 0", " r3 re clk 1", " r4 re gw$"})
    EXPECT_NE(text.find(r), std::string::npos) << r << "\n" << text;
}

// The shipped netlist examples that BLIF can hold.
TEST(Blif, ExamplesKeepTheirFunction) {
  for (const char* name : {"comb_lut_mux", "operators"}) {
    // Adds the example's name to each failure inside the loop.
    SCOPED_TRACE(name);
    auto nl = cdb_read_netlist_file(std::string(GW_SOURCE_DIR) + "/examples/" + name + ".gwn");
    auto back = blif_round_trip(*nl);
    EXPECT_TRUE(expect_same_function(*nl, *back, with_registers()));
  }
}

// A .latch line has no place for an asynchronous control, so the writer must refuse instead of
// dropping it silently. Controls tied to GND are a different matter: r2 in the "registers" case
// has aclr, preset and aload at GND and must be written.
TEST(Blif, AsynchronousRegisterControlsAreAnError) {
  auto nl = cdb_read_netlist_file(std::string(GW_SOURCE_DIR) + "/examples/registers.gwn");
  try {
    write_blif_text(*nl);
    FAIL() << "no error";
  } catch (const CDB_IMPORT_ERROR& e) {
    // The error has to name the register, so that the user can find it in a large design.
    EXPECT_EQ(e.cell(), "cnt[0]");
    EXPECT_NE(e.reason().find("asynchronous clear"), std::string::npos) << e.what();
  }
  // One case for each further thing the writer must refuse: a driven preset, an asynchronous load
  // held at VCC, a level latch and a bidirectional pin.
  const WRITE_CASE unsupported[] = {
      {"preset", "input 1 \"c\"\ninput 2 \"p\"\ndff 3 \"r\" : d=1.0 clk=1.0 preset=2.0\noutput 4 \"q\" : 3.0\n"},
      {"aload", "input 1 \"c\"\ndff 3 \"r\" : d=1.0 clk=1.0 aload=VCC adata=1.0\noutput 4 \"q\" : 3.0\n"},
      {"latch", "input 1 \"d\"\ninput 2 \"g\"\nlatch 3 : 1.0 2.0\noutput 4 \"q\" : 3.0\n"},
      {"bidir", "bidir 1 \"p\" : 1.0\n"},
  };
  for (const WRITE_CASE& c : unsupported) {
    SCOPED_TRACE(c.name);
    // Read outside EXPECT_THROW, because the netlist reader may throw the same exception type and
    // would make the test pass for the wrong reason.
    auto bad = read_gwn(c);
    EXPECT_THROW(write_blif_text(*bad), CDB_IMPORT_ERROR);
  }
}

// Random netlists of every combinational kind and registers, written and read back.
TEST(Blif, RandomNetlistsKeepTheirFunction) {
  // Reseeded from a fixed string, so that a failing round can be repeated.
  sutil_rand_reseed("blif writer");
  // Two bytes make a number from 0 to 65535, reduced to 0 .. n-1. n must not be 0.
  auto rnd = [](unsigned n) { return static_cast<unsigned>(sutil_rand_byte() | (sutil_rand_byte() << 8)) % n; };
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    CDB_SGATE_NETLIST nl("random");
    // The signals a new node may read. A node's outputs are added only after its inputs are
    // connected, so every connection goes back to an earlier node and no combinational cycle can
    // arise. The clock is left out, so data logic never reads it.
    std::vector<CDB_SGATE_OTERM*> sig;
    auto* clk = new CDB_SGATE_IO("clk", CDB_IO_INPUT);
    nl.add_node(clk);
    for (int i = 0; i < 6; ++i) {
      std::string name = "i";
      name += std::to_string(i);
      auto* p = new CDB_SGATE_IO(name.c_str(), CDB_IO_INPUT);
      nl.add_node(p);
      sig.push_back(p->get_single_oterm());
    }
    // Connects one input: a constant in about one case of ten, otherwise a random signal from sig,
    // and then inverted in about one case of three. The inversion can fall on constants too.
    auto feed = [&](CDB_SGATE_ITERM* t) {
      unsigned k = rnd(10);
      if (k == 0) t->set_constant(rnd(2));
      else sig[rnd(static_cast<unsigned>(sig.size()))]->insert_fanout(t);
      if (rnd(3) == 0) t->toggle_inverted();
    };
    for (int g = 0; g < 24; ++g) {
      CDB_SGATE_NODE* n = nullptr;
      // 0 to 2 make a gate, 3 a LUT, 4 a mux, 5 a register and 6 to 8 an operator, so gates and
      // operators take a third each.
      unsigned kind = rnd(9);
      if (kind < 3) {
        n = new CDB_SGATE_COMB(nullptr, static_cast<CDB_COMB_TYPE>(rnd(4)));
        nl.add_node(n);
        // One to four inputs for whichever gate type was drawn, so one-input AND, OR and XOR gates
        // and inverters with several inputs turn up as well.
        unsigned k = rnd(4) + 1;
        for (unsigned i = 0; i < k; ++i) feed(n->create_input_term());
      } else if (kind == 3) {
        unsigned k = rnd(6) + 1;
        uint64_t mask = 0;
        // Eight random bytes fill all 64 bits, enough for the largest LUT here: k = 6 needs 64
        // mask bits, k = 3 only 8.
        for (int b = 0; b < 8; ++b) mask = (mask << 8) | static_cast<uint64_t>(sutil_rand_byte());
        n = new CDB_SGATE_LUT(nullptr, CDB_LUTMASK(k, mask));
        nl.add_node(n);
        for (unsigned i = 0; i < k; ++i) feed(n->create_input_term());
      } else if (kind == 4) {
        n = new CDB_SGATE_MUX();
        nl.add_node(n);
        // A mux has its three input terms from construction, so they are fetched; gates and LUTs
        // have theirs created one by one.
        for (unsigned i = 0; i < 3; ++i) feed(n->get_input_term(i));
      } else if (kind == 5) {
        // The node counter g keeps register names unique within a round.
        std::string name = "r";
        name += std::to_string(g);
        auto* r = new CDB_SGATE_DFF(name.c_str());
        nl.add_node(r);
        feed(r->get_input_term(CDB_DFF_D));
        // Connected directly and not through feed, which could tie the clock to a constant, a data
        // signal or an inversion.
        clk->get_single_oterm()->insert_fanout(r->get_input_term(CDB_DFF_CLK));
        // Only synchronous controls and the load data; an asynchronous control would make the
        // writer throw. Each is left unconnected about half the time.
        for (unsigned c : {CDB_DFF_ENA, CDB_DFF_SCLR, CDB_DFF_SLOAD, CDB_DFF_ADATA})
          if (rnd(2)) feed(r->get_input_term(c));
        // The first draw decides whether there is an explicit power-up setting, the second its
        // value.
        if (rnd(2)) r->set_power_up_high(rnd(2));
        n = r;
      } else {
        // rnd(10) below must match the length of this list. Division, modulo, rotate right,
        // decode, bus mux and choice are not drawn here and are covered by k_write_cases.
        static const unsigned kinds[] = {CDB_OPER_ADDITION, CDB_OPER_LESS_THAN, CDB_OPER_EQUAL, CDB_OPER_MULTIPLY,
                                         CDB_OPER_SHIFT_LEFT, CDB_OPER_SHIFT_RIGHT, CDB_OPER_ROTATE_LEFT,
                                         CDB_OPER_MUX, CDB_OPER_SELECT, CDB_OPER_ADDSUB};
        unsigned ok = kinds[rnd(10)];
        auto* op = new CDB_SGATE_OPERATOR(nullptr, ok);
        nl.add_node(op);
        // SELECT is never made signed. The random draw comes first in the condition, so it is
        // consumed for each operator kind alike.
        op->set_signed(rnd(2) && ok != CDB_OPER_SELECT);
        unsigned wa = rnd(3) + 1, wb = rnd(3) + 1, wo = rnd(3) + 1;
        // Comparisons give a single result bit.
        if (ok == CDB_OPER_LESS_THAN || ok == CDB_OPER_EQUAL) wo = 1;
        if (ok == CDB_OPER_MUX) {
          // A holds the select bits and B one data bit for each select value: wa = 3 needs 1 << 3
          // = 8 data bits.
          wb = 1u << wa;
          wo = 1;
        }
        if (ok == CDB_OPER_SELECT) {
          // SELECT pairs each select line in A with one data bit in B, so both have the same
          // width.
          wb = wa;
          wo = 1;
        }
        // Goes through the ports the operator kind has and gives each a width. Carry in and carry
        // out are present about half the time; a width of 0 leaves the port without terms.
        for (CDB_SGATE_OPER_PORT_ENTRY* p : op->port_entries()) {
          unsigned w = 0;
          switch (p->get_type()) {
            case CDB_OPER_PORT_TYPE_CIN: w = rnd(2); break;
            case CDB_OPER_PORT_TYPE_A: w = wa; break;
            case CDB_OPER_PORT_TYPE_B: w = wb; break;
            case CDB_OPER_PORT_TYPE_DIST: w = rnd(3) + 1; break;
            case CDB_OPER_PORT_TYPE_ADDSUB: w = 1; break;
            case CDB_OPER_PORT_TYPE_COUT: w = rnd(2); break;
            case CDB_OPER_PORT_TYPE_O: w = wo; break;
            default: break;
          }
          for (unsigned b = 0; b < w; ++b) {
            // Input terms are connected as they are created; output terms get their readers from
            // later nodes.
            if (p->get_dir() == CDB_OPER_PORT_DIR_IN) feed(p->create_iterm(b));
            else p->create_oterm(b);
          }
        }
        n = op;
      }
      // Done last for every kind of node, which is what keeps a node from reading its own outputs.
      // About one output in four is inverted at the source, on top of the inversions feed puts on
      // inputs.
      for (CDB_SGATE_OTERM* o : n->oterms()) {
        if (rnd(4) == 0) o->set_inverted(true);
        sig.push_back(o);
      }
    }
    for (int i = 0; i < 8; ++i) {
      std::string name = "o";
      name += std::to_string(i);
      auto* p = new CDB_SGATE_IO(name.c_str(), CDB_IO_OUTPUT);
      nl.add_node(p);
      feed(p->get_single_iterm());
    }
    // ASSERT here and below stops at the first bad round, so the output shows one netlist and not
    // up to forty.
    ASSERT_EQ(cdb_check_netlist(&nl), "");
    auto back = blif_round_trip(nl);
    ASSERT_TRUE(expect_same_function(nl, *back, with_registers())) << cdb_write_netlist_string(&nl);
  }
}

}  // namespace

// Registers as an and-inverter rewrite writes them: .latch lines without a clock, the original
// clock pin kept but unused. The reserved clock of those latches is the other netlist's only clock.
TEST(Blif, LatchesWithoutAClockMatchTheOtherNetlistsClock) {
  // The register holds d xor its own output, so it toggles while d is 1. Node 3 reads node 4
  // before node 4 is declared.
  auto original = cdb_read_netlist_string(R"(gwn 1
netlist "t"
input 1 "clk"
input 2 "d"
xor 3 : 2.0 4.0
dff 4 "q" : d=3.0 clk=1.0
output 5 "q" : 4.0
end
)", "t.gwn");
  // The same function in BLIF: rows "10" and "01" over d and q are their xor. clk is listed as an
  // input, but the latch does not name it.
  auto blif = read_blif_text(".model t\n.inputs clk d\n.outputs q\n.latch n1 q 0\n.names d q n1\n10 1\n01 1\n.end\n");
  // Both argument orders, since either side may be the one with the reserved clock.
  for (bool swap : {false, true}) {
    SIM_EQUIV_RESULT r = swap ? sim_check_equivalence(*blif, *original) : sim_check_equivalence(*original, *blif);
    EXPECT_TRUE(r.m_equivalent) << r.m_message;
  }
  // With two clocks on the other side the reserved clock matches neither.
  auto two_clocks = cdb_read_netlist_string(R"(gwn 1
netlist "t"
input 1 "clk"
input 2 "d"
input 6 "clk2"
xor 3 : 2.0 4.0
dff 4 "q" : d=3.0 clk=1.0
dff 7 "q2" : d=2.0 clk=6.0
output 5 "q" : 4.0
end
)", "t.gwn");
  SIM_EQUIV_RESULT r = sim_check_equivalence(*two_clocks, *blif);
  EXPECT_FALSE(r.m_equivalent);
  EXPECT_NE(r.m_message.find("exists only in netlist"), std::string::npos) << r.m_message;
  // A netlist without clocks (the registers of the BLIF side are gone after a round): the reserved
  // clock still clocks the BLIF side's latch, so a latch its output reads is seen to differ.
  auto latch_read = read_blif_text(".model t\n.inputs d\n.outputs o y\n.latch d q 0\n.names q o\n1 1\n"
                                   ".names d y\n1 1\n.end\n");
  // Rows "1" and "0" together cover both values of q, so o is constantly 1 although its cover
  // still names the latch.
  auto latch_unread = read_blif_text(".model t\n.inputs d\n.outputs o y\n.latch d q 0\n.names q o\n1 1\n0 1\n"
                                     ".names d y\n1 1\n.end\n");
  // Builds a netlist with no register or clock whose o is the given constant. y passes d through,
  // as in both BLIF texts, so o is the only output that can differ.
  auto no_clock = [](const char* o) {
    return cdb_read_netlist_string(std::string("gwn 1\nnetlist \"t\"\ninput 1 \"d\"\noutput 2 \"o\" : ") + o +
                                       "\noutput 3 \"y\" : 1.0\nend\n",
                                   "t.gwn");
  };
  for (bool swap : {false, true}) {
    auto one = no_clock("VCC"), zero = no_clock("GND");
    SIM_EQUIV_RESULT same = swap ? sim_check_equivalence(*one, *latch_unread) : sim_check_equivalence(*latch_unread, *one);
    EXPECT_TRUE(same.m_equivalent) << same.m_message;
    SIM_EQUIV_RESULT differs = swap ? sim_check_equivalence(*zero, *latch_read) : sim_check_equivalence(*latch_read, *zero);
    EXPECT_FALSE(differs.m_equivalent);
    EXPECT_NE(differs.m_message.find("output \"o\" differs"), std::string::npos) << differs.m_message;
  }
  // The real rewrite of a registered example, when the tool is installed.
  GW_REQUIRE_TOOL("berkeley-abc");
  auto counter = cdb_read_yosys_json_file(std::string(GW_SOURCE_DIR) + "/examples/counter.json");
  const std::string ours = std::string(GW_BINARY_DIR) + "/blif_abc_counter.blif";
  const std::string theirs = std::string(GW_BINARY_DIR) + "/blif_abc_counter_strash.blif";
  cdb_write_blif_file(counter.get(), ours);
  // strash turns the logic into an and-inverter graph, so the file read back shares little
  // structure with ours. The tool's output is discarded and only its exit status is checked. This
  // is an ASSERT because without a result file the comparison below has nothing to read.
  ASSERT_EQ(plat_run("berkeley-abc -c 'read_blif " + ours + "; strash; write_blif " + theirs + "' > /dev/null 2>&1"), 0);
  auto back = cdb_read_blif_file(theirs);
  // Compares against the netlist read from JSON and not our own BLIF, so the writer, the tool and
  // the reader are all covered by one check.
  r = sim_check_equivalence(*counter, *back);
  EXPECT_TRUE(r.m_equivalent) << r.m_message;
  std::remove(ours.c_str());
  std::remove(theirs.c_str());
}
