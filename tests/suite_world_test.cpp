// The world each suite runs in: a home folder and state folder of its own,
// whoever starts the suite, and a guard that ends everything a suite started
// (a tmux server, a shell loop in it) and removes that home once the suite has
// been killed outright, as a runner's timeout or a Ctrl+C would.
#include "support/suite_world.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>

#include "support/e2e_tmux.h"
#include "support/scratch_dir.h"

namespace vornakel {
namespace {

// Whether process `pid` still runs (a zombie that nobody reaps has ended).
bool running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const std::size_t after_name = line.rfind(')');
  return after_name != std::string::npos && after_name + 2 < line.size() &&
         line[after_name + 2] != 'Z';
}

TEST(SuiteWorld, TheHomeAndStateFolderAreTheSuitesOwn) {
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(std::string(home), suite_home());
  const passwd* player = ::getpwuid(::getuid());
  ASSERT_NE(player, nullptr);
  EXPECT_NE(std::string(home), std::string(player->pw_dir));
  const char* state = std::getenv("XDG_STATE_HOME");
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(std::string(state), std::string(home) + "/.local/state");
  struct stat st {};
  ASSERT_EQ(::stat(state, &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_uid, ::geteuid());
  EXPECT_EQ(std::getenv("VORNAKEL_TOP"), nullptr);
}

const std::string suite_to_kill = std::string(VORNAKEL_TEST_HELPERS_DIR) + "/suite_to_kill";

TEST(SuiteWorld, WhatAKilledSuiteStartedEndsWithIt) {
  ScratchDir dir;
  const pid_t suite = ::fork();
  ASSERT_GE(suite, 0);
  if (suite == 0) {
    ::execl(suite_to_kill.c_str(), suite_to_kill.c_str(), dir.path().c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const bool ready = e2e::eventually([] { return !e2e::read_file("ready").empty(); });
  const pid_t loop = std::atoi(e2e::read_file("loop").c_str());
  const pid_t server = std::atoi(e2e::read_file("server").c_str());
  const std::string home = e2e::read_file("home");
  const bool both_ran = loop > 0 && server > 0 && running(loop) && running(server);
  ::kill(suite, SIGKILL);
  ::waitpid(suite, nullptr, 0);
  ASSERT_TRUE(ready) << "the killed suite's part did not get going";
  ASSERT_TRUE(both_ran) << "loop " << loop << ", server " << server;
  EXPECT_TRUE(e2e::eventually([&] { return !running(loop) && !running(server); }))
      << "the loop or the tmux server outlived the suite";
  EXPECT_TRUE(e2e::eventually([&] { return ::access(home.c_str(), F_OK) != 0; }))
      << home << " outlived the suite";
}

}  // namespace
}  // namespace vornakel
