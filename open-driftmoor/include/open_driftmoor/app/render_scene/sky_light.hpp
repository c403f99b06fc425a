#pragma once

// The frame's sky colours, fog and sun light: the sky level, the fe.txt
// "skyoff" switch, the clear colour and the two fog blocks sampled at the
// camera's place on the track, the lit-track test, the covered runs, the
// sun's visibility and the light slots.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "kvq_formats/sky/levels.hpp"
#include "kvq_renderer/scene.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}
namespace kvq_game::world {
struct TrackWorld;
}

namespace open_driftmoor::app::render_scene::sky_light {

// "skyoff" as an unsigned 32-bit decimal with an optional leading "+";
// anything else is none.
std::optional<std::uint32_t> parse_sky_off(std::optional<std::string_view> value);
std::optional<std::uint32_t> fe_sky_off(const state::AppState& app);

// KVQ_SKY_LEVEL when it is digits only (an optional "+", no overflow), else
// the option's choice, else 0.
std::uint64_t sky_level(std::optional<std::string_view> env, std::optional<std::uint32_t> option);

// A track position or period as the samplers take it (saturated).
std::int32_t sampler_time(std::uint64_t value);

// The E5 draw-distance factor of a level.
float draw_distance_factor(std::uint8_t level);

// Clear colour and fog blocks from the key frames; `position` and `period`
// as the race gives them. Writes only what the table gives.
void sky_colours(kvq_renderer::scene::Scene& scene, const kvq_formats::sky::SkyBin& sky, std::size_t level,
                 std::uint64_t position, std::uint64_t period, std::uint8_t draw_distance_level);

// Whether the sun reaches the eye among the frame's covered boxes: unless
// some box covers it fully, and then still while a box with an end that
// fades (an end weight below 1) has its centre within 160.
bool sun_clear_of_boxes(std::span<const kvq_renderer::scene::CoverBox> boxes, const kvq_renderer::scene::Vec3& eye);

// The track's light for the shadows: its bake light, and the sun of the
// track's sky when it has a horizontal part, else the data sun the track
// build read back (the full frame, or the cars alone for the decals' sun).
// The slots start absent.
void hand_track_light(const kvq_game::world::TrackWorld& world, bool visible, kvq_renderer::scene::SunSources& sun);

// The unit vector towards the sun that shades the race's frame: the sky's
// sun, or, where the sky gives none, the data sun of a track that is not
// lit by its own data; straight overhead without either. The world keeps
// both the way their light travels.
kvq_renderer::scene::Vec3 towards_race_sun(const kvq_game::world::TrackWorld& world, bool lit_track);

// Phases 10 to 13 of the pass.
void run(state::AppState& app);

}  // namespace open_driftmoor::app::render_scene::sky_light
