#include "console/terminal/glyph_fallback.h"

#include <climits>
#include <cwchar>

#include "console/code_page.h"

namespace vornakel {

namespace {

// The VT100 line-drawing keys (terminfo acsc): '0' solid block, 'a' checker
// board, 'h' board of squares, 'q' ─, 'x' │, 'l' ┌, 'k' ┐, 'm' └, 'j' ┘,
// 't' ├, 'u' ┤, 'v' ┴, 'w' ┬, 'n' ┼, ',' ←, '+' →, '-' ↑, '.' ↓, 'f' °,
// 'g' ±, 'y' ≤, 'z' ≥, '{' π, '}' £, '~' bullet, '`' diamond.
// Double box lines have no line-drawing form: they are drawn single.
char line_drawing_key(std::uint8_t code) {
  switch (code) {
    case 0xDB:
    case 0xDC:
    case 0xDD:
    case 0xDE:
    case 0xDF:
    case 0xFE:
      return '0';
    case 0xB0:
      return 'h';
    case 0xB1:
    case 0xB2:
      return 'a';
    case 0xB3:
    case 0xBA:
      return 'x';
    case 0xC4:
    case 0xCD:
      return 'q';
    case 0xDA:
    case 0xC9:
    case 0xD5:
    case 0xD6:
      return 'l';
    case 0xBF:
    case 0xBB:
    case 0xB7:
    case 0xB8:
      return 'k';
    case 0xC0:
    case 0xC8:
    case 0xD3:
    case 0xD4:
      return 'm';
    case 0xD9:
    case 0xBC:
    case 0xBD:
    case 0xBE:
      return 'j';
    case 0xC3:
    case 0xCC:
    case 0xC6:
    case 0xC7:
      return 't';
    case 0xB4:
    case 0xB9:
    case 0xB5:
    case 0xB6:
      return 'u';
    case 0xC1:
    case 0xCA:
    case 0xCF:
    case 0xD0:
      return 'v';
    case 0xC2:
    case 0xCB:
    case 0xD1:
    case 0xD2:
      return 'w';
    case 0xC5:
    case 0xCE:
    case 0xD7:
    case 0xD8:
      return 'n';
    case 0x1B:
    case 0x11:
      return ',';  // ← ◄
    case 0x1A:
    case 0x10:
      return '+';  // → ►
    case 0x18:
    case 0x1E:
      return '-';  // ↑ ▲
    case 0x19:
    case 0x1F:
      return '.';  // ↓ ▼
    case 0xF8:
      return 'f';
    case 0xF1:
      return 'g';
    case 0xF3:
      return 'y';
    case 0xF2:
      return 'z';
    case 0xE3:
      return '{';
    case 0x9C:
      return '}';
    case 0x07:
    case 0xF9:
    case 0xFA:
      return '~';
    case 0x04:
      return '`';
    default:
      return 0;
  }
}

// Letters with accents as their plain letter, 0x80 to 0xA7 (ÇüéâäàåçêëèïîìÄÅ
// ÉæÆôöòûùÿÖÜ¢£¥₧ƒ áíóúñÑªº).
constexpr char plain_letters[] = "CueaaaaceeeiiiAAEaAooouuyOUcLYPfaiounNao";

char ascii_stand_in(std::uint8_t code) {
  if (code >= 0x80 && code <= 0xA7) return plain_letters[code - 0x80];
  switch (code) {
    case 0x12:
      return '|';  // ↕
    case 0x1D:
      return '-';  // ↔
    case 0xA8:
      return '?';  // ¿
    case 0xAD:
      return '!';  // ¡
    case 0xAE:
      return '<';  // «
    case 0xAF:
      return '>';  // »
    case 0xA9:
    case 0xAA:
      return '-';  // ⌐ ¬
    case 0xE1:
      return 's';  // ß
    case 0xE6:
      return 'u';  // µ
    case 0xF0:
      return '=';  // ≡
    case 0xF6:
      return '/';  // ÷
    case 0xF7:
      return '~';  // ≈
    case 0xFD:
      return '2';  // ²
    default:
      return '*';
  }
}

// An ASCII stand-in for a line-drawing key that the terminal does not have.
char ascii_for_line_drawing(char key) {
  switch (key) {
    case 'q':
      return '-';
    case 'x':
      return '|';
    case '0':
    case 'a':
    case 'h':
      return '#';
    case ',':
      return '<';
    case '+':
      return '>';
    case '-':
      return '^';
    case '.':
      return 'v';
    case 'f':
      return '\'';
    case 'g':
      return '#';
    case 'y':
      return '<';
    case 'z':
      return '>';
    case '{':
      return '*';
    case '}':
      return 'f';
    case '~':
    case '`':
      return '*';
    default:
      return '+';
  }
}

// How `code` is drawn (see fallback_glyphs).
TermCell fallback_term_cell(std::uint8_t code, const std::string& acsc, bool has_smacs) {
  const FallbackGlyph fallback = fallback_glyph(code);
  if (fallback.line_drawing) {
    // The terminal's own character for the VT100 key, where it has one.
    for (std::size_t i = 0; i + 1 < acsc.size(); i += 2) {
      if (acsc[i] != fallback.ch) continue;
      const char mapped[2] = {acsc[i + 1], '\0'};
      if (has_smacs) return term_cell(mapped, -1, -1, term_line_drawing);
      break;
    }
    const char stand_in[2] = {ascii_for_line_drawing(fallback.ch), '\0'};
    return term_cell(stand_in, -1, -1);
  }
  const char32_t unicode = cp437_to_unicode(code);
  char bytes[MB_LEN_MAX + 1] = {};
  std::mbstate_t state{};
  std::size_t length = 0;
  if (unicode >= 0x80 &&
      (length = std::wcrtomb(bytes, static_cast<wchar_t>(unicode), &state)) !=
          static_cast<std::size_t>(-1) &&
      length <= 4) {
    bytes[length] = '\0';
    return term_cell(bytes, -1, -1);  // the locale's own character set has it
  }
  const char stand_in[2] = {fallback.ch, '\0'};
  return term_cell(stand_in[0] != '\0' ? stand_in : " ", -1, -1);
}

}  // namespace

FallbackGlyph fallback_glyph(std::uint8_t code) {
  if (code == 0 || code == 0xFF) return FallbackGlyph{false, ' '};
  if (code >= 0x20 && code <= 0x7E) return FallbackGlyph{false, static_cast<char>(code)};
  if (const char key = line_drawing_key(code)) return FallbackGlyph{true, key};
  return FallbackGlyph{false, ascii_stand_in(code)};
}

GlyphTable fallback_glyphs(const std::string& acsc, bool has_smacs) {
  GlyphTable glyphs{};
  for (int code = 0; code < 256; ++code)
    glyphs[code] = fallback_term_cell(static_cast<std::uint8_t>(code), acsc, has_smacs);
  // The full block, alone of the codes drawn with the line-drawing block, fills
  // its cell: where the terminal can, it goes out as a blank in its colour.
  glyphs[0xDB].flags |= term_solid;
  return glyphs;
}

char fallback_ascii(std::uint8_t code) {
  const FallbackGlyph glyph = fallback_glyph(code);
  return glyph.line_drawing ? ascii_for_line_drawing(glyph.ch) : glyph.ch;
}

}  // namespace vornakel
