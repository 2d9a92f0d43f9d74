// XOR network re-factoring: the optimiser behind the script steps xor and xor_sgh collects the
// XOR gates of a netlist, groups them by hierarchy, keeps the costly factoring away from groups
// that are small, shallow or already close to their flattened depth, flattens each remaining
// group and rebuilds it with the factoring engine, which shares common sub-XORs found as
// divisors of the group's 0/1 matrix (one row per XOR, one column per input driver).
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "opt_other_subnet.h"
#include "wtl_hash_lite_sys.h"

class CDB_SGATE_HIERARCHY;
class CDB_SGATE_NETLIST;
class CDB_SGATE_NODE;
class CDB_SGATE_OTERM;
class CMP_FACADE;
class SUTIL_DELAY_EXPERT;

// The hierarchy id of a gate without an instance name.
constexpr uint32_t OPT_XOR_NO_HIER_ID = 2147483647u;

// Built for every script run with its netlist, hierarchy and facade; may run several times.
class OPT_XOR_OPTIMIZER {
 public:
  OPT_XOR_OPTIMIZER(CDB_SGATE_NETLIST* netlist, CDB_SGATE_HIERARCHY* hierarchy, CMP_FACADE* facade);
  ~OPT_XOR_OPTIMIZER();
  OPT_XOR_OPTIMIZER(const OPT_XOR_OPTIMIZER&) = delete;
  OPT_XOR_OPTIMIZER& operator=(const OPT_XOR_OPTIMIZER&) = delete;

  // One run over the netlist; true when it changed.
  bool opt_xor_factor_xor();

  // Parts of a run.
  void reset();
  void read_options();
  void collect_xors();
  uint32_t get_hier_id(const CDB_SGATE_NODE* gate) const;
  void group_by_hierarchy();
  CDB_SGATE_NETLIST* clone_xors(const std::vector<CDB_SGATE_OTERM*>& xors);
  // Flattens the XOR trees of a netlist; true when something changed.
  static bool collapse_netlist(CDB_SGATE_NETLIST* netlist);
  // Whether factoring the listed XORs is worth it in a netlist of the given depth; on success the
  // flattened clone stays in m_subnet.
  bool necessity_check(const std::vector<CDB_SGATE_OTERM*>& xors, int netlist_depth);
  // The two depth tests of the check: a depth below the bound that is a small part of the
  // netlist's depth, and a depth before flattening less than m_optimal_factor times the depth after.
  bool too_shallow(int depth, int bound, int netlist_depth) const;
  bool close_to_optimal(int before, int after) const;

  std::vector<CDB_SGATE_OTERM*> m_xor_list;
  std::vector<std::unique_ptr<std::vector<CDB_SGATE_OTERM*>>> m_vec_xor_vec;
  WTL_HASH_LITE<unsigned, unsigned> m_hier_index;  // hierarchy id -> index into m_vec_xor_vec
  uint32_t m_min_xors = 20;
  uint32_t m_depth_factor = 4;
  uint32_t m_depth_ratio = 2;
  uint32_t m_optimal_factor = 2;
  bool m_single_hier = false;  // set by the step xor_sgh for the rest of the script run
  bool m_convert_to_lut = false;
  bool m_verbose = false;
  bool m_xor_verbose = false;
  bool m_ignore_hier_id = false;
  bool m_whole_netlist = false;
  SUTIL_DELAY_EXPERT* m_xor_delay_expert = nullptr;
  bool m_own_delay_expert = false;
  CMP_FACADE* m_facade;
  CDB_SGATE_HIERARCHY* m_hierarchy;
  CDB_SGATE_NETLIST* m_netlist;
  OPT_OTHER_SUBNET m_subnet;
  std::vector<CDB_SGATE_NODE*> m_subnet_gates;  // the members of m_subnet, which refers to them
};

// The step xor (and xor_sgh after it set the single-hierarchy flag).
bool opt_xor_factor_xor(OPT_XOR_OPTIMIZER* optimizer);

// The factoring engine over one list of XOR outputs (row r is entry r). Built on the stack for
// one run. The caller resets the netlist's auxiliary integers before: the engine marks drivers
// used by one XOR only in the second, and gates visited by a fan-in walk in the first.
class OPT_XOR_FACTOR_ENGINE {
 public:
  OPT_XOR_FACTOR_ENGINE(std::vector<CDB_SGATE_OTERM*>* xor_list, uint32_t hier_id, CMP_FACADE* facade,
                        CDB_SGATE_HIERARCHY* hierarchy, CDB_SGATE_NETLIST* netlist);
  ~OPT_XOR_FACTOR_ENGINE();
  OPT_XOR_FACTOR_ENGINE(const OPT_XOR_FACTOR_ENGINE&) = delete;
  OPT_XOR_FACTOR_ENGINE& operator=(const OPT_XOR_FACTOR_ENGINE&) = delete;

  // Extracts divisors until none pays and rewires the XOR gates; true when any was extracted.
  bool run();

  // Parts of a run, open for tests.
  void read_options();
  void build_matrix();
  void build_connectivity();
  // The column of a driver and whether it is new.
  uint32_t register_column(CDB_SGATE_OTERM* oterm, bool building, bool* is_new);
  void reset_best();
  // Scores a divisor (columns) against the best of the cycle.
  void evaluate(const std::vector<uint32_t>& div);
  void evaluate_bits(const std::vector<uint64_t>& bits);
  void initial_candidates();
  void random_candidates();
  uint32_t random_row();
  void apply_best();
  void rewire();
  bool row_has(uint32_t row, uint32_t col) const { return (m_rows[row][col >> 6] >> (col & m_word_mask)) & 1u; }
  int score(uint32_t row, const std::vector<uint32_t>& div) const;
  bool row_counts(uint32_t row) const;
  bool single_use(uint32_t col) const;
  CDB_SGATE_OTERM* new_parity_lut(const std::vector<CDB_SGATE_OTERM*>& drivers, const CDB_SGATE_NODE* naming);
  void dump_helper(uint32_t col, const std::vector<uint32_t>& div) const;
  void dump_row(uint32_t row) const;

  WTL_HASH_LITE<CDB_SGATE_OTERM*, unsigned> m_col_of_oterm;
  WTL_HASH_LITE<unsigned, CDB_SGATE_OTERM*> m_oterm_of_col;
  WTL_HASH_LITE<CDB_SGATE_OTERM*, unsigned> m_row_of_oterm;
  WTL_HASH_LITE<unsigned, CDB_SGATE_OTERM*> m_oterm_of_row;
  std::vector<CDB_SGATE_OTERM*>* m_xor_list;
  std::vector<std::vector<uint64_t>> m_rows;
  std::vector<std::unique_ptr<std::set<uint32_t>>> m_row_inputs;
  std::vector<uint32_t> m_col_level;
  std::vector<std::unique_ptr<std::set<uint32_t>>> m_col_feeding_rows;
  std::vector<std::unique_ptr<std::set<uint32_t>>> m_vec_connected_input_set;
  std::vector<bool> m_row_parity;  // inverted inputs the matrix does not show, per row
  uint32_t m_num_rows = 0;
  uint32_t m_num_orig_cols = 0;
  uint32_t m_row_words = 0;
  uint32_t m_num_cols = 0;
  uint32_t m_next_col = 0;  // one past the highest column registered
  uint32_t m_max_helper_inputs;
  uint32_t m_max_final_inputs;
  uint32_t m_max_divs = 10000;
  uint32_t m_num_random_iters = 1000;
  uint32_t m_random_seed = 1;
  std::vector<uint32_t> m_best_div;
  int32_t m_best_gain = 0;
  int32_t m_best_div_size = 2147483647;
  int32_t m_best_div_depth = 2147483647;
  std::unique_ptr<std::set<uint32_t>> m_best_forbidden_rows;
  uint32_t m_word_bits = 64;
  uint32_t m_word_mask = 63;
  bool m_cmp_mode = false;
  bool m_convert_to_lut = false;
  bool m_verbose = false;
  bool m_xor_verbose = false;
  bool m_parse_pin_names = false;
  bool m_factor_small_gate = false;
  bool m_exclude_self_extraction = false;
  bool m_provide_initial = false;
  bool m_ignore_depth = false;
  bool m_ignore_hier_id = false;
  uint32_t m_hier_id;
  CMP_FACADE* m_facade;
  CDB_SGATE_HIERARCHY* m_hierarchy;
  CDB_SGATE_NETLIST* m_netlist;
};
