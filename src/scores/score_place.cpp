#include "scores/score_place.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <utility>
#include <vector>

namespace vornakel {

namespace {

constexpr int max_link_hops = 40;  // as many as the kernel follows

// The names of a path one by one, "" and "." left out; `absolute` when it
// starts at the root.
std::vector<std::string> path_names(const std::string& path, bool& absolute) {
  absolute = !path.empty() && path[0] == '/';
  std::vector<std::string> names;
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    std::string name = path.substr(at, slash - at);
    if (!name.empty() && name != ".") names.push_back(std::move(name));
    at = slash + 1;
  }
  return names;
}

bool player_or_root(uid_t uid) { return uid == geteuid() || uid == 0; }

// A folder only the player or root may change: theirs, and writable by no one else.
bool own_folder(const struct stat& dir) {
  return player_or_root(dir.st_uid) && (dir.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The walk from one folder to the next, with what has been seen on the way.
struct Walk {
  int dir_fd = -1;         // the folder the walk stands in
  struct stat dir {};      // that folder
  bool checking = false;   // past a folder that is not the player's or root's own
  bool foreign = false;    // another user's folder or table passed while checking
  bool via_links = false;  // a link has been followed
};

// The one rule for every entry on the way, file, link or folder: past the
// first folder that others may change, an entry is the player's or root's
// only when it belongs to one of them and, as a file or a link, has no
// second name (anyone may give anyone's file or link one where the kernel
// lets them, as with fs.protected_hardlinks=0).
bool walk_trusts(const Walk& walk, const struct stat& entry) {
  return !walk.checking ||
         (player_or_root(entry.st_uid) && (S_ISDIR(entry.st_mode) || entry.st_nlink == 1));
}

// Steps into the folder `fd` (which the walk now owns): past the first folder
// that others may change, every further one is looked at, and one that
// belongs to another user makes the rest of the way theirs.
bool walk_enter(Walk& walk, int fd) {
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) {
    if (fd >= 0) close(fd);
    return false;
  }
  if (walk.dir_fd >= 0) close(walk.dir_fd);
  walk.dir_fd = fd;
  walk.dir = st;
  if (!own_folder(st)) walk.checking = true;
  if (!walk_trusts(walk, st)) walk.foreign = true;
  return true;
}

// Starts the walk at the root (a fresh start: an absolute link target is a
// path of its own) or at the current directory.
bool walk_start(Walk& walk, bool absolute) {
  if (absolute) walk.checking = walk.foreign = false;
  return walk_enter(walk, open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// What the walk is after: the table (a file, or a free name for one) or a folder.
enum class WalkTo { file, folder };

// Makes the missing folder `name` where the walk stands (the player's alone),
// unless the folder there is another user's; false when it cannot be made.
bool walk_make_folder(const Walk& walk, const std::string& name) {
  if (walk.foreign) return false;
  return mkdirat(walk.dir_fd, name.c_str(), 0700) == 0 || errno == EEXIST;
}

// Follows `path` one name at a time, each opened in the folder before it, and
// every symbolic link by hand, by the walk's one rule (walk_trusts): a link it
// does not trust is not followed, a file it does not trust with a second name
// is not used, and another user's file or folder makes the place theirs.
TablePlace walk_path(const std::string& path, WalkTo to, bool make_missing) {
  TablePlace place;
  bool absolute = false;
  std::vector<std::string> names = path_names(path, absolute);
  // A path that ends in a folder ("", "/", "x/", "x/.") names no file.
  if (to == WalkTo::file &&
      (names.empty() || path.back() == '/' || names.back() == ".." ||
       (path.size() >= 2 && path.compare(path.size() - 2, 2, "/.") == 0) || path == ".")) {
    place.fault = ScoreFault::not_a_file;
    return place;
  }
  if (to == WalkTo::folder && path.empty()) {
    place.fault = ScoreFault::not_a_file;
    return place;
  }
  Walk walk;
  if (!walk_start(walk, absolute)) {
    place.fault = score_fault_of_errno(errno);
    return place;
  }
  std::size_t next = 0;  // the name to look at in `names`
  int hops = 0;
  int makes = 0;  // folders made (or found made meanwhile) on the way
  while (place.fault == ScoreFault::none) {
    if (next == names.size()) {
      // Every name taken: the walk stands in the folder it was after, or a
      // link led to a folder where a file was wanted.
      if (to == WalkTo::folder) {
        place.exists = true;
        place.entry = walk.dir;
      } else {
        place.fault = ScoreFault::not_a_file;
      }
      break;
    }
    const std::string name = names[next];
    const bool last = next + 1 == names.size();
    struct stat entry {};
    if (fstatat(walk.dir_fd, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT && last && to == WalkTo::file) {
        place.base = name;  // a free name
        break;
      }
      if (errno == ENOENT && make_missing && ++makes <= max_link_hops &&
          walk_make_folder(walk, name))
        continue;  // look at it again, made
      place.fault = errno == ENOENT ? ScoreFault::directory_read_only : score_fault_of_errno(errno);
      break;
    }
    const bool trusted = walk_trusts(walk, entry);
    if (S_ISLNK(entry.st_mode)) {
      if (!trusted) {
        place.fault =
            last && to == WalkTo::file ? ScoreFault::foreign_link : ScoreFault::foreign_folder_link;
        break;
      }
      char target[PATH_MAX];
      const ssize_t n = readlinkat(walk.dir_fd, name.c_str(), target, sizeof target);
      if (++hops >= max_link_hops || n <= 0 || n >= static_cast<ssize_t>(sizeof target)) {
        place.fault = ScoreFault::link_loop;
        break;
      }
      walk.via_links = true;
      // The link's names take its place; a relative target goes on from its folder.
      bool target_absolute = false;
      std::vector<std::string> rest =
          path_names(std::string(target, static_cast<std::size_t>(n)), target_absolute);
      rest.insert(rest.end(), names.begin() + static_cast<long>(next) + 1, names.end());
      names = std::move(rest);
      next = 0;
      if (target_absolute && !walk_start(walk, true)) place.fault = score_fault_of_errno(errno);
      continue;
    }
    if (last && to == WalkTo::file) {
      if (!S_ISREG(entry.st_mode)) {
        place.fault = ScoreFault::not_a_file;
      } else if (!trusted && entry.st_nlink > 1) {
        // Whoever may change the folder may have put a second name of a
        // private file here.
        place.fault = ScoreFault::foreign_link;
      } else {
        // Another user's table is theirs, as a table in their folder is.
        if (!trusted) {
          place.their_table = !walk.foreign;
          walk.foreign = true;
        }
        place.base = name;
        place.exists = true;
        place.entry = entry;
      }
      break;
    }
    // A folder on the way, opened as it is now: never through a link.
    const int fd = openat(walk.dir_fd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (!walk_enter(walk, fd)) {
      place.fault = errno == ENOENT ? ScoreFault::directory_read_only : score_fault_of_errno(errno);
      break;
    }
    ++next;
  }
  if (place.fault == ScoreFault::none) {
    place.dir_fd = walk.dir_fd;
    place.via_links = walk.via_links;
    place.foreign = walk.foreign;
    place.shared = walk.checking;
    // New files go beside the table only in a folder that is no other user's,
    // and, past a link, only in a folder of the player's own.
    place.may_create = !walk.foreign && (!walk.via_links || walk.dir.st_uid == geteuid());
  } else if (walk.dir_fd >= 0) {
    close(walk.dir_fd);
  }
  return place;
}

}  // namespace

ScoreFault score_fault_of_errno(int error) {
  if (error == ELOOP) return ScoreFault::link_loop;
  return ScoreFault::unreadable;
}

TablePlace score_place_find(const std::string& path) {
  return walk_path(path, WalkTo::file, false);
}

TablePlace score_place_find_folder(const std::string& path, bool make_missing) {
  return walk_path(path, WalkTo::folder, make_missing);
}

void score_place_release(TablePlace& place) {
  if (place.dir_fd >= 0) close(place.dir_fd);
  place = TablePlace{};
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int score_place_open_table(const TablePlace& place, bool for_writing, bool& writable) {
  constexpr int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = for_writing ? openat(place.dir_fd, place.base.c_str(), O_RDWR | flags) : -1;
  writable = fd >= 0;
  if (!for_writing ||
      (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY)))
    fd = openat(place.dir_fd, place.base.c_str(), O_RDONLY | flags);
  if (fd < 0) {
    if (errno == ELOOP || errno == ENOENT) errno = EAGAIN;  // turned into a link, or gone
    return -1;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !same_file(st, place.entry) ||
      (place.shared && st.st_nlink > 1)) {
    close(fd);
    errno = EAGAIN;
    return -1;
  }
  return fd;
}

}  // namespace vornakel
