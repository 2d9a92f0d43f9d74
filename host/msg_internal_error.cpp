/*
 * Turns a failed internal check into a C++ exception: report throws, and the exception carries a
 * ready message for what() plus the separate parts for a handler that wants them.
 */
#include "msg_internal_error.h"

MSG_INTERNAL_ERROR_EXCEPTION::MSG_INTERNAL_ERROR_EXCEPTION(const std::string& condition,
                                                           const std::string& facility,
                                                           const std::string& file, int line)
    : std::runtime_error("Internal Error: Sub-system: " + facility + ", File: " + file +
                         ", Line: " + std::to_string(line) + "\n" + condition),
      m_condition(condition),
      m_facility(facility),
      m_file(file),
      m_line(line) {}

// Control does not come back to the caller: the function ends in a throw, so code after a call to
// it does not run.
void MSG_INTERNAL_ERROR::report(const char* condition, const char* facility, const char* file,
                                int line) {
  // A std::string must not be built from a null pointer, so a null argument becomes an empty text
  // and the report still goes out.
  throw MSG_INTERNAL_ERROR_EXCEPTION(condition ? condition : "", facility ? facility : "",
                                     file ? file : "", line);
}
