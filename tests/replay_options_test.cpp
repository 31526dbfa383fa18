// The replay options: --kijk and --controleer with their file, --geen-opname
// and VORNAKEL_OPNAME (the command line wins), named in the usage text, and a
// Dutch line for what is not understood.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/options.h"

namespace vornakel {
namespace {

// Feeds made-up command lines to the option parser inside the test process and compares the
// results with tables of expected values. Each row passes through one helper, which prepares the
// environment variable and the argument array, calls the parser and hands back its verdict,
// options and message together. The rows share only the process environment, which the helper sets
// before the call and clears after it. The last test looks at the usage text alone.
struct Outcome {
  bool ok = false;
  Options options;
  std::string message;
};

// A null `opname` means the variable is absent, while "" sets it to an empty value, so both cases
// can be tested.
Outcome read(std::vector<std::string> args, const char* opname = nullptr) {
  // Without the unset, a value inherited from the shell that runs the tests would change the rows
  // that expect none.
  if (opname != nullptr)
    ::setenv("VORNAKEL_OPNAME", opname, 1);
  else
    ::unsetenv("VORNAKEL_OPNAME");
  // Inserted before any pointer is taken, since the insertion moves the strings.
  args.insert(args.begin(), "vornakel");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  // The closing null is not counted in the argc passed below: {"--kijk", "a.opname"} gives argc 3
  // and four pointers.
  argv.push_back(nullptr);
  Outcome out;
  out.ok = read_options(static_cast<int>(args.size()), argv.data(), out.options, out.message);
  ::unsetenv("VORNAKEL_OPNAME");
  return out;
}

TEST(ReplayOptions, WatchCheckAndRecording) {
  struct Case {
    std::vector<std::string> args;
    const char* opname;
    Action action;
    std::string file;
    bool record;
  };
  // "--kijk=b c.opname" is a single argument, so its space belongs to the file name.
  const Case cases[] = {
      {{}, nullptr, Action::play, "", true},
      {{"--kijk", "a.opname"}, nullptr, Action::watch, "a.opname", true},
      {{"--kijk=b c.opname"}, nullptr, Action::watch, "b c.opname", true},
      {{"--controleer", "-"}, nullptr, Action::check, "-", true},
      {{"--geen-opname"}, nullptr, Action::play, "", false},
      {{}, "0", Action::play, "", false},
      {{}, "1", Action::play, "", true},
      {{}, "", Action::play, "", true},  // empty counts as not set
      {{"--geen-opname"}, "1", Action::play, "", false},
      {{"--kijk", "a", "--controleer", "b"}, nullptr, Action::check, "b", true},  // the last wins
  };
  for (const Case& c : cases) {
    std::string what;
    for (const std::string& a : c.args) what += a + " ";
    SCOPED_TRACE(what);
    const Outcome out = read(c.args, c.opname);
    ASSERT_TRUE(out.ok) << out.message;
    EXPECT_EQ(out.options.action, c.action);
    EXPECT_EQ(out.options.replay_file, c.file);
    EXPECT_EQ(out.options.record, c.record);
  }
}

TEST(ReplayOptions, WhatIsNotUnderstoodIsSaidInOneDutchLine) {
  struct Case {
    std::vector<std::string> args;
    const char* opname;
    const char* said;
  };
  const Case cases[] = {
      {{"--kijk"}, nullptr, "--kijk vraagt om het bestand van een opname (zie vornakel --help)"},
      {{"--controleer"},
       nullptr,
       "--controleer vraagt om het bestand van een opname (zie vornakel --help)"},
      {{"--geen-opname=ja"},
       nullptr,
       "--geen-opname neemt geen waarde: '--geen-opname=ja' (zie vornakel --help)"},
      {{}, "ja", "VORNAKEL_OPNAME moet 0 of 1 zijn, niet 'ja' (zie vornakel --help)"},
  };
  for (const Case& c : cases) {
    const Outcome out = read(c.args, c.opname);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.message, c.said);
  }
}

TEST(ReplayOptions, TheUsageNamesThem) {
  const std::string usage = usage_text();
  // Plain substring searches: "--controleer" must be followed by its placeholder, the other two
  // may stand anywhere.
  for (const char* named : {"--kijk", "--controleer BESTAND", "--geen-opname"})
    EXPECT_NE(usage.find(named), std::string::npos) << named;
}

}  // namespace
}  // namespace vornakel
