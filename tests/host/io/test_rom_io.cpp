// ROM nodes in .gwn files: their widths and contents written and read back, the function the
// simulator gives the netlist unchanged by the round trip, and the errors of malformed ROMs.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cdb_mac.h"
#include "cdb_netlist_io.h"
#include "cdb_rom_node.h"
#include "gw_equiv.h"
#include "gw_gwn_edit.h"
#include "gw_net_builder.h"
#include "sutil_rand.h"

using gwnet::NB;
using gwnet::S;

namespace {

// A ROM behind a registered address, every form of its file at once: a name, the coefficient
// flag, address inputs from registers and four words.
const char* const k_rom_gwn = R"(gwn 1
netlist "rom_io" next_id=10 clean
input 1 "clk"
input 2 "a0"
input 3 "a1"
dff 4 : d=2.0 clk=1.0
dff 5 : d=3.0 clk=1.0
rom 6 "coef" abits=2 dbits=3 not_coefficient : 4.0@36 5.0@36 GND@32
  data 3 7 1 6
output 7 "q0" : 6.0
output 8 "q1" : 6.1
output 9 "q2" : 6.2
end
)";

const CDB_SGATE_SYNC_ROM* the_rom(const CDB_SGATE_NETLIST& nl) {
  for (CDB_SGATE_NODE* n : nl.get_nodes())
    if (const CDB_SGATE_SYNC_ROM* r = cdb_cast_to_rom(n)) return r;
  return nullptr;
}

TEST(RomIo, GwnReadsBackExactly) {
  auto nl = cdb_read_netlist_string(k_rom_gwn, "rom.gwn");
  const CDB_SGATE_SYNC_ROM* rom = the_rom(*nl);
  ASSERT_NE(rom, nullptr);
  EXPECT_EQ(rom->get_name(), "coef");
  EXPECT_EQ(rom->get_read_address_width(), 2u);
  EXPECT_EQ(rom->get_data_width(), 3u);
  EXPECT_TRUE(rom->m_not_coefficient);
  EXPECT_EQ(rom->m_contents, (std::vector<uint64_t>{3, 7, 1, 6}));
  EXPECT_EQ(rom->get_iterm_by_type(CDB_ROM_PORT_ADDRESS, 1)->get_source()->get_my_node()->get_id(), 5u);
  EXPECT_EQ(cdb_write_netlist_string(nl.get()), k_rom_gwn);
}

// A file written before ROM nodes had a form of their own gave them as plain sync_ram nodes: it
// still reads as it did, to a simple node of that type.
TEST(RomIo, OldSyncRamLineStaysASimpleNode) {
  std::string text = k_rom_gwn;
  const std::string rom_lines =
      "rom 6 \"coef\" abits=2 dbits=3 not_coefficient : 4.0@36 5.0@36 GND@32\n  data 3 7 1 6\n";
  text.replace(text.find(rom_lines), rom_lines.size(), "sync_ram 6 \"coef\" outs=3 : 4.0@36 5.0@36 GND@32\n");
  auto nl = cdb_read_netlist_string(text, "old.gwn");
  EXPECT_EQ(the_rom(*nl), nullptr);
  const CDB_SGATE_NODE* node = nullptr;
  for (CDB_SGATE_NODE* n : nl->get_nodes())
    if (n->get_id() == 6) node = n;
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->get_sgate_type(), CDB_SGATE_SYNCHRONOUS_RAM);
  EXPECT_EQ(node->get_output_count(), 3u);
  EXPECT_EQ(cdb_write_netlist_string(nl.get()), text);
}

// ---------------------------------------------------------------------------------------------
// Round trips at the widths real ROMs have
// ---------------------------------------------------------------------------------------------

enum class CONTENTS : uint8_t {
  FULL,        // 2^abits words within the data width
  SHORT,       // fewer words: the missing ones read 0
  WIDE_WORDS,  // words with bits above the data width, which nothing reads
};

struct ROM_SIZE {
  const char* name;
  unsigned abits, dbits;
  CONTENTS contents;
  bool registered;  // the address comes from registers, checked over cycles
  int tied_address;  // an address bit tied to VCC, or -1
};

// Random words of the case's generator sequence, masked to the data width unless asked otherwise.
std::vector<uint64_t> random_words(const ROM_SIZE& c) {
  size_t count = size_t{1} << c.abits;
  if (c.contents == CONTENTS::SHORT) count = count / 2 + 1;
  sutil_rand_reseed(c.name);
  std::vector<uint64_t> words(count);
  for (uint64_t& w : words) {
    for (int b = 0; b < 8; ++b) w = (w << 8) | static_cast<uint64_t>(sutil_rand_byte());
    if (c.contents != CONTENTS::WIDE_WORDS && c.dbits < 64) w &= (uint64_t{1} << c.dbits) - 1;
  }
  return words;
}

// Input pins a_0.. and clk; the address through registers when asked; a ROM; output pins q0...
std::unique_ptr<CDB_SGATE_NETLIST> rom_netlist(const ROM_SIZE& c) {
  NB nb;
  const S clk = c.registered ? nb.in("clk") : gwnet::GND;
  std::vector<S> addr = nb.bus("a", c.abits);
  if (c.registered)
    for (S& s : addr) {
      auto* d = new CDB_SGATE_DFF();
      nb.nl->add_node(d);
      gwnet::connect(d->get_input_term(0), s);
      gwnet::connect(d->get_input_term(1), clk);
      s = S{d->get_output_term(0)};
    }
  if (c.tied_address >= 0) addr[unsigned(c.tied_address)] = gwnet::VCC;
  auto* rom = new CDB_SGATE_SYNC_ROM("rom", c.abits, c.dbits);
  nb.nl->add_node(rom);
  rom->m_contents = random_words(c);
  for (const S& s : addr) gwnet::connect(rom->create_input_term(CDB_ROM_PORT_ADDRESS), s);
  rom->create_input_term(CDB_ROM_PORT_WRITE_ENABLE)->set_gnd();
  for (unsigned j = 0; j < c.dbits; ++j) nb.out(gwnet::numbered("q", j), S{rom->create_output_term()});
  return std::move(nb.nl);
}

class RomIoRoundTrip : public ::testing::TestWithParam<ROM_SIZE> {};

TEST_P(RomIoRoundTrip, KeepsWidthsContentsAndFunction) {
  const ROM_SIZE& c = GetParam();
  std::unique_ptr<CDB_SGATE_NETLIST> before = rom_netlist(c);
  const std::string text = cdb_write_netlist_string(before.get());
  std::unique_ptr<CDB_SGATE_NETLIST> after = cdb_read_netlist_string(text, "rom.gwn");
  const CDB_SGATE_SYNC_ROM* rom = the_rom(*after);
  ASSERT_NE(rom, nullptr);
  EXPECT_EQ(rom->get_read_address_width(), c.abits);
  EXPECT_EQ(rom->get_data_width(), c.dbits);
  // Every word comes back, a missing one as 0, the bits above the data width dropped.
  std::vector<uint64_t> expected = the_rom(*before)->m_contents;
  expected.resize(size_t{1} << c.abits, 0);
  if (c.dbits < 64)
    for (uint64_t& w : expected) w &= (uint64_t{1} << c.dbits) - 1;
  EXPECT_EQ(rom->m_contents, expected);

  SIM_EQUIV_OPTIONS opt;
  opt.m_cycles = 24;
  EXPECT_TRUE(expect_same_function(*before, *after, opt));
  EXPECT_EQ(cdb_write_netlist_string(after.get()), text);

  // The contents are wrapped, several words to a line.
  std::istringstream lines(text);
  std::string line;
  size_t data_lines = 0;
  while (std::getline(lines, line))
    if (line.rfind("  data ", 0) == 0) {
      ++data_lines;
      EXPECT_LE(line.size(), 100u) << line.substr(0, 40);
    }
  EXPECT_GE(data_lines, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, RomIoRoundTrip,
    ::testing::Values(ROM_SIZE{"a0_d1_one_word", 0, 1, CONTENTS::FULL, false, -1},
                      ROM_SIZE{"a1_d32", 1, 32, CONTENTS::FULL, true, -1},
                      ROM_SIZE{"a2_d31_bits_above_the_width", 2, 31, CONTENTS::WIDE_WORDS, true, -1},
                      ROM_SIZE{"a2_d65_bit_64_reads_0", 2, 65, CONTENTS::FULL, true, -1},
                      ROM_SIZE{"a3_d33_short_contents", 3, 33, CONTENTS::SHORT, true, -1},
                      ROM_SIZE{"a3_d5_tied_address_bit", 3, 5, CONTENTS::FULL, true, 1},
                      ROM_SIZE{"a5_d63", 5, 63, CONTENTS::FULL, true, -1},
                      ROM_SIZE{"a5_d1", 5, 1, CONTENTS::FULL, true, -1},
                      ROM_SIZE{"a10_d64", 10, 64, CONTENTS::FULL, false, -1},
                      ROM_SIZE{"a10_d31", 10, 31, CONTENTS::FULL, true, -1}),
    [](const ::testing::TestParamInfo<ROM_SIZE>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------------------------
// Malformed ROMs
// ---------------------------------------------------------------------------------------------

struct BAD_ROM {
  const char* name;
  const char* from;  // replaced in k_rom_gwn
  const char* to;
  unsigned line;
  const char* problem;
};

const BAD_ROM k_bad[] = {
    {"no_abits", "abits=2 ", "", 8, "a ROM needs abits=<address bits> (0 to 20)"},
    {"abits_21", "abits=2 ", "abits=21 ", 8, "at most 20 address bits, found abits=21"},
    {"abits_huge", "abits=2 ", "abits=4294967296 ", 8, "at most 20 address bits, found abits=4294967296"},
    {"no_dbits", "dbits=3 ", "", 8, "a ROM needs dbits=<data bits> (at least 1)"},
    {"dbits_0", "dbits=3 ", "dbits=0 ", 8, "a ROM needs dbits=<data bits> (at least 1)"},
    {"dbits_huge", "dbits=3 ", "dbits=65536 ", 8, "at most 65535 data bits"},
    {"outs_not_dbits", "not_coefficient :", "not_coefficient outs=4 :", 8, "has 3 outputs, one per data bit (found outs=4)"},
    {"absent_output", "  data 3 7 1 6\n", "  data 3 7 1 6\n  out 1 absent\n", 8, "output 1 of ROM 6 is absent"},
    {"one_address_input", "4.0@36 5.0@36", "4.0@36", 8, "takes 2 address inputs (@36), found 1"},
    {"three_address_inputs", "4.0@36 5.0@36", "4.0@36 5.0@36 2.0@36", 8, "takes 2 address inputs (@36), found 3"},
    {"no_write_enable", " GND@32", "", 8, "one write-enable input (GND@32), found 0"},
    {"two_write_enables", "GND@32", "GND@32 GND@32", 8, "one write-enable input (GND@32), found 2"},
    {"write_enable_not_gnd", "GND@32", "VCC@32", 8, "the write enable (@32) of a ROM is tied to GND"},
    {"write_enable_driven", "GND@32", "1.0@32", 8, "the write enable (@32) of a ROM is tied to GND"},
    {"untyped_input", "GND@32", "GND@32 2.0", 8, "input 3 of a ROM has port type 0"},
    {"absent_input", "GND@32", "GND@32 absent", 8, "input 3 of a ROM is absent"},
    {"three_words", "data 3 7 1 6", "data 3 7 1", 8, "ROM 6 has 3 words on its data lines; abits=2 takes 4"},
    {"no_data_line", "  data 3 7 1 6\n", "", 8, "ROM 6 has 0 words on its data lines; abits=2 takes 4"},
    {"five_words", "data 3 7 1 6", "data 3 7\n  data 1 6 0", 10, "ROM 6 has more than 4 words (abits=2)"},
    {"word_wider_than_dbits", "data 3 7 1 6", "data 3 7 8 6", 9, "ROM word '8' (word 2) is wider than the data width (dbits=3)"},
    {"word_wider_than_64_bits", "data 3 7 1 6", "data 3 7 1 10000000000000000", 9, "is wider than 64 bits"},
    {"not_hex", "data 3 7 1 6", "data 3 7 1 G", 9, "bad ROM word 'G': expected hex digits"},
    {"signed_word", "data 3 7 1 6", "data 3 7 1 -1", 9, "bad ROM word '-1': expected hex digits"},
    {"bare_prefix", "data 3 7 1 6", "data 3 7 1 0x", 9, "bad ROM word '0x': expected hex digits"},
    {"word_with_value", "data 3 7 1 6", "data 3 7 1 w=6", 9, "bad ROM word 'w=6': expected hex digits"},
    {"empty_data_line", "data 3 7 1 6", "data", 9, "a ROM's data line reads 'data <hex word> ...'"},
    {"data_under_a_register", "dff 5 : d=3.0 clk=1.0\n", "dff 5 : d=3.0 clk=1.0\n  data 0\n", 8,
     "'data' line for node 5, which is not a ROM"},
    {"unknown_attribute", "not_coefficient :", "not_coefficient fast :", 8, "unknown attribute 'fast' for a ROM"},
};

class RomIoBad : public ::testing::TestWithParam<BAD_ROM> {};

TEST_P(RomIoBad, IsAnErrorNamingTheLine) {
  const BAD_ROM& c = GetParam();
  expect_edited_gwn_refused(k_rom_gwn, c.from, c.to, c.line, c.problem);
}

INSTANTIATE_TEST_SUITE_P(Files, RomIoBad, ::testing::ValuesIn(k_bad),
                         [](const ::testing::TestParamInfo<BAD_ROM>& i) { return std::string(i.param.name); });

// Files with their ROM lines mutated (bytes replaced, inserted or cut) fail with a file error or
// read into a ROM that holds all its words and writes the same text again.
TEST(RomIoBadFiles, MutatedRomLinesFailCleanlyOrRoundTrip) {
  const std::string seed = k_rom_gwn;
  const size_t from = seed.find("rom 6"), to = seed.find("output 7");
  const std::string interesting = "0123456789ABCDEFx@:= \n-~";
  sutil_rand_reseed("rom_io_mutations");
  auto rnd = [](size_t n) {
    size_t v = 0;
    for (int i = 0; i < 3; ++i) v = (v << 8) | static_cast<size_t>(sutil_rand_byte());
    return v % n;
  };
  unsigned read_ok = 0;
  for (unsigned iter = 0; iter < 3000; ++iter) {
    std::string t = seed;
    size_t end = to;
    for (unsigned m = 0, count = 1 + static_cast<unsigned>(rnd(3)); m < count; ++m) {
      const size_t at = from + rnd(end - from);
      switch (rnd(3)) {
        case 0: t[at] = interesting[rnd(interesting.size())]; break;
        case 1: t.insert(at, 1, interesting[rnd(interesting.size())]), ++end; break;
        default: {
          const size_t n = std::min<size_t>(1 + rnd(6), end - at - 1);
          t.erase(at, n);
          end -= n;
        }
      }
    }
    try {
      auto nl = cdb_read_netlist_string(t, "mutant.gwn", nullptr, CDB_READ_AS_WRITTEN);
      ++read_ok;
      if (const CDB_SGATE_SYNC_ROM* rom = the_rom(*nl)) {
        EXPECT_EQ(rom->m_contents.size(), size_t{1} << rom->get_read_address_width()) << t;
      }
      const std::string w = cdb_write_netlist_string(nl.get());
      auto again = cdb_read_netlist_string(w, "rewritten.gwn", nullptr, CDB_READ_AS_WRITTEN);
      ASSERT_EQ(cdb_write_netlist_string(again.get()), w) << "unstable round trip of:\n" << t;
    } catch (const CDB_NETLIST_FILE_ERROR& e) {
      ASSERT_EQ(e.file(), "mutant.gwn") << e.what() << "\n" << t;
      ASSERT_GT(e.line(), 0u) << e.what();
    }
  }
  EXPECT_GT(read_ok, 0u);  // some mutants are still valid files
}

}  // namespace
