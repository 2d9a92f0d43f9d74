// The min-cut manager: cuts of the logic cone behind an output terminal.
//
// A cut of a root terminal is a list of leaf terminals such that every path from the root back
// through cone logic ends in a leaf (or a constant). Cone logic is what the cut may extend over:
// comb gates, LUTs (their mask inputs), 2:1 MUXes, plain and soft buffers, and WYSIWYG cells with a
// combinational function entered through a combinational output (their data, carry and
// shared-arithmetic inputs). The root's own node is always in the cone, whatever it is, so the
// trivial cut of a node is its own input drivers. The cone of a cut is the root node and every node
// between the leaves and the root; its volume is the number of those nodes. Depth counts levels
// from the root: the root's drivers are at depth 1, and a node is expanded only above the depth
// limit. A cone is fanout-free when every member but the root feeds only members.
//
// Leaves are listed in discovery order (the root's inputs first, then the inputs of each expanded
// node in place of it), or, when asked, by topological rank (then node id, then port index).
#pragma once

#include "gw_export.h"

#include <cstdint>
#include <vector>

#include "cdb_sgate_sys.h"

struct SUTIL_YYNET_CUT {
  CDB_SGATE_OTERM* m_root = nullptr;
  std::vector<CDB_SGATE_OTERM*> m_leaves;
  size_t size() const { return m_leaves.size(); }
  CDB_SGATE_OTERM* operator[](size_t i) const { return m_leaves[i]; }
};

class GW_HOST_API SUTIL_YYNET_MANAGER {
 public:
  SUTIL_YYNET_MANAGER() = default;

  // The cut of at most max_size leaves whose cone has the largest volume, found by growing the
  // cone from the trivial cut one node at a time (the expansion adding the fewest leaves first,
  // overflowing the size by at most two on the way; while no cut within the size has been met yet,
  // up to twice the trivial cut plus two). allow_shared lets the cone take nodes that
  // also feed outside it (otherwise it stays fanout-free); through_decoders lets it extend over
  // decoder operators too (every output of one is a function of its select inputs, which the
  // cone's truth table evaluates), for callers that read the cut's function that way;
  // rank_order lists the leaves by rank.
  // Returns false only when no cut of at most max_size leaves was met, not even the trivial one;
  // a root without inputs has the empty cut. The last flag is accepted as the callers pass it.
  bool sutil_get_largest_volume_mincut_of_size(CDB_SGATE_OTERM* root, int max_depth, int max_size,
                                               std::vector<CDB_SGATE_OTERM*>& cut, int& volume,
                                               bool allow_shared, bool through_decoders, bool rank_order,
                                               bool flag4);

  // Every cut of at most max_size leaves of the fanout-free cone of root within max_depth levels,
  // each with its volume (equal-length lists). The trivial cut comes first.
  void get_all_ff_cuts(CDB_SGATE_OTERM* root, int max_depth, int max_size, std::vector<SUTIL_YYNET_CUT>& cuts,
                       std::vector<int>& volumes);

  // Cuts of at most max_size leaves of the cone of root within max_depth levels (not only
  // fanout-free ones), those holding required_leaf when it is given; at most 64 per node are kept,
  // the smallest first.
  std::vector<SUTIL_YYNET_CUT> get_all_cuts(CDB_SGATE_OTERM* root, int max_depth, int max_size,
                                            CDB_SGATE_OTERM* required_leaf);

  // The cone of a cut, drivers before the gates they feed, the root's node last. A path that reaches
  // a node that is neither cone logic nor behind a leaf is an internal error (not a cut).
  std::vector<CDB_SGATE_NODE*> get_cone(const SUTIL_YYNET_CUT& cut);
  std::vector<CDB_SGATE_NODE*> get_cone(CDB_SGATE_OTERM* root, const std::vector<CDB_SGATE_OTERM*>& leaves);
  int get_cone_volume(const SUTIL_YYNET_CUT& cut) { return static_cast<int>(get_cone(cut).size()); }

  // Whether a cut may extend over node when it is entered through output terminal via (over a
  // decoder operator only when through_decoders is set).
  static bool is_cone_logic(const CDB_SGATE_NODE* node, const CDB_SGATE_OTERM* via, bool through_decoders = false);
  // The input terminals of a node whose values its combinational outputs read (all inputs for
  // nodes that are not cone logic).
  static void cone_inputs(const CDB_SGATE_NODE* node, std::vector<const CDB_SGATE_ITERM*>& inputs);
};
