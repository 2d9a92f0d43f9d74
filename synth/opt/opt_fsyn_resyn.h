// Timing-driven resynthesis: the timing-driven LUT resynthesis that runs after technology mapping.
//
// opt_fsyn_resyn takes the LUTs whose inputs have the smallest slack ratios, expands each one's
// fan-in cone into a BDD (replacing its most critical inputs by the functions of their driver
// LUTs), divides the function into LUTs again with the critical signals nearest the output, and
// keeps the new implementation where timing (or area at equal timing) improves within an
// allowance of extra LUTs. Slacks come from one of three timing models (FSYN_TIMING).
#pragma once

#include <cstdint>
#include <cstdio>
#include <list>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "bdd_wbdd.h"
#include "csu_cobalt_heron.h"
#include "gw_export.h"
#include "sutil_timing.h"

class CDB_SGATE_HIERARCHY;
class CDB_SGATE_ITERM;
class CDB_SGATE_NETLIST;
class CDB_SGATE_NODE;
class CDB_SGATE_OTERM;
class CMP_FACADE;
class SUTIL_DELAY_EXPERT;

// The timing-driven LUT resynthesis of one hierarchy's mapped netlist.
GW_LIB_API void opt_fsyn_resyn(CDB_SGATE_NETLIST* netlist, CDB_SGATE_HIERARCHY* hierarchy, CMP_FACADE* facade);

// The pass's debug printer: a line of level at most opt_fsyn_debug_level goes to opt_debug.
void fsyn_debug(int level, const char* format, ...) GW_PRINTF_FORMAT(2, 3);

// ---- timing models ----
// Slack ratios run from 0.0 (most critical) to 1.0 (not critical); every query takes the
// connection, the input terminal at the receiving end.
class FSYN_TIMING {
 public:
  FSYN_TIMING(CMP_FACADE* facade, CDB_SGATE_HIERARCHY* hierarchy, CDB_SGATE_NETLIST* netlist)
      : m_netlist(netlist), m_facade(facade), m_hierarchy(hierarchy) {}
  virtual ~FSYN_TIMING() = default;
  FSYN_TIMING(const FSYN_TIMING&) = delete;
  FSYN_TIMING& operator=(const FSYN_TIMING&) = delete;
  virtual bool run_timing_analysis() = 0;
  virtual int32_t slack(CDB_SGATE_ITERM* iterm) = 0;
  virtual double slack_ratio(CDB_SGATE_ITERM* iterm) = 0;
  virtual bool real_timing() = 0;

  CDB_SGATE_NETLIST* m_netlist;
  CMP_FACADE* m_facade;
  CDB_SGATE_HIERARCHY* m_hierarchy;
  double m_lut_delay = 0.0;
  bool m_lut_delay_valid = false;
};

// Unit delays of the host's delay expert.
class FSYN_TIMING_SIMPLE final : public FSYN_TIMING {
 public:
  FSYN_TIMING_SIMPLE(CMP_FACADE* facade, CDB_SGATE_HIERARCHY* hierarchy, CDB_SGATE_NETLIST* netlist);
  ~FSYN_TIMING_SIMPLE() override;
  bool run_timing_analysis() override;
  int32_t slack(CDB_SGATE_ITERM* iterm) override;
  double slack_ratio(CDB_SGATE_ITERM* iterm) override;
  bool real_timing() override { return false; }

  SUTIL_DELAY_EXPERT* m_delay_expert = nullptr;
  int32_t m_max_delay = -1;
};

// The host's static timing analysis.
class FSYN_TIMING_STA final : public FSYN_TIMING {
 public:
  FSYN_TIMING_STA(CMP_FACADE* facade, CDB_SGATE_HIERARCHY* hierarchy, CDB_SGATE_NETLIST* netlist)
      : FSYN_TIMING(facade, hierarchy, netlist) {}
  bool run_timing_analysis() override;
  int32_t slack(CDB_SGATE_ITERM* iterm) override;
  double slack_ratio(CDB_SGATE_ITERM* iterm) override;
  bool real_timing() override { return true; }

  SSC_TIMING_MAP m_timing_map;
};

// The host's timing estimator with its table timing model.
class FSYN_TIMING_TOBRIN final : public FSYN_TIMING {
 public:
  FSYN_TIMING_TOBRIN(CMP_FACADE* facade, CDB_SGATE_HIERARCHY* hierarchy, CDB_SGATE_NETLIST* netlist);
  ~FSYN_TIMING_TOBRIN() override;
  bool run_timing_analysis() override;
  int32_t slack(CDB_SGATE_ITERM* iterm) override;
  double slack_ratio(CDB_SGATE_ITERM* iterm) override;
  bool real_timing() override { return true; }
};

// The timing source of the host's timing-netlist dumper, over the model in use.
class OPT_FSYN_CH_TIMING_INFO final : public CSU_CH_TIMING_INFO<CSU_SGATE_NETLIST_TYPES> {
 public:
  explicit OPT_FSYN_CH_TIMING_INFO(FSYN_TIMING* timing) : m_fsyn_timing(timing) {}
  int32_t get_slack_of_oterm(CDB_SGATE_OTERM* oterm) override;
  int32_t get_slack_of_connection(CDB_SGATE_ITERM* iterm) override;
  double get_slack_ratio_of_oterm(CDB_SGATE_OTERM* oterm) override;
  double get_slack_ratio_of_connection(CDB_SGATE_ITERM* iterm) override;
  FSYN_TIMING* m_fsyn_timing;
};

// ---- records of one iteration and one node ----
struct RESYN_OTERM {
  CDB_SGATE_OTERM* oterm = nullptr;
  double sr = 1.0;
  double sr_after = 1.0;
  double area_per_fanout = 0.0;
  bool visited = false;
  bool queued = false;
};
struct RESYN_OTERM_COMP_PTR {
  bool operator()(const RESYN_OTERM* a, const RESYN_OTERM* b) const { return a->oterm < b->oterm; }
};

struct RESYN_SOLN_INPUT {
  CDB_SGATE_OTERM* oterm = nullptr;
  int32_t value = 0;
  bool in_support = false;
};
struct RESYN_SOLN_LUT {
  std::vector<int32_t> inputs;  // variable indices in LUT input order
  uint64_t mask = 0;
};
struct RESYN_SOLN {
  CDB_SGATE_NODE* node = nullptr;
  std::vector<RESYN_SOLN_INPUT> inputs;  // by variable index
  std::vector<RESYN_SOLN_LUT> luts;      // the root last
  double sr = 1.0;
  double area = 0.0;
  bool selected = false;
  bool root = true;
  bool cuts_path = false;
};
struct RESYN_SOLN_COMP_PTR {
  bool operator()(const RESYN_SOLN* a, const RESYN_SOLN* b) const;
};

struct RESYN_VAR {
  CDB_SGATE_OTERM* oterm = nullptr;  // none for a divisor
  int32_t key2 = 0;
  int32_t index = 0;
  BDD_WBDD bdd;
  double sr = 1.0;
  double sr_to_base = 0.0;
  int32_t fanouts = 1;
  int32_t uses = 0;
  bool expanded = false;
  bool from_duplicate = false;
  bool in_support = false;
};
struct RESYN_VAR_COMP_PTR {
  bool operator()(const RESYN_VAR* a, const RESYN_VAR* b) const {
    return a->oterm != b->oterm ? a->oterm < b->oterm : a->key2 < b->key2;
  }
};

struct RESYN_DIV_DATA {
  BDD_WBDD lower, upper, cover;
  std::vector<int> support;
  int32_t literals = 0;
  int32_t lut_size = 0;
};

constexpr unsigned RESYN_COVER_CACHE_SIZE = 9973;
struct RESYN_COVER_ENTRY {
  BDD_WBDD lower, upper, cover;
  int32_t cubes = 0;
  int32_t literals = 0;
};
struct RESYN_COVER_CACHE {
  std::vector<RESYN_COVER_ENTRY> entries;
};

constexpr unsigned OPT_MAX_BOUNDS = 3;

class OPT_FSYN_RESYN {
 public:
  OPT_FSYN_RESYN(CMP_FACADE* facade, CDB_SGATE_HIERARCHY* hierarchy, CDB_SGATE_NETLIST* netlist);
  ~OPT_FSYN_RESYN();
  OPT_FSYN_RESYN(const OPT_FSYN_RESYN&) = delete;
  OPT_FSYN_RESYN& operator=(const OPT_FSYN_RESYN&) = delete;

  void run();
  int32_t do_iter();

  // timing
  void choose_timing_model();
  void refresh_timing();
  // one iteration
  double compute_threshold(double fraction, int32_t* node_limit);
  void build_oterm_records();
  void clear_iteration_records();
  void resynthesize_nodes();
  void visit_node(CDB_SGATE_NODE* node, CDB_SGATE_OTERM* oterm, double* sr, double* area, bool top);
  RESYN_OTERM* get_oterm_record(CDB_SGATE_OTERM* oterm);
  double compute_stage_sr(CDB_SGATE_NODE* node);
  bool is_resynthesis_candidate(CDB_SGATE_NODE* node);
  int32_t choose_solutions();
  void select_solution(RESYN_SOLN* soln);
  void queue_oterm(CDB_SGATE_OTERM* oterm);
  int32_t implement_solutions();
  // one node
  bool resynthesize_node(CDB_SGATE_NODE* node);
  BDD_WBDD node_function(CDB_SGATE_NODE* node, double offset, bool duplicate, int32_t parent);
  RESYN_VAR* get_var(const RESYN_VAR& templ);
  RESYN_VAR* choose_expansion_var(const std::vector<int>& support);
  BDD_WBDD cover(const BDD_WBDD& lower, const BDD_WBDD& upper, int32_t* cubes, int32_t* literals);
  bool divide();
  // The LUT levels that a function of this many variables needs at least (the early cut-off's
  // estimate): 1 when it fits the root and one divisor, else one more per k - 1 variables beyond.
  static int division_levels(int vars, int k, int lut_size);
  BDD_WBDD find_divisor(int32_t* gain);
  BDD_WBDD refine_divisor(const BDD_WBDD& divisor, int32_t* gain);
  int32_t division_gain(const BDD_WBDD& divisor, int32_t* support_size = nullptr);
  void apply_division(const BDD_WBDD& divisor);
  bool accept_solution();
  bool is_improvement(int32_t n, double sr, bool report);
  void record_solution(int32_t n, double sr);
  void lut_mask_of(const BDD_WBDD& f, const std::vector<int32_t>& inputs, int depth, uint64_t* mask, uint64_t m);
  double min_sr(const BDD_WBDD& f);
  // building
  void make_lut(RESYN_SOLN* soln, size_t j, CDB_SGATE_NODE* node);
  void make_root(RESYN_SOLN* soln, size_t j, CDB_SGATE_NODE* node);

  // helpers
  bool is_lut_like(const CDB_SGATE_NODE* node) const;
  double connection_sr(CDB_SGATE_ITERM* iterm) { return m_fsyn_timing->slack_ratio(iterm); }

  int32_t m_max_iterations = 0;
  int32_t m_num_data_ports = 6;
  double m_stage_delay = 0.0;
  double m_stage_sr = 0.0;
  double m_default_stage_sr = 0.1;
  double m_fraction_start = 0.12;
  double m_fraction_end = 0.06;
  double m_min_sr_threshold = 0.0;
  double m_max_sr_threshold = 1.0;
  double m_sr_thresholds[OPT_MAX_BOUNDS] = {0.0, 0.0, 0.0};
  double m_duplicate_factor = 0.66;
  double m_duplicate_sr = 0.0;
  double m_noise_factor = 0.2;
  double m_noise_sr = 0.0;
  int32_t m_max_expansions = 20;
  int32_t m_max_vars = 15;
  int32_t m_max_literals = 5000;
  int32_t m_weight_base = 5;
  double m_weight_window = 5.0;
  double m_weight_range = 20.0;
  int32_t m_area_threshold_start = 0;
  int32_t m_area_threshold_end = 2;
  int32_t m_area_thresholds[OPT_MAX_BOUNDS] = {0, 0, 0};
  std::set<RESYN_OTERM*, RESYN_OTERM_COMP_PTR> m_oterm_records;
  std::set<RESYN_SOLN*, RESYN_SOLN_COMP_PTR> m_solutions;
  std::list<RESYN_OTERM*> m_oterm_queue;
  std::set<RESYN_VAR*, RESYN_VAR_COMP_PTR> m_var_set;
  std::vector<RESYN_VAR*> m_vars;
  RESYN_SOLN* m_cur_soln = nullptr;
  double m_area_before = 0.0;
  bool m_speed_mode = false;
  BDD_WBDD_MGR* m_bdd_mgr = nullptr;
  RESYN_DIV_DATA* m_div_data = nullptr;
  RESYN_COVER_CACHE* m_cover_cache = nullptr;
  int32_t m_cache_hits = 0;
  int32_t m_cache_lookups = 0;
  double m_sr_to_base = 1.0;
  int32_t m_num_expanded = 0;
  int32_t m_num_duplicated = 0;
  std::FILE* m_dot_file = nullptr;
  int32_t m_dot_count = 0;
  char* m_dot_buffer = nullptr;
  char* m_dot_cursor = nullptr;
  CDB_SGATE_NETLIST* m_netlist;
  int32_t m_num_passes = -1;
  int32_t m_num_iterations = -1;
  int32_t m_pass = 0;
  int32_t m_iteration = 0;
  FSYN_TIMING* m_fsyn_timing = nullptr;
  int32_t m_num_resynthesized = 0;
  int32_t m_node_limits[OPT_MAX_BOUNDS] = {0, 0, 0};
  bool m_combine_iterations = false;
  int32_t m_num_bounds = 1;
  CMP_FACADE* m_facade;
  CDB_SGATE_HIERARCHY* m_hierarchy;
  OPT_FSYN_CH_TIMING_INFO* m_ch_timing = nullptr;
  CSU_COBALT_HERON* m_ch = nullptr;

 private:
  void dot_append(const char* format, ...) GW_PRINTF_FORMAT(2, 3);
  void dump_ch_file(const std::string& prefix);
};

// Merges every LUT whose only fan-out is another LUT into that LUT when their inputs together
// still fit one LUT; the merged LUTs go with a sweep.
void opt_fsyn_collapse_luts_into_fanouts(CDB_SGATE_NETLIST* netlist);

// The slack-ratio file "opt_fsyn_sr_NNN.txt": the constrained start and end points by ascending
// slack ratio, with labels and depths in LUT stages.
void opt_fsyn_write_slack_ratios(CDB_SGATE_NETLIST* netlist, FSYN_TIMING* timing);
// A delay expert over the netlist under the unit-delay model, prepared for an analysis (the
// caller cleans it up and deletes it).
SUTIL_DELAY_EXPERT* opt_fsyn_make_delay_expert(CDB_SGATE_NETLIST* netlist);
bool opt_fsyn_is_timing_point(const CDB_SGATE_NODE* node);
std::string opt_fsyn_start_point_label(const CDB_SGATE_OTERM* oterm);
std::string opt_fsyn_end_point_label(const CDB_SGATE_ITERM* iterm);
