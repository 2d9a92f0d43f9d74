#include "gw_design_fuzz.h"

#include <algorithm>
#include <sstream>
#include <utility>
#include <vector>

namespace {

// A signal the logic may read: its name and width. Outputs of black boxes are marked, so that no
// black-box input reads one directly (the proof tells a black box's inputs from its outputs by
// what drives them).
struct SIGNAL {
  std::string m_name;
  unsigned m_width;
  bool m_from_box;
};

// One port of a black-box module type.
struct BOX_PORT {
  std::string m_name;
  bool m_output;
  unsigned m_width;
};

struct BOX_TYPE {
  std::string m_name;
  std::vector<BOX_PORT> m_ports;
};

class DESIGN_GEN {
 public:
  DESIGN_GEN(std::mt19937& rng, const GW_FUZZ_FEATURES& allow) : m_rng(rng), m_allow(allow) {}

  GW_FUZZ_DESIGN make();

 private:
  unsigned pick(unsigned n) { return static_cast<unsigned>(m_rng() % n); }
  bool chance(unsigned percent) { return pick(100) < percent; }
  std::string fresh(const char* prefix) { return prefix + std::to_string(m_next++); }

  unsigned width();
  std::string constant(unsigned w);
  static std::string range(unsigned w) { return "[" + std::to_string(w - 1) + ":0]"; }
  std::string fit(const SIGNAL& s, unsigned w) const;
  const SIGNAL& any_signal(bool boxes_too);
  std::string operand(unsigned w, bool boxes_too = true, bool constants = true);
  std::string condition(int depth);
  std::string expr(unsigned w, int depth);
  std::string wire(unsigned w, const std::string& value, bool from_box = false);

  void add_registers();
  void add_latch();
  void add_memory();
  void add_black_box();
  void finish_registers();
  void add_outputs(GW_FUZZ_DESIGN* d);

  std::mt19937& m_rng;
  GW_FUZZ_FEATURES m_allow;
  unsigned m_next = 0;
  std::vector<SIGNAL> m_signals;
  std::vector<std::string> m_ports;
  std::ostringstream m_body;
  struct REGISTER {
    std::string m_name;
    unsigned m_width;
    unsigned m_kind;
  };
  std::vector<REGISTER> m_registers;
  std::vector<BOX_TYPE> m_box_types;
  bool m_uses_rst = false, m_uses_arst = false;
};

// Widths that real RTL uses, the word boundaries among them.
unsigned DESIGN_GEN::width() {
  static const unsigned k_widths[] = {1, 1, 2, 3, 4, 5, 7, 8, 8, 9, 12, 16, 17, 24, 31, 32, 33, 48, 63, 64, 65};
  return k_widths[pick(sizeof k_widths / sizeof k_widths[0])];
}

std::string DESIGN_GEN::constant(unsigned w) {
  std::string bits;
  for (unsigned i = 0; i < w; ++i) bits += chance(50) ? '1' : '0';
  return std::to_string(w) + "'b" + bits;
}

// The signal cut or zero-extended to w bits.
std::string DESIGN_GEN::fit(const SIGNAL& s, unsigned w) const {
  if (s.m_width == w) return s.m_name;
  if (s.m_width > w) return s.m_name + (w == 1 ? "[0]" : range(w));
  return "{" + std::to_string(w - s.m_width) + "'b0, " + s.m_name + "}";
}

const SIGNAL& DESIGN_GEN::any_signal(bool boxes_too) {
  for (;;) {
    const SIGNAL& s = m_signals[pick(static_cast<unsigned>(m_signals.size()))];
    if (boxes_too || !s.m_from_box) return s;
  }
}

std::string DESIGN_GEN::operand(unsigned w, bool boxes_too, bool constants) {
  if (constants && chance(6)) return constant(w);
  return fit(any_signal(boxes_too), w);
}

// A one-bit value: a bit of a signal, a comparison or a reduction.
std::string DESIGN_GEN::condition(int depth) {
  // Each random choice is made in a statement of its own: the operands of + are evaluated in an
  // order the compiler chooses, and every build must make the same designs.
  const unsigned w = width();
  const unsigned kind = pick(6);
  switch (kind) {
    case 0: return fit(any_signal(true), 1);
    case 1:
    case 2: {
      const std::string a = expr(w, depth);
      const std::string b = expr(w, depth);
      return "(" + a + (kind == 1 ? " == " : " < ") + b + ")";
    }
    case 3: return "(|" + operand(w, true, false) + ")";
    case 4: return "(^" + operand(w, true, false) + ")";
    default: {
      const std::string a = condition(0);
      const char* op = chance(50) ? " && " : " || ";
      const std::string b = condition(0);
      return "(" + a + op + b + ")";
    }
  }
}

// A w-bit value. Every operand is already w bits wide, so the result is exact modulo 2^w in the
// w-bit context it is assigned in.
std::string DESIGN_GEN::expr(unsigned w, int depth) {
  if (depth <= 0 || chance(25)) return operand(w);
  const int d = depth - 1;
  // One random choice per statement, as in condition().
  auto binary = [&](const char* op) {
    const std::string a = expr(w, d);
    const std::string b = expr(w, d);
    return "(" + a + op + b + ")";
  };
  switch (pick(11)) {
    case 0: return binary(" + ");
    case 1: return binary(" - ");
    case 2: return binary(" & ");
    case 3: return binary(" | ");
    case 4: return binary(" ^ ");
    case 5: return "(~" + expr(w, d) + ")";
    case 6: {
      const std::string c = condition(d);
      const std::string a = expr(w, d);
      const std::string b = expr(w, d);
      return "(" + c + " ? " + a + " : " + b + ")";
    }
    case 7: {
      const std::string a = expr(w, d);
      const char* op = chance(50) ? " << " : " >> ";
      const unsigned by = pick(w + 1);
      return "(" + a + op + std::to_string(by) + ")";
    }
    case 8: {
      const std::string a = expr(w, d);
      const char* op = chance(50) ? " << " : " >> ";
      const std::string by = operand(3);
      return "(" + a + op + by + ")";
    }
    case 9: {
      if (w <= 8) return binary(" * ");
      const std::string a = expr(w, d);
      const std::string b = operand(w);
      return "(" + a + " + " + b + ")";
    }
    default: return w == 1 ? condition(d) : "{" + std::to_string(w - 1) + "'b0, " + condition(d) + "}";
  }
}

// A named wire with the value; it becomes readable.
std::string DESIGN_GEN::wire(unsigned w, const std::string& value, bool from_box) {
  std::string name = fresh("n");
  m_body << "  wire " << range(w) << " " << name << " = " << value << ";\n";
  m_signals.push_back({name, w, from_box});
  return name;
}

// Registers are declared first, so that any logic reads them; their next states are written last.
// Kinds: 0 plain, 1 enable, 2 synchronous reset and enable, 3 asynchronous reset (high),
// 4 asynchronous reset (low) and enable; an odd number of them get a power-up value.
void DESIGN_GEN::add_registers() {
  const unsigned count = 1 + pick(4);
  for (unsigned i = 0; i < count; ++i) {
    REGISTER r{fresh("r"), width(), pick(5)};
    m_uses_rst = m_uses_rst || r.m_kind == 2;
    m_uses_arst = m_uses_arst || r.m_kind >= 3;
    m_body << "  reg " << range(r.m_width) << " " << r.m_name;
    if (chance(30)) m_body << " = " << constant(r.m_width);
    m_body << ";\n";
    m_signals.push_back({r.m_name, r.m_width, false});
    m_registers.push_back(r);
  }
}

void DESIGN_GEN::finish_registers() {
  for (const REGISTER& r : m_registers) {
    const std::string next = expr(r.m_width, 2);
    const std::string reset = constant(r.m_width);
    switch (r.m_kind) {
      case 0: m_body << "  always @(posedge clk) " << r.m_name << " <= " << next << ";\n"; break;
      case 1: m_body << "  always @(posedge clk) if (" << condition(1) << ") " << r.m_name << " <= " << next << ";\n"; break;
      case 2:
        m_body << "  always @(posedge clk)\n    if (rst) " << r.m_name << " <= " << reset << ";\n    else if ("
               << condition(1) << ") " << r.m_name << " <= " << next << ";\n";
        break;
      case 3:
        m_body << "  always @(posedge clk or posedge arst)\n    if (arst) " << r.m_name << " <= " << reset
               << ";\n    else " << r.m_name << " <= " << next << ";\n";
        break;
      default:
        m_body << "  always @(posedge clk or negedge arst)\n    if (!arst) " << r.m_name << " <= " << reset
               << ";\n    else if (" << condition(1) << ") " << r.m_name << " <= " << next << ";\n";
        break;
    }
  }
}

// A latch from an incomplete `always @*`: transparent while a condition holds, or for some values
// of a case, or with an asynchronous reset that wins over its enable.
void DESIGN_GEN::add_latch() {
  const unsigned w = width();
  const std::string q = fresh("l");
  m_body << "  reg " << range(w) << " " << q << ";\n";
  switch (pick(3)) {
    case 0: m_body << "  always @* if (" << condition(1) << ") " << q << " = " << expr(w, 2) << ";\n"; break;
    case 1: {
      const std::string sel = operand(2, true, false);
      m_body << "  always @*\n    case (" << sel << ")\n";
      const unsigned arms = 1 + pick(3);
      for (unsigned a = 0; a < arms; ++a) m_body << "      2'd" << a << ": " << q << " = " << expr(w, 2) << ";\n";
      m_body << "    endcase\n";
      break;
    }
    default:
      m_body << "  always @*\n    if (" << condition(0) << ") " << q << " = " << constant(w) << ";\n    else if ("
             << condition(1) << ") " << q << " = " << expr(w, 2) << ";\n";
      break;
  }
  m_signals.push_back({q, w, false});
}

// A RAM or a ROM of at most 320 bits.
void DESIGN_GEN::add_memory() {
  static const unsigned k_widths[] = {1, 3, 8, 9, 16, 24, 31, 32, 33, 63, 64, 65};
  const unsigned w = k_widths[pick(sizeof k_widths / sizeof k_widths[0])];
  unsigned abits = 1 + pick(4);
  while (abits > 1 && (w << abits) > 320) --abits;
  const unsigned depth = 1u << abits;
  const std::string m = fresh("mem");
  const std::string ra = wire(abits, operand(abits, true, false));
  const std::string rd = m + "_rd";
  const bool rom = chance(30);
  m_body << "  reg " << range(w) << " " << m << "[0:" << depth - 1 << "];\n";
  if (rom && chance(50)) {
    // A case table; proc makes it a ROM.
    const bool sync = chance(50);
    m_body << "  reg " << range(w) << " " << rd << ";\n";
    m_body << (sync ? "  always @(posedge clk)\n" : "  always @*\n") << "    case (" << ra << ")\n";
    const char* assign = sync ? " <= " : " = ";
    for (unsigned a = 0; a + 1 < depth; ++a) m_body << "      " << a << ": " << rd << assign << constant(w) << ";\n";
    m_body << "      default: " << rd << assign << constant(w) << ";\n    endcase\n";
    m_signals.push_back({rd, w, false});
    return;
  }
  if (rom || chance(30)) {
    // Initial contents: a loop for a ROM, listed words for a RAM.
    if (rom) {
      m_body << "  integer " << m << "_i;\n  initial\n    for (" << m << "_i = 0; " << m << "_i < " << depth << "; " << m
             << "_i = " << m << "_i + 1) " << m << "[" << m << "_i] = " << m << "_i * " << 1 + pick(1000) << " + "
             << pick(1000) << ";\n";
    } else {
      m_body << "  initial begin\n";
      for (unsigned a = 0; a < depth; ++a) m_body << "    " << m << "[" << a << "] = " << constant(w) << ";\n";
      m_body << "  end\n";
    }
  }
  // The read: 0 synchronous read-first (beside the write), 1 synchronous write-first (through a
  // registered address), 2 asynchronous.
  const unsigned read = pick(3);
  std::string write;
  if (!rom) {
    const std::string we = wire(1, condition(1));
    const std::string wa = wire(abits, operand(abits, true, false));
    const std::string wd = wire(w, expr(w, 2));
    const unsigned lanes = (w + 7) / 8;
    std::ostringstream s;
    if (lanes == 1) {
      s << "    if (" << we << ") " << m << "[" << wa << "] <= " << wd << ";\n";
    } else {
      const std::string be = wire(lanes, operand(lanes, true, false));
      if (w % 8 == 0 && chance(50)) {
        const std::string i = m + "_lane";
        m_body << "  integer " << i << ";\n";
        s << "    for (" << i << " = 0; " << i << " < " << lanes << "; " << i << " = " << i << " + 1)\n      if (" << we
          << " && " << be << "[" << i << "]) " << m << "[" << wa << "][8*" << i << " +: 8] <= " << wd << "[8*" << i
          << " +: 8];\n";
      } else {
        s << "    if (" << we << ") begin\n";
        for (unsigned l = 0; l < lanes; ++l) {
          const std::string part = "[" + std::to_string(std::min(w, 8 * l + 8) - 1) + ":" + std::to_string(8 * l) + "]";
          s << "      if (" << be << "[" << l << "]) " << m << "[" << wa << "]" << part << " <= " << wd << part << ";\n";
        }
        s << "    end\n";
      }
    }
    write = s.str();
  }
  if (read == 0) {
    const std::string re = chance(50) ? wire(1, condition(1)) : "";
    m_body << "  reg " << range(w) << " " << rd << ";\n  always @(posedge clk) begin\n" << write;
    m_body << "    " << (re.empty() ? "" : "if (" + re + ") ") << rd << " <= " << m << "[" << ra << "];\n";
    m_body << "  end\n";
  } else {
    if (!write.empty()) m_body << "  always @(posedge clk) begin\n" << write << "  end\n";
    std::string address = ra;
    if (read == 1) {
      address = m + "_raq";
      m_body << "  reg " << range(abits) << " " << address << ";\n  always @(posedge clk) " << address << " <= " << ra
             << ";\n";
    }
    m_body << "  wire " << range(w) << " " << rd << " = " << m << "[" << address << "];\n";
  }
  m_signals.push_back({rd, w, false});
}

// An instance of a module the file does not define. Each design has up to two such module types,
// each with its ports fixed at its first instance; the inputs read the logic (never a black-box
// output directly), the outputs become wires.
void DESIGN_GEN::add_black_box() {
  static const char* const k_types[] = {"dual_port_ram", "hard_mult"};
  if (m_box_types.empty() || (m_box_types.size() < 2 && chance(40))) {
    BOX_TYPE t{k_types[m_box_types.size()], {}};
    const unsigned inputs = 1 + pick(3), outputs = 1 + pick(2);
    for (unsigned i = 0; i < inputs; ++i) t.m_ports.push_back({"in" + std::to_string(i), false, width()});
    for (unsigned i = 0; i < outputs; ++i) t.m_ports.push_back({"out" + std::to_string(i), true, width()});
    if (chance(50)) t.m_ports.push_back({"clk", false, 1});
    m_box_types.push_back(t);
  }
  const BOX_TYPE& t = m_box_types[pick(static_cast<unsigned>(m_box_types.size()))];
  std::vector<std::string> outs;
  std::ostringstream connections;
  for (const BOX_PORT& p : t.m_ports) {
    std::string value;
    if (p.m_name == "clk") {
      value = "clk";
    } else if (p.m_output) {
      value = fresh("b");
      m_body << "  wire " << range(p.m_width) << " " << value << ";\n";
      outs.push_back(value);
      m_signals.push_back({value, p.m_width, true});
    } else {
      value = operand(p.m_width, false);
    }
    connections << (connections.tellp() > 0 ? ",\n" : "") << "      ." << p.m_name << "(" << value << ")";
  }
  m_body << "  " << t.m_name << " " << fresh("u") << " (\n" << connections.str() << "\n  );\n";
}

// Output ports: some read the latest values directly, the others are expressions; the planted
// copy inverts bit 0 of the last one.
void DESIGN_GEN::add_outputs(GW_FUZZ_DESIGN* d) {
  std::ostringstream assigns;
  std::string last_name, last_value;
  unsigned last_width = 0;
  const unsigned count = 2 + pick(3);
  for (unsigned i = 0; i < count; ++i) {
    const unsigned w = width();
    const std::string name = "o" + std::to_string(i);
    m_ports.push_back("output " + range(w) + " " + name);
    const std::string value = i == 0 ? fit(m_signals.back(), w) : expr(w, 3);
    if (i + 1 == count) {
      last_name = name;
      last_value = value;
      last_width = w;
    } else {
      assigns << "  assign " << name << " = " << value << ";\n";
    }
  }
  const std::string head = [&] {
    std::string ports;
    for (const std::string& p : m_ports) ports += (ports.empty() ? "    " : ",\n    ") + p;
    return "module fuzz (\n" + ports + "\n);\n";
  }();
  const std::string body = m_body.str() + assigns.str();
  d->m_verilog = head + body + "  assign " + last_name + " = " + last_value + ";\nendmodule\n";
  d->m_planted = head + body + "  assign " + last_name + " = " + last_value + " ^ " + std::to_string(last_width) +
                 "'b1;\nendmodule\n";
}

GW_FUZZ_DESIGN DESIGN_GEN::make() {
  GW_FUZZ_DESIGN d;
  const unsigned inputs = 2 + pick(3);
  for (unsigned i = 0; i < inputs; ++i) {
    const unsigned w = width();
    const std::string name = "i" + std::to_string(i);
    m_ports.push_back("input " + range(w) + " " + name);
    m_signals.push_back({name, w, false});
  }
  add_registers();
  std::vector<unsigned> kinds;
  if (m_allow.m_latches && chance(60)) kinds.insert(kinds.end(), 1 + pick(2), 1);
  if (m_allow.m_memories && chance(60)) kinds.insert(kinds.end(), 1 + pick(2), 2);
  if (m_allow.m_black_boxes && chance(50)) kinds.insert(kinds.end(), 1 + pick(2), 3);
  kinds.insert(kinds.end(), 2 + pick(3), 0);
  // Shuffled by our own draws: std::shuffle's use of the generator differs between libraries.
  for (size_t i = kinds.size(); i > 1; --i) std::swap(kinds[i - 1], kinds[pick(static_cast<unsigned>(i))]);
  for (unsigned k : kinds) {
    switch (k) {
      case 1: add_latch(); d.m_latch = true; break;
      case 2: add_memory(); d.m_memory = true; break;
      case 3: add_black_box(); d.m_black_box = true; break;
      default: {
        const unsigned w = width();
        wire(w, expr(w, 3));
        break;
      }
    }
  }
  finish_registers();
  // The clock and resets come first among the ports.
  std::vector<std::string> controls = {"input clk"};
  if (m_uses_rst) controls.push_back("input rst");
  if (m_uses_arst) controls.push_back("input arst");
  m_ports.insert(m_ports.begin(), controls.begin(), controls.end());
  add_outputs(&d);
  return d;
}

}  // namespace

GW_FUZZ_DESIGN gw_random_design(std::mt19937& rng, const GW_FUZZ_FEATURES& allow) {
  return DESIGN_GEN(rng, allow).make();
}
