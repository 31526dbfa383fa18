// Beeps as the player chose them: a 1500 Hz tone of 120 ms through the sound
// card (here ALSA's default device is a file of samples, so the tone can be
// measured), the terminal's bell, or nothing; the caller held for the tone.
// And the game's program as a player starts it: a tone by default, its device
// and ALSA's library taken at the first beep, the bell over SSH.
#include "console/terminal/tone.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/options.h"
#include "support/pty_console.h"
#include "support/scratch_dir.h"

namespace vornakel {
namespace {

using namespace std::chrono_literals;

TEST(BeepWay, FollowsTheChoiceTheConsoleAndTheSession) {
  struct Case {
    SoundChoice choice;
    bool on_vt, over_ssh;
    BeepWay way;
  };
  const Case cases[] = {
      {SoundChoice::usual, false, false, BeepWay::card},  // the game's tone where it runs
      {SoundChoice::usual, true, false, BeepWay::speaker},
      {SoundChoice::usual, false, true, BeepWay::bell},
      {SoundChoice::usual, true, true, BeepWay::speaker},  // the console is where the player sits
      {SoundChoice::tone, false, false, BeepWay::card},
      {SoundChoice::tone, true, false, BeepWay::card},
      {SoundChoice::tone, false, true, BeepWay::bell},  // the sound belongs on the player's side
      {SoundChoice::bell, true, false, BeepWay::bell},
      {SoundChoice::off, true, false, BeepWay::silent},
      {SoundChoice::off, false, true, BeepWay::silent},
  };
  for (const Case& c : cases)
    EXPECT_EQ(beep_way(c.choice, c.on_vt, c.over_ssh), c.way)
        << static_cast<int>(c.choice) << " vt " << c.on_vt << " ssh " << c.over_ssh;
}

// The samples of a WAV file of 16-bit mono.
struct Wave {
  int rate = 0;
  int channels = 0;
  int bits = 0;
  std::vector<std::int16_t> samples;
};

Wave read_wave(const std::string& path) {
  Wave w;
  const std::vector<std::uint8_t> b = read_bytes(path);
  auto u16 = [&](std::size_t at) { return b[at] | b[at + 1] << 8; };
  auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(u16(at)) | static_cast<std::uint32_t>(u16(at + 2)) << 16;
  };
  if (b.size() < 12 || std::string(b.begin(), b.begin() + 4) != "RIFF") return w;
  for (std::size_t at = 12; at + 8 <= b.size();) {
    const std::string id(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at) + 4);
    std::size_t size = u32(at + 4);
    const std::size_t body = at + 8;
    if (id == "fmt ") {
      w.channels = u16(body + 2);
      w.rate = static_cast<int>(u32(body + 4));
      w.bits = u16(body + 14);
    } else if (id == "data") {
      size = std::min(size, b.size() - body);  // a header not yet brought up to date
      for (std::size_t i = 0; i + 1 < size; i += 2)
        w.samples.push_back(static_cast<std::int16_t>(u16(body + i)));
      break;
    }
    at = body + size + (size & 1);
  }
  return w;
}

// Half periods counted between the first and the last sign change.
double frequency_of(const std::vector<std::int16_t>& s, int rate) {
  long first = -1, last = -1, changes = 0;
  int sign = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const int now = s[i] > 0 ? 1 : s[i] < 0 ? -1 : 0;
    if (now == 0) continue;
    if (sign != 0 && now != sign) {
      if (first < 0) first = static_cast<long>(i);
      last = static_cast<long>(i);
      ++changes;
    }
    sign = now;
  }
  if (changes < 2) return 0;
  return (changes - 1) / 2.0 / (static_cast<double>(last - first) / rate);
}

class BeepOverPty : public ConsoleOverPty {
 protected:
  void SetUp() override {
    ConsoleOverPty::SetUp();
    ::unsetenv("SSH_CONNECTION");
    wave_ = dir_.path() + "/toon.wav";
    // A sound card that writes what it plays into a file and plays it nowhere.
    std::ofstream(dir_.path() + "/asound.conf")
        << "pcm.!default {\n  type file\n  slave.pcm { type null }\n  file \"" << wave_
        << "\"\n  format \"wav\"\n}\n";
    std::ofstream(dir_.path() + "/none.conf") << "pcm.!default {\n  type hw\n  card 99\n}\n";
    ::setenv("ALSA_CONFIG_PATH", (dir_.path() + "/asound.conf").c_str(), 1);
  }
  void TearDown() override {
    reset_tone();
    ::unsetenv("ALSA_CONFIG_PATH");
    ::unsetenv("SSH_CONNECTION");
    ConsoleOverPty::TearDown();
  }
  // Beeps as the game does; answers how long the caller was held.
  std::chrono::steady_clock::duration timed_beep() {
    const auto start = std::chrono::steady_clock::now();
    console_.beep(1500, 120);
    return std::chrono::steady_clock::now() - start;
  }
  bool rang(std::size_t from) {
    console_.refresh();
    std::this_thread::sleep_for(100ms);
    return output_since(from).find('\x07') != std::string::npos;
  }

  ScratchDir dir_;
  std::string wave_;
};

TEST_F(BeepOverPty, ATonePlays1500HzFor120MsAndHoldsTheCaller) {
  open_console();
  set_sound_choice(SoundChoice::tone);
  const std::size_t from = mark();
  EXPECT_GE(timed_beep(), 120ms);
  EXPECT_FALSE(rang(from));
  reset_tone();  // the file is complete once the device is closed
  const Wave w = read_wave(wave_);
  ASSERT_EQ(w.channels, 1);
  ASSERT_EQ(w.bits, 16);
  ASSERT_GT(w.rate, 0);
  EXPECT_EQ(w.samples.size(), static_cast<std::size_t>(w.rate) * 120 / 1000);
  EXPECT_NEAR(frequency_of(w.samples, w.rate), 1500, 15);
  // Faded in and out: quiet in its first and last millisecond, full from 10 ms to 110 ms.
  auto loudest_in = [&](std::size_t from_ms, std::size_t to_ms) {
    int loudest = 0;
    const std::size_t per_ms = static_cast<std::size_t>(w.rate) / 1000;
    for (std::size_t i = from_ms * per_ms; i < to_ms * per_ms && i < w.samples.size(); ++i)
      loudest = std::max(loudest, std::abs(int{w.samples[i]}));
    return loudest;
  };
  const int full = loudest_in(0, 120);
  EXPECT_GT(full, 5000);
  EXPECT_LT(loudest_in(0, 1), full / 4);
  EXPECT_LT(loudest_in(119, 120), full / 4);
  EXPECT_GE(loudest_in(10, 110), full * 99 / 100);
  std::cout << "measured: " << frequency_of(w.samples, w.rate) << " Hz, " << w.samples.size()
            << " samples at " << w.rate << " Hz\n";
}

TEST_F(BeepOverPty, TheDeviceIsOpenedOnceAndKept) {
  open_console();
  set_sound_choice(SoundChoice::tone);
  ASSERT_TRUE(tone_open());
  timed_beep();
  timed_beep();
  timed_beep();
  reset_tone();
  const Wave w = read_wave(wave_);
  ASSERT_GT(w.rate, 0);
  EXPECT_EQ(w.samples.size(), 3u * static_cast<std::size_t>(w.rate) * 120 / 1000);
}

// Each choice in each setting: the tone where a device opens on this
// machine's own terminal, by default too; the bell where none opens, where
// ALSA's library is missing, and over SSH; the bell asked for; nothing.
TEST_F(BeepOverPty, EachChoiceSoundsAsItShouldWhereItRuns) {
  enum Device { opens, none, no_library };
  enum Heard { tone, bell, nothing };
  struct Case {
    const char* what;
    SoundChoice choice;
    bool over_ssh;
    Device device;
    Heard heard;
  };
  const Case cases[] = {
      {"no choice, a device", SoundChoice::usual, false, opens, tone},
      {"no choice, no device", SoundChoice::usual, false, none, bell},
      {"no choice, no ALSA library", SoundChoice::usual, false, no_library, bell},
      {"no choice, over SSH", SoundChoice::usual, true, opens, bell},
      {"toon, a device", SoundChoice::tone, false, opens, tone},
      {"toon, no device", SoundChoice::tone, false, none, bell},
      {"toon, no ALSA library", SoundChoice::tone, false, no_library, bell},
      {"toon, over SSH", SoundChoice::tone, true, opens, bell},
      {"bel, a device", SoundChoice::bell, false, opens, bell},
      {"uit, a device", SoundChoice::off, false, opens, nothing},
      {"uit, over SSH", SoundChoice::off, true, opens, nothing},
  };
  open_console();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_tone();
    std::remove(wave_.c_str());
    const std::string config = dir_.path() + (c.device == none ? "/none.conf" : "/asound.conf");
    ::setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
    if (c.over_ssh)
      ::setenv("SSH_CONNECTION", "192.0.2.1 50000 192.0.2.2 22", 1);
    else
      ::unsetenv("SSH_CONNECTION");
    // A library that is not there: ALSA's configuration would open a device.
    if (c.device == no_library) set_tone_library("libasound-not-there.so.2");
    set_sound_choice(c.choice);
    const std::size_t from = mark();
    const auto held = timed_beep();
    if (c.heard != nothing) {
      EXPECT_GE(held, 120ms);  // silence holds nobody
    }
    EXPECT_EQ(rang(from), c.heard == bell);
    reset_tone();  // the file is complete once the device is closed
    const Wave w = read_wave(wave_);
    if (c.heard == tone) {
      ASSERT_GT(w.rate, 0);
      EXPECT_EQ(w.samples.size(), static_cast<std::size_t>(w.rate) * 120 / 1000);
      EXPECT_NEAR(frequency_of(w.samples, w.rate), 1500, 15);
    } else {
      EXPECT_TRUE(read_bytes(wave_).empty());
    }
  }
}

// Without the library a device is not tried again, as one that did not open;
// a reset loads ALSA's own again.
TEST_F(BeepOverPty, AMissingLibraryIsAsNoDeviceUntilAReset) {
  open_console();
  set_tone_library("libasound-not-there.so.2");
  EXPECT_FALSE(tone_open());
  EXPECT_FALSE(tone_play(1500, 120));
  EXPECT_TRUE(read_bytes(wave_).empty());
  reset_tone();
  EXPECT_TRUE(tone_open());
  EXPECT_TRUE(tone_play(1500, 120));
  reset_tone();
  const Wave w = read_wave(wave_);
  EXPECT_EQ(w.samples.size(), static_cast<std::size_t>(w.rate) * 120 / 1000);
}

// The options put in force open no device: a game that never beeps never has one.
TEST_F(BeepOverPty, TheDeviceOpensAtTheFirstBeepNotAtStart) {
  open_console();
  for (const SoundChoice choice : {SoundChoice::usual, SoundChoice::tone}) {
    SCOPED_TRACE(static_cast<int>(choice));
    reset_tone();
    std::remove(wave_.c_str());
    Options options;
    options.sound = choice;
    apply_options(options);
    EXPECT_EQ(sound_choice(), choice);
    EXPECT_FALSE(std::filesystem::exists(wave_));
    timed_beep();
    reset_tone();
    EXPECT_FALSE(read_wave(wave_).samples.empty());
  }
}

// --- The game as a player starts it ------------------------------------------------

// The libraries that a process has mapped, by file name (libc.so.6, ...).
std::set<std::string> mapped_libraries(pid_t pid) {
  std::set<std::string> names;
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  for (std::string line; std::getline(maps, line);) {
    const std::size_t slash = line.rfind('/');
    if (slash != std::string::npos && line.find(".so", slash) != std::string::npos)
      names.insert(line.substr(slash + 1));
  }
  return names;
}

bool maps_one_of(const std::set<std::string>& names, const char* prefix) {
  for (const std::string& name : names)
    if (name.rfind(prefix, 0) == 0) return true;
  return false;
}

// The game's program on a pseudo-terminal of its own (80 x 25, xterm-256color,
// UTF-8), in `dir`, with `config` as ALSA's configuration, over SSH or not.
class GameOnPty {
 public:
  GameOnPty(const std::string& dir, const std::string& config, bool over_ssh,
            const char* option = nullptr) {
    winsize size{25, 80, 0, 0};
    pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      if (::chdir(dir.c_str()) != 0) ::_exit(126);
      ::setenv("TERM", "xterm-256color", 1);
      ::setenv("LC_ALL", "C.UTF-8", 1);
      ::setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
      ::unsetenv("VORNAKEL_GELUID");
      if (over_ssh)
        ::setenv("SSH_CONNECTION", "192.0.2.1 50000 192.0.2.2 22", 1);
      else
        ::unsetenv("SSH_CONNECTION");
      ::execl(VORNAKEL_BINARY, VORNAKEL_BINARY, option, static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~GameOnPty() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
  }
  GameOnPty(const GameOnPty&) = delete;
  GameOnPty& operator=(const GameOnPty&) = delete;

  // Reads what the game writes until `text` has come after `from`; false after 10 s.
  bool wait_for(const std::string& text, std::size_t from = 0) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (output_.find(text, from) == std::string::npos) {
      if (std::chrono::steady_clock::now() > end) return false;
      read_for(50ms);
    }
    return true;
  }
  // Reads what comes within `length`.
  void read_for(std::chrono::milliseconds length) {
    const auto end = std::chrono::steady_clock::now() + length;
    for (auto now = std::chrono::steady_clock::now(); now < end;
         now = std::chrono::steady_clock::now()) {
      pollfd fd{master_, POLLIN, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now);
      if (::poll(&fd, 1, static_cast<int>(left.count()) + 1) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) return;
      output_.append(buf, static_cast<std::size_t>(n));
    }
  }
  void send(const std::string& bytes) {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Escape, and the game's end: true when it ended by itself within 10 s.
  bool quit() {
    send("\x1b");
    // By the clock, not by reads: once the game has let its terminal go, a
    // read answers at once, while the process may still be closing its device.
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < end) {
      read_for(50ms);
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return ended_ = true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
  std::set<std::string> libraries() const { return mapped_libraries(pid_); }
  const std::string& output() const { return output_; }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  bool ended_ = false;
  std::string output_;
};

// At its first prompt the game has mapped no library that only a feature
// needs (the sound card's, the console mouse server's), nor, where the build
// takes the C++ library into the game, the C++ and maths libraries.
TEST_F(BeepOverPty, TheGameMapsOnlyTheLibrariesItUsesAtStart) {
  GameOnPty game(dir_.path(), dir_.path() + "/asound.conf", false);
  ASSERT_TRUE(game.wait_for("Wat is uw naam >")) << game.output();
  const std::set<std::string> libraries = game.libraries();
  ASSERT_TRUE(maps_one_of(libraries, "libc.so"));  // the maps were read
  EXPECT_TRUE(maps_one_of(libraries, "libtinfo.so"));
  std::vector<const char*> unused = {"libasound.so", "libgpm.so"};
  if (VORNAKEL_GAME_HOLDS_LIBSTDCXX) unused.insert(unused.end(), {"libstdc++.so", "libm.so"});
  for (const char* library : unused) EXPECT_FALSE(maps_one_of(libraries, library)) << library;
  EXPECT_TRUE(game.quit());
}

// Backspace in the empty name field is refused with a beep: by default a tone
// through the device, opened at that beep, or over SSH the bell and no device.
TEST_F(BeepOverPty, TheGamesBeepIsAToneByDefaultAndTheBellOverSsh) {
  for (const bool over_ssh : {false, true}) {
    SCOPED_TRACE(over_ssh ? "over SSH" : "on this machine");
    std::remove(wave_.c_str());
    GameOnPty game(dir_.path(), dir_.path() + "/asound.conf", over_ssh);
    ASSERT_TRUE(game.wait_for("Wat is uw naam >")) << game.output();
    game.read_for(100ms);
    EXPECT_FALSE(maps_one_of(game.libraries(), "libasound.so"));
    EXPECT_FALSE(std::filesystem::exists(wave_));  // no device opened at start
    const std::size_t from = game.output().size();
    game.send("\x7f");
    game.read_for(400ms);
    EXPECT_EQ(game.output().find('\x07', from) != std::string::npos, over_ssh);
    EXPECT_EQ(maps_one_of(game.libraries(), "libasound.so"), !over_ssh);
    ASSERT_TRUE(game.quit());  // the device is closed, the file complete
    const Wave w = read_wave(wave_);
    if (over_ssh) {
      EXPECT_TRUE(read_bytes(wave_).empty());
    } else {
      ASSERT_GT(w.rate, 0);
      EXPECT_EQ(w.samples.size(), static_cast<std::size_t>(w.rate) * 120 / 1000);
      EXPECT_NEAR(frequency_of(w.samples, w.rate), 1500, 15);
    }
  }
}

}  // namespace
}  // namespace vornakel
