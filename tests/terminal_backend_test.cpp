// The terminal backend on a pseudo-terminal of the test's own: the bytes it
// writes are read from the master side, keys are written into it.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "console/code_page.h"
#include "console/terminal/terminal_console.h"
#include "console/terminal/tone.h"
#include "support/pty_console.h"
#include "support/scratch_dir.h"

namespace vornakel {
namespace {

using namespace std::chrono_literals;

// Where the SGR sequences seen so far leave the colours: ANSI numbers, -1 the default.
struct Colours {
  int fg = -1;
  int bg = -1;
  bool operator==(const Colours&) const = default;
};

// Applies one parameter list to c from left to right, later codes overriding earlier ones:
// "0;1;33;44" resets, passes over the 1 and leaves fg 3 and bg 4. An empty list gives a single 0,
// which is a reset too.
void apply_sgr(const std::string& params, Colours& c) {
  std::vector<int> p;
  int value = 0;
  // The added semicolon closes the last number, so nothing is left to push after the loop.
  for (const char ch : params + ";") {
    if (ch == ';') {
      p.push_back(value);
      value = 0;
    } else if (ch >= '0' && ch <= '9') {
      value = value * 10 + (ch - '0');
    }
  }
  for (std::size_t i = 0; i < p.size(); ++i) {
    const int n = p[i];
    if (n == 0) c = Colours{};
    if (n >= 30 && n <= 37) c.fg = n - 30;
    // The bright colours follow the eight plain ones: 93 gives 93 - 90 + 8 = 11.
    if (n >= 90 && n <= 97) c.fg = n - 90 + 8;
    if (n >= 40 && n <= 47) c.bg = n - 40;
    if (n >= 100 && n <= 107) c.bg = n - 100 + 8;
    if (n == 39) c.fg = -1;
    if (n == 49) c.bg = -1;
    // 38;5;n and 48;5;n pick colour n of the 256-colour palette. The two extra numbers are
    // skipped, or the 5 and n would be taken for codes of their own.
    if ((n == 38 || n == 48) && i + 2 < p.size() && p[i + 1] == 5) {
      (n == 38 ? c.fg : c.bg) = p[i + 2];
      i += 2;
    }
  }
}

// The colours in force where `text` is first written in `out`.
Colours colours_at(const std::string& out, const std::string& text) {
  Colours c;
  // When the text is absent this is npos, and the colours at the very end of the output are
  // returned.
  const std::size_t target = out.find(text);
  for (std::size_t i = 0; i < out.size() && i < target; ++i) {
    if (out[i] != '\x1b' || i + 1 >= out.size() || out[i + 1] != '[') continue;
    // Scans to the sequence's final byte. The range '0' to '?' takes in digits, semicolons and the
    // private '?' mark; the blank carries it through cursor shapes such as "1 q". Only a final 'm'
    // changes colours.
    std::size_t j = i + 2;
    while (j < out.size() && ((out[j] >= '0' && out[j] <= '?') || out[j] == ' ')) ++j;
    if (j < out.size() && out[j] == 'm') apply_sgr(out.substr(i + 2, j - i - 2), c);
    i = j;
  }
  return c;
}

// Adds a text writer to the pseudo-terminal fixture. The tests take mark() before the step they
// try and hand it to wait_for or output_since, so that earlier output cannot satisfy a check.
class TerminalOverPty : public ConsoleOverPty {
 protected:
  // Each byte of text is one cell's code page 437 code, so a block is written "\xdb" and not as
  // its UTF-8 glyph.
  void write_text(int row, int col, std::uint8_t attr, const std::string& text) {
    console_.write_chars_attr(reinterpret_cast<const std::uint8_t*>(text.data()),
                              static_cast<int>(text.size()), row, col, attr);
  }
};

TEST_F(TerminalOverPty, OpensAtTheTerminalsSizeOnTheAlternateScreen) {
  open_console();
  EXPECT_EQ(console_.rows(), 25);
  EXPECT_EQ(console_.cols(), 80);
  const CursorInfo cursor = console_.get_cursor_type();
  EXPECT_EQ(cursor.start_line, 6);
  EXPECT_EQ(cursor.end_line, 7);
  EXPECT_EQ(cursor.width, 1);
  EXPECT_EQ(cursor.attr, 0);
  EXPECT_FALSE(console_.key_peek());
  console_.refresh();
  // Offset 0 takes in all output so far, so it does not matter whether opening or refreshing
  // switches the screen.
  EXPECT_TRUE(wait_for("\x1b[?1049h", 0));
}

TEST_F(TerminalOverPty, DrawsOnlyWhenTheProgramWaits) {
  open_console();
  console_.refresh();
  ASSERT_TRUE(wait_for("\x1b[?1049h", 0));
  console_.sleep_ms(1);  // skipped after the first frame: the next one sleeps
  console_.sleep_ms(1);
  const std::size_t from = mark();
  write_text(3, 5, 0x07, "Vornakel!");
  EXPECT_FALSE(console_.key_peek());  // a look for a key is no wait: nothing is drawn
  console_.sleep_ms(1);               // nor is a sleep skipped right after drawing
  // Gives stray output time to reach the master side; without the pause the check for absence
  // could pass too early.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(output_since(from).find("Vornakel!"), std::string::npos);
  console_.sleep_ms(1);  // about to wait: the terminal is brought up to date
  EXPECT_TRUE(wait_for("Vornakel!", from));
  // A cell is read as its character followed by its attribute, so these four bytes hold two cells.
  std::uint8_t cells[4];
  EXPECT_EQ(console_.read_cells(cells, 4, 3, 5), 4);
  EXPECT_EQ(cells[0], 'V');
  EXPECT_EQ(cells[1], 0x07);
  EXPECT_EQ(cells[2], 'o');
}

// PC attributes have blue in bit 0 and red in bit 2, ANSI the other way round, with green and the
// bright bit alike. So 0x1E, foreground 14 = 8+4+2 on background 1, becomes 8+1+2 = 11 on 4, and
// 0x4B, 11 on 4, becomes 14 on 1.
TEST_F(TerminalOverPty, ColoursFollowTheAttributeInAnsiOrder) {
  open_console();
  write_text(1, 1, 0x1E, "GEEL");  // yellow on blue
  write_text(2, 1, 0x4B, "STAT");  // light cyan on red
  write_text(3, 1, 0x01, "MUUR");  // blue on black
  const std::size_t from = mark();
  console_.refresh();
  // The lowest text is the one waited for: this counts on a frame being sent from top to bottom,
  // so that the other two are in by then.
  ASSERT_TRUE(wait_for("MUUR", from));
  const std::string out = output_since(from);
  EXPECT_EQ(colours_at(out, "GEEL"), (Colours{11, 4}));
  EXPECT_EQ(colours_at(out, "STAT"), (Colours{14, 1}));
  EXPECT_EQ(colours_at(out, "MUUR"), (Colours{4, 0}));
}

TEST_F(TerminalOverPty, EveryCodeIsWrittenAsItsGlyphNeverAsAControl) {
  open_console();
  std::string codes;
  for (int code = 1; code < 32; ++code) codes += static_cast<char>(code);
  codes += '\x7f';
  write_text(5, 0, 0x07, codes);
  write_text(6, 0, 0x07, "\xdb\x19\x1a\x1b");
  write_text(7, 0, 0x07, "END");
  const std::size_t from = mark();
  console_.refresh();
  ASSERT_TRUE(wait_for("END", from));
  const std::string out = output_since(from);
  for (const char code : codes)
    EXPECT_NE(out.find(cp437_to_utf8(static_cast<std::uint8_t>(code))), std::string::npos)
        << "code " << int(static_cast<std::uint8_t>(code));
  // The arrows their glyphs; the full block a blank in its light grey as
  // background, never its glyph.
  EXPECT_NE(out.find("\u2193\u2192\u2190"), std::string::npos) << out;
  EXPECT_NE(out.find("\x1b[47m "), std::string::npos) << out;
  EXPECT_EQ(out.find("\u2588"), std::string::npos) << out;
  EXPECT_EQ(out.find('\x07'), std::string::npos);  // no bell from code 7
  EXPECT_EQ(out.find('\x0e'), std::string::npos);  // no shift-out from code 14
}

// Without UTF-8 the horizontal line goes through the terminal's alternate character set and the
// accented letter falls back to its base letter. The bar behind that letter ties the "e" searched
// for to its cell.
TEST_F(TerminalOverPty, LocaleWithoutUtf8DrawsLineDrawingAndAscii) {
  open_console("xterm-256color", "C");
  EXPECT_FALSE(console_.utf8());
  write_text(0, 0, 0x07, "\xc4\xdb\x82|END");  // ─ █ é
  const std::size_t from = mark();
  console_.refresh();
  ASSERT_TRUE(wait_for("END", from));
  const std::string out = output_since(from);
  for (const char c : out) EXPECT_LT(static_cast<unsigned char>(c), 0x80) << out;
  EXPECT_NE(out.find("\x1b(0"), std::string::npos);  // the line-drawing set
  EXPECT_NE(out.find("e|END"), std::string::npos);
}

TEST_F(TerminalOverPty, KeysArriveAsPcKeystrokes) {
  open_console();
  struct Case {
    std::string bytes;
    // ch is the code page 437 character, or 0xE0 or 0 for an extended key, which scan then
    // identifies. The accented letter comes with scan 0.
    int ch, scan;
  };
  const Case cases[] = {
      {"\x1b[A", 0xE0, 0x48}, {"\x1bOB", 0xE0, 0x50},
      {"\x1b[21~", 0, 0x44},  {"\x13", 0x13, 0x1F},  // Ctrl+S: a key, not a frozen screen
      {"\x11", 0x11, 0x10},                          // Ctrl+Q
      {"\r", 13, 0x1C},       {"\x7f", 8, 0x0E},
      {"\xc3\xa9", 0x82, 0},  {"\x1b", 27, 0x01},  // a lone Escape, after the delay
  };
  for (const Case& c : cases) {
    // Each key is read before the next is sent, so the bytes of two cases cannot run together into
    // one sequence.
    send(c.bytes);
    KeyStroke key;
    ASSERT_TRUE(console_.key_read(key));
    EXPECT_EQ(key.ch, c.ch) << c.bytes;
    EXPECT_EQ(key.scan, c.scan) << c.bytes;
  }
  // Every case must give exactly one keystroke: bytes left over from a sequence would show up here
  // as another key.
  EXPECT_FALSE(console_.key_peek());
}

TEST_F(TerminalOverPty, TerminalModesWhileOpenAndRestoredAfter) {
  // The modes belong to the terminal device, so reading them through the slave shows what the
  // console changed on it.
  termios before{};
  ASSERT_EQ(tcgetattr(slave_, &before), 0);
  open_console();
  termios during{};
  ASSERT_EQ(tcgetattr(slave_, &during), 0);
  // Without line mode and echo, keys arrive one by one and leave no trace on the screen.
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u);
  EXPECT_NE(during.c_lflag & ISIG, 0u);  // Ctrl+C and Ctrl+Z still signal
  // With IXON off, Ctrl+S and Ctrl+Q reach the program; with ICRNL off, Enter stays 13 and does
  // not turn into 10.
  EXPECT_EQ(during.c_iflag & (IXON | ICRNL), 0u);
  // Shows a block cursor first, so that closing has a changed shape to put back.
  console_.set_cursor_type(CursorInfo{0, 7, 1, 0});
  console_.refresh();
  const std::size_t from = mark();
  console_.close();
  console_.close();  // twice is harmless
  ASSERT_TRUE(wait_for("\x1b[?1049l", from));
  const std::string out = output_since(from);
  EXPECT_NE(out.find("\x1b[0 q"), std::string::npos);  // the cursor's own shape back
  EXPECT_NE(out.find("\x1b[?1036l"), std::string::npos);
  termios after{};
  ASSERT_EQ(tcgetattr(slave_, &after), 0);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
}

// The reset that every test and every run of the web page starts from: a
// console left open gives the terminal back, and the next one can take it.
TEST_F(TerminalOverPty, ResetGivesTheTerminalBackFromAConsoleLeftOpen) {
  termios before{};
  ASSERT_EQ(tcgetattr(slave_, &before), 0);
  open_console();
  const std::size_t from = mark();
  // The reset is given no console, so it has to find the open one itself and mark it closed.
  reset_terminal_console();
  EXPECT_FALSE(console_.is_open());
  ASSERT_TRUE(wait_for("\x1b[?1049l", from));
  termios after{};
  ASSERT_EQ(tcgetattr(slave_, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  // Opened while console_ still exists as an object, so it was the reset, not a destructor, that
  // freed the terminal.
  TerminalConsole next;
  EXPECT_TRUE(next.open(slave_, slave_, "xterm-256color")) << next.failure();
  next.close();
}

TEST_F(TerminalOverPty, CursorFollowsTheRecordAndThePosition) {
  open_console();
  struct Case {
    CursorInfo info;
    const char* sequence;
  };
  const Case cases[] = {
      {{6, 7, 1, -1}, "\x1b[?25l"},  // hidden
      {{0, 7, 1, 0}, "\x1b[1 q"},    // block
      {{6, 7, 1, 0}, "\x1b[3 q"},    // line: underline
      {{0, 0, 1, 0}, "\x1b[0 q"},    // restore: the terminal's default
  };
  for (const Case& c : cases) {
    // A new mark for each round keeps an earlier sequence from counting. Neighbouring cases differ
    // in shape, so each refresh has a change to send.
    const std::size_t from = mark();
    console_.set_cursor_type(c.info);
    console_.refresh();
    EXPECT_TRUE(wait_for(c.sequence, from)) << c.sequence;
  }
  const std::size_t from = mark();
  console_.set_cursor_pos(12, 40);
  console_.refresh();
  // Positions count from 0 in the console and from 1 in the sequence: row 12, column 40 is sent as
  // 13;41.
  EXPECT_TRUE(wait_for("\x1b[13;41H", from));
  int row = 0, col = 0;
  console_.get_cursor_pos(row, col);
  EXPECT_EQ(row, 12);
  EXPECT_EQ(col, 40);
}

// A paste of 100 KB keeps 16 keys at most waiting and drops the rest, so the
// Escape typed after it answers at once.
TEST_F(TerminalOverPty, LongPasteLeavesEscapeAnsweringAtOnce) {
  open_console();
  std::atomic<bool> pasted = false;
  std::chrono::steady_clock::time_point pasted_at;
  // The paste comes from a thread of its own because a pseudo-terminal buffers far less than 100
  // KB: the writer gets on only while the loop below keeps reading.
  std::thread typist([&] {
    const std::string paste(100'000, 'p');
    for (std::size_t at = 0; at < paste.size();) {
      // A write may take only part of its block or fail; the position moves by what was taken and
      // the rest is tried again.
      const ssize_t n =
          ::write(master_, paste.data() + at, std::min<std::size_t>(1024, paste.size() - at));
      if (n > 0) at += static_cast<std::size_t>(n);
    }
    pasted_at = std::chrono::steady_clock::now();
    pasted = true;
    // The pause sets the Escape apart from the pasted text.
    std::this_thread::sleep_for(50ms);
    send("\x1b");
  });
  long keys = 0;
  KeyStroke key;
  while (console_.key_read(key) && key.ch != 27) {
    ++keys;
    // Draws something for each key, so the frame has changes while the paste is coming in. The
    // remainder keeps the column within 0 to 69.
    console_.write_chars_attr(&key.ch, 1, 2, static_cast<int>(keys % 70), 0x07);
  }
  const auto answered = std::chrono::steady_clock::now();
  typist.join();
  EXPECT_EQ(key.ch, 27);
  EXPECT_TRUE(pasted);
  // Fewer keys than were pasted shows that some were dropped. The time limit below includes the 50
  // ms pause; pasted_at is read only after the join, so it needs no lock.
  EXPECT_LT(keys, 100'000);
  EXPECT_LT(answered - pasted_at, 1s);
}

TEST_F(TerminalOverPty, SleepEndsWhenAKeyArrives) {
  open_console();
  std::thread typist([this] {
    std::this_thread::sleep_for(100ms);
    send("x");
  });
  const auto start = std::chrono::steady_clock::now();
  console_.sleep_ms(60'000);
  const auto slept = std::chrono::steady_clock::now() - start;
  typist.join();
  // The key comes after about 100 ms. The bound is wide enough for a slow machine, yet a sleep of
  // the full minute cannot meet it.
  EXPECT_LT(slept, 30s);
  // The key only ends the sleep; it stays waiting for the next read.
  EXPECT_TRUE(console_.key_peek());
}

TEST_F(TerminalOverPty, BeepRingsTheBellAndHoldsTheCaller) {
  open_console();
  set_sound_choice(SoundChoice::bell);  // by default a terminal window here gets a tone
  const std::size_t from = mark();
  const auto start = std::chrono::steady_clock::now();
  console_.beep(1500, 120);
  // Ringing a bell takes no time by itself, so the console has to hold the caller for the 120 ms
  // asked for.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 120ms);
  EXPECT_TRUE(wait_for("\x07", from));
  reset_tone();
}

TEST_F(TerminalOverPty, ResizeClipsAndRepaintsTheWholeGridWhenItGrows) {
  open_console();
  // Row 20, column 70 lies outside the small window of 10 rows by 30 columns set below, while row
  // 2, column 2 lies inside it.
  write_text(20, 70, 0x07, "ONDER");
  console_.refresh();
  ASSERT_TRUE(wait_for("ONDER", 0));
  winsize small{10, 30, 0, 0};
  ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &small), 0);
  // The kernel signals a resize to the terminal's foreground process group, which this process
  // need not belong to, so the test raises the signal itself.
  std::raise(SIGWINCH);
  write_text(2, 2, 0x07, "KLEIN");
  std::size_t from = mark();
  console_.refresh();
  ASSERT_TRUE(wait_for("KLEIN", from));
  EXPECT_EQ(console_.rows(), 25);  // the console keeps its size
  EXPECT_EQ(console_.cols(), 80);
  EXPECT_EQ(output_since(from).find("ONDER"), std::string::npos);  // clipped away
  winsize large{25, 80, 0, 0};
  ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &large), 0);
  std::raise(SIGWINCH);
  // Neither text is written again after this mark, so seeing both proves that the whole grid is
  // repainted from what the console kept, the clipped part included.
  from = mark();
  console_.refresh();
  EXPECT_TRUE(wait_for("ONDER", from));
  EXPECT_TRUE(wait_for("KLEIN", from));
}

// A window far larger than any screen is taken at most 1000 x 1000 cells:
// nothing beyond is made or drawn.
TEST(TerminalConsole, HugeWindowIsClampedBeforeAnythingIsMade) {
  int master = -1, slave = -1;
  winsize size{30000, 40000, 0, 0};
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
  std::atomic<bool> stop = false;
  std::atomic<long> received = 0;
  // Drains the master side all the while: a frame of up to a million cells is far more than a
  // pseudo-terminal buffers, and the console's writes would block without a reader.
  std::thread reader([&] {
    char buf[65536];
    while (!stop) {
      pollfd fd{master, POLLIN, 0};
      // The 20 ms limit lets the loop notice stop when no output comes.
      if (::poll(&fd, 1, 20) > 0) received += ::read(master, buf, sizeof buf);
    }
  });
  ::setenv("LC_ALL", "C.UTF-8", 1);
  TerminalConsole console;
  ASSERT_TRUE(console.open(slave, slave, "xterm-256color")) << console.failure();
  EXPECT_EQ(console.rows(), max_terminal_side);
  EXPECT_EQ(console.cols(), max_terminal_side);
  const std::uint8_t text[] = {'H', 'O', 'E', 'K'};
  // Columns 996 to 999 of row 999 are the last four cells of the clamped grid.
  console.write_chars_attr(text, 4, 999, 996, 0x07);
  console.refresh();
  // Growing the window while the console is open must not get round the limit either.
  winsize larger{65000, 65000, 0, 0};
  ASSERT_EQ(ioctl(master, TIOCSWINSZ, &larger), 0);
  std::raise(SIGWINCH);
  console.refresh();
  console.close();
  // Set only after close, which writes to the terminal too and needs the reader still running.
  stop = true;
  reader.join();
  EXPECT_GT(received.load(), 0);
  ::close(slave);
  ::close(master);
}

TEST(TerminalConsole, RefusesATerminalThatCannotPlaceItsCursor) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios before{};
  tcgetattr(slave, &before);
  TerminalConsole console;
  EXPECT_FALSE(console.open(slave, slave, "dumb"));
  // The whole message is compared, so a change of its wording has to be made here as well.
  EXPECT_EQ(console.failure(), "het terminaltype \"dumb\" kan de cursor niet plaatsen");
  termios after{};
  tcgetattr(slave, &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  ::close(slave);
  ::close(master);
}

// Terminal types that lack what the frame writer relies on, made with tic in a
// terminfo directory of the test's own: each is refused at open with a line
// that says what it cannot do, and the terminal's modes are left as they were.
TEST(TerminalConsole, RefusesATerminalWithoutWhatTheFrameWriterNeeds) {
  // Also becomes the current directory, which is where the relative name entries.src is written
  // and where tic finds it.
  ScratchDir dir;
  // Cursor placement and clearing, shared by the later cases so that each lacks just one thing:
  // the first has no clear, the second no sgr0, the third an smacs without its rmacs.
  const std::string cup = "cup=\\E[%i%p1%d;%p2%dH, clear=\\E[H\\E[2J, ";
  struct Case {
    const char* type;
    std::string capabilities;
    const char* failure;
  };
  const Case cases[] = {
      {"geen-wissen", "cup=\\E[%i%p1%d;%p2%dH, bold=\\E[1m, sgr0=\\E[m, ",
       "het terminaltype \"geen-wissen\" kan het scherm niet wissen"},
      {"geen-sgr0", cup + "bold=\\E[1m, rev=\\E[7m, ",
       "het terminaltype \"geen-sgr0\" kan zijn kleuren en letterstijlen niet uitzetten"},
      {"geen-rmacs", cup + "sgr0=\\E[m, smacs=\\E(0, acsc=qqxx, ",
       "het terminaltype \"geen-rmacs\" kan zijn lijntekens niet uitzetten"},
  };
  // One entry per case: the type's name, a description after the bar, the common size and then the
  // case's own capabilities, each field ended by a comma as tic expects.
  std::string source;
  for (const Case& c : cases)
    source += std::string(c.type) + "|a terminal for the test, am, cols#80, lines#24, " +
              c.capabilities + "\n";
  write_bytes("entries.src", std::vector<std::uint8_t>(source.begin(), source.end()));
  const std::string tic = "tic -o " + dir.path() + "/terminfo entries.src";
  ASSERT_EQ(std::system(tic.c_str()), 0) << source;
  ::setenv("TERMINFO", (dir.path() + "/terminfo").c_str(), 1);
  // TERMINFO must point at the new entries by now; otherwise the types would be unknown and
  // refused for a different reason.
  for (const Case& c : cases) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios before{};
    tcgetattr(slave, &before);
    TerminalConsole console;
    EXPECT_FALSE(console.open(slave, slave, c.type));
    EXPECT_EQ(console.failure(), c.failure);
    EXPECT_FALSE(console.is_open());
    termios after{};
    tcgetattr(slave, &after);
    EXPECT_EQ(after.c_lflag, before.c_lflag) << c.type;
    ::close(slave);
    ::close(master);
  }
  ::unsetenv("TERMINFO");
}

TEST(TerminalConsole, RefusesWhatIsNotATerminal) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  TerminalConsole console;
  // The type named is a usual one, so the refusal has to come from the pipe ends not being
  // terminals.
  EXPECT_FALSE(console.open(pipe_fds[0], pipe_fds[1], "xterm-256color"));
  EXPECT_FALSE(console.failure().empty());
  EXPECT_FALSE(console.is_open());
  // Asking a console that never opened for a key must simply answer no.
  EXPECT_FALSE(console.key_peek());
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
}

TEST(TerminalConsole, RefusesAnUnknownTerminalType) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios before{};
  tcgetattr(slave, &before);
  TerminalConsole console;
  EXPECT_FALSE(console.open(slave, slave, "geen-bestaand-type"));
  // Only the type's name is looked for, so the rest of this message may be reworded freely.
  EXPECT_NE(console.failure().find("geen-bestaand-type"), std::string::npos);
  termios after{};
  tcgetattr(slave, &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  ::close(slave);
  ::close(master);
}

}  // namespace
}  // namespace vornakel
