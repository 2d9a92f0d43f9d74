// Second multipliers, pre-adders and coefficients of MAC cells: the passes of the DSP WYSIWYG
// flow that find adders and ROMs around the cells (merge_second_multipliers,
// pack_triple_preadder_coefs, pack_preadders_and_coefficients) and the factory's bodies that move
// them into the cells (merge_second_multiplier, pack_preadder_coefs, swap_mult_operands,
// pack_preadder_coef, with the port packers opt_dsp_pack_coefficient and opt_dsp_pack_preadder).
#include <algorithm>
#include <vector>

#include "algs_arith_mgr.h"
#include "cdb_mac.h"
#include "cdb_mac_preadd.h"
#include "cdb_rom_node.h"
#include "cdb_sgate_sys.h"
#include "msg_internal_error.h"
#include "opt_dsp_wys.h"
#include "opt_dsp_wys_factory.h"
#include "opt_msgs.h"
#include "sutil_adder.h"
#include "sutil_arith.h"
#include "sutil_bus.h"
#include "sutil_dsp.h"
#include "sutil_events.h"
#include "sutil_netlist.h"
#include "sutil_ops.h"

namespace {

// It does not return, so callers test a pointer and dereference it on the next line without an
// else branch.
[[noreturn]] void internal_error(const char* condition) { MSG_INTERNAL_ERROR::report(condition, "OPT", __FILE__, __LINE__); }

bool is_data_port(unsigned p) {
  return p == DB_IPORT_DATA_AX || p == DB_IPORT_DATA_AY || p == DB_IPORT_DATA_BX || p == DB_IPORT_DATA_BY;
}

// The default branch answers for BY, so a port outside the four data ports would silently get BY's
// parameter. opt_dsp_pack_preadder wraps this function to add the AZ and BZ ports.
unsigned width_param(unsigned port) {
  switch (port) {
    case DB_IPORT_DATA_AX: return WYS_PARAM_AX_WIDTH;
    case DB_IPORT_DATA_AY: return WYS_PARAM_AY_WIDTH;
    case DB_IPORT_DATA_BX: return WYS_PARAM_BX_WIDTH;
    default: return WYS_PARAM_BY_WIDTH;
  }
}

// The offset arithmetic here and in source_param holds only while the port constants and the
// parameter constants run in the same order without gaps: AX, AY, BX, BY.
unsigned signed_param(unsigned port) { return WYS_PARAM_AX_SIGNED + (port - DB_IPORT_DATA_AX); }
unsigned source_param(unsigned port) { return WYS_PARAM_AX_SOURCE + (port - DB_IPORT_DATA_AX); }

// A null node gives null, so the result of a bus search can be passed in unchecked.
CDB_SGATE_OPERATOR* as_op(CDB_SGATE_NODE* n) { return n ? n->cast_to_operator() : nullptr; }

bool is_add(const CDB_SGATE_NODE* n) { return sutil_is_a_add_op(n); }

// The MAC cells of the netlist in node order; a MAC cell without parameters is an internal error.
std::vector<CDB_SGATE_WYSIWYG_GENERIC*> mac_cells(CDB_SGATE_NETLIST* netlist) {
  // The cells are gathered before a pass starts to work, so the passes rewire buses and ports
  // without a live iterator over the node list.
  std::vector<CDB_SGATE_WYSIWYG_GENERIC*> cells;
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
    CDB_SGATE_WYSIWYG* w = (*it)->cast_to_wysiwyg();
    if (!w || !w->is_mac()) continue;
    CDB_SGATE_WYSIWYG_GENERIC* g = cdb_cast_to_wysiwyg_generic(w);
    if (!g) internal_error("wys_mac_gen");
    cells.push_back(g);
  }
  return cells;
}

// The adder's carry-in is idle and its carry-out unused: its sum is its operands' alone.
bool plain_adder(const CDB_SGATE_NODE* adder) {
  // A carry-in that is absent, unconnected or tied to ground counts as idle. Any other carry-in, a
  // constant 1 included, would add to the sum and be lost when only the operands are moved.
  const CDB_SGATE_ITERM* cin = sutil_fetch_cin_iterm(adder);
  if (cin && cin->is_connected() && !cin->is_gnd()) return false;
  const CDB_SGATE_OTERM* cout = sutil_fetch_cout_oterm(adder);
  return !cout || !cout->has_fanout();
}

// The port reads the adder's whole result in order without inversion, extended by copies of its
// top bit (a signed port) or by zeros (an unsigned one): the packed pre-adder gives the port
// exactly that value.
bool port_reads_whole_result(const CDB_SGATE_WYSIWYG_GENERIC* cell, unsigned port, const CDB_SGATE_NODE* adder) {
  // Example with an 8-bit result on a 10-bit port: bits 0 to 7 must read result bits 0 to 7. Bits
  // 8 and 9 must both read result bit 7 on a signed port, or both be ground on an unsigned one.
  std::vector<CDB_SGATE_OTERM*> result;
  if (!sutil_get_bus_src_oterms(adder, DB_MAX_OUTPUT_PORT_TYPE, CDB_OPER_PORT_TYPE_O, result)) return false;
  const bool is_signed = cell->get_param_bool(signed_param(port));
  unsigned i = 0;
  for (; const CDB_SGATE_ITERM* t = cell->get_iterm_by_type(port, i); ++i) {
    if (i < result.size() ? t->get_source() != result[i] || t->is_inverted()
                          : is_signed ? t->get_source() != result.back() || t->is_inverted() : !t->is_gnd())
      return false;
  }
  // The loop ends at the port's first missing bit, so a port narrower than the result is refused
  // here: it would drop the upper sum bits.
  return i >= result.size();
}

// Every bit of the port reads the ROM's data bit of its index, not inverted, and the port is as
// wide as the ROM's words.
bool port_reads_whole_rom(const CDB_SGATE_WYSIWYG_GENERIC* cell, unsigned port, const CDB_SGATE_SYNC_ROM* rom) {
  unsigned i = 0;
  for (; const CDB_SGATE_ITERM* t = cell->get_iterm_by_type(port, i); ++i)
    if (i >= rom->get_output_count() || t->get_source() != rom->get_output_term(i) || t->is_inverted()) return false;
  // The loop has already refused a port wider than the ROM's outputs; this comparison refuses one
  // that is too narrow.
  return i == rom->get_data_width();
}

// The analysis of one data input port (see pack_preadders_and_coefficients).
void analyse_port(OPT_DSP_WYS* flow, CDB_SGATE_WYSIWYG_GENERIC* cell, unsigned port, OPT_DSP_MAC_OPERAND_INFO* info) {
  // The record starts as DIRECT and is raised to PREADDER or COEF only after all tests pass, so
  // each early return leaves the operand to be taken from the port as it stands.
  if (!is_data_port(port))
    internal_error("iport == DB_IPORT_DATA_AX || iport == DB_IPORT_DATA_AY || iport == DB_IPORT_DATA_BX || iport == DB_IPORT_DATA_BY");
  *info = OPT_DSP_MAC_OPERAND_INFO{CDB_MAC_OP_SRC_DIRECT, nullptr};
  // One unconnected or inverted bit is enough to keep the port DIRECT, because neither a packed
  // sum nor a packed table could reproduce it.
  for (unsigned i = 0; const CDB_SGATE_ITERM* t = cell->get_iterm_by_type(port, i); ++i) {
    const bool connected = t->get_source() || (t->get_parent_input() && cdb_is_parent_connected(t));
    if (!connected || t->is_inverted()) return;
  }
  unsigned src_port = 0;
  SUTIL_BUS_INFO bus;
  CDB_SGATE_NODE* src = sutil_get_bus_src(cell, port, CDB_OPER_PORT_TYPE_O, &src_port, &bus);
  // A source reached through a delay is not packed: the value would arrive in the cell in a
  // different cycle.
  if (!src || bus.m_latency != 0) return;
  // The adder must belong to the same computation as the cell according to the arithmetic manager;
  // without a manager no pre-adder is found at all, though ROMs still are.
  if (is_add(src) && src_port == CDB_OPER_PORT_TYPE_O && flow->m_arith_mgr &&
      flow->m_arith_mgr->in_same_computation(src, cell)) {
    if (plain_adder(src) && port_reads_whole_result(cell, port, src) &&
        flow->m_wys_factory->can_pack_preadder(cell, port, as_op(src)))
      *info = OPT_DSP_MAC_OPERAND_INFO{CDB_MAC_OP_SRC_PREADDER, src};
  } else if (src->get_sgate_type() == CDB_SGATE_SYNCHRONOUS_RAM) {
    CDB_SGATE_SYNC_ROM* rom = cdb_cast_to_rom(src);
    if (rom && port_reads_whole_rom(cell, port, rom) && flow->m_wys_factory->can_pack_coefficient(cell, port, rom))
      *info = OPT_DSP_MAC_OPERAND_INFO{CDB_MAC_OP_SRC_COEF, src};
  }
  // A difference may be negative, which an unsigned port cannot express: in 8 bits 3 - 5 is the
  // pattern 254, and the port reads 254 where the cell's signed subtraction gives -2. Such a port
  // goes back to DIRECT.
  if (info->source_mode == CDB_MAC_OP_SRC_PREADDER && rtl_oper_might_be_subtractor(src) &&
      !cell->get_param_bool(signed_param(port)))
    *info = OPT_DSP_MAC_OPERAND_INFO{CDB_MAC_OP_SRC_DIRECT, nullptr};
}

// The port's record, or false when the port is registered.
bool get_operand_source(OPT_DSP_WYS* flow, CDB_SGATE_WYSIWYG_GENERIC* cell, unsigned port, OPT_DSP_MAC_OPERAND_INFO* info) {
  // On false the record is left untouched, so a caller that ignores the return value sees whatever
  // it held before.
  if (flow->m_mac_util->is_input_port_registered(cell, port)) return false;
  analyse_port(flow, cell, port, info);
  return true;
}

// The ADD or ADDSUB that the cell's whole result feeds on port B, directly (an ADD with the
// result on A and a constant B gets its ports swapped first).
CDB_SGATE_OPERATOR* adder_fed_by_mac(CDB_SGATE_NODE* cell, SUTIL_BUS_INFO* info) {
  // Besides finding the adder this may edit it: the port swap stays in place even when a later
  // test returns null. It is done for a true addition alone, where A + B and B + A are the same
  // sum.
  unsigned port = 0;
  CDB_SGATE_NODE* a = sutil_get_bus_dst(cell, DB_OPORT_DATA_OUT_A, CDB_OPER_PORT_TYPE_O, &port, info);
  CDB_SGATE_OPERATOR* op = as_op(a);
  if (!op || !sutil_is_perfect_sub_or_add(a)) return nullptr;
  if (op->get_type() == CDB_OPER_ADDITION && port == CDB_OPER_PORT_TYPE_A &&
      sutil_op_iport_is_constant(a, CDB_OPER_PORT_TYPE_B)) {
    // The constant has to end up on port A, because merge_second_multiplier moves port A into the
    // cell as the addend and expects the product on port B.
    sutil_swap_ports(op->get_port(CDB_OPER_PORT_TYPE_A), op->get_port(CDB_OPER_PORT_TYPE_B), false);
    // The swap makes the port number and the bus description stale, so both are fetched again; the
    // later tests and merge_keeps_function rely on the new values.
    a = sutil_get_bus_dst(cell, DB_OPORT_DATA_OUT_A, CDB_OPER_PORT_TYPE_O, &port, info);
    if (a != op) return nullptr;
  }
  if (op->get_type() != CDB_OPER_ADDITION && op->get_type() != CDB_OPER_ADDSUB) return nullptr;
  if (!info->m_complete || info->m_latency != 0 || port != CDB_OPER_PORT_TYPE_B) return nullptr;
  // Bit 0 must exist and be read; otherwise the adder does not use the product from its lowest bit
  // on.
  const CDB_SGATE_OTERM* bit0 = cell->cast_to_wysiwyg()->get_oterm_by_type(DB_OPORT_DATA_OUT_A, 0);
  return bit0 && bit0->has_fanout() ? op : nullptr;
}

// The cell's addend form (Z + P, or Z - P with the subtract input) computes what the adder does
// with the cell's result on port B: a plain sum reads the result as it is, the one-bit-wider
// subtractor A - B reads it inverted, an ADDSUB as it is; the whole port is the result, extended.
bool merge_keeps_function(const CDB_SGATE_OPERATOR* adder, const SUTIL_BUS_INFO& info) {
  // The bus must be regular, start at bit 0 on both sides and fill the whole port. A shifted or
  // partial product would have another weight in the adder than in the cell.
  if (info.m_irregular || info.m_src_offset != 0 || info.m_dst_offset != 0 || info.m_src_bits != info.m_port_width)
    return false;
  // ADDSUB is decided before the subtractor test because its direction comes from a control input,
  // which merge_second_multiplier carries over to the cell's subtract input.
  if (adder->get_type() == CDB_OPER_ADDSUB) return !info.m_inverted && plain_adder(adder);
  // The subtractor computes A + ~P + 1, with the +1 made by bit 0 of the wider operands. For A = 5
  // and P = 3 in 4 bits: 01011 + 11001 = 00100 modulo 32, and the bits above bit 0 are 0010, which
  // is 2.
  if (rtl_oper_might_be_subtractor(adder)) {
    bool b_negated = false;
    return info.m_inverted && sutil_is_pretty_sub(adder, &b_negated) && b_negated && plain_adder(adder);
  }
  return !info.m_inverted && plain_adder(adder);
}

// Hands the readers of the adder's sum to the cell's result, bit i going to bit i - from. With
// from = 1 the lowest sum bit of a subtractor, which only produces the +1, is left behind. The
// adder itself stays in the netlist without readers on the moved bits.
void move_results(CDB_SGATE_WYSIWYG_GENERIC* cell, CDB_SGATE_NODE* adder, unsigned from) {
  const CDB_SGATE_OPER_PORT_ENTRY* o = as_op(adder)->get_port(CDB_OPER_PORT_TYPE_O);
  for (unsigned i = from; o && i < o->get_width(); ++i) {
    CDB_SGATE_OTERM* to = cell->fetch_create_oterm(DB_OPORT_DATA_OUT_A, i - from);
    CDB_SGATE_OTERM* src = o->get_oterm(i);
    if (!src) continue;
    to->adopt_fanouts(src);
    // The instance names are exchanged too, so the signal that downstream logic reads keeps the
    // name it had at the adder.
    to->swap_instance_name(src);
  }
}

// Every used result bit of the cell feeds the node alone.
bool only_reader(const CDB_SGATE_WYSIWYG_GENERIC* cell, const CDB_SGATE_NODE* node) {
  // An output bit without readers passes, and the scan ends at the first output bit that does not
  // exist.
  for (unsigned i = 0; const CDB_SGATE_OTERM* o = cell->get_oterm_by_type(DB_OPORT_DATA_OUT_A, i); ++i)
    for (const CDB_SGATE_ITERM* f : o->fanouts())
      if (f->get_my_node() != node) return false;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Factory
// ---------------------------------------------------------------------------------------------

bool OPT_DSP_WYS_FACTORY_TARNWICKV::merge_second_multiplier(CDB_SGATE_NODE* cell, CDB_SGATE_NODE* adder, bool is_signed) {
  // The adder's operand A becomes the cell's addend, laid across the idle B side: the low 18 bits
  // on BY and the rest on BX. The caller must have made sure that the B side is empty, that the
  // product sits on port B, and that operand A needs at most 36 bits.
  CDB_SGATE_WYSIWYG_GENERIC* g = cdb_cast_to_wysiwyg_generic(cell);
  CDB_SGATE_OPERATOR* op = as_op(adder);
  if (!g) internal_error("wys_mac_gen");
  const bool sub = rtl_oper_might_be_subtractor(adder);
  // The host's bus of a subtractor's operand starts at bit 1 already (its bit 0 is the +1).
  std::vector<SUTIL_VIRTUAL_ITERM> bus;
  // The operand is padded to at least 19 bits so that BX always receives a bit. A signed 12-bit
  // operand has bit 11 repeated in bits 12 to 18: BY takes bits 0 to 17 and BX gets the single bit
  // 18, which is the sign.
  sutil_get_virtual_bus(adder, DB_MAX_INPUT_PORT_TYPE, CDB_OPER_PORT_TYPE_A, bus);
  while (bus.size() < 19) bus.push_back(is_signed && !bus.empty() ? bus.back() : SUTIL_VIRTUAL_ITERM{nullptr, true});
  std::vector<SUTIL_VIRTUAL_ITERM> low(bus.begin(), bus.begin() + 18);
  // Bits from 36 up are dropped. merge_second_multipliers has checked that the operand's data
  // width is at most 36, so they carry no further data.
  std::vector<SUTIL_VIRTUAL_ITERM> high(bus.begin() + 18, bus.begin() + std::min<size_t>(bus.size(), 36));
  sutil_remove_bus(g, DB_IPORT_DATA_BY);
  sutil_remove_bus(g, DB_IPORT_DATA_BX);
  sutil_create_bus(g, DB_IPORT_DATA_BY, low);
  g->set_param_int(WYS_PARAM_BY_WIDTH, 18);
  // BY holds the lower part of one number, so its top bit is an ordinary weight and must not be
  // read as a sign; the sign of the whole addend is declared on BX.
  g->set_param_bool(WYS_PARAM_BY_SIGNED, false);
  sutil_create_bus(g, DB_IPORT_DATA_BX, high);
  g->set_param_int(WYS_PARAM_BX_WIDTH, int64_t(high.size()));
  g->set_param_bool(WYS_PARAM_BX_SIGNED, is_signed);
  g->set_param_string(WYS_PARAM_BASIC_MODE, astr_get_user_string(4));
  CDB_SGATE_ITERM* sub_in = g->fetch_create_iterm(DB_IPORT_MAC_SUB, 0);
  if (op->get_type() == CDB_OPER_ADDSUB) {
    const CDB_SGATE_OPER_PORT_ENTRY* c = op->get_port(CDB_OPER_PORT_TYPE_ADDSUB);
    const CDB_SGATE_ITERM* addnsub_iterm = c ? c->get_iterm(0) : nullptr;
    if (!addnsub_iterm) internal_error("addnsub_iterm");
    // The control adds when 1; the cell subtracts when its input reads 1.
    if (addnsub_iterm->get_source()) {
      // The control is copied first and then inverted: control 1 (add) reaches the subtract input
      // as 0, control 0 (subtract) as 1.
      sutil_copy_fanin(addnsub_iterm, sub_in);
      sub_in->toggle_inverted();
    } else {
      // For a control without a source the same inversion is applied to the constant: tied to 1
      // means add, so the input becomes 0; otherwise it becomes 1.
      sub_in->set_constant(!addnsub_iterm->is_vcc());
    }
  } else {
    // A fixed adder or subtractor has no control signal, so the direction is frozen as a constant.
    sub_in->set_constant(sub);
  }
  // This comes last, after the operand and the control have been read from the adder. A
  // subtractor's readers start at its bit 1, matching the operand bus, which starts there too.
  move_results(g, adder, sub ? 1 : 0);
  return true;
}

// Exchanges the two factors of one multiplier, which leaves the product unchanged. False means the
// cell was not touched. On true the caller must bring its own operand records into line, as they
// are not known here.
bool OPT_DSP_WYS_FACTORY_TARNWICKV::swap_mult_operands(CDB_SGATE_NODE* cell, DB_INPUT_PORT_TYPE iport_x,
                                                       DB_INPUT_PORT_TYPE iport_y) {
  if (!((iport_x == DB_IPORT_DATA_AX && iport_y == DB_IPORT_DATA_AY) ||
        (iport_x == DB_IPORT_DATA_BX && iport_y == DB_IPORT_DATA_BY)))
    internal_error("(iport_x == DB_IPORT_DATA_AX && iport_y == DB_IPORT_DATA_AY) || (iport_x == DB_IPORT_DATA_BX && iport_y == DB_IPORT_DATA_BY)");
  // Just the connections, signs and widths are exchanged here, not any register settings, so a
  // registered port is a caller's error: the operand would part from its register.
  if (m_mac_util->is_input_port_registered(cell, iport_x) || m_mac_util->is_input_port_registered(cell, iport_y))
    internal_error("!m_mac_util->is_input_port_registered(wys_mac, iport_x) && !m_mac_util->is_input_port_registered(wys_mac, iport_y)");
  CDB_SGATE_WYSIWYG_GENERIC* wys_gen_mac = cdb_cast_to_wysiwyg_generic(cell);
  if (!wys_gen_mac) internal_error("wys_gen_mac");
  // Both buses are captured before either port is cleared, since each port is rebuilt from the
  // other's old connections.
  std::vector<SUTIL_VIRTUAL_ITERM> x, y;
  if (!sutil_get_virtual_bus(cell, iport_x, CDB_OPER_PORT_TYPE_O, x) ||
      !sutil_get_virtual_bus(cell, iport_y, CDB_OPER_PORT_TYPE_O, y))
    return false;
  // In these two families a 19-bit Y operand does not go to the X port.
  if ((m_family == 8 || m_family == 41) && y.size() == 19) return false;
  // Nor does it in a mode whose X operand has 18 bits, on any family (its top bit would be lost).
  const CDB_MAC_MODE_ENUM mode = m_mac_util->get_basic_mode(cell);
  if (y.size() > 18 && (mode == 2 || mode == 4 || mode == 6 || mode == 7)) return false;
  // All refusals lie above this point; from here on the cell is changed and the exchange always
  // completes.
  sutil_remove_bus(cell, iport_x);
  sutil_remove_bus(cell, iport_y);
  sutil_create_bus(cell, iport_x, y);
  sutil_create_bus(cell, iport_y, x);
  // Sign and width belong to the operand and travel with it. With an unsigned 10-bit X and a
  // signed 18-bit Y, X ends up signed with width 18 and Y unsigned with width 10.
  const bool sx = wys_gen_mac->get_param_bool(signed_param(iport_x));
  const bool sy = wys_gen_mac->get_param_bool(signed_param(iport_y));
  wys_gen_mac->set_param_bool(signed_param(iport_x), sy);
  wys_gen_mac->set_param_bool(signed_param(iport_y), sx);
  wys_gen_mac->set_param_int(width_param(iport_x), int64_t(y.size()));
  wys_gen_mac->set_param_int(width_param(iport_y), int64_t(x.size()));
  return true;
}

// Replaces the X operand by the cell's own table of eight coefficients, filled from a small ROM or
// from a constant on the port. Afterwards the port is empty with width 0, and the record reads
// COEF with no source node, so it must not be used to look up the ROM again.
void opt_dsp_pack_coefficient(CDB_SGATE_NODE* cell, DB_INPUT_PORT_TYPE iport_x, OPT_DSP_MAC_OPERAND_INFO* info) {
  if (iport_x != DB_IPORT_DATA_AX && iport_x != DB_IPORT_DATA_BX)
    internal_error("iport_x == DB_IPORT_DATA_AX || iport_x == DB_IPORT_DATA_BX");
  CDB_SGATE_WYSIWYG_GENERIC* wys_mac_gen = cdb_cast_to_wysiwyg_generic(cell);
  if (!wys_mac_gen) internal_error("wys_mac_gen");
  // Entries that are not filled stay 0. A ROM with two address bits fills entries 0 to 3; entries
  // 4 to 7 are out of reach because the third select input is grounded below.
  int64_t coef[8] = {};
  const CDB_SGATE_ITERM* select[3] = {};
  const bool signed_coef = wys_mac_gen->get_param_bool(signed_param(iport_x));
  if (info->source_mode == CDB_MAC_OP_SRC_COEF) {
    const CDB_SGATE_SYNC_ROM* rom = cdb_cast_to_rom(info->source_node);
    if (!rom) internal_error("rom");
    // Three select inputs address eight entries, so a deeper ROM cannot be held.
    // can_pack_coefficient is asked before a ROM is recorded; this check guards the array.
    if (rom->get_read_address_width() > 3) internal_error("rom->get_read_address_width() <= 3");
    const unsigned depth = 1u << rom->get_read_address_width();
    const unsigned width = rom->get_data_width();
    WTL_BOOL_VECTOR bits;
    bits.resize(depth * width);
    cdb_set_ram_content(rom, &bits, 0, depth - 1, nullptr);
    for (unsigned k = 0; k < rom->get_read_address_width(); ++k)
      select[k] = rom->get_iterm_by_type(CDB_ROM_PORT_ADDRESS, k);
    for (unsigned i = 0; i < depth; ++i)
      for (unsigned j = 0; j < width && j < 64; ++j) {
        // The content is stored by data bit first and word second: bit j of word i is at j * depth
        // + i. With depth 4, bit 2 of word 1 is at position 9.
        if (!bits.test(j * depth + i)) continue;
        // Bits are summed by weight, the top bit of a signed word counting negative: 1101 is 1 + 4
        // - 8 = -3 when signed and 13 when unsigned. The sum runs in unsigned arithmetic so that
        // bit 63 cannot overflow a signed integer.
        const uint64_t weight = uint64_t{1} << j;
        coef[i] = int64_t(uint64_t(coef[i]) + (signed_coef && j == width - 1 ? ~weight + 1 : weight));
      }
  } else if (info->source_mode == CDB_MAC_OP_SRC_DIRECT) {
    // A constant operand takes entry 0 alone. No select signals are recorded for it, so all three
    // select inputs are grounded and entry 0 is the one read. The value must be fetched here,
    // before the port's bus is removed at the end.
    if (!sutil_bus_is_constant(cell, iport_x, CDB_OPER_PORT_TYPE_O, signed_coef, &coef[0]))
      internal_error("sutil_bus_is_constant(wys_mac, iport_x, CDB_OPER_PORT_TYPE_O, signed_coef, &coef[0])");
  } else {
    internal_error("Don't know how to pack coef");
  }
  const bool side_a = iport_x == DB_IPORT_DATA_AX;
  wys_mac_gen->set_param_string(source_param(iport_x), cdb_mac_op_src_text(CDB_MAC_OP_SRC_COEF));
  // The eight coefficient parameters of a side are addressed by offset, so their constants must
  // stay consecutive. All eight are written, which also clears the unused ones.
  for (unsigned i = 0; i < 8; ++i)
    wys_mac_gen->set_param_int((side_a ? WYS_PARAM_AX_COEF_0 : WYS_PARAM_BX_COEF_0) + i, coef[i]);
  // The select inputs follow the ROM's address inputs; a constant address bit stays that constant
  // (the table is read at that address).
  for (unsigned k = 0; k < 3; ++k) {
    CDB_SGATE_ITERM* t = wys_mac_gen->fetch_create_iterm(side_a ? DB_IPORT_COEF_SEL_A : DB_IPORT_COEF_SEL_B, k);
    const CDB_SGATE_ITERM* s = select[k];
    if (s && (s->is_connected() || (s->get_parent_input() && cdb_is_parent_connected(s)))) {
      sutil_copy_fanin(s, t);
      if (!s->get_source()) t->set_constant(s->is_vcc());
    } else {
      // An address bit the ROM does not have, or leaves unconnected, selects the lower half of the
      // table.
      t->set_gnd();
    }
  }
  sutil_remove_bus(cell, iport_x);
  // The zero width is more than bookkeeping: in family 48 opt_dsp_pack_preadder reuses the X port
  // for a pre-adder operand and stops with an internal error if the width is not 0.
  wys_mac_gen->set_param_int(width_param(iport_x), 0);
  *info = OPT_DSP_MAC_OPERAND_INFO{CDB_MAC_OP_SRC_COEF, nullptr};
}

// Lets the cell do the addition in front of its Y operand: the adder's two operands are connected
// to the cell in place of its sum. The outside adder is not removed, so its other readers keep
// working.
void opt_dsp_pack_preadder(OPT_DSP_WYS_FACTORY* factory, CDB_SGATE_NODE* cell, DB_INPUT_PORT_TYPE iport_y,
                           OPT_DSP_MAC_OPERAND_INFO* y_info) {
  if (iport_y != DB_IPORT_DATA_AY && iport_y != DB_IPORT_DATA_BY)
    internal_error("iport_y == DB_IPORT_DATA_AY || iport_y == DB_IPORT_DATA_BY");
  if (y_info->source_mode != CDB_MAC_OP_SRC_PREADDER) internal_error("y_info->source_mode == CDB_MAC_OP_SRC_PREADDER");
  CDB_SGATE_WYSIWYG_GENERIC* wys_mac_gen = cdb_cast_to_wysiwyg_generic(cell);
  if (!wys_mac_gen) internal_error("wys_mac_gen");
  const bool is_signed = wys_mac_gen->get_param_bool(signed_param(iport_y));
  const bool sub = rtl_oper_might_be_subtractor(y_info->source_node);
  // The operands are copied from the adder before the cell's ports are cleared, and all later
  // steps work on these copies.
  std::vector<SUTIL_VIRTUAL_ITERM> op_bus_a, op_bus_b;
  if (!sutil_get_virtual_bus(y_info->source_node, DB_MAX_INPUT_PORT_TYPE, CDB_OPER_PORT_TYPE_A, op_bus_a))
    internal_error("sutil_get_virtual_bus(y_info->source_node, DB_MAX_INPUT_PORT_TYPE, CDB_OPER_PORT_TYPE_A, op_bus_a)");
  if (!sutil_get_virtual_bus(y_info->source_node, DB_MAX_INPUT_PORT_TYPE, CDB_OPER_PORT_TYPE_B, op_bus_b))
    internal_error("sutil_get_virtual_bus(y_info->source_node, DB_MAX_INPUT_PORT_TYPE, CDB_OPER_PORT_TYPE_B, op_bus_b)");
  // This is a message only and packing goes on. analyse_port records a subtractor on an unsigned
  // port as DIRECT, so its records do not lead here.
  if (!is_signed && sub) opt_debug("WARNING: Find subtractor feeding unsigned port, potentially causes illegal MAC");
  if (sub) {
    // The adder read B inverted with a +1 in its bit 0 (which the host's bus leaves out already);
    // the cell's pre-adder subtracts B itself.
    for (SUTIL_VIRTUAL_ITERM& v : op_bus_b) v.inverted = !v.inverted;
  }
  const bool side_a = iport_y == DB_IPORT_DATA_AY;
  const bool f48 = factory->m_family == 48;
  // The Y port is itself one of the two ports that receive the operands, so its old width has to
  // be cleared before the check below that both widths are 0.
  wys_mac_gen->set_param_int(width_param(iport_y), 0);
  unsigned port_a, port_b, param_a_width, param_b_width;
  // Family 48 feeds the pre-adder through X and Y, which is why pack_preadder_coef has to empty X
  // first. The other families use Y and the separate Z port and leave X to the multiplier.
  if (f48) {
    port_a = side_a ? DB_IPORT_DATA_AX : DB_IPORT_DATA_BX;
    port_b = iport_y;
  } else {
    port_a = iport_y;
    port_b = side_a ? DB_IPORT_DATA_AZ : DB_IPORT_DATA_BZ;
  }
  auto width_of = [](unsigned p) -> unsigned {
    if (p == DB_IPORT_DATA_AZ) return WYS_PARAM_AZ_WIDTH_ENUM;
    if (p == DB_IPORT_DATA_BZ) return WYS_PARAM_BZ_WIDTH;
    return width_param(p);
  };
  param_a_width = width_of(port_a);
  param_b_width = width_of(port_b);
  sutil_remove_bus(cell, iport_y);
  // A width other than 0 means the port still carries an operand, which the new bus would
  // overwrite.
  if (!(wys_mac_gen->get_param_int(param_a_width) == 0 && wys_mac_gen->get_param_int(param_b_width) == 0))
    internal_error("wys_mac_gen->get_param_int(param_a_width) == 0 && wys_mac_gen->get_param_int(param_b_width) == 0");
  // The top bit of each operand repeats the one below (can_pack_preadder asks for it): the cell's
  // pre-adder extends its operands by their sign itself.
  if (!op_bus_a.empty()) op_bus_a.pop_back();
  // With 18-bit operands whose bit 17 repeats bit 16, bits 0 to 16 are connected and the width
  // parameter becomes 17.
  if (!op_bus_b.empty()) op_bus_b.pop_back();
  sutil_remove_bus(cell, port_a);
  sutil_remove_bus(cell, port_b);
  sutil_create_bus(cell, port_a, op_bus_a);
  sutil_create_bus(cell, port_b, op_bus_b);
  wys_mac_gen->set_param_int(param_a_width, int64_t(op_bus_a.size()));
  wys_mac_gen->set_param_int(param_b_width, int64_t(op_bus_b.size()));
  // The operand order matters for a difference: the adder's A went to port_a and its B to port_b,
  // and the cell is told to subtract.
  wys_mac_gen->set_param_bool(side_a ? WYS_PARAM_AY_PREADD_SUB : WYS_PARAM_BY_PREADD_SUB, sub);
  wys_mac_gen->set_param_string(source_param(iport_y), cdb_mac_op_src_text(CDB_MAC_OP_SRC_PREADDER));
  // The mode stays PREADDER, and pack_preadder_coef has no further need of the node. The record
  // can no longer serve for a second packing.
  y_info->source_node = nullptr;
}

// Packs in two steps, coefficients first and pre-adders second, because an X port emptied by a
// coefficient is free for the pre-adder in family 48. It returns true if at least one step was
// done. An UNUSED record for BX and BY stands for a cell with one multiplier.
bool OPT_DSP_WYS_FACTORY_TARNWICKV::pack_preadder_coef(CDB_SGATE_NODE* cell, OPT_DSP_MAC_OPERAND_INFO* ax_info,
                                                       OPT_DSP_MAC_OPERAND_INFO* ay_info,
                                                       OPT_DSP_MAC_OPERAND_INFO* bx_info,
                                                       OPT_DSP_MAC_OPERAND_INFO* by_info) {
  CDB_SGATE_WYSIWYG_GENERIC* wys_mac_gen = cdb_cast_to_wysiwyg_generic(cell);
  if (!wys_mac_gen) internal_error("wys_mac_gen");
  bool result = false;
  // A constant X operand alone is no reason to change the cell; it is packed only along with a ROM
  // or a pre-adder.
  if (ax_info->source_mode != CDB_MAC_OP_SRC_COEF && bx_info->source_mode != CDB_MAC_OP_SRC_COEF &&
      ay_info->source_mode != CDB_MAC_OP_SRC_PREADDER)
    return false;
  auto constant_bus = [&](unsigned port) {
    return sutil_bus_is_constant(cell, port, CDB_OPER_PORT_TYPE_O, false, nullptr);
  };
  // A constant on the port is as good as a ROM here. Both multipliers must qualify, or neither is
  // changed: a ROM on AX with a varying signal on BX packs no coefficient.
  const bool ax_ok = ax_info->source_mode == CDB_MAC_OP_SRC_COEF ||
                     (ax_info->source_mode == CDB_MAC_OP_SRC_DIRECT && constant_bus(DB_IPORT_DATA_AX));
  const bool bx_ok = bx_info->source_mode == CDB_MAC_OP_SRC_UNUSED || bx_info->source_mode == CDB_MAC_OP_SRC_COEF ||
                     (bx_info->source_mode == CDB_MAC_OP_SRC_DIRECT && constant_bus(DB_IPORT_DATA_BX));
  if (ax_ok && bx_ok) {
    opt_dsp_pack_coefficient(cell, DB_IPORT_DATA_AX, ax_info);
    if (bx_info->source_mode != CDB_MAC_OP_SRC_UNUSED) opt_dsp_pack_coefficient(cell, DB_IPORT_DATA_BX, bx_info);
    result = true;
  }
  if (ay_info->source_mode != CDB_MAC_OP_SRC_PREADDER) return result;
  const bool f48 = m_family == 48;
  // In family 48 the second pre-adder would need the BX port, which a direct operand still
  // occupies.
  const bool by_pack =
      by_info->source_mode == CDB_MAC_OP_SRC_PREADDER && !(f48 && bx_info->source_mode == CDB_MAC_OP_SRC_DIRECT);
  // The pre-adder is about to take AX, so the multiplier's direct operand moves to AZ. This is
  // done for a single multiplier only. A constant AX no longer shows as DIRECT here, because the
  // first step has turned its record into COEF.
  if (f48 && ax_info->source_mode == CDB_MAC_OP_SRC_DIRECT) {
    if (bx_info->source_mode != CDB_MAC_OP_SRC_UNUSED) return result;
    const int64_t w = wys_mac_gen->get_param_int(WYS_PARAM_AX_WIDTH);
    // The moved operand may have 22 bits, or up to 25 in mode 8. Each refusal in this block comes
    // before the first change to the cell.
    const bool fits = w <= 22 || (w <= 25 && m_mac_util->get_basic_mode(cell) == 8);
    if (!fits) return result;
    if (wys_mac_gen->get_param_int(WYS_PARAM_AZ_WIDTH_ENUM) != 0)
      internal_error("wys_mac_gen->get_param_int (WYS_PARAM_AZ_WIDTH_ENUM) == 0");
    std::vector<SUTIL_VIRTUAL_ITERM> ax_bus;
    if (!sutil_get_virtual_bus(cell, DB_IPORT_DATA_AX, CDB_OPER_PORT_TYPE_O, ax_bus))
      internal_error("sutil_get_virtual_bus(wys_mac, DB_IPORT_DATA_AX, CDB_OPER_PORT_TYPE_O, ax_bus)");
    sutil_remove_bus(cell, DB_IPORT_DATA_AX);
    sutil_create_bus(cell, DB_IPORT_DATA_AZ, ax_bus);
    // opt_dsp_pack_preadder checks this width and would stop if AX still claimed its old operand.
    wys_mac_gen->set_param_int(WYS_PARAM_AX_WIDTH, 0);
    wys_mac_gen->set_param_int(WYS_PARAM_AZ_WIDTH_ENUM, int64_t(ax_bus.size()));
  }
  // Both factors are the same sum, so the cell squares its pre-adder's result.
  // pack_preadders_and_coefficients has checked that the two records name one adder. X needs no
  // bus of its own; its source parameter points to the pre-adder.
  if (ax_info->source_mode == CDB_MAC_OP_SRC_PREADDER && ay_info->source_mode == CDB_MAC_OP_SRC_PREADDER) {
    sutil_remove_bus(cell, DB_IPORT_DATA_AX);
    wys_mac_gen->set_param_int(WYS_PARAM_AX_WIDTH, 0);
    wys_mac_gen->set_param_string(WYS_PARAM_AX_SOURCE, cdb_mac_op_src_text(CDB_MAC_OP_SRC_PREADDER));
  }
  if (bx_info->source_mode == CDB_MAC_OP_SRC_PREADDER && by_info->source_mode == CDB_MAC_OP_SRC_PREADDER) {
    sutil_remove_bus(cell, DB_IPORT_DATA_BX);
    wys_mac_gen->set_param_int(WYS_PARAM_BX_WIDTH, 0);
    wys_mac_gen->set_param_string(WYS_PARAM_BX_SOURCE, cdb_mac_op_src_text(CDB_MAC_OP_SRC_PREADDER));
  }
  // With two multipliers the pre-adders are packed on both sides or on neither. The result then
  // still tells whether coefficients were packed.
  if (by_info->source_mode != CDB_MAC_OP_SRC_UNUSED && !by_pack) return result;
  opt_dsp_pack_preadder(this, cell, DB_IPORT_DATA_AY, ay_info);
  if (by_pack) opt_dsp_pack_preadder(this, cell, DB_IPORT_DATA_BY, by_info);
  return true;
}

// Turns mac1 + mac2 (adder1) and mac1 + mac3 (adder2) into three linked cells: mac1 feeds both
// others, whose outputs then deliver the two sums. The records must describe pre-adders on AY, and
// the operand widths must have been checked, because a failure in here is an internal error.
bool OPT_DSP_WYS_FACTORY_TARNWICKV::pack_preadder_coefs(CDB_SGATE_NODE* mac1, CDB_SGATE_NODE* mac2,
                                                        CDB_SGATE_NODE* mac3, CDB_SGATE_NODE* adder1,
                                                        CDB_SGATE_NODE* adder2, OPT_DSP_MAC_OPERAND_INFO* mac1_info,
                                                        OPT_DSP_MAC_OPERAND_INFO* mac2_info,
                                                        OPT_DSP_MAC_OPERAND_INFO* mac3_info) {
  // opt_dsp_pack_coefficient overwrites the X record with COEF when AX is constant, so this one is
  // set afresh before each of the three calls. The UNUSED record is not written to and can be
  // shared.
  OPT_DSP_MAC_OPERAND_INFO const_info{CDB_MAC_OP_SRC_DIRECT, nullptr};
  OPT_DSP_MAC_OPERAND_INFO invalid_info{CDB_MAC_OP_SRC_UNUSED, nullptr};
  CDB_SGATE_WYSIWYG_GENERIC* g1 = cdb_cast_to_wysiwyg_generic(mac1);
  CDB_SGATE_WYSIWYG_GENERIC* g2 = cdb_cast_to_wysiwyg_generic(mac2);
  CDB_SGATE_WYSIWYG_GENERIC* g3 = cdb_cast_to_wysiwyg_generic(mac3);
  if (!g1 || !g2 || !g3) internal_error("wys_mac_gen");
  // The mode is set before the operands are packed, since pack_preadder_coef reads the cell's mode
  // for its width limit.
  g1->set_param_string(WYS_PARAM_BASIC_MODE, astr_get_user_string(8));
  g1->set_param_int(WYS_PARAM_SUB_LOCATION, 0);
  unsigned loc = 1;
  for (CDB_SGATE_WYSIWYG_GENERIC* g : {g2, g3}) {
    g->set_param_string(WYS_PARAM_BASIC_MODE, astr_get_user_string(8));
    // The first cell has location 0, the second 1 and the third 2.
    g->set_param_int(WYS_PARAM_SUB_LOCATION, loc++);
    g->set_param_int(WYS_PARAM_5742, 44);
    opt_dsp_connect_chain(mac1, g);
    // The pass admits plain additions only, so the negate input is held at 0.
    g->fetch_create_iterm(DB_IPORT_MAC_NEGATE, 0)->set_gnd();
  }
  // The adders are not subtractors, so their sums move from bit 0 on. This is right only because
  // each adder was the sole reader of its cell's own product, as the pass has checked with
  // only_reader.
  move_results(g2, adder1, 0);
  move_results(g3, adder2, 0);
  // The cells are already chained and the results moved, so there is no way back: a refused
  // packing cannot be answered with false.
  if (!this->pack_preadder_coef(mac1, &const_info, mac1_info, &invalid_info, &invalid_info))
    internal_error("this->pack_preadder_coef(mac1, &const_info, mac1_info, &invalid_info, &invalid_info)");
  const_info = OPT_DSP_MAC_OPERAND_INFO{CDB_MAC_OP_SRC_DIRECT, nullptr};
  if (!this->pack_preadder_coef(mac2, &const_info, mac2_info, &invalid_info, &invalid_info))
    internal_error("this->pack_preadder_coef(mac2, &const_info, mac2_info, &invalid_info, &invalid_info)");
  const_info = OPT_DSP_MAC_OPERAND_INFO{CDB_MAC_OP_SRC_DIRECT, nullptr};
  if (!this->pack_preadder_coef(mac3, &const_info, mac3_info, &invalid_info, &invalid_info))
    internal_error("this->pack_preadder_coef(mac3, &const_info, mac3_info, &invalid_info, &invalid_info)");
  return true;
}

// ---------------------------------------------------------------------------------------------
// Passes
// ---------------------------------------------------------------------------------------------

bool OPT_DSP_WYS::merge_second_multipliers() {
  // Looks for a product plus, minus or controlled by an ADDSUB with another operand, and moves
  // that operand into the idle B side of the cell. Candidates are mode 2 cells with both B widths
  // at 0.
  bool changed = false;
  std::vector<CDB_SGATE_WYSIWYG_GENERIC*> cells;
  for (CDB_SGATE_WYSIWYG_GENERIC* g : mac_cells(m_netlist))
    if (m_mac_util->get_basic_mode(g) == 2 && g->get_param_int(WYS_PARAM_BX_WIDTH) == 0 &&
        g->get_param_int(WYS_PARAM_BY_WIDTH) == 0)
      cells.push_back(g);
  for (CDB_SGATE_WYSIWYG_GENERIC* cell : cells) {
    SUTIL_BUS_INFO fed;
    CDB_SGATE_OPERATOR* a = adder_fed_by_mac(cell, &fed);
    if (!a) continue;
    unsigned src_port = 0;
    SUTIL_BUS_INFO info;
    const CDB_SGATE_NODE* src = sutil_get_bus_src(a, DB_MAX_INPUT_PORT_TYPE, CDB_OPER_PORT_TYPE_A, &src_port, &info);
    // An operand A that comes from another adder or MAC cell through a latency of one is left
    // outside the cell.
    if (src && info.m_latency == 1 && (is_add(src) || cdb_cast_to_mac(src))) continue;
    if (!m_arith_mgr || !m_arith_mgr->in_same_computation(a, cell)) continue;
    ALGS_ARITH_MGR::SIGN_ENUM sign = ALGS_ARITH_MGR::UNKNOWN;
    const unsigned width = m_arith_mgr->guess_bus_data_width(a, CDB_OPER_PORT_TYPE_A, &sign);
    // 36 is what merge_second_multiplier can place: 18 bits on BY and 18 on BX.
    if (width > 36) continue;
    if (!merge_keeps_function(a, fed)) {
      opt_debug("MAC %s: its adder %s reads the result in a form the cell's addend cannot take",
                cell->get_string_hpath().c_str(), a->get_string_hpath().c_str());
      continue;
    }
    // An unknown sign is treated as signed, so the operand is extended by its top bit unless it is
    // known to be unsigned.
    if (m_wys_factory->merge_second_multiplier(cell, a, sign != ALGS_ARITH_MGR::UNSIGNED)) changed = true;
  }
  return changed;
}

// Searches for one product that is added to two others in two separate adders, each of the three
// products having a pre-adder on one factor, and has the factory link the cells.
bool OPT_DSP_WYS::pack_triple_preadder_coefs() {
  unsigned packed = 0;
  std::vector<CDB_SGATE_WYSIWYG_GENERIC*> cells;
  for (CDB_SGATE_WYSIWYG_GENERIC* g : mac_cells(m_netlist))
    if (m_mac_util->get_basic_mode(g) == 9) cells.push_back(g);
  // The second and third cells of a packed group leave mode 9; they are looked at no more.
  for (CDB_SGATE_WYSIWYG_GENERIC* mac1 : cells) {
    // The mode was read when the list was made; an earlier group in this loop may have changed it
    // since.
    if (m_mac_util->get_basic_mode(mac1) != 9) continue;
    const CDB_SGATE_OTERM* bit0 = mac1->get_oterm_by_type(DB_OPORT_DATA_OUT_A, 0);
    if (!bit0 || !bit0->has_fanout_exactly(2)) continue;
    std::vector<CDB_SGATE_OTERM*> result;
    sutil_get_bus_src_oterms(mac1, DB_OPORT_DATA_OUT_A, CDB_OPER_PORT_TYPE_O, result);
    CDB_SGATE_NODE* adders[2] = {};
    unsigned k = 0;
    // Each reader must be a plain adder taking the whole product on port A. The first one that
    // does not fit ends the loop with k below 2, and the cell is passed over.
    for (const CDB_SGATE_ITERM* f : bit0->fanouts()) {
      CDB_SGATE_NODE* n = f->get_my_node();
      std::vector<CDB_SGATE_ITERM*> dst;
      SUTIL_BUS_INFO info;
      if (!is_add(n) || rtl_oper_might_be_subtractor(n) || !plain_adder(n) ||
          !sutil_get_bus_dst_iterms(n, DB_MAX_INPUT_PORT_TYPE, CDB_OPER_PORT_TYPE_A, dst) ||
          !sutil_check_bus_connection(result, dst, &info, false, mac1, n) || info.m_src_offset != 0 ||
          info.m_dst_offset != 0 || info.m_inverted || info.m_length != result.size())
        break;
      // The second look traces the adder's operand back to its source, which also rules out a
      // delay and an operand port wider than the product's own bits.
      SUTIL_BUS_INFO traced;
      unsigned port = 0;
      if (sutil_get_bus_src(n, DB_MAX_INPUT_PORT_TYPE, CDB_OPER_PORT_TYPE_A, &port, &traced) != mac1 ||
          traced.m_latency != 0 || !traced.m_complete || traced.m_src_bits != traced.m_port_width)
        break;
      adders[k++] = n;
    }
    // One adder that reads the product on both of its ports gives two readers of bit 0 but no two
    // sums.
    if (k != 2 || adders[0] == adders[1]) continue;
    CDB_SGATE_WYSIWYG_GENERIC* others[2] = {};
    for (unsigned i = 0; i < 2; ++i) {
      unsigned port = 0;
      SUTIL_BUS_INFO info;
      CDB_SGATE_NODE* s = sutil_get_bus_src(adders[i], DB_MAX_INPUT_PORT_TYPE, CDB_OPER_PORT_TYPE_B, &port, &info);
      CDB_SGATE_WYSIWYG_GENERIC* g = cdb_cast_to_mac(s);
      // The cell's result becomes the adder's: nothing else may read it.
      if (g && port == DB_OPORT_DATA_OUT_A && info.m_complete && info.m_latency == 0 && !info.m_inverted &&
          info.m_src_bits == info.m_port_width && g != mac1 && only_reader(g, adders[i]))
        others[i] = g;
    }
    // Three different cells are needed, as each takes its own place in the group.
    if (!others[0] || !others[1] || others[0] == others[1]) continue;
    CDB_SGATE_WYSIWYG_GENERIC* macs[3] = {mac1, others[0], others[1]};
    OPT_DSP_MAC_OPERAND_INFO infos[3];
    static const char* const k_swap_texts[3] = {
        "m_wys_factory->swap_mult_operands(mac1, DB_IPORT_DATA_AX, DB_IPORT_DATA_AY)",
        "m_wys_factory->swap_mult_operands(mac2, DB_IPORT_DATA_AX, DB_IPORT_DATA_AY)",
        "m_wys_factory->swap_mult_operands(mac3, DB_IPORT_DATA_AX, DB_IPORT_DATA_AY)"};
    // The group computes each cell's AX * AY: the second and third cell may have no other product.
    bool all_mode_9 = true;
    for (unsigned i = 0; i < 3; ++i) {
      const CDB_MAC_MODE_ENUM mode = m_mac_util->get_basic_mode(macs[i]);
      // The first cell must be in mode 9; the other two may also be in mode 2. The answer is
      // collected over all three cells and used after the loop.
      all_mode_9 = all_mode_9 && (mode == 9 || (i > 0 && mode == 2));
      get_operand_source(this, macs[i], DB_IPORT_DATA_AY, &infos[i]);
      // AY is looked at first, since a pre-adder there is already in its place and needs no
      // exchange.
      if (infos[i].source_mode == CDB_MAC_OP_SRC_PREADDER) continue;
      // The record is overwritten with that of AX. After a successful swap that operand sits on
      // AY, so the record again describes AY. Swaps remain even if the group is refused later; the
      // product is the same.
      if (get_operand_source(this, macs[i], DB_IPORT_DATA_AX, &infos[i]) &&
          infos[i].source_mode == CDB_MAC_OP_SRC_PREADDER &&
          !m_wys_factory->swap_mult_operands(macs[i], DB_IPORT_DATA_AX, DB_IPORT_DATA_AY))
        internal_error(k_swap_texts[i]);
    }
    if (!all_mode_9) continue;
    bool fit = true;
    // Widths are taken after the swaps, so they belong to the final places. The first cell may
    // have 26 bits on AY and 18 on AX, the other two 19 on AY and 25 on AX. A cell without a
    // pre-adder fails here as well.
    for (unsigned i = 0; i < 3; ++i) {
      const unsigned ay = m_mac_util->get_input_port_width(macs[i], DB_IPORT_DATA_AY);
      const unsigned ax = m_mac_util->get_input_port_width(macs[i], DB_IPORT_DATA_AX);
      fit = fit && infos[i].source_mode == CDB_MAC_OP_SRC_PREADDER &&
            (i == 0 ? ay <= 26 && ax <= 18 : ay <= 19 && ax <= 25);
    }
    if (!fit) continue;
    if (m_wys_factory->pack_preadder_coefs(macs[0], macs[1], macs[2], adders[0], adders[1], &infos[0], &infos[1],
                                           &infos[2]))
      ++packed;
  }
  tag_it(1, int(packed));
  return packed > 0;
}

// Goes over the cells one at a time, sorts each multiplier's operands so that a coefficient is on
// X and a pre-adder on Y, filters out combinations the cell cannot hold, and leaves the packing to
// pack_preadder_coef.
bool OPT_DSP_WYS::pack_preadders_and_coefficients() {
  unsigned packed = 0;
  bool changed = false;
  const bool f48 = m_wys_factory->m_family == 48;
  for (CDB_SGATE_WYSIWYG_GENERIC* cell : mac_cells(m_netlist)) {
    if (!m_mac_util->can_have_preadder_coefficient(cell)) continue;
    // A cell that already uses a pre-adder or a coefficient is not packed a second time.
    if (m_mac_util->is_preadder_used(cell) || m_mac_util->is_coefficient_used(cell)) continue;
    const bool two = cell->get_param_int(WYS_PARAM_BX_WIDTH) != 0;
    OPT_DSP_MAC_OPERAND_INFO ax, ay, bx, by;
    // A registered data port on either multiplier rules out the whole cell, which also meets the
    // precondition of swap_mult_operands.
    if (!get_operand_source(this, cell, DB_IPORT_DATA_AX, &ax) || !get_operand_source(this, cell, DB_IPORT_DATA_AY, &ay))
      continue;
    if (two && (!get_operand_source(this, cell, DB_IPORT_DATA_BX, &bx) ||
                !get_operand_source(this, cell, DB_IPORT_DATA_BY, &by)))
      continue;
    // With a ROM on Y and a sum on X both conditions hold and one exchange settles both. If the
    // two operands are of the same kind nothing is exchanged.
    auto swap_side = [&](unsigned xp, unsigned yp, OPT_DSP_MAC_OPERAND_INFO& x, OPT_DSP_MAC_OPERAND_INFO& y) {
      const bool want = (y.source_mode == CDB_MAC_OP_SRC_COEF && x.source_mode != CDB_MAC_OP_SRC_COEF) ||
                        (x.source_mode == CDB_MAC_OP_SRC_PREADDER && y.source_mode != CDB_MAC_OP_SRC_PREADDER);
      if (want && m_wys_factory->swap_mult_operands(cell, xp, yp)) {
        // The records must follow the operands, since the tests below and the packing go by port.
        // A refused swap leaves cell and records as they were.
        std::swap(x, y);
        changed = true;
      }
    };
    swap_side(DB_IPORT_DATA_AX, DB_IPORT_DATA_AY, ax, ay);
    if (two) swap_side(DB_IPORT_DATA_BX, DB_IPORT_DATA_BY, bx, by);
    // In family 48 a varying AX operand would have to give way to the pre-adder; this is tried in
    // modes 8, 9 and 10 only. A constant AX passes in any mode because it can become a
    // coefficient.
    if (f48 && ax.source_mode == CDB_MAC_OP_SRC_DIRECT) {
      const CDB_MAC_MODE_ENUM mode = m_mac_util->get_basic_mode(cell);
      if (!sutil_bus_is_constant(cell, DB_IPORT_DATA_AX, CDB_OPER_PORT_TYPE_O, false, nullptr) && mode != 8 &&
          mode != 9 && mode != 10)
        continue;
    }
    const bool a_both = ax.source_mode == CDB_MAC_OP_SRC_PREADDER && ay.source_mode == CDB_MAC_OP_SRC_PREADDER;
    const bool b_both = bx.source_mode == CDB_MAC_OP_SRC_PREADDER && by.source_mode == CDB_MAC_OP_SRC_PREADDER;
    // Sums on both factors are accepted only in family 48 in mode 7, and only when the second
    // multiplier has them too.
    if (a_both && !(f48 && b_both && m_mac_util->get_basic_mode(cell) == 7)) continue;
    // The cell has one pre-adder per multiplier, so two sums as factors must be the same adder: (a
    // + b) * (a + b) fits, (a + b) * (c + d) does not.
    if ((a_both && ax.source_node != ay.source_node) || (b_both && bx.source_node != by.source_node)) continue;
    // The two pre-adders of a cell have to work in the same direction, both adding or both
    // subtracting.
    if (ay.source_mode == CDB_MAC_OP_SRC_PREADDER && by.source_mode == CDB_MAC_OP_SRC_PREADDER &&
        rtl_oper_might_be_subtractor(ay.source_node) != rtl_oper_might_be_subtractor(by.source_node))
      continue;
    if (m_wys_factory->pack_preadder_coef(cell, &ax, &ay, &bx, &by)) {
      ++packed;
      changed = true;
    }
  }
  // The count covers packed cells only, while the return value is also true when operands were
  // merely exchanged.
  tag_it(4, int(packed));
  return changed;
}
