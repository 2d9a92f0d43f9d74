// The logical lines of a BLIF text, read from a stream in pieces of a fixed size: comments ('#' to
// the end of the line) stripped, a trailing CR dropped, lines ending in a backslash joined with the
// next one, and each logical line split into its white-space separated words. Only the current
// line is held (and the piece it came from), so a file of any size is read in bounded memory.
#pragma once

#include <cstddef>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

class CDB_BLIF_LINES {
 public:
  static constexpr size_t k_default_piece = size_t(1) << 16;

  explicit CDB_BLIF_LINES(std::istream& in, size_t piece = k_default_piece);

  // Moves to the next logical line that holds a word; false at the end of the text.
  bool next();
  // The physical line (1-based) on which the current logical line starts.
  unsigned number() const { return m_start; }
  // The words of the current line, valid until the next call of next().
  const std::vector<std::string_view>& words() const { return m_words; }

 private:
  // The next physical line, without its newline; false at the end of the text.
  bool physical(std::string_view& line);
  void split(std::string_view text);

  std::istream& m_in;
  std::vector<char> m_piece;
  size_t m_pos = 0, m_end = 0;
  bool m_eof = false;
  std::string m_carry;    // a physical line that crosses pieces
  std::string m_joined;   // continued physical lines
  std::vector<std::string_view> m_words;
  unsigned m_number = 0, m_start = 0;
};
