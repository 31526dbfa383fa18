#include "input/pointer.h"

#include <algorithm>

#include "console/console.h"
#include "screen/screen_layout.h"

namespace vornakel {

PointerLayer pointer;

namespace {

// Columns the pointer must be off pointer_column before a move; also the step.
constexpr std::int32_t pointer_step_cols = 2;

constexpr std::int32_t pointer_left_button = 0x1;
constexpr std::int32_t pointer_right_button = 0x2;

// The pointer's column as the device reports it.
std::int32_t pointer_col_now() {
  std::int32_t row = 0;
  std::int32_t col = 0;
  pointer_position(row, col);
  return col;
}

// After a step towards the pointer that was carried out: while the pointer is
// still a step or more away, the next poll should come at once (a console may
// otherwise sleep until the clock's next step), so the piece keeps up with the
// pointer. A blocked step asks for nothing: the next try comes with the next
// wake-up, when a fall may have freed the way, and never spins.
void hint_next_step() {
  const std::int32_t off = pointer_col_now() - pointer.pointer_column;
  if (off >= pointer_step_cols || -off >= pointer_step_cols)
    console_quiet_until(console_time_of_day());
}

}  // namespace

bool ConsolePointerDevice::present() {
  *this = ConsolePointerDevice{};
  return console_mouse_open();
}

bool ConsolePointerDevice::withheld() { return console_mouse_withheld(); }

std::int32_t ConsolePointerDevice::buttons() { return console_mouse_presses(); }

void ConsolePointerDevice::position(std::int32_t& row, std::int32_t& col) {
  row = track_.place_row;
  if (!track_.tracking) {
    col = track_.held_col;
    return;
  }
  int r = 0;
  int c = 0;
  if (!console_mouse_position(r, c)) {
    col = track_.place_col;
    return;
  }
  row = r;
  col = c;
  if (track_.area_left > track_.area_right) return;  // no well known: the screen column
  // The pointer's cell of the well (left or right of it: the edge cell it is beyond),
  // as steps from the middle cell, where the place stands.
  const std::int32_t last_cell = (track_.area_right - track_.area_left) / track_.cell_width;
  const std::int32_t cell =
      std::clamp((col - track_.area_left) / track_.cell_width, std::int32_t{0}, last_cell);
  col = track_.place_col + pointer_step_cols * (cell - (last_cell + 1) / 2);
}

void ConsolePointerDevice::place(std::int32_t row, std::int32_t col) {
  track_.place_row = row;
  track_.place_col = col;
  track_.tracking = true;
}

void ConsolePointerDevice::set_area(std::int32_t /*top*/, std::int32_t left,
                                    std::int32_t /*bottom*/, std::int32_t right) {
  track_.area_left = left;
  track_.area_right = right - 1;
  track_.cell_width = std::max((right - left) / std::max(layout.well_cols, 1), 1);
}

void ConsolePointerDevice::hold(std::int32_t reference_col) {
  track_.tracking = false;
  track_.held_col = reference_col;
}

void ConsolePointerDevice::close() { console_mouse_close(); }

PointerDevice& console_pointer() { return pointer.console_device; }

void reset_pointer() { pointer = PointerLayer{}; }

void set_pointer_device(PointerDevice* device) { pointer.pointer_device = device; }

void pointer_open() {
  pointer.pointer_state =
      (pointer.pointer_device != nullptr && pointer.pointer_device->present()) ? 1 : 0;
}

void pointer_close() {
  if (pointer_present()) pointer.pointer_device->close();
  pointer.pointer_state = -1;
}

bool pointer_present() { return pointer.pointer_state > 0; }

bool pointer_withheld() {
  return pointer.pointer_state == 0 && pointer.pointer_device != nullptr &&
         pointer.pointer_device->withheld();
}

std::int32_t pointer_buttons() { return pointer_present() ? pointer.pointer_device->buttons() : 0; }

void pointer_position(std::int32_t& row, std::int32_t& col) {
  row = 0;
  col = 0;
  if (pointer_present()) pointer.pointer_device->position(row, col);
}

void pointer_place(std::int32_t row, std::int32_t col) {
  pointer.step_given = 0;
  pointer.keys_lead = false;
  if (pointer_present()) pointer.pointer_device->place(row, col);
}

void pointer_set_area(std::int32_t top, std::int32_t left, std::int32_t bottom,
                      std::int32_t right) {
  if (pointer_present()) pointer.pointer_device->set_area(top, left, bottom, right);
}

KeyCode read_pointer_command() {
  if (!pointer_present()) return key_none;
  // A button down decides alone; the position is not looked at.
  const std::int32_t buttons = pointer_buttons();
  if (buttons != 0) {
    if (buttons & pointer_right_button) return key_enter;
    if (buttons & pointer_left_button) return key_down;
    return key_none;
  }
  pointer.step_given = 0;
  const std::int32_t col = pointer_col_now();
  if (pointer.keys_lead) {
    if (col == pointer.keys_lead_col) return key_none;
    pointer.keys_lead = false;
  }
  // At most one step per call, so a far-off pointer gives one move per poll.
  if (pointer.pointer_column - col >= pointer_step_cols) pointer.step_given = -pointer_step_cols;
  if (col - pointer.pointer_column >= pointer_step_cols) pointer.step_given = pointer_step_cols;
  pointer.pointer_column += pointer.step_given;
  if (pointer.step_given < 0) return key_left;
  if (pointer.step_given > 0) return key_right;
  return key_none;
}

void pointer_piece_moved(std::int32_t cells, bool carried_out) {
  const std::int32_t step = cells * pointer_step_cols;
  const bool own = pointer.step_given != 0 && pointer.step_given == step;
  pointer.step_given = 0;
  if (!pointer_present()) return;
  if (own) {
    if (carried_out)
      hint_next_step();
    else
      pointer.pointer_column -= step;
    return;
  }
  if (!carried_out) return;
  pointer.pointer_column += step;
  pointer.keys_lead = true;
  pointer.keys_lead_col = pointer_col_now();
}

void pointer_hold() {
  pointer.step_given = 0;
  if (pointer_present()) pointer.pointer_device->hold(pointer.pointer_column);
}

}  // namespace vornakel
