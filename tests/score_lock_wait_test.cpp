// The wait for another game's lock on the real terminal backend, over a
// pseudo-terminal: Escape ends it at any moment, also when its bytes arrive
// just before the wait's last try and make a whole key only after it.
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/modules.h"
#include "console/console.h"
#include "scores/score_table.h"
#include "support/pty_console.h"
#include "support/score_tables.h"
#include "support/score_users.h"

namespace vornakel {
namespace {

class LockWaitOverPty : public ConsoleOverPty {
 protected:
  void SetUp() override {
    ConsoleOverPty::SetUp();
    reset_all_modules();
  }
  void TearDown() override {
    set_console_backend(nullptr);
    ::unsetenv("ESCDELAY");
    ConsoleOverPty::TearDown();
  }
};

// A lone Escape is whole only when ESCDELAY has passed without more bytes: 300
// ms here, so that one sent 150 ms before the end of the 2 s wait comes whole
// after its last try, and must still end it. An Escape taken ends the program,
// so each try has a console of its own. The times are counted from when the
// Escape went out; a try whose Escape went out more than 100 ms late (a
// machine too busy to run the typist then) proves nothing about its moment,
// and is made again.
TEST_F(LockWaitOverPty, EscapeEndsTheWaitAtAnyMomentIncludingItsLastTry) {
  using Clock = std::chrono::steady_clock;
  constexpr long escape_delay_ms = 300;
  constexpr long late_ms = 100;
  constexpr int tries = 5;
  struct Case {
    const char* what;
    long escape_at_ms;  // when the Escape byte is sent, from the start of the wait
  };
  const Case cases[] = {
      {"early in the wait", 500},
      {"just before the last try", score_lock_wait_ms - 150},
  };
  ScratchDir dir;
  const Bytes old = table_of({"OLD"});
  write_bytes("vornakel.top", old);
  write_bytes("vornakel.top.lock", {});
  // Another game holds the lock for longer than all the tries.
  LockHolder holder(nullptr, "vornakel.top.lock", 30 * score_lock_wait_ms);
  ASSERT_TRUE(holder.ready());
  ::setenv("ESCDELAY", std::to_string(escape_delay_ms).c_str(), 1);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool placed = false;
    for (int attempt = 0; attempt < tries && !placed; ++attempt) {
      ASSERT_TRUE(console_.open(slave_, slave_, "xterm-256color")) << console_.failure();
      set_console_backend(&console_);
      const Clock::time_point start = Clock::now();
      Clock::time_point sent;
      std::thread typist([&] {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(c.escape_at_ms));
        if (::write(master_, "\x1b", 1) != 1) std::abort();
        sent = Clock::now();
      });
      score_table_open(score_base_name);
      const Clock::time_point ended = Clock::now();
      typist.join();
      score_table_close();
      const auto ms = [](Clock::duration d) {
        return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
      };
      placed = ms(sent - start) <= c.escape_at_ms + late_ms;
      if (placed) {
        // Ended by the Escape, not by the wait running out, and only once it was
        // whole (the bound after it far beyond a busy machine's delays).
        EXPECT_EQ(score_table_fault(), ScoreFault::escaped);
        EXPECT_GE(ms(ended - sent), escape_delay_ms - 50);
        EXPECT_LT(ms(ended - sent), escape_delay_ms + 1500);
        EXPECT_FALSE(console_key_peek());  // the Escape was taken by the wait
      }
      console_.close();
      // What a late Escape left unread is not the next try's.
      if (!placed) ::tcflush(slave_, TCIFLUSH);
    }
    EXPECT_TRUE(placed) << "the Escape went out late in each of " << tries << " tries";
  }
  EXPECT_EQ(read_bytes("vornakel.top"), old);
}

}  // namespace
}  // namespace vornakel
