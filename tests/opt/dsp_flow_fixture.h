// Test netlists of multipliers, adders and register stages for the DSP WYSIWYG flow, the flow
// object set up to run its passes one at a time, the whole flow through the script engine (plain
// or traced), and what the tests read off the netlist afterwards.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "algs_arith_mgr.h"
#include "cdb_mac.h"
#include "cmp_facade.h"
#include "gw_debug_capture.h"
#include "gw_equiv.h"
#include "gw_net_builder.h"
#include "opt_dsp_wys.h"
#include "opt_dsp_wys_factory.h"
#include "opt_rtl_script.h"
#include "sutil_dsp.h"
#include "sutil_events.h"

namespace dsptest {

using gwnet::GND;
using gwnet::NB;
using gwnet::S;
using gwnet::VCC;
using gwnet::BITS;
using gwnet::ext;

// Operators get instance names "<scope>|<word><n>" (the names per-instance settings and the cells
// made from them go by); a tree made with UNNAMED leaves them without.
struct TREE {
  enum NAMING { NAMED, UNNAMED };
  NB nb;
  S clk;
  unsigned inputs = 0;
  unsigned ops = 0;
  NAMING naming;
  explicit TREE(NAMING n = NAMED) : naming(n) { clk = nb.in("clk"); }

  BITS operand(unsigned w) { return nb.bus(("x" + std::to_string(inputs++)).c_str(), w); }
  CDB_SGATE_OPERATOR* named(unsigned kind, const char* word, const std::string& scope) {
    CDB_SGATE_OPERATOR* o = nb.op(kind, word);
    if (naming == NAMED) o->set_instance_name(scope + "|" + word + std::to_string(ops));
    ++ops;
    return o;
  }
  // A multiplier of two operands; a GND bit on top of an operand when asked.
  BITS mult(const BITS& a, const BITS& b, bool is_signed, CDB_SGATE_OPERATOR** op = nullptr,
            const std::string& scope = "top") {
    CDB_SGATE_OPERATOR* m = named(CDB_OPER_MULTIPLY, "mult", scope);
    m->set_signed(is_signed);
    NB::port_in(m, CDB_OPER_PORT_TYPE_A, a);
    NB::port_in(m, CDB_OPER_PORT_TYPE_B, b);
    if (op) *op = m;
    return NB::port_out(m, CDB_OPER_PORT_TYPE_O, static_cast<unsigned>(a.size() + b.size()));
  }
  BITS mult(unsigned wa, unsigned wb, bool is_signed, CDB_SGATE_OPERATOR** op = nullptr,
            const std::string& scope = "top") {
    // The operands are made in order (arguments would be evaluated in either order).
    const BITS a = operand(wa);
    const BITS b = operand(wb);
    return mult(a, b, is_signed, op, scope);
  }
  // n multipliers of fresh operands, one after the other, each product behind `stages` registers.
  std::vector<BITS> mults(unsigned n, unsigned wa, unsigned wb, bool is_signed, unsigned stages = 0) {
    std::vector<BITS> p;
    for (unsigned i = 0; i < n; ++i) p.push_back(regs(mult(wa, wb, is_signed), stages));
    return p;
  }
  // a + b or a - b at width w, the operands extended by their sign (a - b is a + ~b + 1).
  BITS add(const BITS& a, const BITS& b, unsigned w, bool is_signed, bool sub = false, const std::string& scope = "top") {
    CDB_SGATE_OPERATOR* s = named(CDB_OPER_ADDITION, "add", scope);
    s->set_signed(is_signed);
    NB::port_in(s, CDB_OPER_PORT_TYPE_CIN, {sub ? VCC : GND});
    NB::port_in(s, CDB_OPER_PORT_TYPE_A, ext(a, w, is_signed));
    BITS bb = ext(b, w, is_signed);
    if (sub)
      for (S& x : bb) x = ~x;
    NB::port_in(s, CDB_OPER_PORT_TYPE_B, bb);
    return NB::port_out(s, CDB_OPER_PORT_TYPE_O, w);
  }
  BITS addsub(const BITS& a, const BITS& b, unsigned w, bool is_signed, const S& add_when_1) {
    CDB_SGATE_OPERATOR* s = named(CDB_OPER_ADDSUB, "addsub", "top");
    s->set_signed(is_signed);
    NB::port_in(s, CDB_OPER_PORT_TYPE_A, ext(a, w, is_signed));
    NB::port_in(s, CDB_OPER_PORT_TYPE_B, ext(b, w, is_signed));
    NB::port_in(s, CDB_OPER_PORT_TYPE_ADDSUB, {add_when_1});
    return NB::port_out(s, CDB_OPER_PORT_TYPE_O, w);
  }
  // The sum of one to four products at width w: p0, p0 + p1 (p0 - p1 when `subtract`),
  // (p0 + p1) + p2 or (p0 + p1) + (p2 + p3), the inner adders made first, left to right.
  BITS sum(const std::vector<BITS>& p, unsigned w, bool is_signed, bool subtract = false) {
    switch (p.size()) {
      case 1: return p[0];
      case 2: return add(p[0], p[1], w, is_signed, subtract);
      case 3: return add(add(p[0], p[1], w, is_signed), p[2], w, is_signed);
      default: {
        const BITS left = add(p[0], p[1], w, is_signed);
        const BITS right = add(p[2], p[3], w, is_signed);
        return add(left, right, w, is_signed);
      }
    }
  }
  BITS regs(const BITS& d, unsigned stages) {
    BITS q = d;
    for (unsigned s = 0; s < stages; ++s)
      for (S& b : q) {
        auto* r = new CDB_SGATE_DFF(nullptr);
        nb.nl->add_node(r);
        r->create_output_term();
        gwnet::connect(r->get_input_term(0), b);
        gwnet::connect(r->get_input_term(1), clk);
        b = S{r->get_output_term(0)};
      }
    return q;
  }
  void outs(const BITS& y, const char* stem = "y") {
    for (unsigned i = 0; i < y.size(); ++i) nb.out(stem + std::to_string(i), y[i]);
  }
};

// The flow object of one family over a netlist, ready to run single passes; the facade is the
// process's current one while it lives.
struct FLOW {
  CMP_FACADE_STANDIN facade;
  CDB_SGATE_HIERARCHY hierarchy{"top"};
  OPT_DSP_WYS wys;
  FLOW(CDB_SGATE_NETLIST* nl, unsigned family, OPT_DSP_WYS_FACTORY* factory = nullptr) : facade(family) {
    WCU_FACADE_UTIL::get_instance()->set_facade(&facade);
    wys.m_netlist = nl;
    wys.m_facade = &facade;
    wys.m_hierarchy = &hierarchy;
    if (!factory) factory = new OPT_DSP_WYS_FACTORY_TARNWICKV();
    factory->m_family = family;
    factory->m_mac_util = new CUT_MAC_UNIFIED_UTIL();
    wys.m_wys_factory = factory;
    wys.m_mac_util = new CUT_MAC_UNIFIED_UTIL();
    wys.m_arith_mgr = new ALGS_ARITH_MGR(nl);
  }
  ~FLOW() {
    delete wys.m_wys_factory;
    delete wys.m_mac_util;
    delete wys.m_arith_mgr;
    WCU_FACADE_UTIL::get_instance()->set_facade(nullptr);
  }
  FLOW(const FLOW&) = delete;
  FLOW& operator=(const FLOW&) = delete;
};

// The script steps of one run: infer_dsp at `stage`, after the register control signals when
// `enables` is set (feedback MUXes become clock enables first).
inline std::vector<RTL_SCRIPT_STEP> flow_steps(const char* stage = "dsp_wys", bool enables = false) {
  std::vector<RTL_SCRIPT_STEP> rows = {{"infer_dsp", stage, ""}};
  if (enables) rows.insert(rows.begin(), RTL_SCRIPT_STEP{"infer_dff_signals", "no_bddce", "unmap"});
  return rows;
}

// The steps through the script engine, then a sweep. The facade, when given, is the process's
// current one during the run.
inline void run_steps(CDB_SGATE_NETLIST* nl, unsigned family, const std::vector<RTL_SCRIPT_STEP>& rows,
                      CMP_FACADE_STANDIN* facade = nullptr) {
  CMP_FACADE_STANDIN own(family);
  if (!facade) facade = &own;
  WCU_FACADE_UTIL::get_instance()->set_facade(facade);
  CDB_SGATE_HIERARCHY hierarchy("top");
  hierarchy.set_netlist(nl);
  // The netlist stays the caller's, also when the flow stops with an internal error.
  try {
    RTL_SCRIPT script;
    script.process_script(nl, &hierarchy, nullptr, facade, SCRIPT_FROM_ARRAY, rows.data(),
                          static_cast<unsigned>(rows.size()), nullptr, nullptr);
  } catch (...) {
    hierarchy.release_netlist();
    WCU_FACADE_UTIL::get_instance()->set_facade(nullptr);
    throw;
  }
  hierarchy.release_netlist();
  nl->sweep();
  WCU_FACADE_UTIL::get_instance()->set_facade(nullptr);
}

// The whole DSP WYSIWYG flow through the script engine (the step infer_dsp at stage dsp_wys),
// then a sweep. The facade, when given, is the process's current one during the run.
inline void run_flow(CDB_SGATE_NETLIST* nl, unsigned family, CMP_FACADE_STANDIN* facade = nullptr) {
  run_steps(nl, family, flow_steps(), facade);
}

// What a traced run left: the tagged events and the debug lines (level 3) it wrote.
struct FLOW_RUN {
  std::vector<SUTIL_TAGGED_EVENT> tags;
  std::vector<std::string> lines;
};

// The flow as run_flow runs it (infer_dsp at `stage`), with the debug channel at level 3 and the
// tagged events cleared first.
inline FLOW_RUN run_flow_traced(CDB_SGATE_NETLIST* nl, unsigned family, const char* stage = "dsp_wys") {
  sutil_clear_tagged_events();
  GW_DEBUG_CAPTURE capture;
  run_steps(nl, family, flow_steps(stage));
  return FLOW_RUN{sutil_tagged_events(), capture.lines()};
}

// Equivalence over `cycles` clock cycles, so that register stages and feedback loops are
// exercised, on at least `min_vectors` vectors.
inline SIM_EQUIV_OPTIONS flow_cycles(unsigned cycles, unsigned min_vectors = 4096) {
  SIM_EQUIV_OPTIONS o;
  o.m_cycles = cycles;
  o.m_min_vectors = min_vectors;
  return o;
}

enum MAC_ORDER { NODE_ORDER, SUB_LOCATION_ORDER };

// The MAC cells of the netlist, in node order or (stable) by their sub-location.
inline std::vector<CDB_SGATE_WYSIWYG_GENERIC*> macs(const CDB_SGATE_NETLIST* nl, MAC_ORDER order = NODE_ORDER) {
  std::vector<CDB_SGATE_WYSIWYG_GENERIC*> r;
  for (CDB_SGATE_NODE* n : nl->get_nodes())
    if (CDB_SGATE_WYSIWYG_GENERIC* c = cdb_cast_to_mac(n)) r.push_back(c);
  if (order == SUB_LOCATION_ORDER)
    std::stable_sort(r.begin(), r.end(), [](auto* a, auto* b) {
      return a->get_param_int(WYS_PARAM_SUB_LOCATION) < b->get_param_int(WYS_PARAM_SUB_LOCATION);
    });
  return r;
}

// The nodes of one sgate type.
inline unsigned count_type(const CDB_SGATE_NETLIST* nl, unsigned sgate_type) {
  return gwnet::count_if(*nl, [&](CDB_SGATE_NODE* n) { return n->get_sgate_type() == sgate_type; });
}

// "AxB" of every multiplier (port widths), sorted.
inline std::string multiplier_shapes(const CDB_SGATE_NETLIST* nl) {
  std::vector<std::string> v;
  for (CDB_SGATE_NODE* n : nl->get_nodes()) {
    CDB_SGATE_OPERATOR* op = n->cast_to_operator();
    if (!op || op->get_type() != CDB_OPER_MULTIPLY) continue;
    v.push_back(std::to_string(op->get_port(CDB_OPER_PORT_TYPE_A)->get_width()) + "x" +
                std::to_string(op->get_port(CDB_OPER_PORT_TYPE_B)->get_width()));
  }
  std::sort(v.begin(), v.end());
  std::string s;
  for (const std::string& x : v) s += (s.empty() ? "" : " ") + x;
  return s;
}

}  // namespace dsptest
