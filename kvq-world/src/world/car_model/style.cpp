/*
 * Turns a car's files and the context it is shown in into a style with its switches set, and reads
 * numbers from the header section of a car's INI file.
 */
#include "kvq_world/world/car_model/style.hpp"

#include <charconv>

#include "kvq_base/log.hpp"

KVQ_LOG_TARGET("kvq_game::world::car_model");

namespace kvq_game::world::car_model::style {
namespace {

namespace car = kvq_assets::car;
namespace ini = kvq_formats::ini;

std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n\v\f");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n\v\f");
  return s.substr(first, last - first + 1);
}

}  // namespace

car::CarStyle build_car_style(const car::CarFiles& files, const CarContext& context) {
  car::CarStyle style = car::read_car_style(files.tpg, files.style + 1);
  auto& g = style.geometry_switches;
  g[10] = files.plate && files.plate->race_number >= 0 ? 1 : 0;
  if (context.in_race != 0) {
    car::remap_car_switch_37(style, context.switch_flag != 0);
    g[42] = 0;
    car::set_car_switches_by_index(style, static_cast<std::uint32_t>(files.variant), files.variant_plain,
                                   files.variant_alt);
  } else {
    g[41] = 0;
    g[6] = 0;
  }
  // Overrides come after the context's settings and so win over them, g[10] or g[42] for instance,
  // but not over g[58], written below. Negative values and kinds other than 0 and 1 change
  // nothing.
  for (const car::SwitchOverride& o : files.switch_overrides) {
    if (o.switch_ >= 60 || o.value < 0) continue;
    if (o.kind == 1) {
      style.texture_switches[o.switch_] = o.value;
    } else if (o.kind == 0) {
      g[o.switch_] = o.value;
    }
  }
  g[58] = files.switch_58;
  style.frontend = context.in_race == 0;
  style.night = context.night;
  style.testdrive = context.testdrive;
  KVQ_INFO("car style", field("style", style.name));
  return style;
}

// The result is the first number of a comma-separated list, but the whole list must parse: "1.5,
// 2" gives 1.5, while "1.5, x", "1.5," and "1.5f" all give the fallback.
float car_ini_header_float(const ini::IniFile& file, std::string_view key, float fallback) {
  const ini::IniSection* header = ini::ini_section(file, "header");
  if (!header) return fallback;
  const auto text = ini::ini_get(*header, key);
  if (!text) return fallback;
  float first = fallback;
  bool any = false;
  std::string_view rest = *text;
  while (true) {
    const auto comma = rest.find(',');
    // from_chars skips no leading white space, so each item is trimmed first.
    const std::string_view item = trim(rest.substr(0, comma));
    float v = 0;
    const auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), v);
    if (item.empty() || ec != std::errc{} || end != item.data() + item.size()) return fallback;
    if (!any) first = v;
    any = true;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return any ? first : fallback;
}

// A missing or malformed value reads as 0, so callers cannot tell it from a written 0.
float car_ini_header_value(const ini::IniFile& file, std::string_view key) {
  return car_ini_header_float(file, key, 0.0f);
}

}  // namespace kvq_game::world::car_model::style
