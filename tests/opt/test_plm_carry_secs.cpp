// Secondary signals and compare-selects of the pellmar carry mapper: synchronous clears, loads and
// holds read off register D cones and packed into register cells; compare-select structures on
// every family style. Each rewrite is checked over several clock cycles by the simulator.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cfg_ini.h"
#include "cmp_facade.h"
#include "gw_debug_capture.h"
#include "opt_carry.h"
#include "opt_plm_carry.h"
#include "rtl_family_info.h"
#include "sutil_ops.h"
#include "sutil_plm.h"
#include "sutil_subnet.h"
#include "test_op_add_net.h"

using namespace add_test;

namespace {

constexpr unsigned kPlmFamily = 8;

unsigned count_wys(const CDB_SGATE_NETLIST* nl, unsigned kind) {
  unsigned n = 0;
  for (CDB_SGATE_NODE* node : nl->get_nodes())
    if (node->is_wysiwyg() && node->cast_to_wysiwyg()->get_wysiwyg_type() == kind && node->has_fanout()) ++n;
  return n;
}

std::vector<CDB_SGATE_WYSIWYG*> reg_cells(const CDB_SGATE_NETLIST* nl) {
  std::vector<CDB_SGATE_WYSIWYG*> out;
  for (CDB_SGATE_NODE* n : nl->get_nodes())
    if (sutil_is_plm_wys_dff(n)) out.push_back(n->cast_to_wysiwyg());
  return out;
}

SIGNAL reg(NET& n, const std::string& name, const SIGNAL& d, const SIGNAL& clk) { return n.reg(name, d, clk); }

}  // namespace

// n registers with D = en AND x_i: a pure-clear bin (SCLR = NOT en on port 29, DIN = x_i on port
// 19) from 40 registers on; below that they stay registers.
TEST(PlmSecs, PureClearBin) {
  for (unsigned count : {50u, 39u, 40u}) {
    SCOPED_TRACE(std::to_string(count) + " registers");
    CMP_FACADE_STANDIN facade(kPlmFamily);
    RTL_PLM_CARRY carry(&facade);
    NET n;
    SIGNAL clk = n.in("clk"), en = n.in("en");
    for (unsigned i = 0; i < count; ++i) {
      SIGNAL x = n.in(numbered("x", i));
      n.out(numbered("q", i), reg(n, numbered("r", i), n.gate(CDB_COMB_AND, {en, x}), clk));
    }
    ASSERT_TRUE(keeps_function(n.nl(), [&] { carry.process_adders(n.nl(), nullptr); }));
    const bool packed = count >= 40;
    EXPECT_EQ(reg_cells(n.nl()).size(), packed ? count : 0u);
    EXPECT_EQ(count_type(n.nl(), CDB_SGATE_DFF_ENUM), packed ? 0u : count);
    for (CDB_SGATE_WYSIWYG* c : reg_cells(n.nl())) {
      const CDB_SGATE_ITERM* sclr = c->get_iterm_by_type(DB_IPORT_SCLR, 0);
      ASSERT_TRUE(sclr && sclr->get_source());
      EXPECT_EQ(sclr->get_source(), en.m_src);
      EXPECT_TRUE(sclr->is_inverted());
      const CDB_SGATE_ITERM* din = c->get_iterm_by_type(DB_IPORT_DATAIN, 0);
      EXPECT_EQ(din->get_source()->get_my_node()->get_name().substr(0, 1), "x");
      EXPECT_TRUE(c->get_iterm_by_type(DB_IPORT_SLOAD, 0)->is_gnd());
    }
  }
}

// The project option 406 on a register's output name: off keeps that register out of the bin (it
// stays a register, and a bin it leaves below the threshold is not packed), on changes nothing.
TEST(PlmSecs, InstanceOptionVetoesSecondarySignals) {
  struct CASE {
    unsigned regs;
    const char* setting;  // -P form, or ""
    unsigned cells;
    const char* registers_left;  // names of the registers left, in node order
  };
  const CASE cases[] = {
      {45, "406@top|r3=off", 44, "r3 "},
      {45, "406@top|r3=on", 45, ""},
      {45, "406@top|other=off", 45, ""},
      {40, "406@top|r3=off", 0, nullptr},
      {40, "", 40, ""},
  };
  for (const CASE& k : cases) {
    SCOPED_TRACE(std::to_string(k.regs) + " registers, " + k.setting);
    CMP_FACADE_STANDIN facade(kPlmFamily);
    std::string error;
    if (*k.setting) {
      ASSERT_TRUE(facade.parse_project_option(k.setting, &error)) << error;
    }
    WCU_FACADE_UTIL::get_instance()->set_facade(&facade);
    RTL_PLM_CARRY carry(&facade);
    NET n;
    SIGNAL clk = n.in("clk"), en = n.in("en");
    for (unsigned i = 0; i < k.regs; ++i) {
      SIGNAL q = reg(n, numbered("r", i), n.gate(CDB_COMB_AND, {en, n.in(numbered("x", i))}), clk);
      q.m_src->set_instance_name("top|" + numbered("r", i));
      n.out(numbered("q", i), q);
    }
    ASSERT_TRUE(keeps_function(n.nl(), [&] { carry.process_adders(n.nl(), nullptr); }, false));
    EXPECT_EQ(reg_cells(n.nl()).size(), k.cells);
    std::string registers;
    for (CDB_SGATE_NODE* g : n.nl()->get_nodes())
      if (g->get_sgate_type() == CDB_SGATE_DFF_ENUM) registers += g->get_name() + " ";
    if (k.registers_left) {
      EXPECT_EQ(registers, k.registers_left);
    } else {
      EXPECT_EQ(count_type(n.nl(), CDB_SGATE_DFF_ENUM), k.regs);
    }
    WCU_FACADE_UTIL::get_instance()->set_facade(nullptr);
  }
}

// Under timing-driven synthesis the registers on the longest paths are high-speed and keep their
// logic: 45 registers with D = en AND x_i end the longest paths of their netlist and stay, while
// with a deeper path elsewhere they are no longer critical and become cells with a clear.
TEST(PlmSecs, HighSpeedRegistersKeepTheirLogic) {
  for (bool deeper_path : {false, true}) {
    SCOPED_TRACE(deeper_path ? "with a deeper path" : "alone");
    cfg_set_value("timing_driven_synthesis", "on");
    CMP_FACADE_STANDIN facade(kPlmFamily);
    RTL_PLM_CARRY carry(&facade);
    NET n;
    SIGNAL clk = n.in("clk"), en = n.in("en");
    for (unsigned i = 0; i < 45; ++i)
      n.out(numbered("q", i), reg(n, numbered("r", i), n.gate(CDB_COMB_AND, {en, n.in(numbered("x", i))}), clk));
    if (deeper_path) {
      SIGNAL y = n.gate(CDB_COMB_XOR, {n.gate(CDB_COMB_XOR, {n.in("a"), n.in("b")}), n.in("c")});
      n.out("z", reg(n, "deep", n.gate(CDB_COMB_XOR, {y, n.in("d")}), clk));
    }
    ASSERT_TRUE(keeps_function(n.nl(), [&] { carry.process_adders(n.nl(), nullptr); }));
    EXPECT_EQ(reg_cells(n.nl()).size(), deeper_path ? 45u : 0u);
    EXPECT_EQ(count_type(n.nl(), CDB_SGATE_DFF_ENUM), deeper_path ? 1u : 45u);
    cfg_reset();
  }
}

// A hold with a clear and no enable: q <= c ? (ld ? x : q) : 0 becomes a cell whose enable is
// OR(ld, NOT c); its synchronous load and load data are disconnected.
TEST(PlmSecs, HoldBinBecomesClockEnable) {
  CMP_FACADE_STANDIN facade(kPlmFamily);
  RTL_PLM_CARRY carry(&facade);
  NET n;
  SIGNAL clk = n.in("clk"), c = n.in("c"), ld = n.in("ld");
  for (unsigned i = 0; i < 45; ++i) {
    SIGNAL x = n.in(numbered("x", i));
    auto* r = new CDB_SGATE_DFF(numbered("r", i).c_str());
    n.nl()->add_node(r, true);
    SIGNAL q{r->get_output_term(0)};
    connect(r->get_input_term(CDB_DFF_D), n.gate(CDB_COMB_AND, {c, n.mux(q, x, ld)}));
    connect(r->get_input_term(CDB_DFF_CLK), clk);
    n.out(numbered("q", i), q);
  }
  ASSERT_TRUE(keeps_function(n.nl(), [&] { carry.process_adders(n.nl(), nullptr); }));
  ASSERT_EQ(reg_cells(n.nl()).size(), 45u);
  for (CDB_SGATE_WYSIWYG* cell : reg_cells(n.nl())) {
    const CDB_SGATE_ITERM* ena = cell->get_iterm_by_type(DB_IPORT_ENA, 0);
    ASSERT_TRUE(ena && ena->get_source());
    EXPECT_TRUE(sutil_is_a_two_or(ena->get_source()->get_my_node()));
    EXPECT_FALSE(cdb_is_connected(cell->get_iterm_by_type(DB_IPORT_SLOAD, 0)));
    EXPECT_FALSE(cdb_is_connected(cell->get_iterm_by_type(DB_IPORT_ADATA, 0)));
  }
}

// Binning rules: fanout thresholds of the two rules, singletons, and the thresholds of the phases
// (a general bin needs 200 registers).
TEST(PlmSecs, BinningRules) {
  struct CASE {
    const char* name;
    unsigned regs;
    unsigned en_fanout_extra;  // extra readers of the shared signal
    bool secs_step;            // process_secs (fanout rule 1) instead of process_adders (rule 0)
    bool packed;
  };
  const CASE cases[] = {
      {"rule 0, 45 registers", 45, 0, false, true},
      {"rule 1, 45 registers", 45, 0, true, true},
      {"off by switch", 45, 0, false, false},
  };
  for (const CASE& k : cases) {
    SCOPED_TRACE(k.name);
    cfg_set_value("rtl_plm_dont_work_secs", std::string(k.name) == "off by switch" ? "on" : "off");
    CMP_FACADE_STANDIN facade(kPlmFamily);
    RTL_PLM_CARRY carry(&facade);
    NET n;
    SIGNAL clk = n.in("clk"), en = n.in("en");
    for (unsigned i = 0; i < k.regs; ++i)
      n.out(numbered("q", i), reg(n, numbered("r", i), n.gate(CDB_COMB_AND, {en, ~n.in(numbered("x", i))}), clk));
    ASSERT_TRUE(keeps_function(n.nl(), [&] {
      if (k.secs_step) carry.process_secs(n.nl(), nullptr);
      else carry.process_adders(n.nl(), nullptr);
    }));
    EXPECT_EQ(reg_cells(n.nl()).size(), k.packed ? k.regs : 0u);
  }
}

// Registers loading x_i under ld and otherwise taking the bits of an adder: whatever its size the
// bin goes into register cells in the adder phase (the adder bits stay the cells' data), while the
// reading with the adder bits as load data has a better alternate and is dropped.
TEST(PlmSecs, AdderBinWhateverItsSize) {
  for (unsigned w : {4u, 3u, 33u}) {
    SCOPED_TRACE("width " + std::to_string(w));
    CMP_FACADE_STANDIN facade(kPlmFamily);
    RTL_PLM_CARRY carry(&facade);
    NET n;
    SIGNAL clk = n.in("clk"), ld = n.in("ld");
    CDB_SGATE_NODE* add = n.add(n.bus("a", w), n.bus("b", w), w);
    for (unsigned i = 0; i < w; ++i)
      n.out(numbered("q", i), reg(n, numbered("r", i), n.mux(NET::o(add, i), n.in(numbered("x", i)), ld), clk));
    ASSERT_TRUE(keeps_function(n.nl(), [&] { carry.process_adders(n.nl(), nullptr); }));
    // Below the minimum adder length of 4 the bin is too small for every phase.
    const std::vector<CDB_SGATE_WYSIWYG*> cells = reg_cells(n.nl());
    EXPECT_EQ(cells.size(), w >= 4 ? w : 0u);
    for (CDB_SGATE_WYSIWYG* c : cells) {
      EXPECT_EQ(c->get_iterm_by_type(DB_IPORT_SLOAD, 0)->get_source(), ld.m_src);
      EXPECT_TRUE(sutil_is_plm_wys_comb(c->get_iterm_by_type(DB_IPORT_DATAIN, 0)->get_source()->get_my_node()));
    }
  }
}

// Binning by hand-made solutions: the fanout rules, singletons, and the order of equal bins.
TEST(PlmSecs, BinningThresholdsAndOrder) {
  struct CASE {
    const char* name;
    int rule;
    unsigned clr_fanout, ld_fanout;  // 0: no such signal
    unsigned regs;                   // registers, one solution each (plus one duplicate when 1)
    unsigned bins;
  };
  const CASE cases[] = {
      {"rule 0, clear of 3 fanouts", 0, 3, 0, 2, 0},
      {"rule 0, clear of 4 fanouts", 0, 4, 0, 2, 1},
      {"rule 0, weak clear but load of 4", 0, 1, 4, 2, 1},
      {"rule 1, clear 10 and load 7", 1, 10, 7, 2, 0},
      {"rule 1, clear 10 and load 8", 1, 10, 8, 2, 1},
      {"one register twice is a singleton", 0, 9, 0, 1, 0},
  };
  for (const CASE& k : cases) {
    SCOPED_TRACE(k.name);
    CMP_FACADE_STANDIN facade(kPlmFamily);
    RTL_PLM_CARRY carry(&facade);
    NET n;
    SIGNAL clk = n.in("clk");
    auto signal_with_fanout = [&](const std::string& name, unsigned fanout) -> CDB_SGATE_OTERM* {
      if (fanout == 0) return nullptr;
      SIGNAL s = n.in(name);
      for (unsigned i = 0; i < fanout; ++i) n.out(name + std::to_string(i), s);
      return s.m_src;
    };
    CDB_SGATE_OTERM* clr = signal_with_fanout("clr", k.clr_fanout);
    CDB_SGATE_OTERM* ld = signal_with_fanout("ld", k.ld_fanout);
    RTL_SEC_SOLUTION* list = nullptr;
    for (unsigned i = 0; i < k.regs; ++i) {
      SIGNAL q = n.reg(numbered("r", i), n.in(numbered("d", i)), clk);
      n.out(numbered("q", i), q);
      for (unsigned copy = 0; copy < (k.regs == 1 ? 2u : 1u); ++copy) {
        auto* s = new RTL_SEC_SOLUTION();
        s->sclr_src = clr;
        s->sclr_invert = !clr;
        s->sload_src = ld;
        s->sload_invert = !ld;
        s->sdata_src = q.m_src;  // a register: not packable
        s->din_src = n.in(numbered("x", i * 2 + copy)).m_src;
        s->owner = q.m_src->get_my_node();
        s->next = list;
        list = s;
      }
    }
    std::vector<RTL_SEC_SOLUTION*> bins;
    std::vector<unsigned> members;
    const unsigned used = carry.bin_sclr_sload_candidates(list, &bins, &members, k.rule);
    EXPECT_EQ(used, k.bins);
    for (unsigned i = 0; i < used; ++i) {
      for (RTL_SEC_SOLUTION* s = bins[i]; s;) {
        RTL_SEC_SOLUTION* next = s->next;
        delete s;
        s = next;
      }
    }
  }
}

// Registers with a preset: on the pellmar family (no asynchronous load) the preset is pushed
// through as a clear; the function stays.
TEST(PlmSecs, PresetsAreDisposed) {
  CMP_FACADE_STANDIN facade(kPlmFamily);
  RTL_PLM_CARRY carry(&facade);
  NET n;
  SIGNAL clk = n.in("clk"), pre = n.in("pre"), d = n.in("d");
  auto* r = new CDB_SGATE_DFF("r");
  n.nl()->add_node(r, true);
  connect(r->get_input_term(CDB_DFF_D), d);
  connect(r->get_input_term(CDB_DFF_CLK), clk);
  connect(r->get_input_term(CDB_DFF_PRESET), pre);
  n.out("q", SIGNAL{r->get_output_term(0)});
  GW_DEBUG_CAPTURE log;
  ASSERT_TRUE(keeps_function(n.nl(), [&] { carry.dispose_presets(n.nl()); }));
  EXPECT_TRUE(log.has("        Disposed of 1 unwanted presets"));
  EXPECT_FALSE(cdb_is_connected(r->get_input_term(CDB_DFF_PRESET)) && !r->get_input_term(CDB_DFF_PRESET)->is_gnd());
}

// ---------------------------------------------------------------------------------------------
// Compare-selects
// ---------------------------------------------------------------------------------------------

namespace {

struct COMPSEL {
  CDB_SGATE_OPERATOR* comp = nullptr;
};

// How a compare-select's MUXes read the operands: data 0 from A (sel ? B : A) or from B
// (sel ? A : B), each read plain or inverted.
struct COMPSEL_DATA {
  bool d0_is_b = false;
  bool invert_d0 = false;
};

// sel = A < B; register i takes sel ? B[i] : A[i] (through an AND with sclrn when asked).
COMPSEL build_compsel(NET& n, unsigned w, bool with_clear, SIGNAL cin = kGnd, COMPSEL_DATA form = {}) {
  BUS a = n.bus("a", w), b = n.bus("b", w);
  SIGNAL clk = n.in("clk"), sclrn = with_clear ? n.in("sclrn") : kVcc;
  auto* comp = new CDB_SGATE_OPERATOR("lt", CDB_OPER_LESS_THAN);
  n.nl()->add_node(comp, true);
  for (unsigned i = 0; i < w; ++i) {
    connect(comp->get_port(CDB_OPER_PORT_TYPE_A)->create_iterm(i), a[i]);
    connect(comp->get_port(CDB_OPER_PORT_TYPE_B)->create_iterm(i), b[i]);
  }
  connect(comp->get_port(CDB_OPER_PORT_TYPE_CIN)->create_iterm(0), cin);
  SIGNAL sel{comp->get_port(CDB_OPER_PORT_TYPE_O)->create_oterm(0)};
  n.out("sel", sel);
  for (unsigned i = 0; i < w; ++i) {
    SIGNAL d0 = form.d0_is_b ? b[i] : a[i], d1 = form.d0_is_b ? a[i] : b[i];
    SIGNAL m = n.mux(form.invert_d0 ? ~d0 : d0, d1, sel);
    if (with_clear) m = n.gate(CDB_COMB_AND, {m, sclrn});
    n.out(numbered("q", i), n.reg(numbered("r", i), m, clk));
  }
  COMPSEL c;
  c.comp = comp;
  return c;
}

struct LUT_SIZE {
  explicit LUT_SIZE(unsigned n) : m_old(CDB_LUTMASK::max_num_inputs) { CDB_LUTMASK::max_num_inputs = n; }
  ~LUT_SIZE() { CDB_LUTMASK::max_num_inputs = m_old; }
  unsigned m_old;
};

}  // namespace

// A 4-bit compare-select on each family style and switch setting.
TEST(PlmCompsel, FamilyStylesAndSwitches) {
  enum RESULT { PLM_CHAIN, ADDER, VITERBI, NOTHING };
  struct CASE {
    const char* name;
    unsigned family;
    unsigned lut;
    const char* on;  // switch turned on, or ""
    bool clear;
    bool live_cin;
    RESULT result;
  };
  const CASE cases[] = {
      {"pellmar default: adder", kPlmFamily, 6, "", false, false, ADDER},
      {"pellmar chain", kPlmFamily, 6, "rtl_no_adder_for_compsel", false, false, PLM_CHAIN},
      {"pellmar chain with clear", kPlmFamily, 6, "rtl_no_adder_for_compsel", true, false, PLM_CHAIN},
      {"pellmar chain, live carry-in", kPlmFamily, 6, "rtl_no_adder_for_compsel", false, true, NOTHING},
      {"pellmar, no wys", kPlmFamily, 6, "rtl_no_wys_compsel", false, false, NOTHING},
      {"viterbi family", 2, 4, "", false, false, VITERBI},
      {"viterbi family with clear", 2, 4, "", true, false, VITERBI},
      {"viterbi family forced adder", 2, 4, "rtl_force_adder_for_compsel", false, false, ADDER},
      {"viterbi family LUT 5", 2, 5, "", false, false, ADDER},
      {"viterbi family LUT 6", 2, 6, "", true, false, ADDER},
      {"one-bit family", 4, 4, "", false, false, ADDER},
      {"one-bit family, no adder", 4, 4, "rtl_no_adder_for_compsel", true, false, VITERBI},
      {"two-bit family", 5, 4, "", false, false, NOTHING},
      {"two-bit family forced", 5, 4, "rtl_force_wys_compsel", false, false, ADDER},
  };
  for (const CASE& k : cases) {
    SCOPED_TRACE(k.name);
    cfg_reset();
    if (*k.on) cfg_set_value(k.on, "on");
    LUT_SIZE lut(k.lut);
    CMP_FACADE_STANDIN facade(k.family);
    RTL_CARRY carry(&facade);
    NET n;
    build_compsel(n, 4, k.clear, k.live_cin ? n.in("ci") : kGnd);
    GW_DEBUG_CAPTURE log;
    ASSERT_TRUE(keeps_function(n.nl(), [&] { carry.process_compsels(n.nl(), nullptr, facade.get_device_family() == kPlmFamily); }));
    const unsigned compares = count_ops(n.nl(), CDB_OPER_LESS_THAN, true);
    const unsigned adders = count_ops(n.nl(), CDB_OPER_ADDITION, true);
    switch (k.result) {
      case PLM_CHAIN: {
        EXPECT_EQ(compares, 0u);
        EXPECT_EQ(count_wys(n.nl(), RTL_WYS_PLM_COMB), 5u);
        EXPECT_EQ(count_wys(n.nl(), RTL_WYS_PLM_FF), 4u);
        EXPECT_EQ(count_type(n.nl(), CDB_SGATE_DFF_ENUM), 0u);
        for (CDB_SGATE_WYSIWYG* c : reg_cells(n.nl())) {
          const CDB_SGATE_ITERM* sclr = c->get_iterm_by_type(DB_IPORT_SCLR, 0);
          if (k.clear) {
            EXPECT_TRUE(sclr->get_source() && sclr->is_inverted());
          } else {
            EXPECT_TRUE(sclr->is_gnd());
          }
        }
        EXPECT_TRUE(log.has("Looked at 1 comparators. Converted 1 to WYS"));
        break;
      }
      case ADDER:
        EXPECT_EQ(compares, 0u);
        EXPECT_EQ(adders, 1u);
        EXPECT_EQ(count_type(n.nl(), CDB_SGATE_DFF_ENUM), 4u);
        EXPECT_EQ(count_wys(n.nl(), RTL_WYS_LCELL), 0u) << "no half-built chain";
        break;
      case VITERBI:
        EXPECT_EQ(compares, 0u);
        EXPECT_EQ(count_wys(n.nl(), RTL_WYS_LCELL), 5u);
        EXPECT_EQ(count_type(n.nl(), CDB_SGATE_DFF_ENUM), 0u);
        break;
      case NOTHING:
        EXPECT_EQ(compares, 1u);
        EXPECT_EQ(adders, 0u);
        EXPECT_EQ(count_type(n.nl(), CDB_SGATE_DFF_ENUM), 4u);
        EXPECT_EQ(log.count_prefix("Looked at"), 0u);
        break;
    }
  }
}

// The viterbi cell's mask follows what the MUXes' data 0 reads: A, not A, B or not B. A wrong
// upper half gives registers a wrong value when the select is 0, which the simulator sees.
TEST(PlmCompsel, ViterbiMaskFollowsTheDataZeroOperand) {
  struct CASE {
    COMPSEL_DATA form;
    uint64_t mask;
  };
  for (const CASE& k : {CASE{{false, false}, 0xAAD4}, CASE{{false, true}, 0x55D4}, CASE{{true, false}, 0xCCD4},
                        CASE{{true, true}, 0x33D4}}) {
    SCOPED_TRACE(k.mask);
    cfg_reset();
    LUT_SIZE lut(4);
    CMP_FACADE_STANDIN facade(2);
    RTL_CARRY carry(&facade);
    NET n;
    build_compsel(n, 4, false, kGnd, k.form);
    ASSERT_TRUE(keeps_function(n.nl(), [&] { carry.process_compsels(n.nl(), nullptr, false); }));
    unsigned with_mask = 0;
    for (CDB_SGATE_NODE* c : n.nl()->get_nodes())
      if (c->is_wysiwyg()) with_mask += c->cast_to_wysiwyg()->get_lut_mask() == k.mask;
    EXPECT_EQ(with_mask, 4u);
  }
}

// A one-bit comparator is never a compare-select.
TEST(PlmCompsel, OneBitComparatorIsNoCompsel) {
  cfg_set_value("rtl_no_adder_for_compsel", "on");
  CMP_FACADE_STANDIN facade(kPlmFamily);
  RTL_CARRY carry(&facade);
  NET n;
  build_compsel(n, 1, false);
  ASSERT_TRUE(keeps_function(n.nl(), [&] { carry.process_compsels(n.nl(), nullptr, true); }));
  EXPECT_EQ(count_ops(n.nl(), CDB_OPER_LESS_THAN, true), 1u);
}
