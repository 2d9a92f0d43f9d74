// The RTL operator pass context. RTL_OPERATOR carries what the operator and clean-up passes share
// (verbose flag, family record, hierarchy and facade of the run); the passes of the RTL optimiser
// and of the arithmetic and mux subsystems are its operations or free functions taking it first.
// RTL_ADDER adds the state of adder-tree balancing.
//
// This header holds the constructors and the operations that the script engine, its steps and
// the scripted run call; the classes grow their remaining fields and operations with the passes.
#pragma once

#include <cstdint>

#include "opt_msgs.h"

class BASEX_ELABORATE_INFO;
class CDB_SGATE_HIERARCHY;
class CDB_SGATE_NETLIST;
class CMP_FACADE;
class RTL_FAMILY_INFO;

class RTL_OPERATOR {
 public:
  RTL_OPERATOR() : m_verbose(opt_load_options().m_rtl_verbose) {}
  RTL_OPERATOR(CDB_SGATE_HIERARCHY* hierarchy, CMP_FACADE* facade)
      : m_verbose(opt_load_options().m_rtl_verbose), m_hierarchy(hierarchy), m_facade(facade) {}
  virtual ~RTL_OPERATOR() = default;
  RTL_OPERATOR(const RTL_OPERATOR&) = delete;
  RTL_OPERATOR& operator=(const RTL_OPERATOR&) = delete;

  // Mux, selector, decoder and comparator operations.
  void mux_sweep(CDB_SGATE_NETLIST* netlist);
  void create_constant_muxes(CDB_SGATE_NETLIST* netlist);
  void push_mux_thru_selectors(CDB_SGATE_NETLIST* netlist);
  void convert_muxes_to_sops(CDB_SGATE_NETLIST* netlist);
  void merge_compares_feeding_and2(CDB_SGATE_NETLIST* netlist);
  void recrack_muxes_for_select_fanout(CDB_SGATE_NETLIST* netlist);
  bool absorb_add_offsets_into_mux_selects(CDB_SGATE_NETLIST* netlist);
  bool pull_comb_into_mux_selects(CDB_SGATE_NETLIST* netlist);
  int simplify_silly_comparators(CDB_SGATE_NETLIST* netlist);
  int absorb_21muxes(CDB_SGATE_NETLIST* netlist);
  bool convert_silly_muxes(CDB_SGATE_NETLIST* netlist, bool sweep_nasty_muxes);
  int implement_compares(CDB_SGATE_NETLIST* netlist, bool simple);
  int replace_decoders_with_comb(CDB_SGATE_NETLIST* netlist);
  int replace_selectors_with_comb(CDB_SGATE_NETLIST* netlist);

  // Arithmetic operations.
  int push_constants_through_adder_chains(CDB_SGATE_NETLIST* netlist);
  bool convert_special_adders(CDB_SGATE_NETLIST* netlist);
  bool merge_mult_twins(CDB_SGATE_NETLIST* netlist);
  void recognize_shift_ops(CDB_SGATE_NETLIST* netlist);
  int replace_shift_ops(CDB_SGATE_NETLIST* netlist);
  void infer_addsubs(BASEX_ELABORATE_INFO* elab_info, CDB_SGATE_NETLIST* netlist);
  void replace_addsubs_with_adders(BASEX_ELABORATE_INFO* elab_info, CDB_SGATE_NETLIST* netlist);
  void convert_all_adders_to_logic(CDB_SGATE_NETLIST* netlist);
  void replace_mult_ops_with_lcs(CDB_SGATE_NETLIST* netlist, CMP_FACADE* facade);

  uint8_t m_verbose;                          // load-time option rtl_verbose
  RTL_FAMILY_INFO* m_fam_info = nullptr;      // the script run's family record, not owned
  CDB_SGATE_HIERARCHY* m_hierarchy = nullptr;  // not owned
  CMP_FACADE* m_facade = nullptr;             // not owned
};

class RTL_ADDER : public RTL_OPERATOR {
 public:
  RTL_ADDER(CDB_SGATE_HIERARCHY* hierarchy, CMP_FACADE* facade) : RTL_OPERATOR(hierarchy, facade) {}
  ~RTL_ADDER() override = default;

  void aggressive_adder_balancing(CDB_SGATE_NETLIST* netlist);
};

// Netlist fix-ups applied to a fresh netlist before a script and after carry-sum translation.
void opt_rtl_netlist_fixups(RTL_OPERATOR* op, CDB_SGATE_NETLIST* netlist);

// Generic clean-up passes of the RTL optimiser.
void opt_spring_cleaning(RTL_OPERATOR* op, CDB_SGATE_NETLIST* netlist, bool long_run,
                         bool operators_only, bool data_push_up_off);
void exit_process_muxes(RTL_OPERATOR* op, CDB_SGATE_NETLIST* netlist, CDB_SGATE_HIERARCHY* hierarchy);
void opt_pre_exit_cleaning(RTL_OPERATOR* op, CDB_SGATE_NETLIST* netlist, CDB_SGATE_HIERARCHY* hierarchy);
void opt_exit_premux(RTL_OPERATOR* op, CDB_SGATE_NETLIST* netlist, CDB_SGATE_HIERARCHY* hierarchy);
uint32_t special_replacements(RTL_OPERATOR* op, CDB_SGATE_NETLIST* netlist);
void opt_repair_buses(RTL_OPERATOR* op, CDB_SGATE_NETLIST* netlist);
int opt_extract_duplicate_gates(RTL_OPERATOR* op, CDB_SGATE_NETLIST* netlist, bool operators_only);
bool opt_heavy_sweep(RTL_OPERATOR* op, CDB_SGATE_NETLIST* netlist, bool skip_21muxes);
void opt_decsel_recognition(RTL_OPERATOR* op, CDB_SGATE_NETLIST* netlist, bool extra_effort);
void opt_grow_nto1_muxes(RTL_OPERATOR* op, CDB_SGATE_NETLIST* netlist);
void opt_fold_stuck_operators(RTL_OPERATOR* op, CDB_SGATE_NETLIST* netlist, CMP_FACADE* facade);
void opt_bloat_netlist_for_test(RTL_OPERATOR* op, CDB_SGATE_NETLIST* netlist);
int opt_remove_stuck_q_feedback(CDB_SGATE_NETLIST* netlist);
uint32_t opt_functional_math_check(RTL_OPERATOR* op, CDB_SGATE_NETLIST* netlist);
