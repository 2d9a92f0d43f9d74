/*
 * Keeps cell records that are looked up by mask value, and owns the one current device of the
 * process. On a fabric device a lookup first creates the records for the value asked for, pricing
 * each with the MUX count, and then returns indices that get_record_value turns into fields.
 * Records are only appended, so an index stays good as long as its device lives.
 */
#include "dev_device.h"

#include <algorithm>
#include <array>
#include <set>

#include "cdb_sgate_sys.h"

int DEV_KS_INFO::add_record(unsigned kind, uint64_t mask_value, unsigned num_inputs, unsigned zles) {
  if (kind != 0) return -1;
  m_cells.push_back({mask_value, num_inputs, zles});
  const int index = static_cast<int>(m_cells.size()) - 1;
  m_by_mask[mask_value].push_back(index);
  return index;
}

void DEV_KS_INFO::add_fabric_cells(uint64_t mask_value) {
  // The value is marked even when it yields no record, so asking again neither repeats the search
  // nor adds duplicates.
  if (m_fabric_done[mask_value]) return;
  m_fabric_done[mask_value] = true;
  for (unsigned n = 2; n <= 4; ++n) {
    const CDB_LUTMASK m(n, mask_value);
    if (m.get_value() != mask_value) continue;  // not a mask over n inputs
    bool all = true;
    for (unsigned i = 0; i < n && all; ++i) all = !m.is_independent_of(i);
    if (all) add_record(0, mask_value, n, dev_min_mux_count(mask_value, n));
  }
}

void DEV_KS_INFO::get_matching_records(unsigned kind, unsigned field, uint64_t key, std::vector<int>& records,
                                       bool) {
  records.clear();
  if (kind != 0 || field != 14) return;
  // This must come before the find, which would otherwise miss cells on the first request; it also
  // means record_count can grow during a lookup.
  if (m_fabric_cells) add_fabric_cells(key);
  auto it = m_by_mask.find(key);
  if (it != m_by_mask.end()) records = it->second;
}

uint64_t DEV_KS_INFO::get_record_value(unsigned kind, int record, unsigned field) const {
  if (kind != 0 || record < 0 || static_cast<size_t>(record) >= m_cells.size()) return 0;
  const CELL& c = m_cells[static_cast<size_t>(record)];
  switch (field) {
    case 1: return c.m_zles;
    case 3: return c.m_inputs;
    case 14: return c.m_mask;
    default: return 0;
  }
}

// Tries every order of the n inputs and keeps the cheapest; n may be at most 6, the size of the
// order array. For "s ? a : b", testing s first costs 1 MUX, while testing a first costs 3.
unsigned dev_min_mux_count(uint64_t mask_value, unsigned n) {
  if (n == 0) return 0;
  std::array<unsigned, 6> order = {0, 1, 2, 3, 4, 5};
  unsigned best = ~0u;
  const CDB_LUTMASK f(n, mask_value);
  do {
    // Level k tests input order[k]: its nodes are the distinct cofactors over the inputs tested
    // above it that still depend on it. A cofactor stays a six-input table, so equal functions
    // have equal values.
    std::set<uint64_t> level = {f.get_value()};
    unsigned count = 0;
    for (unsigned k = 0; k < n && !level.empty(); ++k) {
      std::set<uint64_t> next;
      for (uint64_t v : level) {
        CDB_LUTMASK hi(6, v), lo(6, v);
        // A single input, plain or complemented, is a MUX's data input, not a MUX of its own.
        if (hi == CDB_LUTMASK::imask(6, order[k]) || hi == ~CDB_LUTMASK::imask(6, order[k])) continue;
        // A function that ignores this input moves down a level at no cost, so constants never add
        // to the count.
        if (hi.is_independent_of(order[k])) {
          next.insert(v);
          continue;
        }
        ++count;
        hi.make_independent_of(order[k]);
        lo.make_independent_of_bar(order[k]);
        next.insert(hi.get_value());
        next.insert(lo.get_value());
      }
      level.swap(next);
    }
    // The order array starts sorted, which next_permutation needs to reach all n! orders.
    best = std::min(best, count);
  } while (std::next_permutation(order.begin(), order.begin() + n));
  return best;
}

namespace {

std::unique_ptr<DEV_DEVICE>& current() {
  static std::unique_ptr<DEV_DEVICE> device;
  return device;
}

}  // namespace

DEV_DEVICE::DEV_DEVICE(unsigned family) : m_family(family) {
  m_ks_info.set_fabric_cells(family == 30);
}

DEV_DEVICE* DMGR_UTILITY::get_current_device() { return current().get(); }
// The assignment destroys the previous device, so pointers obtained from it, its record table
// included, must not be used afterwards.
void DMGR_UTILITY::create_typical_device(unsigned family) { current() = std::make_unique<DEV_DEVICE>(family); }
void DMGR_UTILITY::reset_current_device() { current().reset(); }
