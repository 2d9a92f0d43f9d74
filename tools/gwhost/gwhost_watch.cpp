/*
 * Follows a run through profiling scope callbacks and, when asked, a node deletion hook, and turns
 * them into step rows, log lines for removed registers and a progress line. start_round resets the
 * step counter; the outermost matching scope then opens a step and records the state of the
 * netlist, and its closing compares against that record. The hierarchy must outlive the hooks,
 * because the callbacks read the netlist through it.
 */
#include "gwhost_watch.h"

#include "gen_debug.h"

namespace {

using GWHOST_CLOCK = std::chrono::steady_clock;

// The progress line changes at most this often (the first step of the run shows at once).
constexpr double k_progress_every_seconds = 0.1;

bool is_register(const CDB_SGATE_NODE* node) {
  if (node->get_sgate_type() == CDB_SGATE_DFF_ENUM) return true;
  if (!node->is_wysiwyg()) return false;
  CDB_SGATE_WYSIWYG* cell = const_cast<CDB_SGATE_NODE*>(node)->cast_to_wysiwyg();
  return cell && (cell->is_ff() || cell->is_lcell_ff());
}

std::string register_name(const CDB_SGATE_NODE* node) {
  return node->get_name().empty() ? "#" + node->get_debug_name() : gwhost_printable(node->get_name());
}

}  // namespace

std::string gwhost_printable(const std::string& text) {
  static const char hex[] = "0123456789abcdef";
  std::string out;
  // Unsigned bytes keep both hex indexes within 0 to 15: byte 0xe9 gives 14 and 9, written as
  // \xe9. A backslash is printable and is not doubled.
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

GWHOST_WATCH::GWHOST_WATCH(CDB_SGATE_HIERARCHY* hierarchy, const GWHOST_WATCH_OPTIONS& options)
    : m_hierarchy(hierarchy), m_options(options) {
  m_previous = gen_profile_set_watcher(this);
  if (m_options.m_log_registers) cdb_set_node_deletion_hook(&GWHOST_WATCH::node_deleted, this);
  m_installed = true;
}

GWHOST_WATCH::~GWHOST_WATCH() { finish(); }

void GWHOST_WATCH::finish() {
  if (!m_installed) return;
  // Cleared first, so the destructor does nothing after an explicit finish.
  m_installed = false;
  gen_profile_set_watcher(m_previous);
  if (m_options.m_log_registers) cdb_set_node_deletion_hook(nullptr, nullptr);
  m_registers.clear();
  if (m_options.m_progress && m_shown_width) {
    std::fprintf(m_options.m_progress, "\r%*s\r", static_cast<int>(m_shown_width), "");
    std::fflush(m_options.m_progress);
    m_shown_width = 0;
  }
}

void GWHOST_WATCH::start_round(unsigned round, unsigned rounds, int pass) {
  m_round = round;
  m_rounds = rounds;
  m_pass = pass;
  m_index = 0;
  m_step.clear();
  note_registers();
}

unsigned GWHOST_WATCH::gate_count() const {
  const CDB_SGATE_NETLIST* nl = m_hierarchy ? m_hierarchy->get_netlist() : nullptr;
  return nl ? nl->get_gate_count() : 0;
}

void GWHOST_WATCH::note_registers() {
  if (!m_options.m_log_registers) return;
  // Built anew for each step: registers made by earlier steps get in, and a name never stays with
  // an address that now belongs to another node.
  m_registers.clear();
  const CDB_SGATE_NETLIST* nl = m_hierarchy ? m_hierarchy->get_netlist() : nullptr;
  if (!nl) return;
  for (auto it = nl->begin_node_list(); it != nl->end_node_list(); ++it)
    if (is_register(*it)) m_registers.emplace(*it, register_name(*it));
}

void GWHOST_WATCH::node_deleted(const CDB_SGATE_NODE* node, void* context) {
  GWHOST_WATCH* self = static_cast<GWHOST_WATCH*>(context);
  auto it = self->m_registers.find(node);
  // A node missing from the map was no register when the map was built, so it is neither counted
  // nor logged.
  if (it == self->m_registers.end()) return;
  ++self->m_removed_registers;
  if (self->m_step.empty())
    msg_local_debug("GWHOST", 1, "gwhost: register %s removed in round %u, between steps", it->second.c_str(),
                    self->m_round);
  else
    msg_local_debug("GWHOST", 1, "gwhost: register %s removed in round %u, step %u %s", it->second.c_str(),
                    self->m_round, self->m_index, self->m_step.c_str());
  self->m_registers.erase(it);
}

void GWHOST_WATCH::scope_opened(const std::string& group, const std::string& name, long long limit) {
  if (group != "OPT" || limit != GEN_PROFILE_STEP_LIMIT) return;
  // Scopes nest: the first opening takes m_depth from 0 to 1 and starts the step, an inner one
  // returns here, and scope_closed finishes the row when the depth is back at 0.
  if (m_depth++ > 0) return;
  ++m_index;
  m_step = gwhost_printable(name);
  if (m_options.m_step_rows) {
    m_gates_before = gate_count();
    m_netlist_before = m_hierarchy ? m_hierarchy->get_netlist() : nullptr;
    m_edits_before = m_netlist_before ? m_netlist_before->get_edit_count() : 0;
  }
  note_registers();
  show_progress();
}

void GWHOST_WATCH::scope_closed(const std::string& group, const std::string&, long long limit,
                                double seconds) {
  if (group != "OPT" || limit != GEN_PROFILE_STEP_LIMIT || m_depth == 0) return;
  if (--m_depth > 0) return;
  if (m_options.m_step_rows) {
    GWHOST_STEP_ROW row;
    row.m_round = m_round;
    row.m_pass = m_pass;
    row.m_index = m_index;
    row.m_name = m_step;
    row.m_gates_before = m_gates_before;
    row.m_gates_after = gate_count();
    const CDB_SGATE_NETLIST* nl = m_hierarchy ? m_hierarchy->get_netlist() : nullptr;
    // Equal gate counts do not prove an idle step: 100 gates before and after with a moved edit
    // count is still a change.
    row.m_changed = row.m_gates_before != row.m_gates_after || nl != m_netlist_before ||
                    (nl && nl->get_edit_count() != m_edits_before);
    row.m_seconds = seconds;
    m_rows.push_back(std::move(row));
  }
  m_step.clear();
}

void GWHOST_WATCH::show_progress() {
  if (!m_options.m_progress) return;
  GWHOST_CLOCK::time_point now = GWHOST_CLOCK::now();
  if (m_shown_width && std::chrono::duration<double>(now - m_last_shown).count() < k_progress_every_seconds)
    return;
  m_last_shown = now;
  std::string text = "gwhost: round " + std::to_string(m_round) + " of " + std::to_string(m_rounds);
  if (m_pass >= 0) text += " (pass " + std::to_string(m_pass) + ")";
  text += ", step " + std::to_string(m_index) + " " + m_step;
  if (text.size() > 78) text.resize(78);
  const size_t width = text.size();
  // Blanks cover the tail of a longer earlier line: after 60 characters, a text of 40 gets 20
  // blanks, and m_shown_width stays 60 so that finish clears the full width.
  if (width < m_shown_width) text.append(m_shown_width - width, ' ');
  std::fprintf(m_options.m_progress, "\r%s", text.c_str());
  std::fflush(m_options.m_progress);
  m_shown_width = std::max(width, m_shown_width);
}
