/*
 * Turns the chosen car, from the race setup, the career garage or the player's network record,
 * into the paint, specs and part lists a race runs on. The steps build on each other through
 * app.prepared.car: take_race_data stores the files and simulation data, build_player_specs makes
 * bare specs from them, and fold_player_car adds parts and set-up. finish_catalogue_values copies
 * the applied part ids out of the specs, so it belongs after the fold. Most steps that need a
 * prepared car return quietly when there is none.
 */
#include "open_driftmoor/app/race_start/player_car.hpp"

#include <algorithm>
#include <string>

#include "kvq_assets/car.hpp"
#include <fmt/ranges.h>

#include "kvq_base/log.hpp"
#include "kvq_game/career/catalogues.hpp"
#include "kvq_game/career/parts.hpp"
#include "kvq_settings/enhanced.hpp"
#include "open_driftmoor/accessors/car_sources.hpp"
#include "open_driftmoor/app/catalogue.hpp"
#include "open_driftmoor/app/race_stages/stage_cars.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui/session.hpp"
#include "open_driftmoor/main/player_car.hpp"
#include "open_driftmoor/main/player_car/field_maps.hpp"

namespace open_driftmoor::app::race_start::player_car {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::race_start");

using kvq_base::log::field;
namespace specs = kvq_physics::specs;
namespace cat = kvq_game::career::catalogues;
using kvq_game::career::record::OwnedCar;

// The net option of the seat's installed parts and its gearbox choice.
constexpr std::uint32_t kGearboxOption = 545;

// which selects the colour: 0 the exterior, 1 the first stripe, anything else the second. A set
// that doesn't exist gives the default paint, so callers needn't check first.
Rgb24 set_colour(const CarDbEntry& e, std::size_t set, std::size_t which) {
  const auto c = catalogue::colour_set(e, set);
  if (!c) return kDefaultPaint;
  return which == 0 ? c->exterior : which == 1 ? c->stripe1 : c->stripe2;
}

// Hundredths, as the set-up is logged.
std::vector<float> rounded(const specs::CarSetup& s) {
  const std::array<float, 17> v{s.frontdownforce, s.reardownforce, s.brakebias,   s.rideheight, s.suspensiontravel,
                                s.steeringtoe,    s.shockrate,     s.fronttirepressure, s.reartirepressure,
                                s.reverseratio,   s.firstratio,    s.secondratio, s.thirdratio, s.fourthratio,
                                s.fifthratio,     s.sixthratio,    s.finalratio};
  std::vector<float> out;
  // The cast cuts toward zero, so the half added for rounding takes the value's sign: 0.456
  // becomes 46.1, then 46, then 0.46, and -0.456 becomes -0.46.
  for (const float f : v) out.push_back(static_cast<float>(static_cast<long long>(f * 100.0f + (f < 0 ? -0.5f : 0.5f))) / 100.0f);
  return out;
}

// Reads a comma-separated list of part ids and drops each bad item without rejecting the rest:
// "12,abc,70000,7" gives 12 and 7. Blanks aren't trimmed, so an item with a space in it is dropped
// too.
std::vector<std::uint16_t> cheat_parts(std::string_view text) {
  std::vector<std::uint16_t> out;
  while (true) {
    const auto comma = text.find(',');
    const auto item = text.substr(0, comma);
    std::uint32_t v = 0;
    // Five digits at most keep v at 99999 or less, so the sum can't overflow before the 16-bit
    // range test below.
    bool ok = !item.empty() && item.size() <= 5;
    for (const char c : item) {
      if (c < '0' || c > '9') {
        ok = false;
        break;
      }
      v = v * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (ok && v <= 0xFFFF) out.push_back(static_cast<std::uint16_t>(v));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return out;
}

const career_ui::CareerSession* session_of(const state::AppState& app) {
  return accessors::car_sources::career_session(app);
}

// Fold 2's inputs: the own seat's option records; none outside a network
// race with other players.
const services::SeatMap* own_seat_options(const state::AppState& app) {
  // A result that isn't null proves that app.launch_session is set; fold_player_car relies on this
  // when it dereferences the session.
  const auto* session = app.launch_session.get();
  if (!session || session->players_mask() == 0) return nullptr;
  const auto seat = session->own_race_seat();
  if (!seat) return nullptr;
  return session->seat_options(*seat);
}

}  // namespace

// The highest of the three bytes comes first: 0x112233 gives {0x11, 0x22, 0x33}. That is the
// reverse of fetxt_colour, and bits above the lowest 24 are dropped.
Rgb24 rgb_of(std::uint32_t packed) {
  return {static_cast<std::uint8_t>(packed >> 16), static_cast<std::uint8_t>(packed >> 8),
          static_cast<std::uint8_t>(packed)};
}

PlayerPaint player_paint_from_setup(const race_setup::RaceSetupState& setup, const CarDbEntry& car) {
  PlayerPaint out;
  const std::size_t n = catalogue::colour_set_count(car);
  // The index wraps round the car's colour sets: with 4 sets, index 6 picks set 2. The max avoids
  // a division by zero; with no sets, i is 0, fails the i < n test and the default paint is used.
  const std::size_t i = static_cast<std::size_t>(setup.colour_index % std::max<std::size_t>(n, 1));
  out.paint = i < n ? set_colour(car, i, 0) : kDefaultPaint;
  // A custom colour replaces the exterior alone, so a full garage paint is made to carry it with
  // the stripes of set 0 and the car's first interior colour. Without one, garage_paint stays
  // empty and the catalogue decides later.
  if (setup.custom_colour) {
    out.paint = rgb_of(*setup.custom_colour);
    GaragePaint g;
    g.present = 1;
    // Must equal out.paint: matching_garage_paint drops a garage paint whose exterior differs from
    // the race's.
    g.exterior = out.paint;
    g.stripe1 = n > 0 ? set_colour(car, 0, 1) : kDefaultPaint;
    g.stripe2 = n > 0 ? set_colour(car, 0, 2) : kDefaultPaint;
    if (!car.interior_colours.empty()) g.interior = car.interior_colours.front();
    else g.interior = n > 0 ? set_colour(car, 0, 0) : kDefaultPaint;
    out.garage_paint = g;
  }
  return out;
}

std::optional<GaragePaint> owned_car_paint(const CarDbEntry& entry, const OwnedCar& car) {
  // Without colour sets there is nothing to pick from, and the caller keeps the paint from the
  // race setup.
  if (catalogue::colour_set_count(entry) == 0) return std::nullopt;
  auto colours = kvq_assets::car::pick_car_colours(entry, car.paint_set, car.trim.interior, car.trim.stripe1,
                                                   car.trim.stripe2, car.trim.package);
  // The owner's four custom colours go on top of the picked set, so this has to come second.
  colours = kvq_assets::car::apply_colour_overrides(colours, {car.custom[0], car.custom[1], car.custom[2], car.custom[3]});
  GaragePaint g;
  g.present = 1;
  g.package = car.trim.package;
  g.exterior = colours.body;
  g.stripe1 = colours.stripe1;
  g.stripe2 = colours.stripe2;
  g.interior = colours.interior;
  // A negative decal means no number: owned_car isn't set here, and loads::race_number looks at it
  // before using race_number. The cast keeps the low 8 bits.
  if (car.trim.decal >= 0) {
    g.owned_car = 1;
    g.race_number = static_cast<std::uint8_t>(car.trim.decal);
  }
  return g;
}

// Gives the garage car only when the race setup says an owned car was selected. Colours and parts
// both ask here, so they agree on whether this is a garage race.
const OwnedCar* setup_garage_car(const state::AppState& app) {
  if (!app.race_setup || !app.race_setup->owned_car_selected) return nullptr;
  return accessors::car_sources::current_garage_car(app);
}

// Starts from the race setup's paint and replaces it with the owned car's when that can be worked
// out. Without a race setup, the paint already in the settings stays.
void apply_player_colours(state::AppState& app, const CarDbEntry& car) {
  if (!app.race_setup) return;
  PlayerPaint p = player_paint_from_setup(*app.race_setup, car);
  if (const auto* owned = setup_garage_car(app)) {
    const auto* session = session_of(app);
    // Looks up the owned car's id in the career catalogues, not in the entry passed in. An unknown
    // id leaves the race setup's paint.
    const auto* entry = session ? cat::find_car(session->catalogues, owned->car_id) : nullptr;
    if (entry) {
      if (auto g = owned_car_paint(*entry, *owned)) {
        // Paint and garage paint change together, so their exteriors stay equal and the garage
        // paint is accepted when the model loads.
        p.paint = g->exterior;
        p.garage_paint = g;
      }
    }
  }
  auto& r = app.race.settings.race;
  r.paint = p.paint;
  r.garage_paint = p.garage_paint;
}

kvq_physics::specs::CarSetup car_setup_of(const kvq_game::career::record::Setup& v) {
  // Filled by position: the 17 values must stand in the order of CarSetup's members. Reordering
  // that struct would mix up the settings without a compile error.
  return {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12], v[13], v[14], v[15], v[16]};
}

std::vector<race_data::PartValue> part_values_of(const OwnedCar& car) {
  std::vector<race_data::PartValue> out;
  for (const auto& [id, value] : car.part_state) out.push_back({static_cast<std::uint16_t>(id), value});
  return out;
}

// Empty unless a garage car is selected, a career session exists, the car's id is known and at
// least one installed part is found. fold_player_car takes an empty result as a sign to use
// another source.
std::optional<GarageCarParts> garage_car_parts(const state::AppState& app) {
  const auto* owned = setup_garage_car(app);
  const auto* session = session_of(app);
  if (!owned || !session || !cat::find_car(session->catalogues, owned->car_id)) return std::nullopt;
  GarageCarParts out;
  // Parts beyond kMostGarageParts are ignored.
  const std::size_t n = std::min(owned->parts.size(), kMostGarageParts);
  for (std::size_t i = 0; i < n; ++i) {
    const auto id = static_cast<std::uint16_t>(owned->parts[i]);
    const auto& parts = session->catalogues.parts;
    const auto it = std::find_if(parts.begin(), parts.end(), [id](const auto& p) { return p.part_id == id; });
    // An id missing from the catalogue is skipped; the others keep the order in which they were
    // installed.
    if (it != parts.end()) out.records.push_back(*it);
  }
  if (out.records.empty()) return std::nullopt;
  // Covers every part in the car's state, not just the records found above.
  out.conditions = part_values_of(*owned);
  out.setup = car_setup_of(owned->setup);
  return out;
}

std::vector<kvq_formats::career::GeometrySwap> part_swaps(std::span<const kvq_formats::career::PartRecord> records) {
  std::vector<kvq_formats::career::GeometrySwap> out;
  // Swaps are joined in record order, and duplicates are kept.
  for (const auto& r : records) out.insert(out.end(), r.geometry_swaps.begin(), r.geometry_swaps.end());
  return out;
}

// Takes the race data by value and moves its contents into the app state. An existing prepared car
// is reused, so its old specs remain until build_player_specs replaces them from the physics
// stored here.
void take_race_data(state::AppState& app, race_data::RaceData data) {
  app.prepared.track = std::move(data.track);
  if (!app.prepared.car) app.prepared.car.emplace();
  auto& car = *app.prepared.car;
  car.files = std::move(data.car.files);
  car.physics = std::move(data.sim);
  app.race.car_convertible = data.car.convertible;
  app.race.car_driver_camera = data.car.driver_camera;
  app.race.car_part_swaps = std::move(data.car.part_swaps);
}

void build_player_specs(state::AppState& app, const CarDbEntry& entry) {
  if (!app.prepared.car) return;
  auto& car = *app.prepared.car;
  const auto& maps = main::player_car::field_maps::field_maps(app.game_data_root);
  const std::string sim(catalogue::sim_name(entry));
  // A car without a simulation name goes by "default", and the racing-model test below sees that
  // name too.
  car.physics_name = sim.empty() ? std::string("default") : sim;
  car.racing_model = main::player_car::is_racing_model(car.physics_name);
  auto physics = specs::physics_entry_from_sim(car.physics, maps.sim);
  // A failed physics entry is turned into the same kind of error as a failed build, so one check
  // below covers both.
  auto built = physics ? specs::build_car_specs(*physics, car.racing_model)
                       : std::expected<specs::CarSpecs, specs::SpecsError>(std::unexpected(specs::SpecsError{}));
  if (!built) {
    KVQ_WARN("front end: the simulation data gives no car specs, the last car's stay", field("sim", car.physics_name));
  } else {
    car.specs = std::move(*built);
  }
  // Comes after the assignment, which replaces the specs whole and would wipe out the change.
  if ((app.race.settings.cheat_bits & race_data::kCheatHandling) != 0) race_data::apply_handling_cheat(car.specs);
}

void finish_catalogue_values(state::AppState& app, const CarDbEntry& entry) {
  auto& s = app.race.settings;
  s.sound_set = std::string(catalogue::short_name(entry));
  // catalogue_paint searches by this name together with the car's model name, so it must come from
  // the same catalogue entry.
  s.sim_name = std::string(catalogue::sim_name(entry));
  s.dials = catalogue::dials(entry);
  if (app.prepared.car) {
    app.prepared.car->model_label = std::string(catalogue::model_name(entry));
    // A copy of the ids as they stand now; a later fold wouldn't show up here.
    app.prepared.car->installed_part_ids = app.prepared.car->specs.applied_part_ids;
  }
}

std::vector<specs::PhysicsPartEntry> physics_parts(const state::AppState& app, std::span<const std::uint16_t> ids) {
  const auto catalogue = race_stages::stage_cars::stage_part_catalogue(kvq_assets::GameDataRoot{app.game_data_root});
  return kvq_game::career::parts::resolve_part_ids(ids, catalogue);
}

void fold_stock_parts(state::AppState& app, const CarDbEntry& entry, bool automatic) {
  if (!app.prepared.car) return;
  // This local shares its name with the catalogue namespace. catalogue:: below still means the
  // namespace, because a name before :: is looked up among namespaces and types, not variables.
  const auto catalogue = race_stages::stage_cars::stage_part_catalogue(kvq_assets::GameDataRoot{app.game_data_root});
  kvq_game::career::parts::apply_parts_to_specs(app.prepared.car->specs, catalogue::stock_parts(entry), catalogue,
                                                {catalogue::ai_name(entry), {}}, kNeutralSetup, automatic);
}

// Picks one source of parts and set-up, in this order: the garage car, the player's own network
// record, the catalogue's stock parts. Each source changes the specs in place, so this should run
// once on freshly built specs; a second run would start from values that already include the
// parts.
void fold_player_car(state::AppState& app, const CarDbEntry& entry, const std::optional<GarageCarParts>& garage,
                     bool automatic) {
  if (!app.prepared.car) return;
  auto& sp = app.prepared.car->specs;
  if (garage) {
    // Kept for the log line, since the fold overwrites these fields.
    const float top_speed = sp.top_speed, final_drive = sp.final_drive, grip = sp.grip;
    // A car with fewer than three ratios logs 0 here, as reading index 2 would run past the end.
    const float first_gear = sp.gear_ratio.size() > 2 ? sp.gear_ratio[2] : 0.0f;
    std::vector<std::uint16_t> ids;
    for (const auto& r : garage->records) ids.push_back(r.part_id);
    const auto records = physics_parts(app, ids);
    const float grip_ratio = specs::apply_car_parts(sp, records, catalogue::ai_name(entry));
    // The garage car's own part conditions, as every other fold takes them:
    // zeros here would unfold every installed part as worn out.
    sp.parts.clear();
    race_data::part_entries_fold(records, garage->conditions, sp.parts);
    // The zone index is built from sp.parts, so it has to follow the refill.
    specs::index_part_zones(sp);
    specs::apply_car_setup(sp, garage->setup, automatic);
    KVQ_INFO("layout race: the garage car's installed parts and set-up applied (0x4EEDA0 kind 1, 0x49CB50)",
             field("parts", fmt::format("{}", ids)), field("grip_ratio", grip_ratio),
             field("setup", fmt::format("{}", rounded(garage->setup))), field("top_speed_before", top_speed),
             field("final_drive_before", final_drive), field("grip_before", grip),
             field("first_gear_before", first_gear), field("top_speed", sp.top_speed),
             field("final_drive", sp.final_drive), field("grip", sp.grip),
             field("first_gear", sp.gear_ratio.size() > 2 ? sp.gear_ratio[2] : 0.0f));
    return;
  }
  const float grip = sp.grip, transfer_div = sp.transfer_div, roll_gain = sp.roll_gain;
  if (const auto* options = own_seat_options(app)) {
    const auto& session = *app.launch_session;
    std::vector<std::uint16_t> ids;
    for (const auto id : session.option_part_ids(*options)) ids.push_back(static_cast<std::uint16_t>(id));
    const auto& switches = kvq_game::enhanced::ensure_env_switches();
    // When this switch is set, its list replaces the recorded part ids entirely. A list with no
    // usable id leaves ids empty, which counts as stock below.
    if (const auto t = switches.text(kvq_game::enhanced::Switch::kvq_test_cheat_parts)) ids = cheat_parts(*t);
    const auto stock = catalogue::stock_parts(entry);
    const auto catalogue = race_stages::stage_cars::stage_part_catalogue(kvq_assets::GameDataRoot{app.game_data_root});
    // The comparison covers length and order: with stock parts 3, 7 the list 3, 7 is stock, but 7,
    // 3 is not. An empty list also means stock.
    const bool as_stock = ids.empty() || std::equal(ids.begin(), ids.end(), stock.begin(), stock.end());
    const auto records = kvq_game::career::parts::resolve_part_ids(as_stock ? stock : std::span<const std::uint16_t>(ids),
                                                                   catalogue);
    specs::apply_car_parts(sp, records, catalogue::ai_name(entry));
    // Stock parts are resolved again from their ids, while other parts are converted from the
    // records without condition values.
    sp.parts = as_stock ? specs::resolve_installed_parts(stock, catalogue)
                        : kvq_game::career::parts::parts_to_physics_entries(records, std::nullopt);
    specs::index_part_zones(sp);
    // A record without a set-up leaves the specs with the parts alone.
    if (const auto setup = session.option_car_setup(*options)) {
      const auto& v = *setup;
      // The gearbox comes from the record and not from the automatic argument. A missing option
      // counts as automatic, as does 1; any other value is manual.
      const auto gearbox = session.option_int(*options, kGearboxOption);
      specs::apply_car_setup(sp, {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12],
                                  v[13], v[14], v[15], v[16]},
                             !gearbox || *gearbox == 1);
    }
    KVQ_LOG_INFO("netplay",
                 "network race: the player's own car folded from its own record, as its copies on the other machines "
                 "are (0x49CB50)",
                 field("grip_before", grip), field("grip", sp.grip), field("transfer_div_before", transfer_div),
                 field("transfer_div", sp.transfer_div), field("roll_gain_before", roll_gain),
                 field("roll_gain", sp.roll_gain));
    return;
  }
  // Reached with neither a garage car nor seat options, as in a single race with a catalogue car.
  // The set-up is neutral, so the parts alone set the car apart from its bare specs.
  fold_stock_parts(app, entry, automatic);
  KVQ_INFO("layout race: the catalogue car's stock parts and neutral set-up folded (0x4EE9A0, 0x4EED2D, 0x49CB50)",
           field("grip_before", grip), field("grip", sp.grip), field("transfer_div_before", transfer_div),
           field("transfer_div", sp.transfer_div), field("roll_gain_before", roll_gain),
           field("roll_gain", sp.roll_gain));
}

}  // namespace open_driftmoor::app::race_start::player_car
