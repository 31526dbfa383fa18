#pragma once
// How code page 437 shows on a terminal whose locale is not UTF-8: the block,
// the arrows, the box lines and a few symbols through the terminal's line-drawing
// set (VT100 alternate characters), the rest outside ASCII in the locale's own
// character set where it has the glyph, else as a visible ASCII stand-in. Plain
// code, which reads only the locale (LC_CTYPE).

#include <cstdint>
#include <string>

#include "console/drawn_console.h"

namespace vornakel {

struct FallbackGlyph {
  bool line_drawing = false;  // `ch` names a VT100 alternate character (acsc key)
  char ch = ' ';              // the ASCII character, or the acsc key ('0' block, 'q' line ...)
};

// The stand-in for `code` where its Unicode glyph cannot be shown.
FallbackGlyph fallback_glyph(std::uint8_t code);
// The plain ASCII stand-in for `code`, for output without a line-drawing set
// (text on standard output): a printable character, never a control.
char fallback_ascii(std::uint8_t code);

// The glyphs on a terminal whose locale is not UTF-8: a line-drawing stand-in
// through the terminal's own character where its acsc pairs (`acsc`) map the
// VT100 key and it can switch to that set (`has_smacs`), else an ASCII one; any
// other code in the locale's character set where it has the glyph, else its
// ASCII stand-in. The full block (219) is marked term_solid.
GlyphTable fallback_glyphs(const std::string& acsc, bool has_smacs);

}  // namespace vornakel
