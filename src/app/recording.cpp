/*
 * Makes a replay file out of one game: game_starts notes the start and the time before the console
 * begins recording, and game_ends builds the file from them and hands it to keep.
 */
#include "app/recording.h"

#include <ctime>

#include "app/replay_start.h"
#include "game/game_state.h"

namespace vornakel {

void GameRecording::game_starts() {
  start_ = game_start_now();
  started_ = static_cast<std::int64_t>(std::time(nullptr));
  console_.begin();
}

void GameRecording::game_ends(bool by_itself) {
  keep(replay_file_of(console_, start_, started_, by_itself, game.score), by_itself, game.score);
}

std::vector<std::uint8_t> replay_file_of(RecordingConsole& console, const GameStart& start,
                                         std::int64_t started, bool by_itself, std::int32_t score) {
  ReplayHeader header;
  std::vector<ReplayRecord> records;
  // This call fills in the console, the wakes and the records, so it comes before encoding; when
  // it fails the file is empty.
  if (!console.end(header.console, header.wakes, records)) return {};
  header.game_version = replay_game_version();
  header.build = replay_build();
  header.rules = replay_rules_version;
  header.started = started;
  header.reached_table = by_itself;
  header.score = score;
  header.clock_rule = console.rule();
  header.game = replay_start_of(start);
  std::vector<std::uint8_t> file = replay_encode(header, records);
  // One byte over the limit also gives an empty file, never a shortened one.
  if (file.size() > replay_max_file_size) return {};
  return file;
}

}  // namespace vornakel
