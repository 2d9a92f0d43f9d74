// Functions of netlist cones as truth tables and BDDs, and 2:1 MUX networks built from BDDs.
//
// Signals are the values that fanouts see: an output terminal's value includes its inversion
// flag, an input reads (source value XOR input inversion), a tied input its constant and an
// unconnected input 0. Every combinational kind the netlist database knows is understood: comb
// gates (AND, OR, XOR, and type 3: inverter / NAND), LUTs, 2:1 MUXes, buffers of every type,
// state and carry-sum buffers, the combinational outputs of WYSIWYG cells, and the word-level
// operators (ADD, ADDSUB, MULT, DIV, MOD, shifts and rotations, LESS_THAN, EQUAL, MUX, SELECT,
// DECODE, BUSMUX, CHOICE; a SELECT with no active line reads 0). Reaching anything else (a pin,
// a register, a registered cell output, a combinational cycle) where a function is needed is an
// internal error: the caller's cut was not a cut.
#pragma once

#include "gw_export.h"

#include <vector>

#include "bdd_wbdd.h"
#include "cdb_sgate_sys.h"
#include "rtl_family_info.h"
#include "sutil_01tbl.h"

// The truth table of the cone from head down to the leaves: variable k is leaves[k] (at most 16;
// a leaf listed twice is the variable of its first place). cone_nodes, when given, receives the
// nodes evaluated, drivers before the gates they feed.
GW_HOST_API SUTIL_01TBL sutil_cone_01tbl(const CDB_SGATE_OTERM* head, const std::vector<CDB_SGATE_OTERM*>& leaves,
                             std::vector<CDB_SGATE_NODE*>* cone_nodes = nullptr);

// BDDs of the output terminals over the support: variable k of the manager is support[k] (the
// manager gets more variables when it has fewer); the gates between are the nodes of the member
// terminals. An output that is a support terminal is its variable. The table receives one BDD
// per output, in order. Returns false, with the table empty, when the BDDs grow past node_limit
// nodes (0 = no limit). With allow_reorder the manager is sifted whenever the live node count has
// doubled during the build. A signal that is neither support, member nor constant is an internal
// error.
GW_HOST_API bool bdd_make_bdds_from_sgate_subnet(BDD_WBDD_MGR* mgr, const std::vector<CDB_SGATE_OTERM*>& support,
                                     const std::vector<CDB_SGATE_OTERM*>& members,
                                     const std::vector<CDB_SGATE_OTERM*>& outputs,
                                     std::vector<BDD_WBDD>* table, unsigned node_limit,
                                     bool allow_reorder);

// Builds the BDDs of the table as 2:1 MUX sgates (input 0 = data for select 0, input 1 = data
// for select 1, input 2 = select) added to the netlist, one MUX per BDD node, shared across the
// table; the select of a node of variable k is support[k]. new_outputs receives one driver per
// BDD, in table order, whose value is the BDD's function without any inversion (a constant BDD
// gets a MUX of tied inputs). New gates are named after naming_node when one is given. style and
// family are accepted as the callers pass them; every style builds the same network. Returns the
// number of MUX sgates made.
GW_HOST_API int bdd_make_sgates_for_bdd_table(BDD_WBDD_MGR* mgr, const std::vector<CDB_SGATE_OTERM*>& support,
                                  const std::vector<BDD_WBDD>& table, CDB_SGATE_NETLIST* netlist,
                                  std::vector<CDB_SGATE_OTERM*>* new_outputs,
                                  CDB_SGATE_NODE* naming_node, int style, DEV_FAMILY_ENUM family);
