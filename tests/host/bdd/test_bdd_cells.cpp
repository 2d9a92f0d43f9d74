// Cells built from cone BDDs: LUTs of the dependent variables and the seven-input pellmar cell,
// each put in place of the cone and compared with it by the simulator.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bdd_cells.h"
#include "bdd_sgate.h"
#include "cdb_netlist_io.h"
#include "msg_internal_error.h"
#include "sim_equiv.h"

namespace {

std::string header(int inputs) {
  std::string s = "gwn 1\nnetlist \"c\"\n";
  for (int i = 1; i <= inputs; ++i) s += "input " + std::to_string(i) + " \"i" + std::to_string(i) + "\"\n";
  return s;
}

enum class KIND { LUT6, LUT4, CELL7 };

struct CELL_CASE {
  const char* name;
  int inputs;
  std::string body;  // the cone; its head is node 50, read by output 99
  KIND kind;
  bool built;
  unsigned cell_inputs;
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
};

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
  }
  ASSERT_EQ(fresh != nullptr, c.built) << c.name;
  if (!fresh) return;
  EXPECT_EQ(fresh->get_my_node()->get_input_count(), c.cell_inputs) << c.name;
  fresh->adopt_fanouts(head, false);
  nl->sweep();
  const SIM_EQUIV_RESULT eq = sim_check_equivalence(*before, *nl);
  EXPECT_TRUE(eq.m_equivalent) << c.name << ": " << eq.m_message;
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

}  // namespace
