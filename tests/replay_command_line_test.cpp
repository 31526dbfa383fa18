// --controleer and --kijk run for real on replay files: a whole replay is
// checked to its score (status 0) and a changed score is caught (status 1);
// every file that is no whole replay of this game and build, cut at every
// length, a bit flipped, another version, a huge count, no regular file, is said
// in one line with status 1, and nothing is written anywhere.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/modules.h"
#include "app/recording.h"
#include "app/replay_start.h"
#include "console/code_page.h"
#include "console/replay/recording_console.h"
#include "console/replay/replay_format.h"
#include "game/game_loop.h"
#include "support/child_process.h"
#include "support/game_player.h"
#include "support/scratch_dir.h"

namespace vornakel {
namespace {

const std::string game = VORNAKEL_BINARY;

// The game with `args` in `locale`, its state folder in ./state, standard input empty.
ChildResult run_game(const std::vector<std::string>& args, const char* locale = "C.UTF-8") {
  ChildRun run;
  run.args = {game};
  run.args.insert(run.args.end(), args.begin(), args.end());
  run.env = {{"XDG_STATE_HOME", "state"}, {"LC_ALL", locale}};
  return run_child(run);
}

class Keeper : public GameRecording {
 public:
  using GameRecording::GameRecording;
  std::vector<std::uint8_t> file;

 protected:
  void keep(const std::vector<std::uint8_t>& f, bool, std::int32_t) override { file = f; }
};

// A replay of a short game, dropped to the table by Ann at level 2.
std::vector<std::uint8_t> a_replay() {
  const ScratchDir table_dir;  // its score table apart from the test's folder
  reset_all_modules();
  GamePlayer player(25, 80, true);
  player.set_time(9, 30, 0, 0);
  player.style = GamePlayer::Style::drop_only;
  player.start_level = 2;
  for (const char c : std::string("Ann\r2\r")) player.add_char(static_cast<std::uint8_t>(c), 10);
  player.add_char(' ', 50);
  RecordingConsole recorder(player, ClockRule::as_asked);
  Keeper keeper(recorder);
  set_console_backend(&recorder);
  set_game_observer(&keeper);
  game_main();
  set_game_observer(nullptr);
  set_console_backend(nullptr);
  return keeper.file;
}

void write_file(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  write_bytes(name, bytes);
}

class ReplayCommandLine : public ::testing::Test {
 protected:
  ScratchDir dir;
};

TEST_F(ReplayCommandLine, AWholeReplayIsCheckedToItsScore) {
  const std::vector<std::uint8_t> file = a_replay();
  ASSERT_FALSE(file.empty());
  ReplayHeader header;
  ReplayEvents events;
  ASSERT_EQ(replay_decode(file.data(), file.size(), header, events), ReplayFault::none);
  write_file("ann.opname", file);
  const ChildResult run = run_game({"--controleer", "ann.opname"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.out, "Ann, nivo 2: score " + std::to_string(header.score) + ", zoals opgenomen\n");
  EXPECT_EQ(run.err, "");

  // The same game claiming a higher score: the checksum made right again.
  header.score += 10;
  std::vector<ReplayRecord> records;
  RecordReader reader(events);
  for (ReplayRecord r; reader.next(r);) records.push_back(r);
  write_file("forged.opname", replay_encode(header, records));
  const ChildResult forged = run_game({"--controleer", "forged.opname"});
  EXPECT_EQ(forged.status, 1);
  EXPECT_EQ(forged.out, "Ann, nivo 2: score " + std::to_string(header.score - 10) +
                            ", opgenomen is " + std::to_string(header.score) + ": klopt niet\n");
  EXPECT_EQ(list_dir("."), (std::vector<std::string>{"ann.opname", "forged.opname"}));
}

TEST_F(ReplayCommandLine, AFileThatIsNoReplayOfThisGameIsSaidInOneLine) {
  const std::vector<std::uint8_t> whole = a_replay();
  ASSERT_FALSE(whole.empty());
  struct Case {
    std::string what;
    std::vector<std::uint8_t> bytes;
    std::string said;
  };
  std::vector<Case> cases;
  for (std::size_t n = 0; n < whole.size(); ++n)
    cases.push_back({"cut at " + std::to_string(n),
                     {whole.begin(), whole.begin() + static_cast<long>(n)},
                     "de opname is afgebroken"});
  std::vector<std::uint8_t> flipped = whole;
  flipped[whole.size() / 2] ^= 0x10;
  cases.push_back({"a flipped bit", flipped, "de opname is beschadigd"});
  std::vector<std::uint8_t> other = whole;
  other[4] = 7;
  cases.push_back(
      {"another format", other, "een opname in een ander formaat; deze vornakel leest formaat 2"});
  cases.push_back({"another file", {'G', 'I', 'F', '8', '9', 'a'}, "geen opname van vornakel"});

  // A huge count, another rules version: each sealed with a right checksum.
  ReplayHeader header;
  ReplayEvents events;
  ASSERT_EQ(replay_decode(whole.data(), whole.size(), header, events), ReplayFault::none);
  std::vector<ReplayRecord> records;
  RecordReader reader(events);
  for (ReplayRecord r; reader.next(r);) records.push_back(r);
  ReplayHeader huge = header;
  huge.wakes = 0xFFFFFFFFu;
  cases.push_back(
      {"a huge count of waits", replay_encode(huge, records), "de opname is beschadigd"});
  ReplayHeader rules = header;
  rules.rules = replay_rules_version + 1;
  cases.push_back({"another rules version", replay_encode(rules, records),
                   "een opname van spelregels " + std::to_string(replay_rules_version + 1) +
                       " (vornakel " + header.game_version + ", bouw " + header.build +
                       "); deze vornakel speelt spelregels " +
                       std::to_string(replay_rules_version)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file("x.opname", c.bytes);
    for (const char* option : {"--controleer", "--kijk"}) {
      const ChildResult run = run_game({option, "x.opname"});
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, "vornakel: x.opname: " + c.said + "\n");
    }
  }
  // Nothing written: no state folder, no table, nothing beside the file.
  EXPECT_EQ(list_dir("."), (std::vector<std::string>{"x.opname"}));
}

// The lines of `text`, each decoded from UTF-8 into its characters (an invalid
// sequence gives U+FFFD).
std::vector<std::u32string> decoded_lines(const std::string& text) {
  std::vector<std::u32string> lines(1);
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<std::uint8_t>(text[i]);
    const int length = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
    if (length == 0 || i + static_cast<std::size_t>(length) > text.size()) {
      lines.back() += U'\uFFFD';
      ++i;
      continue;
    }
    char32_t c = length == 1 ? b : b & (0x7F >> length);
    for (int k = 1; k < length; ++k) c = c << 6 | (static_cast<std::uint8_t>(text[i + k]) & 0x3F);
    i += static_cast<std::size_t>(length);
    if (c == U'\n')
      lines.emplace_back();
    else
      lines.back() += c;
  }
  if (lines.back().empty()) lines.pop_back();
  return lines;
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// A replay's version and build are bytes from the file: every C0 byte, DEL
// and every C1 byte, and the sequences that would leave the alternate screen
// on, the cursor hidden and the window retitled. In the line that says the
// replay is of another game or build, each shows as the game draws it (UTF-8:
// the code page's glyphs; another locale: ASCII stand-ins): none reaches the
// terminal as a control.
TEST_F(ReplayCommandLine, TheLabelsOfAReplayNeverReachTheTerminalAsControls) {
  const std::vector<std::uint8_t> whole = a_replay();
  ASSERT_FALSE(whole.empty());
  ReplayHeader header;
  ReplayEvents events;
  ASSERT_EQ(replay_decode(whole.data(), whole.size(), header, events), ReplayFault::none);
  std::vector<ReplayRecord> records;
  RecordReader reader(events);
  for (ReplayRecord r; reader.next(r);) records.push_back(r);

  std::string c0_and_del;
  for (int b = 0; b < 32; ++b) c0_and_del += static_cast<char>(b);
  c0_and_del += '\x7f';
  std::string c1;
  for (int b = 0x80; b < 0xA0; ++b) c1 += static_cast<char>(b);
  const std::string sequences = "\x1b]0;X\x07\x1b[?1049h\x1b[?25l";
  struct Case {
    const char* what;
    bool version;  // the label is the game's version (else the build)
    std::string label;
  };
  const Case cases[] = {
      {"a version of every C0 byte and DEL", true, c0_and_del},
      {"a build of every C1 byte", false, c1},
      {"a build of terminal sequences", false, sequences},
      {"a version of terminal sequences", true, sequences},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_LE(c.label.size(), replay_max_label);
    // The labels are shown where the rules version differs.
    ReplayHeader h = header;
    h.rules = replay_rules_version + 1;
    (c.version ? h.game_version : h.build) = c.label;
    write_file("x.opname", replay_encode(h, records));
    const std::string rules_then = "een opname van spelregels " + std::to_string(h.rules);
    const std::string rules_now =
        "); deze vornakel speelt spelregels " + std::to_string(replay_rules_version);
    const std::string before = c.version
                                   ? rules_then + " (vornakel "
                                   : rules_then + " (vornakel " + header.game_version + ", bouw ";
    const std::string after = c.version ? ", bouw " + header.build + rules_now : rules_now;
    std::string glyphs;
    for (const char b : c.label) {
      const auto code = static_cast<std::uint8_t>(b);
      glyphs += code == 0 ? std::string(" ") : cp437_to_utf8(code);
    }
    for (const char* locale : {"C.UTF-8", "C"}) {
      for (const char* option : {"--controleer", "--kijk"}) {
        SCOPED_TRACE(std::string(locale) + " " + option);
        const ChildResult run = run_game({option, "x.opname"}, locale);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        const std::vector<std::u32string> lines = decoded_lines(run.err);
        ASSERT_EQ(lines.size(), 1u) << run.err;
        for (const char32_t ch : lines[0])
          EXPECT_FALSE(is_control(ch)) << "U+" << std::hex << static_cast<int>(ch);
        EXPECT_EQ(lines[0].find(U'\uFFFD'), std::u32string::npos);
        const std::string start = "vornakel: x.opname: " + before;
        ASSERT_EQ(run.err.rfind(start, 0), 0u) << run.err;
        ASSERT_GE(run.err.size(), start.size() + after.size() + 1) << run.err;
        EXPECT_EQ(run.err.substr(run.err.size() - after.size() - 1), after + "\n");
        const std::string shown =
            run.err.substr(start.size(), run.err.size() - start.size() - after.size() - 1);
        if (std::string(locale) == "C") {
          // One printable ASCII stand-in a byte.
          EXPECT_EQ(shown.size(), c.label.size());
          for (const char ch : shown) EXPECT_TRUE(ch >= 0x20 && ch <= 0x7E) << int(ch);
        } else {
          EXPECT_EQ(shown, glyphs);
        }
      }
    }
  }
  EXPECT_EQ(list_dir("."), (std::vector<std::string>{"x.opname"}));
}

TEST_F(ReplayCommandLine, APathThatIsNoRegularFileIsSaidInOneLine) {
  mkdir("folder", 0700);
  mkfifo("pipe", 0600);
  struct Case {
    const char* path;
    const char* said;
  };
  const Case cases[] = {
      {"missing.opname", "vornakel: missing.opname: bestaat niet\n"},
      {"folder", "vornakel: folder: geen gewoon bestand\n"},
      {"pipe", "vornakel: pipe: geen gewoon bestand\n"},  // and nothing waits for a writer
      {"/dev/zero", "vornakel: /dev/zero: geen gewoon bestand\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const ChildResult run = run_game({"--controleer", c.path});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.said);
  }
  EXPECT_EQ(list_dir("."), (std::vector<std::string>{"folder", "pipe"}));
}

}  // namespace
}  // namespace vornakel
