#include "console/web/web_keys.h"

#include <gtest/gtest.h>

#include <string>

#include "input/keyboard.h"

namespace vornakel {
namespace {

constexpr int grey = 0xE0;
constexpr int shift = web_mod_shift, alt = web_mod_alt, ctrl = web_mod_ctrl, meta = web_mod_meta;

struct Case {
  const char* code;  // KeyboardEvent.code
  const char* key;   // KeyboardEvent.key (UTF-8)
  int mods;
  int ch;  // -1: the key is left to the browser
  int scan;
};

std::string describe(const Case& c) {
  return std::string(c.code) + " / " + c.key + " / mods " + std::to_string(c.mods);
}

// The keys the game and its line editor read, as a PC keyboard gives them.
TEST(WebKeys, GameAndEditingKeysGiveThePcCodes) {
  const Case cases[] = {
      {"ArrowLeft", "ArrowLeft", 0, grey, 0x4B},
      {"ArrowRight", "ArrowRight", 0, grey, 0x4D},
      {"ArrowDown", "ArrowDown", 0, grey, 0x50},
      {"ArrowUp", "ArrowUp", 0, grey, 0x48},
      {"ArrowLeft", "ArrowLeft", shift, grey, 0x4B},
      {"Enter", "Enter", 0, 13, 0x1C},
      {"NumpadEnter", "Enter", 0, 13, grey},
      {"Escape", "Escape", 0, 27, 0x01},
      {"Backspace", "Backspace", 0, 8, 0x0E},
      {"F9", "F9", 0, 0, 0x43},
      {"F10", "F10", 0, 0, 0x44},
      {"Home", "Home", 0, grey, 0x47},
      {"End", "End", 0, grey, 0x4F},
      {"Insert", "Insert", 0, grey, 0x52},
      {"Delete", "Delete", 0, grey, 0x53},
      {"Delete", "Delete", ctrl, grey, 0x93},
      {"ArrowLeft", "ArrowLeft", alt, 0, 0x9B},
      {"ArrowRight", "ArrowRight", alt, 0, 0x9D},
      // The keypad with Num Lock off: the cursor keys with character code 0.
      {"Numpad4", "ArrowLeft", 0, 0, 0x4B},
      {"NumpadDecimal", "Delete", 0, 0, 0x53},
  };
  for (const Case& c : cases) {
    KeyStroke k;
    ASSERT_TRUE(web_keystroke(c.code, c.key, c.mods, k)) << describe(c);
    EXPECT_EQ(k.ch, c.ch) << describe(c);
    EXPECT_EQ(k.scan, c.scan) << describe(c);
  }
}

// What the keyboard layer makes of them: the KeyCodes the game compares with.
TEST(WebKeys, ExtendedKeysBecomeTheGamesKeyCodes) {
  const struct {
    const char* code;
    const char* key;
    int mods;
    KeyCode expected;
  } cases[] = {
      {"ArrowLeft", "ArrowLeft", 0, key_left},
      {"ArrowRight", "ArrowRight", 0, key_right},
      {"ArrowDown", "ArrowDown", 0, key_down},
      {"F9", "F9", 0, key_f9},
      {"F10", "F10", 0, key_f10},
      {"Delete", "Delete", ctrl, key_ctrl_delete},
      {"ArrowLeft", "ArrowLeft", alt, key_alt_left},
      {"Home", "Home", 0, key_home},
  };
  for (const auto& c : cases) {
    KeyStroke k;
    ASSERT_TRUE(web_keystroke(c.code, c.key, c.mods, k)) << c.code;
    ASSERT_TRUE(k.ch == 0 || k.ch == grey) << c.code;
    EXPECT_EQ(KeyCode{k.scan} << 8, c.expected) << c.code;
  }
}

// Typed characters: their code page 437 code, and the scan code of the key
// they were typed on (where that key is, whatever the layout).
TEST(WebKeys, TypedCharactersGiveCodePage437) {
  const Case cases[] = {
      {"KeyA", "a", 0, 'a', 0x1E},
      {"KeyA", "A", shift, 'A', 0x1E},
      {"KeyQ", "a", 0, 'a', 0x10},  // an AZERTY keyboard: the key of Q types a
      {"KeyP", "p", 0, 'p', 0x19},
      {"KeyM", "m", 0, 'm', 0x32},
      {"Digit1", "1", 0, '1', 0x02},
      {"Digit0", "0", 0, '0', 0x0B},
      {"Space", " ", 0, ' ', 0x39},
      {"Minus", "-", 0, '-', 0x0C},
      {"Numpad7", "7", 0, '7', 0x47},
      {"Digit2", "\xC3\xA9", 0, 0x82, 0x03},     // é on a French keyboard
      {"Semicolon", "\xC3\xAB", 0, 0x89, 0x27},  // ë
      {"", "\xC3\xBC", 0, 0x81, 0},              // ü from a key without a code
      {"Digit2", "@", ctrl | alt, '@', 0x03},    // AltGr as Ctrl+Alt
  };
  for (const Case& c : cases) {
    KeyStroke k;
    ASSERT_TRUE(web_keystroke(c.code, c.key, c.mods, k)) << describe(c);
    EXPECT_EQ(k.ch, c.ch) << describe(c);
    EXPECT_EQ(k.scan, c.scan) << describe(c);
  }
}

// The keys that end an edit: every function key, Tab, and the Ctrl and Alt
// combinations, as the PC keyboard gives them.
TEST(WebKeys, KeysThatEndAnEditReachTheGame) {
  const Case cases[] = {
      {"F1", "F1", 0, 0, 0x3B},
      {"F4", "F4", 0, 0, 0x3E},
      {"F8", "F8", 0, 0, 0x42},
      {"F1", "F1", shift, 0, 0x54},
      {"F9", "F9", shift, 0, 0x5C},
      {"F10", "F10", shift, 0, 0x5D},
      {"F2", "F2", ctrl, 0, 0x5F},
      {"F3", "F3", alt, 0, 0x6A},
      {"F5", "F5", alt, 0, 0x6C},
      {"F11", "F11", shift, 0, 0x87},
      {"F12", "F12", ctrl, 0, 0x8A},
      {"Tab", "Tab", 0, 9, 0x0F},
      {"Tab", "Tab", shift, 0, 0x0F},
      {"Escape", "Escape", alt, 0, 0x01},
      {"Enter", "Enter", ctrl, 10, 0x1C},
      {"Enter", "Enter", alt, 0, 0x1C},
      {"NumpadEnter", "Enter", alt, 0, 0xA6},
      {"Backspace", "Backspace", ctrl, 0x7F, 0x0E},
      {"Backspace", "Backspace", alt, 0, 0x0E},
      {"Home", "Home", alt, 0, 0x97},
      {"ArrowUp", "ArrowUp", ctrl, grey, 0x8D},
      {"End", "End", ctrl, grey, 0x75},
      {"Numpad4", "ArrowLeft", ctrl, 0, 0x73},
      {"KeyA", "a", ctrl, 0x01, 0x1E},
      {"KeyZ", "Z", ctrl | shift, 0x1A, 0x2C},
      {"KeyQ", "a", ctrl, 0x01, 0x10},         // AZERTY: the key of Q types a
      {"KeyF", "\xD0\xB0", ctrl, 0x06, 0x21},  // a Cyrillic keyboard: the key's place
      {"BracketLeft", "[", ctrl, 0x1B, 0x1A},
      {"Digit2", "2", ctrl, 0, 0x03},
      {"Space", " ", ctrl, ' ', 0x39},
      {"KeyL", "l", alt, 0, 0x26},
      {"KeyX", "x", alt, 0, 0x2D},
      {"Digit1", "1", alt, 0, 0x78},
      {"Equal", "=", alt, 0, 0x83},
      {"Digit2", "\xC3\xA9", alt, 0, 0x79},  // Alt on the key that types é
  };
  for (const Case& c : cases) {
    KeyStroke k;
    ASSERT_TRUE(web_keystroke(c.code, c.key, c.mods, k)) << describe(c);
    EXPECT_EQ(k.ch, c.ch) << describe(c);
    EXPECT_EQ(k.scan, c.scan) << describe(c);
  }
}

// The browser keeps reload, closing, full screen, the developer tools, copy
// and paste, the zoom and its tab and window keys; and keys the game never
// reads or code page 437 cannot show are never queued either.
TEST(WebKeys, KeysTheBrowserKeepsAreLeftToIt) {
  const Case cases[] = {
      // reload
      {"F5", "F5", 0, -1, 0},
      {"F5", "F5", shift, -1, 0},
      {"F5", "F5", ctrl, -1, 0},
      {"KeyR", "r", ctrl, -1, 0},
      {"KeyR", "R", ctrl | shift, -1, 0},
      // closing
      {"KeyW", "w", ctrl, -1, 0},
      {"F4", "F4", ctrl, -1, 0},
      {"F4", "F4", alt, -1, 0},
      {"KeyQ", "Q", ctrl | shift, -1, 0},
      // full screen, developer tools
      {"F11", "F11", 0, -1, 0},
      {"F12", "F12", 0, -1, 0},
      {"KeyI", "I", ctrl | shift, -1, 0},
      {"KeyJ", "J", ctrl | shift, -1, 0},
      {"KeyC", "C", ctrl | shift, -1, 0},
      {"KeyU", "u", ctrl, -1, 0},
      // copy and paste, on any layout
      {"KeyC", "c", ctrl, -1, 0},
      {"KeyX", "x", ctrl, -1, 0},
      {"KeyV", "v", ctrl, -1, 0},
      {"KeyV", "V", ctrl | shift, -1, 0},
      {"KeyC", "\xD1\x81", ctrl, -1, 0},  // the key of C on a Cyrillic keyboard
      {"Insert", "Insert", ctrl, -1, 0},
      {"Insert", "Insert", shift, -1, 0},
      {"Delete", "Delete", shift, -1, 0},
      // zoom
      {"Minus", "-", ctrl, -1, 0},
      {"Equal", "=", ctrl, -1, 0},
      {"Equal", "+", ctrl | shift, -1, 0},
      {"Digit0", "0", ctrl, -1, 0},
      // the browser's tabs and windows
      {"KeyT", "t", ctrl, -1, 0},
      {"KeyN", "n", ctrl, -1, 0},
      {"Tab", "Tab", ctrl, -1, 0},
      {"PageUp", "PageUp", ctrl, -1, 0},
      {"PageDown", "PageDown", ctrl, -1, 0},
      // the system's and Command's
      {"KeyR", "r", meta, -1, 0},
      {"ArrowLeft", "ArrowLeft", meta, -1, 0},
      {"Escape", "Escape", shift, -1, 0},
      {"Escape", "Escape", ctrl, -1, 0},
      {"Delete", "Delete", ctrl | alt, -1, 0},
      // nothing a PC keyboard gives
      {"Digit1", "1", ctrl, -1, 0},
      {"KeyM", ",", ctrl, -1, 0},  // AZERTY: the key of M types a comma
      {"Numpad1", "1", alt, -1, 0},
      {"ShiftLeft", "Shift", shift, -1, 0},
      {"Quote", "Dead", 0, -1, 0},
      {"", "Unidentified", 0, -1, 0},
      {"", "", 0, -1, 0},
      {"KeyA", "\xE2\x82\xAC", 0, -1, 0},      // € is not in code page 437
      {"KeyA", "\xF0\x9F\x98\x80", 0, -1, 0},  // nor is an emoji
      {"KeyA", "ab", 0, -1, 0},                // two characters at once
      {"KeyA", "\xC3", 0, -1, 0},              // half a character
      {"KeyA", "\x7F", 0, -1, 0},              // a control character
  };
  for (const Case& c : cases) {
    KeyStroke k{0x55, 0x55};
    EXPECT_FALSE(web_keystroke(c.code, c.key, c.mods, k)) << describe(c);
  }
}

}  // namespace
}  // namespace vornakel
