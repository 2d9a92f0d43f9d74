/*
 * Finds a register's input by role for both register representations. Each public getter passes a
 * pair of port codes, one for sgate registers and one for WYSIWYG cells, to a shared helper that
 * picks the one that fits the node.
 */
#include "sutil_dff.h"

#include "cdb_sgate_sys.h"

namespace {

// An sgate register is indexed by input position, a WYSIWYG cell by port type, so the two codes
// are not interchangeable.
CDB_SGATE_ITERM* register_input(const CDB_SGATE_NODE* reg, unsigned dff_port, unsigned wys_port) {
  if (!reg) return nullptr;
  if (reg->get_sgate_type() == CDB_SGATE_DFF_ENUM) return reg->get_input_term(dff_port);
  if (!reg->is_wysiwyg()) return nullptr;
  auto* wys = const_cast<CDB_SGATE_NODE*>(reg)->cast_to_wysiwyg();
  // Purely combinational cells are turned away here, so they yield null even for a port they do
  // have.
  if (!wys->is_lcell_ff() && !wys->is_ff()) return nullptr;
  return wys->get_iterm_by_type(wys_port, 0);
}

}  // namespace

CDB_SGATE_ITERM* sutil_get_dff_data(const CDB_SGATE_NODE* reg) {
  return register_input(reg, CDB_DFF_D, DB_IPORT_DATAIN);
}
CDB_SGATE_ITERM* sutil_get_dff_clock(const CDB_SGATE_NODE* reg) {
  return register_input(reg, CDB_DFF_CLK, DB_IPORT_CLK);
}
CDB_SGATE_ITERM* sutil_get_dff_enable(const CDB_SGATE_NODE* reg) {
  return register_input(reg, CDB_DFF_ENA, DB_IPORT_ENA);
}
CDB_SGATE_ITERM* sutil_get_dff_sclear(const CDB_SGATE_NODE* reg) {
  return register_input(reg, CDB_DFF_SCLR, DB_IPORT_SCLR);
}
CDB_SGATE_ITERM* sutil_get_dff_sload(const CDB_SGATE_NODE* reg) {
  return register_input(reg, CDB_DFF_SLOAD, DB_IPORT_SLOAD);
}
CDB_SGATE_ITERM* sutil_get_dff_adata(const CDB_SGATE_NODE* reg) {
  return register_input(reg, CDB_DFF_ADATA, DB_IPORT_ADATA);
}
