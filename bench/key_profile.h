#pragma once
// The instructions the game runs for one key, counted by valgrind's callgrind
// (repeatably, in user space only): the game played at level 0 under
// callgrind, its counts zeroed, keys typed at 9 a second and the counts taken,
// then as long without keys and the counts taken again; their difference over
// the keys is one key's cost. The functions that cost most are listed.

namespace vornakel::bench {

// Measures with `keys` keys and prints the figures and the costliest functions.
// Answers false when valgrind is not installed or the game did not come up.
bool report_key_profile(int keys);

}  // namespace vornakel::bench
