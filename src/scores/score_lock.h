#pragma once
// The score table's lock, which every player who may read the table can take:
// the lock file "<table>.lock" beside the table (made when missing, with the
// table's group and bits) and the table itself, taken in that order, waited
// for at most 2 s in one loop of short tries. A file system without locks lets
// the game go on unlocked.

#include "scores/score_place.h"

namespace vornakel {

// How a wait for the lock ended.
enum class LockWait { got, busy, escaped };

// Opens "<table>.lock" read-only, so that whoever may read it may lock it, and
// creates it when it is missing and `create` allows. Never follows a link; a
// lock that is no regular file counts as none (-1).
int score_lock_open(const TablePlace& place, bool create);
// Takes the lock on each descriptor of `fds` (those below 0 skipped) in turn,
// exclusive or `shared`, trying until `deadline_ms` (monotonic_ms time) and
// asking `stop_waiting` (when given) between tries whether the player wants to go.
LockWait score_lock_wait(const int* fds, int count, bool shared, long deadline_ms,
                         bool (*stop_waiting)());

// Milliseconds of the monotonic clock.
long monotonic_ms();

}  // namespace vornakel
