// The terminal backend in a real terminal emulator (tmux), driven by the small
// program term_driver: glyphs and colours read back from the screen, keys in
// both cursor-key modes and in the forms of every common terminal, and the
// terminal given back whole on every way out.
#include <gtest/gtest.h>

#include <string>

#include "console/code_page.h"
#include "support/e2e_tmux.h"
#include "support/e2e_ways_out.h"
#include "support/scratch_dir.h"

namespace vornakel {
namespace {

using e2e::TmuxWindow;

const std::string driver = std::string(VORNAKEL_TEST_HELPERS_DIR) + "/term_driver";

using e2e::expect_restored;

// The driver has drawn its first screen.
void driver_ready(TmuxWindow& window) { ASSERT_TRUE(window.wait_for_text("DRIVER KLAAR")); }

// After `fg`: the whole screen again, and the driver reads keys.
void driver_repainted(TmuxWindow& window) {
  EXPECT_TRUE(window.wait_for_text("ONDERSTE REGEL"));
  window.keys("x");
  EXPECT_TRUE(window.wait_for_text("TOETS 78 2D"));
}

class DriverInTmux : public ::testing::Test {
 protected:
  ScratchDir dir;
};

TEST_F(DriverInTmux, EveryCodeShowsItsGlyphAndColoursAreVga) {
  TmuxWindow window(80, 25, driver, dir.path());
  ASSERT_TRUE(window.wait_for_text("DRIVER KLAAR"));
  const auto cells = window.cells();
  ASSERT_GE(cells.size(), 20u);
  for (int code = 0; code < 256; ++code) {
    const auto& row = cells[static_cast<std::size_t>(2 + code / 16)];
    const std::size_t col = static_cast<std::size_t>(4 + code % 16);
    // 0 and 255 (a no-break space) show as a plain blank, and so does the
    // full block, in its light grey as background.
    const bool blank = code == 0 || code == 255 || code == 0xDB;
    const std::string want = blank ? " " : cp437_to_utf8(static_cast<std::uint8_t>(code));
    // tmux leaves out the blanks at a row's end.
    EXPECT_EQ(col < row.size() ? row[col].text : " ", want) << "code " << code;
    if (code == 0xDB) {
      ASSERT_LT(col, row.size());
      EXPECT_EQ(row[col].bg, 7);
    }
  }
  struct Case {
    std::size_t col;
    int fg, bg;
  };
  // STATUS light cyan on red (0x4B), MUUR blue on black (0x01), GEEL yellow on blue (0x1E).
  for (const Case c : {Case{0, 14, 1}, Case{10, 4, 0}, Case{20, 11, 4}}) {
    ASSERT_GT(cells[19].size(), c.col);
    EXPECT_EQ(cells[19][c.col].fg, c.fg) << "column " << c.col;
    EXPECT_EQ(cells[19][c.col].bg, c.bg) << "column " << c.col;
  }
}

// What tmux sends for named keys, then the other terminals' forms as raw bytes.
TEST_F(DriverInTmux, KeysInEveryFormArriveAsPcCodes) {
  TmuxWindow window(80, 25, driver, dir.path());
  ASSERT_TRUE(window.wait_for_text("DRIVER KLAAR"));
  struct Case {
    const char* tmux_key;  // or nullptr for `bytes`
    std::string bytes;
    const char* shown;
  };
  const Case cases[] = {
      {"Up", "", "E0 48"},
      {"Down", "", "E0 50"},
      {"Left", "", "E0 4B"},
      {"Right", "", "E0 4D"},
      {"Home", "", "E0 47"},
      {"End", "", "E0 4F"},
      {"IC", "", "E0 52"},
      {"DC", "", "E0 53"},
      {"PPage", "", "E0 49"},
      {"NPage", "", "E0 51"},
      {"F1", "", "00 3B"},
      {"F9", "", "00 43"},
      {"F10", "", "00 44"},
      {"F11", "", "00 85"},
      {"F12", "", "00 86"},
      {"Enter", "", "0D 1C"},
      {"KPEnter", "", "0D"},
      {"BSpace", "", "08 0E"},
      {"C-DC", "", "E0 93"},
      {"M-Left", "", "00 9B"},
      {"M-Right", "", "00 9D"},
      {"C-Left", "", "E0 73"},
      {"C-Right", "", "E0 74"},
      {"C-s", "", "13 1F"},
      {"C-q", "", "11 10"},
      {"C-\\\\", "", "1C 2B"},       // Ctrl+\ is a key, not a quit signal
      {nullptr, "\x1bOA", "E0 48"},  // application cursor keys
      {nullptr, "\x1bOD", "E0 4B"},
      {nullptr, "\x1bOM", "0D E0"},
      {nullptr, "\x1b[[A", "00 3B"},     // Linux console F1
      {nullptr, "\x1b[7~", "E0 47"},     // rxvt Home
      {nullptr, "\x1b\x1b[D", "00 9B"},  // rxvt Alt+Left
      {nullptr, "\x1bOd", "E0 73"},      // rxvt Ctrl+Left
      {nullptr, "\x1b[3^", "E0 93"},     // rxvt Ctrl+Delete
      {nullptr, "\xc3\xa9", "82 00"},    // é typed in UTF-8
      {nullptr, "\x1b[1;7Xx", "78 2D"},  // an unknown sequence leaves only the x
  };
  int count = 0;
  for (const Case& c : cases) {
    if (c.tmux_key != nullptr)
      window.keys(c.tmux_key);
    else
      window.bytes(c.bytes);
    ++count;
    const std::string number = "NR " + std::to_string(count);
    EXPECT_TRUE(window.wait_for_text(number)) << (c.tmux_key ? c.tmux_key : c.bytes);
    EXPECT_NE(window.row(21).find(c.shown), std::string::npos)
        << (c.tmux_key ? c.tmux_key : c.bytes) << ": " << window.row(21);
  }
}

TEST_F(DriverInTmux, EscapeLeavesTheTerminalAsItWas) {
  TmuxWindow window(80, 25, e2e::wrapped(driver), dir.path());
  ASSERT_TRUE(window.wait_for_text("DRIVER KLAAR"));
  window.keys("k");  // a block cursor, which the end must undo too
  ASSERT_TRUE(window.wait_for_text("TOETS 6B"));
  window.keys("Escape");
  expect_restored(window, "DRIVER KLAAR");
  EXPECT_EQ(e2e::read_file("status"), "0\n");
}

TEST_F(DriverInTmux, EndingSignalsRestoreAndStillEndTheProcess) {
  e2e::expect_every_ending_signal_restores(driver, "DRIVER KLAAR", driver_ready);
}

TEST_F(DriverInTmux, SuspendGivesTheShellItsTerminalAndResumeRepaints) {
  e2e::expect_suspend_and_fg_keep_the_shell(driver, "DRIVER KLAAR", driver_ready, driver_repainted);
}
// However many Ctrl+Z come at once, one `fg` brings the program back.
TEST_F(DriverInTmux, StormOfSuspendsNeedsOneFg) {
  TmuxWindow window(80, 25, e2e::interactive_shell, dir.path());
  ASSERT_TRUE(window.wait_for_text("$"));
  window.type("sh -c 'echo $$ > pid; exec " + driver + "'");
  window.keys("Enter");
  ASSERT_TRUE(window.wait_for_text("DRIVER KLAAR"));
  ASSERT_TRUE(e2e::eventually([] { return !e2e::read_file("pid").empty(); }));
  std::string pid = e2e::read_file("pid");
  pid.erase(pid.find_last_not_of("\n") + 1);
  e2e::run("for i in $(seq 50); do kill -TSTP " + pid + "; done");
  ASSERT_TRUE(window.wait_for_text("Stopped"));
  window.type("fg");
  window.keys("Enter");
  ASSERT_TRUE(window.wait_for_text("DRIVER KLAAR"));
  window.keys("x");
  EXPECT_TRUE(window.wait_for_text("TOETS 78 2D", std::chrono::seconds(5))) << window.text();
  window.keys("Escape");
  EXPECT_TRUE(window.wait_for_gone("DRIVER KLAAR"));
}

// Frames go out from memory: a file-size limit does not touch them.
TEST_F(DriverInTmux, FileSizeLimitDoesNotEndTheProgram) {
  TmuxWindow window(80, 25, "ulimit -f 4; " + e2e::wrapped(driver), dir.path());
  ASSERT_TRUE(window.wait_for_text("DRIVER KLAAR"));
  window.keys("x");
  EXPECT_TRUE(window.wait_for_text("TOETS 78 2D"));
  window.keys("Escape");
  expect_restored(window, "DRIVER KLAAR");
  EXPECT_EQ(e2e::read_file("status"), "0\n");
}

TEST_F(DriverInTmux, ResizeClipsAndGrowingRepaintsEverything) {
  TmuxWindow window(80, 25, driver, dir.path());
  ASSERT_TRUE(window.wait_for_text("ONDERSTE REGEL"));
  window.resize(30, 10);
  ASSERT_TRUE(window.wait_for_gone("ONDERSTE REGEL"));
  window.keys("x");
  EXPECT_TRUE(window.wait_for_text("DRIVER KLAAR"));
  window.resize(80, 25);
  EXPECT_TRUE(window.wait_for_text("ONDERSTE REGEL"));
  EXPECT_TRUE(window.wait_for_text("TOETS 78 2D NR 1"));  // drawn while it did not fit
  window.keys("Escape");
  EXPECT_TRUE(window.wait_for_exit());
}

TEST_F(DriverInTmux, TerminfoEntriesOfOtherTerminals) {
  for (const char* term : {"screen", "tmux-256color", "rxvt-unicode", "linux", "xterm"}) {
    SCOPED_TRACE(term);
    ScratchDir run_dir;
    TmuxWindow window(80, 25, e2e::wrapped(driver), run_dir.path(), std::string("TERM=") + term);
    ASSERT_TRUE(window.wait_for_text("DRIVER KLAAR"));
    // The full block in light grey: a blank in that background, the half
    // block beside it its glyph.
    const auto cells = window.cells();
    ASSERT_GT(cells.size(), 2u + 0xDB / 16);
    const auto& row = cells[2 + 0xDB / 16];
    ASSERT_GT(row.size(), 4u + 0xDC % 16);
    EXPECT_EQ(row[4 + 0xDB % 16].text, " ");
    EXPECT_EQ(row[4 + 0xDB % 16].bg, 7);
    EXPECT_EQ(row[4 + 0xDC % 16].text, "\u2584");
    window.keys("Left");
    EXPECT_TRUE(window.wait_for_text("TOETS E0 4B"));
    window.keys("Escape");
    ASSERT_TRUE(window.wait_for_text("NA AFLOOP"));
    EXPECT_EQ(e2e::read_file("before"), e2e::read_file("after"));
    EXPECT_EQ(e2e::read_file("status"), "0\n");
  }
}

}  // namespace
}  // namespace vornakel
