// The WYSIWYG unmapper: every cell kind the host knows, in every mode, with random masks and random
// connections (driven, inverted, tied, unconnected), becomes plain logic and plain registers with the
// same function (simulator, registers matched by name); LUTs and 2:1 MUXes become comb gates.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "cdb_wysiwyg_cells.h"
#include "gw_equiv.h"
#include "map_lut.h"
#include "rtl_family_info.h"
#include "sutil_unmapper.h"

namespace {

// One row of the parameter table. random_cells builds a netlist from it, and the parameterized
// test unmaps and remaps that netlist. The kind goes to the cell constructor and also selects the
// data ports that the two FF kinds need.
struct CELL_CASE {
  const char* m_name;
  unsigned m_kind;
  // Applied with set_mode in the listed order; an empty list leaves the mode the constructor gave.
  std::vector<unsigned> m_modes;
  std::vector<unsigned> m_inputs;   // port types of the combinational inputs
  std::vector<unsigned> m_outputs;  // port types of the outputs
  bool m_register_controls;
};

// A netlist of random cells of one case over input pins, each output read by an output pin, and
// cells chained so that outputs of one cell feed inputs of the next.
std::unique_ptr<CDB_SGATE_NETLIST> random_cells(const CELL_CASE& c, uint64_t seed, unsigned cells) {
  // One generator feeds every choice below, so a seed repeats the same netlist. Adding, removing
  // or reordering a draw changes everything drawn after it.
  std::mt19937_64 rng(seed);
  auto nl = std::make_unique<CDB_SGATE_NETLIST>("cells");
  // Sources a cell input may read. A cell's outputs join only after its own inputs are hooked, so
  // a cell reads only pins and earlier cells and no combinational loop can form.
  std::vector<CDB_SGATE_OTERM*> signals;
  for (int i = 0; i < 8; ++i) {
    auto* pin = new CDB_SGATE_IO(nullptr, CDB_IO_INPUT);
    std::string name = "i";
    name += std::to_string(i);
    pin->set_instance_name(name);
    nl->add_node(pin);
    signals.push_back(pin->get_single_oterm());
  }
  auto* clk = new CDB_SGATE_IO(nullptr, CDB_IO_INPUT);
  clk->set_instance_name("clk");
  nl->add_node(clk);
  unsigned outs = 0;
  for (unsigned k = 0; k < cells; ++k) {
    auto* cell = new CDB_SGATE_WYSIWYG(nullptr, c.m_kind);
    cell->set_instance_name("cell" + std::to_string(k));
    for (unsigned m : c.m_modes) cell->set_mode(m);
    cell->set_lut_mask(rng());
    cell->m_power_up = static_cast<uint8_t>((rng() % 3) * 2);  // low, high or don't care
    nl->add_node(cell);
    // Connects one input: one draw in ten ties it to a constant, one in ten leaves it open if
    // allowed, and the rest take a signal. With allow_open false the open share goes to signals.
    // Only signal connections get the random inversion, about one in three.
    auto hook = [&](CDB_SGATE_ITERM* t, bool allow_open) {
      unsigned r = static_cast<unsigned>(rng() % 10);
      if (r == 0) {
        (rng() & 1) ? t->set_vcc() : t->set_gnd();
      } else if (r == 1 && allow_open) {
        // left unconnected: reads 0 (or the control is not in use)
      } else {
        // Picks among the latest 12 signals, which favours chains of cells. With the 8 pins alone
        // the index is 7 minus 0..7; with 15 signals it is 14 minus 0..11, so indices 0 to 2 are
        // out of reach. The pins keep the list from being empty, so the modulus is never zero.
        signals[signals.size() - 1 - rng() % std::min<size_t>(signals.size(), 12)]->insert_fanout(t);
        t->set_inverted(rng() % 3 == 0);
      }
    };
    for (unsigned p : c.m_inputs) hook(cell->fetch_create_iterm(p), true);
    if (c.m_register_controls) {
      // The clock bypasses hook, so it is never tied, open or inverted, and it is not in signals,
      // so no data input reads it.
      clk->get_single_oterm()->insert_fanout(cell->fetch_create_iterm(DB_IPORT_CLK));
      // Half of the controls get no terminal here at all; a created one can still stay open, so
      // both forms of an unused control occur.
      for (unsigned p : {DB_IPORT_ENA, DB_IPORT_ACLR, DB_IPORT_SCLR, DB_IPORT_SLOAD, DB_IPORT_ALOAD, DB_IPORT_PRESET})
        if (rng() % 2) hook(cell->fetch_create_iterm(p), true);
      // The FF rows list no combinational inputs, so their data port is added here and must be
      // driven or tied.
      if (c.m_kind == RTL_WYS_PLM_FF || c.m_kind == RTL_WYS_Q6_FF) hook(cell->fetch_create_iterm(DB_IPORT_DATAIN), false);
      if (rng() % 2) hook(cell->fetch_create_iterm(c.m_kind == RTL_WYS_Q6_FF ? DB_IPORT_ADATA_Q6 : DB_IPORT_ADATA), false);
    }
    for (unsigned p : c.m_outputs) {
      CDB_SGATE_OTERM* o = cell->fetch_create_oterm(p);
      // The inversion sits on the output terminal, so the output pin and later cells both read the
      // inverted value.
      if (rng() % 4 == 0) o->set_inverted(true);
      auto* pin = new CDB_SGATE_IO(nullptr, CDB_IO_OUTPUT);
      std::string name = "o";
      // The counter runs across all cells, so names stay unique: five cells with three outputs
      // each give o0 to o14.
      name += std::to_string(outs++);
      pin->set_instance_name(name);
      o->insert_fanout(pin->get_input_term(0));
      nl->add_node(pin);
      // Register outputs go only to their output pins; chaining between cells uses the other
      // outputs.
      if (p != DB_OPORT_REGOUT && p != DB_OPORT_REGOUT1) signals.push_back(o);
    }
  }
  return nl;
}

// Holds no state of its own; each test instance gets its row through GetParam.
class UnmapCells : public ::testing::TestWithParam<CELL_CASE> {};

TEST_P(UnmapCells, SameFunctionNoCellsLeft) {
  const CELL_CASE& c = GetParam();
  for (uint64_t seed = 1; seed <= 6; ++seed) {
    // The kind shifts the seed, so different kinds draw different streams; rows of the same kind
    // share a stream but spend it on different ports.
    auto nl = random_cells(c, seed * 977 + c.m_kind, 5);
    // Unmapping and mapping both rewrite nl in place, so the reference must be copied first.
    auto before = clone_netlist(*nl);
    SUTIL_WYSIWYG_UNMAPPER unmapper(false, false, false, false, 1, false, false, 58);
    EXPECT_TRUE(unmapper.unmap_netlist(nl.get(), false, false, true, true, false, false));
    for (CDB_SGATE_NODE* n : nl->get_nodes()) EXPECT_FALSE(n->is_wysiwyg()) << c.m_name;
    EXPECT_EQ(cdb_check_netlist(nl.get()), "");
    SIM_EQUIV_OPTIONS opt;
    // Compares register contents as well as output pins, so the registers that replace the cells
    // must keep names that match the original ones.
    opt.m_compare_registers = true;
    EXPECT_TRUE(expect_same_function(*before, *nl, opt)) << c.m_name << " seed " << seed;
    // The logic maps to LUTs again with the same function.
    MAP_LUT_MAPPER mapper(0, 0, nullptr, false);
    uint32_t flag = nl->get_dyn_flag_manager().create_flag("implement");
    mapper.map_netlist_new(nl.get(), flag, 0);
    // Still compared with the netlist from before unmapping. The earlier comparison shows whether
    // a mismatch came from the unmapper or from the mapper.
    EXPECT_TRUE(expect_same_function(*before, *nl, opt)) << c.m_name << " seed " << seed << " after mapping";
  }
}

const std::vector<unsigned> k_data6 = {DB_IPORT_DATAA, DB_IPORT_DATAB, DB_IPORT_DATAC,
                                       DB_IPORT_DATAD, DB_IPORT_DATAE, DB_IPORT_DATAF};

// The generator at the end uses m_name as the test suffix, so names must be unique and hold only
// letters, digits and underscores. Rows with a register output are the ones that set the register
// flag.
INSTANTIATE_TEST_SUITE_P(
    Kinds, UnmapCells,
    ::testing::Values(
        CELL_CASE{"lcell_lut", RTL_WYS_LCELL, {}, k_data6, {DB_OPORT_COMBOUT, DB_OPORT_CASCADE, DB_OPORT_COUT}, false},
        CELL_CASE{"lcell_lut_reg", RTL_WYS_LCELL, {}, k_data6, {DB_OPORT_COMBOUT, DB_OPORT_REGOUT}, true},
        CELL_CASE{"lcell_normal_mode", RTL_WYS_LCELL, {RTL_WYS_MODE_ARITHMETIC, CDB_WYS_MODE_NORMAL_LUT}, k_data6,
                  {DB_OPORT_COMBOUT}, false},
        CELL_CASE{"lcell_arith_inva",
                  RTL_WYS_LCELL,
                  {RTL_WYS_MODE_ARITHMETIC},
                  {DB_IPORT_DATAA, DB_IPORT_DATAB, DB_IPORT_CIN, DB_IPORT_INVERTA},
                  {DB_OPORT_COMBOUT, DB_OPORT_COUT, DB_OPORT_SUM},
                  false},
        CELL_CASE{"lcell_csum_arith_reg",
                  RTL_WYS_LCELL,
                  {CDB_WYS_MODE_CSUM_ARITH},
                  {DB_IPORT_DATAA, DB_IPORT_DATAB, DB_IPORT_CIN},
                  {DB_OPORT_COUT, DB_OPORT_REGOUT},
                  true},
        CELL_CASE{"lcell_arith2",
                  RTL_WYS_LCELL,
                  {RTL_WYS_MODE_ARITHMETIC},
                  {DB_IPORT_DATAA, DB_IPORT_DATAB, DB_IPORT_DATAC, DB_IPORT_DATAD, DB_IPORT_DATAE, DB_IPORT_DATAF,
                   DB_IPORT_DATAC1, DB_IPORT_DATAD1, DB_IPORT_CIN},
                  {DB_OPORT_COMBOUT, DB_OPORT_COMBOUT1, DB_OPORT_COUT, DB_OPORT_REGOUT, DB_OPORT_REGOUT1},
                  true},
        CELL_CASE{"plm_comb", RTL_WYS_PLM_COMB, {}, {12, 13, 14, 15, 16, 17, DB_IPORT_CIN},
                  {DB_OPORT_COMBOUT, DB_OPORT_SUM, DB_OPORT_COUT}, false},
        CELL_CASE{"plm_shared_arith",
                  RTL_WYS_PLM_COMB,
                  {CDB_WYSIWYG_SHARED_ARITH},
                  {12, 13, 14, 15, 16, 17, DB_IPORT_CIN, DB_IPORT_SHAREIN},
                  {DB_OPORT_SUM, DB_OPORT_COUT, DB_OPORT_SHAREOUT, DB_OPORT_COMBOUT},
                  false},
        CELL_CASE{"plm_lut7", RTL_WYS_PLM_COMB, {CDB_WYS_MODE_LUT7}, {12, 13, 14, 15, 16, 17, 18},
                  {DB_OPORT_COMBOUT}, false},
        CELL_CASE{"q6_comb", RTL_WYS_Q6_COMB, {}, {12, 13, 14, 15, 16, 17, DB_IPORT_CIN},
                  {DB_OPORT_COMBOUT, DB_OPORT_SUM, DB_OPORT_COUT}, false},
        CELL_CASE{"sorvik_cell", CDB_DWK_SORVIK_CELL_ENUM, {}, k_data6, {DB_OPORT_COMBOUT}, false},
        CELL_CASE{"plm_ff", RTL_WYS_PLM_FF, {}, {}, {DB_OPORT_REGOUT}, true},
        CELL_CASE{"q6_ff", RTL_WYS_Q6_FF, {}, {}, {DB_OPORT_REGOUT}, true}),
    [](const ::testing::TestParamInfo<CELL_CASE>& info) { return std::string(info.param.m_name); });

// ------------------------------------------------------------------------------------------------

std::unique_ptr<CDB_SGATE_NETLIST> random_logic(uint64_t seed) {
  // Fields not set here keep the defaults of the shape.
  MAP_RANDOM_NETLIST_SHAPE shape;
  shape.m_inputs = 10;
  shape.m_gates = 250;
  shape.m_registers = 4;
  shape.m_seed = seed;
  return map_random_logic_netlist(shape);
}

// LUTs and 2:1 MUXes become comb gates; protected LUTs stay.
TEST(UnmapLogic, LutsAndMuxesToComb) {
  for (uint64_t seed = 1; seed <= 4; ++seed) {
    auto nl = random_logic(seed);
    CDB_SGATE_NODE* keep = nullptr;
    // Marks just the first LUT found, so exactly one should survive. This comes before the clone
    // so that both netlists carry the same flags.
    for (CDB_SGATE_NODE* n : nl->get_nodes())
      if (n->get_sgate_type() == CDB_SGATE_LUT_ENUM && !keep) {
        keep = n;
        // Assignment replaces any other flags the LUT had; this value is what makes the unmapper
        // keep it.
        n->m_lut_flags = 0x04;
      }
    auto before = clone_netlist(*nl);
    SUTIL_WYSIWYG_UNMAPPER unmapper(false, false, false, false, 1, false, false, 58);
    EXPECT_TRUE(unmapper.unmap_netlist(nl.get(), true, true, true, true, false, false));
    unsigned luts = 0, muxes = 0, buffers = 0;
    for (CDB_SGATE_NODE* n : nl->get_nodes()) {
      // Each comparison adds 0 or 1, so the sums are node counts by type.
      luts += n->get_sgate_type() == CDB_SGATE_LUT_ENUM;
      muxes += n->get_sgate_type() == CDB_SGATE_MUX_ENUM;
      buffers += n->get_sgate_type() == CDB_SGATE_BUFFER_ENUM;
    }
    // Zero is expected only if the netlist held no LUT to protect.
    EXPECT_EQ(luts, keep ? 1u : 0u);
    EXPECT_EQ(muxes, 0u);
    // Logic that reduces to a single signal must be wired through, not left as a buffer node.
    EXPECT_EQ(buffers, 0u);
    // Guards against an empty pass: the netlist must really have had more than ten LUTs to
    // convert.
    EXPECT_GT(unmapper.get_stats().m_luts, 10u);
    EXPECT_EQ(cdb_check_netlist(nl.get()), "");
    SIM_EQUIV_OPTIONS opt;
    opt.m_compare_registers = true;
    EXPECT_TRUE(expect_same_function(*before, *nl, opt)) << "seed " << seed;
  }
}

// The host pass leaves cells alone without its first flag, MUXes without its third.
TEST(UnmapLogic, HostPassFlags) {
  auto* host_unmap = &sutil_unmap_netlist;
  CELL_CASE c{"plm", RTL_WYS_PLM_COMB, {}, k_data6, {DB_OPORT_COMBOUT}, false};
  auto nl = random_cells(c, 5, 3);
  auto* mux = new CDB_SGATE_MUX(nullptr);
  std::vector<CDB_SGATE_NODE*> nodes = nl->get_nodes();
  // Relies on the node list starting with the input pins, which random_cells adds first; they
  // become the three MUX inputs.
  for (int i = 0; i < 3; ++i) nodes[i]->get_single_oterm()->insert_fanout(mux->get_input_term(i));
  nl->add_node(mux);
  auto* pin = new CDB_SGATE_IO(nullptr, CDB_IO_OUTPUT);
  pin->set_instance_name("m");
  mux->get_single_oterm()->insert_fanout(pin->get_input_term(0));
  nl->add_node(pin);
  auto before = clone_netlist(*nl);
  // Counts cells when wys is true and MUXes otherwise, reading the netlist as it stands at each
  // call.
  auto count = [&](bool wys) {
    unsigned k = 0;
    for (CDB_SGATE_NODE* n : nl->get_nodes())
      k += wys ? n->is_wysiwyg() : n->get_sgate_type() == CDB_SGATE_MUX_ENUM;
    return k;
  };
  // The three calls work on one netlist and each enables more, so their order matters: 3 cells and
  // 1 MUX stay, then 0 and 1, then no MUX either.
  host_unmap(nl.get(), false, true, false, true, false, false);
  EXPECT_EQ(count(true), 3u);
  EXPECT_EQ(count(false), 1u);
  host_unmap(nl.get(), true, true, false, true, false, false);
  EXPECT_EQ(count(true), 0u);
  EXPECT_EQ(count(false), 1u);
  host_unmap(nl.get(), true, true, true, true, false, false);
  EXPECT_EQ(count(false), 0u);
  for (CDB_SGATE_NODE* n : nl->get_nodes()) {
    // The case has no registers, so only comb gates and pins may remain after the last call.
    EXPECT_TRUE(n->get_sgate_type() == CDB_SGATE_COMB_ENUM || n->get_sgate_type() == CDB_SGATE_IO_ENUM);
  }
  EXPECT_TRUE(expect_same_function(*before, *nl));
}

// Result form 0 gives comb gates for the cells too.
TEST(UnmapLogic, CombResultForm) {
  CELL_CASE c{"lcell", RTL_WYS_LCELL, {}, k_data6, {DB_OPORT_COMBOUT}, false};
  auto nl = random_cells(c, 9, 4);
  auto before = clone_netlist(*nl);
  // The fifth argument is the result form, 0 here and 1 in the other tests.
  SUTIL_WYSIWYG_UNMAPPER unmapper(false, false, false, false, 0, false, false, 58);
  unmapper.unmap_netlist(nl.get(), false, false, false, true, false, false);
  for (CDB_SGATE_NODE* n : nl->get_nodes()) {
    // Stricter than finding no cells: a LUT or MUX left in their place would fail too.
    EXPECT_TRUE(n->get_sgate_type() == CDB_SGATE_COMB_ENUM || n->get_sgate_type() == CDB_SGATE_IO_ENUM);
  }
  EXPECT_TRUE(expect_same_function(*before, *nl));
}

}  // namespace
