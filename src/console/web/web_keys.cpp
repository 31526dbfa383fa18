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
};

constexpr std::uint8_t grey_mark = 0xE0;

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

}  // namespace

bool web_keystroke(std::string_view code, std::string_view key, int mods, KeyStroke& out) {
  if (mods & web_mod_meta) return false;
  const bool shift = (mods & web_mod_shift) != 0;
  const bool alt = (mods & web_mod_alt) != 0;
  const bool ctrl = (mods & web_mod_ctrl) != 0;
  const bool plain = !alt && !ctrl;

  for (const NamedWebKey& k : named_keys) {
    if (k.name != key) continue;
    // A cursor-block key on the keypad (Num Lock off) has character code 0.
    const std::uint8_t mark = k.cursor_block && !code.starts_with("Numpad") ? grey_mark : 0;
    if (plain) {
      out = KeyStroke{mark, shift ? k.shift : k.plain};
      return true;
    }
    // Ctrl with a cursor key edits (Ctrl+Delete clears to the end); Ctrl+Page Up
    // and Down switch the browser's tabs.
    if (ctrl && !alt && key != "PageUp" && key != "PageDown") {
      out = KeyStroke{mark, k.ctrl};
      return true;
    }
    // Alt+Left and Alt+Right go word by word; the browser's back and forward
    // give way. Other Alt keys stay the browser's (Alt+Home).
    if (alt && !ctrl && (key == "ArrowLeft" || key == "ArrowRight")) {
      out = KeyStroke{0, k.alt};
      return true;
    }
    return false;
  }

  // Only F9 (random mode) and F10 (sound) are the game's; F5 reloads, F11 fills
  // the screen, F12 opens the tools, and so on.
  if (key == "F9" || key == "F10") {
    if (!plain || shift) return false;
    out = KeyStroke{0, static_cast<std::uint8_t>(key == "F9" ? 0x43 : 0x44)};
    return true;
  }
  if (key == "Escape") {
    if (!plain || shift) return false;  // Shift+Escape: the browser's task manager
    out = KeyStroke{27, 0x01};
    return true;
  }
  if (key == "Enter") {
    if (!plain) return false;
    out = KeyStroke{13, static_cast<std::uint8_t>(code == "NumpadEnter" ? grey_mark : 0x1C)};
    return true;
  }
  if (key == "Backspace") {
    if (!plain) return false;
    out = KeyStroke{8, 0x0E};
    return true;
  }

  // A typed character. Ctrl or Alt alone make a shortcut of it; both together
  // are AltGr on some systems, which types the character shown.
  const long ch = single_character(key);
  if (ch < 0 || ctrl != alt) return false;
  const int cp437 = unicode_to_cp437(static_cast<char32_t>(ch));
  if (cp437 < 32 || cp437 == 127) return false;
  out = KeyStroke{static_cast<std::uint8_t>(cp437),
                  ch == ' ' ? std::uint8_t{0x39} : scan_of_code(code)};
  return true;
}

}  // namespace vornakel
