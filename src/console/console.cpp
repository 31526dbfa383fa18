/*
 * Passes each console service on to one backend, looked up anew at every call, so a change of
 * backend counts from the next call. With none chosen, the calls reach an in-memory console that
 * is built on first use. The tick step is kept here beside the backend pointer and is not passed
 * on to a backend. The pointer is only borrowed, so a backend must be replaced or reset before it
 * is destroyed.
 */
#include "console/console.h"

#include "console/grid_console.h"

namespace vornakel {

namespace {

// Which console the services reach, and what the program told it about its clock.
struct ConsoleState {
  ConsoleBackend* active_backend = nullptr;  // null: the built-in console
  int tick_step_ms = 0;                      // how often the tick count steps; 0 unknown
};

ConsoleState console_state;

// The console in use until a backend is chosen: 80 x 25 cells in memory with
// the cursor as asked, no keys (a read answers Escape, so every loop ends), a
// clock that stands at noon, sleeps and beeps that take no time.
class BuiltinConsole : public GridConsole {
 public:
  BuiltinConsole() : GridConsole(25, 80) {}
  bool key_peek() override { return false; }
  // Succeeds even though key_peek() answers false, so a successful read here does not mean that a
  // key was waiting.
  bool key_read(KeyStroke& key) override {
    key = KeyStroke{27, 0x01};
    return true;
  }
  void sleep_ms(int) override {}
  TimeOfDay time_of_day() override { return TimeOfDay{12, 0, 0, 0}; }
  void beep(int, int) override {}
};

BuiltinConsole& builtin_console() {
  static BuiltinConsole console;
  return console;
}

}  // namespace

// 1:02:03.04 gives ((1 * 60 + 2) * 60 + 3) * 100 + 4 = 372304. The fields are not checked, so the
// result lies within a day only when they are in range.
int hundredths_of_day(const TimeOfDay& t) {
  return ((t.hours * 60 + t.minutes) * 60 + t.seconds) * 100 + t.hundredths;
}

TimeOfDay time_of_day_at(int hundredths) {
  // The remainder of a negative number is negative in C++, hence the added day and the second
  // remainder: -1 becomes 8639999, which is 23:59:59.99.
  hundredths = (hundredths % hundredths_per_day + hundredths_per_day) % hundredths_per_day;
  const int seconds = hundredths / 100;
  return TimeOfDay{seconds / 3600, seconds / 60 % 60, seconds % 60, hundredths % 100};
}

// The tick step survives a change of backend; only reset_console() or a new setting alters it.
void set_console_backend(ConsoleBackend* backend) { console_state.active_backend = backend; }

ConsoleBackend& console_backend() {
  ConsoleBackend* active = console_state.active_backend;
  return active != nullptr ? *active : builtin_console();
}

// A chosen backend is merely let go of, neither destroyed nor told. The built-in console is
// assigned over in place, so references to it from console_backend() stay valid.
void reset_console() {
  console_state = ConsoleState{};
  builtin_console() = BuiltinConsole{};
}

int console_rows() { return console_backend().rows(); }
int console_cols() { return console_backend().cols(); }
void console_window_size(int& rows, int& cols) { console_backend().window_size(rows, cols); }
void console_fit_to_window() { console_backend().fit_to_window(); }
void console_get_cursor_pos(int& row, int& col) { console_backend().get_cursor_pos(row, col); }
void console_set_cursor_pos(int row, int col) { console_backend().set_cursor_pos(row, col); }
CursorInfo console_get_cursor_type() { return console_backend().get_cursor_type(); }
void console_set_cursor_type(const CursorInfo& info) { console_backend().set_cursor_type(info); }

void console_write_chars_attr(const std::uint8_t* chars, int count, int row, int col,
                              std::uint8_t attr) {
  console_backend().write_chars_attr(chars, count, row, col, attr);
}

void console_write_chars(const std::uint8_t* chars, int count, int row, int col) {
  console_backend().write_chars(chars, count, row, col);
}

int console_read_cells(std::uint8_t* cells, int byte_count, int row, int col) {
  return console_backend().read_cells(cells, byte_count, row, col);
}

void console_write_cells(const std::uint8_t* cells, int byte_count, int row, int col) {
  console_backend().write_cells(cells, byte_count, row, col);
}

bool console_key_peek() { return console_backend().key_peek(); }
bool console_key_read(KeyStroke& key) { return console_backend().key_read(key); }
bool console_key_coming() { return console_backend().key_coming(); }
void console_escape_discarded() { console_backend().escape_discarded(); }
bool console_get_keyboard_mode(std::uint16_t& mask) {
  return console_backend().get_keyboard_mode(mask);
}
void console_set_keyboard_mode(std::uint16_t mask) { console_backend().set_keyboard_mode(mask); }

void console_sleep_ms(int ms) { console_backend().sleep_ms(ms); }
void console_quiet_until(const TimeOfDay& t) { console_backend().quiet_until(t); }
// The backend gets the address of the caller's time, which may be gone before the next sleep; an
// override that needs it then must copy the value during this call.
void console_wait_until(const TimeOfDay& t) { console_backend().wait_for_key(&t); }
void console_wait_for_key() { console_backend().wait_for_key(nullptr); }
// A negative step is stored as 0, so readers need to test for only one "unknown" value.
void console_set_tick_step_ms(int ms) { console_state.tick_step_ms = ms > 0 ? ms : 0; }
int console_tick_step_ms() { return console_state.tick_step_ms; }
TimeOfDay console_time_of_day() { return console_backend().time_of_day(); }
void console_beep(int frequency_hz, int duration_ms) {
  console_backend().beep(frequency_hz, duration_ms);
}
void console_files_lock() { console_backend().files_lock(); }
// In a read, change and save this belongs before the unlock: once the lock is given back, another
// page may read lasting storage and would miss files copied there later.
void console_files_saved() { console_backend().files_saved(); }
void console_files_unlock() { console_backend().files_unlock(); }

bool console_mouse_open() { return console_backend().mouse_open(); }
void console_mouse_close() { console_backend().mouse_close(); }
int console_mouse_presses() { return console_backend().mouse_presses(); }
bool console_mouse_position(int& row, int& col) {
  return console_backend().mouse_position(row, col);
}
bool console_mouse_withheld() { return console_backend().mouse_withheld(); }

}  // namespace vornakel
