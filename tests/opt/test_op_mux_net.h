// Netlist fixtures of the N:1 mux tests: signals, a builder, mux operators described by codes,
// random mux descriptions and the function check before and after a rewrite.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cdb_sgate_sys.h"
#include "gw_equiv.h"
#include "gw_net_builder.h"
#include "gw_script_fuzz.h"
#include "msg_internal_error.h"
#include "sim_equiv.h"
#include "gw_internal_error.h"

namespace muxnet {

using gwnet::connect;
using gwnet::GND;
using gwnet::numbered;
using gwnet::S;
using gwnet::VCC;

// The shared builder with the node kinds of the mux tests.
class NB : public gwnet::NB {
 public:
  // sel ? d1 : d0
  S mux21(const S& sel, const S& d0, const S& d1, CDB_SGATE_NODE** node = nullptr) {
    auto* m = new CDB_SGATE_MUX();
    nl->add_node(m);
    connect(m->get_input_term(CDB_MUX_D0), d0);
    connect(m->get_input_term(CDB_MUX_D1), d1);
    connect(m->get_input_term(CDB_MUX_SEL), sel);
    if (node) *node = m;
    return S{m->get_single_oterm()};
  }
  CDB_SGATE_OPERATOR* muxop(const std::vector<S>& sels, const std::vector<S>& dats) {
    auto* o = new CDB_SGATE_OPERATOR("mux", CDB_OPER_MUX);
    nl->add_node(o);
    for (unsigned i = 0; i < sels.size(); ++i) connect(o->get_port(CDB_OPER_PORT_TYPE_A)->create_iterm(i), sels[i]);
    for (unsigned i = 0; i < dats.size(); ++i) connect(o->get_port(CDB_OPER_PORT_TYPE_B)->create_iterm(i), dats[i]);
    o->get_port(CDB_OPER_PORT_TYPE_O)->create_oterm(0);
    return o;
  }
  S dff(const S& d, const S& clk, const S& ena = VCC) {
    auto* r = new CDB_SGATE_DFF();
    nl->add_node(r);
    connect(r->get_input_term(CDB_DFF_D), d);
    connect(r->get_input_term(CDB_DFF_CLK), clk);
    connect(r->get_input_term(CDB_DFF_ENA), ena);
    return S{r->get_single_oterm()};
  }
};

inline S out_of(CDB_SGATE_NODE* n) { return S{n->get_single_oterm()}; }

// A mux described by codes, each a select or a data input: 0 GND, 1 VCC, k >= 2 pin p(k-2),
// -k that pin inverted.
struct MUX_CODES {
  std::vector<int> sel;
  std::vector<int> dat;
};

struct MUX_NET {
  std::unique_ptr<CDB_SGATE_NETLIST> nl;
  CDB_SGATE_OPERATOR* mux = nullptr;
};

inline MUX_NET build_mux(const MUX_CODES& c) {
  NB nb;
  int top = 1;
  for (int v : c.sel) top = std::max(top, std::abs(v));
  for (int v : c.dat) top = std::max(top, std::abs(v));
  std::vector<S> pins;
  for (int k = 2; k <= top; ++k) pins.push_back(nb.in(numbered("p", static_cast<unsigned>(k - 2))));
  auto sig = [&](int v) {
    if (v == 0) return GND;
    if (v == 1) return VCC;
    S s = pins[static_cast<unsigned>(std::abs(v) - 2)];
    return v < 0 ? ~s : s;
  };
  std::vector<S> sels, dats;
  for (int v : c.sel) sels.push_back(sig(v));
  for (int v : c.dat) dats.push_back(sig(v));
  MUX_NET net;
  net.mux = nb.muxop(sels, dats);
  nb.out("y", out_of(net.mux));
  net.nl = std::move(nb.nl);
  return net;
}

// A random mux of sw selects: selects and data drawn from a small pool of pins, inverted pins
// and constants, so that repeats, constants and selects read as data all occur.
inline MUX_CODES random_mux_codes(std::mt19937& rng, unsigned sw, unsigned pool) {
  MUX_CODES c;
  auto pick = [&](int p_const) {
    int r = static_cast<int>(rng() % 100);
    if (r < p_const) return static_cast<int>(rng() % 2);
    int pin = 2 + static_cast<int>(rng() % pool);
    return (rng() % 4 == 0) ? -pin : pin;
  };
  for (unsigned i = 0; i < sw; ++i) c.sel.push_back(pick(8));
  for (unsigned i = 0; i < (1u << sw); ++i) c.dat.push_back(pick(15));
  return c;
}

inline SIM_EQUIV_OPTIONS exhaustive_options() {
  SIM_EQUIV_OPTIONS o;
  o.m_exhaustive_limit = 20;
  o.m_min_vectors = 4096;
  return o;
}

// The netlist is valid and computes what the reference computed, before and after a sweep.
inline ::testing::AssertionResult same_after_sweep(const CDB_SGATE_NETLIST& before, CDB_SGATE_NETLIST* after,
                                                   const SIM_EQUIV_OPTIONS& o = exhaustive_options()) {
  std::string bad = cdb_check_netlist(after);
  if (!bad.empty()) return ::testing::AssertionFailure() << "invalid netlist: " << bad;
  ::testing::AssertionResult r = expect_same_function(before, *after, o);
  if (!r) return r;
  after->prepare_for_use();
  after->sweep();
  bad = cdb_check_netlist(after);
  if (!bad.empty()) return ::testing::AssertionFailure() << "invalid netlist after sweep: " << bad;
  return expect_same_function(before, *after, o);
}

inline unsigned count_if(const CDB_SGATE_NETLIST& nl, const std::function<bool(CDB_SGATE_NODE*)>& pred) {
  unsigned n = 0;
  for (CDB_SGATE_NODE* node : nl.get_nodes())
    if (pred(node)) ++n;
  return n;
}
inline bool is_mux_op(CDB_SGATE_NODE* n) {
  CDB_SGATE_OPERATOR* o = n->cast_to_operator();
  return o && o->get_oper_type() == CDB_OPER_MUX;
}
inline unsigned mux_data_width(CDB_SGATE_NODE* n) {
  return n->cast_to_operator()->get_port(CDB_OPER_PORT_TYPE_B)->get_width();
}
// Mux operators with fanout.
inline unsigned count_live_mux_ops(const CDB_SGATE_NETLIST& nl) {
  return count_if(nl, [](CDB_SGATE_NODE* n) { return is_mux_op(n) && n->has_fanout(); });
}

// One trial of a fuzz over the mux steps: one to four steps drawn from the pool run over the
// netlist under the facade (gw_fuzz_trial, the function compared under o). `changed` counts the
// trials whose steps changed the live mux operators or the node count; `kept`, when given,
// receives a copy of the netlist as it was.
inline ::testing::AssertionResult mux_fuzz_trial(CDB_SGATE_NETLIST* nl, std::mt19937& rng,
                                                 const std::vector<RTL_SCRIPT_STEP>& pool, CMP_FACADE* facade,
                                                 const SIM_EQUIV_OPTIONS& o, unsigned* changed,
                                                 std::unique_ptr<CDB_SGATE_NETLIST>* kept = nullptr) {
  std::vector<RTL_SCRIPT_STEP> rows;
  const unsigned n = 1 + rng() % 4;
  for (unsigned i = 0; i < n; ++i) rows.push_back(pool[rng() % pool.size()]);
  auto run = [&] { gw_run_script_rows(nl, facade, rows.data(), static_cast<int>(rows.size())); };
  auto look = [&](const CDB_SGATE_NETLIST& before) {
    *changed += count_live_mux_ops(*nl) != count_live_mux_ops(before) || nl->get_node_count() != before.get_node_count();
    if (kept) *kept = clone_netlist(before);
  };
  auto same = [&](const CDB_SGATE_NETLIST& before, CDB_SGATE_NETLIST* after) {
    return expect_same_function(before, *after, o);
  };
  ::testing::AssertionResult r = gw_fuzz_trial(nl, run, look, same);
  if (!r) r << " (first step " << rows[0].name << ")";
  return r;
}

}  // namespace muxnet
