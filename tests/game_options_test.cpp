// The player's options: --muis and --geluid on the command line, VORNAKEL_MUIS
// and VORNAKEL_GELUID in the environment, the command line winning, and a
// Dutch message for what is not understood.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/options.h"

namespace vornakel {
namespace {

// Holds what one read_options call left behind, its return value included, so that a test can
// still check it after the argument strings and the environment settings are gone.
struct Outcome {
  bool ok = false;
  Options options;
  std::string message;
};

// Runs read_options as main would, with both variables set or unset beforehand and unset
// afterwards, so no case sees the settings of the shell or of the case before it. A null pointer
// means the variable is absent, while "" sets it to an empty value; the tests need that
// difference.
Outcome read(std::vector<std::string> args, const char* muis = nullptr,
             const char* geluid = nullptr) {
  if (muis)
    ::setenv("VORNAKEL_MUIS", muis, 1);
  else
    ::unsetenv("VORNAKEL_MUIS");
  if (geluid)
    ::setenv("VORNAKEL_GELUID", geluid, 1);
  else
    ::unsetenv("VORNAKEL_GELUID");
  args.insert(args.begin(), "vornakel");
  // The pointers are taken after the program name is inserted, because the insertion can move the
  // strings. From here on args must not change.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  // The closing null is not part of the count passed on: {"--geluid", "bel"} gives a count of 3
  // and four pointers.
  argv.push_back(nullptr);
  Outcome out;
  out.ok = read_options(static_cast<int>(args.size()), argv.data(), out.options, out.message);
  ::unsetenv("VORNAKEL_MUIS");
  ::unsetenv("VORNAKEL_GELUID");
  return out;
}

TEST(Options, WhatThePlayerCanAskFor) {
  struct Case {
    std::vector<std::string> args;
    const char* muis;
    const char* geluid;
    bool mouse;
    SoundChoice sound;
  };
  // Both spellings of a value occur, joined with = and as the next argument. When an option is
  // repeated the last one counts, so toon followed by uit gives off.
  const Case cases[] = {
      {{}, nullptr, nullptr, false, SoundChoice::usual},
      {{"--muis"}, nullptr, nullptr, true, SoundChoice::usual},
      {{"--geluid=toon"}, nullptr, nullptr, false, SoundChoice::tone},
      {{"--geluid", "bel"}, nullptr, nullptr, false, SoundChoice::bell},
      {{"--geluid=uit", "--muis"}, nullptr, nullptr, true, SoundChoice::off},
      {{"--geluid=toon", "--geluid=uit"}, nullptr, nullptr, false, SoundChoice::off},
      {{}, "1", "toon", true, SoundChoice::tone},
      {{}, "0", "uit", false, SoundChoice::off},
      {{}, "", "", false, SoundChoice::usual},  // empty counts as not set
      {{"--muis", "--geluid=bel"}, "0", "toon", true, SoundChoice::bell},  // the line wins
  };
  for (const Case& c : cases) {
    std::string what;
    for (const std::string& a : c.args) what += a + " ";
    SCOPED_TRACE(what);
    const Outcome out = read(c.args, c.muis, c.geluid);
    // A failed read ends the test here, as comparing its options would only add noise to the
    // message.
    ASSERT_TRUE(out.ok) << out.message;
    EXPECT_EQ(out.options.mouse, c.mouse);
    EXPECT_EQ(out.options.sound, c.sound);
  }
}

TEST(Options, ActionsAndTheFirstLevel) {
  struct Case {
    std::vector<std::string> args;
    Action action;
    char first_level;
  };
  // The level is kept as a digit character, not a number, and '0' is expected when no level is
  // given. A short option takes its value attached (-l9) or separate (-l 7).
  const Case cases[] = {
      {{}, Action::play, '0'},
      {{"-h"}, Action::help, '0'},
      {{"--help"}, Action::help, '0'},
      {{"-V"}, Action::version, '0'},
      {{"--version"}, Action::version, '0'},
      {{"-s"}, Action::scores, '0'},
      {{"--scores"}, Action::scores, '0'},
      {{"-l", "7"}, Action::play, '7'},
      {{"-l9"}, Action::play, '9'},
      {{"--level=0", "--muis"}, Action::play, '0'},
      {{"--level", "3"}, Action::play, '3'},
  };
  for (const Case& c : cases) {
    std::string what;
    for (const std::string& a : c.args) what += a + " ";
    SCOPED_TRACE(what);
    const Outcome out = read(c.args);
    ASSERT_TRUE(out.ok) << out.message;
    EXPECT_EQ(out.options.action, c.action);
    EXPECT_EQ(out.options.first_level, c.first_level);
  }
}

TEST(Options, UsageFitsAScreenOf80By24) {
  const std::string usage = usage_text();
  int lines = 0;
  std::size_t start = 0;
  // Steps from newline to newline: for "ab\ncd\n" start goes 0, 3, 6 and two lines are counted.
  // The length leaves out the newline, so a line of exactly 80 characters passes.
  while (start < usage.size()) {
    const std::size_t end = usage.find('\n', start);
    // This must be fatal: npos + 1 wraps to 0, and the loop would start over without end.
    ASSERT_NE(end, std::string::npos) << "the last line has no newline";
    EXPECT_LE(end - start, 80u) << usage.substr(start, end - start);
    ++lines;
    start = end + 1;
  }
  EXPECT_LE(lines, 24);
  for (const char* named : {"--help", "--version", "--scores", "--level", "--muis", "--geluid",
                            "SCHERM", "ESCDELAY", "VORNAKEL_TOP", "vornakel.top", "P pauze"})
    EXPECT_NE(usage.find(named), std::string::npos) << named;
}

TEST(Options, WhatIsNotUnderstoodIsSaidInOneDutchLine) {
  struct Case {
    std::vector<std::string> args;
    const char* muis;
    const char* geluid;
    const char* said;
  };
  // The expected texts leave out the shared ending, which the comparison below adds. An error in
  // -l is reported under the long name --level.
  const Case cases[] = {
      {{"--geluid=hard"}, nullptr, nullptr, "--geluid kent toon, bel en uit, niet 'hard'"},
      {{"--geluid"}, nullptr, nullptr, "--geluid vraagt om toon, bel of uit"},
      {{"--muis=ja"}, nullptr, nullptr, "--muis neemt geen waarde: '--muis=ja'"},
      {{"--kat"}, nullptr, nullptr, "onbekende optie '--kat'"},
      {{"-x"}, nullptr, nullptr, "onbekende optie '-x'"},
      {{"spel"}, nullptr, nullptr, "onverwacht argument 'spel'"},
      {{"-l", "10"}, nullptr, nullptr, "--level kent de nivo's 0 tot 9, niet '10'"},
      {{"--level=x"}, nullptr, nullptr, "--level kent de nivo's 0 tot 9, niet 'x'"},
      {{"-l"}, nullptr, nullptr, "--level vraagt om een nivo van 0 tot 9"},
      {{}, "ja", nullptr, "VORNAKEL_MUIS moet 0 of 1 zijn, niet 'ja'"},
      {{}, nullptr, "luid", "VORNAKEL_GELUID moet toon, bel of uit zijn, niet 'luid'"},
  };
  for (const Case& c : cases) {
    const Outcome out = read(c.args, c.muis, c.geluid);
    EXPECT_FALSE(out.ok) << c.said;
    EXPECT_EQ(out.message, std::string(c.said) + " (zie vornakel --help)");
  }
}

}  // namespace
}  // namespace vornakel
