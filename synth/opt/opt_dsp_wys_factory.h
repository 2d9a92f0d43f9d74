// The family factory of the DSP WYSIWYG flow: everything that depends on the MAC cell sits behind
// OPT_DSP_WYS_FACTORY, whose base class refuses everything; OPT_DSP_WYS_FACTORY_TARNWICKV is the
// cell of families 48, 8 and 41. Also the operator, register and cell builders of the flow.
#pragma once

#include <cstdint>
#include <vector>

#include "cdb_mac.h"
#include "cdb_sgate_sys.h"
#include "sutil_arith.h"

class CUT_MAC_UNIFIED_UTIL;
class CDB_SGATE_SYNC_ROM;
class OPT_DSP_SUM_INFO;

// What drives one data input port of a MAC cell.
enum CDB_MAC_OP_SRC_ENUM : uint32_t {
  CDB_MAC_OP_SRC_COEF = 0,
  CDB_MAC_OP_SRC_DIRECT = 1,
  CDB_MAC_OP_SRC_PREADDER = 2,
  CDB_MAC_OP_SRC_UNUSED = 3,
};
struct OPT_DSP_MAC_OPERAND_INFO {
  CDB_MAC_OP_SRC_ENUM source_mode = CDB_MAC_OP_SRC_UNUSED;
  CDB_SGATE_NODE* source_node = nullptr;
};

using DB_INPUT_PORT_TYPE = unsigned;

class OPT_DSP_WYS_FACTORY {
 public:
  virtual ~OPT_DSP_WYS_FACTORY() = default;
  virtual bool can_join_sum_tree(CDB_SGATE_NODE*, OPT_DSP_SUM_INFO*, OPT_DSP_SUM_INFO*) { return false; }
  virtual int create_mac_wysiwygs(OPT_DSP_SUM_INFO*, CDB_SGATE_NETLIST*, std::vector<CDB_SGATE_NODE*>*,
                                  std::vector<CDB_SGATE_OTERM*>*) {
    return 0;
  }
  virtual bool infer_chainout_adder(CDB_SGATE_NODE*, CDB_SGATE_NODE*, CDB_SGATE_NODE*, uint32_t) { return false; }
  virtual bool infer_normal_chainout_accum(CDB_SGATE_NODE*, CDB_SGATE_NODE*, bool, bool, bool, CDB_SGATE_ITERM*,
                                           CDB_SGATE_ITERM*, int, bool) {
    return false;
  }
  virtual bool merge_second_multiplier(CDB_SGATE_NODE*, CDB_SGATE_NODE*, bool) { return false; }
  virtual bool pack_preadder_coefs(CDB_SGATE_NODE*, CDB_SGATE_NODE*, CDB_SGATE_NODE*, CDB_SGATE_NODE*,
                                   CDB_SGATE_NODE*, OPT_DSP_MAC_OPERAND_INFO*, OPT_DSP_MAC_OPERAND_INFO*,
                                   OPT_DSP_MAC_OPERAND_INFO*) {
    return false;
  }
  virtual bool infer_systolic_mode(CDB_SGATE_NODE*, CDB_SGATE_NODE*, CDB_SGATE_NODE*, OPT_SECONDARY_SIGNALS*,
                                   CDB_SGATE_NODE*, CDB_SGATE_NODE*, CDB_SGATE_NODE*, bool, bool, bool,
                                   CDB_SGATE_ITERM*, CDB_SGATE_ITERM*, int) {
    return false;
  }
  virtual bool check_chain_fanout(CDB_SGATE_NODE*) { return false; }
  virtual bool swap_mult_operands(CDB_SGATE_NODE*, DB_INPUT_PORT_TYPE, DB_INPUT_PORT_TYPE) { return false; }
  virtual bool pack_preadder_coef(CDB_SGATE_NODE*, OPT_DSP_MAC_OPERAND_INFO*, OPT_DSP_MAC_OPERAND_INFO*,
                                  OPT_DSP_MAC_OPERAND_INFO*, OPT_DSP_MAC_OPERAND_INFO*) {
    return false;
  }
  virtual bool can_pack_preadder(CDB_SGATE_NODE*, DB_INPUT_PORT_TYPE, CDB_SGATE_OPERATOR*) { return false; }
  virtual bool can_pack_coefficient(CDB_SGATE_NODE*, DB_INPUT_PORT_TYPE, CDB_SGATE_SYNC_ROM*) { return false; }
  virtual int convert_mac_to_operators(CDB_SGATE_NETLIST*, CDB_SGATE_NODE*) { return 0; }
  virtual bool get_mac_multiplier(CDB_SGATE_NODE*, uint16_t, std::vector<CDB_SGATE_ITERM*>*, bool*,
                                  std::vector<CDB_SGATE_ITERM*>*, bool*, bool*, std::vector<CDB_SGATE_OTERM*>*,
                                  bool*) {
    return false;
  }

  uint32_t m_family = 0;
  CUT_MAC_UNIFIED_UTIL* m_mac_util = nullptr;
};

class OPT_DSP_WYS_FACTORY_TARNWICKV : public OPT_DSP_WYS_FACTORY {
 public:
  ~OPT_DSP_WYS_FACTORY_TARNWICKV() override;
  bool can_join_sum_tree(CDB_SGATE_NODE* node, OPT_DSP_SUM_INFO* port_a_parent,
                         OPT_DSP_SUM_INFO* port_b_parent) override;
  int create_mac_wysiwygs(OPT_DSP_SUM_INFO* root, CDB_SGATE_NETLIST* netlist, std::vector<CDB_SGATE_NODE*>* cells,
                          std::vector<CDB_SGATE_OTERM*>* result_bus) override;
  bool can_pack_preadder(CDB_SGATE_NODE* cell, DB_INPUT_PORT_TYPE iport, CDB_SGATE_OPERATOR* adder) override;
  bool can_pack_coefficient(CDB_SGATE_NODE* cell, DB_INPUT_PORT_TYPE iport, CDB_SGATE_SYNC_ROM* rom) override;
  // Second multipliers, pre-adders and coefficients (opt_dsp_wys_preadd.cpp).
  bool merge_second_multiplier(CDB_SGATE_NODE* cell, CDB_SGATE_NODE* adder, bool is_signed) override;
  bool pack_preadder_coefs(CDB_SGATE_NODE* mac1, CDB_SGATE_NODE* mac2, CDB_SGATE_NODE* mac3, CDB_SGATE_NODE* adder1,
                           CDB_SGATE_NODE* adder2, OPT_DSP_MAC_OPERAND_INFO* mac1_info,
                           OPT_DSP_MAC_OPERAND_INFO* mac2_info, OPT_DSP_MAC_OPERAND_INFO* mac3_info) override;
  bool swap_mult_operands(CDB_SGATE_NODE* cell, DB_INPUT_PORT_TYPE iport_x, DB_INPUT_PORT_TYPE iport_y) override;
  bool pack_preadder_coef(CDB_SGATE_NODE* cell, OPT_DSP_MAC_OPERAND_INFO* ax_info, OPT_DSP_MAC_OPERAND_INFO* ay_info,
                          OPT_DSP_MAC_OPERAND_INFO* bx_info, OPT_DSP_MAC_OPERAND_INFO* by_info) override;
  int convert_mac_to_operators(CDB_SGATE_NETLIST* netlist, CDB_SGATE_NODE* cell) override;
  bool get_mac_multiplier(CDB_SGATE_NODE* cell, uint16_t index, std::vector<CDB_SGATE_ITERM*>* port_x,
                          bool* port_x_signed, std::vector<CDB_SGATE_ITERM*>* port_y, bool* port_y_signed, bool* sub,
                          std::vector<CDB_SGATE_OTERM*>* result, bool* last_mult) override;
  // Chain-out adders, accumulators and systolic mode (opt_dsp_wys_chainout.cpp).
  bool infer_chainout_adder(CDB_SGATE_NODE* src_mac, CDB_SGATE_NODE* cur_mac, CDB_SGATE_NODE* adder,
                            uint32_t src_to_adder_latency) override;
  bool infer_normal_chainout_accum(CDB_SGATE_NODE* top_mac, CDB_SGATE_NODE* accum_adder, bool descending, bool do_accum,
                                   bool double_accum, CDB_SGATE_ITERM* accum_ena, CDB_SGATE_ITERM* preload_ena,
                                   int preload_ena_position, bool systolic) override;
  bool infer_systolic_mode(CDB_SGATE_NODE* src_mac, CDB_SGATE_NODE* top_adder, CDB_SGATE_NODE* top_mac,
                           OPT_SECONDARY_SIGNALS* systolic_reg, CDB_SGATE_NODE* bottom_adder, CDB_SGATE_NODE* bottom_mac,
                           CDB_SGATE_NODE* accum_adder, bool descending, bool do_accum, bool double_accum,
                           CDB_SGATE_ITERM* accum_ena, CDB_SGATE_ITERM* preload_ena, int preload_ena_position) override;
  bool check_chain_fanout(CDB_SGATE_NODE* cell) override;
};
// Makes the cell's result register (clock value 1) from a register stage's clock, enable and clear.
void opt_dsp_register_mac_output(OPT_DSP_WYS_FACTORY* factory, CDB_SGATE_NODE* cur_mac,
                                 const OPT_SECONDARY_SIGNALS& signals);

// Packs the coefficient source of an X port (AX or BX): a ROM's words or the port's constant
// become the cell's coefficients, the ROM's address inputs its select inputs; the record becomes
// {coefficient, none}.
void opt_dsp_pack_coefficient(CDB_SGATE_NODE* cell, DB_INPUT_PORT_TYPE iport_x, OPT_DSP_MAC_OPERAND_INFO* info);
// Packs the pre-adder of a Y port (AY or BY): its two operands become the cell's pre-adder ports;
// the record keeps its mode and loses its node.
void opt_dsp_pack_preadder(OPT_DSP_WYS_FACTORY* factory, CDB_SGATE_NODE* cell, DB_INPUT_PORT_TYPE iport_y,
                           OPT_DSP_MAC_OPERAND_INFO* y_info);

// Conversion of MAC cells back to operators.
// The cell's mode describes its multipliers (modes 0, 2, 6, 7, 9 to 11, 13; 12 with input 3197
// tied to GND).
bool opt_dsp_mac_mode_has_multipliers(CDB_SGATE_NODE* cell);
// The multiplier (when X and Y both have bits) and the adder of one described product; the sum
// runs on in *sum, and the result bits take their loads from it.
void opt_dsp_convert_mac_multiplier(CDB_SGATE_NETLIST* netlist, CDB_SGATE_NODE* cell,
                                    const std::vector<CDB_SGATE_ITERM*>& x, bool x_signed,
                                    const std::vector<CDB_SGATE_ITERM*>& y, bool y_signed, bool sub,
                                    const std::vector<CDB_SGATE_OTERM*>& result, std::vector<CDB_SGATE_OTERM*>* sum,
                                    bool* sum_signed);
// The multiplier descriptions rebuild the whole cell: it and its chained partner use no pre-adder,
// coefficients, accumulator, preload or result register, take no chain input from outside the pair
// and feed no other cell's chain input. The descriptions hold only the sums of products.
bool opt_dsp_mac_features_described(CDB_SGATE_NODE* cell);

// Cell building (the factory's bodies use these).
bool opt_dsp_port_msb_repeated(const CDB_SGATE_OPER_PORT_ENTRY* port);
CDB_SGATE_WYSIWYG_GENERIC* opt_dsp_create_mac_cell(
    OPT_DSP_WYS_FACTORY* factory, CDB_SGATE_NETLIST* netlist, CDB_SGATE_OPER_PORT_ENTRY* ax, int ax_high,
    bool ax_signed, CDB_SGATE_OPER_PORT_ENTRY* ay, int ay_low, int ay_high, bool ay_signed,
    CDB_SGATE_OPER_PORT_ENTRY* bx, int bx_low, int bx_high, bool bx_signed, CDB_SGATE_OPER_PORT_ENTRY* by,
    int by_low, int by_high, bool by_signed, CDB_MAC_MODE_ENUM mode, unsigned sub_location,
    const CDB_SGATE_ITERM* sub_ctl, bool sub_const, const CDB_SGATE_ITERM* negate_ctl, bool negate_const);
void opt_dsp_setup_mac_ports(CDB_SGATE_WYSIWYG_GENERIC* cell);
unsigned opt_dsp_add_port_bits(CDB_SGATE_OPER_PORT_ENTRY* port, int low, int high, CDB_SGATE_WYSIWYG_GENERIC* cell,
                               unsigned port_type);
void opt_dsp_get_iterms_by_type(CDB_SGATE_NODE* cell, unsigned port_type, unsigned first, unsigned last,
                                std::vector<CDB_SGATE_ITERM*>* out);
void opt_dsp_get_oterms_by_type(CDB_SGATE_NODE* cell, unsigned port_type, unsigned first, unsigned last,
                                std::vector<CDB_SGATE_OTERM*>* out);
void opt_dsp_connect_chain(CDB_SGATE_NODE* upper, CDB_SGATE_NODE* lower);

// Operator and register builders.
CDB_SGATE_OPERATOR* opt_dsp_create_simple_mult(CDB_SGATE_NETLIST* netlist, const std::vector<CDB_SGATE_ITERM*>& x,
                                               const std::vector<CDB_SGATE_ITERM*>& y, bool x_signed, bool y_signed);
CDB_SGATE_OPERATOR* opt_dsp_create_simple_add(CDB_SGATE_NETLIST* netlist, const std::vector<CDB_SGATE_OTERM*>& a,
                                              bool a_signed, const std::vector<CDB_SGATE_OTERM*>& b, bool b_signed,
                                              bool subtract);
void opt_dsp_add_pipeline_registers(CDB_SGATE_NETLIST* netlist, const OPT_SECONDARY_SIGNALS* signals, uint32_t latency,
                                    const std::vector<CDB_SGATE_OTERM*>* sources,
                                    std::vector<CDB_SGATE_OTERM*>* registered);
