// Cone functions as truth tables and BDDs, and MUX networks from BDDs (see bdd_sgate.h).
//
// One node evaluator serves both: it is written over a value algebra, either 64-row words of a
// truth table (WORD_ALG) or BDDs of one manager (BDD_ALG). A cone is evaluated in two passes: the
// first collects the nodes between the roots and the terminal signals in an order where drivers
// come first and counts how often each signal is read; the second evaluates them and drops a
// signal's value once its last reader is done, so memory follows the width of the cone, not its
// size.
#include "bdd_sgate.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "cdb_wysiwyg_cells.h"
#include "msg_internal_error.h"
#include "sutil_netlist.h"

namespace {

// Each caller passes its own __LINE__, since __LINE__ used in here would always name this
// function. The callers rely on the call not returning: they go on to use iterators and pointers
// that have just failed their check.
[[noreturn]] void cone_error(const char* what, int line) {
  MSG_INTERNAL_ERROR::report(what, "CDB", __FILE__, line);
}

// Bit r of pattern j is bit j of the row number r. Row 5 (101), for example, is set in patterns 0
// and 2 and clear in pattern 1.
constexpr uint64_t k_var_pattern[6] = {
    0xAAAAAAAAAAAAAAAAull, 0xCCCCCCCCCCCCCCCCull, 0xF0F0F0F0F0F0F0F0ull,
    0xFF00FF00FF00FF00ull, 0xFFFF0000FFFF0000ull, 0xFFFFFFFF00000000ull,
};

// Up to six variables share one 64-row word; beyond that each variable doubles the count, so 8
// variables take 4 words.
size_t table_words(unsigned n) { return n <= 6 ? 1 : size_t(1) << (n - 6); }

// Word w of the rows of variable j.
uint64_t var_word(unsigned j, size_t w) {
  // The first six variables change within a word and look the same in each word.
  if (j < 6) return k_var_pattern[j];
  // From variable 6 on, a variable is constant across a word and follows a bit of the word index.
  // Variable 7 in word 2 is all ones, as rows 128 to 191 all have bit 7 set.
  return ((w >> (j - 6)) & 1) ? ~0ull : 0ull;
}

// Input roles that feed a cell's combinational outputs (the others only reach its registers).
bool is_comb_role(unsigned role) { return role < CDB_WYS_IN_DATAIN; }

// ---------------------------------------------------------------------------------------------
// Value algebras
// ---------------------------------------------------------------------------------------------

// Values are shared, immutable row vectors, so passing a signal's value on costs no copy.
struct WORD_ALG {
  using ROWS = std::vector<uint64_t>;
  using V = std::shared_ptr<const ROWS>;
  // Length of each row vector. The operators loop over this count without looking at the operands'
  // sizes, so values of algebras with different lengths must not be mixed.
  size_t m_words;
  // The shared constants. The shortcuts below compare pointers with these two, so another vector
  // with the same contents is still computed correctly, only without the shortcut.
  V m_zero, m_one;

  explicit WORD_ALG(size_t words)
      : m_words(words),
        m_zero(std::make_shared<const ROWS>(words, 0ull)),
        m_one(std::make_shared<const ROWS>(words, ~0ull)) {}

  // Fills a fresh vector by calling fn(k) for each word. The operators' lambdas capture raw data
  // pointers, which stay good because the operands outlive the call. The new vector cannot overlap
  // them, which is what __restrict promises.
  template <class FN>
  V make(FN fn) const {
    auto r = std::make_shared<ROWS>(m_words);
    uint64_t* __restrict out = r->data();
    for (size_t k = 0; k < m_words; ++k) out[k] = fn(k);
    return r;
  }
  V zero() const { return m_zero; }
  V one() const { return m_one; }
  V NOT(const V& a) const {
    const uint64_t* __restrict x = a->data();
    return make([x](size_t k) { return ~x[k]; });
  }
  V AND(const V& a, const V& b) const {
    // Returning the other operand itself shares its vector, so the accumulators in eval_node that
    // start from one() allocate nothing for their first input.
    if (a == m_one) return b;
    if (b == m_one) return a;
    const uint64_t *__restrict x = a->data(), *__restrict y = b->data();
    return make([x, y](size_t k) { return x[k] & y[k]; });
  }
  V OR(const V& a, const V& b) const {
    if (a == m_zero) return b;
    if (b == m_zero) return a;
    const uint64_t *__restrict x = a->data(), *__restrict y = b->data();
    return make([x, y](size_t k) { return x[k] | y[k]; });
  }
  V XOR(const V& a, const V& b) const {
    if (a == m_zero) return b;
    if (b == m_zero) return a;
    const uint64_t *__restrict x = a->data(), *__restrict y = b->data();
    return make([x, y](size_t k) { return x[k] ^ y[k]; });
  }
  V MUX(const V& s, const V& d1, const V& d0) const {
    // Two data inputs sharing one vector make the select irrelevant.
    if (d1 == d0) return d1;
    const uint64_t *__restrict c = s->data(), *__restrict x = d1->data(), *__restrict y = d0->data();
    return make([c, x, y](size_t k) { return (c[k] & x[k]) | (~c[k] & y[k]); });
  }
  // Shannon expansion of the mask on its top input, over whole vectors; halves that agree
  // skip the input.
  V lut(uint64_t mask, unsigned n, const std::vector<V>& in) const {
    // End of the recursion: one row is left, and it is a constant.
    if (n == 0) return (mask & 1) ? one() : zero();
    const unsigned rows = 1u << n;
    // Shifting a 64-bit value by 64 is undefined, so the full six-input mask is a case of its own.
    // More than six inputs would not fit the mask.
    const uint64_t all = rows == 64 ? ~0ull : ((1ull << rows) - 1);
    mask &= all;
    if (mask == 0) return zero();
    if (mask == all) return one();
    const unsigned half = rows / 2;
    const uint64_t lo = mask & ((1ull << half) - 1), hi = mask >> half;
    // For an input AND, n = 2 and mask 8, lo is 0 and hi is 2, so they differ and in[1] selects
    // between constant 0 and the expansion of hi, which is in[0].
    if (lo == hi) return lut(lo, n - 1, in);
    return MUX(in[n - 1], lut(hi, n - 1, in), lut(lo, n - 1, in));
  }
  // Runs the cell model directly on the row words, 64 rows per call. in must hold a value for each
  // input role, used or not, because all of them are read below.
  void cell(const CDB_WYS_CELL_MODEL& model, const std::vector<V>& in,
            const std::vector<bool>& needed, std::vector<V>& out) const {
    std::vector<std::shared_ptr<ROWS>> rows(CDB_WYS_NUM_OUT_ROLES);
    for (unsigned r = 0; r < CDB_WYS_NUM_OUT_ROLES; ++r)
      if (needed[r]) rows[r] = std::make_shared<ROWS>(m_words);
    uint64_t iw[CDB_WYS_NUM_IN_ROLES], ow[CDB_WYS_NUM_OUT_ROLES];
    for (size_t k = 0; k < m_words; ++k) {
      for (unsigned r = 0; r < CDB_WYS_NUM_IN_ROLES; ++r) iw[r] = (*in[r])[k];
      // Output roles the model does not write for this cell then read as 0 and not as the previous
      // word's result.
      std::memset(ow, 0, sizeof ow);
      cdb_wys_eval_comb(model, iw, ow);
      for (unsigned r = 0; r < CDB_WYS_NUM_OUT_ROLES; ++r)
        if (rows[r]) (*rows[r])[k] = ow[r];
    }
    // Roles that were not needed keep the shared zero, so out can be indexed by role throughout.
    out.assign(CDB_WYS_NUM_OUT_ROLES, zero());
    for (unsigned r = 0; r < CDB_WYS_NUM_OUT_ROLES; ++r)
      if (rows[r]) out[r] = rows[r];
  }
};

// A BDD operation stopped by the node limit.
struct BDD_ABORT {};

// BDD counterpart of WORD_ALG with the same operations, so the node evaluator compiles against
// either one.
struct BDD_ALG {
  using V = BDD_WBDD;
  BDD_WBDD_MGR* m_mgr;

  // A null result means the manager gave up on the operation. Throwing at once keeps a null from
  // becoming an operand of the next step; bdd_make_bdds_from_sgate_subnet turns the exception into
  // a false return.
  static V checked(V v) {
    if (v.is_null()) throw BDD_ABORT{};
    return v;
  }
  V zero() const { return m_mgr->false_bdd(); }
  V one() const { return m_mgr->true_bdd(); }
  V NOT(const V& a) const { return checked(!a); }
  V AND(const V& a, const V& b) const { return checked(a & b); }
  V OR(const V& a, const V& b) const { return checked(a | b); }
  V XOR(const V& a, const V& b) const { return checked(a ^ b); }
  V MUX(const V& s, const V& d1, const V& d0) const { return checked(s.Ite(d1, d0)); }

  // The function of a table whose variable j is in[j], by Shannon expansion on the highest
  // variable the table depends on.
  V from_table(const SUTIL_01TBL& t, const std::vector<V>& in) const {
    // These two tests also protect the search below: a table that is not constant depends on some
    // variable, so the loop stops with j on it and does not run past 0.
    if (t.is_gnd()) return zero();
    if (t.is_vcc()) return one();
    unsigned j = t.num_vars();
    while (j-- > 0)
      if (t.is_dependent(j)) break;
    // Reusing the input's BDD ends the recursion early and spares an Ite with constant branches.
    if (t.is_var(j)) return in[j];
    if (t.is_var(j, true)) return NOT(in[j]);
    // Neither cofactor depends on variable j any more, so each level removes one variable and the
    // depth is at most the number of variables.
    V hi = from_table(t.cofactor(j, true), in);
    V lo = from_table(t.cofactor(j, false), in);
    return MUX(in[j], hi, lo);
  }
  V lut(uint64_t mask, unsigned n, const std::vector<V>& in) const {
    SUTIL_01TBL t(n);
    // Row m of the table is bit m of the mask, the same numbering as in WORD_ALG::lut; the 64-bit
    // mask limits n to 6.
    for (unsigned m = 0; m < t.num_minterms(); ++m) t.set_minterm(m, (mask >> m) & 1);
    return from_table(t, in);
  }
  // Tabulates the cell over its connected combinational inputs, then builds every output.
  void cell(const CDB_WYS_CELL_MODEL& model, const std::vector<V>& in,
            const std::vector<bool>& needed, std::vector<V>& out) const {
    // Only connected roles become table variables, which keeps the table small; the other roles
    // are held at 0 by the memset below. Table variable j stands for roles[j].
    std::vector<unsigned> roles;
    for (unsigned r = 0; r < CDB_WYS_NUM_IN_ROLES; ++r)
      if (is_comb_role(r) && model.m_in_index[r] >= 0) roles.push_back(r);
    const unsigned n = static_cast<unsigned>(roles.size());
    CDB_ASSERT(n <= SUTIL_01TBL::MAX_VARS);
    const size_t words = table_words(n);
    // All output roles are tabulated, since one model call yields them together, but BDDs are
    // built later only for the needed ones.
    std::vector<std::vector<uint64_t>> rows(CDB_WYS_NUM_OUT_ROLES, std::vector<uint64_t>(words));
    uint64_t iw[CDB_WYS_NUM_IN_ROLES], ow[CDB_WYS_NUM_OUT_ROLES];
    for (size_t w = 0; w < words; ++w) {
      std::memset(iw, 0, sizeof iw);
      for (unsigned j = 0; j < n; ++j) iw[roles[j]] = var_word(j, w);
      std::memset(ow, 0, sizeof ow);
      cdb_wys_eval_comb(model, iw, ow);
      for (unsigned r = 0; r < CDB_WYS_NUM_OUT_ROLES; ++r) rows[r][w] = ow[r];
    }
    std::vector<V> vars;
    // Same order as the table variables: with roles {0, 2, 5}, vars[1] must be the value of role
    // 2.
    for (unsigned j = 0; j < n; ++j) vars.push_back(in[roles[j]]);
    out.assign(CDB_WYS_NUM_OUT_ROLES, zero());
    for (unsigned r = 0; r < CDB_WYS_NUM_OUT_ROLES; ++r)
      if (needed[r]) out[r] = from_table(SUTIL_01TBL(n, rows[r].data()), vars);
  }
};

// ---------------------------------------------------------------------------------------------
// Word-level operators, bit-sliced over an algebra
// ---------------------------------------------------------------------------------------------

template <class ALG, class READ>
class OPER_EVAL {
 public:
  using V = typename ALG::V;
  using BUS = std::vector<V>;
  using OUTS = std::vector<std::pair<const CDB_SGATE_OTERM*, V>>;

  // The algebra, reader and result list are held by reference and must outlive this object;
  // eval_node makes one per operator and drops it after run().
  OPER_EVAL(const ALG& alg, const CDB_SGATE_OPERATOR* op, READ& read, OUTS& outs)
      : a(alg), m_op(op), m_read(read), m_outs(outs), m_signed(op->is_signed()) {}

  // Reads the input ports, computes the result bit by bit with bit 0 first, and appends the output
  // values through put(). It returns false for a kind without a case here, which eval_node treats
  // as an internal error, so the kinds evaluable() accepts must all have one.
  bool run() {
    const unsigned wo = width(CDB_OPER_PORT_TYPE_O);
    switch (m_op->get_oper_type()) {
      case CDB_OPER_ADDITION:
      case CDB_OPER_ADDSUB: {
        // Including the output width lets the sum carry into the upper output bits. The carry out
        // is then that of bit n - 1, not of the narrower operands.
        const unsigned n = std::max({width(CDB_OPER_PORT_TYPE_A), width(CDB_OPER_PORT_TYPE_B), wo});
        BUS x = extend(port(CDB_OPER_PORT_TYPE_A), n, m_signed);
        BUS y = extend(port(CDB_OPER_PORT_TYPE_B), n, m_signed);
        V cin = bit0(CDB_OPER_PORT_TYPE_CIN);
        if (m_op->get_oper_type() == CDB_OPER_ADDSUB) {
          // Subtracting adds NOT B and NOT cin.
          V sub = a.NOT(bit0(CDB_OPER_PORT_TYPE_ADDSUB));
          // XOR with sub inverts only when subtracting. In 4 bits, 5 - 3 becomes 0101 + 1100 + 1,
          // which is 0010 with carry 1, so on a subtraction a carry out of 1 means no borrow.
          for (V& v : y) v = a.XOR(v, sub);
          cin = a.XOR(cin, sub);
        }
        // add() takes carry as carry-in and overwrites it with the carry-out that COUT receives.
        V carry = cin;
        BUS sum = add(x, y, carry);
        put(CDB_OPER_PORT_TYPE_O, sum);
        put(CDB_OPER_PORT_TYPE_COUT, BUS{carry});
        return true;
      }
      case CDB_OPER_MULTIPLY: {
        // Extending or cutting the operands to the output width is enough, because the low wo bits
        // of a product depend only on the low wo bits of its factors. Signed 2-bit -1 times 1 in 4
        // bits is 1111 times 0001, giving 1111.
        BUS x = extend(port(CDB_OPER_PORT_TYPE_A), wo, m_signed);
        BUS y = extend(port(CDB_OPER_PORT_TYPE_B), wo, m_signed);
        BUS acc(wo, a.zero());
        for (unsigned j = 0; j < wo; ++j) {
          V c = a.zero();
          // Adds the partial product of y[j], shifted up by j, into acc with a ripple carry;
          // starting at k = j skips the zeros below it, and carries past the output width are
          // dropped.
          for (unsigned k = j; k < wo; ++k) {
            V p = a.AND(x[k - j], y[j]);
            V t = a.XOR(acc[k], p);
            V nc = a.OR(a.AND(acc[k], p), a.AND(c, t));
            acc[k] = a.XOR(t, c);
            c = nc;
          }
        }
        put(CDB_OPER_PORT_TYPE_O, acc);
        return true;
      }
      case CDB_OPER_DIVIDE:
      case CDB_OPER_MODULO: {
        const unsigned n = std::max({width(CDB_OPER_PORT_TYPE_A), width(CDB_OPER_PORT_TYPE_B), wo});
        BUS x = extend(port(CDB_OPER_PORT_TYPE_A), n, m_signed);
        BUS y = extend(port(CDB_OPER_PORT_TYPE_B), n, m_signed);
        V sx = a.zero(), sy = a.zero();
        // Signed operands are divided as magnitudes. The most negative value also works: -8 in 4
        // bits negates to 1000, which the unsigned divider reads as 8.
        if (m_signed && n > 0) {
          sx = x[n - 1];
          sy = y[n - 1];
          x = negate_if(x, sx);
          y = negate_if(y, sy);
        }
        BUS q, r;
        divide(x, y, q, r);
        if (m_signed) {
          // The quotient is negative when the signs differ and the remainder takes the dividend's
          // sign, so the division truncates toward zero: -7 / 2 gives -3 with remainder -1.
          q = negate_if(q, a.XOR(sx, sy));
          r = negate_if(r, sx);
        }
        // x / 0 = 0 and x mod 0 = 0.
        V nonzero = a.zero();
        for (const V& v : y) nonzero = a.OR(nonzero, v);
        BUS& res = m_op->get_oper_type() == CDB_OPER_DIVIDE ? q : r;
        // Needed because the divider itself, given a zero divisor, finds that each subtraction
        // succeeds and returns an all-ones quotient.
        for (V& v : res) v = a.AND(v, nonzero);
        put(CDB_OPER_PORT_TYPE_O, res);
        return true;
      }
      case CDB_OPER_SHIFT_LEFT:
      case CDB_OPER_SHIFT_RIGHT:
      case CDB_OPER_ROTATE_LEFT:
      case CDB_OPER_ROTATE_RIGHT:
        put(CDB_OPER_PORT_TYPE_O, shift());
        return true;
      case CDB_OPER_LESS_THAN: {
        const unsigned n = std::max(width(CDB_OPER_PORT_TYPE_A), width(CDB_OPER_PORT_TYPE_B));
        BUS x = extend(port(CDB_OPER_PORT_TYPE_A), n, m_signed);
        BUS y = extend(port(CDB_OPER_PORT_TYPE_B), n, m_signed);
        // From the least significant bit up: a difference decides, equality keeps the carry-in.
        V lt = bit0(CDB_OPER_PORT_TYPE_CIN);
        for (unsigned i = 0; i < n; ++i) {
          V eq = a.NOT(a.XOR(x[i], y[i]));
          // In the sign bit a 1 marks the smaller number, so the deciding case is reversed there.
          // For 2-bit -1 and 1 the low bits are equal and the top bits 1 and 0 decide for less.
          bool top_signed = m_signed && i == n - 1;
          V decided = top_signed ? a.AND(x[i], a.NOT(y[i])) : a.AND(a.NOT(x[i]), y[i]);
          lt = a.OR(decided, a.AND(eq, lt));
        }
        put(CDB_OPER_PORT_TYPE_O, BUS{lt});
        return true;
      }
      case CDB_OPER_EQUAL: {
        const unsigned n = std::max(width(CDB_OPER_PORT_TYPE_A), width(CDB_OPER_PORT_TYPE_B));
        BUS x = extend(port(CDB_OPER_PORT_TYPE_A), n, m_signed);
        BUS y = extend(port(CDB_OPER_PORT_TYPE_B), n, m_signed);
        // Starts at true, so two empty operands compare equal.
        V eq = a.one();
        for (unsigned i = 0; i < n; ++i) eq = a.AND(eq, a.NOT(a.XOR(x[i], y[i])));
        put(CDB_OPER_PORT_TYPE_O, BUS{eq});
        return true;
      }
      case CDB_OPER_MUX: {
        BUS sel = port(1), data = port(2);
        V r = a.zero();
        // At most one term can be true. A select value past the last data bit matches nothing and
        // gives 0, as select 3 does with three data bits.
        for (size_t k = 0; k < data.size(); ++k) r = a.OR(r, a.AND(matches(sel, k), data[k]));
        put(CDB_OPER_PORT_TYPE_O, BUS{r});
        return true;
      }
      case CDB_OPER_SELECT: {
        BUS sel = port(1), data = port(2);
        V r = a.zero();
        // Unlike the MUX above, each select bit gates its own data bit: several active selects OR
        // their data, and none gives 0.
        for (size_t k = 0; k < std::min(sel.size(), data.size()); ++k)
          r = a.OR(r, a.AND(sel[k], data[k]));
        put(CDB_OPER_PORT_TYPE_O, BUS{r});
        return true;
      }
      case CDB_OPER_DECODE: {
        BUS in = port(1);
        BUS o;
        // Output k is high when the input equals k; outputs beyond the largest input value are
        // constant 0, as matches() reports.
        for (unsigned k = 0; k < wo; ++k) o.push_back(matches(in, k));
        put(CDB_OPER_PORT_TYPE_O, o);
        return true;
      }
      case CDB_OPER_BUSMUX: {
        BUS x = extend(port(1), wo, false), y = extend(port(2), wo, false);
        V s = bit0(CDB_OPER_PORT_TYPE_SEL);
        BUS o;
        // A select of 0 takes port 1 and a select of 1 takes port 2.
        for (unsigned i = 0; i < wo; ++i) o.push_back(a.MUX(s, y[i], x[i]));
        put(CDB_OPER_PORT_TYPE_O, o);
        return true;
      }
      case CDB_OPER_CHOICE:
        put(CDB_OPER_PORT_TYPE_O, extend(port(CDB_OPER_PORT_TYPE_A), wo, false));
        return true;
      default:
        return false;
    }
  }

 private:
  unsigned width(unsigned type) const {
    // An absent port counts as width 0, so it drops out of the width maxima.
    const CDB_SGATE_OPER_PORT_ENTRY* p = m_op->get_port(type);
    return p ? p->get_width() : 0;
  }
  BUS port(unsigned type) {
    BUS bits;
    const CDB_SGATE_OPER_PORT_ENTRY* p = m_op->get_port(type);
    // An absent port or one of another direction yields an empty bus, which extend() and bit0()
    // then read as zeros.
    if (!p || p->get_dir() != CDB_OPER_PORT_DIR_IN) return bits;
    for (unsigned i = 0; i < p->get_width(); ++i) bits.push_back(m_read(p->get_iterm(i)));
    return bits;
  }
  V bit0(unsigned type) {
    BUS b = port(type);
    return b.empty() ? a.zero() : b[0];
  }
  BUS extend(BUS b, unsigned n, bool sign) const {
    // Taken before the resize, while back() is still the sign bit. An empty bus has no sign and is
    // filled with 0; a bus longer than n is cut to its low n bits.
    V fill = (sign && !b.empty()) ? b.back() : a.zero();
    b.resize(n, fill);
    return b;
  }
  // Every output bit of the port gets its value; bits past the result are 0.
  void put(unsigned type, const BUS& bits) {
    const CDB_SGATE_OPER_PORT_ENTRY* p = m_op->get_port(type);
    if (!p || p->get_dir() != CDB_OPER_PORT_DIR_OUT) return;
    for (unsigned i = 0; i < p->get_width(); ++i) {
      const CDB_SGATE_OTERM* t = p->get_oterm(i);
      if (t) m_outs.emplace_back(t, i < bits.size() ? bits[i] : a.zero());
    }
  }
  // Ripple sum of equal-width buses; carry goes in as the carry-in and comes out as the carry.
  BUS add(const BUS& x, const BUS& y, V& carry) const {
    BUS s;
    for (size_t i = 0; i < x.size(); ++i) {
      // Full adder: the half sum t serves both the sum bit and the carry, and the sum bit has to
      // be formed before carry is overwritten.
      V t = a.XOR(x[i], y[i]);
      s.push_back(a.XOR(t, carry));
      carry = a.OR(a.AND(x[i], y[i]), a.AND(carry, t));
    }
    return s;
  }
  // Two's complement negation where s holds.
  BUS negate_if(const BUS& x, const V& s) const {
    BUS r;
    // Inverts each bit and adds 1, both controlled by s. With s true, 0011 becomes 1100 and then
    // 1101; with s false, x comes out unchanged.
    V c = s;
    for (const V& v : x) {
      V t = a.XOR(v, s);
      r.push_back(a.XOR(t, c));
      c = a.AND(t, c);
    }
    return r;
  }
  // Restoring division of unsigned n-bit buses.
  void divide(const BUS& x, const BUS& y, BUS& q, BUS& r) const {
    const size_t n = x.size();
    // One bit wider than the operands, because doubling the remainder and bringing in a dividend
    // bit can exceed n bits.
    BUS rem(n + 1, a.zero());
    BUS ny;
    for (const V& v : y) ny.push_back(a.NOT(v));
    ny.push_back(a.one());  // NOT of the zero-extended top bit
    q.assign(n, a.zero());
    // Goes from the top dividend bit down. For 7 / 2 in 3 bits the shifted remainders are 1, 3 and
    // 3, so the quotient bits are 0, 1, 1 and the final remainder is 1.
    for (size_t i = n; i-- > 0;) {
      BUS shifted(n + 1, a.zero());
      shifted[0] = x[i];
      for (size_t k = 1; k <= n; ++k) shifted[k] = rem[k - 1];
      V carry = a.one();
      BUS diff = add(shifted, ny, carry);  // carry out = no borrow: shifted >= y
      // Keeps the difference when the subtraction did not borrow and otherwise restores the
      // shifted value.
      for (size_t k = 0; k <= n; ++k) rem[k] = a.MUX(carry, diff[k], shifted[k]);
      q[i] = carry;
    }
    r.assign(rem.begin(), rem.begin() + static_cast<long>(n));
  }
  // The bus equals the constant k.
  V matches(const BUS& bus, size_t k) const {
    // A constant too large for the bus can never match. The size test comes first because shifting
    // k by 64 or more would be undefined.
    if (bus.size() < 64 && (k >> bus.size()) != 0) return a.zero();
    V m = a.one();
    for (size_t j = 0; j < bus.size(); ++j) {
      bool bit = j < 64 && ((k >> j) & 1);
      m = a.AND(m, bit ? bus[j] : a.NOT(bus[j]));
    }
    return m;
  }
  // Shifts: output bit i reads data bit i - s (left) or i + s (right), the fill bit where that
  // index leaves the data. Rotations: output bit i reads data bit (i -/+ s) mod n, output bits
  // past the data width repeating the data.
  BUS shift() {
    // Each distance bit k is one stage that moves the data by 2^k or leaves it, so a distance of d
    // bits costs d layers of MUXes.
    BUS data = port(CDB_OPER_PORT_TYPE_A), dist = port(CDB_OPER_PORT_TYPE_DIST);
    V fill = bit0(CDB_OPER_PORT_TYPE_CIN);
    const unsigned kind = m_op->get_oper_type();
    const size_t n = data.size(), wo = width(CDB_OPER_PORT_TYPE_O);
    const bool rotate = kind == CDB_OPER_ROTATE_LEFT || kind == CDB_OPER_ROTATE_RIGHT;
    const bool left = kind == CDB_OPER_SHIFT_LEFT || kind == CDB_OPER_ROTATE_LEFT;
    if (rotate) {
      if (n == 0) return BUS();
      BUS x = data;
      size_t step = 1 % n;  // 2^k mod n
      for (size_t k = 0; k < dist.size(); ++k, step = (step * 2) % n) {
        // This stage would turn the data by a multiple of n and change nothing; with one data bit
        // that is the case for each stage. For n = 6 the steps run 1, 2, 4, 2, 4.
        if (step == 0) continue;
        BUS moved(n);
        // Adding n before subtracting step keeps the unsigned index from wrapping below 0. The
        // whole moved bus is formed before x is overwritten, since each bit reads another bit's
        // old value.
        for (size_t i = 0; i < n; ++i) moved[i] = x[left ? (i + n - step) % n : (i + step) % n];
        for (size_t i = 0; i < n; ++i) x[i] = a.MUX(dist[k], moved[i], x[i]);
      }
      BUS o;
      for (size_t i = 0; i < wo; ++i) o.push_back(x[i % n]);
      return o;
    }
    // Work over the output width (and the data width for a right shift), fill above the data.
    const size_t len = left ? wo : std::max(n, wo);
    BUS x(len);
    for (size_t j = 0; j < len; ++j) x[j] = j < n ? data[j] : fill;
    for (size_t k = 0; k < dist.size(); ++k) {
      // The amount is capped at len, which already moves all data out and leaves only the fill
      // bit; the test on k avoids shifting a size_t past its width.
      const size_t amt = (k >= 63 || (size_t(1) << k) > len) ? len : (size_t(1) << k);
      BUS moved(len);
      for (size_t i = 0; i < len; ++i) {
        if (left) {
          moved[i] = i >= amt ? x[i - amt] : fill;
        } else {
          moved[i] = i + amt < len ? x[i + amt] : fill;
        }
      }
      for (size_t i = 0; i < len; ++i) x[i] = a.MUX(dist[k], moved[i], x[i]);
    }
    // Drops the extra upper bits that a right shift of wide data carried along.
    x.resize(wo, a.zero());
    return x;
  }

  const ALG& a;
  const CDB_SGATE_OPERATOR* m_op;
  READ& m_read;
  OUTS& m_outs;
  bool m_signed;
};

// ---------------------------------------------------------------------------------------------
// Node evaluation
// ---------------------------------------------------------------------------------------------

bool is_pass_through(const CDB_SGATE_NODE* node) {
  // For these kinds output k repeats input k, which is how eval_node computes them.
  switch (node->get_sgate_type()) {
    case CDB_SGATE_BUFFER_ENUM:
    case CDB_SGATE_STATE_ENUM:
    case CDB_SGATE_CSUM_ENUM:
      return true;
    default:
      return false;
  }
}

// Whether the node has combinational outputs the evaluator knows; a cell's model is read into
// *model.
bool evaluable(const CDB_SGATE_NODE* node, CDB_WYS_CELL_MODEL* model) {
  switch (node->get_sgate_type()) {
    case CDB_SGATE_COMB_ENUM:
    case CDB_SGATE_LUT_ENUM:
    case CDB_SGATE_MUX_ENUM:
      return true;
    case CDB_SGATE_OPERATOR_ENUM:
      // Relies on this test accepting only kinds that OPER_EVAL::run has a case for.
      return cdb_oper_kind_has_function(
          const_cast<CDB_SGATE_NODE*>(node)->cast_to_operator()->get_oper_type());
    default:
      break;
  }
  if (is_pass_through(node)) return true;
  if (node->is_wysiwyg()) {
    // *model is written only on this path. A cell is refused when its model cannot be built, is
    // unknown or is a plain register; a cell that has both logic and registers is accepted, and
    // eval_node leaves out its registered outputs.
    const CDB_SGATE_WYSIWYG* cell = const_cast<CDB_SGATE_NODE*>(node)->cast_to_wysiwyg();
    std::string error;
    if (!cdb_wys_build_model(cell, model, &error)) return false;
    return model->m_function != CDB_WYS_FUNC_UNKNOWN && model->m_function != CDB_WYS_FUNC_REGISTER;
  }
  return false;
}

// The input terminals whose values the node's combinational outputs read.
void read_inputs(const CDB_SGATE_NODE* node, const CDB_WYS_CELL_MODEL* model,
                 std::vector<const CDB_SGATE_ITERM*>& ins) {
  // Has to list at least the terminals eval_node will read. CONE_RUNNER plans the drivers and
  // counts the uses from this list, so a terminal missing here could find its value absent or
  // already dropped.
  ins.clear();
  if (node->get_sgate_type() == CDB_SGATE_LUT_ENUM) {
    const CDB_SGATE_LUT* lut = const_cast<CDB_SGATE_NODE*>(node)->cast_to_lut();
    // Inputs beyond the mask's count cannot affect the output and are not followed.
    unsigned n = lut->get_lut_mask().get_num_inputs();
    for (unsigned i = 0; i < n; ++i)
      if (const CDB_SGATE_ITERM* t = node->get_input_term(i)) ins.push_back(t);
    return;
  }
  if (node->is_wysiwyg()) {
    for (unsigned r = 0; r < CDB_WYS_NUM_IN_ROLES; ++r) {
      // Inputs that only feed the cell's registers are left out, so the cone does not spread
      // through them.
      if (!is_comb_role(r) || model->m_in_index[r] < 0) continue;
      if (const CDB_SGATE_ITERM* t = node->get_input_term(static_cast<unsigned>(model->m_in_index[r])))
        ins.push_back(t);
    }
    return;
  }
  for (const CDB_SGATE_ITERM* t : node->iterms())
    if (t) ins.push_back(t);
}

// Values driven by the node's combinational outputs (before their inversion flags).
template <class ALG, class READ>
void eval_node(const ALG& a, const CDB_SGATE_NODE* node, const CDB_WYS_CELL_MODEL* model,
               READ& read, std::vector<std::pair<const CDB_SGATE_OTERM*, typename ALG::V>>& outs) {
  using V = typename ALG::V;
  outs.clear();
  switch (node->get_sgate_type()) {
    case CDB_SGATE_COMB_ENUM: {
      CDB_COMB_TYPE type = const_cast<CDB_SGATE_NODE*>(node)->cast_to_comb()->get_comb_type();
      // Starts from the neutral value of the operation: 0 for OR and XOR, 1 for the rest. An
      // inverter goes through the AND path and is inverted after the loop.
      V acc = (type == CDB_COMB_OR || type == CDB_COMB_XOR) ? a.zero() : a.one();
      for (const CDB_SGATE_ITERM* t : node->iterms()) {
        if (!t) continue;
        V v = read(t);
        if (type == CDB_COMB_OR) {
          acc = a.OR(acc, v);
        } else if (type == CDB_COMB_XOR) {
          acc = a.XOR(acc, v);
        } else {
          acc = a.AND(acc, v);
        }
      }
      if (type == CDB_COMB_INV) acc = a.NOT(acc);
      for (const CDB_SGATE_OTERM* o : node->oterms())
        if (o) outs.emplace_back(o, acc);
      return;
    }
    case CDB_SGATE_LUT_ENUM: {
      const CDB_LUTMASK& mask = const_cast<CDB_SGATE_NODE*>(node)->cast_to_lut()->get_lut_mask();
      unsigned n = mask.get_num_inputs();
      std::vector<V> in;
      for (unsigned i = 0; i < n; ++i) {
        const CDB_SGATE_ITERM* t = node->get_input_term(i);
        // A missing input still takes its place as 0, because position i in the vector has to
        // match input i of the mask.
        in.push_back(t ? read(t) : a.zero());
      }
      V v = a.lut(mask.get_value(), n, in);
      for (const CDB_SGATE_OTERM* o : node->oterms())
        if (o) outs.emplace_back(o, v);
      return;
    }
    case CDB_SGATE_MUX_ENUM: {
      auto in = [&](unsigned i) {
        const CDB_SGATE_ITERM* t = node->get_input_term(i);
        return t ? read(t) : a.zero();
      };
      V d0 = in(CDB_MUX_D0), d1 = in(CDB_MUX_D1), s = in(CDB_MUX_SEL);
      V v = a.MUX(s, d1, d0);
      for (const CDB_SGATE_OTERM* o : node->oterms())
        if (o) outs.emplace_back(o, v);
      return;
    }
    case CDB_SGATE_OPERATOR_ENUM: {
      const CDB_SGATE_OPERATOR* op = const_cast<CDB_SGATE_NODE*>(node)->cast_to_operator();
      OPER_EVAL<ALG, READ> ev(a, op, read, outs);
      if (!ev.run()) cone_error("operator kind without a function reached", __LINE__);
      return;
    }
    default:
      break;
  }
  if (is_pass_through(node)) {
    for (unsigned k = 0; k < node->get_output_count(); ++k) {
      const CDB_SGATE_OTERM* o = node->get_output_term(k);
      if (!o) continue;
      const CDB_SGATE_ITERM* t = node->get_input_term(k);
      outs.emplace_back(o, t ? read(t) : a.zero());
    }
    return;
  }
  if (node->is_wysiwyg()) {
    // Sized by role, with zeros for unconnected ones, as WORD_ALG::cell reads an entry for each
    // role.
    std::vector<V> in(CDB_WYS_NUM_IN_ROLES, a.zero()), out;
    for (unsigned r = 0; r < CDB_WYS_NUM_IN_ROLES; ++r) {
      if (!is_comb_role(r) || model->m_in_index[r] < 0) continue;
      const CDB_SGATE_ITERM* t = node->get_input_term(static_cast<unsigned>(model->m_in_index[r]));
      if (t) in[r] = read(t);
    }
    // Registered outputs have no combinational function and are left out.
    auto comb_role = [](const CDB_SGATE_OTERM* o) {
      unsigned role = cdb_wys_out_role_of_port(o->get_port_type());
      bool registered = role == CDB_WYS_OUT_REGOUT || role == CDB_WYS_OUT_REGOUT1 ||
                        role == CDB_WYS_OUT_REG_D0 || role == CDB_WYS_OUT_REG_D1;
      // The role count doubles as the mark for outputs to skip, since no real role has that
      // number.
      return (role >= CDB_WYS_NUM_OUT_ROLES || registered) ? unsigned(CDB_WYS_NUM_OUT_ROLES) : role;
    };
    std::vector<bool> needed(CDB_WYS_NUM_OUT_ROLES, false);
    for (const CDB_SGATE_OTERM* o : node->oterms())
      if (o && comb_role(o) < CDB_WYS_NUM_OUT_ROLES) needed[comb_role(o)] = true;
    a.cell(*model, in, needed, out);
    for (const CDB_SGATE_OTERM* o : node->oterms())
      if (o && comb_role(o) < CDB_WYS_NUM_OUT_ROLES) outs.emplace_back(o, out[comb_role(o)]);
    return;
  }
  // plan() tests each node with evaluable() first, so arriving here means the two functions
  // disagree on a node kind.
  cone_error("node without a combinational function reached", __LINE__);
}

// ---------------------------------------------------------------------------------------------
// Cone evaluation
// ---------------------------------------------------------------------------------------------

template <class ALG>
class CONE_RUNNER {
 public:
  using V = typename ALG::V;

  // Keeps a reference to the algebra, which must outlive the runner. The order of use is
  // set_terminal and restrict_to, then plan, then run once, then value.
  explicit CONE_RUNNER(const ALG& alg) : a(alg) {}

  // A signal whose value is given (a leaf or support variable); the first value wins.
  void set_terminal(const CDB_SGATE_OTERM* t, V v) {
    // Null entries are skipped, and a signal listed twice keeps its first variable.
    if (!t || m_terminal.count(t)) return;
    m_terminal.insert(t);
    m_values.emplace(t, std::move(v));
  }
  // Only these nodes are expanded (null: every evaluable node).
  void restrict_to(const std::unordered_set<const CDB_SGATE_NODE*>* nodes) { m_allowed = nodes; }

  // Collects the nodes between the roots and the terminals, drivers first.
  void plan(const std::vector<const CDB_SGATE_OTERM*>& roots) {
    // Depth-first walk with its own stack, so a deep cone cannot exhaust the call stack. A node is
    // appended to m_order only after all its drivers, which gives run() its order.
    std::unordered_map<const CDB_SGATE_NODE*, uint8_t> state;  // 1 open, 2 done
    struct FRAME {
      const CDB_SGATE_NODE* node;
      size_t next;
      std::vector<const CDB_SGATE_ITERM*> ins;
    };
    std::vector<FRAME> stack;
    auto open = [&](const CDB_SGATE_NODE* node) {
      if (!node) cone_error("signal without a driving node reached", __LINE__);
      // With a restriction in place, the support and the members together must close the cone; a
      // signal that leaves it is an error and does not become a free variable.
      if (m_allowed && !m_allowed->count(node))
        cone_error("signal neither in the support nor driven by a member reached", __LINE__);
      CDB_WYS_CELL_MODEL model;
      if (!evaluable(node, &model)) cone_error("signal outside the leaves reached", __LINE__);
      // The model is kept for run(). References to unordered_map elements survive later
      // insertions, so reading it through the iterator is sound.
      auto it = m_models.emplace(node, model).first;
      state[node] = 1;
      stack.push_back(FRAME{node, 0, {}});
      read_inputs(node, &it->second, stack.back().ins);
    };
    for (const CDB_SGATE_OTERM* root : roots) {
      if (!root) cone_error("root terminal missing", __LINE__);
      // Counted before the terminal test, so a root's value is kept to the end even when other
      // nodes also read it.
      ++m_root_uses[root];
      if (m_terminal.count(root)) continue;
      const CDB_SGATE_NODE* node = root->get_my_node();
      if (state.count(node) && state[node] == 2) continue;
      open(node);
      while (!stack.empty()) {
        FRAME& fr = stack.back();
        if (fr.next < fr.ins.size()) {
          // next is advanced before open() is called: open() pushes onto the vector and may
          // invalidate fr, so the loop fetches the top frame again afterwards.
          const CDB_SGATE_OTERM* src = fr.ins[fr.next++]->get_source();
          if (!src || m_terminal.count(src)) continue;
          const CDB_SGATE_NODE* child = src->get_my_node();
          auto st = state.find(child);
          if (st != state.end()) {
            // An open node is still on the stack, so reaching it again means it feeds itself.
            if (st->second == 1) cone_error("combinational cycle in the cone", __LINE__);
            continue;
          }
          open(child);
          continue;
        }
        // Counts terminals and not reading nodes: a node that reads a signal on two inputs adds 2,
        // and run() subtracts 2 for it.
        for (const CDB_SGATE_ITERM* t : fr.ins)
          if (const CDB_SGATE_OTERM* src = t->get_source()) ++m_uses[src];
        state[fr.node] = 2;
        m_order.push_back(fr.node);
        m_inputs.push_back(std::move(fr.ins));
        stack.pop_back();
      }
    }
  }

  // Evaluates the planned nodes; after(node) runs after each one.
  template <class AFTER>
  void run(AFTER after) {
    std::vector<std::pair<const CDB_SGATE_OTERM*, V>> outs;
    // Resolves an input terminal to a value: a tied input gives its constant, an unconnected one
    // 0, and a driven one the stored signal with the terminal's own inversion applied.
    auto read = [&](const CDB_SGATE_ITERM* t) -> V {
      if (!t) return a.zero();
      const CDB_SGATE_OTERM* src = t->get_source();
      if (!src) {
        if (t->is_vcc_or_gnd()) return t->is_vcc() ? a.one() : a.zero();
        return a.zero();  // unconnected
      }
      auto it = m_values.find(src);
      // The driver was evaluated earlier but offered no value for this output, as happens with the
      // registered outputs of a cell.
      if (it == m_values.end()) cone_error("registered or unknown output reached", __LINE__);
      return t->is_inverted() ? a.NOT(it->second) : it->second;
    };
    for (size_t i = 0; i < m_order.size(); ++i) {
      const CDB_SGATE_NODE* node = m_order[i];
      eval_node(a, node, &m_models.at(node), read, outs);
      for (auto& [o, v] : outs) {
        // Outputs that nobody in the cone reads are not stored, since no use count would ever
        // release them.
        if (!m_uses.count(o) && !m_root_uses.count(o)) continue;
        // The output's inversion is applied on storing and the reader's on reading, so a stored
        // value is the signal as it leaves the terminal.
        m_values[o] = o->is_inverted() ? a.NOT(v) : std::move(v);
      }
      for (const CDB_SGATE_ITERM* t : m_inputs[i]) {
        const CDB_SGATE_OTERM* src = t->get_source();
        if (!src) continue;
        auto u = m_uses.find(src);
        // Roots are kept because value() is called for them after the run.
        if (--u->second == 0 && !m_terminal.count(src) && !m_root_uses.count(src))
          m_values.erase(src);
      }
      m_inputs[i].clear();
      // Called after the release above, so the BDD build measures the manager once the finished
      // signals have been let go.
      after(node);
    }
  }

  const V& value(const CDB_SGATE_OTERM* t) const {
    // The reference points into m_values and lasts no longer than the runner.
    auto it = m_values.find(t);
    if (it == m_values.end()) cone_error("registered or unknown output reached", __LINE__);
    return it->second;
  }
  const std::vector<const CDB_SGATE_NODE*>& order() const { return m_order; }

 private:
  const ALG& a;
  // Borrowed, not copied; the set must stay alive through plan(), which is where it is consulted.
  const std::unordered_set<const CDB_SGATE_NODE*>* m_allowed = nullptr;
  std::unordered_set<const CDB_SGATE_OTERM*> m_terminal;
  std::unordered_map<const CDB_SGATE_OTERM*, V> m_values;
  // Reads still to come for each signal; plan() counts them up and run() counts them down.
  std::unordered_map<const CDB_SGATE_OTERM*, unsigned> m_uses;
  std::unordered_map<const CDB_SGATE_OTERM*, unsigned> m_root_uses;
  std::unordered_map<const CDB_SGATE_NODE*, CDB_WYS_CELL_MODEL> m_models;
  std::vector<const CDB_SGATE_NODE*> m_order;
  // Parallel to m_order: entry i holds the inputs of node i, as read_inputs listed them.
  std::vector<std::vector<const CDB_SGATE_ITERM*>> m_inputs;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Public entry points
// ---------------------------------------------------------------------------------------------

SUTIL_01TBL sutil_cone_01tbl(const CDB_SGATE_OTERM* head, const std::vector<CDB_SGATE_OTERM*>& leaves,
                             std::vector<CDB_SGATE_NODE*>* cone_nodes) {
  CDB_ASSERT(head);
  const unsigned n = static_cast<unsigned>(leaves.size());
  CDB_ASSERT(n <= SUTIL_01TBL::MAX_VARS);
  // Declared before the runner, which only refers to it. All values have table_words(n) words, the
  // length the final table is read from.
  WORD_ALG alg(table_words(n));
  CONE_RUNNER<WORD_ALG> runner(alg);
  // Leaf k becomes table variable k. A head that is itself a leaf is therefore returned as that
  // variable, with no node visited.
  for (unsigned k = 0; k < n; ++k)
    runner.set_terminal(leaves[k], alg.make([k](size_t w) { return var_word(k, w); }));
  runner.plan({head});
  runner.run([&](const CDB_SGATE_NODE* node) {
    // Nodes are appended with drivers before readers; earlier contents of the vector stay.
    if (cone_nodes) cone_nodes->push_back(const_cast<CDB_SGATE_NODE*>(node));
  });
  return SUTIL_01TBL(n, runner.value(head)->data());
}

namespace {

// Puts a manager's node limit back when the build ends, however it ends.
class NODE_LIMIT_GUARD {
 public:
  // The limit is read here, so the guard has to be made before the build changes it.
  explicit NODE_LIMIT_GUARD(BDD_WBDD_MGR* mgr) : m_mgr(mgr), m_saved(mgr->get_node_limit()) {}
  ~NODE_LIMIT_GUARD() { m_mgr->set_node_limit(m_saved); }
  // A copy would restore the limit a second time when it is destroyed.
  NODE_LIMIT_GUARD(const NODE_LIMIT_GUARD&) = delete;
  NODE_LIMIT_GUARD& operator=(const NODE_LIMIT_GUARD&) = delete;
  unsigned saved() const { return m_saved; }

 private:
  BDD_WBDD_MGR* m_mgr;
  unsigned m_saved;
};

}  // namespace

bool bdd_make_bdds_from_sgate_subnet(BDD_WBDD_MGR* mgr, const std::vector<CDB_SGATE_OTERM*>& support,
                                     const std::vector<CDB_SGATE_OTERM*>& members,
                                     const std::vector<CDB_SGATE_OTERM*>& outputs,
                                     std::vector<BDD_WBDD>* table, unsigned node_limit,
                                     bool allow_reorder) {
  CDB_ASSERT(mgr && table);
  // Cleared first and filled only by the final swap, so a false return leaves the table empty.
  table->clear();
  // Variable k must exist in the manager for each support position. The variables added here stay
  // even when the build fails.
  if (mgr->num_vars() < static_cast<int>(support.size()))
    mgr->raise_num_vars(static_cast<unsigned>(support.size()));
  NODE_LIMIT_GUARD guard(mgr);
  BDD_ALG alg{mgr};
  std::vector<BDD_WBDD> result;
  try {
    CONE_RUNNER<BDD_ALG> runner(alg);
    // A null support entry only leaves its variable unused; the numbering of the others does not
    // shift.
    for (size_t k = 0; k < support.size(); ++k)
      if (support[k]) runner.set_terminal(support[k], BDD_ALG::checked(mgr->ithvar(static_cast<int>(k))));
    std::unordered_set<const CDB_SGATE_NODE*> member_nodes;
    for (const CDB_SGATE_OTERM* m : members)
      if (m && m->get_my_node()) member_nodes.insert(m->get_my_node());
    runner.restrict_to(&member_nodes);
    std::vector<const CDB_SGATE_OTERM*> roots(outputs.begin(), outputs.end());
    runner.plan(roots);
    // Taken after the support variables are set up, so the per-node check below measures what this
    // build adds to the manager.
    const int base = mgr->size();
    if (node_limit != 0) {
      // A single operation may not grow the table far past the limit either.
      unsigned cap = mgr->table_nodes() + 4 * node_limit + 4096;
      // A limit the manager already had, where 0 means none, is never loosened.
      if (guard.saved() != 0) cap = std::min(cap, guard.saved());
      mgr->set_node_limit(cap);
    }
    // Reordering first runs above 2048 nodes; after that it waits until the manager has doubled
    // from its size after the last pass, so small builds skip the cost.
    int sifted_at = std::max(base, 1024);
    runner.run([&](const CDB_SGATE_NODE*) {
      if (node_limit != 0 && mgr->size() - base > static_cast<int>(node_limit)) throw BDD_ABORT{};
      if (allow_reorder && mgr->size() > 2 * sifted_at) {
        mgr->sifting_reorder(0, 0, -1);
        sifted_at = std::max(mgr->size(), 1024);
      }
    });
    for (const CDB_SGATE_OTERM* o : roots) result.push_back(runner.value(o));
    // The results together must also fit the limit, counted on their own and not as growth over
    // the starting size.
    if (node_limit != 0 && mgr->size(result) > static_cast<int>(node_limit)) throw BDD_ABORT{};
  } catch (const BDD_ABORT&) {
    // Only the node limit ends here; errors in the cone go through cone_error and are not reported
    // as false.
    return false;
  }
  table->swap(result);
  return true;
}

int bdd_make_sgates_for_bdd_table(BDD_WBDD_MGR* mgr, const std::vector<CDB_SGATE_OTERM*>& support,
                                  const std::vector<BDD_WBDD>& table, CDB_SGATE_NETLIST* netlist,
                                  std::vector<CDB_SGATE_OTERM*>* new_outputs,
                                  CDB_SGATE_NODE* naming_node, int style, DEV_FAMILY_ENUM family) {
  CDB_ASSERT(mgr && netlist && new_outputs);
  (void)style;
  (void)family;
  new_outputs->clear();
  const bool comp = mgr->uses_complement_edges();
  // The MUX output that carries exactly a function, by the function's node index.
  std::unordered_map<uint32_t, CDB_SGATE_OTERM*> built;
  int made = 0;
  auto new_mux = [&]() {
    CDB_SGATE_MUX* mux = new CDB_SGATE_MUX();
    if (naming_node) sutil_create_synthesized_name(mux, naming_node, "mux");
    netlist->add_node(mux);
    ++made;
    return mux;
  };
  // A function's signal: a MUX carrying it, or (with complement edges) its complement inverted.
  auto available = [&](const BDD_WBDD& g) {
    return g.is_constant() || built.count(g.node_index()) ||
           (comp && built.count((!g).node_index()));
  };
  auto connect = [&](CDB_SGATE_ITERM* t, const BDD_WBDD& g) {
    // Constants come before the lookup, so an input is tied directly even when an output MUX for
    // that constant exists.
    if (g.is_true()) {
      t->set_vcc();
      return;
    }
    if (g.is_false()) {
      t->set_gnd();
      return;
    }
    auto it = built.find(g.node_index());
    if (it != built.end()) {
      it->second->insert_fanout(t);
      return;
    }
    it = built.find((!g).node_index());
    CDB_ASSERT(comp && it != built.end());
    it->second->insert_fanout(t);
    // The MUX carries the complement of g, so the inversion is put on this one reader and other
    // readers are not affected.
    t->set_inverted(true);
  };
  // Builds f and everything below it, children first; f itself gets a MUX of its own.
  auto build = [&](const BDD_WBDD& f) {
    std::vector<std::pair<BDD_WBDD, bool>> stack;  // (function, needs its own MUX)
    // The top function becomes an output terminal that the caller reads directly, so a complement
    // is not enough for it; a table holding f and its complement gets a separate top MUX for each.
    stack.emplace_back(f, true);
    while (!stack.empty()) {
      // Copied, because pushing children may move the stack's storage.
      BDD_WBDD g = stack.back().first;
      bool exact = stack.back().second;
      // A function pushed by two parents is built once; the later entry is dropped here.
      if (built.count(g.node_index()) || (!exact && available(g))) {
        stack.pop_back();
        continue;
      }
      BDD_WBDD lo = g.low_child(), hi = g.high_child();
      bool wait = false;
      // lo is pushed last and so handled first. For x0 XOR x1 with complement edges and x0 on top,
      // lo gets a MUX, hi is then found as its complement and dropped, and two MUXes suffice.
      for (const BDD_WBDD& c : {hi, lo}) {
        if (!available(c)) {
          stack.emplace_back(c, false);
          wait = true;
        }
      }
      // The entry stays on the stack and is looked at again once its children are available.
      if (wait) continue;
      const int v = g.variable();
      CDB_ASSERT(v >= 0 && static_cast<size_t>(v) < support.size() && support[v]);
      CDB_SGATE_MUX* mux = new_mux();
      connect(mux->get_input_term(CDB_MUX_D0), lo);
      connect(mux->get_input_term(CDB_MUX_D1), hi);
      // The MUX repeats the BDD node: its variable's signal selects between the low child on D0
      // and the high child on D1.
      support[v]->insert_fanout(mux->get_input_term(CDB_MUX_SEL));
      built.emplace(g.node_index(), mux->get_single_oterm());
      stack.pop_back();
    }
  };
  for (const BDD_WBDD& f : table) {
    CDB_ASSERT(!f.is_null() && f.get_manager() == mgr);
    // A function that occurs twice in the table returns the same terminal both times.
    auto it = built.find(f.node_index());
    if (it == built.end()) {
      if (f.is_constant()) {
        // A constant output still needs a driving terminal, so both data inputs are tied to it and
        // the select is grounded.
        CDB_SGATE_MUX* mux = new_mux();
        connect(mux->get_input_term(CDB_MUX_D0), f);
        connect(mux->get_input_term(CDB_MUX_D1), f);
        mux->get_input_term(CDB_MUX_SEL)->set_gnd();
        it = built.emplace(f.node_index(), mux->get_single_oterm()).first;
      } else {
        build(f);
        it = built.find(f.node_index());
      }
    }
    new_outputs->push_back(it->second);
  }
  // The count includes MUXes made for constants, while new_outputs has one entry per table
  // function, in table order.
  return made;
}
