// The order of the operand queue of the adder-tree balancing.
#include "opt_op_add_balance.h"

#include <algorithm>

#include "cdb_sgate_sys.h"

namespace {

// -1 when a comes out first, 1 when b does, 0 when the two are equivalent.
int queue_order(const OPERAND& a, const OPERAND& b) {
  if (a.num_signals != b.num_signals) return a.num_signals < b.num_signals ? -1 : 1;
  const size_t common = std::min(a.virtual_bus.size(), b.virtual_bus.size());
  for (size_t i = 0; i < common; ++i) {
    const SUTIL_VIRTUAL_ITERM& x = a.virtual_bus[i];
    const SUTIL_VIRTUAL_ITERM& y = b.virtual_bus[i];
    if (x.oterm && y.oterm) {
      const uint32_t ix = x.oterm->get_my_node() ? x.oterm->get_my_node()->get_id() : 0;
      const uint32_t iy = y.oterm->get_my_node() ? y.oterm->get_my_node()->get_id() : 0;
      if (ix != iy) return ix < iy ? -1 : 1;
    } else if (!x.oterm != !y.oterm) {
      return x.oterm ? 1 : -1;  // the constant first
    } else if (x.inverted != y.inverted) {
      return x.inverted ? -1 : 1;  // the 0 (inverted constant) first
    }
  }
  const OPERAND& longer = a.virtual_bus.size() >= b.virtual_bus.size() ? a : b;
  if (a.virtual_bus.size() == b.virtual_bus.size()) return 0;
  const CDB_SGATE_OTERM* top = common > 0 ? longer.virtual_bus[common - 1].oterm : nullptr;
  for (size_t i = common; i < longer.virtual_bus.size(); ++i) {
    const SUTIL_VIRTUAL_ITERM& bit = longer.virtual_bus[i];
    const bool zero = !bit.oterm && bit.inverted;
    const bool copy = bit.oterm && top && bit.oterm == top;
    if (!zero && !copy) return &longer == &a ? 1 : -1;  // the shorter first
  }
  return 0;
}

}  // namespace

bool operator<(const OPERAND& x, const OPERAND& y) { return queue_order(x, y) > 0; }
