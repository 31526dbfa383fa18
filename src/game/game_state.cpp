#include "game/game_state.h"

namespace vornakel {

ScreenLayout layout;

char player_name[256] = " ";
char level_text[2] = "0";
std::int32_t start_level = 0;
std::int32_t level = 0;
std::int32_t score = 0;
std::int32_t last_key = 0;
std::int32_t random_mode = 0;

void choose_layout(std::int32_t cols_in_use) {
  const bool wide = cols_in_use >= 80;
  layout.well_rows = wide ? 20 : 14;
  layout.well_cols = 10;
  layout.well_top = wide ? 2 : 1;
  layout.well_bottom = layout.well_top + layout.well_rows;
  layout.well_left = wide ? 28 : 15;
  layout.well_right =
      wide ? layout.well_left + 2 * layout.well_cols : layout.well_left + layout.well_cols;
}

}  // namespace vornakel
