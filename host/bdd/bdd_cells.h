// Cells built from the BDD of one cone function: a LUT over the variables the function depends
// on (pellmar 6-LUT, tarnwick 4-LUT), the seven-input pellmar comb cell, and MUXes of 6-LUTs.
//
// Variable k of the BDD is support[k]. A new cell is added to the netlist, named after the naming
// node, with its inputs fanning out of the support terminals (not inverted); the caller moves the
// cone's fanouts onto the returned output terminal. log, when given, receives one line per cell.
#pragma once

#include "gw_export.h"

#include <cstdio>
#include <vector>

#include "bdd_wbdd.h"
#include "cdb_sgate_sys.h"
#include "rtl_family_info.h"

// A LUT of the dependent variables of fn, in increasing variable order (input i = the i-th of
// them). A function of more than six variables is an internal error.
GW_HOST_API CDB_SGATE_OTERM* bdd_make_pellmar_6lut(const BDD_WBDD& fn, const std::vector<CDB_SGATE_OTERM*>& support,
                                       CDB_SGATE_NETLIST* netlist, CDB_SGATE_NODE* naming_node, FILE* log);
// The same within a LUT size of four: more than four dependent variables is an internal error.
GW_HOST_API CDB_SGATE_OTERM* bdd_make_tarnwick_4lut(const BDD_WBDD& fn, const std::vector<CDB_SGATE_OTERM*>& support,
                                        CDB_SGATE_NETLIST* netlist, CDB_SGATE_NODE* naming_node, FILE* log);
// A pellmar comb cell in seven-input mode (120) computing fn over exactly seven support signals:
// its LUT reads (a, b, e ? g : c, d, e, f), so fn must not depend on the signal on g while e is 0
// nor on the one on c while e is 1. The first assignment of signals to e, c and g (in increasing
// order) that allows this is built; null when none does (nothing is added). head names the cell.
GW_HOST_API CDB_SGATE_OTERM* bdd_try_pellmar7_cell(const BDD_WBDD& fn, CDB_SGATE_OTERM* head,
                                       const std::vector<CDB_SGATE_OTERM*>& support, CDB_SGATE_NETLIST* netlist,
                                       DEV_FAMILY_ENUM family, FILE* log);

// The cone behind output rebuilt as a 2:1 MUX of two 6-LUTs: the select is the lowest variable fn
// depends on, the two LUTs are fn's cofactors by it, and the MUX is a 3-input LUT (inputs: the
// LUT for select 0, the LUT for select 1, the select). The MUX takes over output's fanouts. More
// than seven dependent variables, or none, is an internal error.
GW_HOST_API void bdd_use_pellmar_66mux(const BDD_WBDD& fn, CDB_SGATE_OTERM* output, const std::vector<CDB_SGATE_OTERM*>& support,
                           CDB_SGATE_NETLIST* netlist, FILE* log);
// The same as a 4:1 MUX of four 6-LUTs: the selects s0, s1 are the two lowest variables fn depends
// on, LUT i is fn's cofactor by s0 = bit 0 of i and s1 = bit 1 of i, and the MUX is a 6-LUT
// (inputs: LUTs 0 to 3, s0, s1). More than eight dependent variables, or fewer than two, is an
// internal error.
GW_HOST_API void bdd_use_pellmar_6666mux(const BDD_WBDD& fn, CDB_SGATE_OTERM* output, const std::vector<CDB_SGATE_OTERM*>& support,
                             CDB_SGATE_NETLIST* netlist, FILE* log);

// The value of fn under an assignment: bit k of minterm is variable k.
bool bdd_eval_minterm(const BDD_WBDD& fn, uint64_t minterm);
