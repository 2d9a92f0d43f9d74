// Operator folding (sweep_nasty_operators) and the test bloater.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cdb_netlist_io.h"
#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "gw_debug_capture.h"
#include "gw_equiv.h"
#include "opt_operator.h"
#include "opt_operator_util.h"
#include "opt_rtl_script.h"

namespace {

using TRACE = GW_DEBUG_CAPTURE;

unsigned operators_in(const CDB_SGATE_NETLIST* nl) {
  unsigned n = 0;
  for (CDB_SGATE_NODE* node : nl->get_nodes()) n += node->get_sgate_type() == CDB_SGATE_OPERATOR_ENUM;
  return n;
}

CDB_SGATE_NODE* node_id(CDB_SGATE_NETLIST* nl, uint32_t id) {
  for (CDB_SGATE_NODE* n : nl->get_nodes())
    if (n->get_id() == id) return n;
  return nullptr;
}

// The bits of a constant, bit 0 first, as a port's input list.
std::string constant_bits(uint32_t value, unsigned width) {
  std::string s;
  for (unsigned i = 0; i < width; ++i) s += (i < 32 && ((value >> i) & 1u)) ? " VCC" : " GND";
  return s;
}

// A binary operator of constants (node 10) whose output bits drive output pins o0, o1, ...
std::string constant_op(const char* kind, uint32_t a, unsigned wa, uint32_t b, unsigned wb, unsigned wo,
                        const char* attrs = "") {
  std::string text = std::string("gwn 1\nnetlist \"f\"\ninput 1 \"x\"\nop 10 kind=") + kind + attrs +
                     "\n  port A in :" + constant_bits(a, wa) + "\n  port B in :" + constant_bits(b, wb) +
                     "\n  port O out " + std::to_string(wo) + "\n";
  for (unsigned i = 0; i < wo; ++i)
    text += "output " + std::to_string(100 + i) + " \"o" + std::to_string(i) + "\" : 10." + std::to_string(i) + "\n";
  return text + "end\n";
}

}  // namespace

TEST(FoldOperators, DivisionsAndModulosOfConstants) {
  struct CASE {
    const char* kind;
    uint32_t a, b;
    const char* line;
  };
  for (const CASE& c : {CASE{"MOD", 7, 0, "UID 10 : 7 mod 0 = 0"}, CASE{"DIV", 13, 4, "UID 10 : 13 div 4 = 3"},
                        CASE{"MOD", 13, 4, "UID 10 : 13 mod 4 = 1"}, CASE{"DIV", 9, 0, "UID 10 : 9 div 0 = 0"}}) {
    auto nl = cdb_read_netlist_string(constant_op(c.kind, c.a, 4, c.b, 3, 4), "fixture");
    auto before = clone_netlist(*nl);
    // The fold answers true, so the pass counts it and sweeps the operator away.
    EXPECT_TRUE(opt_fold_constant_divmod(node_id(nl.get(), 10)));
    RTL_OPERATOR op;
    TRACE trace;
    auto nl2 = clone_netlist(*before);
    opt_fold_stuck_operators(&op, nl2.get(), nullptr);
    EXPECT_TRUE(trace.has(c.line)) << c.line;
    EXPECT_TRUE(expect_same_function(*before, *nl));
    EXPECT_TRUE(expect_same_function(*before, *nl2));
    EXPECT_EQ(operators_in(nl2.get()), 0u);
  }
  // Signed ones, and ones wider than 32 bits, are left alone.
  auto wide = cdb_read_netlist_string(constant_op("DIV", 5, 33, 1, 2, 2), "fixture");
  EXPECT_FALSE(opt_fold_constant_divmod(node_id(wide.get(), 10)));
  auto sgn = cdb_read_netlist_string(constant_op("MOD", 5, 4, 3, 4, 4, " signed"), "fixture");
  EXPECT_FALSE(opt_fold_constant_divmod(node_id(sgn.get(), 10)));
}

TEST(FoldOperators, ConstantMultipliers) {
  // 16-bit operands fold into the 32-bit product; output bits above 31 still read the operator.
  auto nl = cdb_read_netlist_string(constant_op("MULT", 0xFFFF, 16, 0xFFFF, 16, 34), "fixture");
  auto before = clone_netlist(*nl);
  RTL_OPERATOR op;
  TRACE trace;
  EXPECT_TRUE(opt_fold_constant_mult(&op, node_id(nl.get(), 10), nl.get(), nullptr));
  EXPECT_TRUE(trace.has("UID 10 : 65535 * 65535 = -131071"));
  EXPECT_TRUE(expect_same_function(*before, *nl));
  CDB_SGATE_OPER_PORT_ENTRY* out = node_id(nl.get(), 10)->cast_to_operator()->get_port(CDB_OPER_PORT_TYPE_O);
  EXPECT_FALSE(out->get_oterm(31)->has_fanout());
  EXPECT_TRUE(out->get_oterm(32)->has_fanout());
  // 17 bits are expanded into adders instead.
  auto wide = cdb_read_netlist_string(constant_op("MULT", 3, 17, 5, 3, 8), "fixture");
  EXPECT_TRUE(opt_fold_constant_mult(&op, node_id(wide.get(), 10), wide.get(), nullptr));
  EXPECT_TRUE(trace.has("Building adders for confusing stuck mult UID 10"));
}

TEST(FoldOperators, PassCapEndsTheLoop) {
  // A chain of 502 modulos listed last first: each pass folds the one whose inputs became
  // constant in the pass before, so the operator count falls by one every pass.
  std::string text = "gwn 1\nnetlist \"chain\"\ninput 1 \"x\"\n";
  const int n = 502;
  for (int k = n; k >= 1; --k) {
    std::string a = k == 1 ? "VCC" : std::to_string(1000 + k - 1) + ".0";
    text += "op " + std::to_string(1000 + k) + " kind=MOD\n  port A in : " + a + " GND\n  port B in : VCC VCC\n"
            "  port O out 2\n";
  }
  text += "and 5 : 1502.0 1.0\noutput 6 \"y\" : 5.0\nend\n";
  auto nl = cdb_read_netlist_string(text, "fixture");
  auto before = clone_netlist(*nl);
  RTL_OPERATOR op;
  TRACE trace;
  opt_fold_stuck_operators(&op, nl.get(), nullptr);
  EXPECT_TRUE(trace.has("WARNING - hit the pass cap"));
  EXPECT_EQ(operators_in(nl.get()), 2u);  // 500 passes folded 500 of them
  EXPECT_TRUE(expect_same_function(*before, *nl));
}

TEST(FoldOperators, NoOperatorsOnePass) {
  auto nl = cdb_read_netlist_string("gwn 1\nnetlist \"n\"\ninput 1 \"a\"\nand 2 : 1.0 1.0\noutput 3 \"y\" : 2.0\nend\n",
                                    "fixture");
  RTL_OPERATOR op;
  TRACE trace;
  opt_fold_stuck_operators(&op, nl.get(), nullptr);
  EXPECT_FALSE(trace.has("WARNING - hit the pass cap"));
  EXPECT_EQ(nl->get_gate_count(), 1u);  // nothing changed, nothing swept
}

TEST(FoldOperators, StepAndItsSwitch) {
  for (bool off : {false, true}) {
    CDB_SGATE_HIERARCHY hierarchy("top");
    hierarchy.set_netlist(cdb_read_netlist_string(constant_op("DIV", 12, 4, 5, 3, 3), "fixture").release());
    auto before = clone_netlist(*hierarchy.get_netlist());
    if (off) cfg_set_value("opt_no_preclean", "on");
    const RTL_SCRIPT_STEP rows[] = {{"sweep_nasty_operators", "", ""}};
    RTL_SCRIPT script;
    script.process_script(hierarchy.get_netlist(), &hierarchy, nullptr, nullptr, SCRIPT_FROM_ARRAY, rows, 1, nullptr,
                          nullptr);
    EXPECT_TRUE(expect_same_function(*before, *hierarchy.get_netlist()));
    EXPECT_EQ(operators_in(hierarchy.get_netlist()), off ? 1u : 0u);
  }
}

TEST(TestBloater, DeMorganOnTheFirstHalfOfEveryHundred) {
  std::string text = "gwn 1\nnetlist \"b\"\ninput 1 \"a\"\ninput 2 \"b\"\n";
  for (int i = 0; i < 150; ++i) text += "and " + std::to_string(10 + i) + " : 1.0 ~2.0\n";
  for (int i = 0; i < 150; ++i)
    text += "output " + std::to_string(200 + i) + " \"y" + std::to_string(i) + "\" : " + std::to_string(10 + i) + ".0\n";
  text += "end\n";
  auto nl = cdb_read_netlist_string(text, "fixture");
  // The bloater counts nodes in list order: the gates go first, the pins after them.
  auto before = clone_netlist(*nl);
  std::vector<CDB_SGATE_NODE*> nodes = nl->get_nodes();
  std::vector<CDB_SGATE_NODE*> ands, rest;
  for (CDB_SGATE_NODE* n : nodes) (n->get_sgate_type() == CDB_SGATE_COMB_ENUM ? ands : rest).push_back(n);
  for (CDB_SGATE_NODE* n : nodes) nl->unlink_node(n);
  for (CDB_SGATE_NODE* n : ands) nl->add_node(n);
  for (CDB_SGATE_NODE* n : rest) nl->add_node(n);
  RTL_OPERATOR op;
  opt_bloat_netlist_for_test(&op, nl.get());
  EXPECT_TRUE(expect_same_function(*before, *nl));
  for (unsigned i = 0; i < ands.size(); ++i) {
    bool demorganed = ands[i]->cast_to_comb()->get_comb_type() == CDB_COMB_OR;
    EXPECT_EQ(demorganed, i <= 50 || i >= 100) << i;
    // The output inversion went on into the reader: the carry passes take no inverted output.
    EXPECT_FALSE(ands[i]->get_single_oterm()->is_inverted()) << i;
  }
}

TEST(TestBloater, XorsKeepTheirValue) {
  const char* text = R"(gwn 1
netlist "bx"
input 1 "a"
input 2 "b"
input 3 "c"
xor 4 : 1.0 ~2.0
xor 5 : 4.0 3.0
output 6 "y" : 5.0
end
)";
  auto nl = cdb_read_netlist_string(text, "fixture");
  auto before = clone_netlist(*nl);
  RTL_OPERATOR op;
  opt_bloat_netlist_for_test(&op, nl.get());
  EXPECT_TRUE(expect_same_function(*before, *nl));
  EXPECT_GT(node_id(nl.get(), 4)->get_input_count(), 2u);  // node 3 of the list: c = 3, two more inputs
}
