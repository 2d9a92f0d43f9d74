// Constant-data muxes built from wide ORs of minterms, the select exchange, and registers pushed
// in front of wide constant muxes for the ROM inference, checked by the simulator against the
// netlist before (registers over several cycles).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "gw_debug_capture.h"
#include "opt_op_mux.h"
#include "opt_operator.h"
#include "sutil_ops.h"
#include "test_op_mux_net.h"

using namespace muxnet;

namespace {

// Element i is the pin numbered i, so the vector can be read as a binary number with element 0 as
// the low bit, which is how minterm() and the select lists use it.
std::vector<S> pins(NB& nb, const char* stem, unsigned n) {
  std::vector<S> v;
  for (unsigned i = 0; i < n; ++i) v.push_back(nb.in(numbered(stem, i)));
  return v;
}

// The AND over the signals with literal i uninverted when bit i of the minterm is set.
S minterm(NB& nb, const std::vector<S>& x, unsigned m) {
  std::vector<S> lits;
  // For m = 10 (1010 in binary) over four signals the literals are ~x[0], x[1], ~x[2], x[3], so
  // the AND is high at exactly one of the 16 input values.
  for (unsigned i = 0; i < x.size(); ++i) lits.push_back((m >> i) & 1 ? x[i] : ~x[i]);
  return nb.comb(CDB_COMB_AND, lits);
}

// A decoder of the inputs; its output bits.
std::vector<S> decoder(NB& nb, const std::vector<S>& in) {
  auto* op = new CDB_SGATE_OPERATOR("dec", CDB_OPER_DECODE);
  nb.nl->add_node(op);
  for (unsigned i = 0; i < in.size(); ++i) connect(op->get_port(CDB_OPER_PORT_TYPE_A)->create_iterm(i), in[i]);
  std::vector<S> o;
  for (unsigned k = 0; k < (1u << in.size()); ++k) o.push_back(S{op->get_port(CDB_OPER_PORT_TYPE_O)->create_oterm(k)});
  return o;
}

// Random tie-offs with data 0 held at GND. The test on j comes first, so n entries consume n - 1
// draws from the generator.
std::vector<S> constants(unsigned n, std::mt19937& rng) {
  std::vector<S> v;
  for (unsigned j = 0; j < n; ++j) v.push_back(j != 0 && rng() % 2 ? VCC : GND);
  return v;
}

// Returns the first mux operator in node order that still has a reader, or null. Bypassed muxes
// without fanout are skipped; the result is unambiguous only while a single mux is live.
CDB_SGATE_OPERATOR* only_live_mux_op(const CDB_SGATE_NETLIST& nl) {
  for (CDB_SGATE_NODE* n : nl.get_nodes())
    if (is_mux_op(n) && n->has_fanout()) return n->cast_to_operator();
  return nullptr;
}

unsigned vcc_data(CDB_SGATE_OPERATOR* mux) {
  CDB_SGATE_OPER_PORT_ENTRY* d = mux->get_port(CDB_OPER_PORT_TYPE_B);
  unsigned n = 0;
  for (unsigned j = 0; j < d->get_width(); ++j) n += d->get_iterm(j)->is_vcc();
  return n;
}

}  // namespace

// An OR of five ANDs over four signals is a 16:1 mux with VCC at the five minterms.
TEST(ConstantMuxes, OrOfMintermsBecomesAConstantMux) {
  NB nb;
  std::vector<S> x = pins(nb, "x", 4);
  const unsigned terms[] = {0, 3, 6, 10, 15};
  std::vector<S> ins;
  for (unsigned m : terms) ins.push_back(minterm(nb, x, m));
  // The OR is read through an inversion, yet the data checks below expect VCC at the minterms
  // themselves, so the inversion has to stay outside the mux.
  nb.out("o", ~nb.comb(CDB_COMB_OR, ins));
  // The rewrite edits the netlist in place, so the reference copy must be taken first.
  auto before = clone_netlist(*nb.nl);
  GW_DEBUG_CAPTURE debug;
  RTL_OPERATOR op;
  op.create_constant_muxes(nb.nl.get());
  EXPECT_TRUE(debug.has("created 1 constant muxes"));
  ASSERT_TRUE(same_after_sweep(*before, nb.nl.get()));
  CDB_SGATE_OPERATOR* mux = only_live_mux_op(*nb.nl);
  ASSERT_NE(mux, nullptr);
  EXPECT_EQ(mux_data_width(mux), 16u);
  // Exactly five VCC data, together with the check of each listed index, proves that the other
  // eleven are not VCC.
  EXPECT_EQ(vcc_data(mux), 5u);
  for (unsigned m : terms) EXPECT_TRUE(mux->get_port(CDB_OPER_PORT_TYPE_B)->get_iterm(m)->is_vcc()) << m;
}

// The kinds of term and the cases that leave the OR alone.
TEST(ConstantMuxes, TermKindsAndNearMisses) {
  // The order matters: the width choice below tests the range MUX_TERM to INVERTED_MUX_TERM, so a
  // form inserted between them would also get five signals.
  enum FORM {
    ANDS, FOUR_INPUTS, THREE_SIGNALS, THIRTEEN_SIGNALS, TIED_INPUT, OTHER_SIGNALS, NORS, SHARED_NOR, DECODER,
    MUX_TERM, INVERTED_MUX_TERM, REPEATED_SIGNAL
  };
  struct CASE {
    const char* what;
    FORM form;
    unsigned muxes;
    unsigned width;  // data width of the new mux
  } cases[] = {
      {"five ANDs", ANDS, 1, 16},
      {"an OR of four inputs", FOUR_INPUTS, 0, 0},
      {"terms of three signals", THREE_SIGNALS, 0, 0},
      {"terms of thirteen signals", THIRTEEN_SIGNALS, 0, 0},
      {"a term with a tied input", TIED_INPUT, 0, 0},
      {"terms over other signals", OTHER_SIGNALS, 0, 0},
      {"NOR terms", NORS, 1, 16},
      {"a NOR term read elsewhere", SHARED_NOR, 1, 16},
      {"decoder outputs, an inverted decoder input", DECODER, 1, 16},
      {"a constant mux term with selects out of order", MUX_TERM, 1, 32},
      {"an inverted constant mux term", INVERTED_MUX_TERM, 1, 32},
      {"an AND reading one signal twice", REPEATED_SIGNAL, 0, 0},
  };
  // One generator serves all cases, so adding or moving a case that draws constants changes the
  // data of the later ones.
  std::mt19937 rng(136);
  for (const CASE& c : cases) {
    NB nb;
    const unsigned n = c.form == THREE_SIGNALS ? 3 : c.form == THIRTEEN_SIGNALS ? 13 : (c.form >= MUX_TERM && c.form <= INVERTED_MUX_TERM) ? 5 : 4;
    std::vector<S> x = pins(nb, "x", n), z = pins(nb, "z", n);
    std::vector<S> ins;
    const unsigned count = c.form == FOUR_INPUTS ? 4 : 5;
    for (unsigned t = 0; t < count; ++t) {
      // The factor 7 is odd, so the minterms of one case are distinct: four signals give 3, 10, 1,
      // 8, 15 and three give 3, 2, 1, 0, 7.
      const unsigned m = (t * 7 + 3) % (1u << n);
      if (c.form == NORS || (c.form == SHARED_NOR && t == 2)) {
        std::vector<S> lits;
        // By De Morgan the inverted OR of complemented literals is the minterm: for m = 3,
        // OR(~x[0], ~x[1], x[2], x[3]) is low only at 3.
        for (unsigned i = 0; i < n; ++i) lits.push_back((m >> i) & 1 ? ~x[i] : x[i]);
        S g = nb.comb(CDB_COMB_OR, lits);
        ins.push_back(~g);
        // The extra output keeps a second reader on the OR gate, so that gate must survive even
        // when its term is absorbed into the mux.
        if (c.form == SHARED_NOR) nb.out("r", g);
      } else if (c.form == TIED_INPUT && t == 1) {
        // With x[2] replaced by VCC the AND covers two values, 11 and 15, and is no longer a
        // single minterm.
        ins.push_back(nb.comb(CDB_COMB_AND, {x[0], x[1], VCC, x[3]}));
      } else if (c.form == OTHER_SIGNALS && t == 3) {
        ins.push_back(minterm(nb, z, m));
      } else if (c.form == REPEATED_SIGNAL) {
        // Four inputs but only three distinct signals. An even m pairs x[0] with its inverse, so
        // that AND is constantly low.
        ins.push_back(nb.comb(CDB_COMB_AND, {x[0], (m & 1) ? x[0] : ~x[0], x[1], (m & 2) ? x[2] : ~x[2]}));
      } else {
        ins.push_back(minterm(nb, x, m));
      }
    }
    if (c.form == DECODER) {
      // The ANDs built by the loop lose their place in the OR here and stay in the netlist without
      // readers.
      ins.clear();
      // Input 1 is inverted, so output k answers to the x value k ^ 2: outputs 0, 3, 5, 9, 14
      // stand for 2, 1, 7, 11, 12.
      std::vector<S> outs = decoder(nb, {x[0], ~x[1], x[2], x[3]});
      for (unsigned k : {0u, 3u, 5u, 9u, 14u}) ins.push_back(outs[k]);
    }
    if (c.form == MUX_TERM || c.form == INVERTED_MUX_TERM) {
      // Select i is bit i of the data index, so this order permutes the data: index 0 means x[0]
      // high and the rest low, value 1, and index 1 means value 5. Merging the term has to undo
      // this.
      CDB_SGATE_OPERATOR* term = nb.muxop({x[2], ~x[0], x[4], x[3], x[1]}, constants(32, rng));
      ins.push_back(c.form == MUX_TERM ? out_of(term) : ~out_of(term));
    }
    nb.out("o", nb.comb(CDB_COMB_OR, ins));
    auto before = clone_netlist(*nb.nl);
    GW_DEBUG_CAPTURE debug;
    RTL_OPERATOR op;
    op.create_constant_muxes(nb.nl.get());
    SIM_EQUIV_OPTIONS o = exhaustive_options();
    ASSERT_TRUE(same_after_sweep(*before, nb.nl.get(), o)) << c.what;
    EXPECT_TRUE(debug.has("created " + std::to_string(c.muxes) + " constant muxes")) << c.what;
    EXPECT_EQ(debug.count_prefix("node ") > 0, c.form == THIRTEEN_SIGNALS) << c.what;
    if (c.muxes) {
      CDB_SGATE_NODE* y = nullptr;
      // The search starts at output o because the mux-term cases begin with a mux operator of
      // their own; the driver of o must be the new one.
      for (CDB_SGATE_NODE* node : nb.nl->get_nodes())
        if (node->cast_to_io() && node->get_name() == "o") y = node->get_input_term(0)->get_source()->get_my_node();
      ASSERT_TRUE(y && is_mux_op(y)) << c.what;
      EXPECT_EQ(mux_data_width(y), c.width) << c.what;
    }
  }
}

// Exchanging two select lines keeps the function for every pair of a 4-select mux.
TEST(ConstantMuxes, SwappingSelectLinesKeepsTheFunction) {
  std::mt19937 rng(7);
  // All 16 ordered pairs run, including a == b, where the exchange must change nothing in the
  // function.
  for (unsigned a = 0; a < 4; ++a)
    for (unsigned b = 0; b < 4; ++b) {
      MUX_NET net = build_mux(random_mux_codes(rng, 4, 5));
      auto before = clone_netlist(*net.nl);
      opt_swap_mux_select_lines(net.mux, a, b);
      ASSERT_TRUE(same_after_sweep(*before, net.nl.get())) << a << " " << b;
    }
  MUX_NET net = build_mux(random_mux_codes(rng, 2, 3));
  // Two selects allow indexes 0 and 1, so 2 is the first value out of range.
  EXPECT_EQ(internal_error_of([&] { opt_swap_mux_select_lines(net.mux, 0, 2); }), "select_index1 < select_width");
}

// A wide constant mux reaching a register through one 2:1 MUX gets the register pushed in front
// of it; the other shapes are left as they are.
TEST(ConstantMuxes, RegistersArePushedBackBehindWideConstantMuxes) {
  enum FORM { THROUGH_21, DIRECT, INVERTED_LINK, SEVEN_SELECTS, ENABLED_REGISTER, SHARED_21_OUTPUT };
  struct CASE {
    const char* what;
    FORM form;
    bool pushed;
  } cases[] = {
      {"const mux, 2:1 MUX, register", THROUGH_21, true},
      {"const mux straight into the register", DIRECT, false},
      {"inverted link", INVERTED_LINK, false},
      {"seven selects", SEVEN_SELECTS, false},
      {"register with a live enable", ENABLED_REGISTER, false},
      {"2:1 MUX output read elsewhere", SHARED_21_OUTPUT, false},
  };
  std::mt19937 rng(1360);
  for (const CASE& c : cases) {
    NB nb;
    const unsigned sw = c.form == SEVEN_SELECTS ? 7 : 8;
    std::vector<S> a = pins(nb, "a", sw);
    S s = nb.in("s"), x = nb.in("x"), e = nb.in("e"), clk = nb.in("clk");
    S rom = out_of(nb.muxop(a, constants(1u << sw, rng)));
    S d = rom;
    if (c.form != DIRECT) d = nb.mux21(s, c.form == INVERTED_LINK ? ~rom : rom, x);
    if (c.form == SHARED_21_OUTPUT) nb.out("r", d);
    // An enable tied to VCC loads the register on every clock; only ENABLED_REGISTER leaves it to
    // a live pin.
    nb.out("q", nb.dff(d, clk, c.form == ENABLED_REGISTER ? e : VCC));
    auto before = clone_netlist(*nb.nl);
    GW_DEBUG_CAPTURE debug;
    opt_push_regs_into_const_muxes(nb.nl.get());
    SIM_EQUIV_OPTIONS o;
    // The register carries state, so the comparison has to run over successive clock cycles rather
    // than single input vectors.
    o.m_cycles = 24;
    o.m_min_vectors = 2048;
    ASSERT_TRUE(same_after_sweep(*before, nb.nl.get(), o)) << c.what;
    // Comparing the message with the expected flag also fails a case that was pushed when it
    // should have been left alone.
    EXPECT_EQ(debug.has("Pushed 1 regs to assist ROM recognition"), c.pushed) << c.what;
    if (!c.pushed) continue;
    // every select of the constant mux now reads a register
    CDB_SGATE_OPERATOR* mux = only_live_mux_op(*nb.nl);
    ASSERT_NE(mux, nullptr);
    for (unsigned i = 0; i < sw; ++i)
      EXPECT_TRUE(sutil_is_a_dff(mux->get_port(CDB_OPER_PORT_TYPE_A)->get_iterm(i)->get_source()->get_my_node())) << i;
    EXPECT_GT(debug.count_prefix("New register "), 0u);
  }
}
