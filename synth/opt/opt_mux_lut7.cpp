// Priority chains of three 2:1 MUXes, p ? a : (q ? b : (r ? c : z)), packed into one logic cell
// of the pellmar families used as a seven-input LUT.
#include <vector>

#include "cdb_sgate_sys.h"
#include "cdb_wysiwyg_cells.h"
#include "cfg_ini.h"
#include "msg_internal_error.h"
#include "opt_msgs.h"
#include "opt_mux.h"
#include "opt_op_mux_int.h"
#include "rtl_family_info.h"
#include "sutil_adder.h"
#include "sutil_carry.h"
#include "sutil_netlist.h"
#include "sutil_ops.h"
#include "sutil_sort.h"
#include "sutil_subnet.h"

namespace {

// The seven-input LUT mask of the cell: with the ports below it computes
// p ? a : (q ? b : (r ? c : z)).
constexpr uint64_t k_prio_lut7_mask = 0xFF00FF00F0F0D8D8ull;
// The mask gives the intended function only with this pairing of chain inputs and ports, so the
// port numbers and the mask have to change together.
constexpr unsigned k_port_p = 17, k_port_q = 16, k_port_r = 12;
constexpr unsigned k_port_a = 15, k_port_b = 18, k_port_c = 13, k_port_z = 14;
constexpr unsigned k_port_out = 9;
constexpr unsigned k_other_outs[] = {8, 0, 252};

}  // namespace

// Recurses one MUX per level and appends before it descends, so index 0 belongs to the head and
// the last index to the deepest MUX. On failure both vectors are as long as at entry and last_d0
// is unwritten; on success a MUX on the path may stay flipped. A chain of three has two levels
// with two choices each, so at most four paths are tried.
bool opt_collect_prio_mux_chain(OPT_MUX_XFORM* xform, CDB_SGATE_NODE* head_mux, unsigned how_many_muxies,
                                std::vector<CDB_SGATE_ITERM*>* selects, std::vector<CDB_SGATE_ITERM*>* d1s,
                                CDB_SGATE_ITERM** last_d0) {
  OPT_ASSERT(sutil_is_a_mux (head_mux));
  OPT_ASSERT(how_many_muxies > 0);
  // The last MUX needs no further MUX below it, so its d0 is accepted whatever drives it;
  // opt_prio_chain_inputs_distinct judges the collected inputs afterwards.
  if (how_many_muxies == 1) {
    *last_d0 = head_mux->get_input_term(CDB_MUX_D0);
    selects->push_back(head_mux->get_input_term(CDB_MUX_SEL));
    d1s->push_back(head_mux->get_input_term(CDB_MUX_D1));
    return true;
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    CDB_SGATE_ITERM* d0 = head_mux->get_input_term(CDB_MUX_D0);
    OPT_ASSERT(cdb_is_connected (d0));
    CDB_SGATE_OTERM* src = d0->get_source();
    // The next MUX must be seen by nothing else, and as it is: no inversion on the way.
    if (src && !d0->is_inverted() && !src->is_inverted() && src->has_fanout_exactly(1) &&
        sutil_is_a_mux(src->get_my_node())) {
      // Both terminals are taken after any flip, so they match the polarity whose d0 is being
      // followed.
      selects->push_back(head_mux->get_input_term(CDB_MUX_SEL));
      d1s->push_back(head_mux->get_input_term(CDB_MUX_D1));
      if (opt_collect_prio_mux_chain(xform, src->get_my_node(), how_many_muxies - 1, selects, d1s, last_d0))
        return true;
      // A deeper level that fails has already removed its own entries, so one pop from each vector
      // restores them.
      selects->pop_back();
      d1s->pop_back();
    }
    // Follow the other data input on the next try; two flips leave the head as it was.
    rtl_flip_mux_sel_polarity(head_mux);
  }
  return false;
}

// Compares the source terminals and ignores inversion, so a signal read plain in one place and
// inverted in another counts as a repeat. For example, p ? a : (q ? b : (p ? c : z)) fails at the
// third select, because p is already in the taken list.
bool opt_prio_chain_inputs_distinct(const std::vector<CDB_SGATE_ITERM*>& selects,
                                    const std::vector<CDB_SGATE_ITERM*>& d1s, CDB_SGATE_ITERM* last_d0) {
  std::vector<CDB_SGATE_ITERM*> inputs;
  inputs.push_back(last_d0);
  inputs.insert(inputs.end(), selects.begin(), selects.end());
  inputs.insert(inputs.end(), d1s.begin(), d1s.end());
  std::vector<CDB_SGATE_OTERM*> taken;
  for (CDB_SGATE_ITERM* iterm : inputs) {
    // A tied input has no driving signal to compare, so it is turned down before the lookup.
    if (!iterm || !cdb_is_connected(iterm) || iterm->is_vcc_or_gnd()) return false;
    if (sutil_in_oterm_vec(iterm->get_source(), taken)) return false;
    taken.push_back(iterm->get_source());
  }
  return true;
}

// Builds the cell beside the chain. The inputs are copied, so the old MUXes keep their
// connections, and the caller has to detach them once the head's fanouts have moved.
CDB_SGATE_WYSIWYG* opt_build_prio_mux_lut7(CDB_SGATE_NODE* head_mux, CDB_SGATE_NETLIST* netlist,
                                           const std::vector<CDB_SGATE_ITERM*>* selects,
                                           const std::vector<CDB_SGATE_ITERM*>* d1s, CDB_SGATE_ITERM* last_d0,
                                           unsigned family) {
  OPT_ASSERT(sutil_is_a_mux (head_mux));
  OPT_ASSERT(selects && d1s && last_d0);
  OPT_ASSERT(selects->size() == 3);
  OPT_ASSERT(d1s->size() == 3);
  {
    // The port table below relies on head-first order: entry 0 goes to p, the select that is
    // decided first.
    CDB_SGATE_ITERM* iterm = (*selects)[0];
    OPT_ASSERT(iterm->get_my_node() == head_mux);
  }
  CDB_SGATE_WYSIWYG* cell =
      RTL_FAMILY_INFO::make_lc_comb_for_family(static_cast<DEV_FAMILY_ENUM>(family), nullptr);
  sutil_create_synthesized_name(cell, head_mux, "mux");
  cell->set_lut_mask(k_prio_lut7_mask);
  cell->set_mode(CDB_WYS_MODE_LUT7);
  netlist->add_node(cell, true);
  // A select and a d1 with the same index come from one MUX. With p, q, r at 0, 1, 1 the chain
  // yields the second MUX's d1, which is why d1s[1] goes to port b.
  const struct {
    unsigned port;
    CDB_SGATE_ITERM* from;
  } ins[] = {{k_port_p, (*selects)[0]}, {k_port_q, (*selects)[1]}, {k_port_r, (*selects)[2]},
             {k_port_a, (*d1s)[0]},     {k_port_b, (*d1s)[1]},     {k_port_c, (*d1s)[2]},
             {k_port_z, last_d0}};
  for (const auto& in : ins) sutil_copy_fanin(in.from, rtl_fetch_create_wys_iterm(cell, in.port));
  opt_mux_hand_fanouts(rtl_fetch_create_wys_oterm(cell, k_port_out, false), head_mux->get_single_oterm());
  for (unsigned port : k_other_outs) rtl_fetch_create_wys_oterm(cell, port, false);
  sutil_create_synthesized_name(cell, head_mux, "head_mux");
  return cell;
}

// Lists the nodes before the first rewrite and leaves the sweep until after the loop, so the
// pointers in the list stay usable while cells are added. A MUX that was already absorbed has lost
// its fanouts and is passed over when the walk reaches it.
int OPT_MUX_XFORM::prio_muxes_to_lut7(CDB_SGATE_NETLIST* netlist, CMP_FACADE* facade, unsigned family) {
  OPT_ASSERT(netlist);
  SUTIL_SORT sorter(facade, false);
  const bool verbose = opt_load_options().m_rtl_verbose;
  const bool check_dests = !cfg_is_on("opt_no_check_p7_dests", false);
  std::vector<CDB_SGATE_NODE*> order;
  sorter.get_topological_order(netlist, order, CDB_RANK_ORDER_DAG);

  int converted = 0;
  std::vector<CDB_SGATE_ITERM*> selects, d1s;
  CDB_SGATE_ITERM* last_d0 = nullptr;
  // The unsigned index is tested before it is decremented, so entry 0 is still visited and an
  // empty list runs no iteration.
  for (size_t k = order.size(); k-- > 0;) {
    CDB_SGATE_NODE* head = order[k];
    if (!sutil_is_a_mux(head) || !head->has_fanout()) continue;
    if (opt_collect_prio_mux_chain(this, head, 3, &selects, &d1s, &last_d0)) {
      OPT_ASSERT(selects.size() == 3);
      OPT_ASSERT(d1s.size() == 3);
      OPT_ASSERT(cdb_is_connected (last_d0));
      if (opt_prio_chain_inputs_distinct(selects, d1s, last_d0)) {
        if (verbose) opt_debug("Prio MUX headed by UID %s for 7 LUT", head->get_debug_name().c_str());
        CDB_SGATE_OTERM* out = head->get_single_oterm();
        // Only a head with exactly one fanout has a destination to test; with two or more, dest is
        // null and the chain is converted whatever they are.
        CDB_SGATE_NODE* dest = out->has_fanout_exactly(1) ? out->first_fanout()->get_my_node() : nullptr;
        if (check_dests && dest && (sutil_is_a_mux(dest) || sutil_is_plm_wys_comb(dest))) {
          if (verbose) opt_debug("  7LUT waived due to destination gate inspect");
        } else {
          opt_build_prio_mux_lut7(head, netlist, &selects, &d1s, last_d0, family);
          ++converted;
          // Freeing the head takes the only fanout of the next MUX, and so on down the chain.
          for (CDB_SGATE_ITERM* sel : selects) {
            CDB_SGATE_NODE* sgate = sel->get_my_node();
            OPT_ASSERT(!sgate->get_single_oterm()->has_fanout());
            for (unsigned i : {CDB_MUX_D0, CDB_MUX_D1, CDB_MUX_SEL}) {
              CDB_SGATE_ITERM* t = sgate->get_input_term(i);
              // The cell holds its own copies of these connections, so cutting them here only
              // takes the dead readers off the drivers. GND then keeps the terminal from being
              // left open.
              t->disconnect_from_source();
              t->set_gnd();
            }
          }
        }
      }
    }
    // The collector appends to the vectors, so entries left from one head would break the size
    // check of 3 at the next.
    selects.clear();
    d1s.clear();
    last_d0 = nullptr;
  }
  if (converted > 0) {
    netlist->prepare_for_use();
    netlist->sweep();
    opt_debug("Converted %d priority MUXes to 7 LUT WYS", converted);
  }
  return converted;
}
