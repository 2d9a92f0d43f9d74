// RAM blocks in the netlist files: the .gwn lines read back exactly with every setting, the Yosys
// JSON writer's $mem_v2 read back by the importer with the same settings and function, the BLIF
// writer's refusal, and the errors of malformed RAM lines.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "cdb_blif.h"
#include "cdb_netlist_io.h"
#include "cdb_yosys_json.h"
#include "gw_equiv.h"
#include "gw_gwn_edit.h"
#include "sim_netlist.h"

namespace {

// Every setting away from its default: a negative offset, contents of 0, 1 and x, a falling-edge
// and an asynchronous write port with a priority, a read register with ce_over_srst, values,
// transparency and a collision flag, and an asynchronous read port. Width 3, 5 words, 3 address bits.
const char* const k_ram_gwn = R"(gwn 1
netlist "ram_io" next_id=20 clean
input 1 "clk"
input 2 "a0"
input 3 "a1"
input 4 "a2"
input 5 "d0"
input 6 "d1"
input 7 "d2"
input 8 "en"
input 9 "rst"
wys 10 "mem" cell=900 sgate=45 outs=6 : 1.0@1000 2.0@1001 3.0@1001 4.0@1001 5.0@1002 6.0@1002 7.0@1002 8.0@1003 8.0@1003 ~8.0@1003 -@1000 4.0@1001 3.0@1001 GND@1001 7.0@1002 6.0@1002 5.0@1002 8.0@1003 8.0@1003 8.0@1003 1.0@1004 8.0@1005 9.0@1006 ~2.0@1007 2.0@1008 3.0@1008 4.0@1008 -@1004 -@1005 -@1006 -@1007 4.0@1008 2.0@1008 3.0@1008
  ram_block width=3 size=5 abits=3 offset=-2 init=01x1xx000111010
  ram_write clk=fall
  ram_write clk=async priority=0
  ram_read clk=rise ce_over_srst init=1x0 arst=011 srst=100 transparent=1 collision_x=0
  ram_read clk=async
output 11 "q0" : 10.0
output 12 "q1" : 10.1
output 13 "q2" : 10.2
output 14 "y0" : 10.3
output 15 "y1" : 10.4
output 16 "y2" : 10.5
end
)";

// The first RAM block in node order, or null when the netlist has none, which a caller has to rule
// out before dereferencing. The netlist keeps ownership, so the pointer is good only while the
// netlist lives.
const CDB_SGATE_WYSIWYG_RAM_BLOCK* the_ram(const CDB_SGATE_NETLIST& nl) {
  for (CDB_SGATE_NODE* n : nl.get_nodes())
    if (const CDB_SGATE_WYSIWYG_RAM_BLOCK* r = cdb_cast_to_ram_block(n)) return r;
  return nullptr;
}

// Compares settings only, with EXPECT rather than ASSERT so that one run reports each field that
// differs. How the terminals are connected is not looked at, so a caller that cares about wiring
// also needs a simulation.
void expect_same_settings(const CDB_SGATE_WYSIWYG_RAM_BLOCK& a, const CDB_SGATE_WYSIWYG_RAM_BLOCK& b) {
  EXPECT_EQ(a.get_name(), b.get_name());
  EXPECT_EQ(a.get_width(), b.get_width());
  EXPECT_EQ(a.get_size(), b.get_size());
  EXPECT_EQ(a.get_abits(), b.get_abits());
  EXPECT_EQ(a.get_offset(), b.get_offset());
  EXPECT_EQ(a.m_init, b.m_init);
  EXPECT_EQ(a.m_write_ports, b.m_write_ports);
  EXPECT_EQ(a.m_read_ports, b.m_read_ports);
}

TEST(RamIo, GwnReadsBackExactly) {
  auto nl = cdb_read_netlist_string(k_ram_gwn, "ram.gwn");
  const CDB_SGATE_WYSIWYG_RAM_BLOCK* ram = the_ram(*nl);
  ASSERT_NE(ram, nullptr);
  EXPECT_EQ(ram->get_offset(), -2);
  // The contents run word after word with no separator: 5 words of 3 bits make these 15
  // characters, and an x has to survive as an x rather than turn into 0.
  EXPECT_EQ(ram->m_init, "01x1xx000111010");
  ASSERT_EQ(ram->m_read_ports.size(), 2u);
  EXPECT_TRUE(ram->m_read_ports[0].m_ce_over_srst);
  EXPECT_EQ(ram->m_read_ports[0].m_init_value, "1x0");
  // The file's priority=0 names an earlier write port by number, while the block holds one flag
  // per earlier port. Port 1 has a single earlier port, so the list is one true.
  EXPECT_EQ(ram->m_write_ports[1].m_priority, std::vector<bool>{true});
  EXPECT_FALSE(ram->m_write_ports[0].m_clk_rising);
  // Enables are given per data bit. The first three @1003 terminals of the wys line are 8.0, 8.0
  // and ~8.0, so bit 2 of write port 0 is the inverted one.
  EXPECT_EQ(ram->port_iterm(CDB_RAM_IPORT_WR_EN, 0, 2)->is_inverted(), true);
  const std::string text = cdb_write_netlist_string(nl.get());
  // Comparing the whole text also covers what the checks above leave out, such as the order of the
  // terminals, the unconnected ones and next_id.
  EXPECT_EQ(text, k_ram_gwn);
}

TEST(RamIo, YosysJsonWriterGivesOneMemV2WithEverySetting) {
  auto nl = cdb_read_netlist_string(k_ram_gwn, "ram.gwn");
  std::ostringstream json;
  cdb_write_yosys_json(nl.get(), json, "ram.json");
  EXPECT_NE(json.str().find("\"$mem_v2\""), std::string::npos);
  auto back = cdb_read_yosys_json(json.str(), "ram.json");
  ASSERT_NE(the_ram(*back), nullptr);
  // A simulation can pass although a setting was lost, if the stimulus never depends on it, so the
  // settings are compared directly before the function is.
  expect_same_settings(*the_ram(*nl), *the_ram(*back));
  SIM_EQUIV_OPTIONS o;
  // Writes and the registered read port act over clock edges, so the comparison has to run for a
  // number of cycles, not for one settled state.
  o.m_cycles = 64;
  EXPECT_TRUE(expect_same_function(*nl, *back, o));
}

// A read port's values are one character per bit: an empty or short one is refused by the
// netlist check and by the JSON writer, which would write the ports' values run together.
TEST(RamIo, ReadPortValuesOfTheWrongLengthAreRefused) {
  // Selects which of the three values is spoiled, in turn init, arst and srst. The block is 3 bits
  // wide, so the texts of 0, 2 and 4 characters are all of a wrong length, which makes nine cases.
  for (int which = 0; which < 3; ++which)
    for (const char* value : {"", "01", "0101"}) {
      SCOPED_TRACE(std::to_string(which) + " '" + value + "'");
      // Read afresh for each case, so exactly one value is wrong at a time and the message cannot
      // come from an earlier change.
      auto nl = cdb_read_netlist_string(k_ram_gwn, "ram.gwn");
      // The cast is valid because the netlist itself is not const; only the helper's return type
      // is.
      auto* ram = const_cast<CDB_SGATE_WYSIWYG_RAM_BLOCK*>(the_ram(*nl));
      // Port 1 is the asynchronous one, whose line in the text gives no values at all. The length
      // rule holds for it just as for a clocked port.
      CDB_RAM_READ_PORT& r = ram->m_read_ports[1];
      (which == 0 ? r.m_init_value : which == 1 ? r.m_arst_value : r.m_srst_value) = value;
      EXPECT_EQ(ram->check(), "read port 1 needs init, reset values of 3 bits");
      EXPECT_NE(cdb_check_netlist(nl.get()).find("read port 1 needs init, reset values of 3 bits"), std::string::npos);
      std::ostringstream json;
      try {
        cdb_write_yosys_json(nl.get(), json, "ram.json");
        // ADD_FAILURE records the failure and goes on, where FAIL would return from the test and
        // leave the remaining cases untried.
        ADD_FAILURE() << "written";
      } catch (const CDB_IMPORT_ERROR& e) {
        EXPECT_NE(std::string(e.what()).find("read port 1 needs init, reset values of 3 bits"), std::string::npos) << e.what();
      }
    }
}

TEST(RamIo, BlifWriterRefusesNamingTheWaysOut) {
  auto nl = cdb_read_netlist_string(k_ram_gwn, "ram.gwn");
  std::ostringstream out;
  try {
    cdb_write_blif(nl.get(), out, "ram.blif");
    FAIL() << "written";
  } catch (const CDB_IMPORT_ERROR& e) {
    const std::string what = e.what();
    // The message is matched by fragments: the block's own name, then the two alternatives a user
    // has, memory_map and the Yosys JSON format.
    EXPECT_NE(what.find("RAM block 'mem'"), std::string::npos) << what;
    EXPECT_NE(what.find("memory_map"), std::string::npos) << what;
    EXPECT_NE(what.find("Yosys JSON"), std::string::npos) << what;
  }
}

// A read port of two words on a memory of four 4-bit words (contents 1, 2, 4, 8 from one
// initialisation cell of 32 address bits): two ports of one word, the low address bit fixed.
TEST(RamIo, WidePortReadsItsWordsFromTheAlignedAddress) {
  // The constant address of the initialisation cell, as a JSON list of 32 "0" bits. Its length has
  // to agree with ABITS "100000", which is binary for 32.
  std::string zeros32;
  for (int i = 0; i < 32; ++i) zeros32 += std::string(i ? ", " : "") + "\"0\"";
  const std::string text = R"({"modules": {"top": {
"ports": {"a": {"direction": "input", "bits": [2, 3]}, "y": {"direction": "output", "bits": [4, 5, 6, 7, 8, 9, 10, 11]}},
"memories": {"m": {"width": 4, "size": 4, "start_offset": 0}},
"cells": {
"rd": {"type": "$memrd_v2", "parameters": {"MEMID": "\\m", "WIDTH": "1000", "ABITS": "10", "CLK_ENABLE": "0",
  "CLK_POLARITY": "0", "TRANSPARENCY_MASK": "", "COLLISION_X_MASK": "", "CE_OVER_SRST": "0",
  "INIT_VALUE": "xxxxxxxx", "ARST_VALUE": "xxxxxxxx", "SRST_VALUE": "xxxxxxxx"},
  "connections": {"CLK": ["x"], "EN": ["1"], "ARST": ["0"], "SRST": ["0"], "ADDR": [2, 3],
  "DATA": [4, 5, 6, 7, 8, 9, 10, 11]}},
"init": {"type": "$meminit_v2", "parameters": {"MEMID": "\\m", "WIDTH": "100", "ABITS": "100000", "WORDS": "100",
  "PRIORITY": "0"}, "connections": {"ADDR": [)" + zeros32 + R"(],
  "DATA": ["1", "0", "0", "0", "0", "1", "0", "0", "0", "0", "1", "0", "0", "0", "0", "1"], "EN": ["1", "1", "1", "1"]}}
}}}})";
  auto nl = cdb_read_yosys_json(text, "wide.json");
  const CDB_SGATE_WYSIWYG_RAM_BLOCK* ram = the_ram(*nl);
  ASSERT_NE(ram, nullptr);
  // The cell reads WIDTH "1000" = 8 bits from a memory 4 bits wide, so it is split into 8 / 4 = 2
  // ports.
  EXPECT_EQ(ram->m_read_ports.size(), 2u);
  // Word 0 comes first and each word starts with its lowest bit: 1, 2, 4, 8 become 1000, 0100,
  // 0010, 0001.
  EXPECT_EQ(ram->m_init, "1000010000100001");
  SIM_NETLIST sim(*nl, 1);
  sim.reset();
  for (unsigned a = 0; a < 4; ++a) {
    // Every bit of the 64-bit stimulus word gets the same value, so looking at bit 0 of an output
    // word below is enough.
    for (unsigned b = 0; b < 2; ++b) sim.input_words(static_cast<unsigned>(sim.find_input("a[" + std::to_string(b) + "]")))[0] = (a >> b) & 1 ? ~0ull : 0;
    sim.settle();
    unsigned y = 0;
    for (unsigned b = 0; b < 8; ++b)
      if (sim.output_words(static_cast<unsigned>(sim.find_output("y[" + std::to_string(b) + "]")))[0] & 1) y |= 1u << b;
    // The low address bit is ignored. Addresses 0 and 1 give words 0 and 1, 1 | 2 << 4 = 0x21;
    // addresses 2 and 3 give words 2 and 3, 4 | 8 << 4 = 0x84.
    EXPECT_EQ(y, a < 2 ? 0x21u : 0x84u) << "address " << a;
  }
}

// The first form of the memory cell ($mem): a clocked write port, an asynchronous read, contents.
TEST(RamIo, FirstFormMemoryCellWritesAndReads) {
  // Parameters are binary text: SIZE "10" and WIDTH "10" mean two words of two bits. Both bits of
  // WR_EN are net 3, so the single pin we enables the whole word.
  const std::string text = R"({"modules": {"top": {
"ports": {"clk": {"direction": "input", "bits": [2]}, "we": {"direction": "input", "bits": [3]},
  "wa": {"direction": "input", "bits": [4]}, "ra": {"direction": "input", "bits": [5]},
  "d": {"direction": "input", "bits": [6, 7]}, "y": {"direction": "output", "bits": [8, 9]}},
"cells": {
"m": {"type": "$mem", "parameters": {"MEMID": "\\m", "SIZE": "10", "OFFSET": "0", "ABITS": "1", "WIDTH": "10",
  "INIT": "0110", "RD_PORTS": "1", "RD_CLK_ENABLE": "0", "RD_CLK_POLARITY": "0", "RD_TRANSPARENT": "0",
  "WR_PORTS": "1", "WR_CLK_ENABLE": "1", "WR_CLK_POLARITY": "1"},
  "connections": {"RD_CLK": ["x"], "RD_EN": ["1"], "RD_ADDR": [5], "RD_DATA": [8, 9], "WR_CLK": [2],
  "WR_EN": [3, 3], "WR_ADDR": [4], "WR_DATA": [6, 7]}}
}}}})";
  auto nl = cdb_read_yosys_json(text, "mem.json");
  const CDB_SGATE_WYSIWYG_RAM_BLOCK* ram = the_ram(*nl);
  ASSERT_NE(ram, nullptr);
  EXPECT_EQ(ram->get_name(), "m");
  SIM_NETLIST sim(*nl, 1);
  auto set = [&](const std::string& pin, bool v) { sim.input_words(static_cast<unsigned>(sim.find_input(pin)))[0] = v ? ~0ull : 0; };
  auto y = [&] {
    unsigned v = 0;
    for (unsigned b = 0; b < 2; ++b)
      if (sim.output_words(static_cast<unsigned>(sim.find_output("y[" + std::to_string(b) + "]")))[0] & 1) v |= 1u << b;
    return v;
  };
  // The clocks start low so that raising them later is a rising edge, the one WR_CLK_POLARITY "1"
  // selects.
  sim.set_clocks(false);
  sim.reset();
  set("ra", false);
  sim.settle();
  EXPECT_EQ(y(), 2u);  // INIT "0110": word 0 = 10, word 1 = 01
  set("ra", true);
  sim.settle();
  EXPECT_EQ(y(), 1u);
  set("we", true);
  set("wa", true);
  set("d[0]", true);
  set("d[1]", true);
  // The write inputs settle while the clock is still low, and ra stays at 1, so the output shows
  // the very word about to be written.
  sim.settle();
  EXPECT_EQ(y(), 1u);  // no edge yet
  sim.set_clocks(true);
  sim.settle();
  // The edge stored d = 3 in word 1, and the asynchronous read port shows it without a further
  // edge.
  EXPECT_EQ(y(), 3u);
}

struct BAD_RAM {
  const char* name;
  const char* from;  // replaced in k_ram_gwn
  const char* to;
  // Counted from 1 in the edited text. In the unedited one the wys line is 12, ram_block 13, the
  // write ports 14 and 15, the read ports 16 and 17.
  unsigned line;
  const char* problem;
};

const BAD_RAM k_bad[] = {
    {"no_ram_lines",
     "  ram_block width=3 size=5 abits=3 offset=-2 init=01x1xx000111010\n  ram_write clk=fall\n"
     "  ram_write clk=async priority=0\n"
     "  ram_read clk=rise ce_over_srst init=1x0 arst=011 srst=100 transparent=1 collision_x=0\n"
     "  ram_read clk=async\n",
     "", 12, "needs a 'ram_block' line"},
    {"port_before_ram", "  ram_block width=3 size=5 abits=3 offset=-2 init=01x1xx000111010\n", "", 13,
     "one 'ram_block' line, before its ports"},
    {"second_ram_line", "  ram_write clk=fall\n", "  ram_block width=3 size=5 abits=3\n  ram_write clk=fall\n", 14,
     "one 'ram_block' line, before its ports"},
    {"bad_clock", "ram_write clk=fall", "ram_write clk=both", 14, "clk=async, clk=rise or clk=fall"},
    {"short_init", "init=01x1xx000111010", "init=01x1", 13, "takes 15 characters"},
    {"priority_over_later_port", "ram_write clk=async priority=0", "ram_write clk=async priority=1", 15, "priority"},
    {"transparent_to_no_port", "transparent=1", "transparent=2", 16, "transparent"},
    {"unknown_attribute", "ram_read clk=async", "ram_read clk=async fast", 17, "unknown attribute 'fast'"},
    {"wrong_sgate", "cell=900 sgate=45", "cell=900 sgate=48", 12, "sgate=45"},
    {"not_a_ram", "cell=900 sgate=45 outs=6", "cell=10 outs=6", 13, "not a RAM block"},
    {"missing_port_terminals", " 8.0@1003 8.0@1003 ~8.0@1003 -@1000", " 8.0@1003 8.0@1003 -@1000", 12, "port type 1003"},
};

class RamIoBad : public ::testing::TestWithParam<BAD_RAM> {};

TEST_P(RamIoBad, IsAnErrorNamingTheLine) {
  const BAD_RAM& c = GetParam();
  expect_edited_gwn_refused(k_ram_gwn, c.from, c.to, c.line, c.problem);
}

// The case names become part of the test names, so they have to be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Files, RamIoBad, ::testing::ValuesIn(k_bad),
                         [](const ::testing::TestParamInfo<BAD_RAM>& i) { return std::string(i.param.name); });

}  // namespace
