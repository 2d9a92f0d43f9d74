// RAM blocks: a memory with its write and read ports as one WYSIWYG cell (sgate type 45, cell kind
// CDB_WYS_RAM_BLOCK_TYPE). The settings live in the node; every port bit is a terminal found by its
// port type and its place among the terminals of that type.
#include "cdb_sgate_sys.h"

#include <string>

namespace {

// The terminal types in list order: write ports first, each with its clock, address, data and
// enables; then read ports, each with its clock, enable, resets and address.
constexpr unsigned k_write_types[] = {CDB_RAM_IPORT_WR_CLK, CDB_RAM_IPORT_WR_ADDR, CDB_RAM_IPORT_WR_DATA,
                                      CDB_RAM_IPORT_WR_EN};
constexpr unsigned k_read_types[] = {CDB_RAM_IPORT_RD_CLK, CDB_RAM_IPORT_RD_EN, CDB_RAM_IPORT_RD_ARST,
                                     CDB_RAM_IPORT_RD_SRST, CDB_RAM_IPORT_RD_ADDR};

// The clock ports and enables of the clock-port form.
constexpr unsigned k_clock_port_types[] = {DB_IPORT_CLK0, DB_IPORT_CLK1, DB_IPORT_ENA0,
                                           DB_IPORT_ENA1, DB_IPORT_ENA2, DB_IPORT_ENA3};

bool is_clock_port_type(unsigned type) {
  for (unsigned t : k_clock_port_types)
    if (t == type) return true;
  return false;
}

// Accepts a port's reset and init strings only at exactly the word width, one character per bit,
// with 'x' allowed as a bit value.
bool is_value_string(const std::string& v, unsigned width) {
  if (v.size() != width) return false;
  for (char c : v)
    if (c != '0' && c != '1' && c != 'x') return false;
  return true;
}

}  // namespace

CDB_SGATE_WYSIWYG_RAM_BLOCK::CDB_SGATE_WYSIWYG_RAM_BLOCK(const char* name, unsigned width, unsigned size,
                                                         unsigned abits, int64_t offset)
    : CDB_SGATE_WYSIWYG(name, CDB_WYS_RAM_BLOCK_TYPE, CDB_SGATE_RAM_ENUM) {
  set_shape(width, size, abits, offset);
}

// Changes the shape and throws the old contents away. The port lists and the terminals stay as
// they are, so terminals made for another width or address size no longer match, and check()
// reports them.
void CDB_SGATE_WYSIWYG_RAM_BLOCK::set_shape(unsigned width, unsigned size, unsigned abits, int64_t offset) {
  m_width = width;
  m_size = size;
  m_abits = abits;
  m_offset = offset;
  // One character per bit, all unknown at first: 256 words of 8 bits give 2048 of them. The cast
  // makes the product a size_t, so a large shape does not wrap at 32 bits.
  m_init.assign(size_t(width) * size, 'x');
}

const char* CDB_SGATE_WYSIWYG_RAM_BLOCK::get_type_name() const { return "RAM"; }

// The number of terminals one port has of this type. It is also the stride by which port_iterm and
// input_is_combinational number the terminals, so it must agree with what create_terminals makes.
// Write enables are one per data bit; clocks, read enables and resets are single.
unsigned CDB_SGATE_WYSIWYG_RAM_BLOCK::bits_per_port(unsigned type) const {
  switch (type) {
    case CDB_RAM_IPORT_WR_ADDR:
    case CDB_RAM_IPORT_RD_ADDR:
      return m_abits;
    case CDB_RAM_IPORT_WR_DATA:
    case CDB_RAM_IPORT_WR_EN:
    case CDB_RAM_OPORT_RD_DATA:
      return m_width;
    default:
      return 1;
  }
}

// Appends the terminals for the ports now in the port lists, so the shape and both lists must be
// set first, and a second call would double them. Within one type, all bits of port 0 come before
// those of port 1, which the lookups rely on. The clock ports and enables of the clock-port form
// are not made here.
void CDB_SGATE_WYSIWYG_RAM_BLOCK::create_terminals() {
  for (size_t p = 0; p < m_write_ports.size(); ++p)
    for (unsigned t : k_write_types)
      for (unsigned b = 0; b < bits_per_port(t); ++b) create_input_term(t);
  for (size_t p = 0; p < m_read_ports.size(); ++p)
    for (unsigned t : k_read_types)
      for (unsigned b = 0; b < bits_per_port(t); ++b) create_input_term(t);
  for (size_t p = 0; p < m_read_ports.size(); ++p)
    for (unsigned b = 0; b < m_width; ++b) create_output_term(CDB_RAM_OPORT_RD_DATA);
}

CDB_SGATE_ITERM* CDB_SGATE_WYSIWYG_RAM_BLOCK::port_iterm(unsigned type, unsigned port, unsigned bit) const {
  // With 8-bit words, bit 3 of write port 1's data is terminal 1 * 8 + 3 = 11 of its type, counted
  // from 0.
  return get_iterm_by_type(type, port * bits_per_port(type) + bit);
}

CDB_SGATE_OTERM* CDB_SGATE_WYSIWYG_RAM_BLOCK::read_data(unsigned port, unsigned bit) const {
  return get_oterm_by_type(CDB_RAM_OPORT_RD_DATA, port * m_width + bit);
}

// The form follows from a CLK0 or CLK1 terminal being there at all, connected or not.
bool CDB_SGATE_WYSIWYG_RAM_BLOCK::uses_clock_ports() const {
  return get_iterm_by_type(DB_IPORT_CLK0) != nullptr || get_iterm_by_type(DB_IPORT_CLK1) != nullptr;
}

const CDB_SGATE_ITERM* CDB_SGATE_WYSIWYG_RAM_BLOCK::write_clock(unsigned port) const {
  if (!uses_clock_ports()) return port_iterm(CDB_RAM_IPORT_WR_CLK, port);
  // Flag 24 of the port moves it to CLK1. The result is null when the chosen clock terminal does
  // not exist, which check() refuses for a clocked port.
  return get_iterm_by_type(ram_mode_is(24, port) ? DB_IPORT_CLK1 : DB_IPORT_CLK0);
}

const CDB_SGATE_ITERM* CDB_SGATE_WYSIWYG_RAM_BLOCK::read_clock(unsigned port) const {
  if (!uses_clock_ports()) return port_iterm(CDB_RAM_IPORT_RD_CLK, port);
  // Flag 9 gives the read port its own clock choice in flag 26. Without it the read port follows
  // flag 24, the same flag that picks the clock of the write port with its number.
  const bool on_clk1 = ram_mode_is(9, port) ? ram_mode_is(26, port) : ram_mode_is(24, port);
  return get_iterm_by_type(on_clk1 ? DB_IPORT_CLK1 : DB_IPORT_CLK0);
}

// The enables of the clock-port form that apply to this write port: flags 65 to 68 stand for ENA0
// to ENA3 in turn. A flagged enable without a terminal is left out. The per-bit write enables are
// not part of the list, and without clock ports it is empty.
std::vector<const CDB_SGATE_ITERM*> CDB_SGATE_WYSIWYG_RAM_BLOCK::write_guards(unsigned port) const {
  std::vector<const CDB_SGATE_ITERM*> guards;
  if (!uses_clock_ports()) return guards;
  for (unsigned k = 0; k < 4; ++k)
    if (ram_mode_is(65 + k, port))
      if (const CDB_SGATE_ITERM* t = get_iterm_by_type(DB_IPORT_ENA0 + k)) guards.push_back(t);
  return guards;
}

std::vector<const CDB_SGATE_ITERM*> CDB_SGATE_WYSIWYG_RAM_BLOCK::read_guards(unsigned port) const {
  std::vector<const CDB_SGATE_ITERM*> guards;
  if (!uses_clock_ports()) return guards;
  // With flag 9 set, only ENA0 and ENA1 can guard the port, through flags 73 and 74. Otherwise
  // flags 69 to 72 cover all four enables, so flag 70 alone gives ENA1.
  if (ram_mode_is(9, port)) {
    for (unsigned k = 0; k < 2; ++k)
      if (ram_mode_is(73 + k, port))
        if (const CDB_SGATE_ITERM* t = get_iterm_by_type(DB_IPORT_ENA0 + k)) guards.push_back(t);
    return guards;
  }
  for (unsigned k = 0; k < 4; ++k)
    if (ram_mode_is(69 + k, port))
      if (const CDB_SGATE_ITERM* t = get_iterm_by_type(DB_IPORT_ENA0 + k)) guards.push_back(t);
  return guards;
}

// Tells whether a change at input i can reach read data without a clock edge. The search for
// combinational cycles in cdb_find_netlist_problem follows just the inputs for which this is true,
// so a wrong answer hides a loop or reports one that is not there.
bool CDB_SGATE_WYSIWYG_RAM_BLOCK::input_is_combinational(unsigned i) const {
  const CDB_SGATE_ITERM* t = get_input_term(i);
  if (!t) return false;
  const unsigned type = t->get_port_type();
  if (is_clock_port_type(type)) return false;
  if (type == CDB_RAM_IPORT_WR_CLK || type == CDB_RAM_IPORT_RD_CLK || type == CDB_RAM_IPORT_RD_EN ||
      type == CDB_RAM_IPORT_RD_SRST)
    return false;
  // Which port the terminal belongs to: its place among the terminals of its type.
  unsigned k = 0;
  // Inverts the numbering of port_iterm: with 8-bit words, a data terminal with 11 of its type
  // before it belongs to port 11 / 8 = 1.
  for (unsigned j = 0; j < i; ++j)
    if (get_input_term(j) && get_input_term(j)->get_port_type() == type) ++k;
  const unsigned port = k / bits_per_port(type);
  if (type == CDB_RAM_IPORT_RD_ADDR) return port < m_read_ports.size() && !m_read_ports[port].m_clocked;
  // The asynchronous reset of a read register reaches its data at once.
  if (type == CDB_RAM_IPORT_RD_ARST) return port < m_read_ports.size() && m_read_ports[port].m_clocked;
  // Left over are write addresses, data and enables. They show at an output at once only when
  // their own write port is unclocked and some read port is unclocked too.
  bool async_read = false;
  for (const CDB_RAM_READ_PORT& r : m_read_ports) async_read = async_read || !r.m_clocked;
  return async_read && port < m_write_ports.size() && !m_write_ports[port].m_clocked;
}

// Returns the first problem found, or an empty text. The order matters: the terminal counts are
// settled before the clock checks at the end, which use the result of port_iterm without testing
// it for null.
std::string CDB_SGATE_WYSIWYG_RAM_BLOCK::check() const {
  if (m_width == 0) return "a RAM block needs a width of at least 1";
  if (m_abits > 32) return "a RAM block has at most 32 address bits, not " + std::to_string(m_abits);
  // At 32 address bits any unsigned size fits, so the comparison is skipped. Below that, 5 words
  // with 2 address bits fail, since 5 > 4.
  if (m_abits < 32 && m_size > (uint64_t(1) << m_abits))
    return "a RAM block of " + std::to_string(m_size) + " words needs more than " + std::to_string(m_abits) +
           " address bits";
  if (m_init.size() != size_t(m_width) * m_size) return "the initial contents do not have size * width bits";
  for (char c : m_init)
    if (c != '0' && c != '1' && c != 'x') return "the initial contents hold a bit other than 0, 1 or x";
  const size_t nw = m_write_ports.size();
  // Write port p may list priorities only over the ports before it, so its list has at most p
  // entries and that of port 0 is empty.
  for (size_t p = 0; p < nw; ++p)
    if (m_write_ports[p].m_priority.size() > p)
      return "write port " + std::to_string(p) + " has priority over a write port after it";
  for (size_t p = 0; p < m_read_ports.size(); ++p) {
    const CDB_RAM_READ_PORT& r = m_read_ports[p];
    const std::string port = "read port " + std::to_string(p);
    if (!is_value_string(r.m_init_value, m_width) || !is_value_string(r.m_arst_value, m_width) ||
        !is_value_string(r.m_srst_value, m_width))
      return port + " needs init, reset values of " + std::to_string(m_width) + " bits";
    // Shorter lists pass; only entries beyond the last write port are refused.
    if (r.m_transparent.size() > nw || r.m_collision_x.size() > nw)
      return port + " has transparency or collision settings for more write ports than there are";
  }
  // Every terminal type has its count of terminals, and the outputs are read data.
  auto count = [&](unsigned type) {
    unsigned c = 0;
    for (const CDB_SGATE_ITERM* t : m_iterms)
      if (t && t->get_port_type() == type) ++c;
    return c;
  };
  for (unsigned t : k_write_types)
    if (count(t) != nw * bits_per_port(t))
      return "has " + std::to_string(count(t)) + " inputs of port type " + std::to_string(t) + " where its " +
             std::to_string(nw) + " write ports need " + std::to_string(nw * bits_per_port(t));
  for (unsigned t : k_read_types)
    if (count(t) != m_read_ports.size() * bits_per_port(t))
      return "has " + std::to_string(count(t)) + " inputs of port type " + std::to_string(t) + " where its " +
             std::to_string(m_read_ports.size()) + " read ports need " +
             std::to_string(m_read_ports.size() * bits_per_port(t));
  // Counts the inputs apart from the clock ports and their enables, for comparison with the
  // expected total below.
  unsigned inputs = 0;
  for (const CDB_SGATE_ITERM* t : m_iterms) {
    if (!t) return "a RAM block has no absent inputs";
    if (!is_clock_port_type(t->get_port_type())) ++inputs;
  }
  const bool clock_ports = uses_clock_ports();
  for (unsigned t : k_clock_port_types) {
    const unsigned c = count(t);
    if (c > 1) return "has " + std::to_string(c) + " inputs of clock port type " + std::to_string(t) + " where one is the most";
    // The guards are read only in the clock-port form, so enables without a clock port would have
    // no effect.
    if (c && !clock_ports) return "has clock enables of clock ports but no clock port";
  }
  // The mode flags exist for ports 0 and 1 only; a third port would read all of its flags as
  // clear.
  if (clock_ports && (nw > 2 || m_read_ports.size() > 2))
    return "with clock ports has at most two write and two read ports";
  // The known types already have their exact counts, so a different total means a terminal of some
  // other type. One write and one read port with 8-bit words and 4 address bits need (1 + 4 + 16)
  // + (4 + 4) = 29.
  if (inputs != nw * (1 + m_abits + 2 * m_width) + m_read_ports.size() * (4 + m_abits))
    return "has inputs of port types a RAM block does not have";
  if (get_output_count() != m_read_ports.size() * m_width)
    return "has " + std::to_string(get_output_count()) + " outputs where its read ports need " +
           std::to_string(m_read_ports.size() * m_width);
  for (const CDB_SGATE_OTERM* o : m_oterms)
    if (!o || o->get_port_type() != CDB_RAM_OPORT_RD_DATA) return "a RAM block's outputs are its read data";
  // The clocks of clocked ports and the addresses are driven or tied.
  for (size_t p = 0; p < nw; ++p) {
    // The port's own clock terminal still exists in this form, as the counts above demand, but
    // write_clock passes over it, so a signal there would be ignored.
    if (clock_ports && port_iterm(CDB_RAM_IPORT_WR_CLK, static_cast<unsigned>(p))->is_connected())
      return "with clock ports leaves the clock of write port " + std::to_string(p) + " unconnected";
    const CDB_SGATE_ITERM* clk = write_clock(static_cast<unsigned>(p));
    // An unclocked port may leave its clock open.
    if (m_write_ports[p].m_clocked && !(clk && clk->is_connected()))
      return "the clock of write port " + std::to_string(p) + " is neither driven nor tied";
  }
  for (size_t p = 0; p < m_read_ports.size(); ++p) {
    if (clock_ports && port_iterm(CDB_RAM_IPORT_RD_CLK, static_cast<unsigned>(p))->is_connected())
      return "with clock ports leaves the clock of read port " + std::to_string(p) + " unconnected";
    const CDB_SGATE_ITERM* clk = read_clock(static_cast<unsigned>(p));
    if (m_read_ports[p].m_clocked && !(clk && clk->is_connected()))
      return "the clock of read port " + std::to_string(p) + " is neither driven nor tied";
  }
  return "";
}

CDB_SGATE_NODE* CDB_SGATE_WYSIWYG_RAM_BLOCK::clone_node_shape() const {
  auto* copy = new CDB_SGATE_WYSIWYG_RAM_BLOCK(m_name.c_str(), m_width, m_size, m_abits, m_offset);
  // The constructor filled the contents with 'x' through set_shape, so they are copied after it.
  // copy_base_to then makes the terminals without connections, which clone_node adds.
  copy->m_init = m_init;
  copy->m_write_ports = m_write_ports;
  copy->m_read_ports = m_read_ports;
  copy->set_lut_mask(get_lut_mask());
  for (unsigned m : get_modes()) copy->set_mode(m);
  copy->m_power_up = m_power_up;
  copy->m_merge_setting = m_merge_setting;
  for (unsigned p = 0; p < 2; ++p)
    for (unsigned w = 0; w < 2; ++w) copy->m_ram_flags[p][w] = m_ram_flags[p][w];
  copy_base_to(copy);
  return copy;
}

// Each port has 128 flags in two 64-bit words: flag 70 is bit 6 of word 1. A flag or port out of
// range reads as clear here, while set_ram_mode asserts.
bool CDB_SGATE_WYSIWYG_RAM_BLOCK::ram_mode_is(unsigned flag, unsigned port) const {
  if (flag >= 128 || port > 1) return false;
  return (m_ram_flags[port][flag / 64] >> (flag % 64)) & 1;
}

void CDB_SGATE_WYSIWYG_RAM_BLOCK::set_ram_mode(unsigned flag, unsigned port, bool on) {
  CDB_ASSERT(flag < 128 && port <= 1);
  const uint64_t bit = uint64_t(1) << (flag % 64);
  uint64_t& word = m_ram_flags[port][flag / 64];
  word = on ? (word | bit) : (word & ~bit);
}

// The sgate type alone does not prove the class, so the cell's own is_ram() is asked before the
// downcast. Null gives null.
CDB_SGATE_WYSIWYG_RAM_BLOCK* cdb_cast_to_ram_block(CDB_SGATE_NODE* n) {
  if (!n || !n->is_wysiwyg() || n->get_sgate_type() != CDB_SGATE_RAM_ENUM) return nullptr;
  auto* w = static_cast<CDB_SGATE_WYSIWYG*>(n);
  return w->is_ram() ? static_cast<CDB_SGATE_WYSIWYG_RAM_BLOCK*>(w) : nullptr;
}

const CDB_SGATE_WYSIWYG_RAM_BLOCK* cdb_cast_to_ram_block(const CDB_SGATE_NODE* n) {
  return cdb_cast_to_ram_block(const_cast<CDB_SGATE_NODE*>(n));
}
