#pragma once
// The pointer layer: game commands from a pointing device. No device is found
// on this system, so it never yields a command; its rules for a present pointer
// work on whatever device source is plugged in (tests plug in a stand-in).

#include <cstdint>

#include "input/keyboard.h"

namespace vornakel {

// A pointing device as the layer sees it.
class PointerDevice {
 public:
  virtual ~PointerDevice() = default;
  virtual bool present() = 0;                                       // found when the layer opens
  virtual std::int32_t buttons() = 0;                               // bit 0 left, bit 1 right
  virtual void position(std::int32_t& row, std::int32_t& col) = 0;  // screen cell
};

// Plugs in a device source for the next pointer_open; nullptr: none (the default).
void set_pointer_device(PointerDevice* device);

// The layer's state.
struct PointerLayer {
  std::int32_t pointer_state = -1;          // -1 closed, 0 no pointer found, above 0 present
  std::int32_t pointer_column = -1;         // the column pointer motion is measured against
  PointerDevice* pointer_device = nullptr;  // the source the next pointer_open looks at
};

extern PointerLayer pointer;
// The layer as at program start: closed, no device plugged in.
void reset_pointer();

// Looks for a pointer: state 0 when none is found, above 0 when one is.
void pointer_open();
// Closes the layer: state -1.
void pointer_close();
// True when a pointer is present.
bool pointer_present();
// The button bits; 0 without a pointer.
std::int32_t pointer_buttons();
// The pointer's screen row and column; 0 and 0 without a pointer.
void pointer_position(std::int32_t& row, std::int32_t& col);
// Where pointer tracking starts for a new piece; does nothing here.
void pointer_place(std::int32_t row, std::int32_t col);
// The playfield's rectangle on screen; does nothing here.
void pointer_set_area(std::int32_t top, std::int32_t left, std::int32_t bottom, std::int32_t right);
// A game command from the pointer (13, 0x5000, 0x4B00, 0x4D00) or 0.
KeyCode read_pointer_command();

}  // namespace vornakel
