// Break-down of mux operators, the silly-mux pass, family-aware cracking, 8:1 muxes on logic
// cells and the exit mux flow, checked by the simulator against the netlist before.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "gw_debug_capture.h"
#include "opt_op_mux.h"
#include "opt_operator.h"
#include "rtl_family_info.h"
#include "test_op_mux_net.h"

using namespace muxnet;

namespace {

// Gives the data width of the widest mux operator that something still reads. A mux without fanout
// is passed over even while it stays in the node list, and a netlist with no live mux gives 0.
unsigned widest(const CDB_SGATE_NETLIST& nl) {
  unsigned w = 0;
  for (CDB_SGATE_NODE* n : nl.get_nodes())
    if (is_mux_op(n) && n->has_fanout()) w = std::max(w, mux_data_width(n));
  return w;
}

// Wide muxes over shared pins with constants, repeats and a few registers behind them.
std::unique_ptr<CDB_SGATE_NETLIST> random_wide_muxes(std::mt19937& rng, unsigned sw_max, bool registers) {
  // Four muxes are built one after the other, and each output joins the pins afterwards. A later
  // mux can therefore read an earlier one but not the reverse, so the netlist has no loop.
  NB nb;
  std::vector<S> pins;
  for (unsigned i = 0; i < 14; ++i) pins.push_back(nb.in(numbered("p", i)));
  S clk = nb.in("clk");
  // Draws a constant in about 6 of 100 calls, otherwise one of the first `pool` pins, inverted one
  // time in six. The pool is cut to the pins that exist, so the 30 asked for by the selects means
  // the whole list.
  auto pick = [&](unsigned pool) {
    unsigned r = rng() % 100;
    if (r < 6) return (r & 1) ? VCC : GND;
    S s = pins[rng() % std::min<unsigned>(pool, static_cast<unsigned>(pins.size()))];
    return (rng() % 6 == 0) ? ~s : s;
  };
  for (unsigned m = 0; m < 4; ++m) {
    const unsigned sw = 1 + rng() % sw_max;
    // Between 2 and 21 candidates for the data. With a pool of 2, the 64 data inputs of a 64:1 mux
    // repeat the same two signals, which gives the passes heavy duplication to work on.
    const unsigned pool = 2 + rng() % 20;
    std::vector<S> sels, dats;
    for (unsigned i = 0; i < sw; ++i) sels.push_back(pick(30));
    for (unsigned i = 0; i < (1u << sw); ++i) dats.push_back(pick(pool));
    S y = out_of(nb.muxop(sels, dats));
    // Only muxes 1 and 3 get a register: number 1 with its enable at VCC, number 3 enabled by pin
    // p0. Later muxes then read the register output, not the mux.
    if (registers && m % 2 == 1) y = nb.dff(y, clk, m == 3 ? pins[0] : VCC);
    nb.out(numbered("y", m), y);
    pins.push_back(y);
  }
  return std::move(nb.nl);
}

// Used where a netlist may hold registers; the other checks in these tests take the defaults or
// set only the vector count.
SIM_EQUIV_OPTIONS sequential_options() {
  SIM_EQUIV_OPTIONS o;
  o.m_compare_registers = false;
  o.m_min_vectors = 1024;
  return o;
}

struct FAMILY_CASE {
  unsigned family;
  unsigned lut_size;
  unsigned widest_after_cracking;  // the widest mux family-aware cracking may leave
};
// The LUT size alone does not settle the bound: 8 and 14 both work with 6-input LUTs, yet one may
// keep 8:1 muxes and the other only 4:1.
const FAMILY_CASE k_families[] = {{4, 4, 4}, {8, 6, 8}, {14, 6, 4}};

// CDB_LUTMASK::max_num_inputs is shared by the whole program. The destructor puts the old value
// back on every way out of the scope, including the early return of a failed ASSERT, so one
// family's size does not leak into the next. The object must stay alive as long as the passes and
// checks that depend on the size.
class LUT_SIZE {
 public:
  explicit LUT_SIZE(unsigned k) : m_old(CDB_LUTMASK::max_num_inputs) { CDB_LUTMASK::max_num_inputs = k; }
  ~LUT_SIZE() { CDB_LUTMASK::max_num_inputs = m_old; }

 private:
  unsigned m_old;
};

}  // namespace

TEST(MuxBreakDown, LeavesOnlyFourToOneMuxes) {
  std::mt19937 rng(31);
  for (int k = 0; k < 40; ++k) {
    // The first 30 netlists have at most 6 selects (64:1), the last ten up to 9 (512:1).
    auto nl = random_wide_muxes(rng, k < 30 ? 6 : 9, false);
    auto before = clone_netlist(*nl);
    RTL_OPERATOR op;
    op.break_down_mux_ops(nl.get(), false, 0);
    for (CDB_SGATE_NODE* n : nl->get_nodes())
      if (is_mux_op(n)) {
        // Fanout is not asked for here: a wider mux left in the node list unread fails as well,
        // and so does a 2:1 mux operator.
        ASSERT_EQ(mux_data_width(n), 4u);
      }
    SIM_EQUIV_OPTIONS o;
    o.m_min_vectors = 2048;
    ASSERT_TRUE(same_after_sweep(*before, nl.get(), o)) << k;
  }
}

TEST(MuxBreakDown, ShapesOfTheSplit) {
  RTL_OPERATOR op;
  // 32:1 without structure: a tree of 4:1 muxes and one 2:1 MUX
  std::vector<int> dat;
  for (int i = 0; i < 32; ++i) dat.push_back(7 + i);
  MUX_NET m32 = build_mux({{2, 3, 4, 5, 6}, dat});
  auto b32 = clone_netlist(*m32.nl);
  op.break_down_mux_ops(m32.nl.get(), false, 0);
  EXPECT_EQ(count_if(*m32.nl, [](CDB_SGATE_NODE* n) { return n->get_sgate_type() == CDB_SGATE_MUX_ENUM; }), 1u);
  // Each 4:1 mux turns four signals into one and so removes three, and the 2:1 MUX removes one: 10
  // * 3 + 1 = 31, which brings 32 data inputs down to the single output.
  EXPECT_EQ(count_live_mux_ops(*m32.nl), 10u);
  SIM_EQUIV_OPTIONS o;
  o.m_min_vectors = 4096;
  EXPECT_TRUE(same_after_sweep(*b32, m32.nl.get(), o));
  // one pass: a 64:1 mux is quartered once into 16:1 muxes
  dat.clear();
  // Inputs 40 to 63 repeat the signals of inputs 0 to 23, so the 64:1 mux has 40 distinct data
  // signals.
  for (int i = 0; i < 64; ++i) dat.push_back(8 + i % 40);
  MUX_NET m64 = build_mux({{2, 3, 4, 5, 6, 7}, dat});
  auto b64 = clone_netlist(*m64.nl);
  op.break_down_mux_ops(m64.nl.get(), true, 64);
  EXPECT_EQ(widest(*m64.nl), 16u);
  EXPECT_TRUE(same_after_sweep(*b64, m64.nl.get(), o));
  // empty netlist
  CDB_SGATE_NETLIST empty("e");
  // The capture has to exist before the call whose message it is asked for.
  GW_DEBUG_CAPTURE log;
  op.break_down_mux_ops(&empty, false, 0);
  EXPECT_TRUE(log.has("Found 0 MUX OPs.  Breaking down..."));
  EXPECT_EQ(opt_get_max_mux_data_width(&empty), 0u);
}

TEST(MuxSilly, DegenerateMuxesBecomeLogic) {
  RTL_OPERATOR op;
  {
    // All four data inputs are signal 4, so the output is that signal whatever the selects say.
    MUX_NET net = build_mux({{2, 3}, {4, 4, 4, 4}});
    auto before = clone_netlist(*net.nl);
    GW_DEBUG_CAPTURE log;
    EXPECT_TRUE(op.convert_silly_muxes(net.nl.get(), false));
    EXPECT_TRUE(log.has("Converted 1 silly muxes to logic"));
    EXPECT_TRUE(same_after_sweep(*before, net.nl.get()));
  }
  {
    // Two different data signals make a real choice, so the pass has nothing to convert and
    // returns false.
    MUX_NET net = build_mux({{2}, {3, 4}});
    EXPECT_FALSE(op.convert_silly_muxes(net.nl.get(), false));
  }
  std::mt19937 rng(41);
  for (int k = 0; k < 60; ++k) {
    auto nl = random_wide_muxes(rng, 4, false);
    auto before = clone_netlist(*nl);
    // The result is ignored because a random netlist need not hold a degenerate mux; what counts
    // is that the function stays, with the second argument both ways.
    op.convert_silly_muxes(nl.get(), k % 2 == 0);
    ASSERT_TRUE(same_after_sweep(*before, nl.get())) << k;
  }
}

// 8:1 muxes onto two or three logic cells: the cell masks and inputs computed by the simulator.
TEST(MuxCells, EightToOneOnLogicCells) {
  for (bool three : {false, true}) {
    // Three selects and eight data are 11 distinct signals; the inverted middle select checks that
    // polarity reaches the cells.
    MUX_NET net = build_mux({{2, -3, 4}, {5, 6, 7, 8, 9, 10, 11, 12}});
    auto before = clone_netlist(*net.nl);
    CDB_SGATE_OPER_PORT_ENTRY* sel = net.mux->get_port(CDB_OPER_PORT_TYPE_A);
    CDB_SGATE_OPER_PORT_ENTRY* dat = net.mux->get_port(CDB_OPER_PORT_TYPE_B);
    if (three)
      opt_build_81_mux_three_cells(net.mux, dat, sel, net.nl.get(), 8);
    else
      opt_build_81_mux_two_cells(net.mux, dat, sel, net.nl.get(), 8);
    EXPECT_EQ(count_if(*net.nl, [](CDB_SGATE_NODE* n) { return n->is_wysiwyg(); }), three ? 3u : 2u);
    EXPECT_TRUE(same_after_sweep(*before, net.nl.get())) << three;
  }
  // through the pass: 11 real inputs only
  RTL_FAMILY_INFO fam(8);
  RTL_OPERATOR op;
  // The operator only holds a pointer, so the family object must outlive the calls that use it.
  op.m_fam_info = &fam;
  // Data 3 repeats signal 5, which leaves 10 distinct inputs instead of 11, and the mux is
  // refused.
  MUX_NET rep = build_mux({{2, 3, 4}, {5, 6, 7, 5, 9, 10, 11, 12}});
  EXPECT_FALSE(op.mux81_to_plm_cells(rep.mux, rep.nl.get()));
  MUX_NET ok = build_mux({{2, 3, 4}, {5, 6, 7, 8, 9, 10, 11, 12}});
  EXPECT_TRUE(op.mux81_to_plm_cells(ok.mux, ok.nl.get()));
}

TEST(MuxCracking, FamilyAwareCrackingPerFamily) {
  for (const FAMILY_CASE& f : k_families) {
    LUT_SIZE size(f.lut_size);
    RTL_FAMILY_INFO fam(f.family);
    // Seeding by family gives each family its own netlists, the same ones on every run.
    std::mt19937 rng(100 + f.family);
    for (int k = 0; k < 25; ++k) {
      auto nl = random_wide_muxes(rng, 9, k % 3 == 0);
      auto before = clone_netlist(*nl);
      RTL_OPERATOR op;
      op.m_fam_info = &fam;
      op.family_aware_mux_cracking(nl.get());
      // A mux that is too wide is recorded and the loop goes on, while a changed function in the
      // next check ends the test.
      EXPECT_LE(widest(*nl), f.widest_after_cracking) << "family " << f.family;
      ASSERT_TRUE(same_after_sweep(*before, nl.get(), sequential_options())) << "family " << f.family << " net " << k;
    }
  }
}

TEST(MuxCracking, SplitChoices) {
  LUT_SIZE size(4);
  RTL_FAMILY_INFO plm(8), four(4);
  RTL_OPERATOR op;
  // One crack splits the selects between a top mux and the parts below it. On family 8, a 32:1 mux
  // gets a 4:1 top, which leaves 8 data for each part, and a 512:1 mux gets an 8:1 top with 64 for
  // each. On family 4 the 32:1 mux is only halved.
  struct CASE {
    RTL_FAMILY_INFO* fam;
    unsigned sw;
    bool lower_uniform;
    unsigned parts_width;  // data width of the top mux after one crack (0: not cracked)
  } cases[] = {
      {&four, 4, false, 4}, {&four, 5, false, 2}, {&four, 2, false, 0}, {&plm, 3, false, 0},
      {&plm, 5, false, 4},  {&plm, 6, false, 4},  {&plm, 9, false, 8},  {&four, 4, true, 2},
  };
  for (const CASE& c : cases) {
    op.m_fam_info = c.fam;
    std::vector<int> dat;
    // With lower_uniform and 4 selects, inputs 0 to 7 are all signal 20 and inputs 8 to 15 are
    // signals 29 to 36. One half is then a single signal, and a 2:1 top is expected where the same
    // width otherwise gets a 4:1 top. The select signals stay below 20 and so do not collide with
    // the data.
    for (unsigned i = 0; i < (1u << c.sw); ++i) dat.push_back(c.lower_uniform && i < (1u << (c.sw - 1)) ? 20 : 21 + static_cast<int>(i % 300));
    std::vector<int> sel;
    for (unsigned i = 0; i < c.sw; ++i) sel.push_back(2 + static_cast<int>(i));
    MUX_NET net = build_mux({sel, dat});
    const bool cracked = op.crack_one_mux(net.mux, net.nl.get());
    EXPECT_EQ(cracked, c.parts_width != 0) << c.sw;
    if (cracked) {
      // The top mux is found by walking back from the output pin, since after the crack another
      // node may drive it.
      CDB_SGATE_NODE* top = net.nl->get_output_pins()[0]->get_input_term(0)->get_source()->get_my_node();
      EXPECT_EQ(mux_data_width(top), c.parts_width) << c.sw;
    }
  }
  // a mux feeding only a register with a real clock enable is halved where the family asks
  NB nb;
  std::vector<S> sels, dats;
  for (unsigned i = 0; i < 4; ++i) sels.push_back(nb.in(numbered("s", i)));
  for (unsigned i = 0; i < 16; ++i) dats.push_back(nb.in(numbered("d", i)));
  CDB_SGATE_OPERATOR* m = nb.muxop(sels, dats);
  nb.out("q", nb.dff(out_of(m), nb.in("clk"), nb.in("ena")));
  auto before = clone_netlist(*nb.nl);
  op.m_fam_info = &plm;
  EXPECT_TRUE(op.crack_one_mux(m, nb.nl.get()));
  CDB_SGATE_NODE* reg = nb.nl->get_output_pins()[0]->get_input_term(0)->get_source()->get_my_node();
  // The walk goes from the pin to the register and from its D input to the new top: the 16:1 mux
  // has become a 2:1 choice between two halves.
  EXPECT_EQ(mux_data_width(reg->get_input_term(CDB_DFF_D)->get_source()->get_my_node()), 2u);
  EXPECT_TRUE(same_after_sweep(*before, nb.nl.get(), sequential_options()));
}

// A wide design holding a mux that selects its own inverted output: cracking ends, the loop is
// cut, the rest keeps its function.
TEST(MuxCracking, OscillatorMuxInAWideDesignEnds) {
  RTL_FAMILY_INFO fam(4);
  LUT_SIZE size(4);
  std::mt19937 rng(77);
  auto nl = random_wide_muxes(rng, 8, false);
  NB extra;
  CDB_SGATE_NETLIST* n = nl.get();
  auto* osc = new CDB_SGATE_OPERATOR("mux", CDB_OPER_MUX);
  n->add_node(osc);
  // Select 0 is the low bit, so VCC and GND on the selects address data 1, the input tied to the
  // mux's own inverted output below. The live path is thus o = ~o, which has no stable value.
  osc->get_port(CDB_OPER_PORT_TYPE_A)->create_iterm(0)->set_vcc();
  osc->get_port(CDB_OPER_PORT_TYPE_A)->create_iterm(1)->set_gnd();
  CDB_SGATE_OTERM* o = osc->get_port(CDB_OPER_PORT_TYPE_O)->create_oterm(0);
  for (unsigned i = 0; i < 4; ++i) {
    CDB_SGATE_ITERM* t = osc->get_port(CDB_OPER_PORT_TYPE_B)->create_iterm(i);
    if (i == 1) {
      o->insert_fanout(t);
      t->set_inverted(true);
    } else {
      t->set_gnd();
    }
  }
  auto* pin = new CDB_SGATE_IO("osc", CDB_IO_OUTPUT);
  n->add_node(pin);
  o->insert_fanout(pin->get_input_term(0));
  RTL_OPERATOR op;
  op.m_fam_info = &fam;
  op.family_aware_mux_cracking(n);
  // The cut loop leaves a constant: the output pin now reads GND instead of the mux.
  EXPECT_TRUE(pin->get_input_term(0)->is_gnd());
  EXPECT_EQ(cdb_check_netlist(n), "");
  EXPECT_LE(widest(*n), 4u);
}

// The exit mux flow on every family style: no mux operator is left, and the function stays.
TEST(MuxExitFlow, LeavesOnlyLutsAndLogic) {
  for (const FAMILY_CASE& f : k_families) {
    LUT_SIZE size(f.lut_size);
    RTL_FAMILY_INFO fam(f.family);
    std::mt19937 rng(500 + f.family);
    for (int k = 0; k < 12; ++k) {
      auto nl = random_wide_muxes(rng, 8, k % 2 == 0);
      auto before = clone_netlist(*nl);
      RTL_OPERATOR op;
      op.m_fam_info = &fam;
      exit_process_muxes(&op, nl.get(), nullptr);
      EXPECT_EQ(count_live_mux_ops(*nl), 0u) << "family " << f.family;
      for (CDB_SGATE_NODE* n : nl->get_nodes())
        if (n->get_sgate_type() == CDB_SGATE_LUT_ENUM && n->has_fanout()) {
          EXPECT_LE(n->cast_to_lut()->get_lut_mask().get_num_inputs(), f.lut_size);
        }
      ASSERT_TRUE(same_after_sweep(*before, nl.get(), sequential_options())) << "family " << f.family << " net " << k;
    }
  }
}

// Buses of muxes that share their selects, at the widths real buses have; every other bit is
// the complement of its neighbour, so inverted duplicates meet too.
TEST(MuxExitFlow, SharedSelectBusesAtBusWidths) {
  LUT_SIZE size(6);
  RTL_FAMILY_INFO fam(8);
  // A single bit, then the widths just below, at and above 32 and 64.
  for (unsigned width : {1u, 31u, 32u, 33u, 63u, 64u, 65u}) {
    NB nb;
    std::vector<S> sels;
    for (unsigned i = 0; i < 4; ++i) sels.push_back(nb.in(numbered("s", i)));
    std::vector<S> data;
    for (unsigned i = 0; i < 12; ++i) data.push_back(nb.in(numbered("d", i)));
    for (unsigned b = 0; b < width; ++b) {
      std::vector<S> dats;
      for (unsigned j = 0; j < 16; ++j) {
        // Bits 2n and 2n+1 read the same data, plain and inverted: bit 4 starts at d2 and bit 5 at
        // ~d2. Inputs 12 to 15 wrap round to the signals of inputs 0 to 3, and since 24 bits
        // further on the pattern repeats, the wider buses also hold exact duplicates.
        S s = data[(b / 2 + j) % data.size()];
        dats.push_back(b % 2 ? ~s : s);
      }
      nb.out(numbered("y", b), out_of(nb.muxop(sels, dats)));
    }
    auto before = clone_netlist(*nb.nl);
    RTL_OPERATOR op;
    op.m_fam_info = &fam;
    exit_process_muxes(&op, nb.nl.get(), nullptr);
    EXPECT_EQ(count_live_mux_ops(*nb.nl), 0u) << width;
    SIM_EQUIV_OPTIONS o;
    o.m_min_vectors = 2048;
    ASSERT_TRUE(same_after_sweep(*before, nb.nl.get(), o)) << width;
  }
}
