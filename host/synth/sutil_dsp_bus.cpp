// Adder operand repair, the register pipeline behind a bus and the MAC usage estimate.
#include "sutil_dsp_bus.h"

#include "cdb_mac.h"
#include "sutil_dsp.h"

namespace {

// Inputs 3, 6, 7 and 8 must each be absent, unconnected or GND, and the clock must be connected.
// An absent or unconnected enable or clear is stored as null. The signals are written only once
// all checks have passed.
bool simple_stage(const CDB_SGATE_NODE* n, OPT_SECONDARY_SIGNALS* s) {
  if (!n || n->get_sgate_type() != CDB_SGATE_DFF_ENUM) return false;
  for (unsigned i : {3u, 6u, 7u, 8u}) {
    const CDB_SGATE_ITERM* t = n->get_input_term(i);
    if (t && t->is_connected() && !t->is_gnd()) return false;
  }
  const CDB_SGATE_ITERM* clk = n->get_input_term(1);
  if (!clk || !clk->is_connected()) return false;
  const CDB_SGATE_ITERM* ena = n->get_input_term(4);
  const CDB_SGATE_ITERM* clr = n->get_input_term(2);
  s->clock_iterm = clk;
  s->ena_iterm = ena && ena->is_connected() ? ena : nullptr;
  s->clr_iterm = clr && clr->is_connected() ? clr : nullptr;
  return true;
}

}  // namespace

bool sutil_fix_constant_adder_bus(CDB_SGATE_NODE* adder) {
  CDB_SGATE_OPERATOR* op = adder ? adder->cast_to_operator() : nullptr;
  if (!op || op->get_type() != CDB_OPER_ADDITION) return false;
  bool changed = false;
  for (unsigned type : {CDB_OPER_PORT_TYPE_A, CDB_OPER_PORT_TYPE_B, CDB_OPER_PORT_TYPE_CIN}) {
    CDB_SGATE_OPER_PORT_ENTRY* p = op->get_port(type);
    for (unsigned i = 0; p && i < p->get_width(); ++i) {
      CDB_SGATE_ITERM* t = p->get_iterm(i);
      // Only bits without a connection are tied, so driven bits keep their sources and a second
      // call on the same adder finds nothing to change and returns false.
      if (t && !cdb_is_connected(t)) {
        t->set_gnd();
        changed = true;
      }
    }
  }
  return changed;
}

bool sutil_bus_get_simple_pipeline(const std::vector<CDB_SGATE_OTERM*>& bus, std::vector<CDB_SGATE_OTERM*>* stage,
                                   OPT_SECONDARY_SIGNALS* signals) {
  if (bus.empty()) return false;
  std::vector<CDB_SGATE_OTERM*> q;
  OPT_SECONDARY_SIGNALS first;
  for (size_t i = 0; i < bus.size(); ++i) {
    const CDB_SGATE_OTERM* o = bus[i];
    if (!o || !o->has_fanout_exactly(1)) return false;
    const CDB_SGATE_ITERM* d = o->first_fanout();
    const CDB_SGATE_NODE* reg = d->get_my_node();
    OPT_SECONDARY_SIGNALS s;
    // simple_stage rejects a null node, so it has to run before the register's input 0 is read.
    // That last test rejects a bit that feeds the clock or a control input instead of the data
    // input.
    if (d->is_inverted() || !simple_stage(reg, &s) || reg->get_input_term(0) != d) return false;
    // The first bit's signals are the reference for all later bits.
    if (i == 0) first = s;
    else if (!opt_compare_secondary_signals(first, s)) return false;
    // Outputs gather in a local vector and reach the caller only after the last bit has passed,
    // which keeps both results untouched on failure. Both pointers are written without a check, so
    // neither may be null.
    q.push_back(sutil_get_dff_oterm(reg));
  }
  *stage = q;
  *signals = first;
  return true;
}

// The mode's cell count is the whole estimate, so a mode of two cells gives 2.0 for each cell
// asked about.
double CUT_MAC_UNIFIED_UTIL::get_usage_estimation(const CDB_SGATE_NODE* cell) const {
  return cdb_cast_to_mac(cell) ? static_cast<double>(get_mode_size(cell)) : 0.0;
}
