#pragma once
// What the room suites put beside the real games: a player that speaks the
// room's protocol itself over a real WebSocket (Boost.Beast, blocking, with a
// deadline on every read), and a TCP relay between a game and the server that
// the test can cut and mend. Header only.

// clang-format off
#include <utility>  // before Asio, whose headers use std::exchange without it
// clang-format on

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace vornakel {

// A player (or watcher) of a room on its own WebSocket.
class RoomPeer {
 public:
  RoomPeer(unsigned short port, const std::string& path) : ws_(io_) {
    namespace asio = boost::asio;
    asio::ip::tcp::resolver resolver(io_);
    boost::beast::get_lowest_layer(ws_).connect(
        resolver.resolve("127.0.0.1", std::to_string(port)));
    ws_.handshake("127.0.0.1", path);
  }
  void say(const nlohmann::json& message) {
    ws_.text(true);
    ws_.write(boost::asio::buffer(message.dump()));
  }
  void send_bytes(const std::vector<std::uint8_t>& bytes) {
    ws_.binary(true);
    ws_.write(boost::asio::buffer(bytes));
  }
  void say_text(const std::string& text) {
    ws_.text(true);
    ws_.write(boost::asio::buffer(text));
  }
  // The next message whose "soort" is `kind`, within `limit`; null when none came.
  // (A message of several lines, as a watcher may get, is a message each.)
  nlohmann::json next(const std::string& kind,
                      std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    return next_of({kind}, limit);
  }
  // The next message whose "soort" is one of `kinds`.
  nlohmann::json next_of(const std::vector<std::string>& kinds,
                         std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      while (!lines_.empty()) {
        nlohmann::json j = nlohmann::json::parse(lines_.front(), nullptr, false);
        lines_.pop_front();
        if (j.is_object() &&
            std::find(kinds.begin(), kinds.end(), j.value("soort", "")) != kinds.end())
          return j;
      }
      if (std::chrono::steady_clock::now() >= end) return nullptr;
      boost::beast::get_lowest_layer(ws_).expires_at(end);
      boost::beast::flat_buffer buffer;
      boost::beast::error_code ec;
      ws_.read(buffer, ec);
      if (ec) return nullptr;
      const std::string text = boost::beast::buffers_to_string(buffer.data());
      for (std::size_t from = 0; from < text.size();) {
        const std::size_t stop = std::min(text.find('\n', from), text.size());
        lines_.push_back(text.substr(from, stop - from));
        from = stop + 1;
      }
    }
  }

 private:
  boost::asio::io_context io_;
  boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
  std::deque<std::string> lines_;  // read, not yet asked for
};

// A relay on a port of its own to the server's port: every connection passed
// on byte for byte while it is mended, all of them closed and new ones refused
// while it is cut.
class CuttableRelay {
 public:
  explicit CuttableRelay(unsigned short to) : to_(to), acceptor_(io_) {
    namespace asio = boost::asio;
    const asio::ip::tcp::endpoint at(asio::ip::make_address("127.0.0.1"), 0);
    acceptor_.open(at.protocol());
    acceptor_.set_option(asio::socket_base::reuse_address(true));
    acceptor_.bind(at);
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    accept();
    thread_ = std::thread([this] { io_.run(); });
  }
  ~CuttableRelay() {
    boost::asio::post(io_, [this] {
      boost::system::error_code ignored;
      acceptor_.close(ignored);
      close_all();
      io_.stop();
    });
    thread_.join();
  }
  unsigned short port() const { return port_; }
  void cut() {
    cut_ = true;
    boost::asio::post(io_, [this] { close_all(); });
  }
  void mend() { cut_ = false; }

 private:
  using Socket = boost::asio::ip::tcp::socket;
  struct Pair {
    explicit Pair(boost::asio::io_context& io) : a(io), b(io) {}
    Socket a, b;
    char from_a[8192], from_b[8192];
  };

  void accept() {
    acceptor_.async_accept([this](boost::system::error_code ec, Socket socket) {
      if (ec) return;
      if (cut_) {
        boost::system::error_code ignored;
        socket.close(ignored);
      } else {
        auto pair = std::make_shared<Pair>(io_);
        pair->a = std::move(socket);
        boost::system::error_code e;
        pair->b.connect({boost::asio::ip::make_address("127.0.0.1"), to_}, e);
        if (!e) {
          pairs_.push_back(pair);
          pump(pair, pair->a, pair->b, pair->from_a);
          pump(pair, pair->b, pair->a, pair->from_b);
        }
      }
      accept();
    });
  }

  void pump(std::shared_ptr<Pair> pair, Socket& from, Socket& to, char* buffer) {
    from.async_read_some(
        boost::asio::buffer(buffer, 8192),
        [this, pair, &from, &to, buffer](boost::system::error_code ec, std::size_t n) {
          if (ec) {
            shut(*pair);
            return;
          }
          boost::asio::async_write(
              to, boost::asio::buffer(buffer, n),
              [this, pair, &from, &to, buffer](boost::system::error_code e, std::size_t) {
                if (e) {
                  shut(*pair);
                  return;
                }
                pump(pair, from, to, buffer);
              });
        });
  }

  static void shut(Pair& pair) {
    boost::system::error_code ignored;
    pair.a.close(ignored);
    pair.b.close(ignored);
  }

  void close_all() {
    for (auto& pair : pairs_) shut(*pair);
    pairs_.clear();
  }

  unsigned short to_;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  unsigned short port_ = 0;
  std::atomic<bool> cut_{false};
  std::vector<std::shared_ptr<Pair>> pairs_;
  std::thread thread_;
};

}  // namespace vornakel
