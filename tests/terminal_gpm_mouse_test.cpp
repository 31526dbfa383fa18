// The Linux console's mouse through its mouse server: the server's events
// turned into presses and places (a table), opening with no server or without
// the server's library leaving everything as it was (the library not even
// loaded with no server), the server's descriptor ending the backend's wait,
// and the whole connection against a stand-in server on a private /dev (root only).
// No real server is started: it needs a mouse device and a virtual console.
#include <dirent.h>
#include <fcntl.h>
#include <gpm.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "console/terminal/gpm_mouse.h"
#include "console/terminal/terminal_input.h"
#include "console/terminal/terminal_setup.h"
#include "support/pty_console.h"

namespace vornakel {
namespace {

using namespace std::chrono_literals;

constexpr int none = -1;  // "the place is not known yet" in the table below

// --- The events, one after another -----------------------------------------------

struct Step {
  const char* what;
  GpmReport report;
  int presses;  // what take_presses() gives right after this event (skipped: keep_presses)
  int row;      // the place after it (none: not seen yet)
  int col;
};
constexpr int keep_presses = -2;  // the presses are not taken after this step

struct Scenario {
  const char* name;
  std::vector<Step> steps;
};

constexpr int left = gpm_button_left;
constexpr int right = gpm_button_right;
constexpr int middle = gpm_button_middle;

TEST(GpmMouse, ServerEventsBecomePressesOnceAndPlacesCountedFromZero) {
  const Scenario scenarios[] = {
      {"a move, a left click",
       {{"move", {gpm_event_move, 0, 10, 5}, 0, 4, 9},
        {"left down", {gpm_event_down | gpm_click_single, left, 10, 5}, mouse_left_button, 4, 9},
        {"left up", {gpm_event_up | gpm_click_single, left, 10, 5}, 0, 4, 9}}},
      {"a right click, then the middle button",
       {{"right down", {gpm_event_down | gpm_click_single, right, 1, 1}, mouse_right_button, 0, 0},
        {"right up", {gpm_event_up | gpm_click_single, right, 1, 1}, 0, 0, 0},
        {"middle down", {gpm_event_down, middle, 80, 25}, mouse_middle_button, 24, 79},
        {"middle up", {gpm_event_up, middle, 80, 25}, 0, 24, 79}}},
      {"both pressed in one report",
       {{"both down",
         {gpm_event_down, left | right, 30, 12},
         mouse_left_button | mouse_right_button,
         11,
         29},
        {"both up", {gpm_event_up, left | right, 30, 12}, 0, 11, 29}}},
      {"right added while left is held, left let go first",
       {{"left down", {gpm_event_down, left, 30, 12}, mouse_left_button, 11, 29},
        {"right too", {gpm_event_down, left | right, 30, 12}, mouse_right_button, 11, 29},
        {"left up", {gpm_event_up, left, 30, 12}, 0, 11, 29},
        {"right up", {gpm_event_up, right, 31, 12}, 0, 11, 30}}},
      {"a drag with the left button: one press, the place follows",
       {{"left down", {gpm_event_down, left, 5, 3}, mouse_left_button, 2, 4},
        {"drag", {gpm_event_drag, left, 6, 3}, 0, 2, 5},
        {"drag", {gpm_event_drag, left, 9, 4}, 0, 3, 8},
        {"left up", {gpm_event_up | gpm_click_single, left, 9, 4}, 0, 3, 8},
        {"left down again", {gpm_event_down, left, 9, 4}, mouse_left_button, 3, 8}}},
      {"a double click read between its clicks: two presses",
       {{"down", {gpm_event_down | gpm_click_single, left, 7, 7}, mouse_left_button, 6, 6},
        {"up", {gpm_event_up | gpm_click_single, left, 7, 7}, 0, 6, 6},
        {"down", {gpm_event_down | gpm_click_double, left, 7, 7}, mouse_left_button, 6, 6},
        {"up", {gpm_event_up | gpm_click_double, left, 7, 7}, 0, 6, 6}}},
      {"a double click read once: one press",
       {{"down", {gpm_event_down | gpm_click_single, left, 7, 7}, keep_presses, 6, 6},
        {"up", {gpm_event_up | gpm_click_single, left, 7, 7}, keep_presses, 6, 6},
        {"down", {gpm_event_down | gpm_click_double, left, 7, 7}, keep_presses, 6, 6},
        {"up", {gpm_event_up | gpm_click_double, left, 7, 7}, mouse_left_button, 6, 6}}},
      {"a release never seen pressed (held as the connection opened)",
       {{"left up", {gpm_event_up, left, 3, 3}, 0, 2, 2},
        {"right up", {gpm_event_up, right, 4, 3}, 0, 2, 3}}},
      {"a repeated down of the held button is no new press",
       {{"left down", {gpm_event_down, left, 3, 3}, mouse_left_button, 2, 2},
        {"left down again", {gpm_event_down, left, 4, 3}, 0, 2, 3}}},
      {"left let go and right pressed in one report (the server says: up, both)",
       {{"left down", {gpm_event_down, left, 3, 3}, mouse_left_button, 2, 2},
        {"up left|right", {gpm_event_up, left | right, 3, 3}, 0, 2, 2},
        {"right down", {gpm_event_down, right, 3, 3}, mouse_right_button, 2, 2}}},
      {"no place, a wheel, a fourth button, a region's enter",
       {{"down at 0,0", {gpm_event_down, left, 0, 0}, mouse_left_button, none, none},
        {"up at 0,0", {gpm_event_up, left, 0, 0}, 0, none, none},
        {"wheel", {gpm_event_down, gpm_button_wheel_up, 12, 2}, 0, 1, 11},
        {"wheel again", {gpm_event_down, gpm_button_wheel_up, 12, 2}, 0, 1, 11},
        {"fourth", {gpm_event_down, gpm_button_fourth, 13, 2}, 0, 1, 12},
        {"enter", {512, 0, 40, 20}, 0, 1, 12},
        {"move", {gpm_event_move, 0, 300, 100}, 0, 99, 299}}},
  };
  for (const Scenario& scenario : scenarios) {
    GpmTranslator translator;
    MouseState mouse;
    for (const Step& step : scenario.steps) {
      const GpmEvents events = translator.translate(step.report);
      for (std::size_t i = 0; i < events.count; ++i) mouse.apply(events.events[i]);
      if (step.presses != keep_presses) {
        EXPECT_EQ(mouse.take_presses(), step.presses) << scenario.name << ": " << step.what;
      }
      int row = 0, col = 0;
      const bool seen = mouse.position(row, col);
      EXPECT_EQ(seen, step.row != none) << scenario.name << ": " << step.what;
      if (seen && step.row != none) {
        EXPECT_EQ(row, step.row) << scenario.name << ": " << step.what;
        EXPECT_EQ(col, step.col) << scenario.name << ": " << step.what;
      }
    }
  }
}

TEST(GpmMouse, OneEventPerButtonWithItsPlace) {
  GpmTranslator translator;
  GpmEvents down = translator.translate({gpm_event_down, left | middle | right, 41, 6});
  ASSERT_EQ(down.count, 3u);
  EXPECT_EQ(down.events[0], (MouseEvent{MouseEvent::press, 0, 5, 40}));
  EXPECT_EQ(down.events[1], (MouseEvent{MouseEvent::press, 1, 5, 40}));
  EXPECT_EQ(down.events[2], (MouseEvent{MouseEvent::press, 2, 5, 40}));
  GpmEvents up = translator.translate({gpm_event_up, middle, 41, 6});
  ASSERT_EQ(up.count, 1u);
  EXPECT_EQ(up.events[0], (MouseEvent{MouseEvent::release, 1, 5, 40}));
  GpmEvents drag = translator.translate({gpm_event_drag, left | right, 42, 6});
  ASSERT_EQ(drag.count, 1u);
  EXPECT_EQ(drag.events[0], (MouseEvent{MouseEvent::motion, -1, 5, 41}));
}

// --- Around the library ---------------------------------------------------------------

// The descriptors the process has open.
int open_descriptors() {
  int count = 0;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  while (dirent* entry = ::readdir(dir))
    if (entry->d_name[0] != '.') ++count;
  ::closedir(dir);
  return count - 1;  // the directory's own
}

// True when this process has the mouse server's library mapped.
bool gpm_library_mapped() {
  std::FILE* maps = std::fopen("/proc/self/maps", "r");
  if (maps == nullptr) return false;
  bool found = false;
  char line[4096];
  while (!found && std::fgets(line, sizeof line, maps) != nullptr)
    found = std::strstr(line, "/libgpm.so") != nullptr;
  std::fclose(maps);
  return found;
}

void sentinel_handler(int) {}

// Handlers of the test's own for the signals the library likes to take over.
struct SentinelHandlers {
  SentinelHandlers() {
    struct sigaction act {};
    act.sa_handler = sentinel_handler;
    sigemptyset(&act.sa_mask);
    ::sigaction(SIGTSTP, &act, &old_tstp);
    ::sigaction(SIGWINCH, &act, &old_winch);
  }
  ~SentinelHandlers() {
    ::sigaction(SIGTSTP, &old_tstp, nullptr);
    ::sigaction(SIGWINCH, &old_winch, nullptr);
  }
  static bool still_ours() {
    struct sigaction tstp {
    }, winch{};
    ::sigaction(SIGTSTP, nullptr, &tstp);
    ::sigaction(SIGWINCH, nullptr, &winch);
    return tstp.sa_handler == sentinel_handler && winch.sa_handler == sentinel_handler;
  }
  struct sigaction old_tstp {};
  struct sigaction old_winch {};
};

// Sends fd 1 and 2 to files of their own for a while; what they got is read back.
class CapturedOutput {
 public:
  CapturedOutput() {
    std::fflush(stdout);
    std::fflush(stderr);
    for (int fd : {1, 2}) {
      saved_[fd] = ::dup(fd);
      std::FILE* file = std::tmpfile();
      files_[fd] = ::dup(::fileno(file));
      std::fclose(file);
      ::dup2(files_[fd], fd);
    }
  }
  ~CapturedOutput() {
    restore();
    for (int fd : {1, 2}) ::close(files_[fd]);
  }
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;
  void restore() {
    if (restored_) return;
    restored_ = true;
    std::fflush(stdout);
    std::fflush(stderr);
    for (int fd : {1, 2}) {
      ::dup2(saved_[fd], fd);
      ::close(saved_[fd]);
    }
  }
  std::string text(int fd) const {
    std::string out;
    char buf[512];
    ssize_t n = 0;
    off_t at = 0;
    while ((n = ::pread(files_[fd], buf, sizeof buf, at)) > 0) {
      out.append(buf, static_cast<std::size_t>(n));
      at += n;
    }
    return out;
  }

 private:
  int saved_[3] = {-1, -1, -1};
  int files_[3] = {-1, -1, -1};
  bool restored_ = false;
};

// What a terminal's master side has been sent, without waiting.
std::string pending_on(int master) {
  std::string out;
  char buf[512];
  pollfd fd{master, POLLIN, 0};
  while (::poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN)) {
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

struct Pty {
  Pty() {
    winsize size{25, 80, 0, 0};
    ok = ::openpty(&master, &slave, nullptr, nullptr, &size) == 0;
  }
  ~Pty() {
    ::close(slave);
    ::close(master);
  }
  bool ok = false;
  int master = -1;
  int slave = -1;
};

TEST(GpmMouse, WithNoServerNothingOpensAndNothingIsWritten) {
  if (::access(GPM_NODE_CTL, F_OK) == 0)
    GTEST_SKIP() << GPM_NODE_CTL << " exists here: a mouse server may run, which this test "
                 << "must not connect to";
  reset_gpm_mouse();
  Pty pty;
  ASSERT_TRUE(pty.ok);
  SentinelHandlers handlers;
  CapturedOutput output;
  const int descriptors = open_descriptors();
  ::setenv("TERM", "linux", 1);
  const bool opened = gpm_mouse_open_vc(pty.slave, 5);
  const bool opened_by_fd = gpm_mouse_open(pty.slave);  // a pty is no virtual console
  MouseState mouse;
  gpm_mouse_read(mouse);
  gpm_mouse_close();
  const int descriptors_after = open_descriptors();
  output.restore();
  EXPECT_FALSE(opened);
  EXPECT_FALSE(opened_by_fd);
  EXPECT_FALSE(gpm_mouse_is_open());
  EXPECT_EQ(gpm_mouse_fd(), -1);
  int row = 0, col = 0;
  EXPECT_FALSE(mouse.position(row, col));
  EXPECT_EQ(output.text(1), "");
  EXPECT_EQ(output.text(2), "");
  EXPECT_EQ(pending_on(pty.master), "");
  EXPECT_TRUE(SentinelHandlers::still_ours());
  EXPECT_EQ(descriptors_after, descriptors);
  EXPECT_FALSE(gpm_library_mapped());  // no server to ask: the library is not even loaded
}

TEST(GpmMouse, OnlyTheVirtualConsolesHaveANumber) {
  Pty pty;
  ASSERT_TRUE(pty.ok);
  EXPECT_EQ(linux_vt_number(pty.slave), 0);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  EXPECT_EQ(linux_vt_number(null), 0);
  ::close(null);
  EXPECT_EQ(linux_vt_number(-1), 0);
}

// --- The backend ---------------------------------------------------------------------------

using GpmMouseOverPty = ConsoleOverPty;

// A terminal of type linux that is no virtual console (the console reached
// over the network, say): no mouse at all, and nothing of one written.
TEST_F(GpmMouseOverPty, TheConsolesTypeOffAVirtualConsoleHasNoMouse) {
  open_console("linux");
  const std::size_t from = mark();
  EXPECT_FALSE(console_.mouse_open());
  EXPECT_EQ(console_.mouse_presses(), 0);
  int row = 0, col = 0;
  EXPECT_FALSE(console_.mouse_position(row, col));
  EXPECT_FALSE(gpm_mouse_is_open());
  console_.close();
  EXPECT_EQ(output_since(from).find("\x1b[?100"), std::string::npos);
}

// --- The backend's wait -------------------------------------------------------------------

TEST(GpmMouse, TheServersDescriptorEndsAWaitForKeysOnly) {
  Pty pty;
  ASSERT_TRUE(pty.ok);
  int wake[2], server[2];
  ASSERT_EQ(::pipe(wake), 0);
  ASSERT_EQ(::pipe(server), 0);
  TerminalInput input;
  input.open(pty.slave, wake[0], 25);
  input.set_extra_fd(server[0]);
  const auto now_ns = [] {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  std::thread event([&] {
    std::this_thread::sleep_for(50ms);
    ASSERT_EQ(::write(server[1], "e", 1), 1);
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(input.wait(now_ns() + 5'000'000'000LL, true, now_ns()), TerminalInput::Woken::extra);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  event.join();
  // Left for its owner to read: still ready, but a wait that is not for keys passes it by.
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(input.wait(now_ns() + 100'000'000LL, false, now_ns()), TerminalInput::Woken::deadline);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 90ms);
  input.set_extra_fd(-1);
  EXPECT_EQ(input.wait(now_ns() + 20'000'000LL, true, now_ns()), TerminalInput::Woken::deadline);
  for (int fd : {wake[0], wake[1], server[0], server[1]}) ::close(fd);
}

// --- Against a stand-in server ------------------------------------------------------------

// Writes `text` into the file `path` (of /proc); false when it cannot.
bool write_proc(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return written;
}

// Makes this (forked) process a /dev of its own: a tmpfs holding the real
// /dev/null and a /dev/tty0 for the library to look at, where the stand-in
// server's socket can be /dev/gpmctl without touching the machine's. A normal
// user does it in a user namespace of its own, as its root. False, with the
// reason, where that cannot be done (no user or mount namespaces).
bool private_dev(std::string& why) {
  if (::geteuid() != 0) {
    const std::string uid = std::to_string(::getuid()), gid = std::to_string(::getgid());
    if (::unshare(CLONE_NEWUSER) != 0) {
      why = std::string("not root, and no user namespace for a /dev of its own: ") +
            std::strerror(errno);
      return false;
    }
    if (!write_proc("/proc/self/setgroups", "deny") ||
        !write_proc("/proc/self/uid_map", "0 " + uid + " 1") ||
        !write_proc("/proc/self/gid_map", "0 " + gid + " 1")) {
      why = std::string("not root, and the user namespace takes no map: ") + std::strerror(errno);
      return false;
    }
  }
  if (::unshare(CLONE_NEWNS) != 0) {
    why = std::string("no mount namespace here: ") + std::strerror(errno);
    return false;
  }
  char keep[] = "/tmp/vornakel-dev-XXXXXX";
  bool made = ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
              ::mkdtemp(keep) != nullptr;
  made = made && ::mount("/dev", keep, nullptr, MS_BIND | MS_REC, nullptr) == 0;
  made = made && ::mount("tmpfs", "/dev", "tmpfs", 0, "mode=0755") == 0;
  for (const char* name : {"/dev/null", "/dev/tty0"}) {
    const int fd = made ? ::open(name, O_CREAT | O_WRONLY | O_CLOEXEC, 0666) : -1;
    made = made && fd >= 0;
    if (fd >= 0) ::close(fd);
  }
  made = made && ::mount((std::string(keep) + "/null").c_str(), "/dev/null", nullptr, MS_BIND,
                         nullptr) == 0;
  ::umount2(keep, MNT_DETACH);
  ::rmdir(keep);
  if (!made) why = std::string("no /dev of its own: ") + std::strerror(errno);
  return made;
}

bool ready_within(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, ms) > 0 && (p.revents & (POLLIN | POLLHUP)) != 0;
}

bool read_exact(int fd, void* into, std::size_t length) {
  auto* at = static_cast<char*>(into);
  while (length > 0) {
    if (!ready_within(fd, 5000)) return false;
    const ssize_t n = ::read(fd, at, length);
    if (n <= 0) return false;
    at += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

// The stand-in for the mouse server: its control socket at GPM_NODE_CTL, and
// each client's request and the events sent to it as the library has them.
class StandInServer {
 public:
  StandInServer() {
    ::unlink(GPM_NODE_CTL);
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, GPM_NODE_CTL);
    ok_ = listener_ >= 0 &&
          ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
          ::listen(listener_, 4) == 0;
  }
  ~StandInServer() {
    drop_client();
    if (listener_ >= 0) ::close(listener_);
  }
  bool ok() const { return ok_; }
  // Stops listening, leaving the socket behind as a crashed server would.
  void stop_listening() {
    ::close(listener_);
    listener_ = -1;
  }
  // Takes the next client and its request; false when none came.
  bool accept_client(Gpm_Connect& request) {
    if (!ready_within(listener_, 2000)) return false;
    client_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client_ < 0) return false;
    // A library built to send a magic number first sends it before each request.
    int first = 0;
    if (!read_exact(client_, &first, sizeof first)) return false;
    magic_ = first == GPM_MAGIC;
    if (magic_) return read_exact(client_, &request, sizeof request);
    std::memcpy(&request, &first, sizeof first);
    return read_exact(client_, reinterpret_cast<char*>(&request) + sizeof first,
                      sizeof request - sizeof first);
  }
  bool client_waiting() const { return ready_within(listener_, 100); }
  void send(int type, int buttons, int x, int y) {
    Gpm_Event event{};
    event.type = static_cast<Gpm_Etype>(type);
    event.buttons = static_cast<unsigned char>(buttons);
    event.x = static_cast<short>(x);
    event.y = static_cast<short>(y);
    event.vc = 5;
    if (magic_) {
      const int magic = GPM_MAGIC;
      [[maybe_unused]] const ssize_t m = ::write(client_, &magic, sizeof magic);
    }
    [[maybe_unused]] const ssize_t n = ::write(client_, &event, sizeof event);
  }
  // True when the client has hung up.
  bool client_gone() {
    char byte = 0;
    return ready_within(client_, 2000) && ::read(client_, &byte, 1) == 0;
  }
  void drop_client() {
    if (client_ >= 0) ::close(client_);
    client_ = -1;
  }

 private:
  int listener_ = -1;
  int client_ = -1;
  bool magic_ = false;
  bool ok_ = false;
};

// The connection from start to end; what went wrong, line by line.
std::string talk_to_a_stand_in_server(const Pty& pty) {
  std::string failures;
  const auto check = [&failures](bool holds, const char* what, int line) {
    if (!holds) failures += std::string(what) + " (line " + std::to_string(line) + ")\n";
  };
#define CHILD_CHECK(condition) check((condition), #condition, __LINE__)
  ::setenv("TERM", "linux", 1);
  reset_gpm_mouse();
  CHILD_CHECK(pty.ok);
  CHILD_CHECK(!gpm_library_mapped());  // loaded only where a server's socket is
  SentinelHandlers handlers;
  CapturedOutput output;
  const int descriptors = open_descriptors();
  {
    // A socket left behind by a server that has gone: the library fails, quietly.
    StandInServer crashed;
    CHILD_CHECK(crashed.ok());
    crashed.stop_listening();
    CHILD_CHECK(!gpm_mouse_open_vc(pty.slave, 5));
    CHILD_CHECK(open_descriptors() == descriptors);
    // Through a descriptor that is no terminal the library says so on stderr.
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    CHILD_CHECK(!gpm_mouse_open_vc(null, 5));
    ::close(null);
    CHILD_CHECK(open_descriptors() == descriptors);
  }
  StandInServer server;
  CHILD_CHECK(server.ok());
  const int with_server = open_descriptors();
  // Without the library, a server that listens is as none: not asked, nothing
  // written, nothing left open.
  set_gpm_library("libgpm-not-there.so.2");
  CHILD_CHECK(!gpm_mouse_open_vc(pty.slave, 5));
  CHILD_CHECK(!gpm_mouse_is_open() && gpm_mouse_fd() == -1);
  CHILD_CHECK(!server.client_waiting());
  CHILD_CHECK(open_descriptors() == with_server);
  set_gpm_library(gpm_library_file);
  // The failures above are not remembered: this server is asked.
  CHILD_CHECK(gpm_mouse_open_vc(pty.slave, 5));
  CHILD_CHECK(gpm_library_mapped());
  CHILD_CHECK(gpm_mouse_is_open() && gpm_mouse_fd() >= 0);
  CHILD_CHECK((::fcntl(gpm_mouse_fd(), F_GETFD) & FD_CLOEXEC) != 0);
  Gpm_Connect request{};
  CHILD_CHECK(server.accept_client(request));
  CHILD_CHECK(request.eventMask == (GPM_MOVE | GPM_DRAG | GPM_DOWN | GPM_UP));
  CHILD_CHECK(request.defaultMask == (GPM_MOVE | GPM_HARD));  // the server draws the pointer
  CHILD_CHECK(request.minMod == 0 && request.maxMod == 0xFFFF);
  CHILD_CHECK(request.vc == 5 && request.pid == ::getpid());
  CHILD_CHECK(SentinelHandlers::still_ours());

  MouseState mouse;
  int row = 0, col = 0;
  server.send(GPM_MOVE, 0, 10, 5);
  CHILD_CHECK(ready_within(gpm_mouse_fd(), 2000));
  gpm_mouse_read(mouse);
  CHILD_CHECK(mouse.position(row, col) && row == 4 && col == 9);
  CHILD_CHECK(mouse.take_presses() == 0);
  server.send(GPM_DOWN | GPM_SINGLE, GPM_B_LEFT, 10, 5);
  server.send(GPM_DRAG, GPM_B_LEFT, 12, 5);
  server.send(GPM_UP | GPM_SINGLE, GPM_B_LEFT, 12, 5);
  server.send(GPM_DOWN, GPM_B_RIGHT, 12, 6);
  CHILD_CHECK(ready_within(gpm_mouse_fd(), 2000));
  std::this_thread::sleep_for(20ms);
  gpm_mouse_read(mouse);
  CHILD_CHECK(mouse.take_presses() == (mouse_left_button | mouse_right_button));
  CHILD_CHECK(mouse.take_presses() == 0);
  CHILD_CHECK(mouse.position(row, col) && row == 5 && col == 11);
  CHILD_CHECK(!ready_within(gpm_mouse_fd(), 0));  // all taken
  CHILD_CHECK(SentinelHandlers::still_ours());

  // Closed by the game: the server sees it go, and all is as before.
  gpm_mouse_close();
  CHILD_CHECK(server.client_gone());
  CHILD_CHECK(!gpm_mouse_is_open() && gpm_mouse_fd() == -1);
  CHILD_CHECK(SentinelHandlers::still_ours());
  server.drop_client();
  CHILD_CHECK(open_descriptors() == with_server);

  // Closed by the server: the game's side closes too and waits on it no more.
  CHILD_CHECK(gpm_mouse_open_vc(pty.slave, 5));
  CHILD_CHECK(server.accept_client(request));
  server.drop_client();
  CHILD_CHECK(ready_within(gpm_mouse_fd(), 2000));
  gpm_mouse_read(mouse);
  CHILD_CHECK(!gpm_mouse_is_open() && gpm_mouse_fd() == -1);
  CHILD_CHECK(SentinelHandlers::still_ours());
  CHILD_CHECK(open_descriptors() == with_server);

  // Under an xterm-like TERM the library would speak xterm's protocol on stdout.
  ::setenv("TERM", "xterm", 1);
  CHILD_CHECK(!gpm_mouse_open_vc(pty.slave, 5));
  CHILD_CHECK(!server.client_waiting());
  ::setenv("TERM", "linux", 1);

  output.restore();
  CHILD_CHECK(output.text(1).empty());
  CHILD_CHECK(output.text(2).empty());
  CHILD_CHECK(pending_on(pty.master).empty());
#undef CHILD_CHECK
  return failures;
}

TEST(GpmMouse, AStandInServerIsAskedForTheRightEventsAndItsEventsArrive) {
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(report[0]);
    ::alarm(60);  // a hang ends the child, and the test fails
    std::string text;
    int code = 77;
    const Pty pty;  // before /dev is made anew, which has no pty devices
    if (private_dev(text)) {
      text = talk_to_a_stand_in_server(pty);
      code = text.empty() ? 0 : 1;
    }
    [[maybe_unused]] const ssize_t n = ::write(report[1], text.data(), text.size());
    ::_exit(code);
  }
  ::close(report[1]);
  std::string text;
  char buf[512];
  ssize_t n = 0;
  while ((n = ::read(report[0], buf, sizeof buf)) > 0)
    text.append(buf, static_cast<std::size_t>(n));
  ::close(report[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << text;
  EXPECT_EQ(WEXITSTATUS(status), 0) << text;
}

}  // namespace
}  // namespace vornakel
