// Black boxes: instances of modules the netlist does not hold, kept with their ports, parameters
// and attributes so that the writers give them back as they came.
#include "cdb_sgate_sys.h"

CDB_SGATE_BLACK_BOX::CDB_SGATE_BLACK_BOX(const char* instance, const std::string& module)
    : CDB_SGATE_WYSIWYG(instance, CDB_WYS_BLACK_BOX_TYPE, CDB_SGATE_WYSIWYG_OTHER_ENUM), m_module(module) {
  m_attr[0] |= 0x08;    // the sweep keeps it
  m_merge_setting = 2;  // never merged with another black box
}

// The new terminals go after those already on the same side, so a port's bits form one unbroken
// run from m_first. Inputs and outputs count apart: input a of width 2, output y of width 1, then
// input b of width 3 start at 0, 0 and 2. The returned reference points into m_ports and may
// dangle after the next call.
CDB_BLACK_BOX_PORT& CDB_SGATE_BLACK_BOX::add_port(const std::string& name, bool output, unsigned width) {
  CDB_BLACK_BOX_PORT p;
  p.m_name = name;
  p.m_output = output;
  p.m_width = width;
  p.m_first = output ? get_output_count() : get_input_count();
  for (unsigned b = 0; b < width; ++b) {
    if (output) create_output_term(DB_OPORT_GENERIC0);
    else create_input_term(DB_IPORT_GENERIC);
  }
  m_ports.push_back(std::move(p));
  return m_ports.back();
}

static const CDB_BLACK_BOX_PORT* cdb_black_box_port_of(const std::vector<CDB_BLACK_BOX_PORT>& ports, bool output,
                                                       unsigned index, unsigned* bit) {
  // Testing index >= m_first first keeps the unsigned subtraction from wrapping. Index 4 in a port
  // that starts at 2 with width 3 gives bit 2. A port of width 0 matches no index.
  for (const CDB_BLACK_BOX_PORT& p : ports)
    if (p.m_output == output && index >= p.m_first && index - p.m_first < p.m_width) {
      if (bit) *bit = index - p.m_first;
      return &p;
    }
  // On a miss *bit keeps the caller's value.
  return nullptr;
}

const CDB_BLACK_BOX_PORT* CDB_SGATE_BLACK_BOX::port_of_input(unsigned index, unsigned* bit) const {
  return cdb_black_box_port_of(m_ports, false, index, bit);
}
const CDB_BLACK_BOX_PORT* CDB_SGATE_BLACK_BOX::port_of_output(unsigned index, unsigned* bit) const {
  return cdb_black_box_port_of(m_ports, true, index, bit);
}

std::string CDB_SGATE_BLACK_BOX::bit_name(const CDB_BLACK_BOX_PORT& port, unsigned bit) const {
  std::string s = get_name() + "." + port.m_name;
  if (port.m_width != 1) s += "[" + std::to_string(bit) + "]";
  return s;
}

std::string CDB_SGATE_BLACK_BOX::check_shape() const {
  if (m_module.empty()) return "the black box names no module";
  if (get_name().empty()) return "the black box has no instance name";
  // The terminal index at which the next port must start, per direction: m_output picks slot 0 for
  // inputs and 1 for outputs.
  unsigned next[2] = {0, 0};
  for (size_t i = 0; i < m_ports.size(); ++i) {
    const CDB_BLACK_BOX_PORT& p = m_ports[i];
    for (size_t j = 0; j < i; ++j)
      if (m_ports[j].m_name == p.m_name) return "port '" + p.m_name + "' is given twice";
    if (p.m_first != next[p.m_output])
      return "port '" + p.m_name + "' does not start at the next " + (p.m_output ? "output" : "input") +
             " terminal";
    // m_kept is either empty or holds one character per bit. Inputs may take '.', 'x' and 'z';
    // outputs also '0' and '1'.
    if (!p.m_kept.empty() && p.m_kept.size() != p.m_width)
      return "port '" + p.m_name + "' keeps constants for " + std::to_string(p.m_kept.size()) + " of its " +
             std::to_string(p.m_width) + " bits";
    for (char c : p.m_kept)
      if (c != '.' && c != 'x' && c != 'z' && (!p.m_output || (c != '0' && c != '1')))
        return "port '" + p.m_name + "' keeps the constant '" + std::string(1, c) + "', which its direction cannot take";
    next[p.m_output] += p.m_width;
  }
  // The loop has shown that the ports follow one another without gaps or overlaps, so equal totals
  // mean that every terminal belongs to a port.
  if (next[0] != get_input_count())
    return "its ports hold " + std::to_string(next[0]) + " input bits, but it has " +
           std::to_string(get_input_count()) + " input terminals";
  if (next[1] != get_output_count())
    return "its ports hold " + std::to_string(next[1]) + " output bits, but it has " +
           std::to_string(get_output_count()) + " output terminals";
  for (unsigned i = 0; i < get_input_count(); ++i)
    if (!get_input_term(i)) return "input " + std::to_string(i) + " is absent";
  return "";
}

CDB_SGATE_NODE* CDB_SGATE_BLACK_BOX::clone_node_shape() const {
  CDB_SGATE_BLACK_BOX* copy = new CDB_SGATE_BLACK_BOX(m_name.c_str(), m_module);
  // The ports are copied as records with their m_first, not through add_port, which would create
  // terminals as well.
  copy->m_ports = m_ports;
  copy->m_params = m_params;
  copy->m_attrs = m_attrs;
  copy->m_declared = m_declared;
  copy->m_power_up = m_power_up;
  copy->m_merge_setting = m_merge_setting;
  copy_base_to(copy);
  return copy;
}

const CDB_SGATE_BLACK_BOX* cdb_cast_to_black_box(const CDB_SGATE_NODE* n) {
  // Neither static cast below checks the type at run time, so these tests must come first.
  if (!n || !n->is_wysiwyg() || n->get_sgate_type() != CDB_SGATE_WYSIWYG_OTHER_ENUM) return nullptr;
  auto* w = static_cast<const CDB_SGATE_WYSIWYG*>(n);
  return w->get_wysiwyg_type() == CDB_WYS_BLACK_BOX_TYPE ? static_cast<const CDB_SGATE_BLACK_BOX*>(w) : nullptr;
}

CDB_SGATE_BLACK_BOX* cdb_cast_to_black_box(CDB_SGATE_NODE* n) {
  return const_cast<CDB_SGATE_BLACK_BOX*>(cdb_cast_to_black_box(static_cast<const CDB_SGATE_NODE*>(n)));
}
