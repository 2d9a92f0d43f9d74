// A recursive-descent JSON reader with line tracking.
#include "json_lite.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <vector>

const JSON_LITE_VALUE* JSON_LITE_VALUE::find(const std::string& key) const {
  for (const auto& m : m_members)
    if (m.first == key) return &m.second;
  return nullptr;
}

const char* JSON_LITE_VALUE::get_kind_name() const {
  switch (m_kind) {
    case KIND_NULL: return "null";
    case KIND_BOOL: return "boolean";
    case KIND_NUMBER: return "number";
    case KIND_STRING: return "string";
    case KIND_ARRAY: return "array";
    case KIND_OBJECT: return "object";
  }
  return "value";
}

const char* JSON_LITE_VALUE::get_kind_phrase() const {
  switch (m_kind) {
    case KIND_NULL: return "null";
    case KIND_BOOL: return "a boolean";
    case KIND_NUMBER: return "a number";
    case KIND_STRING: return "a string";
    case KIND_ARRAY: return "an array";
    case KIND_OBJECT: return "an object";
  }
  return "a value";
}

// Where the parser reads: the whole text, or a window over a stream that moves on in pieces. A
// window keeps the unread tail when it moves, so that a few characters can always be looked at
// ahead.
struct JSON_LITE_DOCUMENT::SOURCE {
  static constexpr size_t k_piece = size_t(1) << 20;

  explicit SOURCE(const std::string& text) : m_data(text.data()), m_len(text.size()) {}
  explicit SOURCE(std::istream& in) : m_in(&in), m_buf(k_piece) {
    m_base = static_cast<uint64_t>(std::streamoff(in.tellg()));
    m_data = m_buf.data();
  }

  // Makes at least n characters from `pos` readable when the text has them; `pos` is an index
  // into the window and may move. False when fewer remain.
  [[gnu::always_inline]] bool have(size_t& pos, size_t n) { return m_len - pos >= n || more(pos, n); }
  // The window moved on (the slow side of have()).
  bool more(size_t& pos, size_t n) {
    while (m_len - pos < n) {
      if (!m_in || m_eof) return false;
      const size_t keep = m_len - pos;
      if (pos) std::memmove(m_buf.data(), m_buf.data() + pos, keep);
      m_base += pos;
      pos = 0;
      if (m_buf.size() < keep + k_piece) m_buf.resize(keep + k_piece);
      m_in->read(m_buf.data() + keep, static_cast<std::streamsize>(m_buf.size() - keep));
      const size_t got = static_cast<size_t>(m_in->gcount());
      m_len = keep + got;
      m_data = m_buf.data();
      if (!got) m_eof = true;
    }
    return true;
  }
  uint64_t offset(size_t pos) const { return m_base + pos; }
  // The window index of a text offset read before.
  size_t seek(uint64_t off) {
    if (!m_in) return static_cast<size_t>(off);
    if (off >= m_base && off < m_base + m_len) return static_cast<size_t>(off - m_base);
    m_in->clear();
    m_in->seekg(static_cast<std::streamoff>(off));
    m_base = off;
    m_len = 0;
    m_eof = false;
    return 0;
  }

  std::istream* m_in = nullptr;
  std::vector<char> m_buf;
  const char* m_data = nullptr;
  size_t m_len = 0;
  uint64_t m_base = 0;  // the text offset of the window's first character
  bool m_eof = false;
};

// The characters a string holds as they are (not a quote, a backslash or a control character).
struct JSON_LITE_PLAIN {
  bool m_is[256];
  constexpr JSON_LITE_PLAIN() : m_is() {
    for (unsigned c = 0; c < 256; ++c) m_is[c] = c >= 0x20 && c != '"' && c != '\\';
  }
};
constexpr JSON_LITE_PLAIN k_plain;

class JSON_LITE_PARSER {
 public:
  using SOURCE = JSON_LITE_DOCUMENT::SOURCE;
  JSON_LITE_PARSER(SOURCE& src, const JSON_LITE_DOCUMENT::DEFER* defer, size_t pos = 0, unsigned line = 1)
      : m_src(src), m_defer(defer), m_pos(pos), m_line(line) {}

  JSON_LITE_VALUE parse_document() {
    JSON_LITE_VALUE v;
    skip_space();
    parse_value(v, 0);
    skip_space();
    if (!at_end()) fail("unexpected text after the JSON value");
    return v;
  }
  // An object member by member: open_object() at its '{', then member() until it says false.
  bool open() {
    if (peek() != '{') fail("expected an object");  // peek() also brings the '{' into the window
    return open_object();
  }
  bool member(std::string& key, JSON_LITE_VALUE& value) {
    read_key(key);
    parse_value(value, 0);
    return after_member();
  }
  void value(JSON_LITE_VALUE& v) { parse_value(v, 0); }
  uint64_t offset() const { return m_src.offset(m_pos); }
  unsigned line() const { return m_line; }

 private:
  static constexpr unsigned k_max_depth = 1000;

  [[noreturn]] void fail(const std::string& reason) const { throw JSON_LITE_ERROR(m_line, reason); }

  [[gnu::always_inline]] bool at_end() { return !m_src.have(m_pos, 1); }
  [[gnu::always_inline]] char peek() { return at_end() ? '\0' : m_src.m_data[m_pos]; }
  char get() { return m_src.m_data[m_pos++]; }  // after at_end() said false
  // Whether the text at the position starts with `word` (as many characters as it has).
  bool starts_with(const char* word, size_t n) {
    m_src.have(m_pos, n);
    size_t left = m_src.m_len - m_pos;
    return left >= n && std::memcmp(m_src.m_data + m_pos, word, n) == 0;
  }

  void skip_space() {
    while (!at_end()) {
      const char* d = m_src.m_data;
      const size_t end = m_src.m_len;
      for (; m_pos < end; ++m_pos) {
        const char c = d[m_pos];
        if (c == '\n') ++m_line;
        else if (c != ' ' && c != '\t' && c != '\r') return;
      }
    }
  }

  void expect_word(const char* word) {
    size_t n = std::strlen(word);
    if (!starts_with(word, n)) fail(std::string("invalid literal (expected '") + word + "')");
    m_pos += n;
  }

  void parse_value(JSON_LITE_VALUE& v, unsigned depth, bool keep = true) {
    if (depth > k_max_depth) fail("values nested too deeply");
    v.m_line = m_line;
    if (at_end()) fail("unexpected end of text (expected a value)");
    char c = peek();
    switch (c) {
      case '{': parse_object(v, depth, keep); return;
      case '[': parse_array(v, depth, keep); return;
      case '"':
        v.m_kind = JSON_LITE_VALUE::KIND_STRING;
        parse_string(v.m_string, keep);
        return;
      case 't':
        expect_word("true");
        v.m_kind = JSON_LITE_VALUE::KIND_BOOL;
        v.m_bool = true;
        return;
      case 'f':
        expect_word("false");
        v.m_kind = JSON_LITE_VALUE::KIND_BOOL;
        return;
      case 'n':
        expect_word("null");
        v.m_kind = JSON_LITE_VALUE::KIND_NULL;
        return;
      default:
        if (c == '-' || (c >= '0' && c <= '9')) {
          parse_number(v, keep);
          return;
        }
        fail(std::string("unexpected character '") + printable(c) + "'");
    }
  }

  static std::string printable(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F) return std::string(1, c);
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\x%02X", u);
    return buf;
  }

  // At '{': false when the object is empty (its '}' read).
  bool open_object() {
    ++m_pos;  // '{'
    skip_space();
    if (peek() == '}') {
      ++m_pos;
      return false;
    }
    return true;
  }

  // A member's name and the ':' after it.
  void read_key(std::string& key) {
    skip_space();
    if (at_end()) fail("unexpected end of text inside an object");
    if (peek() != '"') fail("expected a member name in quotes");
    parse_string(key);
    skip_space();
    if (peek() != ':') fail("expected ':' after member name \"" + key + "\"");
    ++m_pos;
    skip_space();
  }

  // The ',' or '}' after a member: false after the '}'.
  bool after_member() {
    skip_space();
    char c = peek();
    if (c == ',') {
      ++m_pos;
      return true;
    }
    if (c == '}') {
      ++m_pos;
      return false;
    }
    if (at_end()) fail("unexpected end of text inside an object");
    fail("expected ',' or '}' in an object");
  }

  // keep false: the value is only checked, nothing of it is kept.
  void parse_object(JSON_LITE_VALUE& v, unsigned depth, bool keep) {
    v.m_kind = JSON_LITE_VALUE::KIND_OBJECT;
    if (!open_object()) return;
    do {
      if (!keep) {
        m_checked_key.clear();
        read_key(m_checked_key);
        parse_value(v, depth + 1, false);  // v is scratch when nothing is kept
        continue;
      }
      std::string key;
      read_key(key);
      check_new_key(v, key, depth);
      const bool track = m_defer && depth < JSON_LITE_DOCUMENT::k_max_defer_depth;
      if (track) m_keys.push_back(key);
      v.m_members.emplace_back(std::move(key), JSON_LITE_VALUE());
      JSON_LITE_VALUE& member = v.m_members.back().second;
      if (track && peek() == '{' && (*m_defer)(m_keys)) {
        // Checked now, read again when used.
        member.m_kind = JSON_LITE_VALUE::KIND_OBJECT;
        member.m_deferred = true;
        member.m_line = m_line;
        member.m_integer = static_cast<int64_t>(m_src.offset(m_pos));
        JSON_LITE_VALUE checked;
        parse_value(checked, depth + 1, false);
      } else {
        parse_value(member, depth + 1, true);
      }
      if (track) m_keys.pop_back();
    } while (after_member());
  }

  // A name given twice in one object: readers that look a member up would take the first and
  // drop the other without a word, so the file is refused. Small objects are searched; larger
  // ones keep their names in a set while they are read.
  void check_new_key(const JSON_LITE_VALUE& v, const std::string& key, unsigned depth) {
    const auto& members = v.m_members;
    const JSON_LITE_VALUE* first = nullptr;
    if (members.size() < k_key_scan) {
      for (const auto& m : members)
        if (m.first == key) first = &m.second;
    } else {
      if (m_key_sets.size() <= depth) m_key_sets.resize(depth + 1);
      auto& seen = m_key_sets[depth];  // one object of each depth is open at a time
      if (members.size() == k_key_scan) {
        seen.clear();
        for (size_t i = 0; i < members.size(); ++i) seen.emplace(members[i].first, i);
      }
      auto [it, added] = seen.emplace(key, members.size());
      if (!added) first = &members[it->second].second;
    }
    if (first) fail(duplicate_key_text(key, first->m_line));
  }

  static constexpr size_t k_key_scan = 32;

 public:
  static std::string duplicate_key_text(const std::string& key, unsigned first_line) {
    return "the name \"" + key + "\" is given twice in one object (first on line " + std::to_string(first_line) + ")";
  }

 private:

  void parse_array(JSON_LITE_VALUE& v, unsigned depth, bool keep) {
    v.m_kind = JSON_LITE_VALUE::KIND_ARRAY;
    ++m_pos;  // '['
    skip_space();
    if (peek() == ']') {
      ++m_pos;
      return;
    }
    for (;;) {
      skip_space();
      if (keep) {
        v.m_array.emplace_back();
        parse_value(v.m_array.back(), depth + 1, true);
      } else {
        parse_value(v, depth + 1, false);  // v is scratch when nothing is kept
      }
      skip_space();
      char c = peek();
      if (c == ',') {
        ++m_pos;
        continue;
      }
      if (c == ']') {
        ++m_pos;
        return;
      }
      if (at_end()) fail("unexpected end of text inside an array");
      fail("expected ',' or ']' in an array");
    }
  }

  unsigned parse_hex4() {
    if (!m_src.have(m_pos, 4)) fail("truncated \\u escape");
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
      char c = get();
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<unsigned>(c - 'A' + 10);
      else fail("invalid \\u escape");
    }
    return v;
  }

  static void append_utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // keep false: the string is only checked, `out` is left as it is.
  void parse_string(std::string& out, bool keep = true) {
    ++m_pos;  // opening quote
    for (;;) {
      if (at_end()) fail("unterminated string");
      // The plain characters up to the next quote, escape or control character at once.
      const char* d = m_src.m_data;
      const size_t end = m_src.m_len;
      size_t run = m_pos;
      while (run < end && k_plain.m_is[static_cast<unsigned char>(d[run])]) ++run;
      if (keep) out.append(d + m_pos, run - m_pos);
      m_pos = run;
      if (at_end()) fail("unterminated string");
      char c = get();
      if (c == '"') return;
      if (static_cast<unsigned char>(c) < 0x20) fail("control character inside a string");
      if (c != '\\') {
        if (keep) out += c;
        continue;
      }
      if (at_end()) fail("unterminated string");
      char e = get();
      std::string& to = keep ? out : m_checked;
      if (!keep) m_checked.clear();
      switch (e) {
        case '"': to += '"'; break;
        case '\\': to += '\\'; break;
        case '/': to += '/'; break;
        case 'b': to += '\b'; break;
        case 'f': to += '\f'; break;
        case 'n': to += '\n'; break;
        case 'r': to += '\r'; break;
        case 't': to += '\t'; break;
        case 'u': {
          unsigned cp = parse_hex4();
          if (cp >= 0xD800 && cp < 0xDC00) {
            if (!starts_with("\\u", 2)) fail("unpaired surrogate in \\u escape");
            m_pos += 2;
            unsigned lo = parse_hex4();
            if (lo < 0xDC00 || lo >= 0xE000) fail("unpaired surrogate in \\u escape");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          } else if (cp >= 0xDC00 && cp < 0xE000) {
            fail("unpaired surrogate in \\u escape");
          }
          append_utf8(to, cp);
          break;
        }
        default: fail(std::string("invalid escape '\\") + printable(e) + "' in a string");
      }
    }
  }

  void parse_number(JSON_LITE_VALUE& v, bool keep) {
    std::string& text = m_checked;
    text.clear();
    auto take = [&] {
      const char c = get();
      if (keep) text += c;
    };
    // A run of digits, a window at a time.
    auto digits = [&] {
      for (;;) {
        const char* d = m_src.m_data;
        const size_t end = m_src.m_len;
        size_t p = m_pos;
        while (p < end && d[p] >= '0' && d[p] <= '9') ++p;
        if (keep) text.append(d + m_pos, p - m_pos);
        m_pos = p;
        if (p < end || at_end()) return;
      }
    };
    bool integer = true;
    if (peek() == '-') take();
    if (peek() == '0') {
      take();
    } else if (peek() >= '1' && peek() <= '9') {
      digits();
    } else {
      fail("invalid number");
    }
    if (peek() == '.') {
      integer = false;
      take();
      if (!(peek() >= '0' && peek() <= '9')) fail("invalid number");
      digits();
    }
    if (peek() == 'e' || peek() == 'E') {
      integer = false;
      take();
      if (peek() == '+' || peek() == '-') take();
      if (!(peek() >= '0' && peek() <= '9')) fail("invalid number");
      digits();
    }
    v.m_kind = JSON_LITE_VALUE::KIND_NUMBER;
    if (!keep) return;
    if (integer) {
      errno = 0;
      long long n = std::strtoll(text.c_str(), nullptr, 10);
      if (errno != ERANGE) {
        v.m_is_integer = true;
        v.m_integer = n;
        // Both round to nearest, so the conversion gives what strtod gives (but for "-0").
        if (n != 0 || text[0] != '-') {
          v.m_number = static_cast<double>(n);
          return;
        }
      }
    }
    v.m_number = std::strtod(text.c_str(), nullptr);
  }

  SOURCE& m_src;
  const JSON_LITE_DOCUMENT::DEFER* m_defer;
  size_t m_pos;
  unsigned m_line;
  std::vector<std::string> m_keys;  // member names down to the value being read, while deferring
  std::string m_checked, m_checked_key;  // text of values that are only checked
  std::vector<std::unordered_map<std::string, size_t>> m_key_sets;  // names of large objects, by depth
};

JSON_LITE_VALUE json_lite_parse(const std::string& text) {
  JSON_LITE_DOCUMENT::SOURCE src(text);
  return JSON_LITE_PARSER(src, nullptr).parse_document();
}

JSON_LITE_DOCUMENT::JSON_LITE_DOCUMENT(const std::string& text, const DEFER& defer)
    : m_source(std::make_unique<SOURCE>(text)) {
  m_root = JSON_LITE_PARSER(*m_source, defer ? &defer : nullptr).parse_document();
}

JSON_LITE_DOCUMENT::JSON_LITE_DOCUMENT(std::istream& in, const DEFER& defer)
    : m_source(std::make_unique<SOURCE>(in)) {
  m_root = JSON_LITE_PARSER(*m_source, defer ? &defer : nullptr).parse_document();
}

JSON_LITE_DOCUMENT::~JSON_LITE_DOCUMENT() = default;

void JSON_LITE_DOCUMENT::for_each_member(const JSON_LITE_VALUE& v, const MEMBER_FN& fn) const {
  if (!v.m_deferred) {
    for (const auto& m : v.m_members) fn(m.first, m.second);
    return;
  }
  // One member at a time; the parser starts again where the last member ended, since `fn` may
  // read other parts of the text in between.
  uint64_t at = static_cast<uint64_t>(v.m_integer);
  unsigned line = v.m_line;
  bool more;
  {
    JSON_LITE_PARSER p(*m_source, nullptr, m_source->seek(at), line);
    more = p.open();
    at = p.offset();
    line = p.line();
  }
  // Names given twice are found by their hashes (a million names would take much memory
  // as text); two names of one hash are compared as text in a second walk.
  std::vector<std::pair<uint64_t, unsigned>> hashes;  // name hash, line of the value
  const uint64_t first_at = at;
  const unsigned first_line = line;
  std::string key;
  JSON_LITE_VALUE value;
  while (more) {
    key.clear();
    value = JSON_LITE_VALUE();
    {
      JSON_LITE_PARSER p(*m_source, nullptr, m_source->seek(at), line);
      more = p.member(key, value);
      at = p.offset();
      line = p.line();
    }
    hashes.emplace_back(std::hash<std::string>()(key), value.m_line);
    fn(key, value);
  }
  std::sort(hashes.begin(), hashes.end());
  std::vector<uint64_t> shared;
  for (size_t i = 1; i < hashes.size(); ++i)
    if (hashes[i].first == hashes[i - 1].first && (shared.empty() || shared.back() != hashes[i].first))
      shared.push_back(hashes[i].first);
  if (shared.empty()) return;
  std::unordered_map<std::string, unsigned> seen;  // the names of those hashes, and their lines
  at = first_at;
  line = first_line;
  more = true;
  while (more) {
    key.clear();
    value = JSON_LITE_VALUE();
    JSON_LITE_PARSER p(*m_source, nullptr, m_source->seek(at), line);
    more = p.member(key, value);
    at = p.offset();
    line = p.line();
    if (!std::binary_search(shared.begin(), shared.end(), std::hash<std::string>()(key))) continue;
    auto [it, added] = seen.emplace(key, value.m_line);
    if (!added) throw JSON_LITE_ERROR(value.m_line, JSON_LITE_PARSER::duplicate_key_text(key, it->second));
  }
}

JSON_LITE_VALUE JSON_LITE_DOCUMENT::read(const JSON_LITE_VALUE& v) const {
  if (!v.m_deferred) return v;
  JSON_LITE_VALUE out;
  JSON_LITE_PARSER(*m_source, nullptr, m_source->seek(static_cast<uint64_t>(v.m_integer)), v.m_line).value(out);
  return out;
}
