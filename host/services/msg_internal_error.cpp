#include "msg_internal_error.h"

#include <string_view>

MSG_INTERNAL_ERROR_EXCEPTION::MSG_INTERNAL_ERROR_EXCEPTION(const std::string& condition,
                                                           const std::string& facility,
                                                           const std::string& file, int line)
    : std::runtime_error("Internal Error: Sub-system: " + facility + ", File: " + file +
                         ", Line: " + std::to_string(line) + "\n" + condition),
      m_condition(condition),
      m_facility(facility),
      m_file(file),
      m_line(line) {}

namespace {

// The component a source file implements: its base name without directory and extension, so
// "/abs/synth/opt/opt_op_add_chain.cpp" gives "opt_op_add_chain" whichever compiler, build
// directory or path separator produced __FILE__. A name that is already a component is kept.
std::string component_name(const char* file) {
  std::string_view name = file ? file : "";
  const size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  const size_t dot = name.find_last_of('.');
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  return std::string(name);
}

}  // namespace

void MSG_INTERNAL_ERROR::report(const char* condition, const char* facility, const char* file,
                                int line) {
  throw MSG_INTERNAL_ERROR_EXCEPTION(condition ? condition : "", facility ? facility : "",
                                     component_name(file), line);
}
