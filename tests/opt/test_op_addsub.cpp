// ADDSUB inference over 2:1 MUX buses of adds and subtracts, the merge of a zero-based ADDSUB
// into the adder it feeds, and the replacement of ADDSUBs by adders; each rewrite checked for
// function by the simulator (exhaustive up to 16 inputs, random above).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cmp_facade.h"
#include "gw_debug_capture.h"
#include "opt_operator.h"
#include "opt_rtl_script.h"
#include "test_op_add_net.h"

using namespace add_test;

namespace {

// Builds small netlists by hand, runs a single operator pass or a two-row script on them, and
// checks both the simulated function and how many ADDSUBs, adders or MUXes are left. build() turns
// one row of kCases into a MUX bus and tells how many ADDSUBs to expect; the parameterized test
// runs inference and then replacement on that same netlist, so the second step works on what the
// first one left. The verification-mode and script tests reuse one row of the table by its index.
// The other tests make their own shapes.
enum FORM { WIDE_SUB, ODD_SUB, INCREMENT };

// The flags combine freely, but INCREMENT has no second adder, so build() ignores shared_on_b and
// adder_swapped for that form.
struct CASE {
  const char* name;
  FORM form;
  // Width of the MUX bus and of the adder. The WIDE_SUB subtractor is one bit wider, so width 31
  // gives a 32-bit subtractor and width 64 a 65-bit one.
  unsigned width;
  bool adder_on_d0;      // the MUX passes the adder when the select is 0 (the bus is flipped)
  bool shared_on_b;      // the subtractor holds the shared operand on B, the other on A
  bool adder_swapped;    // the adder holds the shared operand on B
  bool is_signed;
  bool odd_selects;      // every other MUX reads the complement of the select, data exchanged
  bool breaks;           // one bit of the bus is wrong: nothing may be inferred
  bool outputs_inverted; // the MUX outputs feed the pins inverted
};

// Flips the signals themselves; with no NET passed in, it adds no node to the netlist.
BUS invert(const BUS& b) {
  BUS r;
  for (const SIGNAL& s : b) r.push_back(~s);
  return r;
}

// The netlist of one case; returns the ADDSUBs the pass should build (0 or 1).
unsigned build(NET& n, const CASE& c) {
  const unsigned w = c.width;
  SIGNAL sel = n.in("sel");
  BUS x = n.bus("x", w);
  BUS y = n.bus("y", w);
  BUS add_bits, sub_bits;
  if (c.form == INCREMENT) {
    BUS one(w, kGnd);
    one[0] = kVcc;
    CDB_SGATE_NODE* inc = n.add(x, one, w, SIGNAL{}, c.is_signed);
    add_bits = NET::obus(inc);  // X + 1
    // NOT X equals 0 - (X + 1), so both data are zero plus or minus one value. With w = 8 and X =
    // 5 the adder gives 6 and the complement gives 250, which is 256 - 6.
    sub_bits = invert(x);       // NOT X
    if (c.breaks) sub_bits[w / 2] = x[w / 2];
  } else {
    BUS b = y, nb = invert(y);
    unsigned off = 0;
    BUS sa = x, sb;
    if (c.form == ODD_SUB) {
      // With bit 0 of b tied to VCC, -b is NOT b with bit 0 set, and the subtractor needs no extra
      // carry bit. For w = 3 and b = 101 (5), NOT b is 010 and nb is 011, which is 3, or -5 modulo
      // 8.
      b[0] = kVcc;
      nb[0] = kVcc;
      sb = nb;
    } else {
      off = 1;
      // Buses run from the low bit up, so this puts a VCC below bit 0 of both operands. 1 + 1
      // there carries into the next bit and supplies the + 1 of X + NOT Y + 1 = X - Y.
      sa.insert(sa.begin(), kVcc);
      sb = nb;
      sb.insert(sb.begin(), kVcc);
    }
    // One bit of the subtracted operand goes in uncomplemented; off steps over the padding bit of
    // the wide form. A broken ODD_SUB case needs a width of at least 2: at width 1 this picks bit
    // 0, which is VCC in both buses, and nothing would be spoiled.
    if (c.breaks) sb[w / 2 + off] = b[w / 2];
    CDB_SGATE_NODE* adder = c.adder_swapped ? n.add(b, x, w, SIGNAL{}, c.is_signed) : n.add(x, b, w, SIGNAL{}, c.is_signed);
    CDB_SGATE_NODE* sub = c.shared_on_b ? n.add(sb, sa, w + off, SIGNAL{}, c.is_signed)
                                        : n.add(sa, sb, w + off, SIGNAL{}, c.is_signed);
    add_bits = NET::obus(adder);
    // Drops the padding bit of the wide form, so that sub_bits[i] lines up with add_bits[i].
    sub_bits = NET::obus(sub, off);
  }
  // Increment form: X + 1 on data 0 and NOT X on data 1; the adder form: the adder on data 1.
  const bool first_on_d0 = (c.form == INCREMENT) != c.adder_on_d0;
  for (unsigned i = 0; i < w; ++i) {
    const bool odd = c.odd_selects && i % 2 == 1;
    SIGNAL d0 = first_on_d0 ? add_bits[i] : sub_bits[i];
    SIGNAL d1 = first_on_d0 ? sub_bits[i] : add_bits[i];
    // Both spellings compute the same bit: with sel = 0 the second one sees a select of 1 and
    // passes its data 1, which is d0 again. The pass has to see one bus under one select in the
    // mixture.
    SIGNAL m = odd ? n.mux(d1, d0, ~sel) : n.mux(d0, d1, sel);
    n.out(numbered("o", i), c.outputs_inverted ? ~m : m);
  }
  return c.breaks ? 0 : 1;
}

// Rows are filled by position, in the field order of CASE. Row 1 is also used by index in the
// verification-mode and script tests, whose expected results need a WIDE_SUB row that gets
// inferred. The names become test names, so they must be unique and free of spaces and dashes.
const CASE kCases[] = {
    {"wide_w1", WIDE_SUB, 1, false, false, false, false, false, false, false},
    {"wide_w7", WIDE_SUB, 7, false, false, false, false, false, false, false},
    {"wide_w7_flipped", WIDE_SUB, 7, true, false, false, false, false, false, false},
    {"wide_w6_shared_on_b", WIDE_SUB, 6, false, true, false, false, false, false, false},
    {"wide_w6_adder_swapped", WIDE_SUB, 6, false, false, true, true, false, false, false},
    {"wide_w6_odd_selects", WIDE_SUB, 6, false, false, false, false, true, false, true},
    {"wide_w6_broken", WIDE_SUB, 6, false, false, false, false, false, true, false},
    {"wide_w31", WIDE_SUB, 31, false, false, false, true, false, false, false},
    {"wide_w32_flipped", WIDE_SUB, 32, true, false, false, false, true, false, false},
    {"wide_w33", WIDE_SUB, 33, false, true, true, false, false, false, false},
    {"wide_w63", WIDE_SUB, 63, false, false, false, true, false, false, false},
    {"wide_w64", WIDE_SUB, 64, false, false, false, false, false, false, true},
    {"wide_w65_flipped", WIDE_SUB, 65, true, true, false, true, true, false, false},
    {"wide_w65_broken", WIDE_SUB, 65, false, false, false, false, false, true, false},
    {"odd_w1", ODD_SUB, 1, false, false, false, false, false, false, false},
    {"odd_w7", ODD_SUB, 7, false, false, false, false, false, false, false},
    {"odd_w7_shared_on_b", ODD_SUB, 7, false, true, false, true, false, false, false},
    {"odd_w7_adder_swapped", ODD_SUB, 7, false, false, true, false, true, false, false},
    {"odd_w6_broken", ODD_SUB, 6, false, false, false, false, false, true, false},
    {"odd_w32", ODD_SUB, 32, false, false, false, true, false, false, true},
    {"odd_w33_flipped", ODD_SUB, 33, true, false, false, false, false, false, false},
    {"odd_w64", ODD_SUB, 64, false, true, true, false, false, false, false},
    {"odd_w65", ODD_SUB, 65, false, false, false, true, true, false, false},
    {"inc_w1", INCREMENT, 1, false, false, false, false, false, false, false},
    {"inc_w8", INCREMENT, 8, false, false, false, false, false, false, false},
    {"inc_w8_flipped", INCREMENT, 8, true, false, false, true, false, false, false},
    {"inc_w8_odd_selects", INCREMENT, 8, false, false, false, false, true, false, true},
    {"inc_w8_broken", INCREMENT, 8, false, false, false, false, false, true, false},
    {"inc_w31", INCREMENT, 31, false, false, false, true, false, false, false},
    {"inc_w32_flipped", INCREMENT, 32, true, false, false, false, false, false, false},
    {"inc_w33", INCREMENT, 33, false, false, false, false, true, false, false},
    {"inc_w63", INCREMENT, 63, false, false, false, false, false, false, false},
    {"inc_w64", INCREMENT, 64, false, false, false, true, false, false, false},
    {"inc_w65_flipped", INCREMENT, 65, true, false, false, false, true, false, false},
};

// Carries only the parameter. The plain TESTs below share the suite name but do not use this
// class.
class AddsubInference : public ::testing::TestWithParam<CASE> {};

TEST_P(AddsubInference, MuxBusBecomesOneAddsubAndBack) {
  const CASE& c = GetParam();
  NET n;
  const unsigned want = build(n, c);
  CDB_SGATE_NETLIST* nl = n.nl();
  RTL_OPERATOR op;
  const uint32_t before = op.m_inferred_addsub_count;
  ASSERT_TRUE(keeps_function(nl, [&] { op.infer_addsubs(nullptr, nl); }));
  EXPECT_EQ(op.m_inferred_addsub_count - before, want);
  EXPECT_EQ(count_ops(nl, CDB_OPER_ADDSUB, true), want);
  // A built ADDSUB drives every output: the MUXes go in the sweep.
  if (want) EXPECT_EQ(count_type(nl, CDB_SGATE_MUX_ENUM), 0u);
  else EXPECT_EQ(count_type(nl, CDB_SGATE_MUX_ENUM), c.width);
  // Broken cases come through here too; they hold no ADDSUB, so replacement must leave their
  // function alone and the count stays 0.
  ASSERT_TRUE(keeps_function(nl, [&] { op.replace_addsubs_with_adders(nullptr, nl); }));
  EXPECT_EQ(count_ops(nl, CDB_OPER_ADDSUB, true), 0u);
}

INSTANTIATE_TEST_SUITE_P(Shapes, AddsubInference, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CASE>& i) { return std::string(i.param.name); });

// Shapes that look close but do not compute A + B against A - B.
TEST(AddsubInference, NearMissesAreLeftAlone) {
  struct NEAR {
    const char* name;
    std::function<void(NET&)> make;
  };
  const unsigned w = 5;
  const std::vector<NEAR> cases = {
      {"odd form without VCC bit 0", [&](NET& n) {
         SIGNAL sel = n.in("sel");
         BUS x = n.bus("x", w), y = n.bus("y", w);
         BUS ny = invert(y);
         CDB_SGATE_NODE* a = n.add(x, y, w);
         // X + NOT Y without the + 1 is X - Y - 1. With X = 9 and Y = 4 in 5 bits, 9 + 27 = 36
         // wraps to 4, not 5.
         CDB_SGATE_NODE* s = n.add(x, ny, w);
         for (unsigned i = 0; i < w; ++i) n.out(numbered("o", i), n.mux(NET::o(s, i), NET::o(a, i), sel));
       }},
      {"wide subtractor with bit 0 read", [&](NET& n) {
         SIGNAL sel = n.in("sel");
         BUS x = n.bus("x", w), y = n.bus("y", w);
         BUS sa = x, sb = invert(y);
         sa.insert(sa.begin(), kVcc);
         sb.insert(sb.begin(), kVcc);
         CDB_SGATE_NODE* a = n.add(x, y, w);
         CDB_SGATE_NODE* s = n.add(sa, sb, w + 1);
         for (unsigned i = 0; i < w; ++i) n.out(numbered("o", i), n.mux(NET::o(s, i + 1), NET::o(a, i), sel));
         // The bus itself is a proper add and subtract pair; only this reader of the padding bit
         // makes it a near miss.
         n.out("low", NET::o(s, 0));
       }},
      {"wide subtractor without VCC bit 0", [&](NET& n) {
         SIGNAL sel = n.in("sel");
         BUS x = n.bus("x", w), y = n.bus("y", w);
         BUS sa = x, sb = invert(y);
         sa.insert(sa.begin(), kVcc);
         // 1 + 0 in the padding bit sends no carry upward, so the upper bits are X - Y - 1.
         sb.insert(sb.begin(), kGnd);
         CDB_SGATE_NODE* a = n.add(x, y, w);
         CDB_SGATE_NODE* s = n.add(sa, sb, w + 1);
         for (unsigned i = 0; i < w; ++i) n.out(numbered("o", i), n.mux(NET::o(s, i + 1), NET::o(a, i), sel));
       }},
      {"adder with a live carry-in", [&](NET& n) {
         SIGNAL sel = n.in("sel"), c = n.in("c");
         BUS x = n.bus("x", w), y = n.bus("y", w);
         BUS sa = x, sb = invert(y);
         sa.insert(sa.begin(), kVcc);
         sb.insert(sb.begin(), kVcc);
         // When c is 1 this side gives X + Y + 1, while the subtractor does not depend on c.
         CDB_SGATE_NODE* a = n.add(x, y, w, c);
         CDB_SGATE_NODE* s = n.add(sa, sb, w + 1);
         for (unsigned i = 0; i < w; ++i) n.out(numbered("o", i), n.mux(NET::o(s, i + 1), NET::o(a, i), sel));
       }},
      {"signed adder against unsigned subtractor", [&](NET& n) {
         SIGNAL sel = n.in("sel");
         BUS x = n.bus("x", w), y = n.bus("y", w);
         BUS sa = x, sb = invert(y);
         sa.insert(sa.begin(), kVcc);
         sb.insert(sb.begin(), kVcc);
         // One ADDSUB has a single signedness, so the two nodes must agree; build() passes the
         // same flag to both.
         CDB_SGATE_NODE* a = n.add(x, y, w, SIGNAL{}, true);
         CDB_SGATE_NODE* s = n.add(sa, sb, w + 1);
         for (unsigned i = 0; i < w; ++i) n.out(numbered("o", i), n.mux(NET::o(s, i + 1), NET::o(a, i), sel));
       }},
      {"bus under two selects", [&](NET& n) {
         SIGNAL sel = n.in("sel"), sel2 = n.in("sel2");
         BUS x = n.bus("x", w), y = n.bus("y", w);
         BUS sa = x, sb = invert(y);
         sa.insert(sa.begin(), kVcc);
         sb.insert(sb.begin(), kVcc);
         CDB_SGATE_NODE* a = n.add(x, y, w);
         CDB_SGATE_NODE* s = n.add(sa, sb, w + 1);
         // With sel = 1 and sel2 = 0 the low four bits come from the adder and the top bit from
         // the subtractor, which no single ADDSUB control can give.
         for (unsigned i = 0; i < w; ++i)
           n.out(numbered("o", i), n.mux(NET::o(s, i + 1), NET::o(a, i), i == w - 1 ? sel2 : sel));
       }},
      {"increment by two", [&](NET& n) {
         SIGNAL sel = n.in("sel");
         BUS x = n.bus("x", w);
         BUS two(w, kGnd);
         two[1] = kVcc;
         // NOT X is -(X + 1), not -(X + 2). For X = 5 in 5 bits the adder gives 7, whose negative
         // is 25, but the complement is 26.
         CDB_SGATE_NODE* a = n.add(x, two, w);
         for (unsigned i = 0; i < w; ++i) n.out(numbered("o", i), n.mux(NET::o(a, i), ~x[i], sel));
       }},
  };
  for (const NEAR& c : cases) {
    NET n;
    c.make(n);
    CDB_SGATE_NETLIST* nl = n.nl();
    const unsigned muxes = count_type(nl, CDB_SGATE_MUX_ENUM);
    RTL_OPERATOR op;
    ASSERT_TRUE(keeps_function(nl, [&] { op.infer_addsubs(nullptr, nl); })) << c.name;
    // Counted without the fanout filter, so an ADDSUB built and then left unused would fail as
    // well.
    EXPECT_EQ(count_ops(nl, CDB_OPER_ADDSUB), 0u) << c.name;
    EXPECT_EQ(count_type(nl, CDB_SGATE_MUX_ENUM), muxes) << c.name;
    EXPECT_EQ(op.m_inferred_addsub_count, 0u) << c.name;
  }
}

TEST(AddsubInference, VerificationModeChangesNothing) {
  NET n;
  // This row does become an ADDSUB in the parameterized test, so a count of 0 here is due to the
  // flag, not to the shape.
  build(n, kCases[1]);
  CDB_SGATE_NETLIST* nl = n.nl();
  nl->m_verification_mode = true;
  const unsigned nodes = nl->get_node_count();
  RTL_OPERATOR op;
  op.infer_addsubs(nullptr, nl);
  EXPECT_EQ(count_ops(nl, CDB_OPER_ADDSUB), 0u);
  EXPECT_EQ(nl->get_node_count(), nodes);
}

// An ADDSUB with A = 0 feeding one adder on every bit takes the adder's other operand; a second
// fanout on any bit stops it. Widths across the word boundaries.
TEST(AddsubInference, ZeroBasedAddsubAbsorbsTheAdderItFeeds) {
  struct MERGE {
    unsigned width;
    bool extra_fanout;
    bool on_b;  // the ADDSUB feeds the adder's B
  };
  for (const MERGE& m : {MERGE{1, false, false}, MERGE{6, false, true}, MERGE{6, true, false}, MERGE{31, false, false},
                         MERGE{32, false, true}, MERGE{33, true, true}, MERGE{63, false, false}, MERGE{64, false, true},
                         MERGE{65, false, false}}) {
    NET n;
    const unsigned w = m.width;
    SIGNAL ctl = n.in("ctl");
    BUS y = n.bus("y", w), b = n.bus("b", w);
    // (0 ± b) + y is y ± b, so y can take the place of the zero. For w = 6, b = 3 and y = 10, 0 -
    // 3 is 61, and 61 + 10 = 71 wraps to 7, the same as 10 - 3.
    CDB_SGATE_NODE* as = n.addsub(BUS(w, kGnd), b, w, ctl);
    CDB_SGATE_NODE* adder = m.on_b ? n.add(y, NET::obus(as), w) : n.add(NET::obus(as), y, w);
    n.outs("s", NET::obus(adder));
    // This pin needs the bare 0 ± b, so the ADDSUB may not take y in.
    if (m.extra_fanout) n.out("peek", NET::o(as, w - 1));
    CDB_SGATE_NETLIST* nl = n.nl();
    RTL_OPERATOR op;
    ASSERT_TRUE(keeps_function(nl, [&] { op.infer_addsubs(nullptr, nl); })) << w;
    EXPECT_EQ(count_ops(nl, CDB_OPER_ADDITION), m.extra_fanout ? 1u : 0u) << w;
    // One ADDSUB either way: the merged one, or the untouched one next to its adder.
    EXPECT_EQ(count_ops(nl, CDB_OPER_ADDSUB), 1u) << w;
  }
}

// Every ADDSUB with fanout goes back to an adder, whatever its widths, signedness or control.
TEST(AddsubReplacement, EveryAddsubWithFanoutBecomesAnAdder) {
  struct REPL {
    unsigned wa, wb, wo;
    bool is_signed;
    int ctl;  // -1 driven, 0 GND, 1 VCC
  };
  // Rows with wo above an operand width check the extension. For the unsigned 5, 3, 6 row, b must
  // be widened before it is complemented: 5 - 3 is 5 + 60 + 1 = 66, which wraps to 2, while
  // complementing 3 in three bits first gives 5 + 4 + 1 = 10.
  for (const REPL& r : {REPL{1, 1, 1, false, -1}, REPL{4, 4, 5, true, -1}, REPL{5, 3, 6, false, -1},
                        REPL{31, 31, 31, true, 0}, REPL{32, 32, 32, false, 1}, REPL{33, 33, 34, true, -1},
                        REPL{63, 63, 63, false, -1}, REPL{64, 64, 64, true, -1}, REPL{65, 65, 65, false, -1}}) {
    NET n;
    SIGNAL ctl = r.ctl < 0 ? n.in("ctl") : (r.ctl ? kVcc : kGnd);
    CDB_SGATE_NODE* as = n.addsub(n.bus("a", r.wa), n.bus("b", r.wb), r.wo, ctl, r.is_signed);
    n.outs("s", NET::obus(as));
    n.addsub(n.bus("p", 3), n.bus("q", 3), 3, ctl);  // no fanout: left to the sweep
    CDB_SGATE_NETLIST* nl = n.nl();
    RTL_OPERATOR op;
    // Has to be alive before the pass runs, because the message checked below is printed during
    // it.
    GW_DEBUG_CAPTURE capture(2);
    ASSERT_TRUE(keeps_function(nl, [&] { op.replace_addsubs_with_adders(nullptr, nl); })) << r.wa;
    EXPECT_EQ(count_ops(nl, CDB_OPER_ADDSUB), 0u) << r.wa;
    EXPECT_GE(count_ops(nl, CDB_OPER_ADDITION, true), 1u) << r.wa;
    // The count is 1 although two ADDSUBs were built: the one without fanout is not counted as
    // replaced.
    EXPECT_TRUE(capture.has("Replaced 1 addsubs with adder logic")) << r.wa;
  }
  // A pin wired straight to a pin, with no ADDSUB at all: the message must still appear, with a
  // count of 0.
  NET empty;
  empty.out("o", empty.in("i"));
  RTL_OPERATOR op;
  GW_DEBUG_CAPTURE capture(2);
  op.replace_addsubs_with_adders(nullptr, empty.nl());
  EXPECT_TRUE(capture.has("Replaced 0 addsubs with adder logic"));
}

// Through script rows: infer_addsubs with "dsp_wys" only on the DSP families, replace_addsubs only
// on pellmar-carry families.
TEST(AddsubScript, StepsRunOnTheirFamilies) {
  struct FAM {
    unsigned family;
    const char* arg;
    unsigned addsubs_after;  // ADDSUBs with fanout after the two steps
    unsigned adders_after;
  };
  // Family 48: DSP family with pellmar carry; 32: pellmar carry, not DSP; 2: neither.
  for (const FAM& f : {FAM{48, "dsp_wys", 0, 1}, FAM{32, "dsp_wys", 0, 2}, FAM{32, "", 0, 1}, FAM{2, "", 1, 0},
                       FAM{2, "dsp_wys", 0, 2}}) {
    NET n;
    // The row starts with two adders, the sum and the subtractor. If inference is skipped both
    // stay (0, 2); if it runs and nothing is replaced, one ADDSUB is left (1, 0); if replacement
    // follows, one adder is left (0, 1).
    build(n, kCases[1]);
    CDB_SGATE_NETLIST* nl = n.nl();
    // The script edits nl in place, so the reference copy must be taken first.
    std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*nl);
    CMP_FACADE_STANDIN facade(f.family);
    CDB_SGATE_HIERARCHY hierarchy("top");
    hierarchy.set_netlist(nl);
    const std::vector<RTL_SCRIPT_STEP> rows = {{"infer_addsubs", f.arg, ""}, {"replace_addsubs", "", ""}};
    RTL_SCRIPT script;
    // The 2 is the number of rows and must follow the size of rows, which is passed as a bare
    // pointer.
    script.process_script(nl, &hierarchy, nullptr, &facade, SCRIPT_FROM_ARRAY, rows.data(), 2, nullptr, nullptr);
    // The hierarchy only borrows nl, so it lets go before it is destroyed; the checks below go on
    // using nl.
    hierarchy.release_netlist();
    EXPECT_TRUE(expect_same_function(*before, *nl)) << f.family << f.arg;
    EXPECT_EQ(cdb_check_netlist(nl), "") << f.family;
    nl->prepare_for_use();
    // Bypassed MUXes may still read the old adders and give them fanout, so they must go before
    // the counts are taken.
    nl->sweep();
    EXPECT_EQ(count_ops(nl, CDB_OPER_ADDSUB, true), f.addsubs_after) << f.family << f.arg;
    EXPECT_EQ(count_ops(nl, CDB_OPER_ADDITION, true), f.adders_after) << f.family << f.arg;
  }
}

}  // namespace
