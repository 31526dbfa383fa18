// The vornakel program: the game on the terminal it is started in, every game
// recorded into the player's state folder unless asked not to, and replays
// watched (--kijk) or checked (--controleer). The game and watching need a
// terminal on both standard input and standard output; anything else is said
// in one line and nothing is touched. The usage text, the version, the score
// table as text and checking need no terminal.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "app/options.h"
#include "app/replay_files.h"
#include "app/replay_play.h"
#include "app/replay_watch.h"
#include "app/room_client.h"
#include "app/room_watch.h"
#include "app/world_client.h"
#include "app/world_sending.h"
#include "console/code_page.h"
#include "console/console.h"
#include "console/replay/recording_console.h"
#include "console/terminal/terminal_console.h"
#include "console/terminal/terminal_locale.h"
#include "game/game_loop.h"
#include "scores/score_screen.h"

namespace {

// Opens the terminal on the standard streams; false after saying why.
bool open_terminal(vornakel::TerminalConsole& terminal) {
  if (!isatty(STDIN_FILENO)) {
    std::fputs("vornakel: de standaardinvoer is geen terminal; start het spel in een terminal\n",
               stderr);
    return false;
  }
  if (!isatty(STDOUT_FILENO)) {
    std::fputs("vornakel: de standaarduitvoer is geen terminal; start het spel in een terminal\n",
               stderr);
    return false;
  }
  if (!terminal.open(STDIN_FILENO, STDOUT_FILENO)) {
    std::fprintf(stderr, "vornakel: %s\n", terminal.failure().c_str());
    return false;
  }
  return true;
}

// The games on the terminal, each recorded unless the options say not to.
int play(const vornakel::Options& options) {
  using namespace vornakel;
  TerminalConsole terminal;
  if (!open_terminal(terminal)) return 1;
  // With the world table the sending sits in front of the terminal, behind the recorder.
  std::optional<WorldConsole> world;
  if (!options.world_url.empty()) {
    world.emplace(terminal, options.world_url);
    world->send_kept_in_background();
  }
  ConsoleBackend& console = world ? static_cast<ConsoleBackend&>(*world) : terminal;
  std::optional<RecordingConsole> recorder;
  std::unique_ptr<FileRecording> recording;
  if (options.record) {
    recorder.emplace(console, ClockRule::drawn);
    recording = world ? std::make_unique<WorldRecording>(*recorder, *world)
                      : std::make_unique<FileRecording>(*recorder);
    set_game_observer(recording.get());
  }
  set_console_backend(recorder ? static_cast<ConsoleBackend*>(&*recorder) : &console);
  apply_options(options);
  game_main(options.first_level);
  set_game_observer(nullptr);
  set_console_backend(nullptr);
  // What is still being sent goes on alone (and is kept when it fails).
  if (world) world->finish(0);
  // The terminal is the shell's again before the disk is touched: the replay
  // of a game left with Escape is saved only now.
  terminal.close();
  if (recording) recording->keep_held();
  // A game left with Escape has no table to say it under, and a table may have
  // had no row left for it.
  if (recording && recording->fault() != ReplayKeepFault::none &&
      (!recording->last_by_itself() || !score_table_note_shown()))
    std::fprintf(stderr, "vornakel: %s\n", replay_keep_text(recording->fault(), true));
  return 0;
}

// The room's address read (`watching`: with a player's name), the terminal
// taken over and the connection to the room begun: 0, or the status to end
// with, its reason said in one line.
int open_room(const std::string& url, bool watching, vornakel::TerminalConsole& terminal,
              vornakel::RoomLink& link) {
  using namespace vornakel;
  RoomAddress address;
  std::string why;
  if (!read_room_address(url, watching, address, why)) {
    std::fprintf(stderr, "vornakel: %s\n", why.c_str());
    return 2;
  }
  if (watching) address.path += room_rows_query;
  if (!open_terminal(terminal)) return 1;
  if (!start_room_link(address, link)) {
    terminal.close();
    std::fputs("vornakel: kan geen verbinding met de kamer beginnen\n", stderr);
    return 1;
  }
  return 0;
}

// The games in a room (--samen): the room's console in front of the terminal,
// behind the recorder, every game recorded (the room checks them by their replays).
int play_in_room(const vornakel::Options& options) {
  using namespace vornakel;
  TerminalConsole terminal;
  RoomLink link;
  if (const int status = open_room(options.room_url, false, terminal, link); status != 0)
    return status;
  RoomConsole room(terminal, link);
  RecordingConsole recorder(room, ClockRule::drawn);
  room.set_recorder(&recorder);
  RoomRecording recording(recorder, room);
  set_game_observer(&recording);
  set_game_room(&room);
  set_console_backend(&recorder);
  apply_options(options);
  game_main(options.first_level);
  set_game_room(nullptr);
  set_game_observer(nullptr);
  set_console_backend(nullptr);
  room.finish(2000);
  terminal.close();
  if (!room.refusal().empty()) {
    std::fprintf(stderr, "vornakel: de kamer zegt: %s\n", room.refusal().c_str());
    return 1;
  }
  return 0;
}

// Watching a game of a room as it is played (--kijk URL/KAMER/NAAM).
int watch_room(const vornakel::Options& options) {
  using namespace vornakel;
  TerminalConsole terminal;
  RoomLink link;
  if (const int status = open_room(options.replay_file, true, terminal, link); status != 0)
    return status;
  set_console_backend(&terminal);
  watch_room_game(link, terminal);
  set_console_backend(nullptr);
  terminal.close();
  return 0;
}

// Reads the replay the options name; false, with the reason said in one line, when
// it cannot be played.
bool load_or_say(const vornakel::Options& options, vornakel::LoadedReplay& replay) {
  std::string why;
  if (vornakel::load_replay_file(options.replay_file, replay, why, vornakel::text_glyphs()))
    return true;
  std::fprintf(stderr, "vornakel: %s\n", why.c_str());
  return false;
}

int watch(const vornakel::Options& options) {
  using namespace vornakel;
  for (const char* scheme : {"http://", "ws://"})
    if (options.replay_file.rfind(scheme, 0) == 0) return watch_room(options);
  LoadedReplay replay;
  if (!load_or_say(options, replay)) return 1;
  TerminalConsole terminal;
  if (!open_terminal(terminal)) return 1;
  set_console_backend(&terminal);
  apply_options(options);
  watch_replay(replay, terminal);
  set_console_backend(nullptr);
  terminal.close();
  return 0;
}

int check(const vornakel::Options& options) {
  using namespace vornakel;
  LoadedReplay replay;
  if (!load_or_say(options, replay)) return 1;
  const ReplayOutcome outcome = check_replay(replay);
  std::printf("%s\n", check_line(replay, outcome, vornakel::text_glyphs()).c_str());
  return outcome_matches(replay, outcome) ? 0 : 1;
}

// Sends the replay the options name to the world table and says its verdict;
// status 0 only when the world took it.
int send(const vornakel::Options& options) {
  using namespace vornakel;
  LoadedReplay replay;
  if (!load_or_say(options, replay)) return 1;
  WorldVerdict verdict = send_to_world(options.world_url, replay.bytes);
  // Not sent: the file stays where it is; nothing is kept for later.
  if (verdict.kind == WorldVerdict::Kind::unsent) verdict.kind = WorldVerdict::Kind::refused;
  std::printf("%s\n", world_verdict_text(verdict, 200).c_str());
  return verdict.kind == WorldVerdict::Kind::taken ? 0 : 1;
}

// The world's first twenty, as --scores lists the local table.
int world_scores(const vornakel::Options& options) {
  std::string listing;
  std::string why;
  if (!vornakel::world_listing(options.world_url, listing, why, vornakel::text_glyphs())) {
    std::fprintf(stderr, "vornakel: %s\n", why.c_str());
    return 1;
  }
  std::fputs(listing.c_str(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  vornakel::Options options;
  std::string message;
  if (!vornakel::read_options(argc, argv, options, message)) {
    std::fprintf(stderr, "vornakel: %s\n", message.c_str());
    return 2;
  }
  switch (options.action) {
    case vornakel::Action::help:
      std::fputs(vornakel::usage_text().c_str(), stdout);
      return 0;
    case vornakel::Action::version:
      std::printf("%s\n", vornakel::version_line().c_str());
      return 0;
    case vornakel::Action::scores: {
      if (!options.world_url.empty()) return world_scores(options);
      std::string listing;
      if (!vornakel::score_table_listing(listing, message, vornakel::text_glyphs())) {
        std::fprintf(stderr, "vornakel: %s\n", message.c_str());
        return 1;
      }
      std::fputs(listing.c_str(), stdout);
      return 0;
    }
    case vornakel::Action::watch:
      return watch(options);
    case vornakel::Action::check:
      return check(options);
    case vornakel::Action::send:
      return send(options);
    case vornakel::Action::play:
      break;
  }
  if (!options.room_url.empty()) return play_in_room(options);
  return play(options);
}
