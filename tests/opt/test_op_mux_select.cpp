// Adder offsets and comb gates in front of mux selects moved into the data wiring, checked by the
// simulator against the netlist before.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "opt_op_mux.h"
#include "opt_operator.h"
#include "test_op_mux_net.h"

using namespace muxnet;

namespace {

std::vector<S> pins(NB& nb, const char* stem, unsigned n) {
  std::vector<S> v;
  for (unsigned i = 0; i < n; ++i) v.push_back(nb.in(numbered(stem, i)));
  return v;
}

// An ADD operator a + b (+ cin when given) with an output as wide as a.
std::vector<S> add(NB& nb, const std::vector<S>& a, const std::vector<S>& b, const S* cin = nullptr) {
  auto* op = new CDB_SGATE_OPERATOR("add", CDB_OPER_ADDITION);
  nb.nl->add_node(op);
  if (cin) connect(op->get_port(CDB_OPER_PORT_TYPE_CIN)->create_iterm(0), *cin);
  for (unsigned i = 0; i < a.size(); ++i) connect(op->get_port(CDB_OPER_PORT_TYPE_A)->create_iterm(i), a[i]);
  for (unsigned i = 0; i < b.size(); ++i) connect(op->get_port(CDB_OPER_PORT_TYPE_B)->create_iterm(i), b[i]);
  std::vector<S> o;
  for (unsigned i = 0; i < a.size(); ++i) o.push_back(S{op->get_port(CDB_OPER_PORT_TYPE_O)->create_oterm(i)});
  return o;
}

std::vector<S> constant(unsigned value, unsigned w) {
  std::vector<S> v;
  for (unsigned i = 0; i < w; ++i) v.push_back(i < 32 && ((value >> i) & 1) ? VCC : GND);
  return v;
}

// Distinct-looking data over a few pins, so that a wrong rotation shows.
std::vector<S> data_over(NB& nb, unsigned n) {
  std::vector<S> d = pins(nb, "d", 5), v;
  for (unsigned j = 0; j < n; ++j) {
    S s = d[(j * 3 + j / 5) % 5];
    v.push_back(j % 4 == 1 ? ~s : (j % 7 == 3 ? VCC : s));
  }
  return v;
}

}  // namespace

// The top select lines are x + K: they read x and the data rotate by K.
TEST(MuxSelects, AdderOffsetsOnTopSelectsRotateTheData) {
  enum CIN { NONE, CIN_GND, CIN_LIVE };
  struct CASE {
    const char* what;
    unsigned sw, w, k;
    bool const_on_a, both_vary;
    CIN cin;
    bool rewritten;
  } cases[] = {
      {"x + 1 on the top two of four", 4, 2, 1, false, false, NONE, true},
      {"3 + x, constant first", 4, 2, 3, true, false, NONE, true},
      {"x + 5 on all three selects", 3, 3, 5, false, false, NONE, true},
      {"x + 2, carry-in GND", 3, 2, 2, false, false, CIN_GND, true},
      {"x + 1 with a live carry-in", 4, 2, 1, false, false, CIN_LIVE, false},
      {"the adder feeds one select line", 3, 1, 1, false, false, NONE, false},
      {"no constant operand", 4, 2, 0, false, true, NONE, false},
  };
  for (const CASE& c : cases) {
    NB nb;
    std::vector<S> low = pins(nb, "a", c.sw - c.w), x = pins(nb, "x", c.w);
    S ci = c.cin == CIN_GND ? GND : nb.in("ci");
    std::vector<S> other = c.both_vary ? pins(nb, "y", c.w) : constant(c.k, c.w);
    std::vector<S> sum = c.const_on_a ? add(nb, other, x, c.cin == NONE ? nullptr : &ci)
                                      : add(nb, x, other, c.cin == NONE ? nullptr : &ci);
    std::vector<S> sels = low;
    sels.insert(sels.end(), sum.begin(), sum.end());
    CDB_SGATE_OPERATOR* mux = nb.muxop(sels, data_over(nb, 1u << c.sw));
    nb.out("o", out_of(mux));
    auto before = clone_netlist(*nb.nl);
    RTL_OPERATOR op;
    EXPECT_EQ(op.absorb_add_offsets_into_mux_selects(nb.nl.get()), c.rewritten) << c.what;
    ASSERT_TRUE(same_after_sweep(*before, nb.nl.get())) << c.what;
    if (!c.rewritten) continue;
    for (unsigned i = 0; i < c.w; ++i)
      EXPECT_EQ(mux->get_port(CDB_OPER_PORT_TYPE_A)->get_iterm(c.sw - c.w + i)->get_source(), x[i].o) << c.what;
  }
}

// The example: data j of the new mux is old data ((j >> 2) + 1 mod 4) * 4 + j mod 4.
TEST(MuxSelects, AdderOffsetPermutesDataAsTheExampleSays) {
  NB nb;
  std::vector<S> a = pins(nb, "a", 2), x = pins(nb, "x", 2), d = pins(nb, "d", 16);
  std::vector<S> sum = add(nb, x, constant(1, 2));
  CDB_SGATE_OPERATOR* mux = nb.muxop({a[0], a[1], sum[0], sum[1]}, d);
  nb.out("o", out_of(mux));
  RTL_OPERATOR op;
  ASSERT_TRUE(op.absorb_add_offsets_into_mux_selects(nb.nl.get()));
  for (unsigned j = 0; j < 16; ++j)
    EXPECT_EQ(mux->get_port(CDB_OPER_PORT_TYPE_B)->get_iterm(j)->get_source(), d[(((j >> 2) + 1) % 4) * 4 + j % 4].o)
        << j;
}

// A select line that is an AND or OR of another select line and other signals loses that line.
TEST(MuxSelects, CombGatesOnSelectsArePulledIntoTheData) {
  struct CASE {
    const char* what;
    unsigned sw;
    CDB_COMB_TYPE type;
    unsigned gate_select;   // the select line the gate drives
    unsigned extra_inputs;  // gate inputs besides the select it reads
    bool shared;            // the gate has another reader
    bool pulled;
  } cases[] = {
      {"AND(sel0, y) on sel1", 2, CDB_COMB_AND, 1, 1, false, true},
      {"OR(sel0, y) on sel1", 2, CDB_COMB_OR, 1, 1, false, true},
      {"AND(sel1, y, z) on sel0", 3, CDB_COMB_AND, 0, 2, false, true},
      {"shared OR is copied first", 2, CDB_COMB_OR, 1, 1, true, true},
      {"gate of sel_width + 3 inputs", 2, CDB_COMB_AND, 1, 4, false, false},
      {"gate of sel_width + 2 inputs", 2, CDB_COMB_AND, 1, 3, false, true},
  };
  for (const CASE& c : cases) {
    NB nb;
    std::vector<S> s = pins(nb, "s", c.sw), y = pins(nb, "y", c.extra_inputs);
    const unsigned other = c.gate_select == 0 ? 1 : 0;
    std::vector<S> ins = y;
    ins.insert(ins.begin() + (c.extra_inputs > 1 ? 1 : 0), s[other]);
    S g = nb.comb(c.type, ins);
    std::vector<S> sels = s;
    sels[c.gate_select] = g;
    CDB_SGATE_OPERATOR* mux = nb.muxop(sels, data_over(nb, 1u << c.sw));
    nb.out("o", out_of(mux));
    if (c.shared) nb.out("r", g);
    auto before = clone_netlist(*nb.nl);
    RTL_OPERATOR op;
    EXPECT_EQ(op.pull_comb_into_mux_selects(nb.nl.get()), c.pulled) << c.what;
    ASSERT_TRUE(same_after_sweep(*before, nb.nl.get())) << c.what;
    if (!c.pulled) continue;
    // the gate on the select no longer reads the other select line
    CDB_SGATE_NODE* gate = mux->get_port(CDB_OPER_PORT_TYPE_A)->get_iterm(c.gate_select)->get_source()->get_my_node();
    for (CDB_SGATE_ITERM* t : gate->iterms()) EXPECT_NE(t->get_source(), s[other].o) << c.what;
  }
}

// Random muxes whose selects come from adders with constants and from AND/OR gates over other
// selects keep their function through both rewrites.
TEST(MuxSelects, RandomSelectLogicKeepsItsFunction) {
  std::mt19937 rng(135);
  for (int k = 0; k < 200; ++k) {
    NB nb;
    const unsigned sw = 2 + rng() % 3;
    std::vector<S> s = pins(nb, "s", sw), y = pins(nb, "y", 2);
    std::vector<S> sels = s;
    if (rng() % 2) {
      const unsigned w = 1 + rng() % (sw - 1);
      std::vector<S> x(s.begin(), s.begin() + w);
      std::vector<S> sum = rng() % 2 ? add(nb, x, constant(rng() % (1u << w), w)) : add(nb, constant(rng(), w), x);
      for (unsigned i = 0; i < w; ++i) sels[sw - w + i] = sum[i];
    }
    for (unsigned r = 0; r < 2; ++r) {
      const unsigned c = rng() % sw, b = (c + 1 + rng() % (sw - 1)) % sw;
      sels[c] = nb.comb(rng() % 2 ? CDB_COMB_AND : CDB_COMB_OR, {s[b], rng() % 3 ? y[r] : ~y[r]});
    }
    CDB_SGATE_OPERATOR* mux = nb.muxop(sels, data_over(nb, 1u << sw));
    nb.out("o", out_of(mux));
    if (rng() % 3 == 0) nb.out("r", sels[rng() % sw]);
    auto before = clone_netlist(*nb.nl);
    RTL_OPERATOR op;
    op.absorb_add_offsets_into_mux_selects(nb.nl.get());
    op.pull_comb_into_mux_selects(nb.nl.get());
    ASSERT_TRUE(same_after_sweep(*before, nb.nl.get())) << k;
  }
}

// Sums of the widths real RTL uses: only the low bits can reach a mux's selects, so a sum wider
// than the select lines leaves the mux alone, and a narrow one on a wide bus is rotated in.
TEST(MuxSelects, WideSumsOnSelectsAreLeftAlone) {
  for (unsigned w : {1u, 31u, 32u, 33u, 63u, 64u, 65u}) {
    NB nb;
    std::vector<S> x = pins(nb, "x", w);
    std::vector<S> sum = add(nb, x, constant(0x5, w));
    const unsigned lines = std::min(w, 3u);
    std::vector<S> sels(sum.begin(), sum.begin() + lines);
    CDB_SGATE_OPERATOR* mux = nb.muxop(sels, data_over(nb, 1u << lines));
    nb.out("o", out_of(mux));
    nb.out("top", sum[w - 1]);
    auto before = clone_netlist(*nb.nl);
    RTL_OPERATOR op;
    EXPECT_FALSE(op.absorb_add_offsets_into_mux_selects(nb.nl.get())) << w;
    SIM_EQUIV_OPTIONS o;
    o.m_min_vectors = 1024;
    ASSERT_TRUE(same_after_sweep(*before, nb.nl.get(), o)) << w;
  }
}
