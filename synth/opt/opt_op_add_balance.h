// Records of the adder-tree balancing: a tree's head with the three-input packs made for it, a
// pack of two new adders, and an operand of a tree with the order of the operand queue.
#pragma once

#include <cstdint>
#include <queue>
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

// Operand simplification of the balancing: equal operands become shifted copies, an operand and
// its complement cancel, constants and pending ones fold into one constant. Always true.
bool opt_reduce_operands(CDB_SGATE_NODE* head, std::priority_queue<OPERAND>& queue, int32_t& num_ones);
// The constant n in two's complement, attributed to node.
void opt_make_constant_operand(CDB_SGATE_NODE* node, int32_t n, OPERAND& result);
// The sum of two constant operands.
void opt_add_constant_operands(const OPERAND& k1, const OPERAND& k2, OPERAND& result);
// Operands whose sum is k times x (shifted copies of x).
void opt_multiply_operand(const OPERAND& x, int32_t k, std::vector<OPERAND>& result);
// A new ADD operator of width w with the low w bits of the old adder's operands, taking over the
// fanouts of its low w output bits.
CDB_SGATE_NODE* opt_resize_adder(CDB_SGATE_NODE* adder, unsigned w, CDB_SGATE_NETLIST* netlist);
// Adds one to each adder in turn while ones remain. Always true.
bool opt_add_ones_to_binary_adders(std::vector<CDB_SGATE_NODE*>& adders, int32_t& num_ones);
// Adds one or two to each pack in turn while ones remain; true when none remain.
bool opt_add_ones_to_ternary_adders(std::vector<VIRTUAL_TERNARY_ADDER>& packs, int32_t& num_ones);
