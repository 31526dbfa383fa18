#pragma once
// A memory console that watches the program: every write must start inside the
// grid, end by the grid's end and stay in the area allowed; every cursor
// placement must be inside the grid; a check of the caller's runs at every key
// poll and read. Once the key script is used up it offers Escape, with one
// empty poll after every Escape read, so that every loop that waits for a key
// ends and every loop that empties the keyboard ends too.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "console/memory_console.h"

namespace vornakel {

class WatchedConsole : public MemoryConsole {
 public:
  WatchedConsole(int rows, int cols) : MemoryConsole(rows, cols) {
    set_escape_when_done(false);
    allow_writes(0, 0, rows, cols);
  }

  // Writes must stay in the rectangle of `height` rows and `width` columns at (top, left).
  void allow_writes(int top, int left, int height, int width) {
    area_top_ = top;
    area_left_ = left;
    area_height_ = height;
    area_width_ = width;
  }
  // The cursor must stay in this rectangle too (the whole grid unless said).
  void allow_cursor(int top, int left, int height, int width) {
    cursor_top_ = top;
    cursor_left_ = left;
    cursor_height_ = height;
    cursor_width_ = width;
  }
  // Runs at every key poll and read, before the poll is answered.
  void on_key_poll(std::function<void()> check) { check_ = std::move(check); }
  // Records a fault; the first one is kept, later ones are counted.
  void fault(const std::string& what) {
    if (faults_++ == 0) first_fault_ = what + " (at virtual " + std::to_string(now_ms()) + " ms)";
  }
  const std::string& first_fault() const { return first_fault_; }
  long faults() const { return faults_; }
  // Escapes handed out after the script ran out.
  long escapes_after_script() const { return escapes_after_script_; }
  long key_polls() const { return key_polls_; }

  void write_chars_attr(const std::uint8_t* chars, int count, int row, int col,
                        std::uint8_t attr) override {
    watch_write(count, row, col);
    MemoryConsole::write_chars_attr(chars, count, row, col, attr);
  }
  void write_chars(const std::uint8_t* chars, int count, int row, int col) override {
    watch_write(count, row, col);
    MemoryConsole::write_chars(chars, count, row, col);
  }
  void write_cells(const std::uint8_t* cells, int byte_count, int row, int col) override {
    if (byte_count % 2 != 0)
      fault("a cell write of an odd " + std::to_string(byte_count) + " bytes");
    watch_write(byte_count / 2, row, col);
    MemoryConsole::write_cells(cells, byte_count, row, col);
  }
  void set_cursor_pos(int row, int col) override {
    const int height = cursor_height_ < 0 ? rows() : cursor_height_;
    const int width = cursor_width_ < 0 ? cols() : cursor_width_;
    if (row < cursor_top_ || row >= cursor_top_ + height || col < cursor_left_ ||
        col >= cursor_left_ + width)
      fault("cursor placed at " + where(row, col));
    MemoryConsole::set_cursor_pos(row, col);
  }
  bool key_peek() override {
    poll_check();
    if (keys_left() > 0) return MemoryConsole::key_peek();
    if (escape_just_read_) {
      escape_just_read_ = false;
      return false;
    }
    return true;
  }
  bool key_read(KeyStroke& key) override {
    poll_check();
    if (keys_left() > 0) return MemoryConsole::key_read(key);
    escape_just_read_ = true;
    ++escapes_after_script_;
    key = KeyStroke{27, 1};
    return true;
  }

 private:
  static std::string where(int row, int col) {
    return "(" + std::to_string(row) + ", " + std::to_string(col) + ")";
  }
  void poll_check() {
    ++key_polls_;
    if (check_) check_();
  }
  void watch_write(int count, int row, int col) {
    if (count <= 0) return;
    const std::string what = "a write of " + std::to_string(count) + " cells at " + where(row, col);
    if (row < 0 || row >= rows() || col < 0 || col >= cols()) {
      fault(what + " starts outside the " + std::to_string(rows()) + " x " +
            std::to_string(cols()) + " grid");
      return;
    }
    const long start = static_cast<long>(row) * cols() + col;
    if (start + count > static_cast<long>(rows()) * cols()) {
      fault(what + " runs past the grid's end");
      return;
    }
    // Each row the write touches must lie in the allowed area, over the columns it covers.
    long at = start;
    for (long left = count; left > 0;) {
      const int r = static_cast<int>(at / cols());
      const int c = static_cast<int>(at % cols());
      const int n = static_cast<int>(std::min<long>(left, cols() - c));
      if (r < area_top_ || r >= area_top_ + area_height_ || c < area_left_ ||
          c + n > area_left_ + area_width_) {
        fault(what + " leaves the allowed area");
        return;
      }
      at += n;
      left -= n;
    }
  }

  int area_top_ = 0, area_left_ = 0, area_height_ = 0, area_width_ = 0;            // writes allowed
  int cursor_top_ = 0, cursor_left_ = 0, cursor_height_ = -1, cursor_width_ = -1;  // -1: grid
  std::function<void()> check_;    // the caller's check
  std::string first_fault_;        // "" while none
  long faults_ = 0;                // faults seen
  bool escape_just_read_ = false;  // the next poll after the script finds nothing
  long escapes_after_script_ = 0;  // Escapes handed out past the script
  long key_polls_ = 0;             // polls and reads
};

}  // namespace vornakel
