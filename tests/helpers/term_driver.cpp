// A small program on the terminal backend alone, for the end-to-end suites: it
// shows every code page 437 code, a few colours, and each key it reads as its
// character and scan code, until Escape. 'b' beeps, 'k' shows a block cursor,
// 'l' a line cursor, 'h' hides it again. With DRIVER_PATTERN set it fills the
// whole terminal instead with the pattern of driver_pattern_cell().
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/terminal/terminal_console.h"

namespace {

void put(vornakel::TerminalConsole& con, int row, int col, std::uint8_t attr, const char* text) {
  con.write_chars_attr(reinterpret_cast<const std::uint8_t*>(text),
                       static_cast<int>(std::strlen(text)), row, col, attr);
}

// The character and attribute of cell (row, col) in the pattern; end-to-end
// suites compute the same to check what the terminal shows.
void driver_pattern_cell(int row, int col, std::uint8_t& ch, std::uint8_t& attr) {
  const int k = row * 131 + col * 7;
  ch = k % 5 == 0 ? 0xDB : static_cast<std::uint8_t>('a' + k % 26);
  const int bg = (k / 16) % 16;
  const int fg = (row + col) % 11 == 0 ? bg : k % 16;
  attr = static_cast<std::uint8_t>(bg << 4 | fg);
}

}  // namespace

int main() {
  vornakel::TerminalConsole con;
  if (!con.open(STDIN_FILENO, STDOUT_FILENO)) {
    std::fprintf(stderr, "term_driver: %s\n", con.failure().c_str());
    return 2;
  }
  const bool pattern = std::getenv("DRIVER_PATTERN") != nullptr;
  if (pattern) {
    for (int row = 0; row < con.rows(); ++row)
      for (int col = 0; col < con.cols(); ++col) {
        std::uint8_t ch = 0, attr = 0;
        driver_pattern_cell(row, col, ch, attr);
        con.write_chars_attr(&ch, 1, row, col, attr);
      }
    put(con, 0, 0, 0x1F, "DRIVER KLAAR");
    con.set_cursor_type(vornakel::CursorInfo{6, 7, 1, -1});
    for (;;) {
      vornakel::KeyStroke key;
      if (con.key_read(key) && key.ch == 27) break;
    }
    con.close();
    return 0;
  }
  put(con, 0, 0, 0x1F, "DRIVER KLAAR");
  // Rows 2 to 17: codes 0 to 255, sixteen to a row, in columns 4 to 19.
  for (int code = 0; code < 256; ++code) {
    const auto c = static_cast<std::uint8_t>(code);
    con.write_chars_attr(&c, 1, 2 + code / 16, 4 + code % 16, 0x07);
  }
  put(con, 19, 0, 0x4B, "STATUS");
  put(con, 19, 10, 0x01, "MUUR");
  put(con, 19, 20, 0x1E, "GEEL");
  put(con, 24, 0, 0x07, "ONDERSTE REGEL");
  con.set_cursor_type(vornakel::CursorInfo{6, 7, 1, -1});

  long keys = 0;
  for (;;) {
    if (!con.key_peek()) {
      con.sleep_ms(1);
      continue;
    }
    vornakel::KeyStroke key;
    if (!con.key_read(key)) continue;
    ++keys;
    char line[64];
    std::snprintf(line, sizeof line, "TOETS %02X %02X NR %-6ld", key.ch, key.scan, keys);
    put(con, 21, 0, 0x07, line);
    if (key.ch == 27) break;
    if (key.ch == 'b') con.beep(1500, 120);
    if (key.ch == 'k') con.set_cursor_type(vornakel::CursorInfo{0, 7, 1, 0});
    if (key.ch == 'l') con.set_cursor_type(vornakel::CursorInfo{6, 7, 1, 0});
    if (key.ch == 'h') con.set_cursor_type(vornakel::CursorInfo{6, 7, 1, -1});
    if (key.ch == 'k' || key.ch == 'l') con.set_cursor_pos(22, 5);
  }
  con.close();
  return 0;
}
