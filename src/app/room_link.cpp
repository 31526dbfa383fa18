/*
 * Runs a WebSocket client in a forked process and carries messages between it and the game over a
 * socket pair. The child works from one io_context on one thread, so Link's handlers take turns
 * and share its fields without locks. Lines from the game are kept by kind and queued for the
 * server; text from the server is split into lines and queued for the game. When the server's side
 * fails, the socket is closed, a new connection is tried a second later, and the kept messages are
 * said again. End of file from the game makes the child finish, which stop_room_link waits for.
 */
#include "app/room_link.h"

// clang-format off
#include <utility>  // before Asio, whose headers use std::exchange without it
// clang-format on

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <deque>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "console/replay/base64url.h"

namespace vornakel {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

constexpr auto retry_every = std::chrono::milliseconds(1000);
// A line from the game that reaches this size without its newline makes the read fail, which is
// taken as the game having gone. The same limit bounds the decoded bytes of a game and a message
// from the server.
constexpr std::size_t line_limit = 1 << 20;  // a game of the largest size, as base64, and more

// The kind of a message ("soort"); empty for what is none.
std::string kind_of(const std::string& text) {
  // With false as its last argument a failed parse gives a discarded value instead of throwing;
  // that is no object, so broken text gets the empty kind.
  const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  return j.is_object() && j.contains("soort") && j["soort"].is_string()
             ? j["soort"].get<std::string>()
             : std::string();
}

// The child's whole work: the pipe to the game on one side, the server on the other.
class Link {
 public:
  Link(asio::io_context& io, int fd, RoomAddress address)
      : io_(io), pipe_(io, fd), resolver_(io), retry_(io), address_(std::move(address)) {}

  // Both calls only queue work that io.run() carries out later. The handlers hold `this`, so the
  // Link must outlive that run.
  void start() {
    read_game();
    connect();
  }

 private:
  void tell_game(const std::string& line) {
    // Only one write may be under way on the pipe: one starts here only when the queue was empty,
    // and otherwise write_game's handler goes on to this line.
    const bool idle = to_game_.empty();
    to_game_.push_back(line + "\n");
    if (idle) write_game();
  }

  void write_game() {
    asio::async_write(pipe_, asio::buffer(to_game_.front()),
                      [this](beast::error_code ec, std::size_t) {
                        if (ec) {
                          io_.stop();  // the game has gone
                          return;
                        }
                        // Dropped only now, as the write reads straight from this string. Adding
                        // to the end of a deque leaves its elements in place, so lines may be
                        // queued meanwhile.
                        to_game_.pop_front();
                        if (!to_game_.empty()) write_game();
                      });
  }

  void read_game() {
    asio::async_read_until(pipe_, asio::dynamic_buffer(from_game_, line_limit), '\n',
                           [this](beast::error_code ec, std::size_t n) {
                             if (ec) {
                               game_gone();
                               return;
                             }
                             // n counts the newline, and the read may have brought more than one
                             // line: with "ab\ncd", n is 3, the line is "ab" and "cd" stays for
                             // the next read.
                             std::string line = from_game_.substr(0, n - 1);
                             from_game_.erase(0, n);
                             on_game_line(line);
                             read_game();
                           });
  }

  // The game has ended: what it said goes out first, for at most a few seconds.
  void game_gone() {
    // No further read of the game is started. The retry timer now serves as a deadline of 3 s,
    // within the 4 s stop_room_link allows; write_server's handler stops sooner, once the queue is
    // empty.
    ending_ = true;
    if (to_server_.empty() || !open_) {
      io_.stop();
      return;
    }
    retry_.cancel();
    retry_.expires_after(std::chrono::seconds(3));
    retry_.async_wait([this](beast::error_code) { io_.stop(); });
  }

  // Keeps what the game said, so that a connection made again can say it again.
  void on_game_line(const std::string& line) {
    if (line.rfind("B0 ", 0) == 0 || line.rfind("B1 ", 0) == 0) {
      std::vector<std::uint8_t> bytes;
      if (!base64url_decode(line.substr(3), line_limit, bytes)) return;
      // The server gets one leading byte, 1 for a whole game and 0 for one so far, then the
      // decoded bytes: "B1 AAEC" becomes 01 00 01 02. Each one replaces the last, so only the
      // newest is said again.
      bytes.insert(bytes.begin(), line[1] == '1' ? 1 : 0);
      game_ = std::string(bytes.begin(), bytes.end());
      send(game_, true);
      return;
    }
    const std::string kind = kind_of(line);
    if (kind == "doe-mee") {
      // A join or a "klaar" begins something new, so what was kept of the game before is cleared;
      // a later connection would otherwise repeat an old standing or game. Lines of other kinds
      // are sent but not kept.
      join_ = line;
      ready_.clear();
      game_.clear();
      stand_.clear();
    } else if (kind == "klaar") {
      ready_ = line;
      game_.clear();
      stand_.clear();
    } else if (kind == "stand") {
      stand_ = line;
    }
    send(line, false);
  }

  void send(const std::string& message, bool binary) {
    // Without an open connection the message is dropped here, not queued; the kept kinds go out
    // after the next handshake.
    if (!ws_ || !open_) return;
    const bool idle = to_server_.empty();
    to_server_.push_back({message, binary});
    if (idle) write_server();
  }

  void write_server() {
    // The stream holds this setting for the messages that follow, so it is set anew for each, as
    // text and binary share the queue.
    ws_->binary(to_server_.front().second);
    ws_->async_write(asio::buffer(to_server_.front().first),
                     [this](beast::error_code ec, std::size_t) {
                       if (ec) {
                         broken();
                         return;
                       }
                       to_server_.pop_front();
                       if (!to_server_.empty()) {
                         write_server();
                       } else if (ending_) {
                         io_.stop();
                       }
                     });
  }

  void connect() {
    // A WebSocket stream that has failed is not used again: each try builds a fresh one in its
    // place.
    ws_.emplace(io_);
    open_ = false;
    resolver_.async_resolve(address_.host, address_.port,
                            [this](beast::error_code ec, tcp::resolver::results_type found) {
                              if (ec) {
                                broken();
                                return;
                              }
                              beast::get_lowest_layer(*ws_).expires_after(std::chrono::seconds(5));
                              beast::get_lowest_layer(*ws_).async_connect(
                                  found, [this](beast::error_code e, const tcp::endpoint&) {
                                    if (e) {
                                      broken();
                                      return;
                                    }
                                    handshake();
                                  });
                            });
  }

  void handshake() {
    beast::get_lowest_layer(*ws_).socket().set_option(tcp::no_delay(true));
    // The 5 s limit was for connecting alone. The TCP stream's own timer is turned off because the
    // WebSocket's timeouts take over from here.
    beast::get_lowest_layer(*ws_).expires_never();
    websocket::stream_base::timeout timeout =
        websocket::stream_base::timeout::suggested(beast::role_type::client);
    // With pings on, a quiet but living connection stays open, while one that answers nothing for
    // 10 s fails its read and so reaches broken().
    timeout.idle_timeout = std::chrono::seconds(10);
    timeout.keep_alive_pings = true;
    ws_->set_option(timeout);
    ws_->read_message_max(line_limit);
    ws_->async_handshake(address_.host + ":" + address_.port, address_.path,
                         [this](beast::error_code ec) {
                           if (ec) {
                             broken();
                             return;
                           }
                           // Set before the sends below, which would drop their messages
                           // otherwise. The join goes first, so that the server knows the player
                           // before the rest arrives.
                           open_ = true;
                           tell_game("{\"soort\":\"verbinding\",\"open\":true}");
                           // What the game has said so far, said again.
                           for (const std::string* line : {&join_, &ready_, &stand_})
                             if (!line->empty()) send(*line, false);
                           if (!game_.empty()) send(game_, true);
                           read_server();
                         });
  }

  void read_server() {
    ws_->async_read(in_, [this](beast::error_code ec, std::size_t) {
      if (ec) {
        broken();
        return;
      }
      std::string text = beast::buffers_to_string(in_.data());
      // async_read appends to the buffer, so it is emptied here or the next message would come
      // with this one in front.
      in_.consume(in_.size());
      if (!ws_->got_binary()) {
        // A watcher's message may hold several, a line each (its standings and screen).
        for (std::size_t from = 0; from < text.size();) {
          // The last line needs no newline: for "a\n\nb" the ends are 1, 2 and 4, which gives "a",
          // an empty line that is skipped, and "b".
          const std::size_t end = std::min(text.find('\n', from), text.size());
          const std::string line = text.substr(from, end - from);
          from = end + 1;
          if (line.empty()) continue;
          // A start: what was said before it belongs to the game before.
          if (kind_of(line) == "start") ready_.clear();
          tell_game(line);
        }
      }
      read_server();
    });
  }

  // The connection is gone: the game is told, and a new one tried after a while.
  void broken() {
    if (ending_) {
      io_.stop();
      return;
    }
    // Closing the socket makes the other pending read or write fail too, and that handler also
    // ends up here; only the first sets the timer.
    if (retrying_) return;
    retrying_ = true;
    // Told only when the connection had been open, so a server that stays away does not bring the
    // game the same line every second.
    if (open_) tell_game("{\"soort\":\"verbinding\",\"open\":false}");
    open_ = false;
    to_server_.clear();
    beast::error_code ignored;
    if (ws_) beast::get_lowest_layer(*ws_).socket().close(ignored);
    retry_.expires_after(retry_every);
    retry_.async_wait([this](beast::error_code ec) {
      retrying_ = false;
      if (!ec) connect();
    });
  }

  asio::io_context& io_;
  asio::posix::stream_descriptor pipe_;
  tcp::resolver resolver_;
  asio::steady_timer retry_;
  RoomAddress address_;
  std::optional<websocket::stream<beast::tcp_stream>> ws_;
  bool open_ = false;
  bool retrying_ = false;
  bool ending_ = false;  // the game has gone; the child ends once it has said what it owes
  beast::flat_buffer in_;
  std::string from_game_;
  std::deque<std::string> to_game_;
  std::deque<std::pair<std::string, bool>> to_server_;
  std::string join_, ready_, stand_, game_;  // what to say again on a new connection
};

// The child's start: the game's signals and terminal left alone.
void become_link(int fd) {
  // A fork inherits the game's handlers and blocked signals, so both are reset. SIGPIPE is ignored
  // so that writing to a closed socket gives an error and does not kill the child.
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGWINCH,
                        SIGCONT, SIGXFSZ, SIGCHLD, SIGALRM})
    ::signal(sig, SIG_DFL);
  ::signal(SIGPIPE, SIG_IGN);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::setsid();
  const int null = ::open("/dev/null", O_RDWR);
  // The standard streams go to /dev/null, the child's end becomes descriptor 3 and all from 4 up
  // are closed. That takes in its copy of the game's end, which, left open, would keep the child
  // from ever seeing end of file.
  for (int to = 0; to < 3; ++to) ::dup2(null, to);
  ::dup2(fd, 3);
  ::close_range(4, ~0u, 0);
}

}  // namespace

bool read_room_address(const std::string& url, bool watching, RoomAddress& address,
                       std::string& why) {
  std::string rest;
  for (const char* scheme : {"http://", "ws://"})
    if (url.rfind(scheme, 0) == 0) rest = url.substr(std::string(scheme).size());
  if (rest.empty()) {
    why = "het adres van een kamer begint met http:// of ws://: " + url;
    return false;
  }
  const std::size_t slash = rest.find('/');
  const std::string host_port = rest.substr(0, slash);
  std::string path = slash == std::string::npos ? "" : rest.substr(slash + 1);
  if (path.rfind("kamer/", 0) == 0) path = path.substr(6);
  const std::size_t colon = host_port.rfind(':');
  address.host = host_port.substr(0, colon);
  address.port = colon == std::string::npos ? "80" : host_port.substr(colon + 1);
  const std::size_t cut = path.find('/');
  address.room = path.substr(0, cut);
  const std::string name = cut == std::string::npos ? "" : path.substr(cut + 1);
  if (address.host.empty() || address.port.empty() || address.room.empty() ||
      (watching && name.empty()) || (!watching && !name.empty())) {
    why = watching ? "kijk naar een spel met --kijk http://SERVER/KAMER/NAAM"
                   : "speel samen met --samen http://SERVER/KAMER";
    return false;
  }
  address.path = "/kamer/" + address.room + (watching ? "/" + name : "");
  return true;
}

bool start_room_link(const RoomAddress& address, RoomLink& link) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(ends[0]);
    ::close(ends[1]);
    return false;
  }
  // The io_context is made after the fork, so the child shares none with the game. _exit skips the
  // game's exit handlers and unflushed output, which the child has copies of.
  if (pid == 0) {
    become_link(ends[1]);
    asio::io_context io;
    Link child(io, 3, address);
    child.start();
    io.run();
    _exit(0);
  }
  ::close(ends[1]);
  ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
  // Filled in only on success. True says that the child runs, not that the server was reached;
  // that comes later as a "verbinding" line.
  link.pid = pid;
  link.fd = ends[0];
  return true;
}

void stop_room_link(RoomLink& link) {
  // Closing the game's end tells the child to send what it still holds and end.
  if (link.fd >= 0) ::close(link.fd);
  link.fd = -1;
  if (link.pid > 0) {
    bool ended = false;
    for (int waited = 0; !ended && waited < 4000; waited += 10) {
      // waitpid gives 0 while the child still runs; its pid, or -1 when there is nothing to wait
      // for, ends the loop.
      ended = ::waitpid(link.pid, nullptr, WNOHANG) != 0;
      if (!ended) ::usleep(10000);
    }
    if (!ended) {
      ::kill(link.pid, SIGTERM);
      ::waitpid(link.pid, nullptr, 0);
    }
  }
  link.pid = -1;
}

}  // namespace vornakel
