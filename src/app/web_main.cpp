// The vornakel program in a web page (built with emscripten only): the same
// game on the page's terminal, one run after another. The score table lives in
// the browser's lasting storage; the page's query string may set SCHERM. Every
// game is recorded, and the page offers a link that plays it again: a link's
// ?replay= (the replay in base64url) is played first.
#include <emscripten.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/modules.h"
#include "app/recording.h"
#include "app/replay_play.h"
#include "app/replay_watch.h"
#include "app/web_room.h"
#include "app/web_world.h"
#include "console/console.h"
#include "console/replay/base64url.h"
#include "console/replay/recording_console.h"
#include "console/web/web_console.h"
#include "console/web/web_storage.h"
#include "game/game_loop.h"
#include "game/game_state.h"
#include "input/fall_timer.h"

namespace {

// Where the browser keeps the score table: vornakel.top in this folder.
constexpr char storage_dir[] = "/vornakel";

constexpr char stopped_line[] = "VORNAKEL is gestopt. Druk op een toets om opnieuw te beginnen.";

// The replay in the page's address (?replay=...) into `out` (`size` bytes at
// most, ended by 0); "" when there is none.
EM_JS(void, page_replay_in_address, (char* out, int size), {
  const value = new URLSearchParams(location.search).get("replay") || "";
  stringToUTF8(value, out, size);
});

// Offers the player a link to the game just played: the page's own address
// with `query` (?scherm=...&replay=...), under the terminal.
EM_JS(void, page_offer_replay, (const char* query), {
  let link = document.getElementById("replay-link");
  if (!link) {
    const line = document.createElement("p");
    line.id = "replay-line";
    line.style.textAlign = "center";
    link = document.createElement("a");
    link.id = "replay-link";
    link.textContent = "Dit spel opnieuw bekijken (link om te delen)";
    line.appendChild(link);
    (document.querySelector("main") || document.body).appendChild(line);
  }
  link.href = location.origin + location.pathname + UTF8ToString(query);
  window.vornakel.replayLink = link.href;
});

// The recording console of the game now played, told when the page goes out of sight.
vornakel::RecordingConsole* recording_now = nullptr;

// The pieces do not fall while the page is out of sight; the replay notes where.
void page_hidden() {
  vornakel::hold_fall_timer_in_background();
  if (recording_now != nullptr) recording_now->note_away();
}
void page_shown() { vornakel::resume_fall_timer_from_background(); }

// Every game's replay offered as a link that also sizes the page's terminal as
// the game's console was; one that reached its table sent to the world table
// when the page has one.
class LinkRecording : public vornakel::GameRecording {
 public:
  LinkRecording(vornakel::RecordingConsole& console, vornakel::WebWorldConsole& world, int rows,
                int cols)
      : GameRecording(console), world_(world), rows_(rows), cols_(cols) {}

 protected:
  void keep(const std::vector<std::uint8_t>& file, bool by_itself, std::int32_t) override {
    if (file.empty()) return;
    if (by_itself) world_.send(file);
    char size[32];
    std::snprintf(size, sizeof size, "?scherm=C%%20%02d%%20%02d&replay=", rows_, cols_);
    page_offer_replay((size + vornakel::base64url_encode(file)).c_str());
  }

 private:
  vornakel::WebWorldConsole& world_;
  int rows_;
  int cols_;
};

// A room's game offered as a link as the page's own games are.
void offer_room_replay(const std::vector<std::uint8_t>& file, int rows, int cols) {
  char size[32];
  std::snprintf(size, sizeof size, "?scherm=C%%20%02d%%20%02d&replay=", rows, cols);
  page_offer_replay((size + vornakel::base64url_encode(file)).c_str());
}

// Writes `text` in the middle of the console and waits for a key.
void say_and_wait(vornakel::WebConsole& web, const char* text) {
  using namespace vornakel;
  web.clear();
  const int width = static_cast<int>(std::strlen(text));
  const int col = web.cols() > width ? (web.cols() - width) / 2 : 0;
  console_write_chars_attr(reinterpret_cast<const std::uint8_t*>(text), width, web.rows() / 2, col,
                           0x07);
  KeyStroke key;
  web.key_read(key);
}

// Plays the replay in the page's address, if there is one; one that cannot be
// played is said in a line, until a key.
void play_replay_in_address(vornakel::WebConsole& web) {
  using namespace vornakel;
  std::vector<char> text(4 * replay_max_file_size / 3 + 8);
  page_replay_in_address(text.data(), static_cast<int>(text.size()));
  if (text[0] == '\0') return;
  reset_all_modules();
  web.open();
  set_console_backend(&web);
  std::vector<std::uint8_t> bytes;
  LoadedReplay replay;
  std::string why = "de opname in de link is geen base64url";
  if (base64url_decode(text.data(), replay_max_file_size, bytes) &&
      load_replay_bytes(std::move(bytes), replay, why)) {
    web.clear();
    watch_replay(replay, web);
  } else {
    say_and_wait(web, ("VORNAKEL: " + why + ". Druk op een toets.").c_str());
  }
  set_console_backend(nullptr);
}

}  // namespace

int main() {
  using namespace vornakel;
  web_storage_mount(storage_dir);
  // Without the folder the table is kept where the program runs, for as long as the page lives.
  if (chdir(storage_dir) != 0)
    std::fputs("vornakel: de map van de scoretabel ontbreekt; de tabel blijft niet bewaard\n",
               stderr);
  const std::string scherm = web_page_setting("scherm");
  if (!scherm.empty()) setenv("SCHERM", scherm.c_str(), 1);
  const int rows = std::atoi(web_page_setting("rows").c_str());
  const int cols = std::atoi(web_page_setting("cols").c_str());

  WebConsole web(rows > 0 ? rows : 25, cols > 0 ? cols : 80);
  play_replay_in_address(web);
  // A room's game watched (?kijk=KAMER/NAAM) comes first, as a replay does.
  watch_page_room(web);
  for (;;) {
    // Playing together (?kamer=KAMER): each run a player of the room (alone
    // when the page has no connection to give).
    std::string refusal;
    if (play_in_page_room(web, offer_room_replay, refusal)) {
      say_and_wait(web, refusal.empty()
                            ? stopped_line
                            : ("De kamer zegt: " + refusal + ". Druk op een toets.").c_str());
      continue;
    }
    // Each run starts as the program does, the console opened anew, every game recorded.
    reset_all_modules();
    web.open();
    WebWorldConsole world(web);
    RecordingConsole recorder(world, ClockRule::drawn);
    LinkRecording recording(recorder, world, web.rows(), web.cols());
    recording_now = &recorder;
    set_console_backend(&recorder);
    set_game_observer(&recording);
    web.set_background_hooks(page_hidden, page_shown);
    web.clear();
    game_main('0');
    set_game_observer(nullptr);
    set_console_backend(&web);
    recording_now = nullptr;

    // The program has ended (Escape): one line says so, and any key starts it again.
    say_and_wait(web, stopped_line);
  }
}
