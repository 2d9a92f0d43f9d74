// Timing-driven LUT resynthesis: building a chosen solution as LUTs, and merging small LUTs into
// their single LUT fan-out.
#include <algorithm>
#include <chrono>
#include <vector>

#include "bdd_sgate.h"
#include "cdb_sgate_sys.h"
#include "msg_internal_error.h"
#include "opt_fsyn_resyn.h"
#include "sutil_netlist.h"
#include "sutil_subnet.h"

namespace {

// Turns chosen resynthesis solutions into LUTs, and in a separate pass folds a LUT with a single
// reader into that reader. A solution names the inputs of its LUTs by position in soln->inputs,
// where the existing signals come first and make_lut appends the output of each LUT it builds. So
// make_lut has to run for j = 0, 1, 2 and so on, and make_root last, on the node being replaced.
// The collapse pass needs no solution: it works on the netlist directly and sweeps once at the
// end.
CDB_SGATE_OTERM* input_source(RESYN_SOLN* soln, int32_t v) {
  CDB_SGATE_OTERM* src = v >= 0 && static_cast<size_t>(v) < soln->inputs.size() ? soln->inputs[static_cast<size_t>(v)].oterm
                                                                                 : nullptr;
  if (!src) MSG_INTERNAL_ERROR::report("iterm_src", "OPT", __FILE__, __LINE__);
  return src;
}

// A LUT of this host has no unconnected inputs: the positions past the last connected one go.
void drop_unconnected_tail(CDB_SGATE_NODE* lut) {
  while (lut->get_input_count() > 0) {
    // The count is read anew on each pass because both removals shorten the list. An unconnected
    // position before the last connected one stays, since the mask bits depend on the positions:
    // with six terminals and only 0 and 2 connected, 5, 4 and 3 go and 1 stays.
    CDB_SGATE_ITERM* t = lut->get_input_term(lut->get_input_count() - 1);
    if (t && cdb_is_connected(t)) break;
    if (t)
      lut->remove_unordered_fanin_term(t);
    else
      lut->iterms().pop_back();
  }
}

}  // namespace

// Creates LUT j as a new node. The node being replaced is used here only for the new name, and its
// own connections are left alone.
void OPT_FSYN_RESYN::make_lut(RESYN_SOLN* soln, size_t j, CDB_SGATE_NODE* node) {
  const RESYN_SOLN_LUT& want = soln->luts[j];
  const unsigned k = static_cast<unsigned>(m_num_data_ports);
  CDB_LUTMASK mask;
  mask.set_value(k, want.mask);
  auto* lut = new CDB_SGATE_LUT(nullptr, mask);
  sutil_create_synthesized_name(lut, node, "RESYN");
  // The output takes the next free index, which is the variable number that later LUTs use for it.
  // With 5 existing signals, LUT 0 becomes input 5 and LUT 1 becomes input 6.
  soln->inputs.push_back({lut->get_output_term(0), 0, false});
  m_netlist->add_node(lut, true);
  if (want.inputs.size() > k)
    MSG_INTERNAL_ERROR::report("num_support_vars <= m_num_data_ports", "OPT", __FILE__, __LINE__);
  fsyn_debug(100, " New LUT %s %s, mask %s", lut->get_debug_name().c_str(), lut->get_string_hpath().c_str(),
             mask.get_string_value().c_str());
  for (size_t p = 0; p < want.inputs.size(); ++p) {
    auto* t = new CDB_SGATE_ITERM(lut);
    lut->set_input_term(t, static_cast<unsigned>(p));
    CDB_SGATE_OTERM* src = input_source(soln, want.inputs[p]);
    fsyn_debug(100, "  lut input %d: var %d, name %s", static_cast<int>(p), want.inputs[p], src->get_string_hpath().c_str());
    src->insert_fanout(t);
    soln->inputs[static_cast<size_t>(want.inputs[p])].value = 0;
  }
  // The unused ports get terminals as well, so that the next loop can set a port type on all k
  // without a null test. They are removed again right after it.
  for (size_t p = want.inputs.size(); p < k; ++p) lut->set_input_term(new CDB_SGATE_ITERM(lut), static_cast<unsigned>(p));
  for (unsigned i = 0; i < k; ++i) lut->get_input_term(i)->set_port_type(DB_IPORT_DATAA + i);
  drop_unconnected_tail(lut);
}

// Reuses the node itself for the last LUT of the solution, so its output and the readers of that
// output need no rewiring. Only the inputs and the mask change, and an inversion on the output
// stays valid because the function was built without it.
void OPT_FSYN_RESYN::make_root(RESYN_SOLN* soln, size_t j, CDB_SGATE_NODE* node) {
  const RESYN_SOLN_LUT& want = soln->luts[j];
  const unsigned k = static_cast<unsigned>(m_num_data_ports);
  for (unsigned i = 0; i < k; ++i) {
    CDB_SGATE_ITERM* t = node->get_input_term(i);
    if (t) {
      t->disconnect_from_source(2);
      // node_function has already folded inverted connections into the function, so the new mask
      // reads the plain signals. A flag left over from the old connection would invert the new
      // one.
      t->set_inverted(false);
    } else {
      node->set_input_term(new CDB_SGATE_ITERM(node), i);
    }
  }
  std::string mask_text;
  if (node->get_sgate_type() == CDB_SGATE_LUT_ENUM) {
    auto* lut = static_cast<CDB_SGATE_LUT*>(node);
    CDB_LUTMASK mask = lut->get_lut_mask();
    mask.set_value(k, want.mask);
    lut->set_lut_mask(mask);
    mask_text = mask.get_string_value();
  } else {
    if (!(sutil_is_plm_wys_comb_normal(node, true, true) || sutil_is_q6_wys_comb_normal(node, true)))
      MSG_INTERNAL_ERROR::report(
          "sutil_is_plm_wys_comb_normal(root_node,true,true) || sutil_is_q6_wys_comb_normal(root_node,true)", "OPT",
          __FILE__, __LINE__);
    auto* cell = static_cast<CDB_SGATE_WYSIWYG*>(node);
    cell->set_lut_mask(want.mask);
    if (cell->mode_is_set(105)) {
      cell->clear_mode(105);
      cell->set_mode(104);
    }
    mask_text = CDB_LUTMASK(CDB_LUTMASK_MAX_INPUTS, want.mask).get_string_value();
  }
  fsyn_debug(100, " Root %s %s %s, mask %s", node->get_type_name(), node->get_debug_name().c_str(),
             node->get_string_hpath().c_str(), mask_text.c_str());
  // The ports were cleared above, so the inputs can fill them from position 0 up, in the order of
  // the mask's variables.
  if (want.inputs.size() > k)
    MSG_INTERNAL_ERROR::report("num_support_vars <= available_ports", "OPT", __FILE__, __LINE__);
  for (size_t p = 0; p < want.inputs.size(); ++p) {
    CDB_SGATE_ITERM* t = node->get_input_term(static_cast<unsigned>(p));
    if (!t) MSG_INTERNAL_ERROR::report("iterm", "OPT", __FILE__, __LINE__);
    CDB_SGATE_OTERM* src = input_source(soln, want.inputs[p]);
    fsyn_debug(100, "  lut input %d: var %d, name %s", static_cast<int>(p), want.inputs[p], src->get_string_hpath().c_str());
    src->insert_fanout(t);
  }
  for (unsigned i = 0; i < k; ++i) node->get_input_term(i)->set_port_type(DB_IPORT_DATAA + i);
  // Only a plain LUT gives up its unused terminals. The other cell kinds keep all k of them.
  if (node->get_sgate_type() == CDB_SGATE_LUT_ENUM) drop_unconnected_tail(node);
}

// Merges LUT A into its only reader B when the two together read few enough distinct signals. With
// A reading x and y, and B reading A, y and z, the leaves are x, y and z, so B becomes a 3-input
// LUT. B is changed in place and A is left without a reader.
void opt_fsyn_collapse_luts_into_fanouts(CDB_SGATE_NETLIST* netlist) {
  const auto t0 = std::chrono::steady_clock::now();
  int count = 0;
  const unsigned max_inputs = CDB_LUTMASK::max_num_inputs;
  for (CDB_SGATE_NODE* a : netlist->get_nodes()) {
    // The flag tests differ on purpose of role: a LUT with only bit 0 set cannot be merged away
    // here, but it can still take in another LUT further down.
    if (a->get_sgate_type() != CDB_SGATE_LUT_ENUM || (a->m_lut_flags & 7)) continue;
    CDB_SGATE_OTERM* a_out = a->get_output_term(0);
    if (!a_out || !a_out->has_fanout_exactly(1)) continue;
    CDB_SGATE_NODE* b = a_out->first_fanout()->get_my_node();
    if (!b || b == a || b->get_sgate_type() != CDB_SGATE_LUT_ENUM || (b->m_lut_flags & 6)) continue;
    std::vector<CDB_SGATE_OTERM*> leaves;
    auto listed = [&](CDB_SGATE_OTERM* o) {
      for (CDB_SGATE_OTERM* l : leaves)
        if (l == o) return true;
      return false;
    };
    bool refused = false;
    unsigned a_inputs = 0, b_inputs = 0;
    for (CDB_SGATE_ITERM* t : a->iterms()) {
      if (!cdb_is_connected(t)) continue;
      ++a_inputs;
      CDB_SGATE_OTERM* src = t->get_source();
      // A connected terminal without a source offers no leaf for the cone table. If A reads B,
      // merging would make B a leaf of its own function.
      if (!src || src->get_my_node() == b) {
        refused = true;
        break;
      }
      if (!listed(src)) leaves.push_back(src);
      if (leaves.size() > max_inputs) {
        refused = true;
        break;
      }
    }
    for (CDB_SGATE_ITERM* t : b->iterms()) {
      if (refused) break;
      if (!cdb_is_connected(t)) continue;
      ++b_inputs;
      CDB_SGATE_OTERM* src = t->get_source();
      if (!src) {
        refused = true;
        break;
      }
      // The connection from A is the one that disappears, and a signal that A already listed takes
      // no second slot.
      if (src->get_my_node() == a || listed(src)) continue;
      leaves.push_back(src);
      if (leaves.size() > max_inputs) refused = true;
    }
    if (refused) continue;
    const unsigned n = static_cast<unsigned>(leaves.size());
    CDB_SGATE_OTERM* b_out = b->get_output_term(0);
    // The cone table gives B's output as its readers see it; B's mask comes before the output's
    // inversion.
    CDB_LUTMASK mask = sutil_cone_01tbl(b_out, leaves, nullptr).make_lutmask();
    if (b_out->is_inverted()) mask.invert();
    // A LUT with fewer input slots than the merged support gets the slots it lacks.
    const unsigned slots = std::max(b->get_input_count(), n);
    // The table was read through the old connections, so they can be cut only now. Leaf i goes to
    // slot i, the order in which the leaves were given to the table; slots from n on are only
    // disconnected and then dropped.
    for (unsigned i = 0; i < slots; ++i) {
      CDB_SGATE_ITERM* t = b->get_input_term(i);
      if (t && cdb_is_connected(t)) t->disconnect_from_source(2);
      if (i < n) {
        if (!t) {
          t = new CDB_SGATE_ITERM(b);
          b->set_input_term(t, i);
        }
        t->set_port_type(DB_IPORT_DATAA + i);
        leaves[i]->insert_fanout(t);
        t->set_inverted(false);
      }
    }
    static_cast<CDB_SGATE_LUT*>(b)->set_lut_mask(mask);
    drop_unconnected_tail(b);
    ++count;
    fsyn_debug(100, "Collapsed %d-input LUT %s %s into %d-input LUT %s %s, resulting in a %d-input LUT.",
               static_cast<int>(a_inputs), a->get_debug_name().c_str(), a->get_string_hpath().c_str(),
               static_cast<int>(b_inputs), b->get_debug_name().c_str(), b->get_string_hpath().c_str(),
               static_cast<int>(n));
  }
  // Sweeping waits until the loop over the nodes has ended. Until then a merged LUT still counts
  // as a reader of its sources, so a driver visited later can have two readers and be passed over.
  if (count > 0) netlist->sweep();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - t0).count();
  fsyn_debug(0, "Collapsed %d LUTs into their fanouts in %d seconds", count, static_cast<int>(seconds));
}
