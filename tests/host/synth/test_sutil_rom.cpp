// The registered-ROM helpers of the synthesis utilities: the registers the ROM inference takes,
// and a register pushed back across the logic in front of it, checked over several cycles.
#include <gtest/gtest.h>

#include <memory>

#include "gw_equiv.h"
#include "sutil_rom.h"

namespace {

struct NET {
  std::unique_ptr<CDB_SGATE_NETLIST> nl = std::make_unique<CDB_SGATE_NETLIST>("rom");
  CDB_SGATE_OTERM* in(const char* name) {
    auto* io = new CDB_SGATE_IO(name, CDB_IO_INPUT);
    nl->add_node(io);
    return io->get_single_oterm();
  }
  void out(const char* name, CDB_SGATE_OTERM* s, bool inv = false) {
    auto* io = new CDB_SGATE_IO(name, CDB_IO_OUTPUT);
    nl->add_node(io);
    s->insert_fanout(io->get_input_term(0));
    io->get_input_term(0)->set_inverted(inv);
  }
  CDB_SGATE_NODE* gate(CDB_COMB_TYPE t, CDB_SGATE_OTERM* a, CDB_SGATE_OTERM* b, bool inv_b = false) {
    auto* g = new CDB_SGATE_COMB(nullptr, t);
    nl->add_node(g);
    a->insert_fanout(g->create_input_term());
    CDB_SGATE_ITERM* tb = g->create_input_term();
    b->insert_fanout(tb);
    tb->set_inverted(inv_b);
    return g;
  }
  CDB_SGATE_NODE* dff(CDB_SGATE_OTERM* clk) {
    auto* r = new CDB_SGATE_DFF("r");
    nl->add_node(r);
    clk->insert_fanout(r->get_input_term(CDB_DFF_CLK));
    return r;
  }
};

}  // namespace

// q = reg(AND(a, XOR(!b, q))) with a read twice: the register moves in front of the cone, one
// per signal entering it, its own feedback included, and the outputs stay cycle for cycle.
TEST(SutilRom, PushRegisterBackKeepsTheSequence) {
  NET n;
  CDB_SGATE_OTERM *clk = n.in("clk"), *a = n.in("a"), *b = n.in("b");
  CDB_SGATE_NODE* reg = n.dff(clk);
  CDB_SGATE_NODE* x = n.gate(CDB_COMB_XOR, b, reg->get_single_oterm());
  x->get_input_term(0)->set_inverted(true);
  CDB_SGATE_NODE* g = n.gate(CDB_COMB_AND, a, x->get_single_oterm());
  a->insert_fanout(g->create_input_term());
  g->get_single_oterm()->insert_fanout(reg->get_input_term(CDB_DFF_D));
  n.out("q", reg->get_single_oterm(), true);
  auto before = clone_netlist(*n.nl);
  ASSERT_TRUE(opt_dff_can_be_used_to_infer(reg));
  ASSERT_EQ(sutil_strip_sec_sigs_and_pwrup(reg), reg);
  ASSERT_TRUE(sutil_push_register_back(reg, n.nl.get()));
  n.nl->prepare_for_use();
  n.nl->sweep();
  SIM_EQUIV_OPTIONS o;
  o.m_cycles = 32;
  EXPECT_TRUE(expect_same_function(*before, *n.nl, o));
  unsigned regs = 0;
  for (CDB_SGATE_NODE* node : n.nl->get_nodes()) regs += node->get_sgate_type() == CDB_SGATE_DFF_ENUM;
  EXPECT_EQ(regs, 3u);  // a, b and the feedback
  // the new registers have no names of their own on their outputs until asked
  for (CDB_SGATE_NODE* node : n.nl->get_nodes())
    if (node->get_sgate_type() == CDB_SGATE_DFF_ENUM) {
      EXPECT_TRUE(sutil_create_real_name_for_oterm(node->get_single_oterm()));
      EXPECT_FALSE(sutil_create_real_name_for_oterm(node->get_single_oterm()));
    }
}

TEST(SutilRom, OnlyPlainRegistersAreTaken) {
  for (unsigned port : {CDB_DFF_ENA, CDB_DFF_ACLR, CDB_DFF_SCLR, CDB_DFF_SLOAD, CDB_DFF_PRESET, CDB_DFF_ALOAD}) {
    NET n;
    CDB_SGATE_OTERM *clk = n.in("clk"), *c = n.in("c");
    CDB_SGATE_NODE* reg = n.dff(clk);
    c->insert_fanout(reg->get_input_term(port));
    EXPECT_FALSE(opt_dff_can_be_used_to_infer(reg)) << port;
  }
  NET n;
  CDB_SGATE_NODE* unclocked = n.dff(n.in("clk"));
  unclocked->get_input_term(CDB_DFF_CLK)->disconnect_from_source();
  EXPECT_FALSE(opt_dff_can_be_used_to_infer(unclocked));
  // a register fed straight by a pin has no logic to move across
  CDB_SGATE_NODE* reg = n.dff(n.in("clk2"));
  n.in("d")->insert_fanout(reg->get_input_term(CDB_DFF_D));
  EXPECT_FALSE(sutil_push_register_back(reg, n.nl.get()));
}
