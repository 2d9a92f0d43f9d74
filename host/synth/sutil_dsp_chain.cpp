// Host services of the chain-out adders, accumulators and systolic cells of the DSP flow: the MAC
// queries of chains and result registers, MAC output buses, one-stage register pipelines and
// sources behind registers.
#include <vector>

#include "cdb_mac.h"
#include "sutil_arith.h"
#include "sutil_dsp.h"

namespace {

// A cell whose result can take a chain input and an accumulator: modes 5, 7, 9 and 13, and mode 2
// on families 8 and 41 (on family 48 a mode-2 cell pairs up in systolic mode instead).
const CDB_SGATE_WYSIWYG_GENERIC* chain_cell(const CDB_SGATE_NODE* cell) {
  // The shared test behind the three can_ queries below; it returns the cast cell, or null when
  // the cell does not qualify. A cell at a sub-location other than 0 is refused whatever its mode.
  const CDB_SGATE_WYSIWYG_GENERIC* g = cdb_cast_to_mac(cell);
  if (!g || g->get_param_int(WYS_PARAM_SUB_LOCATION) != 0) return nullptr;
  const CDB_MAC_MODE_ENUM m = cdb_mac_mode_of_text(g->get_param_string(WYS_PARAM_BASIC_MODE));
  // Mode 2 is the one mode that depends on the family: at sub-location 0 it qualifies on family 41
  // but gives null on family 48.
  if (m == 2) return g->get_wysiwyg_type() != CDB_WYS_MAC_FAMILY_48 ? g : nullptr;
  return m == 5 || m == 7 || m == 9 || m == 13 ? g : nullptr;
}

// Looks at bit 0 of the port only, and counts an input tied to GND as not in use.
bool input_in_use(const CDB_SGATE_WYSIWYG_GENERIC* g, unsigned type) {
  const CDB_SGATE_ITERM* t = g->get_iterm_by_type(type, 0);
  return t && t->is_connected() && !t->is_gnd();
}

}  // namespace

// Port types other than the result give false. An empty clock parameter and the text of clock 0
// both count as no register, so both must be ruled out.
bool CUT_MAC_UNIFIED_UTIL::is_output_port_registered(const CDB_SGATE_NODE* cell, unsigned port_type) const {
  const CDB_SGATE_WYSIWYG_GENERIC* g = cdb_cast_to_mac(cell);
  if (!g || port_type != DB_OPORT_DATA_OUT_A) return false;
  const std::string clock = g->get_param_string(WYS_PARAM_OUTPUT_CLOCK);
  return !clock.empty() && clock != cdb_mac_clock_text(0);
}

bool CUT_MAC_UNIFIED_UTIL::can_have_chainout_adder(const CDB_SGATE_NODE* cell) const {
  return chain_cell(cell) != nullptr;
}

// Reads the parameter alone, without the mode and sub-location test of can_have_chainout_adder; a
// caller that needs both facts must ask both queries.
bool CUT_MAC_UNIFIED_UTIL::is_chainout_adder_used(const CDB_SGATE_NODE* cell) const {
  const CDB_SGATE_WYSIWYG_GENERIC* g = cdb_cast_to_mac(cell);
  return g && g->get_param_bool(WYS_PARAM_USE_CHAINADDER_ENUM);
}

bool CUT_MAC_UNIFIED_UTIL::can_have_chainout_accum(const CDB_SGATE_NODE* cell) const {
  return chain_cell(cell) != nullptr;
}

// Either input is enough. As with the adder query, the cell's mode is not looked at.
bool CUT_MAC_UNIFIED_UTIL::is_chainout_accum_used(const CDB_SGATE_NODE* cell) const {
  const CDB_SGATE_WYSIWYG_GENERIC* g = cdb_cast_to_mac(cell);
  return g && (input_in_use(g, DB_IPORT_MAC_ACCUMULATE) || input_in_use(g, DB_IPORT_MAC_PRELOAD));
}

bool CUT_MAC_UNIFIED_UTIL::can_feed_chainout_adder(const CDB_SGATE_NODE* cell) const {
  return chain_cell(cell) != nullptr;
}

// The bus is cleared first, so it is empty whenever the answer is false.
bool sutil_get_mac_bus_oterms(const CDB_SGATE_NODE* cell, unsigned port_type, std::vector<CDB_SGATE_OTERM*>& bus) {
  bus.clear();
  const CDB_SGATE_WYSIWYG_GENERIC* g = cdb_cast_to_mac(cell);
  if (!g) return false;
  size_t used = 0;
  // The port's width is not asked for: the walk ends at the first bit without a terminal. With
  // fanout on bits 0 and 2 of a four-bit port, used ends as 3, so bit 1 stays in the bus without a
  // fanout and bit 3 is cut off.
  for (unsigned i = 0;; ++i) {
    CDB_SGATE_OTERM* o = g->get_oterm_by_type(port_type, i);
    if (!o) break;
    bus.push_back(o);
    if (o->has_fanout()) used = bus.size();
  }
  bus.resize(used);
  return !bus.empty();
}

// On failure the registers come back empty, while the signals keep what they held before the call.
// Either pointer may be null.
bool sutil_bus_to_pipeline_only(const CDB_SGATE_NODE* node, unsigned port_kind, unsigned port,
                                std::vector<CDB_SGATE_OTERM*>* registers, OPT_SECONDARY_SIGNALS* signals) {
  if (registers) registers->clear();
  std::vector<CDB_SGATE_OTERM*> bus;
  if (!sutil_get_bus_src_oterms(node, port_kind, port, bus)) return false;
  // Starts without a clock, so the first register checked sets the group and the later ones have
  // to agree with it.
  OPT_SECONDARY_SIGNALS group;
  std::vector<CDB_SGATE_OTERM*> outs;
  for (const CDB_SGATE_OTERM* o : bus) {
    const CDB_SGATE_ITERM* f = o ? o->first_fanout() : nullptr;
    // No fanout, a second fanout or an inverted load each end the search, since the register would
    // then not hold exactly this bit for its only reader.
    if (!f || f->next_fanout() || f->is_inverted()) return false;
    const CDB_SGATE_NODE* reg = f->get_my_node();
    if (reg->get_sgate_type() != CDB_SGATE_DFF_ENUM || reg->get_input_term(CDB_DFF_D) != f) return false;
    if (!opt_check_reg_secondary(reg, &group)) return false;
    outs.push_back(reg->get_output_term(0));
  }
  if (registers) *registers = outs;
  if (signals) *signals = group;
  return true;
}

// Steps from a register's output to the driver of its data input until the driver is no register.
// An input behind two registers fed by an adder takes two steps and gives the adder's output.
CDB_SGATE_OTERM* sutil_get_non_dff_src(const CDB_SGATE_ITERM* iterm) {
  CDB_SGATE_OTERM* o = iterm ? iterm->get_source() : nullptr;
  // The limit of 100 ends the walk on a ring of registers. The result is then still a register's
  // output, so callers cannot take a non-null answer as proof of a source that is not a register.
  for (unsigned k = 0; o && k < 100 && o->get_my_node()->get_sgate_type() == CDB_SGATE_DFF_ENUM; ++k) {
    const CDB_SGATE_ITERM* d = o->get_my_node()->get_input_term(CDB_DFF_D);
    o = d ? d->get_source() : nullptr;
  }
  return o;
}
