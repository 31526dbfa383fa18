#include "scores/score_rows.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace vornakel {

namespace {

// Where each field of the image begins.
constexpr int row_count_offset = 0;
constexpr int best_offset = 2;
constexpr int average_offset = best_offset + 4 * score_rows;
constexpr int games_offset = average_offset + 4 * score_rows;
constexpr int name_offset = games_offset + 4 * score_rows;
static_assert(name_offset + score_name_size * score_rows == score_file_size);

constexpr int name_length_max = score_name_size - 1;  // characters before the zero byte

// --- Little-endian fields -----------------------------------------------------

std::int16_t image_get16(const ScoreTable& table, int offset) {
  const std::uint8_t* p = table.image + offset;
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

void image_put16(ScoreTable& table, int offset, std::int16_t value) {
  const auto v = static_cast<std::uint16_t>(value);
  table.image[offset] = static_cast<std::uint8_t>(v & 0xFF);
  table.image[offset + 1] = static_cast<std::uint8_t>(v >> 8);
}

std::int32_t image_get32(const ScoreTable& table, int offset) {
  const std::uint8_t* p = table.image + offset;
  const std::uint32_t v =
      static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
      (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
  return static_cast<std::int32_t>(v);
}

void image_put32(ScoreTable& table, int offset, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) table.image[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// --- Ranking rules ----------------------------------------------------------------

// Copies a name of at most 21 characters and its zero; the bytes behind stay.
void name_copy(char* dest, const char* src) {
  int i = 0;
  for (; i < name_length_max && src[i] != '\0'; ++i) dest[i] = src[i];
  dest[i] = '\0';
}

void entry_start(ScoreEntry& entry, const char* name, std::int32_t points) {
  name_copy(entry.name, name);
  entry.best = points;
  entry.average = points;
  entry.games = 1;
}

// (average x games + score) / (games + 1), truncated toward zero. The sum is at
// most 11 x 2^31 in size, far inside 64 bits; the quotient is a mean of 32-bit
// values, so it lies between them and fits 32 bits again.
std::int32_t running_average(std::int32_t average, std::int32_t games, std::int32_t points) {
  const std::int64_t sum = static_cast<std::int64_t>(average) * games + points;
  return static_cast<std::int32_t>(sum / (games + 1));
}

}  // namespace

ScoreRows score_image_decode(const ScoreTable& table) {
  ScoreRows rows;
  // Limited to 0 to 20, so that a damaged count cannot reach past the image.
  rows.row_count = std::clamp<std::int32_t>(image_get16(table, row_count_offset), 0, score_rows);
  for (int i = 0; i < score_rows; ++i) {
    ScoreEntry& entry = rows.rows[i];
    entry.best = image_get32(table, best_offset + 4 * i);
    entry.average = image_get32(table, average_offset + 4 * i);
    entry.games = image_get32(table, games_offset + 4 * i);
    std::memcpy(entry.name, table.image + name_offset + score_name_size * i, score_name_size);
    entry.name[name_length_max] = '\0';  // an unterminated name reads as 21 characters
  }
  return rows;
}

void score_image_encode(const ScoreRows& rows, ScoreTable& table) {
  image_put16(table, row_count_offset,
              static_cast<std::int16_t>(std::clamp<std::int32_t>(rows.row_count, 0, score_rows)));
  for (int i = 0; i < score_rows; ++i) {
    const ScoreEntry& entry = rows.rows[i];
    image_put32(table, best_offset + 4 * i, entry.best);
    image_put32(table, average_offset + 4 * i, entry.average);
    image_put32(table, games_offset + 4 * i, entry.games);
    std::memcpy(table.image + name_offset + score_name_size * i, entry.name, score_name_size);
  }
}

void score_name_normalise(char* name) {
  name[name_length_max] = '\0';
  for (char* p = name; *p != '\0'; ++p)
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
}

void score_rows_enter(ScoreRows& rows, const char* name, std::int32_t points) {
  char key[score_name_size] = {};
  name_copy(key, name);
  rows.row_count = std::clamp<std::int32_t>(rows.row_count, 0, score_rows);

  // Every row is compared: should a damaged file hold a name twice, the last counts.
  int found = -1;
  for (int i = 0; i < rows.row_count; ++i)
    if (std::strcmp(rows.rows[i].name, key) == 0) found = i;

  int settle = 0;
  if (found >= 0) {
    ScoreEntry& entry = rows.rows[found];
    if (points > entry.best) entry.best = points;
    // A stored count outside 1 to 10 counts as the nearest bound (0 would divide by zero).
    const std::int32_t games = std::clamp<std::int32_t>(entry.games, 1, score_games_max);
    entry.average = running_average(entry.average, games, points);
    entry.games = std::min(games + 1, score_games_max);
    settle = found;
  } else if (rows.row_count < score_rows) {
    settle = rows.row_count++;
    entry_start(rows.rows[settle], key, points);
  } else if (points > rows.rows[score_rows - 1].best) {
    settle = score_rows - 1;  // the last player leaves the table
    entry_start(rows.rows[settle], key, points);
  } else {
    return;
  }

  // Strictly greater: of two equal bests the older one stays above.
  for (int p = settle; p > 0 && rows.rows[p].best > rows.rows[p - 1].best; --p)
    std::swap(rows.rows[p], rows.rows[p - 1]);
}

}  // namespace vornakel
