// Clock-mux locking: every 2:1 MUX of the clock network whose inputs are all driven becomes a
// LUT of the netlist's LUT size with the same function, and the LUT is locked so that the
// mapper, the unmapper and the LUT passes leave it alone. With duty-cycle balancing each tree of
// cascaded muxes is locked with alternating inversions of outputs and data inputs, so that the
// clock edge passes inverting and non-inverting stages in turn; the tree's function is kept.
//
// Ini switch: mls_no_filter_gcs (off): garbage-collect even when nothing was locked.
// Cost: one LUT per locked mux; the replaced muxes are destroyed at the end of the call.
#include <vector>

#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "opt_clock.h"
#include "opt_msgs.h"
#include "sutil_netlist.h"
#include "sutil_ops.h"

namespace {

constexpr unsigned CODE_INVERT_OUT = 1, CODE_INVERT_D0 = 2, CODE_INVERT_D1 = 4;
constexpr uint32_t STATE_TRUE = 1, STATE_INVERTED_INNER_TRUE = 2, STATE_INVERTED = 3;

bool is_driven(const CDB_SGATE_ITERM* t) { return cdb_is_connected(t) && t->get_source() != nullptr; }

// The mask of "input 2 ? input 1 : input 0" over n inputs: 0xCA repeated.
uint64_t mux_mask_value() { return 0xCACACACACACACACAull; }

}  // namespace

bool opt_is_protectable_clock_mux(CDB_SGATE_NODE* node, bool* root) {
  if (!node || node->get_sgate_type() != CDB_SGATE_MUX_ENUM) return false;
  CDB_SGATE_OTERM* out = node->get_output_term(0);
  if (!out || !out->has_fanout()) return false;
  for (unsigned i : {CDB_MUX_SEL, CDB_MUX_D0, CDB_MUX_D1})
    if (!is_driven(node->get_input_term(i))) return false;
  if (root) {
    *root = true;
    if (out->has_fanout_exactly(1)) {
      CDB_SGATE_ITERM* f = out->first_fanout();
      CDB_SGATE_NODE* next = f->get_my_node();
      if (opt_is_protectable_clock_mux(next) && f != next->get_input_term(CDB_MUX_SEL)) *root = false;
    }
  }
  return true;
}

CDB_SGATE_LUT* opt_convert_mux_to_lut(CDB_SGATE_NETLIST* netlist, CDB_SGATE_NODE* mux, unsigned lut_size) {
  OPT_ASSERT(sutil_is_a_mux(mux));
  CDB_SGATE_ITERM* sel = mux->get_input_term(CDB_MUX_SEL);
  CDB_SGATE_ITERM* d0 = mux->get_input_term(CDB_MUX_D0);
  CDB_SGATE_ITERM* d1 = mux->get_input_term(CDB_MUX_D1);
  if (!cdb_is_connected(sel)) MSG_INTERNAL_ERROR::report("cdb_is_connected(mux_sel_iterm)", "OPT", __FILE__, __LINE__);
  if (!cdb_is_connected(d0)) MSG_INTERNAL_ERROR::report("cdb_is_connected(mux_d0_iterm)", "OPT", __FILE__, __LINE__);
  if (!cdb_is_connected(d1)) MSG_INTERNAL_ERROR::report("cdb_is_connected(mux_d1_iterm)", "OPT", __FILE__, __LINE__);
  // Any LUT size from three inputs up holds the mux; the inputs past the select are don't cares.
  if (lut_size < 3 || lut_size > CDB_LUTMASK_MAX_INPUTS) return nullptr;
  auto* lut = new CDB_SGATE_LUT(nullptr, CDB_LUTMASK(lut_size, mux_mask_value()));
  const CDB_SGATE_ITERM* from[3] = {d0, d1, sel};
  for (unsigned i = 0; i < lut_size; ++i) {
    auto* t = new CDB_SGATE_ITERM(lut);
    lut->set_input_term(t, i);
    if (i < 3)
      sutil_copy_fanin(from[i], t);
    else
      t->set_gnd();  // the mask does not read it; tied so that every input of the LUT is connected
  }
  netlist->add_node(lut, true);
  CDB_SGATE_OTERM* mux_out = mux->get_output_term(0);
  CDB_SGATE_OTERM* lut_out = lut->get_output_term(0);
  lut_out->adopt_fanouts(mux_out, false);
  if (mux->get_instance_name()) lut->set_instance_name(mux->get_instance_name()->get_string());
  lut_out->swap_instance_name(mux_out);
  // The output's inversion and synthesised-name mark go with the fanouts and the name.
  const uint32_t moved = mux_out->get_flags() & 0x03u;
  lut_out->set_flags((lut_out->get_flags() & ~0x03u) | moved);
  return lut;
}

CDB_SGATE_LUT* opt_lock_clock_mux_into_lut(CDB_SGATE_NETLIST* netlist, CDB_SGATE_NODE* mux, unsigned code) {
  CDB_SGATE_LUT* lut = opt_convert_mux_to_lut(netlist, mux, CDB_LUTMASK::max_num_inputs);
  if (!lut) {
    opt_debug("WARNING: 2:1 MUX %s can't be mapped to LUT. Why?!", mux->get_string_hpath().c_str());
    return nullptr;
  }
  CDB_LUTMASK mask = lut->get_lut_mask();
  const std::string path = lut->get_string_hpath();
  if (code & CODE_INVERT_OUT) {
    mask.invert();
    opt_debug("\tWhen locking 2to1 MUX, invert output of LUT %s", path.c_str());
  }
  if (code & CODE_INVERT_D0) {
    mask.invert_input(0);
    opt_debug("\tWhen locking 2to1 MUX, invert data0 of LUT %s", path.c_str());
  }
  if (code & CODE_INVERT_D1) {
    mask.invert_input(1);
    opt_debug("\tWhen locking 2to1 MUX, invert data1 of LUT %s", path.c_str());
  }
  lut->set_lut_mask(mask);
  lut->set_locked(true);
  opt_debug("2:1 MUX %s is replaced by LUT %s.", mux->get_string_hpath().c_str(), path.c_str());
  return lut;
}

bool opt_protect_clock_muxes(CDB_SGATE_NETLIST* netlist, OPT_CLOCK_NETWORK* network, bool balance) {
  const bool no_filter = cfg_is_on("mls_no_filter_gcs", false);
  opt_debug("Protecting 2:1 mux in clock network...");
  if (balance) opt_debug("\tDuty cycle balancing is enabled");
  bool changed = false;
  std::vector<CDB_SGATE_NODE*> replaced;
  auto lock = [&](CDB_SGATE_NODE* mux, unsigned code) {
    if (!opt_lock_clock_mux_into_lut(netlist, mux, code)) return;
    changed = true;
    replaced.push_back(mux);
  };
  const size_t count = network->size();
  for (size_t i = 0; i < count; ++i) {
    CDB_SGATE_NODE* n = (*network)[i];
    bool root = false;
    if (!opt_is_protectable_clock_mux(n, &root)) continue;
    if (!balance) {
      lock(n, 0);
      continue;
    }
    if (!root) continue;
    // The states ride on the muxes' outputs; a tree's inner muxes are reached only from its root.
    std::vector<CDB_SGATE_OTERM*> stack{n->get_output_term(0)};
    n->get_output_term(0)->set_aux(STATE_TRUE);
    while (!stack.empty()) {
      CDB_SGATE_OTERM* o = stack.back();
      stack.pop_back();
      CDB_SGATE_NODE* m = o->get_my_node();
      const uint32_t s = o->get_aux();
      CDB_SGATE_NODE* inner[2] = {nullptr, nullptr};
      for (unsigned d = 0; d < 2; ++d) {
        CDB_SGATE_OTERM* src = m->get_input_term(d)->get_source();
        CDB_SGATE_NODE* child = src ? src->get_my_node() : nullptr;
        bool child_root = true;
        if (child && opt_is_protectable_clock_mux(child, &child_root) && !child_root) inner[d] = child;
      }
      const bool has_inner = inner[0] || inner[1];
      unsigned code = 0;
      uint32_t child_state = 0;
      bool invert_others = false;
      if (s == STATE_TRUE) {
        code = has_inner ? CODE_INVERT_OUT : 0;
        child_state = STATE_INVERTED;
        invert_others = true;
      } else if (s == STATE_INVERTED_INNER_TRUE) {
        code = CODE_INVERT_OUT;
        child_state = STATE_TRUE;
      } else {
        code = has_inner ? 0 : CODE_INVERT_OUT;
        child_state = STATE_INVERTED_INNER_TRUE;
        invert_others = true;
      }
      if (has_inner) {
        for (unsigned d = 0; d < 2; ++d) {
          if (inner[d]) {
            inner[d]->get_output_term(0)->set_aux(child_state);
            stack.push_back(inner[d]->get_output_term(0));
          } else if (invert_others) {
            code |= d == 0 ? CODE_INVERT_D0 : CODE_INVERT_D1;
          }
        }
      }
      lock(m, code);
    }
  }
  // The replaced muxes drive nothing now; they go before the list is packed.
  for (CDB_SGATE_NODE* mux : replaced) netlist->destroy_node(mux);
  if (changed || no_filter) netlist->garbage_collect(true);
  return changed;
}
