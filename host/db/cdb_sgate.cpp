// The netlist database: terminals, nodes, operators, LUT masks and netlists.
#include "cdb_sgate_sys.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <tuple>
#include <unordered_map>

#include "cdb_component.h"
#include "cdb_high_speed.h"

// ---------------------------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------------------------

std::string HDB_INSTANCE_NAME::get_leaf() const {
  size_t p = m_text.rfind('|');
  return p == std::string::npos ? m_text : m_text.substr(p + 1);
}

std::unique_ptr<HDB_INSTANCE_NAME> HDB_INSTANCE_NAME::get_group() const {
  // A bus bit ends in "[<digits>]" after a non-empty stem within its last component.
  const size_t n = m_text.size();
  if (n < 4 || m_text[n - 1] != ']') return nullptr;
  size_t open = m_text.rfind('[');
  if (open == std::string::npos || open + 2 > n - 1) return nullptr;
  for (size_t i = open + 1; i + 1 < n; ++i)
    if (!std::isdigit(static_cast<unsigned char>(m_text[i]))) return nullptr;
  size_t bar = m_text.rfind('|');
  if (open == 0 || (bar != std::string::npos && open <= bar + 1)) return nullptr;
  return std::make_unique<HDB_INSTANCE_NAME>(m_text.substr(0, open));
}

std::string HDB_INSTANCE_NAME::get_short_hpath() const {
  std::string out;
  out.reserve(m_text.size());
  size_t start = 0;
  while (true) {
    size_t bar = m_text.find('|', start);
    size_t end = bar == std::string::npos ? m_text.size() : bar;
    size_t colon = m_text.rfind(':', end == 0 ? 0 : end - 1);
    size_t from = colon != std::string::npos && colon >= start && colon + 1 < end ? colon + 1 : start;
    out.append(m_text, from, end - from);
    if (bar == std::string::npos) break;
    out += '|';
    start = bar + 1;
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// LUT masks
// ---------------------------------------------------------------------------------------------

unsigned CDB_LUTMASK::max_num_inputs = 6;

static const uint64_t k_input_pattern[6] = {
    0xAAAAAAAAAAAAAAAAull, 0xCCCCCCCCCCCCCCCCull, 0xF0F0F0F0F0F0F0F0ull,
    0xFF00FF00FF00FF00ull, 0xFFFF0000FFFF0000ull, 0xFFFFFFFF00000000ull,
};

uint64_t CDB_LUTMASK::replicate(uint64_t value, unsigned n) {
  if (n >= 6) return value;
  unsigned bits = 1u << n;
  value &= (1ull << bits) - 1;
  for (unsigned w = bits; w < 64; w *= 2) value |= value << w;
  return value;
}

void CDB_LUTMASK::set_value(unsigned num_inputs, uint64_t value) {
  CDB_ASSERT(num_inputs <= CDB_LUTMASK_MAX_INPUTS);
  m_num_inputs = static_cast<uint8_t>(num_inputs);
  m_value = replicate(value, num_inputs);
}

void CDB_LUTMASK::set_num_inputs(unsigned n) { set_value(n, m_value); }

CDB_LUTMASK CDB_LUTMASK::imask(unsigned n, unsigned i) {
  CDB_ASSERT(i < 6);
  return CDB_LUTMASK(n, k_input_pattern[i]);
}
CDB_LUTMASK CDB_LUTMASK::get_vcc_mask(unsigned n) { return CDB_LUTMASK(n, ~0ull); }
CDB_LUTMASK CDB_LUTMASK::get_gnd_mask(unsigned n) { return CDB_LUTMASK(n, 0); }

static unsigned max_inputs(const CDB_LUTMASK& a, const CDB_LUTMASK& b) {
  return std::max(a.get_num_inputs(), b.get_num_inputs());
}
CDB_LUTMASK CDB_LUTMASK::operator~() const { return CDB_LUTMASK(m_num_inputs, ~m_value); }
CDB_LUTMASK CDB_LUTMASK::operator&(const CDB_LUTMASK& o) const {
  return CDB_LUTMASK(max_inputs(*this, o), m_value & o.m_value);
}
CDB_LUTMASK CDB_LUTMASK::operator|(const CDB_LUTMASK& o) const {
  return CDB_LUTMASK(max_inputs(*this, o), m_value | o.m_value);
}
CDB_LUTMASK CDB_LUTMASK::operator^(const CDB_LUTMASK& o) const {
  return CDB_LUTMASK(max_inputs(*this, o), m_value ^ o.m_value);
}
bool CDB_LUTMASK::operator==(const CDB_LUTMASK& o) const { return m_value == o.m_value; }

void CDB_LUTMASK::invert_input(unsigned i) {
  CDB_ASSERT(i < 6);
  uint64_t m = k_input_pattern[i];
  unsigned s = 1u << i;
  m_value = ((m_value & m) >> s) | ((m_value & ~m) << s);
}
bool CDB_LUTMASK::is_independent_of(unsigned i) const {
  CDB_ASSERT(i < 6);
  uint64_t m = k_input_pattern[i];
  unsigned s = 1u << i;
  return ((m_value & m) >> s) == (m_value & ~m);
}
void CDB_LUTMASK::make_independent_of(unsigned i) {
  CDB_ASSERT(i < 6);
  uint64_t hi = m_value & k_input_pattern[i];
  m_value = hi | (hi >> (1u << i));
}
void CDB_LUTMASK::make_independent_of_bar(unsigned i) {
  CDB_ASSERT(i < 6);
  uint64_t lo = m_value & ~k_input_pattern[i];
  m_value = lo | (lo << (1u << i));
}
std::string CDB_LUTMASK::get_string_value() const {
  unsigned digits = m_num_inputs >= 2 ? (1u << m_num_inputs) / 4 : 1;
  uint64_t v = m_num_inputs >= 6 ? m_value : (m_value & ((1ull << (1u << m_num_inputs)) - 1));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*llX", static_cast<int>(digits),
                static_cast<unsigned long long>(v));
  return buf;
}

// Every edit the topological order depends on moves the netlist's edit count on.
static void cdb_note_edit(const CDB_SGATE_NODE* node) {
  if (node && node->get_netlist()) node->get_netlist()->note_edit(const_cast<CDB_SGATE_NODE*>(node));
}

// ---------------------------------------------------------------------------------------------
// Input terminals
// ---------------------------------------------------------------------------------------------

CDB_SGATE_ITERM::~CDB_SGATE_ITERM() {
  if (m_source) m_source->unlink(this);
}

void CDB_SGATE_ITERM::mark_dirty() {
  if (m_node && m_node->get_netlist()) {
    m_node->get_netlist()->set_dirty();
    m_node->get_netlist()->mark_sweep_candidate(m_node);
  }
}

void CDB_SGATE_ITERM::set_inverted(bool inv) {
  m_flags = inv ? static_cast<uint8_t>(m_flags | 1u) : static_cast<uint8_t>(m_flags & ~1u);
}

void CDB_SGATE_ITERM::set_vcc() {
  if (m_source) m_source->unlink(this);
  m_tied = true;
  set_inverted(false);
  mark_dirty();
}

void CDB_SGATE_ITERM::set_gnd() {
  if (m_source) m_source->unlink(this);
  m_tied = true;
  set_inverted(true);
  mark_dirty();
}

void CDB_SGATE_ITERM::disconnect_from_source(int) {
  if (m_source) m_source->unlink(this);
  m_tied = false;
  mark_dirty();
}

void CDB_SGATE_ITERM::insert_fanin(CDB_SGATE_OTERM* source) {
  CDB_ASSERT(source != nullptr);
  if (m_source == source) return;
  if (m_source) m_source->unlink(this);
  m_tied = false;
  source->link(this);
  mark_dirty();
}

bool cdb_is_parent_connected(const CDB_SGATE_ITERM* iterm) {
  return iterm && iterm->is_connected();
}

// ---------------------------------------------------------------------------------------------
// Output terminals
// ---------------------------------------------------------------------------------------------

CDB_SGATE_OTERM::~CDB_SGATE_OTERM() {
  CDB_SGATE_ITERM* t = m_first;
  while (t) {
    CDB_SGATE_ITERM* n = t->m_next;
    t->m_source = nullptr;
    t->m_prev = t->m_next = nullptr;
    t->m_tied = false;
    cdb_note_edit(t->m_node);
    t = n;
  }
  m_first = m_last = nullptr;
  m_fanout_count = 0;
}

// A connection counts as an edit of the netlist that holds the fanout node: that is the netlist
// whose order the connection constrains.
void CDB_SGATE_OTERM::link(CDB_SGATE_ITERM* t) {
  cdb_note_edit(t->m_node);
  t->m_source = this;
  t->m_prev = m_last;
  t->m_next = nullptr;
  if (m_last) m_last->m_next = t;
  else m_first = t;
  m_last = t;
  ++m_fanout_count;
}

void CDB_SGATE_OTERM::unlink(CDB_SGATE_ITERM* t) {
  CDB_ASSERT(t->m_source == this);
  cdb_note_edit(t->m_node);
  // The driver may have lost its last fanout.
  if (m_node && m_node->get_netlist()) m_node->get_netlist()->mark_sweep_candidate(m_node);
  if (t->m_prev) t->m_prev->m_next = t->m_next;
  else m_first = t->m_next;
  if (t->m_next) t->m_next->m_prev = t->m_prev;
  else m_last = t->m_prev;
  t->m_prev = t->m_next = nullptr;
  t->m_source = nullptr;
  --m_fanout_count;
}

std::vector<CDB_SGATE_ITERM*> CDB_SGATE_OTERM::get_fanout_vector() const {
  std::vector<CDB_SGATE_ITERM*> v;
  v.reserve(m_fanout_count);
  for (CDB_SGATE_ITERM* t = m_first; t; t = t->m_next) v.push_back(t);
  return v;
}

void CDB_SGATE_OTERM::insert_fanout(CDB_SGATE_ITERM* iterm) {
  CDB_ASSERT(iterm != nullptr);
  if (iterm->m_source != this) {
    if (iterm->m_source) iterm->m_source->unlink(iterm);
    iterm->m_tied = false;
    link(iterm);
  }
  iterm->set_inverted(false);
  iterm->mark_dirty();
}

void CDB_SGATE_OTERM::delete_fanout(CDB_SGATE_ITERM* iterm, bool) {
  CDB_ASSERT(iterm != nullptr && iterm->m_source == this);
  unlink(iterm);
  iterm->m_tied = false;
  iterm->mark_dirty();
}

void CDB_SGATE_OTERM::adopt_fanouts(CDB_SGATE_OTERM* other, bool invert) {
  CDB_ASSERT(other != nullptr);
  if (other == this) {
    if (invert)
      for (CDB_SGATE_ITERM* t = m_first; t; t = t->m_next) t->toggle_inverted();
    return;
  }
  CDB_SGATE_ITERM* t = other->m_first;
  bool any = t != nullptr;
  while (t) {
    CDB_SGATE_ITERM* n = t->m_next;
    other->unlink(t);
    link(t);
    if (invert) t->toggle_inverted();
    t = n;
  }
  if (any && m_node && m_node->get_netlist()) m_node->get_netlist()->set_dirty();
}

void CDB_SGATE_OTERM::set_all_fanouts_constant(bool value) {
  // Each fanout keeps seeing the value through its own inversion: an uninverted fanout is tied
  // to the value itself, an inverted one to its complement.
  CDB_SGATE_ITERM* t = m_first;
  while (t) {
    CDB_SGATE_ITERM* n = t->m_next;
    bool sees = value != t->is_inverted();
    t->set_constant(sees);
    t = n;
  }
}

void CDB_SGATE_OTERM::move_invert_to_fanouts() {
  if (!is_inverted()) return;
  set_inverted(false);
  for (CDB_SGATE_ITERM* t = m_first; t; t = t->m_next) t->toggle_inverted();
}

void CDB_SGATE_OTERM::set_port_type(unsigned t) {
  if (m_port_type == t) return;
  m_port_type = static_cast<uint16_t>(t);
  cdb_note_edit(m_node);
}

void CDB_SGATE_OTERM::set_rank(uint32_t r) {
  m_rank = r;
  cdb_note_edit(m_node);
}

uint32_t CDB_SGATE_OTERM::get_rank(bool allow_unset) const {
  if (!allow_unset && m_rank == UINT_MAX)
    MSG_INTERNAL_ERROR::report("m_rank != UINT_MAX", "CDB", "cdb_sgate_sys", __LINE__);
  return m_rank;
}

void CDB_SGATE_OTERM::set_instance_name(const std::string& text) {
  m_instance_name = text.empty() ? nullptr : std::make_unique<HDB_INSTANCE_NAME>(text);
}

std::string CDB_SGATE_OTERM::get_string_hpath() const {
  if (m_instance_name) return m_instance_name->get_string();
  if (m_node) return m_node->get_string_hpath();
  return "";
}

// ---------------------------------------------------------------------------------------------
// Nodes
// ---------------------------------------------------------------------------------------------

CDB_SGATE_NODE::CDB_SGATE_NODE(CDB_SGATE_TYPE type, const char* name)
    : m_type(type), m_name(name ? name : "") {}

namespace {
CDB_NODE_DELETION_HOOK s_deletion_hook = nullptr;
void* s_deletion_context = nullptr;
}  // namespace

void cdb_set_node_deletion_hook(CDB_NODE_DELETION_HOOK hook, void* context) {
  s_deletion_hook = hook;
  s_deletion_context = context;
}

CDB_NODE_DELETION_HOOK cdb_get_node_deletion_hook(void** context) {
  if (context) *context = s_deletion_context;
  return s_deletion_hook;
}

CDB_SGATE_NODE::~CDB_SGATE_NODE() {
  if (s_deletion_hook) s_deletion_hook(this, s_deletion_context);
  if (m_netlist && m_slot) {
    m_netlist->m_nodes.erase_slot(m_slot);
    m_slot = nullptr;
    m_netlist->count_node_out(this);
    m_netlist->forget_rank_work(this);
    m_netlist->forget_sweep_work(this);
    m_netlist->mark_fanout_ranks_stale(this);
    ++m_netlist->m_edit_count;
  }
  for (CDB_SGATE_ITERM* t : m_iterms) delete t;
  for (CDB_SGATE_OTERM* t : m_oterms) delete t;
}

CDB_SGATE_WYSIWYG* CDB_SGATE_NODE::cast_to_wysiwyg() {
  return is_wysiwyg() ? static_cast<CDB_SGATE_WYSIWYG*>(this) : nullptr;
}

CDB_SGATE_ITERM* CDB_SGATE_NODE::create_input_term(unsigned port_type) {
  CDB_SGATE_ITERM* t = new CDB_SGATE_ITERM(this);
  t->set_port_type(port_type);
  insert_unordered_fanin_term(t);
  return t;
}

void CDB_SGATE_NODE::set_input_term(CDB_SGATE_ITERM* iterm, unsigned i) {
  CDB_ASSERT(iterm != nullptr);
  if (m_iterms.size() <= i) m_iterms.resize(i + 1);
  CDB_SGATE_ITERM* old = m_iterms[i];
  if (old == iterm) return;
  if (old) {
    if (CDB_SGATE_OPERATOR* op = cast_to_operator()) op->forget_terminal(old);
    delete old;
  }
  m_iterms[i] = iterm;
  iterm->set_my_node(this);
  iterm->set_port_index(i);
  cdb_note_edit(this);
}

void CDB_SGATE_NODE::insert_unordered_fanin_term(CDB_SGATE_ITERM* iterm) {
  CDB_ASSERT(iterm != nullptr);
  cdb_note_edit(this);
  iterm->set_my_node(this);
  iterm->set_port_index(static_cast<unsigned>(m_iterms.size()));
  m_iterms.push_back(iterm);
}

CDB_SGATE_ITERM* CDB_SGATE_NODE::insert_unordered_fanin(CDB_SGATE_OTERM* source, bool invert) {
  CDB_SGATE_ITERM* t = create_input_term();
  if (source) source->insert_fanout(t);
  else t->set_vcc();
  t->set_inverted(invert);
  return t;
}

void CDB_SGATE_NODE::remove_unordered_fanin_term(CDB_SGATE_ITERM* iterm) {
  CDB_ASSERT(iterm != nullptr && iterm->get_my_node() == this);
  unsigned i = iterm->get_port_index();
  CDB_ASSERT(i < m_iterms.size() && m_iterms[i] == iterm);
  m_iterms.erase_at(i);
  for (unsigned k = i; k < m_iterms.size(); ++k)
    if (m_iterms[k]) m_iterms[k]->set_port_index(k);
  if (CDB_SGATE_OPERATOR* op = cast_to_operator()) op->forget_terminal(iterm);
  if (m_netlist) {
    m_netlist->set_dirty();
    m_netlist->note_edit(this);
  }
  delete iterm;
}

CDB_SGATE_OTERM* CDB_SGATE_NODE::create_output_term(unsigned port_type) {
  CDB_SGATE_OTERM* t = new CDB_SGATE_OTERM(this);
  t->set_port_type(port_type);
  insert_unordered_fanout_term(t);
  return t;
}

void CDB_SGATE_NODE::insert_unordered_fanout_term(CDB_SGATE_OTERM* oterm) {
  CDB_ASSERT(oterm != nullptr);
  cdb_note_edit(this);
  oterm->set_my_node(this);
  oterm->set_port_index(static_cast<unsigned>(m_oterms.size()));
  m_oterms.push_back(oterm);
  if (m_netlist && m_netlist->m_info_allocate) m_netlist->m_info_allocate(oterm);
}

void CDB_SGATE_NODE::remove_unordered_fanout_term(CDB_SGATE_OTERM* oterm) {
  CDB_ASSERT(oterm != nullptr && oterm->get_my_node() == this);
  unsigned i = oterm->get_port_index();
  CDB_ASSERT(i < m_oterms.size() && m_oterms[i] == oterm);
  m_oterms.erase_at(i);
  for (unsigned k = i; k < m_oterms.size(); ++k)
    if (m_oterms[k]) m_oterms[k]->set_port_index(k);
  if (CDB_SGATE_OPERATOR* op = cast_to_operator()) op->forget_terminal(oterm);
  if (m_netlist) {
    m_netlist->set_dirty();
    m_netlist->note_edit(this);
    if (m_netlist->m_info_remove) m_netlist->m_info_remove(oterm);
  }
  delete oterm;
}

unsigned CDB_SGATE_NODE::get_number_of_fanout() const {
  unsigned n = 0;
  for (CDB_SGATE_OTERM* t : m_oterms)
    if (t) n += t->get_fanout_count();
  return n;
}

void CDB_SGATE_NODE::set_instance_name(const std::string& text) {
  m_instance_name = text.empty() ? nullptr : std::make_unique<HDB_INSTANCE_NAME>(text);
}

std::string CDB_SGATE_NODE::get_string_hpath() const {
  if (m_instance_name) return m_instance_name->get_string();
  if (!m_name.empty() && m_name.back() != ' ' && m_name.back() != '~') return m_name;
  return "UID " + get_debug_name();
}

bool CDB_SGATE_NODE::is_wire(bool io_buffers) const {
  switch (m_type) {
    case CDB_SGATE_BUFFER_ENUM:
      return m_iterms.size() == 1;
    case CDB_SGATE_IO_BUFFER_ENUM:
      return io_buffers && !is_wysiwyg() && m_iterms.size() == 1;
    case CDB_SGATE_COMB_ENUM:
      return m_iterms.size() == 1;
    case CDB_SGATE_TRI_BUS_ENUM: {
      if (m_iterms.size() == 1) return true;
      if (m_iterms.size() != 2 || m_oterms.size() != 1 || !m_oterms[0]) return false;
      // The second driver must be the bus's own value coming back: from the bus itself, or from a
      // bidirectional pin that the bus drives.
      const CDB_SGATE_OTERM* out = m_oterms[0];
      for (const CDB_SGATE_ITERM* t : m_iterms) {
        const CDB_SGATE_OTERM* src = t ? t->get_source() : nullptr;
        if (!src) continue;
        if (src == out) return true;
        const CDB_SGATE_NODE* pin = src->get_my_node();
        if (pin->get_sgate_type() != CDB_SGATE_IO_ENUM ||
            static_cast<const CDB_SGATE_IO*>(pin)->get_io_type() != CDB_IO_BIDIR)
          continue;
        const CDB_SGATE_ITERM* pin_in = pin->get_input_term(0);
        if (pin_in && pin_in->get_source() == out) return true;
      }
      return false;
    }
    default:
      return false;
  }
}

const char* CDB_SGATE_NODE::get_type_name() const {
  switch (m_type) {
    case CDB_SGATE_BUFFER_ENUM: return "BUFFER";
    case CDB_SGATE_COMB_ENUM: return "COMB";
    case CDB_SGATE_DFF_ENUM: return "DFF";
    case CDB_SGATE_IO_ENUM: return "IO";
    case CDB_SGATE_IO_BUFFER_ENUM: return "IO_BUFFER";
    case CDB_SGATE_LUT_ENUM: return "LUT";
    case CDB_SGATE_STATE_ENUM: return "STATE";
    case CDB_SGATE_MUX_ENUM: return "MUX21";
    case CDB_SGATE_CSUM_ENUM: return "CSUM";
    case CDB_SGATE_TRI_BUS_ENUM: return "TRI_BUS";
    case CDB_SGATE_LATCH_ENUM: return "LATCH";
    case CDB_SGATE_OPERATOR_ENUM: return "OPERATOR";
    case CDB_SGATE_RAM_ENUM: return "RAM";
    case CDB_SGATE_SYNCHRONOUS_RAM: return "SYNC_RAM";
    case CDB_SGATE_BOUNDARY_ENUM: return "BOUNDARY";
    default: return "SGATE";
  }
}

void CDB_SGATE_NODE::copy_base_to(CDB_SGATE_NODE* copy) const {
  copy->m_node_flags = m_node_flags;
  copy->m_attr[0] = m_attr[0];
  copy->m_attr[1] = m_attr[1];
  copy->m_lut_flags = m_lut_flags;
  copy->m_name = m_name;
  // Terminals index for index; constructor-made terminals of the copy are replaced.
  for (CDB_SGATE_ITERM* t : copy->m_iterms) delete t;
  for (CDB_SGATE_OTERM* t : copy->m_oterms) delete t;
  copy->m_iterms.clear();
  copy->m_oterms.clear();
  for (unsigned i = 0; i < m_iterms.size(); ++i) {
    CDB_SGATE_ITERM* src = m_iterms[i];
    if (!src) {
      copy->m_iterms.push_back(nullptr);
      continue;
    }
    CDB_SGATE_ITERM* t = new CDB_SGATE_ITERM(copy);
    t->set_port_type(src->get_port_type());
    t->set_inverted(src->is_inverted());
    t->set_port_index(i);
    copy->m_iterms.push_back(t);
  }
  for (unsigned i = 0; i < m_oterms.size(); ++i) {
    CDB_SGATE_OTERM* src = m_oterms[i];
    CDB_SGATE_OTERM* t = new CDB_SGATE_OTERM(copy);
    t->set_port_type(src->get_port_type());
    t->set_inverted(src->is_inverted());
    t->set_port_index(i);
    copy->m_oterms.push_back(t);
  }
}

CDB_SGATE_NODE* CDB_SGATE_NODE::clone_node_shape() const {
  CDB_SGATE_NODE* copy = new CDB_SGATE_NODE(m_type, m_name.c_str());
  copy_base_to(copy);
  return copy;
}

CDB_SGATE_NODE* CDB_SGATE_NODE::clone_node(int, CDB_SGATE_NODE** clone, int) const {
  CDB_SGATE_NODE* copy = clone_node_shape();
  for (unsigned i = 0; i < m_iterms.size(); ++i) {
    CDB_SGATE_ITERM* src = m_iterms[i];
    CDB_SGATE_ITERM* dst = copy->m_iterms[i];
    if (!src || !dst) continue;
    if (src->get_source()) dst->insert_fanin(src->get_source());
    else if (src->is_tied()) dst->set_vcc();
    dst->set_inverted(src->is_inverted());
  }
  copy->m_source_node = const_cast<CDB_SGATE_NODE*>(this);
  if (clone) *clone = copy;
  return copy;
}

CDB_SGATE_SIMPLE::CDB_SGATE_SIMPLE(CDB_SGATE_TYPE type, const char* name, unsigned inputs,
                                   unsigned outputs)
    : CDB_SGATE_NODE(type, name) {
  for (unsigned i = 0; i < inputs; ++i) create_input_term();
  for (unsigned i = 0; i < outputs; ++i) create_output_term();
}
CDB_SGATE_NODE* CDB_SGATE_SIMPLE::clone_node_shape() const {
  CDB_SGATE_SIMPLE* copy = new CDB_SGATE_SIMPLE(m_type, m_name.c_str(), 0, 0);
  copy->m_kind_byte = m_kind_byte;
  copy_base_to(copy);
  return copy;
}

// Comb gates ------------------------------------------------------------------------------------

CDB_SGATE_COMB::CDB_SGATE_COMB(const char* name, CDB_COMB_TYPE comb_type, bool)
    : CDB_SGATE_NODE(CDB_SGATE_COMB_ENUM, name) {
  set_comb_type(comb_type);
  create_output_term();
}

void CDB_SGATE_COMB::demorgan() {
  const CDB_COMB_TYPE type = get_comb_type();
  if (type != CDB_COMB_AND && type != CDB_COMB_OR) return;
  set_comb_type(type == CDB_COMB_AND ? CDB_COMB_OR : CDB_COMB_AND);
  for (CDB_SGATE_ITERM* t : m_iterms)
    if (t) t->toggle_inverted();
  for (CDB_SGATE_OTERM* t : m_oterms)
    if (t) t->toggle_inverted();
}

void CDB_SGATE_COMB::sort_inputs() {
  auto key = [](const CDB_SGATE_ITERM* t) {
    uint64_t src = 0;
    if (t->get_source()) {
      src = (uint64_t(t->get_source()->get_my_node()->get_id()) << 17) |
            (uint64_t(t->get_source()->get_port_index()) << 1);
    }
    return std::make_tuple(t->get_source() ? 1 : 0, src, t->is_inverted() ? 1 : 0);
  };
  std::vector<CDB_SGATE_ITERM*> v(m_iterms.begin(), m_iterms.end());
  std::stable_sort(v.begin(), v.end(),
                   [&](CDB_SGATE_ITERM* a, CDB_SGATE_ITERM* b) { return key(a) < key(b); });
  for (unsigned i = 0; i < v.size(); ++i) {
    m_iterms[i] = v[i];
    v[i]->set_port_index(i);
  }
}

CDB_SGATE_ITERM* CDB_SGATE_COMB::add_unordered_fanin_from_oterm(unsigned port_type, bool invert,
                                                                CDB_SGATE_OTERM* source) {
  CDB_SGATE_ITERM* t = create_input_term(port_type);
  if (source) source->insert_fanout(t);
  else t->set_vcc();
  t->set_inverted(invert);
  return t;
}

CDB_SGATE_ITERM* CDB_SGATE_COMB::add_unordered_fanin_from_comb(unsigned port_type, bool invert,
                                                               CDB_SGATE_COMB* source) {
  return add_unordered_fanin_from_oterm(port_type, invert, source ? source->get_output_term(0) : nullptr);
}

const char* CDB_SGATE_COMB::get_type_name() const {
  switch (get_comb_type()) {
    case CDB_COMB_AND: return "AND";
    case CDB_COMB_OR: return "OR";
    case CDB_COMB_XOR: return "XOR";
    default: return "INV";
  }
}

CDB_SGATE_NODE* CDB_SGATE_COMB::clone_node_shape() const {
  CDB_SGATE_COMB* copy = new CDB_SGATE_COMB(m_name.c_str(), get_comb_type());
  copy_base_to(copy);
  return copy;
}

// LUTs, MUXes, pins, buffers, registers, carry-sum buffers ------------------------------------------

unsigned& CDB_SGATE_LUT::m_num_inputs = CDB_LUTMASK::max_num_inputs;

CDB_SGATE_LUT::CDB_SGATE_LUT(const char* name, const CDB_LUTMASK& mask)
    : CDB_SGATE_NODE(CDB_SGATE_LUT_ENUM, name), m_mask(mask) {
  create_output_term();
}
CDB_SGATE_NODE* CDB_SGATE_LUT::clone_node_shape() const {
  CDB_SGATE_LUT* copy = new CDB_SGATE_LUT(m_name.c_str(), m_mask);
  copy_base_to(copy);
  return copy;
}

CDB_SGATE_MUX::CDB_SGATE_MUX(const char* name) : CDB_SGATE_NODE(CDB_SGATE_MUX_ENUM, name) {
  for (int i = 0; i < 3; ++i) create_input_term();
  create_output_term();
}
CDB_SGATE_NODE* CDB_SGATE_MUX::clone_node_shape() const {
  CDB_SGATE_MUX* copy = new CDB_SGATE_MUX(m_name.c_str());
  copy_base_to(copy);
  return copy;
}

CDB_SGATE_IO::CDB_SGATE_IO(const char* name, CDB_IO_TYPE io_type)
    : CDB_SGATE_NODE(CDB_SGATE_IO_ENUM, name), m_io_type(io_type) {
  if (io_type == CDB_IO_INPUT || io_type == CDB_IO_BIDIR) create_output_term();
  if (io_type == CDB_IO_OUTPUT || io_type == CDB_IO_BIDIR) create_input_term();
}
CDB_SGATE_NODE* CDB_SGATE_IO::clone_node_shape() const {
  CDB_SGATE_IO* copy = new CDB_SGATE_IO(m_name.c_str(), m_io_type);
  copy->m_pin_flags = m_pin_flags;
  copy_base_to(copy);
  return copy;
}

CDB_SGATE_BUFFER::CDB_SGATE_BUFFER(const char* name, unsigned buffer_type, bool)
    : CDB_SGATE_NODE(CDB_SGATE_BUFFER_ENUM, name), m_buffer_type(static_cast<uint8_t>(buffer_type)) {
  create_input_term();
  create_output_term();
}
CDB_SGATE_NODE* CDB_SGATE_BUFFER::clone_node_shape() const {
  CDB_SGATE_BUFFER* copy = new CDB_SGATE_BUFFER(m_name.c_str(), m_buffer_type);
  copy_base_to(copy);
  return copy;
}

CDB_SGATE_DFF::CDB_SGATE_DFF(const char* name) : CDB_SGATE_NODE(CDB_SGATE_DFF_ENUM, name) {
  for (unsigned i = 0; i < CDB_DFF_NUM_INPUTS; ++i) create_input_term();
  create_output_term();
}
void CDB_SGATE_DFF::set_power_up_high(bool high) {
  m_power_up = high ? (m_power_up | PWRUP_HIGH) : (m_power_up & ~PWRUP_HIGH);
  m_power_up |= PWRUP_HAS_SETTING;
}
void CDB_SGATE_DFF::set_power_up_dont_care(bool dc) {
  m_power_up = dc ? (m_power_up | PWRUP_DONT_CARE) : (m_power_up & ~PWRUP_DONT_CARE);
}
CDB_SGATE_NODE* CDB_SGATE_DFF::clone_node_shape() const {
  CDB_SGATE_DFF* copy = new CDB_SGATE_DFF(m_name.c_str());
  copy->m_power_up = m_power_up;
  copy->m_control = m_control;
  copy->m_merge_setting = m_merge_setting;
  copy_base_to(copy);
  return copy;
}

CDB_SGATE_CSUM::CDB_SGATE_CSUM(const char* name) : CDB_SGATE_NODE(CDB_SGATE_CSUM_ENUM, name) {
  create_input_term();
  create_input_term();
  create_output_term();
  create_output_term();
}
CDB_SGATE_NODE* CDB_SGATE_CSUM::clone_node_shape() const {
  CDB_SGATE_CSUM* copy = new CDB_SGATE_CSUM(m_name.c_str());
  copy_base_to(copy);
  return copy;
}

// ---------------------------------------------------------------------------------------------
// Operators
// ---------------------------------------------------------------------------------------------

const CDB_OPER_PORT_LAYOUT& cdb_oper_port_layout(unsigned kind) {
  using P = CDB_OPER_PORT_TYPE;
  constexpr uint8_t I = CDB_OPER_PORT_DIR_IN, O = CDB_OPER_PORT_DIR_OUT;
  static const CDB_OPER_PORT_LAYOUT add = {5, {P::CDB_OPER_PORT_TYPE_CIN, 1, 2, 3, 4}, {I, I, I, O, O}};
  static const CDB_OPER_PORT_LAYOUT addsub = {6, {0, 1, 2, 3, 4, 6}, {I, I, I, O, O, I}};
  static const CDB_OPER_PORT_LAYOUT binary = {3, {1, 2, 3}, {I, I, O}};
  static const CDB_OPER_PORT_LAYOUT shift = {4, {0, 1, 3, 5}, {I, I, O, I}};
  static const CDB_OPER_PORT_LAYOUT compare = {4, {0, 1, 2, 3}, {I, I, I, O}};
  static const CDB_OPER_PORT_LAYOUT decode = {2, {1, 3}, {I, O}};
  static const CDB_OPER_PORT_LAYOUT busmux = {4, {1, 2, 3, 7}, {I, I, O, I}};
  switch (kind) {
    case CDB_OPER_ADDITION: return add;
    case CDB_OPER_ADDSUB: return addsub;
    case CDB_OPER_SHIFT_LEFT:
    case CDB_OPER_SHIFT_RIGHT:
    case CDB_OPER_ROTATE_LEFT:
    case CDB_OPER_ROTATE_RIGHT: return shift;
    case CDB_OPER_LESS_THAN:
    case CDB_OPER_EQUAL: return compare;
    case CDB_OPER_DECODE: return decode;
    case CDB_OPER_BUSMUX: return busmux;
    default: return binary;
  }
}

bool cdb_oper_kind_has_function(unsigned kind) {
  switch (kind) {
    case CDB_OPER_ADDITION: case CDB_OPER_MULTIPLY: case CDB_OPER_DIVIDE: case CDB_OPER_MODULO:
    case CDB_OPER_SHIFT_LEFT: case CDB_OPER_SHIFT_RIGHT: case CDB_OPER_ROTATE_LEFT:
    case CDB_OPER_ROTATE_RIGHT: case CDB_OPER_LESS_THAN: case CDB_OPER_MUX: case CDB_OPER_SELECT:
    case CDB_OPER_DECODE: case CDB_OPER_ADDSUB: case CDB_OPER_BUSMUX: case CDB_OPER_CHOICE:
    case CDB_OPER_EQUAL:
      return true;
    default:
      return false;
  }
}

const char* cdb_oper_kind_name(unsigned kind) {
  switch (kind) {
    case CDB_OPER_ADDITION: return "ADD";
    case CDB_OPER_MULTIPLY: return "MULT";
    case CDB_OPER_DIVIDE: return "DIV";
    case CDB_OPER_MODULO: return "MOD";
    case CDB_OPER_SHIFT_LEFT: return "SHL";
    case CDB_OPER_SHIFT_RIGHT: return "SHR";
    case CDB_OPER_ROTATE_LEFT: return "ROL";
    case CDB_OPER_ROTATE_RIGHT: return "ROR";
    case CDB_OPER_LESS_THAN: return "LESS_THAN";
    case CDB_OPER_MUX: return "MUX";
    case CDB_OPER_SELECT: return "SELECT";
    case CDB_OPER_DECODE: return "DECODE";
    case CDB_OPER_ADDSUB: return "ADDSUB";
    case CDB_OPER_BUSMUX: return "BUSMUX";
    case CDB_OPER_CHOICE: return "CHOICE";
    case CDB_OPER_EQUAL: return "EQUAL";
    case CDB_OPER_KIND_18: return "OP18";
    case CDB_OPER_KIND_19: return "OP19";
    default: return "OP";
  }
}

CDB_SGATE_ITERM* CDB_SGATE_OPER_PORT_ENTRY::get_iterm(unsigned i) const {
  if (m_dir != CDB_OPER_PORT_DIR_IN || i >= m_bits.size()) return nullptr;
  return static_cast<CDB_SGATE_ITERM*>(m_bits[i]);
}

CDB_SGATE_OTERM* CDB_SGATE_OPER_PORT_ENTRY::get_oterm(unsigned i) const {
  if (m_dir != CDB_OPER_PORT_DIR_OUT || i >= m_bits.size()) return nullptr;
  return static_cast<CDB_SGATE_OTERM*>(m_bits[i]);
}

void CDB_SGATE_OPER_PORT_ENTRY::set_iterm(unsigned i, CDB_SGATE_ITERM* t) {
  CDB_ASSERT(m_dir == CDB_OPER_PORT_DIR_IN);
  CDB_ASSERT(i <= m_bits.size());
  if (i == m_bits.size()) m_bits.push_back(nullptr);
  CDB_SGATE_ITERM* old = static_cast<CDB_SGATE_ITERM*>(m_bits[i]);
  if (old == t) return;
  m_bits[i] = t;
  if (old) {
    old->disconnect_from_source();
    m_owner->remove_unordered_fanin_term(old);
  }
  if (!t) return;
  const auto& list = m_owner->iterms();
  unsigned idx = t->get_port_index();
  bool present = t->get_my_node() == m_owner && idx < list.size() && list[idx] == t;
  if (!present) m_owner->insert_unordered_fanin_term(t);
}

void CDB_SGATE_OPER_PORT_ENTRY::set_oterm(unsigned i, CDB_SGATE_OTERM* t) {
  CDB_ASSERT(m_dir == CDB_OPER_PORT_DIR_OUT);
  CDB_ASSERT(i <= m_bits.size());
  if (i == m_bits.size()) m_bits.push_back(nullptr);
  CDB_SGATE_OTERM* old = static_cast<CDB_SGATE_OTERM*>(m_bits[i]);
  if (old == t) return;
  m_bits[i] = t;
  if (old) m_owner->remove_unordered_fanout_term(old);
  if (!t) return;
  const auto& list = m_owner->oterms();
  unsigned idx = t->get_port_index();
  bool present = t->get_my_node() == m_owner && idx < list.size() && list[idx] == t;
  if (!present) m_owner->insert_unordered_fanout_term(t);
}

CDB_SGATE_ITERM* CDB_SGATE_OPER_PORT_ENTRY::create_iterm(unsigned i) {
  CDB_SGATE_ITERM* t = new CDB_SGATE_ITERM(m_owner);
  t->set_port_type(m_type);
  t->set_port_index(UINT32_MAX);
  set_iterm(i, t);
  return t;
}

CDB_SGATE_OTERM* CDB_SGATE_OPER_PORT_ENTRY::create_oterm(unsigned i) {
  CDB_SGATE_OTERM* t = new CDB_SGATE_OTERM(m_owner);
  t->set_port_type(m_type);
  t->set_port_index(UINT32_MAX);
  set_oterm(i, t);
  return t;
}

void CDB_SGATE_OPER_PORT_ENTRY::drop_high_bit() {
  if (m_bits.empty()) return;
  void* top = m_bits.back();
  m_bits.pop_back();
  if (!top) return;
  if (m_dir == CDB_OPER_PORT_DIR_IN) {
    auto* t = static_cast<CDB_SGATE_ITERM*>(top);
    t->disconnect_from_source();
    m_owner->remove_unordered_fanin_term(t);
  } else {
    m_owner->remove_unordered_fanout_term(static_cast<CDB_SGATE_OTERM*>(top));
  }
}

void CDB_SGATE_OPER_PORT_ENTRY::forget(void* term) {
  for (auto& b : m_bits)
    if (b == term) b = nullptr;
}

CDB_SGATE_OPERATOR::CDB_SGATE_OPERATOR(const char* name, unsigned kind)
    : CDB_SGATE_NODE(CDB_SGATE_OPERATOR_ENUM, name), m_kind(kind) {
  m_counted_kind = static_cast<uint8_t>(kind < 255 ? kind : 255);
  const CDB_OPER_PORT_LAYOUT& layout = cdb_oper_port_layout(kind);
  for (unsigned i = 0; i < layout.count; ++i)
    m_ports.push_back(new CDB_SGATE_OPER_PORT_ENTRY(this, layout.types[i],
                                                    static_cast<CDB_OPER_PORT_DIR>(layout.dirs[i])));
}

CDB_SGATE_OPERATOR::~CDB_SGATE_OPERATOR() {
  for (CDB_SGATE_OPER_PORT_ENTRY* p : m_ports) delete p;
  m_ports.clear();
}

CDB_SGATE_OPER_PORT_ENTRY* CDB_SGATE_OPERATOR::get_port(unsigned port_type) const {
  for (CDB_SGATE_OPER_PORT_ENTRY* p : m_ports)
    if (p->get_type() == port_type) return p;
  return nullptr;
}

CDB_SGATE_OPER_PORT_ENTRY* CDB_SGATE_OPERATOR::add_port(unsigned port_type, CDB_OPER_PORT_DIR dir) {
  if (CDB_SGATE_OPER_PORT_ENTRY* p = get_port(port_type)) return p;
  m_ports.push_back(new CDB_SGATE_OPER_PORT_ENTRY(this, port_type, dir));
  return m_ports.back();
}

void CDB_SGATE_OPERATOR::swap_port_a_b() {
  CDB_SGATE_OPER_PORT_ENTRY* a = get_port(CDB_OPER_PORT_TYPE_A);
  CDB_SGATE_OPER_PORT_ENTRY* b = get_port(CDB_OPER_PORT_TYPE_B);
  if (!a || !b) return;
  std::swap(a->m_bits, b->m_bits);
  for (void* t : a->m_bits)
    if (t) static_cast<CDB_SGATE_ITERM*>(t)->set_port_type(CDB_OPER_PORT_TYPE_A);
  for (void* t : b->m_bits)
    if (t) static_cast<CDB_SGATE_ITERM*>(t)->set_port_type(CDB_OPER_PORT_TYPE_B);
}

void CDB_SGATE_OPERATOR::forget_terminal(void* term) {
  for (CDB_SGATE_OPER_PORT_ENTRY* p : m_ports) p->forget(term);
}

const char* CDB_SGATE_OPERATOR::get_type_name() const { return cdb_oper_kind_name(m_kind); }

CDB_SGATE_NODE* CDB_SGATE_OPERATOR::clone_node_shape() const {
  CDB_SGATE_OPERATOR* copy = new CDB_SGATE_OPERATOR(m_name.c_str(), m_kind);
  copy->m_signed = m_signed;
  copy->m_partition = m_partition;
  copy->m_attribute = m_attribute;
  copy->m_dedicated_hardware = m_dedicated_hardware;
  copy->m_sel_none_dont_care = m_sel_none_dont_care;
  copy_base_to(copy);
  for (CDB_SGATE_OPER_PORT_ENTRY* p : copy->m_ports) delete p;
  copy->m_ports.clear();
  for (CDB_SGATE_OPER_PORT_ENTRY* p : m_ports) {
    auto* q = new CDB_SGATE_OPER_PORT_ENTRY(copy, p->get_type(), p->get_dir());
    for (void* b : p->m_bits) {
      if (!b) {
        q->m_bits.push_back(nullptr);
      } else if (p->get_dir() == CDB_OPER_PORT_DIR_IN) {
        q->m_bits.push_back(copy->m_iterms[static_cast<CDB_SGATE_ITERM*>(b)->get_port_index()]);
      } else {
        q->m_bits.push_back(copy->m_oterms[static_cast<CDB_SGATE_OTERM*>(b)->get_port_index()]);
      }
    }
    copy->m_ports.push_back(q);
  }
  return copy;
}

// ---------------------------------------------------------------------------------------------
// WYSIWYG cells (their functions and kind predicates live with the cell definitions)
// ---------------------------------------------------------------------------------------------

bool CDB_SGATE_WYSIWYG::s_use_true_wys_flow = false;

CDB_SGATE_WYSIWYG::CDB_SGATE_WYSIWYG(const char* name, unsigned wysiwyg_type, CDB_SGATE_TYPE sgate_type)
    : CDB_SGATE_NODE(sgate_type, name), m_wys_type(wysiwyg_type) {}

void CDB_SGATE_WYSIWYG::set_mode(unsigned bit) {
  auto it = std::lower_bound(m_modes.begin(), m_modes.end(), bit);
  if (it == m_modes.end() || *it != bit) m_modes.insert(it, bit);
}
void CDB_SGATE_WYSIWYG::clear_mode(unsigned bit) {
  auto it = std::lower_bound(m_modes.begin(), m_modes.end(), bit);
  if (it != m_modes.end() && *it == bit) m_modes.erase(it);
}
bool CDB_SGATE_WYSIWYG::mode_is_set(unsigned bit) const {
  return std::binary_search(m_modes.begin(), m_modes.end(), bit);
}

CDB_SGATE_ITERM* CDB_SGATE_WYSIWYG::get_iterm_by_type(unsigned port_type, unsigned index) const {
  for (CDB_SGATE_ITERM* t : m_iterms)
    if (t && t->get_port_type() == port_type && index-- == 0) return t;
  return nullptr;
}
CDB_SGATE_OTERM* CDB_SGATE_WYSIWYG::get_oterm_by_type(unsigned port_type, unsigned index) const {
  for (CDB_SGATE_OTERM* t : m_oterms)
    if (t && t->get_port_type() == port_type && index-- == 0) return t;
  return nullptr;
}
CDB_SGATE_ITERM* CDB_SGATE_WYSIWYG::fetch_create_iterm(unsigned port_type, unsigned index) {
  while (!get_iterm_by_type(port_type, index)) create_input_term(port_type);
  return get_iterm_by_type(port_type, index);
}
CDB_SGATE_OTERM* CDB_SGATE_WYSIWYG::fetch_create_oterm(unsigned port_type, unsigned index) {
  while (!get_oterm_by_type(port_type, index)) create_output_term(port_type);
  return get_oterm_by_type(port_type, index);
}

void CDB_SGATE_WYSIWYG::copy_flags_from_other_ff(const CDB_SGATE_NODE* reg) {
  if (!reg) return;
  if (reg->get_sgate_type() == CDB_SGATE_DFF_ENUM) {
    const auto* d = static_cast<const CDB_SGATE_DFF*>(reg);
    m_power_up = 0;
    if (d->powers_up_high()) m_power_up |= 0x02;
    if (d->power_up_dont_care()) m_power_up |= 0x04;
    if (d->has_power_up_setting()) m_power_up |= 0x08;
    m_merge_setting = d->m_merge_setting;
  } else if (reg->is_wysiwyg()) {
    const auto* w = static_cast<const CDB_SGATE_WYSIWYG*>(reg);
    m_power_up = w->m_power_up;
    m_merge_setting = w->m_merge_setting;
  }
}

CDB_SGATE_NODE* CDB_SGATE_WYSIWYG::clone_node_shape() const {
  CDB_SGATE_WYSIWYG* copy = new CDB_SGATE_WYSIWYG(m_name.c_str(), m_wys_type, m_type);
  copy->m_mask = m_mask;
  copy->m_modes = m_modes;
  copy->m_power_up = m_power_up;
  copy->m_merge_setting = m_merge_setting;
  copy_base_to(copy);
  return copy;
}

// ---------------------------------------------------------------------------------------------
// Dynamic flags
// ---------------------------------------------------------------------------------------------

uint32_t GEN_DYN_FLAG_MANAGER::create_flag(const char*) {
  // Bits 8-31 of the output-terminal flag word are free for named flags.
  for (unsigned b = 31; b >= 8; --b) {
    uint32_t m = 1u << b;
    if (!(m_used & m)) {
      m_used |= m;
      return m;
    }
  }
  MSG_INTERNAL_ERROR::report("free dynamic flag", "CDB", __FILE__, __LINE__);
}

void GEN_DYN_FLAG_MANAGER::destroy_flag(uint32_t flag) { m_used &= ~flag; }

// ---------------------------------------------------------------------------------------------
// Netlist
// ---------------------------------------------------------------------------------------------

CDB_SGATE_NETLIST::CDB_SGATE_NETLIST(const char* name) : m_name(name ? name : "") {}

CDB_SGATE_NETLIST::~CDB_SGATE_NETLIST() {
  delete m_high_speed_registers;
  reset_info_functions_and_delete();
  // Each node deletion keeps the fanout lists of the survivors consistent.
  std::vector<CDB_SGATE_NODE*> nodes = get_nodes();
  for (CDB_SGATE_NODE* n : nodes) {
    n->m_netlist = nullptr;
    n->m_slot = nullptr;
  }
  m_nodes.clear();
  for (CDB_SGATE_NODE* n : nodes) delete n;
}

std::vector<CDB_SGATE_NODE*> CDB_SGATE_NETLIST::get_nodes() const {
  std::vector<CDB_SGATE_NODE*> v;
  v.reserve(m_nodes.live_count());
  for (auto it = m_nodes.begin(); it != m_nodes.end(); ++it) v.push_back(*it);
  return v;
}

void CDB_SGATE_NETLIST::add_node(CDB_SGATE_NODE* node, bool) {
  CDB_ASSERT(node != nullptr && node->m_netlist == nullptr);
  // Ids run from 1 to 4294967294, so the counter never wraps onto ids in use.
  if (node->m_id == 0) {
    if (m_next_id == 0 || m_next_id == UINT32_MAX)
      MSG_INTERNAL_ERROR::report("The netlist has no node ids left", "CDB", __FILE__, __LINE__);
    node->m_id = m_next_id++;
  } else if (node->m_id == UINT32_MAX) {
    MSG_INTERNAL_ERROR::report("Node id 4294967295 is out of range", "CDB", __FILE__, __LINE__);
  } else if (node->m_id >= m_next_id) {
    m_next_id = node->m_id + 1;
  }
  node->m_netlist = this;
  node->m_slot = m_nodes.push_back(node);
  node->m_list_seq = m_next_list_seq++;
  node->m_bookkeeping = 0;
  count_node_in(node);
  if (m_info_allocate)
    for (CDB_SGATE_OTERM* o : node->m_oterms)
      if (o) m_info_allocate(o);
  m_dirty = true;
  note_edit(node);
  // Nodes of this netlist that the newcomer already drives now have it as a driver.
  mark_fanout_ranks_stale(node);
}

void CDB_SGATE_NETLIST::set_info_functions_and_allocate(CDB_INFO_FUNCTION allocate, CDB_INFO_FUNCTION remove) {
  m_info_allocate = allocate;
  m_info_remove = remove;
  if (!allocate) return;
  for (auto it = m_nodes.begin(); it != m_nodes.end(); ++it)
    for (CDB_SGATE_OTERM* o : (*it)->m_oterms)
      if (o) allocate(o);
}

void CDB_SGATE_NETLIST::reset_info_functions_and_delete() {
  if (m_info_remove)
    for (auto it = m_nodes.begin(); it != m_nodes.end(); ++it)
      for (CDB_SGATE_OTERM* o : (*it)->m_oterms)
        if (o) m_info_remove(o);
  m_info_allocate = nullptr;
  m_info_remove = nullptr;
}

void CDB_SGATE_NETLIST::delete_node(CDB_NODE_LIST_ITERATOR pos) {
  CDB_SGATE_NODE** slot = pos.slot();
  CDB_ASSERT(slot != nullptr);
  CDB_SGATE_NODE* node = *slot;
  const bool live = node != wtl_deleted_slot<CDB_SGATE_NODE>() && node;
  m_nodes.erase_slot(slot);
  if (live) count_node_out(node);
  if (live && node->m_slot == slot) {
    forget_rank_work(node);
    forget_sweep_work(node);
    mark_fanout_ranks_stale(node);
    node->m_netlist = nullptr;
    node->m_slot = nullptr;
    if (m_is_subnet) node->m_id = 0;
    ++m_edit_count;
  } else {
    note_edit();
  }
  m_dirty = true;
}

void CDB_SGATE_NETLIST::compact_ids_from(uint32_t first_id) {
  CDB_ASSERT(first_id != 0);
  std::vector<CDB_SGATE_NODE*> high;
  for (auto it = m_nodes.begin(); it != m_nodes.end(); ++it)
    if ((*it)->m_id >= first_id) high.push_back(*it);
  std::sort(high.begin(), high.end(), [](const CDB_SGATE_NODE* a, const CDB_SGATE_NODE* b) { return a->m_id < b->m_id; });
  uint32_t id = first_id;
  for (CDB_SGATE_NODE* n : high) n->m_id = id++;
  m_next_id = id;
}

void CDB_SGATE_NETLIST::unlink_node(CDB_SGATE_NODE* node) {
  CDB_ASSERT(node != nullptr && node->m_netlist == this);
  m_nodes.erase_slot(node->m_slot);
  count_node_out(node);
  forget_rank_work(node);
  forget_sweep_work(node);
  mark_fanout_ranks_stale(node);
  node->m_netlist = nullptr;
  node->m_slot = nullptr;
  m_dirty = true;
  ++m_edit_count;
}

void CDB_SGATE_NETLIST::destroy_node(CDB_SGATE_NODE* node) {
  if (m_info_remove)
    for (CDB_SGATE_OTERM* o : node->m_oterms)
      if (o) m_info_remove(o);
  unlink_node(node);
  delete node;
}

unsigned CDB_SGATE_NETLIST::get_gate_count() const {
  return static_cast<unsigned>(m_nodes.live_count()) - m_type_count[CDB_SGATE_IO_ENUM];
}

unsigned CDB_SGATE_NETLIST::input_size() const {
  return static_cast<unsigned>(get_input_pins().size());
}

std::vector<CDB_SGATE_IO*> CDB_SGATE_NETLIST::get_input_pins() const {
  std::vector<CDB_SGATE_IO*> v;
  for (auto it = m_nodes.begin(); it != m_nodes.end(); ++it)
    if (CDB_SGATE_IO* io = (*it)->cast_to_io())
      if (io->get_io_type() == CDB_IO_INPUT || io->get_io_type() == CDB_IO_BIDIR) v.push_back(io);
  return v;
}

std::vector<CDB_SGATE_IO*> CDB_SGATE_NETLIST::get_output_pins() const {
  std::vector<CDB_SGATE_IO*> v;
  for (auto it = m_nodes.begin(); it != m_nodes.end(); ++it)
    if (CDB_SGATE_IO* io = (*it)->cast_to_io())
      if (io->get_io_type() == CDB_IO_OUTPUT || io->get_io_type() == CDB_IO_BIDIR) v.push_back(io);
  return v;
}

void CDB_SGATE_NETLIST::clear_all_node_flags(uint32_t mask) {
  for (auto it = m_nodes.begin(); it != m_nodes.end(); ++it)
    for (CDB_SGATE_OTERM* t : (*it)->oterms())
      if (t) t->set_flags(t->get_flags() & ~(mask & ~1u));
}

void CDB_SGATE_NETLIST::garbage_collect(bool) {
  m_nodes.compact([](CDB_SGATE_NODE* n, CDB_SGATE_NODE** slot) { n->m_slot = slot; });
}

void garbage_collect(CDB_SGATE_NETLIST* netlist, bool b) {
  if (netlist) netlist->garbage_collect(b);
}

bool cdb_is_a_latch(const CDB_SGATE_NODE* n) { return n && n->get_sgate_type() == CDB_SGATE_LATCH_ENUM; }

bool cdb_is_sequential(const CDB_SGATE_NODE* n) {
  switch (n->get_sgate_type()) {
    case CDB_SGATE_DFF_ENUM:
    case CDB_SGATE_LATCH_ENUM:
    case CDB_SGATE_RAM_ENUM:
    case CDB_SGATE_SYNCHRONOUS_RAM:
    case CDB_SGATE_STATE_ENUM:
    case CDB_SGATE_COMPONENT_ENUM:
      return true;
    default:
      break;
  }
  // A black box's outputs do not follow its inputs within a cycle: they start paths.
  if (n->is_wysiwyg()) return static_cast<const CDB_SGATE_WYSIWYG*>(n)->is_ff() || cdb_cast_to_black_box(n);
  return false;
}

// Asks for the two cache lines of a node that walks read (kind, terminals, netlist, list place)
// ahead of their use.
static inline void cdb_prefetch_node(const CDB_SGATE_NODE* n) {
  const char* b = reinterpret_cast<const char*>(n);
  __builtin_prefetch(b);
  __builtin_prefetch(b + 64);
}

// Topological order of an acyclic netlist that keeps the list's own order where it can. The nodes
// without inputs (pins among them) and the sequential nodes come first, in list order; then a walk
// in list order places each other node when it comes to it, after placing first (depth first) the
// drivers in this netlist that are not placed yet. A list in this order comes out as it is, so the
// order of the nodes in memory, which follows the order the reader and the passes add them in,
// stays the order of the walks that follow: a breadth-first order (all nodes of one rank, then the
// next) sends every walk all over the netlist's memory. Ranks are set on the way. False when the
// drivers lead back to a node waiting for them (a combinational cycle); the order and the ranks
// are then unfinished.
static bool cdb_order_depth_first(const CDB_SGATE_NETLIST* nl, const std::vector<CDB_SGATE_NODE*>& nodes,
                                  std::vector<CDB_SGATE_NODE*>& order, uint32_t* max_rank) {
  // m_bookkeeping: 1 not placed yet, 2 waiting for its drivers, 0 placed.
  auto driver_in_here = [nl](const CDB_SGATE_ITERM* t) -> CDB_SGATE_NODE* {
    const CDB_SGATE_OTERM* s = t ? t->get_source() : nullptr;
    CDB_SGATE_NODE* d = s ? s->get_my_node() : nullptr;
    return d && d->get_netlist() == nl ? d : nullptr;
  };
  *max_rank = 0;
  auto place = [&](CDB_SGATE_NODE* n, uint32_t rank) {
    for (CDB_SGATE_OTERM* o : n->oterms())
      if (o) o->m_rank = rank;
    n->m_bookkeeping = 0;
    *max_rank = std::max(*max_rank, rank);
    order.push_back(n);
  };
  // Whether every in-netlist driver of n is placed; if so, *rank is one more than the highest of
  // their ranks (1 without drivers).
  auto ranked_by_placed_drivers = [&](const CDB_SGATE_NODE* n, uint32_t* rank) {
    for (const CDB_SGATE_ITERM* t : n->iterms()) {
      const CDB_SGATE_NODE* d = driver_in_here(t);
      if (!d) continue;
      if (d->m_bookkeeping != 0) return false;
      *rank = std::max(*rank, t->get_source()->m_rank + 1);
    }
    return true;
  };
  const size_t count = nodes.size();
  for (size_t i = 0; i < count; ++i) {
    if (i + 8 < count) cdb_prefetch_node(nodes[i + 8]);
    CDB_SGATE_NODE* n = nodes[i];
    n->m_bookkeeping = 1;
    if (n->get_input_count() == 0 || cdb_is_sequential(n)) place(n, 1);
  }
  std::vector<std::pair<CDB_SGATE_NODE*, unsigned>> stack;
  for (size_t i = 0; i < count; ++i) {
    // The walk waits for memory at every node, input and driver: each is fetched a few nodes
    // ahead, one link of the chain per stage (the stage reads what the stage before fetched).
    if (i + 12 < count) cdb_prefetch_node(nodes[i + 12]);
    if (i + 6 < count)
      for (const CDB_SGATE_ITERM* t : nodes[i + 6]->iterms())
        if (t) __builtin_prefetch(t);
    if (i + 3 < count)
      for (const CDB_SGATE_ITERM* t : nodes[i + 3]->iterms())
        if (t && t->get_source()) __builtin_prefetch(t->get_source());
    CDB_SGATE_NODE* n = nodes[i];
    if (n->m_bookkeeping == 0) continue;  // a source, or placed on the way to a node before it
    // Most nodes find every driver placed already: their rank follows in the same look at their
    // inputs.
    uint32_t rank = 1;
    if (ranked_by_placed_drivers(n, &rank)) {
      place(n, rank);
      continue;
    }
    stack.emplace_back(n, 0);
    n->m_bookkeeping = 2;
    while (!stack.empty()) {
      auto& [x, next_input] = stack.back();
      CDB_SGATE_NODE* waiting_for = nullptr;
      while (next_input < x->get_input_count() && !waiting_for) {
        CDB_SGATE_NODE* d = driver_in_here(x->iterms()[next_input++]);
        if (d && d->m_bookkeeping != 0) waiting_for = d;
      }
      if (waiting_for) {
        if (waiting_for->m_bookkeeping == 2) return false;
        waiting_for->m_bookkeeping = 2;
        stack.emplace_back(waiting_for, 0);
        continue;
      }
      // Every driver is placed: the rank follows from theirs.
      CDB_SGATE_NODE* done = x;
      stack.pop_back();
      uint32_t done_rank = 1;
      (void)ranked_by_placed_drivers(done, &done_rank);
      place(done, done_rank);
    }
  }
  return true;
}

// Topological order of the live nodes, depth first as above; on a combinational cycle, breadth
// first: sequential nodes and pins first, then every node after all nodes that drive it, nodes
// that become ready at the same time in list order, and the nodes on cycles last, in list order.
// Ranks are set on the way: 1 for sources, one more than the highest rank of the in-netlist
// drivers otherwise.
//
// The breadth-first computation classes each node sequential once, and the fanout lists are walked
// once: the connections that hold a combinational node back are copied into a flat list of list
// positions per driver (m_bookkeeping holds each node's position meanwhile and is set back to 0 as
// the node is placed). The pending-driver counts and the ranks offered by settled drivers are
// indexed by position, so a node's inputs are not walked at all unless it lies on a cycle. Returns
// the highest rank.
static uint32_t cdb_compute_order(const CDB_SGATE_NETLIST* nl, std::vector<CDB_SGATE_NODE*>& order, bool* cyclic) {
  std::vector<CDB_SGATE_NODE*> nodes = nl->get_nodes();
  const size_t count = nodes.size();
  order.clear();
  order.reserve(count);
  uint32_t depth_first_max_rank = 0;
  *cyclic = false;
  if (cdb_order_depth_first(nl, nodes, order, &depth_first_max_rank)) return depth_first_max_rank;
  // On a cycle: the breadth-first computation, which places the nodes on and behind it as well.
  order.clear();
  std::vector<uint8_t> sequential(count, 0);
  for (size_t i = 0; i < count; ++i) {
    if (i + 8 < count) cdb_prefetch_node(nodes[i + 8]);
    nodes[i]->m_bookkeeping = static_cast<uint32_t>(i);
    sequential[i] = cdb_is_sequential(nodes[i]);
  }
  std::vector<uint32_t> pending(count, 0);
  std::vector<uint32_t> first_edge(count + 1, 0);
  std::vector<uint32_t> edges;  // for each driver in turn, the positions of the nodes it holds back
  // Most nodes read two or three signals; counting the connections first would visit every output
  // terminal once more.
  edges.reserve(count * 3);
  for (size_t i = 0; i < count; ++i) {
    // The walk waits for memory at every node, output, fanout and fanout node: each is fetched
    // a few nodes ahead, one link of the chain per stage (the stage reads what the stage before
    // fetched). Of a fanout node the walk reads the netlist and the list position, which share
    // its second line.
    if (i + 12 < count) cdb_prefetch_node(nodes[i + 12]);
    if (i + 6 < count)
      for (const CDB_SGATE_OTERM* o : nodes[i + 6]->oterms())
        if (o) __builtin_prefetch(o);
    if (i + 3 < count)
      for (const CDB_SGATE_OTERM* o : nodes[i + 3]->oterms())
        if (o && o->first_fanout()) __builtin_prefetch(o->first_fanout());
    if (i + 1 < count)
      for (const CDB_SGATE_OTERM* o : nodes[i + 1]->oterms())
        if (o)
          for (const CDB_SGATE_ITERM* f = o->first_fanout(); f; f = f->next_fanout())
            if (const CDB_SGATE_NODE* m = f->get_my_node()) __builtin_prefetch(&m->m_bookkeeping);
    first_edge[i] = static_cast<uint32_t>(edges.size());
    for (CDB_SGATE_OTERM* o : nodes[i]->oterms()) {
      if (!o) continue;
      for (CDB_SGATE_ITERM* f = o->first_fanout(); f; f = f->next_fanout()) {
        const CDB_SGATE_NODE* m = f->get_my_node();
        if (!m || m->get_netlist() != nl || sequential[m->m_bookkeeping]) continue;
        edges.push_back(m->m_bookkeeping);
        ++pending[m->m_bookkeeping];
      }
    }
  }
  first_edge[count] = static_cast<uint32_t>(edges.size());
  std::vector<uint32_t> queue;
  queue.reserve(count);
  for (size_t i = 0; i < count; ++i)
    if (pending[i] == 0) queue.push_back(static_cast<uint32_t>(i));
  std::vector<uint32_t> offered(count, 1);  // 1 + the highest rank of a settled driver
  uint32_t max_rank = 0;
  // Every node is placed once, after the last use of its list position.
  auto place = [&](uint32_t i, uint32_t rank) {
    for (CDB_SGATE_OTERM* o : nodes[i]->oterms())
      if (o) o->m_rank = rank;
    nodes[i]->m_bookkeeping = 0;
    max_rank = std::max(max_rank, rank);
    order.push_back(nodes[i]);
  };
  for (size_t head = 0; head < queue.size(); ++head) {
    if (head + 10 < queue.size()) cdb_prefetch_node(nodes[queue[head + 10]]);
    if (head + 5 < queue.size())
      for (const CDB_SGATE_OTERM* o : nodes[queue[head + 5]]->oterms())
        if (o) __builtin_prefetch(o);
    const uint32_t i = queue[head];
    const uint32_t rank = offered[i];
    place(i, rank);
    for (uint32_t e = first_edge[i]; e < first_edge[i + 1]; ++e) {
      const uint32_t j = edges[e];
      offered[j] = std::max(offered[j], rank + 1);
      if (--pending[j] == 0) queue.push_back(j);
    }
  }
  // Nodes on or behind cycles, in list order, ranked after the drivers ranked so far.
  *cyclic = order.size() != count;
  if (order.size() != count) {
    for (size_t i = 0; i < count; ++i)
      if (pending[i] != 0)
        for (CDB_SGATE_OTERM* o : nodes[i]->oterms())
          if (o) o->m_rank = UINT_MAX;
    for (size_t i = 0; i < count; ++i) {
      if (pending[i] == 0) continue;
      uint32_t rank = 1;
      for (CDB_SGATE_ITERM* t : nodes[i]->iterms()) {
        CDB_SGATE_OTERM* s = t ? t->get_source() : nullptr;
        if (s && s->get_my_node() && s->get_my_node()->get_netlist() == nl && s->m_rank != UINT_MAX)
          rank = std::max(rank, s->m_rank + 1);
      }
      place(static_cast<uint32_t>(i), rank);
    }
  }
  return max_rank;
}

const std::vector<CDB_SGATE_NODE*>& CDB_SGATE_NETLIST::get_topological_order(uint32_t* max_rank) {
  if (m_order_edit_count != m_edit_count) {
    bool cyclic = false;
    m_order_max_rank = cdb_compute_order(this, m_order, &cyclic);
    m_order_edit_count = m_rank_edit_count = m_edit_count;
    clear_rank_work();
    // With cycles the ranks behind them follow the list order: only a full computation gets them.
    m_rank_full = m_rank_cyclic = cyclic;
  }
  if (max_rank) *max_rank = m_order_max_rank;
  return m_order;
}

void CDB_SGATE_NETLIST::note_edit(CDB_SGATE_NODE* node) {
  ++m_edit_count;
  mark_rank_stale(node);
  mark_sweep_candidate(node);
}

// The rank and sweep work lists: nodes listed once each (a node's mark is its position + 1, 0 when
// not listed), null entries for nodes that left. Past this many listed nodes a full computation or
// a visit of all costs less than the upkeep: the list is dropped and full is set.
static void cdb_work_list_forget(std::vector<CDB_SGATE_NODE*>& work, uint32_t CDB_SGATE_NODE::* mark,
                                 CDB_SGATE_NODE* node) {
  if (!(node->*mark)) return;
  work[node->*mark - 1] = nullptr;
  node->*mark = 0;
}

static void cdb_work_list_clear(std::vector<CDB_SGATE_NODE*>& work, uint32_t CDB_SGATE_NODE::* mark) {
  for (CDB_SGATE_NODE* n : work)
    if (n) n->*mark = 0;
  work.clear();
}

static void cdb_work_list_add(std::vector<CDB_SGATE_NODE*>& work, uint32_t CDB_SGATE_NODE::* mark, bool& full,
                              size_t live, CDB_SGATE_NODE* node) {
  if (work.size() > live / 2 + 1024) {
    cdb_work_list_clear(work, mark);
    full = true;
    return;
  }
  work.push_back(node);
  node->*mark = static_cast<uint32_t>(work.size());
}

void CDB_SGATE_NETLIST::mark_sweep_candidate(CDB_SGATE_NODE* node) {
  if (m_sweep_full || !node || node->m_netlist != this || !node->m_slot || node->m_sweep_work) return;
  cdb_work_list_add(m_sweep_work, &CDB_SGATE_NODE::m_sweep_work, m_sweep_full, m_nodes.live_count(), node);
}

void CDB_SGATE_NETLIST::forget_sweep_work(CDB_SGATE_NODE* node) {
  cdb_work_list_forget(m_sweep_work, &CDB_SGATE_NODE::m_sweep_work, node);
}

void CDB_SGATE_NETLIST::clear_sweep_work() { cdb_work_list_clear(m_sweep_work, &CDB_SGATE_NODE::m_sweep_work); }

void CDB_SGATE_NETLIST::mark_rank_stale(CDB_SGATE_NODE* node) {
  if (m_rank_full || !node || node->m_netlist != this || !node->m_slot || node->m_rank_work) return;
  cdb_work_list_add(m_rank_work, &CDB_SGATE_NODE::m_rank_work, m_rank_full, m_nodes.live_count(), node);
}

void CDB_SGATE_NETLIST::mark_fanout_ranks_stale(CDB_SGATE_NODE* node) {
  if (m_rank_full) return;
  for (CDB_SGATE_OTERM* o : node->m_oterms)
    if (o)
      for (CDB_SGATE_ITERM* f = o->first_fanout(); f; f = f->next_fanout())
        if (f->get_my_node() != node) mark_rank_stale(f->get_my_node());
}

void CDB_SGATE_NETLIST::forget_rank_work(CDB_SGATE_NODE* node) {
  cdb_work_list_forget(m_rank_work, &CDB_SGATE_NODE::m_rank_work, node);
}

void CDB_SGATE_NETLIST::clear_rank_work() { cdb_work_list_clear(m_rank_work, &CDB_SGATE_NODE::m_rank_work); }

// A node's rank by its drivers' present ranks: 1 when it is sequential or has no ranked driver in
// this netlist, else one more than its highest-ranked driver.
uint32_t CDB_SGATE_NETLIST::rank_from_drivers(const CDB_SGATE_NODE* n) const {
  uint32_t rank = 1;
  if (cdb_is_sequential(n)) return rank;
  for (const CDB_SGATE_ITERM* t : n->m_iterms) {
    const CDB_SGATE_OTERM* s = t ? t->get_source() : nullptr;
    const CDB_SGATE_NODE* d = s ? s->get_my_node() : nullptr;
    if (d && d->m_netlist == this && d->m_slot && s->m_rank != UINT_MAX) rank = std::max(rank, s->m_rank + 1);
  }
  return rank;
}

// Brings the ranks of the listed nodes, and of what they drive, up to date: a node's rank is 1
// when it is sequential or has no driver in this netlist, else one more than its highest-ranked
// driver. Every listed node is ranked again, and a node whose rank changes lists the combinational
// nodes it drives; on an acyclic netlist this ends with the ranks the full computation gives,
// whatever the visiting order. The visits go by the rank a node had when it was listed, lowest
// first (nodes without a rank before all): along every connection the ranks were last right for,
// the driver then comes before what it drives, so a node waits until its changed drivers are
// ranked and is mostly ranked once, even when a change spreads through most of the netlist (in
// the order of listing, a node is visited again as each of its drivers changes). Gives up (false)
// when the visits exceed the limit or a rank exceeds the node count (an edit that closed a
// combinational cycle brings either about), or when the search for the next waiting rank takes
// longer than the visits would; the ranks are then partly updated.
bool CDB_SGATE_NETLIST::update_ranks(size_t limit) {
  std::vector<std::vector<CDB_SGATE_NODE*>>& waiting = m_rank_waiting;
  size_t next = SIZE_MAX;  // the lowest rank that may have nodes waiting
  size_t top = 0;          // one past the highest rank that has had nodes waiting
  bool given_up = false;
  // A node without outputs holds no rank and passes none on: it is not visited.
  auto list = [&](CDB_SGATE_NODE* n) {
    for (const CDB_SGATE_OTERM* o : n->m_oterms) {
      if (!o) continue;
      const size_t rank = o->m_rank == UINT_MAX ? 0 : o->m_rank;
      if (rank > m_nodes.live_count() + 64) {
        given_up = true;
        return;
      }
      if (rank >= waiting.size()) waiting.resize(rank + 1);
      waiting[rank].push_back(n);
      n->m_rank_work = 1;
      next = std::min(next, rank);
      top = std::max(top, rank + 1);
      return;
    }
  };
  auto give_up = [&] {
    for (size_t r = 0; r < top && r < waiting.size(); ++r) {
      for (CDB_SGATE_NODE* n : waiting[r]) n->m_rank_work = 0;
      waiting[r].clear();
    }
    return false;
  };
  for (CDB_SGATE_NODE* n : m_rank_work)
    if (n) {
      n->m_rank_work = 0;
      if (!given_up) list(n);
    }
  m_rank_work.clear();
  size_t visits = 0, steps = 0;
  while (!given_up) {
    while (next < top && waiting[next].empty()) {
      ++next;
      if (++steps > 4 * limit) return give_up();
    }
    if (next >= top) break;
    CDB_SGATE_NODE* n = waiting[next].back();
    waiting[next].pop_back();
    n->m_rank_work = 0;
    if (++visits > limit) return give_up();
    const uint32_t rank = rank_from_drivers(n);
    bool changed = false;
    for (CDB_SGATE_OTERM* o : n->m_oterms)
      if (o && o->m_rank != rank) {
        o->m_rank = rank;
        changed = true;
      }
    if (!changed) continue;
    for (CDB_SGATE_OTERM* o : n->m_oterms)
      if (o)
        for (CDB_SGATE_ITERM* f = o->first_fanout(); f; f = f->next_fanout()) {
          CDB_SGATE_NODE* m = f->get_my_node();
          if (m && m->m_netlist == this && m->m_slot && !m->m_rank_work && !cdb_is_sequential(m)) list(m);
        }
  }
  if (given_up) return give_up();
  return true;
}

// Ranks every node of the list again from its drivers, in one walk in list order. A node is ranked
// after all of its drivers in this netlist: those behind it in the list are ranked first, on the
// way (depth first through the drivers that are not ranked yet; m_rank_work marks such a node 2
// while its drivers are ranked, then 1 until the walk reaches it). The list is mostly in
// topological order, so those are few. False, with every mark cleared, when the drivers lead back
// to a node waiting for them (itself included): a combinational cycle.
bool CDB_SGATE_NETLIST::rank_in_list_order() {
  clear_rank_work();
  std::vector<std::pair<CDB_SGATE_NODE*, unsigned>>& stack = m_rank_stack;
  std::vector<CDB_SGATE_NODE*>& early = m_rank_early;  // ranked before the walk reached them
  stack.clear();
  early.clear();
  uint64_t walked = 0;  // list sequence of the node the walk is at: every node before it is ranked
  auto ranked = [&](const CDB_SGATE_NODE* d) { return d->m_list_seq < walked || d->m_rank_work == 1; };
  auto in_here = [&](const CDB_SGATE_OTERM* s) -> CDB_SGATE_NODE* {
    CDB_SGATE_NODE* d = s ? s->get_my_node() : nullptr;
    return d && d->m_netlist == this && d->m_slot ? d : nullptr;
  };
  auto set_rank = [&](CDB_SGATE_NODE* n) {
    const uint32_t rank = rank_from_drivers(n);
    for (CDB_SGATE_OTERM* o : n->m_oterms)
      if (o) o->m_rank = rank;
  };
  // Each node is ranked from its drivers: its input terminals, their sources and the sources'
  // nodes, each found through the one before and on a large netlist rarely in the cache. They are
  // fetched in stages ahead of the walk (the walk changes no node's terminals and no list entry):
  // the terminals of the node k_far places ahead, the sources of the node k_mid places ahead, the
  // source nodes' second cache line (list place and netlist) of the node k_near places ahead. The
  // walk takes its nodes from the same look-ahead, one list iterator for both.
  constexpr unsigned k_far = 16, k_mid = 10, k_near = 5;
  CDB_SGATE_NODE* ahead[k_far] = {};
  auto far = m_nodes.begin();
  auto take_far = [&](unsigned place) {
    CDB_SGATE_NODE* a = nullptr;
    if (far != m_nodes.end()) a = *far++;
    ahead[place % k_far] = a;
    if (a)
      for (const CDB_SGATE_ITERM* t : a->m_iterms) __builtin_prefetch(t);
  };
  for (unsigned place = 0; place < k_far; ++place) take_far(place);
  for (unsigned place = 0;; ++place) {
    CDB_SGATE_NODE* n = ahead[place % k_far];
    if (!n) break;
    if (const CDB_SGATE_NODE* a = ahead[(place + k_near) % k_far])
      for (const CDB_SGATE_ITERM* t : a->m_iterms)
        if (t && t->get_source() && t->get_source()->get_my_node())
          __builtin_prefetch(reinterpret_cast<const char*>(t->get_source()->get_my_node()) + 64);
    if (const CDB_SGATE_NODE* a = ahead[(place + k_mid) % k_far])
      for (const CDB_SGATE_ITERM* t : a->m_iterms)
        if (t) __builtin_prefetch(t->get_source());
    take_far(place + k_far);
    walked = n->m_list_seq;
    if (n->m_rank_work == 1) {
      n->m_rank_work = 0;  // ranked on the way to a node before it; from here on its place says so
      continue;
    }
    // Most nodes find every driver ranked already: their rank follows in the same look at their
    // inputs.
    {
      const bool sequential = cdb_is_sequential(n);
      uint32_t rank = 1;
      bool waiting = false;
      if (!sequential) {
        for (const CDB_SGATE_ITERM* t : n->m_iterms) {
          const CDB_SGATE_OTERM* s = t ? t->get_source() : nullptr;
          const CDB_SGATE_NODE* d = in_here(s);
          if (!d) continue;
          if (!ranked(d)) {
            waiting = true;
            break;
          }
          if (s->m_rank != UINT_MAX) rank = std::max(rank, s->m_rank + 1);
        }
      }
      if (!waiting) {
        for (CDB_SGATE_OTERM* o : n->m_oterms)
          if (o) o->m_rank = rank;
        continue;
      }
    }
    stack.emplace_back(n, 0);
    n->m_rank_work = 2;
    while (!stack.empty()) {
      auto& [x, next_input] = stack.back();
      CDB_SGATE_NODE* waiting_for = nullptr;
      if (!cdb_is_sequential(x)) {
        while (next_input < x->m_iterms.size() && !waiting_for) {
          CDB_SGATE_ITERM* t = x->m_iterms[next_input++];
          CDB_SGATE_NODE* d = in_here(t ? t->get_source() : nullptr);
          if (d && !ranked(d)) waiting_for = d;
        }
      }
      if (waiting_for) {
        if (waiting_for->m_rank_work == 2) {  // back to a node on the way: a cycle
          for (auto& entry : stack) entry.first->m_rank_work = 0;
          for (CDB_SGATE_NODE* e : early) e->m_rank_work = 0;
          stack.clear();
          return false;
        }
        waiting_for->m_rank_work = 2;
        stack.emplace_back(waiting_for, 0);
        continue;
      }
      CDB_SGATE_NODE* done = x;
      stack.pop_back();
      set_rank(done);
      if (done == n) {
        done->m_rank_work = 0;
      } else {
        done->m_rank_work = 1;
        early.push_back(done);
      }
    }
  }
  return true;
}

// Small edits are followed from the edited nodes; past a sixteenth of the netlist, ranking every
// node in list order costs less (the list is mostly in topological order: sorted by it now and
// then, new nodes behind; a visit of the upkeep, through its lists by rank, costs about five nodes
// of that walk, and an upkeep that gives up has spent its visits for nothing). Cycles, or a list
// far from that order, take the full computation.
void CDB_SGATE_NETLIST::prepare_for_use() {
  if (m_rank_edit_count == m_edit_count) return;
  if ((!m_rank_full && update_ranks(m_nodes.live_count() / 16 + 64)) || (!m_rank_cyclic && rank_in_list_order())) {
    clear_rank_work();
    m_rank_full = false;
    m_rank_edit_count = m_edit_count;
    return;
  }
  (void)get_topological_order();
}

void CDB_SGATE_NETLIST::sort_by_dag_order(int) {
  std::vector<CDB_SGATE_NODE*> order = get_topological_order();
  m_nodes.clear();
  for (CDB_SGATE_NODE* n : order) {
    n->m_slot = m_nodes.push_back(n);
    n->m_list_seq = m_next_list_seq++;
  }
  // The list now is the order, and a computation on it gives the same order again (depth first,
  // every node's drivers are placed before the walk reaches it; breadth first, with cycles, the
  // sources come first in the same sequence, the queue then moves along the fanout lists alone,
  // and nodes on cycles follow in the same relative order), with the same ranks. The list moved,
  // so the count moves on, but the kept order stays valid. Ranks of an acyclic netlist do not
  // depend on the list order; with cycles every computation is a full one.
  ++m_edit_count;
  m_order_edit_count = m_edit_count;
  if (!m_rank_full) m_rank_edit_count = m_edit_count;
}

// Nodes the sweep never removes on its own.
static bool cdb_sweep_keeps(const CDB_SGATE_NODE* n) {
  switch (n->get_sgate_type()) {
    case CDB_SGATE_IO_ENUM:
    case CDB_SGATE_IO_BUFFER_ENUM:
    case CDB_SGATE_BOUNDARY_ENUM:
      return true;
    case CDB_SGATE_DFF_ENUM:
      return !static_cast<const CDB_SGATE_DFF*>(n)->prune_allowed();
    case CDB_SGATE_BUFFER_ENUM:
      // Observer buffers watch a signal on purpose: they have no fanout and stay.
      return static_cast<const CDB_SGATE_BUFFER*>(n)->get_buffer_type() == CDB_BUFFER_OBSERVER;
    default:
      break;
  }
  if (n->is_wysiwyg()) return (n->m_attr[0] & 0x08) != 0;
  return false;
}

// Folds the constant inputs of a comb gate. Returns true when the gate became a constant or a wire
// and has handed its fanouts on (it is then fanout-free). Fanout nodes that received constants are
// appended to work.
static bool cdb_fold_comb(CDB_SGATE_COMB* g, std::vector<CDB_SGATE_NODE*>& work) {
  CDB_SGATE_OTERM* out = g->get_single_oterm();
  if (!out || !out->has_fanout()) return false;
  const CDB_COMB_TYPE type = g->get_comb_type();
  const bool was_inv = out->is_inverted();
  bool out_inv = was_inv;
  bool constant = false, value = false;
  // Walk a copy: inputs are removed while we go.
  std::vector<CDB_SGATE_ITERM*> ins(g->iterms().begin(), g->iterms().end());
  for (CDB_SGATE_ITERM* t : ins) {
    if (!t || !t->is_vcc_or_gnd()) continue;
    bool v = t->is_vcc();
    if (type == CDB_COMB_AND || type == CDB_COMB_INV) {
      if (!v) {
        constant = true;
        value = (type == CDB_COMB_INV);
        break;
      }
      g->remove_unordered_fanin_term(t);
    } else if (type == CDB_COMB_OR) {
      if (v) {
        constant = true;
        value = true;
        break;
      }
      g->remove_unordered_fanin_term(t);
    } else {  // XOR: a VCC input inverts the result
      if (v) out_inv = !out_inv;
      g->remove_unordered_fanin_term(t);
    }
  }
  out->set_inverted(out_inv);
  unsigned n = g->get_input_count();
  if (!constant && n == 0) {
    constant = true;
    value = (type == CDB_COMB_AND);  // empty AND is 1; empty OR, XOR and NAND are 0
  }
  if (constant) {
    for (CDB_SGATE_ITERM* f : out->fanouts())
      if (f->get_my_node()) work.push_back(f->get_my_node());
    out->set_all_fanouts_constant(value != out_inv);
    return true;
  }
  if (n == 1) {
    CDB_SGATE_ITERM* in = g->get_input_term(0);
    CDB_SGATE_OTERM* src = in->get_source();
    if (!src || src == out) return false;
    bool inv = in->is_inverted() != out_inv;
    if (type == CDB_COMB_INV) inv = !inv;
    src->adopt_fanouts(out, inv);
    return true;
  }
  // An inversion the fold added goes to the fanouts: the passes after a sweep expect output
  // terminals without inversion.
  if (out_inv != was_inv) out->move_invert_to_fanouts();
  return false;
}

// Registers, buffers and cells are kept or not by attributes that change without an edit.
static bool cdb_kept_by_attribute(const CDB_SGATE_NODE* n) {
  const CDB_SGATE_TYPE t = n->get_sgate_type();
  return t == CDB_SGATE_DFF_ENUM || t == CDB_SGATE_BUFFER_ENUM || n->is_wysiwyg();
}

int CDB_SGATE_NETLIST::sweep() {
  // The nodes to visit, in list order: all of them, or those an edit since the last sweep may
  // have changed (with the fanout-free nodes kept by an attribute). The others would be left as
  // they are, so the visits and their order are those of a sweep of the whole netlist.
  std::vector<CDB_SGATE_NODE*> work;
  if (m_sweep_full) {
    work = get_nodes();
  } else {
    work.reserve(m_sweep_work.size());
    for (CDB_SGATE_NODE* n : m_sweep_work)
      if (n) work.push_back(n);
    std::sort(work.begin(), work.end(),
              [](const CDB_SGATE_NODE* a, const CDB_SGATE_NODE* b) { return a->m_list_seq < b->m_list_seq; });
  }
  clear_sweep_work();
  // Edits made by the sweep itself need no listing: it visits what they touch.
  m_sweep_full = true;
  std::vector<CDB_SGATE_NODE*> removed;
  std::vector<CDB_SGATE_NODE*> kept;
  int count = 0;
  while (!work.empty()) {
    CDB_SGATE_NODE* n = work.back();
    work.pop_back();
    if (n->m_netlist != this) continue;  // already removed, or not ours
    if (n->get_sgate_type() == CDB_SGATE_COMB_ENUM)
      cdb_fold_comb(static_cast<CDB_SGATE_COMB*>(n), work);
    if (n->has_fanout()) continue;
    if (cdb_sweep_keeps(n)) {
      if (cdb_kept_by_attribute(n)) kept.push_back(n);
      continue;
    }
    // Remove the node: its drivers may lose their last fanout.
    for (CDB_SGATE_ITERM* t : n->iterms()) {
      if (!t || !t->get_source()) continue;
      CDB_SGATE_NODE* d = t->get_source()->get_my_node();
      t->disconnect_from_source();
      if (d) work.push_back(d);
    }
    unlink_node(n);
    removed.push_back(n);
    ++count;
  }
  for (CDB_SGATE_NODE* n : removed) delete n;
  m_sweep_full = false;
  for (CDB_SGATE_NODE* n : kept) mark_sweep_candidate(n);
  m_dirty = false;
  return count;
}

bool CDB_SGATE_NETLIST::sweep_if_dirty() {
  if (!m_dirty) return false;
  sweep();
  return true;
}

// ---------------------------------------------------------------------------------------------
// Validity and statistics
// ---------------------------------------------------------------------------------------------

namespace {

const char* const k_oper_port_names[CDB_OPER_NUM_PORT_TYPES] = {"CIN", "A", "B", "O", "COUT", "DIST", "ADDSUB", "SEL"};

std::string cdb_port_name(unsigned type) {
  return type < CDB_OPER_NUM_PORT_TYPES ? k_oper_port_names[type] : std::to_string(type);
}

std::string cdb_node_text(const CDB_SGATE_NODE* n) {
  return "node UID " + n->get_debug_name() + " (" + n->get_type_name() + ")";
}

// The name pins are matched by (equivalence checks, netlist writers): the instance name, else the
// node's name, else its id.
std::string cdb_pin_match_name(const CDB_SGATE_NODE* n) {
  if (n->get_instance_name() && !n->get_instance_name()->get_string().empty())
    return n->get_instance_name()->get_string();
  if (!n->get_name().empty()) return n->get_name();
  return "UID " + n->get_debug_name();
}

// Inputs whose value reaches a register's output within the cycle: the asynchronous clear, set,
// load and load data.
bool cdb_is_async_register_input(unsigned i) {
  return i == CDB_DFF_ACLR || i == CDB_DFF_PRESET || i == CDB_DFF_ALOAD || i == CDB_DFF_ADATA;
}

// The register's asynchronous load can load: driven by a signal, or tied to 1.
bool cdb_dff_aload_in_use(const CDB_SGATE_NODE* dff) {
  const CDB_SGATE_ITERM* t = dff->get_input_term(CDB_DFF_ALOAD);
  return t && (t->get_source() || t->is_vcc());
}

// Input and output terminals a node kind must have: exactly `inputs` inputs (UINT_MAX: any number),
// every one present and connected from 0 to required_inputs - 1, and at least `outputs` outputs.
struct CDB_NODE_SHAPE {
  unsigned inputs;
  unsigned required_inputs;
  unsigned outputs;
};

bool cdb_node_shape(const CDB_SGATE_NODE* n, CDB_NODE_SHAPE* shape) {
  constexpr unsigned ANY = UINT_MAX;
  switch (n->get_sgate_type()) {
    case CDB_SGATE_IO_ENUM:
      switch (static_cast<const CDB_SGATE_IO*>(n)->get_io_type()) {
        case CDB_IO_INPUT: *shape = {0, 0, 1}; return true;
        case CDB_IO_OUTPUT: *shape = {1, 1, 0}; return true;
        case CDB_IO_BIDIR: *shape = {1, 1, 1}; return true;
        default: return false;
      }
    case CDB_SGATE_BUFFER_ENUM: *shape = {1, 1, 1}; return true;
    case CDB_SGATE_COMB_ENUM:
      *shape = {ANY, ANY, 1};
      return true;
    case CDB_SGATE_LUT_ENUM: *shape = {ANY, ANY, 1}; return true;
    case CDB_SGATE_MUX_ENUM: *shape = {3, 3, 1}; return true;
    case CDB_SGATE_CSUM_ENUM: *shape = {2, 2, 2}; return true;
    case CDB_SGATE_DFF_ENUM: *shape = {CDB_DFF_NUM_INPUTS, CDB_DFF_CLK + 1, 1}; return true;
    default: return false;
  }
}

// Every operator input bit is required except the carry-in (a missing one reads as GND).
bool cdb_input_required(const CDB_SGATE_NODE* n, unsigned i) {
  const CDB_SGATE_ITERM* t = n->get_input_term(i);
  if (n->get_sgate_type() == CDB_SGATE_OPERATOR_ENUM) return t && t->get_port_type() != CDB_OPER_PORT_TYPE_CIN;
  CDB_NODE_SHAPE shape;
  if (!cdb_node_shape(n, &shape)) return false;
  return i < shape.required_inputs;
}

std::string cdb_check_node_shape(const CDB_SGATE_NODE* n) {
  CDB_NODE_SHAPE shape;
  if (!cdb_node_shape(n, &shape)) return "";
  const unsigned ni = n->get_input_count(), no = n->get_output_count();
  auto plural = [](unsigned k, const char* what) {
    return std::to_string(k) + " " + what + (k == 1 ? "" : "s");
  };
  if (shape.inputs != UINT_MAX && ni != shape.inputs)
    return "has " + plural(ni, "input") + "; it takes " + std::to_string(shape.inputs);
  if (no < shape.outputs) return "has " + plural(no, "output") + "; it needs " + std::to_string(shape.outputs);
  // A register keeps all nine terminals; the other kinds have no holes in their input lists.
  for (unsigned i = 0; i < ni; ++i)
    if (!n->get_input_term(i)) return "input " + std::to_string(i) + " is absent";
  return "";
}

}  // namespace

std::string cdb_check_operator_ports(const CDB_SGATE_OPERATOR* op) {
  const unsigned kind = op->get_oper_type();
  const std::string kind_name = cdb_oper_kind_name(kind);
  const CDB_OPER_PORT_LAYOUT& layout = cdb_oper_port_layout(kind);
  unsigned width[CDB_OPER_NUM_PORT_TYPES] = {};
  bool present[CDB_OPER_NUM_PORT_TYPES] = {};
  for (const CDB_SGATE_OPER_PORT_ENTRY* p : op->port_entries()) {
    const unsigned t = p->get_type();
    unsigned k = 0;
    while (k < layout.count && layout.types[k] != t) ++k;
    if (k == layout.count) return "the " + kind_name + " operator has no " + cdb_port_name(t) + " port";
    if (layout.dirs[k] != p->get_dir())
      return "port " + cdb_port_name(t) + " of the " + kind_name + " operator is an " +
             (layout.dirs[k] == CDB_OPER_PORT_DIR_IN ? "input" : "output") + " port";
    if (present[t]) return "port " + cdb_port_name(t) + " is given twice";
    present[t] = true;
    width[t] = p->get_width();
  }
  using P = CDB_OPER_PORT_TYPE;
  const unsigned wa = width[P::CDB_OPER_PORT_TYPE_A], wb = width[P::CDB_OPER_PORT_TYPE_B];
  const unsigned wo = width[P::CDB_OPER_PORT_TYPE_O];
  auto need = [&](unsigned t) -> std::string {
    if (width[t] == 0) return "the " + kind_name + " operator needs its " + cdb_port_name(t) + " port";
    return "";
  };
  auto at_most = [&](unsigned t, unsigned max) -> std::string {
    if (width[t] <= max) return "";
    return "port " + cdb_port_name(t) + " of the " + kind_name + " operator has " + std::to_string(width[t]) +
           " bits (at most " + std::to_string(max) + ")";
  };
  auto same = [&](unsigned t, unsigned u) -> std::string {
    if (width[t] == width[u]) return "";
    return "ports " + cdb_port_name(t) + " and " + cdb_port_name(u) + " of the " + kind_name +
           " operator differ in width (" + std::to_string(width[t]) + " and " + std::to_string(width[u]) + ")";
  };
  std::string e;
  auto first = [&](std::initializer_list<std::string> problems) {
    for (const std::string& p : problems)
      if (!p.empty()) return p;
    return std::string();
  };
  switch (kind) {
    case CDB_OPER_ADDITION:
      return first({need(1), need(3), at_most(0, 1), at_most(4, 1)});
    case CDB_OPER_ADDSUB:
      return first({need(1), need(3), at_most(0, 1), at_most(4, 1), at_most(6, 1)});
    case CDB_OPER_MULTIPLY:
      return first({need(1), need(2), need(3)});
    case CDB_OPER_SHIFT_LEFT:
    case CDB_OPER_SHIFT_RIGHT:
    case CDB_OPER_ROTATE_LEFT:
    case CDB_OPER_ROTATE_RIGHT:
      return first({need(1), need(3), need(5), at_most(0, 1)});
    case CDB_OPER_LESS_THAN:
    case CDB_OPER_EQUAL:
      return first({at_most(0, 1)});
    case CDB_OPER_MUX:
      // A mux without select bits (one data bit) is a wire the sweep removes; it is still valid.
      e = first({need(2), need(3), at_most(1, 31), at_most(3, 1)});
      if (e.empty() && wb != (1u << wa))
        e = "a MUX operator with " + std::to_string(wa) + " select bits needs 2^" + std::to_string(wa) +
            " data bits, not " + std::to_string(wb);
      return e;
    case CDB_OPER_SELECT:
      return first({need(1), need(2), need(3), at_most(3, 1), same(1, 2)});
    case CDB_OPER_DECODE:
      e = first({need(1), need(3), at_most(1, 16)});
      if (e.empty() && wo != (1u << wa))
        e = "a DECODE operator with " + std::to_string(wa) + " inputs needs 2^" + std::to_string(wa) +
            " outputs, not " + std::to_string(wo);
      return e;
    default:
      (void)wo;
      return "";
  }
}

CDB_NETLIST_PROBLEM cdb_find_netlist_problem(const CDB_SGATE_NETLIST* nl) {
  CDB_NETLIST_PROBLEM problem;
  auto report = [&](const CDB_SGATE_NODE* n, const std::string& text) {
    problem.m_node = n;
    problem.m_text = text;
    return problem;
  };
  std::vector<CDB_SGATE_NODE*> nodes = nl->get_nodes();
  std::map<std::string, const CDB_SGATE_NODE*> input_names, output_names;
  for (CDB_SGATE_NODE* n : nodes) {
    // The node's description goes only into a report: building it for every node of a large
    // netlist would cost more than the checks.
    auto who = [n] { return cdb_node_text(n); };
    if (n->get_id() == 0 || n->get_id() >= nl->next_id())
      return report(n, who() + ": its id is not below the netlist's next id " + std::to_string(nl->next_id()));
    std::string shape = cdb_check_node_shape(n);
    if (!shape.empty()) return report(n, who() + ": " + shape);
    for (unsigned i = 0; i < n->get_input_count(); ++i) {
      CDB_SGATE_ITERM* t = n->get_input_term(i);
      if (!t) continue;
      if (t->get_my_node() != n || t->get_port_index() != i)
        return report(n, who() + ": input " + std::to_string(i) + " has a wrong owner or index");
      if (t->get_source()) {
        CDB_SGATE_NODE* d = t->get_source()->get_my_node();
        if (!d || d->get_netlist() != nl)
          return report(n, who() + ": input " + std::to_string(i) + " is driven from outside the netlist");
      } else if (!t->is_tied() && cdb_input_required(n, i)) {
        return report(n, who() + ": input " + std::to_string(i) + " is neither driven nor tied");
      }
    }
    for (unsigned i = 0; i < n->get_output_count(); ++i) {
      CDB_SGATE_OTERM* o = n->get_output_term(i);
      if (!o || o->get_my_node() != n || o->get_port_index() != i)
        return report(n, who() + ": output " + std::to_string(i) + " has a wrong owner or index");
      unsigned count = 0;
      for (CDB_SGATE_ITERM* f : o->fanouts()) {
        ++count;
        if (f->get_source() != o || !f->get_my_node() || f->get_my_node()->get_netlist() != nl)
          return report(n, who() + ": output " + std::to_string(i) + " has a dangling fanout");
      }
      if (count != o->get_fanout_count())
        return report(n, who() + ": output " + std::to_string(i) + " fanout count is wrong");
    }
    if (CDB_SGATE_OPERATOR* op = n->cast_to_operator()) {
      for (CDB_SGATE_OPER_PORT_ENTRY* p : op->port_entries())
        for (unsigned b = 0; b < p->get_width(); ++b) {
          bool ok = p->get_dir() == CDB_OPER_PORT_DIR_IN
                        ? (p->get_iterm(b) && p->get_iterm(b)->get_my_node() == n)
                        : (p->get_oterm(b) && p->get_oterm(b)->get_my_node() == n);
          if (!ok)
            return report(n, "operator UID " + n->get_debug_name() + ": port " + cdb_port_name(p->get_type()) +
                                 " bit " + std::to_string(b) + " has no terminal");
        }
      std::string ports = cdb_check_operator_ports(op);
      if (!ports.empty()) return report(n, who() + ": " + ports);
    }
    if (const CDB_SGATE_COMPONENT* comp = cdb_cast_to_component(n)) {
      std::string text = cdb_check_component(comp);
      if (!text.empty()) return report(n, who() + ": " + text);
    }
    if (const CDB_SGATE_BLACK_BOX* box = cdb_cast_to_black_box(n)) {
      std::string text = box->check_shape();
      if (!text.empty()) return report(n, who() + ": " + text);
    }
    if (const CDB_SGATE_WYSIWYG_RAM_BLOCK* ram = cdb_cast_to_ram_block(n)) {
      std::string text = ram->check();
      if (!text.empty()) return report(n, who() + ": " + text);
    }
    if (CDB_SGATE_IO* io = n->cast_to_io()) {
      const CDB_IO_TYPE t = io->get_io_type();
      const std::string name = cdb_pin_match_name(n);
      for (int side = 0; side < 2; ++side) {
        const bool in_side = side == 0;
        if (in_side ? (t != CDB_IO_INPUT && t != CDB_IO_BIDIR) : (t != CDB_IO_OUTPUT && t != CDB_IO_BIDIR)) continue;
        auto [it, fresh] = (in_side ? input_names : output_names).emplace(name, n);
        if (!fresh)
          return report(n, who() + ": a second " + (in_side ? "input" : "output") + " pin named \"" + name +
                               "\" (the first is UID " + it->second->get_debug_name() + ")");
      }
    }
  }
  if (nl->next_id() == UINT32_MAX) {
    const CDB_SGATE_NODE* last = nullptr;
    for (const CDB_SGATE_NODE* n : nodes)
      if (!last || n->get_id() > last->get_id()) last = n;
    return report(last, "no node ids are left for new nodes (the next id would be 4294967295)");
  }
  // Combinational cycles, by a depth-first search over the edges that carry a value within the
  // cycle: every input of a gate; of a register only the asynchronous clear, set, load and load
  // data, which reach its output at once, so a loop through them is combinational too; of a latch
  // likewise only its clear and preset (its data and enable reach the output through its state,
  // which the simulator settles). Pins and the other sequential nodes start paths: their outputs
  // do not follow their inputs. A RAM block's asynchronous read ports follow their addresses (and
  // what asynchronous write ports write).
  auto follows = [](const CDB_SGATE_NODE* n, unsigned i) {
    if (n->get_sgate_type() == CDB_SGATE_DFF_ENUM) {
      // Without an asynchronous load in use the load data is only the synchronous load's.
      if (i == CDB_DFF_ADATA) return cdb_dff_aload_in_use(n);
      return cdb_is_async_register_input(i);
    }
    if (n->get_sgate_type() == CDB_SGATE_LATCH_ENUM) return i == 2 || i == 3;
    if (const CDB_SGATE_WYSIWYG_RAM_BLOCK* ram = cdb_cast_to_ram_block(n)) return ram->input_is_combinational(i);
    return n->get_sgate_type() != CDB_SGATE_IO_ENUM && !cdb_is_sequential(n);
  };
  // Each node's mark: 1 on the stack, 2 done. A netlist as read or built has ids below about its
  // node count, and the marks sit in a vector by id (every listed id is below the next id, checked
  // above). A parallel section's partition takes ids from a range of its own high above its few
  // nodes, so spread ids are marked in a hash map instead.
  const bool dense_ids = nl->next_id() <= 4 * static_cast<uint64_t>(nodes.size()) + 4096;
  std::vector<uint8_t> by_id(dense_ids ? nl->next_id() : 0, 0);
  std::unordered_map<const CDB_SGATE_NODE*, uint8_t> by_node;
  auto state = [&](const CDB_SGATE_NODE* n) -> uint8_t& { return dense_ids ? by_id[n->get_id()] : by_node[n]; };
  struct FRAME {
    const CDB_SGATE_NODE* node;
    unsigned next;
  };
  std::vector<FRAME> stack;
  for (CDB_SGATE_NODE* root : nodes) {
    if (state(root)) continue;
    state(root) = 1;
    stack.push_back({root, 0});
    while (!stack.empty()) {
      FRAME& f = stack.back();
      if (f.next == f.node->get_input_count()) {
        state(f.node) = 2;
        stack.pop_back();
        continue;
      }
      const unsigned i = f.next++;
      const CDB_SGATE_ITERM* t = f.node->get_input_term(i);
      if (!t || !t->get_source() || !follows(f.node, i)) continue;
      const CDB_SGATE_NODE* d = t->get_source()->get_my_node();
      if (dense_ids && d->get_id() >= by_id.size())  // in this netlist but not in its node list
        return report(d, cdb_node_text(d) + ": its id is not below the netlist's next id " +
                             std::to_string(nl->next_id()));
      uint8_t& s = state(d);
      if (s == 1) {
        const CDB_SGATE_NODE* reg = nullptr;
        for (size_t k = stack.size(); k-- > 0;) {
          const CDB_SGATE_TYPE kt = stack[k].node->get_sgate_type();
          if (kt == CDB_SGATE_DFF_ENUM || kt == CDB_SGATE_LATCH_ENUM) reg = stack[k].node;
          if (stack[k].node == d) break;
        }
        if (reg)
          return report(reg, cdb_node_text(reg) + ": a loop through the " +
                                 (reg->get_sgate_type() == CDB_SGATE_LATCH_ENUM ? "latch" : "register") +
                                 "'s asynchronous inputs is a combinational cycle");
        return report(d, "node UID " + d->get_debug_name() + " lies on a combinational cycle");
      }
      if (s == 0) {
        s = 1;
        stack.push_back({d, 0});
      }
    }
  }
  return problem;
}

std::string cdb_check_netlist(const CDB_SGATE_NETLIST* nl) { return cdb_find_netlist_problem(nl).m_text; }

// The nodes are first counted by what names their kind (the sgate type's class, the type name,
// which is a fixed text, and the pin direction or buffer type), a handful of distinct kinds; the
// names are made once per kind, and kinds that come out under one name are added up.
std::vector<std::pair<std::string, unsigned>> cdb_count_nodes_by_kind(const CDB_SGATE_NETLIST* nl) {
  struct KIND {
    int m_class;
    const char* m_type_name;
    unsigned m_extra;
    unsigned m_count;
  };
  std::vector<KIND> kinds;
  size_t last = 0;
  for (auto it = nl->begin_node_list(); it != nl->end_node_list(); ++it) {
    CDB_SGATE_NODE* n = *it;
    int cls = 0;
    unsigned extra = 0;
    const char* name = nullptr;
    switch (n->get_sgate_type()) {
      case CDB_SGATE_IO_ENUM: extra = static_cast<CDB_SGATE_IO*>(n)->get_io_type() == CDB_IO_OUTPUT; break;
      case CDB_SGATE_COMB_ENUM: cls = 1; name = n->get_type_name(); break;
      case CDB_SGATE_OPERATOR_ENUM: cls = 2; name = n->get_type_name(); break;
      case CDB_SGATE_BUFFER_ENUM: cls = 3; extra = static_cast<CDB_SGATE_BUFFER*>(n)->get_buffer_type(); break;
      default:
        cls = n->is_wysiwyg() && !cdb_cast_to_ram_block(n) ? 5 : 4;
        name = n->get_type_name();
        break;
    }
    auto same = [&](const KIND& k) { return k.m_class == cls && k.m_type_name == name && k.m_extra == extra; };
    if (last < kinds.size() && same(kinds[last])) {
      ++kinds[last].m_count;
      continue;
    }
    last = 0;
    while (last < kinds.size() && !same(kinds[last])) ++last;
    if (last == kinds.size()) kinds.push_back({cls, name, extra, 0});
    ++kinds[last].m_count;
  }
  std::map<std::string, unsigned> m;
  for (const KIND& kind : kinds) {
    std::string k;
    switch (kind.m_class) {
      case 0: k = kind.m_extra ? "output" : "input"; break;
      case 1: k = std::string("comb:") + kind.m_type_name; break;
      case 2: k = std::string("op:") + kind.m_type_name; break;
      case 3: k = "buffer:" + std::to_string(kind.m_extra); break;
      default:
        k = kind.m_class == 5 ? std::string("wys:") + kind.m_type_name : std::string(kind.m_type_name);
        for (char& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        break;
    }
    m[k] += kind.m_count;
  }
  return {m.begin(), m.end()};
}

// ---------------------------------------------------------------------------------------------
// Hierarchy
// ---------------------------------------------------------------------------------------------

CDB_SGATE_HIERARCHY::CDB_SGATE_HIERARCHY(const std::string& instance_name)
    : m_instance_name(instance_name) {}

CDB_SGATE_HIERARCHY::~CDB_SGATE_HIERARCHY() {
  clear_machines();
  delete m_netlist;
}

void CDB_SGATE_HIERARCHY::set_netlist(CDB_SGATE_NETLIST* netlist) {
  if (netlist == m_netlist) return;
  delete m_netlist;
  m_netlist = netlist;
  if (netlist) netlist->m_hierarchy = this;
}

CDB_SGATE_NETLIST* CDB_SGATE_HIERARCHY::release_netlist() {
  CDB_SGATE_NETLIST* n = m_netlist;
  m_netlist = nullptr;
  return n;
}

void CDB_SGATE_HIERARCHY::clear_machines() {
  for (CDB_STATE_MACHINE* m : m_machines) delete m;
  m_machines.clear();
}
