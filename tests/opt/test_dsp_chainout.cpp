// Chain-out adders, accumulators and systolic pairs of the DSP WYSIWYG flow: adders around MAC
// cells fold into the cells, the registers they pass become the cells' result registers, and the
// simulator (which evaluates the cells by their one definition) finds the function unchanged
// over many cycles.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cdb_mac.h"
#include "cfg_ini.h"
#include "cdb_yosys_json.h"
#include "dsp_flow_fixture.h"
#include "gw_equiv.h"

using namespace dsptest;

namespace {

// A netlist of multipliers, adders, muxes and registers, with its outputs.
struct RTL {
  NB nb;
  S clk, ena = VCC;
  unsigned inputs = 0;
  RTL() { clk = nb.in("clk"); }

  BITS operand(unsigned w) { return nb.bus(gwnet::numbered("x", inputs++).c_str(), w); }
  BITS mult(unsigned wa, unsigned wb, bool is_signed) {
    CDB_SGATE_OPERATOR* m = nb.op(CDB_OPER_MULTIPLY, "mult");
    m->set_signed(is_signed);
    NB::port_in(m, CDB_OPER_PORT_TYPE_A, operand(wa));
    NB::port_in(m, CDB_OPER_PORT_TYPE_B, operand(wb));
    return NB::port_out(m, CDB_OPER_PORT_TYPE_O, wa + wb);
  }
  // An adder of width w whose port A is given later (feedback); b is extended by its sign. In the
  // subtractor form it computes A - b: one bit wider, bit 0 of A and B tied to VCC, b inverted.
  CDB_SGATE_OPERATOR* adder(const BITS& b, unsigned w, bool is_signed, bool sub, BITS* out) {
    CDB_SGATE_OPERATOR* s = nb.op(CDB_OPER_ADDITION, "add");
    s->set_signed(is_signed);
    BITS bb = ext(b, w, is_signed);
    if (sub) {
      for (S& x : bb) x = ~x;
      bb.insert(bb.begin(), VCC);
    }
    NB::port_in(s, CDB_OPER_PORT_TYPE_B, bb);
    BITS o = NB::port_out(s, CDB_OPER_PORT_TYPE_O, w + (sub ? 1 : 0));
    if (sub) o.erase(o.begin());
    *out = o;
    return s;
  }
  void port_a(CDB_SGATE_OPERATOR* s, BITS a, bool sub) {
    if (sub) a.insert(a.begin(), VCC);
    NB::port_in(s, CDB_OPER_PORT_TYPE_A, a);
  }
  BITS add(const BITS& a, const BITS& b, unsigned w, bool is_signed, bool sub = false) {
    BITS o;
    CDB_SGATE_OPERATOR* s = adder(b, w, is_signed, sub, &o);
    port_a(s, ext(a, w, is_signed), sub);
    return o;
  }
  BITS regs(const BITS& d, unsigned stages = 1, const S& enable = VCC) {
    BITS q = d;
    for (unsigned s = 0; s < stages; ++s)
      for (S& b : q) {
        auto* r = new CDB_SGATE_DFF(nullptr);
        nb.nl->add_node(r);
        gwnet::connect(r->get_input_term(CDB_DFF_D), b);
        gwnet::connect(r->get_input_term(CDB_DFF_CLK), clk);
        if (enable.c != 1) gwnet::connect(r->get_input_term(CDB_DFF_ENA), enable);
        b = S{r->get_output_term(0)};
      }
    return q;
  }
  BITS mux(const S& sel, const BITS& d0, const BITS& d1) {
    BITS o;
    for (size_t i = 0; i < d0.size(); ++i) {
      auto* m = new CDB_SGATE_MUX(nullptr);
      nb.nl->add_node(m);
      gwnet::connect(m->get_input_term(CDB_MUX_D0), d0[i]);
      gwnet::connect(m->get_input_term(CDB_MUX_D1), d1[i]);
      gwnet::connect(m->get_input_term(CDB_MUX_SEL), sel);
      o.push_back(S{m->get_output_term(0)});
    }
    return o;
  }
  void outs(const BITS& y, const char* stem = "y") {
    for (unsigned i = 0; i < y.size(); ++i) nb.out(gwnet::numbered(stem, i), y[i]);
  }
};

SIM_EQUIV_OPTIONS cycles() { return flow_cycles(64); }

// What the cells came to: per cell (node order) its mode, then "c" when it adds its chain input,
// "r" when its result is registered, "a" when it accumulates (with "2" for double accumulation)
// and "p<n>" when it preloads bit n; the cells separated by spaces.
std::string cells_of(const CDB_SGATE_NETLIST* nl) {
  CUT_MAC_UNIFIED_UTIL util;
  std::string s;
  for (const CDB_SGATE_WYSIWYG_GENERIC* c : macs(nl)) {
    if (!s.empty()) s += " ";
    s += std::to_string(util.get_basic_mode(c));
    if (c->get_param_bool(WYS_PARAM_USE_CHAINADDER_ENUM)) s += "c";
    if (util.is_output_port_registered(c, DB_OPORT_DATA_OUT_A)) s += "r";
    const CDB_SGATE_ITERM* acc = c->get_iterm_by_type(DB_IPORT_MAC_ACCUMULATE, 0);
    if (acc && acc->is_connected() && !acc->is_gnd()) s += c->get_param_bool(WYS_PARAM_DOUBLE_ACCUM) ? "a2" : "a";
    const CDB_SGATE_ITERM* pre = c->get_iterm_by_type(DB_IPORT_MAC_PRELOAD, 0);
    if (pre && pre->is_connected() && !pre->is_gnd())
      s += "p" + std::to_string(c->get_param_int(WYS_PARAM_PRELOAD_POSITION));
  }
  return s;
}

// ---------------------------------------------------------------------------------------------
// Through the flow
// ---------------------------------------------------------------------------------------------

enum SHAPE {
  CHAIN,           // m1 (through `stages` registers) + m2
  CHAIN_OF_THREE,  // (m1 + m2) + m3, each product its own cell
  ACCUM,           // acc = R(A + m), A the register feedback
  ACCUM_MUX,       // A = sel ? acc : load (on data1), or on data0 with `swap`
  CONST_ADDEND,    // y = m + 2^k (the constant on port B)
  SYSTOLIC,        // y = R(R^stages(m1) + m2)
  SYSTOLIC_ACCUM,  // acc = R(acc + (R(m1) + m2))
  CROSS,           // x = R(a) + m2, a = R(x) + m1: two cells waiting for each other
};

enum LOAD { LOAD_ZERO, LOAD_ONE_HOT, LOAD_PIN, LOAD_TWO_BITS };

struct FLOW_CASE {
  const char* name;
  unsigned family;
  SHAPE shape;
  unsigned wa, wb;
  bool is_signed;
  unsigned stages;     // registers on the first product (CHAIN, SYSTOLIC) or in the loop (ACCUM*)
  bool sub;            // the adder subtracts (subtractor form)
  bool swap;           // ACCUM_MUX: the feedback on data0
  LOAD load;           // ACCUM_MUX: the load values
  bool enable;         // the registers have a clock enable pin
  const char* cells;   // cells_of after the flow
  unsigned registers;  // registers left
  const char* kept;    // cells_of after a second run with no MAC block available
};

class DspChainout : public ::testing::TestWithParam<FLOW_CASE> {};

// Builds the case's netlist.
void build_case(RTL& t, const FLOW_CASE& c) {
  if (c.enable) t.ena = t.nb.in("ena");
  const unsigned p = c.wa + c.wb;
  switch (c.shape) {
    case CHAIN: {
      BITS a = t.regs(t.mult(c.wa, c.wb, c.is_signed), c.stages, t.ena), b = t.mult(c.wa, c.wb, c.is_signed);
      t.outs(t.add(a, b, p + 1, c.is_signed, c.sub));
      break;
    }
    case CHAIN_OF_THREE: {
      BITS a = t.mult(c.wa, c.wb, c.is_signed), b = t.mult(c.wa, c.wb, c.is_signed),
           d = t.mult(c.wa, c.wb, c.is_signed);
      t.outs(t.add(t.add(a, b, p + 2, c.is_signed), d, p + 2, c.is_signed));
      break;
    }
    case ACCUM:
    case ACCUM_MUX: {
      const unsigned w = p + 4;
      BITS o;
      CDB_SGATE_OPERATOR* s = t.adder(t.mult(c.wa, c.wb, c.is_signed), w, c.is_signed, c.sub, &o);
      BITS q = t.regs(o, std::max(1u, c.stages), t.ena);
      BITS a = q;
      if (c.shape == ACCUM_MUX) {
        const S sel = t.nb.in("sel");
        BITS load(w, GND);
        if (c.load == LOAD_ONE_HOT) load[3] = VCC;
        if (c.load == LOAD_PIN) load[5] = t.nb.in("pre");
        if (c.load == LOAD_TWO_BITS) load[1] = load[2] = VCC;
        a = c.swap ? t.mux(~sel, q, load) : t.mux(sel, load, q);
      }
      t.port_a(s, a, c.sub);
      t.outs(q);
      break;
    }
    case CONST_ADDEND: {
      BITS m = ext(t.mult(c.wa, c.wb, c.is_signed), p + 1, c.is_signed);
      BITS k(p + 1, GND);
      k[4] = VCC;
      CDB_SGATE_OPERATOR* s = t.nb.op(CDB_OPER_ADDITION, "add");
      s->set_signed(c.is_signed);
      NB::port_in(s, CDB_OPER_PORT_TYPE_A, m);
      NB::port_in(s, CDB_OPER_PORT_TYPE_B, k);
      t.outs(NB::port_out(s, CDB_OPER_PORT_TYPE_O, p + 1));
      break;
    }
    case SYSTOLIC: {
      BITS a = t.regs(t.mult(c.wa, c.wb, c.is_signed), c.stages, t.ena), b = t.mult(c.wa, c.wb, c.is_signed);
      t.outs(t.regs(t.add(a, b, p + 1, c.is_signed, c.sub), 1, t.ena));
      break;
    }
    case SYSTOLIC_ACCUM: {
      BITS a = t.regs(t.mult(c.wa, c.wb, c.is_signed), 1, t.ena), b = t.mult(c.wa, c.wb, c.is_signed);
      const unsigned w = p + 4;
      BITS bottom = t.add(a, b, w, c.is_signed);
      BITS o;
      CDB_SGATE_OPERATOR* s = t.adder(bottom, w, c.is_signed, c.sub, &o);
      BITS q = t.regs(o, 1, t.ena);
      t.port_a(s, q, c.sub);
      t.outs(q);
      break;
    }
    case CROSS: {
      const unsigned w = p + 2;
      BITS ox, oa;
      CDB_SGATE_OPERATOR* x = t.adder(t.mult(c.wa, c.wb, c.is_signed), w, c.is_signed, false, &ox);
      CDB_SGATE_OPERATOR* a = t.adder(t.mult(c.wa, c.wb, c.is_signed), w, c.is_signed, false, &oa);
      BITS rx = t.regs(ox), ra = t.regs(oa);
      t.port_a(x, ra, false);
      t.port_a(a, rx, false);
      t.outs(rx, "y");
      t.outs(ra, "z");
      break;
    }
  }
}

TEST_P(DspChainout, AddersFoldIntoTheCells) {
  const FLOW_CASE& c = GetParam();
  RTL t;
  build_case(t, c);
  CDB_SGATE_NETLIST* nl = t.nb.nl.get();
  std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*nl);
  run_flow(nl, c.family);
  EXPECT_EQ(cells_of(nl), c.cells);
  EXPECT_EQ(count_type(nl, CDB_SGATE_DFF_ENUM), c.registers);
  EXPECT_TRUE(expect_same_function(*before, *nl, cycles()));
  // A later round over the cells: without room for MAC blocks only plain sums of products go back
  // to operators; folded adders, registers and chains stay in their cells.
  cfg_set_value("opt_num_mac_available", "0");
  run_flow(nl, c.family);
  cfg_unset_value("opt_num_mac_available");
  EXPECT_EQ(cells_of(nl), c.kept);
  EXPECT_TRUE(expect_same_function(*before, *nl, cycles()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DspChainout,
    ::testing::Values(
        // Chain-out adders: the second cell adds the first one's result through its chain input;
        // one register before the adder becomes the first cell's result register, two refuse.
        FLOW_CASE{"f8_chain", 8, CHAIN, 27, 27, true, 0, false, false, LOAD_ZERO, false, "9 9c", 0, "9 9c"},
        FLOW_CASE{"f8_chain_subtracted", 8, CHAIN, 27, 20, true, 0, true, false, LOAD_ZERO, false, "9 9c", 0, "9 9c"},
        FLOW_CASE{"f41_chain_one_register", 41, CHAIN, 24, 24, false, 1, false, false, LOAD_ZERO, true, "9r 9c", 0, "9r 9c"},
        FLOW_CASE{"f8_chain_two_registers", 8, CHAIN, 24, 24, true, 2, false, false, LOAD_ZERO, false, "9 9", 96, ""},
        FLOW_CASE{"f41_chain_of_three", 41, CHAIN_OF_THREE, 27, 20, true, 0, false, false, LOAD_ZERO, false, "9 9c 9c",
                  0, "9 9c 9c"},
        // The mode-2 cell takes the other cell's result as its addend first (second-multiplier merge).
        FLOW_CASE{"f8_pair_chained_into_a_single", 8, CHAIN_OF_THREE, 16, 16, false, 0, false, false, LOAD_ZERO, false,
                  "4 7", 0, "4"},
        // Accumulators: the loop register becomes the result register.
        FLOW_CASE{"f48_accum", 48, ACCUM, 24, 20, true, 1, false, false, LOAD_ZERO, false, "9ra", 0, "9ra"},
        FLOW_CASE{"f8_accum_16x16_enabled", 8, ACCUM, 16, 16, false, 1, false, false, LOAD_ZERO, true, "2ra", 0, "2ra"},
        FLOW_CASE{"f41_accum_descending", 41, ACCUM, 20, 20, true, 1, true, false, LOAD_ZERO, false, "9ra", 0, "9ra"},
        FLOW_CASE{"f8_accum_double", 8, ACCUM, 27, 27, true, 2, false, false, LOAD_ZERO, false, "9ra2", 58, "9ra2"},
        FLOW_CASE{"f48_accum_double_refused", 48, ACCUM, 27, 27, true, 2, false, false, LOAD_ZERO, false, "9", 116, ""},
        FLOW_CASE{"f8_accum_mux_clear", 8, ACCUM_MUX, 18, 18, true, 1, false, false, LOAD_ZERO, false, "2ra", 0, "2ra"},
        FLOW_CASE{"f8_accum_mux_data0_swapped", 8, ACCUM_MUX, 18, 18, true, 1, false, true, LOAD_ZERO, true, "2ra", 0, "2ra"},
        FLOW_CASE{"f48_accum_mux_preload_constant", 48, ACCUM_MUX, 20, 20, false, 1, false, false, LOAD_ONE_HOT, false,
                  "9rap3", 0, "9rap3"},
        FLOW_CASE{"f41_accum_mux_preload_pin", 41, ACCUM_MUX, 20, 20, true, 1, true, true, LOAD_PIN, false, "9rap5", 0, "9rap5"},
        FLOW_CASE{"f8_accum_mux_two_loads_refused", 8, ACCUM_MUX, 18, 18, true, 1, false, false, LOAD_TWO_BITS, false,
                  "2", 40, ""},
        FLOW_CASE{"f48_constant_addend_preloads", 48, CONST_ADDEND, 24, 24, false, 0, false, false, LOAD_ZERO, false,
                  "9p4", 0, "9p4"},
        // Systolic pairs on family 48: the first cell takes the second one's operands.
        FLOW_CASE{"f48_systolic", 48, SYSTOLIC, 16, 16, true, 1, false, false, LOAD_ZERO, false, "5r", 0, "5r"},
        FLOW_CASE{"f48_systolic_subtracted_enabled", 48, SYSTOLIC, 18, 18, false, 1, true, false, LOAD_ZERO, true, "5r",
                  0, "5r"},
        // Refused as a systolic pair; the bottom cell then takes its adder's addend.
        FLOW_CASE{"f48_systolic_two_registers_refused", 48, SYSTOLIC, 16, 16, true, 2, false, false, LOAD_ZERO, false,
                  "2 4", 97, "4"},
        FLOW_CASE{"f48_systolic_accum", 48, SYSTOLIC_ACCUM, 16, 16, true, 1, false, false, LOAD_ZERO, false, "5ra", 0, "5ra"},
        FLOW_CASE{"f48_systolic_accum_descending", 48, SYSTOLIC_ACCUM, 16, 16, false, 1, true, false, LOAD_ZERO, false,
                  "5ra", 0, "5ra"},
        // Each of two cells waits for the other: both are given up, and the run ends.
        FLOW_CASE{"f8_cells_waiting_for_each_other", 8, CROSS, 27, 27, true, 1, false, false, LOAD_ZERO, false, "9 9",
                  112, ""}),
    [](const ::testing::TestParamInfo<FLOW_CASE>& i) { return std::string(i.param.name); });

// Random shapes, widths, families and register controls: whatever the flow folds, the function
// stays.
TEST(DspChainoutFuzz, RandomShapesKeepTheirFunction) {
  std::mt19937 rng(20261229u);
  auto pick = [&](unsigned lo, unsigned hi) { return lo + static_cast<unsigned>(rng() % (hi - lo + 1)); };
  const unsigned families[3] = {48, 8, 41};
  const SHAPE shapes[] = {CHAIN, CHAIN_OF_THREE, ACCUM, ACCUM_MUX, CONST_ADDEND, SYSTOLIC, SYSTOLIC_ACCUM};
  for (unsigned round = 0; round < 120; ++round) {
    FLOW_CASE c{
        "fuzz",          families[pick(0, 2)], shapes[pick(0, 6)], pick(2, 27), 0, pick(0, 1) == 1, pick(0, 2), false,
        pick(0, 1) == 1, LOAD(pick(0, 3)),     pick(0, 1) == 1,    "",          0,
        nullptr};
    c.wb = pick(2, c.wa);
    c.sub = pick(0, 2) == 0;
    RTL t;
    build_case(t, c);
    CDB_SGATE_NETLIST* nl = t.nb.nl.get();
    std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*nl);
    run_flow(nl, c.family);
    SIM_EQUIV_OPTIONS o;
    o.m_min_vectors = 512;
    o.m_cycles = 24;
    ASSERT_TRUE(expect_same_function(*before, *nl, o))
        << "round " << round << " family " << c.family << " shape " << c.shape << " " << c.wa << "x" << c.wb
        << (c.is_signed ? " signed" : " unsigned") << " stages " << c.stages << " sub " << c.sub << " swap " << c.swap
        << " load " << c.load << " enable " << c.enable << " cells " << cells_of(nl);
  }
}

// A lone 9x9 product that reaches an adder's port A through one register is taken by a mode-2
// cell (which can join the adder), not by the three-9x9 mode; without the adder it is mode 0.
TEST(DspChainoutCells, NineByNineIntoAnAdderThroughARegister) {
  for (bool adder : {true, false}) {
    RTL t;
    BITS m = t.regs(t.mult(9, 9, true));
    t.outs(adder ? t.add(m, t.operand(18), 19, true) : m);
    std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*t.nb.nl);
    run_flow(t.nb.nl.get(), 48);
    EXPECT_EQ(cells_of(t.nb.nl.get()), adder ? "2" : "0") << adder;
    EXPECT_TRUE(expect_same_function(*before, *t.nb.nl, cycles())) << adder;
  }
}

// ---------------------------------------------------------------------------------------------
// The pass on cells made by hand
// ---------------------------------------------------------------------------------------------

// Cells and adders made by hand, and the flow's pass objects over them.
struct HAND : RTL {
  std::unique_ptr<FLOW> passes;

  CDB_SGATE_WYSIWYG_GENERIC* cell(unsigned kind, unsigned mode, const char* stem, unsigned wx, unsigned wy, bool two) {
    CDB_SGATE_WYSIWYG_GENERIC* c =
        cdb_cast_to_wysiwyg_generic(CDB_SGATE_WYSIWYG_FACTORY::create_wysiwyg(0, kind, nullptr, nullptr));
    nb.nl->add_node(c);
    opt_dsp_setup_mac_ports(c);
    for (unsigned t : {DB_IPORT_MAC_SUB, DB_IPORT_MAC_NEGATE}) c->get_iterm_by_type(t, 0)->set_gnd();
    const std::string s = stem;
    auto port = [&](unsigned type, const char* name, unsigned w) {
      for (const S& b : nb.bus((s + name).c_str(), w)) gwnet::connect(c->create_input_term(type), b);
    };
    port(DB_IPORT_DATA_AX, "ax", wx);
    port(DB_IPORT_DATA_AY, "ay", wy);
    if (two) {
      port(DB_IPORT_DATA_BX, "bx", wx);
      port(DB_IPORT_DATA_BY, "by", wy);
    }
    for (unsigned p : {WYS_PARAM_AX_SIGNED, WYS_PARAM_AY_SIGNED, WYS_PARAM_BX_SIGNED, WYS_PARAM_BY_SIGNED})
      c->set_param_bool(p, true);
    c->set_param_string(WYS_PARAM_BASIC_MODE, cdb_mac_mode_text(mode));
    c->set_param_int(WYS_PARAM_SUB_LOCATION, 0);
    return c;
  }
  void registered(CDB_SGATE_WYSIWYG_GENERIC* c) {
    c->set_param_string(WYS_PARAM_OUTPUT_CLOCK, cdb_mac_clock_text(1));
    gwnet::connect(c->get_iterm_by_type(DB_IPORT_MAC_CLK, 0), clk);
  }
  BITS result(CDB_SGATE_WYSIWYG_GENERIC* c, unsigned w) {
    BITS r;
    for (unsigned k = 0; k < w; ++k) r.push_back(S{c->get_oterm_by_type(DB_OPORT_DATA_OUT_A, k)});
    return r;
  }
  // The flow object over the netlist as built so far.
  void prepare(unsigned family) { passes = std::make_unique<FLOW>(nb.nl.get(), family); }
  OPT_DSP_WYS& flow() { return passes->wys; }
};

// A systolic pair whose top adder adds the result of an earlier pair (a registered mode-5 cell):
// the top cell reads that cell through its chain input, and a subtracting top adder sets the
// subtract input. The host's arithmetic groups stop at registers between adders, so the test puts
// the pipeline into one computation as a host whose groups span it would.
TEST(DspChainoutCells, SystolicPairChainedToAnEarlierPair) {
  for (bool sub : {false, true}) {
    HAND h;
    CDB_SGATE_WYSIWYG_GENERIC* src = h.cell(CDB_WYS_MAC_FAMILY_48, 5, "s", 16, 16, true);
    h.registered(src);
    CDB_SGATE_WYSIWYG_GENERIC* top = h.cell(CDB_WYS_MAC_FAMILY_48, 2, "t", 16, 16, false);
    CDB_SGATE_WYSIWYG_GENERIC* bottom = h.cell(CDB_WYS_MAC_FAMILY_48, 2, "b", 16, 16, false);
    const unsigned w = 40;
    BITS top_sum;
    CDB_SGATE_OPERATOR* top_adder = h.adder(h.result(top, 32), w, true, sub, &top_sum);
    h.port_a(top_adder, ext(h.result(src, 38), w, true), sub);
    BITS y;
    CDB_SGATE_OPERATOR* bottom_adder = h.adder(h.result(bottom, 32), w, true, false, &y);
    h.port_a(bottom_adder, h.regs(top_sum), false);
    h.outs(h.regs(y));
    std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*h.nb.nl);
    h.prepare(48);
    h.flow().m_arith_mgr->add_to_info_map(top_adder, bottom_adder, nullptr, nullptr, nullptr, nullptr);
    for (const CDB_SGATE_NODE* cell : {src, top, bottom}) h.flow().m_arith_mgr->add_to_computation(top_adder, cell);
    ASSERT_TRUE(h.flow().infer_chainout()) << sub;
    h.nb.nl->sweep();
    EXPECT_EQ(cells_of(h.nb.nl.get()), "5r 5cr") << sub;
    EXPECT_EQ(count_type(h.nb.nl.get(), CDB_SGATE_DFF_ENUM), 0u) << sub;
    EXPECT_EQ(opt_dsp_get_chain_input_mac(top), src) << sub;
    EXPECT_EQ(top->get_iterm_by_type(DB_IPORT_MAC_SUB, 0)->is_vcc(), sub) << sub;
    EXPECT_TRUE(expect_same_function(*before, *h.nb.nl, cycles())) << sub;
  }
}

// A chain-out adder over a mode-5 source takes sums of at most 44 bits; over another source 64.
TEST(DspChainoutLimits, SumWidthBySourceMode) {
  struct CASE {
    unsigned src_mode, width;
    bool folded;
  };
  for (const CASE& k : {CASE{5, 44, true}, CASE{5, 45, false}, CASE{9, 45, true}, CASE{9, 64, true}}) {
    HAND h;
    CDB_SGATE_WYSIWYG_GENERIC* src = h.cell(CDB_WYS_MAC_FAMILY_8, k.src_mode, "s", 18, 18, k.src_mode == 5);
    if (k.src_mode == 5) h.registered(src);
    CDB_SGATE_WYSIWYG_GENERIC* cur = h.cell(CDB_WYS_MAC_FAMILY_8, 9, "c", 20, 20, false);
    CDB_SGATE_OPERATOR* add = h.nb.op(CDB_OPER_ADDITION, "add");
    add->set_signed(true);
    NB::port_in(add, CDB_OPER_PORT_TYPE_A, ext(h.result(src, 38), k.width, true));
    NB::port_in(add, CDB_OPER_PORT_TYPE_B, ext(h.result(cur, 40), k.width, true));
    for (unsigned i = 0; i < k.width; ++i)
      h.nb.out(gwnet::numbered("y", i), S{add->get_port(CDB_OPER_PORT_TYPE_O)->create_oterm(i)});
    std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*h.nb.nl);
    h.prepare(8);
    h.flow().m_arith_mgr->add_to_computation(add, src);
    h.flow().m_arith_mgr->add_to_computation(add, cur);
    EXPECT_EQ(h.flow().infer_chainout(), k.folded) << k.src_mode << " " << k.width;
    EXPECT_EQ(cur->get_param_bool(WYS_PARAM_USE_CHAINADDER_ENUM), k.folded) << k.src_mode << " " << k.width;
    h.nb.nl->sweep();
    EXPECT_TRUE(expect_same_function(*before, *h.nb.nl, cycles())) << k.src_mode << " " << k.width;
  }
}

// The chain walk refuses an upper cell whose result is read elsewhere, a given cell whose result
// is read while its chain output is in use, and a negate input driven by a signal; a given cell
// read by nothing passes.
TEST(DspChainoutLimits, ChainFanoutRules) {
  struct CASE {
    const char* name;
    std::function<void(HAND&, CDB_SGATE_WYSIWYG_GENERIC*, CDB_SGATE_WYSIWYG_GENERIC*, CDB_SGATE_WYSIWYG_GENERIC*)>
        setup;
    bool pass;
  };
  const std::vector<CASE> cases = {
      {"plain chain", [](HAND&, auto*, auto*, auto*) {}, true},
      {"upper result read", [](HAND& h, auto* up, auto*, auto*) { h.nb.out("u", h.result(up, 1)[0]); }, false},
      {"given result read, chain out used",
       [](HAND& h, auto*, auto* given, auto* below) {
         h.nb.out("g", h.result(given, 1)[0]);
         opt_dsp_connect_chain(given, below);
       },
       false},
      {"given result read once", [](HAND& h, auto*, auto* given, auto*) { h.nb.out("g", h.result(given, 1)[0]); },
       true},
      {"given result read twice",
       [](HAND& h, auto*, auto* given, auto*) {
         h.nb.out("g", h.result(given, 1)[0]);
         h.nb.out("g2", h.result(given, 1)[0]);
       },
       false},
      {"negate driven",
       [](HAND& h, auto* up, auto*, auto*) {
         gwnet::connect(up->get_iterm_by_type(DB_IPORT_MAC_NEGATE, 0), h.nb.in("n"));
       },
       false},
      {"preload on", [](HAND&, auto* up, auto*, auto*) { up->get_iterm_by_type(DB_IPORT_MAC_PRELOAD, 0)->set_vcc(); },
       false},
      {"mode 6 above",
       [](HAND&, auto* up, auto*, auto*) { up->set_param_string(WYS_PARAM_BASIC_MODE, cdb_mac_mode_text(6)); }, false},
  };
  for (const CASE& k : cases) {
    HAND h;
    CDB_SGATE_WYSIWYG_GENERIC* up = h.cell(CDB_WYS_MAC_FAMILY_48, 9, "u", 20, 20, false);
    CDB_SGATE_WYSIWYG_GENERIC* given = h.cell(CDB_WYS_MAC_FAMILY_48, 9, "g", 20, 20, false);
    CDB_SGATE_WYSIWYG_GENERIC* below = h.cell(CDB_WYS_MAC_FAMILY_48, 9, "b", 20, 20, false);
    opt_dsp_connect_chain(up, given);
    k.setup(h, up, given, below);
    h.prepare(48);
    EXPECT_EQ(h.flow().m_wys_factory->check_chain_fanout(given), k.pass) << k.name;
  }
}

// A descending accumulator on a cell that already adds its chain input flips the negate
// constants of every cell up the chain, and the cells keep the function.
TEST(DspChainoutLimits, DescendingAccumulatorFlipsTheChain) {
  HAND h;
  CDB_SGATE_WYSIWYG_GENERIC* up = h.cell(CDB_WYS_MAC_FAMILY_41, 9, "u", 20, 20, false);
  CDB_SGATE_WYSIWYG_GENERIC* cur = h.cell(CDB_WYS_MAC_FAMILY_41, 9, "c", 20, 20, false);
  opt_dsp_connect_chain(up, cur);
  cur->set_param_bool(WYS_PARAM_USE_CHAINADDER_ENUM, true);
  BITS o;
  CDB_SGATE_OPERATOR* acc = h.adder(h.result(cur, 42), 48, true, true, &o);
  BITS q = h.regs(o);
  h.port_a(acc, q, true);
  h.outs(q);
  std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*h.nb.nl);
  h.prepare(41);
  h.flow().m_arith_mgr->add_to_computation(acc, up);
  h.flow().m_arith_mgr->add_to_computation(acc, cur);
  EXPECT_TRUE(h.flow().infer_chainout());
  h.nb.nl->sweep();
  EXPECT_EQ(cells_of(h.nb.nl.get()), "9 9cra");
  for (const CDB_SGATE_WYSIWYG_GENERIC* c : {up, cur})
    EXPECT_TRUE(c->get_iterm_by_type(DB_IPORT_MAC_NEGATE, 0)->is_vcc());
  EXPECT_TRUE(expect_same_function(*before, *h.nb.nl, cycles()));
}

// The accumulator example as Yosys elaborates it becomes one registered, accumulating cell on
// family 48 (its enable MUX made a register enable first) and keeps its function over many
// cycles.
TEST(DspChainoutExample, AccumulatorBecomesOneCell) {
  std::unique_ptr<CDB_SGATE_NETLIST> nl =
      cdb_read_yosys_json_file(std::string(GW_SOURCE_DIR) + "/examples/dsp_accumulator.json");
  std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*nl);
  run_steps(nl.get(), 48, flow_steps("dsp_wys", true));
  EXPECT_EQ(cells_of(nl.get()), "7ra");
  EXPECT_EQ(count_type(nl.get(), CDB_SGATE_DFF_ENUM), 0u);
  EXPECT_TRUE(expect_same_function(*before, *nl, cycles()));
}

}  // namespace
