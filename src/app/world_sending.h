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
#include "console/forwarding_console.h"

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
class WorldConsole : public ForwardingConsole {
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

  // The one place the sending is looked at: before every wait.
  void sleep_ms(int ms) override;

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
