#include "console/terminal/terminal_input.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <ctime>
#include <cwchar>

#include "console/terminal/terminal_clock.h"
#include "console/terminal/terminal_setup.h"

namespace vornakel {

namespace {

// How long after a read that emptied the terminal's queue a look for more keys
// is answered without asking the terminal again: a key typed since ends the
// next wait at once, and a program that looks in a loop sees it a moment later.
constexpr long long drained_trust_ns = 1'000'000;

}  // namespace

void TerminalInput::open(int in_fd, int wake_fd, int escape_delay_ms) {
  in_fd_ = in_fd;
  wake_fd_ = wake_fd;
  extra_fd_ = -1;
  drained_at_ns_ = -1;
  decoder_ = KeyDecoder(escape_delay_ms);
}

void TerminalInput::use_locale_charset() {
  std::array<char32_t, 128> high{};
  for (int b = 0x80; b < 0x100; ++b) {
    const char byte = static_cast<char>(b);
    wchar_t wc = 0;
    std::mbstate_t state{};
    if (std::mbrtowc(&wc, &byte, 1, &state) == 1)
      high[static_cast<std::size_t>(b - 0x80)] = static_cast<char32_t>(wc);
  }
  decoder_.set_single_byte_charset(high);
}

long long TerminalInput::key_deadline_ns() const {
  const long long us = decoder_.deadline_us();
  return us < 0 ? -1 : us * 1000;
}

bool TerminalInput::read_now() {
  std::uint8_t bytes[4096];
  for (;;) {
    const ssize_t n = ::read(in_fd_, bytes, sizeof bytes);
    if (n > 0) {
      decoder_.feed(bytes, static_cast<std::size_t>(n), monotonic_ns() / 1000);
      if (static_cast<std::size_t>(n) < sizeof bytes) {
        drained_at_ns_ = monotonic_ns();
        return true;
      }
      // A full buffer: more may wait (a paste, whose keys beyond the queue's
      // room are dropped), but nothing past an Escape is taken from the
      // terminal, and only a poll can tell without blocking.
      if (decoder_.escape_waiting()) return true;
      pollfd fd{in_fd_, POLLIN, 0};
      if (::poll(&fd, 1, 0) <= 0 || !(fd.revents & POLLIN)) {
        drained_at_ns_ = monotonic_ns();
        return true;
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    return false;  // end of input or EIO: the terminal has gone
  }
}

bool TerminalInput::read_waiting() {
  const long long now = monotonic_ns();
  expire(now);
  if (has_key()) return true;
  if (drained_at_ns_ >= 0 && now - drained_at_ns_ < drained_trust_ns) return true;
  pollfd fd{in_fd_, POLLIN, 0};
  for (;;) {
    const int ready = ::poll(&fd, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      drained_at_ns_ = monotonic_ns();
      return true;
    }
    if (fd.revents & POLLIN) return read_now();
    return !(fd.revents & (POLLHUP | POLLERR | POLLNVAL));
  }
}

TerminalInput::Woken TerminalInput::wait(long long deadline_ns, bool watch_keys, long long now_ns) {
  drained_at_ns_ = -1;
  const bool for_key = watch_keys && !has_key();
  // A descriptor of -1 is passed over by ppoll.
  pollfd fds[3] = {{wake_fd_, POLLIN, 0}, {in_fd_, POLLIN, 0}, {extra_fd_, POLLIN, 0}};
  timespec timeout{};
  const timespec* wait_for = nullptr;
  if (deadline_ns != LLONG_MAX) {
    const long long left = deadline_ns > now_ns ? deadline_ns - now_ns : 0;
    timeout.tv_sec = static_cast<time_t>(left / 1'000'000'000);
    timeout.tv_nsec = static_cast<long>(left % 1'000'000'000);
    wait_for = &timeout;
  }
  const int ready = ::ppoll(fds, for_key ? 3 : 1, wait_for, nullptr);
  if (ready <= 0) {
    // The terminal sent nothing while it was watched: its queue is as empty as
    // after a read that emptied it, so the look for keys that follows needs no poll.
    if (ready == 0 && for_key) drained_at_ns_ = monotonic_ns();
    return Woken::deadline;
  }
  Woken woken = Woken::deadline;
  if (fds[0].revents & POLLIN) {
    setup_drain_wake();
    woken = Woken::signal;
  }
  if (for_key && fds[2].revents != 0) woken = Woken::extra;
  if (for_key && fds[1].revents != 0) {
    if (!(fds[1].revents & POLLIN)) return Woken::gone;
    // Bytes after a lone Escape's deadline are not part of its key: it is
    // settled first, and they stay unread for after it.
    expire(monotonic_ns());
    if (has_key()) return Woken::input;
    if (!read_now()) return Woken::gone;
    woken = Woken::input;
  }
  return woken;
}

}  // namespace vornakel
