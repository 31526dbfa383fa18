// The one-line field editor: the buffer is kept exactly `width` characters
// long, the cursor offset runs from 0 to width (width meaning just behind the
// last cell), and every key the editor does not handle ends the edit.

#include "textui/line_editor.h"

#include "input/beeper.h"
#include "screen/text_screen.h"

namespace vornakel {

namespace {

LineEditorState editor;

constexpr char blank = ' ';

// The field being edited: its place on screen and the caller's buffer.
struct Field {
  std::int32_t row;    // screen row of the first cell
  std::int32_t col;    // screen column of the first cell
  std::int32_t width;  // number of cells
  char* text;          // exactly `width` characters and a zero byte
};

// Writes the whole field again from its first cell.
void field_redraw(const Field& field) {
  goto_rc(field.row, field.col);
  put_text(field.text);
}

// Cell `p` holds a blank; cell `width` is the terminator and counts as a non-blank.
bool field_blank_at(const Field& field, std::int32_t p) { return field.text[p] == blank; }

// Blanks the field's buffer from the end of its text on and cuts it to the width.
// The text's end is looked for only within the field, so a caller's buffer of
// width + 1 bytes is never read past its end.
void field_pad(const Field& field) {
  std::int32_t length = 0;
  while (length < field.width && field.text[length] != '\0') ++length;
  for (std::int32_t i = length; i < field.width; ++i) field.text[i] = blank;
  field.text[field.width] = '\0';
}

// Shows the cursor shape that goes with the current mode.
void show_mode_cursor() { set_cursor_shape(editor.insert_mode ? CURSOR_BLOCK : CURSOR_LINE); }

// A typed character at offset p; answers false when it is refused.
bool type_char(const Field& field, std::int32_t& p, KeyCode key) {
  const std::int32_t w = field.width;
  if (p >= w) return false;
  if (editor.insert_mode) {
    if (!field_blank_at(field, w - 1)) return false;
    for (std::int32_t i = w - 1; i > p; --i) field.text[i] = field.text[i - 1];
  }
  put_char(key);
  field.text[p] = static_cast<char>(key);
  ++p;
  if (editor.insert_mode) field_redraw(field);
  return true;
}

// Takes out the cell `p`: the cells behind it move one place left, the last becomes blank.
void remove_cell(const Field& field, std::int32_t p) {
  for (std::int32_t i = p + 1; i < field.width; ++i) field.text[i - 1] = field.text[i];
  field.text[field.width - 1] = blank;
  field_redraw(field);
}

// Just behind the last non-blank, but no further than the last cell; the first cell when blank.
std::int32_t end_offset(const Field& field) {
  std::int32_t q = field.width - 1;
  while (q > 0 && field_blank_at(field, q)) --q;
  if (!field_blank_at(field, q) && q < field.width - 1) ++q;
  return q;
}

// The start of the previous word; where it was when there is none before the cursor's word.
std::int32_t previous_word(const Field& field, std::int32_t p) {
  const std::int32_t start = p;
  while (p > 0 && !field_blank_at(field, p)) --p;
  while (p > 0 && field_blank_at(field, p)) --p;
  if (p == 0) return start;
  while (p > 0 && !field_blank_at(field, p)) --p;
  if (field_blank_at(field, p)) ++p;
  return p;
}

// The start of the next word; where it was when no word follows.
std::int32_t next_word(const Field& field, std::int32_t p) {
  const std::int32_t start = p;
  while (p < field.width && !field_blank_at(field, p)) ++p;
  while (p < field.width && field_blank_at(field, p)) ++p;
  return p == field.width ? start : p;
}

// Blanks the cells from p to the end, in the buffer and on screen; p stays.
void clear_to_end(const Field& field, std::int32_t p) {
  goto_rc(field.row, field.col + p);
  for (std::int32_t i = p; i < field.width; ++i) {
    field.text[i] = blank;
    put_char(blank);
  }
}

}  // namespace

const LineEditorState& line_editor() { return editor; }

void reset_line_editor() { editor = LineEditorState{}; }

void set_insert_mode(std::int32_t on) { editor.insert_mode = on; }

KeyCode edit_line(std::int32_t row, std::int32_t col, std::int32_t width, std::uint32_t attr,
                  char* buffer) {
  GELUID geluid;
  const Field field{row, col, width, buffer};
  field_pad(field);
  goto_rc(row, col);
  set_attr(attr);
  put_text(buffer);
  std::int32_t p = 0;
  show_mode_cursor();

  KeyCode key = key_none;
  for (bool editing = true; editing;) {
    goto_rc(row, col + p);
    key = wait_key();
    bool refused = false;
    if (key >= 32 && key <= 255) {
      refused = !type_char(field, p, key);
    } else {
      switch (key) {
        case key_backspace:
          refused = p == 0;
          if (!refused) remove_cell(field, --p);
          break;
        case key_home:
          p = 0;
          break;
        case key_left:
          refused = p == 0;
          if (!refused) --p;
          break;
        case key_right:
          // The arrow never takes the cursor behind the last cell.
          refused = p >= width - 1;
          if (!refused) ++p;
          break;
        case key_end:
          p = end_offset(field);
          break;
        case key_insert:
          editor.insert_mode = !editor.insert_mode;
          show_mode_cursor();
          break;
        case key_delete:
          refused = p == width;
          if (!refused) remove_cell(field, p);
          break;
        case key_ctrl_delete:
          clear_to_end(field, p);
          break;
        case key_alt_left:
          p = previous_word(field, p);
          break;
        case key_alt_right:
          p = next_word(field, p);
          break;
        default:
          editing = false;
          break;
      }
    }
    // Refused keys beep whatever the game's sound switch says.
    if (refused) geluid.play();
  }

  set_cursor_shape(CURSOR_HIDDEN);
  buffer[width] = '\0';
  return key;
}

}  // namespace vornakel
