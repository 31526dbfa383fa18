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

KeyCode poll_key() {
  if (!key_waiting()) return key_none;
  forget_wait();  // a wait said for this poll ends with the key
  return keyboard_read_one();
}

KeyCode poll_key_quiet() {
  if (!console_key_peek()) return key_none;
  forget_wait();
  return keyboard_read_one();
}

KeyCode wait_key() {
  for (;;) {
    wait_for_key();
    const KeyCode key = poll_key();
    if (key != key_none) return key;
  }
}

KeyCode read_command() {
  const KeyCode key = poll_key();
  return key != key_none ? key : read_pointer_command();
}

void flush_commands() {
  // A pointer's motion not yet turned into moves is waiting too.
  pointer_hold();
  // Nobody waits through a flush: its one empty poll sleeps as asked, whatever
  // wait was said before it (a fall step that a drop cut short).
  forget_wait();
  for (;;) {
    const KeyCode command = read_command();
    if (command == key_none) break;
    // Thrown away, an Escape ends nothing: the console reads on.
    if (command == key_escape) console_escape_discarded();
  }
}

KeyCode wait_command() {
  for (;;) {
    wait_for_key();
    const KeyCode command = read_command();
    if (command != key_none) return command;
  }
}

}  // namespace vornakel
