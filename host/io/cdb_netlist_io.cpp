// Netlist files: the writer and the reader of the ".gwn" text form described in cdb_netlist_io.h.
#include "cdb_netlist_io.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <istream>
#include <ostream>
#include <unordered_map>
#include <vector>

#include "cdb_component.h"
#include "cdb_mac.h"
#include "cdb_rom_node.h"

CDB_NETLIST_FILE_ERROR::CDB_NETLIST_FILE_ERROR(const std::string& file, size_t line,
                                               const std::string& problem)
    : std::runtime_error(line ? file + ":" + std::to_string(line) + ": " + problem
                              : file + ": " + problem),
      m_file(file),
      m_line(line),
      m_problem(problem) {}

namespace {

// ---------------------------------------------------------------------------------------------
// Names of codes
// ---------------------------------------------------------------------------------------------

struct CODE_NAME {
  // The value in memory and its word in the file. One table serves writer and reader, so a renamed
  // word changes both at once, but files already written with the old word stop reading.
  unsigned code;
  const char* name;
};

// Port types that get a word after '@' on an input. A code without an entry is written as a
// number, and parse_code() takes either spelling, so a missing entry costs readability and not
// information.
constexpr CODE_NAME k_iport_names[] = {
    {DB_IPORT_ADATA, "adata"},   {DB_IPORT_ALOAD, "aload"},     {DB_IPORT_CIN, "cin"},
    {DB_IPORT_ACLR, "aclr"},     {DB_IPORT_CLK, "clk"},         {DB_IPORT_ENA, "ena"},
    {DB_IPORT_DATAA, "dataa"},   {DB_IPORT_DATAB, "datab"},     {DB_IPORT_DATAC, "datac"},
    {DB_IPORT_DATAD, "datad"},   {DB_IPORT_DATAE, "datae"},     {DB_IPORT_DATAF, "dataf"},
    {DB_IPORT_DATAG, "datag"},   {DB_IPORT_DATAIN, "datain"},   {DB_IPORT_PRESET, "preset"},
    {DB_IPORT_SCLR, "sclr"},     {DB_IPORT_SLOAD, "sload"},     {DB_IPORT_INVERTA, "inverta"},
    {DB_IPORT_DATAC1, "datac1"}, {DB_IPORT_DATAD1, "datad1"},   {DB_IPORT_SHAREIN, "sharein"},
    {DB_IPORT_GENERIC, "generic"},
};

constexpr CODE_NAME k_oport_names[] = {
    {DB_OPORT_COUT, "cout"},         {DB_OPORT_CASCADE, "cascade"},   {DB_OPORT_SUM, "sum"},
    {DB_OPORT_COMBOUT, "combout"},   {DB_OPORT_REGOUT, "regout"},     {DB_OPORT_GENERIC0, "generic0"},
    {DB_OPORT_GENERIC1, "generic1"}, {DB_OPORT_COMBOUT1, "combout1"}, {DB_OPORT_REGOUT1, "regout1"},
    {DB_OPORT_SHAREOUT, "shareout"},
};

constexpr CODE_NAME k_buffer_names[] = {
    {CDB_BUFFER_PLAIN, "plain"},         {CDB_BUFFER_CARRY, "carry"},
    {CDB_BUFFER_CUT, "cut"},             {CDB_BUFFER_SOFT, "soft"},
    {CDB_BUFFER_VCC_LCELL, "vcc_lcell"}, {CDB_BUFFER_DONT_CARE, "dont_care"},
    {CDB_BUFFER_PERIPHERY, "periphery"}, {CDB_BUFFER_OBSERVER, "observer"},
    {CDB_BUFFER_SILLY, "silly"},
};

// The type word of an operator's port line. These codes are a set of their own, which is why
// terminals of operators print their port types as numbers and not through k_iport_names.
constexpr CODE_NAME k_oper_port_names[] = {
    {CDB_OPER_PORT_TYPE_CIN, "CIN"},       {CDB_OPER_PORT_TYPE_A, "A"},
    {CDB_OPER_PORT_TYPE_B, "B"},           {CDB_OPER_PORT_TYPE_O, "O"},
    {CDB_OPER_PORT_TYPE_COUT, "COUT"},     {CDB_OPER_PORT_TYPE_DIST, "DIST"},
    {CDB_OPER_PORT_TYPE_ADDSUB, "ADDSUB"}, {CDB_OPER_PORT_TYPE_SEL, "SEL"},
};

// Simple node kinds: sgate types without a class of their own.
constexpr CODE_NAME k_simple_names[] = {
    {CDB_SGATE_IO_BUFFER_ENUM, "iobuf"}, {CDB_SGATE_STATE_ENUM, "state"},
    {CDB_SGATE_TRI_BUS_ENUM, "tribus"},  {CDB_SGATE_LATCH_ENUM, "latch"},
    {CDB_SGATE_COMP_ENUM, "comp"},       {CDB_SGATE_RAM_ENUM, "ram"},
    {CDB_SGATE_SYNCHRONOUS_RAM, "sync_ram"}, {CDB_SGATE_BOUNDARY_ENUM, "boundary"},
};

// Power-up bits of registers and of registered WYSIWYG cells.
constexpr CODE_NAME k_dff_powerup_bits[] = {
    {CDB_SGATE_DFF::PWRUP_HIGH, "high"},
    {CDB_SGATE_DFF::PWRUP_DONT_CARE, "dont_care"},
    {CDB_SGATE_DFF::PWRUP_HAS_SETTING, "has_setting"},
};
// The same three words as for registers, bound here to the bits as they lie in a cell's
// m_power_up. Bits without a word are written in hex after the named ones.
constexpr CODE_NAME k_wys_powerup_bits[] = {{0x02, "high"}, {0x04, "dont_care"}, {0x08, "has_setting"}};

// Returns null for a code without a name; the callers take that as the signal to write the number.
// The first match wins, so codes and words must stay unique within a table.
template <size_t N>
const char* name_of(const CODE_NAME (&table)[N], unsigned code) {
  for (const CODE_NAME& e : table)
    if (e.code == code) return e.name;
  return nullptr;
}

// Leaves `code` untouched and returns false when the word is unknown, which lets parse_code() go
// on to try the text as a number.
template <size_t N>
bool code_of(const CODE_NAME (&table)[N], std::string_view name, unsigned& code) {
  for (const CODE_NAME& e : table)
    if (name == e.name) {
      code = e.code;
      return true;
    }
  return false;
}

// The position of a label is the position of the input terminal it names: "ena" stands at index 4,
// so "ena=7.0" sets input 4. Reordering these arrays would silently rewire files that use labels.
const char* const k_dff_labels[] = {"d", "clk", "aclr", "preset", "ena", "adata", "aload", "sclr", "sload"};
const char* const k_mux_labels[] = {"d0", "d1", "sel"};
const char* const k_csum_labels[] = {"s", "c"};

// How a node appears in the file.
enum class NODE_CLASS : uint8_t { BUFFER, COMB, DFF, IO, LUT, MUX, CSUM, OP, WYS, SIMPLE, COMPONENT, BBOX, ROM };

// One keyword that may start a node line, with the class that decides how the rest of the line is
// read and the subtype the keyword implies.
struct KIND_WORD {
  const char* word;
  NODE_CLASS cls;
  int code;  // comb type, I/O type or sgate type; -1: given by the type= attribute
};

// The reader's keywords, searched in order by statement(). Each word that write_node() can print
// must have a row here, or the writer's own files would not read back. Rows with -1 are the
// general forms that carry their subtype as a number.
constexpr KIND_WORD k_kind_words[] = {
    {"input", NODE_CLASS::IO, CDB_IO_INPUT},
    {"output", NODE_CLASS::IO, CDB_IO_OUTPUT},
    {"bidir", NODE_CLASS::IO, CDB_IO_BIDIR},
    {"io", NODE_CLASS::IO, -1},
    {"buf", NODE_CLASS::BUFFER, 0},
    {"and", NODE_CLASS::COMB, CDB_COMB_AND},
    {"or", NODE_CLASS::COMB, CDB_COMB_OR},
    {"xor", NODE_CLASS::COMB, CDB_COMB_XOR},
    {"inv", NODE_CLASS::COMB, CDB_COMB_INV},
    {"comb", NODE_CLASS::COMB, -1},
    {"lut", NODE_CLASS::LUT, 0},
    {"mux", NODE_CLASS::MUX, 0},
    {"dff", NODE_CLASS::DFF, 0},
    {"csum", NODE_CLASS::CSUM, 0},
    {"op", NODE_CLASS::OP, 0},
    {"wys", NODE_CLASS::WYS, 0},
    {"component", NODE_CLASS::COMPONENT, -1},
    {"bbox", NODE_CLASS::BBOX, 0},
    {"rom", NODE_CLASS::ROM, 0},
    {"iobuf", NODE_CLASS::SIMPLE, CDB_SGATE_IO_BUFFER_ENUM},
    {"state", NODE_CLASS::SIMPLE, CDB_SGATE_STATE_ENUM},
    {"tribus", NODE_CLASS::SIMPLE, CDB_SGATE_TRI_BUS_ENUM},
    {"latch", NODE_CLASS::SIMPLE, CDB_SGATE_LATCH_ENUM},
    {"comp", NODE_CLASS::SIMPLE, CDB_SGATE_COMP_ENUM},
    {"ram", NODE_CLASS::SIMPLE, CDB_SGATE_RAM_ENUM},
    {"sync_ram", NODE_CLASS::SIMPLE, CDB_SGATE_SYNCHRONOUS_RAM},
    {"boundary", NODE_CLASS::SIMPLE, CDB_SGATE_BOUNDARY_ENUM},
    {"sgate", NODE_CLASS::SIMPLE, -1},
};

// Null for a type without a word of its own, which the writer then spells "comb type=N".
const char* comb_word(unsigned comb_type) {
  switch (comb_type) {
    case CDB_COMB_AND: return "and";
    case CDB_COMB_OR: return "or";
    case CDB_COMB_XOR: return "xor";
    case CDB_COMB_INV: return "inv";
    default: return nullptr;
  }
}

// The keyword of a comb gate; null when it is written as "comb type=N". An inverter type with
// other than one input (a NAND) is written in the general form, which takes any input count.
const char* comb_keyword(const CDB_SGATE_NODE* n, unsigned comb_type) {
  if (comb_type == CDB_COMB_INV && n->get_input_count() != 1) return nullptr;
  return comb_word(comb_type);
}

const char* io_word(unsigned io_type) {
  switch (io_type) {
    case CDB_IO_INPUT: return "input";
    case CDB_IO_OUTPUT: return "output";
    case CDB_IO_BIDIR: return "bidir";
    default: return nullptr;
  }
}

// Sgate types that have a node class (and a keyword) of their own.
bool has_own_class(unsigned sgate_type) {
  // CDB_SGATE_WYSIWYG_ENUM is left out on purpose of the test: it is the default sgate type of a
  // "wys" line, and node_header() refuses there whatever this function accepts. The same test
  // keeps "sgate type=N" from building a plain node of a type that has its own class.
  switch (sgate_type) {
    case CDB_SGATE_BUFFER_ENUM:
    case CDB_SGATE_COMB_ENUM:
    case CDB_SGATE_DFF_ENUM:
    case CDB_SGATE_IO_ENUM:
    case CDB_SGATE_LUT_ENUM:
    case CDB_SGATE_MUX_ENUM:
    case CDB_SGATE_CSUM_ENUM:
    case CDB_SGATE_OPERATOR_ENUM:
    case CDB_SGATE_COMPONENT_ENUM:
      return true;
    default:
      return false;
  }
}

// Terminal counts a node of the class starts with in the file.
unsigned default_inputs(NODE_CLASS cls, unsigned code) {
  // Writer and reader must agree on these counts. The reader creates this many inputs before it
  // looks at the header, and the writer uses labels when a node has exactly this many; otherwise
  // it lists the inputs by position.
  switch (cls) {
    case NODE_CLASS::BUFFER: return 1;
    case NODE_CLASS::DFF: return CDB_DFF_NUM_INPUTS;
    case NODE_CLASS::MUX: return 3;
    case NODE_CLASS::CSUM: return 2;
    case NODE_CLASS::IO: return code == CDB_IO_OUTPUT || code == CDB_IO_BIDIR ? 1 : 0;
    default: return 0;
  }
}

// The writer prints outs= when a node's output count differs from this default, and the reader
// creates the default when outs= is missing. A changed value would therefore alter the meaning of
// files that rely on the default.
unsigned default_outputs(NODE_CLASS cls, unsigned code) {
  switch (cls) {
    case NODE_CLASS::CSUM: return 2;
    case NODE_CLASS::IO: return code == CDB_IO_INPUT || code == CDB_IO_BIDIR ? 1 : 0;
    // Operators get their outputs from their port lines or from outs=, cells, boxes and components
    // from outs=, so none is assumed here.
    case NODE_CLASS::OP:
    case NODE_CLASS::WYS:
    case NODE_CLASS::BBOX:
    case NODE_CLASS::ROM:  // one per data bit: dbits=
    case NODE_CLASS::COMPONENT: return 0;
    default: return 1;
  }
}

// Input labels of a class (nullptr when its inputs take none).
const char* const* input_labels(NODE_CLASS cls, unsigned& count) {
  // The count bounds the label lookup in parse_input() and must match the array returned beside
  // it.
  switch (cls) {
    case NODE_CLASS::DFF: count = 9; return k_dff_labels;
    case NODE_CLASS::MUX: count = 3; return k_mux_labels;
    case NODE_CLASS::CSUM: count = 2; return k_csum_labels;
    default: count = 0; return nullptr;
  }
}

// Nouns for error messages; nothing in the file format depends on them.
const char* class_noun(NODE_CLASS cls) {
  switch (cls) {
    case NODE_CLASS::BUFFER: return "buffer";
    case NODE_CLASS::COMB: return "comb gate";
    case NODE_CLASS::DFF: return "register";
    case NODE_CLASS::IO: return "pin";
    case NODE_CLASS::LUT: return "LUT";
    case NODE_CLASS::MUX: return "2:1 MUX";
    case NODE_CLASS::CSUM: return "carry-sum buffer";
    case NODE_CLASS::OP: return "operator";
    case NODE_CLASS::WYS: return "WYSIWYG cell";
    case NODE_CLASS::COMPONENT: return "component";
    case NODE_CLASS::BBOX: return "black box";
    case NODE_CLASS::ROM: return "ROM";
    default: return "node";
  }
}

// Picks the form in which a node is written and, through `code`, the subtype that form prints.
// Both write_kind_attributes() and write_node() rely on this pair belonging together.
NODE_CLASS class_of(const CDB_SGATE_NODE* n, unsigned& code) {
  code = n->get_sgate_type();
  // These three tests come before the switch on the sgate type. A RAM block cell, for one, has
  // sgate type CDB_SGATE_RAM_ENUM; looked up by type first it would be written as a plain "ram"
  // node and lose its cell kind, modes and contents.
  if (cdb_cast_to_black_box(n)) return NODE_CLASS::BBOX;
  if (cdb_cast_to_rom(n)) return NODE_CLASS::ROM;
  if (n->is_wysiwyg()) return NODE_CLASS::WYS;
  switch (n->get_sgate_type()) {
    case CDB_SGATE_BUFFER_ENUM:
      code = static_cast<const CDB_SGATE_BUFFER*>(n)->get_buffer_type();
      return NODE_CLASS::BUFFER;
    case CDB_SGATE_COMB_ENUM:
      code = static_cast<const CDB_SGATE_COMB*>(n)->get_comb_type();
      return NODE_CLASS::COMB;
    case CDB_SGATE_DFF_ENUM: return NODE_CLASS::DFF;
    case CDB_SGATE_IO_ENUM:
      code = static_cast<const CDB_SGATE_IO*>(n)->get_io_type();
      return NODE_CLASS::IO;
    case CDB_SGATE_LUT_ENUM: return NODE_CLASS::LUT;
    case CDB_SGATE_MUX_ENUM: return NODE_CLASS::MUX;
    case CDB_SGATE_CSUM_ENUM: return NODE_CLASS::CSUM;
    case CDB_SGATE_OPERATOR_ENUM: return NODE_CLASS::OP;
    case CDB_SGATE_COMPONENT_ENUM:
      code = static_cast<const CDB_SGATE_COMPONENT*>(n)->get_component_type();
      return NODE_CLASS::COMPONENT;
    default: return NODE_CLASS::SIMPLE;
  }
}

// Port-index fields of terminals are 16 bits wide.
constexpr size_t k_max_terminals = 65535;

// Values by node id: a flat array for ids below a bound, a hash map above it (sparse ids).
template <class T>
class ID_TABLE {
 public:
  // Ids below the limit cost one array slot each, so the limit bounds the memory that a few very
  // large ids could otherwise claim. Both users derive it from the size of their data.
  explicit ID_TABLE(size_t dense_limit) : m_limit(dense_limit) {}

  // A pointer into the flat array holds until the next insert(), which may resize the array. Null
  // means that the id was not inserted; m_used tells that apart from a slot that holds a default
  // value.
  T* find(uint32_t id) {
    if (id < m_limit) return id < m_dense.size() && m_used[id] ? &m_dense[id] : nullptr;
    auto it = m_sparse.find(id);
    return it == m_sparse.end() ? nullptr : &it->second;
  }
  // Adds the value unless the id is taken; returns the stored value and whether it was added.
  std::pair<T*, bool> insert(uint32_t id, const T& value) {
    if (id >= m_limit) {
      auto [it, fresh] = m_sparse.try_emplace(id, value);
      return {&it->second, fresh};
    }
    if (id >= m_dense.size()) {
      // Grows to hold the id, at least doubles, and stops at the limit. With a limit of 5000 and
      // 3000 slots, id 3000 asks for max(3001, 6000) and gets 5000. The id is below the limit
      // here, so the capped size still covers it.
      size_t n = std::min(m_limit, std::max<size_t>(size_t(id) + 1, m_dense.size() * 2));
      m_dense.resize(n);
      m_used.resize(n, false);
    }
    // The first value stays. The reader uses this to report where a duplicate id was first
    // defined.
    if (m_used[id]) return {&m_dense[id], false};
    m_used[id] = true;
    m_dense[id] = value;
    return {&m_dense[id], true};
  }

 private:
  size_t m_limit;
  std::vector<T> m_dense;
  std::vector<bool> m_used;
  std::unordered_map<uint32_t, T> m_sparse;
};

// ---------------------------------------------------------------------------------------------
// Output buffer
// ---------------------------------------------------------------------------------------------

// Text collected in a string and handed to a sink in large pieces.
class OUT_BUFFER {
 public:
  using SINK = void (*)(void* ctx, const char* data, size_t size);
  // Without a sink the text stays in m_buf until text() is taken. With one, the 4096 bytes above
  // k_chunk are room for the line that crosses the threshold, so that a line of ordinary length
  // does not make the string reallocate.
  OUT_BUFFER(SINK sink, void* ctx) : m_sink(sink), m_ctx(ctx) { m_buf.reserve(sink ? k_chunk + 4096 : 4096); }

  void put(char c) { m_buf.push_back(c); }
  void put(std::string_view s) { m_buf.append(s.data(), s.size()); }
  void put_dec(uint64_t v) {
    // 24 bytes hold any 64-bit value in decimal: 20 digits unsigned, or a sign and 19 digits. The
    // conversion cannot run out of room, so its error code is not looked at.
    char tmp[24];
    auto r = std::to_chars(tmp, tmp + sizeof tmp, v);
    m_buf.append(tmp, static_cast<size_t>(r.ptr - tmp));
  }
  void put_sdec(int64_t v) {
    char tmp[24];
    auto r = std::to_chars(tmp, tmp + sizeof tmp, v);
    m_buf.append(tmp, static_cast<size_t>(r.ptr - tmp));
  }
  // Pads with zeros up to min_digits and raises the digits that std::to_chars gives in lower case:
  // 0x8a with min_digits 4 becomes "0x008A". A value with more digits is written in full.
  void put_hex(uint64_t v, unsigned min_digits = 1) {
    char tmp[24];
    auto r = std::to_chars(tmp, tmp + sizeof tmp, v, 16);
    size_t len = static_cast<size_t>(r.ptr - tmp);
    m_buf.append("0x");
    for (size_t i = len; i < min_digits; ++i) m_buf.push_back('0');
    for (size_t i = 0; i < len; ++i)
      m_buf.push_back(tmp[i] >= 'a' ? static_cast<char>(tmp[i] - 'a' + 'A') : tmp[i]);
  }
  // " key=<value>" in decimal or hex, left out when the value is 0 (the reader's default).
  void put_dec_attr(std::string_view key, uint64_t v) {
    if (!v) return;
    put(' ');
    put(key);
    put('=');
    put_dec(v);
  }
  void put_hex_attr(std::string_view key, uint64_t v) {
    if (!v) return;
    put(' ');
    put(key);
    put('=');
    put_hex(v);
  }
  // A double-quoted string with escapes; any byte string comes back unchanged from the reader.
  void put_string(std::string_view s) {
    static const char k_hex[] = "0123456789ABCDEF";
    m_buf.push_back('"');
    for (char ch : s) {
      // Without the cast, bytes from 0x80 up would be negative where char is signed; they would
      // pass the test for control characters and index k_hex out of range.
      unsigned char c = static_cast<unsigned char>(ch);
      switch (c) {
        case '"': m_buf.append("\\\""); break;
        case '\\': m_buf.append("\\\\"); break;
        case '\n': m_buf.append("\\n"); break;
        case '\r': m_buf.append("\\r"); break;
        case '\t': m_buf.append("\\t"); break;
        default:
          // Other control bytes become two hex digits, 0x1B giving \x1B. Bytes from 0x80 up pass
          // as they are, so UTF-8 names stay readable. A raw newline must not appear inside a
          // string, because the reader cuts the text into lines before it looks at quotes.
          if (c < 0x20 || c == 0x7F) {
            m_buf.append("\\x");
            m_buf.push_back(k_hex[c >> 4]);
            m_buf.push_back(k_hex[c & 15]);
          } else {
            m_buf.push_back(ch);
          }
      }
    }
    m_buf.push_back('"');
  }
  // The buffer is handed on between lines and not inside them, so it holds at most one chunk and
  // one line.
  void end_line() {
    m_buf.push_back('\n');
    if (m_sink && m_buf.size() >= k_chunk) flush();
  }
  // Does nothing without a sink, which lets NETLIST_WRITER::write() end with a flush in both
  // modes.
  void flush() {
    if (m_sink && !m_buf.empty()) m_sink(m_ctx, m_buf.data(), m_buf.size());
    if (m_sink) m_buf.clear();
  }
  std::string& text() { return m_buf; }

 private:
  static constexpr size_t k_chunk = 1u << 20;
  SINK m_sink;
  void* m_ctx;
  std::string m_buf;
};

// ---------------------------------------------------------------------------------------------
// Writer
// ---------------------------------------------------------------------------------------------

class NETLIST_WRITER {
 public:
  // The flat part of the position table covers ids up to twice the node count plus 4096: a netlist
  // of 1000 nodes gets a limit of 6096, and ids above that go to the hash map.
  NETLIST_WRITER(const CDB_SGATE_NETLIST* nl, OUT_BUFFER& out)
      : m_nl(nl), m_out(out), m_nodes(nl->get_nodes()), m_seq(2 * m_nodes.size() + 4096) {}

  void write(const std::string& hierarchy_name) {
    // Positions are filled in before the first node is written, since write_fanout_orders()
    // compares the places of fanouts that may come later in the file.
    for (uint32_t i = 0; i < m_nodes.size(); ++i) m_seq.insert(m_nodes[i]->get_id(), i);

    m_out.put("gwn 1");
    m_out.end_line();
    // A name given by the caller wins over the instance name of the netlist's hierarchy; with
    // neither, the line is left out.
    std::string hier = hierarchy_name;
    if (hier.empty() && m_nl->m_hierarchy) hier = m_nl->m_hierarchy->get_instance_name();
    if (!hier.empty()) {
      m_out.put("hierarchy ");
      m_out.put_string(hier);
      m_out.end_line();
    }
    write_netlist_line();
    for (const CDB_SGATE_NODE* n : m_nodes) write_node(n);
    m_out.put("end");
    m_out.end_line();
    m_out.flush();
  }

 private:
  // Flags are written as bare words when set and left out otherwise, matching take_flag() in the
  // reader. The dirty state is stored the other way round, as "clean", so a netlist line without
  // it reads back as dirty.
  void write_netlist_line() {
    m_out.put("netlist");
    if (!m_nl->get_name().empty()) {
      m_out.put(' ');
      m_out.put_string(m_nl->get_name());
    }
    m_out.put(" next_id=");
    m_out.put_dec(m_nl->next_id());
    if (!m_nl->is_dirty()) m_out.put(" clean");
    if (m_nl->m_is_subnet) m_out.put(" subnet");
    if (m_nl->m_is_temporary) m_out.put(" temporary");
    if (m_nl->m_verification_mode) m_out.put(" verification");
    if (m_nl->m_high_speed_register_data) m_out.put(" hs_reg_data");
    // -1 is the value for which nothing is written. Other negative numbers are possible, hence the
    // signed form.
    if (m_nl->m_partition_id != -1) {
      m_out.put(" partition=");
      m_out.put_sdec(m_nl->m_partition_id);
    }
    m_out.put_dec_attr("debug_counter", m_nl->m_node_debug_counter);
    m_out.end_line();
  }

  // Terminals of nodes in another netlist, or in none, must not be referred to by id: the id could
  // belong to a different node in this file.
  bool is_local(const CDB_SGATE_NODE* n) const { return n && n->get_netlist() == m_nl; }

  // Position of an output terminal in its node's list; -1 when its node is not written.
  long oterm_index(const CDB_SGATE_OTERM* o) const {
    const CDB_SGATE_NODE* n = o->get_my_node();
    if (!is_local(n)) return -1;
    // The stored port index is tried first and usually answers at once. The list is searched when
    // a different terminal sits at that place, because the file refers to a terminal by its actual
    // position.
    unsigned k = o->get_port_index();
    if (n->get_output_term(k) == o) return k;
    for (unsigned i = 0; i < n->get_output_count(); ++i)
      if (n->get_output_term(i) == o) return i;
    return -1;
  }

  // The counterpart of oterm_index() for inputs; port lines in the positions form and fanout lines
  // use it. -1 means that the terminal cannot be named in this file.
  long iterm_index(const CDB_SGATE_ITERM* t) const {
    const CDB_SGATE_NODE* n = t->get_my_node();
    if (!is_local(n)) return -1;
    unsigned k = t->get_port_index();
    if (n->get_input_term(k) == t) return k;
    for (unsigned i = 0; i < n->get_input_count(); ++i)
      if (n->get_input_term(i) == t) return i;
    return -1;
  }

  // `numeric` is set for operators and components, whose port types are codes of their own. Looked
  // up among the general terminal types, such a code could come out under a misleading word.
  void put_port_type(unsigned type, bool input, bool numeric) {
    const char* name = numeric ? nullptr : input ? name_of(k_iport_names, type) : name_of(k_oport_names, type);
    if (name) m_out.put(name);
    else m_out.put_dec(type);
  }

  // Writes the named bits in table order and what is left in one hex number. For a cell, 0x12
  // gives "high,0x10": 0x02 has a name, 0x10 has none. parse_bits() ors the parts together again.
  void put_bits(const CODE_NAME* table, size_t count, unsigned value) {
    bool first = true;
    for (size_t i = 0; i < count; ++i)
      if (value & table[i].code) {
        if (!first) m_out.put(',');
        m_out.put(table[i].name);
        value &= ~table[i].code;
        first = false;
      }
    if (value) {
      if (!first) m_out.put(',');
      m_out.put_hex(value);
    }
  }

  // One input token.
  void put_input(const CDB_SGATE_ITERM* t, unsigned default_port_type, bool numeric_types) {
    // A null slot still takes a token, so the inputs after it keep their positions.
    if (!t) {
      m_out.put("absent");
      return;
    }
    const CDB_SGATE_OTERM* src = t->get_source();
    long k = src ? oterm_index(src) : -1;
    // A driven input is "<node id>.<output position>", with '~' in front when inverted: "~12.0" is
    // the inverse of the first output of node 12. The driver may come later in the file.
    if (src && k >= 0) {
      if (t->is_inverted()) m_out.put('~');
      m_out.put_dec(src->get_my_node()->get_id());
      m_out.put('.');
      m_out.put_dec(static_cast<uint64_t>(k));
    } else if (!src && t->is_tied()) {
      // A tied input holds its level in the inversion flag, so the flag chooses the word here and
      // no '~' is printed.
      m_out.put(t->is_inverted() ? "GND" : "VCC");
    } else {
      // An open input keeps its inversion as "~-". An input whose driver has no place in this file
      // ends here too; write_foreign_notes() has left a remark about it.
      if (t->is_inverted()) m_out.put('~');
      m_out.put('-');
    }
    // The type is printed when it differs from what the reader assumes for this place: 0 on most
    // headers, the generic type for black boxes, the port's own type on operator port lines.
    if (t->get_port_type() != default_port_type) {
      m_out.put('@');
      put_port_type(t->get_port_type(), true, numeric_types);
    }
  }

  // The exact state in which the reader creates a terminal. A register input in this state can be
  // left out of the header without losing anything, while an inverted but open input has to be
  // written.
  static bool is_default_input(const CDB_SGATE_ITERM* t) {
    return t && !t->get_source() && !t->is_tied() && !t->is_inverted() && t->get_port_type() == 0;
  }

  // True when the operator's terminal lists are exactly its ports' bits in port-table order.
  static bool op_is_inline(const CDB_SGATE_OPERATOR* op) {
    // The reader builds the terminals of the inline form while it walks the port lines, so that
    // form is usable when this walk meets the lists in their order and without gaps. A bit without
    // a terminal, or two ports that share one, leads to the positions form.
    size_t ii = 0, oi = 0;
    const auto& ins = op->iterms();
    const auto& outs = op->oterms();
    for (const CDB_SGATE_OPER_PORT_ENTRY* p : op->port_entries()) {
      for (unsigned b = 0; b < p->get_width(); ++b) {
        if (p->get_dir() == CDB_OPER_PORT_DIR_IN) {
          const CDB_SGATE_ITERM* t = p->get_iterm(b);
          if (!t || ii >= ins.size() || ins[ii] != t) return false;
          ++ii;
        } else {
          const CDB_SGATE_OTERM* t = p->get_oterm(b);
          if (!t || oi >= outs.size() || outs[oi] != t) return false;
          ++oi;
        }
      }
    }
    // A terminal that belongs to no port would vanish in the inline form, so both lists must be
    // used up.
    return ii == ins.size() && oi == outs.size();
  }

  // Writes what is particular to the class. Whatever equals the value the reader starts from is
  // left out, so a new attribute needs a default here that matches the one in node_header().
  void write_kind_attributes(const CDB_SGATE_NODE* n, NODE_CLASS cls, unsigned code) {
    switch (cls) {
      case NODE_CLASS::IO: {
        if (!io_word(code)) {
          m_out.put(" type=");
          m_out.put_dec(code);
        }
        uint32_t pf = static_cast<const CDB_SGATE_IO*>(n)->m_pin_flags;
        m_out.put_hex_attr("pinflags", pf);
        break;
      }
      case NODE_CLASS::BUFFER:
        if (code != CDB_BUFFER_PLAIN) {
          m_out.put(" type=");
          if (const char* name = name_of(k_buffer_names, code)) m_out.put(name);
          else m_out.put_dec(code);
        }
        break;
      case NODE_CLASS::COMB:
      case NODE_CLASS::SIMPLE:
        if (cls == NODE_CLASS::COMB ? !comb_keyword(n, code) : !name_of(k_simple_names, code)) {
          m_out.put(" type=");
          m_out.put_dec(code);
        } else if (code == CDB_SGATE_IO_BUFFER_ENUM) {
          const unsigned t = static_cast<const CDB_SGATE_SIMPLE*>(n)->get_io_buffer_type();
          if (t != 0) {
            m_out.put(" type=");
            m_out.put_dec(t);
          }
        }
        break;
      case NODE_CLASS::LUT: {
        const CDB_LUTMASK& mask = static_cast<const CDB_SGATE_LUT*>(n)->get_lut_mask();
        unsigned k = mask.get_num_inputs();
        unsigned bits = 1u << k;
        // Bits above the table of the mask are dropped, as the reader refuses them. With two
        // inputs there are 4 bits: the value is cut with 0xF and takes one digit. From six inputs
        // on the value is taken whole, because shifting a 64-bit number by 64 is undefined.
        uint64_t v = k >= 6 ? mask.get_value() : mask.get_value() & ((uint64_t(1) << bits) - 1);
        m_out.put(" mask=");
        m_out.put_hex(v, bits >= 4 ? bits / 4 : 1);
        // Without mask_inputs= the reader takes the number of header inputs as the size of the
        // mask, so it is written when the two differ.
        if (k != n->get_input_count()) {
          m_out.put(" mask_inputs=");
          m_out.put_dec(k);
        }
        break;
      }
      case NODE_CLASS::BBOX: {
        const auto* box = static_cast<const CDB_SGATE_BLACK_BOX*>(n);
        m_out.put(" module=");
        m_out.put_string(box->get_module());
        if (box->m_declared) m_out.put(" declared");
        break;
      }
      case NODE_CLASS::DFF: {
        const auto* d = static_cast<const CDB_SGATE_DFF*>(n);
        if (d->m_power_up) {
          m_out.put(" powerup=");
          put_bits(k_dff_powerup_bits, 3, d->m_power_up);
        }
        m_out.put_hex_attr("control", d->m_control);
        m_out.put_dec_attr("merge", d->m_merge_setting);
        break;
      }
      case NODE_CLASS::OP: {
        const auto* op = static_cast<const CDB_SGATE_OPERATOR*>(n);
        m_out.put(" kind=");
        unsigned kind = op->get_oper_type();
        // "OP" is the name given for a kind that has none of its own. Such a kind goes out as a
        // number, since the reader does not accept "OP" as a kind.
        if (kind < CDB_OPER_NUM_KINDS && std::strcmp(cdb_oper_kind_name(kind), "OP") != 0)
          m_out.put(cdb_oper_kind_name(kind));
        else
          m_out.put_dec(kind);
        if (op->is_signed()) m_out.put(" signed");
        if (op->m_sel_none_dont_care) m_out.put(" sel_none_dc");
        m_out.put_dec_attr("partition", op->m_partition);
        m_out.put_hex_attr("attribute", op->m_attribute);
        m_out.put_dec_attr("dedicated", op->m_dedicated_hardware);
        break;
      }
      case NODE_CLASS::WYS: {
        const auto* w = static_cast<const CDB_SGATE_WYSIWYG*>(n);
        m_out.put(" cell=");
        m_out.put_dec(w->get_wysiwyg_type());
        // The sgate type is written when it is not the usual one for a cell. A RAM block needs it:
        // the reader insists on sgate= for that cell kind.
        if (w->get_sgate_type() != CDB_SGATE_WYSIWYG_ENUM) {
          m_out.put(" sgate=");
          m_out.put_dec(w->get_sgate_type());
        }
        if (!w->get_modes().empty()) {
          m_out.put(" modes=");
          bool first = true;
          for (unsigned m : w->get_modes()) {
            if (!first) m_out.put(',');
            m_out.put_dec(m);
            first = false;
          }
        }
        if (w->get_lut_mask()) {
          m_out.put(" mask=");
          // All 16 digits are written whatever the cell's input count, as the reader checks this
          // mask against 64 bits.
          m_out.put_hex(w->get_lut_mask(), 16);
        }
        if (w->m_power_up) {
          m_out.put(" powerup=");
          put_bits(k_wys_powerup_bits, 3, w->m_power_up);
        }
        m_out.put_dec_attr("merge", w->m_merge_setting);
        break;
      }
      case NODE_CLASS::COMPONENT:
        m_out.put(" type=");
        m_out.put_dec(code);
        break;
      case NODE_CLASS::ROM: {
        const auto* rom = static_cast<const CDB_SGATE_SYNC_ROM*>(n);
        m_out.put(" abits=");
        m_out.put_dec(rom->get_read_address_width());
        m_out.put(" dbits=");
        m_out.put_dec(rom->get_data_width());
        if (rom->m_not_coefficient) m_out.put(" not_coefficient");
        break;
      }
      case NODE_CLASS::MUX:
      case NODE_CLASS::CSUM:
        break;
    }
  }

  // Attributes that any node can carry; node_header() reads them after those of the class. An
  // instance name is quoted, the rest are numbers that are left out when zero.
  void write_common_attributes(const CDB_SGATE_NODE* n) {
    if (const HDB_INSTANCE_NAME* inst = n->get_instance_name()) {
      m_out.put(" inst=");
      m_out.put_string(inst->get_string());
    }
    m_out.put_hex_attr("flags", n->m_node_flags);
    // Both bytes go out when either is set, because the reader requires the comma and a second
    // number.
    if (n->m_attr[0] || n->m_attr[1]) {
      m_out.put(" attr=");
      m_out.put_hex(n->m_attr[0]);
      m_out.put(',');
      m_out.put_hex(n->m_attr[1]);
    }
    m_out.put_hex_attr("lutflags", n->m_lut_flags);
  }

  // Notes for inputs whose drivers are not written (outside the netlist or not in their node's list).
  void write_foreign_notes(const CDB_SGATE_NODE* n) {
    // The remarks are comment lines placed before the node's own line, where they split no
    // statement. The reader drops them, so they inform a person and do not survive a round trip.
    for (unsigned i = 0; i < n->get_input_count(); ++i) {
      const CDB_SGATE_ITERM* t = n->get_input_term(i);
      if (!t || !t->get_source() || oterm_index(t->get_source()) >= 0) continue;
      m_out.put("# note: input ");
      m_out.put_dec(i);
      m_out.put(" of node ");
      m_out.put_dec(n->get_id());
      m_out.put(" is driven from outside this netlist; written as unconnected");
      m_out.end_line();
    }
  }

  // Chooses among three forms: port bits as labels for a component, fixed labels for a register,
  // MUX or carry-sum buffer of the expected size, and a plain list by position for the rest.
  // Without inputs not even the ':' is written.
  void write_inputs_on_header(const CDB_SGATE_NODE* n, NODE_CLASS cls, unsigned code) {
    unsigned count = n->get_input_count();
    if (count == 0) return;
    if (const CDB_SGATE_COMPONENT* c = cdb_cast_to_component(n)) {
      // Every input is labelled with its port bit.
      for (unsigned i = 0; i < count; ++i) {
        const CDB_SGATE_ITERM* t = n->get_input_term(i);
        const CDB_COMPONENT_PIN* pin = t ? c->pin_of(t->get_port_type()) : nullptr;
        m_out.put(i ? " " : " : ");
        m_out.put(pin ? CDB_SGATE_COMPONENT::pin_label(*pin) : "?");
        m_out.put('=');
        // The terminal's own type is passed as the default so that no '@' is added: the label
        // already says which port bit this is, and the reader refuses '@' on a component input.
        put_input(t, t ? t->get_port_type() : 0, true);
      }
      return;
    }
    unsigned nlabels = 0;
    const char* const* labels = input_labels(cls, nlabels);
    bool numeric = cls == NODE_CLASS::OP;
    // A node with an unexpected number of inputs has no label for each of them, so it falls
    // through to the positional list.
    if (labels && count == default_inputs(cls, code)) {
      bool any = false;
      for (unsigned i = 0; i < count; ++i) {
        const CDB_SGATE_ITERM* t = n->get_input_term(i);
        // A register usually has few inputs in use: "dff 7 : d=3.0 clk=1.0" leaves out the others,
        // and the reader has already created them open. MUX and carry-sum inputs are all written.
        if (cls == NODE_CLASS::DFF && is_default_input(t)) continue;
        // The first input that is written brings the " : ". A register with nothing connected ends
        // without a colon.
        m_out.put(any ? " " : " : ");
        m_out.put(labels[i]);
        m_out.put('=');
        put_input(t, 0, numeric);
        any = true;
      }
      return;
    }
    // A black box's terminals are of the generic port type unless they say otherwise.
    const unsigned dtype = cls == NODE_CLASS::BBOX ? static_cast<unsigned>(DB_IPORT_GENERIC) : 0u;
    m_out.put(" :");
    for (unsigned i = 0; i < count; ++i) {
      m_out.put(' ');
      put_input(n->get_input_term(i), dtype, numeric);
    }
  }

  // Writes an operator's ports in one of two forms. Inline, "port A in : 3.0 3.1" carries the
  // inputs themselves and "port O out 4" a width. Otherwise "port A in = 0 1" gives positions in
  // the terminal lists that the header has described.
  void write_ports(const CDB_SGATE_OPERATOR* op, bool inline_form) {
    const CDB_OPER_PORT_LAYOUT& layout = cdb_oper_port_layout(op->get_oper_type());
    const auto& ports = op->port_entries();
    for (size_t pi = 0; pi < ports.size(); ++pi) {
      const CDB_SGATE_OPER_PORT_ENTRY* p = ports[pi];
      // Empty ports of the kind's fixed layout are left out. A port added beyond the layout is
      // written even with width 0, so that the reader adds it again.
      if (pi < layout.count && p->get_width() == 0) continue;
      bool in = p->get_dir() == CDB_OPER_PORT_DIR_IN;
      m_out.put("  port ");
      if (const char* name = name_of(k_oper_port_names, p->get_type())) m_out.put(name);
      else m_out.put_dec(p->get_type());
      m_out.put(in ? " in" : " out");
      if (inline_form && in) {
        m_out.put(" :");
        for (unsigned b = 0; b < p->get_width(); ++b) {
          m_out.put(' ');
          // The port's type is the default here, so a bit shows '@' when its terminal disagrees
          // with its port.
          put_input(p->get_iterm(b), p->get_type(), true);
        }
      } else if (inline_form) {
        m_out.put(' ');
        m_out.put_dec(p->get_width());
      } else {
        m_out.put(" =");
        for (unsigned b = 0; b < p->get_width(); ++b) {
          // -1 stays for a bit that has no terminal and is written as '-', which keeps the bits
          // above it in place.
          long idx = -1;
          if (in) {
            if (const CDB_SGATE_ITERM* t = p->get_iterm(b)) idx = iterm_index(t);
          } else {
            if (const CDB_SGATE_OTERM* t = p->get_oterm(b)) idx = oterm_index(t);
          }
          m_out.put(' ');
          if (idx < 0) m_out.put('-');
          else m_out.put_dec(static_cast<uint64_t>(idx));
        }
      }
      m_out.end_line();
    }
  }

  // A black box's parameters, attributes and ports, in its order:
  //   param "<name>" "<text>" | <integer>
  //   attribute "<name>" "<text>" | <integer>
  //   port "<name>" in|out <width> [kept="<one character per bit>"]
  void write_black_box(const CDB_SGATE_BLACK_BOX* box) {
    // The first pass writes the parameters, the second the attributes; both use the same value
    // syntax.
    for (int pass = 0; pass < 2; ++pass)
      for (const CDB_BLACK_BOX_VALUE& v : pass ? box->m_attrs : box->m_params) {
        m_out.put(pass ? "  attribute " : "  param ");
        m_out.put_string(v.m_name);
        m_out.put(' ');
        // The quotes are what tells text from a number on the way back. An integer is printed in
        // the spelling it was stored with, so the text "5" and the number 5 stay distinct.
        if (v.m_is_string) m_out.put_string(v.m_text);
        else m_out.put(v.m_text);
        m_out.end_line();
      }
    for (const CDB_BLACK_BOX_PORT& p : box->ports()) {
      m_out.put("  port ");
      m_out.put_string(p.m_name);
      m_out.put(p.m_output ? " out " : " in ");
      m_out.put_dec(p.m_width);
      if (!p.m_kept.empty()) {
        m_out.put(" kept=");
        m_out.put_string(p.m_kept);
      }
      m_out.end_line();
    }
  }

  // A RAM block's settings: "ram_block" with the memory's shape and contents, then one
  // "ram_write" and one "ram_read" line per port in port order (docs/netlist-format.md).
  void write_ram(const CDB_SGATE_WYSIWYG_RAM_BLOCK* ram) {
    auto put_value = [&](const char* key, const std::string& v) {
      if (v.find_first_not_of('x') == std::string::npos) return;  // all undefined: the default
      m_out.put(' ');
      m_out.put(key);
      m_out.put('=');
      m_out.put(v);
    };
    // Turns a bit list into the indices that are set: {1, 0, 1} under "priority" becomes "
    // priority=0,2". With no bit set nothing is written, which the reader takes as an empty list.
    auto put_list = [&](const char* key, const std::vector<bool>& v) {
      bool first = true;
      for (size_t i = 0; i < v.size(); ++i) {
        if (!v[i]) continue;
        m_out.put(first ? " " : ",");
        if (first) {
          m_out.put(key);
          m_out.put('=');
        }
        m_out.put_dec(i);
        first = false;
      }
    };
    // The clock is written for every port, since the reader has no default for it. The edge of an
    // unclocked port is not recorded.
    auto put_clock = [&](bool clocked, bool rising) { m_out.put(!clocked ? " clk=async" : rising ? " clk=rise" : " clk=fall"); };
    m_out.put("  ram_block width=");
    m_out.put_dec(ram->get_width());
    m_out.put(" size=");
    m_out.put_dec(ram->get_size());
    m_out.put(" abits=");
    m_out.put_dec(ram->get_abits());
    if (ram->get_offset()) {
      m_out.put(" offset=");
      m_out.put_sdec(ram->get_offset());
    }
    put_value("init", ram->m_init);
    // The mode flags of RAM ports 0 and 1 (the clock-port form reads its clocks through them).
    for (unsigned p = 0; p < 2; ++p) {
      // Asks the cell about each of 128 mode numbers per port instead of reading its storage. The
      // reader accepts mode numbers up to 127, so the two limits have to move together.
      std::vector<bool> flags(128, false);
      for (unsigned f = 0; f < 128; ++f) flags[f] = ram->ram_mode_is(f, p);
      put_list(p == 0 ? "mode0" : "mode1", flags);
    }
    m_out.end_line();
    // Write ports go first because the reader checks the port numbers on a ram_read line against
    // the write ports it has already seen.
    for (const CDB_RAM_WRITE_PORT& w : ram->m_write_ports) {
      m_out.put("  ram_write");
      put_clock(w.m_clocked, w.m_clk_rising);
      put_list("priority", w.m_priority);
      m_out.end_line();
    }
    for (const CDB_RAM_READ_PORT& r : ram->m_read_ports) {
      m_out.put("  ram_read");
      put_clock(r.m_clocked, r.m_clk_rising);
      if (r.m_ce_over_srst) m_out.put(" ce_over_srst");
      put_value("init", r.m_init_value);
      put_value("arst", r.m_arst_value);
      put_value("srst", r.m_srst_value);
      put_list("transparent", r.m_transparent);
      put_list("collision_x", r.m_collision_x);
      m_out.end_line();
    }
  }

  // A ROM's contents: all 2^abits words in address order, as hex words of the data width's digits
  // (at most 64 bits; data bits above 64 read 0), several to a "data" line. A missing word is
  // written 0 and the bits above the data width, which nothing reads, are left out.
  void write_rom_contents(const CDB_SGATE_SYNC_ROM* rom) {
    // A wider ROM is no valid node (its lowering refuses it too); its file would not end.
    CDB_ASSERT(rom->get_read_address_width() <= CDB_ROM_MAX_ADDRESS_WIDTH);
    static const char k_hex[] = "0123456789ABCDEF";
    // Data bits from 64 up are not stored in the words. They add no digits, and the reader gives
    // no error for them because it compares a word with the data width only below 64.
    const unsigned bits = std::min(64u, rom->get_data_width());
    // With 10 data bits a word has (10 + 3) / 4 = 3 digits and takes 4 characters with its space.
    // The line length then doubles from 1 to 16 words and stops, because 32 words would need 128
    // characters.
    const unsigned digits = bits == 0 ? 1 : (bits + 3) / 4;
    const uint64_t mask = bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
    // A power of two of words to a line, a line no longer than about a hundred characters.
    size_t per_line = 1;
    while (2 * per_line * (digits + 1) <= 96) per_line *= 2;
    const size_t depth = size_t{1} << rom->get_read_address_width();
    for (size_t i = 0; i < depth; ++i) {
      if (i % per_line == 0) m_out.put("  data");
      const uint64_t word = (i < rom->m_contents.size() ? rom->m_contents[i] : 0) & mask;
      m_out.put(' ');
      // Digits are taken from the top, so words have equal width: 0x2A in three digits is written
      // "02A".
      for (unsigned d = digits; d-- > 0;) m_out.put(k_hex[(word >> (4 * d)) & 15]);
      // The second test closes the line of a ROM with fewer words than fit on one, such as a depth
      // of 1.
      if (i % per_line == per_line - 1 || i + 1 == depth) m_out.end_line();
    }
  }

  // "param <number>=<value>" of a cell with parameters, in the cell's order.
  void write_generic_parameters(const CDB_SGATE_WYSIWYG_GENERIC* g) {
    // The spelling carries the kind of the value: quotes for text, true and false for a boolean,
    // digits for an integer. A boolean written as 1 would come back as an integer.
    for (const CDB_WYS_PARAM& p : g->params()) {
      m_out.put("  param ");
      m_out.put_dec(p.m_number);
      m_out.put('=');
      if (p.m_kind == CDB_WYS_PARAM::STRING) m_out.put_string(p.m_text);
      else if (p.m_kind == CDB_WYS_PARAM::BOOL) m_out.put(p.m_int ? "true" : "false");
      else m_out.put_sdec(p.m_int);
      m_out.end_line();
    }
  }

  // "param NAME=<number>" or "param NAME=<string>", in the component's order.
  void write_parameters(const CDB_SGATE_COMPONENT* c) {
    // Text is quoted and numbers are not, which is how the reader decides between the two setters.
    for (const CDB_COMPONENT_PARAM& p : c->parameters()) {
      m_out.put("  param ");
      m_out.put(p.m_name);
      m_out.put('=');
      if (p.m_is_int) m_out.put_sdec(p.m_int);
      else m_out.put_string(p.m_text);
      m_out.end_line();
    }
  }

  // Writes a line for each output that differs from what the reader creates by itself.
  // default_types gives the port type assumed for each output; null stands for type 0 throughout.
  // Callers must pass the types the reader uses, or a difference would go unnoticed.
  void write_outputs(const CDB_SGATE_NODE* n, const std::vector<unsigned>* default_types, bool numeric) {
    for (unsigned k = 0; k < n->get_output_count(); ++k) {
      const CDB_SGATE_OTERM* o = n->get_output_term(k);
      unsigned dtype = default_types ? (*default_types)[k] : 0;
      const CDB_SGATE_COMPONENT* comp = cdb_cast_to_component(n);
      // A component's output names its port bit in port=, so its type is made to equal the default
      // and no type= follows.
      if (comp && o) dtype = o->get_port_type();
      // Component outputs are written even when otherwise plain, because the reader has no other
      // source for their port bit and stops when one is missing.
      if (!comp && o && !o->get_flags() && !o->get_instance_name() && o->get_port_type() == dtype) continue;
      m_out.put("  out ");
      m_out.put_dec(k);
      if (!o) {
        m_out.put(" absent");
        m_out.end_line();
        continue;
      }
      if (o->is_inverted()) m_out.put(" ~");
      if (comp) {
        const CDB_COMPONENT_PIN* pin = comp->pin_of(o->get_port_type());
        m_out.put(" port=");
        m_out.put(pin ? CDB_SGATE_COMPONENT::pin_label(*pin) : "?");
      }
      if (const HDB_INSTANCE_NAME* inst = o->get_instance_name()) {
        m_out.put(" inst=");
        m_out.put_string(inst->get_string());
      }
      if (o->get_port_type() != dtype) {
        m_out.put(" type=");
        put_port_type(o->get_port_type(), false, numeric);
      }
      // Bit 0 is the inversion and has already gone out as '~'. The reader puts it back into the
      // flags.
      m_out.put_hex_attr("flags", o->get_flags() & ~1u);
      m_out.end_line();
    }
  }

  // Fanout lines for outputs whose fanouts are not in the order the reader connects them.
  void write_fanout_orders(const CDB_SGATE_NODE* n) {
    // The reader connects inputs in file order, and within a node in input order. An output whose
    // fanouts already stand in that order needs no line, so most files stay short; the others get
    // the full list.
    for (unsigned k = 0; k < n->get_output_count(); ++k) {
      const CDB_SGATE_OTERM* o = n->get_output_term(k);
      if (!o || !o->has_fanout_greater_than(1)) continue;
      m_fanouts.clear();
      bool ordered = true;
      uint64_t last = 0;
      for (const CDB_SGATE_ITERM* f : o->fanouts()) {
        long idx = iterm_index(f);
        // Fanouts that the file cannot name are passed over. The reader will not connect them
        // either, so the list still matches the fanouts it finds.
        if (idx < 0) continue;
        const uint32_t* seq = m_seq.find(f->get_my_node()->get_id());
        // The node found by id must be the very node of the fanout, not just one with the same id.
        if (!seq || m_nodes[*seq] != f->get_my_node()) continue;
        // Sorts by place in the file, then by input: input 3 of the node at position 2 gives
        // 0x20003. The low 16 bits suffice because terminal positions stay below 65535.
        uint64_t key = (uint64_t(*seq) << 16) | uint64_t(idx);
        if (!m_fanouts.empty() && key <= last) ordered = false;
        last = key;
        m_fanouts.emplace_back(f->get_my_node()->get_id(), static_cast<uint32_t>(idx));
      }
      if (ordered) continue;
      m_out.put("  fanout ");
      m_out.put_dec(k);
      m_out.put(" :");
      for (const auto& [id, idx] : m_fanouts) {
        m_out.put(' ');
        m_out.put_dec(id);
        m_out.put('[');
        m_out.put_dec(idx);
        m_out.put(']');
      }
      m_out.end_line();
    }
  }

  // Writes one node as the reader expects it: remarks, the header line, then the lines under it.
  // The header has to be complete before any line below, as it creates the node and the terminals
  // that those lines refer to.
  void write_node(const CDB_SGATE_NODE* n) {
    unsigned code = 0;
    NODE_CLASS cls = class_of(n, code);
    write_foreign_notes(n);
    const char* word = nullptr;
    switch (cls) {
      case NODE_CLASS::IO: word = io_word(code) ? io_word(code) : "io"; break;
      case NODE_CLASS::BUFFER: word = "buf"; break;
      case NODE_CLASS::COMB: word = comb_keyword(n, code) ? comb_keyword(n, code) : "comb"; break;
      case NODE_CLASS::LUT: word = "lut"; break;
      case NODE_CLASS::MUX: word = "mux"; break;
      case NODE_CLASS::DFF: word = "dff"; break;
      case NODE_CLASS::CSUM: word = "csum"; break;
      case NODE_CLASS::OP: word = "op"; break;
      case NODE_CLASS::WYS: word = "wys"; break;
      case NODE_CLASS::SIMPLE: word = name_of(k_simple_names, code) ? name_of(k_simple_names, code) : "sgate"; break;
      case NODE_CLASS::COMPONENT: word = "component"; break;
      case NODE_CLASS::BBOX: word = "bbox"; break;
      case NODE_CLASS::ROM: word = "rom"; break;
    }
    m_out.put(word);
    m_out.put(' ');
    m_out.put_dec(n->get_id());
    if (!n->get_name().empty()) {
      m_out.put(' ');
      m_out.put_string(n->get_name());
    }
    write_kind_attributes(n, cls, code);
    write_common_attributes(n);

    const CDB_SGATE_OPERATOR* op =
        cls == NODE_CLASS::OP ? static_cast<const CDB_SGATE_OPERATOR*>(n) : nullptr;
    // Decided once and used three times below: for outs=, for the header's inputs and for the form
    // of the port lines. Mixing the forms would create the terminals twice.
    bool inline_ports = op && op_is_inline(op);
    const CDB_SGATE_SYNC_ROM* rom = cls == NODE_CLASS::ROM ? static_cast<const CDB_SGATE_SYNC_ROM*>(n) : nullptr;
    unsigned def_outs = op ? 0 : rom ? rom->get_data_width() : default_outputs(cls, code);
    // Inline port lines create their own outputs, so the header must not ask for any.
    if (!inline_ports && n->get_output_count() != def_outs) {
      m_out.put(" outs=");
      m_out.put_dec(n->get_output_count());
    }
    if (!inline_ports) write_inputs_on_header(n, cls, code);
    m_out.end_line();

    if (op) write_ports(op, inline_ports);
    if (const CDB_SGATE_COMPONENT* comp = cdb_cast_to_component(n)) write_parameters(comp);
    if (const CDB_SGATE_WYSIWYG_GENERIC* g = cdb_cast_to_wysiwyg_generic(n)) write_generic_parameters(g);
    const CDB_SGATE_BLACK_BOX* box = cdb_cast_to_black_box(n);
    if (box) write_black_box(box);
    const CDB_SGATE_WYSIWYG_RAM_BLOCK* ram = cdb_cast_to_ram_block(n);
    if (ram) write_ram(ram);
    if (rom) write_rom_contents(rom);
    if (box) {
      // The branches give each output the port type that the reader will assign without an "out"
      // line: the generic type for a black box, the port's type for an inline operator, read data
      // for a RAM block, and 0 otherwise.
      m_out_types.assign(n->get_output_count(), DB_OPORT_GENERIC0);
      write_outputs(n, &m_out_types, false);
    } else if (inline_ports) {
      // In the inline form the outputs lie in port order, so the types collected here line up with
      // the output positions.
      m_out_types.clear();
      for (const CDB_SGATE_OPER_PORT_ENTRY* p : op->port_entries())
        if (p->get_dir() == CDB_OPER_PORT_DIR_OUT)
          for (unsigned b = 0; b < p->get_width(); ++b) m_out_types.push_back(p->get_type());
      write_outputs(n, &m_out_types, true);
    } else if (ram) {
      m_out_types.assign(n->get_output_count(), CDB_RAM_OPORT_RD_DATA);
      write_outputs(n, &m_out_types, false);
    } else {
      write_outputs(n, nullptr, op != nullptr);
    }
    // Comes last because it refers to outputs by position; the reader keeps the line until the
    // whole file is read.
    write_fanout_orders(n);
  }

  const CDB_SGATE_NETLIST* m_nl;
  OUT_BUFFER& m_out;
  // Must be declared before m_seq, whose initializer takes the size of this list. Members are
  // initialized in the order of declaration, not in that of the constructor's list.
  std::vector<CDB_SGATE_NODE*> m_nodes;
  ID_TABLE<uint32_t> m_seq;  // position in the file, by node id
  // Scratch lists kept as members so that their memory is reused from node to node.
  std::vector<std::pair<uint32_t, uint32_t>> m_fanouts;
  std::vector<unsigned> m_out_types;
};

// ---------------------------------------------------------------------------------------------
// Reader
// ---------------------------------------------------------------------------------------------

struct TOKEN {
  // Key and value are views into the text being read, so the text has to outlive the tokens.
  std::string_view key;    // the word, or the part before '='
  std::string_view value;  // the part after '=' (unquoted values)
  // Holds an old string when `quoted` is false: tokens are reused from line to line and this field
  // is not cleared. Test `quoted` first.
  std::string text;        // decoded text of a string
  bool has_value = false;
  bool quoted = false;  // a bare string, or key="string"

  bool is_word(std::string_view w) const { return !quoted && !has_value && key == w; }
  bool is_bare_string() const { return quoted && !has_value; }
};

// Cuts long text to 60 characters, so that a damaged line does not flood the error message.
std::string show(std::string_view s) {
  std::string r = "'";
  r.append(s.substr(0, 60));
  if (s.size() > 60) r += "...";
  r += "'";
  return r;
}

// The contents of a string are not repeated in messages; key="..." shows its key alone.
std::string show_token(const TOKEN& t) {
  if (t.is_bare_string()) return "a string";
  if (t.has_value && t.quoted) return show(std::string(t.key) + "=\"...\"");
  if (t.has_value) return show(std::string(t.key) + "=" + std::string(t.value));
  return show(t.key);
}

// OPEN is a terminal without a driver, ABSENT a slot without a terminal. The slot still counts as
// a position in the list.
enum class SOURCE_KIND : uint8_t { DRIVEN, VCC, GND, OPEN, ABSENT };

struct INPUT_DESC {
  // Index into the labels of the node's class, which is also the input's position; -1 for an input
  // given by position.
  int label = -1;
  SOURCE_KIND kind = SOURCE_KIND::OPEN;
  bool inverted = false;
  bool has_port_type = false;
  unsigned port_type = 0;
  uint32_t src_id = 0;
  uint32_t src_index = 0;
};

// A connection to be made when all nodes exist. It holds the terminal itself, so an input terminal
// must not be deleted once it is queued. The line is kept for the message about an unknown driver.
struct PENDING_CONNECTION {
  CDB_SGATE_ITERM* iterm;
  uint32_t src_id;
  uint32_t src_index;
  size_t line;
};

// A parsed "out" line. It waits for finish_node(), because port lines further down may still
// create the output it describes.
struct OUT_LINE {
  unsigned index;
  size_t line;
  bool absent = false;
  bool inverted = false;
  bool has_inst = false;
  bool has_type = false;
  unsigned type = 0;
  uint32_t flags = 0;
  std::string inst;
  std::string port;  // a component's output: its port bit
};

// A parsed "fanout" line. Its entries lie in one vector shared by all such lines, and `first` and
// `count` mark the part that is its own.
struct FANOUT_ORDER {
  uint32_t node_id;
  unsigned index;
  size_t line;
  size_t first;  // into m_order_entries
  size_t count;
};

// Entered when the header is read, so duplicates are caught at once. `node` stays null until the
// node has joined the netlist; the line serves later messages.
struct NODE_RECORD {
  CDB_SGATE_NODE* node;
  size_t line;
};

// " (known: ADD, MULT, ...)": the operator kinds a file may name.
std::string known_oper_kinds() {
  // Gives the same names that node_header() accepts, kinds without a name left out, so the message
  // cannot suggest a word that is then refused.
  std::string out;
  for (unsigned c = 0; c < CDB_OPER_NUM_KINDS; ++c) {
    if (std::strcmp(cdb_oper_kind_name(c), "OP") == 0) continue;
    out += out.empty() ? " (known: " : ", ";
    out += cdb_oper_kind_name(c);
  }
  return out + ")";
}

class NETLIST_READER {
 public:
  // A file of 1000 bytes may ask for 16 * 1000 + 1048576 = 1064576 terminals, and its ids below
  // 4346 use the flat table. Both bounds grow with the text, so a short file cannot claim much
  // memory through large numbers.
  NETLIST_READER(std::string_view text, const std::string& file)
      : m_text(text), m_file(file), m_terminal_budget(16 * text.size() + (1u << 20)), m_ids(text.size() / 4 + 4096) {}

  // Reads the text in one pass, line by line, then connects the nodes. The reader gives its
  // netlist away at the end and keeps its counters, so one object reads one text.
  std::unique_ptr<CDB_SGATE_NETLIST> read(std::string* hierarchy_name, CDB_READ_CHECK check) {
    m_nl = std::make_unique<CDB_SGATE_NETLIST>("");
    m_check = check;
    m_pending.reserve(m_text.size() / 16 + 16);
    // Tested by name because the mark would stick to the first keyword, and an error about an
    // unknown word that looks right would puzzle the user.
    if (m_text.substr(0, 3) == "\xEF\xBB\xBF")
      fail_at(1, "the file starts with a UTF-8 byte-order mark; save it without one");
    size_t pos = 0;
    while (pos < m_text.size()) {
      const char* base = m_text.data() + pos;
      const void* nlp = std::memchr(base, '\n', m_text.size() - pos);
      // A last line without a newline is read like the others.
      size_t end = nlp ? static_cast<size_t>(static_cast<const char*>(nlp) - m_text.data()) : m_text.size();
      std::string_view line = m_text.substr(pos, end - pos);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      pos = end + 1;
      ++m_line;
      tokenize(line);
      // Blank and comment lines give no token and are skipped, but they have been counted, so the
      // line numbers in messages agree with an editor's.
      if (m_count) statement();
    }
    // An empty text has no line; the maximum turns 0 into 1, since 0 would drop the line number
    // from the message.
    if (m_state == STATE::BEFORE_FORMAT) fail_at(std::max<size_t>(m_line, 1), "empty file: expected the format line 'gwn 1'");
    if (m_state != STATE::DONE) fail_at(std::max<size_t>(m_line, 1), "missing 'end' line (the file may be truncated)");
    resolve();
    // The check needs the finished connections, so it follows resolve(). A caller that asks for
    // the file as written skips it.
    if (check == CDB_READ_CHECKED) {
      CDB_NETLIST_PROBLEM problem = cdb_find_netlist_problem(m_nl.get());
      if (problem.m_node) fail_at(m_ids.find(problem.m_node->get_id())->line, problem.m_text);
      if (!problem.m_text.empty()) fail_at(std::max<size_t>(m_netlist_line, 1), problem.m_text);
    }
    if (hierarchy_name) *hierarchy_name = m_hierarchy;
    return std::move(m_nl);
  }

 private:
  // Moves forward through the file: format line, optional hierarchy line, netlist line, nodes,
  // end. A keyword that comes in the wrong state is an error.
  enum class STATE : uint8_t { BEFORE_FORMAT, HEADER, NODES, DONE };

  [[noreturn]] void fail(const std::string& problem) const { fail_at(m_line, problem); }
  [[noreturn]] void fail_at(size_t line, const std::string& problem) const {
    throw CDB_NETLIST_FILE_ERROR(m_file, line, problem);
  }

  // ---- tokens ----

  static bool is_space(char c) { return c == ' ' || c == '\t'; }

  // Decodes the string starting at line[i] == '"'; i ends after the closing quote.
  void parse_string(std::string_view line, size_t& i, std::string& out) const {
    out.clear();
    ++i;
    for (;;) {
      // Plain characters are copied in one run up to the next quote or backslash, so a long name
      // costs one append and not one per character.
      size_t j = i;
      while (j < line.size() && line[j] != '"' && line[j] != '\\') ++j;
      out.append(line.data() + i, j - i);
      i = j;
      // A string cannot go on over a line end; the writer escapes newlines for that reason.
      if (i >= line.size()) fail("unterminated string");
      if (line[i] == '"') {
        ++i;
        return;
      }
      if (++i >= line.size()) fail("unterminated string");
      char c = line[i++];
      switch (c) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'x': {
          auto hex = [](char h) -> int {
            if (h >= '0' && h <= '9') return h - '0';
            if (h >= 'a' && h <= 'f') return h - 'a' + 10;
            if (h >= 'A' && h <= 'F') return h - 'A' + 10;
            return -1;
          };
          // Both digits are checked against the end of the line before use: "\x41" gives 4 * 16 +
          // 1 = 65, while "\x4" at the end of a line is an error. `i` moves on once both are known
          // to be good.
          int hi = i < line.size() ? hex(line[i]) : -1;
          int lo = i + 1 < line.size() ? hex(line[i + 1]) : -1;
          if (hi < 0 || lo < 0) fail("bad escape in string: \\x needs two hex digits");
          out.push_back(static_cast<char>(hi * 16 + lo));
          i += 2;
          break;
        }
        // An unknown escape is refused, so that a new one can be added later without changing what
        // existing files mean.
        default: fail(std::string("unknown escape '\\") + c + "' in string");
      }
    }
  }

  void tokenize(std::string_view line) {
    // m_tokens grows and does not shrink; m_count says how many entries belong to this line. This
    // keeps the string memory of earlier lines in use.
    m_count = 0;
    size_t i = 0;
    const size_t n = line.size();
    for (;;) {
      while (i < n && is_space(line[i])) ++i;
      // '#' starts a comment at a word's end as well as after a space. Inside a string it is an
      // ordinary character, because parse_string() has already passed over it.
      if (i >= n || line[i] == '#') break;
      if (m_count == m_tokens.size()) m_tokens.emplace_back();
      TOKEN& t = m_tokens[m_count++];
      t.has_value = false;
      t.quoted = false;
      t.key = {};
      t.value = {};
      if (line[i] == '"') {
        parse_string(line, i, t.text);
        t.quoted = true;
      } else {
        size_t start = i;
        size_t eq = std::string_view::npos;
        while (i < n && !is_space(line[i]) && line[i] != '#') {
          // The first '=' splits the word: "a=b=c" has the key "a" and the value "b=c".
          if (line[i] == '=' && eq == std::string_view::npos) eq = i;
          if (line[i] == '"') {
            // A quote may open a string at the start of a word or right after its first '='.
            // Anywhere else it is an error and not part of the word.
            if (eq == std::string_view::npos || eq != i - 1) fail("unexpected '\"' inside a word");
            break;
          }
          ++i;
        }
        // A lone '=' is a word of its own, since the positions form of a port line needs it: "port
        // A in = 0 1".
        if (eq == std::string_view::npos || i - start == 1) {
          t.key = line.substr(start, i - start);  // a word, or a lone '='
        } else {
          t.key = line.substr(start, eq - start);
          t.value = line.substr(eq + 1, i - eq - 1);
          t.has_value = true;
          if (i < n && line[i] == '"') {
            parse_string(line, i, t.text);
            t.quoted = true;
          }
        }
      }
      // Catches a string with text glued to its end, such as "a"b, which would otherwise pass as
      // two tokens.
      if (i < n && !is_space(line[i]) && line[i] != '#') fail("expected a space after a string");
    }
  }

  // ---- numbers ----

  uint64_t parse_number(std::string_view s, uint64_t max, const char* what) const {
    uint64_t v = 0;
    const char* b = s.data();
    const char* e = s.data() + s.size();
    int base = 10;
    // A number is decimal unless it starts with 0x. "0x" by itself is too short for this test and
    // fails below, where the 'x' is left over.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
      b += 2;
      base = 16;
    }
    // For an unsigned value std::from_chars takes no sign. Callers that allow negative numbers
    // strip the '-' and bound the magnitude themselves.
    auto r = std::from_chars(b, e, v, base);
    // The whole text must have been used. On overflow all digits still count as read, so a huge
    // number passes this test and gets the "too large" message below.
    if (r.ptr != e || b == e) fail("bad number " + show(s) + " for " + what);
    if (r.ec == std::errc::result_out_of_range || v > max)
      fail(std::string(what) + " " + show(s) + " is too large (at most " + std::to_string(max) + ")");
    return v;
  }

  uint32_t parse_node_id(std::string_view s) const {
    // The top value 4294967295 is kept out of reach because the id counter must be able to stand
    // above the highest id.
    uint64_t v = parse_number(s, 4294967294u, "node id");
    if (v == 0) fail("node id 0 is not allowed (ids start at 1)");
    return static_cast<uint32_t>(v);
  }

  // ---- attributes of the current statement ----

  struct ATTR {
    std::string_view key;
    const TOKEN* token;
    bool used;
  };

  // Collects key=value and flag tokens [from, to); returns nothing, fills m_attrs.
  void collect_attributes(size_t from, size_t to) {
    m_attrs.clear();
    for (size_t i = from; i < to; ++i) {
      const TOKEN& t = m_tokens[i];
      if (t.is_bare_string()) fail("unexpected string (a node's name goes right after its id)");
      for (const ATTR& a : m_attrs)
        if (a.key == t.key) fail("attribute " + show(t.key) + " given twice");
      m_attrs.push_back({t.key, &t, false});
    }
  }

  // Marks the attribute as known to the current statement. Each attribute a statement supports has
  // to be taken before check_attributes_used() runs, or it is reported as unknown.
  const TOKEN* take(std::string_view key) {
    for (ATTR& a : m_attrs)
      if (a.key == key) {
        a.used = true;
        return a.token;
      }
    return nullptr;
  }

  // Empty means that the attribute is not there. That is unambiguous because an attribute with an
  // empty value is an error here.
  std::string_view take_value(std::string_view key) {
    const TOKEN* t = take(key);
    if (!t) return {};
    if (!t->has_value || (t->value.empty() && !t->quoted)) fail("attribute " + show(key) + " needs a value");
    if (t->quoted) fail("attribute " + show(key) + " takes a number or a word, not a string");
    return t->value;
  }

  // Leaves `out` alone and returns false when the attribute is missing, so the caller's default
  // stands.
  bool take_number(std::string_view key, uint64_t max, uint64_t& out) {
    std::string_view v = take_value(key);
    if (v.empty()) return false;
    out = parse_number(v, max, std::string(key).c_str());
    return true;
  }

  bool take_flag(std::string_view key) {
    const TOKEN* t = take(key);
    if (!t) return false;
    if (t->has_value) fail("attribute " + show(key) + " takes no value");
    return true;
  }

  // The string may be empty, so its presence is told by the return value.
  bool take_string(std::string_view key, std::string& out) {
    const TOKEN* t = take(key);
    if (!t) return false;
    if (!t->has_value || !t->quoted) fail("attribute " + show(key) + " needs a quoted string");
    out = t->text;
    return true;
  }

  // A code given as a name from a table or as a number.
  template <size_t N>
  unsigned parse_code(std::string_view v, const CODE_NAME (&table)[N], uint64_t max, const char* what) const {
    unsigned code = 0;
    // Names go first, then numbers, which need a leading digit. This accepts codes that have a
    // name in either spelling.
    if (code_of(table, v, code)) return code;
    if (!v.empty() && v[0] >= '0' && v[0] <= '9') return static_cast<unsigned>(parse_number(v, max, what));
    fail("unknown " + std::string(what) + " " + show(v));
  }

  // A comma-separated list of bit names and numbers.
  template <size_t N>
  uint8_t parse_bits(std::string_view v, const CODE_NAME (&table)[N], const char* what) const {
    // "high,0x10" for a cell gives 0x02 | 0x10 = 0x12. Each part is at most 255, so the result
    // fits the 8 bits it is returned in. A trailing comma is an error.
    unsigned value = 0;
    while (!v.empty()) {
      size_t c = v.find(',');
      std::string_view part = v.substr(0, c);
      value |= parse_code(part, table, 255, what);
      if (c == std::string_view::npos) break;
      v.remove_prefix(c + 1);
      if (v.empty()) fail(std::string("empty entry in the ") + what + " list");
    }
    return static_cast<uint8_t>(value);
  }

  // A misspelt attribute stops the reading; ignored, it would leave a default in place without a
  // word.
  void check_attributes_used(const char* noun) const {
    for (const ATTR& a : m_attrs)
      if (!a.used) fail("unknown attribute " + show(a.key) + " for a " + noun);
  }

  // ---- statements ----

  void statement() {
    const TOKEN& first = m_tokens[0];
    if (first.quoted || first.has_value) fail("expected a keyword at the start of the line, found " + show_token(first));
    std::string_view key = first.key;
    if (m_state == STATE::DONE) fail("text after the 'end' line");
    if (m_state == STATE::BEFORE_FORMAT) {
      if (key != "gwn") fail("expected the format line 'gwn 1' first, found " + show(key));
      if (m_count != 2 || m_tokens[1].quoted || m_tokens[1].has_value) fail("the format line reads 'gwn 1'");
      // The version is compared as text, so "01" or "0x1" is not taken for version 1.
      if (m_tokens[1].key != "1") fail("unsupported format version " + show(m_tokens[1].key) + " (this reader knows version 1)");
      m_state = STATE::HEADER;
      return;
    }
    if (key == "hierarchy") {
      if (m_state != STATE::HEADER || m_seen_hierarchy) fail("the 'hierarchy' line comes once, before the 'netlist' line");
      if (m_count != 2 || !m_tokens[1].is_bare_string()) fail("the 'hierarchy' line takes one quoted name");
      m_hierarchy = m_tokens[1].text;
      m_seen_hierarchy = true;
      return;
    }
    if (key == "netlist") {
      if (m_state != STATE::HEADER) fail("a second 'netlist' line");
      netlist_line();
      m_state = STATE::NODES;
      return;
    }
    if (key == "end") {
      if (m_count != 1) fail("the 'end' line takes nothing after it");
      if (m_state != STATE::NODES) fail("the 'netlist' line is missing");
      // No further header follows, so the last node has to be completed here.
      finish_node();
      m_state = STATE::DONE;
      return;
    }
    if (key == "out" || key == "port" || key == "fanout" || key == "param" || key == "attribute" ||
        key == "ram_block" || key == "ram_write" || key == "ram_read" || key == "data") {
      // m_cur is null until the first node header has been read.
      if (!m_cur) fail("'" + std::string(key) + "' line outside a node");
      // "param" is checked further on, since boxes, cells and components all have it in forms of
      // their own; "attribute" has one owner.
      if (key == "attribute" && m_cur_cls != NODE_CLASS::BBOX)
        fail("'attribute' line for node " + std::to_string(m_cur_id) + ", which is not a black box");
      if (key == "ram_block" || key == "ram_write" || key == "ram_read") ram_line(key);
      else if (key == "data") rom_data_line();
      else if (key == "out") out_line();
      else if (key == "attribute") box_value_line(true);
      else if (key == "param") param_line();
      else if (key == "port") port_line();
      else fanout_line();
      return;
    }
    for (const KIND_WORD& kw : k_kind_words)
      if (key == kw.word) {
        if (m_state != STATE::NODES) fail("the 'netlist' line must come before the first node");
        // The open node must join the netlist before the header of the next one overwrites m_cur
        // and the lists that go with it.
        finish_node();
        node_header(kw);
        return;
      }
    if (key == "gwn") fail("the format line comes only once, at the start");
    fail("unknown keyword " + show(key));
  }

  void netlist_line() {
    size_t i = 1;
    if (i < m_count && m_tokens[i].is_bare_string()) m_nl->set_name(m_tokens[i++].text);
    collect_attributes(i, m_count);
    uint64_t v = 0;
    if (take_number("next_id", 4294967295u, v)) {
      // Kept until resolve(), which can compare it with the highest id in the file. Setting the
      // counter now would have no effect, as each finished node sets it again.
      m_next_id = static_cast<uint32_t>(v);
      m_has_next_id = true;
      m_netlist_line = m_line;
    }
    // Also kept until resolve(), where the dirty state is set after the last change to the
    // netlist.
    m_clean = take_flag("clean");
    m_nl->m_is_subnet = take_flag("subnet");
    m_nl->m_is_temporary = take_flag("temporary");
    m_nl->m_verification_mode = take_flag("verification");
    m_nl->m_high_speed_register_data = take_flag("hs_reg_data");
    std::string_view part = take_value("partition");
    if (!part.empty()) {
      bool neg = part[0] == '-';
      // The magnitude may reach 2147483648 with a minus sign and 2147483647 without. The negation
      // is done in 64 bits, since that largest magnitude does not fit an int.
      uint64_t p = parse_number(neg ? part.substr(1) : part, neg ? 2147483648u : 2147483647u, "partition");
      m_nl->m_partition_id = neg ? static_cast<int>(-static_cast<int64_t>(p)) : static_cast<int>(p);
    }
    if (take_number("debug_counter", 4294967295u, v)) m_nl->m_node_debug_counter = static_cast<uint32_t>(v);
    check_attributes_used("netlist line");
  }

  // Parses one input token.
  INPUT_DESC parse_input(const TOKEN& t, NODE_CLASS cls, bool labels_allowed) const {
    // Reads a token without touching the node, in the order label, '~', source, '@' type. On a
    // register "clk=~12.0@clk" gives label 1, inverted, source node 12 output 0, and the port type
    // named "clk".
    INPUT_DESC desc;
    if (t.quoted) fail("unexpected string among the inputs");
    std::string_view body = t.key;
    if (t.has_value) {
      unsigned nlabels = 0;
      const char* const* labels = labels_allowed ? input_labels(cls, nlabels) : nullptr;
      // Inputs of classes without labels go by position. Component inputs come here with their
      // label already removed.
      if (!labels) fail("inputs of a " + std::string(class_noun(cls)) + " take no labels (found " + show(t.key) + ")");
      for (unsigned i = 0; i < nlabels; ++i)
        if (t.key == labels[i]) desc.label = static_cast<int>(i);
      if (desc.label < 0) {
        std::string known;
        for (unsigned i = 0; i < nlabels; ++i) known += std::string(i ? " " : "") + labels[i];
        fail("unknown input label " + show(t.key) + " for a " + class_noun(cls) + " (labels: " + known + ")");
      }
      body = t.value;
    }
    std::string_view whole = body;
    if (!body.empty() && body[0] == '~') {
      desc.inverted = true;
      body.remove_prefix(1);
    }
    // The type is cut off first, so the comparisons below see the bare source.
    size_t at = body.find('@');
    if (at != std::string_view::npos) {
      desc.has_port_type = true;
      desc.port_type = parse_code(body.substr(at + 1), k_iport_names, 65535, "input port type");
      body = body.substr(0, at);
    }
    if (body == "VCC") {
      desc.kind = SOURCE_KIND::VCC;
    } else if (body == "GND") {
      desc.kind = SOURCE_KIND::GND;
    } else if (body == "-") {
      desc.kind = SOURCE_KIND::OPEN;
    } else if (body == "absent") {
      // There would be no terminal to hold an inversion or a type.
      if (desc.inverted || desc.has_port_type) fail("'absent' takes no '~' and no '@'");
      desc.kind = SOURCE_KIND::ABSENT;
    } else {
      size_t dot = body.find('.');
      if (dot == std::string_view::npos || body.empty() || body[0] < '0' || body[0] > '9')
        fail("bad input " + show(whole) + ": expected <node id>.<output index>, VCC, GND, - or absent");
      desc.kind = SOURCE_KIND::DRIVEN;
      desc.src_id = parse_node_id(body.substr(0, dot));
      // The index is checked against the range of terminal positions here, and against the
      // driver's real output count in find_oterm(), when the driver is known to exist.
      desc.src_index = static_cast<uint32_t>(parse_number(body.substr(dot + 1), k_max_terminals - 1, "output index"));
    }
    return desc;
  }

  // Gives terminal t the state of desc; a driven input is connected when the whole file is read.
  void apply_input(CDB_SGATE_ITERM* t, const INPUT_DESC& desc) {
    // An ABSENT input has no terminal, so callers handle it before they come here.
    switch (desc.kind) {
      case SOURCE_KIND::VCC:
        t->set_vcc();
        // A tied input's level lies in its inversion flag, as put_input() reads it. "~VCC"
        // therefore ends up as GND, and "~GND" as VCC.
        if (desc.inverted) t->set_inverted(true);
        break;
      case SOURCE_KIND::GND:
        t->set_gnd();
        if (desc.inverted) t->set_inverted(false);
        break;
      case SOURCE_KIND::OPEN:
        t->set_inverted(desc.inverted);
        break;
      case SOURCE_KIND::DRIVEN:
        t->set_inverted(desc.inverted);
        // The driver may stand further down in the file, or be this very node, so the link is
        // queued with its line.
        m_pending.push_back({t, desc.src_id, desc.src_index, m_line});
        break;
      case SOURCE_KIND::ABSENT:
        break;
    }
    if (desc.has_port_type) t->set_port_type(desc.port_type);
  }

  // Called before each new terminal: the node's list must stay addressable by 16-bit port
  // indices, and the file must not ask for far more terminals than its size can describe.
  void check_room(size_t size, bool inputs, size_t more = 1) {
    // `size` is the length of the list so far and `more` what is about to be added. Callers ask
    // before they create anything, so a huge number fails before memory is spent on it.
    if (size + more > k_max_terminals)
      fail("node " + std::to_string(m_cur_id) + " has more than " + std::to_string(k_max_terminals) +
           (inputs ? " input" : " output") + " terminals");
    // Counts over the whole file, not per node: a file with many short lines that each ask for
    // 65535 outputs is stopped as well.
    m_terminals += more;
    if (m_terminals > m_terminal_budget)
      fail("more terminals than a file of this size can describe (is an outs= or a port width far too large?)");
  }

  // Header inputs: positional or labelled, into the node's input list.
  void apply_header_inputs(size_t from) {
    CDB_SGATE_NODE* n = m_cur.get();
    CDB_ITERM_LIST& list = n->iterms();
    // Marks which of the default terminals the header has spoken for, so that a second value for
    // one is an error and not a silent overwrite.
    m_given.assign(list.size(), false);
    size_t next = 0;
    for (size_t i = from; i < m_count; ++i) {
      INPUT_DESC desc = parse_input(m_tokens[i], m_cur_cls, true);
      // An input without a label takes the place after the previous one: behind "clk=1.0", which
      // is input 1, it lands on input 2.
      size_t idx = desc.label >= 0 ? static_cast<size_t>(desc.label) : next;
      next = idx + 1;
      if (idx < m_given.size() && m_given[idx]) {
        unsigned nlabels = 0;
        const char* const* labels = input_labels(m_cur_cls, nlabels);
        std::string what = labels && idx < nlabels ? std::string(labels[idx]) : std::to_string(idx);
        fail("input " + what + " given twice");
      }
      // Past the defaults the list grows by one terminal per token. An absent input adds a null
      // slot, so the later positions stay right.
      if (idx == list.size()) {
        check_room(list.size(), true);
        if (desc.kind == SOURCE_KIND::ABSENT) list.push_back(nullptr);
        else n->create_input_term(0);
        m_given.push_back(true);
      } else {
        m_given[idx] = true;
        // A default terminal that the file declares absent is removed, but its slot remains. The
        // count checked at the end of node_header() includes such slots.
        if (desc.kind == SOURCE_KIND::ABSENT) {
          delete list[idx];
          list[idx] = nullptr;
        }
      }
      if (desc.kind != SOURCE_KIND::ABSENT) apply_input(list[idx], desc);
    }
  }

  // A component's inputs: each labelled with its port bit, "name=" or "name[bit]=".
  void apply_component_inputs(size_t from) {
    auto* c = static_cast<CDB_SGATE_COMPONENT*>(m_cur.get());
    for (size_t i = from; i < m_count; ++i) {
      const TOKEN& t = m_tokens[i];
      CDB_COMPONENT_PIN pin;
      if (t.quoted || !t.has_value) fail("a component input reads <port>=<input> or <port>[<bit>]=<input>, found " + show_token(t));
      if (!CDB_SGATE_COMPONENT::parse_pin_label(std::string(t.key), &pin))
        fail("bad component port " + show(t.key) + ": expected <name> or <name>[<bit>]");
      if (c->find_input(pin.m_port, pin.m_bit) || c->find_output(pin.m_port, pin.m_bit))
        fail("component port " + show(t.key) + " given twice");
      // A copy of the token without its label, so that parse_input() sees "3.0" as it would on any
      // other header.
      TOKEN body = t;
      body.has_value = false;
      body.key = t.value;
      INPUT_DESC desc = parse_input(body, NODE_CLASS::COMPONENT, false);
      if (desc.kind == SOURCE_KIND::ABSENT || desc.has_port_type) fail("a component input takes no 'absent' and no '@'");
      check_room(c->get_input_count(), true);
      // The terminal is created for the port bit named by the label; the order of the header is
      // the order of the input list.
      apply_input(c->create_input(pin.m_port, pin.m_bus, pin.m_bit), desc);
    }
  }

  // The settings of a RAM block: "ram_block" first, then its write and read ports in order.
  void ram_line(std::string_view key) {
    // Each line fills in one part of the cell: the shape and contents first, then a port. The
    // order matters, because lists of ports and the lengths of values are checked against what
    // earlier lines have set.
    CDB_SGATE_WYSIWYG_RAM_BLOCK* ram = cdb_cast_to_ram_block(m_cur.get());
    if (!ram) fail("'" + std::string(key) + "' line for node " + std::to_string(m_cur_id) + ", which is not a RAM block");
    // The block line is accepted as the first settings line and no later; port lines are accepted
    // after it.
    if (key == "ram_block" ? m_ram_lines != 0 : m_ram_lines == 0)
      fail("a RAM block has one 'ram_block' line, before its ports");
    ++m_ram_lines;
    collect_attributes(1, m_count);
    auto values = [&](const char* name, unsigned n, std::string& out) {
      // A value that is not given is all 'x', which is what the writer leaves out. One that is
      // given must have exactly n characters: a memory of 4 words of 8 bits takes init= with 32.
      out.assign(n, 'x');
      std::string_view t = take_value(name);
      if (t.empty()) return;
      if (t.size() != n || t.find_first_not_of("01x") != std::string_view::npos)
        fail(std::string(name) + "= takes " + std::to_string(n) + " characters 0, 1 or x, found " + show(t));
      out.assign(t);
    };
    auto list = [&](const char* name, size_t limit, std::vector<bool>& out) {
      out.clear();
      std::string_view t = take_value(name);
      while (!t.empty()) {
        size_t c = t.find(',');
        // Indices run below the limit: with two write ports 0 and 1 are accepted and 2 is too
        // large. With a limit of 0 no index is possible, so the next line rejects even 0.
        uint64_t i = parse_number(t.substr(0, c), limit ? limit - 1 : 0, name);
        if (limit == 0) fail(std::string(name) + "= names a port that does not exist");
        // The list is as long as its highest index requires: "0,2" gives {true, false, true}, and
        // ports above that count as not set.
        if (out.size() <= i) out.resize(i + 1, false);
        out[i] = true;
        if (c == std::string_view::npos) break;
        t.remove_prefix(c + 1);
        if (t.empty()) fail(std::string("empty entry in the ") + name + " list");
      }
    };
    auto clock = [&](bool& clocked, bool& rising) {
      std::string_view c = take_value("clk");
      // A missing clk= gives an empty word and fails here too.
      if (c != "async" && c != "rise" && c != "fall") fail("a RAM port needs clk=async, clk=rise or clk=fall");
      clocked = c != "async";
      // An unclocked port is entered as rising. The writer does not look at the edge of such a
      // port.
      rising = c != "fall";
    };
    if (key == "ram_block") {
      uint64_t width = 0, size = 0, abits = 0;
      if (!take_number("width", 1u << 24, width) || width == 0) fail("a RAM block needs width=<bits> (at least 1)");
      if (!take_number("size", UINT32_MAX, size)) fail("a RAM block needs size=<words>");
      if (!take_number("abits", 32, abits)) fail("a RAM block needs abits=<address bits> (at most 32)");
      // width is at most 2^24 and size below 2^32, so the product stays under 2^56 and cannot wrap
      // before it is compared.
      if (width * size > (uint64_t(1) << 26)) fail("a RAM block of at most 2^26 bits");
      int64_t offset = 0;
      std::string_view o = take_value("offset");
      if (!o.empty()) {
        const bool neg = o[0] == '-';
        if (neg) o.remove_prefix(1);
        offset = static_cast<int64_t>(parse_number(o, uint64_t(1) << 40, "offset"));
        if (neg) offset = -offset;
      }
      ram->set_shape(static_cast<unsigned>(width), static_cast<unsigned>(size), static_cast<unsigned>(abits), offset);
      values("init", static_cast<unsigned>(width * size), ram->m_init);
      for (unsigned p = 0; p < 2; ++p) {
        std::vector<bool> flags;
        list(p == 0 ? "mode0" : "mode1", 128, flags);
        for (size_t f = 0; f < flags.size(); ++f)
          if (flags[f]) ram->set_ram_mode(static_cast<unsigned>(f), p);
      }
    } else if (key == "ram_write") {
      CDB_RAM_WRITE_PORT w;
      clock(w.m_clocked, w.m_clk_rising);
      // The limit is the number of write ports before this one is added, so a port can list
      // earlier ports and not itself or a later one; the first can list none.
      list("priority", ram->m_write_ports.size(), w.m_priority);
      ram->m_write_ports.push_back(w);
    } else {
      CDB_RAM_READ_PORT r;
      clock(r.m_clocked, r.m_clk_rising);
      r.m_ce_over_srst = take_flag("ce_over_srst");
      values("init", ram->get_width(), r.m_init_value);
      values("arst", ram->get_width(), r.m_arst_value);
      values("srst", ram->get_width(), r.m_srst_value);
      // These lists name write ports, which is why the write lines have to come before the read
      // lines.
      list("transparent", ram->m_write_ports.size(), r.m_transparent);
      list("collision_x", ram->m_write_ports.size(), r.m_collision_x);
      ram->m_read_ports.push_back(r);
    }
    check_attributes_used(key == "ram_block" ? "RAM block" : "RAM port");
  }

  // "param <number>=<integer>", "param <number>=true|false" or "param <number>=\"<text>\"" under a
  // MAC cell.
  void generic_param_line(CDB_SGATE_WYSIWYG_GENERIC* g) {
    if (m_count != 2 || !m_tokens[1].has_value || m_tokens[1].key.empty())
      fail("a cell parameter line reads 'param <number>=<integer>', 'param <number>=true|false' or "
           "'param <number>=\"<text>\"'");
    const TOKEN& t = m_tokens[1];
    const unsigned number = static_cast<unsigned>(parse_number(t.key, 0xFFFFFFFFu, "parameter number"));
    if (g->find_param(number)) fail("parameter " + show(t.key) + " given twice");
    // Quotes decide first: "true" in quotes is text, true without them a boolean.
    if (t.quoted) return g->set_param_string(number, t.text);
    if (t.value == "true" || t.value == "false") return g->set_param_bool(number, t.value == "true");
    std::string_view digits = t.value;
    const bool negative = !digits.empty() && digits[0] == '-';
    if (negative) digits.remove_prefix(1);
    // Bounding the magnitude by INT64_MAX means that the negation below cannot overflow.
    const int64_t v = static_cast<int64_t>(parse_number(digits, uint64_t(INT64_MAX), "parameter value"));
    g->set_param_int(number, negative ? -v : v);
  }

  // "param NAME=<number>" or "param NAME=<string>" under a component.
  void param_line() {
    // Boxes, cells with parameters and components write "param" differently. The class picks the
    // syntax; any other node is refused.
    if (m_cur_cls == NODE_CLASS::BBOX) return box_value_line(false);
    if (CDB_SGATE_WYSIWYG_GENERIC* g = m_cur_cls == NODE_CLASS::WYS ? cdb_cast_to_wysiwyg_generic(m_cur.get()) : nullptr)
      return generic_param_line(g);
    if (m_cur_cls != NODE_CLASS::COMPONENT)
      fail("'param' line for node " + std::to_string(m_cur_id) + ", which is not a component");
    if (m_count != 2 || !m_tokens[1].has_value || m_tokens[1].key.empty())
      fail("a parameter line reads 'param <name>=<number>' or 'param <name>=\"<text>\"'");
    auto* c = static_cast<CDB_SGATE_COMPONENT*>(m_cur.get());
    const TOKEN& t = m_tokens[1];
    const std::string name(t.key);
    if (c->find_parameter(name)) fail("parameter " + show(t.key) + " given twice");
    if (t.quoted) {
      c->set_string_parameter(name, t.text);
      return;
    }
    int64_t v = 0;
    std::string_view digits = t.value;
    const bool negative = !digits.empty() && digits[0] == '-';
    if (negative) digits.remove_prefix(1);
    v = static_cast<int64_t>(parse_number(digits, uint64_t(INT64_MAX), "parameter value"));
    c->set_int_parameter(name, negative ? -v : v);
  }

  // Builds the node of a header line: constructor by class, attributes, terminals, inputs, and
  // last the checks that need the final input count. The node stays in m_cur and joins the netlist
  // in finish_node(), as lines below it may still change it.
  void node_header(const KIND_WORD& kw) {
    if (m_count < 2) fail("missing node id after '" + std::string(kw.word) + "'");
    if (m_tokens[1].quoted || m_tokens[1].has_value) fail("expected a node id after '" + std::string(kw.word) + "'");
    uint32_t id = parse_node_id(m_tokens[1].key);
    // The id is claimed at once with a null node. A duplicate is then reported with the line of
    // the first definition.
    auto [rec, fresh] = m_ids.insert(id, NODE_RECORD{nullptr, m_line});
    if (!fresh) fail("duplicate node id " + std::to_string(id) + " (first defined on line " + std::to_string(rec->line) + ")");
    m_cur_id = id;
    m_cur_line = m_line;
    m_cur_cls = kw.cls;
    m_max_id = std::max(m_max_id, id);
    size_t i = 2;
    std::string name;
    // The name is a bare string right after the id; a string further on is refused by
    // collect_attributes().
    if (i < m_count && m_tokens[i].is_bare_string()) name = m_tokens[i++].text;
    // The word ':' divides the line: attributes before it, inputs after it. Without one, colon
    // ends at m_count and there are no inputs.
    size_t colon = i;
    while (colon < m_count && !m_tokens[colon].is_word(":")) ++colon;
    collect_attributes(i, colon);

    uint64_t v = 0;
    unsigned code = kw.code >= 0 ? static_cast<unsigned>(kw.code) : 0;
    if (kw.code < 0) {
      // The general keywords do not imply a subtype, so they must give one.
      if (!take_number("type", 255, v)) fail("'" + std::string(kw.word) + "' needs type=<number>");
      code = static_cast<unsigned>(v);
    }
    CDB_SGATE_NODE* node = nullptr;
    switch (kw.cls) {
      case NODE_CLASS::IO: {
        auto* io = new CDB_SGATE_IO(nullptr, static_cast<CDB_IO_TYPE>(code));
        node = io;
        // m_cur owns the node from here on. The attribute readers below throw on bad input, and
        // the node is then freed with the reader; the other cases do the same right after their
        // constructor.
        m_cur.reset(node);
        if (take_number("pinflags", 0xFFFFFFFFu, v)) io->m_pin_flags = static_cast<uint32_t>(v);
        break;
      }
      case NODE_CLASS::BUFFER: {
        std::string_view t = take_value("type");
        if (!t.empty()) code = parse_code(t, k_buffer_names, 255, "buffer type");
        node = new CDB_SGATE_BUFFER(nullptr, code);
        m_cur.reset(node);
        break;
      }
      case NODE_CLASS::COMB:
        node = new CDB_SGATE_COMB(nullptr, static_cast<CDB_COMB_TYPE>(code));
        m_cur.reset(node);
        break;
      case NODE_CLASS::LUT:
        // The mask waits until the inputs have been counted, since that count decides how many
        // bits it may have.
        node = new CDB_SGATE_LUT(nullptr, CDB_LUTMASK());
        m_cur.reset(node);
        break;
      case NODE_CLASS::MUX:
        node = new CDB_SGATE_MUX(nullptr);
        m_cur.reset(node);
        break;
      case NODE_CLASS::CSUM:
        node = new CDB_SGATE_CSUM(nullptr);
        m_cur.reset(node);
        break;
      case NODE_CLASS::DFF: {
        auto* d = new CDB_SGATE_DFF(nullptr);
        node = d;
        m_cur.reset(node);
        std::string_view p = take_value("powerup");
        if (!p.empty()) d->m_power_up = parse_bits(p, k_dff_powerup_bits, "power-up");
        if (take_number("control", 255, v)) d->m_control = static_cast<uint8_t>(v);
        if (take_number("merge", 255, v)) d->m_merge_setting = static_cast<uint8_t>(v);
        break;
      }
      case NODE_CLASS::OP: {
        std::string_view k = take_value("kind");
        // Past this test the word has at least one character, which the look at k[0] below relies
        // on.
        if (k.empty()) fail("an operator needs kind=<name or number>");
        unsigned kind = 0;
        bool found = false;
        for (unsigned c = 0; c < CDB_OPER_NUM_KINDS && !found; ++c)
          if (std::strcmp(cdb_oper_kind_name(c), "OP") != 0 && k == cdb_oper_kind_name(c)) {
            kind = c;
            found = true;
          }
        if (!found) {
          if (k[0] < '0' || k[0] > '9') fail("unknown operator kind " + show(k) + known_oper_kinds());
          kind = static_cast<unsigned>(parse_number(k, 0xFFFFFFFFu, "operator kind"));
          // A number is another spelling of a named kind; a kind without a name has no function
          // and no pass or other writer takes it (a file read as written may hold one).
          if (m_check == CDB_READ_CHECKED &&
              (kind >= CDB_OPER_NUM_KINDS || std::strcmp(cdb_oper_kind_name(kind), "OP") == 0))
            fail("unknown operator kind " + show(k) + known_oper_kinds());
        }
        auto* op = new CDB_SGATE_OPERATOR(nullptr, kind);
        node = op;
        m_cur.reset(node);
        op->set_signed(take_flag("signed"));
        op->m_sel_none_dont_care = take_flag("sel_none_dc");
        if (take_number("partition", 0xFFFFFFFFu, v)) op->m_partition = static_cast<unsigned>(v);
        if (take_number("attribute", 0xFFFFFFFFu, v)) op->m_attribute = static_cast<uint32_t>(v);
        if (take_number("dedicated", 255, v)) op->m_dedicated_hardware = static_cast<uint8_t>(v);
        break;
      }
      case NODE_CLASS::WYS: {
        if (!take_number("cell", 0xFFFFFFFFu, v)) fail("a WYSIWYG cell needs cell=<cell kind>");
        unsigned cell = static_cast<unsigned>(v);
        unsigned sgate = CDB_SGATE_WYSIWYG_ENUM;
        if (take_number("sgate", 255, v)) sgate = static_cast<unsigned>(v);
        // The database casts by sgate type; a cell must not claim the type of another node class.
        if (has_own_class(sgate)) fail("a WYSIWYG cell cannot have sgate type " + std::to_string(sgate));
        if (cell == CDB_WYS_RAM_BLOCK_TYPE && sgate != CDB_SGATE_RAM_ENUM)
          fail("a RAM block (cell=" + std::to_string(cell) + ") has sgate=" + std::to_string(CDB_SGATE_RAM_ENUM));
        // The kind of cell decides the class of the object. A RAM block starts with an empty shape
        // and gets the real one from its ram_block line; a MAC kind with the plain sgate type can
        // take param lines; all others are plain cells.
        CDB_SGATE_WYSIWYG* w = nullptr;
        if (cell == CDB_WYS_RAM_BLOCK_TYPE) w = new CDB_SGATE_WYSIWYG_RAM_BLOCK(nullptr, 0, 0, 0, 0);
        else if (cdb_is_mac_type(cell) && sgate == CDB_SGATE_WYSIWYG_ENUM) w = new CDB_SGATE_WYSIWYG_GENERIC(nullptr, cell);
        else w = new CDB_SGATE_WYSIWYG(nullptr, cell, static_cast<CDB_SGATE_TYPE>(sgate));
        // Counts afresh for each cell, because ram_line() and finish_node() use it to tell whether
        // the block line has been seen.
        m_ram_lines = 0;
        node = w;
        m_cur.reset(node);
        std::string_view modes = take_value("modes");
        while (!modes.empty()) {
          size_t c = modes.find(',');
          w->set_mode(static_cast<unsigned>(parse_number(modes.substr(0, c), 0xFFFFFFFFu, "mode")));
          if (c == std::string_view::npos) break;
          modes.remove_prefix(c + 1);
          if (modes.empty()) fail("empty entry in the modes list");
        }
        std::string_view mask = take_value("mask");
        // Six inputs means 64 bits, so any 64-bit value is accepted for a cell.
        if (!mask.empty()) w->set_lut_mask(parse_mask(mask, 6));
        std::string_view p = take_value("powerup");
        if (!p.empty()) w->m_power_up = parse_bits(p, k_wys_powerup_bits, "power-up");
        if (take_number("merge", 255, v)) w->m_merge_setting = static_cast<uint8_t>(v);
        break;
      }
      case NODE_CLASS::COMPONENT:
        node = new CDB_SGATE_COMPONENT(nullptr, code);
        m_cur.reset(node);
        break;
      case NODE_CLASS::BBOX: {
        std::string module;
        if (!take_string("module", module)) fail("a black box needs module=\"<module name>\"");
        auto* box = new CDB_SGATE_BLACK_BOX("", module);
        box->m_declared = take_flag("declared");
        node = box;
        m_cur.reset(node);
        break;
      }
      case NODE_CLASS::ROM: {
        // The widths are checked before anything is sized by them.
        if (!take_number("abits", ~uint64_t{0}, v))
          fail("a ROM needs abits=<address bits> (0 to " + std::to_string(CDB_ROM_MAX_ADDRESS_WIDTH) + ")");
        if (v > CDB_ROM_MAX_ADDRESS_WIDTH)
          fail("a ROM has at most " + std::to_string(CDB_ROM_MAX_ADDRESS_WIDTH) + " address bits, found abits=" +
               std::to_string(v));
        const unsigned abits = static_cast<unsigned>(v);
        if (!take_number("dbits", ~uint64_t{0}, v) || v == 0) fail("a ROM needs dbits=<data bits> (at least 1)");
        // Each data bit is an output terminal, so the limit for terminals holds for the width as
        // well.
        if (v > k_max_terminals)
          fail("a ROM has at most " + std::to_string(k_max_terminals) + " data bits (one output each), found dbits=" +
               std::to_string(v));
        auto* rom = new CDB_SGATE_SYNC_ROM("", abits, static_cast<unsigned>(v));
        node = rom;
        m_cur.reset(node);
        rom->m_not_coefficient = take_flag("not_coefficient");
        break;
      }
      case NODE_CLASS::SIMPLE:
        // A plain node must not carry the type of a class with more fields, because class_of() and
        // others cast on the strength of that type.
        if (has_own_class(code))
          fail("sgate type " + std::to_string(code) + " has a keyword of its own");
        node = new CDB_SGATE_SIMPLE(static_cast<CDB_SGATE_TYPE>(code), nullptr, 0, 0);
        m_cur.reset(node);
        if (code == CDB_SGATE_IO_BUFFER_ENUM && take_number("type", 255, v))
          static_cast<CDB_SGATE_SIMPLE*>(node)->set_io_buffer_type(static_cast<unsigned>(v));
        break;
    }
    node->set_string_name(name);

    // Attributes every kind takes.
    std::string inst;
    if (take_string("inst", inst)) node->set_instance_name(new HDB_INSTANCE_NAME(inst));
    if (take_number("flags", 0xFFFFFFFFu, v)) node->m_node_flags = static_cast<uint32_t>(v);
    std::string_view attr = take_value("attr");
    if (!attr.empty()) {
      size_t c = attr.find(',');
      // One number is not enough: the writer puts out both bytes, and a single one would leave
      // open which is meant.
      if (c == std::string_view::npos) fail("attr takes two bytes: attr=0x..,0x..");
      node->m_attr[0] = static_cast<uint8_t>(parse_number(attr.substr(0, c), 255, "attribute byte"));
      node->m_attr[1] = static_cast<uint8_t>(parse_number(attr.substr(c + 1), 255, "attribute byte"));
    }
    if (take_number("lutflags", 255, v)) node->m_lut_flags = static_cast<uint8_t>(v);
    unsigned outs = default_outputs(kw.cls, code);
    const CDB_SGATE_SYNC_ROM* rom = kw.cls == NODE_CLASS::ROM ? static_cast<const CDB_SGATE_SYNC_ROM*>(node) : nullptr;
    if (rom) outs = rom->get_data_width();
    // outs= overrides the default. A ROM may repeat its width here but not change it, as its
    // outputs are its data bits.
    if (take_number("outs", k_max_terminals, v)) outs = static_cast<unsigned>(v);
    if (rom && outs != rom->get_data_width())
      fail("a ROM of dbits=" + std::to_string(rom->get_data_width()) + " has " + std::to_string(rom->get_data_width()) +
           " outputs, one per data bit (found outs=" + std::to_string(outs) + ")");
    std::string_view lut_mask, lut_inputs;
    if (kw.cls == NODE_CLASS::LUT) {
      // Taken now so that the check below knows them, but parsed after the inputs, when the size
      // of the mask is known.
      lut_mask = take_value("mask");
      if (lut_mask.empty()) fail("a LUT needs mask=<hex>");
      lut_inputs = take_value("mask_inputs");
    }
    check_attributes_used(class_noun(kw.cls));

    // Terminals: the kind's defaults, then the inputs of the header.
    for (CDB_SGATE_ITERM* t : node->iterms()) delete t;
    // Terminals made by the constructor are thrown away, so that the counts come from the file and
    // the default tables whatever the constructor does.
    node->iterms().clear();
    for (CDB_SGATE_OTERM* t : node->oterms()) delete t;
    node->oterms().clear();
    unsigned def_in = default_inputs(kw.cls, code);
    check_room(0, true, def_in);
    check_room(0, false, outs);
    for (unsigned k = 0; k < def_in; ++k) node->create_input_term(0);
    // The same default type that write_node() assumes for a RAM block's outputs. Were they to
    // differ, the writer would leave out types that the reader then gets wrong.
    const unsigned out_type = cdb_cast_to_ram_block(node) ? unsigned(CDB_RAM_OPORT_RD_DATA) : 0u;
    for (unsigned k = 0; k < outs; ++k) node->create_output_term(out_type);
    // Marks where this node's queued connections begin; finish_node() sorts from here. It must be
    // set before the inputs are applied.
    m_cur_pending = m_pending.size();
    // What the previous node collected must not carry over to this one.
    m_out_lines.clear();
    m_ports_seen.clear();
    m_box_ports.clear();
    if (colon < m_count) {
      if (kw.cls == NODE_CLASS::COMPONENT) apply_component_inputs(colon + 1);
      else apply_header_inputs(colon + 1);
    }

    unsigned count = node->get_input_count();
    // The header may have appended inputs past the defaults: "buf 3 : 1.0 2.0" ends with two and
    // gives "a buffer takes 1 input, found 2".
    auto expect = [&](unsigned want, const char* noun) {
      if (count != want)
        fail(std::string(noun) + " takes " + std::to_string(want) + (want == 1 ? " input" : " inputs") +
             ", found " + std::to_string(count));
    };
    switch (kw.cls) {
      case NODE_CLASS::BUFFER: expect(1, "a buffer"); break;
      case NODE_CLASS::MUX: expect(3, "a 2:1 MUX"); break;
      case NODE_CLASS::CSUM: expect(2, "a carry-sum buffer"); break;
      case NODE_CLASS::DFF: expect(CDB_DFF_NUM_INPUTS, "a register"); break;
      case NODE_CLASS::IO:
        // Pin types above the three known ones have no fixed number of inputs, so they are not
        // checked.
        if (code <= CDB_IO_BIDIR) expect(def_in, code == CDB_IO_INPUT ? "an input pin" : code == CDB_IO_OUTPUT ? "an output pin" : "a bidirectional pin");
        break;
      case NODE_CLASS::COMB:
        // Tests the keyword and not the type: "inv" takes one input, while "comb type=N" may give
        // the same type more of them.
        if (kw.code == CDB_COMB_INV) expect(1, "an inverter");
        break;
      case NODE_CLASS::LUT: {
        unsigned k = count;
        // mask_inputs= lets a mask cover a different number of inputs than the node has terminals;
        // without it the two are equal.
        if (!lut_inputs.empty()) k = static_cast<unsigned>(parse_number(lut_inputs, 255, "mask_inputs"));
        if (k > CDB_LUTMASK_MAX_INPUTS)
          fail("a LUT mask covers at most " + std::to_string(CDB_LUTMASK_MAX_INPUTS) + " inputs, this one " +
               std::to_string(k) + (lut_inputs.empty() ? " (give mask_inputs=)" : ""));
        static_cast<CDB_SGATE_LUT*>(node)->set_lut_mask(CDB_LUTMASK(k, parse_mask(lut_mask, k)));
        break;
      }
      case NODE_CLASS::ROM: check_rom_inputs(*rom); break;
      default: break;
    }
  }

  // A ROM's inputs: its address bits (port type 36, bit k the k-th of them) and one write enable
  // (port type 32) tied to GND, nothing else.
  void check_rom_inputs(const CDB_SGATE_SYNC_ROM& rom) const {
    // Runs after the header is complete, when types and ties are known. A ROM of abits=4 must show
    // five inputs: four of the address type and one write enable.
    unsigned address = 0, write_enable = 0;
    for (unsigned i = 0; i < rom.get_input_count(); ++i) {
      const CDB_SGATE_ITERM* t = rom.get_input_term(i);
      if (!t) fail("input " + std::to_string(i) + " of a ROM is absent");
      if (t->get_port_type() == CDB_ROM_PORT_ADDRESS) {
        ++address;
      } else if (t->get_port_type() == CDB_ROM_PORT_WRITE_ENABLE) {
        // The contents are fixed by the data lines, so a write enable that is open, driven or tied
        // high is refused.
        if (!t->is_gnd()) fail("the write enable (@32) of a ROM is tied to GND");
        ++write_enable;
      } else {
        fail("input " + std::to_string(i) + " of a ROM has port type " + std::to_string(t->get_port_type()) +
             "; a ROM takes its address bits (@36) and its write enable (@32)");
      }
    }
    if (address != rom.get_read_address_width())
      fail("a ROM of abits=" + std::to_string(rom.get_read_address_width()) + " takes " +
           std::to_string(rom.get_read_address_width()) + " address inputs (@36), found " + std::to_string(address));
    if (write_enable != 1)
      fail("a ROM takes one write-enable input (GND@32), found " + std::to_string(write_enable));
  }

  // "data <word> ..." under a ROM: its next words in address order, in hex (an optional 0x),
  // none wider than the data width.
  void rom_data_line() {
    CDB_SGATE_SYNC_ROM* rom = m_cur_cls == NODE_CLASS::ROM ? cdb_cast_to_rom(m_cur.get()) : nullptr;
    if (!rom) fail("'data' line for node " + std::to_string(m_cur_id) + ", which is not a ROM");
    if (m_count < 2) fail("a ROM's data line reads 'data <hex word> ...'");
    const unsigned abits = rom->get_read_address_width();
    // node_header() has bounded abits, so the shift is within range and the depth is fixed before
    // the first word.
    const size_t depth = size_t{1} << abits;
    const unsigned width = rom->get_data_width();
    for (size_t i = 1; i < m_count; ++i) {
      const TOKEN& t = m_tokens[i];
      if (t.quoted || t.has_value) fail("bad ROM word " + show_token(t) + ": expected hex digits");
      // Tested before each word is added, so a file with too many stops at the first surplus one.
      // Too few are found in finish_node().
      if (rom->m_contents.size() == depth)
        fail("ROM " + std::to_string(m_cur_id) + " has more than " + std::to_string(depth) + " words (abits=" +
             std::to_string(abits) + ")");
      std::string_view digits = t.key;
      // The words are hex with or without the prefix, unlike other numbers in the file: "10" is
      // sixteen here.
      if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits.remove_prefix(2);
      uint64_t word = 0;
      auto r = std::from_chars(digits.data(), digits.data() + digits.size(), word, 16);
      if (digits.empty() || r.ptr != digits.data() + digits.size())
        fail("bad ROM word " + show(t.key) + ": expected hex digits");
      if (r.ec == std::errc::result_out_of_range) fail("ROM word " + show(t.key) + " is wider than 64 bits");
      // With dbits=10 the word 0x400 leaves 0x400 >> 10 = 1 and is refused. From 64 data bits on
      // any word fits, and the shift would be undefined.
      if (width < 64 && (word >> width) != 0)
        fail("ROM word " + show(t.key) + " (word " + std::to_string(rom->m_contents.size()) +
             ") is wider than the data width (dbits=" + std::to_string(width) + ")");
      // A word's address is its place in the sequence of all data lines; how they are split into
      // lines has no meaning.
      rom->m_contents.push_back(word);
    }
  }

  // A mask of 2^k bits.
  uint64_t parse_mask(std::string_view s, unsigned k) const {
    uint64_t v = 0;
    const char* b = s.data();
    const char* e = s.data() + s.size();
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
      b += 2;
      base = 16;
    }
    auto r = std::from_chars(b, e, v, base);
    if (r.ptr != e || b == e) fail("bad number " + show(s) + " for mask");
    if (r.ec == std::errc::result_out_of_range) fail("mask " + show(s) + " is too wide (more than 64 bits)");
    // With two inputs the mask has 4 bits: 0x1F >> 4 = 1 is refused, 0xF fits. With six inputs all
    // 64 bits are in use and there is nothing to test.
    if (k < 6 && (v >> (1u << k)) != 0)
      fail("mask " + show(s) + " is too wide for " + std::to_string(k) + (k == 1 ? " input" : " inputs") +
           " (at most " + std::to_string(1u << k) + " bits)");
    return v;
  }

  void out_line() {
    if (m_count < 2 || m_tokens[1].quoted || m_tokens[1].has_value) fail("'out' needs an output index");
    OUT_LINE o;
    o.index = static_cast<unsigned>(parse_number(m_tokens[1].key, k_max_terminals - 1, "output index"));
    o.line = m_line;
    // The index is compared with earlier lines here. Whether the node has such an output is
    // checked in finish_node(), when its ports are complete.
    for (const OUT_LINE& p : m_out_lines)
      if (p.index == o.index) fail("output " + std::to_string(o.index) + " of node " + std::to_string(m_cur_id) + " described twice");
    size_t i = 2;
    if (i < m_count && m_tokens[i].is_word("absent")) {
      if (m_count != 3) fail("'out <index> absent' takes nothing more");
      o.absent = true;
      m_out_lines.push_back(std::move(o));
      return;
    }
    // '~' stands as a word of its own before the attributes, as the writer puts it.
    if (i < m_count && m_tokens[i].is_word("~")) {
      o.inverted = true;
      ++i;
    }
    collect_attributes(i, m_count);
    o.has_inst = take_string("inst", o.inst);
    std::string_view t = take_value("type");
    if (!t.empty()) {
      o.has_type = true;
      o.type = parse_code(t, k_oport_names, 65535, "output port type");
    }
    uint64_t v = 0;
    if (take_number("flags", 0xFFFFFFFFu, v)) o.flags = static_cast<uint32_t>(v);
    if (m_cur_cls == NODE_CLASS::COMPONENT) {
      if (o.has_type) fail("a component output takes port=, not type=");
      o.port = std::string(take_value("port"));
      CDB_COMPONENT_PIN pin;
      // The label is parsed here for the error's sake, while m_line is right, and again in
      // finish_node() to get the pin. The second parse can therefore rely on success.
      if (!CDB_SGATE_COMPONENT::parse_pin_label(o.port, &pin))
        fail("a component output needs port=<name> or port=<name>[<bit>]");
    }
    check_attributes_used("output terminal");
    m_out_lines.push_back(std::move(o));
  }

  // Under a black box: 'param "<name>" <value>' and 'attribute "<name>" <value>', the value a
  // string or an integer, kept in file order.
  void box_value_line(bool attribute) {
    const char* what = attribute ? "attribute" : "param";
    if (m_count != 3 || !m_tokens[1].is_bare_string() || m_tokens[2].has_value)
      fail(std::string("a black box's ") + what + " line reads '" + what + " \"<name>\" \"<text>\"' or '" + what +
           " \"<name>\" <integer>'");
    auto* box = static_cast<CDB_SGATE_BLACK_BOX*>(m_cur.get());
    std::vector<CDB_BLACK_BOX_VALUE>& list = attribute ? box->m_attrs : box->m_params;
    CDB_BLACK_BOX_VALUE v;
    v.m_name = m_tokens[1].text;
    // Names are unique within their own list. A parameter and an attribute may share one.
    for (const CDB_BLACK_BOX_VALUE& o : list)
      if (o.m_name == v.m_name) fail(std::string(what) + " " + show(v.m_name) + " given twice");
    const TOKEN& t = m_tokens[2];
    if (t.quoted) {
      v.m_text = t.text;
    } else {
      std::string_view digits = t.key;
      if (!digits.empty() && digits[0] == '-') digits.remove_prefix(1);
      // Called for its checks alone; the value is dropped. The text is stored as spelled, so
      // "0x10" or "-5" is written back unchanged.
      parse_number(digits, uint64_t(INT64_MAX), "integer value");
      v.m_is_string = false;
      v.m_text = std::string(t.key);
    }
    list.push_back(std::move(v));
  }

  // 'port "<name>" in|out <width> [kept="<bits>"]' under a black box; the ports take the input and
  // output terminals in order.
  void box_port_line() {
    if (m_count < 4 || m_count > 5 || !m_tokens[1].is_bare_string() || m_tokens[2].quoted || m_tokens[2].has_value ||
        m_tokens[3].quoted || m_tokens[3].has_value)
      fail("a black box's port line reads 'port \"<name>\" in|out <width> [kept=\"<bits>\"]'");
    CDB_BLACK_BOX_PORT p;
    p.m_name = m_tokens[1].text;
    if (m_tokens[2].key == "in") p.m_output = false;
    else if (m_tokens[2].key == "out") p.m_output = true;
    else fail("expected 'in' or 'out' after the port name, found " + show(m_tokens[2].key));
    p.m_width = static_cast<uint32_t>(parse_number(m_tokens[3].key, k_max_terminals, "port width"));
    if (m_count == 5) {
      const TOKEN& k = m_tokens[4];
      if (k.key != "kept" || !k.has_value || !k.quoted) fail("expected kept=\"<bits>\" after the port width, found " + show_token(k));
      p.m_kept = k.text;
    }
    for (const CDB_BLACK_BOX_PORT& o : m_box_ports)
      if (o.m_name == p.m_name) fail("port " + show(p.m_name) + " of node " + std::to_string(m_cur_id) + " given twice");
    p.m_first = 0;
    // A port's first terminal follows the widths of the earlier ports of its direction. After "a"
    // in 4 and "q" out 8, the port "b" in 2 starts at input 4, since the outputs are counted
    // separately.
    for (const CDB_BLACK_BOX_PORT& o : m_box_ports)
      if (o.m_output == p.m_output) p.m_first += o.m_width;
    m_box_ports.push_back(std::move(p));
  }

  void port_line() {
    if (m_cur_cls == NODE_CLASS::BBOX) return box_port_line();
    if (m_cur_cls != NODE_CLASS::OP) fail("'port' line for node " + std::to_string(m_cur_id) + ", which is not an operator");
    auto* op = static_cast<CDB_SGATE_OPERATOR*>(m_cur.get());
    if (m_count < 4) fail("a port line reads 'port <type> in : <inputs>', 'port <type> out <width>' or 'port <type> in|out = <positions>'");
    for (size_t i = 1; i < 4; ++i)
      if (m_tokens[i].quoted || m_tokens[i].has_value) fail("unexpected " + show_token(m_tokens[i]) + " in a port line");
    unsigned type = parse_code(m_tokens[1].key, k_oper_port_names, 255, "port type");
    bool in;
    if (m_tokens[2].key == "in") in = true;
    else if (m_tokens[2].key == "out") in = false;
    else fail("expected 'in' or 'out' after the port type, found " + show(m_tokens[2].key));
    // The operator cannot answer this itself: it may have a port of this type before any line
    // names it. So the types named in the file are kept apart.
    if (std::find(m_ports_seen.begin(), m_ports_seen.end(), type) != m_ports_seen.end())
      fail("port " + std::string(m_tokens[1].key) + " of node " + std::to_string(m_cur_id) + " given twice");
    m_ports_seen.push_back(type);
    CDB_OPER_PORT_DIR dir = in ? CDB_OPER_PORT_DIR_IN : CDB_OPER_PORT_DIR_OUT;
    CDB_SGATE_OPER_PORT_ENTRY* p = op->get_port(type);
    // A port that exists keeps its direction. A type that the operator lacks is added below in the
    // direction the line gives.
    if (p && p->get_dir() != dir)
      fail("port " + std::string(m_tokens[1].key) + " of an " + cdb_oper_kind_name(op->get_oper_type()) +
           " operator is an " + (in ? "output" : "input") + " port");
    if (!p) p = op->add_port(type, dir);
    std::string_view form = m_tokens[3].key;
    // Three forms share the line. '=' refers to terminals the header has made, ':' creates inputs,
    // and anything else must be the width of an output port.
    if (form == "=") {
      for (size_t i = 4; i < m_count; ++i) {
        const TOKEN& t = m_tokens[i];
        if (t.quoted || t.has_value) fail("unexpected " + show_token(t) + " among port positions");
        if (p->get_width() >= k_max_terminals) fail("port " + std::string(m_tokens[1].key) + " is wider than " + std::to_string(k_max_terminals) + " bits");
        if (t.key == "-") {
          // Writing at index get_width() appends a bit; null makes it one without a terminal.
          if (in) p->set_iterm(p->get_width(), nullptr);
          else p->set_oterm(p->get_width(), nullptr);
          continue;
        }
        uint64_t idx = parse_number(t.key, k_max_terminals - 1, "terminal position");
        if (in) {
          // The terminal must already be there: this form assigns terminals to port bits and
          // creates none.
          if (idx >= op->get_input_count() || !op->get_input_term(static_cast<unsigned>(idx)))
            fail("node " + std::to_string(m_cur_id) + " has no input terminal at position " + std::to_string(idx));
          p->set_iterm(p->get_width(), op->get_input_term(static_cast<unsigned>(idx)));
        } else {
          if (idx >= op->get_output_count() || !op->get_output_term(static_cast<unsigned>(idx)))
            fail("node " + std::to_string(m_cur_id) + " has no output terminal at position " + std::to_string(idx));
          p->set_oterm(p->get_width(), op->get_output_term(static_cast<unsigned>(idx)));
        }
      }
    } else if (form == ":") {
      if (!in) fail("an output port takes a width ('port O out 4') or positions ('port O out = 0 1')");
      for (size_t i = 4; i < m_count; ++i) {
        INPUT_DESC desc = parse_input(m_tokens[i], NODE_CLASS::OP, false);
        if (desc.kind == SOURCE_KIND::ABSENT) fail("'absent' is not a port bit; use the positions form 'port A in = ...'");
        check_room(op->get_input_count(), true);
        // Adds the terminal to the operator and to the port at its next bit, so the input list
        // grows in the order of the port lines.
        apply_input(p->create_iterm(p->get_width()), desc);
      }
    } else {
      if (in) fail("an input port takes ': <inputs>' or '= <positions>'");
      if (m_count != 4) fail("'port <type> out <width>' takes nothing after the width");
      uint64_t w = parse_number(form, k_max_terminals, "port width");
      // The whole width is checked at once, before the first terminal is made.
      check_room(op->get_output_count(), false, w);
      for (uint64_t b = 0; b < w; ++b) p->create_oterm(p->get_width());
    }
  }

  void fanout_line() {
    if (m_count < 3 || m_tokens[1].quoted || m_tokens[1].has_value || !m_tokens[2].is_word(":"))
      fail("a fanout line reads 'fanout <output index> : <node>[<input>] ...'");
    FANOUT_ORDER f;
    f.node_id = m_cur_id;
    f.index = static_cast<unsigned>(parse_number(m_tokens[1].key, k_max_terminals - 1, "output index"));
    f.line = m_line;
    f.first = m_order_entries.size();
    for (size_t i = 3; i < m_count; ++i) {
      const TOKEN& t = m_tokens[i];
      std::string_view s = t.key;
      size_t lb = s.find('[');
      // At least one digit must stand between the brackets. For "12[3]" lb is 2 and the length 5,
      // so the index text is 5 - 2 - 2 = 1 character long.
      if (t.quoted || t.has_value || lb == std::string_view::npos || s.size() < lb + 3 || s.back() != ']')
        fail("bad fanout entry " + show_token(t) + ": expected <node id>[<input index>]");
      uint32_t id = parse_node_id(s.substr(0, lb));
      uint32_t idx = static_cast<uint32_t>(parse_number(s.substr(lb + 1, s.size() - lb - 2), k_max_terminals - 1, "input index"));
      // Ids are not looked up yet, since the fanouts may be nodes further down in the file.
      m_order_entries.emplace_back(id, idx);
    }
    f.count = m_order_entries.size() - f.first;
    m_orders.push_back(f);
  }

  // Completes the current node: its output lines, and it joins the netlist.
  void finish_node() {
    // Nothing is open before the first header, so that call returns at once.
    if (!m_cur) return;
    CDB_SGATE_NODE* n = m_cur.get();
    if (cdb_cast_to_ram_block(n) && m_ram_lines == 0)
      fail_at(m_cur_line, "RAM block " + std::to_string(m_cur_id) + " needs a 'ram_block' line");
    if (cdb_cast_to_component(n))  // until an out line names its port bit
      for (CDB_SGATE_OTERM* o : n->oterms()) o->set_port_type(0xFFFF);
    CDB_SGATE_BLACK_BOX* box = cdb_cast_to_black_box(n);
    if (box) {
      // Terminals are of the generic port types unless the file says otherwise.
      for (CDB_SGATE_ITERM* t : n->iterms())
        if (t && t->get_port_type() == 0) t->set_port_type(DB_IPORT_GENERIC);
      // Set before the "out" lines are applied, so that a type= given there wins.
      for (CDB_SGATE_OTERM* o : n->oterms()) o->set_port_type(DB_OPORT_GENERIC0);
    }
    for (const OUT_LINE& o : m_out_lines) {
      // This late because inline port lines have added outputs since the header. The message
      // points to the "out" line, not to the line being read now.
      if (o.index >= n->get_output_count())
        fail_at(o.line, "node " + std::to_string(m_cur_id) + " has " + std::to_string(n->get_output_count()) +
                            " output terminal" + (n->get_output_count() == 1 ? "" : "s") + "; there is no output " +
                            std::to_string(o.index));
      CDB_SGATE_OTERM*& slot = n->oterms()[o.index];
      if (!slot) continue;
      if (o.absent) {
        // The operator's ports hold this terminal as well, so they have to let go of it before it
        // is deleted.
        if (CDB_SGATE_OPERATOR* op = n->cast_to_operator()) op->forget_terminal(slot);
        delete slot;
        slot = nullptr;
        continue;
      }
      // '~' and bit 0 of flags= mean the same inversion; either sets it.
      slot->set_flags(o.flags | (o.inverted ? 1u : 0u));
      if (o.has_type) slot->set_port_type(o.type);
      if (CDB_SGATE_COMPONENT* c = cdb_cast_to_component(n)) {
        CDB_COMPONENT_PIN pin;
        CDB_SGATE_COMPONENT::parse_pin_label(o.port, &pin);
        // Looked up before the slot gets its new type, so the output cannot be mistaken for its
        // own duplicate.
        if (c->find_input(pin.m_port, pin.m_bit) || c->find_output(pin.m_port, pin.m_bit))
          fail_at(o.line, "component port " + show(o.port) + " given twice");
        // The port type of a component's terminal is the index of its pin, by which pin_of() finds
        // the port bit again.
        slot->set_port_type(c->pin_index(pin));
      }
      if (o.has_inst) slot->set_instance_name(new HDB_INSTANCE_NAME(o.inst));
    }
    // An output still at the placeholder type has no pin, which shows that its "out" line was
    // missing.
    if (const CDB_SGATE_COMPONENT* c = cdb_cast_to_component(n))
      for (unsigned k = 0; k < n->get_output_count(); ++k)
        if (n->get_output_term(k) && !c->pin_of(n->get_output_term(k)->get_port_type()))
          fail_at(m_cur_line, "output " + std::to_string(k) + " of component " + std::to_string(m_cur_id) +
                                  " needs an 'out " + std::to_string(k) + " port=<name>[<bit>]' line");
    if (const CDB_SGATE_SYNC_ROM* rom = cdb_cast_to_rom(n)) {
      const size_t depth = size_t{1} << rom->get_read_address_width();
      // Every word must be given; a short list is refused and not filled up with zeros.
      if (rom->m_contents.size() != depth)
        fail_at(m_cur_line, "ROM " + std::to_string(m_cur_id) + " has " + std::to_string(rom->m_contents.size()) +
                                " words on its data lines; abits=" + std::to_string(rom->get_read_address_width()) +
                                " takes " + std::to_string(depth));
      for (unsigned k = 0; k < n->get_output_count(); ++k)
        if (!n->get_output_term(k)) fail_at(m_cur_line, "output " + std::to_string(k) + " of ROM " + std::to_string(m_cur_id) + " is absent");
    }
    if (box) {
      box->set_ports(std::move(m_box_ports));
      m_box_ports.clear();
      // The ports have to be in place first, as the check is about how they fit the terminals.
      std::string problem = box->check_shape();
      if (!problem.empty()) fail_at(m_cur_line, "black box " + std::to_string(m_cur_id) + ": " + problem);
    }
    // The node's connections are made in the order of its input list.
    std::sort(m_pending.begin() + static_cast<std::ptrdiff_t>(m_cur_pending), m_pending.end(),
              [](const PENDING_CONNECTION& a, const PENDING_CONNECTION& b) {
                // Labels and port lines may come in any order: with "clk=1.0 d=2.0" d is connected
                // first, being input 0. write_fanout_orders() counts on this order when it decides
                // that a fanout line is not needed.
                return a.iterm->get_port_index() < b.iterm->get_port_index();
              });
    // The counter is set to the id from the file just before the node joins, so ids may have gaps
    // and come in any order. resolve() sets the final value.
    m_nl->set_next_id(m_cur_id);
    // The netlist owns the node from here on, and m_cur is null again. `n` stays valid for the
    // entry below.
    m_nl->add_node(m_cur.release());
    m_ids.find(m_cur_id)->node = n;
  }

  // Null for an id that is not in the file and for a node that has not been finished.
  CDB_SGATE_NODE* find_node(uint32_t id) {
    NODE_RECORD* rec = m_ids.find(id);
    return rec ? rec->node : nullptr;
  }

  std::string oterm_text(uint32_t id, unsigned k) const { return std::to_string(id) + "." + std::to_string(k); }

  // Used for connections and fanout lines alike. `line` is the line that made the reference, so an
  // error points to it and not to the end of the file.
  CDB_SGATE_OTERM* find_oterm(uint32_t id, uint32_t k, size_t line) {
    CDB_SGATE_NODE* src = find_node(id);
    if (!src) fail_at(line, "reference to unknown node " + std::to_string(id));
    if (k >= src->get_output_count()) {
      const unsigned n = src->get_output_count();
      fail_at(line, "node " + std::to_string(id) + " has no " +
                        (n == 0 ? std::string("outputs")
                                : "output " + std::to_string(k) + " (it has " +
                                      (n == 1 ? std::string("only output 0") : "outputs 0 to " + std::to_string(n - 1)) +
                                      ")"));
    }
    CDB_SGATE_OTERM* o = src->get_output_term(k);
    if (!o) fail_at(line, "output " + oterm_text(id, k) + " is absent");
    return o;
  }

  // Runs once all nodes are in the netlist: connections first, then fanout orders, then the id
  // counter and the dirty flag. The orders need the connections, and the flag goes last because
  // the steps before it change the netlist.
  void resolve() {
    // The queue is in file order, and within a node in input order. This gives each output the
    // fanout order that a file without fanout lines stands for.
    for (const PENDING_CONNECTION& c : m_pending) c.iterm->insert_fanin(find_oterm(c.src_id, c.src_index, c.line));
    for (const FANOUT_ORDER& f : m_orders) {
      CDB_SGATE_OTERM* o = find_oterm(f.node_id, f.index, f.line);
      std::string what = oterm_text(f.node_id, f.index);
      m_order_terms.clear();
      for (size_t i = 0; i < f.count; ++i) {
        auto [id, idx] = m_order_entries[f.first + i];
        CDB_SGATE_NODE* n = find_node(id);
        if (!n) fail_at(f.line, "reference to unknown node " + std::to_string(id));
        CDB_SGATE_ITERM* t = n->get_input_term(idx);
        if (!t) fail_at(f.line, "node " + std::to_string(id) + " has no input " + std::to_string(idx));
        // A fanout line reorders and does not connect, so each input it lists must already hang on
        // this output.
        if (t->get_source() != o)
          fail_at(f.line, "input " + std::to_string(id) + "[" + std::to_string(idx) + "] is not driven by " + what);
        m_order_terms.push_back(t);
      }
      // A partial list would leave the place of the other fanouts open.
      if (m_order_terms.size() != o->get_fanout_count())
        fail_at(f.line, "the fanout line of " + what + " lists " + std::to_string(m_order_terms.size()) +
                            " inputs, but the output drives " + std::to_string(o->get_fanout_count()));
      // Taking an input off and putting it on again moves it to the end. From the order a, b the
      // line "b a" gives a, b after the first step and b, a after the second.
      for (CDB_SGATE_ITERM* t : m_order_terms) {
        o->delete_fanout(t);
        t->insert_fanin(o);
      }
      // The counts agree by now, so an input listed twice means that another was left out. That
      // one stays in front and breaks this comparison: a, b with the line "b b" still starts with
      // a.
      size_t i = 0;
      for (CDB_SGATE_ITERM* t : o->fanouts())
        if (t != m_order_terms[i++]) fail_at(f.line, "the fanout line of " + what + " lists an input twice");
    }
    if (m_has_next_id) {
      // A counter at or below an existing id would hand that id out a second time.
      if (m_next_id <= m_max_id)
        fail_at(m_netlist_line, "next_id " + std::to_string(m_next_id) + " is not above the highest node id " +
                                    std::to_string(m_max_id));
      m_nl->set_next_id(m_next_id);
    } else {
      // Without next_id= the counter goes one above the highest id; a file without nodes starts at
      // 1.
      m_nl->set_next_id(m_max_id + 1);
    }
    // Ids run up to 4294967294: a netlist whose counter is spent could not take a single new node.
    if (m_nl->next_id() == UINT32_MAX)
      fail_at(m_has_next_id ? m_netlist_line : m_ids.find(m_max_id)->line,
              "no node ids are left for new nodes (the next id would be 4294967295)");
    // Set after all changes, so the netlist has the state the file gives and not that of having
    // just been built.
    m_nl->set_dirty(!m_clean);
  }

  CDB_READ_CHECK m_check = CDB_READ_CHECKED;
  std::string_view m_text;
  // A reference to the caller's string, as m_text is a view of the caller's text. Both must live
  // as long as the reader.
  const std::string& m_file;
  size_t m_line = 0;
  STATE m_state = STATE::BEFORE_FORMAT;
  std::vector<TOKEN> m_tokens;
  // Only the first m_count entries of m_tokens belong to the current line.
  size_t m_count = 0;
  std::vector<ATTR> m_attrs;
  size_t m_terminal_budget;
  size_t m_terminals = 0;

  std::unique_ptr<CDB_SGATE_NETLIST> m_nl;
  std::string m_hierarchy;
  bool m_seen_hierarchy = false;
  bool m_clean = false;
  bool m_has_next_id = false;
  uint32_t m_next_id = 0;
  size_t m_netlist_line = 0;
  uint32_t m_max_id = 0;

  ID_TABLE<NODE_RECORD> m_ids;
  std::vector<PENDING_CONNECTION> m_pending;
  std::vector<FANOUT_ORDER> m_orders;
  // Entries of all fanout lines in file order; each FANOUT_ORDER covers a range of them.
  std::vector<std::pair<uint32_t, uint32_t>> m_order_entries;
  std::vector<CDB_SGATE_ITERM*> m_order_terms;

  // The node being read.
  std::unique_ptr<CDB_SGATE_NODE> m_cur;
  uint32_t m_cur_id = 0;
  unsigned m_ram_lines = 0;  // settings lines of the current RAM block
  size_t m_cur_line = 0;
  NODE_CLASS m_cur_cls = NODE_CLASS::SIMPLE;
  size_t m_cur_pending = 0;
  std::vector<OUT_LINE> m_out_lines;
  std::vector<CDB_BLACK_BOX_PORT> m_box_ports;  // the current black box's port lines
  std::vector<unsigned> m_ports_seen;
  std::vector<bool> m_given;
};

// A failed write shows in the stream's own state, which is left to the caller to test.
void sink_ostream(void* ctx, const char* data, size_t size) {
  static_cast<std::ostream*>(ctx)->write(data, static_cast<std::streamsize>(size));
}

struct FILE_SINK {
  std::FILE* f;
  bool failed = false;
};

void sink_file(void* ctx, const char* data, size_t size) {
  auto* s = static_cast<FILE_SINK*>(ctx);
  // After the first failure the remaining pieces are dropped, so the writer can run to its end and
  // the caller reports one error.
  if (!s->failed && std::fwrite(data, 1, size, s->f) != size) s->failed = true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Entry points
// ---------------------------------------------------------------------------------------------

void cdb_write_netlist(const CDB_SGATE_NETLIST* nl, std::ostream& out, const std::string& hierarchy_name) {
  CDB_ASSERT(nl != nullptr);
  OUT_BUFFER buf(sink_ostream, &out);
  NETLIST_WRITER(nl, buf).write(hierarchy_name);
}

std::string cdb_write_netlist_string(const CDB_SGATE_NETLIST* nl, const std::string& hierarchy_name) {
  CDB_ASSERT(nl != nullptr);
  // Without a sink the buffer keeps the whole text, which is then moved out and not copied.
  OUT_BUFFER buf(nullptr, nullptr);
  NETLIST_WRITER(nl, buf).write(hierarchy_name);
  return std::move(buf.text());
}

void cdb_write_netlist_file(const CDB_SGATE_NETLIST* nl, const std::string& path, const std::string& hierarchy_name) {
  CDB_ASSERT(nl != nullptr);
  // Binary mode keeps the line ends as a single newline on every platform.
  FILE_SINK sink{std::fopen(path.c_str(), "wb")};
  if (!sink.f) throw CDB_NETLIST_FILE_ERROR(path, 0, std::string("cannot open for writing: ") + std::strerror(errno));
  OUT_BUFFER buf(sink_file, &sink);
  NETLIST_WRITER(nl, buf).write(hierarchy_name);
  // Saved before std::fclose(), which may set errno itself.
  int saved = errno;
  bool failed = sink.failed || std::ferror(sink.f);
  // Closing writes out what the C library still holds, so a full disk may show up here first. An
  // earlier failure keeps its own error text.
  if (std::fclose(sink.f) != 0 && !failed) {
    failed = true;
    saved = errno;
  }
  if (failed) throw CDB_NETLIST_FILE_ERROR(path, 0, std::string("cannot write: ") + std::strerror(saved));
}

std::unique_ptr<CDB_SGATE_NETLIST> cdb_read_netlist_string(std::string_view text, const std::string& file_name_for_errors,
                                                           std::string* hierarchy_name, CDB_READ_CHECK check) {
  // The reader is a temporary that keeps a view of the text and a reference to the name; both
  // outlast this call.
  return NETLIST_READER(text, file_name_for_errors).read(hierarchy_name, check);
}

std::unique_ptr<CDB_SGATE_NETLIST> cdb_read_netlist(std::istream& in, const std::string& file_name_for_errors,
                                                    std::string* hierarchy_name, CDB_READ_CHECK check) {
  std::string text;
  // The last read is usually short and sets the stream's fail state although it brought data, so
  // the loop goes on while either the read succeeded or bytes arrived.
  char chunk[1 << 16];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) text.append(chunk, static_cast<size_t>(in.gcount()));
  // Reaching the end also sets the fail state, so bad() is asked, which stands for a real read
  // error.
  if (in.bad()) throw CDB_NETLIST_FILE_ERROR(file_name_for_errors, 0, "read error");
  return cdb_read_netlist_string(text, file_name_for_errors, hierarchy_name, check);
}

std::unique_ptr<CDB_SGATE_NETLIST> cdb_read_netlist_file(const std::string& path, std::string* hierarchy_name,
                                                         CDB_READ_CHECK check) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) throw CDB_NETLIST_FILE_ERROR(path, 0, std::string("cannot open: ") + std::strerror(errno));
  std::string text;
  char chunk[1 << 16];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, got);
  // std::fread() gives 0 at the end of the file and on an error alike; std::ferror() tells them
  // apart. It is asked, and errno saved, before the file is closed.
  bool failed = std::ferror(f) != 0;
  int saved = errno;
  std::fclose(f);
  if (failed) throw CDB_NETLIST_FILE_ERROR(path, 0, std::string("read error: ") + std::strerror(saved));
  return cdb_read_netlist_string(text, path, hierarchy_name, check);
}
