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
// An ASCII stand-in for a line-drawing key (`FallbackGlyph::ch`) that the
// terminal does not have.
char ascii_for_line_drawing(char key);
// The plain ASCII stand-in for `code`, for output without a line-drawing set
// (text on standard output): a printable character, never a control.
char fallback_ascii(std::uint8_t code);

}  // namespace vornakel
