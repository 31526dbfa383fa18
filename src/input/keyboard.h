#pragma once
// The only way into the keyboard: keystrokes as KeyCodes, tested for without
// blocking, and the game commands built on them. Every poll that finds no key
// runs one idle task and sleeps for a millisecond, so no waiting loop spins.

#include <cstdint>

namespace vornakel {

// 0 no key; 1 to 255 (never 224) a character code; scan code x 256 an extended
// key; -1 a failed read.
using KeyCode = std::int32_t;

constexpr KeyCode key_none = 0;
constexpr KeyCode key_failed = -1;
constexpr KeyCode key_backspace = 8;
constexpr KeyCode key_enter = 13;
constexpr KeyCode key_escape = 27;
constexpr KeyCode key_f9 = 0x4300;
constexpr KeyCode key_f10 = 0x4400;
constexpr KeyCode key_home = 0x4700;
constexpr KeyCode key_up = 0x4800;
constexpr KeyCode key_left = 0x4B00;
constexpr KeyCode key_right = 0x4D00;
constexpr KeyCode key_end = 0x4F00;
constexpr KeyCode key_down = 0x5000;
constexpr KeyCode key_insert = 0x5200;
constexpr KeyCode key_delete = 0x5300;
constexpr KeyCode key_ctrl_delete = 0x9300;
constexpr KeyCode key_alt_left = 0x9B00;
constexpr KeyCode key_alt_right = 0x9D00;

// 1 when a keystroke waits (not taken); else runs one idle task and gives 0.
std::int32_t key_waiting();
// The waiting keystroke's KeyCode, taken; 0 when none waited.
KeyCode poll_key();
// As poll_key, but no idle task runs when none waits: for a screen that the
// clock must not write over. Does not sleep either.
KeyCode poll_key_quiet();
// Polls until a key comes and gives it; never consults the pointer.
KeyCode wait_key();
// The next game command, from the keyboard first, then the pointer; 0 when none.
KeyCode read_command();
// Discards every waiting command; always ends with one empty poll, which sleeps
// as asked. An Escape among them ends nothing (the console is told so).
void flush_commands();
// Waits for a game command and gives it (never 0).
KeyCode wait_command();

}  // namespace vornakel
