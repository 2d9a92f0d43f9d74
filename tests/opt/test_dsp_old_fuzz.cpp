// Random multiply-add and multiply-accumulate netlists on the older DSP families: whatever the
// inferencer makes of them computes what they computed, over many clock cycles.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gw_dsp_net.h"
#include "gw_equiv.h"
#include "msg_service.h"
#include "opt_dsp.h"
#include "opt_mac.h"
#include "rtl_family_info.h"

using namespace dsp_test;

namespace {

// Turns a seed into one small netlist of products, sums, registers and feedback loops, then checks
// that two inference passes leave its function alone. build() draws the operand widths, signedness
// and shape first, and the private helpers nest inside each other to produce the output bus. They
// share one random stream, so an added or removed draw changes what follows it. They also share
// counters that keep port and register names apart. The test clones each netlist first, runs one
// inferencer on a second clone and the other on the netlist itself, and simulates both results
// against the first clone.
class DSP_FUZZ {
 public:
  explicit DSP_FUZZ(uint32_t seed) : m_rng(seed) {}

  // The result lies in 0..n-1; n = 0 gives 0 without a division and without taking a number from
  // the stream.
  unsigned r(unsigned n) { return n ? static_cast<unsigned>(m_rng() % n) : 0; }
  bool chance(unsigned percent) { return r(100) < percent; }

  // One random netlist; its description goes into `what`.
  void build(DNET& n, std::string* what) {
    m_clk[0] = CTRL{n.in("clk"), SIG{}, SIG{}};
    m_clk[1] = CTRL{n.in("clk2"), n.in("ce"), n.in("clr")};
    m_signed = chance(50);
    m_wa = 1 + r(5);
    m_wb = 1 + r(5);
    // Shapes 6 and 7 both reach the default branch, so about a quarter of the netlists are chains.
    const unsigned shape = r(8);
    *what = "shape " + std::to_string(shape) + " wa " + std::to_string(m_wa) + " wb " + std::to_string(m_wb) +
            (m_signed ? " signed" : " unsigned");
    BUS top;
    switch (shape) {
      case 0: top = sum_of_two(n); break;
      case 1: top = level(n, sum_of_two(n), product(n)); break;
      case 2: top = level(n, sum_of_two(n), sum_of_two(n)); break;
      case 3: top = accumulator(n, product(n)); break;
      case 4: top = accumulator(n, sum_of_two(n)); break;
      case 5: top = accumulator(n, level(n, sum_of_two(n), sum_of_two(n))); break;
      default: top = chain(n); break;
    }
    n.outs("y", top);
  }

 private:
  // Mostly the extension the signedness asks for, now and then the other one.
  bool ext_signed() { return chance(m_plain ? 99 : 90) ? m_signed : !m_signed; }
  BUS maybe_regs(DNET& n, const BUS& b, unsigned percent) {
    if (!chance(percent)) return b;
    // One draw in four picks the second clock with its enable and clear. The whole bus shares that
    // choice, so its bits stay in step.
    return n.regs("r" + std::to_string(++m_regs) + "_", b, m_clk[r(4) == 0 ? 1 : 0]);
  }
  BUS product(DNET& n) {
    const unsigned k = m_mults++;
    const bool s = chance(95) ? m_signed : !m_signed;
    // With widths 3 and 4 the short form asks for 6 bits, one less than the full 7-bit product.
    const unsigned wo = chance(15) ? m_wa + m_wb - 1 : 0;
    BUS p = n.mult(n.bus("a" + std::to_string(k), chance(95) ? m_wa : m_wa + 1), n.bus("b" + std::to_string(k), m_wb),
                   s, wo);
    // An unrelated input replaces the lowest product bit, so the bus no longer comes whole from
    // one multiplier.
    if (chance(5)) p[0] = n.in("x" + std::to_string(k));
    return maybe_regs(n, p, 40);
  }
  BUS combine(DNET& n, const BUS& x, const BUS& y, unsigned w) {
    const bool s = ext_signed();
    BUS a = DNET::ext(x, w, s), b = DNET::ext(y, w, s);
    // Value 4 lands in the default branch, an addition. In a chain that leaves 20% x 2/5 = 8%
    // subtractions and add/subtracts, against 40% elsewhere.
    switch (m_plain && chance(80) ? 4 : r(5)) {
      case 0: return n.sub(a, b);
      case 1: return n.addsub(a, b, n.in("ctl" + std::to_string(++m_ctls)));
      default: return chance(50) ? n.add(a, b) : n.add(b, a);
    }
  }
  BUS sum_of_two(DNET& n) {
    const BUS x = product(n), y = product(n);
    // With no extra bit the carry is lost: two 7-bit products are summed at 7, 8 or 9 bits.
    const unsigned w = static_cast<unsigned>(std::max(x.size(), y.size())) + r(3);
    return maybe_regs(n, combine(n, x, y, w), 25);
  }
  BUS level(DNET& n, const BUS& x, const BUS& y) {
    const unsigned w = static_cast<unsigned>(std::max(x.size(), y.size())) + r(2);
    return combine(n, x, y, w);
  }
  // Blocks of four products added one after the other, the running sum passing registers and a
  // zero gate now and then.
  BUS four(DNET& n, unsigned w) {
    const unsigned wp = m_wa + m_wb;
    const BUS x = combine(n, product(n), product(n), wp + 1), y = combine(n, product(n), product(n), wp + 1);
    return combine(n, x, y, w);
  }
  BUS chain(DNET& n) {
    // Must be set before the first four(), because combine() and ext_signed() read it while the
    // blocks are built.
    m_plain = true;
    const unsigned wc = m_wa + m_wb + 2 + r(3);
    BUS run = four(n, wc);
    const unsigned blocks = 1 + r(3);
    for (unsigned k = 0; k < blocks; ++k) {
      for (unsigned levels = r(3); levels > 0; --levels) run = maybe_regs(n, run, 100);
      if (chance(30)) {
        // One input z clears the whole running sum, either through AND gates or through
        // multiplexers with ground.
        SIG z = n.in("z" + std::to_string(k));
        const bool mux = chance(50);
        for (SIG& bit : run) bit = mux ? n.mux(kGnd, bit, z) : n.and2(bit, z);
      }
      BUS next = four(n, wc);
      const unsigned w = wc + (chance(10) ? 1 : 0);
      const bool s = ext_signed();
      BUS x = DNET::ext(run, w, s), y = DNET::ext(next, w, s);
      run = chance(50) ? n.add(x, y) : n.add(y, x);
    }
    return run;
  }
  BUS accumulator(DNET& n, const BUS& feed) {
    const unsigned w = static_cast<unsigned>(feed.size()) + r(5);
    const CTRL& k = m_clk[r(2)];
    // The registers start with grounded inputs because the adder needs their outputs first; the
    // loop below closes the feedback.
    BUS acc = n.regs("acc", BUS(w, kGnd), k);
    const unsigned load = r(3);
    SIG keep = n.in("keep");
    BUS fb;
    for (const SIG& q : acc) fb.push_back(load == 1 ? n.and2(q, keep) : load == 2 ? n.mux(kGnd, q, keep) : q);
    const BUS next = combine(n, fb, feed, w);
    for (unsigned i = 0; i < w; ++i) {
      CDB_SGATE_ITERM* d = acc[i].m_src->get_my_node()->get_input_term(CDB_DFF_D);
      // The ground placeholder has to come off before the sum bit is attached.
      d->disconnect_from_source();
      connect(d, next[i]);
    }
    // Gives the adder's lowest bit a reader besides the register.
    if (chance(10)) n.out("tap", next[0]);
    return acc;
  }

  std::mt19937 m_rng;
  CTRL m_clk[2];
  bool m_signed = false;
  bool m_plain = false;  // mostly plain additions, as chains of blocks are
  unsigned m_wa = 0, m_wb = 0, m_mults = 0, m_regs = 0, m_ctls = 0;
};

TEST(DspOldFuzz, RandomMultiplyAddsKeepTheirFunction) {
  const unsigned families[] = {6, 30, 31, 32, 42, 50, 51};
  // A fixed seed repeats the same 600 netlists on each run, so a reported netlist number can be
  // replayed.
  std::mt19937 seeds(0xD5B01D);
  SIM_EQUIV_OPTIONS opts;
  opts.m_min_vectors = 1024;
  unsigned blocks = 0, macs = 0;
  for (unsigned t = 0; t < 600; ++t) {
    DSP_FUZZ f(seeds());
    DNET n;
    std::string what;
    f.build(n, &what);
    const unsigned family = families[t % 7];
    SCOPED_TRACE("netlist " + std::to_string(t) + " family " + std::to_string(family) + ": " + what);
    // Taken before any inference, since the second pass below edits n in place.
    std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*n.nl());
    // The MAC inference of the older flow on a copy.
    {
      std::unique_ptr<CDB_SGATE_NETLIST> mac = clone_netlist(*n.nl());
      RTL_FAMILY_INFO fam(static_cast<DEV_FAMILY_ENUM>(family));
      OPT_MAC_INFERENCER inf;
      std::vector<MSG_POST*> msgs;
      inf.infer_macs(nullptr, mac.get(), nullptr, &fam, &msgs);
      for (MSG_POST* m : msgs) delete m;
      macs += inf.m_num_mult_adds + inf.m_num_mult_accums;
      ASSERT_TRUE(expect_same_function(*before, *mac, opts)) << "MAC inference";
    }
    RTL_FAMILY_INFO fam(static_cast<DEV_FAMILY_ENUM>(family));
    OPT_DSP_INFERENCER inf;
    std::vector<MSG_POST*> msgs;
    opt_dsp_infer_dsp_blocks(&inf, nullptr, n.nl(), nullptr, &fam, &msgs);
    for (MSG_POST* m : msgs) delete m;
    blocks += inf.m_num_mult_adds + inf.m_num_mult_accums;
    ASSERT_TRUE(expect_same_function(*before, *n.nl(), opts));
  }
  // The generator reaches the blocks it is meant to exercise.
  EXPECT_GT(blocks, 100u);
  // Equivalence alone would also hold for a pass that infers nothing, hence the lower bounds on
  // both totals.
  EXPECT_GT(macs, 100u);
}

}  // namespace
