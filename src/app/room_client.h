#pragma once
// The game in a room (--samen URL/KAMER): the console in front of the
// terminal (behind the recorder, which never sees any of this) looks at the
// room's connection whenever the game waits, sends the game's standing, its
// events so far and its screen for watchers, and shows the others in the parts
// of the screen the layout leaves free. Its waits last as the terminal's would,
// but are looked into every 50 ms, so that a change in the room is on screen
// within that. The room's start pause and start come through GameRoom.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/recording.h"
#include "app/replay_files.h"
#include "app/room_link.h"
#include "app/room_panel.h"
#include "console/forwarding_console.h"
#include "console/replay/recording_console.h"
#include "console/replay/screen_rows.h"
#include "game/game_loop.h"

namespace vornakel {

class RoomConsole : public ForwardingConsole, public GameRoom {
 public:
  RoomConsole(ConsoleBackend& inner, RoomLink link);
  ~RoomConsole() override;
  RoomConsole(const RoomConsole&) = delete;
  RoomConsole& operator=(const RoomConsole&) = delete;

  // The recorder in front, whose game so far is sent as it goes.
  void set_recorder(RecordingConsole* recorder) { recorder_ = recorder; }
  // A game starts (as GameRecording saw it) or has ended with its whole replay.
  void game_started(const GameStart& start, std::int64_t started);
  void game_ended(const std::vector<std::uint8_t>& file, bool by_itself);
  // Why the room would not have the player, when it said so.
  const std::string& refusal() const { return refusal_; }
  // Waits up to `ms` for what is owed to reach the connection's child.
  void finish(int ms);

  // GameRoom: the join, the "klaar", and the wait for the start.
  void enter(char level_text) override;
  bool gather(char& level_text, std::uint32_t& seed) override;

  void write_chars_attr(const std::uint8_t* ch, int n, int r, int c, std::uint8_t a) override;
  void write_chars(const std::uint8_t* ch, int n, int r, int c) override;
  void write_cells(const std::uint8_t* cells, int n, int r, int c) override;
  // At "Druk toets", a start that came (the countdown ended) is a key of its own.
  bool key_peek() override { return start_key() || inner_.key_peek(); }
  bool key_read(KeyStroke& k) override;
  bool key_coming() override { return start_key() || inner_.key_coming(); }
  // Looks at the room before and during every wait.
  void sleep_ms(int ms) override;
  void quiet_until(const TimeOfDay& t) override;
  // Not passed on: the room is looked at between steps of every sleep, so the
  // terminal is never told it may sleep through a wait.
  void wait_for_key(const TimeOfDay* until) override { (void)until; }

 private:
  // Reads what the connection said, sends what the game owes, redraws the panel.
  void look();
  void on_message(const std::string& line);
  void say(const std::string& line);
  void flush_out();
  void send_progress(bool force);
  void draw_panel();
  void note_write(int row, int col, int count);
  bool start_key() const { return at_start_pause_ && started_; }

  RoomLink link_;
  RecordingConsole* recorder_ = nullptr;
  std::string in_;   // what the child said, not yet a whole line
  std::string out_;  // what the child is owed, not yet written
  RoomView view_;
  RoomView drawn_;
  bool panel_covered_ = true;  // the game wrote over the panel since it was drawn
  std::string refusal_;
  // The countdown going on, when the room said so.
  std::optional<std::chrono::steady_clock::time_point> countdown_end_;
  bool at_start_pause_ = false;  // the game waits at "Druk toets"
  // The start the room gave, once it came.
  bool started_ = false;
  std::uint32_t seed_ = 0;
  int level_ = 0;
  // The game going on in the room.
  bool in_game_ = false;
  GameStart start_;
  std::int64_t started_at_ = 0;
  std::int32_t sent_score_ = -1;
  int sent_level_ = -1;
  std::chrono::steady_clock::time_point last_progress_{};
  std::chrono::steady_clock::time_point last_screen_{};
  ScreenCells sent_screen_;  // the screen as last sent; none: the next goes whole
  bool watched_ = true;      // the room says someone watches this game
  bool rows_taken_ = false;  // the room takes changed rows (else whole screens only)
  std::optional<TimeOfDay> hint_;
};

// The game's recording in a room: each game kept as FileRecording keeps it,
// and the room told of its start and its whole replay.
class RoomRecording : public FileRecording {
 public:
  RoomRecording(RecordingConsole& console, RoomConsole& room)
      : FileRecording(console), room_(room) {}
  void game_starts() override;

 protected:
  void keep(const std::vector<std::uint8_t>& file, bool by_itself, std::int32_t score) override;

 private:
  RoomConsole& room_;
};

}  // namespace vornakel
