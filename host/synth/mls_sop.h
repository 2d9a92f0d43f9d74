// The functions of the multi-level layer that rework sums of products, and its re-factoring of a
// netlist around critical input pins (MLS_INTERFACE::do_critical_pin_stuff). Each keeps the
// function of the netlist and returns how many gates it changed; gates left without fanout stay
// for the next sweep.
#pragma once

#include <vector>

class CDB_SGATE_NETLIST;
class CDB_SGATE_NODE;

// Every 2:1 MUX becomes (s AND d1) OR (NOT s AND d0).
int mls_mux_sgates_to_comb(CDB_SGATE_NETLIST* netlist);
// AND, OR and XOR gates take in the inputs of gates of their kind that only they read (neither
// side inverted).
int mls_widen(CDB_SGATE_NETLIST* netlist);
// Every comb gate, LUT and 2:1 MUX without an instance name gets "mls_<id>".
int mls_create_names_for_everyone(CDB_SGATE_NETLIST* netlist);
// Every unprotected LUT becomes a sum of products of comb gates.
int mls_make_sop(CDB_SGATE_NETLIST* netlist);
// One-input AND and OR gates are bypassed (the value is the elimination threshold, kept for the
// callers).
int mls_eliminate(CDB_SGATE_NETLIST* netlist, int value);
// The number of comb-gate inputs that are neither driven nor tied (0 for a sound netlist).
int mls_check_sop(const CDB_SGATE_NETLIST* netlist);
// Repeated literals of AND, OR and XOR gates are removed.
int mls_minimize_all_sop(CDB_SGATE_NETLIST* netlist);
// Widens the netlist, then splits every AND, OR and XOR gate that reads signals depending on a
// critical pin and two or more other signals: the others are combined by a new gate in front, so
// the critical signals meet them in one gate last.
int mls_refactor_critical_pins(CDB_SGATE_NETLIST* netlist, const std::vector<CDB_SGATE_NODE*>& critical_pins);
