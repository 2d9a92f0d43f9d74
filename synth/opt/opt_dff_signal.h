// Register control signals: clock-enable inference, synchronous load and clear, power-up levels.
#pragma once

#include <cstdint>

class BASEX_ELABORATE_INFO;
class CDB_SGATE_HIERARCHY;
class CDB_SGATE_NETLIST;
class CMP_FACADE;
class HDB_ACTION_PT;
class RTL_FAMILY_INFO;

// Register-signal context: one per script run (with the facade), one without facade around
// opt_mark_user_clock_enables.
class OPT_DFF_SIGNAL_CTX {
 public:
  explicit OPT_DFF_SIGNAL_CTX(CMP_FACADE* facade = nullptr) : m_facade(facade) {}

  void infer_dff_signals(BASEX_ELABORATE_INFO* elab_info, CDB_SGATE_NETLIST* netlist,
                         CDB_SGATE_HIERARCHY* hierarchy, unsigned family, bool ce_only, bool unmap,
                         bool no_bdd_ce);
  void process_unique_clock_enables(CDB_SGATE_NETLIST* netlist);
  void recognize_dff_sld_sclr(CDB_SGATE_NETLIST* netlist, bool accept_sld_as_ena);
  bool implement_dff_sld_sclr(CDB_SGATE_NETLIST* netlist, CDB_SGATE_HIERARCHY* hierarchy,
                              RTL_FAMILY_INFO* family_info);

  CMP_FACADE* m_facade;  // not owned
  // Counts read by the inference report.
  uint32_t m_num_clock_enables = 0;
  uint32_t m_num_async_loads = 0;
  uint32_t m_num_clears_on_aload = 0;
  uint32_t m_num_presets_on_aload = 0;
};

void opt_mark_user_clock_enables(CDB_SGATE_NETLIST* netlist);
// Whether the register sits next to an I/O pin (and is marked as an I/O register).
bool opt_dff_is_io_register(const CDB_SGATE_NODE* reg);
void opt_load_pwrup_flags(CDB_SGATE_NETLIST* netlist, HDB_ACTION_PT* action_point);
void opt_mux_patch(CDB_SGATE_NETLIST* netlist);
