// Clock-enable inference judged by Icarus Verilog where the simulator cannot judge it: a register
// held by its asynchronous clear and preset (clear = x AND NOT q, preset = x AND q) loops through
// its asynchronous inputs, which the netlist check and the simulator refuse. Both netlists go out
// as Yosys JSON, Yosys writes them as Verilog, and one testbench drives both with the same inputs
// and compares their outputs after every step.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "cdb_netlist_io.h"
#include "cdb_yosys_json.h"
#include "cfg_ini.h"
#include "cmp_facade.h"
#include "gw_tools.h"
#include "opt_dff_signal.h"

namespace fs = std::filesystem;

namespace {

// The register holds while x is on (off in the last form); with an enable e of its own in the
// second form.
struct HOLD_FORM {
  const char* name;
  const char* gates;
  const char* ena;
  int loading_x;  // the value of x on which the register loads
};

const HOLD_FORM k_hold_forms[] = {
    {"Plain", "and 10 : 2.0 ~20.0\nand 11 : 2.0 20.0\n", "", 0},
    {"CrossedAndOwnEnable", "and 10 : ~20.0 2.0\nand 11 : 2.0 20.0\n", " ena=4.0", 0},
    {"HoldOnLow", "and 10 : ~2.0 ~20.0\nand 11 : 20.0 ~2.0\n", "", 1},
};

class DffHoldIcarus : public ::testing::TestWithParam<HOLD_FORM> {};

TEST_P(DffHoldIcarus, HoldBecomesAnEnable) {
  for (const char* tool : {"yosys", "iverilog", "vvp"}) GW_REQUIRE_TOOL(tool);
  const HOLD_FORM& f = GetParam();
  const fs::path dir = gw_test_scratch_dir("dff_signal_tools");
  const std::string text = std::string("gwn 1\nnetlist \"top\"\ninput 1 \"clk\"\ninput 2 \"x\"\ninput 3 \"d\"\n") +
                           "input 4 \"e\"\n" + f.gates + "dff 20 \"r\" : d=3.0 clk=1.0 aclr=10.0 preset=11.0" + f.ena +
                           "\noutput 30 \"q\" : 20.0\nend\n";
  auto gold = cdb_read_netlist_string(text, "hold.gwn", nullptr, CDB_READ_AS_WRITTEN);
  auto gate = cdb_read_netlist_string(text, "hold.gwn", nullptr, CDB_READ_AS_WRITTEN);
  CMP_FACADE_STANDIN facade(0);
  CDB_SGATE_HIERARCHY hierarchy("top");
  OPT_DFF_SIGNAL_CTX ctx(&facade);
  ctx.infer_dff_signals(nullptr, gate.get(), &hierarchy, 0, false, false, false);
  ASSERT_EQ(ctx.m_enable_count, 1u);
  // The result has no loop left: the register's clear and preset are tied off.
  const CDB_SGATE_NODE* r = nullptr;
  for (auto it = gate->begin_node_list(); it != gate->end_node_list(); ++it)
    if ((*it)->get_name() == "r") r = *it;
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->get_input_term(CDB_DFF_ACLR)->get_source(), nullptr);
  EXPECT_EQ(r->get_input_term(CDB_DFF_PRESET)->get_source(), nullptr);

  cdb_write_yosys_json_file(gold.get(), (dir / "gold.json").string());
  cdb_write_yosys_json_file(gate.get(), (dir / "gate.json").string());
  GW_RUN_RESULT y = gw_run_in(dir, "yosys -q -p " + gw_shell_quote("read_json gold.json; rename top gold; write_verilog -noattr gold.v") +
                                       " && yosys -q -p " +
                                       gw_shell_quote("read_json gate.json; rename top gate; write_verilog -noattr gate.v"));
  ASSERT_EQ(y.status, 0) << y.output;

  // Random inputs, x held at its loading value for the first cycles so that both registers leave their unknown
  // power-up value the same way; the clock falls, the inputs change, the clock rises.
  std::ostringstream tb;
  tb << "`timescale 1ns/1ns\nmodule tb;\n  reg clk, x, d, e;\n  wire q0, q1;\n  integer c, bad, seed;\n"
     << "  gold g(.clk(clk), .x(x), .d(d), .e(e), .q(q0));\n"
     << "  gate t(.clk(clk), .x(x), .d(d), .e(e), .q(q1));\n"
     << "  task check; begin if (c > 2 && q0 !== q1) bad = bad + 1; end endtask\n"
     << "  initial begin\n    bad = 0; seed = 7; clk = 0; x = " << f.loading_x << "; d = 0; e = 1;\n"
     << "    for (c = 0; c < 400; c = c + 1) begin\n"
     << "      clk = 0; #1; check;\n"
     << "      x = (c < 3) ? " << f.loading_x << " : $random(seed); d = $random(seed); e = (c < 3) ? 1 : $random(seed); #1; check;\n"
     << "      clk = 1; #1; check;\n"
     << "    end\n    $display(\"mismatches %0d\", bad);\n    $finish;\n  end\nendmodule\n";
  gw_write_text(dir / "tb.v", tb.str());
  GW_RUN_RESULT s = gw_run_in(dir, "iverilog -g2005 -o tb.vvp tb.v gold.v gate.v && vvp -n tb.vvp");
  ASSERT_EQ(s.status, 0) << s.output;
  EXPECT_NE(s.output.find("mismatches 0"), std::string::npos) << s.output;
}

INSTANTIATE_TEST_SUITE_P(Forms, DffHoldIcarus, ::testing::ValuesIn(k_hold_forms),
                         [](const ::testing::TestParamInfo<HOLD_FORM>& i) { return std::string(i.param.name); });

}  // namespace
