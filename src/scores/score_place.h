#pragma once
// Where the score table stands: its path walked one name at a time, each folder
// opened in the one before it and every symbolic link followed by hand. From the
// first folder that someone other than the player or root may change, a link is
// followed only when it belongs to the player or to root, and a folder of
// another user on the way makes the table theirs: read, never written through a
// link, nothing made beside it. There a table with a second name (a hard link
// anyone may have made to a private file) is not used at all. Also: the table
// opened as the very file found.

#include <sys/stat.h>

#include <string>

#include "scores/score_file.h"

namespace vornakel {

// Where the table stands once every link has been followed.
struct TablePlace {
  int dir_fd = -1;          // its directory, opened as a path (no rights needed)
  std::string base;         // its name in that directory
  bool exists = false;      // false: the name is free, a save would create it
  bool via_links = false;   // reached through at least one symbolic link
  bool foreign = false;     // a folder of another user on the way, past one others may change
  bool shared = false;      // past a folder that others may change
  bool may_create = false;  // new files (lock, temporary, table) may be made beside it
  struct stat entry {};     // the table itself when it exists
  ScoreFault fault = ScoreFault::none;  // why there is no place: a link, a loop, no file
};

// Follows `path` to the table's place; a fault when a link may not be followed
// (a hard link counts as one where others may change the folder), a loop, a
// name that is no regular file, or a folder that cannot be searched.
// Also decides whether new files may be made beside the table.
TablePlace score_place_find(const std::string& path);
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
