// End-to-end checks against external tools, each skipped when its tools are not installed:
// - every cell type, made by Yosys from a one-cell RTLIL module (signed, width-extending and
//   constant-input variants included), imported from Yosys's JSON and simulated, against Yosys's
//   own evaluation (`eval`) or, for registers, against Icarus Verilog running Yosys's Verilog of
//   the cell; and the imported netlist written as BLIF, proven equivalent by berkeley-abc `cec`
//   to the BLIF Yosys writes after `techmap; opt`;
// - every example design: JSON -> gwhost -> BLIF against Yosys's BLIF of the Verilog, and the
//   imported netlist against Icarus Verilog running the Verilog;
// - arithmetic designs (sums at the word boundaries, accumulators, an integer-indexed
//   part-select): JSON -> gwhost --standard -> BLIF, proven by `cec` or `dsec` against the
//   imported input and Yosys's BLIF, and by gwhost equiv against the JSON;
// - BLIF written by Yosys and by berkeley-abc, read back and simulated;
// - every example design and one with asynchronous clear and preset: JSON -> gwhost --standard
//   -> our JSON -> Yosys, proven equal to the Verilog by Yosys's equivalence checker and by
//   berkeley-abc, and the asynchronous one against Icarus Verilog.
// Scratch files go to <build dir>/external_tools/<test>/; no network is used.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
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
#include "sim_netlist.h"
#include "sutil_rand.h"

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------------------------
// Tools and scratch files
// ---------------------------------------------------------------------------------------------

#define REQUIRE_TOOLS(...)                      \
  do {                                          \
    for (const char* t : {__VA_ARGS__})         \
      GW_REQUIRE_TOOL(t);                       \
  } while (0)

// A fresh directory for the running test.
// The host program of this build, or the one GW_TOOL names; empty when there is none.
std::string host_program() {
#ifdef GW_TOOL
  return GW_TOOL;
#else
  const char* env = std::getenv("GW_TOOL");
  return env ? env : "";
#endif
}

fs::path scratch_dir() { return gw_test_scratch_dir("external_tools"); }

std::string yosys(const std::string& script) { return "yosys -q -p " + gw_shell_quote(script); }

// berkeley-abc's verdict on two BLIF files.
void expect_cec_equivalent(const fs::path& dir, const std::string& a, const std::string& b) {
  GW_RUN_RESULT r = gw_run_in(dir, "berkeley-abc -c " + gw_shell_quote("cec " + a + " " + b));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("Networks are equivalent"), std::string::npos) << r.output;
}

// Yosys's BLIF of a design: word-level cells mapped to gates, registers to plain D flip-flops.
const char* const k_yosys_to_blif =
    "techmap -map +/simcells.v t:$_MUX4_ t:$_MUX8_ t:$_MUX16_; techmap; opt; dffunmap; opt_clean";

uint64_t random_bits(unsigned width) {
  uint64_t v = 0;
  for (unsigned i = 0; i < width; i += 8) v |= static_cast<uint64_t>(sutil_rand_byte()) << i;
  return width >= 64 ? v : v & ((1ull << width) - 1);
}

std::string binary(uint64_t v, unsigned width) {
  std::string s;
  for (unsigned i = width; i-- > 0;) s += ((v >> i) & 1) ? '1' : '0';
  return s;
}

// ---------------------------------------------------------------------------------------------
// Ports of an imported design, read from the JSON the design came from
// ---------------------------------------------------------------------------------------------

struct PORT {
  std::string name;
  bool input;
  std::vector<std::string> pins;  // bit 0 first
};

std::vector<PORT> read_ports(const std::string& json_text, const std::string& top) {
  JSON_LITE_VALUE doc = json_lite_parse(json_text);
  const JSON_LITE_VALUE& mod = *doc.find("modules")->find(top);
  const JSON_LITE_VALUE* netnames = mod.find("netnames");
  std::vector<PORT> ports;
  for (const auto& [name, p] : mod.find("ports")->get_members()) {
    PORT port{name, p.find("direction")->get_string() == "input", {}};
    size_t width = p.find("bits")->get_array().size();
    int64_t offset = 0;
    bool upto = false;
    if (const JSON_LITE_VALUE* nn = netnames ? netnames->find(name) : nullptr) {
      if (const JSON_LITE_VALUE* o = nn->find("offset")) offset = o->get_integer();
      if (const JSON_LITE_VALUE* u = nn->find("upto")) upto = u->get_integer() != 0;
    }
    for (size_t i = 0; i < width; ++i) {
      int64_t idx = upto ? offset + static_cast<int64_t>(width - 1 - i) : offset + static_cast<int64_t>(i);
      port.pins.push_back(width == 1 ? name : name + "[" + std::to_string(idx) + "]");
    }
    ports.push_back(port);
  }
  return ports;
}

// ---------------------------------------------------------------------------------------------
// Simulation against Icarus Verilog
// ---------------------------------------------------------------------------------------------

// An asynchronous control input and its active level; the stimulus pulses it for single cycles,
// one control at a time, so that event-driven and level-sensitive models agree.
struct ASYNC_PIN {
  std::string port;
  bool active_high;
};

// Runs the design (Verilog in dir/verilog_file, module top) in Icarus Verilog and the netlist in
// the simulator with the same stimulus: kStreams independent streams of kCycles cycles from
// power-up. Each cycle: the clocks fall, new inputs are applied, the outputs are compared, the
// clocks rise, the outputs are compared. Bits Icarus leaves undefined (x) are not compared.
void expect_same_as_icarus(const fs::path& dir, const std::string& verilog_file, const std::string& top,
                           const std::string& json_text, const CDB_SGATE_NETLIST& nl, bool clock_idles_high,
                           const std::vector<ASYNC_PIN>& async_pins) {
  constexpr unsigned kStreams = 16, kCycles = 20;
  std::vector<PORT> ports = read_ports(json_text, top);
  SIM_NETLIST sim(nl, 1);
  std::vector<bool> is_clock(ports.size(), false);
  for (size_t p = 0; p < ports.size(); ++p)
    if (ports[p].input && ports[p].pins.size() == 1) {
      int idx = sim.find_input(ports[p].pins[0]);
      is_clock[p] = idx >= 0 && sim.input_is_clock(static_cast<unsigned>(idx));
    }
  // Stimulus: value[cycle][stream][port].
  sutil_rand_reseed(("icarus " + top).c_str());
  std::vector<std::vector<std::vector<uint64_t>>> value(
      kCycles, std::vector<std::vector<uint64_t>>(kStreams, std::vector<uint64_t>(ports.size(), 0)));
  std::vector<std::vector<int>> pulsed(kStreams, std::vector<int>(async_pins.size(), -2));
  for (unsigned c = 0; c < kCycles; ++c)
    for (unsigned s = 0; s < kStreams; ++s) {
      int pulse = -1;
      if (!async_pins.empty() && sutil_rand_byte() < 64) {
        pulse = static_cast<int>(sutil_rand_byte() % async_pins.size());
        if (pulsed[s][pulse] == static_cast<int>(c) - 1) pulse = -1;  // never two cycles running
      }
      if (pulse >= 0) pulsed[s][pulse] = static_cast<int>(c);
      for (size_t p = 0; p < ports.size(); ++p) {
        if (!ports[p].input || is_clock[p]) continue;
        unsigned w = static_cast<unsigned>(ports[p].pins.size());
        uint64_t v = random_bits(w);
        for (size_t a = 0; a < async_pins.size(); ++a)
          if (async_pins[a].port == ports[p].name) {
            bool active = static_cast<int>(a) == pulse;
            v = active == async_pins[a].active_high ? (w >= 64 ? ~0ull : (1ull << w) - 1) : 0;
          }
        value[c][s][p] = v;
      }
    }
  // The testbench.
  std::ostringstream tb;
  tb << "`timescale 1ns/1ns\nmodule tb;\n";
  for (size_t p = 0; p < ports.size(); ++p) {
    size_t w = ports[p].pins.size();
    std::string range = w > 1 ? "[" + std::to_string(w - 1) + ":0] " : "";
    if (is_clock[p]) {
      tb << "  reg " << ports[p].name << "_clk;\n";
      continue;
    }
    for (unsigned s = 0; s < kStreams; ++s)
      tb << "  " << (ports[p].input ? "reg " : "wire ") << range << "p" << p << "_" << s << ";\n";
  }
  for (unsigned s = 0; s < kStreams; ++s) {
    tb << "  " << top << " u" << s << " (";
    for (size_t p = 0; p < ports.size(); ++p) {
      tb << (p ? ", " : "") << "." << ports[p].name << "(";
      if (is_clock[p]) tb << ports[p].name << "_clk)";
      else tb << "p" << p << "_" << s << ")";
    }
    tb << ");\n";
  }
  auto set_clocks = [&](bool high) {
    std::string s;
    for (size_t p = 0; p < ports.size(); ++p)
      if (is_clock[p]) s += "    " + ports[p].name + "_clk = " + (high ? "1" : "0") + ";\n";
    return s;
  };
  auto apply = [&](unsigned c) {
    std::string s;
    for (unsigned st = 0; st < kStreams; ++st)
      for (size_t p = 0; p < ports.size(); ++p)
        if (ports[p].input && !is_clock[p])
          s += "    p" + std::to_string(p) + "_" + std::to_string(st) + " = " + std::to_string(ports[p].pins.size()) +
               "'b" + binary(value[c][st][p], static_cast<unsigned>(ports[p].pins.size())) + ";\n";
    return s;
  };
  std::string show = "    $display(\"";
  std::string args;
  for (unsigned s = 0; s < kStreams; ++s)
    for (size_t p = 0; p < ports.size(); ++p)
      if (!ports[p].input) {
        show += "%b ";
        args += ", p" + std::to_string(p) + "_" + std::to_string(s);
      }
  show += "\"" + args + ");\n";
  tb << "  initial begin\n" << set_clocks(clock_idles_high) << "    #1;\n" << apply(0) << "    #1;\n";
  for (unsigned c = 0; c < kCycles; ++c)
    tb << set_clocks(false) << "    #1;\n" << apply(c) << "    #1;\n" << show << set_clocks(true) << "    #1;\n" << show;
  tb << "    $finish;\n  end\nendmodule\n";
  gw_write_text(dir / "tb.v", tb.str());
  GW_RUN_RESULT r = gw_run_in(dir, "iverilog -g2005 -o tb.vvp tb.v " + verilog_file + " && vvp -n tb.vvp");
  ASSERT_EQ(r.status, 0) << r.output;
  std::istringstream lines(r.output);
  std::vector<std::vector<std::string>> samples;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream ls(line);
    std::vector<std::string> tok;
    for (std::string t; ls >> t;) tok.push_back(t);
    if (!tok.empty() && tok[0].find_first_not_of("01xz") == std::string::npos) samples.push_back(tok);
  }
  ASSERT_EQ(samples.size(), 2u * kCycles) << r.output;

  // The same in the simulator: stream s is pattern s.
  auto apply_sim = [&](unsigned c) {
    for (size_t p = 0; p < ports.size(); ++p) {
      if (!ports[p].input || is_clock[p]) continue;
      for (size_t i = 0; i < ports[p].pins.size(); ++i) {
        int idx = sim.find_input(ports[p].pins[i]);
        if (idx < 0) continue;  // an input the netlist does not read
        uint64_t w = 0;
        for (unsigned s = 0; s < kStreams; ++s)
          if ((value[c][s][p] >> i) & 1) w |= 1ull << s;
        sim.input_words(static_cast<unsigned>(idx))[0] = w;
      }
    }
  };
  unsigned compared = 0;
  auto compare = [&](unsigned sample, const char* when, unsigned c) {
    const std::vector<std::string>& tok = samples[sample];
    size_t k = 0;
    for (unsigned s = 0; s < kStreams; ++s)
      for (size_t p = 0; p < ports.size(); ++p) {
        if (ports[p].input) continue;
        const std::string& bits = tok.at(k++);
        const size_t w = ports[p].pins.size();
        ASSERT_EQ(bits.size(), w);
        for (size_t i = 0; i < w; ++i) {
          char want = bits[w - 1 - i];
          if (want != '0' && want != '1') continue;
          int idx = sim.find_output(ports[p].pins[i]);
          ASSERT_GE(idx, 0) << ports[p].pins[i];
          bool got = (sim.output_words(static_cast<unsigned>(idx))[0] >> s) & 1;
          ASSERT_EQ(got, want == '1') << ports[p].pins[i] << " of stream " << s << " at cycle " << c << " " << when;
          ++compared;
        }
      }
  };
  sim.set_clocks(clock_idles_high);
  apply_sim(0);
  sim.reset();
  for (unsigned c = 0; c < kCycles; ++c) {
    sim.set_clocks(false);
    sim.settle();
    apply_sim(c);
    sim.settle();
    compare(2 * c, "after the inputs", c);
    sim.set_clocks(true);
    sim.settle();
    compare(2 * c + 1, "after the clock edge", c);
  }
  EXPECT_GT(compared, 0u);
}

// ---------------------------------------------------------------------------------------------
// One-cell designs in RTLIL
// ---------------------------------------------------------------------------------------------

struct CELL_CASE {
  std::string name;
  std::string rtlil;
  bool sequential = false;
  bool negedge = false;
  bool has_undefined = false;          // results Yosys leaves undefined ($shiftx out of range)
  bool eval_defines_undefined = false; // results the cell leaves undefined but eval gives a value
                                       // ($pmux with several selects): the simulator's unknowns
                                       // accept it
  std::vector<ASYNC_PIN> async_pins;   // asynchronous controls (no BLIF form)
};

void PrintTo(const CELL_CASE& c, std::ostream* os) { *os << c.name; }

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

// A module "top" with one input wire per input port (or a constant), one output wire per output
// port, and the cell; `init` is an init attribute for output Q.
std::string rtlil_cell(const std::string& type, const std::vector<std::pair<std::string, std::string>>& params,
                       const std::vector<std::pair<std::string, unsigned>>& ins,
                       const std::vector<std::pair<std::string, unsigned>>& outs,
                       const std::map<std::string, std::string>& constants = {}, const std::string& init = "") {
  std::ostringstream s;
  s << "module \\top\n";
  unsigned k = 1;
  for (auto& [p, w] : ins)
    if (!constants.count(p)) s << "  wire width " << w << " input " << k++ << " \\" << lower(p) << "\n";
  for (auto& [p, w] : outs) {
    if (p == "Q" && !init.empty()) s << "  attribute \\init " << w << "'" << init << "\n";
    s << "  wire width " << w << " output " << k++ << " \\" << lower(p) << "\n";
  }
  s << "  cell " << type << " $dut\n";
  for (auto& [n, v] : params) s << "    parameter \\" << n << " " << v << "\n";
  for (auto& [p, w] : ins) {
    auto c = constants.find(p);
    if (c != constants.end()) s << "    connect \\" << p << " " << w << "'" << c->second << "\n";
    else s << "    connect \\" << p << " \\" << lower(p) << "\n";
  }
  for (auto& [p, w] : outs) s << "    connect \\" << p << " \\" << lower(p) << "\n";
  s << "  end\nend\n";
  return s.str();
}

std::string case_name(std::string s) {
  std::string out;
  for (char c : s) out += isalnum(static_cast<unsigned char>(c)) ? c : '_';
  while (!out.empty() && out[0] == '_') out.erase(0, 1);
  return out;
}

CELL_CASE binary_case(const std::string& type, unsigned wa, unsigned wb, unsigned wy, bool sa, bool sb,
                      const std::map<std::string, std::string>& constants = {}, const std::string& suffix = "") {
  CELL_CASE c;
  c.name = case_name(type) + "_" + std::to_string(wa) + "_" + std::to_string(wb) + "_" + std::to_string(wy) +
           (sa ? "_sa" : "") + (sb ? "_sb" : "") + suffix;
  c.rtlil = rtlil_cell(type,
                       {{"A_SIGNED", sa ? "1" : "0"}, {"B_SIGNED", sb ? "1" : "0"}, {"A_WIDTH", std::to_string(wa)},
                        {"B_WIDTH", std::to_string(wb)}, {"Y_WIDTH", std::to_string(wy)}},
                       {{"A", wa}, {"B", wb}}, {{"Y", wy}}, constants);
  return c;
}

CELL_CASE unary_case(const std::string& type, unsigned wa, unsigned wy, bool sa) {
  CELL_CASE c;
  c.name = case_name(type) + "_" + std::to_string(wa) + "_" + std::to_string(wy) + (sa ? "_sa" : "");
  c.rtlil = rtlil_cell(type, {{"A_SIGNED", sa ? "1" : "0"}, {"A_WIDTH", std::to_string(wa)}, {"Y_WIDTH", std::to_string(wy)}},
                       {{"A", wa}}, {{"Y", wy}});
  return c;
}

std::vector<CELL_CASE> comb_cases() {
  std::vector<CELL_CASE> v;
  struct SHAPE {
    unsigned wa, wb, wy;
    bool s;
  };
  for (const char* t : {"$add", "$sub", "$mul", "$and", "$or", "$xor", "$xnor", "$logic_and", "$logic_or"})
    for (SHAPE s : {SHAPE{4, 4, 5, false}, SHAPE{4, 3, 6, true}, SHAPE{3, 5, 4, false}, SHAPE{4, 4, 3, true},
                    SHAPE{2, 3, 8, true}})
      v.push_back(binary_case(t, s.wa, s.wb, s.wy, s.s, s.s));
  for (const char* t : {"$lt", "$le", "$gt", "$ge", "$eq", "$ne", "$eqx", "$nex"})
    for (SHAPE s : {SHAPE{4, 4, 1, false}, SHAPE{4, 4, 1, true}, SHAPE{3, 5, 2, true}, SHAPE{5, 3, 1, false}})
      v.push_back(binary_case(t, s.wa, s.wb, s.wy, s.s, s.s));
  struct SHIFT {
    unsigned wa, wb, wy;
    bool sa, sb;
  };
  for (const char* t : {"$shl", "$shr", "$sshl", "$sshr", "$shift", "$shiftx"})
    for (SHIFT s : {SHIFT{4, 3, 6, false, false}, SHIFT{6, 2, 4, true, false}, SHIFT{5, 3, 7, true, false},
                    SHIFT{5, 3, 6, false, true}, SHIFT{5, 3, 6, true, true}, SHIFT{4, 5, 4, false, false}}) {
      std::string ts = t;
      if (s.sb && ts != "$shift" && ts != "$shiftx") continue;
      if (s.sa && ts == "$shiftx") continue;  // Yosys refuses a signed $shiftx
      CELL_CASE c = binary_case(t, s.wa, s.wb, s.wy, s.sa, s.sb);
      c.has_undefined = ts == "$shiftx";
      v.push_back(c);
    }
  // Word-boundary widths (random vectors), and shifts and part-selects by a 32-bit index.
  for (const char* t : {"$add", "$sub", "$xor", "$lt", "$eq"})
    for (SHAPE s : {SHAPE{31, 31, 31, false}, SHAPE{32, 32, 33, true}, SHAPE{33, 33, 32, false},
                    SHAPE{63, 64, 64, true}, SHAPE{64, 64, 64, false}}) {
      const std::string ts = t;
      v.push_back(binary_case(t, s.wa, s.wb, ts == "$lt" || ts == "$eq" ? 1 : s.wy, s.s, s.s));
    }
  for (const char* t : {"$shl", "$shr", "$sshr"})
    for (SHIFT s : {SHIFT{33, 32, 33, true, false}, SHIFT{64, 32, 64, false, false}})
      v.push_back(binary_case(t, s.wa, s.wb, s.wy, s.sa, s.sb));
  v.push_back(binary_case("$shiftx", 40, 32, 4, false, false));
  v.back().has_undefined = true;
  // A $shiftx whose every result bit is defined: Yosys's part-select a[b +: 3] of 10 bits.
  v.push_back(binary_case("$shiftx", 10, 3, 3, false, false, {}, "_in_range"));
  for (const char* t : {"$not", "$pos", "$neg", "$logic_not", "$reduce_and", "$reduce_or", "$reduce_xor", "$reduce_xnor",
                        "$reduce_bool"})
    for (SHAPE s : {SHAPE{3, 0, 5, true}, SHAPE{4, 0, 2, false}, SHAPE{1, 0, 1, false}})
      v.push_back(unary_case(t, s.wa, s.wy, s.s));
  // Constant operands.
  v.push_back(binary_case("$add", 4, 4, 5, false, false, {{"B", "0101"}}, "_const_b"));
  v.push_back(binary_case("$lt", 4, 4, 1, true, true, {{"A", "1010"}}, "_const_a"));
  v.push_back(binary_case("$shl", 4, 3, 6, false, false, {{"B", "010"}}, "_const_b"));
  v.push_back(binary_case("$eq", 4, 4, 1, false, false, {{"B", "1x01"}}, "_const_x"));
  v.back().has_undefined = true;  // Yosys may take the x either way
  auto add = [&](const std::string& name, const std::string& text) {
    CELL_CASE c;
    c.name = name;
    c.rtlil = text;
    v.push_back(c);
  };
  add("mux", rtlil_cell("$mux", {{"WIDTH", "3"}}, {{"A", 3}, {"B", 3}, {"S", 1}}, {{"Y", 3}}));
  add("mux_const_select", rtlil_cell("$mux", {{"WIDTH", "3"}}, {{"A", 3}, {"B", 3}, {"S", 1}}, {{"Y", 3}}, {{"S", "1"}}));
  add("pmux", rtlil_cell("$pmux", {{"WIDTH", "2"}, {"S_WIDTH", "3"}}, {{"A", 2}, {"B", 6}, {"S", 3}}, {{"Y", 2}}));
  v.back().eval_defines_undefined = true;
  add("bmux", rtlil_cell("$bmux", {{"WIDTH", "2"}, {"S_WIDTH", "2"}}, {{"A", 8}, {"S", 2}}, {{"Y", 2}}));
  add("lut3", rtlil_cell("$lut", {{"WIDTH", "3"}, {"LUT", "8'10010110"}}, {{"A", 3}}, {{"Y", 1}}));
  std::string lut7 = "128'";
  for (int i = 127; i >= 0; --i) lut7 += (i * 37) % 5 < 2 ? '1' : '0';
  add("lut7", rtlil_cell("$lut", {{"WIDTH", "7"}, {"LUT", lut7}}, {{"A", 7}}, {{"Y", 1}}));
  const std::pair<const char*, const char*> gates[] = {
      {"$_BUF_", "A"},     {"$_NOT_", "A"},     {"$_AND_", "AB"},    {"$_NAND_", "AB"},   {"$_OR_", "AB"},
      {"$_NOR_", "AB"},    {"$_XOR_", "AB"},    {"$_XNOR_", "AB"},   {"$_ANDNOT_", "AB"}, {"$_ORNOT_", "AB"},
      {"$_MUX_", "ABS"},   {"$_NMUX_", "ABS"},  {"$_AOI3_", "ABC"},  {"$_OAI3_", "ABC"},  {"$_AOI4_", "ABCD"},
      {"$_OAI4_", "ABCD"}, {"$_MUX4_", "ABCDST"}, {"$_MUX8_", "ABCDEFGHSTU"}, {"$_MUX16_", "ABCDEFGHIJKLMNOPSTUV"}};
  for (auto& [type, ports] : gates) {
    std::vector<std::pair<std::string, unsigned>> ins;
    for (const char* p = ports; *p; ++p) ins.push_back({std::string(1, *p), 1});
    add(case_name(type), rtlil_cell(type, {}, ins, {{"Y", 1}}));
  }
  return v;
}

std::vector<CELL_CASE> seq_cases() {
  std::vector<CELL_CASE> v;
  auto add = [&](const std::string& name, const std::string& type, const std::vector<std::pair<std::string, std::string>>& params,
                 const std::vector<std::pair<std::string, unsigned>>& ins, unsigned width, const std::string& init,
                 bool negedge, std::vector<ASYNC_PIN> async_pins = {}) {
    CELL_CASE c;
    c.name = name;
    const bool gate = type.compare(0, 2, "$_") == 0;
    std::vector<std::pair<std::string, unsigned>> all = {{gate ? "C" : "CLK", 1}, {"D", width}};
    all.insert(all.end(), ins.begin(), ins.end());
    c.rtlil = rtlil_cell(type, params, all, {{"Q", width}}, {}, init);
    c.sequential = true;
    c.negedge = negedge;
    c.async_pins = async_pins;
    v.push_back(c);
  };
  add("dff", "$dff", {{"WIDTH", "3"}, {"CLK_POLARITY", "1"}}, {}, 3, "101", false);
  add("dff_negedge", "$dff", {{"WIDTH", "3"}, {"CLK_POLARITY", "0"}}, {}, 3, "", true);
  add("dffe", "$dffe", {{"WIDTH", "3"}, {"CLK_POLARITY", "1"}, {"EN_POLARITY", "0"}}, {{"EN", 1}}, 3, "011", false);
  add("sdff", "$sdff", {{"WIDTH", "3"}, {"CLK_POLARITY", "1"}, {"SRST_POLARITY", "0"}, {"SRST_VALUE", "3'101"}},
      {{"SRST", 1}}, 3, "", false);
  add("sdffe", "$sdffe",
      {{"WIDTH", "3"}, {"CLK_POLARITY", "1"}, {"SRST_POLARITY", "1"}, {"SRST_VALUE", "3'110"}, {"EN_POLARITY", "1"}},
      {{"SRST", 1}, {"EN", 1}}, 3, "000", false);
  add("sdffce", "$sdffce",
      {{"WIDTH", "3"}, {"CLK_POLARITY", "0"}, {"SRST_POLARITY", "1"}, {"SRST_VALUE", "3'011"}, {"EN_POLARITY", "0"}},
      {{"SRST", 1}, {"EN", 1}}, 3, "111", true);
  add("adff", "$adff", {{"WIDTH", "3"}, {"CLK_POLARITY", "1"}, {"ARST_POLARITY", "0"}, {"ARST_VALUE", "3'101"}},
      {{"ARST", 1}}, 3, "000", false, {{"arst", false}});
  add("adffe", "$adffe",
      {{"WIDTH", "3"}, {"CLK_POLARITY", "1"}, {"ARST_POLARITY", "1"}, {"ARST_VALUE", "3'010"}, {"EN_POLARITY", "1"}},
      {{"ARST", 1}, {"EN", 1}}, 3, "000", false, {{"arst", true}});
  add("dffsr", "$dffsr", {{"WIDTH", "2"}, {"CLK_POLARITY", "1"}, {"SET_POLARITY", "1"}, {"CLR_POLARITY", "0"}},
      {{"SET", 2}, {"CLR", 2}}, 2, "01", false, {{"set", true}, {"clr", false}});
  add("dffsre", "$dffsre",
      {{"WIDTH", "2"}, {"CLK_POLARITY", "0"}, {"SET_POLARITY", "0"}, {"CLR_POLARITY", "1"}, {"EN_POLARITY", "1"}},
      {{"SET", 2}, {"CLR", 2}, {"EN", 1}}, 2, "10", true, {{"set", false}, {"clr", true}});
  add("aldff", "$aldff", {{"WIDTH", "2"}, {"CLK_POLARITY", "1"}, {"ALOAD_POLARITY", "1"}}, {{"ALOAD", 1}, {"AD", 2}}, 2,
      "00", false, {{"aload", true}});
  add("aldffe", "$aldffe", {{"WIDTH", "2"}, {"CLK_POLARITY", "1"}, {"ALOAD_POLARITY", "0"}, {"EN_POLARITY", "0"}},
      {{"ALOAD", 1}, {"AD", 2}, {"EN", 1}}, 2, "11", false, {{"aload", false}});
  add("gate_dff_n", "$_DFF_N_", {}, {}, 1, "1", true);
  add("gate_dffe_pn", "$_DFFE_PN_", {}, {{"E", 1}}, 1, "0", false);
  add("gate_sdff_pn1", "$_SDFF_PN1_", {}, {{"R", 1}}, 1, "0", false);
  add("gate_sdffe_pp0n", "$_SDFFE_PP0N_", {}, {{"R", 1}, {"E", 1}}, 1, "1", false);
  add("gate_sdffce_pn1p", "$_SDFFCE_PN1P_", {}, {{"R", 1}, {"E", 1}}, 1, "0", false);
  add("gate_dff_pn0", "$_DFF_PN0_", {}, {{"R", 1}}, 1, "1", false, {{"r", false}});
  add("gate_dffe_pp1n", "$_DFFE_PP1N_", {}, {{"R", 1}, {"E", 1}}, 1, "0", false, {{"r", true}});
  add("gate_dffsr_pnn", "$_DFFSR_PNN_", {}, {{"S", 1}, {"R", 1}}, 1, "0", false, {{"s", false}, {"r", false}});
  add("gate_aldff_pn", "$_ALDFF_PN_", {}, {{"L", 1}, {"AD", 1}}, 1, "0", false, {{"l", false}});
  return v;
}

// Yosys writes the cell's JSON, its BLIF and, for registers, its Verilog.
struct CELL_FILES {
  fs::path dir;
  std::string json;
  std::unique_ptr<CDB_SGATE_NETLIST> netlist;
};

CELL_FILES make_cell_files(const CELL_CASE& c) {
  CELL_FILES f;
  f.dir = scratch_dir();
  gw_write_text(f.dir / "cell.il", c.rtlil);
  GW_RUN_RESULT r = gw_run_in(f.dir, yosys(std::string("read_rtlil cell.il; write_json cell.json; write_verilog -noattr cell.v; ") +
                                     k_yosys_to_blif + "; write_blif yosys.blif"));
  EXPECT_EQ(r.status, 0) << r.output << c.rtlil;
  if (r.status) return f;
  f.json = gw_read_text(f.dir / "cell.json");
  f.netlist = cdb_read_yosys_json(f.json, (f.dir / "cell.json").string());
  EXPECT_EQ(cdb_check_netlist(f.netlist.get()), "");
  return f;
}

class ExternalCombCell : public ::testing::TestWithParam<CELL_CASE> {};

// Yosys's `eval` of the cell on every input vector (at most 256) or on 64 random ones.
TEST_P(ExternalCombCell, MatchesYosysEval) {
  REQUIRE_TOOLS("yosys");
  const CELL_CASE& c = GetParam();
  CELL_FILES f = make_cell_files(c);
  ASSERT_TRUE(f.netlist);
  std::vector<PORT> ports = read_ports(f.json, "top");
  unsigned in_bits = 0;
  for (const PORT& p : ports)
    if (p.input) in_bits += static_cast<unsigned>(p.pins.size());
  const unsigned vectors = in_bits <= 8 ? 1u << in_bits : 64;
  sutil_rand_reseed(c.name.c_str());
  std::vector<std::vector<uint64_t>> vec(vectors, std::vector<uint64_t>(ports.size()));
  // (eval knows no $_MUX4_, $_MUX8_ and $_MUX16_: those go through their Yosys definitions first)
  std::string script = "read_json cell.json; techmap -map +/simcells.v t:$_MUX4_ t:$_MUX8_ t:$_MUX16_";
  for (unsigned k = 0; k < vectors; ++k) {
    script += "; eval";
    unsigned shift = 0;
    for (size_t p = 0; p < ports.size(); ++p) {
      if (!ports[p].input) continue;
      unsigned w = static_cast<unsigned>(ports[p].pins.size());
      vec[k][p] = in_bits <= 8 ? (k >> shift) & ((1u << w) - 1) : random_bits(w);
      shift += w;
      script += " -set " + ports[p].name + " " + std::to_string(w) + "'b" + binary(vec[k][p], w);
    }
    script += " -show y";
  }
  GW_RUN_RESULT r = gw_run_in(f.dir, "yosys -p " + gw_shell_quote(script));
  ASSERT_EQ(r.status, 0) << r.output;
  std::vector<std::string> results;
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);) {
    size_t at = line.find("Eval result: \\y = ");
    if (at == std::string::npos) continue;
    std::string v = line.substr(at + std::string("Eval result: \\y = ").size());
    v = v.substr(0, v.find('.'));
    // A 32-bit value whose top bit is clear is written in decimal.
    if (v.find('\'') == std::string::npos) v = binary(std::stoull(v), static_cast<unsigned>(ports.back().pins.size()));
    else v = v.substr(v.find('\'') + 1);
    if (v.size() == 1) v = std::string(ports.back().pins.size(), v[0]);  // "6'x": every bit x
    results.push_back(v);
  }
  ASSERT_EQ(results.size(), vectors) << r.output;
  SIM_NETLIST sim(*f.netlist, (vectors + 63) / 64);
  for (size_t p = 0; p < ports.size(); ++p) {
    if (!ports[p].input) continue;
    for (size_t i = 0; i < ports[p].pins.size(); ++i) {
      int idx = sim.find_input(ports[p].pins[i]);
      if (idx < 0) continue;
      uint64_t* w = sim.input_words(static_cast<unsigned>(idx));
      for (unsigned k = 0; k < vectors; ++k)
        if ((vec[k][p] >> i) & 1) w[k / 64] |= 1ull << (k % 64);
    }
  }
  sim.evaluate();
  const PORT& y = ports.back();
  for (unsigned k = 0; k < vectors; ++k) {
    const std::string& bits = results[k];
    ASSERT_EQ(bits.size(), y.pins.size());
    for (size_t i = 0; i < bits.size(); ++i) {
      char want = bits[bits.size() - 1 - i];
      if (want != '0' && want != '1') continue;  // undefined in Yosys: any value will do
      int idx = sim.find_output(y.pins[i]);
      ASSERT_GE(idx, 0);
      const uint64_t* unknown = sim.output_unknown(static_cast<unsigned>(idx));
      if (c.eval_defines_undefined && unknown && ((unknown[k / 64] >> (k % 64)) & 1)) continue;
      bool got = (sim.output_words(static_cast<unsigned>(idx))[k / 64] >> (k % 64)) & 1;
      ASSERT_EQ(got, want == '1') << y.pins[i] << " for vector " << k;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cells, ExternalCombCell, ::testing::ValuesIn(comb_cases()),
                         [](const ::testing::TestParamInfo<CELL_CASE>& i) { return i.param.name; });

// The cells whose every result Yosys defines (cec cannot know which value an undefined bit takes).
std::vector<CELL_CASE> defined_comb_cases() {
  std::vector<CELL_CASE> v;
  for (CELL_CASE& c : comb_cases())
    if (!c.has_undefined) v.push_back(c);
  return v;
}

class ExternalCombCellAbc : public ::testing::TestWithParam<CELL_CASE> {};

// The imported netlist written as BLIF against Yosys's BLIF of the same cell.
TEST_P(ExternalCombCellAbc, ProvenEquivalentByAbc) {
  REQUIRE_TOOLS("yosys", "berkeley-abc");
  const CELL_CASE& c = GetParam();
  CELL_FILES f = make_cell_files(c);
  ASSERT_TRUE(f.netlist);
  cdb_write_blif_file(f.netlist.get(), (f.dir / "ours.blif").string());
  expect_cec_equivalent(f.dir, "ours.blif", "yosys.blif");
}

INSTANTIATE_TEST_SUITE_P(Cells, ExternalCombCellAbc, ::testing::ValuesIn(defined_comb_cases()),
                         [](const ::testing::TestParamInfo<CELL_CASE>& i) { return i.param.name; });

class ExternalSeqCell : public ::testing::TestWithParam<CELL_CASE> {};

// Icarus Verilog running Yosys's Verilog of the register cell.
TEST_P(ExternalSeqCell, MatchesIcarusVerilog) {
  REQUIRE_TOOLS("yosys", "iverilog", "vvp");
  const CELL_CASE& c = GetParam();
  CELL_FILES f = make_cell_files(c);
  ASSERT_TRUE(f.netlist);
  expect_same_as_icarus(f.dir, "cell.v", "top", f.json, *f.netlist, c.negedge, c.async_pins);
}

// Registers without asynchronous controls: latches matched by name in `cec`.
TEST_P(ExternalSeqCell, ProvenEquivalentByAbc) {
  REQUIRE_TOOLS("yosys", "berkeley-abc");
  const CELL_CASE& c = GetParam();
  CELL_FILES f = make_cell_files(c);
  ASSERT_TRUE(f.netlist);
  if (!c.async_pins.empty()) {
    // No BLIF form: the writer says so, naming the register.
    EXPECT_THROW(cdb_write_blif_file(f.netlist.get(), (f.dir / "ours.blif").string()), CDB_IMPORT_ERROR);
    return;
  }
  cdb_write_blif_file(f.netlist.get(), (f.dir / "ours.blif").string());
  expect_cec_equivalent(f.dir, "ours.blif", "yosys.blif");
}

INSTANTIATE_TEST_SUITE_P(Cells, ExternalSeqCell, ::testing::ValuesIn(seq_cases()),
                         [](const ::testing::TestParamInfo<CELL_CASE>& i) { return i.param.name; });

// ---------------------------------------------------------------------------------------------
// The example designs
// ---------------------------------------------------------------------------------------------

const char* const k_examples[] = {"counter", "accumulator", "mux_bank", "decoder", "fsm", "adder_tree", "shifter",
                                  "case_select", "onehot_sticks"};

fs::path example(const std::string& name, const char* ext) {
  return fs::path(GW_SOURCE_DIR) / "examples" / (name + ext);
}

// Yosys's BLIF of the shipped example's Verilog source, written to dir as yosys.blif.
void yosys_blif_of_example(const fs::path& dir, const std::string& name) {
  GW_RUN_RESULT r = gw_run_in(dir, yosys("read_verilog " + example(name, ".v").string() + "; hierarchy -top " + name +
                                   "; proc; flatten; " + k_yosys_to_blif + "; write_blif yosys.blif"));
  ASSERT_EQ(r.status, 0) << r.output;
}

// The shipped example's JSON through the host program's standard rounds on the family (options,
// when given, before the input), written to dir as ours.blif; *g receives the run, which succeeds.
void standard_rounds_on_example(const fs::path& dir, const std::string& tool, const std::string& name,
                                const std::string& family, const std::string& options, GW_RUN_RESULT* g) {
  *g = gw_run_in(dir, gw_shell_quote(tool) + " --standard --family " + family + " " + (options.empty() ? "" : options + " ") +
                       gw_shell_quote(example(name, ".json").string()) + " -o ours.blif");
  ASSERT_EQ(g->status, 0) << g->output;
}

// berkeley-abc's dsec proves ours.blif in dir equal to yosys.blif; with cec_without_latches, cec
// does where the netlists have no registers.
void expect_ours_equal_to_yosys(const fs::path& dir, bool cec_without_latches = false) {
  GW_RUN_RESULT a = gw_run_in(dir, "berkeley-abc -c " + gw_shell_quote("dsec ours.blif yosys.blif"));
  if (cec_without_latches && a.output.find("has no latches") != std::string::npos)
    a = gw_run_in(dir, "berkeley-abc -c " + gw_shell_quote("cec ours.blif yosys.blif"));
  ASSERT_EQ(a.status, 0) << a.output;
  EXPECT_NE(a.output.find("Networks are equivalent"), std::string::npos) << a.output;
}

class ExternalExample : public ::testing::TestWithParam<const char*> {};

// JSON -> gwhost -> BLIF, against the BLIF Yosys makes from the Verilog source (so the committed
// JSON is checked against its source too).
TEST_P(ExternalExample, RoundTripThroughGwhostProvenByAbc) {
  REQUIRE_TOOLS("yosys", "berkeley-abc");
  const std::string name = GetParam();
  fs::path dir = scratch_dir();
  ASSERT_NO_FATAL_FAILURE(yosys_blif_of_example(dir, name));
  const std::string tool = host_program();
  bool via_gwhost = false;
  if (!tool.empty() && fs::exists(tool)) {
    GW_RUN_RESULT help = gw_run_in(dir, gw_shell_quote(tool) + " --help");
    via_gwhost = help.output.find("write_json") != std::string::npos;
  }
  if (via_gwhost) {
    GW_RUN_RESULT g = gw_run_in(dir, gw_shell_quote(tool) + " --no-summary " + gw_shell_quote(example(name, ".json").string()) +
                                   " -o ours.blif");
    ASSERT_EQ(g.status, 0) << g.output;
  } else {
    auto nl = cdb_read_yosys_json_file(example(name, ".json").string());
    cdb_write_blif_file(nl.get(), (dir / "ours.blif").string());
  }
  expect_cec_equivalent(dir, "ours.blif", "yosys.blif");
  if (!via_gwhost) GTEST_SKIP() << "gwhost does not read Yosys JSON; the library's reader and writer were checked";
}

// The imported example against Icarus Verilog running its Verilog source.
TEST_P(ExternalExample, MatchesIcarusVerilog) {
  REQUIRE_TOOLS("iverilog", "vvp");
  const std::string name = GetParam();
  fs::path dir = scratch_dir();
  std::string json = gw_read_text(example(name, ".json"));
  auto nl = cdb_read_yosys_json(json, example(name, ".json").string());
  expect_same_as_icarus(dir, example(name, ".v").string(), name, json, *nl, false, {});
}

// Yosys's BLIF of the example, read with our reader, computes what the JSON import computes.
TEST_P(ExternalExample, ReadsYosysBlif) {
  REQUIRE_TOOLS("yosys");
  const std::string name = GetParam();
  fs::path dir = scratch_dir();
  GW_RUN_RESULT r = gw_run_in(dir, yosys("read_json " + example(name, ".json").string() + "; " + k_yosys_to_blif +
                                   "; write_blif yosys.blif"));
  ASSERT_EQ(r.status, 0) << r.output;
  auto from_json = cdb_read_yosys_json_file(example(name, ".json").string());
  auto from_blif = cdb_read_blif_file((dir / "yosys.blif").string());
  SIM_EQUIV_OPTIONS o;
  o.m_compare_registers = true;
  EXPECT_TRUE(expect_same_function(*from_json, *from_blif, o));
}

INSTANTIATE_TEST_SUITE_P(Designs, ExternalExample, ::testing::ValuesIn(k_examples),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

// ---------------------------------------------------------------------------------------------
// Arithmetic designs through the standard rounds
// ---------------------------------------------------------------------------------------------

struct ROUNDS_CASE {
  std::string name;
  std::string verilog;  // module m
  bool registered;      // proven by `dsec` rather than `cec`
  bool defined;         // every result defined, so Yosys's own BLIF is a judge too
};

// Sums at and around the word boundaries, 32-bit accumulators, and a part-select with an integer
// index (a 32-bit index sum, negated for the other shift direction).
const ROUNDS_CASE k_arith_rounds_cases[] = {
    {"add1", "module m(input a, b, output y); assign y = a + b; endmodule", false, true},
    {"add31", "module m(input [30:0] a, b, output [30:0] y); assign y = a + b; endmodule", false, true},
    {"add32", "module m(input [31:0] a, b, output [31:0] y); assign y = a + b; endmodule", false, true},
    {"add33", "module m(input [32:0] a, b, output [32:0] y); assign y = a + b; endmodule", false, true},
    {"add64", "module m(input [63:0] a, b, output [63:0] y); assign y = a + b; endmodule", false, true},
    {"add65", "module m(input [64:0] a, b, output [64:0] y); assign y = a + b; endmodule", false, true},
    {"add32_three", "module m(input [31:0] a, b, c, output [31:0] y); assign y = a + b + c; endmodule", false, true},
    {"inc32_register",
     "module m(input clk, input [31:0] a, output reg [31:0] q); always @(posedge clk) q <= a + 32'd1; endmodule", true,
     true},
    {"acc32",
     "module m(input clk, input [31:0] d, output reg [31:0] acc);\n"
     "  always @(posedge clk) acc <= acc + d;\nendmodule",
     true, true},
    {"acc32_enable",
     "module m(input clk, en, input [31:0] d, output reg [31:0] acc);\n"
     "  always @(posedge clk) if (en) acc <= acc + d;\nendmodule",
     true, true},
    {"part_select_integer", "module m(input [7:0] d, input integer s, output [1:0] y); assign y = d[s +: 2]; endmodule",
     false, false},
    {"part_select_integer_in_range",
     "module m(input [7:0] d, input integer s, output [1:0] y);\n"
     "  assign y = s >= 0 && s <= 6 ? d[s +: 2] : 2'b00;\nendmodule",
     false, true},
};

// Results written as Yosys JSON
// ---------------------------------------------------------------------------------------------

const char* const k_json_examples[] = {"counter", "accumulator", "mux_bank", "decoder", "fsm",
                                       "adder_tree", "shifter", "async_counter", "case_select", "onehot_sticks",
                                       "power_up"};

// Runs gwhost's standard rounds on the example's JSON and writes ours.json into dir; false when
// this build has no host program.
bool gwhost_to_json(const fs::path& dir, const std::string& name, GW_RUN_RESULT* r) {
  const std::string tool = host_program();
  if (tool.empty() || !fs::exists(tool)) return false;
  *r = gw_run_in(dir, gw_shell_quote(tool) + " --standard --no-summary " + gw_shell_quote(example(name, ".json").string()) +
                       " -o ours.json");
  return true;
}

class ExternalJsonExample : public ::testing::TestWithParam<const char*> {};

// Both sides go through `async2sync`, which models asynchronous controls the same way on both, so
// that the sequential checkers can compare them; Yosys's equivalence cells must all be proven, and
// berkeley-abc's `dsec` (`cec` for combinational designs) must find the networks equivalent.
TEST_P(ExternalJsonExample, RoundTripThroughGwhostJsonProvenByYosysAndAbc) {
  REQUIRE_TOOLS("yosys", "berkeley-abc");
  const std::string name = GetParam();
  fs::path dir = scratch_dir();
  GW_RUN_RESULT g;
  if (!gwhost_to_json(dir, name, &g)) GTEST_SKIP() << "no gwhost in this build";
  ASSERT_EQ(g.status, 0) << g.output;
  const std::string gold = "read_verilog " + example(name, ".v").string() + "; hierarchy -top " + name + "; proc; flatten";
  GW_RUN_RESULT e = gw_run_in(dir, yosys(gold + "; rename " + name + " gold; read_json ours.json; rename " + name +
                                   " gate; async2sync; equiv_make gold gate equiv; hierarchy -top equiv; "
                                   "equiv_simple -seq 5; equiv_induct -seq 5; equiv_status -assert"));
  EXPECT_EQ(e.status, 0) << e.output;
  GW_RUN_RESULT b = gw_run_in(dir, yosys(gold + "; async2sync; " + k_yosys_to_blif + "; write_blif gold.blif") + " && " +
                                 yosys(std::string("read_json ours.json; async2sync; ") + k_yosys_to_blif +
                                       "; write_blif gate.blif"));
  ASSERT_EQ(b.status, 0) << b.output;
  bool sequential = gw_read_text(dir / "gold.blif").find(".latch") != std::string::npos;
  GW_RUN_RESULT d = gw_run_in(dir, "berkeley-abc -c " + gw_shell_quote(std::string(sequential ? "dsec" : "cec") + " gold.blif gate.blif"));
  ASSERT_EQ(d.status, 0) << d.output;
  EXPECT_NE(d.output.find("Networks are equivalent"), std::string::npos) << d.output;
}

INSTANTIATE_TEST_SUITE_P(Designs, ExternalJsonExample, ::testing::ValuesIn(k_json_examples),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

// The counter with asynchronous clear and preset, after gwhost and our JSON, against Icarus
// Verilog running its source, the asynchronous controls pulsed between clock edges.
TEST(ExternalTools, AsyncCounterFromWrittenJsonMatchesIcarus) {
  REQUIRE_TOOLS("iverilog", "vvp");
  fs::path dir = scratch_dir();
  GW_RUN_RESULT g;
  if (!gwhost_to_json(dir, "async_counter", &g)) GTEST_SKIP() << "no gwhost in this build";
  ASSERT_EQ(g.status, 0) << g.output;
  std::string json = gw_read_text(dir / "ours.json");
  auto nl = cdb_read_yosys_json(json, (dir / "ours.json").string());
  expect_same_as_icarus(dir, example("async_counter", ".v").string(), "async_counter", json, *nl, false,
                        {{"rst_n", false}, {"set", true}});
}

// ---------------------------------------------------------------------------------------------
// Latches
// ---------------------------------------------------------------------------------------------
//
// The judges of a latch design: berkeley-abc's `dsec` on both sides after Yosys's `async2sync`
// (which models a latch as a register and a multiplexer alike on both), from power-up; the Verilog
// leaves a latch's power-up level undefined, so its undefined init values are made low (the latch
// powers up low). Yosys's own `equiv_*` commands where their induction takes the design.

// dsec proves the Verilog (top `top`) equal to ours.json in dir.
void expect_latch_design_equal(const fs::path& dir, const std::string& verilog, const std::string& top,
                               const std::string& ours) {
  const std::string m = "techmap; opt; dffunmap; opt_clean";
  GW_RUN_RESULT b = gw_run_in(dir, yosys("read_verilog -icells " + verilog + "; hierarchy -top " + top +
                                   "; proc; flatten; async2sync; setundef -zero -init; " + m + "; write_blif gold.blif") +
                                 " && " + yosys("read_json " + ours + "; async2sync; " + m + "; write_blif gate.blif"));
  ASSERT_EQ(b.status, 0) << b.output;
  GW_RUN_RESULT d = gw_run_in(dir, "berkeley-abc -c " + gw_shell_quote("dsec gold.blif gate.blif"));
  ASSERT_EQ(d.status, 0) << d.output;
  EXPECT_NE(d.output.find("Networks are equivalent"), std::string::npos) << ours << "\n" << d.output;
}

// Every latch cell Yosys has, at 33 bits where it has a width, with both polarities of every
// control and per-bit reset values, and a latch with an init of 1 on some bits: read by gwhost,
// written back as Yosys JSON (as read, and after the standard rounds), proven equal to the cells as
// Yosys defines them.
TEST(ExternalLatch, EveryCellAsYosysDefinesIt) {
  REQUIRE_TOOLS("yosys", "berkeley-abc");
  const std::string tool = host_program();
  if (tool.empty()) GTEST_SKIP() << "no host program";
  fs::path dir = scratch_dir();
  gw_write_text(dir / "cells.v", R"(module top(input [32:0] d, input e, input r, input [32:0] s, input [32:0] c,
           output [32:0] q1, output [32:0] q2, output [32:0] q3, output [32:0] q4, output [7:0] g, output [2:0] h);
  \$dlatch #(.WIDTH(33), .EN_POLARITY(1'b0)) u1 (.EN(e), .D(d), .Q(q1));
  \$adlatch #(.WIDTH(33), .EN_POLARITY(1'b1), .ARST_POLARITY(1'b0), .ARST_VALUE(33'h1_2345_6789)) u2
    (.EN(e), .ARST(r), .D(d), .Q(q2));
  \$dlatchsr #(.WIDTH(33), .EN_POLARITY(1'b1), .SET_POLARITY(1'b0), .CLR_POLARITY(1'b1)) u3
    (.EN(e), .SET(s), .CLR(c), .D(d), .Q(q3));
  \$sr #(.WIDTH(33), .SET_POLARITY(1'b1), .CLR_POLARITY(1'b0)) u4 (.SET(s), .CLR(c), .Q(q4));
  \$_DLATCH_N_ g0 (.E(e), .D(d[0]), .Q(g[0]));
  \$_DLATCH_PN1_ g1 (.E(e), .R(r), .D(d[1]), .Q(g[1]));
  \$_DLATCH_NP0_ g2 (.E(e), .R(r), .D(d[2]), .Q(g[2]));
  \$_DLATCHSR_PNP_ g3 (.E(e), .S(s[3]), .R(c[3]), .D(d[3]), .Q(g[3]));
  \$_DLATCHSR_NPN_ g4 (.E(e), .S(s[4]), .R(c[4]), .D(d[4]), .Q(g[4]));
  \$_SR_PN_ g5 (.S(s[5]), .R(c[5]), .Q(g[5]));
  \$_SR_NP_ g6 (.S(s[6]), .R(c[6]), .Q(g[6]));
  \$_DLATCH_P_ g7 (.E(e), .D(d[7]), .Q(g[7]));
  (* init = 3'b101 *) reg [2:0] hi;
  always @* if (!e) hi = d[2:0]; else if (r) hi = 3'b011;
  assign h = hi;
endmodule
)");
  GW_RUN_RESULT y = gw_run_in(dir, yosys("read_verilog -icells cells.v; hierarchy -top top; proc; flatten; opt_clean; write_json cells.json"));
  ASSERT_EQ(y.status, 0) << y.output;
  for (const char* round : {"--convert", "--standard"}) {
    SCOPED_TRACE(round);
    GW_RUN_RESULT g = gw_run_in(dir, gw_shell_quote(tool) + " " + round + " --no-summary cells.json -o ours.json");
    ASSERT_EQ(g.status, 0) << g.output;
    expect_latch_design_equal(dir, "cells.v", "top", "ours.json");
    GW_RUN_RESULT e = gw_run_in(dir, gw_shell_quote(tool) + " equiv cells.json ours.json");
    EXPECT_EQ(e.status, 0) << e.output;
  }
}

// Latches as RTL makes them at a width: an incomplete `always @*`, one with an asynchronous reset
// to ones, a latch behind a register and a register behind latches, two latches open on opposite
// levels in a loop through an adder, a latch enabled by a multiplexer of the data, duplicates and
// one that never opens.
std::string latch_design(unsigned w) {
  const std::string r = "[" + std::to_string(w - 1) + ":0]";
  std::ostringstream v;
  v << "module m(input clk, input en, input rst, input ph, input g, input " << r << " d, input " << r << " b,\n"
    << "  output reg " << r << " q, output reg " << r << " p, output reg " << r << " o, output reg " << r << " s,\n"
    << "  output reg " << r << " mm, output reg " << r << " t, output [3:0] cnt, output reg " << r << " dup1,\n"
    << "  output reg " << r << " dup2, output reg " << r << " z);\n"
    << "  always @* if (en) q = d;\n"
    << "  always @* if (rst) p = {" << w << "{1'b1}}; else if (en) p = d ^ b;\n"
    << "  reg " << r << " rr, l;\n"
    << "  always @(posedge clk) rr <= d + b;\n"
    << "  always @* if (ph) l = rr;\n"
    << "  always @(posedge clk) o <= l ^ q;\n"
    << "  always @* if (!ph) mm = s + d;\n"
    << "  always @* if (ph) s = mm;\n"
    << "  wire " << r << " t_next = en ? d : b;\n"
    << "  always @* if (g) t = t_next;\n"
    << "  reg [3:0] c;\n"
    << "  always @(posedge clk) if (rst) c <= 0; else c <= c + {3'b0, q[0]};\n"
    << "  assign cnt = c;\n"
    << "  always @* if (en) dup1 = d & b;\n"
    << "  always @* if (en) dup2 = d & b;\n"
    << "  always @* if (1'b0) z = d;\n"
    << "endmodule\n";
  return v.str();
}

class ExternalLatchRounds : public ::testing::TestWithParam<unsigned> {};

// yosys -> JSON -> gwhost --standard -> JSON: the same function as the imported netlist for gwhost
// equiv, and proven equal to the Verilog by Yosys's equiv_* commands (berkeley-abc cannot judge
// here: the latch pair's loop is a combinational loop once `async2sync` has modelled the latches);
// the same result asked for as BLIF is refused, naming a latch and the way out.
TEST_P(ExternalLatchRounds, StandardRoundsProvenEquivalent) {
  REQUIRE_TOOLS("yosys", "berkeley-abc");
  const unsigned w = GetParam();
  const std::string tool = host_program();
  if (tool.empty()) GTEST_SKIP() << "no host program";
  fs::path dir = scratch_dir();
  gw_write_text(dir / "m.v", latch_design(w));
  GW_RUN_RESULT y = gw_run_in(dir, yosys("read_verilog m.v; hierarchy -top m; proc; flatten; opt_clean; write_json m.json"));
  ASSERT_EQ(y.status, 0) << y.output;
  GW_RUN_RESULT g = gw_run_in(dir, gw_shell_quote(tool) + " --standard --no-summary m.json -o ours.json");
  ASSERT_EQ(g.status, 0) << g.output;
  GW_RUN_RESULT e = gw_run_in(dir, gw_shell_quote(tool) + " equiv m.json ours.json");
  EXPECT_EQ(e.status, 0) << e.output;
  GW_RUN_RESULT q = gw_run_in(dir, yosys("read_verilog m.v; hierarchy -top m; proc; flatten; rename m gold; read_json ours.json; "
                                   "rename m gate; async2sync; equiv_make gold gate equiv; hierarchy -top equiv; "
                                   "equiv_simple -seq 5; equiv_induct -seq 5; equiv_status -assert"));
  EXPECT_EQ(q.status, 0) << q.output;
  GW_RUN_RESULT b = gw_run_in(dir, gw_shell_quote(tool) + " --standard --no-summary m.json -o ours.blif");
  EXPECT_EQ(b.status, 2) << b.output;
  EXPECT_NE(b.output.find("write Yosys JSON instead (-o X.json)"), std::string::npos) << b.output;
  EXPECT_FALSE(fs::exists(dir / "ours.blif"));
}

INSTANTIATE_TEST_SUITE_P(Widths, ExternalLatchRounds, ::testing::Values(1u, 31u, 32u, 33u, 63u, 64u, 65u),
                         [](const ::testing::TestParamInfo<unsigned>& i) { return "w" + std::to_string(i.param); });

// A design with two levels of instances, exported without flattening: the importer flattens it.
// Checked against Icarus Verilog, and sequentially against Yosys's own flattening by `dsec` (the
// register names of the two differ, so `cec` cannot pair the latches).
TEST(ExternalTools, HierarchyIsFlattened) {
  REQUIRE_TOOLS("yosys", "iverilog", "vvp", "berkeley-abc");
  fs::path dir = scratch_dir();
  gw_write_text(dir / "hier.v", R"(module stage(input clk, input [3:0] d, input en, output reg [3:0] q, output [3:0] nq);
  always @(posedge clk) if (en) q <= d + 4'd1;
  assign nq = ~q;
endmodule
module pair(input clk, input [3:0] d, input en, output [3:0] q);
  wire [3:0] mid, unused;
  stage first (.clk(clk), .d(d), .en(en), .q(mid), .nq(unused));
  stage second (.clk(clk), .d(mid), .en(1'b1), .q(q), .nq());
endmodule
module top(input clk, input [3:0] a, input [3:0] b, input en, output [3:0] x, output [3:0] y, output z);
  pair p0 (.clk(clk), .d(a), .en(en), .q(x));
  pair p1 (.clk(clk), .d(b ^ x), .en(!en), .q(y));
  assign z = x == y;
endmodule
)");
  GW_RUN_RESULT r = gw_run_in(dir, yosys(std::string("read_verilog hier.v; hierarchy -top top; proc; opt_clean; write_json hier.json; "
                                               "flatten; ") + k_yosys_to_blif + "; write_blif yosys.blif"));
  ASSERT_EQ(r.status, 0) << r.output;
  std::string json = gw_read_text(dir / "hier.json");
  auto nl = cdb_read_yosys_json(json, (dir / "hier.json").string());
  EXPECT_EQ(cdb_check_netlist(nl.get()), "");
  expect_same_as_icarus(dir, "hier.v", "top", json, *nl, false, {});
  cdb_write_blif_file(nl.get(), (dir / "ours.blif").string());
  expect_ours_equal_to_yosys(dir);
}

// Keep and src through the standard rounds and back into Yosys: a kept wire and a kept register
// bank that nothing reads stay, with their function, as Yosys's opt_clean leaves them; they, the
// ports and the adders carry the source's attributes.
TEST(ExternalTools, KeepAndSrcSurviveTheRoundsAndYosysReadJson) {
  REQUIRE_TOOLS("yosys");
  const std::string tool = host_program();
  if (tool.empty() || !fs::exists(tool)) GTEST_SKIP() << "no host program";
  fs::path dir = scratch_dir();
  gw_write_text(dir / "t.v", R"(module top(input clk, input [3:0] a, input [3:0] b, output [3:0] y, output z);
  (* keep *) wire [3:0] dbg = a ^ b;
  (* keep *) reg [3:0] shadow;
  reg [3:0] r;
  always @(posedge clk) begin
    r <= a + b;
    shadow <= a - b;
  end
  assign y = r;
  assign z = &a;
endmodule
)");
  GW_RUN_RESULT r = gw_run_in(dir, yosys("read_verilog t.v; proc; opt_clean; write_json in.json"));
  ASSERT_EQ(r.status, 0) << r.output;
  r = gw_run_in(dir, gw_shell_quote(tool) + " --standard --no-summary in.json -o out.json");
  ASSERT_EQ(r.status, 0) << r.output;

  const JSON_LITE_VALUE out = json_lite_parse(gw_read_text(dir / "out.json"));
  const JSON_LITE_VALUE* top = out.find("modules")->find("top");
  ASSERT_NE(top, nullptr);
  auto attribute = [](const JSON_LITE_VALUE* owner, const char* name) -> std::string {
    const JSON_LITE_VALUE* a = owner ? owner->find("attributes") : nullptr;
    const JSON_LITE_VALUE* v = a ? a->find(name) : nullptr;
    return v && v->is_string() ? v->get_string() : "";
  };
  const std::string keep_on = "00000000000000000000000000000001";
  const JSON_LITE_VALUE* netnames = top->find("netnames");
  for (unsigned i = 0; i < 4; ++i) {
    for (const char* wire : {"dbg", "shadow"}) {
      const std::string name = std::string(wire) + "[" + std::to_string(i) + "]";
      SCOPED_TRACE(name);
      EXPECT_EQ(attribute(netnames->find(name), "keep"), keep_on);
      EXPECT_EQ(attribute(netnames->find(name), "src").rfind(wire[0] == 'd' ? "t.v:2." : "t.v:3.", 0), 0u);
    }
  }
  EXPECT_EQ(attribute(netnames->find("a"), "src").rfind("t.v:1.", 0), 0u);
  unsigned adders_with_src = 0;
  for (const auto& [name, cell] : top->find("cells")->get_members()) {
    const std::string src = attribute(&cell, "src");
    if (cell.find("type")->get_string() == "$add" && (src.rfind("t.v:6.", 0) == 0 || src.rfind("t.v:7.", 0) == 0))
      ++adders_with_src;
  }
  EXPECT_EQ(adders_with_src, 2u);

  // Yosys keeps the kept wires and what drives them; made ports, they compute a ^ b and, a
  // clock edge later, a - b.
  r = gw_run_in(dir, yosys("read_json out.json; opt_clean; select -assert-count 8 w:* a:keep %i; "
                           "expose w:dbg* w:shadow*; write_json exposed.json"));
  ASSERT_EQ(r.status, 0) << r.output;
  auto nl = cdb_read_yosys_json_file((dir / "exposed.json").string());
  SIM_NETLIST sim(*nl, 1);
  auto pin = [](const char* bus, unsigned i) { return std::string(bus) + "[" + std::to_string(i) + "]"; };
  auto bus = [&](const char* name) {
    uint64_t v = 0;
    for (unsigned i = 0; i < 4; ++i) {
      const int o = sim.find_output(pin(name, i));
      EXPECT_GE(o, 0) << pin(name, i);
      if (o >= 0 && (sim.output_words(static_cast<unsigned>(o))[0] & 1)) v |= 1u << i;
    }
    return v;
  };
  const int clk = sim.find_input("clk");
  ASSERT_GE(clk, 0);
  sim.reset();
  for (unsigned cycle = 0; cycle < 32; ++cycle) {
    const uint64_t a = random_bits(4), b = random_bits(4);
    for (unsigned i = 0; i < 4; ++i) {
      sim.input_words(static_cast<unsigned>(sim.find_input(pin("a", i))))[0] = (a >> i) & 1;
      sim.input_words(static_cast<unsigned>(sim.find_input(pin("b", i))))[0] = (b >> i) & 1;
    }
    sim.settle();
    EXPECT_EQ(bus("dbg"), a ^ b) << "cycle " << cycle;
    sim.input_words(static_cast<unsigned>(clk))[0] = 1;
    sim.settle();
    sim.input_words(static_cast<unsigned>(clk))[0] = 0;
    sim.settle();
    EXPECT_EQ(bus("shadow"), (a - b) & 15) << "cycle " << cycle;
  }
}

// Name bytes that are not UTF-8 go out as the Latin-1 characters of their values: Yosys reads
// the file (its BLIF gives the names back in UTF-8), and the design keeps its function.
TEST(ExternalTools, NamesThatAreNotUtf8AreReadByYosys) {
  REQUIRE_TOOLS("yosys");
  fs::path dir = scratch_dir();
  auto nl = cdb_read_netlist_string("gwn 1\nnetlist \"h\"\ninput 1 \"caf\xE9\"\noutput 2 \"\xFFy\" : ~1.0\nend\n", "l.gwn");
  cdb_write_yosys_json_file(nl.get(), (dir / "l.json").string());
  GW_RUN_RESULT r = gw_run_in(dir, yosys("read_json l.json; select -assert-count 1 i:caf*; write_blif back.blif"));
  ASSERT_EQ(r.status, 0) << r.output;
  auto back = cdb_read_blif_file((dir / "back.blif").string());
  SIM_NETLIST sim(*back, 1);
  const int in = sim.find_input("caf\xC3\xA9"), out = sim.find_output("\xC3\xBFy");
  ASSERT_GE(in, 0);
  ASSERT_GE(out, 0);
  for (uint64_t v : {0ull, ~0ull}) {
    sim.input_words(static_cast<unsigned>(in))[0] = v;
    sim.settle();
    EXPECT_EQ(sim.output_words(static_cast<unsigned>(out))[0], ~v);
  }
}

// ---------------------------------------------------------------------------------------------
// Designs from Verilog through the standard rounds
// ---------------------------------------------------------------------------------------------


// Operators of width w at the word boundaries, read through a 32-bit index where one is taken.
// "logic": bitwise, compare, equality, shift and an in-range part-select, registered; "arith":
// sums and differences, one of them accumulated in a register; "index": a part-select whose
// 32-bit index is added to inside the part-select.
std::string width_design(const std::string& kind, unsigned w) {
  const std::string r = "[" + std::to_string(w - 1) + ":0]";
  std::ostringstream v;
  v << "module m(input clk, input " << r << " a, input " << r << " b, input [31:0] i, output " << r
    << " x, output " << r << " y, output lt, output eq, output [3:0] p);\n";
  v << "  reg " << r << " q = 0;\n";
  if (kind == "logic") {
    v << "  wire [31:0] j = i & 32'd1;\n  wire [" << w + 3 << ":0] ext = {4'b1010, a};\n"
      << "  always @(posedge clk) q <= lt ? a ^ b : q & ~b;\n"
      << "  assign x = q;\n  assign y = (a >> i) | (b << i[4:0]);\n"
      << "  assign lt = $signed(a) < $signed(b);\n  assign eq = a == q;\n  assign p = ext[j +: 4];\n";
  } else if (kind == "arith") {
    v << "  always @(posedge clk) q <= a + b + q;\n"
      << "  assign x = q;\n  assign y = (a - b) ^ (a & ~b);\n"
      << "  assign lt = a < b;\n  assign eq = a + 1'b1 == b;\n  assign p = q[" << (w < 4 ? w - 1 : 3) << ":0];\n";
  } else {
    v << "  wire [" << w + 3 << ":0] ext = {4'b1010, a};\n"
      << "  always @(posedge clk) q <= b;\n"
      << "  assign x = q;\n  assign y = a;\n  assign lt = a < q;\n  assign eq = a == q;\n"
      << "  assign p = ext[(i & 32'd1) + 32'd1 +: 3];\n";
  }
  v << "endmodule\n";
  return v.str();
}

std::vector<ROUNDS_CASE> rounds_cases() {
  std::vector<ROUNDS_CASE> v(std::begin(k_arith_rounds_cases), std::end(k_arith_rounds_cases));
  // Sum bit 0 of an adder equals an XOR that also feeds the adder's upper operand bit.
  v.push_back({"xor_feeding_its_adder", R"(module m(input clk, input [4:0] i1, output [5:0] q);
  wire [1:0] w0 = - i1[1:0];
  wire [1:0] a = i1[2:1] + w0;
  wire [1:0] b = 1'h0 - { w0[1], 1'h0 };
  wire [1:0] c = { a[1], 1'h0 } >= { b[1], 1'h0 };
  wire [1:0] d = 2'h0 + { 1'h0, c[0] };
  wire w2 = { 1'h0, d[0] } == 2'h0;
  reg [5:0] r = 6'h33;
  always @(posedge clk) r <= { 5'h00, !w2 };
  assign q = r;
endmodule
)", true, true});
  for (const char* kind : {"logic", "arith", "index"})
    for (unsigned w : {1u, 31u, 32u, 33u, 63u, 64u, 65u})
      v.push_back({std::string(kind) + "_" + std::to_string(w), width_design(kind, w), true, true});
  return v;
}

void PrintTo(const ROUNDS_CASE& c, std::ostream* os) { *os << c.name; }

class ExternalRounds : public ::testing::TestWithParam<ROUNDS_CASE> {};

// yosys -> JSON -> gwhost --standard -> BLIF, proven equivalent by berkeley-abc to the imported
// input and (where every result is defined) to Yosys's BLIF of the source, and by gwhost equiv
// to the JSON.
TEST_P(ExternalRounds, StandardRoundsProvenEquivalent) {
  REQUIRE_TOOLS("yosys", "berkeley-abc");
  const ROUNDS_CASE& c = GetParam();
  const std::string tool = host_program();
  if (tool.empty()) GTEST_SKIP() << "no host program";
  fs::path dir = scratch_dir();
  gw_write_text(dir / "m.v", std::string(c.verilog) + "\n");
  GW_RUN_RESULT r = gw_run_in(dir, yosys(std::string("read_verilog m.v; hierarchy -top m; proc; flatten; write_json m.json; ") +
                                   k_yosys_to_blif + "; write_blif yosys.blif"));
  ASSERT_EQ(r.status, 0) << r.output;
  GW_RUN_RESULT in = gw_run_in(dir, gw_shell_quote(tool) + " --no-summary m.json -o input.blif");
  ASSERT_EQ(in.status, 0) << in.output;
  GW_RUN_RESULT g = gw_run_in(dir, gw_shell_quote(tool) + " --standard --no-summary m.json -o ours.blif");
  ASSERT_EQ(g.status, 0) << g.output;
  const std::string check = c.registered ? "dsec " : "cec ";
  for (const char* judge : {"input.blif", "yosys.blif"}) {
    if (!c.defined && std::string(judge) == "yosys.blif") continue;
    SCOPED_TRACE(judge);
    GW_RUN_RESULT a = gw_run_in(dir, "berkeley-abc -c " + gw_shell_quote(check + "ours.blif " + judge));
    ASSERT_EQ(a.status, 0) << a.output;
    EXPECT_NE(a.output.find("Networks are equivalent"), std::string::npos) << a.output;
  }
  GW_RUN_RESULT e = gw_run_in(dir, gw_shell_quote(tool) + " equiv m.json ours.blif");
  EXPECT_EQ(e.status, 0) << e.output;
}

INSTANTIATE_TEST_SUITE_P(Designs, ExternalRounds, ::testing::ValuesIn(rounds_cases()),
                         [](const ::testing::TestParamInfo<ROUNDS_CASE>& i) { return i.param.name; });

// ---------------------------------------------------------------------------------------------
// Arithmetic examples mapped onto carry chains
// ---------------------------------------------------------------------------------------------

struct CARRY_CASE {
  const char* example;
  const char* family;  // a one-bit or a two-bit carry family
};
const CARRY_CASE k_carry_cases[] = {
    {"counter", "family_6"},     {"counter", "family_5"},
    {"accumulator", "family_4"}, {"accumulator", "family_6"}, {"accumulator", "family_5"},
    {"adder_tree", "family_4"},  {"adder_tree", "family_6"},  {"adder_tree", "family_5"},
};

class ExternalCarry : public ::testing::TestWithParam<CARRY_CASE> {};

// JSON -> gwhost --standard --family F -> BLIF: the adders are arithmetic cells now, and
// berkeley-abc's dsec proves the result equal to Yosys's own netlist of the Verilog source.
TEST_P(ExternalCarry, ChainsProvenEquivalentToYosys) {
  REQUIRE_TOOLS("yosys", "berkeley-abc");
  const std::string tool = host_program();
  if (tool.empty()) GTEST_SKIP() << "no host program";
  const CARRY_CASE& c = GetParam();
  fs::path dir = scratch_dir();
  ASSERT_NO_FATAL_FAILURE(yosys_blif_of_example(dir, c.example));
  GW_RUN_RESULT g;
  ASSERT_NO_FATAL_FAILURE(standard_rounds_on_example(dir, tool, c.example, c.family, "", &g));
  EXPECT_NE(g.output.find("wys:lcell"), std::string::npos) << g.output;
  // No adder is left: the summary's ADD line, if any, ends with an after-count of 0.
  const size_t add = g.output.find("op:ADD ");
  if (add != std::string::npos) {
    const std::string line = g.output.substr(add, g.output.find('\n', add) - add);
    EXPECT_EQ(line.substr(line.find_last_not_of(' ')), "0") << line;
  }
  expect_ours_equal_to_yosys(dir);
}

INSTANTIATE_TEST_SUITE_P(Designs, ExternalCarry, ::testing::ValuesIn(k_carry_cases),
                         [](const ::testing::TestParamInfo<CARRY_CASE>& i) {
                           return std::string(i.param.example) + "_" + i.param.family;
                         });

// On a family whose first round runs the FASTER script the example counter becomes a counter
// component: the summary shows it, and its BLIF (the component as registers and gates) is proven
// equal to Yosys's netlist of the Verilog source by berkeley-abc's dsec.
TEST(ExternalTools, InferredCounterProvenEquivalentToYosys) {
  REQUIRE_TOOLS("yosys", "berkeley-abc");
  const std::string tool = host_program();
  if (tool.empty()) GTEST_SKIP() << "no host program";
  fs::path dir = scratch_dir();
  ASSERT_NO_FATAL_FAILURE(yosys_blif_of_example(dir, "counter"));
  GW_RUN_RESULT g;
  ASSERT_NO_FATAL_FAILURE(standard_rounds_on_example(dir, tool, "counter", "family_4", "", &g));
  EXPECT_NE(g.output.find("Inferred lpm_counter library function (LPM_WIDTH=8)"), std::string::npos) << g.output;
  const size_t comp = g.output.find("component ");
  ASSERT_NE(comp, std::string::npos) << g.output;
  const std::string line = g.output.substr(comp, g.output.find('\n', comp) - comp);
  EXPECT_EQ(line.substr(line.find_last_not_of(' ')), "1") << line;
  expect_ours_equal_to_yosys(dir);
}

// The same on pellmar families: adders, ternary adds and compares become pellmar arithmetic and
// register cells, and berkeley-abc proves the BLIF equal to Yosys's netlist.
const CARRY_CASE k_plm_carry_cases[] = {
    {"counter", "family_8"},     {"accumulator", "family_8"}, {"adder_tree", "family_8"},
    {"compare_heavy", "family_8"}, {"accumulator", "family_31"}, {"adder_tree", "family_48"},
    {"sum_eight", "family_8"},   {"sum_eight", "family_48"},
};

class ExternalPlmCarry : public ::testing::TestWithParam<CARRY_CASE> {};

TEST_P(ExternalPlmCarry, ChainsProvenEquivalentToYosys) {
  REQUIRE_TOOLS("yosys", "berkeley-abc");
  const std::string tool = host_program();
  if (tool.empty()) GTEST_SKIP() << "no host program";
  const CARRY_CASE& c = GetParam();
  fs::path dir = scratch_dir();
  ASSERT_NO_FATAL_FAILURE(yosys_blif_of_example(dir, c.example));
  GW_RUN_RESULT g;
  ASSERT_NO_FATAL_FAILURE(standard_rounds_on_example(dir, tool, c.example, c.family, "", &g));
  const size_t add = g.output.find("op:ADD ");
  if (add != std::string::npos) {
    EXPECT_NE(g.output.find("wys:lcell "), std::string::npos) << g.output;
    const std::string line = g.output.substr(add, g.output.find('\n', add) - add);
    EXPECT_EQ(line.substr(line.find_last_not_of(' ')), "0") << line;
  }
  // dsec for designs with registers, cec for combinational ones.
  expect_ours_equal_to_yosys(dir, true);
}

INSTANTIATE_TEST_SUITE_P(Designs, ExternalPlmCarry, ::testing::ValuesIn(k_plm_carry_cases),
                         [](const ::testing::TestParamInfo<CARRY_CASE>& i) {
                           return std::string(i.param.example) + "_" + i.param.family;
                         });

// The multiply-accumulate example with opt_unmap_mults on: both multipliers become AND gates and
// adder trees (ternary ones on family_8), the adders pellmar cells, and berkeley-abc's dsec proves
// the BLIF equal to Yosys's netlist of the Verilog source.
TEST(ExternalTools, MultipliersToLogicProvenEquivalentToYosys) {
  REQUIRE_TOOLS("yosys", "berkeley-abc");
  const std::string tool = host_program();
  if (tool.empty()) GTEST_SKIP() << "no host program";
  fs::path dir = scratch_dir();
  ASSERT_NO_FATAL_FAILURE(yosys_blif_of_example(dir, "mac"));
  for (const char* family : {"family_8", "family_31"}) {
    SCOPED_TRACE(family);
    GW_RUN_RESULT g;
    ASSERT_NO_FATAL_FAILURE(standard_rounds_on_example(dir, tool, "mac", family, "-D opt_unmap_mults=on", &g));
    // No multiplier is left: the summary's MULT line ends with an after-count of 0.
    const size_t mult = g.output.find("op:MULT ");
    ASSERT_NE(mult, std::string::npos) << g.output;
    const std::string line = g.output.substr(mult, g.output.find('\n', mult) - mult);
    EXPECT_EQ(line.substr(line.find_last_not_of(' ')), "0") << line;
    expect_ours_equal_to_yosys(dir);
  }
}

// The DSP-cell flow on family_48: the products and their sums become MAC cells, which the BLIF
// writer writes as the multipliers and adders they compute, and berkeley-abc's dsec proves the
// BLIF equal to Yosys's netlist of the Verilog source. (The 18x18 dot products of dot_product.v
// are beyond what dsec decides in a test's time; dot_product_small has their structure at 4x4.)
TEST(ExternalTools, MacCellsProvenEquivalentToYosys) {
  REQUIRE_TOOLS("yosys", "berkeley-abc");
  const std::string tool = host_program();
  if (tool.empty()) GTEST_SKIP() << "no host program";
  for (const char* name : {"dot_product_small", "mac"}) {
    SCOPED_TRACE(name);
    fs::path dir = scratch_dir();
    ASSERT_NO_FATAL_FAILURE(yosys_blif_of_example(dir, name));
    GW_RUN_RESULT g;
    ASSERT_NO_FATAL_FAILURE(standard_rounds_on_example(dir, tool, name, "family_48", "", &g));
    EXPECT_NE(g.output.find("wys:mac"), std::string::npos) << g.output;
    expect_ours_equal_to_yosys(dir);
  }
}

// BLIF as berkeley-abc writes it (an and-inverter graph of two-input covers) reads back to the
// same function.
TEST(ExternalTools, ReadsAbcBlif) {
  REQUIRE_TOOLS("berkeley-abc");
  for (const char* name : {"decoder", "shifter"}) {
    SCOPED_TRACE(name);
    fs::path dir = scratch_dir();
    auto nl = cdb_read_yosys_json_file(example(name, ".json").string());
    cdb_write_blif_file(nl.get(), (dir / "ours.blif").string());
    GW_RUN_RESULT r = gw_run_in(dir, "berkeley-abc -c " + gw_shell_quote("read ours.blif; strash; write_blif abc.blif"));
    ASSERT_EQ(r.status, 0) << r.output;
    auto back = cdb_read_blif_file((dir / "abc.blif").string());
    EXPECT_TRUE(expect_same_function(*nl, *back));
  }
}

// ---------------------------------------------------------------------------------------------
// Parallel sections in helper processes
// ---------------------------------------------------------------------------------------------

class ExternalParallel : public ::testing::TestWithParam<const char*> {};

// BLIF -> gwhost --standard on a family whose first round runs the parallel script, with the
// parallel section on: its partitions run in two helper processes, the result is the netlist of
// the run in this process, and berkeley-abc's dsec proves it, and the LUTs --map makes of it,
// equal to the input.
TEST_P(ExternalParallel, HelperProcessesProvenEquivalent) {
  REQUIRE_TOOLS("berkeley-abc");
  const std::string tool = host_program();
  if (tool.empty()) GTEST_SKIP() << "no host program";
  const std::string name = GetParam();
  fs::path dir = scratch_dir();
  GW_RUN_RESULT in = gw_run_in(dir, gw_shell_quote(tool) + " --convert " + gw_shell_quote(example(name, ".json").string()) +
                                  " -o input.blif");
  ASSERT_EQ(in.status, 0) << in.output;
  const std::string round = gw_shell_quote(tool) + " --standard --family family_8 -D parallel_synthesis=on --no-summary ";
  GW_RUN_RESULT helpers = gw_run_in(dir, round + "--debug-log helpers.log input.blif -o helpers.blif");
  ASSERT_EQ(helpers.status, 0) << helpers.output;
  const std::string log = gw_read_text(dir / "helpers.log");
  for (const char* line : {"To helper 0: Partition    0 is ready", "From helper 0: Helper    0 is done",
                           "To helper 1: Partition    1 is ready", "From helper 1: Helper    1 is done"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
  GW_RUN_RESULT alone = gw_run_in(dir, round + "-D prtl_processes=off input.blif -o alone.blif");
  ASSERT_EQ(alone.status, 0) << alone.output;
  EXPECT_EQ(gw_read_text(dir / "helpers.blif"), gw_read_text(dir / "alone.blif"));
  // The host's LUT mapper after a parallel section: the merged netlist's ids are compact again,
  // so its tables indexed by node id stay the size of the netlist.
  GW_RUN_RESULT mapped = gw_run_in(dir, round + "--map input.blif -o mapped.blif");
  ASSERT_EQ(mapped.status, 0) << mapped.output;
  for (const char* file : {"helpers.blif", "mapped.blif"}) {
    GW_RUN_RESULT a = gw_run_in(dir, "berkeley-abc -c " + gw_shell_quote("dsec " + std::string(file) + " input.blif"));
    ASSERT_EQ(a.status, 0) << a.output;
    EXPECT_NE(a.output.find("Networks are equivalent"), std::string::npos) << file << ": " << a.output;
  }
}

INSTANTIATE_TEST_SUITE_P(Examples, ExternalParallel, ::testing::Values("counter", "accumulator", "fsm", "mux_bank"),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

// ---------------------------------------------------------------------------------------------
// Gated clocks
// ---------------------------------------------------------------------------------------------

// The gated-clock example with the conversion asked for on clk (option 490, STA mode, clk the
// constrained clock): every register ends on clk itself, the report lists both gates as converted,
// and Icarus Verilog running the source agrees with gwhost's JSON (the enables change while the
// clock is low, as the testbench applies inputs).
TEST(ExternalGatedClock, ConvertedExampleMatchesIcarusVerilog) {
  REQUIRE_TOOLS("iverilog", "vvp");
  const std::string tool = host_program();
  if (tool.empty() || !fs::exists(tool)) GTEST_SKIP() << "no host program in this build";
  fs::path dir = scratch_dir();
  GW_RUN_RESULT g = gw_run_in(dir, gw_shell_quote(tool) + " --standard --no-summary -P '490@clk=on' -D tdc_sta_mode=on " +
                                   "-D tdc_clock_pins=clk " + gw_shell_quote(example("gated_clock", ".json").string()) +
                                   " -o ours.json");
  ASSERT_EQ(g.status, 0) << g.output;
  EXPECT_NE(g.output.find("; Gated Clock Conversion Details"), std::string::npos) << g.output;
  EXPECT_NE(g.output.find("$and$gated_clock.v:3$1[0] ; clk ; Yes ;  "), std::string::npos) << g.output;
  EXPECT_NE(g.output.find("$and$gated_clock.v:4$2[0] ; clk ; Yes ;  "), std::string::npos) << g.output;
  EXPECT_NE(g.output.find("Info (19018): Gated clocks are found and converted to use clock enables"), std::string::npos);
  const std::string json = gw_read_text(dir / "ours.json");
  auto nl = cdb_read_yosys_json(json, "ours.json");
  unsigned registers = 0;
  for (CDB_SGATE_NODE* n : nl->get_nodes()) {
    if (n->get_sgate_type() != CDB_SGATE_DFF_ENUM) continue;
    ++registers;
    const CDB_SGATE_OTERM* clk = n->get_input_term(CDB_DFF_CLK)->get_source();
    ASSERT_NE(clk, nullptr);
    EXPECT_EQ(clk->get_my_node()->get_name(), "clk");
    EXPECT_TRUE(n->get_input_term(CDB_DFF_ENA)->is_connected());
  }
  EXPECT_EQ(registers, 8u);
  expect_same_as_icarus(dir, example("gated_clock", ".v").string(), "gated_clock", json, *nl, false, {});
  // Without the option nothing is converted and the report stays empty.
  GW_RUN_RESULT plain = gw_run_in(dir, gw_shell_quote(tool) + " --standard --no-summary " +
                                       gw_shell_quote(example("gated_clock", ".json").string()) + " -o plain.json");
  ASSERT_EQ(plain.status, 0) << plain.output;
  EXPECT_EQ(plain.output.find("Gated Clock Conversion Details"), std::string::npos) << plain.output;
}

// The symmetric FIR example on family 48: each pair of samples that shares a coefficient is
// added in a MAC cell's pre-adder, the constant coefficient sits in the cell's table, and
// berkeley-abc's dsec proves the BLIF equal to Yosys's netlist of the Verilog source.
TEST(ExternalTools, SymmetricFirPreaddersProvenEquivalentToYosys) {
  REQUIRE_TOOLS("yosys", "berkeley-abc");
  const std::string tool = host_program();
  if (tool.empty()) GTEST_SKIP() << "no host program";
  fs::path dir = scratch_dir();
  ASSERT_NO_FATAL_FAILURE(yosys_blif_of_example(dir, "fir_symmetric"));
  GW_RUN_RESULT g;
  ASSERT_NO_FATAL_FAILURE(standard_rounds_on_example(dir, tool, "fir_symmetric", "48", "", &g));
  EXPECT_NE(g.output.find("wys:mac "), std::string::npos) << g.output;
  expect_ours_equal_to_yosys(dir);
  GW_RUN_RESULT n = gw_run_in(dir, gw_shell_quote(tool) + " --standard --no-summary --family 48 " +
                                   gw_shell_quote(example("fir_symmetric", ".json").string()) + " -o ours.gwn");
  ASSERT_EQ(n.status, 0) << n.output;
  const std::string gwn = gw_read_text(dir / "ours.gwn");
  size_t preadders = 0, coefficients = 0;
  for (size_t at = 0; (at = gwn.find("param 4608=\"preadder\"", at)) != std::string::npos; ++at) ++preadders;
  for (size_t at = 0; (at = gwn.find("param 4607=\"coef\"", at)) != std::string::npos; ++at) ++coefficients;
  // All three pairs: each cell takes its pair in the pre-adder and its coefficient in the table.
  EXPECT_EQ(preadders, 3u) << gwn;
  EXPECT_EQ(coefficients, preadders) << gwn;
}

}  // namespace
