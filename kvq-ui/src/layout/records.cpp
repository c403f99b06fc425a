#include "kvq_ui/layout/records.hpp"

namespace kvq_game::layout::records {

float row_height(const ListRow& row) noexcept {
  if (const auto* m = std::get_if<MultiLineRow>(&row)) {
    // In doubles: a line count from outside cannot overflow.
    double h = static_cast<double>(m->line_count) * (m->small_lines ? 13.0 : 14.0) + 14.0;
    if (m->extra_line) h += 13.0;
    return static_cast<float>(h);
  }
  return std::holds_alternative<BarRow>(row) ? 13.0f : 14.0f;
}

}  // namespace kvq_game::layout::records
