// Tests of logic cells that the register passes use.
#include "sutil_lcell.h"

#include "cdb_sgate_sys.h"

bool sutil_is_a_registered_lcell(const CDB_SGATE_NODE* node) {
  if (!node || !node->is_wysiwyg()) return false;
  const auto* cell = static_cast<const CDB_SGATE_WYSIWYG*>(node);
  return !cell->is_ram() && !cdb_cast_to_black_box(node) && cell->is_lcell_ff();
}
