// Timing models of the timing-driven LUT resynthesis, the adapter of the timing-netlist dumper,
// and the choice and refresh of the model in use.
#include <cstdint>

#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "msg_internal_error.h"
#include "opt_fsyn_resyn.h"
#include "opt_msgs.h"
#include "rtl_host_pending.h"
#include "sutil_delay_expert.h"
#include "sutil_ops.h"
#include "sutil_tobrin.h"

// The do-while wrapper makes the macro a single statement, so it can stand before an else. The
// text of the failed condition becomes the message.
#define FSYN_ASSERT(cond)                                                       \
  do {                                                                          \
    if (!(cond)) MSG_INTERNAL_ERROR::report(#cond, "OPT", __FILE__, __LINE__); \
  } while (0)

namespace {

// The netlist has to be set before it is prepared for delay analysis. The caller owns the result
// and must call clean_up_after_delay_analysis before deleting it, as the destructor of the
// unit-delay model and the slack-ratio report do.
SUTIL_DELAY_EXPERT* make_delay_expert(CDB_SGATE_NETLIST* netlist) {
  auto* model = new SUTIL_DELAY_MODEL_BVA(sutil_get_fanin_delay, false);
  auto* expert = new SUTIL_DELAY_EXPERT(sutil_set_fanin_delay, sutil_set_fanout_delay, sutil_get_fanin_delay,
                                        sutil_get_fanout_delay, 16, 32, 64, 128, model, 2);
  expert->set_netlist(netlist);
  expert->prepare_netlist_for_delay_analysis();
  return expert;
}

// Names the terminals that the static timing model accepts as missing from its map. A terminal
// without a node gives false.
bool is_pin_or_tribus(const CDB_SGATE_ITERM* iterm) {
  const CDB_SGATE_NODE* node = iterm->get_my_node();
  return node && (sutil_is_a_pin(node) || node->get_sgate_type() == CDB_SGATE_TRI_BUS_ENUM);
}

}  // namespace

// Gives code outside this namespace an expert set up exactly like the one of the unit-delay model,
// so that both work with the same delays. Ownership passes to the caller.
SUTIL_DELAY_EXPERT* opt_fsyn_make_delay_expert(CDB_SGATE_NETLIST* netlist) { return make_delay_expert(netlist); }

// ---- unit delays ----

FSYN_TIMING_SIMPLE::FSYN_TIMING_SIMPLE(CMP_FACADE* facade, CDB_SGATE_HIERARCHY* hierarchy, CDB_SGATE_NETLIST* netlist)
    : FSYN_TIMING(facade, hierarchy, netlist) {
  m_delay_expert = make_delay_expert(netlist);
  // -1 marks that no analysis has run yet. slack reports an internal error as long as it stands.
  m_max_delay = -1;
  m_lut_delay = static_cast<double>(m_delay_expert->get_model()->get_delay(CDB_SGATE_LUT_ENUM));
  m_lut_delay_valid = true;
}

FSYN_TIMING_SIMPLE::~FSYN_TIMING_SIMPLE() {
  m_delay_expert->clean_up_after_delay_analysis();
  delete m_delay_expert;
}

// Has no failing case, which is why refresh_timing can use this model as its last resort.
bool FSYN_TIMING_SIMPLE::run_timing_analysis() {
  m_max_delay = m_delay_expert->compute_all_delays(true);
  return true;
}

// The slack is the longest path of the netlist minus the longest path through this terminal. With
// a maximum of 10, 4 before the terminal and 3 after it, the slack is 3; on the longest path it is
// 0. A negative value means that a path is longer than the recorded maximum, so the maximum no
// longer fits the netlist.
int32_t FSYN_TIMING_SIMPLE::slack(CDB_SGATE_ITERM* iterm) {
  if (m_max_delay < 0) MSG_INTERNAL_ERROR::report("Timing analysis has been performed", "OPT", __FILE__, __LINE__);
  const int fanin = m_delay_expert->compute_fanin_delay(iterm, 300);
  const int fanout = m_delay_expert->compute_fanout_delay(iterm, 300);
  const int32_t slack = m_max_delay - fanout - fanin;
  FSYN_ASSERT(slack >= 0);
  return slack;
}

// Scales the slack to the longest path: slack 3 of 10 gives 0.3, and 0 is most critical. Calling
// slack first keeps its check for a missing analysis in force even when the maximum is zero.
double FSYN_TIMING_SIMPLE::slack_ratio(CDB_SGATE_ITERM* iterm) {
  const int32_t s = slack(iterm);
  // A netlist without logic has no path delay: nothing is critical.
  if (m_max_delay == 0) return 1.0;
  return static_cast<double>(s) / static_cast<double>(m_max_delay);
}

// ---- static timing analysis ----

bool FSYN_TIMING_STA::run_timing_analysis() {
  // The map is keyed by terminal pointers, so entries from an earlier run must go before the
  // netlist is analysed again.
  m_timing_map.clear();
  m_lut_delay_valid = sutil_ssc_perform_timing_analysis(m_facade, m_hierarchy, m_netlist, &m_timing_map, nullptr,
                                                        nullptr, &m_lut_delay, true, nullptr, false);
  return m_lut_delay_valid;
}

// A terminal missing from the map is accepted for pins and tri-state buses and reported as an
// internal error otherwise.
int32_t FSYN_TIMING_STA::slack(CDB_SGATE_ITERM* iterm) {
  auto it = m_timing_map.find(iterm);
  if (it != m_timing_map.end()) return it->second.m_slack;
  if (!is_pin_or_tribus(iterm))
    MSG_INTERNAL_ERROR::report("sutil_is_a_pin( iterm->get_my_node() ) || sutil_is_a_tribus(iterm->get_my_node())",
                               "OPT", __FILE__, __LINE__);
  return 0;
}

// A pin or tri-state bus terminal without an entry reads as 1.0, which the slack-ratio report
// counts as unconstrained.
double FSYN_TIMING_STA::slack_ratio(CDB_SGATE_ITERM* iterm) {
  auto it = m_timing_map.find(iterm);
  if (it != m_timing_map.end()) return static_cast<double>(it->second.m_slack_ratio);
  if (!is_pin_or_tribus(iterm))
    MSG_INTERNAL_ERROR::report("sutil_is_a_pin( iterm->get_my_node() ) || sutil_is_a_tribus(iterm->get_my_node())",
                               "OPT", __FILE__, __LINE__);
  return 1.0;
}

// ---- timing estimator ----

FSYN_TIMING_TOBRIN::FSYN_TIMING_TOBRIN(CMP_FACADE* facade, CDB_SGATE_HIERARCHY* hierarchy, CDB_SGATE_NETLIST* netlist)
    : FSYN_TIMING(facade, hierarchy, netlist) {
  // If the estimator cannot be set up, the object stays without a timing model.
  // run_timing_analysis then finds no initialized estimator and returns false, which makes
  // refresh_timing fall back to unit delays.
  if (!sutil_initialize_or_reuse_tobrin_estimator(facade, hierarchy, netlist)) return;
  SUTIL_TOBRIN_TIMING_MODEL* model = sutil_get_or_create_tobrin_timing_model(0, facade, hierarchy, netlist);
  sutil_get_tobrin_estimator()->set_timing_model(model);
  // The delay of one LUT stage: the cell delay of the first LUT atom and one interconnect.
  CDB_SGATE_NODE* lut = nullptr;
  // The first LUT found stands for the whole netlist, so the result is an approximation.
  for (CDB_SGATE_NODE* node : netlist->get_nodes())
    if (csu_get_global_fam_mgr()->get_atom_basic_type(csu_get_unified_wys_type(node, 0)) == CSU_ATOM_BASIC_LUT) {
      lut = node;
      break;
    }
  if (lut) {
    const int32_t t = static_cast<int32_t>(cdb_get_atom_type(csu_get_unified_wys_type(lut, 0)));
    CSU_CELL_TIMING_ELEMENT cell{t, -1, 13, 10382, 9, 0};
    CSU_IC_TIMING_ELEMENT ic{t, 9, t, 13, 0};
    model->get_cell_delay(&cell);
    model->get_ic_delay(&ic);
    m_lut_delay = static_cast<double>(cell.m_delay + ic.m_delay);
    opt_debug("Approximate LUT delay: %d (cell) + %d (ic) = %f", cell.m_delay, ic.m_delay, m_lut_delay);
  }
  m_lut_delay_valid = true;
}

// The estimator is reached through global calls and not held by this object. With the ini switched
// off it outlives this model.
FSYN_TIMING_TOBRIN::~FSYN_TIMING_TOBRIN() {
  if (cfg_is_on("opt_fsyn_cleanup_tobrin_at_end", true)) sutil_cleanup_tobrin_estimator();
}

bool FSYN_TIMING_TOBRIN::run_timing_analysis() {
  if (!sutil_is_tobrin_estimator_initialized()) return false;
  SUTIL_TOBRIN_ESTIMATOR* estimator = sutil_get_tobrin_estimator();
  // Resynthesis changes the netlist between runs, so the estimator has to be brought up to date
  // before it estimates.
  estimator->sync_to_netlist(m_netlist, 0);
  return estimator->run_timing_estimation(m_netlist, nullptr);
}

// There is no check here that the estimator exists, so a successful run_timing_analysis has to
// come first.
int32_t FSYN_TIMING_TOBRIN::slack(CDB_SGATE_ITERM* iterm) {
  return sutil_get_tobrin_estimator()->get_slack_of_connection(iterm);
}

double FSYN_TIMING_TOBRIN::slack_ratio(CDB_SGATE_ITERM* iterm) {
  return static_cast<double>(sutil_get_tobrin_estimator()->get_slack_ratio_of_connection(iterm));
}

// ---- the dumper's timing source ----

int32_t OPT_FSYN_CH_TIMING_INFO::get_slack_of_connection(CDB_SGATE_ITERM* iterm) {
  return m_fsyn_timing->slack(iterm);
}

double OPT_FSYN_CH_TIMING_INFO::get_slack_ratio_of_connection(CDB_SGATE_ITERM* iterm) {
  return m_fsyn_timing->slack_ratio(iterm);
}

// The worst fanout decides: slacks 5, 2 and 9 give 2. An output without fanout keeps the largest
// 32-bit value and so looks entirely uncritical.
int32_t OPT_FSYN_CH_TIMING_INFO::get_slack_of_oterm(CDB_SGATE_OTERM* oterm) {
  int32_t least = 2147483647;
  for (CDB_SGATE_ITERM* f : oterm->fanouts()) {
    const int32_t s = m_fsyn_timing->slack(f);
    if (s < least) least = s;
  }
  return least;
}

// As for the slack, the least ratio of the fanouts counts. Without fanout the result is the huge
// start value and not 1.0, so callers must not expect ratios to end at 1.0.
double OPT_FSYN_CH_TIMING_INFO::get_slack_ratio_of_oterm(CDB_SGATE_OTERM* oterm) {
  double least = 2147483647.0;
  for (CDB_SGATE_ITERM* f : oterm->fanouts()) {
    const double r = m_fsyn_timing->slack_ratio(f);
    if (r < least) least = r;
  }
  return least;
}

// ---- model choice and refresh ----

void OPT_FSYN_RESYN::choose_timing_model() {
  // Unit delays are used when the ini turns static timing off or the design cannot be analysed.
  // The model is just created here; its first analysis is left to run_timing_analysis.
  if (!cfg_is_on("opt_fsyn_use_sta", true) || !sutil_ssc_can_run_timing_analysis_in_opt_fsyn(m_facade, m_hierarchy)) {
    opt_debug("Using delay info");
    m_fsyn_timing = new FSYN_TIMING_SIMPLE(m_facade, m_hierarchy, m_netlist);
    return;
  }
  bool tobrin = true;
  // The estimator is the default. Combined iterations or the force-off ini turn it off, and the
  // force-on ini overrides both. Force-on has no effect where nothing has turned the estimator
  // off.
  if (m_combine_iterations || cfg_is_on("opt_fsyn_tobrin_force_off", false)) {
    if (!m_combine_iterations) opt_debug("opt-fsyn-resyn: Forcing TOBRIN off");
    if (!cfg_is_on("opt_fsyn_tobrin_force_on", false)) {
      tobrin = false;
    } else {
      opt_debug("opt-fsyn-resyn: Forcing TOBRIN on");
    }
  }
  if (!tobrin) {
    opt_debug("Using real timing info (STA)");
    m_fsyn_timing = new FSYN_TIMING_STA(m_facade, m_hierarchy, m_netlist);
    return;
  }
  opt_debug("Using real timing info (TOBRIN)");
  m_fsyn_timing = new FSYN_TIMING_TOBRIN(m_facade, m_hierarchy, m_netlist);
  tag_it(55);
}

// Reruns the current model and, if that fails, replaces it for good with unit delays. The old
// object is deleted, so a copy of its pointer kept elsewhere becomes invalid.
void OPT_FSYN_RESYN::refresh_timing() {
  if (m_fsyn_timing->run_timing_analysis()) return;
  opt_debug("Real timing analysis failed. Using delay info from now");
  // Only the models with real timing may fail. A failure of the unit-delay model would leave
  // nothing to fall back to.
  FSYN_ASSERT(m_fsyn_timing->real_timing());
  delete m_fsyn_timing;
  m_fsyn_timing = new FSYN_TIMING_SIMPLE(m_facade, m_hierarchy, m_netlist);
  // The new model starts with no maximum delay, so it must be analysed before the first slack is
  // read.
  const bool success = m_fsyn_timing->run_timing_analysis();
  FSYN_ASSERT(success);
}
