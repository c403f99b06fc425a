#pragma once

// A car's switch style for one load (race or showroom, day or night, test
// drive), and the readers of the numeric keys of its ini's "header" section.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "kvq_assets/car.hpp"
#include "kvq_formats/ini.hpp"
#include "kvq_renderer/front.hpp"

namespace kvq_game::world::car_model {

// Where and how the car is loaded.
struct CarContext {
  std::array<std::optional<kvq_renderer::front::TextureId>, 3> common_textures;
  bool env_enabled = false;
  bool extras_enabled = false;
  std::int32_t in_race = 1;  // 0 the showroom car, else a race car
  std::int32_t switch_flag = 0;
  bool night = false;
  std::uint8_t testdrive = 2;  // 0 no, 1 yes, 2 either
};

namespace style {

// The style section (the file set's style number + 1), the decal switch, the
// race or showroom switches, the caller's overrides and switch 58. Cannot
// fail: missing keys give defaults. Logs "car style".
kvq_assets::car::CarStyle build_car_style(const kvq_assets::car::CarFiles& files,
                                          const CarContext& context);

// The first number of the key's comma list in section "header"; `fallback`
// when the section or key is absent, the list is empty or an item does not
// read as a number.
float car_ini_header_float(const kvq_formats::ini::IniFile& ini, std::string_view key, float fallback);
float car_ini_header_value(const kvq_formats::ini::IniFile& ini, std::string_view key);

}  // namespace style
}  // namespace kvq_game::world::car_model
