#pragma once
// The console: the video, keyboard and process services that every layer above
// reaches the screen, the keyboard, the clock and the speaker through. Each
// service is one free function that forwards to the active backend: the real
// terminal for the game, an in-memory console for tests and benchmarks.

#include <cstdint>

namespace vornakel {

// The shape of the console's cursor, as the console reports and takes it.
struct CursorInfo {
  int start_line = 6;  // first scan line of the cursor within a cell
  int end_line = 7;    // last scan line of the cursor within a cell
  int width = 1;       // width in cells
  int attr = 0;        // -1 hidden, any other value shown
};

// One keystroke as the console delivers it: a character code and a PC scan code.
// Extended keys carry character code 0 or 224 and their scan code.
struct KeyStroke {
  std::uint8_t ch = 0;    // character code in code page 437
  std::uint8_t scan = 0;  // PC keyboard scan code
};

// The local time of day.
struct TimeOfDay {
  int hours = 0;       // 0 to 23
  int minutes = 0;     // 0 to 59
  int seconds = 0;     // 0 to 59
  int hundredths = 0;  // 0 to 99
};

constexpr int hundredths_per_day = 24 * 3600 * 100;
// Hundredths of a second since midnight.
int hundredths_of_day(const TimeOfDay& t);
// The time of day `hundredths` after midnight, taken modulo a day.
TimeOfDay time_of_day_at(int hundredths);

// Keyboard mode mask bits: keys are read without echo and untranslated.
constexpr std::uint16_t keyboard_echo_off = 0x0002;
constexpr std::uint16_t keyboard_binary = 0x0004;

// What a console offers. Rows, columns and counts are cells; cell buffers hold
// two bytes a cell (character code, then attribute) in reading order.
class ConsoleBackend {
 public:
  virtual ~ConsoleBackend() = default;

  virtual int rows() const = 0;
  virtual int cols() const = 0;
  // How much of the console the player's window shows now: as large as the
  // console unless overridden (a terminal window can be made smaller or larger).
  virtual void window_size(int& rows, int& cols) {
    rows = this->rows();
    cols = this->cols();
  }
  // Makes the console as large as the window is now, the cells that fit kept;
  // does nothing unless overridden.
  virtual void fit_to_window() {}

  virtual void get_cursor_pos(int& row, int& col) = 0;
  virtual void set_cursor_pos(int row, int col) = 0;
  virtual CursorInfo get_cursor_type() = 0;
  virtual void set_cursor_type(const CursorInfo& info) = 0;

  // Writes wrap at a row's end, stop at the screen's end; a start outside the
  // console writes nothing. None of them moves the visible cursor.
  virtual void write_chars_attr(const std::uint8_t* chars, int count, int row, int col,
                                std::uint8_t attr) = 0;
  virtual void write_chars(const std::uint8_t* chars, int count, int row, int col) = 0;
  virtual int read_cells(std::uint8_t* cells, int byte_count, int row, int col) = 0;
  virtual void write_cells(const std::uint8_t* cells, int byte_count, int row, int col) = 0;

  virtual bool key_peek() = 0;
  virtual bool key_read(KeyStroke& key) = 0;
  // True while a keystroke has begun to arrive and is not whole yet (a lone
  // Escape waiting for the rest of a sequence); false unless overridden, for a
  // console whose keys always come whole.
  virtual bool key_coming() { return false; }
  // The program threw away, unread, the Escape it took last (see
  // console_escape_discarded); nothing to do unless overridden.
  virtual void escape_discarded() {}
  virtual bool get_keyboard_mode(std::uint16_t& mask) = 0;
  virtual void set_keyboard_mode(std::uint16_t mask) = 0;

  virtual void sleep_ms(int ms) = 0;
  // A hint that nothing on screen changes before the time of day `t`; ignored unless overridden.
  virtual void quiet_until(const TimeOfDay& t) { (void)t; }
  // The next sleep is the program's wait for a key, and for the time of day
  // `*until` (nullptr: for a key alone); ignored unless overridden.
  virtual void wait_for_key(const TimeOfDay* until) { (void)until; }
  virtual TimeOfDay time_of_day() = 0;
  virtual void beep(int frequency_hz, int duration_ms) = 0;
  // Files are about to be read, changed and saved, and are done with again;
  // nothing to do unless overridden (see console_files_lock).
  virtual void files_lock() {}
  virtual void files_unlock() {}
  // Files were written; nothing to do unless overridden (see console_files_saved).
  virtual void files_saved() {}

  // The pointer, on a console that can report one (none by default).
  // Switches its reports on and answers true; false when there is none.
  virtual bool mouse_open() { return false; }
  // Switches its reports off again.
  virtual void mouse_close() {}
  // The buttons pressed since the last call (bit 0 left, bit 1 right, bit 2
  // middle), each press once.
  virtual int mouse_presses() { return 0; }
  // The cell the pointer was last seen at; false (and 0, 0) when not seen yet.
  virtual bool mouse_position(int& row, int& col) {
    row = col = 0;
    return false;
  }
  // True when the console could report a pointer but keeps it off, because its
  // reports would cost the player a key (none by default).
  virtual bool mouse_withheld() { return false; }
};

// Makes `backend` the console that every service below uses; nullptr goes back
// to the built-in 80 x 25 memory console. The caller keeps ownership.
void set_console_backend(ConsoleBackend* backend);
// The console in use now.
ConsoleBackend& console_backend();
// Back to the start: no backend chosen, the built-in console fresh, no tick step known.
void reset_console();

// Video services.
int console_rows();
int console_cols();
// The rows and columns of the console that the window shows now.
void console_window_size(int& rows, int& cols);
// The console made as large as its window now, the cells that fit kept.
void console_fit_to_window();
void console_get_cursor_pos(int& row, int& col);
void console_set_cursor_pos(int row, int col);
CursorInfo console_get_cursor_type();
void console_set_cursor_type(const CursorInfo& info);
void console_write_chars_attr(const std::uint8_t* chars, int count, int row, int col,
                              std::uint8_t attr);
void console_write_chars(const std::uint8_t* chars, int count, int row, int col);
// Copies up to byte_count bytes of cells from (row, col) on; answers the bytes copied.
int console_read_cells(std::uint8_t* cells, int byte_count, int row, int col);
void console_write_cells(const std::uint8_t* cells, int byte_count, int row, int col);

// Keyboard services.
// Answers true when a complete keystroke waits; never takes it.
bool console_key_peek();
// Takes the waiting keystroke; answers false when the read failed.
bool console_key_read(KeyStroke& key);
// True while a keystroke has begun to arrive and is not whole yet: a peek after
// the next sleep will tell what it was.
bool console_key_coming();
// Tells the console that the Escape the program took last was thrown away
// unread (keys typed while rows vanish, or in the pause after the table): it
// ends nothing, and the console reads keys on. An Escape the program does not
// say this of ends it: a terminal reads nothing after it, so that what the
// player types next is the shell's.
void console_escape_discarded();
// Answers false when the mode cannot be read.
bool console_get_keyboard_mode(std::uint16_t& mask);
void console_set_keyboard_mode(std::uint16_t mask);

// Process services.
// Sleeps about `ms` milliseconds; how long exactly is the console's business (a
// real one ends the sleep at once when a key arrives).
void console_sleep_ms(int ms);
// Tells the console that, keys apart, nothing the program shows changes before
// the time of day `t`: a sleep that is a wait (below) may last until then, no
// longer. A hint serves the next sleep only; of several, the earliest counts.
void console_quiet_until(const TimeOfDay& t);
// Tells the console that the next sleep is a wait for a key, or for the time of
// day `t`, whichever comes first (console_wait_for_key: for a key alone): it may
// last until then, or until a quiet hint. A sleep not said to be a wait lasts
// as asked, so that nothing the program does next comes late.
void console_wait_until(const TimeOfDay& t);
void console_wait_for_key();
// Tells the console how often the program's tick count steps (milliseconds of the
// wall clock, aligned to whole seconds), so that a wait for a key without a hint
// may last until the next step; 0, the start value, means no such step is known.
void console_set_tick_step_ms(int ms);
int console_tick_step_ms();
TimeOfDay console_time_of_day();
// Sounds a tone and holds the caller for its duration.
void console_beep(int frequency_hz, int duration_ms);
// Tells the console that the program is about to read files, change them and
// save them (under the file's own lock): a console whose files live in memory
// (the web page's) takes the lock that all its pages share, then reads the
// files in anew from lasting storage, so that another page's save is never
// lost. A real file system needs neither.
void console_files_lock();
// Tells the console that files were just written and saved: a console whose
// files live in memory copies them to lasting storage before it returns.
void console_files_saved();
// Tells the console that the program is done with the files: the lock taken by
// console_files_lock is given back. Harmless when none is held.
void console_files_unlock();

// Pointer services (see ConsoleBackend).
bool console_mouse_open();
void console_mouse_close();
int console_mouse_presses();
bool console_mouse_position(int& row, int& col);
bool console_mouse_withheld();

}  // namespace vornakel
