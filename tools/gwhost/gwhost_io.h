// The host program's netlist files: the formats it reads and writes, chosen by extension (any
// case) or by name, "-" for standard input and output, and an output that replaces its target
// only once the whole netlist is written.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "cdb_sgate_sys.h"

struct GWHOST_FORMAT {
  const char* m_name;       // "gwn", "json", "blif"
  const char* m_extension;  // ".gwn", ...
  // Reads a netlist; file_name names it in errors; top chooses the module where the format has
  // several.
  std::unique_ptr<CDB_SGATE_NETLIST> (*m_read)(std::istream& in, const std::string& file_name,
                                               const std::string& top);
  std::unique_ptr<CDB_SGATE_NETLIST> (*m_read_file)(const std::string& path, const std::string& top);
  // Writes a netlist; null while the program has no writer for the format.
  void (*m_write)(const CDB_SGATE_NETLIST* netlist, std::ostream& out, const std::string& file_name,
                  const std::string& hierarchy);
};

const std::vector<GWHOST_FORMAT>& gwhost_formats();
// The format of this name, or null.
const GWHOST_FORMAT* gwhost_find_format(const std::string& name);
// The format a path's extension names, compared without regard to case, or null.
const GWHOST_FORMAT* gwhost_format_of_path(const std::string& path);
// "gwn, json, blif": the names of the formats, those with a writer only when writable.
std::string gwhost_format_names(bool writable);

// The most bytes a netlist read from a stream (standard input, a device, a pipe) may have: one
// that goes on past it is refused before it fills the memory. A regular file has a size of its
// own and is read in pieces by the readers, whatever its size (a design of a million gates and
// more is a real one).
constexpr unsigned long long GWHOST_MAX_NETLIST_BYTES = 256ull << 20;

// The format of a netlist by its first bytes, for standard input and names whose extension says
// none: '{' is Yosys JSON, a first directive such as .model, .inputs or .names is BLIF, the format
// line "gwn" is ours. Null when the text is none of them (the .gwn reader then says what is wrong).
// Verilog is refused (CDB_NETLIST_FILE_ERROR) with the Yosys command that makes JSON of it.
const GWHOST_FORMAT* gwhost_format_of_content(const std::string& head, const std::string& name);

// Reads the netlist at path ("-": standard input) in the format, or in the format its content
// shows when format is null (gwn when it shows none); a stream past GWHOST_MAX_NETLIST_BYTES
// throws CDB_NETLIST_FILE_ERROR.
std::unique_ptr<CDB_SGATE_NETLIST> gwhost_read_netlist(const std::string& path, const GWHOST_FORMAT* format,
                                                       const std::string& top);

// An output file opened before the round and completed after it. A regular file (or a new one)
// is written to a temporary file beside it that replaces it by a rename once everything is
// written and flushed, so a write that fails part-way leaves the old file, or none; the
// temporary file is made only when the writing starts, and removed when the output is not
// committed or SIGINT, SIGTERM or SIGHUP ends the run while it is written. Standard output ("-") and special
// files (a device, a pipe) are written in place.
class GWHOST_OUTPUT {
 public:
  GWHOST_OUTPUT() = default;
  ~GWHOST_OUTPUT();
  GWHOST_OUTPUT(const GWHOST_OUTPUT&) = delete;
  GWHOST_OUTPUT& operator=(const GWHOST_OUTPUT&) = delete;

  // Opens the output; false with the problem (naming the path) in *error.
  bool open(const std::string& path, std::string* error);
  // Writes the text and completes the output; false with the problem in *error.
  bool commit(const std::string& text, std::string* error);

 private:
  void discard();

  std::string m_path;       // as given
  std::string m_target;     // the file the rename replaces
  std::string m_temp_pattern;  // the temporary file to make when the writing starts
  int m_old_mode = -1;         // the mode of the file replaced, -1 for a new file
  std::string m_temp;       // the temporary file, "" when writing in place
  int m_fd = -1;
  bool m_is_stdout = false;
};
