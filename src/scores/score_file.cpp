#include "scores/score_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "scores/score_lock.h"
#include "scores/score_place.h"
#include "scores/score_save.h"

namespace vornakel {

namespace {

constexpr int max_place_tries = 5;  // times a table that changed under us is looked up again

// Everything the file layer holds between open and close.
struct ScoreFileState {
  TablePlace place;             // where the table stands
  int table_fd = -1;            // the one descriptor of the table
  bool table_writable = false;  // table_fd was opened for writing
  int lock_fd = -1;             // the lock file beside the table, when there is one
  bool save_allowed = false;    // open found no fault
  ScoreSaveWay last_way = ScoreSaveWay::none;
  unsigned char old_image[1024] = {};  // the bytes read, put back should a write break off
  int old_size = 0;
};

ScoreFileState state;

void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

int read_image(int fd, std::uint8_t* image, int size) {
  int have = 0;
  while (have < size) {
    const ssize_t n = pread(fd, image + have, static_cast<std::size_t>(size - have), have);
    if (n > 0) {
      have += static_cast<int>(n);
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      return -1;
    }
  }
  return have;
}

// Ends an open with `fault`: reads the table unless the fault is the table's own.
ScoreFault finish_open(ScoreFault fault, std::uint8_t* image, int size, int* bytes_read) {
  *bytes_read = 0;
  const bool table_fault = fault == ScoreFault::foreign_link ||
                           fault == ScoreFault::foreign_folder_link ||
                           fault == ScoreFault::link_loop || fault == ScoreFault::not_a_file ||
                           fault == ScoreFault::unreadable;
  if (!table_fault && state.table_fd >= 0) {
    const int n = read_image(state.table_fd, image, size);
    if (n < 0) {
      fault = ScoreFault::unreadable;
    } else {
      *bytes_read = n;
      state.old_size = n < static_cast<int>(sizeof state.old_image)
                           ? n
                           : static_cast<int>(sizeof state.old_image);
      std::memcpy(state.old_image, image, static_cast<std::size_t>(state.old_size));
    }
  }
  state.save_allowed = fault == ScoreFault::none;
  if (!state.save_allowed) {
    // Nothing more will be done with the table: no lock is held for show.
    close_fd(state.lock_fd);
  }
  return fault;
}

}  // namespace

ScoreFault score_file_open(const char* path, std::uint8_t* image, int size, int* bytes_read,
                           bool (*stop_waiting)()) {
  score_file_close();
  state.last_way = ScoreSaveWay::none;
  const long deadline = monotonic_ms() + score_lock_wait_ms;
  const std::string name = path != nullptr ? path : "";

  for (int attempt = 0; attempt < max_place_tries; ++attempt) {
    score_place_release(state.place);
    close_fd(state.table_fd);
    state.place = score_place_find(name);
    TablePlace& place = state.place;
    if (place.fault != ScoreFault::none) return finish_open(place.fault, image, size, bytes_read);
    if (place.exists) {
      // Another user's folder is no place to write through a link.
      const bool theirs = place.foreign && place.via_links;
      state.table_fd = score_place_open_table(place, !theirs, state.table_writable);
      if (state.table_fd < 0) {
        if (errno == EAGAIN) continue;
        return finish_open(score_fault_of_errno(errno), image, size, bytes_read);
      }
      // A table that may only be read is shown without waiting for anyone.
      if (!state.table_writable) {
        const ScoreFault why = !theirs             ? ScoreFault::table_read_only
                               : place.their_table ? ScoreFault::foreign_table
                                                   : ScoreFault::foreign_directory;
        return finish_open(why, image, size, bytes_read);
      }
    } else if (!place.may_create) {
      return finish_open(ScoreFault::foreign_directory, image, size, bytes_read);
    }

    // First the lock file, then the table itself: a player who cannot open the
    // lock file still shuts out everyone else through the table.
    if (state.lock_fd < 0) state.lock_fd = score_lock_open(place, place.may_create);
    const int fds[] = {state.lock_fd, state.table_fd};
    const LockWait wait = score_lock_wait(fds, 2, false, deadline, stop_waiting);
    if (wait == LockWait::busy) return finish_open(ScoreFault::busy, image, size, bytes_read);
    if (wait == LockWait::escaped) return finish_open(ScoreFault::escaped, image, size, bytes_read);

    // While we waited another game may have replaced the table, or someone may
    // have put a link in its place: look again, by the same rules.
    TablePlace again = score_place_find(name);
    if (again.fault != ScoreFault::none) {
      const ScoreFault fault =
          again.fault == ScoreFault::directory_read_only ? ScoreFault::unreadable : again.fault;
      score_place_release(again);
      return finish_open(fault, image, size, bytes_read);
    }
    const bool unchanged =
        again.exists == place.exists && (!place.exists || same_file(again.entry, place.entry));
    score_place_release(again);
    if (unchanged) return finish_open(ScoreFault::none, image, size, bytes_read);
  }
  return finish_open(ScoreFault::busy, image, size, bytes_read);
}

ScoreFault score_file_peek(const char* path, std::uint8_t* image, int size, int* bytes_read,
                           bool* missing) {
  *bytes_read = 0;
  *missing = false;
  TablePlace place = score_place_find(path != nullptr ? path : "");
  ScoreFault fault = place.fault;
  if (fault == ScoreFault::directory_read_only) fault = ScoreFault::none;  // no such directory
  if (fault == ScoreFault::none && !place.exists) *missing = true;
  if (fault != ScoreFault::none || !place.exists) {
    score_place_release(place);
    return fault;
  }
  bool writable = false;
  int table_fd = score_place_open_table(place, false, writable);
  if (table_fd < 0) {
    fault = errno == EAGAIN ? ScoreFault::unreadable : score_fault_of_errno(errno);
    score_place_release(place);
    return fault;
  }
  // The lock as a save takes it, shared: a save going on is waited for.
  int lock_fd = score_lock_open(place, false);
  const int fds[] = {lock_fd, table_fd};
  if (score_lock_wait(fds, 2, true, monotonic_ms() + score_lock_wait_ms, nullptr) !=
      LockWait::got) {
    fault = ScoreFault::busy;
  } else {
    const int n = read_image(table_fd, image, size);
    if (n < 0)
      fault = ScoreFault::unreadable;
    else
      *bytes_read = n;
  }
  close_fd(lock_fd);
  close_fd(table_fd);
  score_place_release(place);
  return fault;
}

ScoreFault score_file_save(const std::uint8_t* image, int size) {
  if (!state.save_allowed) return ScoreFault::write_failed;
  const SaveTarget target{&state.place, state.table_fd, state.table_writable, state.old_image,
                          state.old_size};
  return score_save(target, image, size, state.last_way);
}

void score_file_close() {
  close_fd(state.lock_fd);  // closing the descriptors gives their locks back
  close_fd(state.table_fd);
  score_place_release(state.place);
  state.save_allowed = false;
  state.table_writable = false;
  state.old_size = 0;
}

ScoreSaveWay score_file_save_way() { return state.last_way; }

void reset_score_file() {
  score_file_close();
  state = ScoreFileState{};
}

}  // namespace vornakel
