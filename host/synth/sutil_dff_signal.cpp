/*
 * Answers structural questions about gate inputs and registers for the control-signal passes by
 * reading the netlist directly. Only the input flip changes connections; the other functions leave
 * the netlist as it is and return their results through flags, out parameters or a caller's set.
 */
#include "sutil_dff_signal.h"

#include "sutil_decsel.h"
#include "sutil_netlist.h"
#include "sutil_plm.h"

bool rtl_get_2_input_node_sources(const CDB_SGATE_NODE* node, CDB_SGATE_ITERM** in0, CDB_SGATE_ITERM** in1,
                                  CDB_SGATE_OTERM** src0, CDB_SGATE_OTERM** src1) {
  *in0 = *in1 = nullptr;
  *src0 = *src1 = nullptr;
  if (!node || node->get_input_count() != 2) return false;
  CDB_SGATE_ITERM* a = node->get_input_term(0);
  CDB_SGATE_ITERM* b = node->get_input_term(1);
  if (!a || !b) return false;
  *in0 = a;
  *in1 = b;
  *src0 = a->get_source();
  *src1 = b->get_source();
  return true;
}

bool rtl_flip_inputs(CDB_SGATE_NODE* node) {
  if (!node || node->get_input_count() != 2) return false;
  CDB_SGATE_ITERM* a = node->get_input_term(0);
  CDB_SGATE_ITERM* b = node->get_input_term(1);
  if (!a || !b) return false;
  // The terminals stay in place and just their connections move, so terminal pointers fetched
  // earlier remain valid but now read the other signal.
  sutil_swap_iterm_connections(a, b);
  return true;
}

bool rtl_iterm_is_fed_by_carry(const CDB_SGATE_ITERM* iterm) {
  const CDB_SGATE_OTERM* src = iterm ? iterm->get_source() : nullptr;
  const CDB_SGATE_NODE* node = src ? src->get_my_node() : nullptr;
  if (!node) return false;
  switch (node->get_sgate_type()) {
    case CDB_SGATE_BUFFER_ENUM:
      return const_cast<CDB_SGATE_NODE*>(node)->cast_to_buffer()->get_buffer_type() == CDB_BUFFER_CARRY;
    case CDB_SGATE_CSUM_ENUM:
      // The exact output is compared because a carry-sum cell also has outputs that are not
      // carries; the operator case does the same with its carry-out.
      return src == node->get_output_term(CDB_CSUM_CARRY);
    case CDB_SGATE_OPERATOR_ENUM:
      return src == sutil_fetch_cout_oterm(node);
    default:
      return node->is_wysiwyg() && src->get_port_type() == DB_OPORT_COUT;
  }
}

void sutil_find_critical_register_names_for_enable(CMP_FACADE*, CDB_SGATE_NETLIST* netlist,
                                                   SUTIL_CRITICAL_REG_NAMES* names, bool) {
  if (!netlist || !names) return;
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
    const CDB_SGATE_NODE* n = *it;
    // Names are added to what the set already holds, and it stores pointers, so membership is by
    // name object and not by text.
    if (n && n->get_sgate_type() == CDB_SGATE_DFF_ENUM && (n->m_node_flags & SUTIL_FLAG_HIGH_SPEED_REG) &&
        n->get_instance_name())
      names->insert(n->get_instance_name());
  }
}
