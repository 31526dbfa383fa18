#include "console/frame_writer.h"

#include <algorithm>
#include <cstring>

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

// Longest run of single-step moves worth weighing against the counted move.
constexpr int longest_step_run = 8;

// The shorter of the `counted` move and `n` single steps (a run of at most
// longest_step_run), the counted one when they tie; empty when the terminal has neither.
std::string cheaper_motion(const std::string& counted, const std::string& step, int n) {
  if (step.empty() || n > longest_step_run ||
      (!counted.empty() && step.size() * static_cast<std::size_t>(n) >= counted.size()))
    return counted;
  std::string steps;
  for (int i = 0; i < n; ++i) steps += step;
  return steps;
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
  return cell;
}

std::string strip_padding(const std::string& capability) {
  std::string out;
  out.reserve(capability.size());
  for (std::size_t i = 0; i < capability.size(); ++i) {
    if (capability[i] == '$' && i + 1 < capability.size() && capability[i + 1] == '<') {
      const std::size_t close = capability.find('>', i);
      if (close != std::string::npos) {
        i = close;
        continue;
      }
    }
    out += capability[i];
  }
  return out;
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
    : strings_(strings), expand_(expand) {
  // The capabilities without parameters are used as they are: padding goes now.
  for (std::string* s : {&strings_.cuf1, &strings_.cub1, &strings_.cud1, &strings_.cuu1,
                         &strings_.cr, &strings_.clear, &strings_.op, &strings_.sgr0,
                         &strings_.bold, &strings_.rev, &strings_.smacs, &strings_.rmacs})
    *s = strip_padding(*s);
  // Where sgr0 does not also leave the line-drawing set, it stays as it was.
  sgr0_ends_line_drawing_ =
      !strings_.rmacs.empty() && strings_.sgr0.find(strings_.rmacs) != std::string::npos;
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

const std::string& FrameWriter::expanded(std::vector<std::string>& cache,
                                         const std::string& capability, int n) {
  const auto at = static_cast<std::size_t>(n);
  if (cache.size() <= at) cache.resize(at + 1);
  if (cache[at].empty() && !capability.empty())
    cache[at] = strip_padding(expand_(capability, n, 0));
  return cache[at];
}

bool FrameWriter::overwrite_motion(int row, int from, int to, std::string& out) const {
  if (!screen_known_ || !pen_.known) return false;
  std::string run;
  for (int col = from; col < to; ++col) {
    const TermCell& s = shown_[static_cast<std::size_t>(row * cols_ + col)];
    // Written again with the pen as it is, the cell must look exactly the same.
    if (s.bg != pen_.bg) return false;
    if ((s.flags & (term_reverse | term_line_drawing)) !=
        (pen_.flags & (term_reverse | term_line_drawing)))
      return false;
    if (!is_blank(s) && (s.fg != pen_.fg || (s.flags & term_bold) != (pen_.flags & term_bold)))
      return false;
    run.append(s.text.data(), s.length);
  }
  out += run;
  return true;
}

void FrameWriter::horizontal(int row, int from, int to, std::string& out, bool& ok) {
  ok = true;
  if (from == to) return;
  const int n = std::abs(to - from);
  std::string best = to > from
                         ? cheaper_motion(expanded(cuf_cache_, strings_.cuf, n), strings_.cuf1, n)
                         : cheaper_motion(expanded(cub_cache_, strings_.cub, n), strings_.cub1, n);
  if (to > from) {
    std::string over;
    if (overwrite_motion(row, from, to, over) && (best.empty() || over.size() < best.size()))
      best = over;
  }
  ok = !best.empty();
  out += best;
}

void FrameWriter::vertical(int from, int to, std::string& out, bool& ok) {
  ok = true;
  if (from == to) return;
  const int n = std::abs(to - from);
  const std::string best =
      to > from ? cheaper_motion(expanded(cud_cache_, strings_.cud, n), strings_.cud1, n)
                : cheaper_motion(expanded(cuu_cache_, strings_.cuu, n), strings_.cuu1, n);
  ok = !best.empty();
  out += best;
}

void FrameWriter::move_cursor(int row, int col, std::string& out) {
  row = std::clamp(row, 0, std::max(rows_ - 1, 0));
  col = std::clamp(col, 0, std::max(cols_ - 1, 0));
  if (cursor_known_ && cursor_row_ == row && cursor_col_ == col) return;
  std::string best;
  bool found = false;
  if (!strings_.cup.empty()) {
    best = strip_padding(expand_(strings_.cup, row, col));
    found = true;
  }
  const auto consider = [&](const std::string& candidate) {
    if (!found || candidate.size() < best.size()) {
      best = candidate;
      found = true;
    }
  };
  if (cursor_known_) {
    // Down or up, then along the row.
    std::string path;
    bool ok_v = false, ok_h = false;
    vertical(cursor_row_, row, path, ok_v);
    if (ok_v) horizontal(row, cursor_col_, col, path, ok_h);
    if (ok_v && ok_h) consider(path);
    // To the row's start, then down or up and along.
    if (!strings_.cr.empty() && col < cursor_col_) {
      path = strings_.cr;
      vertical(cursor_row_, row, path, ok_v);
      if (ok_v) horizontal(row, 0, col, path, ok_h);
      if (ok_v && ok_h) consider(path);
    }
  }
  if (!found) return;
  out += best;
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
    out += expanded(setaf_cache_, strings_.setaf, cell.fg);
    pen_.fg = cell.fg;
  }
  if (cell.bg >= 0 && cell.bg != pen_.bg) {
    out += expanded(setab_cache_, strings_.setab, cell.bg);
    pen_.bg = cell.bg;
  }
  const std::uint8_t line_drawing = cell.flags & term_line_drawing;
  if (line_drawing != (pen_.flags & term_line_drawing)) {
    out += line_drawing ? strings_.smacs : strings_.rmacs;
    pen_.flags = static_cast<std::uint8_t>((pen_.flags & ~term_line_drawing) | line_drawing);
  }
}

void FrameWriter::put_cell(int row, int col, const TermCell& cell, std::string& out) {
  move_cursor(row, col, out);
  set_pen(cell, out);
  out.append(cell.text.data(), cell.length);
  // What the terminal now shows there, with the pen's real colours.
  TermCell& shown = shown_[static_cast<std::size_t>(row * cols_ + col)];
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

bool FrameWriter::looks_right(int index, const TermCell& want) const {
  const TermCell& s = shown_[static_cast<std::size_t>(index)];
  // A blank shows only its background (and reverse video, which is_blank rules out).
  return s == want || (is_blank(s) && is_blank(want) && s.bg == want.bg);
}

void FrameWriter::render(const std::vector<TermCell>& want, std::string& out, int first_row,
                         int end_row) {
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
        out += expanded(setab_cache_, strings_.setab, fill);
        pen_.bg = fill;
      }
    }
    out += strings_.clear;
    std::fill(shown_.begin(), shown_.end(), cleared_cell(fill));
    screen_known_ = true;
    cursor_row_ = cursor_col_ = 0;
    cursor_known_ = true;
    first_row = 0;
    end_row = rows_;
  }
  first_row = std::max(first_row, 0);
  end_row = std::min(end_row, rows_);
  // A terminal that wraps at once at its last column would scroll after the
  // bottom right cell: that one cell is left alone there.
  const bool skip_corner = strings_.auto_margins && !strings_.eats_newline;
  for (int row = first_row; row < end_row; ++row) {
    for (int col = 0; col < cols_; ++col) {
      const int index = row * cols_ + col;
      if (looks_right(index, want[static_cast<std::size_t>(index)])) continue;
      if (skip_corner && row == rows_ - 1 && col == cols_ - 1) continue;
      put_cell(row, col, want[static_cast<std::size_t>(index)], out);
    }
  }
}

}  // namespace vornakel
