// Topological order of a netlist, the two-input decomposition of wide gates, and the random
// reordering of a netlist's node list.
//
// Order and ranks: nodes without inputs (input pins, constants) and sequential nodes come first,
// in node-list order; then every other node in node-list order, each after the nodes that drive it
// (a driver that the list holds behind its reader is placed first, depth first), so that a list
// already in topological order is the order itself. Every output terminal of a node gets the
// node's rank: 1 for a source (one of the nodes that come first, or a node whose inputs are all
// constant or driven from outside the netlist), one more than the highest rank of its in-netlist
// drivers otherwise. On a combinational cycle the order is breadth first instead: the sources
// first, then every node after all nodes that drive it, nodes that become ready at the same time in
// node-list order, and the nodes on cycles last, in node-list order, ranked after their ranked
// drivers. Sequential nodes (registers, latches, RAMs, state nodes, registered WYSIWYG cells)
// break cycles: their inputs do not hold them back.
#pragma once

#include "gw_export.h"

#include <cstdint>
#include <vector>

#include "cdb_sgate_sys.h"

class CMP_FACADE;

// Rank orders of get_topological_order and sort_by_dag_order.
enum CDB_RANK_ORDER_ENUM : int { CDB_RANK_ORDER_DAG = 0 };

class GW_HOST_API SUTIL_SORT {
 public:
  // The facade may be null; verbose writes a debug line per call.
  SUTIL_SORT(CMP_FACADE* facade, bool verbose);

  // Fills order with the netlist's live nodes in topological order and sets the rank of every
  // output terminal. Returns the highest rank.
  uint32_t get_topological_order(CDB_SGATE_NETLIST* netlist, std::vector<CDB_SGATE_NODE*>& order,
                                 int rank_order = CDB_RANK_ORDER_DAG);

  // Decomposes every AND, OR, XOR and NAND comb gate of more than max_fanin inputs (max_fanin at
  // least 2) into a balanced tree of gates of the same kind with at most max_fanin inputs each,
  // keeping the function, the output terminal and its fanouts; the inner gates are named after the
  // gate they come from. verbose writes a debug line with the count. Returns the number of gates
  // added.
  int dmig(CDB_SGATE_NETLIST* netlist, int max_fanin, bool verbose);

  // The random reordering behind sutil_sort_netlist_random.
  static void sort_random(CDB_SGATE_NETLIST* netlist, int seed);

 private:
  bool m_verbose;
};

// Whether a node holds state, so that its inputs do not order it (registers, latches, RAMs,
// state nodes, WYSIWYG cells with a register).
GW_HOST_API bool sutil_sort_is_sequential(const CDB_SGATE_NODE* node);

// Reorders the node list of the netlist at random, drawing from the host's shared generator
// reseeded with the seed written in decimal, so the same seed gives the same order. Connections,
// ids and ranks are untouched; the netlist's function does not change.
GW_HOST_API void sutil_sort_netlist_random(CDB_SGATE_NETLIST* netlist, int seed);
