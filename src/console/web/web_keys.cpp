#include "console/web/web_keys.h"

#include <cstdint>

#include "console/code_page.h"

namespace vornakel {

namespace {

// A key the browser names (KeyboardEvent.key), with its PC scan codes plain
// and with each modifier, as the terminal decoder gives them.
struct NamedWebKey {
  std::string_view name;
  std::uint8_t plain, shift, ctrl, alt;
  bool cursor_block;  // one of the grey keys: character code 0xE0, 0 on the keypad
};

constexpr NamedWebKey named_keys[] = {
    {"ArrowUp", 0x48, 0x48, 0x8D, 0x98, true},    {"ArrowDown", 0x50, 0x50, 0x91, 0xA0, true},
    {"ArrowRight", 0x4D, 0x4D, 0x74, 0x9D, true}, {"ArrowLeft", 0x4B, 0x4B, 0x73, 0x9B, true},
    {"Home", 0x47, 0x47, 0x77, 0x97, true},       {"End", 0x4F, 0x4F, 0x75, 0x9F, true},
    {"Insert", 0x52, 0x52, 0x92, 0xA2, true},     {"Delete", 0x53, 0x53, 0x93, 0xA3, true},
    {"PageUp", 0x49, 0x49, 0x84, 0x99, true},     {"PageDown", 0x51, 0x51, 0x76, 0xA1, true},
    {"F1", 0x3B, 0x54, 0x5E, 0x68, false},        {"F2", 0x3C, 0x55, 0x5F, 0x69, false},
    {"F3", 0x3D, 0x56, 0x60, 0x6A, false},        {"F4", 0x3E, 0x57, 0x61, 0x6B, false},
    {"F5", 0x3F, 0x58, 0x62, 0x6C, false},        {"F6", 0x40, 0x59, 0x63, 0x6D, false},
    {"F7", 0x41, 0x5A, 0x64, 0x6E, false},        {"F8", 0x42, 0x5B, 0x65, 0x6F, false},
    {"F9", 0x43, 0x5C, 0x66, 0x70, false},        {"F10", 0x44, 0x5D, 0x67, 0x71, false},
    {"F11", 0x85, 0x87, 0x89, 0x8B, false},       {"F12", 0x86, 0x88, 0x8A, 0x8C, false},
};

constexpr std::uint8_t grey_mark = 0xE0;

// The keys that stay the browser's although the game could read them: reload
// (F5, Ctrl+R), closing the tab or window (Ctrl+W, Ctrl+F4, Alt+F4, Ctrl+Shift+Q),
// full screen (F11), the developer tools (F12, Ctrl+Shift+I, J, C and K,
// Ctrl+U), copy and paste (Ctrl+C, Ctrl+X, Ctrl+V, Ctrl+Insert, Shift+Insert,
// Shift+Delete), the zoom (Ctrl and -, = or +, 0) that a player who cannot read
// the page needs, and the tab and window keys that browsers never hand a page
// (Ctrl+T, Ctrl+N, Ctrl+Tab, Ctrl+Page Up and Down). `letter` is the key's
// letter in capitals for a letter key, else 0.
bool browser_keeps(std::string_view key, char letter, bool shift, bool alt, bool ctrl) {
  const bool ctrl_only = ctrl && !alt;
  if (!shift && !ctrl && !alt && (key == "F11" || key == "F12")) return true;
  if (!alt && key == "F5") return true;
  if (key == "F4" && ctrl != alt) return true;
  if (ctrl_only && (key == "Tab" || key == "PageUp" || key == "PageDown" || key == "Insert"))
    return true;
  if (shift && !ctrl && !alt && (key == "Insert" || key == "Delete")) return true;
  if (ctrl_only && (key == "-" || key == "=" || key == "+" || key == "0")) return true;
  if (!ctrl_only || letter == 0) return false;
  for (const char own : {'R', 'W', 'C', 'X', 'V', 'U', 'T', 'N'})
    if (letter == own) return true;
  for (const char own : {'I', 'J', 'K', 'Q'})
    if (shift && letter == own) return true;
  return false;
}

// The PC scan code of the physical key (KeyboardEvent.code), 0 for one without.
std::uint8_t scan_of_code(std::string_view code) {
  struct CodeScan {
    std::string_view code;
    std::uint8_t scan;
  };
  static constexpr CodeScan table[] = {
      {"Backquote", 0x29},   {"Minus", 0x0C},          {"Equal", 0x0D},
      {"BracketLeft", 0x1A}, {"BracketRight", 0x1B},   {"Semicolon", 0x27},
      {"Quote", 0x28},       {"Backslash", 0x2B},      {"IntlBackslash", 0x56},
      {"Comma", 0x33},       {"Period", 0x34},         {"Slash", 0x35},
      {"Space", 0x39},       {"NumpadMultiply", 0x37}, {"NumpadSubtract", 0x4A},
      {"NumpadAdd", 0x4E},   {"NumpadDivide", 0xE0},   {"NumpadDecimal", 0x53},
      {"Numpad7", 0x47},     {"Numpad8", 0x48},        {"Numpad9", 0x49},
      {"Numpad4", 0x4B},     {"Numpad5", 0x4C},        {"Numpad6", 0x4D},
      {"Numpad1", 0x4F},     {"Numpad2", 0x50},        {"Numpad3", 0x51},
      {"Numpad0", 0x52},
  };
  for (const CodeScan& entry : table)
    if (entry.code == code) return entry.scan;
  // "Digit1" to "Digit0": 0x02 to 0x0B; "KeyA" to "KeyZ" by their rows.
  if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9')
    return static_cast<std::uint8_t>(code[5] == '0' ? 0x0B : 0x01 + (code[5] - '0'));
  if (code.size() == 4 && code.starts_with("Key")) {
    for (const auto& [row, first] : {std::pair<std::string_view, int>{"QWERTYUIOP", 0x10},
                                     {"ASDFGHJKL", 0x1E},
                                     {"ZXCVBNM", 0x2C}}) {
      const std::size_t at = row.find(code[3]);
      if (at != std::string_view::npos) return static_cast<std::uint8_t>(first + at);
    }
  }
  return 0;
}

// The one character that `text` (UTF-8) holds, or -1 when it holds none or more.
long single_character(std::string_view text) {
  if (text.empty()) return -1;
  const auto lead = static_cast<std::uint8_t>(text[0]);
  std::size_t length = 1;
  long ch = lead;
  if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, ch = lead & 0x07;
  } else if (lead >= 0xE0) {
    length = 3, ch = lead & 0x0F;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, ch = lead & 0x1F;
  } else if (lead >= 0x80) {
    return -1;
  }
  if (text.size() != length) return -1;
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<std::uint8_t>(text[i]);
    if ((b & 0xC0) != 0x80) return -1;
    ch = (ch << 6) | (b & 0x3F);
  }
  return ch;
}

// The letter of a letter key in capitals, from what it typed or, for a letter
// of another script, from the key's place: 0 for none (a key that types a
// digit or a sign on this layout is no letter, wherever it lies).
char letter_of(std::string_view code, long ch) {
  if (ch >= 'a' && ch <= 'z') return static_cast<char>(ch - 'a' + 'A');
  if (ch >= 'A' && ch <= 'Z') return static_cast<char>(ch);
  if (ch > 0x7F && code.size() == 4 && code.starts_with("Key")) return code[3];
  return 0;
}

// A character key held with Ctrl alone: the control character a PC keyboard
// makes of it (Ctrl+A is 1, Ctrl+[ is Escape's 27), or false for a key that
// makes none.
bool ctrl_character(char letter, long ch, std::uint8_t scan, KeyStroke& out) {
  if (letter != 0) {
    out = KeyStroke{static_cast<std::uint8_t>(letter - 'A' + 1), scan};
    return true;
  }
  switch (ch) {
    case '[':
      out = KeyStroke{0x1B, 0x1A};
      return true;
    case '\\':
      out = KeyStroke{0x1C, 0x2B};
      return true;
    case ']':
      out = KeyStroke{0x1D, 0x1B};
      return true;
    case '6':
    case '^':
      out = KeyStroke{0x1E, 0x07};
      return true;
    case '2':
    case '@':
      out = KeyStroke{0, 0x03};  // Ctrl+@: character 0 with its own scan code
      return true;
    case ' ':
      out = KeyStroke{' ', 0x39};
      return true;
    default:
      return false;
  }
}

// A character key held with Alt alone: character code 0 and the key's scan
// code, the digit row's own (Alt+1 to Alt+= are 0x78 to 0x83).
bool alt_character(std::uint8_t scan, long ch, KeyStroke& out) {
  if (ch == ' ') {
    out = KeyStroke{' ', 0x39};
    return true;
  }
  if (scan == 0 || scan >= 0x47) return false;  // no key of its own, or the keypad
  out = KeyStroke{0, static_cast<std::uint8_t>(scan >= 0x02 && scan <= 0x0D ? scan + 0x76 : scan)};
  return true;
}

}  // namespace

bool web_keystroke(std::string_view code, std::string_view key, int mods, KeyStroke& out) {
  if (mods & web_mod_meta) return false;
  const bool shift = (mods & web_mod_shift) != 0;
  const bool alt = (mods & web_mod_alt) != 0;
  const bool ctrl = (mods & web_mod_ctrl) != 0;
  const long ch = single_character(key);
  if (browser_keeps(key, letter_of(code, ch), shift, alt, ctrl)) return false;

  for (const NamedWebKey& k : named_keys) {
    if (k.name != key) continue;
    if (ctrl && alt) return false;
    // A cursor-block key on the keypad (Num Lock off) has character code 0, and
    // so does every key held with Alt.
    const std::uint8_t mark = k.cursor_block && !alt && !code.starts_with("Numpad") ? grey_mark : 0;
    const std::uint8_t scan = ctrl ? k.ctrl : alt ? k.alt : shift ? k.shift : k.plain;
    out = KeyStroke{mark, scan};
    return true;
  }

  if (key == "Escape") {
    if (shift || ctrl) return false;  // Shift+Escape: the browser's task manager
    out = alt ? KeyStroke{0, 0x01} : KeyStroke{27, 0x01};
    return true;
  }
  if (key == "Tab") {
    if (ctrl && alt) return false;
    out = ctrl    ? KeyStroke{0, 0x94}
          : alt   ? KeyStroke{0, 0xA5}
          : shift ? KeyStroke{0, 0x0F}
                  : KeyStroke{9, 0x0F};
    return true;
  }
  if (key == "Enter") {
    if (ctrl && alt) return false;
    const bool keypad = code == "NumpadEnter";
    if (alt) {
      out = KeyStroke{0, static_cast<std::uint8_t>(keypad ? 0xA6 : 0x1C)};
    } else {
      out = KeyStroke{static_cast<std::uint8_t>(ctrl ? 10 : 13),
                      static_cast<std::uint8_t>(keypad ? grey_mark : 0x1C)};
    }
    return true;
  }
  if (key == "Backspace") {
    if (ctrl && alt) return false;
    out = ctrl ? KeyStroke{0x7F, 0x0E} : alt ? KeyStroke{0, 0x0E} : KeyStroke{8, 0x0E};
    return true;
  }

  // A typed character. Ctrl or Alt alone make a key of their own of it; both
  // together are AltGr on some systems, which types the character shown.
  if (ch < 0) return false;
  const std::uint8_t scan = ch == ' ' ? std::uint8_t{0x39} : scan_of_code(code);
  if (ctrl && !alt) return ctrl_character(letter_of(code, ch), ch, scan, out);
  if (alt && !ctrl) return alt_character(scan, ch, out);
  const int cp437 = unicode_to_cp437(static_cast<char32_t>(ch));
  if (cp437 < 32 || cp437 == 127) return false;
  out = KeyStroke{static_cast<std::uint8_t>(cp437), scan};
  return true;
}

}  // namespace vornakel
