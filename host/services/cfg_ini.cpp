/*
 * Keeps ini settings as text in two maps, one filled from ini text and one from single settings,
 * and interprets the text when a setting is read. Loading goes from cfg_load_ini_file to
 * cfg_load_ini_text, which splits lines with cfg_split_setting and copies the result into the
 * store once the whole text has proved good. The readers go through cfg_find, which lowers the key
 * and looks in the command map before the file map. Both maps live in one process-wide store, so a
 * setting made anywhere is seen by later reads until it is unset or the store is reset.
 */
#include "cfg_ini.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {

using CFG_LAYER = std::map<std::string, std::string>;

// Both layers are keyed by lower-case names; whoever writes to them must lower the key first, or
// cfg_find will miss the entry.
struct CFG_STORE {
  // Successive ini loads add up here: a later file replaces the keys it names and leaves the
  // others as they were.
  CFG_LAYER m_file;
  // Kept apart from m_file so that loading an ini file after a command setting cannot overwrite
  // that setting.
  CFG_LAYER m_command;
};

// The store is a local static, built on the first call. Code that reads a switch while other
// globals are still being initialised therefore finds a constructed, possibly empty store.
CFG_STORE& cfg_store() {
  static CFG_STORE store;
  return store;
}

// A null text gives an empty string, so the functions that pass their key through here accept a
// null key and treat it as the empty key.
std::string cfg_lower(const char* text) {
  std::string s = text ? text : "";
  // std::tolower is defined for unsigned char values and EOF; without the cast a byte above 127
  // could arrive as a negative number.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Strips blanks at both ends and keeps those inside: " a b " ends with b = 1 and e = 4 and gives
// "a b".
std::string cfg_trim(const std::string& s) {
  // The text kept is the half-open range from b to e. The tests b < e and e > b stop both scans on
  // a text of blanks alone, where b meets e and the result is empty.
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// The same set of characters the registry names are made of; blanks are not in it, so "my key=1"
// is refused at the blank.
bool cfg_key_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-';
}

// Splits "key=value"; on a problem returns false with its description.
bool cfg_split_setting(const std::string& line, std::string* key, std::string* value,
                       std::string* problem) {
  // The first '=' divides the line, so later ones belong to the value: "a=b=c" gives key "a" and
  // value "b=c".
  size_t eq = line.find('=');
  if (eq == std::string::npos) {
    *problem = "expected key=value, found \"" + cfg_trim(line) + "\"";
    return false;
  }
  // Trimmed before the checks below, so blanks around the key are accepted while a blank inside it
  // is still an invalid character.
  std::string k = cfg_trim(line.substr(0, eq));
  // Catches "=5" as well as "  =5". An empty value, as in "a=", is not an error and is stored as
  // an empty text.
  if (k.empty()) {
    *problem = "missing key before '='";
    return false;
  }
  // The key and value outputs are written after this loop, so a refused line leaves both untouched
  // and fills in the problem alone.
  for (char c : k) {
    if (!cfg_key_char(c)) {
      *problem = "invalid character '" + std::string(1, c) + "' in key \"" + k + "\"";
      return false;
    }
  }
  *key = cfg_lower(k.c_str());
  *value = cfg_trim(line.substr(eq + 1));
  return true;
}

// Returns a pointer into the store rather than a copy, or null when neither layer has the key.
// Adding other keys does not move a std::map entry, so the pointer lasts until this entry is
// assigned, erased or cleared.
const std::string* cfg_find(const char* key) {
  CFG_STORE& store = cfg_store();
  // Lowered here so that the readers can pass a key in any case and still meet the lower-case
  // names in the store.
  std::string k = cfg_lower(key);
  auto it = store.m_command.find(k);
  // Searching the command layer first is what gives it precedence. An empty command value also
  // counts as found and hides a file value.
  if (it != store.m_command.end()) return &it->second;
  it = store.m_file.find(k);
  if (it != store.m_file.end()) return &it->second;
  return nullptr;
}

// Accepts the text when the whole of it is one integer, decimal or 0x hexadecimal, with an
// optional sign. On false, *out is left as it was.
bool cfg_parse_int(const std::string& text, long long* out) {
  if (text.empty()) return false;
  const char* s = text.c_str();
  // Base 10 is the default rather than letting strtoll guess, so a leading zero does not mean
  // octal: "010" is 10, not 8.
  int base = 10;
  const char* digits = s;
  // Steps over the sign just to look at the prefix and the first digit; strtoll below still gets
  // the text from its start, so "-0x10" comes out as -16.
  if (*digits == '+' || *digits == '-') ++digits;
  if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) base = 16;
  // strtoll would skip leading blanks by itself; demanding a digit here refuses " 5", a lone "-"
  // and plain words.
  if (base == 10 && !std::isdigit(static_cast<unsigned char>(*digits))) return false;
  // strtoll reports overflow through errno and does not clear it on success, so an older error
  // would otherwise make a good number fail.
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(s, &end, base);
  // The end test demands that the number uses up the text: "12ab" stops at 'a', and "0x" alone is
  // read as 0 and stops at 'x', so both are refused.
  if (errno != 0 || end == s || *end != '\0') return false;
  *out = v;
  return true;
}

}  // namespace

// Leaves *value alone when the text is not a Boolean word, so a caller can tell "not a Boolean"
// from "off". A null text is read as empty and gives false.
bool cfg_parse_bool(const char* text, bool* value) {
  std::string t = cfg_lower(text);
  if (t == "on" || t == "true" || t == "yes" || t == "1") {
    *value = true;
    return true;
  }
  if (t == "off" || t == "false" || t == "no" || t == "0") {
    *value = false;
    return true;
  }
  return false;
}

// Tries the Boolean words first and then an integer: "Yes" is on, "2" is on by the integer road,
// "0x0" is off, and "maybe" or an empty value gives default_value.
bool cfg_is_on(const char* key, bool default_value) {
  const std::string* v = cfg_find(key);
  if (!v) return default_value;
  bool b = false;
  if (cfg_parse_bool(v->c_str(), &b)) return b;
  long long n = 0;
  // "0" and "1" are already settled as words above, so this serves the other spellings, such as
  // "-1" or "00".
  if (cfg_parse_int(*v, &n)) return n != 0;
  return default_value;
}

int cfg_get_int_value(const char* key, int default_value) {
  const std::string* v = cfg_find(key);
  long long n = 0;
  // The tests run from left to right, so n is compared after a successful parse. The range test
  // comes before the narrowing below: 3000000000 fits a long long but not a 32-bit int, and gives
  // the default instead of a wrapped number.
  if (!v || !cfg_parse_int(*v, &n) || n < INT_MIN || n > INT_MAX) return default_value;
  return static_cast<int>(n);
}

// An unset key and a key set to nothing both read as ""; cfg_has_value tells them apart. The
// pointer leads into the store, so unsetting the key ends its life as well.
const char* cfg_get_value(const char* key) {
  const std::string* v = cfg_find(key);
  return v ? v->c_str() : "";
}

bool cfg_has_value(const char* key) { return cfg_find(key) != nullptr; }

// Stores the text as given, without the trimming and key check that cfg_parse_setting does. A null
// value becomes an empty text, which still counts as set.
void cfg_set_value(const char* key, const char* value) {
  cfg_store().m_command[cfg_lower(key)] = value ? value : "";
}

// Removes the key from both layers; erasing the command entry alone would bring a value from an
// ini file back into view.
void cfg_unset_value(const char* key) {
  std::string k = cfg_lower(key);
  cfg_store().m_command.erase(k);
  cfg_store().m_file.erase(k);
}

// Uses the same splitter as the ini files, so " Opt_Chunk = on " is stored under "opt_chunk" with
// the value "on". A null text fails as a setting without '='.
bool cfg_parse_setting(const char* text, std::string* error) {
  std::string key, value, problem;
  if (!cfg_split_setting(text ? text : "", &key, &value, &problem)) {
    // The error pointer is optional here; a caller that passes null still learns of the failure
    // from the return value.
    if (error) *error = "ini setting: " + problem;
    return false;
  }
  // The splitter has already lowered and checked the key, so it can index the map directly. A
  // repeated setting replaces the earlier one.
  cfg_store().m_command[key] = value;
  return true;
}

// Works in two phases: parse everything into local containers, then copy to the store. Any return
// before the copy leaves the store and *lines as they were.
bool cfg_load_ini_text(const std::string& text, const char* file_name, std::string* error,
                       std::vector<CFG_INI_LINE>* lines) {
  const std::string name = file_name ? file_name : "<ini>";
  // A byte-order mark would otherwise stick to the first key and be reported as an invalid
  // character in it. compare copes with a text shorter than three bytes and simply finds it
  // different.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    if (error) *error = name + ":1: the file starts with a UTF-8 byte-order mark; save it without one";
    return false;
  }
  // Holds this text's settings until the last line has been accepted, since a bad line near the
  // end must not leave the earlier ones applied.
  CFG_LAYER loaded;
  std::vector<CFG_INI_LINE> made;
  std::istringstream in(text);
  std::string line;
  int line_no = 0;
  // A last line without a line break is still delivered, and a final line break does not produce
  // an extra empty line.
  while (std::getline(in, line)) {
    // Counted before blank and comment lines are skipped, so the numbers in errors and in
    // CFG_INI_LINE match what an editor shows.
    ++line_no;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string t = cfg_trim(line);
    // A '#' or ';' counts as a comment at the start of the line only; in "a=1 # x" it is part of
    // the value, which becomes "1 # x".
    if (t.empty() || t[0] == '#' || t[0] == ';') continue;
    std::string key, value, problem;
    if (!cfg_split_setting(t, &key, &value, &problem)) {
      if (error) *error = name + ":" + std::to_string(line_no) + ": " + problem;
      return false;
    }
    // When a key occurs twice the later line wins in the map, while the list below keeps both
    // entries with their own line numbers.
    loaded[key] = value;
    made.push_back({key, value, line_no});
  }
  // Merges key by key rather than replacing the layer, so settings from a file loaded earlier
  // survive unless this text names them again.
  for (auto& kv : loaded) cfg_store().m_file[kv.first] = kv.second;
  // The list replaces what the caller had in *lines; it does not append to it.
  if (lines) *lines = std::move(made);
  return true;
}

// Reads the whole file into memory under a size limit and hands it to cfg_load_ini_text, which
// does the parsing and the line errors. A null path is treated as an empty name.
bool cfg_load_ini_file(const char* path, std::string* error, std::vector<CFG_INI_LINE>* lines) {
  const std::string name = path ? path : "";
  std::error_code ec;
  // Asked first because some platforms let a directory be opened as a stream and fail on the read.
  // With ec the call does not throw; for a missing path it returns false and the open below
  // reports the failure.
  if (std::filesystem::is_directory(name, ec)) {
    if (error) *error = name + ": is a directory, not an ini file";
    return false;
  }
  // Binary mode keeps the bytes as they are in the file, so the size test counts real bytes;
  // carriage returns are dealt with line by line in cfg_load_ini_text.
  std::ifstream in(name, std::ios::binary);
  if (!in) {
    if (error) *error = name + ": cannot open ini file: " + std::strerror(errno);
    return false;
  }
  // Read in pieces up to one byte past the limit, so an endless device stops there.
  std::string text;
  char piece[1 << 14];
  // The last read usually comes up short and puts the stream in a failed state although it
  // delivered bytes. Testing gcount as well keeps that tail; the next round delivers nothing and
  // ends the loop.
  while (in.read(piece, sizeof piece) || in.gcount() > 0) {
    text.append(piece, static_cast<size_t>(in.gcount()));
    // Tested after the append, so the text may exceed the limit by at most one piece. A file of
    // exactly 1048576 bytes is 64 full pieces and passes; one byte more is refused.
    if (static_cast<long long>(text.size()) > CFG_MAX_INI_BYTES) {
      if (error)
        *error = name + ": longer than " + std::to_string(CFG_MAX_INI_BYTES) + " bytes (1 MiB), the most an ini file may have";
      return false;
    }
  }
  // The loop ends the same way at the end of the file and on a read error. bad() singles out the
  // error, so a file read in part is not parsed as if it were complete.
  if (in.bad()) {
    if (error) *error = name + ": cannot read ini file";
    return false;
  }
  return cfg_load_ini_text(text, name.c_str(), error, lines);
}

// Starts from a copy of the file layer and lays the command layer over it: file a=1, b=2 and
// command b=3 give a=1, b=3. The order comes from the std::map, and the result is a snapshot that
// later changes do not touch.
std::vector<std::pair<std::string, std::string>> cfg_get_all_values() {
  CFG_LAYER merged = cfg_store().m_file;
  for (auto& kv : cfg_store().m_command) merged[kv.first] = kv.second;
  return {merged.begin(), merged.end()};
}

// Clears the maps but keeps the store object, so the service can be used again at once. Pointers
// obtained earlier from cfg_get_value are no longer valid after this.
void cfg_reset() {
  cfg_store().m_file.clear();
  cfg_store().m_command.clear();
}
