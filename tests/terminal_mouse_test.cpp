// The terminal's mouse: which terminals report it, what the reports leave
// behind (each press counted once, the last place), and the backend switching
// the reports on when asked and off again on the way out.
#include "console/terminal/terminal_mouse.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/pty_console.h"

namespace vornakel {
namespace {

using namespace std::chrono_literals;

TEST(TerminalMouse, WhichTerminalsReportTheMouse) {
  struct Case {
    const char* term;
    bool mouse_key;
    bool on_vt;
    bool reports;
  };
  const Case cases[] = {
      {"xterm-256color", true, false, true},
      {"tmux-256color", true, false, true},
      {"rxvt-unicode-256color", true, false, true},
      {"foot", false, false, true},
      {"vt100", false, false, false},
      {"dumb", false, false, false},
      {"linux", true, false, false},
      {"xterm-256color", true, true, false},
      {nullptr, false, false, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(terminal_reports_mouse(c.term, c.mouse_key, c.on_vt), c.reports)
        << (c.term ? c.term : "(none)") << " vt " << c.on_vt;
}

// GNU screen holds a lone Escape while it reports the mouse: its session's name
// in the environment, or one of its own terminal types, says it is there.
TEST(TerminalMouse, WhereGnuScreenIsInTheWay) {
  struct Case {
    const char* term;
    const char* sty;
    bool inside;
  };
  const Case cases[] = {
      {"screen.xterm-256color", "1234.pts-3.host", true},
      {"screen", "1234.pts-3.host", true},
      {"tmux-256color", "1234.pts-3.host", true},  // tmux started inside screen
      {"screen.xterm-256color", nullptr, true},    // over ssh: no STY
      {"screen.rxvt", "", true},
      {"screen", nullptr, false},  // tmux's own default type
      {"screen-256color", "", false},
      {"xterm-256color", nullptr, false},
      {nullptr, nullptr, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(inside_gnu_screen(c.term, c.sty), c.inside)
        << (c.term ? c.term : "(none)") << " STY " << (c.sty ? c.sty : "(unset)");
}

TEST(TerminalMouse, APressIsTakenOnceAndThePlaceIsKept) {
  MouseState mouse;
  int row = 7, col = 7;
  EXPECT_FALSE(mouse.position(row, col));
  EXPECT_EQ(row, 0);
  EXPECT_EQ(col, 0);
  EXPECT_FALSE(mouse.take_news());

  mouse.apply({MouseEvent::press, 0, 3, 30});
  mouse.apply({MouseEvent::press, 2, 3, 30});
  EXPECT_TRUE(mouse.take_news());
  EXPECT_FALSE(mouse.take_news());
  EXPECT_EQ(mouse.take_presses(), mouse_left_button | mouse_right_button);
  EXPECT_EQ(mouse.take_presses(), 0);  // still held, but counted already
  mouse.apply({MouseEvent::release, 0, 3, 30});
  mouse.apply({MouseEvent::release, -1, 3, 30});
  EXPECT_EQ(mouse.take_presses(), 0);
  EXPECT_FALSE(mouse.take_news());  // nothing that counts changed

  mouse.apply({MouseEvent::press, 1, 3, 30});
  EXPECT_EQ(mouse.take_presses(), mouse_middle_button);
  mouse.apply({MouseEvent::wheel, 0, 4, 31});  // a wheel turn moves the place only
  EXPECT_EQ(mouse.take_presses(), 0);
  mouse.apply({MouseEvent::press, 5, 4, 31});  // an extra button: no bit
  EXPECT_EQ(mouse.take_presses(), 0);
  ASSERT_TRUE(mouse.position(row, col));
  EXPECT_EQ(row, 4);
  EXPECT_EQ(col, 31);

  mouse.apply({MouseEvent::motion, -1, -1, -1});  // a report that could not say where
  ASSERT_TRUE(mouse.position(row, col));
  EXPECT_EQ(col, 31);
  mouse.apply({MouseEvent::motion, -1, 20, 300});
  ASSERT_TRUE(mouse.position(row, col));
  EXPECT_EQ(row, 20);
  EXPECT_EQ(col, 300);
}

using TerminalMouseOverPty = ConsoleOverPty;

TEST_F(TerminalMouseOverPty, ReportsAreOnOnlyWhileAskedFor) {
  open_console();
  EXPECT_EQ(output_since(0).find("\x1b[?1003h"), std::string::npos);
  std::size_t from = mark();
  ASSERT_TRUE(console_.mouse_open());
  console_.refresh();  // the modes go with the next frame
  EXPECT_TRUE(wait_for("\x1b[?1003h\x1b[?1006h", from));
  from = mark();
  console_.mouse_close();
  console_.refresh();
  EXPECT_TRUE(wait_for("\x1b[?1006l\x1b[?1003l", from));
  ASSERT_TRUE(console_.mouse_open());
  from = mark();
  console_.close();
  EXPECT_TRUE(wait_for("\x1b[?1006l\x1b[?1003l", from));
}

TEST_F(TerminalMouseOverPty, NoMouseWhereTheTerminalCannotReportOne) {
  open_console("vt100");
  const std::size_t from = mark();
  EXPECT_FALSE(console_.mouse_open());
  console_.refresh();
  EXPECT_EQ(output_since(from).find("1003"), std::string::npos);
}

TEST_F(TerminalMouseOverPty, InsideGnuScreenTheMouseIsWithheld) {
  const auto expect_withheld = [&] {
    const std::size_t from = mark();
    EXPECT_FALSE(console_.mouse_open());
    EXPECT_TRUE(console_.mouse_withheld());
    console_.refresh();
    EXPECT_EQ(output_since(from).find("1003"), std::string::npos);
    console_.close();
  };
  // Screen's own terminal type, as it reaches a program over ssh too.
  open_console("screen.xterm-256color");
  expect_withheld();
  // Screen's session in the environment, read when the console opens.
  ::setenv("STY", "1234.pts-3.host", 1);
  ASSERT_TRUE(console_.open(slave_, slave_, "screen")) << console_.failure();
  expect_withheld();
  ::unsetenv("STY");
  // The same type without a session: tmux's default, where the mouse works.
  ASSERT_TRUE(console_.open(slave_, slave_, "screen")) << console_.failure();
  EXPECT_FALSE(console_.mouse_withheld());
  EXPECT_TRUE(console_.mouse_open());
}

TEST_F(TerminalMouseOverPty, ReportsBecomePressesAndAPlaceNeverKeys) {
  open_console();
  ASSERT_TRUE(console_.mouse_open());
  send("\x1b[<35;41;6M");
  let_arrive();
  int row = 0, col = 0;
  ASSERT_TRUE(console_.mouse_position(row, col));
  EXPECT_EQ(row, 5);
  EXPECT_EQ(col, 40);
  EXPECT_EQ(console_.mouse_presses(), 0);
  send("\x1b[<0;41;6M\x1b[<0;41;6m");
  let_arrive();
  EXPECT_EQ(console_.mouse_presses(), mouse_left_button);
  EXPECT_EQ(console_.mouse_presses(), 0);
  send(std::string("\x1b[M\x22\x30\x25"));  // X10: right down at column 16, row 5
  let_arrive();
  EXPECT_EQ(console_.mouse_presses(), mouse_right_button);
  ASSERT_TRUE(console_.mouse_position(row, col));
  EXPECT_EQ(col, 15);
  EXPECT_FALSE(console_.key_peek());
}

TEST_F(TerminalMouseOverPty, ReportsWhileTheMouseIsOffAreDroppedToo) {
  open_console();
  send("\x1b[<0;41;6M" + std::string("\x1b[M\x20\x30\x25") + "q");
  let_arrive();
  ASSERT_TRUE(console_.key_peek());
  KeyStroke key;
  ASSERT_TRUE(console_.key_read(key));
  EXPECT_EQ(key.ch, 'q');
  EXPECT_FALSE(console_.key_peek());
  EXPECT_EQ(console_.mouse_presses(), 0);
}

TEST_F(TerminalMouseOverPty, MotionEndsASleepAsAKeyDoes) {
  open_console();
  ASSERT_TRUE(console_.mouse_open());
  console_.sleep_ms(1);  // the sleep right after drawing is skipped; this one is not
  std::thread mover([this] {
    std::this_thread::sleep_for(100ms);
    send("\x1b[<35;20;6M");
  });
  const TimeOfDay until = time_of_day_at(hundredths_of_day(console_.time_of_day()) + 90);
  console_.wait_for_key(&until);
  const auto start = std::chrono::steady_clock::now();
  console_.sleep_ms(1);
  const auto slept = std::chrono::steady_clock::now() - start;
  mover.join();
  EXPECT_LT(slept, 700ms);
  int row = 0, col = 0;
  EXPECT_TRUE(console_.mouse_position(row, col));
}

}  // namespace
}  // namespace vornakel
