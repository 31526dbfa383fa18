#pragma once
// A memory console that watches the program: every write must start inside the
// grid, end by the grid's end and stay in the area allowed; every cursor
// placement must stay in its area too; a check of the caller's runs at every key
// poll and read. Once the key script is used up it offers Escape, with one
// empty poll after every Escape read, so that every loop that waits for a key
// ends and every loop that empties the keyboard ends too.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

#include "console/memory/memory_console.h"
#include "harness_coverage.h"

VORNAKEL_UNCOVERED_BEGIN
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
  // From now on the console offers Escape as if the script were used up.
  void end_script() { script_ended_ = true; }
  bool script_done() const { return script_ended_ || keys_left() == 0; }
  // A digest of every write, with its place, characters and attribute, and of
  // every cursor placement, in the order they came.
  std::uint64_t output_digest() const { return digest_; }
  // Set by every write; the caller clears it when it has looked at the screen.
  bool written() const { return written_; }
  void clear_written() { written_ = false; }
  // Runs at every key poll and read, before the poll is answered.
  void on_key_poll(std::function<void()> check) { check_ = std::move(check); }
  // Records a fault; the first one is kept, later ones are counted.
  void fault(const std::string& what) {
    if (faults_++ == 0) first_fault_ = what + " (at virtual " + std::to_string(now_ms()) + " ms)";
  }
  const std::string& first_fault() const { return first_fault_; }
  // Escapes handed out after the script ran out.
  long escapes_after_script() const { return escapes_after_script_; }
  long key_polls() const { return key_polls_; }

  void write_chars_attr(const std::uint8_t* chars, int count, int row, int col,
                        std::uint8_t attr) override {
    const int inside = watch_write(count, row, col);
    digest_add({row, col, count, attr, 1});
    digest_bytes(chars, inside);
    MemoryConsole::write_chars_attr(chars, count, row, col, attr);
  }
  void write_chars(const std::uint8_t* chars, int count, int row, int col) override {
    const int inside = watch_write(count, row, col);
    digest_add({row, col, count, 2});
    digest_bytes(chars, inside);
    MemoryConsole::write_chars(chars, count, row, col);
  }
  void write_cells(const std::uint8_t* cells, int byte_count, int row, int col) override {
    if (byte_count % 2 != 0)
      fault("a cell write of an odd " + std::to_string(byte_count) + " bytes");
    const int inside = watch_write(byte_count / 2, row, col);
    digest_add({row, col, byte_count, 3});
    digest_bytes(cells, 2 * inside);
    MemoryConsole::write_cells(cells, byte_count, row, col);
  }
  void set_cursor_pos(int row, int col) override {
    const int height = cursor_height_ < 0 ? rows() : cursor_height_;
    const int width = cursor_width_ < 0 ? cols() : cursor_width_;
    if (row < cursor_top_ || row >= cursor_top_ + height || col < cursor_left_ ||
        col >= cursor_left_ + width)
      fault("cursor placed at " + where(row, col));
    digest_add({row, col, 4});
    MemoryConsole::set_cursor_pos(row, col);
  }
  bool key_peek() override {
    poll_check();
    if (!script_done()) return MemoryConsole::key_peek();
    if (escape_just_read_) {
      escape_just_read_ = false;
      return false;
    }
    return true;
  }
  bool key_read(KeyStroke& key) override {
    poll_check();
    if (!script_done()) return MemoryConsole::key_read(key);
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
  // FNV-1a over the values and over the bytes.
  void digest_add(std::initializer_list<long> values) {
    for (const long v : values)
      for (int i = 0; i < 8; ++i)
        digest_ =
            (digest_ ^ ((static_cast<unsigned long>(v) >> (8 * i)) & 0xFF)) * 0x100000001B3ULL;
  }
  void digest_bytes(const std::uint8_t* bytes, int count) {
    for (int i = 0; i < count; ++i) digest_ = (digest_ ^ bytes[i]) * 0x100000001B3ULL;
  }
  // Checks a write of `count` cells at (row, col); answers the cells of it
  // that fall inside the grid.
  int watch_write(int count, int row, int col) {
    written_ = true;
    if (count <= 0) return 0;
    // The fault's text is made only when there is a fault: writes come by the thousand.
    auto what = [&] {
      return "a write of " + std::to_string(count) + " cells at " + where(row, col);
    };
    if (row < 0 || row >= rows() || col < 0 || col >= cols()) {
      fault(what() + " starts outside the " + std::to_string(rows()) + " x " +
            std::to_string(cols()) + " grid");
      return 0;
    }
    const long start = static_cast<long>(row) * cols() + col;
    const long room = static_cast<long>(rows()) * cols() - start;
    if (count > room) {
      fault(what() + " runs past the grid's end");
      return static_cast<int>(room);
    }
    // Each row the write touches must lie in the allowed area, over the columns it covers.
    long at = start;
    for (long left = count; left > 0;) {
      const int r = static_cast<int>(at / cols());
      const int c = static_cast<int>(at % cols());
      const int n = static_cast<int>(std::min<long>(left, cols() - c));
      if (r < area_top_ || r >= area_top_ + area_height_ || c < area_left_ ||
          c + n > area_left_ + area_width_) {
        fault(what() + " leaves the allowed area");
        return count;
      }
      at += n;
      left -= n;
    }
    return count;
  }

  int area_top_ = 0, area_left_ = 0, area_height_ = 0, area_width_ = 0;            // writes allowed
  int cursor_top_ = 0, cursor_left_ = 0, cursor_height_ = -1, cursor_width_ = -1;  // -1: grid
  std::function<void()> check_;                   // the caller's check
  std::string first_fault_;                       // "" while none
  long faults_ = 0;                               // faults seen
  bool escape_just_read_ = false;                 // the next poll after the script finds nothing
  long escapes_after_script_ = 0;                 // Escapes handed out past the script
  long key_polls_ = 0;                            // polls and reads
  bool script_ended_ = false;                     // end_script was called
  bool written_ = false;                          // a write came since clear_written
  std::uint64_t digest_ = 0xCBF29CE484222325ULL;  // of the output so far
};

}  // namespace vornakel
VORNAKEL_UNCOVERED_END
