// Timing-driven LUT resynthesis: the export, the pass object and its pass-and-iteration loop.
#include "opt_fsyn_resyn.h"

#include <cstdarg>
#include <cstring>
#include <string>

#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "cmp_facade.h"
#include "gen_profiler.h"
#include "msg_internal_error.h"
#include "opt_msgs.h"
#include "rtl_host_calls.h"
#include "rtl_host_pending.h"
#include "sutil_tobrin.h"

namespace {

// Process-wide file counter of the timing-netlist dumps.
int g_ch_file_count = 0;

const char* const k_stars = "************************************************";

// The match is exact and the order of the list plays no part. The constructor reports an internal
// error for a family that is not listed here.
bool family_is_supported(unsigned family) {
  static const unsigned k_families[] = {15, 14, 6, 51, 30, 48, 8, 41, 50, 42, 31, 32, 44};
  for (unsigned f : k_families)
    if (f == family) return true;
  return false;
}

// The dump files are written in the working directory: the prefix must be a plain file name.
bool is_plain_file_name(const char* name) {
  // The checks run on the prefix before a counter is appended to it. "run1" passes, "../run1" and
  // "C:run1" fail on a separator or colon, and an empty or null name fails at once.
  if (!name || !*name || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  for (const char* p = name; *p; ++p)
    if (*p == '/' || *p == '\\' || *p == ':') return false;
  return true;
}

}  // namespace

void fsyn_debug(int level, const char* format, ...) {
  // The level is tested before any formatting, so a suppressed message costs only the argument
  // evaluation at the call.
  if (level > opt_load_options().m_fsyn_debug_level) return;
  char buffer[4096];
  va_list args;
  va_start(args, format);
  // Text beyond 4095 characters is cut off, not written past the buffer.
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  buffer[sizeof buffer - 1] = '\0';
  // The finished text goes through "%s" so that a percent sign inside it, from a name for
  // instance, is not read as a conversion.
  opt_debug("%s", buffer);
}

void opt_fsyn_resyn(CDB_SGATE_NETLIST* netlist, CDB_SGATE_HIERARCHY* hierarchy, CMP_FACADE* facade) {
  GEN_PROFILER profiler("OPT", "Very Early Fsyn", 2147483647, nullptr);
  WTL_PROFILER wtl_profiler("OPT", "opt_fsyn_resyn", -1, true);
  // The division works on LUTs of four or six inputs only; other sizes leave the netlist alone.
  const unsigned k = CDB_LUTMASK::max_num_inputs;
  // This test has to come before the pass object is built, because the constructor treats the same
  // sizes as an internal error instead of a reason to skip.
  if (k != 4 && k != 6) {
    fsyn_debug(0, "opt_fsyn_resyn: skipped, LUT size %u is neither 4 nor 6", k);
    return;
  }
  OPT_FSYN_RESYN resyn(facade, hierarchy, netlist);
  resyn.run();
}

// Settings are layered: member defaults, then values for the LUT size, then the aggressive set,
// then single ini keys. A later layer overrides an earlier one, so the order of these blocks
// matters.
OPT_FSYN_RESYN::OPT_FSYN_RESYN(CMP_FACADE* facade, CDB_SGATE_HIERARCHY* hierarchy, CDB_SGATE_NETLIST* netlist)
    : m_netlist(netlist), m_facade(facade), m_hierarchy(hierarchy) {
  fsyn_debug(100, "OPT_FSYN_RESYN Created.");
  // The null test comes first, since the family is read through the facade.
  if (!facade || !family_is_supported(facade->get_device_family()))
    MSG_INTERNAL_ERROR::report("Unexpected family", "OPT", __FILE__, __LINE__);
  const unsigned k = CDB_LUTMASK::max_num_inputs;
  if (k == 6) {
    m_num_data_ports = 6;
    m_area_threshold_end = 2;
    m_combine_iterations = false;
  } else if (k == 4) {
    m_num_data_ports = 4;
    m_area_threshold_end = 4;
    m_combine_iterations = true;
  } else {
    MSG_INTERNAL_ERROR::report("CDB_LUTMASK::max_num_inputs == 4", "OPT", __FILE__, __LINE__);
  }
  // With 4-input LUTs the final area threshold set above goes from 4 to 1 here, and with 6-input
  // LUTs from 2 to 1.
  if (cfg_is_on("opt_fsyn_aggressive_resyn", false)) {
    m_fraction_start = m_fraction_end = 1.0;
    m_min_sr_threshold = m_max_sr_threshold = 0.5;
    m_max_literals = 15000;
    m_area_threshold_start = m_area_threshold_end = 1;
  }
  // The current limit serves as the default, so without the key the value stays at 5000, or at
  // 15000 in aggressive mode, and no message appears.
  const int32_t literals = cfg_get_int_value("opt_fsyn_max_literals", m_max_literals);
  if (literals != m_max_literals) {
    m_max_literals = literals;
    fsyn_debug(0, "Changing max num literals to %d", literals);
  }
  // The key can only turn combining on; for 4-input LUTs it is already on and the key is not read.
  if (!m_combine_iterations) m_combine_iterations = cfg_is_on("opt_fsyn_combine_iterations", false);
  choose_timing_model();
  m_bdd_mgr = new BDD_WBDD_MGR(100, 50000, 1000, false, false);
  m_bdd_mgr->disable_reorder();
  m_div_data = new RESYN_DIV_DATA();
  m_cover_cache = new RESYN_COVER_CACHE();
  m_cover_cache->entries.resize(RESYN_COVER_CACHE_SIZE);
  // Each slot starts as a true statement, not as garbage: the constant false lies between the
  // bounds false and true, and needs 0 cubes and 0 literals.
  for (RESYN_COVER_ENTRY& e : m_cover_cache->entries) {
    e.lower = m_bdd_mgr->false_bdd();
    e.upper = m_bdd_mgr->true_bdd();
    e.cover = m_bdd_mgr->false_bdd();
  }
  if (cfg_is_on("fsyn_resyn_dump_dot", false)) {
    m_dot_file = std::fopen("resynth.dot", "w");
    // If the file cannot be opened, the buffer stays null as well, and the destructor copes with
    // both being null.
    if (m_dot_file) {
      m_dot_buffer = new char[10000];
      m_dot_cursor = m_dot_buffer;
      m_dot_buffer[0] = '\0';
    }
    m_dot_count = 0;
  }
}

OPT_FSYN_RESYN::~OPT_FSYN_RESYN() {
  if (m_dot_file) std::fclose(m_dot_file);
  delete[] m_dot_buffer;
  if (m_ch) {
    if (!(m_ch && m_ch_timing)) MSG_INTERNAL_ERROR::report("m_ch && m_ch_timing", "OPT", __FILE__, __LINE__);
    delete m_ch;
    delete m_ch_timing;
  }
  // The guard avoids a division by zero when no lookup took place. The result is a fraction, so 3
  // hits in 4 lookups print as 0.75.
  if (m_cache_lookups > 0)
    fsyn_debug(100, "cache hit: %.2f", static_cast<double>(m_cache_hits) / static_cast<double>(m_cache_lookups));
  // The cache, the division data and the variables hold BDD handles, so they are released before
  // the manager that owns the nodes, which goes last.
  delete m_cover_cache;
  delete m_div_data;
  delete m_fsyn_timing;
  for (RESYN_VAR* v : m_vars) delete v;
  m_vars.clear();
  m_var_set.clear();
  clear_iteration_records();
  delete m_bdd_mgr;
  fsyn_debug(100, "OPT_FSYN_RESYN Destroyed");
}

void OPT_FSYN_RESYN::dump_ch_file(const std::string& prefix) {
  // The counter outlives the pass object, so a second run in the same process continues the
  // numbering: opt_fsyn0, opt_fsyn1 and so on. It advances even when a dump fails.
  const std::string name = prefix + std::to_string(g_ch_file_count);
  opt_debug("opt_fsyn: Dumped CH file to %s", name.c_str());
  std::string error;
  if (!m_ch->dump_netlist(name.c_str(), m_netlist, m_facade->get_device_family(), &error))
    opt_debug("opt_fsyn: %s", error.c_str());
  ++g_ch_file_count;
}

void OPT_FSYN_RESYN::run() {
  const bool dump_netlist = cfg_is_on("opt_fsyn_dump_netlist", false);
  const bool dump_slack_ratios = cfg_is_on("opt_fsyn_dump_slack_ratios", false);
  const bool ch = cfg_is_on("opt_fsyn_ch", false);
  fsyn_debug(0, "Starting FSYN RESYN");
  if (dump_netlist) sutil_print_nodes(m_netlist, "Before FSYN resyn", nullptr);
  // The first analysis must precede the dumper setup and the stage delay below, as both read the
  // timing model.
  refresh_timing();
  std::string ch_prefix;
  if (ch) {
    opt_debug("opt_fsyn_resyn: Cobalt Heron is ON!");
    ch_prefix = cfg_get_value("opt_fsyn_ch_file");
    if (ch_prefix.empty()) {
      ch_prefix = "opt_fsyn";
    } else if (!is_plain_file_name(ch_prefix.c_str())) {
      opt_debug("opt_fsyn_resyn: opt_fsyn_ch_file \"%s\" is not a plain file name; using opt_fsyn", ch_prefix.c_str());
      ch_prefix = "opt_fsyn";
    }
    m_ch = new CSU_COBALT_HERON();
    if (!m_fsyn_timing) MSG_INTERNAL_ERROR::report("timing", "OPT", __FILE__, __LINE__);
    m_ch_timing = new OPT_FSYN_CH_TIMING_INFO(m_fsyn_timing);
    m_ch->attach_timing_info(m_ch_timing);
  }
  if (!m_fsyn_timing->m_lut_delay_valid) MSG_INTERNAL_ERROR::report("m_lut_delay_valid", "OPT", __FILE__, __LINE__);
  m_stage_delay = m_fsyn_timing->m_lut_delay;
  fsyn_debug(100, "stage delay is %d", static_cast<int>(m_stage_delay));

  bool changed = false;
  // The value -1 means not set. With the defaults there is one pass of up to three iterations, or
  // a single one when iterations are combined; m_max_iterations remains 3 in both cases.
  if (m_num_passes == -1) m_num_passes = 1;
  for (int32_t p = 0; p < m_num_passes; ++p) {
    m_pass = p;
    if (m_num_iterations == -1) m_num_iterations = 3;
    m_max_iterations = m_num_iterations;
    fsyn_debug(1, "Pass %d Parameters:", p);
    fsyn_debug(1, "NI: %d", m_num_iterations);
    tag_it(56, m_num_iterations);
    const int32_t n = m_combine_iterations ? 1 : m_max_iterations;
    bool end_pass = false;
    for (int32_t i = 0; i < n && !end_pass; ++i) {
      m_iteration = i;
      const std::string skip_key = "opt_fsyn_skip_iter_" + std::to_string(i);
      // A skipped iteration leaves before the refresh, so edits made earlier still get their new
      // analysis in the next iteration that runs.
      if (cfg_is_on(skip_key.c_str(), false)) {
        fsyn_debug(0, "FSYN RESYN skipping iteration %d by INI", i);
        continue;
      }
      // Until something has changed, the analysis made before the loop is still valid and is
      // reused.
      if (changed) refresh_timing();
      if (dump_slack_ratios) {
        opt_debug("Slack ratios at the beginning of pass %d - iteration %d", p, i);
        opt_fsyn_write_slack_ratios(m_netlist, m_fsyn_timing);
      }
      // The refresh may have replaced the model: the dumper reads the one in use.
      if (m_ch) {
        m_ch_timing->m_fsyn_timing = m_fsyn_timing;
        dump_ch_file(ch_prefix);
      }
      fsyn_debug(1, "%s", k_stars);
      fsyn_debug(1, "FSYN RESYN running Pass %d Iter %d", p, i);
      fsyn_debug(1, "%s", k_stars);
      const int32_t ops = do_iter();
      if (dump_netlist) {
        const std::string title = "After pass " + std::to_string(p) + " iter " + std::to_string(i);
        sutil_print_nodes(m_netlist, title.c_str(), nullptr);
      }
      fsyn_debug(0, "do_iter: alg=%s, pass=%d, iter=%d, ops=%d", "RESYN", p, i, ops);
      if (ops > 0) {
        // Sweeping first removes replaced logic, whose leftover loads could otherwise hide that a
        // LUT has just one fan-out and keep it from being merged.
        m_netlist->sweep();
        opt_fsyn_collapse_luts_into_fanouts(m_netlist);
        changed = true;
      } else {
        // Without a new implementation the netlist is as it was, so the remaining iterations of
        // this pass are dropped; a further pass would still start.
        end_pass = true;
      }
      fsyn_debug(1, "Algorithm FSYN RESYN end of pass %d iter %d (ops %d) %s", p, i, ops,
                 end_pass ? "TERMINATE" : "CONTINUE");
      fsyn_debug(1, "%s", k_stars);
    }
    fsyn_debug(1, "Pass %d is terminated", p);
  }
  // The last edits have made the slacks stale, but the extra analysis is run only if a dump will
  // read it.
  if (changed && (dump_slack_ratios || m_ch)) {
    opt_debug("Running timing analysis to get final slack ratios");
    refresh_timing();
    if (dump_slack_ratios) {
      opt_debug("Slack ratios at the end");
      opt_fsyn_write_slack_ratios(m_netlist, m_fsyn_timing);
    }
    if (m_ch) {
      m_ch_timing->m_fsyn_timing = m_fsyn_timing;
      dump_ch_file(ch_prefix);
    }
  }
  fsyn_debug(0, "Exitting FSYN RESYN");
}
