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

// The path of this process's program; "" when it cannot be found.
GW_HOST_API std::string plat_self_path();

// Whether this process has a child process, running or ended but not reaped.
GW_HOST_API bool plat_has_child_processes();

// A child process started with its arguments; its standard output and standard error go to a
// file and its standard input reads nothing. Whatever happens, a child is never left behind:
// the destructor kills and reaps one that still runs.
class GW_HOST_API PLAT_PROCESS {
 public:
  PLAT_PROCESS() = default;
  ~PLAT_PROCESS();
  PLAT_PROCESS(const PLAT_PROCESS&) = delete;
  PLAT_PROCESS& operator=(const PLAT_PROCESS&) = delete;

  // Starts argv[0] with the arguments argv (each passed as one word); output goes to the file
  // output_path (made anew). False, with the reason in *error, when it cannot start.
  bool start(const std::vector<std::string>& argv, const std::string& output_path, std::string* error);
  // Waits at most limit_ms (0: only looks; negative: as long as it takes) for the process to
  // end. True when it has ended (and is reaped); *status is then its exit code, or -1 when it
  // did not exit normally (a signal ended it).
  bool wait(int64_t limit_ms, int* status);
  // Ends the process if it still runs and reaps it.
  void kill();
  bool running() const;
  // The system's number of the process (0 when none runs).
  long long id() const;
  // How the process ended, in words: "exited with status N" or "was killed (signal N)".
  const std::string& end_text() const { return m_end_text; }

 private:
  std::string m_end_text;
#ifdef _WIN32
  void* m_handle = nullptr;
  unsigned long m_pid = 0;
#else
  long long m_pid = 0;
#endif
};
