#include "console/terminal/terminal_locale.h"

#include <langinfo.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

#include "console/code_page.h"
#include "console/terminal/glyph_fallback.h"

namespace vornakel {

namespace {

bool names_utf8(const char* value) {
  if (value == nullptr) return false;
  std::string lower;
  for (const char* p = value; *p != '\0'; ++p)
    lower += static_cast<char>(*p >= 'A' && *p <= 'Z' ? *p - 'A' + 'a' : *p);
  return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
}

}  // namespace

// The game reads and writes UTF-8 by itself: a locale named UTF-8 needs none of
// the locale's tables, so one that is not installed works all the same.
bool choose_character_set() {
  const char* now = std::setlocale(LC_CTYPE, nullptr);
  const bool chosen = now != nullptr && std::strcmp(now, "C") != 0;  // by the caller
  if (chosen && std::strcmp(::nl_langinfo(CODESET), "UTF-8") == 0) return true;
  const char* claimed = nullptr;
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') {
      claimed = value;
      break;
    }
  }
  if (names_utf8(claimed)) return true;
  if (!chosen) std::setlocale(LC_CTYPE, "");
  return std::strcmp(::nl_langinfo(CODESET), "UTF-8") == 0;
}

// Codes 1 to 31 and 127 are the console's pictures, never control characters.
std::string utf8_text_glyph(std::uint8_t code) {
  return code == 0 || code == 0xFF ? std::string(" ") : cp437_to_utf8(code);
}

std::string ascii_text_glyph(std::uint8_t code) { return std::string(1, fallback_ascii(code)); }

TextGlyph text_glyphs() { return choose_character_set() ? utf8_text_glyph : ascii_text_glyph; }

}  // namespace vornakel
