/*
 * Writes the netlist as text in one pass over its nodes, each node record followed by its outputs
 * and then its inputs, so an in or out record belongs to the last node record above it. Drivers
 * are named by node id and output index, and nothing here sorts nodes so that a driver comes
 * first.
 */
#include "csu_cobalt_heron.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cdb_sgate_sys.h"

bool CSU_COBALT_HERON::dump_netlist(const char* file_name, CDB_SGATE_NETLIST* netlist, unsigned family,
                                    std::string* error) {
  std::FILE* f = file_name ? std::fopen(file_name, "w") : nullptr;
  if (!f) {
    if (error) *error = std::string("cannot open ") + (file_name ? file_name : "(null)") + ": " + std::strerror(errno);
    return false;
  }
  std::fprintf(f, "timing_netlist 1\nfamily %u\n", family);
  for (CDB_SGATE_NODE* n : netlist->get_nodes()) {
    std::fprintf(f, "node %u %s \"%s\"\n", n->get_id(), n->get_type_name(), n->get_string_hpath().c_str());
    for (unsigned i = 0; i < n->get_output_count(); ++i) {
      CDB_SGATE_OTERM* o = n->get_output_term(i);
      // Empty slots are skipped but i keeps counting, so the written indices may have gaps.
      if (!o) continue;
      if (m_timing)
        std::fprintf(f, "out %u slack %d ratio %.4f\n", i, m_timing->get_slack_of_oterm(o),
                     m_timing->get_slack_ratio_of_oterm(o));
      else
        std::fprintf(f, "out %u\n", i);
    }
    for (unsigned i = 0; i < n->get_input_count(); ++i) {
      CDB_SGATE_ITERM* t = n->get_input_term(i);
      if (!t) continue;
      if (t->get_source()) {
        const CDB_SGATE_OTERM* src = t->get_source();
        // The output index comes from a search of the driver's terminals: a source in slot 1 of
        // node 7 is written as "from 7.1".
        unsigned index = 0;
        for (unsigned k = 0; k < src->get_my_node()->get_output_count(); ++k)
          if (src->get_my_node()->get_output_term(k) == src) index = k;
        std::fprintf(f, "in %u from %u.%u", i, src->get_my_node()->get_id(), index);
        if (m_timing)
          std::fprintf(f, " slack %d ratio %.4f", m_timing->get_slack_of_connection(t),
                       m_timing->get_slack_ratio_of_connection(t));
        std::fputc('\n', f);
      } else if (t->is_vcc_or_gnd()) {
        std::fprintf(f, "in %u const %d\n", i, t->is_vcc() ? 1 : 0);
      } else {
        std::fprintf(f, "in %u open\n", i);
      }
    }
  }
  std::fputs("end\n", f);
  // The error flag must be read before fclose ends the stream. Closing flushes buffered text and
  // can fail itself, so it is tested first and runs even after an earlier write error.
  const bool ok = std::ferror(f) == 0;
  if (std::fclose(f) != 0 || !ok) {
    if (error) *error = std::string("cannot write ") + file_name;
    return false;
  }
  return true;
}
