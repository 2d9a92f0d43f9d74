/*
 * Moves a register from behind a piece of logic to its inputs, keeping the clocked behaviour. The
 * order is opt_dff_can_be_used_to_infer, then sutil_strip_sec_sigs_and_pwrup, whose assert repeats
 * that test, then sutil_push_register_back, which rewires the netlist around the register. The
 * constant-data mux test and the output naming are separate queries and edits that share no state
 * with that sequence.
 */
#include "sutil_rom.h"

#include <map>
#include <set>
#include <vector>

#include "msg_internal_error.h"
#include "sutil_netlist.h"
#include "sutil_ops.h"

namespace {

// A missing or unconnected terminal counts as inactive for either value. A connected one passes
// only as a constant of the given level, so a driven signal fails.
bool inactive(const CDB_SGATE_ITERM* t, bool value) {
  if (!t || !cdb_is_connected(t)) return true;
  return t->is_vcc_or_gnd() && t->is_vcc() == value;
}

// A gate the register may move across: single output, no state.
bool pushable(const CDB_SGATE_NODE* n) {
  // The push hands over one output signal, so a gate with a second output would have readers that
  // the cone walk does not look at.
  if (!n || n->get_output_count() != 1) return false;
  switch (n->get_sgate_type()) {
    case CDB_SGATE_COMB_ENUM:
    case CDB_SGATE_LUT_ENUM:
    case CDB_SGATE_MUX_ENUM:
      return true;
    case CDB_SGATE_OPERATOR_ENUM:
      return sutil_is_a_mux_op(n);
    default:
      return false;
  }
}

}  // namespace

bool rtl_is_constant_data_mux(const CDB_SGATE_NODE* node) {
  return sutil_is_a_mux_op(node) && sutil_op_iport_is_constant(node, CDB_OPER_PORT_TYPE_B);
}

bool opt_dff_can_be_used_to_infer(const CDB_SGATE_NODE* reg) {
  if (!sutil_is_a_dff(reg)) return false;
  const CDB_SGATE_ITERM* clk = reg->get_input_term(CDB_DFF_CLK);
  if (!clk || !clk->get_source()) return false;
  if (!const_cast<CDB_SGATE_NODE*>(reg)->cast_to_dff()->prune_allowed()) return false;
  // The enable is the one control that idles at VCC. ADATA is not tested, because it has no effect
  // while ALOAD is inactive.
  return inactive(reg->get_input_term(CDB_DFF_ACLR), false) && inactive(reg->get_input_term(CDB_DFF_PRESET), false) &&
         inactive(reg->get_input_term(CDB_DFF_ALOAD), false) && inactive(reg->get_input_term(CDB_DFF_SCLR), false) &&
         inactive(reg->get_input_term(CDB_DFF_SLOAD), false) && inactive(reg->get_input_term(CDB_DFF_ENA), true);
}

CDB_SGATE_NODE* sutil_strip_sec_sigs_and_pwrup(CDB_SGATE_NODE* reg) {
  CDB_ASSERT(opt_dff_can_be_used_to_infer(reg));
  CDB_SGATE_DFF* dff = reg->cast_to_dff();
  dff->m_power_up = CDB_SGATE_DFF::PWRUP_DONT_CARE;
  for (unsigned port : {CDB_DFF_ACLR, CDB_DFF_PRESET, CDB_DFF_ALOAD, CDB_DFF_ADATA, CDB_DFF_SCLR, CDB_DFF_SLOAD}) {
    CDB_SGATE_ITERM* t = reg->get_input_term(port);
    // ADATA may still have a driver here, since the test above does not look at it; such a driver
    // stays connected.
    if (t && !t->get_source()) t->set_gnd();
  }
  CDB_SGATE_ITERM* ena = reg->get_input_term(CDB_DFF_ENA);
  if (ena && !ena->get_source()) ena->set_vcc();
  return reg;
}

bool sutil_push_register_back(CDB_SGATE_NODE* reg, CDB_SGATE_NETLIST* netlist) {
  CDB_ASSERT(sutil_is_a_dff(reg) && netlist);
  CDB_SGATE_ITERM* d = reg->get_input_term(CDB_DFF_D);
  CDB_SGATE_OTERM* root = d ? d->get_source() : nullptr;
  // The driver may feed nothing but this D: once the registers sit in front of it, another reader
  // would see its value a clock late.
  if (!root || !root->has_fanout_exactly(1) || !pushable(root->get_my_node())) return false;
  // The cone: gates whose one output feeds only the register or the cone.
  std::set<CDB_SGATE_NODE*> cone;
  std::vector<CDB_SGATE_NODE*> work{root->get_my_node()};
  std::vector<CDB_SGATE_ITERM*> entries;  // cone inputs read from outside the cone
  while (!work.empty()) {
    CDB_SGATE_NODE* n = work.back();
    work.pop_back();
    if (!cone.insert(n).second) continue;
    for (CDB_SGATE_ITERM* t : n->iterms()) {
      if (!t || !t->get_source()) continue;
      CDB_SGATE_OTERM* src = t->get_source();
      CDB_SGATE_NODE* m = src->get_my_node();
      // A fanout of one keeps each gate private to the cone; anything else ends the walk and makes
      // this input an entry. For D = AND(x, OR(y, z)) with an unshared OR and x, y, z from pins,
      // the entries are x, y and z.
      if (src->has_fanout_exactly(1) && pushable(m) && m != reg)
        work.push_back(m);
      else
        entries.push_back(t);
    }
  }
  // One register per entering signal.
  std::map<CDB_SGATE_OTERM*, CDB_SGATE_OTERM*> regs;
  const CDB_SGATE_ITERM* clk = reg->get_input_term(CDB_DFF_CLK);
  for (CDB_SGATE_ITERM* t : entries) {
    CDB_SGATE_OTERM* src = t->get_source();
    auto found = regs.find(src);
    // Inputs that read the same signal share its register: entries reading a, b and a give two
    // registers, not three.
    if (found == regs.end()) {
      auto* r = new CDB_SGATE_DFF(reg->get_name().c_str());
      netlist->add_node(r, true);
      sutil_create_synthesized_name(r, reg, "pushback");
      r->m_power_up = CDB_SGATE_DFF::PWRUP_DONT_CARE;
      src->insert_fanout(r->get_input_term(CDB_DFF_D));
      // Only the clock is carried over and the controls are tied off below, so the old register's
      // controls must already be inactive.
      sutil_copy_fanin(clk, r->get_input_term(CDB_DFF_CLK));
      for (unsigned port : {CDB_DFF_ACLR, CDB_DFF_PRESET, CDB_DFF_ALOAD, CDB_DFF_ADATA, CDB_DFF_SCLR, CDB_DFF_SLOAD})
        r->get_input_term(port)->set_gnd();
      r->get_input_term(CDB_DFF_ENA)->set_vcc();
      found = regs.emplace(src, r->get_single_oterm()).first;
    }
    // The register stores the signal as it is and the reader keeps its own inversion, so readers
    // of either polarity can share it.
    const bool inverted = t->is_inverted();
    t->disconnect_from_source();
    found->second->insert_fanout(t);
    t->set_inverted(inverted);
  }
  // The cone's output now carries the registered value.
  CDB_SGATE_OTERM* q = reg->get_single_oterm();
  const bool d_inverted = d->is_inverted();
  d->disconnect_from_source();
  d->set_gnd();
  // Inversions on D and on Q cancel when both are set. If the cone reads Q itself, the new
  // register's D is among the fanouts moved here, so the feedback then comes from the cone's
  // output and still arrives one clock later.
  root->adopt_fanouts(q, d_inverted != q->is_inverted());
  return true;
}

bool sutil_create_real_name_for_oterm(CDB_SGATE_OTERM* oterm) {
  if (!oterm || !oterm->get_my_node()) return false;
  // A synthesised name (no-real-name mark) is replaced; a real one is kept.
  const bool synthesised = oterm->get_flags() & 0x02u;
  // Only a name without the mark stops the renaming; clearing the mark below makes a second call
  // return false.
  if (oterm->get_instance_name() && !synthesised) return false;
  oterm->set_instance_name(oterm->get_my_node()->get_string_hpath());
  oterm->set_flags(oterm->get_flags() & ~0x02u);
  return true;
}
