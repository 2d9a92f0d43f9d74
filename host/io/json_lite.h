// A small JSON reader: the whole text into a tree of values, each remembering the line it starts
// on so that importers can name the place of a problem. Objects keep their members in file order.
#pragma once

#include "gw_export.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

class JSON_LITE_VALUE {
 public:
  enum KIND : uint8_t { KIND_NULL, KIND_BOOL, KIND_NUMBER, KIND_STRING, KIND_ARRAY, KIND_OBJECT };

  KIND get_kind() const { return m_kind; }
  bool is_null() const { return m_kind == KIND_NULL; }
  bool is_bool() const { return m_kind == KIND_BOOL; }
  bool is_number() const { return m_kind == KIND_NUMBER; }
  bool is_string() const { return m_kind == KIND_STRING; }
  bool is_array() const { return m_kind == KIND_ARRAY; }
  bool is_object() const { return m_kind == KIND_OBJECT; }
  // A number without fraction or exponent that fits in 64 bits.
  bool is_integer() const { return m_kind == KIND_NUMBER && m_is_integer; }

  bool get_bool() const { return m_bool; }
  int64_t get_integer() const { return m_integer; }
  double get_number() const { return m_number; }
  const std::string& get_string() const { return m_string; }
  const std::vector<JSON_LITE_VALUE>& get_array() const { return m_array; }
  const std::vector<std::pair<std::string, JSON_LITE_VALUE>>& get_members() const {
    return m_members;
  }
  // The first member with this key, or null.
  const JSON_LITE_VALUE* find(const std::string& key) const;
  // The line (1-based) on which the value starts.
  unsigned get_line() const { return m_line; }
  // "object", "array", "string", ... for messages.
  const char* get_kind_name() const;

 private:
  friend class JSON_LITE_PARSER;
  KIND m_kind = KIND_NULL;
  bool m_bool = false;
  bool m_is_integer = false;
  int64_t m_integer = 0;
  double m_number = 0;
  unsigned m_line = 0;
  std::string m_string;
  std::vector<JSON_LITE_VALUE> m_array;
  std::vector<std::pair<std::string, JSON_LITE_VALUE>> m_members;
};

// A syntax error: the line where it was found and what is wrong there.
class GW_HOST_API JSON_LITE_ERROR : public std::runtime_error {
 public:
  JSON_LITE_ERROR(unsigned line, const std::string& reason)
      : std::runtime_error(reason), m_line(line), m_reason(reason) {}
  unsigned line() const { return m_line; }
  const std::string& reason() const { return m_reason; }

 private:
  unsigned m_line;
  std::string m_reason;
};

// Parses one JSON document (RFC 8259; nesting deeper than 1000 levels is refused). Throws
// JSON_LITE_ERROR on malformed text.
JSON_LITE_VALUE json_lite_parse(const std::string& text);
