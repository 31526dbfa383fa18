// Mouse reports in the bytes a terminal sends: decoded to events, and never
// read as keys, whole, broken or cut off, on their own or among keys.
#include "console/terminal/mouse_decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console/terminal/key_decoder.h"

namespace vornakel {
namespace {

using Keys = std::vector<std::pair<int, int>>;  // (character code, scan code)
using Events = std::vector<MouseEvent>;

// Short names for the tables below, whose rows read {kind, button, row, col}. Button -1 means the
// report named none; for wheel events 0 is up and 1 is down.
constexpr auto press = MouseEvent::press;
constexpr auto release = MouseEvent::release;
constexpr auto motion = MouseEvent::motion;
constexpr auto wheel = MouseEvent::wheel;

// Keys and events are gathered in separate lists, so a test sees the order within each list but
// not whether a key came before or after a report.
struct Decoded {
  Keys keys;
  Events events;
};

// What `bytes`, arriving at once, give once the wait for unfinished bytes is over.
Decoded decode_all(const std::string& bytes) {
  KeyDecoder decoder;
  decoder.feed(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), 0);
  // The bytes came at time 0, so this moment is far past the escape wait. Without it a trailing
  // ESC would still be pending and never show up as the Escape key.
  decoder.expire(1'000'000);
  Decoded out;
  while (decoder.has_key()) {
    const KeyStroke k = decoder.take();
    out.keys.emplace_back(k.ch, k.scan);
  }
  while (decoder.has_mouse()) out.events.push_back(decoder.take_mouse());
  return out;
}

// An X10 report: each value plus 32 in one byte.
std::string x10(int button, int col1, int row1) {
  // 223 is the largest coordinate that fits, as 223 + 32 = 255. Values above 127 may turn negative
  // as char, but decode_all reads the bytes back as unsigned. Example: x10(35, 200, 20) appends
  // the bytes 67, 232 and 52.
  return std::string("\x1b[M") + static_cast<char>(button + 32) + static_cast<char>(col1 + 32) +
         static_cast<char>(row1 + 32);
}

struct Case {
  const char* what;
  std::string bytes;
  Events events;
  Keys keys;
};

// The event counts must match before the loop indexes got.events, hence ASSERT there. A failed
// ASSERT leaves only this function, so the caller's loop still runs the remaining cases.
void check(const Case& c) {
  const Decoded got = decode_all(c.bytes);
  EXPECT_EQ(got.keys, c.keys) << c.what;
  ASSERT_EQ(got.events.size(), c.events.size()) << c.what;
  for (std::size_t i = 0; i < c.events.size(); ++i) {
    const MouseEvent& e = got.events[i];
    const MouseEvent& w = c.events[i];
    EXPECT_EQ(e.kind, w.kind) << c.what << " #" << i;
    EXPECT_EQ(e.button, w.button) << c.what << " #" << i;
    EXPECT_EQ(e.row, w.row) << c.what << " #" << i;
    EXPECT_EQ(e.col, w.col) << c.what << " #" << i;
  }
}

// Reports are 1-based (column first); events 0-based (row first).
TEST(MouseDecoder, SgrReports) {
  // The button code is a sum of bits: the low two pick the button (3 for none), 4, 8 and 16 are
  // Shift, Alt and Ctrl, 32 marks motion, 64 the wheel. So 35 is 32 + 3, motion without a button,
  // and 28 is the left button with all three modifiers, which the event drops. A final M is a
  // press and m a release. One zero coordinate makes both row and col -1, even though the other
  // was valid.
  const Case cases[] = {
      {"motion, no button", "\x1b[<35;10;5M", {{motion, -1, 4, 9}}, {}},
      {"left down", "\x1b[<0;1;1M", {{press, 0, 0, 0}}, {}},
      {"left up", "\x1b[<0;1;1m", {{release, 0, 0, 0}}, {}},
      {"middle down, up", "\x1b[<1;7;3M\x1b[<1;7;3m", {{press, 1, 2, 6}, {release, 1, 2, 6}}, {}},
      {"right down", "\x1b[<2;40;12M", {{press, 2, 11, 39}}, {}},
      {"right up", "\x1b[<2;40;12m", {{release, 2, 11, 39}}, {}},
      {"both buttons: left, then right while left is held",
       "\x1b[<0;30;8M\x1b[<2;30;8M\x1b[<2;30;8m\x1b[<0;30;8m",
       {{press, 0, 7, 29}, {press, 2, 7, 29}, {release, 2, 7, 29}, {release, 0, 7, 29}},
       {}},
      {"drag with the left held", "\x1b[<32;12;4M", {{motion, 0, 3, 11}}, {}},
      {"with Shift, Alt and Ctrl held", "\x1b[<28;5;5M", {{press, 0, 4, 4}}, {}},
      {"past column 223",
       "\x1b[<35;224;2M\x1b[<0;1000;300M",
       {{motion, -1, 1, 223}, {press, 0, 299, 999}},
       {}},
      {"wheel up and down", "\x1b[<64;3;3M\x1b[<65;3;3M", {{wheel, 0, 2, 2}, {wheel, 1, 2, 2}}, {}},
      {"an extra button", "\x1b[<128;3;3M", {{press, 3, 2, 2}}, {}},
      {"a zero coordinate: no place", "\x1b[<35;0;5M", {{motion, -1, -1, -1}}, {}},
  };
  for (const Case& c : cases) check(c);
}

TEST(MouseDecoder, X10Reports) {
  // Here a release is button code 3, which does not say which button went up. The case with a zero
  // byte passes its length, 6, because a string built from the bare literal would stop at that
  // byte.
  const Case cases[] = {
      {"left down", x10(0, 10, 5), {{press, 0, 4, 9}}, {}},
      {"right down", x10(2, 10, 5), {{press, 2, 4, 9}}, {}},
      {"a release names no button", x10(3, 10, 5), {{release, -1, 4, 9}}, {}},
      {"motion, no button", x10(35, 200, 20), {{motion, -1, 19, 199}}, {}},
      {"motion with the right held", x10(34, 1, 1), {{motion, 2, 0, 0}}, {}},
      {"the last column a byte can carry", x10(35, 223, 1), {{motion, -1, 0, 222}}, {}},
      {"a coordinate past 223 sent as 0", std::string("\x1b[MC\0!", 6), {{motion, -1, -1, -1}}, {}},
      {"wheel down", x10(65, 4, 4), {{wheel, 1, 3, 3}}, {}},
  };
  for (const Case& c : cases) check(c);
}

TEST(MouseDecoder, BrokenReportsAreDroppedNotTyped) {
  // The x after most broken reports shows where reading resumes: the report is swallowed up to and
  // including its final byte, and nothing more. A byte that breaks a report off is not swallowed:
  // the ESC starts the Left key or the next report, and the \r comes out as Enter.
  const Case cases[] = {
      {"SGR with two numbers", "\x1b[<0;5Mx", {}, {{'x', 0x2D}}},
      {"SGR with four numbers", "\x1b[<0;5;5;5Mx", {}, {{'x', 0x2D}}},
      {"SGR with an empty number", "\x1b[<0;;5Mx", {}, {{'x', 0x2D}}},
      {"SGR with a wrong final byte", "\x1b[<0;5;5Xx", {}, {{'x', 0x2D}}},
      {"SGR with a colon", "\x1b[<0:1;5;5Mx", {}, {{'x', 0x2D}}},
      {"SGR with a huge number", "\x1b[<0;999999;5Mx", {}, {{'x', 0x2D}}},
      {"SGR endless", "\x1b[<" + std::string(40, '1') + "Mx", {}, {{'x', 0x2D}}},
      {"SGR broken off by a key's ESC", "\x1b[<0;5\x1b[D", {}, {{0xE0, 0x4B}}},
      {"SGR broken off by the next report", "\x1b[<35;5\x1b[<35;6;7M", {{motion, -1, 6, 5}}, {}},
      {"X10 broken off by a control byte", "\x1b[M !\rx", {}, {{13, 0x1C}, {'x', 0x2D}}},
  };
  for (const Case& c : cases) check(c);
}

// The bytes of a report that has not all arrived wait for the rest; once
// nothing more can come they are dropped, never typed.
TEST(MouseDecoder, CutReportsWaitThenVanish) {
  for (const std::string& cut :
       {std::string("\x1b[<"), std::string("\x1b[<0;12"), std::string("\x1b[<0;12;3"),
        std::string("\x1b[M"), std::string("\x1b[M "), std::string("\x1b[M !")}) {
    // The ESC is left out of the trace so that a failure message does not send a control sequence
    // to the terminal.
    SCOPED_TRACE(cut.substr(1));
    const auto* p = reinterpret_cast<const std::uint8_t*>(cut.data());
    // The last argument tells the scanner whether the input is over. While it is not, a cut report
    // is unfinished; once it is, the same bytes count as a report of their full length that
    // carries no event, so the caller can skip them.
    EXPECT_EQ(scan_mouse_report(p, cut.size(), false).result, MouseScan::unfinished);
    const MouseScan late = scan_mouse_report(p, cut.size(), true);
    EXPECT_EQ(late.result, MouseScan::report);
    EXPECT_EQ(late.used, cut.size());
    EXPECT_FALSE(late.has_event);
    const Decoded got = decode_all(cut);
    EXPECT_TRUE(got.keys.empty());
    EXPECT_TRUE(got.events.empty());
  }
}

TEST(MouseDecoder, AReportSplitAcrossReadsIsWholeOnceItsRestArrives) {
  const std::string report = "\x1b[<2;33;9M";
  // The report is 10 bytes, so the splits run from 1 to 9 and neither part is empty. Splits 1 and
  // 2 are the delicate ones: a lone ESC or ESC [ could also be the Escape key or Alt+[.
  for (std::size_t split = 1; split < report.size(); ++split) {
    KeyDecoder decoder;
    const auto* p = reinterpret_cast<const std::uint8_t*>(report.data());
    decoder.feed(p, split, 0);
    EXPECT_FALSE(decoder.has_mouse()) << split;
    decoder.feed(p + split, report.size() - split, 1000);  // within the escape wait
    decoder.expire(1'000'000);
    ASSERT_TRUE(decoder.has_mouse()) << split;
    // Column 33 and row 9 become col 32 and row 8.
    EXPECT_EQ(decoder.take_mouse(), (MouseEvent{press, 2, 8, 32})) << split;
    // The first part must not have come out as keys while the rest was awaited.
    EXPECT_FALSE(decoder.has_key()) << split;
  }
}

TEST(MouseDecoder, ReportsMixedWithKeys) {
  // The helper adds 32 to each value, so x10(32 + 3, 'A' - 32, '[' - 32) sends the letters C, A
  // and [ as its data. They must be taken as button, column and row: 'A' - 33 is col 32, '[' - 33
  // is row 58. With two ESCs in a row the first is the Escape key and the second opens the report.
  const Case cases[] = {
      {"keys around an SGR report",
       "a\x1b[<35;3;4Mb",
       {{motion, -1, 3, 2}},
       {{'a', 0x1E}, {'b', 0x30}}},
      {"a cursor key between reports",
       "\x1b[<35;3;4M\x1b[C\x1b[<0;5;4M",
       {{motion, -1, 3, 2}, {press, 0, 3, 4}},
       {{0xE0, 0x4D}}},
      {"Enter and Escape after an X10 report",
       x10(0, 3, 3) + "\r\x1b",
       {{press, 0, 2, 2}},
       {{13, 0x1C}, {27, 0x01}}},
      {"an X10 report whose bytes look like keys",
       x10(32 + 3, 'A' - 32, '[' - 32) + "q",
       {{motion, -1, '[' - 33, 'A' - 33}},
       {{'q', 0x10}}},
      {"Alt+[ and M typed late are no report", "\x1b[", {}, {{0, 0x1A}}},
      {"Escape right before an SGR report",
       "\x1b\x1b[<35;3;4M",
       {{motion, -1, 3, 2}},
       {{27, 0x01}}},
      {"Escape right before an X10 report",
       "\x1b" + x10(0, 3, 3),
       {{press, 0, 2, 2}},
       {{27, 0x01}}},
      {"Escape before the start of a report, cut off", "\x1b\x1b[<35;3", {}, {{27, 0x01}}},
  };
  for (const Case& c : cases) check(c);
}

TEST(MouseDecoder, NobodyTakingTheEventsKeepsOnlyTheNewest) {
  KeyDecoder decoder;
  std::string bytes;
  // Each report has its own column, so the column of an event tells which report it came from.
  for (int col = 1; col <= 200; ++col) bytes += "\x1b[<35;" + std::to_string(col) + ";1M";
  decoder.feed(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), 0);
  int kept = 0;
  MouseEvent last;
  while (decoder.has_mouse()) {
    last = decoder.take_mouse();
    ++kept;
  }
  // The exact limit is left open: some events must be lost and some kept. The last one taken must
  // be from the last report, column 200, which is col 199.
  EXPECT_LT(kept, 200);
  EXPECT_GT(kept, 0);
  EXPECT_EQ(last.col, 199);
}

}  // namespace
}  // namespace vornakel
