// The vornakel program in a web page (built with emscripten only): the same
// game on the page's terminal, one run after another. The score table lives in
// the browser's lasting storage; the page's query string may set SCHERM.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/modules.h"
#include "console/console.h"
#include "console/web/web_console.h"
#include "game/game_loop.h"
#include "game/game_state.h"
#include "input/fall_timer.h"

namespace {

// Where the browser keeps the score table: vornakel.top in this folder.
constexpr char storage_dir[] = "/vornakel";

constexpr char stopped_line[] = "VORNAKEL is gestopt. Druk op een toets om opnieuw te beginnen.";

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
  for (;;) {
    // Each run starts as the program does, the console opened anew.
    reset_all_modules();
    web.open();
    set_console_backend(&web);
    // The pieces do not fall while the page is out of sight.
    web.set_background_hooks(hold_fall_timer_in_background, resume_fall_timer_from_background);
    web.clear();
    game_main('0');

    // The program has ended (Escape): one line says so, and any key starts it again.
    web.clear();
    const int width = static_cast<int>(std::strlen(stopped_line));
    const int col = web.cols() > width ? (web.cols() - width) / 2 : 0;
    console_write_chars_attr(reinterpret_cast<const std::uint8_t*>(stopped_line), width,
                             web.rows() / 2, col, 0x07);
    KeyStroke key;
    web.key_read(key);
  }
}
