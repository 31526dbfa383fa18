#pragma once
// The world every suite runs in, made by the suites' main before the first
// test, whoever starts the suite (CTest, scripts/test, a developer by hand):
// a home folder of its own (HOME, XDG_STATE_HOME under it, tmux's sockets), so
// no game a test starts reads or writes the player's own files; and a guard, a
// process apart from the suite, that ends every process the suite started
// (tmux servers and what runs in them, games, helpers, shell loops) and removes
// that home once the suite has ended, however it ended: passed, failed, killed
// by a timeout or by Ctrl+C.

#include <string>

namespace vornakel {

// The name of the environment variable that marks every process of one suite
// run; its value is the run's own token.
constexpr const char* suite_run_variable = "VORNAKEL_SUITE_RUN";

// Makes the suite's home and starts its guard; called once by main, before any
// thread or child exists. Ends the program with a message when it cannot.
void enter_suite_world();

// The suite's own home folder (HOME), made by enter_suite_world().
const std::string& suite_home();

}  // namespace vornakel
