#pragma once
// The one-line field editor of the prompts: edits a text in a field of fixed
// width and hands back the key that ended the edit.

#include <cstdint>

#include "input/keyboard.h"

namespace vornakel {

extern std::int32_t insert_mode;  // set: typed characters push the rest right; kept between edits

// Edits `buffer` (room for width + 1 bytes) in the field at (row, col) and
// gives the KeyCode that ended the edit; the buffer comes back exactly `width`
// characters long, padded with blanks.
KeyCode edit_line(std::int32_t row, std::int32_t col, std::int32_t width, std::uint32_t attr,
                  char* buffer);

}  // namespace vornakel
