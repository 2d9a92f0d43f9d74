// The MAC cell of families 48, 8 and 41: which trees one DSP block takes, the cells a tree
// becomes, and the pre-adder and coefficient checks.
#include "opt_dsp_wys_factory.h"

#include <algorithm>
#include <string>

#include "cfg_ini.h"
#include "msg_internal_error.h"
#include "opt_dsp_sum_info.h"
#include "opt_dsp_wys.h"
#include "sutil_dsp.h"

namespace {

constexpr unsigned k_mode_bit_dedicated = 119;

// Modes treated as wide by the packing checks below: they allow pre-adder results of 26 or 27 bits
// and coefficients of up to 27 bits. Other modes stay at 18 bits, or 19 for some signed ports.
bool is_wide_mode(CDB_MAC_MODE_ENUM m) { return m == 0 || m == 8 || m == 9 || m == 10 || m == 14 || m == 15; }

// Size of a candidate tree: multiplier count, then the largest wide and narrow operand widths. The
// sign of the wide operand matters because a 19-bit operand only fits the small form when it is
// signed.
struct TREE_SIZE {
  unsigned n = 0, wide = 0, narrow = 0;
  bool wide_signed = false;
  bool addsub = false;
};

// One multiplier's operands as the cells take them.
struct MULT {
  CDB_SGATE_NODE* node = nullptr;
  CDB_SGATE_OPER_PORT_ENTRY* wide = nullptr;
  CDB_SGATE_OPER_PORT_ENTRY* narrow = nullptr;
  unsigned ww = 0, nw = 0;
  bool ws = false, ns = false;
};

MULT mult_of(CDB_SGATE_NODE* node) {
  MULT m;
  m.node = node;
  OPT_DSP_SUM_INFO::get_mult_info(node, &m.wide, &m.narrow, &m.ww, &m.nw, &m.ws, &m.ns);
  return m;
}

// The subtraction control a side (or the root) gives: the inverted add/sub control of an ADDSUB,
// or a constant for an ADD (a subtraction of its B operand) or a multiplier (an addition).
// False when the side cannot be expressed that way.
bool side_control(CDB_SGATE_NODE* node, const CDB_SGATE_ITERM** ctl, bool* constant) {
  *ctl = nullptr;
  *constant = false;
  CDB_SGATE_OPERATOR* op = node ? node->cast_to_operator() : nullptr;
  OPT_ASSERT(op);
  if (op->get_type() == CDB_OPER_ADDSUB) {
    *ctl = op->get_port(CDB_OPER_PORT_TYPE_ADDSUB)->get_iterm(0);
    return true;
  }
  OPT_ASSERT(op->get_type() == CDB_OPER_MULTIPLY || op->get_type() == CDB_OPER_ADDITION);
  // A lone multiplier leaves both outputs cleared, which the cells read as a plain addition.
  if (op->get_type() == CDB_OPER_MULTIPLY) return true;
  bool b_negated = false;
  if (!sutil_is_pretty_sub(node, &b_negated)) return true;
  // The cells subtract the product on the adder's B side; B - A would need the other one.
  if (!b_negated) return false;
  *constant = true;
  return true;
}

}  // namespace

// The factory owns m_mac_util and the base class does not delete it, so the pointer must come from
// new and must not be shared with another owner.
OPT_DSP_WYS_FACTORY_TARNWICKV::~OPT_DSP_WYS_FACTORY_TARNWICKV() {
  delete m_mac_util;
  m_mac_util = nullptr;
}

// Two kinds of call are accepted: both parents null, where node must be a multiplier asked about
// on its own, or both set, where node is the adder joining them. One null parent fails the
// assertion. Any limit changed here must match a form that create_mac_wysiwygs can build.
bool OPT_DSP_WYS_FACTORY_TARNWICKV::can_join_sum_tree(CDB_SGATE_NODE* node, OPT_DSP_SUM_INFO* a,
                                                      OPT_DSP_SUM_INFO* b) {
  TREE_SIZE t;
  unsigned na = 0, nb = 0;
  if (!a && !b) {
    CDB_SGATE_OPERATOR* mult = node ? node->cast_to_operator() : nullptr;
    OPT_ASSERT(mult && mult->get_type() == CDB_OPER_MULTIPLY);
    bool ns = false;
    t.n = 1;
    OPT_DSP_SUM_INFO::get_mult_info(node, nullptr, nullptr, &t.wide, &t.narrow, &t.wide_signed, &ns);
  } else {
    OPT_ASSERT(a != nullptr && b != nullptr);
    unsigned wa = 0, wb = 0, sa_n = 0, sb_n = 0;
    bool sa = false, sb = false;
    a->get_multiplier_summary(&na, &wa, &sa_n, &sa, nullptr, nullptr);
    b->get_multiplier_summary(&nb, &wb, &sb_n, &sb, nullptr, nullptr);
    t.n = na + nb;
    // The joined tree is judged by its widest multiplier, and the sign is taken from the side that
    // supplies that width: 19 signed joined with 12 unsigned counts as 19 signed.
    t.wide = wa >= wb ? wa : wb;
    t.wide_signed = wa >= wb ? sa : sb;
    t.narrow = std::max(sa_n, sb_n);
    const CDB_SGATE_OPERATOR* op = node->cast_to_operator();
    t.addsub = a->m_has_addsub || b->m_has_addsub || (op && op->get_type() == CDB_OPER_ADDSUB);
  }
  const bool promote = cfg_is_on("opt_dsp_promote_9x9", false);
  const bool f48 = m_family != 8 && m_family != 41;
  const bool joined = a && b;
  // The brackets run from narrow to wide and each returns at once, so their order matters. With
  // promotion on, a 9x9 multiplier stays alone; with it off, it falls into the 18-bit bracket and
  // may be joined.
  if (promote && m_family != 41 && t.wide <= 9 && t.narrow <= 9) return t.n <= 1 && !t.addsub;
  if (t.narrow <= 18 && (t.wide <= 18 || (t.wide == 19 && t.wide_signed && !f48))) {
    if (!f48) return t.n <= 2;
    // With an add/sub control in the tree, each side must fit one cell, which holds two products.
    // A 2+2 split passes, while 3+1 is refused although it also has four multipliers.
    return t.n <= 4 && (!t.addsub || !joined || (na <= 2 && nb <= 2));
  }
  // For example, two 20x20 multipliers join in family 48, which chains two cells, but are refused
  // in families 8 and 41.
  if (t.wide <= 27) return f48 ? t.n <= 2 : (t.n <= 1 && !t.addsub);
  if (!f48) return false;
  if (t.wide <= 36 && t.narrow <= 18) return t.n <= 2;
  if (t.wide <= 36 && t.narrow <= 36) return t.n <= 1 && !t.addsub;
  return false;
}

// Both output vectors must arrive empty. Cells are appended in chain order and result_bus receives
// the result bits from the lowest up. The return value is the number of cells; it is 0, with both
// vectors still empty, when no form below fits the tree.
int OPT_DSP_WYS_FACTORY_TARNWICKV::create_mac_wysiwygs(OPT_DSP_SUM_INFO* root, CDB_SGATE_NETLIST* netlist,
                                                       std::vector<CDB_SGATE_NODE*>* cells,
                                                       std::vector<CDB_SGATE_OTERM*>* result_bus) {
  OPT_ASSERT(cells->empty() && result_bus->empty());
  const bool promote = cfg_is_on("opt_dsp_promote_9x9", false);
  std::vector<CDB_SGATE_NODE*> nodes;
  std::vector<unsigned> latencies;
  std::vector<bool> add_nsub;
  bool ordered = false;
  root->collect_multipliers(&nodes, &latencies, &ordered, &add_nsub);
  // In an unordered tree the signs are fixed and add_nsub[i] is true when multiplier i is added.
  // The first must be added, since the forms below have no way to negate it.
  if (!ordered) OPT_ASSERT(!add_nsub.empty() && add_nsub[0]);
  unsigned n = 0, W = 0, N = 0;
  bool sW = false;
  root->get_multiplier_summary(&n, &W, &N, &sW, nullptr, nullptr);
  std::vector<MULT> m;
  for (CDB_SGATE_NODE* node : nodes) {
    m.push_back(mult_of(node));
    OPT_ASSERT(m.back().ww <= W && m.back().nw <= N);
  }
  const bool f48 = m_family == 48;
  const bool f8_41 = m_family == 8 || m_family == 41;
  const bool w18 = N <= 18 && (W <= 18 || (W == 19 && sW && f8_41));
  std::vector<unsigned> widths;
  // Describes one cell. Each port gets a multiplier, a choice of its wide or narrow operand and a
  // bit range; a null multiplier with high bit -1 leaves the port unused. The last argument is how
  // many result bits this cell gives to result_bus, 0 when its sum only travels down the chain.
  auto cell = [&](const MULT* ax_m, bool ax_wide, int ax_hi, bool ax_u, const MULT* ay_m, bool ay_wide, int ay_lo,
                  int ay_hi, bool ay_u, const MULT* bx_m, bool bx_wide, int bx_lo, int bx_hi, bool bx_u,
                  const MULT* by_m, bool by_wide, int by_lo, int by_hi, bool by_u, CDB_MAC_MODE_ENUM mode,
                  unsigned sub_location, const CDB_SGATE_ITERM* sub_ctl, bool sub_const,
                  const CDB_SGATE_ITERM* neg_ctl, bool neg_const, unsigned width) {
    auto port = [](const MULT* mm, bool wide) { return mm ? (wide ? mm->wide : mm->narrow) : nullptr; };
    // The u flag forces a slice to unsigned. The low 18 bits of a split operand carry no sign of
    // their own, so only the top slice keeps the operand's sign.
    auto sign = [](const MULT* mm, bool wide, bool u) { return mm && !u && (wide ? mm->ws : mm->ns); };
    cells->push_back(opt_dsp_create_mac_cell(
        this, netlist, port(ax_m, ax_wide), ax_hi, sign(ax_m, ax_wide, ax_u), port(ay_m, ay_wide), ay_lo, ay_hi,
        sign(ay_m, ay_wide, ay_u), port(bx_m, bx_wide), bx_lo, bx_hi, sign(bx_m, bx_wide, bx_u), port(by_m, by_wide),
        by_lo, by_hi, sign(by_m, by_wide, by_u), mode, sub_location, sub_ctl, sub_const, neg_ctl, neg_const));
    widths.push_back(width);
  };
  auto hi = [](unsigned w) { return static_cast<int>(w) - 1; };
  // The subtraction of the second of two multipliers.
  const CDB_SGATE_ITERM* sub2_ctl = nullptr;
  bool sub2_const = false;
  if (n == 2) {
    if (ordered) {
      CDB_SGATE_OPERATOR* root_op = root->get_node()->cast_to_operator();
      OPT_ASSERT(root_op && root_op->get_type() == CDB_OPER_ADDSUB);
      sub2_ctl = root_op->get_port(CDB_OPER_PORT_TYPE_ADDSUB)->get_iterm(0);
    } else {
      // For a - b, add_nsub is {true, false}, so the second product is subtracted.
      sub2_const = !add_nsub[1];
    }
  }
  if (n == 1) {
    OPT_ASSERT(!ordered);
    const MULT& a = m[0];
    // Without promotion, a 9x9 product that feeds an adder skips this form and takes the 18-bit
    // one below.
    if (W <= 9 && N <= 9 && m_family != 41 && (promote || !opt_dsp_output_feeds_adder(a.node))) {
      cell(&a, true, hi(a.ww), false, &a, false, 0, hi(a.nw), false, nullptr, false, 0, -1, false, nullptr, false, 0, -1,
           false, 0, 0, nullptr, false, nullptr, false, 18);
    } else if (w18) {
      // The wide operand goes to AY here, so that is where a signed 19-bit operand lands. The
      // result is 18 + 18 = 36 bits, or 19 + 18 = 37 in families 8 and 41.
      cell(&a, false, hi(a.nw), false, &a, true, 0, hi(a.ww), false, nullptr, false, 0, -1, false, nullptr, false, 0,
           -1, false, 2, 0, nullptr, false, nullptr, false, f48 ? 36 : 37);
    } else if (W <= 27) {
      cell(&a, true, hi(a.ww), false, &a, false, 0, hi(a.nw), false, nullptr, false, 0, -1, false, nullptr, false, 0,
           -1, false, 9, 0, nullptr, false, nullptr, false, 54);
    } else if (f48 && W <= 36 && N <= 18) {
      // Splits the wide operand at bit 18 and multiplies both slices by the same narrow operand.
      // For a 30-bit operand AX takes bits 0 to 17 and BX bits 18 to 29.
      cell(&a, true, 17, true, &a, false, 0, hi(a.nw), false, &a, true, 18, hi(a.ww), false, &a, false, 0, hi(a.nw),
           false, 13, 0, nullptr, false, nullptr, false, 54);
    } else if (f48 && W <= 36 && N <= 36) {
      // A 36x36 product needs two cells. This one multiplies both wide slices by the low 18 bits
      // of the narrow operand and supplies result bits 0 to 17; the next uses the upper narrow
      // slice and supplies the other 54, 72 in all.
      cell(&a, true, 17, true, &a, false, 0, 17, true, &a, true, 18, hi(a.ww), false, &a, false, 0, 17, true, 12, 0,
           nullptr, false, nullptr, false, 18);
      cell(&a, true, 17, true, &a, false, 18, hi(a.nw), false, &a, true, 18, hi(a.ww), false, &a, false, 18, hi(a.nw),
           false, 12, 1, nullptr, false, nullptr, false, 54);
      // Mode 12 counts as describing multipliers only while this input is tied to GND, so
      // converting the cells back to operators depends on it.
      for (CDB_SGATE_NODE* c : *cells) c->cast_to_wysiwyg()->get_iterm_by_type(DB_IPORT_MAC_3197, 0)->set_gnd();
    }
  } else if (n == 2) {
    const MULT& a = m[0];
    const MULT& b = m[1];
    if (w18) {
      // The second multiplier goes on AX/AY because the cell's subtraction acts on that product,
      // giving a + b or a - b. Swapping the pairs would give b - a.
      cell(&b, false, hi(b.nw), false, &b, true, 0, hi(b.ww), false, &a, false, 0, hi(a.nw), false, &a, true, 0,
           hi(a.ww), false, 7, 0, sub2_ctl, sub2_const, nullptr, false, f48 ? 37 : 38);
    } else if (W <= 27) {
      cell(&a, true, hi(a.ww), false, &a, false, 0, hi(a.nw), false, nullptr, false, 0, -1, false, nullptr, false, 0,
           -1, false, 10, 0, nullptr, false, nullptr, false, 0);
      // The first product arrives over the chain, so the second cell applies the subtraction
      // through its negate control rather than its subtract control. The sum of two 54-bit
      // products needs 55 bits.
      cell(&b, true, hi(b.ww), false, &b, false, 0, hi(b.nw), false, nullptr, false, 0, -1, false, nullptr, false, 0,
           -1, false, 10, 1, nullptr, false, sub2_ctl, sub2_const, 55);
    } else if (f48 && W <= 36 && N <= 18) {
      for (MULT* mm : {&m[0], &m[1]}) {
        // Only one of the two multipliers has to be wider than 27 bits. A 16-bit partner would
        // have an empty upper slice, bits 18 to 15, so it is extended by its sign to 36 bits
        // first, and ww must follow the new port width.
        if (mm->ww < 19) {
          sutil_extend_bus(mm->node, mm->wide, 36, mm->ws);
          mm->ww = 36;
        }
      }
      const MULT& a2 = m[0];
      const MULT& b2 = m[1];
      cell(&a2, true, 17, true, &a2, false, 0, hi(a2.nw), false, &a2, true, 18, hi(a2.ww), false, &a2, false, 0,
           hi(a2.nw), false, 11, 0, nullptr, false, nullptr, false, 0);
      cell(&b2, true, 17, true, &b2, false, 0, hi(b2.nw), false, &b2, true, 18, hi(b2.ww), false, &b2, false, 0,
           hi(b2.nw), false, 11, 1, nullptr, false, sub2_ctl, sub2_const, 55);
    }
  } else if ((n == 3 || n == 4) && f48 && W <= 18 && N <= 18) {
    // Cell 0 takes (m0, m1), cell 1 (m2, m3): AX/AY the pair's second multiplier, BX/BY its first.
    const MULT* p[4] = {&m[0], &m[1], &m[2], n == 4 ? &m[3] : nullptr};
    // sub_a and sub_b subtract one product inside a cell; neg_b negates the second cell's whole
    // sum before it joins the chain.
    const CDB_SGATE_ITERM* sub_a = nullptr;
    const CDB_SGATE_ITERM* sub_b = nullptr;
    const CDB_SGATE_ITERM* neg_b = nullptr;
    bool sub_a_const = false, sub_b_const = false, neg_b_const = false;
    bool expressible = true;
    if (ordered) {
      // By the tree's sides: each side is a multiplier or an adder of two.
      OPT_DSP_SUM_INFO* side[2] = {root->m_port_a_parent, root->m_port_b_parent};
      const MULT* pair[2][2] = {{nullptr, nullptr}, {nullptr, nullptr}};
      std::vector<MULT> keep;
      // pair holds pointers into keep, so the vector must not reallocate. At most four entries are
      // pushed, two for each side.
      keep.reserve(4);
      for (int s = 0; s < 2; ++s) {
        OPT_DSP_SUM_INFO* si = side[s];
        // A side without a port A parent is itself a multiplier and fills only slot 1, the AX/AY
        // pair. In m0 +/- (m1 + m2) the first cell therefore holds m0 alone.
        if (!si->m_port_a_parent) {
          keep.push_back(mult_of(si->get_node()));
          pair[s][1] = &keep.back();
        } else {
          keep.push_back(mult_of(si->m_port_a_parent->get_node()));
          pair[s][0] = &keep.back();
          keep.push_back(mult_of(si->m_port_b_parent->get_node()));
          pair[s][1] = &keep.back();
        }
      }
      // For (a - b) +/- (c + d), sub_a_const is true, side 1 needs nothing and the root's control
      // becomes neg_b. If a side or the root has the form B - A, no cell is built.
      expressible = side_control(side[0]->get_node(), &sub_a, &sub_a_const) &&
                    side_control(side[1]->get_node(), &sub_b, &sub_b_const) &&
                    side_control(root->get_node(), &neg_b, &neg_b_const);
      if (expressible) {
        // The first cell subtracts its AX*AY product when its subtract input is 1; the ADDSUB
        // controls add when 1, so they are read inverted.
        auto build = [&](int s, unsigned subloc, const CDB_SGATE_ITERM* sc, bool sk, const CDB_SGATE_ITERM* nc, bool nk,
                         unsigned width) {
          const MULT* x = pair[s][1];
          const MULT* y = pair[s][0];
          cell(x, true, hi(x->ww), false, x, false, 0, hi(x->nw), false, y, true, 0, y ? hi(y->ww) : -1, false, y,
               false, 0, y ? hi(y->nw) : -1, false, 6, subloc, sc, sk, nc, nk, width);
        };
        build(0, 0, sub_a, sub_a_const, nullptr, false, 0);
        // Only the second cell takes the root's control, as the root subtracts its B side. Four
        // 36-bit products need 38 bits.
        build(1, 1, sub_b, sub_b_const, neg_b, neg_b_const, 38);
      }
    } else {
      // Signs are fixed here. The second cell computes m2 +/- m3 and may negate the whole, so m3
      // is subtracted inside when its sign differs from that of m2. For m0 - m1 - m2 + m3, cell 0
      // subtracts m1 and cell 1 forms -(m2 - m3).
      const bool b1 = add_nsub[1], b2 = add_nsub[2], b3 = n == 4 ? add_nsub[3] : true;
      cell(p[1], true, hi(p[1]->ww), false, p[1], false, 0, hi(p[1]->nw), false, p[0], true, 0, hi(p[0]->ww), false,
           p[0], false, 0, hi(p[0]->nw), false, 6, 0, nullptr, !b1, nullptr, false, 0);
      // With three multipliers the second cell holds m2 alone, and the negate input by itself
      // gives its sign.
      if (n == 4)
        cell(p[3], true, hi(p[3]->ww), false, p[3], false, 0, hi(p[3]->nw), false, p[2], true, 0, hi(p[2]->ww), false,
             p[2], false, 0, hi(p[2]->nw), false, 6, 1, nullptr, b2 != b3, nullptr, !b2, 38);
      else
        cell(p[2], true, hi(p[2]->ww), false, p[2], false, 0, hi(p[2]->nw), false, nullptr, false, 0, -1, false,
             nullptr, false, 0, -1, false, 6, 1, nullptr, false, nullptr, !b2, 38);
    }
  }
  OPT_ASSERT(cells->size() == widths.size());
  bool dedicated = false;
  // One multiplier with this setting is enough to mark every cell of the tree.
  for (const MULT& mm : m)
    if (mm.node->cast_to_operator()->use_dedicated_hardware() == 2) dedicated = true;
  CDB_SGATE_NODE* prev = nullptr;
  for (size_t i = 0; i < cells->size(); ++i) {
    CDB_SGATE_WYSIWYG* c = (*cells)[i]->cast_to_wysiwyg();
    const std::string name = sutil_create_unique_synthesized_name(c, root->get_node(), "mac");
    for (unsigned k = 0; k < c->get_output_count(); ++k)
      c->get_output_term(k)->set_instance_name(name + "|oterm" + std::to_string(k));
    if (dedicated) c->set_mode(k_mode_bit_dedicated);
    // Cells add their low bits in chain order, so the first cell must hold the least significant
    // part of the result.
    for (unsigned k = 0; k < widths[i]; ++k) result_bus->push_back(c->get_oterm_by_type(DB_OPORT_DATA_OUT_A, k));
    if (prev) opt_dsp_connect_chain(prev, c);
    prev = c;
  }
  return static_cast<int>(cells->size());
}

// True when the top two bits share one driver and inversion, meaning the operand has a spare bit
// of range. Adding two such operands cannot overflow the port width. Undriven bits and ports under
// two bits give false.
bool opt_dsp_port_msb_repeated(const CDB_SGATE_OPER_PORT_ENTRY* port) {
  if (!port || port->get_width() < 2) return false;
  const CDB_SGATE_ITERM* a = port->get_iterm(port->get_width() - 1);
  const CDB_SGATE_ITERM* b = port->get_iterm(port->get_width() - 2);
  return a && b && a->get_source() && a->get_source() == b->get_source() && a->is_inverted() == b->is_inverted();
}

// Requires m_mac_util to be set. The limit on the adder's result width depends on the cell's mode,
// the family and, outside the wide modes, the sign of the port.
bool OPT_DSP_WYS_FACTORY_TARNWICKV::can_pack_preadder(CDB_SGATE_NODE* cell, DB_INPUT_PORT_TYPE iport,
                                                      CDB_SGATE_OPERATOR* adder) {
  const unsigned sub = rtl_oper_might_be_subtractor(adder) ? 1 : 0;
  const bool f8_41 = m_family == 8 || m_family == 41;
  unsigned limit = 18;
  if (is_wide_mode(m_mac_util->get_basic_mode(cell))) {
    limit = f8_41 ? 27 : 26;
  } else {
    unsigned param = 0;
    switch (iport) {
      case DB_IPORT_DATA_AX: param = WYS_PARAM_AX_SIGNED; break;
      case DB_IPORT_DATA_AY: param = WYS_PARAM_AY_SIGNED; break;
      case DB_IPORT_DATA_BX: param = WYS_PARAM_BX_SIGNED; break;
      case DB_IPORT_DATA_BY: param = WYS_PARAM_BY_SIGNED; break;
      default: MSG_INTERNAL_ERROR::report("Preadder on unexpected port", "OPT", __FILE__, __LINE__);
    }
    const CDB_SGATE_WYSIWYG_GENERIC* g = cdb_cast_to_wysiwyg_generic(cell);
    // In families 8 and 41 a signed port takes 19 bits and an unsigned one 18; elsewhere the limit
    // stays at 18.
    if (f8_41) limit = g && g->get_param_bool(param) ? 19 : 18;
  }
  const CDB_SGATE_OPER_PORT_ENTRY* o = adder->get_port(CDB_OPER_PORT_TYPE_O);
  // A possible subtractor may have one more output bit, and its bit 0 is left out of the fanout
  // check. At limit 18 a 19-bit output passes if bits 1 to 18 all have loads.
  if (!o || o->get_width() > limit + sub) return false;
  for (unsigned i = sub; i < o->get_width(); ++i) {
    const CDB_SGATE_OTERM* t = o->get_oterm(i);
    if (!t || !t->has_fanout()) return false;
  }
  return opt_dsp_port_msb_repeated(adder->get_port(CDB_OPER_PORT_TYPE_A)) &&
         opt_dsp_port_msb_repeated(adder->get_port(CDB_OPER_PORT_TYPE_B));
}

bool OPT_DSP_WYS_FACTORY_TARNWICKV::can_pack_coefficient(CDB_SGATE_NODE* cell, DB_INPUT_PORT_TYPE,
                                                         CDB_SGATE_SYNC_ROM* rom) {
  const CDB_SGATE_ITERM* we = rom ? rom->get_iterm_by_type(32, 0) : nullptr;
  // The ROM must have this input tied to GND, so its contents stay constant, and at most three
  // address bits, which means no more than eight words.
  if (!we || !we->is_gnd() || rom->m_not_coefficient || rom->get_read_address_width() > 3) return false;
  const unsigned w = rom->get_data_width();
  // Up to 18 data bits fit in any mode, 19 to 27 need a wide mode, and wider words are refused.
  // The port argument plays no part.
  if (w <= 18) return true;
  if (w > 27) return false;
  return is_wide_mode(m_mac_util->get_basic_mode(cell));
}
