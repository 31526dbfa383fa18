#pragma once
// Replays for the server's suites: games the test player plays to the table
// on the memory console, recorded by the game itself, and the same files
// changed in one field and sealed again (a forged score, another name, another
// rules version), as someone who knows the format could. Header only.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/replay_play.h"
#include "app/replay_start.h"
#include "console/replay/replay_events.h"
#include "console/replay/replay_format.h"
#include "support/recorded_games.h"

namespace vornakel {

// A game dropped to the table on a narrow console, started `minutes_later`
// minutes after the corpus's (so each is another game) and typed as `name`.
inline std::vector<std::uint8_t> game_to_table(int minutes_later = 0,
                                               const std::string& name = "Cor") {
  GameToRecord g = corpus_games()[2];
  const int minutes = g.start.hours * 60 + g.start.minutes + minutes_later;
  g.start.hours = minutes / 60 % 24;
  g.start.minutes = minutes % 60;
  g.name = name;
  const RecordedGame played = record_game(g);
  EXPECT_TRUE(played.by_itself);
  return played.file;
}

// A game left with Escape.
inline std::vector<std::uint8_t> game_left_with_escape() {
  return record_game(corpus_games()[1]).file;
}

// `file` with its header changed by `change` and sealed again.
template <typename Change>
std::vector<std::uint8_t> resealed(const std::vector<std::uint8_t>& file, Change change) {
  ReplayHeader header;
  ReplayEvents events;
  EXPECT_EQ(replay_decode(file.data(), file.size(), header, events), ReplayFault::none);
  std::vector<ReplayRecord> records;
  RecordReader reader(events);
  for (ReplayRecord r; reader.next(r);) records.push_back(r);
  change(header);
  return replay_encode(header, records);
}

// The header of `file`.
inline ReplayHeader header_of(const std::vector<std::uint8_t>& file) {
  ReplayHeader header;
  ReplayEvents events;
  EXPECT_EQ(replay_decode(file.data(), file.size(), header, events), ReplayFault::none);
  return header;
}

// The start written in `file`.
inline std::int64_t started_of(const std::vector<std::uint8_t>& file) {
  return header_of(file).started;
}

}  // namespace vornakel
