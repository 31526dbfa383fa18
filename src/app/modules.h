#pragma once
// The program's start state for every module at once: what a test, a fuzz
// target or a soak game starts from, and what the web page starts each game
// from. The program's side knows every module, the console's wings included.

namespace vornakel {

// Every module's state as at program start, module by module from the console up.
// A variable of the project that no reset here covers fails the reset check
// (tests/app_modules_test.cpp), which reads every library for its variables.
void reset_all_modules();

}  // namespace vornakel
