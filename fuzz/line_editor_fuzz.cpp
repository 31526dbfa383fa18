// Fuzz target: arbitrary keystrokes (character and scan code pairs) into
// edit_line, in a field of width 1 to 40 anywhere on an 80 x 25 memory console,
// from any starting buffer, one edit after another until the keys run out (so
// the insert mode carries over). At every key poll and after every edit the
// buffer is exactly `width` characters and a zero byte; nothing is written
// outside the field and the cursor never leaves the field and the cell behind
// it; after every edit the field on screen shows the buffer in the field's
// attribute, the cursor is hidden and the ending key is not one the editor handles.
//
// Input: width, row, column, attribute, insert mode, width + 1 bytes of the
// starting buffer, then pairs of character and scan code.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "console/console.h"
#include "fuzz_input.h"
#include "screen/text_screen.h"
#include "textui/line_editor.h"
#include "watched_console.h"

namespace vornakel {
namespace {

constexpr int console_rows_used = 25;
constexpr int console_cols_used = 80;
constexpr int widest_field = 40;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "line_editor_fuzz: %s\n", what.c_str());
  std::abort();
}

// The keys that edit_line handles itself and so never hands back.
bool editing_key(KeyCode key) {
  if (key >= 32 && key <= 255) return true;
  switch (key) {
    case key_backspace:
    case key_home:
    case key_left:
    case key_right:
    case key_end:
    case key_insert:
    case key_delete:
    case key_ctrl_delete:
    case key_alt_left:
    case key_alt_right:
      return true;
    default:
      return false;
  }
}

std::string buffer_fault(const char* buffer, int width) {
  const std::size_t length = strnlen(buffer, static_cast<std::size_t>(width) + 1);
  if (length != static_cast<std::size_t>(width))
    return "the buffer holds " + std::to_string(length) + " characters in a field of " +
           std::to_string(width);
  return {};
}

}  // namespace
}  // namespace vornakel

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vornakel;
  FuzzInput in(data, size);
  const int width = 1 + in.byte() % widest_field;
  const int row = in.byte() % console_rows_used;
  // The field leaves room on its row for the cursor just behind its last cell.
  const int col = in.byte() % (console_cols_used - width);
  const std::uint8_t attr = in.byte();
  const std::int32_t start_insert = in.byte() & 1;
  // Exactly the room the contract asks for, so the sanitizer sees any step past it.
  const std::unique_ptr<char[]> buffer(new char[width + 1]);
  for (int i = 0; i <= width; ++i) buffer[i] = static_cast<char>(in.byte());

  WatchedConsole console(console_rows_used, console_cols_used);
  while (in.left() > 0) {
    const std::uint8_t ch = in.byte();
    console.add_key(ch, in.byte());
  }
  console.allow_writes(row, col, 1, width);
  console.allow_cursor(row, col, 1, width + 1);
  console.on_key_poll([&] {
    const std::string fault = buffer_fault(buffer.get(), width);
    if (!fault.empty()) console.fault("at a key poll " + fault);
  });
  set_console_backend(&console);
  reset_text_screen();
  set_insert_mode(start_insert);

  do {
    const KeyCode key = edit_line(row, col, width, attr, buffer.get());
    if (!console.first_fault().empty()) fail(console.first_fault());
    const std::string fault = buffer_fault(buffer.get(), width);
    if (!fault.empty()) fail("after the edit " + fault);
    if (editing_key(key))
      fail("the edit ended on key " + std::to_string(key) + ", which it handles");
    for (int i = 0; i < width; ++i) {
      if (console.char_at(row, col + i) != static_cast<std::uint8_t>(buffer[i]) ||
          console.attr_at(row, col + i) != attr)
        fail("field cell " + std::to_string(i) + " shows " +
             std::to_string(console.char_at(row, col + i)) + " in " +
             std::to_string(console.attr_at(row, col + i)) + ", the buffer holds " +
             std::to_string(static_cast<std::uint8_t>(buffer[i])) + " in " + std::to_string(attr));
    }
    if (console.cursor_record().attr != -1) fail("the cursor is shown after the edit");
  } while (console.keys_left() > 0);

  set_console_backend(nullptr);
  return 0;
}
