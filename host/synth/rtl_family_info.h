// Device families and the family record.
//
// The family table holds one row per device family code (DEV_FAMILY_ENUM) that the optimiser
// knows: its name, LUT size, carry style, cell architecture, register packing, DSP and other
// capabilities. RTL_FAMILY_INFO is the record a pass reads: built from the facade, it takes the
// row of the facade's device family (a family missing from the table gets a record with every
// capability off and LUT size 6) and the facade's second family number.
#pragma once

#include "gw_export.h"

#include <cstdint>
#include <string>
#include <vector>

class CMP_FACADE;
class CDB_SGATE_NODE;
class CDB_SGATE_WYSIWYG;
class HDB_INSTANCE_NAME;

using DEV_FAMILY_ENUM = unsigned;

// How adders become carry chains of cells.
enum RTL_CARRY_STYLE : uint8_t {
  RTL_CARRY_NONE = 0,     // no carry chains: adders stay logic
  RTL_CARRY_ONE_BIT = 1,  // one adder bit per logic cell (the zorvane style)
  RTL_CARRY_TWO_BIT = 2,  // two adder bits per logic cell
  RTL_CARRY_PLM = 3,      // pellmar arithmetic cells with shared arithmetic
};

// Which logic and register cells the family's WYSIWYG cells are.
enum RTL_CELL_ARCH : uint8_t {
  RTL_CELLS_LCELL = 0,  // logic cells of the older families (LUT plus register)
  RTL_CELLS_PLM = 1,    // pellmar comb cells and separate register cells
  RTL_CELLS_Q6 = 2,     // q6 comb cells and separate register cells
};

// Trait numbers of DEV_FAMILY_MANAGER::test_trait_of.
constexpr unsigned DEV_TRAIT_TERNARY_ADDS = 124;

// WYSIWYG cell kinds (CDB_SGATE_WYSIWYG::get_wysiwyg_type) that the family factories make.
enum RTL_WYS_CELL_KIND : unsigned {
  RTL_WYS_PLM_COMB = 0,   // pellmar comb cell: 64-bit mask, arithmetic and shared-arithmetic ports
  RTL_WYS_PLM_FF = 1,     // pellmar register cell
  RTL_WYS_Q6_COMB = 2,    // q6 comb cell
  RTL_WYS_Q6_FF = 3,      // q6 register cell
  RTL_WYS_LCELL = 10,     // logic cell of the older families (= CDB_DWK_LCELL_ENUM): LUT + register
};

// The mode bit flag_as_arith sets: the cell's LUT works as an adder bit (one-bit cells: the lower
// half of the 16-bit mask gives the carry out, the upper half the sum).
constexpr unsigned RTL_WYS_MODE_ARITHMETIC = 3;

// One row of the family table.
struct RTL_FAMILY_TRAITS {
  DEV_FAMILY_ENUM m_family;
  const char* m_name;
  DEV_FAMILY_ENUM m_typical_family;  // the family of a typical device of this family
  uint8_t m_lut_size;
  RTL_CARRY_STYLE m_carry;
  RTL_CELL_ARCH m_cells;
  // Script choice and flow.
  bool m_pterm_script;               // the first round runs the PTERM script; the final nothing
  bool m_faster_script;              // the first round runs the FASTER script
  bool m_is_28nm_or_newer;           // the standard script uses the parallel table
  bool m_default_pwrup_correction;   // default power-up levels are corrected once per process
  bool m_register_masher_allowed;
  bool m_can_infer_counter;
  bool m_memory_inference;           // RAM, ROM and shift-register inference
  // Logic cells.
  bool m_cells_have_preset;
  bool m_cells_have_aload;
  bool m_cells_have_cascade_out;     // port type 2 on new cells (the LCELL's second output)
  bool m_cells_have_clock_enable;
  bool m_has_inva;                   // invert-A input on arithmetic cells
  bool m_compsel_viterbi_default;    // compare-selects become viterbi-mode cells
  bool m_regs_have_sload_sclr;
  bool m_regs_have_aload;
  bool m_lcell_wrap_sld_sclr;        // registers with SLD/SCLR are implemented as family cells
  bool m_use_lcell_ff;               // ...as the family's register cell rather than an LCELL
  bool m_plm_style_mux;              // logic cells build 8:1 muxes
  bool m_halve_muxes_into_enabled_dffs;
  bool m_has_lut7_cells;             // 7-input LUT cells
  bool m_ternary_adds;               // trait 124
  // DSP blocks.
  bool m_dsp_inference;              // MAC / DSP inference allowed
  bool m_dsp_wysiwyg_flow;           // DSP blocks as MAC WYSIWYG cells
  bool m_mac_multiplier_pipeline_registers;
  bool m_mac_level_one_oper_pipeline_registers;
  bool m_mac_supports_addnsub;
  bool m_mac_supports_loopback;
  bool m_mac_shares_multiplier_register_signals;
  bool m_mac_supports_chainout_adder;
  bool m_mac_refuses_unsigned_subtracting_accumulator;
};

// The table, ascending by family code.
GW_HOST_API const std::vector<RTL_FAMILY_TRAITS>& rtl_family_table();
// A row by code, or null when the table has no such family.
const RTL_FAMILY_TRAITS* rtl_find_family(DEV_FAMILY_ENUM family);
// A row by name ("family_48") or by its code written in decimal ("48"); null when unknown.
GW_HOST_API const RTL_FAMILY_TRAITS* rtl_find_family_by_name(const char* name);
// The typical-device family of a family (the family itself when it is not in the table).
DEV_FAMILY_ENUM rtl_typical_device_family(DEV_FAMILY_ENUM family);

class GW_HOST_API RTL_FAMILY_INFO {
 public:
  explicit RTL_FAMILY_INFO(const CMP_FACADE* facade);
  // A record of a family without a facade (its second family is the typical-device family).
  explicit RTL_FAMILY_INFO(DEV_FAMILY_ENUM family);

  DEV_FAMILY_ENUM m_family;         // the first field: the device family code
  DEV_FAMILY_ENUM m_second_family;  // the facade's second family number

  DEV_FAMILY_ENUM get_family() const { return m_family; }
  DEV_FAMILY_ENUM get_second_family() const { return m_second_family; }
  bool is_known_family() const { return m_known; }
  const char* get_family_name() const { return m_traits.m_name; }
  unsigned get_lut_size() const { return m_traits.m_lut_size; }
  RTL_CARRY_STYLE get_carry_style() const { return m_traits.m_carry; }
  RTL_CELL_ARCH get_cell_arch() const { return m_traits.m_cells; }
  const RTL_FAMILY_TRAITS& traits() const { return m_traits; }

  bool use_pterm_script() const { return m_traits.m_pterm_script; }
  bool use_faster_script() const { return m_traits.m_faster_script; }
  bool is_28nm_or_newer() const { return m_traits.m_is_28nm_or_newer; }
  bool needs_default_pwrup_correction() const { return m_traits.m_default_pwrup_correction; }
  bool register_masher_allowed() const { return m_traits.m_register_masher_allowed; }
  bool can_infer_counter() const { return m_traits.m_can_infer_counter; }
  bool memory_inference_allowed() const { return m_traits.m_memory_inference; }

  bool use_plm_carry() const { return m_traits.m_carry == RTL_CARRY_PLM; }
  bool use_zorvane_carry() const { return m_traits.m_carry == RTL_CARRY_ONE_BIT; }
  bool use_two_bit_carry() const { return m_traits.m_carry == RTL_CARRY_TWO_BIT; }
  bool use_plm_style_mux() const { return m_traits.m_plm_style_mux; }
  bool compsel_viterbi_default() const { return m_traits.m_compsel_viterbi_default; }
  bool cells_have_preset() const { return m_traits.m_cells_have_preset; }
  bool cells_have_aload() const { return m_traits.m_cells_have_aload; }
  bool cells_have_cascade_out() const { return m_traits.m_cells_have_cascade_out; }
  bool cells_have_clock_enable() const { return m_traits.m_cells_have_clock_enable; }
  bool has_inva() const { return m_traits.m_has_inva; }
  bool regs_have_sload_sclr() const { return m_traits.m_regs_have_sload_sclr; }
  bool regs_have_aload() const { return m_traits.m_regs_have_aload; }
  bool lcell_wrap_sld_sclr() const { return m_traits.m_lcell_wrap_sld_sclr; }
  bool use_lcell_ff() const { return m_traits.m_use_lcell_ff; }
  bool has_lut7_cells() const { return m_traits.m_has_lut7_cells; }
  bool has_ternary_adds() const { return m_traits.m_ternary_adds; }
  // Read as a byte by the mux cracker.
  uint8_t halve_muxes_into_enabled_dffs() const { return m_traits.m_halve_muxes_into_enabled_dffs; }

  bool mac_inference_allowed() const { return m_traits.m_dsp_inference; }
  uint8_t dsp_inference_flag() const { return m_traits.m_dsp_inference; }
  bool use_dsp_wysiwyg_flow() const { return m_traits.m_dsp_wysiwyg_flow; }
  bool mac_has_multiplier_pipeline_registers() const { return m_traits.m_mac_multiplier_pipeline_registers; }
  bool mac_has_level_one_oper_pipeline_registers() const {
    return m_traits.m_mac_level_one_oper_pipeline_registers;
  }
  bool mac_supports_addnsub() const { return m_traits.m_mac_supports_addnsub; }
  bool mac_supports_loopback() const { return m_traits.m_mac_supports_loopback; }
  bool mac_shares_multiplier_register_signals() const {
    return m_traits.m_mac_shares_multiplier_register_signals;
  }
  bool mac_supports_chainout_adder() const { return m_traits.m_mac_supports_chainout_adder; }
  bool mac_refuses_unsigned_subtracting_accumulator() const {
    return m_traits.m_mac_refuses_unsigned_subtracting_accumulator;
  }

  // Cell factories. The cell is not in any netlist and has no terminals unless said; a null or
  // empty name gives a cell without name. The kinds by cell architecture:
  //   logic cell (make_family_wys_lc): LCELL on families with a one-bit or two-bit carry (its
  //   builders write the LCELL's masks), else pellmar comb / q6 comb;
  //   comb cell (make_family_wys_lc_comb): the same kinds;
  //   register cell (make_family_wys_lc_ff): LCELL with its registered output (port type 10)
  //   already created / pellmar register cell / q6 register cell.
  CDB_SGATE_WYSIWYG* make_family_wys_lc(const char* name = nullptr) const;
  CDB_SGATE_WYSIWYG* make_family_wys_lc_comb(const char* name = nullptr) const;
  CDB_SGATE_WYSIWYG* make_family_wys_lc_ff(const char* name = nullptr) const;
  // The register cell carrying a copy of the instance name (null: no instance name).
  CDB_SGATE_WYSIWYG* make_family_wys_lc_ff(const HDB_INSTANCE_NAME* instance_name) const;
  // Marks a cell as an arithmetic cell (mode RTL_WYS_MODE_ARITHMETIC).
  void flag_as_arith(CDB_SGATE_WYSIWYG* cell) const;
  // The logic cell of any family code (for callers that hold only the code).
  static CDB_SGATE_WYSIWYG* make_lc_comb_for_family(DEV_FAMILY_ENUM family, const char* name = nullptr);

  // Whether the family's cells can take the register as it is: every secondary signal in use
  // (clock enable, preset, asynchronous load, synchronous load and clear) must be one the cells
  // have. A register input counts as in use when it is connected and not tied to its inactive
  // value (VCC for the clock enable, GND for the others). Only registers (sgate type 2) are
  // accepted.
  bool dff_ok_for_family(const CDB_SGATE_NODE* reg) const;

 private:
  RTL_FAMILY_TRAITS m_traits;
  bool m_known;
};

class GW_HOST_API DEV_FAMILY_MANAGER {
 public:
  // Whether the family has the trait (124: ternary adds). Unknown families and traits: false.
  static bool test_trait_of(DEV_FAMILY_ENUM family, unsigned trait);
};
