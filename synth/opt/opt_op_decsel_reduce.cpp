// Decoders over repeated, inverted or constant inputs rebuilt over their distinct drivers, decoders
// of zero or one input dissolved into wires, and the dead pairs of selectors grounded.
#include <vector>

#include "cdb_sgate_sys.h"
#include "msg_internal_error.h"
#include "opt_op_decsel.h"
#include "opt_op_decsel_int.h"
#include "opt_operator.h"
#include "sutil_adder.h"
#include "sutil_netlist.h"
#include "sutil_ops.h"

CDB_SGATE_OPERATOR* opt_create_decoder_op(CDB_SGATE_NODE* name_gate, const std::vector<CDB_SGATE_OTERM*>& sources,
                                          CDB_SGATE_NETLIST* netlist) {
  OPT_ASSERT(name_gate && netlist);
  const unsigned num_ins = static_cast<unsigned>(sources.size());
  OPT_ASSERT(num_ins < 32);
  auto* dec = new CDB_SGATE_OPERATOR(name_gate->get_name().c_str(), CDB_OPER_DECODE);
  CDB_SGATE_OPER_PORT_ENTRY* in = dec->get_port(CDB_OPER_PORT_TYPE_A);
  for (unsigned i = 0; i < num_ins; ++i) {
    OPT_ASSERT(sources[i]);
    sources[i]->insert_fanout(in->create_iterm(i));
  }
  CDB_SGATE_OPER_PORT_ENTRY* out = dec->get_port(CDB_OPER_PORT_TYPE_O);
  for (uint32_t k = 0; k < (uint32_t{1} << num_ins); ++k) out->create_oterm(k);
  rtl_synth_op_name(dec, name_gate);
  netlist->add_node(dec, true);
  return dec;
}

namespace {

// A decoder of no input is the constant 1; one of one input is the input (output 1) and its
// complement (output 0). Either becomes wires; wider decoders stay.
void dissolve_small_decoder(CDB_SGATE_NODE* dec) {
  if (!sutil_op_has_some_fanout(dec)) return;
  const OPT_DEC_PORTS p = opt_checked_decoder_ports(dec);
  if (p.m_in_width == 0) {
    p.m_out->get_oterm(0)->set_all_fanouts_constant(true);
  } else if (p.m_in_width == 1) {
    CDB_SGATE_ITERM* in = p.m_in->get_iterm(0);
    OPT_ASSERT(cdb_is_connected (in));
    in->toggle_inverted();
    sutil_short_thru(in, p.m_out->get_oterm(0));
    in->toggle_inverted();
    sutil_short_thru(in, p.m_out->get_oterm(1));
  }
}

}  // namespace

bool opt_reduce_decoder_inputs(CDB_SGATE_NODE* decoder, CDB_SGATE_NETLIST* netlist) {
  const OPT_DEC_PORTS p = opt_checked_decoder_ports(decoder);
  if (!sutil_op_has_some_fanout(decoder)) return false;
  const unsigned n = p.m_in_width;

  // Only a decoder with a constant, an inverted or a repeated input is rebuilt.
  bool plain = true;
  std::vector<CDB_SGATE_OTERM*> seen;
  for (unsigned b = 0; b < n && plain; ++b) {
    CDB_SGATE_ITERM* iterm_a = p.m_in->get_iterm(b);
    OPT_ASSERT(cdb_is_connected (iterm_a));
    if (iterm_a->is_vcc_or_gnd() || iterm_a->is_inverted() || sutil_in_oterm_vec(iterm_a->get_source(), seen))
      plain = false;
    else
      seen.push_back(iterm_a->get_source());
  }
  if (plain) {
    dissolve_small_decoder(decoder);
    return false;
  }

  std::vector<CDB_SGATE_OTERM*> drivers;
  for (unsigned b = 0; b < n; ++b) {
    CDB_SGATE_OTERM* src = p.m_in->get_iterm(b)->get_source();
    if (src && !sutil_in_oterm_vec(src, drivers)) drivers.push_back(src);
  }
  // With every input tied, the old output the constants select is 1. No decoder of zero inputs
  // is made for it: the host takes a decoder without inputs for a broken one.
  CDB_SGATE_OPERATOR* reduced = drivers.empty() ? nullptr : opt_create_decoder_op(decoder, drivers, netlist);
  const uint32_t new_outputs = reduced ? opt_checked_decoder_ports(reduced).m_out_width : 1;

  // New output j means the old output k whose bits read what the inputs read when the distinct
  // drivers carry the bits of j.
  for (uint32_t j = 0; j < new_outputs; ++j) {
    uint32_t k = 0;
    for (unsigned b = n; b-- > 0;) {
      CDB_SGATE_ITERM* iterm_a = p.m_in->get_iterm(b);
      uint32_t bit;
      if (iterm_a->get_source()) {
        const int x = sutil_index_in_oterm_vec(iterm_a->get_source(), drivers);
        if (x < 0) MSG_INTERNAL_ERROR::report("Problem reducing Decode inputs", "OPT", __FILE__, __LINE__);
        bit = ((j >> x) & 1u) ^ (iterm_a->is_inverted() ? 1u : 0u);
      } else {
        bit = iterm_a->is_vcc() ? 1u : 0u;
      }
      k = (k << 1) | bit;
    }
    CDB_SGATE_OTERM* old = p.m_out->get_oterm(k);
    if (!reduced) {
      if (old && old->has_fanout()) old->set_all_fanouts_constant(true);
      continue;
    }
    CDB_SGATE_OTERM* oterm = reduced->get_port(CDB_OPER_PORT_TYPE_O)->get_oterm(j);
    OPT_ASSERT(!oterm->has_fanout());
    if (old && old->has_fanout()) oterm->adopt_fanouts(old, false);
  }
  // What is left can never be 1.
  for (unsigned k = 0; k < p.m_out_width; ++k) {
    CDB_SGATE_OTERM* old = p.m_out->get_oterm(k);
    if (old && old->has_fanout()) old->set_all_fanouts_constant(false);
  }
  if (reduced) dissolve_small_decoder(reduced);
  return true;
}

bool opt_ground_dead_select_pairs(CDB_SGATE_NODE* selector) {
  OPT_ASSERT(sutil_is_a_select_op (selector));
  CDB_SGATE_OPERATOR* sel = selector->cast_to_operator();
  CDB_SGATE_OPER_PORT_ENTRY* port_sel = sel->get_port(CDB_OPER_PORT_TYPE_A);
  CDB_SGATE_OPER_PORT_ENTRY* port_data = sel->get_port(CDB_OPER_PORT_TYPE_B);
  OPT_ASSERT(port_sel && port_data);
  const unsigned width = port_sel->get_width();
  OPT_ASSERT(width == port_data->get_width());

  bool small = true;
  std::vector<CDB_SGATE_OTERM*> signals;
  auto note = [&](CDB_SGATE_ITERM* t) {
    CDB_SGATE_OTERM* src = t->get_source();
    if (!src || sutil_in_oterm_vec(src, signals)) return;
    signals.push_back(src);
    if (signals.size() > 4) small = false;
  };
  for (unsigned i = 0; i < width; ++i) {
    CDB_SGATE_ITERM* iterm_s = port_sel->get_iterm(i);
    CDB_SGATE_ITERM* iterm_d = port_data->get_iterm(i);
    OPT_ASSERT(cdb_is_connected (iterm_s));
    OPT_ASSERT(cdb_is_connected (iterm_d));
    if (!iterm_s->is_gnd() && !iterm_d->is_gnd()) {
      note(iterm_s);
      note(iterm_d);
    } else if (iterm_s->is_gnd() && iterm_d->get_source()) {
      // A pair whose select is never active passes nothing.
      iterm_d->disconnect_from_source();
      iterm_d->set_gnd();
    }
  }
  return small;
}
