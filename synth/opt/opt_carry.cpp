// The carry mapper of the one-bit and two-bit carry families: ADD operators become chains of
// WYSIWYG arithmetic cells, the registers and BUSMUXes behind the adders go into the cells'
// registers with their synchronous load and clear, and small gates in front of the operands are
// folded into the cells' LUT masks. Also the 3:1 MUX register pass and the removal of lone carry
// buffers.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "cfg_ini.h"
#include "opt_carry.h"
#include "cdb_wysiwyg_cells.h"
#include "opt_carry_int.h"
#include "opt_msgs.h"
#include "opt_plm_carry_int.h"
#include "rtl_dump.h"
#include "sutil_adder.h"
#include "sutil_carry.h"
#include "sutil_netlist.h"
#include "sutil_ops.h"

namespace {

// A register control that is unconnected is not in use.
bool inactive_low(const CDB_SGATE_ITERM* t) { return !t || !cdb_is_connected(t) || t->is_gnd(); }
// A clock enable at VCC lets the register load on each clock, so VCC, an unconnected terminal and
// a null one all count as no enable.
bool inactive_high(const CDB_SGATE_ITERM* t) { return !t || !cdb_is_connected(t) || t->is_vcc(); }

// Accepts a null node and a node that is not an operator, and gives null for both. Together with
// width_of, which turns null into 0, this lets callers compare port widths without null checks.
CDB_SGATE_OPER_PORT_ENTRY* port_of(CDB_SGATE_NODE* node, unsigned type) {
  CDB_SGATE_OPERATOR* op = node ? node->cast_to_operator() : nullptr;
  return op ? op->get_port(type) : nullptr;
}
unsigned width_of(const CDB_SGATE_OPER_PORT_ENTRY* p) { return p ? p->get_width() : 0; }

// Prefers the terminal's own instance name, then the path of its node; a null terminal or one
// without a node still gets a usable base name.
std::string hpath_of(const CDB_SGATE_OTERM* t) {
  if (t && t->get_instance_name()) return t->get_instance_name()->get_string();
  if (t && t->get_my_node()) return t->get_my_node()->get_string_hpath();
  return "synth";
}

// Names an output terminal after another with a suffix.
void name_oterm_from(CDB_SGATE_OTERM* t, const CDB_SGATE_OTERM* from, const char* suffix) {
  // A base name of top|sum with the suffix cout gives top|sum~cout.
  t->set_instance_name(hpath_of(from) + "~" + suffix);
}

void dump(const RTL_CARRY* c, CDB_SGATE_NETLIST* netlist, const char* name) {
  if (c->m_mega_dump) rtl_dump_sgate_netlist(c->m_hierarchy, netlist, name);
}

// Callers run this after structural changes, so that the next search does not meet the gates that
// lost their readers.
void prepare_and_sweep(CDB_SGATE_NETLIST* netlist) {
  netlist->prepare_for_use();
  netlist->sweep();
}

// The nodes of the netlist that pass the test, in list order: a copy, so that the caller may
// change the netlist while it walks them.
template <class TEST>
std::vector<CDB_SGATE_NODE*> nodes_where(CDB_SGATE_NETLIST* netlist, TEST&& test) {
  std::vector<CDB_SGATE_NODE*> out;
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it)
    if (test(*it)) out.push_back(*it);
  return out;
}

std::vector<CDB_SGATE_NODE*> ops_of_kind(CDB_SGATE_NETLIST* netlist, unsigned kind) {
  return nodes_where(netlist, [kind](CDB_SGATE_NODE* n) { return sutil_is_a_op_of_kind(n, kind); });
}

// The cell's output of the given type: its generic output `generic` retyped when it has one, else
// a new output.
CDB_SGATE_OTERM* typed_output(CDB_SGATE_WYSIWYG* wys, unsigned generic, unsigned type) {
  CDB_SGATE_OTERM* out = rtl_fetch_create_wys_oterm(wys, generic, true);
  if (out) out->set_port_type(type);
  else out = rtl_fetch_create_wys_oterm(wys, type);
  return out;
}

// The register a port bit feeds: exactly one fanout, through at most one soft buffer whose
// output has exactly one fanout, into a register data input. Null otherwise.
CDB_SGATE_ITERM* walk_to_register_input(CDB_SGATE_OTERM* oterm) {
  OPT_CARRY_CHECK(oterm != nullptr, "oterm");
  if (!oterm->has_fanout_exactly(1)) return nullptr;
  CDB_SGATE_ITERM* t = oterm->first_fanout();
  CDB_SGATE_NODE* n = t->get_my_node();
  if (sutil_is_a_buffer_of_type(n, CDB_BUFFER_SOFT) && n->get_output_term(0) &&
      n->get_output_term(0)->has_fanout_exactly(1))
    t = n->get_output_term(0)->first_fanout();
  // The terminal returned is the register's data input, so its node is the register itself.
  return sutil_is_a_dff_din_port(t) ? t : nullptr;
}

}  // namespace

void busmuxes_to_mux_banks(CDB_SGATE_NETLIST* netlist);
unsigned busmuxes_to_freebies(CDB_SGATE_NETLIST* netlist);
void normalise_output_side(CDB_SGATE_NODE* adder, CDB_SGATE_ITERM* sload, CDB_SGATE_ITERM* sclr,
                           CDB_SGATE_OPER_PORT_ENTRY* reg_src);
CDB_SGATE_ITERM* find_busmux_after(CDB_SGATE_OPER_PORT_ENTRY* port, bool clear_form, CDB_SGATE_OPER_PORT_ENTRY** data);

// ---------------------------------------------------------------------------------------------
// The adder pass
// ---------------------------------------------------------------------------------------------

namespace {

// The later steps look for ADD operators, so an ADDSUB with a constant B would miss the
// constant-operand handling. The netlist is swept just when something was converted.
unsigned addsubs_with_constant_b_to_adds(CDB_SGATE_NETLIST* netlist) {
  unsigned n = 0;
  for (CDB_SGATE_NODE* op : ops_of_kind(netlist, CDB_OPER_ADDSUB)) {
    if (!sutil_op_iport_is_constant(op, CDB_OPER_PORT_TYPE_B)) continue;
    rtl_replace_addsub_with_opadd(op, netlist);
    ++n;
  }
  if (n > 0) {
    opt_debug("Converted %d ADDSUB with const B to ADD", static_cast<int>(n));
    prepare_and_sweep(netlist);
  }
  return n;
}

// An operand narrower than the sum is read extended (sign-extended by a signed adder, with GND
// otherwise); the cells add bit for bit, so the extension is made explicit first.
void extend_narrow_operands(CDB_SGATE_NETLIST* netlist) {
  for (CDB_SGATE_NODE* op : ops_of_kind(netlist, CDB_OPER_ADDITION)) {
    CDB_SGATE_OPER_PORT_ENTRY* port_o = port_of(op, CDB_OPER_PORT_TYPE_O);
    const unsigned width = width_of(port_o);
    if (width == 0) continue;
    const bool is_signed = op->cast_to_operator()->is_signed();
    for (unsigned type : {CDB_OPER_PORT_TYPE_A, CDB_OPER_PORT_TYPE_B}) {
      CDB_SGATE_OPER_PORT_ENTRY* p = port_of(op, type);
      if (!p || width_of(p) >= width) continue;
      const unsigned w = width_of(p);
      // Taken before new bits are created, so this is the operand's original top bit.
      CDB_SGATE_ITERM* top = w > 0 ? p->get_iterm(w - 1) : nullptr;
      // For an 8-bit sum and a 5-bit operand, bits 5 to 7 are added: copies of bit 4 in a signed
      // adder, GND otherwise. An empty operand or an unconnected top bit also gives GND.
      for (unsigned i = w; i < width; ++i) {
        CDB_SGATE_ITERM* t = p->create_iterm(i);
        if (is_signed && top && cdb_is_connected(top)) sutil_copy_fanin(top, t);
        else t->set_gnd();
      }
    }
  }
}

// A two-bit cell takes a pair of sum bits, so an odd width gets one more bit: 7 bits become 8,
// with GND on both operands at bit 7 and a new sum bit that nobody reads.
void widen_odd_adders(CDB_SGATE_NETLIST* netlist) {
  for (CDB_SGATE_NODE* op : ops_of_kind(netlist, CDB_OPER_ADDITION)) {
    if (opt_carry_has_live_cin(op)) continue;  // left to the lowering
    // Operands of other widths than the sum are left to the lowering as well.
    if (width_of(port_of(op, CDB_OPER_PORT_TYPE_A)) != width_of(port_of(op, CDB_OPER_PORT_TYPE_O)) ||
        width_of(port_of(op, CDB_OPER_PORT_TYPE_B)) != width_of(port_of(op, CDB_OPER_PORT_TYPE_O)))
      continue;
    CDB_SGATE_OTERM* cout_oterm = sutil_fetch_cout_oterm(op);
    // After widening, the carry-out would be the one of the added GND bit, which is constant 0, so
    // a carry-out with readers must not reach this point.
    OPT_CARRY_CHECK(!cout_oterm || !cout_oterm->has_fanout(), "!cout_oterm || !cout_oterm->has_fanout()");
    CDB_SGATE_OPER_PORT_ENTRY* port_a = port_of(op, CDB_OPER_PORT_TYPE_A);
    CDB_SGATE_OPER_PORT_ENTRY* port_b = port_of(op, CDB_OPER_PORT_TYPE_B);
    CDB_SGATE_OPER_PORT_ENTRY* port_o = port_of(op, CDB_OPER_PORT_TYPE_O);
    const unsigned width = width_of(port_a);
    OPT_CARRY_CHECK(width == width_of(port_b), "width == port_b->get_width()");
    OPT_CARRY_CHECK(width == width_of(port_o), "width == port_o->get_width()");
    if (width % 2 == 0) continue;
    port_a->create_iterm(width)->set_gnd();
    port_b->create_iterm(width)->set_gnd();
    port_o->create_oterm(width);
  }
}

}  // namespace

// The order matters: inversions are moved and operands evened out first, then the logic behind the
// sums is gathered into BUSMUXes, then the cells are made, and last the BUSMUXes that no cell took
// become plain MUXes again. The LUT size may be raised meanwhile and is back at its old value on
// return.
void RTL_CARRY::process_adders(CDB_SGATE_NETLIST* netlist, CDB_SGATE_HIERARCHY* hierarchy) {
  OPT_CARRY_CHECK(netlist != nullptr, "netlist");
  m_hierarchy = hierarchy;
  const bool one_bit = m_fam_info->use_zorvane_carry();
  const bool two_bit = m_fam_info->use_two_bit_carry();
  // The cells take no inverted outputs: those of registers read inverted, and what the sweep
  // folded into outputs, move into the fanouts. Without cells nothing is rewritten.
  if (one_bit || two_bit) {
    plm_move_output_inversions(netlist);
    opt_carry_check_no_inverted_oterms(netlist);
  }
  // An adder with a live carry-in is written to the debug log and left to the lowering.
  opt_carry_report_live_cins(netlist);
  m_left_adders.clear();
  for (CDB_SGATE_NODE* adder : ops_of_kind(netlist, CDB_OPER_ADDITION))
    if (opt_carry_has_live_cin(adder)) m_left_adders.push_back(adder);
  // takes_adder searches this list with a binary search, so it has to be sorted. It holds the
  // adders that had a live carry-in before the pass rewrote anything, and is emptied at the end.
  std::sort(m_left_adders.begin(), m_left_adders.end());
  const unsigned lut_size = CDB_LUTMASK::max_num_inputs;
  // An internal error on the way must not leave the host's LUT size changed.
  struct LUT_SIZE_GUARD {
    unsigned m_size;
    // Runs on the normal way out as well, where it writes the size that the explicit restore has
    // already set.
    ~LUT_SIZE_GUARD() { CDB_LUTMASK::max_num_inputs = m_size; }
  } guard{lut_size};
  if (one_bit || two_bit) {
    addsubs_with_constant_b_to_adds(netlist);
    extend_narrow_operands(netlist);
    if (two_bit) {
      widen_odd_adders(netlist);
      // A two-bit cell has a 64-bit mask, that is 2 to the power of 6 entries, and the quadrant
      // masks use inputs 3, 4 and 5. Masks built for fewer inputs could not describe it.
      if (CDB_LUTMASK::max_num_inputs != 6) {
        opt_debug("WARNING - Adjusting the LUT mask size from %d to 6 for carry processing",
                  static_cast<int>(CDB_LUTMASK::max_num_inputs));
        CDB_LUTMASK::max_num_inputs = 6;
      }
    }
    // The enable and freebie conversions below search for BUSMUX operators, which exist for plain
    // gates only after this extraction.
    extract_busmuxes(netlist);
    prepare_and_sweep(netlist);
    dump(this, netlist, "wysadd_alpha");
    const unsigned enables = busmuxes_to_enables(netlist);
    opt_debug("Found %d busmuxes acting as clock enables", static_cast<int>(enables));
    const unsigned freebies = busmuxes_to_freebies(netlist);
    opt_debug("Found %d busmuxes acting as freebies", static_cast<int>(freebies));
    // Both conversions leave BUSMUXes with a tied select. Lowering them turns these into wires,
    // and the second extraction can then find a BUSMUX or register that has moved up directly
    // behind the adder.
    if (enables > 0 || freebies > 0) {
      busmuxes_to_mux_banks(netlist);
      prepare_and_sweep(netlist);
      extract_busmuxes(netlist);
      prepare_and_sweep(netlist);
    }
    dump(this, netlist, "wysadd_bravo");
    opt_debug("Changed %d adders to WYS", static_cast<int>(adders_to_wys(netlist)));
    // Subtraction in a cell needs its INVERTA port, and the routine builds one-bit cells, hence
    // both conditions.
    if (m_fam_info->has_inva() && !two_bit) pull_registers_into_addsubs(netlist);
    dump(this, netlist, "wysadd_charlie");
    // BUSMUXes whose function went into cells have no readers left and yield no MUX; the sweep
    // then removes them.
    busmuxes_to_mux_banks(netlist);
    prepare_and_sweep(netlist);
    dump(this, netlist, "wysadd_delta");
  }
  if (CDB_LUTMASK::max_num_inputs != lut_size) {
    opt_debug("WARNING - Restoring the LUT mask size to %d", static_cast<int>(lut_size));
    CDB_LUTMASK::max_num_inputs = lut_size;
  }
  if (one_bit || two_bit) opt_carry_check_no_inverted_oterms(netlist);
  opt_carry_report_live_cins(netlist);
  m_left_adders.clear();
}

namespace {

// Compares source terminals, not inversions. A constant carry-in has no source and gives false.
bool cin_from_operand(const CDB_SGATE_NODE* adder) {
  CDB_SGATE_NODE* node = const_cast<CDB_SGATE_NODE*>(adder);
  CDB_SGATE_ITERM* cin = sutil_fetch_cin_iterm(node);
  if (!cin || !cin->get_source()) return false;
  CDB_SGATE_OPER_PORT_ENTRY* pa = port_of(node, CDB_OPER_PORT_TYPE_A);
  CDB_SGATE_OPER_PORT_ENTRY* pb = port_of(node, CDB_OPER_PORT_TYPE_B);
  return (width_of(pa) > 0 && pa->get_iterm(0)->get_source() == cin->get_source()) ||
         (width_of(pb) > 0 && pb->get_iterm(0)->get_source() == cin->get_source());
}

}  // namespace

// Decides both which adders get BUSMUXes extracted and which become cells, so the two steps agree.
// An adder refused here keeps its operator form.
bool RTL_CARRY::takes_adder(const CDB_SGATE_NODE* adder) const {
  if (std::binary_search(m_left_adders.begin(), m_left_adders.end(), adder)) return false;
  // Operands of other widths than the sum: the cells add bit for bit, so the lowering takes it.
  CDB_SGATE_NODE* node = const_cast<CDB_SGATE_NODE*>(adder);
  // A missing port counts as width 0, and so an adder without a sum, an A or a B is refused too.
  const unsigned width = width_of(port_of(node, CDB_OPER_PORT_TYPE_O));
  if (width == 0 || width != width_of(port_of(node, CDB_OPER_PORT_TYPE_A)) ||
      width != width_of(port_of(node, CDB_OPER_PORT_TYPE_B)))
    return false;
  // A live carry-in can still turn up on an adder that is not in the list. It is accepted in the
  // one-bit family alone, and there only if the carry comes from bit 0 of an operand.
  if (!opt_carry_has_live_cin(adder)) return true;
  return m_fam_info->use_zorvane_carry() && cin_from_operand(adder);
}

// ---------------------------------------------------------------------------------------------
// Cells
// ---------------------------------------------------------------------------------------------

namespace {

// A null carry stands for a constant. The terminal is tied to VCC and the inversion flag decides:
// plain reads 1, inverted reads 0. That is why chains start with a null carry and carry_inverted
// set.
void connect_carry_in(CDB_SGATE_WYSIWYG* wys, CDB_SGATE_OTERM* carry, bool carry_inverted) {
  CDB_SGATE_ITERM* cin = rtl_fetch_create_wys_iterm(wys, DB_IPORT_CIN);
  if (carry) cin->insert_fanin(carry);
  else cin->set_vcc();
  cin->set_inverted(carry_inverted);
}

void copy_to_port(CDB_SGATE_WYSIWYG* wys, unsigned port_type, const CDB_SGATE_ITERM* from) {
  sutil_copy_fanin(from, rtl_fetch_create_wys_iterm(wys, port_type));
}

}  // namespace

// Copies the clock, enable and asynchronous controls of a register to its cell. A control that the
// family's cells lack must be idle, otherwise the cell would behave differently from the register.
void RTL_CARRY::connect_register_ports(CDB_SGATE_WYSIWYG* wys, CDB_SGATE_NODE* reg) {
  CDB_SGATE_ITERM* din = reg->get_input_term(CDB_DFF_D);
  // The cell's register takes the LUT output directly, so an inversion has to be moved into the
  // sum or the load data before this point.
  if (din->is_inverted()) {
    opt_debug("Look at DFF UID %s", reg->get_debug_name().c_str());
    OPT_CARRY_CHECK(false, "DFF diterm invert is not legal here");
  }
  copy_to_port(wys, DB_IPORT_CLK, reg->get_input_term(CDB_DFF_CLK));
  CDB_SGATE_ITERM* ena = reg->get_input_term(CDB_DFF_ENA);
  if (m_fam_info->cells_have_clock_enable()) copy_to_port(wys, DB_IPORT_ENA, ena);
  else OPT_CARRY_CHECK(inactive_high(ena), "iterm_b->is_vcc()");
  CDB_SGATE_ITERM* pre = reg->get_input_term(CDB_DFF_PRESET);
  if (m_fam_info->cells_have_preset()) copy_to_port(wys, DB_IPORT_PRESET, pre);
  else OPT_CARRY_CHECK(inactive_low(pre), "iterm_b->is_gnd()");
  copy_to_port(wys, DB_IPORT_ACLR, reg->get_input_term(CDB_DFF_ACLR));
  CDB_SGATE_ITERM* ald = reg->get_input_term(CDB_DFF_ALOAD);
  // Asynchronous-load data goes in through data C, the port of the synchronous-load data. The
  // callers connect the latter first; if it is there, both must agree on one source, otherwise the
  // port is free for the asynchronous data.
  if (!inactive_low(ald) && m_fam_info->cells_have_aload()) {
    copy_to_port(wys, DB_IPORT_ALOAD, ald);
    CDB_SGATE_ITERM* adt = reg->get_input_term(CDB_DFF_ADATA);
    OPT_CARRY_CHECK(cdb_is_connected(adt), "cdb_is_connected (iterm_b)");
    CDB_SGATE_ITERM* datac = rtl_fetch_create_wys_iterm(wys, DB_IPORT_DATAC);
    if (cdb_is_connected(datac)) unify_sources(datac, adt);
    else sutil_copy_fanin(adt, datac);
  } else {
    // Reached when the load is idle, but also when it is in use and the family has none; the
    // second case is an internal error.
    OPT_CARRY_CHECK(inactive_low(ald), "iterm_b->is_gnd()");
  }
}

// Builds the cell for one sum bit and moves the readers of add_output to it. With a register,
// add_output must be the register's output, and the register stays behind flagged and unread.
// sdata is required when sload is given.
CDB_SGATE_WYSIWYG* RTL_CARRY::make_one_bit_cell(CDB_SGATE_ITERM* a, CDB_SGATE_ITERM* b, CDB_SGATE_OTERM* carry,
                                                bool carry_inverted, CDB_SGATE_ITERM* sload, CDB_SGATE_ITERM* sdata,
                                                CDB_SGATE_ITERM* sclr, CDB_SGATE_NODE* reg,
                                                CDB_SGATE_OTERM* add_output, CDB_SGATE_NETLIST* netlist,
                                                bool sum_inverted) {
  OPT_CARRY_CHECK(a && b && add_output, "a && b && add_output");
  // Synchronous load and clear act on the cell's register, so without a register they would have
  // no effect.
  if ((sload || sclr) && !reg) OPT_CARRY_CHECK(false, "Dedicated sync hardware req w/o register");
  if (reg) OPT_CARRY_CHECK(reg->get_single_oterm() == add_output, "reg->get_single_oterm() == add_output");
  CDB_SGATE_WYSIWYG* wys = m_fam_info->make_family_wys_lc();
  if (reg) reg->m_node_flags |= SUTIL_FLAG_REPLACED_BY_WYS;
  netlist->add_node(wys, true);
  m_fam_info->flag_as_arith(wys);
  if (reg) {
    wys->set_mode(8);
    wys->copy_flags_from_other_ff(reg);
  } else {
    wys->set_mode(4);
  }
  // The mask index is A + 2B + 4C, where C is the carry-in; the low byte gives the carry-out and
  // the high byte the sum. For A = B = 1, C = 0 the index is 3: bit 3 of E8 is 1 and of 96 is 0,
  // so carry 1 and sum 0. 69 is 96 complemented, and the carry half stays as it is.
  wys->set_lut_mask(sum_inverted ? 0x69E8 : 0x96E8);
  copy_to_port(wys, DB_IPORT_DATAA, a);
  copy_to_port(wys, DB_IPORT_DATAB, b);
  connect_carry_in(wys, carry, carry_inverted);
  if (sload) {
    OPT_CARRY_CHECK(sdata != nullptr, "sdata");
    copy_to_port(wys, DB_IPORT_SLOAD, sload);
    copy_to_port(wys, DB_IPORT_DATAC, sdata);
  }
  if (sclr) copy_to_port(wys, DB_IPORT_SCLR, sclr);
  // Comes after the synchronous-load data is on data C, because the asynchronous-load handling
  // checks whether that port is taken.
  if (reg) connect_register_ports(wys, reg);
  CDB_SGATE_OTERM* out = typed_output(wys, DB_OPORT_GENERIC0, reg ? DB_OPORT_REGOUT : DB_OPORT_COMBOUT);
  OPT_CARRY_CHECK(out != nullptr, "oterm");
  // From here on add_output has no readers, so a caller that wants to know whether the sum was
  // used must ask earlier.
  out->adopt_fanouts(add_output);
  name_oterm_from(out, add_output, "add");
  if (m_fam_info->cells_have_cascade_out())
    name_oterm_from(rtl_fetch_create_wys_oterm(wys, DB_OPORT_CASCADE), add_output, "casc");
  wys->set_instance_name(static_cast<HDB_INSTANCE_NAME*>(nullptr));
  if (reg) {
    // The register's own name replaces the ~add name just given, so the signal keeps its name once
    // the register is gone.
    if (add_output->get_instance_name()) out->swap_instance_name(add_output);
    // The register with this flag is about to disappear, so the flag has to travel to the cell.
    if (reg->m_node_flags & SUTIL_FLAG_COMPLEMENT_REG) wys->m_node_flags |= SUTIL_FLAG_COMPLEMENT_REG;
  }
  CDB_SGATE_OTERM* comb = rtl_fetch_create_wys_oterm(wys, DB_OPORT_COMBOUT, true);
  // A registered cell may have a combinational output as well, which then needs a name of its own;
  // in an unregistered cell it is the terminal already named.
  if (comb && comb != out && !comb->get_instance_name()) name_oterm_from(comb, out, "combout");
  return wys;
}

// Builds the cell for two neighbouring sum bits: d0 and e are the operands of the lower bit, d1
// and f those of the upper. c0 and c1 carry load data and may be null. The registers come as a
// pair or not at all.
CDB_SGATE_WYSIWYG* RTL_CARRY::make_two_bit_cell(CDB_SGATE_ITERM* c0, CDB_SGATE_ITERM* c1, CDB_SGATE_ITERM* d0,
                                                CDB_SGATE_ITERM* d1, CDB_SGATE_ITERM* e, CDB_SGATE_ITERM* f,
                                                CDB_SGATE_OTERM* carry, bool carry_inverted,
                                                CDB_SGATE_ITERM* sload, CDB_SGATE_ITERM* sclr,
                                                CDB_SGATE_NODE* reg0, CDB_SGATE_NODE* reg1,
                                                CDB_SGATE_OTERM* add_output0, CDB_SGATE_OTERM* add_output1,
                                                CDB_SGATE_NETLIST* netlist) {
  OPT_CARRY_CHECK(add_output0 && add_output1, "add_output0 && add_output1");
  if ((sload || sclr) && !(reg0 && reg1)) OPT_CARRY_CHECK(false, "Dedicated sync hardware req w/o register");
  if (reg0) OPT_CARRY_CHECK(reg1 != nullptr, "reg1");
  if (reg1) OPT_CARRY_CHECK(reg0 != nullptr, "reg0");
  if (reg0) {
    OPT_CARRY_CHECK(reg0->get_single_oterm() == add_output0, "reg0->get_single_oterm() == add_output0");
    OPT_CARRY_CHECK(reg1->get_single_oterm() == add_output1, "reg1->get_single_oterm() == add_output1");
  }
  CDB_SGATE_WYSIWYG* wys = m_fam_info->make_family_wys_lc();
  netlist->add_node(wys, true);
  if (reg0) {
    reg0->m_node_flags |= SUTIL_FLAG_REPLACED_BY_WYS;
    reg1->m_node_flags |= SUTIL_FLAG_REPLACED_BY_WYS;
  }
  m_fam_info->flag_as_arith(wys);
  if (reg0) {
    wys->set_mode(8);
    wys->copy_flags_from_other_ff(reg0);
  } else {
    wys->set_mode(4);
  }
  // FF00 is the column of input 3 within sixteen entries. Repeated four times it makes each
  // quarter of the mask pass its main operand unchanged, which is the state rewrite_quadrant
  // expects to start from.
  wys->set_lut_mask(0xFF00FF00FF00FF00ull);
  connect_carry_in(wys, carry, carry_inverted);
  if (c0) copy_to_port(wys, DB_IPORT_DATAC, c0);
  if (c1) copy_to_port(wys, DB_IPORT_DATAC1, c1);
  copy_to_port(wys, DB_IPORT_DATAD, d0);
  copy_to_port(wys, DB_IPORT_DATAD1, d1);
  copy_to_port(wys, DB_IPORT_DATAE, e);
  copy_to_port(wys, DB_IPORT_DATAF, f);
  if (sload) copy_to_port(wys, DB_IPORT_SLOAD, sload);
  if (sclr) copy_to_port(wys, DB_IPORT_SCLR, sclr);
  if (reg0) {
    // The cell has one set of control ports for both registers. They are filled from reg0 below,
    // so reg1 must use the same signals.
    OPT_CARRY_CHECK(regs_use_same_secs(reg0, reg1), "regs_use_same_secs(reg0,reg1)");
    OPT_CARRY_CHECK(!reg0->get_input_term(CDB_DFF_D)->is_inverted(), "!iterm_b->is_inverted()");
    OPT_CARRY_CHECK(!reg1->get_input_term(CDB_DFF_D)->is_inverted(), "!iterm_b->is_inverted()");
    copy_to_port(wys, DB_IPORT_CLK, reg0->get_input_term(CDB_DFF_CLK));
    copy_to_port(wys, DB_IPORT_ENA, reg0->get_input_term(CDB_DFF_ENA));
    CDB_SGATE_ITERM* pre = reg0->get_input_term(CDB_DFF_PRESET);
    if (m_fam_info->cells_have_preset()) copy_to_port(wys, DB_IPORT_PRESET, pre);
    else OPT_CARRY_CHECK(inactive_low(pre), "iterm_b->is_gnd()");
    copy_to_port(wys, DB_IPORT_ACLR, reg0->get_input_term(CDB_DFF_ACLR));
    CDB_SGATE_ITERM* ald = reg0->get_input_term(CDB_DFF_ALOAD);
    if (!inactive_low(ald) && m_fam_info->cells_have_aload()) {
      copy_to_port(wys, DB_IPORT_ALOAD, ald);
      CDB_SGATE_ITERM* adt0 = reg0->get_input_term(CDB_DFF_ADATA);
      CDB_SGATE_ITERM* adt1 = reg1->get_input_term(CDB_DFF_ADATA);
      OPT_CARRY_CHECK(cdb_is_connected(adt0), "cdb_is_connected (iterm_b)");
      CDB_SGATE_ITERM* wc0 = rtl_fetch_create_wys_iterm(wys, DB_IPORT_DATAC);
      // The caller has already put the asynchronous-load data on c0 and c1 or matched it with the
      // load data there. A null here means that this step was skipped.
      OPT_CARRY_CHECK(c0 && cdb_is_connected(wc0), "cdb_is_connected (c0)");
      unify_sources(wc0, adt0);
      OPT_CARRY_CHECK(cdb_is_connected(adt1), "cdb_is_connected (iterm_b)");
      CDB_SGATE_ITERM* wc1 = rtl_fetch_create_wys_iterm(wys, DB_IPORT_DATAC1);
      OPT_CARRY_CHECK(c1 && cdb_is_connected(wc1), "cdb_is_connected (c1)");
      unify_sources(wc1, adt1);
    } else {
      OPT_CARRY_CHECK(inactive_low(ald), "iterm_b->is_gnd()");
    }
  }
  CDB_SGATE_OTERM* out0 = rtl_fetch_create_wys_oterm(wys, reg0 ? DB_OPORT_REGOUT : DB_OPORT_COMBOUT);
  CDB_SGATE_OTERM* out1 = rtl_fetch_create_wys_oterm(wys, reg0 ? DB_OPORT_REGOUT1 : DB_OPORT_COMBOUT1);
  OPT_CARRY_CHECK(out0 && out1, "oterm");
  // Each output takes the readers of its own sum bit or register; the old operator or registers
  // are left unread.
  out0->adopt_fanouts(add_output0);
  out1->adopt_fanouts(add_output1);
  return wys;
}

// ---------------------------------------------------------------------------------------------
// Adder chains
// ---------------------------------------------------------------------------------------------

namespace {

// The carry-in of a chain that is driven by a signal must come from bit 0 of A or of B.
void check_cin_source(CDB_SGATE_NODE* adder) {
  // An absent or constant carry-in passes, since it needs no operand to come from.
  CDB_SGATE_ITERM* cin = sutil_fetch_cin_iterm(adder);
  if (!cin || !cin->get_source()) return;
  OPT_CARRY_CHECK(cin_from_operand(adder), "CIN source is not A or B");
}

// The operand and sum ports of an adder that the cells take, all of one width.
struct ADDER_PORTS {
  CDB_SGATE_OPER_PORT_ENTRY* a;
  CDB_SGATE_OPER_PORT_ENTRY* b;
  CDB_SGATE_OPER_PORT_ENTRY* o;
  unsigned width;
};

ADDER_PORTS adder_ports(CDB_SGATE_NODE* adder) {
  ADDER_PORTS p{port_of(adder, CDB_OPER_PORT_TYPE_A), port_of(adder, CDB_OPER_PORT_TYPE_B),
                port_of(adder, CDB_OPER_PORT_TYPE_O), 0};
  p.width = width_of(p.o);
  OPT_CARRY_CHECK(p.width == width_of(p.a), "width == port_a->get_width()");
  OPT_CARRY_CHECK(p.width == width_of(p.b), "width == port_b->get_width()");
  opt_debug("Looking at adder %s", adder->get_debug_name().c_str());
  return p;
}

// The registers and BUSMUXes behind an adder's sum that its cells take over, normalised; all
// null when the cells take none.
struct OUTPUT_SIDE {
  CDB_SGATE_ITERM* sload = nullptr;
  CDB_SGATE_OPER_PORT_ENTRY* sdata = nullptr;
  CDB_SGATE_ITERM* sclr = nullptr;
  CDB_SGATE_OPER_PORT_ENTRY* reg_src = nullptr;
  CDB_SGATE_OPER_PORT_ENTRY* sclr_dat = nullptr;  // the clearing BUSMUX's data: all GND
};

// Looks for the structure and normalises it at once, so that the chain builders see plain data,
// clear data tied to GND and a single register per bit. The search itself can change the netlist,
// for instance by adding registers to unread bits.
OUTPUT_SIDE take_output_side(RTL_CARRY* carry, CDB_SGATE_NODE* adder, CDB_SGATE_NETLIST* netlist) {
  OUTPUT_SIDE s;
  if (carry->study_output_side(adder, &s.sload, &s.sdata, &s.sclr, &s.reg_src, netlist))
    normalise_output_side(adder, s.sload, s.sclr, s.reg_src);
  // sclr is the select terminal of the clearing BUSMUX, so its node leads to the data port.
  if (s.sclr) s.sclr_dat = port_of(s.sclr->get_my_node(), CDB_OPER_PORT_TYPE_B);
  return s;
}

// Bit i of the clearing BUSMUX's data is GND: the cells' synchronous clear gives 0.
void check_cleared_bit(CDB_SGATE_OPER_PORT_ENTRY* sclr_dat, unsigned i) {
  OPT_CARRY_CHECK(cdb_is_connected(sclr_dat->get_iterm(i)), "cdb_is_connected(sclr_dat->get_iterm(n))");
  OPT_CARRY_CHECK(sclr_dat->get_iterm(i)->is_gnd(), "sclr_dat->get_iterm(n)->is_gnd()");
}

// The register behind bit i of the register port (through the normalised single fanout).
CDB_SGATE_NODE* register_behind(CDB_SGATE_OPER_PORT_ENTRY* reg_src, unsigned i) {
  CDB_SGATE_OTERM* oterm = reg_src->get_oterm(i);
  OPT_CARRY_CHECK(oterm && oterm->has_fanout_exactly(1), "oterm->has_fanout_exactly(1)");
  CDB_SGATE_NODE* cell_reg = oterm->first_fanout()->get_my_node();
  OPT_CARRY_CHECK(sutil_is_a_dff(cell_reg), "sutil_is_a_dff(cell_reg)");
  return cell_reg;
}

}  // namespace

// Walks from bit 0 upwards and hands the carry-out of a cell to the next one. Once a bit has its
// cell, the adder's output for it is unread.
void RTL_CARRY::adder_to_one_bit_cells(CDB_SGATE_NODE* adder, CDB_SGATE_NETLIST* netlist) {
  const auto [port_a, port_b, port_o, width] = adder_ports(adder);
  check_cin_source(adder);
  CDB_SGATE_OTERM* carry = nullptr;
  bool carry_inv = true;  // GND
  CDB_SGATE_ITERM* cin = sutil_fetch_cin_iterm(adder);
  // A constant carry-in has a null source, and its inversion flag alone tells VCC from GND, so
  // both values are taken over as they are.
  if (cin && cdb_is_connected(cin)) {
    carry = cin->get_source();
    carry_inv = cin->is_inverted();
  }
  const auto [sload, sdata, sclr, reg_src, sclr_dat] = take_output_side(this, adder, netlist);
  for (unsigned n = 0; n < width; ++n) {
    CDB_SGATE_OTERM* o = port_o->get_oterm(n);
    bool sum_inverted = false;
    // normalise_output_side leaves the inversion of a register input on the sum terminal. It is
    // cleared here and handed to the cell maker, which complements the sum half of the mask.
    if (o->is_inverted()) {
      o->set_inverted(false);
      sum_inverted = true;
    }
    CDB_SGATE_NODE* cell_reg = nullptr;
    CDB_SGATE_OTERM* output = o;
    if (reg_src) {
      cell_reg = register_behind(reg_src, n);
      // The cell contains the register, so it has to replace the register's output and not the sum
      // that feeds it.
      output = cell_reg->get_single_oterm();
    }
    CDB_SGATE_ITERM* sdata_iterm = sdata ? sdata->get_iterm(n) : nullptr;
    if (sdata) OPT_CARRY_CHECK(cdb_is_connected(sdata_iterm), "cdb_is_connected(sdata_iterm)");
    if (sclr) {
      OPT_CARRY_CHECK(sutil_is_a_busmux_op(sclr->get_my_node()), "sutil_is_a_busmux_op(sclr_mux)");
      check_cleared_bit(sclr_dat, n);
    }
    // Has to be read before the cell is made, because the cell takes the readers of this terminal.
    const bool sum_used = output->has_fanout();
    CDB_SGATE_WYSIWYG* wys = make_one_bit_cell(port_a->get_iterm(n), port_b->get_iterm(n), carry, carry_inv,
                                               sload, sdata_iterm, sclr, cell_reg, output, netlist, sum_inverted);
    // Must precede the test for a constant carry below, which looks at the final mask.
    absorb_comb_into_cell(wys, netlist, sum_used);
    CDB_SGATE_OTERM* cout = rtl_fetch_create_wys_oterm(wys, DB_OPORT_COUT);
    name_oterm_from(cout, output, "cout");
    carry = cout;
    carry_inv = false;
    const unsigned lut = CDB_LUTMASK::max_num_inputs;
    // The entries with input 3 at 0 form the carry half. If it is constant, the chain is cut and
    // the next cell gets a tied carry-in: with both operand bits at GND, the carry is 0 whatever
    // comes in.
    const CDB_LUTMASK lower = CDB_LUTMASK(lut, wys->get_lut_mask()) & ~CDB_LUTMASK::imask(lut, 3);
    if (lower == CDB_LUTMASK::get_gnd_mask(lut)) {
      opt_debug("UID %s Carry out is stuck at GND", wys->get_debug_name().c_str());
      carry = nullptr;
      carry_inv = true;
    } else if (lower == ~CDB_LUTMASK::imask(lut, 3)) {
      opt_debug("UID %s Carry out is stuck at VCC", wys->get_debug_name().c_str());
      carry = nullptr;
      carry_inv = false;
    }
  }
}

// Handles two bits per step and starts with a carry-in of 0. Other carry-ins must have been sorted
// out before, and the width must be even.
void RTL_CARRY::adder_to_two_bit_cells(CDB_SGATE_NODE* adder, CDB_SGATE_NETLIST* netlist) {
  const auto [port_a, port_b, port_o, width] = adder_ports(adder);
  CDB_SGATE_ITERM* cin = sutil_fetch_cin_iterm(adder);
  OPT_CARRY_CHECK(!cdb_is_connected(cin) || cin->is_gnd(), "!cdb_is_connected (iterm) || iterm->is_gnd()");
  const auto [sload, sdata, sclr, reg_src, sclr_dat] = take_output_side(this, adder, netlist);
  if ((sload || sclr) && !reg_src) OPT_CARRY_CHECK(false, "reg_src_port");
  OPT_CARRY_CHECK((width % 2) == 0, "(width %2) == 0");
  CDB_SGATE_OTERM* carry = nullptr;
  bool carry_inv = true;
  for (unsigned n = 0; n < width; n += 2) {
    CDB_SGATE_OTERM* oterm0 = port_o->get_oterm(n);
    CDB_SGATE_OTERM* oterm1 = port_o->get_oterm(n + 1);
    // The two-bit cell has no variant with a complemented sum; the study of the output side
    // refuses inverted register inputs for families without the one-bit carry.
    OPT_CARRY_CHECK(!oterm0->is_inverted(), "!oterm0->is_inverted()");
    OPT_CARRY_CHECK(!oterm1->is_inverted(), "!oterm1->is_inverted()");
    CDB_SGATE_NODE* reg0 = nullptr;
    CDB_SGATE_NODE* reg1 = nullptr;
    CDB_SGATE_OTERM* out0 = oterm0;
    CDB_SGATE_OTERM* out1 = oterm1;
    if (reg_src) {
      reg0 = register_behind(reg_src, n);
      reg1 = register_behind(reg_src, n + 1);
      out0 = reg0->get_single_oterm();
      out1 = reg1->get_single_oterm();
    }
    CDB_SGATE_ITERM* c0 = nullptr;
    CDB_SGATE_ITERM* c1 = nullptr;
    if (sdata) {
      c0 = sdata->get_iterm(n);
      c1 = sdata->get_iterm(n + 1);
      OPT_CARRY_CHECK(cdb_is_connected(c0), "cdb_is_connected(iterm_c0)");
      OPT_CARRY_CHECK(cdb_is_connected(c1), "cdb_is_connected(iterm_c1)");
    }
    if (sclr) {
      check_cleared_bit(sclr_dat, n);
      check_cleared_bit(sclr_dat, n + 1);
    }
    // Asynchronous-load data shares data C with the synchronous-load data.
    if (reg0 && !inactive_low(reg0->get_input_term(CDB_DFF_ALOAD))) {
      CDB_SGATE_ITERM* adt0 = reg0->get_input_term(CDB_DFF_ADATA);
      CDB_SGATE_ITERM* adt1 = reg1->get_input_term(CDB_DFF_ADATA);
      // If both kinds of load data exist they share a port and must come from one source. With an
      // asynchronous load alone, its data takes the port.
      if (c0) unify_sources(c0, adt0);
      else c0 = adt0;
      if (c1) unify_sources(c1, adt1);
      else c1 = adt1;
    }
    // A goes to the D ports and B to E and F. The carry links the lower bit of this cell to the
    // upper bit of the one before.
    CDB_SGATE_WYSIWYG* wys = make_two_bit_cell(c0, c1, port_a->get_iterm(n), port_a->get_iterm(n + 1),
                                               port_b->get_iterm(n), port_b->get_iterm(n + 1), carry, carry_inv,
                                               sload, sclr, reg0, reg1, out0, out1, netlist);
    // Done while the mask still has its wire form, which the absorption checks for.
    absorb_input_combs(wys);
    carry = rtl_fetch_create_wys_oterm(wys, DB_OPORT_COUT);
    carry_inv = false;
  }
}

// A family with both kinds of carry gets one-bit cells, as that test comes first. Operators are
// not deleted here; they lose their readers and go with the next sweep.
unsigned RTL_CARRY::adders_to_wys(CDB_SGATE_NETLIST* netlist) {
  opt_carry_check_no_inverted_oterms(netlist);
  unsigned n = 0;
  const bool one_bit = m_fam_info->use_zorvane_carry();
  const bool two_bit = m_fam_info->use_two_bit_carry();
  for (CDB_SGATE_NODE* adder : ops_of_kind(netlist, CDB_OPER_ADDITION)) {
    if (!takes_adder(adder)) continue;
    if (one_bit) adder_to_one_bit_cells(adder, netlist);
    else if (two_bit) adder_to_two_bit_cells(adder, netlist);
    else continue;
    ++n;
  }
  opt_carry_check_no_inverted_oterms(netlist);
  return n;
}

// Turns an ADDSUB whose result goes straight into a register bank into a chain of registered
// cells. It adds B or its complement to A, and INVERTA selects which.
unsigned RTL_CARRY::pull_registers_into_addsubs(CDB_SGATE_NETLIST* netlist) {
  OPT_CARRY_CHECK(netlist != nullptr, "netlist");
  unsigned converted = 0;
  for (CDB_SGATE_NODE* addsub : ops_of_kind(netlist, CDB_OPER_ADDSUB)) {
    CDB_SGATE_OPER_PORT_ENTRY* port_o = port_of(addsub, CDB_OPER_PORT_TYPE_O);
    if (!port_o || width_of(port_o) == 0) continue;
    // Operands narrower or wider than the result, or a live carry-in, would change the sum in
    // cells that add bit for bit; such an ADDSUB stays as it is.
    if (width_of(port_o) != width_of(port_of(addsub, CDB_OPER_PORT_TYPE_A)) ||
        width_of(port_o) != width_of(port_of(addsub, CDB_OPER_PORT_TYPE_B)) ||
        opt_carry_has_live_cin(addsub))
      continue;
    // Inverted register inputs are refused, since these cells are made with the plain sum mask. On
    // success each bit has exactly one register, which the loop below relies on.
    if (!find_register_bank(port_o, nullptr, netlist, false)) continue;
    OPT_CARRY_CHECK(sutil_is_a_addsub_op(addsub), "sutil_is_a_addsub_op (addsub)");
    OPT_CARRY_CHECK(m_fam_info->has_inva(), "m_fam_info->has_inva()");
    CDB_SGATE_OPER_PORT_ENTRY* port_a = port_of(addsub, CDB_OPER_PORT_TYPE_A);
    CDB_SGATE_OPER_PORT_ENTRY* port_b = port_of(addsub, CDB_OPER_PORT_TYPE_B);
    CDB_SGATE_OPER_PORT_ENTRY* port_ans = port_of(addsub, CDB_OPER_PORT_TYPE_ADDSUB);
    const unsigned width = width_of(port_o);
    OPT_CARRY_CHECK(width == width_of(port_a), "width == port_a->get_width()");
    OPT_CARRY_CHECK(width == width_of(port_b), "width == port_b->get_width()");
    OPT_CARRY_CHECK(width_of(port_ans) == 1, "port_ans->get_width() == 1");
    CDB_SGATE_ITERM* iterm_ans = port_ans->get_iterm(0);
    OPT_CARRY_CHECK(cdb_is_connected(iterm_ans), "cdb_is_connected (iterm_ans)");
    CDB_SGATE_OTERM* carry = nullptr;
    for (unsigned i = 0; i < width; ++i) {
      CDB_SGATE_ITERM* a = port_a->get_iterm(i);
      CDB_SGATE_ITERM* b = port_b->get_iterm(i);
      OPT_CARRY_CHECK(cdb_is_connected(a), "cdb_is_connected(iterm_a)");
      OPT_CARRY_CHECK(cdb_is_connected(b), "cdb_is_connected(iterm_b)");
      CDB_SGATE_OTERM* oterm = port_o->get_oterm(i);
      OPT_CARRY_CHECK(oterm->has_fanout_exactly(1), "oterm->has_fanout_exactly(1)");
      CDB_SGATE_ITERM* iterm = oterm->first_fanout();
      OPT_CARRY_CHECK(!iterm->is_inverted(), "!iterm->is_inverted()");
      OPT_CARRY_CHECK(sutil_is_a_dff_din_port(iterm), "sutil_is_a_dff_din_port (iterm)");
      CDB_SGATE_NODE* reg = iterm->get_my_node();
      // The operands are swapped on purpose: B sits on data A, the input that INVERTA acts on,
      // because A - B is A plus the complement of B plus 1.
      CDB_SGATE_WYSIWYG* wys = make_one_bit_cell(b, a, carry, carry == nullptr, nullptr, nullptr, nullptr, reg,
                                                 reg->get_single_oterm(), netlist, false);
      CDB_SGATE_ITERM* wcin = rtl_fetch_create_wys_iterm(wys, DB_IPORT_CIN);
      // The cell maker tied the first carry-in to GND. It is left unconnected here, because a
      // carry fixed at 0 could not supply the extra 1 of a subtraction.
      if (i == 0) {
        wcin->disconnect_from_source();
        wcin->set_inverted(false);
      }
      CDB_SGATE_ITERM* inva = rtl_fetch_create_wys_iterm(wys, DB_IPORT_INVERTA);
      sutil_copy_fanin(iterm_ans, inva);
      // With the add/subtract signal at 1, INVERTA receives 0 and the cell adds; at 0 it receives
      // 1 and B is complemented.
      inva->toggle_inverted();
      carry = rtl_fetch_create_wys_oterm(wys, DB_OPORT_COUT);
    }
    ++converted;
  }
  if (converted > 0) {
    opt_debug("Pulled registers into %d ADDSUBs", static_cast<int>(converted));
    prepare_and_sweep(netlist);
  }
  return converted;
}

// ---------------------------------------------------------------------------------------------
// Absorption of input-side logic
// ---------------------------------------------------------------------------------------------

namespace {

// Gives null for a null or unconnected terminal, and so lets unused cell inputs be compared with
// real signals.
CDB_SGATE_OTERM* source_or_null(const CDB_SGATE_ITERM* t) {
  return t && cdb_is_connected(t) ? t->get_source() : nullptr;
}

}  // namespace

namespace {

// The cone mask over leaves that the cell reads through inversions: a leaf the cell reads
// inverted stands for the complement of its input (leaf_inv[k]).
CDB_LUTMASK cone_mask_over(const CDB_SGATE_OTERM* head, bool inverted, const CDB_SGATE_OTERM* const leaf[4],
                           const bool leaf_inv[4]) {
  const unsigned n = CDB_LUTMASK::max_num_inputs;
  CDB_LUTMASK result;
  if (!head) {
    // A constant has no source: plain it is VCC, and the inversion applied on return makes it GND.
    result = CDB_LUTMASK::get_vcc_mask(n);
  } else {
    OPT_CARRY_CHECK(!head->is_inverted(), "!head || !head->is_inverted()");
    int k = -1;
    // The leaf test comes before the gate test, so the walk stops at a leaf even if a gate drives
    // it. A signal on two leaves is assigned to the lower one.
    for (int i = 0; i < 4 && k < 0; ++i)
      if (head == leaf[i]) k = i;
    if (k >= 0) {
      result = CDB_LUTMASK::imask(n, static_cast<unsigned>(k));
      // If the cell reads this leaf inverted, the input holds the complement, so the signal itself
      // is the complement of the input's column: 5555 instead of AAAA for leaf 0.
      if (leaf_inv[k]) result.invert();
    } else {
      CDB_SGATE_NODE* head_gate = head->get_my_node();
      const bool comb = sutil_is_a_comb(head_gate);
      if (comb) {
        OPT_CARRY_CHECK(head_gate->get_number_of_fanin() == 2, "head_gate->get_number_of_fanin() == 2");
      } else if (!sutil_is_a_mux(head_gate)) {
        opt_debug("Head gate is type %s UID %s", head_gate->get_type_name(), head_gate->get_debug_name().c_str());
        OPT_CARRY_CHECK(false, "Head gate is non comb and not known src");
      }
      auto mask_of = [&](const CDB_SGATE_ITERM* t) {
        return cone_mask_over(t->get_source(), t->is_inverted(), leaf, leaf_inv);
      };
      if (!comb) {
        CDB_SGATE_ITERM* iterm_sel = head_gate->get_input_term(CDB_MUX_SEL);
        OPT_CARRY_CHECK(cdb_is_connected(iterm_sel), "cdb_is_connected (iterm_sel)");
        CDB_SGATE_ITERM* t0 = head_gate->get_input_term(CDB_MUX_D0);
        CDB_SGATE_ITERM* t1 = head_gate->get_input_term(CDB_MUX_D1);
        OPT_CARRY_CHECK(cdb_is_connected(t0), "cdb_is_connected (iterm_d0)");
        OPT_CARRY_CHECK(cdb_is_connected(t1), "cdb_is_connected (iterm_d1)");
        const CDB_LUTMASK sel = mask_of(iterm_sel);
        // The select mask picks D1 in the entries where it is 1 and D0 in the others.
        result = (sel & mask_of(t1)) | (~sel & mask_of(t0));
      } else {
        CDB_SGATE_ITERM* iterm_left = head_gate->get_input_term(0);
        CDB_SGATE_ITERM* iterm_right = head_gate->get_input_term(1);
        OPT_CARRY_CHECK(cdb_is_connected(iterm_left), "cdb_is_connected(iterm_left)");
        OPT_CARRY_CHECK(cdb_is_connected(iterm_right), "cdb_is_connected(iterm_right)");
        const CDB_LUTMASK l = mask_of(iterm_left), r = mask_of(iterm_right);
        switch (head_gate->cast_to_comb()->get_comb_type()) {
          case CDB_COMB_AND: result = l & r; break;
          case CDB_COMB_OR: result = l | r; break;
          case CDB_COMB_XOR: result = l ^ r; break;
          default: OPT_CARRY_CHECK(false, "Unexpected comb type");
        }
      }
    }
  }
  // The inversion belongs to the terminal that reads this cone, so it is applied once, after the
  // function is complete.
  return inverted ? ~result : result;
}

}  // namespace

// The variant for leaves that are read without inversion.
CDB_LUTMASK RTL_CARRY::cone_mask(CDB_SGATE_OTERM* head, bool inverted, CDB_SGATE_OTERM* l0, CDB_SGATE_OTERM* l1,
                                 CDB_SGATE_OTERM* l2, CDB_SGATE_OTERM* l3) {
  const CDB_SGATE_OTERM* const leaf[4] = {l0, l1, l2, l3};
  const bool none[4] = {false, false, false, false};
  return cone_mask_over(head, inverted, leaf, none);
}

// Recomputes the mask for new sources on A and B. If A was x AND y, B was GND and C is the carry,
// the new inputs x and y give the carry xyC = 80 and the sum (xy)^C = 78, so the mask is 7880.
// Constants and inversions on the old inputs end up in the mask as well.
void RTL_CARRY::rewrite_adder_mask(CDB_SGATE_WYSIWYG* wys, CDB_SGATE_OTERM* new_a, CDB_SGATE_OTERM* new_b,
                                   CDB_SGATE_NETLIST* netlist, bool sum_used) {
  CDB_SGATE_ITERM* iterm_a = rtl_fetch_create_wys_iterm(wys, DB_IPORT_DATAA);
  CDB_SGATE_ITERM* iterm_b = rtl_fetch_create_wys_iterm(wys, DB_IPORT_DATAB);
  CDB_SGATE_ITERM* iterm_c = rtl_fetch_create_wys_iterm(wys, DB_IPORT_CIN);
  OPT_CARRY_CHECK(cdb_is_connected(iterm_a), "cdb_is_connected(iterm_a)");
  OPT_CARRY_CHECK(cdb_is_connected(iterm_b), "cdb_is_connected(iterm_b)");
  OPT_CARRY_CHECK(cdb_is_connected(iterm_c), "cdb_is_connected(iterm_c)");
  const uint64_t old_mask = wys->get_lut_mask() & 0xFFFF;
  // The raw functions below assume the plain adder, so a cell whose mask was already changed to
  // something else cannot be processed again.
  if (old_mask != 0x96E8 && old_mask != 0x69E8) {
    opt_debug("WYS UID %s has mask %04x", wys->get_debug_name().c_str(), static_cast<unsigned>(old_mask));
    OPT_CARRY_CHECK(false, "Mask is not implementing a standard adder");
  }
  const unsigned n = CDB_LUTMASK::max_num_inputs;
  // These gates describe carry and sum over the present inputs and serve to compute the masks.
  // They have to be built before A and B are disconnected further down.
  CDB_SGATE_OTERM* raw_carry = build_raw_carry(iterm_a, iterm_b, iterm_c, netlist);
  CDB_SGATE_OTERM* raw_sum = build_raw_sum(iterm_a, iterm_b, iterm_c, netlist);
  // A and B are connected to their new sources as they are; the carry-in keeps its inversion.
  const CDB_SGATE_OTERM* const leaf[4] = {new_a, new_b, iterm_c->get_source(), nullptr};
  const bool leaf_inv[4] = {false, false, iterm_c->is_inverted(), false};
  CDB_LUTMASK carry = cone_mask_over(raw_carry, false, leaf, leaf_inv);
  CDB_LUTMASK sum = cone_mask_over(raw_sum, false, leaf, leaf_inv);
  if (old_mask == 0x69E8) sum.invert();
  // With nobody reading the sum, its half is made constant, so that an input needed for the sum
  // alone can be released.
  if (!sum_used) {
    OPT_CARRY_CHECK(sutil_count_total_fanout(wys) <= 1, "sutil_count_total_fanout (wys) <= 1");
    sum = CDB_LUTMASK::get_vcc_mask(n);
  }
  // An input is needed if either half of the mask depends on it.
  const bool need_a = !carry.is_independent_of(0) || !sum.is_independent_of(0);
  const bool need_b = !carry.is_independent_of(1) || !sum.is_independent_of(1);
  const bool need_c = !carry.is_independent_of(2) || !sum.is_independent_of(2);
  const CDB_LUTMASK half = CDB_LUTMASK::imask(n, 3);
  // The sum goes to the entries with input 3 at 1 and the carry to the others, the layout that the
  // chain builder's constant-carry test reads.
  const CDB_LUTMASK mask = (carry & ~half) | (sum & half);
  wys->set_lut_mask(mask.get_value() & 0xFFFF);
  if (m_debug) opt_debug("  Mask updated to %04x", static_cast<unsigned>(mask.get_value() & 0xFFFF));
  // The old inversions are already part of the new mask; leaving the flags set would apply them
  // twice.
  iterm_a->disconnect_from_source();
  iterm_a->set_inverted(false);
  iterm_b->disconnect_from_source();
  iterm_b->set_inverted(false);
  // A null source means a constant, which the mask has absorbed. The check confirms that no entry
  // still depends on that input.
  if (new_a) iterm_a->insert_fanin(new_a);
  else OPT_CARRY_CHECK(!need_a, "!need_a");
  if (new_b) iterm_b->insert_fanin(new_b);
  else OPT_CARRY_CHECK(!need_b, "!need_b");
  // Releases inputs that the mask ignores, the carry-in included; this also drops a carry link
  // that has no influence.
  for (auto [t, need] : {std::pair{iterm_a, need_a}, std::pair{iterm_b, need_b}, std::pair{iterm_c, need_c}})
    if (!need) {
      t->disconnect_from_source();
      t->set_inverted(false);
    }
}

// If one operand is constant, a two-input gate behind the other can move into the LUT, its inputs
// taking A and B. The mask is rewritten even when there is no such gate, because constants and
// inversions are folded in on the way. The return value tells just whether a gate was absorbed.
bool RTL_CARRY::absorb_comb_into_cell(CDB_SGATE_WYSIWYG* wys, CDB_SGATE_NETLIST* netlist, bool sum_used) {
  CDB_SGATE_ITERM* iterm_a = rtl_fetch_create_wys_iterm(wys, DB_IPORT_DATAA);
  CDB_SGATE_ITERM* iterm_b = rtl_fetch_create_wys_iterm(wys, DB_IPORT_DATAB);
  OPT_CARRY_CHECK(cdb_is_connected(iterm_a), "cdb_is_connected(iterm_a)");
  OPT_CARRY_CHECK(cdb_is_connected(iterm_b), "cdb_is_connected(iterm_b)");
  CDB_SGATE_ITERM* x = iterm_a;
  CDB_SGATE_ITERM* y = iterm_b;
  // Brings the non-constant operand to x. Exchanging the operands does no harm, since sum and
  // carry are symmetric in A and B.
  if (iterm_a->is_vcc_or_gnd() && !iterm_b->is_vcc_or_gnd()) std::swap(x, y);
  bool absorbed = false;
  if (y->is_vcc_or_gnd() && !x->is_vcc_or_gnd() && !cfg_is_on("rtl_carry_no_comb_absorb", false)) {
    CDB_SGATE_NODE* gate = x->get_source()->get_my_node();
    if (sutil_is_a_comb(gate) && gate->get_number_of_fanin() == 2) {
      if (m_debug)
        opt_debug("WYS cell UID %s will absorb UID %s", wys->get_debug_name().c_str(),
                  gate->get_debug_name().c_str());
      CDB_SGATE_ITERM* new_a = gate->get_input_term(0);
      CDB_SGATE_ITERM* new_b = gate->get_input_term(1);
      OPT_CARRY_CHECK(cdb_is_connected(new_a), "cdb_is_connected(new_a)");
      OPT_CARRY_CHECK(cdb_is_connected(new_b), "cdb_is_connected(new_b)");
      // A gate with a constant input should be gone after the sweep, so meeting one is an internal
      // error.
      OPT_CARRY_CHECK(!new_a->is_vcc_or_gnd(), "!new_a->is_vcc_or_gnd()");
      OPT_CARRY_CHECK(!new_b->is_vcc_or_gnd(), "!new_b->is_vcc_or_gnd()");
      x = new_a;
      y = new_b;
      absorbed = true;
    }
  }
  // The gate stays in the netlist for other readers; the cell just stops reading it.
  rewrite_adder_mask(wys, x->get_source(), y->get_source(), netlist, sum_used);
  return absorbed;
}

namespace {

// The quadrant's main field and its third-input field.
CDB_SGATE_ITERM** main_field(RTL_CARRY_CELL_INPUTS* ins, unsigned quad) {
  switch (quad) {
    case 0: return &ins->d0;
    case 1: return &ins->e;
    case 2: return &ins->d1;
    case 3: return &ins->f;
    default: OPT_CARRY_CHECK(false, "What quad was that?");
  }
  return nullptr;
}
// Quadrants 0 and 1 share C0, 2 and 3 share C1, so a signal placed there serves both operands of
// one bit.
CDB_SGATE_ITERM** third_field(RTL_CARRY_CELL_INPUTS* ins, unsigned quad) {
  return quad < 2 ? &ins->c0 : &ins->c1;
}
// Has to stay in step with main_field: entry q is the port behind the field of quadrant q.
const unsigned k_main_ports[4] = {DB_IPORT_DATAD, DB_IPORT_DATAE, DB_IPORT_DATAD1, DB_IPORT_DATAF};

}  // namespace

// Replaces one quarter of the mask by the function its main port reads now, expressed over the
// input set `ins`, and then writes that set to the cell. The other three quarters are left alone.
void RTL_CARRY::rewrite_quadrant(unsigned quad, CDB_SGATE_WYSIWYG* wys, RTL_CARRY_CELL_INPUTS* ins) {
  const unsigned n = CDB_LUTMASK::max_num_inputs;
  // Built on first use and kept. Quadrant 0 is where inputs 4 and 5 are both 1, bits 48 to 63, and
  // quadrant 3 is where both are 0, bits 0 to 15.
  if (!m_quad_masks_built) {
    m_wire_mask = CDB_LUTMASK::imask(n, 3);
    const CDB_LUTMASK i4 = CDB_LUTMASK::imask(n, 4), i5 = CDB_LUTMASK::imask(n, 5);
    m_quad_mask[0] = i4 & i5;
    m_quad_mask[1] = ~i4 & i5;
    m_quad_mask[2] = i4 & ~i5;
    m_quad_mask[3] = ~i4 & ~i5;
    m_quad_masks_built = true;
  }
  CDB_SGATE_ITERM** mf = main_field(ins, quad);
  const CDB_LUTMASK region = m_quad_mask[quad];
  const CDB_LUTMASK mask(n, wys->get_lut_mask());
  // The quarter must still pass its main input through. Rewriting it twice would lose the logic
  // folded in the first time.
  if ((mask & region) != (m_wire_mask & region)) {
    opt_debug("Mask is %s", mask.get_string_value().c_str());
    OPT_CARRY_CHECK(false, "This quadrent already implements non-wire logic");
  }
  if (ins->a && cdb_is_connected(ins->a)) OPT_CARRY_CHECK(!ins->a->is_vcc_or_gnd(), "!ins->a->is_vcc_or_gnd()");
  if (ins->b && cdb_is_connected(ins->b)) OPT_CARRY_CHECK(!ins->b->is_vcc_or_gnd(), "!ins->b->is_vcc_or_gnd()");
  // The cell reads each field through its inversion once the set is written back.
  const CDB_SGATE_ITERM* fields[4] = {ins->a, ins->b, *third_field(ins, quad), *mf};
  const CDB_SGATE_OTERM* leaf[4];
  bool leaf_inv[4];
  for (unsigned k = 0; k < 4; ++k) {
    leaf[k] = source_or_null(fields[k]);
    leaf_inv[k] = leaf[k] && fields[k]->is_inverted();
  }
  CDB_SGATE_ITERM* iterm = rtl_fetch_create_wys_iterm(wys, k_main_ports[quad]);
  OPT_CARRY_CHECK(cdb_is_connected(iterm), "cdb_is_connected(iterm)");
  // Reads the port as it is connected at present, in front of the gate to be absorbed; write_to
  // below replaces that connection, so the order cannot be changed.
  const CDB_LUTMASK fn = cone_mask_over(iterm->get_source(), iterm->is_inverted(), leaf, leaf_inv);
  const CDB_LUTMASK updated = (mask & ~region) | (fn & region);
  wys->set_lut_mask(updated.get_value());
  ins->write_to(wys);
}

// Tries to give each input of the gate behind this quadrant a place among the cell's inputs. If
// that fails, the quadrant keeps reading the gate's output. Either way the quadrant is rewritten,
// and true means absorbed.
bool RTL_CARRY::absorb_into_quadrant(unsigned quad, RTL_CARRY_CELL_INPUTS* ins, CDB_SGATE_WYSIWYG* wys) {
  const bool no_a = cfg_is_on("pellmar_carry_no_a", false);
  const bool no_b = cfg_is_on("pellmar_carry_no_b", false);
  CDB_SGATE_ITERM** mf = main_field(ins, quad);
  CDB_SGATE_ITERM* main_iterm = *mf;
  OPT_CARRY_CHECK(cdb_is_connected(main_iterm), "cdb_is_connected (main_iterm)");
  CDB_SGATE_NODE* gate = absorbable_gate(main_iterm);
  if (!gate || feeds_itself(gate)) {
    rewrite_quadrant(quad, wys, ins);
    return false;
  }
  // Kept because signals are placed one by one: if the last finds no room, the earlier placements
  // must be undone.
  const RTL_CARRY_CELL_INPUTS saved = *ins;
  *mf = nullptr;
  CDB_SGATE_ITERM** third = third_field(ins, quad);
  bool failed = false;
  int sig = 0;
  for (CDB_SGATE_ITERM* t : gate->iterms()) {
    const int k = sig++;
    OPT_CARRY_CHECK(cdb_is_connected(t), "cdb_is_connected (iterm)");
    // Constants become part of the mask and need no input.
    if (t->is_vcc_or_gnd()) continue;
    CDB_SGATE_OTERM* src = t->get_source();
    // A signal already on A, B or this half's C is reused at no cost, which is what the search for
    // common inputs prepares.
    if (src == source_or_null(ins->a) || src == source_or_null(ins->b) || src == source_or_null(*third)) continue;
    // The places are tried from the most private to the most shared: the main input serves this
    // quadrant, C two quadrants, A and B all four. Filling a free place does not disturb quadrants
    // done before, as their masks were computed without it.
    if (carry_slot_free(*mf)) {
      if (m_debug) opt_debug("  adding Sig %d on main iterm", k);
      *mf = t;
    } else if (carry_slot_free(*third)) {
      if (m_debug) opt_debug(quad < 2 ? "  adding Sig %d on C0 iterm" : "  adding Sig %d on C1 iterm", k);
      *third = t;
    } else if (!no_a && carry_slot_free(ins->a)) {
      if (m_debug) opt_debug("  adding Sig %d on A iterm", k);
      ins->a = t;
    } else if (!no_b && carry_slot_free(ins->b)) {
      if (m_debug) opt_debug("  adding Sig %d on B iterm", k);
      ins->b = t;
    } else {
      opt_debug("Unable to add signal %d", k);
      failed = true;
    }
  }
  if (failed) {
    *ins = saved;
    rewrite_quadrant(quad, wys, ins);
    return false;
  }
  rewrite_quadrant(quad, wys, ins);
  return true;
}

// Disconnects inputs that the final mask ignores. A and B are judged on the whole mask, because
// all quadrants read them, and the main inputs on their own quarter. C0 and C1 are left as they
// are.
void RTL_CARRY::clip_unused_inputs(CDB_SGATE_WYSIWYG* wys) {
  OPT_CARRY_CHECK(CDB_LUTMASK::max_num_inputs == 6, "CDB_LUTMASK::max_num_inputs == 6");
  RTL_CARRY_CELL_INPUTS ins;
  ins.read_from(wys);
  const CDB_LUTMASK mask(6, wys->get_lut_mask());
  bool changed = false;
  auto empty = [&](CDB_SGATE_ITERM** f) {
    if (*f && cdb_is_connected(*f)) changed = true;
    *f = nullptr;
  };
  if (mask.is_independent_of(0)) empty(&ins.a);
  if (mask.is_independent_of(1)) empty(&ins.b);
  // Counts down with an unsigned variable, so the loop is left by the break at 0; a condition of
  // quad >= 0 would not end it.
  for (unsigned quad = 3;; --quad) {
    // Quadrant 0 lies in the topmost sixteen bits (shift 48) and quadrant 3 in the lowest (shift
    // 0). Within a slice the main input is input 3.
    const unsigned shift = 16 * (3 - quad);
    const CDB_LUTMASK slice(4, (wys->get_lut_mask() >> shift) & 0xFFFF);
    if (slice.is_independent_of(3)) empty(main_field(&ins, quad));
    if (quad == 0) break;
  }
  if (!changed) return;
  ins.write_to(wys);
  if (m_debug) {
    opt_debug("WYS cell UID %s mask = %s", wys->get_debug_name().c_str(), mask.get_string_value().c_str());
    opt_debug("Clipped inputs. New inputs follow");
    ins.print();
  }
}

// Folds the gates in front of a fresh two-bit cell into its mask. Signals common to several gates
// are placed first, since the shared inputs are scarce; then the quadrants are handled one after
// another and add what is still missing.
void RTL_CARRY::absorb_input_combs(CDB_SGATE_WYSIWYG* wys) {
  const bool no_a = cfg_is_on("pellmar_carry_no_a", false);
  const bool no_b = cfg_is_on("pellmar_carry_no_b", false);
  RTL_CARRY_CELL_INPUTS ins;
  ins.read_from(wys);
  // A and B must still be free and the four operands connected, as make_two_bit_cell leaves them.
  OPT_CARRY_CHECK(!cdb_is_connected(ins.a), "!cdb_is_connected(trial_ins.a)");
  OPT_CARRY_CHECK(!cdb_is_connected(ins.b), "!cdb_is_connected(trial_ins.b)");
  OPT_CARRY_CHECK(cdb_is_connected(ins.d0), "cdb_is_connected(trial_ins.d0)");
  OPT_CARRY_CHECK(cdb_is_connected(ins.e), "cdb_is_connected(trial_ins.e)");
  OPT_CARRY_CHECK(cdb_is_connected(ins.d1), "cdb_is_connected(trial_ins.d1)");
  OPT_CARRY_CHECK(cdb_is_connected(ins.f), "cdb_is_connected(trial_ins.f)");
  CDB_SGATE_NODE* gd0 = absorbable_gate(ins.d0);
  CDB_SGATE_NODE* ge = absorbable_gate(ins.e);
  CDB_SGATE_NODE* gd1 = absorbable_gate(ins.d1);
  CDB_SGATE_NODE* gf = absorbable_gate(ins.f);
  auto name = [](CDB_SGATE_NODE* g) { return g ? g->get_debug_name() : std::string(); };
  if (m_debug)
    opt_debug("WYS UID %s will try absorbing combs UID -> %s %s %s %s", wys->get_debug_name().c_str(),
              name(gd0).c_str(), name(ge).c_str(), name(gd1).c_str(), name(gf).c_str());
  CDB_SGATE_ITERM* s1 = nullptr;
  CDB_SGATE_ITERM* s2 = nullptr;
  // A and B reach both bits of the cell, so they are given away first to signals wanted by gates
  // in both halves.
  if ((gd0 || ge) && (gd1 || gf)) {
    CDB_SGATE_ITERM* found = find_common_input(gd0, ge, gd1, gf);
    if (found && !no_a) {
      ins.a = found;
      s1 = found;
    }
    if (found) {
      // The signal already on A is passed along so that B gets a different one. With A switched
      // off, s1 is null and the same signal can be used for B.
      CDB_SGATE_ITERM* second = find_common_input(gd0, ge, gd1, gf, s1);
      if (second && !no_b) {
        ins.b = second;
        s2 = second;
      }
    }
  }
  // C0 may hold load data for the register, in which case it cannot take a gate input.
  if ((gd0 || ge) && carry_slot_free(ins.c0)) {
    CDB_SGATE_ITERM* c = find_common_input(gd0, ge, nullptr, nullptr, s1, s2);
    if (c) ins.c0 = c;
  }
  if ((gd1 || gf) && carry_slot_free(ins.c1)) {
    CDB_SGATE_ITERM* c = find_common_input(gd1, gf, nullptr, nullptr, s1, s2);
    if (c) ins.c1 = c;
  }
  int absorbed = 0;
  // The quadrants share `ins`, so each one sees the places that the earlier ones have filled.
  for (unsigned quad = 0; quad < 4; ++quad)
    if (absorb_into_quadrant(quad, &ins, wys)) ++absorbed;
  // Has to wait for all four quadrants, because A and B may be used by any of them.
  clip_unused_inputs(wys);
  if (m_debug && absorbed > 0) {
    opt_debug("WYS UID %s absorbed %d input side combs", wys->get_debug_name().c_str(), absorbed);
    opt_debug("New input set follows -");
    RTL_CARRY_CELL_INPUTS now;
    now.read_from(wys);
    now.print();
    opt_debug("New mask is %s", CDB_LUTMASK(6, wys->get_lut_mask()).get_string_value().c_str());
  }
}

// ---------------------------------------------------------------------------------------------
// Registers and BUSMUXes behind adders
// ---------------------------------------------------------------------------------------------

namespace {

// A register the cells can take over: its own synchronous load and clear must be unused, for
// the cells' synchronous hardware implements the BUSMUXes in front of it.
bool own_sync_unused(const CDB_SGATE_NODE* reg) {
  return inactive_low(reg->get_input_term(CDB_DFF_SCLR)) && inactive_low(reg->get_input_term(CDB_DFF_SLOAD));
}

// A register whose power-up value does not matter is not counted, even if it is marked to power up
// high.
bool powers_up_high_for_sure(const CDB_SGATE_NODE* reg) {
  const CDB_SGATE_DFF* d = const_cast<CDB_SGATE_NODE*>(reg)->cast_to_dff();
  return d->powers_up_high() && !d->power_up_dont_care();
}

// Bits that do not lead to a register are left out, so the list can be shorter than the port and
// its index is not the bit number.
std::vector<CDB_SGATE_NODE*> registers_reached(CDB_SGATE_OPER_PORT_ENTRY* port) {
  std::vector<CDB_SGATE_NODE*> regs;
  const unsigned width = width_of(port);
  OPT_CARRY_CHECK(width > 0, "width > 0");
  for (unsigned i = 0; i < width; ++i) {
    CDB_SGATE_ITERM* t = walk_to_register_input(port->get_oterm(i));
    if (t) regs.push_back(t->get_my_node());
  }
  return regs;
}

void tie_gnd(CDB_SGATE_ITERM* t) {
  t->disconnect_from_source();
  t->set_gnd();
}

// Expresses a clear or a preset as an asynchronous load of a constant: a clear becomes a load of
// 0, a preset a load of 1. Registers with different reset values can then share one control signal
// and differ in their data alone.
void make_pure_aload(CDB_SGATE_OPER_PORT_ENTRY* port) {
  for (CDB_SGATE_NODE* reg : registers_reached(port)) {
    CDB_SGATE_ITERM* pre = reg->get_input_term(CDB_DFF_PRESET);
    CDB_SGATE_ITERM* clr = reg->get_input_term(CDB_DFF_ACLR);
    CDB_SGATE_ITERM* ald = reg->get_input_term(CDB_DFF_ALOAD);
    CDB_SGATE_ITERM* adt = reg->get_input_term(CDB_DFF_ADATA);
    CDB_SGATE_ITERM* sld = reg->get_input_term(CDB_DFF_SLOAD);
    OPT_CARRY_CHECK(inactive_low(pre) || inactive_low(clr), "pre->is_gnd() || clr->is_gnd()");
    if (inactive_low(pre) && inactive_low(clr)) continue;
    if (!cdb_is_connected(ald)) ald->set_gnd();
    if (!ald->is_gnd()) {
      opt_debug("Ohmigod the ALOAD on UID %s is used already", reg->get_debug_name().c_str());
      // If the load has the same source as the preset or clear, both are active together. The code
      // relies on the preset or clear winning then, so the load has no visible effect and its
      // terminal can be freed.
      if (sutil_same_source(pre, ald) || sutil_same_source(clr, ald)) {
        opt_debug("  Used ODC argument to disconnect aload");
        tie_gnd(ald);
        adt->disconnect_from_source();
        adt->set_vcc();
      }
    }
    OPT_CARRY_CHECK(inactive_low(sld), "sld->is_gnd()");
    // Any other use of the load leaves no place for the control to be moved, so the caller must
    // have excluded it.
    OPT_CARRY_CHECK(ald->is_gnd(), "ald->is_gnd()");
    OPT_CARRY_CHECK(!cdb_is_connected(adt) || adt->is_vcc_or_gnd(), "adt->is_vcc_or_gnd()");
    const bool clear_active = !inactive_low(clr);
    CDB_SGATE_ITERM* active = clear_active ? clr : pre;
    adt->disconnect_from_source();
    // Gives 0 when the clear is the active control and 1 when it is the preset.
    adt->set_constant(!clear_active);
    sutil_move_fanin(active, ald);
    active->set_gnd();
  }
}

// The opposite direction to make_pure_aload: a load of constant 0 becomes a clear. A load of 1
// becomes a preset, followed by the same inversion push that dispose_unwanted_presets uses against
// presets. This frees the data port that asynchronous and synchronous load would share.
void aload_to_clear(CDB_SGATE_OPER_PORT_ENTRY* port, CDB_SGATE_NETLIST* netlist) {
  (void)netlist;
  for (CDB_SGATE_NODE* reg : registers_reached(port)) {
    CDB_SGATE_ITERM* ald = reg->get_input_term(CDB_DFF_ALOAD);
    CDB_SGATE_ITERM* adt = reg->get_input_term(CDB_DFF_ADATA);
    CDB_SGATE_ITERM* pre = reg->get_input_term(CDB_DFF_PRESET);
    CDB_SGATE_ITERM* clr = reg->get_input_term(CDB_DFF_ACLR);
    OPT_CARRY_CHECK(!inactive_low(ald), "!ald->is_gnd()");
    OPT_CARRY_CHECK(own_sync_unused(reg), "sclr->is_gnd() && sld->is_gnd()");
    OPT_CARRY_CHECK(inactive_low(pre) && inactive_low(clr), "pre->is_gnd() && clr->is_gnd()");
    // Data that does not matter is taken as 0, which leads to a simple clear and needs no
    // inversion.
    if (fed_by_dont_care(adt)) tie_gnd(adt);
    OPT_CARRY_CHECK(adt->is_vcc_or_gnd(), "adt->is_vcc_or_gnd()");
    if (adt->is_gnd()) {
      sutil_move_fanin(ald, clr);
    } else {
      sutil_move_fanin(ald, pre);
      sutil_not_gate_push(reg);
    }
    tie_gnd(ald);
  }
}

}  // namespace

// For families whose cells have no preset, turns it into an asynchronous load of 1 where that
// exists, and otherwise pushes an inversion through the register. Registers that cannot be changed
// are passed over; the register bank tests then reject them.
void RTL_CARRY::dispose_unwanted_presets(CDB_SGATE_OPER_PORT_ENTRY* port, CDB_SGATE_NETLIST* netlist) {
  (void)netlist;
  if (m_fam_info->cells_have_preset()) return;
  int count = 0;
  for (CDB_SGATE_NODE* reg : registers_reached(port)) {
    if (m_fam_info->dff_ok_for_family(reg)) continue;
    CDB_SGATE_ITERM* pre = reg->get_input_term(CDB_DFF_PRESET);
    if (inactive_low(pre)) continue;
    if (m_fam_info->cells_have_aload()) {
      CDB_SGATE_ITERM* ald = reg->get_input_term(CDB_DFF_ALOAD);
      // The load must be idle to take the preset, and the synchronous load must be unused too.
      if (!inactive_low(ald) || !inactive_low(reg->get_input_term(CDB_DFF_SLOAD))) continue;
      sutil_move_fanin(pre, ald);
      CDB_SGATE_ITERM* adt = reg->get_input_term(CDB_DFF_ADATA);
      adt->disconnect_from_source();
      adt->set_vcc();
      pre->set_gnd();
    } else {
      // Storing the complement exchanges the roles of preset and clear, so a clear in use would
      // turn into a preset again.
      if (!inactive_low(reg->get_input_term(CDB_DFF_ACLR)) || !own_sync_unused(reg)) continue;
      sutil_not_gate_push(reg);
    }
    ++count;
  }
  if (count > 0) opt_debug("        Disposed of %d unwanted presets", count);
}

// A bank reset to a mixed constant such as 0101 has presets on some bits and clears on others,
// driven by one signal. Cells in a bank need equal controls, so all bits are changed to an
// asynchronous load with their reset value as data.
void RTL_CARRY::fix_pre_clr_ald_cocktails(CDB_SGATE_OPER_PORT_ENTRY* port) {
  if (!m_fam_info->cells_have_aload()) return;
  CDB_SGATE_ITERM* first[3] = {nullptr, nullptr, nullptr};  // preset, asynchronous load, clear
  const unsigned kinds[3] = {CDB_DFF_PRESET, CDB_DFF_ALOAD, CDB_DFF_ACLR};
  bool sync_used = false;
  for (CDB_SGATE_NODE* reg : registers_reached(port)) {
    // Records the first signal seen for each kind of control and gives up when another bit uses a
    // different one.
    for (unsigned k = 0; k < 3; ++k) {
      CDB_SGATE_ITERM* t = reg->get_input_term(kinds[k]);
      if (inactive_low(t)) continue;
      if (!first[k]) first[k] = t;
      else if (!sutil_same_source(first[k], t)) return;
    }
    if (!own_sync_unused(reg)) sync_used = true;
  }
  unsigned used = 0;
  CDB_SGATE_ITERM* some = nullptr;
  for (CDB_SGATE_ITERM* t : first)
    if (t) {
      ++used;
      if (!some) some = t;
    }
  // With a single kind in use the bank is already uniform. Synchronous controls rule the change
  // out.
  if (used < 2 || sync_used) return;
  for (CDB_SGATE_ITERM* t : first)
    if (t && !sutil_same_source(t, some)) return;
  make_pure_aload(port);
  opt_debug("        changed %d PRE/CLR/ALD cocktails to pure ALD", 1);
}

// Builds a BUSMUX with the old port on A, passed when the select is 0, and the other data on B. In
// port2_sources null means a constant, VCC if plain and GND if inverted. A null old output marks a
// bit without readers.
CDB_SGATE_NODE* RTL_CARRY::build_busmux(CDB_SGATE_OTERM* sel_src, bool sel_inverted, CDB_SGATE_OPER_PORT_ENTRY* port1,
                                        const std::vector<CDB_SGATE_OTERM*>& port2_sources,
                                        const std::vector<bool>& port2_inversions,
                                        const std::vector<CDB_SGATE_OTERM*>& old_outputs,
                                        CDB_SGATE_NODE* name_gate, CDB_SGATE_NETLIST* netlist) {
  const unsigned width = width_of(port1);
  OPT_CARRY_CHECK(width > 0, "width>0");
  OPT_CARRY_CHECK(port2_sources.size() == width, "port1_sources->size() == width");
  OPT_CARRY_CHECK(old_outputs.size() == width, "old_outputs->size() == width");
  auto* mux = new CDB_SGATE_OPERATOR(name_gate->get_name().c_str(), CDB_OPER_BUSMUX);
  netlist->add_node(mux, true);
  rtl_synth_op_name(mux, name_gate);
  CDB_SGATE_OPER_PORT_ENTRY* p1 = mux->get_port(CDB_OPER_PORT_TYPE_A);
  CDB_SGATE_OPER_PORT_ENTRY* p2 = mux->get_port(CDB_OPER_PORT_TYPE_B);
  CDB_SGATE_OPER_PORT_ENTRY* p3 = mux->get_port(CDB_OPER_PORT_TYPE_O);
  unsigned real = 0;
  for (unsigned i = 0; i < width; ++i) {
    CDB_SGATE_ITERM* iterm_a = p1->create_iterm(i);
    iterm_a->insert_fanin(port1->get_oterm(i));
    OPT_CARRY_CHECK(!iterm_a->is_inverted(), "!iterm_a->is_inverted()");
    CDB_SGATE_ITERM* iterm_b = p2->create_iterm(i);
    if (port2_sources[i]) iterm_b->insert_fanin(port2_sources[i]);
    else iterm_b->set_vcc();
    iterm_b->set_inverted(port2_inversions[i]);
    CDB_SGATE_OTERM* out = p3->create_oterm(i);
    if (old_outputs[i]) {
      OPT_CARRY_CHECK(!old_outputs[i]->is_inverted(), "!old_oterm->is_inverted()");
      // Counted before the readers are moved away; a BUSMUX with no real bit is an internal error.
      if (old_outputs[i]->has_fanout()) ++real;
      out->adopt_fanouts(old_outputs[i]);
    }
    if (!out->has_fanout()) {
      OPT_CARRY_CHECK(iterm_b->is_vcc_or_gnd(), "iterm_b->is_vcc_or_gnd()");
      if (m_debug) opt_debug("        Bit %d on BUSMUX UID %s is unused", static_cast<int>(i), mux->get_debug_name().c_str());
      // An unread bit may hold any data. Marking it as don't care lets it fit a clearing BUSMUX,
      // whose other bits are GND, as well as a loading one.
      insert_dont_care_buffer(iterm_b, netlist);
    }
  }
  CDB_SGATE_OPER_PORT_ENTRY* p7 = mux->get_port(CDB_OPER_PORT_TYPE_SEL);
  CDB_SGATE_ITERM* sel = p7->create_iterm(0);
  sel->insert_fanin(sel_src);
  sel->set_inverted(sel_inverted);
  if (real == 0) {
    opt_debug("%d real oterms", static_cast<int>(real));
    OPT_CARRY_CHECK(false, "The new BUS MUX has no fanout?");
  }
  return mux;
}

// Recognises a bank of 2:1 MUXes, ANDs or ORs behind a port, provided the bits with readers share
// one select in one polarity. Returns the output port of the new BUSMUX, so that the caller can
// continue behind it, or null with nothing changed.
CDB_SGATE_OPER_PORT_ENTRY* RTL_CARRY::extract_busmux(CDB_SGATE_OPER_PORT_ENTRY* port, CDB_SGATE_NODE* name_gate,
                                                     CDB_SGATE_NETLIST* netlist) {
  const unsigned width = width_of(port);
  if (width == 0) return nullptr;
  std::vector<CDB_SGATE_OTERM*> sources(width, nullptr), old_outputs(width, nullptr);
  std::vector<bool> inversions(width, false);
  unsigned dangling = 0;
  bool have_sel = false;
  CDB_SGATE_OTERM* sel_src = nullptr;
  bool sel_inv = false;
  for (unsigned i = 0; i < width; ++i) {
    CDB_SGATE_OTERM* o = port->get_oterm(i);
    if (!o || !o->has_fanout()) {
      ++dangling;
      continue;
    }
    // A second reader would need the value in front of the MUX, which is not available once the
    // MUX is inside the cell.
    if (o->get_fanout_count() >= 2) return nullptr;
    CDB_SGATE_ITERM* f = o->first_fanout();
    if (f->is_inverted()) return nullptr;
    CDB_SGATE_NODE* g = f->get_my_node();
    CDB_SGATE_OTERM* s = nullptr;
    bool s_inv = false;
    CDB_SGATE_OTERM* p2 = nullptr;
    bool p2_inv = false;
    if (sutil_is_a_mux(g)) {
      CDB_SGATE_ITERM* sel = g->get_input_term(CDB_MUX_SEL);
      // The port bit steers this MUX and is not data for it.
      if (f == sel) return nullptr;
      // A constant or missing select belongs to a netlist that is not swept: no BUSMUX here.
      if (!cdb_is_connected(sel) || sel->is_vcc_or_gnd()) return nullptr;
      const bool on_d0 = f == g->get_input_term(CDB_MUX_D0);
      CDB_SGATE_ITERM* other = g->get_input_term(on_d0 ? CDB_MUX_D1 : CDB_MUX_D0);
      if (!cdb_is_connected(other)) return nullptr;
      s = sel->get_source();
      // The select is stated so that 1 picks the other data. If the port bit is on D0, the MUX's
      // polarity fits already; on D1 it has to be reversed.
      s_inv = on_d0 ? sel->is_inverted() : !sel->is_inverted();
      p2 = other->get_source();
      p2_inv = other->is_inverted();
    } else if ((sutil_is_a_and(g) || sutil_is_a_or(g)) && g->get_number_of_fanin() == 2) {
      CDB_SGATE_ITERM* other = g->get_input_term(0) == f ? g->get_input_term(1) : g->get_input_term(0);
      if (!cdb_is_connected(other) || other->is_vcc_or_gnd()) return nullptr;
      s = other->get_source();
      const bool is_and = sutil_is_a_and(g);
      // An AND with a signal en is a MUX that picks 0 when en is 0, so the select is the
      // complement of en. An OR picks 1 when its other input is 1, so the select is that input as
      // it is.
      s_inv = is_and ? !other->is_inverted() : other->is_inverted();
      p2_inv = is_and;  // GND for AND, VCC for OR
    } else {
      return nullptr;
    }
    CDB_SGATE_OTERM* out = g->get_output_term(0);
    if (!out || !out->has_fanout() || out->is_inverted()) return nullptr;
    // A select read from the adder's own outputs would close a loop through the cells.
    if (s->get_my_node() == port->get_owner() || s->get_my_node() == name_gate) return nullptr;
    if (!have_sel) {
      have_sel = true;
      sel_src = s;
      sel_inv = s_inv;
    } else if (s != sel_src || s_inv != sel_inv) {
      return nullptr;
    }
    sources[i] = p2;
    inversions[i] = p2_inv;
    old_outputs[i] = out;
  }
  // Unread bits were passed over above; if there was nothing else, there is no select to build
  // from.
  if (!have_sel) {
    // Every bit dangles: only a netlist that is not swept has such an adder.
    opt_debug("Width = %d dangling_outs = %d", static_cast<int>(width), static_cast<int>(dangling));
    return nullptr;
  }
  if (m_debug) opt_debug("Installing a BUSMUX using name gate UID %s", name_gate->get_debug_name().c_str());
  CDB_SGATE_NODE* mux = build_busmux(sel_src, sel_inv, port, sources, inversions, old_outputs, name_gate, netlist);
  return port_of(mux, CDB_OPER_PORT_TYPE_O);
}

// Goes from BUSMUX to BUSMUX behind each adder until no further one is found, with a limit of 64
// levels. Controls are tidied at each level, because the registers may lie directly behind any of
// them.
void RTL_CARRY::extract_busmuxes(CDB_SGATE_NETLIST* netlist) {
  int seen = 0, made = 0;
  for (CDB_SGATE_NODE* adder : ops_of_kind(netlist, CDB_OPER_ADDITION)) {
    if (!takes_adder(adder)) continue;
    CDB_SGATE_OPER_PORT_ENTRY* port = port_of(adder, CDB_OPER_PORT_TYPE_O);
    if (width_of(port) == 0) continue;
    ++seen;
    for (unsigned guard = 0; port && guard < 64; ++guard) {
      dispose_unwanted_presets(port, netlist);
      fix_pre_clr_ald_cocktails(port);
      port = extract_busmux(port, adder, netlist);
      if (port) ++made;
    }
  }
  opt_debug("Looked at %d adders and extracted %d busmux", seen, made);
}

// Puts the plain gates back: each bit with readers gets a 2:1 MUX. Bits whose readers have moved
// to cells are passed over, so this can be run after any stage.
void busmuxes_to_mux_banks(CDB_SGATE_NETLIST* netlist) {
  int changed = 0;
  for (CDB_SGATE_NODE* bm : ops_of_kind(netlist, CDB_OPER_BUSMUX)) {
    CDB_SGATE_OPER_PORT_ENTRY* port_a = port_of(bm, CDB_OPER_PORT_TYPE_A);
    CDB_SGATE_OPER_PORT_ENTRY* port_b = port_of(bm, CDB_OPER_PORT_TYPE_B);
    CDB_SGATE_OPER_PORT_ENTRY* port_o = port_of(bm, CDB_OPER_PORT_TYPE_O);
    CDB_SGATE_OPER_PORT_ENTRY* port_sel = port_of(bm, CDB_OPER_PORT_TYPE_SEL);
    const unsigned width = width_of(port_o);
    OPT_CARRY_CHECK(width == width_of(port_a), "width == port_a->get_width()");
    OPT_CARRY_CHECK(width == width_of(port_b), "width == port_b->get_width()");
    OPT_CARRY_CHECK(width_of(port_sel) == 1, "port_sel->get_width() == 1");
    CDB_SGATE_ITERM* iterm_sel = port_sel->get_iterm(0);
    OPT_CARRY_CHECK(cdb_is_connected(iterm_sel), "cdb_is_connected(iterm_sel)");
    for (unsigned i = 0; i < width; ++i) {
      CDB_SGATE_OTERM* oterm = port_o->get_oterm(i);
      OPT_CARRY_CHECK(!oterm->is_inverted(), "!oterm->is_inverted()");
      if (!oterm->has_fanout()) continue;
      // Select 1 means port B and 0 port A, as in build_busmux.
      if (iterm_sel->is_vcc_or_gnd()) {
        // A select tied by the enable or free-addition conversion: the chosen data is a wire.
        sutil_redirect_fanouts(oterm, sutil_signal_of((iterm_sel->is_vcc() ? port_b : port_a)->get_iterm(i)));
        continue;
      }
      CDB_SGATE_NODE* mux = sutil_synth_mux_sgate(netlist, bm);
      sutil_copy_fanin(port_a->get_iterm(i), mux->get_input_term(CDB_MUX_D0));
      sutil_copy_fanin(port_b->get_iterm(i), mux->get_input_term(CDB_MUX_D1));
      sutil_copy_fanin(iterm_sel, mux->get_input_term(CDB_MUX_SEL));
      mux->get_output_term(0)->adopt_fanouts(oterm);
    }
    ++changed;
  }
  opt_debug("Changed %d busmux back to 2:1 MUX banks", changed);
}

// Tests the bank once more bit by bit and makes no change itself. It carries on after a mismatch,
// so the debug log lists the other bits that do not fit as well.
bool RTL_CARRY::unify_register_bank(CDB_SGATE_OPER_PORT_ENTRY* port, CDB_SGATE_OPER_PORT_ENTRY* data_port,
                                    bool accept_inverted) {
  bool ok = true;
  CDB_SGATE_NODE* first = nullptr;
  for (unsigned i = 0; i < width_of(port); ++i) {
    CDB_SGATE_OTERM* o = port->get_oterm(i);
    if (!o || !o->has_fanout_exactly(1)) {
      opt_debug("  multiple fanout");
      ok = false;
      continue;
    }
    CDB_SGATE_ITERM* t = o->first_fanout();
    CDB_SGATE_NODE* reg = t->get_my_node();
    if (!sutil_is_a_dff_din_port(t) || (t->is_inverted() && !accept_inverted) || !m_fam_info->dff_ok_for_family(reg)) {
      opt_debug("Non-DFF target %s bit %d", reg->get_type_name(), static_cast<int>(i));
      ok = false;
      continue;
    }
    if (!first) first = reg;
    else if (!regs_use_same_secs(first, reg)) {
      opt_debug("        sec sigs don't match bit %d", static_cast<int>(i));
      ok = false;
      continue;
    }
    // Load data and asynchronous data end up on the same cell input, so they must be compatible,
    // counting a possible inversion at the register input.
    if (data_port && !inactive_low(reg->get_input_term(CDB_DFF_ALOAD))) {
      CDB_SGATE_ITERM* adt = reg->get_input_term(CDB_DFF_ADATA);
      if (!cdb_is_connected(adt) || !sources_compatible(data_port->get_iterm(i), adt, t->is_inverted())) {
        opt_debug("        sdata adata collision bit %d", static_cast<int>(i));
        ok = false;
      }
    }
  }
  return ok;
}

// True if each bit of the port feeds one register and these agree in their controls. data_port is
// the synchronous-load data or null. The function also prepares the bank: it bypasses soft buffers
// and gives unread bits a register. A bypass made before a later bit fails remains in place.
bool RTL_CARRY::find_register_bank(CDB_SGATE_OPER_PORT_ENTRY* port, CDB_SGATE_OPER_PORT_ENTRY* data_port,
                                   CDB_SGATE_NETLIST* netlist, bool accept_inverted) {
  const unsigned width = width_of(port);
  OPT_CARRY_CHECK(width > 0, "width > 0");
  std::vector<unsigned> dangling;
  CDB_SGATE_NODE* prev_reg = nullptr;
  bool collision = false, live_adata = false, clear_seen = false, preset_seen = false;
  for (unsigned i = 0; i < width; ++i) {
    CDB_SGATE_OTERM* o = port->get_oterm(i);
    if (!o) return false;
    if (!o->has_fanout()) {
      dangling.push_back(i);
      continue;
    }
    if (o->get_fanout_count() > 1) {
      opt_debug("        reg bank not there due to multi fanout bit %d", static_cast<int>(i));
      return false;
    }
    CDB_SGATE_ITERM* t = o->first_fanout();
    CDB_SGATE_NODE* n = t->get_my_node();
    if (sutil_is_a_buffer_of_type(n, CDB_BUFFER_SOFT) && n->get_output_term(0) &&
        n->get_output_term(0)->has_fanout_exactly(1) && sutil_is_a_dff_din_port(n->get_output_term(0)->first_fanout())) {
      CDB_SGATE_ITERM* r_in = n->get_output_term(0)->first_fanout();
      // The bypass has to keep the polarity, so the inversions at the buffer's input, its output
      // and the register's input are combined: an odd number leaves one.
      const bool inv = r_in->is_inverted() ^ t->is_inverted() ^ n->get_output_term(0)->is_inverted();
      r_in->insert_fanin(o);
      r_in->set_inverted(inv);
      // The buffer must let go of the port bit, or the bit would have two readers and fail the
      // single-fanout tests.
      t->disconnect_from_source();
      t->set_vcc();
      t->set_inverted(false);
      opt_debug("shorted out SOFT between add and reg on bit %d", static_cast<int>(i));
      t = r_in;
    }
    CDB_SGATE_NODE* reg = t->get_my_node();
    if ((t->is_inverted() && !accept_inverted) || !sutil_is_a_dff_din_port(t) || !m_fam_info->dff_ok_for_family(reg) ||
        powers_up_high_for_sure(reg) || !reg->cast_to_dff()->prune_allowed() || !own_sync_unused(reg)) {
      opt_debug("        reg bank not there due non-kosher DFF bit %d", static_cast<int>(i));
      return false;
    }
    // prev_reg stays at the first register found, so all others are compared with the same one.
    if (!prev_reg) {
      prev_reg = reg;
    } else if (!regs_use_same_secs(prev_reg, reg)) {
      opt_debug("        sec sigs don't match bit %d", static_cast<int>(i));
      return false;
    }
    if (data_port) {
      if (!inactive_low(reg->get_input_term(CDB_DFF_ALOAD))) {
        CDB_SGATE_ITERM* adt = reg->get_input_term(CDB_DFF_ADATA);
        CDB_SGATE_ITERM* dbit = data_port->get_iterm(i);
        if (!cdb_is_connected(adt) || !cdb_is_connected(dbit)) return false;
        if (!sources_compatible(dbit, adt, t->is_inverted())) {
          opt_debug("        sdata adata collision bit %d", static_cast<int>(i));
          // Not final yet: after the loop the asynchronous load may be moved off the shared data
          // port, which is possible when its data is constant on all bits.
          collision = true;
        }
        if (!adt->is_vcc_or_gnd() && !fed_by_dont_care(adt)) live_adata = true;
      }
      if (!inactive_low(reg->get_input_term(CDB_DFF_ACLR))) clear_seen = true;
      if (!inactive_low(reg->get_input_term(CDB_DFF_PRESET))) preset_seen = true;
    }
  }
  if (collision) {
    // The repair moves the asynchronous load to the clear or the preset; a preset already in use
    // leaves no room for it.
    if (live_adata || clear_seen || preset_seen || !accept_inverted) return false;
    opt_debug("        Changing ALD to CLR/notpush CLR");
    aload_to_clear(port, netlist);
  }
  if (!dangling.empty()) {
    if (!prev_reg) {
      // No bit reaches a register: only a netlist that is not swept has such a port.
      opt_debug("        reg bank not there: no bit has a register");
      return false;
    }
    for (unsigned i : dangling) {
      opt_debug("        Dummy registering bit %d", static_cast<int>(i));
      // Every cell of the chain needs a register with the same controls, so an unread bit gets a
      // copy of the bank's first one. Its output has no readers that matter.
      CDB_SGATE_NODE* dup = sutil_duplicate_gate(prev_reg, netlist);
      dup->set_string_name(prev_reg->get_name() + "~dummy" + std::to_string(i));
      dup->set_instance_name(static_cast<HDB_INSTANCE_NAME*>(nullptr));
      CDB_SGATE_ITERM* d = dup->get_input_term(CDB_DFF_D);
      d->insert_fanin(port->get_oterm(i));
      d->set_inverted(false);
      if (!inactive_low(dup->get_input_term(CDB_DFF_ALOAD)))
        insert_dont_care_buffer(dup->get_input_term(CDB_DFF_ADATA), netlist);
    }
  }
  // Confirms that the bypasses, the moved load and the added registers really left a uniform bank.
  OPT_CARRY_CHECK(unify_register_bank(port, data_port, accept_inverted), "Tried to unify register but it didn't work");
  return true;
}

// Finds the BUSMUX that takes this port bit for bit on its A side. Returns its select terminal and
// sets *data to the B side; on failure the result and *data are null. With clear_form, B must be
// GND or don't care throughout.
CDB_SGATE_ITERM* find_busmux_after(CDB_SGATE_OPER_PORT_ENTRY* port, bool clear_form, CDB_SGATE_OPER_PORT_ENTRY** data) {
  *data = nullptr;
  const unsigned width = width_of(port);
  if (width == 0) return nullptr;
  CDB_SGATE_OTERM* o0 = port->get_oterm(0);
  if (!o0 || !o0->has_fanout_exactly(1) || o0->first_fanout()->is_inverted()) return nullptr;
  // Bit 0 leads to the candidate, and the loop then checks that the remaining bits go to the same
  // one.
  CDB_SGATE_NODE* mux = o0->first_fanout()->get_my_node();
  if (!sutil_is_a_busmux_op(mux)) return nullptr;
  CDB_SGATE_OPER_PORT_ENTRY* p1 = port_of(mux, CDB_OPER_PORT_TYPE_A);
  CDB_SGATE_OPER_PORT_ENTRY* p2 = port_of(mux, CDB_OPER_PORT_TYPE_B);
  if (width_of(p1) != width || width_of(p2) != width) return nullptr;
  for (unsigned i = 0; i < width; ++i) {
    CDB_SGATE_OTERM* o = port->get_oterm(i);
    if (!o || !o->has_fanout_exactly(1)) return nullptr;
    CDB_SGATE_ITERM* f = o->first_fanout();
    // Being the i-th terminal of A rules out a BUSMUX that takes the bits in another order.
    if (f != p1->get_iterm(i) || f->is_inverted() || f->get_source() != o) return nullptr;
    CDB_SGATE_ITERM* iterm_dat = p2->get_iterm(i);
    OPT_CARRY_CHECK(cdb_is_connected(iterm_dat), "cdb_is_connected (iterm_dat)");
    if (clear_form && !iterm_dat->is_gnd() && !fed_by_dont_care(iterm_dat)) return nullptr;
  }
  CDB_SGATE_OPER_PORT_ENTRY* port_mux = port_of(mux, CDB_OPER_PORT_TYPE_SEL);
  OPT_CARRY_CHECK(width_of(port_mux) == 1, "port_mux->get_width() == 1");
  CDB_SGATE_ITERM* sel_iterm = port_mux->get_iterm(0);
  OPT_CARRY_CHECK(cdb_is_connected(sel_iterm), "cdb_is_connected(sel_iterm)");
  *data = p2;
  return sel_iterm;
}

// Tries four forms in turn: a register directly, a clear and a register, a load and a register,
// and a load followed by a clear and a register. The first that fits is reported; if none does,
// the four results are null and the cells are made without registers.
bool RTL_CARRY::study_output_side(CDB_SGATE_NODE* adder, CDB_SGATE_ITERM** sload, CDB_SGATE_OPER_PORT_ENTRY** sdata,
                                  CDB_SGATE_ITERM** sclr, CDB_SGATE_OPER_PORT_ENTRY** reg_src,
                                  CDB_SGATE_NETLIST* netlist) {
  OPT_CARRY_CHECK(sload && sdata && sclr && reg_src, "sload && sdata && sclr && reg_src");
  OPT_CARRY_CHECK(sutil_is_a_add_op(adder), "sutil_is_a_add_op (adder)");
  *sload = nullptr;
  *sdata = nullptr;
  *sclr = nullptr;
  *reg_src = nullptr;
  opt_debug("    Studying output side logic of ADD UID %s", adder->get_debug_name().c_str());
  // An inverted register input is possible just where the cell has a mask with a complemented sum.
  const bool accept = m_fam_info->use_zorvane_carry();
  CDB_SGATE_OPER_PORT_ENTRY* out = port_of(adder, CDB_OPER_PORT_TYPE_O);
  if (width_of(out) == 0) return false;
  if (find_register_bank(out, nullptr, netlist, accept)) {
    opt_debug("    Solved as registered");
    *reg_src = out;
    return true;
  }
  // The output of the BUSMUX that sel selects.
  auto mux_out_of = [](CDB_SGATE_ITERM* sel) {
    CDB_SGATE_NODE* mux = sel->get_my_node();
    OPT_CARRY_CHECK(sutil_is_a_busmux_op(mux), "sutil_is_a_busmux_op (sgate)");
    return port_of(mux, CDB_OPER_PORT_TYPE_O);
  };
  CDB_SGATE_OPER_PORT_ENTRY* data = nullptr;
  // The clear form is tried before the load form, because a clearing BUSMUX would also pass as a
  // load of GND and use up the data port.
  if (CDB_SGATE_ITERM* sel = find_busmux_after(out, true, &data)) {
    opt_debug("    found SCLR and");
    CDB_SGATE_OPER_PORT_ENTRY* mux_out = mux_out_of(sel);
    // No inversion is accepted behind a clear: the cell clears to 0, and an inverted input would
    // have stored 1.
    if (find_register_bank(mux_out, nullptr, netlist, false)) {
      opt_debug("    Solved as SCLR reg");
      *reg_src = mux_out;
      *sclr = sel;
      return true;
    }
  }
  // A BUSMUX that failed as a clear can still match here with its GND bits as ordinary load data.
  if (CDB_SGATE_ITERM* sel = find_busmux_after(out, false, &data)) {
    opt_debug("    found load mUX");
    CDB_SGATE_OPER_PORT_ENTRY* mux_out = mux_out_of(sel);
    if (find_register_bank(mux_out, data, netlist, accept)) {
      opt_debug("    Solved as MUX reg");
      *reg_src = mux_out;
      *sload = sel;
      *sdata = data;
      return true;
    }
    CDB_SGATE_OPER_PORT_ENTRY* clear_data = nullptr;
    // The clear lies behind the load, so it wins when both are active. Its data must again be GND.
    if (CDB_SGATE_ITERM* sel2 = find_busmux_after(mux_out, true, &clear_data)) {
      opt_debug("    found MUX AND");
      CDB_SGATE_OPER_PORT_ENTRY* mux2_out = mux_out_of(sel2);
      if (find_register_bank(mux2_out, data, netlist, false)) {
        opt_debug("    Solved as MUX AND reg");
        *reg_src = mux2_out;
        *sclr = sel2;
        *sload = sel;
        *sdata = data;
        return true;
      }
    }
  }
  opt_debug("    Exits unsolved");
  return false;
}

// Moves inversions at the register inputs back through the load BUSMUX, using NOT(s ? d : x) = s ?
// NOT d : NOT x. The load data is inverted at its terminal, and the sum's inversion is left on the
// adder output for the one-bit chain builder to fold into the mask.
void normalise_output_side(CDB_SGATE_NODE* adder, CDB_SGATE_ITERM* sload, CDB_SGATE_ITERM* sclr,
                           CDB_SGATE_OPER_PORT_ENTRY* reg_src) {
  OPT_CARRY_CHECK(sutil_is_a_add_op(adder), "sutil_is_a_add_op (adder)");
  if ((sload || sclr) && !reg_src) OPT_CARRY_CHECK(false, "reg_src");
  if (!reg_src) return;
  CDB_SGATE_OPER_PORT_ENTRY* port_o = port_of(adder, CDB_OPER_PORT_TYPE_O);
  const unsigned width = width_of(port_o);
  OPT_CARRY_CHECK(width == width_of(reg_src), "width == reg_src->get_width()");
  CDB_SGATE_NODE* load_mux = sload ? sload->get_my_node() : nullptr;
  CDB_SGATE_NODE* clear_mux = sclr ? sclr->get_my_node() : nullptr;
  for (unsigned i = 0; i < width; ++i) {
    CDB_SGATE_OTERM* o = port_o->get_oterm(i);
    OPT_CARRY_CHECK(!o->is_inverted(), "!oterm->is_inverted()");
    CDB_SGATE_OTERM* r = reg_src->get_oterm(i);
    OPT_CARRY_CHECK(r->has_fanout_exactly(1), "oterm->has_fanout_exactly(1)");
    CDB_SGATE_ITERM* r_in = r->first_fanout();
    if (!r_in->is_inverted()) continue;
    // With a clear the inversion could not be moved, as the cleared value would change from 1 to
    // 0. The study of the output side accepts no such case.
    OPT_CARRY_CHECK(!sclr, "!sclr");
    if (load_mux) {
      CDB_SGATE_ITERM* p1 = port_of(load_mux, CDB_OPER_PORT_TYPE_A)->get_iterm(i);
      CDB_SGATE_ITERM* p2 = port_of(load_mux, CDB_OPER_PORT_TYPE_B)->get_iterm(i);
      OPT_CARRY_CHECK(p1->get_source() == o && !p1->is_inverted(), "p1->get_source() == oterm");
      OPT_CARRY_CHECK(cdb_is_connected(p2), "cdb_is_connected(iterm_dat)");
      p2->toggle_inverted();
      r_in->toggle_inverted();
      // The load BUSMUX still reads the sum terminal plainly; the inversion is now a property of
      // the terminal itself.
      o->toggle_inverted();
    } else {
      r_in->toggle_inverted();
      o->toggle_inverted();
    }
  }
  if (clear_mux) {
    CDB_SGATE_OPER_PORT_ENTRY* p1 = port_of(clear_mux, CDB_OPER_PORT_TYPE_A);
    CDB_SGATE_OPER_PORT_ENTRY* p2 = port_of(clear_mux, CDB_OPER_PORT_TYPE_B);
    // The clear takes its input from the load BUSMUX if there is one and from the adder otherwise.
    CDB_SGATE_OPER_PORT_ENTRY* before = load_mux ? port_of(load_mux, CDB_OPER_PORT_TYPE_O) : port_o;
    for (unsigned i = 0; i < width; ++i) {
      CDB_SGATE_ITERM* t = p2->get_iterm(i);
      // Unread bits were given don't-care data; the chain builders expect real GND on each bit.
      if (fed_by_dont_care(t)) tie_gnd(t);
      OPT_CARRY_CHECK(t->is_gnd(), "iterm_b->is_gnd()");
      CDB_SGATE_ITERM* a = p1->get_iterm(i);
      OPT_CARRY_CHECK(a->get_source() == before->get_oterm(i) && !a->is_inverted() &&
                          before->get_oterm(i)->has_fanout_exactly(1),
                      "sclr port 1 driven by the adder side");
    }
  }
  if (load_mux) {
    CDB_SGATE_OPER_PORT_ENTRY* p1 = port_of(load_mux, CDB_OPER_PORT_TYPE_A);
    for (unsigned i = 0; i < width; ++i) {
      CDB_SGATE_ITERM* a = p1->get_iterm(i);
      OPT_CARRY_CHECK(a->get_source() == port_o->get_oterm(i) && !a->is_inverted() &&
                          port_o->get_oterm(i)->has_fanout_exactly(1),
                      "sload port 1 driven by the adder");
    }
  }
}

// A BUSMUX that feeds a register's own output back keeps the old value when its select is 1. The
// same is done by a clock enable of NOT select, which leaves the BUSMUX's place in front of the
// register free for a load or clear.
unsigned RTL_CARRY::busmuxes_to_enables(CDB_SGATE_NETLIST* netlist) {
  if (!m_fam_info->cells_have_clock_enable()) return 0;
  unsigned converted = 0;
  for (CDB_SGATE_NODE* bm : ops_of_kind(netlist, CDB_OPER_BUSMUX)) {
    CDB_SGATE_ITERM* sel_iterm = port_of(bm, CDB_OPER_PORT_TYPE_SEL)->get_iterm(0);
    OPT_CARRY_CHECK(cdb_is_connected(sel_iterm), "cdb_is_connected (sel_iterm)");
    // A select tied to a constant (by this conversion before, or by constants the clean-ups
    // propagated, such as a decoder output that cannot be active) has nothing to enable: the
    // BUSMUX is a wire, which the lowering to MUX banks makes of it.
    if (sel_iterm->is_vcc_or_gnd()) continue;
    CDB_SGATE_OPER_PORT_ENTRY* out = port_of(bm, CDB_OPER_PORT_TYPE_O);
    CDB_SGATE_OPER_PORT_ENTRY* p2 = port_of(bm, CDB_OPER_PORT_TYPE_B);
    if (width_of(out) == 0 || !find_register_bank(out, nullptr, netlist, false)) continue;
    std::vector<CDB_SGATE_NODE*> regs;
    for (unsigned i = 0; i < width_of(out); ++i) regs.push_back(out->get_oterm(i)->first_fanout()->get_my_node());
    // The enable must be unused so far. Looking at the first register suffices to decide, because
    // the bank shares its controls.
    if (!inactive_high(regs[0]->get_input_term(CDB_DFF_ENA))) continue;
    bool holds = true;
    for (unsigned i = 0; i < regs.size(); ++i) {
      CDB_SGATE_ITERM* t = p2->get_iterm(i);
      // Each bit must hold its own register's value, uninverted; a single exception makes it an
      // ordinary load.
      if (t->get_source() != regs[i]->get_output_term(0) || t->is_inverted()) holds = false;
    }
    if (!holds) continue;
    opt_debug("Converting BUSMUX UID %s to ENA's", bm->get_debug_name().c_str());
    for (CDB_SGATE_NODE* reg : regs) {
      CDB_SGATE_ITERM* ena = reg->get_input_term(CDB_DFF_ENA);
      OPT_CARRY_CHECK(inactive_high(ena), "iterm->is_vcc()");
      sutil_copy_fanin(sel_iterm, ena);
      // The register holds when the select is 1, so the enable is its complement.
      ena->toggle_inverted();
    }
    // With select 0 the BUSMUX passes the adder's side on, and the lowering makes a wire of it.
    tie_gnd(sel_iterm);
    ++converted;
  }
  return converted;
}

// Uses sel ? A : A + k = A + (k AND NOT sel) for a constant k. With k = 0101, bits 0 and 2 of B
// become NOT sel and the others stay GND; when sel is 1, zero is added and the result is A. The
// BUSMUX is then superfluous.
unsigned busmuxes_to_freebies(CDB_SGATE_NETLIST* netlist) {
  unsigned converted = 0;
  for (CDB_SGATE_NODE* adder : ops_of_kind(netlist, CDB_OPER_ADDITION)) {
    // A live carry-in would still be added when B is forced to 0, and the result would not be A.
    if (opt_carry_has_live_cin(adder)) continue;
    CDB_SGATE_OPER_PORT_ENTRY* port_o = port_of(adder, CDB_OPER_PORT_TYPE_O);
    CDB_SGATE_OPER_PORT_ENTRY* port_a = port_of(adder, CDB_OPER_PORT_TYPE_A);
    CDB_SGATE_OPER_PORT_ENTRY* port_b = port_of(adder, CDB_OPER_PORT_TYPE_B);
    const unsigned width = width_of(port_o);
    if (width == 0) continue;
    CDB_SGATE_OPER_PORT_ENTRY* port_data = nullptr;
    CDB_SGATE_ITERM* sel = find_busmux_after(port_o, false, &port_data);
    if (!sel || sel->is_vcc_or_gnd()) continue;
    if (width_of(port_b) != width || width_of(port_a) != width || width_of(port_data) != width) continue;
    bool fits = true;
    for (unsigned i = 0; i < width && fits; ++i) {
      CDB_SGATE_ITERM* b = port_b->get_iterm(i);
      CDB_SGATE_ITERM* d = port_data->get_iterm(i);
      // B must be constant in each bit, and the data selected must be A itself or don't care.
      if (!b->is_vcc_or_gnd()) fits = false;
      else if (!sutil_same_source(d, port_a->get_iterm(i)) && !fed_by_dont_care(d)) fits = false;
    }
    if (!fits) continue;
    opt_debug("Converting BUSMUX after ADD UID %s to freebie", adder->get_debug_name().c_str());
    CDB_SGATE_ITERM* cin = sutil_fetch_cin_iterm(adder);
    OPT_CARRY_CHECK(!cin || !cdb_is_connected(cin) || cin->is_gnd(), "!cdb_is_connected (iterm_b) || iterm_b->is_gnd()");
    for (unsigned i = 0; i < width; ++i) {
      CDB_SGATE_ITERM* b = port_b->get_iterm(i);
      if (b->is_vcc()) {
        sutil_copy_fanin(sel, b);
        b->toggle_inverted();
      } else {
        OPT_CARRY_CHECK(b->is_gnd(), "iterm_b->is_gnd()");
      }
    }
    // From now on the sum is correct for both select values, so the BUSMUX always passes it.
    tie_gnd(sel);
    ++converted;
  }
  return converted;
}

// ---------------------------------------------------------------------------------------------
// 3:1 MUX registers
// ---------------------------------------------------------------------------------------------

namespace {

// True if the signal selects at least four MUXes. With `clear`, a MUX counts if its output goes
// solely to a two-input AND that also reads the clear signal. Three such MUXes are too few.
bool select_drives_bus(CDB_SGATE_OTERM* sel_src, const CDB_SGATE_ITERM* clear) {
  OPT_CARRY_CHECK(sel_src != nullptr, "oterm");
  unsigned count = 0;
  for (CDB_SGATE_ITERM* f : sel_src->fanouts()) {
    CDB_SGATE_NODE* mux = f->get_my_node();
    if (!sutil_is_a_mux(mux) || mux->get_input_term(CDB_MUX_SEL) != f) continue;
    if (!clear) {
      ++count;
    } else {
      CDB_SGATE_OTERM* out = mux->get_output_term(0);
      if (!out->has_fanout_exactly(1)) continue;
      CDB_SGATE_NODE* gate = out->first_fanout()->get_my_node();
      if (!sutil_is_a_and(gate) || gate->get_number_of_fanin() != 2) continue;
      for (CDB_SGATE_ITERM* t : gate->iterms())
        if (t->get_source() && t->get_source() == clear->get_source()) ++count;
    }
    if (count >= 4) return true;
  }
  return false;
}

// A constant select is not tested for; the options that allow constants concern the data inputs.
bool mux_data_usable(const CDB_SGATE_NODE* mux, bool can_be_const) {
  const CDB_SGATE_ITERM* d0 = mux->get_input_term(CDB_MUX_D0);
  const CDB_SGATE_ITERM* d1 = mux->get_input_term(CDB_MUX_D1);
  const CDB_SGATE_ITERM* sel = mux->get_input_term(CDB_MUX_SEL);
  if (!cdb_is_connected(d0) || !cdb_is_connected(d1) || !cdb_is_connected(sel)) return false;
  return can_be_const || (!d0->is_vcc_or_gnd() && !d1->is_vcc_or_gnd());
}

// Looks for a second MUX feeding one data input of head_mux, which together form a 3:1 MUX. The
// head's other input becomes the cell's load data and the tail goes into the LUT. *tail is null
// when the result is false.
bool find_31_mux_tail(CDB_SGATE_NODE* head_mux, CDB_SGATE_NODE** tail, const CDB_SGATE_ITERM* clear) {
  const bool sdata_const = cfg_is_on("rtl_carry_sdata_can_be_const", false);
  const bool lut_const = cfg_is_on("rtl_carry_lut_data_can_be_const", false);
  OPT_CARRY_CHECK(sutil_is_a_mux(head_mux), "sutil_is_a_mux (head_mux)");
  *tail = nullptr;
  CDB_SGATE_ITERM* sel = head_mux->get_input_term(CDB_MUX_SEL);
  if (!sel->get_source() || !select_drives_bus(sel->get_source(), clear)) return false;
  CDB_SGATE_ITERM* d0 = head_mux->get_input_term(CDB_MUX_D0);
  CDB_SGATE_ITERM* d1 = head_mux->get_input_term(CDB_MUX_D1);
  if (!cdb_is_connected(d0) || !cdb_is_connected(d1)) return false;
  // An inverted link is refused because the cell's LUT mask for the tail is fixed and has no
  // inversion. A constant as the head's other data needs the configuration option.
  if (!d0->is_inverted() && d0->get_source() && (sdata_const || !d1->is_vcc_or_gnd())) {
    CDB_SGATE_NODE* t = d0->get_source()->get_my_node();
    if (t != head_mux && sutil_is_a_mux(t) && mux_data_usable(t, lut_const)) *tail = t;
  }
  if (!d1->is_inverted() && d1->get_source() && (sdata_const || !d0->is_vcc_or_gnd())) {
    CDB_SGATE_NODE* t2 = d1->get_source()->get_my_node();
    if (t2 != head_mux && sutil_is_a_mux(t2) && mux_data_usable(t2, lut_const)) {
      // If both inputs qualify, the one on D1 is preferred when the head is its sole reader, since
      // no extra combinational output is needed then.
      if (!*tail || t2->get_output_term(0)->has_fanout_exactly(1)) *tail = t2;
    }
  }
  return *tail != nullptr;
}

}  // namespace

// One cell for a 3:1 MUX and its register: the LUT chooses between a and b by d, and the
// synchronous load overrides that with sdata when sload is 1. The clear is active low, as it comes
// from an AND gate. comb_out may be null if nobody else reads the inner MUX.
CDB_SGATE_WYSIWYG* RTL_CARRY::make_31_mux_cell(CDB_SGATE_ITERM* a, CDB_SGATE_ITERM* b, CDB_SGATE_ITERM* d,
                                               CDB_SGATE_ITERM* sload, CDB_SGATE_ITERM* sdata, CDB_SGATE_ITERM* clear,
                                               CDB_SGATE_NODE* reg, CDB_SGATE_OTERM** comb_out,
                                               CDB_SGATE_NETLIST* netlist) {
  OPT_CARRY_CHECK(a && b && d && sload && sdata, "a && b && d && sload && sdata");
  OPT_CARRY_CHECK(sutil_is_a_dff(reg), "sutil_is_a_dff (reg)");
  OPT_CARRY_CHECK(m_fam_info->use_zorvane_carry(), "m_fam_info->use_zorvane_carry()");
  CDB_SGATE_WYSIWYG* wys = m_fam_info->make_family_wys_lc();
  reg->m_node_flags |= SUTIL_FLAG_REPLACED_BY_WYS;
  wys->copy_flags_from_other_ff(reg);
  if (reg->get_instance_name()) wys->set_instance_name(reg->get_instance_name()->get_string());
  netlist->add_node(wys, true);
  wys->set_mode(8);
  wys->set_mode(CDB_WYS_MODE_NORMAL_LUT);
  // With D at 0 the low byte AA applies, which is A; with D at 1 the high byte CC, which is B.
  // Data C does not influence the LUT, because that port carries the load data.
  wys->set_lut_mask(0xCCAA);
  copy_to_port(wys, DB_IPORT_DATAA, a);
  copy_to_port(wys, DB_IPORT_DATAB, b);
  copy_to_port(wys, DB_IPORT_DATAD, d);
  copy_to_port(wys, DB_IPORT_SLOAD, sload);
  copy_to_port(wys, DB_IPORT_DATAC, sdata);
  if (clear) {
    copy_to_port(wys, DB_IPORT_SCLR, clear);
    // The AND gives 0 when this signal is 0, whereas the cell clears on 1.
    rtl_fetch_create_wys_iterm(wys, DB_IPORT_SCLR)->toggle_inverted();
  }
  connect_register_ports(wys, reg);
  CDB_SGATE_OTERM* out = typed_output(wys, DB_OPORT_GENERIC0, DB_OPORT_REGOUT);
  out->adopt_fanouts(reg->get_single_oterm());
  if (reg->get_single_oterm()->get_instance_name()) out->swap_instance_name(reg->get_single_oterm());
  // Carries the LUT's value for other readers of the inner MUX.
  if (comb_out) *comb_out = typed_output(wys, DB_OPORT_GENERIC1, DB_OPORT_COMBOUT);
  if (m_fam_info->cells_have_cascade_out()) rtl_fetch_create_wys_oterm(wys, DB_OPORT_CASCADE);
  return wys;
}

// Returns false before changing anything if the register does not fit, and otherwise replaces the
// register by a cell. `clear` is null for the form without an AND gate.
bool RTL_CARRY::convert_31_mux_dff(CDB_SGATE_NODE* dff, CDB_SGATE_NODE* head_mux, CDB_SGATE_NODE* tail_mux,
                                   CDB_SGATE_ITERM* clear, CDB_SGATE_NETLIST* netlist) {
  OPT_CARRY_CHECK(sutil_is_a_dff(dff), "sutil_is_a_dff (dff)");
  OPT_CARRY_CHECK(sutil_is_a_mux(head_mux), "sutil_is_a_mux (head_mux)");
  OPT_CARRY_CHECK(sutil_is_a_mux(tail_mux), "sutil_is_a_mux (tail_mux)");
  if (!m_fam_info->use_zorvane_carry() || !m_fam_info->dff_ok_for_family(dff)) return false;
  // Asynchronous data would need data C, which the outer MUX's data occupies here.
  if (!inactive_low(dff->get_input_term(CDB_DFF_ALOAD))) return false;
  if (opt_dff_is_io_register_or_has_sync_sec_disallowed(dff)) return false;
  // The cell's synchronous hardware takes the outer MUX: the register's own must be unused.
  if (!own_sync_unused(dff)) return false;
  CDB_SGATE_OTERM* oterm = tail_mux->get_output_term(0);
  // The cell loads its data when sload is 1, so the tail has to be on D0 of the head and the load
  // data on D1. If it is the other way round, the select's polarity is reversed first.
  if (head_mux->get_input_term(CDB_MUX_D0)->get_source() != oterm) rtl_flip_mux_sel_polarity(head_mux);
  OPT_CARRY_CHECK(head_mux->get_input_term(CDB_MUX_D0)->get_source() == oterm, "d0_iterm->get_source() == oterm");
  CDB_SGATE_OTERM* comb = nullptr;
  // The head is one reader of the tail; a further one means that the value is needed outside the
  // cell as well.
  const bool want_comb = oterm->has_fanout_greater_than(1);
  make_31_mux_cell(tail_mux->get_input_term(CDB_MUX_D0), tail_mux->get_input_term(CDB_MUX_D1),
                   tail_mux->get_input_term(CDB_MUX_SEL), head_mux->get_input_term(CDB_MUX_SEL),
                   head_mux->get_input_term(CDB_MUX_D1), clear, dff, want_comb ? &comb : nullptr, netlist);
  if (comb) comb->adopt_fanouts(oterm);
  return true;
}

// Handles registers fed by a MUX, or by an AND of a MUX and a clear signal. The registers are
// collected beforehand, so adding cells does not disturb the loop.
void RTL_CARRY::process_31_muxes(CDB_SGATE_NETLIST* netlist) {
  const bool no_sclr = cfg_is_on("opt_31_no_sclr", false);
  OPT_CARRY_CHECK(netlist != nullptr, "netlist");
  int count = 0;
  if (!m_fam_info->use_zorvane_carry() || !m_fam_info->regs_have_sload_sclr()) {
    opt_debug("Converted %d 3:1 MUX DFF's to WYS", count);
    return;
  }
  for (CDB_SGATE_NODE* reg : nodes_where(netlist, [](CDB_SGATE_NODE* n) { return sutil_is_a_dff(n); })) {
    if (powers_up_high_for_sure(reg) || !reg->cast_to_dff()->prune_allowed()) continue;
    CDB_SGATE_ITERM* d = reg->get_input_term(CDB_DFF_D);
    // The cell's register takes its data without inversion, so an inverted data input is passed
    // over.
    if (!d->get_source() || d->is_inverted()) continue;
    CDB_SGATE_OTERM* gout = d->get_source();
    CDB_SGATE_NODE* g = gout->get_my_node();
    CDB_SGATE_NODE* tail = nullptr;
    // The register must be the head MUX's sole reader, since the head disappears into the cell's
    // synchronous load and offers no output.
    if (sutil_is_a_mux(g) && gout->has_fanout_exactly(1)) {
      if (find_31_mux_tail(g, &tail, nullptr) && convert_31_mux_dff(reg, g, tail, nullptr, netlist)) ++count;
    } else if (sutil_is_a_and(g) && g->get_number_of_fanin() == 2 && gout->has_fanout_exactly(1) && !no_sclr) {
      CDB_SGATE_ITERM* in0 = g->get_input_term(0);
      CDB_SGATE_ITERM* in1 = g->get_input_term(1);
      CDB_SGATE_ITERM* x = nullptr;
      CDB_SGATE_ITERM* y = nullptr;
      CDB_SGATE_NODE* head = nullptr;
      // Either input of the AND can be the MUX, so both orders are tried, the remaining input
      // acting as the clear.
      for (auto [cx, cy] : {std::pair{in0, in1}, std::pair{in1, in0}}) {
        if (!cx->get_source() || !cdb_is_connected(cy) || !cy->get_source()) continue;
        CDB_SGATE_NODE* m = cx->get_source()->get_my_node();
        if (sutil_is_a_mux(m) && find_31_mux_tail(m, &tail, cy)) {
          x = cx;
          y = cy;
          head = m;
          break;
        }
      }
      if (head && !x->is_inverted() && convert_31_mux_dff(reg, head, tail, y, netlist)) ++count;
    }
  }
  opt_debug("Converted %d 3:1 MUX DFF's to WYS", count);
}

// Takes out carry buffers that would not help to form a chain: those read by an operator other
// than an ADD, and those driven by an XOR gate. The buffer's readers are served by its input
// afterwards.
void RTL_CARRY::remove_single_carries(CDB_SGATE_NETLIST* netlist) {
  if (!m_fam_info->use_zorvane_carry()) return;
  auto is_carry_buffer = [](CDB_SGATE_NODE* n) { return sutil_is_a_buffer_of_type(n, CDB_BUFFER_CARRY); };
  for (CDB_SGATE_NODE* buf : nodes_where(netlist, is_carry_buffer)) {
    CDB_SGATE_OTERM* out = buf->get_output_term(0);
    CDB_SGATE_NODE* bad = nullptr;
    // One unsuitable operator is enough to remove the buffer. Readers that are not operators have
    // no say.
    for (CDB_SGATE_ITERM* f : out->fanouts()) {
      CDB_SGATE_NODE* n = f->get_my_node();
      if (sutil_is_a_op(n) && !sutil_is_a_add_op(n)) {
        bad = n;
        break;
      }
    }
    if (bad) {
      opt_debug("Single Carry %s feeding a %s - no thanks", buf->get_string_hpath().c_str(), bad->get_type_name());
      sutil_excise_buffer(buf);
      continue;
    }
    CDB_SGATE_ITERM* in = buf->get_input_term(0);
    if (in && in->get_source() && sutil_is_a_xor(in->get_source()->get_my_node())) {
      opt_debug("Single Carry %s fed by XOR - no thanks", buf->get_string_hpath().c_str());
      sutil_excise_buffer(buf);
    }
  }
}
