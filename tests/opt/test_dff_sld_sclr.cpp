// Synchronous clear and load on registers: recognition of the clear and load logic in front of
// register data inputs with its vetoes, the SLD that holds the register turned into an enable, the
// implementation in family cells (logic cells absorbing data logic, register cells) or in logic,
// the removal of rarely used clock enables and the unmapping of enables. Every rewrite is compared
// with the netlist before it by the simulator over many clock cycles.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cdb_blif.h"
#include "cdb_netlist_io.h"
#include "cdb_sgate_sys.h"
#include "cdb_yosys_json.h"
#include "cfg_ini.h"
#include "cmp_facade.h"
#include "gw_equiv.h"
#include "gw_internal_error.h"
#include "gw_script_fuzz.h"
#include "opt_dff_signal.h"
#include "opt_rtl_script.h"
#include "rtl_family_info.h"
#include "sutil_netlist.h"
#include "sutil_ops.h"
#include "sutil_sld_sclr.h"

namespace {

// The header text lands on the same line as the netlist name, so a non-empty one must begin with a
// blank, as in " hs_reg_data". The body has to end with a line break, because "end" is appended
// directly to it.
std::unique_ptr<CDB_SGATE_NETLIST> read(const std::string& body, const char* header = "") {
  return cdb_read_netlist_string(std::string("gwn 1\nnetlist \"top\"") + header + "\n" + body + "end\n", "case.gwn");
}

// Options shared by the equivalence checks here: registers are compared as well as pins, and the
// run covers 64 clock cycles so that state built up through feedback and enables gets a chance to
// show a difference.
SIM_EQUIV_OPTIONS with_registers() {
  SIM_EQUIV_OPTIONS o;
  o.m_compare_registers = true;
  o.m_cycles = 64;
  return o;
}

// Linear search by name that returns the first match and null when there is none. The null result
// matters: the implementation tests use it to show that a register was replaced.
CDB_SGATE_NODE* node_named(const CDB_SGATE_NETLIST& nl, const std::string& name) {
  for (auto it = nl.begin_node_list(); it != nl.end_node_list(); ++it)
    if ((*it)->get_name() == name) return *it;
  // Callers that expect the node to survive dereference the result directly, so a lost node shows
  // up there as a crash instead of a failed check.
  return nullptr;
}

// The node whose first output drives pin "q" (the register, or the cell that took its place).
CDB_SGATE_NODE* q_driver(const CDB_SGATE_NETLIST& nl) {
  // Starts from the output pin and not from the register's name, since the pin keeps its name when
  // a cell takes the register's place. A missing or undriven pin gives null.
  CDB_SGATE_NODE* pin = node_named(nl, "q");
  return pin && pin->get_input_term(0)->get_source() ? pin->get_input_term(0)->get_source()->get_my_node() : nullptr;
}

// A control tied to GND counts as unused, just like an unconnected one. Turning a held load into
// an enable leaves SLOAD at GND, and that must not read as a load still in use.
bool in_use(const CDB_SGATE_ITERM* t) { return t && cdb_is_connected(t) && !t->is_gnd(); }
// Asks for a source net, so a terminal tied to a constant is not driven. That is how an enable
// tied off to VCC is told from a real one.
bool driven(const CDB_SGATE_ITERM* t) { return t && t->get_source() != nullptr; }

// The options of instance names are read through the process's facade.
void recognize(CDB_SGATE_NETLIST* nl, bool ena, CMP_FACADE_STANDIN* facade) {
  // The facade belongs to the caller's stack, while this registration is process-wide. It is
  // therefore set just for the duration of the call and cleared at the end, so that no later test
  // reaches a destroyed object.
  WCU_FACADE_UTIL::get_instance()->set_facade(facade);
  CDB_SGATE_HIERARCHY hierarchy("top");
  // The context takes the facade separately from the global registration above: one path serves
  // the recognition itself, the other the lookup of instance options.
  OPT_DFF_SIGNAL_CTX ctx(facade);
  ctx.m_hierarchy = &hierarchy;
  ctx.recognize_dff_sld_sclr(nl, ena);
  WCU_FACADE_UTIL::get_instance()->set_facade(nullptr);
}

// Runs the implementation step for one family number without a facade. The netlist is prepared and
// swept afterwards, so the checks of the callers see the cleaned result and not leftovers of the
// rewrite.
void implement(CDB_SGATE_NETLIST* nl, unsigned family) {
  CDB_SGATE_HIERARCHY hierarchy("top");
  RTL_FAMILY_INFO info(family);
  OPT_DFF_SIGNAL_CTX ctx;
  EXPECT_TRUE(ctx.implement_dff_sld_sclr(nl, &hierarchy, &info));
  nl->prepare_for_use();
  nl->sweep();
}

// Pins of the fixtures: 1 clk, 2 x, 3 y, 4 c (the control), 5 w, 6 e (an enable). Node 40 drives
// the control signal, read by the gate in front of register 20 "r" and by pins up to the fanout
// count; the data logic is the XOR 11 of x and w.
enum CONTROL_DRIVER { FROM_REGISTER, FROM_GATE, FROM_PIN };

// Builds the netlist text around node 40. The gates passed in must define node 10 when the
// register reads it, and may themselves read node 20, which is declared later; the hold cases
// depend on that forward reference.
std::string fixture(CONTROL_DRIVER driver, unsigned fanouts, const std::string& gates, const std::string& reg) {
  std::string t = "input 1 \"clk\"\ninput 2 \"x\"\ninput 3 \"y\"\ninput 4 \"c\"\ninput 5 \"w\"\ninput 6 \"e\"\n";
  // The register form is named "src" so that a test can find the control net by name. Whatever the
  // form, the signal is output 0 of node 40, so the gate texts need not know which driver was
  // chosen.
  switch (driver) {
    case FROM_REGISTER: t += "dff 40 \"src\" : d=4.0 clk=1.0\n"; break;
    case FROM_GATE: t += "and 40 : 4.0 5.0\n"; break;
    case FROM_PIN: t += "buf 40 : 4.0\n"; break;
  }
  // The loop starts at 1 because the gate in front of the register is the first reader. With 16
  // fanouts it adds the pins f1 to f15, nodes 101 to 115; with 1 it adds none. A gate text that
  // reads node 40 twice, as in ClearAndLoadAtOnce, ends up with one fanout more than stated.
  for (unsigned i = 1; i < fanouts; ++i) t += "output " + std::to_string(100 + i) + " \"f" + std::to_string(i) + "\" : 40.0\n";
  t += "xor 11 : 2.0 5.0\n" + gates + reg + "output 30 \"q\" : 20.0\n";
  return t;
}

// ---------------------------------------------------------------------------------------------
// Recognition
// ---------------------------------------------------------------------------------------------

struct RECOG_CASE {
  // Becomes part of the test's name, so it must be unique in the table and hold only letters and
  // digits.
  const char* name;
  CONTROL_DRIVER driver;
  // Decides many of the cases, because a control signal is taken only when enough readers share
  // it; the number needed differs with the kind of driver.
  unsigned fanouts;  // of the control signal, the gate in front of r included
  const char* gates;
  const char* reg;
  // Lets a load of the register's own output be turned into a clock enable. HoldWithEna and
  // HoldWithoutEna have the same netlist and differ in this flag alone.
  bool ena;           // the step argument "ena"
  // Judged with in_use, so a control left at GND is expected as false.
  bool sclr, sld;     // in use afterwards
  // Judged with driven, so it is true for an old enable that stays as well as for a new one made
  // from a hold.
  bool enable;        // the enable driven afterwards
  // Holds at most one option, with a number of exactly three digits before the equals sign, since
  // the test cuts the value out at a fixed position. An empty string sets nothing.
  const char* options;  // instance options of "top|r": "406=off", "407=on"
};

// The plain register of most cases. Its instance name is what the options are set on, so a
// register text that replaces this one should keep "top|r".
constexpr const char* k_reg = "dff 20 \"r\" inst=\"top|r\" : d=10.0 clk=1.0\n";

// Many cases come in pairs that differ in one point, to pin a limit or a veto. MuxClearOnData0
// with 16 fanouts is taken and MuxClearNarrow with 15 is not; a gate as driver fails with 50 and
// passes with 150. In MuxClearOnData0 the select at 0 picks GND, so the clear acts when node 40 is
// low and the XOR 11 is left as data. Option 407=on takes a clear with a single fanout, but then a
// load with 16 is not searched.
const RECOG_CASE k_recog_cases[] = {
    {"AndWithRegisterControl", FROM_REGISTER, 20, "and 10 : 40.0 11.0\n", k_reg, false, true, false, false, ""},
    {"AndControlSecond", FROM_REGISTER, 20, "and 10 : 11.0 ~40.0\n", k_reg, false, true, false, false, ""},
    {"AndWithNarrowControl", FROM_REGISTER, 15, "and 10 : 40.0 11.0\n", k_reg, false, false, false, false, ""},
    {"AndWithGateControlOf50", FROM_GATE, 50, "and 10 : 40.0 11.0\n", k_reg, false, false, false, false, ""},
    {"AndWithGateControlOf150", FROM_GATE, 150, "and 10 : 40.0 11.0\n", k_reg, false, true, false, false, ""},
    {"MuxClearOnData0", FROM_PIN, 16, "mux 10 : d0=GND d1=11.0 sel=40.0\n", k_reg, false, true, false, false, ""},
    {"MuxClearOnData1", FROM_PIN, 16, "mux 10 : d0=11.0 d1=GND sel=~40.0\n", k_reg, false, true, false, false, ""},
    {"MuxClearNarrow", FROM_PIN, 15, "mux 10 : d0=GND d1=11.0 sel=40.0\n", k_reg, false, false, false, false, ""},
    {"LoadFromPin", FROM_PIN, 16, "mux 10 : d0=11.0 d1=3.0 sel=40.0\n", k_reg, false, false, true, false, ""},
    {"LoadOnSelectLow", FROM_PIN, 16, "mux 10 : d0=3.0 d1=11.0 sel=40.0\n", k_reg, false, false, true, false, ""},
    {"LoadOfLogicVetoed", FROM_PIN, 16, "and 12 : 3.0 5.0\nmux 10 : d0=11.0 d1=12.0 sel=40.0\n", k_reg, false, false,
     false, false, ""},
    {"ClearAndLoadAtOnce", FROM_PIN, 16, "mux 12 : d0=11.0 d1=3.0 sel=40.0\nand 10 : 40.0 12.0\n", k_reg, false, true,
     true, false, ""},
    {"HoldWithEna", FROM_PIN, 16, "mux 10 : d0=11.0 d1=20.0 sel=40.0\n", k_reg, true, false, false, true, ""},
    {"HoldWithEnaAndClear", FROM_PIN, 20, "mux 12 : d0=11.0 d1=20.0 sel=40.0\nand 10 : 40.0 12.0\n", k_reg, true, true,
     false, true, ""},
    {"HoldWithEnaAndOldEnable", FROM_PIN, 16, "mux 10 : d0=11.0 d1=20.0 sel=40.0\n",
     "dff 20 \"r\" inst=\"top|r\" : d=10.0 clk=1.0 ena=~6.0\n", true, false, false, true, ""},
    {"HoldOfPinWithEna", FROM_PIN, 16, "mux 10 : d0=2.0 d1=20.0 sel=40.0\n", k_reg, true, false, false, true, ""},
    {"HoldWithoutEna", FROM_PIN, 16, "mux 10 : d0=11.0 d1=20.0 sel=40.0\n", k_reg, false, false, false, false, ""},
    {"HoldOnInvertedOutputVetoed", FROM_PIN, 16, "mux 10 : d0=11.0 d1=20.0 sel=40.0\n",
     "dff 20 \"r\" inst=\"top|r\" : d=10.0 clk=1.0\n  out 0 ~\n", true, false, false, false, ""},
    {"HoldWithEnableSettingOffVetoed", FROM_PIN, 16, "mux 10 : d0=11.0 d1=20.0 sel=40.0\n", k_reg, true, false,
     false, false, "403=off"},
    {"PowerUpHighVetoed", FROM_PIN, 16, "mux 10 : d0=GND d1=11.0 sel=40.0\n",
     "dff 20 \"r\" inst=\"top|r\" powerup=high : d=10.0 clk=1.0\n", false, false, false, false, ""},
    {"PowerUpHighDontCare", FROM_PIN, 16, "mux 10 : d0=GND d1=11.0 sel=40.0\n",
     "dff 20 \"r\" inst=\"top|r\" powerup=high,dont_care : d=10.0 clk=1.0\n", false, true, false, false, ""},
    {"SecondarySignalsOff", FROM_PIN, 16, "mux 10 : d0=GND d1=11.0 sel=40.0\n", k_reg, false, false, false, false,
     "406=off"},
    {"ForcedWithFewFanouts", FROM_PIN, 1, "and 10 : 40.0 11.0\n", k_reg, false, true, false, false, "407=on"},
    {"ForcedNeverSearchesLoad", FROM_PIN, 16, "mux 10 : d0=11.0 d1=3.0 sel=40.0\n", k_reg, false, false, false, false,
     "407=on"},
    {"AdderDataVetoed", FROM_PIN, 16,
     "op 13 kind=ADD\n  port CIN in : GND\n  port A in : 2.0\n  port B in : 5.0\n  port O out 1\n"
     "mux 10 : d0=GND d1=13.0 sel=40.0\n",
     k_reg, false, false, false, false, ""},
    {"PinDataVetoed", FROM_PIN, 16, "mux 10 : d0=GND d1=2.0 sel=40.0\n", k_reg, false, false, false, false, ""},
    {"AloadInUseSkipped", FROM_PIN, 16, "mux 10 : d0=GND d1=11.0 sel=40.0\n",
     "dff 20 \"r\" inst=\"top|r\" : d=10.0 clk=1.0 aload=6.0 adata=3.0\n", false, false, false, false, ""},
    {"PresetInUseSkipped", FROM_PIN, 16, "mux 10 : d0=GND d1=11.0 sel=40.0\n",
     "dff 20 \"r\" inst=\"top|r\" : d=10.0 clk=1.0 preset=6.0\n", false, false, false, false, ""},
    {"InvertedDataSkipped", FROM_PIN, 16, "mux 10 : d0=GND d1=11.0 sel=40.0\n",
     "dff 20 \"r\" inst=\"top|r\" : d=~10.0 clk=1.0\n", false, false, false, false, ""},
    {"InvertedGateOutputSkipped", FROM_PIN, 16, "mux 10 : d0=GND d1=11.0 sel=40.0\n  out 0 ~\n", k_reg, false, false,
     false, false, ""},
    {"SharedGateSkipped", FROM_PIN, 16, "mux 10 : d0=GND d1=11.0 sel=40.0\noutput 31 \"m\" : 10.0\n", k_reg, false,
     false, false, false, ""},
};

class SldSclrRecognition : public ::testing::TestWithParam<RECOG_CASE> {};

// Compares the function first and the structure second. A case with three false flags is a check
// too: the netlist must still behave the same and none of the controls may have appeared.
TEST_P(SldSclrRecognition, KeepsTheFunction) {
  const RECOG_CASE& c = GetParam();
  auto nl = read(fixture(c.driver, c.fanouts, c.gates, c.reg));
  // The recognition rewrites the netlist in place, so the reference copy has to be taken before
  // it.
  auto before = clone_netlist(*nl);
  CMP_FACADE_STANDIN facade(4);
  // For "406=off", stoi stops at the equals sign and gives 406, and substr(4) gives "off".
  if (*c.options) {
    std::string error;
    const std::string option(c.options);
    // The option is set on the facade before the recognition runs, and an option that is refused
    // ends the test here. Otherwise a case could pass merely because its option had no effect.
    ASSERT_TRUE(facade.set_instance_option(std::stoi(option), "top|r", option.substr(4).c_str(), &error)) << error;
  }
  recognize(nl.get(), c.ena, &facade);
  EXPECT_TRUE(expect_same_function(*before, *nl, with_registers()));
  CDB_SGATE_NODE* r = node_named(*nl, "r");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(in_use(r->get_input_term(CDB_DFF_SCLR)), c.sclr);
  EXPECT_EQ(in_use(r->get_input_term(CDB_DFF_SLOAD)), c.sld);
  EXPECT_EQ(driven(r->get_input_term(CDB_DFF_ENA)), c.enable);
  // A recognised clear or load leaves the register fed by the data logic itself.
  if (c.sclr || c.sld || c.enable) {
    // A MUX still feeding the data input would mean that the clear or load logic was copied to the
    // controls but not taken out of the data path.
    const CDB_SGATE_ITERM* d = r->get_input_term(CDB_DFF_D);
    // Stops the test on an undriven data input, because the next check follows the source pointer.
    ASSERT_TRUE(driven(d));
    EXPECT_NE(d->get_source()->get_my_node()->get_sgate_type(), CDB_SGATE_MUX_ENUM);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SldSclrRecognition, ::testing::ValuesIn(k_recog_cases),
                         [](const ::testing::TestParamInfo<RECOG_CASE>& i) { return std::string(i.param.name); });

// The rewiring details: the polarity of the clear, the load data, the enable of a held load.
TEST(SldSclr, RewiresControlsWithTheirPolarity) {
  // The AND gives 0 whenever the control is 0, so the clear acts on a low control. SCLR must
  // therefore read "src" inverted, while D moves from the AND to the XOR 11.
  auto nl = read(fixture(FROM_REGISTER, 20, "and 10 : 40.0 11.0\n", k_reg));
  CMP_FACADE_STANDIN facade(4);
  recognize(nl.get(), false, &facade);
  CDB_SGATE_NODE* r = node_named(*nl, "r");
  // Compares the net itself and not just its presence: the clear must come straight from the
  // control register, with the inversion held on the terminal and no inverter in between.
  EXPECT_EQ(r->get_input_term(CDB_DFF_SCLR)->get_source(), node_named(*nl, "src")->get_output_term(0));
  EXPECT_TRUE(r->get_input_term(CDB_DFF_SCLR)->is_inverted());
  EXPECT_EQ(r->get_input_term(CDB_DFF_D)->get_source()->get_my_node()->get_sgate_type(), CDB_SGATE_COMB_ENUM);

  // Here select 1 picks y, so the load acts on a high control: SLOAD stays uninverted and the load
  // data is pin y. The assignment also destroys the previous netlist, which is why the register
  // has to be looked up again.
  nl = read(fixture(FROM_PIN, 16, "mux 10 : d0=11.0 d1=3.0 sel=40.0\n", k_reg));
  recognize(nl.get(), false, &facade);
  r = node_named(*nl, "r");
  EXPECT_EQ(r->get_input_term(CDB_DFF_ADATA)->get_source(), node_named(*nl, "y")->get_output_term(0));
  EXPECT_FALSE(r->get_input_term(CDB_DFF_SLOAD)->is_inverted());

  // The held load with an old enable: enable = (SCLR OR NOT SLD) AND old enable, no load left.
  nl = read(fixture(FROM_PIN, 16, "mux 10 : d0=11.0 d1=20.0 sel=40.0\n",
                    "dff 20 \"r\" inst=\"top|r\" : d=10.0 clk=1.0 ena=6.0\n"));
  // With c at 1 the register reloads its own output, which is a hold. The new enable is thus NOT c
  // AND e: with c=0 and e=1 it takes the data, with c=1 it keeps its value. SCLR stands in the
  // general formula because a clear must win over a held load, so it has to keep the register
  // enabled.
  recognize(nl.get(), true, &facade);
  r = node_named(*nl, "r");
  const CDB_SGATE_NODE* ena = r->get_input_term(CDB_DFF_ENA)->get_source()->get_my_node();
  // Checked before the cast below, which is only meaningful on a combinational node.
  ASSERT_TRUE(ena->get_sgate_type() == CDB_SGATE_COMB_ENUM);
  // The old enable must come last, as one input of an AND. If it were merged by an OR, the
  // register would load while the old enable is off.
  EXPECT_EQ(const_cast<CDB_SGATE_NODE*>(ena)->cast_to_comb()->get_comb_type(), CDB_COMB_AND);
  // The load pair is tied off once the enable does its work: data at VCC and SLOAD at GND, so
  // in_use reports no load.
  EXPECT_TRUE(r->get_input_term(CDB_DFF_ADATA)->is_vcc());
  EXPECT_TRUE(r->get_input_term(CDB_DFF_SLOAD)->is_gnd());
}

// High-speed registers are refused (and counted), and the passes end when nothing is found.
TEST(SldSclr, HighSpeedRegisterIsRefused) {
  // The logic is that of MuxClearOnData0, whose clear is taken. What differs is the mark on the
  // register and in the netlist header, so the refusal must come from there.
  auto nl = read(fixture(FROM_PIN, 16, "mux 10 : d0=GND d1=11.0 sel=40.0\n",
                         "dff 20 \"r\" inst=\"top|r\" flags=0x2000 : d=10.0 clk=1.0\n"),
                 " hs_reg_data");
  CMP_FACADE_STANDIN facade(4);
  recognize(nl.get(), false, &facade);
  EXPECT_FALSE(in_use(node_named(*nl, "r")->get_input_term(CDB_DFF_SCLR)));
  // Without the critical-register search the facade may be absent; the mark still refuses it.
  cfg_set_value("rtl_ce_dont_check_critical_registers", "on");
  // Built without a facade and without a hierarchy. That works while the setting above is on,
  // since the recognition then does not need the facade.
  OPT_DFF_SIGNAL_CTX no_facade;
  no_facade.recognize_dff_sld_sclr(nl.get(), false);
  EXPECT_FALSE(in_use(node_named(*nl, "r")->get_input_term(CDB_DFF_SCLR)));
  // Puts the default back for two reasons: settings are process-wide and would reach later tests,
  // and the next check needs the critical-register search switched on again to run into the
  // missing facade.
  cfg_reset();
  // The same context and netlist as before now fail on the facade check, which shows that the
  // setting made the difference.
  EXPECT_EQ(internal_error_of([&] { no_facade.recognize_dff_sld_sclr(nl.get(), false); }), "m_facade!=0");
}

// Registers read from Yosys JSON and BLIF leave unused controls and the load data unconnected;
// the rewiring ties them first. Sixteen registers share the load (or clear) signal.
TEST(SldSclr, RegistersFromYosysJsonAndBlif) {
  // Writes sixteen consecutive net numbers as a JSON list: bits(4) gives 4 to 19 and the next
  // vector starts at 20, so the six vectors abut without overlapping. The width strings "10000" in
  // the JSON are binary and mean the same sixteen.
  auto bits = [](unsigned first) {
    std::string s;
    for (unsigned i = 0; i < 16; ++i) s += (i ? ", " : "") + std::to_string(first + i);
    return "[" + s + "]";
  };
  // q <= ld ? y : (x ^ w), 16 bits; nets: clk 2, ld 3, x 4.., w 20.., y 36.., q 52.., d 68.., xor 84..
  const std::string json =
      "{\"modules\": {\"top\": {\"ports\": {\"clk\": {\"direction\": \"input\", \"bits\": [2]}, "
      "\"ld\": {\"direction\": \"input\", \"bits\": [3]}, \"x\": {\"direction\": \"input\", \"bits\": " +
      bits(4) + "}, \"w\": {\"direction\": \"input\", \"bits\": " + bits(20) +
      "}, \"y\": {\"direction\": \"input\", \"bits\": " + bits(36) + "}, \"q\": {\"direction\": \"output\", \"bits\": " +
      bits(52) +
      "}}, \"cells\": {"
      "\"ff\": {\"type\": \"$dff\", \"parameters\": {\"CLK_POLARITY\": \"1\", \"WIDTH\": \"10000\"}, "
      "\"port_directions\": {\"CLK\": \"input\", \"D\": \"input\", \"Q\": \"output\"}, \"connections\": {\"CLK\": [2], "
      "\"D\": " + bits(68) + ", \"Q\": " + bits(52) +
      "}}, \"m\": {\"type\": \"$mux\", \"parameters\": {\"WIDTH\": \"10000\"}, \"port_directions\": {\"A\": \"input\", "
      "\"B\": \"input\", \"S\": \"input\", \"Y\": \"output\"}, \"connections\": {\"A\": " + bits(84) +
      ", \"B\": " + bits(36) + ", \"S\": [3], \"Y\": " + bits(68) +
      "}}, \"x\": {\"type\": \"$xor\", \"parameters\": {\"A_SIGNED\": \"0\", \"A_WIDTH\": \"10000\", \"B_SIGNED\": \"0\", "
      "\"B_WIDTH\": \"10000\", \"Y_WIDTH\": \"10000\"}, \"port_directions\": {\"A\": \"input\", \"B\": \"input\", "
      "\"Y\": \"output\"}, \"connections\": {\"A\": " + bits(4) + ", \"B\": " + bits(20) + ", \"Y\": " + bits(84) +
      "}}}, \"netnames\": {}}}}";
  // q <= c & (x ^ w), 16 bits, as BLIF.
  std::ostringstream blif;
  // The text is assembled bit by bit, since BLIF has no vectors; x0 to x15 and w0 to w15 become
  // single pins.
  blif << ".model top\n.inputs clk c";
  for (int i = 0; i < 16; ++i) blif << " x" << i << " w" << i;
  blif << "\n.outputs";
  for (int i = 0; i < 16; ++i) blif << " q" << i;
  blif << "\n";
  // In each round the first table gives 1 for 01 and 10, the XOR, and the second gives 1 for 11,
  // the AND with c. The latch is rising-edge with initial value 0; a register that powers up high
  // would have its clear vetoed.
  for (int i = 0; i < 16; ++i)
    blif << ".names x" << i << " w" << i << " t" << i << "\n01 1\n10 1\n.names c t" << i << " d" << i << "\n11 1\n"
         << ".latch d" << i << " q" << i << " re clk 0\n";
  blif << ".end\n";
  // Owns its netlist, so the loop below has to go through the array by reference.
  struct FORM {
    const char* name;
    std::unique_ptr<CDB_SGATE_NETLIST> nl;
    bool ena;
  } forms[] = {
      {"json", cdb_read_yosys_json(json, "sld.json"), false},
      {"json ena", cdb_read_yosys_json(json, "sld.json"), true},
      {"blif", nullptr, false},
  };
  // The BLIF reader takes a stream that must exist as a variable, so the third entry starts as
  // null and is filled in here, before the loop asserts that it is there.
  std::istringstream blif_in(blif.str());
  forms[2].nl = cdb_read_blif(blif_in, "sclr.blif");
  // The JSON text is run with and without "ena". Its load data is y and not the register's own
  // output, so the flag must not change the outcome and the load stays a load both times.
  for (FORM& f : forms) {
    SCOPED_TRACE(f.name);
    ASSERT_NE(f.nl, nullptr);
    // One copy serves both comparisons below. The second therefore covers recognition and
    // implementation together and does not just compare the implementation with its own input.
    auto before = clone_netlist(*f.nl);
    CMP_FACADE_STANDIN facade(4);
    recognize(f.nl.get(), f.ena, &facade);
    EXPECT_TRUE(expect_same_function(*before, *f.nl, with_registers()));
    // Counted between the two steps, because the implementation in family 4 may replace the
    // registers by cells and then there is nothing left to count. Sixteen means that no bit was
    // missed; the sixteen bits are also what gives the control its fanout.
    unsigned using_controls = 0;
    for (auto it = f.nl->begin_node_list(); it != f.nl->end_node_list(); ++it)
      if (is_a_dff_using_sld_sclr(*it)) ++using_controls;
    EXPECT_EQ(using_controls, 16u);
    implement(f.nl.get(), 4);
    EXPECT_TRUE(expect_same_function(*before, *f.nl, with_registers()));
  }
}

// ---------------------------------------------------------------------------------------------
// Implementation
// ---------------------------------------------------------------------------------------------

// Pins 1 clk, 2 a, 3 b, 4 c, 5 d, 6 s (clear), 7 l (load), 8 y (load data), 9 e.
constexpr const char* k_impl_pins =
    "input 1 \"clk\"\ninput 2 \"a\"\ninput 3 \"b\"\ninput 4 \"c\"\ninput 5 \"d\"\ninput 6 \"s\"\ninput 7 \"l\"\n"
    "input 8 \"y\"\ninput 9 \"e\"\n";

struct IMPL_CASE {
  const char* name;
  unsigned family;
  // Must define node 20, because the test itself appends the output pin that reads it.
  const char* body;    // register 20 "r" drives pin "q"
  const char* ini;     // one ini setting or ""
  // One field carries both outcomes: a kind of cell, or the marker for a register that stays but
  // loses its synchronous controls.
  unsigned cell_kind;  // WYSIWYG kind driving "q" afterwards; 99: a plain register without SLD/SCLR
};

// A marker and not a real kind of cell. The test looks for it first, so it is not compared with
// the type of a cell.
constexpr unsigned k_stripped = 99;

// In this table families 4 and 6 end in a logic cell, 8, 31 and 44 in a register cell, and 5, 14
// and 2 in plain registers with the clear and load rebuilt in logic. A combination that a cell
// family refuses takes the same plain way: asynchronous load in 44, preset in 8.
// StripKeepsAloadData guards a shared terminal: adata serves both sload and aload, so removing the
// synchronous load must leave it connected for the asynchronous one.
const IMPL_CASE k_impl_cases[] = {
    {"LcellAnd3", 4, "and 10 : 2.0 3.0 5.0\ndff 20 \"r\" inst=\"top|r\" : d=10.0 clk=1.0 sclr=6.0\n", "", RTL_WYS_LCELL},
    {"LcellFourLeaves", 4, "xor 10 : 2.0 3.0\nand 11 : 10.0 4.0 ~5.0\ndff 20 \"r\" : d=~11.0 clk=1.0 sclr=~6.0\n", "",
     RTL_WYS_LCELL},
    {"LcellLoadKeepsC", 4, "and 10 : 2.0 8.0 3.0\ndff 20 \"r\" : d=10.0 clk=1.0 sload=7.0 adata=~8.0 ena=9.0\n", "",
     RTL_WYS_LCELL},
    {"LcellLoadOfConstant", 4, "or 10 : 2.0 3.0 4.0 5.0\ndff 20 \"r\" : d=10.0 clk=1.0 sload=7.0 adata=VCC\n", "",
     RTL_WYS_LCELL},
    {"LcellWithPresetFamily", 6, "mux 10 : d0=2.0 d1=3.0 sel=4.0\ndff 20 \"r\" : d=10.0 clk=1.0 sclr=6.0 aclr=9.0\n",
     "", RTL_WYS_LCELL},
    {"LcellDataFromPin", 4, "dff 20 \"r\" : d=2.0 clk=1.0 sclr=6.0 sload=7.0 adata=8.0\n", "", RTL_WYS_LCELL},
    {"LcellRegisterFeedback", 4, "xor 10 : 20.0 2.0\ndff 20 \"r\" : d=10.0 clk=1.0 sclr=6.0\n", "", RTL_WYS_LCELL},
    {"PellmarRegisterCell", 8, "and 10 : 2.0 3.0\ndff 20 \"r\" : d=10.0 clk=1.0 sclr=6.0 sload=7.0 adata=8.0\n", "",
     RTL_WYS_PLM_FF},
    {"PellmarCellWithAload", 31, "and 10 : 2.0 3.0\ndff 20 \"r\" : d=10.0 clk=1.0 sclr=6.0 aload=7.0 adata=8.0\n", "",
     RTL_WYS_PLM_FF},
    {"Q6RegisterCell", 44, "and 10 : 2.0 3.0\ndff 20 \"r\" : d=10.0 clk=1.0 sload=~7.0 adata=8.0 ena=9.0\n", "",
     RTL_WYS_Q6_FF},
    {"Q6RefusesAload", 44, "and 10 : 2.0 3.0\ndff 20 \"r\" : d=10.0 clk=1.0 sclr=6.0 aload=7.0 adata=8.0\n", "",
     k_stripped},
    {"PellmarRefusesPreset", 8, "and 10 : 2.0 3.0\ndff 20 \"r\" : d=10.0 clk=1.0 sclr=6.0 preset=9.0\n", "",
     k_stripped},
    {"TwoBitCarryFamilyStrips", 5, "and 10 : 2.0 3.0\ndff 20 \"r\" : d=10.0 clk=1.0 sclr=6.0 sload=7.0 adata=8.0\n",
     "", k_stripped},
    {"NoCarryFamilyStrips", 14, "and 10 : 2.0 3.0\ndff 20 \"r\" : d=10.0 clk=1.0 sclr=~6.0 sload=7.0 adata=8.0\n", "",
     k_stripped},
    {"UnwrappedFamilyStrips", 2, "and 10 : 2.0 3.0\ndff 20 \"r\" : d=10.0 clk=1.0 sload=7.0 adata=~8.0\n", "",
     k_stripped},
    {"IniStripsEverything", 4, "and 10 : 2.0 3.0\ndff 20 \"r\" : d=10.0 clk=1.0 sclr=6.0 sload=7.0 adata=8.0\n",
     "opt_nix_dff_sld_sclr=on", k_stripped},
    {"StripKeepsAloadData", 14, "dff 20 \"r\" : d=2.0 clk=1.0 sload=7.0 adata=8.0 aload=9.0\n", "", k_stripped},
};

class SldSclrImplementation : public ::testing::TestWithParam<IMPL_CASE> {};

// The comparison with the clone comes before the look at the structure, so a wrong function is
// reported whichever kind of result the family gives.
TEST_P(SldSclrImplementation, KeepsTheFunction) {
  const IMPL_CASE& c = GetParam();
  // Settings are process-wide, so each case starts from the defaults even if an earlier one ended
  // early at a failed assertion.
  cfg_reset();
  if (*c.ini) {
    std::string error;
    ASSERT_TRUE(cfg_parse_setting(c.ini, &error)) << error;
  }
  // The pin "q" is added here for every case and is the fixed point from which the result is
  // found, as the register itself may be gone.
  auto nl = read(std::string(k_impl_pins) + c.body + "output 30 \"q\" : 20.0\n");
  auto before = clone_netlist(*nl);
  implement(nl.get(), c.family);
  // Reset directly after the step that needs the setting, ahead of the assertions that could leave
  // the test.
  cfg_reset();
  EXPECT_TRUE(expect_same_function(*before, *nl, with_registers()));
  CDB_SGATE_NODE* q = q_driver(*nl);
  ASSERT_NE(q, nullptr);
  // The stripped result must still be a register, just without synchronous controls. The return is
  // needed because the checks below expect a cell.
  if (c.cell_kind == k_stripped) {
    ASSERT_EQ(q->get_sgate_type(), CDB_SGATE_DFF_ENUM);
    EXPECT_FALSE(is_a_dff_using_sld_sclr(q));
    return;
  }
  // Asserted before the cast to a cell, so that a register left in place gives a clear failure.
  ASSERT_TRUE(q->is_wysiwyg());
  EXPECT_EQ(q->cast_to_wysiwyg()->get_wysiwyg_type(), c.cell_kind);
  // The register the cell replaced is gone.
  EXPECT_EQ(node_named(*nl, "r"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, SldSclrImplementation, ::testing::ValuesIn(k_impl_cases),
                         [](const ::testing::TestParamInfo<IMPL_CASE>& i) { return std::string(i.param.name); });

// A 3-input AND in front of a register with SCLR becomes the cell's mask over A, B and D, C left
// unconnected; with SLD the load data stays on C and the cut holds it at C.
TEST(SldSclr, LogicCellAbsorbsTheDataLogic) {
  auto nl = read(std::string(k_impl_pins) + "and 10 : 2.0 3.0 5.0\ndff 20 \"r\" inst=\"top|r\" : d=10.0 clk=1.0 sclr=6.0\n"
                                            "output 30 \"q\" : 20.0\n");
  implement(nl.get(), 4);
  CDB_SGATE_WYSIWYG* cell = q_driver(*nl)->cast_to_wysiwyg();
  ASSERT_NE(cell, nullptr);
  // A is the lowest bit of the mask index and D the highest. A, B and D all at 1 are index 11 with
  // C=0 and index 15 with C=1, so bits 11 and 15 are set: 0x0800 + 0x8000 = 0x8800. C does not
  // matter, which fits its being left unconnected.
  EXPECT_EQ(cell->get_lut_mask(), 0x8800u);  // A AND B AND D
  // Captures the variable "cell" by reference, so after the reassignment below it reads the second
  // cell. A missing or undriven port gives "-", which turns a wrong connection into a readable
  // difference and not a crash.
  auto source_name = [&](unsigned port) {
    const CDB_SGATE_ITERM* t = cell->get_iterm_by_type(port);
    return t && t->get_source() ? t->get_source()->get_my_node()->get_name() : std::string("-");
  };
  // Checks the order as well as the set: a, b and d must sit on ports A, B and D, or the mask
  // above would belong to other inputs.
  EXPECT_EQ(source_name(DB_IPORT_DATAA) + source_name(DB_IPORT_DATAB) + source_name(DB_IPORT_DATAD), "abd");
  EXPECT_FALSE(cdb_is_connected(cell->get_iterm_by_type(DB_IPORT_DATAC)));
  EXPECT_EQ(source_name(DB_IPORT_SCLR), "s");
  // The register had an instance name and the cell must inherit it; the pointer is checked before
  // it is read.
  ASSERT_NE(cell->get_instance_name(), nullptr);
  EXPECT_EQ(cell->get_instance_name()->get_string(), "top|r");
  EXPECT_TRUE(cell->mode_is_set(CDB_WYS_MODE_NORMAL_LUT));

  // Here y is both an input of the AND and the load data. Since the load takes it from port C, the
  // data logic has to read it from the same port.
  nl = read(std::string(k_impl_pins) + "and 10 : 2.0 8.0 3.0\ndff 20 \"r\" : d=10.0 clk=1.0 sload=7.0 adata=8.0\n"
                                       "output 30 \"q\" : 20.0\n");
  implement(nl.get(), 4);
  cell = q_driver(*nl)->cast_to_wysiwyg();
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(source_name(DB_IPORT_DATAC), "y");
  EXPECT_EQ(source_name(DB_IPORT_SLOAD), "l");
  // 0xaaaa is the mask that just passes A, so a different value shows that the AND went into the
  // cell. The exact value is left open, as it depends on the ports that a and b take.
  EXPECT_NE(cell->get_lut_mask(), 0xaaaau);
}

// The register cells take the load data on port 0, the q6 one on port 30, and the output name.
TEST(SldSclr, RegisterCellsTakeTheLoadData) {
  // One family for each of the two kinds of register cell, which take their load data on different
  // ports.
  for (unsigned family : {8u, 44u}) {
    SCOPED_TRACE(family);
    auto nl = read(std::string(k_impl_pins) + "dff 20 \"r\" : d=2.0 clk=1.0 sload=7.0 adata=8.0\n  out 0 inst=\"top|r~q\"\n"
                                              "output 30 \"q\" : 20.0\n");
    implement(nl.get(), family);
    CDB_SGATE_WYSIWYG* cell = q_driver(*nl)->cast_to_wysiwyg();
    ASSERT_NE(cell, nullptr);
    // Asking for the port of the other kind would not find the load data, so the port type has to
    // follow the family.
    const CDB_SGATE_ITERM* data = cell->get_iterm_by_type(family == 44 ? DB_IPORT_ADATA_Q6 : DB_IPORT_ADATA);
    ASSERT_TRUE(driven(data));
    EXPECT_EQ(data->get_source()->get_my_node()->get_name(), "y");
    const CDB_SGATE_OTERM* out = cell->get_oterm_by_type(DB_OPORT_REGOUT);
    // This name sits on the register's output and not on the register, and has to move to the
    // cell's register output with it.
    ASSERT_NE(out->get_instance_name(), nullptr);
    EXPECT_EQ(out->get_instance_name()->get_string(), "top|r~q");
  }
}

// Calls the wrapping methods directly with broken preconditions and compares the text of the
// condition that failed. Rewording one of those conditions therefore means changing the string
// here.
TEST(SldSclr, WrapChecks) {
  auto nl = read(std::string(k_impl_pins) + "dff 20 \"r\" : d=2.0 clk=1.0\noutput 30 \"q\" : 20.0\n");
  RTL_FAMILY_INFO info(4);
  OPT_DFF_SIGNAL_CTX ctx;
  // Set by hand because the usual entry point, which receives the netlist as an argument, is not
  // used here.
  ctx.m_netlist = nl.get();
  CDB_SGATE_NODE* r = node_named(*nl, "r");
  // A logic cell of family 4 that the test owns. It is not placed in the netlist, so it can be
  // offered again in the checks that follow.
  std::unique_ptr<CDB_SGATE_WYSIWYG> cell(info.make_family_wys_lc(nullptr));
  // The register has neither clear nor load yet, so both wrapping methods must refuse it before
  // they look at the cell.
  EXPECT_EQ(internal_error_of([&] { ctx.wrap_dff_in_lcell(r, cell.get(), &info); }), "is_a_dff_using_sld_sclr (dff)");
  EXPECT_EQ(internal_error_of([&] { ctx.wrap_dff_in_lcell_ff(r, cell.get()); }), "is_a_dff_using_sld_sclr (dff)");
  // Connecting SCLR satisfies the first condition, so the next call gets as far as the second one:
  // a logic cell is not a register cell.
  r->get_input_term(CDB_DFF_SCLR)->insert_fanin(node_named(*nl, "s")->get_output_term(0));
  EXPECT_EQ(internal_error_of([&] { ctx.wrap_dff_in_lcell_ff(r, cell.get()); }),
            "wys->is_wysiwyg() && (wys->cast_to_wysiwyg()->is_lcell_ff() || wys->cast_to_wysiwyg()->is_ff())");
  // Absorbing logic starts from a cell that just passes A. With another mask, something was
  // absorbed already and would be lost, so the method must refuse.
  cell->set_lut_mask(0x1234);
  EXPECT_EQ(internal_error_of([&] { ctx.absorb_logic_into_lcell(cell.get(), false); }),
            "wys->cast_to_wysiwyg()->get_lut_mask() == 0xaaaa");
}

// ---------------------------------------------------------------------------------------------
// Rarely used clock enables and the unmapping of enables
// ---------------------------------------------------------------------------------------------

struct UNIQUE_CASE {
  const char* name;
  // Node numbers have to lie between 20 and 25, the range for which the test adds output pins.
  const char* regs;  // registers 20.. with their enables; each drives pin "q<id>"
  const char* ini;         // ini settings, separated by blanks
  // A count and not a list, so a case says how many enables survive but not which ones.
  unsigned enabled_after;  // registers with a driven enable afterwards
};

// With the default settings an enable used by one register is unmapped and one shared by two is
// kept; a minimum of three removes the shared one as well. In the delay cases the enable comes
// through two ANDs while the data comes straight from pins. The check alone changes nothing, the
// unmapping setting removes both enables, and a delta of 100 keeps them again.
const UNIQUE_CASE k_unique_cases[] = {
    {"OneRegisterUnmapped", "dff 20 \"r0\" : d=2.0 clk=1.0 ena=9.0\n", "", 0},
    {"TwoRegistersKept", "dff 20 \"r0\" : d=2.0 clk=1.0 ena=9.0\ndff 21 \"r1\" : d=3.0 clk=1.0 ena=9.0\n", "", 2},
    {"FiveAndOneInvertedAllUnmapped",
     "dff 20 \"r0\" : d=2.0 clk=1.0 ena=9.0\ndff 21 \"r1\" : d=3.0 clk=1.0 ena=9.0\ndff 22 \"r2\" : d=4.0 clk=1.0 "
     "ena=9.0\ndff 23 \"r3\" : d=5.0 clk=1.0 ena=9.0\ndff 24 \"r4\" : d=6.0 clk=1.0 ena=9.0\n"
     "dff 25 \"r5\" : d=7.0 clk=1.0 ena=~9.0\n",
     "", 0},
    {"MinimumThree", "dff 20 \"r0\" : d=2.0 clk=1.0 ena=9.0\ndff 21 \"r1\" : d=3.0 clk=1.0 ena=9.0\n",
     "rtl_minimum_enable_usage=3", 0},
    {"RemovalOff", "dff 20 \"r0\" : d=2.0 clk=1.0 ena=9.0\n", "rtl_remove_unique_clock_enables=off", 1},
    {"UserEnableKept", "dff 20 \"r0\" control=0x10 : d=2.0 clk=1.0 ena=9.0\n", "", 1},
    {"InvertedOutputHolds", "dff 20 \"r0\" : d=2.0 clk=1.0 ena=~9.0\n  out 0 ~\n", "", 0},
    {"DelayCheckOnly", "and 10 : 9.0 2.0\nand 11 : 10.0 3.0\ndff 20 \"r0\" : d=2.0 clk=1.0 ena=11.0\n"
                       "dff 21 \"r1\" : d=3.0 clk=1.0 ena=11.0\n",
     "rtl_check_clock_enable_delay=on", 2},
    {"LateEnableUnmapped", "and 10 : 9.0 2.0\nand 11 : 10.0 3.0\ndff 20 \"r0\" : d=5.0 clk=1.0 ena=11.0\n"
                           "dff 21 \"r1\" : d=6.0 clk=1.0 ena=11.0\n",
     "rtl_check_clock_enable_delay=on rtl_unmap_deep_clock_enables=on", 0},
    {"LateEnableWithinDelta", "and 10 : 9.0 2.0\nand 11 : 10.0 3.0\ndff 20 \"r0\" : d=5.0 clk=1.0 ena=11.0\n"
                              "dff 21 \"r1\" : d=6.0 clk=1.0 ena=11.0\n",
     "rtl_check_clock_enable_delay=on rtl_unmap_deep_clock_enables=on rtl_unmap_deep_clock_enable_delta=100", 2},
};

class UniqueClockEnables : public ::testing::TestWithParam<UNIQUE_CASE> {};

// The function must hold however many enables go, since an unmapped enable has to come back as a
// path from the register's output to its data.
TEST_P(UniqueClockEnables, KeepTheFunction) {
  const UNIQUE_CASE& c = GetParam();
  cfg_reset();
  std::istringstream settings(c.ini);
  // Extraction splits at blanks, so a string with three settings runs the loop three times and an
  // empty one not at all.
  for (std::string setting; settings >> setting;) {
    std::string error;
    ASSERT_TRUE(cfg_parse_setting(setting.c_str(), &error)) << error;
  }
  std::string text(k_impl_pins);
  text += c.regs;
  // A register found in the text gets an output pin numbered ten higher: register 20 gets pin 30,
  // named "q20". Without the pins the registers would drive nothing outside.
  for (unsigned id = 20; id < 26; ++id)
    if (std::string(c.regs).find("dff " + std::to_string(id)) != std::string::npos)
      text += "output " + std::to_string(id + 10) + " \"q" + std::to_string(id) + "\" : " + std::to_string(id) + ".0\n";
  auto nl = read(text);
  auto before = clone_netlist(*nl);
  OPT_DFF_SIGNAL_CTX ctx;
  // No facade or hierarchy is set for this step; it works from the netlist and the settings, which
  // is why those are reset only afterwards.
  ctx.process_unique_clock_enables(nl.get());
  cfg_reset();
  EXPECT_TRUE(expect_same_function(*before, *nl, with_registers()));
  // An unmapped enable ends up tied off and has no source, so it drops out of the count.
  unsigned enabled = 0;
  for (auto it = nl->begin_node_list(); it != nl->end_node_list(); ++it)
    if (sutil_is_a_dff(*it) && driven((*it)->get_input_term(CDB_DFF_ENA))) ++enabled;
  EXPECT_EQ(enabled, c.enabled_after);
}

INSTANTIATE_TEST_SUITE_P(Cases, UniqueClockEnables, ::testing::ValuesIn(k_unique_cases),
                         [](const ::testing::TestParamInfo<UNIQUE_CASE>& i) { return std::string(i.param.name); });

// An enable driven from a hierarchy boundary is never unmapped (the simulator does not take
// boundary nodes, so only the structure is compared).
TEST(UniqueClockEnable, BoundaryEnableStays) {
  // A single register with an ordinary enable would be unmapped, as OneRegisterUnmapped shows. The
  // boundary node between pin e and the enable is what makes the difference here.
  auto nl = read(std::string(k_impl_pins) + "boundary 10 : 9.0\ndff 20 \"r0\" : d=2.0 clk=1.0 ena=10.0\n"
                                            "output 30 \"q\" : 20.0\n");
  OPT_DFF_SIGNAL_CTX ctx;
  ctx.process_unique_clock_enables(nl.get());
  EXPECT_TRUE(driven(node_named(*nl, "r0")->get_input_term(CDB_DFF_ENA)));
  // The enable was recorded in the usage map, so it was kept on purpose and not just overlooked.
  EXPECT_EQ(ctx.m_enable_usage_map.size(), 1u);
}

// unmap_clock_enables turns the enable of every register that may take one into a feedback MUX.
TEST(UnmapClockEnables, EveryAcceptedRegister) {
  // Registers r0 and r1 are to be unmapped. Register r1 adds inversions on data, enable and
  // output, so its feedback has to allow for the inverted output to hold the right value. The
  // other two are refused, one for its control flag and one for its synchronous clear.
  auto nl = read(std::string(k_impl_pins) +
                 "dff 20 \"r0\" : d=2.0 clk=1.0 ena=9.0\n"
                 "dff 21 \"r1\" : d=~3.0 clk=1.0 ena=~9.0\n  out 0 ~\n"
                 "dff 22 \"user\" control=0x10 : d=4.0 clk=1.0 ena=9.0\n"
                 "dff 23 \"sclr\" : d=5.0 clk=1.0 ena=9.0 sclr=6.0\n"
                 "output 30 \"q0\" : 20.0\noutput 31 \"q1\" : 21.0\noutput 32 \"q2\" : 22.0\noutput 33 \"q3\" : 23.0\n");
  auto before = clone_netlist(*nl);
  OPT_DFF_SIGNAL_CTX ctx;
  // The method takes no netlist argument and works on this member, so it must be set first.
  ctx.m_netlist = nl.get();
  ctx.unmap_clock_enables(false);
  EXPECT_TRUE(expect_same_function(*before, *nl, with_registers()));
  for (const char* name : {"r0", "r1"}) {
    CDB_SGATE_NODE* r = node_named(*nl, name);
    // The enable terminal is tied to VCC and not left open, which makes the register load in each
    // cycle; holding is then up to the MUX.
    EXPECT_TRUE(r->get_input_term(CDB_DFF_ENA)->is_vcc()) << name;
    const CDB_SGATE_NODE* mux = r->get_input_term(CDB_DFF_D)->get_source()->get_my_node();
    // Stops before the port of the MUX is read, as a node of another type need not have a third
    // input.
    ASSERT_EQ(mux->get_sgate_type(), CDB_SGATE_MUX_ENUM);
    EXPECT_EQ(mux->get_input_term(2)->get_port_type(), 53u);
  }
  // The refused registers must keep their real enable; the comparison above would not notice if
  // they had been unmapped correctly.
  EXPECT_TRUE(driven(node_named(*nl, "user")->get_input_term(CDB_DFF_ENA)));
  EXPECT_TRUE(driven(node_named(*nl, "sclr")->get_input_term(CDB_DFF_ENA)));
}

// ---------------------------------------------------------------------------------------------
// Host strip
// ---------------------------------------------------------------------------------------------

TEST(StripSloadSclr, WholeNetlistAndOneRegister) {
  // The three registers cover load and clear together, load alone and clear alone, with inverted
  // controls and load data mixed in. Register r1 loads the output of r0, so an error in r0 also
  // reaches q1.
  auto nl = read(std::string(k_impl_pins) +
                 "dff 20 \"r0\" : d=2.0 clk=1.0 sclr=~6.0 sload=7.0 adata=~8.0 ena=9.0\n"
                 "dff 21 \"r1\" : d=3.0 clk=1.0 sload=~7.0 adata=20.0\n"
                 "dff 22 \"r2\" : d=5.0 clk=1.0 sclr=6.0\n"
                 "output 30 \"q0\" : 20.0\noutput 31 \"q1\" : 21.0\noutput 32 \"q2\" : 22.0\n");
  auto before = clone_netlist(*nl);
  // Strips r1 first. The check that r0 still uses its controls shows that the call for one
  // register leaves its neighbours alone.
  sutil_strip_single_sload_sclr(node_named(*nl, "r1"), nl.get());
  EXPECT_TRUE(expect_same_function(*before, *nl, with_registers()));
  EXPECT_FALSE(is_a_dff_using_sld_sclr(node_named(*nl, "r1")));
  EXPECT_TRUE(is_a_dff_using_sld_sclr(node_named(*nl, "r0")));
  // Register r1 is already plain at this point, so the run over the whole netlist also has to cope
  // with a register that has nothing to strip. The comparison is again with the first copy and
  // covers both calls.
  sutil_strip_dff_sload_sclr(nl.get());
  EXPECT_TRUE(expect_same_function(*before, *nl, with_registers()));
  for (const char* name : {"r0", "r1", "r2"}) EXPECT_FALSE(is_a_dff_using_sld_sclr(node_named(*nl, name))) << name;
  // The cast gives the null a definite pointer type, so that the intended form of the maker is
  // chosen. Both cells stay outside a netlist and are owned here.
  std::unique_ptr<CDB_SGATE_WYSIWYG> q6(RTL_FAMILY_INFO(44).make_family_wys_lc_ff(static_cast<const char*>(nullptr)));
  std::unique_ptr<CDB_SGATE_WYSIWYG> plm(RTL_FAMILY_INFO(8).make_family_wys_lc_ff(static_cast<const char*>(nullptr)));
  // Both are register cells, so the predicate must go by the kind of cell and not just by its
  // being a register.
  EXPECT_TRUE(sutil_is_q6_wys_dff(q6.get()));
  EXPECT_FALSE(sutil_is_q6_wys_dff(plm.get()));
}

// ---------------------------------------------------------------------------------------------
// Script runs: determinism and fuzz
// ---------------------------------------------------------------------------------------------

// Random registered netlists with clears, loads and hidden enables in front of the registers,
// controls shared widely enough to be taken.
class SLD_FUZZ_NET {
 public:
  // Keeps a reference to the caller's generator, so successive objects continue one random
  // sequence and yield different netlists. The generator has to outlive the object.
  explicit SLD_FUZZ_NET(std::mt19937* rng) : m_rng(*rng) {}

  // Meant for one call per object, because the register list and the gate counter are not reset.
  // Number ranges are kept apart: pins from 1, controls 90 and 91, gates from 100, registers from
  // 300, outputs from 600.
  std::string build() {
    m_text = "input 1 \"clk\"\n";
    for (unsigned i = 0; i < k_inputs; ++i) m_text += "input " + std::to_string(2 + i) + " \"i" + std::to_string(i) + "\"\n";
    // Control signals: pins, a register, and a gate.
    m_text += "dff 90 \"ctl_reg\" : d=2.0 clk=1.0\nand 91 : 3.0 4.0\n";
    // Gives 17 to 24 registers. One needs at most four gates (two for logic, one for the load, one
    // for the clear), so 24 registers use numbers up to 195 and stay clear of 300.
    const unsigned regs = 17 + pick(8);
    for (unsigned r = 0; r < regs; ++r) m_regs.push_back(300 + r);
    for (unsigned r = 0; r < regs; ++r) add_register(r);
    unsigned pin = 600;
    // Every register is brought out to a pin, so a wrong value can be seen directly and no
    // register lies idle.
    for (unsigned id : m_regs) m_text += "output " + std::to_string(pin++) + " \"q" + std::to_string(id) + "\" : " + std::to_string(id) + ".0\n";
    return m_text;
  }

 private:
  static constexpr unsigned k_inputs = 8;
  // Gives 0 to n - 1, both included. n must be at least 1, as 0 would wrap around to the largest
  // unsigned number.
  unsigned pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(m_rng); }
  bool coin() { return pick(2) == 0; }
  std::string inv() { return coin() ? "~" : ""; }
  // Picks among the pins 2 to 9, which leaves out the clock at 1.
  std::string input() { return std::to_string(2 + pick(k_inputs)) + ".0"; }
  // Spreads the choice evenly over four signals: a quarter each for the register 90 and the gate
  // 91, and the remaining half split between pins 2 and 3. So few signals for up to 24 registers
  // give them the fanout that recognition asks for.
  std::string control() {
    const unsigned k = pick(4);
    return k == 0 ? std::string("90.0") : k == 1 ? std::string("91.0") : std::to_string(2 + pick(2)) + ".0";
  }
  // Takes a line without a number and inserts one at the first blank: "and : 2.0 3.0" becomes "and
  // 100 : 2.0 3.0" and the call returns "100.0", ready for use as an input of the next gate.
  std::string gate(const std::string& line) {
    const unsigned id = m_next++;
    m_text += line.substr(0, line.find(' ')) + " " + std::to_string(id) + line.substr(line.find(' ')) + "\n";
    return std::to_string(id) + ".0";
  }
  // The operands are drawn in separate statements ahead of the switch, so the sequence of draws
  // stays the same whichever form is built and does not hang on the evaluation order within an
  // expression.
  std::string logic(const std::string& q) {
    const unsigned form = pick(5);
    const std::string a = input();
    // Half of the time the register's own output is an operand. In the MUX form this makes a hold
    // that does not depend on the shared controls.
    const std::string b = coin() ? input() : q;
    const std::string c = input();
    const std::string ia = inv();
    switch (form) {
      case 0: return gate("xor : " + ia + a + " " + b);
      case 1: return gate("and : " + ia + a + " " + b + " " + c);
      case 2: return gate("or : " + a + " " + ia + b);
      case 3: return gate("mux : d0=" + a + " d1=" + b + " sel=" + c);
      // The inner gate is written and numbered first, because its text is needed as an argument of
      // the outer one.
      default: return gate("xor : " + a + " " + gate("and : " + ia + b + " " + c));
    }
  }
  // Builds the data path from the inside out: logic, then load, then clear. The clear is thus
  // nearest to the register and wins over the load, the order that the synchronous controls have
  // too.
  void add_register(unsigned r) {
    const std::string q = std::to_string(m_regs[r]) + ".0";
    std::string d = logic(q);
    // Two of the four values add a load MUX, one for each side of the data inputs, so about half
    // of the registers have one.
    const unsigned load_form = pick(4);
    const std::string ld = control();
    const std::string li = inv();
    // When y is the register's own output the load becomes a hold, the case that the first script
    // row turns into an enable.
    const std::string y = coin() ? input() : q;
    if (load_form == 0) d = gate("mux : d0=" + d + " d1=" + y + " sel=" + li + ld);
    if (load_form == 1) d = gate("mux : d0=" + y + " d1=" + d + " sel=" + li + ld);
    // Three of the four values add a clear: as an AND, or as a MUX with GND on either side. The
    // random inversion makes both control polarities appear for each form.
    const unsigned clear_form = pick(4);
    const std::string cl = control();
    const std::string ci = inv();
    if (clear_form == 0) d = gate("and : " + ci + cl + " " + d);
    if (clear_form == 1) d = gate("mux : d0=GND d1=" + d + " sel=" + ci + cl);
    if (clear_form == 2) d = gate("mux : d0=" + d + " d1=GND sel=" + ci + cl);
    std::string line = "dff " + std::to_string(m_regs[r]) + " \"r" + std::to_string(r) + "\"";
    if (pick(3) == 0) line += " inst=\"top|r" + std::to_string(r) + "\"";
    // A register that powers up high vetoes a recognised clear, so some of these keep the clear in
    // their data logic and the vetoes are exercised as well.
    if (pick(6) == 0) line += " powerup=high";
    line += " : d=" + d + " clk=1.0";
    // A quarter of the registers get an enable from a random pin, another quarter one from the
    // shared controls, and half have none. New enables from holds therefore meet old ones.
    const unsigned ena_form = pick(4);
    if (ena_form == 0) line += " ena=" + inv() + input();
    if (ena_form == 1) line += " ena=" + control();
    if (pick(8) == 0) line += " aclr=" + input();
    m_text += line + "\n";
  }

  std::mt19937& m_rng;
  std::string m_text;
  std::vector<unsigned> m_regs;
  // Starts above the fixed nodes 90 and 91 and grows by one for each gate.
  unsigned m_next = 100;
};

// The steps of the register control-signal rows of the scripts, in their order.
const RTL_SCRIPT_STEP k_sld_rows[] = {
    {"recog_dff_sld_sclr", "ena", ""},
    {"process_unique_ce", "", ""},
    {"recog_dff_sld_sclr", "", ""},
    {"impl_dff_sld_sclr", "", ""},
};

TEST(SldSclr, TwoRunsGiveTheSameNetlist) {
  // The fixed seed makes the eight netlists the same in each run of the test, so a failure can be
  // repeated.
  std::mt19937 rng(0x51D5C12u);
  for (unsigned trial = 0; trial < 8; ++trial) {
    SLD_FUZZ_NET gen(&rng);
    const std::string text = gen.build();
    std::string written[2];
    // Both rounds read the same text into a fresh netlist with a fresh facade, so a difference in
    // the written result can only come from the steps themselves or from state that lives on in
    // the process.
    for (std::string& w : written) {
      // Synthesized names are such process-wide state. Without the reset the second run could go
      // on from where the first stopped and differ in names alone.
      sutil_reset_synthesized_names();
      auto nl = read(text);
      CMP_FACADE_STANDIN facade(4);
      // Runs all four rows, so that the cells made by the implementation are part of the
      // comparison too.
      gw_run_script_rows(nl.get(), &facade, k_sld_rows, 4);
      w = cdb_write_netlist_string(nl.get(), "top");
    }
    EXPECT_TRUE(written[0] == written[1]) << text << "\n" << written[0] << "\n" << written[1];
  }
}

TEST(SldSclrFuzz, RandomRegisteredNetlistsKeepTheirFunction) {
  std::mt19937 rng(0x5C1A5EEDu);
  // Families 4 and 44 wrap registers into cells, 5 strips them.
  const unsigned families[] = {4, 44, 5};
  // Summed over all trials and checked at the end. Without it the test could pass although the
  // generator produced nothing that the recognition takes.
  unsigned recognised = 0;
  // The family goes by the trial number modulo 3, so 510 trials give each of the three families
  // 170 netlists.
  for (unsigned trial = 0; trial < 510; ++trial) {
    SLD_FUZZ_NET gen(&rng);
    const std::string text = gen.build();
    auto nl = read(text);
    const unsigned family = families[trial % 3];
    // Made anew for each trial, since the family is fixed when the facade is constructed.
    CMP_FACADE_STANDIN facade(family);
    // The first three rows alone, to see what the recognition made, then the implementation.
    ASSERT_TRUE(gw_fuzz_trial(nl.get(), [&] { gw_run_script_rows(nl.get(), &facade, k_sld_rows, 3); }))
        << "trial " << trial << "\n" << text;
    // The count has to be taken between the two script runs: the last row wraps the registers into
    // cells or strips them, and afterwards no register would use these controls.
    for (auto it = nl->begin_node_list(); it != nl->end_node_list(); ++it)
      if (is_a_dff_using_sld_sclr(*it)) ++recognised;
    // Starts at the fourth row and runs just that one, going on from the netlist that the first
    // three rows left. A separate trial tells a fault of the implementation from one of the
    // recognition.
    ASSERT_TRUE(gw_fuzz_trial(nl.get(), [&] { gw_run_script_rows(nl.get(), &facade, k_sld_rows + 3, 1); }))
        << "trial " << trial << " family " << family << "\n" << text << "\nafter recognition:\n" << cdb_write_netlist_string(nl.get(), "top");
  }
  // The trials did find clears and loads.
  EXPECT_GT(recognised, 0u);
}

}  // namespace
