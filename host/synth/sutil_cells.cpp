/*
 * Removes cells that merely repeat a signal and tells which cells do arithmetic. Both removal
 * passes walk the node list, move the fanouts of a matching cell to the signal it reads, then
 * destroy the cell and count it. For LCELLs the match is decided by lcell_buffer_input, which
 * compares the LUT mask with the identity of a connected data input. The adder-bit test stands
 * apart and changes nothing.
 */
#include "sutil_cells.h"

#include "cdb_wysiwyg_cells.h"
#include "rtl_family_info.h"
#include "sutil_carry.h"

int sutil_excise_cut_buffers(CDB_SGATE_NETLIST* netlist) {
  int removed = 0;
  for (CDB_SGATE_NODE* n : netlist->get_nodes()) {
    CDB_SGATE_BUFFER* b = n->get_sgate_type() == CDB_SGATE_BUFFER_ENUM ? n->cast_to_buffer() : nullptr;
    if (!b || b->get_buffer_type() != CDB_BUFFER_CUT) continue;
    // The fanouts have to be moved before destroy_node, while the buffer still links them to its
    // input.
    sutil_excise_buffer(n);
    netlist->destroy_node(n);
    ++removed;
  }
  return removed;
}

namespace {

// The data input an LCELL passes through, or null.
CDB_SGATE_ITERM* lcell_buffer_input(CDB_SGATE_WYSIWYG* w) {
  if (w->get_wysiwyg_type() != CDB_DWK_LCELL_ENUM) return nullptr;
  // Arithmetic mode rules a cell out unless the normal LUT mode is set as well.
  if (w->mode_is_set(RTL_WYS_MODE_ARITHMETIC) && !w->mode_is_set(CDB_WYS_MODE_NORMAL_LUT)) return nullptr;
  if (w->mode_is_set(CDB_WYS_MODE_CSUM_ARITH)) return nullptr;
  const uint64_t mask = w->get_lut_mask();
  CDB_SGATE_ITERM* found = nullptr;
  for (CDB_SGATE_ITERM* t : w->iterms()) {
    if (!t || !t->get_source()) continue;
    const unsigned port = t->get_port_type();
    if (port < DB_IPORT_DATAA || port > DB_IPORT_DATAF) return nullptr;  // a register or carry input
    const unsigned i = port - DB_IPORT_DATAA;
    // i counts from DATAA, so a cell passing DATAA must have the mask imask(6, 0). A mask that is
    // the identity of an unconnected input finds no match, as such inputs were skipped above, and
    // the cell stays.
    if (CDB_LUTMASK(6, mask) == CDB_LUTMASK::imask(6, i)) {
      if (found) return nullptr;
      found = t;
    }
  }
  if (!found) return nullptr;
  // Outputs without fanout don't matter; a used output outside these four port types may carry
  // something other than the LUT, so the cell is kept.
  for (CDB_SGATE_OTERM* o : w->oterms()) {
    if (!o || !o->has_fanout()) continue;
    const unsigned port = o->get_port_type();
    if (port != DB_OPORT_COMBOUT && port != DB_OPORT_CASCADE && port != DB_OPORT_GENERIC0 &&
        port != DB_OPORT_GENERIC1)
      return nullptr;
  }
  return found;
}

}  // namespace

int sutil_excise_lcell_buffers(CDB_SGATE_NETLIST* netlist) {
  int removed = 0;
  for (CDB_SGATE_NODE* n : netlist->get_nodes()) {
    if (!n->is_wysiwyg()) continue;
    CDB_SGATE_WYSIWYG* w = n->cast_to_wysiwyg();
    CDB_SGATE_ITERM* in = w ? lcell_buffer_input(w) : nullptr;
    if (!in) continue;
    CDB_SGATE_OTERM* src = in->get_source();
    const bool inv = in->is_inverted();
    // Inversions at the cell's input and output combine as an exclusive or: one of them inverts
    // the moved fanouts, two cancel out (true != true is false).
    for (CDB_SGATE_OTERM* o : w->oterms())
      if (o && o->has_fanout()) src->adopt_fanouts(o, inv != o->is_inverted());
    netlist->destroy_node(n);
    ++removed;
  }
  return removed;
}

bool sutil_wys_is_an_adder_bit(const CDB_SGATE_NODE* node) {
  if (!node || !node->is_wysiwyg()) return false;
  CDB_SGATE_WYSIWYG* w = const_cast<CDB_SGATE_NODE*>(node)->cast_to_wysiwyg();
  if (w->mode_is_set(CDB_WYSIWYG_SHARED_ARITH) || w->mode_is_set(RTL_WYS_MODE_ARITHMETIC)) return true;
  // An input counts when it has a source and an output when it has fanout; the mere presence of a
  // carry terminal does not make an adder bit.
  for (unsigned port : {DB_IPORT_CIN, DB_IPORT_SHAREIN}) {
    const CDB_SGATE_ITERM* t = w->get_iterm_by_type(port, 0);
    if (t && t->get_source()) return true;
  }
  for (unsigned port : {DB_OPORT_COUT, DB_OPORT_SUM, DB_OPORT_SHAREOUT}) {
    const CDB_SGATE_OTERM* t = w->get_oterm_by_type(port, 0);
    if (t && t->has_fanout()) return true;
  }
  return false;
}
