// The netlist database of synthesis gates (sgates): netlists, nodes of every kind, input and output
// terminals, word-level operators with their ports, LUT masks and WYSIWYG cells.
//
// Conventions every pass relies on:
// - A constant input terminal has no source and is "tied": VCC has its inversion flag clear, GND set.
//   Connected means tied or driven.
// - The value an input sees is (source value XOR output inversion of the source XOR input inversion);
//   a tied input sees (1 XOR input inversion).
// - Fanout lists are intrusive doubly linked lists kept in connection order, so connecting and
//   disconnecting cost O(1) and a walk that saves the next fanout may move the current one.
#pragma once

#include "gw_export.h"

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "msg_internal_error.h"
#include "wtl_bunched_list_sys.h"
#include "wtl_small_vector_sys.h"

class CDB_SGATE_NODE;
class CDB_SGATE_ITERM;
class CDB_SGATE_OTERM;
class CDB_SGATE_NETLIST;
class CDB_SGATE_OPERATOR;
class CDB_SGATE_WYSIWYG;
class CDB_SGATE_DFF;
class CDB_SGATE_COMB;
class CDB_SGATE_LUT;
class CDB_SGATE_MUX;
class CDB_SGATE_IO;
class CDB_SGATE_BUFFER;
class CDB_SGATE_HIERARCHY;

// ---------------------------------------------------------------------------------------------
// Numeric codes
// ---------------------------------------------------------------------------------------------

enum CDB_SGATE_TYPE : uint8_t {
  CDB_SGATE_BUFFER_ENUM = 0,
  CDB_SGATE_COMB_ENUM = 1,
  CDB_SGATE_DFF_ENUM = 2,
  CDB_SGATE_IO_ENUM = 3,
  CDB_SGATE_IO_BUFFER_ENUM = 4,
  CDB_SGATE_LUT_ENUM = 5,
  CDB_SGATE_TYPE6_ENUM = 6,
  CDB_SGATE_STATE_ENUM = 7,
  CDB_SGATE_COMPONENT_ENUM = 8,  // library-function component (cdb_component.h)
  CDB_SGATE_MUX_ENUM = 23,
  CDB_SGATE_CSUM_ENUM = 24,
  CDB_SGATE_TRI_BUS_ENUM = 25,
  CDB_SGATE_LATCH_ENUM = 26,
  CDB_SGATE_WYSIWYG_ENUM = 40,
  CDB_SGATE_COMP_ENUM = 43,
  CDB_SGATE_OPERATOR_ENUM = 44,
  CDB_SGATE_RAM_ENUM = 45,
  CDB_SGATE_SYNCHRONOUS_RAM = 46,
  CDB_SGATE_WYSIWYG_REG_ENUM = 47,
  CDB_SGATE_WYSIWYG_OTHER_ENUM = 48,
  CDB_SGATE_BOUNDARY_ENUM = 67,
};

enum CDB_COMB_TYPE : uint8_t { CDB_COMB_AND = 0, CDB_COMB_OR = 1, CDB_COMB_XOR = 2, CDB_COMB_INV = 3 };

enum CDB_BUFFER_TYPE : uint8_t {
  CDB_BUFFER_PLAIN = 0,
  CDB_BUFFER_CARRY = 1,
  CDB_BUFFER_CUT = 3,
  CDB_BUFFER_SOFT = 4,
  CDB_BUFFER_VCC_LCELL = 5,
  CDB_BUFFER_DONT_CARE = 10,
  CDB_BUFFER_PERIPHERY = 13,
  CDB_BUFFER_OBSERVER = 16,
  CDB_BUFFER_SILLY = 17,
  CDB_BUFFER_MAX = 17,
};

enum CDB_IO_TYPE : uint8_t { CDB_IO_INPUT = 0, CDB_IO_OUTPUT = 1, CDB_IO_BIDIR = 2 };

enum CDB_OPER_TYPE : uint8_t {
  CDB_OPER_ADDITION = 0,
  CDB_OPER_MULTIPLY = 1,
  CDB_OPER_DIVIDE = 2,
  CDB_OPER_MODULO = 3,
  CDB_OPER_SHIFT_LEFT = 4,
  CDB_OPER_SHIFT_RIGHT = 5,
  CDB_OPER_ROTATE_LEFT = 6,
  CDB_OPER_ROTATE_RIGHT = 7,
  CDB_OPER_LESS_THAN = 8,
  CDB_OPER_MUX = 9,
  CDB_OPER_SELECT = 10,
  CDB_OPER_DECODE = 11,
  CDB_OPER_ADDSUB = 13,
  CDB_OPER_BUSMUX = 14,
  CDB_OPER_CHOICE = 15,
  CDB_OPER_EQUAL = 16,
  CDB_OPER_KIND_18 = 18,
  CDB_OPER_KIND_19 = 19,
  CDB_OPER_NUM_KINDS = 20,
};

enum CDB_OPER_PORT_TYPE : uint8_t {
  CDB_OPER_PORT_TYPE_CIN = 0,
  CDB_OPER_PORT_TYPE_A = 1,
  CDB_OPER_PORT_TYPE_B = 2,
  CDB_OPER_PORT_TYPE_O = 3,
  CDB_OPER_PORT_TYPE_COUT = 4,
  CDB_OPER_PORT_TYPE_DIST = 5,
  CDB_OPER_PORT_TYPE_ADDSUB = 6,
  CDB_OPER_PORT_TYPE_SEL = 7,
  CDB_OPER_NUM_PORT_TYPES = 8,
};

enum CDB_OPER_PORT_DIR : uint8_t { CDB_OPER_PORT_DIR_IN = 0, CDB_OPER_PORT_DIR_OUT = 1 };

// Register (DFF) input indices.
enum CDB_DFF_PORT : uint8_t {
  CDB_DFF_D = 0,
  CDB_DFF_CLK = 1,
  CDB_DFF_ACLR = 2,
  CDB_DFF_PRESET = 3,
  CDB_DFF_ENA = 4,
  CDB_DFF_ADATA = 5,
  CDB_DFF_ALOAD = 6,
  CDB_DFF_SCLR = 7,
  CDB_DFF_SLOAD = 8,
  CDB_DFF_NUM_INPUTS = 9,
};

// 2:1 MUX inputs.
enum CDB_MUX_PORT : uint8_t { CDB_MUX_D0 = 0, CDB_MUX_D1 = 1, CDB_MUX_SEL = 2 };

// Carry-sum buffer terminals.
enum CDB_CSUM_PORT : uint8_t { CDB_CSUM_SUM = 0, CDB_CSUM_CARRY = 1 };

// WYSIWYG cell kinds and the port-type codes of cell terminals.
constexpr unsigned CDB_DWK_LCELL_ENUM = 10;
constexpr unsigned CDB_WYSIWYG_SHARED_ARITH = 118;
constexpr unsigned CDB_WYS_RAM_BLOCK_TYPE = 900;  // CDB_SGATE_WYSIWYG_RAM_BLOCK
// Clock cells: a PLL and a clock buffer. Each passes the clock on its input of port type
// DB_IPORT_INCLK to every output of port type DB_OPORT_CLK.
constexpr unsigned CDB_WYS_PLL_TYPE = 902;
constexpr unsigned CDB_WYS_CLKBUF_TYPE = 903;
constexpr unsigned CDB_ILLEGAL_PORT = 0xFFFF;
constexpr unsigned DB_MAX_INPUT_PORT_TYPE = 9662;
constexpr unsigned DB_MAX_OUTPUT_PORT_TYPE = 10382;
constexpr unsigned CDB_LUTMASK_MAX_INPUTS = 6;

enum DB_INPUT_PORT_TYPE_CODES : unsigned {
  DB_IPORT_ADATA = 0,
  DB_IPORT_ALOAD = 1,
  DB_IPORT_CIN = 2,
  DB_IPORT_ACLR = 6,
  DB_IPORT_CLK = 7,
  DB_IPORT_ENA = 8,
  DB_IPORT_DATAA = 12,
  DB_IPORT_DATAB = 13,
  DB_IPORT_DATAC = 14,
  DB_IPORT_DATAD = 15,
  DB_IPORT_DATAE = 16,
  DB_IPORT_DATAF = 17,
  DB_IPORT_DATAG = 18,
  DB_IPORT_DATAIN = 19,
  DB_IPORT_CLK0 = 33,  // RAM clock port 0
  DB_IPORT_CLK1 = 34,  // RAM clock port 1
  DB_IPORT_ENA0 = 39,  // RAM clock enable of clock port 0
  DB_IPORT_ENA1 = 40,  // RAM clock enable of clock port 1
  DB_IPORT_ENA2 = 41,  // further RAM clock enables
  DB_IPORT_ENA3 = 42,
  DB_IPORT_INCLK = 69,  // clock input of a clock cell
  DB_IPORT_PRESET = 26,
  DB_IPORT_SCLR = 29,
  DB_IPORT_SLOAD = 31,
  DB_IPORT_INVERTA = 167,
  DB_IPORT_DATAC1 = 263,
  DB_IPORT_DATAD1 = 264,
  DB_IPORT_SHAREIN = 271,
  DB_IPORT_GENERIC = 9662,
};

enum DB_OUTPUT_PORT_TYPE_CODES : unsigned {
  DB_OPORT_COUT = 0,
  DB_OPORT_CASCADE = 2,
  DB_OPORT_SUM = 8,
  DB_OPORT_COMBOUT = 9,
  DB_OPORT_REGOUT = 10,
  DB_OPORT_GENERIC0 = 16,
  DB_OPORT_GENERIC1 = 17,
  DB_OPORT_CLK = 22,  // clock output of a clock cell
  DB_OPORT_COMBOUT1 = 248,
  DB_OPORT_REGOUT1 = 249,
  DB_OPORT_SHAREOUT = 252,
};

// ---------------------------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------------------------

// A hierarchical instance name ("top|sub|cell"). Nodes and output terminals own theirs.
class GW_HOST_API HDB_INSTANCE_NAME {
 public:
  explicit HDB_INSTANCE_NAME(std::string text) : m_text(std::move(text)) {}
  const std::string& get_string() const { return m_text; }
  const char* c_str() const { return m_text.c_str(); }
  // The last component of the path.
  std::string get_leaf() const;
  // The bus a bit's name belongs to: the name without the index of its last component
  // ("top|sub|q[3]" gives "top|sub|q"); null for a name that is no bus bit.
  std::unique_ptr<HDB_INSTANCE_NAME> get_group() const;
  // The path as messages and reports show it: each component written "entity:instance" is
  // shortened to its instance ("top|core:u1|q" gives "top|u1|q").
  std::string get_short_hpath() const;
  // The name of the enclosing instance: the path without its last component ("top|sub|cell"
  // gives "top|sub"; a name of one component gives the empty root name).
  std::unique_ptr<HDB_INSTANCE_NAME> get_parent() const;
  bool operator==(const HDB_INSTANCE_NAME& o) const { return m_text == o.m_text; }

 private:
  std::string m_text;
};

// ---------------------------------------------------------------------------------------------
// LUT masks
// ---------------------------------------------------------------------------------------------

// Truth table of up to six inputs in 64 bits; row r has input i at bit i of r. A mask of n inputs
// keeps its 2^n-bit table repeated across the word, so reading any row of a smaller mask is safe.
class GW_HOST_API CDB_LUTMASK {
 public:
  static unsigned max_num_inputs;  // the process-wide LUT size (4, 5 or 6)

  CDB_LUTMASK() = default;
  CDB_LUTMASK(unsigned num_inputs, uint64_t value) { set_value(num_inputs, value); }

  void set_value(unsigned num_inputs, uint64_t value);
  uint64_t get_value() const { return m_value; }
  unsigned get_num_inputs() const { return m_num_inputs; }
  void set_num_inputs(unsigned n);
  bool get_bit(unsigned row) const { return (m_value >> (row & 63)) & 1; }

  // The function of input i alone, over n inputs.
  static CDB_LUTMASK imask(unsigned n, unsigned i);
  static CDB_LUTMASK get_vcc_mask(unsigned n);
  static CDB_LUTMASK get_gnd_mask(unsigned n);

  CDB_LUTMASK operator~() const;
  CDB_LUTMASK operator&(const CDB_LUTMASK& o) const;
  CDB_LUTMASK operator|(const CDB_LUTMASK& o) const;
  CDB_LUTMASK operator^(const CDB_LUTMASK& o) const;
  bool operator==(const CDB_LUTMASK& o) const;
  bool operator!=(const CDB_LUTMASK& o) const { return !(*this == o); }

  void invert() { *this = ~*this; }
  void invert_input(unsigned i);
  bool is_independent_of(unsigned i) const;
  void make_independent_of(unsigned i);      // cofactor at input i = 1
  void make_independent_of_bar(unsigned i);  // cofactor at input i = 0
  std::string get_string_value() const;

  // Input permutations. A permutation row holds six input indices (a row of cdb_build_perm_table).
  // rotate_inputs moves old input i to new input perm[i] and keeps the function: the mask read
  // through the new order is the old function. A row must keep the inputs from the mask's input
  // count on where they are.
  void rotate_inputs(const uint16_t* perm);
  // Brings the mask to its canonical form under the permutations of its inputs (the smallest
  // value over the first n! rows of the table, n = its input count) and returns the row that
  // gives it (rotate_inputs with that row turns the old mask into the canonical one).
  static int minimize(CDB_LUTMASK& mask, const uint16_t* perm_table);

 private:
  static uint64_t replicate(uint64_t value, unsigned n);
  uint64_t m_value = 0;
  uint8_t m_num_inputs = 0;
};

// Every permutation of six inputs, CDB_PERM_TABLE_ROWS rows of six 16-bit indices, allocated with
// mem_new_wrapper (the caller frees it with mem_delete_wrapper). Row 0 is the identity, and the
// first n! rows are the permutations that keep inputs n..5 in place, so a mask of n inputs is
// minimised over them.
constexpr unsigned CDB_PERM_TABLE_ROWS = 720;
GW_HOST_API uint16_t* cdb_build_perm_table();

// ---------------------------------------------------------------------------------------------
// Terminals
// ---------------------------------------------------------------------------------------------

// The memory of nodes and terminals: large stretches shared by every netlist of the process, in
// size classes (see the class-specific new and delete below). release takes the size given to
// allocate.
GW_HOST_API void* cdb_pool_allocate(size_t size);
GW_HOST_API void cdb_pool_release(void* p, size_t size);
#define CDB_POOLED_OBJECT                                                                   \
  static void* operator new(size_t size) { return cdb_pool_allocate(size); }                \
  static void operator delete(void* p, size_t size) { cdb_pool_release(p, size); }

class GW_HOST_API CDB_SGATE_ITERM {
 public:
  explicit CDB_SGATE_ITERM(CDB_SGATE_NODE* node = nullptr) : m_node(node) {}
  ~CDB_SGATE_ITERM();
  CDB_POOLED_OBJECT
  CDB_SGATE_ITERM(const CDB_SGATE_ITERM&) = delete;
  CDB_SGATE_ITERM& operator=(const CDB_SGATE_ITERM&) = delete;

  CDB_SGATE_NODE* get_my_node() const { return m_node; }
  void set_my_node(CDB_SGATE_NODE* node) { m_node = node; }
  CDB_SGATE_OTERM* get_source() const { return m_source; }

  bool is_inverted() const { return m_flags & 1; }
  void set_inverted(bool inv);
  void toggle_inverted() { set_inverted(!is_inverted()); }
  uint8_t get_flags() const { return m_flags; }

  bool is_tied() const { return m_tied; }
  bool is_connected() const { return m_source != nullptr || m_tied; }
  bool is_vcc() const { return !m_source && m_tied && !is_inverted(); }
  bool is_gnd() const { return !m_source && m_tied && is_inverted(); }
  bool is_vcc_or_gnd() const { return !m_source && m_tied; }
  void set_vcc();
  void set_gnd();
  void set_constant(bool value) { value ? set_vcc() : set_gnd(); }
  // Leaves the terminal unconnected (no source, not tied), keeping its inversion flag.
  void disconnect_from_source(int connect_state = 2);
  // Connects the terminal to a driver (the inversion flag is kept; insert_fanout clears it).
  void insert_fanin(CDB_SGATE_OTERM* source);

  unsigned get_port_index() const { return m_port_index; }
  void set_port_index(unsigned i) { m_port_index = static_cast<uint32_t>(i); }
  unsigned get_port_type() const { return m_port_type; }
  void set_port_type(unsigned t) { m_port_type = static_cast<uint16_t>(t); }

  CDB_SGATE_ITERM* get_parent_input() const { return nullptr; }
  CDB_SGATE_ITERM* next_fanout() const { return m_next; }
  CDB_SGATE_ITERM* prev_fanout() const { return m_prev; }

 private:
  friend class CDB_SGATE_OTERM;
  void mark_dirty();
  // Laid out in 16-byte halves that never straddle a cache line (the pool hands out 16-byte
  // aligned terminals): the source with the inversion and tie, which reading an input needs,
  // then the node and next fanout, which walking a fanout list needs.
  CDB_SGATE_OTERM* m_source = nullptr;
  uint8_t m_flags = 0;  // bit 0: inversion
  bool m_tied = false;
  uint16_t m_port_type = 0;
  uint32_t m_port_index = 0;  // a node may have more than 65,535 terminals
  CDB_SGATE_NODE* m_node;
  CDB_SGATE_ITERM* m_next = nullptr;
  CDB_SGATE_ITERM* m_prev = nullptr;  // fanout list of m_source
};

bool cdb_is_parent_connected(const CDB_SGATE_ITERM* iterm);
// Connected to a source or tied, itself or through its parent input (inline: the passes ask this
// of nearly every input they look at).
inline bool cdb_is_connected(const CDB_SGATE_ITERM* iterm) {
  if (!iterm) return false;
  const CDB_SGATE_ITERM* parent = iterm->get_parent_input();
  if (parent && parent->is_connected()) return true;
  return iterm->is_connected();
}

// Iteration over an output terminal's fanouts: for (CDB_SGATE_ITERM* f : oterm->fanouts()).
// The next fanout is read before the body runs, so the body may move or disconnect the current one.
class CDB_FANOUT_RANGE {
 public:
  class iterator {
   public:
    explicit iterator(CDB_SGATE_ITERM* t) : m_cur(t), m_next(t ? t->next_fanout() : nullptr) {}
    CDB_SGATE_ITERM* operator*() const { return m_cur; }
    iterator& operator++() {
      m_cur = m_next;
      m_next = m_cur ? m_cur->next_fanout() : nullptr;
      return *this;
    }
    bool operator!=(const iterator& o) const { return m_cur != o.m_cur; }
    bool operator==(const iterator& o) const { return m_cur == o.m_cur; }

   private:
    CDB_SGATE_ITERM* m_cur;
    CDB_SGATE_ITERM* m_next;
  };
  explicit CDB_FANOUT_RANGE(CDB_SGATE_ITERM* first) : m_first(first) {}
  iterator begin() const { return iterator(m_first); }
  iterator end() const { return iterator(nullptr); }

 private:
  CDB_SGATE_ITERM* m_first;
};

struct FTM_INFO;  // transient mapping data of the LUT mappers

class GW_HOST_API CDB_SGATE_OTERM {
 public:
  explicit CDB_SGATE_OTERM(CDB_SGATE_NODE* node = nullptr) : m_node(node) {}
  ~CDB_SGATE_OTERM();
  CDB_POOLED_OBJECT
  CDB_SGATE_OTERM(const CDB_SGATE_OTERM&) = delete;
  CDB_SGATE_OTERM& operator=(const CDB_SGATE_OTERM&) = delete;

  CDB_SGATE_NODE* get_my_node() const { return m_node; }
  void set_my_node(CDB_SGATE_NODE* node) { m_node = node; }

  // Fanouts.
  CDB_FANOUT_RANGE fanouts() const { return CDB_FANOUT_RANGE(m_first); }
  CDB_SGATE_ITERM* first_fanout() const { return m_first; }
  unsigned get_fanout_count() const { return m_fanout_count; }
  bool has_fanout() const { return m_fanout_count != 0; }
  bool has_fanout_exactly(unsigned n) const { return m_fanout_count == n; }
  bool has_fanout_greater_than(unsigned n) const { return m_fanout_count > n; }
  bool has_fanout_less_than(unsigned n) const { return m_fanout_count < n; }
  std::vector<CDB_SGATE_ITERM*> get_fanout_vector() const;

  // Connects iterm to this terminal (any old connection is dropped); its inversion is cleared.
  void insert_fanout(CDB_SGATE_ITERM* iterm);
  // Removes iterm from the fanout list without tying it; it is left unconnected.
  void delete_fanout(CDB_SGATE_ITERM* iterm, bool keep_inversion = true);
  // Every fanout of other moves here, its inversion toggled when invert is set.
  void adopt_fanouts(CDB_SGATE_OTERM* other, bool invert = false);
  static void adopt_fanouts(CDB_SGATE_OTERM* to, CDB_SGATE_OTERM* from, bool invert) {
    to->adopt_fanouts(from, invert);
  }
  // The terminal's value is now the constant `value`: every fanout is tied so that it sees that
  // value through its own inversion (an uninverted fanout becomes VCC for true, GND for false).
  void set_all_fanouts_constant(bool value);
  // Clears this terminal's inversion and toggles it on every fanout.
  void move_invert_to_fanouts();

  bool is_inverted() const { return m_flags & 1; }
  void set_inverted(bool inv) { m_flags = inv ? (m_flags | 1u) : (m_flags & ~1u); }
  void toggle_inverted() { m_flags ^= 1u; }
  // Flag word: bit 0 inversion, bit 1 no-real-name mark, high bits dynamic flags.
  uint32_t get_flags() const { return m_flags; }
  uint32_t& get_flag_ref() { return m_flags; }
  void set_flags(uint32_t f) { m_flags = f; }

  unsigned get_port_index() const { return m_port_index; }
  void set_port_index(unsigned i) { m_port_index = static_cast<uint32_t>(i); }
  unsigned get_port_type() const { return m_port_type; }
  // A new port type can change whether a cell holds a register: the netlist counts it as an edit.
  void set_port_type(unsigned t);

  // Topological rank; UINT_MAX when unset. A rank set here counts as an edit of the netlist, so the
  // next prepare_for_use computes the ranks again.
  uint32_t get_rank(bool allow_unset = false) const;
  void set_rank(uint32_t r);

  uint32_t get_aux() const { return m_aux; }
  void set_aux(uint32_t v) { m_aux = v; }
  uint32_t get_aux2() const { return m_aux2; }
  void set_aux2(uint32_t v) { m_aux2 = v; }
  int32_t get_scratch() const { return m_scratch; }
  void set_scratch(int32_t v) { m_scratch = v; }
  FTM_INFO* get_ftm_info() const { return m_ftm_info; }
  void set_ftm_info(FTM_INFO* info) { m_ftm_info = info; }
  HDB_INSTANCE_NAME* get_instance_name() const { return m_instance_name.get(); }
  void set_instance_name(HDB_INSTANCE_NAME* name) { m_instance_name.reset(name); }
  void set_instance_name(const std::string& text);
  void swap_instance_name(CDB_SGATE_OTERM* other) { m_instance_name.swap(other->m_instance_name); }
  std::string get_string_hpath() const;

 private:
  friend class CDB_SGATE_ITERM;
  void link(CDB_SGATE_ITERM* t);
  void unlink(CDB_SGATE_ITERM* t);
  // What walks read (node, first fanout, fanout count, flags, rank) comes first, in 32 bytes.
  CDB_SGATE_NODE* m_node;
  CDB_SGATE_ITERM* m_first = nullptr;
  uint32_t m_fanout_count = 0;
  uint32_t m_flags = 0;

 public:
  // Topological rank; UINT_MAX when unset (see get_rank).
  uint32_t m_rank = UINT_MAX;
  // Per-netlist bookkeeping word; a gate that moves to another netlist has it reset to 0.
  uint32_t m_bookkeeping = 0;

 private:
  CDB_SGATE_ITERM* m_last = nullptr;
  uint32_t m_aux = 0;
  uint32_t m_aux2 = 0;
  int32_t m_scratch = 0;
  uint32_t m_port_index = 0;  // a node may have more than 65,535 terminals
  uint16_t m_port_type = 0;
  FTM_INFO* m_ftm_info = nullptr;
  std::unique_ptr<HDB_INSTANCE_NAME> m_instance_name;
};

// ---------------------------------------------------------------------------------------------
// Nodes
// ---------------------------------------------------------------------------------------------

using CDB_ITERM_LIST = WTL_SMALL_VECTOR<CDB_SGATE_ITERM*>;
using CDB_OTERM_LIST = WTL_SMALL_VECTOR<CDB_SGATE_OTERM*>;

// A function told of every node deleted, at the start of its destructor (the host program's log
// of removed registers). The node only identifies itself there: its derived parts are gone. One
// hook at a time; null turns it off.
using CDB_NODE_DELETION_HOOK = void (*)(const CDB_SGATE_NODE* node, void* context);
GW_HOST_API void cdb_set_node_deletion_hook(CDB_NODE_DELETION_HOOK hook, void* context);
// The hook in force and its context (null when none).
GW_HOST_API CDB_NODE_DELETION_HOOK cdb_get_node_deletion_hook(void** context);

class GW_HOST_API CDB_SGATE_NODE {
 public:
  CDB_SGATE_NODE(CDB_SGATE_TYPE type, const char* name = nullptr);
  virtual ~CDB_SGATE_NODE();
  // Every node kind comes from the pool; deleting through this class passes the size of the
  // node's own kind (the destructor is virtual).
  CDB_POOLED_OBJECT
  CDB_SGATE_NODE(const CDB_SGATE_NODE&) = delete;
  CDB_SGATE_NODE& operator=(const CDB_SGATE_NODE&) = delete;

  CDB_SGATE_TYPE get_sgate_type() const { return m_type; }
  virtual bool is_wysiwyg() const { return false; }
  CDB_SGATE_OPERATOR* cast_to_operator();
  CDB_SGATE_WYSIWYG* cast_to_wysiwyg();
  CDB_SGATE_DFF* cast_to_dff();
  CDB_SGATE_COMB* cast_to_comb();
  CDB_SGATE_LUT* cast_to_lut();
  CDB_SGATE_IO* cast_to_io();
  CDB_SGATE_BUFFER* cast_to_buffer();
  CDB_SGATE_MUX* cast_to_mux();

  // Input terminals (a register's list is indexed 0-8; an absent input is a null entry).
  CDB_ITERM_LIST& iterms() { return m_iterms; }
  const CDB_ITERM_LIST& iterms() const { return m_iterms; }
  CDB_SGATE_ITERM** begin_iterm() { return m_iterms.begin(); }
  CDB_SGATE_ITERM** end_iterm() { return m_iterms.end(); }
  unsigned get_input_count() const { return static_cast<unsigned>(m_iterms.size()); }
  unsigned get_number_of_fanin() const { return get_input_count(); }
  CDB_SGATE_ITERM* get_input_term(unsigned i) const {
    return i < m_iterms.size() ? m_iterms.begin()[i] : nullptr;
  }
  CDB_SGATE_ITERM* get_single_iterm() const { return get_input_term(0); }
  // Creates an input terminal at the end of the list.
  CDB_SGATE_ITERM* create_input_term(unsigned port_type = 0);
  // Places iterm at index i (growing the list with absent entries); an old terminal there is destroyed.
  void set_input_term(CDB_SGATE_ITERM* iterm, unsigned i);
  void set_ordered_input_term(CDB_SGATE_ITERM* iterm, unsigned i) { set_input_term(iterm, i); }
  void insert_unordered_fanin_term(CDB_SGATE_ITERM* iterm);
  // Creates an input at the end of the list driven by source (or tied when source is null).
  CDB_SGATE_ITERM* insert_unordered_fanin(CDB_SGATE_OTERM* source, bool invert = false);
  // Removes iterm from the list and destroys it (its connection is dropped first).
  void remove_unordered_fanin_term(CDB_SGATE_ITERM* iterm);

  // Output terminals.
  CDB_OTERM_LIST& oterms() { return m_oterms; }
  const CDB_OTERM_LIST& oterms() const { return m_oterms; }
  CDB_SGATE_OTERM** begin_oterm() { return m_oterms.begin(); }
  CDB_SGATE_OTERM** end_oterm() { return m_oterms.end(); }
  unsigned get_output_count() const { return static_cast<unsigned>(m_oterms.size()); }
  CDB_SGATE_OTERM* get_output_term(unsigned i) const {
    return i < m_oterms.size() ? m_oterms.begin()[i] : nullptr;
  }
  CDB_SGATE_OTERM* get_single_oterm() const { return get_output_term(0); }
  CDB_SGATE_OTERM* get_preferred_oterm() const { return get_output_term(0); }
  CDB_SGATE_OTERM* create_output_term(unsigned port_type = 0);
  void insert_unordered_fanout_term(CDB_SGATE_OTERM* oterm);
  void remove_unordered_fanout_term(CDB_SGATE_OTERM* oterm);
  // Total fanout over all outputs.
  unsigned get_number_of_fanout() const;
  bool has_fanout() const {
    for (const CDB_SGATE_OTERM* t : m_oterms)
      if (t && t->has_fanout()) return true;
    return false;
  }

  // Identity and names.
  uint32_t get_id() const { return m_id; }
  uint32_t get_unique_id() const { return m_id; }
  std::string get_debug_name() const { return std::to_string(m_id); }
  const std::string& get_name() const { return m_name; }
  void set_string_name(const std::string& name) { m_name = name; }
  HDB_INSTANCE_NAME* get_instance_name() const { return m_instance_name.get(); }
  void set_instance_name(HDB_INSTANCE_NAME* name) { m_instance_name.reset(name); }
  void set_instance_name(const std::string& text);
  void swap_instance_name(CDB_SGATE_NODE* other) { m_instance_name.swap(other->m_instance_name); }
  // The instance name when there is one, else the name text, else "UID <id>".
  std::string get_string_hpath() const;
  virtual const char* get_type_name() const;
  // The gate's own sweep: simplifies the node's inputs where its kind allows without touching
  // other nodes' inputs except through its own output (a comb gate folds constant and repeated
  // inputs). Returns whether the node changed. Other kinds do nothing.
  virtual bool mls_sweep(bool verbose);
  // Whether the node only passes one signal on: a buffer of any type, a comb gate with one input
  // (an inverter inverts it), a tri-state bus with one driver or with a second driver that is only
  // the bus's own value coming back (through itself or a bidirectional pin it drives), and, when
  // io_buffers is set, an I/O buffer. Pins are not wires.
  bool is_wire(bool io_buffers) const;

  CDB_SGATE_NETLIST* get_netlist() const { return m_netlist; }

  // A copy not in any netlist: same kind and settings, terminals index for index, input
  // inversions copied, connections not copied.
  virtual CDB_SGATE_NODE* clone_node_shape() const;
  // Copy with the same input connections as this node.
  CDB_SGATE_NODE* clone_node(int segment, CDB_SGATE_NODE** clone, int clone_kind) const;

 protected:
  void copy_base_to(CDB_SGATE_NODE* copy) const;
  friend class CDB_SGATE_NETLIST;

  // The members are laid out by how often walks of the netlist read them. Nodes start on a cache
  // line (the pool aligns objects of their size), and the first line holds the kind, the flag
  // word, the input list and the output list's count and first entry: a walk that looks at a
  // node's kind, inputs and single output reads one line. What ranks and sweeps read next comes
  // in the second line, names last.
  CDB_SGATE_TYPE m_type;
  // The operator kind the netlist counts an operator under (255 for kinds from 255 on).
  uint8_t m_counted_kind = 0;
  // Kind-specific byte kept on the first line: a comb gate's comb type.
  uint8_t m_kind_byte = 0;

 public:
  // Flags and attributes whose meanings belong to the passes that use them.
  uint8_t m_lut_flags = 0;    // LUT flag byte: bits 0-2 protect the LUT (CDB_LUT_FLAG_LOCKED)
  uint32_t m_node_flags = 0;  // node flag word (bit 22 copied by clones)

 protected:
  CDB_ITERM_LIST m_iterms;
  CDB_OTERM_LIST m_oterms;
  CDB_SGATE_NETLIST* m_netlist = nullptr;
  CDB_SGATE_NODE** m_slot = nullptr;
  // 1 + the node's place in its netlist's list of nodes whose ranks may be stale; 0: not listed.
  uint32_t m_rank_work = 0;
  // 1 + the node's place in its netlist's list of nodes the next sweep must visit; 0: not listed.
  uint32_t m_sweep_work = 0;
  // Increases along the netlist's node list: the order in which the sweep visits its nodes.
  uint64_t m_list_seq = 0;
  uint32_t m_id = 0;

 public:
  uint32_t m_bookkeeping = 0;  // per-netlist word, reset when a gate moves netlists
  CDB_SGATE_NODE* m_source_node = nullptr;  // the node a clone was copied from
  uint8_t m_attr[2] = {0, 0};  // attribute bytes (register keep and copy bits)

 protected:
  std::string m_name;
  std::unique_ptr<HDB_INSTANCE_NAME> m_instance_name;
};

// A node built with n inputs and m outputs.
class GW_HOST_API CDB_SGATE_SIMPLE : public CDB_SGATE_NODE {
 public:
  CDB_SGATE_SIMPLE(CDB_SGATE_TYPE type, const char* name, unsigned inputs, unsigned outputs);
  CDB_SGATE_NODE* clone_node_shape() const override;
  // The buffer type of an I/O buffer (sgate type 4): 0 the buffer at the pad, 1 the buffer on the
  // core side of it. Both pass their input through.
  unsigned get_io_buffer_type() const { return m_kind_byte; }
  void set_io_buffer_type(unsigned t) { m_kind_byte = static_cast<uint8_t>(t); }
};
constexpr unsigned CDB_IO_BUFFER_PAD = 0, CDB_IO_BUFFER_CORE = 1;

class GW_HOST_API CDB_SGATE_COMB : public CDB_SGATE_NODE {
 public:
  // The third argument is kept for the host's constructor form; the gate starts with no inputs.
  CDB_SGATE_COMB(const char* name, CDB_COMB_TYPE comb_type, bool = true);
  CDB_COMB_TYPE get_comb_type() const { return static_cast<CDB_COMB_TYPE>(m_kind_byte); }
  void set_comb_type(CDB_COMB_TYPE t) { m_kind_byte = t; }
  // AND <-> OR with every input and the output inverted; XOR and inverters are left alone.
  void demorgan();
  // Sorts the inputs by (source node id, source port, inversion, constant value).
  void sort_inputs();
  CDB_SGATE_ITERM* add_unordered_fanin_from_oterm(unsigned port_type, bool invert,
                                                  CDB_SGATE_OTERM* source);
  // A new input read from the first output of another comb gate.
  CDB_SGATE_ITERM* add_unordered_fanin_from_comb(unsigned port_type, bool invert, CDB_SGATE_COMB* source);
  // AND and OR drop inputs that cannot change the result (VCC on an AND, GND on an OR, a second
  // input reading the same signal); an XOR drops constant and unconnected inputs (a VCC input
  // inverts the output) and cancels inputs in pairs that read one driver (a pair of opposite
  // inversion inverts the output). An XOR left without inputs drives its fanouts with its
  // constant. An output inversion gained here stays on the output terminal.
  bool mls_sweep(bool verbose) override;
  const char* get_type_name() const override;
  CDB_SGATE_NODE* clone_node_shape() const override;
};

// The lock bit of a LUT's flag byte: the mapper, the unmapper and the LUT passes leave a locked
// LUT (a clock mux) as it is.
constexpr uint8_t CDB_LUT_FLAG_LOCKED = 0x04;

class GW_HOST_API CDB_SGATE_LUT : public CDB_SGATE_NODE {
 public:
  static unsigned& m_num_inputs;  // the LUT size (same storage as CDB_LUTMASK::max_num_inputs)
  CDB_SGATE_LUT(const char* name, const CDB_LUTMASK& mask);
  bool is_locked() const { return m_lut_flags & CDB_LUT_FLAG_LOCKED; }
  void set_locked(bool on) { m_lut_flags = on ? (m_lut_flags | CDB_LUT_FLAG_LOCKED) : (m_lut_flags & ~CDB_LUT_FLAG_LOCKED); }
  const CDB_LUTMASK& get_lut_mask() const { return m_mask; }
  void set_lut_mask(const CDB_LUTMASK& mask) { m_mask = mask; }
  CDB_SGATE_NODE* clone_node_shape() const override;

 private:
  CDB_LUTMASK m_mask;
};

// 2:1 MUX: inputs 0 data-0, 1 data-1, 2 select; out = sel ? d1 : d0.
class GW_HOST_API CDB_SGATE_MUX : public CDB_SGATE_NODE {
 public:
  explicit CDB_SGATE_MUX(const char* name = nullptr);
  CDB_SGATE_NODE* clone_node_shape() const override;
};

class GW_HOST_API CDB_SGATE_IO : public CDB_SGATE_NODE {
 public:
  CDB_SGATE_IO(const char* name, CDB_IO_TYPE io_type);
  CDB_IO_TYPE get_io_type() const { return m_io_type; }
  uint32_t m_pin_flags = 0;
  // Pin flag: an input pin found at the end of a register's data path (set and cleared again by
  // the power-up loading).
  static constexpr uint32_t PIN_FLAG_DRIVES_A_REGISTER = 0x100000u;
  CDB_SGATE_ITERM* get_hierarchy_io() const { return nullptr; }
  CDB_SGATE_NODE* clone_node_shape() const override;

 private:
  CDB_IO_TYPE m_io_type;
};

class GW_HOST_API CDB_SGATE_BUFFER : public CDB_SGATE_NODE {
 public:
  CDB_SGATE_BUFFER(const char* name, unsigned buffer_type, bool = true);
  unsigned get_buffer_type() const { return m_buffer_type; }
  void set_buffer_type(unsigned t) { m_buffer_type = static_cast<uint8_t>(t); }
  CDB_SGATE_NODE* clone_node_shape() const override;

 private:
  uint8_t m_buffer_type;
};

// Register. Inputs 0 D, 1 clock, 2 aclr, 3 preset, 4 ena, 5 load data, 6 aload, 7 sclr, 8 sload.
// All nine terminals exist from construction; an unused one is unconnected.
class GW_HOST_API CDB_SGATE_DFF : public CDB_SGATE_NODE {
 public:
  explicit CDB_SGATE_DFF(const char* name = nullptr);
  static constexpr uint8_t PWRUP_HIGH = 0x01, PWRUP_DONT_CARE = 0x02, PWRUP_HAS_SETTING = 0x04;
  // Node flag (m_node_flags): the level stored in the power-up flags is the inverse of the level
  // the register's output shows.
  static constexpr uint32_t FLAG_INVERTED_POWER_UP = 1u << 22;
  static constexpr uint8_t CTRL_USER_CE = 0x10, CTRL_WRAPPED = 0x80;
  bool powers_up_high() const { return m_power_up & PWRUP_HIGH; }
  bool power_up_dont_care() const { return m_power_up & PWRUP_DONT_CARE; }
  bool has_power_up_setting() const { return m_power_up & PWRUP_HAS_SETTING; }
  void set_power_up_high(bool high);
  void set_power_up_dont_care(bool dc);
  uint8_t m_power_up = 0;
  uint8_t m_control = 0;
  uint8_t m_merge_setting = 0;
  bool prune_allowed() const { return !(m_attr[0] & 0x04); }
  // The user asked to keep the register as it is (its no-prune bit).
  bool preserve() const { return !prune_allowed(); }
  bool merge_allowed() const { return m_merge_setting != 2; }
  CDB_SGATE_NODE* clone_node_shape() const override;
};

// Carry-sum buffer: inputs 0 sum, 1 carry; outputs 0 sum, 1 carry (each passes its input through).
class GW_HOST_API CDB_SGATE_CSUM : public CDB_SGATE_NODE {
 public:
  explicit CDB_SGATE_CSUM(const char* name = nullptr);
  CDB_SGATE_NODE* clone_node_shape() const override;
};

// One port (bus) of a word-level operator, bit 0 first.
class GW_HOST_API CDB_SGATE_OPER_PORT_ENTRY {
 public:
  CDB_SGATE_OPER_PORT_ENTRY(CDB_SGATE_OPERATOR* owner, unsigned type, CDB_OPER_PORT_DIR dir)
      : m_owner(owner), m_type(static_cast<uint8_t>(type)), m_dir(dir) {}
  unsigned get_type() const { return m_type; }
  CDB_OPER_PORT_DIR get_dir() const { return m_dir; }
  unsigned get_width() const { return static_cast<unsigned>(m_bits.size()); }
  CDB_SGATE_ITERM* get_iterm(unsigned i) const;
  CDB_SGATE_OTERM* get_oterm(unsigned i) const;
  // Puts t at bit i; i == width grows the port. The terminal joins the operator's terminal list
  // when it is not there yet; a different old terminal at bit i is removed and destroyed.
  void set_iterm(unsigned i, CDB_SGATE_ITERM* t);
  void set_oterm(unsigned i, CDB_SGATE_OTERM* t);
  // Creates a new terminal for bit i (i == width grows the port).
  CDB_SGATE_ITERM* create_iterm(unsigned i);
  CDB_SGATE_OTERM* create_oterm(unsigned i);
  // Removes the top bit: its terminal is disconnected and destroyed.
  void drop_high_bit();
  // Forgets bit terminals without destroying them (used when a terminal is removed from the node).
  void forget(void* term);
  CDB_SGATE_OPERATOR* get_owner() const { return m_owner; }

 private:
  friend class CDB_SGATE_OPERATOR;
  CDB_SGATE_OPERATOR* m_owner;
  uint8_t m_type;
  CDB_OPER_PORT_DIR m_dir;
  std::vector<void*> m_bits;
};

class GW_HOST_API CDB_SGATE_OPERATOR : public CDB_SGATE_NODE {
 public:
  // Creates the operator with the empty port entries of its kind.
  CDB_SGATE_OPERATOR(const char* name, unsigned kind);
  ~CDB_SGATE_OPERATOR() override;
  unsigned get_type() const { return m_kind; }
  unsigned get_oper_type() const { return m_kind; }
  CDB_SGATE_OPER_PORT_ENTRY* get_port(unsigned port_type) const;
  // Adds a port entry of the given type when it is missing.
  CDB_SGATE_OPER_PORT_ENTRY* add_port(unsigned port_type, CDB_OPER_PORT_DIR dir);
  const std::vector<CDB_SGATE_OPER_PORT_ENTRY*>& port_entries() const { return m_ports; }
  CDB_SGATE_OPER_PORT_ENTRY* const* begin_const_port_entry_table() const { return m_ports.data(); }
  CDB_SGATE_OPER_PORT_ENTRY* const* end_const_port_entry_table() const {
    return m_ports.data() + m_ports.size();
  }
  bool is_signed() const { return m_signed; }
  void set_signed(bool s) { m_signed = s; }
  unsigned m_partition = 0;
  uint32_t m_attribute = 0;          // a further setting compared by merges and copied by rebuilds
  uint8_t m_dedicated_hardware = 0;  // 1 keep out of DSP blocks, 2 mark MAC cells
  unsigned use_dedicated_hardware() const { return m_dedicated_hardware; }
  void swap_port_a_b();
  // SELECT flag "no active select is a don't care", kept in netlist files and compared by
  // merges. The simulator takes every SELECT as free with none (or several) active, set or not.
  bool m_sel_none_dont_care = false;
  const char* get_type_name() const override;
  CDB_SGATE_NODE* clone_node_shape() const override;
  // Called by the node when one of its terminals goes away.
  void forget_terminal(void* term);

 private:
  unsigned m_kind;
  bool m_signed = false;
  std::vector<CDB_SGATE_OPER_PORT_ENTRY*> m_ports;
};

// The casts are inline: the passes cast on every node of their walks, and a call across the
// library boundary per node costs more than the test itself.
inline CDB_SGATE_OPERATOR* CDB_SGATE_NODE::cast_to_operator() {
  return m_type == CDB_SGATE_OPERATOR_ENUM ? static_cast<CDB_SGATE_OPERATOR*>(this) : nullptr;
}
inline CDB_SGATE_DFF* CDB_SGATE_NODE::cast_to_dff() {
  return m_type == CDB_SGATE_DFF_ENUM ? static_cast<CDB_SGATE_DFF*>(this) : nullptr;
}
inline CDB_SGATE_COMB* CDB_SGATE_NODE::cast_to_comb() {
  return m_type == CDB_SGATE_COMB_ENUM ? static_cast<CDB_SGATE_COMB*>(this) : nullptr;
}
inline CDB_SGATE_LUT* CDB_SGATE_NODE::cast_to_lut() {
  return m_type == CDB_SGATE_LUT_ENUM ? static_cast<CDB_SGATE_LUT*>(this) : nullptr;
}
inline CDB_SGATE_IO* CDB_SGATE_NODE::cast_to_io() {
  return m_type == CDB_SGATE_IO_ENUM ? static_cast<CDB_SGATE_IO*>(this) : nullptr;
}
inline CDB_SGATE_BUFFER* CDB_SGATE_NODE::cast_to_buffer() {
  return m_type == CDB_SGATE_BUFFER_ENUM ? static_cast<CDB_SGATE_BUFFER*>(this) : nullptr;
}
inline CDB_SGATE_MUX* CDB_SGATE_NODE::cast_to_mux() {
  return m_type == CDB_SGATE_MUX_ENUM ? static_cast<CDB_SGATE_MUX*>(this) : nullptr;
}
// The node as an I/O buffer (every node of sgate type 4 is a CDB_SGATE_SIMPLE), or null.
inline CDB_SGATE_SIMPLE* cdb_cast_to_io_buffer(CDB_SGATE_NODE* n) {
  return n && n->get_sgate_type() == CDB_SGATE_IO_BUFFER_ENUM && !n->is_wysiwyg() ? static_cast<CDB_SGATE_SIMPLE*>(n)
                                                                                 : nullptr;
}

// Default port layout of an operator kind: which port types exist and their directions.
struct CDB_OPER_PORT_LAYOUT {
  unsigned count;
  uint8_t types[8];
  uint8_t dirs[8];
};
GW_HOST_API const CDB_OPER_PORT_LAYOUT& cdb_oper_port_layout(unsigned kind);
const char* cdb_oper_kind_name(unsigned kind);
// Whether an operator kind has a defined function (kinds 18 and 19 have none).
bool cdb_oper_kind_has_function(unsigned kind);

// Device-specific cell: a cell kind, a set of mode bits, a 64-bit LUT mask, and terminals
// identified by port-type codes.
class GW_HOST_API CDB_SGATE_WYSIWYG : public CDB_SGATE_NODE {
 public:
  CDB_SGATE_WYSIWYG(const char* name, unsigned wysiwyg_type, CDB_SGATE_TYPE sgate_type = CDB_SGATE_WYSIWYG_ENUM);
  bool is_wysiwyg() const override { return true; }
  unsigned get_wysiwyg_type() const { return m_wys_type; }
  void set_mode(unsigned bit);
  void clear_mode(unsigned bit);
  bool mode_is_set(unsigned bit) const;
  const std::vector<unsigned>& get_modes() const { return m_modes; }
  uint64_t get_lut_mask() const { return m_mask; }
  void set_lut_mask(uint64_t mask) { m_mask = mask; }
  CDB_SGATE_ITERM* get_iterm_by_type(unsigned port_type, unsigned index = 0) const;
  CDB_SGATE_OTERM* get_oterm_by_type(unsigned port_type, unsigned index = 0) const;
  CDB_SGATE_ITERM* fetch_create_iterm(unsigned port_type, unsigned index = 0);
  CDB_SGATE_OTERM* fetch_create_oterm(unsigned port_type, unsigned index = 0);
  bool is_lcell() const;
  bool is_lcell_comb() const;
  bool is_lcell_ff() const;
  bool is_ff() const;
  bool is_mac() const { return m_wys_type == 192 || m_wys_type == 379 || m_wys_type == 431; }
  bool is_mac_mult() const { return false; }
  bool is_mac_out() const { return false; }
  bool is_ram() const { return m_wys_type == CDB_WYS_RAM_BLOCK_TYPE; }
  bool is_lutram() const { return false; }
  bool is_pll() const { return m_wys_type == CDB_WYS_PLL_TYPE; }
  bool is_clkbuf() const { return m_wys_type == CDB_WYS_CLKBUF_TYPE; }
  void copy_flags_from_other_ff(const CDB_SGATE_NODE* reg);
  uint8_t m_power_up = 0;  // registered cell: 0x02 high, 0x04 don't care, 0x08 has setting
  bool merge_allowed() const { return m_merge_setting != 2; }
  uint8_t m_merge_setting = 0;
  static bool s_use_true_wys_flow;
  const char* get_type_name() const override;
  CDB_SGATE_NODE* clone_node_shape() const override;

 private:
  unsigned m_wys_type;
  uint64_t m_mask = 0;
  std::vector<unsigned> m_modes;  // sorted
};

// An instance of a module the netlist does not hold (a black box): the module's name, the
// instance's parameters and attributes as the source gave them, and its ports in order. Every
// input bit has an input terminal and every output bit an output terminal, the bits of each port
// consecutive and in port order: an input port of width w takes the next w input terminals, an
// output port the next w output terminals. A bit the source gave as a constant keeps that
// constant in its port's m_kept text ("x", "z" on an input left unconnected; any of "01xz" on an
// output, which then drives nothing the source named). The node keeps its sweep-keep bit and
// forbids merging, so no pass removes or merges it; its outputs are free (they start paths).
constexpr unsigned CDB_WYS_BLACK_BOX_TYPE = 901;

struct GW_HOST_API CDB_BLACK_BOX_PORT {
  std::string m_name;
  bool m_output = false;
  uint32_t m_width = 0;
  uint32_t m_first = 0;  // terminal index of bit 0
  std::string m_kept;    // empty, or one character per bit: '.' an ordinary bit, else the constant
  char kept(unsigned bit) const { return bit < m_kept.size() ? m_kept[bit] : '.'; }
};

// A parameter or attribute: a string, or a number kept as its decimal text.
struct GW_HOST_API CDB_BLACK_BOX_VALUE {
  std::string m_name;
  bool m_is_string = true;
  std::string m_text;
  bool operator==(const CDB_BLACK_BOX_VALUE& o) const {
    return m_name == o.m_name && m_is_string == o.m_is_string && m_text == o.m_text;
  }
};

// Attributes of the source's cells and wires that the writers give back where the cell or wire
// survives (Yosys JSON's keep and src): a cell's by the name of the node made of it, a wire's by
// the wire's name (instance prefix included). The passes do not read them: a kept wire is an
// observer buffer on each of its bits, a kept register cannot be pruned.
struct GW_HOST_API CDB_SOURCE_ATTRIBUTES {
  std::unordered_map<std::string, std::vector<CDB_BLACK_BOX_VALUE>> m_cells, m_wires;
  bool empty() const { return m_cells.empty() && m_wires.empty(); }
};

class GW_HOST_API CDB_SGATE_BLACK_BOX : public CDB_SGATE_WYSIWYG {
 public:
  // instance: the node's name (the instance name the source gave, hierarchical with '|').
  CDB_SGATE_BLACK_BOX(const char* instance, const std::string& module);
  const std::string& get_module() const { return m_module; }
  void set_module(const std::string& module) { m_module = module; }
  const std::vector<CDB_BLACK_BOX_PORT>& ports() const { return m_ports; }
  // Appends a port of width bits with new terminals at the end of the input or output list.
  CDB_BLACK_BOX_PORT& add_port(const std::string& name, bool output, unsigned width);
  // Replaces the port records and leaves the terminals as they are (a reader that made them).
  void set_ports(std::vector<CDB_BLACK_BOX_PORT> ports) { m_ports = std::move(ports); }
  // The port and bit an input or output terminal index belongs to (null when none).
  const CDB_BLACK_BOX_PORT* port_of_input(unsigned index, unsigned* bit) const;
  const CDB_BLACK_BOX_PORT* port_of_output(unsigned index, unsigned* bit) const;
  // "<instance>.<port>" for a one-bit port, "<instance>.<port>[<bit>]" otherwise: the name under
  // which the simulator, the equivalence check and the BLIF writer know the bit.
  std::string bit_name(const CDB_BLACK_BOX_PORT& port, unsigned bit) const;
  // What is wrong with the ports and terminals (empty when nothing).
  std::string check_shape() const;
  std::vector<CDB_BLACK_BOX_VALUE> m_params;
  std::vector<CDB_BLACK_BOX_VALUE> m_attrs;
  // The source declared the module (a module marked blackbox); writers declare it again.
  bool m_declared = false;
  const char* get_type_name() const override { return "BLACK_BOX"; }
  CDB_SGATE_NODE* clone_node_shape() const override;

 private:
  std::string m_module;
  std::vector<CDB_BLACK_BOX_PORT> m_ports;
};

// The node as a black box, or null.
GW_HOST_API const CDB_SGATE_BLACK_BOX* cdb_cast_to_black_box(const CDB_SGATE_NODE* n);
GW_HOST_API CDB_SGATE_BLACK_BOX* cdb_cast_to_black_box(CDB_SGATE_NODE* n);

// Terminal port types of a RAM block. Each port type holds the bits of every port of its kind,
// port after port: the k-th terminal of a type (get_iterm_by_type(type, k)) is bit b of port p
// with k = p * (bits per port) + b. One-bit signals have one terminal per port (k = p), present
// for every port whether the port uses it or not (an unused one is left unconnected).
enum CDB_RAM_PORT_TYPE_CODES : unsigned {
  CDB_RAM_IPORT_WR_CLK = 1000,   // write port clock
  CDB_RAM_IPORT_WR_ADDR = 1001,  // write address, abits per port
  CDB_RAM_IPORT_WR_DATA = 1002,  // write data, width per port
  CDB_RAM_IPORT_WR_EN = 1003,    // write enable of each data bit, width per port
  CDB_RAM_IPORT_RD_CLK = 1004,   // read port clock (synchronous read ports)
  CDB_RAM_IPORT_RD_EN = 1005,    // read enable (synchronous; unconnected reads 1)
  CDB_RAM_IPORT_RD_ARST = 1006,  // asynchronous reset of the read register (unconnected reads 0)
  CDB_RAM_IPORT_RD_SRST = 1007,  // synchronous reset of the read register (unconnected reads 0)
  CDB_RAM_IPORT_RD_ADDR = 1008,  // read address, abits per port
  CDB_RAM_OPORT_RD_DATA = 1009,  // read data, width per port (an output type)
};

// A write port: clocked (on the rising or falling edge) or asynchronous (writes while enabled).
struct CDB_RAM_WRITE_PORT {
  bool m_clocked = true;
  bool m_clk_rising = true;
  // m_priority[q] (q below this port's index): where both write one bit at one edge, this port's
  // data wins over write port q's; where it is clear, the bit is undefined.
  std::vector<bool> m_priority;
  bool operator==(const CDB_RAM_WRITE_PORT&) const = default;
};

// A read port: asynchronous (the data follows the address), or synchronous with an output register
// that has an enable, an asynchronous and a synchronous reset with their values, and a power-up
// value. Values are strings of width characters '0', '1' or 'x', bit 0 first.
struct CDB_RAM_READ_PORT {
  bool m_clocked = false;
  bool m_clk_rising = true;
  bool m_ce_over_srst = false;  // the synchronous reset takes effect only while enabled
  std::string m_init_value, m_arst_value, m_srst_value;
  // Per write port: a write at the same edge to the address read is seen by the read (write
  // first); collision: where it is not transparent, such a read is undefined instead of old.
  std::vector<bool> m_transparent, m_collision_x;
  bool operator==(const CDB_RAM_READ_PORT&) const = default;
};

// A memory: size words of width bits at addresses offset .. offset + size - 1 (abits address bits),
// its initial contents, and its write and read ports. Terminals: CDB_RAM_PORT_TYPE_CODES, inputs
// in the order write ports (clock, address, data, enable) then read ports (clock, enable, async
// reset, sync reset, address), outputs the read data port after port (create_terminals).
class GW_HOST_API CDB_SGATE_WYSIWYG_RAM_BLOCK : public CDB_SGATE_WYSIWYG {
 public:
  CDB_SGATE_WYSIWYG_RAM_BLOCK(const char* name, unsigned width, unsigned size, unsigned abits, int64_t offset);
  unsigned get_width() const { return m_width; }
  unsigned get_size() const { return m_size; }
  unsigned get_abits() const { return m_abits; }
  int64_t get_offset() const { return m_offset; }
  void set_shape(unsigned width, unsigned size, unsigned abits, int64_t offset);
  // size * width characters '0', '1', 'x': bit b of word a (a counted from the offset) at a * width + b.
  std::string m_init;
  std::vector<CDB_RAM_WRITE_PORT> m_write_ports;
  std::vector<CDB_RAM_READ_PORT> m_read_ports;
  // Mode flags by CDB_RAM_FLAG_ENUM number (below 128) per RAM port 0 and 1: which register
  // groups a clock enable guards, and on which clock port.
  bool ram_mode_is(unsigned flag, unsigned port) const;
  void set_ram_mode(unsigned flag, unsigned port, bool on = true);

  // Appends the terminals of every port, as laid out above (for a node without terminals).
  void create_terminals();
  // The clock-port form of a device RAM: besides the ports' terminals the block has clock ports
  // 0 and 1 (DB_IPORT_CLK0, CLK1) and their enables (DB_IPORT_ENA0 to ENA3), at most one terminal
  // each, and at most two write and two read ports. The ports' own clocks are then unconnected;
  // each port takes its clock and the enables that guard it from the mode flags of RAM port p:
  // - a write port p: clock port 1 under flag 24, else 0; guarded by ENA0-ENA3 under flags 65-68;
  // - a clocked read port p with an output register (flag 9): clock port 1 under flag 26, else 0,
  //   guarded by ENA0 under flag 73 and ENA1 under 74; without it, the input group's clock (flag
  //   24) guarded by ENA0-ENA3 under flags 69-72.
  // A guard holds the port (no write, no load) at an edge where it reads 0; an unconnected one
  // reads 1. Writers refuse the form (it is the clock passes' view of a device RAM).
  bool uses_clock_ports() const;
  const CDB_SGATE_ITERM* write_clock(unsigned port) const;
  const CDB_SGATE_ITERM* read_clock(unsigned port) const;
  std::vector<const CDB_SGATE_ITERM*> write_guards(unsigned port) const;
  std::vector<const CDB_SGATE_ITERM*> read_guards(unsigned port) const;
  // The terminal of bit b of port p of a kind (null when absent).
  CDB_SGATE_ITERM* port_iterm(unsigned type, unsigned port, unsigned bit = 0) const;
  CDB_SGATE_OTERM* read_data(unsigned port, unsigned bit) const;
  // Bits per port of a terminal type.
  unsigned bits_per_port(unsigned type) const;
  // Whether input i reaches an output within the cycle: an asynchronous read port's address, a read
  // register's asynchronous reset, and what an asynchronous write port writes while there is an
  // asynchronous read port.
  bool input_is_combinational(unsigned i) const;
  // The first problem of the settings or terminals, or "" (part of cdb_check_netlist).
  std::string check() const;
  const char* get_type_name() const override;
  CDB_SGATE_NODE* clone_node_shape() const override;

 private:
  unsigned m_width, m_size, m_abits;
  int64_t m_offset;
  uint64_t m_ram_flags[2][2] = {};
};

GW_HOST_API CDB_SGATE_WYSIWYG_RAM_BLOCK* cdb_cast_to_ram_block(CDB_SGATE_NODE* n);
GW_HOST_API const CDB_SGATE_WYSIWYG_RAM_BLOCK* cdb_cast_to_ram_block(const CDB_SGATE_NODE* n);

// ---------------------------------------------------------------------------------------------
// Netlist
// ---------------------------------------------------------------------------------------------

using CDB_NODE_LIST_ITERATOR = WTL_BUNCHED_LIST_ITERATOR<CDB_SGATE_NODE>;

// Named per-run flags stored in the high bits of output-terminal flag words.
class GW_HOST_API GEN_DYN_FLAG_MANAGER {
 public:
  uint32_t create_flag(const char* name);
  void destroy_flag(uint32_t flag);

 private:
  uint32_t m_used = 0;
};


class CDB_SGATE_HIGH_SPEED_REGISTERS;  // cdb_high_speed.h

// Per-terminal transient-information hooks of a netlist (the LUT mappers' records).
using CDB_INFO_FUNCTION = void (*)(CDB_SGATE_OTERM* oterm);

class GW_HOST_API CDB_SGATE_NETLIST {
 public:
  explicit CDB_SGATE_NETLIST(const char* name = "");
  ~CDB_SGATE_NETLIST();
  CDB_SGATE_NETLIST(const CDB_SGATE_NETLIST&) = delete;
  CDB_SGATE_NETLIST& operator=(const CDB_SGATE_NETLIST&) = delete;

  const std::string& get_name() const { return m_name; }
  void set_name(const std::string& n) { m_name = n; }

  // Node list walks: for (auto it = nl->begin_node_list(); it != nl->end_node_list(); ) { auto* n = *it++; ... }
  CDB_NODE_LIST_ITERATOR begin_node_list() const { return m_nodes.begin(); }
  CDB_NODE_LIST_ITERATOR end_node_list() const { return m_nodes.end(); }
  // A snapshot of the live nodes in list order.
  std::vector<CDB_SGATE_NODE*> get_nodes() const;

  // Adds a node (it gets the next id when it has none).
  void add_node(CDB_SGATE_NODE* node, bool = true);
  // Removes the list entry at pos without destroying the node. A node that leaves a sub-netlist
  // (m_is_subnet) this way loses its id, so the netlist it joins next gives it a fresh one.
  void delete_node(CDB_NODE_LIST_ITERATOR pos);
  // Removes the node from the list without destroying it; its terminals stay as they are.
  void unlink_node(CDB_SGATE_NODE* node);
  // Disconnects every terminal of node (fanouts become unconnected), removes it and destroys it.
  void destroy_node(CDB_SGATE_NODE* node);
  bool contains(const CDB_SGATE_NODE* node) const { return node && node->m_netlist == this; }

  // Brings derived data up to date: output-terminal ranks in topological order. Nothing is
  // computed when the netlist was not edited since the ranks were last set.
  void prepare_for_use();
  // The live nodes in topological order (the order and rank rules are in sutil_sort.h); computing
  // it sets every output terminal's rank. The order is kept until the next edit and computed again
  // only then; the list returned stays valid until then. max_rank receives the highest rank.
  const std::vector<CDB_SGATE_NODE*>& get_topological_order(uint32_t* max_rank = nullptr);
  // The edit count moves on with every change the order depends on: a node added, removed or
  // moved in the list, a connection made or broken, an output terminal added, removed or retyped,
  // an input terminal placed on or taken off a node, a rank set by hand.
  uint64_t get_edit_count() const { return m_edit_count; }
  // An edit of unknown extent: the next prepare_for_use computes every rank again.
  void note_edit() {
    ++m_edit_count;
    m_rank_full = true;
    m_sweep_full = true;
  }
  // An edit of one node of this netlist (a connection of one of its inputs, one of its terminals
  // added, removed or retyped, a rank set by hand): prepare_for_use then revisits only that node
  // and, while ranks change, what it drives.
  void note_edit(CDB_SGATE_NODE* node);
  // Removes, transitively, every gate without fanout (input pins, output pins and registers that
  // must be kept stay) and folds constant inputs out of comb gates. Returns the number removed.
  int sweep();
  bool sweep_if_dirty();
  bool is_dirty() const { return m_dirty; }
  void set_dirty(bool d = true) { m_dirty = d; }
  // A copy of the netlist (ids, names and connections kept) whose nodes point back at their
  // originals through m_source_node. The caller owns it.
  CDB_SGATE_NETLIST* clone(int segment, bool keep_names, bool keep_flags) const;
  // Packs the node list; ids of live nodes are kept.
  void garbage_collect(bool = true);
  // Reorders the node list so that every node comes after the nodes that drive it (registers and
  // pins first), and sets ranks. order 0 and 1 both give this order; 1 keeps pins at the front.
  void sort_by_dag_order(int order = 0);

  unsigned get_node_count() const { return static_cast<unsigned>(m_nodes.live_count()); }
  // Slots of removed nodes that the node list still holds (garbage_collect frees them).
  unsigned get_dead_node_count() const { return static_cast<unsigned>(m_nodes.dead_count()); }
  // Nodes that are not pins (a count kept as nodes come and go).
  unsigned get_gate_count() const;
  unsigned get_number_of_sgates() const { return get_node_count(); }
  // Live nodes of one sgate type (counts kept as nodes come and go): passes that look for one
  // kind of node skip their walk over the netlist when there is none.
  unsigned get_node_count_of_type(CDB_SGATE_TYPE type) const { return m_type_count[type]; }
  // Live operators of one kind (kinds from 255 on are counted together).
  unsigned get_operator_count_of_kind(unsigned kind) const { return m_oper_kind_count[kind < 255 ? kind : 255]; }
  unsigned input_size() const;
  std::vector<CDB_SGATE_IO*> get_input_pins() const;
  std::vector<CDB_SGATE_IO*> get_output_pins() const;

  uint32_t next_id() const { return m_next_id; }
  void set_next_id(uint32_t id) { m_next_id = id; }
  // Gives the nodes whose ids are first_id or above the ids first_id, first_id + 1, ... in the
  // order of their ids, and sets the next id after them (no node below first_id changes).
  void compact_ids_from(uint32_t first_id);

  GEN_DYN_FLAG_MANAGER& get_dyn_flag_manager() { return m_dyn_flags; }
  void clear_all_node_flags(uint32_t mask = 0xFFFFFFFFu);

  // Installs transient-information hooks: allocate runs on every output terminal of the nodes
  // now in the netlist, of every node added later and on every output terminal added to one of
  // its nodes; remove runs on an output terminal that is removed or whose node is destroyed, and
  // on every output terminal when the hooks are reset or the netlist is destroyed with them.
  void set_info_functions_and_allocate(CDB_INFO_FUNCTION allocate, CDB_INFO_FUNCTION remove);
  // Runs the remove hook on every output terminal and uninstalls both hooks.
  void reset_info_functions_and_delete();
  bool has_info_functions() const { return m_info_allocate != nullptr; }

  // The high-speed register set (cdb_high_speed.h): null until a pass creates it; the netlist
  // takes ownership (an old set is deleted).
  CDB_SGATE_HIGH_SPEED_REGISTERS* get_high_speed_registers() const { return m_high_speed_registers; }
  void set_high_speed_registers(CDB_SGATE_HIGH_SPEED_REGISTERS* set);
  // Ranks every output terminal by its distance from the pins of io_type, walking backwards from
  // them (the pins' drivers rank 1); what no such pin reaches ranks 0. The flags are taken as the
  // host's callers pass them; with through_registers the walk goes on through registers' inputs.
  // The topological ranks are computed again at the next prepare_for_use.
  void dfs(CDB_IO_TYPE io_type, bool, bool through_registers, bool);

  // Flags and numbers the passes read.
  bool m_is_subnet = false;
  bool m_is_temporary = false;
  bool m_verification_mode = false;
  bool m_high_speed_register_data = false;
  int m_partition_id = -1;
  uint32_t m_node_debug_counter = 0;
  CDB_SGATE_HIERARCHY* m_hierarchy = nullptr;
  CDB_SOURCE_ATTRIBUTES m_source_attributes;  // kept by clones

 private:
  friend class CDB_SGATE_NODE;
  friend class CDB_SGATE_ITERM;
  friend class CDB_SGATE_OTERM;
  std::string m_name;
  WTL_BUNCHED_LIST<CDB_SGATE_NODE> m_nodes;
  uint32_t m_next_id = 1;
  bool m_dirty = false;
  GEN_DYN_FLAG_MANAGER m_dyn_flags;
  uint32_t m_type_count[256] = {};       // live nodes by sgate type
  uint32_t m_oper_kind_count[256] = {};  // live operators by kind
  void count_node_in(const CDB_SGATE_NODE* node) {
    ++m_type_count[node->m_type];
    if (node->m_type == CDB_SGATE_OPERATOR_ENUM) ++m_oper_kind_count[node->m_counted_kind];
  }
  void count_node_out(const CDB_SGATE_NODE* node) {
    --m_type_count[node->m_type];
    if (node->m_type == CDB_SGATE_OPERATOR_ENUM) --m_oper_kind_count[node->m_counted_kind];
  }
  uint64_t m_edit_count = 1;
  uint64_t m_order_edit_count = 0;  // the edit count m_order was computed at (0: never)
  uint32_t m_order_max_rank = 0;
  // Rank upkeep between full computations: the ranks were right at m_rank_edit_count, and every
  // node edited since is listed in m_rank_work (null entries: nodes that left). m_rank_full asks
  // for a full computation instead (an edit of unknown extent, or cycles at the last one).
  uint64_t m_rank_edit_count = 0;
  bool m_rank_full = true;
  std::vector<CDB_SGATE_NODE*> m_rank_work;
  void mark_rank_stale(CDB_SGATE_NODE* node);
  void mark_fanout_ranks_stale(CDB_SGATE_NODE* node);
  void forget_rank_work(CDB_SGATE_NODE* node);
  void clear_rank_work();
  uint32_t rank_from_drivers(const CDB_SGATE_NODE* n) const;
  bool update_ranks(size_t limit);
  bool rank_in_list_order();
  std::vector<std::pair<CDB_SGATE_NODE*, unsigned>> m_rank_stack;  // rank_in_list_order's storage
  std::vector<CDB_SGATE_NODE*> m_rank_early;  // nodes rank_in_list_order ranked before reaching them
  bool m_rank_cyclic = false;  // the last full computation met combinational cycles
  // The nodes waiting in update_ranks, by the rank they had when listed (kept for its storage).
  std::vector<std::vector<CDB_SGATE_NODE*>> m_rank_waiting;
  std::vector<CDB_SGATE_NODE*> m_order;
  // Sweep upkeep: after a sweep every node it did not remove is left as it is by the next one,
  // unless an edit since then may have changed that (an input connected, tied or removed, a
  // fanout lost, the node added) or the node is a fanout-free register, buffer or cell that an
  // attribute keeps; those are listed in m_sweep_work, and the next sweep visits only them (in
  // list order, as a sweep of the whole netlist would). m_sweep_full asks for a visit of all.
  bool m_sweep_full = true;
  std::vector<CDB_SGATE_NODE*> m_sweep_work;
  uint64_t m_next_list_seq = 1;
  void mark_sweep_candidate(CDB_SGATE_NODE* node);
  void forget_sweep_work(CDB_SGATE_NODE* node);
  void clear_sweep_work();
  CDB_INFO_FUNCTION m_info_allocate = nullptr;
  CDB_INFO_FUNCTION m_info_remove = nullptr;
  CDB_SGATE_HIGH_SPEED_REGISTERS* m_high_speed_registers = nullptr;
};

GW_HOST_API void garbage_collect(CDB_SGATE_NETLIST* netlist, bool = false);

// Nodes whose outputs start a new timing level (registers, latches, RAMs, state buffers and
// register cells): their outputs do not follow their inputs within a cycle.
bool cdb_is_sequential(const CDB_SGATE_NODE* node);
// A latch (sgate type 26).
GW_HOST_API bool cdb_is_a_latch(const CDB_SGATE_NODE* node);

// Validity, the one definition that the netlist readers, the host program before writing and the
// equivalence check share:
// - node ids lie below the netlist's next id, which stays below 4294967295 so that new nodes can
//   still be made;
// - each node kind has its terminals: pins, buffers, MUXes, carry-sum buffers and registers their
//   fixed input counts (a register all nine), no absent input terminal, the outputs the kind needs,
//   a LUT at least the inputs of its mask;
// - every required input is driven or tied (a register's D and clock, every input of the other
//   gates, every operator bit but the carry-in); fanout lists consistent, terminals owned by their
//   nodes;
// - operators have the ports and widths of their kind (cdb_check_operator_ports);
// - no two input pins and no two output pins share a name;
// - no combinational cycle, counting a register's asynchronous clear, set, load and load data as
//   combinational paths to its output.
// Returns an empty string when valid, else the first problem.
GW_HOST_API std::string cdb_check_netlist(const CDB_SGATE_NETLIST* netlist);

// The first problem of cdb_check_netlist with the node it concerns (null when valid).
struct CDB_NETLIST_PROBLEM {
  const CDB_SGATE_NODE* m_node = nullptr;
  std::string m_text;
};
CDB_NETLIST_PROBLEM cdb_find_netlist_problem(const CDB_SGATE_NETLIST* netlist);

// Port rules of the operator kinds, in one place: which ports a kind may have and their directions
// (cdb_oper_port_layout), which it needs, and their widths. ADD and ADDSUB: A and O, carry-in and
// carry-out at most one bit, ADDSUB's add/sub control at most one bit. MULT: A, B and O. Shifts
// and rotates: data A, output O, a distance, a fill bit at most. LESS_THAN and EQUAL: a carry-in
// at most one bit. MUX: s select bits (s < 32), 2^s data bits, one output. SELECT: n select lines
// on A, n data bits on B, one output. DECODE: n inputs (n <= 16), 2^n outputs. The other kinds:
// the layout only. Operand widths that the passes extend (ADD, compares) are not judged.
// Returns an empty string when the ports are right, else the problem.
std::string cdb_check_operator_ports(const CDB_SGATE_OPERATOR* op);

// Counts of nodes by kind ("comb", "lut", "dff", "op:ADD", ...), for summaries.
GW_HOST_API std::vector<std::pair<std::string, unsigned>> cdb_count_nodes_by_kind(const CDB_SGATE_NETLIST* netlist);

// ---------------------------------------------------------------------------------------------
// Hierarchy
// ---------------------------------------------------------------------------------------------

class GW_HOST_API CDB_STATE_MACHINE {
 public:
  virtual ~CDB_STATE_MACHINE() = default;
  std::vector<CDB_SGATE_NODE*>& get_states() { return m_states; }
  CDB_SGATE_NODE* get_reset_state() const { return m_reset_state; }
  std::string m_path;
  std::vector<CDB_SGATE_NODE*> m_states;
  CDB_SGATE_NODE* m_reset_state = nullptr;
};

class GW_HOST_API CDB_SGATE_HIERARCHY {
 public:
  explicit CDB_SGATE_HIERARCHY(const std::string& instance_name = "top");
  ~CDB_SGATE_HIERARCHY();
  CDB_SGATE_NETLIST* get_netlist() const { return m_netlist; }
  // The hierarchy takes ownership of the netlist (an old one is destroyed unless it is the same).
  void set_netlist(CDB_SGATE_NETLIST* netlist);
  // Hands the netlist back without destroying it.
  CDB_SGATE_NETLIST* release_netlist();
  const std::string& get_instance_name() const { return m_instance_name; }
  const std::string& get_short_path() const { return m_instance_name; }
  bool has_machines() const { return !m_machines.empty(); }
  void clear_machines();
  std::vector<CDB_STATE_MACHINE*>& get_machines() { return m_machines; }
  void set_hierarchy_pointers(CDB_SGATE_NETLIST* netlist) { netlist->m_hierarchy = this; }

 private:
  std::string m_instance_name;
  CDB_SGATE_NETLIST* m_netlist = nullptr;
  std::vector<CDB_STATE_MACHINE*> m_machines;
};
