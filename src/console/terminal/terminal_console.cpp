// Joins the terminal's parts to the console: the cells become terminal cells
// (glyph, colours, the look on a terminal without colours), the frame writer
// turns them into bytes, terminal_setup owns the modes and every way out,
// terminal_input the keys and the wait, and gpm_mouse the Linux console's mouse.
#include "console/terminal/terminal_console.h"

#include <langinfo.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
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
#include "console/sleep_policy.h"
#include "console/terminal/glyph_fallback.h"
#include "console/terminal/gpm_mouse.h"
#include "console/terminal/terminal_setup.h"
#include "console/terminal/tone.h"

namespace vornakel {

namespace {

TerminalConsole* open_console = nullptr;

// --- Sequences terminfo does not describe --------------------------------------
// xterm sends Alt+key as ESC and the key (not as an accented letter) while
// mode 1036 is set; tmux, rxvt-unicode, VTE, libvterm and the Linux console
// ignore the private mode.
constexpr const char* meta_sends_escape_on = "\x1b[?1036h";
constexpr const char* meta_sends_escape_off = "\x1b[?1036l";

// --- Clocks -------------------------------------------------------------------

long long clock_ns(clockid_t clock) {
  timespec ts{};
  ::clock_gettime(clock, &ts);
  return static_cast<long long>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}
long long steady_ns() { return clock_ns(CLOCK_MONOTONIC); }
long long wall_ns() { return clock_ns(CLOCK_REALTIME); }

// The local time now: hours, minutes and seconds (a leap second counts as the
// 59th), and the nanoseconds into the second.
struct LocalNow {
  int hours;
  int minutes;
  int seconds;
  long ns;
};

LocalNow local_now() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  ::localtime_r(&now.tv_sec, &local);
  return LocalNow{local.tm_hour, local.tm_min, std::min(local.tm_sec, 59), now.tv_nsec};
}

// The local time of day in nanoseconds since midnight.
long long day_ns() {
  const LocalNow t = local_now();
  return (t.hours * 3600LL + t.minutes * 60 + t.seconds) * 1'000'000'000 + t.ns;
}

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

bool env_set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

void restore_at_exit() {
  if (open_console != nullptr) open_console->close();
}

}  // namespace

TerminalConsole::TerminalConsole()
    : GridConsole(25, 80), writer_(TerminalStrings{}, expand_capability) {}

TerminalConsole::~TerminalConsole() { close(); }

bool TerminalConsole::open(int in_fd, int out_fd, const char* term_type) {
  failure_.clear();
  if (open_ || open_console != nullptr || setup_is_taken()) {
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
  in_fd_ = in_fd;
  out_fd_ = out_fd;
  colours_ = terminfo_.frame.colours;
  writer_ = FrameWriter(terminfo_.frame, expand_capability);
  shape_protocol_ = shape_protocol(type, terminfo_.has_ss, env_set("TMUX") && !env_set("STY"));
  int keyboard_type = 0;
  on_linux_vt_ = ::ioctl(out_fd, KDGKBTYPE, &keyboard_type) == 0;
  mouse_capable_ = terminal_reports_mouse(type, terminfo_.has_kmous, on_linux_vt_);
  mouse_on_ = false;
  mouse_by_server_ = false;
  mouse_ = MouseState{};
  build_glyphs();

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
  shown_visible_ = -1;
  shown_style_ = CursorStyle::terminal_default;
  shape_reset_needed_ = false;
  frame_.reserve(8192);
  open_ = true;
  open_console = this;
  enter_pending_ = true;
  resize_to_terminal();

  static bool exit_hook = false;
  if (!exit_hook) exit_hook = std::atexit(restore_at_exit) == 0;
  return true;
}

void TerminalConsole::close() {
  if (!open_) return;
  refresh();
  if (mouse_by_server_) gpm_mouse_close();
  setup_teardown();
  open_ = false;
  open_console = nullptr;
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
  if (shape_reset_needed_)
    text += cursor_shape_sequence(CursorStyle::terminal_default, shape_protocol_);
  text += meta_sends_escape_off;
  if (mouse_on_ && !mouse_by_server_) text += mouse_modes_off;
  // Without an alternate screen the shell goes on below the game's last row.
  text += strip_padding(expand_capability(terminfo_.frame.cup, std::max(term_rows_ - 1, 0), 0));
  text += strip_padding(terminfo_.rmcup);
  setup_set_leave_text(text);
}

// --- Drawing ------------------------------------------------------------------

void TerminalConsole::build_glyphs() {
  for (int code = 0; code < 256; ++code) {
    const auto c = static_cast<std::uint8_t>(code);
    TermCell& g = glyphs_[code];
    g = TermCell{};
    const char32_t unicode = cp437_to_unicode(c);
    if (utf8_) {
      // 0 and 255 (a no-break space) show as a plain blank everywhere.
      if (code == 0 || code == 0xFF) continue;
      const std::string text = cp437_to_utf8(c);
      g = term_cell(text.c_str(), -1, -1);
      continue;
    }
    const FallbackGlyph fallback = fallback_glyph(c);
    char bytes[MB_LEN_MAX + 1] = {};
    std::mbstate_t state{};
    std::size_t length = 0;
    if (fallback.line_drawing) {
      // The terminal's own character for the VT100 key, where it has one.
      const std::string& acsc = terminfo_.acsc;
      bool found = false;
      for (std::size_t i = 0; i + 1 < acsc.size(); i += 2) {
        if (acsc[i] != fallback.ch) continue;
        const char mapped[2] = {acsc[i + 1], '\0'};
        if (!terminfo_.frame.smacs.empty()) {
          g = term_cell(mapped, -1, -1, term_line_drawing);
          found = true;
        }
        break;
      }
      if (!found) {
        const char stand_in[2] = {ascii_for_line_drawing(fallback.ch), '\0'};
        g = term_cell(stand_in, -1, -1);
      }
    } else if (unicode >= 0x80 &&
               (length = std::wcrtomb(bytes, static_cast<wchar_t>(unicode), &state)) !=
                   static_cast<std::size_t>(-1) &&
               length <= 4) {
      bytes[length] = '\0';
      g = term_cell(bytes, -1, -1);  // the locale's own character set has it
    } else {
      const char stand_in[2] = {fallback.ch, '\0'};
      g = term_cell(stand_in[0] != '\0' ? stand_in : " ", -1, -1);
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
    input_.set_single_byte_charset(high);
  }
}

TermCell TerminalConsole::term_cell_of(const Cell& cell) const {
  TermCell out = glyphs_[cell.ch];
  if (colours_ >= 8) {
    const TerminalColour colour = terminal_colour(cell.attr, colours_);
    out.fg = static_cast<std::int8_t>(colour.fg);
    out.bg = static_cast<std::int8_t>(colour.bg);
    if (colour.bold) out.flags |= term_bold;
    return out;
  }
  // Without colours: what shows in its own background's colour (the empty
  // well's blocks) is a blank; a coloured background is reverse video, so bars
  // and panels stand out; a bright foreground is bold. A block is solid as it
  // is, whatever its colours, so pieces and walls stand out from the well.
  const int fg = cell.attr & 0x0F;
  const int bg = cell.attr >> 4;
  if (fg == bg) {
    out = TermCell{};
    if (bg != 0) out.flags = term_reverse;
    return out;
  }
  if (fg >= 8) out.flags |= term_bold;
  if (bg != 0 && cell.ch != 0xDB) out.flags |= term_reverse;
  return out;
}

void TerminalConsole::mark_dirty(CellGrid::Span span) {
  if (span.count <= 0) return;
  drew_since_sleep_ = true;
  if (!open_) return;
  const int cols = grid_.cols();
  const int first_row = span.first / cols;
  const int last_row = (span.first + span.count - 1) / cols;
  for (int i = span.first; i < span.first + span.count; ++i) {
    const int row = i / cols;
    const int col = i % cols;
    if (row >= term_rows_ || col >= term_cols_) continue;  // beyond the terminal
    want_[static_cast<std::size_t>(row * term_cols_ + col)] = term_cell_of(grid_.cell(i));
  }
  dirty_first_row_ = std::min(dirty_first_row_, first_row);
  dirty_end_row_ = std::max(dirty_end_row_, std::min(last_row + 1, term_rows_));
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
  writer_.resize(term_rows_, term_cols_);
  // The console keeps its size: the terminal shows what fits, all of it anew.
  want_.assign(static_cast<std::size_t>(term_rows_) * static_cast<std::size_t>(term_cols_),
               TermCell{});
  const int rows_shown = std::min(term_rows_, grid_.rows());
  const int cols_shown = std::min(term_cols_, grid_.cols());
  for (int r = 0; r < rows_shown; ++r)
    for (int c = 0; c < cols_shown; ++c)
      want_[static_cast<std::size_t>(r * term_cols_ + c)] = term_cell_of(grid_.at(r, c));
  dirty_first_row_ = 0;
  dirty_end_row_ = term_rows_;
  cursor_dirty_ = true;
  shown_visible_ = -1;
  build_leave_text();
}

void TerminalConsole::window_size(int& rows, int& cols) {
  if (open_) service_signals();  // a resize not taken in yet
  rows = open_ ? term_rows_ : grid_.rows();
  cols = open_ ? term_cols_ : grid_.cols();
}

void TerminalConsole::fit_to_window() {
  if (!open_ || (grid_.rows() == term_rows_ && grid_.cols() == term_cols_)) return;
  grid_ = grid_.resized(term_rows_, term_cols_);
  cursor_row_ = std::min(cursor_row_, term_rows_ - 1);
  cursor_col_ = std::min(cursor_col_, term_cols_ - 1);
  resize_to_terminal();
}

void TerminalConsole::append_cursor(std::string& out) {
  cursor_dirty_ = false;
  if (cursor_.attr == -1) {
    if (shown_visible_ != 0) out += strip_padding(terminfo_.civis);
    shown_visible_ = 0;
    return;
  }
  writer_.move_cursor(std::min(cursor_row_, term_rows_ - 1), std::min(cursor_col_, term_cols_ - 1),
                      out);
  if (shown_visible_ != 1) {
    out += strip_padding(terminfo_.cnorm);
    shown_visible_ = 1;
    // The Linux console's cnorm sets its default shape as well.
    if (shape_protocol_ == ShapeProtocol::linux_console)
      shown_style_ = CursorStyle::terminal_default;
  }
  const CursorStyle style = cursor_style(cursor_);
  if (style == shown_style_) return;
  const std::string shape = cursor_shape_sequence(style, shape_protocol_);
  out += shape;
  shown_style_ = style;
  if (!shape.empty() && style != CursorStyle::terminal_default && !shape_reset_needed_) {
    shape_reset_needed_ = true;
    build_leave_text();
  }
}

void TerminalConsole::send_frame() {
  if (!frame_.empty()) write_all(out_fd_, frame_.data(), frame_.size());
  frame_.clear();
}

void TerminalConsole::refresh() {
  if (!open_) return;
  service_signals();
  if (dirty_first_row_ >= dirty_end_row_ && !cursor_dirty_ && !enter_pending_) return;
  frame_.clear();
  if (enter_pending_) {
    append_enter_text(frame_);
    enter_pending_ = false;
  }
  // A hidden cursor is hidden before the frame, so it is never seen wandering.
  if (cursor_.attr == -1 && shown_visible_ != 0) {
    frame_ += strip_padding(terminfo_.civis);
    shown_visible_ = 0;
  }
  if (dirty_first_row_ < dirty_end_row_)
    writer_.render(want_, frame_, dirty_first_row_, dirty_end_row_);
  dirty_first_row_ = term_rows_;
  dirty_end_row_ = 0;
  append_cursor(frame_);
  send_frame();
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
    shown_style_ = CursorStyle::terminal_default;
    enter_pending_ = true;
    resize_to_terminal();
  }
  if (setup_take_continue()) {
    // Stopped from outside (SIGSTOP) and continued: the modes may have been
    // changed meanwhile, and the screen drawn over.
    setup_reenter_modes();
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

bool TerminalConsole::wait_until(long long deadline_ns, bool for_key) {
  for (;;) {
    if (for_key) {
      input_.expire(steady_ns());
      if (input_.has_key()) return true;
    }
    service_signals();
    if (for_key) refresh();  // a repaint after a resize or a resume, at once
    const long long now = steady_ns();
    long long until = deadline_ns;
    const long long key_deadline = for_key ? input_.key_deadline_ns() : -1;
    if (key_deadline >= 0) until = std::min(until, key_deadline);
    if (now >= until) {
      if (now >= deadline_ns) return false;
      continue;  // the unfinished key's wait is over: settle it above
    }
    if (input_.wait(until, for_key, now) == TerminalInput::Woken::gone) {
      setup_restore();
      setup_die_by(SIGHUP);
    }
    take_mouse_events();
    // What the mouse did ends a timed sleep as a key does.
    if (for_key && deadline_ns != LLONG_MAX && mouse_on_ && mouse_.take_news()) return false;
  }
}

bool TerminalConsole::key_peek() {
  if (!open_) return false;
  read_input();
  input_.expire(steady_ns());
  if (input_.has_key()) return true;
  refresh();
  return false;
}

bool TerminalConsole::key_read(KeyStroke& key) {
  if (!open_) return false;
  if (!input_.has_key()) {
    refresh();
    wait_until(LLONG_MAX, true);
  }
  if (!input_.has_key()) return false;
  key = input_.take();
  return true;
}

bool TerminalConsole::get_keyboard_mode(std::uint16_t& mask) {
  mask = keyboard_mode_;
  return true;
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
  if (!open_) return;
  // A key that already waits is read by nobody during this sleep (the program
  // sleeps without polling only in its pause after a game), so only a key that
  // arrives ends it early; otherwise the pause would spin.
  const bool key_ends_it = !input_.has_key();
  const long long tick_step_ns = console_tick_step_ms() * 1'000'000LL;
  wait_until(now + sleep_length_ns(ms, drew, wall_ns(), quiet, tick_step_ns), key_ends_it);
}

void TerminalConsole::quiet_until(const TimeOfDay& t) {
  const long long deadline = steady_ns() + ns_until_time_of_day(day_ns(), hundredths_of_day(t));
  if (quiet_deadline_ns_ < 0 || deadline < quiet_deadline_ns_) quiet_deadline_ns_ = deadline;
}

TimeOfDay TerminalConsole::time_of_day() {
  const LocalNow t = local_now();
  return TimeOfDay{t.hours, t.minutes, t.seconds, static_cast<int>(t.ns / 10'000'000)};
}

void TerminalConsole::beep(int frequency_hz, int duration_ms) {
  if (!open_ || duration_ms <= 0) return;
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
      const std::string bell = strip_padding(terminfo_.bel);
      frame_ = bell.empty() ? std::string("\a") : bell;
      send_frame();
    }
  }
  // The caller is held for the tone's length, as a real speaker would hold it.
  wait_until(steady_ns() + static_cast<long long>(duration_ms) * 1'000'000, false);
}

// --- Mouse --------------------------------------------------------------------------

bool TerminalConsole::mouse_open() {
  if (!open_) return false;
  if (mouse_on_) return true;
  if (!mouse_capable_) {
    // The Linux console: its mouse server, where one runs.
    if (!on_linux_vt_ || !gpm_mouse_open(out_fd_)) return false;
    mouse_on_ = mouse_by_server_ = true;
    mouse_ = MouseState{};
    input_.set_extra_fd(gpm_mouse_fd());
    return true;
  }
  mouse_on_ = true;
  mouse_ = MouseState{};
  frame_ = mouse_modes_on;
  send_frame();
  build_leave_text();  // every way out switches the reports off again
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
  frame_ = mouse_modes_off;
  send_frame();
  mouse_on_ = false;
  build_leave_text();
}

}  // namespace vornakel
