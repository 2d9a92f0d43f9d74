// Selectors and decoders leave every standard run as comb logic: through the round entry, through
// the script steps replace_selectors and replace_decoders, and through the host program.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cdb_netlist_io.h"
#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "cmp_facade.h"
#include "gw_debug_capture.h"
#include "gw_equiv.h"
#include "opt_root.h"
#include "plat_fs.h"
#include "plat_proc.h"
#include "opt_rtl_script.h"

namespace {

namespace fs = std::filesystem;

// Two 4-pair selectors on the outputs of a 2-input decoder, a 3-pair selector on three outputs of
// another decoder (where no select may be active: free), and a 9-input decoder with every other
// output used.
std::string design_text() {
  std::string t = R"(gwn 1
hierarchy "top"
netlist "top"
input 1 "s0"
input 2 "s1"
input 3 "t0"
input 4 "t1"
)";
  for (int i = 0; i < 11; ++i) t += "input " + std::to_string(10 + i) + " \"d" + std::to_string(i) + "\"\n";
  for (int i = 0; i < 9; ++i) t += "input " + std::to_string(30 + i) + " \"a" + std::to_string(i) + "\"\n";
  t += R"(op 50 "dec_s" kind=DECODE
  port A in : 1.0 2.0
  port O out 4
op 51 "dec_t" kind=DECODE
  port A in : 3.0 4.0
  port O out 4
op 52 "sel_a" kind=SELECT
  port A in : 50.0 50.1 50.2 50.3
  port B in : 10.0 11.0 GND 12.0
  port O out 1
op 53 "sel_b" kind=SELECT
  port A in : 50.0 50.1 50.2 50.3
  port B in : 13.0 VCC 14.0 ~15.0
  port O out 1
op 54 "sel_c" kind=SELECT sel_none_dc
  port A in : 51.1 51.2 51.3
  port B in : 16.0 17.0 18.0
  port O out 1
op 55 "dec_w" kind=DECODE
  port A in : 30.0 31.0 32.0 33.0 34.0 35.0 36.0 37.0 38.0
  port O out 512
output 60 "ya" : 52.0
output 61 "yb" : 53.0
output 62 "yc" : 54.0
)";
  for (int k = 0; k < 512; k += 2) t += "output " + std::to_string(100 + k) + " \"w" + std::to_string(k) + "\" : 55." + std::to_string(k) + "\n";
  t += "end\n";
  return t;
}

unsigned count_ops(const CDB_SGATE_NETLIST& nl, unsigned kind) {
  unsigned n = 0;
  for (CDB_SGATE_NODE* node : nl.get_nodes()) {
    CDB_SGATE_OPERATOR* o = node->cast_to_operator();
    n += o && o->get_oper_type() == kind;
  }
  return n;
}

// The lines of the debug log file that the host program wrote.
std::vector<std::string> read_lines(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::vector<std::string> out;
  std::string line;
  for (int c; (c = std::fgetc(f)) != EOF;) {
    if (c == '\n') {
      out.push_back(line);
      line.clear();
    } else {
      line += static_cast<char>(c);
    }
  }
  return out;
}
bool has_line(const std::vector<std::string>& lines, const std::string& l) {
  for (const std::string& x : lines)
    if (x == l) return true;
  return false;
}

class DecselScript : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = plat_make_temp_dir("gw_decsel_script_");
    ASSERT_FALSE(m_dir.empty());
    m_old_dir = fs::current_path();
    fs::current_path(m_dir);
    start_log();
  }
  void TearDown() override {
    m_log.reset();
    fs::current_path(m_old_dir);
    fs::remove_all(m_dir);
  }
  // A fresh debug log at level 2, where the summary lines go.
  void start_log() {
    m_log.reset();  // the old capture lets go of the channel before the new one takes it
    m_log = std::make_unique<GW_DEBUG_CAPTURE>(2);
  }
  std::unique_ptr<CDB_SGATE_HIERARCHY> read_design() {
    std::string name;
    auto nl = cdb_read_netlist_string(design_text(), "design", &name);
    auto hierarchy = std::make_unique<CDB_SGATE_HIERARCHY>(name.empty() ? "top" : name);
    hierarchy->set_netlist(nl.release());
    return hierarchy;
  }
  // The netlist holds no selector or decoder, computes what `before` computes, is valid, and the
  // debug log has both summary lines.
  void expect_lowered(const CDB_SGATE_NETLIST& before, const CDB_SGATE_NETLIST& after) {
    EXPECT_EQ(count_ops(after, CDB_OPER_SELECT), 0u);
    EXPECT_EQ(count_ops(after, CDB_OPER_DECODE), 0u);
    EXPECT_EQ(cdb_check_netlist(&after), "");
    EXPECT_TRUE(expect_same_function(before, after));
    EXPECT_TRUE(m_log->has("Replaced 3 selectors with raw comb"));
    EXPECT_TRUE(m_log->has("Replaced 3 decoders with raw comb"));
  }

  fs::path m_dir, m_old_dir;
  std::unique_ptr<GW_DEBUG_CAPTURE> m_log;
};

// A first round runs the standard script; selectors and decoders are lowered after it, with each
// LUT size (5 is the size whose LUT form of decoders once stopped with an internal error).
TEST_F(DecselScript, StandardRoundLeavesNoSelectorOrDecoder) {
  for (unsigned lut_size : {4u, 5u, 6u}) {
    SCOPED_TRACE(lut_size);
    start_log();
    cfg_reset();
    cfg_set_value("use_pellmar", "on");
    cfg_set_value("pellmar_use_4lut", lut_size == 4 ? "on" : "off");
    cfg_set_value("pellmar_use_5lut", lut_size == 5 ? "on" : "off");
    auto hierarchy = read_design();
    auto before = clone_netlist(*hierarchy->get_netlist());
    CMP_FACADE_STANDIN facade(2);
    RTL_ROOT root;
    ASSERT_EQ(CDB_LUTMASK::max_num_inputs, lut_size);
    EXPECT_TRUE(root.process_sgate_netlist(&facade, hierarchy.get(), nullptr, RTL_PASS_FIRST));
    expect_lowered(*before, *hierarchy->get_netlist());
    unsigned luts = 0;
    for (CDB_SGATE_NODE* n : hierarchy->get_netlist()->get_nodes()) luts += n->get_sgate_type() == CDB_SGATE_LUT_ENUM;
    EXPECT_GT(luts, 0u) << "the 9-input decoder took the LUT form";
  }
}

TEST_F(DecselScript, ScriptStepsLowerSelectorsAndDecoders) {
  auto hierarchy = read_design();
  auto before = clone_netlist(*hierarchy->get_netlist());
  const std::vector<RTL_SCRIPT_STEP> rows = {{"replace_selectors", "", ""}, {"replace_decoders", "", ""}};
  CMP_FACADE_STANDIN facade(2);
  RTL_SCRIPT script;
  script.process_script(hierarchy->get_netlist(), hierarchy.get(), nullptr, &facade, SCRIPT_FROM_ARRAY, rows.data(),
                        static_cast<int>(rows.size()), nullptr, nullptr);
  expect_lowered(*before, *hierarchy->get_netlist());
}

// The host program: a first round on the file, with a 5-input LUT database.
TEST_F(DecselScript, HostProgramRoundOnAFile) {
  std::ofstream(m_dir / "design.gwn") << design_text();
  ASSERT_EQ(plat_run_program({GW_TOOL, "--lut-size", "5", "--pass", "0", "--no-summary", "--debug-log",
                              (m_dir / "debug.log").string(), "-o", (m_dir / "out.gwn").string(),
                              (m_dir / "design.gwn").string()},
                             nullptr),
            0);
  auto before = cdb_read_netlist_file((m_dir / "design.gwn").string());
  auto after = cdb_read_netlist_file((m_dir / "out.gwn").string());
  EXPECT_EQ(count_ops(*after, CDB_OPER_SELECT), 0u);
  EXPECT_EQ(count_ops(*after, CDB_OPER_DECODE), 0u);
  EXPECT_TRUE(expect_same_function(*before, *after));
  std::FILE* log = std::fopen((m_dir / "debug.log").string().c_str(), "r");
  ASSERT_NE(log, nullptr);
  const std::vector<std::string> lines = read_lines(log);
  std::fclose(log);
  EXPECT_TRUE(has_line(lines, "Replaced 3 selectors with raw comb"));
  EXPECT_TRUE(has_line(lines, "Replaced 3 decoders with raw comb"));
}

}  // namespace
