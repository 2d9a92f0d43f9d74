// Sub-netlists: cutting gates out, working on the copy and stitching it back in every mode, with
// the simulator judging the parent before and after.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cdb_netlist_io.h"
#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "cmp_facade.h"
#include "map_lut.h"
#include "gw_choice_check.h"
#include "gw_debug_capture.h"
#include "gw_equiv.h"
#include "msg_internal_error.h"
#include "opt_other_subnet.h"
#include "opt_rtl_script.h"
#include "sutil_subnet.h"
#include "gw_internal_error.h"

namespace {

// The ways a test puts the copy back. PLAIN replaces the cut gates, KEEP and KEEP_NAMES leave them
// in the parent beside the new logic, and CHOICE joins old and new logic through a choice
// operator. KEEP_NAMES differs from KEEP only in also moving names.
enum STITCH_MODE { PLAIN, KEEP, KEEP_NAMES, CHOICE };
// The text becomes part of the parameterized test names, so it may hold only letters, digits and
// underscores and must differ between modes. CHOICE takes the default branch, so a new mode needs
// its own case or it would share that name.
const char* mode_name(STITCH_MODE m) {
  switch (m) {
    case PLAIN: return "plain";
    case KEEP: return "keep";
    case KEEP_NAMES: return "keep_names";
    default: return "choice";
  }
}

// Linear search by id, returning null when no node has it. The tests use the null result too:
// after a plain stitch it shows that a cut gate has left the parent, which works because the
// stitched-in gates do not take over the old ids.
CDB_SGATE_NODE* node_id(const CDB_SGATE_NETLIST* nl, uint32_t id) {
  for (CDB_SGATE_NODE* n : nl->get_nodes())
    if (n->get_id() == id) return n;
  return nullptr;
}

// Keeps the order of the ids. An id that the netlist lacks puts a null into the result, so callers
// list only ids that appear in their fixture.
std::vector<CDB_SGATE_NODE*> nodes_by_id(const CDB_SGATE_NETLIST* nl, const std::vector<uint32_t>& ids) {
  std::vector<CDB_SGATE_NODE*> v;
  for (uint32_t id : ids) v.push_back(node_id(nl, id));
  return v;
}

// cast_to_operator gives null for a node that is no operator, so both conditions are needed before
// the operator type can be read.
std::vector<CDB_SGATE_OPERATOR*> choices_of(const CDB_SGATE_NETLIST* nl) {
  std::vector<CDB_SGATE_OPERATOR*> v;
  for (CDB_SGATE_NODE* n : nl->get_nodes())
    if (CDB_SGATE_OPERATOR* op = n->cast_to_operator())
      if (op->get_oper_type() == CDB_OPER_CHOICE) v.push_back(op);
  return v;
}

// The number of (pattern, bit) pairs on which a choice operator's two sides differed.
uint64_t choice_mismatches(const CDB_SGATE_NETLIST& nl, unsigned cycles = 24) {
  // The fixed seed makes the patterns the same on each run, so a mismatch can be reproduced. Zero
  // means the two sides agreed on the simulated patterns, which is not a proof for all inputs.
  return gw_choice_mismatches(nl, cycles, 0x9E3779B97F4A7C15ull);
}

// Stitches in the given mode; choice stitches also check both sides agree.
void stitch(OPT_OTHER_SUBNET& sub, STITCH_MODE mode) {
  // The first flag of stitch_back keeps the cut gates in the parent; the second moves their names
  // onto the logic that replaces them. After KEEP and KEEP_NAMES the caller still has to call
  // delete_original_gates if the old gates must go.
  switch (mode) {
    case PLAIN: sub.stitch_back(false, false); break;
    case KEEP: sub.stitch_back(true, false); break;
    case KEEP_NAMES: sub.stitch_back(true, true); break;
    case CHOICE: sub.stitch_back_with_choice(); break;
  }
}

// Registers are compared as well as output pins, so a stitch that damages a register is noticed
// even if the damage does not reach an output in the simulated cycles.
SIM_EQUIV_OPTIONS with_registers() {
  SIM_EQUIV_OPTIONS o;
  o.m_compare_registers = true;
  return o;
}

// ---------------------------------------------------------------------------------------------
// Table of cut-and-stitch cases
// ---------------------------------------------------------------------------------------------

struct CUT_CASE {
  const char* name;
  const char* netlist;
  // Ids of the gates to cut, as numbered in the netlist text. An empty list is a valid cut.
  std::vector<uint32_t> members;
  unsigned fanins, fanouts;  // pins of the sub-netlist
  bool sweep_inside;         // run a one-row "sweep" script on the copy first
};

// a, b, c, clk; a registered xor-and cone; the members feed a register, an output and each other.
const char* k_registered = R"(gwn 1
netlist "r"
input 1 "a"
input 2 "b"
input 3 "c"
input 4 "clk"
and 10 inst="top|u|g10" : 1.0 ~2.0
  out 0 inst="top|u|g10"
xor 11 inst="top|u|g11" : 10.0 3.0
  out 0 inst="top|u|g11"
or 12 : ~11.0 14.0
dff 14 "q" : d=12.0 clk=4.0
or 13 : 14.0 ~10.0
output 20 "y" : 13.0
output 21 "z" : ~11.0
end
)";

// Members right on the primary pins: their inputs are pins and their outputs drive pins.
const char* k_at_pins = R"(gwn 1
netlist "p"
input 1 "a"
input 2 "b"
and 10 : 1.0 2.0
xor 11 : 10.0 ~1.0
output 20 "y" : 11.0
output 21 "w" : ~10.0
output 22 "v" : 1.0
end
)";

// A constant input that the copy's sweep folds away, under a register.
const char* k_foldable = R"(gwn 1
netlist "f"
input 1 "a"
input 2 "b"
input 4 "clk"
and 10 : 1.0 VCC
or 11 : 10.0 ~2.0 GND
dff 12 "q" : d=11.0 clk=4.0
xor 13 : 12.0 1.0
output 20 "y" : 13.0
end
)";

// Each instance pairs one cut with one stitch mode, so a new row in the table is run in all four
// modes.
class SubnetCut : public ::testing::TestWithParam<std::tuple<CUT_CASE, STITCH_MODE>> {};

TEST_P(SubnetCut, KeepsTheParentsFunction) {
  const CUT_CASE& c = std::get<0>(GetParam());
  const STITCH_MODE mode = std::get<1>(GetParam());
  std::unique_ptr<CDB_SGATE_NETLIST> nl = cdb_read_netlist_string(c.netlist, "fixture");
  // The stitch edits the parent in place, so the reference for the comparison has to be cloned
  // before it.
  std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*nl);
  CMP_FACADE_STANDIN facade;
  std::vector<CDB_SGATE_NODE*> gates = nodes_by_id(nl.get(), c.members);
  // The sub-netlist holds the addresses of the parent and the facade. Both are declared earlier
  // and so are destroyed later than it.
  OPT_OTHER_SUBNET sub(nl.get(), &facade);
  sub.create_subnetlist(&gates);
  EXPECT_EQ(sub.m_fanin_vec.size(), c.fanins);
  EXPECT_EQ(sub.m_fanout_vec.size(), c.fanouts);
  // The copy holds one node per pin and one clone per member, nothing else. For "registered" that
  // is 3 + 2 + 2 = 7 nodes; constants and gates used only inside add no pins.
  EXPECT_EQ(sub.m_subnet->get_node_count(), c.fanins + c.fanouts + c.members.size());
  EXPECT_EQ(cdb_check_netlist(sub.m_subnet), "");
  if (c.sweep_inside) {
    // The gate count leaves out pins, so a drop means that real logic was folded. In k_foldable
    // the AND with VCC is just a wire to input a, which gives the sweep something to remove.
    const unsigned gates_before = sub.m_subnet->get_gate_count();
    static const RTL_SCRIPT_STEP k_sweep[] = {{"sweep", "", ""}};
    sub.run_script(nullptr, SCRIPT_FROM_ARRAY, k_sweep, 1, nullptr);
    EXPECT_LT(sub.m_subnet->get_gate_count(), gates_before) << "the nested sweep changed nothing";
  }
  stitch(sub, mode);
  if (mode == KEEP || mode == KEEP_NAMES) {
    // The kept members are dead logic (a kept register would shadow its copy by name) until the
    // caller deletes them.
    for (uint32_t id : c.members) EXPECT_NE(node_id(nl.get(), id), nullptr) << "member " << id << " gone";
    // This has to come before the register comparison below, because the kept and the copied
    // register would otherwise answer to the same name.
    sub.delete_original_gates();
  }
  EXPECT_EQ(cdb_check_netlist(nl.get()), "");
  EXPECT_TRUE(expect_same_function(*before, *nl, with_registers()));
  // After a stitch only the pins are left in the copy.
  EXPECT_EQ(sub.m_subnet->get_gate_count(), 0u);
  if (mode == CHOICE) {
    // One choice operator serves the whole cut, with one bit per output pin on A, B and O. The
    // empty cut is held to the same rule, so it still leaves one operator, with ports of width 0.
    std::vector<CDB_SGATE_OPERATOR*> ch = choices_of(nl.get());
    ASSERT_EQ(ch.size(), 1u);
    EXPECT_EQ(ch[0]->get_port(CDB_OPER_PORT_TYPE_A)->get_width(), c.fanouts);
    EXPECT_EQ(ch[0]->get_port(CDB_OPER_PORT_TYPE_B)->get_width(), c.fanouts);
    EXPECT_EQ(ch[0]->get_port(CDB_OPER_PORT_TYPE_O)->get_width(), c.fanouts);
    EXPECT_EQ(choice_mismatches(*nl), 0u);
  } else if (mode == PLAIN) {
    // Looking up the old ids shows that the members themselves were removed, not merely
    // disconnected.
    for (uint32_t id : c.members) EXPECT_EQ(node_id(nl.get(), id), nullptr) << "member " << id << " kept";
  }
}

// The pin counts follow from who reads what. In "with_register" the fanins are gate 10, c and clk,
// since q is driven inside; gates 11 and 14 are read outside, while gate 12 feeds only the
// register and gets no pin. In "nested_sweep" the VCC and GND inputs are not counted, which leaves
// a and b.
const CUT_CASE k_cut_cases[] = {
    {"registered", k_registered, {10, 11}, 3, 2, false},
    {"with_register", k_registered, {11, 12, 14}, 3, 2, false},
    {"at_pins", k_at_pins, {10, 11}, 2, 2, false},
    {"single", k_at_pins, {11}, 2, 1, false},
    {"empty", k_registered, {}, 0, 0, false},
    {"nested_sweep", k_foldable, {10, 11}, 2, 1, true},
};

// Six cuts in four modes give 24 tests, with names such as "registered_plain".
INSTANTIATE_TEST_SUITE_P(Cases, SubnetCut,
                         ::testing::Combine(::testing::ValuesIn(k_cut_cases),
                                            ::testing::Values(PLAIN, KEEP, KEEP_NAMES, CHOICE)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  mode_name(std::get<1>(info.param));
                         });

// ---------------------------------------------------------------------------------------------
// Bookkeeping of creation
// ---------------------------------------------------------------------------------------------

TEST(Subnet, SharedFaninHasOnePinAndInsideOnlyOutputsHaveNone) {
  auto nl = cdb_read_netlist_string(k_registered, "fixture");
  CMP_FACADE_STANDIN facade;
  // The register 14 stays outside, so its output enters the copy as a fanin. The fanins are a, b,
  // c and q; the fanouts are gates 11, 12 and 13, in that order.
  std::vector<CDB_SGATE_NODE*> gates = nodes_by_id(nl.get(), {10, 11, 12, 13});
  OPT_OTHER_SUBNET sub(nl.get(), &facade);
  sub.create_subnetlist(&gates);
  // q feeds 12 and 13: one pin; 10 feeds 11 and 13 (both members) and nothing outside: no pin.
  CDB_SGATE_OTERM* q = node_id(nl.get(), 14)->get_single_oterm();
  CDB_SGATE_NODE* pin_a = sub.get_input_pin(q);
  ASSERT_NE(pin_a, nullptr);
  // The single pin for q has to feed the clones of both 12 and 13. A pin per reader would give a
  // count of 1 here and more fanins than the parent has sources.
  EXPECT_EQ(pin_a->get_single_oterm()->get_fanout_count(), 2u);
  EXPECT_EQ(sub.get_output_pin(node_id(nl.get(), 10)->get_single_oterm()), nullptr);
  EXPECT_NE(sub.get_output_pin(node_id(nl.get(), 11)->get_single_oterm()), nullptr);
  // Pins are named under the first named member's parent, output pins after the input pins.
  EXPECT_EQ(sub.get_input_pin(node_id(nl.get(), 1)->get_single_oterm())->get_instance_name()->get_string(),
            "top|u|_subnet_pin_0");
  // Numbering continues from the input pins. With four fanins, gates 11, 12 and 13 get pins 4, 5
  // and 6, and the expected suffix is 4 + 2 = 6.
  CDB_SGATE_NODE* opin = sub.get_output_pin(node_id(nl.get(), 13)->get_single_oterm());
  ASSERT_NE(opin, nullptr);
  EXPECT_EQ(opin->get_instance_name()->get_string(),
            "top|u|_subnet_pin_" + std::to_string(sub.m_fanin_vec.size() + 2));
  // Every clone carries mapping records from the hooks the copy installed.
  for (CDB_SGATE_NODE* n : sub.m_subnet->get_nodes())
    for (CDB_SGATE_OTERM* o : n->oterms()) EXPECT_NE(o->get_ftm_info(), nullptr);
  // Clearing without a stitch abandons the copy. The maps must empty together with the netlist,
  // since their entries point to nodes of the copy that is gone.
  sub.clear();
  EXPECT_EQ(sub.m_subnet, nullptr);
  EXPECT_TRUE(sub.m_clone_map.empty() && sub.m_fanin_vec.empty() && sub.m_member_set.empty());
  // The parent is untouched by an abandoned copy.
  EXPECT_EQ(cdb_check_netlist(nl.get()), "");
  // Four inputs, five gates and registers, and two outputs: the parent is as it was read.
  EXPECT_EQ(nl->get_node_count(), 11u);
}

TEST(Subnet, UnnamedMembersArePinnedUnderTheRoot) {
  auto nl = cdb_read_netlist_string(k_at_pins, "fixture");
  // The second argument supplies the root name that pins fall back to when no member has an
  // instance name, as in this fixture.
  CMP_FACADE_STANDIN facade(0, "design");
  std::vector<CDB_SGATE_NODE*> gates = nodes_by_id(nl.get(), {10});
  // The capture starts before create_subnetlist because the message is written during that call.
  // The text is compared as it is emitted, so a change to its wording or spacing has to be made
  // here too.
  GW_DEBUG_CAPTURE trace;
  OPT_OTHER_SUBNET sub(nl.get(), &facade);
  sub.create_subnetlist(&gates);
  EXPECT_TRUE(trace.has("Didn't find parent name (1 internal nodes, found nonewith name)"));
  EXPECT_EQ(sub.get_input_pin(node_id(nl.get(), 1)->get_single_oterm())->get_instance_name()->get_string(),
            "design|_subnet_pin_0");
}

// The new logic is a changed copy: names move with move_names, inversions and constants carry.
TEST(Subnet, StitchMovesNamesInversionsAndConstants) {
  auto nl = cdb_read_netlist_string(k_registered, "fixture");
  CMP_FACADE_STANDIN facade;
  std::vector<CDB_SGATE_NODE*> gates = nodes_by_id(nl.get(), {11});
  OPT_OTHER_SUBNET sub(nl.get(), &facade);
  sub.create_subnetlist(&gates);
  // Rebuild 11 = g10 ^ c in the copy as an inverted XNOR: same function, an inverted pin input.
  CDB_SGATE_OTERM* g11 = node_id(nl.get(), 11)->get_single_oterm();
  CDB_SGATE_NODE* opin = sub.get_output_pin(g11);
  CDB_SGATE_NODE* clone = sub.m_clone_map.at(node_id(nl.get(), 11));
  // An XOR with one inverted input computes the XNOR. The inversion set on the output pin below
  // undoes it, so the pin still delivers g10 ^ c. Example: g10 = 1 and c = 0 give 0 ^ 0 = 0 at the
  // gate and 1 after the pin's inversion.
  auto* xnor = new CDB_SGATE_COMB(nullptr, CDB_COMB_XOR);
  sub.m_subnet->add_node(xnor);
  xnor->insert_unordered_fanin(clone->get_input_term(0)->get_source(), true);
  xnor->insert_unordered_fanin(clone->get_input_term(1)->get_source(), false);
  xnor->get_single_oterm()->insert_fanout(opin->get_input_term(0));
  opin->get_input_term(0)->set_inverted(true);
  // The output pin now reads the new gate, so the old clone has no reader left. The sweep removes
  // it, and only the new gate is stitched in.
  sub.m_subnet->sweep();
  std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*nl);
  // The old gate is dropped and its name moves. Output z read gate 11 inverted, and the pin is
  // inverted as well; the two cancel, so z equals the new gate's plain output.
  sub.stitch_back(false, true);
  EXPECT_EQ(cdb_check_netlist(nl.get()), "");
  EXPECT_TRUE(expect_same_function(*before, *nl, with_registers()));
  // The driver of output z (through its inverted input) now carries the old gate's name.
  CDB_SGATE_OTERM* z_driver = node_id(nl.get(), 21)->get_input_term(0)->get_source();
  ASSERT_NE(z_driver, nullptr);
  ASSERT_NE(z_driver->get_instance_name(), nullptr);
  EXPECT_EQ(z_driver->get_instance_name()->get_string(), "top|u|g11");
  EXPECT_EQ(z_driver->get_my_node()->get_instance_name()->get_string(), "top|u|g11");
}

TEST(Subnet, ConstantOutputPinTiesTheOutsideFanouts) {
  // Both constants are tried, because an inverted reader has to receive the opposite one.
  for (bool vcc : {true, false}) {
    auto nl = cdb_read_netlist_string(k_at_pins, "fixture");
    CMP_FACADE_STANDIN facade;
    std::vector<CDB_SGATE_NODE*> gates = nodes_by_id(nl.get(), {10});
    OPT_OTHER_SUBNET sub(nl.get(), &facade);
    sub.create_subnetlist(&gates);
    CDB_SGATE_NODE* opin = sub.get_output_pin(node_id(nl.get(), 10)->get_single_oterm());
    // The pin is taken off its driver before it becomes a constant, so that it does not have a
    // source and a constant at once. The clone of gate 10 is then dead logic in the copy.
    opin->get_input_term(0)->disconnect_from_source(2);
    opin->get_input_term(0)->set_constant(vcc);
    sub.stitch_back(true, false);
    // 11 reads g10 plainly; output w reads it inverted.
    CDB_SGATE_ITERM* plain = node_id(nl.get(), 11)->get_input_term(0);
    CDB_SGATE_ITERM* inverted = node_id(nl.get(), 21)->get_input_term(0);
    // With VCC at the pin, gate 11 reads VCC and output w, which inverts, reads GND; with GND it
    // is the other way round. The inversion has to be folded into the constant for each reader
    // separately.
    EXPECT_TRUE(vcc ? plain->is_vcc() : plain->is_gnd());
    EXPECT_TRUE(vcc ? inverted->is_gnd() : inverted->is_vcc());
    EXPECT_EQ(cdb_check_netlist(nl.get()), "");
  }
}

// A choice whose B side computes something else is caught by the simulator's check.
TEST(Subnet, ChoiceCheckReportsDifferingSides) {
  auto nl = cdb_read_netlist_string(k_registered, "fixture");
  CMP_FACADE_STANDIN facade;
  std::vector<CDB_SGATE_NODE*> gates = nodes_by_id(nl.get(), {10, 11});
  OPT_OTHER_SUBNET sub(nl.get(), &facade);
  sub.create_subnetlist(&gates);
  // Only the clone changes, from a & ~b to a | ~b. The two differ exactly when a equals b: for a =
  // b = 0 the member gives 0 and the clone 1. Random patterns reach that quickly.
  sub.m_clone_map.at(node_id(nl.get(), 10))->cast_to_comb()->set_comb_type(CDB_COMB_OR);
  std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*nl);
  sub.stitch_back_with_choice();
  // The choice reads as its A side, so the parent's function holds; its sides differ.
  EXPECT_TRUE(expect_same_function(*before, *nl, with_registers()));
  EXPECT_GT(choice_mismatches(*nl), 0u);
  // The members stay and drive port A bit by bit in fanout-terminal order.
  CDB_SGATE_OPERATOR* ch = choices_of(nl.get()).at(0);
  // Bit i of port A belongs to entry i of the fanout vector. Code that reads a choice after the
  // stitch can depend on this order to match bits with the original terminals.
  for (unsigned i = 0; i < sub.m_fanout_vec.size(); ++i)
    EXPECT_EQ(ch->get_port(CDB_OPER_PORT_TYPE_A)->get_iterm(i)->get_source(), sub.m_fanout_vec[i]);
}

TEST(Subnet, CopyOfACopyStitchesIntoTheFirstCopy) {
  auto nl = cdb_read_netlist_string(k_registered, "fixture");
  std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*nl);
  CMP_FACADE_STANDIN facade;
  std::vector<CDB_SGATE_NODE*> gates = nodes_by_id(nl.get(), {10, 11, 12, 13, 14});
  OPT_OTHER_SUBNET chunk(nl.get(), &facade);
  chunk.create_subnetlist(&gates);
  // The child treats the first copy as its parent, so chunk.m_subnet must stay alive and filled
  // until the child has been stitched back.
  OPT_OTHER_SUBNET child(chunk.m_subnet, &facade);
  child.create_from_subnet(&chunk);
  EXPECT_EQ(child.m_member_set.size(), 5u);
  EXPECT_EQ(child.m_fanin_vec.size(), chunk.m_fanin_vec.size());
  // The inner stitch has to come first. Stitching the chunk moves its gates into the real parent
  // and leaves only pins behind, so the child would have nothing to return to.
  child.stitch_back(false, false);
  EXPECT_EQ(cdb_check_netlist(chunk.m_subnet), "");
  chunk.stitch_back(false, false);
  EXPECT_EQ(cdb_check_netlist(nl.get()), "");
  EXPECT_TRUE(expect_same_function(*before, *nl, with_registers()));
}

TEST(Subnet, MissingPinIsAnInternalError) {
  auto nl = cdb_read_netlist_string(k_at_pins, "fixture");
  CMP_FACADE_STANDIN facade;
  std::vector<CDB_SGATE_NODE*> gates = nodes_by_id(nl.get(), {10, 11});
  OPT_OTHER_SUBNET sub(nl.get(), &facade);
  sub.create_subnetlist(&gates);
  // Dropping the map from terminals to output pins breaks the bookkeeping after a valid creation.
  // The stitch has to stop with an internal error rather than leave outside readers on the wrong
  // driver.
  sub.m_oterm_to_opin.clear();
  EXPECT_THROW(sub.stitch_back(true, false), MSG_INTERNAL_ERROR_EXCEPTION);
  EXPECT_THROW(opt_add_choice_gate_bit(nullptr, nullptr, nullptr, false), MSG_INTERNAL_ERROR_EXCEPTION);
}

// ---------------------------------------------------------------------------------------------
// Word-level logic of the widths real RTL uses
// ---------------------------------------------------------------------------------------------

// a[w] + b[w] into an adder, every sum bit XORed with a[i] into a register and an output; the
// adder's top bit also drives an output directly. Returns the adder and the XORs.
std::vector<CDB_SGATE_NODE*> build_adder_net(CDB_SGATE_NETLIST* nl, unsigned w) {
  auto* clk = new CDB_SGATE_IO("clk", CDB_IO_INPUT);
  nl->add_node(clk);
  std::vector<CDB_SGATE_IO*> a, b;
  for (unsigned i = 0; i < w; ++i) {
    a.push_back(new CDB_SGATE_IO(("a" + std::to_string(i)).c_str(), CDB_IO_INPUT));
    b.push_back(new CDB_SGATE_IO(("b" + std::to_string(i)).c_str(), CDB_IO_INPUT));
    nl->add_node(a.back());
    nl->add_node(b.back());
  }
  auto* add = new CDB_SGATE_OPERATOR("add", CDB_OPER_ADDITION);
  nl->add_node(add);
  std::vector<CDB_SGATE_NODE*> members{add};
  // All port bits are created before any XOR is built, in index order, so that bit i of each port
  // has the weight the simulator gives it.
  for (unsigned i = 0; i < w; ++i) {
    a[i]->get_single_oterm()->insert_fanout(add->get_port(CDB_OPER_PORT_TYPE_A)->create_iterm(i));
    b[i]->get_single_oterm()->insert_fanout(add->get_port(CDB_OPER_PORT_TYPE_B)->create_iterm(i));
    add->get_port(CDB_OPER_PORT_TYPE_O)->create_oterm(i);
  }
  for (unsigned i = 0; i < w; ++i) {
    auto* x = new CDB_SGATE_COMB(nullptr, CDB_COMB_XOR);
    nl->add_node(x);
    members.push_back(x);
    x->insert_unordered_fanin(add->get_port(CDB_OPER_PORT_TYPE_O)->get_oterm(i), false);
    // Input a[i] feeds both the adder and this XOR, which checks that a shared source still gets
    // one pin. Odd bits read it inverted, so inversions have to survive the copy at half of the
    // positions.
    x->insert_unordered_fanin(a[i]->get_single_oterm(), i % 2 == 1);
    auto* r = new CDB_SGATE_DFF(("r" + std::to_string(i)).c_str());
    nl->add_node(r);
    x->get_single_oterm()->insert_fanout(r->get_input_term(CDB_DFF_D));
    clk->get_single_oterm()->insert_fanout(r->get_input_term(CDB_DFF_CLK));
    auto* y = new CDB_SGATE_IO(("y" + std::to_string(i)).c_str(), CDB_IO_OUTPUT);
    nl->add_node(y);
    r->get_single_oterm()->insert_fanout(y->get_input_term(0));
  }
  auto* top = new CDB_SGATE_IO("top", CDB_IO_OUTPUT);
  nl->add_node(top);
  add->get_port(CDB_OPER_PORT_TYPE_O)->get_oterm(w - 1)->insert_fanout(top->get_input_term(0));
  return members;
}

class SubnetWidth : public ::testing::TestWithParam<std::tuple<unsigned, STITCH_MODE>> {};

TEST_P(SubnetWidth, AdderConeRoundTrips) {
  const unsigned w = std::get<0>(GetParam());
  const STITCH_MODE mode = std::get<1>(GetParam());
  auto nl = std::make_unique<CDB_SGATE_NETLIST>("w");
  std::vector<CDB_SGATE_NODE*> members = build_adder_net(nl.get(), w);
  std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*nl);
  CMP_FACADE_STANDIN facade;
  OPT_OTHER_SUBNET sub(nl.get(), &facade);
  sub.create_subnetlist(&members);
  // The a and b pins give 2w fanins. Lower sum bits are read only by XORs inside the cut, so they
  // need no pin; for w = 32 there are 64 fanins and 33 fanouts.
  EXPECT_EQ(sub.m_fanin_vec.size(), 2u * w);
  EXPECT_EQ(sub.m_fanout_vec.size(), w + 1);  // the XORs and the adder's top bit
  // The kept members are not deleted here. They are all combinational, so they cannot clash with a
  // register in the comparison, and the check covers a parent that still contains the dead gates.
  stitch(sub, mode);
  EXPECT_EQ(cdb_check_netlist(nl.get()), "");
  EXPECT_TRUE(expect_same_function(*before, *nl, with_registers()));
  if (mode == CHOICE) {
    EXPECT_EQ(choice_mismatches(*nl, 16), 0u);
  }
}

// The widths lie just below, at and just above 32 and 64, where code that packs bits into machine
// words tends to go wrong, along with the one-bit case.
INSTANTIATE_TEST_SUITE_P(Widths, SubnetWidth,
                         ::testing::Combine(::testing::Values(1u, 31u, 32u, 33u, 63u, 64u, 65u),
                                            ::testing::Values(PLAIN, KEEP_NAMES, CHOICE)),
                         [](const auto& info) {
                           return "w" + std::to_string(std::get<0>(info.param)) + "_" +
                                  mode_name(std::get<1>(info.param));
                         });

// ---------------------------------------------------------------------------------------------
// LUT mapping, WYSIWYG unmapping and the unmap export
// ---------------------------------------------------------------------------------------------

// The gates of a random logic netlist between its pins and registers.
std::vector<CDB_SGATE_NODE*> logic_of(const CDB_SGATE_NETLIST* nl) {
  // The mapper's own test picks the gates, so the cut contains just what lut_map can take and
  // leaves pins and registers outside.
  std::vector<CDB_SGATE_NODE*> v;
  for (CDB_SGATE_NODE* n : nl->get_nodes())
    if (map_is_mappable_gate(n)) v.push_back(n);
  return v;
}

// k is the largest number of inputs a LUT may have. The method and target go to lut_map as they
// are; kestrin turns on the setting of that name for the case.
struct MAP_CASE {
  unsigned method, k, target;
  bool kestrin;
};

class SubnetLutMap : public ::testing::TestWithParam<MAP_CASE> {};

TEST_P(SubnetLutMap, MappedCopyStitchesBackWithTheSameFunction) {
  const MAP_CASE& c = GetParam();
  // The setting has to be in place before lut_map runs, since it changes how that call treats its
  // target.
  if (c.kestrin) cfg_set_value("ftm_kestrin", "on");
  MAP_RANDOM_NETLIST_SHAPE shape;
  shape.m_inputs = 10;
  shape.m_gates = 120;
  shape.m_registers = 6;
  // The seed depends on the method only, so two cases with the same method map the same netlist
  // and can be compared, while different methods see different logic.
  shape.m_seed = 7 + c.method;
  auto nl = map_random_logic_netlist(shape);
  auto before = clone_netlist(*nl);
  CMP_FACADE_STANDIN facade;
  std::vector<CDB_SGATE_NODE*> gates = logic_of(nl.get());
  OPT_OTHER_SUBNET sub(nl.get(), &facade);
  sub.create_subnetlist(&gates);
  sub.lut_map(c.method, c.k, c.target);
  EXPECT_TRUE(sub.is_all_luts());
  EXPECT_LE(map_count_luts(sub.m_subnet).m_max_inputs, c.k);
  EXPECT_GT(sub.compute_cost(), 0);
  int luts = 0;
  // Six is the largest k in the table, so the counts by input number have to add up to the total.
  // A LUT missed or counted twice would show as a difference.
  for (int n = 0; n <= 6; ++n) luts += sub.count_luts_with_inputs(n);
  EXPECT_EQ(static_cast<unsigned>(luts), map_count_luts(sub.m_subnet).m_luts);
  EXPECT_EQ(sub.count_21_muxes(), 0);
  sub.stitch_back(false, false);
  EXPECT_EQ(cdb_check_netlist(nl.get()), "");
  EXPECT_TRUE(expect_same_function(*before, *nl, with_registers()));
}

INSTANTIATE_TEST_SUITE_P(Methods, SubnetLutMap,
                         ::testing::Values(MAP_CASE{0, 6, 34, false}, MAP_CASE{1, 4, 66, false},
                                           MAP_CASE{1, 6, 35, false}, MAP_CASE{2, 5, 34, false},
                                           MAP_CASE{3, 6, 35, false}, MAP_CASE{4, 6, 34, false},
                                           MAP_CASE{5, 6, 66, false}, MAP_CASE{6, 4, 34, false},
                                           MAP_CASE{5, 6, 35, true}, MAP_CASE{3, 6, 66, true}),
                         [](const auto& info) {
                           return "m" + std::to_string(info.param.method) + "_k" + std::to_string(info.param.k) +
                                  "_t" + std::to_string(info.param.target) + (info.param.kestrin ? "_kestrin" : "");
                         });

TEST(SubnetLutMapErrors, MethodAndTargetChecks) {
  auto nl = cdb_read_netlist_string(k_at_pins, "fixture");
  CMP_FACADE_STANDIN facade;
  std::vector<CDB_SGATE_NODE*> gates = nodes_by_id(nl.get(), {10, 11});
  OPT_OTHER_SUBNET sub(nl.get(), &facade);
  sub.create_subnetlist(&gates);
  // The table uses methods 0 to 6, so 7 is the first one refused. The same copy is mapped
  // successfully right after, so the refusal must leave it usable.
  EXPECT_EQ(internal_error_of([&] { sub.lut_map(7, 6, 34); }), "Unknown LUT mapping method");
  // An unknown target maps for area, except where kestrin needs a mode for it.
  sub.lut_map(1, 6, 40);
  EXPECT_TRUE(sub.is_all_luts());
  // The setting is turned on last, because it makes target 40, accepted just above, an error.
  cfg_set_value("ftm_kestrin", "on");
  EXPECT_EQ(internal_error_of([&] { sub.lut_map(2, 6, 40); }), "Unrecognized optimization target");
}

// Logic cells and an arithmetic cell, between registers, around a plain LUT.
const char* k_cells = R"(gwn 1
netlist "w"
input 1 "a"
input 2 "b"
input 3 "c"
input 4 "d"
input 5 "clk"
wys 10 cell=10 mask=0x6996 outs=1 : 1.0@dataa 2.0@datab 3.0@datac 4.0@datad
  out 0 type=combout
wys 11 cell=10 modes=3 mask=0x96E8 outs=2 : 10.0@dataa 2.0@datab 3.0@cin
  out 0 type=cout
  out 1 type=sum
lut 12 mask=0x6 : 11.0 11.1
dff 13 "q" : d=12.0 clk=5.0
wys 14 cell=10 mask=0xCA outs=1 : 13.0@dataa 1.0@datab 4.0@datac
  out 0 type=combout
output 20 "y" : 14.0
output 21 "z" : 11.1
end
)";

TEST(SubnetUnmap, WysiwygCellsBecomeLutsWithTheSameFunction) {
  for (unsigned k : {4u, 6u}) {
    auto nl = cdb_read_netlist_string(k_cells, "fixture");
    auto before = clone_netlist(*nl);
    CMP_FACADE_STANDIN facade;
    // The register 13 is left out, so cell 14 reads q through a pin. Cell 11 has two used outputs,
    // and both need a LUT of their own function.
    std::vector<CDB_SGATE_NODE*> gates = nodes_by_id(nl.get(), {10, 11, 12, 14});
    OPT_OTHER_SUBNET sub(nl.get(), &facade);
    sub.create_subnetlist(&gates);
    // The result says whether the copy consists of LUTs only after the mapping, so it is checked
    // before the stitch empties the copy.
    EXPECT_TRUE(sub.unmap_and_lut_map(k));
    for (CDB_SGATE_NODE* n : sub.m_subnet->get_nodes()) EXPECT_FALSE(n->is_wysiwyg());
    sub.stitch_back(false, false);
    EXPECT_EQ(cdb_check_netlist(nl.get()), "");
    EXPECT_TRUE(expect_same_function(*before, *nl, with_registers()));
  }
}

TEST(SubnetUnmap, RegisterInsideIsNotAllLuts) {
  auto nl = cdb_read_netlist_string(k_cells, "fixture");
  CMP_FACADE_STANDIN facade;
  // The same flow with register 13 among the members: the register cannot become a LUT, so the
  // answer is false even though its neighbours can be mapped.
  std::vector<CDB_SGATE_NODE*> gates = nodes_by_id(nl.get(), {12, 13, 14});
  OPT_OTHER_SUBNET sub(nl.get(), &facade);
  sub.create_subnetlist(&gates);
  EXPECT_FALSE(sub.unmap_and_lut_map(6));
}

TEST(SubnetUnmap, ExportReplacesEachCellAndKeepsItsName) {
  auto nl = cdb_read_netlist_string(k_cells, "fixture");
  // The name is put on the output terminal before the export, so that finding it on y's driver
  // later shows that it moved to the replacement.
  node_id(nl.get(), 14)->get_single_oterm()->set_instance_name("top|mux14");
  auto before = clone_netlist(*nl);
  CMP_FACADE_STANDIN facade;
  std::vector<CDB_SGATE_NODE*> cells = nodes_by_id(nl.get(), {10, 11, 14});
  GW_DEBUG_CAPTURE trace;
  // The call takes the address of a netlist pointer. A separate raw pointer is passed, so nl keeps
  // the ownership and goes on being used below.
  CDB_SGATE_NETLIST* p = nl.get();
  opt_other_subnet_lut_unmap(&p, &facade, &cells, 0);
  EXPECT_EQ(trace.first_out_of_order({"Unmap 0 sgate", "Unmap 1 sgate", "Unmap 2 sgate"}), "");
  // Together with the order check this gives exactly one message per cell: gate 12 is already a
  // LUT and is not in the list.
  EXPECT_EQ(trace.count_prefix("Unmap "), 3u);
  // The replaced cells are left without outside fanouts for the next sweep.
  for (CDB_SGATE_NODE* c : cells) EXPECT_FALSE(c->has_fanout());
  // The cells are still in the netlist and their pointers usable until here. The sweep removes
  // them, so the scan for remaining cells has to follow it, and the cells vector must not be
  // followed afterwards.
  nl->sweep();
  for (CDB_SGATE_NODE* n : nl->get_nodes()) EXPECT_FALSE(n->is_wysiwyg());
  EXPECT_EQ(cdb_check_netlist(nl.get()), "");
  EXPECT_TRUE(expect_same_function(*before, *nl, with_registers()));
  CDB_SGATE_OTERM* y_driver = node_id(nl.get(), 20)->get_input_term(0)->get_source();
  ASSERT_NE(y_driver->get_instance_name(), nullptr);
  EXPECT_EQ(y_driver->get_instance_name()->get_string(), "top|mux14");

  // An empty list changes nothing.
  std::vector<CDB_SGATE_NODE*> none;
  // Comparing the written text also catches changes that keep the function, such as a renamed or
  // added node.
  const std::string text = cdb_write_netlist_string(nl.get());
  opt_other_subnet_lut_unmap(&p, &facade, &none, 0);
  EXPECT_EQ(cdb_write_netlist_string(nl.get()), text);
}

}  // namespace
