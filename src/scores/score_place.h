#pragma once
// Where the score table stands: its path followed one symbolic link at a time,
// each in the directory that holds it, with a link followed only where the
// kernel's protected-links rule would follow it; whether new files may be made
// beside the table; and the table itself opened as the very file that was found.

#include <sys/stat.h>

#include <string>

#include "scores/score_file.h"

namespace vornakel {

// Where the table stands once every link has been followed.
struct TablePlace {
  int dir_fd = -1;                      // its directory, opened as a path (no rights needed)
  std::string base;                     // its name in that directory
  bool exists = false;                  // false: the name is free, a save would create it
  bool via_links = false;               // reached through at least one symbolic link
  bool may_create = false;              // new files (lock, temporary, table) may be made beside it
  struct stat entry {};                 // the table itself when it exists
  ScoreFault fault = ScoreFault::none;  // why there is no place: a link, a loop, no file
};

// Follows `path` to the table's place; a fault when a link may not be followed,
// a loop, a name that is no regular file, or a directory that cannot be searched.
// Also decides whether new files may be made beside the table.
TablePlace score_place_find(const std::string& path);
// Closes the place's directory and forgets it; harmless when nothing is held.
void score_place_release(TablePlace& place);
// Opens the table found, for reading and writing where allowed (`writable` set),
// for reading otherwise; the descriptor is the very file that was looked at.
// Answers -1 with errno set (EAGAIN when the name changed meanwhile).
int score_place_open_table(const TablePlace& place, bool& writable);
// True when both are the same file.
bool same_file(const struct stat& a, const struct stat& b);
// The fault an errno of finding or opening the table stands for.
ScoreFault score_fault_of_errno(int error);

}  // namespace vornakel
