// Records of the adder-tree balancing: the order of the operand queue, the fields of the
// balancing context, and the host's arithmetic manager that groups adders into computations.
#include <gtest/gtest.h>

#include <queue>
#include <string>
#include <vector>

#include "algs_arith_mgr.h"
#include "opt_op_add_balance.h"
#include "opt_operator.h"
#include "test_op_add_net.h"

using namespace add_test;

namespace {

// Exercises three supporting pieces of the balancing without running the balancing itself. Small
// builders turn signals and constants into operands, and the queue tests pin down which operand is
// taken first, both by comparing pairs and by draining a real priority queue. The remaining tests
// check the starting state of the context objects and how the arithmetic manager groups adders,
// including one registered after the manager was built.
SUTIL_VIRTUAL_ITERM bit(const SIGNAL& s) { return SUTIL_VIRTUAL_ITERM{s.m_src, s.m_inv}; }
SUTIL_VIRTUAL_ITERM one() { return SUTIL_VIRTUAL_ITERM{nullptr, false}; }
// With no driver, the inversion flag alone carries the value: not inverted reads as one, inverted
// as zero.
SUTIL_VIRTUAL_ITERM zero() { return SUTIL_VIRTUAL_ITERM{nullptr, true}; }

// The weight is passed separately from the bits, so a case can vary the signal count while the bus
// stays the same length.
OPERAND operand(std::vector<SUTIL_VIRTUAL_ITERM> bits, int32_t weight) {
  OPERAND op;
  op.virtual_bus = std::move(bits);
  op.num_signals = weight;
  return op;
}

// -1 when a comes out of the queue first, 1 when b does, 0 when equivalent.
int first_out(const OPERAND& a, const OPERAND& b) {
  // The standard priority queue pops its greatest element, so the operand that compares less comes
  // out later. A result of 0 needs both comparisons to be false.
  if (b < a) return -1;
  if (a < b) return 1;
  return 0;
}

TEST(OperandQueue, OrderOfTwoOperands) {
  NET n;
  const SIGNAL p = n.in("p"), q = n.in("q"), r = n.in("r");  // ids in creation order
  // The expected results below depend on p having a lower id than q, so the test stops here if
  // that does not hold.
  ASSERT_LT(p.m_src->get_my_node()->get_id(), q.m_src->get_my_node()->get_id());
  struct ORDER {
    const char* name;
    OPERAND a, b;
    int want;
  };
  // Each row isolates one rule. For the inversion row, ~p and p tie at bit 0, so q against r at
  // bit 1 decides and the first operand wins.
  const std::vector<ORDER> cases = {
      {"fewer signals first", operand({bit(q), bit(r)}, 1), operand({bit(p), bit(r)}, 2), -1},
      {"smaller node id first", operand({bit(q), bit(r)}, 2), operand({bit(p), bit(r)}, 2), 1},
      {"inversion does not decide", operand({bit(~p), bit(q)}, 2), operand({bit(p), bit(r)}, 2), -1},
      {"constant before driven", operand({one(), bit(p)}, 1), operand({bit(q), bit(p)}, 1), -1},
      {"zero before one", operand({one(), bit(p)}, 1), operand({zero(), bit(p)}, 1), 1},
      {"copies are equivalent", operand({bit(p), bit(q)}, 2), operand({bit(p), bit(q)}, 2), 0},
      {"extended by zeros is equivalent", operand({bit(p), bit(q)}, 2), operand({bit(p), bit(q), zero(), zero()}, 2), 0},
      {"extended by its top bit is equivalent", operand({bit(p), bit(q), bit(q)}, 2), operand({bit(p), bit(q)}, 2), 0},
      {"extended by another signal: shorter first", operand({bit(p), bit(q), bit(r)}, 2), operand({bit(p), bit(q)}, 2), 1},
      {"extended by a one: shorter first", operand({bit(p)}, 1), operand({bit(p), one()}, 1), -1},
      {"empty against zeros", operand({}, 0), operand({zero(), zero()}, 0), 0},
      {"empty against a driven bit", operand({bit(p)}, 0), operand({}, 0), 1},
  };
  for (const ORDER& c : cases) EXPECT_EQ(first_out(c.a, c.b), c.want) << c.name;
}

TEST(OperandQueue, PriorityQueueYieldsNarrowestAndLowestIdsFirst) {
  NET n;
  const SIGNAL p = n.in("p"), q = n.in("q"), r = n.in("r");
  std::priority_queue<OPERAND> queue;
  queue.push(operand({bit(r), bit(r)}, 1));
  queue.push(operand({bit(p), bit(q), bit(r)}, 3));
  queue.push(operand({bit(q), bit(p)}, 2));
  queue.push(operand({zero(), one()}, 0));
  queue.push(operand({bit(p), bit(q)}, 2));
  std::vector<int32_t> weights;
  std::vector<CDB_SGATE_OTERM*> bit0;
  // The top must be read before the pop, which discards it.
  while (!queue.empty()) {
    weights.push_back(queue.top().num_signals);
    bit0.push_back(queue.top().virtual_bus[0].oterm);
    queue.pop();
  }
  EXPECT_EQ(weights, (std::vector<int32_t>{0, 1, 2, 2, 3}));
  // Entries 2 and 3 are the two operands of weight 2. They hold the same signals in swapped order,
  // so bit 0 breaks the tie: p before q, although q's operand was pushed first.
  EXPECT_EQ(bit0[2], p.m_src);
  EXPECT_EQ(bit0[3], q.m_src);
}

TEST(AdderBalancingContext, FieldsStartEmpty) {
  RTL_ADDER adder(nullptr, nullptr);
  EXPECT_EQ(adder.m_arith_mgr, nullptr);
  EXPECT_EQ(adder.m_delay_expert, nullptr);
  EXPECT_EQ(RTL_ADDER::m_width_threshold, 128u);
  ADDER_TREE tree;
  EXPECT_EQ(tree.head, nullptr);
  EXPECT_TRUE(tree.ternary_adders.empty());
}

TEST(ArithmeticManager, WholeBusChainsAreOneComputation) {
  NET n;
  CDB_SGATE_NODE* a1 = n.add(n.bus("a", 8), n.bus("b", 8), 8);
  CDB_SGATE_NODE* a2 = n.add(NET::obus(a1), n.bus("c", 8), 8);
  BUS inv;
  for (const SIGNAL& s : NET::obus(a2)) inv.push_back(~s);
  CDB_SGATE_NODE* head = n.add(n.bus("d", 8), inv, 8, SIGNAL{}, true);
  // Starting at bit 1 leaves 7 of head's 8 bits, which is enough to separate the two computations.
  // The inverted but complete bus from a2 does not separate them.
  CDB_SGATE_NODE* apart = n.add(NET::obus(head, 1), n.bus("e", 7), 7);  // a partial bus
  n.outs("o", NET::obus(apart));
  n.out("h", NET::o(head, 0));
  ALGS_ARITH_MGR mgr(n.nl());
  EXPECT_TRUE(mgr.in_same_computation(a1, head));
  EXPECT_TRUE(mgr.in_same_computation(a2, head));
  EXPECT_FALSE(mgr.in_same_computation(head, apart));
  EXPECT_EQ(mgr.get_require_width(a1), 8u);
  // Only head is given the signed argument, yet a1 reports signed too, because it belongs to
  // head's computation.
  EXPECT_EQ(mgr.get_result_sign(a1), ALGS_ARITH_MGR::SIGNED);
  EXPECT_EQ(mgr.get_result_sign(apart), ALGS_ARITH_MGR::UNSIGNED);
  ALGS_ARITH_MGR::SIGN_ENUM sa, sb, sr;
  unsigned w = 0;
  // Created after the manager, so it joins head's computation only through the call below; nothing
  // connects its output to head.
  CDB_SGATE_NODE* fresh = n.add(NET::obus(a1), n.bus("f", 8), 8);
  mgr.add_to_info_map(head, fresh, &sa, &sb, &sr, &w);
  EXPECT_EQ(sa, ALGS_ARITH_MGR::SIGNED);  // fed by a1, a result in the map
  // The f bus comes straight from inputs, not from an adder in the map, so its sign is unknown.
  EXPECT_EQ(sb, ALGS_ARITH_MGR::UNKNOWN);
  EXPECT_EQ(sr, ALGS_ARITH_MGR::SIGNED);
  EXPECT_EQ(w, 8u);
  EXPECT_TRUE(mgr.in_same_computation(fresh, head));
}

}  // namespace
