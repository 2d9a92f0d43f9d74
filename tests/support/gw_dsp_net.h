// Small netlists of multipliers, adders and register stages for the DSP inference tests: input
// buses, multiplier and adder operators of any widths, register banks with clock, enable and
// clear, 2:1 MUX and AND gates, and output buses.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cdb_sgate_sys.h"

namespace dsp_test {

// A signal an input reads: a driver with an inversion, or a constant (m_const 0 or 1).
struct SIG {
  CDB_SGATE_OTERM* m_src = nullptr;
  bool m_inv = false;
  int m_const = -1;
};
inline const SIG kGnd{nullptr, false, 0};
inline const SIG kVcc{nullptr, false, 1};
inline SIG operator~(SIG s) {
  if (s.m_src) s.m_inv = !s.m_inv;
  else s.m_const = 1 - s.m_const;
  return s;
}
using BUS = std::vector<SIG>;

inline void connect(CDB_SGATE_ITERM* t, const SIG& s) {
  if (s.m_src) {
    s.m_src->insert_fanout(t);
    t->set_inverted(s.m_inv);
  } else if (s.m_const >= 0) {
    t->set_constant(s.m_const == 1);
  }
}

// The clock, enable and clear of a register bank (unset members leave the input unconnected).
struct CTRL {
  SIG m_clk;
  SIG m_ena;
  SIG m_clr;
};

class DNET {
 public:
  DNET() : m_nl(std::make_unique<CDB_SGATE_NETLIST>("dsp")) {}
  CDB_SGATE_NETLIST* nl() { return m_nl.get(); }
  std::unique_ptr<CDB_SGATE_NETLIST> take() { return std::move(m_nl); }

  SIG in(const std::string& name) {
    auto* pin = new CDB_SGATE_IO(name.c_str(), CDB_IO_INPUT);
    m_nl->add_node(pin, true);
    return SIG{pin->get_output_term(0)};
  }
  BUS bus(const std::string& name, unsigned w) {
    BUS b;
    for (unsigned i = 0; i < w; ++i) b.push_back(in(name + "[" + std::to_string(i) + "]"));
    return b;
  }
  void out(const std::string& name, const SIG& s) {
    auto* pin = new CDB_SGATE_IO(name.c_str(), CDB_IO_OUTPUT);
    m_nl->add_node(pin, true);
    connect(pin->get_input_term(0), s);
  }
  void outs(const std::string& name, const BUS& b) {
    for (unsigned i = 0; i < b.size(); ++i) out(name + "[" + std::to_string(i) + "]", b[i]);
  }

  CDB_SGATE_OPERATOR* oper(unsigned kind, const BUS& a, const BUS& b, unsigned wo, bool is_signed = false) {
    auto* op = new CDB_SGATE_OPERATOR(("op" + std::to_string(++m_count)).c_str(), kind);
    op->set_signed(is_signed);
    m_nl->add_node(op, true);
    for (unsigned i = 0; i < a.size(); ++i) connect(op->get_port(CDB_OPER_PORT_TYPE_A)->create_iterm(i), a[i]);
    for (unsigned i = 0; i < b.size(); ++i) connect(op->get_port(CDB_OPER_PORT_TYPE_B)->create_iterm(i), b[i]);
    for (unsigned i = 0; i < wo; ++i) op->get_port(CDB_OPER_PORT_TYPE_O)->create_oterm(i);
    return op;
  }
  static BUS outputs(CDB_SGATE_OPERATOR* op) {
    BUS v;
    CDB_SGATE_OPER_PORT_ENTRY* p = op->get_port(CDB_OPER_PORT_TYPE_O);
    for (unsigned i = 0; i < p->get_width(); ++i) v.push_back(SIG{p->get_oterm(i)});
    return v;
  }
  // The product, of width wo (wa + wb when 0).
  BUS mult(const BUS& a, const BUS& b, bool is_signed, unsigned wo = 0) {
    last_mult = oper(CDB_OPER_MULTIPLY, a, b, wo ? wo : unsigned(a.size() + b.size()), is_signed);
    return outputs(last_mult);
  }
  // a + b at width w.
  BUS add(const BUS& a, const BUS& b) {
    last_add = oper(CDB_OPER_ADDITION, a, b, unsigned(a.size()));
    return outputs(last_add);
  }
  // a - b at width w, in the one-bit-wider form: VCC below both operands, b read inverted.
  BUS sub(const BUS& a, const BUS& b) {
    BUS x{kVcc}, y{kVcc};
    for (const SIG& s : a) x.push_back(s);
    for (const SIG& s : b) y.push_back(~s);
    last_add = oper(CDB_OPER_ADDITION, x, y, unsigned(x.size()));
    BUS o = outputs(last_add);
    return BUS(o.begin() + 1, o.end());
  }
  // a + b when ctl is 1, a - b when 0.
  BUS addsub(const BUS& a, const BUS& b, const SIG& ctl) {
    last_add = oper(CDB_OPER_ADDSUB, a, b, unsigned(a.size()));
    connect(last_add->get_port(CDB_OPER_PORT_TYPE_ADDSUB)->create_iterm(0), ctl);
    return outputs(last_add);
  }
  // The bus widened to w bits by its sign or by zeros.
  static BUS ext(BUS b, unsigned w, bool is_signed) {
    const SIG top = b.back();
    b.resize(w, is_signed ? top : kGnd);
    return b;
  }
  BUS regs(const std::string& stem, const BUS& d, const CTRL& c) {
    BUS q;
    for (unsigned i = 0; i < d.size(); ++i) {
      auto* r = new CDB_SGATE_DFF((stem + std::to_string(i)).c_str());
      m_nl->add_node(r, true);
      connect(r->get_input_term(CDB_DFF_D), d[i]);
      connect(r->get_input_term(CDB_DFF_CLK), c.m_clk);
      if (c.m_ena.m_src || c.m_ena.m_const >= 0) connect(r->get_input_term(CDB_DFF_ENA), c.m_ena);
      if (c.m_clr.m_src || c.m_clr.m_const >= 0) connect(r->get_input_term(CDB_DFF_ACLR), c.m_clr);
      q.push_back(SIG{r->get_output_term(0)});
    }
    return q;
  }
  SIG and2(const SIG& a, const SIG& b) {
    auto* g = new CDB_SGATE_COMB(nullptr, CDB_COMB_AND);
    m_nl->add_node(g, true);
    connect(g->create_input_term(), a);
    connect(g->create_input_term(), b);
    return SIG{g->get_output_term(0)};
  }
  SIG mux(const SIG& d0, const SIG& d1, const SIG& sel) {
    auto* m = new CDB_SGATE_MUX(nullptr);
    m_nl->add_node(m, true);
    connect(m->get_input_term(CDB_MUX_D0), d0);
    connect(m->get_input_term(CDB_MUX_D1), d1);
    connect(m->get_input_term(CDB_MUX_SEL), sel);
    return SIG{m->get_output_term(0)};
  }

  CDB_SGATE_OPERATOR* last_mult = nullptr;
  CDB_SGATE_OPERATOR* last_add = nullptr;

 private:
  std::unique_ptr<CDB_SGATE_NETLIST> m_nl;
  unsigned m_count = 0;
};

// The components of the netlist, in list order.
inline std::vector<CDB_SGATE_NODE*> components(const CDB_SGATE_NETLIST& nl) {
  std::vector<CDB_SGATE_NODE*> v;
  for (CDB_SGATE_NODE* n : nl.get_nodes())
    if (n->get_sgate_type() == CDB_SGATE_COMPONENT_ENUM) v.push_back(n);
  return v;
}

}  // namespace dsp_test
