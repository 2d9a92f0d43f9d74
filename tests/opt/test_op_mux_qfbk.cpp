// Register feedback pulled out of mux operators, checked by the simulator over many cycles
// against the netlist before.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "opt_operator.h"
#include "test_op_mux_net.h"

using namespace muxnet;

namespace {

// Checks that a register's own output, fed back into the mux in front of it, is pulled out into a
// 2:1 hold MUX steered by a LUT over the mux's selects. For its table row the test sets the global
// LUT size, which the destructor restores, builds a netlist with one register, clones it and runs
// the extraction in place. It inspects the new structure first, then sweeps and simulates against
// the clone.
class LUT_SIZE {
 public:
  explicit LUT_SIZE(unsigned k) : m_old(CDB_LUTMASK::max_num_inputs) { CDB_LUTMASK::max_num_inputs = k; }
  ~LUT_SIZE() { CDB_LUTMASK::max_num_inputs = m_old; }

 private:
  unsigned m_old;
};

// Bit j of mask stands for data input j, so feedback on 0, 2, 4 and 6 gives 0x55. Inverted
// feedback sets no bit: with 1, 2, 3 and 7 direct and 0 inverted the mask is 0x8E.
struct QFBK_CASE {
  const char* name;
  unsigned sel_width;
  std::set<unsigned> feedback;           // data inputs fed by the register's output
  std::set<unsigned> inverted_feedback;  // data inputs fed by its complement
  bool extra_fanout;                     // the mux output also drives a pin
  unsigned lut_size;
  bool rewritten;
  uint64_t mask;  // the hold LUT's mask when rewritten
};

// Among the eight-input rows four direct feedbacks are enough and three are not, even with a
// complement as the fourth. The 64-input rows differ only in LUT size: six selects fit a six-input
// LUT but not one of five or four.
const QFBK_CASE k_cases[] = {
    {"even_of_eight", 3, {0, 2, 4, 6}, {}, false, 6, true, 0x55},
    {"three_feedbacks", 3, {0, 2, 4}, {}, false, 6, false, 0},
    {"inverted_does_not_count", 3, {0, 2, 4}, {6}, false, 6, false, 0},
    {"inverted_beside_four", 3, {1, 2, 3, 7}, {0}, false, 6, true, 0x8E},
    {"output_feeds_more", 3, {0, 2, 4, 6}, {}, true, 6, false, 0},
    {"all_feedback", 2, {0, 1, 2, 3}, {}, false, 4, true, 0xF},
    {"wide_lut6", 6, {0, 5, 17, 32, 63}, {}, false, 6, true, (1ull << 0) | (1ull << 5) | (1ull << 17) | (1ull << 32) | (1ull << 63)},
    {"wide_lut5", 6, {0, 5, 17, 32, 63}, {}, false, 5, false, 0},
    {"wide_lut4", 6, {0, 5, 17, 32, 63}, {}, false, 4, false, 0},
    {"five_selects_lut5", 5, {1, 9, 30, 31}, {}, false, 5, true, (1ull << 1) | (1ull << 9) | (1ull << 30) | (1ull << 31)},
};

struct QFBK_NET {
  std::unique_ptr<CDB_SGATE_NETLIST> nl;
  CDB_SGATE_OPERATOR* mux = nullptr;
};

QFBK_NET build(const QFBK_CASE& c) {
  NB nb;
  S clk = nb.in("clk");
  std::vector<S> sels;
  for (unsigned i = 0; i < c.sel_width; ++i) sels.push_back(nb.in(numbered("s", i)));
  // The register comes first so that its output can feed the mux; its data input is wired last.
  auto* reg = new CDB_SGATE_DFF("q");
  nb.nl->add_node(reg);
  connect(reg->get_input_term(CDB_DFF_CLK), clk);
  connect(reg->get_input_term(CDB_DFF_ENA), VCC);
  S q = out_of(reg);
  std::vector<S> dats;
  for (unsigned j = 0; j < (1u << c.sel_width); ++j) {
    if (c.feedback.count(j))
      dats.push_back(q);
    else if (c.inverted_feedback.count(j))
      dats.push_back(~q);
    else
      dats.push_back(j % 7 == 3 ? VCC : nb.in(numbered("d", j)));
  }
  QFBK_NET net;
  net.mux = nb.muxop(sels, dats);
  connect(reg->get_input_term(CDB_DFF_D), out_of(net.mux));
  nb.out("y", q);
  if (c.extra_fanout) nb.out("m", out_of(net.mux));
  net.nl = std::move(nb.nl);
  return net;
}

// A held value shows only over time, so the comparison runs 32 cycles and includes the registers.
SIM_EQUIV_OPTIONS sequential_options() {
  SIM_EQUIV_OPTIONS o;
  o.m_compare_registers = true;
  o.m_min_vectors = 4096;
  o.m_cycles = 32;
  return o;
}

class QfbkExtraction : public ::testing::TestWithParam<QFBK_CASE> {};

}  // namespace

TEST_P(QfbkExtraction, HoldDecoderInFrontOfTheRegister) {
  const QFBK_CASE& c = GetParam();
  LUT_SIZE lut(c.lut_size);
  QFBK_NET net = build(c);
  auto before = clone_netlist(*net.nl);
  RTL_OPERATOR op;
  EXPECT_EQ(op.extract_qfbk_from_muxes(net.nl.get()), c.rewritten);
  if (c.rewritten) {
    // The register now reads a 2:1 MUX whose select is the hold LUT over the mux's selects.
    CDB_SGATE_NODE* reg = nullptr;
    for (CDB_SGATE_NODE* n : net.nl->get_nodes())
      if (n->get_sgate_type() == CDB_SGATE_DFF_ENUM) reg = n;
    ASSERT_TRUE(reg);
    CDB_SGATE_NODE* hold = reg->get_input_term(CDB_DFF_D)->get_source()->get_my_node();
    ASSERT_EQ(hold->get_sgate_type(), CDB_SGATE_MUX_ENUM);
    // Select 1 keeps the register's value and select 0 loads the mux output, which is why the mask
    // has ones at the feedback inputs.
    EXPECT_EQ(hold->get_input_term(CDB_MUX_D1)->get_source(), reg->get_single_oterm());
    EXPECT_EQ(hold->get_input_term(CDB_MUX_D0)->get_source(), net.mux->get_single_oterm());
    CDB_SGATE_LUT* lut_gate = hold->get_input_term(CDB_MUX_SEL)->get_source()->get_my_node()->cast_to_lut();
    ASSERT_TRUE(lut_gate);
    EXPECT_EQ(lut_gate->get_lut_mask().get_num_inputs(), c.sel_width);
    // Six selects use all 64 mask bits, and a shift by 64 would be undefined, hence the separate
    // case. Three selects give 0xFF, which drops the bits above the eight rows.
    const uint64_t rows = c.sel_width == 6 ? ~0ull : (1ull << (1u << c.sel_width)) - 1;
    EXPECT_EQ(lut_gate->get_lut_mask().get_value() & rows, c.mask);
    // The hold MUX passes q whenever one of these inputs is selected, so its value no longer
    // matters and it is tied off.
    for (unsigned j : c.feedback) EXPECT_TRUE(net.mux->get_port(CDB_OPER_PORT_TYPE_B)->get_iterm(j)->is_gnd()) << j;
  } else {
    EXPECT_EQ(count_if(*net.nl, [](CDB_SGATE_NODE* n) { return n->get_sgate_type() == CDB_SGATE_MUX_ENUM; }), 0u);
  }
  EXPECT_TRUE(same_after_sweep(*before, net.nl.get(), sequential_options()));
}

INSTANTIATE_TEST_SUITE_P(Cases, QfbkExtraction, ::testing::ValuesIn(k_cases),
                         [](const auto& info) { return std::string(info.param.name); });
