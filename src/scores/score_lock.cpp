#include "scores/score_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace vornakel {

namespace {

constexpr char lock_suffix[] = ".lock";

void nap_ms(long ms) {
  if (ms <= 0) return;
  timespec ts{ms / 1000, (ms % 1000) * 1000000};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// Makes the lock file that was missing; the group and bits are the table's, so
// that every player of the table's group may take it.
int lock_create(const TablePlace& place, const std::string& name, int flags) {
  const mode_t mode = place.exists ? (place.entry.st_mode & 0666) : 0666;
  int fd = openat(place.dir_fd, name.c_str(), flags | O_CREAT | O_EXCL, mode);
  if (fd >= 0 && place.exists) {
    struct stat st {};
    // A group the player is not in stays the player's own: the lock still works.
    if (fstat(fd, &st) == 0 && st.st_gid != place.entry.st_gid &&
        fchown(fd, static_cast<uid_t>(-1), place.entry.st_gid) != 0) {
    }
    fchmod(fd, mode);  // the umask may have taken bits away
  } else if (fd < 0 && errno == EEXIST) {
    fd = openat(place.dir_fd, name.c_str(), flags);  // another game made it meanwhile
  }
  return fd;
}

}  // namespace

long monotonic_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int score_lock_open(const TablePlace& place, bool create) {
  const std::string name = place.base + lock_suffix;
  constexpr int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = openat(place.dir_fd, name.c_str(), flags);
  if (fd < 0 && errno == ENOENT && create) fd = lock_create(place, name, flags);
  struct stat st {};
  if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    close(fd);
    fd = -1;
  }
  return fd;
}

LockWait score_lock_wait(const int* fds, int count, bool shared, long deadline_ms,
                         bool (*stop_waiting)()) {
  const int operation = (shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
  for (int i = 0; i < count; ++i) {
    if (fds[i] < 0) continue;
    for (;;) {
      if (flock(fds[i], operation) == 0) break;
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK) break;  // a file system without locks: on unlocked
      const long tried_at = monotonic_ms();
      if (stop_waiting != nullptr && stop_waiting()) return LockWait::escaped;
      const long now = monotonic_ms();
      const long left = deadline_ms - now;
      if (left <= 0) return LockWait::busy;
      // What the keyboard's look did not sleep of the time between tries (on a
      // console whose clock is not the machine's, it sleeps no real time).
      const long rest = score_lock_try_ms - (now - tried_at);
      nap_ms(left < rest ? left : rest);
    }
  }
  return LockWait::got;
}

}  // namespace vornakel
