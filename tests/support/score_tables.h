#pragma once
// Score files made and read by hand, apart from the game's own code: a whole
// 682-byte table of given names, and the names a table file holds.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vornakel {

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

}  // namespace vornakel
