// Latches in the netlist files: every Yosys latch cell read (polarities, reset values, widths,
// init attributes) and stepped against the cell's definition; latches written as Yosys latch
// cells and read back to the same function (Yosys reads each file when installed); the BLIF
// writer's refusal; the .gwn form kept as written.
#include <gtest/gtest.h>

#include <algorithm>
#include <bitset>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cdb_blif.h"
#include "cdb_netlist_io.h"
#include "cdb_yosys_json.h"
#include "gw_equiv.h"
#include "gw_tools.h"
#include "json_lite.h"
#include "plat_proc.h"
#include "sim_netlist.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------------------------

// A latch cell and what it does. Polarities: 1 active high, 0 active low, -1 no such control.
// Bits are LSB first. Gate-level cells (type "$_...") are one bit wide.
struct LATCH_CELL {
  const char* type;
  unsigned width;
  int en_pol, arst_pol;
  std::string arst_value;  // per bit, LSB first
  int set_pol, clr_pol;
  std::string init;        // per bit of Q, LSB first: '0', '1', 'x'; "" for none
};

// A fixed-seed stream of 64-bit words (splitmix64).
struct WORDS {
  uint64_t m_x;
  uint64_t get_uint64() {
    uint64_t z = (m_x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
};

std::string bit_list(int first, unsigned n) {
  std::string s = "[";
  for (unsigned i = 0; i < n; ++i) s += (i ? ", " : "") + std::to_string(first + static_cast<int>(i));
  return s + "]";
}

// One module: inputs d (w), e, r, s (w), c (w) as the cell uses them, output q (w) with the init.
std::string latch_module(const LATCH_CELL& c) {
  const unsigned w = c.width;
  const bool gate = std::string(c.type).compare(0, 2, "$_") == 0;
  const bool has_d = c.en_pol >= 0;
  int next = 2;
  std::vector<std::string> ports, conns;
  std::map<std::string, std::string> params;
  auto port = [&](const char* name, unsigned width, const char* dir) {
    std::string bits = bit_list(next, width);
    next += static_cast<int>(width);
    ports.push_back(std::string("\"") + name + "\": {\"direction\": \"" + dir + "\", \"bits\": " + bits + "}");
    return bits;
  };
  auto conn = [&](const char* name, const std::string& bits) { conns.push_back(std::string("\"") + name + "\": " + bits); };
  auto pol = [&](const char* name, int p) { params[name] = p ? "1" : "0"; };
  if (has_d) {
    conn("D", port("d", w, "input"));
    conn(gate ? "E" : "EN", port("e", 1, "input"));
    if (!gate) pol("EN_POLARITY", c.en_pol);
  }
  if (c.arst_pol >= 0) {
    conn(gate ? "R" : "ARST", port("r", 1, "input"));
    if (!gate) {
      pol("ARST_POLARITY", c.arst_pol);
      params["ARST_VALUE"] = std::string(c.arst_value.rbegin(), c.arst_value.rend());
    }
  }
  if (c.set_pol >= 0) {
    conn(gate ? "S" : "SET", port("s", w, "input"));
    conn(gate ? "R" : "CLR", port("c", w, "input"));
    if (!gate) {
      pol("SET_POLARITY", c.set_pol);
      pol("CLR_POLARITY", c.clr_pol);
    }
  }
  std::string q = port("q", w, "output");
  conn("Q", q);
  if (!gate) params["WIDTH"] = std::bitset<32>(w).to_string();
  std::string ptext;
  for (auto& [k, v] : params) ptext += (ptext.empty() ? "" : ", ") + ("\"" + k + "\": \"" + v + "\"");
  std::string ctext;
  for (auto& s : conns) ctext += (ctext.empty() ? "" : ", ") + s;
  std::string ptexts;
  for (auto& s : ports) ptexts += (ptexts.empty() ? "" : ",\n") + s;
  std::string init = c.init.empty() ? "" : ", \"attributes\": {\"init\": \"" + std::string(c.init.rbegin(), c.init.rend()) + "\"}";
  return "{\"modules\": {\"top\": {\"ports\": {" + ptexts + "},\n\"cells\": {\"lt\": {\"type\": \"" + c.type +
         "\", \"parameters\": {" + ptext + "}, \"connections\": {" + ctext + "}}},\n" +
         "\"netnames\": {\"q\": {\"hide_name\": 0, \"bits\": " + q + init + "}}}}}\n";
}

std::string pin(const char* bus, unsigned w, unsigned i) {
  return w == 1 ? std::string(bus) : std::string(bus) + "[" + std::to_string(i) + "]";
}

std::vector<LATCH_CELL> latch_cells() {
  const std::string alt33 = [] {
    std::string s;
    for (int i = 0; i < 33; ++i) s += (i % 3 == 1) ? '1' : '0';
    return s;
  }();
  const std::string init65 = [] {
    std::string s;
    for (int i = 0; i < 65; ++i) s += "1x10"[i % 4];
    return s;
  }();
  return {
      {"$dlatch", 1, 1, -1, "", -1, -1, ""},
      {"$dlatch", 33, 0, -1, "", -1, -1, std::string(33, 'x')},
      {"$dlatch", 65, 1, -1, "", -1, -1, init65},
      {"$adlatch", 33, 1, 1, alt33, -1, -1, ""},
      {"$adlatch", 1, 0, 0, "1", -1, -1, "1"},
      {"$adlatch", 64, 1, 0, std::string(64, '0'), -1, -1, std::string(64, '1')},
      {"$dlatchsr", 32, 1, -1, "", 1, 0, ""},
      {"$dlatchsr", 65, 0, -1, "", 0, 1, init65},
      {"$dlatchsr", 31, 1, -1, "", 1, 1, std::string(31, '1')},
      {"$sr", 31, -1, -1, "", 1, 1, ""},
      {"$sr", 63, -1, -1, "", 0, 0, init65.substr(0, 63)},
      {"$_DLATCH_P_", 1, 1, -1, "", -1, -1, ""},
      {"$_DLATCH_N_", 1, 0, -1, "", -1, -1, "1"},
      {"$_DLATCH_PN0_", 1, 1, 0, "0", -1, -1, ""},
      {"$_DLATCH_NP1_", 1, 0, 1, "1", -1, -1, "1"},
      {"$_DLATCH_PP1_", 1, 1, 1, "1", -1, -1, "0"},
      {"$_DLATCHSR_PNN_", 1, 1, -1, "", 0, 0, ""},
      {"$_DLATCHSR_NPP_", 1, 0, -1, "", 1, 1, "1"},
      {"$_DLATCHSR_PPN_", 1, 1, -1, "", 1, 0, "1"},
      {"$_SR_PN_", 1, -1, -1, "", 1, 0, ""},
      {"$_SR_NP_", 1, -1, -1, "", 0, 1, "1"},
  };
}

std::string cell_name(const ::testing::TestParamInfo<LATCH_CELL>& info) {
  std::string n;
  for (char ch : std::string(info.param.type))
    if (std::isalnum(static_cast<unsigned char>(ch))) n += ch;
  return n + "_w" + std::to_string(info.param.width) + "_" + std::to_string(info.index);
}

class LatchCell : public ::testing::TestWithParam<LATCH_CELL> {};

// 64 random input streams of 40 steps each after power-up: after every step each Q bit is what
// the cell's definition gives (asynchronous reset, then clear over set, then the enable), from
// the init level (low without one), and each bit's latch is named after its Q bit.
TEST_P(LatchCell, StepsAsTheCellIsDefined) {
  const LATCH_CELL& c = GetParam();
  const unsigned w = c.width;
  auto nl = cdb_read_yosys_json(latch_module(c), "latch.json");
  ASSERT_EQ(cdb_check_netlist(nl.get()), "");
  std::vector<std::string> names;
  for (CDB_SGATE_NODE* n : nl->get_nodes())
    if (cdb_is_a_latch(n)) names.push_back(sim_register_name(n));
  ASSERT_EQ(names.size(), w);
  for (unsigned i = 0; i < w; ++i)
    EXPECT_NE(std::find(names.begin(), names.end(), pin("q", w, i)), names.end()) << pin("q", w, i);

  SIM_NETLIST sim(*nl, 1);
  std::vector<uint64_t> st(w, 0);
  for (unsigned i = 0; i < w; ++i) st[i] = i < c.init.size() && c.init[i] == '1' ? ~0ull : 0;
  WORDS rng{0x1A7C4u + w};
  auto in = [&](const std::string& name) -> uint64_t& {
    int k = sim.find_input(name);
    EXPECT_GE(k, 0) << name;
    return sim.input_words(static_cast<unsigned>(std::max(k, 0)))[0];
  };
  // Step 0 is the power-up with every input low (active-low controls act at once).
  for (unsigned step = 0; step <= 40; ++step) {
    // Controls active on about a quarter of the patterns so that the data shows through.
    auto draw = [&](bool active_high) {
      if (step == 0) return uint64_t{0};
      uint64_t v = rng.get_uint64() & rng.get_uint64();
      return active_high ? v : ~v;
    };
    uint64_t en = 0, arst = 0;
    if (c.en_pol >= 0) en = in("e") = step ? rng.get_uint64() : 0;
    if (c.arst_pol >= 0) arst = in("r") = draw(c.arst_pol == 1);
    if (c.en_pol == 0) en = ~en;
    if (c.arst_pol == 0) arst = ~arst;
    for (unsigned i = 0; i < w; ++i) {
      uint64_t d = 0, set = 0, clr = 0;
      if (c.en_pol >= 0) d = in(pin("d", w, i)) = step ? rng.get_uint64() : 0;
      if (c.set_pol >= 0) {
        set = in(pin("s", w, i)) = draw(c.set_pol == 1);
        clr = in(pin("c", w, i)) = draw(c.clr_pol == 1);
        if (!c.set_pol) set = ~set;
        if (!c.clr_pol) clr = ~clr;
      }
      uint64_t v = ((en & d) | (~en & st[i]) | set) & ~clr;
      if (c.arst_pol >= 0) v = (arst & (c.arst_value[i] == '1' ? ~0ull : 0)) | (~arst & v);
      st[i] = v;
    }
    if (step) sim.settle();
    else sim.reset();
    for (unsigned i = 0; i < w; ++i) {
      int k = sim.find_output(pin("q", w, i));
      ASSERT_GE(k, 0);
      ASSERT_EQ(sim.output_words(static_cast<unsigned>(k))[0], st[i]) << "step " << step << " bit " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cells, LatchCell, ::testing::ValuesIn(latch_cells()), cell_name);

// Bad latch cells are errors naming the cell and the problem; a loop through a latch's
// asynchronous reset is a combinational cycle, a loop through its data is not.
TEST(LatchCellErrors, NameTheCellAndTheProblem) {
  const std::pair<LATCH_CELL, const char*> bad[] = {
      {{"$_DLATCH_X_", 1, 1, -1, "", -1, -1, ""}, "unknown cell type"},
      {{"$_DLATCH_PP_", 1, 1, -1, "", -1, -1, ""}, "unknown cell type"},
      {{"$_SR_P_", 1, -1, -1, "", 1, 1, ""}, "unknown cell type"},
      {{"$ff", 1, 1, -1, "", -1, -1, ""}, "flip-flops without a clock are not supported"},
  };
  for (auto& [c, reason] : bad) {
    SCOPED_TRACE(c.type);
    try {
      cdb_read_yosys_json(latch_module(c), "bad.json");
      ADD_FAILURE() << "no error";
    } catch (const CDB_IMPORT_ERROR& e) {
      EXPECT_EQ(e.cell(), "lt");
      EXPECT_NE(e.reason().find(reason), std::string::npos) << e.what();
    }
  }
  // q = latch(d = ~q or r = q): the first settles through its data, the second is a cycle.
  auto loop = [](const char* port) {
    return std::string("{\"modules\": {\"top\": {\"ports\": {\"e\": {\"direction\": \"input\", \"bits\": [2]}, ") +
           "\"q\": {\"direction\": \"output\", \"bits\": [3]}}, \"cells\": {\"lt\": {\"type\": \"$_DLATCH_PP0_\", " +
           "\"connections\": {\"E\": [2], \"D\": " + (port[0] == 'D' ? "[4]" : "[2]") + ", \"R\": " +
           (port[0] == 'R' ? "[3]" : "[\"0\"]") + ", \"Q\": [3]}}, \"inv\": {\"type\": \"$_NOT_\", " +
           "\"connections\": {\"A\": [3], \"Y\": [4]}}}}}}\n";
  };
  auto nl = cdb_read_yosys_json(loop("D"), "loop.json");
  EXPECT_EQ(cdb_check_netlist(nl.get()), "");
  try {
    cdb_read_yosys_json(loop("R"), "loop.json");
    ADD_FAILURE() << "no error";
  } catch (const CDB_IMPORT_ERROR& e) {
    EXPECT_NE(e.reason().find("a loop through the latch's asynchronous inputs is a combinational cycle"),
              std::string::npos)
        << e.what();
  }
}

// ---------------------------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------------------------

std::unique_ptr<CDB_SGATE_NETLIST> read_gwn(const std::string& body) {
  return cdb_read_netlist_string("gwn 1\nnetlist \"lat\"\n" + body + "end\n", "lat.gwn");
}

std::string written(const CDB_SGATE_NETLIST& nl) {
  std::ostringstream out;
  cdb_write_yosys_json(&nl, out, "written.json");
  return out.str();
}

// The type of the cell whose Q drives the wire `name`, and the wire's init ("" when none).
std::pair<std::string, std::string> cell_and_init(const std::string& json, const std::string& name) {
  JSON_LITE_VALUE doc = json_lite_parse(json);
  const JSON_LITE_VALUE& mod = doc.find("modules")->get_members().front().second;
  const JSON_LITE_VALUE* wire = mod.find("netnames")->find(name);
  if (!wire) return {"", ""};
  std::string init;
  if (const JSON_LITE_VALUE* a = wire->find("attributes"))
    if (const JSON_LITE_VALUE* i = a->find("init")) init = i->get_string();
  int64_t bit = wire->find("bits")->get_array().at(0).get_integer();
  for (const auto& cell : mod.find("cells")->get_members()) {
    const JSON_LITE_VALUE* q = cell.second.find("connections")->find("Q");
    if (q && q->get_array().size() == 1 && q->get_array()[0].is_integer() && q->get_array()[0].get_integer() == bit)
      return {cell.second.find("type")->get_string(), init};
  }
  return {"", init};
}

// Yosys reads the file and checks it (true when Yosys cannot run here).
::testing::AssertionResult yosys_reads(const std::string& json, const std::string& name) {
  if (!gw_tool_missing("yosys").empty()) return ::testing::AssertionSuccess();
  std::filesystem::path dir = std::filesystem::path(GW_BINARY_DIR) / "latch_json_writer";
  std::filesystem::create_directories(dir);
  std::string file = (dir / (name + ".json")).string();
  std::ofstream(file, std::ios::binary) << json;
  std::string cmd = "yosys -q -p 'read_json " + file + "; hierarchy -check; check -assert' > " + file + ".log 2>&1";
  if (plat_run(cmd) == 0) return ::testing::AssertionSuccess();
  std::ifstream in(file + ".log");
  std::stringstream text;
  text << in.rdbuf();
  return ::testing::AssertionFailure() << "yosys rejects " << file << ":\n" << text.str();
}

// Every combination of clear and preset, an inverted or a constant enable and an output inversion:
// one latch cell named after the latch (the output inversion moved into it: power-up 1), and the
// same function read back; a latch holding itself through its data and a register behind it too.
TEST(LatchWrite, EveryControlCombinationKeepsItsFunction) {
  struct CASE {
    const char* name;
    const char* inputs;  // the latch's D EN CLR PRE
    bool out_inv;
    const char* cell;
  };
  const CASE cases[] = {
      {"plain", "1.0 2.0 GND GND", false, "$dlatch"},
      {"inv_en", "~1.0 ~2.0 GND GND", true, "$dlatch"},
      {"open", "1.0 VCC GND GND", true, "$dlatch"},
      {"closed", "1.0 GND GND GND", false, "$dlatch"},
      {"clr", "1.0 2.0 3.0 GND", false, "$adlatch"},
      {"clr_inv", "1.0 2.0 ~3.0 GND", true, "$adlatch"},
      {"pre", "1.0 ~2.0 GND 4.0", false, "$adlatch"},
      {"pre_inv", "1.0 2.0 GND ~4.0", true, "$adlatch"},
      {"both", "1.0 2.0 3.0 4.0", false, "$dlatchsr"},
      {"both_inv", "~1.0 2.0 3.0 ~4.0", true, "$dlatchsr"},
      {"two_inputs", "1.0 2.0", true, "$dlatch"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    std::string body = "input 1 \"d\"\ninput 2 \"g\"\ninput 3 \"c\"\ninput 4 \"p\"\ninput 5 \"clk\"\n";
    body += std::string("latch 6 \"lt\" : ") + c.inputs + "\n" + (c.out_inv ? "  out 0 ~\n" : "");
    body += "or 7 : 8.0 1.0\nlatch 8 \"hold\" : 7.0 VCC 3.0 GND\n";
    body += "dff 9 \"r\" : d=6.0 clk=5.0\n";
    body += "output 10 \"q\" : 6.0\noutput 11 \"h\" : ~8.0\noutput 12 \"rq\" : 9.0\n";
    auto nl = read_gwn(body);
    std::string json = written(*nl);
    auto [cell, init] = cell_and_init(json, "lt");
    EXPECT_EQ(cell, c.cell) << json;
    EXPECT_EQ(init, c.out_inv ? "1" : "0");
    auto back = cdb_read_yosys_json(json, "written.json");
    ASSERT_EQ(cdb_check_netlist(back.get()), "");
    EXPECT_TRUE(expect_same_function(*nl, *back)) << json;
    EXPECT_TRUE(yosys_reads(json, c.name));
  }
}

// BLIF has no level-sensitive latch: the writer names the latch and the way out.
TEST(LatchWrite, BlifRefusesALatchNamingItAndTheWayOut) {
  auto nl = read_gwn("input 1 \"d\"\ninput 2 \"g\"\nlatch 3 \"held\" : 1.0 2.0 GND GND\noutput 4 \"q\" : 3.0\n");
  std::ostringstream out;
  try {
    cdb_write_blif(nl.get(), out, "out.blif");
    ADD_FAILURE() << "no error";
  } catch (const CDB_IMPORT_ERROR& e) {
    EXPECT_EQ(e.file(), "out.blif");
    EXPECT_EQ(e.cell(), "held");
    EXPECT_NE(e.reason().find("write Yosys JSON instead (-o X.json)"), std::string::npos) << e.what();
  }
}

// The .gwn form of latches (inversions, ties, names, an output inversion) reads back as written.
TEST(LatchWrite, GwnKeepsLatchesAsWritten) {
  const std::string text =
      "gwn 1\nnetlist \"lat\" next_id=8 clean\ninput 1 \"d\"\ninput 2 \"g\"\ninput 3 \"c\"\n"
      "latch 4 \"a\" : ~1.0 2.0 3.0 VCC\n  out 0 ~\nlatch 5 : 4.0 ~2.0 GND ~3.0\n"
      "output 6 \"q\" : 5.0\noutput 7 \"qa\" : ~4.0\nend\n";
  auto nl = cdb_read_netlist_string(text, "lat.gwn");
  EXPECT_EQ(cdb_write_netlist_string(nl.get()), text);
  auto again = cdb_read_netlist_string(cdb_write_netlist_string(nl.get()), "lat.gwn");
  EXPECT_TRUE(expect_same_function(*nl, *again));
}

}  // namespace
