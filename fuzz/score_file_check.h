#pragma once
// The score file read from outside, the way another program would: the bytes
// of vornakel.top decoded field by field (little-endian, no gaps) without the
// score module's own decoder, and the rules every saved table keeps.
// Shared by the fuzz targets, the soak test and the crash-safety test.

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "harness_coverage.h"

VORNAKEL_UNCOVERED_BEGIN
namespace vornakel {

constexpr std::size_t checked_file_size = 682;  // bytes of a whole table
constexpr int checked_rows = 20;                // rows of a whole table
constexpr int checked_name_bytes = 22;          // bytes of a stored name field

// One row of a table as its bytes say.
struct CheckedRow {
  std::int32_t best = 0;     // offset 2 + 4 r
  std::int32_t average = 0;  // offset 82 + 4 r
  std::int32_t games = 0;    // offset 162 + 4 r
  std::string name;          // offset 242 + 22 r, up to its zero byte (all 22 bytes without one)
  bool name_ended = false;   // a zero byte within the 22
};

// A table as its bytes say.
struct CheckedTable {
  std::int32_t row_count = 0;  // offset 0, signed 16-bit
  CheckedRow rows[checked_rows];
};

// The whole file `path`; `exists` false when it cannot be opened.
inline std::vector<std::uint8_t> checked_read_file(const std::string& path,
                                                   bool* exists = nullptr) {
  std::vector<std::uint8_t> bytes;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (exists != nullptr) *exists = f != nullptr;
  if (f == nullptr) return bytes;
  std::uint8_t buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
    bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(f);
  return bytes;
}

inline std::int32_t checked_le16(const std::uint8_t* p) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

inline std::int32_t checked_le32(const std::uint8_t* p) {
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
      (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24));
}

// Decodes a table of exactly 682 bytes; any other size gives a fault text.
inline std::string checked_decode(const std::vector<std::uint8_t>& bytes, CheckedTable& table) {
  if (bytes.size() != checked_file_size)
    return "the score file holds " + std::to_string(bytes.size()) + " bytes, not 682";
  const std::uint8_t* b = bytes.data();
  table.row_count = checked_le16(b);
  for (int r = 0; r < checked_rows; ++r) {
    CheckedRow& row = table.rows[r];
    row.best = checked_le32(b + 2 + 4 * r);
    row.average = checked_le32(b + 82 + 4 * r);
    row.games = checked_le32(b + 162 + 4 * r);
    const std::uint8_t* name = b + 242 + checked_name_bytes * r;
    row.name.clear();
    row.name_ended = false;
    for (int i = 0; i < checked_name_bytes; ++i) {
      if (name[i] == 0) {
        row.name_ended = true;
        break;
      }
      row.name.push_back(static_cast<char>(name[i]));
    }
  }
  return {};
}

// The first rule the table breaks, or "" when it keeps them all: 0 to 20 rows in
// use; in every row in use a name ended within 21 characters, without a to z,
// unlike every other row's, and 1 to 10 games; no best above the best of the row
// above it. With `row_count_only`, only the row count is checked.
inline std::string checked_table_fault(const CheckedTable& table, bool row_count_only = false) {
  if (table.row_count < 0 || table.row_count > checked_rows)
    return "row_count " + std::to_string(table.row_count) + " outside 0 to 20";
  if (row_count_only) return {};
  std::set<std::string> names;
  for (int r = 0; r < table.row_count; ++r) {
    const CheckedRow& row = table.rows[r];
    const std::string at = "row " + std::to_string(r + 1) + ": ";
    if (!row.name_ended || row.name.size() > checked_name_bytes - 1)
      return at + "name without its zero byte within 22 bytes";
    for (const char c : row.name)
      if (c >= 'a' && c <= 'z') return at + "name \"" + row.name + "\" holds a lower-case letter";
    if (!names.insert(row.name).second) return at + "name \"" + row.name + "\" stands twice";
    if (row.games < 1 || row.games > 10) return at + "games " + std::to_string(row.games);
    if (r > 0 && row.best > table.rows[r - 1].best)
      return at + "best " + std::to_string(row.best) + " above the row above's " +
             std::to_string(table.rows[r - 1].best);
  }
  return {};
}

// Reads, decodes and checks the file at `path` in one go; "" when it is a whole table
// that keeps every rule.
inline std::string checked_score_file_fault(const std::string& path) {
  bool exists = false;
  const std::vector<std::uint8_t> bytes = checked_read_file(path, &exists);
  if (!exists) return "no score file " + path;
  CheckedTable table;
  std::string fault = checked_decode(bytes, table);
  if (fault.empty()) fault = checked_table_fault(table);
  return fault;
}

}  // namespace vornakel
VORNAKEL_UNCOVERED_END
