// Fuzz target: replay files as outside input. Three ways in, by the first byte:
//   0  the bytes as a whole file, read by the decoder;
//   1  the bytes as a file's body, sealed with the magic, the format's version,
//      the right size and the right checksum, so the fuzzer reaches every field
//      and event behind them; a file that reads is then played;
//   2  the bytes as events of every kind with any values, written by the
//      encoder, read back and played.
// Whatever a file holds, reading it stays within it and ends; a file that reads
// reads the same again once written anew; and playing it (as --controleer does,
// on a fresh program, waits held to a few thousand so runs stay fast) ends,
// with the game inside its console. Nothing is written to any file.

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/modules.h"
#include "app/replay_play.h"
#include "console/replay/replay_console.h"
#include "console/replay/replay_format.h"
#include "fuzz_input.h"
#include "harness_coverage.h"

namespace vornakel {
namespace {

// Waits a played replay may have here: a replay's waits are bounded by its
// file, but a fuzzer wants many runs a second.
constexpr std::uint32_t playable_wakes = 5000;
constexpr int playable_side = 120;

VORNAKEL_UNCOVERED_BEGIN

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "replay_decoder_fuzz: %s\n", what);
  std::abort();
}

std::vector<ReplayRecord> records_of(const ReplayEvents& events) {
  std::vector<ReplayRecord> out;
  RecordReader reader(events);
  for (ReplayRecord r; reader.next(r);) out.push_back(r);
  return out;
}

// A file that reads, written anew, reads the same.
void check_written_anew(const ReplayHeader& header, const ReplayEvents& events) {
  const std::vector<ReplayRecord> records = records_of(events);
  if (records.size() != events.records) fail("a checked file's events do not read again");
  const std::vector<std::uint8_t> again = replay_encode(header, records);
  ReplayHeader header2;
  ReplayEvents events2;
  if (replay_decode(again.data(), again.size(), header2, events2) != ReplayFault::none)
    fail("a file written anew does not read");
  if (!(header2 == header) || records_of(events2) != records)
    fail("a file written anew reads otherwise");
}

VORNAKEL_UNCOVERED_END

// Plays a file that reads, unseen, on a fresh program.
void play(const std::vector<std::uint8_t>& bytes) {
  LoadedReplay replay;
  replay.bytes = bytes;
  if (replay_decode(replay.bytes.data(), replay.bytes.size(), replay.header, replay.events) !=
      ReplayFault::none)
    return;
  check_written_anew(replay.header, replay.events);
  const ReplayConsoleStart& c = replay.header.console;
  if (replay.header.wakes > playable_wakes || c.rows > playable_side || c.cols > playable_side)
    return;
  reset_all_modules();
  ReplayConsole replayer(replay.header, replay.events);
  play_replay(replay, replayer, replayer, nullptr);
  // Past its waits the replay ends the game with Escapes, within a few more.
  if (replayer.wakes() > replay.header.wakes + 64) fail("the game waited on past its replay");
}

// A file's body from the input, sealed so that it reads up to its fields: the
// magic, the version and the size before it, the checksum after it.
std::vector<std::uint8_t> sealed(const std::uint8_t* body, std::size_t size) {
  ByteWriter out;
  out.raw(replay_magic, sizeof replay_magic);
  out.byte(replay_format_version);
  // The size counts itself: found by trying.
  std::size_t total = sizeof replay_magic + 1 + 1 + size + 4;
  for (;;) {
    ByteWriter count;
    count.varint(total);
    const std::size_t with = sizeof replay_magic + 1 + count.bytes().size() + size + 4;
    if (with == total) break;
    total = with;
  }
  out.varint(total);
  out.raw(body, size);
  const std::uint32_t crc = replay_checksum(out.bytes().data(), out.bytes().size());
  for (int i = 0; i < 4; ++i) out.byte(static_cast<std::uint8_t>(crc >> (8 * i)));
  return std::move(out.bytes());
}

// Events of every kind with values from the input.
std::vector<std::uint8_t> from_events(FuzzInput& in) {
  ReplayHeader h;
  h.game_version = "1.1";
  h.build = "fuzz";
  h.game.name = "F";
  h.game.level = in.byte() % 10;
  h.clock_rule = (in.byte() & 1) != 0 ? ClockRule::drawn : ClockRule::as_asked;
  h.console.rows = (in.byte() & 1) != 0 ? 25 : 18;
  h.console.cols = (in.byte() & 1) != 0 ? 80 : 40;
  h.console.window_rows = h.console.rows;
  h.console.window_cols = h.console.cols;
  h.game.rows_in_use = h.console.rows;
  h.game.cols_in_use = h.console.cols;
  h.console.start_slot = in.u32() % slots_per_day;
  h.console.mouse_open = (in.byte() & 1) != 0;
  h.wakes = in.u32() % (playable_wakes + 1);
  std::vector<ReplayRecord> records;
  while (in.left() > 0 && records.size() < 4000) {
    ReplayRecord r;
    const std::uint8_t kind = in.byte();
    if (kind % 5 == 0) {
      r.kind = ReplayRecord::Kind::wake;
      r.wakes_after = 1 + in.byte() % 16;
      r.has_time = (kind & 0x10) != 0;
      r.slot_offset = static_cast<std::int8_t>(in.byte());
      r.has_window = (kind & 0x20) != 0;
      r.window_rows = in.byte() % 40;
      r.window_cols = in.byte();
    } else {
      r.slots_after = in.byte() % 32;
      r.cut_short = (kind & 0x10) != 0;
      r.wakes_to_pass = in.byte() % 4;
      r.input.kind = static_cast<ReplayInput::Kind>(kind % 5 - 1);
      r.input.key = KeyStroke{in.byte(), in.byte()};
      r.input.presses = 1 + in.byte() % 7;
      r.input.seen = (kind & 0x20) != 0;
      r.input.row = in.byte() % 30;
      r.input.col = in.byte();
    }
    records.push_back(r);
  }
  return replay_encode(h, records);
}

}  // namespace
}  // namespace vornakel

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vornakel;
  FuzzInput in(data, size);
  const std::uint8_t way = in.byte() % 3;
  if (way == 0) {
    ReplayHeader header;
    ReplayEvents events;
    if (replay_decode(in.rest(), in.left(), header, events) == ReplayFault::none)
      check_written_anew(header, events);
  } else if (way == 1) {
    play(sealed(in.rest(), in.left()));
  } else {
    play(from_events(in));
  }
  return 0;
}
