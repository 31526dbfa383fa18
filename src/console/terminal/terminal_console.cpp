// The terminal's I/O around the shared drawing pipeline: taking the terminal
// over and giving it back (terminal_setup), its glyphs and capabilities, the
// signals, the keys and the wait (terminal_input), the tone and the mouse.
#include "console/terminal/terminal_console.h"

#include <linux/kd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "console/terminal/glyph_fallback.h"
#include "console/terminal/gpm_mouse.h"
#include "console/terminal/terminal_clock.h"
#include "console/terminal/terminal_locale.h"
#include "console/terminal/terminal_setup.h"
#include "console/terminal/tone.h"

namespace vornakel {

namespace {

// Which console has the terminal, and whether every way out through exit()
// closes it.
struct TerminalConsoleState {
  TerminalConsole* open_console = nullptr;  // null while no console is open
  bool exit_hooked = false;                 // the close at exit() is registered, for good
};

TerminalConsoleState terminal_state;

// --- Sequences terminfo does not describe --------------------------------------
// xterm sends Alt+key as ESC and the key (not as an accented letter) while
// mode 1036 is set; tmux, rxvt-unicode, VTE, libvterm and the Linux console
// ignore the private mode.
constexpr const char* meta_sends_escape_on = "\x1b[?1036h";
constexpr const char* meta_sends_escape_off = "\x1b[?1036l";

bool env_set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

void restore_at_exit() {
  if (terminal_state.open_console != nullptr) terminal_state.open_console->close();
}

}  // namespace

TerminalConsole::TerminalConsole() : DrawnConsole(25, 80) {}

TerminalConsole::~TerminalConsole() { close(); }

bool TerminalConsole::open(int in_fd, int out_fd, const char* term_type) {
  failure_.clear();
  if (open_ || terminal_state.open_console != nullptr || setup_is_taken()) {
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
  TerminfoEntry entry;
  if (!load_terminfo(type, out_fd, entry, failure_)) return false;
  if (!setup_take_terminal(out_fd, failure_)) return false;

  terminfo_ = entry;
  utf8_ = choose_character_set();
  ::tzset();
  input_.open(in_fd, setup_wake_fd(), escape_delay_from(std::getenv("ESCDELAY")));
  if (!utf8_) input_.use_locale_charset();
  out_fd_ = out_fd;
  shape_protocol_ = shape_protocol(type, terminfo_.has_ss, env_set("TMUX") && !env_set("STY"));
  mouse_capable_ = terminal_reports_mouse(type, terminfo_.has_kmous, setup_on_linux_console());
  // GNU screen would hold every lone Escape while it reports the mouse.
  mouse_withheld_ = mouse_capable_ && inside_gnu_screen(type, std::getenv("STY"));
  if (mouse_withheld_) mouse_capable_ = false;
  mouse_on_ = false;
  mouse_by_server_ = false;
  mouse_ = MouseState{};
  found_nothing_next_ = false;
  frame_start_.clear();
  day_clock_.forget();
  day_at_wake_ns_ = -1;
  set_terminal(
      terminfo_.frame, expand_capability,
      CursorTexts{strip_padding(terminfo_.civis), strip_padding(terminfo_.cnorm), shape_protocol_},
      utf8_ ? utf8_glyphs() : fallback_glyphs(terminfo_.acsc, !terminfo_.frame.smacs.empty()));

  // The console takes the terminal's size as it is now.
  winsize size{};
  int rows = 25, cols = 80;
  if (::ioctl(out_fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    rows = std::min<int>(size.ws_row, max_terminal_side);
    cols = std::min<int>(size.ws_col, max_terminal_side);
  }
  grid_ = CellGrid(rows, cols);
  cursor_row_ = cursor_col_ = 0;
  cursor_ = CursorInfo{};
  open_ = true;
  terminal_state.open_console = this;
  enter_pending_ = true;
  resize_to_terminal();

  if (!terminal_state.exit_hooked) terminal_state.exit_hooked = std::atexit(restore_at_exit) == 0;
  return true;
}

void TerminalConsole::close() {
  if (!open_) return;
  refresh();
  if (mouse_by_server_) gpm_mouse_close();
  setup_teardown();
  open_ = false;
  stop_drawing();
  terminal_state.open_console = nullptr;
}

void reset_terminal_console() {
  // The registration with exit() cannot be undone: it stays, and finds no console.
  if (terminal_state.open_console != nullptr) terminal_state.open_console->close();
  terminal_state.open_console = nullptr;
}

// --- Taking the terminal over and giving it back ---------------------------------

void TerminalConsole::append_enter_text(std::string& out) const {
  out += strip_padding(terminfo_.smcup);
  out += meta_sends_escape_on;
  if (mouse_on_ && !mouse_by_server_) out += mouse_modes_on;
  if (!utf8_) out += strip_padding(terminfo_.enacs);
}

void TerminalConsole::build_leave_text() {
  std::string text;
  text += strip_padding(terminfo_.frame.sgr0);
  text += strip_padding(terminfo_.cnorm);
  if (cursor_was_shaped())
    text += cursor_shape_sequence(CursorStyle::terminal_default, shape_protocol_);
  text += meta_sends_escape_off;
  if (mouse_on_ && !mouse_by_server_) text += mouse_modes_off;
  // Cleared in the terminal's own colours (sgr0 came first), the cursor at the
  // top left: where there is no alternate screen (GNU screen without
  // altscreen) the game's picture goes and the shell starts at the top; where
  // there is one, the clear is the alternate screen's, and the shell's own
  // screen comes back as it was.
  text += strip_padding(terminfo_.frame.clear);
  text += strip_padding(terminfo_.rmcup);
  setup_set_leave_text(text);
}

// --- Drawing ------------------------------------------------------------------

void TerminalConsole::send(const std::string& bytes) {
  write_all(out_fd_, bytes.data(), bytes.size());
}

void TerminalConsole::open_frame(std::string& out) {
  service_signals();
  if (enter_pending_) {
    append_enter_text(out);
    enter_pending_ = false;
  }
  out += frame_start_;
  frame_start_.clear();
}

void TerminalConsole::resize_to_terminal() {
  winsize size{};
  int rows = term_rows_ > 0 ? term_rows_ : grid_.rows();
  int cols = term_cols_ > 0 ? term_cols_ : grid_.cols();
  if (::ioctl(out_fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    rows = size.ws_row;
    cols = size.ws_col;
  }
  // Clamped before anything is made at that size.
  term_rows_ = std::clamp(rows, 1, max_terminal_side);
  term_cols_ = std::clamp(cols, 1, max_terminal_side);
  // The console keeps its size: the terminal shows what fits, all of it anew.
  draw_at_size(term_rows_, term_cols_);
  build_leave_text();
}

void TerminalConsole::window_size(int& rows, int& cols) {
  if (open_) service_signals();  // a resize not taken in yet
  rows = open_ ? term_rows_ : grid_.rows();
  cols = open_ ? term_cols_ : grid_.cols();
}

void TerminalConsole::fit_to_window() {
  if (!open_ || (grid_.rows() == term_rows_ && grid_.cols() == term_cols_)) return;
  resize_grid(term_rows_, term_cols_);
  resize_to_terminal();
}

// --- Signals, suspend and resize -------------------------------------------------

void TerminalConsole::service_signals() {
  if (setup_take_suspend()) {
    // Leave as at the end, so the shell gets its terminal back; back again,
    // everything is drawn anew. The mouse server serves the shell meanwhile.
    if (mouse_by_server_) gpm_mouse_close();
    setup_suspend();
    if (mouse_by_server_) gpm_mouse_open(out_fd_);
    input_.set_extra_fd(gpm_mouse_fd());
    set_shown_cursor_shape(CursorStyle::terminal_default);
    day_clock_.forget();
    enter_pending_ = true;
    resize_to_terminal();
  }
  if (setup_take_continue()) {
    // Stopped from outside (SIGSTOP) and continued: the modes may have been
    // changed meanwhile, and the screen drawn over; the wall clock has gone on.
    setup_reenter_modes();
    day_clock_.forget();
    enter_pending_ = true;
    resize_to_terminal();
  }
  if (setup_take_resize()) resize_to_terminal();
}

// --- Input --------------------------------------------------------------------------

void TerminalConsole::take_mouse_events() {
  while (input_.has_mouse()) {
    const MouseEvent event = input_.take_mouse();
    if (mouse_on_) mouse_.apply(event);
  }
  if (mouse_by_server_) {
    gpm_mouse_read(mouse_);
    input_.set_extra_fd(gpm_mouse_fd());  // -1 once the server has gone
  }
}

void TerminalConsole::read_input() {
  const bool read = input_.read_waiting();
  take_mouse_events();
  if (read) return;
  // End of input or EIO: the terminal has gone away. End as a hang-up does.
  setup_restore();
  setup_die_by(SIGHUP);
}

bool TerminalConsole::wait_until(long long deadline_ns, WaitEnd end) {
  const bool watch_keys = end != WaitEnd::deadline_only && !ending();
  bool key = false;
  for (;;) {
    if (watch_keys) input_.expire(monotonic_ns());
    key = input_.has_key();
    if (end == WaitEnd::key && key) break;
    service_signals();
    const long long now = monotonic_ns();
    long long until = deadline_ns;
    const long long key_deadline = watch_keys ? input_.key_deadline_ns() : -1;
    if (key_deadline >= 0) until = std::min(until, key_deadline);
    if (now >= until) {
      if (now >= deadline_ns) break;
      continue;  // the unfinished key's wait is over: settle it above
    }
    const TerminalInput::Woken woken = input_.wait(until, watch_keys, now);
    if (woken == TerminalInput::Woken::gone) {
      setup_restore();
      setup_die_by(SIGHUP);
    }
    // A resize or a resume while the program waits for a key is drawn at once.
    // Nothing else is drawn here: the frame went out before the wait, so a wait
    // that is over at once (a sleep skipped after drawing) writes nothing.
    if (woken == TerminalInput::Woken::signal && end == WaitEnd::key) refresh();
    take_mouse_events();
    // What the mouse did ends a timed sleep as a key does.
    if (end == WaitEnd::key && deadline_ns != LLONG_MAX && mouse_on_ && mouse_.take_news()) break;
  }
  day_at_wake_ns_ = -1;  // the next reading of the time of day is this wake-up's
  return key;
}

void TerminalConsole::escape_taken() {
  program_ending();
  found_nothing_next_ = true;
}

void TerminalConsole::escape_discarded() {
  if (!open_ || !ending()) return;
  // What was typed after the Escape waits in the terminal still: it is read now.
  program_goes_on();
  found_nothing_next_ = false;
}

bool TerminalConsole::key_peek() {
  if (!open_) return false;
  if (ending()) return !std::exchange(found_nothing_next_, false);
  read_input();
  return input_.has_key();
}

bool TerminalConsole::key_read(KeyStroke& key) {
  if (!open_) return false;
  if (!ending() && !input_.has_key()) {
    refresh();
    wait_until(LLONG_MAX, WaitEnd::key);
  }
  if (ending()) {
    key = KeyStroke{27, 0x01};
  } else {
    if (!input_.has_key()) return false;
    key = input_.take();
  }
  if (key.ch == 27) escape_taken();
  return true;
}

// --- Process ----------------------------------------------------------------------------

void TerminalConsole::wait(long long from_ns, long long length_ns, bool key_ends_it) {
  if (open_) wait_until(from_ns + length_ns, key_ends_it ? WaitEnd::key : WaitEnd::deadline_only);
}

long long TerminalConsole::steady_ns() { return monotonic_ns(); }
long long TerminalConsole::wall_ns() { return realtime_ns(); }

long long TerminalConsole::day_ns() {
  if (!open_) return local_day_ns();
  if (day_at_wake_ns_ < 0) day_at_wake_ns_ = day_clock_.day_ns(monotonic_ns());
  return day_at_wake_ns_;
}

void TerminalConsole::beep(int frequency_hz, int duration_ms) {
  if (!open_ || duration_ms <= 0) return;
  std::string bell;
  if (frequency_hz > 0) {
    // The player's choice: a tone through the sound card, then the Linux
    // console's own, then the bell; or the bell; or nothing at all.
    const bool on_linux_vt = setup_on_linux_console();
    const BeepWay way = beep_way(sound_choice(), on_linux_vt, session_over_ssh());
    if (way == BeepWay::silent) return;
    bool tone = way == BeepWay::card && tone_play(frequency_hz, duration_ms);
    if (!tone && way != BeepWay::bell && on_linux_vt) {
      // The PC speaker's timer divisor and the length in ms, which the kernel times.
      const long divisor = std::clamp(1'193'180L / frequency_hz, 1L, 65'535L);
      const long length = std::min(duration_ms, 65'535);
      tone = ::ioctl(out_fd_, KDMKTONE, (length << 16) | divisor) == 0;
    }
    if (!tone) {
      bell = strip_padding(terminfo_.bel);
      if (bell.empty()) bell = "\a";
    }
  }
  // The screen as it stands and the bell go out together.
  refresh(bell);
  // The caller is held for the tone's length, as a real speaker would hold it
  // (an Escape typed meanwhile may yet be thrown away, with the rows that
  // vanish), but not once the program is ending.
  if (!ending())
    wait_until(monotonic_ns() + static_cast<long long>(duration_ms) * 1'000'000,
               WaitEnd::keys_read);
}

// --- Mouse --------------------------------------------------------------------------

bool TerminalConsole::mouse_open() {
  if (!open_) return false;
  if (mouse_on_) return true;
  if (!mouse_capable_) {
    // The Linux console: its mouse server, where one runs.
    if (!setup_on_linux_console() || !gpm_mouse_open(out_fd_)) return false;
    mouse_on_ = mouse_by_server_ = true;
    mouse_ = MouseState{};
    input_.set_extra_fd(gpm_mouse_fd());
    return true;
  }
  mouse_on_ = true;
  mouse_ = MouseState{};
  frame_start_ += mouse_modes_on;  // with the next frame
  build_leave_text();              // every way out switches the reports off again
  return true;
}

void TerminalConsole::mouse_close() {
  if (!open_ || !mouse_on_) return;
  if (mouse_by_server_) {
    gpm_mouse_close();
    input_.set_extra_fd(-1);
    mouse_on_ = mouse_by_server_ = false;
    return;
  }
  frame_start_ += mouse_modes_off;
  mouse_on_ = false;
  build_leave_text();
}

}  // namespace vornakel
