// Cells built from cone BDDs: LUTs of the dependent variables, the seven-input pellmar cell and
// MUXes of 6-LUTs, each put in place of the cone and compared with it by the simulator, directly
// and after a BLIF round trip.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bdd_cells.h"
#include "bdd_sgate.h"
#include "cdb_blif.h"
#include "cdb_netlist_io.h"
#include "msg_internal_error.h"
#include "sim_equiv.h"

namespace {

std::string header(int inputs) {
  std::string s = "gwn 1\nnetlist \"c\"\n";
  for (int i = 1; i <= inputs; ++i) s += "input " + std::to_string(i) + " \"i" + std::to_string(i) + "\"\n";
  return s;
}

enum class KIND { LUT6, LUT4, CELL7, MUX66, MUX6666 };

struct CELL_CASE {
  const char* name;
  int inputs;
  std::string body;  // the cone; its head is node 50, read by output 99
  KIND kind;
  bool built;
  unsigned cell_inputs;  // of the cell that drives the output
  unsigned luts = 0;     // LUTs of the MUX structures
};

const CELL_CASE k_cases[] = {
    {"lut6_of_three_vars", 6, "lut 50 mask=0xE8 : 1.0 3.0 6.0\n", KIND::LUT6, true, 3},
    {"lut6_drops_unused_var", 4, "lut 49 mask=0x6 : 1.0 1.0\nlut 50 mask=0x96 : 49.0 2.0 4.0\n", KIND::LUT6, true, 2},
    {"lut6_constant", 2, "lut 50 mask=0x6 : 1.0 1.0\n", KIND::LUT6, true, 0},
    {"lut4_of_four_vars", 4, "lut 49 mask=0x8 : 1.0 2.0\nlut 50 mask=0x96 : 49.0 3.0 4.0\n", KIND::LUT4, true, 4},
    // p ? a : (q ? b : (r ? c : z)) over seven signals fits the cell.
    {"cell7_priority_mux", 7,
     "mux 47 : 4.0 3.0 1.0\nmux 48 : 47.0 2.0 6.0\nmux 50 : 48.0 5.0 7.0\n", KIND::CELL7, true, 7},
    // (x1 ^ ... ^ x7): every signal matters under both values of every other, so no cell.
    {"cell7_parity", 7,
     "lut 48 mask=0x6996 : 1.0 2.0 3.0 4.0\nlut 50 mask=0x96 : 48.0 5.0 6.0 7.0\n"
     "lut 51 mask=0x6 : 50.0 7.0\n",
     KIND::CELL7, false, 0},
    // Seven-input parity: two cofactor LUTs of six inputs and a 3-input MUX LUT.
    {"mux66_parity7", 7, "lut 48 mask=0x6996 : 1.0 2.0 3.0 4.0\nlut 50 mask=0x6996 : 48.0 5.0 6.0 7.0\n", KIND::MUX66, true, 3, 3},
    // Signal 1 is not read: the select is signal 2 and the cofactors depend on 3 and 4 only.
    {"mux66_skips_unused_var", 4, "lut 50 mask=0xE8 : 2.0 3.0 4.0\n", KIND::MUX66, true, 3, 3},
    // maj(p(1..4), p(5..8), x1) over eight signals: four cofactor LUTs and a 6-input MUX LUT.
    {"mux6666_eight_inputs", 8,
     "lut 47 mask=0x6996 : 1.0 2.0 3.0 4.0\nlut 48 mask=0x6996 : 5.0 6.0 7.0 8.0\nlut 50 mask=0xE8 : 47.0 48.0 1.0\n",
     KIND::MUX6666, true, 6, 5},
    // Two dependent signals: both are selects, the cofactors are constants.
    {"mux6666_two_vars", 2, "lut 50 mask=0x6 : 1.0 2.0\n", KIND::MUX6666, true, 6, 5},
};

int count_luts(const CDB_SGATE_NETLIST& nl) {
  int n = 0;
  for (CDB_SGATE_NODE* g : nl.get_nodes()) n += g->get_sgate_type() == CDB_SGATE_LUT_ENUM;
  return n;
}

class BddCells : public ::testing::TestWithParam<CELL_CASE> {};

TEST_P(BddCells, ReplaceTheCone) {
  const CELL_CASE& c = GetParam();
  const std::string text = header(c.inputs) + c.body + "output 99 \"o\" : 50.0\nend\n";
  std::unique_ptr<CDB_SGATE_NETLIST> before = cdb_read_netlist_string(text, "before");
  std::unique_ptr<CDB_SGATE_NETLIST> nl = cdb_read_netlist_string(text, "after");
  std::vector<CDB_SGATE_OTERM*> support, members;
  CDB_SGATE_OTERM* head = nullptr;
  for (CDB_SGATE_NODE* n : nl->get_nodes()) {
    if (n->get_sgate_type() == CDB_SGATE_IO_ENUM) {
      if (n->get_output_count()) support.push_back(n->get_output_term(0));
    } else if (n->get_id() <= 50) {
      members.push_back(n->get_output_term(0));
      if (n->get_id() == 50) head = n->get_output_term(0);
    }
  }
  BDD_WBDD_MGR mgr(static_cast<unsigned>(support.size()));
  std::vector<BDD_WBDD> table;
  ASSERT_TRUE(bdd_make_bdds_from_sgate_subnet(&mgr, support, members, {head}, &table, 0, false));
  CDB_SGATE_OTERM* fresh = nullptr;
  switch (c.kind) {
    case KIND::LUT6: fresh = bdd_make_pellmar_6lut(table[0], support, nl.get(), head->get_my_node(), nullptr); break;
    case KIND::LUT4: fresh = bdd_make_tarnwick_4lut(table[0], support, nl.get(), head->get_my_node(), nullptr); break;
    case KIND::CELL7:
      fresh = bdd_try_pellmar7_cell(table[0], head, support, nl.get(), 0, nullptr);
      break;
    case KIND::MUX66: bdd_use_pellmar_66mux(table[0], head, support, nl.get(), nullptr); break;
    case KIND::MUX6666: bdd_use_pellmar_6666mux(table[0], head, support, nl.get(), nullptr); break;
  }
  const bool mux = c.kind == KIND::MUX66 || c.kind == KIND::MUX6666;
  if (mux) {
    // The builder moved the fanouts itself.
    EXPECT_EQ(head->get_fanout_count(), 0u) << c.name;
    CDB_SGATE_NODE* pin = nullptr;
    for (CDB_SGATE_NODE* n : nl->get_nodes())
      if (n->get_id() == 99) pin = n;
    ASSERT_TRUE(pin && pin->get_input_term(0)->get_source());
    fresh = pin->get_input_term(0)->get_source();
  }
  ASSERT_EQ(fresh != nullptr, c.built) << c.name;
  if (!fresh) return;
  EXPECT_EQ(fresh->get_my_node()->get_input_count(), c.cell_inputs) << c.name;
  if (!mux) fresh->adopt_fanouts(head, false);
  nl->sweep();
  if (mux) {
    EXPECT_EQ(count_luts(*nl), static_cast<int>(c.luts)) << c.name;
    for (CDB_SGATE_NODE* n : nl->get_nodes())
      if (n->get_sgate_type() == CDB_SGATE_LUT_ENUM) {
        EXPECT_LE(n->get_input_count(), 6u) << c.name;
      }
  }
  SIM_EQUIV_OPTIONS exhaustive;
  const SIM_EQUIV_RESULT eq = sim_check_equivalence(*before, *nl, exhaustive);
  EXPECT_TRUE(eq.m_equivalent && eq.m_exhaustive) << c.name << ": " << eq.m_message;
  std::ostringstream out;
  cdb_write_blif(nl.get(), out, "cells.blif");
  std::istringstream in(out.str());
  std::unique_ptr<CDB_SGATE_NETLIST> back = cdb_read_blif(in, "cells.blif");
  ASSERT_TRUE(back) << c.name;
  const SIM_EQUIV_RESULT eq_blif = sim_check_equivalence(*before, *back, exhaustive);
  EXPECT_TRUE(eq_blif.m_equivalent) << c.name << " (BLIF): " << eq_blif.m_message;
}

INSTANTIATE_TEST_SUITE_P(Cases, BddCells, ::testing::ValuesIn(k_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BddCells, TooManyInputsIsAnInternalError) {
  std::unique_ptr<CDB_SGATE_NETLIST> nl =
      cdb_read_netlist_string(header(5) + "lut 50 mask=0x96696996 : 1.0 2.0 3.0 4.0 5.0\noutput 99 \"o\" : 50.0\nend\n", "n");
  std::vector<CDB_SGATE_OTERM*> support, members;
  CDB_SGATE_OTERM* head = nullptr;
  for (CDB_SGATE_NODE* n : nl->get_nodes())
    if (n->get_sgate_type() == CDB_SGATE_IO_ENUM && n->get_output_count()) support.push_back(n->get_output_term(0));
    else if (n->get_id() == 50) head = n->get_output_term(0);
  members.push_back(head);
  BDD_WBDD_MGR mgr(5);
  std::vector<BDD_WBDD> table;
  ASSERT_TRUE(bdd_make_bdds_from_sgate_subnet(&mgr, support, members, {head}, &table, 0, false));
  EXPECT_THROW(bdd_make_tarnwick_4lut(table[0], support, nl.get(), head->get_my_node(), nullptr), MSG_INTERNAL_ERROR_EXCEPTION);
}

// A 2:1 MUX of 6-LUTs holds at most seven dependent signals, a 4:1 MUX at most eight and at least
// two; a function outside those bounds is an internal error and the netlist keeps its cone.
TEST(BddCells, MuxOfLutsOutsideItsBoundsIsAnInternalError) {
  struct BOUND {
    int inputs;
    bool four_way;
  };
  for (const BOUND b : {BOUND{8, false}, BOUND{9, true}, BOUND{1, true}, BOUND{0, false}}) {
    // x1 ^ x1 (constant), x1, or the parity of all inputs over a chain of 2-input XORs ending in 50.
    std::string body = header(std::max(b.inputs, 1));
    if (b.inputs <= 1) {
      body += b.inputs == 0 ? "lut 50 mask=0x6 : 1.0 1.0\n" : "lut 50 mask=0x2 : 1.0\n";
    } else {
      std::string prev = "1.0";
      for (int i = 2; i <= b.inputs; ++i) {
        const std::string id = i == b.inputs ? "50" : std::to_string(10 + i);
        body += "lut " + id + " mask=0x6 : " + prev + " " + std::to_string(i) + ".0\n";
        prev = id + ".0";
      }
    }
    std::unique_ptr<CDB_SGATE_NETLIST> nl = cdb_read_netlist_string(body + "output 99 \"o\" : 50.0\nend\n", "n");
    std::vector<CDB_SGATE_OTERM*> support, members;
    CDB_SGATE_OTERM* head = nullptr;
    for (CDB_SGATE_NODE* n : nl->get_nodes()) {
      if (n->get_sgate_type() == CDB_SGATE_IO_ENUM) {
        if (n->get_output_count()) support.push_back(n->get_output_term(0));
      } else if (n->get_sgate_type() == CDB_SGATE_LUT_ENUM) {
        members.push_back(n->get_output_term(0));
        if (n->get_id() == 50) head = n->get_output_term(0);
      }
    }
    ASSERT_TRUE(head) << b.inputs;
    BDD_WBDD_MGR mgr(static_cast<unsigned>(support.size()));
    std::vector<BDD_WBDD> table;
    ASSERT_TRUE(bdd_make_bdds_from_sgate_subnet(&mgr, support, members, {head}, &table, 0, false)) << b.inputs;
    if (b.four_way) {
      EXPECT_THROW(bdd_use_pellmar_6666mux(table[0], head, support, nl.get(), nullptr), MSG_INTERNAL_ERROR_EXCEPTION)
          << b.inputs;
    } else {
      EXPECT_THROW(bdd_use_pellmar_66mux(table[0], head, support, nl.get(), nullptr), MSG_INTERNAL_ERROR_EXCEPTION)
          << b.inputs;
    }
    EXPECT_EQ(head->get_fanout_count(), 1u) << b.inputs;
  }
}

}  // namespace
