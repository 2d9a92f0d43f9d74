// The BDD package against explicit truth tables, with and without complement edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "bdd_wbdd.h"
#include "msg_internal_error.h"
#include "gw_test_env.h"

namespace {

// A truth table over n <= 16 variables; bit m is the value when variable j = bit j of m.
struct TT {
  // Row m is bit m & 63 of word m >> 6. With fewer than 6 variables the bits above the last row
  // must stay 0, because equality and is_zero look at whole words.
  int n = 0;
  std::vector<uint64_t> w;

  explicit TT(int nv, bool v = false) : n(nv), w(words(nv), v ? ~0ull : 0ull) { trim(); }
  // One word holds 64 rows, enough for 6 variables; each further variable doubles the count, so 9
  // variables take 8 words.
  static size_t words(int nv) { return nv <= 6 ? 1 : size_t(1) << (nv - 6); }
  uint32_t rows() const { return 1u << n; }
  void trim() {
    // For n = 3 the mask is 0xFF. The test on n is needed because n = 6 would shift a 64-bit value
    // by 64, which is undefined, and from there on no bits are unused.
    if (n < 6) w[0] &= (1ull << (1u << n)) - 1;
  }
  bool get(uint32_t m) const { return (w[m >> 6] >> (m & 63)) & 1; }
  void set(uint32_t m, bool v) {
    if (v) {
      w[m >> 6] |= 1ull << (m & 63);
    } else {
      w[m >> 6] &= ~(1ull << (m & 63));
    }
  }
  static TT var(int nv, int i) {
    TT t(nv);
    for (uint32_t m = 0; m < t.rows(); ++m) t.set(m, (m >> i) & 1);
    return t;
  }
  TT operator~() const {
    TT t = *this;
    for (auto& x : t.w) x = ~x;
    // Complementing also sets the unused high bits, so they must be cleared again. The binary
    // operators need no trim, as both operands already have zeros there.
    t.trim();
    return t;
  }
  // Both operands must have the same n: the loop runs over this table's words and indexes the
  // other without a check. The same holds for | and ^.
  TT operator&(const TT& o) const {
    TT t = *this;
    for (size_t i = 0; i < w.size(); ++i) t.w[i] &= o.w[i];
    return t;
  }
  TT operator|(const TT& o) const {
    TT t = *this;
    for (size_t i = 0; i < w.size(); ++i) t.w[i] |= o.w[i];
    return t;
  }
  TT operator^(const TT& o) const {
    TT t = *this;
    for (size_t i = 0; i < w.size(); ++i) t.w[i] ^= o.w[i];
    return t;
  }
  // The variable count is not compared, so the result is meaningful only between tables of equal
  // n.
  bool operator==(const TT& o) const { return w == o.w; }
  bool is_zero() const {
    return std::all_of(w.begin(), w.end(), [](uint64_t x) { return x == 0; });
  }
  // Same variable count, variable i fixed to v.
  TT cofactor(int i, bool v) const {
    // The result still has n variables but no longer depends on i, so cofactors can be combined
    // directly with the other tables of a test.
    TT t(n);
    for (uint32_t m = 0; m < rows(); ++m) t.set(m, get(v ? (m | (1u << i)) : (m & ~(1u << i))));
    return t;
  }
  bool depends(int i) const { return !(cofactor(i, false) == cofactor(i, true)); }
};

TT random_tt(std::mt19937& rng, int n, int density_pct = 50) {
  TT t(n);
  std::uniform_int_distribution<int> pct(0, 99);
  // The draw lies in 0..99, so a density of 15 accepts the values 0 to 14, a 15 percent chance per
  // row.
  for (uint32_t m = 0; m < t.rows(); ++m) t.set(m, pct(rng) < density_pct);
  return t;
}

// A random function with real structure: a random expression over a few variables, so that
// supports are partial and BDDs small.
TT random_formula(std::mt19937& rng, int n, int depth) {
  std::uniform_int_distribution<int> pick(0, 3);
  // Depth bounds the recursion, and above depth 0 one call in four stops early at a literal, so
  // the expressions vary in shape and may leave variables out.
  if (depth == 0 || pick(rng) == 0) {
    TT v = TT::var(n, std::uniform_int_distribution<int>(0, n - 1)(rng));
    return pick(rng) == 0 ? ~v : v;
  }
  // The two declarators are evaluated left to right, which keeps the order of random draws, and so
  // the formula, the same from run to run.
  TT a = random_formula(rng, n, depth - 1), b = random_formula(rng, n, depth - 1);
  switch (pick(rng)) {
    case 0:
      return a & b;
    case 1:
      return a | b;
    case 2:
      return a ^ b;
    default:
      return ~(a & b);
  }
}

// Builds the function by Shannon expansion on variable i - 1. base carries the values already
// chosen for variables i and up, and at i = 0 it is a complete row number. For n = 2 the high
// branch starts with base 2 and ends at rows 2 and 3. The work grows with the number of rows.
BDD_WBDD from_tt(BDD_WBDD_MGR& mgr, const TT& t, int i, uint32_t base) {
  if (i == 0) return t.get(base) ? mgr.true_bdd() : mgr.false_bdd();
  BDD_WBDD lo = from_tt(mgr, t, i - 1, base);
  BDD_WBDD hi = from_tt(mgr, t, i - 1, base | (1u << (i - 1)));
  return mgr.ithvar(i - 1).Ite(hi, lo);
}
BDD_WBDD from_tt(BDD_WBDD_MGR& mgr, const TT& t) { return from_tt(mgr, t, t.n, 0); }

// Evaluates the BDD row by row through the handle's own child operations.
TT to_tt(const BDD_WBDD& f, int n) {
  TT t(n);
  // variable() yields the variable's index, not its level, so the evaluation stays right after a
  // reordering. Variables numbered n or higher would be read as 0.
  for (uint32_t m = 0; m < t.rows(); ++m) {
    BDD_WBDD e = f;
    while (!e.is_constant()) e = ((m >> e.variable()) & 1) ? e.high_child() : e.low_child();
    t.set(m, e.is_true());
  }
  return t;
}

std::vector<int> tt_support(const TT& t) {
  std::vector<int> s;
  // Scanning upwards yields a sorted list, which can be compared directly with the one from
  // build_support.
  for (int i = 0; i < t.n; ++i)
    if (t.depends(i)) s.push_back(i);
  return s;
}

bool subset(const std::vector<int>& a, const std::vector<int>& b) {
  // std::includes needs both lists in ascending order.
  return std::includes(b.begin(), b.end(), a.begin(), a.end());
}

// ---------------------------------------------------------------------------------------------
// Operations on random functions, for both edge kinds and several variable counts.
// ---------------------------------------------------------------------------------------------

class BddOps : public ::testing::TestWithParam<std::tuple<bool, int>> {
 protected:
  bool comp() const { return std::get<0>(GetParam()); }
  int nv() const { return std::get<1>(GetParam()); }
  // Reference tables double with each variable, and at 16 variables from_tt visits 65536 rows per
  // function, so large sizes run fewer rounds.
  int rounds() const { return nv() >= 14 ? 2 : 6; }
  TT some_function(std::mt19937& rng, int k) {
    // Consecutive k give a dense random table, a structured formula and a sparse table, so calls
    // with r, r + 1 and r + 2 cover all three kinds in one round.
    switch (k % 3) {
      case 0:
        return random_tt(rng, nv(), 50);
      case 1:
        return random_formula(rng, nv(), 5);
      default:
        return random_tt(rng, nv(), 15);
    }
  }
};

TEST_P(BddOps, RoundTripAndBooleanOperators) {
  BDD_WBDD_MGR mgr(nv(), 1000, 50000, comp(), false);
  std::mt19937 rng(11 + nv());
  for (int r = 0; r < rounds(); ++r) {
    TT a = some_function(rng, r), b = some_function(rng, r + 1), c = some_function(rng, r + 2);
    BDD_WBDD fa = from_tt(mgr, a), fb = from_tt(mgr, b), fc = from_tt(mgr, c);
    // The remaining checks rely on both conversions, so a failed round trip ends the test here.
    ASSERT_TRUE(to_tt(fa, nv()) == a);
    EXPECT_TRUE(to_tt(!fa, nv()) == ~a);
    EXPECT_TRUE(to_tt(fa & fb, nv()) == (a & b));
    EXPECT_TRUE(to_tt(fa | fb, nv()) == (a | b));
    EXPECT_TRUE(to_tt(fa ^ fb, nv()) == (a ^ b));
    EXPECT_TRUE(to_tt(fa.Ite(fb, fc), nv()) == ((a & b) | (~a & c)));
    // Canonicity: equal functions are equal handles with equal node indices.
    BDD_WBDD x = !((!fa) | (!fb));
    EXPECT_EQ(x, fa & fb);
    EXPECT_EQ(x.node_index(), (fa & fb).node_index());
    EXPECT_NE(fa, !fa);
    BDD_WBDD acc = fa;
    acc &= fb;
    acc |= fc;
    acc ^= fa;
    EXPECT_TRUE(to_tt(acc, nv()) == (((a & b) | c) ^ a));
  }
}

TEST_P(BddOps, ComposeConstrainRestrictSimplify) {
  BDD_WBDD_MGR mgr(nv(), 1000, 50000, comp(), false);
  std::mt19937 rng(23 + nv());
  for (int r = 0; r < rounds(); ++r) {
    TT f = some_function(rng, r), g = some_function(rng, r + 1);
    TT care = r % 2 ? random_formula(rng, nv(), 3) : random_tt(rng, nv(), 70);
    // An empty care set would make the masked comparisons below true for any result, so it is
    // replaced by the full set.
    if (care.is_zero()) care = ~care;
    BDD_WBDD bf = from_tt(mgr, f), bg = from_tt(mgr, g), bc = from_tt(mgr, care);
    int v = static_cast<int>(rng() % nv());

    // Substituting g for variable v picks the cofactor for v = 1 where g is 1 and the one for v =
    // 0 elsewhere.
    TT composed = (g & f.cofactor(v, true)) | (~g & f.cofactor(v, false));
    EXPECT_TRUE(to_tt(bf.Compose(bg, v), nv()) == composed);

    // Constrain and Restrict agree with the function on the care set; Restrict and Simplify
    // never add support variables; Simplify is never larger.
    BDD_WBDD con = bf.Constrain(bc);
    // Results may differ from f outside the care set, so both sides are masked before comparing.
    EXPECT_TRUE((to_tt(con, nv()) & care) == (f & care));
    BDD_WBDD res = bf.Restrict(bc);
    EXPECT_TRUE((to_tt(res, nv()) & care) == (f & care));
    std::vector<int> sf, sr, ss;
    bf.build_support(sf);
    res.build_support(sr);
    EXPECT_TRUE(subset(sr, sf));
    BDD_WBDD simp = bf.Simplify(bc);
    EXPECT_TRUE((to_tt(simp, nv()) & care) == (f & care));
    simp.build_support(&ss);
    EXPECT_TRUE(subset(ss, sf));
    EXPECT_LE(simp.size(), bf.size());

    // By a literal, Constrain and Restrict are the cofactor.
    TT cof1 = f.cofactor(v, true), cof0 = f.cofactor(v, false);
    EXPECT_TRUE(to_tt(bf.Constrain(mgr.ithvar(v)), nv()) == cof1);
    // A negative literal as care set leaves only the rows with v = 0, hence the cofactor for
    // false.
    EXPECT_TRUE(to_tt(bf.Restrict(mgr.nithvar(v)), nv()) == cof0);
    EXPECT_TRUE(bf.Constrain(mgr.false_bdd()).is_false());
    EXPECT_EQ(bf.Restrict(mgr.true_bdd()), bf);
  }
}

TEST_P(BddOps, QuantificationSatisfyAndSupport) {
  BDD_WBDD_MGR mgr(nv(), 1000, 50000, comp(), false);
  std::mt19937 rng(37 + nv());
  for (int r = 0; r < rounds(); ++r) {
    TT f = some_function(rng, r);
    BDD_WBDD bf = from_tt(mgr, f);
    // A cube of a random variable subset; a negative literal quantifies its variable too.
    TT ex = f, fa = f;
    // Starting from true means that an empty selection quantifies nothing and both results must
    // equal f.
    BDD_WBDD cube = mgr.true_bdd();
    for (int i = 0; i < nv(); ++i) {
      if (rng() % 3 != 0) continue;
      // Existential quantification is the OR of the two cofactors and universal quantification the
      // AND. Variables can be handled one at a time because quantifiers of the same kind commute.
      ex = ex.cofactor(i, false) | ex.cofactor(i, true);
      fa = fa.cofactor(i, false) & fa.cofactor(i, true);
      cube &= (rng() % 4 == 0) ? mgr.nithvar(i) : mgr.ithvar(i);
    }
    EXPECT_TRUE(to_tt(bf.Exist(cube), nv()) == ex);
    EXPECT_TRUE(to_tt(bf.ForAll(cube), nv()) == fa);

    // satisfy: a cube inside f, false only for false.
    BDD_WBDD s = bf.satisfy();
    TT st = to_tt(s, nv());
    // No row of the cube may lie outside f; the next check makes the cube empty exactly when f is.
    EXPECT_TRUE((st & ~f).is_zero());
    EXPECT_EQ(st.is_zero(), f.is_zero());
    // In a cube each node has a false child, so the walk follows the other one down to the
    // constant. If s is false the loop does not run.
    for (BDD_WBDD e = s; !e.is_constant();) {
      BDD_WBDD lo = e.low_child(), hi = e.high_child();
      ASSERT_TRUE(lo.is_false() || hi.is_false());
      e = lo.is_false() ? hi : lo;
    }

    std::vector<int> sup;
    bf.build_support(sup);
    EXPECT_EQ(sup, tt_support(f));
    EXPECT_EQ(bf.support_size(), static_cast<int>(sup.size()));
    for (int i = 0; i < nv(); ++i) EXPECT_EQ(bf.depends_on(i), f.depends(i)) << i;
  }
}

TEST_P(BddOps, CutDecompositionRebuildsTheHead) {
  BDD_WBDD_MGR mgr(nv(), 1000, 50000, comp(), false);
  std::mt19937 rng(41 + nv());
  for (int r = 0; r < rounds(); ++r) {
    TT f = some_function(rng, r);
    BDD_WBDD head = from_tt(mgr, f);
    // The step spreads about four cuts over the larger orders: 16 variables give levels 1, 5, 9
    // and 13. With one variable there is no level to cut at and the body never runs.
    for (int level = 1; level < nv(); level += std::max(1, nv() / 4)) {
      std::vector<BDD_WBDD> cut;
      head.get_cut_nodes(level, &cut);
      // If the head itself sits at or below the level, there is nothing above the cut to
      // decompose.
      if (head.level() >= level) {
        EXPECT_TRUE(cut.empty());
        continue;
      }
      EXPECT_GE(cut.size(), 2u);  // the lowest node above the level has two distinct children
      // Selecting cut node i by a one-hot value vector gives the condition under which the
      // head is cut node i; those conditions only test variables above the cut.
      BDD_WBDD rebuilt = mgr.false_bdd();
      for (size_t i = 0; i < cut.size(); ++i) {
        EXPECT_GE(cut[i].level(), level);
        std::vector<int> onehot(cut.size(), 0);
        onehot[i] = 1;
        // Each cut node is replaced by its entry in the value vector, so a one-hot vector leaves a
        // function of the upper variables that is true exactly where the head leads to node i.
        BDD_WBDD sel = mgr.assign_cut_node_values(head, level, cut, onehot);
        for (int l = level; l < nv(); ++l) EXPECT_FALSE(sel.depends_on(mgr.variable_at(l)));
        rebuilt |= sel & cut[i];
      }
      // For any setting of the upper variables exactly one selector is true, so OR-ing each
      // selector with its cut node gives back the head.
      EXPECT_EQ(rebuilt, head);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EdgesAndSizes, BddOps,
                         ::testing::Combine(::testing::Bool(), ::testing::Values(1, 3, 6, 9, 16)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) ? "comp" : "plain") +
                                  std::to_string(std::get<1>(info.param));
                         });

// ---------------------------------------------------------------------------------------------
// Reference counting, garbage collection, limits
// ---------------------------------------------------------------------------------------------

class BddManager : public ::testing::TestWithParam<bool> {};

TEST_P(BddManager, GarbageCollectionFreesDeadNodes) {
  BDD_WBDD_MGR mgr(12, 1000, 1000, GetParam(), false);
  std::mt19937 rng(5);
  BDD_WBDD keep = from_tt(mgr, random_formula(rng, 12, 6));
  mgr.garbage_collect();
  const int kept = mgr.size();
  EXPECT_EQ(mgr.dead_nodes(), 0u);
  // size() includes constant nodes and table_nodes() does not. There is one constant with
  // complement edges and two without.
  EXPECT_EQ(static_cast<unsigned>(kept), mgr.table_nodes() + (GetParam() ? 1u : 2u));
  // keep is the only handle left, so counting its nodes must give the same total as the manager.
  EXPECT_EQ(mgr.size(std::vector<BDD_WBDD>{keep}), kept);
  {
    BDD_WBDD tmp = from_tt(mgr, random_tt(rng, 12));
    BDD_WBDD copy = tmp;  // a copy keeps the same nodes alive
    EXPECT_GT(mgr.size(), kept);
    // Dropping one of two handles frees nothing while copy still refers to the same root.
    tmp = mgr.true_bdd();
    EXPECT_GT(mgr.size(), kept);
  }
  // The scratch BDD is dead but still in the table until collected.
  EXPECT_EQ(mgr.size(), kept);
  EXPECT_GT(mgr.dead_nodes(), 0u);
  unsigned before = mgr.table_nodes();
  mgr.garbage_collect();
  EXPECT_EQ(mgr.dead_nodes(), 0u);
  EXPECT_LT(mgr.table_nodes(), before);
  EXPECT_EQ(mgr.size(), kept);
  // Operations after a collection still agree with the survivors.
  TT k = to_tt(keep, 12);
  EXPECT_TRUE(to_tt(keep & mgr.ithvar(3), 12) == (k & TT::var(12, 3)));
}

TEST_P(BddManager, NodeLimitAbortsWithNullHandle) {
  BDD_WBDD_MGR mgr(16, 1000, 1000, GetParam(), false);
  std::mt19937 rng(9);
  BDD_WBDD a = from_tt(mgr, random_tt(rng, 16));
  BDD_WBDD g = a ^ mgr.ithvar(15);
  // Collecting first removes dead nodes from the table count, so the limit on the next line leaves
  // room for just 50 more nodes.
  mgr.garbage_collect();
  mgr.set_node_limit(mgr.table_nodes() + 50);
  BDD_WBDD b = a.Compose(g, 0);
  // Running out of nodes is reported by a null handle, not by an exception, so callers have to
  // test the result before using it.
  EXPECT_TRUE(b.is_null());
  // A null handle is no operand.
  EXPECT_THROW(b & a, MSG_INTERNAL_ERROR_EXCEPTION);
  // A limit of 0 means no limit, and the same Compose must now succeed despite the aborted
  // attempt.
  mgr.set_node_limit(0);
  BDD_WBDD c = a.Compose(g, 0);
  ASSERT_FALSE(c.is_null());
  EXPECT_TRUE(to_tt(c, 16) == to_tt(a.Compose(g, 0), 16));
}

TEST_P(BddManager, VariablesConstantsAndMisuse) {
  BDD_WBDD_MGR mgr(3, 1000, 1000, GetParam(), false);
  EXPECT_EQ(mgr.support_size(), 3);
  EXPECT_TRUE(mgr.true_bdd().is_true());
  EXPECT_TRUE(mgr.false_bdd().is_constant());
  EXPECT_EQ(mgr.true_bdd().variable(), -1);
  EXPECT_EQ(mgr.false_bdd().level(), BDD_WBDD::CONST_LEVEL);
  BDD_WBDD x2 = mgr.ithvar(2);
  EXPECT_EQ(x2.variable(), 2);
  EXPECT_EQ(x2.level(), 2);
  EXPECT_TRUE(x2.high_child().is_true());
  EXPECT_TRUE(x2.low_child().is_false());
  EXPECT_EQ(mgr.nithvar(2), !x2);
  // New variables go to the bottom of the order, in index order; ithvar raises the count.
  mgr.raise_num_vars(5);
  EXPECT_EQ(mgr.variable_at(3), 3);
  EXPECT_EQ(mgr.variable_at(4), 4);
  // The manager has 5 variables here; asking for index 7 creates 5, 6 and 7, so the count becomes
  // 8.
  BDD_WBDD x7 = mgr.ithvar(7);
  EXPECT_EQ(mgr.num_vars(), 8);
  EXPECT_EQ(mgr.level_of_var(7), 7);
  EXPECT_TRUE(x7.depends_on(7));
  // Asking about an index the manager does not have is allowed and answers false.
  EXPECT_FALSE(x7.depends_on(100));
  // Handles of different managers do not mix; a null handle has no function.
  BDD_WBDD_MGR other(3, 1000, 1000, GetParam(), false);
  BDD_WBDD y = other.ithvar(0);
  EXPECT_THROW(x2 & y, MSG_INTERNAL_ERROR_EXCEPTION);
  BDD_WBDD null;
  EXPECT_TRUE(null.is_null());
  EXPECT_THROW(null.is_constant(), MSG_INTERNAL_ERROR_EXCEPTION);
  // Variable 1 lies between 0 and 2, so they are not neighbours in the order and the swap is
  // refused.
  EXPECT_THROW(mgr.swap_adjacent_variables(0, 2), MSG_INTERNAL_ERROR_EXCEPTION);
}

TEST(BddWbddDeathTest, ManagerDestroyedBeforeItsHandles) {
  // Locals are destroyed in reverse order of declaration, so the manager goes first while outlives
  // still refers to a node. The statement runs in a child process, which has to die with this
  // message.
  EXPECT_DEATH(
      {
        BDD_WBDD outlives;
        BDD_WBDD_MGR mgr(2, 1000, 1000, true, false);
        outlives = mgr.ithvar(1);
      },
      "BDD manager destroyed while BDD handles are alive");
}

TEST_P(BddManager, DotAndTableDumps) {
  BDD_WBDD_MGR mgr(4, 1000, 1000, GetParam(), false);
  BDD_WBDD f = (mgr.ithvar(0) & mgr.ithvar(1)) ^ mgr.ithvar(3);
  std::vector<BDD_WBDD> fs{f, !f, mgr.ithvar(2)};
  // Collects what a writer prints by rewinding the scratch file and reading it back. The character
  // is kept in an int so that EOF stays distinct from a real byte.
  auto capture = [](auto write) {
    FILE* tmp = gw_scratch_file();
    write(tmp);
    std::rewind(tmp);
    std::string s;
    for (int ch; (ch = std::fgetc(tmp)) != EOF;) s.push_back(static_cast<char>(ch));
    std::fclose(tmp);
    return s;
  };
  std::string one = capture([&](FILE* o) { f.print_dot(o); });
  std::string many = capture([&](FILE* o) { mgr.fprint_bdds_as_dot(o, fs); });
  std::string table = capture([&](FILE* o) { mgr.fprint_table_as_dot(o); });
  std::string text = capture([&](FILE* o) { bdd_debug_dump_table(&mgr, o); });
  std::string order = capture([&](FILE* o) {
    // dump_variable_order takes no stream, so the manager's own one is redirected. capture closes
    // that file on return, which is why this dump comes last.
    mgr.set_dump_stream(o);
    mgr.dump_variable_order();
  });
  for (const std::string* s : {&one, &many, &table}) {
    EXPECT_EQ(s->rfind("digraph", 0), 0u);
    EXPECT_NE(s->find("x3"), std::string::npos);
  }
  // f does not contain variable 2; it enters the graph only through the third function of the
  // list.
  EXPECT_NE(many.find("x2"), std::string::npos);
  EXPECT_NE(text.find("level 3 var 3"), std::string::npos);
  EXPECT_EQ(order, "0 1 2 3 \n");
}

INSTANTIATE_TEST_SUITE_P(Edges, BddManager, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "comp" : "plain"; });

// ---------------------------------------------------------------------------------------------
// Reordering
// ---------------------------------------------------------------------------------------------

// Carry out of a + b for n-bit operands; operand bits are given as variable indices.
BDD_WBDD carry_out(BDD_WBDD_MGR& mgr, const std::vector<int>& a, const std::vector<int>& b) {
  // A false start value means there is no carry in. The two index lists run from the least
  // significant bit and must be equally long, since b is indexed by a's length.
  BDD_WBDD c = mgr.false_bdd();
  for (size_t i = 0; i < a.size(); ++i) {
    BDD_WBDD x = mgr.ithvar(a[i]), y = mgr.ithvar(b[i]);
    // A position passes on a carry if both bits are 1, or if exactly one is and a carry came in.
    c = (x & y) | (c & (x ^ y));
  }
  return c;
}

void expect_order_consistent(const BDD_WBDD_MGR& mgr) {
  // Checks that the two lookups, level to variable and variable to level, are inverses of each
  // other.
  for (int l = 0; l < mgr.num_vars(); ++l) EXPECT_EQ(mgr.level_of_var(mgr.variable_at(l)), l);
}

TEST_P(BddManager, SiftingShrinksSeparatedCarryOrderAndKeepsFunctions) {
  const int n = 10;
  BDD_WBDD_MGR mgr(2 * n, 1000, 50000, GetParam(), false);
  std::vector<int> a(n), b(n);
  std::iota(a.begin(), a.end(), 0);  // a occupies the top half, b the bottom half
  // Separated operands are a bad order: the graph has to remember all of a before it sees b.
  // Placing matching bits next to each other needs only a few nodes per position, which leaves
  // sifting a large gain to find.
  std::iota(b.begin(), b.end(), n);
  BDD_WBDD carry = carry_out(mgr, a, b);
  std::mt19937 rng(3);
  // The truth table reference is limited to 16 variables, so this function uses only the first 16
  // of the 20.
  BDD_WBDD other = from_tt(mgr, random_formula(rng, 2 * n > 16 ? 16 : 2 * n, 6));
  // Reordering must change nodes in place so that existing handles stay valid; the indices are
  // kept to prove it.
  const uint32_t idx_c = carry.node_index(), idx_o = other.node_index();
  mgr.garbage_collect();
  const int before = mgr.size(std::vector<BDD_WBDD>{carry});
  // Reference values on sample rows, evaluated by the variables' indices.
  std::vector<uint32_t> rows;
  // The shift is by 2 * n, so the mask keeps the low 20 bits, one for each variable.
  for (int k = 0; k < 400; ++k) rows.push_back(static_cast<uint32_t>(rng()) & ((1u << 2 * n) - 1));
  auto eval = [](const BDD_WBDD& f, uint32_t m) {
    BDD_WBDD e = f;
    while (!e.is_constant()) e = ((m >> e.variable()) & 1) ? e.high_child() : e.low_child();
    return e.is_true();
  };
  std::vector<bool> ref_c, ref_o;
  for (uint32_t m : rows) {
    ref_c.push_back(eval(carry, m));
    ref_o.push_back(eval(other, m));
  }
  int swaps = mgr.sifting_reorder(0, 0, -1);
  EXPECT_GT(swaps, 0);
  const int after = mgr.size(std::vector<BDD_WBDD>{carry});
  EXPECT_GE(before, 10 * after) << before << " -> " << after;
  expect_order_consistent(mgr);
  EXPECT_EQ(carry.node_index(), idx_c);
  EXPECT_EQ(other.node_index(), idx_o);
  for (size_t k = 0; k < rows.size(); ++k) {
    EXPECT_EQ(eval(carry, rows[k]), ref_c[k]);
    EXPECT_EQ(eval(other, rows[k]), ref_o[k]);
  }
  // Operations after reordering still work (the cache was invalidated).
  EXPECT_EQ(carry & !carry, mgr.false_bdd());
  // Building the carry again under the new order must find the existing nodes and return the same
  // handle.
  EXPECT_EQ(carry_out(mgr, a, b), carry);
}

TEST_P(BddManager, AutomaticReorderingOnCollectionUnlessDisabled) {
  for (bool disable : {false, true}) {
    // The last argument turns on reordering during garbage collection, and disable_reorder
    // overrides it.
    BDD_WBDD_MGR mgr(24, 1000, 1000, GetParam(), true);
    if (disable) mgr.disable_reorder();
    std::vector<int> a(12), b(12);
    std::iota(a.begin(), a.end(), 0);
    std::iota(b.begin(), b.end(), 12);
    BDD_WBDD carry = carry_out(mgr, a, b);
    mgr.garbage_collect();
    if (disable) {
      EXPECT_TRUE(mgr.reorder_disabled());
      // In the untouched order the graph must tell all 2^12 = 4096 values of a apart before
      // reading b, so the total exceeds that number.
      EXPECT_GT(mgr.size(), 4096);
      for (int l = 0; l < 24; ++l) EXPECT_EQ(mgr.variable_at(l), l);
    } else {
      EXPECT_LT(mgr.size(), 200);
    }
    EXPECT_EQ(carry_out(mgr, a, b), carry);
  }
}

TEST_P(BddManager, LimitedSiftingKeepsLowerLevels) {
  BDD_WBDD_MGR mgr(12, 1000, 50000, GetParam(), false);
  // Separated carry over variables 0..5 / 6..11, plus the bottom levels 8.. held fixed.
  BDD_WBDD carry = carry_out(mgr, {0, 1, 2, 3, 4, 5}, {6, 7, 8, 9, 10, 11});
  TT ref = to_tt(carry, 12);
  // The third argument is the level at which sifting stops: only levels 0 to 7 may change places.
  mgr.sifting_reorder(0, 0, 8);
  for (int l = 8; l < 12; ++l) EXPECT_EQ(mgr.variable_at(l), l);
  expect_order_consistent(mgr);
  EXPECT_TRUE(to_tt(carry, 12) == ref);
  mgr.sifting_reorder(0, 0, 0);  // no level above 0: nothing moves
  for (int l = 8; l < 12; ++l) EXPECT_EQ(mgr.variable_at(l), l);
}

TEST_P(BddManager, SwapsAndExplicitOrdersRestoreSizes) {
  BDD_WBDD_MGR mgr(9, 1000, 1000, GetParam(), false);
  std::mt19937 rng(17);
  std::vector<TT> tts;
  std::vector<BDD_WBDD> fs;
  for (int k = 0; k < 4; ++k) {
    tts.push_back(random_formula(rng, 9, 6));
    fs.push_back(from_tt(mgr, tts.back()));
  }
  mgr.garbage_collect();
  // A random walk of adjacent swaps, remembering the smallest order seen: restoring that
  // order gives back exactly its size.
  std::vector<int> cur(9), best;
  std::iota(cur.begin(), cur.end(), 0);
  best = cur;
  int best_size = mgr.size();
  for (int r = 0; r < 40; ++r) {
    // k stays in 0..7 so that k + 1 is still one of the nine levels.
    int k = static_cast<int>(rng() % 8);
    // The arguments are variable indices, not levels, so they are looked up in cur before cur
    // itself is updated.
    mgr.swap_adjacent_variables(cur[k], cur[k + 1]);
    std::swap(cur[k], cur[k + 1]);
    for (int l = 0; l < 9; ++l) ASSERT_EQ(mgr.variable_at(l), cur[l]);
    if (mgr.size() < best_size) {
      best_size = mgr.size();
      best = cur;
    }
  }
  mgr.order_variables(best.data(), 9);
  // Size depends only on the functions and the order, so returning to the best order must
  // reproduce its size whatever swaps came between.
  EXPECT_EQ(mgr.size(), best_size);
  for (size_t k = 0; k < fs.size(); ++k) EXPECT_TRUE(to_tt(fs[k], 9) == tts[k]);
  // A partial order puts its variables on top; the rest keep their relative order.
  std::vector<int> before;
  for (int l = 0; l < 9; ++l) before.push_back(mgr.variable_at(l));
  // Takes the variables now at levels 8 and 4, so both have to move up and the second must land
  // below the first.
  std::vector<unsigned> top{static_cast<unsigned>(before[8]), static_cast<unsigned>(before[4])};
  mgr.order_variables(top.data(), 2);
  EXPECT_EQ(mgr.variable_at(0), before[8]);
  EXPECT_EQ(mgr.variable_at(1), before[4]);
  std::vector<int> rest;
  for (int l = 2; l < 9; ++l) rest.push_back(mgr.variable_at(l));
  std::vector<int> expect_rest;
  for (int v : before)
    if (v != before[8] && v != before[4]) expect_rest.push_back(v);
  EXPECT_EQ(rest, expect_rest);
  // The same variable listed twice is not a valid order.
  int bad[2] = {1, 1};
  EXPECT_THROW(mgr.order_variables(bad, 2), MSG_INTERNAL_ERROR_EXCEPTION);
}

TEST_P(BddManager, ExhaustivePermutationFindsTheSmallestOrder) {
  BDD_WBDD_MGR mgr(5, 1000, 1000, GetParam(), false);
  std::mt19937 rng(29);
  TT t = random_formula(rng, 5, 5) ^ (TT::var(5, 0) & TT::var(5, 4));
  BDD_WBDD f = from_tt(mgr, t);
  std::vector<int> perm(5);
  std::iota(perm.begin(), perm.end(), 0);
  int smallest = 1 << 30;
  // Starting from the sorted order, next_permutation covers all 5! = 120 orders, so smallest is
  // the true minimum to compare with.
  do {
    mgr.order_variables(perm);
    smallest = std::min(smallest, mgr.size());
  } while (std::next_permutation(perm.begin(), perm.end()));
  // The loop leaves perm sorted again, so reversing it starts the search from 4, 3, 2, 1, 0.
  std::reverse(perm.begin(), perm.end());
  mgr.order_variables(perm);
  // The search is called between begin_reorder and end_reorder, and the size is read only after
  // the closing call.
  mgr.begin_reorder();
  mgr.exhaustive_perm();
  mgr.end_reorder();
  EXPECT_EQ(mgr.size(), smallest);
  EXPECT_TRUE(to_tt(f, 5) == t);
}

TEST_P(BddManager, CutsAfterReorderingFollowLevels) {
  // Critical variables moved to the bottom; the cut above them has at least two nodes.
  BDD_WBDD_MGR mgr(8, 1000, 1000, GetParam(), false);
  BDD_WBDD f = carry_out(mgr, {0, 1, 2, 3}, {4, 5, 6, 7});
  TT ref = to_tt(f, 8);
  // The order interleaves the operands, so the cut at level 4 falls after the two lowest bit
  // positions. What remains depends only on whether they produced a carry, which gives two
  // different nodes.
  int order[8] = {0, 4, 1, 5, 2, 6, 3, 7};
  mgr.order_variables(order, 8);
  std::vector<BDD_WBDD> cut;
  f.get_cut_nodes(4, &cut);
  ASSERT_GE(cut.size(), 2u);
  BDD_WBDD rebuilt = mgr.false_bdd();
  for (size_t i = 0; i < cut.size(); ++i) {
    // The value vector is a vector of bool here, where the random cut test passes one of int.
    std::vector<bool> onehot(cut.size(), false);
    onehot[i] = true;
    BDD_WBDD sel = mgr.assign_cut_node_values(f, 4, cut, onehot);
    for (int l = 4; l < 8; ++l) EXPECT_FALSE(sel.depends_on(mgr.variable_at(l)));
    rebuilt |= sel & cut[i];
  }
  EXPECT_EQ(rebuilt, f);
  EXPECT_TRUE(to_tt(f, 8) == ref);
  // A head entirely below the level has no cut.
  mgr.ithvar(7).get_cut_nodes(3, &cut);
  EXPECT_TRUE(cut.empty());
}

TEST(BddWbdd, NoComplementEdgesMeansOneNodePerFunction) {
  BDD_WBDD_MGR plain(4, 1000, 1000, false, false);
  BDD_WBDD_MGR comp(4, 1000, 1000, true, false);
  auto build = [](BDD_WBDD_MGR& m) {
    std::vector<BDD_WBDD> v{m.ithvar(0) ^ m.ithvar(1), !(m.ithvar(0) ^ m.ithvar(1))};
    // Sizing a list of functions counts shared nodes once and includes the constants.
    return m.size(v);
  };
  // x0 ^ x1 and its complement: with complement edges both are the same two nodes over the one
  // constant; without, two roots over x1 and its complement, over both constants.
  EXPECT_EQ(build(comp), 3);
  EXPECT_EQ(build(plain), 6);
}

}  // namespace
