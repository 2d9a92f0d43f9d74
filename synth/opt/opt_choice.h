// Choice gates: offered, resolved by area or timing, and the DAZO choices.
#pragma once

#include <cstdint>

class CDB_SGATE_HIERARCHY;
class CDB_SGATE_NETLIST;
class CMP_FACADE;

void opt_offer_choices(CDB_SGATE_NETLIST* netlist, CMP_FACADE* facade);
void opt_decide_choices(CDB_SGATE_NETLIST* netlist, int effort);
void opt_fix_dazo_choice_fbks(CDB_SGATE_NETLIST* netlist);
// Writes the number of rejected choices into rejects (which the caller zeroes).
void opt_make_dazo_choices(CDB_SGATE_NETLIST* netlist, CMP_FACADE* facade,
                           CDB_SGATE_HIERARCHY* hierarchy, uint32_t& rejects);
