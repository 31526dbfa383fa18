#include "server/room_server.h"

// clang-format off
#include <utility>  // before Asio, whose headers use std::exchange without it
// clang-format on

#include <algorithm>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <nlohmann/json.hpp>
#include <random>

#include "console/replay/screen_rows.h"
#include "server/room_records.h"

namespace vornakel {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

constexpr std::size_t message_limit = 320 * 1024;  // a replay of the largest size, and then some
constexpr std::size_t queue_limit = 256;  // messages waiting for a slow reader; then closed
constexpr auto idle_limit = std::chrono::seconds(20);  // a connection silent this long is gone
constexpr auto tick_every = std::chrono::seconds(1);
// The standings reach the players at once and the watchers at most this often
// (the newest of them, with the screen's changes in the same message): a
// watcher is a second behind at most, and most of a room's connections are
// watchers.
constexpr auto watchers_every = std::chrono::milliseconds(250);
// The players' standings wait this long for more changes (the other players'
// too) to go out with them as one, so that a room's busy moment is a few
// messages, not one for each change; before anything else the room says they
// go at once.
constexpr auto players_every = std::chrono::milliseconds(15);

// A connection's socket on the rooms' one thread: no strand and no executor
// chosen at run time between a message and its write.
using RoomSocket = asio::basic_stream_socket<tcp, asio::io_context::executor_type>;

std::int64_t steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A byte of a URL's path with %XX undone; false for a broken escape.
bool url_decode(const std::string& in, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out += in[i];
      continue;
    }
    if (i + 2 >= in.size()) return false;
    const std::string hex = in.substr(i + 1, 2);
    char* end = nullptr;
    const long v = std::strtol(hex.c_str(), &end, 16);
    if (end != hex.c_str() + 2) return false;
    out += static_cast<char>(v);
    i += 2;
  }
  return true;
}

// A room's name: 1 to 40 letters, digits, '-', '_' or '.'.
bool room_name_ok(const std::string& name) {
  if (name.empty() || name.size() > 40) return false;
  for (const char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.')
      return false;
  return true;
}

class RoomSession;

// A player's screen as the server keeps it for its watchers: the cells, the
// number of the last change the watchers were sent, the rows changed since
// then, and the screen's whole message, made once when asked for.
struct KeptScreen {
  ScreenCells screen;
  std::int64_t nr = 0;
  std::vector<bool> changed;                 // a row each: changed since the watchers' last
  bool due = false;                          // changed since the watchers' last
  bool whole_due = false;                    // of a new size, or whole from the player: goes whole
  std::shared_ptr<const std::string> whole;  // null until asked for since the last change
  std::shared_ptr<const std::string> whole_message() {
    if (whole == nullptr)
      whole = std::make_shared<const std::string>(whole_screen_message(screen, nr));
    return whole;
  }
};

// A room with the connections in it.
struct RoomPlace {
  Room room;
  std::vector<std::weak_ptr<RoomSession>> sessions;
  std::map<std::string, KeptScreen> screens;        // each player's screen, for its watchers
  std::shared_ptr<const std::string> standings;     // the newest standings, not sent yet
  std::shared_ptr<const std::string> watchers_due;  // the newest standings the watchers lack
  bool screens_due = false;                         // and a screen of a player changed
  bool watchers_timed = false;                      // their sending is set for later
  std::int64_t round_started = 0;  // the match going on: its round (the room's count)
  std::int64_t started_at = 0;     // and when it started, seconds since 1970
};

}  // namespace

struct RoomHall::State : std::enable_shared_from_this<RoomHall::State> {
  State(asio::io_context& i, asio::thread_pool& c, ReplayChecker& k,
        std::function<ApiAnswer(const ApiRequest&)> s, std::function<WorldStore*()> w, bool l)
      : io(i),
        checks(c),
        checker(k),
        submit(std::move(s)),
        store(std::move(w)),
        log(l),
        ticker(i) {}

  asio::io_context& io;
  asio::thread_pool& checks;
  ReplayChecker& checker;
  std::function<ApiAnswer(const ApiRequest&)> submit;
  std::function<WorldStore*()> store;
  bool log;
  asio::steady_timer ticker;
  std::map<std::string, RoomPlace> rooms;
  std::mt19937 seeds{std::random_device{}()};
  bool closing = false;

  // Carries out what a handler answered, for the room `place`.
  void carry_out(const std::string& room_name, RoomStep step, RoomSession* joiner);
  void tick();
  void forget_if_empty(const std::string& room_name);
  // Sends the room's newest standings, when some wait, to its players, and to
  // its watchers once watchers_every has passed.
  void send_standings(const std::string& room_name);
  // Sends the watchers the standings and screens they lack, now.
  void send_watchers(RoomPlace& place);
  // Sends the watchers what they lack once watchers_every has passed.
  void watchers_soon(const std::string& room_name);
  // Keeps a ranked match (on a check thread), then tells the room its number.
  void keep_match(const std::string& room_name, NewMatch match);
  // Gives `watcher` the last kept game of `name` in `room_name`, if any (from a check thread).
  void send_kept_game(const std::string& room_name, const std::string& name,
                      std::weak_ptr<RoomSession> watcher);
};

namespace {

// One WebSocket: a player of a room, or a watcher of one player.
class RoomSession : public std::enable_shared_from_this<RoomSession> {
 public:
  RoomSession(RoomSocket socket, std::shared_ptr<RoomHall::State> hall, std::string room,
              std::string watched, bool rows)
      : ws_(std::move(socket)),
        hall_(std::move(hall)),
        room_(std::move(room)),
        watched_(std::move(watched)),
        rows_(rows) {}

  void start(RoomUpgrade upgrade) {
    websocket::stream_base::timeout timeout =
        websocket::stream_base::timeout::suggested(beast::role_type::server);
    timeout.idle_timeout = idle_limit;
    timeout.keep_alive_pings = true;
    ws_.set_option(timeout);
    ws_.read_message_max(message_limit);
    ws_.async_accept(upgrade, [self = shared_from_this()](beast::error_code ec) {
      if (ec) return;
      self->open_ = true;
      self->on_open();
      self->read();
    });
  }

  // Queues `text` (a text message, or a binary one) for sending.
  void send(const std::string& text, bool binary = false) {
    send(std::make_shared<const std::string>(text), binary);
  }
  // The same, for a text that several connections send: held once for them all.
  void send(std::shared_ptr<const std::string> text, bool binary = false) {
    if (!open_) return;
    if (queue_.size() >= queue_limit) {
      // A reader this slow holds everyone's messages: it goes.
      close();
      return;
    }
    queue_.push_back({std::move(text), binary});
    if (queue_.size() == 1) write_next();
  }

  void close() {
    if (!open_) return;
    open_ = false;
    ws_.async_close(websocket::close_code::normal,
                    [self = shared_from_this()](beast::error_code) {});
  }

  const std::string& player() const { return player_; }
  const std::string& watched() const { return watched_; }
  bool watcher() const { return !watched_.empty(); }
  // A watcher that takes changed rows (else only whole screens).
  bool takes_rows() const { return rows_; }

 private:
  struct Outgoing {
    std::shared_ptr<const std::string> text;
    bool binary;
  };

  void on_open() {
    RoomPlace& place = hall_->rooms[room_];
    place.room.name = room_;
    place.sessions.push_back(weak_from_this());
    if (watcher()) {
      send(room_standings(place.room));
      const auto screen = place.screens.find(watched_);
      if (screen != place.screens.end() && !screen->second.screen.cells.empty())
        send(screen->second.whole_message());
      tell_watched(place, watched_);
      // A player in no match going on: its last game of this room, kept, to watch afterwards.
      const bool playing =
          place.room.phase == RoomPhase::playing &&
          std::any_of(place.room.players.begin(), place.room.players.end(),
                      [&](const RoomPlayer& p) { return room_wire_name(p.name) == watched_; });
      if (!playing) hall_->send_kept_game(room_, watched_, weak_from_this());
    }
  }

  void read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->on_read(ec);
    });
  }

  void on_read(beast::error_code ec) {
    if (ec) {
      gone();
      return;
    }
    const bool binary = ws_.got_binary();
    const auto data = buffer_.data();
    const auto* bytes = static_cast<const std::uint8_t*>(data.data());
    auto starts = [&](const char* start) {
      const std::size_t n = std::strlen(start);
      return data.size() >= n && std::memcmp(bytes, start, n) == 0;
    };
    if (!binary && !watcher() && !player_.empty() &&
        (starts("{\"soort\":\"scherm\"") || starts("{\"soort\":\"rijen\""))) {
      relay_screen(std::string(reinterpret_cast<const char*>(bytes), data.size()));
    } else if (!binary && watcher() && starts("{\"soort\":\"heel-scherm\"")) {
      // A watcher that lost track of the changes asks for the whole screen.
      auto found = hall_->rooms.find(room_);
      if (found != hall_->rooms.end()) {
        const auto screen = found->second.screens.find(watched_);
        if (screen != found->second.screens.end() && !screen->second.screen.cells.empty())
          send(screen->second.whole_message());
      }
    } else {
      std::vector<std::uint8_t> message(bytes, bytes + data.size());
      handle(message, binary);
    }
    buffer_.consume(buffer_.size());
    if (open_) read();
  }

  // A player's screen, whole or its changed rows: applied to the screen kept
  // for the watchers who come, numbered, and sent to those there, each message
  // made once for them all: the change to those who take rows, the whole
  // screen to the others. Changed rows that fit no screen kept are dropped.
  void relay_screen(const std::string& text) {
    auto found = hall_->rooms.find(room_);
    if (found == hall_->rooms.end()) return;
    RoomPlace& place = found->second;
    const std::int64_t now = steady_ms();
    for (RoomPlayer& q : place.room.players)
      if (q.name == player_) q.seen_ms = now;
    ScreenMessage m;
    if (!read_screen_message(nlohmann::json::parse(text, nullptr, false), m)) return;
    KeptScreen& kept = place.screens[glyph_name_of(place)];
    if (!apply_screen_message(m, kept.screen)) return;
    kept.whole = nullptr;
    kept.changed.resize(static_cast<std::size_t>(kept.screen.rows));
    if (m.whole) {
      kept.whole_due = true;
    } else {
      for (const int r : m.changed) kept.changed[static_cast<std::size_t>(r)] = true;
    }
    kept.due = true;
    place.screens_due = true;
    hall_->watchers_soon(room_);
  }

  // Tells the player whom the room's watchers name `wire` how many watch it,
  // so that it sends its screen only while someone does, and that its changed
  // rows are taken (it sends a whole screen next, for a watcher who came).
  static void tell_watched(RoomPlace& place, const std::string& wire) {
    int count = 0;
    RoomSession* player = nullptr;
    for (auto& weak : place.sessions) {
      auto s = weak.lock();
      if (!s || !s->open_) continue;
      if (s->watcher() && s->watched() == wire) ++count;
      if (!s->watcher() && !s->player().empty() && room_wire_name(s->player()) == wire)
        player = s.get();
    }
    if (player != nullptr)
      player->send("{\"soort\":\"kijkers\",\"aantal\":" + std::to_string(count) +
                   ",\"rijen\":true}");
  }

  void handle(std::vector<std::uint8_t>& message, bool binary) {
    if (watcher()) return;  // a watcher only watches
    auto found = hall_->rooms.find(room_);
    if (found == hall_->rooms.end()) return;
    RoomPlace& place = found->second;
    const std::int64_t now = steady_ms();
    if (player_.empty()) {
      // The first message says who plays.
      const std::string text(message.begin(), message.end());
      const nlohmann::json join = nlohmann::json::parse(text, nullptr, false);
      std::string name;
      int level = -1;
      if (!binary && join.is_object() && join.value("soort", "") == "doe-mee" &&
          join.contains("naam") && join["naam"].is_string() && join.contains("nivo") &&
          join["nivo"].is_number_integer()) {
        name = join["naam"].get<std::string>();
        level = join["nivo"].get<int>();
      }
      RoomStep step = room_join(place.room, name, level, now);
      if (!step.refused) {
        player_ = step.joined;
        // Its changed rows count from the whole screen it sends first.
        place.screens.erase(room_wire_name(player_));
      }
      hall_->carry_out(room_, std::move(step), this);
      if (!player_.empty()) tell_watched(place, room_wire_name(player_));
      return;
    }
    if (binary) {
      if (message.empty() || message[0] > 1) return;
      const bool final = message[0] == 1;
      message.erase(message.begin());
      hall_->carry_out(room_, room_game(place.room, player_, std::move(message), final, now),
                       nullptr);
      return;
    }
    const std::string text(message.begin(), message.end());
    hall_->carry_out(
        room_,
        room_message(place.room, player_, text, now, static_cast<std::uint32_t>(hall_->seeds())),
        nullptr);
  }

  // This player's name as watchers ask for it: the room's standings say it so.
  std::string glyph_name_of(RoomPlace& place) const {
    for (const RoomPlayer& p : place.room.players)
      if (p.name == player_) return room_wire_name(p.name);
    return {};
  }

  void gone() {
    open_ = false;
    auto found = hall_->rooms.find(room_);
    if (found == hall_->rooms.end()) return;
    std::erase_if(found->second.sessions, [this](const std::weak_ptr<RoomSession>& w) {
      auto s = w.lock();
      return !s || s.get() == this;
    });
    if (watcher()) tell_watched(found->second, watched_);
    if (!player_.empty() && !hall_->closing)
      hall_->carry_out(room_, room_left(found->second.room, player_, steady_ms()), nullptr);
    hall_->forget_if_empty(room_);
  }

  void write_next() {
    const Outgoing& next = queue_.front();
    ws_.binary(next.binary);
    ws_.async_write(asio::buffer(*next.text),
                    [self = shared_from_this()](beast::error_code ec, std::size_t) {
                      if (ec) {
                        self->queue_.clear();
                        return;
                      }
                      self->queue_.pop_front();
                      if (!self->queue_.empty()) self->write_next();
                    });
  }

  websocket::stream<RoomSocket> ws_;
  beast::flat_buffer buffer_;
  std::shared_ptr<RoomHall::State> hall_;
  std::string room_;
  std::string watched_;  // a watcher: the player watched, as the standings name it
  std::string player_;   // a player: its name as the room keeps it, once joined
  bool rows_ = false;    // a watcher that takes changed rows
  std::deque<Outgoing> queue_;
  bool open_ = false;
};

}  // namespace

void RoomHall::State::carry_out(const std::string& room_name, RoomStep step, RoomSession* joiner) {
  auto found = rooms.find(room_name);
  if (found == rooms.end()) return;
  RoomPlace& place = found->second;
  if (step.refused) {
    if (log)
      for (const RoomSend& s : step.sends)
        std::fprintf(stderr, "kamer %s: geweigerd: %s\n", room_name.c_str(), s.text.c_str());
    if (joiner != nullptr) {
      for (const RoomSend& s : step.sends) joiner->send(s.text);
      joiner->close();
    }
    return;
  }
  // Standings held go before anything else the room says now.
  if (place.standings != nullptr && std::any_of(step.sends.begin(), step.sends.end(),
                                                [](const RoomSend& s) { return !s.standings; }))
    send_standings(room_name);
  for (RoomSend& s : step.sends) {
    if (s.standings) {
      // The standings wait a little for more changes, so that changes that
      // came together go out as one: the newest of them.
      const bool due = place.standings != nullptr;
      place.standings = std::make_shared<const std::string>(std::move(s.text));
      if (!due) {
        auto timer = std::make_shared<asio::steady_timer>(io, players_every);
        timer->async_wait([self = shared_from_this(), timer, room_name](beast::error_code) {
          self->send_standings(room_name);
        });
      }
      continue;
    }
    // The watchers' standings before anything else the room says: never a
    // standing of the match going on after its ranking.
    if (s.to.empty()) send_watchers(place);
    const auto shared = std::make_shared<const std::string>(s.text);
    if (log && s.text.find("\"soort\":\"eruit\"") != std::string::npos) {
      const nlohmann::json out = nlohmann::json::parse(s.text, nullptr, false);
      if (out.is_object())
        std::fprintf(stderr, "kamer %s: een speler eruit: %s\n", room_name.c_str(),
                     out.value("reden", std::string()).c_str());
    }
    for (auto& weak : place.sessions) {
      auto session = weak.lock();
      if (!session) continue;
      // The standings and the ranking go to watchers too; a message to one player to it alone.
      if (s.to.empty() ? true : (!session->watcher() && session->player() == s.to))
        session->send(shared);
    }
  }
  if (place.room.phase == RoomPhase::playing && place.round_started != place.room.match) {
    place.round_started = place.room.match;
    place.started_at = static_cast<std::int64_t>(std::time(nullptr));
  }
  if (step.countdown_ms > 0) {
    // The countdown's end on a timer of its own, not the next tick: the start comes on time.
    auto timer = std::make_shared<asio::steady_timer>(io);
    timer->expires_after(std::chrono::milliseconds(step.countdown_ms + 1));
    timer->async_wait([self = shared_from_this(), timer, room_name](beast::error_code ec) {
      if (ec || self->closing) return;
      auto at = self->rooms.find(room_name);
      if (at == self->rooms.end()) return;
      self->carry_out(
          room_name,
          room_tick(at->second.room, steady_ms(), static_cast<std::uint32_t>(self->seeds())),
          nullptr);
    });
  }
  if (step.ranked) {
    step.ranked->started = place.started_at;
    step.ranked->ended = static_cast<std::int64_t>(std::time(nullptr));
    keep_match(room_name, std::move(*step.ranked));
  }
  for (RoomCheckJob& job : step.checks) {
    if (log)
      std::fprintf(stderr, "kamer %s: een spel wordt gecontroleerd (%zu bytes)\n",
                   room_name.c_str(), job.replay.size());
    asio::post(checks, [self = shared_from_this(), room_name, job = std::move(job)]() mutable {
      RoomCheckResult result = check_room_game(job, self->checker, self->submit);
      asio::post(self->io, [self, room_name, job = std::move(job), result = std::move(result)] {
        auto at = self->rooms.find(room_name);
        if (at == self->rooms.end()) return;
        self->carry_out(room_name, room_checked(at->second.room, job, result), nullptr);
        self->forget_if_empty(room_name);
      });
    });
  }
}

void RoomHall::State::send_standings(const std::string& room_name) {
  auto found = rooms.find(room_name);
  if (found == rooms.end() || found->second.standings == nullptr) return;
  RoomPlace& place = found->second;
  const std::shared_ptr<const std::string> text = std::move(place.standings);
  place.standings = nullptr;
  bool watched = false;
  for (auto& weak : place.sessions)
    if (auto session = weak.lock()) {
      if (session->watcher())
        watched = true;
      else
        session->send(text);
    }
  if (!watched) return;
  place.watchers_due = text;
  watchers_soon(room_name);
}

void RoomHall::State::watchers_soon(const std::string& room_name) {
  auto found = rooms.find(room_name);
  if (found == rooms.end() || found->second.watchers_timed) return;
  found->second.watchers_timed = true;
  auto timer = std::make_shared<asio::steady_timer>(io, watchers_every);
  timer->async_wait([self = shared_from_this(), timer, room_name](beast::error_code) {
    auto at = self->rooms.find(room_name);
    if (at == self->rooms.end()) return;
    at->second.watchers_timed = false;
    self->send_watchers(at->second);
  });
}

void RoomHall::State::send_watchers(RoomPlace& place) {
  if (place.watchers_due == nullptr && !place.screens_due) return;
  const std::shared_ptr<const std::string> standings = std::move(place.watchers_due);
  place.watchers_due = nullptr;
  // Each player's screen changed since the watchers' last, one change: the
  // rows that changed (or the whole screen) with the standings before it, a
  // line each, in one message for those who take rows; the standings and the
  // whole screen, a message each, for the others. Each made once for them all.
  struct Due {
    std::shared_ptr<const std::string> with_rows;
    std::shared_ptr<const std::string> whole;
  };
  std::map<std::string, Due> due;
  if (place.screens_due)
    for (auto& [wire, kept] : place.screens) {
      if (!kept.due) continue;
      ++kept.nr;
      kept.whole = nullptr;
      ScreenMessage m;
      m.whole = kept.whole_due;
      m.rows = kept.screen.rows;
      m.cols = kept.screen.cols;
      if (m.whole) {
        m.cells = base64url_encode(kept.screen.cells);
      } else {
        const std::size_t width = static_cast<std::size_t>(m.cols) * 2;
        std::vector<std::uint8_t> cells;
        for (int r = 0; r < m.rows; ++r) {
          if (!kept.changed[static_cast<std::size_t>(r)]) continue;
          m.changed.push_back(r);
          const auto from = kept.screen.cells.begin() +
                            static_cast<std::ptrdiff_t>(static_cast<std::size_t>(r) * width);
          cells.insert(cells.end(), from, from + static_cast<std::ptrdiff_t>(width));
        }
        m.cells = base64url_encode(cells);
      }
      std::string change = screen_message_text(m, kept.nr);
      if (standings != nullptr) change = *standings + "\n" + change;
      due[wire].with_rows = std::make_shared<const std::string>(std::move(change));
      due[wire].whole = kept.whole_message();
      kept.due = kept.whole_due = false;
      std::fill(kept.changed.begin(), kept.changed.end(), false);
    }
  place.screens_due = false;
  for (auto& weak : place.sessions) {
    auto session = weak.lock();
    if (!session || !session->watcher()) continue;
    const auto found = due.find(session->watched());
    if (found != due.end() && session->takes_rows()) {
      session->send(found->second.with_rows);
      continue;
    }
    if (standings != nullptr) session->send(standings);
    if (found != due.end()) session->send(found->second.whole);
  }
}

void RoomHall::State::keep_match(const std::string& room_name, NewMatch match) {
  asio::post(checks, [self = shared_from_this(), room_name, match = std::move(match)] {
    std::string why;
    std::string told = keep_room_match(self->store(), match, why);
    if (told.empty()) {
      if (self->log)
        std::fprintf(stderr, "kamer %s: de wedstrijd kon niet bewaard worden: %s\n",
                     room_name.c_str(), why.c_str());
      return;
    }
    asio::post(self->io, [self, room_name, told = std::move(told)] {
      auto at = self->rooms.find(room_name);
      if (at == self->rooms.end()) return;
      const auto text = std::make_shared<const std::string>(told);
      for (auto& weak : at->second.sessions)
        if (auto session = weak.lock()) session->send(text);
    });
  });
}

void RoomHall::State::send_kept_game(const std::string& room_name, const std::string& name,
                                     std::weak_ptr<RoomSession> watcher) {
  asio::post(checks, [self = shared_from_this(), room_name, name, watcher] {
    std::string text = kept_game_message(self->store(), room_name, name);
    if (text.empty()) return;
    asio::post(self->io, [watcher, text = std::move(text)] {
      if (auto session = watcher.lock()) session->send(text);
    });
  });
}

void RoomHall::State::tick() {
  ticker.expires_after(tick_every);
  ticker.async_wait([weak = weak_from_this()](beast::error_code ec) {
    auto self = weak.lock();
    if (ec || !self || self->closing) return;
    const std::int64_t now = steady_ms();
    std::vector<std::string> names;
    for (auto& [name, place] : self->rooms) names.push_back(name);
    for (const std::string& name : names) {
      auto place = self->rooms.find(name);
      if (place == self->rooms.end()) continue;
      self->carry_out(name,
                      room_tick(place->second.room, now, static_cast<std::uint32_t>(self->seeds())),
                      nullptr);
    }
    self->tick();
  });
}

void RoomHall::State::forget_if_empty(const std::string& room_name) {
  auto found = rooms.find(room_name);
  if (found == rooms.end()) return;
  const bool watched =
      std::any_of(found->second.sessions.begin(), found->second.sessions.end(),
                  [](const std::weak_ptr<RoomSession>& w) { return !w.expired(); });
  if (!watched && room_empty(found->second.room)) rooms.erase(found);
}

RoomHall::RoomHall(asio::io_context& io, asio::thread_pool& checks, ReplayChecker& checker,
                   std::function<ApiAnswer(const ApiRequest&)> submit,
                   std::function<WorldStore*()> store, bool log)
    : state_(
          std::make_shared<State>(io, checks, checker, std::move(submit), std::move(store), log)) {
  state_->tick();
}

RoomHall::~RoomHall() { close_all(); }

void RoomHall::take(tcp::socket socket, RoomUpgrade upgrade) {
  // /kamer/KAMER for a player, /kamer/KAMER/NAAM for a watcher.
  std::string target(upgrade.target());
  // A watcher that takes changed rows says so: ?rijen=1.
  const std::size_t query = target.find('?');
  const bool rows = query != std::string::npos &&
                    ("&" + target.substr(query + 1) + "&").find("&rijen=1&") != std::string::npos;
  target = target.substr(0, query);
  const std::string rest = target.substr(sizeof room_path - 1);
  const std::size_t slash = rest.find('/');
  std::string room = rest.substr(0, slash);
  std::string watched;
  if (slash != std::string::npos && !url_decode(rest.substr(slash + 1), watched)) watched.clear();
  if (!room_name_ok(room) || (slash != std::string::npos && watched.empty())) {
    beast::error_code ignored;
    socket.close(ignored);
    return;
  }
  // The socket moves to the rooms' thread's own executor.
  beast::error_code ec;
  const tcp::endpoint local = socket.local_endpoint(ec);
  RoomSocket own(state_->io.get_executor());
  if (!ec) {
    const auto fd = socket.release(ec);
    if (!ec) own.assign(local.protocol(), fd, ec);
  }
  if (ec) return;
  // A standing goes out as it is written, not held back for the last one's
  // acknowledgement (which a reader with nothing to say delays).
  own.set_option(tcp::no_delay(true), ec);
  std::make_shared<RoomSession>(std::move(own), state_, room, watched, rows)
      ->start(std::move(upgrade));
}

void RoomHall::close_all() {
  asio::post(state_->io, [s = state_] {
    s->closing = true;
    s->ticker.cancel();
    for (auto& [name, place] : s->rooms)
      for (auto& weak : place.sessions)
        if (auto session = weak.lock()) session->close();
  });
}

}  // namespace vornakel
