// The recorded corpus (tests/replay_corpus): games the game itself recorded,
// on the memory console and in the web page (by the page's clock, both of its
// layouts), which every build of the same rules version must play to the same
// end and score. A change that makes any of them take another course fails here until
// replay_rules_version is raised and the corpus recorded again with
// make_replay_corpus and the page's with web/record-page-corpus.mjs (which
// both refuse to replace the corpus of a rules version).

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/modules.h"
#include "app/replay_play.h"
#include "app/replay_start.h"
#include "support/recorded_games.h"
#include "support/scratch_dir.h"

namespace vornakel {
namespace {

const std::string corpus = std::string(VORNAKEL_SOURCE_DIR) + "/tests/replay_corpus";
const std::string prefix = "r" + std::to_string(replay_rules_version) + "-";

std::string plain_glyph(std::uint8_t c) { return std::string(1, static_cast<char>(c)); }

// The games the page recorded (web/record-page-corpus.mjs), after "r<rules>-".
constexpr const char* page_games[] = {
    "pagina-breed-nivo1-willekeurig-tabel",
    "pagina-smal-nivo6-weg-tabel",
    "pagina-breed-nivo8-escape",
};
constexpr char page_prefix[] = "pagina-";

TEST(ReplayCorpus, EveryRecordedGameOfTheseRulesChecksOut) {
  std::vector<std::string> expected;
  for (const GameToRecord& g : corpus_games()) expected.push_back(prefix + g.file + ".opname");
  for (const char* g : page_games) expected.push_back(prefix + g + ".opname");
  std::vector<std::string> present;
  for (const std::string& name : list_dir(corpus))
    if (name.rfind(prefix, 0) == 0) present.push_back(name);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(present, expected) << "the corpus of rules version " << replay_rules_version
                               << " is not whole: record it with make_replay_corpus " << corpus;
  for (const std::string& name : present) {
    SCOPED_TRACE(name);
    reset_all_modules();
    LoadedReplay replay;
    std::string why;
    ASSERT_TRUE(load_replay_file(corpus + "/" + name, replay, why, cell_glyph)) << why;
    const ReplayOutcome outcome = check_replay(replay);
    EXPECT_TRUE(outcome_matches(replay, outcome))
        << check_line(replay, outcome, plain_glyph)
        << "\nthis build plays a recorded game otherwise: raise replay_rules_version "
           "(src/app/replay_start.h) and record the corpus again with make_replay_corpus "
           "and web/record-page-corpus.mjs";
  }
}

TEST(ReplayCorpus, CoversBothLayoutsTheTerminalsClockAndBothEnds) {
  // Of the memory console's games and of the page's, each on its own.
  struct Cover {
    bool wide = false, narrow = false, drawn = false, as_asked = false, table = false,
         escape = false;
    int levels = 0;
  } game, page;
  for (const std::string& name : list_dir(corpus)) {
    if (name.rfind(prefix, 0) != 0) continue;
    LoadedReplay replay;
    std::string why;
    ASSERT_TRUE(load_replay_file(corpus + "/" + name, replay, why, cell_glyph)) << why;
    Cover& c = name.rfind(prefix + page_prefix, 0) == 0 ? page : game;
    (replay.header.game.cols_in_use >= 80 ? c.wide : c.narrow) = true;
    (replay.header.clock_rule == ClockRule::drawn ? c.drawn : c.as_asked) = true;
    (replay.header.reached_table ? c.table : c.escape) = true;
    c.levels |= 1 << replay.header.game.level;
  }
  EXPECT_TRUE(game.wide && game.narrow && game.drawn && game.table && game.escape);
  EXPECT_GE(__builtin_popcount(game.levels), 4);
  // The page's games, all by the page's clock (the terminal's rule).
  EXPECT_TRUE(page.wide && page.narrow && page.drawn && page.table && page.escape);
  EXPECT_FALSE(page.as_asked);
}

// Games played now, by this build, also check out: the corpus's recorder is
// the game's own.
TEST(ReplayCorpus, AGameRecordedNowChecksOut) {
  ScratchDir dir;
  const RecordedGame played = record_game(corpus_games()[2]);
  ASSERT_FALSE(played.file.empty());
  reset_all_modules();
  LoadedReplay replay;
  std::string why;
  ASSERT_TRUE(load_replay_bytes(played.file, replay, why)) << why;
  EXPECT_EQ(replay.header.rules, replay_rules_version);
  EXPECT_TRUE(outcome_matches(replay, check_replay(replay)));
}

}  // namespace
}  // namespace vornakel
