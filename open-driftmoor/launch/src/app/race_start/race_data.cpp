/*
 * Gathers what a race needs before it starts: track, car files and sim data are loaded from the
 * game data root and handed back as one bundle, or not at all if one of them fails. The rest are
 * separate helpers that work on data already in memory. They fold a car's part records into the
 * physics part list, pick the gearbox mode and scale the specs for the handling cheat.
 */
#include "open_driftmoor/app/race_start/race_data.hpp"

#include "kvq_base/log.hpp"
#include "open_driftmoor/app/race_start/header.hpp"
#include "open_driftmoor/app/race_start/options.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::race_start::race_data {
namespace {

constexpr std::string_view kLogTarget = "open_driftmoor::app::race_start";

// Turns a result into text for the failure log: a load that worked prints as None, a failed one as
// Some(...) around its error.
template <typename T>
std::string load_debug(const kvq_assets::Result<T>& r) {
  return r ? std::string("None") : "Some(" + r.error().debug() + ")";
}

}  // namespace

// With the cheat bit set this also switches quick_knockout on in the live settings, and that stays
// set even if the load fails afterwards.
std::string cheat_track_name(state::AppState& app, std::string_view name) {
  if ((app.race.settings.cheat_bits & kCheatTrack) == 0) return std::string(name);
  app.race.settings.race.quick_knockout = true;
  return "skidpad";
}

kvq_formats::career::CarDbEntry catalogue_car_override(std::uint32_t /*cheat_bits*/,
                                                       kvq_formats::career::CarDbEntry entry) {
  return entry;
}

std::optional<RaceData> load_race_data(state::AppState& app, RaceDataRequest request) {
  const kvq_assets::GameDataRoot root{app.game_data_root};
  const std::string track_name = request.cheat_track ? cheat_track_name(app, request.track) : request.track;

  auto track = kvq_assets::track::load_track(root, track_name);
  auto car = kvq_assets::car::load_car_files(kvq_assets::car_model_dir(root), request.car);
  const std::string sim_name = request.default_sim && request.sim.empty() ? std::string("default") : request.sim;
  auto sim = kvq_assets::car::load_car_sim_data(root, sim_name);

  // All three loads have run by now, so one log entry can show the outcome of each.
  if (!track || !car || !sim) {
    KVQ_LOG_ERROR(kLogTarget, request.failure_text, field("track", display(load_debug(track))),
                  field("car", display(load_debug(car))), field("sim", display(load_debug(sim))));
    return std::nullopt;
  }
  RaceCar race_car{std::move(*car), {}, 0, 0};
  // The request is consumed either way: its swaps go with it on a failure.
  if (request.part_swaps) {
    race_car.part_swaps.swap(*request.part_swaps);
    // A negative camera becomes 0; cast directly, -1 would turn into 65535.
    race_car.driver_camera = static_cast<std::uint16_t>(request.driver_camera < 0 ? 0 : request.driver_camera);
    race_car.convertible = request.convertible;
  }
  return RaceData{std::move(*track), std::move(race_car), std::move(*sim)};
}

// Appends to out without clearing it, one part per record and in record order.
void part_entries_fold(std::span<const kvq_physics::specs::PhysicsPartEntry> records,
                       std::span<const PartValue> table, std::vector<kvq_physics::specs::InstalledPart>& out) {
  for (const auto& r : records) {
    kvq_physics::specs::InstalledPart part;
    // Condition 0 gives a scale of 1.5 and condition 100 gives 1.0.
    part.scale = r.condition * -0.005f + 1.5f;
    part.condition = r.condition;
    part.state = r.damage_constant;
    // The first table entry with the same part id replaces the record's own constant; without a
    // match the constant stays.
    for (const auto& v : table) {
      if (v.part_id == r.part_id) {
        part.state = v.value;
        break;
      }
    }
    part.carried = part.state;
    part.kind = r.kind;
    for (std::size_t z = 0; z < part.mask.size(); ++z) part.mask[z] = r.zones[z] != 0;
    out.push_back(part);
  }
}

// True means automatic. The order of the tests is the priority: the recording's first gearbox
// byte, the manual mission, the second byte, then the player's option. Bytes above 1 decide
// nothing, so a playback with bytes 2 and 1 outside a manual mission gives automatic.
bool transmission_choice(const state::AppState& app, const launch_services::LaunchServices& services) {
  const bool playing = options::playing_recording(app) && app.race.header;
  if (playing && app.race.header->gearbox_first <= 1) return app.race.header->gearbox_first == 1;
  if (app.race.settings.mission && app.race.settings.mission->kind == header::kManualMissionKind) return false;
  if (playing && app.race.header->gearbox_second <= 1) return app.race.header->gearbox_second == 1;
  return options::transmission_option_auto(services);
}

// Scales the specs in place, so a second call would scale them again.
void apply_handling_cheat(kvq_physics::specs::CarSpecs& specs) {
  specs.wheelbase = specs.wheelbase * 0.8f;
  specs.grip = specs.grip * 1.25f;
  // Uses the wheelbase already shortened above: 2.5 becomes 2.0, and the lever 2.0 * 3.2 = 6.4.
  // The inverses must follow their new values.
  specs.yaw_lever = specs.wheelbase * 0.5f * 0.025f * 256.0f;
  specs.inv_yaw_lever = 1.0f / specs.yaw_lever;
  specs.inv_grip = 1.0f / specs.grip;
  specs.pitch_ret = specs.pitch_ret * 0.8333333f;
  specs.roll_ret = specs.roll_ret * 0.8333333f;
}

}  // namespace open_driftmoor::app::race_start::race_data
