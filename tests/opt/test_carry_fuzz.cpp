// Random networks of adders, ADDSUBs, operand gates, MUX banks and registers behind the adders
// through the carry pass: the netlist fix-ups of a scripted run, then the step wysiwyg_carry
// through the script engine, on the one-bit families (with and without an invert-A input) and on
// the two-bit family. The simulator is the judge: every network keeps its function over several
// clock cycles, stays valid and raises no internal error.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cdb_netlist_io.h"
#include "cmp_facade.h"
#include "gw_script_fuzz.h"
#include "opt_operator.h"
#include "opt_rtl_script.h"
#include "sutil_rand.h"
#include "test_op_add_net.h"

using namespace add_test;

namespace {

class GEN : public CARRY_FUZZ_GEN {
 public:
  explicit GEN(NET& n) : CARRY_FUZZ_GEN(n, "sel", 10) {}

  BUS operand(unsigned w) {
    BUS b;
    const bool constant = chance(20);
    for (unsigned i = 0; i < w; ++i) b.push_back(constant ? (chance(40) ? kVcc : kGnd) : operand_bit());
    return b;
  }
  unsigned width() {
    static const unsigned wide[] = {31, 32, 33};
    return chance(85) ? 1 + r(7) : wide[r(3)];
  }

  // What reads the sum bits: pins, registers, MUX or AND banks into registers, feedback.
  void reader(const BUS& sum) {
    const unsigned w = static_cast<unsigned>(sum.size());
    const SIGNAL sel = chance(80) ? m_ctl[r(3)] : pick();
    const bool inv_reg = chance(15);
    switch (r(6)) {
      case 0:
        for (unsigned i = 0; i < w; ++i) m_n.out(numbered("p", m_outs++), sum[i]);
        break;
      case 1:
        for (unsigned i = 0; i < w; ++i) m_n.out(numbered("p", m_outs++), reg(inv_reg && i % 2 ? ~sum[i] : sum[i]));
        break;
      case 2: {
        BUS d = operand(w);
        const bool on_d1 = chance(30);
        for (unsigned i = 0; i < w; ++i)
          m_n.out(numbered("p", m_outs++), reg(on_d1 ? m_n.mux(d[i], sum[i], sel) : m_n.mux(sum[i], d[i], sel)));
        break;
      }
      case 3:
        for (unsigned i = 0; i < w; ++i) m_n.out(numbered("p", m_outs++), reg(m_n.gate(CDB_COMB_AND, {sum[i], sel})));
        break;
      case 4: {
        BUS d = operand(w);
        for (unsigned i = 0; i < w; ++i)
          m_n.out(numbered("p", m_outs++),
                  reg(m_n.gate(CDB_COMB_AND, {m_n.mux(sum[i], d[i], sel), m_ctl[(r(3))]})));
        break;
      }
      default:
        for (unsigned i = 0; i < w; ++i)
          m_n.out(numbered("p", m_outs++), i % 3 == 2 ? sum[i] : reg(sum[i]));
        break;
    }
  }

  SIGNAL reg(const SIGNAL& d) {
    auto* r = new CDB_SGATE_DFF(numbered("r", m_regs++).c_str());
    m_n.nl()->add_node(r, true);
    connect(r->get_input_term(CDB_DFF_D), d);
    connect(r->get_input_term(CDB_DFF_CLK), m_clk);
    return SIGNAL{r->get_output_term(0)};
  }

  // A counter with a hold select: q <= hold ? q : q + k.
  void counter() {
    const unsigned w = width();
    std::vector<CDB_SGATE_DFF*> regs;
    BUS q;
    for (unsigned i = 0; i < w; ++i) {
      auto* d = new CDB_SGATE_DFF(numbered("r", m_regs++).c_str());
      m_n.nl()->add_node(d, true);
      connect(d->get_input_term(CDB_DFF_CLK), m_clk);
      d->get_input_term(CDB_DFF_ENA)->set_vcc();
      regs.push_back(d);
      q.push_back(SIGNAL{d->get_output_term(0)});
    }
    CDB_SGATE_NODE* add = m_n.add(q, operand(w), w);
    const SIGNAL hold = m_ctl[r(3)];
    for (unsigned i = 0; i < w; ++i) {
      connect(regs[i]->get_input_term(CDB_DFF_D), m_n.mux(NET::o(add, i), q[i], hold));
      m_n.out(numbered("p", m_outs++), q[i]);
    }
  }

  void build() {
    const unsigned adders = 1 + r(3);
    for (unsigned k = 0; k < adders; ++k) {
      if (chance(15)) {
        counter();
        continue;
      }
      const unsigned w = width();
      const unsigned wa = chance(85) ? w : 1 + r(w), wb = chance(85) ? w : 1 + r(w);
      CDB_SGATE_NODE* op;
      if (chance(25)) op = m_n.addsub(operand(wa), operand(wb), w, pick(), chance(30));
      else op = m_n.add(operand(wa), operand(wb), w, SIGNAL{}, chance(30), chance(10));
      BUS sum = NET::obus(op);
      reader(sum);
      if (add_test::width(op, CDB_OPER_PORT_TYPE_COUT) > 0) m_n.out(numbered("p", m_outs++), NET::cout(op));
      // Later adders may read this sum.
      if (chance(40)) m_pool.push_back(sum[r(w)]);
    }
  }

 private:
  unsigned m_regs = 0, m_outs = 0;
};

TEST(CarryFuzz, RandomNetworksKeepTheirFunctionThroughTheCarryPass) {
  sutil_rand_reseed("carry pass fuzz");
  const unsigned families[] = {4, 6, 5};  // one-bit, one-bit with invert-A, two-bit
  const RTL_SCRIPT_STEP rows[] = {{"wysiwyg_carry", "", ""}};
  const unsigned old_lut = CDB_LUTMASK::max_num_inputs;
  CDB_LUTMASK::max_num_inputs = 4;
  unsigned cells = 0;
  for (unsigned trial = 0; trial < 540; ++trial) {
    const unsigned family = families[trial % 3];
    NET n;
    GEN gen(n);
    gen.build();
    CDB_SGATE_NETLIST* nl = n.nl();
    // GW_DUMP set: a netlist whose function changed is written out, before and after.
    auto same = [](const CDB_SGATE_NETLIST& before, CDB_SGATE_NETLIST* after) {
      ::testing::AssertionResult r = expect_same_function(before, *after);
      if (!r && getenv("GW_DUMP")) {
        cdb_write_netlist_file(&before, GW_BINARY_DIR "/carry_fuzz_before.gwn", "top");
        cdb_write_netlist_file(after, GW_BINARY_DIR "/carry_fuzz_after.gwn", "top");
      }
      return r;
    };
    auto run = [&] {
      RTL_OPERATOR op;
      opt_rtl_netlist_fixups(&op, nl);
      CMP_FACADE_STANDIN facade(family);
      gw_run_script_rows(nl, &facade, rows, 1);
    };
    ASSERT_TRUE(gw_fuzz_trial(nl, run, {}, same)) << "trial " << trial << " family " << family;
    ASSERT_EQ(CDB_LUTMASK::max_num_inputs, 4u);
    for (CDB_SGATE_NODE* node : nl->get_nodes())
      if (node->is_wysiwyg()) ++cells;
  }
  CDB_LUTMASK::max_num_inputs = old_lut;
  // The pass finds work: most networks get cells.
  EXPECT_GT(cells, 1000u);
}

}  // namespace
