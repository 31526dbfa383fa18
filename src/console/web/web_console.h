#pragma once
// The console in a web page (built with emscripten only): the shared drawing
// pipeline (drawn_console) writing xterm-256color bytes to the page's xterm.js
// terminal once a frame, just before the program waits; keys from the page's
// key events (web_keys), a sleep that a key ends at once, the browser's clock
// and a WebAudio tone. The program's blocking loop runs through Asyncify:
// every wait gives the browser its turn.

#include <cstdint>
#include <deque>
#include <string>

#include "console/console.h"
#include "console/drawn_console.h"

namespace vornakel {

class WebConsole : public DrawnConsole {
 public:
  // A console of `rows` x `cols` cells (the page's terminal has that size).
  WebConsole(int rows, int cols);
  ~WebConsole() override;
  WebConsole(const WebConsole&) = delete;
  WebConsole& operator=(const WebConsole&) = delete;

  // Makes this the console that the page's keys reach and draws it whole. One at a time.
  void open();
  // The page's keys no longer reach it. Harmless when not open, or twice.
  void close();

  // What to call when the page goes to the background and when it comes back:
  // the program is held in its wait meanwhile, and `on_hide` / `on_show` stop
  // and start what runs by the clock (the fall timer), as the pause does.
  void set_background_hooks(void (*on_hide)(), void (*on_show)());

  // Every cell blank, light grey on black, the cursor hidden at the top left.
  void clear();

  // Queues a keystroke that the page took; false when max keys already wait.
  bool push_key(const KeyStroke& key);

  // --- ConsoleBackend --------------------------------------------------------
  bool key_peek() override;
  bool key_read(KeyStroke& key) override;
  void beep(int frequency_hz, int duration_ms) override;
  void files_lock() override;
  void files_saved() override;
  void files_unlock() override;

 private:
  // --- DrawnConsole: the page's I/O ------------------------------------------------
  // Hands the bytes to the page's terminal.
  void send(const std::string& bytes) override;
  long long steady_ns() override;
  long long wall_ns() override;
  long long day_ns() override;
  bool key_waiting() override { return !keys_.empty(); }
  // A page in the background gets about one wake-up a second: the game stands
  // still there rather than play on at that pace.
  bool hold_while_away() override;
  void wait(long long from_ns, long long length_ns, bool key_ends_it) override;

  // Waits until the page is in front again, holding what runs by the clock.
  void wait_while_hidden();

  bool open_ = false;
  std::deque<KeyStroke> keys_;
  void (*on_hide_)() = nullptr;
  void (*on_show_)() = nullptr;
};

// One setting the page gives the program (window.vornakel.settings[name], at
// most 255 bytes of UTF-8); "" when the page has none.
std::string web_page_setting(const char* name);

// The module's state as at the program's start: the console that the page's
// keys reach closed.
void reset_web_console();

}  // namespace vornakel
