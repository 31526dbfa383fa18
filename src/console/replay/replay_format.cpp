#include "console/replay/replay_format.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace vornakel {

namespace {

constexpr int crc_size = 4;
constexpr std::uint64_t max_int32 = 0x7FFFFFFF;
constexpr int window_order = 4;  // Exp-Golomb order of a window's rows and columns

// Header flags.
constexpr std::uint8_t flag_sound_on = 0x01;
constexpr std::uint8_t flag_random_mode = 0x02;
constexpr std::uint8_t flag_mouse_open = 0x04;
constexpr std::uint8_t flag_mouse_seen = 0x08;
constexpr std::uint8_t flag_clock_shown = 0x10;
constexpr std::uint8_t flag_mode_readable = 0x20;
constexpr std::uint8_t known_flags = 0x3F;

// CRC-32 as zlib and PNG have it (reflected, polynomial 0xEDB88320).
constexpr std::array<std::uint32_t, 256> crc_table = [] {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}();

std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) c = crc_table[(c ^ data[i]) & 0xFFu] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

std::uint64_t zigzag64(std::int64_t v) {
  return (static_cast<std::uint64_t>(v) << 1) ^ (v < 0 ? ~std::uint64_t{0} : 0);
}

std::int64_t unzigzag64(std::uint64_t z) {
  return static_cast<std::int64_t>((z >> 1) ^ (0 - (z & 1)));
}

void put_label(ByteWriter& out, const std::string& text) {
  out.varint(text.size());
  out.raw(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// --- The events' codes --------------------------------------------------------
//
// An event begins with a code that says what it is. A key among the recent
// keys is named by its place there, the nearer the front the shorter:
//   0 place 0   10 place 1   1100 place 2   1101 place 3   11100 place 4
//   11101 place 5   111100 place 6   111101 a key by its codes (character, scan: 8 bits each)
//   111110 another input: 0 a failed read, 10 presses (3 bits), 11 a position
//          (seen bit; when seen, the row's and the column's change, signed)
//   111111 a wake: wakes_after - 1, a time bit (then the signed offset), a
//          window bit (then rows and columns)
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

// The codes' orders, chosen once for the whole stream.
struct Orders {
  int slots = 0;
  int wakes = 0;
};

class RecordWriter {
 public:
  RecordWriter(Orders orders, int mouse_row, int mouse_col)
      : orders_(orders), mouse_row_(mouse_row), mouse_col_(mouse_col) {}

  void write(const ReplayRecord& r) {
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
      case ReplayInput::Kind::mouse_position:
        bits_.bits(0b11111011, 8);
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
  const BitWriter& bits() const { return bits_; }

 private:
  Orders orders_;
  BitWriter bits_;
  RecentKeys recent_;
  int mouse_row_;
  int mouse_col_;
};

// The orders that make the stream shortest: each is tried on its own field.
Orders best_orders(const std::vector<ReplayRecord>& records) {
  Orders best;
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

// --- Reading the header ----------------------------------------------------------

// Reads the header's fields in order; any field out of its bounds fails the file.
class HeaderReader {
 public:
  explicit HeaderReader(ByteReader& in) : in_(in) {}

  bool number(std::uint64_t& value, std::uint64_t max) { return in_.varint(value, max); }
  template <typename T>
  bool number(T& value, std::uint64_t min, std::uint64_t max) {
    std::uint64_t v = 0;
    if (!in_.varint(v, max) || v < min) return false;
    value = static_cast<T>(v);
    return true;
  }
  bool signed_number(std::int32_t& value) {
    std::uint64_t z = 0;
    if (!in_.varint(z, 2 * max_int32 + 1)) return false;
    value = static_cast<std::int32_t>(unzigzag64(z));
    return true;
  }
  bool label(std::string& text, std::size_t max) {
    std::size_t size = 0;
    if (!number(size, 1, max)) return false;
    const std::uint8_t* bytes = in_.take(size);
    if (bytes == nullptr) return false;
    text.assign(reinterpret_cast<const char*>(bytes), size);
    return true;
  }
  bool byte(std::uint8_t& b, std::uint8_t max) { return in_.byte(b) && b <= max; }

 private:
  ByteReader& in_;
};

bool read_console(HeaderReader& in, ReplayConsoleStart& c, std::uint8_t& flags) {
  std::int32_t start_line = 0;
  std::int32_t end_line = 0;
  std::int32_t width = 0;
  std::int32_t attr = 0;
  if (!in.number(c.rows, 1, replay_max_side) || !in.number(c.cols, 1, replay_max_side) ||
      !in.number(c.window_rows, 0, replay_max_side) ||
      !in.number(c.window_cols, 0, replay_max_side) ||
      !in.number(c.cursor_row, 0, static_cast<std::uint64_t>(c.rows - 1)) ||
      !in.number(c.cursor_col, 0, static_cast<std::uint64_t>(c.cols - 1)) ||
      !in.signed_number(start_line) || !in.signed_number(end_line) || !in.signed_number(width) ||
      !in.signed_number(attr) || !in.number(c.keyboard_mode, 0, 0xFFFF) ||
      !in.number(c.start_slot, 0, slots_per_day - 1) || !in.byte(flags, known_flags))
    return false;
  c.cursor = CursorInfo{start_line, end_line, width, attr};
  c.keyboard_mode_readable = (flags & flag_mode_readable) != 0;
  c.mouse_open = (flags & flag_mouse_open) != 0;
  c.mouse_seen = (flags & flag_mouse_seen) != 0;
  if (c.mouse_seen && !c.mouse_open) return false;
  if (c.mouse_seen)
    return in.number(c.mouse_row, 0, replay_max_side - 1) &&
           in.number(c.mouse_col, 0, replay_max_side - 1);
  return true;
}

bool read_game(HeaderReader& in, ReplayGameStart& g, std::uint8_t flags, std::int64_t cells) {
  g.sound_on = (flags & flag_sound_on) != 0;
  g.random_mode = (flags & flag_random_mode) != 0;
  std::uint8_t level = 0;
  if (!in.label(g.name, replay_max_name) || !in.byte(level, 9) ||
      !in.number(g.rows_in_use, 1, replay_max_side) ||
      !in.number(g.cols_in_use, 1, replay_max_side) || !in.signed_number(g.last_key) ||
      !in.signed_number(g.last_fall_tick) || !in.signed_number(g.fall_interval) ||
      !in.signed_number(g.held_ticks) || !in.signed_number(g.cursor_state) ||
      !in.number(g.current_attr, 0, 0xFFFFFFFFu) ||
      !in.number(g.cursor_pos, 0, static_cast<std::uint64_t>(cells - 1)))
    return false;
  g.level = level;
  if (std::memchr(g.name.data(), '\0', g.name.size()) != nullptr) return false;
  g.clock_second = -1;
  if ((flags & flag_clock_shown) != 0 && !in.number(g.clock_second, 0, 24 * 3600 - 1)) return false;
  return true;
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
         (!has_window || (window_rows == o.window_rows && window_cols == o.window_cols));
}

bool ReplayConsoleStart::operator==(const ReplayConsoleStart& o) const {
  return rows == o.rows && cols == o.cols && window_rows == o.window_rows &&
         window_cols == o.window_cols && cursor_row == o.cursor_row && cursor_col == o.cursor_col &&
         cursor.start_line == o.cursor.start_line && cursor.end_line == o.cursor.end_line &&
         cursor.width == o.cursor.width && cursor.attr == o.cursor.attr &&
         keyboard_mode_readable == o.keyboard_mode_readable && keyboard_mode == o.keyboard_mode &&
         start_slot == o.start_slot && mouse_open == o.mouse_open && mouse_seen == o.mouse_seen &&
         mouse_row == o.mouse_row && mouse_col == o.mouse_col;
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

std::vector<std::uint8_t> replay_encode(const ReplayHeader& h,
                                        const std::vector<ReplayRecord>& records) {
  const Orders orders = best_orders(records);
  RecordWriter events(orders, h.console.mouse_row, h.console.mouse_col);
  for (const ReplayRecord& r : records) events.write(r);

  ByteWriter body;
  put_label(body, h.game_version);
  put_label(body, h.build);
  body.byte(h.reached_table ? 1 : 0);
  body.varint(static_cast<std::uint64_t>(std::max(h.score, 0)));
  body.byte(static_cast<std::uint8_t>(h.clock_rule));
  const ReplayConsoleStart& c = h.console;
  for (const int v : {c.rows, c.cols, c.window_rows, c.window_cols, c.cursor_row, c.cursor_col})
    body.varint(static_cast<std::uint64_t>(v));
  for (const int v : {c.cursor.start_line, c.cursor.end_line, c.cursor.width, c.cursor.attr})
    body.varint(zigzag64(v));
  body.varint(c.keyboard_mode);
  body.varint(static_cast<std::uint64_t>(c.start_slot));
  const ReplayGameStart& g = h.game;
  std::uint8_t flags = 0;
  if (g.sound_on) flags |= flag_sound_on;
  if (g.random_mode) flags |= flag_random_mode;
  if (c.mouse_open) flags |= flag_mouse_open;
  if (c.mouse_open && c.mouse_seen) flags |= flag_mouse_seen;
  if (g.clock_second >= 0) flags |= flag_clock_shown;
  if (c.keyboard_mode_readable) flags |= flag_mode_readable;
  body.byte(flags);
  if ((flags & flag_mouse_seen) != 0) {
    body.varint(static_cast<std::uint64_t>(c.mouse_row));
    body.varint(static_cast<std::uint64_t>(c.mouse_col));
  }
  put_label(body, g.name);
  body.byte(static_cast<std::uint8_t>(g.level));
  body.varint(static_cast<std::uint64_t>(g.rows_in_use));
  body.varint(static_cast<std::uint64_t>(g.cols_in_use));
  for (const std::int32_t v :
       {g.last_key, g.last_fall_tick, g.fall_interval, g.held_ticks, g.cursor_state})
    body.varint(zigzag64(v));
  body.varint(g.current_attr);
  body.varint(static_cast<std::uint64_t>(g.cursor_pos));
  if (g.clock_second >= 0) body.varint(static_cast<std::uint64_t>(g.clock_second));
  body.varint(h.wakes);
  body.varint(records.size());
  body.byte(static_cast<std::uint8_t>(orders.slots | orders.wakes << 4));
  body.varint(events.bits().bit_count());
  body.raw(events.bits().bytes().data(), events.bits().bytes().size());

  // The size comes before the body and counts itself: found by trying.
  std::size_t total = sizeof replay_magic + 1 + body.bytes().size() + crc_size;
  for (;;) {
    ByteWriter size;
    size.varint(total + 1);
    const std::size_t with =
        sizeof replay_magic + 1 + size.bytes().size() + body.bytes().size() + crc_size;
    if (with == total) break;
    total = with;
  }
  ByteWriter file;
  file.raw(replay_magic, sizeof replay_magic);
  file.byte(replay_format_version);
  file.varint(total);
  file.raw(body.bytes().data(), body.bytes().size());
  const std::uint32_t crc = crc32(file.bytes().data(), file.bytes().size());
  for (int i = 0; i < crc_size; ++i) file.byte(static_cast<std::uint8_t>(crc >> (8 * i)));
  return std::move(file.bytes());
}

ReplayFault replay_decode(const std::uint8_t* data, std::size_t size, ReplayHeader& h,
                          ReplayEvents& events) {
  // The magic, whole or as far as the file goes.
  const std::size_t magic_seen = std::min(size, sizeof replay_magic);
  if (std::memcmp(data, replay_magic, magic_seen) != 0) return ReplayFault::not_replay;
  if (size <= sizeof replay_magic) return ReplayFault::cut;
  if (data[sizeof replay_magic] != replay_format_version) return ReplayFault::other_format;
  if (size > replay_max_file_size) return ReplayFault::too_large;

  ByteReader in(data, size);
  in.take(sizeof replay_magic + 1);
  std::uint64_t stated = 0;
  if (!in.varint(stated, ~std::uint64_t{0}))
    return in.at() >= size ? ReplayFault::cut : ReplayFault::damaged;
  if (stated > replay_max_file_size) return ReplayFault::damaged;
  if (size < stated) return ReplayFault::cut;
  if (size > stated || stated < in.at() + crc_size) return ReplayFault::damaged;
  std::uint32_t crc = 0;
  for (int i = 0; i < crc_size; ++i)
    crc |= static_cast<std::uint32_t>(data[size - crc_size + i]) << (8 * i);
  if (crc != crc32(data, size - crc_size)) return ReplayFault::damaged;

  ByteReader body(data, size - crc_size);
  body.take(in.at());
  HeaderReader f(body);
  std::uint8_t end = 0;
  std::uint8_t rule = 0;
  std::uint8_t flags = 0;
  h = ReplayHeader{};
  if (!f.label(h.game_version, replay_max_label) || !f.label(h.build, replay_max_label) ||
      !f.byte(end, 1) || !f.number(h.score, 0, max_int32) || !f.byte(rule, 1) ||
      !read_console(f, h.console, flags) ||
      !read_game(f, h.game, flags, static_cast<std::int64_t>(h.console.rows) * h.console.cols))
    return ReplayFault::damaged;
  h.reached_table = end == 1;
  h.clock_rule = static_cast<ClockRule>(rule);

  std::uint8_t orders = 0;
  std::uint64_t bits = 0;
  if (!f.number(h.wakes, 0, replay_max_wakes) || !f.number(events.records, 0, 0xFFFFFFFFu) ||
      !f.byte(orders, 0xFF) || !f.number(bits, 8 * (size - crc_size)))
    return ReplayFault::damaged;
  const std::size_t event_bytes = static_cast<std::size_t>((bits + 7) / 8);
  events.bits = body.take(event_bytes);
  // The stream ends where the checksum begins; each event takes a bit at least.
  if (events.bits == nullptr || body.at() != size - crc_size || events.records > bits)
    return ReplayFault::damaged;
  events.bit_count = bits;
  events.slots_order = orders & 0x0F;
  events.wakes_order = orders >> 4;
  events.first_mouse_row = h.console.mouse_row;
  events.first_mouse_col = h.console.mouse_col;
  if (!events_add_up(events, h.wakes)) return ReplayFault::damaged;
  return ReplayFault::none;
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
  if (!r.has_window) return true;
  std::uint32_t rows = 0;
  std::uint32_t cols = 0;
  if (!bits_.exp_golomb(rows, window_order) || !bits_.exp_golomb(cols, window_order) ||
      rows > replay_max_side || cols > replay_max_side)
    return false;
  r.window_rows = static_cast<int>(rows);
  r.window_cols = static_cast<int>(cols);
  return true;
}

}  // namespace vornakel
