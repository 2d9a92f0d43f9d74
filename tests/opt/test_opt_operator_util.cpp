// Operator-port and gate helpers, the pass context, and bus-link repair.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "cdb_netlist_io.h"
#include "cdb_sgate_sys.h"
#include "gw_equiv.h"
#include "msg_internal_error.h"
#include "opt_operator.h"
#include "opt_operator_util.h"
#include "rtl_host_calls.h"
#include "sutil_ops.h"
#include "gw_internal_error.h"

namespace {

// Parses a fixture in the reader's default mode; the caller owns the netlist. port_fixture passes
// CDB_READ_AS_WRITTEN instead, because it needs unconnected bits to survive reading.
std::unique_ptr<CDB_SGATE_NETLIST> read(const char* text) { return cdb_read_netlist_string(text, "fixture"); }

// Returns the first node with the name, or null. Names are the quoted strings of the fixture text,
// not the numbers, so a node that a test looks up this way must be given one.
CDB_SGATE_NODE* node_named(CDB_SGATE_NETLIST* nl, const std::string& name) {
  for (CDB_SGATE_NODE* n : nl->get_nodes())
    if (n->get_name() == name) return n;
  return nullptr;
}

// The operator must exist under that name, since the lookup result is used without a check.
CDB_SGATE_OPER_PORT_ENTRY* port_of(CDB_SGATE_NETLIST* nl, const char* op, unsigned type) {
  return node_named(nl, op)->cast_to_operator()->get_port(type);
}

// An operator whose A port holds one bit per character of `bits`: 'v' VCC, 'g' GND, 'x' the input
// pin, '-' unconnected; port B is 4 bits of the pin and the output port 4 bits, bit 0 with fanout.
std::unique_ptr<CDB_SGATE_NETLIST> port_fixture(const std::string& bits) {
  std::string a;
  // Each character becomes one terminal, in order, so the first character is bit 0. For example
  // "xg" gives " 1.0 GND": bit 0 reads the pin and bit 1 is tied low.
  for (char c : bits) a += c == 'v' ? " VCC" : c == 'g' ? " GND" : c == 'x' ? " 1.0" : " -";
  std::string text = "gwn 1\nnetlist \"p\"\ninput 1 \"x\"\nop 2 \"op\" kind=EQUAL\n  port A in :" + a +
                     "\n  port B in : 1.0 1.0 1.0 1.0\n  port O out 4\noutput 3 \"y\" : 2.0\nend\n";
  return cdb_read_netlist_string(text, "fixture", nullptr, CDB_READ_AS_WRITTEN);  // '-' bits are on purpose
}

}  // namespace

// Pins down the defaults of a new context. The passes read these flags without setting them first,
// so a changed default would change their behaviour.
TEST(OptPassContext, FieldsStartAsTheRunExpects) {
  RTL_OPERATOR op;
  EXPECT_EQ(op.m_fam_info, nullptr);
  EXPECT_EQ(op.m_hierarchy, nullptr);
  EXPECT_EQ(op.m_facade, nullptr);
  EXPECT_EQ(op.m_netlist, nullptr);
  EXPECT_EQ(op.m_num_addsubs, 0u);
  EXPECT_TRUE(op.m_restore_flipped_selects);
  EXPECT_TRUE(op.m_keep_selects_of_zero_data);
  EXPECT_TRUE(op.m_sel_none_dont_care);
  EXPECT_TRUE(op.m_oterm_int_map.empty());
  EXPECT_TRUE(op.m_addsub_port_a_iterm_vec.empty());
  op.m_inferred_addsub_count += 2;  // one counter under both names
  EXPECT_EQ(op.m_num_addsubs, 2u);
  CDB_SGATE_HIERARCHY hierarchy("top");
  RTL_ADDER* adder = new RTL_ADDER(&hierarchy, nullptr);  // tracked allocation both ways
  EXPECT_EQ(adder->m_hierarchy, &hierarchy);
  EXPECT_EQ(adder->m_arith_mgr, nullptr);
  // Deleting through the base pointer needs RTL_OPERATOR to have a virtual destructor.
  RTL_OPERATOR* base = adder;
  delete base;
}

// A bit counts as 1 in the mask unless it is tied to GND, so a VCC bit and a bit that reads a pin
// weigh the same.
TEST(OptOperatorUtil, PortMasks) {
  struct CASE {
    const char* bits;  // bit 0 first
    uint32_t mask;
    uint32_t low_gnd;
  };
  // In "ggvx" bits 2 and 3 are not GND, which gives 4 + 8 = 0xC and two low GND bits. In "gxgv"
  // bits 1 and 3 give 0xA, and the count stops at bit 1, so the GND at bit 2 is not counted.
  const CASE cases[] = {{"gggg", 0x0, 4}, {"xggg", 0x1, 0}, {"ggvx", 0xC, 2}, {"gxgv", 0xA, 1}, {"g", 0x0, 1}};
  for (const CASE& c : cases) {
    auto nl = port_fixture(c.bits);
    CDB_SGATE_OPER_PORT_ENTRY* a = port_of(nl.get(), "op", CDB_OPER_PORT_TYPE_A);
    EXPECT_EQ(opt_get_iport_bit_mask(a), c.mask) << c.bits;
    // The largest value the port can carry has a 1 wherever the bit is not GND, so it equals the
    // mask.
    EXPECT_EQ(max_iport_value(a), c.mask) << c.bits;
    EXPECT_EQ(opt_count_low_gnd_bits(a), c.low_gnd) << c.bits;
  }
  auto nl = port_fixture("xg");
  // The output port has four bits, but only bit 0 has a fanout, so only that bit is set.
  EXPECT_EQ(opt_get_oport_used_mask(port_of(nl.get(), "op", CDB_OPER_PORT_TYPE_O)), 0x1u);
  // The expected strings here and in the other error checks are the text of the failed condition,
  // so renaming a variable inside the checked function means changing them too.
  EXPECT_EQ(internal_error_of([&] { opt_get_iport_bit_mask(port_of(nl.get(), "op", CDB_OPER_PORT_TYPE_O)); }),
            "iport->get_dir() == CDB_OPER_PORT_DIR_IN");
  EXPECT_EQ(internal_error_of([&] { opt_get_oport_used_mask(port_of(nl.get(), "op", CDB_OPER_PORT_TYPE_A)); }),
            "oport->get_dir() == CDB_OPER_PORT_DIR_OUT");
  // An unconnected bit is neither 0 nor 1, so the mask function rejects it instead of choosing a
  // value.
  auto open_bit = port_fixture("x-");
  EXPECT_EQ(internal_error_of([&] { opt_get_iport_bit_mask(port_of(open_bit.get(), "op", CDB_OPER_PORT_TYPE_A)); }),
            "cdb_is_connected(iterm)");
}

TEST(OptOperatorUtil, PortMaskWidthLimit) {
  // 32 bits is the widest port whose mask fits in a uint32_t, and one bit more must raise the
  // error. Port B keeps its four bits in both fixtures; only port A is measured.
  auto real32 = port_fixture(std::string(32, 'x'));
  EXPECT_EQ(opt_get_iport_bit_mask(port_of(real32.get(), "op", CDB_OPER_PORT_TYPE_A)), 0xFFFFFFFFu);
  auto wide = port_fixture(std::string(33, 'x'));
  EXPECT_EQ(internal_error_of([&] { opt_get_iport_bit_mask(port_of(wide.get(), "op", CDB_OPER_PORT_TYPE_A)); }),
            "width > 0 && width <= static_cast<unsigned int>(RTL_BITS_IN_UINT)");
  EXPECT_EQ(opt_count_low_gnd_bits(port_of(wide.get(), "op", CDB_OPER_PORT_TYPE_A)), 0u);  // no width limit
}

TEST(OptOperatorUtil, ZeroExtendedBitAndPortComparisons) {
  struct CASE {
    const char* bits;
    bool zero_extended;
  };
  // Zero-extended means that bit 0 is connected, to a pin or to VCC, and the bits above it are
  // GND. "xgvg" fails on the VCC at bit 2 and "-ggg" on its open bit 0; a port of one bit has
  // nothing above it and passes.
  for (const CASE& c : {CASE{"xggg", true}, CASE{"vggg", true}, CASE{"xgvg", false}, CASE{"x", true},
                        CASE{"-ggg", false}}) {
    auto nl = port_fixture(c.bits);
    CDB_SGATE_OPER_PORT_ENTRY* a = port_of(nl.get(), "op", CDB_OPER_PORT_TYPE_A);
    EXPECT_EQ(opt_get_zero_extended_bit(a) != nullptr, c.zero_extended) << c.bits;
  }
  // Four bits of the same pin make port A equal to port B of the fixture, which reads that pin
  // four times.
  auto nl = port_fixture("xxxx");
  CDB_SGATE_OPER_PORT_ENTRY* a = port_of(nl.get(), "op", CDB_OPER_PORT_TYPE_A);
  CDB_SGATE_OPER_PORT_ENTRY* b = port_of(nl.get(), "op", CDB_OPER_PORT_TYPE_B);
  EXPECT_TRUE(opt_ports_have_same_sources(a, b));
  EXPECT_TRUE(opt_operator_has_data_port_like(node_named(nl.get(), "op"), a));
  // The source is still the same pin, so this shows that the comparison also looks at the
  // inversion of each bit.
  a->get_iterm(2)->toggle_inverted();
  EXPECT_FALSE(opt_ports_have_same_sources(a, b));
  // Three bits against the four of port B: the bits they share are equal, but the widths differ.
  auto narrow = port_fixture("xxx");
  EXPECT_FALSE(opt_ports_have_same_sources(port_of(narrow.get(), "op", CDB_OPER_PORT_TYPE_A),
                                           port_of(narrow.get(), "op", CDB_OPER_PORT_TYPE_B)));
}

TEST(OptOperatorUtil, CombInputsAndFanout) {
  auto nl = read(R"(gwn 1
netlist "c"
input 1 "x"
and 2 "g" : 1.0
output 3 "y" : 2.0
and 4 "lonely" : 1.0
end
)");
  CDB_SGATE_NODE* g = node_named(nl.get(), "g");
  CDB_SGATE_OTERM* x = node_named(nl.get(), "x")->get_single_oterm();
  CDB_SGATE_ITERM* driven = opt_add_comb_input(g, x, true);
  EXPECT_EQ(driven->get_source(), x);
  EXPECT_TRUE(driven->is_inverted());
  // A null source stands for a constant: VCC as it is, GND when the inversion is asked for.
  EXPECT_TRUE(opt_add_comb_input(g, nullptr, false)->is_vcc());
  EXPECT_TRUE(opt_add_comb_input(g, nullptr, true)->is_gnd());
  // One input from the fixture plus the three added above.
  EXPECT_EQ(g->get_input_count(), 4u);
  EXPECT_TRUE(opt_gate_has_fanout(g));
  EXPECT_FALSE(opt_gate_has_fanout(node_named(nl.get(), "lonely")));
  EXPECT_EQ(internal_error_of([] { opt_add_comb_input(nullptr, nullptr, false); }), "comb");
  EXPECT_EQ(internal_error_of([] { opt_gate_has_fanout(nullptr); }), "sgate");
}

TEST(OptOperatorUtil, NewLutsComputeTheirMasks) {
  // The reference as gates: y4 = a XOR b XOR (c AND d), y6 = f ? (e ? ~d : c) : (e ? b : a).
  auto reference = read(R"(gwn 1
netlist "l"
input 1 "a"
input 2 "b"
input 3 "c"
input 4 "d"
input 5 "e"
input 6 "f"
and 7 : 3.0 4.0
xor 8 : 1.0 2.0 7.0
mux 9 : d0=1.0 d1=2.0 sel=5.0
mux 10 : d0=3.0 d1=~4.0 sel=5.0
mux 11 : d0=9.0 d1=10.0 sel=6.0
output 12 "y4" : 8.0
output 13 "y6" : 11.0
end
)");
  // The LUTs copy the inputs of a holder gate (d inverted), which the sweep then removes.
  auto nl = read(R"(gwn 1
netlist "l"
input 1 "a"
input 2 "b"
input 3 "c"
input 4 "d"
input 5 "e"
input 6 "f"
and 7 "holder" : 1.0 2.0 3.0 ~4.0 5.0 6.0
output 12 "y4" : 7.0
output 13 "y6" : 7.0
end
)");
  CDB_SGATE_NODE* h = node_named(nl.get(), "holder");
  // The holder's inputs serve as models for the LUT inputs. Number 3 reads ~d, so whatever is
  // built from it sees d inverted.
  auto in = [&](unsigned i) { return h->get_input_term(i); };
  uint32_t mask = 0;
  // Bit r of the mask is the output for input row r, with the first input as the lowest bit of r.
  // The fourth input carries NOT d, so nd ^ 1 turns it back. Row 4 has c = 1 and nd = 0, so d = 1
  // and the bit is 1; row 12 has nd = 1, so d = 0 and the bit is 0.
  for (unsigned r = 0; r < 16; ++r) {
    unsigned a = r & 1, b = (r >> 1) & 1, c = (r >> 2) & 1, nd = (r >> 3) & 1;
    mask |= uint32_t(a ^ b ^ (c & (nd ^ 1))) << r;
  }
  CDB_SGATE_LUT* lut4 = opt_create_lut4(in(0), in(1), in(2), in(3), mask, h);
  CDB_SGATE_LUT* lut6 = opt_create_lut6(in(0), in(1), in(2), in(3), in(4), in(5), h);
  EXPECT_EQ(lut4->get_netlist(), nullptr);  // the caller adds them
  nl->add_node(lut4);
  nl->add_node(lut6);
  // Each group of 16 bits passes one data input through: AAAA the first, CCCC the second, F0F0 the
  // third and FF00 the fourth. The fifth input picks the group within a half and the sixth picks
  // the half, which is the 4:1 MUX of y6.
  EXPECT_EQ(lut6->get_lut_mask().get_value(), 0xFF00F0F0CCCCAAAAull);
  EXPECT_EQ(lut6->get_input_term(4)->get_port_type(), 16u);
  EXPECT_EQ(lut6->get_input_term(5)->get_port_type(), 17u);
  EXPECT_NE(lut4->get_instance_name(), nullptr);
  // Moving both outputs to the LUTs leaves the holder without a fanout, so the sweep below can
  // remove it. The LUT inputs must be connected on their own by then.
  node_named(nl.get(), "y4")->get_single_iterm()->insert_fanin(lut4->get_single_oterm());
  node_named(nl.get(), "y6")->get_single_iterm()->insert_fanin(lut6->get_single_oterm());
  nl->prepare_for_use();
  nl->sweep();
  EXPECT_EQ(cdb_check_netlist(nl.get()), "");
  EXPECT_TRUE(expect_same_function(*reference, *nl));
  // The holder is gone: the LUT's own inputs serve as models now.
  auto lin = [&](unsigned i) { return lut6->get_input_term(i); };
  // A new input without a source. Passing it in the fourth and then in the fifth place shows that
  // the error names the argument that is open.
  CDB_SGATE_ITERM* open = lut4->create_input_term();
  EXPECT_EQ(internal_error_of([&] { opt_create_lut4(lin(0), lin(1), lin(2), open, 0, nullptr); }),
            "cdb_is_connected (d)");
  EXPECT_EQ(internal_error_of([&] { opt_create_lut6(lin(0), lin(1), lin(2), lin(3), open, lin(5), nullptr); }),
            "cdb_is_connected (e)");
}

TEST(OptOperatorUtil, OtherMuxData) {
  auto nl = read(R"(gwn 1
netlist "m"
input 1 "a"
input 2 "b"
input 3 "s"
mux 4 "m" : d0=1.0 d1=2.0 sel=3.0
and 5 "g" : 1.0 2.0
output 6 "y" : 4.0
output 7 "z" : 5.0
end
)");
  CDB_SGATE_NODE* m = node_named(nl.get(), "m");
  EXPECT_EQ(opt_get_other_mux_data_iterm(m->get_input_term(0)), m->get_input_term(1));
  EXPECT_EQ(opt_get_other_mux_data_iterm(m->get_input_term(1)), m->get_input_term(0));
  // The select input has no counterpart, which gives null and not an error; an input of a gate
  // that is no MUX is an error.
  EXPECT_EQ(opt_get_other_mux_data_iterm(m->get_input_term(2)), nullptr);
  EXPECT_EQ(internal_error_of([&] { opt_get_other_mux_data_iterm(node_named(nl.get(), "g")->get_input_term(0)); }),
            "sutil_is_a_mux (mux_gate)");
  EXPECT_EQ(internal_error_of([] { opt_get_other_mux_data_iterm(nullptr); }), "iterm_a");
}

// Two 3-bit operator buses a (op "pa") and b (op "pb") feeding three 2:1 MUXes on select s; the
// middle MUX has a on d1 and b on d0.
const char* const k_bus_muxes = R"(gwn 1
netlist "bm"
input 1 "x"
input 2 "s"
op 3 "pa" kind=ADD
  port A in : 1.0 1.0 1.0
  port B in : GND GND GND
  port O out 3
op 4 "pb" kind=ADD
  port A in : ~1.0 ~1.0 1.0
  port B in : VCC GND GND
  port O out 3
mux 5 : d0=3.0 d1=4.0 sel=2.0
mux 6 : d0=4.1 d1=3.1 sel=2.0
mux 7 : d0=3.2 d1=4.2 sel=2.0
output 8 "y0" : 5.0
output 9 "y1" : 6.0
output 10 "y2" : 7.0
end
)";

// The select and the orientation found for the first bit are carried into the calls for the next
// bits, which must agree with them. That is how a whole bus is checked bit by bit.
TEST(OptOperatorUtil, OtermsFeedOneMuxChecksEveryBitsOrientation) {
  auto nl = read(k_bus_muxes);
  CDB_SGATE_OPER_PORT_ENTRY* a = port_of(nl.get(), "pa", CDB_OPER_PORT_TYPE_O);
  CDB_SGATE_OPER_PORT_ENTRY* b = port_of(nl.get(), "pb", CDB_OPER_PORT_TYPE_O);
  // A null select tells the function that this is the first bit, so it records what it finds
  // instead of comparing.
  CDB_SGATE_ITERM* sel = nullptr;
  // Starts with the opposite of the expected value, to show that the call writes it.
  bool swapped = true;
  EXPECT_TRUE(opt_oterms_feed_one_mux(a->get_oterm(0), b->get_oterm(0), &sel, &swapped));
  EXPECT_NE(sel, nullptr);
  EXPECT_FALSE(swapped);
  EXPECT_FALSE(opt_oterms_feed_one_mux(a->get_oterm(1), b->get_oterm(1), &sel, &swapped));  // flipped bit
  // Bit 2 has a on d0 again, like bit 0. It also shows that the failed call for bit 1 left the
  // recorded select and orientation usable.
  EXPECT_TRUE(opt_oterms_feed_one_mux(a->get_oterm(2), b->get_oterm(2), &sel, &swapped));
  // Seen from b first, the first bit reads as swapped.
  CDB_SGATE_ITERM* sel2 = nullptr;
  EXPECT_TRUE(opt_oterms_feed_one_mux(b->get_oterm(0), a->get_oterm(0), &sel2, &swapped));
  EXPECT_TRUE(swapped);
  // Bit 1 has b on d0, which is not swapped when seen from b, while bit 0 was recorded as swapped.
  EXPECT_TRUE(opt_oterms_feed_one_mux(b->get_oterm(1), a->get_oterm(1), &sel2, &swapped) == false);
}

TEST(OptOperatorUtil, CollectMuxesFedByPort) {
  auto nl = read(k_bus_muxes);
  std::vector<CDB_SGATE_NODE*> muxes, others;
  // Both flags start true so that the checks below prove they are cleared. In the fixture each bit
  // of pa feeds one MUX and nothing else.
  bool multi = true, non_mux = true;
  opt_collect_muxes_fed_by_oport(port_of(nl.get(), "pa", CDB_OPER_PORT_TYPE_O), &muxes, &others, &multi, &non_mux);
  EXPECT_EQ(muxes.size(), 3u);
  EXPECT_FALSE(multi);
  EXPECT_FALSE(non_mux);
  // The vector still holds the three MUXes of the first call, and the function insists on an empty
  // one instead of appending.
  EXPECT_EQ(internal_error_of([&] {
              opt_collect_muxes_fed_by_oport(port_of(nl.get(), "pa", CDB_OPER_PORT_TYPE_O), &muxes, nullptr, &multi,
                                             &non_mux);
            }),
            "muxes->size() == 0");
}

TEST(OptOperatorUtil, InsertMuxesBeforePort) {
  // After the insertion, pa's A port reads s ? pb.A : pa.A: the reference spells that out.
  auto nl = read(R"(gwn 1
netlist "ins"
input 1 "x"
input 2 "z"
input 3 "s"
op 4 "pa" kind=ADD
  port A in : 1.0 2.0
  port B in : 2.0 GND
  port O out 2
op 5 "pb" kind=ADD
  port A in : ~2.0 1.0
  port B in : GND GND
  port O out 2
output 6 "y0" : 4.0
output 7 "y1" : 4.1
output 8 "w" : 5.0
end
)");
  // MUX 9 and MUX 10 are the ones to be inserted: d0 keeps the old source of pa's bit and d1 takes
  // the source of pb's bit, including the inversion on z. pb itself stays unchanged.
  auto reference = read(R"(gwn 1
netlist "ref"
input 1 "x"
input 2 "z"
input 3 "s"
mux 9 : d0=1.0 d1=~2.0 sel=3.0
mux 10 : d0=2.0 d1=1.0 sel=3.0
op 4 "pa" kind=ADD
  port A in : 9.0 10.0
  port B in : 2.0 GND
  port O out 2
op 5 "pb" kind=ADD
  port A in : ~2.0 1.0
  port B in : GND GND
  port O out 2
output 6 "y0" : 4.0
output 7 "y1" : 4.1
output 8 "w" : 5.0
end
)");
  // s has no fanout yet: the select terminal is an input of a holder gate the sweep removes.
  auto* holder = new CDB_SGATE_COMB(nullptr, CDB_COMB_AND);
  nl->add_node(holder);
  CDB_SGATE_ITERM* s = holder->insert_unordered_fanin(node_named(nl.get(), "s")->get_single_oterm());
  // With the flag false, pa's own sources stay on d0 and are chosen when s is 0.
  opt_insert_muxes_before_iport(port_of(nl.get(), "pa", CDB_OPER_PORT_TYPE_A),
                                port_of(nl.get(), "pb", CDB_OPER_PORT_TYPE_A), s, false, nl.get());
  nl->prepare_for_use();
  nl->sweep();
  EXPECT_EQ(cdb_check_netlist(nl.get()), "");
  EXPECT_TRUE(expect_same_function(*reference, *nl));
  // An equal function does not show how it was built, so the count checks for one MUX per bit of
  // the two-bit port.
  unsigned muxes = 0;
  for (CDB_SGATE_NODE* n : nl->get_nodes()) muxes += sutil_is_a_mux(n);
  EXPECT_EQ(muxes, 2u);
  EXPECT_EQ(internal_error_of([&] {
              opt_insert_muxes_before_iport(port_of(nl.get(), "pa", CDB_OPER_PORT_TYPE_A),
                                            port_of(nl.get(), "pa", CDB_OPER_PORT_TYPE_A), s, false, nl.get());
            }),
            "port_a != port_b");
}

TEST(OptOperatorUtil, DominantSourcePort) {
  // Sink port bits: 0, 1 from p (in place), 2 from q bit 2, 3 from q bit 3, 4 from p bit 3
  // (shifted: ignored), 5 inverted from q bit 5 (ignored).
  auto nl = read(R"(gwn 1
netlist "dom"
input 1 "x"
op 2 "p" kind=ADD
  port A in : 1.0 1.0 1.0 1.0 1.0 1.0
  port B in : GND GND GND GND GND GND
  port O out 6
op 3 "q" kind=ADD
  port A in : 1.0 1.0 1.0 1.0 1.0 1.0
  port B in : VCC GND GND GND GND GND
  port O out 6
op 4 "sink" kind=EQUAL
  port A in : 2.0 2.1 3.2 3.3 2.3 ~3.5
  port B in : 1.0 1.0 1.0 1.0 1.0 1.0
  port O out 1
output 5 "y" : 4.0
end
)");
  // A value no port here could give, so that both the 2 and the 0 below must come from the calls.
  uint32_t wires = 99;
  CDB_SGATE_OPER_PORT_ENTRY* src = opt_get_dominant_source_oport(port_of(nl.get(), "sink", CDB_OPER_PORT_TYPE_A), &wires);
  EXPECT_EQ(src, port_of(nl.get(), "p", CDB_OPER_PORT_TYPE_O));  // 2 each: p got there first
  EXPECT_EQ(wires, 2u);
  // Port B reads only the input pin, so no operator output qualifies; the wire count is then set
  // to 0 and not left at 2.
  EXPECT_EQ(opt_get_dominant_source_oport(port_of(nl.get(), "sink", CDB_OPER_PORT_TYPE_B), &wires), nullptr);
  EXPECT_EQ(wires, 0u);
  EXPECT_EQ(internal_error_of([&] {
              opt_get_dominant_source_oport(port_of(nl.get(), "sink", CDB_OPER_PORT_TYPE_A), nullptr);
            }),
            "num_wires");
  // Being the dominant source is not enough here: each bit of the sink port has to come from the
  // same bit of p, and only bits 0 and 1 do.
  EXPECT_FALSE(opt_iport_fed_by_oport(port_of(nl.get(), "sink", CDB_OPER_PORT_TYPE_A),
                                      port_of(nl.get(), "p", CDB_OPER_PORT_TYPE_O), false));
}

TEST(OptOperatorUtil, IportFedByOport) {
  auto nl = read(R"(gwn 1
netlist "fed"
input 1 "x"
op 2 "p" kind=ADD
  port A in : 1.0 1.0
  port B in : GND GND
  port O out 2
op 3 "sink" kind=EQUAL
  port A in : 2.0 2.1
  port B in : 2.0 1.0
  port O out 1
output 5 "y" : 3.0
end
)");
  CDB_SGATE_OPER_PORT_ENTRY* o = port_of(nl.get(), "p", CDB_OPER_PORT_TYPE_O);
  EXPECT_TRUE(opt_iport_fed_by_oport(port_of(nl.get(), "sink", CDB_OPER_PORT_TYPE_A), o, false));
  // The last argument also demands that the output bits feed nothing else. Bit 0 of p goes to bit
  // 0 of port B as well, so the same connection now fails.
  EXPECT_FALSE(opt_iport_fed_by_oport(port_of(nl.get(), "sink", CDB_OPER_PORT_TYPE_A), o, true));  // bit 0 twice
  // Bit 0 of port B does come from p, but bit 1 reads the input pin.
  EXPECT_FALSE(opt_iport_fed_by_oport(port_of(nl.get(), "sink", CDB_OPER_PORT_TYPE_B), o, false));
}

// With s as select, ~s AND a is "a when s is 0, else GND", and s OR a is "a when s is 0, else
// VCC". An XOR has no constant side, so it gives null.
TEST(OptOperatorUtil, AndOrToMuxOnSelect) {
  const char* text = R"(gwn 1
netlist "ao"
input 1 "a"
input 2 "s"
and 3 "g_and" : 1.0 ~2.0
or 4 "g_or" : 2.0 1.0
xor 5 "g_xor" : 2.0 1.0
output 6 "y0" : 3.0
output 7 "y1" : 4.0
output 8 "y2" : 5.0
end
)";
  auto before = read(text);
  auto nl = read(text);
  // The same uninverted terminal serves both gates, although the AND reads s inverted. The
  // function has to place the data to suit the select and cannot simply copy the gate's own input.
  CDB_SGATE_ITERM* sel = node_named(nl.get(), "g_or")->get_input_term(0);  // s, uninverted
  CDB_SGATE_NODE* m1 = opt_and_or_to_mux_on_select(node_named(nl.get(), "g_and"), sel, nl.get());
  CDB_SGATE_NODE* m2 = opt_and_or_to_mux_on_select(node_named(nl.get(), "g_or"), sel, nl.get());
  EXPECT_EQ(opt_and_or_to_mux_on_select(node_named(nl.get(), "g_xor"), sel, nl.get()), nullptr);
  ASSERT_TRUE(m1 && m2);
  // The MUX selects take the given terminal's polarity.
  EXPECT_FALSE(m1->get_input_term(CDB_MUX_SEL)->is_inverted());
  EXPECT_FALSE(m2->get_input_term(CDB_MUX_SEL)->is_inverted());
  nl->prepare_for_use();
  nl->sweep();
  EXPECT_EQ(cdb_check_netlist(nl.get()), "");
  EXPECT_TRUE(expect_same_function(*before, *nl));
}

// Bit 0 of a + 1 is a0 XOR 1, which is ~a0. Port A of d therefore reads the same value after the
// move, and the whole port then comes from the adder.
TEST(OptOperatorUtil, RepairBusWireRelinksTheIncrementedBit) {
  // d reads ~A0 where it could read sum bit 0 of a + 1; bit 1 reads the sum already.
  const char* text = R"(gwn 1
netlist "bus"
input 1 "a0"
input 2 "a1"
op 3 "inc" kind=ADD
  port CIN in : GND
  port A in : 1.0 2.0
  port B in : VCC GND
  port O out 2
op 4 "d" kind=EQUAL
  port A in : ~1.0 3.1
  port B in : 2.0 1.0
  port O out 1
output 5 "y" : 4.0
output 6 "s0" : 3.0
end
)";
  auto before = read(text);
  auto nl = read(text);
  RTL_OPERATOR op;
  // The result tells whether the port ended up linked, which the call for port B below uses for
  // the opposite case.
  EXPECT_TRUE(opt_link_bus_ports(&op, port_of(nl.get(), "inc", CDB_OPER_PORT_TYPE_O),
                                 port_of(nl.get(), "d", CDB_OPER_PORT_TYPE_A)));
  EXPECT_EQ(port_of(nl.get(), "d", CDB_OPER_PORT_TYPE_A)->get_iterm(0)->get_source(),
            port_of(nl.get(), "inc", CDB_OPER_PORT_TYPE_O)->get_oterm(0));
  EXPECT_TRUE(expect_same_function(*before, *nl));
  // The other bus does not link: its bit 0 reads a1.
  EXPECT_FALSE(opt_link_bus_ports(&op, port_of(nl.get(), "inc", CDB_OPER_PORT_TYPE_O),
                                  port_of(nl.get(), "d", CDB_OPER_PORT_TYPE_B)));
  EXPECT_TRUE(expect_same_function(*before, *nl));
}

// The same repair as in the test above, but started from the netlist: the step has to find the
// pair of ports on its own. Two of the three bits are linked already.
TEST(OptOperatorUtil, RepairBusesStepLinksAlmostLinkedBuses) {
  const char* text = R"(gwn 1
netlist "bus"
input 1 "a0"
input 2 "a1"
input 3 "a2"
op 4 "inc" kind=ADD
  port A in : 1.0 2.0 3.0
  port B in : VCC GND GND
  port O out 3
op 5 "d" kind=EQUAL
  port A in : ~1.0 4.1 4.2
  port B in : 2.0 1.0 3.0
  port O out 1
output 6 "y" : 5.0
end
)";
  auto before = read(text);
  auto nl = read(text);
  RTL_OPERATOR op;
  opt_repair_buses(&op, nl.get());
  EXPECT_EQ(cdb_check_netlist(nl.get()), "");
  EXPECT_TRUE(expect_same_function(*before, *nl));
  uint32_t wires = 0;
  // Three wires in place means that bit 0 was relinked too; before the step only bits 1 and 2 came
  // from the adder.
  EXPECT_EQ(opt_get_dominant_source_oport(port_of(nl.get(), "d", CDB_OPER_PORT_TYPE_A), &wires),
            port_of(nl.get(), "inc", CDB_OPER_PORT_TYPE_O));
  EXPECT_EQ(wires, 3u);
}

TEST(OptOperatorUtil, BusMuxAndOrToMuxes) {
  // Bits 0 and 1 of p feed MUXes on s; bit 2 feeds an AND with s: it becomes a MUX too.
  const char* text = R"(gwn 1
netlist "bm"
input 1 "x"
input 2 "s"
input 3 "z"
op 4 "p" kind=ADD
  port A in : 1.0 3.0 1.0
  port B in : 3.0 1.0 GND
  port O out 3
mux 5 : d0=4.0 d1=3.0 sel=2.0
mux 6 : d0=1.0 d1=4.1 sel=2.0
and 7 : 4.2 2.0
output 8 "y0" : 5.0
output 9 "y1" : 6.0
output 10 "y2" : 7.0
end
)";
  auto before = read(text);
  auto nl = read(text);
  // Only gate 7 is converted, so the result is 1: p2 AND s becomes a MUX on s with p2 on d1 and
  // GND on d0. The MUXes on the other two bits supply the common select.
  EXPECT_EQ(opt_bus_mux_and_or_to_muxes(port_of(nl.get(), "p", CDB_OPER_PORT_TYPE_O), nl.get()), 1);
  nl->prepare_for_use();
  nl->sweep();
  EXPECT_EQ(cdb_check_netlist(nl.get()), "");
  EXPECT_TRUE(expect_same_function(*before, *nl));
}

// Output inversions sit on an AND with two fanouts, on an XOR that also has an inverted input, and
// on a register. The step has to move each one to the terminals that read the output, where two
// inversions may cancel.
TEST(OptFixups, ReposeInversionsAndRunTheHostRepairsInOrder) {
  const char* text = R"(gwn 1
netlist "fx"
input 1 "a"
input 2 "b"
input 3 "clk"
and 4 : 1.0 2.0
  out 0 ~
xor 5 : 4.0 ~1.0
  out 0 ~
dff 6 "r" : d=5.0 clk=3.0
  out 0 ~
output 7 "y" : 6.0
output 8 "z" : 4.0
end
)";
  auto before = read(text);
  auto nl = read(text);
  // The record of host calls is shared, so calls from earlier tests must be cleared before the
  // step runs.
  rtl_host_clear_calls();
  RTL_OPERATOR op;
  opt_rtl_netlist_fixups(&op, nl.get());
  for (CDB_SGATE_NODE* n : nl->get_nodes())
    for (CDB_SGATE_OTERM* o : n->oterms()) EXPECT_FALSE(o->is_inverted());
  EXPECT_EQ(cdb_check_netlist(nl.get()), "");
  // The register's own output now reads without the inversion, so only the pins are compared.
  EXPECT_TRUE(expect_same_function(*before, *nl));
  // The comparison is by position, so a call that is added, dropped or moved fails the test.
  const std::vector<std::string> expected = {
      "rtl_fix_unused_dff_terms",     "rtl_sanity_check_ce_iterms",   "rtl_fix_unused_selector_terms",
      "rtl_fix_unused_mux_terms",     "rtl_fix_unused_decoder_terms", "rtl_fix_unused_compare_terms",
      "rtl_fix_unused_add_terms",     "rtl_add_missing_oterms",       "rtl_protect_carrys"};
  EXPECT_EQ(rtl_host_calls_made(), expected);
  // An empty netlist runs the same calls.
  CDB_SGATE_NETLIST empty;
  // Cleared again, since the second run would otherwise be appended to the first and the list
  // would hold 18 names.
  rtl_host_clear_calls();
  opt_rtl_netlist_fixups(&op, &empty);
  EXPECT_EQ(rtl_host_calls_made(), expected);
}

// Operator 5 has an inverted input bit and an inverted output, and both must survive the
// conversion. Operator 6 compares ports without bits, so there is no bit pair to build a gate
// from.
TEST(HostOps, EqualityComparatorsBecomeGates) {
  const char* text = R"(gwn 1
netlist "eq"
input 1 "a0"
input 2 "a1"
input 3 "b0"
input 4 "b1"
op 5 kind=EQUAL
  port A in : 1.0 ~2.0
  port B in : 3.0 4.0
  port O out 1
  out 0 ~
op 6 kind=EQUAL
  port A in :
  port B in :
  port O out 1
output 7 "y" : 5.0
output 8 "z" : ~6.0
end
)";
  auto nl = read(text);
  auto before = read(text);
  rtl_host_clear_calls();
  sutil_convert_eq_ops(nl.get());
  EXPECT_EQ(cdb_check_netlist(nl.get()), "");
  EXPECT_TRUE(expect_same_function(*before, *nl));
  // An equal function alone would also pass if nothing had been converted, so this checks that no
  // operator is left.
  for (CDB_SGATE_NODE* n : nl->get_nodes()) EXPECT_FALSE(sutil_is_a_op(n));
  EXPECT_EQ(rtl_host_calls_made(), std::vector<std::string>{"sutil_convert_eq_ops"});
}
