// vornakel-server's command line and environment: where it listens, where the
// results live (PostgreSQL named, else SQLite in the state folder systemd or
// XDG gives), and a one-line reason for anything it does not understand.

#include "server/server_options.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/scratch_dir.h"

namespace vornakel {
namespace {

// Reads `args` with `env` ("NAME=value") set and nothing else of ours.
bool read_with(std::vector<std::string> args, const std::vector<std::string>& env,
               ServerOptions& options, std::string& message) {
  // The environment belongs to the whole process, so what the shell or an earlier case set would
  // still be there. These four are cleared on every call, and what `env` sets stays set after the
  // return, until the next call.
  for (const char* name : {"PORT", "DATABASE_URL", "STATE_DIRECTORY", "XDG_STATE_HOME"})
    unsetenv(name);
  for (const std::string& e : env) {
    // Split at the first '=', so a value may hold more of them. An entry must have one.
    const std::size_t eq = e.find('=');
    setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
  }
  // The program's name takes argv[0]. It goes in before the pointers are gathered, since inserting
  // moves the strings and would leave earlier pointers stale.
  args.insert(args.begin(), "vornakel-server");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  // The closing null that argv needs; the count passed below is that of `args` and leaves it out.
  argv.push_back(nullptr);
  // Callers reuse one `options` for several reads; without the reset, port 9000 from one read
  // could pass for the result of the next.
  options = ServerOptions{};
  return read_server_options(static_cast<int>(args.size()), argv.data(), options, message);
}

TEST(ServerOptions, TheCommandLineWinsOverTheEnvironment) {
  ServerOptions o;
  std::string message;
  ASSERT_TRUE(read_with({}, {"PORT=9000", "DATABASE_URL=postgresql://db/wereld"}, o, message));
  EXPECT_EQ(o.settings.port, 9000);
  EXPECT_EQ(o.settings.store, "postgresql://db/wereld");
  // PORT is set again so that 9100 can only come from the command line winning.
  ASSERT_TRUE(read_with({"--poort", "9100", "--database", "dbname=x", "--controles", "3",
                         "--wachtrij", "0", "--verzoeken", "5", "--adres", "::1", "--stil"},
                        {"PORT=9000"}, o, message));
  EXPECT_EQ(o.settings.port, 9100);
  EXPECT_EQ(o.settings.store, "dbname=x");
  EXPECT_EQ(o.settings.checks, 3);
  EXPECT_EQ(o.settings.waiting, 0);
  EXPECT_EQ(o.settings.rate.per_second, 5);
  EXPECT_EQ(o.settings.address, "::1");
  EXPECT_FALSE(o.settings.log);
  // The checker beside the server by default.
  EXPECT_NE(o.checker.find("/vornakel-check"), std::string::npos);
  // The page from the folder given; none when it is given as "".
  ASSERT_TRUE(read_with({"--pagina", "/srv/pagina"}, {}, o, message));
  EXPECT_EQ(o.settings.site, "/srv/pagina");
  // An empty value is still a value; the option with nothing after it is refused, as the next test
  // shows.
  ASSERT_TRUE(read_with({"--pagina", ""}, {}, o, message));
  EXPECT_EQ(o.settings.site, "");
}

TEST(ServerOptions, AnythingNotUnderstoodIsSaidInOneLine) {
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> env;
    const char* message;
  } cases[] = {
      {{"--poort", "70000"}, {}, "--poort wil een getal van 0 tot 65535"},
      {{"--poort"}, {}, "--poort wil een getal van 0 tot 65535"},
      {{"--controles", "0"}, {}, "--controles wil een getal van 1 tot 256"},
      {{"--database"}, {}, "--database wil een waarde"},
      {{"--pagina"}, {}, "--pagina wil een waarde"},
      {{"--bla"}, {}, "onbekende optie --bla; zie vornakel-server --help"},
      {{}, {"PORT=http"}, "PORT is geen poort: http"},
  };
  for (const auto& c : cases) {
    ServerOptions o;
    std::string message;
    EXPECT_FALSE(read_with(c.args, c.env, o, message));
    // Compared whole, so a trailing newline or an extra word fails too.
    EXPECT_EQ(message, c.message);
  }
}

TEST(ServerOptions, SqliteLivesInTheStateFolderMadeForTheServerAlone) {
  ScratchDir dir;
  // In turn: the first folder of a colon-separated STATE_DIRECTORY, --map winning over
  // STATE_DIRECTORY with two levels still to be made, and XDG_STATE_HOME, the one that gets a
  // folder of the server's own added.
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string folder;
  } cases[] = {
      {{},
       {"STATE_DIRECTORY=" + dir.path() + "/systemd:" + dir.path() + "/other"},
       dir.path() + "/systemd"},
      {{"--map", dir.path() + "/a/b"}, {"STATE_DIRECTORY=/nope"}, dir.path() + "/a/b"},
      {{}, {"XDG_STATE_HOME=" + dir.path() + "/xdg"}, dir.path() + "/xdg/vornakel-server"},
  };
  for (const auto& c : cases) {
    ServerOptions o;
    std::string message;
    ASSERT_TRUE(read_with(c.args, c.env, o, message)) << message;
    // Resolving comes after reading and makes the folder, which the stat below relies on.
    ASSERT_TRUE(resolve_store(o, message)) << message;
    EXPECT_EQ(o.settings.store, c.folder + "/wereld.sqlite");
    struct stat st {};
    ASSERT_EQ(stat(c.folder.c_str(), &st), 0);
    // The mask drops the file type bits; 0700 leaves group and others nothing.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
  // A connection string needs no folder.
  ServerOptions o;
  std::string message;
  ASSERT_TRUE(read_with({"--database", "postgres://x/y"}, {}, o, message));
  EXPECT_TRUE(resolve_store(o, message));
  EXPECT_EQ(o.settings.store, "postgres://x/y");
}

}  // namespace
}  // namespace vornakel
