// Wiring helpers of the synthesis utilities.
#include <gtest/gtest.h>

#include <memory>

#include "cdb_netlist_io.h"
#include "sutil_netlist.h"
#include "sutil_ops.h"

namespace {
// Adds an input pin and returns its output term, which the tests wire up as a driver. The pin
// counts as a node in the totals checked below.
CDB_SGATE_OTERM* add_input(CDB_SGATE_NETLIST& nl, const char* name) {
  auto* io = new CDB_SGATE_IO(name, CDB_IO_INPUT);
  nl.add_node(io);
  return io->get_single_oterm();
}
}  // namespace

TEST(SutilNetlist, CopyFaninAndSourceComparison) {
  CDB_SGATE_NETLIST nl;
  CDB_SGATE_OTERM* a = add_input(nl, "a");
  auto* g = new CDB_SGATE_COMB(nullptr, CDB_COMB_AND);
  nl.add_node(g);
  CDB_SGATE_ITERM* x = g->insert_unordered_fanin(a, true);
  CDB_SGATE_ITERM* y = g->create_input_term();
  CDB_SGATE_ITERM* z = g->create_input_term();
  // The copy takes the inversion along with the source, so y becomes the inverse of a, just like
  // x.
  sutil_copy_fanin(x, y);
  EXPECT_EQ(y->get_source(), a);
  EXPECT_TRUE(y->is_inverted());
  EXPECT_TRUE(sutil_same_source(x, y));
  EXPECT_FALSE(sutil_opposite_source(x, y));
  // Now x reads a inverted and y reads it straight: one driver with different polarity, which
  // makes them opposite and no longer the same.
  y->toggle_inverted();
  EXPECT_TRUE(sutil_opposite_source(x, y));
  EXPECT_FALSE(sutil_same_source(x, y));
  // Constants: the same constant is the same source; VCC and GND are opposite.
  x->set_vcc();
  z->set_vcc();
  EXPECT_TRUE(sutil_same_source(x, z));
  // An inverted VCC counts as GND, so the comparison has to look at the value after inversion.
  z->toggle_inverted();
  EXPECT_TRUE(sutil_opposite_source(x, z));
  // z is an inverted VCC at this point, so the copy replaces y's connection to a and leaves it at
  // GND.
  sutil_copy_fanin(z, y);
  EXPECT_TRUE(y->is_gnd());
}

TEST(SutilNetlist, OperatorPortQueries) {
  CDB_SGATE_NETLIST nl;
  CDB_SGATE_OTERM* a = add_input(nl, "a");
  auto* op = new CDB_SGATE_OPERATOR("add", CDB_OPER_ADDITION);
  nl.add_node(op);
  // The carry-in port has no term yet, and the query answers null without creating one.
  EXPECT_EQ(sutil_fetch_cin_iterm(op), nullptr);
  CDB_SGATE_ITERM* cin = op->get_port(CDB_OPER_PORT_TYPE_CIN)->create_iterm(0);
  cin->set_gnd();
  EXPECT_EQ(sutil_fetch_cin_iterm(op), cin);
  // The three bits of A share one driver while B is constant throughout. With the grounded
  // carry-in that makes seven inputs, but only one distinct signal is counted.
  for (unsigned i = 0; i < 3; ++i) {
    op->get_port(CDB_OPER_PORT_TYPE_A)->create_iterm(i)->insert_fanin(a);
    op->get_port(CDB_OPER_PORT_TYPE_B)->create_iterm(i)->set_vcc();
    op->get_port(CDB_OPER_PORT_TYPE_O)->create_oterm(i);
  }
  EXPECT_TRUE(sutil_op_iport_is_constant(op, CDB_OPER_PORT_TYPE_B));
  EXPECT_FALSE(sutil_op_iport_is_constant(op, CDB_OPER_PORT_TYPE_A));
  EXPECT_EQ(sutil_count_real_op_inputs(op, 8), 1u);  // one distinct driven signal
  // The output terms of port O exist but nothing reads them; having terms is not the same as
  // having fanout.
  EXPECT_FALSE(sutil_op_has_some_fanout(op));
  CDB_SGATE_OTERM* cout = op->get_port(CDB_OPER_PORT_TYPE_COUT)->create_oterm(0);
  EXPECT_EQ(sutil_fetch_cout_oterm(op), cout);
}

TEST(SutilNetlist, IsolatedConesAreLeftToTheSweep) {
  CDB_SGATE_NETLIST nl;
  CDB_SGATE_OTERM* a = add_input(nl, "a");
  auto* g1 = new CDB_SGATE_COMB(nullptr, CDB_COMB_AND);
  nl.add_node(g1);
  g1->insert_unordered_fanin(a);
  g1->insert_unordered_fanin(a, true);
  auto* g2 = new CDB_SGATE_COMB(nullptr, CDB_COMB_XOR);
  nl.add_node(g2);
  g2->insert_unordered_fanin(g1->get_single_oterm());
  g2->insert_unordered_fanin(a);
  // The walk starts at g2 and goes on to g1, which has lost its only reader. That removes all
  // three readings of a: two in g1 and one in g2.
  sutil_isolate_orphaned_gates(g2->get_single_oterm(), &nl, false);
  EXPECT_FALSE(a->has_fanout());
  // The count is the pin and both gates. The gates are only cut loose here, so pointers to them
  // stay good until the sweep below, which leaves just the pin.
  EXPECT_EQ(nl.get_node_count(), 3u);  // nothing deleted yet
  EXPECT_EQ(cdb_check_netlist(&nl), "");
  nl.sweep();
  EXPECT_EQ(nl.get_node_count(), 1u);
}

// The walk back from an isolated cone stops at a black box: its inputs are observed whether or not
// its outputs are still read, so they keep their drivers.
TEST(SutilNetlist, IsolationStopsAtBlackBoxes) {
  auto nl = cdb_read_netlist_string(R"(gwn 1
netlist "t"
input 1 "a"
input 2 "b"
bbox 3 "u" module="m" outs=1 : 1.0
  port "d" in 1
  port "q" out 1
and 4 : 3.0 2.0
output 5 "o" : 4.0
end
)",
                                    "t");
  CDB_SGATE_NODE* box = nullptr;
  CDB_SGATE_NODE* gate = nullptr;
  CDB_SGATE_NODE* pin = nullptr;
  for (CDB_SGATE_NODE* n : nl->get_nodes()) {
    if (n->get_id() == 3) box = n;
    if (n->get_id() == 4) gate = n;
    if (n->get_id() == 5) pin = n;
  }
  ASSERT_TRUE(box && gate && pin);
  // The output pin was the gate's only reader. Tying it to GND leaves the gate without fanout,
  // which makes it an orphan, and gives the pin a defined value.
  pin->get_input_term(0)->disconnect_from_source();
  pin->get_input_term(0)->set_gnd();
  sutil_isolate_orphaned_gates(gate->get_single_oterm(), nl.get(), false);
  // The gate read the box, so the walk does reach it; the box must still be driven by input 1
  // afterwards.
  ASSERT_NE(box->get_input_term(0)->get_source(), nullptr);
  EXPECT_EQ(box->get_input_term(0)->get_source()->get_my_node()->get_id(), 1u);
  nl->sweep();
  // The box survives the sweep although nothing reads its output any more.
  EXPECT_TRUE(nl->contains(box));
  EXPECT_EQ(cdb_check_netlist(nl.get()), "");
}

TEST(SutilNetlist, SynthesizedNamesFollowTheReference) {
  // The numbering is shared by the whole process. Without the reset, the suffix would depend on
  // the names made before, and the exact text expected below would not hold.
  sutil_reset_synthesized_names();
  CDB_SGATE_COMB ref(nullptr, CDB_COMB_AND);
  ref.set_instance_name("top|u1|g");
  CDB_SGATE_COMB n1(nullptr, CDB_COMB_OR), n2(nullptr, CDB_COMB_OR);
  sutil_create_synthesized_name(&n1, &ref, "a");
  sutil_create_synthesized_name(&n2, &ref, "a");
  // The name is the reference's full instance name, then a tilde, the given stem and a number. The
  // second node uses the same stem and gets a different name.
  EXPECT_EQ(n1.get_instance_name()->get_string(), "top|u1|g~a0");
  EXPECT_NE(n1.get_instance_name()->get_string(), n2.get_instance_name()->get_string());
  CDB_SGATE_OPERATOR model("simple_add", CDB_OPER_ADDITION), op(nullptr, CDB_OPER_ADDITION);
  // The operator had no name and takes the model's as it stands, with no suffix.
  rtl_synth_op_name(&op, &model);
  EXPECT_EQ(op.get_name(), "simple_add");
}

TEST(SutilNetlist, CombFaninFromASourceOrAModel) {
  CDB_SGATE_NETLIST nl;
  CDB_SGATE_OTERM* a = add_input(nl, "a");
  auto* g = new CDB_SGATE_COMB(nullptr, CDB_COMB_XOR);
  nl.add_node(g);
  CDB_SGATE_ITERM* x = sutil_insert_comb_fanin(g, a, true);
  // The same driver is added a second time with the other polarity and gets a term of its own; the
  // two are not merged.
  CDB_SGATE_ITERM* y = sutil_insert_comb_fanin(g, a, false);
  EXPECT_EQ(x->get_source(), a);
  EXPECT_TRUE(x->is_inverted());
  EXPECT_FALSE(y->is_inverted());
  // This variant takes an input term as its model and copies both source and inversion, so z reads
  // a inverted like x. The gate ends with three inputs, all from one driver.
  CDB_SGATE_ITERM* z = rtl_insert_comb_fanin(g, x);
  EXPECT_TRUE(sutil_same_source(x, z));
  EXPECT_EQ(g->get_number_of_fanin(), 3u);
}
