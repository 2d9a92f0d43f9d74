// The chain-out adder, accumulator, result register and systolic function of MAC cells: the
// simulator's reading of the cells against the same arithmetic from plain operators and
// registers, over many cycles; the cells carried by .gwn and lowered by the writers; and the
// cells whose parts do not fit together refused by name.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "cdb_blif.h"
#include "cdb_mac.h"
#include "cdb_netlist_io.h"
#include "gw_equiv.h"
#include "gw_net_builder.h"
#include "sim_netlist.h"

using gwnet::GND;
using gwnet::NB;
using gwnet::S;
using gwnet::VCC;

namespace {

using gwnet::BITS;
using gwnet::ext;
// Width of the chain, the result and the reference arithmetic. Reference sums wrap modulo 2^64, so
// a negated product of 6 is compared as 2^64 - 6.
constexpr unsigned W = 64;

// What drives a control input in a case: a constant or a pin.
enum CTL { C0, C1, PIN };

// Both builders of MODEL read the same row. The kind reaches the cells alone: the reference
// ignores it, so the families are held to one common definition.
struct MODEL_CASE {
  const char* name;
  unsigned kind;  // cell kind (family)
  unsigned mode;  // 2, 5, 7 or 9
  bool chain;     // an upper mode-9 cell feeds the chain input
  CTL negate, sub;
  bool registered;    // parameter 4616 and the result register
  bool enable_clear;  // the register has an enable and a clear pin
  CTL accumulate, preload;
  bool double_accum;
};

// One netlist of cells and one of operators over the same pins.
struct MODEL {
  NB nb;
  // The constants stand unless the case has enable_clear: the registers then load on each clock
  // and are not cleared.
  S clk, ena = VCC, clr = GND, neg, sub, acc, pre;
  BITS ax, ay, bx, by, ux, uy;

  // A pin is made only for PIN, so a constant control leaves no input behind. Both models of a
  // case come through here with the same row and so get the same pins.
  S ctl(CTL c, const char* pin) { return c == C0 ? GND : c == C1 ? VCC : nb.in(pin); }

  // Pins and outputs are made here, outside the two builders, so that both netlists have the same
  // names and widths. The buses exist even where the mode leaves them unread, such as bx and by in
  // mode 9.
  explicit MODEL(const MODEL_CASE& c, bool cells) {
    clk = nb.in("clk");
    if (c.enable_clear) {
      ena = nb.in("ena");
      clr = nb.in("clr");
    }
    neg = ctl(c.negate, "neg");
    sub = ctl(c.sub, "sub");
    acc = ctl(c.accumulate, "acc");
    pre = ctl(c.preload, "pre");
    ax = nb.bus("ax", 6);
    ay = nb.bus("ay", 5);
    bx = nb.bus("bx", 5);
    by = nb.bus("by", 4);
    ux = nb.bus("ux", 7);
    uy = nb.bus("uy", 3);
    BITS y = cells ? build_cells(c) : build_reference(c);
    for (unsigned i = 0; i < W; ++i) nb.out(gwnet::numbered("y", i), y[i]);
  }

  // Makes a cell, adds it to the netlist and labels its output terminals. The labels must be set
  // before get_oterm_by_type is used on the cell, since that call looks a terminal up by port type
  // and index.
  CDB_SGATE_WYSIWYG_GENERIC* cell(unsigned kind, unsigned mode) {
    auto* c = cdb_cast_to_wysiwyg_generic(CDB_SGATE_WYSIWYG_FACTORY::create_wysiwyg(0, kind, nullptr, nullptr));
    nb.nl->add_node(c);
    const WYS_PORT_MAP* map = WYS_INFO::get_port_map(kind, 1);
    // Runs on across the ports: each output port takes as many consecutive terminals as the port
    // map gives it width, in the order of the map. The map lists the output ports after its
    // inputs, hence the offset below.
    unsigned next = 0;
    for (unsigned i = 0; i < map->get_max_add_output(); ++i) {
      const unsigned type = map->entry(map->get_maximum_input() + i);
      for (unsigned k = 0; k < map->get_output_port_width(type); ++k) c->get_output_term(next++)->set_port_type(type);
    }
    c->set_param_string(WYS_PARAM_BASIC_MODE, cdb_mac_mode_text(mode));
    c->set_param_int(WYS_PARAM_SUB_LOCATION, 0);
    // All four operands are signed, which matches the sign extension in the reference's mult.
    for (unsigned p : {WYS_PARAM_AX_SIGNED, WYS_PARAM_AY_SIGNED, WYS_PARAM_BX_SIGNED, WYS_PARAM_BY_SIGNED})
      c->set_param_bool(p, true);
    return c;
  }
  // Appends one terminal per signal, so the order of the vector becomes the bit order of the port.
  // Calling it twice for one type would widen the port.
  static void in(CDB_SGATE_WYSIWYG_GENERIC* c, unsigned type, const BITS& bits) {
    for (const S& s : bits) gwnet::connect(c->create_input_term(type), s);
  }

  BITS build_cells(const MODEL_CASE& k) {
    CDB_SGATE_WYSIWYG_GENERIC* c = cell(k.kind, k.mode);
    in(c, DB_IPORT_DATA_AX, ax);
    in(c, DB_IPORT_DATA_AY, ay);
    // Only these two modes have a second product in the reference; in modes 2 and 9 the bx and by
    // pins stay unconnected on both sides.
    if (k.mode == 5 || k.mode == 7) {
      in(c, DB_IPORT_DATA_BX, bx);
      in(c, DB_IPORT_DATA_BY, by);
    }
    gwnet::connect(c->create_input_term(DB_IPORT_MAC_NEGATE), neg);
    gwnet::connect(c->create_input_term(DB_IPORT_MAC_SUB), sub);
    gwnet::connect(c->create_input_term(DB_IPORT_MAC_ACCUMULATE), acc);
    gwnet::connect(c->create_input_term(DB_IPORT_MAC_PRELOAD), pre);
    // The reference puts the preload on bit 3 to match, so a preload of 1 stands for the value 8.
    c->set_param_int(WYS_PARAM_PRELOAD_POSITION, 3);
    if (k.double_accum) c->set_param_bool(WYS_PARAM_DOUBLE_ACCUM, true);
    if (k.registered) {
      c->set_param_string(WYS_PARAM_OUTPUT_CLOCK, cdb_mac_clock_text(1));
      gwnet::connect(c->create_input_term(DB_IPORT_MAC_CLK), clk);
      gwnet::connect(c->create_input_term(DB_IPORT_MAC_ENA), ena);
      // The cell gets two clear terminals of the same type, told apart by the order of creation.
      // The first is tied off and the second carries clr, so swapping these two lines would leave
      // the result register's clear on the wrong terminal.
      c->create_input_term(DB_IPORT_MAC_CLR)->set_gnd();
      gwnet::connect(c->create_input_term(DB_IPORT_MAC_CLR), clr);
    }
    // The feeding cell is an unregistered mode 9 product of ux and uy, with no controls connected.
    // All 64 of its chain outputs go to the lower cell in bit order.
    if (k.chain) {
      CDB_SGATE_WYSIWYG_GENERIC* up = cell(k.kind, 9);
      in(up, DB_IPORT_DATA_AX, ux);
      in(up, DB_IPORT_DATA_AY, uy);
      for (unsigned i = 0; i < W; ++i)
        up->get_oterm_by_type(DB_OPORT_MAC_CHAIN_OUT, i)->insert_fanout(c->create_input_term(DB_IPORT_MAC_CHAIN_IN));
      // Set on the lower cell only. EachPartIsRead relies on this to tell it from the feeding
      // cell.
      c->set_param_bool(WYS_PARAM_USE_CHAINADDER_ENUM, true);
    }
    BITS y;
    for (unsigned i = 0; i < W; ++i) y.push_back(S{c->get_oterm_by_type(DB_OPORT_DATA_OUT_A, i)});
    return y;
  }

  // Both operands are sign-extended to 64 bits before the multiply, so the low 64 bits are the
  // exact signed product: -32 * -16 from 6 and 5 bit inputs gives 512.
  BITS mult(const BITS& x, const BITS& y) {
    CDB_SGATE_OPERATOR* m = nb.op(CDB_OPER_MULTIPLY, "m");
    NB::port_in(m, CDB_OPER_PORT_TYPE_A, ext(x, W, true));
    NB::port_in(m, CDB_OPER_PORT_TYPE_B, ext(y, W, true));
    return NB::port_out(m, CDB_OPER_PORT_TYPE_O, W);
  }
  // a + b when add_when_1 reads 1, a - b otherwise.
  BITS addsub(const BITS& a, const BITS& b, const S& add_when_1) {
    CDB_SGATE_OPERATOR* s = nb.op(CDB_OPER_ADDSUB, "as");
    NB::port_in(s, CDB_OPER_PORT_TYPE_A, a);
    NB::port_in(s, CDB_OPER_PORT_TYPE_B, b);
    NB::port_in(s, CDB_OPER_PORT_TYPE_ADDSUB, {add_when_1});
    return NB::port_out(s, CDB_OPER_PORT_TYPE_O, W);
  }
  S x_or(const S& a, const S& b) { return nb.comb(CDB_COMB_XOR, {a, b}); }
  // The registers are returned with D still open. A caller can therefore read their outputs while
  // building the logic that d_of later connects to D, which is what closes the accumulator loop.
  std::vector<CDB_SGATE_DFF*> reg_bank() {
    std::vector<CDB_SGATE_DFF*> r;
    for (unsigned i = 0; i < W; ++i) {
      auto* d = new CDB_SGATE_DFF(nullptr);
      nb.nl->add_node(d);
      gwnet::connect(d->get_input_term(CDB_DFF_CLK), clk);
      gwnet::connect(d->get_input_term(CDB_DFF_ENA), ena);
      gwnet::connect(d->get_input_term(CDB_DFF_ACLR), clr);
      r.push_back(d);
    }
    return r;
  }
  static BITS q_of(const std::vector<CDB_SGATE_DFF*>& r) {
    BITS q;
    for (CDB_SGATE_DFF* d : r) q.push_back(S{d->get_output_term(0)});
    return q;
  }
  static void d_of(const std::vector<CDB_SGATE_DFF*>& r, const BITS& d) {
    for (size_t i = 0; i < r.size(); ++i) gwnet::connect(r[i]->get_input_term(CDB_DFF_D), d[i]);
  }
  // One more register stage on the same clock, enable and clear as the result register, so a
  // stalled or cleared cycle affects both alike.
  BITS registered(const BITS& d) {
    std::vector<CDB_SGATE_DFF*> r = reg_bank();
    d_of(r, d);
    return q_of(r);
  }

  BITS build_reference(const MODEL_CASE& k) {
    std::vector<CDB_SGATE_DFF*> out;
    // These must exist before the value is built, because the feedback below reads their outputs.
    if (k.registered) out = reg_bank();
    const BITS chain = k.chain ? mult(ux, uy) : BITS(W, GND);
    BITS value;
    if (k.mode == 5) {
      // The first product joins the chain one cycle ahead of the second and is subtracted when
      // exactly one of neg and sub is 1. With chain 10, ax * ay = 6, neg 1 and sub 0, the register
      // takes 4; if bx * by is 3 in the next cycle and neg is still 1, the value is 4 - 3 = 1.
      BITS sys = registered(addsub(chain, mult(ax, ay), ~x_or(neg, sub)));
      value = addsub(sys, mult(bx, by), ~neg);
    } else {
      // Modes 2 and 9 use the ax * ay product alone and do not read sub. In mode 7 sub takes that
      // product away from bx * by, and neg then applies to the whole: products 6 and 10 with sub 1
      // and neg 1 give chain - 4.
      BITS own = mult(ax, ay);
      if (k.mode == 7) own = addsub(mult(bx, by), own, ~sub);
      value = addsub(chain, own, ~neg);
    }
    // With both controls constant 0 the base would be zero, so leaving the adder out gives the
    // same value.
    if (k.accumulate != C0 || k.preload != C0) {
      // Without a result register there is nothing to feed back, and only the preload can make the
      // base nonzero.
      BITS fb = k.registered ? q_of(out) : BITS(W, GND);
      // The extra stage makes the feedback one cycle older, so two sums run interleaved: each
      // cycle adds to the result of two cycles before.
      if (k.double_accum) fb = registered(fb);
      BITS base;
      // Selects, bit by bit, the feedback when acc is 1 and the preload value otherwise.
      // Accumulation therefore wins when both controls are 1.
      for (unsigned i = 0; i < W; ++i) {
        const S load = i == 3 ? pre : GND;
        base.push_back(
            nb.comb(CDB_COMB_OR, {nb.comb(CDB_COMB_AND, {acc, fb[i]}), nb.comb(CDB_COMB_AND, {~acc, load})}));
      }
      // Always an addition: neg has already been applied to the value, so an accumulator with neg
      // at 1 counts down by its product.
      value = addsub(base, value, VCC);
    }
    if (!k.registered) return value;
    d_of(out, value);
    return q_of(out);
  }
};

// Accumulators and the systolic stage hold state, so a mismatch may need several clocks to reach
// the outputs; hence runs of 40 cycles.
SIM_EQUIV_OPTIONS cycles() {
  SIM_EQUIV_OPTIONS o;
  o.m_cycles = 40;
  o.m_min_vectors = 2048;
  return o;
}

class MacChain : public ::testing::TestWithParam<MODEL_CASE> {};

TEST_P(MacChain, CellsComputeTheirDefinition) {
  const MODEL_CASE& c = GetParam();
  MODEL cells(c, true), ref(c, false);
  // An empty string means that the check accepts the cells, so a case with parts that do not fit
  // fails here with the reason as text.
  EXPECT_EQ(cdb_check_mac_cells(cells.nb.nl.get()), "");
  EXPECT_TRUE(expect_same_function(*ref.nb.nl, *cells.nb.nl, cycles()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MacChain,
    ::testing::Values(
        MODEL_CASE{"chain_added", CDB_WYS_MAC_FAMILY_8, 9, true, C0, C0, false, false, C0, C0, false},
        MODEL_CASE{"chain_negated", CDB_WYS_MAC_FAMILY_48, 9, true, C1, C0, false, false, C0, C0, false},
        MODEL_CASE{"chain_negate_pin", CDB_WYS_MAC_FAMILY_41, 2, true, PIN, C0, false, false, C0, C0, false},
        MODEL_CASE{"mode_7_registered", CDB_WYS_MAC_FAMILY_48, 7, false, C0, PIN, true, true, C0, C0, false},
        MODEL_CASE{"accumulate", CDB_WYS_MAC_FAMILY_8, 2, false, C0, C0, true, false, C1, C0, false},
        MODEL_CASE{"accumulate_enabled_descending", CDB_WYS_MAC_FAMILY_41, 9, false, C1, C0, true, true, PIN, C0,
                   false},
        MODEL_CASE{"accumulate_or_preload", CDB_WYS_MAC_FAMILY_8, 2, true, C0, C0, true, false, PIN, PIN, false},
        MODEL_CASE{"double_accumulation", CDB_WYS_MAC_FAMILY_8, 9, false, PIN, C0, true, true, PIN, C1, true},
        MODEL_CASE{"preload_without_register", CDB_WYS_MAC_FAMILY_48, 9, false, C0, C0, false, false, C0, PIN, false},
        MODEL_CASE{"systolic", CDB_WYS_MAC_FAMILY_48, 5, false, C0, C0, true, false, C0, C0, false},
        MODEL_CASE{"systolic_chain_signs", CDB_WYS_MAC_FAMILY_48, 5, true, PIN, PIN, true, true, C0, C0, false},
        MODEL_CASE{"systolic_accumulate", CDB_WYS_MAC_FAMILY_48, 5, true, C1, C0, true, false, PIN, C0, false}),
    [](const ::testing::TestParamInfo<MODEL_CASE>& i) { return std::string(i.param.name); });

// The simulator reads every part: each spoilt cell computes something else.
TEST(MacChainParts, EachPartIsRead) {
  // Switches on the chain, both registers, double accumulation and pins for the controls, so that
  // each spoil below has a working part to break.
  const MODEL_CASE c{"all", CDB_WYS_MAC_FAMILY_8, 5, true, PIN, PIN, true, true, PIN, PIN, true};
  const std::vector<std::pair<const char*, std::function<void(CDB_SGATE_WYSIWYG_GENERIC*)>>> spoils = {
      {"chain adder off", [](auto* m) { m->set_param_bool(WYS_PARAM_USE_CHAINADDER_ENUM, false); }},
      {"single accumulation", [](auto* m) { m->set_param_bool(WYS_PARAM_DOUBLE_ACCUM, false); }},
      {"preload position", [](auto* m) { m->set_param_int(WYS_PARAM_PRELOAD_POSITION, 4); }},
      {"subtract", [](auto* m) { m->get_iterm_by_type(DB_IPORT_MAC_SUB, 0)->toggle_inverted(); }},
      {"no register",
       [](auto* m) {
         // Taking away the register alone would make a cell that is refused, as MisfitsAreRefused
         // shows for systolic and accumulating cells. Mode 9 and a grounded accumulate keep it
         // legal, so the simulator gives a different result and does not throw.
         m->set_param_string(WYS_PARAM_BASIC_MODE, cdb_mac_mode_text(9));
         m->get_iterm_by_type(DB_IPORT_MAC_ACCUMULATE, 0)->set_gnd();
         m->set_param_string(WYS_PARAM_OUTPUT_CLOCK, cdb_mac_clock_text(0));
       }},
  };
  MODEL ref(c, false);
  // Each spoil starts from fresh cells that are first shown to match, so the mismatch afterwards
  // can only come from the spoil.
  for (const auto& [name, spoil] : spoils) {
    MODEL cells(c, true);
    ASSERT_TRUE(expect_same_function(*ref.nb.nl, *cells.nb.nl, cycles())) << name;
    // The chain adder flag picks the lower cell; spoiling the feeding cell too would blur which
    // part made the difference.
    for (CDB_SGATE_NODE* n : cells.nb.nl->get_nodes())
      if (CDB_SGATE_WYSIWYG_GENERIC* m = cdb_cast_to_mac(n); m && m->get_param_bool(WYS_PARAM_USE_CHAINADDER_ENUM))
        spoil(m);
    EXPECT_FALSE(expect_same_function(*ref.nb.nl, *cells.nb.nl, cycles())) << name;
  }
}

// .gwn carries the parameters and terminals; the BLIF writer lowers the cells with their
// registers (without a clear, which BLIF registers lack).
TEST(MacChainParts, GwnAndBlifCarryTheFunction) {
  const MODEL_CASE c{"all", CDB_WYS_MAC_FAMILY_48, 5, true, C1, PIN, true, false, PIN, C1, false};
  MODEL cells(c, true), ref(c, false);
  const std::string text = cdb_write_netlist_string(cells.nb.nl.get());
  EXPECT_NE(text.find("param 6764=true"), std::string::npos);
  EXPECT_NE(text.find("param 4616=\"0\""), std::string::npos);
  std::unique_ptr<CDB_SGATE_NETLIST> back = cdb_read_netlist_string(text, "cells.gwn");
  // Writing the netlist read back must repeat the text exactly, so a parameter or terminal dropped
  // by the reader shows even if it does not change the function.
  EXPECT_EQ(cdb_write_netlist_string(back.get()), text);
  EXPECT_TRUE(expect_same_function(*ref.nb.nl, *back, cycles()));
  std::ostringstream blif;
  cdb_write_blif(cells.nb.nl.get(), blif, "cells.blif");
  std::istringstream blif_in(blif.str());
  std::unique_ptr<CDB_SGATE_NETLIST> from_blif = cdb_read_blif(blif_in, "cells.blif");
  EXPECT_TRUE(expect_same_function(*ref.nb.nl, *from_blif, cycles()));
}

// Parts that do not fit together are refused by the check and the simulator, by name.
TEST(MacChainParts, MisfitsAreRefused) {
  // One accepted cell without a chain, accumulating into its register. Each entry below changes it
  // just far enough to break one rule.
  const MODEL_CASE c{"base", CDB_WYS_MAC_FAMILY_8, 9, false, C0, C0, true, false, C1, C0, false};
  const std::vector<std::tuple<const char*, std::function<void(CDB_SGATE_WYSIWYG_GENERIC*)>, const char*>> cases = {
      {"pair mode", [](auto* m) { m->set_param_string(WYS_PARAM_BASIC_MODE, cdb_mac_mode_text(6)); },
       "has no chain-out adder"},
      {"accumulate unregistered", [](auto* m) { m->set_param_string(WYS_PARAM_OUTPUT_CLOCK, "none"); },
       "accumulates without its result register"},
      {"systolic unregistered",
       [](auto* m) {
         m->set_param_string(WYS_PARAM_BASIC_MODE, cdb_mac_mode_text(5));
         // The base cell accumulates, and that would also be refused without a register. Grounding
         // the input leaves the systolic rule as the one broken.
         m->get_iterm_by_type(DB_IPORT_MAC_ACCUMULATE, 0)->set_gnd();
         m->set_param_string(WYS_PARAM_OUTPUT_CLOCK, "none");
       },
       "systolic cell needs its result register"},
      {"clock 2", [](auto* m) { m->set_param_string(WYS_PARAM_OUTPUT_CLOCK, cdb_mac_clock_text(2)); }, "is not built"},
      {"no clock", [](auto* m) { m->get_iterm_by_type(DB_IPORT_MAC_CLK, 0)->disconnect_from_source(); },
       "has no clock"},
      {"preload position",
       [](auto* m) {
         // The base has its preload at 0, so it is raised to put the position to use. Result bits
         // run from 0 to 63, which makes 64 the first position out of range.
         m->get_iterm_by_type(DB_IPORT_MAC_PRELOAD, 0)->set_vcc();
         m->set_param_int(WYS_PARAM_PRELOAD_POSITION, 64);
       },
       "preload position 64"},
  };
  for (const auto& [name, spoil, message] : cases) {
    MODEL cells(c, true);
    for (CDB_SGATE_NODE* n : cells.nb.nl->get_nodes())
      if (CDB_SGATE_WYSIWYG_GENERIC* m = cdb_cast_to_mac(n)) spoil(m);
    const std::string problem = cdb_check_mac_cells(cells.nb.nl.get());
    EXPECT_NE(problem.find(message), std::string::npos) << name << ": " << problem;
    // The simulator must refuse the cell when the netlist is loaded, before any vector is run.
    EXPECT_THROW(SIM_NETLIST(*cells.nb.nl), SIM_NETLIST_ERROR) << name;
  }
}

// Mode 6 subtracts cell B's AX * AY product by the XOR of its negate and subtract inputs: with
// both driven by pins the XOR gate of the lowering is what the adder reads.
TEST(MacChainParts, FourProductsWithBothControlsDriven) {
  NB cells, ref;
  // One loop body makes the pins and outputs of both netlists, which keeps their names and widths
  // equal.
  for (NB* nb : {&cells, &ref}) {
    BITS v[8];
    for (unsigned k = 0; k < 8; ++k) v[k] = nb->bus(gwnet::numbered("v", k).c_str(), 4);
    const S s1 = nb->in("s1"), n = nb->in("n"), s2 = nb->in("s2");
    BITS y;
    if (nb == &cells) {
      CDB_SGATE_WYSIWYG_GENERIC* c[2];
      for (unsigned k = 0; k < 2; ++k) {
        c[k] = cdb_cast_to_wysiwyg_generic(
            CDB_SGATE_WYSIWYG_FACTORY::create_wysiwyg(0, CDB_WYS_MAC_FAMILY_48, nullptr, nullptr));
        nb->nl->add_node(c[k]);
        const WYS_PORT_MAP* map = WYS_INFO::get_port_map(CDB_WYS_MAC_FAMILY_48, 1);
        unsigned next = 0;
        for (unsigned i = 0; i < map->get_max_add_output(); ++i) {
          const unsigned type = map->entry(map->get_maximum_input() + i);
          for (unsigned b = 0; b < map->get_output_port_width(type); ++b)
            c[k]->get_output_term(next++)->set_port_type(type);
        }
        c[k]->set_param_string(WYS_PARAM_BASIC_MODE, cdb_mac_mode_text(6));
        // Marks the cell's place in the pair: 0 for the one that feeds the chain, 1 for the one
        // whose output is read.
        c[k]->set_param_int(WYS_PARAM_SUB_LOCATION, k);
        for (unsigned p : {WYS_PARAM_AX_SIGNED, WYS_PARAM_AY_SIGNED, WYS_PARAM_BX_SIGNED, WYS_PARAM_BY_SIGNED})
          c[k]->set_param_bool(p, true);
        const unsigned ports[4] = {DB_IPORT_DATA_AX, DB_IPORT_DATA_AY, DB_IPORT_DATA_BX, DB_IPORT_DATA_BY};
        // Cell 0 takes v[0] to v[3] and cell 1 takes v[4] to v[7], as AX, AY, BX, BY. The
        // reference below pairs them in the same order.
        for (unsigned q = 0; q < 4; ++q) MODEL::in(c[k], ports[q], v[4 * k + q]);
      }
      gwnet::connect(c[0]->create_input_term(DB_IPORT_MAC_SUB), s1);
      gwnet::connect(c[1]->create_input_term(DB_IPORT_MAC_SUB), s2);
      gwnet::connect(c[1]->create_input_term(DB_IPORT_MAC_NEGATE), n);
      for (unsigned b = 0; b < W; ++b)
        c[0]->get_oterm_by_type(DB_OPORT_MAC_CHAIN_OUT, b)
            ->insert_fanout(c[1]->create_input_term(DB_IPORT_MAC_CHAIN_IN));
      for (unsigned b = 0; b < 38; ++b) y.push_back(S{c[1]->get_oterm_by_type(DB_OPORT_DATA_OUT_A, b)});
    } else {
      auto mult = [&](const BITS& a, const BITS& b) {
        CDB_SGATE_OPERATOR* m = nb->op(CDB_OPER_MULTIPLY, "m");
        NB::port_in(m, CDB_OPER_PORT_TYPE_A, ext(a, 38, true));
        NB::port_in(m, CDB_OPER_PORT_TYPE_B, ext(b, 38, true));
        return NB::port_out(m, CDB_OPER_PORT_TYPE_O, 38);
      };
      auto addsub = [&](const BITS& a, const BITS& b, const S& add_when_1) {
        CDB_SGATE_OPERATOR* o = nb->op(CDB_OPER_ADDSUB, "as");
        NB::port_in(o, CDB_OPER_PORT_TYPE_A, a);
        NB::port_in(o, CDB_OPER_PORT_TYPE_B, b);
        NB::port_in(o, CDB_OPER_PORT_TYPE_ADDSUB, {add_when_1});
        return NB::port_out(o, CDB_OPER_PORT_TYPE_O, 38);
      };
      // With v[2] * v[3] = 10 and v[0] * v[1] = 0 the first sum is 10. If v[4] * v[5] = 6, v[6] *
      // v[7] = 2 and n and s2 are both 1, their XOR is 0 and the result is 10 + 6 - 2 = 14; with
      // s2 at 0 it is 10 - 6 - 2 = 2.
      BITS sum = addsub(mult(v[2], v[3]), mult(v[0], v[1]), ~s1);
      sum = addsub(sum, mult(v[4], v[5]), ~nb->comb(CDB_COMB_XOR, {n, s2}));
      y = addsub(sum, mult(v[6], v[7]), ~n);
    }
    for (unsigned b = 0; b < y.size(); ++b) nb->out(gwnet::numbered("y", b), y[b]);
  }
  // No cycle options are needed here, since neither netlist has registers.
  EXPECT_TRUE(expect_same_function(*ref.nl, *cells.nl));
}

}  // namespace
