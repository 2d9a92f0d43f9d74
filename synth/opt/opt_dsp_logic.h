// DSP candidates of the older DSP flow: the multiply-add and multiply-accumulate structures that
// the inferencer (opt_dsp.cpp) finds, their register signal groups, the moving of pipeline
// registers to the sites a family offers, loopback detection, chain links, and the vexmult_add /
// vexmult_accum components they become.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cdb_sgate_sys.h"
#include "sutil_arith.h"

class BASEX_ELABORATE_INFO;
class CMP_FACADE;
class MSG_POST;
class RTL_FAMILY_INFO;

// The debug name of a node (its instance path) for debug lines.
const char* opt_dsp_debug_name(const CDB_SGATE_NODE* node);
// Whether a node may go into a DSP block: project option 400 not false on its instance and, for
// an operator, a dedicated-hardware setting other than 1.
bool opt_dsp_node_allowed(const CDB_SGATE_NODE* node);
// Whether a record holds a register, and whether two records use the same clock, enable and
// clear sources.
inline bool opt_dsp_has_register(const OPT_SECONDARY_SIGNALS& s) { return s.clock_iterm != nullptr; }
bool opt_dsp_same_group(const OPT_SECONDARY_SIGNALS& a, const OPT_SECONDARY_SIGNALS& b);
// A register the DSP inference may absorb: no preset, no asynchronous load, and accepted by
// opt_dff_can_be_used_to_infer. Its record (clock, enable, clear).
bool opt_dsp_dff_absorbable(const CDB_SGATE_NODE* reg);
OPT_SECONDARY_SIGNALS opt_dsp_dff_signals(const CDB_SGATE_NODE* reg);

// An operator's port width (0 when it has no such port), its input bit i and its result bit i
// (null past the width).
unsigned opt_dsp_port_width(const CDB_SGATE_OPERATOR* op, unsigned port);
CDB_SGATE_ITERM* opt_dsp_in_bit(const CDB_SGATE_OPERATOR* op, unsigned port, unsigned i);
CDB_SGATE_OTERM* opt_dsp_out_bit(const CDB_SGATE_OPERATOR* op, unsigned i);

// Up to four distinct register signal groups (clock, enable, clear) of one DSP block.
struct OPT_DSP_CLOCK_GROUPS {
  OPT_SECONDARY_SIGNALS groups[4];
  uint32_t count = 0;

  int32_t find(const OPT_SECONDARY_SIGNALS& record) const;
  // False when the record is a fifth distinct group; a record without register is not added.
  bool add(const OPT_SECONDARY_SIGNALS& record);
  bool merge(const OPT_DSP_CLOCK_GROUPS& other);
  // Connects group i to clock<i>, ena<i> and aclr<i> of the component.
  void connect(CDB_SGATE_NODE* component, BASEX_ELABORATE_INFO* elab_info) const;
};

// The report helpers of component creation. The first cuts off the logic that no longer drives
// anything behind `oterm` and lists the registers that go with it; the second and third record
// those registers as packed into the component; the last copies the component's parameters onto
// its message.
void opt_isolate_orphaned_gates_and_record_dffs(CDB_SGATE_OTERM* oterm, std::vector<CDB_SGATE_NODE*>* dffs,
                                                CDB_SGATE_NETLIST* netlist);
void opt_update_packed_registers_report(CDB_SGATE_NODE* component, const std::vector<CDB_SGATE_NODE*>* dffs,
                                        const char* kind, CMP_FACADE* facade);
void opt_mark_orphaned_dffs(std::vector<CDB_SGATE_NODE*>* dffs);
void opt_add_parameter_messages(MSG_POST* msg, const CDB_SGATE_NODE* component);
// Posts the info that an accumulator (accum) or a multiplier adder was inferred as the component,
// with its location and parameter lines, into messages; without a list the message is dropped.
void opt_dsp_report_inferred(CDB_SGATE_NODE* component, bool accum, std::vector<MSG_POST*>* messages);

// The registers packed into components so far by this process, as opt_update_packed_registers_report
// records them (component path, register path); for the report and its tests.
struct OPT_PACKED_REGISTER {
  std::string m_component;
  std::string m_register;
  std::string m_kind;
};
const std::vector<OPT_PACKED_REGISTER>& opt_packed_registers_report();
void opt_clear_packed_registers_report();

// The context component creation works in.
struct OPT_DSP_BUILD_CTX {
  BASEX_ELABORATE_INFO* m_elab_info = nullptr;
  CDB_SGATE_NETLIST* m_netlist = nullptr;
  CMP_FACADE* m_facade = nullptr;
  RTL_FAMILY_INFO* m_family_info = nullptr;
};

class OPT_DSP_LOGIC {
 public:
  OPT_DSP_LOGIC(CDB_SGATE_OPERATOR* root, uint32_t width_a, uint32_t width_b, uint32_t representation,
                const OPT_DSP_CLOCK_GROUPS& groups);
  virtual ~OPT_DSP_LOGIC() = default;
  OPT_DSP_LOGIC(const OPT_DSP_LOGIC&) = delete;
  OPT_DSP_LOGIC& operator=(const OPT_DSP_LOGIC&) = delete;

  virtual bool is_sum_of_two() const { return false; }
  virtual bool is_sum_of_three() const { return false; }
  virtual bool is_sum_of_four() const { return false; }
  virtual bool is_single_multiplier_accumulator() const { return false; }
  virtual bool is_multiplier_adder_accumulator() const { return false; }
  virtual bool is_a_chain_adder() const { return false; }
  virtual bool is_multiplier_adder() const { return false; }
  virtual bool is_accumulator() const { return false; }
  virtual bool uses_four_multipliers() const { return false; }
  virtual bool retime_pipeline_registers(const RTL_FAMILY_INFO* family) = 0;
  virtual void set_component_parameters(CDB_SGATE_NODE* component, BASEX_ELABORATE_INFO* elab_info,
                                        const RTL_FAMILY_INFO* family) = 0;
  virtual void connect_component_inputs(CDB_SGATE_NODE* component, BASEX_ELABORATE_INFO* elab_info,
                                        CDB_SGATE_NETLIST* netlist) = 0;
  virtual void connect_component_outputs(CDB_SGATE_NODE* component, BASEX_ELABORATE_INFO* elab_info,
                                         CDB_SGATE_NETLIST* netlist, CMP_FACADE* facade) = 0;
  virtual uint32_t number_of_multipliers() const = 0;
  virtual void prepare(const RTL_FAMILY_INFO*) {}

  // Creates the candidate's component and queues its message (19002 or 19003).
  static void create_old_family_component(OPT_DSP_LOGIC* logic, const OPT_DSP_BUILD_CTX& ctx,
                                          std::vector<MSG_POST*>* messages);

  void set_user(OPT_DSP_LOGIC* user);
  OPT_DSP_LOGIC* get_user() const { return m_user; }
  CDB_SGATE_OPERATOR* get_root() const { return m_root_oper; }
  uint32_t get_width_a() const { return m_width_a; }
  uint32_t get_width_b() const { return m_width_b; }
  uint32_t get_representation() const { return m_representation; }
  uint32_t get_width_result() const { return m_width_result; }
  bool root_subtracts() const { return m_root_subtracts; }
  // The root's result width less its subtract bit.
  uint32_t root_width() const;
  const OPT_DSP_CLOCK_GROUPS& groups() const { return m_groups; }
  OPT_DSP_CLOCK_GROUPS& groups() { return m_groups; }
  bool is_implemented() const { return m_implemented; }
  bool is_retimed() const { return m_retimed; }
  bool is_selected() const { return m_selected; }
  void set_selected(bool s) { m_selected = s; }
  bool in_loopback_mode() const { return m_loopback; }
  const OPT_SECONDARY_SIGNALS& input_register_b0() const { return m_input_reg_b[0]; }

 protected:
  // "CLOCK<g>" / "ACLR<g>" of a record by its group in the table.
  static int32_t group_of(const OPT_DSP_CLOCK_GROUPS& table, const OPT_SECONDARY_SIGNALS& record);
  static void set_register_param(CDB_SGATE_NODE* c, BASEX_ELABORATE_INFO* e, const OPT_DSP_CLOCK_GROUPS& table,
                                 const char* reg, const char* clr, const OPT_SECONDARY_SIGNALS& record);
  // MULTIPLIER_REGISTER<n> (and n+1 for the pair form) from one record.
  static void set_multiplier_register(CDB_SGATE_NODE* c, BASEX_ELABORATE_INFO* e, const OPT_DSP_CLOCK_GROUPS& table,
                                      unsigned n, const OPT_SECONDARY_SIGNALS& record, bool pair);
  void set_representations(CDB_SGATE_NODE* c, BASEX_ELABORATE_INFO* e) const;
  // The root's result bits move to the component's result and what they fed is cut off.
  void move_root_outputs(CDB_SGATE_NODE* c, BASEX_ELABORATE_INFO* e, CDB_SGATE_NETLIST* nl, CMP_FACADE* f);
  void move_register_outputs(const std::vector<CDB_SGATE_OTERM*>& regs, CDB_SGATE_NODE* c, BASEX_ELABORATE_INFO* e,
                             CDB_SGATE_NETLIST* nl, CMP_FACADE* f);

  friend class OPT_CHAIN_ADDER;
  friend class OPT_MULTIPLIER_ADDER_ACCUMULATOR;
  // Sets the inner candidate's parameters with this candidate's group table, by which the
  // component's clock, enable and clear inputs are numbered.
  void set_inner_parameters(OPT_DSP_LOGIC* inner, CDB_SGATE_NODE* c, BASEX_ELABORATE_INFO* e,
                            const RTL_FAMILY_INFO* f);
  CDB_SGATE_OPERATOR* m_root_oper;
  CDB_SGATE_NODE* m_template_node;
  OPT_DSP_LOGIC* m_user = nullptr;
  bool m_implemented = false;
  uint32_t m_representation;
  OPT_DSP_CLOCK_GROUPS m_groups;
  bool m_root_subtracts;
  bool m_retimed = false;
  bool m_selected = false;
  bool m_loopback = false;
  uint32_t m_width_a, m_width_b;
  uint32_t m_width_result = 0;
  OPT_SECONDARY_SIGNALS m_input_reg_a[4];
  OPT_SECONDARY_SIGNALS m_input_reg_b[4];
};

class OPT_SUM_OF_TWO_MULTIPLIER_ADDER : public OPT_DSP_LOGIC {
 public:
  OPT_SUM_OF_TWO_MULTIPLIER_ADDER(CDB_SGATE_OPERATOR* root, uint32_t width_a, uint32_t width_b,
                                  uint32_t representation, const OPT_DSP_CLOCK_GROUPS& groups,
                                  CDB_SGATE_OPERATOR* mult_a, CDB_SGATE_OPERATOR* mult_b,
                                  const OPT_SECONDARY_SIGNALS& mult_a_signals,
                                  const OPT_SECONDARY_SIGNALS& mult_b_signals, bool truncated, bool extended);
  bool is_sum_of_two() const override { return true; }
  bool is_multiplier_adder() const override { return true; }
  bool retime_pipeline_registers(const RTL_FAMILY_INFO* family) override;
  void set_component_parameters(CDB_SGATE_NODE* c, BASEX_ELABORATE_INFO* e,
                                const RTL_FAMILY_INFO* f) override;
  void connect_component_inputs(CDB_SGATE_NODE* c, BASEX_ELABORATE_INFO* e, CDB_SGATE_NETLIST* nl) override;
  void connect_component_outputs(CDB_SGATE_NODE* c, BASEX_ELABORATE_INFO* e, CDB_SGATE_NETLIST* nl,
                                 CMP_FACADE* f) override;
  uint32_t number_of_multipliers() const override { return 2; }
  void prepare(const RTL_FAMILY_INFO* family) override;

  // Pair parameters at position p (0 or 2) with the caller's group table.
  void set_pair_parameters(CDB_SGATE_NODE* c, BASEX_ELABORATE_INFO* e, const RTL_FAMILY_INFO* f,
                           const OPT_DSP_CLOCK_GROUPS& table, unsigned p) const;
  // The multipliers' operands at positions p and p+1.
  void connect_multipliers(CDB_SGATE_NODE* c, BASEX_ELABORATE_INFO* e, unsigned p) const;
  void connect_addnsub(CDB_SGATE_NODE* c, BASEX_ELABORATE_INFO* e, unsigned d) const;

  OPT_SECONDARY_SIGNALS* get_mult_a_pipeline_signals() { return &m_mult_a_signals; }
  OPT_SECONDARY_SIGNALS* get_mult_b_pipeline_signals() { return &m_mult_b_signals; }
  OPT_SECONDARY_SIGNALS& level_signals() { return m_sum_of_two_pipeline_signals; }
  bool is_truncated() const { return m_truncated; }
  bool is_extended() const { return m_extended; }
  CDB_SGATE_OPERATOR* mult_a() const { return m_mult_a; }
  CDB_SGATE_OPERATOR* mult_b() const { return m_mult_b; }

 private:
  bool find_loop(CDB_SGATE_OPERATOR* mult, unsigned port, OPT_SECONDARY_SIGNALS* reg, CDB_SGATE_ITERM** gate);

  CDB_SGATE_OPERATOR* m_mult_a;
  CDB_SGATE_OPERATOR* m_mult_b;
  OPT_SECONDARY_SIGNALS m_mult_a_signals, m_mult_b_signals, m_sum_of_two_pipeline_signals;
  bool m_truncated, m_extended;
  CDB_SGATE_ITERM* m_zero_loopback_iterm = nullptr;
};

class OPT_SUM_OF_THREE_MULTIPLIER_ADDER : public OPT_DSP_LOGIC {
 public:
  OPT_SUM_OF_THREE_MULTIPLIER_ADDER(CDB_SGATE_OPERATOR* root, uint32_t width_a, uint32_t width_b,
                                    uint32_t representation, const OPT_DSP_CLOCK_GROUPS& groups,
                                    OPT_SUM_OF_TWO_MULTIPLIER_ADDER* inner, CDB_SGATE_OPERATOR* third,
                                    const OPT_SECONDARY_SIGNALS& inner_level,
                                    const OPT_SECONDARY_SIGNALS& third_pipeline);
  bool is_sum_of_three() const override { return true; }
  bool is_multiplier_adder() const override { return true; }
  bool retime_pipeline_registers(const RTL_FAMILY_INFO* family) override;
  void set_component_parameters(CDB_SGATE_NODE* c, BASEX_ELABORATE_INFO* e,
                                const RTL_FAMILY_INFO* f) override;
  void connect_component_inputs(CDB_SGATE_NODE* c, BASEX_ELABORATE_INFO* e, CDB_SGATE_NETLIST* nl) override;
  void connect_component_outputs(CDB_SGATE_NODE* c, BASEX_ELABORATE_INFO* e, CDB_SGATE_NETLIST* nl,
                                 CMP_FACADE* f) override;
  uint32_t number_of_multipliers() const override { return 3; }

 private:
  OPT_SUM_OF_TWO_MULTIPLIER_ADDER* m_inner;
  CDB_SGATE_OPERATOR* m_third;
  OPT_SECONDARY_SIGNALS m_inner_level, m_third_level, m_third_pipeline;
};

class OPT_SUM_OF_FOUR_MULTIPLIER_ADDER : public OPT_DSP_LOGIC {
 public:
  OPT_SUM_OF_FOUR_MULTIPLIER_ADDER(CDB_SGATE_OPERATOR* root, uint32_t width_a, uint32_t width_b,
                                   uint32_t representation, const OPT_DSP_CLOCK_GROUPS& groups,
                                   OPT_SUM_OF_TWO_MULTIPLIER_ADDER* inner_a, OPT_SUM_OF_TWO_MULTIPLIER_ADDER* inner_b,
                                   const OPT_SECONDARY_SIGNALS& level_a, const OPT_SECONDARY_SIGNALS& level_b);
  bool is_sum_of_four() const override { return true; }
  bool is_multiplier_adder() const override { return true; }
  bool uses_four_multipliers() const override { return true; }
  bool retime_pipeline_registers(const RTL_FAMILY_INFO* family) override;
  void set_component_parameters(CDB_SGATE_NODE* c, BASEX_ELABORATE_INFO* e,
                                const RTL_FAMILY_INFO* f) override;
  void connect_component_inputs(CDB_SGATE_NODE* c, BASEX_ELABORATE_INFO* e, CDB_SGATE_NETLIST* nl) override;
  void connect_component_outputs(CDB_SGATE_NODE* c, BASEX_ELABORATE_INFO* e, CDB_SGATE_NETLIST* nl,
                                 CMP_FACADE* f) override;
  uint32_t number_of_multipliers() const override { return 4; }
  OPT_SECONDARY_SIGNALS& output_signals() { return m_output_signals; }

 private:
  OPT_SUM_OF_TWO_MULTIPLIER_ADDER* m_inner_a;
  OPT_SUM_OF_TWO_MULTIPLIER_ADDER* m_inner_b;
  OPT_SECONDARY_SIGNALS m_level_a, m_level_b, m_output_signals;
};

class OPT_SINGLE_MULTIPLIER_ACCUMULATOR : public OPT_DSP_LOGIC {
 public:
  OPT_SINGLE_MULTIPLIER_ACCUMULATOR(CDB_SGATE_OPERATOR* root, uint32_t width_a, uint32_t width_b,
                                    uint32_t representation, const OPT_DSP_CLOCK_GROUPS& groups,
                                    CDB_SGATE_OPERATOR* mult, const std::vector<CDB_SGATE_OTERM*>& result_regs,
                                    const OPT_SECONDARY_SIGNALS& mult_signals,
                                    const OPT_SECONDARY_SIGNALS& accumulator_signals, CDB_SGATE_ITERM* load);
  bool is_single_multiplier_accumulator() const override { return true; }
  bool is_accumulator() const override { return true; }
  bool retime_pipeline_registers(const RTL_FAMILY_INFO*) override { return true; }
  void set_component_parameters(CDB_SGATE_NODE* c, BASEX_ELABORATE_INFO* e,
                                const RTL_FAMILY_INFO* f) override;
  void connect_component_inputs(CDB_SGATE_NODE* c, BASEX_ELABORATE_INFO* e, CDB_SGATE_NETLIST* nl) override;
  void connect_component_outputs(CDB_SGATE_NODE* c, BASEX_ELABORATE_INFO* e, CDB_SGATE_NETLIST* nl,
                                 CMP_FACADE* f) override;
  uint32_t number_of_multipliers() const override { return 1; }

 private:
  CDB_SGATE_OPERATOR* m_mult;
  std::vector<CDB_SGATE_OTERM*> m_result_regs;
  OPT_SECONDARY_SIGNALS m_mult_signals, m_accumulator_signals;
  CDB_SGATE_ITERM* m_addnsub_iterm = nullptr;
  CDB_SGATE_ITERM* m_load_iterm;
};

class OPT_MULTIPLIER_ADDER_ACCUMULATOR : public OPT_DSP_LOGIC {
 public:
  OPT_MULTIPLIER_ADDER_ACCUMULATOR(CDB_SGATE_OPERATOR* root, uint32_t width_a, uint32_t width_b,
                                   uint32_t representation, const OPT_DSP_CLOCK_GROUPS& groups, OPT_DSP_LOGIC* inner,
                                   const std::vector<CDB_SGATE_OTERM*>& result_regs,
                                   const OPT_SECONDARY_SIGNALS& accumulator_signals, CDB_SGATE_ITERM* load);
  bool is_multiplier_adder_accumulator() const override { return true; }
  bool is_accumulator() const override { return true; }
  bool uses_four_multipliers() const override { return m_inner->is_sum_of_four(); }
  // The inner sum's registers must fit the block where they are (an inner sum of two keeps its
  // product registers only on multiplier sites).
  bool retime_pipeline_registers(const RTL_FAMILY_INFO* family) override;
  void set_component_parameters(CDB_SGATE_NODE* c, BASEX_ELABORATE_INFO* e,
                                const RTL_FAMILY_INFO* f) override;
  void connect_component_inputs(CDB_SGATE_NODE* c, BASEX_ELABORATE_INFO* e, CDB_SGATE_NETLIST* nl) override;
  void connect_component_outputs(CDB_SGATE_NODE* c, BASEX_ELABORATE_INFO* e, CDB_SGATE_NETLIST* nl,
                                 CMP_FACADE* f) override;
  uint32_t number_of_multipliers() const override { return m_inner->number_of_multipliers(); }

 private:
  OPT_DSP_LOGIC* m_inner;
  std::vector<CDB_SGATE_OTERM*> m_result_regs;
  OPT_SECONDARY_SIGNALS m_accumulator_signals;
  CDB_SGATE_ITERM* m_load_iterm;
};

class OPT_CHAIN_ADDER : public OPT_DSP_LOGIC {
 public:
  OPT_CHAIN_ADDER(CDB_SGATE_OPERATOR* root, uint32_t width_a, uint32_t width_b, uint32_t representation,
                  const OPT_DSP_CLOCK_GROUPS& groups, OPT_DSP_LOGIC* inner, const OPT_SECONDARY_SIGNALS* output_signals,
                  const OPT_SECONDARY_SIGNALS* chainout_signals, CDB_SGATE_ITERM* zero_chainout,
                  const std::vector<CDB_SGATE_OTERM*>& outputs);
  bool is_a_chain_adder() const override { return true; }
  bool is_multiplier_adder() const override { return m_inner->is_multiplier_adder(); }
  bool is_accumulator() const override { return m_inner->is_accumulator(); }
  bool retime_pipeline_registers(const RTL_FAMILY_INFO* family) override {
    return m_inner->retime_pipeline_registers(family);
  }
  void set_component_parameters(CDB_SGATE_NODE* c, BASEX_ELABORATE_INFO* e,
                                const RTL_FAMILY_INFO* f) override;
  void connect_component_inputs(CDB_SGATE_NODE* c, BASEX_ELABORATE_INFO* e, CDB_SGATE_NETLIST* nl) override;
  void connect_component_outputs(CDB_SGATE_NODE* c, BASEX_ELABORATE_INFO* e, CDB_SGATE_NETLIST* nl,
                                 CMP_FACADE* f) override;
  uint32_t number_of_multipliers() const override { return m_inner->number_of_multipliers(); }

  void connect_to_next_chain_logic();
  OPT_DSP_LOGIC* get_inner() const { return m_inner; }
  OPT_CHAIN_ADDER* m_prev_chain_logic = nullptr;
  // Linked behind a previous block: without it implemented, this block may not be either.
  bool m_needs_prev = false;
  OPT_CHAIN_ADDER* m_next_chain_logic = nullptr;
  OPT_SECONDARY_SIGNALS m_chainout_signals;
  CDB_SGATE_ITERM* m_zero_chainout_iterm = nullptr;
  std::vector<CDB_SGATE_OTERM*> m_output_oterm_vec;
  std::vector<CDB_SGATE_ITERM*> m_chainin_iterm_vec;
  std::vector<CDB_SGATE_OTERM*> m_comp_oterm_vec;

 private:
  OPT_DSP_LOGIC* m_inner;
};
