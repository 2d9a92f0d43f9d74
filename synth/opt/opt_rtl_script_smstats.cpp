// State-machine statistics: the debug report of the step state_machine_stats on how the states
// of every recognised machine feed the logic (seen through protect buffers). It changes nothing
// in the netlist. Fed gates are listed in order of node id, so the report repeats exactly.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "cdb_sgate_sys.h"
#include "mls_interface.h"
#include "opt_msgs.h"
#include "opt_rtl_script_int.h"
#include "rtl_host_calls.h"

namespace {

// Calls of the report in this process; the line prefixes carry it.
int s_state_machine_stats_calls = 0;

const char* const k_dashes = "-------------------------------------------------";

// The gate type has to be tested first, since the cast is valid only for operator nodes.
bool rtl_is_select_op(const CDB_SGATE_NODE* node) {
  return node->get_sgate_type() == CDB_SGATE_OPERATOR_ENUM &&
         static_cast<const CDB_SGATE_OPERATOR*>(node)->get_oper_type() == CDB_OPER_SELECT;
}

// The node behind a chain of protect buffers that starts at iterm's source; null when the chain
// breaks (a missing, unconnected or constant input). inverted collects the input inversions.
const CDB_SGATE_NODE* rtl_source_through_protect_buffers(const CDB_SGATE_ITERM* iterm, bool& inverted) {
  // Set before the first return, so the caller's variable is defined even without a source. After
  // a null result it may hold the inversions of a partly walked chain and has no meaning.
  inverted = false;
  if (!iterm || !iterm->get_source()) return nullptr;
  inverted = iterm->is_inverted();
  const CDB_SGATE_NODE* node = iterm->get_source()->get_my_node();
  // A protect-buffer chain is acyclic in a valid netlist; the bound keeps a broken one finite.
  for (size_t steps = 0; node && sutil_is_a_protect_buffer(node); ++steps) {
    const CDB_SGATE_ITERM* in = node->get_input_term(0);
    if (!in || !in->get_source() || steps > node->get_netlist()->get_node_count()) return nullptr;
    // Two inversions cancel: an inverted starting pin behind one buffer with an inverted input
    // gives false.
    inverted ^= in->is_inverted();
    node = in->get_source()->get_my_node();
  }
  return node;
}

// One entry per fed gate of a machine, filled while the states are visited one after the other.
struct RTL_FED_GATE {
  const CDB_SGATE_NODE* m_gate = nullptr;
  uint32_t m_states = 0;                  // distinct states feeding it
  // Remembering only the latest state is enough to count distinct ones, because all fanouts of a
  // state are walked before the next state starts. A gate with three pins on S1 and one on S2 ends
  // with 2 states; interleaving the states would count some of them twice.
  const CDB_SGATE_NODE* m_last_state = nullptr;
};
using RTL_FED_GATES = std::map<uint32_t, RTL_FED_GATE>;  // by node id

// The fanouts of one output of a state (or of a protect buffer behind it).
void rtl_report_state_fanouts(const std::string& prefix, const CDB_SGATE_NODE* state, const CDB_SGATE_OTERM* oterm,
                              RTL_FED_GATES& fed, unsigned depth) {
  // The depth limit ends the recursion should protect buffers form a loop; a missing output simply
  // has no fanouts.
  if (!oterm || depth > 10000) return;
  for (CDB_SGATE_ITERM* fanout : oterm->fanouts()) {
    const CDB_SGATE_NODE* gate = fanout->get_my_node();
    if (!gate) continue;
    if (sutil_is_a_protect_buffer(gate)) {
      const CDB_SGATE_OTERM* out = gate->get_output_term(0);
      opt_debug("%s      - going through protect buffer %s with fanout %d", prefix.c_str(),
                gate->get_debug_name().c_str(), out ? static_cast<int>(out->get_fanout_count()) : 0);
      // The buffer gets no entry of its own. Whatever it drives is credited to the same state, as
      // if the buffer were a wire.
      rtl_report_state_fanouts(prefix, state, out, fed, depth + 1);
      continue;
    }
    // Written for each fed pin, before repeats are merged below, so a gate can appear here more
    // often than its state count suggests.
    opt_debug("%s   - state %s feeds %s %s %s", prefix.c_str(), state->get_debug_name().c_str(), gate->get_type_name(),
              gate->get_debug_name().c_str(), gate->get_string_hpath().c_str());
    RTL_FED_GATE& entry = fed[gate->get_id()];
    entry.m_gate = gate;
    if (entry.m_last_state != state) {
      entry.m_last_state = state;
      ++entry.m_states;
    }
  }
}

// The role text of a SELECT operator: how many of its data and select bits states feed, directly
// or through OR gates, and, when states drive every select bit, which data each selects.
std::string rtl_select_role(const CDB_SGATE_NODE* gate, CDB_STATE_MACHINE* machine) {
  // The cast relies on the caller having checked that the gate is a SELECT operator.
  const CDB_SGATE_OPERATOR* op = static_cast<const CDB_SGATE_OPERATOR*>(gate);
  const CDB_SGATE_OPER_PORT_ENTRY* data = op->get_port(CDB_OPER_PORT_TYPE_B);
  const CDB_SGATE_OPER_PORT_ENTRY* select = op->get_port(CDB_OPER_PORT_TYPE_A);
  // Totals of one port: the states feeding it summed over its bits, the number of bits fed by
  // states, and how many of those are fed through an OR.
  struct PORT_COUNT {
    uint32_t m_states = 0, m_iterms = 0, m_ors = 0;
  };
  // For a port with one bit driven directly by a state and another by an OR of three states, this
  // yields 4 states, 2 iterms and 1 OR. A missing port has width 0 and yields zeros.
  auto count_port = [machine](const CDB_SGATE_OPER_PORT_ENTRY* port, std::vector<uint32_t>* states_per_bit) {
    PORT_COUNT c;
    const unsigned width = port ? port->get_width() : 0;
    for (unsigned i = 0; i < width; ++i) {
      const CDB_SGATE_ITERM* t = port->get_iterm(i);
      // Must start at 0 for every bit, because the OR test adds to the variable instead of setting
      // it.
      uint32_t through_or = 0;
      uint32_t states = 0;
      if (opt_iterm_from_state_of_machine(t, machine, nullptr)) {
        states = 1;
      } else if (opt_comb_fed_by_states(t, machine, through_or)) {
        states = through_or;
        ++c.m_ors;
      }
      if (states) {
        c.m_states += states;
        ++c.m_iterms;
      }
      // Bits without states are recorded as 0 too, so that the index in the vector stays the bit
      // number.
      if (states_per_bit) states_per_bit->push_back(states);
    }
    return c;
  };
  std::vector<uint32_t> select_states;
  PORT_COUNT d = count_port(data, nullptr);
  PORT_COUNT s = count_port(select, &select_states);
  const unsigned width = select ? select->get_width() : 0;
  std::string sources;
  // The data list is built only if states drive every select bit; otherwise it stays empty and the
  // role shows the counts alone. The width test keeps a missing or empty select port out.
  if (width > 0 && s.m_iterms == width) {
    // Distinct data sources in order of first appearance, with the states that select each.
    struct SOURCE {
      const CDB_SGATE_OTERM* m_oterm;
      bool m_inverted;
      uint32_t m_states;
    };
    std::vector<SOURCE> list;
    for (unsigned i = 0; i < width; ++i) {
      // Cannot be 0 here: the number of fed bits equals the width, so each bit has contributed at
      // least one state.
      if (select_states[i] == 0) OPT_INTERNAL_ERROR("This should not happen");
      // A select bit beyond the data width, or a data pin without a source, gives a null source
      // and is listed as CONST.
      const CDB_SGATE_ITERM* t = data && i < data->get_width() ? data->get_iterm(i) : nullptr;
      const CDB_SGATE_OTERM* src = t ? t->get_source() : nullptr;
      const bool inv = t && t->is_inverted();
      // Pin and inversion together identify a source, so a signal and its complement stay
      // separate. If bits 0 to 2 select A, B, A with 1, 2 and 1 states, the list reads (A:2)
      // (B:2).
      auto it = std::find_if(list.begin(), list.end(),
                             [&](const SOURCE& e) { return e.m_oterm == src && e.m_inverted == inv; });
      if (it == list.end())
        list.push_back({src, inv, select_states[i]});
      else
        it->m_states += select_states[i];
    }
    sources = "data = [";
    for (const SOURCE& e : list) {
      std::string source_name = e.m_oterm ? e.m_oterm->get_my_node()->get_debug_name() : "CONST";
      sources += rtl_script_format("(%s%s:%d) ", e.m_inverted ? "!" : "", source_name.c_str(),
                                   static_cast<int>(e.m_states));
    }
    sources += "]";
  }
  return rtl_script_format(
      ", width = %d, %d states feed %d data iterms (through %d ORs), %d states feed %d select iterms (through %d ORs) %s",
      static_cast<int>(width), static_cast<int>(d.m_states), static_cast<int>(d.m_iterms), static_cast<int>(d.m_ors),
      static_cast<int>(s.m_states), static_cast<int>(s.m_iterms), static_cast<int>(s.m_ors), sources.c_str());
}

std::string rtl_gate_role(const CDB_SGATE_NODE* gate, CDB_STATE_MACHINE* machine) {
  // Comes before the switch, which has no case for operators and would give a SELECT an empty
  // role.
  if (rtl_is_select_op(gate)) return rtl_select_role(gate, machine);
  switch (gate->get_sgate_type()) {
    case CDB_SGATE_COMB_ENUM: {
      int negative = 0, positive = 0;
      for (const CDB_SGATE_ITERM* t : gate->iterms()) {
        bool inverted = false;
        if (!opt_iterm_from_state_of_machine(t, machine, &inverted)) continue;
        // Counts input pins, so a state wired to two inputs is counted twice. The polarity
        // includes inversions inside protect buffers on the way.
        ++(inverted ? negative : positive);
      }
      return rtl_script_format(", width = %d, %d states feed negative, %d states feed positive",
                               static_cast<int>(gate->get_input_count()), negative, positive);
    }
    case CDB_SGATE_STATE_ENUM:
      return opt_state_in_machine(gate, machine) ? ", on same machine" : ", on other machine";
    case CDB_SGATE_DFF_ENUM:
      if (opt_iterm_from_state_of_machine(gate->get_input_term(CDB_DFF_D), machine, nullptr))
        return ", 1 states feed data, 0 states feed other iterms";
      // The gate is in the report because a state feeds one of its pins, so if D is not that pin,
      // another one is. Only D is tested, and the numbers in both texts are fixed.
      return ", 0 states feed data, 1 states feed other iterms";
    case CDB_SGATE_MUX_ENUM: {
      int data = 0;
      // Inputs 0 and 1 are the data pins of the mux; the select pin is tested separately below.
      for (unsigned i : {0u, 1u})
        if (opt_iterm_from_state_of_machine(gate->get_input_term(i), machine, nullptr)) ++data;
      int select = opt_iterm_from_state_of_machine(gate->get_input_term(CDB_MUX_SEL), machine, nullptr) ? 1 : 0;
      return rtl_script_format(", %d states feed data, %d states feed select", data, select);
    }
    // An empty role leaves nothing between the state count and the full stop in the report line.
    default:
      return "";
  }
}

// The fanout gates of one node, looking through protect buffers.
uint32_t rtl_describe_fanout(const CDB_SGATE_NODE* node, CDB_STATE_MACHINE* machine, std::string& text,
                             unsigned depth) {
  uint32_t count = 0;
  // Same guard as in the fanout report: a loop of protect buffers ends here instead of exhausting
  // the stack.
  if (depth > 10000) return 0;
  for (const CDB_SGATE_OTERM* oterm : node->oterms()) {
    text.clear();
    if (!oterm) continue;
    for (CDB_SGATE_ITERM* fanout : oterm->fanouts()) {
      const CDB_SGATE_NODE* gate = fanout->get_my_node();
      if (!gate) continue;
      if (sutil_is_a_protect_buffer(gate)) {
        count += rtl_describe_fanout(gate, machine, text, depth + 1);
        continue;
      }
      // Each fanout pin counts, so a gate connected twice adds 2; a protect buffer adds only what
      // lies behind it.
      ++count;
      text += gate->get_type_name();
      text += ' ';
      if (gate->get_sgate_type() == CDB_SGATE_STATE_ENUM && opt_state_in_machine(gate, machine))
        text += "(same machine)";
    }
  }
  return count;
}

}  // namespace

bool opt_state_in_machine(const CDB_SGATE_NODE* node, CDB_STATE_MACHINE* machine) {
  // The null test on the node matters beyond plain safety of the search: the state list is allowed
  // to hold null entries, and a null node would match one of them.
  if (!node || !machine) return false;
  const std::vector<CDB_SGATE_NODE*>& states = machine->get_states();
  // A linear search through the machine's states, repeated for every pin that is classified.
  return std::find(states.begin(), states.end(), node) != states.end();
}

bool opt_iterm_from_state_of_machine(const CDB_SGATE_ITERM* iterm, CDB_STATE_MACHINE* machine, bool* inverted) {
  bool inv = false;
  const CDB_SGATE_NODE* source = rtl_source_through_protect_buffers(iterm, inv);
  // The type test comes before the membership search, so most pins that no state drives never cost
  // a walk through the list.
  if (!source || source->get_sgate_type() != CDB_SGATE_STATE_ENUM || !opt_state_in_machine(source, machine))
    return false;
  // Written only on success; after a false result the caller's variable keeps its old value.
  if (inverted) *inverted = inv;
  return true;
}

bool opt_comb_fed_by_states(const CDB_SGATE_ITERM* iterm, CDB_STATE_MACHINE* machine, uint32_t& count) {
  if (!iterm || !iterm->get_source()) return false;
  // The pin's driver is taken as it is, so a protect buffer between the gate and this pin makes
  // the answer false, whereas the gate's own inputs are looked at through such buffers.
  const CDB_SGATE_NODE* gate = iterm->get_source()->get_my_node();
  if (!gate || gate->get_sgate_type() != CDB_SGATE_COMB_ENUM) return false;
  const CDB_COMB_TYPE type = static_cast<const CDB_SGATE_COMB*>(gate)->get_comb_type();
  // An AND read through an inverted pin passes as an OR, since !(a & b) equals !a | !b. A plain
  // AND, or any other gate type, is refused.
  if (!(type == CDB_COMB_OR || (type == CDB_COMB_AND && iterm->is_inverted()))) return false;
  uint32_t states = 0;
  for (const CDB_SGATE_ITERM* in : gate->iterms()) {
    // One input from elsewhere rejects the whole gate, and the caller's count is then left
    // unchanged.
    if (!opt_iterm_from_state_of_machine(in, machine, nullptr)) return false;
    ++states;
  }
  if (states == 0) return false;
  // Adds to the caller's value instead of replacing it, so the caller has to initialise it.
  count += states;
  return true;
}

uint32_t opt_describe_state_fanout(const CDB_SGATE_NODE* node, CDB_STATE_MACHINE* machine, std::string& text) {
  // Text and null node are dealt with here, so a null node gives an empty text and 0.
  text.clear();
  return node ? rtl_describe_fanout(node, machine, text, 0) : 0;
}

void opt_report_state_machine_stats(CDB_SGATE_HIERARCHY* hierarchy, CDB_SGATE_NETLIST* netlist) {
  sutil_print_nodes(netlist, "In state machine stats", nullptr);
  MLS_INTERFACE::dump_netlist_for_viewer(netlist);
  // The number advances even when there is no hierarchy to report on, because the two dumps above
  // have already been made for this call.
  const int call = s_state_machine_stats_calls++;
  if (!hierarchy) return;
  int machine_number = 0;
  for (CDB_STATE_MACHINE* machine : hierarchy->get_machines()) {
    const int num_states = static_cast<int>(machine->get_states().size());
    // The second call in a process gives its first machine, if it has 5 states, the prefix
    // STATS_1_SM_0_states_5, so lines of different calls and machines can be told apart.
    const std::string prefix = rtl_script_format("STATS_%d_SM_%d_states_%d: ", call, machine_number++, num_states);
    const char* p = prefix.c_str();
    opt_debug("%s%s", p, k_dashes);
    opt_debug("%sStats for machine %s with %d states ", p, machine->m_path.c_str(), num_states);
    opt_debug("%s%s", p, k_dashes);
    // A new map for each machine, so a gate fed by two machines is reported under both, each time
    // with that machine's states only.
    RTL_FED_GATES fed;
    for (const CDB_SGATE_NODE* state : machine->get_states()) {
      // Null entries are skipped here but are still part of the state count in the prefix and
      // headings.
      if (!state) continue;
      const CDB_SGATE_OTERM* out = state->get_output_term(0);
      opt_debug("%s* State %s %s has fanout %d", p, state->get_debug_name().c_str(), state->get_string_hpath().c_str(),
                out ? static_cast<int>(out->get_fanout_count()) : 0);
      rtl_report_state_fanouts(prefix, state, out, fed, 0);
    }
    opt_debug("%sMachine %s with %d states is feeding %d gates:", p, machine->m_path.c_str(), num_states,
              static_cast<int>(fed.size()));
    // Runs after all states have been walked, because only then are the distinct-state counts
    // final.
    for (const auto& [id, entry] : fed) {
      (void)id;
      std::string role = rtl_gate_role(entry.m_gate, machine);
      std::string fanout_text;
      uint32_t fanouts = opt_describe_state_fanout(entry.m_gate, machine, fanout_text);
      opt_debug("%s +++ Gate %s %s is fed by %d out of %d states%s. Gate feeds %d other gates: %s", p,
                entry.m_gate->get_type_name(), entry.m_gate->get_debug_name().c_str(), static_cast<int>(entry.m_states),
                num_states, role.c_str(), static_cast<int>(fanouts), fanout_text.c_str());
    }
    opt_debug("%s%s", p, k_dashes);
  }
}
