#include "scores/score_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

namespace vornakel {

namespace {

constexpr int max_link_hops = 40;    // as many as the kernel follows
constexpr int max_place_tries = 5;   // times a table that changed under us is looked up again
constexpr int temp_name_tries = 16;  // random names tried before a new file is given up
constexpr char temp_infix[] = ".tmp.";
constexpr char lock_suffix[] = ".lock";

#ifdef __EMSCRIPTEN__
// The web page's C library lacks three calls. Its files belong to the page
// alone and carry no extended attributes; its random bytes come from the
// browser's generator; a rename after making sure the name is free is the
// no-replace rename there.
ssize_t flistxattr(int, char*, size_t) { return 0; }
ssize_t getrandom(void* buffer, size_t length, unsigned) {
  return length <= 256 && getentropy(buffer, length) == 0 ? static_cast<ssize_t>(length) : -1;
}
constexpr unsigned RENAME_NOREPLACE = 1;
int renameat2(int old_dir, const char* old_name, int new_dir, const char* new_name,
              unsigned flags) {
  struct stat st {};
  if ((flags & RENAME_NOREPLACE) != 0 &&
      fstatat(new_dir, new_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return -1;
  }
  return renameat(old_dir, old_name, new_dir, new_name);
}
#endif

// Where the table stands once every link has been followed.
struct TablePlace {
  int dir_fd = -1;          // its directory, opened as a path (no rights needed)
  std::string base;         // its name in that directory
  bool exists = false;      // false: the name is free, a save would create it
  bool via_links = false;   // reached through at least one symbolic link
  bool may_create = false;  // new files (lock, temporary, table) may be made beside it
  struct stat entry {};     // the table itself when it exists
  ScoreFault fault = ScoreFault::none;
};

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

void place_release(TablePlace& place) {
  close_fd(place.dir_fd);
  place = TablePlace{};
}

// --- Time --------------------------------------------------------------------------

long monotonic_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void nap_ms(long ms) {
  if (ms <= 0) return;
  timespec ts{ms / 1000, (ms % 1000) * 1000000};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// --- Finding the table --------------------------------------------------------------

// Splits a path into its directory ("." when it has none) and its last name.
void path_split(const std::string& path, std::string& dir, std::string& base) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    dir = ".";
    base = path;
  } else {
    dir = slash == 0 ? "/" : path.substr(0, slash);
    base = path.substr(slash + 1);
  }
}

// The kernel's protected-links rule: a link in a directory that is both
// world-writable and sticky is followed only when it belongs to the one who
// follows it or to the directory's owner. Anyone may plant a link there.
bool link_may_be_followed(const struct stat& dir, const struct stat& link) {
  const bool shared_sticky = (dir.st_mode & S_ISVTX) != 0 && (dir.st_mode & S_IWOTH) != 0;
  return !shared_sticky || link.st_uid == geteuid() || link.st_uid == dir.st_uid;
}

ScoreFault fault_of_errno(int error) {
  if (error == ELOOP) return ScoreFault::link_loop;
  return ScoreFault::unreadable;
}

// Follows `path` one link at a time, each in the directory that holds it, and
// stops at the first name that is not a link. Nothing is opened but directories.
TablePlace place_find(const std::string& path) {
  TablePlace place;
  if (path.empty()) {
    place.fault = ScoreFault::not_a_file;
    return place;
  }
  std::string current = path;
  int from_fd = AT_FDCWD;  // what a relative `current` is relative to
  for (int hop = 0;; ++hop) {
    std::string dir, base;
    path_split(current, dir, base);
    if (base.empty() || base == "." || base == "..") {
      place.fault = ScoreFault::not_a_file;
      break;
    }
    const int dir_fd = openat(from_fd, dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (from_fd != AT_FDCWD) close(from_fd);
    from_fd = AT_FDCWD;
    if (dir_fd < 0) {
      place.fault = errno == ENOENT ? ScoreFault::directory_read_only : fault_of_errno(errno);
      break;
    }
    struct stat entry {};
    if (fstatat(dir_fd, base.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) {
        place.dir_fd = dir_fd;
        place.base = base;
        return place;  // a free name
      }
      place.fault = fault_of_errno(errno);
      close(dir_fd);
      break;
    }
    if (S_ISLNK(entry.st_mode)) {
      struct stat dir_st {};
      if (fstat(dir_fd, &dir_st) != 0 || !link_may_be_followed(dir_st, entry)) {
        place.fault = ScoreFault::foreign_link;
        close(dir_fd);
        break;
      }
      char target[PATH_MAX];
      const ssize_t n = readlinkat(dir_fd, base.c_str(), target, sizeof target);
      if (hop + 1 >= max_link_hops || n <= 0 || n >= static_cast<ssize_t>(sizeof target)) {
        place.fault = ScoreFault::link_loop;
        close(dir_fd);
        break;
      }
      current.assign(target, static_cast<std::size_t>(n));
      from_fd = dir_fd;  // a relative target is relative to the link's directory
      place.via_links = true;
      continue;
    }
    if (!S_ISREG(entry.st_mode)) {
      place.fault = ScoreFault::not_a_file;
      close(dir_fd);
      break;
    }
    place.dir_fd = dir_fd;
    place.base = base;
    place.exists = true;
    place.entry = entry;
    return place;
  }
  if (from_fd != AT_FDCWD) close(from_fd);
  return place;
}

// New files go beside the table only in the directory that the player named,
// or, past a link, in a directory of the player's own.
void place_decide_creation(TablePlace& place) {
  struct stat dir_st {};
  place.may_create =
      !place.via_links || (fstat(place.dir_fd, &dir_st) == 0 && dir_st.st_uid == geteuid());
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens the table found, for reading and writing where allowed, for reading
// otherwise; the descriptor must be the very file that was looked at.
// Answers -1 with errno set (EAGAIN when the name changed meanwhile).
int table_open(const TablePlace& place, bool& writable) {
  constexpr int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = openat(place.dir_fd, place.base.c_str(), O_RDWR | flags);
  writable = fd >= 0;
  if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY))
    fd = openat(place.dir_fd, place.base.c_str(), O_RDONLY | flags);
  if (fd < 0) {
    if (errno == ELOOP || errno == ENOENT) errno = EAGAIN;  // turned into a link, or gone
    return -1;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !same_file(st, place.entry)) {
    close(fd);
    errno = EAGAIN;
    return -1;
  }
  return fd;
}

// --- The lock ------------------------------------------------------------------------

enum class Wait { got, busy, escaped };

// Tries the lock without blocking until `deadline_ms`, asking `stop_waiting`
// between tries. A file system without locks lets the game go on unlocked.
Wait lock_wait(int fd, long deadline_ms, bool (*stop_waiting)()) {
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return Wait::got;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return Wait::got;
    if (stop_waiting != nullptr && stop_waiting()) return Wait::escaped;
    const long left = deadline_ms - monotonic_ms();
    if (left <= 0) return Wait::busy;
    nap_ms(left < score_lock_try_ms ? left : score_lock_try_ms);
  }
}

// Opens "<table>.lock" read-only, so that whoever may read it may lock it, and
// creates it when it is missing with the table's group and read-write bits.
// Never follows a link; a lock that is no regular file counts as none.
int lock_open(const TablePlace& place) {
  const std::string name = place.base + lock_suffix;
  constexpr int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = openat(place.dir_fd, name.c_str(), flags);
  if (fd < 0 && errno == ENOENT && place.may_create) {
    const mode_t mode = place.exists ? (place.entry.st_mode & 0666) : 0666;
    fd = openat(place.dir_fd, name.c_str(), flags | O_CREAT | O_EXCL, mode);
    if (fd >= 0 && place.exists) {
      struct stat st {};
      // A group the player is not in stays the player's own: the lock still works.
      if (fstat(fd, &st) == 0 && st.st_gid != place.entry.st_gid &&
          fchown(fd, static_cast<uid_t>(-1), place.entry.st_gid) != 0) {
      }
      fchmod(fd, mode);  // the umask may have taken bits away
    } else if (fd < 0 && errno == EEXIST) {
      fd = openat(place.dir_fd, name.c_str(), flags);
    }
  }
  struct stat st {};
  if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) close_fd(fd);
  return fd;
}

// --- Reading ---------------------------------------------------------------------------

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

ScoreFault finish_open(ScoreFault fault, std::uint8_t* image, int size, int* bytes_read) {
  *bytes_read = 0;
  const bool table_fault = fault == ScoreFault::foreign_link || fault == ScoreFault::link_loop ||
                           fault == ScoreFault::not_a_file || fault == ScoreFault::unreadable;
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

// --- Writing -----------------------------------------------------------------------------

bool write_all_at(int fd, const std::uint8_t* data, int size, off_t at) {
  int done = 0;
  while (done < size) {
    const ssize_t n = pwrite(fd, data + done, static_cast<std::size_t>(size - done), at + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<int>(n);
  }
  return true;
}

void sync_directory(int dir_fd) {
  const int fd = openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// "<base>.tmp.<pid>.<12 hex digits>": the pid tells a later save whether the
// process that made it is gone; the random part keeps the name unguessable.
std::string temp_name(const std::string& base) {
  std::uint8_t random[6] = {};
  if (getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
    const long mix = monotonic_ms() ^ (static_cast<long>(getpid()) << 20);
    for (std::size_t i = 0; i < sizeof random; ++i)
      random[i] = static_cast<std::uint8_t>(mix >> (8 * i));
  }
  char hex[2 * sizeof random + 1];
  for (std::size_t i = 0; i < sizeof random; ++i) std::snprintf(hex + 2 * i, 3, "%02x", random[i]);
  return base + temp_infix + std::to_string(getpid()) + "." + hex;
}

// The pid in a temporary file's name of this table, or 0 when it is no such name.
pid_t temp_owner(const std::string& base, const char* name) {
  const std::string prefix = base + temp_infix;
  if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0) return 0;
  const char* p = name + prefix.size();
  long pid = 0;
  int digits = 0;
  for (; *p >= '0' && *p <= '9' && digits < 10; ++p, ++digits) pid = pid * 10 + (*p - '0');
  if (digits == 0 || *p != '.' || pid <= 0 || pid > INT_MAX) return 0;
  int hex = 0;
  for (++p; (*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f'); ++p) ++hex;
  return hex == 12 && *p == '\0' ? static_cast<pid_t>(pid) : 0;
}

// Removes the temporary files of saves whose process is gone (killed in the
// middle). Run under the lock, so no live save is writing one.
void remove_stale_temps(const TablePlace& place) {
  const int fd = openat(place.dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return;
  }
  while (const dirent* entry = readdir(dir)) {
    const pid_t owner = temp_owner(place.base, entry->d_name);
    if (owner == 0 || owner == getpid()) continue;
    if (kill(owner, 0) == 0 || errno != ESRCH) continue;  // alive, or another user's
    struct stat st {};
    if (fstatat(place.dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      unlinkat(place.dir_fd, entry->d_name, 0);
  }
  closedir(dir);
}

enum class Replace { done, impossible, failed, table_appeared };

// Makes a new file of the image beside the table, with the table's owner, group
// and mode, and renames it over the table. `impossible` when the new file could
// not be made or could not be given what the table has (the table then stays
// as it was, and the in-place write may still save the result).
Replace replace_whole(const std::uint8_t* image, int size) {
  const TablePlace& place = state.place;
  struct stat old {};
  if (place.exists) {
    if (fstat(state.table_fd, &old) != 0) return Replace::impossible;
    // A second name of the file would keep the old table; other users' files
    // keep their owner only where written over.
    if (old.st_nlink != 1 || (old.st_uid != geteuid() && geteuid() != 0))
      return Replace::impossible;
    // Access lists and other attributes would not come along.
    const ssize_t attrs = flistxattr(state.table_fd, nullptr, 0);
    if (attrs > 0) return Replace::impossible;
  }

  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < temp_name_tries && fd < 0; ++attempt) {
    temp = temp_name(place.base);
    // A new table gets the permissions of a plain create; a replacement starts
    // private and gets the table's own below.
    fd = openat(place.dir_fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                place.exists ? 0600 : 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return Replace::impossible;

  Replace result = Replace::done;
  if (place.exists) {
    struct stat now {};
    if (fstat(fd, &now) != 0 ||
        ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
         fchown(fd, old.st_uid, old.st_gid) != 0) ||
        fchmod(fd, old.st_mode & 07777) != 0 || fstat(fd, &now) != 0 || now.st_uid != old.st_uid ||
        now.st_gid != old.st_gid || (now.st_mode & 07777) != (old.st_mode & 07777))
      result = Replace::impossible;  // for instance a group the saver is not in
  }
  if (result == Replace::done && !(write_all_at(fd, image, size, 0) && fsync(fd) == 0))
    result = Replace::failed;
  if (close(fd) != 0 && result == Replace::done) result = Replace::failed;

  if (result == Replace::done) {
    if (place.exists) {
      // Under the lock the name still holds the file that was read; make sure.
      struct stat named {};
      if (fstatat(place.dir_fd, place.base.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
          !same_file(named, old) ||
          renameat(place.dir_fd, temp.c_str(), place.dir_fd, place.base.c_str()) != 0)
        result = Replace::impossible;  // for instance a sticky directory
    } else if (renameat2(place.dir_fd, temp.c_str(), place.dir_fd, place.base.c_str(),
                         RENAME_NOREPLACE) != 0) {
      if (errno == EEXIST) {
        result = Replace::table_appeared;
      } else if (errno != EINVAL && errno != ENOSYS) {
        result = Replace::failed;
      } else if (linkat(place.dir_fd, temp.c_str(), place.dir_fd, place.base.c_str(), 0) != 0) {
        // A file system without the no-replace rename: a second name, then one less.
        result = errno == EEXIST ? Replace::table_appeared : Replace::failed;
      }
    }
  }
  if (result != Replace::done || !place.exists) unlinkat(place.dir_fd, temp.c_str(), 0);
  if (result == Replace::done) sync_directory(place.dir_fd);
  return result;
}

// Writes the whole image over the table at offset 0 in one write, nothing cut
// first, then drops what a longer file held behind it and syncs.
ScoreFault write_in_place(const std::uint8_t* image, int size) {
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      limit.rlim_cur < static_cast<rlim_t>(size))
    return ScoreFault::write_failed;  // the write would stop halfway
  if (!write_all_at(state.table_fd, image, size, 0)) {
    // Put back what was there, as far as it goes.
    write_all_at(state.table_fd, state.old_image, state.old_size, 0);
    return ScoreFault::write_failed;
  }
  struct stat st {};
  // Bytes behind the image are no part of the table; a failure to drop them loses nothing.
  if (fstat(state.table_fd, &st) == 0 && st.st_size > size &&
      ftruncate(state.table_fd, size) != 0) {
  }
  if (fsync(state.table_fd) != 0) return ScoreFault::write_failed;
  return ScoreFault::none;
}

}  // namespace

ScoreFault score_file_open(const char* path, std::uint8_t* image, int size, int* bytes_read,
                           bool (*stop_waiting)()) {
  score_file_close();
  state.last_way = ScoreSaveWay::none;
  const long deadline = monotonic_ms() + score_lock_wait_ms;
  const std::string name = path != nullptr ? path : "";

  for (int attempt = 0; attempt < max_place_tries; ++attempt) {
    place_release(state.place);
    close_fd(state.table_fd);
    state.place = place_find(name);
    TablePlace& place = state.place;
    if (place.fault != ScoreFault::none) return finish_open(place.fault, image, size, bytes_read);
    place_decide_creation(place);
    if (place.exists) {
      state.table_fd = table_open(place, state.table_writable);
      if (state.table_fd < 0) {
        if (errno == EAGAIN) continue;
        return finish_open(fault_of_errno(errno), image, size, bytes_read);
      }
      // A table that may only be read is shown without waiting for anyone.
      if (!state.table_writable)
        return finish_open(ScoreFault::table_read_only, image, size, bytes_read);
    } else if (!place.may_create) {
      return finish_open(ScoreFault::foreign_directory, image, size, bytes_read);
    }

    // First the lock file, then the table itself: a player who cannot open the
    // lock file still shuts out everyone else through the table.
    if (state.lock_fd < 0) state.lock_fd = lock_open(place);
    Wait wait = state.lock_fd >= 0 ? lock_wait(state.lock_fd, deadline, stop_waiting) : Wait::got;
    if (wait == Wait::got && state.table_fd >= 0)
      wait = lock_wait(state.table_fd, deadline, stop_waiting);
    if (wait == Wait::busy) return finish_open(ScoreFault::busy, image, size, bytes_read);
    if (wait == Wait::escaped) return finish_open(ScoreFault::escaped, image, size, bytes_read);

    // While we waited another game may have replaced the table, or someone may
    // have put a link in its place: look again, by the same rules.
    TablePlace again = place_find(name);
    if (again.fault != ScoreFault::none) {
      const ScoreFault fault =
          again.fault == ScoreFault::directory_read_only ? ScoreFault::unreadable : again.fault;
      place_release(again);
      return finish_open(fault, image, size, bytes_read);
    }
    const bool unchanged =
        again.exists == place.exists && (!place.exists || same_file(again.entry, place.entry));
    place_release(again);
    if (unchanged) return finish_open(ScoreFault::none, image, size, bytes_read);
  }
  return finish_open(ScoreFault::busy, image, size, bytes_read);
}

ScoreFault score_file_peek(const char* path, std::uint8_t* image, int size, int* bytes_read,
                           bool* missing) {
  *bytes_read = 0;
  *missing = false;
  TablePlace place = place_find(path != nullptr ? path : "");
  ScoreFault fault = place.fault;
  if (fault == ScoreFault::directory_read_only) fault = ScoreFault::none;  // no such directory
  if (fault == ScoreFault::none && !place.exists) *missing = true;
  if (fault != ScoreFault::none || !place.exists) {
    place_release(place);
    return fault;
  }
  constexpr int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int table_fd = openat(place.dir_fd, place.base.c_str(), flags);
  struct stat st {};
  if (table_fd < 0 || fstat(table_fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      !same_file(st, place.entry)) {
    fault = table_fd < 0 ? fault_of_errno(errno) : ScoreFault::unreadable;
    close_fd(table_fd);
    place_release(place);
    return fault;
  }
  // The lock as a save takes it, shared: a save going on is waited for.
  const std::string lock_name = place.base + lock_suffix;
  int lock_fd = openat(place.dir_fd, lock_name.c_str(), flags);
  const long deadline = monotonic_ms() + score_lock_wait_ms;
  bool busy = false;
  for (const int fd : {lock_fd, table_fd}) {
    if (fd < 0 || busy) continue;
    for (;;) {
      if (flock(fd, LOCK_SH | LOCK_NB) == 0) break;
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK) break;  // a file system without locks: read unlocked
      const long left = deadline - monotonic_ms();
      if (left <= 0) {
        busy = true;
        break;
      }
      nap_ms(left < score_lock_try_ms ? left : score_lock_try_ms);
    }
  }
  if (busy) {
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
  place_release(place);
  return fault;
}

ScoreFault score_file_save(const std::uint8_t* image, int size) {
  if (!state.save_allowed) return ScoreFault::write_failed;
  const TablePlace& place = state.place;
  if (place.may_create) {
    remove_stale_temps(place);
    switch (replace_whole(image, size)) {
      case Replace::done:
        state.last_way = ScoreSaveWay::replaced;
        return ScoreFault::none;
      case Replace::failed:
        if (!place.exists || !state.table_writable) return ScoreFault::write_failed;
        break;  // the write in place may still work (a full disk keeps a file's own blocks)
      case Replace::table_appeared:
        return ScoreFault::busy;  // another game made the table at the same moment
      case Replace::impossible:
        break;
    }
  }
  if (!place.exists)
    return place.may_create ? ScoreFault::directory_read_only : ScoreFault::foreign_directory;
  if (!state.table_writable) return ScoreFault::table_read_only;
  const ScoreFault fault = write_in_place(image, size);
  if (fault == ScoreFault::none) state.last_way = ScoreSaveWay::in_place;
  return fault;
}

void score_file_close() {
  close_fd(state.lock_fd);  // closing the descriptors gives their locks back
  close_fd(state.table_fd);
  place_release(state.place);
  state.save_allowed = false;
  state.table_writable = false;
  state.old_size = 0;
}

ScoreSaveWay score_file_save_way() { return state.last_way; }

const char* score_fault_text(ScoreFault fault, bool wide) {
  switch (fault) {
    case ScoreFault::none:
      return "";
    case ScoreFault::foreign_link:
      return wide ? "Score niet bewaard: de tabel is andermans link"
                  : "Niet bewaard: andermans link";
    case ScoreFault::link_loop:
      return wide ? "Score niet bewaard: te veel links naar de tabel"
                  : "Niet bewaard: te veel links";
    case ScoreFault::not_a_file:
      return wide ? "Score niet bewaard: de tabel is geen gewoon bestand"
                  : "Niet bewaard: geen gewoon bestand";
    case ScoreFault::unreadable:
      return wide ? "Score niet bewaard: de tabel is niet leesbaar"
                  : "Niet bewaard: tabel niet leesbaar";
    case ScoreFault::foreign_directory:
      return wide ? "Score niet bewaard: de map is van een ander"
                  : "Niet bewaard: map van een ander";
    case ScoreFault::table_read_only:
      return wide ? "Score niet bewaard: de tabel is niet schrijfbaar"
                  : "Niet bewaard: tabel niet schrijfbaar";
    case ScoreFault::directory_read_only:
      return wide ? "Score niet bewaard: de map is niet schrijfbaar"
                  : "Niet bewaard: map niet schrijfbaar";
    case ScoreFault::busy:
      return wide ? "Score niet bewaard: de tabel is bezet" : "Niet bewaard: tabel is bezet";
    case ScoreFault::escaped:
      return wide ? "Score niet bewaard: gestopt met Escape" : "Niet bewaard: gestopt met Esc";
    case ScoreFault::write_failed:
      return wide ? "Score niet bewaard: schrijven mislukt" : "Niet bewaard: schrijven mislukt";
  }
  return "";
}

const char* score_fault_reason(ScoreFault fault) {
  const char* text = score_fault_text(fault, true);
  const char* colon = std::strchr(text, ':');
  return colon != nullptr ? colon + 2 : text;
}

void reset_score_file() {
  score_file_close();
  state = ScoreFileState{};
}

}  // namespace vornakel
