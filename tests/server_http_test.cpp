// vornakel-server on the network: a real server on a free port, the real
// checker, real stores. A game sent over HTTP is listed and its replay served;
// the edges refuse abuse (a flood from one address, a huge or a slow request,
// more replays than may be checked and wait); two servers on one PostgreSQL
// database answer the same table; the log says what was asked, never what was sent.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/world_games.h"
#include "support/world_server.h"
#include "support/world_stores.h"

namespace vornakel {
namespace {

using nlohmann::json;

class FixedClock : public WorldClock {
 public:
  std::int64_t now() override { return at; }
  std::int64_t at = 0;
};

// A plain socket to the server, for requests no client library would send.
class RawConnection {
 public:
  explicit RawConnection(unsigned short port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  }
  ~RawConnection() { close(fd_); }
  void send_text(const std::string& text) {
    EXPECT_EQ(::send(fd_, text.data(), text.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(text.size()));
  }
  // Everything the server sends until it closes, or `seconds` pass.
  std::string until_closed(int seconds, bool& closed) {
    std::string got;
    closed = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) {
        closed = true;
        break;
      }
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }

 private:
  int fd_ = -1;
};

class ServerOnNetwork : public ::testing::Test {
 protected:
  ServerSettings settings() {
    ServerSettings s;
    s.store = db.where();
    return s;
  }
  ScratchDir dir;
  WorldDatabase db{Engine::sqlite};
  ChildChecker checker{VORNAKEL_CHECKER, CheckLimits{}};
  FixedClock clock;
};

TEST_F(ServerOnNetwork, AGameSentIsListedAndItsReplayServed) {
  const std::vector<std::uint8_t> played = game_to_table();
  clock.at = started_of(played) + 30;
  RunningServer server(settings(), checker, clock);
  ASSERT_TRUE(server.started());
  HttpClient client(server.port());
  const HttpReply taken = client.send("POST", "/api/uitslagen", played);
  ASSERT_EQ(taken.status, 201) << taken.body;
  EXPECT_EQ(taken.content_type, "application/json");
  EXPECT_EQ(json::parse(taken.body)["plaats"], 1);
  const HttpReply table = client.send("GET", "/api/tabel");
  ASSERT_EQ(table.status, 200);
  const json rows = json::parse(table.body)["rijen"];
  ASSERT_EQ(rows.size(), 1u);
  const HttpReply replay = client.send("GET", rows[0]["opname"].get<std::string>());
  EXPECT_EQ(replay.status, 200);
  EXPECT_EQ(std::vector<std::uint8_t>(replay.body.begin(), replay.body.end()), played);
  EXPECT_EQ(client.send("POST", "/api/uitslagen", played).status, 409);
}

TEST_F(ServerOnNetwork, AFloodFromOneAddressIsRefusedAndThenLetThroughAgain) {
  ServerSettings s = settings();
  s.rate = RateRule{5, 2};  // five at once, then two a second
  RunningServer server(s, checker, clock);
  HttpClient client(server.port());
  int taken = 0, refused = 0;
  std::string reason;
  for (int i = 0; i < 40; ++i) {
    const HttpReply r = client.send("GET", "/api/tabel");
    if (r.status == 200) ++taken;
    if (r.status == 429) {
      ++refused;
      reason = json::parse(r.body)["reden"];
    }
  }
  // Forty requests within far less than the seconds it takes to earn them.
  EXPECT_GE(taken, 5);
  EXPECT_LE(taken, 5 + 4);
  EXPECT_EQ(taken + refused, 40);
  EXPECT_EQ(reason, "te veel verzoeken van dit adres; probeer het straks weer");
  // The bucket fills again.
  std::this_thread::sleep_for(std::chrono::milliseconds(1600));
  EXPECT_EQ(client.send("GET", "/api/tabel").status, 200);
}

TEST_F(ServerOnNetwork, AHugeRequestIsAnsweredAtItsHeadAndCutOff) {
  RunningServer server(settings(), checker, clock);
  RawConnection raw(server.port());
  // A length far beyond a replay's, and only the start of the body.
  raw.send_text("POST /api/uitslagen HTTP/1.1\r\nHost: x\r\nContent-Length: 100000000\r\n\r\nVKOP");
  bool closed = false;
  const std::string got = raw.until_closed(60, closed);
  EXPECT_TRUE(closed);
  EXPECT_EQ(got.rfind("HTTP/1.1 413", 0), 0u) << got;
  EXPECT_NE(got.find("de opname is te groot"), std::string::npos);
  // A head that never ends is cut off too.
  RawConnection long_head(server.port());
  long_head.send_text("GET /api/tabel HTTP/1.1\r\nX: " + std::string(20000, 'a'));
  const std::string head_reply = long_head.until_closed(60, closed);
  EXPECT_TRUE(closed);
  EXPECT_EQ(head_reply.rfind("HTTP/1.1 400", 0), 0u) << head_reply;
}

TEST_F(ServerOnNetwork, ASlowRequestIsCutOff) {
  ServerSettings s = settings();
  s.request_seconds = 1;
  RunningServer server(s, checker, clock);
  RawConnection raw(server.port());
  raw.send_text("GET /api/tabel HTTP/1.1\r\nHost: x\r\n");
  bool closed = false;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(raw.until_closed(60, closed), "");
  EXPECT_TRUE(closed);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  // And the server still answers others.
  HttpClient client(server.port());
  EXPECT_EQ(client.send("GET", "/api/tabel").status, 200);
}

// A checker that holds every check until it is let go, so that checks pile up.
class HeldChecker : public ReplayChecker {
 public:
  explicit HeldChecker(ReplayChecker& real) : real_(real) {}
  CheckVerdict check(const std::vector<std::uint8_t>& replay) override {
    std::unique_lock<std::mutex> hold(mutex_);
    ++holding_;
    changed_.notify_all();
    changed_.wait(hold, [this] { return let_go_; });
    hold.unlock();
    return real_.check(replay);
  }
  void wait_for(int n) {
    std::unique_lock<std::mutex> hold(mutex_);
    changed_.wait_for(hold, std::chrono::seconds(60), [&] { return holding_ >= n; });
  }
  void let_go() {
    std::lock_guard<std::mutex> hold(mutex_);
    let_go_ = true;
    changed_.notify_all();
  }

 private:
  ReplayChecker& real_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int holding_ = 0;
  bool let_go_ = false;
};

TEST_F(ServerOnNetwork, MoreReplaysThanMayBeCheckedAndWaitAreBusy) {
  std::vector<std::vector<std::uint8_t>> games;
  for (int i = 0; i < 4; ++i) games.push_back(game_to_table(i * 3, "Speler" + std::to_string(i)));
  clock.at = started_of(games[0]) + 30;
  HeldChecker held(checker);
  ServerSettings s = settings();
  s.checks = 1;
  s.waiting = 1;
  RunningServer server(s, held, clock);
  // One checked, one waiting: both answered once the checker goes on.
  std::future<HttpReply> first = std::async(std::launch::async, [&] {
    return HttpClient(server.port()).send("POST", "/api/uitslagen", games[0]);
  });
  held.wait_for(1);
  std::future<HttpReply> second = std::async(std::launch::async, [&] {
    return HttpClient(server.port()).send("POST", "/api/uitslagen", games[1]);
  });
  // The second is taken in before the third comes: the table's answer shows
  // the network's thread has read what came before it.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  HttpClient third(server.port());
  const HttpReply busy = third.send("POST", "/api/uitslagen", games[2]);
  EXPECT_EQ(busy.status, 503);
  EXPECT_EQ(json::parse(busy.body)["reden"],
            "bezet: er worden te veel opnames gecontroleerd; probeer het straks weer");
  // The table is answered meanwhile.
  EXPECT_EQ(third.send("GET", "/api/tabel").status, 200);
  held.let_go();
  EXPECT_EQ(first.get().status, 201);
  EXPECT_EQ(second.get().status, 201);
  EXPECT_EQ(third.send("POST", "/api/uitslagen", games[3]).status, 201);
}

TEST_F(ServerOnNetwork, TheLogSaysWhatWasAskedNeverWhatWasSent) {
  const std::vector<std::uint8_t> played =
      resealed(game_to_table(), [](ReplayHeader& h) { h.game.name = "GEHEIM"; });
  clock.at = started_of(played) + 30;
  const std::string log_path = dir.path() + "/log";
  // The server's standard error into a file while it runs.
  const int saved = dup(2);
  const int file = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(file, 2);
  {
    RunningServer server(settings(), checker, clock, true);
    HttpClient client(server.port());
    EXPECT_EQ(client.send("POST", "/api/uitslagen", played).status, 201);
    EXPECT_EQ(client.send("GET", "/api/tabel?rond=%1B%5B2J").status, 200);
    // A control byte as it stands is no request at all.
    EXPECT_EQ(HttpClient(server.port()).send("GET", "/api/tabel?rond=\x1b[2J").status, 400);
  }
  dup2(saved, 2);
  close(file);
  close(saved);
  std::ifstream in(log_path);
  std::stringstream text;
  text << in.rdbuf();
  const std::string log = text.str();
  EXPECT_NE(log.find("127.0.0.1 POST /api/uitslagen 201 "), std::string::npos) << log;
  EXPECT_NE(log.find("127.0.0.1 GET /api/tabel?rond=%1B%5B2J 200 "), std::string::npos) << log;
  EXPECT_EQ(log.find("GEHEIM"), std::string::npos) << log;
  EXPECT_EQ(log.find("VKOP"), std::string::npos) << log;
  for (const char c : log) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << log;
}

TEST(TwoServers, OnOnePostgresDatabaseAnswerTheSameTable) {
  ScratchDir dir;
  WorldDatabase db{Engine::postgres};
  std::string why;
  ASSERT_TRUE(db.ok(why)) << why;
  ChildChecker checker{VORNAKEL_CHECKER, CheckLimits{}};
  const std::vector<std::uint8_t> a = game_to_table(0, "Ann");
  const std::vector<std::uint8_t> b = game_to_table(5, "Bob");
  FixedClock clock;
  clock.at = started_of(a) + 30;
  ServerSettings s;
  s.store = db.where();
  RunningServer one(s, checker, clock);
  RunningServer two(s, checker, clock);
  ASSERT_TRUE(one.started() && two.started());
  HttpClient to_one(one.port());
  HttpClient to_two(two.port());
  EXPECT_EQ(to_one.send("POST", "/api/uitslagen", a).status, 201);
  EXPECT_EQ(to_two.send("POST", "/api/uitslagen", b).status, 201);
  // The same game to the other server counts once.
  EXPECT_EQ(to_two.send("POST", "/api/uitslagen", a).status, 409);
  const json from_one = json::parse(to_one.send("GET", "/api/tabel").body);
  const json from_two = json::parse(to_two.send("GET", "/api/tabel").body);
  EXPECT_EQ(from_one, from_two);
  EXPECT_EQ(from_one["spelers"], 2);
}

}  // namespace
}  // namespace vornakel
