/*
 * Reads five car lighting colours from an ini file's "header" section, where a missing section, a
 * missing key or an unusable value leaves the default in place.
 */
#include "kvq_world/world/car_model/lighting_params.hpp"

#include <string_view>

namespace kvq_game::world::car_model::lighting_params {

namespace {

void read_colour(const kvq_formats::ini::IniSection& section, std::string_view key, Colour& colour) {
  const auto value = kvq_formats::ini::ini_get(section, key);
  if (!value) return;
  const auto numbers = kvq_formats::ini::collect_split_numbers(*value);
  // Exactly four numbers are needed and the first is skipped: 9, 1, 2, 3 give the colour {1, 2,
  // 3}, while three numbers change nothing.
  if (!numbers || numbers->size() != 4) return;
  colour = {(*numbers)[1], (*numbers)[2], (*numbers)[3]};
}

}  // namespace

CarLightingParams read_car_lighting_params(const kvq_formats::ini::IniFile& ini) {
  CarLightingParams params;
  const auto* header = kvq_formats::ini::ini_section(ini, "header");
  if (header == nullptr) return params;
  read_colour(*header, "tint", params.tint);
  read_colour(*header, "ambient", params.ambient);
  read_colour(*header, "interior", params.interior);
  read_colour(*header, "interiordiffuse", params.interior_diffuse);
  read_colour(*header, "lightdecal", params.light_decal);
  return params;
}

}  // namespace kvq_game::world::car_model::lighting_params
