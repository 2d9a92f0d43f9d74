// Chain-out adders, chain-out accumulators and systolic pairs of MAC cells: the pass that finds
// them around the cells, the searches it uses (the adder a cell feeds, the cell at the other end
// of a chain, the accumulator shape of an adder) and the factory bodies that fold the adders and
// their registers into the cells.
#include <cstdio>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "algs_arith_mgr.h"
#include "cdb_mac.h"
#include "cdb_sgate_sys.h"
#include "msg_internal_error.h"
#include "opt_dsp_wys.h"
#include "opt_dsp_wys_factory.h"
#include "opt_msgs.h"
#include "sutil_adder.h"
#include "sutil_arith.h"
#include "sutil_bus.h"
#include "sutil_decsel.h"
#include "sutil_dsp.h"
#include "sutil_netlist.h"

namespace {

// Moves adders and registers that surround MAC cells into the cells by rewiring, in three phases:
// a pass queues candidate cells, searches describe the buses around a cell, and the factory
// methods set the cell's parameters and take over the fanouts. Each fold changes what the next
// search sees, so a chain adder folded first lets the accumulator behind it be found at the same
// cell. Within a fold the order is fixed: output register settings first, then the adder's results
// move to the cell, then the register stage behind them is absorbed. Some searches also swap ports
// or MUX inputs, and such swaps stay even if the search then fails.
constexpr unsigned k_result_bits = 64;

// The condition is evaluated exactly once, so a call with side effects may stand in it. The
// do/while form makes the macro a single statement, usable under an if without braces.
#define CHAIN_CHECK(cond, text)                                               \
  do {                                                                        \
    if (!(cond)) MSG_INTERNAL_ERROR::report(text, "OPT", __FILE__, __LINE__); \
  } while (0)

// Passes null through, so a search result can be tested without a separate null check.
CDB_SGATE_OPERATOR* as_op(CDB_SGATE_NODE* n) { return n ? n->cast_to_operator() : nullptr; }

// An ADDSUB answers false here. Code that accepts both kinds asks is_addsub as well.
bool is_add(const CDB_SGATE_NODE* n) {
  const CDB_SGATE_OPERATOR* op = n ? const_cast<CDB_SGATE_NODE*>(n)->cast_to_operator() : nullptr;
  return op && op->get_type() == CDB_OPER_ADDITION;
}

bool is_addsub(const CDB_SGATE_NODE* n) {
  const CDB_SGATE_OPERATOR* op = n ? const_cast<CDB_SGATE_NODE*>(n)->cast_to_operator() : nullptr;
  return op && op->get_type() == CDB_OPER_ADDSUB;
}

// An adder whose sum the cells can take: A + B, or A - B in the one-bit-wider subtractor form
// (the only subtraction rtl_oper_might_be_subtractor sees), or an ADDSUB. A subtraction by the
// carry-in, B - A, or the one-bit-wider form adding its +1 would be read as something else.
bool expressible_adder(const CDB_SGATE_NODE* n) {
  if (is_addsub(n)) return true;
  if (!is_add(n)) return false;
  bool b_negated = false;
  const bool pretty = sutil_is_pretty_sub(n, &b_negated);
  // An adder in the wider form must also be recognised as A - B with B negated, and one not in
  // that form must not look like a subtraction at all. Disagreement between the two tests refuses
  // the adder.
  return rtl_oper_might_be_subtractor(n) ? pretty && b_negated : !pretty;
}

// The result width of an adder, less the low bit of the subtractor form.
unsigned sum_width(CDB_SGATE_NODE* adder) {
  // This is the width compared with the 44 and 64 bit limits: a subtractor with 45 output bits
  // counts as 44 and still passes the smaller one.
  const CDB_SGATE_OPER_PORT_ENTRY* o = as_op(adder) ? as_op(adder)->get_port(CDB_OPER_PORT_TYPE_O) : nullptr;
  const unsigned w = o ? o->get_width() : 0;
  return rtl_oper_might_be_subtractor(adder) && w > 0 ? w - 1 : w;
}

// The index counts raw output bits, so in the subtractor form bit 0 is the extra low bit and the
// value starts at bit 1.
CDB_SGATE_OTERM* result_bit(CDB_SGATE_NODE* adder, unsigned i) {
  CDB_SGATE_OPER_PORT_ENTRY* o = as_op(adder) ? as_op(adder)->get_port(CDB_OPER_PORT_TYPE_O) : nullptr;
  return o && i < o->get_width() ? o->get_oterm(i) : nullptr;
}

// Serves as the filter for MAC cells: other nodes give null, while a MAC cell without the generic
// form is an internal error.
CDB_SGATE_WYSIWYG_GENERIC* generic_mac(CDB_SGATE_NODE* n) {
  CDB_SGATE_WYSIWYG* w = n ? n->cast_to_wysiwyg() : nullptr;
  if (!w || !cdb_is_mac_type(w->get_wysiwyg_type())) return nullptr;
  CDB_SGATE_WYSIWYG_GENERIC* g = cdb_cast_to_wysiwyg_generic(n);
  CHAIN_CHECK(g, "mac->cast_to_wysiwyg_generic()");
  return g;
}

// The input reads the given input's signal (the same driver or constant, the same inversion).
void copy_input(const CDB_SGATE_ITERM* from, CDB_SGATE_ITERM* to, bool invert) {
  if (from->get_source()) {
    from->get_source()->insert_fanout(to);
    // The comparison acts as an exclusive or: an inverted input copied with invert set arrives
    // uninverted. On the constant path an input without a driver counts as 0 unless it is tied to
    // 1.
    to->set_inverted(from->is_inverted() != invert);
  } else {
    to->set_constant(from->is_vcc() != invert);
  }
}

// The input is bound to something: connected in the netlist or through its parent atom input.
bool bound(const CDB_SGATE_ITERM* t) {
  return t && (t->is_connected() || (t->get_parent_input() && cdb_is_parent_connected(t)));
}

// Each bit of `from` hands its fanouts and its instance name to the cell terminal at the same
// position of `to`.
void move_results(const std::vector<CDB_SGATE_OTERM*>& from, CDB_SGATE_NODE* cell, const char* check) {
  CDB_SGATE_WYSIWYG* w = cell->cast_to_wysiwyg();
  for (size_t k = 0; k < from.size(); ++k) {
    CDB_SGATE_OTERM* o = from[k];
    // Unread bits are skipped before the terminal is looked up, so a result wider than the cell's
    // output passes as long as nobody reads the surplus bits.
    if (!o || !o->has_fanout()) continue;
    CDB_SGATE_OTERM* mac_oterm = w->get_oterm_by_type(DB_OPORT_DATA_OUT_A, unsigned(k));
    CHAIN_CHECK(mac_oterm, check);
    mac_oterm->adopt_fanouts(o);
    mac_oterm->swap_instance_name(o);
  }
}

// The register stage behind a result, now fed by the cell, becomes part of it: the cell terminal
// that drives each register takes the register's fanouts and name, and the register goes.
void absorb_stage(CDB_SGATE_NETLIST* netlist, const std::vector<CDB_SGATE_OTERM*>& stage, CDB_SGATE_NODE* cell,
                  const char* check) {
  // The cell must already drive the registers, so results are moved before this runs. The cell's
  // output register has to be configured too, or removing the stage would lose a clock cycle.
  for (CDB_SGATE_OTERM* q : stage) {
    const CDB_SGATE_ITERM* d = q->get_my_node()->get_input_term(CDB_DFF_D);
    // The matching terminal is found through the register's data input, so the order of the stage
    // list does not matter.
    CDB_SGATE_OTERM* mac_oterm = d ? d->get_source() : nullptr;
    CHAIN_CHECK(mac_oterm && mac_oterm->get_my_node() == cell, check);
    mac_oterm->adopt_fanouts(q);
    mac_oterm->swap_instance_name(q);
    sutil_isolate_orphaned_gates(q, netlist, false);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Searches
// ---------------------------------------------------------------------------------------------

CDB_SGATE_NODE* opt_dsp_get_dst_behind_one_stage(CDB_SGATE_NODE* node, unsigned port_kind, unsigned* port,
                                                 SUTIL_BUS_INFO* info) {
  *port = 0;
  *info = SUTIL_BUS_INFO();
  std::vector<CDB_SGATE_OTERM*> stage;
  // The whole bus has to go into registers and nowhere else, as a direct reader would see the
  // value a cycle early once the stage is folded in.
  if (!sutil_bus_to_pipeline_only(node, port_kind, CDB_OPER_PORT_TYPE_O, &stage, nullptr)) return nullptr;
  CDB_SGATE_NODE* dst = nullptr;
  for (const CDB_SGATE_OTERM* q : stage) {
    // All bits must be read, and by the same node. One unread register output or a second reader
    // ends the search.
    if (!q->has_fanout()) return nullptr;
    for (const CDB_SGATE_ITERM* f : q->fanouts()) {
      if (dst && f->get_my_node() != dst) return nullptr;
      dst = f->get_my_node();
    }
  }
  CDB_SGATE_OPERATOR* op = as_op(dst);
  if (!op) return nullptr;
  // The first reader of stage bit 0 identifies the port. The bus is then traced back from that
  // port, which proves that the port as a whole comes from the node and fills in the bus
  // information.
  const CDB_SGATE_ITERM* first = stage[0]->first_fanout();
  for (CDB_SGATE_OPER_PORT_ENTRY* p : op->port_entries()) {
    if (!p || p->get_dir() != CDB_OPER_PORT_DIR_IN) continue;
    for (unsigned i = 0; i < p->get_width(); ++i)
      if (p->get_iterm(i) == first) {
        unsigned kind = 0;
        if (sutil_get_bus_src(dst, DB_MAX_INPUT_PORT_TYPE, p->get_type(), &kind, info) != node) return nullptr;
        *port = p->get_type();
        return dst;
      }
  }
  return nullptr;
}

CDB_SGATE_NODE* opt_dsp_get_adder_fed_by_mac(CDB_SGATE_NODE* cell) {
  unsigned port = 0;
  SUTIL_BUS_INFO info;
  CDB_SGATE_NODE* a = sutil_get_bus_dst(cell, DB_OPORT_DATA_OUT_A, CDB_OPER_PORT_TYPE_O, &port, &info);
  if (!a || !sutil_is_perfect_sub_or_add(a) || !as_op(a)) return nullptr;
  // Addition commutes, so MAC + 5 can become 5 + MAC, which puts the cell on port B where the
  // folds expect it. The swap remains even if a later test returns null; the sum is unchanged.
  if (is_add(a) && port == CDB_OPER_PORT_TYPE_A && sutil_op_iport_is_constant(a, CDB_OPER_PORT_TYPE_B)) {
    sutil_swap_ports(as_op(a)->get_port(CDB_OPER_PORT_TYPE_A), as_op(a)->get_port(CDB_OPER_PORT_TYPE_B), false);
    // The port and bus information describe the state before the swap, so they have to be read
    // again.
    a = sutil_get_bus_dst(cell, DB_OPORT_DATA_OUT_A, CDB_OPER_PORT_TYPE_O, &port, &info);
  }
  if (!expressible_adder(a)) return nullptr;
  if (!info.m_complete || info.m_latency != 0 || port != CDB_OPER_PORT_TYPE_B) return nullptr;
  const CDB_SGATE_OTERM* bit0 = cell->cast_to_wysiwyg()->get_oterm_by_type(DB_OPORT_DATA_OUT_A, 0);
  // A result whose lowest bit has no reader is refused.
  return bit0 && bit0->has_fanout() ? a : nullptr;
}

CDB_SGATE_NODE* opt_dsp_get_chain_source_mac(CDB_SGATE_NODE* node, CDB_SGATE_NODE** middle_adder,
                                             SUTIL_BUS_INFO* bus_info) {
  auto fail = [&]() -> CDB_SGATE_NODE* {
    *middle_adder = nullptr;
    *bus_info = SUTIL_BUS_INFO();
    bus_info->m_complete = true;
    return nullptr;
  };
  *middle_adder = nullptr;
  unsigned kind = 0;
  SUTIL_BUS_INFO info;
  CDB_SGATE_NODE* src = sutil_get_bus_src(node, DB_MAX_INPUT_PORT_TYPE, CDB_OPER_PORT_TYPE_A, &kind, &info);
  // A cell can absorb one register stage at its output, so two or more stages on the way are too
  // many.
  if (!src || info.m_latency >= 2) return fail();
  CDB_SGATE_NODE* mac = nullptr;
  if (generic_mac(src)) {
    // With a register in between, the result may have no other reader: infer_chainout_adder turns
    // that stage into the cell's output register, which would delay a direct reader too.
    if (info.m_latency == 1 &&
        !sutil_bus_to_pipeline_only(src, DB_OPORT_DATA_OUT_A, CDB_OPER_PORT_TYPE_O, nullptr, nullptr))
      return fail();
    mac = src;
  } else {
    // Besides a cell, only an ADD may drive port A, and not the node itself, which would be an
    // accumulator loop.
    if (!is_add(src) || src == node) return fail();
    if (info.m_latency == 1 &&
        !sutil_bus_to_pipeline_only(src, DB_MAX_OUTPUT_PORT_TYPE, CDB_OPER_PORT_TYPE_O, nullptr, nullptr))
      return fail();
    *middle_adder = src;
    // Down port B through further adders to the cell at the end; a loop of adders ends the walk.
    CDB_SGATE_NODE* prev = src;
    SUTIL_BUS_INFO b;
    CDB_SGATE_NODE* cur = sutil_get_bus_src(src, DB_MAX_INPUT_PORT_TYPE, CDB_OPER_PORT_TYPE_B, &kind, &b);
    // With S = X + T and T = Y + M, the walk goes from S through T to the cell M and reports S as
    // the middle adder. The step limit catches longer loops that the direct comparisons miss.
    for (unsigned steps = 0; cur && is_add(cur); ++steps) {
      if (cur == prev || cur == node || steps > 1000) return fail();
      prev = cur;
      cur = sutil_get_bus_src(cur, DB_MAX_INPUT_PORT_TYPE, CDB_OPER_PORT_TYPE_B, &kind, &b);
    }
    if (!generic_mac(cur) || !b.m_complete || b.m_latency != 0) return fail();
    mac = cur;
  }
  const CDB_SGATE_OTERM* chain_out = mac->cast_to_wysiwyg()->get_oterm_by_type(DB_OPORT_MAC_CHAIN_OUT, 0);
  // Bit 0 stands for the whole chain output. A chain output that is already used cannot feed a
  // second cell.
  if (chain_out && chain_out->has_fanout()) return fail();
  *bus_info = info;
  return mac;
}

CDB_SGATE_NODE* opt_dsp_get_chain_input_mac(CDB_SGATE_NODE* cell) {
  CDB_SGATE_WYSIWYG* w = cell ? cell->cast_to_wysiwyg() : nullptr;
  const CDB_SGATE_ITERM* t = w ? w->get_iterm_by_type(DB_IPORT_MAC_CHAIN_IN, 0) : nullptr;
  // An unconnected or constant chain input means that the cell is the top of its chain, and null
  // is returned. A driver that is not a WYSIWYG cell is an internal error.
  if (!bound(t) || !t->get_source()) return nullptr;
  CDB_SGATE_NODE* fanin_node = t->get_source()->get_my_node();
  CHAIN_CHECK(fanin_node && fanin_node->is_wysiwyg(), "fanin_node && fanin_node->is_wysiwyg()");
  return fanin_node;
}

CDB_SGATE_NODE* opt_dsp_get_chain_output_mac(CDB_SGATE_NODE* cell) {
  CDB_SGATE_WYSIWYG* w = cell ? cell->cast_to_wysiwyg() : nullptr;
  const CDB_SGATE_OTERM* o = w ? w->get_oterm_by_type(DB_OPORT_MAC_CHAIN_OUT, 0) : nullptr;
  // Mirrors the input search, again judging the chain by bit 0; null marks the lowest cell of a
  // chain.
  const CDB_SGATE_ITERM* f = o ? o->first_fanout() : nullptr;
  if (!f) return nullptr;
  CDB_SGATE_NODE* fanout_node = f->get_my_node();
  CHAIN_CHECK(fanout_node && fanout_node->is_wysiwyg(), "fanout_node && fanout_node->is_wysiwyg()");
  return fanout_node;
}

// Negating a chained sum means negating all its products: acc - (P1 + P2) becomes acc - P1 - P2.
// Null is accepted and changes nothing.
void opt_dsp_toggle_chain_negates(CDB_SGATE_NODE* cell) {
  for (unsigned steps = 0; cell; ++steps) {
    CDB_SGATE_ITERM* neg_iterm = cell->cast_to_wysiwyg()->get_iterm_by_type(DB_IPORT_MAC_NEGATE, 0);
    // A negate input driven by a signal cannot be flipped as a constant. check_chain_fanout rules
    // this out beforehand for the callers that subtract a chain.
    CHAIN_CHECK(neg_iterm && neg_iterm->is_vcc_or_gnd(), "neg_iterm->is_vcc_or_gnd()");
    neg_iterm->set_constant(!neg_iterm->is_vcc());
    const CDB_SGATE_ITERM* in = cell->cast_to_wysiwyg()->get_iterm_by_type(DB_IPORT_MAC_CHAIN_IN, 0);
    if (!in || !in->get_source()) break;
    CDB_SGATE_NODE* fanin_node = in->get_source()->get_my_node();
    CHAIN_CHECK(fanin_node && fanin_node->is_wysiwyg(), "fanin_node && fanin_node->is_wysiwyg()");
    // A chain is a list of cells; one that comes back to itself is no chain.
    CHAIN_CHECK(steps < 100000, "chain of MAC cells without a top");
    cell = fanin_node;
  }
}

bool opt_dsp_get_accumulator_info(CDB_SGATE_NODE* adder, bool* descending, OPT_SECONDARY_SIGNALS* signals,
                                  CDB_SGATE_ITERM** accum_ena, CDB_SGATE_ITERM** preload_ena, int* preload_position,
                                  bool* double_accum) {
  auto clear = [&]() {
    *descending = false;
    *signals = OPT_SECONDARY_SIGNALS();
    *accum_ena = nullptr;
    *preload_ena = nullptr;
    *preload_position = -1;
    *double_accum = false;
  };
  auto fail = [&]() {
    clear();
    return false;
  };
  clear();
  CDB_SGATE_OPERATOR* op = as_op(adder);
  if (!op) return false;
  *descending = rtl_oper_might_be_subtractor(adder);
  // A constant on port B is a load value, so it moves to port A, where the loop below looks for
  // it. An ADDSUB is left alone because its operands do not commute when it subtracts.
  if (op->get_type() != CDB_OPER_ADDSUB && sutil_op_iport_is_constant(adder, CDB_OPER_PORT_TYPE_B))
    sutil_swap_ports(op->get_port(CDB_OPER_PORT_TYPE_A), op->get_port(CDB_OPER_PORT_TYPE_B), false);
  CDB_SGATE_OPER_PORT_ENTRY* pa = op->get_port(CDB_OPER_PORT_TYPE_A);
  // The low bit of the subtractor form carries no data, so the scan and the load position both
  // start one bit higher.
  const unsigned b0 = *descending ? 1 : 0;
  if (!pa || pa->get_width() <= b0) return fail();
  // The first data bit decides the shape: a MUX between load and feedback, a direct register
  // feedback, or a load value without feedback. Later bits must have the same shape.
  enum CLASS { MUX, REG, LOAD };
  CLASS first = LOAD;
  for (unsigned i = b0; i < pa->get_width(); ++i) {
    CDB_SGATE_ITERM* t = pa->get_iterm(i);
    if (!t || !t->is_connected()) return fail();
    CDB_SGATE_OTERM* own = result_bit(adder, i);
    CDB_SGATE_OTERM* drv = t->get_source();
    CDB_SGATE_NODE* dn = drv ? drv->get_my_node() : nullptr;
    CLASS cls = LOAD;
    CDB_SGATE_ITERM* load = nullptr;
    CDB_SGATE_ITERM* feedback = nullptr;
    // The MUX may feed this bit alone, since its data inputs and select may be exchanged and it is
    // bypassed after the fold.
    if (dn && dn->get_sgate_type() == CDB_SGATE_MUX_ENUM && drv->has_fanout_exactly(1) &&
        dn->get_input_term(CDB_MUX_SEL) && dn->get_input_term(CDB_MUX_SEL)->is_connected()) {
      cls = MUX;
      CDB_SGATE_ITERM* d0 = dn->get_input_term(CDB_MUX_D0);
      CDB_SGATE_ITERM* d1 = dn->get_input_term(CDB_MUX_D1);
      CDB_SGATE_ITERM* sel = dn->get_input_term(CDB_MUX_SEL);
      // The feedback goes on data1: a select inverted reads the exchanged data inputs the same.
      if (own && sutil_get_non_dff_src(d0) == own) {
        // Exchanging the data inputs and inverting the select keeps the MUX function. Afterwards
        // select 1 means accumulate for all bits, so the select can drive the cell's accumulate
        // input directly.
        if (sel->get_source())
          sel->toggle_inverted();
        else
          sel->set_constant(!sel->is_vcc());
        sutil_swap_iterm_connections(d0, d1);
      }
      if (i == b0) {
        *accum_ena = sel;
      } else {
        const CDB_SGATE_ITERM* e = *accum_ena;
        // One enable serves the whole cell, so the select of each further bit must be the same
        // signal with the same inversion, or the same constant.
        const bool same = e->get_source()
                              ? sel->get_source() == e->get_source() && sel->is_inverted() == e->is_inverted()
                              : !sel->get_source() && sel->is_vcc() == e->is_vcc();
        if (!same) return fail();
      }
      load = d0;
      feedback = d1;
    } else if (dn && dn->get_sgate_type() == CDB_SGATE_DFF_ENUM && own && sutil_get_non_dff_src(t) == own) {
      cls = REG;
      feedback = t;
    } else {
      load = t;
    }
    if (i == b0)
      first = cls;
    else if (cls != first)
      return fail();
    if (load) {
      if (!load->is_connected()) return fail();
      if (!load->is_gnd()) {
        // The cell can set one load bit, so a second bit that is not 0 refuses the adder. A load
        // value of 8 gives position 3; in the subtractor form that is port bit 4 less 1.
        if (*preload_position >= 0) return fail();
        *preload_position = static_cast<int>(i - b0);
        // For a constant 1 the enable stays null, and the factory ties the preload input high.
        if (!load->is_vcc()) *preload_ena = load;
      }
    }
    if (feedback) {
      CDB_SGATE_OTERM* q = feedback->get_source();
      CDB_SGATE_NODE* reg = q ? q->get_my_node() : nullptr;
      // One set of control signals is collected across all bits, and a register that does not
      // agree with it ends the search.
      if (!reg || reg->get_sgate_type() != CDB_SGATE_DFF_ENUM || !opt_check_reg_secondary(reg, signals)) return fail();
      CDB_SGATE_OTERM* reached = reg->get_input_term(CDB_DFF_D)->get_source();
      if (!reached) return fail();
      CDB_SGATE_NODE* second = reached->get_my_node();
      const CDB_SGATE_ITERM* second_d =
          second->get_sgate_type() == CDB_SGATE_DFF_ENUM ? second->get_input_term(CDB_DFF_D) : nullptr;
      // A second register is part of the loop only if its driver feeds nothing else and its
      // controls agree with the first.
      if (second_d && second_d->get_source() && second_d->get_source()->has_fanout_exactly(1) &&
          opt_check_reg_secondary(second, signals)) {
        // Bit b0 settles whether the loop has one or two registers. A bit with a different depth
        // is refused, as the cell has one setting for all bits.
        if (i == b0)
          *double_accum = true;
        else if (!*double_accum)
          return fail();
        reached = second_d->get_source();
      } else if (*double_accum) {
        return fail();
      }
      // The loop must close on this adder's own bit, and that bit may feed the loop register
      // alone. Other logic reads the accumulated value behind the register.
      if (!reached->has_fanout_exactly(1) || reached != own) return fail();
    }
  }
  // No feedback was found, so this is no accumulator, but the load position and enable are kept:
  // the pass can still fold an adder that merely adds one constant or gated bit. They are saved
  // first because clear() erases them.
  if (first == LOAD) {
    const int position = *preload_position;
    CDB_SGATE_ITERM* ena = *preload_ena;
    const bool desc = *descending;
    clear();
    *descending = desc;
    *preload_position = position;
    *preload_ena = ena;
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// The pass
// ---------------------------------------------------------------------------------------------

// Folds the adders around MAC cells into the cells: an adder of two cells' results becomes the
// lower cell's chain-out adder (the upper cell's chain output feeds it), an adder that
// accumulates a cell's result in a register loop becomes the cell's accumulator, and two cells
// whose results meet in an adder through one register level become one systolic cell. Each
// candidate cell is tried once; a cell whose chain partner is still to be tried goes back to the
// end of the list, at most as often as the list was long (two cells waiting for each other are
// given up with a debug line). The adders and registers folded in are left to the sweep. Cost:
// linear in the cells, each search linear in the buses it reads.
bool OPT_DSP_WYS::infer_chainout() {
  if (!m_netlist || !m_wys_factory || !m_mac_util) return false;
  enum : int { FLAG_NONE = 0, FLAG_CHAIN = 1, FLAG_SYSTOLIC = 2 };
  std::unordered_map<uint32_t, int> flag;
  std::unordered_map<uint32_t, unsigned> returns;
  std::deque<CDB_SGATE_NODE*> work;
  for (auto it = m_netlist->begin_node_list(); it != m_netlist->end_node_list(); ++it) {
    CDB_SGATE_NODE* n = *it;
    if (!generic_mac(n)) continue;
    // This test comes before the systolic one, so a mode 2 cell that can have a chain-out adder or
    // accumulator is never tried as systolic.
    if (m_mac_util->can_have_chainout_adder(n) || m_mac_util->can_have_chainout_accum(n)) {
      flag[n->get_id()] = FLAG_CHAIN;
      work.push_back(n);
    } else if (m_mac_util->get_basic_mode(n) == 2) {
      flag[n->get_id()] = FLAG_SYSTOLIC;
      work.push_back(n);
    } else {
      flag[n->get_id()] = FLAG_NONE;
    }
  }
  const unsigned max_returns = static_cast<unsigned>(work.size());
  auto flag_of = [&](CDB_SGATE_NODE* n) {
    auto f = n ? flag.find(n->get_id()) : flag.end();
    return f == flag.end() ? FLAG_NONE : f->second;
  };
  // Without an arithmetic manager this answers false, and since all folds below require it, the
  // pass then changes nothing.
  auto same = [&](CDB_SGATE_NODE* a, CDB_SGATE_NODE* b) {
    return m_arith_mgr && m_arith_mgr->in_same_computation(a, b);
  };
  const bool family_48 = m_wys_factory->m_family == 48;
  bool changed = false;
  while (!work.empty()) {
    CDB_SGATE_NODE* m = work.front();
    work.pop_front();
    // References into an unordered_map survive insertions, so f stays valid when other cells'
    // flags are written later in the round.
    int& f = flag[m->get_id()];
    // The width limit belongs to this cell's round. It drops to 44 for a mode 5 source and is
    // still in force when the accumulator is tested afterwards.
    unsigned limit = 64;
    bool back = false;
    auto send_back = [&]() {
      // With three cells queued at the start, a cell can go back three times; the fourth request
      // drops it, which guarantees an end when cells wait for each other.
      if (returns[m->get_id()]++ < max_returns) {
        back = true;
        work.push_back(m);
      } else {
        opt_debug("Chainout: mac %s waits for a cell that waits for it; given up", m->get_string_hpath().c_str());
      }
    };
    // A cell already used as the lower half of a systolic pair is still in the queue, but its flag
    // was cleared and it is skipped here.
    if (f == FLAG_NONE) continue;
    // An adder behind a registered result cannot move in front of that register, so the cell is
    // done.
    if (m_mac_util->is_output_port_registered(m, DB_OPORT_DATA_OUT_A)) {
      f = FLAG_NONE;
      continue;
    }
    if (f == FLAG_CHAIN) {
      if (m_mac_util->can_have_chainout_adder(m) && !m_mac_util->is_chainout_adder_used(m)) {
        CDB_SGATE_NODE* a = opt_dsp_get_adder_fed_by_mac(m);
        if (a && same(a, m)) {
          CDB_SGATE_NODE* middle = nullptr;
          SUTIL_BUS_INFO info;
          CDB_SGATE_NODE* src = opt_dsp_get_chain_source_mac(a, &middle, &info);
          if (middle) {
            // Once the source cell has absorbed the adder in between, it will drive port A itself,
            // so it pays to wait as long as the source is still to be tried.
            if (flag_of(src) != FLAG_NONE) send_back();
          } else if (src && m_mac_util->can_feed_chainout_adder(src) && same(src, a) &&
                     !(m_mac_util->is_output_port_registered(src, DB_OPORT_DATA_OUT_A) && info.m_latency == 1)) {
            if (m_mac_util->get_basic_mode(src) == 5) limit = 44;
            if (sum_width(a) <= limit) {
              // If the factory refuses, no chain exists and the full width is available again for
              // the accumulator.
              if (m_wys_factory->infer_chainout_adder(src, m, a, info.m_latency))
                changed = true;
              else
                limit = 64;
            }
          }
        }
      }
      if (m_mac_util->can_have_chainout_accum(m) && !m_mac_util->is_chainout_accum_used(m)) {
        // The search is repeated because a chain adder folded just above has handed its readers to
        // this cell, so a different adder may follow now.
        CDB_SGATE_NODE* a = opt_dsp_get_adder_fed_by_mac(m);
        if (a && same(a, m)) {
          bool desc = false, dbl = false;
          OPT_SECONDARY_SIGNALS signals;
          CDB_SGATE_ITERM* accum_ena = nullptr;
          CDB_SGATE_ITERM* preload_ena = nullptr;
          int position = -1;
          const bool accum =
              opt_dsp_get_accumulator_info(a, &desc, &signals, &accum_ena, &preload_ena, &position, &dbl);
          // A loop with two registers is not folded on family 48. Without a loop, a single load
          // bit is enough.
          bool ok = !(accum && dbl && family_48) && (accum || position >= 0);
          // An ADDSUB would drive the negate input with a signal, but that input already holds the
          // sign of the chain adder.
          if (ok && is_addsub(a) && m_mac_util->is_chainout_adder_used(m)) ok = false;
          if (ok && m_mac_util->is_chainout_adder_used(m) && rtl_oper_might_be_subtractor(a)) {
            CDB_SGATE_NODE* up = opt_dsp_get_chain_input_mac(m);
            // Subtracting the cell's result also subtracts what came down the chain, so the cells
            // above must tolerate a change of sign.
            ok = !up || m_wys_factory->check_chain_fanout(up);
          }
          if (ok && sum_width(a) <= limit &&
              m_wys_factory->infer_normal_chainout_accum(m, a, desc, accum, dbl, accum_ena, preload_ena, position,
                                                         false))
            changed = true;
        }
      }
      // A cell that was sent back keeps its flag, or it would be skipped when its turn comes
      // again.
      if (!back) f = FLAG_NONE;
      continue;
    }
    if (f != FLAG_SYSTOLIC)
      MSG_INTERNAL_ERROR::report("Unknown chainout add/acc inferencing flag", "OPT", __FILE__, __LINE__);
    // Systolic mode: every refusal below clears the flag.
    f = FLAG_NONE;
    CDB_SGATE_NODE* a = opt_dsp_get_adder_fed_by_mac(m);
    CDB_SGATE_NODE* src = nullptr;
    CDB_SGATE_NODE* top_adder = nullptr;
    CDB_SGATE_NODE* start = m;
    // The adder above is optional: without one, or with an ADDSUB, the cell starts a new systolic
    // chain and its own result is followed.
    if (a && !is_addsub(a)) {
      CDB_SGATE_NODE* middle = nullptr;
      SUTIL_BUS_INFO info;
      src = opt_dsp_get_chain_source_mac(a, &middle, &info);
      if (src && flag_of(src) != FLAG_NONE) {
        send_back();
        // The flag was cleared on entry and has to be restored for the retry. A cell that has used
        // up its returns stays cleared.
        if (back) flag[m->get_id()] = FLAG_SYSTOLIC;
        continue;
      }
      // The source must already be in mode 5, the mode infer_systolic_mode sets, so systolic
      // chains grow from the top down.
      if (middle || !src || info.m_latency != 0 || m_mac_util->get_basic_mode(src) != 5 || !same(a, m) || !same(a, src))
        continue;
      top_adder = a;
      start = a;
    }
    unsigned port = 0;
    SUTIL_BUS_INFO binfo;
    // The shape looked for is reg(reg(source + top product) + bottom product): the upper sum
    // arrives at port A through one register, and the bottom product at port B directly.
    CDB_SGATE_NODE* bottom_adder = opt_dsp_get_dst_behind_one_stage(
        start, start == m ? DB_OPORT_DATA_OUT_A : DB_MAX_OUTPUT_PORT_TYPE, &port, &binfo);
    if (!is_add(bottom_adder) || !expressible_adder(bottom_adder) || port != CDB_OPER_PORT_TYPE_A ||
        !binfo.m_complete || binfo.m_latency != 1 || !same(bottom_adder, m))
      continue;
    OPT_SECONDARY_SIGNALS systolic_reg = binfo.m_signals;
    unsigned kind = 0;
    SUTIL_BUS_INFO cinfo;
    CDB_SGATE_NODE* bottom =
        sutil_get_bus_src(bottom_adder, DB_MAX_INPUT_PORT_TYPE, CDB_OPER_PORT_TYPE_B, &kind, &cinfo);
    // The bottom cell must be a different cell, must not be used up, and must have no output
    // register, because its operands are about to move into the top cell.
    if (!generic_mac(bottom) || bottom == m || kind != DB_OPORT_DATA_OUT_A || !cinfo.m_complete ||
        cinfo.m_latency != 0 || flag_of(bottom) != FLAG_SYSTOLIC ||
        m_mac_util->is_output_port_registered(bottom, DB_OPORT_DATA_OUT_A) || !same(bottom, bottom_adder))
      continue;
    // The accumulating adder behind the bottom adder, if any.
    CDB_SGATE_NODE* accum_adder = nullptr;
    bool desc = false, dbl = false, accum = false;
    OPT_SECONDARY_SIGNALS signals;
    CDB_SGATE_ITERM* accum_ena = nullptr;
    CDB_SGATE_ITERM* preload_ena = nullptr;
    int position = -1;
    {
      unsigned p = 0;
      SUTIL_BUS_INFO ainfo;
      CDB_SGATE_NODE* c = sutil_get_bus_dst(bottom_adder, DB_MAX_OUTPUT_PORT_TYPE, CDB_OPER_PORT_TYPE_O, &p, &ainfo);
      unsigned hot = 0;
      // A constant with a single 1 on port B is a load value. Swapping it to port A puts the sum
      // on port B, as for an accumulator, and the search is repeated for the new port.
      if (is_add(c) && p == CDB_OPER_PORT_TYPE_A &&
          sutil_port_is_one_hot(as_op(c)->get_port(CDB_OPER_PORT_TYPE_B), &hot)) {
        sutil_swap_ports(as_op(c)->get_port(CDB_OPER_PORT_TYPE_A), as_op(c)->get_port(CDB_OPER_PORT_TYPE_B), false);
        c = sutil_get_bus_dst(bottom_adder, DB_MAX_OUTPUT_PORT_TYPE, CDB_OPER_PORT_TYPE_O, &p, &ainfo);
      }
      // An ADDSUB would set the negate input from its control, which the systolic cell already
      // uses for the bottom product's sign: it stays an adder.
      if (is_add(c) && expressible_adder(c) && p == CDB_OPER_PORT_TYPE_B && ainfo.m_complete && ainfo.m_latency == 0) {
        accum = opt_dsp_get_accumulator_info(c, &desc, &signals, &accum_ena, &preload_ena, &position, &dbl);
        // Either a loop or a load bit qualifies, with the same family 48 exception as in the
        // normal accumulator case.
        if (same(c, bottom_adder) && ((accum && !(dbl && family_48)) || position >= 0)) accum_adder = c;
        // An accumulator that subtracts would flip the signs up the source chain. If that is
        // impossible, the pair is still folded and the accumulating adder stays outside.
        if (accum_adder && desc && src && !m_wys_factory->check_chain_fanout(src)) accum_adder = nullptr;
      }
      if (!accum_adder) {
        accum = dbl = desc = false;
        accum_ena = preload_ena = nullptr;
        position = -1;
      }
    }
    CDB_SGATE_NODE* last = accum_adder ? accum_adder : bottom_adder;
    OPT_SECONDARY_SIGNALS out_signals;
    // The final result needs a register stage of its own with the same clock, enable and clear as
    // the systolic one, because that stage becomes the cell's output register.
    if (!sutil_bus_to_pipeline_only(last, DB_MAX_OUTPUT_PORT_TYPE, CDB_OPER_PORT_TYPE_O, nullptr, &out_signals) ||
        !opt_compare_secondary_signals(out_signals, systolic_reg))
      continue;
    // All sums folded into a systolic cell are held to 44 bits, counted without the subtractor's
    // low bit.
    if (sum_width(bottom_adder) > 44 || (top_adder && sum_width(top_adder) > 44) ||
        (accum_adder && sum_width(accum_adder) > 44))
      continue;
    // Cleared before the attempt, so the bottom cell is not tried by itself later, even if the
    // factory refuses.
    flag[bottom->get_id()] = FLAG_NONE;
    if (m_wys_factory->infer_systolic_mode(src, top_adder, m, &systolic_reg, bottom_adder, bottom, accum_adder, desc,
                                           accum, dbl, accum_ena, preload_ena, position))
      changed = true;
  }
  return changed;
}

// ---------------------------------------------------------------------------------------------
// The cell of families 48, 8 and 41
// ---------------------------------------------------------------------------------------------

void opt_dsp_register_mac_output(OPT_DSP_WYS_FACTORY* factory, CDB_SGATE_NODE* cur_mac,
                                 const OPT_SECONDARY_SIGNALS& signals) {
  // A cell has one output register, so callers must make sure it is unused before they come here.
  CHAIN_CHECK(!factory->m_mac_util->is_output_port_registered(cur_mac, DB_OPORT_DATA_OUT_A),
              "!m_mac_util->is_output_port_registered(cur_mac, DB_OPORT_DATA_OUT_A)");
  CDB_SGATE_WYSIWYG_GENERIC* g = cdb_cast_to_wysiwyg_generic(cur_mac);
  CHAIN_CHECK(g, "mac->cast_to_wysiwyg_generic()");
  g->set_param_string(WYS_PARAM_OUTPUT_CLOCK, cdb_mac_clock_text(1));
  CDB_SGATE_ITERM* iterm = g->get_iterm_by_type(DB_IPORT_MAC_CLK, 0);
  CHAIN_CHECK(iterm, "iterm");
  // Clock terminal 0 must not carry a signal yet, as it is overwritten.
  CHAIN_CHECK(!iterm->is_connected() || iterm->is_vcc_or_gnd(), "!iterm->is_connected() || iterm->is_vcc_or_gnd()");
  sutil_copy_fanin(signals.clock_iterm, iterm);
  iterm = g->get_iterm_by_type(DB_IPORT_MAC_ENA, 0);
  CHAIN_CHECK(iterm, "iterm");
  // A stage without an enable is always enabled, and one without a clear is never cleared, so the
  // missing signals become 1 and 0.
  if (signals.ena_iterm)
    sutil_copy_fanin(signals.ena_iterm, iterm);
  else
    iterm->set_vcc();
  // The clear goes to terminal 1, while clock and enable use terminal 0.
  iterm = g->get_iterm_by_type(DB_IPORT_MAC_CLR, 1);
  CHAIN_CHECK(iterm, "iterm");
  if (signals.clr_iterm)
    sutil_copy_fanin(signals.clr_iterm, iterm);
  else
    iterm->set_gnd();
}

bool OPT_DSP_WYS_FACTORY_TARNWICKV::infer_chainout_adder(CDB_SGATE_NODE* src_mac, CDB_SGATE_NODE* cur_mac,
                                                         CDB_SGATE_NODE* adder, uint32_t src_to_adder_latency) {
  CHAIN_CHECK(src_to_adder_latency < 2, "src_to_adder_latency < 2");
  const bool sub = rtl_oper_might_be_subtractor(adder);
  CDB_SGATE_NETLIST* netlist = adder->get_netlist();
  // The register between the source and port A becomes the source's output register. Both refusals
  // come before the first change, so false leaves the netlist as it was.
  if (src_to_adder_latency == 1) {
    std::vector<CDB_SGATE_OTERM*> stage;
    OPT_SECONDARY_SIGNALS signals;
    if (!sutil_bus_to_pipeline_only(src_mac, DB_OPORT_DATA_OUT_A, CDB_OPER_PORT_TYPE_O, &stage, &signals) ||
        m_mac_util->is_output_port_registered(src_mac, DB_OPORT_DATA_OUT_A))
      return false;
    opt_dsp_register_mac_output(this, src_mac, signals);
    absorb_stage(netlist, stage, src_mac, "mac_oterm && mac_oterm->get_my_node() == src_mac");
  }
  opt_dsp_connect_chain(src_mac, cur_mac);
  CDB_SGATE_WYSIWYG_GENERIC* cur = cdb_cast_to_wysiwyg_generic(cur_mac);
  CHAIN_CHECK(cur && !cur->get_param_bool(WYS_PARAM_USE_CHAINADDER_ENUM),
              "!cur_mac->cast_to_wysiwyg_generic()->get_param_bool (WYS_PARAM_USE_CHAINADDER_ENUM)");
  cur->set_param_bool(WYS_PARAM_USE_CHAINADDER_ENUM, true);
  CDB_SGATE_ITERM* negate = cur->fetch_create_iterm(DB_IPORT_MAC_NEGATE, 0);
  if (is_addsub(adder)) {
    CDB_SGATE_OPER_PORT_ENTRY* c = as_op(adder)->get_port(CDB_OPER_PORT_TYPE_ADDSUB);
    CDB_SGATE_ITERM* addnsub_iterm = c && c->get_width() ? c->get_iterm(0) : nullptr;
    CHAIN_CHECK(addnsub_iterm, "addnsub_iterm");
    // The ADDSUB control is 1 for an addition, while negate is 1 for a subtraction, hence the
    // inversion.
    copy_input(addnsub_iterm, negate, true);
  } else {
    negate->set_constant(sub);
  }
  CDB_SGATE_OPER_PORT_ENTRY* o = as_op(adder)->get_port(CDB_OPER_PORT_TYPE_O);
  // In the subtractor form output bit 1 goes to cell bit 0, bit 2 to bit 1 and so on; bit 0
  // carries no data.
  for (unsigned bit = sub ? 1 : 0; bit < o->get_width(); ++bit) {
    CDB_SGATE_OTERM* from = o->get_oterm(bit);
    CDB_SGATE_OTERM* mac_oterm = cur->get_oterm_by_type(DB_OPORT_DATA_OUT_A, bit - (sub ? 1 : 0));
    // The terminal is checked before unread bits are skipped, so here the full sum width has to
    // fit the cell's output.
    CHAIN_CHECK(mac_oterm, "mac_oterm");
    if (!from || !from->has_fanout()) continue;
    mac_oterm->adopt_fanouts(from);
    mac_oterm->swap_instance_name(from);
  }
  // With its fanouts handed over, the adder is unread and can be detached, starting from its
  // lowest output bit.
  sutil_isolate_orphaned_gates(o->get_oterm(0), netlist, false);
  opt_debug("Inferred Chainout-adder on mac %s", cur_mac->get_string_hpath().c_str());
  return true;
}

bool OPT_DSP_WYS_FACTORY_TARNWICKV::infer_normal_chainout_accum(CDB_SGATE_NODE* top_mac, CDB_SGATE_NODE* accum_adder,
                                                                bool descending, bool do_accum, bool double_accum,
                                                                CDB_SGATE_ITERM* accum_ena,
                                                                CDB_SGATE_ITERM* preload_ena, int preload_ena_position,
                                                                bool systolic) {
  CDB_SGATE_WYSIWYG_GENERIC* top = cdb_cast_to_wysiwyg_generic(top_mac);
  CHAIN_CHECK(top, "mac->cast_to_wysiwyg_generic()");
  std::vector<CDB_SGATE_OTERM*> mac_oterms, ext_oterms, stage;
  // The buses are collected before anything is rewired, and a failure here leaves the cell
  // untouched.
  if (m_mac_util->is_output_port_registered(top_mac, DB_OPORT_DATA_OUT_A) ||
      !sutil_get_bus_src_oterms(top_mac, DB_OPORT_DATA_OUT_A, CDB_OPER_PORT_TYPE_O, mac_oterms) ||
      !sutil_get_bus_src_oterms(accum_adder, DB_MAX_OUTPUT_PORT_TYPE, CDB_OPER_PORT_TYPE_O, ext_oterms))
    return false;
  CDB_SGATE_NETLIST* netlist = accum_adder->get_netlist();
  // An adder that merely loads a constant outside a systolic pair has no register to absorb. The
  // stage list then stays empty and absorb_stage does nothing.
  if (do_accum || systolic) {
    OPT_SECONDARY_SIGNALS signals;
    if (!sutil_bus_to_pipeline_only(accum_adder, DB_MAX_OUTPUT_PORT_TYPE, CDB_OPER_PORT_TYPE_O, &stage, &signals))
      return false;
    opt_dsp_register_mac_output(this, top_mac, signals);
  }
  CDB_SGATE_ITERM* iterm = top->fetch_create_iterm(DB_IPORT_MAC_NEGATE, 0);
  if (is_addsub(accum_adder)) {
    // The control signal replaces whatever negate holds, so an earlier sign setting other than 0
    // would be lost.
    CHAIN_CHECK(!cdb_is_connected(iterm) || iterm->is_gnd(), "!cdb_is_connected(iterm) || iterm->is_gnd()");
    CDB_SGATE_OPER_PORT_ENTRY* c = as_op(accum_adder)->get_port(CDB_OPER_PORT_TYPE_ADDSUB);
    CDB_SGATE_ITERM* addnsub_iterm = c && c->get_width() ? c->get_iterm(0) : nullptr;
    CHAIN_CHECK(addnsub_iterm, "addnsub_iterm");
    copy_input(addnsub_iterm, iterm, true);
  } else if (!descending) {
    if (!cdb_is_connected(iterm)) iterm->set_gnd();
  } else {
    // Subtracting the result flips a sign that may already be set: a chain adder that subtracts
    // left negate at 1, and it returns to 0 here.
    if (!cdb_is_connected(iterm))
      iterm->set_vcc();
    else if (iterm->get_source())
      iterm->toggle_inverted();
    else
      iterm->set_constant(!iterm->is_vcc());
    // The value from the chain is subtracted as well, so the signs of all cells above change with
    // this one.
    if (m_mac_util->is_chainout_adder_used(top_mac)) opt_dsp_toggle_chain_negates(opt_dsp_get_chain_input_mac(top_mac));
  }
  CDB_SGATE_ITERM* acc = top->fetch_create_iterm(DB_IPORT_MAC_ACCUMULATE, 0);
  if (do_accum) {
    // A null enable means that the feedback is direct, with no MUX, and the cell accumulates in
    // every enabled cycle.
    if (accum_ena)
      sutil_copy_fanin(accum_ena, acc);
    else
      acc->set_vcc();
    if (double_accum) top->set_param_bool(WYS_PARAM_DOUBLE_ACCUM, true);
  } else {
    acc->set_gnd();
  }
  CDB_SGATE_ITERM* pre = top->fetch_create_iterm(DB_IPORT_MAC_PRELOAD, 0);
  // The position chooses which result bit the preload sets, such as 3 for the value 8; a negative
  // position switches the preload off.
  if (preload_ena_position >= 0) {
    top->set_param_int(WYS_PARAM_PRELOAD_POSITION, preload_ena_position);
    if (preload_ena)
      sutil_copy_fanin(preload_ena, pre);
    else
      pre->set_vcc();
  } else {
    pre->set_gnd();
  }
  // The order matters: only after this step does the cell drive the loop registers, which
  // absorb_stage checks.
  move_results(ext_oterms, top_mac, "mac_oterm");
  absorb_stage(netlist, stage, top_mac, "mac_oterm && mac_oterm->get_my_node() == top_mac");
  sutil_isolate_orphaned_gates(result_bit(accum_adder, 0), netlist, false);
  opt_debug("Inferred Chainout-accum on mac %s", top_mac->get_string_hpath().c_str());
  return true;
}

bool OPT_DSP_WYS_FACTORY_TARNWICKV::infer_systolic_mode(CDB_SGATE_NODE* src_mac, CDB_SGATE_NODE* top_adder,
                                                        CDB_SGATE_NODE* top_mac, OPT_SECONDARY_SIGNALS* systolic_reg,
                                                        CDB_SGATE_NODE* bottom_adder, CDB_SGATE_NODE* bottom_mac,
                                                        CDB_SGATE_NODE* accum_adder, bool descending, bool do_accum,
                                                        bool double_accum, CDB_SGATE_ITERM* accum_ena,
                                                        CDB_SGATE_ITERM* preload_ena, int preload_ena_position) {
  CHAIN_CHECK(top_mac && systolic_reg && systolic_reg->clock_iterm && bottom_adder && bottom_mac,
              "top_mac && systolic_reg && systolic_reg->clock_iterm && bottom_adder && bottom_mac");
  CDB_SGATE_WYSIWYG_GENERIC* top = cdb_cast_to_wysiwyg_generic(top_mac);
  CDB_SGATE_WYSIWYG_GENERIC* bottom = cdb_cast_to_wysiwyg_generic(bottom_mac);
  CHAIN_CHECK(top && bottom, "mac->cast_to_wysiwyg_generic()");
  // Everything that can refuse comes before the first change.
  std::vector<SUTIL_VIRTUAL_ITERM> ax, ay;
  // The bottom cell's operand bits are captured first, since they are rebuilt below as the second
  // operand pair of the top cell.
  if (!sutil_get_virtual_bus(bottom_mac, DB_IPORT_DATA_AX, CDB_OPER_PORT_TYPE_O, ax) ||
      !sutil_get_virtual_bus(bottom_mac, DB_IPORT_DATA_AY, CDB_OPER_PORT_TYPE_O, ay))
    return false;
  // The second multiplier of the top cell must be empty, or its operands would be mixed with those
  // of the bottom cell.
  CHAIN_CHECK(m_mac_util->get_input_port_width(top_mac, DB_IPORT_DATA_BX) == 0,
              "m_mac_util->get_input_port_width (top_mac, DB_IPORT_DATA_BX) == 0");
  CHAIN_CHECK(m_mac_util->get_input_port_width(top_mac, DB_IPORT_DATA_BY) == 0,
              "m_mac_util->get_input_port_width (top_mac, DB_IPORT_DATA_BY) == 0");
  bool top_sub = false;
  // Without a source the cell starts the chain, and top_sub stays false because there is no adder
  // whose sign would matter.
  if (src_mac) {
    opt_dsp_connect_chain(src_mac, top_mac);
    CHAIN_CHECK(top_adder, "top_adder");
    top_sub = rtl_oper_might_be_subtractor(top_adder);
    top->set_param_bool(WYS_PARAM_USE_CHAINADDER_ENUM, true);
  }
  sutil_create_bus(top_mac, DB_IPORT_DATA_BX, ax);
  sutil_create_bus(top_mac, DB_IPORT_DATA_BY, ay);
  top->set_param_int(WYS_PARAM_BX_WIDTH, static_cast<int64_t>(ax.size()));
  top->set_param_int(WYS_PARAM_BY_WIDTH, static_cast<int64_t>(ay.size()));
  // Signedness moves along with the operands; otherwise a negative operand of the bottom cell
  // would be read as a large positive number.
  top->set_param_bool(WYS_PARAM_BX_SIGNED, bottom->get_param_bool(WYS_PARAM_AX_SIGNED));
  top->set_param_bool(WYS_PARAM_BY_SIGNED, bottom->get_param_bool(WYS_PARAM_AY_SIGNED));
  const bool bottom_sub = rtl_oper_might_be_subtractor(bottom_adder);
  top->set_param_string(WYS_PARAM_BASIC_MODE, astr_get_user_string(5));
  top->fetch_create_iterm(DB_IPORT_MAC_NEGATE, 0)->set_constant(bottom_sub);
  // NEGATE holds the bottom adder's sign, and SUB is set when the two signs differ. If the bottom
  // subtracts and the top adds, both are 1; if both subtract, NEGATE is 1 and SUB is 0. An
  // accumulator that later flips NEGATE keeps this relation.
  top->fetch_create_iterm(DB_IPORT_MAC_SUB, 0)->set_constant(bottom_sub != top_sub);
  CDB_SGATE_NETLIST* netlist = bottom_adder->get_netlist();
  if (accum_adder) {
    // The last argument makes the accumulator path configure and absorb the output register even
    // when there is no loop. A refusal is fatal here, because the cell has already been changed.
    CHAIN_CHECK(infer_normal_chainout_accum(top_mac, accum_adder, descending, do_accum, double_accum, accum_ena,
                                            preload_ena, preload_ena_position, true),
                "infer_normal_chainout_accum (top_mac, accum_adder, descending, do_accum, double_accum, accum_ena, "
                "preload_ena, preload_ena_position, true)");
  } else {
    opt_dsp_register_mac_output(this, top_mac, *systolic_reg);
    std::vector<CDB_SGATE_OTERM*> mac_oterms, ext_oterms, pl_oterms;
    CHAIN_CHECK(sutil_get_bus_src_oterms(top_mac, DB_OPORT_DATA_OUT_A, CDB_OPER_PORT_TYPE_O, mac_oterms),
                "sutil_get_bus_src_oterms (top_mac, DB_OPORT_DATA_OUT_A, CDB_OPER_PORT_TYPE_O, &mac_oterms)");
    CHAIN_CHECK(sutil_get_bus_src_oterms(bottom_adder, DB_MAX_OUTPUT_PORT_TYPE, CDB_OPER_PORT_TYPE_O, ext_oterms),
                "sutil_get_bus_src_oterms (bottom_adder, DB_MAX_OUTPUT_PORT_TYPE, CDB_OPER_PORT_TYPE_O, &ext_oterms)");
    // The register stage is looked up while the bottom adder still drives it; after the results
    // move, this search would find nothing.
    CHAIN_CHECK(
        sutil_bus_to_pipeline_only(bottom_adder, DB_MAX_OUTPUT_PORT_TYPE, CDB_OPER_PORT_TYPE_O, &pl_oterms, nullptr),
        "sutil_bus_to_pipeline_only (bottom_adder, DB_MAX_OUTPUT_PORT_TYPE, CDB_OPER_PORT_TYPE_O, &pl_oterms, 0)");
    move_results(ext_oterms, top_mac, "mac_oterm");
    absorb_stage(netlist, pl_oterms, top_mac, "mac_oterm && mac_oterm->get_my_node() == top_mac");
    sutil_isolate_orphaned_gates(result_bit(bottom_adder, 0), netlist, false);
  }
  opt_debug("Inferred systolic mode on mac %s", top_mac->get_string_hpath().c_str());
  return true;
}

// Tells whether the signs of the given cell and all cells above it can be flipped without another
// reader noticing. It changes nothing, and opt_dsp_toggle_chain_negates relies on its answer.
bool OPT_DSP_WYS_FACTORY_TARNWICKV::check_chain_fanout(CDB_SGATE_NODE* given) {
  for (CDB_SGATE_NODE* cell = given; cell; cell = opt_dsp_get_chain_input_mac(cell)) {
    if (!m_mac_util->can_have_chainout_adder(cell)) return false;
    CDB_SGATE_WYSIWYG* w = cell->cast_to_wysiwyg();
    const CDB_SGATE_OTERM* read = nullptr;
    bool twice = false;
    for (unsigned i = 0; i < k_result_bits; ++i) {
      const CDB_SGATE_OTERM* o = w->get_oterm_by_type(DB_OPORT_DATA_OUT_A, i);
      if (!o) break;
      if (o->has_fanout() && !read) read = o;
      if (o->has_fanout_greater_than(1)) twice = true;
    }
    if (read) {
      opt_debug("fanout to: %s", read->first_fanout()->get_my_node()->get_string_hpath().c_str());
      // A result read outside the chain would change its sign there. That is tolerated for the
      // starting cell alone, and then only if its chain output is unused and no result bit has two
      // readers.
      if (cell != given) return false;
      for (unsigned i = 0; i < k_result_bits; ++i) {
        const CDB_SGATE_OTERM* o = w->get_oterm_by_type(DB_OPORT_MAC_CHAIN_OUT, i);
        if (!o) break;
        if (o->has_fanout()) {
          opt_debug("fanout to: %s", o->first_fanout()->get_my_node()->get_string_hpath().c_str());
          return false;
        }
      }
      if (twice) return false;
    }
    const CDB_SGATE_ITERM* neg = w->get_iterm_by_type(DB_IPORT_MAC_NEGATE, 0);
    // The sign is flipped as a constant, so a negate input driven by a signal, directly or through
    // the parent, rules the chain out.
    if (neg && (neg->get_source() || (neg->get_parent_input() && cdb_is_parent_connected(neg)))) return false;
    const CDB_SGATE_ITERM* pre = w->get_iterm_by_type(DB_IPORT_MAC_PRELOAD, 0);
    // Flipping negate leaves the preload settings alone, so a cell that may load a value is
    // refused.
    if (bound(pre) && !pre->is_gnd()) return false;
  }
  return true;
}
