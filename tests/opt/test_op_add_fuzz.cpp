// Random networks of adders, ADDSUBs, constants, 2:1 MUXes and comb gates through the adder
// clean-up: the netlist fix-ups of a scripted run, then the steps work_over_adders and
// convert_special_adders through the script engine. The simulator is the judge: every network
// keeps its function and stays valid, and no well-formed network raises an internal error.
//
// The networks are built to reach the rules: operand widths 1 to 16 and the word boundaries 31,
// 32, 33, 63, 64 and 65, some signed, outputs wider and narrower than the operands, carry-ins and
// used carry-outs, cascades one bit apart, adders adding one more bit, carry links, chains, +1
// adders behind MUX buses (some with a register select, a carry-in or a read carry-out), ADDSUB
// twins, A+B-B forms, and indexes of up to 32 bits offset and negated in 32-bit sums. Some
// networks meet the special-adder pass raw, before the fix-ups absorb their carry ports, as the
// passes that call it directly may hand it such adders.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "cmp_facade.h"
#include "gw_script_fuzz.h"
#include "opt_op_add.h"
#include "opt_operator.h"
#include "opt_rtl_script.h"
#include "sutil_rand.h"
#include "test_op_add_net.h"

using namespace add_test;

namespace {

class GEN {
 public:
  explicit GEN(NET& n) : m_n(n) {
    for (unsigned i = 0; i < 10; ++i) m_pool.push_back(m_n.in(numbered("i", i)));
  }

  unsigned r(unsigned n) {
    const unsigned v = unsigned(sutil_rand_byte()) | (unsigned(sutil_rand_byte()) << 8);
    return n ? v % n : 0;
  }
  bool chance(unsigned percent) { return r(100) < percent; }

  SIGNAL pick() {
    if (chance(12)) return chance(50) ? kVcc : kGnd;
    SIGNAL s = m_pool[r(static_cast<unsigned>(m_pool.size()))];
    return chance(20) ? ~s : s;
  }
  BUS random_bus(unsigned w) {
    BUS b;
    for (unsigned i = 0; i < w; ++i) b.push_back(pick());
    return b;
  }
  BUS constant_bus(unsigned w) {
    BUS b;
    for (unsigned i = 0; i < w; ++i) b.push_back(chance(35) ? kVcc : kGnd);
    return b;
  }
  // An earlier sum fitted to w bits: shifted by one, cut, or extended with GND or its top bit.
  BUS sum_bus(unsigned w) {
    if (m_sums.empty()) return random_bus(w);
    BUS s = m_sums[r(static_cast<unsigned>(m_sums.size()))];
    if (chance(25) && s.size() > 1) s.erase(s.begin());
    if (chance(20)) s.insert(s.begin(), chance(50) ? kVcc : pick());
    const bool sign = chance(40);
    while (s.size() < w) s.push_back(sign ? s.back() : kGnd);
    s.resize(w);
    if (chance(15)) for (SIGNAL& x : s) x = ~x;
    return s;
  }
  BUS operand(unsigned w) {
    switch (r(6)) {
      case 0:
      case 1: return random_bus(w);
      case 2: return constant_bus(w);
      case 3: {
        BUS b = random_bus(w);  // repeated top bits
        for (unsigned i = w > 3 ? w - 3 : 0; i < w; ++i) b[i] = b[w - 1];
        return b;
      }
      default: return sum_bus(w);
    }
  }
  // The widths at the word boundaries, where masks and values of 32 and 64 bits end.
  unsigned boundary_width() {
    static const unsigned widths[] = {1, 31, 32, 33, 63, 64, 65};
    return widths[r(7)];
  }
  unsigned pick_width() {
    if (chance(6)) return boundary_width();
    return 1 + (chance(70) ? r(6) : r(16));
  }
  // A small width, or now and then a word boundary one.
  unsigned small_width(unsigned at_least, unsigned span) {
    if (chance(6)) return std::max(at_least, boundary_width());
    return at_least + r(span);
  }

  CDB_SGATE_NODE* adder() {
    const unsigned w = pick_width();
    BUS a = operand(w), b = operand(chance(15) ? 1 + r(w) : w);
    unsigned wo = w;
    switch (r(5)) {
      case 0: wo = w + 1 + r(3); break;
      case 1: wo = w > 1 ? w - 1 - r(w - 1) : 1; break;
      default: break;
    }
    if (chance(15) && w >= 2) {  // a carry link: the top position adds GND and GND
      a[w - 1] = kGnd;
      b.resize(w, kGnd);
      b[w - 1] = kGnd;
      wo = w;
    }
    SIGNAL cin;
    if (chance(25)) cin = chance(30) ? (chance(50) ? kVcc : kGnd) : pick();
    const bool cout = chance(15);
    CDB_SGATE_NODE* add = m_n.add(a, b, wo, cin, chance(25), cout);
    note_sum(add);
    if (cout) m_pool.push_back(NET::cout(add));
    return add;
  }
  // A + B, then + one more bit.
  void adder_pair() {
    CDB_SGATE_NODE* first = adder();
    BUS c{pick()};
    c.resize(width_of_o(first), kGnd);
    note_sum(m_n.add(NET::obus(first), c, width_of_o(first)));
  }
  // (X + Y) - X as 2(X + Y) + 1 + 2(NOT X) + 1.
  void add_then_subtract() {
    const unsigned w = small_width(1, 6);
    BUS x = random_bus(w), y = operand(w);
    CDB_SGATE_NODE* inner = m_n.add(x, y, w);
    BUS a{kVcc}, b{kVcc};
    for (unsigned i = 0; i < w; ++i) {
      a.push_back(NET::o(inner, i));
      b.push_back(~x[i]);
    }
    note_sum(m_n.add(a, b, w + 1));
  }
  // A bus of MUXes choosing X or X + 1 (some on the complement select), feeding an adder; now
  // and then the +1 has a carry-in or a read carry-out.
  void muxed_increment() {
    const unsigned w = small_width(1, 6);
    BUS x = random_bus(w);
    BUS one(w, kGnd);
    one[0] = chance(85) ? kVcc : kGnd;
    SIGNAL cin;
    if (chance(15)) cin = chance(50) ? kVcc : pick();
    const bool cout = chance(10);
    CDB_SGATE_NODE* inc = m_n.add(x, one, w, cin, false, cout);
    if (cout) m_pool.push_back(NET::cout(inc));
    SIGNAL sel = chance(30) ? m_n.reg(numbered("r", m_regs++), pick(), m_pool[0]) : m_n.gate(CDB_COMB_AND, {pick(), pick()});
    BUS muxed;
    for (unsigned i = 0; i < w; ++i)
      muxed.push_back(chance(30) ? m_n.mux(NET::o(inc, i), x[i], ~sel) : m_n.mux(x[i], NET::o(inc, i), sel));
    note_sum(m_n.add(muxed, operand(w), w));
  }
  // Two ADDSUBs on one control whose outputs meet in MUXes on one select.
  void addsub_twins() {
    const unsigned w = 1 + r(6);
    SIGNAL ctl = pick(), sel = pick();
    const bool sgn = chance(30);
    CDB_SGATE_NODE* p = m_n.addsub(operand(w), operand(w), w, ctl, sgn);
    CDB_SGATE_NODE* q = m_n.addsub(operand(w), operand(w), w, chance(80) ? ctl : pick(), sgn);
    BUS muxed;
    for (unsigned i = 0; i < w; ++i) muxed.push_back(m_n.mux(NET::o(p, i), NET::o(q, i), sel));
    m_sums.push_back(muxed);
    for (const SIGNAL& s : muxed) m_pool.push_back(s);
  }
  // An adder whose top position adds GND and GND (its sum is a carry) feeding bit 0 of another.
  void carry_link() {
    const unsigned w = small_width(2, 5);
    BUS a = operand(w), b = operand(w);
    a[w - 1] = kGnd;
    b[w - 1] = kGnd;
    CDB_SGATE_NODE* low = m_n.add(a, b, w);
    note_sum(low);
    const unsigned wt = 1 + r(6);
    BUS ta = random_bus(wt), tb = operand(wt);
    (chance(50) ? ta : tb)[0] = NET::o(low, w - 1);
    note_sum(m_n.add(ta, tb, wt));
  }
  // ((P + Q) + Y) + X, each sum read only by the next adder.
  void chain() {
    const unsigned w = small_width(2, 5);
    CDB_SGATE_NODE* inner = m_n.add(operand(w), operand(w), w);
    CDB_SGATE_NODE* middle = chance(50) ? m_n.add(NET::obus(inner), operand(w), w) : m_n.add(operand(w), NET::obus(inner), w);
    note_sum(m_n.add(NET::obus(middle), operand(w), w));
  }
  // An index of up to 32 bits, zero-extended into a 32-bit sum with a constant and negated
  // (NOT sum with a VCC carry-in), as an indexed part-select with a 32-bit index reads.
  void index() {
    const unsigned k = chance(50) ? 29 + r(4) : 1 + r(32);
    BUS s = random_bus(k);
    s.resize(32, kGnd);
    CDB_SGATE_NODE* offset = m_n.add(s, constant_bus(32), 32);
    note_sum(offset);
    BUS inv;
    for (const SIGNAL& x : NET::obus(offset)) inv.push_back(~x);
    note_sum(m_n.add(inv, BUS(32, kGnd), 32, kVcc));
  }
  void addsub() {
    const unsigned w = pick_width();
    note_sum(m_n.addsub(operand(w), operand(w), chance(80) ? w : pick_width(), chance(40) ? pick() : (chance(50) ? kVcc : kGnd),
                        chance(30)));
  }
  void logic() {
    if (chance(40)) {
      m_pool.push_back(m_n.mux(pick(), pick(), pick()));
    } else {
      static const CDB_COMB_TYPE types[] = {CDB_COMB_AND, CDB_COMB_OR, CDB_COMB_XOR};
      BUS ins;
      for (unsigned i = 0, k = 2 + r(2); i < k; ++i) ins.push_back(pick());
      m_pool.push_back(m_n.gate(types[r(3)], ins));
    }
  }

  void build() {
    for (unsigned i = 0, k = 2 + r(6); i < k; ++i) {
      switch (r(13)) {
        case 0: adder_pair(); break;
        case 1: add_then_subtract(); break;
        case 2: muxed_increment(); break;
        case 3: addsub_twins(); break;
        case 4: addsub(); break;
        case 5: logic(); break;
        case 6: carry_link(); break;
        case 7: chain(); break;
        case 8: index(); break;
        default: adder(); break;
      }
    }
    // Outputs: most sum bits, some of the other signals.
    unsigned k = 0;
    for (const BUS& s : m_sums)
      for (const SIGNAL& x : s)
        if (x.m_src && !x.m_src->has_fanout() && chance(70)) m_n.out(numbered("o", k++), x);
    for (unsigned i = 0; i < 3; ++i) m_n.out(numbered("o", k++), pick());
  }

 private:
  static unsigned width_of_o(CDB_SGATE_NODE* op) { return add_test::width(op, CDB_OPER_PORT_TYPE_O); }
  void note_sum(CDB_SGATE_NODE* op) {
    BUS s = NET::obus(op);
    m_sums.push_back(s);
    for (const SIGNAL& x : s)
      if (chance(30)) m_pool.push_back(x);
  }

  NET& m_n;
  unsigned m_regs = 0;
  std::vector<SIGNAL> m_pool;
  std::vector<BUS> m_sums;
};

unsigned count_adders(const CDB_SGATE_NETLIST* nl) {
  return count_ops(nl, CDB_OPER_ADDITION) + count_ops(nl, CDB_OPER_ADDSUB);
}

TEST(AdderFuzz, RandomNetworksKeepTheirFunctionThroughTheCleanUp) {
  sutil_rand_reseed("adder clean-up fuzz");
  CMP_FACADE_STANDIN facade(6);
  // Either step first: the special adders see raw networks too.
  const std::vector<RTL_SCRIPT_STEP> rows = {
      {"work_over_adders", "", ""}, {"convert_special_adders", "", ""}, {"work_over_adders", "", ""}};
  unsigned checked = 0, changed = 0;
  for (unsigned trial = 0; trial < 560; ++trial) {
    NET n;
    GEN gen(n);
    gen.build();
    CDB_SGATE_NETLIST* nl = n.nl();
    const unsigned adders_before = count_adders(nl);
    const auto nodes_before = nl->get_node_count();
    auto run = [&] {
      RTL_OPERATOR op;
      if (trial % 4 == 3) op.convert_special_adders(nl);  // the raw network, carry ports and all
      opt_rtl_netlist_fixups(&op, nl);
      const unsigned first = trial % 2;
      gw_run_script_rows(nl, &facade, rows.data() + first, 2);
    };
    ASSERT_TRUE(gw_fuzz_trial(nl, run)) << "trial " << trial;
    if (adders_before > 0) ++checked;
    nl->prepare_for_use();
    nl->sweep();
    if (count_adders(nl) != adders_before || nl->get_node_count() != nodes_before) ++changed;
  }
  EXPECT_GE(checked, 500u);
  // The rules find work in most networks.
  EXPECT_GT(changed, checked / 2);
}

}  // namespace
