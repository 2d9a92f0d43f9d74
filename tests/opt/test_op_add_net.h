// Small netlists of adders for the adder clean-up tests: input and output pins, ADD and ADDSUB
// operators with any port widths, comb gates, 2:1 MUXes and registers, built bit by bit.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cdb_sgate_sys.h"
#include "gw_equiv.h"
#include "msg_internal_error.h"
#include "sutil_netlist.h"
#include "sutil_rand.h"
#include "gw_internal_error.h"

namespace add_test {

// A signal an input reads: a driver with an inversion, or a constant.
struct SIGNAL {
  CDB_SGATE_OTERM* m_src = nullptr;
  bool m_inv = false;
  int m_const = -1;  // 0 GND, 1 VCC, -1 driven
};
inline const SIGNAL kGnd{nullptr, false, 0};
inline const SIGNAL kVcc{nullptr, false, 1};
inline SIGNAL operator~(SIGNAL s) {
  if (s.m_src) s.m_inv = !s.m_inv;
  else s.m_const = 1 - s.m_const;
  return s;
}
using BUS = std::vector<SIGNAL>;

inline void connect(CDB_SGATE_ITERM* t, const SIGNAL& s) {
  if (s.m_src) {
    s.m_src->insert_fanout(t);
    t->set_inverted(s.m_inv);
  } else if (s.m_const >= 0) {
    t->set_constant(s.m_const == 1);
  }
}

// The signal an input terminal reads (its driver and inversion, or its constant).
inline SIGNAL read(const CDB_SGATE_ITERM* t) {
  SIGNAL s;
  if (t->get_source()) {
    s.m_src = t->get_source();
    s.m_inv = t->is_inverted();
  } else if (t->is_tied()) {
    s.m_const = t->is_vcc() ? 1 : 0;
  }
  return s;
}
inline bool same(const SIGNAL& a, const SIGNAL& b) {
  return a.m_src == b.m_src && (a.m_src ? a.m_inv == b.m_inv : a.m_const == b.m_const);
}

inline CDB_SGATE_OPER_PORT_ENTRY* port(CDB_SGATE_NODE* op, unsigned type) { return op->cast_to_operator()->get_port(type); }
inline unsigned width(CDB_SGATE_NODE* op, unsigned type) {
  CDB_SGATE_OPER_PORT_ENTRY* p = port(op, type);
  return p ? p->get_width() : 0;
}
inline CDB_SGATE_ITERM* bit_in(CDB_SGATE_NODE* op, unsigned type, unsigned i) { return port(op, type)->get_iterm(i); }

// A stem followed by a number, such as "s3", appended onto one named string.
inline std::string numbered(const char* stem, unsigned i) {
  std::string name = stem;
  name += std::to_string(i);
  return name;
}

class NET {
 public:
  NET() : m_nl(std::make_unique<CDB_SGATE_NETLIST>("adders")) {}

  CDB_SGATE_NETLIST* nl() { return m_nl.get(); }

  SIGNAL in(const std::string& name) {
    auto* pin = new CDB_SGATE_IO(name.c_str(), CDB_IO_INPUT);
    m_nl->add_node(pin, true);
    return SIGNAL{pin->get_output_term(0)};
  }
  BUS bus(const std::string& name, unsigned w) {
    BUS b;
    for (unsigned i = 0; i < w; ++i) b.push_back(in(name + "[" + std::to_string(i) + "]"));
    return b;
  }
  void out(const std::string& name, const SIGNAL& s) {
    auto* pin = new CDB_SGATE_IO(name.c_str(), CDB_IO_OUTPUT);
    m_nl->add_node(pin, true);
    connect(pin->get_input_term(0), s);
  }
  void outs(const std::string& name, const BUS& b) {
    for (unsigned i = 0; i < b.size(); ++i) out(name + "[" + std::to_string(i) + "]", b[i]);
  }

  // An ADD (or ADDSUB) operator; cin only when given (m_const or m_src set), a carry-out port bit
  // only when asked for.
  CDB_SGATE_NODE* add(const BUS& a, const BUS& b, unsigned wo, SIGNAL cin = SIGNAL{}, bool is_signed = false,
                      bool cout = false, unsigned kind = CDB_OPER_ADDITION, SIGNAL ctl = SIGNAL{}) {
    auto* op = new CDB_SGATE_OPERATOR(numbered("add", ++m_count).c_str(), kind);
    op->set_signed(is_signed);
    m_nl->add_node(op, true);
    if (cin.m_src || cin.m_const >= 0) connect(op->get_port(CDB_OPER_PORT_TYPE_CIN)->create_iterm(0), cin);
    for (unsigned i = 0; i < a.size(); ++i) connect(op->get_port(CDB_OPER_PORT_TYPE_A)->create_iterm(i), a[i]);
    for (unsigned i = 0; i < b.size(); ++i) connect(op->get_port(CDB_OPER_PORT_TYPE_B)->create_iterm(i), b[i]);
    for (unsigned i = 0; i < wo; ++i) op->get_port(CDB_OPER_PORT_TYPE_O)->create_oterm(i);
    if (cout) op->get_port(CDB_OPER_PORT_TYPE_COUT)->create_oterm(0);
    if (kind == CDB_OPER_ADDSUB) connect(op->get_port(CDB_OPER_PORT_TYPE_ADDSUB)->create_iterm(0), ctl);
    return op;
  }
  CDB_SGATE_NODE* addsub(const BUS& a, const BUS& b, unsigned wo, SIGNAL ctl, bool is_signed = false) {
    return add(a, b, wo, SIGNAL{}, is_signed, false, CDB_OPER_ADDSUB, ctl);
  }
  static SIGNAL o(CDB_SGATE_NODE* op, unsigned i) { return SIGNAL{port(op, CDB_OPER_PORT_TYPE_O)->get_oterm(i)}; }
  static BUS obus(CDB_SGATE_NODE* op, unsigned from = 0, unsigned to = ~0u) {
    BUS b;
    CDB_SGATE_OPER_PORT_ENTRY* p = port(op, CDB_OPER_PORT_TYPE_O);
    for (unsigned i = from; i < p->get_width() && i < to; ++i) b.push_back(SIGNAL{p->get_oterm(i)});
    return b;
  }
  static SIGNAL cout(CDB_SGATE_NODE* op) { return SIGNAL{port(op, CDB_OPER_PORT_TYPE_COUT)->get_oterm(0)}; }

  SIGNAL gate(CDB_COMB_TYPE type, const BUS& ins) {
    auto* g = new CDB_SGATE_COMB(nullptr, type, true);
    m_nl->add_node(g, true);
    for (const SIGNAL& s : ins) connect(g->create_input_term(), s);
    return SIGNAL{g->get_output_term(0)};
  }
  SIGNAL mux(const SIGNAL& d0, const SIGNAL& d1, const SIGNAL& sel) {
    auto* m = new CDB_SGATE_MUX(nullptr);
    m_nl->add_node(m, true);
    connect(m->get_input_term(CDB_MUX_D0), d0);
    connect(m->get_input_term(CDB_MUX_D1), d1);
    connect(m->get_input_term(CDB_MUX_SEL), sel);
    return SIGNAL{m->get_output_term(0)};
  }
  // A register clocked by clk holding d (its output is a select that comes from a register).
  SIGNAL reg(const std::string& name, const SIGNAL& d, const SIGNAL& clk) {
    auto* r = new CDB_SGATE_DFF(name.c_str());
    m_nl->add_node(r, true);
    connect(r->get_input_term(CDB_DFF_D), d);
    connect(r->get_input_term(CDB_DFF_CLK), clk);
    return SIGNAL{r->get_output_term(0)};
  }

 private:
  std::unique_ptr<CDB_SGATE_NETLIST> m_nl;
  unsigned m_count = 0;
};

// The common part of the random carry network generators: draws from the library's random
// stream, input pins i0 to i7, a clock and three control pins named by the stem, and operand bits
// over the pool.
class CARRY_FUZZ_GEN {
 public:
  CARRY_FUZZ_GEN(NET& n, const char* control_stem, unsigned constant_percent)
      : m_n(n), m_constant_percent(constant_percent) {
    for (unsigned i = 0; i < 8; ++i) m_pool.push_back(m_n.in(numbered("i", i)));
    m_clk = m_n.in("clk");
    for (unsigned i = 0; i < 3; ++i) m_ctl.push_back(m_n.in(numbered(control_stem, i)));
  }

  unsigned r(unsigned n) {
    const unsigned v = unsigned(sutil_rand_byte()) | (unsigned(sutil_rand_byte()) << 8);
    return n ? v % n : 0;
  }
  bool chance(unsigned percent) { return r(100) < percent; }

  // A constant in constant_percent of the draws, else a pool signal, inverted in 15%.
  SIGNAL pick() {
    if (chance(m_constant_percent)) return chance(50) ? kVcc : kGnd;
    SIGNAL s = m_pool[r(static_cast<unsigned>(m_pool.size()))];
    return chance(15) ? ~s : s;
  }
  SIGNAL operand_bit() {
    switch (r(6)) {
      case 0: return m_n.gate(static_cast<CDB_COMB_TYPE>(r(3)), {pick(), pick()});
      case 1: return m_n.mux(pick(), pick(), pick());
      default: return pick();
    }
  }

 protected:
  NET& m_n;
  std::vector<SIGNAL> m_pool, m_ctl;
  SIGNAL m_clk;

 private:
  unsigned m_constant_percent;
};

inline unsigned count_ops(const CDB_SGATE_NETLIST* nl, unsigned kind, bool with_fanout_only = false) {
  unsigned n = 0;
  for (CDB_SGATE_NODE* node : nl->get_nodes()) {
    CDB_SGATE_OPERATOR* op = node->cast_to_operator();
    if (op && op->get_oper_type() == kind && (!with_fanout_only || node->has_fanout())) ++n;
  }
  return n;
}
inline unsigned count_type(const CDB_SGATE_NETLIST* nl, CDB_SGATE_TYPE type) {
  unsigned n = 0;
  for (CDB_SGATE_NODE* node : nl->get_nodes())
    if (node->get_sgate_type() == type) ++n;
  return n;
}

// Runs a rewrite and checks that the netlist computes what it computed and stays valid, then (with
// sweep) sweeps it and checks again.
inline ::testing::AssertionResult keeps_function(CDB_SGATE_NETLIST* nl, const std::function<void()>& rewrite,
                                                 bool sweep = true) {
  std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*nl);
  rewrite();
  ::testing::AssertionResult same = expect_same_function(*before, *nl);
  if (!same) return same;
  std::string problem = cdb_check_netlist(nl);
  if (!problem.empty()) return ::testing::AssertionFailure() << "invalid netlist: " << problem;
  if (!sweep) return ::testing::AssertionSuccess();
  nl->prepare_for_use();
  nl->sweep();
  same = expect_same_function(*before, *nl);
  if (!same) return same << " (after the sweep)";
  problem = cdb_check_netlist(nl);
  if (!problem.empty()) return ::testing::AssertionFailure() << "invalid netlist after the sweep: " << problem;
  return ::testing::AssertionSuccess();
}

}  // namespace add_test
