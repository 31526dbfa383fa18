#pragma once
// Code page 437, the console's character set, and its mapping to Unicode.
// Every one of the 256 codes is a visible glyph: 219 is the full block, 25 to
// 27 the down, right and left arrows, 1 to 31 and 127 the console's pictures.

#include <cstdint>
#include <string>

namespace vornakel {

// The Unicode character that shows code `code`; 0 shows as a blank.
char32_t cp437_to_unicode(std::uint8_t code);
// The same glyph encoded as UTF-8.
std::string cp437_to_utf8(std::uint8_t code);
// The code that shows `ch`, or -1 when code page 437 has no such glyph.
// Control characters have none: they never become codes 1 to 31.
int unicode_to_cp437(char32_t ch);
// Appends `ch` to `out` as UTF-8.
void append_utf8(std::string& out, char32_t ch);

}  // namespace vornakel
