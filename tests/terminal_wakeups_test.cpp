// What each wake-up of the terminal backend does, on a pseudo-terminal of the
// test's own: a lone Escape ends the longest sleep and a beep's hold at the key
// decoder's deadline; after an Escape the terminal is read no more, so what the
// player types next is the shell's; and the game writes once a wake-up, also
// where a fall and the clock's second come together.
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/modules.h"
#include "console/console.h"
#include "console/terminal/terminal_clock.h"
#include "console/terminal/terminal_console.h"
#include "game/game_loop.h"
#include "support/pty_console.h"
#include "support/scratch_dir.h"

namespace vornakel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using TerminalWakeUps = ConsoleOverPty;

constexpr long long ms_ns = 1'000'000;
constexpr long long day_ns = 24LL * 3600 * 1000 * ms_ns;

// How far apart two times of day are, across midnight too.
long long apart_ns(long long a, long long b) {
  const long long d = ((a - b) % day_ns + day_ns) % day_ns;
  return std::min(d, day_ns - d);
}

// Whether the time of day `t` lies from `slack` before `from` to `slack` after
// `to` (two reads of the clock around the one that gave `t`), across midnight
// too: however long the test was held between the reads, only the clock's own
// error counts against it.
bool within_ns(long long t, long long from, long long to, long long slack) {
  const auto ahead = [](long long a, long long b) { return ((a - b) % day_ns + day_ns) % day_ns; };
  return ahead(t, from - slack) <= ahead(to, from - slack) + slack;
}

// The time of day is read once a wake-up: the same however often the program
// asks until it waits, then the clock's own again, in the local zone.
TEST_F(TerminalWakeUps, TimeOfDayIsOneValueAWakeUp) {
  open_console();
  console_.sleep_ms(0);
  const TimeOfDay first = console_.time_of_day();
  std::this_thread::sleep_for(60ms);  // no wait of the console's
  EXPECT_EQ(hundredths_of_day(console_.time_of_day()), hundredths_of_day(first));
  const long long woken_from = local_day_ns();
  console_.sleep_ms(1);
  const long long after = hundredths_of_day(console_.time_of_day()) * 10 * ms_ns;
  const long long woken_by = local_day_ns();
  EXPECT_GE(apart_ns(after, hundredths_of_day(first) * 10 * ms_ns), 50 * ms_ns);
  // Taken at the wake-up, in hundredths.
  EXPECT_TRUE(within_ns(after, woken_from, woken_by, 10 * ms_ns))
      << after << " not within " << woken_from << " .. " << woken_by;
}

// The base that the time of day follows the steady clock from is taken anew
// at each second of the wall clock, so a new zone shows within a second.
TEST(DayClock, TakesTheZoneAnewEachSecond) {
  const char* was = std::getenv("TZ");
  const std::string old_zone = was != nullptr ? was : "";
  ::setenv("TZ", "UTC0", 1);
  ::tzset();
  DayClock clock;
  long long from = local_day_ns();
  const long long utc_steady = monotonic_ns();
  const long long utc = clock.day_ns(utc_steady);
  long long to = local_day_ns();
  EXPECT_TRUE(within_ns(utc, from, to, 2 * ms_ns)) << utc << " not within " << from << " .. " << to;
  ::setenv("TZ", "<+05>-5", 1);
  ::tzset();
  std::this_thread::sleep_for(1100ms);
  from = local_day_ns();
  const long long plus5_steady = monotonic_ns();
  const long long plus5 = clock.day_ns(plus5_steady);
  to = local_day_ns();
  EXPECT_TRUE(within_ns(plus5, from, to, 2 * ms_ns))
      << plus5 << " not within " << from << " .. " << to;
  // Five hours on, and as far on as the steady clock went.
  EXPECT_LE(apart_ns(plus5, utc + 5 * 3600 * 1000 * ms_ns + (plus5_steady - utc_steady)),
            2 * ms_ns);
  if (was != nullptr)
    ::setenv("TZ", old_zone.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
}

// A hint far off makes the sleep as long as a hint can (a second); the Escape
// sent 100 ms into it is whole 25 ms later and ends it then.
TEST_F(TerminalWakeUps, LoneEscapeEndsALongSleepAtTheDecodersDeadline) {
  open_console();
  console_.sleep_ms(0);  // the first frame's skip
  const TimeOfDay now = console_.time_of_day();
  const TimeOfDay until = time_of_day_at(hundredths_of_day(now) + 500);
  console_.wait_for_key(&until);
  std::thread typist([this] {
    std::this_thread::sleep_for(100ms);
    send("\x1b");
  });
  const Clock::time_point start = Clock::now();
  console_.sleep_ms(1);
  const auto slept = Clock::now() - start;
  typist.join();
  EXPECT_GE(slept, 115ms);  // not before the Escape is whole
  EXPECT_LT(slept, 900ms);  // and not at the sleep's end either
  KeyStroke key;
  ASSERT_TRUE(console_.key_peek());
  ASSERT_TRUE(console_.key_read(key));
  EXPECT_EQ(key.ch, 27);
}

// A beep holds the program for its whole length, an Escape typed meanwhile
// too (the program may yet throw it away with the rows that vanish); once the
// program has taken its Escape and is ending, a beep holds nothing.
TEST_F(TerminalWakeUps, ABeepHoldsItsWholeToneUntilTheProgramIsEnding) {
  open_console();
  std::thread typist([this] {
    std::this_thread::sleep_for(50ms);
    send("\x1b");
  });
  Clock::time_point start = Clock::now();
  console_.beep(1500, 400);
  const auto held = Clock::now() - start;
  typist.join();
  EXPECT_GE(held, 400ms);
  ASSERT_TRUE(console_.key_peek());  // the Escape, settled meanwhile
  KeyStroke key;
  ASSERT_TRUE(console_.key_read(key));
  ASSERT_EQ(key.ch, 27);
  start = Clock::now();
  console_.beep(1500, 3000);
  EXPECT_LT(Clock::now() - start, 2s);
}

// An Escape that the program throws away (keys typed while rows vanish, or in
// the pause after the table) ends nothing: the terminal is read on, and what
// was typed after the Escape comes next.
TEST_F(TerminalWakeUps, AnEscapeThrownAwayEndsNothing) {
  open_console();
  send("\x1b");
  KeyStroke key;
  ASSERT_TRUE(console_.key_read(key));
  ASSERT_EQ(key.ch, 27);
  send("x");
  std::this_thread::sleep_for(50ms);
  console_.escape_discarded();
  ASSERT_TRUE(console_.key_peek());
  ASSERT_TRUE(console_.key_read(key));
  EXPECT_EQ(key.ch, 'x');
  // And nothing else waits: no Escape of the console's own.
  EXPECT_FALSE(console_.key_peek());
}

// After the Escape is taken the terminal is not read again: the program's
// polls find Escape (or, right after one, nothing), and the text typed after
// it is still there for the shell when the terminal is given back.
TEST_F(TerminalWakeUps, NothingIsReadAfterAnEscape) {
  open_console();
  send("\x1b");
  KeyStroke key;
  ASSERT_TRUE(console_.key_read(key));
  ASSERT_EQ(key.ch, 27);
  send("echo ok\r");
  std::this_thread::sleep_for(50ms);
  // As the game does after its Escape: an empty poll and a sleep, then one more poll.
  EXPECT_FALSE(console_.key_peek());
  console_.sleep_ms(1);
  ASSERT_TRUE(console_.key_peek());
  ASSERT_TRUE(console_.key_read(key));
  EXPECT_EQ(key.ch, 27);
  console_.close();

  termios raw{};
  ASSERT_EQ(::tcgetattr(slave_, &raw), 0);
  ::cfmakeraw(&raw);
  ASSERT_EQ(::tcsetattr(slave_, TCSANOW, &raw), 0);
  std::string typed;
  pollfd fd{slave_, POLLIN, 0};
  char buf[64];
  while (::poll(&fd, 1, 200) > 0) {
    const ssize_t n = ::read(slave_, buf, sizeof buf);
    if (n <= 0) break;
    typed.append(buf, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(typed, "echo ok\r");
}

// The terminal backend, noting every frame it writes and every wait it makes,
// and whether a frame changed the clock and the well together.
class WatchedConsole : public TerminalConsole {
 public:
  struct Frame {
    int wake_up;         // the number of the wake-up it was written in
    bool clock_changed;  // the clock's text differs from the last frame's
    bool well_changed;   // and so does the well
  };
  std::vector<Frame> frames;

 protected:
  void send(const std::string& bytes) override {
    const std::string clock = cells(0, 21, 8);
    std::string well;
    for (int row = 2; row < 22; ++row) well += cells(row, 28, 20);
    frames.push_back(Frame{wake_ups_, clock != last_clock_, well != last_well_});
    last_clock_ = clock;
    last_well_ = well;
    TerminalConsole::send(bytes);
  }
  void wait(long long from_ns, long long length_ns, bool key_ends_it) override {
    // A sleep skipped after drawing is no wait: the same wake-up goes on.
    if (length_ns > 0) ++wake_ups_;
    TerminalConsole::wait(from_ns, length_ns, key_ends_it);
  }

 private:
  std::string cells(int row, int col, int count) const {
    std::string out;
    for (int c = col; c < col + count; ++c) {
      out += static_cast<char>(grid_.at(row, c).ch);
      out += static_cast<char>(grid_.at(row, c).attr);
    }
    return out;
  }

  int wake_ups_ = 0;
  std::string last_clock_;
  std::string last_well_;
};

// The game at level 9 on the pty: a fall every tick of 1/18 second and the
// clock every second, so that falls land on the clock's seconds; 3 s of play,
// then Escape. Each wake-up wrote one frame at most, and frames that moved the
// piece and the clock together came.
TEST_F(TerminalWakeUps, GameWritesOnceAWakeUpAlsoWhereAFallLandsOnTheClocksSecond) {
  ScratchDir dir;
  reset_all_modules();
  std::setlocale(LC_CTYPE, "C");
  ::setenv("LC_ALL", "C.UTF-8", 1);
  ::unsetenv("ESCDELAY");
  ::unsetenv("SCHERM");
  WatchedConsole con;
  ASSERT_TRUE(con.open(slave_, slave_, "xterm-256color")) << con.failure();
  set_console_backend(&con);
  std::thread player([this] {
    if (!wait_for("Wat is uw naam >", 0)) return;
    send("abc\r");
    if (!wait_for("Speelnivo", 0)) return;
    send("\r");
    if (!wait_for("Druk toets", 0)) return;
    send("x");
    std::this_thread::sleep_for(3s);
    send("\x1b");
  });
  game_main('9');
  player.join();
  con.close();
  set_console_backend(nullptr);

  int together = 0;
  for (std::size_t i = 1; i < con.frames.size(); ++i) {
    EXPECT_NE(con.frames[i].wake_up, con.frames[i - 1].wake_up)
        << "frames " << i - 1 << " and " << i << " in one wake-up";
    if (con.frames[i].clock_changed && con.frames[i].well_changed) ++together;
  }
  EXPECT_GE(together, 2);  // three seconds of play: at least two of them with a fall
}

}  // namespace
}  // namespace vornakel
