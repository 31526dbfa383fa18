#include "console/frame_writer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "console/colour_map.h"

namespace vornakel {

namespace {

// A plain blank: its foreground and boldness do not show.
bool is_blank(const TermCell& cell) {
  return cell.length == 1 && cell.text[0] == ' ' &&
         (cell.flags & (term_reverse | term_line_drawing)) == 0;
}

// What a cell of a freshly cleared screen shows.
TermCell cleared_cell(int bg) {
  TermCell cell;
  cell.bg = static_cast<std::int8_t>(bg);
  return cell;
}

// The full block as UTF-8 (U+2588).
constexpr char full_block_utf8[] = "\xE2\x96\x88";

// True when `a` and `b` are written with the same attributes: a blank needs
// only its background (and no reverse video or line-drawing set).
bool same_pen(const TermCell& a, const TermCell& b) {
  constexpr std::uint8_t looks = term_bold | term_reverse | term_line_drawing;
  const bool a_blank = is_blank(a), b_blank = is_blank(b);
  if (a.bg != b.bg) return false;
  if (a_blank && b_blank) return true;
  if (a_blank) return (b.flags & (term_reverse | term_line_drawing)) == 0;
  if (b_blank) return (a.flags & (term_reverse | term_line_drawing)) == 0;
  return a.fg == b.fg && (a.flags & looks) == (b.flags & looks);
}

// Most changed cells of a frame for which the order grouped by pens is tried
// (the try costs the cells times their pens): more than a game's whole screen.
constexpr std::size_t most_changes_grouped = 8192;

// Longest run of single-step moves worth weighing against the counted move.
constexpr int longest_step_run = 8;

// The cell as eight bytes, compared in one step.
std::uint64_t cell_bits(const TermCell& cell) {
  static_assert(sizeof(TermCell) == sizeof(std::uint64_t));
  std::uint64_t bits;
  std::memcpy(&bits, &cell, sizeof bits);
  return bits;
}

}  // namespace

TermCell term_cell(const char* text, int fg, int bg, std::uint8_t flags) {
  TermCell cell;
  const std::size_t n = std::min<std::size_t>(std::strlen(text), 4);
  cell.text = {0, 0, 0, 0};
  std::memcpy(cell.text.data(), text, n);
  cell.length = static_cast<std::uint8_t>(n);
  cell.fg = static_cast<std::int8_t>(fg);
  cell.bg = static_cast<std::int8_t>(bg);
  cell.flags = flags;
  if (std::strcmp(text, full_block_utf8) == 0) cell.flags |= term_solid;
  return cell;
}

const char* missing_capability(const TerminalStrings& strings) {
  if (strings.cup.empty()) return "cup";
  if (strings.clear.empty()) return "clear";
  const bool has_attributes = !strings.bold.empty() || !strings.rev.empty() ||
                              !strings.setaf.empty() || !strings.setab.empty();
  if (has_attributes && strings.sgr0.empty()) return "sgr0";
  if (!strings.smacs.empty() && strings.rmacs.empty()) return "rmacs";
  return nullptr;
}

FrameWriter::FrameWriter(const TerminalStrings& strings, CapabilityExpander expand)
    : strings_(strings),
      expand_(expand),
      cup_(strings.cup, 2, expand),
      cuf_(strings.cuf, 1, expand),
      cub_(strings.cub, 1, expand),
      cud_(strings.cud, 1, expand),
      cuu_(strings.cuu, 1, expand) {
  // The capabilities without parameters are used as they are: padding goes now.
  for (std::string* s : {&strings_.cuf1, &strings_.cub1, &strings_.cud1, &strings_.cuu1,
                         &strings_.cr, &strings_.clear, &strings_.op, &strings_.sgr0,
                         &strings_.bold, &strings_.rev, &strings_.smacs, &strings_.rmacs})
    *s = strip_padding(*s);
  // Where sgr0 does not also leave the line-drawing set, it stays as it was.
  sgr0_ends_line_drawing_ =
      !strings_.rmacs.empty() && strings_.sgr0.find(strings_.rmacs) != std::string::npos;
  for (int colour = 0; colour < 16; ++colour) {
    const auto at = static_cast<std::size_t>(colour);
    if (!strings_.setaf.empty())
      setaf_ready_[at] = strip_padding(expand_(strings_.setaf, colour, 0));
    if (!strings_.setab.empty())
      setab_ready_[at] = strip_padding(expand_(strings_.setab, colour, 0));
  }
}

void FrameWriter::resize(int rows, int cols) {
  rows_ = std::max(rows, 0);
  cols_ = std::max(cols, 0);
  shown_.assign(static_cast<std::size_t>(rows_) * static_cast<std::size_t>(cols_), TermCell{});
  forget();
}

void FrameWriter::forget() {
  screen_known_ = false;
  cursor_known_ = false;
  pen_ = Pen{};
}

void FrameWriter::append_colour(std::string& out, bool foreground, int colour) {
  if (colour >= 0 && colour < 16) {
    out += (foreground ? setaf_ready_ : setab_ready_)[static_cast<std::size_t>(colour)];
    return;
  }
  const std::string& capability = foreground ? strings_.setaf : strings_.setab;
  if (!capability.empty()) out += strip_padding(expand_(capability, colour, 0));
}

FrameWriter::Motion FrameWriter::cheaper(const CapabilityTemplate& counted, const std::string& step,
                                         int n) {
  const std::size_t counted_cost = counted.size(n);
  const std::size_t steps_cost = step.size() * static_cast<std::size_t>(n);
  if (step.empty() || n > longest_step_run || (!counted.empty() && steps_cost >= counted_cost))
    return counted.empty() ? Motion{} : Motion{Motion::counted, counted_cost};
  return Motion{Motion::steps, steps_cost};
}

std::size_t FrameWriter::overwrite_cost(int row, int from, int to, std::size_t limit) const {
  if (!screen_known_ || !pen_.known) return limit;
  std::size_t cost = 0;
  for (int col = from; col < to && cost < limit; ++col) {
    const TermCell& s = shown_[static_cast<std::size_t>(row * cols_ + col)];
    // Written again with the pen as it is, the cell must look exactly the same.
    if (s.bg != pen_.bg) return limit;
    if ((s.flags & (term_reverse | term_line_drawing)) !=
        (pen_.flags & (term_reverse | term_line_drawing)))
      return limit;
    if (!is_blank(s) && (s.fg != pen_.fg || (s.flags & term_bold) != (pen_.flags & term_bold)))
      return limit;
    cost += s.length;
  }
  return std::min(cost, limit);
}

FrameWriter::Motion FrameWriter::horizontal(int row, int from, int to) const {
  if (from == to) return Motion{Motion::counted, 0};
  const int n = std::abs(to - from);
  if (to < from) return cheaper(cub_, strings_.cub1, n);
  Motion best = cheaper(cuf_, strings_.cuf1, n);
  const std::size_t limit = best.way == Motion::none ? SIZE_MAX : best.cost;
  const std::size_t over = overwrite_cost(row, from, to, limit);
  if (over < limit) best = Motion{Motion::overwrite, over};
  return best;
}

FrameWriter::Motion FrameWriter::vertical(int from, int to) const {
  if (from == to) return Motion{Motion::counted, 0};
  const int n = std::abs(to - from);
  return to > from ? cheaper(cud_, strings_.cud1, n) : cheaper(cuu_, strings_.cuu1, n);
}

void FrameWriter::append_horizontal(const Motion& motion, int row, int from, int to,
                                    std::string& out) const {
  if (from == to) return;
  const int n = std::abs(to - from);
  if (motion.way == Motion::counted) {
    (to > from ? cuf_ : cub_).append(out, n);
  } else if (motion.way == Motion::steps) {
    for (int i = 0; i < n; ++i) out += to > from ? strings_.cuf1 : strings_.cub1;
  } else if (motion.way == Motion::overwrite) {
    for (int col = from; col < to; ++col) {
      const TermCell& s = shown_[static_cast<std::size_t>(row * cols_ + col)];
      out.append(s.text.data(), s.length);
    }
  }
}

void FrameWriter::append_vertical(const Motion& motion, int from, int to, std::string& out) const {
  if (from == to) return;
  const int n = std::abs(to - from);
  if (motion.way == Motion::counted)
    (to > from ? cud_ : cuu_).append(out, n);
  else if (motion.way == Motion::steps)
    for (int i = 0; i < n; ++i) out += to > from ? strings_.cud1 : strings_.cuu1;
}

void FrameWriter::move_cursor(int row, int col, std::string& out) {
  row = std::clamp(row, 0, std::max(rows_ - 1, 0));
  col = std::clamp(col, 0, std::max(cols_ - 1, 0));
  if (cursor_known_ && cursor_row_ == row && cursor_col_ == col) return;
  // The ways there, each weighed by its bytes: the absolute place, down or up
  // and then along the row, or to the row's start first.
  enum class Route { none, place, along, from_start } route = Route::none;
  std::size_t best = SIZE_MAX;
  if (!cup_.empty()) {
    best = cup_.size(row, col);
    route = Route::place;
  }
  Motion along_v, along_h, start_v, start_h;
  if (cursor_known_) {
    along_v = vertical(cursor_row_, row);
    along_h = horizontal(row, cursor_col_, col);
    if (along_v.way != Motion::none && along_h.way != Motion::none &&
        along_v.cost + along_h.cost < best) {
      best = along_v.cost + along_h.cost;
      route = Route::along;
    }
    if (!strings_.cr.empty() && col < cursor_col_) {
      start_v = along_v;  // the same rows to cross
      start_h = horizontal(row, 0, col);
      const std::size_t cost = strings_.cr.size() + start_v.cost + start_h.cost;
      if (start_v.way != Motion::none && start_h.way != Motion::none && cost < best) {
        best = cost;
        route = Route::from_start;
      }
    }
  }
  switch (route) {
    case Route::none:
      return;
    case Route::place:
      cup_.append(out, row, col);
      break;
    case Route::along:
      append_vertical(along_v, cursor_row_, row, out);
      append_horizontal(along_h, row, cursor_col_, col, out);
      break;
    case Route::from_start:
      out += strings_.cr;
      append_vertical(start_v, cursor_row_, row, out);
      append_horizontal(start_h, row, 0, col, out);
      break;
  }
  cursor_row_ = row;
  cursor_col_ = col;
  cursor_known_ = true;
}

void FrameWriter::reset_attributes(std::string& out) {
  if (pen_.known && pen_.fg == -1 && pen_.bg == -1 && pen_.flags == 0) return;
  out += strings_.sgr0;
  // Where sgr0 does not also leave the line-drawing set, the set stays as it was.
  const std::uint8_t line_drawing = pen_.known ? pen_.flags & term_line_drawing : 0;
  pen_ = Pen{};
  pen_.known = true;
  if (!sgr0_ends_line_drawing_) pen_.flags = line_drawing;
}

void FrameWriter::set_pen(const TermCell& cell, std::string& out) {
  const bool blank = is_blank(cell);
  constexpr std::uint8_t looks = term_bold | term_reverse;
  // A blank shows neither its foreground nor bold: whatever the pen has will do.
  const std::uint8_t wanted =
      blank ? static_cast<std::uint8_t>((cell.flags & term_reverse) | (pen_.flags & term_bold))
            : static_cast<std::uint8_t>(cell.flags & looks);
  // Bold and reverse video go off only all together.
  if (!pen_.known || (pen_.flags & looks & ~wanted) != 0) reset_attributes(out);
  const bool fg_matters = !blank;
  // The terminal's own colours come back only through op, which sets both, or
  // where it has none through sgr0 (bold and reverse video are put back below).
  if ((fg_matters && cell.fg < 0 && pen_.fg >= 0) || (cell.bg < 0 && pen_.bg >= 0)) {
    if (!strings_.op.empty()) {
      out += strings_.op;
      pen_.fg = pen_.bg = -1;
    } else {
      reset_attributes(out);
    }
  }
  if ((wanted & term_bold) && !(pen_.flags & term_bold)) {
    out += strings_.bold;
    pen_.flags |= term_bold;
  }
  if ((wanted & term_reverse) && !(pen_.flags & term_reverse)) {
    out += strings_.rev;
    pen_.flags |= term_reverse;
  }
  if (fg_matters && cell.fg >= 0 && cell.fg != pen_.fg) {
    append_colour(out, true, cell.fg);
    pen_.fg = cell.fg;
  }
  if (cell.bg >= 0 && cell.bg != pen_.bg) {
    append_colour(out, false, cell.bg);
    pen_.bg = cell.bg;
  }
  const std::uint8_t line_drawing = cell.flags & term_line_drawing;
  if (line_drawing != (pen_.flags & term_line_drawing)) {
    out += line_drawing ? strings_.smacs : strings_.rmacs;
    pen_.flags = static_cast<std::uint8_t>((pen_.flags & ~term_line_drawing) | line_drawing);
  }
}

bool FrameWriter::pen_fits(const TermCell& cell) const {
  if (!pen_.known) return false;
  // The pen as a cell that shows its foreground.
  TermCell pen;
  pen.text[0] = 'x';
  pen.fg = static_cast<std::int8_t>(pen_.fg);
  pen.bg = static_cast<std::int8_t>(pen_.bg);
  pen.flags = pen_.flags;
  return same_pen(cell, pen);
}

void FrameWriter::put_cell(int row, int col, const TermCell& cell, std::string& out) {
  move_cursor(row, col, out);
  set_pen(cell, out);
  out.append(cell.text.data(), cell.length);
  // What the terminal now shows there, with the pen's real colours.
  TermCell& shown = shown_[static_cast<std::size_t>(row * cols_ + col)];
  if (logging_) shown_before_.push_back(Change{row * cols_ + col, shown});
  shown = cell;
  shown.fg = static_cast<std::int8_t>(pen_.fg);
  shown.bg = static_cast<std::int8_t>(pen_.bg);
  shown.flags = pen_.flags;
  if (col + 1 < cols_) {
    cursor_col_ = col + 1;
  } else {
    // At the margin the terminal either wraps or waits to: nowhere to count from.
    cursor_known_ = false;
  }
}

TermCell FrameWriter::sent_form(const TermCell& want) const {
  if ((want.flags & term_solid) == 0) return want;
  TermCell sent = want;
  sent.flags = static_cast<std::uint8_t>(want.flags & ~term_solid);
  // Bold may brighten the foreground and reverse video swaps the colours: such a
  // block stays a glyph, as one in a colour no background shows.
  if (!strings_.solid_blocks || (want.flags & (term_bold | term_reverse)) != 0 ||
      !background_shows(want.fg, strings_.colours))
    return sent;
  sent.text = {' ', 0, 0, 0};
  sent.length = 1;
  sent.bg = want.fg;
  sent.flags = 0;
  return sent;
}

bool FrameWriter::looks_right(int index, const TermCell& want) const {
  const TermCell& s = shown_[static_cast<std::size_t>(index)];
  // A blank shows only its background (and reverse video, which is_blank rules out).
  return cell_bits(s) == cell_bits(want) || (is_blank(s) && is_blank(want) && s.bg == want.bg);
}

void FrameWriter::render(const std::vector<TermCell>& want, std::string& out, int first_row,
                         int end_row, int first_col, int end_col) {
  if (rows_ == 0 || cols_ == 0 || want.size() < shown_.size()) return;
  if (!screen_known_) {
    // A clear in the background most blanks have (where clearing fills with the
    // current background) leaves the fewest cells to draw.
    reset_attributes(out);
    int fill = -1;
    if (strings_.back_colour_erase && !strings_.setab.empty()) {
      int count[17] = {};
      for (const TermCell& cell : want)
        if (is_blank(cell) && cell.bg >= -1 && cell.bg < 16) ++count[cell.bg + 1];
      fill = static_cast<int>(std::max_element(count, count + 17) - count) - 1;
      if (fill >= 0) {
        append_colour(out, false, fill);
        pen_.bg = fill;
      }
    }
    out += strings_.clear;
    std::fill(shown_.begin(), shown_.end(), cleared_cell(fill));
    screen_known_ = true;
    cursor_row_ = cursor_col_ = 0;
    cursor_known_ = true;
    first_row = first_col = 0;
    end_row = rows_;
    end_col = cols_;
  }
  first_row = std::max(first_row, 0);
  end_row = std::min(end_row, rows_);
  first_col = std::max(first_col, 0);
  end_col = std::min(end_col, cols_);
  // A terminal that wraps at once at its last column would scroll after the
  // bottom right cell: that one cell is left alone there.
  const bool skip_corner = strings_.auto_margins && !strings_.eats_newline;
  for (int row = first_row; row < end_row; ++row) {
    for (int col = first_col; col < end_col; ++col) {
      const int index = row * cols_ + col;
      const TermCell cell = sent_form(want[static_cast<std::size_t>(index)]);
      if (looks_right(index, cell)) continue;
      if (skip_corner && row == rows_ - 1 && col == cols_ - 1) continue;
      changes_.push_back(Change{index, cell});
    }
  }
  // One way of writing them where the order cannot matter (a single pen) or
  // trying cost too much; else the cheaper of two, each tried with its bytes
  // and shown cells taken back after.
  const bool one_pen = std::all_of(changes_.begin(), changes_.end(), [&](const Change& change) {
    return same_pen(change.cell, changes_.front().cell);
  });
  if (one_pen || changes_.size() > most_changes_grouped) {
    put_in_reading_order(out);
  } else {
    const Undo start = undo_point();
    logging_ = true;
    tried_.clear();
    put_in_reading_order(tried_);
    const std::size_t reading_cost = tried_.size();
    undo_to(start);
    tried_.clear();
    put_grouped_by_pen(tried_);
    logging_ = false;
    shown_before_.clear();
    if (tried_.size() <= reading_cost) {
      out += tried_;
    } else {
      logging_ = true;
      undo_to(start);
      logging_ = false;
      put_in_reading_order(out);
    }
  }
  changes_.clear();
}

void FrameWriter::undo_to(const Undo& point) {
  for (auto it = shown_before_.rbegin(); it != shown_before_.rend(); ++it)
    shown_[static_cast<std::size_t>(it->index)] = it->cell;
  shown_before_.clear();
  pen_ = point.pen;
  cursor_row_ = point.cursor_row;
  cursor_col_ = point.cursor_col;
  cursor_known_ = point.cursor_known;
}

void FrameWriter::put_in_reading_order(std::string& out) {
  for (const Change& change : changes_)
    put_cell(change.index / cols_, change.index % cols_, change.cell, out);
}

void FrameWriter::put_grouped_by_pen(std::string& out) {
  written_.assign(changes_.size(), false);
  std::size_t left = changes_.size();
  while (left > 0) {
    // The first cell the pen fits as it is leads; else the first one left.
    std::size_t lead = changes_.size();
    for (std::size_t i = 0; i < changes_.size() && lead == changes_.size(); ++i)
      if (!written_[i] && pen_fits(changes_[i].cell)) lead = i;
    if (lead == changes_.size())
      for (std::size_t i = 0; i < changes_.size() && lead == changes_.size(); ++i)
        if (!written_[i]) lead = i;
    put_cell(changes_[lead].index / cols_, changes_[lead].index % cols_, changes_[lead].cell, out);
    written_[lead] = true;
    --left;
    // Then, in reading order, every cell left that the pen now fits.
    for (std::size_t i = lead + 1; i < changes_.size(); ++i) {
      if (written_[i] || !pen_fits(changes_[i].cell)) continue;
      put_cell(changes_[i].index / cols_, changes_[i].index % cols_, changes_[i].cell, out);
      written_[i] = true;
      --left;
    }
  }
}

}  // namespace vornakel
