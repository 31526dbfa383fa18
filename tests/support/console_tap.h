#pragma once
// A console in front of another that passes every call on and, while switched
// on, notes at each wait what the player saw and was told: the screen's cells
// and cursor (a frame, kept once while it stays the same), the wait itself and
// the time of day the console answers. Two games went the same when their notes
// are the same. Header only.

#include <cstdint>
#include <string>
#include <vector>

#include "console/console.h"

namespace vornakel {

class ConsoleTap : public ConsoleBackend {
 public:
  // One wait: a sleep (a = ms) or a beep (a = Hz, b = ms), the time of day the
  // console answered just before it, and the frame then on screen.
  struct Wait {
    int beep = 0;
    int a = 0;
    int b = 0;
    int told = 0;  // hundredths of the day
    std::size_t frame = 0;
    bool operator==(const Wait&) const = default;
  };

  explicit ConsoleTap(ConsoleBackend& inner) : inner_(inner) {}

  bool on = false;
  std::vector<Wait> waits;
  std::vector<std::string> frames;  // cells, then the cursor's place and record

  int rows() const override { return inner_.rows(); }
  int cols() const override { return inner_.cols(); }
  void window_size(int& rows, int& cols) override { inner_.window_size(rows, cols); }
  void fit_to_window() override { inner_.fit_to_window(); }
  void get_cursor_pos(int& row, int& col) override { inner_.get_cursor_pos(row, col); }
  void set_cursor_pos(int row, int col) override { inner_.set_cursor_pos(row, col); }
  CursorInfo get_cursor_type() override { return inner_.get_cursor_type(); }
  void set_cursor_type(const CursorInfo& info) override { inner_.set_cursor_type(info); }
  void write_chars_attr(const std::uint8_t* chars, int count, int row, int col,
                        std::uint8_t attr) override {
    inner_.write_chars_attr(chars, count, row, col, attr);
  }
  void write_chars(const std::uint8_t* chars, int count, int row, int col) override {
    inner_.write_chars(chars, count, row, col);
  }
  int read_cells(std::uint8_t* cells, int byte_count, int row, int col) override {
    return inner_.read_cells(cells, byte_count, row, col);
  }
  void write_cells(const std::uint8_t* cells, int byte_count, int row, int col) override {
    inner_.write_cells(cells, byte_count, row, col);
  }
  bool key_peek() override { return inner_.key_peek(); }
  bool key_read(KeyStroke& key) override { return inner_.key_read(key); }
  bool get_keyboard_mode(std::uint16_t& mask) override { return inner_.get_keyboard_mode(mask); }
  void set_keyboard_mode(std::uint16_t mask) override { inner_.set_keyboard_mode(mask); }
  void sleep_ms(int ms) override {
    note(0, ms, 0);
    inner_.sleep_ms(ms);
  }
  void quiet_until(const TimeOfDay& t) override { inner_.quiet_until(t); }
  void wait_for_key(const TimeOfDay* until) override { inner_.wait_for_key(until); }
  void escape_discarded() override { inner_.escape_discarded(); }
  TimeOfDay time_of_day() override { return inner_.time_of_day(); }
  void beep(int frequency_hz, int duration_ms) override {
    note(1, frequency_hz, duration_ms);
    inner_.beep(frequency_hz, duration_ms);
  }
  void files_saved() override { inner_.files_saved(); }
  bool mouse_open() override { return inner_.mouse_open(); }
  void mouse_close() override { inner_.mouse_close(); }
  int mouse_presses() override { return inner_.mouse_presses(); }
  bool mouse_position(int& row, int& col) override { return inner_.mouse_position(row, col); }

  // The frame of wait `i`.
  const std::string& frame_of(std::size_t i) const { return frames[waits[i].frame]; }

 private:
  void note(int beep, int a, int b) {
    if (!on) return;
    std::string frame(static_cast<std::size_t>(rows() * cols() * 2), '\0');
    inner_.read_cells(reinterpret_cast<std::uint8_t*>(frame.data()), static_cast<int>(frame.size()),
                      0, 0);
    int row = 0;
    int col = 0;
    inner_.get_cursor_pos(row, col);
    const CursorInfo c = inner_.get_cursor_type();
    frame += std::to_string(row) + "," + std::to_string(col) + ":" + std::to_string(c.start_line) +
             "," + std::to_string(c.end_line) + "," + std::to_string(c.width) + "," +
             std::to_string(c.attr);
    if (frames.empty() || frames.back() != frame) frames.push_back(frame);
    waits.push_back(Wait{beep, a, b, hundredths_of_day(inner_.time_of_day()), frames.size() - 1});
  }

  ConsoleBackend& inner_;
};

}  // namespace vornakel
