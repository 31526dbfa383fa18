#pragma once
// The player's replays on disk: every finished game's in the player's own
// state folder, $XDG_STATE_HOME/vornakel (default ~/.local/state/vornakel):
// laatste.opname always, beste.opname beside it for the best game that ended by
// itself. The folder's path is walked as the score table's is (no link of
// anyone else's followed); what is missing is made (0700), and the folder must
// be the player's alone. A file is written whole or not at all (0600, in one
// rename), never through a link, and never in the score table's folder.

#include <cstdint>
#include <string>
#include <vector>

#include "app/recording.h"

namespace vornakel {

constexpr char last_replay_name[] = "laatste.opname";
constexpr char best_replay_name[] = "beste.opname";

// The folder: an absolute XDG_STATE_HOME's "vornakel", else the home folder's
// (HOME, else the password file's) ".local/state/vornakel"; "" when there is none.
std::string replay_folder();

// Why a replay was not kept.
enum class ReplayKeepFault {
  none,
  no_folder,       // no state folder and no home folder known
  folder_unmade,   // the folder is not there and cannot be made
  foreign_folder,  // the folder is someone else's, or others may write in it
  table_folder,    // the folder is the score table's
  unwritable,      // a file could not be made there
  write_failed,    // the disk refused the write: full, a quota, the file-size limit
  too_long,        // the game ran too long to keep
};

// Keeps a finished game's replay `file` (empty: too long) in the folder:
// laatste.opname always, beste.opname too when the game ended by itself with a
// score above that of the best kept there (or none is kept, or it is no replay
// this game reads). Answers why it could not.
ReplayKeepFault keep_replay(const std::vector<std::uint8_t>& file, bool by_itself,
                            std::int32_t score);
// The line under the score table for `fault` ("" for none): the wide form
// fits 52 columns, the narrow form 39.
const char* replay_keep_text(ReplayKeepFault fault, bool wide);

// Every game recorded and kept in the player's folder; why the last one was
// not. The replay of a game that ended by itself is kept once its score table
// is saved (the result matters more than its replay), and a fault is said on
// the line under that table. The replay of a game left with Escape is held
// until the program has given the terminal back (keep_held), so that the
// disk's time never lands between the Escape and the shell.
class FileRecording : public GameRecording {
 public:
  using GameRecording::GameRecording;
  // A replay still waiting for its table, or held, is kept now.
  ~FileRecording() override;
  // Keeps the replay held since its game was left with Escape (nothing when
  // none is held); its fault is fault() after.
  void keep_held();
  ReplayKeepFault fault() const { return fault_; }
  bool last_by_itself() const { return last_by_itself_; }

 protected:
  void keep(const std::vector<std::uint8_t>& file, bool by_itself, std::int32_t score) override;

 private:
  // Keeps the replay waiting for the table; run by the table after its save.
  static void keep_after_table(void* recording);

  ReplayKeepFault fault_ = ReplayKeepFault::none;  // why the last game was not kept
  bool last_by_itself_ = false;                    // the last game ended by itself
  bool waiting_ = false;                           // a replay waits for its table
  bool held_ = false;                              // a replay waits for keep_held
  std::vector<std::uint8_t> waiting_file_;         // that replay (either)
  std::int32_t waiting_score_ = 0;                 // its game's score
};

}  // namespace vornakel
