// Input permutations of LUT masks: the table, rotation by a row and the canonical form.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "cdb_sgate_sys.h"
#include "mem_tracked.h"

namespace {

struct TABLE {
  uint16_t* rows = cdb_build_perm_table();
  ~TABLE() { mem_delete_wrapper(rows); }
  const uint16_t* row(unsigned r) const { return rows + 6 * r; }
};

// The function value at a row, read through the inputs of a permutation: new input perm[i] is
// old input i.
bool rotated_bit(const CDB_LUTMASK& old, const uint16_t* perm, unsigned x) {
  unsigned y = 0;
  for (unsigned i = 0; i < 6; ++i)
    if ((x >> perm[i]) & 1) y |= 1u << i;
  return old.get_bit(y);
}

TEST(LutmaskPerm, TableHoldsEveryPermutationWithSmallOnesFirst) {
  TABLE t;
  std::set<std::vector<uint16_t>> seen;
  for (unsigned r = 0; r < CDB_PERM_TABLE_ROWS; ++r) seen.insert(std::vector<uint16_t>(t.row(r), t.row(r) + 6));
  EXPECT_EQ(seen.size(), CDB_PERM_TABLE_ROWS);
  for (unsigned i = 0; i < 6; ++i) EXPECT_EQ(t.row(0)[i], i);
  // The first n! rows keep inputs n..5 in place.
  unsigned fact = 1;
  for (unsigned n = 1; n <= 6; ++n) {
    fact *= n;
    for (unsigned r = 0; r < fact; ++r)
      for (unsigned k = n; k < 6; ++k) EXPECT_EQ(t.row(r)[k], k) << n << " " << r;
  }
}

TEST(LutmaskPerm, RotateAndMinimizeKeepTheFunctionClass) {
  TABLE t;
  const struct {
    unsigned n;
    uint64_t v;
  } cases[] = {{2, 0x2}, {3, 0x96}, {3, 0xE8}, {4, 0x6AC9}, {5, 0x80000001}, {6, 0x0123456789ABCDEFull}};
  for (const auto& c : cases) {
    const CDB_LUTMASK m(c.n, c.v);
    unsigned fact = 1;
    for (unsigned k = 2; k <= c.n; ++k) fact *= k;
    // Rows that keep the inputs from n on in place.
    for (unsigned r : {1u, 5u, 23u, 119u, 719u}) {
      if (r >= fact) continue;
      CDB_LUTMASK x = m;
      x.rotate_inputs(t.row(r));
      for (unsigned row = 0; row < 64; ++row) EXPECT_EQ(x.get_bit(row), rotated_bit(m, t.row(r), row));
    }
    CDB_LUTMASK canon = m;
    const int row = CDB_LUTMASK::minimize(canon, t.rows);
    CDB_LUTMASK again = m;
    again.rotate_inputs(t.row(static_cast<unsigned>(row)));
    EXPECT_EQ(again.get_value(), canon.get_value()) << c.v;
    EXPECT_LE(canon.get_value(), m.get_value());
    // The canonical form is the same from any permutation of the mask.
    CDB_LUTMASK other = m;
    other.rotate_inputs(t.row(fact - 1));
    CDB_LUTMASK::minimize(other, t.rows);
    EXPECT_EQ(other.get_value(), canon.get_value()) << c.v;
  }
}

}  // namespace
