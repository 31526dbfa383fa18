// Fuzz target: arbitrary bytes as vornakel.top (or a table that keeps every
// rule, built from the bytes), then up to four results recorded into it, each
// with its own open, record and close as a game's end does. After every save
// the file is read back from outside and must be one whole table of 682 bytes
// with 0 to 20 rows, the player's row in it, and no temporary file left. A
// table that kept every rule before must keep them after.
//
// Input: flags (bit 0 build a rule-keeping table, bit 1 no file at all, bits 2
// and 3 the number of results less one), then each result (a length byte, that
// many name bytes, a 32-bit score), then the file's bytes or the table's makings.

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "score_file_check.h"
#include "scores/score_table.h"
#include "scratch_place.h"

namespace vornakel {
namespace {

constexpr char file_name[] = "vornakel.top";
constexpr char lock_name[] = "vornakel.top.lock";

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "score_file_fuzz: %s\n", what.c_str());
  std::abort();
}

void put_le32(std::vector<std::uint8_t>& bytes, std::size_t at, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// A table that keeps every rule: unique upper-case names, 1 to 10 games, bests
// falling down the table; every byte that carries no meaning comes from the input.
std::vector<std::uint8_t> rule_keeping_table(FuzzInput& in) {
  std::vector<std::uint8_t> bytes(checked_file_size);
  for (std::uint8_t& b : bytes) b = in.byte();
  const int rows = in.byte() % (checked_rows + 1);
  bytes[0] = static_cast<std::uint8_t>(rows);
  bytes[1] = 0;
  std::int64_t best = static_cast<std::int32_t>(in.u32());
  std::vector<std::string> names;
  for (int r = 0; r < rows; ++r) {
    if (r > 0) best = std::max<std::int64_t>(INT32_MIN, best - in.byte() * (1 + in.byte()));
    put_le32(bytes, 2 + 4 * r, static_cast<std::int32_t>(best));
    put_le32(bytes, 82 + 4 * r, static_cast<std::int32_t>(in.u32()));
    put_le32(bytes, 162 + 4 * r, 1 + in.byte() % 10);
    std::string name;
    const int length = in.byte() % checked_name_bytes;
    for (int i = 0; i < length; ++i) {
      char c = upper(static_cast<char>(in.byte()));
      if (c == '\0') c = 'Z';
      name.push_back(c);
    }
    // A first byte of 0x80 to 0x93 marks the rows renamed below, one each.
    if (!name.empty() && static_cast<std::uint8_t>(name[0]) >= 0x80 &&
        static_cast<std::uint8_t>(name[0]) < 0x80 + checked_rows)
      name[0] = 'X';
    if (std::find(names.begin(), names.end(), name) != names.end())
      name = std::string(1, static_cast<char>(0x80 + r)) + name.substr(0, checked_name_bytes - 2);
    names.push_back(name);
    std::memcpy(bytes.data() + 242 + checked_name_bytes * r, name.c_str(), name.size() + 1);
  }
  return bytes;
}

void write_file(const std::vector<std::uint8_t>& bytes) {
  std::FILE* f = std::fopen(file_name, "wb");
  if (f == nullptr) fail("cannot write the input file");
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
    fail("cannot write the input file");
  std::fclose(f);
}

// The table as the game reads it: a file shorter than a table is an empty one,
// the row count is held to 0 to 20 and a name to 21 characters.
CheckedTable as_loaded(const std::vector<std::uint8_t>& bytes) {
  CheckedTable table;
  if (bytes.size() < checked_file_size) return table;
  checked_decode(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + checked_file_size),
                 table);
  table.row_count = std::clamp(table.row_count, 0, checked_rows);
  for (CheckedRow& row : table.rows) row.name = row.name.substr(0, checked_name_bytes - 1);
  return table;
}

struct Result {
  std::string name;     // as the player typed it, up to 255 bytes
  std::int32_t points;  // the game's score
};

void check_one_record(const Result& result, bool rules_kept) {
  const std::vector<std::uint8_t> before_bytes = checked_read_file(file_name);
  const CheckedTable before = as_loaded(before_bytes);

  char name[256] = {};
  std::memcpy(name, result.name.data(), result.name.size());
  score_table_open("vornakel");
  score_table_record(name, result.points);
  score_table_close();

  std::string key = std::string(name, strnlen(name, sizeof name)).substr(0, checked_name_bytes - 1);
  std::string wanted = result.name.substr(0, std::min(result.name.find('\0'), result.name.size()));
  wanted = wanted.substr(0, checked_name_bytes - 1);
  for (char& c : wanted) c = upper(c);
  if (key != wanted) fail("the caller's name came back as \"" + key + "\", not \"" + wanted + "\"");

  for (const std::string& entry : scratch_entries())
    if (entry != file_name && entry != lock_name) fail("left behind: " + entry);

  CheckedTable after;
  const std::string size_fault = checked_decode(checked_read_file(file_name), after);
  if (!size_fault.empty()) fail(size_fault);
  const std::string fault = checked_table_fault(after, !rules_kept);
  if (!fault.empty())
    fail("after recording \"" + key + "\" " + std::to_string(result.points) + ": " + fault);

  bool known = false;
  for (int r = 0; r < before.row_count; ++r) known = known || before.rows[r].name == key;
  const bool full = before.row_count == checked_rows;
  const bool stays_out = !known && full && result.points <= before.rows[checked_rows - 1].best;
  bool present = false;
  for (int r = 0; r < after.row_count; ++r) {
    const CheckedRow& row = after.rows[r];
    present = present ||
              (row.name == key && row.best >= result.points && row.games >= 1 && row.games <= 10);
  }
  if (present == stays_out)
    fail("\"" + key + "\" " + std::to_string(result.points) +
         (stays_out ? " entered a full table it does not beat" : " has no row of its own"));
}

}  // namespace
}  // namespace vornakel

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vornakel::scratch_make("score-fuzz", argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vornakel;
  const ScratchVisit inside;
  FuzzInput in(data, size);
  const std::uint8_t flags = in.byte();
  const bool build_table = (flags & 1) != 0;
  const bool no_file = (flags & 2) != 0;
  std::vector<Result> results((flags >> 2 & 3) + 1);
  for (Result& result : results) {
    const int length = in.byte() % 32;
    for (int i = 0; i < length; ++i) result.name.push_back(static_cast<char>(in.byte()));
    result.points = static_cast<std::int32_t>(in.u32());
  }

  unlink(file_name);
  if (!no_file) {
    if (build_table) {
      write_file(rule_keeping_table(in));
      const std::string fault = checked_score_file_fault(file_name);
      if (!fault.empty()) fail("the built table breaks a rule itself: " + fault);
    } else {
      write_file(std::vector<std::uint8_t>(in.rest(), in.rest() + in.left()));
    }
  }
  for (const Result& result : results) check_one_record(result, build_table || no_file);
  return 0;
}
