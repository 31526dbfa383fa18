#pragma once
// Mouse reports as terminals send them, told apart from the bytes of keys:
// xterm's SGR form `ESC [ < b ; x ; y M` (press, motion) or `... m` (release),
// with decimal numbers, so any column can be reported; and the old X10 form
// `ESC [ M b x y`, three bytes that each carry their value plus 32. Plain
// code: bytes go in, events come out. A report, whole, broken or cut off,
// never becomes keystrokes.

#include <cstddef>
#include <cstdint>

namespace vornakel {

// One thing the mouse did, as a report tells it.
struct MouseEvent {
  enum Kind { press, release, motion, wheel };
  Kind kind = motion;
  int button = -1;  // 0 left, 1 middle, 2 right, 3 and up extra buttons; -1 not said
                    // (X10 releases, motion with no button held); wheel: 0 up, 1 down
  int row = -1;     // the screen cell, counted from 0; -1 when the report cannot say
  int col = -1;
  bool operator==(const MouseEvent&) const = default;
};

// What the bytes at the start of a buffer are to the mouse.
struct MouseScan {
  enum Result {
    not_mouse,   // no mouse report starts here: read them as keys
    unfinished,  // the start of a report: wait for the rest
    report,      // `used` bytes taken: a report, or what was left of a broken one
  };
  Result result = not_mouse;
  std::size_t used = 0;
  bool has_event = false;  // the bytes taken were a whole, sound report
  MouseEvent event{};
};

// Looks at `count` bytes from `bytes` (the first one ESC, as a key decoder
// meets them). When `timed_out`, nothing more is coming: a report cut off is
// taken and dropped instead of waited for.
MouseScan scan_mouse_report(const std::uint8_t* bytes, std::size_t count, bool timed_out);

}  // namespace vornakel
