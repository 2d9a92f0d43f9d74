// 128-bit integers for reference models of wide word cells on targets whose compiler has no
// 128-bit type (32-bit x86): two's complement, wrapping arithmetic, as the native types behave.
// Shifts by 128 bits or more give 0 (the unsigned type) or the sign (the signed type).
#pragma once

#include <cstdint>
#include <ostream>
#include <type_traits>

// The value is m_hi * 2^64 + m_lo. The two-word constructor takes the high word first, although
// the low word is declared first.
class GW_U128 {
 public:
  constexpr GW_U128() = default;
  constexpr GW_U128(std::uint64_t v) : m_lo(v) {}  // NOLINT: converts like a native integer
  constexpr GW_U128(std::uint64_t hi, std::uint64_t lo) : m_lo(lo), m_hi(hi) {}

  constexpr std::uint64_t lo() const { return m_lo; }
  constexpr std::uint64_t hi() const { return m_hi; }
  // Both words count: 2^64 is true although its low word is 0. The integer conversion below
  // excludes bool, so it cannot bypass this test by looking at the low word alone.
  explicit constexpr operator bool() const { return (m_lo | m_hi) != 0; }
  template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
  explicit constexpr operator T() const {
    // Keeps the low bits only, as a native narrowing cast does; the high word is dropped.
    return static_cast<T>(m_lo);
  }

  friend constexpr GW_U128 operator~(GW_U128 a) { return {~a.m_hi, ~a.m_lo}; }
  friend constexpr GW_U128 operator&(GW_U128 a, GW_U128 b) { return {a.m_hi & b.m_hi, a.m_lo & b.m_lo}; }
  friend constexpr GW_U128 operator|(GW_U128 a, GW_U128 b) { return {a.m_hi | b.m_hi, a.m_lo | b.m_lo}; }
  friend constexpr GW_U128 operator^(GW_U128 a, GW_U128 b) { return {a.m_hi ^ b.m_hi, a.m_lo ^ b.m_lo}; }
  friend constexpr GW_U128 operator+(GW_U128 a, GW_U128 b) {
    const std::uint64_t lo = a.m_lo + b.m_lo;
    // An unsigned sum wrapped exactly when it is less than an operand: all ones plus 1 gives lo =
    // 0, so 1 carries into the high word.
    return {a.m_hi + b.m_hi + (lo < a.m_lo), lo};
  }
  friend constexpr GW_U128 operator-(GW_U128 a, GW_U128 b) {
    // The low word borrows when a's is smaller: 0 - 1 gives all ones below and takes 1 from the
    // high word, leaving all ones there too.
    return {a.m_hi - b.m_hi - (a.m_lo < b.m_lo), a.m_lo - b.m_lo};
  }
  friend constexpr GW_U128 operator*(GW_U128 a, GW_U128 b) {
    GW_U128 p = mul64(a.m_lo, b.m_lo);
    // The cross products weigh 2^64, so just their low 64 bits fit in the result. The product of
    // the two high words weighs 2^128 and drops out.
    p.m_hi += a.m_hi * b.m_lo + a.m_lo * b.m_hi;
    return p;
  }
  friend constexpr GW_U128 operator<<(GW_U128 a, GW_U128 n) {
    // The full 128-bit count is compared before it is narrowed, so a huge count cannot be cut down
    // to a small one.
    if (n >= 128) return {};
    const unsigned s = static_cast<unsigned>(n.m_lo);
    // A zero shift must leave early, because 64 - s would be 64 below, and shifting a 64-bit word
    // by 64 is undefined.
    if (s == 0) return a;
    if (s >= 64) return {a.m_lo << (s - 64), 0};
    return {(a.m_hi << s) | (a.m_lo >> (64 - s)), a.m_lo << s};
  }
  friend constexpr GW_U128 operator>>(GW_U128 a, GW_U128 n) {
    if (n >= 128) return {};
    const unsigned s = static_cast<unsigned>(n.m_lo);
    if (s == 0) return a;
    if (s >= 64) return {0, a.m_hi >> (s - 64)};
    // Bits leaving the high word enter the top of the low one: with s = 4, the low four bits of
    // m_hi become the top four of m_lo.
    return {a.m_hi >> s, (a.m_lo >> s) | (a.m_hi << (64 - s))};
  }
  // Remainder by shift and subtract; b must not be 0.
  friend constexpr GW_U128 operator%(GW_U128 a, GW_U128 b) {
    GW_U128 r;
    for (int i = 127; i >= 0; --i) {
      // Brings down the next bit of a, highest first. r never exceeds the bits read so far, at
      // most 127 of them before the last step, so doubling loses nothing. For 7 % 3, r goes 1,
      // then 3 reduced to 0, then 1.
      r = (r << 1) | ((a >> static_cast<unsigned>(i)) & 1);
      if (r >= b) r = r - b;
    }
    return r;
  }
  friend constexpr bool operator==(GW_U128 a, GW_U128 b) { return a.m_hi == b.m_hi && a.m_lo == b.m_lo; }
  friend constexpr bool operator<(GW_U128 a, GW_U128 b) {
    // The low words decide only when the high words are equal. The other orderings are derived
    // from this one.
    return a.m_hi != b.m_hi ? a.m_hi < b.m_hi : a.m_lo < b.m_lo;
  }
  friend constexpr bool operator>(GW_U128 a, GW_U128 b) { return b < a; }
  friend constexpr bool operator<=(GW_U128 a, GW_U128 b) { return !(b < a); }
  friend constexpr bool operator>=(GW_U128 a, GW_U128 b) { return !(a < b); }

  constexpr GW_U128& operator&=(GW_U128 b) { return *this = *this & b; }
  constexpr GW_U128& operator|=(GW_U128 b) { return *this = *this | b; }
  constexpr GW_U128& operator^=(GW_U128 b) { return *this = *this ^ b; }

  friend std::ostream& operator<<(std::ostream& os, GW_U128 v) {
    // The stream's flags are restored so that later numbers do not print in hex. The words are not
    // padded: 2^64 + 10 prints as 0x1:a.
    const auto flags = os.flags();
    os << "0x" << std::hex << v.m_hi << ':' << v.m_lo;
    os.flags(flags);
    return os;
  }

 private:
  // The full 128-bit product of two 64-bit values, from 32-bit halves.
  static constexpr GW_U128 mul64(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t a0 = a & 0xffffffffu, a1 = a >> 32, b0 = b & 0xffffffffu, b1 = b >> 32;
    const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    // Sums the three parts of weight 2^32; each is below 2^32, so the sum fits in 64 bits and its
    // upper half carries into the high word. For a = b = 2^32 + 1, mid is 2 and the result is hi
    // 1, lo 2^33 + 1.
    const std::uint64_t mid = (p00 >> 32) + (p01 & 0xffffffffu) + (p10 & 0xffffffffu);
    return {p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32), (mid << 32) | (p00 & 0xffffffffu)};
  }

  std::uint64_t m_lo = 0;
  std::uint64_t m_hi = 0;
};

// Holds the two's complement pattern in a GW_U128, so addition and subtraction reuse the unsigned
// ones; sign matters only in widening, right shift and ordering.
class GW_S128 {
 public:
  constexpr GW_S128() = default;
  constexpr GW_S128(std::int64_t v)  // NOLINT: converts like a native integer
      : m_bits(v < 0 ? ~std::uint64_t(0) : 0, static_cast<std::uint64_t>(v)) {}
  explicit constexpr GW_S128(GW_U128 bits) : m_bits(bits) {}

  explicit constexpr operator GW_U128() const { return m_bits; }
  explicit constexpr operator bool() const { return static_cast<bool>(m_bits); }
  template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
  explicit constexpr operator T() const {
    return static_cast<T>(m_bits.lo());
  }

  // The most negative value, -2^127, wraps to itself.
  friend constexpr GW_S128 operator-(GW_S128 a) { return GW_S128(GW_U128(0) - a.m_bits); }
  friend constexpr GW_S128 operator+(GW_S128 a, GW_S128 b) { return GW_S128(a.m_bits + b.m_bits); }
  friend constexpr GW_S128 operator-(GW_S128 a, GW_S128 b) { return GW_S128(a.m_bits - b.m_bits); }
  // Arithmetic shift: the sign fills the top.
  friend constexpr GW_S128 operator>>(GW_S128 a, unsigned n) {
    const GW_U128 fill = a.negative() ? ~GW_U128(0) : GW_U128(0);
    // Larger counts must stop here, as 128 - n would wrap around below.
    if (n >= 128) return GW_S128(fill);
    if (n == 0) return a;
    // The fill keeps ones in its top n bits for a negative value: -8 >> 1 sets the vacated top bit
    // and gives -4.
    return GW_S128((a.m_bits >> n) | (fill << (128 - n)));
  }
  friend constexpr bool operator==(GW_S128 a, GW_S128 b) { return a.m_bits == b.m_bits; }
  friend constexpr bool operator<(GW_S128 a, GW_S128 b) {
    // With equal signs, the unsigned order of the patterns is the signed order too: -2 ends in
    // ...fe, below -1 in ...ff.
    return a.negative() != b.negative() ? a.negative() : a.m_bits < b.m_bits;
  }
  friend constexpr bool operator>(GW_S128 a, GW_S128 b) { return b < a; }
  friend constexpr bool operator<=(GW_S128 a, GW_S128 b) { return !(b < a); }
  friend constexpr bool operator>=(GW_S128 a, GW_S128 b) { return !(a < b); }

 private:
  constexpr bool negative() const { return (m_bits.hi() >> 63) != 0; }

  GW_U128 m_bits;
};
