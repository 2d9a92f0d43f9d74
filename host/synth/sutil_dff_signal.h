// Host queries of the register control-signal passes: the two inputs of a two-input gate with
// their drivers, swapping those inputs, whether an input is fed by a carry chain, and the names
// of the timing-critical registers that clock-enable inference leaves alone.
#pragma once

#include "gw_export.h"

#include <set>

#include "cdb_sgate_sys.h"

class CMP_FACADE;

// The two input terminals of a node that has exactly two (a two-input comb gate, say) and the
// output terminals that drive them (null for a tied or unconnected input). False, with every
// result null, for a null node or one with another number of inputs.
GW_HOST_API bool rtl_get_2_input_node_sources(const CDB_SGATE_NODE* node, CDB_SGATE_ITERM** in0,
                                              CDB_SGATE_ITERM** in1, CDB_SGATE_OTERM** src0,
                                              CDB_SGATE_OTERM** src1);
// Swaps what inputs 0 and 1 of a two-input node read (driver or constant, and inversion). The
// function of a commutative gate (AND, OR, XOR) stays the same. False for another node.
GW_HOST_API bool rtl_flip_inputs(CDB_SGATE_NODE* node);
// Whether the input reads a carry chain: a carry buffer, the carry output of a carry-sum buffer,
// the carry-out port of an operator, or a carry output of a WYSIWYG cell.
GW_HOST_API bool rtl_iterm_is_fed_by_carry(const CDB_SGATE_ITERM* iterm);

// Instance names of timing-critical registers (membership only: never iterated to pick a gate).
using SUTIL_CRITICAL_REG_NAMES = std::set<const HDB_INSTANCE_NAME*>;
// Adds the instance names of the netlist's registers that sit on timing-critical paths (those
// marked high-speed, SUTIL_FLAG_HIGH_SPEED_REG) to the set; unnamed registers are skipped.
// sutil_dff_is_critical, given the set as its first path, counts these registers as critical.
// The facade and the flag (the enables are unmapped first) are taken as the host's analysis takes
// them; the stand-in reads the marks that stand.
GW_HOST_API void sutil_find_critical_register_names_for_enable(CMP_FACADE* facade, CDB_SGATE_NETLIST* netlist,
                                                               SUTIL_CRITICAL_REG_NAMES* names, bool unmapping);
