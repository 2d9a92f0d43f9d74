// Function checks for tests (see gw_equiv.h).
#include "gw_equiv.h"

#include <string>
#include <unordered_map>

::testing::AssertionResult expect_same_function(const CDB_SGATE_NETLIST& before,
                                                const CDB_SGATE_NETLIST& after,
                                                const SIM_EQUIV_OPTIONS& options) {
  // A pass leaves a valid netlist valid: every input driven or tied, no dangling reference, no
  // combinational cycle outside the registers.
  if (cdb_check_netlist(&before).empty()) {
    // Checked only when the reference itself is valid, so a test that starts from an invalid
    // netlist is judged by the simulator alone.
    const std::string problem = cdb_check_netlist(&after);
    if (!problem.empty()) return ::testing::AssertionFailure() << "the netlist is no longer valid: " << problem;
  }
  SIM_EQUIV_RESULT r = sim_check_equivalence(before, after, options);
  if (r.m_equivalent) return ::testing::AssertionSuccess() << r.m_message;
  // Both cases fail the test; m_error separates a comparison that could not be made from a real
  // difference in function.
  return ::testing::AssertionFailure() << (r.m_error ? "cannot compare: " : "not the same function: ")
                                       << r.m_message;
}

// Works in three passes over one snapshot of the node list: first all nodes, so that the map can
// resolve any fanout, then the connections, then ties and inversions.
std::unique_ptr<CDB_SGATE_NETLIST> clone_netlist(const CDB_SGATE_NETLIST& source) {
  auto copy = std::make_unique<CDB_SGATE_NETLIST>(source.get_name().c_str());
  copy->m_is_subnet = source.m_is_subnet;
  copy->m_is_temporary = source.m_is_temporary;
  copy->m_verification_mode = source.m_verification_mode;
  copy->m_high_speed_register_data = source.m_high_speed_register_data;
  copy->m_partition_id = source.m_partition_id;
  copy->m_node_debug_counter = source.m_node_debug_counter;
  std::vector<CDB_SGATE_NODE*> nodes = source.get_nodes();
  std::unordered_map<const CDB_SGATE_NODE*, CDB_SGATE_NODE*> map;
  map.reserve(nodes.size());
  for (const CDB_SGATE_NODE* n : nodes) {
    CDB_SGATE_NODE* c = n->clone_node_shape();
    // The copy gets a name object of its own, built from the text, rather than sharing the
    // source's pointer.
    if (n->get_instance_name()) c->set_instance_name(new HDB_INSTANCE_NAME(n->get_instance_name()->get_string()));
    for (unsigned i = 0; i < n->get_output_count(); ++i) {
      const CDB_SGATE_OTERM* o = n->get_output_term(i);
      CDB_SGATE_OTERM* co = c->get_output_term(i);
      if (!o || !co) continue;
      co->set_flags(o->get_flags());
      if (o->get_instance_name()) co->set_instance_name(new HDB_INSTANCE_NAME(o->get_instance_name()->get_string()));
    }
    // Must precede add_node: the counter is set to the source node's id so that the copy is
    // numbered alike, gaps included.
    copy->set_next_id(n->get_id());
    copy->add_node(c);
    map.emplace(n, c);
  }
  // Connections in each driver's fanout order; then the ties.
  for (const CDB_SGATE_NODE* n : nodes) {
    CDB_SGATE_NODE* c = map.at(n);
    for (unsigned i = 0; i < n->get_output_count(); ++i) {
      const CDB_SGATE_OTERM* o = n->get_output_term(i);
      if (!o) continue;
      // Walking the drivers' fanout lists, not the nodes' inputs, is what reproduces the fanout
      // order.
      for (CDB_SGATE_ITERM* f : o->fanouts()) {
        auto it = map.find(f->get_my_node());
        if (it == map.end()) continue;  // driven node outside the netlist
        CDB_SGATE_ITERM* cf = it->second->get_input_term(f->get_port_index());
        if (cf) cf->insert_fanin(c->get_output_term(i));
      }
    }
  }
  for (const CDB_SGATE_NODE* n : nodes) {
    CDB_SGATE_NODE* c = map.at(n);
    for (unsigned i = 0; i < n->get_input_count(); ++i) {
      const CDB_SGATE_ITERM* t = n->get_input_term(i);
      CDB_SGATE_ITERM* ct = c->get_input_term(i);
      if (!t || !ct) continue;
      // A tie is a constant without a driver, and its inversion flag gives the value: inverted is
      // 0, otherwise 1.
      if (!t->get_source() && t->is_tied()) {
        if (t->is_inverted()) ct->set_gnd();
        else ct->set_vcc();
      }
      // Applies to driven inputs too, since the connection pass did not carry their inversion
      // over.
      ct->set_inverted(t->is_inverted());
    }
  }
  // The loop left the counter wherever the last node put it; the maximum keeps it from falling
  // below the source's, so new nodes don't reuse an id.
  copy->set_next_id(std::max(source.next_id(), copy->next_id()));
  copy->set_dirty(source.is_dirty());
  return copy;
}
