/*
 * Holds the capability table of the device families and answers from it what a family can do and
 * which cells it is built from. The table is built once, on first use, from three base rows that
 * each family adjusts, and is sorted by code so that lookups can search it by halves. A family
 * record copies its row, or a fallback row for an unknown code, so its queries need no further
 * lookup. The cell factories and the register check then decide from that copy alone, while the
 * trait test goes straight to the table.
 */
#include "rtl_family_info.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "cdb_sgate_sys.h"
#include "cmp_facade.h"

namespace {

// Building blocks of the rows: what every family of a cell architecture and carry style shares.
constexpr RTL_FAMILY_TRAITS rtl_lcell_family(DEV_FAMILY_ENUM family, const char* name,
                                             RTL_CARRY_STYLE carry) {
  // Value initialisation clears every trait, so a base row lists only what is on. It also leaves
  // m_typical_family at 0, which rtl_typical_device_family reads as "the family itself".
  RTL_FAMILY_TRAITS t{};
  t.m_family = family;
  t.m_name = name;
  t.m_lut_size = 4;
  t.m_carry = carry;
  t.m_cells = RTL_CELLS_LCELL;
  t.m_register_masher_allowed = true;
  // Counter inference and the wrapping of SLD/SCLR registers follow the carry style: a family
  // without carry chains, such as 27, gets neither.
  t.m_can_infer_counter = carry != RTL_CARRY_NONE;
  t.m_memory_inference = true;
  t.m_cells_have_clock_enable = true;
  t.m_regs_have_sload_sclr = true;
  t.m_lcell_wrap_sld_sclr = carry != RTL_CARRY_NONE;
  return t;
}

// Unlike the other two base rows, this one takes no carry style and leaves m_can_infer_counter
// false, so no pellmar family infers counters although all have a carry.
constexpr RTL_FAMILY_TRAITS rtl_plm_family(DEV_FAMILY_ENUM family, const char* name) {
  RTL_FAMILY_TRAITS t{};
  t.m_family = family;
  t.m_name = name;
  t.m_lut_size = 6;
  t.m_carry = RTL_CARRY_PLM;
  t.m_cells = RTL_CELLS_PLM;
  t.m_register_masher_allowed = true;
  t.m_memory_inference = true;
  t.m_cells_have_clock_enable = true;
  t.m_regs_have_sload_sclr = true;
  t.m_lcell_wrap_sld_sclr = true;
  t.m_use_lcell_ff = true;
  t.m_plm_style_mux = true;
  t.m_has_lut7_cells = true;
  return t;
}

// Carry style is a parameter because q6 families differ in it: 14 and 15 pass none, which also
// turns off counter inference and SLD/SCLR wrapping, while 44 passes one-bit.
constexpr RTL_FAMILY_TRAITS rtl_q6_family(DEV_FAMILY_ENUM family, const char* name,
                                          RTL_CARRY_STYLE carry) {
  RTL_FAMILY_TRAITS t{};
  t.m_family = family;
  t.m_name = name;
  t.m_lut_size = 6;
  t.m_carry = carry;
  t.m_cells = RTL_CELLS_Q6;
  t.m_register_masher_allowed = true;
  t.m_can_infer_counter = carry != RTL_CARRY_NONE;
  t.m_memory_inference = true;
  t.m_default_pwrup_correction = true;
  t.m_cells_have_clock_enable = true;
  t.m_regs_have_sload_sclr = true;
  t.m_lcell_wrap_sld_sclr = carry != RTL_CARRY_NONE;
  t.m_use_lcell_ff = true;
  return t;
}

// Each row starts as a copy of a base row and is adjusted before push_back, which copies it again;
// a change made after the push does not reach the table.
std::vector<RTL_FAMILY_TRAITS> rtl_build_family_table() {
  std::vector<RTL_FAMILY_TRAITS> rows;

  // One-bit-per-cell families with four-input logic cells.
  RTL_FAMILY_TRAITS f2 = rtl_lcell_family(2, "family_2", RTL_CARRY_ONE_BIT);
  f2.m_cells_have_preset = f2.m_cells_have_aload = f2.m_cells_have_cascade_out = true;
  f2.m_has_inva = f2.m_compsel_viterbi_default = true;
  // Takes back what the base row granted: the registers have no synchronous load or clear, so
  // dff_ok_for_family refuses a register using either, and the wrapping trait goes off with it.
  f2.m_regs_have_sload_sclr = false;
  f2.m_lcell_wrap_sld_sclr = false;
  f2.m_regs_have_aload = true;
  rows.push_back(f2);

  RTL_FAMILY_TRAITS f4 = rtl_lcell_family(4, "family_4", RTL_CARRY_ONE_BIT);
  f4.m_faster_script = true;
  f4.m_cells_have_preset = f4.m_cells_have_aload = f4.m_cells_have_cascade_out = true;
  f4.m_regs_have_aload = true;
  rows.push_back(f4);

  // Two adder bits per cell.
  RTL_FAMILY_TRAITS f5 = rtl_lcell_family(5, "family_5", RTL_CARRY_TWO_BIT);
  rows.push_back(f5);

  RTL_FAMILY_TRAITS f6 = rtl_lcell_family(6, "family_6", RTL_CARRY_ONE_BIT);
  f6.m_cells_have_preset = f6.m_cells_have_aload = f6.m_cells_have_cascade_out = true;
  f6.m_has_inva = f6.m_compsel_viterbi_default = true;
  f6.m_regs_have_aload = true;
  f6.m_dsp_inference = true;
  f6.m_mac_multiplier_pipeline_registers = true;
  f6.m_mac_supports_addnsub = true;
  f6.m_mac_shares_multiplier_register_signals = true;
  rows.push_back(f6);

  // Newest pellmar families: 28 nm and newer, DSP blocks as MAC WYSIWYG cells.
  RTL_FAMILY_TRAITS f8 = rtl_plm_family(8, "family_8");
  f8.m_is_28nm_or_newer = f8.m_ternary_adds = true;
  f8.m_halve_muxes_into_enabled_dffs = true;
  f8.m_dsp_inference = f8.m_dsp_wysiwyg_flow = true;
  rows.push_back(f8);

  // q6 families: six-input comb cells; 14 and 15 keep adders as logic.
  rows.push_back(rtl_q6_family(14, "family_14", RTL_CARRY_NONE));
  rows.push_back(rtl_q6_family(15, "family_15", RTL_CARRY_NONE));

  // Product-term families.
  RTL_FAMILY_TRAITS f27 = rtl_lcell_family(27, "family_27", RTL_CARRY_NONE);
  f27.m_pterm_script = true;
  // The base row turns both on, so they must be cleared here; counter inference is already off
  // because the carry style is none.
  f27.m_register_masher_allowed = f27.m_memory_inference = false;
  f27.m_cells_have_preset = true;
  f27.m_regs_have_sload_sclr = false;
  rows.push_back(f27);
  // Copies family 27 as it stands here, so a trait meant for both must be set above this line.
  // Only the code and the name differ.
  RTL_FAMILY_TRAITS f28 = f27;
  f28.m_family = 28;
  f28.m_name = "family_28";
  rows.push_back(f28);

  // The sorvik fabric: one-bit carry cells, older DSP blocks.
  RTL_FAMILY_TRAITS f30 = rtl_lcell_family(30, "family_30", RTL_CARRY_ONE_BIT);
  // Asynchronous load without preset: dff_ok_for_family accepts a register with an active ALOAD
  // here but refuses one with an active PRESET.
  f30.m_cells_have_aload = true;
  f30.m_regs_have_aload = true;
  f30.m_dsp_inference = true;
  f30.m_mac_level_one_oper_pipeline_registers = true;
  f30.m_mac_supports_loopback = true;
  f30.m_mac_supports_chainout_adder = true;
  f30.m_mac_refuses_unsigned_subtracting_accumulator = true;
  rows.push_back(f30);

  // Pellmar families with older DSP blocks (library function components).
  RTL_FAMILY_TRAITS f31 = rtl_plm_family(31, "family_31");
  f31.m_regs_have_aload = true;
  f31.m_dsp_inference = true;
  f31.m_mac_multiplier_pipeline_registers = true;
  f31.m_mac_supports_addnsub = true;
  f31.m_mac_shares_multiplier_register_signals = true;
  rows.push_back(f31);

  RTL_FAMILY_TRAITS f32 = rtl_plm_family(32, "family_32");
  f32.m_dsp_inference = true;
  f32.m_mac_multiplier_pipeline_registers = true;
  f32.m_mac_supports_addnsub = true;
  rows.push_back(f32);

  RTL_FAMILY_TRAITS f41 = rtl_plm_family(41, "family_41");
  f41.m_is_28nm_or_newer = f41.m_ternary_adds = true;
  f41.m_halve_muxes_into_enabled_dffs = true;
  f41.m_dsp_inference = f41.m_dsp_wysiwyg_flow = true;
  rows.push_back(f41);

  RTL_FAMILY_TRAITS f42 = rtl_plm_family(42, "family_42");
  // Ternary adds are set without m_is_28nm_or_newer, as on family 50, so neither trait may be
  // inferred from the other.
  f42.m_ternary_adds = true;
  f42.m_dsp_inference = true;
  f42.m_mac_level_one_oper_pipeline_registers = true;
  f42.m_mac_supports_addnsub = true;
  f42.m_mac_supports_chainout_adder = true;
  rows.push_back(f42);

  // q6 cells with one-bit carry chains and q6 register cells.
  rows.push_back(rtl_q6_family(44, "family_44", RTL_CARRY_ONE_BIT));

  // The KS family: the true-WYSIWYG flow is forced on it.
  RTL_FAMILY_TRAITS f45 = rtl_lcell_family(45, "family_45", RTL_CARRY_ONE_BIT);
  f45.m_cells_have_preset = f45.m_cells_have_aload = f45.m_cells_have_cascade_out = true;
  f45.m_regs_have_aload = true;
  rows.push_back(f45);

  RTL_FAMILY_TRAITS f48 = rtl_plm_family(48, "family_48");
  f48.m_is_28nm_or_newer = f48.m_ternary_adds = true;
  f48.m_regs_have_aload = true;
  f48.m_dsp_inference = f48.m_dsp_wysiwyg_flow = true;
  rows.push_back(f48);

  RTL_FAMILY_TRAITS f50 = rtl_plm_family(50, "family_50");
  f50.m_ternary_adds = true;
  f50.m_halve_muxes_into_enabled_dffs = true;
  f50.m_dsp_inference = true;
  f50.m_mac_level_one_oper_pipeline_registers = true;
  f50.m_mac_supports_addnsub = true;
  f50.m_mac_supports_loopback = true;
  f50.m_mac_supports_chainout_adder = true;
  f50.m_mac_refuses_unsigned_subtracting_accumulator = true;
  rows.push_back(f50);

  RTL_FAMILY_TRAITS f51 = rtl_plm_family(51, "family_51");
  f51.m_regs_have_aload = true;
  f51.m_dsp_inference = true;
  f51.m_mac_multiplier_pipeline_registers = true;
  f51.m_mac_supports_addnsub = true;
  f51.m_mac_supports_loopback = true;
  f51.m_mac_supports_chainout_adder = true;
  rows.push_back(f51);

  // One-bit cells with an invert-A input whose cells the WYSIWYG splitting repairs.
  RTL_FAMILY_TRAITS f56 = rtl_lcell_family(56, "family_56", RTL_CARRY_ONE_BIT);
  f56.m_has_inva = true;
  f56.m_cells_have_aload = true;
  f56.m_regs_have_aload = true;
  rows.push_back(f56);

  // The generic pellmar target of WYSIWYG unmapping.
  RTL_FAMILY_TRAITS f58 = rtl_plm_family(58, "family_58");
  f58.m_has_lut7_cells = false;
  rows.push_back(f58);

  // rtl_find_family does a binary search and needs ascending codes. Thanks to this sort, rows may
  // be added above in any order, but each code must stay unique, since a search returns just one
  // row.
  std::sort(rows.begin(), rows.end(),
            [](const RTL_FAMILY_TRAITS& a, const RTL_FAMILY_TRAITS& b) { return a.m_family < b.m_family; });
  return rows;
}

// The record of a family the table does not know: nothing special, six-input LUTs.
RTL_FAMILY_TRAITS rtl_unknown_family(DEV_FAMILY_ENUM family) {
  // The zero values also select RTL_CARRY_NONE and RTL_CELLS_LCELL, so the factories still work
  // for an unknown family and make LCELL cells.
  RTL_FAMILY_TRAITS t{};
  t.m_family = family;
  t.m_name = "unknown_family";
  t.m_lut_size = 6;
  return t;
}

}  // namespace

const std::vector<RTL_FAMILY_TRAITS>& rtl_family_table() {
  // Built on the first call and never changed afterwards, so the row pointers handed out by the
  // lookups stay valid until the program's static objects are destroyed.
  static const std::vector<RTL_FAMILY_TRAITS> table = rtl_build_family_table();
  return table;
}

const RTL_FAMILY_TRAITS* rtl_find_family(DEV_FAMILY_ENUM family) {
  const auto& table = rtl_family_table();
  auto it = std::lower_bound(table.begin(), table.end(), family,
                             [](const RTL_FAMILY_TRAITS& t, DEV_FAMILY_ENUM f) { return t.m_family < f; });
  // The search stops at the first code not below the one asked for, so a hit must be compared: 7
  // lands on the row of 8 and gives null. A code above 58 gives end(), which must be ruled out
  // before the row is read.
  return it != table.end() && it->m_family == family ? &*it : nullptr;
}

const RTL_FAMILY_TRAITS* rtl_find_family_by_name(const char* name) {
  if (!name || !*name) return nullptr;
  bool digits = true;
  for (const char* p = name; *p; ++p) digits = digits && *p >= '0' && *p <= '9';
  // Nine digits at most keep atoi within a 32-bit int (999999999 fits). Leading zeros are
  // harmless, so "048" finds family 48; a longer digit string falls through to the name
  // comparison.
  if (digits && std::strlen(name) <= 9) return rtl_find_family(static_cast<DEV_FAMILY_ENUM>(std::atoi(name)));
  for (const auto& t : rtl_family_table())
    if (std::strcmp(t.m_name, name) == 0) return &t;
  return nullptr;
}

DEV_FAMILY_ENUM rtl_typical_device_family(DEV_FAMILY_ENUM family) {
  const RTL_FAMILY_TRAITS* t = rtl_find_family(family);
  // A zero m_typical_family means no separate typical family. The rows built above all leave it
  // zero, so 48 gives 48.
  return t && t->m_typical_family ? t->m_typical_family : family;
}

RTL_FAMILY_INFO::RTL_FAMILY_INFO(DEV_FAMILY_ENUM family)
    : m_family(family), m_second_family(rtl_typical_device_family(family)) {
  const RTL_FAMILY_TRAITS* t = rtl_find_family(family);
  m_known = t != nullptr;
  // The row is copied, so the record is independent of the table. For a missing family only
  // m_known tells the fallback from a real row.
  m_traits = t ? *t : rtl_unknown_family(family);
}

// A null facade becomes family 0, which has no row, so the record is the unknown one with second
// family 0. With a facade, its second family replaces the typical-device family set by the other
// constructor.
RTL_FAMILY_INFO::RTL_FAMILY_INFO(const CMP_FACADE* facade)
    : RTL_FAMILY_INFO(facade ? facade->get_device_family() : 0) {
  if (facade) m_second_family = facade->get_second_family();
}

namespace {

// LCELL leaves the switch and shares the final return, so a value outside the enumerators also
// gives an LCELL.
unsigned rtl_comb_kind(RTL_CELL_ARCH arch) {
  switch (arch) {
    case RTL_CELLS_PLM:
      return RTL_WYS_PLM_COMB;
    case RTL_CELLS_Q6:
      return RTL_WYS_Q6_COMB;
    case RTL_CELLS_LCELL:
      break;
  }
  return RTL_WYS_LCELL;
}

// Turns an empty name into null, so both reach the cell constructor as "no name".
const char* rtl_cell_name(const char* name) { return name && *name ? name : nullptr; }

}  // namespace

// The one-bit and two-bit carry builders fill the logic cell with masks of the four-input logic
// cell (carry and sum halves, quadrants), which is the arithmetic cell of every family with such a
// carry, whatever its comb cells are: a q6 comb cell reads its mask in a format of its own.
CDB_SGATE_WYSIWYG* RTL_FAMILY_INFO::make_family_wys_lc(const char* name) const {
  // Family 44 shows the difference: its cells are q6 but its carry is one-bit, so this makes an
  // LCELL while make_family_wys_lc_comb makes a q6 comb cell. Families 14 and 15 have no carry and
  // get the q6 comb cell from both.
  if (m_traits.m_carry == RTL_CARRY_ONE_BIT || m_traits.m_carry == RTL_CARRY_TWO_BIT)
    return new CDB_SGATE_WYSIWYG(rtl_cell_name(name), RTL_WYS_LCELL);
  return make_family_wys_lc_comb(name);
}

CDB_SGATE_WYSIWYG* RTL_FAMILY_INFO::make_family_wys_lc_comb(const char* name) const {
  return new CDB_SGATE_WYSIWYG(rtl_cell_name(name), rtl_comb_kind(m_traits.m_cells));
}

CDB_SGATE_WYSIWYG* RTL_FAMILY_INFO::make_family_wys_lc_ff(const char* name) const {
  switch (m_traits.m_cells) {
    case RTL_CELLS_PLM:
      return new CDB_SGATE_WYSIWYG(rtl_cell_name(name), RTL_WYS_PLM_FF);
    case RTL_CELLS_Q6:
      return new CDB_SGATE_WYSIWYG(rtl_cell_name(name), RTL_WYS_Q6_FF);
    case RTL_CELLS_LCELL:
      break;
  }
  CDB_SGATE_WYSIWYG* cell = new CDB_SGATE_WYSIWYG(rtl_cell_name(name), RTL_WYS_LCELL);
  // The comb factory makes the same LCELL kind, so this output is what sets the register form
  // apart. The separate register cells above are returned without it.
  cell->fetch_create_oterm(DB_OPORT_REGOUT);
  return cell;
}

CDB_SGATE_WYSIWYG* RTL_FAMILY_INFO::make_family_wys_lc_ff(const HDB_INSTANCE_NAME* instance_name) const {
  // The cast selects the overload taking text; a bare nullptr would fit both pointer overloads and
  // not compile. The cell gets no name text, only the instance name set below.
  CDB_SGATE_WYSIWYG* cell = make_family_wys_lc_ff(static_cast<const char*>(nullptr));
  if (instance_name) cell->set_instance_name(instance_name->get_string());
  return cell;
}

void RTL_FAMILY_INFO::flag_as_arith(CDB_SGATE_WYSIWYG* cell) const {
  CDB_ASSERT(cell);
  cell->set_mode(RTL_WYS_MODE_ARITHMETIC);
}

CDB_SGATE_WYSIWYG* RTL_FAMILY_INFO::make_lc_comb_for_family(DEV_FAMILY_ENUM family, const char* name) {
  // A temporary record suffices because the cell keeps no link to it. The caller receives a new
  // cell that is in no netlist.
  return RTL_FAMILY_INFO(family).make_family_wys_lc_comb(name);
}

bool RTL_FAMILY_INFO::dff_ok_for_family(const CDB_SGATE_NODE* reg) const {
  if (!reg || reg->get_sgate_type() != CDB_SGATE_DFF_ENUM) return false;
  // Tells whether an input is in use. A missing or unconnected terminal is not; a constant counts
  // only when it differs from the inactive value. A clock enable tied to VCC is therefore ignored,
  // but one tied to GND counts as used.
  auto active = [reg](unsigned input, bool inactive_value) {
    const CDB_SGATE_ITERM* t = reg->get_input_term(input);
    if (!t || !cdb_is_connected(t)) return false;
    return !(t->is_vcc_or_gnd() && t->is_vcc() == inactive_value);
  };
  // All table rows have a clock enable, so this test can refuse a register only for an unknown
  // family.
  if (active(CDB_DFF_ENA, true) && !m_traits.m_cells_have_clock_enable) return false;
  if (active(CDB_DFF_PRESET, false) && !m_traits.m_cells_have_preset) return false;
  // Either trait is enough: family 31 has asynchronous load only in its registers and passes,
  // while family 5 has neither and refuses.
  if (active(CDB_DFF_ALOAD, false) && !m_traits.m_cells_have_aload && !m_traits.m_regs_have_aload)
    return false;
  if ((active(CDB_DFF_SCLR, false) || active(CDB_DFF_SLOAD, false)) && !m_traits.m_regs_have_sload_sclr)
    return false;
  return true;
}

bool DEV_FAMILY_MANAGER::test_trait_of(DEV_FAMILY_ENUM family, unsigned trait) {
  const RTL_FAMILY_TRAITS* t = rtl_find_family(family);
  // An unknown family answers false before the trait is looked at; a new trait number needs its
  // own case below, or it reads as false for every family.
  if (!t) return false;
  switch (trait) {
    case DEV_TRAIT_TERNARY_ADDS:
      return t->m_ternary_adds;
    default:
      return false;
  }
}
