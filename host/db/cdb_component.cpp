/*
 * Gives parameterised nodes named port bits, checks them, and rewrites them into registers and
 * gates. A terminal's port type indexes the pin table, and both the checks and the lowering look
 * up terminals by name and bit through it. cdb_lower_components asserts that each component passes
 * cdb_check_component, then hands it to the vexmult lowering or to COUNTER_LOWERING; MAC cells and
 * ROM nodes follow. The counter lowering has no error path of its own, so the check must come
 * first. cdb_lowered_copy does the same on a clone and leaves its argument as it was.
 */
#include "cdb_component.h"

#include "cdb_rom_node.h"

#include "cdb_mac.h"

#include <unordered_set>

namespace {

const char* const k_counter_inputs[] = {"clock", "clk_en", "cnt_en", "updown", "aclr",
                                        "aset",  "aload",  "sclr",   "sset",   "sload"};

bool is_counter_scalar_input(const std::string& port) {
  for (const char* p : k_counter_inputs)
    if (port == p) return true;
  return false;
}

// A signal as an input terminal sees it: its driver (null for a constant) and its own inversion.
// A constant is VCC with the inversion clear and GND with it set.
struct SIGNAL {
  CDB_SGATE_OTERM* m_src = nullptr;
  bool m_inv = false;
};

SIGNAL constant(bool value) { return SIGNAL{nullptr, !value}; }
SIGNAL inverted(SIGNAL s) {
  s.m_inv = !s.m_inv;
  return s;
}

// The inversion is set on both paths: for a constant it is what turns the VCC tie into GND.
void drive(CDB_SGATE_ITERM* t, const SIGNAL& s) {
  if (s.m_src) s.m_src->insert_fanout(t);
  else t->set_vcc();
  t->set_inverted(s.m_inv);
}

// The signal on a counter input, or the default when the port bit has no terminal.
SIGNAL input_signal(const CDB_SGATE_COMPONENT* c, const char* port, unsigned bit, bool dflt) {
  const CDB_SGATE_ITERM* t = c->find_input(port, bit);
  // A tied terminal counts as connected. Its null source and its inversion already are the SIGNAL
  // form of a constant, so it needs no case of its own.
  if (!t || !t->is_connected()) return constant(dflt);
  return SIGNAL{t->get_source(), t->is_inverted()};
}

class COUNTER_LOWERING {
 public:
  COUNTER_LOWERING(CDB_SGATE_NETLIST* nl, CDB_SGATE_COMPONENT* c) : m_nl(nl), m_c(c) {}

  void run(std::vector<CDB_LOWERED_OUTPUT>* moved) {
    const unsigned w = m_c->counter_width();
    const int dir = m_c->counter_direction();
    std::vector<CDB_SGATE_DFF*> regs(w);
    for (unsigned i = 0; i < w; ++i) {
      regs[i] = new CDB_SGATE_DFF((m_c->get_name() + "_q" + std::to_string(i)).c_str());
      m_nl->add_node(regs[i], true);
    }
    const SIGNAL updown = input_signal(m_c, "updown", 0, true);
    // Only the presence of a terminal counts here, not its value: a control without one gets no
    // gate at all, instead of a gate fed with its default.
    const bool has_sload = m_c->find_input("sload", 0), has_sset = m_c->find_input("sset", 0);
    const bool has_sclr = m_c->find_input("sclr", 0), has_aload = m_c->find_input("aload", 0);
    // The enable is the carry into bit 0. When it is 0, every carry is 0 and each XOR gives back
    // its own q, so the counter holds.
    SIGNAL carry = input_signal(m_c, "cnt_en", 0, true);
    for (unsigned i = 0; i < w; ++i) {
      CDB_SGATE_DFF* r = regs[i];
      const SIGNAL q{r->get_output_term(0), false};
      const SIGNAL data = input_signal(m_c, "data", i, false);
      // A bit toggles when its carry is 1. Counting up from 011, bits 0 and 1 toggle to 0 and pass
      // the carry on, and bit 2 becomes 1: 100. Counting down from 100, the zeros pass the carry
      // on, which gives 011.
      SIGNAL next = gate(CDB_COMB_XOR, q, carry);
      // The top bit builds no carry out, so the count wraps: 111 goes up to 000. With no fixed
      // direction, q XOR NOT updown yields q when updown is 1 and its inverse when it is 0.
      if (i + 1 < w) {
        // The carry into the next bit: every lower bit is 1 counting up, 0 counting down.
        SIGNAL toward = dir > 0 ? q : dir < 0 ? inverted(q) : gate(CDB_COMB_XOR, q, inverted(updown));
        carry = gate(CDB_COMB_AND, carry, toward);
      }
      // The order of these three steps sets the priority, as each overrides the ones before it.
      // With sload, sset and sclr all 1, the mux picks data, the OR forces 1 and the AND then
      // forces 0. None of them depends on cnt_en.
      if (has_sload) next = mux(input_signal(m_c, "sload", 0, false), next, data);
      if (has_sset) next = gate(CDB_COMB_OR, next, input_signal(m_c, "sset", 0, false));
      if (has_sclr) next = gate(CDB_COMB_AND, next, inverted(input_signal(m_c, "sclr", 0, false)));
      drive(r->get_input_term(CDB_DFF_D), next);
      drive(r->get_input_term(CDB_DFF_CLK), input_signal(m_c, "clock", 0, false));
      if (m_c->find_input("clk_en", 0)) drive(r->get_input_term(CDB_DFF_ENA), input_signal(m_c, "clk_en", 0, true));
      if (m_c->find_input("aclr", 0)) drive(r->get_input_term(CDB_DFF_ACLR), input_signal(m_c, "aclr", 0, false));
      if (m_c->find_input("aset", 0)) drive(r->get_input_term(CDB_DFF_PRESET), input_signal(m_c, "aset", 0, false));
      // An asynchronous load needs both its control and its value, so the data bit drives ADATA
      // here besides feeding the sload mux.
      if (has_aload) {
        drive(r->get_input_term(CDB_DFF_ALOAD), input_signal(m_c, "aload", 0, false));
        drive(r->get_input_term(CDB_DFF_ADATA), data);
      }
    }
    // The outputs move only after the gates of all bits stand. If q[1] feeds data[0], a new gate
    // or register input hangs on the old q[1] output by now, and it moves to the register with the
    // other fanouts.
    for (unsigned i = 0; i < w; ++i) {
      CDB_SGATE_OTERM* q = m_c->find_output("q", i);
      CDB_SGATE_OTERM* to = regs[i]->get_output_term(0);
      to->adopt_fanouts(q, q->is_inverted());
      to->swap_instance_name(q);
      if (moved) {
        // The record wants the terminal's index, which need not be the bit number: if q[1] was
        // created before q[0], bit 0 is output 1.
        for (unsigned k = 0; k < m_c->get_output_count(); ++k)
          if (m_c->get_output_term(k) == q) moved->push_back(CDB_LOWERED_OUTPUT{m_c->get_id(), k, to});
      }
    }
    // This comes last because the loops above still read the component's inputs and outputs. The
    // moved records name it by id, so they hold no pointer to it.
    m_nl->destroy_node(m_c);
  }

 private:
  CDB_SGATE_COMB* new_comb(CDB_COMB_TYPE type) {
    auto* g = new CDB_SGATE_COMB(nullptr, type);
    m_nl->add_node(g, true);
    return g;
  }
  SIGNAL gate(CDB_COMB_TYPE type, const SIGNAL& a, const SIGNAL& b) {
    CDB_SGATE_COMB* g = new_comb(type);
    drive(g->create_input_term(), a);
    drive(g->create_input_term(), b);
    return SIGNAL{g->get_output_term(0), false};
  }
  SIGNAL mux(const SIGNAL& sel, const SIGNAL& d0, const SIGNAL& d1) {
    auto* m = new CDB_SGATE_MUX(nullptr);
    m_nl->add_node(m, true);
    drive(m->get_input_term(CDB_MUX_D0), d0);
    drive(m->get_input_term(CDB_MUX_D1), d1);
    drive(m->get_input_term(CDB_MUX_SEL), sel);
    return SIGNAL{m->get_output_term(0), false};
  }

  CDB_SGATE_NETLIST* m_nl;
  CDB_SGATE_COMPONENT* m_c;
};

}  // namespace

CDB_SGATE_COMPONENT::CDB_SGATE_COMPONENT(const char* name, unsigned component_type)
    : CDB_SGATE_NODE(CDB_SGATE_COMPONENT_ENUM, name), m_component_type(component_type) {}

// Replacing a value changes the entry in place, so the order of the parameters stays. The field of
// the other kind is reset, so no old text remains beside a number.
void CDB_SGATE_COMPONENT::set_int_parameter(const std::string& name, int64_t value) {
  for (CDB_COMPONENT_PARAM& p : m_params)
    if (p.m_name == name) {
      p.m_is_int = true;
      p.m_int = value;
      p.m_text.clear();
      return;
    }
  m_params.push_back(CDB_COMPONENT_PARAM{name, true, value, ""});
}

void CDB_SGATE_COMPONENT::set_string_parameter(const std::string& name, const std::string& value) {
  for (CDB_COMPONENT_PARAM& p : m_params)
    if (p.m_name == name) {
      p.m_is_int = false;
      p.m_int = 0;
      p.m_text = value;
      return;
    }
  m_params.push_back(CDB_COMPONENT_PARAM{name, false, 0, value});
}

const CDB_COMPONENT_PARAM* CDB_SGATE_COMPONENT::find_parameter(const std::string& name) const {
  for (const CDB_COMPONENT_PARAM& p : m_params)
    if (p.m_name == name) return &p;
  return nullptr;
}

// Terminals keep the returned index as their port type, so entries are only appended; removing or
// reordering one would give existing terminals the wrong port. The bus flag takes part in the
// comparison: scalar q and q[0] get separate entries.
unsigned CDB_SGATE_COMPONENT::pin_index(const CDB_COMPONENT_PIN& pin) {
  for (unsigned i = 0; i < m_pins.size(); ++i)
    if (m_pins[i] == pin) return i;
  CDB_ASSERT(m_pins.size() < 65535);
  m_pins.push_back(pin);
  return static_cast<unsigned>(m_pins.size() - 1);
}

std::string CDB_SGATE_COMPONENT::pin_label(const CDB_COMPONENT_PIN& pin) {
  return pin.m_bus ? pin.m_port + "[" + std::to_string(pin.m_bit) + "]" : pin.m_port;
}

bool CDB_SGATE_COMPONENT::parse_pin_label(const std::string& label, CDB_COMPONENT_PIN* pin) {
  size_t i = 0;
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (label.empty() || !letter(label[0])) return false;
  while (i < label.size() && (letter(label[i]) || digit(label[i]))) ++i;
  CDB_COMPONENT_PIN p;
  p.m_port = label.substr(0, i);
  if (i < label.size()) {
    // The last test refuses empty brackets: in "q[]" i is 1 and the size is 3.
    if (label[i] != '[' || label.back() != ']' || i + 2 >= label.size()) return false;
    unsigned long bit = 0;
    for (size_t k = i + 1; k + 1 < label.size(); ++k) {
      // At most five digits pass, so the value stays below 100000 and cannot overflow before the
      // range test. Leading zeros are taken: "data[03]" yields bit 3, which pin_label writes as
      // "data[3]".
      if (!digit(label[k]) || k - i > 5) return false;
      bit = bit * 10 + static_cast<unsigned long>(label[k] - '0');
    }
    if (bit > 65535) return false;
    p.m_bus = true;
    p.m_bit = static_cast<unsigned>(bit);
  }
  // The caller's pin is written only on success; a null pin just tests the label.
  if (pin) *pin = p;
  return true;
}

// The bus flag is not compared, so scalar x and x[0] are the same bit here, and create_input
// refuses the second of them.
CDB_SGATE_ITERM* CDB_SGATE_COMPONENT::find_input(const std::string& port, unsigned bit) const {
  for (CDB_SGATE_ITERM* t : iterms()) {
    const CDB_COMPONENT_PIN* p = t ? pin_of(t->get_port_type()) : nullptr;
    if (p && p->m_port == port && p->m_bit == bit) return t;
  }
  return nullptr;
}

CDB_SGATE_OTERM* CDB_SGATE_COMPONENT::find_output(const std::string& port, unsigned bit) const {
  for (CDB_SGATE_OTERM* t : oterms()) {
    const CDB_COMPONENT_PIN* p = t ? pin_of(t->get_port_type()) : nullptr;
    if (p && p->m_port == port && p->m_bit == bit) return t;
  }
  return nullptr;
}

CDB_SGATE_ITERM* CDB_SGATE_COMPONENT::create_input(const std::string& port, bool bus, unsigned bit) {
  CDB_ASSERT(find_input(port, bit) == nullptr);
  return create_input_term(pin_index(CDB_COMPONENT_PIN{port, bus, bit}));
}

CDB_SGATE_OTERM* CDB_SGATE_COMPONENT::create_output(const std::string& port, bool bus, unsigned bit) {
  // This looks at outputs only. An input on the same pin is caught later by cdb_check_component,
  // whose table covers both sides.
  CDB_ASSERT(find_output(port, bit) == nullptr);
  return create_output_term(pin_index(CDB_COMPONENT_PIN{port, bus, bit}));
}

bool CDB_SGATE_COMPONENT::is_counter() const {
  const CDB_COMPONENT_PARAM* t = find_parameter("LPM_TYPE");
  return t && !t->m_is_int && t->m_text == "LPM_COUNTER";
}

// A missing, textual or out-of-range width gives 0, which cdb_check_component reports as an error.
unsigned CDB_SGATE_COMPONENT::counter_width() const {
  const CDB_COMPONENT_PARAM* w = find_parameter("LPM_WIDTH");
  return w && w->m_is_int && w->m_int > 0 && w->m_int <= 65535 ? static_cast<unsigned>(w->m_int) : 0;
}

int CDB_SGATE_COMPONENT::counter_direction() const {
  const CDB_COMPONENT_PARAM* d = find_parameter("LPM_DIRECTION");
  if (!d || d->m_is_int) return 0;
  return d->m_text == "UP" ? 1 : d->m_text == "DOWN" ? -1 : 0;
}

CDB_SGATE_NODE* CDB_SGATE_COMPONENT::clone_node_shape() const {
  auto* copy = new CDB_SGATE_COMPONENT(get_name().c_str(), m_component_type);
  copy_base_to(copy);
  copy->m_params = m_params;
  // The table is copied whole and in order, since port types are indices into it.
  copy->m_pins = m_pins;
  return copy;
}

std::string cdb_check_component(const CDB_SGATE_COMPONENT* c) {
  std::vector<char> used(c->pins().size(), 0);
  std::vector<char> is_output(c->pins().size(), 0);
  for (int side = 0; side < 2; ++side) {
    const unsigned count = side ? c->get_output_count() : c->get_input_count();
    for (unsigned k = 0; k < count; ++k) {
      if (!side && !c->get_input_term(k)) return "input " + std::to_string(k) + " is absent";
      const unsigned type = side ? c->get_output_term(k)->get_port_type() : c->get_input_term(k)->get_port_type();
      const CDB_COMPONENT_PIN* p = c->pin_of(type);
      const std::string what = std::string(side ? "output " : "input ") + std::to_string(k);
      // A null pin means that the type lies beyond the pin table, so this test also keeps the
      // indexing of used and is_output in range.
      if (!p) return what + " belongs to no port";
      if (used[type]) return "port " + CDB_SGATE_COMPONENT::pin_label(*p) + " has two terminals";
      used[type] = 1;
      is_output[type] = static_cast<char>(side);
      if (!side && !c->get_input_term(k)->is_connected())
        return "input " + CDB_SGATE_COMPONENT::pin_label(*p) + " is neither driven nor tied";
    }
  }
  // This comes before the LPM_TYPE test because a vexmult component may carry no such parameter
  // and would be refused there.
  if (cdb_is_vexmult_component(c)) return cdb_check_vexmult_component(c);
  if (!c->is_counter()) {
    const CDB_COMPONENT_PARAM* t = c->find_parameter("LPM_TYPE");
    if (!t) return "a component needs the parameter LPM_TYPE";
    return "component type " + (t->m_is_int ? std::to_string(t->m_int) : "\"" + t->m_text + "\"") +
           " is not known (only \"LPM_COUNTER\")";
  }
  const unsigned w = c->counter_width();
  if (w == 0) return "a counter needs LPM_WIDTH, a number from 1 to 65535";
  if (const CDB_COMPONENT_PARAM* d = c->find_parameter("LPM_DIRECTION"))
    if (d->m_is_int || (d->m_text != "UP" && d->m_text != "DOWN" && d->m_text != "UNUSED"))
      return "the counter's LPM_DIRECTION must be \"UP\", \"DOWN\" or \"UNUSED\"";
  for (const CDB_COMPONENT_PARAM& p : c->parameters())
    if (p.m_name != "LPM_TYPE" && p.m_name != "LPM_WIDTH" && p.m_name != "LPM_DIRECTION")
      return "a counter has no parameter " + p.m_name;
  for (size_t i = 0; i < c->pins().size(); ++i) {
    // A pin may stand in the table without a terminal; such an entry is not judged.
    if (!used[i]) continue;
    const CDB_COMPONENT_PIN& p = c->pins()[i];
    const std::string label = CDB_SGATE_COMPONENT::pin_label(p);
    if (p.m_port == "q" || p.m_port == "data") {
      if (!p.m_bus) return "port " + label + " of a counter is a bus (" + label + "[bit])";
      if (p.m_bit >= w) return "port " + label + " lies beyond the counter's width " + std::to_string(w);
      if ((p.m_port == "q") != (is_output[i] != 0))
        return "port " + label + " of a counter is an " + (p.m_port == "q" ? "output" : "input");
    } else if (is_counter_scalar_input(p.m_port)) {
      if (p.m_bus) return "port " + p.m_port + " of a counter is a single bit, not " + label;
      if (is_output[i]) return "port " + label + " of a counter is an input";
    } else {
      return "a counter has no port " + p.m_port;
    }
  }
  const CDB_SGATE_ITERM* clk = c->find_input("clock", 0);
  if (!clk || !clk->is_connected()) return "a counter needs its clock input";
  // A missing data bit reads 0, but each q bit must exist: the lowering uses the result of
  // find_output without a null test.
  for (unsigned i = 0; i < w; ++i)
    if (!c->find_output("q", i)) return "the counter has no output q[" + std::to_string(i) + "]";
  return "";
}

bool cdb_netlist_has_components(const CDB_SGATE_NETLIST* netlist) {
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it)
    if ((*it)->get_sgate_type() == CDB_SGATE_COMPONENT_ENUM) return true;
  return false;
}

void cdb_lower_components(CDB_SGATE_NETLIST* netlist, std::vector<CDB_LOWERED_OUTPUT>* moved) {
  for (CDB_SGATE_NODE* n : netlist->get_nodes()) {
    CDB_SGATE_COMPONENT* c = cdb_cast_to_component(n);
    if (!c) continue;
    // Both lowerings destroy or rewrite what they are given, so the check has to run before them;
    // n is not used again after the call.
    CDB_ASSERT(cdb_check_component(c).empty());
    if (cdb_is_vexmult_component(c)) cdb_lower_vexmult_component(netlist, c, moved);
    else COUNTER_LOWERING(netlist, c).run(moved);
  }
  cdb_lower_mac_cells(netlist, moved);
  cdb_lower_rom_nodes(netlist, moved);
}

std::unique_ptr<CDB_SGATE_NETLIST> cdb_lowered_copy(const CDB_SGATE_NETLIST* netlist) {
  std::unique_ptr<CDB_SGATE_NETLIST> copy(netlist->clone(0, true, true));
  // No moved list is asked for, so the caller gets no map from component outputs to their
  // replacements.
  cdb_lower_components(copy.get());
  return copy;
}
