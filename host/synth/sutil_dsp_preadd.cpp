// The pre-adder and coefficient queries of CUT_MAC_UNIFIED_UTIL.
#include "cdb_mac_preadd.h"
#include "sutil_dsp.h"

bool CUT_MAC_UNIFIED_UTIL::is_input_port_registered(const CDB_SGATE_NODE*, unsigned) const { return false; }

// Accepts any generic WYSIWYG cell, not just a MAC cell. A null cast and a port outside the four
// data inputs both give 0.
unsigned CUT_MAC_UNIFIED_UTIL::get_input_port_width(const CDB_SGATE_NODE* cell, unsigned port) const {
  const CDB_SGATE_WYSIWYG_GENERIC* g = cdb_cast_to_wysiwyg_generic(cell);
  if (!g) return 0;
  switch (port) {
    case DB_IPORT_DATA_AX: return unsigned(g->get_param_int(WYS_PARAM_AX_WIDTH));
    case DB_IPORT_DATA_AY: return unsigned(g->get_param_int(WYS_PARAM_AY_WIDTH));
    case DB_IPORT_DATA_BX: return unsigned(g->get_param_int(WYS_PARAM_BX_WIDTH));
    case DB_IPORT_DATA_BY: return unsigned(g->get_param_int(WYS_PARAM_BY_WIDTH));
    default: return 0;
  }
}

// The MAC test comes first, so other cells are refused before their mode is read. The answer tells
// what the mode allows, not what the cell uses.
bool CUT_MAC_UNIFIED_UTIL::can_have_preadder_coefficient(const CDB_SGATE_NODE* cell) const {
  if (!cdb_cast_to_mac(cell)) return false;
  const CDB_MAC_MODE_ENUM m = get_basic_mode(cell);
  return m == 2 || m == 7 || m == 8 || m == 9 || m == 10;
}

namespace {

// Walks the port numbers from AX up to BY, so it relies on the four data ports lying in that
// range. The null test in the loop condition makes a cell of another kind answer false.
bool any_source(const CDB_SGATE_NODE* cell, unsigned source) {
  const CDB_SGATE_WYSIWYG_GENERIC* g = cdb_cast_to_wysiwyg_generic(cell);
  for (unsigned p = DB_IPORT_DATA_AX; g && p <= DB_IPORT_DATA_BY; ++p)
    if (cdb_mac_port_source(g, p) == source) return true;
  return false;
}

}  // namespace

// Port source 2 is the pre-adder and 0 the coefficients; one matching port is enough, so both
// queries can be true for the same cell.
bool CUT_MAC_UNIFIED_UTIL::is_preadder_used(const CDB_SGATE_NODE* cell) const { return any_source(cell, 2); }

bool CUT_MAC_UNIFIED_UTIL::is_coefficient_used(const CDB_SGATE_NODE* cell) const { return any_source(cell, 0); }
