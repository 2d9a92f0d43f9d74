/*
 * Formats debug lines and writes them to one shared channel, which holds the stream, whether the
 * channel must close it, the level threshold and the first write error. Opening a log or setting a
 * stream first closes the previous one, so at most one stream is attached. Closing leaves the
 * threshold and the recorded error in place.
 */
#include "gen_debug.h"

#include <cerrno>
#include <vector>

namespace {

struct GEN_DEBUG_CHANNEL {
  FILE* m_stream = nullptr;
  bool m_owned = false;
  int m_level = 0;
  int m_write_error = 0;  // errno of the first failed write since the log was opened, 0: none
  ~GEN_DEBUG_CHANNEL() {
    if (m_owned && m_stream) std::fclose(m_stream);
  }
};

GEN_DEBUG_CHANNEL& gen_debug_channel() {
  static GEN_DEBUG_CHANNEL channel;
  return channel;
}

}  // namespace

int msg_local_vdebug(const char* facility, int level, const char* format, va_list args) {
  (void)facility;
  GEN_DEBUG_CHANNEL& ch = gen_debug_channel();
  if (!ch.m_stream || level > ch.m_level || !format) return 0;
  va_list copy;
  // The first vsnprintf uses up its va_list, so it gets a copy and args stays usable for a second
  // pass.
  va_copy(copy, args);
  char small[512];
  int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return 0;
  const char* text = small;
  std::vector<char> big;
  // n leaves out the terminating null: 511 characters fit in small, while 512 need a buffer of
  // 513.
  if (static_cast<size_t>(n) >= sizeof small) {
    big.resize(static_cast<size_t>(n) + 1);
    va_copy(copy, args);
    std::vsnprintf(big.data(), big.size(), format, copy);
    va_end(copy);
    text = big.data();
  }
  std::fwrite(text, 1, static_cast<size_t>(n), ch.m_stream);
  // Testing n first keeps text[n - 1] in range; an empty text writes just the newline and returns
  // 1.
  if (n == 0 || text[n - 1] != '\n') {
    std::fputc('\n', ch.m_stream);
    ++n;
  }
  // Each line reaches the file as it is written, so a long run can be followed and a run that
  // ends abruptly keeps its log up to the last line.
  if (std::fflush(ch.m_stream) != 0 || std::ferror(ch.m_stream)) {
    if (!ch.m_write_error) ch.m_write_error = errno ? errno : EIO;
    // The error flag would otherwise stay set and make later good lines look failed.
    std::clearerr(ch.m_stream);
  }
  return n;
}

int msg_local_debug(const char* facility, int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = msg_local_vdebug(facility, level, format, args);
  va_end(args);
  return n;
}

bool gen_debug_open(const char* path) {
  if (!path) return false;
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  gen_debug_close();
  GEN_DEBUG_CHANNEL& ch = gen_debug_channel();
  ch.m_stream = f;
  ch.m_owned = true;
  // Cleared after gen_debug_close, which may itself record an error from the old log.
  ch.m_write_error = 0;
  return true;
}

void gen_debug_set_stream(FILE* stream) {
  gen_debug_close();
  // m_owned is already false here, so this stream will be flushed but not closed.
  gen_debug_channel().m_stream = stream;
}

void gen_debug_close() {
  GEN_DEBUG_CHANNEL& ch = gen_debug_channel();
  if (ch.m_stream) {
    if (ch.m_owned) {
      if (std::fclose(ch.m_stream) != 0 && !ch.m_write_error) ch.m_write_error = errno ? errno : EIO;
    } else {
      std::fflush(ch.m_stream);
    }
  }
  ch.m_stream = nullptr;
  ch.m_owned = false;
}

void gen_debug_flush() {
  if (gen_debug_channel().m_stream) std::fflush(gen_debug_channel().m_stream);
}

int gen_debug_write_error() { return gen_debug_channel().m_write_error; }

bool gen_debug_is_open() { return gen_debug_channel().m_stream != nullptr; }

void gen_debug_set_level(int level) { gen_debug_channel().m_level = level; }

int gen_debug_get_level() { return gen_debug_channel().m_level; }

bool gen_debug_enabled(int level) {
  return gen_debug_channel().m_stream && level <= gen_debug_channel().m_level;
}
