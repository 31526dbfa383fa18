#pragma once
// A console in front of another: every operation passed on to the inner one
// as it is. A console that adds something of its own (a look at a network
// child before each sleep, a note of what was drawn) derives from it and
// overrides only what it changes, so no operation is ever left out of the
// passing on (a wait said, an Escape thrown away).

#include "console/console.h"

namespace vornakel {

class ForwardingConsole : public ConsoleBackend {
 public:
  explicit ForwardingConsole(ConsoleBackend& inner) : inner_(inner) {}

  int rows() const override { return inner_.rows(); }
  int cols() const override { return inner_.cols(); }
  void window_size(int& r, int& c) override { inner_.window_size(r, c); }
  void fit_to_window() override { inner_.fit_to_window(); }
  void get_cursor_pos(int& r, int& c) override { inner_.get_cursor_pos(r, c); }
  void set_cursor_pos(int r, int c) override { inner_.set_cursor_pos(r, c); }
  CursorInfo get_cursor_type() override { return inner_.get_cursor_type(); }
  void set_cursor_type(const CursorInfo& i) override { inner_.set_cursor_type(i); }
  void write_chars_attr(const std::uint8_t* ch, int n, int r, int c, std::uint8_t a) override {
    inner_.write_chars_attr(ch, n, r, c, a);
  }
  void write_chars(const std::uint8_t* ch, int n, int r, int c) override {
    inner_.write_chars(ch, n, r, c);
  }
  int read_cells(std::uint8_t* cells, int n, int r, int c) override {
    return inner_.read_cells(cells, n, r, c);
  }
  void write_cells(const std::uint8_t* cells, int n, int r, int c) override {
    inner_.write_cells(cells, n, r, c);
  }
  bool key_peek() override { return inner_.key_peek(); }
  bool key_read(KeyStroke& k) override { return inner_.key_read(k); }
  bool key_coming() override { return inner_.key_coming(); }
  void escape_discarded() override { inner_.escape_discarded(); }
  bool get_keyboard_mode(std::uint16_t& m) override { return inner_.get_keyboard_mode(m); }
  void set_keyboard_mode(std::uint16_t m) override { inner_.set_keyboard_mode(m); }
  void sleep_ms(int ms) override { inner_.sleep_ms(ms); }
  void quiet_until(const TimeOfDay& t) override { inner_.quiet_until(t); }
  void wait_for_key(const TimeOfDay* until) override { inner_.wait_for_key(until); }
  TimeOfDay time_of_day() override { return inner_.time_of_day(); }
  void beep(int f, int d) override { inner_.beep(f, d); }
  void files_lock() override { inner_.files_lock(); }
  void files_unlock() override { inner_.files_unlock(); }
  void files_saved() override { inner_.files_saved(); }
  bool mouse_open() override { return inner_.mouse_open(); }
  void mouse_close() override { inner_.mouse_close(); }
  int mouse_presses() override { return inner_.mouse_presses(); }
  bool mouse_position(int& r, int& c) override { return inner_.mouse_position(r, c); }
  bool mouse_withheld() override { return inner_.mouse_withheld(); }

 protected:
  ConsoleBackend& inner_;
};

}  // namespace vornakel
