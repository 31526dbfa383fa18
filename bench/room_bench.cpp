// The rooms' goal, measured on this machine: one server on one core (its
// network thread pinned to processor 0), rooms of players and watchers on
// real WebSockets from a load generator pinned elsewhere. Every player sends
// its standing at a game's pace (a rising score every `pace` ms, spread over
// the players); each standing's time from its sending to its arrival at every
// other player and every watcher is measured: p50, p99, and the server's
// resident memory per room.
//
//   room_bench [ROOMS [PLAYERS [WATCHERS [SECONDS [PACE_MS]]]]]   (100 4 10 10 250)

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
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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
  std::deque<std::string> out;
  void start(const tcp::endpoint& at);
  void read();
  void send(std::string text);
};

struct Load {
  int rooms, players, watchers;
  std::vector<std::vector<std::vector<Clock::time_point>>> sent;  // [room][player][score]
  std::vector<double> latencies_ms;
  int open = 0;
};

void Peer::start(const tcp::endpoint& at) {
  beast::get_lowest_layer(ws).async_connect(at, [self = shared_from_this()](beast::error_code ec) {
    if (ec) return;
    beast::get_lowest_layer(self->ws).socket().set_option(tcp::no_delay(true));
    std::string path = "/kamer/bank" + std::to_string(self->room);
    if (self->watcher) path += "/P0";
    self->ws.async_handshake("127.0.0.1", path, [self](beast::error_code e) {
      if (e) return;
      ++self->load.open;
      if (!self->watcher) {
        self->send(nlohmann::json{
            {"soort", "doe-mee"}, {"naam", "P" + std::to_string(self->player)}, {"nivo", 0}}
                       .dump());
        self->send("{\"soort\":\"klaar\"}");
      }
      self->read();
    });
  });
}

void Peer::send(std::string text) {
  out.push_back(std::move(text));
  if (out.size() > 1) return;
  auto next = [self = shared_from_this()](auto&& again) -> void {
    self->ws.async_write(asio::buffer(self->out.front()),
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
    const nlohmann::json j =
        nlohmann::json::parse(beast::buffers_to_string(self->in.data()), nullptr, false);
    self->in.consume(self->in.size());
    if (j.is_object() && j.value("soort", "") == "stand" && j.value("fase", "") == "spelen") {
      const auto& list = j["spelers"];
      self->seen.resize(list.size(), 0);
      for (std::size_t p = 0; p < list.size(); ++p) {
        const std::int64_t score = list[p].value("score", 0);
        if (score > self->seen[p] && static_cast<int>(p) != self->player) {
          auto& times = self->load.sent[static_cast<std::size_t>(self->room)][p];
          if (static_cast<std::size_t>(score) < times.size() &&
              times[static_cast<std::size_t>(score)] != Clock::time_point{})
            self->load.latencies_ms.push_back(std::chrono::duration<double, std::milli>(
                                                  now - times[static_cast<std::size_t>(score)])
                                                  .count());
        }
        self->seen[p] = std::max(self->seen[p], score);
      }
    }
    self->read();
  });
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

int run(int rooms, int players, int watchers, int seconds, int pace_ms) {
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);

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

  Load load{rooms, players, watchers, {}, {}, 0};
  const int scores = seconds * 1000 / pace_ms + 2;
  load.sent.assign(static_cast<std::size_t>(rooms),
                   std::vector<std::vector<Clock::time_point>>(
                       static_cast<std::size_t>(players),
                       std::vector<Clock::time_point>(static_cast<std::size_t>(scores))));
  asio::io_context io;
  pin_to(1);
  const tcp::endpoint at(asio::ip::make_address("127.0.0.1"), port);
  std::vector<std::shared_ptr<Peer>> peers;
  for (int r = 0; r < rooms; ++r) {
    for (int p = 0; p < players; ++p)
      peers.push_back(std::make_shared<Peer>(io, load, r, p, false));
    for (int w = 0; w < watchers; ++w)
      peers.push_back(std::make_shared<Peer>(io, load, r, 0, true));
  }
  // A few hundred connections at a time, so that none waits out a lost SYN.
  const auto connect_by = Clock::now() + std::chrono::seconds(120);
  for (std::size_t i = 0; i < peers.size() && Clock::now() < connect_by; ++i) {
    peers[i]->start(at);
    while (static_cast<int>(i) - load.open > 200 && Clock::now() < connect_by)
      io.run_for(std::chrono::milliseconds(5));
  }
  while (load.open < static_cast<int>(peers.size()) && Clock::now() < connect_by)
    io.run_for(std::chrono::milliseconds(10));
  std::printf("connections open: %d of %zu\n", load.open, peers.size());
  io.run_for(std::chrono::seconds(1));  // the starts

  // Each player's score rises by one every pace_ms, the players spread over the pace.
  const Clock::time_point begin = Clock::now();
  const double server_cpu_before = cpu_seconds(server_pid);
  const double load_cpu_before = cpu_seconds(::getpid());
  std::vector<int> next_score(peers.size(), 1);
  const std::size_t per_room = static_cast<std::size_t>(players + watchers);
  for (int tick = 0; Clock::now() - begin < std::chrono::seconds(seconds); ++tick) {
    const auto slot = begin + std::chrono::milliseconds(pace_ms) * tick / 10;
    io.run_until(slot);
    for (int r = 0; r < rooms; ++r)
      for (int p = 0; p < players; ++p) {
        if ((r * players + p) % 10 != tick % 10) continue;
        const std::size_t i = static_cast<std::size_t>(r) * per_room + static_cast<std::size_t>(p);
        const int score = next_score[i]++;
        if (score >= scores) continue;
        load.sent[static_cast<std::size_t>(r)][static_cast<std::size_t>(p)]
                 [static_cast<std::size_t>(score)] = Clock::now();
        peers[i]->send(nlohmann::json{{"soort", "stand"}, {"score", score}, {"nivo", 0}}.dump());
      }
  }
  io.run_for(std::chrono::seconds(1));
  const long after_kib = resident_kib(server_pid);
  const double wall = std::chrono::duration<double>(Clock::now() - begin).count();
  std::printf("processor time over %.1f s: server %.1f s, load %.1f s\n", wall,
              cpu_seconds(server_pid) - server_cpu_before,
              cpu_seconds(::getpid()) - load_cpu_before);
  std::printf("rooms %d, players %d, watchers %d: %zu relayed standings\n", rooms, players,
              watchers, load.latencies_ms.size());
  std::printf("standing to screen: p50 %.2f ms, p99 %.2f ms\n", percentile(load.latencies_ms, 0.5),
              percentile(load.latencies_ms, 0.99));
  std::printf("server: %ld KiB resident, %.1f KiB a room\n", after_kib,
              static_cast<double>(after_kib - before_kib) / rooms);
  for (auto& peer : peers) beast::get_lowest_layer(peer->ws).close();
  ::kill(server_pid, SIGTERM);
  ::waitpid(server_pid, nullptr, 0);
  return 0;
}

}  // namespace
}  // namespace vornakel

int main(int argc, char* argv[]) {
  auto arg = [&](int i, int fallback) { return argc > i ? std::atoi(argv[i]) : fallback; };
  return vornakel::run(arg(1, 100), arg(2, 4), arg(3, 10), arg(4, 10), arg(5, 250));
}
