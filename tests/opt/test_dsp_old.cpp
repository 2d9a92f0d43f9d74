// The older DSP inference: sums of two to four multipliers and accumulators become vexmult_add and
// vexmult_accum components with the parameters of their registers, retimed where the family
// wants, and every rewrite keeps the function over many clock cycles.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cdb_component.h"
#include "cmp_facade.h"
#include "gw_dsp_net.h"
#include "gw_equiv.h"
#include "msg_service.h"
#include "opt_dsp.h"
#include "opt_dsp_logic.h"
#include "rtl_family_info.h"
#include "sutil_rand.h"

using namespace dsp_test;

namespace {

using PARAMS = std::map<std::string, std::string>;

struct OUTCOME {
  std::vector<CDB_SGATE_COMPONENT*> m_comps;
  std::vector<PARAMS> m_params;
  unsigned m_adds = 0, m_accums = 0;
  std::vector<int> m_message_ids;
};

PARAMS params_of(const CDB_SGATE_COMPONENT* c) {
  PARAMS p;
  for (const CDB_COMPONENT_PARAM& x : c->parameters()) p[x.m_name] = x.m_is_int ? std::to_string(x.m_int) : x.m_text;
  return p;
}

// Runs the inferencer on the family; the function before and after must agree.
OUTCOME infer(CDB_SGATE_NETLIST* nl, unsigned family, const SIM_EQUIV_OPTIONS& opts = SIM_EQUIV_OPTIONS()) {
  std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*nl);
  RTL_FAMILY_INFO fam(static_cast<DEV_FAMILY_ENUM>(family));
  OPT_DSP_INFERENCER inf;
  std::vector<MSG_POST*> msgs;
  opt_dsp_infer_dsp_blocks(&inf, nullptr, nl, nullptr, &fam, &msgs);
  EXPECT_TRUE(expect_same_function(*before, *nl, opts));
  OUTCOME o;
  for (CDB_SGATE_NODE* n : components(*nl)) {
    o.m_comps.push_back(cdb_cast_to_component(n));
    o.m_params.push_back(params_of(o.m_comps.back()));
  }
  o.m_adds = inf.m_num_mult_adds;
  o.m_accums = inf.m_num_mult_accums;
  for (MSG_POST* m : msgs) {
    o.m_message_ids.push_back(static_cast<int>(m->get_id()));
    delete m;
  }
  return o;
}

void expect_params(const PARAMS& got, const PARAMS& want) {
  for (const auto& [k, v] : want) {
    auto it = got.find(k);
    if (v.empty()) {
      EXPECT_TRUE(it == got.end()) << k << " is set to " << it->second;
    } else {
      ASSERT_TRUE(it != got.end()) << k << " is missing";
      EXPECT_EQ(it->second, v) << k;
    }
  }
}

// The families used: 6 and 32 have multiplier pipeline sites (6 shares one register group
// between multipliers), 42 level-one sites and add/sub, 30 level-one sites and loopback without
// add/sub, 51 multiplier sites and loopback.
enum REGS { NO_REGS, SAME_CLOCK, TWO_CLOCKS, ONE_BIT_MISSING };

struct SUM_CASE {
  const char* m_name;
  unsigned m_family;
  unsigned m_wa, m_wb;
  bool m_signed;
  REGS m_regs;
  int m_root;  // 0 ADD, 1 subtract, 2 ADDSUB
  unsigned m_expect;
  PARAMS m_params;
  unsigned m_width = 0;  // of the adder; one bit above the products when 0
};

// p0 = a0 * b0, p1 = a1 * b1 (registered as asked), summed one bit wider than the products.
void build_sum_of_two(DNET& n, const SUM_CASE& c) {
  const CTRL k1{n.in("clk"), SIG{}, n.in("clr")};
  const CTRL k2{n.in("clk2"), SIG{}, SIG{}};
  BUS a0 = n.bus("a0", c.m_wa), b0 = n.bus("b0", c.m_wb), a1 = n.bus("a1", c.m_wa), b1 = n.bus("b1", c.m_wb);
  BUS p0 = n.mult(a0, b0, c.m_signed), p1 = n.mult(a1, b1, c.m_signed);
  if (c.m_regs != NO_REGS) {
    p0 = n.regs("p0_", p0, k1);
    if (c.m_regs == ONE_BIT_MISSING) {
      // Bit 2 of the product reaches the adder without its register.
      BUS r = n.regs("p1_", p1, k1);
      r[2] = p1[2];
      p1 = r;
    } else {
      p1 = n.regs("p1_", p1, c.m_regs == TWO_CLOCKS ? k2 : k1);
    }
  }
  const unsigned w = c.m_width ? c.m_width : c.m_wa + c.m_wb + 1;
  BUS x = DNET::ext(p0, w, c.m_signed), y = DNET::ext(p1, w, c.m_signed);
  BUS s = c.m_root == 0 ? n.add(x, y) : c.m_root == 1 ? n.sub(x, y) : n.addsub(x, y, n.in("ctl"));
  n.outs("s", s);
}

class SumOfTwo : public ::testing::TestWithParam<SUM_CASE> {};

TEST_P(SumOfTwo, BecomesOneComponentWhereItFits) {
  const SUM_CASE& c = GetParam();
  DNET n;
  build_sum_of_two(n, c);
  const OUTCOME o = infer(n.nl(), c.m_family);
  ASSERT_EQ(o.m_comps.size(), c.m_expect);
  if (c.m_expect == 0) return;
  EXPECT_EQ(o.m_comps[0]->get_component_type(), CDB_COMPONENT_TYPE_VEXMULT_ADD);
  expect_params(o.m_params[0], c.m_params);
  EXPECT_EQ(o.m_adds, 1u);
  EXPECT_EQ(o.m_message_ids, std::vector<int>{19003});
  // The multipliers went into the block.
  for (CDB_SGATE_NODE* node : n.nl()->get_nodes()) EXPECT_FALSE(node->cast_to_operator()) << node->get_type_name();
}

const SUM_CASE k_sum_cases[] = {
    {"registered_18x18_on_multiplier_sites", 6, 18, 18, false, SAME_CLOCK, 0, 1,
     {{"NUMBER_OF_MULTIPLIERS", "2"}, {"WIDTH_A", "18"}, {"WIDTH_B", "18"}, {"WIDTH_RESULT", "37"},
      {"REPRESENTATION_A", "UNSIGNED"}, {"REPRESENTATION_B", "UNSIGNED"}, {"MULTIPLIER_REGISTER0", "CLOCK0"},
      {"MULTIPLIER_ACLR0", "ACLR0"}, {"MULTIPLIER_REGISTER1", "CLOCK0"}, {"MULTIPLIER1_DIRECTION", "ADD"},
      {"OUTPUT_REGISTER", "UNREGISTERED"}, {"INPUT_REGISTER_A0", "UNREGISTERED"}, {"SIGNED_REGISTER_A", "UNREGISTERED"},
      {"INPUT_SOURCE_B0", ""}}},
    {"equal_registers_retimed_behind_the_adder", 42, 6, 5, true, SAME_CLOCK, 0, 1,
     {{"MULTIPLIER_REGISTER0", "CLOCK0"}, {"MULTIPLIER_REGISTER1", "CLOCK0"}, {"REPRESENTATION_A", "SIGNED"}}},
    {"two_clocks_on_level_one_sites_do_not_fit", 42, 4, 4, false, TWO_CLOCKS, 0, 0, {}},
    {"two_clocks_on_a_sharing_family", 6, 4, 4, false, TWO_CLOCKS, 0, 0, {}},
    {"two_clocks_in_two_groups", 32, 4, 4, false, TWO_CLOCKS, 0, 1,
     {{"MULTIPLIER_REGISTER0", "CLOCK0"}, {"MULTIPLIER_REGISTER1", "CLOCK1"}, {"MULTIPLIER_ACLR1", "ACLR1"}}},
    {"one_product_bit_unregistered", 32, 4, 4, false, ONE_BIT_MISSING, 0, 0, {}},
    {"signed_difference", 32, 5, 3, true, NO_REGS, 1, 1,
     {{"MULTIPLIER1_DIRECTION", "SUB"}, {"WIDTH_RESULT", "9"}, {"MULTIPLIER_REGISTER0", "UNREGISTERED"}}},
    {"add_sub_root", 32, 3, 3, false, NO_REGS, 2, 1, {{"MULTIPLIER1_DIRECTION", ""}}},
    {"add_sub_root_without_add_sub_blocks", 30, 3, 3, false, NO_REGS, 2, 0, {}},
    {"one_bit_products_under_a_two_bit_adder", 32, 1, 1, false, NO_REGS, 0, 0, {}, 2},
    {"wide_signed_products", 51, 31, 33, true, NO_REGS, 0, 1, {{"WIDTH_RESULT", "65"}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, SumOfTwo, ::testing::ValuesIn(k_sum_cases),
                         [](const ::testing::TestParamInfo<SUM_CASE>& i) { return std::string(i.param.m_name); });

// Loopback: multiplier 0's B operand is the block's own top result bits, through a register
// and a zero gate (an AND, or a 2:1 MUX with data 0 tied to GND).
struct LOOP_CASE {
  const char* m_name;
  unsigned m_wb;
  int m_narrower;   // the root's result this many bits narrower than WA + WB
  bool m_mux_gate;
  bool m_two_gates;  // bits gated by two different signals
  bool m_loopback;
};

class Loopback : public ::testing::TestWithParam<LOOP_CASE> {};

TEST_P(Loopback, TheBlockFeedsItselfOnlyAtWidthB18) {
  const LOOP_CASE& c = GetParam();
  const unsigned wa = 3, w = wa + c.m_wb - static_cast<unsigned>(c.m_narrower);
  DNET n;
  const CTRL k{n.in("clk"), SIG{}, SIG{}};
  SIG g = n.in("g"), g2 = n.in("g2");
  BUS a0 = n.bus("a0", wa), a1 = n.bus("a1", wa), b1 = n.bus("b1", c.m_wb);
  BUS loop = n.regs("lb", BUS(c.m_wb, kGnd), k);
  // A narrower root keeps the products' low bits.
  const unsigned wp = c.m_narrower ? w : 0;
  BUS s = n.add(DNET::ext(n.mult(a0, loop, false, wp), w, false), DNET::ext(n.mult(a1, b1, false, wp), w, false));
  for (unsigned i = 0; i < c.m_wb; ++i) {
    CDB_SGATE_ITERM* d = loop[i].m_src->get_my_node()->get_input_term(CDB_DFF_D);
    d->disconnect_from_source();
    const SIG bit = wa + i < w ? s[wa + i] : kGnd;
    const SIG gate = c.m_two_gates && i == 5 ? g2 : g;
    connect(d, c.m_mux_gate ? n.mux(kGnd, bit, gate) : n.and2(bit, gate));
  }
  n.outs("s", s);
  const OUTCOME o = infer(n.nl(), 30);
  ASSERT_EQ(o.m_comps.size(), 1u);
  if (c.m_loopback) {
    expect_params(o.m_params[0], {{"INPUT_SOURCE_B0", "LOOPBACK"}, {"WIDTH_RESULT", std::to_string(wa + 18)},
                                  {"INPUT_REGISTER_B0", "CLOCK0"}});
    const CDB_SGATE_COMPONENT* comp = o.m_comps[0];
    EXPECT_NE(comp->find_input("zero_loopback", 0), nullptr);
    // Multiplier 1's B operand starts the datab bus.
    EXPECT_NE(comp->find_input("datab", 0), nullptr);
    EXPECT_EQ(comp->find_input("datab", 18), nullptr);
  } else {
    expect_params(o.m_params[0], {{"INPUT_SOURCE_B0", ""}});
  }
}

const LOOP_CASE k_loop_cases[] = {
    {"width_b_18", 18, 0, false, false, true},
    {"width_b_18_mux_gate", 18, 0, true, false, true},
    {"width_b_17", 17, 0, false, false, false},
    {"width_b_19", 19, 0, false, false, false},
    {"result_one_bit_narrower", 18, 1, false, false, false},
    {"two_gate_signals", 18, 0, false, true, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, Loopback, ::testing::ValuesIn(k_loop_cases),
                         [](const ::testing::TestParamInfo<LOOP_CASE>& i) { return std::string(i.param.m_name); });

// Sums of three and four: a sum of two found in one pass becomes the inner sum of the adder above
// it in the next; level registers behind the inner adders are retimed to the family's sites.
struct TREE_CASE {
  const char* m_name;
  unsigned m_family;
  unsigned m_mults;       // 3 or 4
  bool m_mult_regs;       // every product registered with one clock
  bool m_level_regs;      // the inner sums registered with one clock
  bool m_signed;
  unsigned m_expect_mults;  // NUMBER_OF_MULTIPLIERS of the one component, 0 for none
  PARAMS m_params;
  bool m_inner_addsub = false;  // the first inner adder is an ADDSUB under a live control
};

class SumTree : public ::testing::TestWithParam<TREE_CASE> {};

TEST_P(SumTree, InnerSumsAreAbsorbed) {
  const TREE_CASE& c = GetParam();
  DNET n;
  const CTRL k{n.in("clk"), n.in("ce"), SIG{}};
  const unsigned wa = 4, wb = 3, wp = wa + wb, wl = wp + 1, wr = wp + 3;
  BUS p[4];
  for (unsigned i = 0; i < c.m_mults; ++i) {
    p[i] = n.mult(n.bus("a" + std::to_string(i), wa), n.bus("b" + std::to_string(i), wb), c.m_signed);
    if (c.m_mult_regs) p[i] = n.regs("p" + std::to_string(i) + "_", p[i], k);
  }
  BUS l0 = c.m_inner_addsub ? n.addsub(DNET::ext(p[0], wl, c.m_signed), DNET::ext(p[1], wl, c.m_signed), n.in("up"))
                            : n.add(DNET::ext(p[0], wl, c.m_signed), DNET::ext(p[1], wl, c.m_signed));
  if (c.m_level_regs) l0 = n.regs("l0_", l0, k);
  BUS other;
  if (c.m_mults == 4) {
    other = n.add(DNET::ext(p[2], wl, c.m_signed), DNET::ext(p[3], wl, c.m_signed));
    if (c.m_level_regs) other = n.regs("l1_", other, k);
  } else {
    other = p[2];
  }
  n.outs("s", n.add(DNET::ext(l0, wr, c.m_signed), DNET::ext(other, wr, c.m_signed)));
  // The top adder first in the node list: the first pass finds only the sums below it, the
  // second the sum above them.
  CDB_SGATE_NODE* top = n.last_add;
  for (CDB_SGATE_NODE* node : n.nl()->get_nodes())
    if (node != top) {
      n.nl()->unlink_node(node);
      n.nl()->add_node(node, true);
    }
  const OUTCOME o = infer(n.nl(), c.m_family);
  if (c.m_expect_mults == 0) {
    // The inner sums may stand on their own; no block takes the whole tree.
    for (const PARAMS& q : o.m_params) EXPECT_EQ(q.at("NUMBER_OF_MULTIPLIERS"), "2");
    return;
  }
  ASSERT_EQ(o.m_comps.size(), 1u);
  expect_params(o.m_params[0], c.m_params);
  EXPECT_EQ(o.m_params[0].at("NUMBER_OF_MULTIPLIERS"), std::to_string(c.m_expect_mults));
  EXPECT_EQ(o.m_params[0].at("WIDTH_RESULT"), std::to_string(wr));
  EXPECT_EQ(o.m_adds, 1u);
}

const TREE_CASE k_tree_cases[] = {
    {"sum_of_four_after_two_passes", 32, 4, false, false, false, 4,
     {{"MULTIPLIER1_DIRECTION", "ADD"}, {"MULTIPLIER3_DIRECTION", "ADD"}, {"OUTPUT_REGISTER", "UNREGISTERED"}}},
    {"sum_of_three_signed", 32, 3, false, false, true, 3, {{"REPRESENTATION_A", "SIGNED"}}},
    {"four_registered_products_on_multiplier_sites", 32, 4, true, false, false, 4,
     {{"MULTIPLIER_REGISTER0", "CLOCK0"}, {"MULTIPLIER_REGISTER3", "CLOCK0"}}},
    {"level_registers_copied_to_multiplier_sites", 32, 4, false, true, false, 4,
     {{"MULTIPLIER_REGISTER0", "CLOCK0"}, {"MULTIPLIER_REGISTER2", "CLOCK0"}, {"OUTPUT_REGISTER", "UNREGISTERED"}}},
    {"both_levels_registered_on_multiplier_sites", 32, 4, true, true, false, 4,
     {{"MULTIPLIER_REGISTER0", "CLOCK0"}, {"OUTPUT_REGISTER", "CLOCK0"}}},
    {"product_registers_moved_to_level_sites", 42, 4, true, false, false, 4,
     {{"MULTIPLIER_REGISTER0", "CLOCK0"}, {"MULTIPLIER_REGISTER1", "CLOCK0"}, {"OUTPUT_REGISTER", "UNREGISTERED"}}},
    {"both_levels_registered_on_level_sites", 42, 4, true, true, false, 4,
     {{"MULTIPLIER_REGISTER0", "CLOCK0"}, {"OUTPUT_REGISTER", "CLOCK0"}}},
    {"third_product_register_on_level_sites", 42, 3, true, false, false, 3,
     {{"MULTIPLIER_REGISTER2", "CLOCK0"}, {"MULTIPLIER_REGISTER3", "CLOCK0"}}},
    {"level_register_on_a_sharing_family", 6, 3, false, true, false, 0, {}},
    // The control of an add/sub adder is not registered in the block: registers behind such an
    // adder stay out, and product registers do not move behind it.
    {"level_register_behind_add_sub", 32, 4, false, true, true, 0, {}, true},
    {"product_registers_kept_before_add_sub_on_level_sites", 42, 4, true, false, true, 0, {}, true},
    // An unsigned add/sub sum may wrap below zero at its own width: it is not widened.
    {"unsigned_add_sub_sum_widened", 32, 4, false, false, false, 0, {}, true},
    {"product_registers_before_add_sub_on_multiplier_sites", 32, 4, true, false, true, 4,
     {{"MULTIPLIER_REGISTER0", "CLOCK0"}, {"MULTIPLIER1_DIRECTION", ""}, {"MULTIPLIER3_DIRECTION", "ADD"}}, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, SumTree, ::testing::ValuesIn(k_tree_cases),
                         [](const ::testing::TestParamInfo<TREE_CASE>& i) { return std::string(i.param.m_name); });

// Accumulators: an adder whose result registers come back to one of its inputs, directly or
// through a load gate, and whose other input is a product or a sum of two products.
enum FEED { ONE_MULT, TWO_MULTS };
enum LOAD { NO_LOAD, AND_LOAD, MUX_LOAD };

struct ACC_CASE {
  const char* m_name;
  unsigned m_family;
  FEED m_feed;
  int m_root;  // 0 ADD, 1 subtract, 2 ADDSUB
  LOAD m_load;
  bool m_signed;
  bool m_extra_fanout;  // a result bit also drives an output
  unsigned m_expect_type;  // component type, or 99 for none
  PARAMS m_params;
  bool m_inner_sub = false;   // the sum of two below subtracts
  bool m_mult_regs = false;   // the products are registered
};

class Accumulator : public ::testing::TestWithParam<ACC_CASE> {};

TEST_P(Accumulator, BecomesAnAccumulatingBlock) {
  const ACC_CASE& c = GetParam();
  DNET n;
  const CTRL k{n.in("clk"), n.in("ce"), n.in("clr")};
  SIG keep = n.in("keep");
  const unsigned wa = 3, wb = 4, wp = wa + wb, wr = wp + 5;
  const CTRL pk{n.in("pclk"), SIG{}, SIG{}};
  BUS feed = n.mult(n.bus("a0", wa), n.bus("b0", wb), c.m_signed);
  if (c.m_mult_regs) feed = n.regs("p0_", feed, pk);
  if (c.m_feed == TWO_MULTS) {
    BUS p1 = n.mult(n.bus("a1", wa), n.bus("b1", wb), c.m_signed);
    if (c.m_mult_regs) p1 = n.regs("p1_", p1, pk);
    const BUS x = DNET::ext(feed, wp + 1, c.m_signed), y = DNET::ext(p1, wp + 1, c.m_signed);
    feed = c.m_inner_sub ? n.sub(x, y) : n.add(x, y);
  }
  BUS acc = n.regs("acc", BUS(wr, kGnd), k);
  BUS fb;
  for (const SIG& q : acc)
    fb.push_back(c.m_load == AND_LOAD ? n.and2(q, keep) : c.m_load == MUX_LOAD ? n.mux(kGnd, q, keep) : q);
  const BUS x = DNET::ext(feed, wr, c.m_signed);
  BUS next = c.m_root == 0 ? n.add(fb, x) : c.m_root == 1 ? n.sub(fb, x) : n.addsub(fb, x, n.in("up"));
  for (unsigned i = 0; i < wr; ++i) {
    CDB_SGATE_ITERM* d = acc[i].m_src->get_my_node()->get_input_term(CDB_DFF_D);
    d->disconnect_from_source();
    connect(d, next[i]);
  }
  n.outs("acc", acc);
  if (c.m_extra_fanout) n.out("tap", next[2]);
  const OUTCOME o = infer(n.nl(), c.m_family);
  if (c.m_expect_type == 99) {
    for (const CDB_SGATE_COMPONENT* comp : o.m_comps) EXPECT_FALSE(comp->find_parameter("ACCUMULATOR"));
    EXPECT_EQ(o.m_accums, 0u);
    return;
  }
  ASSERT_EQ(o.m_comps.size(), 1u);
  EXPECT_EQ(o.m_comps[0]->get_component_type(), c.m_expect_type);
  expect_params(o.m_params[0], c.m_params);
  EXPECT_EQ(o.m_params[0].at("WIDTH_RESULT"), std::to_string(wr));
  const CDB_SGATE_COMPONENT* comp = o.m_comps[0];
  EXPECT_EQ(comp->find_input("accum_sload", 0) != nullptr, c.m_load != NO_LOAD);
  if (const CDB_SGATE_ITERM* t = comp->find_input("accum_sload", 0)) {
    EXPECT_TRUE(t->is_inverted());
  }
  EXPECT_EQ(comp->find_input("addnsub", 0) != nullptr, c.m_root == 2);
  if (c.m_expect_type == CDB_COMPONENT_TYPE_VEXMULT_ACCUM) {
    EXPECT_EQ(o.m_accums, 1u);
    EXPECT_EQ(o.m_message_ids, std::vector<int>{19002});
  } else {
    EXPECT_EQ(o.m_adds + o.m_accums, 1u);
    EXPECT_EQ(o.m_message_ids, std::vector<int>{19003});
  }
}

const unsigned kAccum = CDB_COMPONENT_TYPE_VEXMULT_ACCUM, kAdd = CDB_COMPONENT_TYPE_VEXMULT_ADD;
const ACC_CASE k_acc_cases[] = {
    {"single_multiplier", 32, ONE_MULT, 0, NO_LOAD, false, false, kAccum,
     {{"ACCUM_DIRECTION", "ADD"}, {"OUTPUT_REG", "CLOCK0"}, {"OUTPUT_ACLR", "ACLR0"}, {"MULTIPLIER_REG", "UNREGISTERED"},
      {"INPUT_REG_A", "UNREGISTERED"}}},
    {"subtracting_with_and_load", 32, ONE_MULT, 1, AND_LOAD, true, false, kAccum, {{"ACCUM_DIRECTION", "SUB"}}},
    {"mux_load", 32, ONE_MULT, 0, MUX_LOAD, false, false, kAccum, {{"ACCUM_DIRECTION", "ADD"}}},
    {"add_sub_control_on_the_addnsub_port", 32, ONE_MULT, 2, NO_LOAD, true, false, kAccum, {{"ACCUM_DIRECTION", ""}}},
    {"result_bit_read_elsewhere", 32, ONE_MULT, 0, NO_LOAD, false, true, 99, {}},
    {"unsigned_subtracting_refused", 30, ONE_MULT, 1, NO_LOAD, false, false, 99, {}},
    {"over_a_sum_of_two", 42, TWO_MULTS, 0, AND_LOAD, true, false, kAdd,
     {{"ACCUMULATOR", "YES"}, {"ACCUM_DIRECTION", "ADD"}, {"OUTPUT_REGISTER", "CLOCK0"},
      {"NUMBER_OF_MULTIPLIERS", "2"}, {"ACCUM_SLOAD_REGISTER", "UNREGISTERED"}}},
    {"over_a_sum_of_two_on_family_30", 30, TWO_MULTS, 0, NO_LOAD, true, false, 99, {}},
    // An accumulating block adds or subtracts as its adder is built: an add/sub accumulator over a
    // sum stays as it is (the sum of two below it may still become a block).
    {"over_a_sum_of_two_under_add_sub", 42, TWO_MULTS, 2, NO_LOAD, true, false, 99, {}},
    // An unsigned difference wraps at its adder's width; the block would widen the exact one.
    {"over_a_wrapping_unsigned_difference", 42, TWO_MULTS, 0, NO_LOAD, false, false, 99, {}, true},
    {"over_a_signed_difference", 42, TWO_MULTS, 0, NO_LOAD, true, false, kAdd,
     {{"MULTIPLIER1_DIRECTION", "SUB"}, {"ACCUMULATOR", "YES"}}, true},
    // The block keeps an inner sum's product registers only on multiplier sites.
    {"registered_products_under_the_accumulator_on_level_sites", 42, TWO_MULTS, 0, NO_LOAD, true, false, 99, {}, false,
     true},
    {"registered_products_under_the_accumulator_on_multiplier_sites", 32, TWO_MULTS, 0, NO_LOAD, true, false, kAdd,
     {{"MULTIPLIER_REGISTER0", "CLOCK0"}, {"MULTIPLIER_REGISTER1", "CLOCK0"}, {"OUTPUT_REGISTER", "CLOCK1"}}, false,
     true},
    {"registered_product_on_multiplier_sites", 32, ONE_MULT, 0, NO_LOAD, false, false, kAccum,
     {{"MULTIPLIER_REG", "CLOCK0"}, {"OUTPUT_REG", "CLOCK1"}, {"OUTPUT_ACLR", "ACLR1"}}, false, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, Accumulator, ::testing::ValuesIn(k_acc_cases),
                         [](const ::testing::TestParamInfo<ACC_CASE>& i) { return std::string(i.param.m_name); });

}  // namespace

namespace {

// Chains: an adder of two four-multiplier blocks starts a chain of two chain adders, an adder of
// that sum and a third block extends it. The chain side may pass a register and a zero gate.
struct CHAIN_CASE {
  const char* m_name;
  unsigned m_family;
  unsigned m_blocks;      // 2 or 3 blocks in the chain
  unsigned m_side_regs;   // registers between the first block and its chain adder
  bool m_zero_gate;       // an AND with a zero signal on the chain side
  bool m_accumulate;      // the first block is an accumulator over a sum of four
  unsigned m_top_width;   // the last chain adder's width (the blocks' width when 0)
  unsigned m_expect_chained;  // components with CHAINOUT_ADDER
  PARAMS m_first;             // the first block's parameters
};

class Chain : public ::testing::TestWithParam<CHAIN_CASE> {};

TEST_P(Chain, BlocksAreLinkedByTheirChainInputs) {
  const CHAIN_CASE& c = GetParam();
  DNET n;
  const CTRL k{n.in("clk"), SIG{}, SIG{}};
  const unsigned wa = 3, wb = 2, wp = wa + wb, w = 8;
  auto block = [&](unsigned id) {
    BUS p[4];
    for (unsigned i = 0; i < 4; ++i)
      p[i] = n.mult(n.bus("a" + std::to_string(id) + std::to_string(i), wa),
                    n.bus("b" + std::to_string(id) + std::to_string(i), wb), true);
    BUS l0 = n.add(DNET::ext(p[0], wp + 1, true), DNET::ext(p[1], wp + 1, true));
    BUS l1 = n.add(DNET::ext(p[2], wp + 1, true), DNET::ext(p[3], wp + 1, true));
    return n.add(DNET::ext(l0, w, true), DNET::ext(l1, w, true));
  };
  BUS first = block(0);
  if (c.m_accumulate) {
    BUS acc = n.regs("acc", BUS(w, kGnd), k);
    const BUS next = n.add(acc, first);
    for (unsigned i = 0; i < w; ++i) {
      CDB_SGATE_ITERM* d = acc[i].m_src->get_my_node()->get_input_term(CDB_DFF_D);
      d->disconnect_from_source();
      connect(d, next[i]);
    }
    first = acc;
  }
  for (unsigned r = 0; r < c.m_side_regs; ++r) first = n.regs("side" + std::to_string(r) + "_", first, k);
  if (c.m_zero_gate) {
    SIG z = n.in("z");
    for (SIG& s : first) s = n.and2(s, z);
  }
  BUS sum = n.add(first, block(1));
  if (c.m_blocks == 3) {
    const unsigned tw = c.m_top_width ? c.m_top_width : w;
    sum = n.add(DNET::ext(sum, tw, true), DNET::ext(block(2), tw, true));
  }
  n.outs("s", sum);
  const OUTCOME o = infer(n.nl(), c.m_family);
  unsigned chained = 0;
  const PARAMS* head = nullptr;
  for (const PARAMS& q : o.m_params)
    if (q.count("CHAINOUT_ADDER")) {
      ++chained;
      if (!q.count("WIDTH_CHAININ")) head = &q;
    }
  EXPECT_EQ(chained, c.m_expect_chained);
  if (c.m_expect_chained == 0) return;
  ASSERT_NE(head, nullptr);
  expect_params(*head, c.m_first);
  // Every chain input is driven by the block before.
  for (const CDB_SGATE_COMPONENT* comp : o.m_comps)
    if (const CDB_SGATE_ITERM* t = comp->find_input("chainin", 0)) {
      ASSERT_NE(t->get_source(), nullptr);
      EXPECT_EQ(t->get_source()->get_my_node()->get_sgate_type(), CDB_SGATE_COMPONENT_ENUM);
    }
}

const CHAIN_CASE k_chain_cases[] = {
    {"two_blocks_start_a_chain", 51, 2, 0, false, false, 0, 2,
     {{"NUMBER_OF_MULTIPLIERS", "4"}, {"CHAINOUT_REGISTER", "UNREGISTERED"}, {"OUTPUT_REGISTER", "UNREGISTERED"},
      {"WIDTH_RESULT", "13"}}},
    {"a_third_block_extends_it", 51, 3, 0, false, false, 0, 3, {{"CHAINOUT_ADDER", "YES"}}},
    {"register_and_zero_gate_on_the_chain_side", 42, 2, 1, true, false, 0, 2,
     {{"CHAINOUT_REGISTER", "CLOCK0"}, {"OUTPUT_REGISTER", "UNREGISTERED"}}},
    {"two_registers_on_the_first_link", 51, 2, 2, false, false, 0, 2,
     {{"CHAINOUT_REGISTER", "CLOCK0"}, {"OUTPUT_REGISTER", "CLOCK0"}}},
    {"family_without_chain_out_adders", 32, 2, 0, false, false, 0, 0, {}},
    // An accumulator's registers sit on its link: it is no chain block.
    {"accumulator_block_with_registers_on_its_link", 42, 2, 0, false, true, 0, 0, {}},
    // A wider adder above the chain would have to widen a sum that wrapped at the chain's width.
    {"a_wider_adder_above_the_chain", 51, 3, 0, false, false, 16, 2, {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, Chain, ::testing::ValuesIn(k_chain_cases),
                         [](const ::testing::TestParamInfo<CHAIN_CASE>& i) { return std::string(i.param.m_name); });

}  // namespace

namespace {

// Chain adders listed last to first: every pass links one more block, and a run stops after 10
// passes with the last blocks unlinked; the function holds throughout.
TEST(ChainPasses, ARunStopsAfterTenPasses) {
  DNET n;
  const unsigned wa = 2, wb = 2, wp = wa + wb, w = 7;
  auto block = [&](unsigned id) {
    BUS p[4];
    for (unsigned i = 0; i < 4; ++i)
      p[i] = n.mult(n.bus("a" + std::to_string(id) + "_" + std::to_string(i), wa),
                    n.bus("b" + std::to_string(id) + "_" + std::to_string(i), wb), false);
    BUS l0 = n.add(DNET::ext(p[0], wp + 1, false), DNET::ext(p[1], wp + 1, false));
    BUS l1 = n.add(DNET::ext(p[2], wp + 1, false), DNET::ext(p[3], wp + 1, false));
    return n.add(DNET::ext(l0, w, false), DNET::ext(l1, w, false));
  };
  const unsigned links = 12;
  BUS run = block(0);
  std::vector<CDB_SGATE_NODE*> chain_adders;
  for (unsigned k = 1; k <= links; ++k) {
    run = n.add(run, block(k));
    chain_adders.push_back(n.last_add);
  }
  n.outs("s", run);
  for (auto it = chain_adders.rbegin(); it != chain_adders.rend(); ++it) {
    n.nl()->unlink_node(*it);
    n.nl()->add_node(*it, true);
  }
  const OUTCOME o = infer(n.nl(), 51);
  unsigned chained = 0, alone = 0;
  for (const PARAMS& q : o.m_params) (q.count("CHAINOUT_ADDER") ? chained : alone)++;
  // Pass 1 finds the blocks and the first link, passes 2 to 10 one link each.
  EXPECT_EQ(chained, 11u);
  EXPECT_EQ(alone, links + 1 - 11);
}

}  // namespace

namespace {

// Project option 400 off on the adder or on a multiplier keeps the sum out of DSP blocks, as the
// dedicated-hardware setting 1 does; the netlist is left as it was.
TEST(DspPermission, OptionFourHundredAndDedicatedHardwareKeepASumOut) {
  for (int where = 0; where < 3; ++where) {
    SCOPED_TRACE(where);
    CMP_FACADE_STANDIN facade;
    WCU_FACADE_UTIL::get_instance()->set_facade(&facade);
    DNET n;
    SUM_CASE c{"", 32, 4, 3, false, NO_REGS, 0, 0, {}};
    build_sum_of_two(n, c);
    CDB_SGATE_OPERATOR* mult = nullptr;
    for (CDB_SGATE_NODE* node : n.nl()->get_nodes())
      if (node->cast_to_operator() && node->cast_to_operator()->get_oper_type() == CDB_OPER_MULTIPLY)
        mult = node->cast_to_operator();
    std::string error;
    if (where == 0) {
      ASSERT_TRUE(facade.set_instance_option(400, n.last_add->get_string_hpath(), "off", &error)) << error;
    } else if (where == 1) {
      ASSERT_TRUE(facade.set_instance_option(400, mult->get_string_hpath(), "off", &error)) << error;
    } else {
      mult->m_dedicated_hardware = 1;
    }
    const OUTCOME o = infer(n.nl(), 32);
    EXPECT_TRUE(o.m_comps.empty());
    WCU_FACADE_UTIL::get_instance()->set_facade(nullptr);
  }
}

}  // namespace
