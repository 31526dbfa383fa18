// vornakel-server serving the page's folder beside the world table: a real
// server on a free port and a folder of real files, links and a FIFO. Each
// file goes out with the type the browser needs and is asked again before a
// cache uses it; the table's own addresses stay the table's; nothing outside
// the folder is reachable, however the address is written; the page's
// requests count in the address's limit like every other.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>

#include "server/site_files.h"
#include "support/world_server.h"
#include "support/world_stores.h"

namespace vornakel {
namespace {

class FixedClock : public WorldClock {
 public:
  std::int64_t now() override { return 1800000000; }
};

void write_text(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// One request sent byte for byte as written (no client tidies its address),
// on a connection of its own that the server closes after the answer; the
// whole answer, or "" when none came within `seconds`.
std::string raw_exchange(unsigned short port, const std::string& request, int seconds = 20) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(port);
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string got;
  if (connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
          static_cast<ssize_t>(request.size())) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
  }
  close(fd);
  return got;
}

std::string get(unsigned short port, const std::string& target, const char* method = "GET") {
  return raw_exchange(port, std::string(method) + " " + target +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

int status_of(const std::string& answer) {
  return answer.size() > 12 ? std::atoi(answer.c_str() + 9) : 0;
}
std::string header_of(const std::string& answer, const std::string& name) {
  const std::size_t at = answer.find("\r\n" + name + ": ");
  if (at == std::string::npos || at > answer.find("\r\n\r\n")) return "";
  const std::size_t from = at + name.size() + 4;
  return answer.substr(from, answer.find("\r\n", from) - from);
}
std::string body_of(const std::string& answer) {
  const std::size_t at = answer.find("\r\n\r\n");
  return at == std::string::npos ? "" : answer.substr(at + 4);
}

// A site folder as the web build makes it, and beside it what must stay out of
// reach: a secret file, a link out of the folder, a link to a folder outside.
class SiteServer : public ::testing::Test {
 protected:
  SiteServer() {
    mkdir(site.c_str(), 0755);
    mkdir((site + "/hulp").c_str(), 0755);
    mkdir((dir.path() + "/buiten").c_str(), 0755);
    write_text(site + "/index.html", "<!doctype html><title>VORNAKEL</title>");
    write_text(site + "/vornakel.wasm", std::string("\0asm\1\0\0\0", 8));
    write_text(site + "/vornakel.js", "var Module;");
    write_text(site + "/vornakel-page.css", "body{}");
    write_text(site + "/manifest.webmanifest", "{}");
    write_text(site + "/DejaVuSansMono.ttf", "font");
    write_text(site + "/icon-192.png", "png");
    write_text(site + "/notities.txt", "plain");
    write_text(site + "/hulp/index.html", "<p>hulp</p>");
    write_text(dir.path() + "/geheim.txt", "GEHEIM");
    write_text(dir.path() + "/buiten/geheim.txt", "GEHEIM");
    EXPECT_EQ(symlink("vornakel.js", (site + "/ook.js").c_str()), 0);
    EXPECT_EQ(symlink("../geheim.txt", (site + "/naar-buiten.txt").c_str()), 0);
    EXPECT_EQ(symlink((dir.path() + "/buiten").c_str(), (site + "/buiten").c_str()), 0);
    EXPECT_EQ(mkfifo((site + "/pijp.js").c_str(), 0644), 0);
  }
  ServerSettings settings() {
    ServerSettings s;
    s.store = db.where();
    s.site = site;
    return s;
  }
  ScratchDir dir;
  const std::string site = dir.path() + "/site";
  WorldDatabase db{Engine::sqlite};
  ChildChecker checker{VORNAKEL_CHECKER, CheckLimits{}};
  FixedClock clock;
};

TEST_F(SiteServer, ThePagesFilesGoOutWithTheirTypesAndTheTableStaysBesideThem) {
  RunningServer server(settings(), checker, clock);
  ASSERT_TRUE(server.started());
  const struct {
    const char* target;
    const char* type;
    std::string body;
  } cases[] = {
      {"/", "text/html; charset=utf-8", "<!doctype html><title>VORNAKEL</title>"},
      {"/index.html?replay=abc#x", "text/html; charset=utf-8",
       "<!doctype html><title>VORNAKEL</title>"},
      {"/vornakel.wasm", "application/wasm", std::string("\0asm\1\0\0\0", 8)},
      {"/vornakel.js", "text/javascript; charset=utf-8", "var Module;"},
      {"/ook.js", "text/javascript; charset=utf-8", "var Module;"},  // a link inside
      {"/vornakel-page.css", "text/css; charset=utf-8", "body{}"},
      {"/manifest.webmanifest", "application/manifest+json", "{}"},
      {"/DejaVuSansMono.ttf", "font/ttf", "font"},
      {"/icon-192.png", "image/png", "png"},
      {"/notities.txt", "application/octet-stream", "plain"},
      {"/hulp", "text/html; charset=utf-8", "<p>hulp</p>"},
      {"/hulp/", "text/html; charset=utf-8", "<p>hulp</p>"},
      {"/vornakel%2Ejs", "text/javascript; charset=utf-8", "var Module;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const std::string answer = get(server.port(), c.target);
    EXPECT_EQ(status_of(answer), 200) << answer;
    EXPECT_EQ(header_of(answer, "Content-Type"), c.type);
    EXPECT_EQ(header_of(answer, "Cache-Control"), "no-cache");
    EXPECT_EQ(header_of(answer, "X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(body_of(answer), c.body);
  }
  // HEAD: the length of what GET gives, no body.
  const std::string head = get(server.port(), "/vornakel.js", "HEAD");
  EXPECT_EQ(status_of(head), 200);
  EXPECT_EQ(header_of(head, "Content-Length"), "11");
  EXPECT_EQ(body_of(head), "");
  // Only GET and HEAD.
  const std::string post = get(server.port(), "/index.html", "POST");
  EXPECT_EQ(status_of(post), 405);
  EXPECT_EQ(header_of(post, "Allow"), "GET, HEAD");
  // The table's own addresses answer as ever, never kept in a cache.
  const std::string table = get(server.port(), "/api/tabel");
  EXPECT_EQ(status_of(table), 200);
  EXPECT_EQ(header_of(table, "Content-Type"), "application/json");
  EXPECT_EQ(header_of(table, "Cache-Control"), "no-store");
  EXPECT_EQ(nlohmann::json::parse(body_of(table))["spelers"], 0);
  EXPECT_EQ(status_of(get(server.port(), "/api/onbekend")), 404);
  EXPECT_EQ(header_of(get(server.port(), "/api/onbekend"), "Content-Type"), "application/json");
}

TEST_F(SiteServer, NothingOutsideTheFolderIsReachableHoweverTheAddressIsWritten) {
  RunningServer server(settings(), checker, clock);
  ASSERT_TRUE(server.started());
  const struct {
    const char* target;
    int status;
  } cases[] = {
      {"/../geheim.txt", 400},
      {"/hulp/../../geheim.txt", 400},
      {"/%2e%2e/geheim.txt", 400},
      {"/%2E%2e%2Fgeheim.txt", 400},
      {"/hulp/..%2f..%2fgeheim.txt", 400},
      {"/.%2e/geheim.txt", 400},
      {"/./index.html", 400},
      {"/..\\geheim.txt", 400},
      {"/%5c..%5cgeheim.txt", 400},
      {"/index.html%00.png", 400},
      {"/%zz", 400},
      {"/%2", 400},
      {"/naar-buiten.txt", 403},
      {"/buiten/geheim.txt", 403},
      {"/buiten", 403},
      {"/pijp.js", 404},
      {"/bestaat-niet.js", 404},
      {"//etc/passwd", 404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const std::string answer = get(server.port(), c.target);
    EXPECT_EQ(status_of(answer), c.status) << answer;
    EXPECT_EQ(answer.find("GEHEIM"), std::string::npos);
    EXPECT_EQ(header_of(answer, "Content-Type"), "text/plain; charset=utf-8");
  }
}

TEST_F(SiteServer, ThePagesRequestsCountInTheAddresssLimit) {
  ServerSettings s = settings();
  s.rate = RateRule{5, 2};  // five at once, then two a second
  RunningServer server(s, checker, clock);
  HttpClient client(server.port());
  int taken = 0, refused = 0;
  for (int i = 0; i < 30; ++i) {
    const int status = client.send("GET", "/vornakel.js").status;
    taken += status == 200;
    refused += status == 429;
  }
  EXPECT_GE(taken, 5);
  EXPECT_LE(taken, 5 + 4);
  EXPECT_EQ(taken + refused, 30);
}

TEST_F(SiteServer, AFolderWithoutThePageIsSaidAtTheStart) {
  for (const std::string& folder :
       {dir.path() + "/niets", dir.path() + "/buiten", site + "/ook.js"}) {
    ServerSettings s = settings();
    s.site = folder;
    s.address = "127.0.0.1";
    s.port = 0;
    WorldServer server(s, checker, clock);
    std::string why;
    EXPECT_FALSE(server.start(why));
    EXPECT_EQ(why, folder + " is geen map met de pagina (index.html); de webbouw maakt die");
  }
}

}  // namespace
}  // namespace vornakel
