/*
 * Holds the report as a tree in memory: a folder owns its subfolders and tables through unique
 * pointers, so a raw pointer handed out stays good while its owner grows, until that object is
 * removed or the tree goes. A pass looks up or creates a folder, fetches a table by name, appends
 * rows and at the end drops the table if it stayed empty. The lookup and table helpers take a null
 * folder or table and do nothing, so one missing step quietly turns off those after it.
 */
#include "rdb_report.h"

#include <algorithm>

const char* const RDB_SYNTHESIS_OPTIMIZATION_RESULTS = "Optimization Results";
const char* const RDB_CAP_Y_YES = "Yes";
const char* const RDB_CAP_N_NO = "No";

void RDB_TABLE_OBJECT::add_row(std::vector<std::string> row) {
  // Gives each stored row exactly one cell per column, which sort_rows relies on when it indexes
  // cells without a check.
  row.resize(m_columns.size());
  m_rows.push_back(std::move(row));
}

void RDB_TABLE_OBJECT::sort_rows(unsigned column) {
  if (column >= m_columns.size()) return;
  // Compares text, not numbers: "10" sorts before "9". Rows with equal cells keep the order they
  // were added in.
  std::stable_sort(m_rows.begin(), m_rows.end(),
                   [column](const std::vector<std::string>& a, const std::vector<std::string>& b) {
                     return a[column] < b[column];
                   });
}

namespace {
std::string join(const std::vector<std::string>& cells) {
  std::string line;
  for (size_t i = 0; i < cells.size(); ++i) line += (i ? " ; " : "") + cells[i];
  return line;
}
}  // namespace

std::string RDB_TABLE_OBJECT::to_text() const {
  std::string text = "; " + get_name() + "\n" + join(m_columns) + "\n";
  for (const auto& row : m_rows) text += join(row) + "\n";
  return text;
}

RDB_FOLDER* RDB_FOLDER::find_folder(const std::string& name) const {
  for (const auto& f : m_folders)
    if (f->get_name() == name) return f.get();
  return nullptr;
}

RDB_FOLDER* RDB_FOLDER::add_folder(const std::string& name) {
  // Does not look for an existing folder of this name; find_folder returns the first match, so a
  // duplicate would stay hidden behind it.
  m_folders.push_back(std::make_unique<RDB_FOLDER>(name));
  return m_folders.back().get();
}

RDB_TABLE_OBJECT* RDB_FOLDER::find_table(const std::string& name) const {
  for (const auto& t : m_tables)
    if (t->get_name() == name) return t.get();
  return nullptr;
}

RDB_TABLE_OBJECT* RDB_FOLDER::add_table(const std::string& name, const std::vector<std::string>& columns) {
  m_tables.push_back(std::make_unique<RDB_TABLE_OBJECT>(name, columns));
  return m_tables.back().get();
}

void RDB_FOLDER::remove_table(const RDB_TABLE_OBJECT* table) {
  // Matches by address, not name; erasing destroys the table, so the caller's pointer dangles
  // afterwards.
  m_tables.erase(std::remove_if(m_tables.begin(), m_tables.end(),
                                [table](const std::unique_ptr<RDB_TABLE_OBJECT>& t) { return t.get() == table; }),
                 m_tables.end());
}

std::string RDB_FOLDER::to_text() const {
  std::string text;
  // Own tables come before those of subfolders; folder names do not appear in the text.
  for (const auto& t : m_tables) text += t->to_text();
  for (const auto& f : m_folders) text += f->to_text();
  return text;
}

RDB_REPORT::RDB_REPORT(const std::string& root_name) : m_root(std::make_unique<RDB_FOLDER>(root_name)) {}

namespace {
// Not owned: set it to null or to another report before the current one is destroyed.
RDB_REPORT* s_current_report = nullptr;
}

RDB_REPORT* rdb_get_current_report() { return s_current_report; }
void rdb_set_current_report(RDB_REPORT* report) { s_current_report = report; }

RDB_FOLDER* rdb_get_folder_by_name(RDB_FOLDER* parent, const std::string& name, bool create) {
  if (!parent) return nullptr;
  if (RDB_FOLDER* f = parent->find_folder(name)) return f;
  return create ? parent->add_folder(name) : nullptr;
}

RDB_TABLE_OBJECT* wcu_get_table_object(RDB_FOLDER* folder, const std::string& name,
                                       const std::vector<std::string>& columns) {
  if (!folder) return nullptr;
  // An existing table keeps its own columns; the columns passed in are then ignored, and later
  // rows are fitted to the old ones.
  if (RDB_TABLE_OBJECT* t = folder->find_table(name)) return t;
  return folder->add_table(name, columns);
}

void wcu_add_data_row_to_report_table(RDB_TABLE_OBJECT* table, const std::vector<std::string>& row) {
  if (table) table->add_row(row);
}

void wcu_check_and_remove_empty_table(RDB_FOLDER* folder, RDB_TABLE_OBJECT* table) {
  if (folder && table && table->get_rows().empty()) folder->remove_table(table);
}
