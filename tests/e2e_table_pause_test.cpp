// The pause after the score table, in tmux: its keys are thrown away, Escape
// too, so an Escape typed the moment the table shows ends nothing and the next
// key starts the next game; an Escape after the pause ends the program, and
// what is typed after it is the shell's.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/e2e_tmux.h"
#include "support/scratch_dir.h"

namespace vornakel {
namespace {

using e2e::TmuxWindow;

const std::string game = VORNAKEL_BINARY;

TEST(TablePauseInTmux, AnEscapeInThePauseIsThrownAwayOneAfterItEndsTheProgram) {
  ScratchDir dir;
  // At level 0 the pause lasts one to two fall steps of 0.55 s.
  const std::string after_game =
      "; echo $? > status; IFS= read -r line;"
      " printf 'SHELL:%s|\\n' \"$(printf %s \"$line\" | tr -d '\\r')\"; exec sleep 100000";
  TmuxWindow window(80, 25, game + " -l 0" + after_game, dir.path(), "TERM=xterm-256color");
  e2e::start_game(window, "Pauze");
  e2e::drop_to_table(window);
  window.keys("Escape");  // at once: within the table's pause
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_TRUE(e2e::read_file("status").empty()) << "the Escape in the pause ended the program";
  ASSERT_NE(window.text().find("gem."), std::string::npos) << window.text();
  window.keys("x");  // after the pause: the next game
  ASSERT_TRUE(window.wait_for_text("Wat is uw naam > PAUZE")) << window.text();
  window.keys("Escape");
  ASSERT_TRUE(e2e::eventually([&] { return !e2e::read_file("status").empty(); }));
  window.type("echo ok");
  window.keys("Enter");
  ASSERT_TRUE(window.wait_for_text("SHELL:echo ok|")) << window.text();
  EXPECT_EQ(e2e::read_file("status"), "0\n");
}

}  // namespace
}  // namespace vornakel
