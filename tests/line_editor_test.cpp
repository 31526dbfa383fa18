#include "textui/line_editor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/modules.h"
#include "console/memory/memory_console.h"
#include "game/game_state.h"
#include "input/beeper.h"
#include "input/keyboard.h"
#include "screen/text_screen.h"
#include "support/fresh_modules.h"

namespace vornakel {
namespace {

constexpr std::int32_t field_row = 3;
constexpr std::int32_t field_col = 10;
constexpr std::uint32_t field_attr = 0x1F;

// Named keys in a script are written <Name>; every other byte is typed as a character.
struct NamedKey {
  const char* name;
  KeyCode code;
};
constexpr NamedKey named_keys[] = {
    {"Bksp", key_backspace},
    {"Home", key_home},
    {"Left", key_left},
    {"Right", key_right},
    {"End", key_end},
    {"Ins", key_insert},
    {"Del", key_delete},
    {"CtrlDel", key_ctrl_delete},
    {"AltLeft", key_alt_left},
    {"AltRight", key_alt_right},
    {"Enter", key_enter},
    {"Esc", key_escape},
    {"Tab", 9},
    {"CtrlA", 1},
    {"Up", key_up},
    {"Down", key_down},
    {"PgUp", 0x4900},
    {"PgDn", 0x5100},
    {"F9", key_f9},
    {"CtrlLeft", 0x7300},
    {"Fail", key_failed},
};

KeyCode named_key(const std::string& name) {
  for (const NamedKey& key : named_keys)
    if (name == key.name) return key.code;
  ADD_FAILURE() << "unknown key <" << name << ">";
  return key_none;
}

// Puts the keys of `script` into the console's keystroke script.
void add_script(MemoryConsole& con, const std::string& script) {
  for (std::size_t i = 0; i < script.size(); ++i) {
    KeyCode code = static_cast<unsigned char>(script[i]);
    if (script[i] == '<') {
      const std::size_t close = script.find('>', i);
      code = named_key(script.substr(i + 1, close - i - 1));
      i = close;
    }
    if (code == key_failed)
      con.add_failed_read();
    else if (code >= 256)
      con.add_extended(static_cast<std::uint8_t>(code >> 8));
    else
      con.add_char(static_cast<std::uint8_t>(code));
  }
}

// The bytes on screen in the field's cells and the one cell after it.
std::string screen_bytes(const MemoryConsole& con, std::int32_t width) {
  std::string bytes;
  for (std::int32_t i = 0; i <= width; ++i)
    bytes += static_cast<char>(con.char_at(field_row, field_col + i));
  return bytes;
}

// The cursor shape a console record shows.
CursorState shape_of(const CursorInfo& info) {
  if (info.attr == -1) return CURSOR_HIDDEN;
  if (info.start_line == 0) return CURSOR_BLOCK;
  if (info.start_line == info.end_line - 1) return CURSOR_LINE;
  return CURSOR_RESTORE;
}

// The console's cursor at the moment each key was read.
struct CursorAtKey {
  CursorState shape;
  int col;
};

std::vector<CursorAtKey> cursor_at_each_key(const MemoryConsole& con, CursorInfo record, int col) {
  std::vector<CursorAtKey> seen;
  for (const ConsoleEvent& event : con.log()) {
    if (event.kind == ConsoleEvent::set_cursor_type) record = event.cursor;
    if (event.kind == ConsoleEvent::set_cursor_pos) col = event.b;
    if (event.kind == ConsoleEvent::key_read) seen.push_back({shape_of(record), col});
  }
  return seen;
}

class LineEditor : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_all_modules();
    set_console_backend(&con);
  }
  void TearDown() override { set_console_backend(nullptr); }
  MemoryConsole con;
};

// One edit: the field's initial text and width, the mode, the keys, and what
// must come of it. The cursor offset is read from the console's cursor, which
// the editor leaves on the cell it was on when the ending key came.
struct EditCase {
  const char* initial;
  std::int32_t width;
  bool insert;
  const char* keys;  // ending with the key that ends the edit
  const char* text;  // the buffer afterwards
  std::int32_t offset;
  int beeps;
  KeyCode ended_by;
};

const EditCase edit_cases[] = {
    // Entry: cut or padded to the width, cursor on the first cell whatever the content.
    {"abcdefgh", 5, false, "<Enter>", "abcde", 0, 0, key_enter},
    {"ab", 5, false, "<Enter>", "ab   ", 0, 0, key_enter},
    {"", 3, false, "<Esc>", "   ", 0, 0, key_escape},
    // Overtype: into the last cell and behind it, then a beep; Backspace from there.
    {"xyz", 3, false, "a<Enter>", "ayz", 1, 0, key_enter},
    {"", 3, false, "abc<Enter>", "abc", 3, 0, key_enter},
    {"", 3, false, "abcd<Enter>", "abc", 3, 1, key_enter},
    {"", 3, false, "abc<Bksp><Enter>", "ab ", 2, 0, key_enter},
    // Characters 32 to 255 are all typed alike.
    {"", 5, false, " \x7f\x82\xe1\xff<Enter>", " \x7f\x82\xe1\xff", 5, 0, key_enter},
    // Insert: the rest moves right while the last cell is blank; refused once it is taken.
    {"abc", 5, true, "x<Enter>", "xabc ", 1, 0, key_enter},
    {"abcd", 5, true, "<End>x<Enter>", "abcdx", 5, 0, key_enter},
    {"abcde", 5, true, "x<Enter>", "abcde", 0, 1, key_enter},
    {"ab", 3, true, "xy<Enter>", "xab", 1, 1, key_enter},
    {"", 2, true, "abc<Enter>", "ab", 2, 1, key_enter},
    {"\x82\xe1", 4, true, "\xff<Enter>", "\xff\x82\xe1 ", 1, 0, key_enter},
    // The level field: a digit blocks insert mode until it is deleted or the mode is switched.
    {"7", 1, true, "3<Enter>", "7", 0, 1, key_enter},
    {"7", 1, true, "<Del>3<Enter>", "3", 1, 0, key_enter},
    {"7", 1, true, "<Ins>3<Enter>", "3", 1, 0, key_enter},
    // Backspace.
    {"abc", 5, false, "<Bksp><Enter>", "abc  ", 0, 1, key_enter},
    {"abcde", 5, false, "<Right><Right><Bksp><Enter>", "acde ", 1, 0, key_enter},
    // Home, Left, Right: the arrows stop at the first and the last cell.
    {"abc", 5, false, "<End><Home><Enter>", "abc  ", 0, 0, key_enter},
    {"abc", 5, false, "<Left><Enter>", "abc  ", 0, 1, key_enter},
    {"abc", 3, false, "<Right><Right><Right><Enter>", "abc", 2, 1, key_enter},
    {"", 2, false, "ab<Right><Enter>", "ab", 2, 1, key_enter},
    {"", 3, false, "abc<Left><Enter>", "abc", 2, 0, key_enter},
    // End: behind the last non-blank, no further than the last cell, the first cell when blank.
    {"", 5, false, "<End><Enter>", "     ", 0, 0, key_enter},
    {"abcde", 5, false, "<End><Enter>", "abcde", 4, 0, key_enter},
    {"abcd", 5, false, "<End><Enter>", "abcd ", 4, 0, key_enter},
    {"ab d", 5, false, "<End><Enter>", "ab d ", 4, 0, key_enter},
    {"a", 5, false, "<End><Enter>", "a    ", 1, 0, key_enter},
    {"7", 1, false, "<End><Enter>", "7", 0, 0, key_enter},
    {"", 3, false, "abc<End><Enter>", "abc", 2, 0, key_enter},
    // Delete: the rest moves left; behind the last cell it beeps.
    {"abcde", 5, false, "<Right><Del><Enter>", "acde ", 1, 0, key_enter},
    {"7", 1, false, "<Del><Enter>", " ", 0, 0, key_enter},
    {"", 2, false, "ab<Del><Enter>", "ab", 2, 1, key_enter},
    // Ctrl+Delete blanks to the end and never beeps, not even behind the last cell.
    {"abcde", 5, false, "<Right><Right><CtrlDel><Enter>", "ab   ", 2, 0, key_enter},
    {"abc", 3, false, "<CtrlDel><Enter>", "   ", 0, 0, key_enter},
    {"", 3, false, "abc<CtrlDel><Enter>", "abc", 3, 0, key_enter},
    // Alt+Right: the next word's start; from the last word the cursor stays.
    {"ab cd", 5, false, "<AltRight><Enter>", "ab cd", 3, 0, key_enter},
    {"ab cd   ", 8, false, "<AltRight><AltRight><Enter>", "ab cd   ", 3, 0, key_enter},
    {"  ab", 4, false, "<AltRight><Enter>", "  ab", 2, 0, key_enter},
    {"", 4, false, "<AltRight><Enter>", "    ", 0, 0, key_enter},
    // Alt+Left: the previous word's start; from within the first word the cursor stays,
    // and so it does from the second word when the first is one character in the first cell.
    {"ab cd ef", 8, false, "<AltRight><AltRight><AltLeft><Enter>", "ab cd ef", 3, 0, key_enter},
    {"ab cd ef", 8, false, "<End><AltLeft><Enter>", "ab cd ef", 3, 0, key_enter},
    {"a bc de", 7, false, "<AltRight><AltRight><AltLeft><Enter>", "a bc de", 2, 0, key_enter},
    {"abc de", 6, false, "<Right><AltLeft><Enter>", "abc de", 1, 0, key_enter},
    {"a bc", 5, false, "<AltRight><AltLeft><Enter>", "a bc ", 2, 0, key_enter},
    {"", 5, false, "ab cd<AltLeft><Enter>", "ab cd", 0, 0, key_enter},
    // Any other key ends the edit and comes back; the edited text stays, Escape included.
    {"abc", 5, false, "<Del>x<Esc>", "xc   ", 1, 0, key_escape},
    {"abc", 5, false, "z<Tab>", "zbc  ", 1, 0, 9},
    {"abc", 5, false, "<CtrlA>", "abc  ", 0, 0, 1},
    {"abc", 5, false, "<Up>", "abc  ", 0, 0, key_up},
    {"abc", 5, false, "<Down>", "abc  ", 0, 0, key_down},
    {"abc", 5, false, "<PgUp>", "abc  ", 0, 0, 0x4900},
    {"abc", 5, false, "<PgDn>", "abc  ", 0, 0, 0x5100},
    {"abc", 5, false, "<F9>", "abc  ", 0, 0, key_f9},
    {"abc", 5, false, "<CtrlLeft>", "abc  ", 0, 0, 0x7300},
    {"abc", 5, false, "<Fail>", "abc  ", 0, 0, key_failed},
};

class LineEditorKeyTable : public FreshModules {};

TEST_F(LineEditorKeyTable, EveryKeyAtItsEdges) {
  set_sound_on(0);  // the editor's beeps do not depend on it
  for (const EditCase& c : edit_cases) {
    SCOPED_TRACE(std::string("\"") + c.initial + "\" width " + std::to_string(c.width) +
                 (c.insert ? " insert " : " overtype ") + c.keys);
    MemoryConsole con;
    set_console_backend(&con);
    add_script(con, c.keys);
    con.add_text("!");  // must stay unread: the ending key ends the edit at once
    set_insert_mode(c.insert);
    char buffer[32] = {};
    std::strcpy(buffer, c.initial);

    EXPECT_EQ(edit_line(field_row, field_col, c.width, field_attr, buffer), c.ended_by);

    EXPECT_EQ(std::string(buffer), c.text);
    EXPECT_EQ(screen_bytes(con, c.width), std::string(c.text) + ' ');
    for (std::int32_t i = 0; i < c.width; ++i)
      EXPECT_EQ(con.attr_at(field_row, field_col + i), field_attr) << "cell " << i;
    EXPECT_EQ(con.attr_at(field_row, field_col + c.width), 0x07);
    EXPECT_EQ(text_screen_state().current_attr & 0xFF, field_attr);
    EXPECT_EQ(con.cursor_row(), field_row);
    EXPECT_EQ(con.cursor_col() - field_col, c.offset);
    EXPECT_EQ(con.cursor_record().attr, -1) << "the cursor is hidden at the end";
    EXPECT_EQ(con.keys_left(), 1u);
    const auto beeps = con.events(ConsoleEvent::beep);
    EXPECT_EQ(static_cast<int>(beeps.size()), c.beeps);
    for (const ConsoleEvent& beep_event : beeps) {
      EXPECT_EQ(beep_event.a, beep_frequency_hz);
      EXPECT_EQ(beep_event.b, beep_duration_ms);
    }
    set_console_backend(nullptr);
  }
}

TEST_F(LineEditor, CursorFollowsEveryMove) {
  add_script(con, "ab cd<Home><Right><AltRight><End><Left><AltLeft><Bksp><Enter>");
  char buffer[8] = "";
  edit_line(field_row, field_col, 6, field_attr, buffer);
  std::vector<int> cols;
  for (const CursorAtKey& at : cursor_at_each_key(con, CursorInfo{}, 0))
    cols.push_back(at.col - field_col);
  // a b ' ' c d, Home, Right, Alt+Right, End, Left, Alt+Left, Backspace (beeps), Enter
  EXPECT_EQ(cols, (std::vector<int>{0, 1, 2, 3, 4, 5, 0, 1, 3, 5, 4, 0, 0}));
  EXPECT_EQ(con.events(ConsoleEvent::beep).size(), 1u);
}

TEST_F(LineEditor, InsertModeAndItsCursorShapeLastFromOneEditToTheNext) {
  // The name prompt switches insert mode on ...
  add_script(con, "<Ins>Jan<Enter>");
  char name[22] = "";
  EXPECT_EQ(edit_line(field_row, field_col, 21, field_attr, name), key_enter);
  EXPECT_EQ(line_editor().insert_mode, 1);
  EXPECT_EQ(shape_of(con.cursor_record()), CURSOR_HIDDEN);
  EXPECT_EQ(text_screen_state().cursor_state, CURSOR_HIDDEN);

  // ... it is still on at the level prompt, whose digit then refuses another ...
  add_script(con, "3<Enter>");
  char level[2] = "5";
  EXPECT_EQ(edit_line(field_row + 1, field_col, 1, field_attr, level), key_enter);
  EXPECT_STREQ(level, "5");
  EXPECT_EQ(con.events(ConsoleEvent::beep).size(), 1u);

  // ... and in the next game, until it is switched off again.
  add_script(con, "<Ins>x<Enter>");
  EXPECT_EQ(edit_line(field_row, field_col, 21, field_attr, name), key_enter);
  EXPECT_EQ(line_editor().insert_mode, 0);
  EXPECT_EQ(std::string(name, 4), "xan ");
  EXPECT_EQ(shape_of(con.cursor_record()), CURSOR_HIDDEN);

  std::vector<CursorState> shapes;
  for (const CursorAtKey& at : cursor_at_each_key(con, CursorInfo{}, 0)) shapes.push_back(at.shape);
  EXPECT_EQ(shapes, (std::vector<CursorState>{CURSOR_LINE, CURSOR_BLOCK, CURSOR_BLOCK, CURSOR_BLOCK,
                                              CURSOR_BLOCK,                // name
                                              CURSOR_BLOCK, CURSOR_BLOCK,  // level
                                              CURSOR_BLOCK, CURSOR_LINE, CURSOR_LINE}));
}

TEST_F(LineEditor, LooksForTheTextsEndOnlyWithinTheField) {
  char buffer[4] = {'a', 'b', 'c', 'd'};  // width + 1 bytes, no zero byte among them
  EXPECT_EQ(edit_line(field_row, field_col, 3, field_attr, buffer), key_escape);
  EXPECT_STREQ(buffer, "abc");
}

TEST_F(LineEditor, InsertRedrawsTheFieldAndKeepsWhatIsAroundIt) {
  put_text_at(field_row, field_col - 1, 0x4E, "[");
  put_text_at(field_row, field_col + 4, 0x4E, "]");
  set_insert_mode(1);
  add_script(con, "<Right>xy<Enter>");
  char buffer[8] = "ab";
  edit_line(field_row, field_col, 4, field_attr, buffer);
  EXPECT_STREQ(buffer, "axyb");
  EXPECT_EQ(con.text_at(field_row, field_col - 1, 6), "[axyb]");
  EXPECT_EQ(con.attr_at(field_row, field_col - 1), 0x4E);
  EXPECT_EQ(con.attr_at(field_row, field_col + 4), 0x4E);
}

}  // namespace
}  // namespace vornakel
