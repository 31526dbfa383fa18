// The rooms' goal, measured on this machine: one server on one core (its
// network thread pinned to processor 0), rooms of players and watchers on
// real WebSockets from a load generator on other processors. Every player
// plays a recorded game of the corpus (tests/replay_corpus) at its recorded
// pace, each from a point of its own and over again from its start when it
// ends (its score going on rising): its standing at every change of score or
// level, its screen for the watchers when it changed (at most ten a second:
// whole first and after each word from the room on its watchers, else the
// rows that changed; the watchers take rows),
// and its game so far every 2 s, as the game in a room sends them. With a
// PACE_MS above 0 the players send only a rising score every PACE_MS instead,
// spread over the players (the load of the first measurements). Each
// standing's time from its sending to its arrival at every other player and
// every watcher is measured: p50, p99, and the server's resident memory per room.
//
//   room_bench [ROOMS [PLAYERS [WATCHERS [SECONDS [PACE_MS]]]]]   (100 4 10 10 0)

// clang-format off
#include <utility>  // before Asio, whose headers use std::exchange without it
// clang-format on

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "recorded_pace.h"
#include "server/http_server.h"
#include "support/scratch_dir.h"

namespace vornakel {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

class NoClock : public WorldClock {
 public:
  std::int64_t now() override { return 0; }
};

// Processor time a process has used, in seconds.
double cpu_seconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(all.substr(all.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; fields >> field && i <= 15; ++i)
    if (i == 14 || i == 15) ticks += std::atof(field.c_str());
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return 0;
}

void pin_to(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

struct Load;

using Text = std::shared_ptr<const std::string>;

// One connection of the load: a player of a room or a watcher of its first player.
struct Peer : std::enable_shared_from_this<Peer> {
  Peer(asio::io_context& io, Load& l, int r, int p, bool w)
      : ws(io), load(l), room(r), player(p), watcher(w) {}
  websocket::stream<beast::tcp_stream> ws;
  Load& load;
  int room, player;
  bool watcher;
  beast::flat_buffer in;
  std::vector<std::int64_t> seen;  // the last score seen of each player of the room
  std::deque<std::pair<Text, bool>> out;
  // A player: its standings sent, in order, each with its time.
  std::deque<std::pair<std::int64_t, Clock::time_point>> sent;
  std::uint32_t seed = 0;
  bool started = false;
  // Its recorded game: which, where it began in it, how far it has come.
  int game = 0;
  std::int64_t offset_ms = 0;
  std::int64_t cycle = 0;
  std::size_t next_change = 0, next_screen = 0;
  std::int64_t next_so_far_ms = 0;
  std::int32_t score = 0;
  int level = 0;
  bool ready = false;       // has said "klaar"
  bool placed = false;      // taken up at its offset into its game
  bool watched = true;      // as the room said: its screen goes only while someone watches
  bool rows_taken = false;  // the room takes changed rows
  long last_screen = -1;    // the screen of its game last sent; -1: the next goes whole
  void start(const tcp::endpoint& at);
  void read();
  // One message the server sent (a line of one).
  void take(const std::string& text, Clock::time_point now);
  void send(Text text, bool binary = false);
};

// What one thread of the load holds: its peers, and what they measured.
struct Load {
  int rooms, players, watchers;
  std::vector<Peer*> players_of;     // [room * players + player], rooms of this thread only
  std::vector<double> latencies_ms;  // to the other players
  std::vector<double> watcher_ms;    // to the watchers
  int open = 0;
  long screens_seen = 0;
  long screen_bytes = 0;
  int put_out = 0;
};

void Peer::start(const tcp::endpoint& at) {
  beast::get_lowest_layer(ws).async_connect(at, [self = shared_from_this()](beast::error_code ec) {
    if (ec) return;
    beast::get_lowest_layer(self->ws).socket().set_option(tcp::no_delay(true));
    std::string path = "/kamer/bank" + std::to_string(self->room);
    if (self->watcher) path += "/P0?rijen=1";
    self->ws.async_handshake("127.0.0.1", path, [self](beast::error_code e) {
      if (e) return;
      ++self->load.open;
      if (!self->watcher) {
        self->send(std::make_shared<const std::string>(nlohmann::json{
            {"soort", "doe-mee"},
            {"naam", "P" + std::to_string(self->player)},
            {"nivo", 0}}.dump()));
      }
      self->read();
    });
  });
}

void Peer::send(Text text, bool binary) {
  out.emplace_back(std::move(text), binary);
  if (out.size() > 1) return;
  auto next = [self = shared_from_this()](auto&& again) -> void {
    self->ws.binary(self->out.front().second);
    self->ws.async_write(asio::buffer(*self->out.front().first),
                         [self, again](beast::error_code ec, std::size_t) {
                           if (ec) return;
                           self->out.pop_front();
                           if (!self->out.empty()) again(again);
                         });
  };
  next(next);
}

void Peer::read() {
  ws.async_read(in, [self = shared_from_this()](beast::error_code ec, std::size_t) {
    if (ec) return;
    const Clock::time_point now = Clock::now();
    const std::string all = beast::buffers_to_string(self->in.data());
    self->in.consume(self->in.size());
    // A watcher's message may hold several, a line each.
    for (std::size_t from = 0; from < all.size();) {
      const std::size_t end = std::min(all.find('\n', from), all.size());
      self->take(all.substr(from, end - from), now);
      from = end + 1;
    }
    self->read();
  });
}

void Peer::take(const std::string& text, Clock::time_point now) {
  // A screen is counted, not read: the watcher's terminal would draw it.
  if (text.rfind("{\"soort\":\"scherm\"", 0) == 0 || text.rfind("{\"soort\":\"rijen\"", 0) == 0) {
    ++load.screens_seen;
    load.screen_bytes += static_cast<long>(text.size());
    return;
  }
  const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  const std::string kind = j.is_object() ? j.value("soort", "") : "";
  if (kind == "stand" && !watcher && !ready && j.value("fase", "") == "verzamelen" &&
      j["spelers"].size() == static_cast<std::size_t>(load.players)) {
    // Ready once the whole room is in: a lone first player would start alone.
    ready = true;
    send(std::make_shared<const std::string>("{\"soort\":\"klaar\"}"));
  }
  if (kind == "kijkers") {
    watched = j.value("aantal", 1) > 0;
    rows_taken = j.value("rijen", false);
    last_screen = -1;
  } else if (kind == "start") {
    seed = j.value("zaad", 0u);
    started = true;
  } else if (kind == "eruit" && !watcher && j.value("naam", "") == "P" + std::to_string(player)) {
    ++load.put_out;
  } else if (kind == "stand" && j.value("fase", "") == "spelen") {
    const auto& list = j["spelers"];
    seen.resize(static_cast<std::size_t>(load.players), 0);
    for (const auto& row : list) {
      // The rows are in the order the players joined: each is known by its name.
      const std::string name = row.value("naam", "");
      const int p = name.size() > 1 ? std::atoi(name.c_str() + 1) : -1;
      if (p < 0 || p >= load.players) continue;
      const auto k = static_cast<std::size_t>(p);
      const std::int64_t shown = row.value("score", 0);
      if (shown > seen[k] && (watcher || p != player)) {
        // The standing of that score, or those before it that this one took along.
        Peer* from = load.players_of[static_cast<std::size_t>(room) *
                                         static_cast<std::size_t>(load.players) +
                                     k];
        for (auto it = from->sent.rbegin(); it != from->sent.rend() && it->first > seen[k]; ++it)
          if (it->first <= shown) {
            const double lat = std::chrono::duration<double, std::milli>(now - it->second).count();
            (watcher ? load.watcher_ms : load.latencies_ms).push_back(lat);
          }
      }
      seen[k] = std::max(seen[k], shown);
    }
  }
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

int serve(const std::string& dir, int port_pipe) {
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);
  ServerSettings settings;
  settings.address = "127.0.0.1";
  settings.port = 0;
  settings.store = dir + "/bank.sqlite";
  settings.log = false;
  settings.max_connections = 1 << 20;
  settings.rate.per_second = 1 << 20;
  settings.rate.burst = 1 << 20;
  ChildChecker checker(VORNAKEL_CHECKER, CheckLimits{});
  NoClock clock;
  WorldServer server(settings, checker, clock);
  std::string why;
  if (!server.start(why)) {
    std::fprintf(stderr, "room_bench: %s\n", why.c_str());
    return 1;
  }
  const unsigned short port = server.port();
  if (::write(port_pipe, &port, sizeof port) != sizeof port) return 1;
  pin_to(0);
  server.run();
  return 0;
}

// Sends what player `peer` owes at `ms` into the bench: a rising score every
// `pace_ms` (when above 0), else what its recorded game did up to then.
void play_on(Peer& peer, std::int64_t ms, int pace_ms, const std::vector<PacedGame>& games) {
  if (!peer.started) return;
  const Clock::time_point now = Clock::now();
  auto stand = [&](std::int32_t score, int level) {
    peer.sent.emplace_back(score, now);
    while (peer.sent.size() > 64) peer.sent.pop_front();
    peer.send(std::make_shared<const std::string>(
        nlohmann::json{{"soort", "stand"}, {"score", score}, {"nivo", level}}.dump()));
  };
  if (pace_ms > 0) {
    // The player's turn comes every pace_ms, the players spread over it.
    const std::int64_t due = (ms + peer.offset_ms) / pace_ms;
    if (due > peer.score) stand(peer.score = static_cast<std::int32_t>(due), 0);
    return;
  }
  const PacedGame& g = games[static_cast<std::size_t>(peer.game)];
  const std::int64_t length = std::max<std::int64_t>(g.length_ms, 1000);
  const std::int64_t at = ms + peer.offset_ms;
  if (!peer.placed) {
    // The game taken up where this player begins in it: what came before is
    // its standing at the start, not a burst of standings.
    peer.placed = true;
    while (peer.next_change < g.changes.size() && g.changes[peer.next_change].ms <= at) {
      peer.score = g.changes[peer.next_change].score;
      peer.level = g.changes[peer.next_change++].level;
    }
    while (peer.next_screen < g.screens.size() && g.screens[peer.next_screen].ms <= at)
      ++peer.next_screen;
    peer.last_screen = -1;
    peer.send(std::make_shared<const std::string>(
        nlohmann::json{{"soort", "stand"}, {"score", peer.score}, {"nivo", peer.level}}.dump()));
  }
  for (;;) {
    const std::int64_t in_game = at - peer.cycle * length;
    bool more = false;
    // Each round of the game adds to the score of the rounds before it.
    const std::int32_t base = static_cast<std::int32_t>(peer.cycle) * g.header.score;
    while (peer.next_change < g.changes.size() && g.changes[peer.next_change].ms <= in_game) {
      const PacedChange& c = g.changes[peer.next_change++];
      if (base + c.score > peer.score || c.level != peer.level) {
        peer.score = std::max(peer.score, base + c.score);
        peer.level = c.level;
        stand(peer.score, peer.level);
      }
    }
    while (peer.next_screen < g.screens.size() && g.screens[peer.next_screen].ms <= in_game) {
      // As the game sends it: its changed rows when the one before it went, else whole.
      const long i = static_cast<long>(peer.next_screen);
      const long before = i == 0 ? static_cast<long>(g.screens.size()) - 1 : i - 1;
      const PacedScreen& screen = g.screens[peer.next_screen];
      const bool follows = peer.rows_taken && peer.last_screen == before;
      if (peer.watched && (!follows || !screen.rows.empty()))
        peer.send(std::shared_ptr<const std::string>(std::shared_ptr<const PacedGame>(),
                                                     follows ? &screen.rows : &screen.message));
      peer.last_screen = peer.watched ? i : -1;
      ++peer.next_screen;
    }
    if (in_game >= length) {
      ++peer.cycle;
      peer.next_change = peer.next_screen = 0;
      more = true;
    }
    if (!more) break;
  }
  if (ms >= peer.next_so_far_ms) {
    peer.next_so_far_ms = ms + 2000;
    std::vector<std::uint8_t> part{0};
    const std::vector<std::uint8_t> file = paced_so_far(
        g, at - peer.cycle * length, "P" + std::to_string(peer.player), 0, peer.seed, peer.score);
    part.insert(part.end(), file.begin(), file.end());
    peer.send(std::make_shared<const std::string>(part.begin(), part.end()), true);
  }
}

int run(int rooms, int players, int watchers, int seconds, int pace_ms) {
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);

  std::vector<PacedGame> games;
  if (pace_ms <= 0) {
    std::string why;
    if (!load_paced_games(VORNAKEL_CORPUS, games, why)) {
      std::fprintf(stderr, "room_bench: %s\n", why.c_str());
      return 1;
    }
    for (const PacedGame& g : games)
      std::printf("recorded game %s: %.1f s, %zu standings, %zu screens\n", g.file.c_str(),
                  static_cast<double>(g.length_ms) / 1000, g.changes.size(), g.screens.size());
  }

  ScratchDir dir;
  // The server in a process of its own (each process may hold only so many
  // connections), its network thread on processor 0; it says its port on a pipe.
  int ends[2];
  if (::pipe(ends) != 0) return 1;
  const pid_t server_pid = ::fork();
  if (server_pid == 0) {
    ::close(ends[0]);
    _exit(serve(dir.path(), ends[1]));
  }
  ::close(ends[1]);
  unsigned short port = 0;
  if (::read(ends[0], &port, sizeof port) != sizeof port || port == 0) {
    std::fprintf(stderr, "room_bench: the server did not start\n");
    return 1;
  }
  const long before_kib = resident_kib(server_pid);

  // The load on threads of its own, each with whole rooms, on processors 1 and up.
  constexpr int load_threads = 3;
  std::vector<std::unique_ptr<asio::io_context>> ios;
  std::vector<std::unique_ptr<Load>> loads;
  std::vector<std::vector<std::shared_ptr<Peer>>> peers(load_threads);
  std::mt19937 offsets(12345);
  for (int t = 0; t < load_threads; ++t) {
    ios.push_back(std::make_unique<asio::io_context>());
    loads.push_back(std::make_unique<Load>(Load{rooms, players, watchers, {}, {}, {}, 0, 0, 0, 0}));
    loads.back()->players_of.resize(static_cast<std::size_t>(rooms * players));
  }
  for (int r = 0; r < rooms; ++r) {
    const std::size_t t = static_cast<std::size_t>(r % load_threads);
    for (int p = 0; p < players; ++p) {
      auto peer = std::make_shared<Peer>(*ios[t], *loads[t], r, p, false);
      peer->game = games.empty() ? 0 : (r * players + p) % static_cast<int>(games.size());
      const std::int64_t spread =
          pace_ms > 0
              ? pace_ms
              : std::max<std::int64_t>(
                    1000,
                    games.empty() ? 1000 : games[static_cast<std::size_t>(peer->game)].length_ms);
      peer->offset_ms = static_cast<std::int64_t>(offsets() % static_cast<std::uint64_t>(spread));
      peer->next_so_far_ms = static_cast<std::int64_t>(offsets() % 2000);
      loads[t]->players_of[static_cast<std::size_t>(r * players + p)] = peer.get();
      peers[t].push_back(peer);
    }
    for (int w = 0; w < watchers; ++w)
      peers[t].push_back(std::make_shared<Peer>(*ios[t], *loads[t], r, 0, true));
  }
  const tcp::endpoint at(asio::ip::make_address("127.0.0.1"), port);
  const auto connect_by = Clock::now() + std::chrono::seconds(120);
  std::vector<std::thread> threads;
  std::vector<double> load_cpu(load_threads, 0);
  std::mutex connected_mutex;
  int connected = 0;
  int threads_connected = 0;
  // The measuring begins a second after every thread has its connections (the
  // matches started), and lasts `seconds`.
  std::condition_variable all_connected;
  Clock::time_point begin{};
  Clock::time_point end{};
  for (int t = 0; t < load_threads; ++t)
    threads.emplace_back([&, t] {
      pin_to(1 + t);
      asio::io_context& io = *ios[static_cast<std::size_t>(t)];
      Load& load = *loads[static_cast<std::size_t>(t)];
      auto& mine = peers[static_cast<std::size_t>(t)];
      // A few hundred connections at a time, so that none waits out a lost SYN.
      for (std::size_t i = 0; i < mine.size() && Clock::now() < connect_by; ++i) {
        mine[i]->start(at);
        while (static_cast<int>(i) - load.open > 100 && Clock::now() < connect_by)
          io.run_for(std::chrono::milliseconds(5));
      }
      while (load.open < static_cast<int>(mine.size()) && Clock::now() < connect_by)
        io.run_for(std::chrono::milliseconds(10));
      {
        std::unique_lock<std::mutex> hold(connected_mutex);
        connected += load.open;
        if (++threads_connected == load_threads) {
          begin = Clock::now() + std::chrono::seconds(1);
          end = begin + std::chrono::seconds(seconds);
          all_connected.notify_all();
        }
        // Answering the server meanwhile: a thread that waited would hold its rooms' starts.
        while (threads_connected < load_threads) {
          hold.unlock();
          io.run_for(std::chrono::milliseconds(10));
          hold.lock();
        }
      }
      io.run_until(begin);
      timespec cpu_start{};
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu_start);
      for (int tick = 1; Clock::now() < end; ++tick) {
        io.run_until(std::min(end, begin + std::chrono::milliseconds(5) * tick));
        const std::int64_t ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin).count();
        for (Peer* p : load.players_of)
          if (p != nullptr) play_on(*p, ms, pace_ms, games);
      }
      io.run_for(std::chrono::seconds(1));
      timespec cpu_end{};
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu_end);
      load_cpu[static_cast<std::size_t>(t)] =
          static_cast<double>(cpu_end.tv_sec - cpu_start.tv_sec) +
          static_cast<double>(cpu_end.tv_nsec - cpu_start.tv_nsec) / 1e9;
    });
  // The server's time from the bench's start to its end.
  {
    std::unique_lock<std::mutex> hold(connected_mutex);
    all_connected.wait(hold, [&] { return threads_connected == load_threads; });
  }
  std::this_thread::sleep_until(begin);
  const double server_cpu_before = cpu_seconds(server_pid);
  for (std::thread& t : threads) t.join();
  const long after_kib = resident_kib(server_pid);
  const double server_cpu = cpu_seconds(server_pid) - server_cpu_before;
  const double wall = std::chrono::duration<double>(Clock::now() - begin).count();
  std::vector<double> latencies;
  std::vector<double> to_watchers;
  long screens = 0;
  long screen_bytes = 0;
  int put_out = 0;
  for (const auto& load : loads) {
    latencies.insert(latencies.end(), load->latencies_ms.begin(), load->latencies_ms.end());
    to_watchers.insert(to_watchers.end(), load->watcher_ms.begin(), load->watcher_ms.end());
    screens += load->screens_seen;
    screen_bytes += load->screen_bytes;
    put_out += load->put_out;
  }
  double load_total = 0;
  for (const double c : load_cpu) load_total += c;
  std::printf("connections open: %d of %d\n", connected, rooms * (players + watchers));
  std::printf("processor time over %.1f s: server %.1f s, load %.1f s on %d threads\n", wall,
              server_cpu, load_total, load_threads);
  std::printf(
      "rooms %d, players %d, watchers %d, %s: %zu standings to players, %ld screens seen, "
      "%d players put out\n",
      rooms, players, watchers, pace_ms > 0 ? "steady scores" : "recorded games", latencies.size(),
      screens, put_out);
  std::printf("screens to the watchers: %.0f bytes each on average\n",
              screens > 0 ? static_cast<double>(screen_bytes) / static_cast<double>(screens) : 0);
  std::printf("standing to the other players: p50 %.2f ms, p99 %.2f ms\n",
              percentile(latencies, 0.5), percentile(latencies, 0.99));
  std::printf("standing to the watchers (%zu): p50 %.2f ms, p99 %.2f ms\n", to_watchers.size(),
              percentile(to_watchers, 0.5), percentile(to_watchers, 0.99));
  std::printf("server: %ld KiB resident, %.1f KiB a room\n", after_kib,
              static_cast<double>(after_kib - before_kib) / rooms);
  for (auto& list : peers)
    for (auto& peer : list) beast::get_lowest_layer(peer->ws).close();
  ::kill(server_pid, SIGTERM);
  ::waitpid(server_pid, nullptr, 0);
  return 0;
}

}  // namespace
}  // namespace vornakel

int main(int argc, char* argv[]) {
  auto arg = [&](int i, int fallback) { return argc > i ? std::atoi(argv[i]) : fallback; };
  return vornakel::run(arg(1, 100), arg(2, 4), arg(3, 10), arg(4, 10), arg(5, 0));
}
