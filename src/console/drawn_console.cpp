#include "console/drawn_console.h"

#include <algorithm>

#include "console/code_page.h"
#include "console/colour_map.h"

namespace vornakel {

namespace {

// The expander of a writer that has no strings yet.
std::string unexpanded(const std::string& capability, int, int) { return capability; }

}  // namespace

GlyphTable utf8_glyphs() {
  GlyphTable glyphs{};
  for (int code = 1; code < 0xFF; ++code)
    glyphs[code] = term_cell(cp437_to_utf8(static_cast<std::uint8_t>(code)).c_str(), -1, -1);
  return glyphs;
}

DrawnConsole::DrawnConsole(int rows, int cols)
    : GridConsole(rows, cols), writer_(TerminalStrings{}, unexpanded) {
  frame_.reserve(8192);
}

void DrawnConsole::set_terminal(const TerminalStrings& strings, CapabilityExpander expand,
                                const CursorTexts& cursor, const GlyphTable& glyphs) {
  writer_ = FrameWriter(strings, expand);
  colours_ = strings.colours;
  for (int attr = 0; attr < 256; ++attr)
    colour_of_[static_cast<std::size_t>(attr)] =
        terminal_colour(static_cast<std::uint8_t>(attr), colours_);
  cursor_texts_ = cursor;
  glyphs_ = glyphs;
  shown_visible_ = -1;
  shown_style_ = CursorStyle::terminal_default;
  shaped_ = false;
  sleep_rule_ = SleepRule{};
}

void DrawnConsole::draw_at_size(int rows, int cols) {
  writer_.resize(rows, cols);
  // Beyond the console's cells (a window larger than the console) the
  // console's own blank shows, so the whole window is the game's, never the
  // terminal's own colours.
  want_.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols),
               term_cell_of(Cell{}));
  const int rows_shown = std::min(rows, grid_.rows());
  const int cols_shown = std::min(cols, grid_.cols());
  for (int r = 0; r < rows_shown; ++r)
    for (int c = 0; c < cols_shown; ++c)
      want_[static_cast<std::size_t>(r * cols + c)] = term_cell_of(grid_.at(r, c));
  dirty_first_row_ = dirty_first_col_ = 0;
  dirty_end_row_ = rows;
  dirty_end_col_ = cols;
  cursor_dirty_ = true;
  shown_visible_ = -1;
  drawing_ = true;
}

TermCell DrawnConsole::term_cell_of(const Cell& cell) const {
  TermCell out = glyphs_[cell.ch];
  if (colours_ >= 8) {
    const TerminalColour& colour = colour_of_[cell.attr];
    out.fg = static_cast<std::int8_t>(colour.fg);
    out.bg = static_cast<std::int8_t>(colour.bg);
    if (colour.bold) out.flags |= term_bold;
    return out;
  }
  // Without colours: what shows in its own background's colour (the empty
  // well's blocks) is a blank; a coloured background is reverse video, so bars
  // and panels stand out; a bright foreground is bold. A block is solid as it
  // is, whatever its colours, so pieces and walls stand out from the well.
  const int fg = cell.attr & 0x0F;
  const int bg = cell.attr >> 4;
  if (fg == bg) {
    out = TermCell{};
    if (bg != 0) out.flags = term_reverse;
    return out;
  }
  if (fg >= 8) out.flags |= term_bold;
  if (bg != 0 && cell.ch != 0xDB) out.flags |= term_reverse;
  return out;
}

void DrawnConsole::cells_written(CellGrid::Span span) {
  if (span.count <= 0) return;
  sleep_rule_.drew();
  if (!drawing_) return;
  const int cols = grid_.cols();
  const int term_rows = writer_.rows();
  const int term_cols = writer_.cols();
  const int first_row = span.first / cols;
  const int last_row = (span.first + span.count - 1) / cols;
  // Row by row: what lies beyond the terminal is left out.
  for (int row = first_row; row <= last_row && row < term_rows; ++row) {
    const int from = std::max(span.first, row * cols);
    const int to = std::min(span.first + span.count, row * cols + std::min(cols, term_cols));
    if (from >= to) continue;
    TermCell* out = &want_[static_cast<std::size_t>(row * term_cols + (from - row * cols))];
    for (int i = from; i < to; ++i) *out++ = term_cell_of(grid_.cell(i));
  }
  dirty_first_row_ = std::min(dirty_first_row_, first_row);
  dirty_end_row_ = std::max(dirty_end_row_, std::min(last_row + 1, term_rows));
  // A write within one row marks its columns; one that wraps, every column.
  const int first_col = first_row == last_row ? span.first % cols : 0;
  const int end_col = first_row == last_row ? (span.first + span.count - 1) % cols + 1 : cols;
  dirty_first_col_ = std::min(dirty_first_col_, first_col);
  dirty_end_col_ = std::max(dirty_end_col_, std::min(end_col, term_cols));
}

void DrawnConsole::cursor_changed() {
  cursor_dirty_ = true;
  sleep_rule_.drew();
}

void DrawnConsole::append_cursor(std::string& out) {
  cursor_dirty_ = false;
  if (cursor_.attr == -1) {
    if (shown_visible_ != 0) out += cursor_texts_.hide;
    shown_visible_ = 0;
    return;
  }
  writer_.move_cursor(std::min(cursor_row_, writer_.rows() - 1),
                      std::min(cursor_col_, writer_.cols() - 1), out);
  if (shown_visible_ != 1) {
    out += cursor_texts_.show;
    shown_visible_ = 1;
    // The Linux console's cnorm sets its default shape as well.
    if (cursor_texts_.shapes == ShapeProtocol::linux_console)
      shown_style_ = CursorStyle::terminal_default;
  }
  const CursorStyle style = cursor_style(cursor_);
  if (shown_style_ == style) return;
  const std::string shape = cursor_shape_sequence(style, cursor_texts_.shapes);
  out += shape;
  shown_style_ = style;
  if (!shape.empty() && style != CursorStyle::terminal_default && !shaped_) {
    shaped_ = true;
    cursor_shaped();
  }
}

void DrawnConsole::refresh(std::string_view tail) {
  if (!drawing_) return;
  frame_.clear();
  open_frame(frame_);
  const bool dirty = dirty_first_row_ < dirty_end_row_ && dirty_first_col_ < dirty_end_col_;
  if (frame_.empty() && !dirty && !cursor_dirty_ && tail.empty()) return;
  // A hidden cursor is hidden before the frame, so it is never seen wandering.
  if (cursor_.attr == -1 && shown_visible_ != 0) {
    frame_ += cursor_texts_.hide;
    shown_visible_ = 0;
  }
  if (dirty)
    writer_.render(want_, frame_, dirty_first_row_, dirty_end_row_, dirty_first_col_,
                   dirty_end_col_);
  dirty_first_row_ = writer_.rows();
  dirty_end_row_ = 0;
  dirty_first_col_ = writer_.cols();
  dirty_end_col_ = 0;
  append_cursor(frame_);
  frame_ += tail;
  if (!frame_.empty()) send(frame_);
}

void DrawnConsole::sleep_ms(int ms) {
  if (hold_while_away()) {
    refresh();
    return;
  }
  const long long now = steady_ns();
  // A key that already waits is read by nobody during this sleep (the program
  // sleeps without polling only in its pause after a game), so only a key that
  // arrives ends it early; otherwise the pause would spin. An ending program
  // reads no keys at all.
  const bool key_ends_it = !key_waiting() && !ending();
  const long long tick_step_ns = console_tick_step_ms() * 1'000'000LL;
  const long long length = sleep_rule_.next_sleep_ns(ms, now, wall_ns(), tick_step_ns);
  // A sleep skipped after drawing is no wait: what was drawn goes out with the
  // next sleep's frame (that one is never skipped), so a wake-up writes once.
  if (length > 0) refresh();
  wait(now, length, key_ends_it);
}

void DrawnConsole::quiet_until(const TimeOfDay& t) {
  sleep_rule_.quiet_until(steady_ns() + ns_until_time_of_day(day_ns(), hundredths_of_day(t)));
}

void DrawnConsole::wait_for_key(const TimeOfDay* until) {
  sleep_rule_.waits_until(
      until == nullptr ? no_deadline
                       : steady_ns() + ns_until_time_of_day(day_ns(), hundredths_of_day(*until)));
}

TimeOfDay DrawnConsole::time_of_day() {
  return time_of_day_at(static_cast<int>(day_ns() / 10'000'000));
}

}  // namespace vornakel
