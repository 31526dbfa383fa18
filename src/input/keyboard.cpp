#include "input/keyboard.h"

#include "console/console.h"
#include "input/idle_tasks.h"
#include "input/pointer.h"

namespace vornakel {

namespace {

// Echo off and binary mode together: keys are read untranslated and never shown.
constexpr std::uint16_t keyboard_read_mode = keyboard_echo_off | keyboard_binary;
static_assert(keyboard_read_mode == 6);

// The character codes that mark an extended keystroke; its scan code is the key.
constexpr std::uint8_t extended_mark = 0;
constexpr std::uint8_t extended_mark_enhanced = 224;

// Takes the waiting keystroke with the keyboard in read mode, and puts the
// previous mode back afterwards. A mode that cannot be read, or that is read
// mode already, is left alone.
bool keyboard_take(KeyStroke& key) {
  std::uint16_t previous = 0;
  const bool switch_mode =
      console_get_keyboard_mode(previous) && (previous & keyboard_read_mode) != keyboard_read_mode;
  if (switch_mode) console_set_keyboard_mode(previous | keyboard_read_mode);
  const bool read = console_key_read(key);
  if (switch_mode) console_set_keyboard_mode(previous);
  return read;
}

// The KeyCode of one keystroke, or key_failed when the read failed.
KeyCode keyboard_read_one() {
  KeyStroke key;
  if (!keyboard_take(key)) return key_failed;
  if (key.ch == extended_mark || key.ch == extended_mark_enhanced) return KeyCode{key.scan} << 8;
  return key.ch;
}

}  // namespace

std::int32_t key_waiting() {
  if (console_key_peek()) return 1;
  run_idle_task();
  return 0;
}

KeyCode poll_key() { return key_waiting() ? keyboard_read_one() : key_none; }

KeyCode poll_key_quiet() { return console_key_peek() ? keyboard_read_one() : key_none; }

KeyCode wait_key() {
  KeyCode key = key_none;
  while ((key = poll_key()) == key_none) {
  }
  return key;
}

KeyCode read_command() {
  const KeyCode key = poll_key();
  return key != key_none ? key : read_pointer_command();
}

void flush_commands() {
  // A pointer's motion not yet turned into moves is waiting too.
  pointer_hold();
  while (read_command() != key_none) {
  }
}

KeyCode wait_command() {
  KeyCode command = key_none;
  while ((command = read_command()) == key_none) {
  }
  return command;
}

}  // namespace vornakel
