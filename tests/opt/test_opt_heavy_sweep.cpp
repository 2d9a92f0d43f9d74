// The heavy sweep: 2:1 MUX, comb-tree, XOR and state-buffer rules.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "cdb_netlist_io.h"
#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "gw_equiv.h"
#include "msg_internal_error.h"
#include "opt_operator.h"
#include "opt_operator_util.h"
#include "opt_rtl_script.h"

namespace {

unsigned count_of(const CDB_SGATE_NETLIST* nl, CDB_SGATE_TYPE type) {
  unsigned n = 0;
  for (CDB_SGATE_NODE* node : nl->get_nodes()) n += node->get_sgate_type() == type;
  return n;
}

CDB_SGATE_NODE* node_id(CDB_SGATE_NETLIST* nl, uint32_t id) {
  for (CDB_SGATE_NODE* n : nl->get_nodes())
    if (n->get_id() == id) return n;
  return nullptr;
}

// Pins a, b, s; the gate under test is node 10 and drives output y.
std::string one_gate(const std::string& body) {
  return "gwn 1\nnetlist \"h\"\ninput 1 \"a\"\ninput 2 \"b\"\ninput 3 \"s\"\n" + body +
         "\noutput 20 \"y\" : 10.0\nend\n";
}

struct SWEEP_CASE {
  const char* name;
  std::string body;
  bool changes;
  CDB_SGATE_TYPE type;  // a node kind whose count the rule changes (or keeps)
  unsigned remaining;   // how many of that kind are left
};

class HeavySweepRule : public ::testing::TestWithParam<SWEEP_CASE> {};

}  // namespace

TEST_P(HeavySweepRule, KeepsTheFunction) {
  const SWEEP_CASE& c = GetParam();
  auto before = cdb_read_netlist_string(one_gate(c.body), "fixture");
  auto nl = cdb_read_netlist_string(one_gate(c.body), "fixture");
  RTL_OPERATOR op;
  EXPECT_EQ(opt_heavy_sweep(&op, nl.get(), false), c.changes);
  EXPECT_EQ(cdb_check_netlist(nl.get()), "");
  EXPECT_TRUE(expect_same_function(*before, *nl));
  EXPECT_EQ(count_of(nl.get(), c.type), c.remaining);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeavySweepRule,
    ::testing::Values(
        // 2:1 MUXes.
        SWEEP_CASE{"mux_constant_select", "mux 10 : d0=1.0 d1=2.0 sel=VCC", true, CDB_SGATE_MUX_ENUM, 0},
        SWEEP_CASE{"mux_equal_data", "mux 10 : d0=1.0 d1=1.0 sel=3.0", true, CDB_SGATE_MUX_ENUM, 0},
        SWEEP_CASE{"mux_complementary_data", "mux 10 : d0=1.0 d1=~1.0 sel=3.0", true, CDB_SGATE_MUX_ENUM, 0},
        SWEEP_CASE{"mux_d1_from_select", "mux 10 : d0=1.0 d1=3.0 sel=3.0", true, CDB_SGATE_MUX_ENUM, 0},
        SWEEP_CASE{"mux_d1_from_inverted_select", "mux 10 : d0=1.0 d1=~3.0 sel=3.0", true, CDB_SGATE_MUX_ENUM, 0},
        SWEEP_CASE{"mux_d0_from_select", "mux 10 : d0=~3.0 d1=2.0 sel=~3.0", true, CDB_SGATE_MUX_ENUM, 0},
        SWEEP_CASE{"mux_inverted_output", "mux 10 : d0=1.0 d1=3.0 sel=3.0\n  out 0 ~", true, CDB_SGATE_MUX_ENUM, 0},
        SWEEP_CASE{"mux_plain", "mux 10 : d0=1.0 d1=2.0 sel=3.0", false, CDB_SGATE_MUX_ENUM, 1},
        // Comb trees: the AND tree of 10 and 11 reads a twice; x AND NOT x is 0.
        SWEEP_CASE{"and_tree_repeats", "and 11 : 1.0 2.0\nand 10 : 11.0 1.0", true, CDB_SGATE_COMB_ENUM, 1},
        SWEEP_CASE{"and_tree_complement", "and 11 : 1.0 2.0\nand 10 : 11.0 ~1.0", true, CDB_SGATE_COMB_ENUM, 0},
        SWEEP_CASE{"or_tree_complement", "or 11 : 1.0 2.0\nor 10 : ~1.0 11.0", true, CDB_SGATE_COMB_ENUM, 0},
        SWEEP_CASE{"or_repeats", "or 10 : 1.0 2.0 1.0", true, CDB_SGATE_COMB_ENUM, 1},
        SWEEP_CASE{"xor_repeats", "xor 10 : 1.0 2.0 1.0", true, CDB_SGATE_COMB_ENUM, 0},
        SWEEP_CASE{"xor_complement", "xor 10 : 1.0 2.0 ~1.0", true, CDB_SGATE_COMB_ENUM, 0},
        // An inverted subtree is a leaf, not part of the tree.
        SWEEP_CASE{"and_inverted_subtree", "and 11 : 1.0 2.0\nand 10 : ~11.0 1.0", false, CDB_SGATE_COMB_ENUM, 2},
        // A shared subtree (two fanouts) is a leaf too.
        SWEEP_CASE{"and_shared_subtree", "and 11 : 1.0 2.0\nand 10 : 11.0 1.0\noutput 21 \"z\" : 11.0", false,
                   CDB_SGATE_COMB_ENUM, 2}),
    [](const ::testing::TestParamInfo<SWEEP_CASE>& info) { return std::string(info.param.name); });

TEST(HeavySweep, TreeLeavesBelowDepthFiveAreNotCompared) {
  // A chain of seven single-fanout ANDs reading a at its top gate and at its bottom gate.
  std::string chain = "and 16 : 1.0 2.0\n";
  for (int id = 15; id >= 11; --id) chain += "and " + std::to_string(id) + " : " + std::to_string(id + 1) + ".0 2.0\n";
  auto deep = cdb_read_netlist_string(one_gate(chain + "and 10 : 11.0 1.0"), "fixture");
  RTL_OPERATOR op;
  std::vector<CDB_SGATE_ITERM*> leaves;
  opt_collect_comb_tree_leaves(&op, node_id(deep.get(), 10), &leaves, 5);
  EXPECT_EQ(leaves.size(), 7u);  // five levels expanded: the sixth gate's output is a leaf
  // b repeats within depth five: pairs of b are still found, but a (at depth 6) is not.
  auto before = clone_netlist(*deep);
  EXPECT_TRUE(opt_simplify_comb_tree_pairs(&op, node_id(deep.get(), 10)));
  EXPECT_TRUE(node_id(deep.get(), 10)->get_input_term(1)->get_source() != nullptr);  // the top a stays
  EXPECT_TRUE(expect_same_function(*before, *deep));
}

TEST(HeavySweep, XorInversionsMoveToTheOutput) {
  struct CASE {
    const char* inputs;
    bool fanout_inverted;
  };
  for (const CASE& c : {CASE{"~1.0 ~2.0", false}, CASE{"~1.0 ~2.0 ~3.0", true}, CASE{"~1.0 2.0", true}}) {
    auto nl = cdb_read_netlist_string(one_gate(std::string("xor 10 : ") + c.inputs), "fixture");
    auto before = clone_netlist(*nl);
    CDB_SGATE_NODE* x = node_id(nl.get(), 10);
    EXPECT_EQ(opt_normalize_xor_inversions(x), c.fanout_inverted) << c.inputs;
    for (CDB_SGATE_ITERM* t : x->iterms()) EXPECT_FALSE(t->is_inverted());
    EXPECT_FALSE(x->get_single_oterm()->is_inverted());
    EXPECT_EQ(x->get_single_oterm()->first_fanout()->is_inverted(), c.fanout_inverted);
    EXPECT_TRUE(expect_same_function(*before, *nl));
  }
  // An output that carries an inversion already keeps its value.
  auto nl = cdb_read_netlist_string(one_gate("xor 10 : ~1.0 2.0\n  out 0 ~"), "fixture");
  auto before = clone_netlist(*nl);
  opt_normalize_xor_inversions(node_id(nl.get(), 10));
  EXPECT_TRUE(expect_same_function(*before, *nl));
}

TEST(HeavySweep, MissingMuxInputIsAnInternalError) {
  auto nl = cdb_read_netlist_string(one_gate("mux 10 : d0=1.0 d1=2.0"), "fixture", nullptr, CDB_READ_AS_WRITTEN);
  std::string condition;
  try {
    opt_simplify_21mux(node_id(nl.get(), 10), nl.get());
  } catch (const MSG_INTERNAL_ERROR_EXCEPTION& e) {
    condition = e.condition();
  }
  EXPECT_EQ(condition, "Missing input connections on a 2:1 MUX");
}

// Step heavy_sweep_pass with "pre_bus_mux" leaves 2:1 MUXes alone; without it they go.
TEST(HeavySweep, PreBusMuxLeavesMuxesAlone) {
  for (const char* arg : {"pre_bus_mux", ""}) {
    CDB_SGATE_HIERARCHY hierarchy("top");
    hierarchy.set_netlist(cdb_read_netlist_string(one_gate("mux 10 : d0=1.0 d1=1.0 sel=3.0"), "fixture").release());
    auto before = clone_netlist(*hierarchy.get_netlist());
    const RTL_SCRIPT_STEP rows[] = {{"heavy_sweep_pass", arg, ""}};
    RTL_SCRIPT script;
    script.process_script(hierarchy.get_netlist(), &hierarchy, nullptr, nullptr, SCRIPT_FROM_ARRAY, rows, 1, nullptr,
                          nullptr);
    EXPECT_TRUE(expect_same_function(*before, *hierarchy.get_netlist()));
    EXPECT_EQ(count_of(hierarchy.get_netlist(), CDB_SGATE_MUX_ENUM), *arg ? 1u : 0u) << arg;
  }
}

// State buffers of a state machine whose input is a known constant.
namespace {

struct STATE_CASE {
  const char* name;
  const char* feed;   // the state buffer's input
  bool reset;         // the buffer is the machine's reset state
  bool protected_fo;  // the gate it feeds is protected by a protect buffer
  bool propagated;
};

class HeavySweepState : public ::testing::TestWithParam<STATE_CASE> {};

}  // namespace

TEST_P(HeavySweepState, PropagatesOnlyWhereTheMachineAllows) {
  const STATE_CASE& c = GetParam();
  // 5 protect buffer from the constant, 6 state buffer, 7 AND with a, optionally protected by 8.
  std::string text = std::string("gwn 1\nnetlist \"sm\"\ninput 1 \"a\"\nbuf 5 type=12 : ") + c.feed +
                     "\nstate 6 : 5.0\nand 7 : 6.0 1.0\n" + (c.protected_fo ? "buf 8 type=12 : 7.0\n" : "") +
                     "output 20 \"y\" : " + (c.protected_fo ? "8.0" : "7.0") + "\nend\n";
  CDB_SGATE_HIERARCHY hierarchy("top");
  hierarchy.set_netlist(cdb_read_netlist_string(text, "fixture").release());
  CDB_SGATE_NETLIST* nl = hierarchy.get_netlist();
  hierarchy.set_hierarchy_pointers(nl);
  auto* machine = new CDB_STATE_MACHINE();
  machine->m_path = "top|fsm";
  machine->m_states.push_back(node_id(nl, 6));
  if (c.reset) machine->m_reset_state = node_id(nl, 6);
  else machine->m_reset_state = node_id(nl, 1);  // another state
  hierarchy.get_machines().push_back(machine);
  auto before = clone_netlist(*nl);
  EXPECT_EQ(opt_propagate_state_constant(node_id(nl, 6)), c.propagated);
  EXPECT_TRUE(expect_same_function(*before, *nl));
  EXPECT_EQ(node_id(nl, 7)->get_input_term(0)->get_source() == nullptr, c.propagated);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeavySweepState,
    ::testing::Values(STATE_CASE{"not_reset_from_vcc", "VCC", false, false, false},
                      STATE_CASE{"reset_from_vcc", "VCC", true, false, true},
                      STATE_CASE{"reset_from_vcc_protected_fanout", "VCC", true, true, false},
                      STATE_CASE{"not_reset_from_gnd", "GND", false, false, true},
                      STATE_CASE{"reset_from_gnd", "GND", true, false, false},
                      STATE_CASE{"not_reset_from_inverted_vcc", "~VCC", false, false, true}),
    [](const ::testing::TestParamInfo<STATE_CASE>& info) { return std::string(info.param.name); });

TEST(HeavySweep, StatesOffBySwitch) {
  const char* text = "gwn 1\nnetlist \"sm\"\ninput 1 \"a\"\nstate 6 : GND\nand 7 : 6.0 1.0\noutput 20 \"y\" : 7.0\nend\n";
  for (bool off : {false, true}) {
    CDB_SGATE_HIERARCHY hierarchy("top");
    hierarchy.set_netlist(cdb_read_netlist_string(text, "fixture").release());
    hierarchy.set_hierarchy_pointers(hierarchy.get_netlist());
    auto* machine = new CDB_STATE_MACHINE();
    machine->m_states.push_back(node_id(hierarchy.get_netlist(), 6));
    machine->m_reset_state = node_id(hierarchy.get_netlist(), 1);
    hierarchy.get_machines().push_back(machine);
    if (off) cfg_set_value("opt_no_heavy_sweep_states", "on");
    RTL_OPERATOR op;
    EXPECT_EQ(opt_heavy_sweep(&op, hierarchy.get_netlist(), false), !off);
  }
}
