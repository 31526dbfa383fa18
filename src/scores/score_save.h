#pragma once
// Saving the score table, under its lock, in one of two ways: replaced whole (a
// new file beside it, synced, renamed over it, the directory synced) where the
// new file can keep the table's owner, group, mode and links, and written over
// in place (the whole image at offset 0 in one write, synced) where it cannot.
// Either way the old table stands until the new one is whole.

#include <signal.h>

#include <cstdint>

#include "scores/score_place.h"

namespace vornakel {

// What a save has to work with: the place found, the table's descriptor and
// what was read from it (put back should a write in place break off).
struct SaveTarget {
  const TablePlace* place = nullptr;
  int table_fd = -1;            // -1 when the table does not exist yet
  bool table_writable = false;  // table_fd was opened for writing
  const std::uint8_t* old_image = nullptr;
  int old_size = 0;
};

// Saves the `size` bytes of `image`; answers none when they are on disk, with
// `way` set to how, else why not (the old table then stands as it was, and no
// temporary file is left). No signal ends it: a write past the file-size limit
// fails like any other (EFBIG, as ENOSPC and EDQUOT do).
ScoreFault score_save(const SaveTarget& target, const std::uint8_t* image, int size,
                      ScoreSaveWay& way);

// While it lives, a write past the file-size limit (ulimit -f) fails with
// EFBIG like any other write error instead of ending the program with
// SIGXFSZ. Every save of a file of the program's holds one.
class FileSizeSignalIgnored {
 public:
  FileSizeSignalIgnored();
  ~FileSizeSignalIgnored();
  FileSizeSignalIgnored(const FileSizeSignalIgnored&) = delete;
  FileSizeSignalIgnored& operator=(const FileSizeSignalIgnored&) = delete;

 private:
  struct sigaction previous_ {};
};

}  // namespace vornakel
