#pragma once
// The checking code of the fuzz targets is left out of the fuzzer's coverage
// feedback: its loops and comparisons would only slow every run down and fill
// the corpus with inputs that differ in the checks rather than in the game.
// Code between the two marks gets no coverage instrumentation under clang.

#if defined(__clang__)
#define VORNAKEL_UNCOVERED_BEGIN \
  _Pragma("clang attribute push(__attribute__((no_sanitize(\"coverage\"))), apply_to = function)")
#define VORNAKEL_UNCOVERED_END _Pragma("clang attribute pop")
#else
#define VORNAKEL_UNCOVERED_BEGIN
#define VORNAKEL_UNCOVERED_END
#endif
