// The message service: user messages (errors, warnings, infos) with numeric IDs.
//
// A message is built in steps: create a post of a kind (MSG_E, MSG_W, MSG_I), fill its text and
// arguments (fill_args), set its ID, optionally attach sub-messages, locations and a hierarchy
// path, post it, delete it. Posting appends a record to the host's message log, which the host
// program prints and tests read. A null message (MSG_I_NULL, MSG_W_NULL, MSG_E_NULL) has no text,
// arguments or ID; every operation on it is accepted and posting it shows nothing.
//
// Texts use numbered placeholders: "%1!s!" is argument 1 printed with the printf conversion "s",
// "%2!d!" argument 2 with "d"; flags, width and precision may stand before the conversion
// ("%1!5.2f!"), length modifiers (l, ll, h, I64, z) are accepted and ignored. "%%" is one '%'.
// A text may end in "/<ID name>" (an upper-case letter, then upper-case letters, digits and '_'):
// the name is split off and kept as the message's ID name, as the library hands its texts over.
//
// The message index (MSG_INDEX) can flag an ID as suppressed; factories that consult it make a
// null message for a flagged ID. HUT_UTIL answers whether a message is disabled for an instance.
#pragma once

#include "gw_export.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

class CDB_SGATE_NODE;
class HDB_INSTANCE_NAME;

using MSG_ID = unsigned;

// Post types as the registrar takes them.
enum MSG_POST_TYPE : int { MSG_POST_ERROR = 0, MSG_POST_INFO = 1, MSG_POST_WARNING = 2 };

const char* msg_post_type_name(MSG_POST_TYPE type);  // "Error", "Info", "Warning"

// One argument of a message.
struct MSG_ARG {
  enum KIND : uint8_t { TEXT, SIGNED, UNSIGNED, REAL } m_kind;
  std::string m_text;
  long long m_signed = 0;
  unsigned long long m_unsigned = 0;
  double m_real = 0.0;

  MSG_ARG(const char* s) : m_kind(TEXT), m_text(s ? s : "") {}
  MSG_ARG(const std::string& s) : m_kind(TEXT), m_text(s) {}
  MSG_ARG(char c) : m_kind(SIGNED), m_signed(c) {}
  MSG_ARG(double d) : m_kind(REAL), m_real(d) {}
  MSG_ARG(float d) : m_kind(REAL), m_real(d) {}
  template <class I, std::enable_if_t<std::is_integral_v<I> && std::is_signed_v<I>, int> = 0>
  MSG_ARG(I v) : m_kind(SIGNED), m_signed(v) {}
  template <class I, std::enable_if_t<std::is_integral_v<I> && std::is_unsigned_v<I>, int> = 0>
  MSG_ARG(I v) : m_kind(UNSIGNED), m_unsigned(v) {}
  MSG_ARG(bool v) : m_kind(UNSIGNED), m_unsigned(v ? 1 : 0) {}
};

// Expands the numbered placeholders of a text. A placeholder naming a missing argument, a
// malformed placeholder, or a text argument given to a numeric conversion is an internal error.
std::string msg_format_text(const char* format, const std::vector<MSG_ARG>& args);

// A location attached to a message: the design unit and the source text it points at.
struct MSG_LOCATION {
  std::string m_unit;
  std::string m_source;
};

class GW_HOST_API MSG_BASE {
 public:
  virtual ~MSG_BASE() = default;

  // Sets the message text from a format with numbered placeholders and its arguments.
  template <class... A>
  void fill_args(const char* format, const A&... args) {
    fill_args_vector(format, std::vector<MSG_ARG>{MSG_ARG(args)...});
  }
  virtual void fill_args_vector(const char* format, const std::vector<MSG_ARG>& args);
  virtual void set_id(MSG_ID id) { m_id = id; }

  MSG_ID get_id() const { return m_id; }
  const std::string& get_text() const { return m_text; }      // placeholders expanded
  const std::string& get_id_name() const { return m_id_name; }  // "" when the text had none
  virtual bool is_null() const { return false; }

 protected:
  MSG_ID m_id = 0;
  std::string m_text;
  std::string m_id_name;
};

// What the log keeps of one posted message.
struct MSG_RECORD {
  MSG_POST_TYPE m_type = MSG_POST_INFO;
  MSG_ID m_id = 0;
  std::string m_id_name;
  std::string m_text;
  std::string m_hierarchy_path;
  std::vector<MSG_LOCATION> m_locations;
  std::vector<MSG_RECORD> m_subs;
};

class GW_HOST_API MSG_POST : public MSG_BASE {
 public:
  ~MSG_POST() override;
  MSG_POST(const MSG_POST&) = delete;
  MSG_POST& operator=(const MSG_POST&) = delete;

  MSG_POST_TYPE get_post_type() const { return m_type; }

  // Appends the message (with its sub-messages) to the host's message log. A message whose ID is
  // registered with another post type is an internal error. Null messages post nothing.
  virtual void post();
  // Takes ownership of sub; it is shown under this message when this one is posted. A null sub
  // is kept (and freed) but shows nothing.
  void add_msg(MSG_POST* sub);
  void set_hierarchy_path(const char* path) { m_hierarchy_path = path ? path : ""; }
  void set_hierarchy_path(const std::string& path) { m_hierarchy_path = path; }
  void add_location(const char* unit, const char* source_text);

  const std::string& get_hierarchy_path() const { return m_hierarchy_path; }
  const std::vector<MSG_LOCATION>& get_locations() const { return m_locations; }
  const std::vector<MSG_POST*>& get_sub_messages() const { return m_subs; }
  // The record that post() would append (empty for a null message).
  MSG_RECORD make_record() const;

  // The host's message source id (all ones when unset); a process-wide value.
  static unsigned s_source_id;

 protected:
  explicit MSG_POST(MSG_POST_TYPE type) : m_type(type) {}

 private:
  MSG_POST_TYPE m_type;
  std::string m_hierarchy_path;
  std::vector<MSG_LOCATION> m_locations;
  std::vector<MSG_POST*> m_subs;
};

class GW_HOST_API MSG_E : public MSG_POST {
 public:
  MSG_E() : MSG_POST(MSG_POST_ERROR) {}
};
class GW_HOST_API MSG_W : public MSG_POST {
 public:
  MSG_W() : MSG_POST(MSG_POST_WARNING) {}
};
class GW_HOST_API MSG_I : public MSG_POST {
 public:
  MSG_I() : MSG_POST(MSG_POST_INFO) {}
};

// Null messages: text, arguments and ID are dropped; post() shows nothing.
class GW_HOST_API MSG_NULL_POST : public MSG_POST {
 public:
  void fill_args_vector(const char*, const std::vector<MSG_ARG>&) override {}
  void set_id(MSG_ID) override {}
  bool is_null() const override { return true; }
  void post() override {}

 protected:
  explicit MSG_NULL_POST(MSG_POST_TYPE type) : MSG_POST(type) {}
};
class GW_HOST_API MSG_E_NULL : public MSG_NULL_POST {
 public:
  MSG_E_NULL() : MSG_NULL_POST(MSG_POST_ERROR) {}
};
class GW_HOST_API MSG_W_NULL : public MSG_NULL_POST {
 public:
  MSG_W_NULL() : MSG_NULL_POST(MSG_POST_WARNING) {}
};
class GW_HOST_API MSG_I_NULL : public MSG_NULL_POST {
 public:
  MSG_I_NULL() : MSG_NULL_POST(MSG_POST_INFO) {}
};

// Registers message IDs with their post types (error 0, info 1, warning 2) for the lifetime of
// the object; a library creates one at load and destroys it at unload.
class GW_HOST_API MSG_ID_REGISTRAR {
 public:
  MSG_ID_REGISTRAR(const MSG_ID* ids, const int* post_types, int count);
  ~MSG_ID_REGISTRAR();
  MSG_ID_REGISTRAR(const MSG_ID_REGISTRAR&) = delete;
  MSG_ID_REGISTRAR& operator=(const MSG_ID_REGISTRAR&) = delete;

 private:
  std::vector<MSG_ID> m_ids;
};

bool msg_id_is_registered(MSG_ID id);
// The registered post type, or -1 when the ID is not registered.
int msg_registered_post_type(MSG_ID id);
// Registered IDs in ascending order.
std::vector<MSG_ID> msg_registered_ids();

// The message index: IDs flagged as suppressed.
class GW_HOST_API MSG_INDEX {
 public:
  static MSG_INDEX* get_default_index();
  bool is_suppressed(MSG_ID id) const;
  void set_suppressed(MSG_ID id, bool suppressed = true);
  void clear();

 private:
  std::vector<MSG_ID> m_suppressed;  // sorted
};

// Per-instance message disabling. A message disabled for an instance is disabled for every
// instance below it ("top|a" covers "top|a|b").
class GW_HOST_API HUT_UTIL {
 public:
  static bool is_message_disabled_for_iname(const HDB_INSTANCE_NAME* iname, MSG_ID id);
  static bool is_message_disabled_for_iname(const std::string& hpath, MSG_ID id);
  static void disable_message_for_iname(const std::string& hpath, MSG_ID id);
  static void clear_disabled_messages();
};

// Attaches a node as a location of a message: unit = the node's netlist name, source = the
// node's hierarchical path.
GW_HOST_API void cdb_add_msg_location(MSG_POST* msg, const CDB_SGATE_NODE* node);
void cdb_add_msg_location(MSG_POST* msg, const HDB_INSTANCE_NAME* iname);

// The host's message log.
GW_HOST_API const std::vector<MSG_RECORD>& msg_get_posted();
void msg_clear_posted();
// Number of posted records of a type (sub-messages not counted).
GW_HOST_API unsigned msg_count_posted(MSG_POST_TYPE type);
// Prints a record as the host shows it:
//   Warning (19016): Clock multiplexers are found and protected
//       Warning (19017): Found clock multiplexer m1
// A hierarchy path and locations follow the text on their own lines, indented like a sub-message.
GW_HOST_API std::string msg_format_record(const MSG_RECORD& record, int indent = 0);
// Every posted record, in posting order.
std::string msg_format_log();
// When set, every post is also printed to this stream at once (the host program uses stdout).
void msg_set_echo_stream(std::FILE* stream);

// Forgets the log, the index flags, the per-instance disables and the source id (tests). The
// registered IDs stay: they belong to whoever registered them.
void msg_reset();
