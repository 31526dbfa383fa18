// The console mouse server's library, kept to this file and loaded only when
// a server's socket is there to connect to (the header gives only its types
// and declarations); without the library there is no server to be had. The
// library has habits a full-screen program must not let through: it reports
// its troubles on stderr (the console itself, here), puts in handlers of its
// own for SIGTSTP and SIGWINCH, may raise SIGPIPE writing to a server that
// went away, and under an xterm-like TERM writes xterm's mouse modes to
// stdout. Every call is made inside a LibraryCall, which undoes all but the
// last; the last is not let happen.
#include "console/terminal/gpm_mouse.h"

#include <fcntl.h>
#include <gpm.h>
#include <linux/tiocl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/terminal/shared_library.h"

namespace vornakel {

static_assert(gpm_event_move == GPM_MOVE && gpm_event_drag == GPM_DRAG &&
              gpm_event_down == GPM_DOWN && gpm_event_up == GPM_UP);
static_assert(gpm_click_single == GPM_SINGLE && gpm_click_double == GPM_DOUBLE &&
              gpm_click_triple == GPM_TRIPLE);
static_assert(gpm_button_right == GPM_B_RIGHT && gpm_button_middle == GPM_B_MIDDLE &&
              gpm_button_left == GPM_B_LEFT && gpm_button_fourth == GPM_B_FOURTH &&
              gpm_button_wheel_up == GPM_B_UP && gpm_button_wheel_down == GPM_B_DOWN);

namespace {

// The buttons in the order their events are told, and the MouseEvent button of each.
struct ButtonName {
  int bit;
  MouseEvent::Kind kind;  // press (a button) or wheel
  int button;
};
constexpr ButtonName button_names[] = {
    {gpm_button_left, MouseEvent::press, 0},     {gpm_button_middle, MouseEvent::press, 1},
    {gpm_button_right, MouseEvent::press, 2},    {gpm_button_fourth, MouseEvent::press, 3},
    {gpm_button_wheel_up, MouseEvent::wheel, 0}, {gpm_button_wheel_down, MouseEvent::wheel, 1},
};
constexpr int wheel_buttons = gpm_button_wheel_up | gpm_button_wheel_down;
constexpr int all_buttons =
    gpm_button_left | gpm_button_middle | gpm_button_right | gpm_button_fourth | wheel_buttons;

// Events read in one go at most, so a flood of them cannot hold the game up.
constexpr int most_events_per_read = 64;

// The server's library as this file uses it: each entry named after the
// library's function or variable.
struct GpmLibrary {
  decltype(&::Gpm_Open) Gpm_Open = nullptr;
  decltype(&::Gpm_Close) Gpm_Close = nullptr;
  decltype(&::Gpm_GetEvent) Gpm_GetEvent = nullptr;
  int* gpm_fd = nullptr;              // the connection, -1 when there is none
  int* gpm_consolefd = nullptr;       // the console the library draws through
  int* gpm_zerobased = nullptr;       // events' cells from 0 (1) or from 1 (0)
  int* gpm_visiblepointer = nullptr;  // for the library's own key readers
};

struct GpmMouseState {
  bool open = false;
  const char* library_file = gpm_library_file;  // where the library is loaded from
  GpmLibrary gpm;  // once loaded (all null before, or when it is not there)
  GpmTranslator translator;
};

GpmMouseState state;

// The library with everything this file uses, loaded at the first need; false
// when it is not there or lacks a name.
bool load_gpm() {
  if (state.gpm.Gpm_Open != nullptr) return true;
  GpmLibrary& gpm = state.gpm;
  void* library = shared_library_load(state.library_file);
#define VORNAKEL_GPM(name) shared_library_bind(library, gpm.name, #name)
  const bool complete = VORNAKEL_GPM(Gpm_Open) && VORNAKEL_GPM(Gpm_Close) &&
                        VORNAKEL_GPM(Gpm_GetEvent) && VORNAKEL_GPM(gpm_fd) &&
                        VORNAKEL_GPM(gpm_consolefd) && VORNAKEL_GPM(gpm_zerobased) &&
                        VORNAKEL_GPM(gpm_visiblepointer);
#undef VORNAKEL_GPM
  if (!complete) gpm = GpmLibrary{};
  return complete;
}

// One call into the library: stderr goes nowhere meanwhile, SIGPIPE waits
// (and one the call raised is dropped), and SIGTSTP and SIGWINCH get back
// the handlers they had before.
class LibraryCall {
 public:
  LibraryCall() {
    ::sigaction(SIGTSTP, nullptr, &tstp_);
    ::sigaction(SIGWINCH, nullptr, &winch_);
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe_, &old_mask_);
    std::fflush(stderr);
    saved_stderr_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    stderr_was_open_ = saved_stderr_ >= 0 || errno != EBADF;
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
      ::dup2(null, STDERR_FILENO);
      ::close(null);
    }
  }
  ~LibraryCall() {
    std::fflush(stderr);  // what the library left in stdio's buffer goes nowhere too
    if (saved_stderr_ >= 0) {
      ::dup2(saved_stderr_, STDERR_FILENO);
      ::close(saved_stderr_);
    } else if (!stderr_was_open_) {
      ::close(STDERR_FILENO);
    }
    ::sigaction(SIGTSTP, &tstp_, nullptr);
    ::sigaction(SIGWINCH, &winch_, nullptr);
    sigset_t pending;
    sigemptyset(&pending);
    const timespec no_wait{};
    if (::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1 &&
        sigismember(&old_mask_, SIGPIPE) == 0)
      ::sigtimedwait(&pipe_, nullptr, &no_wait);
    ::pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
  }
  LibraryCall(const LibraryCall&) = delete;
  LibraryCall& operator=(const LibraryCall&) = delete;

 private:
  struct sigaction tstp_ {};
  struct sigaction winch_ {};
  sigset_t pipe_{};
  sigset_t old_mask_{};
  int saved_stderr_ = -1;
  bool stderr_was_open_ = true;
};

// Gives the library's console descriptor back after a failed open (it keeps it).
void drop_console_fd() {
  int& console_fd = *state.gpm.gpm_consolefd;
  if (console_fd >= 0) ::close(console_fd);
  console_fd = -1;
}

// Has the console draw the mouse pointer at the cell (`x`, `y`), counted from 1,
// as the server does on moves: the kernel's "set selection" in its pointer mode.
void draw_pointer(int console_fd, int x, int y) {
  if (x < 1 || y < 1) return;
  tiocl_selection where{};
  where.xs = where.xe = static_cast<unsigned short>(x);
  where.ys = where.ye = static_cast<unsigned short>(y);
  where.sel_mode = TIOCL_SELPOINTER;
  // The request: its code in one byte, the selection right after it.
  char request[1 + sizeof where];
  request[0] = TIOCL_SETSEL;
  std::memcpy(request + 1, &where, sizeof where);
  ::ioctl(console_fd, TIOCLINUX, request);
}

}  // namespace

GpmEvents GpmTranslator::translate(const GpmReport& report) {
  GpmEvents out;
  const bool placed = report.x >= 1 && report.y >= 1;
  const int row = placed ? report.y - 1 : -1;
  const int col = placed ? report.x - 1 : -1;
  const int buttons = report.buttons & all_buttons;
  auto add = [&](MouseEvent::Kind kind, int button) {
    out.events[out.count++] = MouseEvent{kind, button, row, col};
  };
  auto add_each = [&](int bits, bool pressed) {
    for (const ButtonName& name : button_names) {
      if (!(bits & name.bit)) continue;
      if (name.kind == MouseEvent::wheel) {
        if (pressed) add(MouseEvent::wheel, name.button);
        continue;
      }
      add(pressed ? MouseEvent::press : MouseEvent::release, name.button);
    }
  };
  switch (report.type & (gpm_event_move | gpm_event_drag | gpm_event_down | gpm_event_up)) {
    case gpm_event_move:
      held_ = 0;
      add(MouseEvent::motion, -1);
      break;
    case gpm_event_drag:
      held_ = buttons & ~wheel_buttons;
      add(MouseEvent::motion, -1);
      break;
    case gpm_event_down: {
      // All that are down now: the new ones are presses.
      add_each(buttons & ~held_, true);
      held_ = buttons & ~wheel_buttons;  // a wheel's turn is over at once
      break;
    }
    case gpm_event_up:
      add_each(buttons, false);
      held_ &= ~buttons;
      break;
    default:
      break;  // not a mouse event of its own (the library's regions' enter and leave)
  }
  // A press of nothing new (a repeated report) still tells where the pointer is.
  if (out.count == 0 && (report.type & (gpm_event_down | gpm_event_up)) && placed)
    add(MouseEvent::motion, -1);
  return out;
}

int linux_vt_number(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return 0;
  // The virtual consoles are character devices 4:1 to 4:63 (4:0 is the current one).
  if (major(st.st_rdev) != 4) return 0;
  const unsigned number = minor(st.st_rdev);
  return number >= 1 && number <= 63 ? static_cast<int>(number) : 0;
}

bool gpm_mouse_open(int console_fd) {
  const int vc = linux_vt_number(console_fd);
  return vc > 0 && gpm_mouse_open_vc(console_fd, vc);
}

bool gpm_mouse_open_vc(int console_fd, int vc) {
  if (state.open) return true;
  if (vc <= 0 || console_fd < 0) return false;
  // Under TERM=xterm... the library would switch on xterm's mouse modes on
  // stdout and read the reports from it: not on a console.
  const char* term = std::getenv("TERM");
  if (term != nullptr && std::strncmp(term, "xterm", 5) == 0) return false;
  // No control socket, no server: the library is not even asked (it would
  // write its failure to the system log each time).
  if (::access(GPM_NODE_CTL, F_OK) != 0) return false;
  // Without the library the server cannot be asked: as if none ran.
  if (!load_gpm()) return false;
  const GpmLibrary& gpm = state.gpm;

  LibraryCall call;
  // The library draws the pointer and reads the screen's size through a
  // descriptor of the console; it gets its own copy of ours, not one it
  // opens by name.
  drop_console_fd();
  *gpm.gpm_consolefd = ::fcntl(console_fd, F_DUPFD_CLOEXEC, 3);
  if (*gpm.gpm_consolefd < 0) {
    *gpm.gpm_consolefd = -1;
    return false;
  }
  // The events' cells from 1, as the pointer is drawn; translate() counts from 0.
  *gpm.gpm_zerobased = 0;
  // Read only by the library's own key readers, which are not used.
  *gpm.gpm_visiblepointer = 0;
  Gpm_Connect connect{};
  connect.eventMask = GPM_MOVE | GPM_DRAG | GPM_DOWN | GPM_UP;
  // Moves go on to the server too (GPM_HARD), which draws its pointer; presses
  // and drags do not, so the server selects no text.
  connect.defaultMask = GPM_MOVE | GPM_HARD;
  connect.minMod = 0;
  connect.maxMod = static_cast<unsigned short>(~0U);
  const int fd = gpm.Gpm_Open(&connect, vc);
  if (fd < 0) {
    // Lets a later open ask the server again (the library remembers a failure
    // until a close) and gives its console descriptor back.
    gpm.Gpm_Close();
    drop_console_fd();
    return false;
  }
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  state.open = true;
  state.translator = GpmTranslator{};
  return true;
}

void gpm_mouse_close() {
  if (!state.open) return;
  state.open = false;
  LibraryCall call;
  state.gpm.Gpm_Close();
  drop_console_fd();
}

bool gpm_mouse_is_open() { return state.open; }

int gpm_mouse_fd() { return state.open ? *state.gpm.gpm_fd : -1; }

void gpm_mouse_read(MouseState& mouse) {
  for (int i = 0; i < most_events_per_read && state.open; ++i) {
    pollfd ready{*state.gpm.gpm_fd, POLLIN, 0};
    const int n = ::poll(&ready, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    if (!(ready.revents & POLLIN)) {
      gpm_mouse_close();  // hung up or broken, with nothing left to read
      return;
    }
    Gpm_Event event{};
    int got = 0;
    {
      LibraryCall call;
      got = state.gpm.Gpm_GetEvent(&event);
    }
    if (got <= 0) {
      gpm_mouse_close();  // the server has gone (or sent half an event)
      return;
    }
    const GpmEvents events = state.translator.translate(
        GpmReport{static_cast<int>(event.type), static_cast<int>(event.buttons), event.x, event.y});
    for (std::size_t e = 0; e < events.count; ++e) mouse.apply(events.events[e]);
    // The server draws the pointer on moves; on drags, which it does not see,
    // the game asks for it (the kernel may refuse: then no pointer while dragging).
    if ((event.type & GPM_DRAG) && *state.gpm.gpm_consolefd >= 0)
      draw_pointer(*state.gpm.gpm_consolefd, event.x, event.y);
  }
}

void set_gpm_library(const char* file_name) {
  gpm_mouse_close();
  state.library_file = file_name;
  state.gpm = GpmLibrary{};  // the next open loads it from there
}

void reset_gpm_mouse() {
  gpm_mouse_close();
  state = GpmMouseState{};
}

}  // namespace vornakel
