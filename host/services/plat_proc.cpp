#include "plat_proc.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#endif

void plat_setenv(const std::string& name, const std::string& value) {
#ifdef _WIN32
  ::_putenv_s(name.c_str(), value.c_str());
#else
  ::setenv(name.c_str(), value.c_str(), 1);
#endif
}

void plat_unsetenv(const std::string& name) {
#ifdef _WIN32
  ::_putenv_s(name.c_str(), "");
#else
  ::unsetenv(name.c_str());
#endif
}

int plat_exit_status(int raw) {
#ifdef _WIN32
  return raw;
#else
  if (raw == -1) return -1;
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
#endif
}

int plat_run(const std::string& command) { return plat_exit_status(std::system(command.c_str())); }

#ifdef _WIN32

namespace {

// One word of a Windows command line, quoted so the C runtime's argument split gives it back.
std::string plat_quote(const std::string& word) {
  std::string q = "\"";
  size_t backslashes = 0;
  for (char c : word) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') q.append(backslashes * 2 + 1, '\\');
    else q.append(backslashes, '\\');
    q += c;
    backslashes = 0;
  }
  q.append(backslashes * 2, '\\');
  return q + "\"";
}

}  // namespace

int plat_run_program(const std::vector<std::string>& argv, std::string* output) {
  if (argv.empty()) return -1;
  std::string command;
  for (size_t i = 0; i < argv.size(); ++i) {
    std::string word = argv[i];
    if (i == 0)
      for (char& c : word)
        if (c == '/') c = '\\';
    if (i) command += ' ';
    command += plat_quote(word);
  }
  SECURITY_ATTRIBUTES sa{};
  sa.nLength = sizeof sa;
  sa.bInheritHandle = TRUE;
  // Output nobody asked for is read and dropped.
  std::string dropped;
  if (!output) output = &dropped;
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!::CreatePipe(&read_end, &write_end, &sa, 0)) return -1;
  ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = write_end;
  si.hStdError = write_end;
  PROCESS_INFORMATION pi{};
  std::vector<char> line(command.begin(), command.end());
  line.push_back('\0');
  BOOL started = ::CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  ::CloseHandle(write_end);
  if (!started) {
    ::CloseHandle(read_end);
    return -1;
  }
  char buf[4096];
  DWORD n = 0;
  while (::ReadFile(read_end, buf, sizeof buf, &n, nullptr) && n > 0) output->append(buf, n);
  ::CloseHandle(read_end);
  ::WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(pi.hProcess, &code);
  ::CloseHandle(pi.hProcess);
  ::CloseHandle(pi.hThread);
  return static_cast<int>(code);
}

#else

namespace {

// One word for the POSIX shell.
std::string plat_quote(const std::string& word) {
  std::string q = "'";
  for (char c : word) {
    if (c == '\'') q += "'\\''";
    else q += c;
  }
  return q + "'";
}

}  // namespace

int plat_run_program(const std::vector<std::string>& argv, std::string* output) {
  if (argv.empty()) return -1;
  std::string command;
  for (size_t i = 0; i < argv.size(); ++i) {
    if (i) command += ' ';
    command += plat_quote(argv[i]);
  }
  command += output ? " 2>&1" : " > /dev/null 2>&1";
  std::FILE* p = ::popen(command.c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
    if (output) output->append(buf, n);
  return plat_exit_status(::pclose(p));
}

#endif

std::uint64_t plat_ticks_ms() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

void plat_ignore_file_size_signal() {
#ifdef SIGXFSZ
  std::signal(SIGXFSZ, SIG_IGN);
#endif
}

bool PLAT_NAMED_PIPE::open(const std::string& name, std::string* error) {
  *error = name + ": named pipes are not supported yet";
  return false;
}

bool PLAT_NAMED_PIPE::write(const std::string&, std::string* error) {
  *error = "named pipes are not supported yet";
  return false;
}

bool PLAT_NAMED_PIPE::read(std::string*, std::string* error) {
  *error = "named pipes are not supported yet";
  return false;
}
