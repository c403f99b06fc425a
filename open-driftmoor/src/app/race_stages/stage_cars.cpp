/*
 * Shared helpers for putting cars into a race: they pick a track's car ids and paint, choose the
 * gearbox, measure the collision body and build physics specs. They keep no state of their own and
 * read the app state or the game's data files when called. Missing data mostly comes back as an
 * empty list, an empty optional or a default, and the caller decides whether to go on. For specs,
 * stage_part_catalogue supplies the part list that stage_car_specs then applies.
 */
#include "open_driftmoor/app/race_stages/stage_cars.hpp"

#include "kvq_formats/text.hpp"
#include "kvq_formats/career/track_db.hpp"
#include "kvq_formats/fetxt.hpp"
#include "kvq_formats/files.hpp"
#include "kvq_game/career/parts.hpp"
#include "kvq_world/world/car_model/common_textures.hpp"
#include "kvq_world/world/car_model/part_bounds.hpp"
#include "open_driftmoor/app/camera.hpp"
#include "open_driftmoor/app/glue/pa_trace.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/app/opponents/catalogues.hpp"
#include "open_driftmoor/main/player_car/field_maps.hpp"

namespace open_driftmoor::app::race_stages::stage_cars {
kvq_game::world::car_model::CarContext model_context(state::AppState& app, const StageInputs& in) {
  namespace cm = kvq_game::world::car_model;
  cm::CarContext trim;
  // Without front data no textures can be loaded, so the caller gets a default context.
  if (in.front == nullptr) return trim;
  trim.common_textures =
      cm::common_textures::load_car_common_textures(*in.front, kvq_assets::GameDataRoot{app.game_data_root}, false);
  trim.env_enabled = in.chrome[0] != 0;
  trim.extras_enabled = true;
  trim.night = app.race.night_track;
  trim.testdrive = camera::skidpad_flag(app);
  trim.switch_flag = 0;
  return trim;
}

std::array<Rgb24, 4> colour_set(const kvq_formats::career::CarDbEntry& entry, Rgb24 fallback) {
  if (entry.paint_sets.empty()) return {fallback, fallback, fallback, fallback};
  const auto& p = entry.paint_sets.front();
  // The fourth colour is the interior; a car with no interior colours repeats the first colour of
  // its first paint set.
  const Rgb24 interior = entry.interior_colours.empty() ? p.rgb[0] : entry.interior_colours.front();
  return {p.rgb[0], p.rgb[1], p.rgb[2], interior};
}

std::vector<std::uint16_t> track_car_ids(std::span<const kvq_formats::career::TrackRecord> tracks,
                                         std::string_view track, TrackCars which) {
  std::vector<std::uint16_t> ids;
  for (const auto& r : tracks) {
    if (!kvq_formats::text::equals_ascii_nocase(r.name, track)) continue;
    // Bytes 124..147 of the record: raw_124 then raw_140.
    std::array<std::uint8_t, 24> raw{};
    std::copy(r.raw_124.begin(), r.raw_124.end(), raw.begin());
    std::copy(r.raw_140.begin(), r.raw_140.end(), raw.begin() + 16);
    // Traffic has seven ids in bytes 124 to 137 and cops have five in bytes 138 to 147. The cop
    // range starts in raw_124 and ends in raw_140, which is why the two are joined first.
    const std::size_t first = which == TrackCars::traffic ? 0 : 14;
    const std::size_t count = which == TrackCars::traffic ? 7 : 5;
    for (std::size_t k = 0; k < count; ++k) {
      // Ids are stored low byte first: bytes 0x34 0x12 give 0x1234. Zero marks an unused slot and
      // is dropped, so the result can be shorter than the slot count, or empty.
      const auto id = static_cast<std::uint16_t>(raw[first + 2 * k] | raw[first + 2 * k + 1] << 8);
      if (id != 0) ids.push_back(id);
    }
    break;
  }
  return ids;
}

std::vector<std::uint16_t> track_car_ids(const kvq_assets::GameDataRoot& root, std::string_view track,
                                         TrackCars which) {
  // The records are a temporary that lives until the inner call returns; the ids are copied out,
  // so nothing refers to it afterwards.
  return track_car_ids(opponents::catalogues::read_track_records(root), track, which);
}

// While a recording plays, its header decides instead of the player's option. The second value is
// asked first and settles it if it is 0 or 1, then the first value. With second 2 and first 1 the
// result is automatic; if both are above 1, the option applies.
bool stage_gearbox_automatic(const state::AppState& app, bool option_auto) {
  const auto& rec = app.race.recorder;
  if (rec && rec->state >= kvq_game::replay::StreamState::Playing && app.race.header) {
    const auto& h = *app.race.header;
    if (h.gearbox_second <= 1) return h.gearbox_second == 1;
    if (h.gearbox_first <= 1) return h.gearbox_first == 1;
  }
  return option_auto;
}

StageBody measure_stage_body(const kvq_assets::car::CarFiles& files, std::uint16_t level, float scale) {
  namespace pb = kvq_game::world::car_model::part_bounds;
  const auto box = pb::measure_car_box(files, level);
  StageBody b;
  b.half = {(box.max[0] - box.min[0]) * 0.5f * scale, (box.max[1] - box.min[1]) * 0.5f * scale,
            (box.max[2] - box.min[2]) * 0.5f * scale};
  // Needs b.half.y, so the box comes first. Heights are scaled and then lowered by half the body
  // height: at scale 0.4, a box from y 0 to 1.5 has half height 0.3, and its points end up between
  // -0.3 and 0.3.
  for (const auto& p : pb::load_crp_bounds_into_body(files)) b.points.push_back({p.x * scale, p.y * scale - b.half.y, p.z * scale});
  return b;
}

std::vector<kvq_physics::specs::PhysicsPartEntry> stage_part_catalogue(const kvq_assets::GameDataRoot& root) {
  const auto& maps = main::player_car::field_maps::field_maps(root.path);
  // An unreadable part file gives an empty catalogue, not an error.
  if (auto prt = kvq_formats::files::read_file(kvq_assets::fe_data_dir(root) / "Data" / "kvq5.prt"))
    return main::player_car::field_maps::part_catalogue(*prt, maps.prt);
  return {};
}

// Turns the sim record into a physics entry, builds base specs from it, then applies parts, setup
// and gearbox to those specs in place. Either of the first two steps can fail and gives nullopt,
// so a caller needs its own fallback.
std::optional<kvq_physics::specs::CarSpecs> stage_car_specs(
    const std::filesystem::path& data_root, const kvq_formats::career::SimRecord& sim, std::span<const std::uint16_t> parts,
    std::span<const kvq_physics::specs::PhysicsPartEntry> catalogue, std::string_view model_code,
    const kvq_physics::specs::CarSetup& setup, bool automatic) {
  namespace specs = kvq_physics::specs;
  const auto& maps = main::player_car::field_maps::field_maps(data_root);
  auto physics = specs::physics_entry_from_sim(sim, maps.sim);
  if (!physics) return std::nullopt;
  auto built = specs::build_car_specs(*physics, false);
  if (!built) return std::nullopt;
  kvq_game::career::parts::apply_parts_to_specs(*built, parts, catalogue, {model_code, {}}, setup, automatic);
  return std::move(*built);
}

// Loads fe.txt again on each call. A missing key gives 0, so callers can't tell it from a stored
// 0.
std::uint32_t audit_key(const std::filesystem::path& data_root, std::uint64_t car, std::string_view key) {
  const auto table = kvq_formats::fetxt::load_fe_txt(data_root);
  return glue::pa_trace::read_unsigned(table, glue::pa_trace::car_key(car, key)).value_or(0);
}

}  // namespace open_driftmoor::app::race_stages::stage_cars
