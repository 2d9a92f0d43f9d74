// One-hot groups of output terminals and fanout queries that the don't-care engine reads.
//
// A one-hot group is a set of output terminals of which exactly one is 1 in every state of the
// netlist. The stand-in host knows only groups it can prove from the structure alone: the
// outputs of a decoder operator (kind 11) with all 2^n output bits present and none inverted.
// Any other terminal belongs to no group.
#pragma once
#include "gw_export.h"
#include <vector>
#include "cdb_sgate_sys.h"

// Fills `buddies` (emptied first) with the terminals that are one-hot together with oterm, in
// port order; oterm itself is listed only when include_self is set. Returns whether oterm
// belongs to a group.
GW_HOST_API bool rtl_get_onehot_buddies(const CDB_SGATE_OTERM* oterm, std::vector<CDB_SGATE_OTERM*>& buddies,
                                        bool include_self);
// Whether oterm belongs to a one-hot group.
GW_HOST_API bool rtl_has_onehot_buddies(const CDB_SGATE_OTERM* oterm);
// Whether some fanout of oterm is an input of gate.
GW_HOST_API bool sutil_oterm_feeds_gate(const CDB_SGATE_OTERM* oterm, const CDB_SGATE_NODE* gate);
