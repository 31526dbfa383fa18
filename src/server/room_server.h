#pragma once
// The rooms on the network: a WebSocket (Boost.Beast) at /kamer/KAMER for a
// player, at /kamer/KAMER/NAAM for a watcher of that player's game. The
// connections and the rooms live on the server's network thread, the
// rooms' handlers are the plain functions of room_match.h; the checks of the
// games run on the check threads, a whole game sent in as the world table's
// results are (checked, then kept with them); a match, once ranked, is kept in
// the store with its players' games, and a watcher of a player who plays in
// no match going on is given that player's last kept game of the room.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/vector_body.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "server/replay_check.h"
#include "server/room_match.h"
#include "server/room_records.h"
#include "server/world_api.h"

namespace vornakel {

// The path the rooms live under.
constexpr char room_path[] = "/kamer/";

using RoomUpgrade = boost::beast::http::request<boost::beast::http::vector_body<std::uint8_t>>;

class RoomHall {
 public:
  // Rooms on `io` (run on one thread), their checks on `checks`; `store`
  // answers the store of the check thread it is called on (null when none opens).
  RoomHall(boost::asio::io_context& io, boost::asio::thread_pool& checks, ReplayChecker& checker,
           std::function<ApiAnswer(const ApiRequest&)> submit, std::function<WorldStore*()> store,
           bool log);
  ~RoomHall();
  RoomHall(const RoomHall&) = delete;
  RoomHall& operator=(const RoomHall&) = delete;

  // Takes a connection whose request `upgrade` asks for a WebSocket under room_path.
  void take(boost::asio::ip::tcp::socket socket, RoomUpgrade upgrade);
  // Closes every connection (the server stops).
  void close_all();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace vornakel
