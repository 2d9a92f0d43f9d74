// A small builder of test netlists: signals, pins, comb gates and operators with their ports.
//
//   gwnet::NB nb;
//   std::vector<gwnet::S> a = nb.bus("a", 4);
//   CDB_SGATE_OPERATOR* o = nb.op(CDB_OPER_DECODE);
//   gwnet::NB::port_in(o, CDB_OPER_PORT_TYPE_A, a);
//   nb.out("y", gwnet::NB::port_out(o, CDB_OPER_PORT_TYPE_O, 16)[3]);
//
// A test that needs more node kinds derives its own builder from NB.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cdb_sgate_sys.h"

namespace gwnet {

// A signal: an output terminal read with an inversion, or a constant (c = 0 or 1).
struct S {
  CDB_SGATE_OTERM* o = nullptr;
  bool inv = false;
  int c = -1;
  S operator~() const {
    S s = *this;
    if (c >= 0)
      s.c = 1 - c;
    else
      s.inv = !inv;
    return s;
  }
};
inline const S VCC{nullptr, false, 1};
inline const S GND{nullptr, false, 0};

// A bus of signals, least significant bit first, and the bus cut or extended to w bits (by its
// top bit when signed, else by GND).
using BITS = std::vector<S>;
inline BITS ext(const BITS& b, unsigned w, bool is_signed) {
  BITS r = b;
  while (r.size() < w) r.push_back(is_signed && !b.empty() ? b.back() : GND);
  r.resize(w);
  return r;
}

inline void connect(CDB_SGATE_ITERM* t, const S& s) {
  if (s.o) {
    s.o->insert_fanout(t);
    t->set_inverted(s.inv);
  } else if (s.c == 1) {
    t->set_vcc();
  } else {
    t->set_gnd();
  }
}

// A pin name: a stem followed by a number ("a3", "y12"). Built by appending onto a named string,
// which keeps GCC 12 at -O3 from reporting false -Wrestrict overlaps in `const char* + string&&`.
inline std::string numbered(const char* stem, unsigned k) {
  std::string name = stem;
  name += std::to_string(k);
  return name;
}

class NB {
 public:
  std::unique_ptr<CDB_SGATE_NETLIST> nl = std::make_unique<CDB_SGATE_NETLIST>("test");

  S in(const std::string& name) {
    auto* p = new CDB_SGATE_IO(name.c_str(), CDB_IO_INPUT);
    nl->add_node(p);
    return S{p->get_output_term(0)};
  }
  // Input pins "stem_0" ... "stem_<w-1>", bit 0 first.
  std::vector<S> bus(const char* stem, unsigned w) {
    std::vector<S> v;
    for (unsigned i = 0; i < w; ++i) v.push_back(in(std::string(stem) + "_" + std::to_string(i)));
    return v;
  }
  void out(const std::string& name, const S& s) {
    auto* p = new CDB_SGATE_IO(name.c_str(), CDB_IO_OUTPUT);
    nl->add_node(p);
    connect(p->get_input_term(0), s);
  }
  S comb(CDB_COMB_TYPE type, const std::vector<S>& ins) {
    auto* g = new CDB_SGATE_COMB(nullptr, type);
    nl->add_node(g);
    for (const S& s : ins) connect(g->create_input_term(), s);
    return S{g->get_single_oterm()};
  }
  CDB_SGATE_OPERATOR* op(unsigned kind, const char* name = "op") {
    auto* o = new CDB_SGATE_OPERATOR(name, kind);
    nl->add_node(o);
    return o;
  }
  static void port_in(CDB_SGATE_OPERATOR* o, unsigned port, const std::vector<S>& bits) {
    CDB_SGATE_OPER_PORT_ENTRY* p = o->get_port(port);
    for (unsigned i = 0; i < bits.size(); ++i) connect(p->create_iterm(i), bits[i]);
  }
  static std::vector<S> port_out(CDB_SGATE_OPERATOR* o, unsigned port, unsigned width) {
    CDB_SGATE_OPER_PORT_ENTRY* p = o->get_port(port);
    std::vector<S> bits;
    for (unsigned i = 0; i < width; ++i) bits.push_back(S{p->create_oterm(i)});
    return bits;
  }
};

// The nodes of the netlist that pass the test.
inline unsigned count_if(const CDB_SGATE_NETLIST& nl, const std::function<bool(CDB_SGATE_NODE*)>& pred) {
  unsigned n = 0;
  for (CDB_SGATE_NODE* node : nl.get_nodes())
    if (pred(node)) ++n;
  return n;
}

}  // namespace gwnet
