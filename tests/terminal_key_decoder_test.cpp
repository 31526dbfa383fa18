#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console/terminal/key_decoder.h"

namespace vornakel {
namespace {

using Keys = std::vector<std::pair<int, int>>;  // (character code, scan code)

// Everything that `bytes`, arriving at once, gives once the wait has run out.
Keys decode_all(const std::string& bytes, KeyDecoder& decoder) {
  decoder.feed(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), 0);
  decoder.expire(1'000'000);
  Keys keys;
  while (decoder.has_key()) {
    const KeyStroke k = decoder.take();
    keys.emplace_back(k.ch, k.scan);
  }
  return keys;
}

Keys decode_all(const std::string& bytes) {
  KeyDecoder decoder;
  return decode_all(bytes, decoder);
}

constexpr int grey = 0xE0;

struct Case {
  const char* what;
  std::string bytes;
  Keys keys;
};

// The keys the game and its line editor use, as each terminal family sends
// them in normal and in application cursor-key mode.
TEST(KeyDecoder, GameKeysFromEveryTerminal) {
  const Case cases[] = {
      {"Up, normal mode", "\x1b[A", {{grey, 0x48}}},
      {"Up, application mode", "\x1bOA", {{grey, 0x48}}},
      {"Down", "\x1b[B", {{grey, 0x50}}},
      {"Down, application mode", "\x1bOB", {{grey, 0x50}}},
      {"Left", "\x1b[D", {{grey, 0x4B}}},
      {"Left, application mode", "\x1bOD", {{grey, 0x4B}}},
      {"Right", "\x1b[C", {{grey, 0x4D}}},
      {"Right, application mode", "\x1bOC", {{grey, 0x4D}}},
      {"Home, xterm", "\x1b[H", {{grey, 0x47}}},
      {"Home, xterm application", "\x1bOH", {{grey, 0x47}}},
      {"Home, tmux/screen/Linux", "\x1b[1~", {{grey, 0x47}}},
      {"Home, rxvt", "\x1b[7~", {{grey, 0x47}}},
      {"End, xterm", "\x1b[F", {{grey, 0x4F}}},
      {"End, xterm application", "\x1bOF", {{grey, 0x4F}}},
      {"End, tmux/screen/Linux", "\x1b[4~", {{grey, 0x4F}}},
      {"End, rxvt", "\x1b[8~", {{grey, 0x4F}}},
      {"Insert", "\x1b[2~", {{grey, 0x52}}},
      {"Delete", "\x1b[3~", {{grey, 0x53}}},
      {"Page Up", "\x1b[5~", {{grey, 0x49}}},
      {"Page Down", "\x1b[6~", {{grey, 0x51}}},
      {"F1, xterm", "\x1bOP", {{0, 0x3B}}},
      {"F1, rxvt", "\x1b[11~", {{0, 0x3B}}},
      {"F1, Linux console", "\x1b[[A", {{0, 0x3B}}},
      {"F4, xterm", "\x1bOS", {{0, 0x3E}}},
      {"F5, xterm", "\x1b[15~", {{0, 0x3F}}},
      {"F5, Linux console", "\x1b[[E", {{0, 0x3F}}},
      {"F6", "\x1b[17~", {{0, 0x40}}},
      {"F9", "\x1b[20~", {{0, 0x43}}},
      {"F10", "\x1b[21~", {{0, 0x44}}},
      {"F11", "\x1b[23~", {{0, 0x85}}},
      {"F12", "\x1b[24~", {{0, 0x86}}},
      {"Ctrl+Delete, xterm", "\x1b[3;5~", {{grey, 0x93}}},
      {"Ctrl+Delete, rxvt", "\x1b[3^", {{grey, 0x93}}},
      {"Alt+Left, xterm", "\x1b[1;3D", {{0, 0x9B}}},
      {"Alt+Left, rxvt", "\x1b\x1b[D", {{0, 0x9B}}},
      {"Alt+Left, rxvt application", "\x1b\x1bOD", {{0, 0x9B}}},
      {"Alt+Right, xterm", "\x1b[1;3C", {{0, 0x9D}}},
      {"Alt+Right, rxvt", "\x1b\x1b[C", {{0, 0x9D}}},
      {"Ctrl+Left, xterm", "\x1b[1;5D", {{grey, 0x73}}},
      {"Ctrl+Left, rxvt", "\x1bOd", {{grey, 0x73}}},
      {"Ctrl+Left, old xterm", "\x1b[5D", {{grey, 0x73}}},
      {"Ctrl+Right, xterm", "\x1b[1;5C", {{grey, 0x74}}},
      {"Ctrl+Right, rxvt", "\x1bOc", {{grey, 0x74}}},
      {"Shift+Left, rxvt", "\x1b[d", {{grey, 0x4B}}},
      {"Shift+Delete, rxvt", "\x1b[3$", {{grey, 0x53}}},
      {"Shift+F1, xterm", "\x1b[1;2P", {{0, 0x54}}},
      {"Ctrl+F10", "\x1b[21;5~", {{0, 0x67}}},
      {"Alt+F12", "\x1b[24;3~", {{0, 0x8C}}},
      {"Shift+Tab", "\x1b[Z", {{0, 0x0F}}},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_all(c.bytes), c.keys) << c.what;
}

TEST(KeyDecoder, SingleBytes) {
  const Case cases[] = {
      {"Enter as CR", "\r", {{13, 0x1C}}},
      {"Enter as LF (tmux keypad Enter)", "\n", {{13, 0x1C}}},
      {"keypad Enter, application mode", "\x1bOM", {{13, grey}}},
      {"Backspace as DEL", "\x7f", {{8, 0x0E}}},
      {"Backspace as ^H", "\b", {{8, 0x0E}}},
      {"Tab", "\t", {{9, 0x0F}}},
      {"letters and digits with their scan codes",
       "aZ1 ",
       {{'a', 0x1E}, {'Z', 0x2C}, {'1', 0x02}, {' ', 0x39}}},
      {"Ctrl+S and Ctrl+Q are keys", "\x13\x11", {{0x13, 0x1F}, {0x11, 0x10}}},
      {"Ctrl+C", "\x03", {{0x03, 0x2E}}},
      {"keypad digit, application mode", "\x1bOq", {{'1', 0x4F}}},
      {"Alt+x", "\x1bx", {{0, 0x2D}}},
      {"Alt+X", "\x1bX", {{0, 0x2D}}},
      {"Alt+1",
       "\x1b"
       "1",
       {{0, 0x78}}},
      {"Alt+0",
       "\x1b"
       "0",
       {{0, 0x81}}},
      {"Alt+Backspace", "\x1b\x7f", {{0, 0x0E}}},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_all(c.bytes), c.keys) << c.what;
}

// A sequence the table does not know is taken whole and gives nothing, so it
// never arrives as typed letters; what follows it is read as usual.
TEST(KeyDecoder, UnknownSequencesAreConsumedWhole) {
  const Case cases[] = {
      {"unknown CSI with modifiers", "\x1b[1;7Xq", {{'q', 0x10}}},
      {"private-mode report", "\x1b[?2026;2$yq", {{'q', 0x10}}},
      {"cursor position report", "\x1b[12;40Rq", {{'q', 0x10}}},
      {"CSI with intermediates", "\x1b[2 qq", {{'q', 0x10}}},
      {"unknown tilde key", "\x1b[99~q", {{'q', 0x10}}},
      {"unknown SS3", "\x1bO~q", {{'q', 0x10}}},
      {"Linux console unknown F-key form", "\x1b[[Zq", {{'q', 0x10}}},
      {"OSC report ended by BEL", "\x1b]11;rgb:0000/0000/0000\x07q", {{'q', 0x10}}},
      {"OSC report ended by ST", "\x1b]11;rgb:0\x1b\\q", {{'q', 0x10}}},
      {"a new ESC breaks a sequence off", "\x1b[12\x1b[A", {{grey, 0x48}}},
      {"several keys in one read",
       "\x1b[A\x1b[B\x1bOPx",
       {{grey, 0x48}, {grey, 0x50}, {0, 0x3B}, {'x', 0x2D}}},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_all(c.bytes), c.keys) << c.what;
}

// Malformed sequences, which no terminal sends but a hostile or broken one
// might: each vanishes whole, alone or between keys. A CSI ends at its final
// byte (0x40 to 0x7E) whatever parameter and intermediate bytes come before it
// and in whatever order, an SS3 at its next byte, a string (OSC, DCS, APC) at
// BEL or ESC \, or at an ESC that begins something else.
TEST(KeyDecoder, MalformedSequencesVanishWhole) {
  const std::string long_params(200, '1');
  const std::string long_string(1000, 'a');
  const Case cases[] = {
      {"CSI with a parameter after an intermediate", "\x1b[35;-1;5M", {}},
      {"the same between keys", "a\x1b[35;-1;5Mb", {{'a', 0x1E}, {'b', 0x30}}},
      {"CSI with private markers anywhere", "\x1b[=5;?1<2hq", {{'q', 0x10}}},
      {"CSI with intermediates then parameters", "\x1b[1 !2;3pq", {{'q', 0x10}}},
      {"CSI with 200 parameter bytes", "\x1b[" + long_params + "Mq", {{'q', 0x10}}},
      {"CSI with 200 parameter bytes between keys",
       "a\x1b[" + long_params + ";5Mb",
       {{'a', 0x1E}, {'b', 0x30}}},
      // '<' opens an SGR mouse report, and 'a' is a final byte: the sequence
      // ends there, and what follows it is typed as the grammar has it.
      {"SGR report broken by a letter: its final byte", "\x1b[<aq", {{'q', 0x10}}},
      {"SS3 with a symbol", "\x1bO!q", {{'q', 0x10}}},
      {"SS3 with a digit past its modifier", "\x1bO123456789q", {{'q', 0x10}}},
      {"SS3 with a modifier and a symbol, between keys", "a\x1bO5;3!b", {{'a', 0x1E}, {'b', 0x30}}},
      {"SS3 broken off by Enter", "\x1bO\rq", {{13, 0x1C}, {'q', 0x10}}},
      {"OSC broken off by a key's ESC", "\x1b]0;title\x1b[Aq", {{grey, 0x48}, {'q', 0x10}}},
      {"OSC of 1000 bytes", "\x1b]0;" + long_string + "\x07q", {{'q', 0x10}}},
      {"OSC of 1000 bytes ended by ST", "\x1b]0;" + long_string + "\x1b\\q", {{'q', 0x10}}},
      {"DCS ended by ST", "a\x1bP1$r0m\x1b\\b", {{'a', 0x1E}, {'b', 0x30}}},
      {"APC ended by ST", "\x1b_xyz\x1b\\q", {{'q', 0x10}}},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_all(c.bytes), c.keys) << c.what;
}

TEST(KeyDecoder, TypedUtf8BecomesCodePage437) {
  const Case cases[] = {
      {"e acute", "\xC3\xA9", {{0x82, 0}}},
      {"sharp s", "\xC3\x9F", {{0xE1, 0}}},
      {"beta, an alternate for 0xE1", "\xCE\xB2", {{0xE1, 0}}},
      {"full block", "\xE2\x96\x88", {{219, 0}}},
      // The pictures of the control codes would arrive as Ctrl+A, Escape, ...:
      // typing one must not end a game, so they are dropped.
      {"smiling face (code 1): dropped",
       "\xE2\x98\xBA"
       "a",
       {{'a', 0x1E}}},
      {"left arrow (code 27, Escape): dropped",
       "\xE2\x86\x90"
       "a",
       {{'a', 0x1E}}},
      {"house (code 127, Backspace): dropped",
       "\xE2\x8C\x82"
       "a",
       {{'a', 0x1E}}},
      {"euro sign: not in the code page, dropped",
       "\xE2\x82\xAC"
       "a",
       {{'a', 0x1E}}},
      {"emoji: dropped",
       "\xF0\x9F\x98\x80"
       "a",
       {{'a', 0x1E}}},
      {"C1 control: dropped",
       "\xC2\x85"
       "a",
       {{'a', 0x1E}}},
      {"stray continuation byte: dropped",
       "\x80"
       "a",
       {{'a', 0x1E}}},
      {"overlong form: dropped",
       "\xC0\xAF"
       "a",
       {{'a', 0x1E}}},
      {"surrogate: dropped",
       "\xED\xA0\x80"
       "a",
       {{'a', 0x1E}}},
      {"broken character: the bad byte is read anew",
       "\xC3"
       "\xC3\xA9",
       {{0x82, 0}}},
      {"truncated character at the end: dropped", "a\xE2\x96", {{'a', 0x1E}}},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_all(c.bytes), c.keys) << c.what;
}

TEST(KeyDecoder, SingleByteLocaleUsesItsCharacterSet) {
  KeyDecoder decoder;
  std::array<char32_t, 128> latin1{};
  for (int b = 0xA0; b < 0x100; ++b)
    latin1[static_cast<std::size_t>(b - 0x80)] = static_cast<char32_t>(b);
  decoder.set_single_byte_charset(latin1);
  EXPECT_EQ(decode_all("\xE9\x80x", decoder), (Keys{{0x82, 0}, {'x', 0x2D}}));
}

// The wait for the rest of a sequence, with an explicit clock (microseconds).
class KeyDecoderTiming : public ::testing::Test {
 protected:
  void feed(const std::string& bytes, long long at_ms) {
    decoder.feed(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), at_ms * 1000);
  }
  KeyDecoder decoder{25};
};

TEST_F(KeyDecoderTiming, LoneEscapeComesAfterTheDelay) {
  feed("\x1b", 100);
  EXPECT_FALSE(decoder.has_key());
  EXPECT_EQ(decoder.deadline_us(), 125'000);
  decoder.expire(124'999);
  EXPECT_FALSE(decoder.has_key());
  decoder.expire(125'000);
  ASSERT_TRUE(decoder.has_key());
  const KeyStroke k = decoder.take();
  EXPECT_EQ(k.ch, 27);
  EXPECT_EQ(k.scan, 0x01);
  EXPECT_EQ(decoder.deadline_us(), -1);
}

TEST_F(KeyDecoderTiming, SequenceSplitAcrossReadsIsOneKey) {
  feed("\x1b", 0);
  feed("[", 10);
  decoder.expire(30'000);  // 20 ms after the last byte: still waiting
  EXPECT_FALSE(decoder.has_key());
  feed("D", 30);
  ASSERT_TRUE(decoder.has_key());
  EXPECT_EQ(decoder.take().scan, 0x4B);
  EXPECT_FALSE(decoder.has_key());
}

TEST_F(KeyDecoderTiming, EscapeThenLateKeyAreTwoKeys) {
  feed("\x1b", 0);
  decoder.expire(25'000);
  feed("[", 40);  // after the delay: a plain '['
  ASSERT_TRUE(decoder.has_key());
  EXPECT_EQ(decoder.take().ch, 27);
  ASSERT_TRUE(decoder.has_key());
  EXPECT_EQ(decoder.take().ch, '[');
}

TEST_F(KeyDecoderTiming, UnfinishedSequenceIsDroppedAtTheDelay) {
  feed("\x1b[1;", 0);
  decoder.expire(25'000);
  EXPECT_FALSE(decoder.has_key());
  EXPECT_EQ(decoder.deadline_us(), -1);
  feed("x", 30);
  ASSERT_TRUE(decoder.has_key());
  EXPECT_EQ(decoder.take().ch, 'x');
}

TEST_F(KeyDecoderTiming, AltBracketWhenNothingFollows) {
  feed("\x1b[", 0);
  decoder.expire(25'000);
  ASSERT_TRUE(decoder.has_key());
  const KeyStroke k = decoder.take();
  EXPECT_EQ(k.ch, 0);
  EXPECT_EQ(k.scan, 0x1A);
}

// A malformed or overlong sequence whose bytes come in several reads (within
// the delay of each other) vanishes whole too; what comes after a pause longer
// than the delay is typed, so a sequence cut off never eats the player's keys.
TEST_F(KeyDecoderTiming, MalformedSequencesAcrossReadsVanishWhole) {
  struct Piece {
    const char* bytes;
    long long at_ms;
  };
  struct Across {
    const char* what;
    std::vector<std::string> pieces;  // fed 5 ms apart
    std::string want;                 // the characters typed
  };
  const std::string digits(100, '7');
  const std::string letters(600, 'z');
  const Across cases[] = {
      {"malformed CSI", {"a\x1b[35;", "-1;", "5M", "b"}, "ab"},
      {"overlong CSI", {"\x1b[" + digits, digits, ";5", "Mq"}, "q"},
      {"SS3 and its byte", {"\x1bO", "!", "q"}, "q"},
      {"OSC", {"\x1b]0;ti", "tle", "\x07q"}, "q"},
      {"OSC split in its terminator", {"\x1b]0;title\x1b", "\\q"}, "q"},
      {"overlong OSC", {"\x1b]0;" + letters, letters, "\x1b", "\\q"}, "q"},
  };
  for (const Across& c : cases) {
    decoder = KeyDecoder(25);
    long long at = 0;
    for (const std::string& piece : c.pieces) feed(piece, at += 5);
    decoder.expire((at + 100) * 1000);
    std::string typed;
    while (decoder.has_key()) typed += static_cast<char>(decoder.take().ch);
    EXPECT_EQ(typed, c.want) << c.what;
  }
  // The rest of an overlong sequence must come at once: after a pause it is typed.
  decoder = KeyDecoder(25);
  feed("\x1b[" + digits, 0);
  feed("12x", 100);
  std::string typed;
  while (decoder.has_key()) typed += static_cast<char>(decoder.take().ch);
  EXPECT_EQ(typed, "12x");
}

// Sixteen keys wait at most, as in the console's own keyboard buffer; what
// comes while it is full is dropped, and taking a key makes room again.
TEST(KeyDecoder, TypeAheadKeepsSixteenKeysAndDropsTheRest) {
  KeyDecoder decoder;
  const std::string paste(100'000, 'x');
  decoder.feed(reinterpret_cast<const std::uint8_t*>(paste.data()), paste.size(), 0);
  int waiting = 0;
  while (decoder.has_key() && waiting < 100) {
    decoder.take();
    ++waiting;
  }
  EXPECT_EQ(waiting, 16);
  // Full again, then Escape: it is dropped too; after one key is taken it fits.
  decoder.feed(reinterpret_cast<const std::uint8_t*>(paste.data()), 16, 1000);
  const std::uint8_t escape_arrow[] = {0x1b, '[', 'D'};
  decoder.feed(escape_arrow, sizeof escape_arrow, 2000);
  decoder.take();
  decoder.feed(escape_arrow, sizeof escape_arrow, 3000);
  std::vector<KeyStroke> rest;
  while (decoder.has_key()) rest.push_back(decoder.take());
  ASSERT_EQ(rest.size(), 16u);
  EXPECT_EQ(rest.back().scan, 0x4B);  // the second Left, not the first
  EXPECT_EQ(rest[14].ch, 'x');
}

TEST(KeyDecoder, EscapeDelayFromTheEnvironmentValue) {
  EXPECT_EQ(escape_delay_from(nullptr), 25);
  EXPECT_EQ(escape_delay_from(""), 25);
  EXPECT_EQ(escape_delay_from("100"), 100);
  EXPECT_EQ(escape_delay_from("0"), 0);
  EXPECT_EQ(escape_delay_from("abc"), 25);
  EXPECT_EQ(escape_delay_from("-5"), 25);
}

}  // namespace
}  // namespace vornakel
