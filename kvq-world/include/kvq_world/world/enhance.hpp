#pragma once

// The track's light settings and what the enhancements need of the track at
// build time: HD twins, ambient level, data sun and dusk lamps, the bake
// light, the sky flag, the sh80 decals, the lighthouse beams and the
// bounce-light input.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kvq_formats/sky.hpp"
#include "kvq_world/world.hpp"

namespace kvq_game::world::enhance {

// The HD twins of the track textures (none without a pack).
void upload_track_twins(kvq_renderer::front::RendererFront& front, const SceneBuild& build, TrackWorld& world);

// Mean of numbers 2 to 4 of four, clamped to 0.2 ... 0.9; else 0.35.
float read_ambient(const kvq_formats::ini::IniFile& ini);

// The first trigger element's position of the track's start scene, else zeros.
Vec3 first_trigger(const kvq_assets::track::TrackAssets& assets);

// Any code 32770, 32771 or 32785 in a top-level RMth chunk that fits the file.
bool lit_by_own_data(const kvq_assets::track::TrackAssets& assets);

// The data sun's direction from the sky settings; (0, -1, 0) without them or
// when the terms vanish.
Vec3 sun_direction(const std::optional<kvq_formats::sky::SkyBin>& sky);
// Whether a sun direction has a horizontal part: straight up or down counts
// as no sun.
bool has_horizontal_sun(const Vec3& d);

// Lighting, sun, data sun, dusk lamps and the bake light, with their lines.
void light_track(SceneBuild& build, TrackWorld& world);

// 1 when the sky has a basic or multi level and every such level has its flag.
std::uint8_t sky_flag(std::span<const std::string> lines);

// Soft-alpha materials lose their cast flags; sh80 decals near a caster get flag 32.
void mark_sh80_decals(SceneBuild& build, TrackWorld& world);

void find_beams(const SceneBuild& build, TrackWorld& world);
void prepare_bounce_light(SceneBuild& build, TrackWorld& world);

// The box of the first `count` positions (in their own frame); false without
// any, or for a scale that is not a positive number.
bool mesh_bounds(std::span<const kvq_assets::mesh::MeshVertex> vertices, std::size_t count, float scale,
                 records::PointBox& out);
// The box's eight corners through the row-vector matrix.
records::PointBox world_box(const records::PointBox& box, const records::RowMatrix& matrix);
bool boxes_overlap(const records::PointBox& a, const records::PointBox& b) noexcept;

}  // namespace kvq_game::world::enhance
