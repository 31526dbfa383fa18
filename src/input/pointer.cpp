#include "input/pointer.h"

#include <algorithm>

#include "console/console.h"

namespace vornakel {

PointerLayer pointer;

namespace {

// Columns the pointer must be off pointer_column before a move; also the step.
constexpr std::int32_t pointer_step_cols = 2;

constexpr std::int32_t pointer_left_button = 0x1;
constexpr std::int32_t pointer_right_button = 0x2;

}  // namespace

bool ConsolePointerDevice::present() {
  *this = ConsolePointerDevice{};
  return console_mouse_open();
}

std::int32_t ConsolePointerDevice::buttons() { return console_mouse_presses(); }

void ConsolePointerDevice::position(std::int32_t& row, std::int32_t& col) {
  int r = 0;
  int c = 0;
  if (!console_mouse_position(r, c)) {
    row = track_.place_row;
    col = track_.place_col;
    return;
  }
  row = r;
  col = c;
  // Over the well's columns only; outside it the pointer counts as on its edge.
  if (track_.area_left <= track_.area_right)
    col = std::clamp(col, track_.area_left, track_.area_right);
}

void ConsolePointerDevice::place(std::int32_t row, std::int32_t col) {
  track_.place_row = row;
  track_.place_col = col;
}

void ConsolePointerDevice::set_area(std::int32_t /*top*/, std::int32_t left,
                                    std::int32_t /*bottom*/, std::int32_t right) {
  track_.area_left = left;
  track_.area_right = right - 1;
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

std::int32_t pointer_buttons() { return pointer_present() ? pointer.pointer_device->buttons() : 0; }

void pointer_position(std::int32_t& row, std::int32_t& col) {
  row = 0;
  col = 0;
  if (pointer_present()) pointer.pointer_device->position(row, col);
}

void pointer_place(std::int32_t row, std::int32_t col) {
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
  std::int32_t row = 0;
  std::int32_t col = 0;
  pointer_position(row, col);
  // At most one step per call, so a far-off pointer gives one move per poll.
  if (pointer.pointer_column - col >= pointer_step_cols) {
    pointer.pointer_column -= pointer_step_cols;
    return key_left;
  }
  if (col - pointer.pointer_column >= pointer_step_cols) {
    pointer.pointer_column += pointer_step_cols;
    return key_right;
  }
  return key_none;
}

}  // namespace vornakel
