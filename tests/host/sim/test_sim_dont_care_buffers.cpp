// Don't-care buffers in the equivalence check: the reference reads them as unknown, the netlist
// under test as the constant they pass.
#include <gtest/gtest.h>

#include <string>

#include "cdb_netlist_io.h"
#include "sim_equiv.h"
#include "sim_netlist.h"

namespace {

std::string with_output(const std::string& body) {
  return "gwn 1\nnetlist \"t\"\ninput 1 \"a\"\ninput 2 \"b\"\ninput 3 \"clk\"\n" + body + "\nend\n";
}

struct DC_CASE {
  const char* title;
  std::string reference;
  std::string result;
  bool equivalent;
};

class SimDontCareBuffers : public ::testing::TestWithParam<DC_CASE> {};

TEST_P(SimDontCareBuffers, ReferenceAcceptsAnyValueOfItsDontCares) {
  const DC_CASE& c = GetParam();
  auto a = cdb_read_netlist_string(with_output(c.reference), "a");
  auto b = cdb_read_netlist_string(with_output(c.result), "b");
  EXPECT_EQ(sim_check_equivalence(*a, *b, SIM_EQUIV_OPTIONS()).m_equivalent, c.equivalent);
}

const char* const k_and_dc = "buf 10 type=dont_care : GND\nand 11 : 1.0 10.0\noutput 20 \"y\" : 11.0";
const char* const k_reg_dc =
    "buf 10 type=dont_care : GND\nmux 11 : d0=2.0 d1=10.0 sel=1.0\ndff 12 \"q\" : d=11.0 clk=3.0\noutput 20 \"y\" : 12.0";

INSTANTIATE_TEST_SUITE_P(
    Cases, SimDontCareBuffers,
    ::testing::Values(
        // a AND X is a where X takes 1 and 0 where it takes 0.
        DC_CASE{"and_as_wire", k_and_dc, "output 20 \"y\" : 1.0", true},
        DC_CASE{"and_as_gnd", k_and_dc, "output 20 \"y\" : GND", true},
        // Where a is 0 the reference is known 0.
        DC_CASE{"and_as_inverse", k_and_dc, "output 20 \"y\" : ~1.0", false},
        // The result's own don't-care passes its constant: GND here, where the reference is 1.
        DC_CASE{"result_dont_care_is_its_constant", "output 20 \"y\" : VCC", k_and_dc, false},
        // Stored X's stay free over the cycles; known stored values are checked.
        DC_CASE{"register_loads_a_choice", k_reg_dc,
                "mux 11 : d0=2.0 d1=VCC sel=1.0\ndff 12 \"q\" : d=11.0 clk=3.0\noutput 20 \"y\" : 12.0", true},
        DC_CASE{"register_keeps_its_known_side", k_reg_dc,
                "mux 11 : d0=~2.0 d1=VCC sel=1.0\ndff 12 \"q\" : d=11.0 clk=3.0\noutput 20 \"y\" : 12.0", false}),
    [](const ::testing::TestParamInfo<DC_CASE>& info) { return std::string(info.param.title); });

}  // namespace
