/*
 * Inserts name buffers on nets, keeps the static-timing mode, and finds the base clocks of a
 * netlist. A SUTIL_SSC object claims the shared m_in_use flag when constructed and gives it back
 * when destroyed, and it lists clocks only if that claim succeeded. Clock pins come from the ini
 * list when there is one; otherwise each input pin's signal is followed forward until it meets a
 * clock input. PLL clock outputs are appended after the pins in either case.
 */
#include "sutil_clock.h"

#include <string>

#include "cfg_ini.h"
#include "sutil_dff.h"

// For a net clk the new node is named clk~name_buffer and its output clk. The last parameter is
// ignored.
CDB_SGATE_BUFFER* sutil_insert_name_buffer(CDB_SGATE_OTERM* oterm, CDB_SGATE_NETLIST* netlist, int) {
  if (!oterm || !oterm->get_my_node() || !netlist) return nullptr;
  const std::string net = oterm->get_instance_name() ? oterm->get_instance_name()->get_string()
                                                     : oterm->get_my_node()->get_string_hpath();
  auto* buffer = new CDB_SGATE_BUFFER(nullptr, CDB_BUFFER_PLAIN);
  buffer->set_instance_name(net + "~name_buffer");
  CDB_SGATE_OTERM* out = buffer->get_output_term(0);
  out->set_instance_name(net);
  netlist->add_node(buffer, true);
  // The fanouts move before the buffer's own input is attached to oterm. In the other order the
  // buffer's input would be among the moved fanouts, and the buffer would drive itself.
  out->adopt_fanouts(oterm, false);
  oterm->insert_fanout(buffer->get_input_term(0));
  return buffer;
}

// The ini switch wins over set_sta_mode(false): the mode is off only when both are off.
bool TDC_ACCESSORIES::is_sta_mode() const { return m_sta_mode || cfg_is_on("tdc_sta_mode", false); }

TDC_ACCESSORIES* tdc_get_accessories() {
  static TDC_ACCESSORIES accessories;
  return &accessories;
}

bool SUTIL_SSC::m_in_use = false;
bool SUTIL_SSC::s_fail_construction = false;
unsigned SUTIL_SSC::s_debug_trips = 0;

SUTIL_SSC::SUTIL_SSC(CMP_FACADE* facade, CDB_SGATE_HIERARCHY*, CDB_SGATE_NETLIST* netlist, int,
                     const void*, bool)
    : m_netlist(netlist) {
  // A failed construction still leaves an object, with m_started false; callers learn of it
  // through is_in_use or the false result of the clock list.
  if (!facade || !netlist || m_in_use || s_fail_construction) return;
  m_started = true;
  m_in_use = true;
}

SUTIL_SSC::~SUTIL_SSC() {
  // Only the object that set the flag clears it, so destroying a second, failed object does not
  // end the analysis that is still running.
  if (m_started) m_in_use = false;
}

namespace {

bool is_clock_input(const CDB_SGATE_ITERM* t) {
  const CDB_SGATE_NODE* n = t->get_my_node();
  // Compares terminals by identity, so a register's data or enable input does not count as a clock
  // input.
  if (n->get_sgate_type() == CDB_SGATE_DFF_ENUM) return t == n->get_input_term(CDB_DFF_CLK);
  if (!n->is_wysiwyg()) return false;
  const unsigned p = t->get_port_type();
  return p == DB_IPORT_CLK || p == DB_IPORT_CLK0 || p == DB_IPORT_CLK1 || p == DB_IPORT_INCLK;
}

// Whether a node passes a clock on within the cycle (logic, buffers, clock cells).
bool passes_clock(const CDB_SGATE_NODE* n) {
  switch (n->get_sgate_type()) {
    case CDB_SGATE_BUFFER_ENUM:
    case CDB_SGATE_COMB_ENUM:
    case CDB_SGATE_LUT_ENUM:
    case CDB_SGATE_MUX_ENUM:
    case CDB_SGATE_CSUM_ENUM:
    case CDB_SGATE_OPERATOR_ENUM:
      return true;
    // Registers end up here and answer false, which stops the search at them.
    default:
      break;
  }
  if (!n->is_wysiwyg()) return false;
  const auto* w = static_cast<const CDB_SGATE_WYSIWYG*>(n);
  return w->is_pll() || w->is_clkbuf();
}

// Whether the terminal's signal reaches a clock input through logic that passes it on.
bool reaches_clock_input(const CDB_SGATE_OTERM* start) {
  // Work list of signals still to follow; the search ends at the first clock input found.
  std::vector<const CDB_SGATE_OTERM*> work{start};
  std::vector<const CDB_SGATE_NODE*> seen;
  while (!work.empty()) {
    const CDB_SGATE_OTERM* o = work.back();
    work.pop_back();
    for (CDB_SGATE_ITERM* f : o->fanouts()) {
      if (is_clock_input(f)) return true;
      const CDB_SGATE_NODE* n = f->get_my_node();
      if (!passes_clock(n)) continue;
      // A node is expanded once. Without this, a combinational loop would keep the search running
      // forever.
      bool known = false;
      for (const CDB_SGATE_NODE* s : seen) known |= s == n;
      if (known) continue;
      seen.push_back(n);
      for (const CDB_SGATE_OTERM* out : n->oterms())
        if (out) work.push_back(out);
    }
  }
  return false;
}

}  // namespace

// A pin's name as the user gives it: its instance name, else its name text.
static std::string pin_name_of(const CDB_SGATE_NODE* n) {
  return n->get_instance_name() ? n->get_instance_name()->get_string() : n->get_name();
}

// Whether the comma-separated list names the pin.
static bool named_in(const std::string& list, const std::string& name) {
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    // Compares a whole item, so clk does not match clk2. Blanks are not trimmed and count as part
    // of the name. For "a,b" the items start at 0 and 2, then start becomes 4, past the size of 3,
    // and the loop ends.
    if (list.compare(start, end - start, name) == 0) return true;
    start = end + 1;
  }
  return false;
}

// Appends without clearing the list, so entries the caller already holds stay in front.
bool SUTIL_SSC::create_base_clock_oterm_list(std::vector<CDB_SGATE_OTERM*>* list) const {
  if (!m_started || !list) return false;
  const char* constrained = cfg_get_value("tdc_clock_pins");
  const std::string names = constrained ? constrained : "";
  for (CDB_SGATE_NODE* n : m_netlist->get_nodes()) {
    const CDB_SGATE_IO* io = n->cast_to_io();
    if (!io || io->get_io_type() == CDB_IO_OUTPUT) continue;
    CDB_SGATE_OTERM* o = n->get_output_term(0);
    if (!o) continue;
    // Once the ini key has a value the names alone decide, and the netlist is not searched for
    // clock inputs.
    const bool clock = constrained ? named_in(names, pin_name_of(n)) : reaches_clock_input(o);
    if (clock) list->push_back(o);
  }
  for (CDB_SGATE_NODE* n : m_netlist->get_nodes()) {
    if (!n->is_wysiwyg() || !static_cast<CDB_SGATE_WYSIWYG*>(n)->is_pll()) continue;
    for (CDB_SGATE_OTERM* o : n->oterms())
      if (o && o->get_port_type() == DB_OPORT_CLK) list->push_back(o);
  }
  return true;
}

void SUTIL_SSC::ssc_debug_trip(CMP_FACADE*, CDB_SGATE_NETLIST*) { ++s_debug_trips; }
