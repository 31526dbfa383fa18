#pragma once
// The keyboard side of the terminal: the bytes read as they come and decoded to
// PC keystrokes (at most 16 typed ahead, as the console's own keyboard buffer
// holds; further keys are dropped), and the wait for a key, a deadline or a
// signal, in one system call. The terminal is read only while no whole
// keystroke waits, a lone Escape is settled before anything after it is read,
// and nothing is read past an Escape: what comes after it stays in the
// terminal for whoever reads it next (the shell, once the game has ended).

#include <cstdint>

#include "console/console.h"
#include "console/terminal/key_decoder.h"

namespace vornakel {

class TerminalInput {
 public:
  // Reads keys from `in_fd`; a byte on `wake_fd` (a signal's) ends a wait too.
  void open(int in_fd, int wake_fd, int escape_delay_ms);
  // A further descriptor whose readiness ends a wait as a key does (the
  // console mouse server's); its owner reads it. -1: none.
  void set_extra_fd(int fd) { extra_fd_ = fd; }
  // For a locale that is not UTF-8: typed bytes 128 to 255 are read as the
  // locale's character set (LC_CTYPE) has them (see KeyDecoder).
  void use_locale_charset();

  // Settles an unfinished key whose wait is over; then, unless a whole
  // keystroke waits, reads what the terminal has sent so far, without waiting.
  // Answers false when the terminal has gone away (end of input, or an error
  // other than a signal).
  bool read_waiting();
  // Settles an unfinished sequence whose wait is over at `now_ns` (steady clock).
  void expire(long long now_ns) { decoder_.expire(now_ns / 1000); }
  // When an unfinished sequence is settled (steady clock, ns), or -1.
  long long key_deadline_ns() const;
  bool has_key() const { return decoder_.has_key(); }
  bool escape_waiting() const { return decoder_.escape_waiting(); }
  KeyStroke take() { return decoder_.take(); }
  // Mouse reports, taken out of the bytes before any key is read from them.
  bool has_mouse() const { return decoder_.has_mouse(); }
  MouseEvent take_mouse() { return decoder_.take_mouse(); }

  enum class Woken {
    deadline,  // the time ran out
    input,     // bytes came (and were read)
    signal,    // a signal wrote to the wake-up pipe (now emptied)
    extra,     // the extra descriptor is ready (left for its owner to read)
    gone,      // the terminal went away
  };
  // Waits until `deadline_ns` (steady clock; LLONG_MAX for ever) or a signal;
  // when `watch_keys` and no whole keystroke waits, also for the terminal's
  // bytes (read as they come) and the extra descriptor. Bytes that come after
  // the unfinished key's deadline are left unread when settling it gives a key.
  Woken wait(long long deadline_ns, bool watch_keys, long long now_ns);

 private:
  // Reads once, and on as long as the buffer came back full and no Escape waits.
  bool read_now();

  int in_fd_ = -1;
  int wake_fd_ = -1;
  int extra_fd_ = -1;
  long long drained_at_ns_ = -1;  // when a read last emptied what the terminal had sent
  KeyDecoder decoder_;
};

}  // namespace vornakel
