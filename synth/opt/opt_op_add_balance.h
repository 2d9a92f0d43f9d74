// Records of the adder-tree balancing: a tree's head with the three-input packs made for it, a
// pack of two new adders, and an operand of a tree with the order of the operand queue.
#pragma once

#include <cstdint>
#include <vector>

#include "algs_arith_mgr.h"
#include "sutil_arith.h"

class CDB_SGATE_NODE;

// Two new ADD operators that together add three operands: first = A + B, second = first + C.
struct VIRTUAL_TERNARY_ADDER {
  CDB_SGATE_NODE* first = nullptr;
  CDB_SGATE_NODE* second = nullptr;
};

// One head and the packs made while rebuilding it, in order of creation.
struct ADDER_TREE {
  CDB_SGATE_NODE* head = nullptr;
  std::vector<VIRTUAL_TERNARY_ADDER> ternary_adders;
};

// One addend of a tree, held by value in the operand queue and owning its bus (bit 0 first).
struct OPERAND {
  CDB_SGATE_NODE* node = nullptr;  // the gate the operand is attributed to (naming, debug lines)
  std::vector<SUTIL_VIRTUAL_ITERM> virtual_bus;
  int32_t depth = 0;        // arrival estimate; shown in debug lines only
  int32_t num_signals = 0;  // the weight in the queue
  bool complemented = false;
  ALGS_ARITH_MGR::SIGN_ENUM sign = ALGS_ARITH_MGR::UNKNOWN;
};

// True when x comes out of the operand queue after y, so that a max-heap under this relation
// yields first the operand with the fewest signals, then by the bits from bit 0 up: the bit driven
// by the node of smaller id, a constant before a driven bit, a 0 before a 1; a bus that is the
// start of another comes out first unless the other only extends it.
bool operator<(const OPERAND& x, const OPERAND& y);
