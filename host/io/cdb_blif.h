// BLIF netlists in and out, and the error that every netlist importer throws.
//
// Reading (`.model`, `.inputs`, `.outputs`, `.names`, `.latch`, `.end`, as the ISCAS and EPFL suites
// and logic-synthesis tools write them): every `.inputs` name becomes an input pin and every
// `.outputs` name an output pin of that name; a `.names` cover becomes a comb gate when it is an AND,
// OR or XOR of literals, a wire or an inverter when it has one input, a constant when it has none,
// a LUT when it has up to six inputs, and AND/OR sum-of-products gates beyond; a `.latch` becomes a
// register named after its output, clocked by its control net (`fe` inverts the clock). A latch
// without a control net is clocked by an input pin named "$blif_clock", which the writer leaves out
// again. Init values 0 and 1 set the power-up level, 2 and 3 (and no value) make it a don't care.
// A `.subckt` of a `.blackbox` model that follows the first model becomes a black box
// (CDB_SGATE_BLACK_BOX): formals "q[0]", "q[1]", ... in a row form one port, the model gives the
// directions, and the instance is named after its nets ("u_ram" from "q[3]=u_ram.q[3]").
//
// Writing: every node, operator and cell is bit-blasted into `.names` and `.latch` with the
// simulator's semantics, so that two written netlists can be checked against each other by an
// independent tool (`cec`, latches matched by name). Synchronous register controls (enable,
// synchronous clear and load) are folded into the latch's data logic; a register with a live
// asynchronous control (clear, preset or load) has no BLIF form and is reported as an error. A black
// box is a `.subckt` of a `.blackbox` model written after the main model, its nets named as the
// simulator names its bits.
#pragma once

#include "gw_export.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cdb_sgate_sys.h"
#include "cdb_wysiwyg_cells.h"

// A malformed or unsupported netlist file. The message names the file, the line when known, the
// cell or register when there is one, and the reason: "f.json:12: cell 'add1' ($add): reason".
class GW_HOST_API CDB_IMPORT_ERROR : public std::runtime_error {
 public:
  CDB_IMPORT_ERROR(const std::string& file, unsigned line, const std::string& cell,
                   const std::string& reason, const std::string& cell_type = "");
  const std::string& file() const { return m_file; }
  unsigned line() const { return m_line; }  // 0 when unknown
  const std::string& cell() const { return m_cell; }  // empty when the problem is not one cell's
  const std::string& cell_type() const { return m_cell_type; }
  const std::string& reason() const { return m_reason; }

 private:
  std::string m_file;
  unsigned m_line;
  std::string m_cell;
  std::string m_reason;
  std::string m_cell_type;
};

// Writes the text to the file at path as it stands (binary mode); a file that cannot be opened or
// written is a CDB_IMPORT_ERROR naming it.
GW_HOST_API void cdb_write_text_file(const std::string& path, const std::string& text);

// The name of the clock input that BLIF latches without a control net share.
extern const char* const CDB_BLIF_GLOBAL_CLOCK;

GW_HOST_API std::unique_ptr<CDB_SGATE_NETLIST> cdb_read_blif(std::istream& in, const std::string& file_name);
GW_HOST_API std::unique_ptr<CDB_SGATE_NETLIST> cdb_read_blif_file(const std::string& path);

// The model is named after the netlist (or "top" when it has no name).
GW_HOST_API void cdb_write_blif(const CDB_SGATE_NETLIST* netlist, std::ostream& out, const std::string& file_name);
GW_HOST_API void cdb_write_blif_file(const CDB_SGATE_NETLIST* netlist, const std::string& path);

// Hands `write` the netlist, or, when it holds components, a copy of it in which they are lowered
// to the registers and gates they stand for: the netlist writers write only plain nodes.
GW_HOST_API void cdb_write_lowered(const CDB_SGATE_NETLIST* netlist, const std::function<void(const CDB_SGATE_NETLIST*)>& write);

// ---------------------------------------------------------------------------------------------
// Bit-level lowering shared by the netlist writers
// ---------------------------------------------------------------------------------------------
//
// A writer names the nets of the file it writes by index; a bit of the written netlist is a net
// with an inversion, or a constant. CDB_BIT_LOWERING turns operators and WYSIWYG cells into bits
// with the simulator's semantics, folding constants, inversions and repeated inputs; the writer
// says how a function of a few inputs, a wide AND, a copy and a register appear in its format.

struct CDB_LOWER_LIT {
  int32_t net = -1;  // index into the writer's net names; -1: the constant `inv`
  bool inv = false;
  CDB_LOWER_LIT operator~() const { return {net, !inv}; }
  bool is_const() const { return net < 0; }
  bool operator==(const CDB_LOWER_LIT& o) const { return net == o.net && inv == o.inv; }
};

// A register as the writers see it. m_q holds the value the register's fanouts see (its output
// inversion m_q_inv applied), so that written registers compare by name with the simulator's; the
// other fields are the register's own signals. Controls not in use are their inactive constants.
struct CDB_LOWER_REGISTER {
  const CDB_SGATE_NODE* m_node = nullptr;  // the register, or the cell holding it
  int32_t m_q = -1;
  bool m_q_inv = false;
  CDB_LOWER_LIT m_d, m_clk, m_ena, m_sclr, m_sload, m_load_data, m_aclr, m_preset, m_aload;
  char m_init = '0';  // power-up level of the state: '0', '1', or '2' for a don't care
};

class GW_HOST_API CDB_BIT_LOWERING {
 public:
  using LIT = CDB_LOWER_LIT;
  using LITV = std::vector<CDB_LOWER_LIT>;
  static constexpr LIT k_zero{-1, false};
  static constexpr LIT k_one{-1, true};

  virtual ~CDB_BIT_LOWERING() = default;

 protected:
  CDB_BIT_LOWERING(const CDB_SGATE_NETLIST* nl, std::string file) : m_nl(nl), m_file(std::move(file)) {}

  // What the format writes. emit_function: a function of 2..6 distinct plain nets (row r has
  // ins[i] at bit i of r) into target; emit_and: the AND of two or more literals of distinct nets;
  // bind: target carries value; write_register: a register whose m_q net the writer named.
  virtual void emit_function(const LITV& ins, uint64_t table, int32_t target) = 0;
  virtual void emit_and(const LITV& lits, int32_t target) = 0;
  virtual void bind(int32_t target, LIT value) = 0;
  virtual void write_register(const CDB_LOWER_REGISTER& r) = 0;
  // A name the format can hold.
  virtual std::string legal_name(const std::string& s) const { return s; }
  // name_registers has named `net` for a register; `shared`: the output pin of that name shares it.
  virtual void register_named(int32_t /*net*/, bool /*shared*/) {}

  [[noreturn]] void fail(const CDB_SGATE_NODE* n, const std::string& reason) const;

  // Names.
  bool reserve(const std::string& name) { return m_used.insert(name).second; }
  int32_t add_name(const std::string& name) {
    m_names.push_back(name);
    return static_cast<int32_t>(m_names.size() - 1);
  }
  int32_t fresh();
  std::string unique_from(const std::string& base, uint32_t id);
  std::string pin_name(const CDB_SGATE_NODE* pin) const;
  // Names a net for every register, DFFs and the registers inside cells, after the register (as
  // the simulator matches them); a register that drives the output pin of its name straight shares
  // that pin's name, the others take a unique one. Pin names must be reserved first.
  void name_registers(const std::vector<CDB_SGATE_NODE*>& nodes, const std::vector<const CDB_SGATE_IO*>& outs);

  // Signals. A register's net holds its value as its fanouts see it (m_visible).
  LIT lit_of_oterm(const CDB_SGATE_OTERM* t) const;
  LIT lit(const CDB_SGATE_ITERM* t, bool unconnected_value = false) const;
  LITV port_lits(const CDB_SGATE_OPERATOR* op, unsigned type) const;

  // Logic. func() folds constants, inversions and repeated inputs into the table and emits a
  // function only when one of two or more inputs remains (into `target` when given).
  LIT func(LITV ins, uint64_t table, int32_t target = -1);
  LIT and2(LIT a, LIT b) { return func({a, b}, 0x8); }
  LIT or2(LIT a, LIT b) { return func({a, b}, 0xE); }
  LIT xor2(LIT a, LIT b) { return func({a, b}, 0x6); }
  LIT mux(LIT sel, LIT d0, LIT d1) { return func({d0, d1, sel}, 0xCA); }  // sel ? d1 : d0
  LIT maj(LIT a, LIT b, LIT c) { return func({a, b, c}, 0xE8); }
  LIT xor3(LIT a, LIT b, LIT c) { return func({a, b, c}, 0x96); }
  LIT and_n(const LITV& v);
  LIT or_n(const LITV& v) {
    LITV inv;
    for (LIT l : v) inv.push_back(~l);
    return ~and_n(inv);
  }
  LIT xor_n(const LITV& v) {
    LIT r = k_zero;
    for (LIT l : v) r = xor2(r, l);
    return r;
  }

  // Word-level helpers, bit 0 first.
  static LITV extend(LITV v, size_t width, bool sign);
  LITV add(const LITV& a, const LITV& b, LIT cin, LIT* cout);
  LIT less_than(const LITV& a, const LITV& b, LIT cin);
  LITV shift(const LITV& data, const LITV& dist, LIT fill, bool left);
  LITV rotate(const LITV& data, const LITV& dist, bool left);
  void divide(const LITV& a, const LITV& b, bool sgn, LITV* quotient, LITV* remainder);
  LIT from_table(const LITV& vars, std::vector<uint8_t> table);

  // The value a register takes on an enabled clock edge: sclr ? 0 : sload ? load data : d.
  LIT sync_next(const CDB_LOWER_REGISTER& r) { return and2(~r.m_sclr, mux(r.m_sload, r.m_d, r.m_load_data)); }

  // Nodes: every output bound, registers handed to write_register.
  void bind_pass_through(const CDB_SGATE_NODE* n);
  void lower_operator(const CDB_SGATE_OPERATOR* op);
  void lower_cell(const CDB_SGATE_WYSIWYG* cell);
  CDB_LOWER_REGISTER register_of(const CDB_SGATE_DFF* r) const;
  const CDB_WYS_CELL_MODEL& model_of(const CDB_SGATE_WYSIWYG* cell);
  void bind_outputs(const CDB_SGATE_OPERATOR* op, unsigned type, const LITV& v);

  const CDB_SGATE_NETLIST* m_nl;
  std::string m_file;
  std::vector<std::string> m_names;
  std::unordered_set<std::string> m_used;
  std::unordered_map<const CDB_SGATE_OTERM*, int32_t> m_oterm_net;
  std::unordered_set<const CDB_SGATE_OTERM*> m_visible;  // register outputs
  std::unordered_map<const CDB_SGATE_NODE*, CDB_WYS_CELL_MODEL> m_models;
  std::unordered_map<const CDB_SGATE_NODE*, int32_t> m_cell_reg_net[2];  // cells' register outputs
  uint64_t m_fresh = 0;
};
