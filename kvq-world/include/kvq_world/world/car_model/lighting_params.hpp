#pragma once

#include <array>

#include "kvq_base/geometry.hpp"
#include "kvq_formats/ini.hpp"

// The five colours that shade the cars on a track, from the "header" section
// of an ini the caller has parsed.
namespace kvq_game::world::car_model::lighting_params {

using Colour = kvq_base::geometry::Vec3;

struct CarLightingParams {
  Colour tint{1.0f, 1.0f, 1.0f};
  Colour ambient{0.3f, 0.3f, 0.3f};
  Colour interior{1.0f, 1.0f, 1.0f};
  Colour interior_diffuse{1.0f, 1.0f, 1.0f};
  Colour light_decal{1.0f, 1.0f, 1.0f};
  friend bool operator==(const CarLightingParams&, const CarLightingParams&) = default;
};

// Each colour from its key's four numbers (the last three taken); a missing
// section or key, or a value that is not four numbers, keeps the default.
CarLightingParams read_car_lighting_params(const kvq_formats::ini::IniFile& ini);

}  // namespace kvq_game::world::car_model::lighting_params
