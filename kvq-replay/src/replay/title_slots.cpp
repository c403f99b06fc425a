#include "kvq_replay/replay/title_slots.hpp"

namespace kvq_game::replay {

namespace {

constexpr bool rows_tile_the_slot() {
  std::uint32_t at = 0;
  for (const SlotRow& r : kSlotRows) {
    if (r.offset != at || r.size == 0 || r.size % 4 != 0) return false;
    at += r.size;
  }
  return at == kTitleSlotBytes;
}
static_assert(rows_tile_the_slot());
// The nine slots end where the end tick starts.
static_assert(title_slot_base(kTitleSlots) == kTitleEndTickAt);

}  // namespace

std::optional<SlotRow> slot_row_by_id(std::uint32_t id) {
  for (const SlotRow& r : kSlotRows) {
    if (r.id == id) return r;
  }
  return std::nullopt;
}

}  // namespace kvq_game::replay
