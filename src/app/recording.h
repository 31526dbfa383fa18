#pragma once
// Every game recorded: an observer of the games (game_loop.h) that starts the
// recording console's notes when a game's level is accepted and, when the game
// ends, makes its replay file, for the program to keep: the terminal's in the
// player's state folder, the web page's as a link.

#include <cstdint>
#include <vector>

#include "console/replay/recording_console.h"
#include "game/game_loop.h"

namespace vornakel {

class GameRecording : public GameObserver {
 public:
  explicit GameRecording(RecordingConsole& console) : console_(console) {}
  void game_starts() override;
  void game_ends(bool by_itself) override;

 protected:
  // A game has ended: `file` is its replay, empty when the game could not be
  // kept (it ran too long); `score` its final score.
  virtual void keep(const std::vector<std::uint8_t>& file, bool by_itself, std::int32_t score) = 0;

 private:
  RecordingConsole& console_;
  GameStart start_;           // the game's own start, taken when it started
  std::int64_t started_ = 0;  // when it started, in seconds since 1970
};

// The replay file of a game that `console` recorded, which started as `start`
// at `started` (seconds since 1970) and has just ended with `score`; empty when
// it could not be kept.
std::vector<std::uint8_t> replay_file_of(RecordingConsole& console, const GameStart& start,
                                         std::int64_t started, bool by_itself, std::int32_t score);

}  // namespace vornakel
