// The one file that talks to ncurses and to the terminal device. Everything it
// decides without I/O lives in the plain modules it uses: the key decoder, the
// colour map, the glyph fallback, the cursor style and the sleep policy.
#include "console/terminal_console.h"

#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <linux/kd.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>

#include "console/code_page.h"
#include "console/colour_map.h"
#include "console/glyph_fallback.h"
#include "console/sleep_policy.h"
#include "console/tone.h"

// From <term.h>, whose capability macros (lines, columns, bell, ...) would
// clash with ordinary names here.
extern "C" int setupterm(const char* term, int fd, int* status);
extern "C" int del_curterm(struct term* terminal);
extern "C" struct term* cur_term;

namespace vornakel {

namespace {

// --- What a signal handler may use --------------------------------------------
// A fatal signal restores the terminal from here with write() and tcsetattr()
// alone, both safe in a handler; the main thread keeps the texts up to date.

struct LeaveText {
  char bytes[1024];
  std::size_t length = 0;
};

struct Emergency {
  volatile std::sig_atomic_t active = 0;  // the terminal is taken over
  int tty_fd = -1;                        // where the leave text goes
  int wake_fd = -1;                       // write end of the self-pipe
  termios shell_modes{};                  // the terminal's modes as found
  LeaveText leave[2];                     // the text that undoes our modes; one is current
  volatile std::sig_atomic_t leave_index = 0;
  volatile std::sig_atomic_t on_vt = 0;          // a tone may be sounding
  volatile std::sig_atomic_t suspend_asked = 0;  // SIGTSTP came
  volatile std::sig_atomic_t continued = 0;      // SIGCONT came
  volatile std::sig_atomic_t resized = 0;        // SIGWINCH came
};

Emergency emergency;
TerminalConsole* open_console = nullptr;

void write_all(int fd, const char* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    length -= static_cast<std::size_t>(n);
  }
}

// Puts the terminal back as it was found; safe inside a signal handler.
void emergency_restore() {
  if (!emergency.active) return;
  emergency.active = 0;
  const LeaveText& text = emergency.leave[emergency.leave_index];
  write_all(emergency.tty_fd, text.bytes, text.length);
  if (emergency.on_vt) ::ioctl(emergency.tty_fd, KDMKTONE, 0);
  ::tcsetattr(emergency.tty_fd, TCSANOW, &emergency.shell_modes);
}

// Ends the process by `sig` as if no handler had been installed.
[[noreturn]] void die_by(int sig) {
  ::signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);
}

void on_fatal_signal(int sig) {
  emergency_restore();
  die_by(sig);
}

// Suspend, continue and resize are handled by the main thread at its next
// wait, so that ncurses is never entered from a handler.
void on_event_signal(int sig) {
  const int saved_errno = errno;
  if (sig == SIGTSTP) emergency.suspend_asked = 1;
  if (sig == SIGCONT) emergency.continued = 1;
  if (sig == SIGWINCH) emergency.resized = 1;
  const char byte = 0;
  if (emergency.wake_fd >= 0) [[maybe_unused]]
    const ssize_t n = ::write(emergency.wake_fd, &byte, 1);
  errno = saved_errno;
}

// The signals that end the process by default; the terminal is restored and
// the signal raised again, so the exit status is still the signal's.
constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// Crashes: restored as far as a broken process can, on a stack of their own.
constexpr int crash_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int event_signals[] = {SIGTSTP, SIGCONT, SIGWINCH};

struct SavedAction {
  int sig = 0;
  struct sigaction old {};
  bool installed = false;
};
SavedAction
    saved_actions[std::size(ending_signals) + std::size(crash_signals) + std::size(event_signals)];

alignas(16) char crash_stack[64 * 1024];

void install(SavedAction& slot, int sig, void (*handler)(int), int flags, bool respect_ignore,
             bool only_over_default) {
  slot.sig = sig;
  slot.installed = false;
  struct sigaction old {};
  ::sigaction(sig, nullptr, &old);
  // A signal the user's shell ignores (nohup, a background job) stays ignored;
  // a crash handler someone else set (a sanitizer) stays theirs.
  if (respect_ignore && old.sa_handler == SIG_IGN) return;
  if (only_over_default && old.sa_handler != SIG_DFL) return;
  struct sigaction act {};
  act.sa_handler = handler;
  act.sa_flags = flags;
  sigemptyset(&act.sa_mask);
  ::sigaction(sig, &act, &slot.old);
  slot.installed = true;
}

void install_signal_handlers() {
  stack_t stack{};
  stack.ss_sp = crash_stack;
  stack.ss_size = sizeof crash_stack;
  ::sigaltstack(&stack, nullptr);
  std::size_t i = 0;
  for (const int sig : ending_signals)
    install(saved_actions[i++], sig, on_fatal_signal, 0, true, false);
  for (const int sig : crash_signals)
    install(saved_actions[i++], sig, on_fatal_signal, SA_ONSTACK, false, true);
  for (const int sig : event_signals)
    install(saved_actions[i++], sig, on_event_signal, SA_RESTART, sig == SIGTSTP, false);
}

void remove_signal_handlers() {
  for (SavedAction& slot : saved_actions)
    if (slot.installed) ::sigaction(slot.sig, &slot.old, nullptr);
}

// --- Clocks -------------------------------------------------------------------

long long clock_ns(clockid_t clock) {
  timespec ts{};
  ::clock_gettime(clock, &ts);
  return static_cast<long long>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}
long long steady_ns() { return clock_ns(CLOCK_MONOTONIC); }
long long wall_ns() { return clock_ns(CLOCK_REALTIME); }

// The local time of day in nanoseconds since midnight.
long long day_ns() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  ::localtime_r(&now.tv_sec, &local);
  return (local.tm_hour * 3600LL + local.tm_min * 60 + std::min(local.tm_sec, 59)) * 1'000'000'000 +
         now.tv_nsec;
}

// --- Terminfo -----------------------------------------------------------------

// A string capability of the terminal, or nullptr when it has none.
const char* capability(const char* name) {
  char* value = ::tigetstr(name);
  return (value == nullptr || value == reinterpret_cast<char*>(-1)) ? nullptr : value;
}

// Appends a capability's bytes without its padding marks ($<5>), which only
// tputs understands and which would show as text if written raw.
void append_capability(std::string& out, const char* value) {
  if (value == nullptr) return;
  for (const char* p = value; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* close = std::strchr(p, '>');
      if (close != nullptr) {
        p = close;
        continue;
      }
    }
    out += *p;
  }
}

// Writes a capability or a sequence of our own straight to the terminal. ncurses
// has flushed its own output after every update, so this keeps its order; a
// cursor shown after an update is shown on the finished frame.
void send(int fd, const char* bytes) {
  std::string text;
  append_capability(text, bytes);
  write_all(fd, text.data(), text.size());
}

// xterm sends Alt+key as ESC and the key (not as an accented letter) while this is set.
constexpr const char* meta_sends_escape_on = "\x1b[?1036h";
constexpr const char* meta_sends_escape_off = "\x1b[?1036l";

// --- Locale ---------------------------------------------------------------------

bool names_utf8(const char* value) {
  if (value == nullptr) return false;
  std::string lower;
  for (const char* p = value; *p != '\0'; ++p)
    lower += static_cast<char>(*p >= 'A' && *p <= 'Z' ? *p - 'A' + 'a' : *p);
  return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
}

// Takes the character set from the environment and answers whether it is
// UTF-8. When the environment names a UTF-8 locale that is not installed, the
// terminal is UTF-8 all the same: C.UTF-8 (always present) is taken instead.
bool choose_character_set() {
  const char* now = std::setlocale(LC_CTYPE, nullptr);
  if (now != nullptr && std::strcmp(now, "C") == 0) std::setlocale(LC_CTYPE, "");
  if (std::strcmp(::nl_langinfo(CODESET), "UTF-8") == 0) return true;
  const char* claimed = nullptr;
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') {
      claimed = value;
      break;
    }
  }
  return names_utf8(claimed) && std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
}

void restore_at_exit() {
  if (open_console != nullptr) open_console->close();
}

}  // namespace

TerminalConsole::TerminalConsole() : grid_(25, 80) {}

TerminalConsole::~TerminalConsole() { close(); }

bool TerminalConsole::open(int in_fd, int out_fd, const char* term_type) {
  failure_.clear();
  if (is_open() || open_console != nullptr) {
    failure_ = "de terminal is al in gebruik";
    return false;
  }
  if (!::isatty(in_fd)) {
    failure_ = "de invoer is geen terminal";
    return false;
  }
  if (!::isatty(out_fd)) {
    failure_ = "de uitvoer is geen terminal";
    return false;
  }
  const char* type = term_type != nullptr ? term_type : std::getenv("TERM");
  if (type == nullptr || *type == '\0') {
    failure_ = "het terminaltype is onbekend (TERM is niet gezet)";
    return false;
  }
  // The entry is looked up on its own first: ncurses keeps the memory it took
  // for a screen it then cannot make.
  int status = 0;
  if (::setupterm(type, out_fd, &status) != OK) {
    failure_ = std::string("het terminaltype \"") + type + "\" is onbekend";
    return false;
  }
  ::del_curterm(::cur_term);
  termios shell_modes{};
  if (::tcgetattr(out_fd, &shell_modes) != 0) {
    failure_ = "de instellingen van de terminal zijn niet te lezen";
    return false;
  }
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    failure_ = "geen pijp voor signalen";
    return false;
  }
  // ncurses writes each update in many small pieces; it writes into a file in
  // memory instead, whose contents go to the terminal in one write per frame.
  frame_fd_ = ::memfd_create("vornakel-frame", MFD_CLOEXEC);
  const int out_copy = frame_fd_ >= 0 ? ::fcntl(frame_fd_, F_DUPFD_CLOEXEC, 0) : -1;
  const int in_copy = ::fcntl(in_fd, F_DUPFD_CLOEXEC, 0);
  out_stream_ = out_copy >= 0 ? ::fdopen(out_copy, "w") : nullptr;
  in_stream_ = in_copy >= 0 ? ::fdopen(in_copy, "r") : nullptr;
  if (out_stream_ == nullptr || in_stream_ == nullptr) {
    failure_ = "de terminal is niet te openen";
    if (out_stream_ != nullptr)
      std::fclose(out_stream_);
    else if (out_copy >= 0)
      ::close(out_copy);
    if (in_stream_ != nullptr)
      std::fclose(in_stream_);
    else if (in_copy >= 0)
      ::close(in_copy);
    out_stream_ = in_stream_ = nullptr;
    if (frame_fd_ >= 0) ::close(frame_fd_);
    frame_fd_ = -1;
    ::close(wake[0]);
    ::close(wake[1]);
    return false;
  }

  utf8_ = choose_character_set();
  ::tzset();
  decoder_ = KeyDecoder(escape_delay_from(std::getenv("ESCDELAY")));
  in_fd_ = in_fd;
  out_fd_ = out_fd;

  emergency.tty_fd = out_fd;
  emergency.shell_modes = shell_modes;
  emergency.wake_fd = wake[1];
  wake_read_fd_ = wake[0];
  emergency.suspend_asked = 0;
  emergency.continued = 0;
  emergency.resized = 0;
  // Ours before ncurses': it puts its own in only where it finds the default,
  // and its own end with _exit(1) and hide the signal from the exit status.
  install_signal_handlers();

  SCREEN* screen = ::newterm(type, out_stream_, in_stream_);
  if (screen == nullptr) {
    remove_signal_handlers();
    std::fclose(out_stream_);
    std::fclose(in_stream_);
    out_stream_ = in_stream_ = nullptr;
    ::close(frame_fd_);
    frame_fd_ = -1;
    ::close(wake[0]);
    ::close(wake[1]);
    emergency.wake_fd = -1;
    wake_read_fd_ = -1;
    failure_ = std::string("het terminaltype \"") + type + "\" is onbekend";
    return false;
  }
  screen_ = screen;
  open_console = this;

  // Keys one by one, unechoed, Enter as CR; Ctrl+C, Ctrl+Z and Ctrl+\ still
  // signal; Ctrl+S and Ctrl+Q are keys, not flow control. ncurses draws into
  // memory, so the modes are set here; its own calls keep its bookkeeping right.
  program_modes_ = shell_modes;
  program_modes_.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  program_modes_.c_lflag |= ISIG;
  program_modes_.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ISTRIP | INLCR | IGNCR | ICRNL);
  program_modes_.c_cc[VMIN] = 1;
  program_modes_.c_cc[VTIME] = 0;
  ::tcsetattr(out_fd, TCSADRAIN, &program_modes_);
  ::cbreak();
  ::noecho();
  ::nonl();
  ::intrflush(stdscr, FALSE);
  ::keypad(stdscr, FALSE);
  // A frame is always drawn whole, even when keys are waiting.
  ::typeahead(-1);
  winsize size{};
  if (::ioctl(out_fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
    ::resizeterm(size.ws_row, size.ws_col);

  colours_ = 0;
  if (::has_colors() && ::start_color() == OK) colours_ = COLORS;
  // Pair 0 is the terminal's own colours: what ncurses goes back to after each
  // update then costs no colour sequences. Every cell of the console has a pair
  // of its own, so none is shown in the terminal's colours.
  if (colours_ > 0) ::use_default_colors();
  pairs_.assign(17 * 17, 0);
  next_pair_ = 1;
  shape_protocol_ = shape_protocol(type, capability("Ss") != nullptr);
  int keyboard_type = 0;
  on_linux_vt_ = ::ioctl(out_fd, KDGKBTYPE, &keyboard_type) == 0;
  emergency.on_vt = on_linux_vt_ ? 1 : 0;
  mouse_capable_ = terminal_reports_mouse(type, capability("kmous") != nullptr, on_linux_vt_);
  mouse_on_ = false;
  mouse_ = MouseState{};
  build_glyphs();
  // The alternate screen at once: what ncurses holds back goes out now.
  ::delay_output_sp(screen, 0);
  send(frame_fd_, meta_sends_escape_on);
  flush_frame();

  grid_ = CellGrid(std::max(LINES, 1), std::max(COLS, 1));
  shown_.assign(static_cast<std::size_t>(grid_.rows() * grid_.cols()), Cell{});
  dirty_.assign(shown_.size(), 0);
  drawn_fg_.assign(shown_.size(), 7);
  drawn_in_.assign(shown_.size(), 0);
  cursor_row_ = cursor_col_ = 0;
  cursor_ = CursorInfo{};
  shown_visible_ = -1;
  shown_style_ = CursorStyle::terminal_default;
  shape_reset_needed_ = false;
  build_leave_text();
  mark_all_dirty();
  emergency.active = 1;

  static bool exit_hook = false;
  if (!exit_hook) exit_hook = std::atexit(restore_at_exit) == 0;
  return true;
}

void TerminalConsole::leave_terminal() {
  if (shown_visible_ != 1) send(frame_fd_, capability("cnorm"));
  if (shape_reset_needed_)
    send(frame_fd_, cursor_shape_sequence(CursorStyle::terminal_default, shape_protocol_).c_str());
  send(frame_fd_, meta_sends_escape_off);
  if (mouse_on_) send(frame_fd_, mouse_modes_off);
  emergency.active = 0;
  ::endwin();
  flush_frame();
  ::tcsetattr(out_fd_, TCSADRAIN, &emergency.shell_modes);
}

void TerminalConsole::close() {
  if (!is_open()) return;
  refresh();
  leave_terminal();
  ::delscreen(static_cast<SCREEN*>(screen_));
  screen_ = nullptr;
  std::fclose(out_stream_);
  std::fclose(in_stream_);
  out_stream_ = in_stream_ = nullptr;
  ::close(frame_fd_);
  frame_fd_ = -1;
  remove_signal_handlers();
  ::close(wake_read_fd_);
  ::close(emergency.wake_fd);
  wake_read_fd_ = emergency.wake_fd = -1;
  open_console = nullptr;
}

// --- Drawing ------------------------------------------------------------------

void TerminalConsole::build_glyphs() {
  for (int code = 0; code < 256; ++code) {
    const auto c = static_cast<std::uint8_t>(code);
    Glyph& g = glyphs_[code];
    g.attrs = 0;
    const char32_t unicode = cp437_to_unicode(c);
    if (utf8_) {
      // 255 is a no-break space: a plain one shows the same everywhere.
      g.ch = code == 0xFF ? L' ' : static_cast<wchar_t>(unicode);
      continue;
    }
    const FallbackGlyph fallback = fallback_glyph(c);
    char bytes[MB_LEN_MAX];
    std::mbstate_t state{};
    if (fallback.line_drawing) {
      const chtype acs = NCURSES_ACS(fallback.ch);
      g.ch = static_cast<wchar_t>(acs & A_CHARTEXT);
      g.attrs = acs & A_ATTRIBUTES;
    } else if (unicode >= 0x80 && std::wcrtomb(bytes, static_cast<wchar_t>(unicode), &state) !=
                                      static_cast<std::size_t>(-1)) {
      g.ch = static_cast<wchar_t>(unicode);  // the locale's own character set has it
    } else {
      g.ch = static_cast<wchar_t>(static_cast<unsigned char>(fallback.ch));
    }
  }
  if (!utf8_) {
    std::array<char32_t, 128> high{};
    for (int b = 0x80; b < 0x100; ++b) {
      const char byte = static_cast<char>(b);
      wchar_t wc = 0;
      std::mbstate_t state{};
      if (std::mbrtowc(&wc, &byte, 1, &state) == 1)
        high[static_cast<std::size_t>(b - 0x80)] = static_cast<char32_t>(wc);
    }
    decoder_.set_single_byte_charset(high);
  }
}

short TerminalConsole::pair_for(int fg, int bg) {
  const std::size_t index = static_cast<std::size_t>((fg + 1) * 17 + (bg + 1));
  if (pairs_[index] == 0 && next_pair_ < COLOR_PAIRS) {
    ::init_pair(next_pair_, static_cast<short>(fg), static_cast<short>(bg));
    pairs_[index] = next_pair_++;
  }
  return pairs_[index];
}

void TerminalConsole::build_leave_text() {
  std::string text;
  append_capability(text, capability("sgr0"));
  append_capability(text, capability("cnorm"));
  if (shape_reset_needed_)
    text += cursor_shape_sequence(CursorStyle::terminal_default, shape_protocol_);
  text += meta_sends_escape_off;
  if (mouse_on_) text += mouse_modes_off;
  if (const char* cup = capability("cup")) append_capability(text, ::tiparm(cup, LINES - 1, 0));
  append_capability(text, capability("rmcup"));
  const int next = 1 - emergency.leave_index;
  LeaveText& slot = emergency.leave[next];
  slot.length = std::min(text.size(), sizeof slot.bytes);
  std::memcpy(slot.bytes, text.data(), slot.length);
  emergency.leave_index = next;
}

void TerminalConsole::mark_dirty(CellGrid::Span span) {
  for (int i = span.first; i < span.first + span.count; ++i) {
    const auto at = static_cast<std::size_t>(i);
    if (grid_.cell(i) == shown_[at] || dirty_[at]) continue;
    dirty_[at] = 1;
    dirty_first_ = std::min(dirty_first_, i);
    dirty_end_ = std::max(dirty_end_, i + 1);
    drew_since_sleep_ = true;
  }
}

void TerminalConsole::mark_all_dirty() {
  std::fill(dirty_.begin(), dirty_.end(), 1);
  dirty_first_ = 0;
  dirty_end_ = static_cast<int>(dirty_.size());
  cursor_dirty_ = true;
  shown_visible_ = -1;
}

// A blank shows the same in any foreground colour. A block in its background's
// colour would look the same too, but is drawn as the block it is, so that what
// the terminal holds is the game's own characters.
bool TerminalConsole::looks_blank(const Cell& cell) const {
  const Glyph& glyph = glyphs_[cell.ch];
  return glyph.ch == L' ' && glyph.attrs == 0;
}

void TerminalConsole::render_cell(int index) {
  const int row = index / grid_.cols();
  const int col = index % grid_.cols();
  const Cell& cell = grid_.cell(index);
  shown_[static_cast<std::size_t>(index)] = cell;
  if (row >= LINES || col >= COLS) return;  // clipped by a smaller terminal
  const Glyph& glyph = glyphs_[cell.ch];
  TerminalColour colour = terminal_colour(cell.attr, colours_);
  wchar_t ch = glyph.ch;
  attr_t attrs = static_cast<attr_t>(glyph.attrs);
  // A blank is drawn in the foreground of a neighbour, so that the run needs
  // no colour change: the cell to its left
  // when that shows a glyph or was just drawn, else the next one to its right
  // that shows a glyph.
  if (colour.fg >= 0 && looks_blank(cell)) {
    ch = L' ';
    attrs = 0;
    int fg = col > 0 ? drawn_fg_[static_cast<std::size_t>(index - 1)] : 7;
    const bool left_drawn =
        col > 0 && (drawn_in_[static_cast<std::size_t>(index - 1)] == frame_count_ ||
                    !looks_blank(grid_.cell(index - 1)));
    int right = index + 1;
    const int row_end = (row + 1) * grid_.cols();
    while (!left_drawn && right < row_end && looks_blank(grid_.cell(right))) ++right;
    if (!left_drawn && right < row_end) {
      const TerminalColour next = terminal_colour(grid_.cell(right).attr, colours_);
      fg = next.fg | (next.bold ? 0x100 : 0);
    }
    colour.fg = fg & 0xFF;
    colour.bold = (fg & 0x100) != 0;
  }
  drawn_fg_[static_cast<std::size_t>(index)] = colour.fg | (colour.bold ? 0x100 : 0);
  drawn_in_[static_cast<std::size_t>(index)] = frame_count_;
  if (colour.bold) attrs |= A_BOLD;
  const short pair = colour.fg >= 0 ? pair_for(colour.fg, colour.bg) : 0;
  const wchar_t text[2] = {ch, L'\0'};
  cchar_t cc;
  ::setcchar(&cc, text, attrs, pair, nullptr);
  ::mvwadd_wchnstr(stdscr, row, col, &cc, 1);
}

void TerminalConsole::place_cursor() {
  const bool visible = cursor_.attr != -1;
  // Hidden before the frame is drawn, so it is never seen wandering.
  if (!visible && shown_visible_ != 0) {
    send(frame_fd_, capability("civis"));
    shown_visible_ = 0;
  }
  ::leaveok(stdscr, visible ? FALSE : TRUE);
  if (visible) ::wmove(stdscr, std::min(cursor_row_, LINES - 1), std::min(cursor_col_, COLS - 1));
}

void TerminalConsole::show_cursor() {
  cursor_dirty_ = false;
  if (cursor_.attr == -1) return;
  // Shown on the finished frame, where the update left it.
  if (shown_visible_ != 1) {
    send(frame_fd_, capability("cnorm"));
    shown_visible_ = 1;
    // The Linux console's cnorm sets its default shape as well.
    if (shape_protocol_ == ShapeProtocol::linux_console)
      shown_style_ = CursorStyle::terminal_default;
  }
  const CursorStyle style = cursor_style(cursor_);
  if (style == shown_style_) return;
  const std::string shape = cursor_shape_sequence(style, shape_protocol_);
  send(frame_fd_, shape.c_str());
  shown_style_ = style;
  if (!shape.empty() && style != CursorStyle::terminal_default && !shape_reset_needed_) {
    shape_reset_needed_ = true;
    build_leave_text();
  }
}

void TerminalConsole::flush_frame() {
  const off_t length = ::lseek(frame_fd_, 0, SEEK_CUR);
  if (length <= 0) return;
  frame_.resize(static_cast<std::size_t>(length));
  const ssize_t got = ::pread(frame_fd_, frame_.data(), frame_.size(), 0);
  if (got > 0) write_all(out_fd_, frame_.data(), static_cast<std::size_t>(got));
  // The next frame is written over this one from the start; only the part up to
  // the write position is ever read, so the file is not cut (which would give its
  // memory back and take it again on every frame).
  ::lseek(frame_fd_, 0, SEEK_SET);
}

void TerminalConsole::refresh() {
  if (!is_open()) return;
  service_signals();
  if (dirty_first_ >= dirty_end_ && !cursor_dirty_) return;
  ++frame_count_;
  for (int i = dirty_first_; i < dirty_end_; ++i) {
    if (!dirty_[static_cast<std::size_t>(i)]) continue;
    dirty_[static_cast<std::size_t>(i)] = 0;
    render_cell(i);
  }
  dirty_first_ = static_cast<int>(dirty_.size());
  dirty_end_ = 0;
  place_cursor();
  ::wnoutrefresh(stdscr);
  ::doupdate();
  show_cursor();
  flush_frame();
}

// --- Signals, suspend and resize -------------------------------------------------

void TerminalConsole::service_signals() {
  if (emergency.suspend_asked) {
    emergency.suspend_asked = 0;
    suspend();
  }
  if (emergency.continued) {
    // Stopped from outside (SIGSTOP) and continued: the modes may have been
    // changed meanwhile, and the screen drawn over.
    emergency.continued = 0;
    ::tcsetattr(out_fd_, TCSADRAIN, &program_modes_);
    send(frame_fd_, meta_sends_escape_on);
    if (mouse_on_) send(frame_fd_, mouse_modes_on);
    resize_to_terminal();
  }
  if (emergency.resized) {
    emergency.resized = 0;
    resize_to_terminal();
  }
}

void TerminalConsole::suspend() {
  // Leave as at the end, so the shell gets its terminal back.
  leave_terminal();

  struct sigaction ours {
  }, stop{};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  ::sigaction(SIGTSTP, &stop, &ours);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(SIGTSTP);  // the process stops here until `fg`
  ::sigaction(SIGTSTP, &ours, nullptr);

  // Back: our modes, the alternate screen (at the next update) and a full repaint.
  emergency.continued = 0;
  emergency.active = 1;
  ::tcsetattr(out_fd_, TCSADRAIN, &program_modes_);
  ::tcflush(in_fd_, TCIFLUSH);
  send(frame_fd_, meta_sends_escape_on);
  if (mouse_on_) send(frame_fd_, mouse_modes_on);
  shown_style_ = CursorStyle::terminal_default;
  resize_to_terminal();
}

void TerminalConsole::resize_to_terminal() {
  winsize size{};
  if (::ioctl(out_fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0 &&
      (size.ws_row != LINES || size.ws_col != COLS))
    ::resizeterm(size.ws_row, size.ws_col);
  // The console keeps its size: the terminal shows what fits, all of it anew.
  ::clearok(curscr, TRUE);
  mark_all_dirty();
  build_leave_text();
}

// --- Input --------------------------------------------------------------------------

void TerminalConsole::read_input() {
  std::uint8_t bytes[4096];
  for (;;) {
    pollfd fd{in_fd_, POLLIN, 0};
    const int ready = ::poll(&fd, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return;
    const ssize_t n = ::read(in_fd_, bytes, sizeof bytes);
    if (n > 0) {
      decoder_.feed(bytes, static_cast<std::size_t>(n), steady_ns() / 1000);
      // Mouse reports never become keys; while the mouse is off they are dropped.
      while (decoder_.has_mouse()) {
        const MouseEvent event = decoder_.take_mouse();
        if (mouse_on_) mouse_.apply(event);
      }
      if (static_cast<std::size_t>(n) < sizeof bytes) return;
      continue;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // End of input or EIO: the terminal has gone away. End as a hang-up does.
    emergency_restore();
    die_by(SIGHUP);
  }
}

bool TerminalConsole::wait_until(long long deadline_ns, bool for_key) {
  // Bytes that are waiting already end the ppoll below at once, so the
  // terminal is read only when it has something: an idle wake-up costs one call.
  for (;;) {
    if (for_key) {
      decoder_.expire(steady_ns() / 1000);
      if (decoder_.has_key()) return true;
      // What the mouse did ends a sleep as a key does.
      if (deadline_ns != LLONG_MAX && mouse_on_ && mouse_.take_news()) return false;
    }
    service_signals();
    if (for_key) refresh();  // a repaint after a resize or a resume, at once
    const long long now = steady_ns();
    long long until = deadline_ns;
    const long long key_deadline = for_key ? decoder_.deadline_us() : -1;
    if (key_deadline >= 0) until = std::min(until, key_deadline * 1000);
    if (now >= until) {
      if (now >= deadline_ns) return false;
      continue;  // the unfinished key's wait is over: settle it above
    }
    pollfd fds[2] = {{wake_read_fd_, POLLIN, 0}, {in_fd_, POLLIN, 0}};
    timespec timeout{};
    const timespec* wait_for = nullptr;
    if (until != LLONG_MAX) {
      const long long left = until - now;
      timeout.tv_sec = static_cast<time_t>(left / 1'000'000'000);
      timeout.tv_nsec = static_cast<long>(left % 1'000'000'000);
      wait_for = &timeout;
    }
    ::ppoll(fds, for_key ? 2 : 1, wait_for, nullptr);
    if (fds[0].revents & POLLIN) {
      char drain[64];
      while (::read(wake_read_fd_, drain, sizeof drain) > 0) {
      }
    }
    if (for_key && fds[1].revents != 0) read_input();
  }
}

bool TerminalConsole::key_peek() {
  if (!is_open()) return false;
  read_input();
  decoder_.expire(steady_ns() / 1000);
  if (decoder_.has_key()) return true;
  refresh();
  return false;
}

bool TerminalConsole::key_read(KeyStroke& key) {
  if (!is_open()) return false;
  if (!decoder_.has_key()) {
    refresh();
    wait_until(LLONG_MAX, true);
  }
  if (!decoder_.has_key()) return false;
  key = decoder_.take();
  return true;
}

bool TerminalConsole::get_keyboard_mode(std::uint16_t& mask) {
  mask = keyboard_mode_;
  return true;
}

// --- Video ----------------------------------------------------------------------------

void TerminalConsole::get_cursor_pos(int& row, int& col) {
  row = cursor_row_;
  col = cursor_col_;
}

void TerminalConsole::set_cursor_pos(int row, int col) {
  if (row < 0 || row >= grid_.rows() || col < 0 || col >= grid_.cols()) return;
  if (row == cursor_row_ && col == cursor_col_) return;
  cursor_row_ = row;
  cursor_col_ = col;
  cursor_dirty_ = true;
  drew_since_sleep_ = true;
}

void TerminalConsole::set_cursor_type(const CursorInfo& info) {
  if (info.start_line == cursor_.start_line && info.end_line == cursor_.end_line &&
      info.width == cursor_.width && info.attr == cursor_.attr)
    return;
  cursor_ = info;
  cursor_dirty_ = true;
  drew_since_sleep_ = true;
}

void TerminalConsole::write_chars_attr(const std::uint8_t* chars, int count, int row, int col,
                                       std::uint8_t attr) {
  mark_dirty(grid_.write_chars_attr(chars, count, row, col, attr));
}

void TerminalConsole::write_chars(const std::uint8_t* chars, int count, int row, int col) {
  mark_dirty(grid_.write_chars(chars, count, row, col));
}

int TerminalConsole::read_cells(std::uint8_t* cells, int byte_count, int row, int col) {
  return grid_.read_cells(cells, byte_count, row, col);
}

void TerminalConsole::write_cells(const std::uint8_t* cells, int byte_count, int row, int col) {
  mark_dirty(grid_.write_cells(cells, byte_count, row, col));
}

// --- Process ----------------------------------------------------------------------------

void TerminalConsole::sleep_ms(int ms) {
  refresh();
  // A sleep is skipped after drawing, but never twice in a row, so that even a
  // loop that drew on every pass would give the processor away.
  const bool drew = drew_since_sleep_ && !skipped_last_sleep_;
  drew_since_sleep_ = false;
  skipped_last_sleep_ = drew;
  const long long now = steady_ns();
  const long long quiet = quiet_deadline_ns_ < 0 ? -1 : std::max(quiet_deadline_ns_ - now, 0LL);
  quiet_deadline_ns_ = -1;
  if (!is_open()) return;
  // A key that already waits is read by nobody during this sleep (the program
  // sleeps without polling only in its pause after a game), so only a key that
  // arrives ends it early; otherwise the pause would spin.
  const bool key_ends_it = !decoder_.has_key();
  const long long tick_step_ns = console_tick_step_ms() * 1'000'000LL;
  wait_until(now + sleep_length_ns(ms, drew, wall_ns(), quiet, tick_step_ns), key_ends_it);
}

void TerminalConsole::quiet_until(const TimeOfDay& t) {
  const long long deadline = steady_ns() + ns_until_time_of_day(day_ns(), hundredths_of_day(t));
  if (quiet_deadline_ns_ < 0 || deadline < quiet_deadline_ns_) quiet_deadline_ns_ = deadline;
}

TimeOfDay TerminalConsole::time_of_day() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  ::localtime_r(&now.tv_sec, &local);
  return TimeOfDay{local.tm_hour, local.tm_min, std::min(local.tm_sec, 59),
                   static_cast<int>(now.tv_nsec / 10'000'000)};
}

void TerminalConsole::beep(int frequency_hz, int duration_ms) {
  if (!is_open() || duration_ms <= 0) return;
  refresh();
  if (frequency_hz > 0) {
    // The player's choice: a tone through the sound card, then the Linux
    // console's own, then the bell; or the bell; or nothing at all.
    const BeepWay way = beep_way(sound_choice(), on_linux_vt_, session_over_ssh());
    if (way == BeepWay::silent) return;
    bool tone = way == BeepWay::card && tone_play(frequency_hz, duration_ms);
    if (!tone && way != BeepWay::bell && on_linux_vt_) {
      // The PC speaker's timer divisor and the length in ms, which the kernel times.
      const long divisor = std::clamp(1'193'180L / frequency_hz, 1L, 65'535L);
      const long length = std::min(duration_ms, 65'535);
      tone = ::ioctl(out_fd_, KDMKTONE, (length << 16) | divisor) == 0;
    }
    if (!tone) {
      ::beep_sp(static_cast<SCREEN*>(screen_));
      flush_frame();
    }
  }
  // The caller is held for the tone's length, as a real speaker would hold it.
  wait_until(steady_ns() + static_cast<long long>(duration_ms) * 1'000'000, false);
}

// --- Mouse --------------------------------------------------------------------------

bool TerminalConsole::mouse_open() {
  if (!is_open() || !mouse_capable_) return false;
  if (mouse_on_) return true;
  mouse_on_ = true;
  mouse_ = MouseState{};
  send(frame_fd_, mouse_modes_on);
  flush_frame();
  build_leave_text();  // every way out switches the reports off again
  return true;
}

void TerminalConsole::mouse_close() {
  if (!is_open() || !mouse_on_) return;
  send(frame_fd_, mouse_modes_off);
  flush_frame();
  mouse_on_ = false;
  build_leave_text();
}

}  // namespace vornakel
