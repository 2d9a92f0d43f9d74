// The OR-stick bus report of mux_patch: chains of two-input ORs that each take an AND and the next
// OR, grouped by the bus name of the OR a chain starts at, reported into the debug log and the MUX
// data file; the netlist stays as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cdb_netlist_io.h"
#include "cdb_sgate_sys.h"
#include "gw_debug_capture.h"
#include "gw_equiv.h"
#include "gw_net_builder.h"
#include "gw_test_env.h"
#include "msg_service.h"
#include "opt_dff_signal.h"
#include "opt_operator.h"

namespace {

using gwnet::NB;
using gwnet::S;

// The file's text, read in text mode: the report is a text file (CR LF lines on Windows).
std::string slurp(const char* path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// One chain to build: its ORs from the output inwards, each with an instance name or none, and
// whether the first OR's output carries the no-real-name mark. The innermost OR takes a pin.
struct CHAIN {
  std::vector<const char*> names;
  bool synthesized_name = false;
};

// Builds the chains on fresh pins; every AND reads two pins.
void build(NB& nb, const std::vector<CHAIN>& chains) {
  unsigned pin = 0;
  auto next_pin = [&] { return nb.in(gwnet::numbered("p", pin++)); };
  unsigned out = 0;
  for (const CHAIN& c : chains) {
    S cur = next_pin();
    for (size_t i = c.names.size(); i-- > 0;) {
      S term = nb.comb(CDB_COMB_AND, {next_pin(), next_pin()});
      // Alternate the inputs' order: the chain continues through either input.
      cur = i % 2 ? nb.comb(CDB_COMB_OR, {term, cur}) : nb.comb(CDB_COMB_OR, {cur, term});
      CDB_SGATE_NODE* g = cur.o->get_my_node();
      if (c.names[i]) g->set_instance_name(c.names[i]);
      if (i == 0 && c.synthesized_name) cur.o->set_flags(cur.o->get_flags() | 0x02u);
    }
    nb.out(gwnet::numbered("y", out++), cur);
  }
}

struct REPORT_CASE {
  const char* name;
  std::vector<CHAIN> chains;
  std::vector<std::string> lines;  // the debug lines, "CORVANE: " left out; the file has the same
};

using OrStickReport = GW_PRIVATE_DIR_TEST;

TEST_F(OrStickReport, ChainsAreReportedAsBusesByGroup) {
  const REPORT_CASE cases[] = {
      {"one chain of three", {{{"top|y[0]", nullptr, nullptr}}}, {"Identified OR-stick-bus top|y: width 1, length 3"}},
      {"two chains of one bus",
       {{{"top|y[0]", nullptr, nullptr}}, {{"top|y[1]", nullptr, nullptr}}},
       {"Identified OR-stick-bus top|y: width 2, length 3"}},
      {"a chain of two ORs", {{{"top|y[0]", nullptr}}}, {}},
      {"lengths three and four",
       {{{"top|y[0]", nullptr, nullptr}}, {{"top|y[1]", nullptr, nullptr, nullptr}}},
       {"Identified OR-stick-bus top|y: width 2, avg length 3.5: 3 4 "}},
      // The second OR starts a chain of its own, one shorter, in the same bus.
      {"a named OR inside a chain",
       {{{"top|y[0]", "top|y[7]", nullptr, nullptr}}},
       {"Identified OR-stick-bus top|y: width 2, avg length 3.5: 3 4 "}},
      {"buses in key order",
       {{{"top|z", nullptr, nullptr}}, {{"top|core:u1|a[12]", nullptr, nullptr, nullptr, nullptr}}},
       {"Identified OR-stick-bus top|u1|a: width 1, length 5", "Identified OR-stick-bus top|z: width 1, length 3"}},
      {"a synthesized name starts no chain", {{{"top|y[0]", nullptr, nullptr}, true}}, {}},
      {"an OR without a name starts no chain", {{{nullptr, nullptr, nullptr}}}, {}},
      {"no ORs", {}, {}},
  };
  for (const REPORT_CASE& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove("mux_data.txt");
    NB nb;
    build(nb, c.chains);
    const std::string text_before = cdb_write_netlist_string(nb.nl.get());
    auto before = clone_netlist(*nb.nl);
    GW_DEBUG_CAPTURE capture;
    opt_mux_patch(nb.nl.get());
    std::vector<std::string> debug;
    for (const std::string& l : capture.lines())
      if (l.rfind("CORVANE: Identified", 0) == 0) debug.push_back(l.substr(9));
    EXPECT_EQ(debug, c.lines);
    EXPECT_TRUE(capture.has("CORVANE: Found " + std::to_string(c.lines.size()) + " or-stick buses"));
    std::string file;
    for (const std::string& l : c.lines) file += l + "\n";
    EXPECT_EQ(slurp("mux_data.txt"), file);
    EXPECT_EQ(opt_mux_data_file(), nullptr) << "the file is closed for the next user";
    EXPECT_EQ(cdb_write_netlist_string(nb.nl.get()), text_before);
    EXPECT_TRUE(expect_same_function(*before, *nb.nl));
  }
}

// A MUX data file that cannot be opened (a folder of that name here) leaves the report in the
// debug log.
TEST_F(OrStickReport, UnopenableFileLeavesTheDebugLines) {
  std::filesystem::create_directory("mux_data.txt");
  NB nb;
  build(nb, {{{"top|y[0]", nullptr, nullptr}}});
  GW_DEBUG_CAPTURE capture;
  opt_mux_patch(nb.nl.get());
  EXPECT_TRUE(capture.has("CORVANE: Found 1 or-stick buses"));
  EXPECT_TRUE(capture.has("CORVANE: Identified OR-stick-bus top|y: width 1, length 3"));
  EXPECT_EQ(opt_mux_data_file(), nullptr);
  std::filesystem::remove("mux_data.txt");
}

}  // namespace
