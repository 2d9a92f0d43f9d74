// The host's process differences between POSIX and Windows, in one place: environment
// variables, running a command and its exit status, tick counts, signals, named pipes.
#pragma once

#include "gw_export.h"

#include <cstdint>
#include <string>
#include <vector>

// Sets (overwriting) or removes an environment variable of this process.
void plat_setenv(const std::string& name, const std::string& value);
void plat_unsetenv(const std::string& name);

// The exit status of a child from what std::system or pclose returned: the code the program
// exited with, or -1 when it did not exit normally.
int plat_exit_status(int raw);

// Runs a command line through the system's shell; its exit status as plat_exit_status.
int plat_run(const std::string& command);

// Runs a program with its arguments (each passed as one word, whatever it holds) and waits for
// it. Its standard output and standard error, together, go to *output (nothing is captured when
// output is null); the exit status as plat_exit_status.
int plat_run_program(const std::vector<std::string>& argv, std::string* output);

// Milliseconds on a monotonic clock.
GW_HOST_API std::uint64_t plat_ticks_ms();

// A write past the file-size limit fails with an error instead of ending the process.
GW_HOST_API void plat_ignore_file_size_signal();

// A named pipe for the helper processes to come. Not supported yet on any platform: every
// call fails and says so.
class PLAT_NAMED_PIPE {
 public:
  bool open(const std::string& name, std::string* error);
  bool write(const std::string& data, std::string* error);
  bool read(std::string* data, std::string* error);
  void close() {}
};
