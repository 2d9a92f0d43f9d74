// Stuck register feedback and the functional math check: outputs whose value is fixed.
#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "cdb_sgate_sys.h"
#include "gen_profiler.h"
#include "opt_operator.h"
#include "opt_operator_util.h"
#include "sutil_01tbl.h"
#include "sutil_netlist.h"
#include "sutil_ops.h"
#include "sutil_stuck.h"

namespace {

constexpr int STUCK_Q_ROUNDS = 200;
constexpr size_t MATH_MAX_SUPPORT = 16;
constexpr int MATH_SUPPORT_DEPTH = 3;
constexpr unsigned MATH_MAX_WIDTH = 63;  // port widths the bit evaluation handles

bool is_arith(const CDB_SGATE_NODE* n) {
  return sutil_is_a_add_op(n) || sutil_is_a_mult_op(n) || sutil_is_a_divide_op(n);
}

unsigned width_of(CDB_SGATE_OPERATOR* op, unsigned type) {
  CDB_SGATE_OPER_PORT_ENTRY* p = op->get_port(type);
  return p ? p->get_width() : 0;
}

// The position of an output terminal in its operator's output port, or -1 (another port).
int out_position(const CDB_SGATE_OTERM* o) {
  CDB_SGATE_OPERATOR* op = o->get_my_node()->cast_to_operator();
  CDB_SGATE_OPER_PORT_ENTRY* out = op ? op->get_port(CDB_OPER_PORT_TYPE_O) : nullptr;
  if (!out) return -1;
  for (unsigned i = 0; i < out->get_width(); ++i)
    if (out->get_oterm(i) == o) return static_cast<int>(i);
  return -1;
}

bool has_live_carry_in(const CDB_SGATE_NODE* n) {
  const CDB_SGATE_ITERM* cin = sutil_fetch_cin_iterm(n);
  return cdb_is_connected(cin) && !cin->is_gnd();
}

// Operators whose output bits the evaluation below computes exactly.
bool evaluable_arith(CDB_SGATE_NODE* n) {
  if (!is_arith(n) || has_live_carry_in(n)) return false;
  CDB_SGATE_OPERATOR* op = n->cast_to_operator();
  return width_of(op, CDB_OPER_PORT_TYPE_A) <= MATH_MAX_WIDTH && width_of(op, CDB_OPER_PORT_TYPE_B) <= MATH_MAX_WIDTH &&
         width_of(op, CDB_OPER_PORT_TYPE_O) <= MATH_MAX_WIDTH;
}

bool listed(const std::vector<CDB_SGATE_OTERM*>& v, const CDB_SGATE_OTERM* o) {
  return std::find(v.begin(), v.end(), o) != v.end();
}

// The value of one output bit of an arithmetic operator for every assignment of the support:
// support leaves are the variables, expanded outputs are computed from their operators, tied
// inputs read their constants and every other input reads 0 (the support search takes in every
// input the bit depends on: low operand bits of adders and multipliers, the divisor and the high
// dividend bits of dividers).
//
// Before the rows are walked, every operand bit of the operators involved is resolved once to
// where its value comes from (a constant, a support variable, or a bit of an operator evaluated
// earlier), so that a row costs one step per operand bit. When every operator involved is an
// adder, 64 rows go at once: each bit is a 64-bit lane (bit r for row base + r) and the sums ripple
// through the lanes, one step per output bit for 64 rows.
class MATH_EVAL {
 public:
  MATH_EVAL(const std::vector<CDB_SGATE_OTERM*>& support, const std::vector<CDB_SGATE_OTERM*>& expanded)
      : m_support(support), m_expanded(expanded) {}

  SUTIL_01TBL table(CDB_SGATE_OTERM* bit) {
    const int pos = out_position(bit);
    OPT_ASSERT(pos >= 0);
    CDB_SGATE_NODE* root = bit->get_my_node();
    if (root != m_root) {
      m_root = root;
      m_plan.clear();
      m_index.clear();
      plan_node(root);
      m_words.assign(m_plan.size(), 0);
      m_adders_only = true;
      for (const OPERATOR_PLAN& p : m_plan) m_adders_only = m_adders_only && p.m_kind == CDB_OPER_ADDITION;
      m_lanes.assign(m_adders_only ? m_plan.size() : 0, {});
    }
    const unsigned n = static_cast<unsigned>(m_support.size());
    SUTIL_01TBL t(n);
    if (m_adders_only) {
      const unsigned rows = 1u << n;
      for (unsigned base = 0; base < rows; base += 64) {
        for (size_t k = 0; k < m_plan.size(); ++k) evaluate_lanes(k, base);
        uint64_t lane = m_lanes[m_plan.size() - 1][pos];
        if (bit->is_inverted()) lane = ~lane;
        for (unsigned r = 0; r < 64 && base + r < rows; ++r) t.set_minterm(base + r, (lane >> r) & 1u);
      }
      return t;
    }
    for (unsigned row = 0; row < (1u << n); ++row) {
      for (size_t k = 0; k < m_plan.size(); ++k) m_words[k] = evaluate(m_plan[k], row);
      t.set_minterm(row, (((m_words.back() >> pos) & 1u) != 0) != bit->is_inverted());
    }
    return t;
  }

 private:
  // Where one operand bit comes from: a constant (m_invert is its value), support variable
  // m_index, or bit m_pos of the word of plan entry m_index; m_invert is folded in.
  enum SOURCE_KIND : uint8_t { SOURCE_CONSTANT, SOURCE_VARIABLE, SOURCE_WORD };
  struct BIT_SOURCE {
    SOURCE_KIND m_kind;
    bool m_invert;
    uint32_t m_index;
    uint32_t m_pos;
  };
  struct OPERATOR_PLAN {
    unsigned m_kind;
    bool m_signed;
    unsigned m_width_a, m_width_b, m_width_o;
    std::vector<BIT_SOURCE> m_a, m_b;
  };
  static constexpr uint32_t PLAN_PENDING = UINT32_MAX;

  // Appends the plans of the operators the node reads through expanded outputs, then its own;
  // returns its plan index.
  uint32_t plan_node(CDB_SGATE_NODE* node) {
    auto found = m_index.find(node);
    if (found != m_index.end()) {
      OPT_ASSERT(found->second != PLAN_PENDING);  // operators read each other in a cycle
      return found->second;
    }
    m_index.emplace(node, PLAN_PENDING);
    CDB_SGATE_OPERATOR* op = node->cast_to_operator();
    OPT_ASSERT(op != nullptr);
    OPERATOR_PLAN plan;
    plan.m_kind = op->get_oper_type();
    plan.m_signed = op->is_signed();
    plan.m_width_a = width_of(op, CDB_OPER_PORT_TYPE_A);
    plan.m_width_b = width_of(op, CDB_OPER_PORT_TYPE_B);
    plan.m_width_o = width_of(op, CDB_OPER_PORT_TYPE_O);
    plan.m_a = plan_port(op, CDB_OPER_PORT_TYPE_A);
    plan.m_b = plan_port(op, CDB_OPER_PORT_TYPE_B);
    m_plan.push_back(std::move(plan));
    const uint32_t index = static_cast<uint32_t>(m_plan.size() - 1);
    m_index[node] = index;
    return index;
  }
  std::vector<BIT_SOURCE> plan_port(CDB_SGATE_OPERATOR* op, unsigned type) {
    std::vector<BIT_SOURCE> bits;
    CDB_SGATE_OPER_PORT_ENTRY* p = op->get_port(type);
    for (unsigned i = 0; p && i < p->get_width(); ++i) {
      CDB_SGATE_ITERM* t = p->get_iterm(i);
      BIT_SOURCE b{SOURCE_CONSTANT, false, 0, 0};
      if (t && t->get_source()) {
        b = plan_signal(t->get_source());
        b.m_invert = b.m_invert != t->is_inverted();
      } else if (t && t->is_tied()) {
        b.m_invert = t->is_vcc();
      }
      bits.push_back(b);
    }
    return bits;
  }
  BIT_SOURCE plan_signal(CDB_SGATE_OTERM* o) {
    for (size_t k = 0; k < m_support.size(); ++k)
      if (m_support[k] == o) return BIT_SOURCE{SOURCE_VARIABLE, false, static_cast<uint32_t>(k), 0};
    if (listed(m_expanded, o)) {
      const int pos = out_position(o);
      OPT_ASSERT(pos >= 0);
      const uint32_t index = plan_node(o->get_my_node());
      return BIT_SOURCE{SOURCE_WORD, o->is_inverted(), index, static_cast<uint32_t>(pos)};
    }
    return BIT_SOURCE{SOURCE_CONSTANT, false, 0, 0};
  }

  uint64_t read_bits(const std::vector<BIT_SOURCE>& bits, unsigned row) const {
    uint64_t v = 0;
    for (size_t i = 0; i < bits.size(); ++i) {
      const BIT_SOURCE& b = bits[i];
      bool value = b.m_invert;
      if (b.m_kind == SOURCE_VARIABLE) value = value != (((row >> b.m_index) & 1u) != 0);
      else if (b.m_kind == SOURCE_WORD) value = value != (((m_words[b.m_index] >> b.m_pos) & 1u) != 0);
      if (value) v |= uint64_t(1) << i;
    }
    return v;
  }
  // The lane of one operand bit for rows base .. base + 63.
  uint64_t source_lane(const BIT_SOURCE& b, unsigned base) const {
    static const uint64_t k_row_bit[6] = {
        0xAAAAAAAAAAAAAAAAull, 0xCCCCCCCCCCCCCCCCull, 0xF0F0F0F0F0F0F0F0ull,
        0xFF00FF00FF00FF00ull, 0xFFFF0000FFFF0000ull, 0xFFFFFFFF00000000ull,
    };
    uint64_t lane = 0;
    if (b.m_kind == SOURCE_VARIABLE)
      lane = b.m_index < 6 ? k_row_bit[b.m_index] : (((base >> b.m_index) & 1u) ? ~uint64_t(0) : 0);
    else if (b.m_kind == SOURCE_WORD)
      lane = m_lanes[b.m_index][b.m_pos];
    return b.m_invert ? ~lane : lane;
  }
  // Operand bit i as a lane: beyond the port's width 0, or the top bit again when signed.
  uint64_t operand_lane(const std::vector<BIT_SOURCE>& bits, unsigned i, bool is_signed, unsigned base) const {
    if (i < bits.size()) return source_lane(bits[i], base);
    if (!is_signed || bits.empty()) return 0;
    return source_lane(bits.back(), base);
  }
  // The sum lanes of adder plan entry k, bits below its output width (the only bits read).
  void evaluate_lanes(size_t k, unsigned base) {
    const OPERATOR_PLAN& plan = m_plan[k];
    uint64_t carry = 0;
    for (unsigned i = 0; i < plan.m_width_o && i < 64; ++i) {
      const uint64_t a = operand_lane(plan.m_a, i, plan.m_signed, base);
      const uint64_t b = operand_lane(plan.m_b, i, plan.m_signed, base);
      m_lanes[k][i] = a ^ b ^ carry;
      carry = (a & b) | (carry & (a ^ b));
    }
  }
  static int64_t sign_extend(uint64_t v, unsigned width) {
    if (width == 0) return 0;
    if (width < 64 && ((v >> (width - 1)) & 1u)) v |= ~uint64_t(0) << width;
    return static_cast<int64_t>(v);
  }
  uint64_t evaluate(const OPERATOR_PLAN& plan, unsigned row) const {
    uint64_t a = read_bits(plan.m_a, row), b = read_bits(plan.m_b, row);
    if (plan.m_signed) {
      a = static_cast<uint64_t>(sign_extend(a, plan.m_width_a));
      b = static_cast<uint64_t>(sign_extend(b, plan.m_width_b));
    }
    switch (plan.m_kind) {
      case CDB_OPER_ADDITION: return a + b;
      case CDB_OPER_MULTIPLY: return a * b;
      default:  // divide: x / 0 = 0; signed rounds toward zero
        if (plan.m_signed) {
          int64_t x = static_cast<int64_t>(a), y = static_cast<int64_t>(b);
          return y == 0 ? 0 : static_cast<uint64_t>(x / y);
        }
        return b == 0 ? 0 : a / b;
    }
  }

  const std::vector<CDB_SGATE_OTERM*>& m_support;
  const std::vector<CDB_SGATE_OTERM*>& m_expanded;
  CDB_SGATE_NODE* m_root = nullptr;
  std::vector<OPERATOR_PLAN> m_plan;  // in evaluation order, the root's last
  std::unordered_map<const CDB_SGATE_NODE*, uint32_t> m_index;
  std::vector<uint64_t> m_words;  // per plan entry, for the current row
  bool m_adders_only = false;
  std::vector<std::array<uint64_t, 64>> m_lanes;  // per plan entry, per output bit, for 64 rows
};

struct MATH_SOLUTION {
  CDB_SGATE_OTERM* m_bit;
  bool m_constant;
  bool m_value;               // the constant
  CDB_SGATE_OTERM* m_signal;  // the wire
  bool m_inverted;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Stuck register feedback
// ---------------------------------------------------------------------------------------------

// The registers that hold their power-up level through their own feedback lose their fanouts,
// then the search goes deeper after each sweep while it still finds some (at most 200 rounds).
int opt_remove_stuck_q_feedback(CDB_SGATE_NETLIST* netlist) {
  GEN_PROFILER scope("OPT", "opt_remove_stuck_q_feedback");
  int stuck = sutil_find_stuck_low_qfbk(netlist, 8) + sutil_find_stuck_hi_qfbk(netlist, 8);
  if (stuck < 1) return stuck;
  netlist->prepare_for_use();
  opt_debug_level(3, "Stuck Q working - hit it some more");
  for (int round = 0; round < STUCK_Q_ROUNDS; ++round) {
    netlist->sweep();
    int n = sutil_find_stuck_low_qfbk(netlist, 16);
    stuck += n;
    if (n == 0) break;
  }
  return stuck;
}

// ---------------------------------------------------------------------------------------------
// The functional math check
// ---------------------------------------------------------------------------------------------

void opt_collect_arith_support(CDB_SGATE_OTERM* oterm, std::vector<CDB_SGATE_OTERM*>* support,
                               std::vector<CDB_SGATE_OTERM*>* expanded, int depth) {
  CDB_SGATE_NODE* sgate = oterm->get_my_node();
  OPT_ASSERT(sutil_is_a_add_op (sgate) || sutil_is_a_mult_op (sgate) || sutil_is_a_divide_op (sgate));
  CDB_SGATE_OPERATOR* op = sgate->cast_to_operator();
  if (sutil_is_a_add_op(sgate)) {
    CDB_SGATE_ITERM* iterm = sutil_fetch_cin_iterm(sgate);
    OPT_ASSERT(!cdb_is_connected (iterm) || iterm->is_gnd());
  }
  const int pos = out_position(oterm);
  OPT_ASSERT(pos >= 0);
  std::vector<CDB_SGATE_ITERM*> candidates;
  CDB_SGATE_OPER_PORT_ENTRY* pa = op->get_port(CDB_OPER_PORT_TYPE_A);
  CDB_SGATE_OPER_PORT_ENTRY* pb = op->get_port(CDB_OPER_PORT_TYPE_B);
  if (!sutil_is_a_divide_op(sgate)) {
    for (int i = 0; i <= pos; ++i) {
      if (pa && static_cast<unsigned>(i) < pa->get_width()) candidates.push_back(pa->get_iterm(i));
      if (pb && static_cast<unsigned>(i) < pb->get_width()) candidates.push_back(pb->get_iterm(i));
    }
  } else {
    for (unsigned i = 0; pb && i < pb->get_width(); ++i) candidates.push_back(pb->get_iterm(i));
    const unsigned from = op->is_signed() ? 0u : static_cast<unsigned>(pos);
    for (unsigned i = from; pa && i < pa->get_width(); ++i) candidates.push_back(pa->get_iterm(i));
  }
  for (CDB_SGATE_ITERM* t : candidates) {
    if (!cdb_is_connected(t) || !t->get_source()) continue;
    CDB_SGATE_OTERM* c = t->get_source();
    if (listed(*support, c) || listed(*expanded, c)) continue;
    if (depth > 0 && out_position(c) >= 0 && evaluable_arith(c->get_my_node())) {
      opt_collect_arith_support(c, support, expanded, depth - 1);
      if (!listed(*support, c) && !listed(*expanded, c)) expanded->push_back(c);
    } else {
      support->push_back(c);
    }
  }
}

void opt_ground_inputs_from(CDB_SGATE_NODE* sgate, CDB_SGATE_OTERM* oterm) {
  for (CDB_SGATE_ITERM* t : sgate->iterms()) {
    if (!t || !cdb_is_connected(t) || t->get_source() != oterm) continue;
    if (t->is_inverted()) t->set_vcc();
    else t->set_gnd();
  }
}

// The adder's inputs that no output bit with fanout depends on are tied to constants.
void opt_free_idle_adder_inputs(CDB_SGATE_NODE* adder) {
  OPT_ASSERT(sutil_is_a_add_op (adder));
  CDB_SGATE_OPERATOR* op = adder->cast_to_operator();
  CDB_SGATE_OPER_PORT_ENTRY* out = op->get_port(CDB_OPER_PORT_TYPE_O);
  if (!out || out->get_width() == 0 || !evaluable_arith(adder)) return;
  // The carry-out depends on every operand bit; while it is used, every input is needed.
  CDB_SGATE_OTERM* cout = sutil_fetch_cout_oterm(adder);
  if (cout && cout->has_fanout()) return;
  std::vector<CDB_SGATE_OTERM*> support, expanded;
  opt_collect_arith_support(out->get_oterm(out->get_width() - 1), &support, &expanded, 0);
  if (support.size() > MATH_MAX_SUPPORT) return;
  MATH_EVAL eval(support, expanded);
  std::vector<char> marked(support.size(), 0);
  for (unsigned i = out->get_width(); i-- > 0;) {
    CDB_SGATE_OTERM* bit = out->get_oterm(i);
    if (!bit || !bit->has_fanout()) continue;
    SUTIL_01TBL t = eval.table(bit);
    for (unsigned k = 0; k < support.size(); ++k)
      if (t.is_dependent(k)) marked[k] = 1;
  }
  const unsigned depends = static_cast<unsigned>(std::count(marked.begin(), marked.end(), 1));
  if (depends >= support.size()) return;
  opt_debug_level(3, "Adder UID %s has %d support, depends on %d", adder->get_debug_name().c_str(),
                  static_cast<int>(support.size()), depends);
  for (unsigned k = 0; k < support.size(); ++k)
    if (!marked[k]) opt_ground_inputs_from(adder, support[k]);
}

namespace {

// Whether the solutions offered for one operator are taken (the single-solution rules for adders).
bool accept_solutions(RTL_OPERATOR* op, CDB_SGATE_OPERATOR* oper, const std::vector<MATH_SOLUTION>& solutions) {
  if (solutions.size() >= 2 || oper->get_oper_type() != CDB_OPER_ADDITION) return true;
  const MATH_SOLUTION& s = solutions.front();
  const bool v = op->m_verbose;
  const unsigned width = width_of(oper, CDB_OPER_PORT_TYPE_O);
  const unsigned fanouts = s.m_bit->get_fanout_count();
  CDB_SGATE_NODE* dest = fanouts == 1 ? s.m_bit->first_fanout()->get_my_node() : nullptr;
  if (v) {
    opt_debug("  Adder width is %d", width);
    opt_debug("  Proposed replace signal is %s", s.m_constant ? "const" : "wire");
    opt_debug("  Standing oterm is fanout %d", fanouts);
    if (dest) opt_debug("   Dest gate is type %s", dest->get_type_name());
  }
  if (dest && sutil_is_a_add_op(dest)) {
    if (v) opt_debug("  pass on single fo ADD to ADD.");
    return false;
  }
  if (width <= 4) {
    if (v) opt_debug("  accept narrow ADD shave");
    return true;
  }
  if (!dest) {
    if (v) opt_debug("  unsure.  Conservative reject");
    return false;
  }
  if (sutil_is_a_mux(dest) || sutil_is_a_select_op(dest) || sutil_is_a_mux_op(dest) || sutil_is_a_mult_op(dest) ||
      sutil_is_a_decode_op(dest)) {
    if (v) opt_debug("  Leave bus for destination gate");
    return false;
  }
  if (v) opt_debug("  Single fanout shave to OK dest");
  return true;
}

}  // namespace

// Output bits of adders, multipliers and dividers that are constants or plain wires over a small
// support (at most 16 signals, three operators deep) are replaced by the constant or the wire; the
// walk of an operator's bits stops at the first bit that is neither. Adders then free the inputs
// that no used output bit needs. Operators with a live carry-in or ports over 63 bits are left
// alone. 1 when any bit was replaced.
uint32_t opt_functional_math_check(RTL_OPERATOR* op, CDB_SGATE_NETLIST* netlist) {
  GEN_PROFILER scope("OPT", "opt_functional_math_check");
  int replaced = 0;
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list();) {
    CDB_SGATE_NODE* node = *it++;
    if (!evaluable_arith(node)) continue;
    CDB_SGATE_OPERATOR* oper = node->cast_to_operator();
    CDB_SGATE_OPER_PORT_ENTRY* out = oper->get_port(CDB_OPER_PORT_TYPE_O);
    if (!out) continue;
    std::vector<CDB_SGATE_OTERM*> support, expanded;
    std::vector<MATH_SOLUTION> solutions;
    for (unsigned i = 0; i < out->get_width(); ++i) {
      CDB_SGATE_OTERM* bit = out->get_oterm(i);
      if (!bit || !bit->has_fanout()) continue;
      opt_collect_arith_support(bit, &support, &expanded, MATH_SUPPORT_DEPTH);
      if (support.size() > MATH_MAX_SUPPORT) break;
      SUTIL_01TBL t = MATH_EVAL(support, expanded).table(bit);
      if (t.num_dependent() >= 2) break;
      MATH_SOLUTION s{bit, false, false, nullptr, false};
      if (t.is_constant()) {
        s.m_constant = true;
        s.m_value = t.is_vcc();
      } else {
        for (unsigned k = 0; k < support.size(); ++k)
          if (t.is_dependent(k)) {
            s.m_signal = support[k];
            s.m_inverted = t.is_var(k, true);
          }
      }
      solutions.push_back(s);
    }
    if (solutions.empty()) continue;
    if (op->m_verbose) opt_debug("%d const/wire solutions offered", static_cast<int>(solutions.size()));
    if (!accept_solutions(op, oper, solutions)) continue;
    if (op->m_verbose) opt_debug("  accept new solutions");
    for (const MATH_SOLUTION& s : solutions) {
      if (s.m_constant) s.m_bit->set_all_fanouts_constant(s.m_value);
      else s.m_signal->adopt_fanouts(s.m_bit, s.m_inverted);
      ++replaced;
    }
    if (sutil_is_a_add_op(node)) opt_free_idle_adder_inputs(node);
  }
  if (replaced == 0) return 0;
  opt_debug("Functional math check modified %d oterms", replaced);
  netlist->prepare_for_use();
  netlist->sweep();
  return 1;
}
