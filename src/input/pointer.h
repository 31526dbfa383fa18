#pragma once
// The pointer layer: game commands from a pointing device. No device is
// plugged in unless the player asks for the mouse (then the console's own, a
// terminal's mouse); without one it never yields a command. Its rules for a
// present pointer work on whatever device is plugged in (tests plug in stand-ins).

#include <cstdint>

#include "input/keyboard.h"

namespace vornakel {

// A pointing device as the layer sees it.
class PointerDevice {
 public:
  virtual ~PointerDevice() = default;
  virtual bool present() = 0;                // found when the layer opens
  virtual bool withheld() { return false; }  // not found: there, but kept off (see below)
  virtual std::int32_t buttons() = 0;        // bit 0 left, bit 1 right
  virtual void position(std::int32_t& row, std::int32_t& col) = 0;  // screen cell
  // Told where tracking starts for a new piece and where the playfield is;
  // a device may use them or not.
  virtual void place(std::int32_t /*row*/, std::int32_t /*col*/) {}
  virtual void set_area(std::int32_t /*top*/, std::int32_t /*left*/, std::int32_t /*bottom*/,
                        std::int32_t /*right*/) {}
  // Waiting commands are being discarded and no piece is tracked until the
  // next place; `reference_col` is the column motion is measured against. A
  // device may drop the motion it has not turned into commands yet.
  virtual void hold(std::int32_t /*reference_col*/) {}
  // The layer is closed: the device may stop reporting.
  virtual void close() {}
};

// The console's own pointer: a terminal's mouse. Found when the console can
// report one. A press counts once, whenever it comes. Motion counts only while
// a piece falls, from its place until waiting commands are discarded (the
// piece has landed, or a pause waits for a key): then the device reports the
// column motion is measured against, so the discarding ends at once and only a
// key or a click ends the pause. While a piece falls, the pointer's cell of the
// well is where the piece's middle goes: the place given for a new piece
// stands for the well's middle cell, where a new piece's middle starts, and
// each cell is one step of the pointer layer, so a pointer on an edge cell (or
// beyond it) takes the piece to the wall. Until the pointer has been seen the
// device reports the place, so nothing moves.
class ConsolePointerDevice : public PointerDevice {
 public:
  bool present() override;
  // The console could report it, but keeps it off where that would cost a key.
  bool withheld() override;
  std::int32_t buttons() override;
  void position(std::int32_t& row, std::int32_t& col) override;
  void place(std::int32_t row, std::int32_t col) override;
  void set_area(std::int32_t top, std::int32_t left, std::int32_t bottom,
                std::int32_t right) override;
  void hold(std::int32_t reference_col) override;
  void close() override;
  bool operator==(const ConsolePointerDevice& other) const { return track_ == other.track_; }

 private:
  struct Track {
    std::int32_t place_row = 0;  // where the current piece's tracking started
    std::int32_t place_col = 0;
    std::int32_t area_left = 0;  // the well's first and last column; none while left > right
    std::int32_t area_right = -1;
    std::int32_t cell_width = 1;  // the well's columns per cell
    bool tracking = false;        // a piece falls: motion counts
    std::int32_t held_col = -1;   // reported while no piece falls (the layer's start value)
    bool operator==(const Track&) const = default;
  };
  Track track_;
};

// Plugs in a device source for the next pointer_open; nullptr: none (the default).
void set_pointer_device(PointerDevice* device);

// The layer's state.
struct PointerLayer {
  std::int32_t pointer_state = -1;   // -1 closed, 0 no pointer found, above 0 present
  std::int32_t pointer_column = -1;  // the column pointer motion is measured against
  std::int32_t step_given = 0;  // the step of the move given last, until the game says how it ended
  bool keys_lead = false;       // the keys moved the piece: no motion until the pointer moves on
  std::int32_t keys_lead_col = 0;           // the pointer's column when the keys moved the piece
  PointerDevice* pointer_device = nullptr;  // the source the next pointer_open looks at
  ConsolePointerDevice console_device;      // the console's own pointer, plugged in or not
  bool operator==(const PointerLayer&) const = default;
};

extern PointerLayer pointer;
// The layer as at program start: closed, no device plugged in.
void reset_pointer();
// The console's own pointer (pointer.console_device), to be plugged in.
PointerDevice& console_pointer();

// Looks for a pointer: state 0 when none is found, above 0 when one is.
void pointer_open();
// Closes the layer: state -1.
void pointer_close();
// True when a pointer is present.
bool pointer_present();
// True when a pointer was asked for but is kept off, as its reports would cost
// the player a key; false while one is present or none was asked for.
bool pointer_withheld();
// The button bits; 0 without a pointer.
std::int32_t pointer_buttons();
// The pointer's screen row and column; 0 and 0 without a pointer.
void pointer_position(std::int32_t& row, std::int32_t& col);
// Where pointer tracking starts for a new piece; passed on to the device. Motion
// counts from here, whatever the keys did to the piece before.
void pointer_place(std::int32_t row, std::int32_t col);
// The playfield's rectangle on screen (the well's columns are left to right - 1);
// passed on to the device.
void pointer_set_area(std::int32_t top, std::int32_t left, std::int32_t bottom, std::int32_t right);
// A game command from the pointer (13, 0x5000, 0x4B00, 0x4D00) or 0.
KeyCode read_pointer_command();
// Tells the layer how a move of the falling piece one cell left (-1) or right
// (+1) ended, whoever gave it, so that pointer_column keeps standing for the
// piece's column: a blocked move of the layer's own is taken back (the piece
// stays at a wall or a landed cell however far off the pointer is); a move of
// the keys that was carried out is followed, and motion then counts again once
// the pointer is on another cell, so the keys work beside a resting pointer.
// After a move of its own that was carried out, with the pointer still a step or
// more away, the next poll is wanted at once.
void pointer_piece_moved(std::int32_t cells, bool carried_out);
// Waiting commands are being discarded: passed on to the device with
// pointer_column, so that it may drop the motion not yet turned into commands.
void pointer_hold();

}  // namespace vornakel
