/*
 * Decides which part of a 3D car the pointer is on and starts that part opening or closing.
 * car_view_events turns the pointer into a zone and hands it to car_view_state_step, which updates
 * the element's stored state and records events for the caller. set_car_view_state changes the
 * roof, zone 0, through the same state.
 */
#include "kvq_ui/layout/car_view.hpp"

#include <cmath>

#include "kvq_formats/text.hpp"
#include "kvq_ui/layout/geometry.hpp"

namespace kvq_game::layout::car_view {
namespace {

// 128 ticks make a second, so 2500 ms is 320. A 32-bit product would overflow after about nine
// hours.
std::uint32_t now_ticks(const Screen& s) {
  return static_cast<std::uint32_t>(std::uint64_t{s.clock_ms} * 128 / 1000);
}

bool is_car_view_class(std::string_view id) {
  return id.size() == 10 && kvq_formats::text::equals_ascii_nocase(id, "KVQ5.3DCAR");
}

}  // namespace

std::uint32_t car_view_state_step(CarViewState& state, std::uint8_t zone, std::uint32_t now, std::uint8_t& busy,
                                  std::vector<CarViewEvent>& events) {
  if (zone > 4) return 0;
  const bool side = zone == 1 || zone == 2;
  const std::uint32_t elapsed = now - state.last_action_tick;  // wrapping
  // While busy is set, calls return 1 until the hold-off has passed. The call that ends it only
  // resets state and starts no part.
  if (busy != 0) {
    if (elapsed < kHoldOffTicks) return 1;
    busy = 0;
    if (side) state.side_flags[zone - 1] = 0;
    state.last_action_tick = now;
    return 0;
  }
  if (state.part_animating[zone] != 0) return 0;
  if (side) {
    std::uint8_t& latch = state.side_flags[zone - 1];
    if (latch != 0) {
      if (elapsed >= kHoldOffTicks) {
        busy = 1;
        state.last_action_tick = now;
        // Bit 0 reports the hold, and the bits from 8 up carry the elapsed ticks in units of 256:
        // 600 gives 0x201.
        return 1 | ((elapsed / 256) << 8);
      }
    } else if (state.part_directions[zone] != 1) {
      latch = 1;
    }
  }
  if (zone == 0) {
    const std::uint8_t open = state.part_values[0] == 0 ? 1 : 0;
    state.roof = open;
    events.push_back({3, open});
  }
  state.part_animating[zone] = 1;
  state.part_start_ticks[zone] = now;
  // A part above 0 closes, one at 0 opens.
  state.part_directions[zone] = state.part_values[zone] > 0 ? -1 : 1;
  const bool opening = state.part_directions[zone] == 1;
  switch (zone) {
    case 0:
      events.push_back({0, 13});
      break;
    case 3:
      events.push_back({1, static_cast<std::uint8_t>(opening ? 1 : 0)});
      if (opening) events.push_back({0, 50});
      break;
    case 4:
      events.push_back({2, static_cast<std::uint8_t>(opening ? 1 : 0)});
      if (opening) events.push_back({0, 52});
      break;
    default:
      if (opening) events.push_back({0, 48});
      break;
  }
  return 0;
}

std::optional<std::uint8_t> car_view_zone(const Screen& screen, std::uint64_t element) {
  if (!screen.pointer || element >= screen.elements.size()) return std::nullopt;
  const auto& e = screen.elements[element];
  const auto [px, py] = *screen.pointer;
  const auto [ex, ey] = geometry::element_pos(screen, e);
  const auto [ew, eh] = geometry::element_size(screen, e, 0);
  if (!(ex <= px && px < ex + ew && ey <= py && py < ey + eh)) return std::nullopt;
  // The roof strip is the top 5/16 of the element, 50 of 160 units, and wins over the turn.
  if (screen.roof_car_views.contains(element) && py <= ey + eh * 5.0f * 0.0625f) return 0;
  // Folds the turn into 0 to 1, so -0.25 becomes 0.75. With the pointer in the middle third, that
  // gives zone 1.
  float h = std::fmod(screen.car_turn, 1.0f);
  if (h < 0.0f) h += 1.0f;
  const float left = ex + ew / 3.0f, right = ex + ew - ew / 3.0f;
  const int third = px < left ? 0 : (px > right ? 2 : 1);
  if (h <= 0.1f || h > 0.9f) return 4;
  if (h <= 0.4f) return static_cast<std::uint8_t>(third == 0 ? 4 : (third == 1 ? 2 : 3));
  if (h <= 0.6f) return 3;
  return static_cast<std::uint8_t>(third == 0 ? 3 : (third == 1 ? 1 : 4));
}

std::vector<CarViewEvent> car_view_events(Screen& screen, std::uint64_t element) {
  std::vector<CarViewEvent> events;
  if (element >= screen.elements.size() || !is_car_view_class(screen.elements[element].id)) return events;
  const auto zone = car_view_zone(screen, element);
  const std::uint32_t now = now_ticks(screen);
  CarViewState& state = screen.car_views[element];
  if (zone) car_view_state_step(state, *zone, now, state.lock, events);
  return events;
}

std::vector<CarViewEvent> set_car_view_state(Screen& screen, std::uint64_t element, bool roof_open) {
  std::vector<CarViewEvent> events;
  const std::uint32_t now = now_ticks(screen);
  CarViewState& state = screen.car_views[element];
  const std::uint8_t o = roof_open ? 1 : 0;
  // A roof of 2 is settled at once, without animation or event. Otherwise asking for the state
  // already held does nothing, so repeating a change made by car_view_state_step does not start it
  // twice.
  if (state.roof == 2) {
    state.part_values[0] = roof_open ? 255 : 0;
    state.roof = o;
  } else if (state.roof != o) {
    state.roof = o;
    state.part_animating[0] = 1;
    state.part_start_ticks[0] = now;
    state.part_directions[0] = state.part_values[0] != 0 ? -1 : 1;
    events.push_back({0, 13});
  }
  return events;
}

}  // namespace kvq_game::layout::car_view
