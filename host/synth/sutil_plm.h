// Host helpers of the pellmar carry mapper: cell kind tests, cones between a head and its leaves,
// the pair of gates fed by the same two signals, high-speed registers, new comb cells of a
// family, and message locations.
#pragma once

#include "gw_export.h"

#include <vector>

#include "cdb_sgate_sys.h"

class CMP_FACADE;
class MSG_POST;

// Node flag (CDB_SGATE_NODE::m_node_flags) of registers on timing-critical paths.
constexpr uint32_t SUTIL_FLAG_HIGH_SPEED_REG = 1u << 13;

// The pellmar register cell (WYSIWYG kind 1).
GW_HOST_API bool sutil_is_plm_wys_dff(const CDB_SGATE_NODE* node);
// A logic cell of the older families (WYSIWYG kind 10).
GW_HOST_API bool sutil_is_wysiwyg_lcell(const CDB_SGATE_NODE* node);
// A carry-sum buffer (sgate type 24).
GW_HOST_API bool sutil_is_a_carry_sum_buffer(const CDB_SGATE_NODE* node);

// Whether the two gates are two-input gates fed by the same two signals (same source and
// inversion), in either order. *first and *second receive gate_a's two inputs in their order.
// With allow_inverted the inversions of the pairs may differ.
GW_HOST_API bool rtl_fed_by_common_pair(const CDB_SGATE_NODE* gate_a, const CDB_SGATE_NODE* gate_b,
                            CDB_SGATE_ITERM** first, CDB_SGATE_ITERM** second, bool allow_inverted);

// The output terminals of the cone from head down to the leaves (head included, leaves not), each
// once, drivers after the gates they feed; the walk also stops at constants, pins, registers and
// cells. Returns their number; members (when given) receives them.
GW_HOST_API unsigned sutil_dfs_cone(CDB_SGATE_OTERM* head, const std::vector<CDB_SGATE_OTERM*>& leaves,
                        std::vector<CDB_SGATE_OTERM*>* members);

// A new comb cell of the family (no terminals, not in a netlist).
GW_HOST_API CDB_SGATE_WYSIWYG* sutil_create_new_lc_comb(const char* name, unsigned device_family);
// The cell's first input terminal of the port type, created when it has none.
GW_HOST_API CDB_SGATE_ITERM* sutil_fetch_create_wys_iterm(CDB_SGATE_WYSIWYG* cell, unsigned port_type);

// Marks the registers on timing-critical paths (SUTIL_FLAG_HIGH_SPEED_REG) and notes in the
// netlist that it holds high-speed register data. When timing analysis can run for the hierarchy
// (sutil_ssc_can_run_timing_analysis), the marks of the registers (sgate type 2) are computed
// again by the unit-delay analysis of sutil_timing.h: a register is marked when it starts or ends
// a longest path (a reader of its output or one of its inputs has no slack); a netlist without
// logic has no such path. When the netlist keeps a high-speed register set (cdb_high_speed.h),
// every marked register with an instance name enters it as a source (it starts such a path), a
// destination (it ends one) or both. Otherwise, or for a netlist with a combinational cycle, the
// marks already on the registers stay as they are.
GW_HOST_API void sutil_compute_high_speed_regs(CMP_FACADE* facade, CDB_SGATE_HIERARCHY* hierarchy,
                                   CDB_SGATE_NETLIST* netlist);
// Whether the register is marked high-speed, or its instance name (or its output's) is in the
// netlist's high-speed register set (cdb_high_speed.h), or (when from_path is given, as a
// SUTIL_CRITICAL_REG_NAMES set of sutil_dff_signal.h) its instance name is in that set. The second
// path, when given, is a CDB_SGATE_HIGH_SPEED_REGISTER record that receives the set's flags (both
// flags for a mark or a name in from_path; none for a register that is not critical).
GW_HOST_API bool sutil_dff_is_critical(const CDB_SGATE_NETLIST* netlist, const CDB_SGATE_NODE* reg, const void* from_path,
                           const void* to_path);

// The node's location (its netlist and hierarchical path) on the message.
GW_HOST_API void sutil_add_location(MSG_POST* msg, const CDB_SGATE_NODE* node);

// A 2:1 MUX with a constant data input becomes the equivalent two-input AND or OR gate in place
// of it (the new gate takes the MUX's fanouts); returns the gate now driving those fanouts, or
// the MUX itself when it has no such form.
GW_HOST_API CDB_SGATE_NODE* rtl_turn_21mux_to_2and(CDB_SGATE_NODE* mux, CDB_SGATE_NETLIST* netlist);
