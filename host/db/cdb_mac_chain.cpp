// The chain-out adder, accumulator and systolic function of MAC cells (cdb_mac.h gives the
// definition), and its lowering into multipliers, adders, MUXes and registers: the form the
// simulator evaluates and the writers emit.
#include <algorithm>
#include <string>
#include <vector>

#include "cdb_component.h"
#include "cdb_mac.h"
#include "msg_internal_error.h"

namespace {

// A VALUE always has this many bits, so the helpers index bits 0 to 63 without a length check; the
// one exception is the empty left operand that add() accepts. Carries out of bit 63 are dropped,
// so sums wrap modulo 2^64.
constexpr unsigned k_width = 64;

// A signal as an input terminal sees it: its driver (null for a constant) and its inversion; a
// constant is VCC with the inversion clear and GND with it set.
struct SIGNAL {
  CDB_SGATE_OTERM* m_src = nullptr;
  bool m_inv = true;
};
using VALUE = std::vector<SIGNAL>;  // k_width bits, bit 0 first

SIGNAL zero() { return SIGNAL{nullptr, true}; }

// An absent or unconnected terminal gives the constant `dflt`, which is 0 unless the caller asks
// otherwise. A constant's value is folded into m_inv, so VCC comes back with the inversion clear.
SIGNAL read(const CDB_SGATE_ITERM* t, bool dflt = false) {
  if (!t || !t->is_connected()) return SIGNAL{nullptr, !dflt};
  if (t->get_source()) return SIGNAL{t->get_source(), t->is_inverted()};
  return SIGNAL{nullptr, !t->is_vcc()};
}

bool is_zero(const SIGNAL& s) { return !s.m_src && s.m_inv; }

// The inverse of read(). The inversion flag carries a constant's value as well as a driver's
// polarity: zero() is written as VCC and then inverted, which reads as GND.
void drive(CDB_SGATE_ITERM* t, const SIGNAL& s) {
  if (s.m_src)
    s.m_src->insert_fanout(t);
  else
    t->set_vcc();
  t->set_inverted(s.m_inv);
}

// Connected and not GND: the input is in use.
bool in_use(const CDB_SGATE_ITERM* t) { return t && t->is_connected() && !t->is_gnd(); }

CDB_MAC_MODE_ENUM mode_of(const CDB_SGATE_WYSIWYG_GENERIC* c) {
  return cdb_mac_mode_of_text(c->get_param_string(WYS_PARAM_BASIC_MODE));
}

// The modes whose products this lowering can form into one sum. cdb_mac_check_chain_function
// refuses the others once they ask for a chain function.
bool single_sum_mode(CDB_MAC_MODE_ENUM m) { return m == 2 || m == 5 || m == 7 || m == 9 || m == 13; }

// The result register's clock: 0 none, CDB_MAC_CLK_COUNT for a text that names no clock.
unsigned result_clock(const CDB_SGATE_WYSIWYG_GENERIC* c) {
  // An empty text and the text of clock 0 both give 0, so callers treat either as "no result
  // register".
  const std::string text = c->get_param_string(WYS_PARAM_OUTPUT_CLOCK);
  if (text.empty()) return 0;
  for (unsigned k = 0; k < CDB_MAC_CLK_COUNT; ++k)
    if (text == cdb_mac_clock_text(k)) return k;
  return CDB_MAC_CLK_COUNT;
}

bool chain_out_used(const CDB_SGATE_WYSIWYG_GENERIC* c) {
  // The output bits are taken as contiguous from 0: the first missing bit ends the scan.
  for (unsigned i = 0; i < k_width; ++i) {
    const CDB_SGATE_OTERM* o = c->get_oterm_by_type(DB_OPORT_MAC_CHAIN_OUT, i);
    if (!o) break;
    if (o->has_fanout()) return true;
  }
  return false;
}

// Builds the replacement logic for one cell, then hands the cell's output readers over to it. The
// cell stays in the netlist, because its inputs are read throughout. An object serves one run()
// call, since that call moves the readers away.
class CHAIN_LOWERING {
 public:
  CHAIN_LOWERING(CDB_SGATE_NETLIST* netlist, CDB_SGATE_WYSIWYG_GENERIC* cell) : m_nl(netlist), m_cell(cell) {}

  void run(std::vector<CDB_LOWERED_OUTPUT>* moved) {
    std::vector<CDB_MAC_PRODUCT> products;
    std::string error;
    // The cell may be refused only without an error text; a refusal that gives a reason stops
    // here.
    if (!cdb_mac_describe(m_cell, &products, &error)) CDB_ASSERT(error.empty());
    const CDB_MAC_MODE_ENUM mode = mode_of(m_cell);
    const CDB_SGATE_ITERM* negate = m_cell->get_iterm_by_type(DB_IPORT_MAC_NEGATE, 0);
    // The registers of the result, made first: the accumulator reads them.
    const bool registered = result_clock(m_cell) != 0;
    std::vector<CDB_SGATE_DFF*> result_regs;
    VALUE result(k_width, zero());
    if (registered)
      for (unsigned i = 0; i < k_width; ++i) {
        // Only the Q side is used for now. The D inputs wait until the sum exists, because the
        // accumulator's sum depends on these same outputs.
        result_regs.push_back(new_register("result", i));
        result[i] = SIGNAL{result_regs.back()->get_output_term(0), false};
      }
    // With the chain adder off the chain stays constant 0, and add() then returns the first
    // product without building an adder, unless that product is subtracted.
    VALUE chain(k_width, zero());
    if (m_cell->get_param_bool(WYS_PARAM_USE_CHAINADDER_ENUM))
      for (unsigned i = 0; i < k_width; ++i) chain[i] = read(m_cell->get_iterm_by_type(DB_IPORT_MAC_CHAIN_IN, i));
    VALUE value;
    size_t next = 0;
    // Systolic form: chain-in plus the first product is delayed by one clock before the second
    // product joins it. If products[0] is 6 in one cycle and products[1] is 4 in the next, the sum
    // in that next cycle is 10 plus the delayed chain-in. The negate input plays no part here.
    if (mode == 5) {
      CDB_ASSERT(products.size() == 2);
      VALUE systolic = registers(add(chain, multiply(products[0]), products[0].m_sub), "systolic");
      value = add(systolic, multiply(products[1]), products[1].m_sub);
      next = 2;
    } else {
      value = chain;
      // Products are summed up to and including the first one that names result bits. The index
      // moves past it before the break, so the last loop of run() starts at the products that
      // belong to other ports.
      for (; next < products.size(); ++next) {
        std::vector<const CDB_SGATE_ITERM*> sub = products[next].m_sub;
        // Negate is XORed with the product's own subtract inputs, so a product that is already
        // subtracted is added again when negate is 1. The chain-in value is never negated.
        sub.push_back(negate);
        value = add(value, multiply(products[next]), sub);
        if (!products[next].m_result.empty()) {
          ++next;
          break;
        }
      }
    }
    const CDB_SGATE_ITERM* acc = m_cell->get_iterm_by_type(DB_IPORT_MAC_ACCUMULATE, 0);
    const CDB_SGATE_ITERM* pre = m_cell->get_iterm_by_type(DB_IPORT_MAC_PRELOAD, 0);
    if (in_use(acc) || in_use(pre)) {
      VALUE fb = result;
      // A second register in the feedback path makes the accumulator add the result of two clocks
      // ago, so two interleaved running sums share the hardware.
      if (m_cell->get_param_bool(WYS_PARAM_DOUBLE_ACCUM)) fb = registers(fb, "accum");
      // Without a preload input the position is -1, which matches no bit, so the load value is 0
      // throughout.
      const int64_t position = in_use(pre) ? m_cell->get_param_int(WYS_PARAM_PRELOAD_POSITION) : -1;
      VALUE base(k_width, zero());
      for (unsigned i = 0; i < k_width; ++i) {
        const SIGNAL load = static_cast<int64_t>(i) == position ? read(pre) : zero();
        // Accumulate has priority over preload: at 1 the sum starts from the feedback, at 0 from
        // the load value. With position 5 and preload 1, the load value is 2^5 = 32, added to the
        // current products. If accumulate is unused, no MUX is built.
        base[i] = in_use(acc) ? mux(read(acc), load, fb[i]) : load;
      }
      value = add(base, value, {});
    }
    if (registered) {
      // Closes the feedback loop: the registers made at the start get their D inputs only now.
      for (unsigned i = 0; i < k_width; ++i) drive(result_regs[i]->get_input_term(CDB_DFF_D), value[i]);
    } else {
      result = value;
    }
    // Data-out and chain-out carry the same value, taken after the result register when there is
    // one.
    tap(DB_OPORT_DATA_OUT_A, result, moved);
    tap(DB_OPORT_MAC_CHAIN_OUT, result, moved);
    // Products on another result port (the BX * BY product of mode 2 on families 8 and 41).
    for (; next < products.size(); ++next) {
      VALUE p = multiply(products[next]);
      // The empty left operand stands for 0, so a subtracting product comes out as 0 - p.
      if (!products[next].m_result.empty()) tap_bits(products[next].m_result, add({}, p, products[next].m_sub), moved);
    }
  }

 private:
  CDB_SGATE_OPERATOR* new_op(unsigned kind) {
    auto* op = new CDB_SGATE_OPERATOR(kind == CDB_OPER_MULTIPLY ? "mac_mult" : "mac_add", kind);
    m_nl->add_node(op, true);
    return op;
  }

  // Leaves the D input to the caller. The result, systolic and accumulator registers are all made
  // here, so they share the cell's clock, enable and clear. Bit 3 of the result of a cell named m
  // is called m~result[3].
  CDB_SGATE_DFF* new_register(const char* what, unsigned bit) {
    auto* r = new CDB_SGATE_DFF((m_cell->get_name() + "~" + what + "[" + std::to_string(bit) + "]").c_str());
    m_nl->add_node(r, true);
    drive(r->get_input_term(CDB_DFF_CLK), read(m_cell->get_iterm_by_type(DB_IPORT_MAC_CLK, 0)));
    const CDB_SGATE_ITERM* ena = m_cell->get_iterm_by_type(DB_IPORT_MAC_ENA, 0);
    if (ena && ena->is_connected()) drive(r->get_input_term(CDB_DFF_ENA), read(ena));
    // These registers take bit 1 of the clear port, not bit 0. An unconnected clear or enable
    // leaves the register's own input undriven.
    const CDB_SGATE_ITERM* clr = m_cell->get_iterm_by_type(DB_IPORT_MAC_CLR, 1);
    if (clr && clr->is_connected()) drive(r->get_input_term(CDB_DFF_ACLR), read(clr));
    return r;
  }

  // Delays a whole value by one clock.
  VALUE registers(const VALUE& d, const char* what) {
    VALUE q(k_width, zero());
    for (unsigned i = 0; i < k_width; ++i) {
      CDB_SGATE_DFF* r = new_register(what, i);
      drive(r->get_input_term(CDB_DFF_D), d[i]);
      q[i] = SIGNAL{r->get_output_term(0), false};
    }
    return q;
  }

  // A select of 1 passes d1, which is why the accumulator gives its feedback as d1.
  SIGNAL mux(const SIGNAL& sel, const SIGNAL& d0, const SIGNAL& d1) {
    auto* m = new CDB_SGATE_MUX(nullptr);
    m_nl->add_node(m, true);
    drive(m->get_input_term(CDB_MUX_D0), d0);
    drive(m->get_input_term(CDB_MUX_D1), d1);
    drive(m->get_input_term(CDB_MUX_SEL), sel);
    return SIGNAL{m->get_output_term(0), false};
  }

  // One operand bit list extended to k_width bits by its signedness.
  static VALUE operand(const std::vector<const CDB_SGATE_ITERM*>& bits, bool is_signed) {
    VALUE v(k_width, zero());
    for (unsigned i = 0; i < k_width; ++i) {
      if (i < bits.size())
        v[i] = read(bits[i]);
      else if (is_signed && !bits.empty())
        v[i] = read(bits.back());
    }
    return v;
  }

  // The product is exact in |x| + |y| bits (signed when an operand is); the multiplier is that
  // wide and its top bit (or 0) extends it.
  VALUE multiply(const CDB_MAC_PRODUCT& p) {
    VALUE out(k_width, zero());
    // A product with an empty side is constant 0 and costs no multiplier; add() then drops it from
    // the sum.
    if (p.m_x.empty() || p.m_y.empty()) return out;
    const unsigned w = std::min<unsigned>(k_width, unsigned(p.m_x.size() + p.m_y.size()));
    CDB_SGATE_OPERATOR* m = new_op(CDB_OPER_MULTIPLY);
    // Both operands are extended to the full product width, so the low w bits are right for any
    // mix of signedness. Two-bit x = 11 signed (-1) times y = 11 unsigned (3) gives w = 4: 1111 *
    // 0011 = 45, whose low four bits 1101 are -3.
    const VALUE x = operand(p.m_x, p.m_x_signed), y = operand(p.m_y, p.m_y_signed);
    for (unsigned i = 0; i < w; ++i) {
      drive(m->get_port(CDB_OPER_PORT_TYPE_A)->create_iterm(i), x[i]);
      drive(m->get_port(CDB_OPER_PORT_TYPE_B)->create_iterm(i), y[i]);
    }
    for (unsigned i = 0; i < w; ++i) out[i] = SIGNAL{m->get_port(CDB_OPER_PORT_TYPE_O)->create_oterm(i), false};
    if (p.m_x_signed || p.m_y_signed)
      for (unsigned i = w; i < k_width; ++i) out[i] = out[w - 1];
    return out;
  }

  // a + b, or a - b when the XOR of the inputs in `sub` reads 1 (an input that is absent or not
  // connected reads 0). An empty a is 0.
  VALUE add(const VALUE& a_in, const VALUE& b, const std::vector<const CDB_SGATE_ITERM*>& sub) {
    const VALUE a = a_in.empty() ? VALUE(k_width, zero()) : a_in;
    // Constant subtract inputs are folded into this parity at build time, and only inputs with a
    // driver need logic. Two inputs tied to VCC cancel out.
    bool constant = false;
    std::vector<const CDB_SGATE_ITERM*> driven;
    for (const CDB_SGATE_ITERM* t : sub) {
      if (!t || !t->is_connected()) continue;
      if (t->get_source())
        driven.push_back(t);
      else
        constant = constant != t->is_vcc();
    }
    bool b_zero = true, a_zero = true;
    for (unsigned i = 0; i < k_width; ++i) {
      b_zero = b_zero && is_zero(b[i]);
      a_zero = a_zero && is_zero(a[i]);
    }
    // Subtracting 0 changes nothing, so the subtract inputs don't matter here. The shortcut for a
    // zero `a` does need them, because 0 - b is not b.
    if (b_zero) return a;
    if (a_zero && driven.empty() && !constant) return b;
    CDB_SGATE_OPERATOR* s = new_op(driven.empty() && !constant ? CDB_OPER_ADDITION : CDB_OPER_ADDSUB);
    for (unsigned i = 0; i < k_width; ++i) {
      drive(s->get_port(CDB_OPER_PORT_TYPE_A)->create_iterm(i), a[i]);
      drive(s->get_port(CDB_OPER_PORT_TYPE_B)->create_iterm(i), b[i]);
    }
    if (s->get_type() == CDB_OPER_ADDSUB) {
      // The control adds when 1: it reads the complement of the subtraction.
      CDB_SGATE_ITERM* c = s->get_port(CDB_OPER_PORT_TYPE_ADDSUB)->create_iterm(0);
      // No input is driven, yet an ADDSUB was chosen, so the constant parity must be 1: the
      // operator subtracts permanently.
      if (driven.empty()) {
        c->set_gnd();
      } else if (driven.size() == 1) {
        // The control must be the complement of (input XOR constant). With a plain input and
        // constant 0 the flag becomes inverted, so input 1 gives control 0 and subtracts.
        drive(c, SIGNAL{driven[0]->get_source(), driven[0]->is_inverted() != !constant});
      } else {
        auto* x = new CDB_SGATE_COMB("mac_sub", CDB_COMB_XOR);
        m_nl->add_node(x, true);
        for (const CDB_SGATE_ITERM* t : driven) drive(x->create_input_term(), read(t));
        // Same complement as for a single input; each input's own inversion has already been
        // applied at the XOR's terminals.
        drive(c, SIGNAL{x->get_output_term(0), !constant});
      }
    }
    VALUE out(k_width, zero());
    for (unsigned i = 0; i < k_width; ++i) out[i] = SIGNAL{s->get_port(CDB_OPER_PORT_TYPE_O)->create_oterm(i), false};
    return out;
  }

  // Redirects the readers of cell output r to the new signal. A constant has no driver to report,
  // so it is written into the readers and no entry goes into `moved`.
  void move(CDB_SGATE_OTERM* r, const SIGNAL& s, std::vector<CDB_LOWERED_OUTPUT>* moved) {
    if (!s.m_src) {
      r->set_all_fanouts_constant(!s.m_inv);
      return;
    }
    // The inversion goes along to the readers, because the new driver may hold the complement of
    // the value.
    s.m_src->adopt_fanouts(r, s.m_inv);
    s.m_src->swap_instance_name(r);
    if (moved)
      for (unsigned i = 0; i < m_cell->get_output_count(); ++i)
        if (m_cell->get_output_term(i) == r) moved->push_back(CDB_LOWERED_OUTPUT{m_cell->get_id(), i, s.m_src});
  }

  // Bits the cell doesn't have are skipped, so a port narrower than 64 bits just drops the upper
  // part of the value.
  void tap(unsigned port_type, const VALUE& v, std::vector<CDB_LOWERED_OUTPUT>* moved) {
    for (unsigned i = 0; i < k_width; ++i)
      if (CDB_SGATE_OTERM* r = m_cell->get_oterm_by_type(port_type, i)) move(r, v[i], moved);
  }

  void tap_bits(const std::vector<CDB_SGATE_OTERM*>& bits, const VALUE& v, std::vector<CDB_LOWERED_OUTPUT>* moved) {
    for (size_t i = 0; i < bits.size() && i < v.size(); ++i) move(bits[i], v[i], moved);
  }

  CDB_SGATE_NETLIST* m_nl;
  CDB_SGATE_WYSIWYG_GENERIC* m_cell;
};

}  // namespace

// Tells whether the cell needs this lowering. The first group of settings counts in any mode, even
// an unsupported one, so that the check below can refuse it with a message instead of the setting
// being ignored.
bool cdb_mac_has_chain_function(const CDB_SGATE_WYSIWYG_GENERIC* cell) {
  if (!cell || !cdb_is_mac_type(cell->get_wysiwyg_type())) return false;
  const CDB_MAC_MODE_ENUM mode = mode_of(cell);
  if (mode == 5 || cell->get_param_bool(WYS_PARAM_USE_CHAINADDER_ENUM) || result_clock(cell) != 0 ||
      in_use(cell->get_iterm_by_type(DB_IPORT_MAC_ACCUMULATE, 0)) ||
      in_use(cell->get_iterm_by_type(DB_IPORT_MAC_PRELOAD, 0)))
    return true;
  // Negate or a used chain output alone counts only for a single-sum cell at location 0.
  return single_sum_mode(mode) && cell->get_param_int(WYS_PARAM_SUB_LOCATION) == 0 &&
         (in_use(cell->get_iterm_by_type(DB_IPORT_MAC_NEGATE, 0)) || chain_out_used(cell));
}

// Returns an empty text both when the cell can be lowered and when it has no chain function at
// all.
std::string cdb_mac_check_chain_function(const CDB_SGATE_WYSIWYG_GENERIC* cell) {
  if (!cdb_mac_has_chain_function(cell)) return "";
  const CDB_MAC_MODE_ENUM mode = mode_of(cell);
  if (!single_sum_mode(mode) || cell->get_param_int(WYS_PARAM_SUB_LOCATION) != 0)
    return std::string("a cell of basic mode \"") + cdb_mac_mode_text(mode) +
           "\" has no chain-out adder, accumulator or result register";
  const unsigned clock = result_clock(cell);
  // Only clock 1 is built: the registers always read bit 0 of the clock port.
  if (clock >= 2)
    return "the result register's clock \"" + cell->get_param_string(WYS_PARAM_OUTPUT_CLOCK) + "\" is not built";
  if (clock == 1 && !cdb_is_connected(cell->get_iterm_by_type(DB_IPORT_MAC_CLK, 0)))
    return "the result register has no clock";
  // The feedback is read from the result register, so without one the accumulator would only ever
  // see 0.
  if (clock == 0 && (mode == 5 || in_use(cell->get_iterm_by_type(DB_IPORT_MAC_ACCUMULATE, 0))))
    return mode == 5 ? "a systolic cell needs its result register" : "the cell accumulates without its result register";
  if (in_use(cell->get_iterm_by_type(DB_IPORT_MAC_PRELOAD, 0))) {
    const int64_t p = cell->get_param_int(WYS_PARAM_PRELOAD_POSITION);
    // A position outside 0 to 63 would match no bit in run(), and the preload would silently have
    // no effect.
    if (p < 0 || p >= static_cast<int64_t>(k_width))
      return "the preload position " + std::to_string(p) + " is outside the result";
  }
  return "";
}

// Callers should run the check first, since a refused cell fails the assertion. `moved` may be
// null when the caller needs no record of the new drivers.
void cdb_mac_lower_chain_function(CDB_SGATE_NETLIST* netlist, CDB_SGATE_WYSIWYG_GENERIC* cell,
                                  std::vector<CDB_LOWERED_OUTPUT>* moved) {
  CDB_ASSERT(cdb_mac_check_chain_function(cell).empty());
  CHAIN_LOWERING(netlist, cell).run(moved);
}
