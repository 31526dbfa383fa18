// A game in a room: its deals come from the room's seed, whatever the clock
// says, at the room's level; its replay keeps the seed (format 3) and checks
// out; a game outside a room keeps format 2.

#include <gtest/gtest.h>

#include <algorithm>

#include "app/replay_play.h"
#include "console/replay/replay_format.h"
#include "support/room_games.h"

namespace vornakel {
namespace {

ReplayHeader header_of(const std::vector<std::uint8_t>& file) {
  ReplayHeader header;
  ReplayEvents events;
  EXPECT_EQ(replay_decode(file.data(), file.size(), header, events), ReplayFault::none);
  return header;
}

TEST(RoomGame, TheSameSeedDealsTheSamePiecesAtAnyTimeAndLayout) {
  struct Case {
    const char* what;
    int hours, minutes, rows, cols;
    bool random_mode;
  };
  const Case cases[] = {
      {"wide, morning", 9, 14, 25, 80, false},
      {"wide, evening", 21, 3, 25, 80, false},
      {"narrow window", 13, 59, 18, 40, false},
  };
  // Dropped where they appear, the pieces end a game after a few; the narrow
  // well's sooner, so the pieces both saw are compared.
  const RoomGame first = play_room_game(4242, 2, 2, 8, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RoomGame other = play_room_game(4242, 2, 2, c.hours, c.minutes, c.rows, c.cols);
    const std::size_t both = std::min(first.colours.size(), other.colours.size());
    ASSERT_GE(both, 5u);
    EXPECT_EQ(std::vector<int>(other.colours.begin(), other.colours.begin() + both),
              std::vector<int>(first.colours.begin(), first.colours.begin() + both));
  }
  // Random mode draws from the same seed too: the same shapes for both.
  const RoomGame random_a = play_room_game(99, 0, 0, 10, 0, 25, 80, 15, true);
  const RoomGame random_b = play_room_game(99, 0, 0, 17, 30, 25, 80, 15, true);
  EXPECT_EQ(random_a.colours, random_b.colours);
  EXPECT_NE(std::count(random_a.colours.begin(), random_a.colours.end(), 15), 0);
}

TEST(RoomGame, AnotherSeedDealsOtherPieces) {
  const RoomGame a = play_room_game(1, 0, 0, 8, 0, 25, 80, 15);
  const RoomGame b = play_room_game(2, 0, 0, 8, 0, 25, 80, 15);
  EXPECT_NE(a.colours, b.colours);
}

TEST(RoomGame, TheRoomsLevelWinsOverTheOneTyped) {
  const RoomGame game = play_room_game(7, 6, 1, 8, 0);
  ASSERT_TRUE(game.by_itself);
  const ReplayHeader h = header_of(game.file);
  EXPECT_EQ(h.game.level, 6);
}

TEST(RoomGame, ItsReplayKeepsTheSeedAndChecksOut) {
  const RoomGame game = play_room_game(0xDEADBEEFu, 3, 3, 12, 30);
  ASSERT_TRUE(game.by_itself);
  ASSERT_FALSE(game.file.empty());
  EXPECT_EQ(game.file[4], replay_room_format_version);
  const ReplayHeader h = header_of(game.file);
  EXPECT_EQ(h.game.room_seed, 0xDEADBEEFLL);
  EXPECT_EQ(h.score, game.score);

  LoadedReplay loaded;
  std::string why;
  ASSERT_TRUE(load_replay_bytes(game.file, loaded, why)) << why;
  const ReplayOutcome outcome = check_replay(loaded);
  EXPECT_TRUE(outcome_matches(loaded, outcome));

  // The same file with another seed is another game: it does not check out.
  std::vector<ReplayRecord> records;
  RecordReader reader(loaded.events);
  for (ReplayRecord r; reader.next(r);) records.push_back(r);
  ReplayHeader forged = h;
  forged.game.room_seed = 0xDEADBEEEu;
  LoadedReplay other;
  ASSERT_TRUE(load_replay_bytes(replay_encode(forged, records), other, why)) << why;
  EXPECT_FALSE(outcome_matches(other, check_replay(other)));
}

TEST(RoomGame, AGameOutsideARoomIsWrittenInFormatTwo) {
  ReplayHeader h;
  h.game_version = "1.1";
  h.build = "test";
  h.game.name = "Ann";
  const std::vector<std::uint8_t> file = replay_encode(h, {});
  ASSERT_GT(file.size(), 5u);
  EXPECT_EQ(file[4], replay_format_version);
  ReplayHeader back;
  ReplayEvents events;
  ASSERT_EQ(replay_decode(file.data(), file.size(), back, events), ReplayFault::none);
  EXPECT_EQ(back.game.room_seed, -1);

  // A seed beyond 32 bits is no room's: the file is damaged.
  ReplayHeader room = h;
  room.game.room_seed = 0x100000000LL;
  const std::vector<std::uint8_t> wide = replay_encode(room, {});
  EXPECT_EQ(replay_decode(wide.data(), wide.size(), back, events), ReplayFault::damaged);
}

}  // namespace
}  // namespace vornakel
