// Random networks of add/sub MUX buses and adder trees through ADDSUB inference and replacement
// (script rows on a DSP family with pellmar carry, and inference alone on a family without it)
// and the adder bus repair. The simulator is the judge: every network keeps its function and
// stays valid, and no well-formed network raises an internal error.
//
// The MUX buses come in every shape the inference knows (one-bit-wider and odd subtractors,
// increments against complements), each now and then spoiled on one bit, read under the
// complement of the select, on either data order, with operands exchanged; the trees chain adders
// through partial and inverted buses and carry copies.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cmp_facade.h"
#include "gw_script_fuzz.h"
#include "opt_operator.h"
#include "opt_rtl_script.h"
#include "sutil_rand.h"
#include "test_op_add_net.h"

using namespace add_test;

namespace {

class GEN {
 public:
  explicit GEN(NET& n) : m_n(n) {
    for (unsigned i = 0; i < 8; ++i) m_pool.push_back(m_n.in(numbered("i", i)));
  }

  unsigned r(unsigned n) {
    const unsigned v = unsigned(sutil_rand_byte()) | (unsigned(sutil_rand_byte()) << 8);
    return n ? v % n : 0;
  }
  bool chance(unsigned percent) { return r(100) < percent; }
  unsigned pick_width() {
    static const unsigned wide[] = {31, 32, 33, 63, 64, 65};
    return chance(8) ? wide[r(6)] : 1 + r(7);
  }
  SIGNAL pick() {
    if (chance(8)) return chance(50) ? kVcc : kGnd;
    SIGNAL s = m_pool[r(static_cast<unsigned>(m_pool.size()))];
    return chance(15) ? ~s : s;
  }
  BUS bus(unsigned w) {
    BUS b;
    for (unsigned i = 0; i < w; ++i) b.push_back(pick());
    return b;
  }
  static BUS invert(BUS b) {
    for (SIGNAL& s : b) s = ~s;
    return b;
  }
  SIGNAL select() { return chance(70) ? m_sel : pick(); }

  // A bus of 2:1 MUXes between an add and its subtract, or an increment and a complement.
  void addsub_bus() {
    const unsigned w = pick_width();
    const bool sgn = chance(30);
    BUS add_bits, sub_bits;
    const unsigned form = r(3);
    if (form == 2) {
      BUS one(w, kGnd);
      one[0] = kVcc;
      BUS x = bus(w);
      add_bits = NET::obus(m_n.add(x, one, w, SIGNAL{}, sgn));
      sub_bits = invert(x);
    } else {
      BUS x = bus(w), y = bus(w), b = y, nb = invert(y);
      const unsigned off = form == 0 ? 1 : 0;
      BUS sa = x, sb = nb;
      if (off) {
        sa.insert(sa.begin(), kVcc);
        sb.insert(sb.begin(), chance(95) ? kVcc : kGnd);
      } else {
        b[0] = kVcc;
        sb[0] = chance(95) ? kVcc : kGnd;
      }
      CDB_SGATE_NODE* adder = chance(50) ? m_n.add(x, b, w, SIGNAL{}, sgn) : m_n.add(b, x, w, SIGNAL{}, sgn);
      CDB_SGATE_NODE* sub = chance(50) ? m_n.add(sa, sb, w + off, SIGNAL{}, sgn) : m_n.add(sb, sa, w + off, SIGNAL{}, sgn);
      add_bits = NET::obus(adder);
      sub_bits = NET::obus(sub, off);
      if (off && chance(5)) m_pool.push_back(NET::o(sub, 0));
    }
    if (chance(10)) sub_bits[r(w)] = pick();
    const bool flipped = chance(30);
    const bool first_on_d0 = (form == 2) != flipped;
    SIGNAL sel = select();
    for (unsigned i = 0; i < w; ++i) {
      SIGNAL d0 = first_on_d0 ? add_bits[i] : sub_bits[i], d1 = first_on_d0 ? sub_bits[i] : add_bits[i];
      SIGNAL m = chance(20) ? m_n.mux(d1, d0, ~sel) : m_n.mux(d0, d1, chance(97) ? sel : pick());
      note(m);
    }
  }
  // An ADDSUB that adds to zero, feeding an adder.
  void zero_addsub() {
    const unsigned w = pick_width();
    CDB_SGATE_NODE* as = m_n.addsub(BUS(w, kGnd), bus(w), w, select(), chance(30));
    CDB_SGATE_NODE* adder = chance(50) ? m_n.add(NET::obus(as), bus(w), w) : m_n.add(bus(w), NET::obus(as), w);
    if (chance(15)) note(NET::o(as, r(w)));
    for (const SIGNAL& s : NET::obus(adder)) note(s);
  }
  // Two adders chained through a partial, shifted, inverted or carry-copying bus.
  void tree() {
    const unsigned w = pick_width() + 1;
    BUS a = bus(w), b = bus(w);
    if (chance(30)) {
      a[w - 1] = kGnd;
      b[w - 1] = kGnd;
      for (unsigned i = 0; i + 1 < w; ++i) a[i] = ~a[i];
    }
    CDB_SGATE_NODE* s = m_n.add(a, b, w);
    BUS x;
    const unsigned k = r(w);
    switch (r(3)) {
      case 0: x = NET::obus(s, k); break;  // from bit k upward
      case 1: {                            // below it other signals
        x = bus(1 + r(3));
        for (const SIGNAL& o : NET::obus(s)) x.push_back(o);
        break;
      }
      default: {  // the top bit copied, inverted
        x = NET::obus(s, 0, w - 1);
        for (unsigned i = 0, e = 1 + r(4); i < e; ++i) x.push_back(chance(90) ? ~NET::o(s, w - 1) : NET::o(s, w - 1));
      }
    }
    if (chance(20)) x = invert(x);
    const unsigned wd = static_cast<unsigned>(x.size());
    CDB_SGATE_NODE* d = chance(50) ? m_n.add(x, bus(wd), wd, chance(10) ? pick() : SIGNAL{}) : m_n.add(bus(wd), x, wd);
    for (unsigned i = 0; i < w; ++i)
      if (chance(40)) note(NET::o(s, i));
    for (const SIGNAL& o : NET::obus(d)) note(o);
  }

  void build() {
    m_sel = m_n.in("sel");
    for (unsigned i = 0, e = 1 + r(3); i < e; ++i) {
      switch (r(4)) {
        case 0: zero_addsub(); break;
        case 1: tree(); break;
        default: addsub_bus(); break;
      }
    }
    unsigned k = 0;
    for (const SIGNAL& s : m_outs)
      if (chance(90)) m_n.out(numbered("o", k++), s);
    m_n.out(numbered("o", k++), pick());
  }

 private:
  void note(const SIGNAL& s) {
    m_outs.push_back(s);
    if (chance(10)) m_pool.push_back(s);
  }
  NET& m_n;
  SIGNAL m_sel;
  std::vector<SIGNAL> m_pool;
  std::vector<SIGNAL> m_outs;
};

TEST(AddsubFuzz, RandomBusesKeepTheirFunctionThroughInferenceReplacementAndRepair) {
  sutil_rand_reseed("addsub fuzz");
  CMP_FACADE_STANDIN dsp_plm(48), plain(2);
  const std::vector<RTL_SCRIPT_STEP> dsp_rows = {{"infer_addsubs", "dsp_wys", ""}, {"replace_addsubs", "", ""}};
  const std::vector<RTL_SCRIPT_STEP> plain_rows = {{"infer_addsubs", "", ""}, {"replace_addsubs", "", ""}};
  unsigned kept = 0, replaced = 0, repaired = 0;
  for (unsigned trial = 0; trial < 600; ++trial) {
    NET n;
    GEN gen(n);
    gen.build();
    CDB_SGATE_NETLIST* nl = n.nl();
    const unsigned addsubs = count_ops(nl, CDB_OPER_ADDSUB);
    const bool on_plain = trial % 3 == 2;
    auto run = [&] {
      gw_run_script_rows(nl, on_plain ? &plain : &dsp_plm, (on_plain ? plain_rows : dsp_rows).data(), 2);
      // An ADDSUB that lost its fanout was replaced; one with fanout beyond the starting count was
      // inferred and kept.
      if (count_ops(nl, CDB_OPER_ADDSUB, true) > addsubs) ++kept;
      if (count_ops(nl, CDB_OPER_ADDSUB) > count_ops(nl, CDB_OPER_ADDSUB, true)) ++replaced;
      RTL_ADDER adder(nullptr, nullptr);
      if (adder.improve_adder_buses(nl)) ++repaired;
    };
    ASSERT_TRUE(gw_fuzz_trial(nl, run)) << "trial " << trial;
  }
  // Each pass finds work in a good share of the networks.
  EXPECT_GT(kept, 30u);
  EXPECT_GT(replaced, 100u);
  EXPECT_GT(repaired, 50u);
}

}  // namespace
