/*
 * Reads netlists and writes output files for the host program, with one table row per format
 * holding its name, extension, reader and writer. Reading picks a row from the caller's choice or
 * from the first bytes of the content, then hands over either the file's path or text already in
 * memory. Output has two steps: open checks the destination, and commit writes the whole text. A
 * regular file is written under a temporary name and then put in place of the target, so a failed
 * write leaves the old file as it was. discard cleans up after a failure, before a reopen and at
 * destruction.
 */
#include "gwhost_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "cdb_blif.h"
#include "cdb_netlist_io.h"
#include "cdb_yosys_json.h"
#include "plat_fs.h"

namespace {

std::string lower(std::string s) {
  // The cast to unsigned char is needed because tolower is undefined for negative values, which a
  // plain char can hold for non-ASCII bytes.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string errno_text(int error) { return std::strerror(error); }

}  // namespace

// One row per format. A format without a writer (m_write null) is read only; a writer added
// later goes into its row and -o FILE.<extension> picks it up.
const std::vector<GWHOST_FORMAT>& gwhost_formats() {
  // The table is static, so the row pointers handed out by the lookup functions stay valid after
  // they return.
  static const std::vector<GWHOST_FORMAT> formats = {
      {"gwn", ".gwn",
       [](std::istream& in, const std::string& name, const std::string&) { return cdb_read_netlist(in, name); },
       [](const std::string& path, const std::string&) { return cdb_read_netlist_file(path); },
       [](const CDB_SGATE_NETLIST* nl, std::ostream& out, const std::string&, const std::string& hier) {
         cdb_write_netlist(nl, out, hier);
       }},
      {"json", ".json",
       [](std::istream& in, const std::string& name, const std::string& top) {
         return cdb_read_yosys_json(in, name, top);
       },
       [](const std::string& path, const std::string& top) { return cdb_read_yosys_json_file(path, top); },
       [](const CDB_SGATE_NETLIST* nl, std::ostream& out, const std::string& name, const std::string&) {
         cdb_write_yosys_json(nl, out, name);
       }},
      {"blif", ".blif",
       [](std::istream& in, const std::string& name, const std::string&) { return cdb_read_blif(in, name); },
       [](const std::string& path, const std::string&) { return cdb_read_blif_file(path); },
       [](const CDB_SGATE_NETLIST* nl, std::ostream& out, const std::string& name, const std::string&) {
         cdb_write_blif(nl, out, name);
       }},
  };
  return formats;
}

const GWHOST_FORMAT* gwhost_find_format(const std::string& name) {
  std::string n = lower(name);
  for (const GWHOST_FORMAT& f : gwhost_formats())
    if (n == f.m_name) return &f;
  return nullptr;
}

const GWHOST_FORMAT* gwhost_format_of_path(const std::string& path) {
  std::string p = lower(path);
  for (const GWHOST_FORMAT& f : gwhost_formats()) {
    size_t n = std::strlen(f.m_extension);
    // The path must be longer than the extension: "TOP.BLIF" matches after lowering, but a file
    // called just ".blif" does not.
    if (p.size() > n && p.compare(p.size() - n, n, f.m_extension) == 0) return &f;
  }
  return nullptr;
}

std::string gwhost_format_names(bool writable) {
  std::string out;
  for (const GWHOST_FORMAT& f : gwhost_formats()) {
    if (writable && !f.m_write) continue;
    if (!out.empty()) out += ", ";
    out += f.m_name;
  }
  return out;
}

namespace {

// Reads a stream that has no size to ask (standard input, a device, a pipe) in pieces, refusing
// it once it passes the limit, so an endless stream ends in a message, not in memory exhaustion.
std::string read_bounded(std::istream& in, const std::string& name) {
  std::string text;
  char piece[1 << 16];
  // The last, short read sets the failure state but still delivers bytes, so gcount is tested as
  // well. For 70000 bytes the first read gives 65536 and the second fails with 4464, which would
  // otherwise be lost.
  while (in.read(piece, sizeof piece) || in.gcount() > 0) {
    text.append(piece, static_cast<size_t>(in.gcount()));
    // The limit is tested after each piece, so the text exceeds it by at most one piece of 65536
    // bytes.
    if (text.size() > GWHOST_MAX_NETLIST_BYTES)
      throw CDB_NETLIST_FILE_ERROR(name, 0, "longer than " + std::to_string(GWHOST_MAX_NETLIST_BYTES) +
                                                " bytes (256 MiB), the most a netlist read from a stream may have");
  }
  if (in.bad()) throw CDB_NETLIST_FILE_ERROR(name, 0, "read error");
  return text;
}

}  // namespace

// Guesses the format from the start of the content. Null means undecided and leaves the choice to
// the caller; recognised Verilog throws instead, with a hint on how to convert it.
const GWHOST_FORMAT* gwhost_format_of_content(const std::string& head, const std::string& name) {
  // The first line that is neither blank nor a comment, and its first word.
  size_t at = 0;
  std::string line;
  while (at < head.size()) {
    size_t end = head.find('\n', at);
    if (end == std::string::npos) end = head.size();
    std::string l = head.substr(at, end - at);
    // Without a final newline this goes past the end of head, which ends the loop.
    at = end + 1;
    size_t b = l.find_first_not_of(" \t\r");
    if (b == std::string::npos || l[b] == '#') continue;
    line = l.substr(b);
    break;
  }
  if (line.empty()) return nullptr;
  if (line[0] == '{') return gwhost_find_format("json");
  // An opening parenthesis also ends the word, so "module(" is still seen as "module".
  const std::string word = line.substr(0, line.find_first_of(" \t\r("));
  if (word == "gwn") return gwhost_find_format("gwn");
  for (const char* d : {".model", ".inputs", ".outputs", ".names", ".latch", ".subckt", ".end", ".blackbox"})
    if (word == d) return gwhost_find_format("blif");
  const bool verilog = word == "module" || word == "macromodule" || word.rfind("`", 0) == 0 ||
                       line.rfind("//", 0) == 0 || line.rfind("/*", 0) == 0 || word == "(*";
  if (verilog)
    throw CDB_NETLIST_FILE_ERROR(name, 0,
                                 "this is Verilog, which gwhost does not read; make Yosys JSON of it with: yosys -p "
                                 "\"read_verilog " + (name == "<stdin>" ? std::string("DESIGN.v") : name) +
                                     "; hierarchy -auto-top; proc; flatten; opt_clean; write_json DESIGN.json\"");
  return nullptr;
}

std::unique_ptr<CDB_SGATE_NETLIST> gwhost_read_netlist(const std::string& path, const GWHOST_FORMAT* format,
                                                       const std::string& top) {
  auto by_content = [&](const std::string& head, const std::string& name) -> const GWHOST_FORMAT& {
    // A format given by the caller wins without a look at the content, so the Verilog message
    // cannot appear then.
    if (format) return *format;
    const GWHOST_FORMAT* f = gwhost_format_of_content(head, name);
    // Unrecognised or empty content goes to the gwn reader, which is the default.
    return f ? *f : *gwhost_find_format("gwn");
  };
  if (path == "-") {
    // Standard input cannot be rewound after a look at its start, so it is read whole, judged by
    // its first 4096 bytes and then parsed from memory.
    const std::string whole = read_bounded(std::cin, "<stdin>");
    const GWHOST_FORMAT& f = by_content(whole.substr(0, 4096), "<stdin>");
    std::istringstream text(whole);
    return f.m_read(text, "<stdin>", top);
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    throw CDB_NETLIST_FILE_ERROR(path, 0, "is a directory, not a netlist file");
  // A pipe or device loses what is read from it, so it takes the same way through memory as
  // standard input instead of being opened a second time by the reader.
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw CDB_NETLIST_FILE_ERROR(path, 0, std::string("cannot open: ") + std::strerror(errno));
    const std::string whole = read_bounded(in, path);
    const GWHOST_FORMAT& f = by_content(whole.substr(0, 4096), path);
    std::istringstream text(whole);
    return f.m_read(text, path, top);
  }
  // A regular file is opened here only for its first bytes, and the reader opens it again by path.
  // If this open fails, head stays empty and the gwn reader receives the path.
  std::string head;
  if (!format) {
    std::ifstream in(path, std::ios::binary);
    char buf[4096];
    in.read(buf, sizeof buf);
    head.assign(buf, static_cast<size_t>(in.gcount()));
  }
  return by_content(head, path).m_read_file(path, top);
}

// ---------------------------------------------------------------------------------------------
// GWHOST_OUTPUT
// ---------------------------------------------------------------------------------------------

GWHOST_OUTPUT::~GWHOST_OUTPUT() { discard(); }

// Closes the descriptor, except standard output, and removes an unfinished temporary file. It may
// be called repeatedly, and after a successful commit it finds nothing left to undo.
void GWHOST_OUTPUT::discard() {
  if (m_fd >= 0 && !m_is_stdout) ::close(m_fd);
  m_fd = -1;
  if (!m_temp.empty()) {
    ::unlink(m_temp.c_str());
    plat_remove_on_signal("");
  }
  m_temp.clear();
}

// Prepares the destination and reports early what would stop the writing. Standard output and
// devices get their descriptor here; for a regular file only the target, the temporary name
// pattern and the old mode are noted, and m_fd stays -1 until commit.
bool GWHOST_OUTPUT::open(const std::string& path, std::string* error) {
  discard();
  m_path = path;
  if (path == "-") {
    m_is_stdout = true;
    m_fd = 1;
    plat_set_binary(m_fd);
    return true;
  }
  m_is_stdout = false;
  // A link is followed, so the file it names is replaced and the link stays.
  namespace fs = std::filesystem;
  std::error_code ec;
  m_target = path;
  // Replacing the path itself would put a file where the link was, so the target is resolved
  // first. If that fails, the path is used as given.
  if (fs::is_symlink(path, ec)) {
    fs::path resolved = fs::weakly_canonical(path, ec);
    if (!ec) m_target = resolved.string();
  }
  struct stat st {};
  bool exists = ::stat(m_target.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) {
    *error = path + ": is a directory, not an output file";
    return false;
  }
  if (exists && !S_ISREG(st.st_mode)) {
    // A device or a pipe: written in place.
    m_fd = plat_open_for_write(m_target);
    if (m_fd < 0) {
      *error = path + ": cannot open for writing: " + errno_text(errno);
      return false;
    }
    return true;
  }
  if (exists && !plat_can_write(m_target)) {
    *error = path + ": cannot write: " + errno_text(errno);
    return false;
  }
  fs::path target(m_target);
  fs::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  // The directory must be writable even when the file already exists, because the temporary file
  // is created beside it.
  if (!plat_can_write(dir.string())) {
    *error = path + ": cannot create the output in " + dir.string() + ": " + errno_text(errno);
    return false;
  }
  // The temporary file is made when the writing starts (commit), so a run that ends before then
  // leaves nothing beside the output.
  std::string hidden = ".";
  hidden += target.filename().string();
  hidden += ".XXXXXX";
  // The output "out/top.blif" gives the pattern "out/.top.blif.XXXXXX".
  m_temp_pattern = (dir / hidden).string();
  // -1 records that there was no old file whose mode could be kept.
  m_old_mode = exists ? static_cast<int>(st.st_mode) : -1;
  return true;
}

// Writes the complete text and finishes the output, so each successful open allows one commit. A
// failure after the descriptor is open goes through discard, which removes the temporary file.
bool GWHOST_OUTPUT::commit(const std::string& text, std::string* error) {
  if (m_fd < 0 && !m_temp_pattern.empty()) {
    std::string name = m_temp_pattern;
    m_fd = plat_make_temp_file(&name);
    if (m_fd < 0) {
      const std::string dir = std::filesystem::path(m_temp_pattern).parent_path().string();
      *error = m_path + ": cannot create the output in " + (dir.empty() ? "." : dir) + ": " + errno_text(errno);
      return false;
    }
    // From here on discard knows the temporary file and removes it on any failure.
    m_temp = name;
    m_temp_pattern.clear();
    // A run interrupted while it writes removes the temporary file.
    plat_remove_on_signal(m_temp);
    // The finished file gets the mode the old one had, or that of a newly created file.
    plat_set_new_file_mode(m_fd, m_old_mode);
  }
  if (m_fd < 0) {
    *error = m_path + ": output not open";
    return false;
  }
  // write bypasses the stdio buffer, so text printed earlier must be flushed first to come out
  // ahead of the netlist.
  if (m_is_stdout) std::fflush(stdout);
  size_t done = 0;
  while (done < text.size()) {
    // write may take only part of the text, so the loop goes on from the bytes already done. An
    // interrupted call is repeated, and a result of 0 is reported as an I/O error rather than
    // tried forever.
    ssize_t n = ::write(m_fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = m_path + ": write failed: " + errno_text(n < 0 ? errno : EIO);
      discard();
      return false;
    }
    done += static_cast<size_t>(n);
  }
  // Standard output belongs to the process and is only let go of here, not closed.
  if (m_is_stdout) {
    m_fd = -1;
    return true;
  }
  // The data is synced before the old file is replaced, so that a full disk or device error shows
  // while the old file is still there. Devices and pipes written in place have no temporary name
  // and skip this.
  if (!m_temp.empty() && plat_sync(m_fd) != 0) {
    *error = m_path + ": write failed: " + errno_text(errno);
    discard();
    return false;
  }
  int fd = m_fd;
  // The member is reset before close so that discard, called if close fails, does not close the
  // same descriptor again.
  m_fd = -1;
  if (::close(fd) != 0) {
    *error = m_path + ": write failed: " + errno_text(errno);
    discard();
    return false;
  }
  if (!m_temp.empty()) {
    if (plat_replace_file(m_temp, m_target) != 0) {
      *error = m_path + ": cannot replace the file: " + errno_text(errno);
      discard();
      return false;
    }
    // The temporary name no longer exists once the file is in place; clearing it keeps discard
    // from unlinking that name later.
    m_temp.clear();
    plat_remove_on_signal("");
  }
  return true;
}
