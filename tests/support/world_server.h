#pragma once
// A real vornakel-server for a suite, in the test's process: the network's
// thread of its own, a free port on 127.0.0.1, the real checker program; and a
// client that speaks HTTP through Boost.Beast (requests one at a time on one
// connection, kept open between them). Header only.

// clang-format off
#include <utility>  // before Asio, whose headers use std::exchange without it
// clang-format on

#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "server/http_server.h"
#include "server/replay_check.h"

namespace vornakel {

class RunningServer {
 public:
  // `log`: the server's line a request on standard error, as it runs for real.
  RunningServer(ServerSettings settings, ReplayChecker& checker, WorldClock& clock,
                bool log = false)
      : server_(adjusted(std::move(settings), log), checker, clock) {
    std::string why;
    started_ = server_.start(why);
    EXPECT_TRUE(started_) << why;
    if (started_) thread_ = std::thread([this] { server_.run(); });
  }
  ~RunningServer() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  unsigned short port() const { return server_.port(); }
  bool started() const { return started_; }

 private:
  static ServerSettings adjusted(ServerSettings s, bool log) {
    s.address = "127.0.0.1";
    s.port = 0;
    s.log = log;
    return s;
  }
  WorldServer server_;
  bool started_ = false;
  std::thread thread_;
};

struct HttpReply {
  int status = 0;  // 0: no answer (the connection closed)
  std::string body;
  std::string content_type;
};

// One connection to the server, requests on it one after the other.
class HttpClient {
 public:
  explicit HttpClient(unsigned short port) : socket_(io_) {
    boost::system::error_code ec;
    socket_.connect({boost::asio::ip::make_address("127.0.0.1"), port}, ec);
    EXPECT_FALSE(ec) << ec.message();
  }
  HttpReply send(const std::string& method, const std::string& target,
                 const std::vector<std::uint8_t>& body = {}) {
    namespace http = boost::beast::http;
    http::request<http::string_body> request;
    request.method_string(method);
    request.target(target);
    request.version(11);
    request.set(http::field::host, "127.0.0.1");
    request.keep_alive(true);
    request.body().assign(body.begin(), body.end());
    request.prepare_payload();
    boost::system::error_code ec;
    http::write(socket_, request, ec);
    HttpReply reply;
    if (ec) return reply;
    http::response<http::string_body> response;
    http::read(socket_, buffer_, response, ec);
    if (ec) return reply;
    reply.status = static_cast<int>(response.result_int());
    reply.body = response.body();
    reply.content_type = std::string(response[http::field::content_type]);
    return reply;
  }

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_;
  boost::beast::flat_buffer buffer_;
};

}  // namespace vornakel
