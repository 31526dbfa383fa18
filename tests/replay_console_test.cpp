// The recording and replaying consoles on their own: every service of the
// console passes through both (a service added to the console and left out
// here would answer the game behind the recording's back), the recording holds
// the time and the keys from one wake-up to the next, and the replaying one
// runs out into Escapes, stops when its viewer says so, and shows the game on
// a smaller screen clipped, never wrapped, a viewer's note left alone.
#include "console/replay/replay_console.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "console/memory/memory_console.h"
#include "console/replay/recording_console.h"
#include "console/replay/replay_format.h"

namespace vornakel {
namespace {

std::string source(const std::string& path) {
  std::ifstream in(std::string(VORNAKEL_SOURCE_DIR) + "/" + path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The names of the virtual services of ConsoleBackend, as console.h declares them.
std::set<std::string> console_services() {
  const std::string text = source("src/console/console.h");
  const std::size_t from = text.find("class ConsoleBackend {");
  const std::size_t to = text.find("\n};", from);
  const std::string body = text.substr(from, to - from);
  std::set<std::string> names;
  const std::regex virtual_call(R"(virtual\s+[\w:<>&\s\*]+?\s+[&\*]?(\w+)\()");
  for (auto it = std::sregex_iterator(body.begin(), body.end(), virtual_call);
       it != std::sregex_iterator(); ++it)
    names.insert((*it)[1]);
  names.erase("~ConsoleBackend");
  return names;
}

bool overrides(const std::string& header, const std::string& name) {
  return std::regex_search(header,
                           std::regex("\\b" + name + R"(\([^;{]*\)\s*(const\s*)?override)"));
}

TEST(ReplayConsoles, EveryServiceOfTheConsolePassesThroughBoth) {
  const std::set<std::string> services = console_services();
  ASSERT_GT(services.size(), 20u) << "console.h not read";
  const std::string recording = source("src/console/replay/recording_console.h");
  const std::string replaying =
      source("src/console/replay/replay_console.h") + source("src/console/grid_console.h");
  for (const std::string& name : services) {
    EXPECT_TRUE(overrides(recording, name))
        << name << " is not passed on and noted by RecordingConsole";
    EXPECT_TRUE(overrides(replaying, name)) << name << " is not told again by ReplayConsole";
  }
}

TEST(ReplayConsoles, TheRecordingHoldsTimeAndKeysFromOneWakeUpToTheNext) {
  MemoryConsole inner;
  inner.set_time(12, 0, 0, 3);
  inner.set_escape_when_done(false);
  inner.add_char('a', 0);
  inner.add_char('b', 30);
  RecordingConsole recording(inner, ClockRule::as_asked);
  // To the slot: 3 hundredths are 0.
  EXPECT_EQ(hundredths_of_day(recording.time_of_day()), 12 * 360000);
  // A key arriving meanwhile is not seen until a wait has passed.
  EXPECT_TRUE(recording.key_peek());  // 'a' was there at the start
  KeyStroke key;
  ASSERT_TRUE(recording.key_read(key));
  EXPECT_EQ(key.ch, 'a');
  for (int ms = 0; ms < 60; ms += 10) {
    EXPECT_EQ(hundredths_of_day(recording.time_of_day()), 12 * 360000 + (30 + ms) / 50 * 5) << ms;
    EXPECT_EQ(recording.key_peek(), ms >= 30) << ms;
    recording.sleep_ms(10);
  }
  // At most the queue's keys are taken in; the rest wait in the console.
  for (int i = 0; i < 100; ++i) inner.add_char('x', 0);
  recording.sleep_ms(1);
  EXPECT_EQ(inner.keys_left(), 100 + 1 - replay_key_queue);
}

// A replay of `rows` x `cols` whose header says `wakes` waits and nothing else.
struct EmptyReplay {
  EmptyReplay(int rows, int cols, std::uint32_t wakes) {
    header.game_version = "1.1";
    header.build = "b";
    header.game.name = "A";
    header.console.rows = rows;
    header.console.cols = cols;
    header.wakes = wakes;
    bytes = replay_encode(header, {});
    EXPECT_EQ(replay_decode(bytes.data(), bytes.size(), header, events), ReplayFault::none);
  }
  std::vector<std::uint8_t> bytes;
  ReplayHeader header;
  ReplayEvents events;
};

TEST(ReplayConsoles, PastItsWaitsTheReplayGivesEscapes) {
  EmptyReplay file(25, 80, 3);
  ReplayConsole replay(file.header, file.events);
  replay.begin();
  KeyStroke key;
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(replay.key_peek());
    replay.sleep_ms(1);
  }
  EXPECT_FALSE(replay.stopped());
  replay.sleep_ms(1);  // one more than recorded
  EXPECT_TRUE(replay.ran_out());
  EXPECT_FALSE(replay.as_recorded());
  // Escape at every poll but the one right after an Escape was taken.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(replay.key_peek());
    ASSERT_TRUE(replay.key_read(key));
    EXPECT_EQ(key.ch, 27);
    EXPECT_FALSE(replay.key_peek());
  }
}

// Counts the viewer's waits and stops at the `stop_at`th.
class CountingViewer : public ReplayViewer {
 public:
  explicit CountingViewer(int stop_at) : stop_at_(stop_at) {}
  bool wait_until(long long replay_ns) override {
    EXPECT_GE(replay_ns, last_ns);
    last_ns = replay_ns;
    return ++waits < stop_at_;
  }
  void beep(int, int) override { ++beeps; }
  int waits = 0;
  int beeps = 0;
  long long last_ns = 0;

 private:
  int stop_at_;
};

TEST(ReplayConsoles, ShownOnASmallerScreenClippedAndStoppedByItsViewer) {
  EmptyReplay file(30, 100, 50);
  ReplayConsole replay(file.header, file.events);
  MemoryConsole screen(25, 80);
  CountingViewer viewer(4);
  replay.show_on(screen, viewer);
  replay.begin();
  // A row's end beyond the screen is cut, not wrapped onto the next row.
  const std::uint8_t text[] = {'a', 'b', 'c', 'd', 'e', 'f'};
  replay.write_chars_attr(text, 6, 3, 77, 0x1F);
  EXPECT_EQ(screen.text_at(3, 77, 3), "abc");
  EXPECT_EQ(screen.text_at(4, 0, 3), "   ");
  replay.write_chars_attr(text, 6, 27, 0, 0x1F);  // below the screen's last row
  EXPECT_EQ(screen.row_text(24), std::string(80, ' '));
  // The viewer's note stays over what the game writes there, and goes on uncover.
  const std::uint8_t note[] = {'N', 'O', 'T', 'E'};
  replay.cover(5, 10, 4);
  screen.write_chars_attr(note, 4, 5, 10, 0x0F);
  replay.write_chars_attr(text, 6, 5, 8, 0x1F);
  EXPECT_EQ(screen.text_at(5, 8, 6), "abNOTE");
  replay.uncover();
  EXPECT_EQ(screen.text_at(5, 8, 6), "abcdef");
  replay.beep(1500, 120);
  EXPECT_EQ(viewer.beeps, 1);
  for (int i = 0; i < 10 && !replay.stopped(); ++i) replay.sleep_ms(1);
  EXPECT_TRUE(replay.stopped());
  EXPECT_EQ(viewer.waits, 4);
  // Stopped: nothing more is shown.
  replay.write_chars_attr(text, 6, 6, 0, 0x1F);
  EXPECT_EQ(screen.text_at(6, 0, 6), "      ");
}

}  // namespace
}  // namespace vornakel
