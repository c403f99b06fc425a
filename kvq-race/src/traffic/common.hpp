#pragma once

// Small shared pieces of the traffic steps: a car's CarSpecs,
// the mirror copies between a car and its physics body, the patch refresh
// and the fleet's random draw.

#include <climits>
#include <cstdint>
#include <type_traits>

#include "../police/common.hpp"
#include "kvq_race/ai.hpp"
#include "kvq_race/traffic/state.hpp"

namespace kvq_game::traffic::detail {

using police::detail::is_zero;
using police::detail::refresh_patch;
using police::detail::unit_or_zero;
using police::detail::vec_text;

// A step count for the slice stepping, saturated to 32 bits.
template <class I>
std::int32_t clamp_steps(I v) {
  if constexpr (std::is_signed_v<I>) {
    if (v < INT32_MIN) return INT32_MIN;
  }
  if (v > static_cast<I>(INT32_MAX)) return INT32_MAX;
  return static_cast<std::int32_t>(v);
}

// The car's own CarSpecs, else the default; null when neither exists.
inline const CarSpecs* specs_for(const TrafficState& state, std::uint64_t car) {
  if (car < state.specs.size()) return &state.specs[car];
  return state.default_specs ? &*state.default_specs : nullptr;
}

inline Vehicle* body_for(TrafficState& state, std::uint64_t car) {
  return car < state.bodies.size() ? &state.bodies[car] : nullptr;
}

void car_to_body(const TrafficCarState& car, Vehicle& body);
void body_to_car(const Vehicle& body, TrafficCarState& car);


void take_slice_frame(TrafficCarState& car, const race::TrackSlice& s);

inline bool frame_is_zero(const TrafficCarState& car) {
  return is_zero(car.slice_frame[0]) && is_zero(car.slice_frame[1]) && is_zero(car.slice_frame[2]);
}

// One 16-bit draw: the fleet's own generator when it has one, else the source.
std::uint16_t draw(TrafficState& state, ai::DrawSource random);

// The body placed by the physics (offset across, up, along; flag bits of race::placement_flags).
void place_body(Vehicle& body, const CarSpecs& specs, const RaceTrack& track, const CollisionGrid& grid,
                Vec3 base, Vec3 query, Vec3 heading, std::uint64_t hint, Vec3 offset, std::uint32_t flags);

// The engine counter, steering and wheels of a body put back on the road.
void restart_body(Vehicle& body);

}  // namespace kvq_game::traffic::detail
