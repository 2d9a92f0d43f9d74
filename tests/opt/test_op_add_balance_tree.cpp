// Adder-tree balancing: trees of ADD operators of several shapes and widths are rebuilt narrowest
// operands first, in pairs and ternary packs, and keep their function (simulator, before vs after,
// with registers over several cycles where the tree sits between registers); the operand
// simplification and the constant routines; the width limit; the netlist dumps.
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <queue>
#include <string>
#include <vector>

#include "algs_arith_mgr.h"
#include "cfg_ini.h"
#include "cmp_facade.h"
#include "gw_debug_capture.h"
#include "opt_op_add_balance.h"
#include "opt_operator.h"
#include "opt_rtl_script.h"
#include "sutil_netlist.h"
#include "sutil_ops.h"
#include "sutil_rand.h"
#include "test_op_add_net.h"

using namespace add_test;

namespace {

// Sets ini switches for one test and removes them afterwards.
struct INI {
  INI(std::initializer_list<std::pair<const char*, const char*>> kv) : m_kv(kv) {
    for (auto& [k, v] : m_kv) cfg_set_value(k, v);
  }
  INI(const INI&) = delete;
  ~INI() {
    for (auto& [k, v] : m_kv) cfg_unset_value(k);
  }
  std::vector<std::pair<const char*, const char*>> m_kv;
};

// A pellmar-carry family.
CMP_FACADE_STANDIN& plm_facade() {
  static CMP_FACADE_STANDIN facade(48);
  return facade;
}

// Runs the balancing with a context of the pellmar family; checks the function and validity.
::testing::AssertionResult balance_keeps_function(NET& n, bool registers = false) {
  CDB_SGATE_NETLIST* nl = n.nl();
  std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*nl);
  RTL_ADDER adder(nullptr, &plm_facade());
  if (!adder.aggressive_adder_balancing(nl)) return ::testing::AssertionFailure() << "returned false";
  if (adder.m_arith_mgr || adder.m_delay_expert) return ::testing::AssertionFailure() << "state left behind";
  SIM_EQUIV_OPTIONS options;
  options.m_compare_registers = registers;
  ::testing::AssertionResult same = expect_same_function(*before, *nl, options);
  if (!same) return same;
  const std::string problem = cdb_check_netlist(nl);
  if (!problem.empty()) return ::testing::AssertionFailure() << "invalid netlist: " << problem;
  return ::testing::AssertionSuccess();
}

// A left chain of adders over the buses, each adder as wide as `wo`, the head's result on pins.
CDB_SGATE_NODE* chain(NET& n, const std::vector<BUS>& buses, unsigned wo, bool is_signed = false) {
  CDB_SGATE_NODE* a = n.add(buses[0], buses[1], wo, SIGNAL{}, is_signed);
  for (size_t i = 2; i < buses.size(); ++i) a = n.add(NET::obus(a), buses[i], wo, SIGNAL{}, is_signed);
  n.outs("y", NET::obus(a));
  return a;
}

// The node is still in the netlist (a rebuilt head goes in the sweep).
bool kept(const CDB_SGATE_NETLIST* nl, const CDB_SGATE_NODE* node) {
  for (const CDB_SGATE_NODE* n : nl->get_nodes())
    if (n == node) return true;
  return false;
}

unsigned live_adders(const CDB_SGATE_NETLIST* nl) { return count_ops(nl, CDB_OPER_ADDITION, true); }
unsigned cells(const CDB_SGATE_NETLIST* nl) { return count_type(nl, CDB_SGATE_WYSIWYG_ENUM); }

TEST(AdderBalancing, FiveEightBitBusesBecomeAPackAndAPair) {
  // Packing needs at least K real inputs per first adder; 8 + 8 inputs pass the default K.
  INI ini{{"opt_absorb_input_logic", "off"}};
  NET n;
  std::vector<BUS> buses;
  for (const char* s : {"e", "d", "c", "b", "a"}) buses.push_back(n.bus(s, 8));  // e has the lowest ids
  chain(n, buses, 8);
  std::vector<std::string> adders;  // debug names in creation order: e+d, then +c, +b, +a
  for (CDB_SGATE_NODE* node : n.nl()->get_nodes())
    if (sutil_is_a_add_op(node)) adders.push_back(node->get_debug_name());
  ASSERT_EQ(adders.size(), 4u);
  GW_DEBUG_CAPTURE capture(2);
  {
    INI msg{{"opt_adder_balancing_dump_msg", "on"}};
    ASSERT_TRUE(balance_keeps_function(n));
  }
  // The first adder takes e and d (the lowest ids; both are ports of the first tree adder), c
  // joins it in a pack; b and a (b has the lower ids) make the next adder, which packs with the first pack's sum.
  std::vector<std::string> packs, pairs;
  for (const std::string& l : capture.lines()) {
    const size_t at = l.find("---->");
    if (at == std::string::npos) continue;
    if (at + 5 == l.size() || l[at + 5] == '\n') packs.push_back(l.substr(0, at));
    else pairs.push_back(l);
  }
  ASSERT_EQ(packs.size(), 2u);
  EXPECT_TRUE(pairs.empty());
  EXPECT_EQ(packs[0], adders[0] + "+" + adders[0] + "+" + adders[1]);
  EXPECT_EQ(packs[1].rfind(adders[2] + "+" + adders[3] + "+", 0), 0u) << packs[1];
  // The head's fanouts end on the last pack, now a ternary chain.
  for (CDB_SGATE_NODE* node : n.nl()->get_nodes())
    if (node->get_sgate_type() == CDB_SGATE_IO_ENUM && node->get_name().rfind("y", 0) == 0) {
      const CDB_SGATE_ITERM* t = node->get_input_term(0);
      EXPECT_EQ(t->get_source()->get_my_node()->get_sgate_type(), CDB_SGATE_WYSIWYG_ENUM);
    }
  EXPECT_GT(cells(n.nl()), 0u);  // the pack became a ternary chain
  EXPECT_TRUE(capture.has("After reducing operands:"));
  EXPECT_TRUE(capture.has("Constructing the adder tree:"));
}

TEST(AdderBalancing, TreesOfSeveralShapesAndWidthsKeepTheirFunction) {
  struct SHAPE {
    const char* name;
    std::vector<unsigned> widths;  // operand widths
    unsigned wo;                   // every adder's output width
    bool is_signed;
    bool balanced;  // a balanced tree of pairs instead of a chain
  };
  const std::vector<SHAPE> shapes = {
      {"five 1-bit", {1, 1, 1, 1, 1}, 1, false, false},
      {"five 1-bit into 3 bits", {1, 1, 1, 1, 1}, 3, false, false},
      {"mixed widths unsigned", {3, 8, 1, 5, 8, 2}, 9, false, false},
      {"mixed widths signed", {3, 8, 2, 5, 8, 2}, 9, true, false},
      {"31-bit", {31, 31, 31, 31}, 31, false, true},
      {"32-bit chain", {32, 32, 32, 32, 32}, 32, false, false},
      {"32-bit into 33", {32, 32, 32, 32, 32}, 33, false, true},
      {"33-bit signed", {33, 20, 33, 33}, 33, true, false},
      {"63-bit", {63, 63, 63, 63}, 63, false, false},
      {"64-bit balanced", {64, 64, 64, 64, 64, 64}, 64, false, true},
      {"65-bit", {65, 65, 40, 65}, 65, false, false},
      {"eight of mixed widths", {4, 12, 7, 16, 3, 9, 16, 1}, 18, false, false},
  };
  for (const char* wys : {"off", "on"}) {
    INI ini{{"opt_disable_wysiwyging", wys}, {"opt_discard_small_adder_heads", "off"}};
    for (const SHAPE& s : shapes) {
      NET n;
      std::vector<BUS> buses;
      for (size_t i = 0; i < s.widths.size(); ++i) buses.push_back(n.bus(numbered("x", unsigned(i)), s.widths[i]));
      if (s.balanced) {
        std::vector<CDB_SGATE_NODE*> level;
        for (size_t i = 0; i + 1 < buses.size(); i += 2) level.push_back(n.add(buses[i], buses[i + 1], s.wo, {}, s.is_signed));
        while (level.size() > 1) {
          std::vector<CDB_SGATE_NODE*> next;
          for (size_t i = 0; i + 1 < level.size(); i += 2)
            next.push_back(n.add(NET::obus(level[i]), NET::obus(level[i + 1]), s.wo, {}, s.is_signed));
          if (level.size() % 2) next.push_back(level.back());
          level = next;
        }
        n.outs("y", NET::obus(level[0]));
      } else {
        chain(n, buses, s.wo, s.is_signed);
      }
      EXPECT_TRUE(balance_keeps_function(n)) << s.name << " wysiwyging disabled " << wys;
      EXPECT_GE(live_adders(n.nl()) + cells(n.nl()), 1u) << s.name;
    }
  }
}

TEST(AdderBalancing, ComplementsSubtractorsAndConstantsKeepTheirFunction) {
  INI ini{{"opt_discard_small_adder_heads", "off"}};
  for (unsigned w : {1u, 8u, 31u, 32u, 33u, 64u, 65u}) {
    for (bool is_signed : {false, true}) {
      NET n;
      const BUS a = n.bus("a", w), b = n.bus("b", w), c = n.bus("c", w), d = n.bus("d", w);
      // (a + b) read inverted: ~(a + b) + c, then a + that (a and its copy cancel partly), then a
      // subtractor form d - ... and a constant operand.
      CDB_SGATE_NODE* s1 = n.add(a, b, w, {}, is_signed);
      BUS inv;
      for (const SIGNAL& s : NET::obus(s1)) inv.push_back(~s);
      CDB_SGATE_NODE* s2 = n.add(inv, c, w, {}, is_signed);
      CDB_SGATE_NODE* s3 = n.add(NET::obus(s2), a, w, {}, is_signed);
      BUS k;
      for (unsigned i = 0; i < w; ++i) k.push_back(i % 3 ? kGnd : kVcc);
      CDB_SGATE_NODE* s4 = n.add(NET::obus(s3), k, w, {}, is_signed);
      BUS dn;  // d + ~(s4) + 1 in the one-bit-wider subtractor form
      dn.push_back(kVcc);
      for (const SIGNAL& s : d) dn.push_back(s);
      BUS sn{kVcc};
      for (const SIGNAL& s : NET::obus(s4)) sn.push_back(~s);
      CDB_SGATE_NODE* head = n.add(dn, sn, w + 1, {}, is_signed);
      n.outs("y", NET::obus(head, 1));
      EXPECT_TRUE(balance_keeps_function(n)) << "width " << w << " signed " << is_signed;
    }
  }
}

TEST(AdderBalancing, TreeBetweenRegistersKeepsItsFunctionOverCycles) {
  INI ini{{"opt_absorb_input_logic", "off"}};
  NET n;
  const SIGNAL clk = n.in("clk");
  std::vector<BUS> buses;
  for (unsigned i = 0; i < 6; ++i) {
    BUS raw = n.bus(numbered("in", i), 32), q;
    for (unsigned j = 0; j < raw.size(); ++j) q.push_back(n.reg(numbered("r", i * 100 + j), raw[j], clk));
    buses.push_back(q);
  }
  CDB_SGATE_NODE* a = n.add(buses[0], buses[1], 32);
  for (size_t i = 2; i < buses.size(); ++i) a = n.add(NET::obus(a), buses[i], 32);
  // The sum is registered and fed back as one more operand of the first adder's sibling.
  BUS acc;
  for (unsigned j = 0; j < 32; ++j) acc.push_back(n.reg(numbered("acc", j), NET::o(a, j), clk));
  n.outs("y", acc);
  ASSERT_TRUE(balance_keeps_function(n, true));
}

TEST(AdderBalancing, HeadsThatStayAsTheyAre) {
  {  // No adders at all: nothing but the sweep.
    NET n;
    n.out("y", n.gate(CDB_COMB_AND, {n.in("a"), n.in("b")}));
    ASSERT_TRUE(balance_keeps_function(n));
    EXPECT_EQ(count_type(n.nl(), CDB_SGATE_COMB_ENUM), 1u);
  }
  {  // Two operands only: left unchanged.
    NET n;
    CDB_SGATE_NODE* a = n.add(n.bus("a", 8), n.bus("b", 8), 8);
    n.outs("y", NET::obus(a));
    ASSERT_TRUE(balance_keeps_function(n));
    EXPECT_TRUE(kept(n.nl(), a));
  }
  {  // Four real inputs: no head while small heads are discarded; a head once they are not.
    for (const char* discard : {"on", "off"}) {
      INI ini{{"opt_discard_small_adder_heads", discard}};
      NET n;
      CDB_SGATE_NODE* a1 = n.add(n.bus("a", 1), n.bus("b", 1), 1);
      CDB_SGATE_NODE* a2 = n.add(NET::obus(a1), n.bus("c", 1), 1);
      CDB_SGATE_NODE* head = n.add(NET::obus(a2), n.bus("d", 1), 1);
      n.outs("y", NET::obus(head));
      ASSERT_TRUE(balance_keeps_function(n));
      EXPECT_EQ(kept(n.nl(), head), std::string(discard) == "on") << discard;
    }
  }
  {  // A live carry-in: the tree is not flattened.
    NET n;
    const SIGNAL ci = n.in("ci");
    CDB_SGATE_NODE* a1 = n.add(n.bus("a", 8), n.bus("b", 8), 8);
    CDB_SGATE_NODE* a2 = n.add(NET::obus(a1), n.bus("c", 8), 8);
    CDB_SGATE_NODE* head = n.add(NET::obus(a2), n.bus("d", 8), 8, ci);
    n.outs("y", NET::obus(head));
    ASSERT_TRUE(balance_keeps_function(n));
    EXPECT_TRUE(kept(n.nl(), head));
  }
}

TEST(AdderBalancing, WidthLimitSkipsOrEndsAHead) {
  {  // A 129-bit head is skipped with its two lines, without the message switch.
    NET n;
    std::vector<BUS> buses;
    for (unsigned i = 0; i < 3; ++i) buses.push_back(n.bus(numbered("x", i), 129));
    CDB_SGATE_NODE* head = chain(n, buses, 129);
    GW_DEBUG_CAPTURE capture(2);
    ASSERT_TRUE(balance_keeps_function(n));
    EXPECT_EQ(capture.first_out_of_order(
                  {"********************************head = " + head->get_debug_name() +
                       "*******************************",
                   "Skipping restructing as buses are wider than 128 bits"}),
              "");
    EXPECT_TRUE(kept(n.nl(), head));
  }
  {  // 128-bit operands: the rebuild gives up at its first pair.
    NET n;
    std::vector<BUS> buses;
    for (unsigned i = 0; i < 3; ++i) buses.push_back(n.bus(numbered("x", i), 128));
    CDB_SGATE_NODE* head = chain(n, buses, 128);
    GW_DEBUG_CAPTURE capture(2);
    ASSERT_TRUE(balance_keeps_function(n));
    EXPECT_TRUE(capture.has("Terminating restructing as output buses of become wider than 128 bits"));
    EXPECT_TRUE(kept(n.nl(), head));
  }
}

TEST(AdderBalancing, PendingOnesStayPendingOrBecomeAConstant) {
  // Five operands; each subtractor-form adder adds a pending one. Two of them stay pending
  // (2 x 2 < 5) and end in the new adders; three become a constant operand (2 x 3 >= 5).
  for (unsigned subtractors : {2u, 3u}) {
    for (const char* wys : {"off", "on"}) {
      INI ini{{"opt_disable_wysiwyging", wys}, {"opt_absorb_input_logic", "off"},
               {"opt_disable_reduce_operands", "on"}};
      NET n;
      const unsigned w = 8;
      std::vector<BUS> buses;
      for (unsigned i = 0; i < 5; ++i) buses.push_back(n.bus(numbered("x", i), w));
      auto wide = [&](const BUS& b) {
        BUS r{kVcc};
        r.insert(r.end(), b.begin(), b.end());
        return r;
      };
      // Subtractor forms (one bit wider, bit 0 VCC on both operands) at the first adders.
      CDB_SGATE_NODE* a = n.add(wide(buses[0]), wide(buses[1]), w + 1);
      bool prev_sub = true;
      for (unsigned i = 2; i < 5; ++i) {
        const BUS sum = NET::obus(a, prev_sub ? 1 : 0);
        prev_sub = i - 1 < subtractors;
        a = prev_sub ? n.add(wide(sum), wide(buses[i]), w + 1) : n.add(sum, buses[i], w);
      }
      n.outs("y", NET::obus(a, prev_sub ? 1 : 0));
      GW_DEBUG_CAPTURE capture(2);
      {
        INI msg{{"opt_adder_balancing_dump_msg", "on"}};
        ASSERT_TRUE(balance_keeps_function(n)) << subtractors << " " << wys;
      }
      // With three the constant is a sixth operand in the list after the reduction.
      unsigned after = 0;
      bool seen = false;
      for (const std::string& l : capture.lines()) {
        if (l == "After reducing operands:") seen = true;
        else if (l == "Constructing the adder tree:") seen = false;
        else if (seen && l.rfind("id = ", 0) == 0) ++after;
      }
      EXPECT_EQ(after, subtractors == 3 ? 6u : 5u) << subtractors << " " << wys;
    }
  }
}

TEST(AdderBalancing, DumpsAreWrittenOnRequest) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "gw_adder_bal_dumps";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  {
    INI ini{{"opt_adder_balancing_dump_netlist", "on"}, {"opt_absorb_input_logic", "off"}};
    NET n;
    std::vector<BUS> buses;
    for (unsigned i = 0; i < 4; ++i) buses.push_back(n.bus(numbered("x", i), 8));
    chain(n, buses, 8);
    CDB_SGATE_HIERARCHY hierarchy("top");
    RTL_ADDER adder(&hierarchy, &plm_facade());
    adder.aggressive_adder_balancing(n.nl());
  }
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::filesystem::current_path(cwd);
  for (const char* stem : {"adder_bal_before_restructing", "adder_bal_after_restructing", "adder_bal_after_wysiwyging"}) {
    bool found = false;
    for (const std::string& name : names) found = found || name.find(stem) != std::string::npos;
    EXPECT_TRUE(found) << stem;
  }
  std::filesystem::remove_all(dir);
}

// Operands for the reduction and constant routines.
OPERAND bus_operand(CDB_SGATE_NODE* node, const BUS& bits, bool invert = false) {
  OPERAND op;
  op.node = node;
  for (const SIGNAL& s : bits) op.virtual_bus.push_back(SUTIL_VIRTUAL_ITERM{s.m_src, s.m_inv != invert});
  op.num_signals = int32_t(bits.size());
  return op;
}
OPERAND constant(int64_t v, unsigned w) {
  OPERAND op;
  for (unsigned i = 0; i < w; ++i) op.virtual_bus.push_back(SUTIL_VIRTUAL_ITERM{nullptr, ((v >> i) & 1) == 0});
  return op;
}
int64_t value_of(const OPERAND& k) {  // two's complement
  int64_t v = 0;
  for (size_t i = 0; i < k.virtual_bus.size(); ++i)
    if (!k.virtual_bus[i].inverted) v |= int64_t(1) << i;
  if (!k.virtual_bus.empty() && !k.virtual_bus.back().inverted) v -= int64_t(1) << k.virtual_bus.size();
  return v;
}

TEST(BalancingOperands, ConstantsAndMultiples) {
  OPERAND k;
  for (int32_t n : {0, 1, 3, 5, -1, -3, -8, 1000, -1000}) {
    opt_make_constant_operand(nullptr, n, k);
    EXPECT_EQ(value_of(k), n) << n;
  }
  opt_make_constant_operand(nullptr, 3, k);
  EXPECT_EQ(k.virtual_bus.size(), 3u);  // 1, 1, 0
  opt_make_constant_operand(nullptr, -3, k);
  EXPECT_EQ(k.virtual_bus.size(), 5u);  // 1, 0, 1, 1, 1
  OPERAND sum;
  opt_add_constant_operands(constant(3, 3), constant(1, 2), sum);
  EXPECT_EQ(sum.virtual_bus.size(), 4u);
  EXPECT_EQ(value_of(sum), 4);
  for (auto [x, y] : std::vector<std::pair<int, int>>{{5, -3}, {-7, -9}, {100, 27}, {-1, 1}}) {
    OPERAND a, b;
    opt_make_constant_operand(nullptr, x, a);
    opt_make_constant_operand(nullptr, y, b);
    opt_add_constant_operands(a, b, sum);
    EXPECT_EQ(value_of(sum), x + y) << x << " + " << y;
  }
  NET n;
  const BUS a = n.bus("a", 4);
  std::vector<OPERAND> copies;
  opt_multiply_operand(bus_operand(nullptr, a), 5, copies);  // a + 4a
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_EQ(copies[0].virtual_bus.size(), 4u);
  EXPECT_EQ(copies[1].virtual_bus.size(), 6u);
  EXPECT_EQ(copies[1].virtual_bus[2].oterm, a[0].m_src);
  opt_multiply_operand(bus_operand(nullptr, a), 0, copies);
  EXPECT_TRUE(copies.empty());
}

TEST(BalancingOperands, ReductionMergesCancelsAndFolds) {
  NET n;
  const BUS a = n.bus("a", 6), b = n.bus("b", 6);
  CDB_SGATE_NODE* node = a[0].m_src->get_my_node();
  struct CASE {
    const char* name;
    std::vector<OPERAND> ops;
    int32_t ones;
    unsigned want_ops;
    int32_t want_ones;
  };
  const std::vector<CASE> cases = {
      {"A + B + A gives B and 2A", {bus_operand(node, a), bus_operand(node, b), bus_operand(node, a)}, 0, 2, 0},
      {"A + ~A + B cancels", {bus_operand(node, a), bus_operand(node, a, true), bus_operand(node, b)}, 1, 1, 0},
      {"three ~A give ~A and 2~A", {bus_operand(node, a, true), bus_operand(node, a, true), bus_operand(node, a, true)}, 0, 2, 0},
      {"constants fold", {constant(3, 3), constant(1, 2), bus_operand(node, b)}, 0, 2, 0},
      {"pending ones join a constant", {constant(3, 3), bus_operand(node, b)}, 2, 2, 0},
      {"pending ones without a constant stay", {bus_operand(node, a), bus_operand(node, b)}, 2, 2, 2},
  };
  for (const CASE& c : cases) {
    std::priority_queue<OPERAND> q;
    for (const OPERAND& op : c.ops) q.push(op);
    int32_t ones = c.ones;
    opt_reduce_operands(node, q, ones);
    EXPECT_EQ(q.size(), c.want_ops) << c.name;
    EXPECT_EQ(ones, c.want_ones) << c.name;
  }
}

// Random adder trees (chains and balanced shapes of mixed widths, signed and unsigned, inverted
// inner buses, subtractor forms, constant and repeated operands) and add/sub MUX buses, run
// through the script engine on a pellmar family: ADDSUB inference, replacement and balancing.
class TREE_GEN {
 public:
  explicit TREE_GEN(NET& n) : m_n(n) {
    for (unsigned i = 0; i < 10; ++i) m_pool.push_back(m_n.in(numbered("i", i)));
  }
  unsigned r(unsigned n) {
    const unsigned v = unsigned(sutil_rand_byte()) | (unsigned(sutil_rand_byte()) << 8);
    return n ? v % n : 0;
  }
  bool chance(unsigned percent) { return r(100) < percent; }
  SIGNAL pick() {
    if (chance(5)) return chance(50) ? kVcc : kGnd;
    SIGNAL s = m_pool[r(unsigned(m_pool.size()))];
    return chance(10) ? ~s : s;
  }
  BUS bus(unsigned w) {
    BUS b;
    for (unsigned i = 0; i < w; ++i) b.push_back(pick());
    return b;
  }
  // One tree; its result goes to pins.
  void tree() {
    static const unsigned widths[] = {1, 2, 3, 4, 5, 8, 31, 32, 33};
    const unsigned wo = chance(15) ? widths[6 + r(3)] : 1 + r(9);
    const bool sgn = chance(35);
    std::vector<BUS> level;
    const unsigned count = 3 + r(6);
    for (unsigned i = 0; i < count; ++i) {
      BUS b = i > 0 && chance(10) ? level[r(unsigned(level.size()))] : bus(1 + r(wo));
      if (chance(5)) b = BUS(1 + r(wo), kGnd), b[0] = kVcc;  // a constant operand
      level.push_back(b);
    }
    auto combine = [&](const BUS& a, const BUS& b) {
      BUS x = a, y = b;
      if (chance(15)) {  // the subtractor form: one bit wider, bit 0 VCC on both operands
        x.resize(wo, sgn ? x.back() : kGnd);
        y.resize(wo, sgn ? y.back() : kGnd);
        x.insert(x.begin(), kVcc);
        y.insert(y.begin(), kVcc);
        return NET::obus(m_n.add(x, y, wo + 1, SIGNAL{}, sgn), 1);
      }
      BUS out = NET::obus(m_n.add(x, y, wo, SIGNAL{}, sgn));
      if (chance(20))
        for (SIGNAL& s : out) s = ~s;
      return out;
    };
    if (chance(50)) {
      BUS acc = combine(level[0], level[1]);
      for (size_t i = 2; i < level.size(); ++i) acc = combine(acc, level[i]);
      m_n.outs(numbered("t", m_trees++), acc);
    } else {
      while (level.size() > 1) {
        std::vector<BUS> next;
        for (size_t i = 0; i + 1 < level.size(); i += 2) next.push_back(combine(level[i], level[i + 1]));
        if (level.size() % 2) next.push_back(level.back());
        level = next;
      }
      m_n.outs(numbered("t", m_trees++), level[0]);
    }
  }
  // A bus of 2:1 MUXes choosing between x + y and x - y (the subtractor of equal width, y odd).
  void addsub_bus() {
    const unsigned w = 2 + r(8);
    BUS x = bus(w), y = bus(w);
    y[0] = kVcc;
    BUS ny = y;
    for (SIGNAL& s : ny) s = ~s;
    ny[0] = kVcc;
    CDB_SGATE_NODE* add = m_n.add(x, y, w);
    CDB_SGATE_NODE* sub = m_n.add(x, ny, w);
    const SIGNAL sel = pick();
    BUS out;
    for (unsigned i = 0; i < w; ++i) out.push_back(m_n.mux(NET::o(sub, i), NET::o(add, i), sel));
    m_n.outs(numbered("m", m_trees++), out);
  }

 private:
  NET& m_n;
  std::vector<SIGNAL> m_pool;
  unsigned m_trees = 0;
};

TEST(AdderBalancingFuzz, RandomTreesAndAddsubBusesKeepTheirFunctionThroughTheScript) {
  sutil_rand_reseed("adder balancing fuzz");
  const std::vector<RTL_SCRIPT_STEP> rows = {
      {"infer_addsubs", "", ""}, {"replace_addsubs", "", ""}, {"aggressive_adder_balancing", "", ""}};
  unsigned rebuilt = 0;
  for (unsigned trial = 0; trial < 520; ++trial) {
    INI ini{{"opt_discard_small_adder_heads", trial % 2 ? "off" : "on"},
            {"opt_absorb_input_logic", trial % 3 ? "off" : "on"},
            {"opt_disable_wysiwyging", trial % 5 == 4 ? "on" : "off"}};
    NET n;
    TREE_GEN gen(n);
    const unsigned shapes = 1 + gen.r(3);
    for (unsigned i = 0; i < shapes; ++i) gen.chance(75) ? gen.tree() : gen.addsub_bus();
    CDB_SGATE_NETLIST* nl = n.nl();
    ASSERT_EQ(cdb_check_netlist(nl), "") << "trial " << trial;
    std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*nl);
    const std::string error = internal_error_of([&] {
      CDB_SGATE_HIERARCHY hierarchy("top");
      hierarchy.set_netlist(nl);
      RTL_SCRIPT script;
      script.process_script(nl, &hierarchy, nullptr, &plm_facade(), SCRIPT_FROM_ARRAY, rows.data(),
                            unsigned(rows.size()), nullptr, nullptr);
      hierarchy.release_netlist();
    });
    ASSERT_EQ(error, "") << "trial " << trial;
    ASSERT_TRUE(expect_same_function(*before, *nl)) << "trial " << trial;
    ASSERT_EQ(cdb_check_netlist(nl), "") << "trial " << trial;
    if (cells(nl) > 0 || count_ops(nl, CDB_OPER_ADDITION) != count_ops(before.get(), CDB_OPER_ADDITION)) ++rebuilt;
  }
  EXPECT_GT(rebuilt, 100u);  // the balancing found work in a good share of the netlists
}

}  // namespace
