#pragma once
// The page as a client of the world table, when vornakel-server serves it
// (built with emscripten only): every game that reached its table is handed to
// the page (vornakel-world.js), which sends it with fetch, never holding the
// game, and keeps it in the browser's storage for the next start when it could
// not be sent. The verdict comes back through the page and goes on the table's
// notice row while that table is on screen, as the terminal's does.

#include <cstdint>
#include <vector>

#include "app/world_notice.h"
#include "console/forwarding_console.h"

namespace vornakel {

// The console the page's game talks to: the page's own with the world's
// verdicts looked for before every wait; everything else passed on as it is.
class WebWorldConsole : public ForwardingConsole {
 public:
  explicit WebWorldConsole(ConsoleBackend& inner) : ForwardingConsole(inner) {}
  WebWorldConsole(const WebWorldConsole&) = delete;
  WebWorldConsole& operator=(const WebWorldConsole&) = delete;

  // Hands `replay` of a game that has just reached its table to the page, to
  // send; its verdict goes on the notice row of the table that comes next.
  // Nothing happens when the page has no world table.
  void send(const std::vector<std::uint8_t>& replay);

  // The one place the verdict is looked for: before every wait.
  void sleep_ms(int ms) override;

 private:
  int awaited_ = 0;  // the page's number for the sending whose verdict is awaited; 0: none
  WorldNote note_;   // where that verdict goes
};

}  // namespace vornakel
