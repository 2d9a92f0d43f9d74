// Internal errors of the host and of the library. A report never returns: it throws a typed
// exception that carries the failed condition, the facility, the component and the line. The
// component is the file argument reduced to its base name without directory and extension
// (__FILE__ "/abs/synth/opt/opt_root.cpp" is reported as "opt_root"). The host program catches
// the exception, prints it and exits non-zero; tests expect it with EXPECT_THROW.
#pragma once

#include "gw_export.h"

#include <stdexcept>
#include <string>

class GW_HOST_API MSG_INTERNAL_ERROR_EXCEPTION : public std::runtime_error {
 public:
  MSG_INTERNAL_ERROR_EXCEPTION(const std::string& condition, const std::string& facility,
                               const std::string& file, int line);
  const std::string& condition() const { return m_condition; }
  const std::string& facility() const { return m_facility; }
  const std::string& file() const { return m_file; }
  int line() const { return m_line; }

 private:
  std::string m_condition;
  std::string m_facility;
  std::string m_file;
  int m_line;
};

class GW_HOST_API MSG_INTERNAL_ERROR {
 public:
  [[noreturn]] static void report(const char* condition, const char* facility, const char* file,
                                  int line);
};

// Checks of the host's own invariants.
#define CDB_ASSERT(cond)                                                       \
  do {                                                                         \
    if (!(cond)) MSG_INTERNAL_ERROR::report(#cond, "CDB", __FILE__, __LINE__); \
  } while (0)

// Checks of the library's invariants (facility "OPT").
#define OPT_ASSERT(cond)                                                       \
  do {                                                                         \
    if (!(cond)) MSG_INTERNAL_ERROR::report(#cond, "OPT", __FILE__, __LINE__); \
  } while (0)
