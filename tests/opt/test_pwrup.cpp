// Power-up loading before a script: the project's levels (option 343 per instance name) onto
// registers and registered logic cells, don't care where option 332 allows it, and the levels of
// pins moved onto the registers they are wired to, with the warnings 19012 to 19014 once per pin
// per process and the regression-test lines once per process. Each case is judged by the
// simulator: what the pins show at power-up, and the netlist over many cycles against the one
// expected.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cdb_netlist_io.h"
#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "cmp_facade.h"
#include "gw_debug_capture.h"
#include "gw_equiv.h"
#include "gw_internal_error.h"
#include "gw_test_env.h"
#include "msg_internal_error.h"
#include "msg_service.h"
#include "opt_dff_signal.h"
#include "opt_msgs.h"
#include "opt_root.h"
#include "sim_netlist.h"
#include "tst_regtest.h"

namespace {

// A register r (output "top|r") clocked by clk; middle lines and the sources of its data input and
// of the output pin y are the case's.
std::string design(const std::string& middle, const std::string& y_line, const std::string& reg_d = "2.0",
                   const std::string& reg_attrs = "", const std::string& reg_out = "") {
  return "gwn 1\nnetlist \"t\"\ninput 1 \"clk\" inst=\"top|clk\"\ninput 2 \"d\" inst=\"top|d\"\n"
         "dff 3 \"r\" inst=\"top|r\"" + reg_attrs + " : d=" + reg_d + " clk=1.0\n  out 0" + reg_out + " inst=\"top|r\"\n" +
         middle + y_line + "\nend\n";
}

std::string out_y(const std::string& src) { return "output 9 \"y\" inst=\"top|y\" : " + src; }

// What each output pin shows at power-up, inputs and clocks low.
std::map<std::string, int> levels_at_power_up(const CDB_SGATE_NETLIST& nl) {
  SIM_NETLIST sim(nl, 1);
  for (unsigned i = 0; i < sim.num_inputs(); ++i) sim.input_words(i)[0] = 0;
  sim.set_clocks(false);
  sim.reset();
  std::map<std::string, int> out;
  for (unsigned i = 0; i < sim.num_outputs(); ++i) out[sim.output_name(i)] = static_cast<int>(sim.output_words(i)[0] & 1);
  return out;
}

CDB_SGATE_NODE* node_named(const CDB_SGATE_NETLIST& nl, const std::string& name) {
  for (CDB_SGATE_NODE* n : nl.get_nodes())
    if (n->get_name() == name) return n;
  return nullptr;
}

uint8_t powerup_of(const CDB_SGATE_NETLIST& nl, const char* reg) {
  CDB_SGATE_NODE* n = node_named(nl, reg);
  return n && n->cast_to_dff() ? n->cast_to_dff()->m_power_up : 0xFF;
}

// The posted warnings as "<id> <text>".
std::vector<std::string> warnings() {
  std::vector<std::string> out;
  for (const MSG_RECORD& r : msg_get_posted()) out.push_back(std::to_string(r.m_id) + " " + r.m_text);
  return out;
}

// In a folder of its own: the scripted run reads a script file.
class PowerUp : public GW_PRIVATE_DIR_TEST {
 protected:
  void SetUp() override {
    GW_PRIVATE_DIR_TEST::SetUp();
    fresh_facade();
    tst_reset();
  }
  // A facade without options, the process's current one.
  void fresh_facade() {
    m_facade = std::make_unique<CMP_FACADE_STANDIN>(2);
    WCU_FACADE_UTIL::get_instance()->set_facade(m_facade.get());
  }
  void TearDown() override {
    WCU_FACADE_UTIL::get_instance()->set_facade(nullptr);
    tst_reset();
    GW_PRIVATE_DIR_TEST::TearDown();
  }
  void assign(const std::string& instance, int value) {
    std::string error;
    ASSERT_TRUE(m_facade->set_instance_option(HDB_OPTION_POWER_UP_LEVEL, instance, std::to_string(value).c_str(), &error))
        << error;
  }
  void load(CDB_SGATE_NETLIST* nl) { opt_load_pwrup_flags(nl, m_facade->get_action_point()); }

  std::unique_ptr<CMP_FACADE_STANDIN> m_facade;
};

constexpr int HI = OPTION_ENUM_VALUE_HIGH, LO = OPTION_ENUM_VALUE_LOW;
constexpr uint8_t DC = CDB_SGATE_DFF::PWRUP_DONT_CARE, SET = CDB_SGATE_DFF::PWRUP_HAS_SETTING,
                  HIGH = CDB_SGATE_DFF::PWRUP_HIGH;

struct PIN_CASE {
  const char* name;
  std::string text;
  std::vector<std::pair<std::string, int>> options;  // instance name, option 343
  uint8_t reg_after;                                  // r's power-up flags after loading
  int y_at_power_up;                                  // what y shows, -1: not simulated
  std::vector<std::string> messages;
  bool checked = true;  // the netlist passes the netlist check (no tri-state bus)
};

TEST_F(PowerUp, PinLevelsMoveOntoTheirRegisters) {
  const std::string no_reg = "19014 Pin \"top|y\" has no register for power-up level setting";
  const PIN_CASE cases[] = {
      {"output pin on the register", design("", out_y("3.0")), {{"top|y", HI}}, HIGH | SET, 1, {}},
      {"output pin low", design("", out_y("3.0")), {{"top|y", LO}}, SET, 0, {}},
      {"through an inverter", design("inv 4 : 3.0\n", out_y("4.0")), {{"top|y", HI}}, SET, 1, {}},
      {"through two inverters", design("inv 4 : 3.0\ninv 5 : 4.0\n", out_y("5.0")), {{"top|y", HI}}, HIGH | SET, 1, {}},
      {"inverted pin input", design("", out_y("~3.0")), {{"top|y", HI}}, SET, 1, {}},
      {"inverted register output", design("", out_y("3.0"), "2.0", "", " ~"), {{"top|y", HI}}, SET, 1, {}},
      {"through plain buffers", design("buf 4 : 3.0\nbuf 5 type=soft : ~4.0\n", out_y("5.0")), {{"top|y", HI}}, SET, 1, {}},
      {"core-side then pad I/O buffer", design("iobuf 4 type=1 : 5.0\niobuf 5 : 3.0\n", out_y("4.0")),
       {{"top|y", HI}}, HIGH | SET, 1, {}},
      {"pad buffer then core-side buffer", design("iobuf 4 : 5.0\niobuf 5 type=1 : 3.0\n", out_y("4.0")),
       {{"top|y", HI}}, DC, 0, {no_reg}},
      {"two pad buffers", design("iobuf 4 : 5.0\niobuf 5 : 3.0\n", out_y("4.0")), {{"top|y", HI}}, DC, 0, {no_reg}},
      {"I/O buffer with two fanouts", design("iobuf 4 : 3.0\noutput 8 \"y2\" : 4.0\n", out_y("4.0")),
       {{"top|y", HI}}, DC, 0, {no_reg}},
      {"register with two fanouts", design("output 8 \"y2\" : 3.0\n", out_y("3.0")), {{"top|y", HI}}, DC, 0, {no_reg}},
      {"pin on logic", design("and 4 : 3.0 2.0\n", out_y("4.0")), {{"top|y", HI}}, DC, 0, {no_reg}},
      {"register keeps its own level", design("", out_y("3.0"), "2.0", " powerup=high,has_setting"), {{"top|y", LO}},
       HIGH | SET, 1,
       {"19013 Power-up level setting on register \"top|r\" will override power-up level setting on pin \"top|y\""}},
      {"register with its own level that agrees", design("", out_y("~3.0"), "2.0", " powerup=has_setting"),
       {{"top|y", HI}}, SET, 1, {}},
      {"register's own option wins", design("", out_y("3.0")), {{"top|y", HI}, {"top|r", LO}}, SET, 0,
       {"19013 Power-up level setting on register \"top|r\" will override power-up level setting on pin \"top|y\""}},
      // The stored level is the inverse of the level the register shows: high shown agrees with high.
      {"inverted power-up register", design("", out_y("3.0"), "2.0", " powerup=has_setting flags=0x400000"),
       {{"top|y", HI}}, SET, -1, {}},
      {"bidirectional pin without pad buffer", design("", "bidir 9 \"y\" inst=\"top|y\" : 3.0"), {{"top|y", HI}}, DC, 0,
       {no_reg}},
      {"bidirectional pin through its pad buffer", design("iobuf 4 : 3.0\n", "bidir 9 \"y\" inst=\"top|y\" : 4.0"),
       {{"top|y", HI}}, HIGH | SET, 1, {}},
      {"bidirectional pin through pad buffer and tri-state bus",
       design("iobuf 4 : 5.0\ntribus 5 : 3.0 9.0\n", "bidir 9 \"y\" inst=\"top|y\" : 4.0"), {{"top|y", HI}},
       HIGH | SET, -1, {}, false},
      {"input pin on the data input", design("", out_y("3.0")), {{"top|d", HI}}, HIGH | SET, 1, {}},
      {"input pin through an inverter", design("inv 4 : 2.0\n", out_y("3.0"), "4.0"), {{"top|d", HI}}, SET, 0, {}},
      {"input pin through an inverted buffer input", design("buf 4 : ~2.0\n", out_y("3.0"), "4.0"), {{"top|d", LO}},
       HIGH | SET, 1, {}},
      {"input pin on logic", design("and 4 : 2.0 1.0\n", out_y("3.0"), "4.0"), {{"top|d", HI}}, DC, 0,
       {"19014 Pin \"top|d\" has no register for power-up level setting"}},
      {"input pin against the register's level", design("", out_y("3.0"), "2.0", " powerup=has_setting"),
       {{"top|d", HI}}, SET, 0,
       {"19013 Power-up level setting on register \"top|r\" will override power-up level setting on pin \"top|d\""}},
      {"input pin with two fanouts", design("", out_y("3.0") + "\noutput 10 \"y2\" : 2.0"), {{"top|d", HI}}, DC, 0, {}},
  };
  for (const PIN_CASE& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_facade();
    msg_reset();
    opt_root_reset_process_flags();
    auto nl = cdb_read_netlist_string(c.text, c.name, nullptr, c.checked ? CDB_READ_CHECKED : CDB_READ_AS_WRITTEN);
    auto before = clone_netlist(*nl);
    for (const auto& [instance, value] : c.options) assign(instance, value);
    load(nl.get());
    EXPECT_EQ(powerup_of(*nl, "r"), c.reg_after);
    EXPECT_EQ(warnings(), c.messages);
    for (const MSG_RECORD& r : msg_get_posted()) EXPECT_EQ(r.m_locations.size(), 1u);
    // Nothing but r's power-up level changed, over many cycles; and the pin shows its level.
    if (c.y_at_power_up < 0) continue;
    node_named(*before, "r")->cast_to_dff()->m_power_up = c.reg_after;
    EXPECT_TRUE(expect_same_function(*before, *nl));
    EXPECT_EQ(levels_at_power_up(*nl)["top|y"], c.y_at_power_up);
    for (CDB_SGATE_NODE* n : nl->get_nodes()) {
      const CDB_SGATE_IO* pin = n->cast_to_io();
      if (pin) {
        EXPECT_EQ(pin->m_pin_flags, 0u) << "the drives-a-register mark is cleared";
      }
    }
  }
}

// A loop of wires between the pin and its register (no valid netlist has one; a netlist read as
// written may) gets 19012 and leaves the register alone.
TEST_F(PowerUp, LoopOfWiresGivesItsWarning) {
  auto nl = cdb_read_netlist_string(design("buf 4 : 5.0\nbuf 5 : 4.0\n", out_y("4.0")), "loop", nullptr,
                                    CDB_READ_AS_WRITTEN);
  assign("top|y", HI);
  load(nl.get());
  load(nl.get());  // once per pin
  EXPECT_EQ(powerup_of(*nl, "r"), DC);
  EXPECT_EQ(warnings(), std::vector<std::string>{"19012 Logic between pin \"top|y\" and its register contains a loop -- "
                                                 "cannot implement power-up level setting"});
}

struct REG_CASE {
  const char* name;
  int option;        // 343 on the register, 0 none
  int allow_pudc;    // -1 absent, else the value of option 332
  bool no_dc_ini;    // rtl_no_powerup_dont_care
  const char* attrs;
  uint8_t after;
};

TEST_F(PowerUp, RegistersTakeTheirOwnLevelsAndDontCareWhereAllowed) {
  const REG_CASE cases[] = {
      {"no setting, allow_pudc absent", 0, -1, false, "", DC},
      {"no setting, allowed", 0, 1, false, "", DC},
      {"no setting, forbidden", 0, 0, false, "", 0},
      {"no setting, allowed but the ini forbids", 0, 1, true, "", 0},
      {"high", HI, 1, false, "", HIGH | SET},
      {"low, allow_pudc absent", LO, -1, false, "", SET},
      {"high over a don't-care register", HI, 1, false, " powerup=dont_care", HIGH | SET},
      {"a register that has its setting is left alone", HI, 1, false, " powerup=has_setting", SET},
      {"its setting keeps it from don't care", 0, 1, false, " powerup=high,has_setting", HIGH | SET},
  };
  for (const REG_CASE& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_facade();
    cfg_reset();
    if (c.no_dc_ini) cfg_set_value("rtl_no_powerup_dont_care", "on");
    if (c.allow_pudc >= 0)
      m_facade->get_action_point()->get_or_create_section(HDB_DEFAULT_SECTION)->options().set_bool(HDB_OPTION_ALLOW_PUDC,
                                                                                                 c.allow_pudc != 0);
    if (c.option) assign("top|r", c.option);
    auto nl = cdb_read_netlist_string(design("", out_y("3.0"), "2.0", c.attrs), c.name);
    auto before = clone_netlist(*nl);
    GW_DEBUG_CAPTURE capture;
    load(nl.get());
    EXPECT_EQ(powerup_of(*nl, "r"), c.after);
    EXPECT_EQ(capture.has("WARNING - Can't read the allow_pudc setting"), c.allow_pudc < 0 && !c.no_dc_ini);
    const bool allowed = !c.no_dc_ini && c.allow_pudc != 0;
    EXPECT_TRUE(capture.has(std::string("Power up don't care is - ") + (allowed ? "allowed" : "NOT ALLOWED")));
    node_named(*before, "r")->cast_to_dff()->m_power_up = c.after;
    EXPECT_TRUE(expect_same_function(*before, *nl));
    EXPECT_EQ(levels_at_power_up(*nl)["top|y"], (c.after & HIGH) && !(c.after & DC) ? 1 : 0);
  }
}

// A registered logic cell takes its level and loses its don't care; without an option it keeps
// its flags; a cell with a setting is left alone.
TEST_F(PowerUp, RegisteredLogicCellsTakeTheirLevels) {
  struct {
    const char* name;
    int option;
    const char* powerup;
    uint8_t after;
    int shown;
  } cases[] = {
      {"high over don't care", HI, " powerup=dont_care", 0x0A, 1},
      {"low over high", LO, " powerup=high", 0x08, 0},
      {"no option", 0, " powerup=high", 0x02, 1},
      {"a setting already", LO, " powerup=high,has_setting", 0x0A, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_facade();
    if (c.option) assign("top|c", c.option);
    const std::string text = std::string("gwn 1\nnetlist \"t\"\ninput 1 \"clk\"\ninput 2 \"d\"\n") +
                             "wys 4 \"c\" cell=10 mask=0x000000000000AAAA" + c.powerup +
                             " outs=1 : 2.0@dataa 1.0@clk\n  out 0 type=regout inst=\"top|c\"\n"
                             "output 9 \"y\" : 4.0\nend\n";
    auto nl = cdb_read_netlist_string(text, c.name);
    load(nl.get());
    EXPECT_EQ(node_named(*nl, "c")->cast_to_wysiwyg()->m_power_up, c.after);
    EXPECT_EQ(levels_at_power_up(*nl)["y"], c.shown);
  }
}

// The reported pins are known by their paths: a second netlist whose pin has the id of a pin
// reported before still gets its warning, a pin reported once is not reported again.
TEST_F(PowerUp, EachPinIsWarnedAboutOncePerProcessAcrossNetlists) {
  const char* first = "gwn 1\nnetlist \"a\"\ninput 1 \"clk\"\noutput 5 \"p\" inst=\"top|p\" : 1.0\nend\n";
  const char* second = "gwn 1\nnetlist \"b\"\ninput 1 \"clk\"\noutput 5 \"q\" inst=\"top|q\" : 1.0\nend\n";
  assign("top|p", HI);
  assign("top|q", LO);
  for (int round = 0; round < 2; ++round) {
    for (const char* text : {first, second}) {
      auto nl = cdb_read_netlist_string(text, "pins");
      load(nl.get());
    }
  }
  EXPECT_EQ(warnings(), (std::vector<std::string>{"19014 Pin \"top|p\" has no register for power-up level setting",
                                                  "19014 Pin \"top|q\" has no register for power-up level setting"}));
  // An input pin too, and the first of its warnings is the one that counts.
  auto nl = cdb_read_netlist_string(design("", out_y("3.0"), "2.0", " powerup=has_setting"), "in");
  assign("top|d", HI);
  load(nl.get());
  load(nl.get());
  EXPECT_EQ(msg_count_posted(MSG_POST_WARNING), 3u);
  EXPECT_EQ(warnings().back(),
            "19013 Power-up level setting on register \"top|r\" will override power-up level setting on pin \"top|d\"");
}

TEST_F(PowerUp, RegressionLinesOncePerProcess) {
  const char* key = "SCL_POWER_UP_PIN_REGTEST";
  auto run = [&](const char* mode_value) {
    tst_set_value("General Section", "OPT_POWER_UP_PIN_REGTEST", mode_value);
    tst_set_value("General Section", key, "untouched");
    auto nl = cdb_read_netlist_string(design("", out_y("3.0")), "regtest");
    load(nl.get());
    return tst_get_value("General Section", key);
  };
  assign("top|y", HI);
  EXPECT_EQ(run("on"), "untouched");  // regression mode off
  tst_set_regtest_mode(true);
  EXPECT_EQ(run("OFF"), "untouched");
  EXPECT_EQ(run("On"), "DFF top|r powers up HIGH");
  EXPECT_EQ(run("ON"), "untouched");  // once per process
  opt_root_reset_process_flags();
  fresh_facade();  // no pin level: the register stays low
  EXPECT_EQ(run("on"), "DFF top|r powers up LOW");
}

// The scripted run loads the levels before its steps, also on the second netlist of the process.
TEST_F(PowerUp, ScriptedRunsLoadTheLevels) {
  std::FILE* f = std::fopen("pwrup_one_step.rtl", "w");
  ASSERT_NE(f, nullptr);
  std::fputs("stats\n", f);
  std::fclose(f);
  cfg_set_value("rtl_script_fast", "pwrup_one_step.rtl");
  assign("top|y", HI);
  for (int round = 0; round < 2; ++round) {
    CDB_SGATE_HIERARCHY hierarchy("top");
    hierarchy.set_netlist(cdb_read_netlist_string(design("inv 4 : 3.0\n", out_y("4.0")), "run").release());
    opt_process_netlist_scripted(m_facade.get(), &hierarchy, nullptr, SCRIPT_FAST, true);
    EXPECT_EQ(levels_at_power_up(*hierarchy.get_netlist())["top|y"], 1);
  }
  EXPECT_EQ(msg_count_posted(MSG_POST_WARNING), 0u);
}

TEST_F(PowerUp, BrokenInvariantsAreInternalErrors) {
  auto nl = cdb_read_netlist_string(design("", out_y("3.0"), "2.0", " powerup=has_setting"), "errors");
  CDB_SGATE_NODE* reg = node_named(*nl, "r");
  CDB_SGATE_NODE* d = node_named(*nl, "d");
  assign("top|y", 5);  // neither high nor low
  EXPECT_EQ(internal_error_of([&] { opt_move_pin_pwrup_to_dffs(nl.get()); }), "power_up_level == OPTION_ENUM_VALUE_LOW");
  EXPECT_EQ(internal_error_of([&] { opt_set_dff_pwrup_from_acf(reg, true); }),
            "! dff->cast_to_dff()->has_power_up_setting()");
  EXPECT_EQ(internal_error_of([&] { opt_set_dff_pwrup_from_acf(d, true); }), "sutil_is_a_dff(dff)");
  EXPECT_EQ(internal_error_of([&] { opt_move_output_pin_pwrup(d, true); }), "Trying to move power_up from an input pin!");
  EXPECT_EQ(internal_error_of([&] { opt_move_output_pin_pwrup(nullptr, true); }), "io != 0");
  EXPECT_EQ(internal_error_of([&] { opt_move_pin_pwrup_to_dffs(nullptr); }), "netlist != 0");
  m_facade->get_action_point()->remove_section(HDB_DEFAULT_SECTION);
  EXPECT_EQ(internal_error_of([&] { opt_load_pwrup_flags(nl.get(), m_facade->get_action_point()); }), "default_section");
}

}  // namespace
