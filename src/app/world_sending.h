#pragma once
// Every finished game sent to the world table in the background, the game
// never waiting for it: the replay goes in a child process (which alone loads
// libcurl) and the verdict comes back through a pipe that the game looks at
// when it waits anyway. While the score table is still on screen the verdict
// is shown on its notice row ("Wereld: plaats 12 van 3.456"). A replay that
// could not be sent is kept in the player's state folder and sent at the next
// start. The console in front of the terminal does the looking; the recording
// in front of it never sees any of this.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/replay_files.h"
#include "app/world_notice.h"
#include "console/console.h"

namespace vornakel {

// The replays kept for later: onverstuurd-*.opname in the state folder.
constexpr char unsent_prefix[] = "onverstuurd-";

// Keeps `replay` in the state folder to be sent later, the folder made (the
// player's alone) where it is missing; false when it cannot.
bool keep_unsent(const std::vector<std::uint8_t>& replay);
// Sends every kept replay to `url`, removing those the world has answered
// (taken or refused); blocks. Answers how many it removed.
int send_kept(const std::string& url);

// The console the game talks to when it plays with --wereld: the terminal's
// (or the recorder's inner one) with the sending beside it.
class WorldConsole : public ConsoleBackend {
 public:
  WorldConsole(ConsoleBackend& inner, std::string url);
  ~WorldConsole() override;
  WorldConsole(const WorldConsole&) = delete;
  WorldConsole& operator=(const WorldConsole&) = delete;

  // Starts sending the replays kept from earlier games, in the background.
  void send_kept_in_background();
  // Starts sending `replay` of a game that has just reached the table; its
  // verdict goes on the table's notice row once it comes (unless `note_free`
  // is false: the row says something else already).
  void send_in_background(const std::vector<std::uint8_t>& replay, bool note_free);
  // Waits (at most `ms`) for the children still sending; a child that has not
  // finished by then goes on alone and keeps its replay itself when it fails.
  void finish(int ms);

  int rows() const override { return inner_.rows(); }
  int cols() const override { return inner_.cols(); }
  void window_size(int& r, int& c) override { inner_.window_size(r, c); }
  void fit_to_window() override { inner_.fit_to_window(); }
  void get_cursor_pos(int& r, int& c) override { inner_.get_cursor_pos(r, c); }
  void set_cursor_pos(int r, int c) override { inner_.set_cursor_pos(r, c); }
  CursorInfo get_cursor_type() override { return inner_.get_cursor_type(); }
  void set_cursor_type(const CursorInfo& i) override { inner_.set_cursor_type(i); }
  void write_chars_attr(const std::uint8_t* ch, int n, int r, int c, std::uint8_t a) override {
    inner_.write_chars_attr(ch, n, r, c, a);
  }
  void write_chars(const std::uint8_t* ch, int n, int r, int c) override {
    inner_.write_chars(ch, n, r, c);
  }
  int read_cells(std::uint8_t* cells, int n, int r, int c) override {
    return inner_.read_cells(cells, n, r, c);
  }
  void write_cells(const std::uint8_t* cells, int n, int r, int c) override {
    inner_.write_cells(cells, n, r, c);
  }
  bool key_peek() override { return inner_.key_peek(); }
  bool key_read(KeyStroke& k) override { return inner_.key_read(k); }
  bool key_coming() override { return inner_.key_coming(); }
  bool get_keyboard_mode(std::uint16_t& m) override { return inner_.get_keyboard_mode(m); }
  void set_keyboard_mode(std::uint16_t m) override { inner_.set_keyboard_mode(m); }
  // The one place the sending is looked at: before every wait.
  void sleep_ms(int ms) override;
  void quiet_until(const TimeOfDay& t) override { inner_.quiet_until(t); }
  TimeOfDay time_of_day() override { return inner_.time_of_day(); }
  void beep(int f, int d) override { inner_.beep(f, d); }
  void files_lock() override { inner_.files_lock(); }
  void files_unlock() override { inner_.files_unlock(); }
  void files_saved() override { inner_.files_saved(); }
  bool mouse_open() override { return inner_.mouse_open(); }
  void mouse_close() override { inner_.mouse_close(); }
  int mouse_presses() override { return inner_.mouse_presses(); }
  bool mouse_position(int& r, int& c) override { return inner_.mouse_position(r, c); }
  bool mouse_withheld() override { return inner_.mouse_withheld(); }

 private:
  // A child sending, and the end of the pipe its verdict comes through.
  struct Sending {
    pid_t pid = -1;
    int fd = -1;
    std::string answer;
    bool shows = false;  // its verdict goes on the table's notice row
  };
  void look();
  void show(const std::string& line);
  bool start_child(Sending& s, const std::vector<std::uint8_t>* replay);

  ConsoleBackend& inner_;
  std::string url_;
  std::vector<Sending> sendings_;
  // Where the table's notice row is, taken when the game reached the table.
  WorldNote note_;
};

// The game's recording with the sending: each game kept as FileRecording keeps
// it, and one that reached the table sent to the world.
class WorldRecording : public FileRecording {
 public:
  WorldRecording(RecordingConsole& console, WorldConsole& world)
      : FileRecording(console), world_(world) {}

 protected:
  void keep(const std::vector<std::uint8_t>& file, bool by_itself, std::int32_t score) override;

 private:
  WorldConsole& world_;
};

}  // namespace vornakel
