#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "console/colour_map.h"
#include "console/cursor_style.h"
#include "console/sleep_policy.h"
#include "console/terminal/glyph_fallback.h"

namespace vornakel {
namespace {

TEST(ColourMap, VgaOrderBecomesAnsiOrder) {
  // VGA: black blue green cyan red magenta brown grey, then the bright ones.
  const int ansi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  for (int vga = 0; vga < 16; ++vga) EXPECT_EQ(vga_to_ansi(vga), ansi[vga]) << "VGA " << vga;
}

TEST(ColourMap, SixteenColourTerminalShowsBothNibbles) {
  const TerminalColour c = terminal_colour(0x1E, 256);  // yellow on blue
  EXPECT_EQ(c.fg, 11);
  EXPECT_EQ(c.bg, 4);
  EXPECT_FALSE(c.bold);
  const TerminalColour status = terminal_colour(0x4B, 16);  // light cyan on red
  EXPECT_EQ(status.fg, 14);
  EXPECT_EQ(status.bg, 1);
  const TerminalColour bright_bg = terminal_colour(0x9F, 16);
  EXPECT_EQ(bright_bg.bg, 12);
}

TEST(ColourMap, EightColourTerminalBrightensThroughBold) {
  const TerminalColour c = terminal_colour(0x1E, 8);
  EXPECT_EQ(c.fg, 3);
  EXPECT_EQ(c.bg, 4);
  EXPECT_TRUE(c.bold);
  const TerminalColour dim = terminal_colour(0x07, 8);
  EXPECT_EQ(dim.fg, 7);
  EXPECT_FALSE(dim.bold);
  const TerminalColour bright_bg = terminal_colour(0xC0, 8);  // light red background
  EXPECT_EQ(bright_bg.bg, 1);
}

TEST(ColourMap, MonochromeTerminalKeepsItsColours) {
  const TerminalColour c = terminal_colour(0x0F, 2);
  EXPECT_EQ(c.fg, -1);
  EXPECT_EQ(c.bg, -1);
  EXPECT_TRUE(c.bold);
}

// Which colours a terminal shows as a background, by the colours it offers:
// the full blocks go out as blanks in theirs only where it does.
TEST(ColourMap, BackgroundsATerminalShows) {
  struct Case {
    int colours;
    int shown_up_to;  // ANSI colours 0 to this one show as backgrounds; -1 none
  };
  const Case cases[] = {{256, 15}, {88, 15}, {16, 15}, {15, 7}, {8, 7}, {2, -1}, {0, -1}};
  for (const Case& c : cases)
    for (int ansi = -1; ansi < 16; ++ansi)
      EXPECT_EQ(background_shows(ansi, c.colours), ansi >= 0 && ansi <= c.shown_up_to)
          << c.colours << " colours, colour " << ansi;
}

TEST(GlyphFallback, BlockArrowsAndBoxesUseLineDrawing) {
  struct Case {
    std::uint8_t code;
    char key;
  };
  const Case cases[] = {{219, '0'},  {25, '.'},   {26, '+'},   {27, ','},   {24, '-'},
                        {0xC4, 'q'}, {0xCD, 'q'}, {0xB3, 'x'}, {0xBA, 'x'}, {0xDA, 'l'},
                        {0xC9, 'l'}, {0xBF, 'k'}, {0xC0, 'm'}, {0xD9, 'j'}, {0xC5, 'n'},
                        {0xB1, 'a'}, {0xF8, 'f'}, {0xF1, 'g'}};
  for (const Case& c : cases) {
    const FallbackGlyph g = fallback_glyph(c.code);
    EXPECT_TRUE(g.line_drawing) << int(c.code);
    EXPECT_EQ(g.ch, c.key) << int(c.code);
  }
}

TEST(GlyphFallback, EveryOtherCodeIsAVisibleAscii) {
  for (int code = 0; code < 256; ++code) {
    const FallbackGlyph g = fallback_glyph(static_cast<std::uint8_t>(code));
    if (g.line_drawing) continue;
    EXPECT_GE(g.ch, 0x20) << code;
    EXPECT_LE(g.ch, 0x7E) << code;
    if (code >= 0x20 && code <= 0x7E) {
      EXPECT_EQ(g.ch, code);
    }
  }
  EXPECT_EQ(fallback_glyph(0x82).ch, 'e');  // é
  EXPECT_EQ(fallback_glyph(0x8E).ch, 'A');  // Ä
  EXPECT_EQ(fallback_glyph(0xA5).ch, 'N');  // Ñ
  EXPECT_EQ(fallback_glyph(0x03).ch, '*');  // ♥
  EXPECT_EQ(fallback_glyph(0).ch, ' ');
}

TEST(CursorStyle, RecordGivesTheShape) {
  struct Case {
    CursorInfo info;
    CursorStyle style;
  };
  const Case cases[] = {
      {{6, 7, 1, 0}, CursorStyle::underline},         // the line state, as at start
      {{0, 7, 1, 0}, CursorStyle::block},             // the block state
      {{0, 0, 1, 0}, CursorStyle::terminal_default},  // the restore state
      {{13, 14, 1, 0}, CursorStyle::underline},
      {{0, 7, 1, -1}, CursorStyle::hidden},
      {{0, 0, 1, -1}, CursorStyle::hidden},
      {{3, 7, 1, 5}, CursorStyle::underline},  // any attr but -1 shows it
  };
  for (const Case& c : cases)
    EXPECT_EQ(cursor_style(c.info), c.style) << c.info.start_line << "-" << c.info.end_line;
}

TEST(CursorStyle, ShapeSequencePerTerminal) {
  EXPECT_EQ(shape_protocol("xterm-256color", true), ShapeProtocol::decscusr);
  EXPECT_EQ(shape_protocol("linux", false), ShapeProtocol::linux_console);
  EXPECT_EQ(shape_protocol("rxvt-unicode-256color", false), ShapeProtocol::decscusr);
  EXPECT_EQ(shape_protocol("screen", false), ShapeProtocol::none);  // GNU screen
  // Inside tmux the shapes go through, whatever TERM names.
  EXPECT_EQ(shape_protocol("screen", false, true), ShapeProtocol::decscusr);
  EXPECT_EQ(shape_protocol("screen-256color", false, true), ShapeProtocol::decscusr);
  EXPECT_EQ(cursor_shape_sequence(CursorStyle::block, ShapeProtocol::decscusr), "\x1b[1 q");
  EXPECT_EQ(cursor_shape_sequence(CursorStyle::underline, ShapeProtocol::decscusr), "\x1b[3 q");
  EXPECT_EQ(cursor_shape_sequence(CursorStyle::terminal_default, ShapeProtocol::decscusr),
            "\x1b[0 q");
  EXPECT_EQ(cursor_shape_sequence(CursorStyle::block, ShapeProtocol::linux_console), "\x1b[?6c");
  EXPECT_EQ(cursor_shape_sequence(CursorStyle::terminal_default, ShapeProtocol::linux_console),
            "\x1b[?0c");
  EXPECT_EQ(cursor_shape_sequence(CursorStyle::block, ShapeProtocol::none), "");
  EXPECT_EQ(cursor_shape_sequence(CursorStyle::hidden, ShapeProtocol::decscusr), "");
}

constexpr long long ms = 1'000'000;
constexpr long long step = 50 * ms;  // the game's tick step, as the input layer tells it
constexpr long long no_hint = -1;

TEST(SleepPolicy, TickStepIsAlignedToWholeSeconds) {
  const long long second = 1'700'000'000LL * 1'000'000'000;
  EXPECT_EQ(ns_until_tick_step(second, step), 50 * ms);
  EXPECT_EQ(ns_until_tick_step(second + 1, step), 50 * ms - 1);
  EXPECT_EQ(ns_until_tick_step(second + 49 * ms, step), 1 * ms);
  EXPECT_EQ(ns_until_tick_step(second + 950 * ms + 10, step), 50 * ms - 10);
  EXPECT_EQ(ns_until_tick_step(second + 10 * ms, 100 * ms), 90 * ms);
}

TEST(SleepPolicy, AWaitForAKeyAloneLastsUntilTheNextTickStep) {
  const long long at = 1'700'000'000LL * 1'000'000'000 + 10 * ms;  // 40 ms before a step
  EXPECT_EQ(sleep_length_ns(1, false, true, at, no_hint, step), 40 * ms + tick_wake_margin_ns);
  // A step within the asked time: the sleep is as asked.
  EXPECT_EQ(sleep_length_ns(100, false, true, at, no_hint, step), 100 * ms);
  // No step told: nothing is known about the next change, so the sleep is as asked.
  EXPECT_EQ(sleep_length_ns(1, false, true, at, no_hint, 0), 1 * ms);
}

TEST(SleepPolicy, OnlyAWaitLastsUntilItsHint) {
  const long long at = 1'700'000'000LL * 1'000'000'000 + 10 * ms;
  EXPECT_EQ(sleep_length_ns(1, false, true, at, 400 * ms, step), 400 * ms + tick_wake_margin_ns);
  EXPECT_EQ(sleep_length_ns(1, false, true, at, 0, step), 1 * ms);  // the hinted time has come
  EXPECT_EQ(sleep_length_ns(1, false, true, at, 5000 * ms, step), longest_quiet_sleep_ns);
  EXPECT_EQ(sleep_length_ns(1, true, true, at, 400 * ms, step), 0);  // drawn: skipped all the same
  // A sleep nobody waits through lasts as asked, whatever was hinted.
  EXPECT_EQ(sleep_length_ns(1, false, false, at, 400 * ms, step), 1 * ms);
  EXPECT_EQ(sleep_length_ns(1, false, false, at, no_hint, step), 1 * ms);
}

// What one sleep of the rule lasts after what the program said before it: the
// quiet hint of the clock's next second, the wait's own end, both or neither.
TEST(SleepPolicy, TheWaitAndItsHintsServeOneSleep) {
  const long long at = 1'700'000'000LL * 1'000'000'000 + 10 * ms;  // 40 ms before a step
  constexpr long long margin = tick_wake_margin_ns;
  struct Case {
    const char* what;
    long long quiet;  // the quiet hint, ns from now; -1 none
    long long wait;   // the wait's end, ns from now; -1 no wait; no_deadline a key alone
    long long first;  // the sleep that follows
  };
  const Case cases[] = {
      {"no wait, the clock's hint", 400 * ms, -1, 1 * ms},
      {"no wait, no hint", -1, -1, 1 * ms},
      {"a key alone, the clock's hint", 400 * ms, no_deadline, 400 * ms + margin},
      {"a key alone, no hint", -1, no_deadline, 40 * ms + margin},
      {"a fall step before the clock's second", 400 * ms, 100 * ms, 100 * ms + margin},
      {"a fall step after the clock's second", 400 * ms, 600 * ms, 400 * ms + margin},
      {"a fall step, no hint", -1, 100 * ms, 100 * ms + margin},
      {"a fall step now", 400 * ms, 0, 1 * ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SleepRule rule;
    rule.next_sleep_ns(1, at, at, step);  // the first, after the start's drawing: skipped
    if (c.quiet >= 0) rule.quiet_until(at + c.quiet);
    if (c.wait >= 0) rule.waits_until(c.wait == no_deadline ? no_deadline : at + c.wait);
    EXPECT_EQ(rule.next_sleep_ns(1, at, at, step), c.first);
    // Said for one sleep: the next lasts as asked.
    EXPECT_EQ(rule.next_sleep_ns(1, at, at, step), 1 * ms);
  }
}

TEST(SleepPolicy, HintedTimeOfDayIsItsNextOccurrence) {
  constexpr long long second = 1'000'000'000;
  constexpr long long noon = 12 * 3600 * second;
  EXPECT_EQ(ns_until_time_of_day(noon, (12 * 3600 + 1) * 100), second);
  EXPECT_EQ(ns_until_time_of_day(noon + 5 * ms, 12 * 3600 * 100 + 1), 5 * ms);
  EXPECT_EQ(ns_until_time_of_day(noon, 12 * 3600 * 100), 0);
  EXPECT_EQ(ns_until_time_of_day(noon + ms, 12 * 3600 * 100), 0);               // just passed
  EXPECT_EQ(ns_until_time_of_day(24 * 3600 * second - 500 * ms, 0), 500 * ms);  // midnight
}

TEST(SleepPolicy, SleepRightAfterDrawingIsSkipped) {
  const long long at = 1'700'000'000LL * 1'000'000'000 + 10 * ms;
  for (const bool waits : {false, true}) {
    EXPECT_EQ(sleep_length_ns(1, true, waits, at, no_hint, step), 0);
    EXPECT_EQ(sleep_length_ns(100, true, waits, at, no_hint, step), 0);
  }
}

// Once the program has taken its Escape it is ending: it answers at once, its
// next sleep skipped as after a drawing (never two in a row), and the others
// last as asked, whatever the hint or the tick step would allow.
TEST(SleepPolicy, AnEndingProgramAnswersAtOnceThenSleepsAsAsked) {
  const long long at = 1'700'000'000LL * 1'000'000'000 + 10 * ms;
  SleepRule rule;
  rule.next_sleep_ns(1, at, at, step);  // the first, after the start's drawing: skipped
  rule.quiet_until(at + 400 * ms);
  rule.waits_until(no_deadline);
  EXPECT_EQ(rule.next_sleep_ns(1, at, at, step), 400 * ms + tick_wake_margin_ns);
  rule.waits_until(no_deadline);
  EXPECT_EQ(rule.next_sleep_ns(1, at, at, step), 40 * ms + tick_wake_margin_ns);
  rule.program_ending();
  rule.quiet_until(at + 400 * ms);
  rule.waits_until(no_deadline);
  EXPECT_EQ(rule.next_sleep_ns(1, at, at, step), 0);  // the Escape answered at once
  rule.quiet_until(at + 400 * ms);
  rule.waits_until(no_deadline);
  EXPECT_EQ(rule.next_sleep_ns(1, at, at, step), 1 * ms);
  EXPECT_EQ(rule.next_sleep_ns(1, at, at, step), 0);
  rule.waits_until(at + 300 * ms);
  EXPECT_EQ(rule.next_sleep_ns(1, at, at, step), 1 * ms);
  rule.drew();
  EXPECT_EQ(rule.next_sleep_ns(1, at, at, step), 0);
  EXPECT_EQ(rule.next_sleep_ns(1, at, at, step), 1 * ms);
  // An Escape thrown away: the program goes on, and its waits last again.
  rule.program_goes_on();
  rule.waits_until(at + 300 * ms);
  EXPECT_EQ(rule.next_sleep_ns(1, at, at, step), 300 * ms + tick_wake_margin_ns);
}

}  // namespace
}  // namespace vornakel
