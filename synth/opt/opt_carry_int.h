// Shared helpers of the carry mapper (opt_carry*.cpp): terminal operations, register tests,
// sanity checks, the raw full-adder logic and the input set of a two-bit cell.
#pragma once

#include <string>

#include "cdb_sgate_sys.h"
#include "msg_internal_error.h"

class RTL_CARRY;

// An internal error with the condition text given.
#define OPT_CARRY_CHECK(cond, text)                                    \
  do {                                                                 \
    if (!(cond)) MSG_INTERNAL_ERROR::report(text, "OPT", __FILE__, __LINE__); \
  } while (0)

bool fed_by_dont_care(const CDB_SGATE_ITERM* iterm);
void unify_sources(CDB_SGATE_ITERM* x, CDB_SGATE_ITERM* y);
bool sources_compatible(const CDB_SGATE_ITERM* x, const CDB_SGATE_ITERM* y, bool complement);
void insert_dont_care_buffer(CDB_SGATE_ITERM* iterm, CDB_SGATE_NETLIST* netlist);
bool feeds_itself(const CDB_SGATE_NODE* node);
bool reads_from(const CDB_SGATE_OTERM* oterm, const CDB_SGATE_NODE* node);
CDB_SGATE_ITERM* find_common_input(CDB_SGATE_NODE* g0, CDB_SGATE_NODE* g1, CDB_SGATE_NODE* g2, CDB_SGATE_NODE* g3,
                                   const CDB_SGATE_ITERM* veto_a = nullptr, const CDB_SGATE_ITERM* veto_b = nullptr);
bool regs_use_same_secs(const CDB_SGATE_NODE* dff_a, const CDB_SGATE_NODE* dff_b);

// The entry checks of the adder pass. The carry-in check writes its debug line for every adder
// with a live carry-in and returns how many there are; such adders are left to the lowering.
void opt_carry_check_no_inverted_oterms(const CDB_SGATE_NETLIST* netlist);
unsigned opt_carry_report_live_cins(const CDB_SGATE_NETLIST* netlist);
// Whether the adder's carry-in is connected and not GND.
bool opt_carry_has_live_cin(const CDB_SGATE_NODE* adder);

CDB_SGATE_OTERM* build_raw_sum(const CDB_SGATE_ITERM* a, const CDB_SGATE_ITERM* b, const CDB_SGATE_ITERM* c,
                               CDB_SGATE_NETLIST* netlist);
CDB_SGATE_OTERM* build_raw_carry(const CDB_SGATE_ITERM* a, const CDB_SGATE_ITERM* b, const CDB_SGATE_ITERM* c,
                                 CDB_SGATE_NETLIST* netlist);
CDB_SGATE_NODE* absorbable_gate(const CDB_SGATE_ITERM* iterm);

// The input set of a two-bit cell.
struct RTL_CARRY_CELL_INPUTS {
  CDB_SGATE_ITERM* a = nullptr;   // 12
  CDB_SGATE_ITERM* b = nullptr;   // 13
  CDB_SGATE_ITERM* c0 = nullptr;  // 14
  CDB_SGATE_ITERM* c1 = nullptr;  // 263
  CDB_SGATE_ITERM* d0 = nullptr;  // 15
  CDB_SGATE_ITERM* d1 = nullptr;  // 264
  CDB_SGATE_ITERM* e = nullptr;   // 16
  CDB_SGATE_ITERM* f = nullptr;   // 17

  // Fetches (creating) every terminal of the cell.
  void read_from(CDB_SGATE_WYSIWYG* cell);
  // Every cell terminal that differs from its field is disconnected and takes the field's
  // connection.
  void write_to(CDB_SGATE_WYSIWYG* cell) const;
  void print() const;
  CDB_SGATE_ITERM** field(unsigned i);  // 0..7 in declaration order
};
// A slot is free when null or unconnected.
inline bool carry_slot_free(const CDB_SGATE_ITERM* t) { return !t || !cdb_is_connected(t); }
