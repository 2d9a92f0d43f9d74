// The DSP WYSIWYG flow: on families 48, 8 and 41 multipliers and the adder trees over them become
// MAC WYSIWYG cells of the DSP block.
#pragma once

#include <cstdint>
#include <vector>

class ALGS_ARITH_MGR;
class BASEX_ELABORATE_INFO;
class CDB_SGATE_HIERARCHY;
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

// Whether the multiplier's product feeds an ADD whole: its port A through one register stage, or
// its port B directly.
bool opt_dsp_output_feeds_adder(CDB_SGATE_NODE* node);
// Marks the registers behind every output of the node (node flag bits 0x02 and 0x04), following
// first fanouts through at most 101 registers per output.
void opt_dsp_mark_output_registers(CDB_SGATE_NODE* node);
