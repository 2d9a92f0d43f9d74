// The first two passes of the DSP WYSIWYG flow: result bits a signed multiplier can never drive,
// and multipliers too wide for one MAC cell cut into partial products with the adders that sum
// them again.
#include <algorithm>
#include <string>
#include <vector>

#include "cfg_ini.h"
#include "cmp_facade.h"
#include "msg_internal_error.h"
#include "opt_dsp_sum_info.h"
#include "opt_dsp_wys.h"
#include "opt_dsp_wys_factory.h"
#include "opt_msgs.h"
#include "sutil_dsp.h"
#include "sutil_dsp_bus.h"
#include "sutil_events.h"

namespace {

constexpr unsigned k_max_pipeline_stages = 2;

bool dsp_allowed_by_instance(const CDB_SGATE_OPERATOR* op) {
  const HDB_BOOL_OPTION* allow = HDB_BOOL_OPTION::get_bool_option(op->get_instance_name(), HDB_OPTION_USE_DSP_BLOCKS);
  return !allow || allow->get_value();
}

bool is_multiplier(CDB_SGATE_NODE* n) {
  const CDB_SGATE_OPERATOR* op = n->cast_to_operator();
  return op && op->get_type() == CDB_OPER_MULTIPLY;
}

std::vector<CDB_SGATE_ITERM*> port_bits(CDB_SGATE_OPER_PORT_ENTRY* p, unsigned from, unsigned to) {
  std::vector<CDB_SGATE_ITERM*> r;
  for (unsigned i = from; p && i < to && i < p->get_width(); ++i) r.push_back(p->get_iterm(i));
  return r;
}

std::vector<CDB_SGATE_OTERM*> product_bits(CDB_SGATE_OPERATOR* op, unsigned from = 0) {
  std::vector<CDB_SGATE_OTERM*> r;
  CDB_SGATE_OPER_PORT_ENTRY* o = op->get_port(CDB_OPER_PORT_TYPE_O);
  for (unsigned i = from; o && i < o->get_width(); ++i) r.push_back(o->get_oterm(i));
  return r;
}

// A partial product of the multiplier M: its dedicated-hardware setting and a name from M's.
CDB_SGATE_OPERATOR* partial_product(CDB_SGATE_NETLIST* netlist, CDB_SGATE_OPERATOR* m,
                                    const std::vector<CDB_SGATE_ITERM*>& x, bool xs,
                                    const std::vector<CDB_SGATE_ITERM*>& y, bool ys, const char* word) {
  CDB_SGATE_OPERATOR* p = opt_dsp_create_simple_mult(netlist, x, y, xs, ys);
  p->m_dedicated_hardware = m->m_dedicated_hardware;
  sutil_create_unique_synthesized_name(p, m, word);
  return p;
}

CDB_SGATE_OPERATOR* partial_sum(CDB_SGATE_NETLIST* netlist, CDB_SGATE_OPERATOR* m, const std::vector<CDB_SGATE_OTERM*>& a,
                                bool as, const std::vector<CDB_SGATE_OTERM*>& b, bool bs, const char* word) {
  CDB_SGATE_OPERATOR* s = opt_dsp_create_simple_add(netlist, a, as, b, bs, false);
  OPT_ASSERT(s);
  s->m_dedicated_hardware = m->m_dedicated_hardware;
  sutil_create_unique_synthesized_name(s, m, word);
  return s;
}

// The loads of every bit of `old_bus` move to the same bit of `result`, and the names swap.
void move_result(const std::vector<CDB_SGATE_OTERM*>& result, const std::vector<CDB_SGATE_OTERM*>& old_bus) {
  for (size_t i = 0; i < old_bus.size(); ++i) {
    CDB_SGATE_OTERM* o = old_bus[i];
    if (!o) continue;
    result[i]->adopt_fanouts(o);
    if (o->get_instance_name()) o->swap_instance_name(result[i]);
  }
}

}  // namespace

// Every adder gets its operand buses repaired (sutil_fix_constant_adder_bus). A signed multiplier
// whose operands both have their sign bit tied to GND drives 0 on its product bits from
// wa + wb - 2 up; with one such operand, those bits from wa + wb - 1 up copy bit wa + wb - 2. A
// multiplier whose instance forbids DSP blocks (option 400 off) is marked to stay an operator
// (dedicated-hardware setting 1). Leaves nothing to the sweep but unused product bits.
bool OPT_DSP_WYS::trim_multiplier_results() {
  bool changed = false;
  for (CDB_SGATE_NODE* n : m_netlist->get_nodes()) {
    CDB_SGATE_OPERATOR* op = n->cast_to_operator();
    if (!op) continue;
    if (op->get_type() == CDB_OPER_ADDITION) {
      if (sutil_fix_constant_adder_bus(n)) changed = true;
      continue;
    }
    if (op->get_type() != CDB_OPER_MULTIPLY) continue;
    CDB_SGATE_OPER_PORT_ENTRY* pa = op->get_port(CDB_OPER_PORT_TYPE_A);
    CDB_SGATE_OPER_PORT_ENTRY* pb = op->get_port(CDB_OPER_PORT_TYPE_B);
    CDB_SGATE_OPER_PORT_ENTRY* po = op->get_port(CDB_OPER_PORT_TYPE_O);
    if (op->is_signed() && pa && pb && po && pa->get_width() > 0 && pb->get_width() > 0) {
      const unsigned wa = pa->get_width(), wb = pb->get_width();
      const CDB_SGATE_ITERM* ta = pa->get_iterm(wa - 1);
      const CDB_SGATE_ITERM* tb = pb->get_iterm(wb - 1);
      const bool ga = ta && ta->is_gnd(), gb = tb && tb->is_gnd();
      if (ga && gb) {
        for (unsigned i = wa + wb - 2; i < po->get_width(); ++i) {
          changed = true;
          if (CDB_SGATE_OTERM* o = po->get_oterm(i)) o->set_all_fanouts_constant(false);
        }
      } else if (ga != gb && po->get_width() > wa + wb - 1) {
        CDB_SGATE_OTERM* sign = po->get_oterm(wa + wb - 2);
        for (unsigned i = wa + wb - 1; sign && i < po->get_width(); ++i) {
          changed = true;
          if (CDB_SGATE_OTERM* o = po->get_oterm(i)) sign->adopt_fanouts(o);
        }
      }
    }
    if (op->use_dedicated_hardware() != 1 && !dsp_allowed_by_instance(op)) {
      op->m_dedicated_hardware = 1;
      changed = true;
    }
  }
  return changed;
}

// Every multiplier that may use DSP blocks but that the factory will not take whole is cut: up
// to 54x54 bits into two or four products (decompose_54x54_multiplier), wider ones into two
// halves at bit 26 (signed) or 27 (unsigned) of the wider operand, each half cut again until the
// factory takes it. Reads ini opt_print_multiplier_size (lists every DSP-eligible multiplier).
// The cut multipliers lose their loads and go with the sweep.
bool OPT_DSP_WYS::split_multipliers() {
  const bool print_size = cfg_is_on("opt_print_multiplier_size", false);
  std::vector<CDB_SGATE_NODE*> stack;
  for (CDB_SGATE_NODE* n : m_netlist->get_nodes()) {
    if (!is_multiplier(n)) continue;
    CDB_SGATE_OPERATOR* op = n->cast_to_operator();
    if (op->use_dedicated_hardware() == 1 || !dsp_allowed_by_instance(op)) continue;
    if (!m_wys_factory->can_join_sum_tree(n, nullptr, nullptr)) stack.push_back(n);
    if (print_size)
      opt_debug("Multiplier %s: %d x %d", n->get_debug_name().c_str(),
                static_cast<int>(op->get_port(CDB_OPER_PORT_TYPE_A)->get_width()),
                static_cast<int>(op->get_port(CDB_OPER_PORT_TYPE_B)->get_width()));
  }
  int count = 0;
  while (!stack.empty()) {
    CDB_SGATE_NODE* m = stack.back();
    stack.pop_back();
    ++count;
    if (!decompose_54x54_multiplier(m)) split_multiplier_in_two(m, &stack);
  }
  tag_it(2, count);
  return count != 0;
}

bool OPT_DSP_WYS::split_multiplier_in_two(CDB_SGATE_NODE* node, std::vector<CDB_SGATE_NODE*>* stack) {
  CDB_SGATE_OPERATOR* m = node->cast_to_operator();
  OPT_ASSERT(m && m->get_type() == CDB_OPER_MULTIPLY);
  CDB_SGATE_OPER_PORT_ENTRY* pa = m->get_port(CDB_OPER_PORT_TYPE_A);
  CDB_SGATE_OPER_PORT_ENTRY* pb = m->get_port(CDB_OPER_PORT_TYPE_B);
  CDB_SGATE_OPER_PORT_ENTRY* px = pa->get_width() >= pb->get_width() ? pa : pb;
  CDB_SGATE_OPER_PORT_ENTRY* py = px == pa ? pb : pa;
  const bool s = m->is_signed();
  const unsigned bp = s ? 26 : 27;
  // A multiplier this narrow cannot be cut at the break point; the factory refused it for other
  // reasons, so it stays an operator.
  if (px->get_width() <= bp) {
    opt_debug("Multiplier %s is not split: %d x %d", node->get_debug_name().c_str(),
              static_cast<int>(px->get_width()), static_cast<int>(py->get_width()));
    return false;
  }
  std::vector<CDB_SGATE_ITERM*> low = port_bits(px, 0, bp);
  std::vector<CDB_SGATE_ITERM*> high = port_bits(px, bp, px->get_width());
  const std::vector<CDB_SGATE_ITERM*> y = port_bits(py, 0, py->get_width());
  // The low part of a signed operand is a non-negative signed number: one GND bit on top (a
  // missing terminal becomes a GND input).
  if (s) low.push_back(nullptr);
  CDB_SGATE_OPERATOR* ml = partial_product(m_netlist, m, low, s, y, s, "mult_l_");
  CDB_SGATE_OPERATOR* mh = partial_product(m_netlist, m, high, s, y, s, "mult_h_");
  CDB_SGATE_OPERATOR* sum = partial_sum(m_netlist, m, product_bits(ml, bp), s, product_bits(mh), s, "mult_sum");
  std::vector<CDB_SGATE_OTERM*> result = product_bits(ml);
  result.resize(bp);
  for (CDB_SGATE_OTERM* o : product_bits(sum)) result.push_back(o);
  const std::vector<CDB_SGATE_OTERM*> old_bus = product_bits(m);
  OPT_ASSERT(result.size() >= old_bus.size());
  move_result(result, old_bus);
  if (!m_wys_factory->can_join_sum_tree(mh, nullptr, nullptr)) stack->push_back(mh);
  if (!m_wys_factory->can_join_sum_tree(ml, nullptr, nullptr)) stack->push_back(ml);
  return true;
}

bool OPT_DSP_WYS::decompose_54x54_multiplier(CDB_SGATE_NODE* node) {
  if (!is_multiplier(node)) return false;
  CDB_SGATE_OPERATOR* m = node->cast_to_operator();
  CDB_SGATE_OPER_PORT_ENTRY* px = nullptr;
  CDB_SGATE_OPER_PORT_ENTRY* py = nullptr;
  unsigned wx = 0, wy = 0;
  bool sx = false, sy = false;
  OPT_DSP_SUM_INFO::get_mult_info(node, &px, &py, &wx, &wy, &sx, &sy);
  if (wx > 54 || wy > 54 || (wx <= 27 && wy <= 27)) return false;
  const unsigned bp = wx <= 36 && wy <= 36 ? 18 : (sx == sy ? 27 : 26);
  const bool four = wy > bp;

  // Up to two register stages behind the product move onto every partial product.
  std::vector<CDB_SGATE_OTERM*> moving = product_bits(m);
  OPT_SECONDARY_SIGNALS signals;
  unsigned stages = 0;
  for (; stages < k_max_pipeline_stages; ++stages) {
    std::vector<CDB_SGATE_OTERM*> next;
    OPT_SECONDARY_SIGNALS s;
    if (!sutil_bus_get_simple_pipeline(moving, &next, &s)) break;
    // The new stages all take the last stage's signals, so the stages must agree.
    if (stages > 0 && !opt_compare_secondary_signals(signals, s)) break;
    if (next.size() != moving.size())
      MSG_INTERNAL_ERROR::report("src_oterms.size() == pl_oterms.size()", "OPT", __FILE__, __LINE__);
    moving = next;
    signals = s;
  }

  const std::vector<CDB_SGATE_ITERM*> xl = port_bits(px, 0, bp), xh = port_bits(px, bp, wx);
  const std::vector<CDB_SGATE_ITERM*> y = port_bits(py, 0, wy);
  const std::vector<CDB_SGATE_ITERM*> yl = port_bits(py, 0, bp), yh = port_bits(py, bp, wy);
  auto staged = [&](CDB_SGATE_OPERATOR* p) {
    std::vector<CDB_SGATE_OTERM*> bits = product_bits(p);
    if (stages == 0) return bits;
    std::vector<CDB_SGATE_OTERM*> registered;
    opt_dsp_add_pipeline_registers(m_netlist, &signals, stages, &bits, &registered);
    return registered;
  };
  auto from = [](const std::vector<CDB_SGATE_OTERM*>& v, unsigned k) {
    return std::vector<CDB_SGATE_OTERM*>(v.begin() + std::min<size_t>(k, v.size()), v.end());
  };
  std::vector<CDB_SGATE_OTERM*> ll, top;
  if (four) {
    ll = staged(partial_product(m_netlist, m, xl, false, yl, false, "mult_ll"));
    const std::vector<CDB_SGATE_OTERM*> hh = staged(partial_product(m_netlist, m, xh, sx, yh, sy, "mult_hh"));
    const std::vector<CDB_SGATE_OTERM*> lh = staged(partial_product(m_netlist, m, xl, false, yh, sy, "mult_lh"));
    const std::vector<CDB_SGATE_OTERM*> hl = staged(partial_product(m_netlist, m, xh, sx, yl, false, "mult_hl"));
    CDB_SGATE_OPERATOR* mid = partial_sum(m_netlist, m, lh, sy, hl, sx, "add_lh_hl");
    std::vector<CDB_SGATE_OTERM*> t = from(ll, bp);
    t.insert(t.end(), hh.begin(), hh.end());
    top = product_bits(partial_sum(m_netlist, m, t, sx || sy, product_bits(mid), sx || sy, "add_final"));
  } else {
    const std::vector<CDB_SGATE_OTERM*> hl = staged(partial_product(m_netlist, m, xh, sx, y, sy, "mult_hl"));
    ll = staged(partial_product(m_netlist, m, xl, false, y, sy, "mult_ll"));
    top = product_bits(partial_sum(m_netlist, m, hl, sx || sy, from(ll, bp), sy, "add_final"));
  }
  std::vector<CDB_SGATE_OTERM*> result(ll.begin(), ll.begin() + bp);
  result.insert(result.end(), top.begin(), top.end());
  // The partial products cover the effective operands only: a bus wider than their sum (an
  // operand with its top bit tied to GND) reads the sum's extension above it.
  if (result.size() < moving.size()) {
    std::vector<CDB_SGATE_OTERM*> above(moving.begin() + result.size(), moving.end());
    moving.resize(result.size());
    for (CDB_SGATE_OTERM* o : above) {
      if (!o) continue;
      if (sx || sy) result.back()->adopt_fanouts(o);
      else o->set_all_fanouts_constant(false);
    }
  }
  move_result(result, moving);
  opt_debug("new 54x54 decomposition");
  return true;
}
