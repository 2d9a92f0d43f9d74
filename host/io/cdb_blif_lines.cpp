/*
 * Turns a stream into logical lines of words without holding the whole text. physical() cuts lines
 * out of a fixed-size buffer, next() strips and joins them, and split() stores views of the words.
 * Those views point into m_piece, m_carry or m_joined, so they die when next() reads on.
 */
#include "cdb_blif_lines.h"

#include <cstring>

// A piece size of 0 becomes 1, since a read of zero bytes would look like the end of the text.
CDB_BLIF_LINES::CDB_BLIF_LINES(std::istream& in, size_t piece) : m_in(in), m_piece(piece ? piece : 1) {}

bool CDB_BLIF_LINES::physical(std::string_view& line) {
  bool carried = false;
  m_carry.clear();
  for (;;) {
    if (m_pos == m_end) {
      if (!m_eof) {
        m_in.read(m_piece.data(), static_cast<std::streamsize>(m_piece.size()));
        m_end = static_cast<size_t>(m_in.gcount());
        m_pos = 0;
        if (m_end == 0) m_eof = true;
        continue;
      }
      if (!carried) return false;
      line = m_carry;
      return true;
    }
    const char* s = m_piece.data() + m_pos;
    const size_t left = m_end - m_pos;
    if (const void* nl = std::memchr(s, '\n', left)) {
      const size_t len = static_cast<size_t>(static_cast<const char*>(nl) - s);
      m_pos += len + 1;
      if (carried) {
        m_carry.append(s, len);
        line = m_carry;
      } else {
        line = std::string_view(s, len);
      }
      return true;
    }
    // The line runs past the buffer, so its head is copied before the next read overwrites it.
    m_carry.append(s, left);
    carried = true;
    m_pos = m_end;
  }
}

// White space as the C locale has it.
static bool blif_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

void CDB_BLIF_LINES::split(std::string_view text) {
  m_words.clear();
  const char* p = text.data();
  const char* end = p + text.size();
  for (;;) {
    while (p != end && blif_space(*p)) ++p;
    if (p == end) return;
    const char* w = p;
    while (p != end && !blif_space(*p)) ++p;
    m_words.emplace_back(w, static_cast<size_t>(p - w));
  }
}

bool CDB_BLIF_LINES::next() {
  bool joining = false;
  m_joined.clear();
  std::string_view raw;
  while (physical(raw)) {
    ++m_number;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    if (size_t hash = raw.find('#'); hash != std::string_view::npos) raw = raw.substr(0, hash);
    if (!joining) m_start = m_number;
    if (!raw.empty() && raw.back() == '\\') {
      raw.remove_suffix(1);
      m_joined.append(raw);
      // The space keeps the words on both sides of the backslash apart.
      m_joined += ' ';
      joining = true;
      continue;
    }
    if (joining) {
      m_joined.append(raw);
      split(m_joined);
      joining = false;
    } else {
      split(raw);
    }
    if (!m_words.empty()) return true;
    m_joined.clear();
  }
  // Text that ends in a backslash still yields the line collected so far.
  if (joining) split(m_joined);
  else m_words.clear();
  return !m_words.empty();
}
