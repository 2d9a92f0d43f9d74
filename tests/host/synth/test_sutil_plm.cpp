// Host helpers of the pellmar carry mapper: the common-pair test, cones between a head and its
// leaves, a 2:1 MUX with a GND data input as an AND, the cell kind tests and the high-speed marks.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cdb_netlist_io.h"
#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "cmp_facade.h"
#include "gw_equiv.h"
#include "rtl_family_info.h"
#include "sutil_plm.h"

namespace {

struct NETS {
  std::unique_ptr<CDB_SGATE_NETLIST> nl = std::make_unique<CDB_SGATE_NETLIST>("plm");
  CDB_SGATE_OTERM* in(const std::string& name) {
    auto* p = new CDB_SGATE_IO(name.c_str(), CDB_IO_INPUT);
    nl->add_node(p, true);
    return p->get_output_term(0);
  }
  void out(const std::string& name, CDB_SGATE_OTERM* t) {
    auto* p = new CDB_SGATE_IO(name.c_str(), CDB_IO_OUTPUT);
    nl->add_node(p, true);
    t->insert_fanout(p->get_input_term(0));
  }
  CDB_SGATE_COMB* gate(CDB_COMB_TYPE type, std::vector<std::pair<CDB_SGATE_OTERM*, bool>> ins) {
    auto* g = new CDB_SGATE_COMB(nullptr, type, true);
    nl->add_node(g, true);
    for (auto& [src, inv] : ins) {
      CDB_SGATE_ITERM* t = g->create_input_term();
      src->insert_fanout(t);
      t->set_inverted(inv);
    }
    return g;
  }
};

}  // namespace

TEST(SutilPlm, FedByCommonPair) {
  NETS n;
  CDB_SGATE_OTERM *a = n.in("a"), *b = n.in("b"), *c = n.in("c");
  CDB_SGATE_COMB* x = n.gate(CDB_COMB_XOR, {{a, false}, {b, false}});
  CDB_SGATE_COMB* y = n.gate(CDB_COMB_AND, {{b, false}, {a, false}});
  CDB_SGATE_COMB* z = n.gate(CDB_COMB_AND, {{b, true}, {a, false}});
  CDB_SGATE_COMB* w = n.gate(CDB_COMB_AND, {{a, false}, {c, false}});
  CDB_SGATE_ITERM *p = nullptr, *q = nullptr;
  EXPECT_TRUE(rtl_fed_by_common_pair(y, x, &p, &q, false));
  EXPECT_EQ(p, y->get_input_term(0));
  EXPECT_EQ(q, y->get_input_term(1));
  EXPECT_FALSE(rtl_fed_by_common_pair(z, x, &p, &q, false));
  EXPECT_TRUE(rtl_fed_by_common_pair(z, x, &p, &q, true));
  EXPECT_FALSE(rtl_fed_by_common_pair(w, x, &p, &q, true));
  EXPECT_EQ(p, nullptr);
}

TEST(SutilPlm, DfsConeCountsTheGatesDownToTheLeaves) {
  NETS n;
  CDB_SGATE_OTERM *a = n.in("a"), *b = n.in("b"), *c = n.in("c");
  CDB_SGATE_COMB* ab = n.gate(CDB_COMB_AND, {{a, false}, {b, false}});
  CDB_SGATE_COMB* top = n.gate(CDB_COMB_OR, {{ab->get_single_oterm(), false}, {c, true}});
  std::vector<CDB_SGATE_OTERM*> members;
  EXPECT_EQ(sutil_dfs_cone(top->get_single_oterm(), {a, b, c}, &members), 2u);
  EXPECT_EQ(members.front(), top->get_single_oterm());
  EXPECT_EQ(sutil_dfs_cone(top->get_single_oterm(), {ab->get_single_oterm(), c}, nullptr), 1u);
  EXPECT_EQ(sutil_dfs_cone(nullptr, {a}, nullptr), 0u);
}

// sel ? x : GND becomes sel AND x, sel ? GND : x becomes (NOT sel) AND x; other MUXes stay.
TEST(SutilPlm, MuxWithGndDataBecomesAnd) {
  for (int shape = 0; shape < 3; ++shape) {
    SCOPED_TRACE("shape " + std::to_string(shape));
    NETS n;
    CDB_SGATE_OTERM *s = n.in("s"), *x = n.in("x"), *y = n.in("y");
    auto* m = new CDB_SGATE_MUX(nullptr);
    n.nl->add_node(m, true);
    CDB_SGATE_ITERM* d0 = m->get_input_term(CDB_MUX_D0);
    CDB_SGATE_ITERM* d1 = m->get_input_term(CDB_MUX_D1);
    if (shape == 0) {
      d0->set_gnd();
      x->insert_fanout(d1);
    } else if (shape == 1) {
      x->insert_fanout(d0);
      d1->set_gnd();
    } else {
      x->insert_fanout(d0);
      y->insert_fanout(d1);
    }
    s->insert_fanout(m->get_input_term(CDB_MUX_SEL));
    n.out("o", m->get_output_term(0));
    std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*n.nl);
    CDB_SGATE_NODE* g = rtl_turn_21mux_to_2and(m, n.nl.get());
    EXPECT_EQ(g != m, shape < 2);
    if (shape < 2) {
      EXPECT_EQ(g->get_sgate_type(), CDB_SGATE_COMB_ENUM);
      EXPECT_EQ(g->get_input_count(), 2u);
      EXPECT_FALSE(m->get_output_term(0)->has_fanout());
    }
    EXPECT_TRUE(expect_same_function(*before, *n.nl));
    EXPECT_EQ(cdb_check_netlist(n.nl.get()), "");
  }
}

TEST(SutilPlm, CellKindsAndHighSpeedRegisters) {
  RTL_FAMILY_INFO fam(8);
  std::unique_ptr<CDB_SGATE_WYSIWYG> ff(fam.make_family_wys_lc_ff(static_cast<const char*>(nullptr)));
  std::unique_ptr<CDB_SGATE_WYSIWYG> comb(sutil_create_new_lc_comb(nullptr, 8));
  EXPECT_TRUE(sutil_is_plm_wys_dff(ff.get()));
  EXPECT_FALSE(sutil_is_plm_wys_dff(comb.get()));
  EXPECT_EQ(comb->get_wysiwyg_type(), unsigned(RTL_WYS_PLM_COMB));
  CDB_SGATE_NETLIST nl("hs");
  auto* r = new CDB_SGATE_DFF("r");
  nl.add_node(r, true);
  r->m_node_flags |= SUTIL_FLAG_HIGH_SPEED_REG;
  EXPECT_FALSE(sutil_dff_is_critical(&nl, r, nullptr, nullptr)) << "no high-speed data yet";
  sutil_compute_high_speed_regs(nullptr, nullptr, &nl);
  EXPECT_TRUE(sutil_dff_is_critical(&nl, r, nullptr, nullptr));
}

// The high-speed marks under the unit-delay analysis: the registers that start or end a longest
// path are marked, the others cleared; without timing analysis the marks already there stay.
TEST(SutilPlm, HighSpeedRegistersByLongestPaths) {
  // r1 -> AND -> XOR -> r2 is the longest path (2 units); r3 ends a path of 1, r4 one of 0 and
  // carries a mark from before.
  const std::string deep =
      "gwn 1\nnetlist \"hs\"\ninput 1 \"a\"\ninput 2 \"b\"\ninput 3 \"c\"\ninput 4 \"clk\"\n"
      "dff 10 \"r1\" : d=1.0 clk=4.0\nand 11 : 10.0 2.0\nxor 12 : 11.0 3.0\ndff 13 \"r2\" : d=12.0 clk=4.0\n"
      "and 14 : 1.0 2.0\ndff 15 \"r3\" : d=14.0 clk=4.0\ndff 16 \"r4\" flags=0x2000 : d=15.0 clk=4.0\n"
      "output 20 \"q2\" : 13.0\noutput 21 \"q4\" : 16.0\nend\n";
  // No logic: no path is critical.
  const std::string wires =
      "gwn 1\nnetlist \"hs\"\ninput 1 \"a\"\ninput 4 \"clk\"\n"
      "dff 10 \"r1\" flags=0x2000 : d=1.0 clk=4.0\ndff 13 \"r2\" : d=10.0 clk=4.0\noutput 20 \"q2\" : 13.0\nend\n";
  struct CASE {
    const char* name;
    const std::string* text;
    bool timing;
    const char* marked;  // the names of the marked registers, in node order
  };
  const CASE cases[] = {
      {"deep, timing analysis", &deep, true, "r1 r2 "},
      {"deep, no timing analysis", &deep, false, "r4 "},
      {"wires, timing analysis", &wires, true, ""},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    cfg_reset();
    if (c.timing) cfg_set_value("timing_driven_synthesis", "on");
    std::unique_ptr<CDB_SGATE_NETLIST> nl = cdb_read_netlist_string(*c.text, "fixture");
    CMP_FACADE_STANDIN facade;
    sutil_compute_high_speed_regs(&facade, nullptr, nl.get());
    EXPECT_TRUE(nl->m_high_speed_register_data);
    std::string marked;
    for (CDB_SGATE_NODE* n : nl->get_nodes())
      if (n->get_sgate_type() == CDB_SGATE_DFF_ENUM && sutil_dff_is_critical(nl.get(), n, nullptr, nullptr))
        marked += n->get_name() + " ";
    EXPECT_EQ(marked, c.marked);
  }
  cfg_reset();
}
