// Shift operators: the simulator's shift and rotate kinds against a reference, recognition of
// rotators built of N:1 mux operators, distance narrowing and the shift by 0, the lowering to
// muxes, one-hot rotates to decoders, and a fuzz of random networks with comparators, shifters, constants and muxes through
// the script engine. Every rewrite is checked by the simulator against the netlist before it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cdb_sgate_sys.h"
#include "cdb_yosys_json.h"
#include "cfg_ini.h"
#include "cmp_facade.h"
#include "gw_equiv.h"
#include "gw_net_builder.h"
#include "msg_internal_error.h"
#include "opt_op_shift.h"
#include "opt_operator.h"
#include "opt_rtl_script.h"
#include "rtl_family_info.h"
#include "sim_netlist.h"
#include "sutil_netlist.h"
#include "sutil_ops.h"
#include "sutil_rand.h"
#include "gw_internal_error.h"

namespace {

using gwnet::connect;
using gwnet::GND;
using gwnet::numbered;
using gwnet::S;
using gwnet::VCC;
using BUS = std::vector<S>;

// Shifters, rotators, comparators and muxes are built bit by bit, changed by one rewrite or a
// chain of them, and compared with a clone taken just before. A bus holds its lowest bit first,
// and the builder returns output bits that can feed the next operator or a pin. Rewrites may leave
// old operators behind without fanout, so most gate counts come after a sweep. Configuration
// switches outlive a single call, which is why the lowering helper sets and unsets them around
// each run. The fuzz at the end draws its networks from a reseeded byte stream and sends them
// through the script engine.
class NB : public gwnet::NB {
 public:
  void outs(const char* stem, const BUS& b) {
    for (unsigned i = 0; i < b.size(); ++i) out(std::string(stem) + "_" + std::to_string(i), b[i]);
  }
  // The fill bit goes to the CIN port, also for rotates, whose result does not depend on it. The
  // output is as wide as the data. Through made a test gets the operator itself, to call a single
  // rule on it or look at its ports.
  BUS shift(unsigned kind, const BUS& data, const BUS& dist, const S& fill, CDB_SGATE_OPERATOR** made = nullptr) {
    CDB_SGATE_OPERATOR* s = op(kind, "sh");
    port_in(s, CDB_OPER_PORT_TYPE_CIN, {fill});
    port_in(s, CDB_OPER_PORT_TYPE_A, data);
    port_in(s, CDB_OPER_PORT_TYPE_DIST, dist);
    if (made) *made = s;
    return port_out(s, CDB_OPER_PORT_TYPE_O, static_cast<unsigned>(data.size()));
  }
  // Data input v is chosen when the select bits, lowest first, read v, so data needs 2^n entries
  // for n selects.
  S mux(const BUS& sel, const BUS& data) {
    CDB_SGATE_OPERATOR* m = op(CDB_OPER_MUX, "mux");
    port_in(m, CDB_OPER_PORT_TYPE_A, sel);
    port_in(m, CDB_OPER_PORT_TYPE_B, data);
    return port_out(m, CDB_OPER_PORT_TYPE_O, 1)[0];
  }
  S mux21(const S& s, const S& d0, const S& d1) {
    CDB_SGATE_NODE* m = sutil_synth_mux_sgate(nl.get(), nullptr);
    connect(m->get_input_term(CDB_MUX_D0), d0);
    connect(m->get_input_term(CDB_MUX_D1), d1);
    connect(m->get_input_term(CDB_MUX_SEL), s);
    return S{m->get_output_term(0)};
  }
};

BUS constant(uint64_t v, unsigned w) {
  BUS bits;
  // The test i < 64 keeps the shift defined, since shifting a 64-bit value by 64 or more is not;
  // higher bits are GND. constant(5, 4) gives VCC, GND, VCC, GND.
  for (unsigned i = 0; i < w; ++i) bits.push_back(i < 64 && ((v >> i) & 1) ? VCC : GND);
  return bits;
}

// Operators without fanout count as well, so a test that wants the live ones has to sweep first.
unsigned count_ops(const CDB_SGATE_NETLIST& nl, unsigned kind) {
  unsigned n = 0;
  for (CDB_SGATE_NODE* node : nl.get_nodes()) {
    CDB_SGATE_OPERATOR* o = node->cast_to_operator();
    if (o && o->get_oper_type() == kind) ++n;
  }
  return n;
}

unsigned count_shift_ops(const CDB_SGATE_NETLIST& nl) {
  unsigned n = 0;
  for (CDB_SGATE_NODE* node : nl.get_nodes())
    if (sutil_is_a_shift_op(node)) ++n;
  return n;
}

// Removes what a rewrite left without fanout. Pointers to a bypassed or replaced shifter should
// not be used after this call.
void sweep(CDB_SGATE_NETLIST* nl) {
  nl->prepare_for_use();
  nl->sweep();
}

// ---------------------------------------------------------------------------------------------
// The simulator's shifts and rotates
// ---------------------------------------------------------------------------------------------

TEST(ShiftSim, EveryKindAsDefinedOnRandomValues) {
  std::mt19937_64 rng(4);
  for (unsigned kind : {CDB_OPER_SHIFT_LEFT, CDB_OPER_SHIFT_RIGHT, CDB_OPER_ROTATE_LEFT, CDB_OPER_ROTATE_RIGHT}) {
    // The widths lie on both sides of 32 and 64, where a simulator working on machine words
    // changes from one word to the next.
    for (unsigned n : {1u, 5u, 12u, 31u, 32u, 33u, 63u, 64u, 65u}) {
      for (unsigned d : {1u, 3u, 7u, 32u}) {
        SCOPED_TRACE("kind=" + std::to_string(kind) + " n=" + std::to_string(n) + " d=" + std::to_string(d));
        NB nb;
        BUS data = nb.bus("d", n), dist = nb.bus("s", d);
        S fill = nb.in("f");
        nb.outs("o", nb.shift(kind, data, dist, fill));
        // One word per signal carries 64 patterns at once: bit p of each word belongs to pattern
        // p.
        SIM_NETLIST sim(*nb.nl, 1);
        std::vector<std::vector<int>> dv(64, std::vector<int>(n));
        std::vector<uint64_t> sv(64);
        std::vector<int> fv(64);
        for (unsigned p = 0; p < 64; ++p) {
          for (unsigned i = 0; i < n; ++i) dv[p][i] = rng() & 1;
          // Mostly distances in range, some beyond the width, some huge.
          const uint64_t m = d >= 64 ? ~0ull : (1ull << d) - 1;
          // Every third pattern takes any distance, the others one from 0 to n + 2, cut to d bits.
          // For n = 5 and d = 3 the second kind gives 0 to 7, of which 5 to 7 shift everything
          // out.
          sv[p] = (p % 3 == 0 ? rng() : rng() % (n + 3)) & m;
          fv[p] = rng() & 1;
        }
        // Turns the values stored by pattern into the word of one pin. The cast to 64 bits comes
        // before the shift, because an int could not be shifted by 32 or more.
        auto set = [&](const std::string& name, auto bit_of) {
          uint64_t w = 0;
          for (unsigned p = 0; p < 64; ++p) w |= uint64_t(bit_of(p) & 1) << p;
          sim.input_words(sim.find_input(name))[0] = w;
        };
        for (unsigned i = 0; i < n; ++i) set(numbered("d_", i), [&](unsigned p) { return dv[p][i]; });
        for (unsigned j = 0; j < d; ++j) set(numbered("s_", j), [&](unsigned p) { return int((sv[p] >> j) & 1); });
        set("f", [&](unsigned p) { return fv[p]; });
        sim.reset();
        // The outputs are worked out from the input words here, so those words have to be written
        // before this call.
        sim.settle();
        for (unsigned i = 0; i < n; ++i) {
          const uint64_t got = sim.output_words(sim.find_output(numbered("o_", i)))[0];
          for (unsigned p = 0; p < 64; ++p) {
            const uint64_t s = sv[p];
            int want = 0;
            switch (kind) {
              // Output i reads data i - s. With s = 3, output 2 has no data bit below it and takes
              // the fill, while output 3 reads data 0.
              case CDB_OPER_SHIFT_LEFT: want = s <= i ? dv[p][i - s] : fv[p]; break;
              // Output i has n - i data bits from its own position up. For n = 8 and i = 6,
              // distances 0 and 1 read data 6 and 7, and from 2 on the fill comes in.
              case CDB_OPER_SHIFT_RIGHT: want = s < n - i ? dv[p][i + s] : fv[p]; break;
              // Adding n before subtracting keeps the unsigned index from wrapping below zero. For
              // n = 5, i = 1 and s = 8 it is (1 + 5 - 3) mod 5 = 3.
              case CDB_OPER_ROTATE_LEFT: want = dv[p][(i + n - s % n) % n]; break;
              // The rotate right reads upwards: for n = 5, i = 4 and s = 8 the index is (4 + 3)
              // mod 5 = 2.
              default: want = dv[p][(i + s % n) % n]; break;
            }
            ASSERT_EQ(int((got >> p) & 1), want) << "i=" << i << " s=" << s;
          }
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Rotator recognition
// ---------------------------------------------------------------------------------------------

// n n:1 muxes on one select; mux k sees the data rotated by k (mux k output = data[(k + s) mod n]).
// `skip` leaves mux `skip` out (-1: none); `unused` builds it without fanout.
void build_rotator(NB& nb, const BUS& sel, const BUS& data, const char* stem, int skip, bool unused,
                   std::mt19937* order) {
  const unsigned n = static_cast<unsigned>(data.size());
  std::vector<unsigned> ks(n);
  for (unsigned k = 0; k < n; ++k) ks[k] = k;
  // A shuffled order makes sure that the recognition does not depend on the muxes being created
  // from bit 0 up.
  if (order) std::shuffle(ks.begin(), ks.end(), *order);
  for (unsigned k : ks) {
    // Without unused, the skipped mux is not built at all; with it, the mux is built below but
    // gets no output pin. Both leave the group one live mux short.
    if (static_cast<int>(k) == skip && !unused) continue;
    BUS rot(n);
    // For n = 4 and k = 1 the data inputs are data 1, 2, 3, 0, which is bit 1 of a rotate right by
    // the select value.
    for (unsigned v = 0; v < n; ++v) rot[v] = data[(v + k) % n];
    S y = nb.mux(sel, rot);
    if (static_cast<int>(k) == skip && unused) continue;
    nb.out(std::string(stem) + "_" + std::to_string(k), y);
  }
}

TEST(RotatorRecognition, GroupsOfMuxesBecomeRotatesAndKeepTheirFunction) {
  std::mt19937 order(3);
  for (unsigned n : {4u, 8u, 32u, 64u}) {
    // The number of select bits with 2^s >= n. The widths here are powers of two, so each select
    // value names a data bit: 8 gives 3.
    unsigned s = 0;
    while ((1u << s) < n) ++s;
    SCOPED_TRACE("n=" + std::to_string(n));
    NB nb;
    BUS sel = nb.bus("s", s), data = nb.bus("d", n);
    data[1] = GND;  // constants among the data are fine
    build_rotator(nb, sel, data, "y", -1, false, &order);
    // A second rotator on its own select, of inverted data.
    BUS sel2 = nb.bus("t", s), data2;
    for (const S& x : data) data2.push_back(~x);
    build_rotator(nb, sel2, data2, "z", -1, false, &order);
    auto before = clone_netlist(*nb.nl);
    RTL_OPERATOR op;
    op.recognize_shift_ops(nb.nl.get());
    EXPECT_TRUE(expect_same_function(*before, *nb.nl));
    // One rotate for each select bus. The inverted data of the second group must not hinder its
    // recognition, nor may the two groups be mixed.
    EXPECT_EQ(count_ops(*nb.nl, CDB_OPER_ROTATE_RIGHT), 2u);
    EXPECT_EQ(count_ops(*nb.nl, CDB_OPER_MUX), 0u);
    // The rotates are lowered again, to 2:1 MUXes and, on a family that favours them, 4:1 blocks.
    RTL_FAMILY_INFO fam(n == 32 ? 8 : 2);
    // op keeps the address of fam, so fam has to stay alive while the rotates are being lowered.
    op.m_fam_info = &fam;
    EXPECT_EQ(op.replace_shift_ops(nb.nl.get()), 2);
    sweep(nb.nl.get());
    EXPECT_EQ(count_ops(*nb.nl, CDB_OPER_ROTATE_RIGHT), 0u);
    EXPECT_TRUE(expect_same_function(*before, *nb.nl));
  }
}

TEST(RotatorRecognition, IncompleteGroupsAndTheSwitchLeaveTheMuxes) {
  struct NEG {
    const char* name;
    int skip;
    bool unused;
    bool switch_off;
  };
  for (const NEG& c : {NEG{"one_missing", 2, false, false}, NEG{"one_without_fanout", 3, true, false},
                       NEG{"switch", -1, false, true}}) {
    SCOPED_TRACE(c.name);
    // Set for the last case only, whose rotator is complete, so that nothing but the switch can
    // hold the recognition back.
    if (c.switch_off) cfg_set_value("rtl_dont_recognize_barrels", "on");
    NB nb;
    BUS sel = nb.bus("s", 3), data = nb.bus("d", 8);
    build_rotator(nb, sel, data, "y", c.skip, c.unused, nullptr);
    // 4:1 muxes of the same data are never part of an 8-bit rotator.
    nb.out("q", nb.mux({sel[0], sel[1]}, {data[0], data[1], data[2], data[3]}));
    // The mux without fanout goes in the sweep; the others stay.
    const unsigned muxes = count_ops(*nb.nl, CDB_OPER_MUX) - (c.unused ? 1 : 0);
    auto before = clone_netlist(*nb.nl);
    RTL_OPERATOR op;
    op.recognize_shift_ops(nb.nl.get());
    EXPECT_TRUE(expect_same_function(*before, *nb.nl));
    EXPECT_EQ(count_ops(*nb.nl, CDB_OPER_ROTATE_RIGHT), 0u);
    EXPECT_EQ(count_ops(*nb.nl, CDB_OPER_MUX), muxes);
    // Unset in each round, so the switch cannot reach the tests that follow and expect rotators to
    // be found.
    cfg_unset_value("rtl_dont_recognize_barrels");
  }
}

// ---------------------------------------------------------------------------------------------
// Distance narrowing and the shift by 0
// ---------------------------------------------------------------------------------------------

struct MIN_CASE {
  const char* name;
  unsigned kind, n, d;
  uint64_t gnd_dist_bits;  // distance bits tied to GND
  // The expected return value of the narrowing.
  bool changed;
  unsigned dist_after;     // distance width afterwards (0: the shifter is bypassed)
};

// A shift of 16 bits needs distance bits 0 to 3; higher ones only tell whether everything is
// shifted out. A rotate can drop high bits if its width is a power of two: for width 16, bit 4 is
// a whole turn. For width 12 bit 4 means 16 mod 12 = 4 places, so all 20 bits stay. Width 65 needs
// 7 bits, as 2^6 is only 64.
const MIN_CASE kMinCases[] = {
    {"shr_by_zero", CDB_OPER_SHIFT_RIGHT, 16, 3, 0x7, true, 0},
    {"shl_wide_distance", CDB_OPER_SHIFT_LEFT, 16, 8, 0, true, 4},
    {"shr_wide_distance", CDB_OPER_SHIFT_RIGHT, 33, 32, 0, true, 6},
    {"shl_in_range", CDB_OPER_SHIFT_LEFT, 32, 5, 0, false, 5},
    {"rotate_whole_turns", CDB_OPER_ROTATE_LEFT, 16, 6, 0, true, 4},
    {"rotate_right_64_by_32_bits", CDB_OPER_ROTATE_RIGHT, 64, 32, 0, true, 6},
    {"rotate_not_power_of_two", CDB_OPER_ROTATE_RIGHT, 12, 20, 0, false, 20},
    {"top_gnd_bits", CDB_OPER_SHIFT_RIGHT, 8, 3, 0x6, true, 1},
    {"one_bit_data", CDB_OPER_SHIFT_LEFT, 1, 32, 0, true, 1},
    {"rotate_31", CDB_OPER_ROTATE_LEFT, 31, 32, 0, false, 32},
    {"shl_65", CDB_OPER_SHIFT_LEFT, 65, 32, 0, true, 7},
};

TEST(ShiftMinimisation, CasesKeepTheFunction) {
  for (const MIN_CASE& c : kMinCases) {
    SCOPED_TRACE(c.name);
    NB nb;
    BUS data = nb.bus("d", c.n), dist = nb.bus("s", c.d);
    for (unsigned j = 0; j < c.d; ++j)
      if ((c.gnd_dist_bits >> j) & 1) dist[j] = GND;
    data[0] = VCC;
    CDB_SGATE_OPERATOR* sh = nullptr;
    BUS o = nb.shift(c.kind, data, dist, nb.in("f"), &sh);
    // A width of 1 is left out, since the netlist would then have no output to compare.
    if (c.n > 1) o.pop_back();  // one output without fanout
    nb.outs("o", o);
    auto before = clone_netlist(*nb.nl);
    // The port and the fanout of sh are looked at before the sweep, which may remove a bypassed
    // shifter.
    EXPECT_EQ(opt_minimize_shift_op(sh, nb.nl.get()), c.changed);
    if (c.dist_after == 0) {
      EXPECT_FALSE(sutil_op_has_some_fanout(sh));
    } else {
      EXPECT_EQ(sh->get_port(CDB_OPER_PORT_TYPE_DIST)->get_width(), c.dist_after);
    }
    sweep(nb.nl.get());
    EXPECT_TRUE(expect_same_function(*before, *nb.nl));
  }
}

// A shifter without a carry-in port fills with GND: the distance bits out of range still become
// an OR that selects the fill, a constant here.
TEST(ShiftMinimisation, AShifterWithoutAFillBitFillsWithGnd) {
  for (unsigned kind : {CDB_OPER_SHIFT_LEFT, CDB_OPER_SHIFT_RIGHT}) {
    SCOPED_TRACE(kind);
    NB nb;
    BUS data = nb.bus("d", 16), dist = nb.bus("s", 8);
    // Put together by hand, because NB::shift gives every shifter a CIN port.
    CDB_SGATE_OPERATOR* sh = nb.op(kind, "sh");
    nb.port_in(sh, CDB_OPER_PORT_TYPE_A, data);
    nb.port_in(sh, CDB_OPER_PORT_TYPE_DIST, dist);
    nb.outs("o", nb.port_out(sh, CDB_OPER_PORT_TYPE_O, 16));
    // The premise of the test: with a fill input present, the branch that uses GND would not be
    // reached.
    ASSERT_EQ(sutil_fetch_cin_iterm(sh), nullptr);
    auto before = clone_netlist(*nb.nl);
    EXPECT_TRUE(opt_minimize_shift_op(sh, nb.nl.get()));
    EXPECT_EQ(sh->get_port(CDB_OPER_PORT_TYPE_DIST)->get_width(), 4u);
    sweep(nb.nl.get());
    EXPECT_TRUE(expect_same_function(*before, *nb.nl));
  }
}

TEST(ShiftMinimisation, SwitchOffLeavesTheShifter) {
  cfg_set_value("rtl_no_shift_mins", "on");
  NB nb;
  CDB_SGATE_OPERATOR* sh = nullptr;
  // The distance is constant 0, as in the shr_by_zero case, where the shifter is bypassed; here
  // the switch must keep it.
  nb.outs("o", nb.shift(CDB_OPER_SHIFT_RIGHT, nb.bus("d", 16), constant(0, 3), GND, &sh));
  EXPECT_FALSE(opt_minimize_shift_op(sh, nb.nl.get()));
  EXPECT_TRUE(sutil_op_has_some_fanout(sh));
}

// Yosys JSON can give a parameter as a string of binary digits with the highest bit first, so 5
// becomes 29 zeros and 101.
std::string bin32(unsigned v) {
  std::string s;
  for (int i = 31; i >= 0; --i) s += ((v >> i) & 1) ? '1' : '0';
  return s;
}
// Consecutive net numbers, lowest bit first: bits_json(2, 3) is "[2, 3, 4]".
std::string bits_json(unsigned first, unsigned w) {
  std::string s = "[";
  for (unsigned i = 0; i < w; ++i) s += (i ? ", " : "") + std::to_string(first + i);
  return s + "]";
}

TEST(ShiftMinimisation, YosysShiftCellsKeepTheirFunction) {
  for (const char* type : {"$shl", "$shr", "$sshr", "$shiftx"}) {
    for (unsigned wa : {1u, 8u, 31u, 33u, 64u}) {
      for (unsigned wb : {2u, 5u, 32u}) {
        SCOPED_TRACE(std::string(type) + " a=" + std::to_string(wa) + " b=" + std::to_string(wb));
        // $sshr fills with the sign bit only if A is signed; unsigned it would be the same as
        // $shr.
        const unsigned sa = std::string(type) == "$sshr" ? 1 : 0;
        // Net numbers start at 2 and run through a, b and y without a gap. With wa = 8 and wb = 5,
        // a has nets 2 to 9, b 10 to 14 and y 15 to 22.
        const std::string text =
            std::string("{\"modules\": {\"top\": {\"ports\": {") + "\"a\": {\"direction\": \"input\", \"bits\": " +
            bits_json(2, wa) + "}, \"b\": {\"direction\": \"input\", \"bits\": " + bits_json(2 + wa, wb) +
            "}, \"y\": {\"direction\": \"output\", \"bits\": " + bits_json(2 + wa + wb, wa) +
            "}}, \"cells\": {\"c\": {\"type\": \"" + type + "\", \"parameters\": {\"A_SIGNED\": \"" + bin32(sa) +
            "\", \"B_SIGNED\": \"" + bin32(0) + "\", \"A_WIDTH\": \"" + bin32(wa) + "\", \"B_WIDTH\": \"" +
            bin32(wb) + "\", \"Y_WIDTH\": \"" + bin32(wa) + "\"}, \"connections\": {\"A\": " + bits_json(2, wa) +
            ", \"B\": " + bits_json(2 + wa, wb) + ", \"Y\": " + bits_json(2 + wa + wb, wa) +
            "}}}, \"netnames\": {}}}}";
        auto nl = cdb_read_yosys_json(text, "inline.json", "");
        auto before = clone_netlist(*nl);
        unsigned shifters = 0;
        for (CDB_SGATE_NODE* n : nl->get_nodes())
          if (sutil_is_a_shift_op(n)) {
            opt_minimize_shift_op(n, nl.get());
            ++shifters;
          }
        // If the reader made no shift operator from the cell, the comparison below would pass
        // without testing the narrowing.
        EXPECT_GE(shifters, 1u);
        sweep(nl.get());
        EXPECT_TRUE(expect_same_function(*before, *nl));
      }
    }
  }
}

// Shift cells of Yosys netlists, minimised and then lowered through the pass. Distance bits from
// bit 8 up share one net, so random vectors shift by in-range amounts half of the time.
TEST(ShiftLowering, YosysShiftCellsAreLoweredWithTheirFunction) {
  for (const char* type : {"$shl", "$shr", "$sshr", "$shiftx"}) {
    for (unsigned wa : {1u, 31u, 32u, 33u, 63u, 64u, 65u}) {
      for (unsigned wb : {3u, 32u}) {
        SCOPED_TRACE(std::string(type) + " a=" + std::to_string(wa) + " b=" + std::to_string(wb));
        const unsigned sa = std::string(type) == "$sshr" ? 1 : 0;
        const unsigned wl = std::min(wb, 8u);
        // The nets follow each other as a, the low bits of b, the shared net h, then y. For wa =
        // 31 and wb = 32 that is 2 to 32, 33 to 40, 41, and 42 to 72.
        const unsigned a0 = 2, b0 = a0 + wa, h = b0 + wl, y0 = h + 1;
        std::string b_conn = bits_json(b0, wl);
        // The closing bracket is taken off so that the copies of h can be appended. For wb = 32
        // there are 24 of them, for distance bits 8 to 31; for wb = 3 there are none.
        b_conn.pop_back();
        for (unsigned j = wl; j < wb; ++j) b_conn += ", " + std::to_string(h);
        b_conn += "]";
        const std::string text =
            std::string("{\"modules\": {\"top\": {\"ports\": {") + "\"a\": {\"direction\": \"input\", \"bits\": " +
            bits_json(a0, wa) + "}, \"b\": {\"direction\": \"input\", \"bits\": " + bits_json(b0, wl) +
            "}, \"h\": {\"direction\": \"input\", \"bits\": " + bits_json(h, 1) +
            "}, \"y\": {\"direction\": \"output\", \"bits\": " + bits_json(y0, wa) +
            "}}, \"cells\": {\"c\": {\"type\": \"" + type + "\", \"parameters\": {\"A_SIGNED\": \"" + bin32(sa) +
            "\", \"B_SIGNED\": \"" + bin32(0) + "\", \"A_WIDTH\": \"" + bin32(wa) + "\", \"B_WIDTH\": \"" +
            bin32(wb) + "\", \"Y_WIDTH\": \"" + bin32(wa) + "\"}, \"connections\": {\"A\": " + bits_json(a0, wa) +
            ", \"B\": " + b_conn + ", \"Y\": " + bits_json(y0, wa) + "}}}, \"netnames\": {}}}}";
        auto nl = cdb_read_yosys_json(text, "inline.json", "");
        auto before = clone_netlist(*nl);
        for (CDB_SGATE_NODE* n : nl->get_nodes())
          if (sutil_is_a_shift_op(n)) opt_minimize_shift_op(n, nl.get());
        sweep(nl.get());
        // Odd widths are lowered with family 8 and even ones with family 2, so both kinds of
        // family record meet every cell type.
        RTL_FAMILY_INFO fam(wa % 2 ? 8 : 2);
        RTL_OPERATOR op;
        op.m_fam_info = &fam;
        EXPECT_GE(op.replace_shift_ops(nl.get()), 1);
        sweep(nl.get());
        EXPECT_EQ(count_shift_ops(*nl), 0u);
        EXPECT_TRUE(expect_same_function(*before, *nl));
      }
    }
  }
}

TEST(ShiftLowering, WideDistanceRotatesBecomeStagesOfMuxes) {
  struct STAGE_CASE {
    unsigned n, d;
    bool needs_stages;
  };
  for (unsigned kind : {CDB_OPER_ROTATE_LEFT, CDB_OPER_ROTATE_RIGHT}) {
    // Stages are expected when the distance has more than two bits beyond what the width needs.
    // Width 12 needs 4 bits, so 6 is still accepted and 20 is not; width 65 needs 7, so 9 is
    // accepted.
    for (const STAGE_CASE& c : {STAGE_CASE{12, 20, true}, STAGE_CASE{12, 6, false}, STAGE_CASE{1, 32, true},
                                STAGE_CASE{31, 32, true}, STAGE_CASE{33, 32, true}, STAGE_CASE{64, 32, true},
                                STAGE_CASE{65, 9, false}, STAGE_CASE{6, 3, false}}) {
      SCOPED_TRACE("kind=" + std::to_string(kind) + " n=" + std::to_string(c.n) + " d=" + std::to_string(c.d));
      NB nb;
      BUS data = nb.bus("d", c.n), dist = nb.bus("s", c.d);
      if (c.n > 3) data[2] = VCC;
      if (c.d > 4) dist[3] = GND;
      // A distance bit tied to VCC turns the data by a fixed amount. For width 12, bit 4 adds 16
      // mod 12 = 4 places in every pattern.
      if (c.d > 5) dist[4] = VCC;
      CDB_SGATE_OPERATOR* sh = nullptr;
      BUS o = nb.shift(kind, data, dist, GND, &sh);
      nb.outs("o", o);
      // A second, inverted reader of output 0 checks that the rewrite moves every fanout and keeps
      // its polarity.
      nb.out("x", ~o[0]);
      auto before = clone_netlist(*nb.nl);
      EXPECT_EQ(opt_rotate_needs_stages(sh), c.needs_stages);
      // Called even where stages are not needed, so the staged form is also checked for narrow
      // distances.
      opt_rotate_to_mux_stages(sh, nb.nl.get());
      EXPECT_FALSE(sutil_op_has_some_fanout(sh));
      sweep(nb.nl.get());
      EXPECT_EQ(count_ops(*nb.nl, kind), 0u);
      EXPECT_TRUE(expect_same_function(*before, *nb.nl));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Lowering to muxes
// ---------------------------------------------------------------------------------------------

// What a lowering may leave: 2:1 MUXes, the OR of the high distance bits, and 4:1 mux operators
// with 4:1 blocks. The count of 4:1 mux operators goes to blocks.
::testing::AssertionResult only_lowered_gates(const CDB_SGATE_NETLIST& nl, unsigned* blocks) {
  *blocks = 0;
  for (CDB_SGATE_NODE* node : nl.get_nodes()) {
    if (node->cast_to_io() || sutil_is_a_mux(node) || sutil_is_a_comb(node)) continue;
    // Two select bits mean a 4:1 mux. A wider mux operator falls through to the failure below, as
    // the lowering should have split it.
    if (sutil_is_a_mux_op(node) && node->cast_to_operator()->get_port(CDB_OPER_PORT_TYPE_A)->get_width() == 2) {
      ++*blocks;
      continue;
    }
    return ::testing::AssertionFailure() << "left " << node->get_type_name() << " UID " << node->get_debug_name();
  }
  return ::testing::AssertionSuccess();
}

// How the pass context and the switches are set for one lowering.
struct LOWER_MODE {
  // The name appears only in the trace of a failing case. The three strings are handed to the
  // configuration unchanged.
  const char* name;
  unsigned family;          // 0: no family record
  const char* barrel_no_21;
  const char* faster_dupes;
  const char* allow_shrink;
  bool blocks;              // 4:1 mux operators expected to be allowed
};
// Tests pick modes by index (0, 1 and 3), so a new mode belongs at the end.
const LOWER_MODE kModes[] = {
    {"no_family", 0, "on", "on", "on", false},       // no record: 2:1 only, even with the switch
    {"family_2", 2, "off", "on", "on", false},
    {"family_2_no_21", 2, "on", "on", "on", true},
    {"plm_family", 8, "off", "on", "on", true},
    {"no_shrink", 8, "off", "on", "off", true},
};

// Returns how many shifters the pass says it lowered. The netlist is not swept here; callers do
// that before they count gates.
int lower(CDB_SGATE_NETLIST* nl, const LOWER_MODE& m) {
  cfg_set_value("rtl_barrel_no_21", m.barrel_no_21);
  cfg_set_value("opt_shifters_faster_dupe_extract", m.faster_dupes);
  cfg_set_value("opt_shift_allow_shrink", m.allow_shrink);
  RTL_FAMILY_INFO fam(m.family);
  RTL_OPERATOR op;
  // Family 0 leaves m_fam_info untouched, which is the case of a pass run without a family record.
  if (m.family) op.m_fam_info = &fam;
  const int count = op.replace_shift_ops(nl);
  // The switches are removed again so that each run starts from what its own mode sets.
  cfg_unset_value("rtl_barrel_no_21");
  cfg_unset_value("opt_shifters_faster_dupe_extract");
  cfg_unset_value("opt_shift_allow_shrink");
  return count;
}

// Every kind, the widths of real RTL and distances up to 32 bits. Distance bits from
// ceil(log2 n) up read two shared pins, so random vectors shift by in-range amounts a quarter of
// the time and the shifted-out and whole-turn cases the rest.
TEST(ShiftLowering, EveryKindAndWidthKeepsItsFunction) {
  struct CASE {
    unsigned n, d;
  };
  const CASE cases[] = {{1, 1}, {1, 32}, {5, 3}, {12, 4}, {12, 6}, {31, 5}, {31, 32}, {32, 5},
                        {32, 32}, {33, 6}, {33, 32}, {63, 6}, {64, 6}, {64, 32}, {65, 7}, {65, 32}};
  for (const LOWER_MODE& m : kModes) {
    for (unsigned kind : {CDB_OPER_SHIFT_LEFT, CDB_OPER_SHIFT_RIGHT, CDB_OPER_ROTATE_LEFT, CDB_OPER_ROTATE_RIGHT}) {
      for (const CASE& c : cases) {
        SCOPED_TRACE(std::string(m.name) + " kind=" + std::to_string(kind) + " n=" + std::to_string(c.n) +
                     " d=" + std::to_string(c.d));
        unsigned k = 0;
        while ((1u << k) < c.n) ++k;
        NB nb;
        // Only the distance bits that the width needs get their own pins, and at least one. For n
        // = 33 and d = 32 those are bits 0 to 5; bits 6 to 31 then alternate between h0 and h1.
        BUS data = nb.bus("d", c.n), dist = nb.bus("s", std::min(c.d, std::max(k, 1u)));
        const S h0 = nb.in("h0"), h1 = nb.in("h1");
        while (dist.size() < c.d) dist.push_back(dist.size() % 2 ? h1 : h0);
        if (c.n > 4) {
          data[3] = VCC;
          data[4] = ~data[0];
        }
        // Odd widths fill from a pin of their own. Even widths repeat the top data bit, which
        // makes a shift right arithmetic and lets the fill share a net with the data.
        BUS o = nb.shift(kind, data, dist, c.n % 2 ? nb.in("f") : data.back());
        // Output 1 loses its pin, so the lowering meets a gap within the outputs and not just at
        // the end.
        if (c.n > 2) o.erase(o.begin() + 1);  // an output without fanout
        nb.outs("o", o);
        nb.out("x", ~o[0]);
        auto before = clone_netlist(*nb.nl);
        // A rotate of a width that is no power of two keeps its 32-bit distance through the
        // narrowing, and a distance of 32 bits or more is not lowered.
        const bool rotate = kind == CDB_OPER_ROTATE_LEFT || kind == CDB_OPER_ROTATE_RIGHT;
        // n & (n - 1) is 0 for a power of two, and for 1. Thus 64 by 32 bits is first narrowed to
        // 6 bits and lowered, while 33 by 32 bits (33 & 32 = 32) stays.
        if (rotate && c.d >= 32 && (c.n & (c.n - 1)) != 0) {
          EXPECT_EQ(lower(nb.nl.get(), m), 0);
          EXPECT_EQ(count_shift_ops(*nb.nl), 1u);
          EXPECT_TRUE(expect_same_function(*before, *nb.nl));
          continue;
        }
        EXPECT_EQ(lower(nb.nl.get(), m), 1);
        sweep(nb.nl.get());
        EXPECT_EQ(count_shift_ops(*nb.nl), 0u);
        unsigned blocks = 0;
        EXPECT_TRUE(only_lowered_gates(*nb.nl, &blocks));
        // A mode with blocks allows 4:1 muxes but need not produce any, so only the other modes
        // have a fixed count.
        if (!m.blocks) {
          EXPECT_EQ(blocks, 0u);
        }
        EXPECT_TRUE(expect_same_function(*before, *nb.nl));
      }
    }
  }
}

// Merging duplicates by comparing every pair of new gates: the same function as the merging
// through sources, and as much sharing.
TEST(ShiftLowering, PairwiseDuplicateMergingMatchesTheFastOne) {
  for (unsigned kind : {CDB_OPER_SHIFT_LEFT, CDB_OPER_SHIFT_RIGHT, CDB_OPER_ROTATE_LEFT, CDB_OPER_ROTATE_RIGHT}) {
    for (unsigned n : {1u, 7u, 16u}) {
      SCOPED_TRACE("kind=" + std::to_string(kind) + " n=" + std::to_string(n));
      unsigned gates[2] = {0, 0};
      for (const char* faster : {"on", "off"}) {
        NB nb;
        // The distance gets just the bits the width needs: 1 for width 1, 3 for width 7, and 4 for
        // width 16.
        nb.outs("o", nb.shift(kind, nb.bus("d", n), nb.bus("s", n == 1 ? 1 : n == 7 ? 3 : 4), nb.in("f")));
        auto before = clone_netlist(*nb.nl);
        LOWER_MODE m = kModes[1];
        m.faster_dupes = faster;
        EXPECT_EQ(lower(nb.nl.get(), m), 1);
        sweep(nb.nl.get());
        EXPECT_TRUE(expect_same_function(*before, *nb.nl));
        // The second letter tells the settings apart: "on" goes to gates[0], "off" to gates[1].
        // The comparison has to wait until both have run.
        gates[faster[1] == 'n' ? 0 : 1] = nb.nl->get_gate_count();
      }
      EXPECT_EQ(gates[0], gates[1]);
    }
  }
}

// An 8-bit shift right by 3 bits: output i reads data i + v, and the fill bit from v = 8 - i up.
TEST(ShiftLowering, OneMuxPerUsedOutputOverEveryDistance) {
  cfg_set_value("opt_shift_allow_shrink", "off");
  NB nb;
  BUS data = nb.bus("d", 8);
  S fill = nb.in("f");
  CDB_SGATE_OPERATOR* sh = nullptr;
  BUS o = nb.shift(CDB_OPER_SHIFT_RIGHT, data, nb.bus("s", 3), fill, &sh);
  // Output 7 has no pin, so seven muxes are expected and not eight.
  o.pop_back();
  nb.outs("o", o);
  auto before = clone_netlist(*nb.nl);
  RTL_OPERATOR op;
  EXPECT_TRUE(op.shift_op_to_nto1_muxes(sh, false, false, nb.nl.get()));
  cfg_unset_value("opt_shift_allow_shrink");
  EXPECT_FALSE(sutil_op_has_some_fanout(sh));
  unsigned muxes = 0;
  for (CDB_SGATE_NODE* node : nb.nl->get_nodes()) {
    if (!sutil_is_a_mux_op(node)) continue;
    ++muxes;
    // Data input v holds what the output reads at distance v. For output 6 these are data 6, data
    // 7, and then the fill six times.
    CDB_SGATE_OPER_PORT_ENTRY* dat = node->cast_to_operator()->get_port(CDB_OPER_PORT_TYPE_B);
    ASSERT_EQ(dat->get_width(), 8u);
    // The output bit this mux drives, from the pin it feeds.
    const std::string pin = node->get_single_oterm()->get_fanout_vector()[0]->get_my_node()->get_name();
    const unsigned i = static_cast<unsigned>(std::stoul(pin.substr(2)));
    for (unsigned v = 0; v < 8; ++v)
      EXPECT_EQ(dat->get_iterm(v)->get_source(), i + v >= 8 ? fill.o : data[i + v].o) << "i=" << i << " v=" << v;
  }
  EXPECT_EQ(muxes, 7u);
  sweep(nb.nl.get());
  EXPECT_TRUE(expect_same_function(*before, *nb.nl));
}

// Rotates whose distance is more than two bits wider than their width needs go through stages:
// a 12-bit rotate by a 20-bit distance takes at most one MUX per bit and distance bit, where
// muxes over every distance value would need 2^20 data inputs per output. A constant distance
// leaves no gate at all.
TEST(ShiftLowering, WideDistanceRotatesAreLoweredInStages) {
  struct CASE {
    unsigned n, d;
    uint64_t constant_dist;  // ~0: a signal distance
  };
  for (unsigned kind : {CDB_OPER_ROTATE_LEFT, CDB_OPER_ROTATE_RIGHT}) {
    // The constant distances come down to plain wiring: 0x9A5F3 is 632307, which is 3 mod 12, and
    // 0x11 is 17, which is 5 mod 6.
    for (const CASE& c : {CASE{12, 20, ~0ull}, CASE{12, 20, 0x9A5F3ull}, CASE{33, 31, ~0ull}, CASE{63, 31, ~0ull},
                          CASE{6, 5, 0x11ull}}) {
      SCOPED_TRACE("kind=" + std::to_string(kind) + " n=" + std::to_string(c.n) + " d=" + std::to_string(c.d));
      NB nb;
      BUS dist = c.constant_dist == ~0ull ? nb.bus("s", c.d) : constant(c.constant_dist, c.d);
      nb.outs("o", nb.shift(kind, nb.bus("d", c.n), dist, GND));
      auto before = clone_netlist(*nb.nl);
      EXPECT_EQ(lower(nb.nl.get(), kModes[3]), 1);
      sweep(nb.nl.get());
      EXPECT_EQ(count_shift_ops(*nb.nl), 0u);
      // This mode allows 4:1 mux operators, yet the stages must consist of 2:1 MUXes only.
      EXPECT_EQ(count_ops(*nb.nl, CDB_OPER_MUX), 0u);
      // One MUX per data bit in each stage gives at most 12 * 20 = 240 gates for the first case.
      EXPECT_LE(nb.nl->get_gate_count(), c.n * c.d);
      if (c.constant_dist != ~0ull) {
        EXPECT_EQ(nb.nl->get_gate_count(), 0u);
      }
      EXPECT_TRUE(expect_same_function(*before, *nb.nl));
    }
  }
}

// A distance of 32 bits or more is not lowered, even where stages would take it: the rotate stays
// and is not counted.
TEST(ShiftLowering, RotatesByThirtyTwoDistanceBitsAreNotLowered) {
  for (unsigned kind : {CDB_OPER_ROTATE_LEFT, CDB_OPER_ROTATE_RIGHT}) {
    for (unsigned d : {32u, 40u}) {
      NB nb;
      // Width 33 is no power of two, so high distance bits are not whole turns and the narrowing
      // cannot bring the distance below 32 bits.
      nb.outs("o", nb.shift(kind, nb.bus("d", 33), nb.bus("s", d), GND));
      auto before = clone_netlist(*nb.nl);
      EXPECT_EQ(lower(nb.nl.get(), kModes[3]), 0) << kind << " " << d;
      EXPECT_EQ(count_shift_ops(*nb.nl), 1u);
      EXPECT_TRUE(expect_same_function(*before, *nb.nl));
    }
  }
}

// Output bits added up to the data width are no change: a shifter whose distance is already as
// narrow as it can be is reported unchanged, with its outputs made as wide as its data.
TEST(ShiftMinimisation, WideningTheOutputIsNoChange) {
  NB nb;
  CDB_SGATE_OPERATOR* sh = nb.op(CDB_OPER_SHIFT_LEFT, "sh");
  nb.port_in(sh, CDB_OPER_PORT_TYPE_A, nb.bus("d", 8));
  nb.port_in(sh, CDB_OPER_PORT_TYPE_DIST, nb.bus("s", 3));
  // Five outputs on eight data bits. The 3 distance bits cover 0 to 7 exactly, so widening the
  // output is all that is left to do.
  nb.outs("o", nb.port_out(sh, CDB_OPER_PORT_TYPE_O, 5));
  auto before = clone_netlist(*nb.nl);
  EXPECT_FALSE(opt_shrink_shift_distance(sh, nb.nl.get()));
  EXPECT_EQ(sh->get_port(CDB_OPER_PORT_TYPE_O)->get_width(), 8u);
  EXPECT_TRUE(expect_same_function(*before, *nb.nl));
}

TEST(ShiftLowering, ShiftersWithoutFanoutAreNotLowered) {
  NB nb;
  // The result is dropped, so this shifter has no reader. Only the rotate on the next line is to
  // be counted as lowered.
  nb.shift(CDB_OPER_SHIFT_LEFT, nb.bus("d", 8), nb.bus("s", 3), GND);
  nb.outs("o", nb.shift(CDB_OPER_ROTATE_LEFT, nb.bus("e", 8), nb.bus("t", 3), GND));
  auto before = clone_netlist(*nb.nl);
  EXPECT_EQ(lower(nb.nl.get(), kModes[0]), 1);
  // The shifter without fanout is still in the netlist at this point; the sweep removes it
  // afterwards.
  EXPECT_EQ(count_shift_ops(*nb.nl), 1u);
  sweep(nb.nl.get());
  EXPECT_TRUE(expect_same_function(*before, *nb.nl));
}

// ---------------------------------------------------------------------------------------------
// One-hot rotates to decoders
// ---------------------------------------------------------------------------------------------

TEST(OneHotRotates, BecomeDecodersWithTheFunctionKept) {
  for (unsigned kind : {CDB_OPER_ROTATE_LEFT, CDB_OPER_ROTATE_RIGHT}) {
    for (unsigned n : {4u, 8u, 16u}) {
      unsigned d = 0;
      while ((1u << d) < n) ++d;
      for (unsigned p : {0u, 1u, 5u % n, n - 1}) {
        // For n = 8 the two extra bits weigh 8 and 16, both multiples of the width, so the decoder
        // needs only the low three.
        for (unsigned extra : {0u, 2u}) {  // extra distance bits that only rotate by whole turns
          SCOPED_TRACE("kind=" + std::to_string(kind) + " n=" + std::to_string(n) + " p=" + std::to_string(p));
          NB nb;
          // The single VCC bit moves with the distance, so exactly one output is high, as in a
          // decoder. From p = 5 with n = 8, a rotate right by 3 brings it to output 2 and a rotate
          // left by 3 to output 0.
          BUS o = nb.shift(kind, constant(1ull << p, n), nb.bus("s", d + extra), GND);
          nb.outs("o", o);
          auto before = clone_netlist(*nb.nl);
          EXPECT_EQ(opt_one_hot_shifts_to_decoders(nb.nl.get()), 1);
          sweep(nb.nl.get());
          EXPECT_TRUE(expect_same_function(*before, *nb.nl));
          EXPECT_EQ(count_ops(*nb.nl, CDB_OPER_DECODE), 1u);
          EXPECT_EQ(count_ops(*nb.nl, kind), 0u);
        }
      }
    }
  }
}

TEST(OneHotRotates, SameIndexMappingOfARotateRightWouldChangeTheFunction) {
  // Decoder output i on shifter output i of a rotate right of the bit at 0 computes another
  // function: the mapping has to be (n - i) mod n.
  const unsigned n = 8;
  NB nb;
  BUS s = nb.bus("s", 3);
  nb.outs("o", nb.shift(CDB_OPER_ROTATE_RIGHT, constant(1, n), s, GND));
  NB wrong;
  BUS ws = wrong.bus("s", 3);
  CDB_SGATE_OPERATOR* dec = wrong.op(CDB_OPER_DECODE, "dec");
  NB::port_in(dec, CDB_OPER_PORT_TYPE_A, ws);
  wrong.outs("o", NB::port_out(dec, CDB_OPER_PORT_TYPE_O, n));
  // Also shows that the comparison can tell the two mappings apart. At distance 1 the rotate right
  // raises output 7, the decoder output 1.
  EXPECT_FALSE(expect_same_function(*nb.nl, *wrong.nl));
}

TEST(OneHotRotates, OthersAreLeftAlone) {
  struct NEG {
    const char* name;
    unsigned kind, n, d;
    uint64_t data;
    bool signal_bit, narrow_out;
  };
  // Each row breaks one condition: a second VCC bit, a data bit that is no constant, a width that
  // is no power of two, or a shift, where the bit can fall off the end and the fill comes in.
  for (const NEG& c : {NEG{"two_hot", CDB_OPER_ROTATE_LEFT, 8, 3, 0x11, false, false},
                       NEG{"signal_bit", CDB_OPER_ROTATE_LEFT, 8, 3, 0x1, true, false},
                       NEG{"width_6", CDB_OPER_ROTATE_RIGHT, 6, 3, 0x1, false, false},
                       NEG{"narrow_out", CDB_OPER_ROTATE_RIGHT, 8, 3, 0x1, false, true},
                       NEG{"shift_left", CDB_OPER_SHIFT_LEFT, 8, 3, 0x1, false, false},
                       NEG{"shift_right", CDB_OPER_SHIFT_RIGHT, 8, 3, 0x80, false, false}}) {
    SCOPED_TRACE(c.name);
    NB nb;
    BUS data = constant(c.data, c.n);
    if (c.signal_bit) data[3] = nb.in("x");
    CDB_SGATE_OPERATOR* sh = nb.op(c.kind, "sh");
    NB::port_in(sh, CDB_OPER_PORT_TYPE_CIN, {GND});
    NB::port_in(sh, CDB_OPER_PORT_TYPE_A, data);
    NB::port_in(sh, CDB_OPER_PORT_TYPE_DIST, nb.bus("s", c.d));
    // NB::shift makes the output as wide as the data, so the shifter is built by hand to leave out
    // the top output bit.
    BUS o = NB::port_out(sh, CDB_OPER_PORT_TYPE_O, c.narrow_out ? c.n - 1 : c.n);
    nb.outs("o", o);
    auto before = clone_netlist(*nb.nl);
    if (c.narrow_out) {
      // The narrowing gives the shifter its missing output first; it then qualifies.
      EXPECT_EQ(opt_one_hot_shifts_to_decoders(nb.nl.get()), 1);
    } else {
      EXPECT_EQ(opt_one_hot_shifts_to_decoders(nb.nl.get()), 0);
      EXPECT_EQ(count_ops(*nb.nl, CDB_OPER_DECODE), 0u);
    }
    sweep(nb.nl.get());
    EXPECT_TRUE(expect_same_function(*before, *nb.nl));
  }
}

// ---------------------------------------------------------------------------------------------
// Fuzz through the script engine
// ---------------------------------------------------------------------------------------------

class GEN {
 public:
  // The first ten pool entries are the input pins. build() depends on this when it gives output
  // pins to entries from 10 on.
  explicit GEN(NB& nb) : m_nb(nb) {
    for (unsigned i = 0; i < 10; ++i) m_pool.push_back(m_nb.in(numbered("i", i)));
  }
  // Two random bytes give 0 to 65535, so an n above 65536 would not be covered fully. n = 0 yields
  // 0 instead of dividing by zero.
  unsigned r(unsigned n) {
    const unsigned v = unsigned(sutil_rand_byte()) | (unsigned(sutil_rand_byte()) << 8);
    return n ? v % n : 0;
  }
  bool chance(unsigned percent) { return r(100) < percent; }
  // 15% constants, half of them VCC; otherwise a pool signal, inverted one time in five. The pool
  // must not be empty, which the ten pins ensure.
  S pick() {
    if (chance(15)) return chance(50) ? VCC : GND;
    S s = m_pool[r(static_cast<unsigned>(m_pool.size()))];
    return chance(20) ? ~s : s;
  }
  BUS random_bus(unsigned w) {
    BUS b;
    // A quarter of the buses are constants made of two 16-bit draws, which gives the rewrites ties
    // to fold. At width 33 the top bit is GND, as only 32 bits are random.
    if (chance(25)) return constant((uint64_t(r(65536)) << 16) | r(65536), w);
    for (unsigned i = 0; i < w; ++i) b.push_back(pick());
    return b;
  }
  // One time in ten a width around 32, otherwise 1 to 8. Small widths keep the netlists cheap to
  // simulate over many trials.
  unsigned width() {
    static const unsigned kWide[] = {31, 32, 33};
    return chance(10) ? kWide[r(3)] : 1 + r(8);
  }
  void build() {
    const unsigned parts = 2 + r(4);
    for (unsigned p = 0; p < parts; ++p) {
      // Comparators and shifters have two of the six numbers each, so they come up twice as often
      // as rotators and 2:1 MUXes.
      switch (r(6)) {
        case 0:
        case 1: {  // comparators, some in pairs on one gate
          const unsigned w = width();
          BUS a = random_bus(w), b = chance(20) ? a : random_bus(w);
          S cin = chance(30) ? pick() : (chance(50) ? VCC : GND);
          S x = lt(a, b, cin);
          if (chance(50)) {
            // The second comparator has b on its left side. Against a it is the reverse
            // comparison; against another bus c the pair tests a range such as a < b and b < c.
            S y = lt(b, chance(50) ? a : random_bus(w), GND);
            const CDB_COMB_TYPE t = static_cast<CDB_COMB_TYPE>(r(3));
            x = comb(t, {chance(50) ? ~x : x, chance(50) ? ~y : y});
          }
          add(x);
          break;
        }
        case 2:
        case 3: {  // shifters
          // Relies on the four shift and rotate kinds having consecutive values, starting with the
          // shift left.
          const unsigned kind = CDB_OPER_SHIFT_LEFT + r(4);
          const unsigned n = chance(15) ? 16 : 1 + r(9);
          // One shifter in five gets a single VCC bit as data. Where the kind is a rotate and the
          // width a power of two, the decoder step may apply.
          BUS data = chance(20) ? constant(1ull << r(n), n) : random_bus(n);
          BUS dist = random_bus(1 + r(5));
          CDB_SGATE_OPERATOR* sh = nullptr;
          BUS o = m_nb.shift(kind, data, dist, pick(), &sh);
          // About 40% of the outputs are not added and so have no fanout, which gives the passes
          // partly used shifters.
          for (const S& s : o)
            if (chance(60)) add(s);
          break;
        }
        case 4: {  // a rotator of muxes
          const unsigned n = chance(50) ? 4 : 8;
          const unsigned s = n == 4 ? 2 : 3;
          BUS sel = random_bus(s), data = random_bus(n);
          // One rotator in five lacks a mux and so must not be turned into a rotate.
          const int skip = chance(20) ? static_cast<int>(r(n)) : -1;
          for (unsigned k = 0; k < n; ++k) {
            if (static_cast<int>(k) == skip) continue;
            BUS rot(n);
            for (unsigned v = 0; v < n; ++v) rot[v] = data[(v + k) % n];
            add(m_nb.mux(sel, rot));
          }
          break;
        }
        default:  // 2:1 MUXes over what exists
          add(m_nb.mux21(pick(), pick(), pick()));
          break;
      }
    }
    // Every signal added by the parts gets an output pin, even if later parts read it too, so the
    // comparison also sees values in the middle of the network.
    for (unsigned i = 0; i < m_pool.size(); ++i)
      if (i >= 10) m_nb.out(numbered("y", i), m_pool[i]);
  }

 private:
  S lt(const BUS& a, const BUS& b, const S& cin) {
    CDB_SGATE_OPERATOR* c = m_nb.op(CDB_OPER_LESS_THAN, "cmp");
    NB::port_in(c, CDB_OPER_PORT_TYPE_CIN, {cin});
    NB::port_in(c, CDB_OPER_PORT_TYPE_A, a);
    NB::port_in(c, CDB_OPER_PORT_TYPE_B, b);
    return NB::port_out(c, CDB_OPER_PORT_TYPE_O, 1)[0];
  }
  S comb(CDB_COMB_TYPE type, const BUS& ins) {
    auto* g = new CDB_SGATE_COMB(nullptr, type);
    m_nb.nl->add_node(g);
    // The gate starts without inputs and gets one for each signal, so the size of ins sets its
    // width.
    for (const S& s : ins) connect(g->create_input_term(), s);
    return S{g->get_single_oterm()};
  }
  void add(const S& s) { m_pool.push_back(s); }

  // A reference, so the builder has to outlive the generator; the fuzz declares it first.
  NB& m_nb;
  BUS m_pool;
};

TEST(ShiftCompareFuzz, RandomNetworksKeepTheirFunctionThroughTheSteps) {
  // A fixed seed text gives the same networks in each run, so a reported trial number can be found
  // again.
  sutil_rand_reseed("shift and compare fuzz");
  // The order matters: rotators must be recognised, and one-hot rotates turned into decoders,
  // before replace_shift_ops takes the shifters away. The same goes for range_compares, which
  // works on comparators that replace_compares removes.
  const std::vector<RTL_SCRIPT_STEP> rows = {{"convert_silly_compares", "", ""}, {"range_compares", "", ""},
                                             {"recognize_shift_ops", "", ""},    {"one_hot_rot_to_dec", "", ""},
                                             {"replace_shift_ops", "", ""},      {"replace_compares", "", ""}};
  cfg_set_value("opt_compare_experiment", "on");
  for (unsigned trial = 0; trial < 520; ++trial) {
    NB nb;
    GEN gen(nb);
    gen.build();
    CDB_SGATE_NETLIST* nl = nb.nl.get();
    // Checked before any step runs, so that a badly built network is not blamed on the rewrites.
    ASSERT_EQ(cdb_check_netlist(nl), "") << "trial " << trial;
    std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*nl);
    CMP_FACADE_STANDIN facade(trial % 3 == 0 ? 2 : trial % 3 == 1 ? 8 : 44);
    // The settings change with periods 2, 3, 5, 7 and 11, counting the family above. These share
    // no factor, so the switches meet in varying combinations instead of moving in step.
    cfg_set_value("rtl_allow_add_for_compare", trial % 2 ? "on" : "off");
    cfg_set_value("rtl_barrel_no_21", trial % 5 == 0 ? "on" : "off");
    cfg_set_value("opt_shifters_faster_dupe_extract", trial % 7 == 0 ? "off" : "on");
    cfg_set_value("opt_shift_allow_shrink", trial % 11 == 0 ? "off" : "on");
    // An internal error raised inside comes back as text, so the failure can name its trial; an
    // empty text means that none occurred.
    const std::string error = internal_error_of([&] {
      RTL_OPERATOR op;
      opt_rtl_netlist_fixups(&op, nl);
      CDB_SGATE_HIERARCHY hierarchy("top");
      hierarchy.set_netlist(nl);
      RTL_SCRIPT script;
      script.process_script(nl, &hierarchy, nullptr, &facade, SCRIPT_FROM_ARRAY, rows.data(),
                            static_cast<unsigned>(rows.size()), nullptr, nullptr);
      // The netlist still belongs to nb, so the hierarchy has to give it up before it goes out of
      // scope.
      hierarchy.release_netlist();
      for (CDB_SGATE_NODE* n : nl->get_nodes())
        if (sutil_is_a_shift_op(n)) opt_minimize_shift_op(n, nl);
    });
    ASSERT_EQ(error, "") << "trial " << trial;
    // The zero counts below hold only after this sweep, as replaced comparators and shifters, or
    // ones without fanout from the start, may still be in the netlist.
    sweep(nl);
    ASSERT_TRUE(expect_same_function(*before, *nl)) << "trial " << trial;
    ASSERT_EQ(cdb_check_netlist(nl), "") << "trial " << trial;
    ASSERT_EQ(count_ops(*nl, CDB_OPER_LESS_THAN), 0u) << "trial " << trial;
    ASSERT_EQ(count_shift_ops(*nl), 0u) << "trial " << trial;
  }
}

}  // namespace
