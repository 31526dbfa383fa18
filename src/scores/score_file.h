#pragma once
// The score file's own I/O, for a table that several users may share: one
// session from open to close, in which the table is found (score_place), its
// lock taken (score_lock), its one descriptor read and checked, and a result
// saved (score_save). The why of every fault is said by the table's screen.

#include <cstdint>

namespace vornakel {

constexpr int score_lock_wait_ms = 2000;  // longest wait for another game's save
// The time from one try of the lock to the next. Between tries the keyboard is
// looked at (its poll sleeps too) and only the rest of the time is slept, so a
// lone Escape is settled within a millisecond of the key decoder's own wait.
constexpr int score_lock_try_ms = 1;

// Why the table could not be read, or why a result could not be saved.
enum class ScoreFault : std::int32_t {
  none = 0,             // read, and a save may follow
  foreign_link,         // a link of another user in a folder others may change: not followed
  foreign_folder_link,  // the same, to a folder on the table's way
  link_loop,            // a chain of more than 40 links, or a loop
  not_a_file,           // a directory, device, pipe or socket in the table's place
  unreadable,           // the table may not be read (or its directory searched)
  foreign_directory,    // another user's folder: nothing made there, no write through a link
  foreign_table,        // another user's table, reached through a link: read, not written
  table_read_only,      // the table may be read but not written
  directory_read_only,  // the table must be created and its directory may not be written
  busy,                 // another game kept the table locked for more than 2 s
  escaped,              // the player pressed Escape while waiting for the lock
  write_failed,         // the disk refused the write; the old table stands
};

// How the last successful save reached the disk.
enum class ScoreSaveWay : std::int32_t {
  none = 0,  // nothing saved since the table was opened
  replaced,  // a new file, synced, renamed over the old one, the directory synced
  in_place,  // one write of the whole image at offset 0 of the same file, synced
};

// Opens the table at `path` (a file name or a path), waits for its lock and
// reads its first `size` bytes into `image`, setting `*bytes_read` (0 when it
// could not be read). Between tries of the lock `stop_waiting` (if given) is
// asked whether the player wants to go; a true answer ends the wait. Answers
// none when a save may follow; a fault of the table itself (a link, loop, not a
// file, unreadable) leaves the table unread and never written.
ScoreFault score_file_open(const char* path, std::uint8_t* image, int size, int* bytes_read,
                           bool (*stop_waiting)());
// Reads the table at `path` only to show it: links by the same rules, the lock
// waited for (at most 2 s, taken shared, never created), nothing made and nothing
// written, the table closed again before it answers. `*missing` tells a table
// that is not there (fault none, nothing read). Answers busy when another game
// held the table for longer than the wait.
ScoreFault score_file_peek(const char* path, std::uint8_t* image, int size, int* bytes_read,
                           bool* missing);
// Saves the `size` bytes of `image` to the table opened; answers none when they
// are on disk, else why not (the old table then stands as it was).
ScoreFault score_file_save(const std::uint8_t* image, int size);
// Gives the lock back and closes the table; harmless when nothing is open.
void score_file_close();
// How the last save since the last open was done (kept after close).
ScoreSaveWay score_file_save_way();

// Closes whatever is open and forgets it, as at program start.
void reset_score_file();

}  // namespace vornakel
