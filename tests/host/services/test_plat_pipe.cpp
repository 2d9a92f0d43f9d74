// The platform's named pipes and child processes: messages go both ways, every wait is bounded,
// a closed partner reads as nothing, and a child is always killed and reaped.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "plat_fs.h"
#include "plat_pipe.h"
#include "plat_proc.h"

namespace {

class PlatPipe : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = plat_make_temp_dir("gw_pipe_");
    ASSERT_FALSE(m_dir.empty());
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }
  std::string m_dir;
};

std::string read_text(PLAT_NAMED_PIPE& p) {
  char buffer[513];
  const int n = p.read(buffer, 512);
  return n > 0 ? std::string(buffer, n) : std::string();
}

TEST_F(PlatPipe, MessagesBothWaysAndBoundedReads) {
  const std::string name = PLAT_NAMED_PIPE::name_for(m_dir, "to_helper_0");
  const std::string back = PLAT_NAMED_PIPE::name_for(m_dir, "from_helper_0");
  PLAT_NAMED_PIPE to, from, helper_in, helper_out;
  std::string error;
  ASSERT_TRUE(to.create(name, &error)) << error;
  ASSERT_TRUE(from.create(back, &error)) << error;
  // A second maker of the same name is refused.
  PLAT_NAMED_PIPE again;
  EXPECT_FALSE(again.create(name, &error));
  for (PLAT_NAMED_PIPE* p : {&to, &from, &helper_in, &helper_out}) p->set_time_limit_ms(2000);
  ASSERT_TRUE(helper_in.open(name, false, &error)) << error;
  ASSERT_TRUE(helper_out.open(back, true, &error)) << error;

  const std::string message = "Partition    3 is ready";
  EXPECT_EQ(to.write(message.data(), static_cast<int>(message.size())), static_cast<int>(message.size()));
  EXPECT_EQ(read_text(helper_in), message);
  const std::string answer = "Helper    0 is done";
  EXPECT_EQ(helper_out.write(answer.data(), static_cast<int>(answer.size())), static_cast<int>(answer.size()));
  EXPECT_EQ(read_text(from), answer);

  // Nothing to read: the read ends at the time limit with nothing.
  from.set_time_limit_ms(50);
  char buffer[16];
  EXPECT_EQ(from.read(buffer, sizeof buffer), 0);
  EXPECT_TRUE(from.timed_out());

  // A read is bounded by its size; the rest of the message is the next read.
  const std::string longer(40, 'x');
  EXPECT_EQ(to.write(longer.data(), 40), 40);
  EXPECT_EQ(helper_in.read(buffer, sizeof buffer), static_cast<int>(sizeof buffer));
  EXPECT_EQ(helper_in.read(buffer, sizeof buffer), static_cast<int>(sizeof buffer));
  EXPECT_EQ(helper_in.read(buffer, sizeof buffer), 8);

  // The maker went: the reader sees the end at once, not the time limit.
  to.close();
  helper_in.set_time_limit_ms(5000);
  EXPECT_EQ(helper_in.read(buffer, sizeof buffer), 0);
  EXPECT_FALSE(helper_in.timed_out());
}

TEST_F(PlatPipe, OpeningAMissingPipeNamesIt) {
  const std::string name = PLAT_NAMED_PIPE::name_for(m_dir, "nobody");
  PLAT_NAMED_PIPE p;
  p.set_time_limit_ms(100);
  std::string error;
  EXPECT_FALSE(p.open(name, false, &error));
  EXPECT_NE(error.find(name), std::string::npos) << error;
  EXPECT_FALSE(p.is_open());
}

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(PlatPipe, ChildProcessesEndAndAreReaped) {
  const std::string out = m_dir + "/out.txt";
  std::string error;
  {
    PLAT_PROCESS p;
    ASSERT_TRUE(p.start({GW_TOOL, "--version"}, out, &error)) << error;
    EXPECT_GT(p.id(), 0);
    int status = -2;
    EXPECT_TRUE(p.wait(-1, &status));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(p.end_text(), "exited with status 0");
    EXPECT_NE(file_text(out).find("gwhost"), std::string::npos);
    EXPECT_FALSE(p.running());
  }
  {
    // A helper that waits for a message that never comes: it is stopped, not waited for.
    PLAT_NAMED_PIPE to, from;
    ASSERT_TRUE(to.create(PLAT_NAMED_PIPE::name_for(m_dir, "to"), &error)) << error;
    ASSERT_TRUE(from.create(PLAT_NAMED_PIPE::name_for(m_dir, "from"), &error)) << error;
    PLAT_PROCESS p;
    ASSERT_TRUE(p.start({GW_TOOL, "parallel-helper", "--helper", "0", "--partition-dir", m_dir, "--in-pipe",
                         PLAT_NAMED_PIPE::name_for(m_dir, "to"), "--out-pipe", PLAT_NAMED_PIPE::name_for(m_dir, "from"),
                         "-D", "prtl_helper_time_limit=600"},
                        out, &error))
        << error;
    int status = 0;
    EXPECT_FALSE(p.wait(200, &status));
    EXPECT_TRUE(p.running());
    EXPECT_TRUE(plat_has_child_processes());
    p.kill();
    EXPECT_FALSE(p.running());
    EXPECT_FALSE(plat_has_child_processes());
  }
  {
    // Going out of scope stops a child that still runs.
    PLAT_NAMED_PIPE to;
    ASSERT_TRUE(to.create(PLAT_NAMED_PIPE::name_for(m_dir, "to2"), &error)) << error;
    PLAT_PROCESS p;
    ASSERT_TRUE(p.start({GW_TOOL, "parallel-helper", "--helper", "0", "--partition-dir", m_dir, "--in-pipe",
                         PLAT_NAMED_PIPE::name_for(m_dir, "to2"), "--out-pipe", PLAT_NAMED_PIPE::name_for(m_dir, "to2"),
                         "-D", "prtl_helper_time_limit=600"},
                        out, &error))
        << error;
  }
  EXPECT_FALSE(plat_has_child_processes());
  // A program that does not exist does not start (on POSIX it starts and fails at once).
  PLAT_PROCESS missing;
  if (missing.start({m_dir + "/no_such_program"}, out, &error)) {
    int status = 0;
    EXPECT_TRUE(missing.wait(-1, &status));
    EXPECT_NE(status, 0);
  }
  EXPECT_FALSE(plat_has_child_processes());
}

}  // namespace

// Creating a probe file leaves nothing; a file marked for removal goes when SIGINT, SIGTERM or
// SIGHUP ends the process, which still dies of that signal; a forgotten mark removes nothing.
TEST_F(PlatPipe, TemporaryFileGoesWithTheSignalThatEndsTheProcess) {
  const std::string probe = m_dir + "/probe";
  EXPECT_TRUE(plat_try_create_file(probe));
  EXPECT_FALSE(std::filesystem::exists(probe));
  EXPECT_FALSE(plat_try_create_file(m_dir + "/none/probe"));
#ifndef _WIN32
  struct CASE {
    int signal_number;
    bool forget;
  } const cases[] = {{SIGINT, false}, {SIGTERM, false}, {SIGHUP, false}, {SIGTERM, true}};
  for (const CASE& c : cases) {
    const std::string path = m_dir + "/temp" + std::to_string(c.signal_number) + (c.forget ? "f" : "");
    std::ofstream(path) << "partial";
    const pid_t pid = ::fork();
    if (pid == 0) {
      plat_remove_on_signal(path);
      if (c.forget) plat_remove_on_signal("");
      ::raise(c.signal_number);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal_number) << c.signal_number;
    EXPECT_EQ(std::filesystem::exists(path), c.forget) << c.signal_number;
  }
#endif
}
