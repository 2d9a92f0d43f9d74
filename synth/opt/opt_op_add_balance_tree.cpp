// Adder-tree balancing on pellmar-carry families: each tree of ADD operators that the host's
// arithmetic manager places in one computation is flattened into its operands (with the pending
// ones that complemented buses and subtractor forms add), simplified, and rebuilt from a queue
// that always yields the narrowest operands first, as two-input adders or as pairs of adders that
// later become ternary adder chains of the pellmar carry mapper. The old adders are left without
// fanout for the closing sweep.
//
// Every leaf operand is widened to the width the computation needs with the computation's own
// extension (zeros or copies of its top bit), and a constant made of pending ones is widened with
// its top bit, so that complements, merges and constant folds are exact in that width; carries
// only move upwards, so the bits the head's fanouts read are the same.
#include <algorithm>
#include <set>
#include <string>

#include "algs_arith_mgr.h"
#include "cfg_ini.h"
#include "mem_tracked.h"
#include "opt_op_add_balance.h"
#include "opt_op_add_int.h"
#include "opt_plm_carry.h"
#include "rtl_dump.h"
#include "sutil_adder.h"
#include "sutil_arith.h"
#include "sutil_delay_expert.h"
#include "sutil_netlist.h"
#include "sutil_sort.h"

using namespace opt_add;

namespace {

using QUEUE = std::priority_queue<OPERAND>;

// A bit without a driving terminal is a constant. Its inverted flag then means 0 and a clear flag
// means 1, because the bit stands for VCC with or without inversion. An empty bus passes as
// constant too.
bool is_constant_operand(const OPERAND& op) {
  for (const SUTIL_VIRTUAL_ITERM& b : op.virtual_bus)
    if (b.oterm) return false;
  return true;
}

// A null node or a node without an instance name gives an empty string, so the dump code can call
// this on operands that have no node.
std::string path_of(const CDB_SGATE_NODE* node) {
  const HDB_INSTANCE_NAME* name = node ? node->get_instance_name() : nullptr;
  return name ? name->get_string() : std::string();
}

std::string name_of(const CDB_SGATE_NODE* node) { return node ? node->get_debug_name() : std::string("(none)"); }

void dump_operands(const QUEUE& queue) {
  // A priority queue can be read in order only by popping it, so the dump works on a copy and
  // leaves the caller's queue intact.
  QUEUE copy = queue;
  while (!copy.empty()) {
    const OPERAND& op = copy.top();
    opt_debug("id = %s (%s), depth = %d", name_of(op.node).c_str(), path_of(op.node).c_str(), op.depth);
    copy.pop();
  }
}

void head_line(const CDB_SGATE_NODE* head) {
  opt_debug("********************************head = %s*******************************", name_of(head).c_str());
}

bool carry_in_live(const CDB_SGATE_NODE* adder) { return !cin_is_zero(adder); }

// Connects an input to an operand bit: the driving terminal, or VCC for a constant bit; the
// inversion flag as the bit has it.
void connect_bit(CDB_SGATE_ITERM* t, const SUTIL_VIRTUAL_ITERM& bit) {
  if (bit.oterm) bit.oterm->insert_fanout(t);
  else t->set_vcc();
  t->set_inverted(bit.inverted);
}

// Fills the adder's input port from the operand and widens it by one bit as the operand asks.
unsigned fill_port(CDB_SGATE_NODE* adder, CDB_SGATE_OPER_PORT_ENTRY* port, const OPERAND& op) {
  for (unsigned i = 0; i < op.virtual_bus.size(); ++i) connect_bit(port->create_iterm(i), op.virtual_bus[i]);
  const unsigned w = port->get_width();
  // Leaf operands arrive with an unknown sign and already at the computed width. One more copy of
  // the top bit is added only when the operand is complemented and its top input reads as VCC.
  // Sums with a known sign take the other branch and get a bit of headroom for the carry.
  if (op.sign == ALGS_ARITH_MGR::UNKNOWN) {
    const CDB_SGATE_ITERM* top = w ? port->get_iterm(w - 1) : nullptr;
    if (top && top->is_vcc() && op.complemented) sutil_extend_bus(adder, port, w + 1, true);
  } else {
    sutil_extend_bus(adder, port, w + 1, op.sign == ALGS_ARITH_MGR::SIGNED);
  }
  return port->get_width();
}

// Brings an operand bus to at least w bits: copies of its top bit, or constant 0 bits.
void widen_bus(std::vector<SUTIL_VIRTUAL_ITERM>& bus, unsigned w, bool copy_top) {
  while (bus.size() < w) {
    SUTIL_VIRTUAL_ITERM bit{nullptr, true};
    if (copy_top && !bus.empty()) bit = bus.back();
    bus.push_back(bit);
  }
}

// Opens k positions at the low end of A, B and O together, which keeps operand and sum bits
// aligned. The caller has to create the terminals at positions 0 to k-1 afterwards.
void shift_adder(CDB_SGATE_NODE* adder, unsigned k) {
  sutil_shift_port(port_a(adder), k);
  sutil_shift_port(port_b(adder), k);
  sutil_shift_port(port_o(adder), k);
}

}  // namespace

bool RTL_ADDER::aggressive_adder_balancing(CDB_SGATE_NETLIST* netlist) {
  if (!cfg_is_on("opt_disable_improve_adder_buses", false)) improve_adder_buses(netlist);
  // Built after the bus repair, because that step widens and rewires adders and the manager has to
  // describe the netlist the trees are collected from. Collecting, extracting and building depend
  // on this member, so it lives until the end of the call.
  m_arith_mgr = mem_new_object<ALGS_ARITH_MGR>(MEM_SITE_HERE("OPT"), netlist);
  std::vector<ADDER_TREE> trees;
  collect_adder_heads(netlist, trees);
  const bool result = restructure_adder_trees(netlist, trees);
  if (result) {
    netlist->prepare_for_use();
    netlist->sweep();
  }
  mem_delete_object(m_arith_mgr);
  m_arith_mgr = nullptr;
  return result;
}

// A head is an adder whose sum does not pass whole, bit 0 to bit 0, into another adder of the same
// computation. Adders that do pass it on are skipped here, since extract_operands reaches them
// from their head.
void RTL_ADDER::collect_adder_heads(CDB_SGATE_NETLIST* netlist, std::vector<ADDER_TREE>& trees) {
  OPT_ADD_CHECK(m_arith_mgr, "m_arith_mgr");
  const bool discard_small = cfg_is_on("opt_discard_small_adder_heads", true);
  SUTIL_SORT sort(m_facade, false);
  std::vector<CDB_SGATE_NODE*> order;
  sort.get_topological_order(netlist, order, CDB_RANK_ORDER_DAG);
  for (CDB_SGATE_NODE* adder : order) {
    if (!sutil_is_a_add_op(adder)) continue;
    unsigned kind = 0;
    SUTIL_BUS_INFO info;
    CDB_SGATE_NODE* dst = sutil_get_bus_dst(adder, DB_MAX_OUTPUT_PORT_TYPE, CDB_OPER_PORT_TYPE_O, &kind, &info);
    if (dst && info.m_src_offset == 0 && info.m_dst_offset == 0 && info.m_whole && sutil_is_a_add_op(dst) &&
        m_arith_mgr->in_same_computation(adder, dst))
      continue;
    // With the option on, an adder with fewer than 5 counted real inputs does not start a tree. It
    // can still be flattened as an inner adder of another tree.
    if (discard_small && sutil_count_real_op_inputs(adder, 5) < 5) continue;
    // The flattening sees no carry-in: an adder that has a live one is left as it is.
    if (carry_in_live(adder)) continue;
    trees.push_back(ADDER_TREE{adder, {}});
  }
}

// Walks the tree depth first with an explicit stack. An operand port fed by an aligned whole adder
// bus is descended into, and other ports become leaves in the queue. num_ones is adjusted from the
// caller's value rather than reset, so the caller starts it at 0.
void RTL_ADDER::extract_operands(CDB_SGATE_NODE* head, QUEUE& queue, int32_t& num_ones) {
  OPT_ADD_CHECK(m_arith_mgr && m_delay_expert, "m_arith_mgr && m_delay_expert");
  queue = QUEUE();
  // Width and extension are taken from the head once and applied to every leaf, so operands from
  // different depths of the tree line up in one common width.
  const unsigned need = m_arith_mgr->get_require_width(head);
  const bool signed_tree = m_arith_mgr->get_result_sign(head) == ALGS_ARITH_MGR::SIGNED;
  struct FRAME {
    CDB_SGATE_NODE* node;
    int from;  // 0 port A or the head, 1 port B
    bool complemented;
  };
  std::vector<FRAME> stack{{head, 0, false}};
  // Tells what to do next with the frame on top of the stack: 0 looks at port A, 1 at port B, 2
  // finishes the node. One variable serves all frames because a finished child restores its
  // parent's state from FRAME::from.
  int state = 0;
  auto leaf = [&](CDB_SGATE_NODE* n, unsigned port, bool f) {
    OPERAND op;
    op.node = n;
    sutil_get_virtual_bus(n, DB_MAX_INPUT_PORT_TYPE, port, op.virtual_bus);
    widen_bus(op.virtual_bus, need, signed_tree);
    std::set<const CDB_SGATE_OTERM*> seen;
    for (const SUTIL_VIRTUAL_ITERM& b : op.virtual_bus) {
      if (!b.oterm) continue;
      // A set is used so that a driver repeated by the extension counts as one signal. Constant
      // bits add neither a signal nor depth.
      seen.insert(b.oterm);
      op.depth = std::max(op.depth, m_delay_expert->compute_fanin_delay(b.oterm, 300));
    }
    op.num_signals = static_cast<int32_t>(seen.size());
    op.complemented = f;
    // The flip has to follow the widening, so that the added bits are complemented as well.
    // Example: 11 widened with zeros to 0011 becomes 1100, whereas flipping first and then adding
    // zeros would give 0000.
    if (f)
      for (SUTIL_VIRTUAL_ITERM& b : op.virtual_bus) b.inverted = !b.inverted;
    op.sign = ALGS_ARITH_MGR::UNKNOWN;
    if (!op.virtual_bus.empty()) queue.push(op);
  };
  while (!stack.empty()) {
    FRAME& top = stack.back();
    // Node and flag are copied out of the frame because the push further down may move the stack's
    // storage and leave the reference dangling.
    CDB_SGATE_NODE* n = top.node;
    const bool f = top.complemented;
    OPT_ADD_CHECK(sutil_is_a_add_op(n), "sutil_is_a_add_op(sgate)");
    if (state == 0 || state == 1) {
      const unsigned port = state == 0 ? CDB_OPER_PORT_TYPE_A : CDB_OPER_PORT_TYPE_B;
      unsigned kind = 0;
      SUTIL_BUS_INFO info;
      CDB_SGATE_NODE* s = sutil_get_bus_src(n, DB_MAX_INPUT_PORT_TYPE, port, &kind, &info);
      if (s && info.m_src_offset == 0 && info.m_dst_offset == 0 && info.m_whole && sutil_is_a_add_op(s) &&
          m_arith_mgr->in_same_computation(s, n)) {
        bool inverted = false;
        bool child = f;
        if (sutil_bus_has_consistent_inversion(n, DB_MAX_INPUT_PORT_TYPE, port, &inverted) && inverted) child = !child;
        // Complementing a sum costs a one: NOT(x + y) = NOT x + NOT y + 1. With x = 3 and y = 2,
        // NOT 5 is -6, and -4 + -3 + 1 is -6. The count goes up once for each adder entered with
        // its complement wanted.
        if (child) ++num_ones;
        stack.push_back(FRAME{s, state, child});
        state = 0;
        continue;
      }
      leaf(n, port, f);
      state = state == 0 ? 1 : 2;
      continue;
    }
    // A subtractor form adds one to its sum. Under a complement that one is subtracted instead:
    // NOT(3 + 2 + 1) = -7 = -4 + -3 + 0, where the 1 from the complement and this -1 cancel.
    if (rtl_oper_might_be_subtractor(n)) num_ones += f ? -1 : 1;
    const int from = top.from;
    stack.pop_back();
    // A child that came from port A sends the parent on to port B, and one from port B finishes
    // the parent. When the stack is empty the head itself is done and the loop ends.
    if (!stack.empty()) state = from == 0 ? 1 : 2;
  }
}

// Merges equal and complementary neighbours in queue order into multiples, then folds the
// constants. The queue named constants collects the surviving signal operands as well and becomes
// the new queue. The total of operands plus num_ones is preserved in the working width.
bool opt_reduce_operands(CDB_SGATE_NODE* head, QUEUE& queue, int32_t& num_ones) {
  QUEUE constants;
  // Takes constants from the front of the queue until the first operand with a driven bit, so the
  // run comparison below starts on signal operands.
  while (!queue.empty() && is_constant_operand(queue.top())) {
    constants.push(queue.top());
    queue.pop();
  }
  // Emits m times p. A negative m uses -p = NOT p + 1: for p = 3 and m = -2, two copies of NOT p
  // give -8 and two pending ones bring it to -6. With m = 0 nothing is emitted and the operand
  // vanishes.
  auto flush = [&](OPERAND p, int32_t m) {
    if (m < 0) {
      m = -m;
      num_ones += m;
      for (SUTIL_VIRTUAL_ITERM& b : p.virtual_bus) b.inverted = !b.inverted;
    }
    std::vector<OPERAND> copies;
    opt_multiply_operand(p, m, copies);
    for (OPERAND& c : copies) constants.push(std::move(c));
  };
  // 1 when q equals p, -1 when it is p's complement, 0 otherwise.
  auto compare = [](const OPERAND& p, const OPERAND& q) {
    // x is the shorter bus and y the longer one. Buses of different width can still match if the
    // surplus bits of y repeat its bit n-1, which makes y a sign extension of x.
    const OPERAND& x = q.virtual_bus.size() < p.virtual_bus.size() ? q : p;
    const OPERAND& y = &x == &p ? q : p;
    const size_t n = x.virtual_bus.size();
    if (n == 0 || x.virtual_bus[0].oterm != y.virtual_bus[0].oterm) return 0;
    const bool flip = x.virtual_bus[0].inverted != y.virtual_bus[0].inverted;
    for (size_t i = 0; i < n; ++i)
      if (x.virtual_bus[i].oterm != y.virtual_bus[i].oterm ||
          (x.virtual_bus[i].inverted != y.virtual_bus[i].inverted) != flip)
        return 0;
    for (size_t i = n; i < y.virtual_bus.size(); ++i)
      if (y.virtual_bus[i].oterm != y.virtual_bus[n - 1].oterm ||
          y.virtual_bus[i].inverted != y.virtual_bus[n - 1].inverted)
        return 0;
    return flip ? -1 : 1;
  };
  if (!queue.empty()) {
    OPERAND p = queue.top();
    queue.pop();
    int32_t m = 1;
    while (!queue.empty()) {
      OPERAND q = queue.top();
      queue.pop();
      const int c = compare(p, q);
      if (c == 1) {
        ++m;
      } else if (c == -1) {
        --m;
        // p + NOT p is -1, so a cancelled pair leaves a debt of one. Example with p = 3: 3 + -4 +
        // -4 ends with m = -1 and num_ones = -2, and flush turns that into NOT p with num_ones =
        // -1, again -5 in total.
        --num_ones;
      } else {
        flush(p, m);
        p = std::move(q);
        m = 1;
      }
    }
    flush(p, m);
  }
  // Pending ones are folded in here only if a constant operand exists anyway, since they then cost
  // no extra operand. Without one, num_ones goes back to the caller, possibly negative.
  if (!constants.empty() && is_constant_operand(constants.top())) {
    OPERAND c = constants.top();
    constants.pop();
    if (num_ones != 0) {
      OPERAND k;
      opt_make_constant_operand(head, num_ones, k);
      constants.push(k);
      num_ones = 0;
    }
    while (!constants.empty() && is_constant_operand(constants.top())) {
      OPERAND t = constants.top();
      constants.pop();
      OPERAND sum;
      opt_add_constant_operands(c, t, sum);
      c = std::move(sum);
    }
    constants.push(c);
  }
  queue = std::move(constants);
  return true;
}

// Builds n with the lowest bit first, where an inverted bit is 0. A positive value gets a leading
// 0, so 5 gives 1, 0, 1, 0 from the low end, and n = 0 gives a single 0 bit.
void opt_make_constant_operand(CDB_SGATE_NODE* node, int32_t n, OPERAND& result) {
  std::vector<SUTIL_VIRTUAL_ITERM> bits;
  // The magnitude is formed in 64 bits because the most negative 32-bit value has no positive
  // 32-bit counterpart.
  const int64_t v = n < 0 ? -int64_t(n) : int64_t(n);
  for (int64_t x = v; x > 0; x >>= 1) bits.push_back(SUTIL_VIRTUAL_ITERM{nullptr, (x & 1) == 0});
  bits.push_back(SUTIL_VIRTUAL_ITERM{nullptr, true});
  if (n < 0) {
    for (SUTIL_VIRTUAL_ITERM& b : bits) b.inverted = !b.inverted;
    for (SUTIL_VIRTUAL_ITERM& b : bits) {  // add one: the lowest 0 becomes 1, the 1s below 0
      if (b.inverted) {
        b.inverted = false;
        break;
      }
      b.inverted = true;
    }
    OPT_ADD_CHECK(!bits.back().inverted, "!bus_const.back().inverted");
    // The extra ones repeat the sign bit, so the two top bits are equal and
    // opt_add_constant_operands can classify the value as signed. Example: -3 is 101 after the
    // increment and 11101 here, the same value.
    bits.push_back(SUTIL_VIRTUAL_ITERM{nullptr, false});
    bits.push_back(SUTIL_VIRTUAL_ITERM{nullptr, false});
  }
  result = OPERAND();
  result.node = node;
  result.virtual_bus = std::move(bits);
}

// Adds two constants bit by bit in a common width. Example: 0101 (5) and 11101 (-3) give w = 6,
// are widened to 000101 and 111101, and sum to 000010, which is 2.
void opt_add_constant_operands(const OPERAND& k1, const OPERAND& k2, OPERAND& result) {
  OPT_ADD_CHECK(is_constant_operand(k1), "is_constant_operand(op1_copy)");
  OPT_ADD_CHECK(is_constant_operand(k2), "is_constant_operand(op2_copy)");
  // Classified by its bits as they stand: a complemented constant has its bits flipped already,
  // so its value is what they say.
  auto kind = [](const OPERAND& k) {
    const size_t n = k.virtual_bus.size();
    const bool top = n && !k.virtual_bus[n - 1].inverted;
    // A top 0 can be extended with zeros and two equal top ones with ones. A single 1 above a 0,
    // or a lone 1 bit, does not tell which extension holds, so that constant must not be widened.
    if (!top) return ALGS_ARITH_MGR::UNSIGNED;
    if (n >= 2 && k.virtual_bus[n - 1].inverted == k.virtual_bus[n - 2].inverted) return ALGS_ARITH_MGR::SIGNED;
    return ALGS_ARITH_MGR::UNKNOWN;
  };
  OPERAND a = k1, b = k2;
  const ALGS_ARITH_MGR::SIGN_ENUM s1 = kind(a), s2 = kind(b);
  const unsigned w1 = unsigned(a.virtual_bus.size()), w2 = unsigned(b.virtual_bus.size());
  // One bit above the wider operand leaves room for the carry. An operand of unknown sign limits
  // the sum to its own width, and the other one is cut to match: widths 3 (unknown) and 5 give w =
  // 3.
  unsigned w = std::max(w1, w2) + 1;
  if (s1 == ALGS_ARITH_MGR::UNKNOWN) w = std::min(w, w1);
  if (s2 == ALGS_ARITH_MGR::UNKNOWN) w = std::min(w, w2);
  auto fit = [&](OPERAND& k, ALGS_ARITH_MGR::SIGN_ENUM s, const char* text) {
    if (k.virtual_bus.size() > w) k.virtual_bus.resize(w);
    if (k.virtual_bus.size() < w) {
      OPT_ADD_CHECK(s != ALGS_ARITH_MGR::UNKNOWN, text);
      // Copying the top bit serves both known kinds, because an unsigned constant has a 0 there by
      // the classification above.
      widen_bus(k.virtual_bus, w, true);
    }
  };
  fit(a, s1, "sign1 != ALGS_ARITH_MGR::UNKNOWN");
  fit(b, s2, "sign2 != ALGS_ARITH_MGR::UNKNOWN");
  OPT_ADD_CHECK(a.virtual_bus.size() == w, "(unsigned int)op1_copy.virtual_bus.size() == w");
  OPT_ADD_CHECK(b.virtual_bus.size() == w, "(unsigned int)op2_copy.virtual_bus.size() == w");
  std::vector<SUTIL_VIRTUAL_ITERM> bus;
  bool carry = false;
  for (unsigned i = 0; i < w; ++i) {
    const bool x = !a.virtual_bus[i].inverted, y = !b.virtual_bus[i].inverted;
    bus.push_back(SUTIL_VIRTUAL_ITERM{nullptr, !(x ^ y ^ carry)});
    carry = (x && y) || (carry && (x ^ y));
  }
  // With both signs known, a negative sum must keep two equal top ones. Otherwise the next fold
  // would classify the result as unknown and could no longer widen it.
  if (s1 != ALGS_ARITH_MGR::UNKNOWN && s2 != ALGS_ARITH_MGR::UNKNOWN && w >= 2)
    OPT_ADD_CHECK(bus[w - 1].inverted || !bus[w - 2].inverted, "bus[w-1].inverted || !bus[w-2].inverted");
  result = OPERAND();
  result.node = k2.node;
  result.virtual_bus = std::move(bus);
}

// Splits the factor into powers of two and emits one shifted copy for each set bit. Example: k = 5
// gives x and x with two constant 0 bits below it, which is x + 4x. A shifted copy grows by its
// shift, so it can exceed the width the leaves were given.
void opt_multiply_operand(const OPERAND& x, int32_t k, std::vector<OPERAND>& result) {
  OPT_ADD_CHECK(k >= 0, "n >= 0");
  result.clear();
  if (k == 0) return;
  if (k == 1) {
    result.push_back(x);
    return;
  }
  OPERAND t = x;
  while (k > 0) {
    if (k & 1) result.push_back(t);
    k >>= 1;
    t.virtual_bus.insert(t.virtual_bus.begin(), SUTIL_VIRTUAL_ITERM{nullptr, true});
  }
}

CDB_SGATE_NODE* RTL_ADDER::create_binary_adder(CDB_SGATE_NETLIST* netlist, CDB_SGATE_NODE* head, const OPERAND& a,
                                               const OPERAND& b, OPERAND& s) {
  OPT_ADD_CHECK(a.node, "oper_a.node");
  auto* op = new CDB_SGATE_OPERATOR(a.node->get_name().c_str(), CDB_OPER_ADDITION);
  netlist->add_node(op, true);
  CDB_SGATE_NODE* adder = op;
  CDB_SGATE_OPER_PORT_ENTRY* pa = port_a(adder);
  CDB_SGATE_OPER_PORT_ENTRY* pb = port_b(adder);
  CDB_SGATE_OPER_PORT_ENTRY* po = port_o(adder);
  OPT_ADD_CHECK(pa && pb && po, "port_a && port_b && port_o");
  const unsigned wa = fill_port(adder, pa, a);
  const unsigned wb = fill_port(adder, pb, b);
  OPT_ADD_CHECK(wa <= RTL_ADDER::m_width_threshold && wb <= RTL_ADDER::m_width_threshold,
                "width_a <= RTL_ADDER::m_width_threshold && width_b <= RTL_ADDER::m_width_threshold");
  ALGS_ARITH_MGR::SIGN_ENUM sign_a = ALGS_ARITH_MGR::UNKNOWN, sign_b = ALGS_ARITH_MGR::UNKNOWN;
  ALGS_ARITH_MGR::SIGN_ENUM sign = ALGS_ARITH_MGR::UNKNOWN;
  unsigned need = 0;
  // Registers the new adder in the head's computation and returns the signs and the needed width.
  // It must come before the resize, which copies this entry to the replacement adder, and before
  // the final sign query.
  m_arith_mgr->add_to_info_map(head, adder, &sign_a, &sign_b, &sign, &need);
  unsigned w = 0;
  auto resize = [&](unsigned width) {
    CDB_SGATE_NODE* fresh = opt_resize_adder(adder, width, netlist);
    m_arith_mgr->copy_info_map(adder, fresh);
    adder = fresh;
  };
  if (sign != ALGS_ARITH_MGR::UNKNOWN) {
    w = std::max({wa, wb, need});
    sutil_extend_bus(adder, pa, w, sign == ALGS_ARITH_MGR::SIGNED);
    sutil_extend_bus(adder, pb, w, sign == ALGS_ARITH_MGR::SIGNED);
  } else if (wa == wb) {
    w = wa;
  } else if (sign_a == ALGS_ARITH_MGR::UNKNOWN && sign_b == ALGS_ARITH_MGR::UNKNOWN) {
    // Neither operand can be extended without knowing its sign, so the sum is kept in the width
    // both of them have.
    w = std::min(wa, wb);
    resize(w);
  } else {
    OPT_ADD_CHECK(sign_a == ALGS_ARITH_MGR::UNKNOWN || sign_b == ALGS_ARITH_MGR::UNKNOWN,
                  "sign_a == ALGS_ARITH_MGR::UNKNOWN && sign_b == ALGS_ARITH_MGR::UNKNOWN");
    // Just one operand can be extended, so the unknown one sets the width. Known 6 and unknown 9
    // bits widen the known port to 9, while known 9 and unknown 6 bits cut the adder to 6.
    const bool a_known = sign_a != ALGS_ARITH_MGR::UNKNOWN;
    const unsigned known_w = a_known ? wa : wb, other_w = a_known ? wb : wa;
    const ALGS_ARITH_MGR::SIGN_ENUM known = a_known ? sign_a : sign_b;
    if (known_w < other_w) {
      sutil_extend_bus(adder, a_known ? pa : pb, other_w, known == ALGS_ARITH_MGR::SIGNED);
      w = other_w;
    } else {
      w = other_w;
      resize(w);
    }
  }
  // The resize may have replaced the adder, so its output port is looked up again. The earlier
  // port pointers belong to the old node from then on.
  po = port_o(adder);
  for (unsigned i = width_of(po); i < w; ++i) po->create_oterm(i);
  rtl_synth_op_name(adder, a.node);
  s = OPERAND();
  s.node = adder;
  for (unsigned i = 0; i < w; ++i) s.virtual_bus.push_back(SUTIL_VIRTUAL_ITERM{po->get_oterm(i), false});
  const int delay = m_delay_expert ? m_delay_expert->get_model()->get_delay(adder, port_a(adder)->get_iterm(0),
                                                                           po->get_oterm(0))
                                   : 0;
  s.depth = std::max(a.depth, b.depth) + delay;
  s.num_signals = static_cast<int32_t>(w);
  // The sign decides in fill_port whether this sum may be widened by a bit when it becomes an
  // operand in turn.
  s.sign = m_arith_mgr->get_result_sign(adder);
  return adder;
}

// Creates a replacement of width w, copies the input connections and moves the readers of the sum
// bits over. Both input ports must reach w, so this narrows an adder or keeps its width and cannot
// widen one. The old adder stays in the netlist, and readers of sum bits from w up are not moved.
CDB_SGATE_NODE* opt_resize_adder(CDB_SGATE_NODE* adder, unsigned w, CDB_SGATE_NETLIST* netlist) {
  OPT_ADD_CHECK(sutil_is_a_add_op(adder), "sutil_is_a_add_op(adder)");
  OPT_ADD_CHECK(w >= 1, "how_wide >= 1");
  CDB_SGATE_NODE* fresh = opt_create_adder_operator(adder, w, netlist);
  CDB_SGATE_OPER_PORT_ENTRY* po_old = port_o(adder);
  CDB_SGATE_OPER_PORT_ENTRY* po_new = port_o(fresh);
  for (unsigned i = 0; i < w; ++i) {
    CDB_SGATE_ITERM* iterm_a = iterm_at(port_a(adder), i);
    CDB_SGATE_ITERM* iterm_b = iterm_at(port_b(adder), i);
    OPT_ADD_CHECK(iterm_a && iterm_b, "iterm_a && iterm_b");
    CDB_SGATE_ITERM* new_a = iterm_at(port_a(fresh), i);
    CDB_SGATE_ITERM* new_b = iterm_at(port_b(fresh), i);
    OPT_ADD_CHECK(new_a && new_b, "new_iterm_a && new_iterm_b");
    sutil_copy_fanin(iterm_a, new_a);
    sutil_copy_fanin(iterm_b, new_b);
    if (i < width_of(po_old)) {
      CDB_SGATE_OTERM* oterm = po_old->get_oterm(i);
      OPT_ADD_CHECK(oterm, "oterm");
      move_fanouts(po_new->get_oterm(i), oterm);
    }
  }
  return fresh;
}

void RTL_ADDER::replace_head(CDB_SGATE_NODE* head, CDB_SGATE_NODE* current_head) {
  OPT_ADD_CHECK(sutil_is_a_add_op(head) && sutil_is_a_add_op(current_head),
                "sutil_is_a_add_op(head) && sutil_is_a_add_op(current_head)");
  std::vector<CDB_SGATE_OTERM*> old_bits;
  sutil_get_bus_src_oterms(head, DB_MAX_OUTPUT_PORT_TYPE, CDB_OPER_PORT_TYPE_O, old_bits);
  CDB_SGATE_OPER_PORT_ENTRY* po = port_o(current_head);
  unsigned n_old = unsigned(old_bits.size());
  const unsigned n_new = width_of(po);
  // The new sum may be narrower than the old head. Example: with 8 old and 6 new bits, the readers
  // of bits 6 and 7 get new bit 5 for a signed sum and constant 0 for an unsigned one. An unknown
  // sign has no valid extension and fails the check.
  if (n_new < n_old) {
    const ALGS_ARITH_MGR::SIGN_ENUM sign = m_arith_mgr->get_result_sign(current_head);
    OPT_ADD_CHECK(sign != ALGS_ARITH_MGR::UNKNOWN, "sign != ALGS_ARITH_MGR::UNKNOWN");
    for (unsigned i = n_new; i < n_old; ++i) {
      CDB_SGATE_OTERM* old_oterm = old_bits[i];
      if (!old_oterm) continue;
      OPT_ADD_CHECK(!old_oterm->is_inverted(), "!old_oterm->is_inverted()");
      if (sign == ALGS_ARITH_MGR::SIGNED) {
        CDB_SGATE_OTERM* new_oterm = n_new ? po->get_oterm(n_new - 1) : nullptr;
        OPT_ADD_CHECK(new_oterm, "new_oterm");
        move_fanouts(new_oterm, old_oterm);
      } else {
        tie_fanouts(old_oterm, false);
      }
    }
    n_old = n_new;
  }
  for (unsigned i = 0; i < n_old; ++i) {
    CDB_SGATE_OTERM* old_oterm = old_bits[i];
    CDB_SGATE_OTERM* new_oterm = po->get_oterm(i);
    OPT_ADD_CHECK(new_oterm && old_oterm && !old_oterm->is_inverted(), "new_oterm && !old_oterm->is_inverted()");
    move_fanouts(new_oterm, old_oterm);
  }
}

// VCC + VCC in a new lowest bit sends a carry into the old bit 0. Example: 2 + 3 becomes 5 + 7 =
// 12, and without the new low bit that reads 6. An adder takes a single one, and leftovers stay in
// num_ones for the ternary pairs.
bool opt_add_ones_to_binary_adders(std::vector<CDB_SGATE_NODE*>& adders, int32_t& num_ones) {
  for (size_t i = 0; num_ones >= 1 && i < adders.size(); ++i) {
    CDB_SGATE_NODE* badd = adders[i];
    OPT_ADD_CHECK(sutil_is_a_add_op(badd), "sutil_is_a_add_op(badd)");
    shift_adder(badd, 1);
    port_a(badd)->create_iterm(0)->set_vcc();
    port_b(badd)->create_iterm(0)->set_vcc();
    port_o(badd)->create_oterm(0);
    --num_ones;
  }
  return true;
}

bool opt_add_ones_to_ternary_adders(std::vector<VIRTUAL_TERNARY_ADDER>& packs, int32_t& num_ones) {
  for (size_t i = 0; num_ones >= 1 && i < packs.size(); ++i) {
    CDB_SGATE_NODE* f = packs[i].first;
    CDB_SGATE_NODE* s = packs[i].second;
    OPT_ADD_CHECK(sutil_is_a_add_op(f), "sutil_is_a_add_op(badd1)");
    OPT_ADD_CHECK(sutil_is_a_add_op(s), "sutil_is_a_add_op(badd2)");
    // A pair takes up to two ones. With k = 1 the low bits add 1 + 1 + 0 = 2, a carry of one. With
    // k = 2 they add 3 + 3 + 2 = 8, which is two units of the original bit 0.
    const unsigned k = num_ones >= 2 ? 2 : 1;
    shift_adder(f, k);
    // Both adders shift by the same amount, so the first one's sum bit i still drives bit i of the
    // second one's port A.
    shift_adder(s, k);
    for (unsigned place = 0; place < k; ++place) {
      port_a(f)->create_iterm(place)->set_vcc();
      port_b(f)->create_iterm(place)->set_vcc();
      port_o(f)->create_oterm(place)->insert_fanout(port_a(s)->create_iterm(place));
      CDB_SGATE_ITERM* c = port_b(s)->create_iterm(place);
      if (place == 0) c->set_gnd();
      else c->set_vcc();
      port_o(s)->create_oterm(place);
      --num_ones;
    }
  }
  return num_ones == 0;
}

// Joins the pairs into ternary chains once the trees are built and the pending ones placed,
// because the chain is made from the ports as they then stand. Its operands are both ports of the
// first adder and port B of the second, since port A of the second reads the first sum.
void RTL_ADDER::pack_ternary_adders(CDB_SGATE_NETLIST* netlist, std::vector<ADDER_TREE>& trees) {
  RTL_PLM_CARRY* carry = mem_new_object<RTL_PLM_CARRY>(MEM_SITE_HERE("OPT"), m_facade);
  for (ADDER_TREE& tree : trees) {
    for (VIRTUAL_TERNARY_ADDER& pack : tree.ternary_adders) {
      CDB_SGATE_NODE* f = pack.first;
      CDB_SGATE_NODE* s = pack.second;
      CDB_SGATE_OPER_PORT_ENTRY* pa = port_a(f);
      CDB_SGATE_OPER_PORT_ENTRY* pb = port_b(f);
      CDB_SGATE_OPER_PORT_ENTRY* pc = port_b(s);
      CDB_SGATE_OPER_PORT_ENTRY* po = port_o(s);
      const unsigned width_a = width_of(pa);
      OPT_ADD_CHECK(width_of(pb) == width_a, "port_b->get_width() == width_a");
      const unsigned width = width_of(po);
      OPT_ADD_CHECK(width_of(pc) == width, "port_c->get_width() == width");
      const ALGS_ARITH_MGR::SIGN_ENUM sign1 = m_arith_mgr->get_result_sign(f);
      if (sign1 != ALGS_ARITH_MGR::UNKNOWN) {
        // The first adder's operands are stretched to the second adder's output width, so that the
        // three chain operands are equally wide.
        if (width_a < width) {
          sutil_extend_bus(f, pa, width, sign1 == ALGS_ARITH_MGR::SIGNED);
          sutil_extend_bus(f, pb, width, sign1 == ALGS_ARITH_MGR::SIGNED);
        }
      } else {
        OPT_ADD_CHECK(m_arith_mgr->get_result_sign(s) == ALGS_ARITH_MGR::UNKNOWN, "sign2 == ALGS_ARITH_MGR::UNKNOWN");
        OPT_ADD_CHECK(width_a >= width, "width_a >= width");
      }
      if (width_a > width) {
        // The excess upper bits cannot influence the lower result bits. The resize yields a new
        // node, so both ports must be read from it again.
        f = opt_resize_adder(f, width, netlist);
        pa = port_a(f);
        pb = port_b(f);
      }
      carry->build_ternary_chain(netlist, pa, pb, pc, po);
    }
  }
  opt_delete_plm_carry(carry);
}

bool RTL_ADDER::restructure_adder_trees(CDB_SGATE_NETLIST* netlist, std::vector<ADDER_TREE>& trees) {
  OPT_ADD_CHECK(m_arith_mgr, "m_arith_mgr");
  const bool dump_msg = cfg_is_on("opt_adder_balancing_dump_msg", false);
  const bool dump_netlist = cfg_is_on("opt_adder_balancing_dump_netlist", false);
  const bool no_reduce = cfg_is_on("opt_disable_reduce_operands", false);
  const bool no_wys = cfg_is_on("opt_disable_wysiwyging", false);
  const bool discard_small = cfg_is_on("opt_discard_small_adders", true);
  const bool absorb = cfg_is_on("opt_absorb_input_logic", true);
  const bool discard_wide = cfg_is_on("opt_discard_wide_adders", false);
  const unsigned k_inputs = static_cast<unsigned>(
      cfg_get_int_value("rtl_add_enough_inputs_for_wys", static_cast<int>(CDB_LUTMASK::max_num_inputs) + 1));
  if (dump_netlist) rtl_dump_sgate_netlist(m_hierarchy, netlist, "adder_bal_before_restructing");
  m_delay_expert = sutil_get_default_delay_expert(netlist);
  const unsigned limit = RTL_ADDER::m_width_threshold;
  for (ADDER_TREE& tree : trees) {
    tree.ternary_adders.clear();
    std::vector<CDB_SGATE_NODE*> unpaired;
    QUEUE queue;
    int32_t num_ones = 0;
    CDB_SGATE_NODE* current_head = nullptr;
    CDB_SGATE_NODE* head = tree.head;
    OPT_ADD_CHECK(sutil_is_a_add_op(head), "sutil_is_a_add_op(head)");
    if (width_of(port_o(head)) > limit) {
      head_line(head);
      opt_debug("Skipping restructing as buses are wider than %d bits", limit);
      continue;
    }
    extract_operands(head, queue, num_ones);
    if (dump_msg) {
      head_line(head);
      dump_operands(queue);
    }
    // With fewer than three operands there is no order to choose. Extraction has not touched the
    // netlist, so the tree can simply be left as it is.
    if (queue.size() < 3) continue;
    if (!no_reduce) opt_reduce_operands(head, queue, num_ones);
    // Joining n operands takes n - 1 adders, and each can hold one pending one. Ones below half
    // the operand count therefore fit: with 7 operands 3 are kept, while 4 become a constant
    // operand. A negative count cannot be placed as VCC bits and becomes a constant as well.
    if (num_ones < 0 || 2 * int64_t(num_ones) >= int64_t(queue.size())) {
      OPERAND k;
      opt_make_constant_operand(head, num_ones, k);
      // In two's complement: widened with its top bit to the width the computation needs.
      widen_bus(k.virtual_bus, m_arith_mgr->get_require_width(head), true);
      queue.push(k);
      num_ones = 0;
    }
    if (dump_msg) {
      opt_debug("After reducing operands:");
      dump_operands(queue);
      opt_debug("Constructing the adder tree:");
    }
    if (queue.size() < 2) continue;
    bool given_up = false;
    auto too_wide = [&](const OPERAND& x, const OPERAND& y) {
      // The comparison is strict because fill_port may add one bit to an operand, and
      // create_binary_adder checks the result against the limit.
      if (x.virtual_bus.size() < limit && y.virtual_bus.size() < limit) return false;
      opt_debug("Terminating restructing as output buses of become wider than %d bits", limit);
      return true;
    };
    // A step takes two or three operands out and puts one sum back, so the loop ends with a single
    // operand holding the total. Five operands with packing go 5, 3, 1 and give two pairs.
    while (queue.size() >= 2) {
      OPERAND a = queue.top();
      queue.pop();
      OPERAND b = queue.top();
      queue.pop();
      if (too_wide(a, b)) {
        given_up = true;
        break;
      }
      OPERAND s1;
      CDB_SGATE_NODE* n1 = create_binary_adder(netlist, head, a, b, s1);
      // A pair needs a third operand. The tests that follow can still veto the pairing, in which
      // case the sum goes back into the queue as an ordinary operand.
      bool pack = !no_wys && !queue.empty();
      if (pack && discard_small && sutil_count_real_op_inputs(n1, k_inputs) < k_inputs) {
        if (dump_msg) opt_debug("Too small adders: skip packing %s ternary add wysiwyg", name_of(n1).c_str());
        pack = false;
      }
      if (pack && discard_wide) {
        unsigned w = m_arith_mgr->get_require_width(n1);
        if (w == 0) w = unsigned(s1.virtual_bus.size());
        if (w > k_inputs) {
          if (dump_msg) opt_debug("Too wide adders: skip packing %s ternary add wysiwyg", name_of(n1).c_str());
          pack = false;
        }
      }
      if (pack && absorb && opt_plm_adder_can_absorb_inputs(n1)) {
        if (dump_msg) opt_debug("Absorbing inputs: skip packing %s into ternary add wysiwyg", name_of(n1).c_str());
        pack = false;
      }
      if (pack) {
        OPERAND c = queue.top();
        queue.pop();
        if (too_wide(c, s1)) {
          given_up = true;
          break;
        }
        OPERAND s2;
        CDB_SGATE_NODE* n2 = create_binary_adder(netlist, head, s1, c, s2);
        tree.ternary_adders.push_back(VIRTUAL_TERNARY_ADDER{n1, n2});
        current_head = n2;
        if (dump_msg)
          opt_debug("%s+%s+%s---->\n%s(%s)+%s(%s)", name_of(a.node).c_str(), name_of(b.node).c_str(),
                    name_of(c.node).c_str(), name_of(n1).c_str(), path_of(n1).c_str(), name_of(n2).c_str(),
                    path_of(n2).c_str());
        queue.push(s2);
      } else {
        current_head = n1;
        unpaired.push_back(n1);
        if (dump_msg)
          opt_debug("%s+%s---->%s(%s)", name_of(a.node).c_str(), name_of(b.node).c_str(), name_of(n1).c_str(),
                    path_of(n1).c_str());
        queue.push(s1);
      }
    }
    // The head keeps its fanouts, since replace_head has not run, so the original tree goes on
    // computing the result.
    if (given_up) continue;
    OPT_ADD_CHECK(current_head, "current_head");
    // Has to run before the pending ones are placed: it matches sum bits by position, and placing
    // a one shifts the ports of the new adders upwards.
    replace_head(head, current_head);
    OPT_ADD_CHECK(num_ones >= 0, "num_ones >= 0");
    opt_add_ones_to_binary_adders(unpaired, num_ones);
    if (!no_wys && num_ones > 0) opt_add_ones_to_ternary_adders(tree.ternary_adders, num_ones);
    OPT_ADD_CHECK(num_ones == 0, "num_ones == 0");
    tree.head = current_head;
  }
  if (dump_netlist) rtl_dump_sgate_netlist(m_hierarchy, netlist, "adder_bal_after_restructing");
  if (!no_wys) {
    pack_ternary_adders(netlist, trees);
    if (dump_netlist) rtl_dump_sgate_netlist(m_hierarchy, netlist, "adder_bal_after_wysiwyging");
  }
  // The delay expert is valid only within this function. extract_operands checks for it, and
  // clearing the pointer keeps later calls from using the deleted object.
  delete m_delay_expert;
  m_delay_expert = nullptr;
  return true;
}
