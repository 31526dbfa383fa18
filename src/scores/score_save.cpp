#include "scores/score_save.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "scores/libc_stand_ins.h"

namespace vornakel {

namespace {

constexpr int temp_name_tries = 16;  // random names tried before a new file is given up
constexpr char temp_infix[] = ".tmp.";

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

// --- Temporary files -----------------------------------------------------------------

// "<base>.tmp.<pid>.<12 hex digits>": the pid tells a later save whether the
// process that made it is gone; the random part keeps the name unguessable.
std::string temp_name(const std::string& base) {
  std::uint8_t random[6] = {};
  if (getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const long mix = ts.tv_nsec ^ (static_cast<long>(getpid()) << 20);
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

// --- The two ways ------------------------------------------------------------------------

enum class Replace { done, impossible, failed, table_appeared };

// Makes a new file of the image beside the table, with the table's owner, group
// and mode, and renames it over the table. `impossible` when the new file could
// not be made or could not be given what the table has (the table then stays
// as it was, and the in-place write may still save the result).
Replace replace_whole(const SaveTarget& target, const std::uint8_t* image, int size) {
  const TablePlace& place = *target.place;
  struct stat old {};
  if (place.exists) {
    if (fstat(target.table_fd, &old) != 0) return Replace::impossible;
    // A second name of the file would keep the old table; other users' files
    // keep their owner only where written over.
    if (old.st_nlink != 1 || (old.st_uid != geteuid() && geteuid() != 0))
      return Replace::impossible;
    // Access lists and other attributes would not come along.
    const ssize_t attrs = flistxattr(target.table_fd, nullptr, 0);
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
ScoreFault write_in_place(const SaveTarget& target, const std::uint8_t* image, int size) {
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      limit.rlim_cur < static_cast<rlim_t>(size))
    return ScoreFault::write_failed;  // the write would stop halfway
  if (!write_all_at(target.table_fd, image, size, 0)) {
    // Put back what was there, as far as it goes.
    write_all_at(target.table_fd, target.old_image, target.old_size, 0);
    return ScoreFault::write_failed;
  }
  struct stat st {};
  // Bytes behind the image are no part of the table; a failure to drop them loses nothing.
  if (fstat(target.table_fd, &st) == 0 && st.st_size > size &&
      ftruncate(target.table_fd, size) != 0) {
  }
  if (fsync(target.table_fd) != 0) return ScoreFault::write_failed;
  return ScoreFault::none;
}

ScoreFault save_either_way(const SaveTarget& target, const std::uint8_t* image, int size,
                           ScoreSaveWay& way) {
  const TablePlace& place = *target.place;
  if (place.may_create) {
    remove_stale_temps(place);
    switch (replace_whole(target, image, size)) {
      case Replace::done:
        way = ScoreSaveWay::replaced;
        return ScoreFault::none;
      case Replace::failed:
        if (!place.exists || !target.table_writable) return ScoreFault::write_failed;
        break;  // the write in place may still work (a full disk keeps a file's own blocks)
      case Replace::table_appeared:
        return ScoreFault::busy;  // another game made the table at the same moment
      case Replace::impossible:
        break;
    }
  }
  if (!place.exists)
    return place.may_create ? ScoreFault::directory_read_only : ScoreFault::foreign_directory;
  if (!target.table_writable) return ScoreFault::table_read_only;
  const ScoreFault fault = write_in_place(target, image, size);
  if (fault == ScoreFault::none) way = ScoreSaveWay::in_place;
  return fault;
}

}  // namespace

FileSizeSignalIgnored::FileSizeSignalIgnored() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, &previous_);
}

FileSizeSignalIgnored::~FileSizeSignalIgnored() { sigaction(SIGXFSZ, &previous_, nullptr); }

ScoreFault score_save(const SaveTarget& target, const std::uint8_t* image, int size,
                      ScoreSaveWay& way) {
  const FileSizeSignalIgnored no_signal;
  return save_either_way(target, image, size, way);
}

}  // namespace vornakel
