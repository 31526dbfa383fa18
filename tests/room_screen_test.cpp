// A player's screen as a room's watchers get it: whole, then the rows that
// changed; applied in order they give the player's screen exactly, and a
// message that does not fit the screen held changes nothing.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "console/replay/screen_rows.h"

namespace vornakel {
namespace {

using nlohmann::json;

// Cells lie row by row, two bytes each: the character, then its attribute. A 25 by 80 screen
// therefore holds 4000 bytes.
ScreenCells blank(int rows, int cols) {
  ScreenCells s{rows, cols, std::vector<std::uint8_t>(static_cast<std::size_t>(rows * cols * 2))};
  for (std::size_t i = 0; i < s.cells.size(); i += 2) {
    s.cells[i] = ' ';
    s.cells[i + 1] = 0x07;
  }
  return s;
}

// Works on its own copy, so the screen passed in stays usable as the earlier state. Row 3, column
// 79 of an 80-column screen gives byte (3 * 80 + 79) * 2 = 638. The row and column must lie on the
// screen, since nothing checks them here.
ScreenCells with(ScreenCells s, int row, int col, std::uint8_t ch, std::uint8_t attr) {
  const std::size_t at = static_cast<std::size_t>((row * s.cols + col) * 2);
  s.cells[at] = ch;
  s.cells[at + 1] = attr;
  return s;
}

// A refused message fails the test but does not stop it. The text must be JSON: the empty string
// that changed_rows_message gives when there is nothing to send would make the parse throw.
ScreenMessage read(const std::string& text) {
  ScreenMessage m;
  EXPECT_TRUE(read_screen_message(json::parse(text), m)) << text;
  return m;
}

TEST(RoomScreen, ChangedRowsAppliedInOrderGiveTheScreenExactly) {
  const ScreenCells start = with(blank(25, 80), 0, 0, 'V', 0x1F);
  struct Step {
    const char* what;
    ScreenCells now;
    std::vector<int> rows;  // the rows the message should carry
  };
  const ScreenCells one = with(start, 3, 79, 0xDB, 0x4C);  // the last cell of a row
  // Each screen builds on the one before, so a step's expected rows are those that differ from the
  // previous step, not from the start.
  const ScreenCells two = with(with(one, 0, 0, 'W', 0x1F), 24, 10, '7', 0x0E);
  const ScreenCells three = with(two, 24, 10, '7', 0x0F);  // only an attribute
  const std::vector<Step> steps{
      {"one cell at a row's end", one, {3}},
      {"the first and the last row", two, {0, 24}},
      {"an attribute alone", three, {24}},
  };
  ScreenCells watcher;
  // The watcher holds no screen yet, so a whole one has to come before any changed rows.
  ASSERT_TRUE(apply_screen_message(read(whole_screen_message(start, 1)), watcher));
  EXPECT_EQ(watcher, start);
  ScreenCells before = start;
  for (const Step& step : steps) {
    const std::string text = changed_rows_message(before, step.now);
    const ScreenMessage m = read(text);
    EXPECT_FALSE(m.whole) << step.what;
    EXPECT_EQ(m.changed, step.rows) << step.what;
    // As the server passes it on, numbered.
    const ScreenMessage relayed = read(screen_message_text(m, 7));
    EXPECT_EQ(relayed.nr, 7) << step.what;
    ASSERT_TRUE(apply_screen_message(relayed, watcher)) << step.what;
    EXPECT_EQ(watcher, step.now) << step.what;
    // The next message is the difference from this screen, which the watcher now holds too.
    before = step.now;
  }
  EXPECT_EQ(changed_rows_message(three, three), "");
  EXPECT_EQ(changed_rows_message(blank(25, 80), blank(18, 40)), "");  // a new size goes whole
}

TEST(RoomScreen, AMessageThatDoesNotFitChangesNothing) {
  const ScreenCells held = blank(25, 80);
  const ScreenCells row_one = with(held, 1, 0, 'x', 0x07);
  const ScreenMessage good = read(changed_rows_message(held, row_one));
  // Edits a fresh copy of the good message, which carries row 1 alone, so one case's damage never
  // reaches the next.
  auto changed = [&](auto edit) {
    ScreenMessage m = good;
    edit(m);
    return m;
  };
  const struct {
    const char* what;
    ScreenMessage m;
  } cases[] = {
      {"another size", changed([](ScreenMessage& m) { m.cols = 40; })},
      {"a row below the screen", changed([](ScreenMessage& m) { m.changed = {25}; })},
      {"rows out of order", changed([](ScreenMessage& m) {
         m.changed = {2, 1};
       })},
      {"cells of two rows for one", changed([](ScreenMessage& m) { m.cells += m.cells; })},
      {"no base64url", changed([](ScreenMessage& m) { m.cells[0] = '+'; })},
      {"no rows", changed([](ScreenMessage& m) { m.changed.clear(); })},
      {"a whole screen too short", changed([](ScreenMessage& m) { m.whole = true; })},
      {"a whole screen too large", changed([](ScreenMessage& m) {
         m.whole = true;
         m.rows = screen_side_limit + 1;
       })},
  };
  for (const auto& c : cases) {
    ScreenCells s = held;
    EXPECT_FALSE(apply_screen_message(c.m, s)) << c.what;
    // Comparing the whole screen also catches a message that is refused only after some cells were
    // written.
    EXPECT_EQ(s, held) << c.what;
  }
  // Changed rows need a screen to change.
  ScreenCells none;
  EXPECT_FALSE(apply_screen_message(good, none));
  ScreenMessage m;
  // Both texts are valid JSON, so the refusal comes from read_screen_message and not from the
  // parser.
  EXPECT_FALSE(read_screen_message(
      json::parse(R"({"soort":"rijen","rijen":25,"kolommen":80,"cellen":""})"), m));
  EXPECT_FALSE(read_screen_message(json::parse(R"({"soort":"stand","score":1})"), m));
}

}  // namespace
}  // namespace vornakel
