// The DSP WYSIWYG flow: on families 48, 8 and 41 multipliers and the adder trees over them become
// MAC WYSIWYG cells of the DSP block.
#pragma once

#include <cstdint>
#include <vector>

class ALGS_ARITH_MGR;
class BASEX_ELABORATE_INFO;
class CDB_SGATE_HIERARCHY;
class CDB_SGATE_ITERM;
class CDB_SGATE_NETLIST;
class CDB_SGATE_NODE;
class CMP_FACADE;
class CUT_MAC_UNIFIED_UTIL;
class MSG_POST;
class OPT_DSP_SUM_INFO;
class OPT_DSP_WYS_FACTORY;
class RTL_FAMILY_INFO;

// DSP WYSIWYG inferencer state, filled in by the step itself; one object lives for a script run.
class OPT_DSP_WYS {
 public:
  void infer_dsp_wysiwygs(BASEX_ELABORATE_INFO* elab_info, CDB_SGATE_NETLIST* netlist,
                          CMP_FACADE* facade, RTL_FAMILY_INFO* family_info,
                          std::vector<MSG_POST*>* messages, CDB_SGATE_HIERARCHY* hierarchy);

  // The passes of the flow, in the order the flow runs them; each answers whether it changed the
  // netlist.
  bool trim_multiplier_results();
  bool split_multipliers();
  bool infer_mac_wysiwygs();
  bool fit_mac_resources();
  bool merge_second_multipliers();
  bool pack_triple_preadder_coefs();
  bool infer_chainout();
  bool pack_preadders_and_coefficients();

  // Steps of split_multipliers: a multiplier of up to 54x54 bits cut into two or four products
  // (false, nothing changed, when that does not apply), and the cut of the wider operand into
  // two halves, pushing the halves the factory refuses onto the stack.
  bool decompose_54x54_multiplier(CDB_SGATE_NODE* mult);
  bool split_multiplier_in_two(CDB_SGATE_NODE* mult, std::vector<CDB_SGATE_NODE*>* stack);
  // The conversion weight of a MAC cell: the sum of X bits times Y bits over its multipliers.
  int get_conversion_priority(CDB_SGATE_NODE* cell);

  BASEX_ELABORATE_INFO* m_elab_info = nullptr;
  CDB_SGATE_NETLIST* m_netlist = nullptr;
  CMP_FACADE* m_facade = nullptr;
  RTL_FAMILY_INFO* m_family_info = nullptr;
  std::vector<MSG_POST*>* m_inference_messages = nullptr;
  CDB_SGATE_HIERARCHY* m_hierarchy = nullptr;
  OPT_DSP_WYS_FACTORY* m_wys_factory = nullptr;
  CUT_MAC_UNIFIED_UTIL* m_mac_util = nullptr;
  ALGS_ARITH_MGR* m_arith_mgr = nullptr;

 private:
  int create_mac_for_sum_tree(OPT_DSP_SUM_INFO* root);
};

// Chain-out searches (opt_dsp_wys_chainout.cpp).
// The ADD or ADDSUB that the cell's result feeds whole on port B without registers (an ADD fed on
// port A whose port B is constant has its ports swapped first), or null.
CDB_SGATE_NODE* opt_dsp_get_adder_fed_by_mac(CDB_SGATE_NODE* cell);
// The MAC cell whose result reaches the node's port A directly or through one pure register stage,
// possibly through a middle ADD and a run of ADDs down their port B; null (no middle adder, the
// bus information complete with latency 0) when there is none or its chain output is in use.
CDB_SGATE_NODE* opt_dsp_get_chain_source_mac(CDB_SGATE_NODE* node, CDB_SGATE_NODE** middle_adder,
                                             struct SUTIL_BUS_INFO* bus_info);
// The operator the node's output bus feeds through exactly one pure register stage, with the
// connection into its port (looked at from that port back through the stage); null when none.
CDB_SGATE_NODE* opt_dsp_get_dst_behind_one_stage(CDB_SGATE_NODE* node, unsigned port_kind, unsigned* port,
                                                 struct SUTIL_BUS_INFO* info);
// The cell driving the cell's chain input, and the node on the first fanout of its chain output.
CDB_SGATE_NODE* opt_dsp_get_chain_input_mac(CDB_SGATE_NODE* cell);
CDB_SGATE_NODE* opt_dsp_get_chain_output_mac(CDB_SGATE_NODE* cell);
// Flips the negate constant of the cell and of every cell above it in its chain.
void opt_dsp_toggle_chain_negates(CDB_SGATE_NODE* cell);
// Whether the adder accumulates: its port A is, bit for bit, its own result fed back through one
// or two registers (directly or on data1 of a 2:1 MUX whose select is the accumulate enable; a
// feedback on data0 is moved to data1). Also gives whether it may subtract, the registers'
// signals, the enables and the position of the one bit a load value may set (-1 none).
bool opt_dsp_get_accumulator_info(CDB_SGATE_NODE* adder, bool* descending, struct OPT_SECONDARY_SIGNALS* signals,
                                  CDB_SGATE_ITERM** accum_ena, CDB_SGATE_ITERM** preload_ena, int* preload_position,
                                  bool* double_accum);

// Whether the multiplier's product feeds an ADD whole: its port A through one register stage, or
// its port B directly.
bool opt_dsp_output_feeds_adder(CDB_SGATE_NODE* node);
// Marks the registers behind every output of the node (node flag bits 0x02 and 0x04), following
// first fanouts through at most 101 registers per output.
void opt_dsp_mark_output_registers(CDB_SGATE_NODE* node);
