#include "app/replay_watch.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "screen/screen_layout.h"

namespace vornakel {

namespace {

constexpr int fastest = 8;
constexpr std::uint8_t note_attr = 0x0F;  // as "Druk toets"
constexpr int note_width = 10;            // as "Druk toets": the narrow well's width
constexpr long long note_ns = 1'500'000'000;
constexpr long long ns_per_ms = 1'000'000;
constexpr long long idle_ns = 250 * ns_per_ms;  // between looks at the keys while nothing goes on
constexpr long long behind_ns = 1'000'000'000;  // behind the pace by more: not caught up

// While the replay plays, the bottom line names the watcher's keys instead of the game's.
constexpr std::uint8_t keys_attr = 0x1F;  // as the game's own line
constexpr char keys_wide[] =
    "  Opname : Spatie=pauze/verder,  +=sneller,  -=trager,  Esc=stoppen             ";
constexpr char keys_narrow[] = " Opname: Spatie=pauze +/-=tempo Esc=stop";
static_assert(sizeof keys_wide - 1 == 80 && sizeof keys_narrow - 1 == 40);

long long steady_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

class Watcher : public ReplayViewer, public GameObserver {
 public:
  // `game` is the replay's start: its bottom line is the one in use.
  Watcher(ConsoleBackend& screen, ReplayConsole& replayer, const ReplayGameStart& game)
      : screen_(screen), replayer_(replayer) {
    keys_ = layout_is_wide(game.cols_in_use) ? keys_wide : keys_narrow;
    keys_width_ =
        std::min<int>({static_cast<int>(std::strlen(keys_)), game.cols_in_use, screen.cols()});
    keys_row_ = game.rows_in_use - 1 < screen.rows() ? game.rows_in_use - 1 : -1;
  }

  bool wait_until(long long replay_ns) override {
    if (!anchored_) {
      // The pace is counted from the game's first wait.
      anchored_ = true;
      real_origin_ = steady_ns();
      replay_origin_ = replay_ns;
    }
    for (;;) {
      show_keys();
      if (!take_keys(replay_ns)) return false;
      const long long now = steady_ns();
      if (note_until_ >= 0 && now >= note_until_) clear_note();
      // Far behind the pace (a page out of sight, a suspended terminal): the
      // pace counts on from here rather than catch up.
      if (!paused_ && now - real_at(replay_ns) > behind_ns) anchor(replay_ns);
      long long until = paused_ ? now + idle_ns : real_at(replay_ns);
      if (!paused_ && now >= until) return true;
      if (note_until_ >= 0) until = std::min(until, note_until_);
      sleep_until(until);
    }
  }
  void beep(int frequency_hz, int duration_ms) override {
    screen_.beep(frequency_hz, std::max(1, duration_ms / speed_));
  }
  void game_starts() override {}
  void game_ends(bool) override {
    if (stopped_) return;
    // The last screen stays, the game's own bottom line and a note, until a key.
    show_game_keys();
    show_note("Einde");
    while (!screen_.key_peek()) sleep_until(steady_ns() + idle_ns);
    KeyStroke key;
    screen_.key_read(key);
    replayer_.stop_showing();
  }
  bool stopped() const { return stopped_; }

 private:
  // The real time at which the replay's clock reaches `replay_ns`.
  long long real_at(long long replay_ns) const {
    return real_origin_ + (replay_ns - replay_origin_) / speed_;
  }
  // Where the replay stands at the real time now, while it waits for `replay_ns`.
  long long replay_now(long long replay_ns) const {
    if (paused_) return replay_origin_;
    return std::min(replay_ns, replay_origin_ + (steady_ns() - real_origin_) * speed_);
  }
  // From here on the pace counts from where the replay stands now.
  void anchor(long long replay_ns) {
    replay_origin_ = replay_now(replay_ns);
    real_origin_ = steady_ns();
  }

  // The watcher's keys; false on Escape.
  bool take_keys(long long replay_ns) {
    KeyStroke key;
    while (screen_.key_peek()) {
      if (!screen_.key_read(key)) continue;
      if (key.ch == 27) {
        stopped_ = true;
        return false;
      }
      if (key.ch == ' ') {
        anchor(replay_ns);
        paused_ = !paused_;
        if (paused_) {
          show_note("Pauze");
          note_until_ = -1;
        } else {
          clear_note();
        }
      } else if (key.ch == '+' || key.ch == '-') {
        anchor(replay_ns);
        speed_ = key.ch == '+' ? std::min(speed_ * 2, fastest) : std::max(speed_ / 2, 1);
        const char text[] = {'T', 'e', 'm', 'p', 'o', ' ', static_cast<char>('0' + speed_), 'x', 0};
        show_note(text);
        if (paused_) note_until_ = -1;
      }
    }
    return true;
  }

  // The watcher's keys on the bottom line, where the game has drawn its own again.
  void show_keys() {
    if (keys_row_ < 0) return;
    std::uint8_t now[2 * (sizeof keys_wide - 1)];
    screen_.read_cells(now, 2 * keys_width_, keys_row_, 0);
    for (int i = 0; i < keys_width_; ++i) {
      if (now[2 * i] != static_cast<std::uint8_t>(keys_[i]) || now[2 * i + 1] != keys_attr) {
        screen_.write_chars_attr(reinterpret_cast<const std::uint8_t*>(keys_), keys_width_,
                                 keys_row_, 0, keys_attr);
        return;
      }
    }
  }
  // The game's bottom line again, as the game has it; the watcher's keys no more.
  void show_game_keys() {
    if (keys_row_ < 0) return;
    std::uint8_t cells[2 * (sizeof keys_wide - 1)];
    replayer_.read_cells(cells, 2 * keys_width_, keys_row_, 0);
    screen_.write_cells(cells, 2 * keys_width_, keys_row_, 0);
    keys_row_ = -1;
  }

  void show_note(const char* text) {
    replayer_.cover(layout.well_top, layout.well_left, note_width);
    std::uint8_t cells[note_width];
    std::memset(cells, ' ', sizeof cells);
    std::memcpy(cells, text, std::min(std::strlen(text), sizeof cells));
    screen_.write_chars_attr(cells, note_width, layout.well_top, layout.well_left, note_attr);
    note_until_ = steady_ns() + note_ns;
  }
  void clear_note() {
    replayer_.uncover();
    note_until_ = -1;
  }

  // Sleeps on the screen until the steady clock reaches `until`, or a key comes.
  void sleep_until(long long until) {
    const long long left = until - steady_ns();
    if (left <= 0) return;
    // A hint of now: the screen's sleep lasts as long as asked, no more.
    screen_.quiet_until(screen_.time_of_day());
    screen_.sleep_ms(static_cast<int>((left + ns_per_ms - 1) / ns_per_ms));
  }

  ConsoleBackend& screen_;
  ReplayConsole& replayer_;
  int speed_ = 1;
  bool paused_ = false;
  bool stopped_ = false;
  bool anchored_ = false;
  long long real_origin_ = 0;     // the steady clock's time at which the replay stood at
  long long replay_origin_ = 0;   // this time of its own
  long long note_until_ = -1;     // when the note goes; -1 while it stays, or when there is none
  const char* keys_ = keys_wide;  // the watcher's keys on the bottom line
  int keys_width_ = 0;
  int keys_row_ = -1;  // that line; -1 when it shows the game's
};

}  // namespace

bool watch_replay(const LoadedReplay& replay, ConsoleBackend& screen) {
  ReplayConsole replayer(replay.header, replay.events);
  Watcher watcher(screen, replayer, replay.header.game);
  replayer.show_on(screen, watcher);
  play_replay(replay, replayer, replayer, &watcher);
  return !watcher.stopped();
}

}  // namespace vornakel
