// The simulator, the cell functions and the equivalence check.
#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fstream>
#include <sstream>

#include "cdb_netlist_io.h"
#include "cdb_sgate_sys.h"
#include "cdb_wysiwyg_cells.h"
#include "gw_equiv.h"
#include "rtl_family_info.h"
#include "sim_equiv.h"
#include "sim_netlist.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Building test netlists
// ---------------------------------------------------------------------------------------------

// A signal: an output terminal with an inversion, or a constant.
struct S {
  CDB_SGATE_OTERM* o = nullptr;
  bool inv = false;
  int c = -1;  // 0 or 1 for a constant
  S operator~() const {
    S s = *this;
    if (c >= 0) s.c = 1 - c;
    else s.inv = !inv;
    return s;
  }
};
const S VCC{nullptr, false, 1};
const S GND{nullptr, false, 0};

void connect(CDB_SGATE_ITERM* t, const S& s) {
  if (s.o) {
    s.o->insert_fanout(t);
    t->set_inverted(s.inv);
  } else if (s.c == 1) {
    t->set_vcc();
  } else if (s.c == 0) {
    t->set_gnd();
  }
}

class NB {
 public:
  std::unique_ptr<CDB_SGATE_NETLIST> nl = std::make_unique<CDB_SGATE_NETLIST>("test");

  S in(const std::string& name) {
    auto* p = new CDB_SGATE_IO(name.c_str(), CDB_IO_INPUT);
    nl->add_node(p);
    return S{p->get_output_term(0)};
  }
  std::vector<S> bus(const std::string& name, unsigned w) {
    std::vector<S> v;
    for (unsigned i = 0; i < w; ++i) v.push_back(in(name + std::to_string(i)));
    return v;
  }
  void out(const std::string& name, const S& s) {
    auto* p = new CDB_SGATE_IO(name.c_str(), CDB_IO_OUTPUT);
    nl->add_node(p);
    connect(p->get_input_term(0), s);
  }
  S comb(CDB_COMB_TYPE type, const std::vector<S>& ins, bool out_inv = false) {
    auto* g = new CDB_SGATE_COMB(nullptr, type);
    nl->add_node(g);
    for (const S& s : ins) connect(g->create_input_term(), s);
    g->get_output_term(0)->set_inverted(out_inv);
    return S{g->get_output_term(0)};
  }
  CDB_SGATE_LUT* lut_node(unsigned n, uint64_t mask, const std::vector<S>& ins) {
    auto* l = new CDB_SGATE_LUT(nullptr, CDB_LUTMASK(n, mask));
    nl->add_node(l);
    for (unsigned i = 0; i < ins.size(); ++i) connect(l->create_input_term(12 + i), ins[i]);
    return l;
  }
  S lut(unsigned n, uint64_t mask, const std::vector<S>& ins) {
    return S{lut_node(n, mask, ins)->get_output_term(0)};
  }
  S mux(const S& d0, const S& d1, const S& sel) {
    auto* m = new CDB_SGATE_MUX();
    nl->add_node(m);
    connect(m->get_input_term(0), d0);
    connect(m->get_input_term(1), d1);
    connect(m->get_input_term(2), sel);
    return S{m->get_output_term(0)};
  }
  S buf(unsigned type, const S& s) {
    auto* b = new CDB_SGATE_BUFFER(nullptr, type);
    nl->add_node(b);
    connect(b->get_input_term(0), s);
    return S{b->get_output_term(0)};
  }
  CDB_SGATE_OPERATOR* op(unsigned kind, bool is_signed = false) {
    auto* o = new CDB_SGATE_OPERATOR("", kind);
    o->set_signed(is_signed);
    nl->add_node(o);
    return o;
  }
  static void port_in(CDB_SGATE_OPERATOR* o, unsigned port, const std::vector<S>& bits) {
    CDB_SGATE_OPER_PORT_ENTRY* p = o->add_port(port, CDB_OPER_PORT_DIR_IN);
    for (const S& s : bits) connect(p->create_iterm(p->get_width()), s);
  }
  static std::vector<S> port_out(CDB_SGATE_OPERATOR* o, unsigned port, unsigned w) {
    CDB_SGATE_OPER_PORT_ENTRY* p = o->add_port(port, CDB_OPER_PORT_DIR_OUT);
    std::vector<S> v;
    for (unsigned i = 0; i < w; ++i) v.push_back(S{p->create_oterm(p->get_width())});
    return v;
  }
  CDB_SGATE_DFF* dff(const std::map<unsigned, S>& ins, bool high = false) {
    auto* d = new CDB_SGATE_DFF();
    nl->add_node(d);
    for (const auto& [i, s] : ins) connect(d->get_input_term(i), s);
    if (high) d->set_power_up_high(true);
    return d;
  }
  // A cell with the given inputs (port type, signal) and outputs (port types).
  CDB_SGATE_WYSIWYG* wys(unsigned kind, uint64_t mask, const std::vector<unsigned>& modes,
                         const std::vector<std::pair<unsigned, S>>& ins,
                         const std::vector<unsigned>& outs) {
    auto* c = new CDB_SGATE_WYSIWYG(nullptr, kind);
    c->set_lut_mask(mask);
    for (unsigned m : modes) c->set_mode(m);
    for (const auto& [port, s] : ins) connect(c->fetch_create_iterm(port), s);
    for (unsigned p : outs) c->fetch_create_oterm(p);
    nl->add_node(c);
    return c;
  }
  static S wo(CDB_SGATE_WYSIWYG* c, unsigned port) { return S{c->get_oterm_by_type(port)}; }
};

// ---------------------------------------------------------------------------------------------
// Checking functions
// ---------------------------------------------------------------------------------------------

// Simulates every vector of the netlist's inputs (input i = bit i of the vector, inputs in node
// order, at most 16) and compares each output (bit k = output k in node order) with ref.
// With `unknown`, its bit k says where output k must be unknown (and ref is not judged there);
// without it every output must be known.
::testing::AssertionResult same_as(const CDB_SGATE_NETLIST& nl, const std::function<uint64_t(uint64_t)>& ref,
                                   const std::function<uint64_t(uint64_t)>& unknown = nullptr) {
  std::unique_ptr<SIM_NETLIST> sim;
  try {
    sim = std::make_unique<SIM_NETLIST>(nl, 1);
  } catch (const SIM_NETLIST_ERROR& e) {
    return ::testing::AssertionFailure() << "not simulated: " << e.what();
  }
  const unsigned n = sim->num_inputs();
  if (n > 16) return ::testing::AssertionFailure() << "too many inputs";
  const unsigned words = std::max(1u, (1u << n) / 64);
  SIM_NETLIST s(nl, words);
  static const uint64_t pat[6] = {0xAAAAAAAAAAAAAAAAull, 0xCCCCCCCCCCCCCCCCull, 0xF0F0F0F0F0F0F0F0ull,
                                  0xFF00FF00FF00FF00ull, 0xFFFF0000FFFF0000ull, 0xFFFFFFFF00000000ull};
  for (unsigned i = 0; i < n; ++i)
    for (unsigned w = 0; w < words; ++w)
      s.input_words(i)[w] = i < 6 ? pat[i] : (((w >> (i - 6)) & 1) ? ~0ull : 0);
  s.evaluate();
  for (uint64_t v = 0; v < (1ull << n); ++v) {
    const uint64_t want = ref(v);
    const uint64_t want_x = unknown ? unknown(v) : 0;
    for (unsigned k = 0; k < s.num_outputs(); ++k) {
      const uint64_t* x = s.output_unknown(k);
      const bool got_x = x && ((x[v / 64] >> (v % 64)) & 1);
      if (got_x != bool((want_x >> k) & 1))
        return ::testing::AssertionFailure() << "output " << s.output_name(k) << (got_x ? " is" : " is not")
                                             << " unknown for input vector 0x" << std::hex << v;
      if (got_x) continue;
      const bool got = (s.output_words(k)[v / 64] >> (v % 64)) & 1;
      if (got != ((want >> k) & 1))
        return ::testing::AssertionFailure() << "output " << s.output_name(k) << " is " << got
                                             << " for input vector 0x" << std::hex << v;
    }
  }
  return ::testing::AssertionSuccess();
}

uint64_t bits(uint64_t v, unsigned lo, unsigned w) { return (v >> lo) & ((1ull << w) - 1); }
int64_t sext(uint64_t v, unsigned w) {
  if (w == 0) return 0;
  return (v >> (w - 1)) & 1 ? int64_t(v | ~((1ull << w) - 1)) : int64_t(v);
}
bool bit(uint64_t v, unsigned i) { return (v >> i) & 1; }

// ---------------------------------------------------------------------------------------------
// Gates, LUTs, MUXes, buffers, constants
// ---------------------------------------------------------------------------------------------

struct GATE_CASE {
  const char* name;
  CDB_COMB_TYPE type;
  unsigned inputs;
  unsigned inverted_inputs;  // bit mask
  bool out_inv;
  std::function<bool(uint64_t)> ref;  // over the raw pin values
};

TEST(SimGates, CombGatesWithInversions) {
  const GATE_CASE cases[] = {
      {"and3", CDB_COMB_AND, 3, 0, false, [](uint64_t v) { return v == 7; }},
      {"and3 ~in1", CDB_COMB_AND, 3, 2, false, [](uint64_t v) { return v == 5; }},
      {"or2", CDB_COMB_OR, 2, 0, false, [](uint64_t v) { return v != 0; }},
      {"nor2 via out inv", CDB_COMB_OR, 2, 0, true, [](uint64_t v) { return v == 0; }},
      {"xor3", CDB_COMB_XOR, 3, 0, false, [](uint64_t v) { return std::popcount(v) & 1; }},
      {"xnor2 via in inv", CDB_COMB_XOR, 2, 1, false, [](uint64_t v) { return v == 0 || v == 3; }},
      {"inverter", CDB_COMB_INV, 1, 0, false, [](uint64_t v) { return v == 0; }},
      {"nand3", CDB_COMB_INV, 3, 0, false, [](uint64_t v) { return v != 7; }},
      {"nand2 ~in0 out inv", CDB_COMB_INV, 2, 1, true, [](uint64_t v) { return v == 2; }},
      {"empty and", CDB_COMB_AND, 0, 0, false, [](uint64_t) { return true; }},
      {"empty or", CDB_COMB_OR, 0, 0, false, [](uint64_t) { return false; }},
      {"empty xor inverted", CDB_COMB_XOR, 0, 0, true, [](uint64_t) { return true; }},
  };
  for (const GATE_CASE& c : cases) {
    NB b;
    std::vector<S> ins = b.bus("i", c.inputs);
    for (unsigned i = 0; i < c.inputs; ++i)
      if ((c.inverted_inputs >> i) & 1) ins[i] = ~ins[i];
    b.out("y", b.comb(c.type, ins, c.out_inv));
    EXPECT_TRUE(same_as(*b.nl, [&](uint64_t v) { return uint64_t(c.ref(v)); })) << c.name;
  }
}

TEST(SimGates, ConstantsBuffersMuxAndCarrySum) {
  NB b;
  S a = b.in("a"), s = b.in("s"), d = b.in("d");
  b.out("vcc", VCC);
  b.out("gnd", GND);
  b.out("and_gnd", b.comb(CDB_COMB_AND, {a, ~VCC}));  // a tied input with inversion is GND
  b.out("mux", b.mux(a, ~d, s));
  for (unsigned t : {0u, 1u, 3u, 4u, 10u, 16u}) b.out("buf" + std::to_string(t), b.buf(t, ~a));
  auto* csum = new CDB_SGATE_CSUM();
  b.nl->add_node(csum);
  connect(csum->get_input_term(0), a);
  connect(csum->get_input_term(1), d);
  b.out("csum_s", S{csum->get_output_term(0)});
  b.out("csum_c", S{csum->get_output_term(1)});
  auto* state = new CDB_SGATE_SIMPLE(CDB_SGATE_STATE_ENUM, "st", 1, 1);
  b.nl->add_node(state);
  connect(state->get_input_term(0), s);
  b.out("state", S{state->get_output_term(0)});
  // An inverted output terminal inverts every fanout.
  S inv_buf = b.buf(0, a);
  inv_buf.o->set_inverted(true);
  b.out("inv_oterm", inv_buf);
  EXPECT_TRUE(same_as(*b.nl, [](uint64_t v) {
    const bool a = bit(v, 0), s = bit(v, 1), d = bit(v, 2);
    uint64_t o = 1;                          // vcc
    o |= 0 << 1 | 0 << 2;                    // gnd, and_gnd
    o |= uint64_t(s ? !d : a) << 3;          // mux
    for (unsigned k = 0; k < 6; ++k) o |= uint64_t(!a) << (4 + k);
    o |= uint64_t(a) << 10 | uint64_t(d) << 11 | uint64_t(s) << 12 | uint64_t(!a) << 13;
    return o;
  }));
}

struct LUT_CASE {
  const char* name;
  unsigned n;
  uint64_t mask;
  unsigned pins;  // inputs connected (fewer than n: the rest read 0)
  std::function<bool(uint64_t)> ref;
};

TEST(SimGates, LutMasks) {
  const LUT_CASE cases[] = {
      {"majority 0xE8", 3, 0xE8, 3, [](uint64_t v) { return std::popcount(v) >= 2; }},
      {"row order: input i is bit i", 2, 0x4, 2, [](uint64_t v) { return v == 2; }},
      // 4:1 mux of a 6-LUT: e + 2f selects a, b, c, d.
      {"0xFF00F0F0CCCCAAAA", 6, 0xFF00F0F0CCCCAAAAull, 6,
       [](uint64_t v) { return bit(v, bits(v, 4, 2)); }},
      // The first LUT of a 4:1 mux on 4-LUTs, inputs (select 0, data 2, select 1, data 0):
      // select 1 ? data 2 : data 0 when select 0 is 0, select 1 when select 0 is 1.
      {"0xE5E0", 4, 0xE5E0, 4,
       [](uint64_t v) { return bit(v, 0) ? bit(v, 2) : (bit(v, 2) ? bit(v, 1) : bit(v, 3)); }},
      // The second, inputs (data 1, select 0, first LUT, data 3): the first LUT when select 0 is 0,
      // else (first LUT ? data 3 : data 1).
      {"0xF838", 4, 0xF838, 4,
       [](uint64_t v) { return !bit(v, 1) ? bit(v, 2) : (bit(v, 2) ? bit(v, 3) : bit(v, 0)); }},
      {"missing inputs read 0", 3, 0x80, 2, [](uint64_t) { return false; }},
  };
  for (const LUT_CASE& c : cases) {
    NB b;
    b.out("y", b.lut(c.n, c.mask, b.bus("i", c.pins)));
    EXPECT_TRUE(same_as(*b.nl, [&](uint64_t v) { return uint64_t(c.ref(v)); })) << c.name;
  }
}

// The two 4-LUTs of a 4:1 mux compute the mux operator.
TEST(SimGates, FourToOneMuxOnTwoLutsMatchesTheOperator) {
  NB a, b;
  auto build_op = [](NB& nb) {
    std::vector<S> s = nb.bus("s", 2), d = nb.bus("d", 4);
    CDB_SGATE_OPERATOR* m = nb.op(CDB_OPER_MUX);
    NB::port_in(m, 1, s);
    NB::port_in(m, 2, d);
    nb.out("y", NB::port_out(m, 3, 1)[0]);
  };
  build_op(a);
  std::vector<S> s = b.bus("s", 2), d = b.bus("d", 4);
  S lut_a = b.lut(4, 0xE5E0, {s[0], d[2], s[1], d[0]});
  b.out("y", b.lut(4, 0xF838, {d[1], s[0], lut_a, d[3]}));
  EXPECT_TRUE(expect_same_function(*a.nl, *b.nl));
}

// Nodes with more than 65,535 terminals: a 16-select mux operator (65,552 inputs) keeps every
// terminal's index and computes its function, and so does a wide OR gate.
TEST(SimGates, NodesWithMoreThanSixtyFiveThousandTerminals) {
  NB nb;
  std::vector<S> s = nb.bus("s", 16);
  const S e = nb.in("e");
  std::vector<S> d(uint32_t{1} << 16, GND);
  d[0xFFFE] = ~e;
  d[0xFFFF] = e;
  CDB_SGATE_OPERATOR* m = nb.op(CDB_OPER_MUX);
  NB::port_in(m, 1, s);
  NB::port_in(m, 2, d);
  nb.out("y", NB::port_out(m, 3, 1)[0]);
  std::vector<S> wide(70000, GND);
  wide.back() = e;
  nb.out("z", nb.comb(CDB_COMB_OR, wide));
  unsigned k = 0;
  for (CDB_SGATE_ITERM* t : m->iterms()) ASSERT_EQ(t->get_port_index(), k++);
  ASSERT_EQ(k, 65552u);
  // Bit b of the words: s1..s15 all set on odd b, s0 = bit 1 of b, e = bit 2 of b. On odd b the
  // selects read 0xFFFE + s0 and y = s0 ? e : ~e; on even b they read 0 or 1 and y = 0. z = e.
  SIM_NETLIST sim(*nb.nl, 1);
  uint64_t odd = 0, b1 = 0, b2 = 0;
  for (unsigned b = 0; b < 64; ++b) {
    odd |= uint64_t(b & 1) << b;
    b1 |= uint64_t((b >> 1) & 1) << b;
    b2 |= uint64_t((b >> 2) & 1) << b;
  }
  sim.input_words(0)[0] = b1;
  for (unsigned i = 1; i < 16; ++i) sim.input_words(i)[0] = odd;
  sim.input_words(16)[0] = b2;
  sim.evaluate();
  const int y = sim.find_output("y"), z = sim.find_output("z");
  for (unsigned b = 0; b < 64; ++b) {
    const uint64_t ev = (b2 >> b) & 1, s0 = (b1 >> b) & 1;
    ASSERT_EQ((sim.output_words(z)[0] >> b) & 1, ev) << "vector " << b;
    const uint64_t want = (b & 1) ? (s0 ? ev : 1 - ev) : 0;
    ASSERT_EQ((sim.output_words(y)[0] >> b) & 1, want) << "vector " << b;
  }
}

// A mux operator passes the chosen datum whatever the others read: a datum that is unknown (here a
// SELECT with no line active) matters only where it is chosen.
TEST(SimGates, MuxOperatorUnknownsFollowTheChosenDatum) {
  NB nb;
  std::vector<S> s = nb.bus("s", 2), d = nb.bus("d", 3), q = nb.bus("q", 2);
  CDB_SGATE_OPERATOR* sel = nb.op(CDB_OPER_SELECT);
  NB::port_in(sel, 1, {q[0]});
  NB::port_in(sel, 2, {q[1]});
  S x = NB::port_out(sel, 3, 1)[0];  // unknown while q0 = 0
  CDB_SGATE_OPERATOR* m = nb.op(CDB_OPER_MUX);
  NB::port_in(m, 1, s);
  NB::port_in(m, 2, {d[0], x, d[1], d[2]});
  nb.out("y", NB::port_out(m, 3, 1)[0]);
  SIM_NETLIST sim(*nb.nl, 1);
  // Bit b of the words: s = b & 3, q0 = bit 2 of b, data random; inputs in node order s, d, q.
  uint64_t sw[2] = {0, 0}, q0 = 0;
  for (unsigned b = 0; b < 64; ++b) {
    sw[0] |= uint64_t(b & 1) << b;
    sw[1] |= uint64_t((b >> 1) & 1) << b;
    q0 |= uint64_t((b >> 2) & 1) << b;
  }
  const uint64_t dw[3] = {0x0123456789ABCDEFull, 0xFEDCBA9876543210ull, 0xA5A5F0F00FF05A5Aull};
  const uint64_t q1 = 0x3C3C3C3CC3C3C3C3ull;
  sim.input_words(0)[0] = sw[0];
  sim.input_words(1)[0] = sw[1];
  for (unsigned i = 0; i < 3; ++i) sim.input_words(2 + i)[0] = dw[i];
  sim.input_words(5)[0] = q0;
  sim.input_words(6)[0] = q1;
  sim.evaluate();
  const int y = sim.find_output("y");
  for (unsigned b = 0; b < 64; ++b) {
    const unsigned k = b & 3;
    const bool x_known = (q0 >> b) & 1;
    const bool unknown = (sim.output_unknown(y)[0] >> b) & 1;
    ASSERT_EQ(unknown, k == 1 && !x_known) << "vector " << b;
    if (unknown) continue;
    const uint64_t want = k == 1 ? q1 : dw[k == 0 ? 0 : k - 1];
    ASSERT_EQ((sim.output_words(y)[0] >> b) & 1, (want >> b) & 1) << "vector " << b;
  }
}

// ---------------------------------------------------------------------------------------------
// Operators
// ---------------------------------------------------------------------------------------------

struct OP_CASE {
  const char* name;
  unsigned kind;
  bool is_signed;
  unsigned wa, wb, wo;  // widths of the two input ports and the output
  bool cin, cout, ctl;  // carry-in (or fill bit) pin, carry-out output, control pin (port 6/7)
  // Reference: a, b as unsigned port values, c the carry-in/fill, s the control; returns O, with the
  // carry-out at bit wo.
  std::function<uint64_t(uint64_t a, uint64_t b, uint64_t c, uint64_t s)> ref;
  // Where the outputs are unknown (bit k for output k), when they can be.
  std::function<uint64_t(uint64_t a, uint64_t b, uint64_t c, uint64_t s)> unknown = nullptr;
};

// Input and output port numbers of the two operand ports of each kind.
void op_ports(unsigned kind, unsigned* pa, unsigned* pb, unsigned* pc, unsigned* ps) {
  *pa = 1;
  *pb = 2;
  *pc = 0;
  *ps = kind == CDB_OPER_BUSMUX ? 7 : 6;
  if (kind >= CDB_OPER_SHIFT_LEFT && kind <= CDB_OPER_ROTATE_RIGHT) *pb = 5;
}

uint64_t m(unsigned w) { return w >= 64 ? ~0ull : (1ull << w) - 1; }

TEST(SimOperators, TruthTablesOfEveryKind) {
  using U = uint64_t;
  const OP_CASE cases[] = {
      {"ADD 4+4->4 cin cout", CDB_OPER_ADDITION, false, 4, 4, 4, true, true, false,
       [](U a, U b, U c, U) { return a + b + c; }},
      {"ADD 3+2->5 unsigned, wider output", CDB_OPER_ADDITION, false, 3, 2, 5, true, true, false,
       [](U a, U b, U c, U) { return a + b + c; }},
      {"ADD 3+2->5 signed", CDB_OPER_ADDITION, true, 3, 2, 5, true, true, false,
       [](U a, U b, U c, U) {
         U s = (U(sext(a, 3)) & 31) + (U(sext(b, 2)) & 31) + c;
         return s & 63;  // carry out of bit 4
       }},
      {"ADD 4+4->3 narrower output, carry from bit 3", CDB_OPER_ADDITION, false, 4, 4, 3, false, true, false,
       [](U a, U b, U, U) { U s = a + b; return (s & 7) | ((s >> 4) & 1) << 3; }},
      {"ADDSUB 4: 1 adds, 0 subtracts (cin borrows)", CDB_OPER_ADDSUB, false, 4, 4, 4, true, true, true,
       [](U a, U b, U c, U s) {
         if (s) return a + b + c;
         return a + (~b & 15) + (1 - c);
       }},
      {"MULT 3x3->6 unsigned", CDB_OPER_MULTIPLY, false, 3, 3, 6, false, false, false,
       [](U a, U b, U, U) { return a * b; }},
      {"MULT 3x3->6 signed", CDB_OPER_MULTIPLY, true, 3, 3, 6, false, false, false,
       [](U a, U b, U, U) { return U(sext(a, 3) * sext(b, 3)) & 63; }},
      {"MULT 4x4->4 low bits", CDB_OPER_MULTIPLY, false, 4, 4, 4, false, false, false,
       [](U a, U b, U, U) { return (a * b) & 15; }},
      {"DIV 4/3 unsigned, x/0 = 0", CDB_OPER_DIVIDE, false, 4, 3, 4, false, false, false,
       [](U a, U b, U, U) { return b ? a / b : 0; }},
      {"DIV 4/4 signed, toward zero", CDB_OPER_DIVIDE, true, 4, 4, 4, false, false, false,
       [](U a, U b, U, U) { return b ? U(sext(a, 4) / sext(b, 4)) & 15 : 0; }},
      {"MOD 4%3 unsigned, x mod 0 = 0", CDB_OPER_MODULO, false, 4, 3, 4, false, false, false,
       [](U a, U b, U, U) { return b ? a % b : 0; }},
      {"MOD 4%4 signed, sign of the dividend", CDB_OPER_MODULO, true, 4, 4, 4, false, false, false,
       [](U a, U b, U, U) { return b ? U(sext(a, 4) % sext(b, 4)) & 15 : 0; }},
      {"SHL 5 by 0..3 with fill", CDB_OPER_SHIFT_LEFT, false, 5, 2, 5, true, false, false,
       [](U a, U s, U c, U) {
         U o = 0;
         for (int i = 0; i < 5; ++i) {
           int j = i - int(s);
           o |= U(j >= 0 ? bit(a, j) : c) << i;
         }
         return o;
       }},
      {"SHR 5 by 0..7 with fill", CDB_OPER_SHIFT_RIGHT, false, 5, 3, 5, true, false, false,
       [](U a, U s, U c, U) {
         U o = 0;
         for (int i = 0; i < 5; ++i) {
           int j = i + int(s);
           o |= U(j < 5 ? bit(a, j) : c) << i;
         }
         return o;
       }},
      {"ROL 5 by 0..7", CDB_OPER_ROTATE_LEFT, false, 5, 3, 5, false, false, false,
       [](U a, U s, U, U) {
         U o = 0;
         for (int i = 0; i < 5; ++i) o |= U(bit(a, ((i - int(s)) % 5 + 5) % 5)) << i;
         return o;
       }},
      {"ROR 5 by 0..7", CDB_OPER_ROTATE_RIGHT, false, 5, 3, 5, false, false, false,
       [](U a, U s, U, U) {
         U o = 0;
         for (int i = 0; i < 5; ++i) o |= U(bit(a, (i + int(s)) % 5)) << i;
         return o;
       }},
      {"LESS_THAN 3 unsigned: A < B + cin", CDB_OPER_LESS_THAN, false, 3, 3, 1, true, false, false,
       [](U a, U b, U c, U) { return U(a < b + c); }},
      {"LESS_THAN 3 signed", CDB_OPER_LESS_THAN, true, 3, 3, 1, true, false, false,
       [](U a, U b, U c, U) { return U(sext(a, 3) < sext(b, 3) + int64_t(c)); }},
      {"EQUAL 3, carry-in ignored", CDB_OPER_EQUAL, false, 3, 3, 1, true, false, false,
       [](U a, U b, U, U) { return U(a == b); }},
      {"MUX 4:1", CDB_OPER_MUX, false, 2, 4, 1, false, false, false,
       [](U s, U d, U, U) { return U(bit(d, unsigned(s))); }},
      {"MUX with 3 of 4 data, beyond reads 0", CDB_OPER_MUX, false, 2, 3, 1, false, false, false,
       [](U s, U d, U, U) { return U(s < 3 && bit(d, unsigned(s))); }},
      {"SELECT 3: the data of the one active line, unknown for none or several", CDB_OPER_SELECT, false, 3, 3,
       1, false, false, false, [](U s, U d, U, U) { return U((s & d) != 0); },
       [](U s, U, U, U) { return U(__builtin_popcountll(s) != 1); }},
      {"SELECT 3 lines over 2 data: line 2 selects 0", CDB_OPER_SELECT, false, 3, 2, 1, false, false, false,
       [](U s, U d, U, U) { return U((s & d) != 0); },
       [](U s, U, U, U) { return U(__builtin_popcountll(s) != 1); }},
      {"DECODE 3->8", CDB_OPER_DECODE, false, 3, 0, 8, false, false, false,
       [](U a, U, U, U) { return U(1) << a; }},
      {"DECODE 2->3 outputs", CDB_OPER_DECODE, false, 2, 0, 3, false, false, false,
       [](U a, U, U, U) { return (U(1) << a) & 7; }},
      {"BUSMUX 3: port 7 selects port 2", CDB_OPER_BUSMUX, false, 3, 3, 3, false, false, true,
       [](U a, U b, U, U s) { return s ? b : a; }},
      {"CHOICE 3: A", CDB_OPER_CHOICE, false, 3, 3, 3, false, false, false,
       [](U a, U, U, U) { return a; }},
  };
  for (const OP_CASE& c : cases) {
    NB nb;
    unsigned pa, pb, pc, ps;
    op_ports(c.kind, &pa, &pb, &pc, &ps);
    std::vector<S> a = nb.bus("a", c.wa), b = nb.bus("b", c.wb);
    S cin, ctl;
    if (c.cin) cin = nb.in("cin");
    if (c.ctl) ctl = nb.in("ctl");
    CDB_SGATE_OPERATOR* o = nb.op(c.kind, c.is_signed);
    NB::port_in(o, pa, a);
    if (c.wb) NB::port_in(o, pb, b);
    if (c.cin) NB::port_in(o, pc, {cin});
    if (c.ctl) NB::port_in(o, ps, {ctl});
    std::vector<S> outs = NB::port_out(o, 3, c.wo);
    for (unsigned i = 0; i < c.wo; ++i) {
      std::string name = "o";
      name += std::to_string(i);
      nb.out(name, outs[i]);
    }
    if (c.cout) nb.out("cout", NB::port_out(o, 4, 1)[0]);
    const unsigned wa = c.wa, wb = c.wb;
    // The reference over one input vector.
    auto at_vector = [&](const std::function<uint64_t(uint64_t, uint64_t, uint64_t, uint64_t)>& f, uint64_t v) {
      const uint64_t av = bits(v, 0, wa), bv = bits(v, wa, wb);
      unsigned at = wa + wb;
      const uint64_t cv = c.cin ? bits(v, at++, 1) : 0;
      const uint64_t sv = c.ctl ? bits(v, at++, 1) : 0;
      return f(av, bv, cv, sv) & m(c.wo + (c.cout ? 1 : 0));
    };
    std::function<uint64_t(uint64_t)> unknown;
    if (c.unknown) unknown = [&](uint64_t v) { return at_vector(c.unknown, v); };
    EXPECT_TRUE(same_as(*nb.nl, [&](uint64_t v) { return at_vector(c.ref, v); }, unknown)) << c.name;
  }
}

// SELECT and DECODE at the widths of real RTL. A SELECT of n pairs is known exactly where one line
// is active, and then gives that pair's data; output k of a DECODE of an n-bit value is 1 exactly
// for the value k (high bits included).
TEST(SimOperators, SelectAndDecodeAtRtlWidths) {
  uint64_t seed = 0x1234567;
  auto rnd = [&seed]() {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return seed ^ (seed >> 29);
  };
  for (unsigned n : {1u, 31u, 32u, 33u, 63u, 64u, 65u}) {
    SCOPED_TRACE(testing::Message() << "width " << n);
    {
      NB nb;
      std::vector<S> s = nb.bus("s", n), d = nb.bus("d", n);
      CDB_SGATE_OPERATOR* o = nb.op(CDB_OPER_SELECT);
      NB::port_in(o, 1, s);
      NB::port_in(o, 2, d);
      nb.out("y", NB::port_out(o, 3, 1)[0]);
      SIM_NETLIST sim(*nb.nl, 1);
      // Pattern b: no line, line b mod n, two lines (one when n = 1), or random lines.
      std::vector<uint64_t> sw(n, 0), dw(n);
      for (unsigned b = 0; b < 64; ++b) {
        const unsigned kind = b % 4, line = (b * 7) % n;
        for (unsigned i = 0; i < n; ++i) {
          bool on = kind == 3 ? (rnd() & 1) : (kind >= 1 && i == line) || (kind == 2 && i == (line + 1) % n);
          sw[i] |= uint64_t(on) << b;
        }
      }
      for (unsigned i = 0; i < n; ++i) {
        dw[i] = rnd();
        sim.input_words(i)[0] = sw[i];  // inputs in node order: s0 .. s(n-1), d0 .. d(n-1)
        sim.input_words(n + i)[0] = dw[i];
      }
      sim.evaluate();
      const int y = sim.find_output("y");
      for (unsigned b = 0; b < 64; ++b) {
        unsigned active = 0, which = 0;
        for (unsigned i = 0; i < n; ++i)
          if ((sw[i] >> b) & 1) ++active, which = i;
        const bool unknown = (sim.output_unknown(y)[0] >> b) & 1;
        ASSERT_EQ(unknown, active != 1) << "pattern " << b << ", " << active << " lines active";
        if (!unknown) {
          ASSERT_EQ((sim.output_words(y)[0] >> b) & 1, (dw[which] >> b) & 1) << "pattern " << b;
        }
      }
    }
    {
      const unsigned outs = n == 1 ? 2 : 8;
      NB nb;
      std::vector<S> a = nb.bus("a", n);
      CDB_SGATE_OPERATOR* o = nb.op(CDB_OPER_DECODE);
      NB::port_in(o, 1, a);
      std::vector<S> ys = NB::port_out(o, 3, outs);
      for (unsigned k = 0; k < outs; ++k) nb.out("y" + std::to_string(k), ys[k]);
      SIM_NETLIST sim(*nb.nl, 1);
      // Patterns 0..15: the value b; the others random, with a high bit set on the odd ones.
      std::vector<uint64_t> aw(n, 0);
      for (unsigned i = 0; i < n; ++i) {
        uint64_t w = 0;
        for (unsigned b = 0; b < 64; ++b) {
          bool v = b < 16 ? i < 4 && ((b >> i) & 1) : i < 3 ? (rnd() & 1) : (b % 2 && i == n - 1);
          w |= uint64_t(v) << b;
        }
        aw[i] = w;
        sim.input_words(i)[0] = w;
      }
      EXPECT_FALSE(sim.has_unknowns());
      sim.evaluate();
      for (unsigned b = 0; b < 64; ++b) {
        uint64_t low = 0;
        bool high = false;
        for (unsigned i = 0; i < n; ++i) {
          const bool v = (aw[i] >> b) & 1;
          if (i < 3) low |= uint64_t(v) << i;
          else high = high || v;
        }
        for (unsigned k = 0; k < outs; ++k)
          ASSERT_EQ((sim.output_words(k)[0] >> b) & 1, uint64_t(!high && low == k)) << "output " << k << " pattern " << b;
      }
    }
  }
}

// Rows worked by hand for the conventions that passes rely on.
TEST(SimOperators, HandWorkedRows) {
  struct ROW {
    const char* what;
    unsigned kind;
    bool is_signed;
    uint64_t a, b, c, s;
    unsigned w;
    uint64_t o;
  };
  const ROW rows[] = {
      {"1 < 1 + 0", CDB_OPER_LESS_THAN, false, 1, 1, 0, 0, 2, 0},
      {"1 <= 1 (cin 1)", CDB_OPER_LESS_THAN, false, 1, 1, 1, 0, 2, 1},
      {"2 < 1 + 1", CDB_OPER_LESS_THAN, false, 2, 1, 1, 0, 2, 0},
      {"-1 < 0 signed", CDB_OPER_LESS_THAN, true, 3, 0, 0, 0, 2, 1},
      {"3 < 0 unsigned", CDB_OPER_LESS_THAN, false, 3, 0, 0, 0, 2, 0},
      {"5 - 3 = 2", CDB_OPER_ADDSUB, false, 5, 3, 0, 0, 3, 2},
      {"5 - 3 - 1 = 1", CDB_OPER_ADDSUB, false, 5, 3, 1, 0, 3, 1},
      {"5 + 3 + 1 = 1 (mod 8)", CDB_OPER_ADDSUB, false, 5, 3, 1, 1, 3, 1},
      {"7 / 0 = 0", CDB_OPER_DIVIDE, false, 7, 0, 0, 0, 3, 0},
      {"7 mod 0 = 0", CDB_OPER_MODULO, false, 7, 0, 0, 0, 3, 0},
      {"-3 / 2 = -1", CDB_OPER_DIVIDE, true, 5, 2, 0, 0, 3, 7},
      {"-3 mod 2 = -1", CDB_OPER_MODULO, true, 5, 2, 0, 0, 3, 7},
  };
  for (const ROW& r : rows) {
    NB nb;
    CDB_SGATE_OPERATOR* o = nb.op(r.kind, r.is_signed);
    std::vector<S> a, b;
    for (unsigned i = 0; i < r.w; ++i) {
      a.push_back(bit(r.a, i) ? VCC : GND);
      b.push_back(bit(r.b, i) ? VCC : GND);
    }
    NB::port_in(o, 1, a);
    NB::port_in(o, 2, b);
    NB::port_in(o, 0, {r.c ? VCC : GND});
    if (r.kind == CDB_OPER_ADDSUB) NB::port_in(o, 6, {r.s ? VCC : GND});
    std::vector<S> outs = NB::port_out(o, 3, r.kind == CDB_OPER_LESS_THAN ? 1 : r.w);
    for (unsigned i = 0; i < outs.size(); ++i) {
      std::string name = "o";
      name += std::to_string(i);
      nb.out(name, outs[i]);
    }
    EXPECT_TRUE(same_as(*nb.nl, [&](uint64_t) { return r.o; })) << r.what;
  }
}

// The adder form of a comparator (NOT A + B + cin over w + 1 bits with A[w] = VCC, B[w] = GND,
// top sum bit inverted) is the comparator.
TEST(SimOperators, CompareToAdderIsAnIdentity) {
  NB cmp, add;
  {
    std::vector<S> a = cmp.bus("a", 3), b = cmp.bus("b", 3);
    S c = cmp.in("cin");
    CDB_SGATE_OPERATOR* o = cmp.op(CDB_OPER_LESS_THAN);
    NB::port_in(o, 1, a);
    NB::port_in(o, 2, b);
    NB::port_in(o, 0, {c});
    cmp.out("lt", NB::port_out(o, 3, 1)[0]);
  }
  {
    std::vector<S> a = add.bus("a", 3), b = add.bus("b", 3);
    S c = add.in("cin");
    CDB_SGATE_OPERATOR* o = add.op(CDB_OPER_ADDITION);
    NB::port_in(o, 1, {~a[0], ~a[1], ~a[2], VCC});
    NB::port_in(o, 2, {b[0], b[1], b[2], GND});
    NB::port_in(o, 0, {c});
    add.out("lt", ~NB::port_out(o, 3, 4)[3]);
  }
  EXPECT_TRUE(expect_same_function(*cmp.nl, *add.nl));
}

TEST(SimOperators, UndefinedKindsAndUnknownNodesAreRejected) {
  {
    NB nb;
    CDB_SGATE_OPERATOR* o = nb.op(CDB_OPER_KIND_18);
    NB::port_in(o, 1, {nb.in("a")});
    nb.out("y", NB::port_out(o, 3, 1)[0]);
    EXPECT_THROW(SIM_NETLIST s(*nb.nl), SIM_NETLIST_ERROR);
  }
  {
    NB nb;
    auto* ram = new CDB_SGATE_SIMPLE(CDB_SGATE_RAM_ENUM, "ram", 1, 1);
    nb.nl->add_node(ram);
    connect(ram->get_input_term(0), nb.in("a"));
    nb.out("y", S{ram->get_output_term(0)});
    SIM_EQUIV_RESULT r = sim_check_equivalence(*nb.nl, *nb.nl);
    EXPECT_TRUE(r.m_error);
    EXPECT_NE(r.m_message.find("sgate type 45"), std::string::npos) << r.m_message;
  }
}

TEST(SimOperators, CombinationalCycleIsRejectedNamingItsNodes) {
  NB nb;
  S a = nb.in("a");
  auto* g1 = new CDB_SGATE_COMB("g1", CDB_COMB_AND);
  auto* g2 = new CDB_SGATE_COMB("g2", CDB_COMB_OR);
  nb.nl->add_node(g1);
  nb.nl->add_node(g2);
  connect(g1->create_input_term(), a);
  connect(g1->create_input_term(), S{g2->get_output_term(0)});
  connect(g2->create_input_term(), S{g1->get_output_term(0)});
  nb.out("y", S{g2->get_output_term(0)});
  try {
    SIM_NETLIST s(*nb.nl);
    FAIL() << "cycle not found";
  } catch (const SIM_NETLIST_ERROR& e) {
    std::string t = e.what();
    EXPECT_NE(t.find("combinational cycle"), std::string::npos) << t;
    EXPECT_NE(t.find("UID " + g1->get_debug_name()), std::string::npos) << t;
    EXPECT_NE(t.find("UID " + g2->get_debug_name()), std::string::npos) << t;
  }
}

// ---------------------------------------------------------------------------------------------
// WYSIWYG cells
// ---------------------------------------------------------------------------------------------

constexpr unsigned LCELL = RTL_WYS_LCELL, PLM = RTL_WYS_PLM_COMB, ARITH = RTL_WYS_MODE_ARITHMETIC;

// One-bit cells over (A, B, cin): every quoted 16-bit mask, carry (port 0) and sum (port 9).
TEST(SimCells, OneBitCellMasks) {
  struct C {
    const char* name;
    uint64_t mask;
    std::vector<unsigned> modes;
    std::function<unsigned(bool a, bool b, bool c)> ref;  // bit 0 carry, bit 1 sum
  };
  auto cs = [](bool carry, bool sum) { return unsigned(carry) | unsigned(sum) << 1; };
  auto maj = [](bool a, bool b, bool c) { return (a && b) || (a && c) || (b && c); };
  const C cases[] = {
      {"0x96E8 full adder", 0x96E8, {ARITH, 4}, [&](bool a, bool b, bool c) { return cs(maj(a, b, c), a ^ b ^ c); }},
      {"0x69E8 inverted sum", 0x69E8, {ARITH, 4}, [&](bool a, bool b, bool c) { return cs(maj(a, b, c), !(a ^ b ^ c)); }},
      {"0xD4D4 less-than bit", 0xD4D4, {ARITH, 4},
       [&](bool a, bool b, bool c) { bool lt = (!a && b) || (a == b && c); return cs(lt, lt); }},
      {"0xAAD4 viterbi A", 0xAAD4, {ARITH, 8}, [&](bool a, bool b, bool c) { return cs(maj(!a, b, c), a); }},
      {"0x55D4 viterbi not A", 0x55D4, {ARITH, 8}, [&](bool a, bool b, bool c) { return cs(maj(!a, b, c), !a); }},
      {"0xCCD4 viterbi B", 0xCCD4, {ARITH, 8}, [&](bool a, bool b, bool c) { return cs(maj(!a, b, c), b); }},
      {"0x33D4 viterbi not B", 0x33D4, {ARITH, 8}, [&](bool a, bool b, bool c) { return cs(maj(!a, b, c), !b); }},
      {"0xF0FF chain end", 0xF0FF, {ARITH, 4}, [&](bool, bool, bool c) { return cs(true, c); }},
      // Translated carry-sum cells (modes 1, 4, 105, no arithmetic flag).
      {"0x5AA0 A + cin", 0x5AA0, {1, 4, 105}, [&](bool a, bool, bool c) { return cs(a && c, a ^ c); }},
      {"0xA5FA A + cin + 1", 0xA5FA, {1, 4, 105}, [&](bool a, bool, bool c) { return cs(a || c, !(a ^ c)); }},
      {"0x6688 A + B", 0x6688, {1, 4, 105}, [&](bool a, bool b, bool) { return cs(a && b, a ^ b); }},
      {"0x99EE A + B + 1", 0x99EE, {1, 4, 105}, [&](bool a, bool b, bool) { return cs(a || b, !(a ^ b)); }},
  };
  for (const C& c : cases) {
    NB nb;
    S a = nb.in("a"), b = nb.in("b"), ci = nb.in("cin");
    CDB_SGATE_WYSIWYG* cell = nb.wys(LCELL, c.mask, c.modes, {{12, a}, {13, b}, {2, ci}}, {0, 9});
    nb.out("carry", NB::wo(cell, 0));
    nb.out("sum", NB::wo(cell, 9));
    EXPECT_EQ(cdb_wys_cell_function(cell), CDB_WYS_FUNC_LCELL_ARITH) << c.name;
    EXPECT_TRUE(same_as(*nb.nl, [&](uint64_t v) { return uint64_t(c.ref(bit(v, 0), bit(v, 1), bit(v, 2))); }))
        << c.name;
  }
}

// Normal-mode logic cells: 0xCCAA (3:1 MUX register cell, modes 8 and 104) is D ? B : A over
// (A, B, C, D); a cell flagged arithmetic but in mode 104 is a LUT too.
TEST(SimCells, NormalModeLogicCells) {
  for (const std::vector<unsigned>& modes : {std::vector<unsigned>{8, 104}, std::vector<unsigned>{ARITH, 104},
                                             std::vector<unsigned>{}}) {
    NB nb;
    std::vector<S> in = nb.bus("i", 4);
    CDB_SGATE_WYSIWYG* cell = nb.wys(LCELL, 0xCCAA, modes, {{12, in[0]}, {13, in[1]}, {14, in[2]}, {15, in[3]}}, {9});
    nb.out("y", NB::wo(cell, 9));
    EXPECT_EQ(cdb_wys_cell_function(cell), CDB_WYS_FUNC_LCELL_LUT);
    EXPECT_TRUE(same_as(*nb.nl, [](uint64_t v) { return uint64_t(bit(v, 3) ? bit(v, 1) : bit(v, 0)); }));
  }
}

// A chain of one-bit 0x96E8 cells computes the adder; with 0xD4D4 it computes the comparator.
TEST(SimCells, OneBitChainsMatchTheirOperators) {
  for (bool compare : {false, true}) {
    NB ref, cells;
    {
      std::vector<S> a = ref.bus("a", 4), b = ref.bus("b", 4);
      S ci = ref.in("cin");
      CDB_SGATE_OPERATOR* o = ref.op(compare ? CDB_OPER_LESS_THAN : CDB_OPER_ADDITION);
      NB::port_in(o, 1, a);
      NB::port_in(o, 2, b);
      NB::port_in(o, 0, {ci});
      std::vector<S> outs = NB::port_out(o, 3, compare ? 1 : 4);
      for (unsigned i = 0; i < outs.size(); ++i) {
        std::string name = "o";
        name += std::to_string(i);
        ref.out(name, outs[i]);
      }
      if (!compare) ref.out("cout", NB::port_out(o, 4, 1)[0]);
    }
    std::vector<S> a = cells.bus("a", 4), b = cells.bus("b", 4);
    S carry = cells.in("cin");
    for (unsigned i = 0; i < 4; ++i) {
      CDB_SGATE_WYSIWYG* c = cells.wys(LCELL, compare ? 0xD4D4 : 0x96E8, {ARITH, 4},
                                       {{12, a[i]}, {13, b[i]}, {2, carry}}, {0, 9});
      if (!compare) cells.out("o" + std::to_string(i), NB::wo(c, 9));
      if (compare && i == 3) cells.out("o0", NB::wo(c, 9));
      carry = NB::wo(c, 0);
    }
    if (!compare) cells.out("cout", carry);
    EXPECT_TRUE(expect_same_function(*ref.nl, *cells.nl)) << (compare ? "compare" : "add");
  }
}

// ADDSUB on one-bit cells with an invert-A input: data A takes B, data B takes A, INVERTA is the
// control inverted, and the first cell's carry-in is left unconnected (it then reads INVERTA).
TEST(SimCells, InvertAChainIsAnAddSub) {
  NB ref, cells;
  {
    std::vector<S> a = ref.bus("a", 3), b = ref.bus("b", 3);
    S ctl = ref.in("add");
    CDB_SGATE_OPERATOR* o = ref.op(CDB_OPER_ADDSUB);
    NB::port_in(o, 1, a);
    NB::port_in(o, 2, b);
    NB::port_in(o, 6, {ctl});
    std::vector<S> outs = NB::port_out(o, 3, 3);
    for (unsigned i = 0; i < 3; ++i) ref.out("o" + std::to_string(i), outs[i]);
  }
  std::vector<S> a = cells.bus("a", 3), b = cells.bus("b", 3);
  S ctl = cells.in("add");
  S carry;
  for (unsigned i = 0; i < 3; ++i) {
    std::vector<std::pair<unsigned, S>> ins = {{12, b[i]}, {13, a[i]}, {167, ~ctl}};
    if (i) ins.push_back({2, carry});
    CDB_SGATE_WYSIWYG* c = cells.wys(LCELL, 0x96E8, {ARITH, 8}, ins, {0, 9});
    if (!i) c->fetch_create_iterm(2);  // present, unconnected
    cells.out("o" + std::to_string(i), NB::wo(c, 9));
    carry = NB::wo(c, 0);
  }
  EXPECT_TRUE(expect_same_function(*ref.nl, *cells.nl));
}

// Two-bit cell 0xFF00FF00FF00FF00: D0 + E and D1 + F with the carry between the bits.
TEST(SimCells, TwoBitCellAddsTwoBits) {
  NB nb;
  std::vector<S> a = nb.bus("a", 2), b = nb.bus("b", 2);
  S ci = nb.in("cin");
  CDB_SGATE_WYSIWYG* c = nb.wys(LCELL, 0xFF00FF00FF00FF00ull, {ARITH, 4},
                                {{15, a[0]}, {16, b[0]}, {264, a[1]}, {17, b[1]}, {2, ci}}, {9, 248, 0});
  EXPECT_EQ(cdb_wys_cell_function(c), CDB_WYS_FUNC_LCELL_ARITH2);
  nb.out("s0", NB::wo(c, 9));
  nb.out("s1", NB::wo(c, 248));
  nb.out("cout", NB::wo(c, 0));
  EXPECT_TRUE(same_as(*nb.nl, [](uint64_t v) { return bits(v, 0, 2) + bits(v, 2, 2) + bits(v, 4, 1); }));
}

// Pellmar arithmetic cells: plain adder mask, ternary cells, filler and carry cells.
TEST(SimCells, PellmarArithmeticMasks) {
  struct C {
    const char* name;
    uint64_t mask;
    bool shared;
    std::function<unsigned(uint64_t v)> ref;  // inputs d, f, cin, share-in; bit 0 sum, 1 cout, 2 share-out
  };
  auto pack = [](bool s, bool c, bool sh) { return unsigned(s) | unsigned(c) << 1 | unsigned(sh) << 2; };
  const C cases[] = {
      {"0x000000FF0000FF00 d + f", 0x000000FF0000FF00ull, false,
       [&](uint64_t v) { uint64_t s = bit(v, 0) + bit(v, 1) + bit(v, 2); return pack(s & 1, s >> 1, false); }},
      {"0x000000000000FFFF 1 + 1", 0xFFFF, false,
       [&](uint64_t v) { return pack(bit(v, 2), true, false); }},
      {"0x0000FFFF00000000 0 + 0", 0x0000FFFF00000000ull, false,
       [&](uint64_t v) { return pack(bit(v, 2), false, false); }},
      // Shared arithmetic: the lower table (d) plus the shared in; the upper table, read over d,
      // goes to the shared out.
      {"0x0000FF000000FF00 mode 118", 0x0000FF000000FF00ull, true,
       [&](uint64_t v) {
         uint64_t s = bit(v, 0) + bit(v, 3) + bit(v, 2);
         return pack(s & 1, s >> 1, bit(v, 0));
       }},
  };
  for (const C& c : cases) {
    NB nb;
    S d = nb.in("d"), f = nb.in("f"), ci = nb.in("cin"), sh = nb.in("share");
    CDB_SGATE_WYSIWYG* cell = nb.wys(PLM, c.mask, c.shared ? std::vector<unsigned>{CDB_WYSIWYG_SHARED_ARITH} : std::vector<unsigned>{},
                                     {{15, d}, {17, f}, {2, ci}, {271, sh}}, {8, 9, 0, 252});
    nb.out("sum", NB::wo(cell, 8));
    nb.out("cout", NB::wo(cell, 0));
    nb.out("share", NB::wo(cell, 252));
    EXPECT_TRUE(same_as(*nb.nl, [&](uint64_t v) { return uint64_t(c.ref(v)); })) << c.name;
  }
}

// Chains of pellmar cells against their operators: plain adders, ternary adders (0x0000FCC00000C33C
// in mode 118; an extension cell 0xC33C without shared out), and the carry-in cell.
TEST(SimCells, PellmarChainsMatchTheirOperators) {
  // A + B on plain cells (carry-in of bit 0 is an inverted VCC).
  {
    NB ref, cells;
    std::vector<S> a = ref.bus("a", 4), b = ref.bus("b", 4);
    CDB_SGATE_OPERATOR* o = ref.op(CDB_OPER_ADDITION);
    NB::port_in(o, 1, a);
    NB::port_in(o, 2, b);
    std::vector<S> outs = NB::port_out(o, 3, 4);
    for (unsigned i = 0; i < 4; ++i) ref.out("o" + std::to_string(i), outs[i]);
    std::vector<S> ca = cells.bus("a", 4), cb = cells.bus("b", 4);
    S carry = ~VCC;
    for (unsigned i = 0; i < 4; ++i) {
      CDB_SGATE_WYSIWYG* c = cells.wys(PLM, 0x000000FF0000FF00ull, {}, {{15, ca[i]}, {17, cb[i]}, {2, carry}},
                                       {8, 9, 0, 252});
      cells.out("o" + std::to_string(i), NB::wo(c, 8));
      carry = NB::wo(c, 0);
    }
    EXPECT_TRUE(expect_same_function(*ref.nl, *cells.nl)) << "plain";
  }
  // A + B + C on ternary cells; the top cell is an extension cell with the short mask.
  {
    NB ref, cells;
    std::vector<S> a = ref.bus("a", 4), b = ref.bus("b", 4), c = ref.bus("c", 4);
    CDB_SGATE_OPERATOR* ab = ref.op(CDB_OPER_ADDITION);
    NB::port_in(ab, 1, a);
    NB::port_in(ab, 2, b);
    std::vector<S> abo = NB::port_out(ab, 3, 4);
    CDB_SGATE_OPERATOR* abc = ref.op(CDB_OPER_ADDITION);
    NB::port_in(abc, 1, abo);
    NB::port_in(abc, 2, c);
    std::vector<S> outs = NB::port_out(abc, 3, 4);
    for (unsigned i = 0; i < 4; ++i) ref.out("o" + std::to_string(i), outs[i]);
    std::vector<S> ca = cells.bus("a", 4), cb = cells.bus("b", 4), cc = cells.bus("c", 4);
    S carry = GND, share = GND;
    for (unsigned i = 0; i < 4; ++i) {
      uint64_t mask = i == 3 ? 0xC33C : 0x0000FCC00000C33Cull;
      CDB_SGATE_WYSIWYG* cell = cells.wys(PLM, mask, {CDB_WYSIWYG_SHARED_ARITH},
                                          {{15, ca[i]}, {14, cb[i]}, {13, cc[i]}, {2, carry}, {271, share}},
                                          {8, 9, 0, 252});
      cells.out("o" + std::to_string(i), NB::wo(cell, 8));
      carry = NB::wo(cell, 0);
      share = NB::wo(cell, 252);
    }
    EXPECT_TRUE(expect_same_function(*ref.nl, *cells.nl)) << "ternary";
  }
  // The carry-in cell: port 15 VCC, port 17 the signal, no carry in: its carry out is the signal.
  {
    NB nb;
    S x = nb.in("x");
    CDB_SGATE_WYSIWYG* c = nb.wys(PLM, 0x000000FF0000FF00ull, {}, {{15, VCC}, {17, x}}, {8, 9, 0, 252});
    nb.out("carry", NB::wo(c, 0));
    EXPECT_TRUE(same_as(*nb.nl, [](uint64_t v) { return v; }));
  }
}

// The compare chain: 0xF0F0F0F0AAAAAAAA cells (A on port 14, B on port 12, port 17 VCC) and an
// end cell 0x000000000000FFFF give A < B on the end cell's sum, and A[i] on each port 9.
TEST(SimCells, PellmarCompareChain) {
  NB nb;
  std::vector<S> a = nb.bus("a", 3), b = nb.bus("b", 3);
  S carry = ~VCC;
  for (unsigned i = 0; i < 3; ++i) {
    CDB_SGATE_WYSIWYG* c = nb.wys(PLM, 0xF0F0F0F0AAAAAAAAull, {}, {{14, a[i]}, {12, b[i]}, {17, VCC}, {2, carry}},
                                  {8, 9, 0, 252});
    nb.out("athru" + std::to_string(i), NB::wo(c, 9));
    carry = NB::wo(c, 0);
  }
  CDB_SGATE_WYSIWYG* end = nb.wys(PLM, 0xFFFF, {}, {{2, carry}}, {8, 9, 0, 252});
  nb.out("lt", NB::wo(end, 8));
  EXPECT_TRUE(same_as(*nb.nl, [](uint64_t v) {
    const uint64_t a = bits(v, 0, 3), b = bits(v, 3, 3);
    return a | uint64_t(a < b) << 3;
  }));
}

// The 7-input LUT cell 0xFF00FF00F0F0D8D8 in mode 120: p ? a : (q ? b : (r ? c : z)) with
// p=17, q=16, r=12, a=15, b=18, c=13, z=14.
TEST(SimCells, SevenInputLutCell) {
  NB nb;
  S p = nb.in("p"), q = nb.in("q"), r = nb.in("r"), a = nb.in("a"), b = nb.in("b"), c = nb.in("c"), z = nb.in("z");
  CDB_SGATE_WYSIWYG* cell = nb.wys(PLM, 0xFF00FF00F0F0D8D8ull, {CDB_WYS_MODE_LUT7},
                                   {{17, p}, {16, q}, {12, r}, {15, a}, {18, b}, {13, c}, {14, z}}, {9, 8, 0, 252});
  nb.out("y", NB::wo(cell, 9));
  EXPECT_TRUE(same_as(*nb.nl, [](uint64_t v) {
    const bool p = bit(v, 0), q = bit(v, 1), r = bit(v, 2), a = bit(v, 3), b = bit(v, 4), c = bit(v, 5), z = bit(v, 6);
    return uint64_t(p ? a : (q ? b : (r ? c : z)));
  }));
}

// The 8:1 mux on pellmar cells, three-cell and two-cell forms, against the mux operator.
TEST(SimCells, EightToOneMuxCells) {
  auto reference = [](NB& nb) {
    std::vector<S> d = nb.bus("d", 8), s = nb.bus("s", 3);
    CDB_SGATE_OPERATOR* m = nb.op(CDB_OPER_MUX);
    NB::port_in(m, 1, s);
    NB::port_in(m, 2, d);
    nb.out("y", NB::port_out(m, 3, 1)[0]);
  };
  NB ref;
  reference(ref);
  {
    NB nb;
    std::vector<S> d = nb.bus("d", 8), s = nb.bus("s", 3);
    CDB_SGATE_WYSIWYG* m8a = nb.wys(PLM, 0x7654321076543210ull, {}, {{12, s[0]}, {13, s[1]}, {14, d[0]}, {15, d[1]}, {16, d[2]}}, {9, 8, 0, 252});
    CDB_SGATE_WYSIWYG* m8b = nb.wys(PLM, 0x7654321076543210ull, {}, {{12, s[0]}, {13, s[1]}, {14, d[4]}, {15, d[5]}, {16, d[6]}}, {9, 8, 0, 252});
    CDB_SGATE_WYSIWYG* m8h = nb.wys(PLM, 0xF7F7F7808080F780ull, {CDB_WYS_MODE_LUT7},
                                    {{12, s[0]}, {13, s[1]}, {14, d[3]}, {15, NB::wo(m8a, 9)}, {16, s[2]},
                                     {17, NB::wo(m8b, 9)}, {18, d[7]}},
                                    {9, 8, 0, 252});
    nb.out("y", NB::wo(m8h, 9));
    EXPECT_TRUE(expect_same_function(*ref.nl, *nb.nl)) << "three cells";
  }
  {
    NB nb;
    std::vector<S> d = nb.bus("d", 8), s = nb.bus("s", 3);
    CDB_SGATE_WYSIWYG* m8t = nb.wys(PLM, 0xFF00FF00CCF0AAF0ull, {CDB_WYS_MODE_LUT7},
                                    {{12, d[1]}, {13, d[3]}, {14, d[0]}, {15, s[0]}, {16, s[1]}, {17, s[2]}, {18, d[2]}},
                                    {9, 8, 0, 252});
    CDB_SGATE_WYSIWYG* m8h = nb.wys(PLM, 0xCCFFAAFFF000F000ull, {CDB_WYS_MODE_LUT7},
                                    {{12, d[5]}, {13, d[7]}, {14, d[4]}, {15, s[2]}, {16, s[1]},
                                     {17, NB::wo(m8t, 9)}, {18, d[6]}},
                                    {9, 8, 0, 252});
    nb.out("y", NB::wo(m8h, 9));
    EXPECT_TRUE(expect_same_function(*ref.nl, *nb.nl)) << "two cells";
  }
}

TEST(SimCells, UnknownCellKindIsRejected) {
  NB nb;
  CDB_SGATE_WYSIWYG* mac = nb.wys(379, 0, {}, {{12, nb.in("a")}}, {9});
  nb.out("y", NB::wo(mac, 9));
  try {
    SIM_NETLIST s(*nb.nl);
    FAIL();
  } catch (const SIM_NETLIST_ERROR& e) {
    EXPECT_NE(std::string(e.what()).find("cell kind 379"), std::string::npos) << e.what();
  }
}

// A cell whose register takes DATAC as synchronous load data and whose LUT leaves DATAC out may
// load a signal made from its own output: no combinational cycle, and the cell behaves as a LUT
// and a register with that load. A LUT that reads DATAC closes a real cycle and is refused.
TEST(SimCells, LoadDataFromTheCellsOwnOutputIsNoCycleUnlessTheLutReadsIt) {
  const std::string pins =
      "input 1 \"clk\"\ninput 2 \"a\"\ninput 3 \"b\"\ninput 4 \"d\"\ninput 5 \"sl\"\n";
  auto cell = [&](const char* mask) {
    return cdb_read_netlist_string(
        "gwn 1\nnetlist \"cell\" next_id=20\n" + pins + "wys 6 cell=10 modes=8,104 mask=" + mask +
            " outs=2 : 2.0@dataa 3.0@datab 4.0@datad ~5.0@sload 7.0@datac 1.0@clk -@ena GND@aclr\n"
            "  out 0 type=regout\n  out 1 type=combout\nand 7 : 6.1 2.0\n"
            "output 8 \"q\" : 6.0\noutput 9 \"y\" : 6.1\nend\n",
        "cell.gwn");
  };
  // y = d ? b : a; the register loads y & a where sl is low, else takes y.
  std::unique_ptr<CDB_SGATE_NETLIST> plain = cdb_read_netlist_string(
      "gwn 1\nnetlist \"plain\" next_id=20\n" + pins +
          "lut 6 mask=0xCA : 2.0 3.0 4.0\nand 7 : 6.0 2.0\ndff 10 \"r\" : d=6.0 clk=1.0 sload=~5.0 adata=7.0\n"
          "output 8 \"q\" : 10.0\noutput 9 \"y\" : 6.0\nend\n",
      "plain.gwn");
  std::unique_ptr<CDB_SGATE_NETLIST> ignores_c = cell("0x000000000000CCAA");
  SIM_EQUIV_RESULT r = sim_check_equivalence(*ignores_c, *plain);
  EXPECT_TRUE(r.m_equivalent) << r.m_message;
  EXPECT_TRUE(r.m_sequential);
  std::unique_ptr<CDB_SGATE_NETLIST> reads_c = cell("0x000000000000CCAF");
  try {
    SIM_NETLIST s(*reads_c);
    FAIL() << "a LUT that reads its own load data through DATAC closes a cycle";
  } catch (const SIM_NETLIST_ERROR& e) {
    EXPECT_NE(std::string(e.what()).find("combinational cycle"), std::string::npos) << e.what();
  }
}

// ---------------------------------------------------------------------------------------------
// Registers over cycles
// ---------------------------------------------------------------------------------------------

// Drives named pins of a one-word simulation step by step and reads the outputs of pattern 0.
class STEPPER {
 public:
  explicit STEPPER(const CDB_SGATE_NETLIST& nl) : m_sim(nl, 1) {
    for (unsigned i = 0; i < m_sim.num_inputs(); ++i) m_sim.input_words(i)[0] = 0;
    m_sim.reset();
  }
  void set(const std::map<std::string, int>& values) {
    for (const auto& [n, v] : values) {
      int i = m_sim.find_input(n);
      ASSERT_GE(i, 0) << n;
      m_sim.input_words(i)[0] = v ? ~0ull : 0;
    }
    m_sim.settle();
  }
  int get(const std::string& out) {
    int i = m_sim.find_output(out);
    EXPECT_GE(i, 0) << out;
    return i < 0 ? -1 : int(m_sim.output_words(i)[0] & 1);
  }
  void pulse(const std::string& clk) {
    set({{clk, 1}});
    set({{clk, 0}});
  }
  SIM_NETLIST m_sim;
};

struct REG_STEP {
  std::map<std::string, int> set;
  int q;  // expected output after the step
};

// A register with every input on a pin: each row sets pins (the clock rises with "clk" 1) and
// reads Q.
TEST(SimRegisters, EnableSyncAndAsyncControls) {
  NB nb;
  std::map<unsigned, S> ins;
  const char* names[] = {"d", "clk", "aclr", "pre", "ena", "adata", "aload", "sclr", "sload"};
  for (unsigned i = 0; i < 9; ++i) ins[i] = nb.in(names[i]);
  CDB_SGATE_DFF* r = nb.dff(ins);
  nb.out("q", S{r->get_output_term(0)});
  const REG_STEP steps[] = {
      {{}, 0},                                      // powers up low
      {{{"d", 1}, {"ena", 1}}, 0},                  // no edge yet
      {{{"clk", 1}}, 1},                            // rising edge takes D
      {{{"clk", 0}, {"d", 0}}, 1},                  // falling edge: nothing
      {{{"ena", 0}, {"clk", 1}}, 1},                // disabled: holds
      {{{"clk", 0}, {"ena", 1}, {"sclr", 1}, {"d", 1}}, 1},
      {{{"clk", 1}}, 0},                            // synchronous clear
      {{{"clk", 0}, {"sclr", 0}, {"sload", 1}, {"adata", 1}, {"d", 0}}, 0},
      {{{"clk", 1}}, 1},                            // synchronous load takes the load data
      {{{"clk", 0}, {"sclr", 1}, {"adata", 1}}, 1},
      {{{"clk", 1}}, 0},                            // clear wins over load
      {{{"clk", 0}, {"sclr", 0}, {"sload", 0}, {"ena", 0}, {"pre", 1}}, 1},   // preset at once
      {{{"pre", 0}}, 1},                            // and it sticks
      {{{"aclr", 1}}, 0},                           // clear at once
      {{{"pre", 1}}, 0},                            // clear wins over preset
      {{{"aclr", 0}, {"pre", 0}}, 0},
      {{{"aload", 1}, {"adata", 1}}, 1},            // asynchronous load follows the data
      {{{"adata", 0}}, 0},
      {{{"adata", 1}, {"pre", 1}}, 1},
      {{{"adata", 0}}, 1},                          // preset wins over load
      {{{"pre", 0}}, 0},
      {{{"aload", 0}, {"ena", 1}, {"d", 1}}, 0},    // state kept from the load
      {{{"clk", 1}, {"aclr", 1}}, 0},               // an edge during a clear is lost
      {{{"clk", 0}, {"aclr", 0}}, 0},
  };
  STEPPER st(*nb.nl);
  for (size_t i = 0; i < std::size(steps); ++i) {
    st.set(steps[i].set);
    EXPECT_EQ(st.get("q"), steps[i].q) << "step " << i;
  }
}

TEST(SimRegisters, PowerUpLevelsAndUnusedInputs) {
  struct C {
    bool high, dont_care;
    int q0;
  };
  for (const C& c : {C{false, false, 0}, C{true, false, 1}, C{true, true, 0}, C{false, true, 0}}) {
    NB nb;
    S d = nb.in("d"), clk = nb.in("clk");
    CDB_SGATE_DFF* r = nb.dff({{0, d}, {1, clk}}, c.high);  // every other input unconnected
    if (c.dont_care) r->set_power_up_dont_care(true);
    nb.out("q", S{r->get_output_term(0)});
    STEPPER st(*nb.nl);
    EXPECT_EQ(st.get("q"), c.q0);
    st.set({{"d", !c.q0}});
    st.pulse("clk");
    EXPECT_EQ(st.get("q"), !c.q0) << "unconnected enable counts as enabled";
  }
}

// A clock gated by an enable, a negative-edge register and a ripple counter of registers clocked
// by registers.
TEST(SimRegisters, GatedDerivedAndRippleClocks) {
  NB nb;
  S clk = nb.in("clk"), en = nb.in("en"), d = nb.in("d");
  S gclk = nb.comb(CDB_COMB_AND, {clk, en});
  CDB_SGATE_DFF* gated = nb.dff({{0, d}, {1, gclk}});
  nb.out("gated", S{gated->get_output_term(0)});
  CDB_SGATE_DFF* neg = nb.dff({{0, d}, {1, ~clk}});
  nb.out("neg", S{neg->get_output_term(0)});
  S q_prev;
  for (unsigned i = 0; i < 3; ++i) {
    CDB_SGATE_DFF* r = nb.dff({});
    connect(r->get_input_term(0), ~S{r->get_output_term(0)});
    connect(r->get_input_term(1), i == 0 ? clk : ~q_prev);
    q_prev = S{r->get_output_term(0)};
    nb.out("c" + std::to_string(i), q_prev);
  }
  STEPPER st(*nb.nl);
  EXPECT_TRUE(st.m_sim.input_is_clock(st.m_sim.find_input("clk")));
  EXPECT_FALSE(st.m_sim.input_is_clock(st.m_sim.find_input("d")));
  st.set({{"d", 1}, {"en", 0}});
  st.set({{"clk", 1}});
  EXPECT_EQ(st.get("gated"), 0) << "gated off";
  EXPECT_EQ(st.get("neg"), 0) << "no falling edge yet";
  st.set({{"clk", 0}});
  EXPECT_EQ(st.get("neg"), 1) << "falling edge";
  st.set({{"en", 1}});
  st.set({{"clk", 1}});
  EXPECT_EQ(st.get("gated"), 1) << "gated on";
  st.set({{"clk", 0}});
  // The counter has counted two rising edges; count on to 7 and wrap.
  for (unsigned n = 2; n < 10; ++n) {
    const unsigned v = st.get("c0") | st.get("c1") << 1 | st.get("c2") << 2;
    EXPECT_EQ(v, n % 8) << "after " << n << " edges";
    st.pulse("clk");
  }
}

// Registers inside cells: the pellmar register cell and a registered one-bit adder cell.
TEST(SimRegisters, CellRegisters) {
  NB nb;
  S din = nb.in("din"), clk = nb.in("clk"), ena = nb.in("ena"), sclr = nb.in("sclr"), sload = nb.in("sload"),
    ldata = nb.in("ldata"), aclr = nb.in("aclr");
  CDB_SGATE_WYSIWYG* ff = nb.wys(RTL_WYS_PLM_FF, 0, {},
                                 {{19, din}, {7, clk}, {8, ena}, {29, sclr}, {31, sload}, {0, ldata}, {6, aclr}}, {10});
  ff->m_power_up = 0x02;
  nb.out("q", NB::wo(ff, 10));
  // A registered adder bit: sum of a + b, synchronous load data on data C.
  S a = nb.in("a"), b = nb.in("b");
  CDB_SGATE_WYSIWYG* add = nb.wys(LCELL, 0x96E8, {ARITH, 8},
                                  {{12, a}, {13, b}, {2, GND}, {7, clk}, {31, sload}, {14, ldata}}, {10, 0});
  nb.out("sumq", NB::wo(add, 10));
  EXPECT_TRUE(ff->is_ff() && ff->is_lcell_ff());
  EXPECT_TRUE(add->is_lcell_ff());
  STEPPER st(*nb.nl);
  EXPECT_EQ(st.get("q"), 1) << "powers up high";
  EXPECT_EQ(st.get("sumq"), 0);
  st.set({{"din", 0}, {"ena", 1}, {"a", 1}});
  st.pulse("clk");
  EXPECT_EQ(st.get("q"), 0);
  EXPECT_EQ(st.get("sumq"), 1);
  st.set({{"sload", 1}, {"ldata", 1}, {"b", 1}});
  st.pulse("clk");
  EXPECT_EQ(st.get("q"), 1) << "synchronous load";
  EXPECT_EQ(st.get("sumq"), 1) << "synchronous load from data C";
  st.set({{"sclr", 1}});
  st.pulse("clk");
  EXPECT_EQ(st.get("q"), 0) << "synchronous clear";
  st.set({{"sclr", 0}, {"sload", 0}, {"din", 1}, {"ena", 0}});
  st.pulse("clk");
  EXPECT_EQ(st.get("q"), 0) << "disabled";
  EXPECT_EQ(st.get("sumq"), 0) << "1 + 1 = 0 carry 1";
  st.set({{"ena", 1}, {"aclr", 1}});
  st.pulse("clk");
  EXPECT_EQ(st.get("q"), 0) << "cleared";
}

// A latch (D, enable, clear, preset) is transparent while enabled; a bidirectional pin is both an
// input and an output of the same name.
TEST(SimRegisters, LatchAndBidirectionalPin) {
  NB nb;
  S d = nb.in("d"), en = nb.in("en"), clr = nb.in("clr"), pre = nb.in("pre");
  auto* latch = new CDB_SGATE_SIMPLE(CDB_SGATE_LATCH_ENUM, "l", 4, 1);
  nb.nl->add_node(latch);
  const S ins[] = {d, en, clr, pre};
  for (unsigned i = 0; i < 4; ++i) connect(latch->get_input_term(i), ins[i]);
  nb.out("q", S{latch->get_output_term(0)});
  auto* io = new CDB_SGATE_IO("pad", CDB_IO_BIDIR);
  nb.nl->add_node(io);
  connect(io->get_input_term(0), ~S{io->get_output_term(0)});
  const REG_STEP steps[] = {
      {{}, 0},
      {{{"d", 1}}, 0},
      {{{"en", 1}}, 1},  // transparent
      {{{"d", 0}}, 0},
      {{{"d", 1}}, 1},
      {{{"en", 0}}, 1},  // holds
      {{{"d", 0}}, 1},
      {{{"clr", 1}, {"pre", 1}}, 0},  // clear wins
      {{{"clr", 0}}, 1},
      {{{"pre", 0}}, 1},
  };
  STEPPER st(*nb.nl);
  EXPECT_TRUE(st.m_sim.is_sequential());
  for (size_t i = 0; i < std::size(steps); ++i) {
    st.set(steps[i].set);
    EXPECT_EQ(st.get("q"), steps[i].q) << "step " << i;
  }
  st.set({{"pad", 1}});
  EXPECT_EQ(st.get("pad"), 0) << "the pad's output sees its input inverted";
}

// The LCELL that wraps a register with SLD/SCLR: mask 0xAAAA (the register takes data A), modes 8
// and 104, load data on data C.
TEST(SimRegisters, WrappedRegisterLcell) {
  NB nb;
  S a = nb.in("a"), c = nb.in("c"), clk = nb.in("clk"), sclr = nb.in("sclr"), sload = nb.in("sload");
  CDB_SGATE_WYSIWYG* cell = nb.wys(LCELL, 0xAAAA, {8, 104},
                                   {{12, a}, {14, c}, {7, clk}, {29, sclr}, {31, sload}}, {10});
  nb.out("q", NB::wo(cell, 10));
  const REG_STEP steps[] = {
      {{{"a", 1}}, 0},
      {{{"clk", 1}}, 1},
      {{{"clk", 0}, {"a", 0}, {"sload", 1}, {"c", 1}}, 1},
      {{{"clk", 1}}, 1},  // loads data C
      {{{"clk", 0}, {"sload", 0}}, 1},
      {{{"clk", 1}}, 0},  // data A again
      {{{"clk", 0}, {"a", 1}, {"sclr", 1}}, 0},
      {{{"clk", 1}}, 0},  // cleared
  };
  STEPPER st(*nb.nl);
  for (size_t i = 0; i < std::size(steps); ++i) {
    st.set(steps[i].set);
    EXPECT_EQ(st.get("q"), steps[i].q) << "step " << i;
  }
}

// ---------------------------------------------------------------------------------------------
// Equivalence
// ---------------------------------------------------------------------------------------------

// A small sequential design: an accumulator with enable and synchronous clear over LUTs and
// gates, and a comb output.
std::unique_ptr<CDB_SGATE_NETLIST> accumulator() {
  NB nb;
  S clk = nb.in("clk"), en = nb.in("en"), clr = nb.in("clr");
  std::vector<S> x = nb.bus("x", 3);
  std::vector<CDB_SGATE_DFF*> regs;
  for (unsigned i = 0; i < 3; ++i) {
    regs.push_back(nb.dff({{1, clk}, {4, en}, {7, clr}}));
    regs.back()->get_output_term(0)->set_instance_name("acc" + std::to_string(i));
  }
  S carry = GND;
  for (unsigned i = 0; i < 3; ++i) {
    S q{regs[i]->get_output_term(0)};
    S sum = nb.lut(3, 0x96, {q, x[i], carry});
    carry = nb.lut(3, 0xE8, {q, x[i], carry});
    connect(regs[i]->get_input_term(0), sum);
    nb.out("q" + std::to_string(i), q);
  }
  nb.out("any", nb.comb(CDB_COMB_OR, {x[0], x[1], x[2]}));
  return std::move(nb.nl);
}

TEST(SimEquiv, NetlistAgainstItsCloneIsEquivalent) {
  std::unique_ptr<CDB_SGATE_NETLIST> acc = accumulator();
  std::unique_ptr<CDB_SGATE_NETLIST> copy = clone_netlist(*acc);
  EXPECT_EQ(copy->get_node_count(), acc->get_node_count());
  EXPECT_EQ(cdb_check_netlist(copy.get()), "");
  SIM_EQUIV_OPTIONS opt;
  opt.m_compare_registers = true;
  SIM_EQUIV_RESULT r = sim_check_equivalence(*acc, *copy, opt);
  EXPECT_TRUE(r.m_equivalent) << r.m_message;
  EXPECT_TRUE(r.m_sequential);
  EXPECT_TRUE(r.m_exhaustive);  // 5 data inputs: every vector at every cycle
  EXPECT_EQ(r.m_num_registers_compared, 3u);
  EXPECT_GE(r.m_vectors, 10000u);
  EXPECT_TRUE(expect_same_function(*acc, *copy));
}

TEST(SimEquiv, NetlistAgainstItsFileRoundTripIsEquivalent) {
  std::unique_ptr<CDB_SGATE_NETLIST> acc = accumulator();
  std::unique_ptr<CDB_SGATE_NETLIST> back = cdb_read_netlist_string(cdb_write_netlist_string(acc.get()), "acc.gwn");
  SIM_EQUIV_OPTIONS opt;
  opt.m_compare_registers = true;
  EXPECT_TRUE(expect_same_function(*acc, *back, opt));
}

// The command behind "gwhost equiv A B".
TEST(SimEquiv, CommandReadsFilesAndGivesTheVerdict) {
  std::unique_ptr<CDB_SGATE_NETLIST> acc = accumulator();
  std::unique_ptr<CDB_SGATE_NETLIST> other = clone_netlist(*acc);
  for (auto it = other->begin_node_list(); it != other->end_node_list(); ++it)
    if (CDB_SGATE_DFF* d = (*it)->cast_to_dff()) d->set_power_up_high(true);
  const std::string a = std::string(GW_BINARY_DIR) + "/sim_equiv_a.gwn";
  const std::string b = std::string(GW_BINARY_DIR) + "/sim_equiv_b.gwn";
  cdb_write_netlist_file(acc.get(), a);
  cdb_write_netlist_file(other.get(), b);
  std::ostringstream same, differ, missing;
  EXPECT_EQ(sim_equiv_command(a, a, same), 0);
  // A sequential check proves nothing: it says what it did.
  EXPECT_NE(same.str().find("equal on "), std::string::npos) << same.str();
  EXPECT_NE(same.str().find(" cycles from power-up"), std::string::npos) << same.str();
  EXPECT_NE(same.str().find("; 6 inputs, 4 outputs"), std::string::npos) << same.str();
  EXPECT_EQ(same.str().find("equivalent"), std::string::npos) << same.str();
  EXPECT_EQ(sim_equiv_command(a, b, differ), 1);
  EXPECT_NE(differ.str().find("not equivalent: output \"q0\" differs at cycle 0 after power-up"),
            std::string::npos) << differ.str();
  EXPECT_EQ(sim_equiv_command(a, a + ".missing", missing), 2);
  EXPECT_NE(missing.str().find("error: "), std::string::npos) << missing.str();
}

TEST(SimEquiv, FlippedLutBitIsFoundWithItsVector) {
  NB nb;
  std::vector<S> in = nb.bus("i", 4);
  CDB_SGATE_LUT* l = nb.lut_node(4, 0x6996, in);
  nb.out("parity", S{l->get_output_term(0)});
  std::unique_ptr<CDB_SGATE_NETLIST> copy = clone_netlist(*nb.nl);
  const unsigned row = 11;
  for (auto it = copy->begin_node_list(); it != copy->end_node_list(); ++it)
    if (CDB_SGATE_LUT* c = (*it)->cast_to_lut())
      c->set_lut_mask(CDB_LUTMASK(4, c->get_lut_mask().get_value() ^ (1ull << row)));
  SIM_EQUIV_RESULT r = sim_check_equivalence(*nb.nl, *copy);
  ASSERT_FALSE(r.m_equivalent);
  EXPECT_FALSE(r.m_error);
  EXPECT_EQ(r.m_signal, "output \"parity\"");
  EXPECT_EQ(r.m_value_a, 1);
  EXPECT_EQ(r.m_value_b, 0);
  ASSERT_EQ(r.m_inputs.size(), 4u);
  unsigned got = 0;
  for (unsigned i = 0; i < 4; ++i) got |= unsigned(r.m_inputs[i].second) << i;
  EXPECT_EQ(got, row);
  EXPECT_NE(r.m_message.find("i0=1 i1=1 i2=0 i3=1"), std::string::npos) << r.m_message;
  EXPECT_FALSE(expect_same_function(*nb.nl, *copy));
}

TEST(SimEquiv, SwappedRegisterInputsAreFound) {
  struct C {
    const char* what;
    unsigned x, y;  // register inputs whose connections are exchanged
  };
  for (const C& c : {C{"D and enable", CDB_DFF_D, CDB_DFF_ENA}, C{"enable and sclr", CDB_DFF_ENA, CDB_DFF_SCLR}}) {
    std::unique_ptr<CDB_SGATE_NETLIST> acc = accumulator();
    std::unique_ptr<CDB_SGATE_NETLIST> copy = clone_netlist(*acc);
    for (auto it = copy->begin_node_list(); it != copy->end_node_list(); ++it)
      if (CDB_SGATE_DFF* d = (*it)->cast_to_dff()) {
        CDB_SGATE_ITERM* tx = d->get_input_term(c.x);
        CDB_SGATE_ITERM* ty = d->get_input_term(c.y);
        CDB_SGATE_OTERM* sx = tx->get_source();
        CDB_SGATE_OTERM* sy = ty->get_source();
        sy->insert_fanout(tx);
        sx->insert_fanout(ty);
        break;
      }
    SIM_EQUIV_RESULT r = sim_check_equivalence(*acc, *copy);
    EXPECT_FALSE(r.m_equivalent) << c.what;
    EXPECT_FALSE(r.m_error) << r.m_message;
    EXPECT_NE(r.m_message.find("cycle"), std::string::npos) << r.m_message;
  }
}

TEST(SimEquiv, WrongPowerUpLevelIsFoundAtPowerUp) {
  std::unique_ptr<CDB_SGATE_NETLIST> acc = accumulator();
  std::unique_ptr<CDB_SGATE_NETLIST> copy = clone_netlist(*acc);
  for (auto it = copy->begin_node_list(); it != copy->end_node_list(); ++it)
    if (CDB_SGATE_DFF* d = (*it)->cast_to_dff()) {
      d->set_power_up_high(true);
      break;
    }
  SIM_EQUIV_RESULT r = sim_check_equivalence(*acc, *copy);
  ASSERT_FALSE(r.m_equivalent);
  EXPECT_EQ(r.m_cycle, 0u);
  EXPECT_NE(r.m_message.find("after power-up"), std::string::npos) << r.m_message;
  EXPECT_EQ(r.m_signal, "output \"q0\"");
}

TEST(SimEquiv, PinsMissingOnOneSideMakeTheNetlistsIncomparable) {
  std::unique_ptr<CDB_SGATE_NETLIST> acc = accumulator();
  std::unique_ptr<CDB_SGATE_NETLIST> copy = clone_netlist(*acc);
  auto* extra = new CDB_SGATE_IO("extra", CDB_IO_OUTPUT);
  copy->add_node(extra);
  extra->get_input_term(0)->set_vcc();
  SIM_EQUIV_RESULT r = sim_check_equivalence(*acc, *copy);
  EXPECT_FALSE(r.m_equivalent);
  EXPECT_TRUE(r.m_error) << "nothing was compared";
  EXPECT_EQ(r.m_message, "output pin \"extra\" exists only in netlist B");
}

// Register states differ while the outputs agree: found only when registers are compared.
TEST(SimEquiv, RegisterComparisonOnRequest) {
  auto build = [](bool flip) {
    NB nb;
    S clk = nb.in("clk"), d = nb.in("d");
    CDB_SGATE_DFF* r = nb.dff({{0, flip ? ~d : d}, {1, clk}}, flip);
    r->get_output_term(0)->set_instance_name("r");
    S q{r->get_output_term(0)};
    nb.out("q", flip ? ~q : q);
    return std::move(nb.nl);
  };
  auto a = build(false), b = build(true);
  EXPECT_TRUE(expect_same_function(*a, *b)) << "the same outputs";
  SIM_EQUIV_OPTIONS opt;
  opt.m_compare_registers = true;
  SIM_EQUIV_RESULT r = sim_check_equivalence(*a, *b, opt);
  EXPECT_FALSE(r.m_equivalent);
  EXPECT_EQ(r.m_signal, "register \"r\"");
}

// More than 16 inputs: random vectors, still deterministic and still finding an inverted input.
TEST(SimEquiv, RandomVectorsForWideNetlists) {
  auto build = [](bool mutate) {
    NB nb;
    std::vector<S> in = nb.bus("i", 20);
    S acc = in[0];
    for (unsigned i = 1; i < 20; ++i) acc = nb.comb(i % 3 ? CDB_COMB_XOR : CDB_COMB_OR, {acc, mutate && i == 17 ? ~in[i] : in[i]});
    nb.out("y", acc);
    return std::move(nb.nl);
  };
  auto a = build(false), b = build(true);
  SIM_EQUIV_RESULT same = sim_check_equivalence(*a, *clone_netlist(*a));
  EXPECT_TRUE(same.m_equivalent);
  EXPECT_FALSE(same.m_exhaustive);
  EXPECT_GE(same.m_vectors, 10000u);
  SIM_EQUIV_RESULT r1 = sim_check_equivalence(*a, *b), r2 = sim_check_equivalence(*a, *b);
  EXPECT_FALSE(r1.m_equivalent);
  EXPECT_EQ(r1.m_message, r2.m_message);
}

// The select lines of a SELECT are taken to be one-hot: with none or several active its output is
// unknown, whatever the node's m_sel_none_dont_care says. Unknowns of the reference accept any
// value of B (not the other way round), and the check counts the vectors that had one.
TEST(SimEquiv, SelectIsFreeUnlessExactlyOneLineIsActive) {
  auto selector = [](bool flag) {
    NB nb;
    std::vector<S> s = nb.bus("s", 2), d = nb.bus("d", 2);
    CDB_SGATE_OPERATOR* o = nb.op(CDB_OPER_SELECT);
    o->m_sel_none_dont_care = flag;
    NB::port_in(o, 1, s);
    NB::port_in(o, 2, d);
    nb.out("y", NB::port_out(o, 3, 1)[0]);
    return std::move(nb.nl);
  };
  // The sum of products, but 1 when no line is active.
  auto pos = []() {
    NB nb;
    std::vector<S> s = nb.bus("s", 2), d = nb.bus("d", 2);
    nb.out("y", nb.comb(CDB_COMB_OR, {nb.comb(CDB_COMB_AND, {s[0], d[0]}), nb.comb(CDB_COMB_AND, {s[1], d[1]}),
                                      nb.comb(CDB_COMB_AND, {~s[0], ~s[1]})}));
    return std::move(nb.nl);
  };
  // A MUX stick that passes d0 unless s1 is active: d1 when both are.
  auto stick = []() {
    NB nb;
    std::vector<S> s = nb.bus("s", 2), d = nb.bus("d", 2);
    nb.out("y", nb.mux(d[0], d[1], s[1]));
    return std::move(nb.nl);
  };
  auto with_flag = selector(true), without_flag = selector(false), p = pos(), m = stick();
  struct CASE {
    const char* what;
    const CDB_SGATE_NETLIST *a, *b;
  } equal[] = {
      {"none active is free", with_flag.get(), p.get()},
      {"the flag makes no difference", without_flag.get(), p.get()},
      {"several active are free", without_flag.get(), m.get()},
      {"unknown against unknown", with_flag.get(), without_flag.get()},
  };
  for (const CASE& c : equal) {
    SIM_EQUIV_RESULT r = sim_check_equivalence(*c.a, *c.b);
    EXPECT_TRUE(r.m_equivalent) << c.what << ": " << r.m_message;
    EXPECT_EQ(r.m_unknown_vectors, 8u) << c.what << ": s = 00 or 11, d free";
    EXPECT_NE(r.m_message.find("8 vectors had an X in netlist A"), std::string::npos) << r.m_message;
  }
  SIM_EQUIV_RESULT reverse = sim_check_equivalence(*p, *with_flag);
  EXPECT_FALSE(reverse.m_equivalent) << "an unknown in B is not accepted";
  EXPECT_FALSE(reverse.m_error);
  EXPECT_EQ(reverse.m_value_b, -1);
  SIM_EQUIV_RESULT plain = sim_check_equivalence(*p, *p);
  EXPECT_TRUE(plain.m_equivalent);
  EXPECT_EQ(plain.m_message.find("had an X"), std::string::npos) << "no count without unknowns";
}

// A SELECT over three of the four outputs of a 2-to-4 decoder: no line is active for address 3, so
// the SELECT is free there, and a rewrite that passes a data input instead has the same function.
TEST(SimEquiv, DecoderFedSelectIsFreeWhereNoLineIsActive) {
  auto build = [](bool rewritten) {
    NB nb;
    std::vector<S> a = nb.bus("a", 2), d = nb.bus("d", 3);
    if (rewritten) {
      nb.out("y", nb.mux(nb.mux(d[0], d[1], a[0]), d[2], a[1]));  // d2 for address 3
    } else {
      CDB_SGATE_OPERATOR* dec = nb.op(CDB_OPER_DECODE);
      NB::port_in(dec, 1, a);
      std::vector<S> lines = NB::port_out(dec, 3, 4);
      CDB_SGATE_OPERATOR* sel = nb.op(CDB_OPER_SELECT);
      NB::port_in(sel, 1, {lines[0], lines[1], lines[2]});
      NB::port_in(sel, 2, d);
      nb.out("y", NB::port_out(sel, 3, 1)[0]);
    }
    return std::move(nb.nl);
  };
  auto before = build(false), after = build(true);
  // The simulator: unknown exactly for address 3, else the selected data.
  EXPECT_TRUE(same_as(*before, [](uint64_t v) { return (v & 3) == 3 ? 0 : (v >> (2 + (v & 3))) & 1; },
                      [](uint64_t v) { return uint64_t((v & 3) == 3); }));
  SIM_EQUIV_RESULT r = sim_check_equivalence(*before, *after);
  EXPECT_TRUE(r.m_equivalent) << r.m_message;
  EXPECT_TRUE(r.m_exhaustive);
  EXPECT_EQ(r.m_vectors, 32u);
  EXPECT_EQ(r.m_unknown_vectors, 8u);
  EXPECT_EQ(r.m_message, "equivalent (exhaustive): all 32 input vectors; 5 inputs, 1 output; 8 vectors had an X "
                         "in netlist A (any value of B accepted there)");
  SIM_EQUIV_RESULT back = sim_check_equivalence(*after, *before);
  EXPECT_FALSE(back.m_equivalent);
  EXPECT_NE(back.m_message.find("a0=1 a1=1"), std::string::npos) << back.m_message;
}

// Sequential checks count a vector (a stream at a cycle) once when the reference has an X at any
// of the cycle's comparisons. A register loaded from a SELECT without active lines holds an X from
// the first rising edge on: every vector counts, and any register of B is accepted.
TEST(SimEquiv, SequentialChecksCountTheVectorsWithAnX) {
  auto build = [](bool free) {
    NB nb;
    S clk = nb.in("clk"), d = nb.in("d");
    S next = d;
    if (free) {
      CDB_SGATE_OPERATOR* o = nb.op(CDB_OPER_SELECT);
      NB::port_in(o, 1, {GND});
      NB::port_in(o, 2, {d});
      next = NB::port_out(o, 3, 1)[0];
    }
    CDB_SGATE_DFF* r = nb.dff({{0, next}, {1, clk}});
    nb.out("q", S{r->get_output_term(0)});
    nb.out("e", d);
    return std::move(nb.nl);
  };
  auto a = build(true), b = build(false);
  SIM_EQUIV_RESULT r = sim_check_equivalence(*a, *b);
  ASSERT_TRUE(r.m_equivalent) << r.m_message;
  EXPECT_TRUE(r.m_sequential);
  EXPECT_GT(r.m_vectors, 0u);
  EXPECT_EQ(r.m_unknown_vectors, r.m_vectors);
  EXPECT_NE(r.m_message.find(std::to_string(r.m_vectors) + " vectors had an X in netlist A"), std::string::npos)
      << r.m_message;
  EXPECT_EQ(sim_check_equivalence(*b, *b).m_unknown_vectors, 0u);
}

// A don't care flows through gates only where it can matter.
TEST(SimEquiv, UnknownsPropagateThroughGatesPrecisely) {
  NB nb;
  std::vector<S> s = nb.bus("s", 2), d = nb.bus("d", 2);
  S k = nb.in("k");
  CDB_SGATE_OPERATOR* o = nb.op(CDB_OPER_SELECT);
  NB::port_in(o, 1, s);
  NB::port_in(o, 2, d);
  S sel = NB::port_out(o, 3, 1)[0];
  nb.out("and", nb.comb(CDB_COMB_AND, {sel, k}));
  nb.out("mux", nb.mux(sel, d[0], k));
  SIM_NETLIST sim(*nb.nl, 1);
  EXPECT_TRUE(sim.has_unknowns());
  // k = 0 (input 4 is bit 4 of the row): "and" is known whatever the selector gives, "mux" too for k = 1.
  static const uint64_t pat[5] = {0xAAAAAAAAAAAAAAAAull, 0xCCCCCCCCCCCCCCCCull, 0xF0F0F0F0F0F0F0F0ull,
                                  0xFF00FF00FF00FF00ull, 0xFFFF0000FFFF0000ull};
  for (unsigned i = 0; i < 5; ++i) sim.input_words(i)[0] = pat[i];
  sim.evaluate();
  const uint64_t not_one_hot = ~(pat[0] ^ pat[1]);
  EXPECT_EQ(sim.output_unknown(sim.find_output("and"))[0], not_one_hot & pat[4]);
  EXPECT_EQ(sim.output_unknown(sim.find_output("mux"))[0], not_one_hot & ~pat[4]);
  EXPECT_EQ(sim.oterm_unknown(sel.o)[0], not_one_hot);
}

// A large random netlist of gates, LUTs and registers against its clone (and a mutation found).
TEST(SimEquiv, RandomNetlistFuzz) {
  uint64_t seed = 12345;
  auto rnd = [&seed](unsigned n) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return unsigned((seed >> 33) % n);
  };
  NB nb;
  std::vector<S> pool = nb.bus("i", 24);
  S clk = nb.in("clk");
  std::vector<CDB_SGATE_DFF*> regs;
  for (unsigned i = 0; i < 16; ++i) {
    regs.push_back(nb.dff({{1, clk}}));
    pool.push_back(S{regs.back()->get_output_term(0)});
  }
  for (unsigned g = 0; g < 3000; ++g) {
    auto pick = [&]() { S s = pool[rnd(unsigned(pool.size()))]; return rnd(2) ? ~s : s; };
    switch (rnd(4)) {
      case 0: pool.push_back(nb.comb(CDB_COMB_TYPE(rnd(4)), {pick(), pick(), pick()})); break;
      case 1: pool.push_back(nb.lut(4, (uint64_t(rnd(65536))), {pick(), pick(), pick(), pick()})); break;
      case 2: pool.push_back(nb.mux(pick(), pick(), pick())); break;
      default: pool.push_back(nb.comb(CDB_COMB_XOR, {pick(), pick()})); break;
    }
  }
  for (unsigned i = 0; i < regs.size(); ++i) connect(regs[i]->get_input_term(0), pool[pool.size() - 1 - i]);
  for (unsigned i = 0; i < 8; ++i) nb.out("o" + std::to_string(i), pool[pool.size() - 20 - i]);
  std::unique_ptr<CDB_SGATE_NETLIST> copy = clone_netlist(*nb.nl);
  EXPECT_TRUE(expect_same_function(*nb.nl, *copy));
  // Invert the output terminal of the gate that drives output o0.
  for (auto it = copy->begin_node_list(); it != copy->end_node_list(); ++it)
    if ((*it)->get_name() == "o0") {
      CDB_SGATE_OTERM* src = (*it)->get_input_term(0)->get_source();
      src->set_inverted(!src->is_inverted());
    }
  SIM_EQUIV_RESULT r = sim_check_equivalence(*nb.nl, *copy);
  EXPECT_FALSE(r.m_equivalent);
}

}  // namespace

// A plain register's load data is also its asynchronous load's. Without an asynchronous load
// that can load (tied to GND, or unconnected) the data is only the synchronous load's, and a
// register may hold by loading its own output: no combinational cycle for the netlist check or
// the simulator, and the register behaves as one whose data is sl ? q : a. An asynchronous load
// driven or tied to 1 makes the loop a real cycle.
TEST(SimRegisters, HoldThroughTheLoadDataIsNoCycleWithoutAsynchronousLoad) {
  const std::string pins = "input 1 \"clk\"\ninput 2 \"a\"\ninput 3 \"sl\"\ninput 4 \"al\"\n";
  std::unique_ptr<CDB_SGATE_NETLIST> ref = cdb_read_netlist_string(
      "gwn 1\nnetlist \"ref\" next_id=20\n" + pins +
          "mux 6 : 2.0 10.0 3.0\ndff 10 \"r\" : d=6.0 clk=1.0\noutput 8 \"q\" : 10.0\nend\n",
      "ref.gwn");
  struct CASE {
    const char* aload;
    bool cycle;
  };
  for (const CASE& c : {CASE{"GND", false}, CASE{"-", false}, CASE{"4.0", true}, CASE{"VCC", true}}) {
    std::unique_ptr<CDB_SGATE_NETLIST> nl = cdb_read_netlist_string(
        "gwn 1\nnetlist \"hold\" next_id=20\n" + pins + "dff 10 \"r\" : d=2.0 clk=1.0 sload=3.0 adata=10.0 aload=" +
            c.aload + "\noutput 8 \"q\" : 10.0\nend\n",
        "hold.gwn", nullptr, CDB_READ_AS_WRITTEN);
    const std::string problem = cdb_check_netlist(nl.get());
    EXPECT_EQ(problem.find("combinational cycle") != std::string::npos, c.cycle) << c.aload << ": " << problem;
    if (c.cycle) {
      EXPECT_THROW(SIM_NETLIST s(*nl), SIM_NETLIST_ERROR) << c.aload;
    } else {
      EXPECT_TRUE(expect_same_function(*ref, *nl)) << c.aload;
    }
  }
}
