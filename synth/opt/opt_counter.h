// Counter inference.
#pragma once

#include <cstdint>
#include <vector>

class BASEX_ELABORATE_INFO;
class CDB_SGATE_NETLIST;
class CMP_FACADE;
class MSG_POST;

// Counter-inference state, one per script run.
class OPT_COUNTER_INFERENCER {
 public:
  void infer_counters(BASEX_ELABORATE_INFO* elab_info, CDB_SGATE_NETLIST* netlist,
                      CMP_FACADE* facade, std::vector<MSG_POST*>* messages);

  uint32_t m_num_counters = 0;  // read by the inference report
};
