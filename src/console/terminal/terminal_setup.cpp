#include "console/terminal/terminal_setup.h"

#include <fcntl.h>
#include <linux/kd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <iterator>

namespace vornakel {

namespace {

// The text a signal handler writes; two slots, so that the main thread can
// prepare one while a handler may be reading the other.
struct LeaveText {
  char bytes[1024];
  std::size_t length = 0;
};

struct SavedAction {
  int sig = 0;
  struct sigaction old {};
  bool installed = false;
};

// Signals that end the process by default (besides the crashes below): the
// terminal is restored and the signal raised again, so the exit status still
// names it. Real-time signals are added at run time.
constexpr int ending_signals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1,   SIGUSR2,
                                  SIGALRM, SIGPIPE, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF,
                                  SIGSYS,  SIGTRAP, SIGPWR,  SIGIO,   SIGSTKFLT};
// Crashes: restored as far as a broken process can, on a stack of their own.
constexpr int crash_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int event_signals[] = {SIGTSTP, SIGCONT, SIGWINCH};
constexpr std::size_t most_handlers =
    std::size(ending_signals) + std::size(crash_signals) + std::size(event_signals) + 64;

// Everything the module keeps; what a handler reads is written before
// `active` is set and is never freed while it is.
struct SetupState {
  volatile sig_atomic_t active = 0;  // the terminal is taken over: a restore has work
  bool taken = false;                // setup_take_terminal() done, teardown not yet
  int tty_fd = -1;
  int wake_read_fd = -1;
  int wake_write_fd = -1;
  termios shell_modes{};    // as found
  termios program_modes{};  // as the program runs
  LeaveText leave[2];
  volatile sig_atomic_t leave_index = 0;
  volatile sig_atomic_t on_vt = 0;  // a Linux console, where a tone may still sound
  volatile sig_atomic_t suspend_asked = 0;
  volatile sig_atomic_t continued = 0;
  volatile sig_atomic_t resized = 0;
  SavedAction saved[most_handlers];
  std::size_t saved_count = 0;
  std::terminate_handler previous_terminate = nullptr;
  bool terminate_hooked = false;
};

SetupState state;

alignas(16) char crash_stack[64 * 1024];

// The leave text and the shell's modes; safe inside a signal handler.
void restore_now() {
  if (!state.active) return;
  state.active = 0;
  const LeaveText& text = state.leave[state.leave_index];
  write_all(state.tty_fd, text.bytes, text.length);
  if (state.on_vt) ::ioctl(state.tty_fd, KDMKTONE, 0);
  ::tcsetattr(state.tty_fd, TCSADRAIN, &state.shell_modes);
}

void on_fatal_signal(int sig) {
  restore_now();
  setup_die_by(sig);
}

// Suspend, continue and resize are handled by the main thread at its next
// wait; the handler notes them and wakes the wait.
void on_event_signal(int sig) {
  const int saved_errno = errno;
  if (sig == SIGTSTP) state.suspend_asked = 1;
  if (sig == SIGCONT) state.continued = 1;
  if (sig == SIGWINCH) state.resized = 1;
  const char byte = 0;
  if (state.wake_write_fd >= 0) [[maybe_unused]]
    const ssize_t n = ::write(state.wake_write_fd, &byte, 1);
  errno = saved_errno;
}

void on_terminate() {
  restore_now();
  if (state.previous_terminate != nullptr) state.previous_terminate();
  std::abort();
}

void install(int sig, void (*handler)(int), int flags, bool respect_ignore,
             bool only_over_default) {
  if (state.saved_count >= most_handlers) return;
  SavedAction& slot = state.saved[state.saved_count];
  struct sigaction old {};
  if (::sigaction(sig, nullptr, &old) != 0) return;
  // A signal the user's shell ignores (nohup, a background job) stays ignored;
  // a crash handler someone else set (a sanitizer) stays theirs.
  if (respect_ignore && old.sa_handler == SIG_IGN) return;
  if (only_over_default && old.sa_handler != SIG_DFL) return;
  struct sigaction act {};
  act.sa_handler = handler;
  act.sa_flags = flags;
  sigemptyset(&act.sa_mask);
  // While one handler runs, the others wait: the restore is done once, whole.
  for (const int other : ending_signals) sigaddset(&act.sa_mask, other);
  if (::sigaction(sig, &act, &slot.old) != 0) return;
  slot.sig = sig;
  slot.installed = true;
  ++state.saved_count;
}

void install_signal_handlers() {
  stack_t stack{};
  stack.ss_sp = crash_stack;
  stack.ss_size = sizeof crash_stack;
  ::sigaltstack(&stack, nullptr);
  state.saved_count = 0;
  for (const int sig : ending_signals) install(sig, on_fatal_signal, 0, true, false);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) install(sig, on_fatal_signal, 0, true, true);
  for (const int sig : crash_signals) install(sig, on_fatal_signal, SA_ONSTACK, false, true);
  for (const int sig : event_signals)
    install(sig, on_event_signal, SA_RESTART, sig == SIGTSTP, false);
}

void remove_signal_handlers() {
  for (std::size_t i = state.saved_count; i > 0; --i) {
    SavedAction& slot = state.saved[i - 1];
    if (slot.installed) ::sigaction(slot.sig, &slot.old, nullptr);
    slot.installed = false;
  }
  state.saved_count = 0;
}

void set_mask(int how, int sig) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::sigprocmask(how, &set, nullptr);
}

}  // namespace

bool setup_take_terminal(int tty_fd, std::string& failure) {
  if (state.taken) {
    failure = "de terminal is al in gebruik";
    return false;
  }
  termios shell_modes{};
  if (::tcgetattr(tty_fd, &shell_modes) != 0) {
    failure = "de instellingen van de terminal zijn niet te lezen";
    return false;
  }
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    failure = "geen pijp voor signalen";
    return false;
  }
  state.tty_fd = tty_fd;
  state.wake_read_fd = wake[0];
  state.wake_write_fd = wake[1];
  state.shell_modes = shell_modes;
  state.suspend_asked = 0;
  state.continued = 0;
  state.resized = 0;
  state.leave[0].length = state.leave[1].length = 0;
  int keyboard_type = 0;
  state.on_vt = ::ioctl(tty_fd, KDGKBTYPE, &keyboard_type) == 0 ? 1 : 0;

  // Keys one by one, unechoed, Enter as CR; Ctrl+C and Ctrl+Z still signal,
  // Ctrl+\ does not (it is the key 28); Ctrl+S and Ctrl+Q are keys, not flow
  // control; what is written reaches the terminal untranslated.
  termios modes = shell_modes;
  modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  modes.c_lflag |= ISIG;
  modes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ISTRIP | INLCR | IGNCR | ICRNL);
  modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  modes.c_cc[VQUIT] = _POSIX_VDISABLE;
  state.program_modes = modes;

  install_signal_handlers();
  if (!state.terminate_hooked) {
    state.previous_terminate = std::set_terminate(on_terminate);
    state.terminate_hooked = true;
  }
  ::tcsetattr(tty_fd, TCSADRAIN, &state.program_modes);
  state.taken = true;
  state.active = 1;
  return true;
}

bool setup_is_taken() { return state.taken; }

bool setup_on_linux_console() { return state.on_vt != 0; }

void setup_set_leave_text(const std::string& text) {
  const int next = 1 - state.leave_index;
  LeaveText& slot = state.leave[next];
  slot.length = std::min(text.size(), sizeof slot.bytes);
  std::memcpy(slot.bytes, text.data(), slot.length);
  state.leave_index = next;
}

void setup_restore() { restore_now(); }

void setup_teardown() {
  restore_now();
  if (!state.taken) return;
  state.taken = false;
  remove_signal_handlers();
  ::close(state.wake_read_fd);
  ::close(state.wake_write_fd);
  state.wake_read_fd = state.wake_write_fd = -1;
}

int setup_wake_fd() { return state.wake_read_fd; }

void setup_drain_wake() {
  char drain[64];
  while (state.wake_read_fd >= 0 && ::read(state.wake_read_fd, drain, sizeof drain) > 0) {
  }
}

bool setup_take_suspend() {
  if (!state.suspend_asked) return false;
  state.suspend_asked = 0;
  return true;
}

bool setup_take_continue() {
  if (!state.continued) return false;
  state.continued = 0;
  return true;
}

bool setup_take_resize() {
  if (!state.resized) return false;
  state.resized = 0;
  return true;
}

void setup_suspend() {
  if (!state.taken) return;
  // Further Ctrl+Z wait while the terminal is given back, so the stop is one.
  set_mask(SIG_BLOCK, SIGTSTP);
  restore_now();
  struct sigaction ours {
  }, stop{};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  ::sigaction(SIGTSTP, &stop, &ours);
  ::kill(::getpid(), SIGTSTP);
  // The stop happens here, as the signal is let through; `fg` continues it,
  // and the kernel drops the stop signals that came while it was stopped.
  set_mask(SIG_UNBLOCK, SIGTSTP);
  set_mask(SIG_BLOCK, SIGTSTP);
  // Any that came between the stop and the block above belong to this stop:
  // ignoring the signal for a moment drops them.
  struct sigaction ignore = stop;
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGTSTP, &ignore, nullptr);
  ::sigaction(SIGTSTP, &ours, nullptr);
  state.suspend_asked = 0;
  state.continued = 0;
  setup_reenter_modes();
  ::tcflush(state.tty_fd, TCIFLUSH);
  set_mask(SIG_UNBLOCK, SIGTSTP);
}

void setup_reenter_modes() {
  if (!state.taken) return;
  ::tcsetattr(state.tty_fd, TCSADRAIN, &state.program_modes);
  state.active = 1;
}

void setup_die_by(int sig) {
  ::signal(sig, SIG_DFL);
  set_mask(SIG_UNBLOCK, sig);
  ::raise(sig);
  ::_exit(128 + sig);
}

void reset_terminal_setup() {
  setup_teardown();
  const bool hooked = state.terminate_hooked;
  const std::terminate_handler previous = state.previous_terminate;
  state = SetupState{};
  state.terminate_hooked = hooked;
  state.previous_terminate = previous;
}

void write_all(int fd, const char* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    length -= static_cast<std::size_t>(n);
  }
}

}  // namespace vornakel
