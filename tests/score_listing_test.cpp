// `vornakel --scores` of a table whose names hold every control byte (0 to 31,
// 127 and 128 to 159, the C1 range): each name shows as the game's table shows
// it, through the code page (UTF-8: the glyphs; another locale: ASCII
// stand-ins), and no control byte reaches the output, so nobody who lists a
// table can have their terminal retitled, cleared or reset, or lines forged.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console/code_page.h"
#include "support/child_process.h"
#include "support/score_tables.h"
#include "support/scratch_dir.h"

namespace vornakel {
namespace {

const std::string game = VORNAKEL_BINARY;

// What `vornakel --scores` prints in the current directory under `locale`,
// its errors too.
std::string scores_output(const std::string& locale) {
  ChildRun run;
  run.args = {game, "--scores"};
  run.env = {{"VORNAKEL_TOP", std::nullopt}, {"LANG", ""}, {"LC_CTYPE", ""}, {"LC_ALL", locale}};
  run.errors_to_output = true;
  return run_child(run).out;
}

// The output's lines, each decoded from UTF-8 into its characters (an invalid
// sequence gives U+FFFD).
std::vector<std::u32string> decoded_lines(const std::string& out) {
  std::vector<std::u32string> lines(1);
  for (std::size_t i = 0; i < out.size();) {
    const auto b = static_cast<std::uint8_t>(out[i]);
    const int length = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
    if (length == 0 || i + static_cast<std::size_t>(length) > out.size()) {
      lines.back() += U'\uFFFD';
      ++i;
      continue;
    }
    char32_t c = length == 1 ? b : b & (0x7F >> length);
    for (int k = 1; k < length; ++k) c = c << 6 | (static_cast<std::uint8_t>(out[i + k]) & 0x3F);
    i += static_cast<std::size_t>(length);
    if (c == U'\n')
      lines.emplace_back();
    else
      lines.back() += c;
  }
  if (lines.back().empty()) lines.pop_back();
  return lines;
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

TEST(ScoreListing, NoControlByteOfANameReachesTheOutput) {
  ScratchDir dir;
  // Every control byte, 21 to a name; one name that hides more behind its zero byte.
  std::vector<std::uint8_t> controls;
  for (int b = 1; b < 32; ++b) controls.push_back(static_cast<std::uint8_t>(b));
  controls.push_back(127);
  for (int b = 128; b < 160; ++b) controls.push_back(static_cast<std::uint8_t>(b));
  std::vector<std::string> names;
  for (std::size_t at = 0; at < controls.size(); at += 21)
    names.emplace_back(controls.begin() + static_cast<long>(at),
                       controls.begin() + static_cast<long>(std::min(at + 21, controls.size())));
  names.push_back(
      "\x1b]0;X\x07\x1b"
      "c\r\n\x08\x9b"
      "2J");
  write_bytes("vornakel.top", table_of(names));
  std::vector<std::uint8_t> hidden = table_of({"A"});
  const std::string behind = std::string("B\0\x1b[2J", 6);
  std::copy(behind.begin(), behind.end(), hidden.begin() + 242);
  const std::size_t rows = names.size();

  for (const std::string locale : {"C.UTF-8", "C"}) {
    SCOPED_TRACE(locale);
    const std::string out = scores_output(locale);
    const std::vector<std::u32string> lines = decoded_lines(out);
    ASSERT_EQ(lines.size(), rows + 1) << out;  // the heading and one line a row
    for (std::size_t i = 0; i < lines.size(); ++i) {
      for (const char32_t c : lines[i])
        EXPECT_FALSE(is_control(c)) << "line " << i << ": U+" << std::hex << static_cast<int>(c);
      EXPECT_EQ(lines[i].find(U'\uFFFD'), std::u32string::npos) << "line " << i;
      if (i > 0) {
        EXPECT_EQ(lines[i].size(), 46u) << "line " << i;  // the name's column kept
      }
    }
    if (locale == "C") {
      for (const char c : out) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c <= 0x7E)) << int(c);
    } else {
      // The first name as the game's table shows it: the code page's glyphs.
      std::string glyphs;
      for (int b = 1; b <= 21; ++b) glyphs += cp437_to_utf8(static_cast<std::uint8_t>(b));
      EXPECT_NE(out.find("  1  " + glyphs + " "), std::string::npos) << out;
    }
  }

  // A name ends at its zero byte: what stands behind it never shows.
  write_bytes("vornakel.top", hidden);
  const std::string out = scores_output("C.UTF-8");
  EXPECT_NE(out.find("  1  B                      "), std::string::npos) << out;
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
}

}  // namespace
}  // namespace vornakel
