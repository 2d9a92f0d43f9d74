// Truth tables: members against a row-by-row reference, and the predicates on a table of cases.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "msg_internal_error.h"
#include "sutil_01tbl.h"
#include "gw_test_env.h"

namespace {

using FN = std::function<bool(unsigned)>;

// Row m encodes an assignment in which variable i has the value of bit i of m, so f receives the
// whole input row as one number.
SUTIL_01TBL make(unsigned n, const FN& f) {
  SUTIL_01TBL t(n);
  for (unsigned m = 0; m < t.num_minterms(); ++m) t.set_minterm(m, f(m));
  return t;
}

bool bit(unsigned m, unsigned i) { return (m >> i) & 1; }

// The lambda ignores its row and draws once per row, so a table depends on the seed and on how
// many draws came before it.
SUTIL_01TBL random_table(std::mt19937& rng, unsigned n) {
  return make(n, [&](unsigned) { return rng() & 1; });
}

// Every member that works on one variable, for every variable of tables that fit in part of a
// word, exactly one word, and several words.
class TblVars : public ::testing::TestWithParam<unsigned> {};

TEST_P(TblVars, MembersAgreeWithRowByRowReference) {
  const unsigned n = GetParam();
  // Seeding with the size keeps failures repeatable and gives the different sizes different random
  // streams.
  std::mt19937 rng(100 + n);
  SUTIL_01TBL t = random_table(rng, n), u = random_table(rng, n);
  EXPECT_EQ(t & u, make(n, [&](unsigned m) { return t.minterm(m) && u.minterm(m); }));
  EXPECT_EQ(t | u, make(n, [&](unsigned m) { return t.minterm(m) || u.minterm(m); }));
  EXPECT_EQ(t ^ u, make(n, [&](unsigned m) { return t.minterm(m) != u.minterm(m); }));
  EXPECT_EQ(~t, make(n, [&](unsigned m) { return !t.minterm(m); }));
  EXPECT_TRUE((t ^ t).is_gnd());
  EXPECT_TRUE((t | ~t).is_vcc());
  for (unsigned i = 0; i < n; ++i) {
    SCOPED_TRACE(i);
    SUTIL_01TBL v(n);
    v.variable(i);
    EXPECT_EQ(v, make(n, [&](unsigned m) { return bit(m, i); }));
    EXPECT_TRUE(v.is_var(i));
    EXPECT_TRUE((~v).is_var(i, true));
    for (bool val : {false, true}) {
      unsigned fix = 1u << i;
      // A cofactor keeps all n variables: both rows of a pair that differs only in bit i read the
      // row where variable i equals val.
      EXPECT_EQ(t.cofactor(i, val),
                make(n, [&](unsigned m) { return t.minterm(val ? (m | fix) : (m & ~fix)); }));
      SUTIL_01TBL d = t;
      d.delete_var(i, val);
      ASSERT_EQ(d.num_vars(), n - 1);
      EXPECT_EQ(d, make(n - 1, [&](unsigned m) {
                  // The shorter table closes the gap left by variable i, so bits of m from
                  // position i upwards move up one place. With i = 1 and m = 5, low is 1 and the
                  // upper part 4 becomes 8, giving row 9 for val false and row 11 for val true.
                  unsigned low = m & (fix - 1);
                  return t.minterm(low | ((m & ~(fix - 1)) << 1) | (val ? fix : 0));
                }));
    }
    SUTIL_01TBL flipped = t;
    flipped.inv(i);
    EXPECT_EQ(flipped, make(n, [&](unsigned m) { return t.minterm(m ^ (1u << i)); }));
    bool dep = false;
    // The table depends on variable i if some pair of rows differing only in bit i disagrees. The
    // loop meets both rows of a pair, which is harmless.
    for (unsigned m = 0; m < t.num_minterms(); ++m) dep |= t.minterm(m) != t.minterm(m ^ (1u << i));
    EXPECT_EQ(t.is_dependent(i), dep);
    // Dropping an independent variable keeps the function of the others.
    SUTIL_01TBL indep = t.cofactor(i, true);
    EXPECT_FALSE(indep.is_dependent(i));
    SUTIL_01TBL dropped = indep;
    dropped.delete_var(i);
    // The direct route, fixing i to true while deleting it, must match taking the cofactor first
    // and then deleting without a value.
    SUTIL_01TBL fixed = t;
    fixed.delete_var(i, true);
    EXPECT_EQ(dropped, fixed);
    // A random table may happen not to depend on i, above all with one variable, so the exception
    // is expected only where the row scan found a dependence.
    if (dep) {
      EXPECT_THROW(t.delete_var(i), MSG_INTERNAL_ERROR_EXCEPTION);
    }
  }
  // The in-place operators are checked by absorption: (t & u) | t is t again.
  SUTIL_01TBL copy = t;
  copy &= u;
  copy |= t;
  EXPECT_EQ(copy, t);
}

INSTANTIATE_TEST_SUITE_P(Sizes, TblVars, ::testing::Values(1u, 2u, 3u, 5u, 6u, 7u, 8u, 11u, 16u),
                         [](const auto& info) { return "vars" + std::to_string(info.param); });

// Predicates on small tables.
struct PREDICATE_CASE {
  const char* name;
  unsigned n;
  FN f;
  // The masks follow from how the table reacts to variable i. is_xor holds when flipping i flips
  // the result on every row; is_and(i, p) when the result is 0 wherever i differs from p; is_or(i,
  // p) when the result is 1 wherever i equals p.
  unsigned xor_vars;      // bit i: is_xor(i)
  unsigned and_pos;       // bit i: is_and(i, 1)
  unsigned and_neg;       // bit i: is_and(i, 0)
  unsigned or_pos;        // bit i: is_or(i, 1)
  unsigned or_neg;        // bit i: is_or(i, 0)
  unsigned dependent;     // num_dependent
};

// A lone variable such as x2 is xor, and, and or at once, hence 4 in three masks. A constant 0
// passes is_and for both polarities and a constant 1 passes is_or for both, hence the 7s. and_xor
// is no xor in x0, because flipping x0 changes nothing while x2 is 0.
const PREDICATE_CASE k_cases[] = {
    {"and2", 2, [](unsigned m) { return bit(m, 0) && bit(m, 1); }, 0, 3, 0, 0, 0, 2},
    {"and_not0", 2, [](unsigned m) { return !bit(m, 0) && bit(m, 1); }, 0, 2, 1, 0, 0, 2},
    {"or3", 3, [](unsigned m) { return bit(m, 0) || bit(m, 1) || bit(m, 2); }, 0, 0, 0, 7, 0, 3},
    {"nor_mixed", 3, [](unsigned m) { return !bit(m, 0) || bit(m, 2); }, 0, 0, 0, 4, 1, 2},
    {"xor3", 3, [](unsigned m) { return bit(m, 0) ^ bit(m, 1) ^ bit(m, 2); }, 7, 0, 0, 0, 0, 3},
    {"xnor2_of3", 3, [](unsigned m) { return bit(m, 0) == bit(m, 2); }, 5, 0, 0, 0, 0, 2},
    {"gnd", 3, [](unsigned) { return false; }, 0, 7, 7, 0, 0, 0},
    {"vcc", 3, [](unsigned) { return true; }, 0, 0, 0, 7, 7, 0},
    {"x2", 3, [](unsigned m) { return bit(m, 2); }, 4, 4, 0, 4, 0, 1},
    {"maj3", 3, [](unsigned m) { return bit(m, 0) + bit(m, 1) + bit(m, 2) >= 2; }, 0, 0, 0, 0, 0, 3},
    {"and_xor", 3, [](unsigned m) { return bit(m, 2) && (bit(m, 0) ^ bit(m, 1)); }, 0, 4, 0, 0, 0, 3},
};

class TblPredicates : public ::testing::TestWithParam<PREDICATE_CASE> {};

TEST_P(TblPredicates, XorAndOrDependence) {
  const PREDICATE_CASE& c = GetParam();
  SUTIL_01TBL t = make(c.n, c.f);
  for (unsigned i = 0; i < c.n; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(t.is_xor(i), bool(c.xor_vars >> i & 1));
    EXPECT_EQ(t.is_and(i, true), bool(c.and_pos >> i & 1));
    EXPECT_EQ(t.is_and(i, false), bool(c.and_neg >> i & 1));
    EXPECT_EQ(t.is_or(i, true), bool(c.or_pos >> i & 1));
    EXPECT_EQ(t.is_or(i, false), bool(c.or_neg >> i & 1));
  }
  EXPECT_EQ(t.num_dependent(), c.dependent);
  EXPECT_FALSE(t.is_xor(c.n));  // no such variable
}

INSTANTIATE_TEST_SUITE_P(Cases, TblPredicates, ::testing::ValuesIn(k_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Tbl01, MuxRecognitionPicksTheOnePolarityAndOrder) {
  for (int order = 0; order < 2; ++order) {
    for (int pu = 0; pu < 2; ++pu) {
      for (int pw = 0; pw < 2; ++pw) {
        // Variable 2 selects between a literal of variable 0 and one of variable 1. pu and pw
        // choose the literal polarities, and order says which literal is passed when the select is
        // 1.
        SUTIL_01TBL t = make(3, [&](unsigned m) {
          bool lu = bit(m, 0) == bool(pu), lw = bit(m, 1) == bool(pw);
          return bit(m, 2) ? (order ? lw : lu) : (order ? lu : lw);
        });
        // The eight combinations describe eight different functions, so exactly one query may
        // match; the count also catches a table that no query recognises.
        int matches = 0;
        for (int o = 0; o < 2; ++o)
          for (int a = 0; a < 2; ++a)
            for (int b = 0; b < 2; ++b) {
              bool hit = t.is_mux(a, b, o);
              matches += hit;
              if (hit) {
                EXPECT_TRUE(o == order && a == pu && b == pw);
              }
            }
        EXPECT_EQ(matches, 1);
      }
    }
  }
  EXPECT_FALSE(make(2, [](unsigned m) { return bit(m, 0); }).is_mux(true, true, 1));
}

TEST(Tbl01, LutMaskConstantsAndText) {
  SUTIL_01TBL maj = make(3, [](unsigned m) { return bit(m, 0) + bit(m, 1) + bit(m, 2) >= 2; });
  CDB_LUTMASK mask = maj.make_lutmask();
  EXPECT_EQ(mask.get_num_inputs(), 3u);
  // Majority is 1 on rows 3, 5, 6 and 7, which gives 8 + 32 + 64 + 128 = 0xE8. In the 16-bit mask
  // the unused fourth input repeats the pattern.
  EXPECT_EQ(mask.get_value() & 0xffff, 0xE8E8u);
  SUTIL_01TBL x0(4);
  x0.variable(0);
  EXPECT_EQ(x0.make_lutmask().get_value() & 0xffff, 0xAAAAu);
  EXPECT_THROW(SUTIL_01TBL(7).make_lutmask(), MSG_INTERNAL_ERROR_EXCEPTION);
  EXPECT_EQ(maj.get_hex_string(), "E8");
  // Text output starts with the highest row, so the leftmost digit is row 7.
  EXPECT_EQ(maj.get_binary_string(), "11101000");
  EXPECT_EQ(SUTIL_01TBL(1, true).get_hex_string(), "3");
  // Constant tables and the placeholder one-variable table set to 1.
  EXPECT_TRUE(SUTIL_01TBL(1, true).is_vcc());
  EXPECT_TRUE(SUTIL_01TBL(16).is_gnd());
  EXPECT_TRUE(SUTIL_01TBL().is_gnd());
  EXPECT_EQ(SUTIL_01TBL().num_vars(), 0u);
  // Both tables are all zero, yet a different variable count makes them unequal.
  EXPECT_NE(SUTIL_01TBL(2), SUTIL_01TBL(3));
  EXPECT_THROW(SUTIL_01TBL(2) & SUTIL_01TBL(3), MSG_INTERNAL_ERROR_EXCEPTION);
  EXPECT_THROW(SUTIL_01TBL(17), MSG_INTERNAL_ERROR_EXCEPTION);
  FILE* tmp = gw_scratch_file();
  // Both dumps go to one stream and must end in a newline, since fgets keeps it and the comparison
  // includes it.
  maj.dump(tmp);
  maj.dump_binary(tmp);
  std::rewind(tmp);
  char buf[64] = {};
  ASSERT_NE(std::fgets(buf, sizeof buf, tmp), nullptr);
  EXPECT_STREQ(buf, "3 vars: E8\n");
  ASSERT_NE(std::fgets(buf, sizeof buf, tmp), nullptr);
  EXPECT_STREQ(buf, "11101000\n");
  std::fclose(tmp);
}

}  // namespace
