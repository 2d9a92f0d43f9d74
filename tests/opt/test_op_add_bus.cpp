// Adder bus repair: destinations and sources widened so that whole output buses feed whole
// operand buses, and carry copies turned into sum bits; each rewrite checked for function by the
// simulator (exhaustive up to 16 inputs, random above).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cfg_ini.h"
#include "opt_op_add.h"
#include "opt_operator.h"
#include "test_op_add_net.h"

using namespace add_test;

namespace {

bool repair(CDB_SGATE_NETLIST* nl) {
  RTL_ADDER adder(nullptr, nullptr);
  return adder.improve_adder_buses(nl);
}

// S (width ws) feeds D's A bits 0.. from its bit k upward; S's low bits have users of their own.
struct DEST {
  unsigned ws, k;
  bool inverted;    // D reads the bus inverted
  bool subtractor;  // S is in the one-bit-wider subtractor form
};

TEST(AdderBusRepair, DestinationTakesInTheSourcesLowBits) {
  for (const DEST& c : {DEST{2, 1, false, false}, DEST{8, 2, false, false}, DEST{8, 2, true, false}, DEST{8, 3, false, true},
                        DEST{31, 1, false, false}, DEST{33, 1, true, false}, DEST{64, 32, false, false},
                        DEST{65, 33, false, true}, DEST{65, 1, false, false}}) {
    NET n;
    const unsigned s = c.subtractor ? 1 : 0;
    BUS a = n.bus("a", c.ws - s), b = n.bus("b", c.ws - s);
    if (c.subtractor) {
      for (SIGNAL& x : b) x = ~x;
      a.insert(a.begin(), kVcc);
      b.insert(b.begin(), kVcc);
    }
    CDB_SGATE_NODE* src = n.add(a, b, c.ws);
    const unsigned wd = c.ws - c.k - s;
    BUS x;
    for (unsigned i = 0; i < wd; ++i) x.push_back(c.inverted ? ~NET::o(src, c.k + s + i) : NET::o(src, c.k + s + i));
    CDB_SGATE_NODE* dst = n.add(x, n.bus("y", wd), wd);
    n.outs("d", NET::obus(dst));
    for (unsigned j = s; j < c.k + s; ++j) n.out(numbered("low", j), NET::o(src, j));
    CDB_SGATE_NETLIST* nl = n.nl();
    bool changed = false;
    ASSERT_TRUE(keeps_function(nl, [&] { changed = repair(nl); }, false)) << c.ws << "/" << c.k;
    EXPECT_TRUE(changed) << c.ws << "/" << c.k;
    EXPECT_EQ(width(dst, CDB_OPER_PORT_TYPE_O), wd + c.k) << c.ws << "/" << c.k;
    // The users of S's low bits read D now.
    for (unsigned j = s; j < c.k + s; ++j) EXPECT_FALSE(NET::o(src, j).m_src->has_fanout_greater_than(1));
  }
}

TEST(AdderBusRepair, KeepLocalLeavesADestinationFedByTwoAdderBuses) {
  NET n;
  CDB_SGATE_NODE* src = n.add(n.bus("a", 8), n.bus("b", 8), 8);
  CDB_SGATE_NODE* other = n.add(n.bus("p", 6), n.bus("q", 6), 6);
  CDB_SGATE_NODE* dst = n.add(NET::obus(src, 2), NET::obus(other), 6);
  n.outs("d", NET::obus(dst));
  n.outs("low", NET::obus(src, 0, 2));
  CDB_SGATE_NETLIST* nl = n.nl();
  cfg_set_value("opt_keep_bus_fixing_local", "on");
  ASSERT_TRUE(keeps_function(nl, [&] { repair(nl); }, false));
  cfg_unset_value("opt_keep_bus_fixing_local");
  EXPECT_EQ(width(dst, CDB_OPER_PORT_TYPE_O), 6u);
}

// D's A takes S's whole output from bit k upward; D's A bits below k come from elsewhere.
TEST(AdderBusRepair, SourceTakesInTheDestinationsLowBits) {
  struct SRC {
    unsigned ws, k;
    bool constant_low;
  };
  for (const SRC& c : {SRC{1, 1, false}, SRC{5, 3, false}, SRC{5, 2, true}, SRC{31, 1, false}, SRC{32, 1, true},
                       SRC{33, 32, false}, SRC{63, 2, false}, SRC{64, 1, false}}) {
    NET n;
    CDB_SGATE_NODE* src = n.add(n.bus("a", c.ws), n.bus("b", c.ws), c.ws);
    BUS x = c.constant_low ? BUS(c.k, kVcc) : n.bus("lo", c.k);
    if (c.constant_low) x[0] = kGnd;
    for (const SIGNAL& o : NET::obus(src)) x.push_back(o);
    CDB_SGATE_NODE* dst = n.add(x, n.bus("y", c.ws + c.k), c.ws + c.k);
    n.outs("d", NET::obus(dst));
    n.out("s_top", NET::o(src, c.ws - 1));
    CDB_SGATE_NETLIST* nl = n.nl();
    bool changed = false;
    ASSERT_TRUE(keeps_function(nl, [&] { changed = repair(nl); }, false)) << c.ws << "/" << c.k;
    EXPECT_TRUE(changed);
    EXPECT_EQ(width(src, CDB_OPER_PORT_TYPE_O), c.ws + c.k) << c.ws << "/" << c.k;
  }
}

// S = A + B with GND top bits: its top sum bit is the carry, read inverted on every upper bit
// of the next operand.
TEST(AdderBusRepair, InvertedCarryCopiesBecomeSumBits) {
  struct CARRY {
    unsigned m, w;        // S is m + 1 bits, the next operand w bits
    bool one_uninverted;  // one copy is read uninverted: nothing changes
    bool extra_reader;    // the carry has a reader outside the bus
  };
  for (const CARRY& c : {CARRY{1, 2, false, false}, CARRY{4, 8, false, false}, CARRY{4, 8, true, false},
                         CARRY{4, 6, false, true}, CARRY{31, 33, false, false}, CARRY{32, 64, false, false},
                         CARRY{63, 65, false, true}}) {
    NET n;
    BUS a, b = n.bus("b", c.m);
    for (const SIGNAL& s : n.bus("a", c.m)) a.push_back(~s);
    a.push_back(kGnd);
    b.push_back(kGnd);
    CDB_SGATE_NODE* src = n.add(a, b, c.m + 1);
    BUS x = NET::obus(src, 0, c.m);
    for (unsigned i = c.m; i < c.w; ++i) x.push_back(c.one_uninverted && i == c.w - 1 ? NET::o(src, c.m) : ~NET::o(src, c.m));
    CDB_SGATE_NODE* dst = n.add(x, n.bus("y", c.w), c.w);
    n.outs("d", NET::obus(dst));
    if (c.extra_reader) n.out("carry", NET::o(src, c.m));
    CDB_SGATE_NETLIST* nl = n.nl();
    ASSERT_TRUE(keeps_function(nl, [&] { repair(nl); }, false)) << c.m << "/" << c.w;
    EXPECT_EQ(width(src, CDB_OPER_PORT_TYPE_O), c.one_uninverted ? c.m + 1 : c.w) << c.m << "/" << c.w;
  }
}

// A subtractor-form adder {x, 1} + {NOT K, 1} with a constant K becomes x + (-K), alone and as
// the destination of a bus that the repair then widens.
TEST(AdderBusRepair, SubtractedConstantBecomesANegatedConstant) {
  struct SUBK {
    unsigned w;
    uint64_t k;
    bool constant_on_a;
  };
  for (const SUBK& c : {SUBK{2, 0, false}, SUBK{2, 1, true}, SUBK{5, 6, false}, SUBK{5, 0, true}, SUBK{33, 0x1234567, false},
                        SUBK{64, ~uint64_t{0}, false}, SUBK{65, 1, true}}) {
    for (bool as_destination : {false, true}) {
      NET n;
      BUS x;
      CDB_SGATE_NODE* src = nullptr;
      if (as_destination) {
        src = n.add(n.bus("p", c.w + 1), n.bus("q", c.w + 1), c.w + 1);
        x = NET::obus(src, 2);
        n.outs("low", NET::obus(src, 0, 2));
      } else {
        x = n.bus("x", c.w - 1);
      }
      x.insert(x.begin(), kVcc);
      BUS nk{kVcc};
      for (unsigned i = 0; i + 1 < c.w; ++i) nk.push_back(i < 64 && (c.k >> i & 1) ? kGnd : kVcc);
      CDB_SGATE_NODE* sub = c.constant_on_a ? n.add(nk, x, c.w) : n.add(x, nk, c.w);
      n.outs("d", NET::obus(sub, 1));
      CDB_SGATE_NETLIST* nl = n.nl();
      ASSERT_TRUE(keeps_function(nl, [&] {
        if (as_destination) EXPECT_TRUE(repair(nl));
        else EXPECT_TRUE(opt_subtractor_constant_to_adder(sub, nl));
      })) << c.w << " " << as_destination;
    }
  }
}

TEST(AdderBusRepair, CarryInDestinationStopsTheSearch) {
  NET n;
  CDB_SGATE_NODE* src = n.add(n.bus("a", 4), n.bus("b", 4), 4);
  CDB_SGATE_NODE* dst = n.add(n.bus("x", 3), n.bus("y", 3), 3, NET::o(src, 0));
  n.outs("d", NET::obus(dst));
  n.outs("s", NET::obus(src, 1));
  unsigned port = 0;
  SUTIL_BUS_INFO* no_info = nullptr;
  EXPECT_EQ(opt_find_bus_dest_adder(src, &port, no_info), nullptr);
  CDB_SGATE_NETLIST* nl = n.nl();
  ASSERT_TRUE(keeps_function(nl, [&] { EXPECT_FALSE(repair(nl)); }, false));
}

}  // namespace
