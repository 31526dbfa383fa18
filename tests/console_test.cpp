/*
 * Checks the code page 437 tables and the in-memory console by small cases with exact results. The
 * first tests convert single codes to Unicode and back; the middle ones each build their own
 * console, so no cells, keys or clock time pass from one to the next. The last one goes through
 * the global console functions, whose active backend is shared by the whole process and so has to
 * be put back.
 */
#include "console/console.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "console/code_page.h"
#include "console/memory/memory_console.h"

namespace vornakel {
namespace {

TEST(CodePage, EveryCodeIsAVisibleGlyph) {
  // Code 0 is left out here because it gives a blank, checked after the loop.
  for (int code = 1; code < 256; ++code) {
    const char32_t ch = cp437_to_unicode(static_cast<std::uint8_t>(code));
    EXPECT_FALSE(ch < 0x20 || (ch >= 0x7F && ch < 0xA0)) << "code " << code;
  }
  EXPECT_EQ(cp437_to_unicode(0), U' ');
}

TEST(CodePage, GameGlyphs) {
  EXPECT_EQ(cp437_to_unicode(219), U'\u2588');
  EXPECT_EQ(cp437_to_unicode(25), U'\u2193');
  EXPECT_EQ(cp437_to_unicode(26), U'\u2192');
  EXPECT_EQ(cp437_to_unicode(27), U'\u2190');
  EXPECT_EQ(cp437_to_utf8(0x82), "\xC3\xA9");  // é
}

TEST(CodePage, UnicodeBackToCodes) {
  struct Case {
    char32_t ch;
    int code;
  };
  // Two characters may share a code: U+00DF and U+03B2 both give 0xE1. A control character has
  // none, so U+001B gives -1 although code 27 is an arrow.
  const Case cases[] = {{U'A', 'A'},       {U'\u00E9', 0x82}, {U'\u00DF', 0xE1}, {U'\u03B2', 0xE1},
                        {U'\u263A', 0x01}, {U'\u2588', 219},  {U'\u20AC', -1},   {U'\x1b', -1},
                        {U'\0', -1},       {U'\x7f', -1}};
  for (const Case& c : cases) EXPECT_EQ(unicode_to_cp437(c.ch), c.code) << int(c.ch);
  // Code 0 cannot make the round trip: it becomes a blank, which goes back to 32.
  for (int code = 1; code < 256; ++code)
    EXPECT_EQ(unicode_to_cp437(cp437_to_unicode(static_cast<std::uint8_t>(code))), code);
}

TEST(MemoryConsole, WritesWrapStopAndIgnoreOutsideStarts) {
  MemoryConsole con(3, 4);
  const std::uint8_t text[] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm'};
  con.write_chars_attr(text, 6, 0, 2, 0x1F);  // wraps onto row 1
  EXPECT_EQ(con.row_text(0), "  ab");
  EXPECT_EQ(con.row_text(1), "cdef");
  EXPECT_EQ(con.attr_at(1, 3), 0x1F);
  // Only two cells remain from row 2, column 2, so 11 of the 13 characters are dropped and the
  // count goes from 6 to 8.
  con.write_chars_attr(text, 13, 2, 2, 0x2E);  // stops at the screen's end
  EXPECT_EQ(con.row_text(2), "  ab");
  EXPECT_EQ(con.chars_written(), 8);
  // Each start lies just one step outside the 3 x 4 screen.
  for (auto [row, col] : {std::pair{-1, 0}, {0, -1}, {3, 0}, {0, 4}})
    con.write_chars_attr(text, 1, row, col, 0x70);
  EXPECT_EQ(con.chars_written(), 8);
  EXPECT_EQ(con.screen_text(), "  ab\ncdef\n  ab\n");
}

TEST(MemoryConsole, PlainWritesKeepAttributes) {
  MemoryConsole con(1, 4);
  const std::uint8_t a[] = {'x', 'x'};
  con.write_chars_attr(a, 2, 0, 0, 0x4B);
  const std::uint8_t b[] = {'1', '2', '3'};
  // Column 1 was coloured by the first write and keeps 0x4B; column 2 still has the initial 0x07.
  con.write_chars(b, 3, 0, 1);
  EXPECT_EQ(con.row_text(0), "x123");
  EXPECT_EQ(con.attr_at(0, 1), 0x4B);
  EXPECT_EQ(con.attr_at(0, 2), 0x07);
}

TEST(MemoryConsole, CellsRoundTripInReadingOrder) {
  MemoryConsole con(2, 3);
  const std::uint8_t cells[] = {'a', 1, 'b', 2, 'c', 3, 'd', 4};
  // The length counts bytes, two to a cell: 8 bytes fill four cells, two on each row.
  con.write_cells(cells, 8, 0, 1);
  std::uint8_t back[12] = {};
  EXPECT_EQ(con.read_cells(back, 12, 0, 0), 12);
  const std::uint8_t expected[] = {' ', 7, 'a', 1, 'b', 2, 'c', 3, 'd', 4, ' ', 7};
  EXPECT_TRUE(std::equal(back, back + 12, expected));
  // Only the last cell is left to read, hence 2 bytes of the 100 asked for.
  EXPECT_EQ(con.read_cells(back, 100, 1, 2), 2);
}

TEST(MemoryConsole, KeysArriveAtTheirTimeThenEscapeForever) {
  MemoryConsole con;
  con.add_char('a', 5);
  KeyStroke k;
  EXPECT_FALSE(con.key_peek());
  con.sleep_ms(4);
  EXPECT_FALSE(con.key_peek());
  con.sleep_ms(1);
  EXPECT_TRUE(con.key_peek());
  EXPECT_TRUE(con.key_peek());  // peeking takes nothing
  ASSERT_TRUE(con.key_read(k));
  EXPECT_EQ(k.ch, 'a');
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(con.key_peek());
    ASSERT_TRUE(con.key_read(k));
    EXPECT_EQ(k.ch, 27);
    // One empty poll after each Escape, so a loop that empties the keyboard ends.
    EXPECT_FALSE(con.key_peek());
  }
  // Polled twice, since a single empty poll also follows each Escape.
  con.set_escape_when_done(false);
  EXPECT_FALSE(con.key_peek());
  EXPECT_FALSE(con.key_peek());
}

TEST(MemoryConsole, ClockMovesOnlyBySleepsAndBeepsAndWrapsAtMidnight) {
  MemoryConsole con;
  con.set_time(23, 59, 59, 90);
  EXPECT_EQ(con.time_of_day().hundredths, 90);
  con.sleep_ms(50);
  // The beep takes its 120 ms on the clock: 90 hundredths plus 50 and 120 ms make 107, so midnight
  // passes and 7 remain. Its event is stamped 50, when it began.
  con.beep(1500, 120);
  const TimeOfDay t = con.time_of_day();
  EXPECT_EQ(t.hours, 0);
  EXPECT_EQ(t.minutes, 0);
  EXPECT_EQ(t.seconds, 0);
  EXPECT_EQ(t.hundredths, 7);
  ASSERT_EQ(con.events(ConsoleEvent::beep).size(), 1u);
  EXPECT_EQ(con.events(ConsoleEvent::beep)[0].a, 1500);
  EXPECT_EQ(con.events(ConsoleEvent::beep)[0].b, 120);
  EXPECT_EQ(con.events(ConsoleEvent::beep)[0].at_ms, 50);
}

TEST(Console, ServicesForwardToTheActiveBackend) {
  MemoryConsole con(10, 20);
  set_console_backend(&con);
  EXPECT_EQ(console_rows(), 10);
  EXPECT_EQ(console_cols(), 20);
  console_sleep_ms(3);
  EXPECT_EQ(con.now_ms(), 3);
  // Null brings back the built-in console, 80 columns wide; without this the global pointer would
  // outlive `con`.
  set_console_backend(nullptr);
  EXPECT_EQ(console_cols(), 80);
}

}  // namespace
}  // namespace vornakel
