#include "scores/score_place.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace vornakel {

namespace {

constexpr int max_link_hops = 40;  // as many as the kernel follows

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

// Follows `path` one link at a time, each in the directory that holds it, and
// stops at the first name that is not a link. Nothing is opened but directories.
TablePlace place_follow(const std::string& path) {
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
      place.fault = errno == ENOENT ? ScoreFault::directory_read_only : score_fault_of_errno(errno);
      break;
    }
    struct stat entry {};
    if (fstatat(dir_fd, base.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) {
        place.dir_fd = dir_fd;
        place.base = base;
        return place;  // a free name
      }
      place.fault = score_fault_of_errno(errno);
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

}  // namespace

ScoreFault score_fault_of_errno(int error) {
  if (error == ELOOP) return ScoreFault::link_loop;
  return ScoreFault::unreadable;
}

TablePlace score_place_find(const std::string& path) {
  TablePlace place = place_follow(path);
  // New files go beside the table only in the directory that the player named,
  // or, past a link, in a directory of the player's own.
  struct stat dir_st {};
  place.may_create =
      place.fault == ScoreFault::none &&
      (!place.via_links || (fstat(place.dir_fd, &dir_st) == 0 && dir_st.st_uid == geteuid()));
  return place;
}

void score_place_release(TablePlace& place) {
  if (place.dir_fd >= 0) close(place.dir_fd);
  place = TablePlace{};
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int score_place_open_table(const TablePlace& place, bool& writable) {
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

}  // namespace vornakel
