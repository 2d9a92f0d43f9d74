// The helper mode: partitions announced on a pipe run the parallel section and are written back;
// each one is answered; the loop ends on "Finished all partitions", after a partition marked as
// the last, or when no message comes; bad messages are internal errors that quote them as text.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cdb_netlist_io.h"
#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "cmp_facade.h"
#include "gw_debug_capture.h"
#include "gw_equiv.h"
#include "gw_parallel_design.h"
#include "mls_interface.h"
#include "msg_internal_error.h"
#include "opt_bdd.h"
#include "opt_root.h"
#include "opt_sorvik_resyn.h"
#include "plat_fs.h"
#include "plat_pipe.h"
#include "rtl_host_calls.h"
#include "sutil_parallel.h"

namespace {

// A pipe in memory: each queued message is one read; an empty queue reads as nothing.
class MEMORY_PIPE : public THR_NAMED_PIPE {
 public:
  std::deque<std::string> m_in;
  std::vector<std::string> m_out;
  int read(char* buffer, int max) override {
    if (m_in.empty()) return 0;
    std::string m = m_in.front();
    m_in.pop_front();
    const int n = std::min<int>(max, static_cast<int>(m.size()));
    std::copy(m.data(), m.data() + n, buffer);
    return n;
  }
  int write(const char* data, int length) override {
    m_out.emplace_back(data, length);
    return length;
  }
};

struct HELPER_CASE {
  const char* name;
  std::vector<std::string> messages;
  bool result;
  std::vector<int> ran;  // partitions written back, in order
  std::string internal_error;
};

class ParallelHelper : public ::testing::TestWithParam<HELPER_CASE> {
 protected:
  void SetUp() override {
    MLS_INTERFACE::reset();
    m_dir = plat_make_temp_dir("gw_helper_");
    ASSERT_FALSE(m_dir.empty());
    sutil_parallel_set_partition_dir(m_dir);
    for (int id : {3, 7}) {
      auto nl = cdb_read_netlist_string(gw_parallel_design(id == 3 ? 5 : 33), "p");
      nl->m_partition_id = id;
      cdb_write_netlist_file(nl.get(), sutil_parallel_partition_file("rtl", id));
      m_before[id] = std::move(nl);
    }
  }
  void TearDown() override {
    sutil_parallel_set_partition_dir("");
    std::filesystem::remove_all(m_dir);
    MLS_INTERFACE::reset();
  }
  std::string m_dir;
  std::unique_ptr<CDB_SGATE_NETLIST> m_before[8];
};

TEST_P(ParallelHelper, ServesThePipe) {
  const HELPER_CASE& c = GetParam();
  MEMORY_PIPE in, out;
  for (const std::string& m : c.messages) in.m_in.push_back(m);
  RTL_ROOT root;
  CMP_FACADE_STANDIN facade(6);
  std::string error;
  bool result = false;
  try {
    result = root.process_parallel_helper_script(&facade, nullptr, 5, 1, &in, &out);
  } catch (const MSG_INTERNAL_ERROR_EXCEPTION& e) {
    error = e.condition();
  }
  EXPECT_EQ(error, c.internal_error);
  if (!c.internal_error.empty()) return;
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(out.m_out, std::vector<std::string>(c.ran.size(), "Helper    5 is done"));
  for (int id : {3, 7}) {
    auto after = cdb_read_netlist_file(sutil_parallel_partition_file("rtl", id));
    const bool ran = std::find(c.ran.begin(), c.ran.end(), id) != c.ran.end();
    // A partition that ran was rewritten by the section and still computes what it computed.
    EXPECT_EQ(cdb_write_netlist_string(after.get()) != cdb_write_netlist_string(m_before[id].get()), ran) << id;
    EXPECT_TRUE(expect_same_function(*m_before[id], *after));
  }
}

const HELPER_CASE k_cases[] = {
    {"two_then_last", {"Partition    3 is ready", "Partition    7 is ready Finished", "never read"}, true, {3, 7}, ""},
    {"word_right_after_ready", {"Partition    7 is readyFinished"}, true, {7}, ""},
    {"finished_first", {"Finished all partitions", "Partition    3 is ready"}, true, {}, ""},
    {"finished_after_one", {"Partition    3 is ready", "Finished all partitions"}, true, {3}, ""},
    // No further message: partition 3 ran and was answered, then the helper stops.
    {"silent_after_one", {"Partition    3 is ready"}, false, {3}, ""},
    {"silent_from_the_start", {}, false, {}, ""},
    // A partition that cannot be read gets no answer and ends the loop.
    {"missing_partition", {"Partition    9 is ready", "Partition    3 is ready"}, false, {}, ""},
    {"negative_partition", {"Partition   -1 is ready"}, false, {}, "partition_id >= 0"},
    {"format_text_is_quoted", {"Hello %s%n%x"}, false, {}, "buffer actually reads as: Hello %s%n%x"},
    {"unparsable_partition", {"Partition 3 ready"}, false, {}, "buffer actually reads as: Partition 3 ready"},
    {"number_too_large", {"Partition 99999999999 is ready"}, false, {}, "buffer actually reads as: Partition 99999999999 is ready"},
    {"read_is_bounded", {std::string("Pa") + std::string(700, 'x')}, false, {},
     "buffer actually reads as: Pa" + std::string(510, 'x')},
};

INSTANTIATE_TEST_SUITE_P(Cases, ParallelHelper, ::testing::ValuesIn(k_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ParallelHelperPartition, OnePartitionByNumber) {
  const std::string dir = plat_make_temp_dir("gw_helper_one_");
  sutil_parallel_set_partition_dir(dir);
  auto nl = cdb_read_netlist_string(gw_parallel_design(32), "p");
  cdb_write_netlist_file(nl.get(), sutil_parallel_partition_file("rtl", 0));
  RTL_ROOT root;
  CMP_FACADE_STANDIN facade(6);
  EXPECT_TRUE(root.process_parallel_helper_script(&facade, nullptr, 0, 1));
  EXPECT_TRUE(cdb_sgate_synthesis_is_running_in_parallel());
  EXPECT_TRUE(expect_same_function(*nl, *cdb_read_netlist_file(sutil_parallel_partition_file("rtl", 0))));
  // No such partition, or no directory at all.
  EXPECT_FALSE(root.process_parallel_helper_script(&facade, nullptr, 1, 1));
  sutil_parallel_set_partition_dir("");
  EXPECT_FALSE(root.process_parallel_helper_script(&facade, nullptr, 0, 1));
  std::filesystem::remove_all(dir);
  MLS_INTERFACE::reset();
}

// A helper keeps the mark that synthesis runs in parallel for its whole life, so a pass that
// would run the mappers (which are not made thread-safe) skips, leaving the netlist as it is,
// instead of ending the process.
TEST(ParallelHelperPartition, MappingPassesSkipInAHelper) {
  const std::string dir = plat_make_temp_dir("gw_helper_map_");
  sutil_parallel_set_partition_dir(dir);
  auto part = cdb_read_netlist_string(gw_parallel_design(1), "p");
  cdb_write_netlist_file(part.get(), sutil_parallel_partition_file("rtl", 0));
  RTL_ROOT root;
  CMP_FACADE_STANDIN facade(30);
  ASSERT_TRUE(root.process_parallel_helper_script(&facade, nullptr, 0, 1));
  sutil_parallel_set_partition_dir("");
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(cdb_sgate_synthesis_is_running_in_parallel());

  cfg_set_value("ftm_carve", "on");
  cfg_set_value("ftm_subnet", "on");
  const std::string lut =
      "gwn 1\nnetlist \"t\"\ninput 1 \"a\"\ninput 2 \"b\"\ninput 3 \"c\"\ninput 4 \"d\"\n"
      "lut 10 mask=0x6996 : 1.0 2.0 3.0 4.0\noutput 20 \"o\" : 10.0\nend\n";
  struct PASS {
    const char* name;
    void (*run)(CDB_SGATE_NETLIST*, CMP_FACADE*);
  };
  for (const PASS& pass : {PASS{"Son of MUX LUT", opt_bdd_entry}, PASS{"Sorvik resynthesis", opt_sea_of_mux}}) {
    auto nl = cdb_read_netlist_string(lut, "t");
    const std::string before = cdb_write_netlist_string(nl.get());
    GW_DEBUG_CAPTURE capture(2);
    pass.run(nl.get(), &facade);
    EXPECT_TRUE(capture.has(std::string(pass.name) +
                            " skipped: synthesis runs in parallel and the mappers are not made thread-safe"))
        << pass.name;
    EXPECT_EQ(cdb_write_netlist_string(nl.get()), before) << pass.name;
  }
  MLS_INTERFACE::reset();
}

}  // namespace
