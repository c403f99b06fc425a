#pragma once

// The data sun: for a track whose sky gives no sun with a horizontal part, a
// sun direction read back from the track's own data (the shadow decals, else
// the baked light), which the KVQ_DATA_SUN switch may override. Runs once per
// track load, on the main thread.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "kvq_assets/track.hpp"
#include "kvq_settings/enhanced.hpp"
#include "kvq_world/bake_light.hpp"
#include "kvq_world/decal_sun.hpp"

namespace kvq_game::data_sun {

using bake_light::Vec3;

// The extent of the shadow frame: the full frame, or a small one around the cars.
struct Shape {
  friend bool operator==(const Shape&, const Shape&) = default;
};
struct Small {
  float radius = 15.0f;
  float height = 8.0f;
  friend bool operator==(const Small&, const Small&) = default;
};
using SunFrame = std::variant<Shape, Small>;

enum class DataSunSource { Decals, Bake };
enum class SunGate { Absolute, Relative };

struct DataSun {
  std::optional<SunFrame> full;
  Vec3 direction{};  // the unit direction the light travels in
  DataSunSource source = DataSunSource::Bake;
  SunGate baked_gate = SunGate::Relative;
  friend bool operator==(const DataSun&, const DataSun&) = default;
};

// What the track build hands over.
struct DataSunInput {
  bool night = false;  // the track lights itself: no bake fit
  std::span<const kvq_assets::track::TrackPart> meshes;
  std::span<const bake_light::TrackMaterial> materials;
  std::span<const kvq_assets::track::PlacedObject> props;
  std::span<const kvq_assets::track::TrackPart> models;
  Vec3 track_sun{};  // the sky's own sun direction
};

// "azimuth,elevation" in degrees; anything else gives none.
std::optional<Vec3> parse_data_sun(std::string_view text);
// The KVQ_DATA_SUN switch of the record, parsed.
std::optional<Vec3> data_sun_override(const kvq_game::enhanced::EnvSwitches& switches);
// The same of the process-wide switch record.
std::optional<Vec3> data_sun_override();

// A fit that explains the bins well, and clearly better than light from above.
bool fit_passes_gate(const bake_light::BakeFit& fit) noexcept;

std::optional<DataSun> set_data_sun(const DataSunInput& input, const kvq_game::enhanced::EnvSwitches& switches);
std::optional<DataSun> set_data_sun(const DataSunInput& input);

// The debug forms the log lines print.
std::string decal_sun_text(const std::optional<decal_sun::DecalSun>& sun);
std::string bake_fit_text(const std::optional<bake_light::BakeFit>& fit);
std::string frame_text(const std::optional<SunFrame>& frame);

}  // namespace kvq_game::data_sun
