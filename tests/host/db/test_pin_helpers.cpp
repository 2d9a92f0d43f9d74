// What the register passes ask of the database about names, wires, I/O buffers and logic cells:
// bus groups and short paths of instance names, which nodes only pass a signal on, the I/O buffer
// type and the registered-logic-cell test.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cdb_netlist_io.h"
#include "cdb_sgate_sys.h"
#include "gw_equiv.h"
#include "sutil_lcell.h"

namespace {

// The rows fix two separate rules. A name is a bus bit only if it ends in a number in brackets
// with something before the bracket in its last part, so "top|q[x]", "top|q[]", "top|[3]" and
// "top|q[3]~1" have no group. The short path drops what stands before the last colon of a part, so
// "a:b:c" becomes "c", but "u1:" stays whole because nothing follows its colon.
TEST(InstanceNames, BusGroupsAndShortPaths) {
  struct {
    const char* name;
    const char* group;  // null: no bus bit
    const char* short_path;
  } cases[] = {
      {"top|q[3]", "top|q", "top|q[3]"},
      {"q[0]", "q", "q[0]"},
      {"top|sub|data[31]", "top|sub|data", "top|sub|data[31]"},
      {"top|q", nullptr, "top|q"},
      {"top|q[x]", nullptr, "top|q[x]"},
      {"top|q[]", nullptr, "top|q[]"},
      {"top|[3]", nullptr, "top|[3]"},
      {"top|q[3]~1", nullptr, "top|q[3]~1"},
      {"top|core:u1|y[2]", "top|core:u1|y", "top|u1|y[2]"},
      {"lib:top|a:b:c|d", nullptr, "top|c|d"},
      {"top|u1:|x", nullptr, "top|u1:|x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HDB_INSTANCE_NAME name(c.name);
    std::unique_ptr<HDB_INSTANCE_NAME> group = name.get_group();
    // A missing group and a missing expectation both turn into "(none)", so one comparison covers
    // both cases and no std::string is built from a null pointer.
    EXPECT_EQ(group ? group->get_string() : std::string("(none)"), c.group ? c.group : "(none)");
    EXPECT_EQ(name.get_short_hpath(), c.short_path);
  }
}

// The rows show that feedback does not count as a second source: bus_pin reads back the bidir it
// drives, bus_self reads itself, and both are still wires. bus_two has two real sources and is
// not. The LUT is refused although it has a single input.
TEST(Wires, NodesThatOnlyPassASignalOn) {
  auto nl = cdb_read_netlist_string(R"(gwn 1
netlist "w"
input 1 "a"
input 2 "b"
buf 3 "plain" : 1.0
buf 4 "carry" type=carry : 1.0
inv 5 "inv" : 1.0
and 6 "and1" : ~1.0
and 7 "and2" : 1.0 2.0
iobuf 8 "iobuf" : 1.0
lut 9 "lut" mask=0x2 : 1.0
tribus 10 "bus1" : 1.0
tribus 11 "bus_pin" : 1.0 12.0
bidir 12 "p" : 11.0
tribus 13 "bus_self" : 1.0 13.0
tribus 14 "bus_two" : 1.0 2.0
output 15 "y" : 14.0
end
)", "wires", nullptr, CDB_READ_AS_WRITTEN);
  struct {
    const char* name;
    bool wire;
    bool with_io_buffers;
  } cases[] = {
      {"plain", true, true},    {"carry", true, true},    {"inv", true, true},      {"and1", true, true},
      {"and2", false, false},   {"iobuf", false, true},   {"lut", false, false},    {"bus1", true, true},
      {"bus_pin", true, true},  {"bus_self", true, true}, {"bus_two", false, false}, {"p", false, false},
      {"a", false, false},      {"y", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CDB_SGATE_NODE* node = nullptr;
    for (CDB_SGATE_NODE* n : nl->get_nodes())
      if (n->get_name() == c.name) node = n;
    // A fatal check, since the lines below dereference the node.
    ASSERT_NE(node, nullptr);
    // The argument tells whether I/O buffers count as wires, and only the "iobuf" row changes its
    // answer with it.
    EXPECT_EQ(node->is_wire(false), c.wire);
    EXPECT_EQ(node->is_wire(true), c.with_io_buffers);
  }
}

// Node 2 carries type=1, which reads as the core type, while node 3 names no type and reads as a
// pad.
TEST(IoBuffers, TypeIsKeptByClonesAndFiles) {
  auto nl = cdb_read_netlist_string("gwn 1\nnetlist \"b\"\ninput 1 \"a\"\niobuf 2 type=1 : 1.0\niobuf 3 : 2.0\n"
                                    "output 4 \"y\" : 3.0\nend\n",
                                    "iobuf");
  // The indexes follow the order of the lines in the netlist text: 0 is the input, 1 and 2 are the
  // two I/O buffers.
  CDB_SGATE_NODE* core = nl->get_nodes()[1];
  CDB_SGATE_NODE* pad = nl->get_nodes()[2];
  ASSERT_NE(cdb_cast_to_io_buffer(core), nullptr);
  EXPECT_EQ(cdb_cast_to_io_buffer(core)->get_io_buffer_type(), CDB_IO_BUFFER_CORE);
  EXPECT_EQ(cdb_cast_to_io_buffer(pad)->get_io_buffer_type(), CDB_IO_BUFFER_PAD);
  EXPECT_EQ(cdb_cast_to_io_buffer(nl->get_nodes()[0]), nullptr);
  // The clone belongs to the caller and is not part of the netlist, hence the unique_ptr.
  std::unique_ptr<CDB_SGATE_NODE> copy(core->clone_node_shape());
  EXPECT_EQ(cdb_cast_to_io_buffer(copy.get())->get_io_buffer_type(), CDB_IO_BUFFER_CORE);
  const std::string text = cdb_write_netlist_string(nl.get());
  EXPECT_NE(text.find("iobuf 2 type=1 : 1.0"), std::string::npos) << text;
  // The pad type is the default and stays unwritten: a type= in this line would break the match.
  EXPECT_NE(text.find("iobuf 3 : 2.0"), std::string::npos) << text;
  // The simulator passes the value through both, as it does through a plain buffer.
  auto plain = cdb_read_netlist_string("gwn 1\nnetlist \"b\"\ninput 1 \"a\"\nbuf 2 : 1.0\noutput 4 \"y\" : ~2.0\nend\n",
                                       "plain");
  auto inverted = cdb_read_netlist_string(
      "gwn 1\nnetlist \"b\"\ninput 1 \"a\"\niobuf 2 type=1 : 1.0\niobuf 3 : ~2.0\noutput 4 \"y\" : 3.0\nend\n", "iobuf");
  // One inversion sits at the output and the other at the second I/O buffer's input, so both give
  // y = ~a. The first netlist has no inversion, gives y = a, and must therefore be told apart.
  EXPECT_TRUE(expect_same_function(*plain, *inverted));
  EXPECT_FALSE(expect_same_function(*plain, *nl));
}

// What counts is a logic cell with a registered output: "reg" differs from "comb" in having a
// regout output and a clock. The plain dff stores a value too, but it is no logic cell, so the
// answer is false.
TEST(LogicCells, RegisteredLogicCells) {
  auto nl = cdb_read_netlist_string(R"(gwn 1
netlist "c"
input 1 "a"
input 2 "clk"
wys 3 "comb" cell=10 mask=0x000000000000AAAA outs=1 : 1.0@dataa
  out 0 type=combout
wys 4 "reg" cell=10 mask=0x000000000000AAAA outs=1 : 1.0@dataa 2.0@clk
  out 0 type=regout
wys 5 "ff" cell=1 outs=1 : 1.0@datain 2.0@clk
  out 0 type=regout
dff 6 "dff" : d=1.0 clk=2.0
output 7 "y" : 3.0
output 8 "z" : 4.0
output 9 "w" : 5.0
output 10 "v" : 6.0
end
)", "cells");
  struct {
    const char* name;
    bool registered;
  } cases[] = {{"comb", false}, {"reg", true}, {"ff", true}, {"dff", false}, {"a", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (CDB_SGATE_NODE* n : nl->get_nodes()) {
      if (n->get_name() == c.name) {
        EXPECT_EQ(sutil_is_a_registered_lcell(n), c.registered);
      }
    }
  }
  // Null is a legal argument and answers false, so callers need not test a node first.
  EXPECT_FALSE(sutil_is_a_registered_lcell(nullptr));
}

}  // namespace
