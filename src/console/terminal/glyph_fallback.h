#pragma once
// How code page 437 shows on a terminal whose locale is not UTF-8: the block,
// the arrows, the box lines and a few symbols through the terminal's line-drawing
// set (VT100 alternate characters), everything else outside ASCII as a visible
// ASCII stand-in. Plain code.

#include <cstdint>

namespace vornakel {

struct FallbackGlyph {
  bool line_drawing = false;  // `ch` names a VT100 alternate character (acsc key)
  char ch = ' ';              // the ASCII character, or the acsc key ('0' block, 'q' line ...)
};

// The stand-in for `code` where its Unicode glyph cannot be shown.
FallbackGlyph fallback_glyph(std::uint8_t code);

}  // namespace vornakel
