// The DSP WYSIWYG flow.
#pragma once

#include <vector>

class BASEX_ELABORATE_INFO;
class CDB_SGATE_HIERARCHY;
class CDB_SGATE_NETLIST;
class CMP_FACADE;
class MSG_POST;
class RTL_FAMILY_INFO;

// DSP WYSIWYG inferencer state, filled in by the step itself.
class OPT_DSP_WYS {
 public:
  void infer_dsp_wysiwygs(BASEX_ELABORATE_INFO* elab_info, CDB_SGATE_NETLIST* netlist,
                          CMP_FACADE* facade, RTL_FAMILY_INFO* family_info,
                          std::vector<MSG_POST*>* messages, CDB_SGATE_HIERARCHY* hierarchy);
};
