// WYSIWYG cell kinds: which cells are logic cells and which hold registers.
#include "cdb_sgate_sys.h"

bool CDB_SGATE_WYSIWYG::is_lcell() const { return m_wys_type == CDB_DWK_LCELL_ENUM; }

bool CDB_SGATE_WYSIWYG::is_lcell_comb() const {
  return is_lcell() && !get_oterm_by_type(DB_OPORT_REGOUT);
}

bool CDB_SGATE_WYSIWYG::is_lcell_ff() const {
  return is_lcell() && get_oterm_by_type(DB_OPORT_REGOUT) != nullptr;
}

bool CDB_SGATE_WYSIWYG::is_ff() const { return is_lcell_ff(); }

const char* CDB_SGATE_WYSIWYG::get_type_name() const { return is_lcell_ff() ? "LCELL_FF" : "LCELL"; }
