// Input permutations of LUT masks: the table of all permutations of six inputs, rotation of a mask
// by one of them, and the canonical form of a mask under the permutations of its inputs.
#include <algorithm>
#include <array>
#include <vector>

#include "cdb_sgate_sys.h"
#include "mem_tracked.h"

uint16_t* cdb_build_perm_table() {
  std::vector<std::array<uint16_t, 6>> rows;
  std::array<uint16_t, 6> p = {0, 1, 2, 3, 4, 5};
  do rows.push_back(p);
  while (std::next_permutation(p.begin(), p.end()));
  // Descending by the last entry first: the rows that keep inputs n..5 in place come first, the
  // identity at row 0.
  std::sort(rows.begin(), rows.end(), [](const std::array<uint16_t, 6>& a, const std::array<uint16_t, 6>& b) {
    for (int i = 5; i >= 0; --i)
      if (a[i] != b[i]) return a[i] > b[i];
    return false;
  });
  auto* table = static_cast<uint16_t*>(mem_new_wrapper(sizeof(uint16_t) * 6 * CDB_PERM_TABLE_ROWS));
  for (unsigned r = 0; r < CDB_PERM_TABLE_ROWS; ++r)
    for (unsigned i = 0; i < 6; ++i) table[r * 6 + i] = rows[r][i];
  return table;
}

void CDB_LUTMASK::rotate_inputs(const uint16_t* perm) {
  // New row x: new input perm[i] is old input i, so old row y has bit i = bit perm[i] of x.
  uint64_t value = 0;
  for (unsigned x = 0; x < 64; ++x) {
    unsigned y = 0;
    for (unsigned i = 0; i < 6; ++i)
      if ((x >> (perm[i] % 6)) & 1) y |= 1u << i;
    if ((m_value >> y) & 1) value |= 1ull << x;
  }
  set_value(m_num_inputs, value);
}

int CDB_LUTMASK::minimize(CDB_LUTMASK& mask, const uint16_t* perm_table) {
  unsigned rows = 1;
  for (unsigned k = 2; k <= mask.get_num_inputs(); ++k) rows *= k;
  int best_row = 0;
  CDB_LUTMASK best = mask;
  for (unsigned r = 1; r < rows; ++r) {
    CDB_LUTMASK m = mask;
    m.rotate_inputs(perm_table + 6 * r);
    if (m.get_value() < best.get_value()) {
      best = m;
      best_row = static_cast<int>(r);
    }
  }
  mask = best;
  return best_row;
}
