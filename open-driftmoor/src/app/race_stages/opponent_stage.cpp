/*
 * Decides who races against the player and builds their cars. opponent_entries picks the source:
 * the records of a playback, a list already in the settings or read from fe.txt, or else a fresh
 * draw. run_opponent_stage then lays network seat records over those entries, keeps a copy for a
 * later playback and turns the entries into cars with model, physics, start pose and AI. An entry
 * whose files or physics fail is skipped, so a car's index can be lower than its entry's.
 * replay_opponents and opponent_record convert in opposite directions and have to change together.
 */
#include "open_driftmoor/app/race_stages/opponent_stage.hpp"

#include <algorithm>
#include <bit>

#include "kvq_assets/car.hpp"
#include "kvq_base/log.hpp"
#include "kvq_formats/fetxt.hpp"
#include "kvq_formats/files.hpp"
#include "kvq_race/ai.hpp"
#include "kvq_settings/enhanced.hpp"
#include "kvq_game/career/parts.hpp"
#include "kvq_race/opponents.hpp"
#include "kvq_world/world/car_model.hpp"
#include "kvq_world/world/car_model/part_bounds.hpp"
#include "kvq_physics/car_specs.hpp"
#include "kvq_physics/vehicle.hpp"
#include "open_driftmoor/app/camera.hpp"
#include "open_driftmoor/app/catalogue.hpp"
#include "kvq_world/world/car_model/common_textures.hpp"
#include "kvq_world/world/car_model/instance.hpp"
#include "open_driftmoor/app/glue/pa_trace.hpp"
#include "open_driftmoor/app/glue/pa_trace/opponent_spec.hpp"
#include "open_driftmoor/app/opponents/catalogues.hpp"
#include "open_driftmoor/app/opponents/choice.hpp"
#include "open_driftmoor/app/race_stages/net_seats.hpp"
#include "open_driftmoor/app/race_stages/stage_cars.hpp"
#include "open_driftmoor/app/race_stages/track_grid.hpp"
#include "open_driftmoor/app/race_start/options.hpp"
#include "open_driftmoor/app/race_start/placement.hpp"
#include "open_driftmoor/app/race_start/race_data.hpp"
#include "open_driftmoor/app/replay/resim_launch.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/main/player_car.hpp"
#include "open_driftmoor/main/player_car/field_maps.hpp"

namespace open_driftmoor::app::race_stages::opponent_stage {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::race_stages");

namespace specs = kvq_physics::specs;
using kvq_formats::career::CarDbEntry;

// car_key(2, "license") gives "car[2].license". Callers pass the opponent's index plus one,
// because car[0] is the player's in fe.txt.
std::string car_key(std::uint64_t n, std::string_view key) {
  return "car[" + std::to_string(n) + "]." + std::string(key);
}

// Text made only of blanks gives an empty string; the npos test keeps the length calculation below
// from running on it.
std::string trimmed(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r\n\v\f");
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n\v\f");
  return std::string(s.substr(b, e - b + 1));
}

// An fe.txt car slot as an opponent entry.
OpponentEntry from_fe_txt(const glue::pa_trace::RaceCarEntry& r) {
  OpponentEntry e;
  e.car = r.car;
  e.car_name = std::string(catalogue::car_name(r.car));
  e.driver_name = r.driver_name;
  e.parts = r.parts;
  // All bits set means that fe.txt gave no position. The slot then stays empty and
  // opponent_grid_slot assigns one.
  if (r.starting_pos != 0xFFFFFFFFu) e.grid_slot = r.starting_pos;
  // The four pairs lie interleaved: the skill at 2k, its range at 2k + 1. run_opponent_stage takes
  // them apart in the same layout when it fills the AI's centres and spreads. The stored words are
  // float bits, hence the bit cast.
  for (std::size_t k = 0; k < 4; ++k) {
    e.driving[2 * k] = std::bit_cast<float>(r.skills[k].skill);
    e.driving[2 * k + 1] = std::bit_cast<float>(r.skills[k].range);
  }
  e.package = r.package;
  // The slot has one colour, so it serves for the whole car.
  e.paint = {r.colour, r.colour, r.colour};
  e.interior = r.colour;
  e.main_colour = r.colour;
  e.scale = r.scale;
  e.extra = std::bit_cast<std::int32_t>(r.extra);
  e.personality = r.personality;
  return e;
}

using kvq_game::replay::ReplayCarRecord;

using Look = OpponentLook;

Look entry_look(const OpponentEntry& e) {
  return {e.package.value_or(0), {e.paint[0], e.paint[1], e.paint[2], e.interior}};
}

// The opponents of the race; a playback's records bring their looks (none:
// the main colour's set), the other sources' looks are their entries'.
struct Opponents {
  // Runs parallel to looks: the same index means the same opponent.
  std::vector<OpponentEntry> entries;
  std::vector<std::optional<Look>> looks;
  // Tells run_opponent_stage to keep the recorded looks and not to put fe.txt's names, plates or
  // set-ups over them.
  bool from_replay = false;
};

bool network_race(const state::AppState& app) {
  return app.net_session.has_value() || app.launch_session != nullptr || app.race.seat_table.has_value();
}

// The recorded opponents of a playback: the race header's when this run
// recorded the race, else the loaded replay's.
const std::vector<ReplayCarRecord>* recorded_opponents(const state::AppState& app) {
  // The header comes first because it describes the race just driven, while a loaded replay may be
  // from another one.
  if (app.race.header && app.race.header->opponent_records) return &*app.race.header->opponent_records;
  if (app.replay && app.replay->opponent_cars) return &*app.replay->opponent_cars;
  return nullptr;
}

// The opponents of the race as entries: the settings' own, the fe.txt
// audit's, else a draw.
Opponents opponent_entries(state::AppState& app, std::span<const CarDbEntry> catalogue) {
  // Held by reference because the fe.txt list is written back into the settings below.
  auto& settings = app.race.settings;
  const kvq_assets::GameDataRoot root{app.game_data_root};
  Opponents out;
  if (race_start::options::playing_recording(app) && !network_race(app)) {
    if (const auto* records = recorded_opponents(app)) {
      // Records are taken all together or not at all. If their number differs from the opponent
      // count, or a car is not in the catalogue, the code falls through to the other sources.
      if (auto replayed = replay_opponents(*records, settings.race.opponents, catalogue,
                                           opponents::catalogues::read_parts_catalogue(root))) {
        out.entries = std::move(replayed->entries);
        out.looks = std::move(replayed->looks);
        out.from_replay = true;
        return out;
      }
    }
    if (settings.race.opponents != 0)
      KVQ_INFO("replay: no opponent records in the setup, the opponents are drawn again (PORT-DEVIATION D22)");
  }
  // A list already in the settings keeps fe.txt out. Once stored, the fe.txt list is itself such a
  // list, so the block below picks it up and a later call does not read it again.
  if (!settings.race.career_opponents &&
      kvq_game::enhanced::ensure_env_switches().is_set(kvq_game::enhanced::Switch::kvq_pa_fe0)) {
    const auto table = kvq_formats::fetxt::load_fe_txt(app.game_data_root);
    std::vector<OpponentEntry> audit;
    for (const auto& r : glue::pa_trace::fe_txt_opponents(table, catalogue, settings.race.opponents))
      audit.push_back(from_fe_txt(r));
    settings.race.career_opponents = audit;
  }
  if (settings.race.career_opponents) {
    // Works on a copy, so the catalogue records filled in below do not get into the settings.
    auto list = *settings.race.career_opponents;
    // An entry that names its car only by the car's name takes the catalogue's record.
    for (auto& e : list) {
      // Entries that already have a model code are complete, and those without a name cannot be
      // looked up. A name the catalogue does not know leaves the entry's car as it is.
      if (!e.car.model_code.empty() || e.car_name.empty()) continue;
      const auto it = std::find_if(catalogue.begin(), catalogue.end(),
                                   [&](const CarDbEntry& c) { return c.name == e.car_name; });
      if (it != catalogue.end()) e.car = *it;
    }
    out.entries = std::move(list);
  } else {
    // An empty catalogue, or a player outside it, draws no opponents.
    const std::uint64_t player = player_catalogue_position(catalogue, settings.car_id, settings.car);
    if (!catalogue.empty() && player < catalogue.size()) {
      // A network race draws on the host's race seed, not the clock, so that
      // every machine races the same opponents.
      const auto shared = network_race(app) ? std::optional<std::uint32_t>(settings.seed) : std::nullopt;
      const auto drawn = opponents::draw_opponents(root, settings.race.skill,
                                                   kvq_game::opponents::opponent_car_rule(settings.opponent_car_rule),
                                                   catalogue, player, settings.race.opponents, shared);
      const auto personalities = opponents::catalogues::read_personalities(root);
      const kvq_formats::fe_strings::FeStringTables* texts = &app.prepared.config.texts;
      // The smallest of three limits: ten opponents wanted with eight choices drawn still gives
      // seven entries.
      const std::size_t n =
          std::min<std::size_t>({std::size_t{settings.race.opponents}, drawn.choices.size(), 7});
      for (std::size_t i = 0; i < n; ++i) {
        // When fewer driver ids than choices were drawn, the rest are built with both driver
        // arguments at 0.
        const bool has_driver = i < drawn.driver_ids.size();
        out.entries.push_back(opponents::build_opponent_entry(*texts, personalities, catalogue, drawn.choices[i],
                                                              has_driver ? 1 : 0,
                                                              has_driver ? drawn.driver_ids[i] : 0));
      }
      // Takes the full list of choices, not just the n that became entries.
      app.race.knockout_drivers = opponents::store_knockout_drivers(drawn.choices, catalogue);
      if (app.career) app.career->set_drawn_driver_ids(drawn.driver_ids);
    }
  }
  return out;
}

}  // namespace

// Looks for the car's first colour set whose exterior is the main colour and takes its stripes.
// The interior is the car's first interior colour, or the exterior when it lists none. A colour in
// none of the sets paints the whole car in the main colour.
OpponentLook main_colour_look(const CarDbEntry& car, race_start::settings::Rgb24 main) {
  for (std::size_t k = 0; k < catalogue::colour_set_count(car); ++k) {
    const auto set = catalogue::colour_set(car, k);
    if (!set || set->exterior != main) continue;
    const auto interior = car.interior_colours.empty() ? set->exterior : car.interior_colours.front();
    return {0, {main, set->stripe1, set->stripe2, interior}};
  }
  return {0, {main, main, main, main}};
}

// Skills of 1 with ranges of 0 and no personality are neutral and count as nothing.
// opponent_record then leaves the skills out, and the AI set-up gets no variation.
bool has_driving_values(const OpponentEntry& e) {
  return e.personality != 0 || e.driving != std::array<float, 8>{1, 0, 1, 0, 1, 0, 1, 0};
}

std::optional<ReplayedOpponents> replay_opponents(std::span<const ReplayCarRecord> records, std::uint64_t count,
                                                  std::span<const CarDbEntry> catalogue,
                                                  std::span<const kvq_formats::career::PartRecord> parts) {
  // A record list of the wrong length belongs to another line-up, so nothing of it is used.
  if (records.size() != count) return std::nullopt;
  ReplayedOpponents out;
  for (const auto& r : records) {
    // The id was stored as a signed number. The cast brings back ids above 32767, so -25536 is
    // looked up as 40000.
    const auto* car = catalogue::find_by_id(catalogue, static_cast<std::uint16_t>(r.car_type));
    if (car == nullptr) return std::nullopt;
    OpponentEntry e;
    e.car = *car;
    e.car_name = std::string(catalogue::car_name(*car));
    e.driver_name = r.driver_name;
    // The scale is read only along with the skills, because opponent_record writes a scale of 0
    // when there are none.
    if (r.skills) {
      e.driving = *r.skills;
      e.scale = r.skill_scale;
    }
    e.grid_slot = r.starting_pos;
    e.main_colour = r.colour;
    e.extra = std::bit_cast<std::int32_t>(r.race_number);
    e.personality = static_cast<std::uint16_t>(r.personality);
    // Part ids that the parts catalogue does not have are dropped. If none is left, the car is
    // later built with its stock parts.
    if (r.part_ids) {
      for (const std::int16_t id : *r.part_ids) {
        const auto part = static_cast<std::uint16_t>(id);
        if (std::any_of(parts.begin(), parts.end(), [&](const auto& p) { return p.part_id == part; }))
          e.parts.push_back(part);
      }
    }
    std::optional<OpponentLook> look;
    // The body colour is the record's own; the three extra ones are the other two paint colours
    // and the interior, in the order opponent_record writes them. A record without them gets an
    // empty look, and run_opponent_stage then falls back on main_colour_look.
    if (r.extra_colours) {
      const auto& c = r.extra_colours->colours;
      look = OpponentLook{r.extra_colours->value, {r.colour, c[0], c[1], c[2]}};
      e.package = look->package;
      e.paint = {look->colours[0], look->colours[1], look->colours[2]};
      e.interior = look->colours[3];
    }
    out.entries.push_back(std::move(e));
    out.looks.push_back(look);
  }
  return out;
}

ReplayCarRecord opponent_record(const OpponentEntry& e) {
  ReplayCarRecord r;
  r.driver_name = e.driver_name;
  // An empty list leaves part_ids unset, which a playback reads back as an empty list again.
  if (!e.parts.empty()) {
    auto& ids = r.part_ids.emplace();
    for (const std::uint16_t id : e.parts) ids.push_back(std::bit_cast<std::int16_t>(id));
  }
  r.starting_pos = e.grid_slot;
  if (has_driving_values(e)) {
    r.skills = e.driving;
    r.skill_scale = e.scale;
  } else {
    r.skill_scale = 0.0f;
  }
  // The colour is the look's body; a look is present, so the main colour
  // has no further use in a playback.
  r.colour = e.paint[0];
  r.extra_colours = kvq_game::replay::ExtraColours{{e.paint[1], e.paint[2], e.interior}, e.package.value_or(0)};
  // The bit casts keep all bits, so replay_opponents gets the same numbers back whatever their
  // sign.
  r.race_number = std::bit_cast<std::uint32_t>(e.extra);
  r.car_type = std::bit_cast<std::int16_t>(e.car.car_id);
  r.personality = std::bit_cast<std::int16_t>(e.personality);
  return r;
}

// Goes by car id first and by model name second. The fallback 0 is the first car, and an empty
// catalogue gives 0 as well, so the caller has to test for that itself.
std::uint64_t player_catalogue_position(std::span<const CarDbEntry> catalogue, const std::optional<std::uint16_t>& car_id,
                                        std::string_view car) {
  if (car_id) {
    for (std::size_t i = 0; i < catalogue.size(); ++i)
      if (catalogue[i].car_id == *car_id) return i;
  }
  for (std::size_t i = 0; i < catalogue.size(); ++i) {
    // The lookup sees one entry at a time. Over the whole list it could stop at an entry without a
    // sim name and hide a later one that has it.
    const auto* hit = catalogue::find_by_model_name(catalogue.subspan(i, 1), car);
    if (hit != nullptr && !catalogue::sim_name(*hit).empty()) return i;
  }
  return 0;
}

// Opponents without a slot fill the grid from the second last place forward, leaving the last one
// free. With six cars opponent 0 gets slot 4 and opponent 4 gets slot 0; the comparison keeps a
// surplus index from wrapping below zero. A slot the entry names is cut to the last place, so 9
// becomes 5.
std::uint32_t opponent_grid_slot(const OpponentEntry& e, std::uint64_t cars, std::uint64_t i) {
  const std::uint64_t back = cars == 0 ? 0 : cars - 1;
  if (e.grid_slot) return static_cast<std::uint32_t>(std::min<std::uint64_t>(*e.grid_slot, back));
  return cars >= 2 + i ? static_cast<std::uint32_t>(cars - 2 - i) : 0u;
}

std::vector<OpponentPlacement> run_opponent_stage(state::AppState& app, const StageInputs& in,
                                                  const GridContext& grid, std::span<const CarDbEntry> catalogue,
                                                  std::uint32_t& seed) {
  auto& race = app.race;
  race.opponent_cars.clear();
  race.opponent_names.clear();
  race.opponent_colours.clear();
  race.opponent_labels.clear();
  const kvq_assets::GameDataRoot root{app.game_data_root};

  auto source = opponent_entries(app, catalogue);
  auto& entries = source.entries;
  // The traffic reads one personality id per opponent of the source.
  race.opponent_personalities.clear();
  for (const auto& e : entries) race.opponent_personalities.push_back(e.personality);
  // A playback keeps its recorded names even when the race was started from fe.txt.
  const bool fetxt_names = race.settings.fetxt_car && !source.from_replay;
  const bool audit = grid.audit && !source.from_replay;
  // fe.txt's car[N].drivername names the opponents of a race started from fe.txt.
  if (fetxt_names && !app.net_session && !app.launch_session) {
    // A missing or blank name in fe.txt leaves the entry's driver name alone.
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (const auto v = kvq_formats::fetxt::fetxt_get(app.fe_text, car_key(i + 1, "drivername"))) {
        auto name = trimmed(*v);
        if (!name.empty()) entries[i].driver_name = std::move(name);
      }
    }
  }

  // ---- network seats: the seats' car records replace their opponents' ----
  std::vector<const net_seats::SeatMap*> seat_records(entries.size(), nullptr);
  // A re-simulation's seats carry the records their host received.
  const auto resim_records = replay::resim_launch::resim_seat_records(app);
  if (net_seats::seats_apply(app)) {
    const auto names = net_seats::seat_names(app);
    // The empty last member means that there is no body style function, so match_seat_car goes
    // straight to matching by names.
    seat_records = net_seats::apply_seat_records(
        entries, {app.net_launch.seat_maps, names, race.settings.net_seat_grids, catalogue, {}});
  } else {
    // Only the records are attached here; the entries keep their cars, and the items are read from
    // the records in the loop below. The pointers lead into resim_records, which therefore has to
    // live as long as that loop.
    for (std::size_t i = 0; i < resim_records.size() && i < entries.size(); ++i) seat_records[i] = &resim_records[i];
  }
  // ---- end of the network seats block ----

  // The entries' own looks, after a seat's record changed its entry.
  if (!source.from_replay) {
    source.looks.clear();
    for (const auto& e : entries) source.looks.emplace_back(entry_look(e));
  }

  // A live race keeps its opponents for a playback of it.
  if (!race_start::options::playing_recording(app) && !network_race(app) && race.header) {
    // Entries that are later skipped are recorded as well, because replay_opponents turns down a
    // list whose length differs from the opponent count.
    auto& records = race.header->opponent_records.emplace();
    for (const auto& e : entries) records.push_back(opponent_record(e));
  }

  const auto& maps = main::player_car::field_maps::field_maps(app.game_data_root);
  // Stays empty when the parts file cannot be read, and the cars are built all the same.
  std::vector<specs::PhysicsPartEntry> part_entries;
  if (auto prt = kvq_formats::files::read_file(kvq_assets::fe_data_dir(root) / "Data" / "kvq5.prt"))
    part_entries = main::player_car::field_maps::part_catalogue(*prt, maps.prt);
  const bool cheat_tiny = (race.settings.cheat_bits & 2u) != 0;
  const kvq_game::world::car_model::CarModel model_defaults;
  std::vector<OpponentPlacement> placements;
  race.opponent_models.clear();
  namespace cm = kvq_game::world::car_model;
  const cm::CarContext trim = stage_cars::model_context(app, in);

  for (std::size_t i = 0; i < entries.size(); ++i) {
    auto& entry = entries[i];
    // A network opponent's items come from its seat's record.
    const net_seats::SeatMap* seat = seat_records[i];
    std::optional<net_seats::NetCarItems> net_items;
    if (seat != nullptr) {
      net_items = net_seats::network_items(*seat, entry.car);
      // Has to come before the model is loaded, since the model takes its catalogue values from
      // entry.car.
      if (net_items->model_values) net_seats::set_model_values(entry.car, *net_items->model_values);
    }
    const bool tiny = net_items ? net_items->tiny : cheat_tiny;
    // The slot follows the entry's index. If a car is skipped its place stays empty and the cars
    // after it do not move up.
    const std::uint32_t slot = opponent_grid_slot(entry, grid.cars, i);
    // The local cheats change only cars without a seat record; a remote player's car stays what
    // its owner sent. As the entries were recorded before this loop, the record holds the car from
    // before the override.
    if (seat == nullptr) entry.car = race_start::race_data::catalogue_car_override(race.settings.cheat_bits, entry.car);
    const CarDbEntry& car = entry.car;
    auto files = kvq_assets::car::load_car_files(kvq_assets::car_model_dir(root), catalogue::model_name(car));
    if (!files) continue;
    auto sim = kvq_assets::car::load_car_sim_data(root, catalogue::sim_name(car));
    if (!sim) continue;
    // The look is chosen in rising order of rank: the main colour's set, then the source's look,
    // then the four colours a seat sent.
    Look look = i < source.looks.size() && source.looks[i] ? *source.looks[i]
                                                           : main_colour_look(car, entry.main_colour);
    if (net_items && net_items->colours) look = {net_items->package, *net_items->colours};
    std::string plate = entry.driver_name;
    if (fetxt_names && !net_items) {
      // Under fe.txt a missing licence gives a blank plate and not the driver's name.
      const auto v = kvq_formats::fetxt::fetxt_get(app.fe_text, car_key(i + 1, "license"));
      plate = v ? trimmed(*v) : std::string{};
    }
    // A number from 0 to 7. The draw is made even when a seat brings its own number, so that the
    // seat's data does not decide how many draws are made.
    std::uint32_t driver_number = kvq_game::opponents::title_rand(seed) & 7u;
    if (net_items && net_items->driver_number) driver_number = *net_items->driver_number;
    (void)driver_number;  // the car model's, with the race scene
    std::optional<cm::CarModel> model;
    // Without a renderer the car is still built and raced; it just gets no model index. With one,
    // a model that fails to load drops the car.
    if (in.front != nullptr) {
      files->plate = kvq_assets::car::CarPlate{std::vector<std::uint8_t>(plate.begin(), plate.end()), entry.extra};
      const cm::CarPaint paint{look.package, look.colours[0], look.colours[1], look.colours[2], look.colours[3]};
      const cm::CarLoadFlags flags{in.front->headless, in.front->hd_level, in.front->round_level};
      auto loaded = cm::load_race_car_model(*in.front, *files, root, 1, paint, trim, flags);
      if (!loaded) continue;
      model = std::move(*loaded);
      if (tiny) model->model_scale = 0.4f;
      const auto values = catalogue::model_values(car);
      model->catalogue_floats = values.f;
      model->catalogue_ints = values.i;
    }

    auto physics = specs::physics_entry_from_sim(*sim, maps.sim);
    if (!physics) continue;
    auto built = specs::build_car_specs(*physics, main::player_car::is_racing_model(catalogue::sim_name(car)));
    if (!built) continue;
    specs::CarSpecs car_specs = std::move(*built);
    // The order matters: the yaw lever is worked out from the shortened wheelbase, and the
    // inverses from the new values. A wheelbase of 2.5 becomes 2.0, its lever 2.0 * 0.5 * 0.025 *
    // 256 = 6.4 and the inverse 0.15625.
    if (tiny) {
      car_specs.wheelbase *= 0.8f;
      car_specs.grip *= 1.25f;
      car_specs.yaw_lever = car_specs.wheelbase * 0.5f * 0.025f * 256.0f;
      car_specs.inv_yaw_lever = 1.0f / car_specs.yaw_lever;
      car_specs.inv_grip = 1.0f / car_specs.grip;
      car_specs.pitch_ret *= 0.83333331f;
      car_specs.roll_ret *= 0.83333331f;
    }
    // Kept for the log line below, since folding in the parts may change these values.
    const float grip_before = car_specs.grip, transfer_before = car_specs.transfer_div, roll_before = car_specs.roll_gain,
                top_before = car_specs.top_speed;
    std::vector<std::uint16_t> ids = entry.parts;
    // An entry without parts takes the stock ones, and a seat's list replaces either.
    if (ids.empty()) ids.assign(catalogue::stock_parts(car).begin(), catalogue::stock_parts(car).end());
    if (net_items && net_items->parts) ids = *net_items->parts;
    // The gearbox and set-up: the seat's, else fe.txt's car under the audit,
    // else the recording's gearbox and the neutral set-up.
    bool automatic = in.transmission_auto;
    specs::CarSetup setup;
    if (audit) {
      automatic = glue::pa_trace::car_transmission_is_one(app.game_data_root, i + 1);
      setup = glue::pa_trace::parse_car_setup(app.game_data_root, i + 1);
    } else if (race_start::options::playing_recording(app) && race.header) {
      // The value 2 means that the field does not decide. If the second is 2 the first is asked,
      // and if both are 2 the transmission option stays: second 2 with first 1 gives an automatic.
      if (race.header->gearbox_second != 2) {
        automatic = race.header->gearbox_second == 1;
      } else if (race.header->gearbox_first != 2) {
        automatic = race.header->gearbox_first == 1;
      }
    }
    // The seat's values come last, so they win over fe.txt and over the recording.
    if (net_items && net_items->automatic) automatic = *net_items->automatic;
    if (net_items && net_items->setup) setup = *net_items->setup;
    // Changes car_specs in place. It runs after the tiny scaling and before init_vehicle, which
    // reads the wheelbase and mass from the result.
    kvq_game::career::parts::apply_parts_to_specs(car_specs, ids, part_entries, {catalogue::model_name(car), {}}, setup,
                                                  automatic);
    KVQ_INFO("opponent's stock parts / own parts and set-up folded (0x49CB50)", field("seat", i),
             field("model", catalogue::model_name(car)), field("parts", ids.size()),
             field("grip_ratio", grip_before != 0.0f ? car_specs.grip / grip_before : 1.0f), field("grip_before", grip_before),
             field("grip", car_specs.grip), field("transfer_div_before", transfer_before),
             field("transfer_div", car_specs.transfer_div), field("roll_gain_before", roll_before),
             field("roll_gain", car_specs.roll_gain), field("top_speed_before", top_before),
             field("top_speed", car_specs.top_speed));

    const auto pose = kvq_game::race::grid_slot_pose(*grid.track, grid.markers, slot,
                                                     static_cast<std::int32_t>(std::min<std::uint64_t>(grid.cars, INT32_MAX)),
                                                     grid.grid);
    race_start::race_state::OpponentCar oc;
    oc.vehicle = kvq_physics::vehicle::init_vehicle(pose.position, pose.orientation, car_specs.wheelbase, car_specs.mass,
                                                    model_defaults.half_track, model_defaults.wheel_radius);
    oc.vehicle.automatic = automatic;
    oc.vehicle.race_started = false;
    oc.vehicle.traction_control = true;
    // Every car starts out as AI-driven; reserve_seats takes that back afterwards for the seats
    // driven from outside.
    oc.vehicle.ai_driven = true;
    if (net_items) {
      oc.vehicle.tcs = net_items->tcs;
      oc.vehicle.automatic = net_items->vehicle_automatic;
      net_seats::log_network_setup(i, *seat, *net_items);
    }
    const auto box = kvq_game::world::car_model::part_bounds::measure_car_box(*files, 5);
    race_start::placement::fit_body_bounds(
        oc.vehicle,
        {{box.min[0], box.min[1], box.min[2]},
         {box.max[0], box.max[1], box.max[2]},
         kvq_game::world::car_model::part_bounds::load_crp_bounds_into_body(*files)},
        tiny);
    // The size is the index this car is about to get. That holds because no path from here on
    // skips the car before it is added at the end of the loop.
    placements.push_back({race.opponent_cars.size(), {pose.slice, pose.position, {pose.lateral, pose.height, pose.third}}});

    // Missing AI data does not drop the car. It stands on the grid with kind 1 and no AI state.
    if (auto ais = kvq_assets::car::load_ai_car_data(root, catalogue::ai_name(car))) {
      kvq_game::ai::AiSetup ai_setup;
      for (std::size_t k = 0; k < ai_setup.lookahead_by_speed.size(); ++k) {
        std::uint32_t w = 0;
        // Puts four bytes together, low byte first, and reads them as a float: 00 00 80 3F is 1.0.
        // This way the result does not depend on the host's byte order.
        for (std::size_t b = 0; b < 4; ++b) w |= static_cast<std::uint32_t>(ais->raw_32[4 * k + b]) << (8 * b);
        ai_setup.lookahead_by_speed[k] = std::bit_cast<float>(w);
      }
      ai_setup.speed_by_bend = ais->floats;
      if (has_driving_values(entry)) {
        kvq_game::ai::AiSetup::Variation v;
        for (std::size_t k = 0; k < 4; ++k) {
          // The scale applies to the centre and not to the spread. With a scale of 0.5, a pair of
          // 1.2 and 0.1 gives 0.6 and 0.1.
          v.centres[k] = entry.scale * entry.driving[2 * k];
          v.spreads[k] = entry.driving[2 * k + 1];
        }
        ai_setup.variation = v;
      }
      auto ai = kvq_game::ai::new_ai_car_state(ai_setup);
      kvq_game::ai::car_family_tuning(ai, race.settings.track, race.settings.race.backwards, catalogue::ai_name(car));
      oc.ai = std::move(ai);
      oc.ai_kind = 2;
    } else {
      KVQ_WARN("no .ais: opponent parked", field("error", ais.error().message()),
               field("model", catalogue::model_name(car)));
      oc.ai_kind = 1;
    }
    race.opponent_names.emplace_back(catalogue::short_name(car));
    race.opponent_colours.push_back(look.colours[0]);
    race.opponent_labels.emplace_back(catalogue::label(car));
    kvq_game::race_order::RaceProgress progress;
    // On a looped track the finish fraction is fixed at 0.98; a linear one derives it from the
    // finish found by build_race_stages.
    track_grid::reset_progress(progress, *grid.track, pose.slice, grid.linear,
                               grid.linear ? track_grid::finish_fraction(*grid.track, grid.finish) : 0.98f);
    oc.progress = progress;
    oc.slice = pose.slice;
    oc.specs = std::move(car_specs);
    oc.grid_slot = slot;
    oc.tiny = tiny;
    oc.light_mark = race.night_track ? 3 : 0;
    oc.personality = entry.personality;
    // The link back to the source entry, needed because skipped entries make the two indexes
    // differ.
    oc.entry = i;
    if (model) {
      // Taken before the model is added, so it is the place the model will have. Models have an
      // index of their own because a car can be without one.
      oc.model_index = race.opponent_models.size();
      race.opponent_models.push_back(std::move(*model));
    }
    race.opponent_cars.push_back(std::move(oc));
  }
  return placements;
}

}  // namespace open_driftmoor::app::race_stages::opponent_stage
