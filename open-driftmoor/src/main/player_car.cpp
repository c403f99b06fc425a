/*
 * Builds the player's car: its files, catalogue data, physics, colour, and specifications with
 * parts and set-up folded in. load_player_car settles a physics name from the replay, the event,
 * the command line or the catalogue, loads the matching .sim data and builds base specs from it.
 * It then changes those specs in place by one of several routes, depending on where the car comes
 * from. The order matters: the catalogue must be loaded before the lookups, and the transmission
 * must be known before any set-up is applied.
 */
#include "open_driftmoor/main/player_car.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kvq_base/log.hpp"
#include "kvq_formats/fetxt.hpp"
#include "kvq_formats/files.hpp"
#include "kvq_game/career/parts.hpp"
#include "numbers.hpp"
#include "open_driftmoor/app/catalogue.hpp"
#include "open_driftmoor/app/glue/pa_trace.hpp"
#include "open_driftmoor/career_ui/missions.hpp"
#include "open_driftmoor/main/race_choice.hpp"

namespace open_driftmoor::main::player_car {
namespace {

KVQ_LOG_TARGET("open_driftmoor::main::player_car");

namespace specs = kvq_physics::specs;
namespace cat = open_driftmoor::app::catalogue;
using kvq_formats::career::CarDbEntry;

// The result is a view into the caller's text and is valid only as long as that text.
std::string_view trim_ws(std::string_view s) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

// Changes ASCII letters only, so the result does not depend on the locale; other bytes pass
// through.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

// Finds the Data folder and the file in any letter case. When either is missing the plain path is
// returned instead, so the caller's read fails with a path it can report.
std::filesystem::path fe_data_file(const kvq_assets::GameDataRoot& root, std::string_view name) {
  const auto data = kvq_formats::files::find_file_nocase(kvq_assets::fe_data_dir(root), "Data");
  const std::filesystem::path folder = data ? *data : kvq_assets::fe_data_dir(root) / "Data";
  const auto file = kvq_formats::files::find_file_nocase(folder, name);
  return file ? *file : folder / std::string(name);
}

// Negative options become 0 instead of wrapping: -1 gives 0, where a bare cast would give 65535.
std::uint16_t option_value(std::int16_t v) { return v < 0 ? 0 : static_cast<std::uint16_t>(v); }

// The choice text is asked first, and fe.txt is loaded only if that gives no number. The mission
// test comes last and overrides both.
bool transmission_flag(const PlayerCarInputs& in) {
  std::optional<std::uint64_t> choice;
  if (in.choice) choice = choice_transmission(*in.choice);
  if (!choice) {
    const auto table = kvq_formats::fetxt::load_fe_txt(in.root.path);
    const auto text = kvq_formats::fetxt::fetxt_get(table, "car[0].transmission");
    // A missing or unreadable value counts as 0, so the choice always holds a number by the time
    // it is dereferenced below.
    choice = text ? detail::parse_unsigned<std::uint32_t>(*text).value_or(0) : 0;
  }
  // A mission of kind 29 drives without the choice.
  if (in.event && in.event->mission && career_ui::mission_ref(*in.event->mission).kind == 29) return false;
  return *choice != 0;
}

// The pointer list fixes the order of the recorded values: v[0] is frontdownforce, v[9]
// reverseratio and v[16] finalratio. Moving a name would load a replay's numbers into the wrong
// fields without any error.
specs::CarSetup setup_from_replay(const std::array<float, 17>& v) {
  specs::CarSetup s;
  float* fields[] = {&s.frontdownforce, &s.reardownforce, &s.brakebias,        &s.rideheight,
                     &s.suspensiontravel, &s.steeringtoe, &s.shockrate,         &s.fronttirepressure,
                     &s.reartirepressure, &s.reverseratio, &s.firstratio,       &s.secondratio,
                     &s.thirdratio,       &s.fourthratio,  &s.fifthratio,       &s.sixthratio,
                     &s.finalratio};
  for (std::size_t i = 0; i < 17; ++i) *fields[i] = v[i];
  return s;
}

}  // namespace

// Walks the comma-separated items and reads the first one that begins with the key, matched
// exactly. For "Car.Colour=3,Car.Transmission= 1" the comma at 12 moves the search to 13, and the
// trimmed remainder gives 1. A matching item without a valid number ends the search with no
// result, and the caller then turns to fe.txt.
std::optional<std::uint64_t> choice_transmission(std::string_view choice) {
  constexpr std::string_view key = "Car.Transmission=";
  std::size_t at = 0;
  // Equality is allowed so that a trailing comma ends on one last empty item; substr accepts a
  // start equal to the size.
  while (at <= choice.size()) {
    const std::size_t comma = choice.find(',', at);
    const std::string_view item =
        choice.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at);
    if (item.starts_with(key)) return detail::parse_unsigned<std::uint64_t>(trim_ws(item.substr(key.size())));
    if (comma == std::string_view::npos) break;
    at = comma + 1;
  }
  return std::nullopt;
}

// The current prefix is compared with the lowered name and so must itself be lower case; the older
// prefix is compared in the name's own case.
bool is_racing_model(std::string_view physics_name) {
  if (lower(physics_name).starts_with(kRacingModelPrefix)) return true;
  // Every string starts with an empty prefix, so without the emptiness test an empty constant
  // would make every car a racing model.
  return !kOlderRacingModelPrefix.empty() && physics_name.starts_with(kOlderRacingModelPrefix);
}

// Missing car files, catalogue, .sim data or field map entries end the load with an error. A
// missing kvq5.prt does not; the parts catalogue is then empty.
std::expected<PlayerCar, kvq_base::Error> load_player_car(const PlayerCarInputs& in,
                                                          const field_maps::FieldMaps& maps,
                                                          const kvq_platform::env::Environment& env) {
  PlayerCar out;
  const auto* replay = in.replay;

  // 1. The car's files.
  auto files = kvq_assets::car::load_car_files(kvq_assets::car_model_dir(in.root), in.car_name);
  if (!files) return std::unexpected(race_choice::not_installed_error("car", in.car_name, files.error()));
  out.files = std::move(*files);

  // 2. The car catalogue, kept for the rest of the run.
  const auto car_path = fe_data_file(in.root, "kvq5.car");
  auto car_bytes = kvq_formats::files::read_file(car_path);
  if (!car_bytes) {
    return std::unexpected(kvq_base::Error(fmt::format("cannot read {}: {}",
                                                       kvq_assets::display_path(car_path),
                                                       car_bytes.error().message())));
  }
  auto db = kvq_formats::career::parse_car_db(*car_bytes);
  if (!db) return std::unexpected(kvq_base::Error(db.error()));
  // Stored before any lookup, since the entry pointers found below refer into this catalogue; it
  // must not change while they are in use.
  out.car_db = std::move(*db);

  // 3. The catalogue entry for the files (a replay id matching nothing goes
  // on to KVQ_CAR_ID).
  const auto* event = in.event;
  const CarDbEntry* entry = nullptr;
  // A recorded type of 0 counts as no id and skips the lookup.
  if (replay && replay->local_car_type != 0)
    entry = cat::find_by_id(out.car_db, static_cast<std::uint16_t>(replay->local_car_type));
  if (!entry && event) {
    out.model_option = option_value(cat::driver_camera(event->car));
    out.model_byte = cat::convertible(event->car) ? 1 : 0;
    // The only place where the installed ids are collected; step 13 resolves them for a garage car
    // and tests whether there are any for other event cars.
    for (const auto& p : event->parts) out.installed_part_ids.push_back(static_cast<std::uint16_t>(p.part_id));
  } else {
    if (!entry) {
      if (const auto id_text = env.get("KVQ_CAR_ID")) {
        // An id that does not parse or is not in the catalogue leaves the entry null, and the
        // model option and byte keep their defaults.
        if (const auto id = detail::parse_unsigned<std::uint16_t>(*id_text)) entry = cat::find_by_id(out.car_db, *id);
      }
    }
    if (entry) {
      // The entry serves only these two values. Label, colour and stock parts come from a second
      // lookup by physics name, which may find a different row.
      out.model_option = option_value(cat::driver_camera(*entry));
      out.model_byte = cat::convertible(*entry) ? 1 : 0;
    }
  }

  // 4. The physics name.
  if (replay) {
    // The first source that applies decides, so a replay drives with its recorded physics even if
    // the command line names others.
    out.physics_name = replay->car_spec_name;
  } else if (event) {
    out.physics_name = std::string(cat::sim_name(event->car));
  } else if (in.positional.size() >= 3) {
    out.physics_name = in.positional[2];
  } else if (env.get("KVQ_PA_FE0")) {
    // Tested ahead of the folder lookup, so the switch gives the default physics even for a car
    // the catalogue knows.
    out.physics_name = "default";
  } else if (const auto* by_folder = cat::find_by_model_name(out.car_db, in.car_name)) {
    out.physics_name = std::string(cat::sim_name(*by_folder));
  } else {
    out.physics_name = "default";
  }

  // 5. The physics data, through the .sim word order.
  auto sim = kvq_assets::car::load_car_sim_data(in.root, out.physics_name);
  if (!sim) return std::unexpected(kvq_base::Error(sim.error()));
  out.physics = std::move(*sim);
  auto physics_entry = specs::physics_entry_from_sim(out.physics, maps.sim);
  if (!physics_entry) {
    // The error names the field maps file as well, because the .sim data was read and it is the
    // mapping that failed.
    const std::string file = maps.file ? kvq_assets::display_path(*maps.file)
                                       : std::string(field_maps::kFieldMapsFile) + " (not found)";
    return std::unexpected(kvq_base::Error(physics_entry.error().message() + " (field maps: " + file + ")"));
  }

  // 6-8. Label, colour and racing-model flag.
  const CarDbEntry* by_sim = cat::find_by_sim_name(out.car_db, out.physics_name);
  out.model_label = by_sim ? std::string(cat::model_name(*by_sim)) : std::string(kDefaultModelLabel);
  if (replay) {
    out.colour = replay->car_colour;
  } else if (event) {
    out.colour = event->colour;
  } else if (by_sim && cat::colour_set_count(*by_sim) > 0) {
    // The count test above guarantees that set 0 exists before the pointer is followed.
    out.colour = cat::colour_set(*by_sim, 0)->exterior;
  } else {
    out.colour = kDefaultColour;
  }
  out.racing_model = is_racing_model(out.physics_name);

  // 9. The specifications.
  auto built = specs::build_car_specs(*physics_entry, out.racing_model);
  if (!built) return std::unexpected(kvq_base::Error(built.error().message()));
  out.specs = std::move(*built);

  // 10. The transmission choice.
  out.transmission = transmission_flag(in);

  // 12. Parts and set-up.
  std::vector<specs::PhysicsPartEntry> catalogue;
  if (auto prt = kvq_formats::files::read_file(fe_data_file(in.root, "kvq5.prt")))
    catalogue = field_maps::part_catalogue(*prt, maps.prt);
  // A car unknown by its physics name has no stock parts, and an empty span lets the folding below
  // run unchanged.
  const std::span<const std::uint16_t> stock =
      by_sim ? cat::stock_parts(*by_sim) : std::span<const std::uint16_t>{};
  const kvq_game::career::parts::PartArguments part_args{out.files.name, {}};

  if (event) {
    // 13. The event's car: the garage car's parts, conditions and set-up;
    // else its installed parts; else the catalogue's stock parts.
    const auto* owned = in.owned_car;
    if (owned) {
      // A garage car needs the resolved parts twice: once to change the specs, and once to be
      // paired with their saved conditions.
      const auto resolved = kvq_game::career::parts::resolve_part_ids(out.installed_part_ids, catalogue);
      specs::apply_car_parts(out.specs, resolved, part_args.model_code, part_args.excluded);
      out.specs.parts = kvq_game::career::parts::parts_to_physics_entries(
          resolved, std::span<const kvq_game::career::parts::PartState>(owned->conditions));
      // Indexed after the parts list is replaced, so that the zones match the list with the saved
      // conditions.
      specs::index_part_zones(out.specs);
      specs::apply_car_setup(out.specs, owned->setup, out.transmission);
    } else if (!out.installed_part_ids.empty()) {
      const auto resolved = kvq_game::career::parts::resolve_part_ids(out.installed_part_ids, catalogue);
      specs::apply_car_parts(out.specs, resolved, part_args.model_code, part_args.excluded);
      // No set-up is stored for these parts, so a default CarSetup is applied with the chosen
      // transmission.
      specs::apply_car_setup(out.specs, specs::CarSetup{}, out.transmission);
    } else {
      kvq_game::career::parts::apply_parts_to_specs(out.specs, stock, catalogue, part_args, specs::CarSetup{},
                                                    out.transmission);
    }
  } else if (replay && replay->local_car && replay->local_car->part_ids) {
    // Ids of 0 or below are dropped before the cast to unsigned: 12, 0, -1, 40 leaves 12 and 40,
    // where -1 would otherwise become 65535.
    std::vector<std::uint16_t> ids;
    for (const std::int16_t id : *replay->local_car->part_ids)
      if (id > 0) ids.push_back(static_cast<std::uint16_t>(id));
    const specs::CarSetup setup =
        replay->local_car->car_setup ? setup_from_replay(*replay->local_car->car_setup) : specs::CarSetup{};
    // A transmission recorded in the replay beats the local choice, which fills in only when none
    // was recorded.
    kvq_game::career::parts::apply_parts_to_specs(out.specs, ids, catalogue, part_args, setup,
                                                  replay->local_transmission.value_or(out.transmission));
  } else {
    if (replay) {
      KVQ_INFO("replay: no car record in the setup, the car is a fresh catalogue car (PORT-DEVIATION D22)");
    }
    if (env.get("KVQ_PA_FE0")) {
      // This route applies the set-up read for car 0 and folds in no stock parts.
      specs::apply_car_setup(out.specs, app::glue::pa_trace::parse_car_setup(in.root.path, 0), out.transmission);
    } else {
      // Kept only so that the log line can show each figure before and after the folding.
      const specs::CarSpecs before = out.specs;
      kvq_game::career::parts::apply_parts_to_specs(out.specs, stock, catalogue, part_args, specs::CarSetup{},
                                                    out.transmission);
      KVQ_INFO("the catalogue car's stock parts and neutral set-up folded (0x4EE9A0, 0x4EED2D, 0x49CB50)",
               field("stock", fmt::format("{}", stock)), field("top_speed_before", before.top_speed),
               field("top_speed", out.specs.top_speed), field("final_drive_before", before.final_drive),
               field("final_drive", out.specs.final_drive), field("grip_before", before.grip),
               field("grip", out.specs.grip), field("transfer_div_before", before.transfer_div),
               field("transfer_div", out.specs.transfer_div), field("roll_gain_before", before.roll_gain),
               field("roll_gain", out.specs.roll_gain), field("front_weight_before", before.front_weight),
               field("front_weight", out.specs.front_weight));
    }
  }

  // 14-15.
  KVQ_INFO("car specs", field("sim", out.physics_name), field("name", out.model_label),
           field("top_speed_mps", out.specs.top_speed), field("grip", out.specs.grip),
           field("transfer_div", out.specs.transfer_div), field("roll_gain", out.specs.roll_gain));
  const auto elapsed = std::chrono::steady_clock::now() - in.start_time;
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  // Seconds and remainder are converted separately: 2.5 s is 2 plus 500000000 / 1000000000. The
  // clock started at the caller's start_time, so the figure covers more than this function.
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - whole);
  const float secs = static_cast<float>(whole.count()) + static_cast<float>(nanos.count()) / 1000000000.0f;
  KVQ_INFO("assets loaded", field("track", in.track_name), field("car", in.car_name), field("secs", secs));
  return out;
}

}  // namespace open_driftmoor::main::player_car
