#include "server/http_server.h"

// clang-format off
#include <utility>  // before Asio, whose headers use std::exchange without it
// clang-format on

#include <fcntl.h>
#include <sched.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "server/room_server.h"
#include "server/site_files.h"

namespace vornakel {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr std::size_t header_limit = 8 * 1024;  // bytes of a request's head
constexpr char submit_path[] = "/api/uitslagen";

std::int64_t steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A text from outside, fit for a log line: printable ASCII as it is, every
// other byte as \xHH.
std::string log_text(const std::string& text, std::size_t most = 200) {
  std::string out;
  for (std::size_t i = 0; i < text.size() && i < most; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      out += escaped;
    }
  }
  if (text.size() > most) out += "...";
  return out;
}

}  // namespace

struct WorldServer::State {
  State(ServerSettings s, ReplayChecker& c, WorldClock& k)
      : settings(std::move(s)),
        checker(c),
        clock(k),
        acceptor(io),
        signals(io, SIGINT, SIGTERM),
        check_pool(static_cast<std::size_t>(std::max(settings.checks, 1))),
        read_pool(static_cast<std::size_t>(std::max(settings.readers, 1))),
        limit(settings.rate),
        rooms(
            io, check_pool, checker, [this](const ApiRequest& r) { return answer(r); },
            [this] { return own_store(); }, settings.log) {}

  ServerSettings settings;
  ReplayChecker& checker;
  WorldClock& clock;
  std::atomic<int> submissions{0};  // replays checked or waiting
  std::atomic<int> connections{0};  // outlive the sessions the context holds
  asio::io_context io;
  tcp::acceptor acceptor;
  asio::signal_set signals;
  asio::thread_pool check_pool;  // one thread a check that may run
  asio::thread_pool read_pool;   // the table's questions
  RateLimit limit;               // used on the network's thread only
  RoomHall rooms;                // the rooms' WebSockets, on the network's thread
  SiteFolder site;               // the page's files, when settings.site names them
  std::mutex stores_mutex;
  std::unordered_map<std::thread::id, std::unique_ptr<WorldStore>> stores;  // one a handler thread
  std::mutex log_mutex;

  void accept();
  // This handler thread's own connection to the store, opened at its first
  // use; null (and a log line) when it cannot be opened.
  WorldStore* own_store();
  // The answer of a handler thread, with that thread's own store.
  ApiAnswer answer(const ApiRequest& request);
  void log(const std::string& address, const ApiRequest& request, int status, std::size_t bytes,
           std::int64_t ms);
};

namespace {

// One connection: requests read one after the other, each answered before the next.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, WorldServer::State& server)
      : stream_(std::move(socket)), server_(server) {
    beast::error_code ec;
    const tcp::endpoint peer = stream_.socket().remote_endpoint(ec);
    address_ = ec ? "?" : peer.address().to_string();
    ++server_.connections;
  }
  ~Session() { --server_.connections; }

  void start() { read(); }

 private:
  using Parser = http::request_parser<http::vector_body<std::uint8_t>>;

  void read() {
    parser_.emplace();
    parser_->header_limit(header_limit);
    parser_->body_limit(server_.settings.submit.max_bytes);
    // The whole request within its time: a slow sender is cut off. Between
    // requests the connection may stay quiet a little longer.
    stream_.expires_after(std::chrono::seconds(server_.settings.request_seconds));
    http::async_read(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
  }

  void on_read(beast::error_code ec) {
    if (ec == http::error::end_of_stream || ec == beast::error::timeout ||
        ec == asio::error::operation_aborted) {
      close();
      return;
    }
    ApiRequest request;
    if (ec) {
      const bool too_large = ec == http::error::body_limit;
      request.method = "?";
      write(request,
            too_large
                ? refusal(413, "de opname is te groot (hoogstens " +
                                   std::to_string(server_.settings.submit.max_bytes) + " bytes)")
                : refusal(400, "geen geldig verzoek"),
            false);
      return;
    }
    const auto& message = parser_->get();
    request.method = std::string(message.method_string());
    request.target = std::string(message.target());
    request.body = message.body();
    const bool keep_alive = message.keep_alive();
    started_ms_ = steady_ms();
    if (!server_.limit.allow(address_, started_ms_)) {
      write(request, too_many_answer(), keep_alive);
      return;
    }
    // A room's WebSocket leaves HTTP here: the rooms take the connection.
    if (beast::websocket::is_upgrade(message) && request.target.rfind(room_path, 0) == 0) {
      server_.log(address_, request, 101, 0, 0);
      server_.rooms.take(stream_.release_socket(), parser_->release());
      return;
    }
    const bool submission = request.target.rfind(submit_path, 0) == 0 && request.method == "POST";
    if (submission) {
      const int checks = std::max(server_.settings.checks, 1);
      const int waiting = server_.settings.waiting < 0 ? 8 * checks : server_.settings.waiting;
      const int most = checks + waiting;
      if (++server_.submissions > most) {
        --server_.submissions;
        write(request, busy_answer(), keep_alive);
        return;
      }
    }
    auto& pool = submission ? server_.check_pool : server_.read_pool;
    asio::post(pool, [self = shared_from_this(), request = std::move(request), keep_alive,
                      submission]() mutable {
      ApiAnswer answer = self->server_.answer(request);
      if (submission) --self->server_.submissions;
      asio::post(self->stream_.get_executor(),
                 [self, request = std::move(request), answer = std::move(answer), keep_alive] {
                   self->write(request, answer, keep_alive);
                 });
    });
  }

  void write(const ApiRequest& request, const ApiAnswer& answer, bool keep_alive) {
    auto response = std::make_shared<http::response<http::string_body>>();
    response->version(11);
    response->result(static_cast<unsigned>(answer.status));
    response->set(http::field::server, "vornakel-server");
    response->set(http::field::content_type, answer.content_type);
    response->set("X-Content-Type-Options", "nosniff");
    response->set(http::field::cache_control, "no-store");
    if (!answer.file_name.empty())
      response->set(http::field::content_disposition,
                    "attachment; filename=\"" + answer.file_name + "\"");
    for (const auto& [name, value] : answer.headers) response->set(name, value);
    if (request.method != "HEAD") response->body() = answer.body;
    response->keep_alive(keep_alive);
    response->prepare_payload();
    if (request.method == "HEAD") response->content_length(answer.body.size());
    server_.log(address_, request, answer.status, answer.body.size(),
                started_ms_ > 0 ? steady_ms() - started_ms_ : 0);
    stream_.expires_after(std::chrono::seconds(server_.settings.request_seconds));
    http::async_write(
        stream_, *response,
        [self = shared_from_this(), response, keep_alive](beast::error_code ec, std::size_t) {
          if (ec || !keep_alive) {
            self->close();
            return;
          }
          self->started_ms_ = 0;
          self->read();
        });
  }

  void close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.close();
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<Parser> parser_;
  WorldServer::State& server_;
  std::string address_;
  std::int64_t started_ms_ = 0;
};

}  // namespace

WorldStore* WorldServer::State::own_store() {
  std::unique_ptr<WorldStore>* own = nullptr;
  {
    std::lock_guard<std::mutex> hold(stores_mutex);
    own = &stores[std::this_thread::get_id()];
  }
  // Only this thread touches its entry; the map's nodes stay where they are.
  if (!*own) {
    std::string why;
    *own = open_world_store(settings.store, why);
    if (!*own) log("-", ApiRequest{"OPEN", why, {}}, 503, 0, 0);
  }
  return own->get();
}

ApiAnswer WorldServer::State::answer(const ApiRequest& request) {
  if (!site.root().empty() && SiteFolder::wants(request.target)) return site.answer(request);
  WorldStore* store = own_store();
  if (store == nullptr)
    return refusal(503, "de wereldtabel is even niet bereikbaar; probeer het straks weer");
  WorldServices services{*store, checker, clock, settings.submit};
  return handle_request(request, services);
}

void WorldServer::State::log(const std::string& address, const ApiRequest& request, int status,
                             std::size_t bytes, std::int64_t ms) {
  if (!settings.log) return;
  std::lock_guard<std::mutex> hold(log_mutex);
  std::fprintf(stderr, "%s %s %s %d %zu %lldms\n", log_text(address).c_str(),
               log_text(request.method).c_str(), log_text(request.target).c_str(), status, bytes,
               static_cast<long long>(ms));
}

void WorldServer::State::accept() {
  acceptor.async_accept(asio::make_strand(io), [this](beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted) return;
    if (!ec) {
      ::fcntl(socket.native_handle(), F_SETFD, FD_CLOEXEC);
      if (connections.load() >= settings.max_connections) {
        beast::error_code ignored;
        socket.close(ignored);
      } else {
        std::make_shared<Session>(std::move(socket), *this)->start();
      }
    }
    accept();
  });
}

int usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(CPU_COUNT(&set), 1);
}

WorldServer::WorldServer(ServerSettings settings, ReplayChecker& checker, WorldClock& clock)
    : state_(std::make_unique<State>(std::move(settings), checker, clock)) {}

WorldServer::~WorldServer() {
  stop();
  state_->check_pool.join();
  state_->read_pool.join();
}

bool WorldServer::start(std::string& why) {
  State& s = *state_;
  if (!s.settings.site.empty() && !s.site.open(s.settings.site, why)) return false;
  // The first connection brings the schema up to date; it stays open while
  // the handlers open theirs, so SQLite's log is not ended and begun again.
  const std::unique_ptr<WorldStore> first = open_world_store(s.settings.store, why);
  if (!first) return false;
  // Every handler thread opens its connection now, one task a thread (each
  // holds its thread until all have theirs), so no request waits for one.
  const auto open_on_each = [&s](asio::thread_pool& pool, int threads) {
    struct Count {
      std::mutex mutex;
      std::condition_variable changed;
      int opened = 0;
    };
    const auto count = std::make_shared<Count>();  // outlives the last task
    for (int i = 0; i < threads; ++i)
      asio::post(pool, [&s, count, threads] {
        // A first question, too: a connection's first read is slow.
        WorldStore* store = s.own_store();
        try {
          if (store != nullptr) store->has_result("");
        } catch (const StoreFailure&) {
          // Said (and logged) again at the first request.
        }
        std::unique_lock<std::mutex> hold(count->mutex);
        ++count->opened;
        count->changed.notify_all();
        count->changed.wait(hold, [&] { return count->opened >= threads; });
      });
    std::unique_lock<std::mutex> hold(count->mutex);
    count->changed.wait(hold, [&] { return count->opened >= threads; });
  };
  open_on_each(s.check_pool, std::max(s.settings.checks, 1));
  s.checker.prepare(std::max(s.settings.checks, 1));
  open_on_each(s.read_pool, std::max(s.settings.readers, 1));
  beast::error_code ec;
  const asio::ip::address address = asio::ip::make_address(s.settings.address, ec);
  if (ec) {
    why = "geen adres om op te luisteren: " + s.settings.address;
    return false;
  }
  const tcp::endpoint at(address, s.settings.port);
  s.acceptor.open(at.protocol(), ec);
  // No program this one starts (the checker) holds the listening socket.
  if (!ec) ::fcntl(s.acceptor.native_handle(), F_SETFD, FD_CLOEXEC);
  if (!ec) s.acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) s.acceptor.bind(at, ec);
  if (!ec) s.acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    why = "kan niet luisteren op " + s.settings.address + " poort " +
          std::to_string(s.settings.port) + ": " + ec.message();
    return false;
  }
  s.signals.async_wait([this](beast::error_code e, int) {
    if (!e) stop();
  });
  s.accept();
  return true;
}

unsigned short WorldServer::port() const {
  beast::error_code ec;
  const tcp::endpoint at = state_->acceptor.local_endpoint(ec);
  return ec ? 0 : at.port();
}

void WorldServer::run() { state_->io.run(); }

void WorldServer::stop() {
  asio::post(state_->io, [s = state_.get()] {
    beast::error_code ignored;
    s->acceptor.close(ignored);
    s->signals.cancel(ignored);
    s->rooms.close_all();
    s->io.stop();
  });
}

}  // namespace vornakel
