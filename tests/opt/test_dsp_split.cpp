// Multiplier trimming and splitting in the DSP WYSIWYG flow: product bits a signed multiplier
// cannot drive, multipliers too wide for one MAC cell cut into partial products (two or four, or
// halves cut again), register stages behind the product moved onto every partial product. Every
// rewrite is checked against the original by the simulator.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cmp_facade.h"
#include "dsp_flow_fixture.h"
#include "gw_equiv.h"

using namespace dsptest;

namespace {

SIM_EQUIV_OPTIONS cycles() { return flow_cycles(48); }

struct SPLIT_CASE {
  const char* name;
  unsigned family;
  unsigned wa, wb;
  bool is_signed;
  bool a_sign_gnd, b_sign_gnd;  // the operand's top bit tied to GND
  unsigned stages;              // register stages on the whole product
  const char* shapes;           // the multipliers after the split ("AxB", sorted)
};

class DspSplit : public ::testing::TestWithParam<SPLIT_CASE> {};

TEST_P(DspSplit, WideMultiplierBecomesPartialProducts) {
  const SPLIT_CASE& c = GetParam();
  TREE t;
  BITS a = t.operand(c.wa), b = t.operand(c.wb);
  if (c.a_sign_gnd) a.back() = GND;
  if (c.b_sign_gnd) b.back() = GND;
  t.outs(t.regs(t.mult(a, b, c.is_signed), c.stages));
  CDB_SGATE_NETLIST* nl = t.nb.nl.get();
  std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*nl);
  {
    FLOW f(nl, c.family);
    f.wys.trim_multiplier_results();
    EXPECT_TRUE(f.wys.split_multipliers());
  }
  nl->sweep();
  EXPECT_EQ(multiplier_shapes(nl), c.shapes);
  EXPECT_TRUE(expect_same_function(*before, *nl, cycles()));
  // Every partial product reaches the loads through as many stages as the product had.
  for (CDB_SGATE_NODE* n : nl->get_nodes()) {
    CDB_SGATE_OPERATOR* op = n->cast_to_operator();
    if (!op || op->get_type() != CDB_OPER_MULTIPLY) continue;
    const CDB_SGATE_OTERM* o = op->get_port(CDB_OPER_PORT_TYPE_O)->get_oterm(0);
    for (unsigned s = 0; s < c.stages; ++s) {
      ASSERT_TRUE(o && o->first_fanout()) << c.name;
      const CDB_SGATE_NODE* reg = o->first_fanout()->get_my_node();
      ASSERT_EQ(reg->get_sgate_type(), CDB_SGATE_DFF_ENUM) << c.name;
      o = reg->get_output_term(0);
    }
  }
  // The whole flow on the original gives cells of the same function.
  std::unique_ptr<CDB_SGATE_NETLIST> whole = clone_netlist(*before);
  run_flow(whole.get(), c.family);
  EXPECT_TRUE(expect_same_function(*before, *whole, cycles())) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, DspSplit,
    ::testing::Values(
        // Too wide for the 54x54 decomposition: halves at bit 27, the 33-bit half cut again.
        SPLIT_CASE{"f8_unsigned_60x10", 8, 60, 10, false, false, false, 0, "15x10 18x10 27x10"},
        SPLIT_CASE{"f8_unsigned_30x30_four", 8, 30, 30, false, false, false, 0, "12x12 12x18 18x12 18x18"},
        // B's sign bit is GND: Y counts 19 unsigned bits, signs differ, break point 26.
        SPLIT_CASE{"f8_signed_40x20_b_sign_gnd", 8, 40, 20, true, false, true, 0, "14x20 26x19"},
        SPLIT_CASE{"f8_signed_64x64_halves", 8, 64, 64, true, false, false, 0,
                   "11x11 11x28 12x27 12x27 26x26 26x26 27x27 27x27 28x11"},
        SPLIT_CASE{"f8_unsigned_33x33_two_stages", 8, 33, 33, false, false, false, 2, "15x15 15x18 18x15 18x18"},
        SPLIT_CASE{"f48_unsigned_65x31", 48, 65, 31, false, false, false, 0, "11x27 11x4 27x27 27x31 27x4"},
        SPLIT_CASE{"f48_signed_54x54_one_stage", 48, 54, 54, true, false, false, 1, "27x27 27x27 27x28 28x27"}),
    [](const ::testing::TestParamInfo<SPLIT_CASE>& i) { return std::string(i.param.name); });

// Product bits above what a signed multiplier can drive: with both sign bits GND they are 0, with
// one they copy the bit below.
TEST(DspTrim, SignedProductTopBits) {
  struct CASE {
    bool a_gnd, b_gnd;
    int top_two;  // 0: bits 30 and 31 constant 0; 1: bit 31 reads bit 30's driver; 2: unchanged
  };
  for (const CASE& c : {CASE{true, true, 0}, CASE{true, false, 1}, CASE{false, true, 1}, CASE{false, false, 2}}) {
    TREE t;
    BITS a = t.operand(16), b = t.operand(16);
    if (c.a_gnd) a.back() = GND;
    if (c.b_gnd) b.back() = GND;
    CDB_SGATE_OPERATOR* m = nullptr;
    t.outs(t.mult(a, b, true, &m));
    CDB_SGATE_NETLIST* nl = t.nb.nl.get();
    std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*nl);
    bool changed = false;
    {
      FLOW f(nl, 8);
      changed = f.wys.trim_multiplier_results();
    }
    EXPECT_EQ(changed, c.top_two != 2);
    EXPECT_TRUE(expect_same_function(*before, *nl));
    CDB_SGATE_OPER_PORT_ENTRY* o = m->get_port(CDB_OPER_PORT_TYPE_O);
    EXPECT_EQ(o->get_oterm(31)->has_fanout(), c.top_two == 2);
    EXPECT_EQ(o->get_oterm(30)->has_fanout(), c.top_two != 0);
    if (c.top_two == 1) {
      EXPECT_EQ(o->get_oterm(30)->get_fanout_count(), 2u);
    }
  }
}

// Option 400 off keeps a multiplier out of DSP blocks: it is marked and never split.
TEST(DspTrim, InstanceWithoutDspBlocksStaysAnOperator) {
  TREE t;
  CDB_SGATE_OPERATOR* m = nullptr;
  t.outs(t.mult(60, 10, false, &m));
  CDB_SGATE_NETLIST* nl = t.nb.nl.get();
  FLOW f(nl, 8);
  std::string error;
  ASSERT_TRUE(f.facade.set_instance_option(HDB_OPTION_USE_DSP_BLOCKS, m->get_instance_name()->get_string(), "off",
                                           &error))
      << error;
  EXPECT_TRUE(f.wys.trim_multiplier_results());
  EXPECT_EQ(m->use_dedicated_hardware(), 1u);
  EXPECT_FALSE(f.wys.split_multipliers());
  EXPECT_EQ(multiplier_shapes(nl), "60x10");
}

// A factory that takes no multiplier whole: one no wider than the break point cannot be cut there
// and stays an operator; a wider one is cut down until the halves are that narrow.
class REFUSE_ALL : public OPT_DSP_WYS_FACTORY_TARNWICKV {
 public:
  bool can_join_sum_tree(CDB_SGATE_NODE*, OPT_DSP_SUM_INFO*, OPT_DSP_SUM_INFO*) override { return false; }
};

TEST(DspSplit, RefusedNarrowMultiplierStaysAnOperator) {
  struct CASE {
    unsigned wa, wb;
    bool is_signed;
    const char* shapes;
  };
  for (const CASE& c : {CASE{27, 27, false, "27x27"}, CASE{26, 20, true, "26x20"}, CASE{20, 26, true, "20x26"},
                        CASE{1, 1, false, "1x1"}, CASE{60, 10, false, "15x10 18x10 27x10"}}) {
    TREE t;
    t.outs(t.mult(c.wa, c.wb, c.is_signed));
    CDB_SGATE_NETLIST* nl = t.nb.nl.get();
    std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*nl);
    {
      FLOW f(nl, 8, new REFUSE_ALL());
      f.wys.split_multipliers();
    }
    nl->sweep();
    EXPECT_EQ(multiplier_shapes(nl), c.shapes) << c.wa << "x" << c.wb;
    EXPECT_TRUE(expect_same_function(*before, *nl)) << c.wa << "x" << c.wb;
  }
}

}  // namespace
