// Random networks through the pellmar carry passes of the script engine (carry-sum translation,
// compare-select recognition, the carry mapper whole or in its two parts, the de-skew): adders with
// logic in front, ternary adds, A + B + 1 adders, carry-sum ripples, compare-selects, registers with enables, synchronous clears, loads and holds. The
// simulator is the judge: every network keeps its function over several clock cycles, stays valid
// and raises no internal error.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cfg_ini.h"
#include "cmp_facade.h"
#include "gw_script_fuzz.h"
#include "opt_operator.h"
#include "opt_rtl_script.h"
#include "sutil_rand.h"
#include "sutil_subnet.h"
#include "test_op_add_net.h"

using namespace add_test;

namespace {

// Generates random netlists from adder-like pieces and runs each through one of two carry-pass
// sequences, with gw_fuzz_trial judging the result. build() strings together one to three pieces;
// each piece draws operand bits, creates its operators and ends in output pins, mostly through
// reader(), which puts varied register logic behind the sums. The counters for registers, inputs
// and outputs are shared by the pieces of one generator, so names keep rising across them. The
// test then adds up what the passes produced over all trials, so a run in which they do nothing
// fails too.
class PLM_GEN : public CARRY_FUZZ_GEN {
 public:
  explicit PLM_GEN(NET& n) : CARRY_FUZZ_GEN(n, "ctl", 5) {}

  // Drawing mostly from three signals makes separate registers share controls, which gives the
  // passes groups to find; the other draws give controls that match nothing.
  SIGNAL ctl() { return chance(85) ? m_ctl[r(3)] : pick(); }
  BUS operand(unsigned w) {
    BUS b;
    for (unsigned i = 0; i < w; ++i) b.push_back(operand_bit());
    return b;
  }
  BUS pins(unsigned w) {
    BUS b;
    for (unsigned i = 0; i < w; ++i) b.push_back(m_n.in(numbered("x", m_ins++)));
    return b;
  }
  // Gives 1 to 8 bits, or a width just below, at or above 32.
  unsigned width() {
    static const unsigned wide[] = {31, 32, 33};
    return chance(85) ? 1 + r(8) : wide[r(3)];
  }

  // Leaves the D input unconnected for the caller, so that a hold loop can read the register's
  // output before its D logic exists.
  CDB_SGATE_DFF* new_reg() {
    auto* d = new CDB_SGATE_DFF(numbered("r", m_regs++).c_str());
    m_n.nl()->add_node(d, true);
    connect(d->get_input_term(CDB_DFF_CLK), m_clk);
    if (chance(20)) connect(d->get_input_term(CDB_DFF_ENA), ctl());
    if (chance(10)) d->set_power_up_high(true);
    return d;
  }
  SIGNAL reg(const SIGNAL& d) {
    CDB_SGATE_DFF* r = new_reg();
    connect(r->get_input_term(CDB_DFF_D), d);
    return SIGNAL{r->get_output_term(0)};
  }

  // What reads the sum bits: pins, registers behind clears, loads or holds.
  void reader(const BUS& sum) {
    const unsigned w = static_cast<unsigned>(sum.size());
    // Both controls and the kind are drawn once per bus, so its bits share one register form; only
    // the mux data of kind 3 is drawn per bit.
    const SIGNAL c = ctl(), l = ctl();
    const unsigned kind = r(6);
    for (unsigned i = 0; i < w; ++i) {
      SIGNAL out;
      switch (kind) {
        case 0: out = sum[i]; break;
        case 1: out = reg(sum[i]); break;
        case 2: out = reg(m_n.gate(CDB_COMB_AND, {sum[i], c})); break;
        case 3: out = reg(m_n.mux(sum[i], pick(), l)); break;
        case 4: {
          // The register feeds its own mux, so l chooses between the old value and the new sum
          // bit, and a low c clears either. The local r hides the random draw r() inside this
          // block.
          CDB_SGATE_DFF* r = new_reg();
          SIGNAL q{r->get_output_term(0)};
          connect(r->get_input_term(CDB_DFF_D), m_n.gate(CDB_COMB_AND, {c, m_n.mux(q, sum[i], l)}));
          out = q;
          break;
        }
        // Splits one bus between registers and pins: of four bits, 0, 1 and 3 are registered and
        // bit 2 goes straight out.
        default: out = i % 3 == 2 ? sum[i] : reg(m_n.gate(CDB_COMB_OR, {sum[i], c}));
      }
      m_n.out(numbered("p", m_outs++), out);
    }
  }

  void adder() {
    const unsigned w = width();
    SIGNAL cin = chance(15) ? pick() : SIGNAL{};
    CDB_SGATE_NODE* op = m_n.add(operand(w), operand(w), w, cin, chance(20), chance(10));
    reader(NET::obus(op));
    // The namespace is spelled out because the member width() hides the helper of that name.
    if (add_test::width(op, CDB_OPER_PORT_TYPE_COUT) > 0) m_n.out(numbered("p", m_outs++), NET::cout(op));
    // Added after the adder is built, so its own operands cannot read this bit.
    if (chance(30)) m_pool.push_back(NET::o(op, r(w)));
  }

  void ternary() {
    const unsigned w = chance(80) ? 1 + r(12) : 31 + r(3);
    BUS a = operand(w), b = operand(w), c = operand(w);
    CDB_SGATE_NODE* ab = m_n.add(a, b, w);
    // The two draws are independent, so besides ab + c and c + ab this also yields ab + ab, and c
    // + c, which leaves the first adder unread.
    reader(NET::obus(m_n.add(chance(50) ? NET::obus(ab) : c, chance(50) ? c : NET::obus(ab), w)));
  }

  void plus_one() {
    const unsigned w = 2 + r(8);
    BUS a = operand(w), b = operand(w);
    a[0] = kVcc;
    b[0] = kVcc;
    // Bit 0 adds 1 + 1, giving sum 0 and a carry into bit 1, so the bits above it compute A + B +
    // 1. With w = 3 and upper parts 1 and 1, 3 + 3 = 6, and dropping bit 0 leaves 3. The width
    // must be at least 2 for a bit to remain.
    BUS s = NET::obus(m_n.add(a, b, w));
    s.erase(s.begin());
    reader(s);
  }

  void compsel() {
    const unsigned w = 1 + r(6);
    BUS a = chance(70) ? pins(w) : operand(w), b = chance(70) ? pins(w) : operand(w);
    auto* comp = new CDB_SGATE_OPERATOR(numbered("lt", m_regs).c_str(), CDB_OPER_LESS_THAN);
    m_n.nl()->add_node(comp, true);
    // The same signals feed the comparator and the muxes below; that sharing is what makes this a
    // compare-select.
    for (unsigned i = 0; i < w; ++i) {
      connect(comp->get_port(CDB_OPER_PORT_TYPE_A)->create_iterm(i), a[i]);
      connect(comp->get_port(CDB_OPER_PORT_TYPE_B)->create_iterm(i), b[i]);
    }
    connect(comp->get_port(CDB_OPER_PORT_TYPE_CIN)->create_iterm(0), chance(15) ? pick() : kGnd);
    SIGNAL sel{comp->get_port(CDB_OPER_PORT_TYPE_O)->create_oterm(0)};
    if (chance(30)) m_n.out(numbered("p", m_outs++), sel);
    const bool clear = chance(40);
    const SIGNAL sclrn = ctl();
    for (unsigned i = 0; i < w; ++i) {
      SIGNAL m = chance(90) ? m_n.mux(a[i], b[i], sel) : m_n.mux(b[i], a[i], sel);
      if (clear) m = m_n.gate(CDB_COMB_AND, {m, sclrn});
      m_n.out(numbered("p", m_outs++), chance(90) ? reg(m) : m);
    }
  }

  // A ripple of gates behind carry-sum buffers: half adders, full adders with gate or LUT
  // majorities, constant-operand forms.
  SIGNAL csum(const SIGNAL& sum, const SIGNAL& carry, SIGNAL* carry_out) {
    auto* b = new CDB_SGATE_CSUM(numbered("cs", m_regs++).c_str());
    m_n.nl()->add_node(b, true);
    connect(b->get_input_term(CDB_CSUM_SUM), sum);
    connect(b->get_input_term(CDB_CSUM_CARRY), carry);
    *carry_out = SIGNAL{b->get_output_term(CDB_CSUM_CARRY)};
    return SIGNAL{b->get_output_term(CDB_CSUM_SUM)};
  }
  void ripple() {
    const unsigned w = 1 + r(6);
    SIGNAL carry;
    BUS sums;
    for (unsigned i = 0; i < w; ++i) {
      const SIGNAL a = pick(), b = pick();
      SIGNAL s;
      // Bit 0 has no incoming carry yet, so it must be a half adder; a later half adder starts a
      // new ripple in mid-bus.
      if (i == 0 || chance(20)) {
        s = csum(m_n.gate(CDB_COMB_XOR, {a, b}), m_n.gate(CDB_COMB_AND, {a, b}), &carry);
      } else if (chance(30)) {
        // Mask 0xE8 sets rows 3, 5, 6 and 7, those with at least two inputs high, so input order
        // does not matter.
        auto* l = new CDB_SGATE_LUT(nullptr, CDB_LUTMASK(3, 0xE8));
        m_n.nl()->add_node(l, true);
        for (const SIGNAL& x : {a, b, carry}) connect(l->create_input_term(), x);
        s = csum(m_n.gate(CDB_COMB_XOR, {a, b, carry}), SIGNAL{l->get_output_term(0)}, &carry);
      } else if (chance(20)) {
        // Computes a + carry + 1: a = 0 with carry = 1 gives sum 0 and carry 1. The gates are
        // built before csum() overwrites carry, so they read the previous bit's value.
        s = csum(m_n.gate(CDB_COMB_XOR, {~a, carry}), m_n.gate(CDB_COMB_OR, {carry, a}), &carry);
      } else {
        const SIGNAL ab = m_n.gate(CDB_COMB_OR, {a, b});
        const SIGNAL maj = m_n.gate(CDB_COMB_OR, {m_n.gate(CDB_COMB_AND, {carry, ab}), m_n.gate(CDB_COMB_AND, {a, b})});
        s = csum(m_n.gate(CDB_COMB_XOR, {m_n.gate(CDB_COMB_XOR, {a, b}), carry}), maj, &carry);
      }
      sums.push_back(s);
    }
    sums.push_back(carry);
    reader(sums);
  }

  void build() {
    const unsigned parts = 1 + r(3);
    for (unsigned k = 0; k < parts; ++k) {
      // Draws 4 and 5 both fall to adder(), making it twice as likely as each other piece.
      switch (r(6)) {
        case 0: ternary(); break;
        case 1: plus_one(); break;
        case 2: compsel(); break;
        case 3: ripple(); break;
        default: adder(); break;
      }
    }
  }

 private:
  unsigned m_regs = 0, m_outs = 0, m_ins = 0;
};

TEST(PlmCarryFuzz, RandomNetworksKeepTheirFunctionThroughThePellmarPasses) {
  sutil_rand_reseed("pellmar carry fuzz");
  // The whole carry pass, or its secondary-signal and cell parts as separate steps.
  const RTL_SCRIPT_STEP rows[2][4] = {
      {{"csum_translation", "", ""}, {"recognize_compsels", "", ""}, {"wysiwyg_carry", "", ""}, {"unskew_plm_chains", "", ""}},
      {{"csum_translation", "", ""}, {"wysiwyg_carry_plm_secs", "", ""}, {"wysiwyg_carry_plm_cells", "", ""},
       {"unskew_plm_chains", "", ""}}};
  // This limit is static and outlives the test, so the old value is kept and put back after the
  // last trial.
  const unsigned old_lut = CDB_LUTMASK::max_num_inputs;
  CDB_LUTMASK::max_num_inputs = 6;
  unsigned cells = 0, reg_cells = 0, ternary = 0, csums_before = 0, csums_after = 0;
  for (unsigned trial = 0; trial < 520; ++trial) {
    // Options are set only on some draws below, so without the reset one trial's settings would
    // carry into the next.
    cfg_reset();
    NET n;
    PLM_GEN gen(n);
    gen.build();
    if (gen.chance(50)) cfg_set_value("rtl_no_adder_for_compsel", "on");
    if (gen.chance(25)) cfg_set_value("rtl_plm_no_absorb_input_side", "on");
    if (gen.chance(60)) {
      // Low thresholds, so that the small networks have bins worth implementing.
      for (const char* key : {"opt_sec_sload_sclr_ff_count", "opt_sec_sclr_ff_count", "opt_sec_sload_ff_count"})
        cfg_set_value(key, "2");
      cfg_set_value("opt_sec_adder_width", "2");
    }
    CDB_SGATE_NETLIST* nl = n.nl();
    // Must be counted before the run, which rewrites this same netlist in place.
    csums_before += count_type(nl, CDB_SGATE_CSUM_ENUM);
    auto run = [&] {
      RTL_OPERATOR op;
      opt_rtl_netlist_fixups(&op, nl);
      CMP_FACADE_STANDIN facade(8);
      // Even trials take the whole carry pass and odd ones the split form, 260 each.
      gw_run_script_rows(nl, &facade, rows[trial % 2], 4);
    };
    ASSERT_TRUE(gw_fuzz_trial(nl, run)) << "trial " << trial;
    csums_after += count_type(nl, CDB_SGATE_CSUM_ENUM);
    for (CDB_SGATE_NODE* node : nl->get_nodes()) {
      if (sutil_is_plm_wys_comb(node)) {
        ++cells;
        if (node->cast_to_wysiwyg()->mode_is_set(CDB_WYSIWYG_SHARED_ARITH)) ++ternary;
      }
      if (node->is_wysiwyg() && node->cast_to_wysiwyg()->get_wysiwyg_type() == 1) ++reg_cells;
    }
  }
  CDB_LUTMASK::max_num_inputs = old_lut;
  // The passes find work of every kind.
  EXPECT_GT(cells, 1000u);
  EXPECT_GT(ternary, 100u);
  EXPECT_GT(reg_cells, 100u);
  // Strictly fewer than half may remain: of 100, at most 49. It also fails if no buffers were
  // generated, since 0 is not below 0.
  EXPECT_LT(csums_after * 2, csums_before) << "most carry-sum buffers are translated";
}

}  // namespace
