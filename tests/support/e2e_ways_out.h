#pragma once
// The ways out of a program in a terminal that the end-to-end suites try on
// every program they drive: each signal that ends a program, and Ctrl+Z with
// `fg` from an interactive shell; each time the terminal comes back as the
// shell had it. The suites say only how to bring their program to the moment
// tried and what it shows after `fg`.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/e2e_tmux.h"
#include "support/scratch_dir.h"

namespace vornakel::e2e {

// Brings a program just started in the window to the moment a way out is tried.
using WindowStep = std::function<void(TmuxWindow&)>;

// An interactive shell with a plain prompt "$ ", for programs started by hand.
inline const std::string interactive_shell = "PS1='$ ' exec bash --norc --noprofile -i";

// After a program run by `wrapped` has ended: the shell's screen is back,
// nothing of the program's screen (`program_text`) is left, and the terminal's
// modes are as before.
inline void expect_restored(TmuxWindow& window, const std::string& program_text) {
  ASSERT_TRUE(window.wait_for_text("NA AFLOOP"));
  const std::string screen = window.text();
  EXPECT_NE(screen.find("SHELLSCHERM"), std::string::npos) << screen;
  EXPECT_EQ(screen.find(program_text), std::string::npos) << screen;
  EXPECT_FALSE(read_file("before").empty());
  EXPECT_EQ(read_file("before"), read_file("after"));
}

// For each ending signal, in a directory and an 80 x 25 window of its own:
// `program` wrapped, brought to the moment by `bring_up`, the signal sent; the
// terminal is restored and the process still ends by that signal.
inline void expect_every_ending_signal_restores(const std::string& program,
                                                const std::string& program_text,
                                                const WindowStep& bring_up) {
  for (const EndingSignal& c : ending_signals()) {
    SCOPED_TRACE(c.how);
    ScratchDir run_dir;
    TmuxWindow window(80, 25, wrapped(program), run_dir.path());
    bring_up(window);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(eventually([] { return !read_file("pid").empty(); }));
    send_signal(window, c);
    expect_restored(window, program_text);
    EXPECT_EQ(read_file("status"), std::to_string(128 + c.sig) + "\n");
  }
}

// `program` started by hand at an interactive shell in an 80 x 25 window, in a
// directory of its own (the shell's modes noted in "before"), brought to the
// moment by `bring_up`, suspended with Ctrl+Z and brought back with `fg`;
// `after_fg` checks what it shows then; Escape ends it, and the shell's modes
// are as they were.
inline void expect_suspend_and_fg_keep_the_shell(const std::string& program,
                                                 const std::string& program_text,
                                                 const WindowStep& bring_up,
                                                 const WindowStep& after_fg) {
  ScratchDir run_dir;
  TmuxWindow window(80, 25, interactive_shell, run_dir.path());
  ASSERT_TRUE(window.wait_for_text("$"));
  window.type("stty -g > before; " + program);
  window.keys("Enter");
  bring_up(window);
  if (::testing::Test::HasFatalFailure()) return;
  suspend_and_fg(window, program_text);
  if (::testing::Test::HasFatalFailure()) return;
  after_fg(window);
  if (::testing::Test::HasFatalFailure()) return;
  window.keys("Escape");
  // Typed at once, the next letter would make Alt+letter of the Escape: the
  // check waits for the program to be gone before it types.
  expect_shell_modes_kept(window, program_text);
}

}  // namespace vornakel::e2e
