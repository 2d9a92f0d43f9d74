// Cone truth tables, subnet BDDs and MUX networks built from BDDs, against the simulator.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "bdd_sgate.h"
#include "cdb_netlist_io.h"
#include "msg_internal_error.h"
#include "sim_equiv.h"
#include "sim_netlist.h"

// Truth tables print as their rows in binary, the last row first.
void PrintTo(const SUTIL_01TBL& t, std::ostream* os) {
  // A table of up to 8 variables has at most 256 rows and prints in binary; larger ones print in
  // hex to stay short.
  std::string rows = t.num_vars() <= 8 ? t.get_binary_string() : t.get_hex_string();
  // Failure messages keep the first 64 characters. Six variables fit whole (64 rows); with 7 or 8
  // the cut drops the low rows, because the last row comes first.
  if (rows.size() > 64) rows = rows.substr(0, 64) + "...";
  *os << t.num_vars() << " vars " << rows;
}

namespace {

constexpr unsigned ARITH_MODE = 3;  // the cell's arithmetic flag

// ---------------------------------------------------------------------------------------------
// Random netlists over every combinational kind
// ---------------------------------------------------------------------------------------------

struct SIG {
  CDB_SGATE_OTERM* o = nullptr;  // null: a constant (c) or, with c < 0, unconnected
  // With o null, 0 and 1 are the constants and a negative value leaves the input unconnected. It
  // is ignored when o is set.
  int c = 0;
  // Inversion at the reading input. connect() applies it to driven and unconnected inputs, not to
  // constants.
  bool inv = false;
};

// A random acyclic netlist that depends only on the constructor arguments: within one build, the
// same inputs, gates and seed give the same netlist, which the MUX rebuild test uses to get its
// reference copy. Any change in the number or order of the random draws changes every netlist
// after that point.
class RANDOM_NETLIST {
 public:
  RANDOM_NETLIST(unsigned inputs, unsigned gates, uint32_t seed) : m_rng(seed) {
    // The pins are added before any gate, so pin i is input i of the simulator and variable i of
    // the tables. At least one pin is needed: any() and the registered cell both rely on it.
    for (unsigned i = 0; i < inputs; ++i) {
      auto* p = new CDB_SGATE_IO(("i" + std::to_string(i)).c_str(), CDB_IO_INPUT);
      m_nl->add_node(p);
      m_pins.push_back(p->get_single_oterm());
      m_live.push_back(p->get_single_oterm());
    }
    for (unsigned g = 0; g < gates; ++g) add_gate(g);
    // Every gate output also drives an output pin, so the simulator sees all of them.
    unsigned k = 0;
    for (CDB_SGATE_OTERM* o : m_gate_outs) {
      auto* p = new CDB_SGATE_IO(("o" + std::to_string(k++)).c_str(), CDB_IO_OUTPUT);
      m_nl->add_node(p);
      o->insert_fanout(p->get_input_term(0));
      // About a quarter of the output pins read their signal inverted, so a rebuild that loses the
      // polarity of a fanout shows up in the equivalence check.
      if (m_rng() % 4 == 0) p->get_input_term(0)->set_inverted(true);
    }
  }
  CDB_SGATE_NETLIST* nl() { return m_nl.get(); }
  const std::vector<CDB_SGATE_OTERM*>& pins() const { return m_pins; }
  const std::vector<CDB_SGATE_OTERM*>& gate_outs() const { return m_gate_outs; }

 private:
  unsigned pick(unsigned n) { return static_cast<unsigned>(m_rng() % n); }
  // Draws a source for one gate input: 1 in 20 is a constant, 1 in 20 is unconnected, and the
  // remaining 18 are existing signals, inverted one time in three.
  SIG any() {
    unsigned r = pick(20);
    if (r == 0) return SIG{nullptr, int(pick(2)), false};
    if (r == 1) return SIG{nullptr, -1, pick(2) == 0};
    // Prefer recent signals, so cones get deep.
    size_t span = std::min<size_t>(m_live.size(), 12);
    // pick(span) is below span, which is at most the number of live signals, so the index cannot
    // go below 0. With 20 live signals the choice falls on entries 8 to 19.
    return SIG{m_live[m_live.size() - 1 - pick(static_cast<unsigned>(span))], 0, pick(3) == 0};
  }
  static void connect(CDB_SGATE_ITERM* t, const SIG& s) {
    if (s.o) {
      s.o->insert_fanout(t);
      t->set_inverted(s.inv);
    } else if (s.c >= 0) {
      t->set_constant(s.c == 1);
    } else {
      t->set_inverted(s.inv);  // unconnected, inversion flag only
    }
  }
  // Publishes a gate output: it gets an output pin later and may feed the gates that follow. Call
  // it only after all inputs of the gate are connected. Otherwise any() could pick the gate's own
  // output and close a loop, which would leave the cone without a truth table.
  void output(CDB_SGATE_OTERM* o) {
    if (pick(5) == 0) o->set_inverted(true);
    m_gate_outs.push_back(o);
    m_live.push_back(o);
  }
  // The kind follows from g, not from the random numbers, so every nine consecutive gates cover
  // the same mix: two COMB gates, a LUT, a MUX, a buffer or CSUM, two operators and two cells. One
  // call may publish several outputs, so there can be more gate outputs than gates.
  void add_gate(unsigned g) {
    switch (g % 9) {
      case 0: case 1: {
        auto* c = new CDB_SGATE_COMB(nullptr, static_cast<CDB_COMB_TYPE>(pick(4)));
        m_nl->add_node(c);
        unsigned n = 1 + pick(4);
        for (unsigned i = 0; i < n; ++i) connect(c->create_input_term(), any());
        output(c->get_single_oterm());
        break;
      }
      case 2: {
        // Zero to five inputs. With none, the LUT is a constant and its cone has no leaves.
        unsigned n = pick(6);
        uint64_t mask = (uint64_t(m_rng()) << 32) | m_rng();
        auto* l = new CDB_SGATE_LUT(nullptr, CDB_LUTMASK(n, mask));
        m_nl->add_node(l);
        for (unsigned i = 0; i < n; ++i) connect(l->create_input_term(12 + i), any());
        output(l->get_single_oterm());
        break;
      }
      case 3: {
        auto* m = new CDB_SGATE_MUX();
        m_nl->add_node(m);
        for (unsigned i = 0; i < 3; ++i) connect(m->get_input_term(i), any());
        output(m->get_single_oterm());
        break;
      }
      case 4: {
        if (pick(2)) {
          static const unsigned types[] = {0, 1, 3, 4, 10, 17};
          // The bound of pick() has to stay equal to the length of types.
          auto* b = new CDB_SGATE_BUFFER(nullptr, types[pick(6)]);
          m_nl->add_node(b);
          connect(b->get_input_term(0), any());
          output(b->get_single_oterm());
        } else {
          auto* s = new CDB_SGATE_CSUM();
          m_nl->add_node(s);
          // Both inputs are connected before either output is published, so neither output can
          // feed its own gate.
          connect(s->get_input_term(0), any());
          connect(s->get_input_term(1), any());
          output(s->get_output_term(0));
          output(s->get_output_term(1));
        }
        break;
      }
      case 5: case 6:
        add_operator(g);
        break;
      default:
        add_cell();
        break;
    }
  }
  void add_operator(unsigned g) {
    static const unsigned kinds[] = {
        CDB_OPER_ADDITION, CDB_OPER_ADDSUB, CDB_OPER_MULTIPLY, CDB_OPER_DIVIDE, CDB_OPER_MODULO,
        CDB_OPER_SHIFT_LEFT, CDB_OPER_SHIFT_RIGHT, CDB_OPER_ROTATE_LEFT, CDB_OPER_ROTATE_RIGHT,
        CDB_OPER_LESS_THAN, CDB_OPER_EQUAL, CDB_OPER_MUX, CDB_OPER_SELECT, CDB_OPER_DECODE,
        CDB_OPER_BUSMUX, CDB_OPER_CHOICE};
    // Operators sit at g % 9 == 5 and 6, so each round of nine gates takes the next two kinds: g =
    // 5 and 6 give entries 0 and 1, g = 14 and 15 give 2 and 3. Entry 15 is first reached at g =
    // 69. The modulus must match the length of kinds.
    const unsigned kind = kinds[(g / 9 * 2 + g % 9 - 5) % 16];
    auto* op = new CDB_SGATE_OPERATOR("", kind);
    op->set_signed(pick(2) == 0);
    m_nl->add_node(op);
    // Adds an input port of w bits. The current width serves as the index of the next bit, so bits
    // are appended from 0 upward, each with its own random source.
    auto in = [&](unsigned port, unsigned w) {
      CDB_SGATE_OPER_PORT_ENTRY* p = op->add_port(port, CDB_OPER_PORT_DIR_IN);
      for (unsigned i = 0; i < w; ++i) connect(p->create_iterm(p->get_width()), any());
    };
    // The widths are independent, so operands differ in size and the result may be narrower or
    // wider than both. They are kept small because every input bit can add a variable to the cut
    // tables.
    unsigned wa = 1 + pick(3), wb = 1 + pick(3), wo = 1 + pick(4);
    switch (kind) {
      case CDB_OPER_ADDITION: case CDB_OPER_ADDSUB: case CDB_OPER_LESS_THAN: case CDB_OPER_EQUAL:
        // The carry input is present only about half the time, so the tables are checked both with
        // the port and without it.
        if (pick(2)) in(CDB_OPER_PORT_TYPE_CIN, 1);
        in(1, wa);
        in(2, wb);
        if (kind == CDB_OPER_ADDSUB) in(CDB_OPER_PORT_TYPE_ADDSUB, 1);
        break;
      case CDB_OPER_SHIFT_LEFT: case CDB_OPER_SHIFT_RIGHT: case CDB_OPER_ROTATE_LEFT:
      case CDB_OPER_ROTATE_RIGHT:
        if (pick(2)) in(CDB_OPER_PORT_TYPE_CIN, 1);
        in(1, 1 + pick(4));
        // One to three distance bits reach up to 7 while the data has at most 4 bits, so distances
        // at and beyond the data width occur.
        in(CDB_OPER_PORT_TYPE_DIST, 1 + pick(3));
        break;
      case CDB_OPER_MUX:
        in(1, 1 + pick(2));
        in(2, 1 + pick(4));
        break;
      case CDB_OPER_DECODE:
        in(1, wa);
        break;
      case CDB_OPER_BUSMUX:
        in(1, wa);
        in(2, wb);
        in(CDB_OPER_PORT_TYPE_SEL, 1);
        break;
      default:
        in(1, wa);
        in(2, wb);
        break;
    }
    if (kind == CDB_OPER_LESS_THAN || kind == CDB_OPER_EQUAL || kind == CDB_OPER_MUX ||
        kind == CDB_OPER_SELECT)
      wo = 1 + pick(2);  // bits past the first read 0
    CDB_SGATE_OPER_PORT_ENTRY* o = op->add_port(CDB_OPER_PORT_TYPE_O, CDB_OPER_PORT_DIR_OUT);
    for (unsigned i = 0; i < wo; ++i) output(o->create_oterm(i));
    // The carry output is a port of its own, published after the sum bits; the other kinds have
    // only the O port.
    if (kind == CDB_OPER_ADDITION || kind == CDB_OPER_ADDSUB) {
      CDB_SGATE_OPER_PORT_ENTRY* c = op->add_port(CDB_OPER_PORT_TYPE_COUT, CDB_OPER_PORT_DIR_OUT);
      output(c->create_oterm(0));
    }
  }
  // Adds one cell in one of four configurations. The terminals are created and connected first,
  // then the cell joins the netlist, and its outputs are published last.
  void add_cell() {
    switch (pick(4)) {
      case 0: {  // four-input logic cell in LUT mode
        auto* c = new CDB_SGATE_WYSIWYG(nullptr, CDB_DWK_LCELL_ENUM);
        // Four inputs select one of 16 rows, hence a 16-bit mask.
        c->set_lut_mask(m_rng() & 0xFFFF);
        for (unsigned p = 12; p < 16; ++p) connect(c->fetch_create_iterm(p), any());
        c->fetch_create_oterm(9);
        m_nl->add_node(c);
        output(c->get_oterm_by_type(9));
        break;
      }
      case 1: {  // one-bit adder cell
        auto* c = new CDB_SGATE_WYSIWYG(nullptr, CDB_DWK_LCELL_ENUM);
        c->set_lut_mask(pick(2) ? 0x96E8 : 0xD4D4);
        c->set_mode(ARITH_MODE);
        c->set_mode(4);
        for (unsigned p : {12u, 13u, 2u}) connect(c->fetch_create_iterm(p), any());
        c->fetch_create_oterm(0);
        c->fetch_create_oterm(9);
        m_nl->add_node(c);
        output(c->get_oterm_by_type(0));
        output(c->get_oterm_by_type(9));
        break;
      }
      case 2: {  // six-input cell: LUT output and arithmetic outputs
        auto* c = new CDB_SGATE_WYSIWYG(nullptr, 0);
        // Six inputs select one of 64 rows, so the mask needs two 32-bit draws.
        c->set_lut_mask((uint64_t(m_rng()) << 32) | m_rng());
        for (unsigned p = 12; p < 18; ++p) connect(c->fetch_create_iterm(p), any());
        // This seventh input comes on top of the six LUT inputs, so a cut at this cell can have
        // seven leaves.
        connect(c->fetch_create_iterm(2), any());
        for (unsigned p : {9u, 8u, 0u}) c->fetch_create_oterm(p);
        m_nl->add_node(c);
        for (unsigned p : {9u, 8u, 0u}) output(c->get_oterm_by_type(p));
        break;
      }
      default: {  // a registered cell: only its combinational output is a function
        auto* c = new CDB_SGATE_WYSIWYG(nullptr, CDB_DWK_LCELL_ENUM);
        c->set_lut_mask(m_rng() & 0xFFFF);
        for (unsigned p = 12; p < 16; ++p) connect(c->fetch_create_iterm(p), any());
        connect(c->fetch_create_iterm(7), SIG{m_pins[0], 0, false});  // clock
        c->fetch_create_oterm(9);
        // Output 10 is created but not passed to output(): no gate reads it and no pin shows it.
        // The functions under test therefore stay purely combinational although the cell has a
        // clock.
        c->fetch_create_oterm(10);
        m_nl->add_node(c);
        output(c->get_oterm_by_type(9));
        break;
      }
    }
  }

  std::mt19937 m_rng;
  std::unique_ptr<CDB_SGATE_NETLIST> m_nl = std::make_unique<CDB_SGATE_NETLIST>("random");
  // Plain pointers into m_nl that are not updated when the netlist changes. After a sweep, entries
  // for removed gates must not be used.
  std::vector<CDB_SGATE_OTERM*> m_pins, m_gate_outs, m_live;
};

// Every input vector at once: input i of the simulator (node order) is variable i.
class EXHAUSTIVE {
 public:
  explicit EXHAUSTIVE(const CDB_SGATE_NETLIST& nl, unsigned n)
      : m_n(n), m_words(n <= 6 ? 1 : 1u << (n - 6)), m_sim(nl, m_words) {
    // Bit b of pat[i] is bit i of b, so one 64-bit word runs through all 64 combinations of the
    // first six inputs.
    static const uint64_t pat[6] = {0xAAAAAAAAAAAAAAAAull, 0xCCCCCCCCCCCCCCCCull,
                                    0xF0F0F0F0F0F0F0F0ull, 0xFF00FF00FF00FF00ull,
                                    0xFFFF0000FFFF0000ull, 0xFFFFFFFF00000000ull};
    // Row m is bit m % 64 of word m / 64. Inputs from 6 up are therefore constant within a word
    // and follow the word index: input 7 is 1 in words 2, 3, 6, 7 and so on. For n = 9 this takes
    // 8 words.
    for (unsigned i = 0; i < m_sim.num_inputs(); ++i)
      for (unsigned w = 0; w < m_words; ++w)
        m_sim.input_words(i)[w] = i < 6 ? pat[i] : (((w >> (i - 6)) & 1) ? ~0ull : 0ull);
    m_sim.reset();
    m_sim.evaluate();
  }
  // What the fanouts of o see, over the inputs.
  SUTIL_01TBL seen(const CDB_SGATE_OTERM* o) const {
    const uint64_t* w = m_sim.oterm_words(o);
    std::vector<uint64_t> v(w, w + m_words);
    // The simulator's words hold the value before the output's own inversion, which is applied
    // here because the cone tables and BDDs describe what the fanouts read.
    if (o->is_inverted())
      for (uint64_t& x : v) x = ~x;
    return SUTIL_01TBL(m_n, v.data());
  }
  // Where the simulator has no value for it (a SELECT with none or several selects active, or
  // what depends on one): the rows that a table built with some reading of the SELECT may fill in.
  SUTIL_01TBL unknown(const CDB_SGATE_OTERM* o) const {
    const uint64_t* x = m_sim.oterm_unknown(o);
    std::vector<uint64_t> v(m_words, 0);
    // A null pointer means that no row is unknown, which leaves the table all zero. Inversion is
    // not applied, since inverting an unknown value leaves it unknown.
    if (x) v.assign(x, x + m_words);
    return SUTIL_01TBL(m_n, v.data());
  }

 private:
  unsigned m_n, m_words;
  SIM_NETLIST m_sim;
};

// Evaluates the BDD row by row with a walk from the root, independently of the code under test.
// Variable v reads bit v of the row: row 5 (binary 101) takes the high child at variables 0 and 2
// and the low child at variable 1.
SUTIL_01TBL bdd_table(const BDD_WBDD& f, unsigned n) {
  SUTIL_01TBL t(n);
  for (unsigned m = 0; m < t.num_minterms(); ++m) {
    BDD_WBDD e = f;
    while (!e.is_constant()) e = ((m >> e.variable()) & 1) ? e.high_child() : e.low_child();
    t.set_minterm(m, e.is_true());
  }
  return t;
}

// got equals want on every row where the simulator knows the value.
::testing::AssertionResult same_where_known(const SUTIL_01TBL& got, const SUTIL_01TBL& want,
                                            const SUTIL_01TBL& unknown) {
  // Rows marked unknown are skipped, so any reading of an ill-defined SELECT passes; the first
  // mismatch among the others is reported.
  for (unsigned m = 0; m < want.num_minterms(); ++m)
    if (!unknown.minterm(m) && got.minterm(m) != want.minterm(m))
      return ::testing::AssertionFailure() << "row " << m << ": " << got.minterm(m) << " where the simulator gives "
                                           << want.minterm(m);
  return ::testing::AssertionSuccess();
}

// The combinational outputs of a random netlist: registered cell outputs drive nothing.
std::vector<CDB_SGATE_OTERM*> comb_outputs(const RANDOM_NETLIST& r) {
  // The order of gate_outs() is kept, so index i means the same signal in the outputs, the BDD
  // table and the new drivers.
  std::vector<CDB_SGATE_OTERM*> v;
  for (CDB_SGATE_OTERM* o : r.gate_outs())
    if (o->get_port_type() != 10) v.push_back(o);
  return v;
}

class ConeFuzz : public ::testing::TestWithParam<unsigned> {};

TEST_P(ConeFuzz, ConeTablesMatchTheSimulatorOverPinsAndOverCuts) {
  const unsigned n = GetParam();
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    // The seed depends on both the loop and n, so each input count gets its own netlists.
    RANDOM_NETLIST r(n, 60, seed * 7919 + n);
    EXHAUSTIVE sim(*r.nl(), n);
    for (CDB_SGATE_OTERM* o : comb_outputs(r)) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " node " << o->get_my_node()->get_id());
      SUTIL_01TBL want = sim.seen(o), unknown = sim.unknown(o);
      ASSERT_TRUE(same_where_known(sutil_cone_01tbl(o, r.pins()), want, unknown))
          << o->get_my_node()->get_type_name() << " out port " << o->get_port_type();
      // Over the node's own input drivers (a cut): the table read at the drivers' values is the
      // head's value.
      std::vector<CDB_SGATE_OTERM*> cut;
      // Each driver enters the cut once, even if several inputs read it. Constant and unconnected
      // inputs have no source and add no variable.
      for (const CDB_SGATE_ITERM* t : o->get_my_node()->iterms())
        if (t && t->get_source() && std::find(cut.begin(), cut.end(), t->get_source()) == cut.end())
          cut.push_back(t->get_source());
      // A table over k drivers has 2^k rows, so the limit bounds the cost. The widest generated
      // nodes have eight inputs and stay below it.
      if (cut.size() > 16) continue;
      std::vector<CDB_SGATE_NODE*> members;
      SUTIL_01TBL local = sutil_cone_01tbl(o, cut, &members);
      // All drivers of the node are leaves, so the walk from the head can visit the node itself
      // and nothing behind it.
      EXPECT_LE(members.size(), 1u);
      std::vector<SUTIL_01TBL> leaf(cut.size()), leaf_unknown(cut.size());
      for (size_t k = 0; k < cut.size(); ++k) {
        leaf[k] = sim.seen(cut[k]);
        leaf_unknown[k] = sim.unknown(cut[k]);
      }
      for (unsigned m = 0; m < want.num_minterms(); ++m) {
        bool known = !unknown.minterm(m);
        // Composes the local table with the simulated drivers: idx holds the value of driver k in
        // bit k. If drivers 0 and 1 are 1 and 0 in row m, the head's value in that row must be
        // entry 1 of the local table.
        unsigned idx = 0;
        for (size_t k = 0; k < cut.size(); ++k) {
          idx |= unsigned(leaf[k].minterm(m)) << k;
          // With an unknown driver, idx would point to an arbitrary entry, so the row is left out.
          known = known && !leaf_unknown[k].minterm(m);
        }
        if (!known) continue;
        ASSERT_EQ(local.minterm(idx), want.minterm(m)) << "row " << m;
      }
    }
  }
}

// 3 and 6 inputs fit into one simulator word, 9 need 8 words and 16 need 1024, so both the packed
// and the multi-word layout are covered.
INSTANTIATE_TEST_SUITE_P(Inputs, ConeFuzz, ::testing::Values(3u, 6u, 9u, 16u),
                         [](const auto& info) { return "inputs" + std::to_string(info.param); });

// ---------------------------------------------------------------------------------------------
// Subnet BDDs and MUX rebuilding
// ---------------------------------------------------------------------------------------------

class SubnetBdds : public ::testing::TestWithParam<bool> {};

TEST_P(SubnetBdds, BddsMatchTheSimulatorAndMuxRebuildIsEquivalent) {
  const bool comp = GetParam();
  for (uint32_t seed = 1; seed <= 5; ++seed) {
    // Seeds 1 to 5 give 6, 8, 10, 12 and 14 inputs.
    const unsigned n = 4 + seed * 2;
    RANDOM_NETLIST r(n, 50, seed * 104729);
    std::vector<CDB_SGATE_OTERM*> outs = comb_outputs(r);
    BDD_WBDD_MGR mgr(n, 1000, 50000, comp, false);
    std::vector<BDD_WBDD> table;
    // The pins are the support in variable order and every gate output is a member, so no cone can
    // run into a foreign gate. The last argument is true for even seeds, which exercises both
    // settings.
    ASSERT_TRUE(bdd_make_bdds_from_sgate_subnet(&mgr, r.pins(), r.gate_outs(), outs, &table, 0,
                                                seed % 2 == 0));
    ASSERT_EQ(table.size(), outs.size());
    {
      // The simulator describes the netlist as it is now, so its scope ends before the rebuild
      // below changes it.
      EXHAUSTIVE sim(*r.nl(), n);
      for (size_t i = 0; i < outs.size(); ++i)
        ASSERT_TRUE(same_where_known(bdd_table(table[i], n), sim.seen(outs[i]), sim.unknown(outs[i])))
            << "seed " << seed << " output " << i << " " << outs[i]->get_my_node()->get_type_name();
    }
    // Rebuild every output from MUXes and let the old logic go; the same seed gives the original
    // again for the comparison.
    std::vector<CDB_SGATE_OTERM*> drivers;
    int made = bdd_make_sgates_for_bdd_table(&mgr, r.pins(), table, r.nl(), &drivers,
                                             r.gate_outs()[0]->get_my_node(), 4, 0);
    ASSERT_EQ(drivers.size(), outs.size());
    EXPECT_GT(made, 0);
    for (size_t i = 0; i < outs.size(); ++i) {
      EXPECT_FALSE(drivers[i]->is_inverted());
      // An output that already is its own driver has nothing to move. Equal functions may share a
      // driver, which then collects the fanouts of several outputs.
      if (drivers[i] != outs[i]) drivers[i]->adopt_fanouts(outs[i]);
    }
    // The sweep comes after all fanouts have moved; until then parts of the old logic are still
    // read and would be kept.
    r.nl()->sweep();
    EXPECT_EQ(cdb_check_netlist(r.nl()), "");
    // Only pins, MUXes and cells may remain; any other kind means that an old gate still has a
    // reader.
    for (CDB_SGATE_NODE* node : r.nl()->get_nodes()) {
      auto t = node->get_sgate_type();
      EXPECT_TRUE(t == CDB_SGATE_IO_ENUM || t == CDB_SGATE_MUX_ENUM || node->is_wysiwyg())
          << node->get_type_name();
    }
    RANDOM_NETLIST original(n, 50, seed * 104729);
    SIM_EQUIV_RESULT eq = sim_check_equivalence(*original.nl(), *r.nl());
    EXPECT_TRUE(eq.m_equivalent) << eq.m_message;
  }
}

TEST_P(SubnetBdds, MuxNetworkSharesNodesAndKeepsOutputsUninverted) {
  const bool comp = GetParam();
  auto nl = cdb_read_netlist_string(R"(gwn 1
netlist "t"
input 1 "a"
input 2 "b"
input 3 "c"
xor 4 : 1.0 2.0 3.0
and 5 : 1.0 2.0
  out 0 ~
end
)", "t");
  std::vector<CDB_SGATE_OTERM*> pins, gates;
  // Pins and gates keep their order in the text: a, b and c become variables 0, 1 and 2, gates[0]
  // is the XOR, and gates[1] is the AND with inverted output, so a NAND.
  for (CDB_SGATE_NODE* node : nl->get_nodes())
    (node->get_sgate_type() == CDB_SGATE_IO_ENUM ? pins : gates).push_back(node->get_single_oterm());
  BDD_WBDD_MGR mgr(3, 1000, 1000, comp, false);
  std::vector<BDD_WBDD> table;
  ASSERT_TRUE(bdd_make_bdds_from_sgate_subnet(&mgr, pins, gates, gates, &table, 0, false));
  // Both functions and their complements, a variable, the constants, and a repeat.
  table.push_back(!table[0]);
  // The finished table holds XOR, NAND, their complements, c, true, false and XOR again, at
  // indices 0 to 7.
  table.push_back(!table[1]);
  table.push_back(mgr.ithvar(2));
  table.push_back(mgr.true_bdd());
  table.push_back(mgr.false_bdd());
  table.push_back(table[0]);
  std::vector<CDB_SGATE_OTERM*> drivers;
  int made = bdd_make_sgates_for_bdd_table(&mgr, pins, table, nl.get(), &drivers, nullptr, 1, 0);
  ASSERT_EQ(drivers.size(), table.size());
  // Equal BDDs must give the same driver and not a second copy of the network.
  EXPECT_EQ(drivers[7], drivers[0]);
  std::vector<CDB_SGATE_OTERM*> none;
  for (size_t i = 0; i < table.size(); ++i) {
    EXPECT_FALSE(drivers[i]->is_inverted());
    EXPECT_EQ(sutil_cone_01tbl(drivers[i], pins), bdd_table(table[i], 3)) << i;
  }
  // Without complement edges every non-constant BDD node is one MUX; with them a function
  // and its complement share MUXes except where an output needs its own uninverted driver.
  int internal = mgr.size(table) - (comp ? 1 : 2);
  // internal leaves out the terminals: one with complement edges, two without. With the variables
  // in index order the plain manager has 10 inner nodes, six for XOR and its complement and four
  // for NAND and AND, so 12 MUXes are expected.
  if (comp) {
    EXPECT_LE(made, internal + 4);
  } else {
    EXPECT_EQ(made, internal + 2);  // plus one MUX per constant output
  }
  EXPECT_EQ(cdb_check_netlist(nl.get()), "");
}

TEST_P(SubnetBdds, SupportWithRepeatsAndAnExistingManager) {
  // A support that lists a signal twice (a gate reading it on two inputs) and a manager with
  // more variables than the support.
  auto nl = cdb_read_netlist_string(R"(gwn 1
netlist "t"
input 1 "a"
input 2 "b"
lut 3 mask=0x96 : 1.0 2.0 1.0
end
)", "t");
  CDB_SGATE_OTERM* a = nl->get_nodes()[0]->get_single_oterm();
  CDB_SGATE_OTERM* b = nl->get_nodes()[1]->get_single_oterm();
  CDB_SGATE_OTERM* h = nl->get_nodes()[2]->get_single_oterm();
  BDD_WBDD_MGR mgr(5, 1000, 1000, GetParam(), false);
  std::vector<BDD_WBDD> table;
  // The repeated a shares variable 0 of its first place, and b is variable 1. Variables 2 to 4 of
  // the manager stay unused.
  ASSERT_TRUE(bdd_make_bdds_from_sgate_subnet(&mgr, {a, b, a}, {h}, {h, a}, &table, 0, false));
  EXPECT_EQ(mgr.num_vars(), 5);
  // The mask is the parity of three inputs, and reading a twice cancels it, which leaves b.
  EXPECT_EQ(table[0], mgr.ithvar(1));  // a ^ b ^ a
  EXPECT_EQ(table[1], mgr.ithvar(0));  // a support signal as an output is its variable
  std::vector<CDB_SGATE_OTERM*> drivers;
  bdd_make_sgates_for_bdd_table(&mgr, {a, b, a}, table, nl.get(), &drivers, nullptr, 4, 0);
  // The rebuilt driver is compared over the two distinct signals, so it must not depend on which
  // place of a was used.
  EXPECT_EQ(sutil_cone_01tbl(drivers[0], {a, b}), sutil_cone_01tbl(h, {a, b}));
}

TEST_P(SubnetBdds, NodeLimitAbortsAndLeavesTheTableEmpty) {
  // The middle bit of an 8 x 8 multiplier needs far more than 200 nodes.
  std::string text = "gwn 1\nnetlist \"m\"\n";
  for (int i = 1; i <= 16; ++i) text += "input " + std::to_string(i) + "\n";
  text += "op 17 kind=MULT\n  port A in :";
  for (int i = 1; i <= 8; ++i) text += " " + std::to_string(i) + ".0";
  text += "\n  port B in :";
  for (int i = 9; i <= 16; ++i) text += " " + std::to_string(i) + ".0";
  text += "\n  port O out 8\nend\n";
  auto nl = cdb_read_netlist_string(text, "m");
  std::vector<CDB_SGATE_NODE*> nodes = nl->get_nodes();
  std::vector<CDB_SGATE_OTERM*> pins;
  for (int i = 0; i < 16; ++i) pins.push_back(nodes[i]->get_single_oterm());
  // Output bit 7 adds up eight partial products plus the carries from below, more than any lower
  // bit.
  CDB_SGATE_OTERM* mid = nodes[16]->get_output_term(7);
  BDD_WBDD_MGR mgr(16, 1000, 1000, GetParam(), false);
  // The table starts with an entry, so finding it empty after the failure shows that the call
  // cleared it.
  std::vector<BDD_WBDD> table{mgr.true_bdd()};
  EXPECT_FALSE(bdd_make_bdds_from_sgate_subnet(&mgr, pins, {mid}, {mid}, &table, 200, false));
  EXPECT_TRUE(table.empty());
  EXPECT_EQ(mgr.get_node_limit(), 0u);  // the manager's own limit is back
  // The second build uses the same manager, which shows that an aborted build leaves it usable.
  ASSERT_TRUE(bdd_make_bdds_from_sgate_subnet(&mgr, pins, {mid}, {mid}, &table, 0, false));
  // Confirms that the function really is larger than the limit of 200, so the failure above came
  // from the limit.
  EXPECT_GT(table[0].size(), 200);
}

// Each test runs twice, with complement edges (comp) and without them (plain).
INSTANTIATE_TEST_SUITE_P(Edges, SubnetBdds, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "comp" : "plain"; });

// ---------------------------------------------------------------------------------------------
// Cuts that are not cuts
// ---------------------------------------------------------------------------------------------

TEST(BddSgate, SignalsOutsideTheCutAreInternalErrors) {
  auto nl = cdb_read_netlist_string(R"(gwn 1
netlist "t"
input 1 "a"
input 2 "b"
input 3 "clk"
and 4 : 1.0 2.0
dff 5 : d=4.0 clk=3.0
or 6 : 4.0 5.0
and 7 : 8.0 1.0
and 8 : 7.0 2.0
end
)", "t", nullptr, CDB_READ_AS_WRITTEN);  // the loop is on purpose
  // Nodes come in the order of the text, so n[k] is the node with id k + 1. Gates 7 and 8 read
  // each other and form the loop.
  std::vector<CDB_SGATE_NODE*> n = nl->get_nodes();
  CDB_SGATE_OTERM *a = n[0]->get_single_oterm(), *b = n[1]->get_single_oterm();
  CDB_SGATE_OTERM *g_and = n[3]->get_single_oterm(), *g_or = n[5]->get_single_oterm();
  CDB_SGATE_OTERM *loop = n[6]->get_single_oterm();
  // The last row is printed first: only row 3, with a and b both 1, gives 1.
  EXPECT_EQ(sutil_cone_01tbl(g_and, {a, b}).get_binary_string(), "1000");
  EXPECT_THROW(sutil_cone_01tbl(g_and, {a}), MSG_INTERNAL_ERROR_EXCEPTION);  // pin b reached
  EXPECT_THROW(sutil_cone_01tbl(g_or, {a, b}), MSG_INTERNAL_ERROR_EXCEPTION);  // register reached
  EXPECT_THROW(sutil_cone_01tbl(loop, {a, b}), MSG_INTERNAL_ERROR_EXCEPTION);  // cycle
  // Over the register's output the OR is a function again; a head that is a leaf is its variable.
  EXPECT_EQ(sutil_cone_01tbl(g_or, {g_and, n[4]->get_single_oterm()}).get_binary_string(), "1110");
  // b is variable 1, so rows 3 and 2 are 1 and rows 1 and 0 are 0.
  EXPECT_EQ(sutil_cone_01tbl(b, {a, b}).get_binary_string(), "1100");
  // A subnet build that meets a gate that is not a member.
  BDD_WBDD_MGR mgr(2, 1000, 1000, true, false);
  std::vector<BDD_WBDD> table;
  // The member list is empty, so the requested head g_and is neither a support signal nor a gate
  // the build may enter.
  EXPECT_THROW(bdd_make_bdds_from_sgate_subnet(&mgr, {a, b}, {}, {g_and}, &table, 0, false),
               MSG_INTERNAL_ERROR_EXCEPTION);
}

}  // namespace
