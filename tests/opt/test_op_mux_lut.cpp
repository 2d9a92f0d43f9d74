// Mux operators to LUTs and logic, and the services on mux operators, checked by the simulator.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cfg_ini.h"
#include "opt_op_mux.h"
#include "opt_operator.h"
#include "opt_operator_util.h"
#include "test_op_mux_net.h"

using namespace muxnet;

namespace {

// Counts nodes of one type that are still read, so a replaced node that lingers in the list does
// not disturb the expected number.
unsigned live(const CDB_SGATE_NETLIST& nl, CDB_SGATE_TYPE t) {
  return count_if(nl, [t](CDB_SGATE_NODE* n) { return n->get_sgate_type() == t && n->has_fanout(); });
}

// Codes 2 to 7 are the six select signals; data j is bit j of the word, as code 0 for GND or 1 for
// VCC. The word is therefore the truth table of the mux over its selects.
MUX_CODES const64(uint64_t bits) {
  MUX_CODES c{{2, 3, 4, 5, 6, 7}, {}};
  for (unsigned j = 0; j < 64; ++j) c.dat.push_back(static_cast<int>((bits >> j) & 1));
  return c;
}

}  // namespace

// The first word sets every odd data input, so the mux equals select 0. The word with the low 32
// bits set equals the inverse of select 5, and it appears twice to show that only the ini switch
// changes the outcome.
TEST(MuxLut, Constant64To1MuxesBecomeOneLut) {
  struct CASE {
    uint64_t bits;
    bool agro;
    bool converted;
  } cases[] = {
      {0xAAAAAAAAAAAAAAAAull, false, false},  // 2 slots
      {0x9E3779B97F4A7C15ull, false, true},   // irregular: many slots
      {0x00000000FFFFFFFFull, false, false},  // few slots
      {0x00000000FFFFFFFFull, true, true},    // 12 slots with the aggressive switch
  };
  for (const CASE& c : cases) {
    // The setting is global to the program, so it is written for every case and put back to off
    // after the loop.
    cfg_set_value("opt_6lutmux_agro", c.agro ? "on" : "off");
    MUX_NET net = build_mux(const64(c.bits));
    auto before = clone_netlist(*net.nl);
    RTL_OPERATOR op;
    EXPECT_EQ(op.const_64to1_muxes_to_6luts(net.nl.get()), c.converted ? 1 : 0) << std::hex << c.bits;
    EXPECT_EQ(live(*net.nl, CDB_SGATE_LUT_ENUM), c.converted ? 1u : 0u);
    EXPECT_TRUE(same_after_sweep(*before, net.nl.get()));
  }
  cfg_set_value("opt_6lutmux_agro", "off");
  // one driven data input: never converted
  MUX_CODES driven = const64(0x9E3779B97F4A7C15ull);
  // The word is the one that was converted above; replacing the constant at data 9 by signal 8 is
  // enough to refuse it.
  driven.dat[9] = 8;
  MUX_NET net = build_mux(driven);
  RTL_OPERATOR op;
  EXPECT_FALSE(op.const_mux_fits_6lut(net.mux));
}

TEST(MuxLut, SelectReductionKeepsTheFunction) {
  // Only data inputs that the selects can reach survive. In the fourth case selects 0 and 1 are
  // opposites, so their two bits read 01 or 10; with the third select that leaves data 1, 2, 5 and
  // 6 of eight. An inverted select counts as a reduction too, although the width stays 4, because
  // the data can be exchanged in pairs instead.
  struct CASE {
    MUX_CODES codes;
    bool reduced;
    unsigned new_width;  // data width of the mux that replaces it
  } cases[] = {
      {{{2, 2}, {3, 4, 5, 6}}, true, 2},    // one signal twice: data 0 and 3
      {{{2, 1}, {3, 4, 5, 6}}, true, 2},    // select 1 VCC: data 2 and 3
      {{{-2, 3}, {4, 5, 6, 7}}, true, 4},   // select 0 inverted
      {{{2, -2, 3}, {4, 5, 6, 7, 8, 9, 10, 11}}, true, 4},
      {{{2, 3}, {4, 5, 6, 7}}, false, 0},
  };
  for (const CASE& c : cases) {
    MUX_NET net = build_mux(c.codes);
    auto before = clone_netlist(*net.nl);
    EXPECT_EQ(opt_reduce_mux_selects(net.mux, net.nl.get()), c.reduced);
    if (c.reduced) {
      // Relies on the replacement being the last node added to the netlist.
      CDB_SGATE_NODE* fresh = net.nl->get_nodes().back();
      EXPECT_EQ(mux_data_width(fresh), c.new_width);
    }
    EXPECT_TRUE(same_after_sweep(*before, net.nl.get()));
  }
  std::mt19937 rng(5);
  for (unsigned sw = 1; sw <= 4; ++sw)
    for (int k = 0; k < 15; ++k) {
      MUX_NET net = build_mux(random_mux_codes(rng, sw, 3));
      auto before = clone_netlist(*net.nl);
      // Random codes may or may not allow a reduction, so only the function is checked here.
      opt_reduce_mux_selects(net.mux, net.nl.get());
      ASSERT_TRUE(same_after_sweep(*before, net.nl.get()));
    }
}

TEST(MuxLut, SmallMuxesBecomeLogic) {
  RTL_OPERATOR op;
  // Both selects are signal 2, so only data 0 and 3 can be reached, and both are signal 3. Apart
  // from constants the mux reads two signals; the next one has the same width but reads three and
  // is refused, so the signal count decides, not the width.
  MUX_NET two = build_mux({{2, 2}, {3, 0, 1, 3}});
  auto before = clone_netlist(*two.nl);
  EXPECT_TRUE(op.small_mux_op_to_logic(two.mux, two.nl.get()));
  EXPECT_TRUE(same_after_sweep(*before, two.nl.get()));
  MUX_NET three = build_mux({{2, 3}, {4, 0, 1, 4}});
  EXPECT_FALSE(op.small_mux_op_to_logic(three.mux, three.nl.get()));
  // no fanout: never
  NB nb;
  S a = nb.in("a");
  // Its inputs are one signal and GND, few enough to qualify, so the missing fanout is what stops
  // it.
  CDB_SGATE_OPERATOR* lone = nb.muxop({a}, {a, GND});
  EXPECT_FALSE(op.small_mux_op_to_logic(lone, nb.nl.get()));
}

// 4:1 muxes over six distinct signals at every LUT size, with the force switch on and off.
TEST(MuxLut, FourToOneMuxesToLuts) {
  // The mux has six inputs. At LUT size 6 it fits one LUT, at size 4 it takes a pair of 4-input
  // LUTs, and at size 5 it is left alone. The force switch brings the pair at sizes 5 and 6 as
  // well and changes nothing at size 4.
  struct CASE {
    unsigned lut_size;
    bool force;
    unsigned luts4, luts6;
  } cases[] = {
      {4, false, 2, 0}, {4, true, 2, 0}, {5, false, 0, 0}, {5, true, 2, 0}, {6, false, 0, 1}, {6, true, 2, 0},
  };
  for (const CASE& c : cases) {
    cfg_set_value("rtl_force_4lut_4to1_mux", c.force ? "on" : "off");
    for (int shape = 0; shape < 3; ++shape) {
      NB nb;
      S s0 = nb.in("s0"), s1 = nb.in("s1");
      std::vector<S> d;
      for (unsigned i = 0; i < 4; ++i) d.push_back(nb.in(numbered("d", i)));
      // extra readers of a select decide which select the LUT pair puts first
      if (shape == 1) nb.out("x0", s0);
      if (shape == 2) nb.out("x1", s1);
      // Data 1 is inverted in every shape and s1 in the first one, so a mapping that drops a
      // polarity changes the function.
      CDB_SGATE_OPERATOR* m = nb.muxop({s0, shape == 0 ? ~s1 : s1}, {d[0], ~d[1], d[2], d[3]});
      nb.out("y", out_of(m));
      auto before = clone_netlist(*nb.nl);
      const bool want = c.luts4 + c.luts6 > 0;
      EXPECT_EQ(opt_convert_41mux_op_to_luts(m, nb.nl.get(), c.lut_size), want) << c.lut_size << c.force;
      EXPECT_EQ(count_if(*nb.nl, [](CDB_SGATE_NODE* n) {
                  return n->get_sgate_type() == CDB_SGATE_LUT_ENUM && n->cast_to_lut()->get_lut_mask().get_num_inputs() == 4;
                }),
                c.luts4);
      EXPECT_EQ(live(*nb.nl, CDB_SGATE_LUT_ENUM), c.luts4 + c.luts6);
      EXPECT_TRUE(same_after_sweep(*before, nb.nl.get()));
    }
  }
  cfg_set_value("rtl_force_4lut_4to1_mux", "off");
  // repeated or own-output inputs are not mapped
  MUX_NET rep = build_mux({{2, 3}, {4, -4, 5, 6}});
  EXPECT_FALSE(opt_convert_41mux_op_to_luts(rep.mux, rep.nl.get(), 4));
  MUX_NET tied = build_mux({{2, 3}, {4, 0, 5, 6}});
  EXPECT_FALSE(opt_convert_41mux_op_to_luts(tied.mux, tied.nl.get(), 4));
}

// The simulator reads LUT inputs in the order the masks assume: the first LUT of the pair with
// two of its inputs exchanged computes something else, and the check says so.
TEST(MuxLut, WrongLutInputOrderIsCaught) {
  for (bool wrong : {false, true}) {
    NB nb;
    S s0 = nb.in("s0"), s1 = nb.in("s1"), d0 = nb.in("d0"), d2 = nb.in("d2");
    // With s0 high the mux selects data 1 or 3, both GND, so its output is 0 there; with s0 low it
    // is s1 ? d2 : d0.
    CDB_SGATE_OPERATOR* ref = nb.muxop({s0, s1}, {d0, GND, d2, GND});
    nb.out("y", out_of(ref));
    auto before = clone_netlist(*nb.nl);
    // LUT A alone: s0 ? s1 : (s1 ? d2 : d0) -- equals the mux where s0 = 0
    CDB_SGATE_NODE* m = ref;
    CDB_SGATE_OPER_PORT_ENTRY* sel = ref->get_port(CDB_OPER_PORT_TYPE_A);
    CDB_SGATE_OPER_PORT_ENTRY* dat = ref->get_port(CDB_OPER_PORT_TYPE_B);
    // Exchanging s0 and d2 turns the LUT into d2 ? s1 : (s1 ? s0 : d0). At s0 = 0, s1 = 0, d0 = 1,
    // d2 = 1 the mux gives 1 but this LUT gives 0, a difference that the gating with !s0 does not
    // hide.
    CDB_SGATE_LUT* lut = wrong ? opt_create_lut4(dat->get_iterm(2), sel->get_iterm(0), sel->get_iterm(1), dat->get_iterm(0), 0xE5E0, m)
                               : opt_create_lut4(sel->get_iterm(0), dat->get_iterm(2), sel->get_iterm(1), dat->get_iterm(0), 0xE5E0, m);
    nb.nl->add_node(lut);
    // compare where s0 = 0 only: AND both sides with !s0
    CDB_SGATE_NODE* pin = nb.nl->get_output_pins()[0];
    // The pin still reads the mux, so that link is cut before the gated LUT is connected in its
    // place.
    pin->get_input_term(0)->disconnect_from_source();
    connect(pin->get_input_term(0), nb.comb(CDB_COMB_AND, {S{lut->get_single_oterm()}, ~s0}));
    CDB_SGATE_NODE* bpin = before->get_output_pins()[0];
    // The old driver is saved before the pin is disconnected further down; afterwards the pin
    // could no longer lead to it.
    CDB_SGATE_OTERM* bsrc = bpin->get_input_term(0)->get_source();
    auto* g = new CDB_SGATE_COMB(nullptr, CDB_COMB_AND);
    before->add_node(g);
    CDB_SGATE_NODE* bs0 = nullptr;
    // The copy has nodes of its own, so its s0 is looked up by name; the signal from nb belongs to
    // the other netlist.
    for (CDB_SGATE_IO* in : before->get_input_pins())
      if (in->get_name() == "s0") bs0 = in;
    connect(g->create_input_term(), S{bsrc});
    connect(g->create_input_term(), ~S{bs0->get_single_oterm()});
    bpin->get_input_term(0)->disconnect_from_source();
    connect(bpin->get_input_term(0), S{g->get_single_oterm()});
    // The run with the wrong order must fail the comparison, which shows that the check can tell
    // the two orders apart.
    EXPECT_EQ(static_cast<bool>(expect_same_function(*before, *nb.nl, exhaustive_options())), !wrong);
  }
}

TEST(MuxLut, AllFourToOneMuxesAndSops) {
  std::mt19937 rng(17);
  for (int k = 0; k < 30; ++k) {
    NB nb;
    std::vector<S> pins;
    for (unsigned i = 0; i < 8; ++i) pins.push_back(nb.in(numbered("p", i)));
    for (unsigned m = 0; m < 3; ++m) {
      std::vector<S> sels, dats;
      // The third mux is 8:1 on odd rounds, so there is something left for the last conversion
      // after the 4:1 muxes are gone.
      const unsigned sw = 2 + (m == 2 && k % 2 ? 1 : 0);
      for (unsigned i = 0; i < sw; ++i) sels.push_back(pins[rng() % 8]);
      for (unsigned i = 0; i < (1u << sw); ++i) dats.push_back(rng() % 5 ? pins[rng() % 8] : (rng() % 2 ? VCC : GND));
      nb.out(numbered("y", m), out_of(nb.muxop(sels, dats)));
    }
    auto before = clone_netlist(*nb.nl);
    RTL_OPERATOR op;
    // LUT size 4 on even rounds and 6 on odd ones. 4:1 muxes that this step does not map, such as
    // those with repeated or tied inputs, are left to the conversion to sums of products.
    op.convert_41muxes_to_luts(nb.nl.get(), 4 + 2 * (k % 2));
    opt_convert_41muxes_to_sops(nb.nl.get());
    ASSERT_TRUE(same_after_sweep(*before, nb.nl.get()));
    for (CDB_SGATE_NODE* n : nb.nl->get_nodes())
      if (is_mux_op(n)) {
        // Even a 4:1 mux that nothing reads must have gone from the node list.
        EXPECT_NE(mux_data_width(n), 4u);
      }
    opt_convert_all_muxes_to_sops(nb.nl.get());
    // Compared with the same starting copy as before, so the check spans all three conversions
    // together.
    ASSERT_TRUE(same_after_sweep(*before, nb.nl.get()));
    EXPECT_EQ(count_live_mux_ops(*nb.nl), 0u);
  }
}

TEST(MuxLut, InvertedDuplicatesMerge) {
  NB nb;
  S s0 = nb.in("s0"), s1 = nb.in("s1"), a = nb.in("a"), b = nb.in("b");
  // m2 inverts every data input of m1, with GND against VCC counted as an inversion. m3 differs
  // from m2 only at data 1, where it reads b as m1 does, and that one input rules it out.
  CDB_SGATE_OPERATOR* m1 = nb.muxop({s0, s1}, {a, b, VCC, ~a});
  CDB_SGATE_OPERATOR* m2 = nb.muxop({s0, s1}, {~a, ~b, GND, a});
  CDB_SGATE_OPERATOR* m3 = nb.muxop({s0, s1}, {~a, b, GND, a});
  nb.out("y1", out_of(m1));
  nb.out("y2", out_of(m2));
  nb.out("y3", out_of(m3));
  auto before = clone_netlist(*nb.nl);
  EXPECT_TRUE(opt_mux_ops_have_same_selects(m1, m2));
  EXPECT_TRUE(opt_mux_ops_have_inverted_data(m1, m2));
  EXPECT_FALSE(opt_mux_ops_have_inverted_data(m1, m3));
  EXPECT_EQ(opt_merge_duplicate_mux_ops(m1), 1);
  // The readers of m2 have moved away; y2 must now get its value without m2, and the comparison
  // below covers that polarity.
  EXPECT_FALSE(m2->has_fanout());
  EXPECT_TRUE(same_after_sweep(*before, nb.nl.get()));
}

// Among the readers of a shared input only the mux with the same selects and every data input
// inverted merges: tied data of opposite polarity count as inverted, while the same polarity at
// data 0, another last data input, swapped selects, another width or a gate that is no mux do not.
TEST(MuxLut, OnlyTheTrueInvertedDuplicateMerges) {
  NB nb;
  S s0 = nb.in("s0"), s1 = nb.in("s1"), a = nb.in("a"), b = nb.in("b");
  CDB_SGATE_OPERATOR* m = nb.muxop({s0, s1}, {VCC, a, b, ~a});
  CDB_SGATE_OPERATOR* dup = nb.muxop({s0, s1}, {GND, ~a, ~b, a});
  // In order: the same VCC at data 0, b instead of a at the last data input, exchanged selects,
  // and a 2:1 mux. Each keeps its readers.
  std::vector<CDB_SGATE_OPERATOR*> others = {
      nb.muxop({s0, s1}, {VCC, ~a, ~b, a}), nb.muxop({s0, s1}, {GND, ~a, ~b, b}),
      nb.muxop({s1, s0}, {GND, ~a, ~b, a}), nb.muxop({s0}, {GND, ~a})};
  nb.out("y", out_of(m));
  nb.out("y_dup", out_of(dup));
  for (size_t i = 0; i < others.size(); ++i) nb.out(numbered("y_other", static_cast<unsigned>(i)), out_of(others[i]));
  nb.out("y_and", nb.comb(CDB_COMB_AND, {a, b, s0, s1}));
  auto before = clone_netlist(*nb.nl);
  EXPECT_EQ(opt_merge_duplicate_mux_ops(m), 1);
  EXPECT_FALSE(dup->has_fanout());
  for (CDB_SGATE_OPERATOR* o : others) EXPECT_TRUE(o->has_fanout());
  EXPECT_TRUE(same_after_sweep(*before, nb.nl.get()));
}

TEST(MuxLut, DataReadFromTheSelectIsTied) {
  // A data input is read only while the selects hold its index, so a select signal has a known
  // value there. In the third case select 0 is the inverse of signal 2: at data 0 and 2 that
  // signal is 1, so data 0 becomes VCC and the inverted data 2 becomes GND. Data 3 is read with
  // signal 3 high and becomes VCC.
  struct CASE {
    MUX_CODES codes;
    bool tied;
  } cases[] = {
      {{{2}, {3, 2}}, true},  // data 1 is the select: VCC
      {{{2}, {3, -2}}, true}, // inverted: GND
      {{{-2, 3}, {2, 4, -2, 3}}, true},
      {{{2, 3}, {4, 5, 6, 7}}, false},
  };
  for (const CASE& c : cases) {
    MUX_NET net = build_mux(c.codes);
    auto before = clone_netlist(*net.nl);
    EXPECT_EQ(opt_tie_mux_data_driven_by_select(net.mux), c.tied);
    EXPECT_TRUE(same_after_sweep(*before, net.nl.get()));
  }
  MUX_NET net = build_mux({{2}, {3, 2}});
  opt_tie_mux_data_driven_by_select(net.mux);
  EXPECT_TRUE(net.mux->get_port(CDB_OPER_PORT_TYPE_B)->get_iterm(1)->is_vcc());
}

TEST(MuxLut, DumpWritesOneLinePerMux) {
  MUX_NET net = build_mux({{1, 2}, {3, -3, 0, 1}});
  opt_dump_muxes(net.nl.get());
  std::ifstream in("mux_dump.txt");
  std::stringstream text;
  text << in.rdbuf();
  const std::string line = text.str();
  // Finding the text at position 0 means that the line starts with it; the UID that follows is
  // left open.
  EXPECT_EQ(line.rfind("MUX-4 UID ", 0), 0u) << line;
  EXPECT_NE(line.find(" :   S[0] :VCC   S[1] : "), std::string::npos) << line;
  // This POS belongs to select 1, which is printed just before the data, while the INV in the next
  // check is the polarity of data 1.
  EXPECT_NE(line.find(".0 POS   D[0] : "), std::string::npos) << line;
  EXPECT_NE(line.find(".0 INV   D[2] :GND   D[3] :VCC \n"), std::string::npos) << line;
  std::remove("mux_dump.txt");
}
