/*
 * Wraps file-system calls that differ between Windows and POSIX, with the platform chosen by
 * #ifdef inside the functions. Most of them stand alone and hand back a descriptor, a flag or the
 * system call's own result. The signal cleanup is the exception: plat_remove_on_signal fills a
 * static buffer and flag, which plat_remove_and_reraise reads when a signal arrives.
 */
#include "plat_fs.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

bool plat_can_write(const std::string& path) {
#ifdef _WIN32
  return ::_access(path.c_str(), 2) == 0;
#else
  return ::access(path.c_str(), W_OK) == 0;
#endif
}

void plat_set_binary(int fd) {
#ifdef _WIN32
  ::_setmode(fd, _O_BINARY);
#else
  (void)fd;
#endif
}

int plat_open_for_write(const std::string& path) {
#ifdef _WIN32
  return ::_open(path.c_str(), _O_WRONLY | _O_BINARY);
#else
  return ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
#endif
}

int plat_make_temp_file(std::string* pattern) {
  // The template calls overwrite the X's and need a terminated, writable buffer, so they work on a
  // copy; *pattern changes only once the file is open.
  std::vector<char> name(pattern->begin(), pattern->end());
  name.push_back('\0');
#ifdef _WIN32
  if (::_mktemp_s(name.data(), name.size()) != 0) return -1;
  int fd = ::_open(name.data(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
  int fd = ::mkstemp(name.data());
#endif
  if (fd >= 0) *pattern = name.data();
  return fd;
}

// The exclusive flag makes the open fail on an existing path, so a file that was already there
// never reaches the unlink below.
bool plat_try_create_file(const std::string& path) {
#ifdef _WIN32
  int fd = ::_open(path.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
  int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
#endif
  if (fd < 0) return false;
#ifdef _WIN32
  ::_close(fd);
  ::_unlink(path.c_str());
#else
  ::close(fd);
  ::unlink(path.c_str());
#endif
  return true;
}

namespace {

// The file a signal removes, as a fixed buffer: the handler may only read memory and make
// system calls. An empty name is no file.
char s_signal_file[4096];
volatile std::sig_atomic_t s_signal_file_set = 0;
bool s_handlers_installed = false;

const int k_cleanup_signals[] = {
    SIGINT, SIGTERM,
#ifdef SIGHUP
    SIGHUP,
#endif
};

extern "C" void plat_remove_and_reraise(int signal_number) {
  if (s_signal_file_set) {
#ifdef _WIN32
    ::_unlink(s_signal_file);
#else
    ::unlink(s_signal_file);
#endif
  }
  // The default action is restored before raising, so the second delivery ends the process instead
  // of entering this handler again.
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

}  // namespace

void plat_remove_on_signal(const std::string& path) {
  // The flag goes down before the buffer changes and up after it, so a signal in between finds no
  // file rather than half a name.
  s_signal_file_set = 0;
  if (path.empty() || path.size() >= sizeof s_signal_file) return;
  std::memcpy(s_signal_file, path.c_str(), path.size() + 1);
  s_signal_file_set = 1;
  if (s_handlers_installed) return;
  s_handlers_installed = true;
  for (int sig : k_cleanup_signals) {
    // A signal the process was started to ignore (nohup) stays ignored.
    void (*old)(int) = std::signal(sig, plat_remove_and_reraise);
    if (old == SIG_IGN) std::signal(sig, SIG_IGN);
  }
}

void plat_set_new_file_mode(int fd, int old_mode) {
#ifdef _WIN32
  (void)fd;
  (void)old_mode;
#else
  mode_t mode = 0;
  if (old_mode >= 0) {
    // Drops the file type and keeps the rest: a stat mode of 0100644 becomes 0644.
    mode = static_cast<mode_t>(old_mode) & 07777;
  } else {
    // umask() tells the old mask only by setting a new one, so it is put back at once. A mask of
    // 022 gives 0666 & ~022 = 0644.
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  ::fchmod(fd, mode);
#endif
}

int plat_sync(int fd) {
#ifdef _WIN32
  return ::_commit(fd);
#else
  return ::fsync(fd);
#endif
}

int plat_replace_file(const std::string& from, const std::string& to) {
#ifdef _WIN32
  if (::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return 0;
  // MoveFileExA reports through GetLastError, so errno has to be filled in by hand for callers
  // that read it.
  errno = EACCES;
  return -1;
#else
  return std::rename(from.c_str(), to.c_str());
#endif
}

std::string plat_make_temp_dir(const std::string& prefix) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) base = ".";
  std::string pattern = (base / (prefix + "XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
#ifdef _WIN32
  for (int attempt = 0; attempt < 100; ++attempt) {
    // _mktemp_s uses up the X's, so each attempt needs a fresh copy of the pattern.
    std::vector<char> tryname = name;
    if (::_mktemp_s(tryname.data(), tryname.size()) != 0) return "";
    if (fs::create_directory(tryname.data(), ec)) return tryname.data();
  }
  return "";
#else
  const char* made = ::mkdtemp(name.data());
  return made ? made : "";
#endif
}

std::FILE* plat_temp_file() {
#ifdef _WIN32
  char dir[MAX_PATH + 1];
  char name[MAX_PATH + 1];
  DWORD n = ::GetTempPathA(sizeof dir, dir);
  if (n == 0 || n > MAX_PATH) return nullptr;
  if (::GetTempFileNameA(dir, "gw", 0, name) == 0) return nullptr;
  // "D": the file goes when it is closed.
  return std::fopen(name, "w+bD");
#else
  return std::tmpfile();
#endif
}
