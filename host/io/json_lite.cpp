// A recursive-descent JSON reader with line tracking.
#include "json_lite.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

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

class JSON_LITE_PARSER {
 public:
  explicit JSON_LITE_PARSER(const std::string& text) : m_text(text) {}

  JSON_LITE_VALUE parse_document() {
    JSON_LITE_VALUE v;
    skip_space();
    parse_value(v, 0);
    skip_space();
    if (m_pos != m_text.size()) fail("unexpected text after the JSON value");
    return v;
  }

 private:
  static constexpr unsigned k_max_depth = 1000;

  [[noreturn]] void fail(const std::string& reason) const { throw JSON_LITE_ERROR(m_line, reason); }

  bool at_end() const { return m_pos >= m_text.size(); }
  char peek() const { return at_end() ? '\0' : m_text[m_pos]; }

  void skip_space() {
    while (!at_end()) {
      char c = m_text[m_pos];
      if (c == '\n') ++m_line;
      else if (c != ' ' && c != '\t' && c != '\r') return;
      ++m_pos;
    }
  }

  void expect_word(const char* word) {
    size_t n = std::strlen(word);
    if (m_text.compare(m_pos, n, word) != 0) fail(std::string("invalid literal (expected '") + word + "')");
    m_pos += n;
  }

  void parse_value(JSON_LITE_VALUE& v, unsigned depth) {
    if (depth > k_max_depth) fail("values nested too deeply");
    v.m_line = m_line;
    if (at_end()) fail("unexpected end of text (expected a value)");
    char c = peek();
    switch (c) {
      case '{': parse_object(v, depth); return;
      case '[': parse_array(v, depth); return;
      case '"':
        v.m_kind = JSON_LITE_VALUE::KIND_STRING;
        parse_string(v.m_string);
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
          parse_number(v);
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

  void parse_object(JSON_LITE_VALUE& v, unsigned depth) {
    v.m_kind = JSON_LITE_VALUE::KIND_OBJECT;
    ++m_pos;  // '{'
    skip_space();
    if (peek() == '}') {
      ++m_pos;
      return;
    }
    for (;;) {
      skip_space();
      if (at_end()) fail("unexpected end of text inside an object");
      if (peek() != '"') fail("expected a member name in quotes");
      std::string key;
      parse_string(key);
      skip_space();
      if (peek() != ':') fail("expected ':' after member name \"" + key + "\"");
      ++m_pos;
      skip_space();
      v.m_members.emplace_back(std::move(key), JSON_LITE_VALUE());
      parse_value(v.m_members.back().second, depth + 1);
      skip_space();
      char c = peek();
      if (c == ',') {
        ++m_pos;
        continue;
      }
      if (c == '}') {
        ++m_pos;
        return;
      }
      if (at_end()) fail("unexpected end of text inside an object");
      fail("expected ',' or '}' in an object");
    }
  }

  void parse_array(JSON_LITE_VALUE& v, unsigned depth) {
    v.m_kind = JSON_LITE_VALUE::KIND_ARRAY;
    ++m_pos;  // '['
    skip_space();
    if (peek() == ']') {
      ++m_pos;
      return;
    }
    for (;;) {
      skip_space();
      v.m_array.emplace_back();
      parse_value(v.m_array.back(), depth + 1);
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
    if (m_pos + 4 > m_text.size()) fail("truncated \\u escape");
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
      char c = m_text[m_pos++];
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

  void parse_string(std::string& out) {
    ++m_pos;  // opening quote
    for (;;) {
      if (at_end()) fail("unterminated string");
      char c = m_text[m_pos++];
      if (c == '"') return;
      if (static_cast<unsigned char>(c) < 0x20) fail("control character inside a string");
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_end()) fail("unterminated string");
      char e = m_text[m_pos++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          unsigned cp = parse_hex4();
          if (cp >= 0xD800 && cp < 0xDC00) {
            if (m_text.compare(m_pos, 2, "\\u") != 0) fail("unpaired surrogate in \\u escape");
            m_pos += 2;
            unsigned lo = parse_hex4();
            if (lo < 0xDC00 || lo >= 0xE000) fail("unpaired surrogate in \\u escape");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          } else if (cp >= 0xDC00 && cp < 0xE000) {
            fail("unpaired surrogate in \\u escape");
          }
          append_utf8(out, cp);
          break;
        }
        default: fail(std::string("invalid escape '\\") + printable(e) + "' in a string");
      }
    }
  }

  void parse_number(JSON_LITE_VALUE& v) {
    size_t start = m_pos;
    bool integer = true;
    if (peek() == '-') ++m_pos;
    if (peek() == '0') {
      ++m_pos;
    } else if (peek() >= '1' && peek() <= '9') {
      while (peek() >= '0' && peek() <= '9') ++m_pos;
    } else {
      fail("invalid number");
    }
    if (peek() == '.') {
      integer = false;
      ++m_pos;
      if (!(peek() >= '0' && peek() <= '9')) fail("invalid number");
      while (peek() >= '0' && peek() <= '9') ++m_pos;
    }
    if (peek() == 'e' || peek() == 'E') {
      integer = false;
      ++m_pos;
      if (peek() == '+' || peek() == '-') ++m_pos;
      if (!(peek() >= '0' && peek() <= '9')) fail("invalid number");
      while (peek() >= '0' && peek() <= '9') ++m_pos;
    }
    std::string text = m_text.substr(start, m_pos - start);
    v.m_kind = JSON_LITE_VALUE::KIND_NUMBER;
    v.m_number = std::strtod(text.c_str(), nullptr);
    if (integer) {
      errno = 0;
      long long n = std::strtoll(text.c_str(), nullptr, 10);
      if (errno != ERANGE) {
        v.m_is_integer = true;
        v.m_integer = n;
      }
    }
  }

  const std::string& m_text;
  size_t m_pos = 0;
  unsigned m_line = 1;
};

JSON_LITE_VALUE json_lite_parse(const std::string& text) { return JSON_LITE_PARSER(text).parse_document(); }
