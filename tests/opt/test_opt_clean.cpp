// Spring cleaning, exit MUX processing, special replacements and XOR flattening.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "cdb_netlist_io.h"
#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "gw_debug_capture.h"
#include "gw_equiv.h"
#include "opt_operator.h"
#include "rtl_family_info.h"
#include "opt_operator_util.h"
#include "opt_rtl_script.h"
#include "plat_proc.h"

namespace {

using TRACE = GW_DEBUG_CAPTURE;

unsigned count_of(const CDB_SGATE_NETLIST* nl, CDB_SGATE_TYPE type) {
  unsigned n = 0;
  for (CDB_SGATE_NODE* node : nl->get_nodes()) n += node->get_sgate_type() == type;
  return n;
}

// A chain of n 2:1 MUXes, listed last first: MUX k reads MUX k-1 inverted on d0 and a (odd k)
// or !a (even k) on d1, and MUX 1 reads a on both. Each heavy sweep turns the one MUX whose data
// became equal into a wire, so the chain needs n passes; the inverted links leave the 2:1 data
// push-up no child MUX to work on.
std::string mux_chain(int n) {
  std::string text = "gwn 1\nnetlist \"chain\"\ninput 1 \"a\"\ninput 2 \"s\"\n";
  for (int k = n; k >= 1; --k) {
    std::string d0 = "1.0";
    if (k > 1) {
      d0 = "~";
      d0 += std::to_string(100 + k - 1);
      d0 += ".0";
    }
    std::string d1 = k % 2 == 1 ? "1.0" : "~1.0";
    text += "mux " + std::to_string(100 + k) + " : d0=" + d0 + " d1=" + d1 + " sel=2.0\n";
  }
  text += "output 3 \"y\" : " + std::to_string(100 + n) + ".0\nend\n";
  return text;
}

std::unique_ptr<CDB_SGATE_HIERARCHY> hierarchy_of(const std::string& text) {
  auto h = std::make_unique<CDB_SGATE_HIERARCHY>("top");
  h->set_netlist(cdb_read_netlist_string(text, "fixture").release());
  return h;
}

void run_rows(CDB_SGATE_HIERARCHY* h, const std::vector<RTL_SCRIPT_STEP>& rows) {
  RTL_SCRIPT script;
  script.process_script(h->get_netlist(), h, nullptr, nullptr, SCRIPT_FROM_ARRAY, rows.data(),
                        static_cast<int>(rows.size()), nullptr, nullptr);
}

}  // namespace

TEST(SpringCleaning, NoGatesRunsNoPass) {
  auto nl = cdb_read_netlist_string("gwn 1\nnetlist \"e\"\ninput 1 \"a\"\noutput 2 \"y\" : 1.0\nend\n", "fixture");
  RTL_OPERATOR op;
  op.m_verbose = 1;
  TRACE trace;
  opt_spring_cleaning(&op, nl.get(), true, false, false);
  EXPECT_EQ(trace.count_prefix("Spring cleaning pass"), 0u);
  EXPECT_EQ(trace.count("WARNING - spring cleaning hit the # passes cap"), 0u);
}

TEST(SpringCleaning, PassCapEndsTheLoopWithTheWarning) {
  struct CASE {
    bool long_run;
    int chain;
    unsigned passes;
    bool warning;
  };
  for (const CASE& c : {CASE{false, 5, 3, true}, CASE{true, 5, 6, false}, CASE{false, 2, 3, false},
                        CASE{true, 14, 10, true}}) {
    SCOPED_TRACE(testing::Message() << "long " << c.long_run << " chain " << c.chain);
    auto nl = cdb_read_netlist_string(mux_chain(c.chain), "fixture");
    auto before = clone_netlist(*nl);
    RTL_OPERATOR op;
    op.m_verbose = 1;
    TRACE trace;
    opt_spring_cleaning(&op, nl.get(), c.long_run, false, false);
    EXPECT_TRUE(expect_same_function(*before, *nl));
    EXPECT_EQ(cdb_check_netlist(nl.get()), "");
    EXPECT_EQ(trace.count_prefix("Spring cleaning pass"), c.passes);
    EXPECT_EQ(trace.count("WARNING - spring cleaning hit the # passes cap"), c.warning ? 1u : 0u);
    EXPECT_EQ(trace.count("  will reenter based on heavy sweep"), std::min<unsigned>(c.passes, c.chain));
  }
}

TEST(SpringCleaning, EachPassSaysWhyItReenters) {
  // A duplicate pair and a register that holds its power-up level through its own feedback.
  const char* text = R"(gwn 1
netlist "r"
input 1 "a"
input 2 "b"
input 3 "clk"
and 4 : 1.0 2.0
and 5 : 1.0 2.0
dff 6 "stuck" : d=7.0 clk=3.0
and 7 : 6.0 1.0
or 8 : 4.0 6.0
output 9 "y0" : 8.0
output 10 "y1" : 5.0
end
)";
  auto nl = cdb_read_netlist_string(text, "fixture");
  auto before = clone_netlist(*nl);
  RTL_OPERATOR op;
  op.m_verbose = 1;
  TRACE trace;
  opt_spring_cleaning(&op, nl.get(), false, false, false);
  SIM_EQUIV_OPTIONS options;
  options.m_compare_registers = true;
  EXPECT_TRUE(expect_same_function(*before, *nl, options));
  EXPECT_EQ(trace.count("  will reenter based on loqfbk"), 1u);
  EXPECT_EQ(trace.count("  will reenter based on duplicate ext"), 0u);  // the stuck register came first
  EXPECT_EQ(count_of(nl.get(), CDB_SGATE_DFF_ENUM), 0u);
  EXPECT_EQ(count_of(nl.get(), CDB_SGATE_COMB_ENUM), 1u);
}

TEST(SpringCleaning, PreBusMuxLeavesMuxesToTheHeavySweep) {
  for (const char* arg : {"pre_bus_mux", ""}) {
    auto h = hierarchy_of(mux_chain(1));
    auto before = clone_netlist(*h->get_netlist());
    run_rows(h.get(), {{"spring_cleaning", arg, ""}});
    EXPECT_TRUE(expect_same_function(*before, *h->get_netlist()));
    EXPECT_EQ(count_of(h->get_netlist(), CDB_SGATE_MUX_ENUM), *arg ? 1u : 0u) << arg;
  }
}

TEST(SpringCleaning, HeavyCleaningMergesOperatorsOnly) {
  const char* text = R"(gwn 1
netlist "hc"
input 1 "a"
input 2 "b"
and 3 : 1.0 2.0
and 4 : 1.0 2.0
op 5 kind=MULT
  port A in : 1.0 2.0
  port B in : 2.0 1.0
  port O out 2
op 6 kind=MULT
  port A in : 1.0 2.0
  port B in : 2.0 1.0
  port O out 2
output 7 "y0" : 3.0
output 8 "y1" : 4.0
output 9 "m0" : 5.1
output 10 "m1" : 6.1
end
)";
  auto h = hierarchy_of(text);
  auto before = clone_netlist(*h->get_netlist());
  run_rows(h.get(), {{"heavy_cleaning", "", ""}});
  EXPECT_TRUE(expect_same_function(*before, *h->get_netlist()));
  EXPECT_EQ(count_of(h->get_netlist(), CDB_SGATE_COMB_ENUM), 2u);
  EXPECT_EQ(count_of(h->get_netlist(), CDB_SGATE_OPERATOR_ENUM), 1u);
}

TEST(ExitProcessMuxes, LutSizeDecidesTheMuxForm) {
  struct CASE {
    unsigned lut_size;
    const char* line;
  };
  const unsigned saved = CDB_LUTMASK::max_num_inputs;
  for (const CASE& c : {CASE{5, "Leaving MUXes in gate form due to LUT size = 5"},
                        CASE{6, "RTL speaks 6-LUT and will try using them for 4:1 MUXes"},
                        CASE{4, "RTL speaks 4-LUT and will try using them for 4:1 MUXes"}}) {
    CDB_LUTMASK::max_num_inputs = c.lut_size;
    auto nl = cdb_read_netlist_string(mux_chain(2), "fixture");
    RTL_FAMILY_INFO family(4);  // family-aware cracking needs the family record
    RTL_OPERATOR op;
    op.m_fam_info = &family;
    op.m_verbose = 1;
    TRACE trace;
    exit_process_muxes(&op, nl.get(), nullptr);
    EXPECT_EQ(trace.count(c.line), 1u) << c.lut_size;
    EXPECT_EQ(trace.count("************ Starting exit_process_muxes for AREA ******************"), 1u);
    EXPECT_EQ(trace.count("************ Done with exit_process_muxes for AREA ******************"), 1u);
  }
  CDB_LUTMASK::max_num_inputs = saved;
}

TEST(ExitCleaning, StepsKeepTheFunction) {
  for (const char* step : {"exit_cleaning", "exit_cleaning_prelim", "exit_process_muxes", "special_replacements"}) {
    auto h = hierarchy_of(mux_chain(3));
    auto before = clone_netlist(*h->get_netlist());
    run_rows(h.get(), {{step, "", ""}});
    EXPECT_TRUE(expect_same_function(*before, *h->get_netlist())) << step;
    EXPECT_EQ(cdb_check_netlist(h->get_netlist()), "") << step;
  }
  // The full exit cleaning ends with a spring cleaning: the MUX chain is gone.
  auto h = hierarchy_of(mux_chain(3));
  run_rows(h.get(), {{"exit_cleaning", "", ""}});
  EXPECT_EQ(count_of(h->get_netlist(), CDB_SGATE_MUX_ENUM), 0u);
}

TEST(XorSquash, InvertedSourceGivesExactlyOneInvertedInput) {
  const char* text = R"(gwn 1
netlist "x"
input 1 "a"
input 2 "b"
input 3 "c"
xor 4 : 1.0 2.0
  out 0 ~
xor 5 : 4.0 3.0
output 6 "y" : 5.0
output 7 "z" : 4.0
end
)";
  auto nl = cdb_read_netlist_string(text, "fixture");
  auto before = clone_netlist(*nl);
  CDB_SGATE_NODE* top = nullptr;
  for (CDB_SGATE_NODE* n : nl->get_nodes())
    if (n->get_id() == 5) top = n;
  EXPECT_TRUE(opt_collapse_xor_fanin(top));
  unsigned inverted = 0, driven = 0;
  for (CDB_SGATE_ITERM* t : top->iterms()) {
    inverted += t->is_inverted() && t->get_source();
    driven += t->get_source() != nullptr;
  }
  EXPECT_EQ(driven, 3u);
  EXPECT_EQ(inverted, 1u);
  EXPECT_TRUE(expect_same_function(*before, *nl));
  // Through the switch, spring cleaning flattens first; the source keeps its other fanout.
  auto h = hierarchy_of(text);
  cfg_set_value("rtl_squash_xors", "on");
  TRACE trace;
  run_rows(h.get(), {{"spring_cleaning", "", ""}});
  EXPECT_EQ(trace.count("Collapsed 1 XOR gates through fanout."), 1u);
  EXPECT_TRUE(expect_same_function(*before, *h->get_netlist()));
  EXPECT_EQ(count_of(h->get_netlist(), CDB_SGATE_COMB_ENUM), 2u);
}

// ---------------------------------------------------------------------------------------------
// The standard rounds of the host program on the example netlists
// ---------------------------------------------------------------------------------------------

namespace {

// Runs a command and returns its standard output; the exit status goes to *status.
std::string run_command(const std::vector<std::string>& argv, int* status) {
  std::string out;
  *status = plat_run_program(argv, &out);
  // Console text ends its lines with CR LF on Windows.
  std::erase(out, '\r');
  return out;
}

// The "kind before after" rows of the host program's summary.
std::vector<std::tuple<std::string, unsigned, unsigned>> summary_rows(const std::string& out) {
  std::vector<std::tuple<std::string, unsigned, unsigned>> rows;
  const std::string text = "\n" + out;
  size_t at = text.find("\nSummary\n");
  if (at == std::string::npos) return rows;
  std::istringstream in(text.substr(at + 9));
  std::string line;
  while (std::getline(in, line)) {
    char kind[128];
    unsigned before = 0, after = 0;
    if (std::sscanf(line.c_str(), " %127s %u %u", kind, &before, &after) == 3) rows.emplace_back(kind, before, after);
  }
  return rows;
}

}  // namespace

TEST(StandardRounds, ExamplesShrinkAndKeepTheirFunction) {
  const std::string tool = GW_TOOL;
  const std::string dir = std::string(GW_SOURCE_DIR) + "/examples/";
  const std::string work = std::string(GW_BINARY_DIR) + "/standard_rounds_";
  unsigned shrunk = 0;
  for (const char* example : {"accumulator.json", "adder_tree.json", "counter.json", "decoder.json", "fsm.json",
                              "mux_bank.json", "mux_heavy.json", "shifter.json", "comb_lut_mux.gwn", "operators.gwn",
                              "registers.gwn"}) {
    SCOPED_TRACE(example);
    const std::string out_file = work + example + ".gwn";
    int status = 0;
    const std::string out = run_command({tool, "--standard", dir + example, "-o", out_file}, &status);
    ASSERT_EQ(status, 0) << out;
    const std::string verdict = run_command({tool, "equiv", dir + example, out_file}, &status);
    EXPECT_EQ(status, 0) << verdict;
    // Selectors, decoders and comparators are lowered to gates in the run, which adds gates, and
    // so are synchronous clears and loads of registers on the default family (it has no cells for
    // them); any other design may only lose some.
    std::ifstream source(dir + example);
    const std::string text((std::istreambuf_iterator<char>(source)), std::istreambuf_iterator<char>());
    bool lowered = text.find("sclr=") != std::string::npos || text.find("sload=") != std::string::npos ||
                   text.find("$sdff") != std::string::npos;
    unsigned total_before = 0, total_after = 0;
    for (const auto& [kind, before, after] : summary_rows(out)) {
      if (kind == "op:SELECT" || kind == "op:DECODE" || kind == "op:EQUAL" ||
          kind == "op:LESS_THAN")
        lowered = lowered || before > 0;
      if (kind == "total") {
        total_before = before;
        total_after = after;
      }
    }
    ASSERT_GT(total_before, 0u) << out;
    if (!lowered) {
      EXPECT_LE(total_after, total_before);
    }
    shrunk += total_after < total_before;
    std::remove(out_file.c_str());
  }
  EXPECT_GE(shrunk, 1u);
}
