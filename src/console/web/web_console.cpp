// Joins the console to the web page. The page (web/index.html) makes the
// xterm.js terminal and the object window.vornakel before the program starts;
// the functions below reach it through emscripten's EM_JS. The waits are
// EM_ASYNC_JS promises: the program's stack is put aside (Asyncify) until a
// timer, a key or the page's return to the front resumes it.
#include "console/web/web_console.h"

#include <emscripten.h>

#include <algorithm>
#include <optional>
#include <string>

#include "console/cursor_style.h"
#include "console/frame_writer.h"
#include "console/web/web_keys.h"
#include "console/web/web_storage.h"

// --- The page's side ---------------------------------------------------------------
// JavaScript, which the formatter would take for C++: left as written.
// clang-format off

// Hands one frame's bytes (UTF-8) to the terminal, copied out of the program's memory.
EM_JS(void, page_write, (const std::uint8_t* bytes, int count), {
  window.vornakel.write(HEAPU8.slice(bytes, bytes + count));
});

// The page's steady clock and the wall clock, in milliseconds.
EM_JS(double, page_now_ms, (), { return performance.now(); });
EM_JS(double, page_wall_ms, (), { return Date.now(); });

// The local time of day in milliseconds since midnight.
EM_JS(double, page_day_ms, (), {
  const d = new Date();
  return ((d.getHours() * 60 + d.getMinutes()) * 60 + d.getSeconds()) * 1000 +
         d.getMilliseconds();
});

EM_JS(int, page_hidden, (), { return document.hidden ? 1 : 0; });

// Waits `ms` milliseconds (below 0: without end); a key ends the wait at once
// when `key_ends` is set, the page going to the background always does.
EM_ASYNC_JS(void, page_wait, (double ms, int key_ends), {
  const v = window.vornakel;
  await new Promise((resolve) => {
    let timer = null;
    const done = () => {
      if (timer !== null) clearTimeout(timer);
      v.wakeOnKey = null;
      v.wakeOnHide = null;
      resolve();
    };
    v.wakeOnKey = key_ends ? done : null;
    v.wakeOnHide = done;
    if (ms >= 0) timer = setTimeout(done, ms);
  });
});

// Waits until the page is in front again.
EM_ASYNC_JS(void, page_wait_shown, (), {
  if (!document.hidden) return;
  await new Promise((resolve) => {
    const shown = () => {
      if (document.hidden) return;
      document.removeEventListener("visibilitychange", shown);
      resolve();
    };
    document.addEventListener("visibilitychange", shown);
  });
});

// Sounds a tone of `hz` for `ms` milliseconds through the page's audio (once a
// key has started it, window.vornakel.tone) and holds the caller for its
// length either way.
EM_ASYNC_JS(void, page_tone, (int hz, int ms), {
  const v = window.vornakel;
  const start = performance.now();
  if (v.tone && await v.tone(hz, ms)) return;
  const left = ms - (performance.now() - start);
  if (left > 0) await new Promise((resolve) => setTimeout(resolve, left));
});

// One setting of the page (window.vornakel.settings[name]) as UTF-8 in `out`
// (`size` bytes at most, ended by 0); "" when it has none.
EM_JS(void, page_setting, (const char* name, char* out, int size), {
  const settings = window.vornakel.settings || {};
  const value = settings[UTF8ToString(name)];
  stringToUTF8(value === undefined || value === null ? "" : String(value), out, size);
});

// Lets the page hand its key events to the console: window.vornakel.sendKey
// answers true when the game takes the key (the page then stops the browser's
// own action for it).
EM_JS(void, page_install_keys, (char* text, int text_size), {
  const half = text_size >> 1;
  window.vornakel.sendKey = (code, key, mods) => {
    stringToUTF8(code, text, half);
    stringToUTF8(key, text + half, half);
    return _vornakel_web_key(mods) !== 0;
  };
});

// clang-format on

namespace vornakel {

namespace {

// --- The page's terminal: xterm-256color as xterm.js understands it ----------------

constexpr char cap_cup[] = "\x1b[%i%p1%d;%p2%dH";
constexpr char cap_cuf[] = "\x1b[%p1%dC";
constexpr char cap_cub[] = "\x1b[%p1%dD";
constexpr char cap_cud[] = "\x1b[%p1%dB";
constexpr char cap_cuu[] = "\x1b[%p1%dA";
constexpr char cap_setaf[] = "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m";
constexpr char cap_setab[] = "\x1b[%?%p1%{8}%<%t4%p1%d%e%p1%{16}%<%t10%p1%{8}%-%d%e48;5;%p1%d%;m";
constexpr char cursor_hide[] = "\x1b[?25l";  // civis
constexpr char cursor_show[] = "\x1b[?25h";  // cnorm

TerminalStrings xterm_strings() {
  TerminalStrings s;
  s.cup = cap_cup;
  s.cuf = cap_cuf, s.cub = cap_cub, s.cud = cap_cud, s.cuu = cap_cuu;
  s.cuf1 = "\x1b[C", s.cub1 = "\b", s.cud1 = "\n", s.cuu1 = "\x1b[A";
  s.cr = "\r";
  s.clear = "\x1b[H\x1b[2J";
  s.setaf = cap_setaf, s.setab = cap_setab;
  s.op = "\x1b[39;49m";
  s.sgr0 = "\x1b(B\x1b[m";
  s.bold = "\x1b[1m", s.rev = "\x1b[7m";
  s.smacs = "\x1b(0", s.rmacs = "\x1b(B";
  s.colours = 256;
  s.auto_margins = true;
  s.eats_newline = true;
  s.back_colour_erase = true;
  return s;
}

// Fills in the parameters of the capabilities above, as tparm would.
std::string expand_xterm(const std::string& cap, int p1, int p2) {
  const std::string csi = "\x1b[";
  if (cap == cap_cup) return csi + std::to_string(p1 + 1) + ';' + std::to_string(p2 + 1) + 'H';
  if (cap == cap_setaf || cap == cap_setab) {
    const bool fg = cap == cap_setaf;
    if (p1 < 8) return csi + (fg ? '3' : '4') + std::to_string(p1) + 'm';
    if (p1 < 16) return csi + (fg ? "9" : "10") + std::to_string(p1 - 8) + 'm';
    return csi + (fg ? "38;5;" : "48;5;") + std::to_string(p1) + 'm';
  }
  for (const char* motion : {cap_cuf, cap_cub, cap_cud, cap_cuu})
    if (cap == motion) return csi + std::to_string(p1) + cap.back();
  return cap;
}

// The keystrokes kept typed ahead, as the terminal keeps them.
constexpr std::size_t max_keys_waiting = 16;

// The console the page's keys reach, and the key event's text on its way in:
// KeyboardEvent.code in the first half, KeyboardEvent.key in the second.
struct WebPageState {
  WebConsole* open_console = nullptr;
  char key_text[128] = {};
};

WebPageState page;

}  // namespace

}  // namespace vornakel

// Called by the page for each key-down event; the text was put in key_text.
extern "C" EMSCRIPTEN_KEEPALIVE int vornakel_web_key(int mods) {
  using namespace vornakel;
  constexpr std::size_t half = sizeof page.key_text / 2;
  page.key_text[half - 1] = page.key_text[sizeof page.key_text - 1] = '\0';
  KeyStroke key;
  if (page.open_console == nullptr ||
      !web_keystroke(page.key_text, page.key_text + half, mods, key))
    return 0;
  page.open_console->push_key(key);
  return 1;
}

namespace vornakel {

// --- The console -------------------------------------------------------------------

WebConsole::WebConsole(int rows, int cols)
    : DrawnConsole(std::clamp(rows, 1, 1000), std::clamp(cols, 1, 1000)) {
  set_terminal(xterm_strings(), expand_xterm,
               CursorTexts{cursor_hide, cursor_show, ShapeProtocol::decscusr}, utf8_glyphs());
}

WebConsole::~WebConsole() { close(); }

void WebConsole::open() {
  if (open_ || page.open_console != nullptr) return;
  open_ = true;
  page.open_console = this;
  page_install_keys(page.key_text, sizeof page.key_text);
  draw_at_size(grid_.rows(), grid_.cols());
  // The page's terminal may show any shape now: the first shown cursor sets its own.
  set_shown_cursor_shape(std::nullopt);
}

void WebConsole::close() {
  if (!open_) return;
  refresh();
  open_ = false;
  stop_drawing();
  page.open_console = nullptr;
  keys_.clear();
}

void reset_web_console() {
  if (page.open_console != nullptr) page.open_console->close();
  page = WebPageState{};
}

void WebConsole::set_background_hooks(void (*on_hide)(), void (*on_show)()) {
  on_hide_ = on_hide;
  on_show_ = on_show;
}

void WebConsole::clear() {
  const std::uint8_t blank = ' ';
  for (int row = 0; row < grid_.rows(); ++row)
    for (int col = 0; col < grid_.cols(); ++col) write_chars_attr(&blank, 1, row, col, 0x07);
  set_cursor_pos(0, 0);
  set_cursor_type(CursorInfo{6, 7, 1, -1});
}

bool WebConsole::push_key(const KeyStroke& key) {
  if (keys_.size() >= max_keys_waiting) return false;
  keys_.push_back(key);
  return true;
}

void WebConsole::send(const std::string& bytes) {
  page_write(reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
}

// --- Keyboard ---------------------------------------------------------------------------

bool WebConsole::key_peek() {
  if (!open_) return false;
  if (!keys_.empty()) return true;
  refresh();
  return false;
}

bool WebConsole::key_read(KeyStroke& key) {
  if (!open_) return false;
  while (keys_.empty()) {
    refresh();
    if (page_hidden() && on_hide_ != nullptr)
      wait_while_hidden();
    else
      page_wait(-1, 1);
  }
  key = keys_.front();
  keys_.pop_front();
  return true;
}

// --- Process ------------------------------------------------------------------------------

void WebConsole::wait_while_hidden() {
  if (on_hide_ != nullptr) on_hide_();
  page_wait_shown();
  if (on_show_ != nullptr) on_show_();
}

bool WebConsole::hold_while_away() {
  if (!open_ || on_hide_ == nullptr || !page_hidden()) return false;
  wait_while_hidden();
  return true;
}

void WebConsole::wait(long long, long long length_ns, bool key_ends_it) {
  if (length_ns > 0) page_wait(static_cast<double>(length_ns) / 1e6, key_ends_it ? 1 : 0);
}

long long WebConsole::steady_ns() { return static_cast<long long>(page_now_ms() * 1e6); }
long long WebConsole::wall_ns() { return static_cast<long long>(page_wall_ms() * 1e6); }
long long WebConsole::day_ns() { return static_cast<long long>(page_day_ms()) * 1'000'000; }

void WebConsole::beep(int frequency_hz, int duration_ms) {
  if (!open_ || duration_ms <= 0) return;
  refresh();
  if (frequency_hz > 0)
    page_tone(frequency_hz, duration_ms);
  else
    page_wait(duration_ms, 0);
}

void WebConsole::files_lock() { web_storage_lock(); }
void WebConsole::files_saved() { web_storage_save(); }
void WebConsole::files_unlock() { web_storage_unlock(); }

// --- The page -------------------------------------------------------------------------------

std::string web_page_setting(const char* name) {
  char value[256] = {};
  page_setting(name, value, sizeof value);
  return value;
}

}  // namespace vornakel
