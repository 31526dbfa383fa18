/*
 * Picks the wide or the narrow layout from the columns in use and keeps the chosen well in one
 * static, handed out by reference, so a later choose_layout shows through references already held.
 */
#include "screen/screen_layout.h"

namespace vornakel {

namespace {

ScreenLayout chosen;

constexpr std::int32_t wide_cols_min = 80;  // the fewest columns that get the wide layout

}  // namespace

const ScreenLayout& layout() { return chosen; }

bool layout_is_wide(std::int32_t cols_in_use) { return cols_in_use >= wide_cols_min; }

const LayoutPlaces& layout_places(std::int32_t cols_in_use) {
  return layout_is_wide(cols_in_use) ? wide_places : narrow_places;
}

void choose_layout(std::int32_t cols_in_use) {
  const bool wide = layout_is_wide(cols_in_use);
  chosen.well_rows = wide ? 20 : narrow_well_rows;
  chosen.well_cols = 10;
  chosen.well_top = wide ? 2 : narrow_well_top;
  chosen.well_bottom = chosen.well_top + chosen.well_rows;
  chosen.well_left = wide ? 28 : 15;
  // Wide: 28 + 2 * 10 = 48; narrow: 15 + 1 * 10 = 25.
  chosen.well_right = chosen.well_left + layout_places(cols_in_use).cell_width * chosen.well_cols;
}

void reset_layout() { chosen = ScreenLayout{}; }

}  // namespace vornakel
