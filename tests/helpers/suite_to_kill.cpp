// A suite's world with something running in it, for the suite-world suite to
// kill outright: it enters the world as every suite does, starts a tmux
// server with a shell loop in it, notes the loop's and the server's pids and
// its home in the folder DIR (files loop, server, home, then ready), and
// waits to be killed.
//
//   suite_to_kill DIR

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "support/e2e_tmux.h"
#include "support/suite_world.h"

int main(int argc, char** argv) {
  using namespace vornakel;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  enter_suite_world();
  const std::string dir = argv[1];
  e2e::TmuxWindow window(
      80, 25, "echo $$ > loop.tmp && mv loop.tmp loop; while :; do sleep 0.02; done", dir);
  if (!e2e::eventually([&] { return !e2e::read_file(dir + "/loop").empty(); })) return 1;
  std::ofstream(dir + "/server") << window.tmux("display -p '#{pid}'");
  std::ofstream(dir + "/home") << suite_home();
  std::ofstream(dir + "/ready") << "1";
  for (;;) ::pause();
}
