// Cone resynthesis for four-input LUT devices: small cones become one 4-LUT or a bridge of two
// 4-LUTs; every rewrite is checked for function by simulation.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cdb_netlist_io.h"
#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "cmp_facade.h"
#include "gw_debug_capture.h"
#include "gw_equiv.h"
#include "gw_lut_fixture.h"
#include "map_lut.h"
#include "opt_bdd.h"
#include "plat_fs.h"
#include "sutil_netlist.h"

namespace {

using gwlut::count_luts;
using gwlut::mapped;
using gwlut::read_file;

std::string header(int inputs) { return gwlut::header(inputs, "t"); }

// The LUT size of the device for the test's duration; the dump file lands in a directory of the
// test's own.
class TarnwickTest : public gwlut::LUT_DIR_TEST {
 protected:
  TarnwickTest() : LUT_DIR_TEST(4, "gw_bdd_tarn_", false) {}
};

struct TARN_CASE {
  const char* name;
  std::string body;
  int inputs;
  int luts_after;
  const char* log_line;  // a line the dump must hold, or ""
};

const TARN_CASE k_tarn_cases[] = {
    // One LUT is never rebuilt.
    {"one_member", "lut 10 mask=0x6996 : 1.0 2.0 3.0 4.0\noutput 30 \"o\" : 10.0\n", 4, 1, ""},
    // Two LUTs of a 4-input function: one 4-LUT.
    {"two_members_4lut", "lut 10 mask=0x80 : 1.0 2.0 3.0\nlut 11 mask=0x6 : 10.0 4.0\noutput 30 \"o\" : 11.0\n", 4, 1,
     "  Replaced as 4 LUT\n"},
    // A cut of three signals ends the head: a 3-input cone stays.
    {"three_signals", "lut 10 mask=0x8 : 1.0 2.0\nlut 11 mask=0x6 : 10.0 3.0\noutput 30 \"o\" : 11.0\n", 3, 2, ""},
    // Two LUTs of a 5-input function: not bridged (a bridge needs three members).
    {"two_members_5_inputs", "lut 10 mask=0x80 : 1.0 2.0 3.0\nlut 11 mask=0x96 : 10.0 4.0 5.0\noutput 30 \"o\" : 11.0\n",
     5, 2, ""},
    // ((d & e) ^ a ^ b) | c over three LUTs: X(a, b, d, e) feeding Y(a, b, X, c).
    {"bridge_44_2",
     "lut 10 mask=0x8 : 4.0 5.0\nlut 11 mask=0x96 : 10.0 1.0 2.0\nlut 12 mask=0xE : 11.0 3.0\noutput 30 \"o\" : 12.0\n", 5,
     2, "    Replacing with 44-2 bridge\n"},
    // (a ^ b ^ c ^ d) & e & f over three LUTs: six signals, one shared.
    {"bridge_44_1",
     "lut 10 mask=0x6996 : 1.0 2.0 3.0 4.0\nlut 11 mask=0x8 : 10.0 5.0\nlut 12 mask=0x8 : 11.0 6.0\noutput 30 \"o\" : 12.0\n",
     6, 2, "    Replacing with 44-1 bridge\n"},
    // Seven-input parity over three LUTs: X the parity of four, Y the rest with X.
    {"bridge_44_0",
     "lut 10 mask=0x6996 : 1.0 2.0 3.0 4.0\nlut 11 mask=0x96 : 10.0 5.0 6.0\nlut 12 mask=0x6 : 11.0 7.0\n"
     "output 30 \"o\" : 12.0\n",
     7, 2, "    Replacing with 44-0 bridge\n"},
    // ab ^ cd ^ ef ^ g... as MUXes of pairs: no four of the seven signals form a bound set.
    {"no_44_0",
     "lut 10 mask=0x7888 : 1.0 2.0 3.0 4.0\nlut 11 mask=0x7888 : 5.0 6.0 7.0 1.0\nlut 12 mask=0x9666 : 10.0 11.0 2.0 5.0\n"
     "output 30 \"o\" : 12.0\n",
     7, 3, "    No 44-0 bridge solution\n"},
};

class TarnCones : public TarnwickTest, public ::testing::WithParamInterface<TARN_CASE> {};

TEST_P(TarnCones, Rebuilds) {
  const TARN_CASE& c = GetParam();
  cfg_set_value("opt_tarn_bdd_debug", "on");
  std::string written[2];
  for (int run = 0; run < 2; ++run) {
    sutil_reset_synthesized_names();
    std::unique_ptr<CDB_SGATE_NETLIST> nl = mapped(header(c.inputs) + c.body + "end\n");
    std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*nl);
    CMP_FACADE_STANDIN facade;
    GW_DEBUG_CAPTURE capture(2);
    opt_tarnwick_bdd_entry(nl.get(), &facade, 0);
    EXPECT_EQ(capture.first_out_of_order({"Entering Son of MUX LUT Tarnwick...", "Cutting 4 to 7...",
                                          "Netlist statistics after tarn BDD", "Leaving Son of MUX LUT Tarnwick."}),
              "");
    const std::string dump = read_file("tarn_bdd_dump.txt");
    if (*c.log_line) {
      EXPECT_NE(dump.find(c.log_line), std::string::npos) << c.name << "\n" << dump;
    }
    EXPECT_EQ(count_luts(*nl), c.luts_after) << c.name << "\n" << dump;
    for (CDB_SGATE_NODE* g : nl->get_nodes())
      if (g->get_sgate_type() == CDB_SGATE_LUT_ENUM) {
        EXPECT_LE(g->get_input_count(), 4u);
      }
    ASSERT_TRUE(expect_same_function(*before, *nl)) << c.name;
    written[run] = cdb_write_netlist_string(nl.get());
  }
  EXPECT_EQ(written[0], written[1]);
  std::remove("tarn_bdd_dump.txt");
}

INSTANTIATE_TEST_SUITE_P(Cases, TarnCones, ::testing::ValuesIn(k_tarn_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TarnwickTest, ProtectedLutIsNoHead) {
  // The don't-unmap flag keeps the head; its cone stays as it is.
  std::unique_ptr<CDB_SGATE_NETLIST> nl =
      mapped(header(3) + "lut 10 mask=0x8 : 1.0 2.0\nlut 11 mask=0x6 lutflags=0x4 : 10.0 3.0\noutput 30 \"o\" : 11.0\nend\n");
  CMP_FACADE_STANDIN facade;
  opt_tarnwick_bdd_entry(nl.get(), &facade, 0);
  EXPECT_EQ(count_luts(*nl), 2);
}

// Random 4-LUT netlists of 4 to 12 inputs: the function never changes, two runs agree.
TEST_F(TarnwickTest, RandomNetlistsFuzz) {
  std::mt19937 rng(4141);
  const int widths[] = {1, 31, 32, 33, 63, 64, 65};
  int fewer = 0;
  for (int trial = 0; trial < 500; ++trial) {
    const int inputs = 4 + static_cast<int>(rng() % 9);
    const int luts = trial < 7 ? widths[trial] : 2 + static_cast<int>(rng() % 7);
    std::string s = header(inputs);
    std::vector<int> signals;
    for (int i = 1; i <= inputs; ++i) signals.push_back(i);
    for (int l = 0; l < luts; ++l) {
      const unsigned k = 2 + rng() % 3;
      char hex[32];
      std::snprintf(hex, sizeof hex, "0x%llX", static_cast<unsigned long long>(rng() & ((1ull << (1u << k)) - 1)));
      s += "lut " + std::to_string(100 + l) + " mask=" + hex + " :";
      for (unsigned j = 0; j < k; ++j)
        s += " " + std::to_string(signals[signals.size() - 1 - rng() % std::min<size_t>(signals.size(), 6)]) + ".0";
      s += "\n";
      signals.push_back(100 + l);
    }
    s += "output 900 \"o\" : " + std::to_string(100 + luts - 1) + ".0\n";
    s += "output 901 \"p\" : " + std::to_string(100 + luts / 2) + ".0\nend\n";
    std::string written[2];
    for (int run = 0; run < 2; ++run) {
      sutil_reset_synthesized_names();
      std::unique_ptr<CDB_SGATE_NETLIST> nl = mapped(s);
      std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*nl);
      CMP_FACADE_STANDIN facade;
      opt_tarnwick_bdd_entry(nl.get(), &facade, 0);
      ASSERT_TRUE(expect_same_function(*before, *nl)) << s;
      written[run] = cdb_write_netlist_string(nl.get());
      fewer += run == 0 && count_luts(*nl) < count_luts(*before);
    }
    ASSERT_EQ(written[0], written[1]) << s;
  }
  EXPECT_GT(fewer, 50);
}

}  // namespace
