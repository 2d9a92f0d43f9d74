// The two DSP library-function components of the older families, vexmult_accum (component type
// 0) and vexmult_add (component type 1): their check and their one definition as host gates,
// which the simulator evaluates and the writers emit (cdb_lower_components).
//
// Both work on operands of WIDTH_A and WIDTH_B bits, signed when REPRESENTATION_A is "SIGNED";
// every product is WIDTH_A + WIDTH_B bits wide and is extended by its sign (or by zeros) to
// WIDTH_RESULT bits, where all sums are taken modulo 2^WIDTH_RESULT. A register stage named
// "CLOCK<k>" is clocked by clock<k> and enabled by ena<k> (1 when absent); its clear parameter
// "ACLR<j>" clears it through aclr<j>. All registers power up at 0.
//
// vexmult_accum: p = dataa * datab, through the stage MULTIPLIER_REG; the accumulator stage
// OUTPUT_REG holds acc; at a clock edge acc = (accum_sload ? 0 : acc) + p, or - p when
// ACCUM_DIRECTION is "SUB"; without ACCUM_DIRECTION the addnsub input decides (1 adds).
// result = acc.
//
// vexmult_add: NUMBER_OF_MULTIPLIERS (1 to 4) products p<n> of dataa[n*WA ..] and datab[n*WB ..],
// each operand through INPUT_REGISTER_A<n> / INPUT_REGISTER_B<n> and each product through
// MULTIPLIER_REGISTER<n>. With INPUT_SOURCE_B0 = "LOOPBACK", multiplier 0's B operand is
// result[WA .. WA+WB-1] (0 while zero_loopback is 1) and the datab bus starts with multiplier 1.
// sum = p0 (+|-) p1 + (p2 (+|-) p3): MULTIPLIER1_DIRECTION / MULTIPLIER3_DIRECTION "SUB"
// subtract, else the addnsub1 / addnsub3 inputs decide (1 adds, absent adds). Then:
//   ACCUMULATOR = "YES": the stage OUTPUT_REGISTER accumulates as vexmult_accum does
//     (accum_sload, ACCUM_DIRECTION); s = acc;
//   else s = sum through OUTPUT_REGISTER;
//   CHAINOUT_ADDER = "YES": s = s + chainin (WIDTH_CHAININ bits, extended like the products).
// result = zero_chainout ? 0 : s through CHAINOUT_REGISTER.
#include "cdb_component.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// A signal as an input terminal sees it: its driver (null for a constant) and its inversion.
struct VSIG {
  CDB_SGATE_OTERM* m_src = nullptr;
  bool m_inv = false;
  int m_const = 0;  // the value when there is no driver
};
using VBUS = std::vector<VSIG>;

VSIG vconst(bool v) { return VSIG{nullptr, false, v ? 1 : 0}; }

void vdrive(CDB_SGATE_ITERM* t, const VSIG& s) {
  if (s.m_src) {
    s.m_src->insert_fanout(t);
    t->set_inverted(s.m_inv);
  } else {
    t->set_constant(s.m_const != 0);
  }
}

const char* const k_bus_ports[] = {"dataa", "datab", "chainin", "result"};
const char* const k_scalar_ports[] = {"addnsub", "addnsub1", "addnsub3", "accum_sload", "zero_loopback",
                                      "zero_chainout", "clock0", "clock1", "clock2", "clock3", "ena0",
                                      "ena1", "ena2", "ena3", "aclr0", "aclr1", "aclr2", "aclr3"};

// Parameters whose only value is "UNREGISTERED" (stages the components do not have).
const char* const k_unregistered_only[] = {
    "INPUT_REG_A", "INPUT_REG_B", "ADDNSUB_REG", "ADDNSUB_PIPELINE_REG", "ACCUM_SLOAD_REG",
    "ACCUM_SLOAD_PIPELINE_REG", "SIGNED_REGISTER_A", "SIGNED_REGISTER_B", "SIGNED_PIPELINE_REGISTER_A",
    "SIGNED_PIPELINE_REGISTER_B", "ADDNSUB_MULTIPLIER_REGISTER1", "ADDNSUB_MULTIPLIER_REGISTER3",
    "ADDNSUB_MULTIPLIER_PIPELINE_REGISTER1", "ADDNSUB_MULTIPLIER_PIPELINE_REGISTER3",
    "ZERO_CHAINOUT_OUTPUT_REGISTER", "ZERO_LOOPBACK_OUTPUT_REGISTER", "ZERO_LOOPBACK_PIPELINE_REGISTER",
    "ZERO_LOOPBACK_REGISTER", "ACCUM_SLOAD_REGISTER", "ACCUM_SLOAD_PIPELINE_REGISTER"};

bool one_of(const std::string& s, const char* const* list, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (s == list[i]) return true;
  return false;
}

std::string text_param(const CDB_SGATE_COMPONENT* c, const std::string& name) {
  const CDB_COMPONENT_PARAM* p = c->find_parameter(name);
  return p && !p->m_is_int ? p->m_text : std::string();
}

int64_t int_param(const CDB_SGATE_COMPONENT* c, const char* name) {
  const CDB_COMPONENT_PARAM* p = c->find_parameter(name);
  return p && p->m_is_int ? p->m_int : -1;
}

// "<stem><digit 0..3>" → the digit, else -1.
int indexed(const std::string& text, const char* stem) {
  const std::string s = stem;
  if (text.size() != s.size() + 1 || text.compare(0, s.size(), s) != 0) return -1;
  const char d = text.back();
  return d >= '0' && d <= '3' ? d - '0' : -1;
}

// A register stage by its parameter pair: the clock group (-1 for none) and the clear (-1).
struct STAGE {
  int m_clock = -1;
  int m_clear = -1;
};

bool is_add(const CDB_SGATE_COMPONENT* c) { return c->get_component_type() == CDB_COMPONENT_TYPE_VEXMULT_ADD; }

// The names of the register parameters of the component, each with its clear parameter.
std::vector<std::pair<std::string, std::string>> stage_params(const CDB_SGATE_COMPONENT* c) {
  std::vector<std::pair<std::string, std::string>> v;
  if (!is_add(c)) {
    v.emplace_back("MULTIPLIER_REG", "MULTIPLIER_ACLR");
    v.emplace_back("OUTPUT_REG", "OUTPUT_ACLR");
    return v;
  }
  for (int n = 0; n < 4; ++n) {
    const std::string d = std::to_string(n);
    v.emplace_back("INPUT_REGISTER_A" + d, "INPUT_ACLR_A" + d);
    v.emplace_back("INPUT_REGISTER_B" + d, "INPUT_ACLR_B" + d);
    v.emplace_back("MULTIPLIER_REGISTER" + d, "MULTIPLIER_ACLR" + d);
  }
  v.emplace_back("OUTPUT_REGISTER", "OUTPUT_ACLR");
  v.emplace_back("CHAINOUT_REGISTER", "CHAINOUT_ACLR");
  return v;
}

STAGE stage_of(const CDB_SGATE_COMPONENT* c, const std::string& reg, const std::string& clr) {
  STAGE s;
  s.m_clock = indexed(text_param(c, reg), "CLOCK");
  if (s.m_clock >= 0) s.m_clear = indexed(text_param(c, clr), "ACLR");
  return s;
}

class VEXMULT_LOWERING {
 public:
  VEXMULT_LOWERING(CDB_SGATE_NETLIST* nl, CDB_SGATE_COMPONENT* c) : m_nl(nl), m_c(c) {
    m_wa = static_cast<unsigned>(int_param(c, "WIDTH_A"));
    m_wb = static_cast<unsigned>(int_param(c, "WIDTH_B"));
    m_wr = static_cast<unsigned>(int_param(c, "WIDTH_RESULT"));
    m_signed = text_param(c, "REPRESENTATION_A") == "SIGNED";
  }

  void run(std::vector<CDB_LOWERED_OUTPUT>* moved) {
    VBUS result;
    if (is_add(m_c)) result = lower_add();
    else result = lower_accum();
    for (unsigned i = 0; i < m_wr; ++i) {
      CDB_SGATE_OTERM* q = m_c->find_output("result", i);
      if (!q) continue;
      CDB_SGATE_OTERM* to = result[i].m_src;
      to->adopt_fanouts(q, q->is_inverted());
      to->swap_instance_name(q);
      if (moved)
        for (unsigned k = 0; k < m_c->get_output_count(); ++k)
          if (m_c->get_output_term(k) == q) moved->push_back(CDB_LOWERED_OUTPUT{m_c->get_id(), k, to});
    }
    m_nl->destroy_node(m_c);
  }

 private:
  VSIG input(const std::string& port, unsigned bit, bool dflt) const {
    const CDB_SGATE_ITERM* t = m_c->find_input(port, bit);
    if (!t || !t->is_connected()) return vconst(dflt);
    if (!t->get_source()) return vconst(t->is_vcc() != t->is_inverted());
    return VSIG{t->get_source(), t->is_inverted(), 0};
  }
  bool has_input(const char* port) const { return m_c->find_input(port, 0) != nullptr; }
  VBUS input_bus(const char* port, unsigned from, unsigned width) const {
    VBUS b;
    for (unsigned i = 0; i < width; ++i) b.push_back(input(port, from + i, false));
    return b;
  }

  // The bus through the register stage (the bus itself for none).
  VBUS stage(const VBUS& in, const STAGE& s) {
    if (s.m_clock < 0) return in;
    const std::string k = std::to_string(s.m_clock);
    VBUS out;
    for (const VSIG& d : in) {
      auto* r = new CDB_SGATE_DFF(nullptr);
      m_nl->add_node(r, true);
      vdrive(r->get_input_term(CDB_DFF_D), d);
      vdrive(r->get_input_term(CDB_DFF_CLK), input("clock" + k, 0, false));
      if (m_c->find_input("ena" + k, 0)) vdrive(r->get_input_term(CDB_DFF_ENA), input("ena" + k, 0, true));
      if (s.m_clear >= 0 && m_c->find_input("aclr" + std::to_string(s.m_clear), 0))
        vdrive(r->get_input_term(CDB_DFF_ACLR), input("aclr" + std::to_string(s.m_clear), 0, false));
      out.push_back(VSIG{r->get_output_term(0), false, 0});
    }
    return out;
  }
  VBUS stage(const VBUS& in, const char* reg, const char* clr) { return stage(in, stage_of(m_c, reg, clr)); }

  // Outputs of a new operator of the kind reading a on port A and b on port B.
  CDB_SGATE_OPERATOR* oper(unsigned kind, const VBUS& a, const VBUS& b, unsigned wo, bool is_signed) {
    auto* op = new CDB_SGATE_OPERATOR(nullptr, kind);
    op->set_signed(is_signed);
    m_nl->add_node(op, true);
    for (unsigned i = 0; i < a.size(); ++i) vdrive(op->get_port(CDB_OPER_PORT_TYPE_A)->create_iterm(i), a[i]);
    for (unsigned i = 0; i < b.size(); ++i) vdrive(op->get_port(CDB_OPER_PORT_TYPE_B)->create_iterm(i), b[i]);
    for (unsigned i = 0; i < wo; ++i) op->get_port(CDB_OPER_PORT_TYPE_O)->create_oterm(i);
    return op;
  }
  static VBUS outputs(CDB_SGATE_OPERATOR* op, unsigned wo) {
    VBUS v;
    for (unsigned i = 0; i < wo; ++i) v.push_back(VSIG{op->get_port(CDB_OPER_PORT_TYPE_O)->get_oterm(i), false, 0});
    return v;
  }
  // The bus extended by its sign (signed) or zeros, or cut, to w bits.
  VBUS extend(VBUS b, unsigned w) const {
    const VSIG top = b.empty() ? vconst(false) : b.back();
    b.resize(w, m_signed ? top : vconst(false));
    return b;
  }
  // Only the low WIDTH_RESULT bits of a product reach the sums: a wider product is cut there.
  VBUS product(const VBUS& a, const VBUS& b) {
    const unsigned wp = std::min(m_wa + m_wb, m_wr);
    return outputs(oper(CDB_OPER_MULTIPLY, a, b, wp, m_signed), wp);
  }
  // a + b, or a - b where add reads 0, at the result width.
  VBUS add_sub(const VBUS& a, const VBUS& b, const VSIG& add) {
    CDB_SGATE_OPERATOR* op = oper(CDB_OPER_ADDSUB, extend(a, m_wr), extend(b, m_wr), m_wr, false);
    vdrive(op->get_port(CDB_OPER_PORT_TYPE_ADDSUB)->create_iterm(0), add);
    return outputs(op, m_wr);
  }
  VSIG and2(const VSIG& a, const VSIG& b) {
    auto* g = new CDB_SGATE_COMB(nullptr, CDB_COMB_AND);
    m_nl->add_node(g, true);
    vdrive(g->create_input_term(), a);
    vdrive(g->create_input_term(), b);
    return VSIG{g->get_output_term(0), false, 0};
  }
  VSIG direction(const char* param, const char* port) const {
    const std::string d = text_param(m_c, param);
    if (d == "ADD") return vconst(true);
    if (d == "SUB") return vconst(false);
    return input(port, 0, true);
  }

  // The accumulator stage: acc = (sload ? 0 : acc) +/- feed at every clock edge; returns acc.
  VBUS accumulate(const VBUS& feed, const STAGE& s, const VSIG& add) {
    std::vector<CDB_SGATE_DFF*> regs;
    VBUS acc, kept;
    const VSIG sload = input("accum_sload", 0, false);
    const VSIG keep{sload.m_src, !sload.m_inv, sload.m_const ? 0 : 1};
    for (unsigned i = 0; i < m_wr; ++i) {
      regs.push_back(new CDB_SGATE_DFF(nullptr));
      m_nl->add_node(regs.back(), true);
      acc.push_back(VSIG{regs.back()->get_output_term(0), false, 0});
      kept.push_back(has_input("accum_sload") ? and2(acc.back(), keep) : acc.back());
    }
    const VBUS next = add_sub(kept, feed, add);
    const std::string k = std::to_string(s.m_clock);
    for (unsigned i = 0; i < m_wr; ++i) {
      CDB_SGATE_DFF* r = regs[i];
      vdrive(r->get_input_term(CDB_DFF_D), next[i]);
      vdrive(r->get_input_term(CDB_DFF_CLK), input("clock" + k, 0, false));
      if (m_c->find_input("ena" + k, 0)) vdrive(r->get_input_term(CDB_DFF_ENA), input("ena" + k, 0, true));
      if (s.m_clear >= 0 && m_c->find_input("aclr" + std::to_string(s.m_clear), 0))
        vdrive(r->get_input_term(CDB_DFF_ACLR), input("aclr" + std::to_string(s.m_clear), 0, false));
    }
    return acc;
  }

  VBUS lower_accum() {
    VBUS p = product(input_bus("dataa", 0, m_wa), input_bus("datab", 0, m_wb));
    p = stage(p, "MULTIPLIER_REG", "MULTIPLIER_ACLR");
    return accumulate(p, stage_of(m_c, "OUTPUT_REG", "OUTPUT_ACLR"), direction("ACCUM_DIRECTION", "addnsub"));
  }

  VBUS lower_add() {
    const unsigned n = static_cast<unsigned>(int_param(m_c, "NUMBER_OF_MULTIPLIERS"));
    const bool loopback = text_param(m_c, "INPUT_SOURCE_B0") == "LOOPBACK";
    // The loop reads the result, which exists only at the end: its bits start as buffers.
    std::vector<CDB_SGATE_BUFFER*> loop;
    std::vector<VBUS> prods;
    for (unsigned k = 0; k < n; ++k) {
      const std::string d = std::to_string(k);
      VBUS a = stage(input_bus("dataa", k * m_wa, m_wa), ("INPUT_REGISTER_A" + d).c_str(), ("INPUT_ACLR_A" + d).c_str());
      VBUS b;
      if (loopback && k == 0) {
        const bool zero = has_input("zero_loopback");
        const VSIG z = input("zero_loopback", 0, false);
        for (unsigned i = 0; i < m_wb; ++i) {
          loop.push_back(new CDB_SGATE_BUFFER(nullptr, CDB_BUFFER_PLAIN));
          m_nl->add_node(loop.back(), true);
          const VSIG bit{loop.back()->get_output_term(0), false, 0};
          b.push_back(zero ? and2(bit, VSIG{z.m_src, !z.m_inv, z.m_const ? 0 : 1}) : bit);
        }
      } else {
        b = input_bus("datab", (loopback ? k - 1 : k) * m_wb, m_wb);
      }
      b = stage(b, ("INPUT_REGISTER_B" + d).c_str(), ("INPUT_ACLR_B" + d).c_str());
      prods.push_back(stage(product(a, b), ("MULTIPLIER_REGISTER" + d).c_str(), ("MULTIPLIER_ACLR" + d).c_str()));
    }
    VBUS sum = add_sub(prods.size() > 0 ? prods[0] : VBUS{}, prods.size() > 1 ? prods[1] : VBUS{},
                       direction("MULTIPLIER1_DIRECTION", "addnsub1"));
    if (n > 2) {
      const VBUS pair = add_sub(prods[2], n > 3 ? prods[3] : VBUS{}, direction("MULTIPLIER3_DIRECTION", "addnsub3"));
      sum = add_sub(sum, pair, vconst(true));
    }
    VBUS s;
    if (text_param(m_c, "ACCUMULATOR") == "YES")
      s = accumulate(sum, stage_of(m_c, "OUTPUT_REGISTER", "OUTPUT_ACLR"), direction("ACCUM_DIRECTION", "addnsub"));
    else
      s = stage(sum, "OUTPUT_REGISTER", "OUTPUT_ACLR");
    if (text_param(m_c, "CHAINOUT_ADDER") == "YES") {
      const int64_t wc = int_param(m_c, "WIDTH_CHAININ");
      s = add_sub(s, input_bus("chainin", 0, wc > 0 ? static_cast<unsigned>(wc) : 0), vconst(true));
    }
    s = stage(s, "CHAINOUT_REGISTER", "CHAINOUT_ACLR");
    if (has_input("zero_chainout")) {
      const VSIG z = input("zero_chainout", 0, false);
      for (VSIG& bit : s) bit = and2(bit, VSIG{z.m_src, !z.m_inv, z.m_const ? 0 : 1});
    }
    for (unsigned i = 0; i < loop.size(); ++i)
      vdrive(loop[i]->get_input_term(0), m_wa + i < s.size() ? s[m_wa + i] : vconst(false));
    return s;
  }

  CDB_SGATE_NETLIST* m_nl;
  CDB_SGATE_COMPONENT* m_c;
  unsigned m_wa = 0, m_wb = 0, m_wr = 0;
  bool m_signed = false;
};

}  // namespace

bool cdb_is_vexmult_component(const CDB_SGATE_COMPONENT* c) {
  const unsigned t = c->get_component_type();
  return (t == CDB_COMPONENT_TYPE_VEXMULT_ACCUM || t == CDB_COMPONENT_TYPE_VEXMULT_ADD) &&
         c->find_parameter("LPM_TYPE") == nullptr;
}

std::string cdb_check_vexmult_component(const CDB_SGATE_COMPONENT* c) {
  const bool add = is_add(c);
  const char* what = add ? "vexmult_add" : "vexmult_accum";
  auto width = [&](const char* name, int64_t lo) -> std::string {
    const int64_t v = int_param(c, name);
    if (v < lo || v > 256) return std::string("a ") + what + " needs " + name + ", a number from " + std::to_string(lo) + " to 256";
    return "";
  };
  for (const char* name : {"WIDTH_A", "WIDTH_B", "WIDTH_RESULT"})
    if (std::string e = width(name, 1); !e.empty()) return e;
  if (add)
    if (std::string e = width("NUMBER_OF_MULTIPLIERS", 1); !e.empty() || int_param(c, "NUMBER_OF_MULTIPLIERS") > 4)
      return "a vexmult_add needs NUMBER_OF_MULTIPLIERS, a number from 1 to 4";
  const std::string ra = text_param(c, "REPRESENTATION_A"), rb = text_param(c, "REPRESENTATION_B");
  if ((ra != "SIGNED" && ra != "UNSIGNED") || ra != rb)
    return std::string("a ") + what + " needs REPRESENTATION_A and REPRESENTATION_B, both \"SIGNED\" or both \"UNSIGNED\"";
  const auto stages = stage_params(c);
  for (const CDB_COMPONENT_PARAM& p : c->parameters()) {
    const std::string& n = p.m_name;
    if (n == "WIDTH_A" || n == "WIDTH_B" || n == "WIDTH_RESULT" || n == "REPRESENTATION_A" ||
        n == "REPRESENTATION_B" || (add && n == "NUMBER_OF_MULTIPLIERS"))
      continue;
    const std::string v = p.m_is_int ? std::string() : p.m_text;
    bool known = false, ok = false;
    for (const auto& [reg, clr] : stages) {
      if (n == reg) known = true, ok = v == "UNREGISTERED" || indexed(v, "CLOCK") >= 0;
      if (n == clr) known = true, ok = indexed(v, "ACLR") >= 0;
    }
    if (one_of(n, k_unregistered_only, std::size(k_unregistered_only))) known = true, ok = v == "UNREGISTERED";
    if (n == "ACCUM_DIRECTION") known = true, ok = v == "ADD" || v == "SUB";
    if (add && (n == "MULTIPLIER1_DIRECTION" || n == "MULTIPLIER3_DIRECTION")) known = true, ok = v == "ADD" || v == "SUB";
    if (add && (n == "ACCUMULATOR" || n == "CHAINOUT_ADDER")) known = true, ok = v == "YES" || v == "NO";
    if (add && n == "INPUT_SOURCE_B0") known = true, ok = v == "LOOPBACK" || v == "REGULAR";
    if (add && n == "WIDTH_CHAININ") known = true, ok = p.m_is_int && p.m_int >= 0 && p.m_int <= 256;
    if (!known) return std::string("a ") + what + " has no parameter " + n;
    if (!ok) return "the " + std::string(what) + "'s parameter " + n + " has no sound value";
  }
  // Every stage in use needs its clock.
  for (const auto& [reg, clr] : stages) {
    const STAGE s = stage_of(c, reg, clr);
    if (s.m_clock < 0) continue;
    const CDB_SGATE_ITERM* clk = c->find_input("clock" + std::to_string(s.m_clock), 0);
    if (!clk || !clk->is_connected()) return reg + " needs the input clock" + std::to_string(s.m_clock);
  }
  if (!add && stage_of(c, "OUTPUT_REG", "OUTPUT_ACLR").m_clock < 0) return "a vexmult_accum needs its OUTPUT_REG";
  if (add && text_param(c, "ACCUMULATOR") == "YES" && stage_of(c, "OUTPUT_REGISTER", "OUTPUT_ACLR").m_clock < 0)
    return "an accumulating vexmult_add needs its OUTPUT_REGISTER";
  const unsigned wr = static_cast<unsigned>(int_param(c, "WIDTH_RESULT"));
  const bool loopback = add && text_param(c, "INPUT_SOURCE_B0") == "LOOPBACK";
  const unsigned n = add ? static_cast<unsigned>(int_param(c, "NUMBER_OF_MULTIPLIERS")) : 1;
  const unsigned wa = static_cast<unsigned>(int_param(c, "WIDTH_A")), wb = static_cast<unsigned>(int_param(c, "WIDTH_B"));
  if (loopback && wr < wa + wb) return "a vexmult_add in loopback mode needs WIDTH_RESULT of at least WIDTH_A + WIDTH_B";
  const int64_t wc = add && text_param(c, "CHAINOUT_ADDER") == "YES" ? int_param(c, "WIDTH_CHAININ") : 0;
  for (unsigned i = 0; i < c->pins().size(); ++i) {
    const CDB_COMPONENT_PIN& p = c->pins()[i];
    bool used = false, out = false;
    for (CDB_SGATE_ITERM* t : c->iterms())
      if (t && t->get_port_type() == i) used = true;
    for (CDB_SGATE_OTERM* t : c->oterms())
      if (t && t->get_port_type() == i) used = out = true;
    if (!used) continue;
    const std::string label = CDB_SGATE_COMPONENT::pin_label(p);
    if (one_of(p.m_port, k_bus_ports, std::size(k_bus_ports))) {
      if (!p.m_bus) return "port " + label + " of a " + what + " is a bus (" + label + "[bit])";
      if (out != (p.m_port == "result"))
        return "port " + label + " of a " + what + " is an " + (p.m_port == "result" ? "output" : "input");
      const unsigned limit = p.m_port == "dataa"     ? n * wa
                             : p.m_port == "datab"   ? (loopback ? n - 1 : n) * wb
                             : p.m_port == "chainin" ? static_cast<unsigned>(wc)
                                                     : wr;
      if (p.m_bit >= limit) return "port " + label + " lies beyond the " + what + "'s widths";
    } else if (one_of(p.m_port, k_scalar_ports, std::size(k_scalar_ports))) {
      if (p.m_bus) return "port " + p.m_port + " of a " + what + " is a single bit, not " + label;
      if (out) return "port " + label + " of a " + what + " is an input";
    } else {
      return std::string("a ") + what + " has no port " + p.m_port;
    }
  }
  return "";
}

void cdb_lower_vexmult_component(CDB_SGATE_NETLIST* netlist, CDB_SGATE_COMPONENT* comp,
                                 std::vector<CDB_LOWERED_OUTPUT>* moved) {
  VEXMULT_LOWERING(netlist, comp).run(moved);
}
