// The DSP components vexmult_add and vexmult_accum: each parameter set computes what the same
// multipliers, adders and registers built as plain gates compute, over many clock cycles, and a
// component with unsound parameters or ports is refused with the problem named.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cdb_component.h"
#include "gw_dsp_net.h"
#include "gw_equiv.h"
#include "sim_netlist.h"

using namespace dsp_test;

namespace {

// An aggregate filled in the order name, text, integer. When a text is given the integer is
// ignored, which is why the text rows end in 0.
struct PARAM {
  const char* m_name;
  const char* m_text;  // null: an integer
  int m_int;
};

// A component of the type with the parameters, its inputs read from the signals by port bit.
class COMP {
 public:
  // Puts the new component into the netlist first and sets the parameters in list order. COMP
  // keeps a bare pointer and has no destructor, so the component lives on in the netlist after the
  // COMP goes out of scope.
  COMP(DNET& n, unsigned type, const std::vector<PARAM>& params) {
    m_c = new CDB_SGATE_COMPONENT("dsp", type);
    n.nl()->add_node(m_c, true);
    for (const PARAM& p : params) {
      if (p.m_text) m_c->set_string_parameter(p.m_name, p.m_text);
      else m_c->set_int_parameter(p.m_name, p.m_int);
    }
  }
  // Makes a port that is not a bus, as the clocks, clears and enables are.
  void in(const char* port, const SIG& s) { connect(m_c->create_input(port, false, 0), s); }
  // Several operands share one port, packed one after the other, and "from" is the bit at which
  // this one starts. With 5-bit operands the second multiplier's A goes to dataa[5] through
  // dataa[9] by passing 5.
  void bus(const char* port, const BUS& b, unsigned from = 0) {
    for (unsigned i = 0; i < b.size(); ++i) connect(m_c->create_input(port, true, from + i), b[i]);
  }
  // Creates the output terminals as it goes, lowest bit first, so the width passed here must agree
  // with WIDTH_RESULT.
  BUS result(unsigned w) {
    BUS r;
    for (unsigned i = 0; i < w; ++i) r.push_back(SIG{m_c->create_output("result", true, i)});
    return r;
  }
  CDB_SGATE_COMPONENT* get() const { return m_c; }

 private:
  CDB_SGATE_COMPONENT* m_c;
};

// One function builds both sides, with the inputs made before the branch on comp. That gives the
// component and its reference the same input names, and both branches name the output "r", so that
// the two netlists can be compared.
struct CASE {
  const char* m_name;
  // Builds the netlist with the component (comp = true) or its plain-gate reference (false).
  std::function<void(DNET&, bool comp)> m_build;
};

// Widening to the result width, by the sign when signed.
BUS w(const BUS& b, unsigned width, bool s) { return DNET::ext(b, width, s); }

const CASE k_cases[] = {
    {"two_registered_products_subtracted",
     [](DNET& n, bool comp) {
       // The controls are in the order clock, enable, clear, and an empty SIG stands for a control
       // that is not used.
       const CTRL c{n.in("clk"), SIG{}, n.in("clr")};
       BUS a0 = n.bus("a0", 5), b0 = n.bus("b0", 4), a1 = n.bus("a1", 5), b1 = n.bus("b1", 4);
       if (comp) {
         COMP x(n, CDB_COMPONENT_TYPE_VEXMULT_ADD,
                {{"WIDTH_A", nullptr, 5}, {"WIDTH_B", nullptr, 4}, {"WIDTH_RESULT", nullptr, 10},
                 {"NUMBER_OF_MULTIPLIERS", nullptr, 2}, {"REPRESENTATION_A", "UNSIGNED", 0},
                 {"REPRESENTATION_B", "UNSIGNED", 0}, {"MULTIPLIER1_DIRECTION", "SUB", 0},
                 {"MULTIPLIER_REGISTER0", "CLOCK0", 0}, {"MULTIPLIER_ACLR0", "ACLR0", 0},
                 {"MULTIPLIER_REGISTER1", "CLOCK0", 0}, {"MULTIPLIER_ACLR1", "ACLR0", 0},
                 {"OUTPUT_REGISTER", "UNREGISTERED", 0}});
         // The A operands are 5 bits wide and the B operands 4, so the second pair starts at
         // dataa[5] and datab[4].
         x.bus("dataa", a0), x.bus("dataa", a1, 5), x.bus("datab", b0), x.bus("datab", b1, 4);
         x.in("clock0", c.m_clk), x.in("aclr0", c.m_clr);
         n.outs("r", x.result(10));
       } else {
         // The registers hold the products, ahead of the subtraction. The largest product is 31 *
         // 15 = 465, and a negative difference wraps in the 10 result bits: 0 - 465 gives 1024 -
         // 465 = 559.
         BUS p0 = n.regs("p0_", n.mult(a0, b0, false), c), p1 = n.regs("p1_", n.mult(a1, b1, false), c);
         n.outs("r", n.sub(w(p0, 10, false), w(p1, 10, false)));
       }
     }},
    {"three_signed_products_output_register",
     [](DNET& n, bool comp) {
       // The output register is set to CLOCK1, so its clock and enable go to clock1 and ena1
       // below. The reference has a register at the output only, so the stages that the parameter
       // list leaves out must act as unregistered.
       const CTRL c{n.in("clk"), n.in("ce"), SIG{}};
       BUS a[3], b[3];
       for (unsigned k = 0; k < 3; ++k) a[k] = n.bus("a" + std::to_string(k), 3), b[k] = n.bus("b" + std::to_string(k), 3);
       if (comp) {
         COMP x(n, CDB_COMPONENT_TYPE_VEXMULT_ADD,
                {{"WIDTH_A", nullptr, 3}, {"WIDTH_B", nullptr, 3}, {"WIDTH_RESULT", nullptr, 9},
                 {"NUMBER_OF_MULTIPLIERS", nullptr, 3}, {"REPRESENTATION_A", "SIGNED", 0},
                 {"REPRESENTATION_B", "SIGNED", 0}, {"OUTPUT_REGISTER", "CLOCK1", 0}});
         for (unsigned k = 0; k < 3; ++k) x.bus("dataa", a[k], 3 * k), x.bus("datab", b[k], 3 * k);
         x.in("clock1", c.m_clk), x.in("ena1", c.m_ena);
         n.outs("r", x.result(9));
       } else {
         // The products are widened by their sign before they are added. A product of -1 is 111111
         // in 6 bits and would count as 63 if it were filled up with zeros.
         BUS s = n.add(w(n.mult(a[0], b[0], true), 9, true), w(n.mult(a[1], b[1], true), 9, true));
         s = n.add(s, w(n.mult(a[2], b[2], true), 9, true));
         n.outs("r", n.regs("o", s, c));
       }
     }},
    {"four_products_under_add_sub_controls",
     [](DNET& n, bool comp) {
       BUS a[4], b[4];
       for (unsigned k = 0; k < 4; ++k) a[k] = n.bus("a" + std::to_string(k), 2), b[k] = n.bus("b" + std::to_string(k), 3);
       // Each control takes the number of the product it adds or subtracts, counted from 0: c1
       // acts on p[1] and c3 on p[3]. The two pair results are then added without a control.
       SIG c1 = n.in("c1"), c3 = n.in("c3");
       if (comp) {
         COMP x(n, CDB_COMPONENT_TYPE_VEXMULT_ADD,
                {{"WIDTH_A", nullptr, 2}, {"WIDTH_B", nullptr, 3}, {"WIDTH_RESULT", nullptr, 8},
                 {"NUMBER_OF_MULTIPLIERS", nullptr, 4}, {"REPRESENTATION_A", "UNSIGNED", 0},
                 {"REPRESENTATION_B", "UNSIGNED", 0}});
         for (unsigned k = 0; k < 4; ++k) x.bus("dataa", a[k], 2 * k), x.bus("datab", b[k], 3 * k);
         x.in("addnsub1", c1), x.in("addnsub3", c3);
         n.outs("r", x.result(8));
       } else {
         BUS p[4];
         for (unsigned k = 0; k < 4; ++k) p[k] = w(n.mult(a[k], b[k], false), 8, false);
         // Each product is at most 3 * 7 = 21. With both pairs subtracting, the sum can reach -42,
         // which wraps to 256 - 42 = 214 in 8 bits.
         n.outs("r", n.add(n.addsub(p[0], p[1], c1), n.addsub(p[2], p[3], c3)));
       }
     }},
    {"accumulator_subtracting_with_load",
     [](DNET& n, bool comp) {
       const CTRL c0{n.in("clk"), SIG{}, SIG{}};
       // Both stages run on the same clock signal, but only the accumulator has the enable and the
       // clear. While ce is low the product register still takes new values and the sum stands
       // still.
       const CTRL c1{c0.m_clk, n.in("ce"), n.in("clr")};
       SIG keep = n.in("keep");
       BUS a = n.bus("a", 3), b = n.bus("b", 4);
       if (comp) {
         COMP x(n, CDB_COMPONENT_TYPE_VEXMULT_ACCUM,
                {{"WIDTH_A", nullptr, 3}, {"WIDTH_B", nullptr, 4}, {"WIDTH_RESULT", nullptr, 11},
                 {"REPRESENTATION_A", "SIGNED", 0}, {"REPRESENTATION_B", "SIGNED", 0},
                 {"ACCUM_DIRECTION", "SUB", 0}, {"MULTIPLIER_REG", "CLOCK0", 0},
                 {"OUTPUT_REG", "CLOCK1", 0}, {"OUTPUT_ACLR", "ACLR1", 0}});
         x.bus("dataa", a), x.bus("datab", b);
         x.in("clock0", c0.m_clk), x.in("clock1", c1.m_clk), x.in("ena1", c1.m_ena), x.in("aclr1", c1.m_clr);
         // The load is active when keep is low. In the reference that replaces the old sum by 0,
         // so the value loaded is 0 - p and not p, because the direction is SUB.
         x.in("accum_sload", ~keep);
         n.outs("r", x.result(11));
       } else {
         BUS p = w(n.regs("p", n.mult(a, b, true), c0), 11, true);
         // The accumulator's registers first, their data inputs connected once the adder exists.
         DNET& m = n;
         // The loop needs the register outputs before the adder that feeds them exists, so the
         // registers start out with grounded data inputs.
         BUS zero(11, kGnd);
         BUS acc = m.regs("acc", zero, c1);
         BUS kept;
         for (const SIG& q : acc) kept.push_back(m.and2(q, keep));
         BUS next = m.sub(kept, p);
         for (unsigned i = 0; i < 11; ++i) {
           // Goes from the register's output signal back to its flip-flop to reach the D input.
           // The placeholder comes off before the real source goes on.
           CDB_SGATE_ITERM* d = acc[i].m_src->get_my_node()->get_input_term(CDB_DFF_D);
           d->disconnect_from_source();
           connect(d, next[i]);
         }
         n.outs("r", acc);
       }
     }},
    {"loopback_through_input_register_and_zero_gate",
     [](DNET& n, bool comp) {
       const CTRL c{n.in("clk"), SIG{}, SIG{}};
       SIG zl = n.in("zl");
       BUS a0 = n.bus("a0", 3), a1 = n.bus("a1", 3), b1 = n.bus("b1", 18);
       if (comp) {
         COMP x(n, CDB_COMPONENT_TYPE_VEXMULT_ADD,
                {{"WIDTH_A", nullptr, 3}, {"WIDTH_B", nullptr, 18}, {"WIDTH_RESULT", nullptr, 21},
                 {"NUMBER_OF_MULTIPLIERS", nullptr, 2}, {"REPRESENTATION_A", "UNSIGNED", 0},
                 {"REPRESENTATION_B", "UNSIGNED", 0}, {"INPUT_SOURCE_B0", "LOOPBACK", 0},
                 {"INPUT_REGISTER_B0", "CLOCK0", 0}});
         // The first multiplier takes its B operand from the loopback and has no bits on datab, so
         // b1 starts at bit 0 and not at 18.
         x.bus("dataa", a0), x.bus("dataa", a1, 3), x.bus("datab", b1);
         x.in("clock0", c.m_clk), x.in("zero_loopback", zl);
         n.outs("r", x.result(21));
       } else {
         // Placeholders again: the sum reads these registers, and their data inputs come from the
         // sum.
         BUS loop = n.regs("lb", BUS(18, kGnd), c);
         BUS s = n.add(n.mult(a0, loop, false, 21), w(n.mult(a1, b1, false), 21, false));
         for (unsigned i = 0; i < 18; ++i) {
           CDB_SGATE_ITERM* d = loop[i].m_src->get_my_node()->get_input_term(CDB_DFF_D);
           d->disconnect_from_source();
           // The upper 18 of the 21 sum bits come back, so a sum of 40 returns as 40 >> 3 = 5. The
           // zero gate sits in front of the register, so zl shows its effect one clock later.
           connect(d, n.and2(s[3 + i], ~zl));
         }
         n.outs("r", s);
       }
     }},
    {"chain_in_with_chain_out_register_and_zero",
     [](DNET& n, bool comp) {
       const CTRL c{n.in("clk"), SIG{}, SIG{}};
       SIG zc = n.in("zc");
       BUS a0 = n.bus("a0", 2), b0 = n.bus("b0", 2), a1 = n.bus("a1", 2), b1 = n.bus("b1", 2), ci = n.bus("ci", 7);
       if (comp) {
         COMP x(n, CDB_COMPONENT_TYPE_VEXMULT_ADD,
                {{"WIDTH_A", nullptr, 2}, {"WIDTH_B", nullptr, 2}, {"WIDTH_RESULT", nullptr, 7},
                 {"NUMBER_OF_MULTIPLIERS", nullptr, 2}, {"REPRESENTATION_A", "SIGNED", 0},
                 {"REPRESENTATION_B", "SIGNED", 0}, {"CHAINOUT_ADDER", "YES", 0}, {"WIDTH_CHAININ", nullptr, 7},
                 {"CHAINOUT_REGISTER", "CLOCK0", 0}});
         x.bus("dataa", a0), x.bus("dataa", a1, 2), x.bus("datab", b0), x.bus("datab", b1, 2), x.bus("chainin", ci);
         x.in("clock0", c.m_clk), x.in("zero_chainout", zc);
         n.outs("r", x.result(7));
       } else {
         BUS s = n.add(w(n.mult(a0, b0, true), 7, true), w(n.mult(a1, b1, true), 7, true));
         // The chain input is added ahead of the register, in the 7 bits of the result, so the
         // total wraps modulo 128.
         BUS q = n.regs("co", n.add(s, ci), c);
         // Here the zero gate follows the register: zc clears the result in the same cycle and
         // leaves the stored value alone.
         for (SIG& bit : q) bit = n.and2(bit, ~zc);
         n.outs("r", q);
       }
     }},
};

class VexmultFunction : public ::testing::TestWithParam<CASE> {};

// Builds the case twice, into separate netlists, and compares the component first as it stands and
// then lowered to plain gates, both times against the same reference. A failure in the second
// comparison alone points at the lowering.
TEST_P(VexmultFunction, ComputesWhatItsGatesCompute) {
  DNET with, ref;
  GetParam().m_build(with, true);
  GetParam().m_build(ref, false);
  // An empty string means that the component is sound. A fault in its parameters is thus reported
  // by name before the simulation below refuses it.
  for (CDB_SGATE_NODE* c : components(*with.nl()))
    EXPECT_EQ(cdb_check_component(cdb_cast_to_component(c)), "");
  EXPECT_TRUE(expect_same_function(*ref.nl(), *with.nl()));
  // The writers' form is the same function.
  std::unique_ptr<CDB_SGATE_NETLIST> lowered = cdb_lowered_copy(with.nl());
  EXPECT_TRUE(components(*lowered).empty());
  EXPECT_TRUE(expect_same_function(*ref.nl(), *lowered));
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, VexmultFunction, ::testing::ValuesIn(k_cases),
                         [](const ::testing::TestParamInfo<CASE>& i) { return std::string(i.param.m_name); });

// m_problem is a piece of the expected message, not the whole of it.
struct BAD {
  const char* m_name;
  unsigned m_type;
  std::vector<PARAM> m_params;
  const char* m_port;  // an input made on this port bit ("dataa[9]"), or null
  const char* m_problem;
};

TEST(Vexmult, UnsoundComponentsAreRefusedWithTheProblem) {
  // A sound vexmult_add set to which most rows add a single fault, so that the message can only be
  // about that fault.
  const std::vector<PARAM> base = {{"WIDTH_A", nullptr, 2}, {"WIDTH_B", nullptr, 2}, {"WIDTH_RESULT", nullptr, 4},
                                   {"REPRESENTATION_A", "UNSIGNED", 0}, {"REPRESENTATION_B", "UNSIGNED", 0},
                                   {"NUMBER_OF_MULTIPLIERS", nullptr, 2}};
  // The extra parameters come last and COMP sets them in order, so a repeated name replaces the
  // base value: mixed_signs ends up with A unsigned and B signed.
  auto with = [&](std::vector<PARAM> extra) {
    std::vector<PARAM> v = base;
    v.insert(v.end(), extra.begin(), extra.end());
    return v;
  };
  // Two multipliers of 2 bits fill dataa[0] to dataa[3], which makes dataa[4] the first bit
  // beyond. The base set names NUMBER_OF_MULTIPLIERS, which the accumulator does not know, so the
  // last row spells out its own list to get as far as the missing output register.
  const BAD cases[] = {
      {"no_width", CDB_COMPONENT_TYPE_VEXMULT_ADD, {{"WIDTH_A", nullptr, 2}}, nullptr, "needs WIDTH_B"},
      {"mixed_signs", CDB_COMPONENT_TYPE_VEXMULT_ADD, with({{"REPRESENTATION_B", "SIGNED", 0}}), nullptr,
       "both \"SIGNED\" or both \"UNSIGNED\""},
      {"five_multipliers", CDB_COMPONENT_TYPE_VEXMULT_ADD, with({{"NUMBER_OF_MULTIPLIERS", nullptr, 5}}), nullptr,
       "NUMBER_OF_MULTIPLIERS"},
      {"unknown_parameter", CDB_COMPONENT_TYPE_VEXMULT_ADD, with({{"LPM_WIDTH", nullptr, 4}}), nullptr,
       "has no parameter LPM_WIDTH"},
      {"bad_register_value", CDB_COMPONENT_TYPE_VEXMULT_ADD, with({{"OUTPUT_REGISTER", "CLOCK7", 0}}), nullptr,
       "OUTPUT_REGISTER has no sound value"},
      {"register_without_clock", CDB_COMPONENT_TYPE_VEXMULT_ADD, with({{"MULTIPLIER_REGISTER1", "CLOCK2", 0}}),
       nullptr, "needs the input clock2"},
      {"fixed_stage_registered", CDB_COMPONENT_TYPE_VEXMULT_ADD, with({{"SIGNED_REGISTER_A", "CLOCK0", 0}}), nullptr,
       "SIGNED_REGISTER_A has no sound value"},
      {"port_beyond_widths", CDB_COMPONENT_TYPE_VEXMULT_ADD, base, "dataa[4]", "lies beyond"},
      {"unknown_port", CDB_COMPONENT_TYPE_VEXMULT_ADD, base, "clk", "has no port clk"},
      {"accumulator_without_register", CDB_COMPONENT_TYPE_VEXMULT_ACCUM, base, nullptr, "has no parameter NUMBER_OF"},
      {"accumulator_needs_output_reg", CDB_COMPONENT_TYPE_VEXMULT_ACCUM,
       {{"WIDTH_A", nullptr, 2}, {"WIDTH_B", nullptr, 2}, {"WIDTH_RESULT", nullptr, 4},
        {"REPRESENTATION_A", "UNSIGNED", 0}, {"REPRESENTATION_B", "UNSIGNED", 0}},
       nullptr, "needs its OUTPUT_REG"},
  };
  for (const BAD& b : cases) {
    SCOPED_TRACE(b.m_name);
    DNET n;
    COMP x(n, b.m_type, b.m_params);
    if (b.m_port) {
      CDB_COMPONENT_PIN pin;
      // Splits a label into port, bus flag and bit, so "dataa[4]" makes a bus bit and "clk" a
      // single one. The terminal is then grounded so that it is not left open.
      ASSERT_TRUE(CDB_SGATE_COMPONENT::parse_pin_label(b.m_port, &pin));
      x.get()->create_input(pin.m_port, pin.m_bus, pin.m_bit)->set_gnd();
    }
    const std::string problem = cdb_check_component(x.get());
    EXPECT_NE(problem.find(b.m_problem), std::string::npos) << problem;
    // The simulator refuses it as well.
    EXPECT_THROW(SIM_NETLIST(*n.nl(), 1), SIM_NETLIST_ERROR);
  }
}

}  // namespace
