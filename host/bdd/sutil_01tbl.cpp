// Truth tables of up to 16 variables (see sutil_01tbl.h). Rows are packed 64 to a word;
// variables 0..5 select a bit inside a word and variables 6..15 select the word.
#include "sutil_01tbl.h"

#include <algorithm>
#include <utility>

#include "msg_internal_error.h"

namespace {

// Rows where variable i (< 6) is 1, inside one 64-row word.
constexpr uint64_t k_var_pattern[6] = {
    0xAAAAAAAAAAAAAAAAull, 0xCCCCCCCCCCCCCCCCull, 0xF0F0F0F0F0F0F0F0ull,
    0xFF00FF00FF00FF00ull, 0xFFFF0000FFFF0000ull, 0xFFFFFFFF00000000ull,
};

// Below six variables a table still takes one whole word, only partly used; 8 variables take
// 2^(8-6) = 4 words.
size_t word_count(unsigned n) { return n <= 6 ? 1 : size_t(1) << (n - 6); }

}  // namespace

// The initializer sizes m_bits before the assertion in the body runs, so the count is capped at
// MAX_VARS there to keep the shift and the allocation bounded.
SUTIL_01TBL::SUTIL_01TBL(unsigned num_vars, bool value)
    : m_num_vars(num_vars), m_bits(word_count(std::min(num_vars, MAX_VARS)), value ? ~0ull : 0ull) {
  CDB_ASSERT(num_vars <= MAX_VARS);
  trim();
}

SUTIL_01TBL::SUTIL_01TBL(unsigned num_vars, const uint64_t* words)
    : m_num_vars(num_vars), m_bits(words, words + word_count(std::min(num_vars, MAX_VARS))) {
  CDB_ASSERT(num_vars <= MAX_VARS);
  trim();
}

// Clears the unused high rows of a table under six variables, since operator== and is_gnd work on
// whole words. With 2 variables the mask is (1 << 4) - 1 = 0xF. Six variables fill the word, and
// shifting by 64 would be undefined.
void SUTIL_01TBL::trim() {
  if (m_num_vars < 6) m_bits[0] &= (1ull << (1u << m_num_vars)) - 1;
}

void SUTIL_01TBL::check_same(const SUTIL_01TBL& o) const {
  CDB_ASSERT(m_num_vars == o.m_num_vars);
}

bool SUTIL_01TBL::minterm(unsigned m) const {
  CDB_ASSERT(m < num_minterms());
  return (m_bits[m >> 6] >> (m & 63)) & 1;
}

void SUTIL_01TBL::set_minterm(unsigned m, bool value) {
  CDB_ASSERT(m < num_minterms());
  uint64_t bit = 1ull << (m & 63);
  if (value) {
    m_bits[m >> 6] |= bit;
  } else {
    m_bits[m >> 6] &= ~bit;
  }
}

void SUTIL_01TBL::variable(unsigned i) {
  CDB_ASSERT(i < m_num_vars);
  if (i < 6) {
    for (uint64_t& w : m_bits) w = k_var_pattern[i];
  } else {
    // Variable i is bit i - 6 of the word index: for i = 7, s is 2, so words 2 and 3 of every four
    // become all ones.
    size_t s = size_t(1) << (i - 6);
    for (size_t k = 0; k < m_bits.size(); ++k) m_bits[k] = (k & s) ? ~0ull : 0ull;
  }
  trim();
}

bool SUTIL_01TBL::is_gnd() const {
  for (uint64_t w : m_bits)
    if (w) return false;
  return true;
}

// Complementing first lets inv() trim the unused rows, so a short table whose real rows are all 1
// still counts as constant 1.
bool SUTIL_01TBL::is_vcc() const { return (~*this).is_gnd(); }

bool SUTIL_01TBL::is_var(unsigned i, bool inverted) const {
  if (i >= m_num_vars) return false;
  SUTIL_01TBL v(m_num_vars);
  v.variable(i);
  if (inverted) v.inv();
  return v == *this;
}

// Compares the rows where variable i is 1 with their partner rows where it is 0, shifted onto each
// other; one differing pair proves dependence.
bool SUTIL_01TBL::is_dependent(unsigned i) const {
  CDB_ASSERT(i < m_num_vars);
  if (i < 6) {
    const uint64_t p = k_var_pattern[i];
    const unsigned s = 1u << i;
    for (uint64_t w : m_bits)
      if (((w & p) >> s) != (w & ~p)) return true;
    return false;
  }
  const size_t s = size_t(1) << (i - 6);
  for (size_t k = 0; k < m_bits.size(); ++k)
    if (!(k & s) && m_bits[k] != m_bits[k | s]) return true;
  return false;
}

unsigned SUTIL_01TBL::num_dependent() const {
  unsigned c = 0;
  for (unsigned i = 0; i < m_num_vars; ++i) c += is_dependent(i);
  return c;
}

SUTIL_01TBL SUTIL_01TBL::cofactor(unsigned i, bool value) const {
  CDB_ASSERT(i < m_num_vars);
  SUTIL_01TBL r = *this;
  if (i < 6) {
    const uint64_t p = k_var_pattern[i];
    const unsigned s = 1u << i;
    for (uint64_t& w : r.m_bits) {
      if (value) {
        // The rows with variable i at 1 are copied down over their partners. For the AND of two
        // variables, 0b1000, with i = 1: hi is 0b1000, hi >> 2 is 0b0010, and the result 0b1010 is
        // variable 0.
        uint64_t hi = w & p;
        w = hi | (hi >> s);
      } else {
        uint64_t lo = w & ~p;
        w = lo | (lo << s);
      }
    }
    r.trim();
  } else {
    const size_t s = size_t(1) << (i - 6);
    for (size_t k = 0; k < r.m_bits.size(); ++k)
      if (!(k & s)) r.m_bits[k] = r.m_bits[k | s] = value ? m_bits[k | s] : m_bits[k];
  }
  return r;
}

// Independence makes both cofactors equal, so fixing the variable to false loses nothing.
void SUTIL_01TBL::delete_var(unsigned i) {
  CDB_ASSERT(i < m_num_vars && !is_dependent(i));
  delete_var(i, false);
}

void SUTIL_01TBL::delete_var(unsigned i, bool value) {
  CDB_ASSERT(i < m_num_vars);
  SUTIL_01TBL r(m_num_vars - 1);
  const unsigned low_mask = (1u << i) - 1;
  for (unsigned m = 0; m < r.num_minterms(); ++m) {
    // Builds the source row by opening a gap at bit i and putting value there: with i = 1, value
    // true and m = 0b11, the low part is 0b01, the shifted high part 0b100 and the row read 0b111.
    unsigned old = (m & low_mask) | ((m & ~low_mask) << 1) | (value ? (1u << i) : 0u);
    if (minterm(old)) r.m_bits[m >> 6] |= 1ull << (m & 63);
  }
  *this = std::move(r);
}

void SUTIL_01TBL::inv() {
  for (uint64_t& w : m_bits) w = ~w;
  trim();
}

void SUTIL_01TBL::inv(unsigned i) {
  CDB_ASSERT(i < m_num_vars);
  if (i < 6) {
    const uint64_t p = k_var_pattern[i];
    const unsigned s = 1u << i;
    // Rows with variable i at 1 move down by s while their partners move up by s, which swaps the
    // two halves.
    for (uint64_t& w : m_bits) w = ((w & p) >> s) | ((w & ~p) << s);
    trim();
  } else {
    const size_t s = size_t(1) << (i - 6);
    for (size_t k = 0; k < m_bits.size(); ++k)
      if (!(k & s)) std::swap(m_bits[k], m_bits[k | s]);
  }
}

void SUTIL_01TBL::and_with(const SUTIL_01TBL& o) {
  check_same(o);
  for (size_t k = 0; k < m_bits.size(); ++k) m_bits[k] &= o.m_bits[k];
}

void SUTIL_01TBL::or_with(const SUTIL_01TBL& o) {
  check_same(o);
  for (size_t k = 0; k < m_bits.size(); ++k) m_bits[k] |= o.m_bits[k];
}

void SUTIL_01TBL::xor_with(const SUTIL_01TBL& o) {
  check_same(o);
  for (size_t k = 0; k < m_bits.size(); ++k) m_bits[k] ^= o.m_bits[k];
}

SUTIL_01TBL SUTIL_01TBL::operator&(const SUTIL_01TBL& o) const {
  SUTIL_01TBL r = *this;
  r.and_with(o);
  return r;
}

SUTIL_01TBL SUTIL_01TBL::operator|(const SUTIL_01TBL& o) const {
  SUTIL_01TBL r = *this;
  r.or_with(o);
  return r;
}

SUTIL_01TBL SUTIL_01TBL::operator^(const SUTIL_01TBL& o) const {
  SUTIL_01TBL r = *this;
  r.xor_with(o);
  return r;
}

SUTIL_01TBL SUTIL_01TBL::operator~() const {
  SUTIL_01TBL r = *this;
  r.inv();
  return r;
}

bool SUTIL_01TBL::operator==(const SUTIL_01TBL& o) const {
  return m_num_vars == o.m_num_vars && m_bits == o.m_bits;
}

// Holds when flipping input i changes every row, which is the same as equalling the complement.
bool SUTIL_01TBL::is_xor(unsigned i) const {
  if (i >= m_num_vars) return false;
  SUTIL_01TBL flipped = *this;
  flipped.inv(i);
  return flipped == ~*this;
}

// The half of the table where x_i differs from p must be all 0.
bool SUTIL_01TBL::is_and(unsigned i, bool p) const {
  if (i >= m_num_vars) return false;
  return cofactor(i, !p).is_gnd();
}

bool SUTIL_01TBL::is_or(unsigned i, bool p) const {
  if (i >= m_num_vars) return false;
  return cofactor(i, p).is_vcc();
}

bool SUTIL_01TBL::is_mux(bool pu, bool pw, int order) const {
  if (m_num_vars != 3) return false;
  SUTIL_01TBL u(3), w(3), s(3);
  u.variable(0);
  w.variable(1);
  s.variable(2);
  if (!pu) u.inv();
  if (!pw) w.inv();
  SUTIL_01TBL when1 = order ? w : u, when0 = order ? u : w;
  return ((s & when1) | (~s & when0)) == *this;
}

CDB_LUTMASK SUTIL_01TBL::make_lutmask() const {
  CDB_ASSERT(m_num_vars <= CDB_LUTMASK_MAX_INPUTS);
  return CDB_LUTMASK(m_num_vars, m_bits[0]);
}

std::string SUTIL_01TBL::get_hex_string() const {
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  unsigned rows = num_minterms();
  // One- and two-row tables still print one digit, and the m < rows test below leaves the missing
  // rows as 0 bits without reaching minterm()'s assertion.
  unsigned nibbles = rows >= 4 ? rows / 4 : 1;
  for (unsigned k = nibbles; k-- > 0;) {
    unsigned v = 0;
    for (unsigned b = 0; b < 4; ++b) {
      unsigned m = k * 4 + b;
      if (m < rows && minterm(m)) v |= 1u << b;
    }
    s.push_back(digits[v]);
  }
  return s;
}

std::string SUTIL_01TBL::get_binary_string() const {
  std::string s;
  for (unsigned m = num_minterms(); m-- > 0;) s.push_back(minterm(m) ? '1' : '0');
  return s;
}

void SUTIL_01TBL::dump(FILE* out) const {
  if (!out) return;
  std::fprintf(out, "%u vars: %s\n", m_num_vars, get_hex_string().c_str());
}

void SUTIL_01TBL::dump_binary(FILE* out) const {
  if (!out) return;
  std::fprintf(out, "%s\n", get_binary_string().c_str());
}
