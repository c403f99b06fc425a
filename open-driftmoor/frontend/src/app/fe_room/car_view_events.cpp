/*
 * Finds the car view a screen element drives and applies the events that element raised. Events
 * start a transition on one of the view's two channels, store the roof setting or play a sound.
 * Only the transitions need a view; the other kinds take effect without one.
 */
#include "open_driftmoor/app/fe_room/car_view_events.hpp"

#include <cmath>
#include <variant>

#include "kvq_ui/layout/panels.hpp"
#include "kvq_ui/layout/props.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::fe_room {

kvq_game::layout::screen::Screen* room_base_screen(state::AppState& app) {
  auto& fe = app.fe;
  // The bottom of the layout stack comes before the stored screen; with neither, the result is
  // null.
  if (!fe.layout_stack.empty()) return &fe.layout_stack.front().screen;
  return fe.fe_screen ? &*fe.fe_screen : nullptr;
}

std::optional<std::size_t> room_car_for_view(const state::AppState& app, std::uint64_t element) {
  if (!app.fe.fe_screen) return std::nullopt;
  const auto& screen = *app.fe.fe_screen;
  const auto target = kvq_game::layout::panels::resolve_element_index(screen, element);
  const auto* own = std::get_if<kvq_game::layout::panels::Own>(&target);
  if (own == nullptr || own->index >= screen.elements.size()) return std::nullopt;
  const auto& e = screen.elements[static_cast<std::size_t>(own->index)];
  if (e.id != "KVQ5.3DCAR") return std::nullopt;
  const auto type = kvq_game::layout::props::element_prop_number(screen, e, "positiontype").value_or(0.0);
  // Only whole types 1, 2 and 3 give the element a view of its own, keyed by its index. A missing
  // type counts as 0 and, like 2.5, uses the view keyed -1.
  const bool own_place = type >= 1.0 && type <= 3.0 && std::trunc(type) == type;
  const std::int64_t key = own_place ? static_cast<std::int64_t>(element) : -1;
  const auto& views = app.room.car_views;
  for (std::size_t i = 0; i < views.size(); ++i)
    if (views[i].element == key) return i;
  return std::nullopt;
}

void apply_car_view_events(state::AppState& app, std::uint64_t element,
                           std::span<const kvq_game::layout::car_view::CarViewEvent> events) {
  for (const auto& ev : events) {
    switch (ev.kind) {
      case 1:
      case 2: {
        const auto view = room_car_for_view(app, element);
        if (!view) break;
        auto& v = app.room.car_views[*view];
        // Kind 1 drives channel 0 and kind 2 channel 1.
        const std::size_t channel = ev.kind - 1u;
        auto& t = v.tweens[channel];
        // A running transition is never interrupted.
        if (t.elapsed_ms < t.duration_ms) break;
        // The previous transition has ended, so its target is the current position and must be
        // saved before it is replaced. The value's low bit picks the new target: 3 opens, 2
        // returns to 0.
        t.from = t.to;
        t.to = (ev.value & 1) != 0 ? v.open_value[channel] : 0.0f;
        t.elapsed_ms = 0;
        t.duration_ms = kChannelMs;
        break;
      }
      case 3:
        app.fe_settings.insert_or_assign("Car.Roof", std::uint64_t{ev.value});
        break;
      case 0:
        app.fe.services->play_fe_sound(app, ev.value);
        break;
      default:
        break;
    }
  }
}

}  // namespace open_driftmoor::app::fe_room
