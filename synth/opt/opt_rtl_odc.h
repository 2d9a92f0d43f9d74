// The observability don't-care engine and the don't-care buffer passes.
#pragma once

class CDB_SGATE_HIERARCHY;
class CDB_SGATE_NETLIST;
class CMP_FACADE;

class RTL_ODC {
 public:
  RTL_ODC() = default;
  explicit RTL_ODC(CMP_FACADE* facade) : m_facade(facade) {}

  void run(CDB_SGATE_NETLIST* netlist, CDB_SGATE_HIERARCHY* hierarchy, bool flag);
  // The number of wires replaced by don't-care values.
  int set_wires_to_dont_care_values(CDB_SGATE_NETLIST* netlist);

  CMP_FACADE* m_facade = nullptr;  // not owned
};

// The local ODC sweep; true when it changed the netlist.
bool rtl_odc_local_odc_sweep(RTL_ODC* odc, CDB_SGATE_NETLIST* netlist);
void opt_soften_dont_care_buffers(CDB_SGATE_NETLIST* netlist);
void opt_remove_multiple_dont_cares_driving_selectors(CDB_SGATE_NETLIST* netlist);
void opt_insert_dont_care_buffers(CDB_SGATE_NETLIST* netlist);
