/*
 * Expands message texts, turns posts into log records and prints them, around one process-wide
 * state. fill_args_vector splits off the ID name and has msg_format_text expand the rest; post
 * then checks the type against the registrations, copies the message with its sub-messages into a
 * record and echoes it if a stream is set. Since the log holds copies, a message can be deleted
 * once posted. Posting consults neither the suppressed IDs nor the per-instance disables, so
 * callers have to ask about those themselves. Broken rules end in msg_fail, which throws.
 */
#include "msg_service.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

#include "cdb_sgate_sys.h"
#include "msg_internal_error.h"

namespace {

struct MSG_STATE {
  std::vector<MSG_RECORD> m_posted;
  std::map<MSG_ID, std::vector<int>> m_registered;  // each registration's post type, in order
  std::vector<std::pair<std::string, MSG_ID>> m_disabled;  // (instance path, ID), sorted
  std::FILE* m_echo = nullptr;
};

// Constructed on first use, so a static registrar finds it ready; having been completed before
// that registrar, it is also destroyed after it.
MSG_STATE& msg_state() {
  static MSG_STATE state;
  return state;
}

// The reported line is the one in this helper, so the condition text is what tells the failing
// checks apart.
[[noreturn]] void msg_fail(const char* condition) {
  MSG_INTERNAL_ERROR::report(condition, "MSG", __FILE__, __LINE__);
}

std::string msg_snprintf_text(const std::string& conversion, const char* text) {
  // The first call only measures and the second writes, so no width or text length can overrun a
  // fixed buffer. A failed or empty conversion gives "".
  int n = std::snprintf(nullptr, 0, conversion.c_str(), text);
  std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) std::snprintf(out.data(), out.size() + 1, conversion.c_str(), text);
  return out;
}

// V must match the conversion exactly, because variadic arguments are not converted to what the
// format names. Callers therefore pair "ll" with long long values and a plain floating conversion
// with double.
template <class V>
std::string msg_snprintf_value(const std::string& conversion, V v) {
  int n = std::snprintf(nullptr, 0, conversion.c_str(), v);
  std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) std::snprintf(out.data(), out.size() + 1, conversion.c_str(), v);
  return out;
}

// Lets "s" print an argument of any kind; the real 2.50 becomes "2.5" through %g.
std::string msg_arg_as_text(const MSG_ARG& a) {
  switch (a.m_kind) {
    case MSG_ARG::TEXT:
      return a.m_text;
    case MSG_ARG::SIGNED:
      return std::to_string(a.m_signed);
    case MSG_ARG::UNSIGNED:
      return std::to_string(a.m_unsigned);
    case MSG_ARG::REAL:
      return msg_snprintf_value("%g", a.m_real);
  }
  return {};
}

// Formats one argument with the printf conversion of a placeholder ("5.2f", "s", "ld", "I64x").
std::string msg_format_one(const std::string& conversion, const MSG_ARG& a) {
  // i walks over flags, width, precision and length in printf order, while head collects all but
  // the length. "-8.3lf" leaves head "-8.3" and the conversion 'f', so snprintf sees "%-8.3f".
  size_t i = 0;
  std::string head;
  while (i < conversion.size() && std::strchr("-+ #0", conversion[i])) head += conversion[i++];
  while (i < conversion.size() && std::isdigit(static_cast<unsigned char>(conversion[i]))) head += conversion[i++];
  if (i < conversion.size() && conversion[i] == '.') {
    head += conversion[i++];
    while (i < conversion.size() && std::isdigit(static_cast<unsigned char>(conversion[i]))) head += conversion[i++];
  }
  // Length modifiers carry no meaning here: arguments keep their own width.
  if (conversion.compare(i, 3, "I64") == 0 || conversion.compare(i, 3, "I32") == 0) i += 3;
  while (i < conversion.size() && std::strchr("hlLqjzt", conversion[i])) ++i;
  // Exactly one character must remain. This refuses "5.2", which lacks a conversion, and "dd", and
  // keeps snprintf from seeing a format that reads more arguments than it gets. A '*' width fails
  // as well.
  if (i + 1 != conversion.size()) msg_fail("well-formed message placeholder");
  const char conv = conversion[i];
  const std::string base = "%" + head;
  switch (conv) {
    case 's':
      return msg_snprintf_text(base + "s", msg_arg_as_text(a).c_str());
    case 'd':
    case 'i':
      if (a.m_kind == MSG_ARG::SIGNED) return msg_snprintf_value(base + "lld", a.m_signed);
      if (a.m_kind == MSG_ARG::UNSIGNED)
        return msg_snprintf_value(base + "lld", static_cast<long long>(a.m_unsigned));
      // msg_fail does not return, so control cannot run on into the next case.
      msg_fail("message argument is an integer");
    case 'o':
    case 'u':
    case 'x':
    case 'X':
      if (a.m_kind == MSG_ARG::UNSIGNED)
        return msg_snprintf_value(base + "ll" + conv, a.m_unsigned);
      // Arguments are held in 64 bits, so a signed -1 printed with "x" gives sixteen f digits,
      // whatever type the caller passed.
      if (a.m_kind == MSG_ARG::SIGNED)
        return msg_snprintf_value(base + "ll" + conv, static_cast<unsigned long long>(a.m_signed));
      msg_fail("message argument is an integer");
    case 'c':
      // A char argument is stored as SIGNED: 'A' arrives as 65 and prints as A. Text is refused,
      // even if one character long.
      if (a.m_kind == MSG_ARG::SIGNED || a.m_kind == MSG_ARG::UNSIGNED)
        return msg_snprintf_value(base + "c", static_cast<int>(a.m_kind == MSG_ARG::SIGNED
                                                                    ? a.m_signed
                                                                    : static_cast<long long>(a.m_unsigned)));
      msg_fail("message argument is a character");
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A': {
      // Integers are widened to double because the conversion reads a double; the integer 3 with
      // "5.2f" prints as " 3.00".
      double d = 0.0;
      if (a.m_kind == MSG_ARG::REAL)
        d = a.m_real;
      else if (a.m_kind == MSG_ARG::SIGNED)
        d = static_cast<double>(a.m_signed);
      else if (a.m_kind == MSG_ARG::UNSIGNED)
        d = static_cast<double>(a.m_unsigned);
      else
        msg_fail("message argument is a number");
      return msg_snprintf_value(base + conv, d);
    }
    default:
      msg_fail("known message placeholder conversion");
  }
}

void msg_indent(std::string* out, int indent) { out->append(static_cast<size_t>(indent) * 4, ' '); }

bool msg_path_covers(const std::string& disabled, const std::string& path) {
  if (path.size() < disabled.size() || path.compare(0, disabled.size(), disabled) != 0) return false;
  // The character after the prefix must be a separator, so "top|a" covers "top|a" and "top|a|b"
  // but not "top|ab".
  return path.size() == disabled.size() || path[disabled.size()] == '|';
}

}  // namespace

const char* msg_post_type_name(MSG_POST_TYPE type) {
  switch (type) {
    case MSG_POST_ERROR:
      return "Error";
    case MSG_POST_WARNING:
      return "Warning";
    case MSG_POST_INFO:
      return "Info";
  }
  // Reached only by a value outside the enumerators.
  return "Info";
}

// Copies plain characters and replaces each placeholder in one pass. With the arguments "a" and 7,
// "%2!03d! in %1!s!" gives "007 in a": n is 2, the conversion is "03d" and args[1] is printed.
std::string msg_format_text(const char* format, const std::vector<MSG_ARG>& args) {
  std::string out;
  if (!format) return out;
  for (const char* p = format; *p;) {
    if (*p != '%') {
      out += *p++;
      continue;
    }
    // Both characters are consumed, so the second '%' cannot open a placeholder: "%%1!s!" prints
    // as "%1!s!".
    if (p[1] == '%') {
      out += '%';
      p += 2;
      continue;
    }
    // A '%' without a digit after it is ordinary text, as in "50% done". At the end of the text
    // p[1] is the terminator, which also takes this path.
    if (!std::isdigit(static_cast<unsigned char>(p[1]))) {
      out += *p++;
      continue;
    }
    const char* q = p + 1;
    unsigned long n = 0;
    while (std::isdigit(static_cast<unsigned char>(*q))) n = n * 10 + static_cast<unsigned>(*q++ - '0');
    // A digit after '%' commits to a placeholder, so a literal percent sign before a digit has to
    // be written "%%".
    if (*q != '!') msg_fail("well-formed message placeholder");
    const char* placeholder_begin = ++q;
    while (*q && *q != '!') ++q;
    // Refuses a missing closing '!' as well as an empty conversion such as "%1!!".
    if (*q != '!' || q == placeholder_begin) msg_fail("well-formed message placeholder");
    // Numbers start at 1, and this check must precede args[n - 1]. Arguments may be repeated or
    // left unused.
    if (n < 1 || n > args.size()) msg_fail("message placeholder names a given argument");
    // The expanded argument is appended without being scanned again, so a '%' inside it stays
    // literal.
    out += msg_format_one(std::string(placeholder_begin, q), args[n - 1]);
    p = q + 1;
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------------------------

void MSG_BASE::fill_args_vector(const char* format, const std::vector<MSG_ARG>& args) {
  std::string f = format ? format : "";
  // Cleared first, so refilling a message with a text that has no name drops the earlier one.
  m_id_name.clear();
  size_t slash = f.rfind('/');
  if (slash != std::string::npos && slash + 1 < f.size()) {
    // ID names are upper case: a letter, then letters, digits and '_'.
    bool is_name = std::isupper(static_cast<unsigned char>(f[slash + 1])) != 0;
    for (size_t i = slash + 1; i < f.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(f[i]);
      if (!std::isupper(c) && !std::isdigit(c) && c != '_') is_name = false;
    }
    // The whole tail after the last slash has to qualify. "Clock gated/OPT_CLK_1" splits into the
    // text "Clock gated" and the name "OPT_CLK_1", while "see a/b" stays whole.
    if (is_name) {
      m_id_name = f.substr(slash + 1);
      f.resize(slash);
    }
  }
  // Expansion comes after the split, so a slash inside an argument, such as a file path, is never
  // taken for the start of a name.
  m_text = msg_format_text(f.c_str(), args);
}

unsigned MSG_POST::s_source_id = 0xFFFFFFFFu;

// Frees the whole tree, as each sub deletes its own subs. Subs must therefore come from new and
// belong to one parent only.
MSG_POST::~MSG_POST() {
  for (MSG_POST* sub : m_subs) delete sub;
}

// Adding the message to itself is ignored, since the destructor would then delete it again. The
// same sub must not be added twice.
void MSG_POST::add_msg(MSG_POST* sub) {
  if (sub && sub != this) m_subs.push_back(sub);
}

void MSG_POST::add_location(const char* unit, const char* source_text) {
  if (is_null()) return;
  m_locations.push_back({unit ? unit : "", source_text ? source_text : ""});
}

// Copies the tree recursively. A null sub is skipped together with everything attached to it, so
// real messages below it do not show either.
MSG_RECORD MSG_POST::make_record() const {
  MSG_RECORD r;
  if (is_null()) return r;
  r.m_type = m_type;
  r.m_id = m_id;
  r.m_id_name = m_id_name;
  r.m_text = m_text;
  r.m_hierarchy_path = m_hierarchy_path;
  r.m_locations = m_locations;
  for (const MSG_POST* sub : m_subs)
    if (!sub->is_null()) r.m_subs.push_back(sub->make_record());
  return r;
}

void MSG_POST::post() {
  int registered = msg_registered_post_type(m_id);
  // Checked before anything is appended, so a mismatch leaves the log unchanged. An unregistered
  // ID gives -1 and is accepted; the IDs of sub-messages are not checked.
  if (registered >= 0 && registered != m_type) msg_fail("message posted with its registered type");
  MSG_STATE& st = msg_state();
  st.m_posted.push_back(make_record());
  if (st.m_echo) {
    std::string text = msg_format_record(st.m_posted.back());
    std::fwrite(text.data(), 1, text.size(), st.m_echo);
    // Flushed at once, so the message is out even if the process stops soon after.
    std::fflush(st.m_echo);
  }
}

// ---------------------------------------------------------------------------------------------
// Registrar, index, per-instance disables
// ---------------------------------------------------------------------------------------------

MSG_ID_REGISTRAR::MSG_ID_REGISTRAR(const MSG_ID* ids, const int* post_types, int count) {
  for (int i = 0; i < count; ++i) {
    // The range test relies on error being the lowest and warning the highest enumerator.
    if (post_types[i] < MSG_POST_ERROR || post_types[i] > MSG_POST_WARNING)
      msg_fail("post type is error, info or warning");
    // Registrations of one ID stack up, so it stays registered until the last of them is removed.
    msg_state().m_registered[ids[i]].push_back(post_types[i]);
    m_ids.push_back(ids[i]);
  }
}

MSG_ID_REGISTRAR::~MSG_ID_REGISTRAR() {
  auto& reg = msg_state().m_registered;
  for (MSG_ID id : m_ids) {
    auto it = reg.find(id);
    if (it == reg.end()) continue;
    it->second.pop_back();
    // An emptied entry must go: msg_registered_post_type calls back() on any entry it finds, and
    // msg_id_is_registered takes mere presence as the answer.
    if (it->second.empty()) reg.erase(it);
  }
}

bool msg_id_is_registered(MSG_ID id) { return msg_state().m_registered.count(id) != 0; }

int msg_registered_post_type(MSG_ID id) {
  auto& reg = msg_state().m_registered;
  auto it = reg.find(id);
  // The latest registration decides the type.
  return it == reg.end() ? -1 : it->second.back();
}

std::vector<MSG_ID> msg_registered_ids() {
  std::vector<MSG_ID> ids;
  for (auto& kv : msg_state().m_registered) ids.push_back(kv.first);
  return ids;
}

MSG_INDEX* MSG_INDEX::get_default_index() {
  static MSG_INDEX index;
  return &index;
}

bool MSG_INDEX::is_suppressed(MSG_ID id) const {
  // Needs the sorted order that set_suppressed maintains.
  return std::binary_search(m_suppressed.begin(), m_suppressed.end(), id);
}

void MSG_INDEX::set_suppressed(MSG_ID id, bool suppressed) {
  // One search gives both the presence test and the insertion point, so repeating a call changes
  // nothing.
  auto it = std::lower_bound(m_suppressed.begin(), m_suppressed.end(), id);
  bool present = it != m_suppressed.end() && *it == id;
  if (suppressed && !present) m_suppressed.insert(it, id);
  if (!suppressed && present) m_suppressed.erase(it);
}

void MSG_INDEX::clear() { m_suppressed.clear(); }

bool HUT_UTIL::is_message_disabled_for_iname(const HDB_INSTANCE_NAME* iname, MSG_ID id) {
  return iname && is_message_disabled_for_iname(iname->get_string(), id);
}

bool HUT_UTIL::is_message_disabled_for_iname(const std::string& hpath, MSG_ID id) {
  // Scans all entries, because any ancestor of the path may be the disabled one and an exact
  // lookup would miss it.
  for (auto& d : msg_state().m_disabled)
    if (d.second == id && msg_path_covers(d.first, hpath)) return true;
  return false;
}

void HUT_UTIL::disable_message_for_iname(const std::string& hpath, MSG_ID id) {
  auto& v = msg_state().m_disabled;
  auto entry = std::make_pair(hpath, id);
  // Keeps the list sorted and free of duplicates.
  auto it = std::lower_bound(v.begin(), v.end(), entry);
  if (it == v.end() || *it != entry) v.insert(it, entry);
}

void HUT_UTIL::clear_disabled_messages() { msg_state().m_disabled.clear(); }

void cdb_add_msg_location(MSG_POST* msg, const CDB_SGATE_NODE* node) {
  if (!msg || !node) return;
  const CDB_SGATE_NETLIST* nl = node->get_netlist();
  // add_location copies both texts, so these pointers need to last only for the call. A node
  // without a netlist gets an empty unit, which msg_format_record leaves out.
  msg->add_location(nl ? nl->get_name().c_str() : "", node->get_string_hpath().c_str());
}

void cdb_add_msg_location(MSG_POST* msg, const HDB_INSTANCE_NAME* iname) {
  if (!msg || !iname) return;
  msg->add_location("", iname->c_str());
}

// ---------------------------------------------------------------------------------------------
// The log
// ---------------------------------------------------------------------------------------------

const std::vector<MSG_RECORD>& msg_get_posted() { return msg_state().m_posted; }

// Ends the validity of references to records taken through msg_get_posted; a later post can do so
// too when the vector grows.
void msg_clear_posted() { msg_state().m_posted.clear(); }

unsigned msg_count_posted(MSG_POST_TYPE type) {
  unsigned n = 0;
  for (auto& r : msg_state().m_posted) n += r.m_type == type;
  return n;
}

// Own details are indented one level deeper than the heading, and subs recurse at that level. At
// indent 1 the heading starts after 4 spaces and its locations after 8.
std::string msg_format_record(const MSG_RECORD& r, int indent) {
  std::string out;
  msg_indent(&out, indent);
  out += msg_post_type_name(r.m_type);
  out += " (" + std::to_string(r.m_id) + "): " + r.m_text + "\n";
  if (!r.m_hierarchy_path.empty()) {
    msg_indent(&out, indent + 1);
    out += "Hierarchy: " + r.m_hierarchy_path + "\n";
  }
  for (auto& loc : r.m_locations) {
    msg_indent(&out, indent + 1);
    out += "Location: ";
    if (!loc.m_unit.empty()) out += loc.m_unit + ": ";
    out += loc.m_source + "\n";
  }
  for (auto& sub : r.m_subs) out += msg_format_record(sub, indent + 1);
  return out;
}

std::string msg_format_log() {
  std::string out;
  for (auto& r : msg_state().m_posted) out += msg_format_record(r);
  return out;
}

void msg_set_echo_stream(std::FILE* stream) { msg_state().m_echo = stream; }

// The echo stream is left as set.
void msg_reset() {
  MSG_STATE& st = msg_state();
  st.m_posted.clear();
  st.m_disabled.clear();
  MSG_INDEX::get_default_index()->clear();
  MSG_POST::s_source_id = 0xFFFFFFFFu;
}
