/*
 * Turns the helper's command words into process-wide settings and then serves one parallel section
 * over two named pipes. The words are all parsed before anything is applied, and the settings go
 * in a fixed order: ini files, -D settings, family, LUT size, project options and debug log. Only
 * then are the pipes opened and the script processing started. Errors up to that point give status
 * 2, while a pipe that fails to open or a failed run gives 1.
 */
#include "gwhost_helper.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "cmp_facade.h"
#include "gen_debug.h"
#include "opt_msgs.h"
#include "opt_root.h"
#include "plat_pipe.h"
#include "rtl_family_info.h"
#include "rtl_host_calls.h"
#include "sutil_parallel.h"

namespace {

struct HELPER_OPTIONS {
  // Stays -1 until --helper is given, which is how a missing number is told from helper 0.
  int m_helper = -1;
  int m_section = 0;
  std::string m_dir;
  std::string m_in_pipe;
  std::string m_out_pipe;
  std::vector<std::string> m_ini_files;
  std::vector<std::string> m_settings;
  std::vector<std::string> m_project_options;
  std::string m_family;
  std::string m_hierarchy = "top";
  std::string m_debug_log;
  int m_debug_level = 2;
  // 0 means no --lut-size was given; the option itself accepts 2 to 6.
  int m_lut_size = 0;
};

int helper_fail(const std::string& text) {
  std::fprintf(stderr, "gwhost parallel-helper: %s\n", text.c_str());
  return 2;
}

// Accepts a number only if it takes up the whole text and lies from low to high. Text too large
// for a long comes back from strtol as its limit, which the range test then refuses.
bool to_int(const char* text, int low, int high, int* value) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (!*text || *end || v < low || v > high) return false;
  *value = static_cast<int>(v);
  return true;
}

}  // namespace

int gwhost_run_helper(int argc, char** argv) {
  HELPER_OPTIONS o;
  for (int i = 0; i < argc; ++i) {
    const std::string key = argv[i];
    // Every option takes a value, so the words are read in pairs and a lone last word is an error.
    if (i + 1 >= argc) return helper_fail("option " + key + " needs a value");
    const char* value = argv[++i];
    bool good = true;
    // --ini, -D and -P collect their values in order; for the other options the last one given
    // counts.
    if (key == "--helper") good = to_int(value, 0, 9999, &o.m_helper);
    else if (key == "--section") good = to_int(value, 0, 1000000, &o.m_section);
    else if (key == "--partition-dir") o.m_dir = value;
    else if (key == "--in-pipe") o.m_in_pipe = value;
    else if (key == "--out-pipe") o.m_out_pipe = value;
    else if (key == "--ini") o.m_ini_files.push_back(value);
    else if (key == "-D") o.m_settings.push_back(value);
    else if (key == "-P") o.m_project_options.push_back(value);
    else if (key == "--family") o.m_family = value;
    else if (key == "--hierarchy") o.m_hierarchy = value;
    else if (key == "--debug-log") o.m_debug_log = value;
    else if (key == "--debug-level") good = to_int(value, 0, 9, &o.m_debug_level);
    else if (key == "--lut-size") good = to_int(value, 2, 6, &o.m_lut_size);
    else return helper_fail("unknown option " + key);
    if (!good) return helper_fail("bad value '" + std::string(value) + "' for " + key);
  }
  if (o.m_helper < 0 || o.m_dir.empty() || o.m_in_pipe.empty() || o.m_out_pipe.empty())
    return helper_fail("needs --helper, --partition-dir, --in-pipe and --out-pipe");

  std::string err;
  for (const std::string& f : o.m_ini_files)
    if (!cfg_load_ini_file(f.c_str(), &err)) return helper_fail(err);
  for (const std::string& s : o.m_settings)
    if (!cfg_parse_setting(s.c_str(), &err)) return helper_fail("-D " + s + ": " + err);
  CMP_FACADE_STANDIN facade(0, o.m_hierarchy);
  if (!o.m_family.empty()) {
    const RTL_FAMILY_TRAITS* fam = rtl_find_family_by_name(o.m_family.c_str());
    if (!fam) return helper_fail("unknown device family '" + o.m_family + "'");
    facade.set_device_family(fam->m_family);
    // A family without a LUT size of its own leaves the current maximum as it is.
    if (fam->m_lut_size) CDB_LUTMASK::max_num_inputs = fam->m_lut_size;
  }
  // This comes after the family so that an explicit size wins: a family size of 6 with --lut-size
  // 4 ends at 4.
  if (o.m_lut_size) CDB_LUTMASK::max_num_inputs = static_cast<unsigned>(o.m_lut_size);
  for (const std::string& p : o.m_project_options)
    if (!facade.parse_project_option(p.c_str(), &err)) return helper_fail("-P " + p + ": " + err);
  if (!o.m_debug_log.empty()) {
    if (!gen_debug_open(o.m_debug_log.c_str())) return helper_fail("cannot open debug log " + o.m_debug_log);
    gen_debug_set_level(o.m_debug_level);
  }

  sutil_parallel_set_partition_dir(o.m_dir);
  // Both pipes wait at most the main process's time limit, so a helper whose main process went
  // away ends by itself.
  PLAT_NAMED_PIPE in;
  PLAT_NAMED_PIPE out;
  in.set_time_limit_ms(sutil_parallel_helper_time_limit_ms());
  out.set_time_limit_ms(sutil_parallel_helper_time_limit_ms());
  // If the first pipe fails, the second is not tried, so err describes the first failure.
  if (!in.open(o.m_in_pipe, false, &err) || !out.open(o.m_out_pipe, true, &err)) {
    gen_debug_close();
    std::fprintf(stderr, "gwhost parallel-helper: %s\n", err.c_str());
    return 1;
  }
  opt_reread_load_options();
  BASEX_ELABORATE_INFO elab_info(facade.get_design_name());
  RTL_ROOT root;
  const bool ok = root.process_parallel_helper_script(&facade, &elab_info, o.m_helper, o.m_section, &in, &out);
  // The log is closed before the result is turned into the exit status, whether the run succeeded
  // or not.
  gen_debug_close();
  return ok ? 0 : 1;
}
