// Random netlists of comb gates, 2:1 MUXes, LUTs, registers, constants and constant operators
// through the clean-up steps of the script engine; the simulator checks every one.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cdb_netlist_io.h"
#include "cdb_sgate_sys.h"
#include "gw_equiv.h"
#include "opt_rtl_script.h"
#include "sutil_rand.h"

namespace {

constexpr int FUZZ_NETLISTS = 520;

unsigned draw(unsigned n) { return static_cast<unsigned>(sutil_rand_byte()) % n; }
bool chance(unsigned percent) { return draw(100) < percent; }

// Operator widths: mostly small, often at the word boundaries.
unsigned width() {
  static const unsigned k_widths[] = {1, 2, 3, 31, 32, 33, 63, 64, 65};
  return k_widths[draw(sizeof k_widths / sizeof k_widths[0])];
}

// One random design as netlist text. Comb gates read earlier signals only; registers may read any
// node (their own output included), so feedback loops go through registers.
std::string random_design() {
  std::string text = "gwn 1\nnetlist \"fuzz\"\n";
  const unsigned inputs = 3 + draw(4);
  std::vector<std::string> signals;  // references to node outputs
  unsigned id = 1;
  for (unsigned i = 0; i < inputs; ++i, ++id) {
    text += "input " + std::to_string(id) + " \"i" + std::to_string(i) + "\"\n";
    signals.push_back(std::to_string(id) + ".0");
  }
  const unsigned clk = id++;
  text += "input " + std::to_string(clk) + " \"clk\"\n";
  unsigned gates = 10 + draw(24);
  const unsigned first_gate = id;
  auto any_signal = [&]() -> std::string {
    unsigned r = draw(100);
    if (r < 6) return "VCC";
    if (r < 12) return "GND";
    std::string s = signals[draw(static_cast<unsigned>(signals.size()))];
    return chance(30) ? "~" + s : s;
  };
  auto later_or_any = [&]() -> std::string {  // for register data: any gate of the design
    if (chance(40)) return std::to_string(first_gate + draw(gates)) + ".0";
    return any_signal();
  };
  std::vector<std::string> bodies;  // earlier comb bodies, for planted duplicates
  for (unsigned g = 0; g < gates; ++g, ++id) {
    const std::string sid = std::to_string(id);
    std::string line;
    const unsigned kind = draw(100);
    if (!bodies.empty() && kind < 12) {
      line = bodies[draw(static_cast<unsigned>(bodies.size()))];  // a duplicate of an earlier gate
    } else if (kind < 50) {
      static const char* const k_comb[] = {"and", "or", "xor"};
      line = k_comb[draw(3)];
      line += " :";
      const unsigned n = 1 + draw(4);
      std::string first = any_signal();
      for (unsigned k = 0; k < n; ++k) line += " " + (k > 0 && chance(20) ? first : any_signal());
    } else if (kind < 65) {
      std::string d0 = any_signal(), sel = any_signal();
      std::string d1 = chance(25) ? d0 : chance(20) ? sel : any_signal();
      line = "mux : d0=" + d0 + " d1=" + d1 + " sel=" + sel;
    } else if (kind < 77) {
      const unsigned n = 2 + draw(3);
      unsigned long long mask = 0;
      for (unsigned r = 0; r < (1u << n); ++r) mask |= static_cast<unsigned long long>(draw(2)) << r;
      char buf[32];
      std::snprintf(buf, sizeof buf, "lut mask=0x%llX :", mask);
      line = buf;
      for (unsigned k = 0; k < n; ++k) line += " " + any_signal();
    } else if (kind < 95) {
      std::string d;
      unsigned shape = draw(4);
      if (shape == 0) d = sid + ".0";                  // holds itself
      else if (shape == 1) d = "~" + sid + ".0";       // toggles
      else d = later_or_any();
      line = std::string("dff \"r") + sid + "\"" + (chance(30) ? " powerup=high,has_setting" : "") +
             " : d=" + d + " clk=" + std::to_string(clk) + ".0";
      if (chance(30)) line += " ena=" + any_signal();
      if (chance(10)) line += " sclr=" + any_signal();
    } else if (kind < 97) {
      // A constant operator (folded by sweep_nasty_operators), at a width of the table.
      static const char* const k_ops[] = {"DIV", "MOD", "MULT"};
      const unsigned wa = width(), wb = width();
      line = std::string("op kind=") + k_ops[draw(3)] + "\n  port A in :";
      for (unsigned k = 0; k < wa; ++k) line += draw(2) ? " VCC" : " GND";
      line += "\n  port B in :";
      for (unsigned k = 0; k < wb; ++k) line += draw(2) ? " VCC" : " GND";
      line += "\n  port O out " + std::to_string(wa);
      const std::string kw = line.substr(0, line.find(' '));
      text += kw + " " + sid + line.substr(kw.size()) + "\n";
      signals.push_back(sid + "." + std::to_string(draw(wa)));
      continue;
    } else {
      // An adder or a comparison over signals at a width of the table. An adder may read, in an
      // upper operand bit, the XOR of its own bit-0 operands (its sum bit 0 computes that XOR).
      const unsigned w = width();
      std::vector<std::string> a(w), b(w);
      for (unsigned k = 0; k < w; ++k) {
        a[k] = any_signal();
        b[k] = any_signal();
      }
      const bool add = chance(60);
      if (add && w > 1 && chance(40) && a[0].find('.') != std::string::npos &&
          b[0].find('.') != std::string::npos) {
        text += "xor " + sid + " : " + a[0] + " " + b[0] + "\n";
        signals.push_back(sid + ".0");
        a[1 + draw(w - 1)] = sid + ".0";
        ++id;
        ++gates;
      }
      const std::string oid = std::to_string(id);
      text += "op " + oid + (add ? " kind=ADD\n  port CIN in : GND" : " kind=LESS_THAN\n  port CIN in : VCC");
      text += "\n  port A in :";
      for (const std::string& x : a) text += " " + x;
      text += "\n  port B in :";
      for (const std::string& x : b) text += " " + x;
      text += "\n  port O out " + std::to_string(add ? w : 1) + "\n";
      signals.push_back(oid + "." + std::to_string(add ? draw(w) : 0));
      if (add && w > 1) signals.push_back(oid + ".0");
      continue;
    }
    const std::string kw = line.substr(0, line.find(' '));
    text += kw + " " + sid + line.substr(kw.size()) + "\n";
    if (kw != "dff") bodies.push_back(line);
    signals.push_back(sid + ".0");
  }
  // Outputs: the last signal and about a third of the others, so that most logic is observed.
  unsigned o = 0;
  for (size_t k = inputs; k < signals.size(); ++k, ++id) {
    if (k + 1 != signals.size() && !chance(35)) continue;
    text += "output " + std::to_string(id) + " \"o" + std::to_string(o++) + "\" : " + signals[k] + "\n";
  }
  return text + "end\n";
}

}  // namespace

TEST(CleanupFuzz, RandomNetlistsKeepTheirFunction) {
  sutil_rand_reseed("gatewright clean-up fuzz");
  const std::vector<RTL_SCRIPT_STEP> rows = {
      {"spring_cleaning", "", ""},       {"heavy_cleaning", "", ""},        {"extract_dupe_ops_and_comb", "", ""},
      {"heavy_sweep_pass", "", ""},      {"sweep_nasty_operators", "", ""}, {"stuck_q_feedback", "", ""},
  };
  SIM_EQUIV_OPTIONS options;
  options.m_compare_registers = true;
  options.m_min_vectors = 768;
  options.m_cycles = 16;
  unsigned shrunk = 0;
  for (int n = 0; n < FUZZ_NETLISTS; ++n) {
    const std::string text = random_design();
    SCOPED_TRACE(testing::Message() << "netlist " << n << ":\n" << text);
    CDB_SGATE_HIERARCHY hierarchy("top");
    hierarchy.set_netlist(cdb_read_netlist_string(text, "fuzz").release());
    CDB_SGATE_NETLIST* nl = hierarchy.get_netlist();
    auto before = clone_netlist(*nl);
    auto swept = clone_netlist(*nl);
    swept->prepare_for_use();
    swept->sweep();
    const unsigned gates_before = swept->get_gate_count();
    // One step at a time, so that a step leaving a combinational loop or a dangling input is
    // named.
    for (const RTL_SCRIPT_STEP& row : rows) {
      RTL_SCRIPT script;
      script.process_script(nl, &hierarchy, nullptr, nullptr, SCRIPT_FROM_ARRAY, &row, 1, nullptr, nullptr);
      ASSERT_EQ(cdb_check_netlist(nl), "") << "after " << row.name;
    }
    ASSERT_TRUE(expect_same_function(*before, *nl, options));
    shrunk += nl->get_gate_count() < gates_before;
  }
  // The rules have something to do on a good share of the designs.
  EXPECT_GT(shrunk, static_cast<unsigned>(FUZZ_NETLISTS / 5));
}
