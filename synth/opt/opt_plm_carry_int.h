// Shared helpers of the pellmar carry mapper (opt_plm_carry*.cpp).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cdb_sgate_sys.h"
#include "msg_internal_error.h"
#include "opt_plm_carry.h"

// An internal error with the condition text given.
#define PLM_CHECK(cond, text)                                                 \
  do {                                                                        \
    if (!(cond)) MSG_INTERNAL_ERROR::report(text, "OPT", __FILE__, __LINE__); \
  } while (0)

// Whether the record counters are kept (not when synthesis runs in parallel).
bool plm_count_records();
void plm_note_cut(bool created);
void plm_note_sol(bool created);
void plm_note_half(bool created);
void plm_note_full(bool created);

// Terminals of a cell by port type.
CDB_SGATE_ITERM* plm_iterm(CDB_SGATE_NODE* cell, unsigned port_type);  // fetched or created
CDB_SGATE_ITERM* plm_find_iterm(const CDB_SGATE_NODE* cell, unsigned port_type);  // or null
CDB_SGATE_OTERM* plm_oterm(CDB_SGATE_NODE* cell, unsigned port_type);  // fetched or created
CDB_SGATE_OTERM* plm_find_oterm(const CDB_SGATE_NODE* cell, unsigned port_type);  // or null
// Creates the four outputs every arithmetic cell has (8, 9, 0, 252).
void plm_create_outputs(CDB_SGATE_WYSIWYG* cell);

// Connects the input to the driver (uninverted), or ties it to VCC when there is none.
void plm_connect(CDB_SGATE_ITERM* iterm, CDB_SGATE_OTERM* source, bool invert = false);
// Whether the output has a fanout.
inline bool plm_has_fanout(const CDB_SGATE_OTERM* t) { return t && t->has_fanout(); }
// Whether the input is connected and not GND (a register control in use).
inline bool plm_active(const CDB_SGATE_ITERM* t) { return t && cdb_is_connected(t) && !t->is_gnd(); }
// Gives a constant or inverted input a real, uninverted source: a one-input AND gate named from
// the naming node with the suffix "and".
void plm_insert_and_buffer(CDB_SGATE_ITERM* iterm, CDB_SGATE_NODE* naming, CDB_SGATE_NETLIST* netlist);

// Cuts of a terminal (Part of the secondary-signal search, also used by the input absorption).
RTL_FOUR_CUT_INFO* plm_cuts_of_iterm(const CDB_SGATE_ITERM* iterm, int depth);
RTL_FOUR_CUT_INFO* plm_cuts_of_oterm(CDB_SGATE_OTERM* oterm, int depth);
void plm_delete_cuts(RTL_FOUR_CUT_INFO* list);

// Solution lists.
RTL_SEC_SOLUTION* plm_new_solution();
void plm_delete_solution(RTL_SEC_SOLUTION* sol);
void plm_delete_solutions(RTL_SEC_SOLUTION* list);
void plm_print_solutions(const RTL_SEC_SOLUTION* list);
// Whether the node can go into the LUT in front of a register cell.
bool plm_node_is_packable(const CDB_SGATE_NODE* node);
// Distinct registers among a bin's solutions.
unsigned plm_unique_ff_count(const RTL_SEC_SOLUTION* list);
// Sorts bins and member counts by unique FF count, largest first (stable).
void plm_sort_bins(unsigned bins_used, std::vector<RTL_SEC_SOLUTION*>* bins, std::vector<unsigned>* members);

std::string plm_name(const CDB_SGATE_NODE* node);
// Every inverted output terminal hands its inversion to its fanouts (the function stays).
void plm_move_output_inversions(CDB_SGATE_NETLIST* netlist);
