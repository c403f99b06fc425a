#pragma once

// The values of a launch that no start writes: driver name, gearbox flag,
// starting camera, HUD display options, seed, the two generators' seeds,
// the sky level and a network race's option values. Nothing here fails:
// every missing or invalid value takes its default.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "kvq_formats/fetxt.hpp"
#include "kvq_settings/enhanced.hpp"
#include "open_driftmoor/app/race_start/launch_services.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::race_start::options {

// The recording plays (mode 2 or higher) / is in playback (mode 2).
bool playing_recording(const state::AppState& app);
bool in_playback(const state::AppState& app);

// Car.Transmission absent or on its choice 1.
bool transmission_option_auto(const launch_services::LaunchServices& services);

// The automatic-gearbox flag of this launch.
bool automatic_gearbox(const state::AppState& app, const launch_services::LaunchServices& services);

// The recording's, else the profile's name; fe.txt's car[0].drivername over
// either when the fe.txt car mark is set. None: no candidate.
std::optional<std::string> resolve_driver_name(const state::AppState& app,
                                               const launch_services::LaunchServices& services);
// With a name: the cheat tuning of the player car (once per set of car specs)
// and the race's driver name. Without one nothing changes.
void apply_driver_name(state::AppState& app, const launch_services::LaunchServices& services);

// KVQ_CAMERA as an unsigned 8-bit view index; none: pick an animated camera.
std::optional<std::uint8_t> camera_view_switch(const kvq_game::enhanced::EnvSwitches& switches);
void reset_race_camera(state::AppState& app, const kvq_game::enhanced::EnvSwitches& switches);

// ---- race rules: the codes the view key cycles ----
// The race header's camera cycle (the recording's in playback), else the
// settings', at most four codes.
void set_view_codes(state::AppState& app);
// ---- end of the race rules block ----

// The HUD's display options and the race clock offset (not on a relaunch).
void apply_hud_options(state::AppState& app, const launch_services::LaunchServices& services);

// KVQ_TRAFFIC_SEED, the host's "rand_seed" (network race), fe.txt rand_seed, 0.
std::uint32_t resolve_seed(const kvq_game::enhanced::EnvSwitches& switches, std::optional<std::uint32_t> host_seed,
                           const kvq_formats::fetxt::FeTextTable& fe_text);

// The host's "time", else fe.txt's time, else 0.
std::uint32_t time_of_day(std::optional<std::uint32_t> host_time, const kvq_formats::fetxt::FeTextTable& fe_text);
// The "netplay" trace of the option values in force.
void trace_network_options(std::uint32_t seed, std::uint32_t time, bool car_car_pass_skipped);

// 987654321 advanced by (seed mod 500) steps of (state x 123456789) mod 65536.
std::uint32_t shared_generator_state(std::uint32_t seed);

// KVQ_FE_TIME, else the clock's seconds (0 before 1970), as the base.
std::uint32_t cosmetic_base(const kvq_game::enhanced::EnvSwitches& switches, std::int64_t clock_seconds);
std::array<std::uint32_t, 6> cosmetic_state(std::uint32_t base);

// KVQ_SKY_LEVEL, else Graphics.SkyRendering's choice, else 0.
std::uint32_t sky_level(const kvq_game::enhanced::EnvSwitches& switches,
                        const launch_services::LaunchServices& services);

}  // namespace open_driftmoor::app::race_start::options
