#pragma once

// Where a car stands lights it: the light baked into the ground under it,
// the sun's direction (straight down under cover) and the chrome's
// reflection textures for its stretch of road. Each query casts one ray up
// through the track's collision grid and allocates nothing.

#include <array>
#include <cstdint>
#include <optional>

#include "kvq_race/race/track.hpp"

namespace kvq_game::world {

struct TrackWorld;

// The car's light set; `values[n - 1]` is field n: 1-3 the first colour,
// 4-9 its two tinted forms, 13-21 the second colours, 22-24 the sun
// direction, 25-27 the second colours' factor.
struct CarLighting {
  std::array<float, 27> values{};
  friend bool operator==(const CarLighting&, const CarLighting&) = default;
};

struct CarLightZone {
  // Present flag and texture id of each of the three reflection textures.
  std::array<std::array<std::uint32_t, 2>, 3> textures{};
  std::array<float, 4> row_s{};  // three factors and an offset
  std::array<float, 4> row_t{};
  friend bool operator==(const CarLightZone&, const CarLightZone&) = default;
};

std::optional<CarLightZone> car_light_zone(const TrackWorld& world, const std::array<float, 3>& position,
                                           std::uint32_t slice, const race::TrackSlice& slice_record);
CarLighting car_lighting_at(const TrackWorld& world, const std::array<float, 3>& position);
bool is_under_cover(const TrackWorld& world, const std::array<float, 3>& position);

}  // namespace kvq_game::world
