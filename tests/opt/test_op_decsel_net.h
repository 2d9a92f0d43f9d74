// Decoder and selector fixtures on top of the mux netlist builder: a DECODE operator over given
// signals, a SELECT operator over pairs, and one-hot select lines from a decoder.
#pragma once

#include <vector>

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
