// Timing-driven LUT resynthesis: the slack-ratio file, a report of the constrained start and end
// points of the netlist by ascending slack ratio.
#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "cdb_sgate_sys.h"
#include "msg_internal_error.h"
#include "opt_fsyn_resyn.h"
#include "opt_msgs.h"
#include "sutil_delay_expert.h"
#include "sutil_dff.h"
#include "sutil_tobrin.h"

namespace {

// Process-wide counter of the file names.
int g_sr_file_count = 0;

// The WYSIWYG test has to come first, because the static_cast below is valid just for that node
// class. Both flip-flop kinds then count as registers, so their labels get a clock.
bool is_wys_ff(const CDB_SGATE_NODE* node) {
  if (!node->is_wysiwyg()) return false;
  const auto* cell = static_cast<const CDB_SGATE_WYSIWYG*>(node);
  return cell->is_lcell_ff() || cell->is_ff();
}

// Builds the clock suffix of a label, for example " - !IN clk" for an inverted clock from an input
// pin. Nodes that are not registers, and registers without a connected clock, give an empty
// string. A connected clock whose driver cannot be found gives the dash alone, with "!" if it is
// inverted.
std::string clock_text(const CDB_SGATE_NODE* node) {
  if (node->get_sgate_type() != CDB_SGATE_DFF_ENUM && !is_wys_ff(node)) return "";
  const CDB_SGATE_ITERM* clk = sutil_get_dff_clock(node);
  if (!clk || !cdb_is_connected(clk)) return "";
  std::string text = " - ";
  if (clk->is_inverted()) text += "!";
  const CDB_SGATE_OTERM* src = clk->get_source();
  const CDB_SGATE_NODE* driver = src ? src->get_my_node() : nullptr;
  if (!driver) return text;
  if (driver->get_sgate_type() == CDB_SGATE_IO_ENUM) {
    const CDB_IO_TYPE t = static_cast<const CDB_SGATE_IO*>(driver)->get_io_type();
    text += t == CDB_IO_INPUT ? "IN " : t == CDB_IO_OUTPUT ? "OUT " : "BI ";
    text += driver->get_string_hpath();
  } else if (driver->is_wysiwyg() && static_cast<const CDB_SGATE_WYSIWYG*>(driver)->is_pll()) {
    text += "PLL " + driver->get_debug_name() + DBS_TRANSLATOR::get_output_debug_string_name(src->get_port_type());
  } else {
    text += driver->get_debug_name();
  }
  return text;
}

// Fits a label into the 50-character column by cutting the front of the path, so that the end of
// the hierarchical name survives. The 3 is the blank and the two brackets: with a 3-character
// type, a 1-character port and no clock, a path of 43 characters still stays whole.
std::string label(const CDB_SGATE_NODE* node, const std::string& port) {
  const std::string type = is_wys_ff(node) ? "WYS_FF" : node->get_type_name();
  const std::string clock = clock_text(node);
  const std::string path = node->get_string_hpath();
  const size_t fixed = type.size() + port.size() + clock.size();
  if (fixed + path.size() + 3 <= 50) return type + " " + path + "[" + port + "]" + clock;
  // The 6 is the blank, three dots and two brackets. In the same example a path of 44 characters
  // keeps its last 40, and 4 + 6 + 40 = 50. The arithmetic is signed because a long clock text can
  // take it below zero. The path is then dropped, and the label may still exceed 50, since type,
  // port and clock are not cut.
  const long keep = 50 - static_cast<long>(fixed + 6);
  const std::string tail = keep > 0 ? path.substr(path.size() - std::min<size_t>(path.size(), static_cast<size_t>(keep))) : "";
  return type + " ..." + tail + "[" + port + "]" + clock;
}

}  // namespace

// Tells whether timing paths start or end at a node. The listed combinational kinds give false and
// whatever is not listed gives true, so a new combinational kind has to be added here or its
// terminals will appear in the report.
bool opt_fsyn_is_timing_point(const CDB_SGATE_NODE* node) {
  if (node->is_wysiwyg()) return !static_cast<const CDB_SGATE_WYSIWYG*>(node)->is_lcell_comb();
  switch (node->get_sgate_type()) {
    case CDB_SGATE_BUFFER_ENUM:
    case CDB_SGATE_COMB_ENUM:
    case CDB_SGATE_LUT_ENUM:
    case CDB_SGATE_MUX_ENUM:
    case CDB_SGATE_CSUM_ENUM:
    case CDB_SGATE_OPERATOR_ENUM:
      return false;
    default:
      return true;
  }
}

std::string opt_fsyn_start_point_label(const CDB_SGATE_OTERM* oterm) {
  const CDB_SGATE_NODE* node = oterm->get_my_node();
  std::string port;
  if (node->is_wysiwyg())
    port = DBS_TRANSLATOR::get_output_debug_string_name(oterm->get_port_type());
  else if (node->get_sgate_type() == CDB_SGATE_DFF_ENUM)
    port = DBS_TRANSLATOR::get_output_debug_string_name(DBS_TRANSLATOR::get_output_port_enum(oterm->get_port_index()));
  else
    port = "IN" + std::to_string(oterm->get_port_index());
  return label(node, port);
}

std::string opt_fsyn_end_point_label(const CDB_SGATE_ITERM* iterm) {
  const CDB_SGATE_NODE* node = iterm->get_my_node();
  std::string port;
  if (node->is_wysiwyg())
    port = DBS_TRANSLATOR::get_debug_string_name(iterm->get_port_type());
  else if (node->get_sgate_type() == CDB_SGATE_DFF_ENUM)
    port = DBS_TRANSLATOR::get_debug_string_name(DBS_TRANSLATOR::get_input_port_enum(iterm->get_port_index()));
  else
    port = "IN" + std::to_string(iterm->get_port_index());
  return label(node, port);
}

// The timing model must have been analysed before this call, because slack_ratio is read from it
// for the terminals below. The delay expert made here is separate from that model and supplies the
// path delays of the header and the depth columns.
void opt_fsyn_write_slack_ratios(CDB_SGATE_NETLIST* netlist, FSYN_TIMING* timing) {
  SUTIL_DELAY_EXPERT* expert = opt_fsyn_make_delay_expert(netlist);
  const int max_delay = expert->compute_all_delays(true);
  double unit = static_cast<double>(expert->get_model()->get_delay(CDB_SGATE_LUT_ENUM));
  // Each printed delay is divided by this unit, so a LUT delay of zero or less falls back to 1 and
  // the raw delays are printed.
  if (unit <= 0.0) unit = 1.0;
  // Both lists keep equal ratios in the order of insertion.
  std::vector<std::pair<double, CDB_SGATE_OTERM*>> starts;
  std::vector<std::pair<double, CDB_SGATE_ITERM*>> ends;
  int free_starts = 0, free_ends = 0;
  for (CDB_SGATE_NODE* node : netlist->get_nodes()) {
    if (!opt_fsyn_is_timing_point(node)) continue;
    for (CDB_SGATE_ITERM* t : node->iterms()) {
      if (!cdb_is_connected(t)) continue;
      const double r = timing->slack_ratio(t);
      if (r < 1.0)
        ends.emplace_back(r, t);
      else
        ++free_ends;
    }
    for (CDB_SGATE_OTERM* o : node->oterms()) {
      if (!o) continue;
      // An output is as critical as its worst reader: fanouts with ratios 0.8 and 0.3 give 0.3.
      // Starting from 1.0 makes an output without fanout count as unconstrained.
      double r = 1.0;
      for (CDB_SGATE_ITERM* f : o->fanouts()) r = std::min(r, timing->slack_ratio(f));
      if (o->has_fanout() && r < 1.0)
        starts.emplace_back(r, o);
      else
        ++free_starts;
    }
  }
  std::stable_sort(starts.begin(), starts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::stable_sort(ends.begin(), ends.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  char name[32];
  // The counter advances before the open is tried, so a file that cannot be opened still uses up
  // its number.
  std::snprintf(name, sizeof name, "opt_fsyn_sr_%03d.txt", g_sr_file_count++);
  std::FILE* f = std::fopen(name, "w");
  if (!f) {
    opt_debug("Cannot open slack ratio file %s; skipped", name);
    expert->clean_up_after_delay_analysis();
    delete expert;
    return;
  }
  opt_debug("Dumping slack ratios to %s", name);
  // 136 is the width of a row: 8 for the ratio, 53 for each of the two labels and 11 for each of
  // the two depths, separators included.
  const std::string dashes(136, '-');
  std::fprintf(f, "There are %d constrained start points, %d unconstrained start points\n", static_cast<int>(starts.size()),
               free_starts);
  std::fprintf(f, "There are %d constrained end points, %d unconstrained end points\n", static_cast<int>(ends.size()),
               free_ends);
  std::fprintf(f, "The maximum path delay is %3.1f\n", max_delay / unit);
  std::fprintf(f, "%s\n", dashes.c_str());
  std::fprintf(f, "   SR  |              Start Point (oterm)                   |                End point (iterm)                   | SP depth | EP depth |\n");
  std::fprintf(f, "%s\n", dashes.c_str());
  // Merges the two sorted lists, and a start and an end of equal ratio share one row. Starts 0.1
  // and 0.3 with ends 0.1 and 0.2 give a row for both at 0.1, an end row at 0.2 and a start row at
  // 0.3. At least one index advances per round, so the loop ends.
  size_t si = 0, ei = 0;
  while (si < starts.size() || ei < ends.size()) {
    // 2.0 stands for a list that has run out. Listed ratios are below 1.0, so the other list wins
    // the comparison, and the loop condition rules out that both have run out.
    const double s = si < starts.size() ? starts[si].first : 2.0;
    const double e = ei < ends.size() ? ends[ei].first : 2.0;
    const bool use_start = !(s > e);
    const bool use_end = !(e > s);
    const double sr = use_start ? s : e;
    if (!(sr < 2.0)) MSG_INTERNAL_ERROR::report("sr < 2.0", "OPT", __FILE__, __LINE__);
    std::fprintf(f, " %1.3f |", sr);
    // The string made by the label call lives until the end of the full expression, so its c_str()
    // is still valid while fprintf reads it.
    std::fprintf(f, " %50s |", use_start ? opt_fsyn_start_point_label(starts[si].second).c_str() : "--");
    std::fprintf(f, " %50s |", use_end ? opt_fsyn_end_point_label(ends[ei].second).c_str() : "--");
    if (use_start) {
      const CDB_SGATE_OTERM* o = starts[si].second;
      std::fprintf(f, "  %5.1f   |", (expert->compute_fanin_delay(o, 300) + expert->compute_fanout_delay(o, 300)) / unit);
    } else {
      std::fprintf(f, "          |");
    }
    if (use_end) {
      const CDB_SGATE_ITERM* t = ends[ei].second;
      std::fprintf(f, "  %5.1f   |", (expert->compute_fanin_delay(t, 300) + expert->compute_fanout_delay(t, 300)) / unit);
    } else {
      std::fprintf(f, "          |");
    }
    std::fputc('\n', f);
    if (use_start) ++si;
    if (use_end) ++ei;
  }
  std::fprintf(f, "%s\n", dashes.c_str());
  std::fclose(f);
  expert->clean_up_after_delay_analysis();
  delete expert;
}
