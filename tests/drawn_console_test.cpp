// The drawing pipeline on its own, without a terminal: a drawn console whose
// bytes go to a list of frames, on clocks the test sets, whose waits are noted.
// The terminal strings are tokens (<cup r,c>, <fg n>, ...), so a frame reads as
// what the terminal is told.
#include "console/drawn_console.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console/sleep_policy.h"

namespace vornakel {
namespace {

constexpr long long ms = 1'000'000;

std::string token_expander(const std::string& capability, int p1, int p2) {
  if (capability == "cup") return "<cup " + std::to_string(p1) + "," + std::to_string(p2) + ">";
  return "<" + capability + " " + std::to_string(p1) + ">";
}

// Terminal strings that name themselves; no relative motions, so every jump is a <cup>.
TerminalStrings token_strings(int colours) {
  TerminalStrings s;
  s.cup = "cup";
  s.clear = "<clear>";
  s.sgr0 = "<sgr0>";
  s.bold = "<bold>";
  s.rev = "<rev>";
  if (colours > 0) {
    s.setaf = "fg";
    s.setab = "bg";
    s.op = "<op>";
    s.back_colour_erase = true;
  }
  s.colours = colours;
  return s;
}

class TestConsole : public DrawnConsole {
 public:
  struct Wait {
    long long length_ns;
    bool key_ends_it;
  };

  TestConsole(int rows, int cols, int colours = 256, ShapeProtocol shapes = ShapeProtocol::decscusr)
      : DrawnConsole(rows, cols) {
    set_terminal(token_strings(colours), token_expander, CursorTexts{"<hide>", "<show>", shapes},
                 utf8_glyphs());
  }
  // Other terminal strings, the cursor without shapes.
  void use_strings(const TerminalStrings& strings) {
    set_terminal(strings, token_expander, CursorTexts{"<hide>", "<show>", ShapeProtocol::none},
                 utf8_glyphs());
  }
  // The terminal is `rows` x `cols` from now on.
  void show_at(int rows, int cols) { draw_at_size(rows, cols); }
  void refresh_with(const char* tail) { refresh(tail); }
  void write(int row, int col, std::uint8_t attr, const std::string& text) {
    write_chars_attr(reinterpret_cast<const std::uint8_t*>(text.data()),
                     static_cast<int>(text.size()), row, col, attr);
  }
  // The frames sent since the last call.
  std::vector<std::string> take_frames() { return std::exchange(frames_, {}); }
  std::vector<Wait> take_waits() { return std::exchange(waits_, {}); }

  bool key_peek() override { return key_waits; }
  bool key_read(KeyStroke&) override { return false; }
  void beep(int, int) override {}

  bool key_waits = false;
  bool away = false;
  long long steady = 5000 * ms;
  long long wall = 1'700'000'000LL * 1'000'000'000 + 10 * ms;
  long long day = 12 * 3600 * 1000 * ms;  // noon
  int shaped_calls = 0;

 private:
  void send(const std::string& bytes) override { frames_.push_back(bytes); }
  void cursor_shaped() override { ++shaped_calls; }
  long long steady_ns() override { return steady; }
  long long wall_ns() override { return wall; }
  long long day_ns() override { return day; }
  bool key_waiting() override { return key_waits; }
  bool hold_while_away() override { return away; }
  void wait(long long, long long length_ns, bool key_ends_it) override {
    waits_.push_back(Wait{length_ns, key_ends_it});
  }

  std::vector<std::string> frames_;
  std::vector<Wait> waits_;
};

// The first frame clears in the blanks' colours and draws what differs from
// them; after it, one frame each time the program is about to wait, holding
// only what changed, the cursor last; nothing at all when nothing changed. A
// sleep skipped after drawing is no wait: its drawing goes with the next one.
TEST(DrawnConsole, OneFrameAWaitWithOnlyTheChangesAndTheCursorLast) {
  TestConsole con(3, 10);
  con.write(1, 2, 0x1E, "Hoi");            // yellow on blue
  EXPECT_TRUE(con.take_frames().empty());  // nothing before the console draws
  con.show_at(3, 10);
  con.set_cursor_type(CursorInfo{6, 7, 1, -1});
  con.refresh();
  EXPECT_EQ(con.take_frames(),
            (std::vector<std::string>{"<hide><sgr0><bg 0><clear><cup 1,2><fg 11><bg 4>Hoi"}));
  con.refresh();
  EXPECT_TRUE(con.take_frames().empty());

  con.write(2, 0, 0x1E, "X");
  con.set_cursor_pos(0, 5);
  con.set_cursor_type(CursorInfo{0, 7, 1, 0});  // a block
  con.sleep_ms(10);                             // skipped: no wait, no frame
  EXPECT_TRUE(con.take_frames().empty());
  con.sleep_ms(10);
  EXPECT_EQ(con.take_frames(), (std::vector<std::string>{"<cup 2,0>X<cup 0,5><show>\x1b[1 q"}));
  EXPECT_EQ(con.shaped_calls, 1);
  // Hidden again: hidden before anything is drawn, and shown at its place after.
  con.set_cursor_type(CursorInfo{6, 7, 1, -1});
  con.write(2, 1, 0x1E, "Y");
  con.refresh();
  con.set_cursor_type(CursorInfo{7, 7, 1, 0});  // an underline
  con.refresh();
  EXPECT_EQ(con.take_frames(),
            (std::vector<std::string>{"<hide><cup 2,1>Y", "<cup 0,5><show>\x1b[3 q"}));
  EXPECT_EQ(con.shaped_calls, 1);  // told once
}

// A sleep right after drawing is skipped, but never two in a row; a waiting
// key that nobody reads does not end a sleep; a console out of sight holds the
// program instead and leaves the rule as it was.
TEST(DrawnConsole, SleepIsSkippedAfterDrawingButNeverTwiceInARow) {
  TestConsole con(3, 10);
  con.show_at(3, 10);
  struct Step {
    const char* what;
    bool draw;
    bool key_waits;
    bool away;
    long long length_ns;  // -1: no wait at all
    bool key_ends_it;
  };
  const Step steps[] = {
      {"the first frame was just drawn", false, false, false, 0, true},
      {"nothing drawn since", false, false, false, 20 * ms, true},
      {"drawn", true, false, false, 0, true},
      {"drawn again: this one sleeps", true, false, false, 20 * ms, true},
      {"drawn once more", true, false, false, 0, true},
      {"a key waits: only a new one ends the sleep", false, true, false, 20 * ms, false},
      {"out of sight: held, no sleep", true, false, true, -1, true},
      {"back in sight: the drawing still counts", false, false, false, 0, true},
  };
  int row = 0;
  for (const Step& step : steps) {
    if (step.draw) con.write(row++ % 3, 0, 0x07, "#");
    con.key_waits = step.key_waits;
    con.away = step.away;
    con.sleep_ms(20);
    const std::vector<TestConsole::Wait> waits = con.take_waits();
    if (step.length_ns < 0) {
      EXPECT_TRUE(waits.empty()) << step.what;
      continue;
    }
    ASSERT_EQ(waits.size(), 1u) << step.what;
    EXPECT_EQ(waits[0].length_ns, step.length_ns) << step.what;
    EXPECT_EQ(waits[0].key_ends_it, step.key_ends_it) << step.what;
  }
}

// Of several hints the earliest counts, for the next sleep only, and only for
// a sleep that is a wait; the time of day comes from the backend's clock.
TEST(DrawnConsole, TheEarliestHintServesTheNextSleepOnly) {
  TestConsole con(3, 10);
  con.show_at(3, 10);
  con.sleep_ms(1);  // the first frame's skip
  con.take_waits();
  EXPECT_EQ(con.time_of_day().hours, 12);
  con.day += 1234 * 10 * ms;
  const TimeOfDay now = con.time_of_day();
  EXPECT_EQ(now.seconds, 12);
  EXPECT_EQ(now.hundredths, 34);
  con.quiet_until(time_of_day_at(hundredths_of_day(now) + 50));  // half a second on
  con.quiet_until(time_of_day_at(hundredths_of_day(now) + 30));
  con.quiet_until(time_of_day_at(hundredths_of_day(now) + 70));
  con.wait_for_key(nullptr);
  con.sleep_ms(1);
  con.sleep_ms(1);
  // Hinted, but nobody waits: as asked.
  con.quiet_until(time_of_day_at(hundredths_of_day(now) + 50));
  con.sleep_ms(1);
  // A wait with an end of its own before the hint.
  const TimeOfDay fall = time_of_day_at(hundredths_of_day(now) + 10);
  con.quiet_until(time_of_day_at(hundredths_of_day(now) + 50));
  con.wait_for_key(&fall);
  con.sleep_ms(1);
  const std::vector<TestConsole::Wait> waits = con.take_waits();
  ASSERT_EQ(waits.size(), 4u);
  EXPECT_EQ(waits[0].length_ns, 300 * ms + tick_wake_margin_ns);
  EXPECT_EQ(waits[1].length_ns, 1 * ms);
  EXPECT_EQ(waits[2].length_ns, 1 * ms);
  EXPECT_EQ(waits[3].length_ns, 100 * ms + tick_wake_margin_ns);
}

// What a backend adds to a frame (a bell) goes in the same piece, after the
// changes and the cursor; alone when nothing else changed.
TEST(DrawnConsole, ATailGoesOutWithTheFrame) {
  TestConsole con(3, 10);
  con.show_at(3, 10);
  con.refresh();
  con.take_frames();
  con.write(0, 0, 0x07, "A");
  con.refresh_with("\a");
  con.refresh_with("\a");
  EXPECT_EQ(con.take_frames(), (std::vector<std::string>{"<fg 7>A<cup 0,0>\a", "\a"}));
}

// Without colours: a cell in its own background's colour is a blank (reverse
// video where that colour is not black), a coloured background is reverse
// video except under a block, a bright foreground is bold.
TEST(DrawnConsole, WithoutColoursTheLookIsBlanksReverseVideoAndBold) {
  struct Case {
    std::uint8_t ch;
    std::uint8_t attr;
    std::string bytes;
  };
  const Case cases[] = {
      {'A', 0x07, "A"},       {'A', 0x0F, "<bold>A"},
      {'A', 0x70, "<rev>A"},  {'A', 0x1F, "<bold><rev>A"},
      {'A', 0x44, "<rev> "},  {'A', 0x00, ""},  // a blank, as the cleared screen has it
      {0xDB, 0x30, "\u2588"}, {0xDB, 0x3B, "<bold>\u2588"},
  };
  for (const Case& c : cases) {
    TestConsole con(1, 3, 0);
    con.show_at(1, 3);
    con.set_cursor_type(CursorInfo{6, 7, 1, -1});
    con.refresh();
    con.take_frames();
    const std::uint8_t ch = c.ch;
    con.write_chars_attr(&ch, 1, 0, 1, c.attr);
    con.refresh();
    const std::vector<std::string> frames = con.take_frames();
    const std::string bytes = frames.empty() ? "" : frames[0];
    // The blank before the cell is written over to get there: cheaper than a jump.
    EXPECT_EQ(bytes, c.bytes.empty() ? "" : " " + c.bytes) << int(c.ch) << " attr " << int(c.attr);
  }
}

// The terminal shows what fits of the console and nothing beyond; at a new
// size it is cleared and drawn whole, and the cursor stays inside it.
TEST(DrawnConsole, ATerminalSmallerThanTheConsoleShowsWhatFits) {
  TestConsole con(3, 6, 256, ShapeProtocol::none);
  con.write(0, 0, 0x07, "abcdef");
  con.write(2, 0, 0x07, "ghijkl");
  con.set_cursor_pos(2, 5);
  con.show_at(2, 4);
  con.refresh();
  EXPECT_EQ(con.take_frames(),
            (std::vector<std::string>{"<sgr0><bg 0><clear><fg 7>abcd<cup 1,3><show>"}));
  con.write(2, 0, 0x07, "x");  // beyond the terminal: nothing to draw
  con.write(0, 5, 0x07, "y");
  con.refresh();
  EXPECT_TRUE(con.take_frames().empty());
  con.show_at(3, 6);
  con.refresh();
  EXPECT_EQ(
      con.take_frames(),
      (std::vector<std::string>{"<sgr0><bg 0><clear><fg 7>abcdey<cup 2,0>xhijkl<cup 2,5><show>"}));
}

// A window larger than the console: beyond the console's cells it shows the
// console's own blank (light grey on black), never the terminal's own colours,
// whether the clear fills with the background or the blanks are written.
TEST(DrawnConsole, ATerminalLargerThanTheConsoleShowsTheConsolesBlankBeyondIt) {
  TestConsole con(2, 3, 256, ShapeProtocol::none);
  con.write(0, 0, 0x07, "abc");
  con.write(1, 0, 0x1E, "def");
  con.set_cursor_type(CursorInfo{6, 7, 1, -1});
  con.show_at(3, 5);
  con.refresh();
  EXPECT_EQ(
      con.take_frames(),
      (std::vector<std::string>{"<hide><sgr0><bg 0><clear><fg 7>abc<cup 1,0><fg 11><bg 4>def"}));

  TerminalStrings no_bce = token_strings(256);
  no_bce.back_colour_erase = false;
  TestConsole plain(1, 2, 256, ShapeProtocol::none);
  plain.use_strings(no_bce);
  plain.set_cursor_type(CursorInfo{6, 7, 1, -1});
  plain.show_at(2, 3);
  plain.refresh();
  EXPECT_EQ(plain.take_frames(),
            (std::vector<std::string>{"<hide><sgr0><clear><bg 0>   <cup 1,0>   "}));
}

}  // namespace
}  // namespace vornakel
