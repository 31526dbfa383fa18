#pragma once
// The console on a real terminal: the shared drawing pipeline (drawn_console)
// writing each frame to the terminal in one write, keys decoded to PC
// keystrokes, a sleep that ends when a key arrives (a lone Escape when the key
// decoder settles it), and the terminal given back as it was on every way out.
// Escape ends the program everywhere, so once the program has taken one the
// terminal is read no more: what the player types next is the shell's. What is
// the terminal's own lives in the wing's other modules: terminfo_strings (the
// capabilities), terminal_setup (modes, signals, the teardown), terminal_input
// (keys and the wait), terminal_clock, glyph_fallback (a locale without UTF-8),
// terminal_mouse (a terminal's mouse), gpm_mouse (the Linux console's, through
// its mouse server) and tone.

#include <cstdint>
#include <string>

#include "console/console.h"
#include "console/drawn_console.h"
#include "console/terminal/terminal_clock.h"
#include "console/terminal/terminal_input.h"
#include "console/terminal/terminal_mouse.h"
#include "console/terminal/terminfo_strings.h"

namespace vornakel {

// The most rows and columns the console and the frame take from a terminal;
// what lies beyond is not drawn.
constexpr int max_terminal_side = 1000;

class TerminalConsole : public DrawnConsole {
 public:
  TerminalConsole();
  ~TerminalConsole() override;
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  // Takes over the terminal that `in_fd` reads from and `out_fd` writes to
  // (both must be terminals): program modes, the alternate screen, the signal
  // handlers. The console's size is the terminal's size now (at most
  // max_terminal_side each way). `term_type` names the terminfo entry (nullptr:
  // $TERM). Answers false, touching nothing, when the terminal cannot be used;
  // failure() then says why. One console at a time.
  bool open(int in_fd, int out_fd, const char* term_type = nullptr);
  // Gives the terminal back as it was found. Harmless when not open, or twice.
  void close();
  // Why the last open() failed, in Dutch.
  const std::string& failure() const { return failure_; }
  // True while the terminal is taken over.
  bool is_open() const { return open_; }
  // True when the terminal is drawn in UTF-8; false in a locale without it.
  bool utf8() const { return utf8_; }

  // --- ConsoleBackend --------------------------------------------------------
  void window_size(int& rows, int& cols) override;
  void fit_to_window() override;
  // Once an Escape was taken the terminal is not read again (unless the
  // program says it threw that Escape away): each further poll finds Escape,
  // except the one right after an Escape was taken, which finds nothing (so
  // loops that wait for a key and loops that empty the keyboard both end), and
  // a read gives Escape.
  bool key_peek() override;
  bool key_read(KeyStroke& key) override;
  bool key_coming() override { return open_ && !ending() && input_.key_deadline_ns() >= 0; }
  // The Escape taken last ends nothing: the terminal is read on.
  void escape_discarded() override;
  void beep(int frequency_hz, int duration_ms) override;
  bool mouse_open() override;
  void mouse_close() override;
  int mouse_presses() override { return mouse_on_ ? mouse_.take_presses() : 0; }
  bool mouse_position(int& row, int& col) override { return mouse_.position(row, col); }
  bool mouse_withheld() override { return mouse_withheld_; }

 protected:
  // --- DrawnConsole: the terminal's I/O (open to a test that watches each wake-up)
  // Writes all of `bytes` to the terminal.
  void send(const std::string& bytes) override;
  // Waits `length_ns` from `from_ns`; a key that arrives ends it when `key_ends_it`.
  void wait(long long from_ns, long long length_ns, bool key_ends_it) override;

 private:
  // Takes in the signals (a resize, a resume); after a resume the frame starts
  // by taking the terminal over again.
  void open_frame(std::string& out) override;
  // Every way out gives the terminal's own cursor shape back from now on.
  void cursor_shaped() override { build_leave_text(); }
  long long steady_ns() override;
  long long wall_ns() override;
  // Read once a wake-up: the same until the next wait, as a plain value.
  long long day_ns() override;
  bool key_waiting() override { return input_.has_key(); }

  // The terminal's size now: the frame made anew at that size, drawn whole.
  void resize_to_terminal();
  // Prepares the text that every way out sends to give the terminal back.
  void build_leave_text();
  // The texts that take the terminal over (at the start and after a resume).
  void append_enter_text(std::string& out) const;
  void service_signals();
  void read_input();
  // Hands the mouse reports read so far to the mouse state, or drops them while
  // the mouse is off: they never become keys either way.
  void take_mouse_events();
  // What besides its deadline ends a wait.
  enum class WaitEnd {
    deadline_only,  // nothing: the terminal is not read meanwhile
    key,            // a whole keystroke waiting (or news of the mouse, in a timed wait)
    keys_read,      // nothing, but keys are read (and a lone Escape settled) meanwhile
  };
  // Waits until `deadline_ns` (steady clock) or what `end` names; a lone
  // Escape's wait for the rest of a sequence ends at its deadline. Answers true
  // when a whole keystroke waits.
  bool wait_until(long long deadline_ns, WaitEnd end);
  // Takes the Escape the program is given: from here on it is ending.
  void escape_taken();

  bool open_ = false;
  int out_fd_ = -1;
  std::string failure_;
  bool utf8_ = true;
  TerminfoEntry terminfo_;
  ShapeProtocol shape_protocol_ = ShapeProtocol::none;
  bool enter_pending_ = false;  // the next frame starts by taking the terminal over
  int term_rows_ = 0;           // the terminal's size (at most max_terminal_side)
  int term_cols_ = 0;

  TerminalInput input_;
  bool found_nothing_next_ = false;  // the ending program's next poll finds no key
  std::string frame_start_;          // what the next frame starts with (mouse modes)

  DayClock day_clock_;
  long long day_at_wake_ns_ = -1;  // the time of day as read since the last wait; -1 not yet

  // The mouse: reported by this terminal at all, its reports switched on now
  // (through the Linux console's mouse server: gpm_mouse), and what they told.
  bool mouse_capable_ = false;
  bool mouse_withheld_ = false;  // capable, but kept off: inside GNU screen
  bool mouse_on_ = false;
  bool mouse_by_server_ = false;
  MouseState mouse_;
};

// The module's state as at the program's start: the console that has the
// terminal closed (the terminal given back). For tests and the program's reset.
void reset_terminal_console();

}  // namespace vornakel
