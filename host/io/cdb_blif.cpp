// BLIF reader and bit-blasting BLIF writer.
#include "cdb_blif.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <istream>
#include <ostream>
#include <sstream>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "cdb_blif_lines.h"
#include "cdb_component.h"
#include "cdb_mac.h"
#include "cdb_wysiwyg_cells.h"
#include "sim_netlist.h"

// Turns BLIF text into a gate netlist and a netlist back into BLIF one bit at a time. Reading
// takes two phases: the whole text goes into tables of net numbers, latches, covers and black-box
// instances, then nodes are built from those tables and their inputs are joined last, because BLIF
// may use a net before it drives it. Writing first gives each node output a net name, then reduces
// the nodes to literals, truth tables, ANDs and registers, which the BLIF writer prints through
// virtual hooks. Both directions treat net -1 as a constant whose value is the inversion flag.
// Failures leave as CDB_IMPORT_ERROR.
const char* const CDB_BLIF_GLOBAL_CLOCK = "$blif_clock";

static std::string cdb_import_error_text(const std::string& file, unsigned line, const std::string& cell,
                                         const std::string& reason, const std::string& cell_type) {
  std::string s = file;
  if (line) {
    s += ':';
    s += std::to_string(line);
  }
  s += ": ";
  if (!cell.empty()) {
    s += "cell '" + cell + "'";
    if (!cell_type.empty()) s += " (" + cell_type + ")";
    s += ": ";
  }
  return s + reason;
}

// Besides the joined message the parts are kept one by one, so that a catcher can use the line or
// cell without parsing the text.
CDB_IMPORT_ERROR::CDB_IMPORT_ERROR(const std::string& file, unsigned line, const std::string& cell,
                                   const std::string& reason, const std::string& cell_type)
    : std::runtime_error(cdb_import_error_text(file, line, cell, reason, cell_type)),
      m_file(file),
      m_line(line),
      m_cell(cell),
      m_reason(reason),
      m_cell_type(cell_type) {}

namespace {

// ---------------------------------------------------------------------------------------------
// Truth tables of up to six inputs (row r has input i at bit i of r)
// ---------------------------------------------------------------------------------------------

const uint64_t k_var_mask[6] = {
    0xAAAAAAAAAAAAAAAAull, 0xCCCCCCCCCCCCCCCCull, 0xF0F0F0F0F0F0F0F0ull,
    0xFF00FF00FF00FF00ull, 0xFFFF0000FFFF0000ull, 0xFFFFFFFF00000000ull,
};

// The mask of the 2^n rows in use: n = 2 gives (1 << 4) - 1 = 0xF. Six inputs need their own case
// because a shift of a 64-bit word by 64 is undefined.
uint64_t tt_full(unsigned n) { return n >= 6 ? ~0ull : (1ull << (1u << n)) - 1; }

// Replicates the 2^n-bit table over the whole word so that cofactors can be read uniformly.
uint64_t tt_spread(uint64_t t, unsigned n) {
  // With n = 2 the table 0x8 becomes 0x88, 0x8888 and so on until all 64 bits are filled. After
  // this, a variable at or above n changes nothing, and the six-variable masks fit tables of every
  // size. Stray bits above row 2^n - 1 are cleared first, as they would be copied too.
  if (n >= 6) return t;
  t &= tt_full(n);
  for (unsigned w = 1u << n; w < 64; w *= 2) t |= t << w;
  return t;
}

// Fixes input i at v: the half of the rows with that value is kept and copied over the other half,
// so the result no longer depends on i. For the spread AND table 0x8888..., fixing input 0 at 1
// gives 0x8888... | 0x4444... = 0xCCCC..., which is input 1 alone. The table must be spread, since
// all 64 rows take part.
uint64_t tt_cofactor(uint64_t t, unsigned i, bool v) {
  uint64_t m = k_var_mask[i];
  unsigned s = 1u << i;
  return v ? ((t & m) | ((t & m) >> s)) : ((t & ~m) | ((t & ~m) << s));
}

// Input i matters when fixing it at 0 and at 1 gives different tables. This too expects a spread
// table.
bool tt_depends(uint64_t t, unsigned i) { return tt_cofactor(t, i, false) != tt_cofactor(t, i, true); }

// Exchanges the rows with input i at 0 and those with it at 1, which gives the table for an
// inverted input i. An inverter can thus be moved from a net into the table.
uint64_t tt_flip(uint64_t t, unsigned i) {
  uint64_t m = k_var_mask[i];
  unsigned s = 1u << i;
  return ((t & m) >> s) | ((t & ~m) << s);
}

// Swaps variables i and j.
uint64_t tt_swap(uint64_t t, unsigned i, unsigned j) {
  // Row r of the result is read from the row whose number has bits i and j exchanged. With i = 0
  // and j = 1, row 1 reads row 2 and row 2 reads row 1, while rows 0 and 3 stay.
  if (i == j) return t;
  if (i > j) std::swap(i, j);
  uint64_t out = 0;
  for (unsigned r = 0; r < 64; ++r) {
    unsigned bi = (r >> i) & 1, bj = (r >> j) & 1;
    unsigned src = (r & ~((1u << i) | (1u << j))) | (bi << j) | (bj << i);
    if ((t >> src) & 1) out |= 1ull << r;
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Reader
// ---------------------------------------------------------------------------------------------

constexpr int32_t k_const = -1;
// A net number with an optional inversion. With k_const there is no net and `inv` is the value
// itself, so inverting a constant and inverting a net are the same operation.
struct RSIG {
  int32_t net = k_const;  // k_const: the constant `inv`
  bool inv = false;
};

// A net of the file or a gate's output (24 bytes: a million-gate file has two million of them).
struct RNET {
  CDB_SGATE_OTERM* oterm = nullptr;
  int32_t alias_net = k_const;
  unsigned def_line = 0;   // where it is driven
  unsigned use_line = 0;   // where it is first read
  enum : uint8_t { NONE, OTERM, ALIAS } drv = NONE;
  bool alias_inv = false;
  bool resolved = false, visiting = false;
  RSIG alias() const { return {alias_net, alias_inv}; }
  void set_alias(RSIG s) {
    alias_net = s.net;
    alias_inv = s.inv;
  }
};

// Every net name of the file once: the names end to end in one arena (each followed by a NUL, so
// that a node can take its name as a C string) and an open-addressing table of their numbers.
class NAME_TABLE {
 public:
  // Returns the number of the name and adds it if it is new; numbers run from 0 in the order met.
  // Growing first keeps at least half of the slots empty, so the probe must end at a free slot or
  // at the name. Adding may move the arena, which ends the life of earlier views and C strings. It
  // must not be called after forget_index(), because grow() would restart from 1024 slots however
  // many names are held.
  int32_t intern(std::string_view s) {
    if ((m_begin.size() + 1) * 2 > m_slots.size()) grow();
    size_t mask = m_slots.size() - 1;
    for (size_t i = hash(s) & mask;; i = (i + 1) & mask) {
      int32_t id = m_slots[i];
      if (id < 0) {
        id = static_cast<int32_t>(m_begin.size());
        m_begin.push_back(m_chars.size());
        m_chars.append(s);
        m_chars += '\0';
        m_slots[i] = id;
        return id;
      }
      if (view(id) == s) return id;
    }
  }
  // The number of a name already met, or -1; valid until forget_index().
  int32_t find(std::string_view s) const {
    // An empty table would make the mask wrap round to all ones, so it is answered before probing.
    // Otherwise the probe follows the same path as intern() and stops at the name or at a free
    // slot, whose -1 is the answer.
    if (m_slots.empty()) return -1;
    size_t mask = m_slots.size() - 1;
    for (size_t i = hash(s) & mask;; i = (i + 1) & mask) {
      int32_t id = m_slots[i];
      if (id < 0 || view(id) == s) return id;
    }
  }
  size_t size() const { return m_begin.size(); }
  const char* c_str(int32_t id) const { return m_chars.data() + m_begin[id]; }
  // The end of a name is one before the start of the next, which leaves out its NUL; the last name
  // ends before the last character of the arena. Names "ab" and "c" give the arena "ab\0c\0" with
  // starts 0 and 3, so name 0 spans 0 to 2 and name 1 spans 3 to 4.
  std::string_view view(int32_t id) const {
    size_t b = m_begin[id], e = size_t(id) + 1 < m_begin.size() ? m_begin[id + 1] - 1 : m_chars.size() - 1;
    return std::string_view(m_chars.data() + b, e - b);
  }
  std::string str(int32_t id) const { return std::string(view(id)); }
  // Drops the lookup table; the names stay readable.
  void forget_index() { std::vector<int32_t>().swap(m_slots); }

 private:
  // The high bits are folded down at the end because the callers keep only the low bits of the
  // hash as a slot number.
  static size_t hash(std::string_view s) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    return static_cast<size_t>(h ^ (h >> 29));
  }
  // Doubles the table, from 1024 slots at the least, and puts each number in again. The slot count
  // stays a power of two, which the masks in the probes depend on. No names are compared here,
  // since those held are distinct.
  void grow() {
    std::vector<int32_t> slots(std::max<size_t>(1024, m_slots.size() * 2), -1);
    size_t mask = slots.size() - 1;
    for (int32_t id = 0; id < static_cast<int32_t>(m_begin.size()); ++id) {
      size_t i = hash(view(id)) & mask;
      while (slots[i] >= 0) i = (i + 1) & mask;
      slots[i] = id;
    }
    m_slots.swap(slots);
  }
  std::string m_chars;
  std::vector<size_t> m_begin;
  std::vector<int32_t> m_slots;
};

// A .names block as read: its nets by number, its rows in the shared row text (each row its input
// plane followed by its output value).
struct NAMES_BLOCK {
  // Positions in the shared vectors are stored rather than pointers, because those vectors grow
  // and move while later blocks are read.
  int32_t out = 0;
  unsigned line = 0;
  uint32_t n_ins = 0;
  uint32_t n_rows = 0;
  size_t ins = 0;   // first input in m_block_ins
  size_t rows = 0;  // first row in m_rows
};

// One .latch line by net numbers. The init value keeps its BLIF digit: 0 and 1 set the power-up
// level, while 2 and 3 both end as a don't-care power-up. A line without one leaves '3'.
struct LATCH {
  int32_t in = 0, out = 0, control = -1;  // control -1: none (the global clock)
  bool falling = false;
  char init = '3';
  unsigned line = 0;
};

// Serves one run(): the members are filled by read_text(), used up by the build steps and released
// on the way, and the netlist is moved out at the end.
class BLIF_READER {
 public:
  explicit BLIF_READER(std::string file) : m_file(std::move(file)) {}
  std::unique_ptr<CDB_SGATE_NETLIST> run(std::istream& in);

 private:
  [[noreturn]] void fail(unsigned line, const std::string& reason, const std::string& cell = "") const {
    throw CDB_IMPORT_ERROR(m_file, line, cell, reason);
  }
  void read_text(std::istream& in);
  // Remembers only the first line that reads the net, for the error when nothing drives it. The
  // net may still be undriven at this point.
  RSIG use(int32_t n, unsigned line) {
    if (!m_nets[n].use_line) m_nets[n].use_line = line;
    return {n, false};
  }
  std::string name_of(int32_t n) const { return m_names.str(n); }
  // The single gate through which a named net gets its driver, so that a second driver is found
  // whether it comes from a pin, latch, cover or black box. It must run before drv is set, as it
  // tells a second driver by drv.
  void define(int32_t n, unsigned line, const std::string& what) {
    RNET& r = m_nets[n];
    if (r.drv != RNET::NONE)
      fail(line, "net '" + name_of(n) + "' is driven twice (first on line " + std::to_string(r.def_line) + ")", what);
    r.def_line = line;
  }
  void drive_oterm(int32_t n, CDB_SGATE_OTERM* t, unsigned line, const std::string& what) {
    define(n, line, what);
    m_nets[n].drv = RNET::OTERM;
    m_nets[n].oterm = t;
  }
  // Gives the net no node of its own: it stands for another net, perhaps inverted, or for a
  // constant. Chains of aliases are followed later by resolve().
  void drive_alias(int32_t n, RSIG s, unsigned line, const std::string& what) {
    define(n, line, what);
    m_nets[n].drv = RNET::ALIAS;
    m_nets[n].set_alias(s);
  }
  // Makes a nameless net for a node output, numbered after the named ones, so name_of() must not
  // be asked about it. The vector may move here; no RNET reference may be held across a call.
  RSIG sig_of(CDB_SGATE_OTERM* t) {
    int32_t n = static_cast<int32_t>(m_nets.size());
    m_nets.emplace_back();
    m_nets.back().drv = RNET::OTERM;
    m_nets.back().oterm = t;
    return {n, false};
  }
  // Only notes the connection. Its source may be driven further down the file, so run() joins the
  // pending inputs after every driver has been entered.
  void connect(CDB_SGATE_ITERM* t, RSIG s, unsigned line) { m_pending.push_back({t, s.net, line, s.inv}); }
  RSIG resolve(RSIG s, unsigned line);
  void build_names(const NAMES_BLOCK& b);
  void build_black_boxes();
  RSIG gate(CDB_COMB_TYPE type, const std::vector<RSIG>& ins, const std::string& name, unsigned line);

  // An input to connect once every net is driven (16 bytes: one per gate input).
  struct PENDING {
    // The line and the inversion share one 32-bit word to keep the entry at 16 bytes, which leaves
    // 31 bits for the line number.
    CDB_SGATE_ITERM* term;
    int32_t net;
    unsigned line : 31;
    unsigned inv : 1;
  };
  std::string m_file;
  std::unique_ptr<CDB_SGATE_NETLIST> m_netlist;
  // These numbers index m_nets as well: the vector is resized to the count of names before
  // nameless nets are added behind them.
  NAME_TABLE m_names;  // net n < m_names.size() is the net of name n
  std::vector<RNET> m_nets;
  std::vector<PENDING> m_pending;

  // The file as read, before the netlist is built.
  std::string m_model;
  bool m_seen_model = false;
  unsigned m_model_line = 0;
  // Net number and the line that lists it, kept in file order, which is also the order in which
  // the pins are made.
  std::vector<std::pair<int32_t, unsigned>> m_inputs, m_outputs;
  std::vector<LATCH> m_latches;
  std::vector<NAMES_BLOCK> m_blocks;
  // The inputs of the .names blocks end to end; each block finds its own by `ins` and `n_ins`.
  std::vector<int32_t> m_block_ins;
  std::string m_rows;

  // Instances of black-box models and the .blackbox models after the first model. Model and
  // formal names are no nets: they have a table of their own.
  struct SUBCKT {
    int32_t model;          // in m_box_names
    uint32_t first, count;  // its connections in m_subckt_pins
    unsigned line;
  };
  struct BOX_MODEL {
    int32_t name;                               // in m_box_names
    std::unordered_map<int32_t, bool> formals;  // formal -> is an output
    bool blackbox;
    unsigned line;
  };
  NAME_TABLE m_box_names;
  std::vector<SUBCKT> m_subckts;
  std::vector<std::pair<int32_t, int32_t>> m_subckt_pins;  // formal, net
  std::vector<BOX_MODEL> m_box_models;
};

// Follows aliases to a node output or a constant, adding up the inversions on the way, then stores
// the final answer in each net passed so that later walks are short. The walk is a loop and not a
// recursion, so a long buffer chain costs no stack. An undriven net and a ring of aliases both end
// in an error.
RSIG BLIF_READER::resolve(RSIG s, unsigned line) {
  std::vector<std::pair<int32_t, bool>> path;
  RSIG cur = s, result;
  for (;;) {
    if (cur.net == k_const) {
      result = cur;
      break;
    }
    RNET& n = m_nets[cur.net];
    if (n.drv == RNET::OTERM) {
      result = cur;
      break;
    }
    // The error points to the line that reads the net first, or to the caller's line if none was
    // noted. Only a named net can be undriven here, because nameless ones are created with their
    // output.
    if (n.drv == RNET::NONE) fail(n.use_line ? n.use_line : line, "net '" + name_of(cur.net) + "' is used but never driven");
    if (n.resolved) {
      result = {n.alias_net, n.alias_inv != cur.inv};
      break;
    }
    // Meeting a net that is already on the path means that the aliases form a ring with no gate or
    // register in it, so there is no value to find.
    if (n.visiting) fail(n.def_line, "net '" + name_of(cur.net) + "' is driven by itself through buffers only");
    n.visiting = true;
    path.emplace_back(cur.net, cur.inv);
    cur = {n.alias_net, n.alias_inv != cur.inv};
  }
  for (auto& p : path) {
    RNET& n = m_nets[p.first];
    n.visiting = false;
    n.resolved = true;
    // p.second is the inversion gathered before reaching this net, so the part from here to the
    // source is the total without it. For a = !b and b = !c, the walk from a ends at c with
    // inversion 0; a was entered with 0 and becomes c, while b was entered with 1 and becomes !c.
    n.set_alias({result.net, result.inv != p.second});
  }
  return result;
}

// Inputs are created in the order of the literals and stay pending. The result is a nameless net;
// the caller makes the named net an alias of it, which is where an inverted output can be
// expressed.
RSIG BLIF_READER::gate(CDB_COMB_TYPE type, const std::vector<RSIG>& ins, const std::string& name, unsigned line) {
  auto* g = new CDB_SGATE_COMB(name.c_str(), type);
  m_netlist->add_node(g);
  for (RSIG s : ins) connect(g->create_input_term(), s, line);
  return sig_of(g->get_single_oterm());
}

// A cover into gates: constants and single-input functions cost no gate; AND, OR and XOR of
// literals become comb gates; other functions of up to six inputs a LUT; wider covers AND/OR
// sum-of-products gates.
void BLIF_READER::build_names(const NAMES_BLOCK& b) {
  // A row takes n + 1 characters, so row k starts at k * (n + 1) and its output value is the last
  // of them. All rows of one cover must share that value; rows with output 0 list where the
  // function is 0, and the result is then inverted.
  const unsigned n = b.n_ins;
  const int32_t out = b.out;
  const std::string out_name = name_of(out);
  const std::string& what = out_name;
  const char* rows = m_rows.data() + b.rows;
  auto plane = [&](size_t k) { return rows + k * (n + 1); };
  auto outbit = [&](size_t k) { return rows[k * (n + 1) + n]; };
  char value = '1';
  for (size_t k = 0; k < b.n_rows; ++k) {
    if (k == 0) value = outbit(k);
    else if (outbit(k) != value) fail(b.line, "the cover of '" + out_name + "' mixes on-set and off-set rows");
  }
  bool complement = value == '0';
  if (b.n_rows == 0) complement = false;  // no rows: constant 0
  std::vector<RSIG> ins;
  for (unsigned i = 0; i < n; ++i) ins.push_back(use(m_block_ins[b.ins + i], b.line));
  // Small covers are turned into a truth table, so that the result depends on the function and not
  // on how its rows were written. Each row starts as all ones and is cut down by its literals; '-'
  // cuts nothing. For rows "1-" and "-1", 0xA | 0xC = 0xE, which is recognised below as an OR.
  if (n <= 6) {
    uint64_t t = 0;
    for (size_t k = 0; k < b.n_rows; ++k) {
      const char* cube = plane(k);
      uint64_t m = tt_full(n);
      for (unsigned i = 0; i < n; ++i) {
        if (cube[i] == '1') m &= k_var_mask[i];
        else if (cube[i] == '0') m &= ~k_var_mask[i];
      }
      t |= m;
    }
    if (complement) t = ~t;
    t &= tt_full(n);
    std::vector<unsigned> support;
    uint64_t ts = tt_spread(t, n);
    for (unsigned i = 0; i < n; ++i)
      if (tt_depends(ts, i)) support.push_back(i);
    // No input matters, so row 0 already holds the constant. A block without inputs comes here
    // too: its table has one row, set to 1 by the row "1" and left at 0 without rows.
    if (support.empty()) {
      drive_alias(out, {k_const, (t & 1) != 0}, b.line, what);
      return;
    }
    if (support.size() == 1) {
      unsigned i = support[0];
      // The single input that matters is passed on or inverted; if the function is 0 with that
      // input at 1, it is the inverse.
      bool inverted = (tt_cofactor(ts, i, true) & 1) == 0;
      drive_alias(out, {ins[i].net, inverted}, b.line, what);
      return;
    }
    // The gate forms need every input to matter, because they are recognised by counting rows over
    // all n inputs and would connect them all. A cover with a redundant input and at least two
    // that matter becomes a LUT instead.
    if (support.size() == n) {
      unsigned ones = static_cast<unsigned>(__builtin_popcountll(t));
      unsigned rows_n = 1u << n;
      uint64_t parity = 0;
      for (unsigned r = 0; r < rows_n; ++r)
        if (__builtin_popcount(r) & 1) parity |= 1ull << r;
      if (ones == 1 || ones == rows_n - 1) {
        // AND of literals (one row on) or OR of literals (one row off).
        bool is_and = ones == 1;
        // The number of the single odd row gives the literals. For an AND it is the row that is
        // on, and inputs at 0 in it are inverted: table 0x2 over a and b has row 1 on, so a AND
        // !b. For an OR it is the row that is off, and inputs at 1 in it are inverted.
        unsigned r = static_cast<unsigned>(__builtin_ctzll(is_and ? t : (~t & tt_full(n))));
        std::vector<RSIG> lits;
        for (unsigned i = 0; i < n; ++i) {
          bool bit = (r >> i) & 1;
          lits.push_back({ins[i].net, is_and ? !bit : bit});
        }
        drive_alias(out, gate(is_and ? CDB_COMB_AND : CDB_COMB_OR, lits, out_name, b.line), b.line, what);
        return;
      }
      // Rows with an odd number of ones form the XOR table, 0x6 for two inputs. Its complement,
      // 0x9, uses the same gate and inverts the alias.
      if (t == parity || t == (~parity & tt_full(n))) {
        RSIG g = gate(CDB_COMB_XOR, ins, out_name, b.line);
        g.inv = t != parity;
        drive_alias(out, g, b.line, what);
        return;
      }
    }
    auto* l = new CDB_SGATE_LUT(out_name.c_str(), CDB_LUTMASK(n, t));
    m_netlist->add_node(l);
    for (RSIG s : ins) connect(l->create_input_term(), s, b.line);
    drive_alias(out, sig_of(l->get_single_oterm()), b.line, what);
    return;
  }
  // Sum of products.
  std::vector<RSIG> terms;
  // With more than six inputs no table is built, so each row becomes a product. A row of dashes
  // only is true for every input and makes the whole sum 1, whatever the other rows say.
  bool always = false;
  for (size_t k = 0; k < b.n_rows; ++k) {
    const char* cube = plane(k);
    std::vector<RSIG> lits;
    for (unsigned i = 0; i < n; ++i) {
      char c = cube[i];
      if (c == '-') continue;
      lits.push_back({ins[i].net, c == '0'});
    }
    // A product of one literal needs no gate and goes straight into the OR. The others are named
    // after the output and the row number, for example "f~p3".
    if (lits.empty()) always = true;
    else if (lits.size() == 1) terms.push_back(lits[0]);
    else terms.push_back(gate(CDB_COMB_AND, lits, out_name + "~p" + std::to_string(k), b.line));
  }
  RSIG f;
  if (always) f = {k_const, true};
  else if (terms.empty()) f = {k_const, false};
  else if (terms.size() == 1) f = terms[0];
  else f = gate(CDB_COMB_OR, terms, out_name, b.line);
  // For off-set rows the sum describes where the output is 0. Inverting the literal costs no gate,
  // and for a constant it changes the value.
  if (complement) f.inv = !f.inv;
  drive_alias(out, f, b.line, what);
}

// Black boxes: formals "name[0]", "name[1]", ... in a row are one port "name"; any other formal is
// a one-bit port of its own. The instance is named after its nets ("u_ram.q[3]" for formal "q[3]"
// of instance "u_ram"), as the writer names them.
void BLIF_READER::build_black_boxes() {
  // Splits "q[3]" into "q" and 3, and refuses names without a base, with empty brackets or with a
  // character that is not a digit inside them. The limit on v is checked before it is multiplied,
  // so a long row of digits cannot overflow.
  auto split = [](std::string_view f, std::string_view* base, long* idx) {
    const size_t open_at = f.rfind('[');
    if (open_at == std::string_view::npos || open_at == 0 || f.back() != ']' || open_at + 2 >= f.size()) return false;
    long v = 0;
    for (size_t i = open_at + 1; i + 1 < f.size(); ++i) {
      if (f[i] < '0' || f[i] > '9' || v > 1000000) return false;
      v = v * 10 + (f[i] - '0');
    }
    *base = f.substr(0, open_at);
    *idx = v;
    return true;
  };
  // Views of formal and net names are held through each round. That works because nothing is
  // interned any more at this stage, so the name arenas do not move.
  for (size_t si = 0; si < m_subckts.size(); ++si) {
    const SUBCKT& sc = m_subckts[si];
    const std::string model = m_box_names.str(sc.model);
    const BOX_MODEL* m = nullptr;
    for (const BOX_MODEL& bm : m_box_models)
      if (bm.name == sc.model) m = &bm;
    if (!m && model.compare(0, 2, "$_") == 0)
      fail(sc.line, ".subckt of Yosys's own cell " + model +
                        ", which BLIF cannot describe: write the design with Yosys write_json and read the .json file");
    if (!m) fail(sc.line, ".subckt of model '" + model + "', which the file does not define as a .blackbox model");
    const std::pair<int32_t, int32_t>* pins = m_subckt_pins.data() + sc.first;
    auto formal = [&](uint32_t i) { return m_box_names.view(pins[i].first); };
    std::string instance;
    for (uint32_t i = 0; i < sc.count && instance.empty(); ++i) {
      const std::string_view f = formal(i), n = m_names.view(pins[i].second);
      // The net must end in a dot and the formal, with at least one character before the dot. Net
      // "u_ram.q[3]" on formal "q[3]" gives "u_ram". The first pin that fits decides; if none
      // does, the model name and the instance's position in the file are joined.
      if (n.size() > f.size() + 1 && n.substr(n.size() - f.size()) == f && n[n.size() - f.size() - 1] == '.')
        instance = std::string(n.substr(0, n.size() - f.size() - 1));
    }
    if (instance.empty()) instance = model + "_" + std::to_string(si);
    auto* box = new CDB_SGATE_BLACK_BOX(instance.c_str(), model);
    m_netlist->add_node(box);
    std::unordered_set<std::string> seen;
    for (uint32_t i = 0; i < sc.count;) {
      const std::string_view f = formal(i);
      auto dir = m->formals.find(pins[i].first);
      if (dir == m->formals.end()) fail(sc.line, "model '" + model + "' has no formal " + std::string(f));
      std::string_view base, b2;
      long idx = 0, i2 = 0;
      uint32_t width = 1;
      // A run of bits must begin at index 0, count up by one in the order written, keep its base
      // name and keep its direction. Formals q[0] q[1] q[2] become the port q of width 3. A lone
      // q[0], or bits in another order, stay one-bit ports under their full names, so no bit
      // changes its place.
      if (split(f, &base, &idx) && idx == 0) {
        while (i + width < sc.count && split(formal(i + width), &b2, &i2) && b2 == base && i2 == static_cast<long>(width)) {
          auto next = m->formals.find(pins[i + width].first);
          if (next == m->formals.end() || next->second != dir->second) break;
          ++width;
        }
      }
      const std::string port(width > 1 ? base : f);
      // The check is on the port name after grouping, so a second run starting at q[0] is found as
      // well as a repeated single formal.
      if (!seen.insert(port).second) fail(sc.line, "formal " + port + " is connected twice");
      CDB_BLACK_BOX_PORT& p = box->add_port(port, dir->second, width);
      // An output of the box is a driver and obeys the same single-driver rule as gates. An input
      // waits in the pending list like any other.
      for (uint32_t b = 0; b < width; ++b) {
        const int32_t n = pins[i + b].second;
        if (dir->second)
          drive_oterm(n, box->get_output_term(p.m_first + b), sc.line, instance);
        else
          connect(box->get_input_term(p.m_first + b), use(n, sc.line), sc.line);
      }
      i += width;
    }
  }
}

// Reads the file line by line into the tables above (names by number, rows as text); nothing of
// the text is held beyond the line being read.
void BLIF_READER::read_text(std::istream& in) {
  // A small state machine: first the main model up to its .end, then black-box models one at a
  // time. `open` is the block that takes cover rows, and `box_model` is not -1 while the text is
  // inside a black-box model.
  CDB_BLIF_LINES lines(in);
  bool ended = false;
  int box_model = -1;  // the .blackbox model being read, in m_box_models
  NAMES_BLOCK* open = nullptr;
  while (lines.next()) {
    const std::vector<std::string_view>& tok = lines.words();
    const unsigned number = lines.number();
    const std::string_view k = tok[0];
    // Lines inside a black-box model are handled apart and do not reach the code below, so such a
    // model cannot add nets to the design. Its formals go into the separate name table.
    if (box_model >= 0) {
      BOX_MODEL& m = m_box_models[static_cast<size_t>(box_model)];
      if (k == ".inputs" || k == ".outputs") {
        for (size_t i = 1; i < tok.size(); ++i) m.formals[m_box_names.intern(tok[i])] = k == ".outputs";
      } else if (k == ".blackbox") {
        m.blackbox = true;
      } else if (k == ".end") {
        // A model counts as a black box only once .blackbox has been seen, and that can be told
        // only at its .end. The error points to the .model line.
        if (!m.blackbox) fail(m.line, "a second .model that is not a .blackbox: hierarchical BLIF is not supported");
        box_model = -1;
      } else {
        fail(number, "model '" + m_box_names.str(m.name) +
                         "': a model after the first one holds only .inputs, .outputs and .blackbox");
      }
      continue;
    }
    if (k[0] != '.') {
      if (!open) fail(number, "a cover row outside a .names block");
      const unsigned n = open->n_ins;
      std::string_view plane, outbit;
      if (n == 0) {
        if (tok.size() != 1) fail(number, "a constant cover row has one column");
        outbit = tok[0];
      } else {
        if (tok.size() != 2) fail(number, "a cover row has an input plane and an output value");
        plane = tok[0];
        outbit = tok[1];
      }
      // Checking the width here keeps the row text regular: build_names() finds row k by
      // multiplication alone, and one short row would shift all that follow.
      if (plane.size() != n)
        fail(number, "the cover row '" + std::string(plane) + "' has " + std::to_string(plane.size()) +
                         " columns for " + std::to_string(n) + " inputs");
      for (char c : plane)
        if (c != '0' && c != '1' && c != '-') fail(number, "invalid character '" + std::string(1, c) + "' in a cover row");
      if (outbit != "0" && outbit != "1") fail(number, "the output value of a cover row must be 0 or 1");
      if (open->n_rows > (1u << 22)) fail(number, "cover too large");
      m_rows.append(plane);
      m_rows += outbit[0];
      ++open->n_rows;
      continue;
    }
    // Any directive closes the open cover. It also drops the pointer before m_blocks can grow,
    // since the block it points to may move then.
    open = nullptr;
    // After .end of the main model only .model may follow, and it starts a black-box model.
    // `ended` stays set, so further ones can follow each other.
    if (ended) {
      if (k != ".model") fail(number, "text after .end");
      if (tok.size() != 2) fail(number, ".model takes one name");
      const int32_t name = m_box_names.intern(tok[1]);
      for (const BOX_MODEL& m : m_box_models)
        if (m.name == name) fail(number, "model '" + std::string(tok[1]) + "' is defined twice");
      box_model = static_cast<int>(m_box_models.size());
      m_box_models.push_back({name, {}, false, number});
      continue;
    }
    if (k == ".model") {
      if (m_seen_model) fail(number, "a second .model: hierarchical BLIF is not supported");
      m_seen_model = true;
      m_model_line = number;
      m_model = tok.size() > 1 ? std::string(tok[1]) : "top";
    } else if (k == ".inputs" || k == ".outputs") {
      auto& list = k == ".inputs" ? m_inputs : m_outputs;
      // Repeated lists add up. Duplicates are found later in run(), which still has the line of
      // each entry.
      for (size_t i = 1; i < tok.size(); ++i) list.emplace_back(m_names.intern(tok[i]), number);
    } else if (k == ".names") {
      if (tok.size() < 2) fail(number, ".names needs an output");
      NAMES_BLOCK& b = m_blocks.emplace_back();
      b.ins = m_block_ins.size();
      // The last word is the output and those between it and the keyword are inputs. With only an
      // output the loop does nothing and n_ins is 0, which makes a constant.
      for (size_t i = 1; i + 1 < tok.size(); ++i) m_block_ins.push_back(m_names.intern(tok[i]));
      b.n_ins = static_cast<uint32_t>(tok.size() - 2);
      b.out = m_names.intern(tok.back());
      b.rows = m_rows.size();
      b.line = number;
      open = &b;
    } else if (k == ".latch") {
      LATCH la;
      la.line = number;
      size_t n = tok.size();
      if (n < 3 || n > 6) fail(number, ".latch takes an input, an output, optionally a type and a control, and an init value");
      std::string_view type, control;
      size_t next = 3;
      // The number of words tells the form: three is input and output, four adds an init value,
      // five adds type and control, six adds all. In ".latch d q re clk 2" the type is word 3, the
      // control word 4, and the init value is read from word 5.
      if (n >= 5) {
        type = tok[3];
        control = tok[4];
        next = 5;
      }
      if (next < n) {
        const std::string_view iv = tok[next];
        if (iv.size() != 1 || iv[0] < '0' || iv[0] > '3') fail(number, "invalid latch init value '" + std::string(iv) + "'");
        la.init = iv[0];
        ++next;
      }
      if (next != n) fail(number, "unexpected text in .latch");
      if (!type.empty() && type != "re" && type != "fe")
        fail(number, "latch type '" + std::string(type) + "' is not supported (only edge-triggered re and fe)",
             std::string(tok[2]));
      la.in = m_names.intern(tok[1]);
      la.out = m_names.intern(tok[2]);
      la.falling = type == "fe";
      // Both a missing control and NIL leave -1, which puts the latch on the shared clock pin. NIL
      // is not interned and so does not become a net.
      if (!control.empty() && control != "NIL") la.control = m_names.intern(control);
      m_latches.push_back(la);
    } else if (k == ".end") {
      ended = true;
    } else if (k == ".default_input_arrival" || k == ".default_output_required" || k == ".input_arrival" ||
               k == ".output_required" || k == ".default_input_drive" || k == ".input_drive" ||
               k == ".default_output_load" || k == ".output_load" || k == ".wire_load_slope" ||
               k == ".clock" || k == ".attr" || k == ".param" || k == ".cname") {
      // timing and attribute annotations carry no logic
    } else if (k == ".subckt") {
      if (tok.size() < 2) fail(number, ".subckt needs a model name");
      // The connections go to the end of the shared list, and the count is set once all are in.
      // Only the first '=' splits, so a net name may contain one but a formal name may not.
      SUBCKT sc{m_box_names.intern(tok[1]), static_cast<uint32_t>(m_subckt_pins.size()), 0, number};
      for (size_t i = 2; i < tok.size(); ++i) {
        const size_t eq = tok[i].find('=');
        if (eq == std::string_view::npos || eq == 0 || eq + 1 == tok[i].size())
          fail(number, ".subckt connections read <formal>=<net>, found '" + std::string(tok[i]) + "'");
        m_subckt_pins.emplace_back(m_box_names.intern(tok[i].substr(0, eq)), m_names.intern(tok[i].substr(eq + 1)));
      }
      sc.count = static_cast<uint32_t>(m_subckt_pins.size()) - sc.first;
      m_subckts.push_back(sc);
    } else if (k == ".gate" || k == ".mlatch" || k == ".search") {
      fail(number, std::string(k) + " is not supported (flat .names/.latch netlists only)");
    } else {
      fail(number, "unknown directive " + std::string(k));
    }
  }
  // The end of the text inside a black-box model is reported at the line that opened it.
  if (box_model >= 0) {
    const BOX_MODEL& m = m_box_models[static_cast<size_t>(box_model)];
    fail(m.line, "model '" + m_box_names.str(m.name) + "' has no .end");
  }
  // A file cut short would otherwise be read as a smaller design that still passes every check.
  if (m_seen_model && !ended)
    fail(m_model_line, "model '" + m_model + "' has no .end: the file may be cut short");
}

// Swapping with a new object gives the memory back at once, where clear() could keep the capacity.
// The tables are dropped this way while the netlist grows, to hold down the peak.
template <class T>
void release(T& v) {
  T().swap(v);
}

// The order of steps matters: pins, latches, covers and black boxes enter all drivers, then the
// output pins add their reads, and only then are the pending inputs resolved. Each table is
// released once the last step that needs it is over.
std::unique_ptr<CDB_SGATE_NETLIST> BLIF_READER::run(std::istream& in) {
  read_text(in);
  if (!m_seen_model) fail(0, "no .model in the file");

  m_netlist = std::make_unique<CDB_SGATE_NETLIST>(m_model.c_str());
  // Every net of a name, one more per gate and register; an input to connect per gate input,
  // two per register and one per output. Reserved at once: grown by doubling, both would hold
  // up to twice their size at the end of the file.
  m_nets.reserve(m_names.size() + m_blocks.size() + m_latches.size());
  m_nets.resize(m_names.size());
  m_pending.reserve(m_block_ins.size() + 2 * m_latches.size() + m_outputs.size() + m_subckt_pins.size());
  // Two bits for each name, because one name may be listed both as input and as output. That is a
  // direct connection and is allowed; a repeat within the same list is not.
  std::vector<uint8_t> listed(m_names.size(), 0);  // 1 input, 2 output
  for (auto& [id, line] : m_inputs) {
    if (listed[id] & 1) fail(line, "input '" + name_of(id) + "' is listed twice");
    listed[id] |= 1;
    auto* pin = new CDB_SGATE_IO(m_names.c_str(id), CDB_IO_INPUT);
    m_netlist->add_node(pin);
    drive_oterm(id, pin->get_single_oterm(), line, name_of(id));
  }
  std::vector<std::pair<CDB_SGATE_IO*, std::pair<int32_t, unsigned>>> out_pins;
  for (auto& o : m_outputs) {
    if (listed[o.first] & 2) fail(o.second, "output '" + name_of(o.first) + "' is listed twice");
    listed[o.first] |= 2;
    auto* pin = new CDB_SGATE_IO(m_names.c_str(o.first), CDB_IO_OUTPUT);
    m_netlist->add_node(pin);
    // The output pins are made now but connected only after the reserved clock name has been
    // checked, so an output's read does not count in that check.
    out_pins.push_back({pin, o});
  }
  release(listed);
  release(m_inputs);
  release(m_outputs);
  CDB_SGATE_OTERM* global_clock = nullptr;
  for (const LATCH& la : m_latches) {
    // BLIF latches have no name, so the register takes that of its output net.
    auto* r = new CDB_SGATE_DFF(m_names.c_str(la.out));
    m_netlist->add_node(r);
    drive_oterm(la.out, r->get_single_oterm(), la.line, name_of(la.out));
    connect(r->get_input_term(CDB_DFF_D), use(la.in, la.line), la.line);
    if (la.control >= 0) {
      // A falling-edge latch becomes a rising-edge register with an inverted clock input. The
      // signal is built here so that the inversion is stored with the pending connection.
      connect(r->get_input_term(CDB_DFF_CLK), {use(la.control, la.line).net, la.falling}, la.line);
    } else {
      // One pin serves all latches without a control and is made at the first of them, so a design
      // without such latches has no extra input. It can be connected at once because its driver is
      // known.
      if (!global_clock) {
        auto* pin = new CDB_SGATE_IO(CDB_BLIF_GLOBAL_CLOCK, CDB_IO_INPUT);
        m_netlist->add_node(pin);
        global_clock = pin->get_single_oterm();
      }
      global_clock->insert_fanout(r->get_input_term(CDB_DFF_CLK));
    }
    // A .latch has only data, clock and power-up, so the enable is tied to 1 and the clears,
    // preset and loads are tied to 0, which leaves a plain register.
    r->get_input_term(CDB_DFF_ENA)->set_vcc();
    for (unsigned i : {CDB_DFF_ACLR, CDB_DFF_PRESET, CDB_DFF_ALOAD, CDB_DFF_SCLR, CDB_DFF_SLOAD})
      r->get_input_term(i)->set_gnd();
    if (la.init == '0' || la.init == '1') r->set_power_up_high(la.init == '1');
    else r->set_power_up_dont_care(true);
  }
  release(m_latches);
  for (const NAMES_BLOCK& b : m_blocks) build_names(b);
  release(m_blocks);
  release(m_block_ins);
  release(m_rows);
  build_black_boxes();
  release(m_subckts);
  release(m_subckt_pins);
  release(m_box_models);
  m_box_names = NAME_TABLE();
  // The reserved name counts only as a net the inputs, latches and covers have met.
  if (global_clock) {
    // This lookup needs the hash table and so must come before forget_index(). A name that was
    // interned but neither driven nor read has both lines at 0 and is let through.
    int32_t clock = m_names.find(CDB_BLIF_GLOBAL_CLOCK);
    if (clock >= 0 && (m_nets[clock].def_line || m_nets[clock].use_line))
      fail(m_nets[clock].def_line,
           std::string("the net name ") + CDB_BLIF_GLOBAL_CLOCK + " is reserved for the clock of latches without one");
  }
  m_names.forget_index();
  for (auto& [pin, o] : out_pins) connect(pin->get_single_iterm(), use(o.first, o.second), o.second);
  release(out_pins);
  for (const PENDING& p : m_pending) {
    RSIG r = resolve({p.net, p.inv != 0}, p.line);
    if (r.net == k_const) {
      // For a constant the inversion flag is the value, and the flag includes the inversion of
      // this input, so the term needs no separate one.
      p.term->set_constant(r.inv);
    } else {
      m_nets[r.net].oterm->insert_fanout(p.term);
      p.term->set_inverted(r.inv);
    }
  }
  release(m_pending);
  release(m_nets);
  m_names = NAME_TABLE();
  // The finished netlist is checked as a whole before it is handed out, so a caller gets either
  // one that passes or an exception, and the first problem's node is named.
  CDB_NETLIST_PROBLEM problem = cdb_find_netlist_problem(m_netlist.get());
  if (!problem.m_text.empty())
    fail(0, "the file does not form a valid netlist: " + problem.m_text,
         problem.m_node ? problem.m_node->get_string_hpath() : "");
  m_netlist->set_dirty(false);
  // A member is not moved out by a plain return, and a unique_ptr cannot be copied, so the move
  // has to be written. The reader holds no netlist afterwards.
  return std::move(m_netlist);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Bit-level lowering
// ---------------------------------------------------------------------------------------------

using LIT = CDB_LOWER_LIT;
using LITV = std::vector<CDB_LOWER_LIT>;

// A netlist has no text line, so 0 is passed and the message shows the file, node and node type
// only.
void CDB_BIT_LOWERING::fail(const CDB_SGATE_NODE* n, const std::string& reason) const {
  throw CDB_IMPORT_ERROR(m_file, 0, n ? n->get_string_hpath() : "", reason, n ? n->get_type_name() : "");
}

// Counts up until the name is free, since a design may already hold names of the form "gw$0". The
// counter goes on from there, so used numbers are not tried again.
int32_t CDB_BIT_LOWERING::fresh() {
  std::string n;
  do {
    n = "gw$" + std::to_string(m_fresh++);
  } while (!reserve(n));
  return add_name(n);
}

// The first to ask for a name gets it unchanged. Later ones get the node's id: if "a" is taken,
// node 7 gets "a~7", and then underscores are added until the name is free. An empty name becomes
// "n7". The order of naming therefore decides which node keeps its plain name.
std::string CDB_BIT_LOWERING::unique_from(const std::string& base, uint32_t id) {
  std::string s = legal_name(base);
  if (!s.empty() && reserve(s)) return s;
  std::string alt = (s.empty() ? "n" : s + "~") + std::to_string(id);
  while (!reserve(alt)) alt += "_";
  return alt;
}

std::string CDB_BIT_LOWERING::pin_name(const CDB_SGATE_NODE* pin) const { return legal_name(sim_pin_name(pin)); }

// Must follow the reservation of the pin names and precede the naming of the other nodes, so that
// registers have the next claim on their names.
void CDB_BIT_LOWERING::name_registers(const std::vector<CDB_SGATE_NODE*>& nodes,
                                      const std::vector<const CDB_SGATE_IO*>& outs) {
  std::unordered_map<std::string, const CDB_SGATE_IO*> out_by_name;
  for (const CDB_SGATE_IO* p : outs) out_by_name[pin_name(p)] = p;
  auto register_net = [&](const CDB_SGATE_NODE* n, const CDB_SGATE_OTERM* q, unsigned bit) {
    std::string name = legal_name(sim_register_name(n, bit));
    auto it = out_by_name.find(name);
    bool shared = false;
    if (q && it != out_by_name.end()) {
      const CDB_SGATE_ITERM* t = it->second->get_single_iterm();
      // The net can be shared only if the pin reads this very output without inversion. The pin
      // has already reserved the name, so it is added directly; asking unique_from() would find it
      // taken and add a suffix.
      shared = t && t->get_source() == q && !t->is_inverted();
    }
    int32_t net = add_name(shared ? name : unique_from(name, n->get_id()));
    register_named(net, shared);
    if (q) {
      m_oterm_net[q] = net;
      // Marks an output whose net already carries the value after the output's own inversion.
      // lit_of_oterm() must then not invert it a second time.
      m_visible.insert(q);
    }
    return net;
  };
  for (CDB_SGATE_NODE* n : nodes) {
    if (n->get_sgate_type() == CDB_SGATE_DFF_ENUM || n->get_sgate_type() == CDB_SGATE_LATCH_ENUM) {
      register_net(n, n->get_single_oterm(), 0);
    } else if (n->is_wysiwyg() && !cdb_cast_to_black_box(n) && !cdb_cast_to_ram_block(n)) {
      auto* cell = static_cast<const CDB_SGATE_WYSIWYG*>(n);
      const CDB_WYS_CELL_MODEL& m = model_of(cell);
      for (unsigned bit = 0; bit < 2; ++bit)
        if (m.m_has_reg[bit])
          m_cell_reg_net[bit][cell] =
              register_net(n, cell->get_oterm_by_type(bit ? DB_OPORT_REGOUT1 : DB_OPORT_REGOUT), bit);
    }
  }
}

// The net of an ordinary output holds the value before the output's inversion, which is therefore
// added here. Every output must have its net before any reader is lowered; the assertion guards
// this order.
LIT CDB_BIT_LOWERING::lit_of_oterm(const CDB_SGATE_OTERM* t) const {
  auto it = m_oterm_net.find(t);
  CDB_ASSERT(it != m_oterm_net.end());
  return {it->second, t->is_inverted() && !m_visible.count(t)};
}

// Joins the inversions of source and input, two of which cancel. A tied input reads 1, or 0 when
// inverted. A missing or open one reads the value given by the caller, which lets an enable
// default to 1 and a clear to 0.
LIT CDB_BIT_LOWERING::lit(const CDB_SGATE_ITERM* t, bool unconnected_value) const {
  if (!t) return {-1, unconnected_value};
  if (t->get_source()) {
    LIT l = lit_of_oterm(t->get_source());
    l.inv = l.inv != t->is_inverted();
    return l;
  }
  if (t->is_tied()) return {-1, !t->is_inverted()};
  return {-1, unconnected_value};
}

// Bit 0 comes first. A port that is not there gives an empty vector, and the callers choose the
// default for that.
LITV CDB_BIT_LOWERING::port_lits(const CDB_SGATE_OPERATOR* op, unsigned type) const {
  LITV v;
  if (CDB_SGATE_OPER_PORT_ENTRY* p = op->get_port(type))
    for (unsigned i = 0; i < p->get_width(); ++i) v.push_back(lit(p->get_iterm(i)));
  return v;
}

// The padding bit is picked before the resize, while the last element is still the sign. Bits
// 1,0,1, lowest first, are -3; widened to five bits with sign they become 1,0,1,1,1, still -3. A
// vector that is too long loses its high bits, and an empty one fills with 0.
LITV CDB_BIT_LOWERING::extend(LITV v, size_t width, bool sign) {
  LIT pad = sign && !v.empty() ? v.back() : k_zero;
  v.resize(std::min(v.size(), width));
  while (v.size() < width) v.push_back(pad);
  return v;
}

// Collects the register's pins in the common form that write_register() takes. An open enable
// reads 1 so that the register still loads; the other open controls read 0 and are inactive. Init
// '2' stands for a don't-care power-up.
CDB_LOWER_REGISTER CDB_BIT_LOWERING::register_of(const CDB_SGATE_DFF* d) const {
  CDB_LOWER_REGISTER r;
  r.m_node = d;
  r.m_q = m_oterm_net.at(d->get_single_oterm());
  r.m_q_inv = d->get_single_oterm()->is_inverted();
  r.m_d = lit(d->get_input_term(CDB_DFF_D));
  r.m_clk = lit(d->get_input_term(CDB_DFF_CLK));
  r.m_ena = lit(d->get_input_term(CDB_DFF_ENA), true);
  r.m_sclr = lit(d->get_input_term(CDB_DFF_SCLR));
  r.m_sload = lit(d->get_input_term(CDB_DFF_SLOAD));
  r.m_load_data = lit(d->get_input_term(CDB_DFF_ADATA));
  r.m_aclr = lit(d->get_input_term(CDB_DFF_ACLR));
  r.m_preset = lit(d->get_input_term(CDB_DFF_PRESET));
  r.m_aload = lit(d->get_input_term(CDB_DFF_ALOAD));
  r.m_init = d->power_up_dont_care() ? '2' : d->powers_up_high() ? '1' : '0';
  return r;
}

// Reduces a function before anything is written, so the emit hook sees two to six distinct, plain
// nets that all matter. Without a target, constants and single literals come back as such and cost
// nothing. For example a AND ~a: the inversion turns the table 0x8 into 0x2, equal inputs leave
// rows 0 and 3, both 0, and the result is constant 0.
LIT CDB_BIT_LOWERING::func(LITV ins, uint64_t table, int32_t target) {
  unsigned n = static_cast<unsigned>(ins.size());
  CDB_ASSERT(n <= 6);
  uint64_t t = tt_spread(table, n);
  // Constants and inversions into the table.
  for (unsigned i = 0; i < n; ++i) {
    if (ins[i].is_const()) {
      t = tt_cofactor(t, i, ins[i].inv);
    } else if (ins[i].inv) {
      t = tt_flip(t, i);
      ins[i].inv = false;
    }
  }
  // Repeated inputs: keep the first, restrict the table to equal values.
  for (unsigned i = 0; i < n; ++i) {
    if (ins[i].is_const()) continue;
    for (unsigned j = i + 1; j < n; ++j) {
      if (ins[j].is_const() || ins[j].net != ins[i].net) continue;
      // Keeps only the rows where both inputs agree: both 0 where input i is 0, both 1 where it is
      // 1. The result then depends on i alone of the two, and position j is given up.
      uint64_t eq = (tt_cofactor(tt_cofactor(t, i, false), j, false) & ~k_var_mask[i]) |
                    (tt_cofactor(tt_cofactor(t, i, true), j, true) & k_var_mask[i]);
      t = tt_cofactor(eq, j, false);
      ins[j] = k_zero;  // now a don't-care position
    }
  }
  // Keep the inputs the table depends on, moved to positions 0..k-1 in their order.
  LITV live;
  for (unsigned i = 0; i < n; ++i) {
    if (ins[i].is_const() || !tt_depends(t, i)) continue;
    // The place at live.size() holds either this input or one already dropped, so the exchange
    // disturbs no kept input and none still to be tested. Kept inputs retain their order and fill
    // the low positions, which allows the table to be cut to 2^k rows.
    t = tt_swap(t, i, static_cast<unsigned>(live.size()));
    live.push_back(ins[i]);
  }
  unsigned k = static_cast<unsigned>(live.size());
  t &= tt_full(k);
  LIT result;
  if (k == 0) {
    result = {k_const, (t & 1) != 0};
  } else if (k == 1) {
    // With one input left the table is 0x2 for the input itself or 0x1 for its inverse.
    result = {live[0].net, t == 0x1};
  } else {
    int32_t out = target >= 0 ? target : fresh();
    emit_function(live, t, out);
    return {out, false};
  }
  // The caller asked for a certain net, so that net must get a driver even when the function has
  // shrunk to a constant or a wire.
  if (target >= 0) {
    bind(target, result);
    return {target, false};
  }
  return result;
}

// A constant 0, or a net together with its inverse, makes the result 0; constant 1 and repeated
// literals drop out. So {a, 1, a} gives a, and an empty list gives 1. A gate is written only for
// two or more distinct nets, with no upper limit.
LIT CDB_BIT_LOWERING::and_n(const LITV& v) {
  LITV live;
  for (LIT l : v) {
    if (l.is_const()) {
      if (!l.inv) return k_zero;
      continue;
    }
    bool dup = false;
    for (LIT m : live) {
      if (m.net != l.net) continue;
      if (m.inv != l.inv) return k_zero;
      dup = true;
    }
    if (!dup) live.push_back(l);
  }
  if (live.empty()) return k_one;
  if (live.size() == 1) return live[0];
  int32_t out = fresh();
  emit_and(live, out);
  return {out, false};
}

// A ripple-carry adder with bit 0 first. The width is that of a, and b must have at least as many
// bits. The last carry is returned when asked for; with no bits at all it is cin.
LITV CDB_BIT_LOWERING::add(const LITV& a, const LITV& b, LIT cin, LIT* cout) {
  LITV s;
  LIT c = cin;
  for (size_t i = 0; i < a.size(); ++i) {
    s.push_back(xor3(a[i], b[i], c));
    c = maj(a[i], b[i], c);
  }
  if (cout) *cout = c;
  return s;
}

// a < b + cin, unsigned, bit 0 first: lt(-1) = cin; lt(i) = (!a & b) | (a xnor b) & lt(i-1).
LIT CDB_BIT_LOWERING::less_than(const LITV& a, const LITV& b, LIT cin) {
  LIT lt = cin;
  // Rows 2, 4, 6 and 7 of 0xD4 are on, with a at bit 0, b at bit 1 and the lower result at bit 2.
  // For a = 2 and b = 3 with cin 0, bit 0 reads row 2 and gives 1, then bit 1 reads row 7 and
  // stays 1. The highest differing bit decides, as it is applied last.
  for (size_t i = 0; i < a.size(); ++i) lt = func({a[i], b[i], lt}, 0xD4);
  return lt;
}

// Barrel shifter: stage k moves by 2^k when distance bit k is set; bits shifted in read `fill`,
// so a distance of n or more leaves only fill bits.
LITV CDB_BIT_LOWERING::shift(const LITV& data, const LITV& dist, LIT fill, bool left) {
  LITV cur = data;
  const size_t n = data.size();
  for (size_t k = 0; k < dist.size(); ++k) {
    LITV next(n);
    // From bit 40 on the shift amount is replaced by the largest size, which avoids a shift beyond
    // the word. Either way an amount of n or more finds no source bit and takes the fill. Four
    // bits shifted by 5 move by 1 and then by 4, which leaves only fill.
    const size_t amount = k < 40 ? (size_t(1) << k) : SIZE_MAX;
    for (size_t i = 0; i < n; ++i) {
      LIT moved;
      if (left) moved = amount <= i ? cur[i - amount] : fill;
      else moved = amount < n - i ? cur[i + amount] : fill;
      next[i] = mux(dist[k], cur[i], moved);
    }
    cur = next;
  }
  return cur;
}

// Rotation of n bits: stage k moves by 2^k mod n.
LITV CDB_BIT_LOWERING::rotate(const LITV& data, const LITV& dist, bool left) {
  LITV cur = data;
  const size_t n = data.size();
  // The data must not be empty, since n divides here. Reducing the amount at each stage keeps it
  // below n, so i + n - amount cannot go below zero. For n = 3 the stages move by 1, 2, 1, and so
  // on; a distance of 5 uses stages 0 and 2 and moves by 2, which is 5 mod 3.
  size_t amount = 1 % n;  // 2^k mod n
  for (size_t k = 0; k < dist.size(); ++k) {
    LITV next(n);
    for (size_t i = 0; i < n; ++i) {
      size_t src = left ? (i + n - amount) % n : (i + amount) % n;
      next[i] = mux(dist[k], cur[i], cur[src]);
    }
    cur = next;
    amount = (amount * 2) % n;
  }
  return cur;
}

// Division over n bits by restoring long division on magnitudes; signed results round toward zero
// and the remainder takes the dividend's sign. A zero divisor gives 0 for both.
void CDB_BIT_LOWERING::divide(const LITV& a, const LITV& b, bool sgn, LITV* quotient, LITV* remainder) {
  const size_t n = a.size();
  auto negate = [&](const LITV& v) {
    LITV inv;
    for (LIT l : v) inv.push_back(~l);
    return add(inv, LITV(v.size(), k_zero), k_one, nullptr);
  };
  auto select = [&](LIT s, const LITV& x, const LITV& y) {  // s ? y : x
    LITV o;
    for (size_t i = 0; i < x.size(); ++i) o.push_back(mux(s, x[i], y[i]));
    return o;
  };
  LIT sa = sgn && n ? a[n - 1] : k_zero, sb = sgn && n ? b[n - 1] : k_zero;
  // The most negative value needs no special case: -8 in four bits negates to 1000, which is 8
  // when read without a sign, as the loop below reads it.
  LITV ua = sgn ? select(sa, a, negate(a)) : a;
  LITV ub = sgn ? select(sb, b, negate(b)) : b;
  // Remainder register of n + 1 bits; the divisor extended by one zero bit.
  LITV r(n + 1, k_zero), d = ub, q(n, k_zero);
  d.push_back(k_zero);
  LITV nd;
  for (LIT l : d) nd.push_back(~l);
  // From the top bit down, the remainder is doubled, takes in the next dividend bit and has the
  // divisor subtracted. The carry-out is 1 when the subtraction fits; it becomes the quotient bit
  // and selects the difference. For 7 / 2 in three bits the shifted values are 1, 3, 3, the
  // quotient bits 0, 1, 1 and the remainder 1.
  for (size_t step = n; step-- > 0;) {
    LITV shifted(n + 1);
    shifted[0] = ua[step];
    // The top bit of r is dropped. For a nonzero divisor nothing is lost, because the remainder
    // stays below the divisor and so fits in n bits.
    for (size_t i = 1; i <= n; ++i) shifted[i] = r[i - 1];
    LIT no_borrow;
    LITV diff = add(shifted, nd, k_one, &no_borrow);
    q[step] = no_borrow;
    r = select(no_borrow, shifted, diff);
  }
  r.resize(n);
  LITV bz_terms;
  for (LIT l : b) bz_terms.push_back(l);
  LIT nonzero = or_n(bz_terms);
  if (sgn) {
    // The quotient is negative when the signs differ, and the remainder follows the dividend: -7 /
    // 2 gives -3 and remainder -1.
    q = select(xor2(sa, sb), q, negate(q));
    r = select(sa, r, negate(r));
  }
  // With a zero divisor each subtraction fits and the loop would give all ones, so the results are
  // masked here.
  for (LIT& l : q) l = and2(l, nonzero);
  for (LIT& l : r) l = and2(l, nonzero);
  *quotient = q;
  *remainder = r;
}

// Buffers of every type, carry-sum and state buffers pass input k to output k.
void CDB_BIT_LOWERING::bind_pass_through(const CDB_SGATE_NODE* n) {
  for (unsigned k = 0; k < n->get_output_count(); ++k)
    if (const CDB_SGATE_OTERM* t = n->get_output_term(k)) bind(m_oterm_net.at(t), lit(n->get_input_term(k)));
}

// Each existing output of the port is bound, those beyond the computed bits to 0, so no net is
// left without a driver. A missing port is skipped, which lets callers offer a carry-out that the
// operator may not have.
void CDB_BIT_LOWERING::bind_outputs(const CDB_SGATE_OPERATOR* op, unsigned type, const LITV& v) {
  CDB_SGATE_OPER_PORT_ENTRY* p = op->get_port(type);
  if (!p) return;
  for (unsigned i = 0; i < p->get_width(); ++i) {
    const CDB_SGATE_OTERM* t = p->get_oterm(i);
    if (!t) continue;
    bind(m_oterm_net.at(t), i < v.size() ? v[i] : k_zero);
  }
}

// Each case builds its function from the operand literals, bit 0 first, and drives the output nets
// through bind_outputs(). Missing operand ports arrive as empty vectors.
void CDB_BIT_LOWERING::lower_operator(const CDB_SGATE_OPERATOR* op) {
  const unsigned kind = op->get_oper_type();
  const bool sgn = op->is_signed();
  LITV a = port_lits(op, CDB_OPER_PORT_TYPE_A), b = port_lits(op, CDB_OPER_PORT_TYPE_B);
  LITV cin_v = port_lits(op, CDB_OPER_PORT_TYPE_CIN);
  LIT cin = cin_v.empty() ? k_zero : cin_v[0];
  CDB_SGATE_OPER_PORT_ENTRY* po = op->get_port(CDB_OPER_PORT_TYPE_O);
  const size_t w = po ? po->get_width() : 0;
  switch (kind) {
    case CDB_OPER_ADDITION:
    case CDB_OPER_ADDSUB: {
      // Over n = max(w_A, w_B, w_O) bits; the carry-out leaves bit n-1. Subtraction (port 6 = 0)
      // is A + NOT B + NOT cin.
      const size_t n = std::max({a.size(), b.size(), w});
      LITV ae = extend(a, n, sgn), be = extend(b, n, sgn);
      if (kind == CDB_OPER_ADDSUB) {
        LITV as = port_lits(op, CDB_OPER_PORT_TYPE_ADDSUB);
        // A missing port is treated as 0 and therefore subtracts. For 5 - 3 in four bits, 0101 +
        // 1100 + 1 = 1 0010: the sum is 2 and the carry-out is 1, meaning no borrow. With cin at 1
        // the added one disappears, which subtracts one more.
        LIT sub = as.empty() ? k_one : ~as[0];
        for (LIT& l : be) l = xor2(l, sub);
        cin = xor2(cin, sub);
      }
      LIT cout;
      bind_outputs(op, CDB_OPER_PORT_TYPE_O, add(ae, be, cin, &cout));
      bind_outputs(op, CDB_OPER_PORT_TYPE_COUT, {cout});
      return;
    }
    case CDB_OPER_DIVIDE:
    case CDB_OPER_MODULO: {
      // The output width takes part in n so that a signed quotient or remainder is extended
      // properly when the output is wider than both operands.
      const size_t n = std::max({a.size(), b.size(), w});
      LITV q, r;
      divide(extend(a, n, sgn), extend(b, n, sgn), sgn, &q, &r);
      bind_outputs(op, CDB_OPER_PORT_TYPE_O, kind == CDB_OPER_DIVIDE ? q : r);
      return;
    }
    case CDB_OPER_BUSMUX: {
      LITV sel = port_lits(op, CDB_OPER_PORT_TYPE_SEL);
      LIT s = sel.empty() ? k_zero : sel[0];
      // As the simulator has it: bits above a narrower operand read 0, signed or not.
      LITV ae = extend(a, w, false), be = extend(b, w, false), o;
      for (size_t i = 0; i < w; ++i) o.push_back(mux(s, ae[i], be[i]));
      bind_outputs(op, CDB_OPER_PORT_TYPE_O, o);
      return;
    }
    case CDB_OPER_CHOICE:
      bind_outputs(op, CDB_OPER_PORT_TYPE_O, extend(a, w, false));
      return;
    // Adds one row of partial products for each bit of b, all modulo 2^w. Operands extended to the
    // output width by their sign make the same loop correct for signed numbers: in four bits 1111
    // * 0011 = 45, whose low bits 1101 are -3.
    case CDB_OPER_MULTIPLY: {
      LITV ae = extend(a, w, sgn), be = extend(b, w, sgn);
      LITV acc(w, k_zero);
      for (size_t j = 0; j < w; ++j) {
        LITV row(w, k_zero);
        for (size_t i = 0; i + j < w; ++i) row[i + j] = and2(ae[i], be[j]);
        acc = add(acc, row, k_zero, nullptr);
      }
      bind_outputs(op, CDB_OPER_PORT_TYPE_O, acc);
      return;
    }
    case CDB_OPER_LESS_THAN:
    case CDB_OPER_EQUAL: {
      size_t wi = std::max(a.size(), b.size());
      LITV ae = extend(a, wi, sgn), be = extend(b, wi, sgn);
      LIT r;
      // All bit pairs must agree; with no bits at all the empty AND gives 1.
      if (kind == CDB_OPER_EQUAL) {
        LITV eq;
        for (size_t i = 0; i < wi; ++i) eq.push_back(~xor2(ae[i], be[i]));
        r = and_n(eq);
      } else {
        // Inverting both sign bits puts signed numbers in unsigned order. In four bits -1 becomes
        // 0111 and 1 becomes 1001, and 7 < 9 as wanted. A cin of 1 turns the comparison into
        // less-or-equal.
        if (sgn && wi) {
          ae[wi - 1] = ~ae[wi - 1];
          be[wi - 1] = ~be[wi - 1];
        }
        r = less_than(ae, be, cin);
      }
      bind_outputs(op, CDB_OPER_PORT_TYPE_O, {r});
      return;
    }
    case CDB_OPER_SHIFT_LEFT:
    case CDB_OPER_SHIFT_RIGHT:
    case CDB_OPER_ROTATE_LEFT:
    case CDB_OPER_ROTATE_RIGHT: {
      LITV dist = port_lits(op, CDB_OPER_PORT_TYPE_DIST);
      bool left = kind == CDB_OPER_SHIFT_LEFT || kind == CDB_OPER_ROTATE_LEFT;
      LITV o;
      if (kind == CDB_OPER_ROTATE_LEFT || kind == CDB_OPER_ROTATE_RIGHT) {
        // O[i] = data[(i -+ s) mod n] for every output bit, also beyond n.
        LITV r = a.empty() ? LITV{} : rotate(a, dist, left);
        for (size_t i = 0; i < w; ++i) o.push_back(r.empty() ? k_zero : r[i % r.size()]);
      } else {
        // Output bits beyond the data read the fill bit, as the data bits shifted out do.
        LITV data = a;
        while (data.size() < w) data.push_back(cin);
        o = shift(data, dist, cin, left);
      }
      bind_outputs(op, CDB_OPER_PORT_TYPE_O, o);
      return;
    }
    case CDB_OPER_MUX: {
      // a: select bits, b: 2^s data bits.
      LITV cur = b;
      for (size_t k = 0; k < a.size(); ++k) {
        LITV next;
        for (size_t i = 0; i + 1 < cur.size(); i += 2) next.push_back(mux(a[k], cur[i], cur[i + 1]));
        if (cur.size() & 1) next.push_back(mux(a[k], cur.back(), k_zero));
        cur = next;
      }
      bind_outputs(op, CDB_OPER_PORT_TYPE_O, {cur.empty() ? k_zero : cur[0]});
      return;
    }
    // An AND-OR selector: each select bit gates its own data bit, so several active selects give
    // the OR of their data. Entries without a partner are ignored.
    case CDB_OPER_SELECT: {
      LITV terms;
      for (size_t i = 0; i < a.size() && i < b.size(); ++i) terms.push_back(and2(a[i], b[i]));
      bind_outputs(op, CDB_OPER_PORT_TYPE_O, {or_n(terms)});
      return;
    }
    case CDB_OPER_DECODE: {
      CDB_SGATE_OPER_PORT_ENTRY* p = op->get_port(CDB_OPER_PORT_TYPE_O);
      LITV outs;
      for (unsigned k = 0; p && k < p->get_width(); ++k) {
        LITV lits;
        for (size_t i = 0; i < a.size(); ++i) lits.push_back(((k >> i) & 1) ? a[i] : ~a[i]);
        // Output k is on when the select value equals k. Outputs past the last possible value are
        // held at 0; without this test output 4 of a two-bit decoder would repeat output 0. The
        // size test comes first because 1u cannot be shifted by 32 or more.
        outs.push_back(a.size() >= 32 || k < (1u << a.size()) ? and_n(lits) : k_zero);
      }
      bind_outputs(op, CDB_OPER_PORT_TYPE_O, outs);
      return;
    }
    default:
      fail(op, std::string("no BLIF form for the ") + cdb_oper_kind_name(kind) + " operator");
  }
}

// The model is built at the first request and kept, since both the register naming and the
// lowering ask for it. A cell that has no model ends the conversion with the builder's own text.
const CDB_WYS_CELL_MODEL& CDB_BIT_LOWERING::model_of(const CDB_SGATE_WYSIWYG* cell) {
  auto it = m_models.find(cell);
  if (it != m_models.end()) return it->second;
  CDB_WYS_CELL_MODEL m;
  std::string error;
  if (!cdb_wys_build_model(cell, &m, &error)) fail(cell, error);
  return m_models.emplace(cell, m).first->second;
}

// A function given by its truth table over vars (row r has vars[i] at bit i): constants and
// inputs it does not depend on drop out; up to six inputs make one .names, more a 2:1 MUX over
// the cofactors of the last input.
LIT CDB_BIT_LOWERING::from_table(const LITV& vars, std::vector<uint8_t> table) {
  LITV live = vars;
  size_t k = live.size();
  // Going from the last variable to the first keeps the positions still to be tested valid while
  // the table shrinks. If no pair of rows differing only in bit i disagrees, the rows with that
  // bit at 0 hold the whole function.
  for (size_t i = k; i-- > 0;) {
    const size_t stride = size_t(1) << i;
    bool depends = false;
    for (size_t r = 0; r < table.size() && !depends; ++r)
      if (!(r & stride) && table[r] != table[r | stride]) depends = true;
    if (depends) continue;
    std::vector<uint8_t> t;
    for (size_t r = 0; r < table.size(); ++r)
      if (!(r & stride)) t.push_back(table[r]);
    table.swap(t);
    live.erase(live.begin() + static_cast<long>(i));
  }
  k = live.size();
  if (k <= 6) {
    uint64_t t = 0;
    for (size_t r = 0; r < table.size(); ++r)
      if (table[r]) t |= 1ull << r;
    return func(live, t);
  }
  // The last variable is the top bit of the row number, so the lower half of the table is the
  // function with it at 0 and the upper half with it at 1. Seven live inputs give two tables of 64
  // rows and one MUX. Each half drops further inputs on its own.
  const size_t half = table.size() / 2;
  LITV low(live.begin(), live.end() - 1);
  LIT f0 = from_table(low, std::vector<uint8_t>(table.begin(), table.begin() + static_cast<long>(half)));
  LIT f1 = from_table(low, std::vector<uint8_t>(table.begin() + static_cast<long>(half), table.end()));
  return mux(live.back(), f0, f1);
}

// A WYSIWYG cell: every output as a function of the cell's data inputs, computed with the host's
// cell evaluation over all their values; the registers through write_register.
void CDB_BIT_LOWERING::lower_cell(const CDB_SGATE_WYSIWYG* cell) {
  // The naming step must have run, since it supplies the nets of the register outputs that are
  // looked up below.
  const CDB_WYS_CELL_MODEL& m = model_of(cell);
  static const CDB_WYS_IN_ROLE data_roles[] = {
      CDB_WYS_IN_DATAA, CDB_WYS_IN_DATAB, CDB_WYS_IN_DATAC,  CDB_WYS_IN_DATAD,   CDB_WYS_IN_DATAE,
      CDB_WYS_IN_DATAF, CDB_WYS_IN_DATAG, CDB_WYS_IN_CIN,    CDB_WYS_IN_SHAREIN, CDB_WYS_IN_INVERTA,
      CDB_WYS_IN_DATAC1, CDB_WYS_IN_DATAD1, CDB_WYS_IN_DATAIN};
  auto role_lit = [&](CDB_WYS_IN_ROLE r) {
    return m.m_in_index[r] >= 0 ? lit(cell->get_input_term(static_cast<unsigned>(m.m_in_index[r]))) : k_zero;
  };
  // Variables: the distinct nets on data inputs.
  LITV vars;
  LIT role_value[CDB_WYS_NUM_IN_ROLES];
  int role_var[CDB_WYS_NUM_IN_ROLES];
  for (unsigned r = 0; r < CDB_WYS_NUM_IN_ROLES; ++r) role_var[r] = -1;
  for (CDB_WYS_IN_ROLE r : data_roles) {
    role_value[r] = role_lit(r);
    if (role_value[r].is_const()) continue;
    int v = -1;
    for (size_t i = 0; i < vars.size(); ++i)
      if (vars[i].net == role_value[r].net) v = static_cast<int>(i);
    if (v < 0) {
      v = static_cast<int>(vars.size());
      // The variable is the plain net, and each role keeps its own inversion. A net that feeds two
      // inputs, even once inverted, counts once, which halves the table for each repeat.
      vars.push_back({role_value[r].net, false});
    }
    role_var[r] = v;
  }
  // The table has 2^n rows for each output role, so 16 variables already mean 65536; the limit
  // bounds time and memory.
  if (vars.size() > 16) fail(cell, "a cell with more than 16 distinct data inputs");
  const size_t rows = size_t(1) << vars.size();
  std::vector<std::vector<uint8_t>> tables(CDB_WYS_NUM_OUT_ROLES, std::vector<uint8_t>(rows));
  uint64_t in[CDB_WYS_NUM_IN_ROLES], out[CDB_WYS_NUM_OUT_ROLES];
  // Evaluates 64 rows per call, one in each bit of the words. Variable 0 gives the pattern
  // 0xAAAA..., while variable 6 is 0 throughout the block at 0 and 1 throughout the block at 64.
  // Constants are words of equal bits.
  for (size_t base = 0; base < rows; base += 64) {
    for (unsigned r = 0; r < CDB_WYS_NUM_IN_ROLES; ++r) {
      in[r] = 0;
      if (role_var[r] >= 0) {
        for (unsigned p = 0; p < 64; ++p)
          if (((base + p) >> role_var[r]) & 1) in[r] |= 1ull << p;
        if (role_value[r].inv) in[r] = ~in[r];
      } else if (m.m_in_index[r] >= 0 && role_value[r].is_const() && role_value[r].inv) {
        in[r] = ~0ull;
      }
    }
    cdb_wys_eval_comb(m, in, out);
    // With fewer than six variables the word holds more bits than there are rows, so the copy
    // stops at the row count.
    for (unsigned o = 0; o < CDB_WYS_NUM_OUT_ROLES; ++o)
      for (unsigned p = 0; p < 64 && base + p < rows; ++p) tables[o][base + p] = (out[o] >> p) & 1;
  }
  LIT value[CDB_WYS_NUM_OUT_ROLES];
  bool made[CDB_WYS_NUM_OUT_ROLES] = {};
  // Logic for an output role is made at the first request and then reused. A value needed by both
  // a combinational output and a register's data input is thus written once, and roles that
  // nothing asks for cost no logic.
  auto role_out = [&](unsigned o) {
    if (!made[o]) {
      value[o] = from_table(vars, tables[o]);
      made[o] = true;
    }
    return value[o];
  };
  for (const CDB_SGATE_OTERM* t : cell->oterms()) {
    if (!t) continue;
    CDB_WYS_OUT_ROLE r = cdb_wys_out_role_of_port(t->get_port_type());
    // Register outputs are not functions of the inputs; their nets are driven by write_register()
    // further down.
    if (r == CDB_WYS_OUT_REGOUT || r == CDB_WYS_OUT_REGOUT1) continue;
    bind(m_oterm_net.at(t), role_out(r));
  }
  // A control that the cell lacks, or that is not connected, gets its inactive value: 1 for the
  // enable, 0 for the others. Reading it through role_lit() would give 0 and hold the register for
  // ever.
  auto ctl = [&](CDB_WYS_IN_ROLE r, bool inactive_one) {
    if (m.m_in_index[r] < 0 || !m.m_in_connected[r]) return LIT{-1, inactive_one};
    return role_lit(r);
  };
  for (unsigned bit = 0; bit < 2; ++bit) {
    if (!m.m_has_reg[bit]) continue;
    const CDB_SGATE_OTERM* q = cell->get_oterm_by_type(bit ? DB_OPORT_REGOUT1 : DB_OPORT_REGOUT);
    CDB_LOWER_REGISTER r;
    r.m_node = cell;
    r.m_q = m_cell_reg_net[bit].at(cell);
    // The register may exist without an output term when nothing outside reads it; it then counts
    // as not inverted.
    r.m_q_inv = q && q->is_inverted();
    r.m_d = role_out(bit ? CDB_WYS_OUT_REG_D1 : CDB_WYS_OUT_REG_D0);
    r.m_clk = ctl(CDB_WYS_IN_CLK, false);
    r.m_ena = ctl(CDB_WYS_IN_ENA, true);
    r.m_sclr = ctl(CDB_WYS_IN_SCLR, false);
    r.m_sload = ctl(CDB_WYS_IN_SLOAD, false);
    r.m_load_data = role_lit(m.m_reg_load_data[bit]);
    r.m_aclr = ctl(CDB_WYS_IN_ACLR, false);
    r.m_preset = ctl(CDB_WYS_IN_PRESET, false);
    r.m_aload = ctl(CDB_WYS_IN_ALOAD, false);
    r.m_init = (cell->m_power_up & 0x04) ? '2' : m.m_powers_up_high ? '1' : '0';
    write_register(r);
  }
}

// ---------------------------------------------------------------------------------------------
// Writer
// ---------------------------------------------------------------------------------------------

namespace {

// Supplies the printing hooks for the lowering. Text collects in m_body and reaches the output
// stream only after all nodes have been converted, so a node without a BLIF form raises its error
// before anything is written there.
class BLIF_WRITER : public CDB_BIT_LOWERING {
 public:
  BLIF_WRITER(const CDB_SGATE_NETLIST* nl, std::ostream& out, std::string file)
      : CDB_BIT_LOWERING(nl, std::move(file)), m_out(out) {}
  void run();

 private:
  static std::string sanitize(const std::string& s);
  std::string legal_name(const std::string& s) const override { return sanitize(s); }
  void emit_function(const LITV& ins, uint64_t table, int32_t target) override;
  void emit_and(const LITV& lits, int32_t target) override;
  void bind(int32_t target, LIT value) override;
  void write_register(const CDB_LOWER_REGISTER& r) override;
  void emit_cover(const LITV& ins, int32_t target, const std::vector<std::string>& rows);
  void write_node(const CDB_SGATE_NODE* n);
  void write_black_box(const CDB_SGATE_BLACK_BOX* box);
  // A port of width 1 is written without an index and a wider one as "q[3]", the form from which
  // the reader puts the port together again.
  std::string formal(const CDB_BLACK_BOX_PORT& p, unsigned bit) const {
    return sanitize(p.m_width == 1 ? p.m_name : p.m_name + "[" + std::to_string(bit) + "]");
  }

  std::ostream& m_out;
  std::ostringstream m_body;
  // The black boxes' models, by module in the order met: formals and whether each is an output.
  std::vector<std::pair<std::string, std::vector<std::pair<std::string, bool>>>> m_box_models;
};

// Replaces characters that would end or split a name in BLIF: blanks and control characters, the
// comment sign, the line continuation and the '=' of .subckt, as well as anything outside
// printable ASCII. Different names may become equal, so uniqueness has to be settled on the
// result.
std::string BLIF_WRITER::sanitize(const std::string& s) {
  std::string o;
  for (char c : s) {
    unsigned char u = static_cast<unsigned char>(c);
    o += (u <= ' ' || c == '#' || c == '\\' || c == '=' || u >= 0x7F) ? '_' : c;
  }
  return o;
}

// Only net names are printed, so an inversion in `ins` is lost unless the rows already express it.
// Each row must hold its input plane and output value.
void BLIF_WRITER::emit_cover(const LITV& ins, int32_t target, const std::vector<std::string>& rows) {
  m_body << ".names";
  for (LIT l : ins) m_body << ' ' << m_names[l.net];
  m_body << ' ' << m_names[target] << '\n';
  for (const std::string& r : rows) m_body << r << '\n';
}

// A constant is a cover without inputs: no row for 0, the row "1" for 1. A net bound to itself is
// skipped, because the buffer would be a loop.
void BLIF_WRITER::bind(int32_t target, LIT value) {
  if (value.is_const()) {
    m_body << ".names " << m_names[target] << '\n';
    if (value.inv) m_body << "1\n";
    return;
  }
  if (value.net == target && !value.inv) return;
  emit_cover({value}, target, {value.inv ? "0 1" : "1 1"});
}

// Rows: the on-set minterms, or the off-set with output 0 when that is shorter.
void BLIF_WRITER::emit_function(const LITV& ins, uint64_t t, int32_t out) {
  const unsigned k = static_cast<unsigned>(ins.size());
  unsigned rows = 1u << k;
  unsigned ones = static_cast<unsigned>(__builtin_popcountll(t));
  // For a three-input OR the table 0xFE has seven rows on, so the single row "000 0" is written in
  // place of seven. The reader takes rows with output 0 as the off-set and gets the same function.
  // The inputs must be plain nets, as func() leaves them.
  bool offset = ones > rows / 2;
  std::vector<std::string> lines;
  for (unsigned r = 0; r < rows; ++r) {
    if ((((t >> r) & 1) != 0) == offset) continue;
    std::string s;
    for (unsigned i = 0; i < k; ++i) s += ((r >> i) & 1) ? '1' : '0';
    s += offset ? " 0" : " 1";
    lines.push_back(s);
  }
  emit_cover(ins, out, lines);
}

// One row is enough for any number of inputs, with the inversions written as '0': a AND NOT b
// gives "10 1". This avoids a table, which would limit the input count.
void BLIF_WRITER::emit_and(const LITV& live, int32_t out) {
  std::string row;
  for (LIT l : live) row += l.inv ? '0' : '1';
  LITV plain;
  for (LIT l : live) plain.push_back({l.net, false});
  emit_cover(plain, out, {row + " 1"});
}

// A latch of the register's synchronous behaviour: next = !ena ? state : sync_next. A register
// whose clock is a constant never takes an edge and keeps its state. The latch holds the state XOR
// q_inv (the register's visible value).
void BLIF_WRITER::write_register(const CDB_LOWER_REGISTER& r) {
  // These controls must be exactly constant 0. The first one that is not is named in the error;
  // dropping it instead would change the behaviour of the design.
  if (!(r.m_aclr == k_zero) || !(r.m_preset == k_zero) || !(r.m_aload == k_zero)) {
    const char* what = !(r.m_aclr == k_zero) ? "asynchronous clear" : !(r.m_preset == k_zero) ? "asynchronous preset" : "asynchronous load";
    fail(r.m_node, std::string("the register uses its ") + what + ", which a BLIF .latch cannot express");
  }
  LIT clk = r.m_clk;
  char init = r.m_init;
  // The net holds the visible value, so reading it with q_inv undoes the output inversion and
  // gives the stored state. The next state is worked out in that form and inverted again before it
  // is written.
  LIT state{r.m_q, r.m_q_inv};
  LIT loaded = sync_next(r);
  LIT next = clk.is_const() ? state : mux(r.m_ena, state, loaded);
  if (r.m_q_inv) {
    // A don't-care power-up reads as low state, so the visible value starts high.
    next = ~next;
    init = init == '1' ? '0' : '1';
  }
  // A .latch line takes plain net names only, so a constant or an inverted data input first goes
  // through a net of its own.
  if (next.is_const() || next.inv) {
    int32_t t = fresh();
    bind(t, next);
    next = {t, false};
  }
  // A constant clock is written as a constant control net, so that reading the file back gives the
  // same register.
  if (clk.is_const()) {
    int32_t t = fresh();
    bind(t, clk);
    clk = {t, false};
  }
  m_body << ".latch " << m_names[next.net] << ' ' << m_names[r.m_q];
  if (m_names[clk.net] != CDB_BLIF_GLOBAL_CLOCK) m_body << (clk.inv ? " fe " : " re ") << m_names[clk.net];
  m_body << ' ' << init << '\n';
}

// ".subckt <module> <formal>=<net> ...": the outputs' nets carry the names the simulator gives the
// bits ("u_ram.q[3]"), and every input bit reads a net of its own of that kind, so that a reader
// finds the instance's name again and a checker matches the cut points of two files by name.
void BLIF_WRITER::write_black_box(const CDB_SGATE_BLACK_BOX* box) {
  // The line is gathered in a string because binding the inputs writes covers to m_body in
  // between; the .subckt must come out as one piece after them.
  std::string line = ".subckt " + sanitize(box->get_module());
  auto model = std::find_if(m_box_models.begin(), m_box_models.end(),
                            [&](const auto& m) { return m.first == sanitize(box->get_module()); });
  if (model == m_box_models.end()) {
    m_box_models.emplace_back(sanitize(box->get_module()), std::vector<std::pair<std::string, bool>>());
    model = m_box_models.end() - 1;
  }
  for (const CDB_BLACK_BOX_PORT& p : box->ports())
    for (unsigned b = 0; b < p.m_width; ++b) {
      const std::string f = formal(p, b);
      // The model's formals are the union over all its instances, in the order met, so instances
      // that use different ports still fit one model.
      if (std::find_if(model->second.begin(), model->second.end(), [&](const auto& x) { return x.first == f; }) ==
          model->second.end())
        model->second.emplace_back(f, p.m_output);
      int32_t net;
      if (p.m_output) {
        net = m_oterm_net.at(box->get_output_term(p.m_first + b));
      } else {
        // The extra net and its buffer give the input a name made from the instance and the bit,
        // whatever the net that feeds it is called. Outputs already got such names in run().
        net = add_name(unique_from(box->bit_name(p, b), box->get_id()));
        bind(net, lit(box->get_input_term(p.m_first + b)));
      }
      line += " " + f + "=" + m_names[net];
    }
  m_body << line << '\n';
}

void BLIF_WRITER::write_node(const CDB_SGATE_NODE* n) {
  auto out0 = [&]() { return m_oterm_net.at(n->get_output_term(0)); };
  // RAM blocks and black boxes are sorted out before the WYSIWYG test, because lower_cell() is
  // meant only for what remains, as in name_registers().
  if (cdb_cast_to_ram_block(n))
    fail(n, "the RAM block '" + n->get_name() +
                "' has no BLIF form: write Yosys JSON (-o FILE.json) instead, or run 'memory_map' in yosys "
                "before 'write_json' so that the memory comes as registers and logic");
  if (const CDB_SGATE_BLACK_BOX* box = cdb_cast_to_black_box(n)) {
    write_black_box(box);
    return;
  }
  if (n->is_wysiwyg()) {
    lower_cell(static_cast<const CDB_SGATE_WYSIWYG*>(n));
    return;
  }
  switch (n->get_sgate_type()) {
    case CDB_SGATE_IO_ENUM:
      if (static_cast<const CDB_SGATE_IO*>(n)->get_io_type() == CDB_IO_BIDIR) fail(n, "bidirectional pins have no BLIF form");
      return;  // pins are written by run()
    case CDB_SGATE_BUFFER_ENUM:
    case CDB_SGATE_CSUM_ENUM:
    case CDB_SGATE_STATE_ENUM:
      bind_pass_through(n);
      return;
    case CDB_SGATE_COMB_ENUM: {
      auto* g = static_cast<const CDB_SGATE_COMB*>(n);
      LITV ins;
      for (const CDB_SGATE_ITERM* t : g->iterms()) ins.push_back(lit(t));
      LIT r;
      switch (g->get_comb_type()) {
        case CDB_COMB_AND: r = and_n(ins); break;
        case CDB_COMB_OR: r = or_n(ins); break;
        case CDB_COMB_XOR: r = xor_n(ins); break;
        default: r = ~and_n(ins); break;  // an inverter is the NAND of its inputs
      }
      bind(out0(), r);
      return;
    }
    case CDB_SGATE_LUT_ENUM: {
      // The mask over its own input count: inputs beyond it are not read, missing ones read 0.
      auto* l = static_cast<const CDB_SGATE_LUT*>(n);
      const unsigned k = std::min(l->get_lut_mask().get_num_inputs(), CDB_LUTMASK_MAX_INPUTS);
      LITV ins;
      for (unsigned i = 0; i < k; ++i) ins.push_back(lit(l->get_input_term(i)));
      func(ins, l->get_lut_mask().get_value(), out0());
      return;
    }
    case CDB_SGATE_MUX_ENUM:
      // The inputs are D0, D1 and the select, from bit 0 up. With the select at 0, rows 1 and 3
      // are on (0xA); with it at 1, rows 6 and 7 (0xC0); together 0xCA.
      func({lit(n->get_input_term(CDB_MUX_D0)), lit(n->get_input_term(CDB_MUX_D1)), lit(n->get_input_term(CDB_MUX_SEL))},
           0xCA, out0());
      return;
    case CDB_SGATE_DFF_ENUM:
      write_register(register_of(static_cast<const CDB_SGATE_DFF*>(n)));
      return;
    case CDB_SGATE_LATCH_ENUM:
      fail(n, "a level-sensitive latch has no BLIF form (a BLIF .latch is a clocked register); "
              "write Yosys JSON instead (-o X.json)");
    case CDB_SGATE_OPERATOR_ENUM:
      lower_operator(static_cast<const CDB_SGATE_OPERATOR*>(n));
      return;
    default:
      fail(n, std::string("no BLIF form for nodes of type ") + n->get_type_name());
  }
}

// Names are given out in order of claim: pins, registers, then all other outputs. Only when every
// output has a net are the nodes written, since a node may read one that comes later in the list.
void BLIF_WRITER::run() {
  std::vector<CDB_SGATE_NODE*> nodes = m_nl->get_nodes();
  std::vector<const CDB_SGATE_IO*> ins, outs;
  for (CDB_SGATE_NODE* n : nodes)
    if (CDB_SGATE_IO* io = n->cast_to_io()) {
      if (io->get_io_type() == CDB_IO_INPUT) ins.push_back(io);
      else if (io->get_io_type() == CDB_IO_OUTPUT) outs.push_back(io);
    }
  // Pin names first: they are the interface and must stay exact.
  for (const CDB_SGATE_IO* p : ins) {
    std::string name = pin_name(p);
    if (!reserve(name)) fail(p, "two pins share the name '" + name + "'");
    m_oterm_net[p->get_single_oterm()] = add_name(name);
  }
  for (const CDB_SGATE_IO* p : outs) {
    std::string name = pin_name(p);
    bool feed = false;
    // An output fed straight by the input pin of the same name is the same net.
    if (const CDB_SGATE_ITERM* t = p->get_single_iterm(); t && t->get_source() && !t->is_inverted() &&
                                                           !t->get_source()->is_inverted()) {
      const CDB_SGATE_NODE* src = t->get_source()->get_my_node();
      // The input pin has already reserved the shared name, so the output must not reserve it
      // again and fail.
      feed = src->get_sgate_type() == CDB_SGATE_IO_ENUM && pin_name(src) == name;
    }
    if (!feed && !reserve(name)) fail(p, "two pins share the name '" + name + "'");
  }
  // Registers take their own names (as the simulator matches them); one that drives the output pin
  // of its name shares that net.
  name_registers(nodes, outs);
  for (CDB_SGATE_NODE* n : nodes) {
    if (n->get_sgate_type() == CDB_SGATE_DFF_ENUM || n->cast_to_io()) continue;
    unsigned count = n->get_output_count();
    for (unsigned k = 0; k < count; ++k) {
      const CDB_SGATE_OTERM* t = n->get_output_term(k);
      // Register outputs of cells have had their nets since name_registers() and are passed over
      // here, while the other outputs of the same cell still get one.
      if (!t || m_oterm_net.count(t)) continue;
      std::string base;
      const CDB_SGATE_BLACK_BOX* box = cdb_cast_to_black_box(n);
      unsigned bit = 0;
      if (const CDB_BLACK_BOX_PORT* port = box ? box->port_of_output(k, &bit) : nullptr) {
        m_oterm_net[t] = add_name(unique_from(box->bit_name(*port, bit), n->get_id()));
        continue;
      }
      if (n->get_name().empty()) {
        base = "n";
        base += std::to_string(n->get_id());
      } else {
        base = n->get_name();
      }
      // Nodes with several outputs add the output number, so "u1" gives "u1~0" and "u1~1".
      if (count > 1) {
        base += '~';
        base += std::to_string(k);
      }
      m_oterm_net[t] = add_name(unique_from(base, n->get_id()));
    }
  }
  for (CDB_SGATE_NODE* n : nodes) write_node(n);
  for (const CDB_SGATE_IO* p : outs) {
    std::string name = pin_name(p);
    LIT v = lit(p->get_single_iterm());
    // When the value is already on a net of the pin's name, as for a shared register or a direct
    // input, the output is done. Otherwise the name, reserved at the start, becomes a net of its
    // own driven by a buffer or constant.
    if (!v.is_const() && m_names[v.net] == name && !v.inv) continue;
    int32_t target = add_name(name);
    bind(target, v);
  }
  // Header.
  std::string model = m_nl->get_name().empty() ? "top" : sanitize(m_nl->get_name());
  m_out << "# written by gatewright\n.model " << model << '\n';
  auto list = [&](const char* key, const std::vector<std::string>& names) {
    m_out << key;
    size_t col = 0;
    for (const std::string& s : names) {
      // Lists break after eight names with a backslash, the BLIF sign that the line goes on.
      if (col >= 8) {
        m_out << " \\\n";
        col = 0;
      }
      m_out << ' ' << s;
      ++col;
    }
    m_out << '\n';
  };
  std::vector<std::string> in_names, out_names;
  for (const CDB_SGATE_IO* p : ins) {
    std::string name = pin_name(p);
    // The shared clock of latches read without one is left out again when nothing else reads it.
    if (name == CDB_BLIF_GLOBAL_CLOCK) {
      bool only_clocks = true;
      for (CDB_SGATE_ITERM* f : p->get_single_oterm()->fanouts())
        if (!f->get_my_node() || f->get_my_node()->get_sgate_type() != CDB_SGATE_DFF_ENUM ||
            f->get_port_index() != CDB_DFF_CLK)
          only_clocks = false;
      if (only_clocks) continue;
    }
    in_names.push_back(name);
  }
  for (const CDB_SGATE_IO* p : outs) out_names.push_back(pin_name(p));
  list(".inputs", in_names);
  list(".outputs", out_names);
  m_out << m_body.str() << ".end\n";
  // A black-box model for every module instantiated.
  for (const auto& [module, formals] : m_box_models) {
    m_out << "\n.model " << module << '\n';
    std::vector<std::string> fin, fout;
    for (const auto& [f, output] : formals) (output ? fout : fin).push_back(f);
    list(".inputs", fin);
    list(".outputs", fout);
    m_out << ".blackbox\n.end\n";
  }
}

}  // namespace

std::unique_ptr<CDB_SGATE_NETLIST> cdb_read_blif(std::istream& in, const std::string& file_name) {
  return BLIF_READER(file_name).run(in);
}

std::unique_ptr<CDB_SGATE_NETLIST> cdb_read_blif_file(const std::string& path) {
  // Binary mode passes the bytes on without any change of line ends by the platform. The path also
  // serves as the file name in error messages.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw CDB_IMPORT_ERROR(path, 0, "", "cannot open the file");
  return cdb_read_blif(in, path);
}

// Hands `write` a netlist without components or MAC cells. If there are any, they are lowered in a
// copy and the caller's netlist stays as it is; the source attributes are set on the copy by hand.
// The copy is destroyed on return, so `write` must not keep the pointer.
void cdb_write_lowered(const CDB_SGATE_NETLIST* netlist, const std::function<void(const CDB_SGATE_NETLIST*)>& write) {
  CDB_ASSERT(netlist != nullptr);
  if (cdb_netlist_has_components(netlist) || cdb_netlist_has_mac_cells(netlist)) {
    std::unique_ptr<CDB_SGATE_NETLIST> lowered = cdb_lowered_copy(netlist);
    lowered->m_source_attributes = netlist->m_source_attributes;
    write(lowered.get());
    return;
  }
  write(netlist);
}

void cdb_write_blif(const CDB_SGATE_NETLIST* netlist, std::ostream& out, const std::string& file_name) {
  cdb_write_lowered(netlist, [&](const CDB_SGATE_NETLIST* plain) { BLIF_WRITER(plain, out, file_name).run(); });
}

// The text is completed in memory before the file is opened, so a netlist that cannot be expressed
// leaves an existing file untouched.
void cdb_write_blif_file(const CDB_SGATE_NETLIST* netlist, const std::string& path) {
  std::ostringstream text;
  cdb_write_blif(netlist, text, path);
  cdb_write_text_file(path, text.str());
}

void cdb_write_text_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  if (!out) throw CDB_IMPORT_ERROR(path, 0, "", "cannot open the file for writing");
  out << text;
  // Write errors may show up only when the buffer is emptied, for instance on a full disk. The
  // destructor would swallow them, so the flush is done and tested here.
  if (!out.flush()) throw CDB_IMPORT_ERROR(path, 0, "", "cannot write the file");
}
