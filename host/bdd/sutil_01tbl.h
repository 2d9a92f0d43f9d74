// Truth tables of up to 16 variables.
//
// Row m of a table over n variables holds the function's value when variable j carries bit j of
// m (variable 0 is the least significant index bit, as in a LUT mask). Tables are values:
// copying copies the rows. Binary operations need equal variable counts (internal error
// otherwise).
#pragma once

#include "gw_export.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cdb_sgate_sys.h"

class GW_HOST_API SUTIL_01TBL {
 public:
  static constexpr unsigned MAX_VARS = 16;

  // No variables, constant 0.
  SUTIL_01TBL() : SUTIL_01TBL(0, false) {}
  // n variables, every row value.
  explicit SUTIL_01TBL(unsigned num_vars, bool value = false);
  // n variables, rows packed 64 to a word (max(1, 2^(n-6)) words); rows past 2^n are ignored.
  SUTIL_01TBL(unsigned num_vars, const uint64_t* words);

  unsigned num_vars() const { return m_num_vars; }
  unsigned num_minterms() const { return 1u << m_num_vars; }
  bool minterm(unsigned m) const;
  void set_minterm(unsigned m, bool value);

  // This table becomes the function of variable i alone (same variable count).
  void variable(unsigned i);

  bool is_gnd() const;
  bool is_vcc() const;
  bool is_constant() const { return is_gnd() || is_vcc(); }
  // Equal to variable i (inverted: to its complement).
  bool is_var(unsigned i, bool inverted = false) const;
  bool is_dependent(unsigned i) const;
  unsigned num_dependent() const;

  // Variable i fixed to value; the table keeps its variables (it no longer depends on i).
  SUTIL_01TBL cofactor(unsigned i, bool value) const;
  // Drops variable i, which the table must not depend on; later variables move down by one.
  void delete_var(unsigned i);
  // Fixes variable i to value and drops it.
  void delete_var(unsigned i, bool value);

  // Complements the table, or only input i.
  void inv();
  void inv(unsigned i);

  void and_with(const SUTIL_01TBL& other);
  void or_with(const SUTIL_01TBL& other);
  void xor_with(const SUTIL_01TBL& other);
  SUTIL_01TBL operator&(const SUTIL_01TBL& o) const;
  SUTIL_01TBL operator|(const SUTIL_01TBL& o) const;
  SUTIL_01TBL operator^(const SUTIL_01TBL& o) const;
  SUTIL_01TBL operator~() const;
  SUTIL_01TBL& operator&=(const SUTIL_01TBL& o) {
    and_with(o);
    return *this;
  }
  SUTIL_01TBL& operator|=(const SUTIL_01TBL& o) {
    or_with(o);
    return *this;
  }
  SUTIL_01TBL& operator^=(const SUTIL_01TBL& o) {
    xor_with(o);
    return *this;
  }
  bool operator==(const SUTIL_01TBL& o) const;
  bool operator!=(const SUTIL_01TBL& o) const { return !(*this == o); }

  // Flipping input i complements the function: T = x_i XOR (function of the others).
  bool is_xor(unsigned i) const;
  // T = (x_i == p) AND rest, i.e. T is 0 wherever x_i != p (a constant 0 table qualifies).
  bool is_and(unsigned i, bool p) const;
  // T = (x_i == p) OR rest, i.e. T is 1 wherever x_i == p (a constant 1 table qualifies).
  bool is_or(unsigned i, bool p) const;
  // Three variables u = 0, w = 1 and select s = 2, literals Lu = (pu ? u : !u) and
  // Lw = (pw ? w : !w): order 1 tests T = s ? Lw : Lu, order 0 tests T = s ? Lu : Lw.
  bool is_mux(bool pu, bool pw, int order) const;

  // The LUT mask of a table of at most CDB_LUTMASK_MAX_INPUTS variables (variable 0 = LSB).
  CDB_LUTMASK make_lutmask() const;

  // Text forms: hex digits, most significant row first, and binary rows, most significant first.
  std::string get_hex_string() const;
  std::string get_binary_string() const;
  void dump(FILE* out = stdout) const;
  void dump_binary(FILE* out = stdout) const;

  const std::vector<uint64_t>& words() const { return m_bits; }

 private:
  void trim();
  void check_same(const SUTIL_01TBL& o) const;
  unsigned m_num_vars;
  std::vector<uint64_t> m_bits;  // max(1, 2^(n-6)) words; rows past 2^n stay 0
};
