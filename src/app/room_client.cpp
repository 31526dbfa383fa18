#include "app/room_client.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <nlohmann/json.hpp>

#include "app/replay_start.h"
#include "console/code_page.h"
#include "console/replay/base64url.h"
#include "game/game_state.h"
#include "screen/screen_layout.h"
#include "screen/screen_stack.h"
#include "screen/text_screen.h"

namespace vornakel {

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

constexpr int look_every_hundredths = 5;                  // a wait is looked into every 50 ms
constexpr auto progress_every = std::chrono::seconds(2);  // the game so far, sent this often
constexpr auto screen_every =
    std::chrono::milliseconds(100);         // a changed screen, at most this often
constexpr std::size_t out_limit = 4 << 20;  // owed to a child that does not read: then dropped
constexpr std::uint8_t wait_attr = 0x0F;

// A code-page-437 text as the protocol carries it.
std::string utf8_of(const char* cp437) {
  std::string out;
  for (const char* c = cp437; *c != '\0'; ++c) out += cp437_to_utf8(static_cast<std::uint8_t>(*c));
  return out;
}

// Hundredths from `from` to `to` over midnight, from -half a day to half a day.
int hundredths_between(const TimeOfDay& from, const TimeOfDay& to) {
  int d = hundredths_of_day(to) - hundredths_of_day(from);
  if (d > hundredths_per_day / 2) d -= hundredths_per_day;
  if (d < -hundredths_per_day / 2) d += hundredths_per_day;
  return d;
}

}  // namespace

RoomConsole::RoomConsole(ConsoleBackend& inner, RoomLink link)
    : ForwardingConsole(inner), link_(link) {}

RoomConsole::~RoomConsole() { stop_room_link(link_); }

void RoomConsole::say(const std::string& line) {
  if (out_.size() + line.size() > out_limit) return;
  out_ += line;
  out_ += '\n';
  flush_out();
}

void RoomConsole::flush_out() {
  while (!out_.empty() && link_.fd >= 0) {
    const ssize_t n = ::write(link_.fd, out_.data(), out_.size());
    if (n <= 0) return;  // the child reads it at the next look
    out_.erase(0, static_cast<std::size_t>(n));
  }
}

void RoomConsole::on_message(const std::string& line) {
  if (read_room_view(line, view_)) return;
  const json j = json::parse(line, nullptr, false);
  if (!j.is_object()) return;
  const std::string kind = j.value("soort", "");
  if (kind == "verbinding") {
    view_.link_open = j.value("open", false);
    // A new connection's server has no screen of this game: a whole one goes next.
    sent_screen_ = ScreenCells{};
  } else if (kind == "start" || (kind == "welkom" && j.contains("zaad"))) {
    started_ = true;
    seed_ = j.value("zaad", 0u);
    level_ = j.value("nivo", 0);
  } else if (kind == "nee") {
    refusal_ = j.value("reden", "de kamer wil niet");
  } else if (kind == "kijkers") {
    // A watcher came or went: the screen as it stands goes whole at the next
    // look, then its changed rows if the room takes them.
    watched_ = j.value("aantal", 1) > 0;
    rows_taken_ = j.value("rijen", false);
    sent_screen_ = ScreenCells{};
  } else if (kind == "aftellen") {
    countdown_end_ = Clock::now() + std::chrono::milliseconds(j.value("ms", 0));
  }
}

bool RoomConsole::key_read(KeyStroke& k) {
  if (!start_key()) return inner_.key_read(k);
  // As a blank pressed at "Druk toets"; the game's recording has not begun yet.
  at_start_pause_ = false;
  k = KeyStroke{' ', 0x39};
  return true;
}

void RoomConsole::look() {
  char buffer[4096];
  for (;;) {
    const ssize_t n = link_.fd >= 0 ? ::read(link_.fd, buffer, sizeof buffer) : 0;
    if (n > 0) {
      in_.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0 && link_.fd >= 0) view_.link_open = false;  // the child has gone
    break;
  }
  for (std::size_t end; (end = in_.find('\n')) != std::string::npos;) {
    on_message(in_.substr(0, end));
    in_.erase(0, end + 1);
  }
  flush_out();
  if (in_game_) send_progress(false);
  view_.countdown = -1;
  if (countdown_end_ && !started_ && !view_.ranked) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(*countdown_end_ - Clock::now());
    view_.countdown = static_cast<int>(std::max<std::int64_t>(0, (left.count() + 999) / 1000));
  }
  if (started_) countdown_end_.reset();
  if (!(view_ == drawn_) || (panel_covered_ && (in_game_ || !started_))) draw_panel();
}

void RoomConsole::send_progress(bool force) {
  const Clock::time_point now = Clock::now();
  if (force || game_state().score != sent_score_ || game_state().level != sent_level_) {
    sent_score_ = game_state().score;
    sent_level_ = game_state().level;
    say(json{{"soort", "stand"}, {"score", game_state().score}, {"nivo", game_state().level}}
            .dump());
  }
  if (recorder_ != nullptr && (force || now - last_progress_ >= progress_every)) {
    last_progress_ = now;
    ReplayHeader header;
    std::vector<ReplayRecord> records;
    if (recorder_->so_far(header.console, header.wakes, records)) {
      header.game_version = replay_game_version();
      header.build = replay_build();
      header.rules = replay_rules_version;
      header.started = started_at_;
      header.score = game_state().score;
      header.clock_rule = recorder_->rule();
      header.game = replay_start_of(start_);
      say("B0 " + base64url_encode(replay_encode(header, records)));
    }
  }
  // The screen for watchers, as the terminal shows it, when it changed (and
  // someone watches: a room that never said so is taken to have watchers).
  if (watched_ && (force || now - last_screen_ >= screen_every)) {
    ScreenCells screen;
    screen.rows = inner_.rows();
    screen.cols = inner_.cols();
    screen.cells.resize(static_cast<std::size_t>(screen.rows * screen.cols * 2));
    inner_.read_cells(screen.cells.data(), static_cast<int>(screen.cells.size()), 0, 0);
    if (!(screen == sent_screen_)) {
      last_screen_ = now;
      // The rows that changed since the last screen sent, when the room takes
      // them and that one had this size; else the whole screen.
      const std::string rows = rows_taken_ ? changed_rows_message(sent_screen_, screen) : "";
      say(rows.empty() ? whole_screen_message(screen, -1) : rows);
      sent_screen_ = std::move(screen);
    }
  }
}

void RoomConsole::draw_panel() {
  const std::vector<PanelArea> areas = panel_areas(inner_.cols());
  std::vector<std::string> lines;
  std::size_t index = 0;
  for (const PanelArea& area : areas) {
    const std::vector<std::string> all = panel_lines(view_, area.width);
    for (int r = 0; r < area.height; ++r, ++index) {
      const std::string blank(static_cast<std::size_t>(area.width), ' ');
      const std::string& text = index < all.size() ? all[index] : blank;
      const std::uint8_t attr = index < all.size() ? panel_attr(view_, index) : 0x07;
      inner_.write_chars_attr(reinterpret_cast<const std::uint8_t*>(text.data()), area.width,
                              area.row + r, area.col, attr);
    }
  }
  drawn_ = view_;
  panel_covered_ = false;
}

void RoomConsole::note_write(int row, int col, int count) {
  const int cols = inner_.cols();
  const int first = row * cols + col;
  for (const PanelArea& a : panel_areas(cols))
    for (int r = a.row; r < a.row + a.height; ++r)
      if (first < r * cols + a.col + a.width && first + count > r * cols + a.col)
        panel_covered_ = true;
}

void RoomConsole::write_chars_attr(const std::uint8_t* ch, int n, int r, int c, std::uint8_t a) {
  note_write(r, c, n);
  inner_.write_chars_attr(ch, n, r, c, a);
}

void RoomConsole::write_chars(const std::uint8_t* ch, int n, int r, int c) {
  note_write(r, c, n);
  inner_.write_chars(ch, n, r, c);
}

void RoomConsole::write_cells(const std::uint8_t* cells, int n, int r, int c) {
  note_write(r, c, n / 2);
  inner_.write_cells(cells, n, r, c);
}

void RoomConsole::quiet_until(const TimeOfDay& t) { hint_ = t; }

void RoomConsole::sleep_ms(int ms) {
  look();
  if (!hint_) {
    inner_.sleep_ms(ms);
    look();
    return;
  }
  // The wait lasts until the hint, as the terminal's would, but in steps of
  // 50 ms with a look between them. A step that ends early (a key, a new
  // window size, a sleep skipped after drawing) ends the wait as it would.
  const TimeOfDay target = *hint_;
  hint_.reset();
  for (;;) {
    const TimeOfDay now = inner_.time_of_day();
    const int left = hundredths_between(now, target);
    const int step = std::min(std::max(left, 0), look_every_hundredths);
    inner_.quiet_until(time_of_day_at(hundredths_of_day(now) + step));
    const Clock::time_point before = Clock::now();
    inner_.sleep_ms(ms);
    const auto slept = Clock::now() - before;
    look();
    if (left <= look_every_hundredths) break;
    if (slept < std::chrono::milliseconds(look_every_hundredths * 10 * 3 / 4)) break;
    if (inner_.key_peek() || inner_.key_coming() || start_key()) break;
  }
}

void RoomConsole::game_started(const GameStart& start, std::int64_t started) {
  start_ = start;
  started_at_ = started;
  in_game_ = start.room_seed >= 0;
  sent_score_ = -1;
  sent_level_ = -1;
  last_progress_ = Clock::now();
}

void RoomConsole::game_ended(const std::vector<std::uint8_t>& file, bool by_itself) {
  if (!in_game_) return;
  in_game_ = false;
  started_ = false;
  if (by_itself && !file.empty()) {
    sent_score_ = -1;
    say(json{{"soort", "stand"}, {"score", game_state().score}, {"nivo", game_state().level}}
            .dump());
    say("B1 " + base64url_encode(file));
  }
  look();
}

void RoomConsole::enter(char level_text) {
  started_ = false;
  countdown_end_.reset();
  at_start_pause_ = true;
  refusal_.clear();
  say(json{{"soort", "doe-mee"},
           {"naam", utf8_of(game_state().player_name)},
           {"nivo", level_text >= '0' && level_text <= '9' ? level_text - '0' : 0}}
          .dump());
  look();
}

bool RoomConsole::gather(char& level_text, std::uint32_t& seed) {
  at_start_pause_ = false;
  say("{\"soort\":\"klaar\"}");
  // The first player's key also begins the countdown (the room takes it from the first alone).
  say("{\"soort\":\"aftellen\"}");
  screen_push();
  put_text_at(layout().well_top, layout().well_left, wait_attr, "Wacht op  ");
  put_text_at(layout().well_top + 1, layout().well_left, wait_attr, "de anderen");
  bool escaped = false;
  while (!started_ && refusal_.empty()) {
    if (console_key_peek()) {
      KeyStroke key;
      console_key_read(key);
      if (key.ch == 27) {
        escaped = true;
        break;
      }
    }
    console_sleep_ms(50);
  }
  screen_pop();
  if (escaped || !refusal_.empty()) return false;
  level_text = static_cast<char>('0' + std::min(std::max(level_, 0), 9));
  seed = seed_;
  return true;
}

void RoomConsole::finish(int ms) {
  for (int waited = 0; !out_.empty() && waited < ms; waited += 10) {
    flush_out();
    ::usleep(10000);
  }
}

void RoomRecording::game_starts() {
  FileRecording::game_starts();
  room_.game_started(game_start_now(), static_cast<std::int64_t>(std::time(nullptr)));
}

void RoomRecording::keep(const std::vector<std::uint8_t>& file, bool by_itself,
                         std::int32_t score) {
  FileRecording::keep(file, by_itself, score);
  room_.game_ended(file, by_itself);
}

}  // namespace vornakel
