// Black boxes (instances of modules a file does not define): the Yosys JSON reader's ports,
// directions, constants and names; the simulator's and the equivalence check's cut; the sweep;
// and the round trips through .gwn, BLIF and Yosys JSON, every one checked by simulation.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cdb_blif.h"
#include "cdb_netlist_io.h"
#include "cdb_yosys_json.h"
#include "gw_equiv.h"
#include "sim_equiv.h"
#include "sim_netlist.h"

namespace {

// A top module "top" with an input port a of width w (bits 2 .. w+1), an output y of width w
// (fed by q) and one cell `u` of type `module` whose connections are given as JSON text; q's bits
// are w+2 .. 2w+1. `extra_modules` is appended to the module list.
struct BOX_FILE {
  // A width of 1 suits the rows that test a single connection, where bit 2 is the input a and bit
  // 3 the output y.
  unsigned w = 1;
  std::string cell_body;  // "type", "connections", ... of cell u
  std::string extra_modules;
  // The output y lists q's bits as its own, so it has a driver only if the cell drives them. For w
  // = 2, a is "2, 3" and y is "4, 5". extra_modules goes in right after the closing brace of top,
  // so it must be empty or begin with a comma.
  std::string text() const {
    std::string a, q;
    for (unsigned i = 0; i < w; ++i) {
      a += (i ? ", " : "") + std::to_string(2 + i);
      q += (i ? ", " : "") + std::to_string(2 + w + i);
    }
    return "{\"modules\": {\"top\": {\"attributes\": {\"top\": 1}, \"ports\": {"
           "\"a\": {\"direction\": \"input\", \"bits\": [" + a + "]}, "
           "\"y\": {\"direction\": \"output\", \"bits\": [" + q + "]}}, "
           "\"cells\": {\"u\": {" + cell_body + "}}, \"netnames\": {}}" + extra_modules + "}}";
  }
  // Gives the bits of a with their brackets, ready to stand as a connection of the cell.
  std::string a_bits() const {
    std::string a;
    for (unsigned i = 0; i < w; ++i) a += (i ? ", " : "") + std::to_string(2 + i);
    return "[" + a + "]";
  }
  std::string q_bits() const {
    std::string q;
    for (unsigned i = 0; i < w; ++i) q += (i ? ", " : "") + std::to_string(2 + w + i);
    return "[" + q + "]";
  }
};

// Returns null when there is no box, so callers check the result before they use it. A second box
// is reported as a failure without ending the test.
const CDB_SGATE_BLACK_BOX* only_box(const CDB_SGATE_NETLIST& nl) {
  const CDB_SGATE_BLACK_BOX* found = nullptr;
  for (CDB_SGATE_NODE* n : nl.get_nodes())
    if (const CDB_SGATE_BLACK_BOX* b = cdb_cast_to_black_box(n)) {
      EXPECT_EQ(found, nullptr) << "two black boxes";
      found = b;
    }
  return found;
}

// "name:in:3 q:out:8 ..." of the box's ports.
std::string port_text(const CDB_SGATE_BLACK_BOX* box) {
  std::string s;
  // The kept text is added only when a port has one, so a port without kept constants reads
  // "d:in:1" with no trailing colon.
  for (const CDB_BLACK_BOX_PORT& p : box->ports())
    s += (s.empty() ? "" : " ") + p.m_name + (p.m_output ? ":out:" : ":in:") + std::to_string(p.m_width) +
         (p.m_kept.empty() ? "" : ":" + p.m_kept);
  return s;
}

// Drives every input with random words, evaluates, and returns the words of an output by name.
struct SIMULATED {
  // One word per signal holds 64 independent patterns, so a single evaluation compares 64 input
  // combinations.
  explicit SIMULATED(const CDB_SGATE_NETLIST& nl) : sim(nl, 1) {
    // The start value is fixed, so failures repeat, and it is not zero, since a xorshift generator
    // would stay at zero for good.
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (unsigned i = 0; i < sim.num_inputs(); ++i) {
      // Each input gets a word of its own, so two inputs that have changed places show up as a
      // difference.
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      sim.input_words(i)[0] = x;
    }
    sim.reset();
    // Comes after the inputs are written and the state is reset, so that the output words belong
    // to these inputs.
    sim.settle();
  }
  uint64_t in(const std::string& name) {
    // An unknown name gives a negative index. It is reported and read as 0, so that the array is
    // not indexed with it and the remaining comparisons still run.
    int i = sim.find_input(name);
    EXPECT_GE(i, 0) << "no input " << name;
    return i < 0 ? 0 : sim.input_words(static_cast<unsigned>(i))[0];
  }
  uint64_t out(const std::string& name) {
    int i = sim.find_output(name);
    EXPECT_GE(i, 0) << "no output " << name;
    return i < 0 ? 0 : sim.output_words(static_cast<unsigned>(i))[0];
  }
  SIM_NETLIST sim;
};

// A port of width 1 goes by its bare name and a wider one by name and index: "u.d" for width 1,
// "u.d[0]" for width 2.
std::string bit(const char* base, unsigned w, unsigned i) {
  return w == 1 ? std::string(base) : std::string(base) + "[" + std::to_string(i) + "]";
}

// ---------------------------------------------------------------------------------------------
// Reading Yosys JSON
// ---------------------------------------------------------------------------------------------

TEST(BlackBoxJson, PortsDirectionsAndTheCutAtEveryWidth) {
  // The widths lie on both sides of 32 and 64, where code that packs bits into machine words tends
  // to go wrong.
  for (unsigned w : {1u, 2u, 31u, 32u, 33u, 63u, 64u, 65u}) {
    BOX_FILE f;
    f.w = w;
    const std::string conns = "\"connections\": {\"d\": " + f.a_bits() + ", \"q\": " + f.q_bits() + "}";
    struct ROW {
      const char* label;
      std::string body, modules;
      bool declared;
    };
    // Four ways to learn the directions: stated on the cell, worked out from the drivers, or taken
    // from a module marked blackbox or whitebox. The modules declare ports of width 1, with q
    // first, yet the expected text has d first and the width of the connection.
    const ROW rows[] = {
        {"port_directions", "\"type\": \"ram\", \"port_directions\": {\"d\": \"input\", \"q\": \"output\"}, " + conns, "",
         false},
        {"inferred", "\"type\": \"ram\", " + conns, "", false},
        {"blackbox module",
         "\"type\": \"ram\", " + conns,
         ", \"ram\": {\"attributes\": {\"blackbox\": 1}, \"ports\": {\"q\": {\"direction\": \"output\", \"bits\": [2]}, "
         "\"d\": {\"direction\": \"input\", \"bits\": [3]}}, \"cells\": {}, \"netnames\": {}}",
         true},
        {"whitebox module",
         "\"type\": \"ram\", " + conns,
         ", \"ram\": {\"attributes\": {\"whitebox\": 1}, \"ports\": {\"q\": {\"direction\": \"output\", \"bits\": [2]}, "
         "\"d\": {\"direction\": \"input\", \"bits\": [3]}}, \"cells\": {}, \"netnames\": {}}",
         true},
    };
    for (const ROW& row : rows) {
      SCOPED_TRACE(std::string(row.label) + " width " + std::to_string(w));
      f.cell_body = row.body;
      f.extra_modules = row.modules;
      std::unique_ptr<CDB_SGATE_NETLIST> nl = cdb_read_yosys_json(f.text(), "box.json");
      const CDB_SGATE_BLACK_BOX* box = only_box(*nl);
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->get_name(), "u");
      EXPECT_EQ(box->get_module(), "ram");
      // True only for the rows whose file holds a module for the type.
      EXPECT_EQ(box->m_declared, row.declared);
      EXPECT_EQ(port_text(box), "d:in:" + std::to_string(w) + " q:out:" + std::to_string(w));
      EXPECT_EQ(cdb_check_netlist(nl.get()), "");
      SIMULATED s(*nl);
      for (unsigned i = 0; i < w; ++i) {
        // The simulator is cut at the box: what goes into the box is an output named "u.d" and
        // what comes out of it is a free input named "u.q". The two lines check the wiring on
        // either side of the cut.
        EXPECT_EQ(s.out(bit("u.d", w, i)), s.in(bit("a", w, i)));
        EXPECT_EQ(s.out(bit("y", w, i)), s.in(bit("u.q", w, i)));
      }
    }
  }
}

TEST(BlackBoxJson, ConstantsUnconnectedBitsParametersAndHierarchy) {
  // Inside instance `s` of module `sub`: u's input takes a, a constant 1, 0 and an undefined bit;
  // its outputs q (to y), an output tied off as "x" and an empty port.
  const std::string text = R"({"modules": {
    "top": {"attributes": {"top": 1},
      "ports": {"a": {"direction": "input", "bits": [2]}, "y": {"direction": "output", "bits": [3]}},
      "cells": {"s": {"type": "sub", "connections": {"i": [2], "o": [3]}}}, "netnames": {}},
    "sub": {"ports": {"i": {"direction": "input", "bits": [2]}, "o": {"direction": "output", "bits": [3]}},
      "cells": {"u": {"type": "rom", "parameters": {"INIT": "0101", "DEPTH": 16, "NAME": "a \"b\"\\c"},
        "attributes": {"src": "x.v:3"},
        "port_directions": {"d": "input", "q": "output", "spare": "output", "none": "output"},
        "connections": {"d": [2, "1", "0", "x", "z"], "q": [3], "spare": ["x", "0"], "none": []}}},
      "netnames": {}}}})";
  std::unique_ptr<CDB_SGATE_NETLIST> nl = cdb_read_yosys_json(text, "c.json");
  const CDB_SGATE_BLACK_BOX* box = only_box(*nl);
  ASSERT_NE(box, nullptr);
  // The name is the path through the instances, joined with "|": u inside s.
  EXPECT_EQ(box->get_name(), "s|u");
  // The kept text has one character per bit. The constants "1" and "0" on the input show as dots
  // because the terminals hold them, while x and z have to be remembered. On an output no terminal
  // can hold a constant, so there the 0 is kept as well. A port with no bits stays, with width 0.
  EXPECT_EQ(port_text(box), "d:in:5:...xz q:out:1 spare:out:2:x0 none:out:0");
  ASSERT_EQ(box->m_params.size(), 3u);
  EXPECT_EQ(box->m_params[0], (CDB_BLACK_BOX_VALUE{"INIT", true, "0101"}));
  // A number is stored as text too, and the flag keeps it apart from a string: 16 has false and
  // "0101" has true.
  EXPECT_EQ(box->m_params[1], (CDB_BLACK_BOX_VALUE{"DEPTH", false, "16"}));
  EXPECT_EQ(box->m_params[2], (CDB_BLACK_BOX_VALUE{"NAME", true, "a \"b\"\\c"}));
  ASSERT_EQ(box->m_attrs.size(), 1u);
  EXPECT_EQ(box->m_attrs[0], (CDB_BLACK_BOX_VALUE{"src", true, "x.v:3"}));
  // Input terminals are counted over the bits of the ports, so d[1] is terminal 1 and d[2]
  // terminal 2.
  EXPECT_TRUE(box->get_input_term(1)->is_vcc());
  EXPECT_TRUE(box->get_input_term(2)->is_gnd());
  // The undefined bit has neither a source nor a tie, which sets it apart from the constant 0.
  EXPECT_FALSE(box->get_input_term(3)->get_source() || box->get_input_term(3)->is_tied());
  SIMULATED s(*nl);
  EXPECT_EQ(s.out("s|u.d[0]"), s.in("a"));
  // A constant 1 sets all 64 patterns of the word.
  EXPECT_EQ(s.out("s|u.d[1]"), ~0ull);
  EXPECT_EQ(s.out("s|u.d[2]"), 0u);
  // The path from the box to y runs through the port o of the instance s, so this covers the
  // flattening of the hierarchy.
  EXPECT_EQ(s.out("y"), s.in("s|u.q"));
}

TEST(BlackBoxJson, InferredDirectionsFollowTheDrivers) {
  // No directions anywhere: c is driven by the input port, k is a constant, o is driven by nothing
  // else (an output) and feeds the second box's port, which is then an input.
  const std::string text = R"({"modules": {"top": {"attributes": {"top": 1},
      "ports": {"a": {"direction": "input", "bits": [2]}, "y": {"direction": "output", "bits": [4]}},
      "cells": {"u1": {"type": "m", "connections": {"c": [2], "k": ["1"], "o": [3]}},
                "u2": {"type": "m", "connections": {"c": [3], "k": ["0"], "o": [4]}}},
      "netnames": {}}}})";
  std::unique_ptr<CDB_SGATE_NETLIST> nl = cdb_read_yosys_json(text, "i.json");
  std::vector<std::string> ports;
  for (CDB_SGATE_NODE* n : nl->get_nodes())
    if (const CDB_SGATE_BLACK_BOX* b = cdb_cast_to_black_box(n)) ports.push_back(b->get_name() + " " + port_text(b));
  // Net 3 joins u1's o and u2's c and has no other driver, so the directions must come out as
  // output on one side and input on the other. Both boxes are of type m and end up with the same
  // directions.
  EXPECT_EQ(ports, (std::vector<std::string>{"u1 c:in:1 k:in:1 o:out:1", "u2 c:in:1 k:in:1 o:out:1"}));
  SIMULATED s(*nl);
  EXPECT_EQ(s.out("u2.c"), s.in("u1.o"));
  EXPECT_EQ(s.out("y"), s.in("u2.o"));
}

// The file of each row has w = 1, so net 2 is the input port a. That is why an output placed on
// bit 2 clashes with an existing driver.
TEST(BlackBoxJson, BadInstancesAreErrors) {
  struct ROW {
    const char* label;
    std::string cell, modules, message;
  };
  const ROW rows[] = {
      {"inout", R"("type": "m", "port_directions": {"p": "inout"}, "connections": {"p": [2]})", "",
       "port p is an inout port, which black boxes do not support"},
      {"inout in the module", R"("type": "m", "connections": {"p": [2]})",
       R"(, "m": {"attributes": {"blackbox": 1}, "ports": {"p": {"direction": "inout", "bits": [2]}}})",
       "port p is an inout port"},
      {"unknown port of a declared module", R"("type": "m", "connections": {"r": [2]})",
       R"(, "m": {"attributes": {"blackbox": 1}, "ports": {"p": {"direction": "input", "bits": [2]}}})",
       "module 'm' has no port r"},
      {"output on an input port's net", R"("type": "m", "port_directions": {"q": "output"}, "connections": {"q": [2]})",
       "", "is already driven by an input port"},
      {"object parameter", R"("type": "m", "parameters": {"P": {}}, "connections": {})", "",
       "parameter P is an object (expected a string or an integer)"},
  };
  for (const ROW& row : rows) {
    SCOPED_TRACE(row.label);
    BOX_FILE f;
    f.cell_body = row.cell;
    f.extra_modules = row.modules;
    try {
      cdb_read_yosys_json(f.text(), "bad.json");
      // Reached only when the reader accepts the file, which is the failure here.
      ADD_FAILURE() << "no error";
    } catch (const CDB_IMPORT_ERROR& e) {
      EXPECT_NE(std::string(e.what()).find(row.message), std::string::npos) << e.what();
      // The error carries the name of the cell apart from its text, and it must be the one at
      // fault.
      EXPECT_EQ(e.cell(), "u") << e.what();
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Cut, check and sweep
// ---------------------------------------------------------------------------------------------

// u's output feeds an XOR that feeds u's own input (a loop through the box); its other input a
// AND b, which nothing else reads.
const char* const k_loop_gwn = R"(gwn 1
netlist "top" next_id=9
input 1 "a"
input 2 "b"
and 3 : 1.0 2.0
xor 4 : 1.0 5.0
bbox 5 "u" module="m" outs=1 : 4.0 3.0
  port "d" in 2
  port "q" out 1
output 6 "y" : 5.0
end
)";

TEST(BlackBoxCut, LoopsThroughABoxAreLegalAndTheSweepKeepsWhatFeedsIt) {
  std::unique_ptr<CDB_SGATE_NETLIST> nl = cdb_read_netlist_string(k_loop_gwn, "loop.gwn");
  EXPECT_EQ(cdb_check_netlist(nl.get()), "");
  // The sweep changes the netlist in place, so the comparison needs a copy taken beforehand.
  std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*nl);
  nl->sweep();
  // Nothing may go: the AND has the box as its only reader, and that alone must keep it alive.
  EXPECT_EQ(nl->get_node_count(), before->get_node_count());
  EXPECT_TRUE(expect_same_function(*before, *nl));
  SIMULATED s(*nl);
  // The loop is no combinational cycle for the simulator, because u.q is a free input at the cut
  // and the XOR simply reads it.
  EXPECT_EQ(s.out("u.d[0]"), s.in("a") ^ s.in("u.q"));
  EXPECT_EQ(s.out("u.d[1]"), s.in("a") & s.in("b"));
  // The box stays when nothing reads its output.
  nl->destroy_node(nl->get_nodes().back());
  nl->sweep();
  EXPECT_NE(only_box(*nl), nullptr);
}

TEST(BlackBoxCut, EquivalenceComparesTheBoxBitsByName) {
  std::unique_ptr<CDB_SGATE_NETLIST> a = cdb_read_netlist_string(k_loop_gwn, "a.gwn");
  // The same function built otherwise (OR of NOT-NOR) compares equal.
  std::string same = k_loop_gwn;
  same.replace(same.find("and 3 : 1.0 2.0"), 15, "or 3 : ~1.0 ~2.0\n  out 0 ~");
  std::unique_ptr<CDB_SGATE_NETLIST> b = cdb_read_netlist_string(same, "b.gwn");
  SIM_EQUIV_RESULT r = sim_check_equivalence(*a, *b);
  EXPECT_TRUE(r.m_equivalent) << r.m_message;
  // The inputs are a, b and the box's q; the outputs are y and the box's two input bits.
  EXPECT_EQ(r.m_num_inputs, 3u);
  EXPECT_EQ(r.m_num_outputs, 3u);
  // A change in what feeds the box is a difference at its input bit.
  std::string other = k_loop_gwn;
  // AND and OR differ when just one of a and b is 1. The output y still equals u.q, so the
  // difference can be seen only at the box's second input bit.
  other.replace(other.find("and 3"), 5, "or 3");
  std::unique_ptr<CDB_SGATE_NETLIST> c = cdb_read_netlist_string(other, "c.gwn");
  r = sim_check_equivalence(*a, *c);
  EXPECT_FALSE(r.m_equivalent);
  EXPECT_EQ(r.m_signal, "output \"u.d[1]\"");
  // A box of another instance name does not match.
  std::string renamed = k_loop_gwn;
  // The quotes are part of the search text, so that only the instance name is hit and not a letter
  // u elsewhere.
  renamed.replace(renamed.find("\"u\""), 3, "\"v\"");
  std::unique_ptr<CDB_SGATE_NETLIST> d = cdb_read_netlist_string(renamed, "d.gwn");
  r = sim_check_equivalence(*a, *d);
  // The bits of u and v cannot be paired by name, so the result is an error and not a mere
  // difference.
  EXPECT_TRUE(r.m_error);
}

// ---------------------------------------------------------------------------------------------
// Round trips
// ---------------------------------------------------------------------------------------------

const char* const k_rich_json = R"({"modules": {"top": {"attributes": {"top": 1},
    "ports": {"a": {"direction": "input", "bits": [2, 3, 4]}, "y": {"direction": "output", "bits": [5, 6, 7]}},
    "cells": {
      "g": {"type": "$xor", "parameters": {"A_SIGNED": 0, "B_SIGNED": 0, "A_WIDTH": 3, "B_WIDTH": 3, "Y_WIDTH": 3},
            "connections": {"A": [2, 3, 4], "B": [8, 9, 10], "Y": [5, 6, 7]}},
      "u_ram": {"type": "dual_port_ram", "parameters": {"WIDTH": "00000000000000000000000000000011", "N": 7,
                  "TXT": "tab\t\"q\""},
                "attributes": {"src": "r.v:4.3-9.4"},
                "port_directions": {"addr": "input", "we": "input", "q": "output", "dbg": "output"},
                "connections": {"addr": [2, "1", "x"], "we": [3], "q": [8, 9, 10], "dbg": ["x", 11]}},
      "u_two": {"type": "dual_port_ram", "parameters": {"WIDTH": "00000000000000000000000000000011", "N": 7,
                  "TXT": ""},
                "port_directions": {"addr": "input", "we": "input", "q": "output", "dbg": "output"},
                "connections": {"addr": [8, 9, 10], "we": [11], "q": [12, 13, 14], "dbg": [15, 16]}}},
    "netnames": {}},
  "dual_port_ram": {"attributes": {"blackbox": 1},
    "ports": {"addr": {"direction": "input", "bits": [2, 3, 4]}, "we": {"direction": "input", "bits": [5]},
              "q": {"direction": "output", "bits": [6, 7, 8]}, "dbg": {"direction": "output", "bits": [9, 10]}},
    "cells": {}, "netnames": {}}}})";

// Lists the boxes in node order as text, so that a mismatch prints readably. Without values it
// leaves out the parameters, the attributes and the declared flag, for formats that do not carry
// them.
std::vector<std::string> boxes_of(const CDB_SGATE_NETLIST& nl, bool with_values) {
  std::vector<std::string> out;
  for (CDB_SGATE_NODE* n : nl.get_nodes())
    if (const CDB_SGATE_BLACK_BOX* b = cdb_cast_to_black_box(n)) {
      std::string s = b->get_name() + " " + b->get_module() + " " + port_text(b);
      if (with_values) {
        // The letter in front of the value keeps the string "7" apart from the integer 7.
        for (const auto& v : b->m_params) s += " P" + v.m_name + "=" + (v.m_is_string ? "s" : "i") + v.m_text;
        for (const auto& v : b->m_attrs) s += " A" + v.m_name + "=" + (v.m_is_string ? "s" : "i") + v.m_text;
        s += b->m_declared ? " declared" : "";
      }
      out.push_back(s);
    }
  return out;
}

TEST(BlackBoxRoundTrip, GwnIsExactAndClonesKeepEverything) {
  std::unique_ptr<CDB_SGATE_NETLIST> nl = cdb_read_yosys_json(k_rich_json, "rich.json");
  const std::string text = cdb_write_netlist_string(nl.get());
  std::unique_ptr<CDB_SGATE_NETLIST> back = cdb_read_netlist_string(text, "rich.gwn");
  // Writing, reading and writing again must give the same text, byte for byte, which also covers
  // the order of the nodes and the escapes in the TXT parameter.
  EXPECT_EQ(cdb_write_netlist_string(back.get()), text);
  EXPECT_EQ(boxes_of(*back, true), boxes_of(*nl, true));
  EXPECT_TRUE(expect_same_function(*nl, *back));
  std::unique_ptr<CDB_SGATE_NETLIST> copy(nl->clone(0, true, true));
  copy->garbage_collect();
  copy->set_dirty(nl->is_dirty());
  EXPECT_EQ(cdb_write_netlist_string(copy.get()), text);
  for (CDB_SGATE_NODE* n : nl->get_nodes())
    if (cdb_cast_to_black_box(n)) {
      // This clones a single node outside a netlist, unlike the clone of the whole netlist above,
      // and the caller owns it.
      std::unique_ptr<CDB_SGATE_NODE> c(n->clone_node_shape());
      const CDB_SGATE_BLACK_BOX* cb = cdb_cast_to_black_box(c.get());
      ASSERT_NE(cb, nullptr);
      EXPECT_EQ(cb->check_shape(), "");
      EXPECT_EQ(port_text(cb), port_text(cdb_cast_to_black_box(n)));
      EXPECT_EQ(cb->m_params, cdb_cast_to_black_box(n)->m_params);
      // What a box does inside is unknown, so two boxes that look alike must not be folded into
      // one.
      EXPECT_FALSE(cb->merge_allowed());
      EXPECT_EQ(cb->m_attr[0] & 0x08, 0x08);
    }
}

TEST(BlackBoxRoundTrip, GwnPortLinesMustMatchTheTerminals) {
  struct ROW {
    const char* ports;
    const char* message;
  };
  // The node has two inputs and one output, and its port lines must add up to just that. An input
  // keeps no "1", since its terminal would be tied to the constant instead. The last row fails on
  // the missing quotes around the name.
  const ROW rows[] = {
      {"  port \"d\" in 1\n  port \"q\" out 1\n", "its ports hold 1 input bits, but it has 2 input terminals"},
      {"  port \"d\" in 2\n", "its ports hold 0 output bits, but it has 1 output terminals"},
      {"  port \"d\" in 2\n  port \"d\" out 1\n", "port 'd' of node 5 given twice"},
      {"  port \"d\" in 2 kept=\"1.\"\n  port \"q\" out 1\n", "keeps the constant '1', which its direction cannot take"},
      {"  port d in 2\n", "a black box's port line reads"},
  };
  for (const ROW& row : rows) {
    std::string text = k_loop_gwn;
    size_t at = text.find("  port \"d\"");
    // Cuts from the first port line up to the output line, so both port lines give way to those of
    // the row.
    text.replace(at, text.find("output 6") - at, row.ports);
    try {
      cdb_read_netlist_string(text, "p.gwn");
      ADD_FAILURE() << "no error for " << row.ports;
    } catch (const CDB_NETLIST_FILE_ERROR& e) {
      EXPECT_NE(std::string(e.what()).find(row.message), std::string::npos) << e.what();
      // The message must also begin its place in the file with the file name.
      EXPECT_NE(std::string(e.what()).find("p.gwn:"), std::string::npos) << e.what();
    }
  }
}

TEST(BlackBoxRoundTrip, YosysJsonGivesTheCellsBack) {
  std::unique_ptr<CDB_SGATE_NETLIST> nl = cdb_read_yosys_json(k_rich_json, "rich.json");
  std::ostringstream out;
  cdb_write_yosys_json(nl.get(), out, "rich_out.json");
  std::unique_ptr<CDB_SGATE_NETLIST> back = cdb_read_yosys_json(out.str(), "rich_out.json");
  EXPECT_EQ(boxes_of(*back, true), boxes_of(*nl, true));
  EXPECT_TRUE(expect_same_function(*nl, *back));
  // The x on the unconnected output bit must come back. The match stops before the second bit,
  // whose net number is up to the writer.
  EXPECT_NE(out.str().find("\"dbg\": [\"x\", "), std::string::npos) << out.str();
  // The constant and the undefined bit return in their old places, between nets numbered afresh.
  EXPECT_NE(out.str().find("\"addr\": [2, \"1\", \"x\"]"), std::string::npos) << out.str();
}

TEST(BlackBoxRoundTrip, BlifSubcircuitsReadBack) {
  std::unique_ptr<CDB_SGATE_NETLIST> nl = cdb_read_yosys_json(k_rich_json, "rich.json");
  std::ostringstream out;
  cdb_write_blif(nl.get(), out, "rich.blif");
  const std::string text = out.str();
  // The actual net is named after the instance and the port bit, which keeps the nets of the two
  // instances apart.
  EXPECT_NE(text.find(".subckt dual_port_ram addr[0]=u_ram.addr[0]"), std::string::npos) << text;
  // The model at the end declares the directions that a .subckt line does not give. Without it the
  // reader refuses the file, as the error rows below show.
  EXPECT_NE(text.find("\n.model dual_port_ram\n.inputs addr[0] addr[1] addr[2] we\n"
                      ".outputs q[0] q[1] q[2] dbg[0] dbg[1]\n.blackbox\n.end\n"),
            std::string::npos)
      << text;
  std::istringstream in(text);
  std::unique_ptr<CDB_SGATE_NETLIST> back = cdb_read_blif(in, "rich.blif");
  // BLIF keeps instance names, modules and ports; parameters and attributes have no place there.
  EXPECT_EQ(boxes_of(*back, false), (std::vector<std::string>{"u_ram dual_port_ram addr:in:3 we:in:1 q:out:3 dbg:out:2",
                                                               "u_two dual_port_ram addr:in:3 we:in:1 q:out:3 dbg:out:2"}));
  EXPECT_TRUE(expect_same_function(*nl, *back));
}

TEST(BlackBoxRoundTrip, BlifSubcircuitErrors) {
  struct ROW {
    const char* text;
    const char* message;
  };
  // In the fourth row the formal q is an output, so it would drive the net a, which the input a
  // already drives. The last row never uses m, yet a further model must still be a .blackbox.
  const ROW rows[] = {
      {".model top\n.inputs a\n.subckt m d=a\n.end\n", ".subckt of model 'm', which the file does not define"},
      {".model top\n.inputs a\n.subckt m d=a\n.end\n.model m\n.inputs d\n.names d x\n1 1\n.end\n",
       "a model after the first one holds only .inputs, .outputs and .blackbox"},
      {".model top\n.inputs a\n.subckt m e=a\n.end\n.model m\n.inputs d\n.blackbox\n.end\n", "model 'm' has no formal e"},
      {".model top\n.inputs a\n.subckt m q=a\n.end\n.model m\n.outputs q\n.blackbox\n.end\n", "net 'a' is driven twice"},
      {".model top\n.end\n.model m\n.inputs d\n.end\n", "a second .model that is not a .blackbox"},
  };
  for (const ROW& row : rows) {
    // Each row gets a new stream, because the reader consumes it.
    std::istringstream in(row.text);
    try {
      cdb_read_blif(in, "s.blif");
      ADD_FAILURE() << "no error for " << row.text;
    } catch (const CDB_IMPORT_ERROR& e) {
      EXPECT_NE(std::string(e.what()).find(row.message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
