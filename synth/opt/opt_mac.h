// The older multiplier-accumulator and multiplier-adder inference.
#pragma once

#include <cstdint>
#include <vector>

class BASEX_ELABORATE_INFO;
class CDB_SGATE_NETLIST;
class CMP_FACADE;
class MSG_POST;
class RTL_FAMILY_INFO;

// The script engine zeroes the two block counts for every run; the inferencer sets up the rest.
class OPT_MAC_INFERENCER {
 public:
  void infer_macs(BASEX_ELABORATE_INFO* elab_info, CDB_SGATE_NETLIST* netlist, CMP_FACADE* facade,
                  RTL_FAMILY_INFO* family_info, std::vector<MSG_POST*>* messages);

  uint32_t m_num_mult_accums = 0;
  uint32_t m_num_mult_adds = 0;
};
