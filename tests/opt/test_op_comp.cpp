// Less-than comparators: lowering to gate ripples, carry chains of logic cells and adders; silly
// comparators; gates fed by comparators and range tests. Every rewrite is checked by the
// simulator against the netlist before it (exhaustive up to 16 inputs, random vectors above).
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cdb_sgate_sys.h"
#include "cdb_yosys_json.h"
#include "cfg_ini.h"
#include "gw_equiv.h"
#include "gw_net_builder.h"
#include "msg_internal_error.h"
#include "opt_op_add.h"
#include "opt_op_comp.h"
#include "opt_operator.h"
#include "plat_proc.h"
#include "rtl_family_info.h"
#include "sim_netlist.h"
#include "sutil_netlist.h"
#include "sutil_ops.h"
#include "gw_internal_error.h"

namespace {

using gwnet::connect;
using gwnet::GND;
using gwnet::numbered;
using gwnet::S;
using gwnet::VCC;
using gwnet::count_if;

// Builds small netlists around less-than comparators, applies one rewrite to each and judges what
// is left by function and by structure. The lt helper makes the operator; a test clones the
// netlist, runs a method of RTL_OPERATOR or a free opt_ function on the original in place, then
// compares the two and counts the operators and cells that remain. Tests that call a rewrite on a
// single comparator mostly follow it with prepare_for_use and sweep, because the replaced operator
// stays in the netlist until then. Options set through cfg_set_value are shared state and are
// written before the RTL_OPERATOR that works under them is constructed. Two later tests leave the
// builder behind: one starts from Yosys JSON text, the other runs the host program on example
// files.
class NB : public gwnet::NB {
 public:
  // A < B + cin.
  S lt(const std::vector<S>& a, const std::vector<S>& b, const S& cin, CDB_SGATE_OPERATOR** made = nullptr) {
    CDB_SGATE_OPERATOR* c = op(CDB_OPER_LESS_THAN, "cmp");
    // The carry-in turns one operator into two relations: with GND it computes A < B, and with VCC
    // it computes A < B + 1, which is A <= B. For A = B = 5 the output is 0 in the first case and
    // 1 in the second.
    port_in(c, CDB_OPER_PORT_TYPE_CIN, {cin});
    port_in(c, CDB_OPER_PORT_TYPE_A, a);
    port_in(c, CDB_OPER_PORT_TYPE_B, b);
    if (made) *made = c;
    return port_out(c, CDB_OPER_PORT_TYPE_O, 1)[0];
  }
};

// Bit 0 of v comes first, matching the buses. Shifting a 64-bit value by 64 or more is undefined,
// so higher positions are GND: constant(~0ull, 65) is 2^64 - 1 with a zero on top, not 65 ones.
std::vector<S> constant(uint64_t v, unsigned w) {
  std::vector<S> bits;
  for (unsigned i = 0; i < w; ++i) bits.push_back(i < 64 && ((v >> i) & 1) ? VCC : GND);
  return bits;
}

unsigned count_ops(const CDB_SGATE_NETLIST& nl, unsigned kind) {
  return count_if(nl, [kind](CDB_SGATE_NODE* n) {
    CDB_SGATE_OPERATOR* o = n->cast_to_operator();
    return o && o->get_oper_type() == kind;
  });
}
unsigned count_cells(const CDB_SGATE_NETLIST& nl) {
  // These are the logic cells of a carry chain. Gate ripples and adder operators are not counted,
  // so a result of 0 means that no chain was built.
  return count_if(nl, [](CDB_SGATE_NODE* n) { return n->is_wysiwyg(); });
}

// The signal an output pin reads: constant 0/1, or -1 for a live signal.
int pin_constant(const CDB_SGATE_NETLIST& nl, const std::string& name) {
  for (CDB_SGATE_NODE* n : nl.get_nodes()) {
    if (n->get_sgate_type() != CDB_SGATE_IO_ENUM || n->get_name() != name) continue;
    const CDB_SGATE_ITERM* t = n->get_input_term(0);
    // An input term without a source is tied to a constant, so the search ends here for a live
    // signal and the VCC test below settles the rest.
    if (t->get_source()) return -1;
    return t->is_vcc() ? 1 : 0;
  }
  // No output pin has this name. The value differs from the three regular answers, so a lost pin
  // fails the expectation instead of passing as a live signal.
  return -2;
}

// The values sit on both sides of width 6, where the wide forms begin, and of the 32-bit and
// 64-bit word boundaries.
const unsigned kWidths[] = {1, 2, 5, 6, 7, 16, 31, 32, 33, 63, 64, 65};

// ---------------------------------------------------------------------------------------------
// The simulator's comparator
// ---------------------------------------------------------------------------------------------

TEST(CompareSim, LessThanPlusCarryInOnRandomValues) {
  std::mt19937_64 rng(17);
  for (unsigned w : {1u, 7u, 31u, 32u, 33u, 63u}) {
    for (int cin = 0; cin < 2; ++cin) {
      NB nb;
      auto a = nb.bus("a", w), b = nb.bus("b", w);
      nb.out("y", nb.lt(a, b, cin ? VCC : GND));
      // One word per signal carries 64 input vectors, with bit p of each word belonging to vector
      // p.
      SIM_NETLIST sim(*nb.nl, 1);
      std::vector<uint64_t> va(64), vb(64);
      for (unsigned p = 0; p < 64; ++p) {
        const uint64_t m = w >= 64 ? ~0ull : (1ull << w) - 1;
        va[p] = rng() & m;
        // Vectors 0, 4, 8 and so on use equal operands. Only there do < and <= differ, and random
        // 33-bit values would almost never be equal, so the carry-in would go untested without
        // them.
        vb[p] = (p % 4 == 0) ? va[p] : rng() & m;
      }
      // Turns values per vector into words per pin. If va[3] is 5, binary 101, then bit 3 is set
      // in the words of a_0 and a_2 and clear in the word of a_1.
      for (unsigned i = 0; i < w; ++i) {
        uint64_t wa = 0, wb = 0;
        for (unsigned p = 0; p < 64; ++p) {
          wa |= ((va[p] >> i) & 1) << p;
          wb |= ((vb[p] >> i) & 1) << p;
        }
        sim.input_words(sim.find_input(numbered("a_", i)))[0] = wa;
        sim.input_words(sim.find_input(numbered("b_", i)))[0] = wb;
      }
      sim.reset();
      sim.settle();
      const uint64_t got = sim.output_words(sim.find_output("y"))[0];
      for (unsigned p = 0; p < 64; ++p) {
        const bool want = cin ? va[p] <= vb[p] : va[p] < vb[p];
        EXPECT_EQ((got >> p) & 1, want ? 1u : 0u) << "w=" << w << " cin=" << cin << " p=" << p;
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Lowering
// ---------------------------------------------------------------------------------------------

enum FORM { RAW, CHAIN, ADDER };
// One family and option setting, with the form it must lead to. The table is crossed with the
// widths and with three kinds of carry-in.
struct LOWER_CASE {
  const char* name;
  DEV_FAMILY_ENUM family;  // 0: no family record
  // Passed to implement_compares. In the table it outranks the other choices: family 2 loses its
  // chain and family 8 its adder, even with the adder switch on.
  bool simple;
  bool allow_adder;
  FORM wide_form;  // what a comparator of width 6 or more with distinct real inputs becomes
};

const LOWER_CASE kLowerCases[] = {
    {"no_family", 0, false, false, RAW},
    {"chain_family", 2, false, false, CHAIN},
    {"chain_family_simple", 2, true, false, RAW},
    {"chain_family_with_cascade_out", 45, false, false, CHAIN},
    {"q6_one_bit_family", 44, false, false, RAW},
    {"pellmar_no_adder_switch", 8, false, false, RAW},
    {"pellmar_with_adder_switch", 8, false, true, ADDER},
    {"pellmar_simple", 8, true, true, RAW},
};

TEST(CompareLowering, EveryFormKeepsTheFunction) {
  for (const LOWER_CASE& c : kLowerCases) {
    // Written for both values because the rows share one test, where a switch left on by one row
    // would still hold for the next.
    cfg_set_value("rtl_allow_add_for_compare", c.allow_adder ? "on" : "off");
    for (unsigned w : kWidths) {
      for (int cin_kind = 0; cin_kind < 3; ++cin_kind) {  // GND, VCC, a live signal
        SCOPED_TRACE(std::string(c.name) + " w=" + std::to_string(w) + " cin=" + std::to_string(cin_kind));
        NB nb;
        auto a = nb.bus("a", w), b = nb.bus("b", w);
        S cin = cin_kind == 0 ? GND : cin_kind == 1 ? VCC : nb.in("ci");
        nb.out("y", nb.lt(a, b, cin));
        // A second comparator with swapped operands and an inverted reader. With a GND carry-in z
        // is NOT (B < A), that is A <= B, so the rewrite has to keep the polarity of its readers.
        nb.out("z", ~nb.lt(b, a, cin));
        auto before = clone_netlist(*nb.nl);
        RTL_FAMILY_INFO fam(c.family);
        RTL_OPERATOR op;
        // Without a family the pointer keeps the value the constructor gave it, which is the
        // setting of the no_family row.
        if (c.family) op.m_fam_info = &fam;
        // The return value is the number of comparators lowered, here those behind y and z.
        EXPECT_EQ(op.implement_compares(nb.nl.get(), c.simple), 2);
        EXPECT_TRUE(expect_same_function(*before, *nb.nl));
        EXPECT_EQ(count_ops(*nb.nl, CDB_OPER_LESS_THAN), 0u);
        // Below width 6 the family and the switches make no difference: the result is plain gates.
        const FORM form = w >= 6 ? c.wide_form : RAW;
        // A chain uses one cell per bit, and there are two comparators: width 7 gives 14 cells.
        EXPECT_EQ(count_cells(*nb.nl), form == CHAIN ? 2 * w : 0u);
        EXPECT_EQ(count_ops(*nb.nl, CDB_OPER_ADDITION) > 0, form == ADDER);
      }
    }
  }
}

TEST(CompareLowering, ConstantInputsKeepNarrowOrConstantComparatorsOffTheChain) {
  // A constant operand bit, or width 5, gives raw comb even on a chain family.
  for (int variant = 0; variant < 2; ++variant) {
    NB nb;
    const unsigned w = variant ? 5 : 8;
    auto a = nb.bus("a", w), b = nb.bus("b", w);
    // Width 8 alone would qualify for the chain on family 2, so the single constant bit is what
    // rules it out. Input pin a_3 still exists but no longer feeds the comparator.
    if (!variant) a[3] = VCC;
    nb.out("y", nb.lt(a, b, GND));
    auto before = clone_netlist(*nb.nl);
    RTL_FAMILY_INFO fam(2);
    RTL_OPERATOR op;
    op.m_fam_info = &fam;
    EXPECT_EQ(op.implement_compares(nb.nl.get(), false), 1);
    EXPECT_TRUE(expect_same_function(*before, *nb.nl));
    EXPECT_EQ(count_cells(*nb.nl), 0u);
  }
}

// implement_compares gives plain gates at width 1, so the adder and chain forms are reached here
// by calling them directly. This covers their smallest case, where the lowest bit is also the
// highest.
TEST(CompareLowering, SingleBitFormsCalledDirectly) {
  for (int form = 0; form < 2; ++form) {
    for (int cin_kind = 0; cin_kind < 3; ++cin_kind) {
      NB nb;
      S cin = cin_kind == 0 ? GND : cin_kind == 1 ? VCC : nb.in("ci");
      CDB_SGATE_OPERATOR* cmp = nullptr;
      nb.out("y", nb.lt({nb.in("a")}, {nb.in("b")}, cin, &cmp));
      auto before = clone_netlist(*nb.nl);
      RTL_FAMILY_INFO fam(2);
      RTL_OPERATOR op;
      op.m_fam_info = &fam;
      if (form == 0) {
        opt_compare_to_adder(cmp, nb.nl.get());
      } else {
        op.compare_to_carry_chain(cmp, nb.nl.get());
        EXPECT_EQ(count_cells(*nb.nl), 1u);
      }
      // The rewrite moves the readers to the new logic but leaves the old operator behind. The
      // sweep below can delete it, so cmp must not be used after that.
      EXPECT_FALSE(cmp->has_fanout());
      nb.nl->prepare_for_use();
      nb.nl->sweep();
      EXPECT_TRUE(expect_same_function(*before, *nb.nl)) << form << " " << cin_kind;
    }
  }
}

TEST(CompareLowering, NoComparatorsNoChangeAndChainNeedsItsFamily) {
  NB nb;
  nb.out("y", nb.comb(CDB_COMB_AND, {nb.in("a"), nb.in("b")}));
  RTL_OPERATOR op;
  EXPECT_EQ(op.implement_compares(nb.nl.get(), false), 0);
  NB nb2;
  CDB_SGATE_OPERATOR* cmp = nullptr;
  nb2.out("y", nb2.lt(nb2.bus("a", 6), nb2.bus("b", 6), GND, &cmp));
  // Family 8 has no such carry chain, so a direct call must stop at its precondition.
  // implement_compares tests the family first and never gets that far.
  RTL_FAMILY_INFO fam(8);
  op.m_fam_info = &fam;
  EXPECT_EQ(internal_error_of([&] { op.compare_to_carry_chain(cmp, nb2.nl.get()); }),
            "m_fam_info->use_zorvane_carry()");
  // The gate form reads its operands as unsigned. A signed comparator must be refused, as the top
  // bit would otherwise count as a large positive weight.
  cmp->set_signed(true);
  EXPECT_EQ(internal_error_of([&] { opt_compare_to_comb(cmp, nb2.nl.get()); }), "!compare->is_signed()");
}

TEST(CompareLowering, SmallComparatorsToLogic) {
  // No fanout: left alone. Two real inputs: lowered. Three: kept.
  for (int variant = 0; variant < 3; ++variant) {
    NB nb;
    CDB_SGATE_OPERATOR* cmp = nullptr;
    // What counts is the number of real inputs, not the width. Variant 1 compares 2 + a0 with 2 *
    // b1 and has two of them; variant 2 puts b0 in the low bit of B and reaches three, which is
    // too many.
    std::vector<S> a = {nb.in("a0"), VCC}, b = {variant == 2 ? nb.in("b0") : GND, nb.in("b1")};
    S y = nb.lt(a, b, GND, &cmp);
    if (variant) nb.out("y", y);
    auto before = clone_netlist(*nb.nl);
    RTL_OPERATOR op;
    const bool lowered = op.less_than_comparator_to_logic(cmp, nb.nl.get());
    EXPECT_EQ(lowered, variant == 1);
    nb.nl->prepare_for_use();
    nb.nl->sweep();
    EXPECT_TRUE(expect_same_function(*before, *nb.nl));
  }
  // Equality comparators of few inputs, or with a constant operand.
  for (int variant = 0; variant < 2; ++variant) {
    NB nb;
    CDB_SGATE_OPERATOR* eq = nb.op(CDB_OPER_EQUAL, "eq");
    const unsigned w = 12;
    NB::port_in(eq, CDB_OPER_PORT_TYPE_A, nb.bus("a", w));
    // Two buses give 24 real inputs and the comparator is kept; against the constant only 12 are
    // left and it is lowered.
    NB::port_in(eq, CDB_OPER_PORT_TYPE_B, variant ? constant(0x5A5, w) : nb.bus("b", w));
    nb.out("y", NB::port_out(eq, CDB_OPER_PORT_TYPE_O, 1)[0]);
    auto before = clone_netlist(*nb.nl);
    RTL_OPERATOR op;
    EXPECT_EQ(op.equal_comparator_to_logic(eq, nb.nl.get()), variant == 1);
    nb.nl->prepare_for_use();
    nb.nl->sweep();
    EXPECT_TRUE(expect_same_function(*before, *nb.nl));
  }
}

// ---------------------------------------------------------------------------------------------
// Silly comparators
// ---------------------------------------------------------------------------------------------

struct SILLY_CASE {
  const char* name;
  // Builds the design (outputs "y" and maybe more) in nb.
  std::function<void(NB& nb)> build;
  int y_constant;   // what output y reads afterwards: 0/1 constant, -1 a live signal
  int comparators;  // comparators left afterwards
};

// Each row pairs a comparator with what one call of simplify_silly_comparators must leave. The
// stuck rows follow from the range: no A is below 0, 0 <= B holds for each B, and 2^64 - 1 is
// below no 64-bit B. Operators without readers are counted too, which is why the row without
// fanout expects one.
std::vector<SILLY_CASE> silly_cases() {
  return {
      {"self_cin_gnd", [](NB& nb) { auto x = nb.bus("x", 8); nb.out("y", nb.lt(x, x, GND)); }, 0, 0},
      {"self_cin_vcc", [](NB& nb) { auto x = nb.bus("x", 8); nb.out("y", nb.lt(x, x, VCC)); }, 1, 0},
      {"b_all_gnd", [](NB& nb) { nb.out("y", nb.lt(nb.bus("a", 33), constant(0, 33), GND)); }, 0, 0},
      {"a_all_gnd_cin_vcc", [](NB& nb) { nb.out("y", nb.lt(constant(0, 33), nb.bus("b", 33), VCC)); }, 1, 0},
      {"a_all_vcc", [](NB& nb) { nb.out("y", nb.lt(constant(~0ull, 64), nb.bus("b", 64), GND)); }, 0, 0},
      // A bound one off the stuck value is no longer stuck: it becomes gates.
      {"b_is_one", [](NB& nb) { nb.out("y", nb.lt(nb.bus("a", 32), constant(1, 32), GND)); }, -1, 0},
      {"a_all_vcc_but_one", [](NB& nb) { nb.out("y", nb.lt(constant(~1ull, 64), nb.bus("b", 64), GND)); }, -1, 0},
      {"two_bit_real", [](NB& nb) { nb.out("y", nb.lt(nb.bus("a", 2), nb.bus("b", 2), GND)); }, -1, 0},
      {"three_bit_real_stays", [](NB& nb) { nb.out("y", nb.lt(nb.bus("a", 3), nb.bus("b", 3), GND)); }, -1, 1},
      {"wide_real_stays", [](NB& nb) { nb.out("y", nb.lt(nb.bus("a", 65), nb.bus("b", 65), VCC)); }, -1, 1},
      {"sum_contains_b",
       [](NB& nb) {
         // A = B + X of 8-bit values on 9 bits: A >= B always.
         auto b = nb.bus("b", 8), x = nb.bus("x", 8);
         // The ninth bit keeps the carry of the sum. On 8 bits 200 + 100 would wrap to 44, which
         // is below 200, and the comparison would no longer be stuck at 0.
         b.push_back(GND);
         x.push_back(GND);
         CDB_SGATE_OPERATOR* add = nb.op(CDB_OPER_ADDITION, "add");
         NB::port_in(add, CDB_OPER_PORT_TYPE_A, b);
         NB::port_in(add, CDB_OPER_PORT_TYPE_B, x);
         auto sum = NB::port_out(add, CDB_OPER_PORT_TYPE_O, 9);
         nb.out("y", nb.lt(sum, b, GND));
         // A second reader keeps the adder in use once the comparison has become constant.
         nb.out("s", sum[8]);
       },
       0, 0},
      {"no_fanout_untouched",
       [](NB& nb) {
         auto x = nb.bus("x", 4);
         // With a reader this would fold to 1, as x <= x holds. Nothing reads it, so the pass has
         // to leave it in place.
         nb.lt(x, x, VCC);
         nb.out("y", x[0]);
       },
       -1, 1},
      {"fragmented",
       [](NB& nb) {
         auto a = nb.bus("a", 6), b = nb.bus("b", 6);
         // The upper half of A is the constant 101, so A lies between 40 and 47 and the result
         // still depends on B. This pass leaves the comparator whole; splitting it is tested on
         // its own below.
         a[3] = VCC;
         a[4] = GND;
         a[5] = VCC;
         nb.out("y", nb.lt(a, b, nb.in("ci")));
       },
       -1, 1},
  };
}

TEST(SillyComparators, CasesAndTheirBoundaries) {
  for (const SILLY_CASE& c : silly_cases()) {
    SCOPED_TRACE(c.name);
    NB nb;
    c.build(nb);
    auto before = clone_netlist(*nb.nl);
    RTL_OPERATOR op;
    // No sweep follows in this test, so the counts show what the pass itself leaves behind.
    op.simplify_silly_comparators(nb.nl.get());
    EXPECT_TRUE(expect_same_function(*before, *nb.nl));
    EXPECT_EQ(pin_constant(*nb.nl, "y"), c.y_constant);
    EXPECT_EQ(count_ops(*nb.nl, CDB_OPER_LESS_THAN), static_cast<unsigned>(c.comparators));
  }
}

TEST(SillyComparators, SignExtensionAndSplitOnTheirOwn) {
  {
    NB nb;
    auto a = nb.bus("a", 5), b = nb.bus("b", 5);
    // Bits 5 to 7 repeat bit 4 on both sides. If the two sign bits are equal the copies cancel
    // out; if they differ, bit 4 already decides. For example 01111 < 10000 gives the same answer
    // on 5 bits (15 < 16) as on 8 (15 < 240).
    for (int k = 0; k < 3; ++k) {
      a.push_back(a[4]);
      b.push_back(b[4]);
    }
    CDB_SGATE_OPERATOR* cmp = nullptr;
    nb.out("y", nb.lt(a, b, GND, &cmp));
    auto before = clone_netlist(*nb.nl);
    RTL_OPERATOR op;
    EXPECT_TRUE(op.remove_compare_sign_extension(cmp));
    EXPECT_TRUE(expect_same_function(*before, *nb.nl));
    for (unsigned i = 5; i < 8; ++i) EXPECT_TRUE(cmp->get_port(CDB_OPER_PORT_TYPE_A)->get_iterm(i)->is_gnd());
    // Bit 4 itself must survive, as it now decides alone for the copies above it.
    EXPECT_FALSE(cmp->get_port(CDB_OPER_PORT_TYPE_A)->get_iterm(4)->is_gnd());
    // The copies are gone, so a second call finds nothing to do and says so. A caller can rely on
    // the result to tell whether anything changed.
    EXPECT_FALSE(op.remove_compare_sign_extension(cmp));
  }
  {
    NB nb;
    auto a = nb.bus("a", 3), b = nb.bus("b", 6);
    a.push_back(VCC);
    a.push_back(GND);
    a.push_back(VCC);
    CDB_SGATE_OPERATOR* cmp = nullptr;
    nb.out("y", nb.lt(a, b, nb.in("ci"), &cmp));
    auto before = clone_netlist(*nb.nl);
    // The cut falls at bit 3, between real and constant bits. The parts add up to the whole
    // because A < B + cin equals the same comparison on the upper halves with the result of the
    // lower halves as carry-in: equal upper halves pass that result on, unequal ones overrule it.
    EXPECT_TRUE(opt_split_fragmented_compare(cmp, nb.nl.get()));
    nb.nl->prepare_for_use();
    nb.nl->sweep();
    EXPECT_TRUE(expect_same_function(*before, *nb.nl));
    EXPECT_EQ(count_ops(*nb.nl, CDB_OPER_LESS_THAN), 2u);
    for (CDB_SGATE_NODE* n : nb.nl->get_nodes())
      if (sutil_is_a_less_than_op(n)) {
        EXPECT_EQ(n->cast_to_operator()->get_port(CDB_OPER_PORT_TYPE_A)->get_width(), 3u);
      }
  }
  {
    NB nb;
    CDB_SGATE_OPERATOR* cmp = nullptr;
    nb.out("y", nb.lt(nb.bus("a", 4), nb.bus("b", 4), GND, &cmp));
    // A cut at bit 4 of a 4-bit comparator would leave the upper part empty, so the position must
    // lie below the width.
    EXPECT_EQ(internal_error_of([&] { opt_split_compare(cmp, 4, nb.nl.get()); }), "Illegal argument to comp split");
  }
}

// ---------------------------------------------------------------------------------------------
// Gates fed by comparators
// ---------------------------------------------------------------------------------------------

struct FED_CASE {
  const char* name;
  CDB_COMB_TYPE type;
  bool inv_first, inv_second;
  int y_constant;  // -1 live
};

// The two comparisons are never both 1. Hence their AND is 0, the OR of their inversions is 1, XOR
// equals OR, and an AND with one input inverted is just the other comparison. Both inverted in an
// AND means X equals Y.
const FED_CASE kOppositeCases[] = {
    {"xor", CDB_COMB_XOR, false, false, -1},      {"xor_one_inverted", CDB_COMB_XOR, true, false, -1},
    {"or", CDB_COMB_OR, false, false, -1},        {"or_inverted", CDB_COMB_OR, true, true, 1},
    {"and_both", CDB_COMB_AND, false, false, 0},  {"and_second_inverted", CDB_COMB_AND, false, true, -1},
    {"and_first_inverted", CDB_COMB_AND, true, false, -1}, {"and_both_inverted", CDB_COMB_AND, true, true, -1},
};

// The netlist after the rewrite, written as text to compare runs.
std::string shape_of(const CDB_SGATE_NETLIST& nl) {
  // Writes a line per node in netlist order: its type, then the id of the driver of each input,
  // with "!" for an inversion. A constant of either value is written as "c". Since ids take part,
  // equal texts mean that the nodes were also created in the same order.
  std::string s;
  for (CDB_SGATE_NODE* n : nl.get_nodes()) {
    s += std::to_string(n->get_sgate_type()) + ":";
    for (CDB_SGATE_ITERM* t : n->iterms())
      s += (t->get_source() ? std::to_string(t->get_source()->get_my_node()->get_id()) : "c") +
           (t->is_inverted() ? "!" : "") + ",";
    s += "\n";
  }
  return s;
}

TEST(ComparatorFedLogic, OppositePairsWhateverTheVerboseSwitch) {
  for (const FED_CASE& c : kOppositeCases) {
    for (unsigned w : {1u, 4u, 32u}) {
      std::string shapes[2];
      for (int verbose = 0; verbose < 2; ++verbose) {
        SCOPED_TRACE(std::string(c.name) + " w=" + std::to_string(w) + " verbose=" + std::to_string(verbose));
        // Generated names start afresh for both runs, so that the verbose switch is the one
        // difference between them.
        sutil_reset_synthesized_names();
        NB nb;
        auto x = nb.bus("x", w), y = nb.bus("y", w);
        S p = nb.lt(x, y, GND), q = nb.lt(y, x, GND);
        CDB_SGATE_OPERATOR* cmp = p.o->get_my_node()->cast_to_operator();
        S g = nb.comb(c.type, {c.inv_first ? ~p : p, c.inv_second ? ~q : q});
        nb.out("o", g);
        // An inverted second reader on the same gate, so the replacement must serve both
        // polarities.
        nb.out("on", ~g);
        auto before = clone_netlist(*nb.nl);
        RTL_OPERATOR op;
        op.m_verbose = static_cast<uint8_t>(verbose);
        EXPECT_TRUE(op.simplify_comb_fed_by_compare(cmp, nb.nl.get()));
        nb.nl->prepare_for_use();
        nb.nl->sweep();
        EXPECT_TRUE(expect_same_function(*before, *nb.nl));
        if (c.y_constant >= 0) {
          EXPECT_EQ(pin_constant(*nb.nl, "o"), c.y_constant);
        }
        shapes[verbose] = shape_of(*nb.nl);
      }
      // The verbose switch may add messages but must not influence which logic is built.
      EXPECT_EQ(shapes[0], shapes[1]) << c.name;
    }
  }
}

TEST(ComparatorFedLogic, RangeInsideAnAnd) {
  // AND of X < Y, Y < Z and a third comparison of X and Z.
  struct RANGE_CASE {
    const char* name;
    bool inv_pair;   // both of the pair inverted
    bool inv_third;
    bool mixed;      // the pair with different polarities: no change
    int y_constant;
  };
  // From X < Y and Y < Z follows X < Z, so the third input is redundant, or its inversion makes
  // the AND 0. The inverted pair gives X >= Y >= Z and the roles swap. Mixed polarities prove
  // nothing: with Y = 3, X = 1 and Z = 2 give X < Z, while X = 2 and Z = 1 do not.
  const RANGE_CASE cases[] = {
      {"implied", false, false, false, -1},
      {"contradicted", false, true, false, 0},
      {"inverted_pair_implied", true, true, false, -1},
      {"inverted_pair_contradicted", true, false, false, 0},
      {"mixed_polarities", false, false, true, -1},
  };
  for (const RANGE_CASE& c : cases) {
    for (unsigned w : {1u, 31u, 33u}) {
      SCOPED_TRACE(std::string(c.name) + " w=" + std::to_string(w));
      NB nb;
      auto x = nb.bus("x", w), y = nb.bus("y", w), z = nb.bus("z", w);
      S u = nb.lt(x, y, GND), v = nb.lt(y, z, GND), t = nb.lt(x, z, GND);
      CDB_SGATE_NODE* gate = nullptr;
      // The mixed flag flips the second input relative to the first, whatever the polarity of the
      // pair.
      S pu = c.inv_pair ? ~u : u, pv = (c.inv_pair != c.mixed) ? ~v : v, pt = c.inv_third ? ~t : t;
      S g = nb.comb(CDB_COMB_AND, {pu, pv, pt});
      gate = g.o->get_my_node();
      nb.out("o", g);
      auto before = clone_netlist(*nb.nl);
      RTL_OPERATOR op;
      EXPECT_EQ(op.simplify_compare_range_in_and(gate), !c.mixed);
      nb.nl->prepare_for_use();
      nb.nl->sweep();
      EXPECT_TRUE(expect_same_function(*before, *nb.nl));
      if (c.y_constant >= 0) {
        EXPECT_EQ(pin_constant(*nb.nl, "o"), c.y_constant);
      }
    }
  }
}

TEST(ComparatorFedLogic, ConstantMovesIntoPortA) {
  // X < C becomes NOT (C - 1 < X); X < 0 stays constant 0; C < X is left as it is.
  struct MOVE_CASE {
    uint64_t c;
    bool constant_in_a;
    bool changed;
  };
  // X < 5 becomes NOT (4 < X). Zero needs its own treatment, because C - 1 would wrap to all ones
  // and NOT (all ones < X) is constant 1 instead of 0. Narrow widths cut the constant: 5 on one
  // bit is 1.
  const MOVE_CASE cases[] = {{5, false, true}, {0, false, true}, {1, false, true}, {~0ull, false, true},
                             {5, true, false}};
  for (const MOVE_CASE& m : cases) {
    for (unsigned w : {1u, 31u, 32u, 33u, 63u, 64u, 65u}) {
      SCOPED_TRACE("c=" + std::to_string(m.c) + " w=" + std::to_string(w));
      NB nb;
      auto x = nb.bus("x", w);
      CDB_SGATE_OPERATOR* cmp = nullptr;
      S r = m.constant_in_a ? nb.lt(constant(m.c, w), x, GND, &cmp) : nb.lt(x, constant(m.c, w), GND, &cmp);
      nb.out("o", r);
      // The move inverts the comparison, so a plain and an inverted reader both have to be
      // corrected.
      nb.out("on", ~r);
      auto before = clone_netlist(*nb.nl);
      EXPECT_EQ(opt_move_compare_constant_to_a(cmp), m.changed);
      // The relation changes through the constant and the inversion, not by turning < into <= with
      // the carry-in.
      EXPECT_TRUE(sutil_fetch_cin_iterm(cmp)->is_gnd());
      EXPECT_TRUE(expect_same_function(*before, *nb.nl));
    }
  }
}

TEST(ComparatorFedLogic, RangeStepReportsAndNeverChangesTheFunction) {
  // lo < X and X <= hi on one bus, with the bounds equal, one apart and apart.
  struct BOUNDS {
    uint64_t lo, hi;
  };
  // The accepted values are none for (5, 5), just 6 for (5, 6), 1 to 9 for (0, 9) and none for (7,
  // 6), where the bounds cross.
  for (const BOUNDS& bd : {BOUNDS{5, 5}, BOUNDS{5, 6}, BOUNDS{0, 9}, BOUNDS{7, 6}}) {
    for (unsigned w : {4u, 32u, 33u}) {
      NB nb;
      auto x = nb.bus("x", w);
      S above = nb.lt(constant(bd.lo, w), x, GND);
      S at_most = nb.lt(x, constant(bd.hi, w), VCC);
      nb.out("o", nb.comb(CDB_COMB_AND, {above, at_most}));
      auto before = clone_netlist(*nb.nl);
      cfg_set_value("rtl_verbose", "on");
      RTL_OPERATOR op;
      // False means that the step made no change; with the verbose setting on it may still report
      // what it found.
      EXPECT_FALSE(op.merge_compares_feeding_and2(nb.nl.get()));
      EXPECT_TRUE(expect_same_function(*before, *nb.nl));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Signed compares from Yosys JSON, end to end
// ---------------------------------------------------------------------------------------------

std::string bits_json(unsigned first, unsigned w) {
  // A list of consecutive net numbers: first 2 and width 4 give [2, 3, 4, 5].
  std::string s = "[";
  for (unsigned i = 0; i < w; ++i) s += (i ? ", " : "") + std::to_string(first + i);
  return s + "]";
}
std::string bin32(unsigned v) {
  // Yosys writes cell parameters as bit strings with the highest bit first, so 1 becomes 31 zeros
  // and a one.
  std::string s;
  for (int i = 31; i >= 0; --i) s += ((v >> i) & 1) ? '1' : '0';
  return s;
}

TEST(SignedCompares, FromYosysJsonThroughTheRoundOfPasses) {
  for (const char* type : {"$lt", "$le", "$gt", "$ge"}) {
    for (unsigned w : {1u, 4u, 31u, 32u, 33u, 64u}) {
      SCOPED_TRACE(std::string(type) + " w=" + std::to_string(w));
      // A module with a single signed cell. The nets of a, b and y follow each other: for w = 4, a
      // has 2 to 5, b has 6 to 9 and y is 10.
      const std::string text =
          std::string("{\"modules\": {\"top\": {\"ports\": {") + "\"a\": {\"direction\": \"input\", \"bits\": " +
          bits_json(2, w) + "}, \"b\": {\"direction\": \"input\", \"bits\": " + bits_json(2 + w, w) +
          "}, \"y\": {\"direction\": \"output\", \"bits\": [" + std::to_string(2 + 2 * w) +
          "]}}, \"cells\": {\"c\": {\"type\": \"" + type + "\", \"parameters\": {\"A_SIGNED\": \"" + bin32(1) +
          "\", \"B_SIGNED\": \"" + bin32(1) + "\", \"A_WIDTH\": \"" + bin32(w) + "\", \"B_WIDTH\": \"" + bin32(w) +
          "\", \"Y_WIDTH\": \"" + bin32(1) + "\"}, \"connections\": {\"A\": " + bits_json(2, w) +
          ", \"B\": " + bits_json(2 + w, w) + ", \"Y\": [" + std::to_string(2 + 2 * w) + "]}}}, \"netnames\": {}}}}";
      auto nl = cdb_read_yosys_json(text, "inline.json", "");
      auto before = clone_netlist(*nl);
      RTL_FAMILY_INFO fam(2);
      RTL_OPERATOR op;
      op.m_fam_info = &fam;
      // Same order as in a full run: simplify first, then lower what is left. The lowering must
      // reach every remaining comparator, as the count below expects none.
      op.simplify_silly_comparators(nl.get());
      op.implement_compares(nl.get(), false);
      EXPECT_EQ(count_ops(*nl, CDB_OPER_LESS_THAN), 0u);
      // Both netlists come from the same reader, so this cannot show an error made while reading
      // the signed cell. The comparison with C++ integers below covers that part.
      EXPECT_TRUE(expect_same_function(*before, *nl));
      // And against the signed order itself.
      SIM_NETLIST sim(*nl, 1);
      std::mt19937_64 rng(w);
      std::vector<int64_t> va(64), vb(64);
      // Keeps the low w bits and reads them as two's complement. For w = 4 the raw value 13 has
      // bit 3 set and becomes 13 - 16 = -3. Width 64 returns early, since a shift by 64 is
      // undefined.
      auto sx = [w](uint64_t v) {
        if (w >= 64) return static_cast<int64_t>(v);
        v &= (1ull << w) - 1;
        return (v >> (w - 1)) & 1 ? static_cast<int64_t>(v) - static_cast<int64_t>(1ull << w) : static_cast<int64_t>(v);
      };
      for (unsigned p = 0; p < 64; ++p) {
        va[p] = sx(rng());
        // Equal operands in every fifth vector tell $lt from $le and $gt from $ge.
        vb[p] = p % 5 == 0 ? va[p] : sx(rng());
      }
      // A one-bit port has a pin with the plain port name; wider ports have an index, as in a[3].
      auto pin = [w](const char* bus, unsigned i) { return w == 1 ? std::string(bus) : std::string(bus) + "[" + std::to_string(i) + "]"; };
      for (unsigned i = 0; i < w; ++i) {
        uint64_t wa = 0, wb = 0;
        for (unsigned p = 0; p < 64; ++p) {
          wa |= ((static_cast<uint64_t>(va[p]) >> i) & 1) << p;
          wb |= ((static_cast<uint64_t>(vb[p]) >> i) & 1) << p;
        }
        // Has to stop the test here, because a missing pin gives a negative index that the next
        // line would use to reach the input words.
        ASSERT_GE(sim.find_input(pin("a", i)), 0) << pin("a", i);
        sim.input_words(sim.find_input(pin("a", i)))[0] = wa;
        sim.input_words(sim.find_input(pin("b", i)))[0] = wb;
      }
      sim.reset();
      sim.settle();
      const uint64_t got = sim.output_words(sim.find_output("y"))[0];
      const std::string t = type;
      for (unsigned p = 0; p < 64; ++p) {
        const bool want = t == "$lt" ? va[p] < vb[p] : t == "$le" ? va[p] <= vb[p] : t == "$gt" ? va[p] > vb[p] : va[p] >= vb[p];
        EXPECT_EQ((got >> p) & 1, want ? 1u : 0u) << p;
      }
    }
  }
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------------------------
// The comparator and shifter examples through the host program
// ---------------------------------------------------------------------------------------------

// Runs the host program with its arguments; its output, and its exit status in *status.
std::string run_tool(const std::vector<std::string>& args, int* status) {
  // The program comes first, followed by the arguments in the given order.
  std::vector<std::string> argv{GW_TOOL};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out;
  *status = plat_run_program(argv, &out);
  return out;
}

TEST(CompareShiftExamples, StandardRoundsKeepTheirFunction) {
  for (const char* name : {"compare_heavy.json", "shift_heavy.json"}) {
    SCOPED_TRACE(name);
    const std::string in = std::string(GW_SOURCE_DIR) + "/examples/" + name;
    const std::string out = std::string(GW_BINARY_DIR) + "/op_comp_example_" + name + ".gwn";
    int status = 0;
    const std::string log = run_tool({"--standard", in, "-o", out}, &status);
    // Without a successful run there is no result to compare, so the test ends here with the log
    // as its message.
    ASSERT_EQ(status, 0) << log;
    // The program itself judges the example: its equiv mode compares input and result, and exit
    // status 0 means that they agree. A failure here is recorded without stopping, so the result
    // file is still removed.
    const std::string verdict = run_tool({"equiv", in, out}, &status);
    EXPECT_EQ(status, 0) << verdict;
    std::remove(out.c_str());
  }
}

}  // namespace
