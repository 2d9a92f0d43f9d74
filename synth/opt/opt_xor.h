// XOR network re-factoring.
#pragma once

#include <cstdint>

class CDB_SGATE_HIERARCHY;
class CDB_SGATE_NETLIST;
class CMP_FACADE;

// Built for every script run with its netlist, hierarchy and facade.
class OPT_XOR_OPTIMIZER {
 public:
  OPT_XOR_OPTIMIZER(CDB_SGATE_NETLIST* netlist, CDB_SGATE_HIERARCHY* hierarchy, CMP_FACADE* facade)
      : m_netlist(netlist), m_hierarchy(hierarchy), m_facade(facade) {}

  CDB_SGATE_NETLIST* m_netlist;      // not owned
  CDB_SGATE_HIERARCHY* m_hierarchy;  // not owned
  CMP_FACADE* m_facade;              // not owned
  uint8_t m_single_hierarchy = 0;    // set by the step xor_sgh
};

void opt_xor_factor_xor(OPT_XOR_OPTIMIZER* optimizer);
