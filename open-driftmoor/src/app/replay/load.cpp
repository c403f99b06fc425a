/*
 * Turns a picked or preloaded replay record into a race that is played back. The main path reads
 * the record, loads its track and car, rebuilds the car's specs, writes the recorded values over
 * the race settings, hands the input stream to a playback recorder and then launches from a kept
 * launch. That launch is used up by the start, so it must be kept again before another load can
 * succeed. Values the record lacks fall back to the session's own, a default or the last launch,
 * mostly with a log line. The startup path only installs a record that is already in the app
 * state.
 */
#include "open_driftmoor/app/replay/load.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kvq_assets/error.hpp"
#include "kvq_assets/track.hpp"
#include "kvq_base/log.hpp"
#include "kvq_formats/files.hpp"
#include "kvq_formats/text.hpp"
#include "kvq_game/career/parts.hpp"
#include "kvq_replay/replay/prpl.hpp"
#include "kvq_replay/replay/stream.hpp"
#include "kvq_physics/car_specs.hpp"
#include "open_driftmoor/app/catalogue.hpp"
#include "open_driftmoor/app/opponents/catalogues.hpp"
#include "open_driftmoor/app/race_stages/stage_cars.hpp"
#include "open_driftmoor/app/race_start/launch.hpp"
#include "open_driftmoor/app/race_start/race_data.hpp"
#include "open_driftmoor/app/race_start/settings_snapshot.hpp"
#include "open_driftmoor/app/replay.hpp"
#include "open_driftmoor/app/replay/listing.hpp"
#include "open_driftmoor/app/replay/network.hpp"
#include "open_driftmoor/career_ui/missions.hpp"
#include "open_driftmoor/career_ui/program.hpp"
#include "open_driftmoor/app/replay/state.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/main/player_car/field_maps.hpp"

namespace open_driftmoor::app::replay::load {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::replay");

namespace fs = std::filesystem;
namespace specs = kvq_physics::specs;
using kvq_formats::career::CarDbEntry;
using kvq_game::replay::ReplayRecord;

// The launch flags word's bit that a recorded open-ended race sets.
constexpr std::uint32_t kOpenEndedBit = 0x80u;
// Indexed by the record's traffic class after clamping to 3: class 2 gives 5, and class 9 gives 7
// like class 3.
constexpr std::array<std::uint32_t, 4> kTrafficCounts{0, 2, 5, 7};

// A file of the replay folder: the name as written, else the entry of that
// name in any case (the list matches the extension without regard to case).
fs::path replay_file(const fs::path& folder, const std::string& name) {
  fs::path exact = folder / name;
  std::error_code ec;
  if (fs::exists(exact, ec)) return exact;
  if (auto found = kvq_formats::files::find_file_nocase(folder, name)) return *found;
  return exact;
}

// The prpl file wins when it both reads and parses. One that is present but does not parse falls
// through to the rpl file, so a bad prpl alone does not lose the replay.
std::optional<ReplayRecord> read_replay(const fs::path& prpl_path, const fs::path& rpl_path) {
  if (auto bytes = kvq_formats::files::read_file(prpl_path, kvq_game::replay::kMaxReplayFileBytes)) {
    if (auto own = kvq_game::replay::read_prpl_replay(*bytes)) return own;
  }
  if (auto bytes = kvq_formats::files::read_file(rpl_path, kvq_game::replay::kMaxReplayFileBytes))
    return read_rpl_file(*bytes);
  return std::nullopt;
}

// Returns the first entry in catalogue order that matches by id or by name, so an earlier name
// match beats a later id match. A car type of 0 counts as no id. The pointer points into db, which
// the caller must keep alive and unchanged.
const CarDbEntry* local_entry(const std::vector<CarDbEntry>& db, const ReplayRecord& setup) {
  for (const auto& e : db) {
    if (setup.local_car_type != 0 && e.car_id == static_cast<std::uint16_t>(setup.local_car_type)) return &e;
    // An empty name would match every entry that has no variant name.
    if (!setup.car_spec_name.empty() && kvq_formats::text::equals_ascii_nocase(e.variant_key, setup.car_spec_name))
      return &e;
  }
  return nullptr;
}

// The 17 recorded values carry no names, so the pointer table below is the mapping: value 0 is the
// front downforce, value 7 the front tyre pressure and value 16 the final ratio. Reordering the
// table would silently put values into the wrong fields.
specs::CarSetup setup_of(const std::optional<std::array<float, 17>>& values) {
  specs::CarSetup s;  // the defaults: 50, 50, 50, 0, 0, 0, 1, 30, 30 and eight zeros
  if (!values) return s;
  float* fields[] = {&s.frontdownforce,    &s.reardownforce,    &s.brakebias,   &s.rideheight,
                     &s.suspensiontravel,  &s.steeringtoe,      &s.shockrate,   &s.fronttirepressure,
                     &s.reartirepressure,  &s.reverseratio,     &s.firstratio,  &s.secondratio,
                     &s.thirdratio,        &s.fourthratio,      &s.fifthratio,  &s.sixthratio,
                     &s.finalratio};
  for (std::size_t i = 0; i < 17; ++i) *fields[i] = (*values)[i];
  return s;
}

// Steps 9 and 10: the catalogue car's parts and set-up on the new specs.
void fit_parts(app::state::AppState& app, const race_start::race_data::RaceData& data, const ReplayRecord& setup,
               const CarDbEntry& entry, specs::CarSpecs& car_specs) {
  const kvq_assets::GameDataRoot root{app.game_data_root};
  const auto parts = race_stages::stage_cars::stage_part_catalogue(root);
  bool automatic = false;
  // A recorded gearbox choice wins, because playing under the other gearbox would not match the
  // recorded driving; the session's option serves only when the record has none.
  if (setup.local_transmission) {
    automatic = *setup.local_transmission;
  } else {
    KVQ_INFO("replay: no .TRANSMISSION in the setup, the session's Car.Transmission option is used "
             "(PORT-DEVIATION D22)");
    const auto* services = app.replay_state.launch_assets;
    automatic = race_start::race_data::transmission_choice(
        app, services ? *services : race_start::launch_services::null_launch_services());
  }
  const kvq_game::career::parts::PartArguments args{data.car.files.name, {}};
  // Without recorded part ids there is nothing to resolve, so the car gets the entry's stock parts
  // and a default set-up, and the damage steps below are skipped.
  if (!setup.local_car || !setup.local_car->part_ids) {
    KVQ_INFO("replay: no car record in the setup, the car is a fresh catalogue car (PORT-DEVIATION D22)");
    kvq_game::career::parts::apply_parts_to_specs(car_specs, catalogue::stock_parts(entry), parts, args,
                                                  specs::CarSetup{}, automatic);
    return;
  }
  const auto& car = *setup.local_car;
  std::vector<std::uint16_t> ids;
  // The record stores ids signed and the catalogue lookup takes them unsigned; the cast keeps the
  // bits, so -1 becomes 65535.
  for (const std::int16_t id : *car.part_ids) ids.push_back(static_cast<std::uint16_t>(id));
  const auto resolved = kvq_game::career::parts::resolve_part_ids(ids, parts);
  specs::apply_car_parts(car_specs, resolved, args.model_code, args.excluded);
  std::vector<race_start::race_data::PartValue> damage;
  // Damage is paired with parts by position. The loop stops at the shorter list, so with 10 ids
  // and 8 damage values the last two ids get no damage entry.
  for (std::size_t i = 0; i < ids.size() && i < car.part_damage.size(); ++i)
    damage.push_back({ids[i], static_cast<float>(car.part_damage[i])});
  // The list is emptied so that the fold starts from nothing, and the zones are indexed only after
  // it has been refilled. Swapping these steps would index the wrong list.
  car_specs.parts.clear();
  race_start::race_data::part_entries_fold(resolved, damage, car_specs.parts);
  specs::index_part_zones(car_specs);
  specs::apply_car_setup(car_specs, setup_of(car.car_setup), automatic);
}

// Step 11: the recorded skill-test scene's objects on the loaded track.
bool load_skill_test(kvq_assets::track::TrackAssets& track, const ReplayRecord& setup) {
  // Cleared before the early return, so a replay without a skill test carries no extra scenes on
  // its track either.
  track.extra_scenes.clear();
  if (!setup.setup_half_2200 || *setup.setup_half_2200 <= 0) return false;
  // Stage 3 looks for the track scene with the suffix "_st3.scn".
  const std::string suffix = fmt::format("_st{}.scn", *setup.setup_half_2200);
  auto scene = kvq_assets::track::load_track_scn(track, suffix);
  // There are three outcomes: an error, a load that succeeds but finds no scene, and a scene. The
  // first two are logged below, and only the error has a text to show.
  if (scene && *scene) {
    career_ui::career_service().collect_skill_test_objects(std::move(**scene), track);
    return true;
  }
  const std::optional<std::string> result = scene ? std::nullopt : std::optional(scene.error().debug());
  KVQ_ERROR("replay: the recorded skill-test scene is missing", field("suffix", suffix), field("result", result));
  return false;
}

// The front end parked, the kept launch launched with the state's settings.
bool start_kept_launch(app::state::AppState& app, race_start::launch_services::LoopContext& loop) {
  // Needs the front end, the kept launch and its services together; if one is absent it returns
  // false before changing anything. The launch itself comes last, after the old race's state has
  // been cleared.
  auto& rs = app.replay_state;
  auto& race = app.race;
  if (!app.front || !rs.last_launch || rs.launch_assets == nullptr) return false;
  // Taking the pointer out and dropping last_launch makes the kept launch single-use, so a second
  // call without a new one is refused by the test above.
  auto* services = std::exchange(rs.launch_assets, nullptr);
  rs.last_launch.reset();
  app.services.sound->stop_race_audio();
  // The menus are parked as a race from them parks them: the replay's end
  // (or its quit) goes back to them instead of ending the program.
  if (app.fe.started && !app.fe_parked) {
    app.fe_parked = true;
    app.parked_game_type = app.fe.fe_game_type;
    app.fe.fe_screen.reset();
    app.fe.fe_screen_name.reset();
  }
  // The menus' race set-up is put aside with them; the reset makes sure race_setup is empty
  // whatever the move left in it.
  app.parked_race_setup = std::move(app.race_setup);
  app.race_setup.reset();
  // A leftover pause or result would reach the new race: the race keys are ignored while paused,
  // and a result makes them act on the result pages.
  race.pause.paused = false;
  race.end.result.reset();
  race.end.result_made = false;
  rs.race_time_total = 0.0;
  race.race_tick = 0;
  (void)race_start::launch::launch_from_state(app, loop, *services);
  return true;
}

// Three states in one byte: 0 for a recorded false, 1 for a recorded true and 2 when nothing was
// recorded.
std::uint8_t gearbox_byte(std::optional<bool> v) { return v ? (*v ? 1 : 0) : 2; }

}  // namespace

// The prefix is compared without regard to case, the designation exactly and only on names of
// three or more characters. The empty checks matter because every string starts with an empty one,
// which would make every car a racing car.
bool is_racing_class(std::string_view spec_name, const LoadHooks& hooks) {
  if (!hooks.racing_prefix.empty() && kvq_formats::text::ascii_lower(spec_name).starts_with(kvq_formats::text::ascii_lower(hooks.racing_prefix))) return true;
  return !hooks.racing_designation.empty() && spec_name.size() >= 3 && spec_name.starts_with(hooks.racing_designation);
}

// Lays the 12 words out as 48 bytes, low byte first on any host: 0x01020304 becomes 04 03 02 01.
// The unsigned cast makes the shifts plain bit moves for negative words, so -1 gives four FF
// bytes.
MissionKey mission_key(const std::array<std::int32_t, 12>& words) {
  MissionKey key{};
  for (std::size_t i = 0; i < words.size(); ++i) {
    const auto w = static_cast<std::uint32_t>(words[i]);
    for (std::size_t b = 0; b < 4; ++b) key[i * 4 + b] = static_cast<std::uint8_t>(w >> (8 * b));
  }
  return key;
}

// Maps the record to the header of a race, without touching the stream. Optional fields become
// fixed values here: an absent open-ended choice counts as off, while an absent gearbox stays
// distinguishable as 2.
race_start::header::RaceHeader setup_header(const ReplayRecord& r) {
  race_start::header::RaceHeader h;
  h.track = r.track_name;
  h.model = r.car_file_name;
  h.sim_name = r.car_spec_name;
  h.driver_name = r.driver_name;
  if (r.camera_list)
    for (const std::int32_t v : *r.camera_list) h.camera_cycle.push_back(static_cast<std::uint16_t>(v));
  // A car record without part ids is treated as no car record, so player_car stays unset;
  // fit_parts draws the same line.
  if (r.local_car && r.local_car->part_ids) {
    const auto& car = *r.local_car;
    race_start::header::PlayerCarRecord p;
    p.car_id = static_cast<std::uint16_t>(car.car_type);
    p.paint = car.colour;
    p.driver_name = car.driver_name;
    for (const std::int16_t id : *car.part_ids) p.part_ids.push_back(static_cast<std::uint16_t>(id));
    p.carried_damage = car.damage_zones;
    h.player_car = std::move(p);
  }
  h.mission_present = r.mission ? 1 : 0;
  if (r.mission) {
    const MissionKey key = mission_key(*r.mission);
    // The values are taken as bytes from the start of the key, but the limits as whole words from
    // word 6 on, so at most six limits can be filled.
    std::copy_n(key.begin(), h.mission_values.size(), h.mission_values.begin());
    std::copy_n(r.mission->begin() + 6, h.mission_limits.size(), h.mission_limits.begin());
  }
  h.laps = r.laps;
  h.opponents = r.opponent_count;
  h.traffic_class = r.setup_word_48;
  h.seed = r.rand_seed;
  h.race_type = r.race_type;
  h.game_type = r.fegame_type;
  h.car_id = static_cast<std::uint16_t>(r.local_car_type);
  h.cops = r.setup_flag_44;
  h.damage = r.damage;
  h.backwards = r.reverse;
  h.mirror = r.mirror;
  h.open_ended = r.setup_choice_24.value_or(false) ? 1 : 0;
  h.car_car_pass_skipped = r.setup_choice_36.value_or(false);
  h.gearbox_first = gearbox_byte(r.local_transmission);
  h.gearbox_second = gearbox_byte(r.opponent_transmission);
  h.paint = r.car_colour;
  h.skill = r.skill;
  return h;
}

void install_replay(app::state::AppState& app, ReplayRecord record) {
  app.race.recorder = kvq_game::replay::new_playback(record.stream, record.end_tick);
  record.stream = {};
  record.end_tick = 0;
  app.race.header = setup_header(record);
  app.replay = std::move(record);
}

// Every early return lies above step 6, before this function writes to the race settings or the
// prepared race. A new check that can fail belongs there too, or it could leave a half-installed
// race.
void load_replay(app::state::AppState& app, race_start::launch_services::LoopContext& loop, const LoadHooks& hooks) {
  auto& rs = app.replay_state;
  const kvq_assets::GameDataRoot root{app.game_data_root};

  // 1-2. The picked replay's two files.
  const auto names = listing::list_replay_files(app.own_replay_path);
  if (names.empty()) return;
  // The index may be stale if files were removed since the list was shown, so it is clamped: index
  // 7 with three names picks the last, 2. Taking the minimum in 64 bits comes before the narrowing
  // cast.
  const std::size_t index = static_cast<std::size_t>(std::min<std::uint64_t>(rs.replay_list_index, names.size() - 1));
  const fs::path folder = app.own_replay_path.parent_path();
  if (folder.empty()) return;
  const fs::path rpl_path = replay_file(folder, names[index] + ".rpl");
  // Built from the rpl path as found on disk, so its stem keeps that spelling; the search in any
  // case runs only when that exact file does not exist.
  fs::path prpl_path = rpl_path;
  prpl_path.replace_extension("prpl");
  if (std::error_code ec; !fs::exists(prpl_path, ec)) prpl_path = replay_file(folder, names[index] + ".prpl");

  // 3. The own file, else the title file.
  auto record = read_replay(prpl_path, rpl_path);
  if (!record) {
    KVQ_WARN("not a replay file", field("path", display(kvq_assets::display_path(rpl_path))));
    return;
  }

  // 4. The set-up, its car completed from the catalogue.
  ReplayRecord setup = std::move(*record);
  // The stream and end tick are set aside while the set-up is worked on, and put back in step 20
  // just before install_replay needs them.
  std::vector<std::uint8_t> stream = std::exchange(setup.stream, {});
  const std::uint64_t end_tick = std::exchange(setup.end_tick, 0);
  // Must run before the request below, which copies the car's file and spec names out of the
  // set-up.
  resolve_replay_car(setup, kvq_assets::fe_data_dir(root) / "Data" / "kvq5.car");

  // 5. The race data; the loader logs its own failure.
  race_start::race_data::RaceDataRequest request;
  request.track = setup.track_name;
  request.car = setup.car_file_name;
  request.sim = setup.car_spec_name;
  request.default_sim = true;
  request.failure_text = "replay load failed";
  auto data = race_start::race_data::load_race_data(app, std::move(request));
  if (!data) return;
  // Without a kept launch the stream would be installed as playing with no
  // race started, and the next ordinary race would be driven by it.
  if ((!rs.last_launch || rs.launch_assets == nullptr) && hooks.first_launch != nullptr && app.front)
    replay::state::keep_launch(app, *hooks.first_launch);
  // Tested again rather than assumed, as this also covers the case where no first launch was given
  // to keep.
  if (!rs.last_launch || rs.launch_assets == nullptr || !app.front) {
    KVQ_WARN("replay load: no race to launch from");
    return;
  }

  // 6. From here on nothing stops the load.
  KVQ_INFO("front end: start replay", field("path", display(kvq_assets::display_path(rpl_path))),
           field("track", setup.track_name), field("car", setup.car_file_name));
  auto& race = app.race;
  auto& s = race.settings;

  // 7-8. The local car's specs from the loaded simulation data.
  const auto& maps = main::player_car::field_maps::field_maps(app.game_data_root);
  // Stays empty when either the physics entry or the specs cannot be built. The load still goes
  // on, and step 18 then leaves the prepared car's specs alone.
  std::optional<specs::CarSpecs> car_specs;
  if (auto physics = specs::physics_entry_from_sim(data->sim, maps.sim)) {
    if (auto built = specs::build_car_specs(*physics, is_racing_class(setup.car_spec_name, hooks)))
      car_specs = std::move(*built);
  }
  if (!car_specs) {
    KVQ_WARN("replay: the simulation data gives no car specs, the last car's stay",
             field("sim", setup.car_spec_name));
  } else if ((s.cheat_bits & race_start::race_data::kCheatHandling) != 0) {
    // The handling change goes in before the parts are fitted, and its bit is read before step 15
    // rewrites cheat_bits.
    race_start::race_data::apply_handling_cheat(*car_specs);
  }

  // 9-10. The catalogue entry, its parts and set-up.
  const auto db = opponents::catalogues::read_car_catalogue(root);
  const CarDbEntry* entry = local_entry(db, setup);
  // Reads the car's file name from data, so it must come before step 18 moves the files out.
  if (entry && car_specs) fit_parts(app, *data, setup, *entry, *car_specs);

  // 11. The skill-test objects.
  const bool skill_test = load_skill_test(data->track, setup);

  // 12. The catalogue values the launch takes for the local car.
  if (entry) {
    s.car_id = entry->car_id;
    s.dials = catalogue::dials(*entry);
    s.sound_set = std::string(catalogue::short_name(*entry));
  } else {
    s.car_id.reset();
    s.dials.reset();
  }

  // 13. Race types.
  const bool quick_knockout = setup.race_type == std::uint8_t{3};
  const bool cops_race = setup.race_type == std::uint8_t{1};
  const std::uint32_t cop_count = setup.fegame_type == std::uint8_t{9} ? 2 : 4;

  // 14. The camera list.
  if (setup.camera_list && !setup.camera_list->empty()) {
    s.camera_cycle.clear();
    for (const std::int32_t v : *setup.camera_list) s.camera_cycle.push_back(static_cast<std::uint16_t>(v));
  } else {
    KVQ_INFO("replay: no camera list in the setup, the last launch's stays (PORT-DEVIATION D22)",
             field("cycle", fmt::format("{}", s.camera_cycle)));
  }

  // 15. The launch flags and the two network-race switches.
  if (setup.setup_choice_24) {
    // The first flags seen are kept and each replay starts from them, so one replay's open-ended
    // bit does not leak into the next. With first flags 0x01, an open-ended replay gives 0x81 and
    // a following closed one gives 0x01 again.
    if (!rs.launch_flags_first) rs.launch_flags_first = s.cheat_bits;
    s.cheat_bits = *setup.setup_choice_24 ? (*rs.launch_flags_first | kOpenEndedBit)
                                          : (*rs.launch_flags_first & ~kOpenEndedBit);
  }
  // An absent choice turns the spread off, whereas the pass switch below keeps its present value
  // when its choice is absent.
  app.grid_spread = setup.setup_choice_24.value_or(false) && setup.launch.has_value();
  if (setup.setup_choice_36) race.car_car_pass_skipped = *setup.setup_choice_36 && setup.launch.has_value();

  // 16.
  if (!setup.race_type || !setup.fegame_type) {
    KVQ_INFO("replay: no RACE_TYPE / FEGAME_TYPE in the setup, a single race under the current Game.GameType "
             "(PORT-DEVIATION D22)",
             field("race_type", setup.race_type), field("fegame_type", setup.fegame_type));
  }

  // 17. The mission.
  std::optional<race_start::settings::MissionRef> mission;
  if (setup.mission) {
    if (hooks.find_fac_mission)
      mission = hooks.find_fac_mission(root, mission_key(*setup.mission), setup.setup_half_2200.has_value(),
                                       setup.setup_half_2200.value_or(0));
    if (!mission) KVQ_INFO("replay: the recorded mission matches no kvq5.fac record, no mission HUD (PORT-DEVIATION D22)");
  }
  // Assigned even when empty, so the previous race's mission does not stay on.
  s.mission = mission;

  // 18. The race data and the local car.
  if (!app.prepared.car) app.prepared.car.emplace();
  auto& car = *app.prepared.car;
  // From here data is being emptied; its track, car files, simulation data and part swaps are not
  // to be read afterwards.
  app.prepared.track = std::move(data->track);
  app.prepared.track_name = setup.track_name;
  app.prepared.car_name = setup.car_file_name;
  car.files = std::move(data->car.files);
  car.physics = std::move(data->sim);
  if (car_specs) car.specs = std::move(*car_specs);
  race.car_convertible = data->car.convertible;
  race.car_driver_camera = data->car.driver_camera;
  race.car_part_swaps = std::move(data->car.part_swaps);
  s.track = setup.track_name;
  s.car = setup.car_file_name;
  s.sim_name = setup.car_spec_name;
  s.skill_test = skill_test;

  // 19. The race settings and the seed.
  auto r = race_start::snapshot_race_settings(app);
  // A recorded lap count of 0 is raised to 1.
  r.laps = std::max<std::uint32_t>(setup.laps, 1);
  r.opponents = setup.opponent_count;
  r.traffic = kTrafficCounts[std::min<std::uint32_t>(setup.setup_word_48, 3)];
  r.paint = setup.car_colour;
  r.cops = setup.setup_flag_44;
  r.damage = setup.damage;
  r.backwards = setup.reverse;
  r.mirror = setup.mirror;
  r.skill = setup.skill;
  r.cop_count = cop_count;
  r.cops_race = cops_race;
  r.quick_knockout = quick_knockout;
  // These optional overrides belong to the session's own race; left set, they could take the place
  // of the recorded field.
  r.traffic_ids.reset();
  r.career_opponents.reset();
  r.garage_paint.reset();
  r.grid.reset();
  s.knockout = false;
  race_start::apply_race_settings(app, std::move(r));
  s.seed = setup.rand_seed;

  // 20. The stream, playing; the set-up kept.
  setup.stream = std::move(stream);
  setup.end_tick = end_tick;
  install_replay(app, std::move(setup));

  // 21-22.
  network::play_network_replay(app);
  // Set before the launch, so code that runs during the start already sees it.
  rs.started_from_replay_screen = true;
  (void)start_kept_launch(app, loop);
}

// Takes the record out of app.replay first because install_replay fills that same field again. No
// race data is loaded and no launch is made here, and without a record nothing changes.
void install_startup_replay(app::state::AppState& app) {
  if (!app.replay) return;
  ReplayRecord record = std::move(*app.replay);
  app.replay.reset();
  app.race.settings.seed = record.rand_seed;
  install_replay(app, std::move(record));
  network::play_network_replay(app);
}

// Supplies the hooks that load_replay leaves open. first_launch may be null, and then only a
// launch that was kept earlier can start the replay.
void start_replay_callback(app::state::AppState& app, race_start::launch_services::LoopContext& loop,
                           race_start::launch_services::LaunchServices* first_launch) {
  LoadHooks hooks;
  hooks.first_launch = first_launch;
  hooks.find_fac_mission = [](const kvq_assets::GameDataRoot& root, const MissionKey& key, bool has_stage,
                              std::int16_t stage) -> std::optional<race_start::settings::MissionRef> {
    const auto found = career_ui::find_fac_mission(root, key, has_stage, stage);
    if (!found) return std::nullopt;
    return career_ui::mission_ref(found->record);
  };
  load_replay(app, loop, hooks);
}

// Uses the same listing as load_replay, so a row in this list is the index that load_replay
// expects while the folder is unchanged.
std::vector<std::string> replay_list(const app::state::AppState& app) {
  return listing::list_replay_files(app.own_replay_path);
}

}  // namespace open_driftmoor::app::replay::load
