#include "app/web_world.h"

#include <emscripten.h>

#include <string>

namespace vornakel {

namespace {

// Hands the replay (`size` bytes at `bytes`) to the page's world table to send;
// the page's number for this sending, 0 when the page has no world table.
EM_JS(int, page_world_send, (const std::uint8_t* bytes, int size), {
  const world = window.vornakel && window.vornakel.world;
  return world && world.present ? world.send(HEAPU8.slice(bytes, bytes + size)) : 0;
});

// The verdict on sending `id` in its one-line form (verdict_to_line), into
// `out` (`size` bytes at most); 0 while it has not come.
EM_JS(int, page_world_verdict, (int id, char* out, int size), {
  const world = window.vornakel && window.vornakel.world;
  const line = world ? world.verdictOf(id) : null;
  if (!line) return 0;
  stringToUTF8(line, out, size);
  return 1;
});

}  // namespace

void WebWorldConsole::send(const std::vector<std::uint8_t>& replay) {
  if (replay.empty()) return;
  const int id = page_world_send(replay.data(), static_cast<int>(replay.size()));
  if (id == 0) return;
  awaited_ = id;
  // The notice row of the table that comes next, in the layout the game ended in.
  note_ = world_note_here();
}

void WebWorldConsole::sleep_ms(int ms) {
  if (awaited_ != 0) {
    char line[512];
    if (page_world_verdict(awaited_, line, sizeof line) != 0) {
      awaited_ = 0;
      world_note_show(inner_, note_, verdict_from_line(line));
    }
  }
  inner_.sleep_ms(ms);
}

}  // namespace vornakel
