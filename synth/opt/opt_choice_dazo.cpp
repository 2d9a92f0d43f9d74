// DAZO choice resolution: the choice gates that the host's DAZO bus resynthesis leaves (side A the
// logic from before, side B the DAZO result, often with duplicated registers) get one decision
// each, by register speed, by static timing analysis or by a unit-delay estimate. Every bit is
// rewired, duplicated registers get their proper names back, the registers of the losing side
// are removed, and registered buses whose DAZO result lost are counted for a DAZO retry.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <map>
#include <utility>
#include <vector>

#include "cdb_high_speed.h"
#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "cmp_facade.h"
#include "msg_internal_error.h"
#include "opt_choice.h"
#include "opt_choice_int.h"
#include "opt_msgs.h"
#include "rtl_host_calls.h"
#include "sutil_choice.h"
#include "sutil_delay_expert.h"
#include "sutil_dff.h"
#include "sutil_events.h"
#include "sutil_netlist.h"
#include "sutil_ops.h"
#include "sutil_plm.h"
#include "sutil_rom.h"

namespace {

// Does not return, so code after a failed check may rely on the condition. A broken rule stops the
// step instead of leaving a half-rewired netlist.
[[noreturn]] void dazo_internal_error(const char* condition, int line) {
  MSG_INTERNAL_ERROR::report(condition, "OPT", "opt_choice", line);
}
// The text is given apart from the condition and is what the report shows, so change both
// together. The do/while wrapper makes the macro one statement, usable under an if without braces.
#define DAZO_ASSERT(cond, text)                         \
  do {                                                  \
    if (!(cond)) dazo_internal_error(text, __LINE__);   \
  } while (0)

// Flag bit on a register's output terminal. Names under this flag are not compared when duplicates
// are looked for, and they are not entered in the high-speed register set.
constexpr uint32_t k_no_real_name = 0x02;

std::string debug_name(const CDB_SGATE_NODE* n) { return n->get_debug_name(); }

// The gates are copied into a list of their own first, because resolving them later rewires the
// netlist. The operator test up front spares a walk over the nodes when no choice gate exists.
std::vector<CDB_SGATE_OPERATOR*> choice_gates_of(const CDB_SGATE_NETLIST* netlist) {
  std::vector<CDB_SGATE_OPERATOR*> gates;
  if (!sutil_has_operators(netlist, CDB_OPER_CHOICE)) return gates;
  for (CDB_SGATE_NODE* n : netlist->get_nodes())
    if (sutil_is_a_choice_op(n)) gates.push_back(n->cast_to_operator());
  return gates;
}

// Returns null for a missing input, for one without a source, and for one whose source is not a
// register. Callers can therefore use the result directly as the test for "fed by a register".
CDB_SGATE_NODE* register_driving(const CDB_SGATE_ITERM* t) {
  if (!t || !t->get_source()) return nullptr;
  CDB_SGATE_NODE* n = t->get_source()->get_my_node();
  return sutil_is_a_dff(n, true) ? n : nullptr;
}

bool driven(const CDB_SGATE_ITERM* t) { return cdb_is_connected(t) && t->get_source() != nullptr; }

}  // namespace

// Set from the configuration at the start of opt_make_dazo_choices and read by the votes and their
// helpers. A vote called outside such a run uses whatever value the last run left, or false.
bool g_opt_dazo_choice_verbose = false;

// ---------------------------------------------------------------------------------------------
// Votes
// ---------------------------------------------------------------------------------------------

namespace {

// OPEN means that the shared classes did not decide and the bit must be measured. It must not
// reach TALLY::add, which counts anything other than A or B as a don't-care.
enum class BIT_VOTE { A, B, DONT_CARE, OPEN };

// The classes every vote shares: constants and shared sources decide a bit without measuring.
BIT_VOTE classify_bit(const CDB_SGATE_OPERATOR* gate, unsigned bit, const CDB_SGATE_ITERM* a,
                      const CDB_SGATE_ITERM* b) {
  // Both sides must be connected on each bit of the gate's width. An unconnected bit is an
  // internal error here, not a don't-care.
  DAZO_ASSERT(cdb_is_connected(a) && cdb_is_connected(b), "cdb_is_connected(iterm_a) && cdb_is_connected(iterm_b)");
  const bool v = g_opt_dazo_choice_verbose;
  const std::string gate_name = debug_name(gate);
  const char* g = gate_name.c_str();
  const int i = static_cast<int>(bit);
  // The test for two constants has to come first. With A at ground and B at VCC, the single-sided
  // test below would otherwise count a vote for A, although neither side costs logic.
  if (a->is_vcc_or_gnd() && b->is_vcc_or_gnd()) {
    if (v) opt_debug("   Choice gate %s bit %d: Don't care, both constant", g, i);
    return BIT_VOTE::DONT_CARE;
  }
  if (a->is_vcc_or_gnd()) {
    if (v) opt_debug("   Choice gate %s bit %d: A better (constant)", g, i);
    return BIT_VOTE::A;
  }
  if (b->is_vcc_or_gnd()) {
    if (v) opt_debug("   Choice gate %s bit %d: B better (constant)", g, i);
    return BIT_VOTE::B;
  }
  // One source on both sides means the same timing whichever side wins, so the bit must not weigh
  // on the majority.
  if (a->get_source() == b->get_source()) {
    if (v) opt_debug("   Choice gate %s bit %d: Don't care, same source", g, i);
    return BIT_VOTE::DONT_CARE;
  }
  return BIT_VOTE::OPEN;
}

// Votes of one gate. Don't-cares are counted for the log and take no part in the decision: 2 A, 1
// B and 5 don't-cares is a majority for A.
struct TALLY {
  unsigned a = 0, b = 0, dc = 0;
  void add(BIT_VOTE v) { v == BIT_VOTE::A ? ++a : v == BIT_VOTE::B ? ++b : ++dc; }
};

// The register's control inputs that count: connected and driven.
struct DFF_INPUTS {
  // Holds the pins as found, without filtering; the functions below test them with driven(). The
  // member sdata, filled from the adata pin, is the value taken over when sload is active, so it
  // matters only together with sload.
  CDB_SGATE_ITERM *data, *ena, *sclr, *sload, *sdata;
};
DFF_INPUTS dff_inputs(const CDB_SGATE_NODE* reg) {
  return {sutil_get_dff_data(reg), sutil_get_dff_enable(reg), sutil_get_dff_sclear(reg), sutil_get_dff_sload(reg),
          sutil_get_dff_adata(reg)};
}

// An undriven input yields 0 and so can never raise the maximum that the callers build.
int fanin_delay(const SUTIL_DELAY_EXPERT* expert, const CDB_SGATE_ITERM* t) {
  return driven(t) ? expert->compute_fanin_delay(t->get_source(), 300) : 0;
}

// The latest arrival at the register's data and synchronous control inputs.
int register_input_delay(const CDB_SGATE_NODE* reg, const SUTIL_DELAY_EXPERT* expert) {
  const DFF_INPUTS in = dff_inputs(reg);
  int d = 0;
  std::string line = " DFF delays: ";
  auto take = [&](const CDB_SGATE_ITERM* t, const char* label) {
    if (!driven(t)) return;
    const int x = fanin_delay(expert, t);
    d = std::max(d, x);
    line += label + std::to_string(x);
  };
  take(in.data, " Data-in delay ");
  take(in.ena, " Enable delay ");
  take(in.sclr, " Sclr delay ");
  take(in.sload, " Sload delay ");
  if (driven(in.sload)) take(in.sdata, " Sdata delay ");
  if (g_opt_dazo_choice_verbose) opt_debug("%s", line.c_str());
  return d;
}

// The register's depth with every synchronous control a LUT level deeper than its driver.
int register_depth_with_penalty(const CDB_SGATE_NODE* reg, const SUTIL_DELAY_EXPERT* expert, int lut_delay) {
  const DFF_INPUTS in = dff_inputs(reg);
  // The LUT delay is added only to a driven control. An unused one stays at 0 and does not cost a
  // level.
  auto control = [&](const CDB_SGATE_ITERM* t) { return driven(t) ? lut_delay + fanin_delay(expert, t) : 0; };
  int d = std::max(0, fanin_delay(expert, in.data));
  d = std::max(d, control(in.ena));
  d = std::max(d, control(in.sclr));
  // A load input tied to ground never loads, so neither it nor the load data may count. One tied
  // to VCC passes this test, and the load data is then included.
  if (cdb_is_connected(in.sload) && !in.sload->is_gnd()) {
    d = std::max(d, control(in.sload));
    d = std::max(d, control(in.sdata));
  }
  return d;
}

// The timing map must have an entry for any terminal asked for; a missing one is an internal error
// and is not read as infinite slack. Whoever changes the votes to look at further terminals must
// make sure the analysis covers them.
SSC_ITERM_TIMING_INFO lookup(const SSC_TIMING_MAP& map, const CDB_SGATE_ITERM* t) {
  auto it = map.find(t);
  DAZO_ASSERT(it != map.end(), "timing_info_iter != timing_info_map.end()");
  return it->second;
}

// The worst slack and slack ratio over the register's data and synchronous control inputs.
SSC_ITERM_TIMING_INFO register_slack(const CDB_SGATE_NODE* reg, const SSC_TIMING_MAP& map) {
  const DFF_INPUTS in = dff_inputs(reg);
  SSC_ITERM_TIMING_INFO r;
  char buf[96];
  std::string line = " DFF slacks: ";
  auto take = [&](const CDB_SGATE_ITERM* t, const char* label) {
    if (!driven(t)) return;
    const SSC_ITERM_TIMING_INFO x = lookup(map, t);
    r.m_slack = std::min(r.m_slack, x.m_slack);
    r.m_slack_ratio = std::min(r.m_slack_ratio, x.m_slack_ratio);
    std::snprintf(buf, sizeof buf, " %s slack %d, slack_ratio %.2f", label, x.m_slack, x.m_slack_ratio);
    line += buf;
  };
  take(in.data, "Data-in");
  take(in.ena, "Enable");
  take(in.sclr, "Sclr");
  take(in.sload, "Sload");
  if (driven(in.sload)) take(in.sdata, "Sdata");
  if (g_opt_dazo_choice_verbose) opt_debug("%s %s", line.c_str(), reg->get_string_hpath().c_str());
  return r;
}

// A ratio threshold above 1.0 switches its rule off, which is why both default to 1.01. m_s0 has
// an effect only with m_override on, and m_output_threshold is meant for runs with m_check_output
// on.
struct TIMING_SETTINGS {
  bool m_always = false, m_never = false;
  double m_r1 = 1.01, m_r2 = 1.01;
  int m_s0 = -2000;
  bool m_override = false, m_check_output = false;
  int m_output_threshold = 700;
  bool r1_on() const { return m_r1 <= 1.0; }
  bool r2_on() const { return m_r2 <= 1.0; }
};

TIMING_SETTINGS read_timing_settings() {
  TIMING_SETTINGS s;
  s.m_always = cfg_is_on("opt_dazo_choice_always_pick_dazo", false);
  s.m_never = cfg_is_on("opt_dazo_choice_never_pick_dazo", false);
  // The configuration holds whole percent: 85 becomes 0.85 and turns the rule on, while the
  // default 101 becomes 1.01 and leaves it off.
  s.m_r1 = cfg_get_int_value("opt_dazo_choice_slack_ratio_threshold", 101) / 100.0;
  s.m_r2 = cfg_get_int_value("opt_dazo_choice_second_slack_ratio_threshold", 101) / 100.0;
  s.m_s0 = cfg_get_int_value("opt_dazo_choice_slack_threshold_for_slack_ratio", -2000);
  s.m_override = cfg_is_on("opt_dazo_choice_use_slack_threshold_for_slack_ratio", false);
  s.m_check_output = cfg_is_on("opt_dazo_choice_check_output_slack", false);
  s.m_output_threshold = cfg_get_int_value("opt_dazo_choice_output_threshold_slack", 700);
  return s;
}

const char* on_off(bool on) { return on ? "ON" : "OFF"; }

}  // namespace

// Returns true for side A. Each bit is classified, or else measured and put through an ordered
// list of rules where the first match votes; the majority then decides for the whole gate.
// threshold_slack is the slack from which B is good enough however much better A is.
bool opt_dazo_timing_vote(CDB_SGATE_OPERATOR* gate, const SSC_TIMING_MAP& timing_map, int threshold_slack) {
  const TIMING_SETTINGS s = read_timing_settings();
  static bool settings_logged = false;
  // The static flag is written only outside parallel synthesis, so the settings are logged once
  // per process, by the first vote that runs serially.
  if (!settings_logged && !cdb_sgate_synthesis_is_running_in_parallel()) {
    settings_logged = true;
    opt_debug("Using slack threshold %d", threshold_slack);
    opt_debug("Using slack ratio threshold %.2f (%s)", s.m_r1, on_off(s.r1_on()));
    opt_debug("Using second slack ratio threshold %.2f (%s)", s.m_r2, on_off(s.r2_on()));
    opt_debug("Using slack threshold for slack ratio %d (%s)", s.m_s0, on_off(s.m_override));
    opt_debug("Using output slack threshold %d (%s)", s.m_output_threshold, on_off(s.m_check_output));
  }
  const OPT_CHOICE_PORTS p = opt_choice_ports(gate);
  const bool v = g_opt_dazo_choice_verbose;
  const std::string gate_name = debug_name(gate);
  const char* g = gate_name.c_str();
  TALLY tally;
  double sum_a = 0, sum_b = 0, out_sum_a = 0, out_sum_b = 0;
  int32_t min_a = SSC_INFINITE_SLACK, min_b = SSC_INFINITE_SLACK;
  for (unsigned bit = 0; bit < p.width; ++bit) {
    CDB_SGATE_ITERM *a = p.a->get_iterm(bit), *b = p.b->get_iterm(bit);
    const BIT_VOTE cls = classify_bit(gate, bit, a, b);
    if (cls != BIT_VOTE::OPEN) {
      tally.add(cls);
      continue;
    }
    const int i = static_cast<int>(bit);
    SSC_ITERM_TIMING_INFO ta, tb;
    // Both output slacks start at infinite, so the output rule below stays quiet when the check is
    // off or when the bit is not a pair of registers.
    int64_t oa = SSC_INFINITE_SLACK, ob = SSC_INFINITE_SLACK;
    CDB_SGATE_NODE *ra = register_driving(a), *rb = register_driving(b);
    // With registers on both sides the logic that differs ends at the register inputs, so the
    // slack is taken there. If just one side is a register, both are compared at the choice
    // inputs, because the two measures would not be comparable.
    if (ra && rb) {
      if (v) opt_debug("   Choice gate %s bit %d: Registers, check synchronous inputs", g, i);
      ta = register_slack(ra, timing_map);
      tb = register_slack(rb, timing_map);
      // The registers' inputs say nothing about the paths that start at their outputs. Those are
      // read from the choice inputs themselves.
      if (s.m_check_output) {
        oa = lookup(timing_map, a).m_slack;
        ob = lookup(timing_map, b).m_slack;
      }
    } else {
      ta = lookup(timing_map, a);
      tb = lookup(timing_map, b);
    }
    // Widened to 64 bits so that the margins added below cannot overflow near the infinite value.
    const int64_t sa = ta.m_slack, sb = tb.m_slack;
    const double rA = ta.m_slack_ratio, rB = tb.m_slack_ratio;
    sum_a += static_cast<double>(sa);
    sum_b += static_cast<double>(sb);
    min_a = std::min(min_a, ta.m_slack);
    min_b = std::min(min_b, tb.m_slack);
    out_sum_a += static_cast<double>(oa);
    out_sum_b += static_cast<double>(ob);
    // False whenever the first ratio rule is off, which disables all three ratio branches below at
    // once.
    const bool ratio_good = s.r1_on() && rB > s.m_r1;
    const int isa = static_cast<int>(sa), isb = static_cast<int>(sb);
    BIT_VOTE vote;
    if (ob <= s.m_output_threshold || oa <= s.m_output_threshold) {
      // Comes before all input rules: with a threshold of 700 and an output slack of 650 on either
      // side, A wins even if B's input slack is far better.
      vote = BIT_VOTE::A;
      if (v)
        opt_debug("   Choice gate %s bit %d: A chosen: the output slack is not enough (A:%d, B:%d)", g, i,
                  static_cast<int>(oa), static_cast<int>(ob));
    } else if (sb == SSC_INFINITE_SLACK) {
      // Infinite slack on B settles the bit before any margin is computed, and this holds also
      // when A is infinite too.
      vote = BIT_VOTE::B;
      if (v) opt_debug("   Choice gate %s bit %d: B chosen: infinite slack (A:%d, B:%d)", g, i, isa, isb);
      if (sa != SSC_INFINITE_SLACK)
        opt_debug("Hey B has infinite slack but A doesn't (A:%d, B:%d) (Choice gate %s bit %d)", isa, isb, g, i);
    } else if (sb + 100 >= sa) {
      // B may be up to 100 worse and still win. With A at 500, B at 420 passes since 520 is not
      // below 500, while B at 380 reaches only 480 and goes on to the next rules.
      vote = BIT_VOTE::B;
      if (v) opt_debug("   Choice gate %s bit %d: B chosen: better or almost equal slack (A:%d, B:%d)", g, i, isa, isb);
    } else if (sb > threshold_slack) {
      // Being worse does not matter once B clears the threshold: at 1500, B with 1600 wins against
      // A with 4000. B at exactly 1500 does not pass.
      vote = BIT_VOTE::B;
      if (v) opt_debug("   Choice gate %s bit %d: B chosen: enough slack (A:%d, B:%d)", g, i, isa, isb);
    } else if (ratio_good && s.r2_on() && rB > s.m_r2) {
      // Passing the second ratio threshold as well lets B skip the slack override in the next
      // branch. The order of these two branches is what gives the second threshold its effect.
      vote = BIT_VOTE::B;
      if (v)
        opt_debug("   Choice gate %s bit %d: B chosen: slack bad but slack ratio really good: slack (A:%d, B:%d), "
                  "slack ratio (A:%.2f, B:%.2f)", g, i, isa, isb, rA, rB);
    } else if (ratio_good && s.m_override && sa >= s.m_s0 && sb + 400 < sa) {
      // Takes back a good ratio when A is not hopeless and B loses more than 400. With m_s0 at
      // -2000 and A at 0, B at -500 gives A, while B at -350 falls through to the next branch and
      // wins by its ratio.
      vote = BIT_VOTE::A;
      if (v)
        opt_debug("   Choice gate %s bit %d: A chosen: slack ratio is good enough but slack isn't: slack (A:%d, B:%d), "
                  "slack ratio (A:%.2f, B:%.2f)", g, i, isa, isb, rA, rB);
    } else if (ratio_good) {
      // The first ratio threshold alone suffices here, because the override is off, A's slack is
      // below m_s0, or B is within 400 of A.
      vote = BIT_VOTE::B;
      if (v)
        opt_debug("   Choice gate %s bit %d: B chosen: slack bad but slack ratio good enough: slack (A:%d, B:%d), "
                  "slack ratio (A:%.2f, B:%.2f)", g, i, isa, isb, rA, rB);
    } else {
      vote = BIT_VOTE::A;
      if (v)
        opt_debug("   Choice gate %s bit %d: A chosen: B is worse and not enough slack or slack ratio: slack (A:%d, "
                  "B:%d), slack ratio (A:%.2f, B:%.2f)", g, i, isa, isb, rA, rB);
    }
    if (sa == SSC_INFINITE_SLACK && sb != SSC_INFINITE_SLACK)
      opt_debug("Hey A has infinite slack but B doesn't (A:%d, B:%d) (Choice gate %s bit %d)", isa, isb, g, i);
    tally.add(vote);
  }
  // A needs a strict majority. Ties go to B, and so does a gate whose bits are all don't-cares.
  bool pick_a = tally.a > tally.b;
  const char* suffix = pick_a ? " Picking A" : " Picking B";
  if (pick_a && s.m_always) {
    pick_a = false;
    suffix = " Picking B by INI";
  }
  // Tested after the always switch and regardless of the vote, so it has the last word if both are
  // on.
  if (s.m_never) {
    pick_a = true;
    suffix = " Picking A by INI";
  }
  if (v) {
    // Guards the division for a gate of width 0. The averages are taken over the full width, with
    // classified bits adding nothing to the sums.
    const double w = p.width ? p.width : 1;
    opt_debug("Choice gate %s votes: A: %d, B: %d, DC: %d. Avg slack A %.1f, min slack A %d, avg slack B %.1f, min "
              "slack B %d, avg output slack A %.1f, avg output slack B %.1f. %s",
              g, static_cast<int>(tally.a), static_cast<int>(tally.b), static_cast<int>(tally.dc), sum_a / w, min_a,
              sum_b / w, min_b, out_sum_a / w, out_sum_b / w, suffix);
  }
  return pick_a;
}

// The largest delay at which B is still accepted against A's delay da. With da 500, threshold 900
// and maximum 1000 the allowance is 500 * 6 * 400 / 10000 = 120, so the limit is 620. The
// allowance is zero at da = 0 and at the threshold and peaks halfway between. A maximum of 0 is
// replaced by 1 to avoid dividing by zero.
double opt_dazo_balanced_limit(int da, int threshold_delay, int max_delay) {
  // trunc(da * 0.6 * (threshold - da) / max) in integers: in floating point 0.6 is not exact, and
  // with the extended precision of 32-bit x86 the product lands just below whole numbers.
  const int64_t m = max_delay ? max_delay : 1;
  // The first factor is widened before multiplying, since the product of two delays can exceed 32
  // bits. All factors are multiplied before the one division, so rounding happens once.
  const int64_t allowance = int64_t(da) * 6 * (int64_t(threshold_delay) - da) / (10 * m);
  return da + static_cast<double>(allowance);
}

// Returns true for side A. Works like the timing vote but compares estimated delays, where smaller
// is better, so it needs an expert whose delays have been computed. threshold_delay marks the
// region near the longest path in which B gets no allowance.
bool opt_dazo_delay_vote(CDB_SGATE_OPERATOR* gate, SUTIL_DELAY_EXPERT* expert, int lut_delay, int threshold_delay,
                         int max_delay) {
  const bool always = cfg_is_on("opt_dazo_choice_always_pick_dazo", false);
  const bool never = cfg_is_on("opt_dazo_choice_never_pick_dazo", false);
  const bool balanced = !opt_load_options().m_dazo_choice_balanced_off;
  const OPT_CHOICE_PORTS p = opt_choice_ports(gate);
  const bool v = g_opt_dazo_choice_verbose;
  const std::string gate_name = debug_name(gate);
  const char* g = gate_name.c_str();
  // Scales delays to LUT levels for the log. The decisions use the raw values, and the fallback to
  // 1 merely avoids a division by zero.
  const double L = lut_delay > 0 ? lut_delay : 1;
  TALLY tally;
  double sum_a = 0, sum_b = 0;
  int max_a = 0, max_b = 0;
  for (unsigned bit = 0; bit < p.width; ++bit) {
    CDB_SGATE_ITERM *a = p.a->get_iterm(bit), *b = p.b->get_iterm(bit);
    const BIT_VOTE cls = classify_bit(gate, bit, a, b);
    if (cls != BIT_VOTE::OPEN) {
      tally.add(cls);
      continue;
    }
    const int i = static_cast<int>(bit);
    int da, db;
    CDB_SGATE_NODE *ra = register_driving(a), *rb = register_driving(b);
    if (ra && rb) {
      if (v) opt_debug("   Choice gate %s bit %d: Registers, check synchronous inputs", g, i);
      // Here the paths end at the registers, so the delay behind the choice output is left out,
      // unlike in the other branch.
      da = register_input_delay(ra, expert);
      db = register_input_delay(rb, expert);
    } else {
      // The delay behind the output is the same for both sides and does not change which is
      // slower. It has to be included because the threshold and the balanced limit are compared
      // with the length of the whole path.
      const int f = expert->compute_fanout_delay(p.o->get_oterm(bit), 300);
      da = f + fanin_delay(expert, a);
      db = f + fanin_delay(expert, b);
    }
    sum_a += da;
    sum_b += db;
    max_a = std::max(max_a, da);
    max_b = std::max(max_b, db);
    // B is the default and keeps the bit when it is equal or faster. The decided flag serves only
    // to log that case.
    BIT_VOTE vote = BIT_VOTE::B;
    bool decided = false;
    // Applies while both paths stay below the threshold and B is slower. For threshold 900,
    // maximum 1000 and da 500 the limit is 620: db 600 still votes B, db 640 votes A.
    if (balanced && da < threshold_delay && db < threshold_delay && db > da) {
      // Within the allowance B may be slower: the more room below the threshold, the more.
      const double limit = opt_dazo_balanced_limit(da, threshold_delay, max_delay);
      decided = true;
      if (db <= limit) {
        if (v)
          opt_debug("   Choice gate %s bit %d: B better due to area (A:%.1f, B:%.1f, threshold:%.1f)", g, i, da / L,
                    db / L, limit / L);
      } else {
        vote = BIT_VOTE::A;
        if (v)
          opt_debug("   Choice gate %s bit %d: A better due to depth (A:%.1f, B:%.1f, threshold:%.1f)", g, i, da / L,
                    db / L, limit / L);
      }
    } else if (db > da) {
      // Reached with balanced mode off or with a path at or above the threshold. Any extra delay
      // on B then counts against it.
      vote = BIT_VOTE::A;
      decided = true;
      if (v) opt_debug("   Choice gate %s bit %d: A better due to depth (A:%.1f, B:%.1f)", g, i, da / L, db / L);
    }
    if (!decided && v) {
      if (db == da)
        opt_debug("   Choice gate %s bit %d: depth tie-breaker, B better due to area (A:%.1f, B:%.1f)", g, i, da / L,
                  db / L);
      else
        opt_debug("   Choice gate %s bit %d: B better due to depth (A:%.1f, B:%.1f)", g, i, da / L, db / L);
    }
    tally.add(vote);
  }
  // As in the timing vote, a tie leaves the gate with B.
  bool pick_a = tally.a > tally.b;
  const char* picking = pick_a ? "A" : "B";
  if (pick_a && always) {
    pick_a = false;
    picking = "B by INI";
  } else if (!pick_a && never) {
    pick_a = true;
    picking = "A by INI";
  }
  if (v) {
    const double w = p.width ? p.width : 1;
    opt_debug("Choice gate %s votes: A: %d, B: %d, DC: %d. Avg delay A %.1f, max delay A %.1f, avg delay B %.1f, max "
              "delay B %.1f. Picking %s",
              g, static_cast<int>(tally.a), static_cast<int>(tally.b), static_cast<int>(tally.dc), sum_a / w / L,
              max_a / L, sum_b / w / L, max_b / L, picking);
  }
  return pick_a;
}

// Returns true for side A. The checks run from cheap to costly: classification, presence of
// registers, whether A's register is critical, and depth last. Missing or uncritical registers
// vote B. Unlike the other two votes, this one leans to A on equal depth and on equal counts, and
// it does not read the always and never switches.
bool opt_dazo_register_speed_vote(CDB_SGATE_NETLIST* netlist, CDB_SGATE_OPERATOR* gate, SUTIL_DELAY_EXPERT* expert,
                                  int lut_delay) {
  const OPT_CHOICE_PORTS p = opt_choice_ports(gate);
  const bool v = g_opt_dazo_choice_verbose;
  const std::string gate_name = debug_name(gate);
  const char* g = gate_name.c_str();
  const double L = lut_delay > 0 ? lut_delay : 1;
  TALLY tally;
  double sum_a = 0, sum_b = 0;
  int max_a = 0, max_b = 0;
  for (unsigned bit = 0; bit < p.width; ++bit) {
    CDB_SGATE_ITERM *a = p.a->get_iterm(bit), *b = p.b->get_iterm(bit);
    const BIT_VOTE cls = classify_bit(gate, bit, a, b);
    if (cls != BIT_VOTE::OPEN) {
      tally.add(cls);
      continue;
    }
    const int i = static_cast<int>(bit);
    CDB_SGATE_NODE *ra = register_driving(a), *rb = register_driving(b);
    // Without a register on both sides there is no pair to compare, so the bit goes to B and its
    // delay is not measured.
    if (!ra || !rb) {
      opt_debug("Hey there is not register feeding choice gate %s", g);
      if (v) opt_debug("   Choice gate %s bit %d: B better because there is no register ", g, i);
      tally.add(BIT_VOTE::B);
      continue;
    }
    if (v)
      opt_debug("   Choice gate %s bit %d: Registers %s and %s, check outputs and inputs", g, i,
                ra->get_string_hpath().c_str(), rb->get_string_hpath().c_str());
    CDB_SGATE_HIGH_SPEED_REGISTER hs_reg;
    // Only A's register is looked up, and hs_reg tells in which role it is high-speed. B's
    // register is judged by that same answer.
    if (!sutil_dff_is_critical(netlist, ra, nullptr, &hs_reg)) {
      opt_debug("Hey register %s %s %s feeding choice gate %s is not high-speed. That's odd.", debug_name(ra).c_str(),
                ra->get_type_name(), ra->get_string_hpath().c_str(), g);
      if (v) opt_debug("   Choice gate %s bit %d: B better because the registers are not critical", g, i);
      tally.add(BIT_VOTE::B);
      continue;
    }
    // A critical register must have at least one of the two roles. The depth comparison below
    // therefore always concerns a high-speed destination.
    DAZO_ASSERT(hs_reg.m_is_high_speed_source || hs_reg.m_is_high_speed_destination,
                "hs_reg.m_is_high_speed_source || hs_reg.m_is_high_speed_destination");
    // Tested before the depth, so a register that is both source and destination votes A without
    // being measured.
    if (hs_reg.m_is_high_speed_source) {
      if (v) opt_debug("   Choice gate %s bit %d: A better because register is a high-speed source", g, i);
      tally.add(BIT_VOTE::A);
      continue;
    }
    const int da = register_depth_with_penalty(ra, expert, lut_delay);
    const int db = register_depth_with_penalty(rb, expert, lut_delay);
    sum_a += da;
    sum_b += db;
    max_a = std::max(max_a, da);
    max_b = std::max(max_b, db);
    // Equal depth keeps A, the reverse of the delay vote: B has to be truly faster to win a bit.
    if (db >= da) {
      if (v) opt_debug("   Choice gate %s bit %d: A better due to depth (A:%.1f, B:%.1f)", g, i, da / L, db / L);
      tally.add(BIT_VOTE::A);
    } else {
      if (v) opt_debug("   Choice gate %s bit %d: B better due to depth (A:%.1f, B:%.1f)", g, i, da / L, db / L);
      tally.add(BIT_VOTE::B);
    }
  }
  // A wins ties here. A gate with nothing but don't-cares has 0 votes on each side and therefore
  // resolves to A.
  const bool pick_a = tally.a >= tally.b;
  if (v) {
    const double w = p.width ? p.width : 1;
    opt_debug("Choice gate %s votes: A: %d, B: %d, DC: %d. Avg delay A %.1f, max delay A %.1f, avg delay B %.1f, max "
              "delay B %.1f. Picking %s",
              g, static_cast<int>(tally.a), static_cast<int>(tally.b), static_cast<int>(tally.dc), sum_a / w / L,
              max_a / L, sum_b / w / L, max_b / L, pick_a ? "A" : "B");
  }
  return pick_a;
}

// ---------------------------------------------------------------------------------------------
// Driver
// ---------------------------------------------------------------------------------------------

namespace {

// The output names are compared if both outputs have one; otherwise the names of the nodes decide.
// A missing output, or one flagged as having no real name, counts as different, so such registers
// are never treated as duplicates.
bool same_register_name(const CDB_SGATE_NODE* x, const CDB_SGATE_NODE* y) {
  const CDB_SGATE_OTERM *qx = x->get_output_term(0), *qy = y->get_output_term(0);
  if (!qx || !qy || (qx->get_flags() & k_no_real_name) || (qy->get_flags() & k_no_real_name)) return false;
  if (qx->get_instance_name() && qy->get_instance_name())
    return cdb_same_instance_name(qx->get_instance_name(), qy->get_instance_name());
  return cdb_same_instance_name(x->get_instance_name(), y->get_instance_name());
}

// A register carries a name on its node and another on its output, and both must move together, or
// the survivor would end up with a mixture. Both registers need an output terminal.
void swap_register_names(CDB_SGATE_NODE* x, CDB_SGATE_NODE* y, bool verbose) {
  CDB_SGATE_OTERM *qx = x->get_output_term(0), *qy = y->get_output_term(0);
  qx->swap_instance_name(qy);
  x->swap_instance_name(y);
  if (verbose)
    opt_debug("Swapped name %s on %s for %s on %s", qx->get_string_hpath().c_str(), debug_name(x).c_str(),
              qy->get_string_hpath().c_str(), y->get_debug_name().c_str());
}

// State of one pass, shared by naming, rewiring and removal. The map is filled before the vote and
// read while bits are applied, and m_flagged tells afterwards whether a removal walk is needed at
// all.
struct DAZO_RUN {
  CDB_SGATE_NETLIST* m_netlist = nullptr;
  uint32_t m_destroy_flag = 0;
  bool m_dup_verbose = false;
  std::map<CDB_SGATE_OTERM*, CDB_SGATE_OTERM*> m_clone_of;  // side B copy -> side A register output
  // Enables the return of the original names in apply_bit. It stays false when no copy was
  // renamed.
  bool m_had_pairs = false;
  unsigned m_switched = 0;
  unsigned m_flagged = 0;
};

// Gives each side-B copy of a register that has its original's name a temporary name of its own,
// so that the timing analysis tells the two apart.
void name_duplicate_registers(DAZO_RUN& run, const std::vector<CDB_SGATE_OPERATOR*>& gates,
                              SSC_DUPLICATE_REGISTER_PAIRS* pairs) {
  run.m_dup_verbose = cfg_is_on("opt_choice_dup_reg_verbose", false);
  for (CDB_SGATE_OPERATOR* gate : gates) {
    const OPT_CHOICE_PORTS p = opt_choice_ports(gate);
    for (unsigned i = 0; i < p.width; ++i) {
      CDB_SGATE_ITERM *a = p.a->get_iterm(i), *b = p.b->get_iterm(i);
      if (!driven(a) || !driven(b)) continue;
      CDB_SGATE_NODE *ra = register_driving(a), *rb = register_driving(b);
      // A copy that was already renamed no longer matches its original, so a register feeding
      // several bits is not renamed or paired again.
      if (!ra || !rb || ra == rb || !same_register_name(ra, rb)) continue;
      // The node is named first, because the host derives the output's new name from it below.
      sutil_create_synthesized_name(rb, ra, "fake");
      CDB_SGATE_OTERM* qb = rb->get_output_term(0);
      // The copy's output carried the original's name: the host names it after the copy anew.
      qb->set_instance_name(static_cast<HDB_INSTANCE_NAME*>(nullptr));
      sutil_create_real_name_for_oterm(qb);
      // The map leads from copy to original and the pair from original to copy: apply_bit looks up
      // the winner, while the timing analysis receives the pair list.
      run.m_clone_of[qb] = ra->get_output_term(0);
      pairs->emplace_back(ra->get_output_term(0), qb);
      if (run.m_dup_verbose)
        opt_debug("Created temp name %s for clone %s of %s", rb->get_string_hpath().c_str(), debug_name(rb).c_str(),
                  ra->get_debug_name().c_str());
    }
  }
  opt_debug("Renamed %d registers", static_cast<int>(pairs->size()));
}

// One input driven by ordinary logic, on either side, is enough to make this false. Inputs without
// a driver do not count against the bus.
bool is_registered_bus(const OPT_CHOICE_PORTS& p) {
  for (unsigned i = 0; i < p.width; ++i)
    for (const CDB_SGATE_ITERM* t : {p.a->get_iterm(i), p.b->get_iterm(i)})
      if (driven(t) && !register_driving(t)) return false;
  return true;
}

// Carries out the gate's decision for one bit: picks the side, moves the readers, then settles
// names and marks the losing register. Nothing is deleted here, as a register that loses on this
// bit may still be needed by another.
void apply_bit(DAZO_RUN& run, CDB_SGATE_OPERATOR* gate, const OPT_CHOICE_PORTS& p, unsigned bit, bool side_a,
               CDB_SGATE_HIGH_SPEED_REGISTERS* high_speed) {
  CDB_SGATE_ITERM *a = p.a->get_iterm(bit), *b = p.b->get_iterm(bit);
  CDB_SGATE_OTERM* o = p.o->get_oterm(bit);
  DAZO_ASSERT(cdb_is_connected(a) && cdb_is_connected(b) && (o != 0),
              "cdb_is_connected(iterm_a) && cdb_is_connected(iterm_b) && (choice_oterm != 0)");
  CDB_SGATE_ITERM* chosen = side_a ? a : b;
  CDB_SGATE_ITERM* other = side_a ? b : a;
  // The gate is decided as a whole, so a single bit can be better off on the other side. If B won
  // the vote but A's bit is ground while B's is a register, the readers are tied to ground.
  if (other->is_vcc_or_gnd() && !chosen->is_vcc_or_gnd()) {
    // Constants cost nothing.
    CDB_SGATE_NODE* lost = chosen->get_source()->get_my_node();
    opt_debug("Choice gate %s bit %d: was supposed to pick %s but %s is constant so switching (not using %s %s %s)",
              debug_name(gate).c_str(), static_cast<int>(bit), side_a ? "A" : "B", side_a ? "B" : "A", lost->get_type_name(),
              debug_name(lost).c_str(), lost->get_string_hpath().c_str());
    // Both pointers are exchanged, so the steps below see the live side as the loser and can mark
    // its register.
    std::swap(chosen, other);
    ++run.m_switched;
  }
  // A constant is handed to the readers directly. Otherwise the winner's source takes them over
  // together with the input's inversion, which keeps their polarity.
  if (chosen->is_vcc_or_gnd())
    o->set_all_fanouts_constant(chosen->is_vcc());
  else
    chosen->get_source()->adopt_fanouts(o, chosen->is_inverted());
  // The set is passed in only for a rejected registered bus. The surviving register's name is
  // recorded so that it can be recognised later.
  if (high_speed)
    if (CDB_SGATE_NODE* reg = register_driving(chosen)) {
      CDB_SGATE_OTERM* q = reg->get_output_term(0);
      if (!(q->get_flags() & k_no_real_name)) {
        const uint32_t id = cdb_instance_name_id(reg->get_instance_name());
        high_speed->add(id, true, true);
        const uint32_t qid = cdb_instance_name_id(q->get_instance_name());
        // The output's name may differ from the node's and then gets an entry of its own. An id of
        // 0 or a repeat of the node's id is skipped.
        if (qid != 0 && qid != id) high_speed->add(qid, true, true);
      }
      opt_debug("Added register %s %s %s to the high-s_speed registers", debug_name(reg).c_str(), reg->get_type_name(),
                reg->get_string_hpath().c_str());
    }
  // If a renamed copy wins against the very register it was copied from, it takes the original
  // name back and the loser keeps the temporary one. The comparison with the mapped source
  // prevents a swap with some unrelated register.
  if (run.m_had_pairs && driven(chosen)) {
    auto it = run.m_clone_of.find(chosen->get_source());
    if (it != run.m_clone_of.end() && driven(other) && other->get_source() == it->second)
      swap_register_names(chosen->get_source()->get_my_node(), other->get_source()->get_my_node(), run.m_dup_verbose);
  }
  if (CDB_SGATE_NODE* loser = register_driving(other)) {
    CDB_SGATE_OTERM* q = loser->get_output_term(0);
    // A register can lose on several bits; testing the flag first keeps m_flagged a count of
    // registers, not of bits.
    if (!(q->get_flags() & run.m_destroy_flag)) {
      q->get_flag_ref() |= run.m_destroy_flag;
      ++run.m_flagged;
    }
  }
}

// Registers of losing sides that nothing reaches from an output any more are deleted at once;
// one that is still read on another path stays.
void remove_flagged_registers(DAZO_RUN& run) {
  CDB_SGATE_NETLIST* netlist = run.m_netlist;
  // Ranks the outputs reached by a search from the netlist's outputs. It must run after all bits
  // are rewired, since a rank of 0 is read below as "no longer reached".
  netlist->dfs(CDB_IO_OUTPUT, false, true, false);
  unsigned flagged = 0, removed = 0;
  for (CDB_SGATE_NODE* n : netlist->get_nodes()) {
    if (!sutil_is_a_dff(n, true)) continue;
    CDB_SGATE_OTERM* q = n->get_output_term(0);
    if (!q || !(q->get_flags() & run.m_destroy_flag)) continue;
    ++flagged;
    DAZO_ASSERT(q->m_rank != UINT_MAX, "m_rank != UINT_MAX");
    // A flagged register that still has a rank is read through some other path. It is logged and
    // kept, because removing it would change the logic.
    if (q->m_rank != 0) {
      opt_debug("Huh? Register %s %s has silently-destroy flag but it is ranked in DFS (%s)", n->get_type_name(),
                debug_name(n).c_str(), n->get_string_hpath().c_str());
      continue;
    }
    // Readers may remain even though no output depends on them. They are tied off first, because
    // the node must have no fanout when it is destroyed.
    for (CDB_SGATE_OTERM* t : n->oterms())
      if (t && t->has_fanout()) t->set_all_fanouts_constant(true);
    DAZO_ASSERT(!n->has_fanout(), "!sgate->has_fanout()");
    netlist->destroy_node(n);
    ++removed;
  }
  // Left until the walk over the nodes has ended.
  netlist->garbage_collect(true);
  opt_debug("Flagged %d registers for silent removal, and removed %d", static_cast<int>(flagged),
            static_cast<int>(removed));
}

}  // namespace

// Reads opt_dazo_choice_verbose, opt_tds_dazo_threshold_slack and opt_choice_dup_reg_verbose at
// every run, the DAZO switches of the load-time options, and the vote settings (in the votes).
// Costs one timing analysis or one delay computation and a walk over the choice gates' bits.
bool opt_make_dazo_choices(CDB_SGATE_NETLIST* netlist, CMP_FACADE* facade, CDB_SGATE_HIERARCHY* hierarchy,
                           uint32_t& rejects) {
  // Cleared before the early return, so the caller gets a defined count even without choice gates.
  rejects = 0;
  const OPT_LOAD_OPTIONS& opts = opt_load_options();
  const std::vector<CDB_SGATE_OPERATOR*> gates = choice_gates_of(netlist);
  // The force option lets the pass go on without gates, which still builds the delay model or runs
  // the timing analysis. The return value remains false in that case.
  if (gates.empty() && !opts.m_dazo_force_choice) {
    opt_debug("Skip choice-making because there are no choice gates");
    return false;
  }
  // The netlist must not have a set yet, as this one would replace it. It is created before the
  // check for the speed vote, which looks at the same pointer.
  if (opts.m_tds_dazo_create_high_speed_regs) {
    DAZO_ASSERT(netlist->get_high_speed_registers() == 0, "netlist->get_high_speed_registers() == 0");
    netlist->set_high_speed_registers(new CDB_SGATE_HIGH_SPEED_REGISTERS());
  }
  bool speed_vote = opts.m_dazo_delay_choices_for_high_speed_regs;
  if (speed_vote && !netlist->get_high_speed_registers()) {
    speed_vote = false;
    opt_debug("Can't make delay choices because high-s_speed register set doesn't exist. Is Timing-driven synthesis off?");
  }
  g_opt_dazo_choice_verbose = cfg_is_on("opt_dazo_choice_verbose", false);
  DAZO_RUN run;
  run.m_netlist = netlist;
  // A flag bit borrowed for this run. It has to be cleared from all outputs before it is given
  // back at the end.
  run.m_destroy_flag = netlist->get_dyn_flag_manager().create_flag("silently_destroy");

  // Stays null unless the delay model is built; this function owns it and deletes it after the
  // last vote.
  SUTIL_DELAY_EXPERT* expert = nullptr;
  int max_delay = 0, lut_delay = 1, threshold_delay = 0;
  // Shared by the speed vote, the plain delay vote and the fallback after a failed timing
  // analysis. It fills the delays that the votes take as arguments, so it must run before the gate
  // loop.
  auto build_estimator = [&] {
    const char* mode = opts.m_dazo_choice_always_pick_dazo ? "always dazo"
                       : opts.m_dazo_choice_balanced_off ? "s_speed"
                                                         : "balanced";
    tag_it(14, 0, mode);
    opt_debug("DAZO Choice is using %s delay model", opts.m_dazo_choice_mls_delay_off ? "Ostrel's" : "MLS");
    opt_debug("Dazo Choice is in %s mode", mode);
    auto* model = new SUTIL_DELAY_MODEL_BVA(sutil_get_fanin_delay, opts.m_dazo_choice_mls_delay_off);
    expert = new SUTIL_DELAY_EXPERT(sutil_set_fanin_delay, sutil_set_fanout_delay, sutil_get_fanin_delay,
                                    sutil_get_fanout_delay, 16, 32, 64, 128, model, 2);
    expert->set_netlist(netlist);
    // The order matters: preparation comes before the computation, and the expert's fanin and
    // fanout delays are usable for the votes only after that.
    expert->prepare_netlist_for_delay_analysis();
    max_delay = expert->compute_all_delays(true);
    lut_delay = model->get_delay(CDB_SGATE_LUT_ENUM);
    // Nine tenths of the longest path: a maximum of 1000 gives a threshold of 900.
    threshold_delay = max_delay * 9 / 10;
    const double L = lut_delay > 0 ? lut_delay : 1;
    opt_debug("Max circuit delay = %d (%.1f LUTs), threshold delay = %d (%.1f). LUT delay = %d", max_delay,
              max_delay / L, threshold_delay, threshold_delay / L, lut_delay);
  };
  const std::string instance = hierarchy ? hierarchy->get_instance_name() : std::string();
  // At most one of these becomes true. If both stay false and there is no speed vote, the gate
  // loop takes side B throughout.
  bool use_timing = false, use_delay = false;
  SSC_TIMING_MAP timing_map;
  int threshold_slack = 0;
  if (speed_vote) {
    build_estimator();
  } else if (sutil_ssc_can_run_timing_analysis_in_dazo(facade, hierarchy)) {
    SSC_DUPLICATE_REGISTER_PAIRS pairs;
    // Has to precede the analysis, which would otherwise meet two registers under one name.
    name_duplicate_registers(run, gates, &pairs);
    int scratch = 0;
    const bool ok = sutil_ssc_perform_timing_analysis(facade, hierarchy, netlist, &timing_map, &pairs, &scratch,
                                                      nullptr, true, nullptr, opts.m_tds_dazo_relaxed_slacks);
    // Set whether or not the analysis succeeded, because the copies have been renamed either way
    // and a winning copy must get its name back.
    run.m_had_pairs = !pairs.empty();
    // Swapping with an empty temporary releases the pair list now, not at the end of the scope.
    SSC_DUPLICATE_REGISTER_PAIRS().swap(pairs);
    if (ok) {
      if (facade) facade->get_int_for_instance_name(instance);
      threshold_slack = cfg_get_int_value("opt_tds_dazo_threshold_slack", 1500);
      opt_debug("Timing-driven dazo choice is using threshold slack %d", threshold_slack);
      const char* relaxed = opts.m_tds_dazo_relaxed_slacks ? "Using" : "Not using";
      tag_it(13, threshold_slack, relaxed);
      opt_debug("DAZO choice is using timing info. Slack threshold = %d. %s relaxed slack", threshold_slack, relaxed);
      use_timing = true;
    } else if (facade && facade->get_int_for_instance_name(instance) == 35) {
      opt_debug("Can't run timing analysis in DAZO choice. Reverting to delay decision.");
      build_estimator();
      use_delay = true;
    } else {
      // No vote is enabled on this path, so side_a keeps its initial false and each gate resolves
      // to B.
      opt_debug("Can't run timing analysis in DAZO choice. Reverting to DAZO result.");
    }
  } else {
    build_estimator();
    use_delay = true;
  }
  DAZO_ASSERT(!use_timing || !use_delay, "!use_timing_info || !use_delay_info");

  CDB_SGATE_HIGH_SPEED_REGISTERS* high_speed = netlist->get_high_speed_registers();
  unsigned picked_a = 0, picked_b = 0;
  for (CDB_SGATE_OPERATOR* gate : gates) {
    const OPT_CHOICE_PORTS p = opt_choice_ports(gate);
    if (g_opt_dazo_choice_verbose) opt_debug("Choice gate %s has %d choice bits", debug_name(gate).c_str(), static_cast<int>(p.width));
    // B is the result whenever no vote runs.
    bool side_a = false;
    if (speed_vote)
      side_a = opt_dazo_register_speed_vote(netlist, gate, expert, lut_delay);
    else if (use_timing)
      side_a = opt_dazo_timing_vote(gate, timing_map, threshold_slack);
    else if (use_delay)
      side_a = opt_dazo_delay_vote(gate, expert, lut_delay, threshold_delay, max_delay);
    side_a ? ++picked_a : ++picked_b;
    bool mark_high_speed = false;
    // Only a timing vote can reject a bus. The delay and speed votes may also pick A but leave the
    // count at 0.
    if (use_timing && side_a && is_registered_bus(p)) {
      ++rejects;
      mark_high_speed = opts.m_tds_dazo_create_high_speed_regs;
    }
    // All bits follow the gate's decision, apart from those where apply_bit switches to a
    // constant.
    for (unsigned i = 0; i < p.width; ++i) apply_bit(run, gate, p, i, side_a, mark_high_speed ? high_speed : nullptr);
  }
  // Done before registers are destroyed and the netlist is swept, while the analysed nodes still
  // exist.
  if (expert) {
    expert->clean_up_after_delay_analysis();
    delete expert;
  }
  // Runs after the last gate, because a register that lost on one gate may have been chosen on
  // another.
  if (run.m_flagged > 0) remove_flagged_registers(run);
  // The flag leaves no meaning behind: registers that stayed lose it.
  for (CDB_SGATE_NODE* n : netlist->get_nodes())
    for (CDB_SGATE_OTERM* t : n->oterms())
      if (t) t->get_flag_ref() &= ~run.m_destroy_flag;
  // Follows the clearing loop above, so that the next user of this bit does not find stale marks.
  netlist->get_dyn_flag_manager().destroy_flag(run.m_destroy_flag);
  if (!gates.empty()) {
    // The choice gates have lost their readers by now, and the sweep takes them away along with
    // the unused logic of the losing sides.
    netlist->sweep();
    opt_debug("Make-dazo-choices picked A %d times and B %d times. Switched for constant %d times",
              static_cast<int>(picked_a), static_cast<int>(picked_b), static_cast<int>(run.m_switched));
    if (use_timing) opt_debug("Rejected %d registered buses", static_cast<int>(rejects));
  }
  if (opts.m_tds_dazo_create_high_speed_regs) {
    DAZO_ASSERT(netlist->get_high_speed_registers() != 0, "netlist->get_high_speed_registers() != 0");
    opt_debug("Created high-s_speed register set with %d names",
              static_cast<int>(netlist->get_high_speed_registers()->size()));
  }
  // Reports that gates were present, not that anything was decided for A. The force option alone
  // does not make it true.
  return !gates.empty();
}
