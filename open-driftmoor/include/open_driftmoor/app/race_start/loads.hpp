#pragma once

// What the launch builds from the loaded track and car files: the track
// scene, the player's car model with its paint, plate and numbers, the HUD
// with its track map, the trackside cameras and the animated cameras.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kvq_assets/car.hpp"
#include "kvq_assets/track.hpp"
#include "kvq_formats/career/car_db.hpp"
#include "kvq_formats/crp.hpp"
#include "kvq_formats/fetxt.hpp"
#include "kvq_renderer/front.hpp"
#include "open_driftmoor/app/race_start/launch_services.hpp"
#include "open_driftmoor/app/race_start/settings.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}
namespace kvq_game::world {
struct TrackWorld;
}

namespace open_driftmoor::app::race_start::loads {

// A track whose CRP holds an "RMth" entry listing 0x8002, 0x8003 or 0x8011
// (the table after the entry's 16-byte head; every bound checked in 64 bits).
bool is_night_track(std::span<const std::uint8_t> crp_bytes, std::span<const kvq_formats::crp::CrpEntry> levels);
bool is_night_track(const kvq_assets::track::TrackAssets& track);

// Paint from the catalogue entry of the race's car and simulation name;
// the race's paint in all four colours without one.
kvq_assets::car::CarColours catalogue_paint(std::span<const kvq_formats::career::CarDbEntry> db,
                                            const settings::RaceStartSettings& s);
// car[0].colorconfig: comma-separated signed 64-bit decimals, each trimmed;
// one bad piece refuses the whole list.
std::optional<std::vector<std::int64_t>> parse_colour_list(std::string_view text);
// The low 24 bits with the outer bytes exchanged: 255 is red.
kvq_assets::car::Rgb fetxt_colour(std::int64_t value);
// Catalogue, garage paint, then fe.txt's colours; sets the race's paint to
// fe.txt's exterior colour when they differ.
kvq_assets::car::CarColours resolve_car_paint(state::AppState& app,
                                              std::span<const kvq_formats::career::CarDbEntry> db);

std::string licence_plate(const state::AppState& app);
std::int32_t race_number(const state::AppState& app);
// The seed advanced once by the title's random step.
std::uint32_t stage_random_state(std::uint32_t seed);
std::uint8_t driver_number(const state::AppState& app, const launch_services::LaunchServices& services);

// The track steps: sky textures ("track textures"), the scene ("track"),
// the bounce light and the released texture lists.
std::expected<void, std::string> load_track_scene(state::AppState& app, kvq_renderer::front::RendererFront& front,
                                                  launch_services::LaunchServices& services);
// Graphics.Headlights absent or not on its choice 1: no piece of the track
// scene (its prop items and its sections' items) is lit by the headlights.
void apply_headlight_option(kvq_game::world::TrackWorld& world, std::optional<std::uint32_t> choice);
// Car art, paint, plate and numbers, then the model ("car").
std::expected<void, std::string> load_player_car_model(state::AppState& app,
                                                       kvq_renderer::front::RendererFront& front,
                                                       launch_services::LaunchServices& services);
// The "night track" event, the HUD and its map, the trackside and the
// animated cameras. Nothing here stops the launch.
void load_hud_and_cameras(state::AppState& app, kvq_renderer::front::RendererFront& front,
                          launch_services::LaunchServices& services);

}  // namespace open_driftmoor::app::race_start::loads
