// The host's delay expert under the unit-delay model: the depth of every signal of a netlist
// counted in logic levels, from the path starts (registers, latches, state nodes, RAMs, boundary
// nodes, input pins and registered cells) forward, and from each signal forward to the path ends.
//
// Every logic node (comb gate, LUT, 2:1 MUX, operator, WYSIWYG comb cell, type-43 gate) costs one
// unit; buffers, carry-sum cells and pins cost none. The delays of the output terminals are kept
// through the four accessors, in a table of the host that the expert owns while it works.
#pragma once

#include "gw_export.h"

#include <cstdint>

class CDB_SGATE_NETLIST;
class CDB_SGATE_ITERM;
class CDB_SGATE_NODE;
class CDB_SGATE_OTERM;

using SUTIL_SET_DELAY_FN = void (*)(const CDB_SGATE_OTERM* oterm, int delay);
using SUTIL_GET_DELAY_FN = int (*)(const CDB_SGATE_OTERM* oterm);

// The delay table: the arrival of a signal (fanin delay) and its depth to the path ends (fanout
// delay); 0 for a terminal the last computation did not reach.
GW_HOST_API void sutil_set_fanin_delay(const CDB_SGATE_OTERM* oterm, int delay);
GW_HOST_API void sutil_set_fanout_delay(const CDB_SGATE_OTERM* oterm, int delay);
GW_HOST_API int sutil_get_fanin_delay(const CDB_SGATE_OTERM* oterm);
GW_HOST_API int sutil_get_fanout_delay(const CDB_SGATE_OTERM* oterm);
// Forgets every delay (the expert does this before each computation and when it goes).
void sutil_clear_delays();

// The unit-delay model.
class GW_HOST_API SUTIL_DELAY_MODEL_BVA {
 public:
  // The flag is kept for the host's reports; it does not change the delays.
  explicit SUTIL_DELAY_MODEL_BVA(SUTIL_GET_DELAY_FN get_fanin_delay, bool flag = false)
      : m_get_fanin_delay(get_fanin_delay), m_flag(flag) {}
  SUTIL_GET_DELAY_FN get_fanin_delay_getter() const { return m_get_fanin_delay; }
  bool get_flag() const { return m_flag; }
  // The delay of a node of this sgate type: 1 for logic types, 0 otherwise.
  int get_delay(unsigned sgate_type) const;
  // The delay of a node (a WYSIWYG cell costs one unit unless it is registered).
  int get_node_delay(const CDB_SGATE_NODE* node) const;
  // The delay from an input of the node to one of its outputs: the node's delay under this model.
  int get_delay(const CDB_SGATE_NODE* node, const CDB_SGATE_ITERM*, const CDB_SGATE_OTERM*) const {
    return get_node_delay(node);
  }
  // Whether a node starts and ends paths.
  static bool is_path_boundary(const CDB_SGATE_NODE* node);

 private:
  SUTIL_GET_DELAY_FN m_get_fanin_delay;
  bool m_flag;
};

class GW_HOST_API SUTIL_DELAY_EXPERT {
 public:
  // Takes ownership of the model. The flag masks and the mode are kept for the host's reports.
  SUTIL_DELAY_EXPERT(SUTIL_SET_DELAY_FN set_fanin, SUTIL_SET_DELAY_FN set_fanout, SUTIL_GET_DELAY_FN get_fanin,
                     SUTIL_GET_DELAY_FN get_fanout, uint32_t mask0, uint32_t mask1, uint32_t mask2,
                     uint32_t mask3, SUTIL_DELAY_MODEL_BVA* model, int mode);
  ~SUTIL_DELAY_EXPERT();
  SUTIL_DELAY_EXPERT(const SUTIL_DELAY_EXPERT&) = delete;
  SUTIL_DELAY_EXPERT& operator=(const SUTIL_DELAY_EXPERT&) = delete;

  void set_netlist(CDB_SGATE_NETLIST* netlist) { m_netlist = netlist; }
  SUTIL_DELAY_MODEL_BVA* get_model() const { return m_model; }

  // Computes the fanin and fanout delay of every output terminal of the netlist and returns the
  // largest arrival (the depth of the netlist in delay units). Nodes on a combinational cycle,
  // which a valid netlist has none of, are left at 0.
  int compute_all_delays(bool full);
  // The stored delays of a terminal, at most limit.
  int compute_fanin_delay(const CDB_SGATE_OTERM* oterm, int limit) const;
  int compute_fanout_delay(const CDB_SGATE_OTERM* oterm, int limit) const;
  // The same for a connection: the arrival at its driver (0 without driver), and the depth from
  // the connection to the path ends through the node that reads it (0 when that node ends paths).
  int compute_fanin_delay(const CDB_SGATE_ITERM* iterm, int limit) const;
  int compute_fanout_delay(const CDB_SGATE_ITERM* iterm, int limit) const;
  // Brackets of an analysis: the delay table is kept while any expert is prepared, so that
  // experts over the same netlist share it; the last clean-up (or destruction) forgets it.
  void prepare_netlist_for_delay_analysis();
  void clean_up_after_delay_analysis();

  uint32_t get_flag_mask(unsigned i) const { return i < 4 ? m_masks[i] : 0; }
  int get_mode() const { return m_mode; }

 private:
  SUTIL_SET_DELAY_FN m_set_fanin;
  SUTIL_SET_DELAY_FN m_set_fanout;
  SUTIL_GET_DELAY_FN m_get_fanin;
  SUTIL_GET_DELAY_FN m_get_fanout;
  uint32_t m_masks[4];
  SUTIL_DELAY_MODEL_BVA* m_model;
  int m_mode;
  CDB_SGATE_NETLIST* m_netlist = nullptr;
  bool m_prepared = false;
};

// A new delay expert for the netlist under the unit-delay model, with every delay computed; the
// caller deletes it.
GW_HOST_API SUTIL_DELAY_EXPERT* sutil_get_default_delay_expert(CDB_SGATE_NETLIST* netlist);
