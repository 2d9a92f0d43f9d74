// Netlist statistics and design flags.
#include "sutil_stats.h"

#include "cdb_sgate_sys.h"
#include "gen_debug.h"

namespace {

// What the static getters return: the number of reports since the last reset, and the level, title
// and text of the latest one.
struct STATS_STATE {
  unsigned m_count = 0;
  int m_last_level = 0;
  std::string m_last_title;
  std::string m_last_report;
};

STATS_STATE& stats_state() {
  // One instance for the whole process, built on first use, so every SUTIL_STATS object reports
  // into the same state.
  static STATS_STATE s_state;
  return s_state;
}

}  // namespace

void SUTIL_STATS::report_on_netlist(const CDB_SGATE_NETLIST* netlist, int level, const char* title,
                                    bool list_nodes) {
  STATS_STATE& st = stats_state();
  // Counted before the netlist is checked, so a call without a netlist is also a report and
  // replaces the previous text.
  ++st.m_count;
  st.m_last_level = level;
  st.m_last_title = title ? title : "";
  st.m_last_report.clear();
  auto line = [&st](const std::string& text) {
    // The text goes through "%s" because titles and node names may contain percent signs. The
    // stored copy is appended separately from the debug call.
    msg_local_debug("SUTIL", 2, "%s", text.c_str());
    st.m_last_report += text;
    st.m_last_report += '\n';
  };
  if (!netlist) {
    line("Statistics " + st.m_last_title + ": no netlist");
    return;
  }
  line("Statistics " + st.m_last_title + ": " + std::to_string(netlist->get_gate_count()) + " gates, " +
       std::to_string(netlist->get_node_count()) + " nodes");
  // Only -1 gives the lines per kind; any other level stops at the gate count. The node list below
  // depends on list_nodes alone.
  if (level == -1)
    for (const auto& [kind, count] : cdb_count_nodes_by_kind(netlist))
      line("  " + kind + " " + std::to_string(count));
  if (list_nodes)
    for (CDB_SGATE_NODE* node : netlist->get_nodes())
      line("  node " + node->get_debug_name() + " " + node->get_type_name());
}

unsigned SUTIL_STATS::get_report_count() { return stats_state().m_count; }
int SUTIL_STATS::get_last_level() { return stats_state().m_last_level; }
// The reference points into the shared state, so the next report or a reset changes what it reads;
// copy the string to keep it.
const std::string& SUTIL_STATS::get_last_title() { return stats_state().m_last_title; }
const std::string& SUTIL_STATS::get_last_report() { return stats_state().m_last_report; }
void SUTIL_STATS::reset() { stats_state() = STATS_STATE(); }

bool SUTIL_DESIGN_FLAGS::analyze_netlist(const CDB_SGATE_NETLIST* netlist, const char* title) {
  // Cleared first so that a call without a netlist does not leave the results of an earlier one.
  m_flags = 0;
  m_valid = false;
  m_area = 0;
  m_match_count = 0;
  if (!netlist) return false;
  bool any_mux = false;
  bool all_full = true;
  // Starts true and is only ever cleared, so a netlist with no nodes counts as mapped, with zero
  // area and matches.
  bool mapped = true;
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
    CDB_SGATE_NODE* node = *it;
    switch (node->get_sgate_type()) {
      case CDB_SGATE_IO_ENUM:
      case CDB_SGATE_DFF_ENUM: ++m_match_count; break;
      case CDB_SGATE_LUT_ENUM: ++m_area; break;
      default:
        if (node->is_wysiwyg()) ++m_area;
        else mapped = false;
        break;
    }
    if (node->get_sgate_type() == CDB_SGATE_DFF_ENUM) m_flags |= 1u << SUTIL_DESIGN_FLAG_HAS_REGISTERS;
    if (node->is_wysiwyg()) m_flags |= 1u << SUTIL_DESIGN_FLAG_HAS_WYSIWYG_CELLS;
    if (node->get_sgate_type() != CDB_SGATE_OPERATOR_ENUM) continue;
    m_flags |= 1u << SUTIL_DESIGN_FLAG_HAS_OPERATORS;
    const CDB_SGATE_OPERATOR* op = static_cast<const CDB_SGATE_OPERATOR*>(node);
    if (op->get_oper_type() != CDB_OPER_MUX) continue;
    any_mux = true;
    // Port 1 is the select, port 2 the data, port 3 the output.
    const CDB_SGATE_OPER_PORT_ENTRY* sel = op->get_port(CDB_OPER_PORT_TYPE_A);
    const CDB_SGATE_OPER_PORT_ENTRY* data = op->get_port(CDB_OPER_PORT_TYPE_B);
    const CDB_SGATE_OPER_PORT_ENTRY* out = op->get_port(CDB_OPER_PORT_TYPE_O);
    // A missing port counts as width 0, so a MUX with an output but no data port fails the
    // comparison below.
    const unsigned sel_width = sel ? sel->get_width() : 0;
    const unsigned out_width = out ? out->get_width() : 0;
    const unsigned data_width = data ? data->get_width() : 0;
    // A 4-bit output with a 2-bit select needs 4 << 2 = 16 data bits; with 12 the flag is lost for
    // the whole netlist. The shift is done in 64 bits so that wide outputs do not overflow, and
    // selects of 31 bits or more are counted as not full.
    if (sel_width >= 31 || static_cast<unsigned long long>(out_width) << sel_width != data_width) all_full = false;
  }
  // all_full is also true when no mux operator was seen, hence the test of any_mux.
  if (any_mux && all_full) m_flags |= 1u << SUTIL_DESIGN_FLAG_FULLY_POPULATED_MUXES;
  m_valid = mapped;
  msg_local_debug("SUTIL", 2, "Design flags %s: registers %d operators %d wysiwyg %d fully_populated_muxes %d",
                  title ? title : "", get_flag(SUTIL_DESIGN_FLAG_HAS_REGISTERS),
                  get_flag(SUTIL_DESIGN_FLAG_HAS_OPERATORS), get_flag(SUTIL_DESIGN_FLAG_HAS_WYSIWYG_CELLS),
                  get_flag(SUTIL_DESIGN_FLAG_FULLY_POPULATED_MUXES));
  msg_local_debug("SUTIL", 2, "Design counts %s: valid %d area %d matches %d", title ? title : "", m_valid ? 1 : 0,
                  m_area, m_match_count);
  return true;
}
