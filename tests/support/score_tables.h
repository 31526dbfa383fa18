#pragma once
// Score files made and read by hand, apart from the game's own code, by the
// offsets of the file's layout: whole 682-byte tables of given names or rows,
// and the names and rows a table file holds.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vornakel {

using Bytes = std::vector<std::uint8_t>;

// A line of the table on screen where no row is shown.
const std::string blank39(39, ' ');

// A whole 682-byte table of `names`, best scores (and averages) 100, 90, 80, ...,
// one game each.
inline std::vector<std::uint8_t> table_of(const std::vector<std::string>& names) {
  std::vector<std::uint8_t> b(682, 0);
  b[0] = static_cast<std::uint8_t>(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    b[2 + 4 * i] = b[82 + 4 * i] = static_cast<std::uint8_t>(100 - 10 * i);
    b[162 + 4 * i] = 1;
    std::memcpy(b.data() + 242 + 22 * i, names[i].c_str(), names[i].size());
  }
  return b;
}

// The names of the rows in use of a table file, in the table's order; none for
// a file that is not 682 bytes.
inline std::vector<std::string> names_in(const std::vector<std::uint8_t>& b) {
  std::vector<std::string> names;
  if (b.size() != 682) return names;
  for (int r = 0; r < b[0] && r < 20; ++r)
    names.emplace_back(reinterpret_cast<const char*>(b.data() + 242 + 22 * r));
  return names;
}

// The same names, sorted: for tables whose order depends on who saved first.
inline std::vector<std::string> sorted_names_in(const std::vector<std::uint8_t>& b) {
  std::vector<std::string> names = names_in(b);
  std::sort(names.begin(), names.end());
  return names;
}

// One row of a table as written by hand.
struct Row {
  std::string name;
  std::int32_t best;
  std::int32_t average;
  std::int32_t games;
};

// Little-endian fields at byte offset `at`.
inline void put16(Bytes& b, int at, int v) {
  b[at] = static_cast<std::uint8_t>(v & 0xFF);
  b[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}

inline void put32(Bytes& b, int at, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(u >> (8 * i));
}

inline int get16(const Bytes& b, int at) {
  return static_cast<std::int16_t>(b[at] | (b[at + 1] << 8));
}

inline std::int32_t get32(const Bytes& b, int at) {
  std::uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<std::uint32_t>(b[at + i]) << (8 * i);
  return static_cast<std::int32_t>(u);
}

// A 682-byte file: row_count, then the rows' columns at 2, 82, 162 and 242.
inline Bytes image_of(int row_count, const std::vector<Row>& rows) {
  Bytes b(682, 0);
  put16(b, 0, row_count);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const int r = static_cast<int>(i);
    put32(b, 2 + 4 * r, rows[i].best);
    put32(b, 82 + 4 * r, rows[i].average);
    put32(b, 162 + 4 * r, rows[i].games);
    std::memcpy(b.data() + 242 + 22 * r, rows[i].name.data(),
                std::min<std::size_t>(22, rows[i].name.size()));
  }
  return b;
}

inline Bytes image_of(const std::vector<Row>& rows) {
  return image_of(static_cast<int>(rows.size()), rows);
}

// The rows in use of a 682-byte file, read back by offsets.
inline std::vector<Row> rows_of(const Bytes& b) {
  std::vector<Row> rows;
  if (b.size() != 682) return rows;
  for (int r = 0; r < get16(b, 0) && r < 20; ++r) {
    const char* name = reinterpret_cast<const char*>(b.data() + 242 + 22 * r);
    rows.push_back({std::string(name, strnlen(name, 22)), get32(b, 2 + 4 * r), get32(b, 82 + 4 * r),
                    get32(b, 162 + 4 * r)});
  }
  return rows;
}

inline std::vector<std::string> names_of(const std::vector<Row>& rows) {
  std::vector<std::string> names;
  for (const Row& row : rows) names.push_back(row.name);
  return names;
}

// Twenty rows R01 (best 2000) down to R20 (best 100).
inline std::vector<Row> full_table() {
  std::vector<Row> rows;
  for (int i = 1; i <= 20; ++i) {
    const std::string name = (i < 10 ? "R0" : "R") + std::to_string(i);
    rows.push_back({name, 2100 - 100 * i, 50, 3});
  }
  return rows;
}

}  // namespace vornakel
