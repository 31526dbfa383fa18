#pragma once
// The one-line field editor of the prompts: edits a text in a field of fixed
// width and hands back the key that ended the edit.

#include <cstdint>

#include "input/keyboard.h"

namespace vornakel {

// The editor's state, kept between edits.
struct LineEditorState {
  std::int32_t insert_mode = 0;  // set: typed characters push the rest right
  bool operator==(const LineEditorState&) const = default;
};

// The editor's state as it stands; the Insert key turns the mode over.
const LineEditorState& line_editor();
// The editor as at program start: overtype mode.
void reset_line_editor();
// Sets the mode the next edit starts in: insert while `on` is not 0 (stored as given).
void set_insert_mode(std::int32_t on);

// Edits `buffer` (room for width + 1 bytes, width at least 1) in the field at
// (row, col) in `attr` and gives the KeyCode that ended the edit: any key but a
// character 32 to 255, Backspace, Home, Left, Right, End, Insert, Delete,
// Ctrl+Delete, Alt+Left and Alt+Right. The buffer comes back cut or padded with
// blanks to exactly `width` characters, as edited whatever the ending key; refused
// keys beep whatever sound_on says; the cursor is hidden afterwards.
KeyCode edit_line(std::int32_t row, std::int32_t col, std::int32_t width, std::uint32_t attr,
                  char* buffer);

}  // namespace vornakel
