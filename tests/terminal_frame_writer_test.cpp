// The frame writer alone: the exact bytes it writes for a known terminfo entry
// (xterm-256color), and frames replayed through a terminal emulator (libvterm)
// giving the grid they were made from, for terminals with and without colours.
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "console/capability_template.h"
#include "console/frame_writer.h"
#include "console/terminal/terminfo_strings.h"
#include "support/e2e_vterm_screen.h"

namespace vornakel {
namespace {

TerminfoEntry entry_for(const char* type) {
  TerminfoEntry entry;
  std::string failure;
  EXPECT_TRUE(load_terminfo(type, STDERR_FILENO, entry, failure)) << failure;
  return entry;
}

// A grid of `rows` x `cols` blanks on black, and a way to change one cell.
struct Grid {
  int rows, cols;
  std::vector<TermCell> cells;
  Grid(int r, int c) : rows(r), cols(c), cells(static_cast<std::size_t>(r * c), blank()) {}
  static TermCell blank() { return term_cell(" ", 7, 0); }
  void set(int row, int col, const TermCell& cell) {
    cells[static_cast<std::size_t>(row * cols + col)] = cell;
  }
};

// Each step changes a few cells and names the bytes that must bring the
// terminal up to date: the cheapest motion, colours only where they change.
TEST(FrameWriter, BytesForEachChangeOnXterm) {
  const TerminfoEntry entry = entry_for("xterm-256color");
  FrameWriter writer(entry.frame, expand_capability);
  writer.resize(5, 10);
  Grid grid(5, 10);
  struct Step {
    const char* what;
    std::vector<std::pair<std::pair<int, int>, TermCell>> changes;
    std::string bytes;
  };
  const TermCell reverse_r = term_cell("R", 7, 0, term_reverse);
  const Step steps[] = {
      {"first frame: attributes off once, cleared in the blanks' background",
       {},
       "\x1b(B\x1b[m\x1b[40m\x1b[H\x1b[2J"},
      {"down by line feeds, along by writing over blanks that are right",
       {{{2, 3}, term_cell("A", 7, 0)}},
       "\n\n   \x1b[37mA"},
      {"one blank between: written over, no motion", {{{2, 5}, term_cell("B", 7, 0)}}, " B"},
      {"back one with a backspace; only the foreground changes",
       {{{2, 5}, term_cell("B", 1, 0)}},
       "\b\x1b[31mB"},
      {"a row down and one back; the colours are right already",
       {{{3, 5}, term_cell("C", 1, 0)}},
       "\n\bC"},
      {"to the row's start and up; a blank needs only its background",
       {{{0, 0}, term_cell(" ", 5, 4)}},
       "\r\x1b[3A\x1b[44m "},
      {"reverse video on, both colours", {{{0, 1}, reverse_r}}, "\x1b[7m\x1b[37m\x1b[40mR"},
      {"reverse video off: attributes off, colours again",
       {{{0, 2}, term_cell("n", 7, 0)}},
       "\x1b(B\x1b[m\x1b[37m\x1b[40mn"},
      {"nothing changed: nothing written", {}, ""},
      {"after the last column the cursor is placed absolutely",
       {{{1, 9}, term_cell("Z", 7, 0)}, {{2, 0}, term_cell("Y", 7, 0)}},
       "\n\x1b[6CZ\x1b[3;1HY"},
      {"a run with gaps of one: the gaps written over",
       {{{4, 0}, term_cell("X", 7, 0)},
        {{4, 2}, term_cell("X", 7, 0)},
        {{4, 4}, term_cell("X", 7, 0)}},
       "\n\n\bX X X"},
      {"a full block: a blank in its colour as background",
       {{{4, 5}, term_cell("\u2588", 7, 0)}},
       "\x1b[47m "},
      {"the empty well's black block where a blank on black stands: nothing to write",
       {{{4, 7}, term_cell("\u2588", 0, 0)}},
       ""},
      {"a half block stays a glyph, in the colours as they come",
       {{{4, 8}, term_cell("\u2584", 7, 0)}},
       "\x1b[2C\x1b[40m\u2584"},
  };
  for (const Step& step : steps) {
    for (const auto& [at, cell] : step.changes) grid.set(at.first, at.second, cell);
    std::string out;
    writer.render(grid.cells, out);
    EXPECT_EQ(out, step.bytes) << step.what;
  }
  // Forgotten (after a resume): cleared and drawn whole again.
  writer.forget();
  std::string out;
  writer.render(grid.cells, out);
  EXPECT_EQ(out.rfind("\x1b(B\x1b[m\x1b[40m\x1b[H\x1b[2J", 0), 0u) << out;
  EXPECT_NE(out.find("R"), std::string::npos);
  EXPECT_NE(out.find("\u2584"), std::string::npos);
  EXPECT_EQ(out.find("\u2588"), std::string::npos);
}

// A full block goes out as a blank in its colour wherever the terminal shows
// that colour as a background (all sixteen with 16 colours or more, the eight
// dark ones with 8), else as its glyph: a bright block through bold, a block
// without colours, and every block of a writer not asked for it (the page's).
// Half and shaded blocks are glyphs everywhere. The emulator shows the result.
TEST(FrameWriter, AFullBlockIsABlankInItsColourWhereTheBackgroundShowsIt) {
  const char* block = "\u2588";
  struct Case {
    const char* type;
    bool solid_blocks;
    const char* text;
    int fg;
    std::uint8_t flags;
    bool blank;
  };
  const Case cases[] = {
      {"xterm-256color", true, block, 4, 0, true},      // the walls' blue
      {"xterm-256color", true, block, 0, 0, true},      // the empty well's black
      {"xterm-256color", true, block, 3, 0, true},      // a dark piece
      {"xterm-256color", true, block, 10, 0, true},     // a bright piece
      {"xterm-256color", true, block, 15, 0, true},     // the random shape's white
      {"xterm-256color", false, block, 4, 0, false},    // the page draws blocks whole itself
      {"xterm-256color", true, "\u2584", 4, 0, false},  // lower half block
      {"xterm-256color", true, "\u2590", 4, 0, false},  // right half block
      {"xterm-256color", true, "\u2593", 4, 0, false},  // dark shade
      {"tmux-256color", true, block, 12, 0, true},
      {"rxvt-unicode-256color", true, block, 9, 0, true},
      {"linux", true, block, 4, 0, true},           // dark on 8 colours
      {"linux", true, block, 2, term_bold, false},  // bright through bold: no such background
      {"screen", true, block, 0, 0, true},
      {"screen", true, block, 7, term_bold, false},
      {"vt100", true, block, -1, 0, false},  // no colours
      {"vt100", true, block, -1, term_bold, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.type << (c.solid_blocks ? "" : " (the page's writer)") << ", " << c.text
                 << " in " << c.fg << " flags " << int(c.flags));
    TerminalStrings strings = entry_for(c.type).frame;
    strings.solid_blocks = c.solid_blocks;
    const bool coloured = strings.colours >= 8;
    FrameWriter writer(strings, expand_capability);
    writer.resize(3, 4);
    Grid grid(3, 4);
    if (!coloured)
      for (TermCell& cell : grid.cells) cell = term_cell(" ", -1, -1);
    e2e::VtermScreen screen(3, 4);
    std::string out;
    writer.render(grid.cells, out);
    screen.feed(out);
    grid.set(1, 1, term_cell(c.text, c.fg, coloured ? 0 : -1, c.flags));
    out.clear();
    writer.render(grid.cells, out);
    screen.feed(out);
    EXPECT_EQ(out.find(c.text) == std::string::npos, c.blank) << out;
    const e2e::VtermCell shown = screen.cell(1, 1);
    if (c.blank) {
      EXPECT_EQ(shown.text, " ");
      EXPECT_EQ(shown.bg, c.fg);
    } else {
      EXPECT_EQ(shown.text, c.text);
      EXPECT_EQ(shown.fg, c.fg);
      EXPECT_EQ(shown.bold, (c.flags & term_bold) != 0);
    }
    // Nothing changed: nothing written, the block in either form looks right.
    out.clear();
    writer.render(grid.cells, out);
    EXPECT_EQ(out, "");
  }
}

// A piece's side step in the wide well (cells two columns wide, the empty well's
// blocks black): the cells that change need two pens, and grouped by pen (the
// one set now first) they take fewer bytes than in reading order, which would
// change the pen four times.
TEST(FrameWriter, ASideStepGoesOutGroupedByPen) {
  const TerminfoEntry entry = entry_for("xterm-256color");
  FrameWriter writer(entry.frame, expand_capability);
  writer.resize(6, 20);
  Grid grid(6, 20);
  const auto well = [&](int left) {
    for (int row = 2; row <= 3; ++row)
      for (int col = 2; col < 18; ++col) grid.set(row, col, term_cell("\u2588", 0, 0));
    // A piece of four cells: one on top of three, bright green (ANSI 10).
    for (const auto& [row, cell] : {std::pair{2, 1}, {3, 0}, {3, 1}, {3, 2}})
      for (int half = 0; half < 2; ++half)
        grid.set(row, left + 2 * cell + half, term_cell("\u2588", 10, 0));
  };
  e2e::VtermScreen screen(6, 20);
  std::string out;
  well(4);
  writer.render(grid.cells, out);
  screen.feed(out);
  well(6);
  out.clear();
  writer.render(grid.cells, out);
  screen.feed(out);
  // Green first (the pen after the last frame), then black: two rows each.
  EXPECT_EQ(out, "\x1b[A\b\b  \n  \x1b[3;7H\x1b[40m  \n\x1b[4D  ") << out.size();
  EXPECT_LE(out.size(), 36u);
  for (int row = 2; row <= 3; ++row)
    for (int col = 2; col < 18; ++col)
      EXPECT_EQ(screen.cell(row, col).bg, grid.cells[static_cast<std::size_t>(row * 20 + col)].fg)
          << row << "," << col;
}

TEST(FrameWriter, CursorMotionTakesTheCheapestWay) {
  const TerminfoEntry entry = entry_for("xterm-256color");
  FrameWriter writer(entry.frame, expand_capability);
  writer.resize(25, 80);
  Grid grid(25, 80);
  std::string out;
  writer.render(grid.cells, out);
  struct Case {
    int row, col;
    std::string bytes;
  };
  // From the top left corner, after the clear.
  const Case cases[] = {
      {0, 0, ""},               // already there
      {0, 1, " "},              // a blank that is right: written over
      {0, 40, "\x1b[39C"},      // far along the row
      {0, 38, "\b\b"},          // two back
      {0, 30, "\x1b[8D"},       // far back
      {1, 0, "\r\n"},           // start of the next row
      {20, 70, "\x1b[21;71H"},  // far both ways
      {19, 70, "\x1b[A"},       // one up
  };
  for (const Case& c : cases) {
    out.clear();
    writer.move_cursor(c.row, c.col, out);
    EXPECT_EQ(out, c.bytes) << c.row << "," << c.col;
    EXPECT_EQ(writer.cursor_row(), c.row);
    EXPECT_EQ(writer.cursor_col(), c.col);
  }
}

// What the writer cannot draw without: addressing and clearing always; a way
// to turn attributes off where the terminal can turn them on.
TEST(FrameWriter, NamesTheFirstCapabilityItCannotDoWithout) {
  const TerminalStrings xterm = entry_for("xterm-256color").frame;
  EXPECT_EQ(missing_capability(xterm), nullptr);
  struct Case {
    const char* what;
    void (*change)(TerminalStrings&);
    const char* missing;
  };
  const Case cases[] = {
      {"no addressing", [](TerminalStrings& s) { s.cup.clear(); }, "cup"},
      {"no addressing and no clear", [](TerminalStrings& s) { s.cup = s.clear = ""; }, "cup"},
      {"no clear", [](TerminalStrings& s) { s.clear.clear(); }, "clear"},
      {"attributes without sgr0", [](TerminalStrings& s) { s.sgr0.clear(); }, "sgr0"},
      {"only bold, without sgr0",
       [](TerminalStrings& s) { s.sgr0 = s.rev = s.setaf = s.setab = s.smacs = ""; }, "sgr0"},
      {"no attributes, no sgr0",
       [](TerminalStrings& s) { s.sgr0 = s.bold = s.rev = s.setaf = s.setab = s.smacs = ""; },
       nullptr},
      {"line drawing without rmacs", [](TerminalStrings& s) { s.rmacs.clear(); }, "rmacs"},
      {"no line drawing at all", [](TerminalStrings& s) { s.smacs = s.rmacs = ""; }, nullptr},
      {"no op, no cr, no motions",
       [](TerminalStrings& s) { s.op = s.cr = s.cuf = s.cub = s.cud = s.cuu = ""; }, nullptr},
  };
  for (const Case& c : cases) {
    TerminalStrings strings = xterm;
    c.change(strings);
    const char* missing = missing_capability(strings);
    EXPECT_EQ(std::string(missing != nullptr ? missing : "none"),
              std::string(c.missing != nullptr ? c.missing : "none"))
        << c.what;
  }
}

TEST(FrameWriter, PaddingMarksAreNeverWritten) {
  EXPECT_EQ(strip_padding("\x1b[H\x1b[J$<50>"), "\x1b[H\x1b[J");
  EXPECT_EQ(strip_padding("\x1b[1m$<2/>x"), "\x1b[1mx");
  EXPECT_EQ(strip_padding("a$b"), "a$b");
  const TerminfoEntry entry = entry_for("vt100");
  FrameWriter writer(entry.frame, expand_capability);
  writer.resize(3, 5);
  Grid grid(3, 5);
  for (TermCell& cell : grid.cells) cell = term_cell(" ", -1, -1);
  grid.set(1, 1, term_cell("x", -1, -1, term_bold));
  std::string out;
  writer.render(grid.cells, out);
  EXPECT_EQ(out.find("$<"), std::string::npos) << out;
}

// The capabilities with parameters made into templates once: for terminals
// whose strings count from 0 or 1, take their parameters in either order, pad
// their output or code a place as a character, each filled in exactly as
// terminfo fills it in, from a template where the string allows one.
TEST(CapabilityTemplate, FillsInAsTerminfoDoesForEachTerminal) {
  struct Case {
    const char* type;
    bool cup_templated;
  };
  const Case cases[] = {
      {"xterm-256color", true},        {"vt100", true},  {"linux", true}, {"screen", true},
      {"rxvt-unicode-256color", true}, {"hp2621", true}, {"vt52", false}, {"adm3a", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const TerminalStrings s = entry_for(c.type).frame;
    struct Capability {
      const std::string& text;
      int params;
    };
    const Capability capabilities[] = {{s.cup, 2}, {s.cuf, 1},   {s.cub, 1},  {s.cud, 1},
                                       {s.cuu, 1}, {s.setaf, 1}, {s.setab, 1}};
    for (const Capability& capability : capabilities) {
      const CapabilityTemplate filled(capability.text, capability.params, expand_capability);
      EXPECT_EQ(filled.empty(), capability.text.empty());
      for (int p1 : {0, 1, 7, 8, 15, 23, 79, 80, 131, 999}) {
        for (int p2 : {0, 5, 79, 999}) {
          std::string out;
          filled.append(out, p1, p2);
          const std::string expected =
              capability.text.empty() ? ""
                                      : strip_padding(expand_capability(capability.text, p1, p2));
          EXPECT_EQ(out, expected) << capability.text << " " << p1 << "," << p2;
          EXPECT_EQ(filled.size(p1, p2), expected.size());
        }
      }
    }
    EXPECT_EQ(CapabilityTemplate(s.cup, 2, expand_capability).templated(), c.cup_templated);
  }
}

// Random frames through the emulator: after each, every cell shows what the
// grid says (a blank's foreground and boldness do not show, so they are not
// compared).
class FrameReplay : public ::testing::TestWithParam<const char*> {};

TEST_P(FrameReplay, EmulatorShowsTheGrid) {
  const TerminfoEntry entry = entry_for(GetParam());
  const int colours = entry.frame.colours;
  constexpr int rows = 24, cols = 80;
  FrameWriter writer(entry.frame, expand_capability);
  writer.resize(rows, cols);
  e2e::VtermScreen screen(rows, cols);
  Grid grid(rows, cols);
  if (colours == 0)
    for (TermCell& cell : grid.cells) cell = term_cell(" ", -1, -1);
  std::mt19937 random(11);
  const char* glyphs[] = {" ", "A", "z", "\u2588", "\u00e9", "\u2502", "#"};
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  for (int frame = 0; frame < 60; ++frame) {
    const int changes = frame % 10 == 0 ? 400 : 1 + pick(30);
    for (int i = 0; i < changes; ++i) {
      const int row = pick(rows), col = pick(cols);
      TermCell cell;
      if (colours >= 16) {
        cell = term_cell(glyphs[pick(7)], pick(16), pick(16));
      } else if (colours >= 8) {
        cell = term_cell(glyphs[pick(7)], pick(8), pick(8), pick(3) == 0 ? term_bold : 0);
      } else {
        const std::uint8_t flags = static_cast<std::uint8_t>(pick(4));  // bold, reverse
        cell = term_cell(glyphs[pick(7)], -1, -1, flags);
      }
      // A run along the row now and then, as the game writes text.
      const int run = pick(4) == 0 ? 1 + pick(12) : 1;
      for (int k = 0; k < run && col + k < cols; ++k) grid.set(row, col + k, cell);
    }
    std::string out;
    writer.render(grid.cells, out);
    screen.feed(out);
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c) {
        TermCell want = grid.cells[static_cast<std::size_t>(r * cols + c)];
        // A full block in a colour that shows as a background goes out as a blank in it.
        if ((want.flags & term_solid) && !(want.flags & term_bold) && want.fg >= 0 &&
            want.fg < (colours >= 16 ? 16 : 8))
          want = term_cell(" ", want.fg, want.fg);
        const e2e::VtermCell got = screen.cell(r, c);
        const std::string text(want.text.data(), want.length);
        SCOPED_TRACE("frame " + std::to_string(frame) + " cell " + std::to_string(r) + "," +
                     std::to_string(c));
        ASSERT_EQ(got.text, text);
        ASSERT_EQ(got.bg, want.bg);
        ASSERT_EQ(got.reverse, (want.flags & term_reverse) != 0);
        if (text != " " || (want.flags & term_reverse)) {
          ASSERT_EQ(got.fg, want.fg);
          ASSERT_EQ(got.bold, (want.flags & term_bold) != 0);
        }
      }
  }
}

INSTANTIATE_TEST_SUITE_P(Terminals, FrameReplay,
                         ::testing::Values("xterm-256color", "tmux-256color", "screen", "linux",
                                           "vt100", "vt220", "rxvt-unicode-256color"),
                         [](const auto& param_info) {
                           std::string name = param_info.param;
                           for (char& ch : name)
                             if (ch == '-') ch = '_';
                           return name;
                         });

}  // namespace
}  // namespace vornakel
