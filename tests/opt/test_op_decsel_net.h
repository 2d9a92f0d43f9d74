// Netlist fixtures of the decoder and selector tests on top of the mux netlist builder: decoders,
// SELECT operators, one-hot select lines, minterm gates, MUX sticks and the counts and look-ups the
// tests assert on.
#pragma once

#include <string>
#include <vector>

#include "cdb_sgate_sys.h"
#include "sim_equiv.h"
#include "sutil_ops.h"
#include "test_op_mux_net.h"

namespace muxnet {

// The outputs of a new decoder over the inputs (input 0 least significant).
inline std::vector<S> decoder(NB& nb, const std::vector<S>& ins, CDB_SGATE_OPERATOR** node = nullptr) {
  auto* d = new CDB_SGATE_OPERATOR("dec", CDB_OPER_DECODE);
  nb.nl->add_node(d);
  for (unsigned i = 0; i < ins.size(); ++i) connect(d->get_port(CDB_OPER_PORT_TYPE_A)->create_iterm(i), ins[i]);
  std::vector<S> outs;
  for (uint32_t k = 0; k < (uint32_t{1} << ins.size()); ++k)
    outs.push_back(S{d->get_port(CDB_OPER_PORT_TYPE_O)->create_oterm(k)});
  if (node) *node = d;
  return outs;
}

inline CDB_SGATE_OPERATOR* select_op(NB& nb, const std::vector<S>& sels, const std::vector<S>& dats) {
  auto* o = new CDB_SGATE_OPERATOR("sel", CDB_OPER_SELECT);
  nb.nl->add_node(o);
  for (unsigned i = 0; i < sels.size(); ++i) connect(o->get_port(CDB_OPER_PORT_TYPE_A)->create_iterm(i), sels[i]);
  for (unsigned i = 0; i < dats.size(); ++i) connect(o->get_port(CDB_OPER_PORT_TYPE_B)->create_iterm(i), dats[i]);
  o->get_port(CDB_OPER_PORT_TYPE_O)->create_oterm(0);
  return o;
}

// n one-hot select lines: the first n outputs of a decoder over enough new pins "x0"...
inline std::vector<S> one_hot_lines(NB& nb, unsigned n) {
  unsigned k = 1;
  while ((1u << k) < n) ++k;
  std::vector<S> pins;
  for (unsigned i = 0; i < k; ++i) pins.push_back(nb.in(numbered("x", i)));
  std::vector<S> outs = decoder(nb, pins);
  outs.resize(n);
  return outs;
}

inline bool is_op_of_kind(CDB_SGATE_NODE* n, unsigned kind) {
  CDB_SGATE_OPERATOR* o = n->cast_to_operator();
  return o && o->get_oper_type() == kind;
}

}  // namespace muxnet

namespace decselnet {

using muxnet::NB;
using muxnet::S;

inline std::vector<S> pins(NB& nb, unsigned n, const char* stem = "p") {
  std::vector<S> p;
  for (unsigned i = 0; i < n; ++i) p.push_back(nb.in(muxnet::numbered(stem, i)));
  return p;
}

// AND over the pins, pin j uninverted where bit j of code is 1: 1 exactly when the pins read code.
inline S minterm(NB& nb, const std::vector<S>& p, unsigned code) {
  std::vector<S> ins;
  for (unsigned j = 0; j < p.size(); ++j) ins.push_back(((code >> j) & 1u) ? p[j] : ~p[j]);
  return nb.comb(CDB_COMB_AND, ins);
}

using muxnet::decoder;

// sels[0] ? dats[0] : (sels[1] ? dats[1] : ... dflt), each MUX passing the rest of the stick on
// data input 0; muxes receives the MUXes head first.
inline S mux_stick(NB& nb, const std::vector<S>& sels, const std::vector<S>& dats, const S& dflt,
                   std::vector<CDB_SGATE_NODE*>* muxes = nullptr) {
  S chain = dflt;
  std::vector<CDB_SGATE_NODE*> made(sels.size());
  for (size_t i = sels.size(); i-- > 0;) chain = nb.mux21(sels[i], chain, dats[i], &made[i]);
  if (muxes) *muxes = made;
  return chain;
}

// A SELECT operator of the netlist.
inline CDB_SGATE_OPERATOR* selector_op(CDB_SGATE_NODE* n) {
  return sutil_is_a_select_op(n) ? n->cast_to_operator() : nullptr;
}
inline unsigned live_selectors(const CDB_SGATE_NETLIST& nl) {
  return muxnet::count_if(nl, [](CDB_SGATE_NODE* n) { return selector_op(n) && n->has_fanout(); });
}
inline unsigned live_decoders(const CDB_SGATE_NETLIST& nl) {
  return muxnet::count_if(nl, [](CDB_SGATE_NODE* n) { return sutil_is_a_decode_op(n) && n->has_fanout(); });
}
inline unsigned select_width(CDB_SGATE_NODE* sel) {
  return sel && sutil_is_a_select_op(sel) ? sel->cast_to_operator()->get_port(CDB_OPER_PORT_TYPE_A)->get_width() : 0;
}

// The node driving the output pin of that name.
inline CDB_SGATE_NODE* pin_driver(const CDB_SGATE_NETLIST& nl, const std::string& name) {
  for (CDB_SGATE_IO* pin : nl.get_output_pins())
    if (pin->get_name() == name) {
      CDB_SGATE_ITERM* t = pin->get_input_term(0);
      return t && t->get_source() ? t->get_source()->get_my_node() : nullptr;
    }
  return nullptr;
}

// Exhaustive up to 20 inputs, else 4096 random vectors.
inline SIM_EQUIV_OPTIONS wide_options() { return muxnet::exhaustive_options(); }

}  // namespace decselnet
