// Sum-info trees of the DSP WYSIWYG flow: a tree of adders whose leaves are multipliers, mirrored
// node for node, with the connections (register stages and their signals) of every adder input.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "cdb_sgate_sys.h"
#include "sutil_arith.h"

class ALGS_ARITH_MGR;
class CDB_SGATE_OPER_PORT_ENTRY;

class OPT_DSP_SUM_INFO {
 public:
  // A multiplier leaf (both parents null) or an adder or ADDSUB over two trees, which stop being
  // roots.
  OPT_DSP_SUM_INFO(CDB_SGATE_NODE* node, OPT_DSP_SUM_INFO* port_a_parent, OPT_DSP_SUM_INFO* port_b_parent);

  bool is_root() const { return m_is_root; }
  CDB_SGATE_NODE* get_node() const { return m_node; }

  // The effective operands of a multiplier: an operand of more than one bit whose top input is
  // tied to GND counts one bit narrower and unsigned; the wider first (A when equal).
  static bool get_mult_info(CDB_SGATE_NODE* mult, CDB_SGATE_OPER_PORT_ENTRY** wide_port,
                            CDB_SGATE_OPER_PORT_ENTRY** narrow_port, unsigned* wide_width, unsigned* narrow_width,
                            bool* wide_signed, bool* narrow_signed);
  // The first register signals of the tree, depth first, port A before port B.
  void find_first_register_signals(OPT_SECONDARY_SIGNALS* signals) const;
  void get_multiplier_summary(unsigned* count, unsigned* widest, unsigned* narrowest, bool* wide_signed,
                              bool* narrow_signed, unsigned* max_latency) const;
  // The multipliers in order, their path latencies, whether the tree holds an ADDSUB (ordered), and
  // one add bit per multiplier (true: added) unless it does.
  void collect_multipliers(std::vector<CDB_SGATE_NODE*>* mults, std::vector<unsigned>* latencies, bool* ordered,
                           std::vector<bool>* add_nsub) const;

  bool m_is_root = true;
  bool m_has_addsub = false;
  CDB_SGATE_NODE* m_node = nullptr;
  OPT_DSP_SUM_INFO* m_port_a_parent = nullptr;
  OPT_DSP_SUM_INFO* m_port_b_parent = nullptr;
  SUTIL_BUS_INFO m_port_a_bus_info;
  SUTIL_BUS_INFO m_port_b_bus_info;
};

using OPT_DSP_SUM_INFO_MAP = std::unordered_map<uint32_t, OPT_DSP_SUM_INFO*>;

// The tree that drives the adder's port, or null; ready is false when the source still has to be
// examined (the adder waits for the next sweep); latency gets the connection's register stages.
CDB_SGATE_NODE* opt_dsp_get_sum_child(CDB_SGATE_NODE* adder, unsigned port, bool* ready, unsigned* latency,
                                      const OPT_DSP_SUM_INFO_MAP& map, const ALGS_ARITH_MGR* arith_mgr);
