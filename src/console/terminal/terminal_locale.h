#pragma once
// The character set of the terminal and of every text the program prints,
// decided by one rule for both: the game's drawing and keys, and the score
// table or a replay's line printed on standard output. Plain code, which reads
// only the environment and the locale (LC_CTYPE).

#include <cstdint>
#include <string>

namespace vornakel {

// Takes the character set from the environment and answers whether it is
// UTF-8. A locale that the environment names as UTF-8 (LC_ALL, else LC_CTYPE,
// else LANG) is UTF-8, installed or not, and is not loaded; any other is
// loaded (setlocale), for its own character set. A locale the program chose
// itself before (not "C") is taken as it is.
bool choose_character_set();

// How one byte of code page 437 from a file (a name, a replay's label) shows
// in a printed text: one character, never a control.
using TextGlyph = std::string (*)(std::uint8_t code);
// The code page's own glyph in UTF-8 (0 and 255 a plain blank), as the game
// draws it.
std::string utf8_text_glyph(std::uint8_t code);
// A plain printable ASCII stand-in, for any other character set.
std::string ascii_text_glyph(std::uint8_t code);
// The glyphs for the character set choose_character_set() decides.
TextGlyph text_glyphs();

}  // namespace vornakel
