// The pipe a helper process of a parallel run reads its partition messages from and writes its
// answers to. Reads and writes are of bytes; a message is what one write sent.
//
// PLAT_NAMED_PIPE is the host's named pipe: a FIFO in the file system on POSIX, a pipe in the
// system's pipe name space on Windows. One process makes the pipe (create) and another opens it
// (open) for reading or for writing; the maker may read and write. Every call is bounded by the
// pipe's time limit, so that neither side waits for ever on a partner that died or hangs.
#pragma once

#include "gw_export.h"

#include <cstdint>
#include <string>

class THR_NAMED_PIPE {
 public:
  virtual ~THR_NAMED_PIPE() = default;
  // Reads at most max bytes into buffer (no terminating NUL is added). Answers the count, 0 when
  // nothing came (the other end is closed or a time limit passed), or -1 on an error.
  virtual int read(char* buffer, int max) = 0;
  // Writes length bytes; answers the count written, 0 when nothing could be written within a time
  // limit (the other end has not opened the pipe yet), or -1 on an error.
  virtual int write(const char* data, int length) = 0;
};

class GW_HOST_API PLAT_NAMED_PIPE : public THR_NAMED_PIPE {
 public:
  PLAT_NAMED_PIPE() = default;
  ~PLAT_NAMED_PIPE() override;
  PLAT_NAMED_PIPE(const PLAT_NAMED_PIPE&) = delete;
  PLAT_NAMED_PIPE& operator=(const PLAT_NAMED_PIPE&) = delete;

  // The name of pipe leaf for the processes that share the directory dir: a path in dir on POSIX,
  // a name in the pipe name space on Windows (derived from dir, so every directory has its own).
  static std::string name_for(const std::string& dir, const std::string& leaf);

  // Makes the pipe name (which must not exist yet) and opens this end of it. False, with the
  // reason in *error, when it cannot.
  bool create(const std::string& name, std::string* error);
  // Opens the other end of a pipe another process made, for writing or for reading. False,
  // with the reason in *error, when there is no such pipe or nobody holds its other end.
  bool open(const std::string& name, bool for_write, std::string* error);
  // The longest a read or write waits, in milliseconds; negative waits as long as it takes.
  void set_time_limit_ms(int64_t ms) { m_limit_ms = ms; }
  int read(char* buffer, int max) override;
  int write(const char* data, int length) override;
  // Whether the last read or write ended because the time limit passed.
  bool timed_out() const { return m_timed_out; }
  // Closes this end; the maker also removes the name.
  void close();
  bool is_open() const;

 private:
  std::string m_name;
  bool m_maker = false;
  bool m_timed_out = false;
  int64_t m_limit_ms = -1;
#ifdef _WIN32
  void* m_handle = nullptr;
  bool m_connected = false;
  bool connect();
#else
  int m_fd = -1;
#endif
};
