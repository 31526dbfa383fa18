// The replay file on its own: its numbers' codes, every field and event back as
// written, the codes' orders chosen per file, and what a reader says of a file
// that is not a whole replay of this format. Also the link's base64url.
#include "console/replay/replay_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console/replay/base64url.h"
#include "console/replay/replay_bits.h"

namespace vornakel {
namespace {

// The values sit at the edges of the codes: 127 is the last varint of one byte and 128 the first
// of two, while all 64 bits set is the longest.
TEST(ReplayBits, NumbersComeBackAsWritten) {
  const std::uint64_t varints[] = {0, 1, 127, 128, 300, 0xFFFFFFFFu, ~std::uint64_t{0}};
  ByteWriter bytes;
  for (const std::uint64_t v : varints) bytes.varint(v);
  ByteReader in(bytes.bytes().data(), bytes.bytes().size());
  for (const std::uint64_t v : varints) {
    std::uint64_t got = 0;
    // The second argument is the largest value accepted; all ones lets everything through.
    ASSERT_TRUE(in.varint(got, ~std::uint64_t{0}));
    EXPECT_EQ(got, v);
  }
  std::uint64_t none = 0;
  EXPECT_FALSE(in.varint(none, 1));  // the end

  // 7 and 8 lie on either side of a length step at order 3: 7 takes 4 bits, 8 takes 6. The code is
  // built from the value plus a power of two, so 0xFFFFFFFF needs more than 32 bits on the way.
  const std::uint32_t values[] = {0, 1, 2, 7, 8, 1000, 0x7FFFFFFF, 0xFFFFFFFFu};
  // The smallest value is written as a subtraction because 2147483648 doesn't fit an int, so its
  // negation would not be an int either.
  const std::int32_t signed_values[] = {0, -1, 1, -1000, 0x7FFFFFFF, -0x7FFFFFFF - 1};
  BitWriter bits;
  for (int k : {0, 3, 15})
    for (const std::uint32_t v : values) bits.exp_golomb(v, k);
  for (const std::int32_t v : signed_values) bits.signed_exp_golomb(v, 2);
  // The stream says nothing of kinds or orders, so the reads must follow the writes exactly, with
  // the same k. Giving the count of bits, not of whole bytes, keeps the padding of the last byte
  // out, which lets left() end at 0.
  BitReader reader(bits.bytes().data(), bits.bit_count());
  for (int k : {0, 3, 15})
    for (const std::uint32_t v : values) {
      std::uint32_t got = 0;
      ASSERT_TRUE(reader.exp_golomb(got, k));
      EXPECT_EQ(got, v) << "order " << k;
    }
  for (const std::int32_t v : signed_values) {
    std::int32_t got = 0;
    ASSERT_TRUE(reader.signed_exp_golomb(got, 2));
    EXPECT_EQ(got, v);
  }
  EXPECT_EQ(reader.left(), 0u);
  // At order 0 the value 0 is the single bit 1 and the value 1 is 010. At order 3 the value 7 is a
  // 1 followed by its three low bits.
  EXPECT_EQ(exp_golomb_length(0, 0), 1);
  EXPECT_EQ(exp_golomb_length(1, 0), 3);
  EXPECT_EQ(exp_golomb_length(7, 3), 4);
}

TEST(ReplayBits, ReadersStopAtTheirEndAndAtCodesTooLong) {
  // A varint longer than ten bytes, one past its maximum, one cut.
  const std::vector<std::uint8_t> long_one(11, 0x80);
  std::uint64_t v = 0;
  EXPECT_FALSE(ByteReader(long_one.data(), long_one.size()).varint(v, ~std::uint64_t{0}));
  const std::uint8_t three[] = {0x03};
  EXPECT_FALSE(ByteReader(three, 1).varint(v, 2));
  const std::uint8_t cut[] = {0x80};
  EXPECT_FALSE(ByteReader(cut, 1).varint(v, 10));
  // 40 zero bits name no 32-bit value; a code cut in the middle.
  const std::vector<std::uint8_t> zeros(5, 0);
  std::uint32_t u = 0;
  EXPECT_FALSE(BitReader(zeros.data(), 40).exp_golomb(u, 0));
  // 00100 is the value 3 at order 0: two zeros, then the three bits 100, which are 4, less 1. With
  // 3 bits given, the code breaks off after its leading 1.
  const std::uint8_t half[] = {0b00100000};
  EXPECT_FALSE(BitReader(half, 3).exp_golomb(u, 0));
  EXPECT_TRUE(BitReader(half, 5).exp_golomb(u, 0));
  EXPECT_EQ(u, 3u);
}

// A header with every field away from its default and events of every kind.
ReplayHeader full_header() {
  ReplayHeader h;
  h.game_version = "1.1";
  h.build = "v1.1-42-gabcdef0-dirty";
  h.rules = 0xFFFFFFFFu;
  h.started = 1767225600;  // 2026-01-01 00:00 UTC
  h.reached_table = true;
  h.score = 123456;
  h.clock_rule = ClockRule::drawn;
  h.console =
      ReplayConsoleStart{30,      100,  28,   99,   4,  7, CursorInfo{6, 7, 1, -1}, false, 0x0006,
                         1727999, true, true, true, 12, 44};
  h.game.name = "J\x8An \x01z";
  h.game.level = 9;
  h.game.last_key = 13;
  h.game.random_mode = true;
  h.game.sound_on = false;
  h.game.pointer_plugged = true;
  h.game.rows_in_use = 25;
  h.game.cols_in_use = 40;
  h.game.last_fall_tick = -3;
  h.game.fall_interval = 1;
  h.game.held_ticks = 4;
  h.game.clock_second = 86399;
  h.game.cursor_state = -1;
  h.game.current_attr = 0xFFFFFF1F;
  h.game.cursor_pos = 2999;
  h.wakes = 1000;
  return h;
}

// The bounds test picks records by place: the mouse presses must stay at index 10, after nine keys
// and a failed read, and the record with the window must stay last.
std::vector<ReplayRecord> every_kind_of_event() {
  std::vector<ReplayRecord> records;
  const auto input = [&](ReplayInput in, std::uint32_t slots, bool cut, std::uint32_t pass) {
    ReplayRecord r;
    r.kind = ReplayRecord::Kind::input;
    r.input = in;
    r.slots_after = slots;
    r.cut_short = cut;
    r.wakes_to_pass = pass;
    records.push_back(r);
  };
  const auto key = [](std::uint8_t ch, std::uint8_t scan) {
    ReplayInput in;
    in.key = KeyStroke{ch, scan};
    return in;
  };
  // Each recent key, a new one, one again.
  for (const KeyStroke k : {KeyStroke{0xE0, 0x4B}, KeyStroke{0xE0, 0x4D}, KeyStroke{13, 0x1C},
                            KeyStroke{0xE0, 0x50}, KeyStroke{0, 0x43}, KeyStroke{0, 0x44},
                            KeyStroke{'p', 0x19}, KeyStroke{'x', 0x2D}, KeyStroke{0xE0, 0x4B}})
    input(key(k.ch, k.scan), 10, true, 0);
  ReplayInput failed;
  failed.kind = ReplayInput::Kind::failed_read;
  input(failed, 0, false, 0);
  ReplayInput presses;
  presses.kind = ReplayInput::Kind::mouse_presses;
  presses.presses = 5;
  // The largest number of slots the field can hold, which gives the longest code for it.
  input(presses, 0xFFFFFFFFu, false, 77);
  ReplayInput moved;
  moved.kind = ReplayInput::Kind::mouse_position;
  moved.seen = true;
  moved.row = 0;
  moved.col = 999;
  input(moved, 3, false, 1);
  moved.seen = false;
  moved.row = moved.col = 0;
  input(moved, 1, true, 0);
  ReplayInput coming;
  coming.kind = ReplayInput::Kind::key_coming;
  coming.coming = true;
  input(coming, 2, true, 0);
  coming.coming = false;
  input(coming, 0, false, 3);
  ReplayRecord wake;
  wake.kind = ReplayRecord::Kind::wake;
  wake.wakes_after = 1;
  records.push_back(wake);
  // The second wake carries every optional part at once, where the first has none. Its window
  // takes both ends of the range, 1000 rows and 0 columns; 1001 is refused elsewhere in these
  // tests.
  wake.wakes_after = 998;
  wake.has_time = true;
  wake.slot_offset = -12345;
  wake.has_window = true;
  wake.window_rows = 1000;
  wake.window_cols = 0;
  wake.away = true;
  records.push_back(wake);
  return records;
}

// One record is filled over and over, so a field that next() failed to set would keep the value of
// the record before and show up when the lists are compared.
std::vector<ReplayRecord> read_all(const ReplayEvents& events) {
  std::vector<ReplayRecord> out;
  RecordReader reader(events);
  for (ReplayRecord r; reader.next(r);) out.push_back(r);
  return out;
}

TEST(ReplayFormat, EveryFieldAndEventComesBackAsWritten) {
  const ReplayHeader header = full_header();
  const std::vector<ReplayRecord> records = every_kind_of_event();
  const std::vector<std::uint8_t> file = replay_encode(header, records);
  ReplayHeader read;
  ReplayEvents events;
  ASSERT_EQ(replay_decode(file.data(), file.size(), read, events), ReplayFault::none);
  EXPECT_EQ(read, header);
  EXPECT_EQ(events.records, records.size());
  EXPECT_EQ(read_all(events), records);
  // The file starts with the magic and the format's version.
  EXPECT_EQ(std::string(file.begin(), file.begin() + 5), std::string("VKOP\x02"));
}

TEST(ReplayFormat, TheCodesOrdersFollowTheEvents) {
  // Inputs far apart in time make a higher order the shorter one.
  std::vector<ReplayRecord> records(200);
  for (std::size_t i = 0; i < records.size(); ++i) {
    records[i].slots_after = 100 + static_cast<std::uint32_t>(i % 7);
    records[i].cut_short = true;
  }
  ReplayHeader header = full_header();
  const std::vector<std::uint8_t> far = replay_encode(header, records);
  for (ReplayRecord& r : records) r.slots_after = 1;
  const std::vector<std::uint8_t> near = replay_encode(header, records);
  ReplayHeader read;
  ReplayEvents far_events;
  ReplayEvents near_events;
  ASSERT_EQ(replay_decode(far.data(), far.size(), read, far_events), ReplayFault::none);
  ASSERT_EQ(replay_decode(near.data(), near.size(), read, near_events), ReplayFault::none);
  // At order 7 each value below 128 takes 1 + 7 = 8 bits; at order 6 the values 100 to 106 would
  // take 9.
  EXPECT_EQ(far_events.slots_order, 7);  // 100 to 106 in 8 bits
  EXPECT_LE(near_events.slots_order, 1);
  // The same key again, one slot on, cutting its wait short: four bits (0, 11,
  // 1), the first time with the key by its codes (111101, 16 bits) instead of 0.
  EXPECT_EQ(near_events.bit_count, (records.size() - 1) * 4 + 6 + 16 + 2 + 1);
}

// A small whole replay to spoil.
std::vector<std::uint8_t> small_replay() {
  // The build is shortened because one test decodes the file again for each of its bytes and bits.
  // The one wake record's 2 waits stay within the 3 stated.
  ReplayHeader h = full_header();
  h.build = "b";
  h.wakes = 3;
  std::vector<ReplayRecord> records(2);
  records[0].input.key = KeyStroke{13, 0x1C};
  records[1].kind = ReplayRecord::Kind::wake;
  records[1].wakes_after = 2;
  return replay_encode(h, records);
}

ReplayFault fault_of(const std::vector<std::uint8_t>& bytes) {
  ReplayHeader h;
  ReplayEvents e;
  return replay_decode(bytes.data(), bytes.size(), h, e);
}

TEST(ReplayFormat, FilesThatAreNoWholeReplayAreToldApart) {
  const std::vector<std::uint8_t> whole = small_replay();
  ASSERT_EQ(fault_of(whole), ReplayFault::none);
  // Cut at every length: the magic's beginning, or a replay that stops short.
  for (std::size_t n = 0; n < whole.size(); ++n) {
    const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(n));
    EXPECT_EQ(fault_of(cut), ReplayFault::cut) << n << " of " << whole.size() << " bytes";
  }
  // Every bit flipped: never taken for a whole replay.
  for (std::size_t bit = 0; bit < whole.size() * 8; ++bit) {
    std::vector<std::uint8_t> flipped = whole;
    flipped[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    EXPECT_NE(fault_of(flipped), ReplayFault::none) << "bit " << bit;
  }

  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    ReplayFault fault;
  };
  std::vector<std::uint8_t> other_format = whole;
  other_format[4] = 1;  // the format before the rules version
  std::vector<std::uint8_t> longer = whole;
  longer.push_back(0);
  std::vector<std::uint8_t> huge(replay_max_file_size + 1, 0);
  std::copy(whole.begin(), whole.begin() + 5, huge.begin());
  // A stated size far beyond any replay's.
  std::vector<std::uint8_t> huge_size = {'V', 'K', 'O', 'P', 2, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F};
  const Case cases[] = {
      {"another file", {'#', '!', '/', 'b', 'i', 'n'}, ReplayFault::not_replay},
      {"another format version", other_format, ReplayFault::other_format},
      {"a byte too many", longer, ReplayFault::damaged},
      {"larger than any replay", huge, ReplayFault::too_large},
      {"a size larger than any replay", huge_size, ReplayFault::damaged},
  };
  for (const Case& c : cases) EXPECT_EQ(fault_of(c.bytes), c.fault) << c.what;
}

// A whole file, its checksum right, whose fields or events are out of bounds.
TEST(ReplayFormat, FieldsAndEventsOutOfTheirBoundsAreDamage) {
  struct Case {
    const char* what;
    ReplayHeader header;
    std::vector<ReplayRecord> records;
  };
  std::vector<Case> cases;
  const ReplayHeader good = full_header();
  const auto with = [&](const char* what, auto change) {
    Case c{what, good, every_kind_of_event()};
    change(c);
    cases.push_back(c);
  };
  with("an empty name", [](Case& c) { c.header.game.name = ""; });
  with("a name too long", [](Case& c) { c.header.game.name = std::string(22, 'a'); });
  with("a zero in the name", [](Case& c) { c.header.game.name = std::string("a\0b", 3); });
  with("a level of 10", [](Case& c) { c.header.game.level = 10; });
  with("no rows", [](Case& c) { c.header.console.rows = 0; });
  with("a console too wide", [](Case& c) { c.header.console.cols = 1001; });
  with("the cursor outside", [](Case& c) { c.header.console.cursor_row = 30; });
  with("a time past the day", [](Case& c) { c.header.console.start_slot = slots_per_day; });
  with("a second past the day", [](Case& c) { c.header.game.clock_second = 86400; });
  with("a huge count of waits", [](Case& c) { c.header.wakes = replay_max_wakes + 1; });
  with("more waits named than the game had", [](Case& c) { c.header.wakes = 998; });
  with("a window too large", [](Case& c) { c.records.back().window_rows = 1001; });
  with("a build too long", [](Case& c) { c.header.build = std::string(65, 'b'); });
  with("rules version 0", [](Case& c) { c.header.rules = 0; });
  with("a start past 2^40 s", [](Case& c) { c.header.started = replay_max_started + 1; });
  with("no presses", [](Case& c) { c.records[10].input.presses = 0; });
  // The writer writes what it is given, the checksum right: the reader refuses it.
  for (const Case& c : cases)
    EXPECT_EQ(fault_of(replay_encode(c.header, c.records)), ReplayFault::damaged) << c.what;
}

TEST(Base64Url, BytesComeBackAndOtherTextIsRefused) {
  std::vector<std::uint8_t> bytes;
  for (int n = 0; n < 300; ++n) {
    const std::string text = base64url_encode(bytes);
    EXPECT_EQ(
        text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
        std::string::npos);
    // Four characters for three bytes, rounded up and without padding: 1 byte gives 2 characters,
    // 2 give 3 and 3 give 4.
    EXPECT_EQ(text.size(), (bytes.size() * 4 + 2) / 3);
    std::vector<std::uint8_t> back;
    ASSERT_TRUE(base64url_decode(text, 1000, back));
    EXPECT_EQ(back, bytes);
    // Growing by one byte a round takes every remainder of three in turn. Since 37 is odd, the
    // products cut to 8 bits run through all 256 byte values.
    bytes.push_back(static_cast<std::uint8_t>(n * 37));
  }
  std::vector<std::uint8_t> out;
  EXPECT_TRUE(base64url_decode("SGk=", 10, out));  // padding allowed
  EXPECT_EQ(out, (std::vector<std::uint8_t>{'H', 'i'}));
  EXPECT_FALSE(base64url_decode("SGk+", 10, out));    // the other alphabet's character
  // A single character carries 6 bits, too few for a byte.
  EXPECT_FALSE(base64url_decode("S", 10, out));       // no whole byte
  // The text holds the 5 bytes of "Hello", one over the limit of 4.
  EXPECT_FALSE(base64url_decode("SGVsbG8", 4, out));  // more than asked for
  EXPECT_FALSE(base64url_decode("SG k", 10, out));
}

}  // namespace
}  // namespace vornakel
