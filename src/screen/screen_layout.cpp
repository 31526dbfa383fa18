/*
 * Picks the wide or narrow layout by one width test, so the well and the other elements agree
 * while callers pass the same width.
 */
#include "screen/screen_layout.h"

namespace vornakel {

ScreenLayout layout;

namespace {

constexpr std::int32_t wide_cols_min = 80;  // the fewest columns that get the wide layout

}  // namespace

bool layout_is_wide(std::int32_t cols_in_use) { return cols_in_use >= wide_cols_min; }

const LayoutPlaces& layout_places(std::int32_t cols_in_use) {
  return layout_is_wide(cols_in_use) ? wide_places : narrow_places;
}

void choose_layout(std::int32_t cols_in_use) {
  const bool wide = layout_is_wide(cols_in_use);
  layout.well_rows = wide ? 20 : narrow_well_rows;
  layout.well_cols = 10;
  layout.well_top = wide ? 2 : narrow_well_top;
  // Needs the two values set above: 2 + 20 = 22, or narrow 1 + 14 = 15.
  layout.well_bottom = layout.well_top + layout.well_rows;
  layout.well_left = wide ? 28 : 15;
  // Counts screen columns, not cells: 28 + 2 x 10 = 48, or narrow 15 + 1 x 10 = 25.
  layout.well_right = layout.well_left + layout_places(cols_in_use).cell_width * layout.well_cols;
}

void reset_layout() { layout = ScreenLayout{}; }

}  // namespace vornakel
