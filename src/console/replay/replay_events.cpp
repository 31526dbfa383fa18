#include "console/replay/replay_events.h"

namespace vornakel {

namespace {

constexpr int window_order = 4;  // Exp-Golomb order of a window's rows and columns

// --- The events' codes --------------------------------------------------------
//
// An event begins with a code that says what it is. A key among the recent
// keys is named by its place there, the nearer the front the shorter:
//   0 place 0   10 place 1   1100 place 2   1101 place 3   11100 place 4
//   11101 place 5   111100 place 6   111101 a key by its codes (character, scan: 8 bits each)
//   111110 another input: 0 a failed read, 10 presses (3 bits), 110 a position
//          (seen bit; when seen, the row's and the column's change, signed),
//          111 a keystroke coming (1 bit: it has begun, or no longer)
//   111111 a wake: wakes_after - 1, a time bit (then the signed offset), a
//          window bit (then rows and columns), an away bit
// An input goes on with its place in time: slots_after, then 1 when it cut its
// wait short, else 0 and wakes_to_pass.

constexpr int code_ones_other = 5;  // the ones of 111110
constexpr int code_ones_wake = 6;   // the ones of 111111

struct PlaceCode {
  std::uint32_t bits;
  int length;
};
constexpr PlaceCode key_place_codes[RecentKeys::size + 1] = {
    {0b0, 1},     {0b10, 2},    {0b1100, 4},   {0b1101, 4},
    {0b11100, 5}, {0b11101, 5}, {0b111100, 6}, {0b111101, 6},  // a key by its codes
};

}  // namespace

bool ReplayInput::operator==(const ReplayInput& o) const {
  if (kind != o.kind) return false;
  switch (kind) {
    case Kind::key:
      return key.ch == o.key.ch && key.scan == o.key.scan;
    case Kind::failed_read:
      return true;
    case Kind::mouse_presses:
      return presses == o.presses;
    case Kind::mouse_position:
      return seen == o.seen && (!seen || (row == o.row && col == o.col));
    case Kind::key_coming:
      return coming == o.coming;
  }
  return false;
}

bool ReplayRecord::operator==(const ReplayRecord& o) const {
  if (kind != o.kind) return false;
  if (kind == Kind::input)
    return slots_after == o.slots_after && cut_short == o.cut_short &&
           (cut_short || wakes_to_pass == o.wakes_to_pass) && input == o.input;
  return wakes_after == o.wakes_after && has_time == o.has_time &&
         (!has_time || slot_offset == o.slot_offset) && has_window == o.has_window &&
         (!has_window || (window_rows == o.window_rows && window_cols == o.window_cols)) &&
         away == o.away;
}

RecentKeys::RecentKeys()
    : keys_{
          {0xE0, 0x4B},  // Left
          {0xE0, 0x4D},  // Right
          {13, 0x1C},    // Enter
          {0xE0, 0x50},  // Down
          {0, 0x43},     // F9
          {0, 0x44},     // F10
          {'p', 0x19},   // P
      } {}

int RecentKeys::find(const KeyStroke& key) const {
  for (int i = 0; i < size; ++i)
    if (keys_[i].ch == key.ch && keys_[i].scan == key.scan) return i;
  return -1;
}

void RecentKeys::use(int place, const KeyStroke& key) {
  const int from = place < 0 ? size - 1 : place;
  for (int i = from; i > 0; --i) keys_[i] = keys_[i - 1];
  keys_[0] = key;
}

ReplayOrders best_orders(const std::vector<ReplayRecord>& records) {
  ReplayOrders best;
  long long best_slots = -1;
  long long best_wakes = -1;
  for (int k = 0; k <= replay_max_order; ++k) {
    long long slots = 0;
    long long wakes = 0;
    for (const ReplayRecord& r : records) {
      if (r.kind == ReplayRecord::Kind::input)
        slots += exp_golomb_length(r.slots_after, k);
      else
        wakes += exp_golomb_length(r.wakes_after - 1, k);
    }
    if (best_slots < 0 || slots < best_slots) best_slots = slots, best.slots = k;
    if (best_wakes < 0 || wakes < best_wakes) best_wakes = wakes, best.wakes = k;
  }
  return best;
}

void RecordWriter::write(const ReplayRecord& r) {
  if (r.kind == ReplayRecord::Kind::wake) {
    bits_.bits(0b111111, 6);
    bits_.exp_golomb(r.wakes_after - 1, orders_.wakes);
    bits_.bit(r.has_time);
    if (r.has_time) bits_.signed_exp_golomb(r.slot_offset, 0);
    bits_.bit(r.has_window);
    if (r.has_window) {
      bits_.exp_golomb(static_cast<std::uint32_t>(r.window_rows), window_order);
      bits_.exp_golomb(static_cast<std::uint32_t>(r.window_cols), window_order);
    }
    bits_.bit(r.away);
    return;
  }
  const ReplayInput& in = r.input;
  switch (in.kind) {
    case ReplayInput::Kind::key: {
      const int place = recent_.find(in.key);
      const PlaceCode code = key_place_codes[place < 0 ? RecentKeys::size : place];
      bits_.bits(code.bits, code.length);
      if (place < 0) {
        bits_.bits(in.key.ch, 8);
        bits_.bits(in.key.scan, 8);
      }
      recent_.use(place, in.key);
      break;
    }
    case ReplayInput::Kind::failed_read:
      bits_.bits(0b1111100, 7);
      break;
    case ReplayInput::Kind::mouse_presses:
      bits_.bits(0b11111010, 8);
      bits_.bits(static_cast<std::uint32_t>(in.presses), 3);
      break;
    case ReplayInput::Kind::key_coming:
      bits_.bits(0b111110111, 9);
      bits_.bit(in.coming);
      break;
    case ReplayInput::Kind::mouse_position:
      bits_.bits(0b111110110, 9);
      bits_.bit(in.seen);
      if (in.seen) {
        bits_.signed_exp_golomb(in.row - mouse_row_, 0);
        bits_.signed_exp_golomb(in.col - mouse_col_, 0);
        mouse_row_ = in.row;
        mouse_col_ = in.col;
      }
      break;
  }
  bits_.exp_golomb(r.slots_after, orders_.slots);
  bits_.bit(r.cut_short);
  if (!r.cut_short) bits_.exp_golomb(r.wakes_to_pass, 0);
}

RecordReader::RecordReader(const ReplayEvents& events)
    : events_(events),
      bits_(events.bits, events.bit_count),
      mouse_row_(events.first_mouse_row),
      mouse_col_(events.first_mouse_col) {}

bool RecordReader::next(ReplayRecord& r) {
  if (taken_ >= events_.records) return false;
  r = ReplayRecord{};
  // The code: its ones up to the first zero (six at most), then what that part needs.
  int ones = 0;
  for (bool b = true; ones < code_ones_wake;) {
    if (!bits_.bit(b)) return false;
    if (!b) break;
    ++ones;
  }
  bool ok = false;
  if (ones == code_ones_wake) {
    r.kind = ReplayRecord::Kind::wake;
    ok = read_wake(r);
  } else if (ones == code_ones_other) {
    ok = read_other(r.input) && read_place(r);
  } else {
    ok = read_key(ones, r.input.key) && read_place(r);
  }
  if (ok) ++taken_;
  return ok;
}

bool RecordReader::read_place(ReplayRecord& r) {
  if (!bits_.exp_golomb(r.slots_after, events_.slots_order) || !bits_.bit(r.cut_short))
    return false;
  return r.cut_short || bits_.exp_golomb(r.wakes_to_pass, 0);
}

bool RecordReader::read_key(int ones, KeyStroke& key) {
  // 0, 10: places 0 and 1; 110x, 1110x: places 2 to 5; 11110x: place 6 or a key by its codes.
  int place = ones;
  if (ones >= 2) {
    std::uint32_t low = 0;
    if (!bits_.bits(low, 1)) return false;
    place = 2 * ones - 2 + static_cast<int>(low);
  }
  if (place < RecentKeys::size) {
    key = recent_.at(place);
  } else {
    std::uint32_t ch = 0;
    std::uint32_t scan = 0;
    if (!bits_.bits(ch, 8) || !bits_.bits(scan, 8)) return false;
    key = KeyStroke{static_cast<std::uint8_t>(ch), static_cast<std::uint8_t>(scan)};
    place = -1;
  }
  recent_.use(place, key);
  return true;
}

bool RecordReader::read_other(ReplayInput& in) {
  bool b = false;
  if (!bits_.bit(b)) return false;
  if (!b) {
    in.kind = ReplayInput::Kind::failed_read;
    return true;
  }
  if (!bits_.bit(b)) return false;
  if (!b) {
    in.kind = ReplayInput::Kind::mouse_presses;
    std::uint32_t presses = 0;
    if (!bits_.bits(presses, 3) || presses == 0) return false;
    in.presses = static_cast<int>(presses);
    return true;
  }
  if (!bits_.bit(b)) return false;
  if (b) {
    in.kind = ReplayInput::Kind::key_coming;
    return bits_.bit(in.coming);
  }
  in.kind = ReplayInput::Kind::mouse_position;
  if (!bits_.bit(in.seen)) return false;
  if (!in.seen) return true;
  std::int32_t rows = 0;
  std::int32_t cols = 0;
  if (!bits_.signed_exp_golomb(rows, 0) || !bits_.signed_exp_golomb(cols, 0)) return false;
  const long long row = static_cast<long long>(mouse_row_) + rows;
  const long long col = static_cast<long long>(mouse_col_) + cols;
  if (row < 0 || row >= replay_max_side || col < 0 || col >= replay_max_side) return false;
  mouse_row_ = in.row = static_cast<int>(row);
  mouse_col_ = in.col = static_cast<int>(col);
  return true;
}

bool RecordReader::read_wake(ReplayRecord& r) {
  std::uint32_t after = 0;
  if (!bits_.exp_golomb(after, events_.wakes_order) || after >= replay_max_wakes) return false;
  r.wakes_after = after + 1;
  if (!bits_.bit(r.has_time)) return false;
  if (r.has_time && !bits_.signed_exp_golomb(r.slot_offset, 0)) return false;
  if (!bits_.bit(r.has_window)) return false;
  if (r.has_window) {
    std::uint32_t rows = 0;
    std::uint32_t cols = 0;
    if (!bits_.exp_golomb(rows, window_order) || !bits_.exp_golomb(cols, window_order) ||
        rows > replay_max_side || cols > replay_max_side)
      return false;
    r.window_rows = static_cast<int>(rows);
    r.window_cols = static_cast<int>(cols);
  }
  return bits_.bit(r.away);
}

// Reads every event once: each must read whole, the wakes they name must lie
// within the game's, and the stream must end with the last one.
bool events_add_up(const ReplayEvents& events, std::uint32_t wakes) {
  RecordReader reader(events);
  std::uint64_t wakes_named = 0;
  ReplayRecord r;
  for (std::uint32_t i = 0; i < events.records; ++i) {
    if (!reader.next(r)) return false;
    if (r.kind == ReplayRecord::Kind::wake) wakes_named += r.wakes_after;
    if (wakes_named > wakes) return false;
  }
  if (reader.bits_left() != 0) return false;
  // The last byte's bits behind the stream are zero.
  const std::uint64_t tail = events.bit_count % 8;
  return tail == 0 || (events.bits[events.bit_count / 8] & (0xFFu >> tail)) == 0;
}

}  // namespace vornakel
