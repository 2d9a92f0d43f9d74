/*
 * Starts child processes, waits for them and reports how they ended, with separate Windows and
 * POSIX code behind the same functions. plat_run and plat_run_program block until the child is
 * done, while PLAT_PROCESS lets a caller start one, wait for it within a limit, or kill it. On
 * Windows plat_run_program and PLAT_PROCESS share the quoting and plat_create_child; on POSIX the
 * first goes through a shell and the second spawns the program directly. A PLAT_PROCESS holds one
 * child at a time, and its handle or pid stays set until wait() or kill() has collected that
 * child, so start() and the destructor can end a leftover one.
 */
#include "plat_proc.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cerrno>

#ifdef _WIN32
#include <windows.h>
// After windows.h.
#include <tlhelp32.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

#include <thread>

// Both branches replace a value that is already set; the 1 asks setenv for that.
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

// On POSIX the raw value is a wait status, not an exit code: 768 (0x300) stands for exit status 3.
// A child ended by a signal has no exit code and gives -1, the same as a failed call.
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
  // Backslashes are counted and held back until the next character is known, because the argument
  // split treats them specially only in front of a quote.
  size_t backslashes = 0;
  for (char c : word) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Before a quote, n backslashes become 2n + 1, the last one escaping the quote: one backslash
    // and a quote turn into three backslashes and a quote. Before other characters they stay as
    // they are.
    if (c == '"') q.append(backslashes * 2 + 1, '\\');
    else q.append(backslashes, '\\');
    q += c;
    backslashes = 0;
  }
  q.append(backslashes * 2, '\\');
  return q + "\"";
}

// The Windows command line of a program and its arguments: the program path with backslashes,
// every word quoted.
std::string plat_command_line(const std::vector<std::string>& argv) {
  std::string command;
  for (size_t i = 0; i < argv.size(); ++i) {
    std::string word = argv[i];
    if (i == 0)
      for (char& c : word)
        if (c == '/') c = '\\';
    if (i) command += ' ';
    command += plat_quote(word);
  }
  return command;
}

// Starts a child with the given standard handles and no console of its own. Only those handles
// are inherited: a child that inherited every inheritable handle of this process (the pipe a
// test runner reads, files of other children) could keep them open after it or this process
// ended. Without a console the system starts no console host for the child either, a process
// that could outlive it holding the same handles.
bool plat_create_child(const std::string& command, HANDLE in, HANDLE out, PROCESS_INFORMATION* pi) {
  // The attribute list refers to this array rather than copying it, so it must live until
  // CreateProcessA has returned.
  HANDLE inherited[2] = {in, out};
  // The first call only measures: it fails by design and leaves the number of bytes needed in
  // size.
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> storage(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &size)) return false;
  const bool listed = ::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                                  sizeof inherited, nullptr, nullptr) != 0;
  STARTUPINFOEXA si{};
  // cb is the size of the extended structure, which together with EXTENDED_STARTUPINFO_PRESENT
  // makes the system look at lpAttributeList.
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = in;
  si.StartupInfo.hStdOutput = out;
  si.StartupInfo.hStdError = out;
  si.lpAttributeList = attributes;
  std::vector<char> line(command.begin(), command.end());
  line.push_back('\0');
  // Inheritance stays TRUE because the handle list only narrows it; with FALSE the child would get
  // no handles at all.
  const BOOL started = listed && ::CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE,
                                                  DETACHED_PROCESS | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                                                  nullptr, &si.StartupInfo, pi);
  ::DeleteProcThreadAttributeList(attributes);
  return started != 0;
}

// The null device for a child's input, inheritable.
HANDLE plat_null_input() {
  SECURITY_ATTRIBUTES sa{};
  sa.nLength = sizeof sa;
  sa.bInheritHandle = TRUE;
  return ::CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
}

}  // namespace

int plat_run_program(const std::vector<std::string>& argv, std::string* output) {
  if (argv.empty()) return -1;
  std::string command = plat_command_line(argv);
  SECURITY_ATTRIBUTES sa{};
  sa.nLength = sizeof sa;
  sa.bInheritHandle = TRUE;
  // Output nobody asked for is read and dropped.
  std::string dropped;
  if (!output) output = &dropped;
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  // sa makes both ends inheritable, as the child needs for write_end; the read end is taken out
  // again right after.
  if (!::CreatePipe(&read_end, &write_end, &sa, 0)) return -1;
  ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  HANDLE in = plat_null_input();
  PROCESS_INFORMATION pi{};
  // This process's copy of write_end is closed straight after the start. While it stayed open, the
  // ReadFile loop would not see the end of the output, even with the child gone.
  const bool started = in != INVALID_HANDLE_VALUE && plat_create_child(command, in, write_end, &pi);
  ::CloseHandle(write_end);
  if (in != INVALID_HANDLE_VALUE) ::CloseHandle(in);
  if (!started) {
    ::CloseHandle(read_end);
    return -1;
  }
  // The pipe is drained before the wait for the process: a child blocked on a full pipe would
  // never exit.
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
  // Inside single quotes the shell takes every character literally except the quote itself. That
  // one is written by closing the quotes, adding an escaped quote and opening them again: it's
  // becomes 'it'\''s'.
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
  // With no output wanted the pipe carries nothing, and the read loop just waits for its end.
  command += output ? " 2>&1" : " > /dev/null 2>&1";
  std::FILE* p = ::popen(command.c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
    if (output) output->append(buf, n);
  // pclose waits for the shell and gives its wait status. A program the shell cannot find
  // therefore comes back as 127, not -1.
  return plat_exit_status(::pclose(p));
}

#endif

// The steady clock does not jump when the system time is changed, but its starting point is
// arbitrary: only the difference between two calls means anything.
std::uint64_t plat_ticks_ms() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

void plat_ignore_file_size_signal() {
#ifdef SIGXFSZ
  // With the signal ignored, a write beyond the file size limit fails with EFBIG instead of ending
  // the process.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
}

#ifdef _WIN32

bool plat_has_child_processes() {
  HANDLE snap = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return false;
  const DWORD self = ::GetCurrentProcessId();
  PROCESSENTRY32 entry{};
  // Process32First fails unless dwSize is filled in beforehand.
  entry.dwSize = sizeof entry;
  bool found = false;
  for (BOOL more = ::Process32First(snap, &entry); more && !found; more = ::Process32Next(snap, &entry))
    found = entry.th32ParentProcessID == self && entry.th32ProcessID != self;
  ::CloseHandle(snap);
  return found;
}

std::string plat_self_path() {
  char buf[MAX_PATH + 1];
  const DWORD n = ::GetModuleFileNameA(nullptr, buf, sizeof buf);
  // For a path that does not fit, the call answers the buffer size, so n equal to that size is a
  // cut path and counts as failure.
  if (n == 0 || n >= sizeof buf) return "";
  return std::string(buf, n);
}

PLAT_PROCESS::~PLAT_PROCESS() { kill(); }

bool PLAT_PROCESS::start(const std::vector<std::string>& argv, const std::string& output_path, std::string* error) {
  // Ends and collects an earlier child before its handle is overwritten. The text is cleared
  // afterwards, because kill() may set it.
  kill();
  m_end_text.clear();
  if (argv.empty()) {
    *error = "no program to start";
    return false;
  }
  std::string command = plat_command_line(argv);
  SECURITY_ATTRIBUTES sa{};
  sa.nLength = sizeof sa;
  sa.bInheritHandle = TRUE;
  HANDLE out = ::CreateFileA(output_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) {
    *error = output_path + ": cannot write the output of " + argv[0];
    return false;
  }
  HANDLE in = plat_null_input();
  PROCESS_INFORMATION pi{};
  const bool started = in != INVALID_HANDLE_VALUE && plat_create_child(command, in, out, &pi);
  ::CloseHandle(out);
  if (in != INVALID_HANDLE_VALUE) ::CloseHandle(in);
  if (!started) {
    *error = argv[0] + ": cannot start (error " + std::to_string(::GetLastError()) + ")";
    return false;
  }
  ::CloseHandle(pi.hThread);
  // The process handle stays open until wait() or kill() closes it, which keeps the exit code
  // readable after the child has ended.
  m_handle = pi.hProcess;
  m_pid = pi.dwProcessId;
  return true;
}

bool PLAT_PROCESS::wait(int64_t limit_ms, int* status) {
  // With no child the answer is true at once, and *status is left as it was.
  if (!m_handle) return true;
  const DWORD ms = limit_ms < 0 ? INFINITE : (limit_ms > 0x7fffffff ? 0x7fffffffu : static_cast<DWORD>(limit_ms));
  if (::WaitForSingleObject(static_cast<HANDLE>(m_handle), ms) != WAIT_OBJECT_0) return false;
  DWORD code = 0;
  ::GetExitCodeProcess(static_cast<HANDLE>(m_handle), &code);
  ::CloseHandle(static_cast<HANDLE>(m_handle));
  m_handle = nullptr;
  m_pid = 0;
  if (status) *status = static_cast<int>(code);
  m_end_text = "exited with status " + std::to_string(static_cast<int>(code));
  return true;
}

void PLAT_PROCESS::kill() {
  if (!m_handle) return;
  ::TerminateProcess(static_cast<HANDLE>(m_handle), 1);
  ::WaitForSingleObject(static_cast<HANDLE>(m_handle), INFINITE);
  ::CloseHandle(static_cast<HANDLE>(m_handle));
  m_handle = nullptr;
  m_pid = 0;
  if (m_end_text.empty()) m_end_text = "was killed";
}

bool PLAT_PROCESS::running() const { return m_handle != nullptr; }

long long PLAT_PROCESS::id() const { return static_cast<long long>(m_pid); }

#else

// A child that has ended but was not collected counts too. WNOHANG answers 0 at once while
// children are still running, and WNOWAIT leaves an ended one for the waitpid that owns it.
bool plat_has_child_processes() {
  siginfo_t info{};
  // Looks without reaping: ECHILD says there is none.
  return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

std::string plat_self_path() {
  std::vector<char> buf(4096);
  // readlink adds no NUL, so the string is built from the count it returns.
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return "";
  return std::string(buf.data(), static_cast<size_t>(n));
}

PLAT_PROCESS::~PLAT_PROCESS() { kill(); }

bool PLAT_PROCESS::start(const std::vector<std::string>& argv, const std::string& output_path, std::string* error) {
  kill();
  m_end_text.clear();
  if (argv.empty()) {
    *error = "no program to start";
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Comes after descriptor 1 is opened: the copy shares its file offset, so error text and output
  // follow each other instead of overwriting one another.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> words;
  // The pointers refer to the strings in argv, which outlive the spawn call; the list must end
  // with a null pointer.
  for (const std::string& a : argv) words.push_back(const_cast<char*>(a.c_str()));
  words.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn returns the error number itself, hence strerror(rc) below, and does not search
  // PATH, so argv[0] has to be a path.
  const int rc = ::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, words.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    *error = argv[0] + ": cannot start: " + std::strerror(rc);
    return false;
  }
  m_pid = pid;
  return true;
}

bool PLAT_PROCESS::wait(int64_t limit_ms, int* status) {
  if (m_pid <= 0) return true;
  const uint64_t start = plat_ticks_ms();
  for (;;) {
    int raw = 0;
    // Without a limit waitpid blocks. With one, WNOHANG answers 0 while the child runs, and the
    // loop asks again about every 5 ms.
    const pid_t r = ::waitpid(static_cast<pid_t>(m_pid), &raw, limit_ms < 0 ? 0 : WNOHANG);
    if (r == static_cast<pid_t>(m_pid)) {
      m_pid = 0;
      int code = -1;
      if (WIFEXITED(raw)) {
        code = WEXITSTATUS(raw);
        m_end_text = "exited with status " + std::to_string(code);
      } else if (WIFSIGNALED(raw)) {
        m_end_text = "was killed (signal " + std::to_string(WTERMSIG(raw)) + ")";
      } else {
        m_end_text = "ended";
      }
      if (status) *status = code;
      return true;
    }
    if (r < 0 && errno != EINTR) {
      // Not our child any more (reaped elsewhere): nothing is left to wait for.
      m_pid = 0;
      m_end_text = "ended";
      if (status) *status = -1;
      return true;
    }
    // Tested after waitpid, so a limit of 0 still looks once: an ended child is collected, a
    // running one gives false. A blocking wait broken by EINTR passes both tests and starts over.
    if (limit_ms >= 0 && static_cast<int64_t>(plat_ticks_ms() - start) >= limit_ms) return false;
    if (limit_ms >= 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void PLAT_PROCESS::kill() {
  if (m_pid <= 0) return;
  ::kill(static_cast<pid_t>(m_pid), SIGKILL);
  int raw = 0;
  // SIGKILL cannot be caught, so this wait needs no limit. It reaps the child, which would
  // otherwise stay behind as a zombie.
  while (::waitpid(static_cast<pid_t>(m_pid), &raw, 0) < 0 && errno == EINTR) {
  }
  // Once reaped, the pid may be given to another process, so it must not be kept for a later
  // signal.
  m_pid = 0;
  if (m_end_text.empty()) m_end_text = "was killed";
}

// Tells whether a child is still to be collected: one that has already ended counts as running
// until wait() or kill() reaps it.
bool PLAT_PROCESS::running() const { return m_pid > 0; }

long long PLAT_PROCESS::id() const { return m_pid; }

#endif
