#pragma once
// A memory console that plays the game by itself, for the whole-game scenarios
// and the benchmark. Whenever the program polls for a key while a new piece
// waits at the top of the well, it reads the well, the preview and the score
// from the screen, picks a place for the piece, and types the keys that take it
// there, all at the same virtual moment, so that no piece falls on its own. It
// keeps its own model of the well and the score and counts where the screen
// disagrees with it. Header only, so that the benchmark can use it too.

#include <array>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "console/memory/memory_console.h"
#include "game/game_state.h"

namespace vornakel {

class GamePlayer : public MemoryConsole {
 public:
  enum class Style {
    best_place,  // turns and moves each piece to the place that keeps the well lowest
    drop_only,   // drops every piece where it appears
  };

  // One piece as the player saw it and played it.
  struct PieceRecord {
    long dealt_at_ms = 0;          // virtual time at which the player first saw it
    int colour = 0;                // its colour, which tells its kind
    bool played = false;           // false: it could not move down, or could not be placed
    int drop_rows = 0;             // rows it fell when dropped (0: it already rested)
    int rows_cleared = 0;          // full rows its landing made
    std::int32_t score_shown = 0;  // the score the status panel showed after its deal
    std::string level_shown;       // the status panel's level line after its deal
  };

  // The geometry of the layout the game will use (wide: 80 columns or more in use).
  GamePlayer(int rows, int cols, bool wide) : MemoryConsole(rows, cols), wide_(wide) {
    well_rows_ = wide ? 20 : 14;
    well_top_ = wide ? 2 : 1;
    well_left_ = wide ? 28 : 15;
    cell_width_ = wide ? 2 : 1;
  }

  // --- Settings, before the game starts -----------------------------------
  bool plays = true;  // false: a plain scripted console that only records
  Style style = Style::best_place;
  int pieces_to_play = 1 << 30;  // then Escape is typed
  std::int32_t start_level = 0;  // the level the script types, for the score model
  std::map<int, std::vector<KeyStroke>> keys_before_piece;  // by piece number, from 1
  std::set<int> late_drops;                 // pieces left to fall until they rest, then dropped
  std::vector<KeyStroke> keys_at_table;     // typed as soon as the score table shows
  std::vector<KeyStroke> keys_after_table;  // typed 3 s after it showed; then Escape
                                            // ends the script
  // --- Results --------------------------------------------------------------
  std::vector<PieceRecord> pieces;
  long accepted_moves = 0;   // placements, steps down, turns, side steps, rows dropped
  int well_mismatches = 0;   // pieces whose well on screen differed from the model
  int score_mismatches = 0;  // deals whose score on screen differed from the model
  long table_seen_ms = -1;   // when the score table was first seen

  bool key_peek() override {
    if (keys_left() == 0) think();
    return MemoryConsole::key_peek();
  }

  // The points a piece of this colour earns when it is dealt, as a player learns them.
  static std::int32_t points_of(int colour) {
    switch (colour) {
      case 6:
      case 9:
        return 10;
      case 12:
        return 1;
      case 13:
      case 14:
        return 7;
      case 7:
        return 4;
      case 10:
        return 3;
      case 15:
        return 50;
      default:
        return 0;
    }
  }

 private:
  using Grid = std::array<std::array<int, 10>, 20>;
  using Shape = std::array<std::array<int, 3>, 3>;

  static constexpr int well_cols = 10;
  static constexpr int quiet_limit_ms = 20000;

  void type(const KeyStroke& key) {
    add_key(key.ch, key.scan, 0);  // every earlier key was read: this one waits now
    last_typed_ms_ = now_ms();
  }
  void type_all(const std::vector<KeyStroke>& keys) {
    for (const KeyStroke& k : keys) type(k);
  }
  void type_escape() { type(KeyStroke{27, 1}); }

  // Called on every poll that finds the script used up.
  void think() {
    if (!plays) return;
    if (!started_) {
      started_ = true;
      set_escape_when_done(false);
      last_typed_ms_ = now_ms();
    }
    if (table_visible()) {
      table_turn();
      return;
    }
    if (falling_) watch_fall();
    const std::string score_text = text_codes(score_row(), 1, 13);
    if (score_text.find("Score") != std::string::npos && score_text != last_score_text_) {
      last_score_text_ = score_text;
      deal_seen(std::atol(score_text.c_str() + 7));
    }
    // A program that keeps polling long after the player went quiet is given
    // Escapes, so that a scenario always ends.
    if (now_ms() - last_typed_ms_ > quiet_limit_ms) set_escape_when_done(true);
  }

  void table_turn() {
    if (table_seen_ms < 0) {
      table_seen_ms = now_ms();
      type_all(keys_at_table);
    } else if (!after_table_typed_ && now_ms() - table_seen_ms >= 3000) {
      after_table_typed_ = true;
      type_all(keys_after_table);
      set_escape_when_done(true);
    }
  }

  void deal_seen(std::int32_t shown) {
    PieceRecord piece;
    piece.dealt_at_ms = now_ms();
    piece.score_shown = shown;
    piece.level_shown = text_codes(score_row() - 2, 1, 13);
    const Grid seen = read_well();
    Shape shape = have_next_ ? next_shape_ : box_from(seen, 1);
    next_shape_ = read_preview();
    have_next_ = true;
    piece.colour = shape_colour(shape);
    expected_score_ += points_of(piece.colour) + start_level;
    if (expected_score_ != shown) ++score_mismatches;
    expected_score_ = shown;  // follow the screen, so that one fault is counted once

    const int number = static_cast<int>(pieces.size()) + 1;
    int box_row = -1;
    if (shown_at(seen, shape, 1))
      box_row = 1;
    else if (shown_at(seen, shape, 0))
      box_row = 0;      // placed, but it could not move down
    if (box_row < 0) {  // not on screen: the placement failed and the game is over
      pieces.push_back(piece);
      return;
    }
    Grid landed = seen;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        if (shape[i][j] != 0) landed[box_row + i][4 + j] = 0;
    if (have_model_ && landed != model_) ++well_mismatches;

    if (box_row == 0) {
      model_ = landed;
      stamp(model_, shape, 0, 4);
      piece.rows_cleared = clear_rows(model_);
      have_model_ = true;
      accepted_moves += 1;
      pieces.push_back(piece);
      return;
    }
    if (number > pieces_to_play) {
      type_escape();
      pieces.push_back(piece);
      return;
    }
    auto extra = keys_before_piece.find(number);
    if (extra != keys_before_piece.end()) type_all(extra->second);
    if (late_drops.count(number) != 0) {
      // Nothing typed now: watch_fall drops the piece once it rests.
      falling_ = true;
      fall_landed_ = landed;
      fall_shape_ = shape;
      fall_row_ = 1;
      last_typed_ms_ = now_ms();
      pieces.push_back(piece);
      return;
    }
    play(landed, shape, piece);
    pieces.push_back(piece);
  }

  // Follows a falling piece down the screen; once nothing is free below it, drops it.
  void watch_fall() {
    const Grid seen = read_well();
    while (fall_row_ + 1 < well_rows_ && !shown_at(seen, fall_shape_, fall_row_) &&
           shown_at(seen, fall_shape_, fall_row_ + 1))
      ++fall_row_;
    if (fits(fall_landed_, fall_shape_, fall_row_ + 1, 4)) return;  // still falling
    falling_ = false;
    type(KeyStroke{0, 0x50});
    PieceRecord& piece = pieces.back();
    piece.played = true;
    piece.drop_rows = 0;
    model_ = fall_landed_;
    stamp(model_, fall_shape_, fall_row_, 4);
    piece.rows_cleared = clear_rows(model_);
    expected_score_ += start_level;
    accepted_moves += 1 + fall_row_;  // the placement and every row it fell
  }

  // Chooses the place, types its keys and brings the model up to date.
  void play(const Grid& landed, const Shape& shape, PieceRecord& piece) {
    int best_turns = 0, best_col = 4;
    double best_value = -1e18;
    if (style == Style::best_place) {
      Shape turned = shape;
      for (int turns = 0; turns < 4; ++turns) {
        if (turns > 0) {
          turned = turn(turned);
          if (!fits(landed, turned, 1, 4)) break;
        }
        for (const int dir : {-1, 1}) {
          for (int col = 4; fits(landed, turned, 1, col); col += dir) {
            const double value = value_of(landed, turned, col);
            if (value > best_value) {
              best_value = value;
              best_turns = turns;
              best_col = col;
            }
          }
        }
      }
    }
    Shape final_shape = shape;
    for (int t = 0; t < best_turns; ++t) {
      final_shape = turn(final_shape);
      type(KeyStroke{13, 0x1C});
    }
    for (int c = 4; c != best_col; c += best_col < 4 ? -1 : 1)
      type(KeyStroke{0, static_cast<std::uint8_t>(best_col < 4 ? 0x4B : 0x4D)});
    type(KeyStroke{0, 0x50});
    int row = 1;
    while (fits(landed, final_shape, row + 1, best_col)) ++row;
    piece.played = true;
    piece.drop_rows = row - 1;
    model_ = landed;
    stamp(model_, final_shape, row, best_col);
    piece.rows_cleared = clear_rows(model_);
    have_model_ = true;
    expected_score_ += start_level;
    accepted_moves += 2 + best_turns + std::abs(best_col - 4) + piece.drop_rows;
  }

  // How good the well is after the piece lands at `col`: few holes, low and even.
  double value_of(const Grid& landed, const Shape& shape, int col) const {
    Grid g = landed;
    int row = 1;
    while (fits(g, shape, row + 1, col)) ++row;
    stamp(g, shape, row, col);
    const int lines = clear_rows(g);
    int heights[well_cols] = {};
    int holes = 0;
    for (int k = 0; k < well_cols; ++k) {
      bool roof = false;
      for (int r = 0; r < well_rows_; ++r) {
        if (g[r][k] != 0) {
          if (!roof) heights[k] = well_rows_ - r;
          roof = true;
        } else if (roof) {
          ++holes;
        }
      }
    }
    int total = 0, bumps = 0;
    for (int k = 0; k < well_cols; ++k) {
      total += heights[k];
      if (k > 0) bumps += std::abs(heights[k] - heights[k - 1]);
    }
    // Holes weigh heavily: with pieces this small a covered hole is rarely opened again.
    return 0.76 * lines - 0.51 * total - 5.0 * holes - 0.18 * bumps;
  }

  // --- The rules as the player understands them ----------------------------
  static Shape turn(const Shape& old) {
    Shape s{};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) s[i][j] = old[2 - j][i];
    return s;
  }
  bool fits(const Grid& g, const Shape& s, int row, int col) const {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        if (s[i][j] == 0) continue;
        const int r = row + i, c = col + j;
        if (r < 0 || r >= well_rows_ || c < 0 || c >= well_cols || g[r][c] != 0) return false;
      }
    return true;
  }
  // True when the screen shows `shape` with its own colours in the box at (row, 4).
  bool shown_at(const Grid& seen, const Shape& s, int row) const {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        if (s[i][j] == 0) continue;
        if (row + i >= well_rows_ || seen[row + i][4 + j] != s[i][j]) return false;
      }
    return shape_colour(s) != 0;
  }
  static void stamp(Grid& g, const Shape& s, int row, int col) {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        if (s[i][j] != 0) g[row + i][col + j] = s[i][j];
  }
  int clear_rows(Grid& g) const {
    int cleared = 0;
    for (int r = well_rows_ - 1; r > 0;) {
      bool full = true;
      for (int k = 0; k < well_cols; ++k) full = full && g[r][k] != 0;
      if (!full) {
        --r;
        continue;
      }
      for (int k = r; k >= 1; --k) g[k] = g[k - 1];
      g[0] = {};
      ++cleared;
    }
    return cleared;
  }
  static int shape_colour(const Shape& s) {
    for (const auto& row : s)
      for (const int v : row)
        if (v != 0) return v;
    return 0;
  }

  // --- Reading the screen ---------------------------------------------------
  int score_row() const { return wide_ ? 13 : 8; }
  std::string text_codes(int row, int col, int count) const {
    std::string out;
    for (int c = col; c < col + count; ++c) out += static_cast<char>(char_at(row, c));
    return out;
  }
  bool table_visible() const { return attr_at(well_top_, wide_ ? well_left_ : 1) == 0x1E; }
  int cell_colour(int row, int col) const {
    return char_at(row, col) == 219 ? attr_at(row, col) : 0;
  }
  Grid read_well() const {
    Grid g{};
    for (int r = 0; r < well_rows_; ++r)
      for (int k = 0; k < well_cols; ++k)
        g[r][k] = cell_colour(well_top_ + r, well_left_ + cell_width_ * k);
    return g;
  }
  static Shape box_from(const Grid& g, int row) {
    Shape s{};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) s[i][j] = g[row + i][4 + j];
    return s;
  }
  Shape read_preview() const {
    Shape s{};
    const int top = wide_ ? 12 : 7;
    const int left = wide_ ? 70 : 30;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) s[i][j] = cell_colour(top + i, left + cell_width_ * j);
    return s;
  }

  bool wide_;
  int well_rows_, well_top_, well_left_, cell_width_;
  bool started_ = false;
  bool after_table_typed_ = false;
  long last_typed_ms_ = 0;
  std::string last_score_text_;
  bool have_next_ = false;
  Shape next_shape_{};
  bool falling_ = false;  // a late drop waits for its piece to rest
  Grid fall_landed_{};
  Shape fall_shape_{};
  int fall_row_ = 1;
  bool have_model_ = false;
  Grid model_{};
  std::int32_t expected_score_ = 0;
};

}  // namespace vornakel
