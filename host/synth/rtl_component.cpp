/*
 * Creates component nodes with their parameters and ports, and makes the local netlist edits that
 * go with them. A component is created first, then given parameters, then inputs copied from
 * existing terms, and finally outputs that take over the readers of the logic it replaces. That
 * logic, once without readers, can be removed with the orphan sweep at the end, which walks back
 * from an output through its sources. Other functions insert a two-input gate in front of an input
 * and recognise gates or multiplexers that act as a two-input AND or OR.
 */
#include "rtl_component.h"

#include <unordered_set>
#include <vector>

#include "cdb_component.h"
#include "rtl_host_calls.h"
#include "sutil_netlist.h"

namespace {

CDB_SGATE_COMPONENT* as_component(CDB_SGATE_NODE* n) {
  // A node that is not a component, or is null, is a caller's error and not a case to be skipped.
  CDB_SGATE_COMPONENT* c = cdb_cast_to_component(n);
  CDB_ASSERT(c != nullptr);
  return c;
}

bool single_plain_output(const CDB_SGATE_NODE* node) {
  return node && node->get_output_count() == 1 && node->get_output_term(0) &&
         !node->get_output_term(0)->is_inverted();
}

}  // namespace

CDB_SGATE_NODE* rtl_create_component_instance(BASEX_ELABORATE_INFO*, CMP_FACADE*, CDB_SGATE_NODE* model,
                                              unsigned component_type, bool) {
  rtl_host_record_call("rtl_create_component_instance");
  // The new node belongs to no netlist yet; this function is given none, so placing it is left to
  // the caller.
  auto* c = new CDB_SGATE_COMPONENT(model ? model->get_name().c_str() : nullptr, component_type);
  sutil_create_synthesized_name(c, model, "component");
  return c;
}

void rtl_set_component_int_parameter(CDB_SGATE_NODE* component, const char* name, int value) {
  CDB_ASSERT(name != nullptr);
  as_component(component)->set_int_parameter(name, value);
}

void rtl_set_component_string_parameter(CDB_SGATE_NODE* component, const char* name, const char* value) {
  CDB_ASSERT(name != nullptr && value != nullptr);
  as_component(component)->set_string_parameter(name, value);
}

void rtl_set_component_int_parameter(CDB_SGATE_NODE* component, BASEX_ELABORATE_INFO*, const char* name, int value) {
  rtl_set_component_int_parameter(component, name, value);
}

void rtl_set_component_string_parameter(CDB_SGATE_NODE* component, BASEX_ELABORATE_INFO*, const char* name,
                                        const char* value) {
  rtl_set_component_string_parameter(component, name, value);
}

CDB_SGATE_ITERM* rtl_create_component_iterm(BASEX_ELABORATE_INFO*, CDB_SGATE_NODE* component, const char* port,
                                            bool bus, unsigned bit) {
  CDB_ASSERT(port != nullptr);
  // A scalar port is always bit 0, whatever bit the caller passes: bus false with bit 5 creates
  // bit 0.
  return as_component(component)->create_input(port, bus, bus ? bit : 0);
}

CDB_SGATE_OTERM* rtl_component_create_output(BASEX_ELABORATE_INFO*, CDB_SGATE_NODE* component, const char* port,
                                             bool bus, unsigned bit) {
  CDB_ASSERT(port != nullptr);
  return as_component(component)->create_output(port, bus, bus ? bit : 0);
}

CDB_SGATE_ITERM* rtl_connect_iterm_source_to_component(BASEX_ELABORATE_INFO*, const CDB_SGATE_ITERM* source,
                                                       CDB_SGATE_NODE* component, const char* port,
                                                       int ignore_mode, bool bus, unsigned bit) {
  CDB_SGATE_COMPONENT* c = as_component(component);
  CDB_ASSERT(port != nullptr);
  // The checks come before the input is created, so a source that is unconnected or is the ignored
  // constant leaves no empty port on the component. Callers must expect null for these cases.
  if (!source || !source->is_connected()) return nullptr;
  if (ignore_mode == RTL_COMPONENT_IGNORE_GND && source->is_gnd()) return nullptr;
  if (ignore_mode == RTL_COMPONENT_IGNORE_VCC && source->is_vcc()) return nullptr;
  CDB_SGATE_ITERM* t = c->create_input(port, bus, bus ? bit : 0);
  sutil_copy_fanin(source, t);
  return t;
}

CDB_SGATE_OTERM* rtl_component_output_adopt_fanouts(BASEX_ELABORATE_INFO*, CDB_SGATE_OTERM* old_oterm,
                                                    CDB_SGATE_NODE* component, const char* port, bool bus,
                                                    unsigned bit) {
  CDB_SGATE_COMPONENT* c = as_component(component);
  CDB_ASSERT(old_oterm != nullptr && port != nullptr);
  // Reuses the output if the port bit already has one, so several old outputs can be merged onto
  // the same component bit.
  CDB_SGATE_OTERM* out = c->find_output(port, bus ? bit : 0);
  if (!out) out = c->create_output(port, bus, bus ? bit : 0);
  // The flag is true when exactly one of the two outputs is inverted, for instance an inverted old
  // output and a plain new one; readers then need a flip to see the same value as before.
  out->adopt_fanouts(old_oterm, old_oterm->is_inverted() != out->is_inverted());
  // The output keeps the name its value went by: the old output's, else its node's.
  if (!out->get_instance_name()) {
    const HDB_INSTANCE_NAME* name = old_oterm->get_instance_name();
    const CDB_SGATE_NODE* node = old_oterm->get_my_node();
    if (name) out->set_instance_name(name->get_string());
    else if (node) out->set_instance_name(node->get_string_hpath());
  }
  return out;
}

CDB_SGATE_NODE* rtl_insert_comb_gate_on_iterm(BASEX_ELABORATE_INFO*, CDB_SGATE_NETLIST* netlist,
                                              CDB_SGATE_ITERM* iterm, const CDB_SGATE_ITERM* second,
                                              CDB_COMB_TYPE type) {
  CDB_ASSERT(netlist != nullptr && iterm != nullptr && second != nullptr);
  auto* gate = new CDB_SGATE_COMB(nullptr, type);
  sutil_create_synthesized_name(gate, iterm->get_my_node(), "comb");
  // The old source of iterm has to be copied before the rewiring below, since iterm will then read
  // the gate itself.
  sutil_copy_fanin(iterm, gate->create_input_term());
  sutil_copy_fanin(second, gate->create_input_term());
  netlist->add_node(gate, true);
  gate->get_output_term(0)->insert_fanout(iterm);
  // An inversion left on iterm from its former source would now invert the result of the whole
  // gate.
  iterm->set_inverted(false);
  return gate;
}

// A two-input gate of the comb type, or the 2:1 MUX that computes it: for OR, D1 tied to VCC
// (D0 | SEL); for AND, D0 tied to GND (D1 & SEL). Its two inputs go to a and b.
static bool two_input_equivalent(const CDB_SGATE_NODE* node, CDB_COMB_TYPE type, CDB_SGATE_ITERM** a,
                                 CDB_SGATE_ITERM** b) {
  // With an inverted output the node would compute NOR or NAND instead.
  if (!single_plain_output(node)) return false;
  const bool is_or = type == CDB_COMB_OR;
  CDB_SGATE_ITERM* x = nullptr;
  CDB_SGATE_ITERM* y = nullptr;
  if (const auto* comb = const_cast<CDB_SGATE_NODE*>(node)->cast_to_comb()) {
    if (comb->get_comb_type() != type || comb->get_input_count() != 2) return false;
    x = comb->get_input_term(0);
    y = comb->get_input_term(1);
  } else if (node->get_sgate_type() == CDB_SGATE_MUX_ENUM) {
    // With D1 at VCC, SEL = 1 gives 1 and SEL = 0 gives D0, which is D0 OR SEL. With D0 at GND,
    // SEL = 0 gives 0 and SEL = 1 gives D1, which is D1 AND SEL.
    if (is_or ? !node->get_input_term(CDB_MUX_D1)->is_vcc() : !node->get_input_term(CDB_MUX_D0)->is_gnd())
      return false;
    x = node->get_input_term(is_or ? CDB_MUX_D0 : CDB_MUX_D1);
    y = node->get_input_term(CDB_MUX_SEL);
  } else {
    return false;
  }
  if (!x || !y) return false;
  // Written only on success, and either pointer may be null. The inputs' own inversions are not
  // checked here, so a caller has to take them into account.
  if (a) *a = x;
  if (b) *b = y;
  return true;
}

bool rtl_node_is_2_input_or_equivalent(const CDB_SGATE_NODE* node, CDB_SGATE_ITERM** a, CDB_SGATE_ITERM** b) {
  return two_input_equivalent(node, CDB_COMB_OR, a, b);
}

bool rtl_node_is_2_input_and_equivalent(const CDB_SGATE_NODE* node, CDB_SGATE_ITERM** a, CDB_SGATE_ITERM** b) {
  return two_input_equivalent(node, CDB_COMB_AND, a, b);
}

void sutil_kill_orphaned_gates(CDB_SGATE_OTERM* oterm, CDB_SGATE_NETLIST* netlist, bool) {
  if (!oterm || !oterm->get_my_node() || !netlist) return;
  // A node can be queued more than once, for example when it feeds two inputs of one gate. The set
  // is tested first, so a pointer to a node already destroyed is never followed.
  std::unordered_set<CDB_SGATE_NODE*> destroyed;
  std::vector<CDB_SGATE_NODE*> work{oterm->get_my_node()};
  bool first = true;
  while (!work.empty()) {
    CDB_SGATE_NODE* n = work.back();
    work.pop_back();
    // A node that still has readers is dropped for now, and queued again when another of its
    // readers goes. If B and C both read A, A stays when C is destroyed and goes after B.
    if (destroyed.count(n) || n->has_fanout() || !netlist->contains(n)) {
      first = false;
      continue;
    }
    const CDB_SGATE_TYPE type = n->get_sgate_type();
    // Ports, registers, components and WYSIWYG nodes end the backward walk. Only the starting node
    // is exempt, so a register or component named by the caller is itself removed.
    if (!first && (type == CDB_SGATE_IO_ENUM || type == CDB_SGATE_DFF_ENUM || type == CDB_SGATE_COMPONENT_ENUM ||
                   n->is_wysiwyg()))
      continue;
    if (first && type == CDB_SGATE_IO_ENUM) return;
    first = false;
    // Sources are collected before the node is destroyed, because its input terms cannot be read
    // afterwards.
    for (CDB_SGATE_ITERM* t : n->iterms())
      if (t && t->get_source() && t->get_source()->get_my_node()) work.push_back(t->get_source()->get_my_node());
    destroyed.insert(n);
    netlist->destroy_node(n);
  }
}
