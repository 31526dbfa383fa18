#pragma once
// Where the score table stands: its path walked one name at a time, each folder
// opened in the one before it and every symbolic link followed by hand, by one
// rule for every entry on the way, file, link or folder: from the first folder
// that someone other than the player or root may change, an entry with a second
// name (a hard link anyone may have made to a file or link of someone else's)
// or one that is not the player's or root's is not trusted. Such a link is not
// followed, such a file with a second name is not used, and another user's
// file or folder makes the table theirs: read, never written through a link,
// nothing made beside it. Also: the table opened as the very file found, and
// any folder (the player's state folder) walked by the same rule.

#include <sys/stat.h>

#include <string>

#include "scores/score_file.h"

namespace vornakel {

// Where the table stands once every link has been followed.
struct TablePlace {
  int dir_fd = -1;           // its directory, opened as a path (no rights needed)
  std::string base;          // its name in that directory
  bool exists = false;       // false: the name is free, a save would create it
  bool via_links = false;    // reached through at least one symbolic link
  bool foreign = false;      // another user's folder or table on the way, where others may change
  bool their_table = false;  // foreign for the table's own sake: no folder of another user
  bool shared = false;       // past a folder that others may change
  bool may_create = false;   // new files (lock, temporary, table) may be made beside it
  struct stat entry {};      // the table itself when it exists
  ScoreFault fault = ScoreFault::none;  // why there is no place: a link, a loop, no file
};

// Follows `path` to the table's place; a fault when a link may not be followed
// (a second name of a file or link counts as one where others may change the
// folder), a loop, a name that is no regular file, or a folder that cannot be
// searched.
// Also decides whether new files may be made beside the table.
TablePlace score_place_find(const std::string& path);
// Follows `path` to a folder by the same rule, the last name a folder too:
// `dir_fd` is that folder (`base` empty, `entry` the folder). Each folder
// missing on the way is made, the player's alone (0700), when `make_missing`
// allows, but never in another user's folder.
TablePlace score_place_find_folder(const std::string& path, bool make_missing);
// Closes the place's directory and forgets it; harmless when nothing is held.
void score_place_release(TablePlace& place);
// Opens the table found, for reading and writing when `for_writing` and allowed
// (`writable` set), for reading otherwise; the descriptor is the very file that
// was looked at. Answers -1 with errno set (EAGAIN when the name changed meanwhile,
// or got a second name where others may change the folder).
int score_place_open_table(const TablePlace& place, bool for_writing, bool& writable);
// True when both are the same file.
bool same_file(const struct stat& a, const struct stat& b);
// The fault an errno of finding or opening the table stands for.
ScoreFault score_fault_of_errno(int error);

}  // namespace vornakel
