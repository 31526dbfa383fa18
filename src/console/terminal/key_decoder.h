#pragma once
// Turns the bytes a terminal sends for keys into PC keystrokes (a code page 437
// character code and a scan code), for xterm, VTE terminals, tmux, screen, rxvt
// and the Linux console, in both cursor-key modes. A control sequence it does
// not know vanishes whole: a CSI up to its final byte, an SS3 with its next
// byte, a string (OSC, DCS, ...) up to its terminator. Plain code: bytes and
// times go in.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "console/console.h"
#include "console/terminal/mouse_decoder.h"

namespace vornakel {

// How long a lone Escape waits for the rest of a sequence when ESCDELAY is not set.
constexpr int default_escape_delay_ms = 25;

// The wait ESCDELAY asks for (milliseconds, as ncurses reads it), or the default
// when `value` is null, empty or not a number.
int escape_delay_from(const char* value);

// Keystrokes kept typed ahead; further ones are dropped until the program takes some.
constexpr std::size_t max_keys_waiting = 16;

class KeyDecoder {
 public:
  // What is left of a sequence too long to keep, dropped as it arrives: the
  // rest of a CSI up to its final byte, or of a string up to its terminator.
  enum class Skip { none, csi, string };

  // `escape_delay_ms`: how long unfinished bytes (a lone ESC, half a sequence,
  // part of a UTF-8 character) wait for their rest before they are settled.
  explicit KeyDecoder(int escape_delay_ms = default_escape_delay_ms);

  // For a locale that is not UTF-8: the Unicode character each byte 0x80 to 0xFF
  // stands for (0 for none). Until this is called, such bytes are read as UTF-8.
  void set_single_byte_charset(const std::array<char32_t, 128>& high_bytes);

  // Takes bytes that arrived at `now_us` (a steady clock, microseconds); every
  // keystroke they complete joins the queue (while it holds fewer than
  // max_keys_waiting), an unfinished tail waits.
  void feed(const std::uint8_t* bytes, std::size_t count, long long now_us);
  // Settles the unfinished tail once its wait has run out at `now_us`: a lone
  // ESC becomes Escape, an unfinished sequence is dropped.
  void expire(long long now_us);
  // When expire() will settle the unfinished tail, or -1 when nothing waits.
  long long deadline_us() const;

  // True when a whole keystroke waits.
  bool has_key() const { return !keys_.empty(); }
  // The oldest waiting keystroke, taken from the queue; call only after has_key().
  KeyStroke take();
  // True when an Escape is among the waiting keystrokes.
  bool escape_waiting() const;

  // Mouse reports are taken out of the bytes before keys are read from them,
  // so they never become keys; the newest ones wait here, the oldest dropped
  // first when nobody takes them.
  bool has_mouse() const { return !mouse_.empty(); }
  // The oldest waiting mouse event, taken; call only after has_mouse().
  MouseEvent take_mouse();

 private:
  void decode(bool timed_out);

  long long escape_delay_us_;
  bool utf8_ = true;
  std::array<char32_t, 128> high_bytes_{};
  std::string pending_;         // bytes not yet decoded
  Skip skipping_ = Skip::none;  // the tail of a dropped sequence still to come
  long long last_byte_us_ = 0;
  std::deque<KeyStroke> keys_;
  std::deque<MouseEvent> mouse_;
};

}  // namespace vornakel
