// A small JSON reader: the text into a tree of values, each remembering the line it starts on so
// that importers can name the place of a problem. Objects keep their members in file order.
// JSON_LITE_DOCUMENT reads a file in pieces and may leave chosen objects in the file, to be read
// one at a time when they are used.
#pragma once

#include "gw_export.h"

#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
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
  // The same with its article ("an object", "a number", "null"), to stand in a sentence.
  const char* get_kind_phrase() const;
  // An object left in the file by JSON_LITE_DOCUMENT: it has no members of its own; its members
  // come from JSON_LITE_DOCUMENT::for_each_member.
  bool is_deferred() const { return m_deferred; }

 private:
  friend class JSON_LITE_PARSER;
  friend class JSON_LITE_DOCUMENT;
  KIND m_kind = KIND_NULL;
  bool m_deferred = false;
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

// A JSON document whose objects at chosen places stay in the text: `defer` is asked, for each
// object that is a member value at most four levels down, with the member names from the root to
// it, whether to leave it there. The whole text is still checked when the document is read (the
// same errors as json_lite_parse); for_each_member() reads a deferred object when it is needed.
class JSON_LITE_DOCUMENT {
 public:
  using DEFER = std::function<bool(const std::vector<std::string>& keys)>;
  static constexpr size_t k_max_defer_depth = 4;

  // Over text that the caller keeps alive as long as the document.
  JSON_LITE_DOCUMENT(const std::string& text, const DEFER& defer);
  // Over a stream that can seek, read in pieces; the stream must live as long as the document.
  JSON_LITE_DOCUMENT(std::istream& in, const DEFER& defer);
  ~JSON_LITE_DOCUMENT();
  JSON_LITE_DOCUMENT(const JSON_LITE_DOCUMENT&) = delete;
  JSON_LITE_DOCUMENT& operator=(const JSON_LITE_DOCUMENT&) = delete;

  const JSON_LITE_VALUE& root() const { return m_root; }
  // Calls fn with each member of the object v in order; a deferred object is read one member at
  // a time, each valid only during its call.
  using MEMBER_FN = std::function<void(const std::string& key, const JSON_LITE_VALUE& value)>;
  void for_each_member(const JSON_LITE_VALUE& v, const MEMBER_FN& fn) const;
  // The whole tree of v (read from the text when v is deferred).
  JSON_LITE_VALUE read(const JSON_LITE_VALUE& v) const;

 private:
  friend class JSON_LITE_PARSER;
  friend JSON_LITE_VALUE json_lite_parse(const std::string& text);
  struct SOURCE;
  std::unique_ptr<SOURCE> m_source;
  JSON_LITE_VALUE m_root;
};
