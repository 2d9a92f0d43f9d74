// Clock enables hidden in registers' feedback logic, found through BDDs: the collection and
// depth search of feedback cones, the label groups, the enable functions and their selection, the
// gates built for them, garbage collection between groups, and a fuzz through the script step.
// Every rewrite is compared with the netlist before it by the simulator over many clock cycles.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bdd_sgate.h"
#include "bdd_wbdd.h"
#include "cdb_netlist_io.h"
#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "cmp_facade.h"
#include "gw_equiv.h"
#include "gw_script_fuzz.h"
#include "opt_dff_signal.h"
#include "opt_rtl_script.h"
#include "sutil_netlist.h"

namespace {

std::unique_ptr<CDB_SGATE_NETLIST> read(const std::string& body) {
  return cdb_read_netlist_string("gwn 1\nnetlist \"top\"\n" + body + "end\n", "case.gwn");
}

SIM_EQUIV_OPTIONS with_registers() {
  SIM_EQUIV_OPTIONS o;
  o.m_compare_registers = true;
  o.m_cycles = 40;
  return o;
}

CDB_SGATE_NODE* node_named(const CDB_SGATE_NETLIST& nl, const std::string& name) {
  for (auto it = nl.begin_node_list(); it != nl.end_node_list(); ++it)
    if ((*it)->get_name() == name) return *it;
  return nullptr;
}

bool enable_driven(const CDB_SGATE_NETLIST& nl, const char* reg) {
  const CDB_SGATE_NODE* r = node_named(nl, reg);
  const CDB_SGATE_ITERM* e = r ? r->get_input_term(CDB_DFF_ENA) : nullptr;
  return e && e->get_source() != nullptr;
}

// The register's enable as a truth table over the given pins (variable k = pins[k]).
SUTIL_01TBL enable_table(const CDB_SGATE_NETLIST& nl, const char* reg, const std::vector<const char*>& pins) {
  const CDB_SGATE_NODE* r = node_named(nl, reg);
  std::vector<CDB_SGATE_OTERM*> leaves;
  for (const char* p : pins) leaves.push_back(node_named(nl, p)->get_output_term(0));
  return sutil_cone_01tbl(r->get_input_term(CDB_DFF_ENA)->get_source(), leaves);
}

// Ini switches for one case, put back afterwards.
struct INI_SCOPE {
  explicit INI_SCOPE(const std::vector<std::pair<const char*, const char*>>& settings) {
    for (const auto& s : settings) {
      cfg_set_value(s.first, s.second);
      m_keys.push_back(s.first);
    }
  }
  ~INI_SCOPE() {
    for (const char* k : m_keys) cfg_unset_value(k);
  }
  std::vector<const char*> m_keys;
};

// Runs the extraction alone (no structural patterns after it), as the driver calls it.
struct RESULT {
  bool changed = false;
  uint32_t enables = 0;
};
RESULT extract(CDB_SGATE_NETLIST* nl, CMP_FACADE_STANDIN* facade = nullptr, double gc_ratio = 0.0) {
  CMP_FACADE_STANDIN own(0);
  CMP_FACADE_STANDIN* f = facade ? facade : &own;
  WCU_FACADE_UTIL::get_instance()->set_facade(f);
  CDB_SGATE_HIERARCHY hierarchy("top");
  OPT_DFF_SIGNAL_CTX ctx(f);
  if (gc_ratio > 0.0) ctx.m_gc_ratio = gc_ratio;
  ctx.m_netlist = nl;
  ctx.m_hierarchy = &hierarchy;
  nl->prepare_for_use();
  RESULT r;
  r.changed = ctx.create_bdd_clock_enables(0, false);
  r.enables = ctx.m_enable_count;
  EXPECT_EQ(ctx.m_bdd_mgr, nullptr);
  nl->prepare_for_use();
  nl->sweep();
  WCU_FACADE_UTIL::get_instance()->set_facade(nullptr);
  return r;
}

// Pins 1 clk and 2..9 "a".."h"; registers from 20 and their output pins from 60; gates from 100.
std::string pins() {
  std::string s = "input 1 \"clk\"\n";
  for (int i = 0; i < 8; ++i) s += "input " + std::to_string(2 + i) + " \"" + std::string(1, char('a' + i)) + "\"\n";
  return s;
}

// D = (c AND x) OR (NOT c AND Q) in gates, for register `id` named `name`.
std::string gate_hold(int id, const char* name, const char* c, const char* x) {
  const std::string g = std::to_string(100 + 3 * (id - 20));
  const std::string g1 = std::to_string(101 + 3 * (id - 20));
  const std::string g2 = std::to_string(102 + 3 * (id - 20));
  const std::string q = std::to_string(id) + ".0";
  return "and " + g + " : " + c + " " + x + "\nand " + g1 + " : ~" + c + " " + q + "\nor " + g2 + " : " + g + ".0 " +
         g1 + ".0\ndff " + std::to_string(id) + " \"" + name + "\" : d=" + g2 + ".0 clk=1.0\noutput " +
         std::to_string(id + 40) + " \"o_" + name + "\" : " + q + "\n";
}

// ---------------------------------------------------------------------------------------------
// Extraction cases
// ---------------------------------------------------------------------------------------------

struct EXTRACT_CASE {
  const char* name;
  std::string body;
  std::vector<std::pair<const char*, const char*>> ini;
  std::vector<const char*> with_enable;     // registers given an enable
  std::vector<const char*> without_enable;  // registers left without
  const char* enable_pin;                   // when set: the enables are exactly this pin (or its NOT)
  bool enable_inverted;
};

std::vector<EXTRACT_CASE> extract_cases() {
  const std::string two_gate_holds = gate_hold(20, "r1", "2.0", "3.0") + gate_hold(21, "r2", "2.0", "4.0");
  std::vector<EXTRACT_CASE> c;
  c.push_back({"TwoGateHoldsShareEnable", two_gate_holds, {}, {"r1", "r2"}, {}, "a", false});
  c.push_back({"OneGateHoldAlone", gate_hold(20, "r1", "2.0", "3.0"), {}, {}, {"r1"}, nullptr, false});
  c.push_back({"OneGateHoldSingletonsAllowed", gate_hold(20, "r1", "2.0", "3.0"),
               {{"rtl_allow_singleton_clock_enables", "on"}}, {"r1"}, {}, "a", false});
  c.push_back({"OldDataRebuilt", two_gate_holds, {{"rtl_use_old_d_bdd", "on"}}, {"r1", "r2"}, {}, "a", false});
  c.push_back({"CommonTermsSearched", two_gate_holds, {{"rtl_find_common_ena_terms", "on"}}, {"r1", "r2"}, {}, "a",
               false});
  c.push_back({"ComplementEdges", two_gate_holds, {{"rtl_bdd_use_complement_edges", "on"}}, {"r1", "r2"}, {}, "a",
               false});
  c.push_back({"DumbNaming", two_gate_holds, {{"opt_bdd_enable_dumb_naming", "on"}}, {"r1", "r2"}, {}, "a", false});
  c.push_back({"DelayCheck", two_gate_holds, {{"rtl_check_clock_enable_delay", "on"}}, {"r1", "r2"}, {}, "a",
               false});
  c.push_back({"DataIsOwnOutput", "dff 20 \"r1\" : d=20.0 clk=1.0\noutput 60 \"o\" : 20.0\n", {}, {}, {"r1"}, nullptr,
               false});
  // The OR reads Q, its other input is a pin of one fanout: no shared input, so no cone.
  c.push_back({"OrSetSingletonOff", "or 100 : 20.0 2.0\ndff 20 \"r1\" : d=100.0 clk=1.0\noutput 60 \"o\" : 20.0\n",
               {}, {}, {"r1"}, nullptr, false});
  // e = s, new data true: constant data keeps the enable of a single register.
  c.push_back({"OrSetSingletonOn", "or 100 : 20.0 2.0\ndff 20 \"r1\" : d=100.0 clk=1.0\noutput 60 \"o\" : 20.0\n",
               {{"rtl_allow_singleton_clock_enables", "on"}}, {"r1"}, {}, "a", false});
  // D = Q AND NOT r with r shared: e = r, new data false.
  c.push_back({"AndClearShared",
               "and 100 : 20.0 ~2.0\ndff 20 \"r1\" : d=100.0 clk=1.0\noutput 60 \"o\" : 20.0\noutput 61 \"p\" : 2.0\n",
               {}, {"r1"}, {}, "a", false});
  // Data that does not read the register's output holds no enable.
  c.push_back({"NoFeedback",
               "and 100 : 3.0 2.0\nor 101 : 100.0 2.0\ndff 20 \"r1\" : d=101.0 clk=1.0\noutput 60 \"o\" : 20.0\n", {},
               {}, {"r1"}, nullptr, false});
  // An enable in use already: the register is not collected.
  // r1's enable (pin h) is in use: r1 is not collected, and r2 alone keeps no enable.
  std::string enabled = gate_hold(20, "r1", "2.0", "3.0");
  enabled.replace(enabled.find("clk=1.0"), 7, "clk=1.0 ena=9.0");
  c.push_back({"HasEnable", enabled + gate_hold(21, "r2", "2.0", "4.0"), {}, {}, {"r2"}, nullptr, false});
  // The register's output is inverted: its readers see NOT Q, which is no hold.
  c.push_back({"InvertedOutput",
               "and 100 : 20.0 2.0\nand 101 : 21.0 2.0\ndff 20 \"r1\" : d=100.0 clk=1.0\n  out 0 ~\n"
               "dff 21 \"r2\" : d=101.0 clk=1.0\n  out 0 ~\noutput 60 \"o\" : 20.0\noutput 61 \"p\" : 21.0\n",
               {{"rtl_allow_singleton_clock_enables", "on"}}, {}, {"r1", "r2"}, nullptr, false});
  // MUX form with a shared select: one group, both get the select.
  c.push_back({"MuxSharedSelect",
               "mux 100 : d0=20.0 d1=3.0 sel=2.0\nmux 101 : d0=21.0 d1=4.0 sel=2.0\ndff 20 \"r1\" : d=100.0 clk=1.0\n"
               "dff 21 \"r2\" : d=101.0 clk=1.0\noutput 60 \"o\" : 20.0\noutput 61 \"p\" : 21.0\n",
               {}, {"r1", "r2"}, {}, "a", false});
  // Only the data is shared: each group has one register, and its enable is dropped.
  c.push_back({"MuxSharedDataOnly",
               "mux 100 : d0=20.0 d1=4.0 sel=2.0\nmux 101 : d0=21.0 d1=4.0 sel=3.0\ndff 20 \"r1\" : d=100.0 clk=1.0\n"
               "dff 21 \"r2\" : d=101.0 clk=1.0\noutput 60 \"o\" : 20.0\noutput 61 \"p\" : 21.0\n",
               {}, {}, {"r1", "r2"}, nullptr, false});
  // Two disjoint groups, each of two registers, both built.
  c.push_back({"TwoGroups",
               two_gate_holds + gate_hold(22, "r3", "5.0", "6.0") + gate_hold(23, "r4", "5.0", "7.0"), {},
               {"r1", "r2", "r3", "r4"}, {}, nullptr, false});
  c.push_back({"TwoGroupsSlowCollapse",
               two_gate_holds + gate_hold(22, "r3", "5.0", "6.0") + gate_hold(23, "r4", "5.0", "7.0"),
               {{"opt_dont_speedup_bddce_collapse_label_map", "on"}}, {"r1", "r2", "r3", "r4"}, {}, nullptr, false});
  return c;
}

class DffBddExtract : public ::testing::TestWithParam<EXTRACT_CASE> {};

TEST_P(DffBddExtract, KeepsTheFunction) {
  const EXTRACT_CASE& c = GetParam();
  INI_SCOPE ini(c.ini);
  auto nl = read(pins() + c.body);
  auto before = clone_netlist(*nl);
  const RESULT r = extract(nl.get());
  EXPECT_TRUE(expect_same_function(*before, *nl, with_registers()));
  EXPECT_EQ(r.changed, !c.with_enable.empty());
  EXPECT_EQ(r.enables, c.with_enable.size());
  for (const char* reg : c.with_enable) {
    EXPECT_TRUE(enable_driven(*nl, reg)) << reg;
    if (c.enable_pin) {
      EXPECT_TRUE(enable_table(*nl, reg, {c.enable_pin}).is_var(0, c.enable_inverted)) << reg;
    }
  }
  for (const char* reg : c.without_enable) EXPECT_FALSE(enable_driven(*nl, reg)) << reg;
}

INSTANTIATE_TEST_SUITE_P(Cases, DffBddExtract, ::testing::ValuesIn(extract_cases()),
                         [](const ::testing::TestParamInfo<EXTRACT_CASE>& i) { return std::string(i.param.name); });


// D = Q AND c AND c ... through `levels` single-fanout ANDs, c shared: the cone reaches Q at
// depth `levels`. e = NOT c with constant new data, kept for a single register.
std::string and_chain(int levels) {
  std::string s = "and 100 : 20.0 2.0\n";
  for (int k = 1; k < levels; ++k)
    s += "and " + std::to_string(100 + k) + " : " + std::to_string(99 + k) + ".0 2.0\n";
  s += "dff 20 \"r1\" : d=" + std::to_string(99 + levels) + ".0 clk=1.0\noutput 60 \"o\" : 20.0\n"
       "output 61 \"s\" : 2.0\n";
  return s;
}

TEST(DffBddEnable, ConeDepthIsLimitedToSixteen) {
  for (int levels : {1, 16, 17}) {
    auto nl = read(pins() + and_chain(levels));
    auto before = clone_netlist(*nl);
    const RESULT r = extract(nl.get());
    EXPECT_TRUE(expect_same_function(*before, *nl, with_registers())) << levels;
    EXPECT_EQ(enable_driven(*nl, "r1"), levels <= 16) << levels;
    if (levels <= 16) {
      EXPECT_TRUE(enable_table(*nl, "r1", {"a"}).is_var(0, true)) << levels;
    }
    EXPECT_EQ(r.changed, levels <= 16);
  }
}

// Option 494 raises the number of registers an enable must serve.
TEST(DffBddEnable, ProjectOptionSetsMinimumWidth) {
  for (const char* width : {"2", "3"}) {
    auto nl = read(pins() + gate_hold(20, "r1", "2.0", "3.0") + gate_hold(21, "r2", "2.0", "4.0"));
    auto before = clone_netlist(*nl);
    CMP_FACADE_STANDIN facade(0);
    std::string error;
    ASSERT_TRUE(facade.set_project_option(494, width, &error)) << error;
    const RESULT r = extract(nl.get(), &facade);
    EXPECT_TRUE(expect_same_function(*before, *nl, with_registers()));
    EXPECT_EQ(r.enables, std::string(width) == "2" ? 2u : 0u) << width;
  }
}

// Label groups: the registers' output labels after collection, collapse and assignment.
struct GROUP_CASE {
  const char* name;
  std::string body;
  bool same_group;
};

std::vector<GROUP_CASE> group_cases() {
  // The selects are read by pins too, so that each MUX has a shared input.
  const std::string regs = "dff 20 \"r1\" : d=100.0 clk=1.0\ndff 21 \"r2\" : d=101.0 clk=1.0\n"
                           "output 60 \"o\" : 20.0\noutput 61 \"p\" : 21.0\noutput 62 \"s\" : 2.0\n"
                           "output 63 \"t\" : 3.0\n";
  return {
      {"SharedSelect", "mux 100 : d0=20.0 d1=3.0 sel=2.0\nmux 101 : d0=21.0 d1=4.0 sel=2.0\n" + regs, true},
      {"SharedDataOnly", "mux 100 : d0=20.0 d1=4.0 sel=2.0\nmux 101 : d0=21.0 d1=4.0 sel=3.0\n" + regs, false},
      {"Disjoint", "mux 100 : d0=20.0 d1=4.0 sel=2.0\nmux 101 : d0=21.0 d1=5.0 sel=3.0\n" + regs, false},
      {"SharedGateInput", gate_hold(20, "r1", "2.0", "3.0") + gate_hold(21, "r2", "2.0", "4.0"), true},
  };
}

class DffBddGroups : public ::testing::TestWithParam<GROUP_CASE> {};

TEST_P(DffBddGroups, LabelsJoinConesThatShareLogic) {
  const GROUP_CASE& c = GetParam();
  for (const char* slow : {"off", "on"}) {
    INI_SCOPE ini(std::vector<std::pair<const char*, const char*>>{{"opt_dont_speedup_bddce_collapse_label_map", slow}});
    auto nl = read(pins() + c.body);
    OPT_DFF_SIGNAL_CTX ctx;
    ctx.m_netlist = nl.get();
    nl->prepare_for_use();
    nl->sort_by_dag_order(0);
    ASSERT_TRUE(ctx.collect_enable_dffs(false));
    ASSERT_EQ(ctx.m_ena_dff_vec.size(), 2u);
    ctx.collapse_label_map();
    ctx.assign_dff_labels();
    const int l1 = node_named(*nl, "r1")->get_output_term(0)->get_scratch();
    const int l2 = node_named(*nl, "r2")->get_output_term(0)->get_scratch();
    EXPECT_GT(l1, 0);
    EXPECT_GT(l2, 0);
    EXPECT_EQ(l1 == l2, c.same_group) << slow;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DffBddGroups, ::testing::ValuesIn(group_cases()),
                         [](const ::testing::TestParamInfo<GROUP_CASE>& i) { return std::string(i.param.name); });

// Older labels absorbed by newer ones resolve to the newest, with or without path compression.
TEST(DffBddEnable, LabelMapCollapsesChains) {
  for (const char* slow : {"off", "on"}) {
    INI_SCOPE ini(std::vector<std::pair<const char*, const char*>>{{"opt_dont_speedup_bddce_collapse_label_map", slow}});
    OPT_DFF_SIGNAL_CTX ctx;
    ctx.m_label_map = {{1, 2}, {2, 4}, {3, 4}, {4, 6}, {5, 6}};
    ctx.collapse_label_map();
    for (const auto& e : ctx.m_label_map) EXPECT_EQ(e.second, 6) << e.first << " " << slow;
  }
}

// The selection rules on BDDs made by hand: users, literal gain, enable support, size.
TEST(DffBddEnable, KeepEnableRules) {
  auto nl = read(pins() + gate_hold(20, "r1", "2.0", "3.0"));
  CDB_SGATE_NODE* reg = node_named(*nl, "r1");
  struct CASE {
    const char* name;
    int ena_vars;      // enable = OR of variables 0..ena_vars-1
    int old_vars;      // old data = AND of variables 20..20+old_vars-1 (OR the enable's)
    int new_vars;      // new data = AND of variables 20..; 0: constant
    int users;
    bool singletons;
    bool kept;
  };
  const CASE cases[] = {
      {"SharedAndSimpler", 1, 4, 1, 2, false, true},
      {"SingleUser", 1, 4, 1, 1, false, false},
      {"SingleUserSingletonsAllowed", 1, 4, 1, 1, true, true},
      {"ConstantDataSingleUser", 1, 4, 0, 1, false, true},
      {"LiteralGainOne", 1, 3, 2, 2, false, false},
      {"SixteenEnableVars", 16, 4, 1, 2, false, true},
      {"SeventeenEnableVars", 17, 4, 1, 2, false, false},
      {"SeventeenEnableVarsConstantData", 17, 4, 0, 2, false, true},
  };
  for (const CASE& c : cases) {
    OPT_DFF_SIGNAL_CTX ctx;
    ctx.m_netlist = nl.get();
    ctx.m_allow_singleton_enables = c.singletons;
    ctx.m_bdd_mgr = new BDD_WBDD_MGR(40, 1000, 1000, false, false);
    {
      BDD_WBDD_MGR* m = ctx.m_bdd_mgr;
      BDD_WBDD ena = m->false_bdd();
      for (int v = 0; v < c.ena_vars; ++v) ena |= m->ithvar(v);
      BDD_WBDD old_d = m->true_bdd();
      for (int v = 0; v < c.old_vars; ++v) old_d &= m->ithvar(20 + v);
      BDD_WBDD new_d = m->true_bdd();
      for (int v = 0; v < c.new_vars; ++v) new_d &= m->ithvar(20 + v);
      ctx.m_ena_usage_map[static_cast<int>(ena.node_index())] = c.users;
      EXPECT_EQ(ctx.keep_enable(reg, ena, new_d, old_d), c.kept) << c.name;
    }
  }
}

// With dumb naming the new gates are named after the group's first register; otherwise the
// "bdd_ena" names go on comb gates only, and the builder's MUXes stay unnamed.
TEST(DffBddEnable, NewGatesNamedAfterTheFirstRegisterWithDumbNaming) {
  for (const char* dumb : {"off", "on"}) {
    INI_SCOPE ini(std::vector<std::pair<const char*, const char*>>{{"opt_bdd_enable_dumb_naming", dumb}});
    auto nl = read(pins() + gate_hold(20, "r1", "2.0", "3.0") + gate_hold(21, "r2", "2.0", "4.0"));
    auto before = clone_netlist(*nl);
    extract(nl.get());
    EXPECT_TRUE(expect_same_function(*before, *nl, with_registers()));
    unsigned named = 0, bdd_ena = 0;
    for (auto it = nl->begin_node_list(); it != nl->end_node_list(); ++it) {
      const HDB_INSTANCE_NAME* n = (*it)->get_instance_name();
      if (!n) continue;
      if (n->get_string().rfind("r1~mux", 0) == 0) ++named;
      if (n->get_string().find("bdd_ena") != std::string::npos) ++bdd_ena;
    }
    EXPECT_EQ(named > 0, std::string(dumb) == "on") << dumb;
    EXPECT_EQ(bdd_ena, 0u) << dumb;
  }
}

// A garbage collection between groups keeps the registers still pending.
TEST(DffBddEnable, GarbageCollectionBetweenGroupsKeepsPendingRegisters) {
  std::string body;
  const char* names[] = {"r1", "r2", "r3", "r4", "r5", "r6"};
  for (int g = 0; g < 3; ++g)
    for (int k = 0; k < 2; ++k)
      body += gate_hold(20 + 2 * g + k, names[2 * g + k], (std::to_string(2 + g) + ".0").c_str(),
                        (std::to_string(5 + k) + ".0").c_str());
  for (double ratio : {1.0, 100.0}) {
    auto nl = read(pins() + body);
    auto before = clone_netlist(*nl);
    const RESULT r = extract(nl.get(), nullptr, ratio);
    EXPECT_TRUE(expect_same_function(*before, *nl, with_registers())) << ratio;
    EXPECT_EQ(r.enables, 6u) << ratio;
    for (const char* n : names) EXPECT_TRUE(enable_driven(*nl, n)) << n << " " << ratio;
  }
}

// ---------------------------------------------------------------------------------------------
// Fuzz through the script step
// ---------------------------------------------------------------------------------------------

// Registers whose data hide enables in gates: holds in AND/OR form and in MUX form, set and clear
// gates, two-level enables, data from other registers, and some registers without feedback or with
// an enable of their own. Selects are drawn from few pins, so that registers share them.
class BDD_FUZZ_NET {
 public:
  explicit BDD_FUZZ_NET(std::mt19937* rng) : m_rng(*rng) {}

  std::string build() {
    m_text = pins();
    const unsigned regs = 2 + pick(6);
    for (unsigned i = 0; i < regs; ++i) m_regs.push_back(20 + i);
    for (unsigned r : m_regs) add_register(r);
    for (unsigned r : m_regs) m_text += "output " + std::to_string(r + 40) + " \"o" + std::to_string(r) + "\" : " +
                                        std::to_string(r) + ".0\n";
    return m_text;
  }

 private:
  unsigned pick(unsigned n) { return static_cast<unsigned>(m_rng() % n); }
  bool coin() { return pick(2) == 0; }
  std::string inv() { return pick(4) == 0 ? "~" : ""; }
  std::string select() { return std::to_string(2 + pick(3)) + ".0"; }
  std::string input() { return std::to_string(2 + pick(8)) + ".0"; }
  std::string gate(const std::string& kind_and_inputs) {
    const unsigned id = m_next++;
    m_text += kind_and_inputs.substr(0, kind_and_inputs.find(' ')) + " " + std::to_string(id) +
              kind_and_inputs.substr(kind_and_inputs.find(' ')) + "\n";
    return std::to_string(id) + ".0";
  }
  // Data: an input, another register's output or a small gate over them.
  std::string data() {
    switch (pick(4)) {
      case 0: return std::to_string(m_regs[pick(static_cast<unsigned>(m_regs.size()))]) + ".0";
      case 1: return gate(std::string(coin() ? "and" : "xor") + " : " + inv() + input() + " " + inv() + input());
      default: return input();
    }
  }
  void add_register(unsigned r) {
    const std::string q = std::to_string(r) + ".0";
    const std::string c = select();
    std::string d;
    switch (pick(7)) {
      case 0: {
        const std::string x = data();
        d = gate("or : " + gate("and : " + c + " " + x) + " " + gate("and : ~" + c + " " + q));
        break;
      }
      case 1: d = gate("mux : d0=" + q + " d1=" + data() + " sel=" + c); break;
      case 2: d = gate("mux : d0=" + data() + " d1=" + q + " sel=~" + c); break;
      case 3: d = gate("or : " + q + " " + inv() + c); break;
      case 4: d = gate("and : " + q + " " + inv() + c); break;
      case 5: {
        const std::string inner = gate("mux : d0=" + q + " d1=" + data() + " sel=" + select());
        d = gate("mux : d0=" + q + " d1=" + inner + " sel=" + c);
        break;
      }
      default: d = data(); break;
    }
    std::string line = "dff " + std::to_string(r) + " \"r" + std::to_string(r) + "\" : d=" + inv() + d + " clk=1.0";
    if (pick(8) == 0) line += " ena=" + input();
    m_text += line + "\n";
    if (pick(16) == 0) m_text += "  out 0 ~\n";
  }

  std::mt19937& m_rng;
  std::string m_text;
  std::vector<unsigned> m_regs;
  unsigned m_next = 100;
};

::testing::AssertionResult same_with_registers(const CDB_SGATE_NETLIST& before, CDB_SGATE_NETLIST* after) {
  return expect_same_function(before, *after, with_registers());
}

TEST(DffBddEnableFuzz, HiddenEnablesKeepTheFunction) {
  std::mt19937 rng(0xBDDCE5EDu);
  const unsigned families[] = {0, 51};
  const RTL_SCRIPT_STEP rows[] = {{"infer_dff_signals", "all", ""}};
  unsigned enabled = 0;
  for (unsigned trial = 0; trial < 600; ++trial) {
    BDD_FUZZ_NET gen(&rng);
    const std::string text = gen.build();
    const unsigned family = families[trial % 2];
    // Singletons, the widening of enables, the old data and complement edges in turn.
    INI_SCOPE ini(std::vector<std::pair<const char*, const char*>>{
        {"rtl_allow_singleton_clock_enables", trial % 3 == 0 ? "on" : "off"},
        {"rtl_find_common_ena_terms", trial % 4 == 1 ? "on" : "off"},
        {"rtl_use_old_d_bdd", trial % 7 == 2 ? "on" : "off"},
        {"rtl_bdd_use_complement_edges", trial % 5 == 3 ? "on" : "off"}});
    auto nl = read(text);
    CMP_FACADE_STANDIN facade(family);
    // Synthesised names count per process: both runs of a comparison start from the same count.
    sutil_reset_synthesized_names();
    ASSERT_TRUE(gw_fuzz_trial(nl.get(), [&] { gw_run_script_rows(nl.get(), &facade, rows, 1); }, {},
                              same_with_registers))
        << "trial " << trial << " family " << family << "\n" << text;
    for (auto it = nl->begin_node_list(); it != nl->end_node_list(); ++it) {
      const CDB_SGATE_ITERM* e =
          (*it)->get_sgate_type() == CDB_SGATE_DFF_ENUM ? (*it)->get_input_term(CDB_DFF_ENA) : nullptr;
      if (e && e->get_source()) ++enabled;
    }
    // The same netlist and settings give the same netlist, byte for byte.
    if (trial % 10 == 0) {
      auto again = read(text);
      sutil_reset_synthesized_names();
      gw_run_script_rows(again.get(), &facade, rows, 1);
      // The run leaves the netlist outside its hierarchy: the name is given.
      EXPECT_EQ(cdb_write_netlist_string(nl.get(), "top"), cdb_write_netlist_string(again.get(), "top")) << "trial " << trial;
    }
  }
  EXPECT_GT(enabled, 0u);
}

// The extraction alone, twice on the same netlist: byte-identical results.
TEST(DffBddEnable, TwoRunsGiveTheSameNetlist) {
  const std::string text = pins() + gate_hold(20, "r1", "2.0", "3.0") + gate_hold(21, "r2", "2.0", "4.0") +
                           gate_hold(22, "r3", "5.0", "6.0") + gate_hold(23, "r4", "5.0", "3.0");
  auto a = read(text);
  auto b = read(text);
  sutil_reset_synthesized_names();
  extract(a.get());
  sutil_reset_synthesized_names();
  extract(b.get());
  EXPECT_TRUE(enable_driven(*a, "r4"));
  EXPECT_EQ(cdb_write_netlist_string(a.get(), "top"), cdb_write_netlist_string(b.get(), "top"));
}

}  // namespace
