// Yosys JSON writer: pins as ports (pins "a[3]" regrouped into buses), registers as Yosys flip-flop
// cells, operators as the word-level cells of the same function, gates and LUTs as gate and $lut
// cells, everything else through the bit-level lowering the BLIF writer uses.
//
// Nets are numbered when the file is written: a net is driven by a cell or an input port, or it
// is a copy of another bit (buffers, operator outputs, bound results), resolved to the driving net
// at the end. An inverted use of a net reads the output of one $_NOT_ cell per net.
#include <algorithm>
#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <sstream>

#include "cdb_yosys_json.h"
#include "sim_netlist.h"

namespace {

using LIT = CDB_LOWER_LIT;
using LITV = std::vector<CDB_LOWER_LIT>;

struct JCONN {
  std::string port;
  LITV bits;
  bool output = false;
  std::string kept = {};  // a black box's port: per bit '.', or the constant written instead of the net
};

struct JCELL {
  std::string name;
  bool hidden = true;
  std::string type;
  std::vector<std::pair<std::string, std::string>> params;  // name, JSON value text
  std::vector<std::pair<std::string, std::string>> attrs;   // name, JSON value text
  std::vector<JCONN> conns;
  bool keep_order = false;  // parameters as given (a black box), not sorted
};

struct JPORT {
  std::string name;
  bool input = true;
  int64_t offset = 0;
  std::vector<const CDB_SGATE_IO*> pins;  // bit 0 first
  std::vector<std::string> bits;          // JSON bit texts, once resolved
};

// The length of the well-formed UTF-8 sequence at s[i] (no overlong forms, surrogates or code
// points past U+10FFFF), or 0 when the byte there starts none.
size_t utf8_length(const std::string& s, size_t i) {
  const unsigned char b = static_cast<unsigned char>(s[i]);
  size_t n;
  unsigned lo = 0x80, hi = 0xBF;  // the range of the second byte
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    lo = b == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
    hi = b == 0xED ? 0x9F : 0xBF;  // no surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    lo = b == 0xF0 ? 0x90 : 0x80;
    hi = b == 0xF4 ? 0x8F : 0xBF;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    const unsigned c = static_cast<unsigned char>(s[i + k]);
    if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF)) return 0;
  }
  return n;
}

// A JSON string. JSON text is Unicode: a byte of a name that is not part of well-formed UTF-8
// is taken as the Latin-1 character of that value and written in UTF-8, so that every reader
// takes the file.
std::string json_string(const std::string& s) {
  std::string o = "\"";
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x80) {
      const size_t n = utf8_length(s, i);
      if (n == 0) {
        o += static_cast<char>(0xC0 | (u >> 6));
        o += static_cast<char>(0x80 | (u & 0x3F));
      } else {
        o.append(s, i, n);
        i += n - 1;
      }
    } else if (c == '"' || c == '\\') {
      o += '\\';
      o += c;
    } else if (u < 0x20) {
      static const char hex[] = "0123456789abcdef";
      o += "\\u00";
      o += hex[u >> 4];
      o += hex[u & 15];
    } else {
      o += c;
    }
  }
  return o + "\"";
}

std::string int_param(int64_t v) { return std::to_string(v); }
std::string bits_param(const std::string& msb_first) { return json_string(msb_first); }

// "a[12]" -> ("a", 12); false when the name is not a base with a non-negative index.
bool split_index(const std::string& name, std::string* base, int64_t* index) {
  if (name.size() < 4 || name.back() != ']') return false;
  size_t open = name.rfind('[');
  if (open == std::string::npos || open == 0 || open + 2 > name.size() - 1) return false;
  int64_t v = 0;
  for (size_t i = open + 1; i + 1 < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9' || v > (int64_t(1) << 40)) return false;
    v = v * 10 + (name[i] - '0');
  }
  if (name[open + 1] == '0' && open + 2 != name.size() - 1) return false;  // no leading zeros
  *base = name.substr(0, open);
  *index = v;
  return true;
}

class YOSYS_JSON_WRITER : public CDB_BIT_LOWERING {
 public:
  YOSYS_JSON_WRITER(const CDB_SGATE_NETLIST* nl, std::ostream& out, std::string file)
      : CDB_BIT_LOWERING(nl, std::move(file)), m_out(out) {}
  void run();

 private:
  enum NET_KIND : uint8_t { NET_NONE, NET_DRIVEN, NET_ALIAS };

  void emit_function(const LITV& ins, uint64_t table, int32_t target) override;
  void emit_and(const LITV& lits, int32_t target) override;
  void bind(int32_t target, LIT value) override;
  void write_register(const CDB_LOWER_REGISTER& r) override;
  void write_latch(const CDB_SGATE_NODE* n);
  // Yosys names hold no white space or control characters.
  std::string legal_name(const std::string& s) const override {
    std::string o = s;
    for (char& c : o)
      if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F) c = '_';
    return o;
  }
  void register_named(int32_t net, bool shared) override {
    m_reg_index[net] = m_reg_nets.size();
    m_reg_nets.push_back({net, shared ? "" : m_names[net], 0});
  }

  void grow(int32_t net) {
    if (static_cast<size_t>(net) >= m_kind.size()) {
      m_kind.resize(m_names.size() + 1, NET_NONE);
      m_alias.resize(m_names.size() + 1);
    }
  }
  int32_t new_net() { return add_name(""); }
  std::string cell_name(const std::string& hint, bool* hidden);
  JCELL& cell(const std::string& type, const std::string& name_hint = "");
  void conn(JCELL& c, const char* port, const LITV& bits, bool output = false);
  LITV cell_out(JCELL& c, const char* port, size_t width);
  static void set_control(JCELL& c, const char* port, const char* polarity, LIT l);

  void write_node(const CDB_SGATE_NODE* n);
  void write_black_box(const CDB_SGATE_BLACK_BOX* box);
  std::string black_box_modules() const;
  void write_comb(const CDB_SGATE_COMB* g);
  void write_operator(const CDB_SGATE_OPERATOR* op);
  void write_ram(const CDB_SGATE_WYSIWYG_RAM_BLOCK* ram);
  std::vector<JPORT> group_ports(const std::vector<const CDB_SGATE_IO*>& pins, bool input) const;

  LIT resolve(LIT l);
  std::string bit_text(LIT l);
  void write_file(const std::vector<JPORT>& ports);
  std::string port_init(const JPORT& p, std::set<int>& given) const;

  std::ostream& m_out;
  std::vector<uint8_t> m_kind;
  std::vector<LIT> m_alias;
  std::vector<JCELL> m_cells;
  uint64_t m_cell_count = 0;
  std::unordered_map<int32_t, int32_t> m_not_of;   // net -> the net of its $_NOT_ cell
  std::unordered_map<int32_t, int64_t> m_bit_of;   // driven net -> bit number in the file
  int64_t m_next_bit = 2;
  struct REG_NET {
    int32_t net;
    std::string name;
    char init;  // '0', '1', or 0 for none
  };
  std::vector<REG_NET> m_reg_nets;
  std::unordered_map<int32_t, size_t> m_reg_index;  // register net -> index into m_reg_nets
  // Wires the source kept: one netname per observed bit, with the wire's attributes.
  struct KEPT_WIRE {
    std::string name;
    LIT bit;
    const std::vector<CDB_BLACK_BOX_VALUE>* attrs;
  };
  std::vector<KEPT_WIRE> m_kept_wires;
  // The source attributes of a wire by its name or, for "w[3]", by "w"; null when it has none.
  const std::vector<CDB_BLACK_BOX_VALUE>* wire_attributes(const std::string& name) const;
  static std::string attribute_text(const std::vector<CDB_BLACK_BOX_VALUE>* attrs, bool after_other);
};

const std::vector<CDB_BLACK_BOX_VALUE>* YOSYS_JSON_WRITER::wire_attributes(const std::string& name) const {
  const auto& wires = m_nl->m_source_attributes.m_wires;
  if (wires.empty()) return nullptr;
  auto it = wires.find(name);
  std::string base;
  int64_t index = 0;
  if (it == wires.end() && split_index(name, &base, &index)) it = wires.find(base);
  return it == wires.end() ? nullptr : &it->second;
}

// The members of an "attributes" object for the attributes (none when null), after other members.
std::string YOSYS_JSON_WRITER::attribute_text(const std::vector<CDB_BLACK_BOX_VALUE>* attrs, bool after_other) {
  std::string t;
  if (!attrs) return t;
  for (const CDB_BLACK_BOX_VALUE& a : *attrs) {
    t += after_other || !t.empty() ? ", " : "";
    t += json_string(a.m_name) + ": " + (a.m_is_string ? json_string(a.m_text) : a.m_text);
  }
  return t;
}

// ---------------------------------------------------------------------------------------------
// Cells and nets
// ---------------------------------------------------------------------------------------------

// Cells and wires share one name space in Yosys: a cell takes its node's name when no pin,
// register or other cell has it, else a hidden name.
std::string YOSYS_JSON_WRITER::cell_name(const std::string& hint, bool* hidden) {
  *hidden = hint.empty() || hint[0] == '$';
  if (!hint.empty() && reserve(hint)) return hint;
  *hidden = true;
  std::string name;
  do {
    name = "$gw$" + std::to_string(m_cell_count++);
  } while (!reserve(name));
  return name;
}

JCELL& YOSYS_JSON_WRITER::cell(const std::string& type, const std::string& name_hint) {
  m_cells.emplace_back();
  JCELL& c = m_cells.back();
  c.type = type;
  c.name = cell_name(name_hint, &c.hidden);
  // A cell named after its node takes the attributes the source gave the node's cell.
  const auto& cells = m_nl->m_source_attributes.m_cells;
  if (c.name == name_hint && !cells.empty())
    if (auto it = cells.find(c.name); it != cells.end())
      for (const CDB_BLACK_BOX_VALUE& a : it->second)
        c.attrs.emplace_back(a.m_name, a.m_is_string ? json_string(a.m_text) : a.m_text);
  return c;
}

void YOSYS_JSON_WRITER::conn(JCELL& c, const char* port, const LITV& bits, bool output) {
  c.conns.push_back({port, bits, output});
  if (!output) return;
  for (LIT l : bits) {
    CDB_ASSERT(!l.is_const() && !l.inv);
    grow(l.net);
    CDB_ASSERT(m_kind[l.net] == NET_NONE);
    m_kind[l.net] = NET_DRIVEN;
  }
}

// Fresh nets for an output port of `width` bits.
LITV YOSYS_JSON_WRITER::cell_out(JCELL& c, const char* port, size_t width) {
  LITV v;
  for (size_t i = 0; i < width; ++i) v.push_back({new_net(), false});
  conn(c, port, v, true);
  return v;
}

// A control input: its net with the polarity parameter that undoes its inversion.
void YOSYS_JSON_WRITER::set_control(JCELL& c, const char* port, const char* polarity, LIT l) {
  bool active_high = l.is_const() || !l.inv;
  if (!l.is_const()) l.inv = false;
  c.conns.push_back({port, {l}, false});
  c.params.emplace_back(polarity, int_param(active_high ? 1 : 0));
}

void YOSYS_JSON_WRITER::bind(int32_t target, LIT value) {
  grow(target);
  if (!value.is_const()) grow(value.net);
  CDB_ASSERT(m_kind[target] == NET_NONE);
  if (value.net == target) {
    // A net that carries itself (a buffer on its own output): no driver, it reads as 0.
    return;
  }
  m_kind[target] = NET_ALIAS;
  m_alias[target] = value;
}

// Follows copies to the driving net or a constant, and points every copy on the way at the answer.
LIT YOSYS_JSON_WRITER::resolve(LIT l) {
  std::vector<std::pair<int32_t, bool>> path;  // net, inversion accumulated before it
  LIT cur = l;
  while (!cur.is_const()) {
    uint8_t k = static_cast<size_t>(cur.net) < m_kind.size() ? m_kind[cur.net] : uint8_t(NET_NONE);
    if (k == NET_DRIVEN) break;
    if (k == NET_NONE) {
      cur = {-1, cur.inv};  // undriven: 0, as the simulator reads it
      break;
    }
    if (path.size() > m_kind.size()) fail(nullptr, "a loop of buffers that nothing drives");
    path.emplace_back(cur.net, cur.inv);
    LIT a = m_alias[cur.net];
    cur = {a.net, a.inv != cur.inv};
  }
  for (auto& [net, inv] : path) m_alias[net] = {cur.net, cur.inv != inv};
  return cur;
}

std::string YOSYS_JSON_WRITER::bit_text(LIT l) {
  LIT r = resolve(l);
  if (r.is_const()) return r.inv ? "\"1\"" : "\"0\"";
  int32_t net = r.net;
  if (r.inv) {
    auto it = m_not_of.find(r.net);
    if (it == m_not_of.end()) {
      JCELL& c = cell("$_NOT_");
      conn(c, "A", {{r.net, false}});
      int32_t out = cell_out(c, "Y", 1)[0].net;
      it = m_not_of.emplace(r.net, out).first;
    }
    net = it->second;
  }
  auto b = m_bit_of.find(net);
  if (b == m_bit_of.end()) b = m_bit_of.emplace(net, m_next_bit++).first;
  return std::to_string(b->second);
}

// ---------------------------------------------------------------------------------------------
// Logic
// ---------------------------------------------------------------------------------------------

void YOSYS_JSON_WRITER::emit_function(const LITV& ins, uint64_t table, int32_t target) {
  const unsigned k = static_cast<unsigned>(ins.size());
  static const std::pair<uint64_t, const char*> k_two[] = {
      {0x8, "$_AND_"}, {0xE, "$_OR_"}, {0x6, "$_XOR_"}, {0x7, "$_NAND_"}, {0x1, "$_NOR_"}, {0x9, "$_XNOR_"}};
  if (k == 2)
    for (auto& [t, type] : k_two)
      if (table == t) {
        JCELL& c = cell(type);
        conn(c, "A", {ins[0]});
        conn(c, "B", {ins[1]});
        conn(c, "Y", {{target, false}}, true);
        return;
      }
  if (k == 3 && table == 0xCA) {
    JCELL& c = cell("$_MUX_");
    conn(c, "A", {ins[0]});
    conn(c, "B", {ins[1]});
    conn(c, "S", {ins[2]});
    conn(c, "Y", {{target, false}}, true);
    return;
  }
  JCELL& c = cell("$lut");
  std::string bits;
  for (size_t r = size_t(1) << k; r-- > 0;) bits += ((table >> r) & 1) ? '1' : '0';
  c.params.emplace_back("WIDTH", int_param(k));
  c.params.emplace_back("LUT", bits_param(bits));
  conn(c, "A", ins);
  conn(c, "Y", {{target, false}}, true);
}

void YOSYS_JSON_WRITER::emit_and(const LITV& lits, int32_t target) {
  JCELL& c = cell("$reduce_and");
  c.params = {{"A_SIGNED", "0"}, {"A_WIDTH", int_param(static_cast<int64_t>(lits.size()))}, {"Y_WIDTH", "1"}};
  conn(c, "A", lits);
  conn(c, "Y", {{target, false}}, true);
}

// Comb gates: two-input gates as gate cells, wider ones as reductions.
void YOSYS_JSON_WRITER::write_comb(const CDB_SGATE_COMB* g) {
  LITV ins;
  for (const CDB_SGATE_ITERM* t : g->iterms()) ins.push_back(lit(t));
  const int32_t y = m_oterm_net.at(g->get_single_oterm());
  const CDB_COMB_TYPE type = g->get_comb_type();
  const bool nand = type != CDB_COMB_AND && type != CDB_COMB_OR && type != CDB_COMB_XOR;
  if (ins.size() < 2) {
    LIT v = ins.empty() ? (type == CDB_COMB_AND ? k_one : k_zero) : ins[0];
    if (nand && !ins.empty()) v = ~v;
    bind(y, v);
    return;
  }
  if (ins.size() == 2) {
    const char* t = type == CDB_COMB_AND ? "$_AND_" : type == CDB_COMB_OR ? "$_OR_" : type == CDB_COMB_XOR ? "$_XOR_" : "$_NAND_";
    JCELL& c = cell(t);
    conn(c, "A", {ins[0]});
    conn(c, "B", {ins[1]});
    conn(c, "Y", {{y, false}}, true);
    return;
  }
  const char* t = type == CDB_COMB_OR ? "$reduce_or" : type == CDB_COMB_XOR ? "$reduce_xor" : "$reduce_and";
  JCELL& c = cell(t);
  c.params = {{"A_SIGNED", "0"}, {"A_WIDTH", int_param(static_cast<int64_t>(ins.size()))}, {"Y_WIDTH", "1"}};
  conn(c, "A", ins);
  if (!nand) {
    conn(c, "Y", {{y, false}}, true);
    return;
  }
  LIT r = cell_out(c, "Y", 1)[0];
  bind(y, ~r);
}

// Operators whose function a Yosys cell has exactly; the others through the bit-level lowering.
// Operands are extended here to the widths the operator uses, so the cells are unsigned where
// the extension already carries the sign.
void YOSYS_JSON_WRITER::write_operator(const CDB_SGATE_OPERATOR* op) {
  const unsigned kind = op->get_oper_type();
  const bool sgn = op->is_signed();
  LITV a = port_lits(op, CDB_OPER_PORT_TYPE_A), b = port_lits(op, CDB_OPER_PORT_TYPE_B);
  LITV cin_v = port_lits(op, CDB_OPER_PORT_TYPE_CIN);
  LIT cin = cin_v.empty() ? k_zero : cin_v[0];
  CDB_SGATE_OPER_PORT_ENTRY* po = op->get_port(CDB_OPER_PORT_TYPE_O);
  const size_t w = po ? po->get_width() : 0;
  const std::string name = op->get_name();
  auto binary = [&](const char* type, const LITV& x, const LITV& y, size_t wy, bool is_signed) {
    JCELL& c = cell(type, name);
    c.params = {{"A_SIGNED", int_param(is_signed)}, {"A_WIDTH", int_param(static_cast<int64_t>(x.size()))},
                {"B_SIGNED", int_param(is_signed)}, {"B_WIDTH", int_param(static_cast<int64_t>(y.size()))},
                {"Y_WIDTH", int_param(static_cast<int64_t>(wy))}};
    conn(c, "A", x);
    conn(c, "B", y);
    return cell_out(c, "Y", wy);
  };
  // Operands extended to at least the result's width give the same result read signed or
  // unsigned; such a cell is written signed when an operand ends in copies of its sign, so that
  // Yosys narrows the copies (it narrows constant zeros on top either way).
  auto sign_copies = [](const LITV& x) { return x.size() >= 2 && x.back() == x[x.size() - 2] && !x.back().is_const(); };
  auto read_signed = [&](const LITV& x, const LITV& y) { return sign_copies(x) || sign_copies(y); };
  switch (kind) {
    case CDB_OPER_ADDITION:
    case CDB_OPER_ADDSUB: {
      // A + B + cin over n = max(w_A, w_B, w_O) bits, the carry-out from bit n-1; subtraction is
      // A - B - cin, its carry-out A + NOT B + NOT cin.
      bool sub = false;
      if (kind == CDB_OPER_ADDSUB) {
        LITV as = port_lits(op, CDB_OPER_PORT_TYPE_ADDSUB);
        LIT s = as.empty() ? k_one : ~as[0];
        if (!s.is_const()) break;
        sub = s.inv;
      }
      const size_t n = std::max({a.size(), b.size(), w});
      if (n == 0) break;
      CDB_SGATE_OPER_PORT_ENTRY* pc = op->get_port(CDB_OPER_PORT_TYPE_COUT);
      const bool carry = pc && pc->get_width() > 0;
      LITV ae = extend(a, n, sgn), be = extend(b, n, sgn);
      LITV sum;
      if (sub && !carry) {
        sum = binary("$sub", ae, be, w, read_signed(ae, be));
        if (!(cin == k_zero)) sum = binary("$sub", sum, {cin}, w, false);
      } else {
        if (sub) {
          for (LIT& l : be) l = ~l;
          cin = ~cin;
        }
        const size_t wy = carry ? n + 1 : w;
        sum = binary("$add", ae, be, wy, !carry && read_signed(ae, be));
        if (!(cin == k_zero)) sum = binary("$add", sum, {cin}, wy, false);
      }
      bind_outputs(op, CDB_OPER_PORT_TYPE_O, LITV(sum.begin(), sum.begin() + static_cast<long>(w)));
      bind_outputs(op, CDB_OPER_PORT_TYPE_COUT, carry ? LITV{sum[n]} : LITV{});
      return;
    }
    case CDB_OPER_MULTIPLY: {
      if (w == 0) break;
      LITV ae = extend(a, w, sgn), be = extend(b, w, sgn);
      bind_outputs(op, CDB_OPER_PORT_TYPE_O, binary("$mul", ae, be, w, read_signed(ae, be)));
      return;
    }
    case CDB_OPER_LESS_THAN:
    case CDB_OPER_EQUAL: {
      // LESS_THAN is A < B + cin: $lt with no carry-in, $le with a carry-in of 1.
      const size_t wi = std::max(a.size(), b.size());
      if (wi == 0 || (kind == CDB_OPER_LESS_THAN && !cin.is_const())) break;
      const char* type = kind == CDB_OPER_EQUAL ? "$eq" : cin.inv ? "$le" : "$lt";
      bind_outputs(op, CDB_OPER_PORT_TYPE_O, binary(type, extend(a, wi, sgn), extend(b, wi, sgn), 1, sgn));
      return;
    }
    case CDB_OPER_SHIFT_LEFT:
    case CDB_OPER_SHIFT_RIGHT: {
      // Zero fill: $shl and $shr. A right shift filling with another bit is a signed $sshr of
      // the data with that bit on top. A left shift filling with other bits is lowered.
      LITV dist = port_lits(op, CDB_OPER_PORT_TYPE_DIST);
      if (dist.empty() || a.empty() || w == 0) break;
      const bool left = kind == CDB_OPER_SHIFT_LEFT;
      if (left && !(cin == k_zero)) break;
      const char* type = left ? "$shl" : "$shr";
      LITV data = a;
      bool arith = !(cin == k_zero);
      if (arith) {
        type = "$sshr";
        if (!(cin == a.back())) data.push_back(cin);
      }
      JCELL& c = cell(type, name);
      c.params = {{"A_SIGNED", int_param(arith)}, {"A_WIDTH", int_param(static_cast<int64_t>(data.size()))},
                  {"B_SIGNED", "0"}, {"B_WIDTH", int_param(static_cast<int64_t>(dist.size()))},
                  {"Y_WIDTH", int_param(static_cast<int64_t>(w))}};
      conn(c, "A", data);
      conn(c, "B", dist);
      bind_outputs(op, CDB_OPER_PORT_TYPE_O, cell_out(c, "Y", w));
      return;
    }
    case CDB_OPER_MUX: {
      // data[select], 0 beyond the data: a $bmux over the data padded to 2^s bits.
      if (a.empty() || a.size() > 12) break;
      LITV data = b;
      data.resize(size_t(1) << a.size(), k_zero);
      JCELL& c = cell("$bmux", name);
      c.params = {{"S_WIDTH", int_param(static_cast<int64_t>(a.size()))}, {"WIDTH", "1"}};
      conn(c, "A", data);
      conn(c, "S", a);
      bind_outputs(op, CDB_OPER_PORT_TYPE_O, cell_out(c, "Y", 1));
      return;
    }
    case CDB_OPER_SELECT: {
      // OR over the pairs of (select AND data); a don't care with no select line active is 0.
      const size_t k = std::min(a.size(), b.size());
      if (k == 0) break;
      LITV sa(a.begin(), a.begin() + static_cast<long>(k)), sb(b.begin(), b.begin() + static_cast<long>(k));
      JCELL& c = cell("$and", name);
      c.params = {{"A_SIGNED", "0"}, {"A_WIDTH", int_param(static_cast<int64_t>(k))}, {"B_SIGNED", "0"},
                  {"B_WIDTH", int_param(static_cast<int64_t>(k))}, {"Y_WIDTH", int_param(static_cast<int64_t>(k))}};
      conn(c, "A", sa);
      conn(c, "B", sb);
      LITV terms = cell_out(c, "Y", k);
      JCELL& r = cell("$reduce_or");
      r.params = {{"A_SIGNED", "0"}, {"A_WIDTH", int_param(static_cast<int64_t>(k))}, {"Y_WIDTH", "1"}};
      conn(r, "A", terms);
      bind_outputs(op, CDB_OPER_PORT_TYPE_O, cell_out(r, "Y", 1));
      return;
    }
    case CDB_OPER_DECODE: {
      // O[k] = (A == k): a one shifted left by A.
      if (a.empty() || w == 0) break;
      JCELL& c = cell("$shl", name);
      c.params = {{"A_SIGNED", "0"}, {"A_WIDTH", "1"}, {"B_SIGNED", "0"},
                  {"B_WIDTH", int_param(static_cast<int64_t>(a.size()))}, {"Y_WIDTH", int_param(static_cast<int64_t>(w))}};
      conn(c, "A", {k_one});
      conn(c, "B", a);
      bind_outputs(op, CDB_OPER_PORT_TYPE_O, cell_out(c, "Y", w));
      return;
    }
    case CDB_OPER_BUSMUX: {
      if (w == 0) break;
      LITV sel = port_lits(op, CDB_OPER_PORT_TYPE_SEL);
      JCELL& c = cell("$mux", name);
      c.params = {{"WIDTH", int_param(static_cast<int64_t>(w))}};
      conn(c, "A", extend(a, w, false));  // narrower operands read 0 above their bits, signed or not
      conn(c, "B", extend(b, w, false));
      conn(c, "S", {sel.empty() ? k_zero : sel[0]});
      bind_outputs(op, CDB_OPER_PORT_TYPE_O, cell_out(c, "Y", w));
      return;
    }
    default:
      break;
  }
  lower_operator(op);
}

// A register as one flip-flop cell. Its Q net holds the value the fanouts see, so an output
// inversion is moved into the register: the data, load data, reset values and power-up level are
// inverted and asynchronous clear and preset swap roles. The asynchronous controls pick the cell:
// one of clear or preset alone $adff, load alone $aldff, anything else $dffsr with the set and
// clear the controls make (clear wins over preset, preset over load). A synchronous clear without
// other controls makes $sdff ($sdffce with an enable: the clear acts on enabled edges only); other
// synchronous controls go into the data logic. A register with a constant clock holds its state.
void YOSYS_JSON_WRITER::write_register(const CDB_LOWER_REGISTER& r) {
  const bool qi = r.m_q_inv;
  auto vis = [&](LIT l) { return qi ? ~l : l; };
  const LIT state{r.m_q, false};
  const bool has_clr = !(r.m_aclr == k_zero), has_pre = !(r.m_preset == k_zero), has_al = !(r.m_aload == k_zero);
  const bool clocked = !r.m_clk.is_const();
  const bool has_en = clocked && !(r.m_ena == k_one);
  const bool async = has_clr || has_pre || has_al;
  const bool srst_cell = clocked && !async && r.m_sload == k_zero && !(r.m_sclr == k_zero);
  LIT d;
  if (!clocked) d = state;
  else if (srst_cell) d = vis(r.m_d);
  else d = vis(sync_next(r));

  std::string type;
  if (!async) type = srst_cell ? (has_en ? "$sdffce" : "$sdff") : (has_en ? "$dffe" : "$dff");
  else if (!has_al && has_clr != has_pre) type = has_en ? "$adffe" : "$adff";
  else if (has_al && !has_clr && !has_pre) type = has_en ? "$aldffe" : "$aldff";
  else type = has_en ? "$dffsre" : "$dffsr";
  // The set and clear of the general form are built first: building gates adds cells, which
  // would move the register's cell under the reference below.
  const bool general = async && type != "$adff" && type != "$adffe" && type != "$aldff" && type != "$aldffe";
  LIT set, clr;
  if (general && !has_al) {
    set = qi ? r.m_aclr : r.m_preset;
    clr = qi ? and2(r.m_preset, ~r.m_aclr) : r.m_aclr;
  } else if (general) {
    // The visible value each combination of (aclr, preset, aload, load data) forces.
    uint64_t t1 = 0, t0 = 0;
    for (unsigned row = 0; row < 16; ++row) {
      bool aclr = row & 1, preset = row & 2, aload = row & 4, data = row & 8;
      int forced = aclr ? 0 : preset ? 1 : aload ? int(data) : -1;
      if (forced < 0) continue;
      if ((forced == 1) != qi) t1 |= 1ull << row;
      else t0 |= 1ull << row;
    }
    LITV ins = {r.m_aclr, r.m_preset, r.m_aload, r.m_load_data};
    set = func(ins, t1);
    clr = func(ins, t0);
  }
  JCELL& c = cell(type, m_names[r.m_q]);
  c.params.emplace_back("WIDTH", "1");
  set_control(c, "CLK", "CLK_POLARITY", r.m_clk);
  conn(c, "D", {d});
  if (has_en) set_control(c, "EN", "EN_POLARITY", r.m_ena);
  if (srst_cell) {
    set_control(c, "SRST", "SRST_POLARITY", r.m_sclr);
    c.params.emplace_back("SRST_VALUE", bits_param(qi ? "1" : "0"));
  }
  if (type == "$adff" || type == "$adffe") {
    set_control(c, "ARST", "ARST_POLARITY", has_clr ? r.m_aclr : r.m_preset);
    c.params.emplace_back("ARST_VALUE", bits_param(has_clr == qi ? "1" : "0"));
  } else if (type == "$aldff" || type == "$aldffe") {
    set_control(c, "ALOAD", "ALOAD_POLARITY", r.m_aload);
    conn(c, "AD", {vis(r.m_load_data)});
  } else if (general) {
    set_control(c, "SET", "SET_POLARITY", set);
    set_control(c, "CLR", "CLR_POLARITY", clr);
  }
  conn(c, "Q", {state}, true);
  char init = 0;
  if (r.m_init == '0' || r.m_init == '1') init = (r.m_init == '1') != qi ? '1' : '0';
  else if (qi) init = '1';  // a don't care reads as a low state: the visible value starts high
  auto it = m_reg_index.find(r.m_q);
  if (it != m_reg_index.end()) m_reg_nets[it->second].init = init;
}

// A latch as one one-bit latch cell named after it: $dlatch, $adlatch with a clear or a preset
// alone, $dlatchsr with both. Its Q net holds the value the fanouts see, so an output inversion is
// moved into the cell: inverted data, clear and preset swapped (an AND keeps clear's priority
// when both are in use) and a power-up level of 1, written as the Q wire's init.
void YOSYS_JSON_WRITER::write_latch(const CDB_SGATE_NODE* n) {
  const CDB_SGATE_OTERM* q = n->get_single_oterm();
  if (!q) return;
  const bool qi = q->is_inverted();
  const int32_t net = m_oterm_net.at(q);
  const LIT d = lit(n->get_input_term(0)), en = lit(n->get_input_term(1));
  const LIT aclr = lit(n->get_input_term(2)), preset = lit(n->get_input_term(3));
  const bool has_clr = !(aclr == k_zero), has_pre = !(preset == k_zero);
  LIT set, clr;
  if (has_clr && has_pre) {
    set = qi ? aclr : preset;
    clr = qi ? and2(preset, ~aclr) : aclr;
  }
  const char* type = !has_clr && !has_pre ? "$dlatch" : has_clr != has_pre ? "$adlatch" : "$dlatchsr";
  JCELL& c = cell(type, m_names[net]);
  c.params.emplace_back("WIDTH", "1");
  set_control(c, "EN", "EN_POLARITY", en);
  conn(c, "D", {qi ? ~d : d});
  if (has_clr != has_pre) {
    set_control(c, "ARST", "ARST_POLARITY", has_clr ? aclr : preset);
    c.params.emplace_back("ARST_VALUE", bits_param(has_clr == qi ? "1" : "0"));
  } else if (has_clr) {
    set_control(c, "SET", "SET_POLARITY", set);
    set_control(c, "CLR", "CLR_POLARITY", clr);
  }
  conn(c, "Q", {{net, false}}, true);
  auto it = m_reg_index.find(net);
  if (it != m_reg_index.end()) m_reg_nets[it->second].init = qi ? '1' : '0';
}

// A black box goes back as the cell it came as: its instance name, module, parameters, attributes,
// port directions and connections, constants where the source had them.
void YOSYS_JSON_WRITER::write_black_box(const CDB_SGATE_BLACK_BOX* box) {
  auto value = [](const CDB_BLACK_BOX_VALUE& v) { return v.m_is_string ? json_string(v.m_text) : v.m_text; };
  JCELL& c = cell(box->get_module(), box->get_name());
  c.keep_order = true;
  for (const CDB_BLACK_BOX_VALUE& v : box->m_params) c.params.emplace_back(v.m_name, value(v));
  for (const CDB_BLACK_BOX_VALUE& v : box->m_attrs) c.attrs.emplace_back(v.m_name, value(v));
  for (const CDB_BLACK_BOX_PORT& p : box->ports()) {
    JCONN jc;
    jc.port = p.m_name;
    jc.output = p.m_output;
    jc.kept.assign(p.m_width, '.');
    for (unsigned b = 0; b < p.m_width; ++b) {
      if (p.m_output) {
        const CDB_SGATE_OTERM* o = box->get_output_term(p.m_first + b);
        if (p.kept(b) != '.' && !o->has_fanout()) {
          jc.kept[b] = p.kept(b);
          jc.bits.push_back(k_zero);
          continue;
        }
        const int32_t net = m_oterm_net.at(o);
        grow(net);
        m_kind[net] = NET_DRIVEN;
        jc.bits.push_back({net, false});
      } else {
        const CDB_SGATE_ITERM* t = box->get_input_term(p.m_first + b);
        if (p.kept(b) != '.' && !t->get_source() && !t->is_tied()) jc.kept[b] = p.kept(b);
        jc.bits.push_back(lit(t));
      }
    }
    c.conns.push_back(std::move(jc));
  }
}

// The modules of the black boxes, declared as blackbox modules with the ports of their instances
// (Yosys's hierarchy check wants every cell's module). A module whose instances differ in their
// ports (a parameterised one) is left undeclared: a declaration would make Yosys resize them.
std::string YOSYS_JSON_WRITER::black_box_modules() const {
  std::map<std::string, const CDB_SGATE_BLACK_BOX*> first;
  std::set<std::string> differ;
  std::vector<std::string> order;
  for (auto it = m_nl->begin_node_list(); it != m_nl->end_node_list(); ++it) {
    const CDB_SGATE_BLACK_BOX* box = cdb_cast_to_black_box(*it);
    if (!box) continue;
    auto [f, fresh] = first.emplace(box->get_module(), box);
    if (fresh) {
      order.push_back(box->get_module());
      continue;
    }
    const auto& a = f->second->ports();
    const auto& b = box->ports();
    bool same = a.size() == b.size();
    for (size_t i = 0; same && i < a.size(); ++i)
      same = a[i].m_name == b[i].m_name && a[i].m_output == b[i].m_output && a[i].m_width == b[i].m_width;
    if (!same) differ.insert(box->get_module());
  }
  std::ostringstream out;
  for (const std::string& m : order) {
    if (differ.count(m)) continue;
    out << ",\n    " << json_string(m) << ": {\n"
        << "      \"attributes\": {\"blackbox\": \"00000000000000000000000000000001\"},\n";
    const CDB_SGATE_BLACK_BOX* box = first.at(m);
    if (!box->m_params.empty()) {
      out << "      \"parameter_default_values\": {";
      for (size_t i = 0; i < box->m_params.size(); ++i) {
        const CDB_BLACK_BOX_VALUE& v = box->m_params[i];
        out << (i ? ", " : "") << json_string(v.m_name) << ": " << (v.m_is_string ? json_string(v.m_text) : v.m_text);
      }
      out << "},\n";
    }
    out << "      \"ports\": {";
    int64_t bit = 2;
    const auto& ports = box->ports();
    for (size_t i = 0; i < ports.size(); ++i) {
      out << (i ? ",\n" : "\n") << "        " << json_string(ports[i].m_name) << ": {\"direction\": \""
          << (ports[i].m_output ? "output" : "input") << "\", \"bits\": [";
      for (unsigned b = 0; b < ports[i].m_width; ++b) out << (b ? ", " : "") << bit++;
      out << "]}";
    }
    out << "\n      },\n      \"cells\": {},\n      \"netnames\": {}\n    }";
  }
  return out.str();
}

// A RAM block is one $mem_v2 cell with every setting as its parameters; the ports are written bit
// 0 first, port after port, as the cell takes them.
void YOSYS_JSON_WRITER::write_ram(const CDB_SGATE_WYSIWYG_RAM_BLOCK* ram) {
  // The settings are written as they stand: a value of the wrong length would give a cell Yosys
  // reads with its bits shifted between the ports.
  if (const std::string problem = ram->check(); !problem.empty()) fail(ram, problem);
  if (ram->uses_clock_ports())
    fail(ram, "its clocks are on clock ports (the device view of the clock passes), which $mem_v2 does not have");
  const unsigned w = ram->get_width(), ab = ram->get_abits();
  const size_t nw = ram->m_write_ports.size(), nr = ram->m_read_ports.size();
  JCELL& c = cell("$mem_v2", ram->get_name());
  // A setting of no bits (no read or no write ports) is one 0 bit, as Yosys writes and checks it.
  auto bits = [](const std::string& lsb_first) {
    return bits_param(lsb_first.empty() ? std::string("0") : std::string(lsb_first.rbegin(), lsb_first.rend()));
  };
  auto flag = [](bool b) { return b ? '1' : '0'; };
  std::string rd_clk_en, rd_clk_pol, rd_ce, rd_init, rd_arst, rd_srst, rd_trans, rd_coll, wr_clk_en, wr_clk_pol, wr_prio;
  for (const CDB_RAM_READ_PORT& r : ram->m_read_ports) {
    rd_clk_en += flag(r.m_clocked);
    rd_clk_pol += flag(r.m_clk_rising);
    rd_ce += flag(r.m_ce_over_srst);
    rd_init += r.m_init_value;
    rd_arst += r.m_arst_value;
    rd_srst += r.m_srst_value;
    for (size_t q = 0; q < nw; ++q) {
      rd_trans += flag(q < r.m_transparent.size() && r.m_transparent[q]);
      rd_coll += flag(q < r.m_collision_x.size() && r.m_collision_x[q]);
    }
  }
  for (const CDB_RAM_WRITE_PORT& wp : ram->m_write_ports) {
    wr_clk_en += flag(wp.m_clocked);
    wr_clk_pol += flag(wp.m_clk_rising);
    for (size_t q = 0; q < nw; ++q) wr_prio += flag(q < wp.m_priority.size() && wp.m_priority[q]);
  }
  // The offset as Yosys writes it: 32 bits, two's complement.
  std::string offset_bits;
  for (int i = 0; i < 32; ++i) offset_bits += ((static_cast<uint64_t>(ram->get_offset()) >> i) & 1) ? '1' : '0';
  c.params = {{"MEMID", json_string("\\" + ram->get_name())},
              {"SIZE", int_param(ram->get_size())},
              {"OFFSET", bits(offset_bits)},
              {"ABITS", int_param(ab)},
              {"WIDTH", int_param(w)},
              {"INIT", bits(ram->m_init)},
              {"RD_PORTS", int_param(static_cast<int64_t>(nr))},
              {"RD_WIDE_CONTINUATION", bits(std::string(nr, '0'))},
              {"RD_CLK_ENABLE", bits(rd_clk_en)},
              {"RD_CLK_POLARITY", bits(rd_clk_pol)},
              {"RD_TRANSPARENCY_MASK", bits(rd_trans)},
              {"RD_COLLISION_X_MASK", bits(rd_coll)},
              {"RD_CE_OVER_SRST", bits(rd_ce)},
              {"RD_INIT_VALUE", bits(rd_init)},
              {"RD_ARST_VALUE", bits(rd_arst)},
              {"RD_SRST_VALUE", bits(rd_srst)},
              {"WR_PORTS", int_param(static_cast<int64_t>(nw))},
              {"WR_WIDE_CONTINUATION", bits(std::string(nw, '0'))},
              {"WR_CLK_ENABLE", bits(wr_clk_en)},
              {"WR_CLK_POLARITY", bits(wr_clk_pol)},
              {"WR_PRIORITY_MASK", bits(wr_prio)}};
  auto port = [&](const char* name, unsigned type, size_t ports, unsigned per_port, bool unconnected) {
    LITV v;
    for (unsigned p = 0; p < ports; ++p)
      for (unsigned b = 0; b < per_port; ++b) v.push_back(lit(ram->port_iterm(type, p, b), unconnected));
    conn(c, name, v);
  };
  port("RD_CLK", CDB_RAM_IPORT_RD_CLK, nr, 1, false);
  port("RD_EN", CDB_RAM_IPORT_RD_EN, nr, 1, true);
  port("RD_ARST", CDB_RAM_IPORT_RD_ARST, nr, 1, false);
  port("RD_SRST", CDB_RAM_IPORT_RD_SRST, nr, 1, false);
  port("RD_ADDR", CDB_RAM_IPORT_RD_ADDR, nr, ab, false);
  port("WR_CLK", CDB_RAM_IPORT_WR_CLK, nw, 1, false);
  port("WR_EN", CDB_RAM_IPORT_WR_EN, nw, w, false);
  port("WR_ADDR", CDB_RAM_IPORT_WR_ADDR, nw, ab, false);
  port("WR_DATA", CDB_RAM_IPORT_WR_DATA, nw, w, false);
  LITV data;
  for (unsigned p = 0; p < nr; ++p)
    for (unsigned b = 0; b < w; ++b) data.push_back({m_oterm_net.at(ram->read_data(p, b)), false});
  // Written last: a cell's reference may move while inverters of its inputs are made.
  m_cells.back().conns.push_back({"RD_DATA", data, true});
  for (LIT l : data) {
    grow(l.net);
    m_kind[l.net] = NET_DRIVEN;
  }
}

void YOSYS_JSON_WRITER::write_node(const CDB_SGATE_NODE* n) {
  if (const CDB_SGATE_BLACK_BOX* box = cdb_cast_to_black_box(n)) {
    write_black_box(box);
    return;
  }
  if (const CDB_SGATE_WYSIWYG_RAM_BLOCK* ram = cdb_cast_to_ram_block(n)) {
    write_ram(ram);
    return;
  }
  if (n->is_wysiwyg()) {
    lower_cell(static_cast<const CDB_SGATE_WYSIWYG*>(n));
    return;
  }
  switch (n->get_sgate_type()) {
    case CDB_SGATE_IO_ENUM:
      if (static_cast<const CDB_SGATE_IO*>(n)->get_io_type() == CDB_IO_BIDIR)
        fail(n, "bidirectional pins have no Yosys JSON form here");
      return;
    case CDB_SGATE_BUFFER_ENUM:
      // An observer of a wire the source kept gives the wire back, kept.
      if (static_cast<const CDB_SGATE_BUFFER*>(n)->get_buffer_type() == CDB_BUFFER_OBSERVER && n->get_input_term(0))
        if (const auto* attrs = wire_attributes(n->get_name()))
          m_kept_wires.push_back({legal_name(n->get_name()), lit(n->get_input_term(0)), attrs});
      bind_pass_through(n);
      return;
    case CDB_SGATE_CSUM_ENUM:
    case CDB_SGATE_STATE_ENUM:
      bind_pass_through(n);
      return;
    case CDB_SGATE_COMB_ENUM:
      write_comb(static_cast<const CDB_SGATE_COMB*>(n));
      return;
    case CDB_SGATE_LUT_ENUM: {
      auto* l = static_cast<const CDB_SGATE_LUT*>(n);
      const unsigned k = std::min(l->get_lut_mask().get_num_inputs(), CDB_LUTMASK_MAX_INPUTS);
      const uint64_t mask = l->get_lut_mask().get_value();
      const int32_t y = m_oterm_net.at(l->get_single_oterm());
      if (k == 0) {
        bind(y, (mask & 1) ? k_one : k_zero);
        return;
      }
      LITV ins;
      for (unsigned i = 0; i < k; ++i) ins.push_back(lit(l->get_input_term(i)));
      std::string bits;
      for (size_t r = size_t(1) << k; r-- > 0;) bits += ((mask >> r) & 1) ? '1' : '0';
      JCELL& c = cell("$lut", n->get_name());
      c.params = {{"LUT", bits_param(bits)}, {"WIDTH", int_param(k)}};
      conn(c, "A", ins);
      conn(c, "Y", {{y, false}}, true);
      return;
    }
    case CDB_SGATE_MUX_ENUM: {
      JCELL& c = cell("$_MUX_");
      conn(c, "A", {lit(n->get_input_term(CDB_MUX_D0))});
      conn(c, "B", {lit(n->get_input_term(CDB_MUX_D1))});
      conn(c, "S", {lit(n->get_input_term(CDB_MUX_SEL))});
      conn(c, "Y", {{m_oterm_net.at(n->get_output_term(0)), false}}, true);
      return;
    }
    case CDB_SGATE_DFF_ENUM:
      write_register(register_of(static_cast<const CDB_SGATE_DFF*>(n)));
      return;
    case CDB_SGATE_LATCH_ENUM:
      write_latch(n);
      return;
    case CDB_SGATE_OPERATOR_ENUM:
      write_operator(static_cast<const CDB_SGATE_OPERATOR*>(n));
      return;
    default:
      fail(n, std::string("no Yosys JSON form for nodes of type ") + n->get_type_name());
  }
}

// ---------------------------------------------------------------------------------------------
// Ports and the file
// ---------------------------------------------------------------------------------------------

// Pins named "base[i]" of one direction become one bus when their indices are distinct and
// contiguous, there are two or more of them, and no other pin is named "base". Every other pin is
// a one-bit port of its own name. Ports come in the order of their first pin.
std::vector<JPORT> YOSYS_JSON_WRITER::group_ports(const std::vector<const CDB_SGATE_IO*>& pins, bool input) const {
  std::map<std::string, std::vector<std::pair<int64_t, const CDB_SGATE_IO*>>> buses;
  std::set<std::string> plain;
  for (const CDB_SGATE_IO* p : pins) {
    std::string base;
    int64_t idx = 0;
    if (split_index(pin_name(p), &base, &idx)) buses[base].emplace_back(idx, p);
  }
  std::vector<JPORT> ports;
  std::set<std::string> done;
  for (const CDB_SGATE_IO* p : pins) {
    std::string name = pin_name(p), base;
    int64_t idx = 0;
    if (split_index(name, &base, &idx) && !m_used.count(base)) {
      if (done.count(base)) continue;
      auto bits = buses[base];
      std::sort(bits.begin(), bits.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
      bool ok = bits.size() >= 2;
      for (size_t i = 1; ok && i < bits.size(); ++i) ok = bits[i].first == bits[0].first + static_cast<int64_t>(i);
      if (ok) {
        JPORT port{base, input, bits[0].first, {}, {}};
        for (auto& b : bits) port.pins.push_back(b.second);
        ports.push_back(port);
        done.insert(base);
        continue;
      }
    }
    ports.push_back({name, input, 0, {p}, {}});
  }
  return ports;
}

// A register that drives the output pin of its name has no wire of its own (it goes by the
// port's), so the port's wire carries its power-up level: most significant bit first, 'x' on the
// bits that are no such register; "" when the port has none. A register that drives several
// output bits gives its level to the first of them only (given: the nets that have one): Yosys
// keeps one level per bit, and when it later turns such a register into a constant it clears the
// level of one place and finds the others in conflict with it.
std::string YOSYS_JSON_WRITER::port_init(const JPORT& p, std::set<int>& given) const {
  if (p.input) return "";
  std::string init(p.pins.size(), 'x');
  bool any = false;
  for (size_t i = 0; i < p.pins.size(); ++i) {
    const LIT v = lit(p.pins[i]->get_single_iterm());
    if (v.net < 0 || v.inv) continue;
    auto reg = m_reg_index.find(v.net);
    if (reg == m_reg_index.end()) continue;
    const REG_NET& r = m_reg_nets[reg->second];
    if (!r.name.empty() || !r.init || !given.insert(v.net).second) continue;
    init[p.pins.size() - 1 - i] = r.init;
    any = true;
  }
  return any ? init : "";
}

void YOSYS_JSON_WRITER::write_file(const std::vector<JPORT>& ports) {
  std::string model = m_nl->get_name().empty() ? "top" : m_nl->get_name();
  std::ostringstream cells_text;
  // Ports first (their bits are numbered first), then cells, which may add inverters while they
  // are written.
  std::vector<std::string> port_bits;
  for (const JPORT& p : ports) {
    std::string bits = "[";
    for (size_t i = 0; i < p.pins.size(); ++i) {
      LIT v = p.input ? LIT{m_oterm_net.at(p.pins[i]->get_single_oterm()), false} : lit(p.pins[i]->get_single_iterm());
      bits += (i ? ", " : "") + bit_text(v);
    }
    port_bits.push_back(bits + "]");
  }
  std::vector<std::string> reg_bits;
  for (const REG_NET& r : m_reg_nets) reg_bits.push_back(bit_text({r.net, false}));
  // A kept wire's name is its own when no pin, register or cell has it (the one of those
  // carries its attributes then).
  std::vector<KEPT_WIRE> kept_wires;
  std::vector<std::string> kept_bits;
  for (const KEPT_WIRE& w : m_kept_wires)
    if (!w.name.empty() && reserve(w.name)) {
      kept_wires.push_back(w);
      kept_bits.push_back(bit_text(w.bit));
    }
  m_kept_wires.swap(kept_wires);
  bool first_cell = true;
  for (size_t i = 0; i < m_cells.size(); ++i) {
    // Copy what is needed first: bit_text may add cells and move the vector.
    std::string name = m_cells[i].name, type = m_cells[i].type;
    bool hidden = m_cells[i].hidden;
    auto params = m_cells[i].params;
    auto attrs = m_cells[i].attrs;
    auto conns = m_cells[i].conns;
    cells_text << (first_cell ? "\n" : ",\n") << "        " << json_string(name) << ": {\n"
               << "          \"hide_name\": " << (hidden ? 1 : 0) << ",\n"
               << "          \"type\": " << json_string(type) << ",\n          \"parameters\": {";
    first_cell = false;
    if (!m_cells[i].keep_order) std::sort(params.begin(), params.end());
    for (size_t k = 0; k < params.size(); ++k)
      cells_text << (k ? ", " : "") << json_string(params[k].first) << ": " << params[k].second;
    cells_text << "},\n          \"attributes\": {";
    for (size_t k = 0; k < attrs.size(); ++k)
      cells_text << (k ? ", " : "") << json_string(attrs[k].first) << ": " << attrs[k].second;
    cells_text << "},\n          \"port_directions\": {";
    for (size_t k = 0; k < conns.size(); ++k)
      cells_text << (k ? ", " : "") << json_string(conns[k].port) << ": " << (conns[k].output ? "\"output\"" : "\"input\"");
    cells_text << "},\n          \"connections\": {";
    for (size_t k = 0; k < conns.size(); ++k) {
      cells_text << (k ? ", " : "") << json_string(conns[k].port) << ": [";
      for (size_t j = 0; j < conns[k].bits.size(); ++j) {
        cells_text << (j ? ", " : "");
        if (j < conns[k].kept.size() && conns[k].kept[j] != '.') cells_text << '"' << conns[k].kept[j] << '"';
        else cells_text << bit_text(conns[k].bits[j]);
      }
      cells_text << "]";
    }
    cells_text << "}\n        }";
  }
  m_out << "{\n  \"creator\": \"gatewright\",\n  \"modules\": {\n    " << json_string(model) << ": {\n"
        << "      \"attributes\": {\"top\": \"00000000000000000000000000000001\"},\n      \"ports\": {";
  for (size_t i = 0; i < ports.size(); ++i)
    m_out << (i ? ",\n" : "\n") << "        " << json_string(ports[i].name) << ": {\"direction\": \""
          << (ports[i].input ? "input" : "output") << "\", \"bits\": " << port_bits[i] << "}";
  m_out << "\n      },\n      \"cells\": {" << cells_text.str() << "\n      },\n      \"netnames\": {";
  bool first = true;
  std::set<int> given_init;
  for (size_t i = 0; i < ports.size(); ++i) {
    m_out << (first ? "\n" : ",\n") << "        " << json_string(ports[i].name) << ": {\"hide_name\": 0, \"bits\": "
          << port_bits[i];
    if (ports[i].offset) m_out << ", \"offset\": " << ports[i].offset;
    m_out << ", \"attributes\": {";
    const std::string init = port_init(ports[i], given_init);
    if (!init.empty()) m_out << "\"init\": \"" << init << "\"";
    m_out << attribute_text(wire_attributes(ports[i].name), !init.empty()) << "}}";
    first = false;
  }
  for (size_t i = 0; i < m_reg_nets.size(); ++i) {
    const REG_NET& r = m_reg_nets[i];
    if (r.name.empty()) continue;
    m_out << (first ? "\n" : ",\n") << "        " << json_string(r.name) << ": {\"hide_name\": 0, \"bits\": ["
          << reg_bits[i] << "], \"attributes\": {";
    if (r.init) m_out << "\"init\": \"" << r.init << "\"";
    m_out << attribute_text(wire_attributes(r.name), r.init != 0) << "}}";
    first = false;
  }
  for (size_t i = 0; i < m_kept_wires.size(); ++i) {
    const KEPT_WIRE& w = m_kept_wires[i];
    m_out << (first ? "\n" : ",\n") << "        " << json_string(w.name) << ": {\"hide_name\": "
          << (w.name[0] == '$' ? 1 : 0) << ", \"bits\": [" << kept_bits[i] << "], \"attributes\": {"
          << attribute_text(w.attrs, false) << "}}";
    first = false;
  }
  m_out << "\n      }\n    }" << black_box_modules() << "\n  }\n}\n";
}

void YOSYS_JSON_WRITER::run() {
  std::vector<CDB_SGATE_NODE*> nodes = m_nl->get_nodes();
  std::vector<const CDB_SGATE_IO*> ins, outs;
  for (CDB_SGATE_NODE* n : nodes)
    if (CDB_SGATE_IO* io = n->cast_to_io()) {
      if (io->get_io_type() == CDB_IO_INPUT) ins.push_back(io);
      else if (io->get_io_type() == CDB_IO_OUTPUT) outs.push_back(io);
      else fail(io, "bidirectional pins have no Yosys JSON form here");
    }
  // Pin names are the interface and stay exact; a bus name must not be a pin's name too.
  for (const auto* list : {&ins, &outs})
    for (const CDB_SGATE_IO* p : *list)
      if (!reserve(pin_name(p))) fail(p, "two pins share the name '" + pin_name(p) + "'");
  std::vector<JPORT> ports;
  for (bool input : {true, false})
    for (JPORT& p : group_ports(input ? ins : outs, input)) {
      if (p.pins.size() > 1) reserve(p.name);
      ports.push_back(p);
    }
  for (const CDB_SGATE_IO* p : ins) {
    int32_t net = new_net();
    grow(net);
    m_kind[net] = NET_DRIVEN;
    m_oterm_net[p->get_single_oterm()] = net;
  }
  // Registers take their own names; one that drives the output pin of its name goes by the port.
  name_registers(nodes, outs);
  for (CDB_SGATE_NODE* n : nodes) {
    if (n->get_sgate_type() == CDB_SGATE_DFF_ENUM || n->cast_to_io()) continue;
    for (unsigned k = 0; k < n->get_output_count(); ++k) {
      const CDB_SGATE_OTERM* t = n->get_output_term(k);
      if (t && !m_oterm_net.count(t)) m_oterm_net[t] = new_net();
    }
  }
  for (CDB_SGATE_NODE* n : nodes) write_node(n);
  write_file(ports);
}

}  // namespace

void cdb_write_yosys_json(const CDB_SGATE_NETLIST* netlist, std::ostream& out, const std::string& file_name) {
  cdb_write_lowered(netlist, [&](const CDB_SGATE_NETLIST* plain) { YOSYS_JSON_WRITER(plain, out, file_name).run(); });
}

void cdb_write_yosys_json_file(const CDB_SGATE_NETLIST* netlist, const std::string& path) {
  std::ostringstream text;
  cdb_write_yosys_json(netlist, text, path);
  cdb_write_text_file(path, text.str());
}
