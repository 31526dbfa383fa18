/*
 * Brings the program's state back to its start by calling one reset per module, with no logic of
 * its own. Control runs straight down: the console, the modules of the one platform being built,
 * the screen, input, scores and last the game. The preprocessor picks the terminal or the web
 * group.
 */
#include "app/modules.h"

#include "console/console.h"
#include "game/game_loop.h"
#include "game/game_state.h"
#include "game/pieces.h"
#include "input/beeper.h"
#include "input/clock_display.h"
#include "input/fall_timer.h"
#include "input/idle_tasks.h"
#include "input/pointer.h"
#include "scores/score_file.h"
#include "scores/score_screen.h"
#include "scores/score_table.h"
#include "screen/screen_layout.h"
#include "screen/screen_stack.h"
#include "screen/text_screen.h"
#include "textui/line_editor.h"
#ifndef __EMSCRIPTEN__
#include "console/terminal/gpm_mouse.h"
#include "console/terminal/terminal_console.h"
#include "console/terminal/terminal_setup.h"
#include "console/terminal/tone.h"
#else
#include "app/web_room.h"
#include "console/web/web_console.h"
#endif

namespace vornakel {

void reset_all_modules() {
  reset_console();
#ifndef __EMSCRIPTEN__
  // This condition mirrors the one around the includes at the top; a module that only one platform
  // has needs its include and its reset under the same branch.
  reset_terminal_console();
  reset_tone();
  reset_gpm_mouse();
  reset_terminal_setup();
#else
  reset_web_console();
  reset_web_room();
#endif
  reset_text_screen();
  reset_screen_stack();
  reset_layout();
  reset_beeper();
  reset_clock_display();
  reset_fall_timer();
  reset_idle_tasks();
  reset_pointer();
  reset_line_editor();
  reset_score_file();
  reset_score_table();
  reset_score_screen();
  reset_game_state();
  reset_pieces();
  reset_game_loop();
}

}  // namespace vornakel
