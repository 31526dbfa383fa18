#include "app/web_room.h"

#include <emscripten.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>

#include "app/modules.h"
#include "app/recording.h"
#include "app/room_client.h"
#include "app/room_link.h"
#include "app/room_watch.h"
#include "console/replay/recording_console.h"
#include "game/game_loop.h"
#include "game/game_start.h"
#include "input/fall_timer.h"

namespace vornakel {

namespace {

// The room's WebSocket path the page's address names (`watching`: a player's
// game, /kamer/KAMER/NAAM; else /kamer/KAMER) into `out`; "" for none.
EM_JS(void, page_room_path, (int watching, char* out, int size), {
  const room = window.vornakelRoom;
  const path = room ? (watching ? room.watchPath : room.playPath) : "";
  stringToUTF8(path || "", out, size);
});

// Opens the page's connection to `path` and makes a device file for it, whose
// name goes to `out`: a read takes what the connection said (EAGAIN, `again`,
// while it has said nothing), a write hands it what the game says, closing it
// lets the connection end once it has sent what it holds. 0 when the page has
// no connection to give.
EM_JS(int, page_room_device, (const char* path, int again, char* out, int size), {
  const room = window.vornakelRoom;
  const link = room ? room.connect(UTF8ToString(path)) : null;
  if (!link) return 0;
  room.devices = (room.devices || 0) + 1;
  const dev = FS.makedev(1000 + room.devices, 0);
  FS.registerDevice(dev, link.deviceOps(function() { return new FS.ErrnoError(again); }));
  const name = "/dev/vornakel-kamer-" + room.devices;
  FS.mkdev(name, 0o600, dev);
  stringToUTF8(name, out, size);
  return 1;
});

// The module's state: the recorder of the room's game now played, told when
// the page goes out of sight.
struct WebRoomState {
  RecordingConsole* recorder = nullptr;
};
WebRoomState state;

void room_page_hidden() {
  hold_fall_timer_in_background();
  if (state.recorder != nullptr) state.recorder->note_away();
}
void room_page_shown() { resume_fall_timer_from_background(); }

std::string room_path(bool watching) {
  char path[256] = {};
  page_room_path(watching ? 1 : 0, path, sizeof path);
  return path;
}

// The recording of a room's games on the page: the room told of each game's
// start and whole replay, and the page given the replay as its own games'.
class PageRoomRecording : public GameRecording {
 public:
  PageRoomRecording(RecordingConsole& console, RoomConsole& room, PageRoomKeep keep, int rows,
                    int cols)
      : GameRecording(console), room_(room), keep_(keep), rows_(rows), cols_(cols) {}
  void game_starts() override {
    GameRecording::game_starts();
    room_.game_started(game_start_now(), static_cast<std::int64_t>(std::time(nullptr)));
  }

 protected:
  void keep(const std::vector<std::uint8_t>& file, bool by_itself, std::int32_t) override {
    if (!file.empty() && keep_ != nullptr) keep_(file, rows_, cols_);
    room_.game_ended(file, by_itself);
  }

 private:
  RoomConsole& room_;
  PageRoomKeep keep_;
  int rows_;
  int cols_;
};

}  // namespace

bool start_room_link(const RoomAddress& address, RoomLink& link) {
  char device[64] = {};
  if (page_room_device(address.path.c_str(), EAGAIN, device, sizeof device) == 0) return false;
  link.pid = -1;
  link.fd = ::open(device, O_RDWR | O_NONBLOCK | O_CLOEXEC);
  return link.fd >= 0;
}

void stop_room_link(RoomLink& link) {
  // The page's connection sends what it still holds once its device is closed.
  if (link.fd >= 0) ::close(link.fd);
  link.fd = -1;
  link.pid = -1;
}

bool play_in_page_room(WebConsole& web, PageRoomKeep keep, std::string& refusal) {
  RoomAddress address;
  address.path = room_path(false);
  RoomLink link;
  if (address.path.empty() || !start_room_link(address, link)) return false;
  // The run starts as the program does, the console opened anew; the room's
  // console lies between the recorder and the page's, as in the terminal.
  reset_all_modules();
  web.open();
  RoomConsole room(web, link);
  RecordingConsole recorder(room, ClockRule::drawn);
  room.set_recorder(&recorder);
  PageRoomRecording recording(recorder, room, keep, web.rows(), web.cols());
  state.recorder = &recorder;
  set_console_backend(&recorder);
  set_game_observer(&recording);
  set_game_room(&room);
  web.set_background_hooks(room_page_hidden, room_page_shown);
  web.clear();
  game_main('0');
  set_game_room(nullptr);
  set_game_observer(nullptr);
  set_console_backend(&web);
  state.recorder = nullptr;
  refusal = room.refusal();
  return true;
}

bool watch_page_room(WebConsole& web) {
  RoomAddress address;
  address.path = room_path(true);
  if (!address.path.empty()) address.path += room_rows_query;
  RoomLink link;
  if (address.path.empty() || !start_room_link(address, link)) return false;
  reset_all_modules();
  web.open();
  set_console_backend(&web);
  web.clear();
  watch_room_game(link, web);
  set_console_backend(nullptr);
  return true;
}

void reset_web_room() { state = WebRoomState{}; }

}  // namespace vornakel
