#include "open_driftmoor/app/car_draw/lists.hpp"

#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::car_draw {

CarDrawContext make_car_draw_context(const state::AppState&, const CarDrawView& view) {
  CarDrawContext context;
  context.alpha = view.alpha;
  context.detail_index = view.detail_index;
  return context;
}

void build_car_draw_lists(state::AppState&, const CarDrawView&, PoolCursors&, std::vector<SortedDraw>&) {}

}  // namespace open_driftmoor::app::car_draw
