// The bytes the terminal gets for the game's screens, shape by shape, through
// the terminal's own drawing pipeline (xterm-256color from terminfo, UTF-8
// glyphs) without its I/O: a whole frame of play (the terminal cleared and
// every cell drawn), and each piece's side steps and turns at the top of an
// empty well, wide and narrow. Two columns: the full blocks as glyphs (as the
// page gets them) and as blanks in their colour (as the terminal gets them).
// Exact: no clock, no randomness.
//
//   frame_bytes_bench

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/modules.h"
#include "console/console.h"
#include "console/drawn_console.h"
#include "console/terminal/terminfo_strings.h"
#include "game/game_screen.h"
#include "game/pieces.h"
#include "screen/screen_layout.h"
#include "screen/screen_stack.h"

namespace {

using namespace vornakel;

// The drawing pipeline alone: each frame's bytes kept, time standing still.
class FrameCounter : public DrawnConsole {
 public:
  FrameCounter(int rows, int cols, const TerminfoEntry& entry) : DrawnConsole(rows, cols) {
    set_terminal(entry.frame, expand_capability, CursorTexts{entry.civis, entry.cnorm},
                 utf8_glyphs());
    draw_at_size(rows, cols);
  }
  // The bytes of the next frame.
  std::size_t frame_bytes() {
    sent_.clear();
    refresh();
    return sent_.size();
  }
  // The next frame drawn whole, as after a window change.
  std::size_t whole_frame_bytes(int rows, int cols) {
    draw_at_size(rows, cols);
    return frame_bytes();
  }

 private:
  bool key_peek() override { return false; }
  bool key_read(KeyStroke&) override { return false; }
  void beep(int, int) override {}
  void send(const std::string& bytes) override { sent_ += bytes; }
  long long steady_ns() override { return 0; }
  long long wall_ns() override { return 0; }
  long long day_ns() override { return 12LL * 3600 * 1'000'000'000; }
  bool key_waiting() override { return false; }
  void wait(long long, long long, bool) override {}

  std::string sent_;
};

struct Figures {
  std::size_t whole_frame = 0;
  std::vector<std::size_t> steps[piece_kinds];  // side steps, by kind
  std::vector<std::size_t> turns[piece_kinds];
};

std::size_t median_of(std::vector<std::size_t> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Every kind at the top of an empty well: two steps right, four left, two
// right, then four turns, each frame's bytes.
Figures measure(int cols, bool solid_blocks) {
  reset_all_modules();
  TerminfoEntry entry;
  std::string failure;
  if (!load_terminfo("xterm-256color", STDERR_FILENO, entry, failure)) {
    std::fprintf(stderr, "%s\n", failure.c_str());
    return {};
  }
  entry.frame.solid_blocks = solid_blocks;
  FrameCounter console(25, cols, entry);
  set_console_backend(&console);
  screen_open();
  choose_layout(cols);
  Figures figures;
  draw_frame();
  init_pieces();
  clear_playfield();
  random_seed(1);
  for (int kind = 0; kind < piece_kinds; ++kind) {
    pieces.next_kind = kind;
    next_piece();
    // A random shape of seven cells, the same in every run.
    if (kind == random_kind) pieces.active_piece.cells = {{{15, 0, 15}, {15, 15, 15}, {15, 0, 15}}};
    move_piece(move_place);
    console.frame_bytes();
    if (kind == 2) figures.whole_frame = console.whole_frame_bytes(25, cols);
    for (const std::int32_t step : {move_right, move_right, move_left, move_left, move_left,
                                    move_left, move_right, move_right})
      if (move_piece(step) != 0) figures.steps[kind].push_back(console.frame_bytes());
    for (int t = 0; t < 4; ++t)
      if (move_piece(move_rotate) != 0) figures.turns[kind].push_back(console.frame_bytes());
    // Lifted out again, so that the next kind meets an empty well.
    for (int i = 0; i < piece_box; ++i)
      for (int j = 0; j < piece_box; ++j)
        if (pieces.active_piece.cells[i][j] != 0)
          pieces.playfield.well_cells[pieces.active_piece.row + i][pieces.active_piece.col + j] = 0;
    draw_playfield();
    console.frame_bytes();
  }
  set_console_backend(nullptr);
  return figures;
}

}  // namespace

int main() {
  const char* names[piece_kinds] = {"zigzag",          "mirrored zigzag", "bar of three",
                                    "bar, cell right", "bar, cell left",  "square",
                                    "bar, cell above", "random, 7 cells"};
  for (const int cols : {80, 40}) {
    const Figures glyphs = measure(cols, false);
    const Figures blanks = measure(cols, true);
    std::printf("xterm-256color, %d x 25 (%s layout): blocks as glyphs -> as blanks\n", cols,
                cols >= 80 ? "wide" : "narrow");
    std::printf("  %-32s %5zu -> %5zu bytes\n", "whole frame of play", glyphs.whole_frame,
                blanks.whole_frame);
    std::vector<std::size_t> all_steps[2], all_turns[2];
    for (int kind = 0; kind < piece_kinds; ++kind) {
      std::printf("  %-16s side step %3zu -> %3zu, turn %3zu -> %3zu bytes (medians)\n",
                  names[kind], median_of(glyphs.steps[kind]), median_of(blanks.steps[kind]),
                  median_of(glyphs.turns[kind]), median_of(blanks.turns[kind]));
      for (int form = 0; form < 2; ++form) {
        const Figures& f = form == 0 ? glyphs : blanks;
        all_steps[form].insert(all_steps[form].end(), f.steps[kind].begin(), f.steps[kind].end());
        all_turns[form].insert(all_turns[form].end(), f.turns[kind].begin(), f.turns[kind].end());
      }
    }
    std::printf("  %-16s side step %3zu -> %3zu (most %zu -> %zu), turn %3zu -> %3zu bytes\n",
                "every shape", median_of(all_steps[0]), median_of(all_steps[1]),
                *std::max_element(all_steps[0].begin(), all_steps[0].end()),
                *std::max_element(all_steps[1].begin(), all_steps[1].end()),
                median_of(all_turns[0]), median_of(all_turns[1]));
  }
  return 0;
}
