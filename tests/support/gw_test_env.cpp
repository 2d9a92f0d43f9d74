/*
 * Keeps tests apart by setting process-wide state back to fixed values and by handing out files
 * and folders that do not clash. The reset writes some statics directly and calls the modules' own
 * reset functions for the rest, so new process-wide state needs a line there too.
 */
#include "gw_test_env.h"

#include <random>
#include <vector>

#include "plat_fs.h"

#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "dev_device.h"
#include "gen_debug.h"
#include "gen_profiler.h"
#include "map_lut.h"
#include "mls_interface.h"
#include "msg_service.h"
#include "opt_root.h"
#include "rtl_host_calls.h"
#include "sutil_netlist.h"
#include "sutil_parallel.h"
#include "sutil_rand.h"
#include "sutil_stats.h"

void gw_reset_host_state() {
  CDB_LUTMASK::max_num_inputs = 6;
  CDB_SGATE_WYSIWYG::s_use_true_wys_flow = false;
  cfg_reset();
  msg_reset();
  gen_profile_reset();
  sutil_rand_reset();
  sutil_reset_synthesized_names();
  rtl_host_calls_reset();
  MLS_INTERFACE::reset();
  MAP_LUT_ANNOTATOR::s_map_max_cutsize = 0;
  SUTIL_STATS::reset();
  opt_root_reset_process_flags();
  DMGR_UTILITY::reset_current_device();
  sutil_parallel_set_helper_program("");
  sutil_get_removed_reg_manager()->reset();
}

namespace {

// The named scratch files handed out; they are removed at exit, when their callers have closed them.
struct GW_SCRATCH_FILES {
  ~GW_SCRATCH_FILES() {
    // The error_code overload reports a failed removal without throwing, which a destructor must
    // not do.
    std::error_code ec;
    for (const std::string& p : m_paths) std::filesystem::remove(p, ec);
  }
  std::vector<std::string> m_paths;
};

}  // namespace

std::FILE* gw_scratch_file() {
  if (std::FILE* f = std::tmpfile()) return f;
  static GW_SCRATCH_FILES files;
  static unsigned next = 0;
  // The random stamp separates programs that share the temporary folder, and next separates files
  // within one: stamp 7 gives gw_scratch_7_0.log, then gw_scratch_7_1.log.
  static const unsigned stamp = std::random_device{}();
  const std::string path = ::testing::TempDir() + "gw_scratch_" + std::to_string(stamp) + "_" +
                           std::to_string(next++) + ".log";
  std::FILE* f = std::fopen(path.c_str(), "w+b");
  if (f) files.m_paths.push_back(path);
  return f;
}

void GW_TEST_ENVIRONMENT::SetUp() { gw_reset_host_state(); }

void GW_PRIVATE_DIR_TEST::SetUp() {
  m_old_dir = std::filesystem::current_path();
  m_dir = plat_make_temp_dir("gw_test_dir_");
  // A failure returns from SetUp here, before the current directory changes.
  ASSERT_FALSE(m_dir.empty());
  std::filesystem::current_path(m_dir);
}

void GW_PRIVATE_DIR_TEST::TearDown() {
  // Leave the directory before deleting it, since Windows refuses to remove a current directory.
  std::filesystem::current_path(m_old_dir);
  std::error_code ec;
  std::filesystem::remove_all(m_dir, ec);
}
