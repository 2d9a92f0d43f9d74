/*
 * Carries bytes between two processes through a named pipe, once with Windows overlapped I/O and
 * once with POSIX FIFOs. create or open must succeed before read and write, and both first close
 * whatever the object held. Each transfer clears m_timed_out and sets it again when m_limit_ms
 * runs out, so a count of 0 can be told apart from a closed partner. On Windows the maker's first
 * transfer also waits for the partner through connect(); the POSIX maker holds both directions of
 * the FIFO and needs no such step.
 */
#include "plat_pipe.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#endif

#include "plat_proc.h"

PLAT_NAMED_PIPE::~PLAT_NAMED_PIPE() { close(); }

#ifdef _WIN32

namespace {

// The code is fetched first, because later system calls may replace it. Line breaks and full stops
// at the end are cut so the text fits inside a longer message; without a system text, code 5 reads
// "error 5".
std::string last_error_text() {
  const DWORD code = ::GetLastError();
  char text[256] = {0};
  const DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                   sizeof text - 1, nullptr);
  std::string s(text, n);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == '.')) s.pop_back();
  return s.empty() ? "error " + std::to_string(code) : s;
}

// INFINITE is 0xffffffff, so a huge limit is capped at 0x7fffffff ms, almost 25 days, rather than
// cut down by the cast to some unrelated wait.
DWORD wait_ms(int64_t limit_ms) {
  if (limit_ms < 0) return INFINITE;
  return limit_ms > 0x7fffffff ? 0x7fffffffu : static_cast<DWORD>(limit_ms);
}

// One overlapped read or write within the limit: the bytes moved; 0 with *timed_out set when the
// limit passed, or with *closed set when the other end went; -1 on another error.
int overlapped_io(HANDLE h, bool reading, void* data, DWORD n, int64_t limit_ms, bool* timed_out, bool* closed) {
  OVERLAPPED ov{};
  // A manual-reset event: an auto-reset one would be cleared by the wait below, and
  // GetOverlappedResult could then block on it.
  ov.hEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!ov.hEvent) return -1;
  DWORD moved = 0;
  BOOL ok = reading ? ::ReadFile(h, data, n, nullptr, &ov) : ::WriteFile(h, data, n, nullptr, &ov);
  DWORD err = ok ? 0 : ::GetLastError();
  bool expired = false;
  // The count of an overlapped call comes from its result, also when it completed at once or
  // stopped at the end of the buffer (a longer message).
  if (ok || err == ERROR_IO_PENDING || err == ERROR_MORE_DATA) {
    if (err == ERROR_IO_PENDING && ::WaitForSingleObject(ov.hEvent, wait_ms(limit_ms)) == WAIT_TIMEOUT) {
      ::CancelIo(h);
      expired = true;
    }
    // Waits for the real end even after CancelIo, because the system may use ov and the buffer
    // until then. It also shows a transfer that finished just before the cancel.
    ok = ::GetOverlappedResult(h, &ov, &moved, TRUE);
    err = ok ? 0 : ::GetLastError();
  }
  ::CloseHandle(ov.hEvent);
  // A message longer than the buffer gives its first bytes; the rest is the next read.
  if (ok || err == ERROR_MORE_DATA) {
    // Bytes that moved count even when the limit passed at the same moment; an expired call that
    // moved none goes on to the timeout answer.
    if (moved > 0 || !expired) return static_cast<int>(moved);
  }
  if (expired || err == ERROR_OPERATION_ABORTED) {
    *timed_out = true;
    return 0;
  }
  if (err == ERROR_BROKEN_PIPE || err == ERROR_PIPE_NOT_CONNECTED || err == ERROR_NO_DATA) {
    *closed = true;
    return 0;
  }
  return -1;
}

// A name in the pipe name space for the directory: a hash keeps it short and free of the
// characters a path holds.
std::string hashed(const std::string& text) {
  // Each byte is XORed in and the product wraps modulo 2^64. Both processes derive the name on
  // their own, so they must use the same constants and spell the directory the same way. The
  // digits are filled from the right: the lowest four bits land in buf[15].
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
  char buf[17];
  for (int i = 15; i >= 0; --i, h >>= 4) buf[i] = "0123456789abcdef"[h & 15];
  buf[16] = '\0';
  return buf;
}

}  // namespace

std::string PLAT_NAMED_PIPE::name_for(const std::string& dir, const std::string& leaf) {
  return "\\\\.\\pipe\\gw_" + hashed(dir) + "_" + leaf;
}

bool PLAT_NAMED_PIPE::create(const std::string& name, std::string* error) {
  close();
  // FILE_FLAG_FIRST_PIPE_INSTANCE makes the call fail when the name is already taken, and the
  // instance count of 1 admits one partner at a time.
  HANDLE h = ::CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                                4096, 4096, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *error = name + ": cannot make the pipe: " + last_error_text();
    return false;
  }
  m_handle = h;
  m_name = name;
  m_maker = true;
  m_connected = false;
  return true;
}

bool PLAT_NAMED_PIPE::open(const std::string& name, bool for_write, std::string* error) {
  close();
  // A reader also asks for FILE_WRITE_ATTRIBUTES, since SetNamedPipeHandleState below needs it to
  // change the read mode.
  const DWORD access = for_write ? GENERIC_WRITE : (GENERIC_READ | FILE_WRITE_ATTRIBUTES);
  const uint64_t start = plat_ticks_ms();
  HANDLE h = INVALID_HANDLE_VALUE;
  for (;;) {
    h = ::CreateFileA(name.c_str(), access, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (h != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_PIPE_BUSY) break;
    // The time left is worked out again on each pass: a limit of 500 with 200 ms spent waits up to
    // 300 more. Another client may take the pipe between the wait and the next CreateFileA, hence
    // the loop.
    const int64_t left = m_limit_ms < 0 ? 1000 : m_limit_ms - static_cast<int64_t>(plat_ticks_ms() - start);
    if (left <= 0 || !::WaitNamedPipeA(name.c_str(), static_cast<DWORD>(left))) break;
  }
  if (h == INVALID_HANDLE_VALUE) {
    *error = name + ": cannot open the pipe: " + last_error_text();
    return false;
  }
  if (!for_write) {
    // A client handle starts in byte mode; message mode makes a read stop at the end of one
    // message.
    DWORD mode = PIPE_READMODE_MESSAGE;
    ::SetNamedPipeHandleState(h, &mode, nullptr, nullptr);
  }
  m_handle = h;
  m_name = name;
  m_maker = false;
  m_connected = true;
  return true;
}

// Runs before every transfer, but does its work only for a maker without a partner yet.
// ERROR_PIPE_CONNECTED means the partner opened the pipe before this call, and ERROR_NO_DATA that
// it has already closed it again; both count as connected, so read can still fetch what was sent.
bool PLAT_NAMED_PIPE::connect() {
  if (m_connected) return true;
  OVERLAPPED ov{};
  ov.hEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!ov.hEvent) return false;
  BOOL ok = ::ConnectNamedPipe(m_handle, &ov);
  DWORD err = ok ? 0 : ::GetLastError();
  if (ok || err == ERROR_PIPE_CONNECTED || err == ERROR_NO_DATA) {
    m_connected = true;
  } else if (err == ERROR_IO_PENDING) {
    if (::WaitForSingleObject(ov.hEvent, wait_ms(m_limit_ms)) == WAIT_TIMEOUT) {
      ::CancelIo(m_handle);
      m_timed_out = true;
    }
    DWORD unused = 0;
    m_connected = ::GetOverlappedResult(m_handle, &ov, &unused, TRUE) != 0;
    // The partner may arrive just as the limit runs out; the connection then wins over the
    // timeout.
    if (m_connected) m_timed_out = false;
  }
  ::CloseHandle(ov.hEvent);
  return m_connected;
}

int PLAT_NAMED_PIPE::read(char* buffer, int max) {
  m_timed_out = false;
  if (!m_handle || max < 0) return -1;
  if (!connect()) return m_timed_out ? 0 : -1;
  bool closed = false;
  return overlapped_io(static_cast<HANDLE>(m_handle), true, buffer, static_cast<DWORD>(max), m_limit_ms, &m_timed_out,
                       &closed);
}

int PLAT_NAMED_PIPE::write(const char* data, int length) {
  m_timed_out = false;
  if (!m_handle || length < 0) return -1;
  if (!connect()) return m_timed_out ? 0 : -1;
  bool closed = false;
  const int n = overlapped_io(static_cast<HANDLE>(m_handle), false, const_cast<char*>(data),
                              static_cast<DWORD>(length), m_limit_ms, &m_timed_out, &closed);
  // overlapped_io answers 0 when the partner went. A writer must see that as an error, not as
  // nothing written yet.
  return closed ? -1 : n;
}

void PLAT_NAMED_PIPE::close() {
  if (m_handle) {
    if (m_maker && m_connected) ::DisconnectNamedPipe(static_cast<HANDLE>(m_handle));
    ::CloseHandle(static_cast<HANDLE>(m_handle));
  }
  m_handle = nullptr;
  m_connected = false;
  m_maker = false;
  m_name.clear();
}

bool PLAT_NAMED_PIPE::is_open() const { return m_handle != nullptr; }

#else

namespace {

// Writing to a pipe whose reader went fails with EPIPE instead of ending the process.
void ignore_broken_pipe_signal() { std::signal(SIGPIPE, SIG_IGN); }

// Waits until the descriptor is ready for events within the limit: 1 ready, 0 the limit passed,
// -1 an error.
int wait_ready(int fd, short events, int64_t limit_ms) {
  // The start is taken once, so a poll interrupted by a signal resumes with the remainder: a limit
  // of 1000 interrupted after 300 ms leaves 700. A remainder of 0 still polls once, so a limit of
  // 0 is a plain check.
  const uint64_t start = plat_ticks_ms();
  for (;;) {
    int timeout = -1;
    if (limit_ms >= 0) {
      const int64_t left = limit_ms - static_cast<int64_t>(plat_ticks_ms() - start);
      if (left < 0) return 0;
      timeout = left > 0x7fffffff ? 0x7fffffff : static_cast<int>(left);
    }
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, timeout);
    // POLLHUP and POLLERR count as ready too; the read or write that follows finds the end or the
    // error.
    if (r > 0) return 1;
    if (r == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

}  // namespace

std::string PLAT_NAMED_PIPE::name_for(const std::string& dir, const std::string& leaf) { return dir + "/" + leaf; }

bool PLAT_NAMED_PIPE::create(const std::string& name, std::string* error) {
  close();
  ignore_broken_pipe_signal();
  if (::mkfifo(name.c_str(), 0600) != 0) {
    *error = name + ": cannot make the pipe: " + std::strerror(errno);
    return false;
  }
  // Read and write: opening never waits for a partner, and the pipe stays usable while the
  // partner opens and closes its end.
  m_fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
  if (m_fd < 0) {
    *error = name + ": cannot open the pipe: " + std::strerror(errno);
    ::unlink(name.c_str());
    return false;
  }
  m_name = name;
  // Set only after mkfifo and open succeeded, because close() unlinks the name for a maker. A
  // create that fails on an existing name therefore leaves that name alone.
  m_maker = true;
  return true;
}

bool PLAT_NAMED_PIPE::open(const std::string& name, bool for_write, std::string* error) {
  close();
  ignore_broken_pipe_signal();
  struct stat st;
  if (::stat(name.c_str(), &st) != 0) {
    *error = name + ": cannot open the pipe: " + std::strerror(errno);
    return false;
  }
  // Without this test a regular file of that name would open and take the data.
  if (!S_ISFIFO(st.st_mode)) {
    *error = name + ": not a pipe";
    return false;
  }
  // Without waiting: a write end opens only while someone holds the read end.
  const int fd = ::open(name.c_str(), (for_write ? O_WRONLY : O_RDONLY) | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = name + ": cannot open the pipe: " +
             (errno == ENXIO ? std::string("nobody holds its other end") : std::string(std::strerror(errno)));
    return false;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // The descriptor blocks again from here; O_NONBLOCK served only to keep the open from waiting.
  m_fd = fd;
  m_name = name;
  m_maker = false;
  return true;
}

int PLAT_NAMED_PIPE::read(char* buffer, int max) {
  m_timed_out = false;
  if (m_fd < 0 || max < 0) return -1;
  const int ready = wait_ready(m_fd, POLLIN, m_limit_ms);
  if (ready == 0) {
    m_timed_out = true;
    return 0;
  }
  if (ready < 0) return -1;
  for (;;) {
    // Answers what one read gives, without trying to fill the buffer. The 0 for end of file comes
    // once no writer is left, which a maker does not see, since its own O_RDWR descriptor is a
    // writer.
    const ssize_t n = ::read(m_fd, buffer, static_cast<size_t>(max));
    if (n >= 0) return static_cast<int>(n);
    if (errno != EINTR) return -1;
  }
}

int PLAT_NAMED_PIPE::write(const char* data, int length) {
  m_timed_out = false;
  if (m_fd < 0 || length < 0) return -1;
  int done = 0;
  // The limit starts anew on each pass. When it runs out part way, the answer is the count already
  // sent, with m_timed_out set.
  while (done < length) {
    const int ready = wait_ready(m_fd, POLLOUT, m_limit_ms);
    if (ready == 0) {
      m_timed_out = true;
      return done;
    }
    if (ready < 0) return -1;
    const ssize_t n = ::write(m_fd, data + done, static_cast<size_t>(length - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    done += static_cast<int>(n);
  }
  return done;
}

// Resets the fields, so a second call does nothing; create, open and the destructor rely on that.
void PLAT_NAMED_PIPE::close() {
  if (m_fd >= 0) ::close(m_fd);
  if (m_maker && !m_name.empty()) ::unlink(m_name.c_str());
  m_fd = -1;
  m_maker = false;
  m_name.clear();
}

bool PLAT_NAMED_PIPE::is_open() const { return m_fd >= 0; }

#endif
