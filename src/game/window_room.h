#pragma once
// Windows too small for the game: fewer rows or columns than the narrow
// layout's frame needs (min_window_rows x min_window_cols). Instead of the game
// the player then sees one centred Dutch line that says how large the window
// must be, kept in the middle as the window changes; the game starts, or goes on
// repainted whole, as soon as the window is large enough, and Escape ends the
// program from that screen too.

namespace vornakel {

// True when the window shows at least min_window_rows x min_window_cols.
bool window_has_room();
// Before the game starts: while the window has no room, shows the line over the
// console (its cells put back afterwards); then makes the console as large as
// the window. Answers false when the player pressed Escape instead.
bool wait_for_room_at_start();
// During play, when the window has no room: holds the fall timer and shows the
// line over the saved screen until the window has room again, then puts the game
// back as it was and lets the timer go on. Answers false on Escape.
bool wait_for_room_in_play();

}  // namespace vornakel
