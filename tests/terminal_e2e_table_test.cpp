// The terminal backend in a real terminal emulator (tmux) for every common
// terminal type and several sizes: the whole first screen cell by cell (text,
// colours, bold and reverse video where there are no colours), then, after
// Escape and after SIGTERM, the terminal's state as before the start (scroll
// region, alternate screen, cursor, keypad and other modes, attributes) and
// two lines of the shell on two rows.
#include <gtest/gtest.h>

#include <csignal>
#include <sstream>
#include <string>
#include <tuple>

#include "console/code_page.h"
#include "console/colour_map.h"
#include "support/e2e_tmux.h"
#include "support/scratch_dir.h"

namespace vornakel {
namespace {

using e2e::TmuxWindow;

const std::string driver = std::string(VORNAKEL_TEST_HELPERS_DIR) + "/term_driver";

// The driver's pattern (as tests/helpers/term_driver.cpp draws it).
void pattern_cell(int row, int col, std::uint8_t& ch, std::uint8_t& attr) {
  const int k = row * 131 + col * 7;
  ch = k % 5 == 0 ? 0xDB : static_cast<std::uint8_t>('a' + k % 26);
  const int bg = (k / 16) % 16;
  const int fg = (row + col) % 11 == 0 ? bg : k % 16;
  attr = static_cast<std::uint8_t>(bg << 4 | fg);
}

// What a terminal with `colours` colours must show for the cell: all sixteen
// colours; eight, with bright foregrounds bold; none, with what is drawn in its
// own background blank, coloured backgrounds in reverse video (blocks solid
// as they are) and bright foregrounds bold. A full block is a blank in its
// colour wherever that colour shows as a background: any of the sixteen, or
// one of the eight dark ones on a terminal of eight colours.
e2e::ScreenCell expected_cell(std::uint8_t ch, std::uint8_t attr, int colours) {
  e2e::ScreenCell want;
  want.text = cp437_to_utf8(ch);
  const int fg = attr & 0x0F, bg = attr >> 4;
  if (ch == 0xDB && (colours >= 16 || (colours >= 8 && fg < 8))) {
    want.text = " ";
    want.bg = vga_to_ansi(fg);
  } else if (colours >= 16) {
    want.fg = vga_to_ansi(fg);
    want.bg = vga_to_ansi(bg);
  } else if (colours >= 8) {
    want.fg = vga_to_ansi(fg) & 7;
    want.bg = vga_to_ansi(bg) & 7;
    want.bold = fg >= 8;
  } else if (fg == bg) {
    want.text = " ";
    want.reverse = bg != 0;
  } else {
    want.bold = fg >= 8;
    want.reverse = bg != 0 && ch != 0xDB;
  }
  return want;
}

int colours_of(const std::string& term) {
  if (term == "vt100" || term == "vt220") return 0;
  if (term == "screen" || term == "linux") return 8;
  return 256;
}

// The pane's state that a program may change and must give back.
std::string pane_state(TmuxWindow& window) {
  return window.tmux(
      "display -t main -p 'region #{scroll_region_upper}-#{scroll_region_lower} "
      "alternate #{alternate_on} cursor #{cursor_flag} keypad #{keypad_cursor_flag}/"
      "#{keypad_flag} insert #{insert_flag} origin #{origin_flag} wrap #{wrap_flag} "
      "mouse #{mouse_any_flag}'");
}

// Mismatches of the first screen, as text (empty when it is right).
std::string screen_mismatches(TmuxWindow& window, int cols, int rows, int colours) {
  const auto cells = window.whole_cells();
  std::ostringstream out;
  int count = 0;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      if (r == 0 && c < 12) continue;  // the marker text
      std::uint8_t ch = 0, attr = 0;
      pattern_cell(r, c, ch, attr);
      const e2e::ScreenCell want = expected_cell(ch, attr, colours);
      e2e::ScreenCell got;
      got.text = " ";
      if (static_cast<std::size_t>(r) < cells.size() &&
          static_cast<std::size_t>(c) < cells[static_cast<std::size_t>(r)].size())
        got = cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
      // A blank shows neither its foreground nor bold.
      const bool blank = want.text == " " && !want.reverse;
      if (got.text == want.text && got.bg == want.bg && got.reverse == want.reverse &&
          (blank || (got.fg == want.fg && got.bold == want.bold)))
        continue;
      if (++count <= 5)
        out << "cell " << r << "," << c << ": want '" << want.text << "' " << want.fg << "/"
            << want.bg << (want.bold ? " bold" : "") << (want.reverse ? " reverse" : "")
            << ", got '" << got.text << "' " << got.fg << "/" << got.bg << (got.bold ? " bold" : "")
            << (got.reverse ? " reverse" : "") << "\n";
    }
  if (count > 5) out << "... " << count << " cells in all\n";
  return out.str();
}

using Case = std::tuple<const char*, std::pair<int, int>, bool>;  // type, cols x rows, by SIGTERM

class TerminalTable : public ::testing::TestWithParam<Case> {
 protected:
  ScratchDir dir;
};

TEST_P(TerminalTable, FirstScreenAndTheTerminalAfterwards) {
  const std::string term = std::get<0>(GetParam());
  // Two plain names, not a structured binding: clang 14 lets no lambda capture one.
  const int cols = std::get<1>(GetParam()).first;
  const int rows = std::get<1>(GetParam()).second;
  const bool by_signal = std::get<2>(GetParam());
  const std::string command =
      "stty -g > before; printf 'SHELLSCHERM\\n'; while [ ! -e go ]; do sleep 0.02; done; "
      "DRIVER_PATTERN=1 sh -c 'echo $$ > pid; exec " +
      driver +
      "'; echo $? > status; stty -g > after; printf 'REGEL EEN\\nREGEL TWEE\\n'; "
      "echo > done; exec sleep 100000";
  TmuxWindow window(cols, rows, command, dir.path(), "TERM=" + term);
  ASSERT_TRUE(window.wait_for_text("SHELLSCHERM"));
  const std::string before = pane_state(window);
  ASSERT_FALSE(before.empty());
  e2e::run("touch " + e2e::sh_quote(dir.path() + "/go"));

  ASSERT_TRUE(window.wait_for_text("DRIVER KLAAR"));
  std::string mismatches;
  // The frame may still be arriving: looked at until it is whole.
  e2e::eventually(
      [&] {
        mismatches = screen_mismatches(window, cols, rows, colours_of(term));
        return mismatches.empty();
      },
      std::chrono::seconds(10));
  EXPECT_EQ(mismatches, "");

  if (by_signal) {
    ASSERT_TRUE(e2e::eventually([] { return !e2e::read_file("pid").empty(); }));
    e2e::run("kill -TERM " + e2e::read_file("pid"));
  } else {
    window.keys("Escape");
  }
  ASSERT_TRUE(e2e::eventually([] { return !e2e::read_file("done").empty(); }));
  EXPECT_EQ(e2e::read_file("status"), by_signal ? "143\n" : "0\n");
  EXPECT_EQ(pane_state(window), before);
  EXPECT_EQ(e2e::read_file("before"), e2e::read_file("after"));

  // The shell's two lines on two rows, one below the other, in its own colours.
  ASSERT_TRUE(window.wait_for_text("REGEL TWEE"));
  const auto cells = window.cells();
  int first = -1, second = -1;
  std::istringstream lines(window.text());
  std::string line;
  for (int r = 0; std::getline(lines, line); ++r) {
    if (line.rfind("REGEL EEN", 0) == 0) first = r;
    if (line.rfind("REGEL TWEE", 0) == 0) second = r;
  }
  EXPECT_GE(first, 0) << window.text();
  EXPECT_EQ(second, first + 1) << window.text();
  ASSERT_GT(cells.size(), static_cast<std::size_t>(std::max(second, 0)));
  for (const e2e::ScreenCell& cell : cells[static_cast<std::size_t>(std::max(second, 0))]) {
    if (cell.text == " ") break;
    EXPECT_EQ(cell.fg, -1);
    EXPECT_EQ(cell.bg, -1);
    EXPECT_FALSE(cell.bold);
    EXPECT_FALSE(cell.reverse);
  }
}

INSTANTIATE_TEST_SUITE_P(
    TypesAndSizes, TerminalTable,
    ::testing::Combine(::testing::Values("xterm-256color", "tmux-256color", "screen",
                                         "screen-256color", "linux", "vt100", "vt220",
                                         "rxvt-unicode-256color"),
                       ::testing::Values(std::pair{80, 24}, std::pair{80, 25}, std::pair{80, 30},
                                         std::pair{40, 25}, std::pair{132, 50}),
                       ::testing::Bool()),
    [](const auto& param_info) {
      std::string name = std::get<0>(param_info.param);
      for (char& ch : name)
        if (ch == '-') ch = '_';
      const auto size = std::get<1>(param_info.param);
      return name + "_" + std::to_string(size.first) + "x" + std::to_string(size.second) +
             (std::get<2>(param_info.param) ? "_sigterm" : "_escape");
    });

}  // namespace
}  // namespace vornakel
