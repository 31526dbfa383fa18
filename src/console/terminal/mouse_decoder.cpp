#include "console/terminal/mouse_decoder.h"

namespace vornakel {

namespace {

constexpr std::uint8_t esc = 0x1B;
// Longest SGR report believed: three numbers of up to five digits, their
// separators and the final byte, with room to spare. A longer one is broken,
// but is still taken whole up to its final byte, so its tail is not typed;
// past `max_broken_report` bytes it is given up on.
constexpr std::size_t max_sgr_report = 32;
constexpr std::size_t max_broken_report = 512;
// Largest coordinate or button number believed; a terminal is at most 1000 wide.
constexpr int max_report_number = 65535;

// The button byte's bits, as both forms number them.
constexpr int button_low_bits = 0x03;  // which button; 3 in X10: released
constexpr int motion_bit = 0x20;
constexpr int wheel_bit = 0x40;
constexpr int extra_button_bit = 0x80;  // buttons 8 to 11

MouseScan unfinished_or_dropped(std::size_t count, bool timed_out) {
  MouseScan scan;
  if (timed_out) {
    scan.result = MouseScan::report;
    scan.used = count;
  } else {
    scan.result = MouseScan::unfinished;
  }
  return scan;
}

MouseScan dropped(std::size_t used) {
  MouseScan scan;
  scan.result = MouseScan::report;
  scan.used = used;
  return scan;
}

MouseScan taken(std::size_t used, const MouseEvent& event) {
  MouseScan scan = dropped(used);
  scan.has_event = true;
  scan.event = event;
  return scan;
}

// The event of a button number (the bits above), with `released` as the
// report form says it.
MouseEvent event_from(int b, bool released, int row, int col) {
  MouseEvent e;
  e.row = row;
  e.col = col;
  const int low = b & button_low_bits;
  if (b & wheel_bit) {
    e.kind = MouseEvent::wheel;
    e.button = low;
    return e;
  }
  const int button = (b & extra_button_bit) ? 3 + low : low;
  if (b & motion_bit) {
    e.kind = MouseEvent::motion;
    e.button = (low == 3 && !(b & extra_button_bit)) ? -1 : button;
  } else if (released) {
    e.kind = MouseEvent::release;
    e.button = button;
  } else {
    e.kind = MouseEvent::press;
    e.button = button;
  }
  return e;
}

// `ESC [ < b ; x ; y M` or `m`: from bytes[3] on.
MouseScan sgr_report(const std::uint8_t* bytes, std::size_t count, bool timed_out) {
  int numbers[3] = {0, 0, 0};
  int fields = 1;
  bool digits_in_field = false;
  bool sound = true;
  for (std::size_t i = 3; i < count; ++i) {
    const std::uint8_t b = bytes[i];
    if (i >= max_broken_report) return dropped(i);
    if (i >= max_sgr_report) sound = false;
    if (b >= '0' && b <= '9') {
      // A number too large is no report; it stops growing there.
      if (fields <= 3 && numbers[fields - 1] <= max_report_number) {
        int& n = numbers[fields - 1];
        n = n * 10 + (b - '0');
        if (n > max_report_number) sound = false;
      }
      digits_in_field = true;
    } else if (b == ';') {
      if (!digits_in_field) sound = false;
      ++fields;
      digits_in_field = false;
    } else if (b >= 0x20 && b <= 0x3F) {
      sound = false;  // a parameter byte no report uses: taken up to the final byte
    } else if (b >= 0x40 && b <= 0x7E) {
      if (!digits_in_field || fields != 3) sound = false;
      if ((b != 'M' && b != 'm') || !sound) return dropped(i + 1);
      // Coordinates count from 1; a 0 says nothing of where the pointer is.
      const bool placed = numbers[1] >= 1 && numbers[2] >= 1;
      return taken(i + 1, event_from(numbers[0], b == 'm', placed ? numbers[2] - 1 : -1,
                                     placed ? numbers[1] - 1 : -1));
    } else {
      // A control byte (a new ESC above all) breaks the report off; it is read anew.
      return dropped(i);
    }
  }
  return unfinished_or_dropped(count, timed_out);
}

// `ESC [ M b x y`: three bytes, each its value plus 32, from bytes[3] on.
MouseScan x10_report(const std::uint8_t* bytes, std::size_t count, bool timed_out) {
  for (std::size_t i = 3; i < 6; ++i) {
    if (i == count) return unfinished_or_dropped(count, timed_out);
    // A byte below 32 can be no part of a report (a coordinate past 223 comes
    // as 0 from some terminals); anything else breaks it off and is read anew.
    const std::uint8_t b = bytes[i];
    if (b < 0x20 && !(i > 3 && b == 0x00)) return dropped(i);
  }
  const int b = bytes[3] - 32;
  const int x = bytes[4] - 32;
  const int y = bytes[5] - 32;
  const bool placed = x >= 1 && y >= 1;
  // X10 says "released" without saying which button: low bits 3.
  const bool released = (b & button_low_bits) == 3 && !(b & (motion_bit | wheel_bit));
  MouseEvent e = event_from(b, released, placed ? y - 1 : -1, placed ? x - 1 : -1);
  if (released) e.button = -1;
  return taken(6, e);
}

}  // namespace

MouseScan scan_mouse_report(const std::uint8_t* bytes, std::size_t count, bool timed_out) {
  if (count < 3 || bytes[0] != esc || bytes[1] != '[') return MouseScan{};
  if (bytes[2] == '<') return sgr_report(bytes, count, timed_out);
  if (bytes[2] == 'M') return x10_report(bytes, count, timed_out);
  return MouseScan{};
}

}  // namespace vornakel
