// reset_all_modules gives a program that has played the state of one just
// started: every module is put in a state other than its start (a game played
// to its table, the table opened again, a pointer pressed, a saved screen left,
// a cursor and a sound changed, ...) and each must be back at its start after
// the reset, as a new process finds it. And no variable of the project's
// libraries escapes that check: the libraries are read (with nm) for every
// variable a program can change, and each must be a module's state in the
// table below, so a module whose reset is left out is noticed.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// clang-format off
// Before the beeper's header: the memory console's logged event `beep`,
// declared after the beeper's beep(), would shadow it (clang's -Wshadow).
#include "support/game_player.h"
// clang-format on
#include "app/modules.h"
#include "console/console.h"
#include "console/terminal/gpm_mouse.h"
#include "console/terminal/terminal_setup.h"
#include "console/terminal/tone.h"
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
#include "support/scratch_dir.h"
#include "textui/line_editor.h"

namespace vornakel {
namespace {

// The descriptors open in this process, by number.
std::set<int> open_descriptors() {
  std::set<int> fds;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return fds;
  for (const dirent* entry = readdir(dir); entry != nullptr; entry = readdir(dir))
    if (entry->d_name[0] != '.') fds.insert(std::atoi(entry->d_name));
  fds.erase(dirfd(dir));
  closedir(dir);
  return fds;
}

// What the start of the test found, for the checks that cannot compare with a
// struct: the built-in console and the descriptors open.
struct AtTestStart {
  ConsoleBackend* builtin = nullptr;
  std::set<int> descriptors;
};
AtTestStart at_test_start;

// The built-in console as a program finds it: 80 x 25 blanks in light grey,
// the cursor at the top left in its first shape, the keyboard in mode 0.
bool builtin_console_at_start() {
  ConsoleBackend& builtin = *at_test_start.builtin;
  if (builtin.rows() != 25 || builtin.cols() != 80) return false;
  std::vector<std::uint8_t> cells(25 * 80 * 2);
  builtin.read_cells(cells.data(), static_cast<int>(cells.size()), 0, 0);
  for (std::size_t i = 0; i < cells.size(); i += 2)
    if (cells[i] != ' ' || cells[i + 1] != 0x07) return false;
  int row = -1;
  int col = -1;
  builtin.get_cursor_pos(row, col);
  const CursorInfo cursor = builtin.get_cursor_type();
  const CursorInfo first{};
  std::uint16_t mode = 0xFFFF;
  builtin.get_keyboard_mode(mode);
  return row == 0 && col == 0 && cursor.start_line == first.start_line &&
         cursor.end_line == first.end_line && cursor.width == first.width &&
         cursor.attr == first.attr && mode == 0;
}

// One variable of the project's libraries: the module state it is, and how
// this test tells that it is as a program starts with it. Each struct compared
// with a fresh one of its kind holds exactly what a new process holds, since
// its default member values are the program's start values.
struct ModuleState {
  const char* object;  // the object file that holds it, as nm names it
  const char* name;    // the variable, as nm names it
  bool (*at_start)();  // true when as at program start; null: no state (see `why`)
  bool changed_here;   // the test changes it before the reset, so that the reset must work
  const char* why;     // for a variable not checked or not changed here
};

const ModuleState module_states[] = {
    {"text_screen.cpp.o", "vornakel::(anonymous namespace)::text_screen",
     [] { return text_screen_state() == TextScreen{}; }, true, ""},
    {"screen_layout.cpp.o", "vornakel::(anonymous namespace)::chosen",
     [] { return layout() == ScreenLayout{}; }, true, ""},
    {"screen_stack.cpp.o", "vornakel::(anonymous namespace)::stack",
     [] { return screen_stack() == ScreenStack{}; }, true, ""},
    {"beeper.cpp.o", "vornakel::(anonymous namespace)::state",
     [] { return beeper() == BeeperState{}; }, true, ""},
    {"clock_display.cpp.o", "vornakel::(anonymous namespace)::clock",
     [] { return clock_display() == ClockDisplay{}; }, true, ""},
    {"fall_timer.cpp.o", "vornakel::(anonymous namespace)::timer",
     [] { return fall_timer() == FallTimer{}; }, true, ""},
    {"idle_tasks.cpp.o", "vornakel::(anonymous namespace)::registry",
     [] { return idle_registry() == IdleRegistry{}; }, true, ""},
    {"pointer.cpp.o", "vornakel::(anonymous namespace)::layer",
     [] { return pointer() == PointerLayer{}; }, true, ""},
    {"line_editor.cpp.o", "vornakel::(anonymous namespace)::editor",
     [] { return line_editor() == LineEditorState{}; }, true, ""},
    {"game_state.cpp.o", "vornakel::(anonymous namespace)::game",
     [] { return game_state() == GameState{}; }, true, ""},
    {"pieces.cpp.o", "vornakel::(anonymous namespace)::pieces",
     [] { return piece_state() == PieceState{}; }, true, ""},
    {"game_loop.cpp.o", "vornakel::(anonymous namespace)::hooks",
     [] { return game_observer() == nullptr; }, true, ""},
    // The score table's two parts are seen through what they answer: nothing
    // saved, no descriptor left open, no row, no fault.
    {"score_file.cpp.o", "vornakel::(anonymous namespace)::state",
     [] {
       return score_file_save_way() == ScoreSaveWay::none &&
              open_descriptors() == at_test_start.descriptors;
     },
     true, ""},
    {"score_table.cpp.o", "vornakel::(anonymous namespace)::state",
     [] {
       return score_table_count() == 0 && score_table_fault() == ScoreFault::none &&
              std::strcmp(score_entry_name(1), "") == 0 && score_entry_best(1) == 0;
     },
     true, ""},
    {"score_screen.cpp.o", "vornakel::(anonymous namespace)::screen",
     [] { return score_table_note() == nullptr; }, true, ""},
    {"console.cpp.o", "vornakel::(anonymous namespace)::console_state",
     [] { return &console_backend() == at_test_start.builtin && console_tick_step_ms() == 0; },
     true, ""},
    {"console.cpp.o", "vornakel::(anonymous namespace)::builtin_console()::console",
     builtin_console_at_start, true, ""},
    // The terminal's wing.
    {"tone.cpp.o", "vornakel::(anonymous namespace)::tone_state",
     [] { return sound_choice() == SoundChoice::usual; }, true, ""},
    {"tone.cpp.o", "vornakel::tone_open()::drained_at_exit", nullptr, false,
     "once a process: the drain at exit is registered with atexit, which has no undo"},
    {"gpm_mouse.cpp.o", "vornakel::(anonymous namespace)::state",
     [] { return !gpm_mouse_is_open(); }, false, "opened only on the Linux console's mouse server"},
    {"terminal_setup.cpp.o", "vornakel::(anonymous namespace)::state",
     [] { return !setup_is_taken() && setup_wake_fd() < 0; }, false,
     "taken only with a terminal of the test's own"},
    {"terminal_setup.cpp.o", "vornakel::(anonymous namespace)::crash_stack", nullptr, false,
     "memory, no state: the stack the crash handlers run on"},
    {"terminal_console.cpp.o", "vornakel::(anonymous namespace)::terminal_state", nullptr, false,
     "set only while a terminal of the test's own is open (the pty suite resets one that is); "
     "the restore at exit is registered with atexit once a process"},
    {"sqlite_store.cpp.o", "vornakel::(anonymous namespace)::all_writers", nullptr, false,
     "the server's, no state of the game: the writers of each SQLite file in the process, "
     "taking turns"},
};

// --- The variables in the libraries -------------------------------------------------

struct Variable {
  std::string object;
  std::string name;
  auto operator<=>(const Variable&) const = default;
};

std::string trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A section whose objects a program can change: data and zeroed data (also
// per thread), not the data that is read-only once relocated.
bool writable_section(const std::string& section) {
  for (const char* prefix : {".data", ".bss", ".tdata", ".tbss"})
    if (section.rfind(prefix, 0) == 0) return section.rfind(".data.rel.ro", 0) != 0;
  return false;
}

// Every variable of the project's libraries in a writable section, by object
// file; the libraries' paths are joined by '|'. GNU nm and llvm-nm both write
// the System V format read here: a "Symbols from" line for each object, then
// one line of fields between '|' for each symbol.
std::set<Variable> library_variables(const std::string& libraries, std::string& failure) {
  std::set<Variable> found;
  std::istringstream paths(libraries);
  for (std::string path; std::getline(paths, path, '|');) {
    if (path.empty()) continue;
    const std::string command =
        std::string(VORNAKEL_NM) + " --demangle --defined-only --format=sysv '" + path + "'";
    std::FILE* out = popen(command.c_str(), "r");
    if (out == nullptr) {
      failure = "could not run: " + command;
      return found;
    }
    std::string object;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, out) != nullptr) {
      std::string line(buffer);
      if (!line.empty() && line.back() == '\n') line.pop_back();
      if (line.rfind("Symbols from ", 0) == 0) {
        object = line.substr(13, line.size() - 14);  // without the closing colon
        const std::size_t open = object.rfind('[');
        if (open != std::string::npos && object.back() == ']')
          object = object.substr(open + 1, object.size() - open - 2);
        continue;
      }
      std::vector<std::string> fields;
      std::istringstream parts(line);
      for (std::string field; std::getline(parts, field, '|');) fields.push_back(trimmed(field));
      if (fields.size() < 7) continue;
      // An optimiser may split a struct into one variable per field, named
      // after it with " (.N)": still that variable.
      std::string name = fields[0];
      const std::size_t split = name.rfind(" (.");
      if (split != std::string::npos && name.back() == ')') name.erase(split);
      const bool object_kind = fields[3] == "OBJECT" || fields[3] == "TLS";
      if (object_kind && writable_section(fields[6]) && name.rfind("vornakel::", 0) == 0)
        found.insert({object, name});
    }
    if (pclose(out) != 0) failure = "failed: " + command;
  }
  return found;
}

TEST(ResetAllModules, EveryVariableOfTheLibrariesIsAModulesStateThatIsChecked) {
  std::string failure;
  const std::set<Variable> found = library_variables(VORNAKEL_LIBRARIES, failure);
  ASSERT_EQ(failure, "");
  // Some variable of the game's own is always there: the scan did read the libraries.
  ASSERT_EQ(found.count({"game_state.cpp.o", "vornakel::(anonymous namespace)::game"}), 1u);
  std::set<Variable> listed;
  for (const ModuleState& state : module_states) listed.insert({state.object, state.name});
  for (const Variable& v : found)
    EXPECT_EQ(listed.count(v), 1u)
        << v.name << " in " << v.object
        << " is not in the reset check: put it in its module's struct, reset it through "
           "reset_all_modules and add it to module_states";
  // A checked state that the build no longer has is a row gone stale.
  for (const ModuleState& state : module_states) {
    if (state.at_start == nullptr) continue;
    EXPECT_EQ(found.count({state.object, state.name}), 1u)
        << state.name << " in " << state.object << " is checked but no longer in the build";
  }
}

// --- Every module away from its start, then the reset -------------------------------

// A pointer held down and off to the side.
class PressedPointer : public PointerDevice {
 public:
  bool present() override { return true; }
  std::int32_t buttons() override { return 0x1; }
  void position(std::int32_t& row, std::int32_t& col) override {
    row = 3;
    col = 2;
  }
};

// Someone told of the games, who does nothing with it.
class SilentObserver : public GameObserver {
 public:
  void game_starts() override {}
  void game_ends(bool) override {}
};
SilentObserver silent_observer;

// An allocator for saved screens other than malloc itself.
void* other_malloc(std::size_t bytes) { return std::malloc(bytes); }

// Plays a game on a narrow console to its table, typed with the editor's insert
// mode on, random mode and the sound switched, an observer told of it; then
// leaves the table open with a note waiting, a screen saved, the cursor a
// block, a pointer pressed, the timer held, the built-in console written on and
// the sound choice changed.
void leave_every_module_changed(GamePlayer& player, PressedPointer& pressed) {
  set_console_backend(nullptr);
  const std::uint8_t text[] = {'x', 'y'};
  console_write_chars_attr(text, 2, 3, 4, 0x4E);
  console_set_cursor_pos(5, 6);
  console_set_cursor_type(CursorInfo{0, 7, 1, -1});
  console_set_keyboard_mode(keyboard_echo_off);

  set_console_backend(&player);
  player.set_time(10, 0, 0, 12);
  player.style = GamePlayer::Style::drop_only;
  player.start_level = 3;
  // The name typed partly in insert mode, which the level's field then keeps.
  for (const KeyStroke& key :
       {KeyStroke{'a', 0x1E}, KeyStroke{0, 0x52}, KeyStroke{'b', 0x30}, KeyStroke{13, 0x1C},
        KeyStroke{0, 0x53}, KeyStroke{'3', 0x04}, KeyStroke{13, 0x1C}})
    player.add_key(key.ch, key.scan, 10);
  player.add_key(' ', 0x39, 200);  // after the flush of "Druk toets"
  player.keys_before_piece[2] = {KeyStroke{0, 0x43}, KeyStroke{0, 0x44}};  // F9, F10
  set_pointer_device(&console_pointer());
  set_game_observer(&silent_observer);
  game_main();
  ASSERT_GE(player.table_seen_ms, 0) << "the game did not reach its table";

  score_table_open("vornakel");
  set_score_table_note("note", "note");
  set_screen_allocator(other_malloc);
  screen_push();
  set_cursor_shape(CURSOR_BLOCK);
  set_pointer_device(&pressed);
  pointer_open();
  pointer_set_column(22);
  ASSERT_EQ(read_pointer_command(), key_down);
  console_pointer().place(1, 22);
  console_pointer().set_area(1, 15, 15, 25);
  hold_fall_timer_in_background();
  set_sound_choice(SoundChoice::off);
}

// The checks hold what a new process really has: in a process of its own in
// which nothing ran before, not even a reset, each finds its module at its start.
TEST(ResetAllModules, EveryCheckFindsANewProcessAtItsStart) {
  constexpr char in_new_process[] = "VORNAKEL_RESET_CHECK_NEW_PROCESS";
  if (std::getenv(in_new_process) != nullptr) {
    at_test_start.builtin = &console_backend();
    at_test_start.descriptors = open_descriptors();
    for (const ModuleState& state : module_states) {
      if (state.at_start == nullptr) continue;
      EXPECT_TRUE(state.at_start()) << state.name << " in " << state.object;
    }
    return;
  }
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  const std::string command =
      std::string(in_new_process) + "=1 '" + self +
      "' --gtest_filter=ResetAllModules.EveryCheckFindsANewProcessAtItsStart";
  std::FILE* out = popen(command.c_str(), "r");
  ASSERT_NE(out, nullptr);
  std::string output;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, out) != nullptr) output += buffer;
  EXPECT_EQ(pclose(out), 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

TEST(ResetAllModules, GivesEveryModuleTheStateOfAFreshProcess) {
  reset_all_modules();
  set_console_backend(nullptr);
  at_test_start.builtin = &console_backend();
  const ScratchDir dir;
  at_test_start.descriptors = open_descriptors();
  for (const ModuleState& state : module_states) {
    if (state.at_start == nullptr) continue;
    ASSERT_TRUE(state.at_start()) << state.name << " in " << state.object << " at the start";
  }

  GamePlayer player(25, 40, false);
  PressedPointer pressed;
  leave_every_module_changed(player, pressed);
  for (const ModuleState& state : module_states) {
    if (state.at_start == nullptr || !state.changed_here) continue;
    EXPECT_FALSE(state.at_start())
        << state.name << " in " << state.object << " was not changed, so its reset is not tried";
  }

  reset_all_modules();
  for (const ModuleState& state : module_states) {
    if (state.at_start == nullptr) continue;
    EXPECT_TRUE(state.at_start()) << state.name << " in " << state.object
                                  << " is not at its start after reset_all_modules";
  }
}

}  // namespace
}  // namespace vornakel
