#include "app/replay_files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "console/replay/replay_format.h"
#include "scores/score_place.h"
#include "scores/score_save.h"
#include "scores/score_screen.h"
#include "scores/score_table.h"

namespace vornakel {

namespace {

// The state folder, walked as the score table's path is, closed when it goes.
struct Folder {
  TablePlace place;
  ~Folder() { score_place_release(place); }
};

// The folder of the file at `path`, as stat sees it; false when it cannot be seen.
bool folder_of_file(const std::string& path, struct stat& st) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : path.substr(0, slash);
  return ::stat(folder.c_str(), &st) == 0;
}

// Writes `bytes` as `name` in the folder `dir`: a new file of the player's
// alone (0600), synced, then renamed over the old one, which a link there is
// too (rename does not follow it). No signal ends it: past the file-size limit,
// on a full disk or over a quota it fails, and the new file is removed.
ReplayKeepFault write_in(int dir, const char* name, const std::vector<std::uint8_t>& bytes) {
  const FileSizeSignalIgnored no_signal;
  const std::string temporary = std::string(".") + name + "." + std::to_string(::getpid());
  const int fd =
      ::openat(dir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0)
    return errno == ENOSPC || errno == EDQUOT ? ReplayKeepFault::write_failed
                                              : ReplayKeepFault::unwritable;
  std::size_t done = 0;
  bool ok = true;
  while (ok && done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  ok = ok && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    ::unlinkat(dir, temporary.c_str(), 0);
    return ReplayKeepFault::write_failed;
  }
  if (::renameat(dir, temporary.c_str(), dir, name) != 0) {
    ::unlinkat(dir, temporary.c_str(), 0);
    return ReplayKeepFault::unwritable;
  }
  return ReplayKeepFault::none;
}

// The score of the best game kept in `dir`, when that is a replay this game
// reads of a game that ended by itself; -1 otherwise.
std::int64_t best_kept(int dir) {
  const int fd = ::openat(dir, best_replay_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  std::vector<std::uint8_t> bytes;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      st.st_size <= static_cast<off_t>(replay_max_file_size)) {
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t have = 0;
    while (have < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      have += static_cast<std::size_t>(n);
    }
    bytes.resize(have);
  }
  ::close(fd);
  ReplayHeader header;
  ReplayEvents events;
  if (bytes.empty() ||
      replay_decode(bytes.data(), bytes.size(), header, events) != ReplayFault::none ||
      !header.reached_table)
    return -1;
  return header.score;
}

}  // namespace

std::string replay_folder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  // A relative XDG_STATE_HOME means nothing (as the XDG rules say).
  if (state != nullptr && state[0] == '/') return std::string(state) + "/vornakel";
  const char* home = std::getenv("HOME");
  std::string base = home != nullptr && home[0] == '/' ? home : "";
  if (base.empty()) {
    const passwd* pw = ::getpwuid(::getuid());
    if (pw != nullptr && pw->pw_dir != nullptr && pw->pw_dir[0] == '/') base = pw->pw_dir;
  }
  if (base.empty()) return "";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return (base == "/" ? "" : base) + "/.local/state/vornakel";
}

ReplayKeepFault keep_replay(const std::vector<std::uint8_t>& file, bool by_itself,
                            std::int32_t score) {
  if (file.empty()) return ReplayKeepFault::too_long;
  const std::string path = replay_folder();
  if (path.empty()) return ReplayKeepFault::no_folder;
  // No link of anyone else's followed, every missing folder made the player's alone.
  Folder dir;
  dir.place = score_place_find_folder(path, true);
  const TablePlace& place = dir.place;
  if (place.fault == ScoreFault::foreign_link || place.fault == ScoreFault::foreign_folder_link)
    return ReplayKeepFault::foreign_folder;
  if (place.fault != ScoreFault::none) return ReplayKeepFault::folder_unmade;
  const struct stat& st = place.entry;
  // Another's folder, one past another's, or one that others may write in could swap the files.
  if (place.foreign || st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return ReplayKeepFault::foreign_folder;
  struct stat table {};
  if (folder_of_file(score_table_path(score_base_name), table) && table.st_dev == st.st_dev &&
      table.st_ino == st.st_ino)
    return ReplayKeepFault::table_folder;
  const bool best = by_itself && score > best_kept(place.dir_fd);
  const ReplayKeepFault fault = write_in(place.dir_fd, last_replay_name, file);
  if (fault != ReplayKeepFault::none || !best) return fault;
  return write_in(place.dir_fd, best_replay_name, file);
}

const char* replay_keep_text(ReplayKeepFault fault, bool wide) {
  switch (fault) {
    case ReplayKeepFault::none:
      return "";
    case ReplayKeepFault::no_folder:
      return wide ? "Opname niet bewaard: geen HOME of XDG_STATE_HOME"
                  : "Opname niet bewaard: geen HOME";
    case ReplayKeepFault::folder_unmade:
      return wide ? "Opname niet bewaard: de map kan niet gemaakt worden"
                  : "Opname niet bewaard: geen map";
    case ReplayKeepFault::foreign_folder:
      return wide ? "Opname niet bewaard: de map is niet van u alleen"
                  : "Opname niet bewaard: map niet van u";
    case ReplayKeepFault::table_folder:
      return wide ? "Opname niet bewaard: dat is de map van de tabel"
                  : "Opname niet bewaard: map v.d. tabel";
    case ReplayKeepFault::unwritable:
      return wide ? "Opname niet bewaard: de map is niet schrijfbaar"
                  : "Opname niet bewaard: niet schrijfbaar";
    case ReplayKeepFault::write_failed:
      return "Opname niet bewaard: schrijven mislukt";
    case ReplayKeepFault::too_long:
      return wide ? "Opname niet bewaard: het spel duurde te lang" : "Opname niet bewaard: te lang";
  }
  return "";
}

FileRecording::~FileRecording() {
  if (waiting_) {
    set_score_table_after(nullptr, nullptr);
    keep_after_table(this);
    set_score_table_note(nullptr, nullptr);
  }
  keep_held();
}

void FileRecording::keep_held() {
  if (!held_) return;
  held_ = false;
  fault_ = keep_replay(waiting_file_, false, waiting_score_);
  waiting_file_.clear();
}

void FileRecording::keep(const std::vector<std::uint8_t>& file, bool by_itself,
                         std::int32_t score) {
  last_by_itself_ = by_itself;
  if (!by_itself) {
    // Left with Escape: the program ends next, and the terminal is given back first.
    held_ = true;
    waiting_file_ = file;
    waiting_score_ = score;
    return;
  }
  // The table comes next: its result is saved first.
  waiting_ = true;
  waiting_file_ = file;
  waiting_score_ = score;
  set_score_table_after(keep_after_table, this);
}

void FileRecording::keep_after_table(void* recording) {
  auto& self = *static_cast<FileRecording*>(recording);
  self.waiting_ = false;
  self.fault_ = keep_replay(self.waiting_file_, true, self.waiting_score_);
  self.waiting_file_.clear();
  // The table says it, as it says its own faults.
  if (self.fault_ != ReplayKeepFault::none)
    set_score_table_note(replay_keep_text(self.fault_, true), replay_keep_text(self.fault_, false));
}

}  // namespace vornakel
