// DSP block inference of the older DSP flow.
#pragma once

#include <cstdint>
#include <vector>

class BASEX_ELABORATE_INFO;
class CDB_SGATE_NETLIST;
class CMP_FACADE;
class MSG_POST;
class RTL_FAMILY_INFO;

// Built and destroyed per script run; the inference report reads its two block counts.
class OPT_DSP_INFERENCER {
 public:
  uint32_t m_num_mult_accums = 0;
  uint32_t m_num_mult_adds = 0;
};

void opt_dsp_infer_dsp_blocks(OPT_DSP_INFERENCER* inferencer, BASEX_ELABORATE_INFO* elab_info,
                              CDB_SGATE_NETLIST* netlist, CMP_FACADE* facade,
                              RTL_FAMILY_INFO* family_info, std::vector<MSG_POST*>* messages);
