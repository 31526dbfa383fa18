#include "app/world_sending.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/world_client.h"
#include "console/replay/replay_format.h"
#include "scores/score_place.h"

namespace vornakel {

namespace {

constexpr int verdict_fd = 3;  // the child's end of the pipe

// The state folder, when it is there and this player's alone; "" otherwise.
std::string own_folder() {
  const std::string folder = replay_folder();
  struct stat st {};
  if (folder.empty() || ::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
      st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return "";
  return folder;
}

bool write_all(int fd, const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// A regular file of this player's, read whole (at most a replay's largest size).
bool read_own_file(const std::string& path, std::vector<std::uint8_t>& bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat st {};
  if (fd < 0) return false;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
      st.st_size > static_cast<off_t>(replay_max_file_size)) {
    ::close(fd);
    return false;
  }
  bytes.resize(static_cast<std::size_t>(st.st_size));
  std::size_t have = 0;
  while (have < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    have += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(have);
  return have > 0;
}

// The child's start: nothing of the game's terminal or signals, a session of
// its own (a closed terminal does not end a send), the verdict's pipe as fd 3.
void become_sender(int pipe_end) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGWINCH,
                        SIGCONT, SIGXFSZ, SIGCHLD, SIGALRM})
    ::signal(sig, SIG_DFL);
  ::signal(SIGPIPE, SIG_IGN);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::setsid();
  const int null = ::open("/dev/null", O_RDWR);
  for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
  if (pipe_end >= 0) ::dup2(pipe_end, verdict_fd);
  ::close_range(pipe_end >= 0 ? verdict_fd + 1 : 3, ~0u, 0);
}

}  // namespace

bool keep_unsent(const std::vector<std::uint8_t>& replay) {
  const std::string path = replay_folder();
  if (path.empty() || replay.empty()) return false;
  // The folder is made where it is missing, by the rule the game's own replays
  // keep (the player's alone, never in another user's folder): a send of the
  // first game can fail before that game's replay is kept, which would make it.
  TablePlace place = score_place_find_folder(path, true);
  struct Release {
    TablePlace& place;
    ~Release() { score_place_release(place); }
  } release{place};
  const struct stat& st = place.entry;
  if (place.fault != ScoreFault::none || place.foreign || st.st_uid != ::geteuid() ||
      (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return false;
  static_assert(sizeof unsent_prefix > 1);
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const std::string name = std::string(unsent_prefix) + std::to_string(now.tv_sec) + "-" +
                           std::to_string(now.tv_nsec) + "-" + std::to_string(::getpid());
  const std::string temporary = "." + name;
  const int fd = ::openat(place.dir_fd, temporary.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool written = write_all(fd, replay.data(), replay.size()) && ::fsync(fd) == 0;
  ::close(fd);
  if (!written ||
      ::renameat(place.dir_fd, temporary.c_str(), place.dir_fd, (name + ".opname").c_str()) != 0) {
    ::unlinkat(place.dir_fd, temporary.c_str(), 0);
    return false;
  }
  return true;
}

int send_kept(const std::string& url) {
  const std::string folder = own_folder();
  if (folder.empty()) return 0;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return 0;
  std::vector<std::string> kept;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.rfind(unsent_prefix, 0) == 0 && name.size() > 7 &&
        name.compare(name.size() - 7, 7, ".opname") == 0)
      kept.push_back(folder + "/" + name);
  }
  ::closedir(dir);
  int removed = 0;
  for (const std::string& path : kept) {
    std::vector<std::uint8_t> bytes;
    if (!read_own_file(path, bytes)) continue;
    const WorldVerdict verdict = send_to_world(url, bytes);
    // The server away: the rest waits for another start.
    if (verdict.kind == WorldVerdict::Kind::unsent) break;
    if (::unlink(path.c_str()) == 0) ++removed;
  }
  return removed;
}

WorldConsole::WorldConsole(ConsoleBackend& inner, std::string url)
    : ForwardingConsole(inner), url_(std::move(url)) {}

WorldConsole::~WorldConsole() { finish(0); }

bool WorldConsole::start_child(Sending& s, const std::vector<std::uint8_t>* replay) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(ends[0]);
    ::close(ends[1]);
    return false;
  }
  if (pid == 0) {
    become_sender(ends[1]);
    if (replay == nullptr) {
      send_kept(url_);
      _exit(0);
    }
    WorldVerdict verdict = send_to_world(url_, *replay);
    if (verdict.kind == WorldVerdict::Kind::unsent && !keep_unsent(*replay))
      verdict.reason += ", niet bewaard";
    const std::string line = verdict_to_line(verdict);
    _exit(write_all(verdict_fd, line.data(), line.size()) ? 0 : 1);
  }
  ::close(ends[1]);
  ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
  s.pid = pid;
  s.fd = ends[0];
  return true;
}

void WorldConsole::send_kept_in_background() {
  Sending s;
  if (start_child(s, nullptr)) sendings_.push_back(s);
}

void WorldConsole::send_in_background(const std::vector<std::uint8_t>& replay, bool note_free) {
  Sending s;
  s.shows = note_free;
  // The notice row of the table that comes next, in the layout the game ended in.
  note_ = world_note_here();
  if (start_child(s, &replay)) {
    sendings_.push_back(s);
  } else if (!keep_unsent(replay)) {
    // No child to send it: kept for the next start, as a failed send is.
  }
}

void WorldConsole::look() {
  for (auto it = sendings_.begin(); it != sendings_.end();) {
    Sending& s = *it;
    if (s.fd >= 0) {
      char buffer[512];
      const ssize_t n = ::read(s.fd, buffer, sizeof buffer);
      if (n > 0) {
        if (s.answer.size() < 1024) s.answer.append(buffer, static_cast<std::size_t>(n));
        ++it;
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        ++it;
        continue;
      }
      // The child has said all it will.
      ::close(s.fd);
      s.fd = -1;
      if (s.shows) show(s.answer);
    }
    int status = 0;
    if (::waitpid(s.pid, &status, WNOHANG) != 0) {
      it = sendings_.erase(it);
    } else {
      ++it;
    }
  }
}

void WorldConsole::show(const std::string& line) {
  if (!line.empty()) world_note_show(inner_, note_, verdict_from_line(line));
}

void WorldConsole::sleep_ms(int ms) {
  if (!sendings_.empty()) look();
  inner_.sleep_ms(ms);
}

void WorldConsole::finish(int ms) {
  for (int waited = 0; !sendings_.empty(); waited += 10) {
    look();
    if (sendings_.empty() || waited >= ms) break;
    ::usleep(10000);
  }
  for (Sending& s : sendings_)
    if (s.fd >= 0) ::close(s.fd);
  sendings_.clear();
}

void WorldRecording::keep(const std::vector<std::uint8_t>& file, bool by_itself,
                          std::int32_t score) {
  FileRecording::keep(file, by_itself, score);
  if (by_itself && !file.empty()) world_.send_in_background(file, fault() == ReplayKeepFault::none);
}

}  // namespace vornakel
