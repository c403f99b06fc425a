/*
 * Runs the stages that put the cars on the track, in a fixed order: track data, opponent count,
 * start grid, opponents, network seats, traffic, police and racing line. The stages share
 * app.race, where later ones read what earlier ones stored, and a random seed that goes to the
 * opponents first and the police afterwards. Without usable track data the run ends after the grid
 * slot, with at most a start position taken from the scene's first trigger. The loaded track stays
 * a local until the end because the stage contexts point into it.
 */
#include "open_driftmoor/app/race_stages.hpp"

#include <algorithm>
#include <bit>

#include "kvq_base/log.hpp"
#include "kvq_formats/fetxt.hpp"
#include "kvq_formats/files.hpp"
#include "kvq_settings/enhanced.hpp"
#include "kvq_race/junctions.hpp"
#include "kvq_race/race/slices.hpp"
#include "open_driftmoor/app/race_stages/net_seats.hpp"
#include "open_driftmoor/app/opponents/catalogues.hpp"
#include "open_driftmoor/app/race_stages/opponent_stage.hpp"
#include "open_driftmoor/app/race_stages/police_stage.hpp"
#include "open_driftmoor/app/race_stages/traffic_stage.hpp"
#include "open_driftmoor/app/race_stages/track_grid.hpp"
#include "open_driftmoor/app/replay/resim_launch.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::race_stages {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::race_stages");

// The junction weights go in before the reversal, so a backwards track is built from the weighted
// one. A missing or unreadable .jnc file passes silently and a rejected one only logs a warning;
// the race goes on with the weights as loaded. A failed load of the track itself gives nullopt.
std::optional<kvq_game::race::RaceTrack> read_track_data(const kvq_assets::track::TrackAssets& track,
                                                         bool backwards) {
  auto loaded = kvq_game::race::load_sim_data(track.crp.levels, track.crp_bytes);
  if (!loaded) return std::nullopt;
  if (const auto path = kvq_formats::files::find_file_nocase(track.dir, track.name + ".jnc")) {
    if (const auto bytes = kvq_formats::files::read_file(*path)) {
      if (!kvq_game::junctions::apply_junction_weights(*loaded, *bytes))
        KVQ_WARN("junction weights rejected: the file does not match the node count",
                 field("path", path->string()));
    }
  }
  if (backwards) return kvq_game::race::reverse_race_track(*loaded);
  return std::move(*loaded);
}

// The per-race values other parts keep, back to their idle values.
void reset_race_values(race_start::race_state::RaceState& race) {
  race.recorded_damage_flags.reset();
}

}  // namespace

RaceStages build_race_stages(state::AppState& app, const StageInputs& in, std::uint32_t& seed) {
  RaceStages out;
  auto& race = app.race;
  // This is a reference, so an opponent count raised in step 2 is already in force when step 3
  // counts the cars.
  const auto& settings = race.settings;
  const auto& track_assets = app.prepared.track;
  const bool backwards = settings.race.backwards;
  const auto& switches = kvq_game::enhanced::ensure_env_switches();

  // 1. Track data.
  auto track = read_track_data(track_assets, backwards);
  // Without a scene the track counts as looped.
  const bool linear = app.services.scene && app.services.scene->track_is_linear();

  // 2. The per-race values; a live network race has at least an opponent a
  // player. A zero players mask means no other players: nothing is raised.
  reset_race_values(race);
  if (app.net_session && app.net_session->race_mask != 0) {
    const std::uint32_t mask = app.net_session->race_mask;
    // An id of 8 or more has no bit in the mask, so nothing is taken out for it. With mask 0b1011
    // and own id 1, the mask without the own bit is 0b1001, which makes two others. The setting is
    // only ever raised here: a race set to five opponents keeps five.
    const std::uint32_t own = app.net_session->own_id < 8 ? (1u << app.net_session->own_id) : 0u;
    const auto others = static_cast<std::uint32_t>(std::popcount(mask & ~own));
    if (others > race.settings.race.opponents) race.settings.race.opponents = others;
  }
  // ---- network launch: the launch session's players ----
  else if (app.launch_session && app.launch_session->players_mask() != 0) {
    const std::uint32_t mask = app.launch_session->players_mask();
    const std::int32_t own_id = app.launch_session->own_id();
    // The id is signed here, and shifting by a negative number is undefined, so both ends of the
    // range are checked before the shift.
    const std::uint32_t own = own_id >= 0 && own_id < 8 ? (1u << own_id) : 0u;
    const auto others = static_cast<std::uint32_t>(std::popcount(mask & ~own));
    if (others > race.settings.race.opponents) race.settings.race.opponents = others;
  }
  // ---- end of the network launch block ----

  // 3. Start grid, counts in 64 bits.
  const std::uint64_t cars = std::uint64_t{settings.race.opponents} + 1;
  std::optional<std::string> startingpos;
  const bool pa_fe0 = switches.is_set(kvq_game::enhanced::Switch::kvq_pa_fe0);
  // A grid setting takes precedence: fe.txt is read for the player's position only when there is
  // none.
  if (pa_fe0 && !settings.race.grid) {
    const auto root_fe = kvq_formats::fetxt::load_fe_txt(app.game_data_root);
    if (const auto v = kvq_formats::fetxt::fetxt_get(root_fe, "car[0].startingpos")) startingpos = std::string(*v);
  }
  race.player_grid_slot = track_grid::player_grid_slot({settings.race.grid, pa_fe0, startingpos, cars});
  kvq_game::race::GridSettings grid;
  grid.spread = app.grid_spread;
  // The spread covers the traffic too: five opponents and ten traffic cars give 6 + 10 = 16. The
  // clamp comes before the cast because the field is a signed 32-bit number.
  grid.spread_count = static_cast<std::int32_t>(
      std::min<std::uint64_t>(cars + settings.race.traffic, static_cast<std::uint64_t>(INT32_MAX)));
  grid.fixed_start = linear;
  // The opponent, traffic and police stages all dereference the track, so they cannot run without
  // one. The result goes back with its track empty, also when a track loaded but holds no slices.
  if (!track || track->slices.empty()) {
    if (in.scene != nullptr) {
      race.start_position = in.scene->first_trigger;
    }
    return out;
  }
  const auto* scene = track_grid::start_scene(track_assets, backwards);
  const auto markers = track_grid::start_markers(scene);
  const auto slots = static_cast<std::int32_t>(std::min<std::uint64_t>(cars, INT32_MAX));
  const auto pose = kvq_game::race::grid_slot_pose(*track, markers, race.player_grid_slot, slots, grid);
  race.start_position = {pose.position.x, pose.position.y, pose.position.z};
  out.start_frame = pose.orientation;
  out.start = StartPose{pose.slice, pose.position, {pose.lateral, pose.height, pose.third}};
  // A looped track has no finish trigger to look for, so the opponent stage gets nullopt in its
  // context.
  const auto finish = linear ? track_grid::first_finish_trigger(markers) : std::nullopt;
  {
    kvq_game::race_order::RaceProgress progress;
    // One progress value is worked out and copied to both the result and the player's car, so the
    // two start out equal. The car may not exist yet, which is why the result carries its own
    // copy.
    track_grid::reset_progress(progress, *track, pose.slice, linear, track_grid::finish_fraction(*track, finish));
    out.player_progress = progress;
    if (race.player_car) {
      race.player_car->progress = progress;
      race.player_car->slice = pose.slice;
    }
  }
  KVQ_INFO("grid pose", field("slice", pose.slice), field("lap_slices", track->route_length),
           field("startingpos", std::to_string(std::uint64_t{race.player_grid_slot} + 1)), field("cars", cars));

  // 4-8. The opponents. The fe.txt audit holds when the opponents come from fe.txt.
  const bool audit = pa_fe0 && !settings.race.career_opponents;
  // The audit flag has to be taken before the opponent stage runs. That stage stores fe.txt's list
  // in career_opponents, after which the same test would come out false.
  const opponent_stage::GridContext context{&*track, markers, grid, linear, finish, cars, audit};
  // One catalogue read serves the opponents, the traffic and the police.
  const auto catalogue = opponents::catalogues::read_car_catalogue(kvq_assets::GameDataRoot{app.game_data_root});
  // Seats are reserved after this call because reserve_seats walks race.opponent_cars, which this
  // stage fills.
  out.placements = opponent_stage::run_opponent_stage(app, in, context, catalogue, seed);

  // 9. Network seats: their cars are driven from the network or the stream;
  // a re-simulation's by the race index of the seat each was built for.
  net_seats::reserve_seats(app);
  replay::resim_launch::map_resim_cars(app);

  // 10, 11. Traffic, then police: both count from the grid.
  {
    traffic_stage::StageContext cars_context;
    cars_context.track = &*track;
    cars_context.catalogue = catalogue;
    cars_context.grid.start_slice = kvq_game::race::grid_start_slice(*track, markers, grid);
    cars_context.grid.spread = grid.spread ? 1 : 0;
    cars_context.grid.divisor = grid.spread_count;
    cars_context.grid.no_shift = grid.fixed_start ? 1 : 0;
    cars_context.grid.count = static_cast<std::int32_t>(std::min<std::uint64_t>(cars, INT32_MAX));
    cars_context.linear = linear;
    cars_context.audit = audit;
    traffic_stage::run_traffic_stage(app, in, cars_context);
    // The police stage gets the seed as the opponent stage left it, so the order of the two is
    // part of what makes a race repeatable.
    police_stage::run_police_stage(app, in, cars_context, seed);
  }

  // 12. Racing line.
  race.racing_line = track_grid::read_racing_line(kvq_assets::GameDataRoot{app.game_data_root}, settings.track, backwards);
  KVQ_INFO("opponents placed", field("opponents", race.opponent_cars.size()),
           field("racing_line", race.racing_line ? std::optional<std::size_t>(race.racing_line->records.size())
                                                 : std::nullopt));
  // Moved last: the contexts above hold &*track, and an earlier move would leave them looking at
  // an emptied track.
  out.track = std::move(track);
  return out;
}

}  // namespace open_driftmoor::app::race_stages
