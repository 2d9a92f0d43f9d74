// Single-mux rewrites of N:1 mux operators, mux creation, select ordering and fraction cracking.
// Every rewrite is checked by the simulator against the netlist before it: exhaustively for muxes
// of up to 4 selects with all their data, on random vectors above.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "opt_op_mux.h"
#include "opt_operator.h"
#include "sutil_netlist.h"
#include "test_op_mux_net.h"

using namespace muxnet;

namespace {

using REWRITE = std::function<bool(RTL_OPERATOR&, CDB_SGATE_NODE*, CDB_SGATE_NETLIST*)>;

struct NAMED_REWRITE {
  const char* name;
  unsigned min_sw;  // the rewrite applies from this select width
  REWRITE run;      // false: the rewrite did not apply (the netlist must be unchanged)
};

const std::vector<NAMED_REWRITE>& rewrites() {
  static const std::vector<NAMED_REWRITE> table = {
      {"sop", 0, [](RTL_OPERATOR&, CDB_SGATE_NODE* m, CDB_SGATE_NETLIST* nl) { opt_convert_mux_op_to_sop(m, nl); return true; }},
      {"halve", 2, [](RTL_OPERATOR&, CDB_SGATE_NODE* m, CDB_SGATE_NETLIST* nl) { opt_halve_mux_op(m, nl, nullptr); return true; }},
      {"quarter", 3, [](RTL_OPERATOR&, CDB_SGATE_NODE* m, CDB_SGATE_NETLIST* nl) { opt_quarter_mux_op(m, nl, nullptr); return true; }},
      {"const_selects", 0, [](RTL_OPERATOR& op, CDB_SGATE_NODE* m, CDB_SGATE_NETLIST* nl) {
         return op.remove_constant_mux_select_lines(m, nl, nullptr); }},
      {"to_21mux", 0, [](RTL_OPERATOR&, CDB_SGATE_NODE* m, CDB_SGATE_NETLIST* nl) { return opt_convert_21mux_op_to_mux(m, nl); }},
      {"rotate", 1, [](RTL_OPERATOR& op, CDB_SGATE_NODE* m, CDB_SGATE_NETLIST*) { op.crack_mux_low_select(m); return true; }},
      {"split_select", 1, [](RTL_OPERATOR& op, CDB_SGATE_NODE* m, CDB_SGATE_NETLIST*) { op.choose_mux_split_select(m); return true; }},
      {"oddball", 0, [](RTL_OPERATOR&, CDB_SGATE_NODE* m, CDB_SGATE_NETLIST* nl) { return opt_convert_oddball_mux_op(m, nl); }},
      {"order2", 1, [](RTL_OPERATOR&, CDB_SGATE_NODE* m, CDB_SGATE_NETLIST*) { opt_order_selects_for_fraction(m, 2); return true; }},
      {"order8", 3, [](RTL_OPERATOR&, CDB_SGATE_NODE* m, CDB_SGATE_NETLIST*) { opt_order_selects_for_fraction(m, 8); return true; }},
      {"crack2", 1, [](RTL_OPERATOR&, CDB_SGATE_NODE* m, CDB_SGATE_NETLIST* nl) { return opt_crack_mux_by_fraction(m, 2, nl, nullptr); }},
      {"crack4", 2, [](RTL_OPERATOR&, CDB_SGATE_NODE* m, CDB_SGATE_NETLIST* nl) { return opt_crack_mux_by_fraction(m, 4, nl, nullptr); }},
      {"crack8", 3, [](RTL_OPERATOR&, CDB_SGATE_NODE* m, CDB_SGATE_NETLIST* nl) { return opt_crack_mux_by_fraction(m, 8, nl, nullptr); }},
  };
  return table;
}

// Every rewrite of the table on one mux; the function must stay.
void check_all_rewrites(const MUX_CODES& codes, const SIM_EQUIV_OPTIONS& o) {
  for (const NAMED_REWRITE& r : rewrites()) {
    if (codes.sel.size() < r.min_sw) continue;
    MUX_NET net = build_mux(codes);
    auto before = clone_netlist(*net.nl);
    RTL_OPERATOR op;
    r.run(op, net.mux, net.nl.get());
    ASSERT_TRUE(same_after_sweep(*before, net.nl.get(), o)) << r.name << " sel width " << codes.sel.size();
  }
}

}  // namespace

// Random muxes of 1 to 4 selects, drawn so that repeated data, constants, inverted signals and
// selects read as data occur; each rewrite is checked on every input vector.
TEST(MuxToolbox, EveryRewriteKeepsTheFunctionExhaustively) {
  std::mt19937 rng(1234);
  for (unsigned sw = 1; sw <= 4; ++sw)
    for (unsigned pool : {2u, 4u, 12u})
      for (int k = 0; k < 6; ++k) check_all_rewrites(random_mux_codes(rng, sw, pool), exhaustive_options());
}

TEST(MuxToolbox, EveryRewriteKeepsTheFunctionOnWideMuxes) {
  std::mt19937 rng(99);
  SIM_EQUIV_OPTIONS o;
  o.m_min_vectors = 2048;
  for (unsigned sw : {5u, 6u})
    for (unsigned pool : {3u, 40u}) check_all_rewrites(random_mux_codes(rng, sw, pool), o);
}

// Hand-picked muxes: constant selects high and low, duplicated data, tied data, a select read
// twice, a select that is also data.
TEST(MuxToolbox, EdgeMuxesKeepTheirFunction) {
  const std::vector<MUX_CODES> cases = {
      {{0, 2}, {3, 4, 5, 6}},            // select 0 GND
      {{2, 1}, {3, 4, 5, 6}},            // select 1 VCC
      {{1, 0, 1}, {2, 3, 4, 5, 6, 7, 8, 9}},  // every select constant
      {{2, 2}, {3, 4, 5, 6}},            // one signal on both selects
      {{2, -2}, {3, 4, 5, 6}},           // a signal and its inverse
      {{2, 3}, {2, 3, -2, 1}},           // selects read as data
      {{2, 3}, {0, 0, 0, 0}},            // all data GND
      {{2, 3}, {1, 1, 1, 1}},            // all data VCC
      {{2, 3, 4}, {5, 5, 5, 5, 5, 6, 5, 5}},  // odd one out at 5
      {{2, 3}, {4, 5, 4, 5}},            // halves share everything
      {{-2, 3, -4}, {5, -5, 6, -6, 7, -7, 8, -8}},
  };
  for (const MUX_CODES& c : cases) check_all_rewrites(c, exhaustive_options());
}

TEST(MuxToolbox, SumOfProductsOfGroundDataReadsZero) {
  MUX_NET net = build_mux({{2, 3}, {0, 0, 0, 0}});
  auto before = clone_netlist(*net.nl);
  opt_convert_mux_op_to_sop(net.mux, net.nl.get());
  EXPECT_FALSE(net.mux->has_fanout());
  EXPECT_TRUE(same_after_sweep(*before, net.nl.get()));
}

TEST(MuxToolbox, OddOneOutBecomesADecodedMux) {
  // data x everywhere but index 5 (y)
  MUX_NET net = build_mux({{2, 3, 4}, {5, 5, 5, 5, 5, 6, 5, 5}});
  auto before = clone_netlist(*net.nl);
  CDB_SGATE_ITERM* odd = nullptr;
  CDB_SGATE_ITERM* rest = nullptr;
  unsigned index = 0;
  ASSERT_TRUE(opt_find_oddball_mux_data(net.mux, &odd, &rest, &index));
  EXPECT_EQ(index, 5u);
  ASSERT_TRUE(opt_convert_oddball_mux_op(net.mux, net.nl.get()));
  CDB_SGATE_NODE* m21 = net.nl->get_nodes().back()->get_single_oterm()->first_fanout()->get_my_node();
  ASSERT_EQ(m21->get_sgate_type(), CDB_SGATE_MUX_ENUM);
  EXPECT_TRUE(same_after_sweep(*before, net.nl.get()));
  // two odd inputs: no rewrite
  MUX_NET two = build_mux({{2, 3, 4}, {5, 5, 6, 5, 5, 7, 5, 5}});
  EXPECT_FALSE(opt_convert_oddball_mux_op(two.mux, two.nl.get()));
}

TEST(MuxToolbox, SplitSelectPrefersHalvesThatShareLittle) {
  // x, y, x, y: split on select 1 shares both; after one rotation the halves are x,x / y,y
  MUX_NET net = build_mux({{2, 3}, {4, 5, 4, 5}});
  auto before = clone_netlist(*net.nl);
  RTL_OPERATOR op;
  EXPECT_EQ(opt_count_mux_halves_shared_sources(net.mux), 2u);
  EXPECT_TRUE(op.choose_mux_split_select(net.mux));
  EXPECT_EQ(opt_count_mux_halves_shared_sources(net.mux), 0u);
  EXPECT_TRUE(same_after_sweep(*before, net.nl.get()));
  // already the best order: nothing changes
  MUX_NET good = build_mux({{2, 3}, {4, 4, 5, 5}});
  EXPECT_FALSE(op.choose_mux_split_select(good.mux));
}

TEST(MuxToolbox, ConstantSelectsGoOneLinePerCall) {
  MUX_NET net = build_mux({{1, 0, 1}, {2, 3, 4, 5, 6, 7, 8, 9}});
  auto before = clone_netlist(*net.nl);
  RTL_OPERATOR op;
  std::vector<CDB_SGATE_NODE*> work;
  ASSERT_TRUE(op.remove_constant_mux_select_lines(net.mux, net.nl.get(), &work));
  ASSERT_EQ(work.size(), 2u);
  // the surviving half is still live and still has two constant lines
  CDB_SGATE_NODE* live = work[0]->has_fanout() ? work[0] : work[1];
  EXPECT_FALSE((work[0]->has_fanout() && work[1]->has_fanout()));
  EXPECT_EQ(mux_data_width(live), 4u);
  EXPECT_TRUE(op.remove_constant_mux_select_lines(live, net.nl.get(), nullptr));
  EXPECT_TRUE(same_after_sweep(*before, net.nl.get()));
  // no constant or useless line: false, nothing changed
  MUX_NET plain = build_mux({{2, 3}, {4, 5, 6, 7}});
  EXPECT_FALSE(op.remove_constant_mux_select_lines(plain.mux, plain.nl.get(), nullptr));
}

TEST(MuxCreation, OrderingPutsTheBestSeparatingLineOnTop) {
  struct CASE {
    std::vector<int> dat;
    int top_select;  // the pin code that must end on top
  } cases[] = {
      {{2, 2, 2, 2, 3, 4, 5, 6}, 12},  // d,d,d,d,e,f,g,h: select 2 stays on top
      {{2, 3, 2, 4, 2, 5, 2, 6}, 10},  // d,e,d,f,d,g,d,h: select 0 moves to the top
  };
  for (const CASE& c : cases) {
    MUX_NET net = build_mux({{10, 11, 12}, c.dat});
    auto before = clone_netlist(*net.nl);
    opt_order_selects_for_fraction(net.mux, 2);
    CDB_SGATE_ITERM* top = net.mux->get_port(CDB_OPER_PORT_TYPE_A)->get_iterm(2);
    EXPECT_EQ(top->get_source()->get_my_node()->get_name(), numbered("p", static_cast<unsigned>(c.top_select - 2)));
    EXPECT_TRUE(same_after_sweep(*before, net.nl.get()));
  }
}

TEST(MuxCreation, FractionCrackListsPartsThenTop) {
  std::vector<int> dat;
  for (int i = 0; i < 16; ++i) dat.push_back(6 + i);
  MUX_NET net = build_mux({{2, 3, 4, 5}, dat});
  auto before = clone_netlist(*net.nl);
  std::vector<CDB_SGATE_OTERM*> outs;
  EXPECT_TRUE(opt_crack_mux_by_fraction(net.mux, 4, net.nl.get(), &outs));
  ASSERT_EQ(outs.size(), 5u);
  for (CDB_SGATE_OTERM* o : outs) EXPECT_EQ(mux_data_width(o->get_my_node()), 4u);
  EXPECT_TRUE(same_after_sweep(*before, net.nl.get()));
  MUX_NET eight = build_mux({{2, 3, 4}, {5, 6, 7, 8, 9, 10, 11, 12}});
  auto before8 = clone_netlist(*eight.nl);
  EXPECT_TRUE(opt_crack_mux_by_fraction(eight.mux, 8, eight.nl.get(), nullptr));
  EXPECT_TRUE(same_after_sweep(*before8, eight.nl.get()));
}

TEST(MuxCreation, BrokenInvariantsAreInternalErrors) {
  MUX_NET net = build_mux({{2, 3}, {4, 5, 6, 7}});
  EXPECT_EQ(internal_error_of([&] { opt_crack_mux_by_fraction(net.mux, 6, net.nl.get(), nullptr); }),
            "Mux fraction is not half,quarter,or eighth");
  EXPECT_EQ(internal_error_of([&] { opt_create_nto1_mux_op(6, 2, net.mux, net.nl.get()); }),
            "((unsigned)1<<sel_width) == dat_width");
  MUX_NET ugly = build_mux({{2, 3}, {4, 5, 6}});
  EXPECT_EQ(internal_error_of([&] { opt_convert_mux_op_to_sop(ugly.mux, ugly.nl.get()); }),
            "Clean these ugly MUX ports earlier");
}
