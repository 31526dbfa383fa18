/*
 * Turns a replay's header and event records into the bytes of a file, and back. Encoding packs the
 * events into bits first, because their bit count stands ahead of them in the body, and then wraps
 * the body in magic, version, total size and checksum. Decoding settles those outer parts before
 * it reads a single field, then takes the body's fields through HeaderReader and has the events
 * checked last. The fields carry no tags, so both directions must keep exactly the same order,
 * optional fields and flag bits.
 */
#include "console/replay/replay_format.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace vornakel {

namespace {

constexpr int crc_size = 4;
constexpr std::uint64_t max_int32 = 0x7FFFFFFF;

// Header flags.
constexpr std::uint8_t flag_sound_on = 0x01;
constexpr std::uint8_t flag_random_mode = 0x02;
constexpr std::uint8_t flag_mouse_open = 0x04;
constexpr std::uint8_t flag_mouse_seen = 0x08;
constexpr std::uint8_t flag_clock_shown = 0x10;
constexpr std::uint8_t flag_mode_readable = 0x20;
constexpr std::uint8_t flag_mouse_withheld = 0x40;
constexpr std::uint8_t flag_pointer_plugged = 0x80;

// CRC-32 as zlib and PNG have it (reflected, polynomial 0xEDB88320).
constexpr std::array<std::uint32_t, 256> crc_table = [] {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    // A step shifts the lowest bit out and, when it was 1, mixes the polynomial in; eight steps
    // make the entry for one byte value.
    for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}();

// Folds the sign into the lowest bit so that small negative numbers stay small: 0, -1, 1, -2
// become 0, 1, 2, 3. The cast comes before the shift, so the shift is done on an unsigned value.
std::uint64_t zigzag64(std::int64_t v) {
  return (static_cast<std::uint64_t>(v) << 1) ^ (v < 0 ? ~std::uint64_t{0} : 0);
}

std::int64_t unzigzag64(std::uint64_t z) {
  // The lowest bit picks a mask of all zeros or all ones: 3 gives 1 with every bit flipped, which
  // is -2.
  return static_cast<std::int64_t>((z >> 1) ^ (0 - (z & 1)));
}

void put_label(ByteWriter& out, const std::string& text) {
  out.varint(text.size());
  out.raw(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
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
    // The value is assigned only once both bounds hold, so a failed read leaves the caller's field
    // as it was. The cast loses nothing as long as max fits in T.
    if (!in_.varint(v, max) || v < min) return false;
    value = static_cast<T>(v);
    return true;
  }
  bool signed_number(std::int32_t& value) {
    std::uint64_t z = 0;
    // The bound is 0xFFFFFFFF, the zigzag form of the lowest 32-bit integer, so whatever passes
    // fits the cast below.
    if (!in_.varint(z, 2 * max_int32 + 1)) return false;
    value = static_cast<std::int32_t>(unzigzag64(z));
    return true;
  }
  bool label(std::string& text, std::size_t max) {
    std::size_t size = 0;
    // The minimum of 1 means an empty label does not decode, although put_label would write one.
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
  // The chain stops at the first failure and its order matters: rows and cols are known to be at
  // least 1 before rows - 1 and cols - 1 serve as bounds for the cursor. The flags come last here
  // but also steer read_game, hence the output parameter.
  if (!in.number(c.rows, 1, replay_max_side) || !in.number(c.cols, 1, replay_max_side) ||
      !in.number(c.window_rows, 0, replay_max_side) ||
      !in.number(c.window_cols, 0, replay_max_side) ||
      !in.number(c.cursor_row, 0, static_cast<std::uint64_t>(c.rows - 1)) ||
      !in.number(c.cursor_col, 0, static_cast<std::uint64_t>(c.cols - 1)) ||
      !in.signed_number(start_line) || !in.signed_number(end_line) || !in.signed_number(width) ||
      !in.signed_number(attr) || !in.number(c.keyboard_mode, 0, 0xFFFF) ||
      !in.number(c.start_slot, 0, slots_per_day - 1) || !in.byte(flags, 0xFF))
    return false;
  c.cursor = CursorInfo{start_line, end_line, width, attr};
  c.keyboard_mode_readable = (flags & flag_mode_readable) != 0;
  c.mouse_open = (flags & flag_mouse_open) != 0;
  c.mouse_seen = (flags & flag_mouse_seen) != 0;
  c.mouse_withheld = (flags & flag_mouse_withheld) != 0;
  // A pointer cannot have been seen on a console that reports none; the encoder sets the seen flag
  // only together with the open one.
  if (c.mouse_seen && !c.mouse_open) return false;
  // The position is in the file only when the seen flag is set. Its bound is the largest side
  // allowed, not this console's own size.
  if (c.mouse_seen)
    return in.number(c.mouse_row, 0, replay_max_side - 1) &&
           in.number(c.mouse_col, 0, replay_max_side - 1);
  return true;
}

bool read_game(HeaderReader& in, ReplayGameStart& g, std::uint8_t flags, std::int64_t cells,
               bool room) {
  // The flags were already read by read_console, and cells is rows times cols from there, so it is
  // at least 1 and cells - 1 does not wrap.
  g.sound_on = (flags & flag_sound_on) != 0;
  g.random_mode = (flags & flag_random_mode) != 0;
  g.pointer_plugged = (flags & flag_pointer_plugged) != 0;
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
  // The length is stored separately, so a zero byte could sit inside the name; such a name is
  // refused.
  if (std::memchr(g.name.data(), '\0', g.name.size()) != nullptr) return false;
  // The -1 stays when the flag is clear, since number is then not called.
  g.clock_second = -1;
  if ((flags & flag_clock_shown) != 0 && !in.number(g.clock_second, 0, 24 * 3600 - 1)) return false;
  g.room_seed = -1;
  // No flag announces the seed: the format version alone says whether it is there.
  if (room && !in.number(g.room_seed, 0, 0xFFFFFFFFu)) return false;
  return true;
}

}  // namespace

// Written out by hand, so a new field must be added here too, or two different starts compare
// equal. ReplayHeader's defaulted comparison relies on this one.
bool ReplayConsoleStart::operator==(const ReplayConsoleStart& o) const {
  return rows == o.rows && cols == o.cols && window_rows == o.window_rows &&
         window_cols == o.window_cols && cursor_row == o.cursor_row && cursor_col == o.cursor_col &&
         cursor.start_line == o.cursor.start_line && cursor.end_line == o.cursor.end_line &&
         cursor.width == o.cursor.width && cursor.attr == o.cursor.attr &&
         keyboard_mode_readable == o.keyboard_mode_readable && keyboard_mode == o.keyboard_mode &&
         start_slot == o.start_slot && mouse_open == o.mouse_open &&
         mouse_withheld == o.mouse_withheld && mouse_seen == o.mouse_seen &&
         mouse_row == o.mouse_row && mouse_col == o.mouse_col;
}

// The register starts as all ones and is inverted at the end, so no bytes at all give 0.
std::uint32_t replay_checksum(const std::uint8_t* data, std::size_t size) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) c = crc_table[(c ^ data[i]) & 0xFFu] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

std::vector<std::uint8_t> replay_encode(const ReplayHeader& h,
                                        const std::vector<ReplayRecord>& records) {
  // The orders are chosen from all the records before the first is written, because the writer
  // needs them from the start.
  const ReplayOrders orders = best_orders(records);
  RecordWriter events(orders, h.console.mouse_row, h.console.mouse_col);
  for (const ReplayRecord& r : records) events.write(r);

  ByteWriter body;
  put_label(body, h.game_version);
  put_label(body, h.build);
  body.varint(h.rules);
  // A negative time becomes 0, not known; cast as it is, it would turn into a huge number beyond
  // the decoder's bound.
  body.varint(static_cast<std::uint64_t>(std::max<std::int64_t>(h.started, 0)));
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
  if (c.mouse_withheld) flags |= flag_mouse_withheld;
  if (g.pointer_plugged) flags |= flag_pointer_plugged;
  body.byte(flags);
  // Tests the flag written above rather than mouse_seen itself, so the position is present exactly
  // when the reader will look for it.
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
  const bool room = g.room_seed >= 0;
  if (room) body.varint(static_cast<std::uint64_t>(g.room_seed));
  body.varint(h.wakes);
  body.varint(records.size());
  // Two orders share a byte, slots in the low four bits and wakes in the high four: 3 and 2 give
  // 0x23. Each must stay below 16.
  body.byte(static_cast<std::uint8_t>(orders.slots | orders.wakes << 4));
  body.varint(events.bits().bit_count());
  body.raw(events.bits().bytes().data(), events.bits().bytes().size());

  // The size comes before the body and counts itself: found by trying.
  std::size_t total = sizeof replay_magic + 1 + body.bytes().size() + crc_size;
  // The first guess leaves out the size field's own bytes. With a body of 100 bytes it is 109; if
  // that number takes one byte the next guess is 110, which stands if 110 takes one byte too.
  for (;;) {
    ByteWriter size;
    size.varint(total);
    const std::size_t with =
        sizeof replay_magic + 1 + size.bytes().size() + body.bytes().size() + crc_size;
    if (with == total) break;
    total = with;
  }
  ByteWriter file;
  file.raw(replay_magic, sizeof replay_magic);
  file.byte(room ? replay_room_format_version : replay_format_version);
  file.varint(total);
  file.raw(body.bytes().data(), body.bytes().size());
  const std::uint32_t crc = replay_checksum(file.bytes().data(), file.bytes().size());
  // Lowest byte first: 0x12345678 is stored as 78 56 34 12.
  for (int i = 0; i < crc_size; ++i) file.byte(static_cast<std::uint8_t>(crc >> (8 * i)));
  return std::move(file.bytes());
}

ReplayFault replay_decode(const std::uint8_t* data, std::size_t size, ReplayHeader& h,
                          ReplayEvents& events) {
  // The magic, whole or as far as the file goes.
  const std::size_t magic_seen = std::min(size, sizeof replay_magic);
  // A file shorter than the magic that matches so far counts as cut, not as something else. An
  // empty file skips the comparison and is cut as well.
  if (magic_seen > 0 && std::memcmp(data, replay_magic, magic_seen) != 0)
    return ReplayFault::not_replay;
  if (size <= sizeof replay_magic) return ReplayFault::cut;
  const std::uint8_t version = data[sizeof replay_magic];
  if (version != replay_format_version && version != replay_room_format_version)
    return ReplayFault::other_format;
  if (size > replay_max_file_size) return ReplayFault::too_large;

  ByteReader in(data, size);
  in.take(sizeof replay_magic + 1);
  std::uint64_t stated = 0;
  // A size that runs off the end of the file means it was cut; one that fails earlier is
  // malformed.
  if (!in.varint(stated, ~std::uint64_t{0}))
    return in.at() >= size ? ReplayFault::cut : ReplayFault::damaged;
  // Comes before the comparison with the real size, so that an absurd stated size is reported as
  // damage and not as a cut file.
  if (stated > replay_max_file_size) return ReplayFault::damaged;
  if (size < stated) return ReplayFault::cut;
  // Past this line size equals stated and leaves room for the checksum after the size field.
  if (size > stated || stated < in.at() + crc_size) return ReplayFault::damaged;
  std::uint32_t crc = 0;
  for (int i = 0; i < crc_size; ++i)
    crc |= static_cast<std::uint32_t>(data[size - crc_size + i]) << (8 * i);
  if (crc != replay_checksum(data, size - crc_size)) return ReplayFault::damaged;

  // A second reader that ends where the checksum begins, so no field can run into it; it skips
  // what the first reader has consumed.
  ByteReader body(data, size - crc_size);
  body.take(in.at());
  HeaderReader f(body);
  std::uint8_t end = 0;
  std::uint8_t rule = 0;
  std::uint8_t flags = 0;
  // Clears whatever the caller's header held, so fields absent from the file, such as an unseen
  // pointer's position, have their defaults.
  h = ReplayHeader{};
  if (!f.label(h.game_version, replay_max_label) || !f.label(h.build, replay_max_label) ||
      !f.number(h.rules, 1, replay_max_rules) ||
      !f.number(h.started, 0, static_cast<std::uint64_t>(replay_max_started)) || !f.byte(end, 1) ||
      !f.number(h.score, 0, max_int32) || !f.byte(rule, 1) || !read_console(f, h.console, flags) ||
      !read_game(f, h.game, flags, static_cast<std::int64_t>(h.console.rows) * h.console.cols,
                 version == replay_room_format_version))
    return ReplayFault::damaged;
  h.reached_table = end == 1;
  h.clock_rule = static_cast<ClockRule>(rule);

  std::uint8_t orders = 0;
  std::uint64_t bits = 0;
  // No more bits can be stated than the bytes before the checksum hold, which also keeps the
  // rounding below from overflowing.
  if (!f.number(h.wakes, 0, replay_max_wakes) || !f.number(events.records, 0, 0xFFFFFFFFu) ||
      !f.byte(orders, 0xFF) || !f.number(bits, 8 * (size - crc_size)))
    return ReplayFault::damaged;
  // Rounds up to whole bytes: 13 bits take 2.
  const std::size_t event_bytes = static_cast<std::size_t>((bits + 7) / 8);
  // Nothing is copied, so the caller must keep data alive as long as events is used.
  events.bits = body.take(event_bytes);
  // The stream ends where the checksum begins; each event takes a bit at least.
  if (events.bits == nullptr || body.at() != size - crc_size || events.records > bits)
    return ReplayFault::damaged;
  events.bit_count = bits;
  events.slots_order = orders & 0x0F;
  events.wakes_order = orders >> 4;
  events.first_mouse_row = h.console.mouse_row;
  events.first_mouse_col = h.console.mouse_col;
  // Comes last because it needs the events' fields filled in and the wakes count from the header.
  if (!events_add_up(events, h.wakes)) return ReplayFault::damaged;
  return ReplayFault::none;
}

}  // namespace vornakel
