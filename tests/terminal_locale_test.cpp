// One rule for "this locale is UTF-8", for the terminal the game draws on and
// for every text the program prints: a locale the environment names as UTF-8
// is UTF-8 whether or not it is installed, LC_ALL before LC_CTYPE before LANG,
// and anything else is what the installed locale says. `vornakel --scores`
// shows a name as the game draws it.
#include "console/terminal/terminal_locale.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/terminal/terminal_console.h"
#include "support/score_tables.h"
#include "support/scratch_dir.h"

namespace vornakel {
namespace {

const std::string game = VORNAKEL_BINARY;

// A locale name no machine has installed.
constexpr const char* missing_utf8 = "xx_XX.UTF-8";

struct Environment {
  const char* lc_all;    // null: unset
  const char* lc_ctype;  // null: unset
  const char* lang;      // null: unset
};

void set_or_unset(const char* name, const char* value) {
  if (value != nullptr)
    ::setenv(name, value, 1);
  else
    ::unsetenv(name);
}

// What a fresh program decides in `env`: 1 when the terminal is drawn in UTF-8,
// 2 when the printed glyphs are UTF-8, both added; 100 when it could not tell.
int decided_in(const Environment& env) {
  const pid_t pid = fork();
  if (pid == 0) {
    set_or_unset("LC_ALL", env.lc_all);
    set_or_unset("LC_CTYPE", env.lc_ctype);
    set_or_unset("LANG", env.lang);
    std::setlocale(LC_CTYPE, "C");
    const bool printed_utf8 = text_glyphs()(0x82) == "\xc3\xa9";  // é
    std::setlocale(LC_CTYPE, "C");                                // as a program starts again
    int master = -1;
    int slave = -1;
    winsize size{25, 80, 0, 0};
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) _exit(100);
    TerminalConsole console;
    if (!console.open(slave, slave, "xterm-256color")) _exit(100);
    const bool drawn_utf8 = console.utf8();
    console.close();
    _exit((drawn_utf8 ? 1 : 0) + (printed_utf8 ? 2 : 0));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST(TerminalLocale, TheTerminalAndThePrintedTextFollowOneRule) {
  struct Case {
    const char* what;
    Environment env;
    bool utf8;
  };
  const Case cases[] = {
      {"LC_ALL names UTF-8, not installed", {missing_utf8, nullptr, nullptr}, true},
      {"LANG names utf8, not installed", {nullptr, nullptr, "xx_XX.utf8"}, true},
      {"LC_CTYPE names UTF-8, installed", {"", "C.UTF-8", "C"}, true},
      {"LC_ALL C before a UTF-8 LANG", {"C", nullptr, "C.UTF-8"}, false},
      {"POSIX", {"POSIX", nullptr, nullptr}, false},
      {"nothing set", {nullptr, nullptr, nullptr}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(decided_in(c.env), c.utf8 ? 3 : 0);
  }
}

// What `vornakel --scores` prints in the current directory with LC_ALL `locale`.
std::string scores_output(const std::string& locale) {
  const std::string command =
      "env -u VORNAKEL_TOP LANG= LC_CTYPE= LC_ALL=" + locale + " " + game + " --scores 2>&1";
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

TEST(TerminalLocale, TheScoresShowANameAsTheGameDrawsIt) {
  ScratchDir dir;
  write_bytes("vornakel.top", table_of({"JOS\x82"}));  // code page 437: é
  struct Case {
    const char* locale;
    const char* shown;
  };
  for (const Case& c :
       {Case{missing_utf8, "JOS\xc3\xa9"}, Case{"C.UTF-8", "JOS\xc3\xa9"}, Case{"C", "JOSe"}}) {
    SCOPED_TRACE(c.locale);
    const std::string out = scores_output(c.locale);
    EXPECT_NE(out.find(std::string("  1  ") + c.shown + " "), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace vornakel
