// Choice gates: offered, resolved by area or timing, and the DAZO choices; splatter, which lowers
// a netlist to plain gates.
//
// A choice gate is a word-level operator of kind 15 with three ports of one width: A (the logic
// that was there first), B (an alternative that computes the same) and the output O, whose
// fanouts are the real readers. Resolving bit i for a side moves the readers of O[i] onto that
// side's driver (or ties them to its constant); the losing side dies with the next sweep.
#pragma once

#include <cstdint>
#include <vector>

#include "gw_export.h"

class CDB_SGATE_HIERARCHY;
class CDB_SGATE_NETLIST;
class CDB_SGATE_NODE;
class CMP_FACADE;

// Step offer_choices: a small netlist of plain logic, operators and registers is lowered and
// LUT-mapped as a copy that stands beside it as side B of one choice gate.
void opt_offer_choices(CDB_SGATE_NETLIST* netlist, CMP_FACADE* facade);
// Step decide_choices: resolves the choice gates by area (effort >= 0), forces side A at effort
// 10, and sweeps.
void opt_decide_choices(CDB_SGATE_NETLIST* netlist, int effort);
// Step fix_dazo_choice_fbks: register feedbacks through a choice between two registers read the
// register's own output, so that the losing register can be swept.
void opt_fix_dazo_choice_fbks(CDB_SGATE_NETLIST* netlist);
// Step make_dazo_choices: one decision per choice gate by register speed, timing or delay.
// Writes the number of rejected registered buses into rejects; returns whether the netlist held
// a choice gate.
bool opt_make_dazo_choices(CDB_SGATE_NETLIST* netlist, CMP_FACADE* facade, CDB_SGATE_HIERARCHY* hierarchy,
                           uint32_t& rejects);
// Step splatter: bypasses pass-through buffers, lowers every operator to gates, unmaps LUTs (and
// WYSIWYG cells with unmap_wysiwyg) and sweeps.
void opt_splatter(CDB_SGATE_NETLIST* netlist, CMP_FACADE* facade, bool unmap_wysiwyg);

// Export: the given gates (side A) get their WYSIWYG-unmapped copy beside them as side B.
GW_LIB_API void opt_create_choices_for_all_sgates_based_on_unmapping(CDB_SGATE_NETLIST* netlist, CMP_FACADE* facade,
                                                                     std::vector<CDB_SGATE_NODE*>& gates);
