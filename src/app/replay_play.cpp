#include "app/replay_play.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/replay_start.h"
#include "game/game_state.h"
#include "input/fall_timer.h"

namespace vornakel {

namespace {

std::string fault_text(ReplayFault fault) {
  switch (fault) {
    case ReplayFault::none:
      break;
    case ReplayFault::not_replay:
      return "geen opname van vornakel";
    case ReplayFault::other_format:
      return "een opname in een ander formaat; deze vornakel leest formaat " +
             std::to_string(replay_format_version);
    case ReplayFault::too_large:
      return "te groot voor een opname";
    case ReplayFault::cut:
      return "de opname is afgebroken";
    case ReplayFault::damaged:
      return "de opname is beschadigd";
  }
  return "";
}

// Starts the replayer's game where the recorded one started, and tells the watcher.
class ReplayStarter : public GameObserver {
 public:
  ReplayStarter(ReplayConsole& replayer, GameObserver* watcher)
      : replayer_(replayer), watcher_(watcher) {}
  void game_starts() override {
    // The replayer begins first, so a watcher hears of the start only once the replay is under
    // way.
    replayer_.begin();
    if (watcher_ != nullptr) watcher_->game_starts();
  }
  void game_ends(bool by_itself) override {
    if (watcher_ != nullptr) watcher_->game_ends(by_itself);
  }

 private:
  ReplayConsole& replayer_;
  GameObserver* watcher_;
};

// Why a file could not be opened or read, in Dutch.
std::string read_failure(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return "bestaat niet";
    case EACCES:
    case EPERM:
      return "geen toegang";
    default:
      return std::string("kan niet gelezen worden (") + std::strerror(error) + ")";
  }
}

// A version or build from a file, each byte shown by `glyph`.
std::string shown(const std::string& label, NameGlyph glyph) {
  std::string text;
  for (const char c : label) text += glyph(static_cast<std::uint8_t>(c));
  return text;
}

}  // namespace

std::string cell_glyph(std::uint8_t code) {
  return std::string(1, code == 0 ? ' ' : static_cast<char>(code));
}

bool load_replay_bytes(std::vector<std::uint8_t> bytes, LoadedReplay& out, std::string& why,
                       NameGlyph glyph) {
  out.bytes = std::move(bytes);
  const ReplayFault fault =
      replay_decode(out.bytes.data(), out.bytes.size(), out.header, out.events);
  if (fault != ReplayFault::none) {
    why = fault_text(fault);
    return false;
  }
  if (out.header.rules != replay_rules_version) {
    // The labels say which game made it, for the player to see; every byte of
    // them is shown by `glyph`, never sent as it is.
    why = "een opname van spelregels " + std::to_string(out.header.rules) + " (vornakel " +
          shown(out.header.game_version, glyph) + ", bouw " + shown(out.header.build, glyph) +
          "); deze vornakel speelt spelregels " + std::to_string(replay_rules_version);
    return false;
  }
  return true;
}

bool load_replay_file(const std::string& path, LoadedReplay& out, std::string& why,
                      NameGlyph glyph) {
  // Not blocking on a pipe or a device: only a regular file is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    why = path + ": " + (fd < 0 ? read_failure(errno) : "geen gewoon bestand");
    if (fd >= 0) ::close(fd);
    return false;
  }
  // One byte more than any replay may have tells a file that is too large.
  std::vector<std::uint8_t> bytes(replay_max_file_size + 1);
  std::size_t have = 0;
  while (have < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = path + ": " + read_failure(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(have);
  if (!load_replay_bytes(std::move(bytes), out, why, glyph)) {
    why = path + ": " + why;
    return false;
  }
  return true;
}

ReplayOutcome play_replay(const LoadedReplay& replay, ReplayConsole& replayer,
                          ConsoleBackend& backend, GameObserver* watcher) {
  set_console_backend(&backend);
  // The page's holding of the fall timer while it is out of sight, where the recording had it.
  replayer.set_away_hooks(hold_fall_timer_in_background, resume_fall_timer_from_background);
  ReplayStarter starter(replayer, watcher);
  set_game_observer(&starter);
  ReplayOutcome outcome;
  outcome.by_itself = replay_game(game_start_of(replay.header.game));
  // The starter lives on this stack, so the game must let go of it before the return.
  set_game_observer(nullptr);
  // No backend is set after this; a caller that goes on drawing through the console sets its own
  // again.
  set_console_backend(nullptr);
  // Taken from the global game state, which still holds the finished game.
  outcome.score = game.score;
  outcome.as_recorded = replayer.as_recorded();
  return outcome;
}

ReplayOutcome check_replay(const LoadedReplay& replay) {
  ReplayConsole replayer(replay.header, replay.events);
  // The replayer is the game's console itself, with no screen attached by show_on and no watcher
  // to wait for.
  return play_replay(replay, replayer, replayer, nullptr);
}

bool outcome_matches(const LoadedReplay& replay, const ReplayOutcome& outcome) {
  // The same score is not enough: a game that reached it with an event out of place, or that ended
  // another way, does not match.
  return outcome.as_recorded && outcome.by_itself == replay.header.reached_table &&
         outcome.score == replay.header.score;
}

std::string check_line(const LoadedReplay& replay, const ReplayOutcome& outcome, NameGlyph glyph) {
  const ReplayHeader& h = replay.header;
  std::string line;
  for (const char c : h.game.name) line += glyph(static_cast<std::uint8_t>(c));
  line += ", nivo " + std::to_string(h.game.level) + ": score " + std::to_string(outcome.score);
  if (outcome_matches(replay, outcome)) return line + ", zoals opgenomen";
  // A different score is named beside the recorded one; with equal scores, only the events or the
  // way of ending can have differed.
  if (outcome.score != h.score)
    return line + ", opgenomen is " + std::to_string(h.score) + ": klopt niet";
  return line + ", maar het spel liep anders dan opgenomen: klopt niet";
}

}  // namespace vornakel
