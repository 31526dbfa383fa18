/*
 * Fits an attribute byte to the terminal's colour count: 0x1E becomes 11 on 4 with 16 colours, and
 * bold 3 on 4 with 8.
 */
#include "console/colour_map.h"

namespace vornakel {

TerminalColour terminal_colour(std::uint8_t attr, int colours) {
  const int fg = vga_to_ansi(attr & 0x0F);
  const int bg = vga_to_ansi(attr >> 4);
  if (colours >= 16) return TerminalColour{fg, bg, false};
  const bool bright = fg >= 8;
  if (colours >= 8) return TerminalColour{fg & 7, bg & 7, bright};
  return TerminalColour{-1, -1, bright};
}

bool background_shows(int ansi, int colours) {
  // Negative stands for the terminal's own colours.
  if (ansi < 0) return false;
  if (colours >= 16) return ansi < 16;
  return colours >= 8 && ansi < 8;
}

}  // namespace vornakel
