// The report database: a tree of folders that hold tables of text cells, the compilation report
// the host shows the user. The synthesis passes reach the report of the running compilation
// (rdb_get_current_report), its current folder, a folder below it by name, and tables through
// the table utilities (wcu_*).
#pragma once

#include "gw_export.h"

#include <memory>
#include <string>
#include <vector>

class GW_HOST_API RDB_OBJECT {
 public:
  explicit RDB_OBJECT(std::string name) : m_name(std::move(name)) {}
  virtual ~RDB_OBJECT() = default;
  const std::string& get_name() const { return m_name; }

 private:
  std::string m_name;
};

// A table: named columns and rows of text cells, one per column.
class GW_HOST_API RDB_TABLE_OBJECT : public RDB_OBJECT {
 public:
  RDB_TABLE_OBJECT(std::string name, std::vector<std::string> columns)
      : RDB_OBJECT(std::move(name)), m_columns(std::move(columns)) {}
  const std::vector<std::string>& get_columns() const { return m_columns; }
  const std::vector<std::vector<std::string>>& get_rows() const { return m_rows; }
  // A row with fewer cells than columns is filled with empty cells; extra cells are dropped.
  void add_row(std::vector<std::string> row);
  // Stable sort of the rows by the text of one column (byte order).
  void sort_rows(unsigned column);
  // The table as text: its name, the columns and the rows, cells separated by " ; ".
  std::string to_text() const;

 private:
  std::vector<std::string> m_columns;
  std::vector<std::vector<std::string>> m_rows;
};

class GW_HOST_API RDB_FOLDER : public RDB_OBJECT {
 public:
  explicit RDB_FOLDER(std::string name) : RDB_OBJECT(std::move(name)) {}
  RDB_FOLDER* find_folder(const std::string& name) const;
  RDB_FOLDER* add_folder(const std::string& name);
  RDB_TABLE_OBJECT* find_table(const std::string& name) const;
  RDB_TABLE_OBJECT* add_table(const std::string& name, const std::vector<std::string>& columns);
  // Removes and destroys a table of this folder (nothing when it is not one).
  void remove_table(const RDB_TABLE_OBJECT* table);
  const std::vector<std::unique_ptr<RDB_FOLDER>>& folders() const { return m_folders; }
  const std::vector<std::unique_ptr<RDB_TABLE_OBJECT>>& tables() const { return m_tables; }
  // Every table of this folder and its folders, depth first, as to_text gives them.
  std::string to_text() const;

 private:
  std::vector<std::unique_ptr<RDB_FOLDER>> m_folders;
  std::vector<std::unique_ptr<RDB_TABLE_OBJECT>> m_tables;
};

// One compilation report: its root folder, named after the compilation step, is the current one.
class GW_HOST_API RDB_REPORT {
 public:
  explicit RDB_REPORT(const std::string& root_name = "Analysis & Synthesis");
  RDB_FOLDER* get_current_folder() const { return m_root.get(); }

 private:
  std::unique_ptr<RDB_FOLDER> m_root;
};

// The report of the running compilation, or null when there is none (the host program and tests
// set it; the report stays the caller's).
GW_HOST_API RDB_REPORT* rdb_get_current_report();
GW_HOST_API void rdb_set_current_report(RDB_REPORT* report);

// The folder named name below parent; created when missing and create is set, else null.
GW_HOST_API RDB_FOLDER* rdb_get_folder_by_name(RDB_FOLDER* parent, const std::string& name, bool create);

// The folder name of the synthesis optimisation results and the cell texts of yes and no.
GW_HOST_API extern const char* const RDB_SYNTHESIS_OPTIMIZATION_RESULTS;
GW_HOST_API extern const char* const RDB_CAP_Y_YES;
GW_HOST_API extern const char* const RDB_CAP_N_NO;

// Report-table utilities: the table of this name in folder (made with the columns when missing),
// a row appended to it, and the table dropped from folder when it has no rows.
GW_HOST_API RDB_TABLE_OBJECT* wcu_get_table_object(RDB_FOLDER* folder, const std::string& name,
                                                   const std::vector<std::string>& columns);
GW_HOST_API void wcu_add_data_row_to_report_table(RDB_TABLE_OBJECT* table, const std::vector<std::string>& row);
GW_HOST_API void wcu_check_and_remove_empty_table(RDB_FOLDER* folder, RDB_TABLE_OBJECT* table);
