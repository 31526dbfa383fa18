#pragma once
// The console's attribute colours on a terminal: VGA numbers its 16 colours in
// another order than ANSI (blue and red, cyan and brown swapped), and a terminal
// with only 8 colours shows the bright foregrounds through bold. Plain code.

#include <cstdint>

namespace vornakel {

// The ANSI number (0 to 15) of VGA colour `vga` (0 to 15): bits 0 and 2 swapped.
constexpr int vga_to_ansi(int vga) {
  return (vga & 0x0A) | ((vga & 0x01) << 2) | ((vga & 0x04) >> 2);
}

// How a terminal shows one attribute byte.
struct TerminalColour {
  int fg = -1;        // ANSI foreground number, -1 for the terminal's own colours
  int bg = -1;        // ANSI background number, -1 for the terminal's own colours
  bool bold = false;  // bold stands for a bright foreground
};

// The colours of `attr` (background in the high nibble, foreground in the low)
// on a terminal that offers `colours` colours: 16 or more gives all 16 in both
// places; 8 gives the bright foregrounds as bold and the bright backgrounds as
// their normal ones; fewer gives no colour and bold for a bright foreground.
TerminalColour terminal_colour(std::uint8_t attr, int colours);

// True when a terminal that offers `colours` colours shows ANSI colour `ansi`
// (0 to 15) as a background: all 16 where it offers 16 or more, the eight dark
// ones (0 to 7) where it offers 8, none where it offers fewer.
bool background_shows(int ansi, int colours);

}  // namespace vornakel
