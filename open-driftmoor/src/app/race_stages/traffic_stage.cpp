/*
 * Fills one race's traffic from its settings. run_traffic_stage clears what the last race left,
 * asks traffic_count how many cars fit, then loads or copies a model for each slot and collects
 * body sizes, colours, sound sets and specs. Each slot that is kept adds one entry to the models,
 * sound sets, colours and body lists alike, so one index serves them all. The finished lists build
 * a traffic state, which gets its racer data, night flag, scripts and placement before it is moved
 * into the race.
 */
#include "open_driftmoor/app/race_stages/traffic_stage.hpp"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "kvq_base/log.hpp"
#include "kvq_formats/career/cop_db.hpp"
#include "kvq_formats/files.hpp"
#include "kvq_world/world/car_model/instance.hpp"
#include "kvq_world/world/car_model/render_copy.hpp"
#include "open_driftmoor/app/catalogue.hpp"
#include "open_driftmoor/app/glue/pa_trace.hpp"
#include "open_driftmoor/app/race_stages/stage_cars.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::race_stages::traffic_stage {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::race_stages");

namespace cm = kvq_game::world::car_model;
using kvq_formats::career::CarDbEntry;
using race_start::settings::Rgb24;

constexpr Rgb24 kGrey{140, 140, 144};

// Folds the name to lower case before comparing, so "TBUS" and "tbus" both match. The length test
// first turns away names that can't match without copying them. The answer becomes the body's
// variant number, 1 or 0.
bool is_bus(std::string_view short_name) {
  if (short_name.size() != 4) return false;
  std::string s(short_name);
  for (char& c : s) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  return s == "tbus" || s == "sbus";
}

// GameData/Simulation/AI/scripts.bin; the default table unless it parses.
kvq_formats::career::ScriptsTable read_scripts(const kvq_assets::GameDataRoot& root) {
  auto table = kvq_formats::career::default_scripts_table();
  const auto path =
      kvq_formats::files::find_file_nocase(kvq_assets::game_data_dir(root) / "Simulation" / "AI", "scripts.bin");
  // A file that is absent or can't be read gives the default table silently; only one that is read
  // but doesn't parse logs a warning.
  if (!path) return table;
  const auto bytes = kvq_formats::files::read_file(*path);
  if (!bytes) return table;
  auto parsed = kvq_formats::career::parse_scripts_bin(*bytes);
  if (!parsed) {
    KVQ_WARN("scripts.bin unreadable", field("error", parsed.error().message()));
    return table;
  }
  return *parsed;
}

// A network session uses the time held in the race, while other races read it from the front end's
// text, with 0 when it is absent. The traffic state only tests it against 0.
std::uint32_t race_time_of_day(const state::AppState& app) {
  if (app.net_session) return app.race.time_of_day;
  return glue::pa_trace::read_unsigned(app.fe_text, "time").value_or(0);
}

}  // namespace

// Keeps the whole field to nine cars: the player, the opponents, the cops if they are on, and
// traffic in what is left. With traffic 7, opponents 3 and 4 cops, taken is 3 + 1 + 4 = 8, so one
// traffic car remains; without cops, room is 5.
std::uint64_t traffic_count(std::uint64_t traffic, std::uint64_t opponents, bool cops, std::uint64_t cop_count) {
  const std::uint64_t taken = opponents + 1 + (cops ? cop_count : 0);
  // The subtraction is unsigned, so a field of more than nine must be caught first or room would
  // wrap to a huge number.
  const std::uint64_t room = taken > 9 ? 0 : 9 - taken;
  return std::min(traffic, room);
}

// Outside an audit the list is a 0 followed by the opponents' personalities in their own order, so
// opponent k sits at index k + 1.
std::vector<std::uint32_t> racer_personalities(const state::AppState& app, bool audit) {
  if (audit) {
    const auto p = glue::pa_trace::car_personalities(app.game_data_root);
    return {p.begin(), p.end()};
  }
  std::vector<std::uint32_t> out{0};
  for (const auto id : app.race.opponent_personalities) out.push_back(id);
  return out;
}

// Leaves race.traffic empty when there is no room, no track or no car that could be loaded. A slot
// that fails is skipped and not refilled, so fewer than n cars may be placed.
void run_traffic_stage(state::AppState& app, const StageInputs& in, const StageContext& ctx) {
  auto& race = app.race;
  const auto& settings = race.settings.race;
  // 1. The previous race's traffic goes; the overrides last one launch.
  const auto overrides = std::exchange(race.traffic_colour_overrides, {});
  // Cleared before the early returns below, so a race without traffic doesn't keep the old cars.
  race.traffic.reset();
  race.traffic_models.clear();
  race.traffic_sound_sets.clear();
  race.traffic_colours.clear();
  race.traffic_poses.clear();

  const std::uint64_t n = traffic_count(settings.traffic, settings.opponents, settings.cops, settings.cop_count);
  if (n == 0 || ctx.track == nullptr) return;
  const kvq_assets::GameDataRoot root{app.game_data_root};
  // Ids given in the settings win over the track's own list, even when they are empty, in which
  // case no car is placed.
  const std::vector<std::uint16_t> ids =
      settings.traffic_ids ? *settings.traffic_ids
                           : stage_cars::track_car_ids(root, race.settings.track, stage_cars::TrackCars::traffic);
  const auto parts = stage_cars::stage_part_catalogue(root);
  const bool automatic = stage_cars::stage_gearbox_automatic(app, in.transmission_auto);
  const auto default_sim = kvq_assets::car::load_car_sim_data(root, "default");
  const kvq_physics::specs::CarSetup neutral;

  // Maps a car id to the index of its first model in race.traffic_models; the same index is valid
  // in model_bodies.
  std::map<std::uint16_t, std::uint64_t> model_cache;
  std::vector<stage_cars::StageBody> model_bodies;
  std::vector<kvq_game::traffic::TrafficCarSetup> bodies;
  std::vector<kvq_physics::specs::CarSpecs> car_specs;
  const auto trim = stage_cars::model_context(app, in);
  const std::uint64_t cops_taken = settings.cops ? settings.cop_count : 0;

  // Slots go round the id list: three ids and n = 5 give ids 0, 1, 2, 0, 1. The empty test also
  // keeps the modulo from dividing by zero.
  for (std::uint64_t i = 0; i < n && !ids.empty(); ++i) {
    const std::uint16_t id = ids[i % ids.size()];
    const CarDbEntry* it = catalogue::find_by_id(ctx.catalogue, id);
    if (it == nullptr) continue;
    const CarDbEntry& entry = *it;
    // Overrides are matched by slot number i, so a skipped slot doesn't shift the colours of those
    // after it.
    const std::optional<Rgb24> override_colour = i < overrides.size() ? overrides[i] : std::nullopt;
    std::uint64_t model = 0;
    if (const auto cached = model_cache.find(id); cached != model_cache.end()) {
      // A second slot of the same car: a render copy of the first model.
      if (in.front == nullptr) continue;
      race.traffic_models.push_back(cm::build_car_render_model(race.traffic_models[cached->second], *in.front));
      model = race.traffic_models.size() - 1;
      model_bodies.push_back(model_bodies[cached->second]);
    } else {
      auto files = kvq_assets::car::load_car_files(kvq_assets::car_model_dir(root), catalogue::model_name(entry));
      if (!files) {
        KVQ_WARN("traffic car assets missing", field("id", id), field("model", catalogue::model_name(entry)),
                 field("error", files.error().message()));
        continue;
      }
      // An override paints all four colours of the car alike.
      const auto colours = override_colour ? std::array<Rgb24, 4>{*override_colour, *override_colour, *override_colour,
                                                                  *override_colour}
                                           : stage_cars::colour_set(entry, kGrey);
      if (in.front == nullptr) continue;
      const cm::CarPaint paint{0, colours[0], colours[1], colours[2], colours[3]};
      const cm::CarLoadFlags flags{in.front->headless, in.front->hd_level, in.front->round_level};
      auto loaded = cm::load_race_car_model(*in.front, *files, root, 1, paint, trim, flags);
      if (!loaded) {
        KVQ_WARN("traffic car upload failed", field("id", id), field("model", catalogue::model_name(entry)),
                 field("error", loaded.error().message()));
        continue;
      }
      race.traffic_models.push_back(std::move(*loaded));
      model = race.traffic_models.size() - 1;
      // Measured here because the loaded files live only in this branch; later copies of the car
      // reuse this entry.
      model_bodies.push_back(stage_cars::measure_stage_body(*files, 1, 1.0f));
      model_cache.emplace(id, model);
    }
    // From here the slot is kept. Any check that skips a slot has to stay above this point, or the
    // lists would fall out of step with the models.
    race.traffic_sound_sets.emplace_back(catalogue::short_name(entry));
    race.traffic_colours.push_back(override_colour ? *override_colour
                                   : entry.paint_sets.empty() ? kGrey
                                                              : entry.paint_sets.front().rgb[0]);
    bodies.push_back({model, model_bodies[model].half, static_cast<std::uint8_t>(is_bus(catalogue::short_name(entry)))});
    if (default_sim) {
      const auto setup = ctx.audit ? glue::pa_trace::parse_car_setup(app.game_data_root,
                                                                     settings.opponents + car_specs.size() + 1)
                                   : neutral;
      // A car whose specs can't be built adds nothing, so car_specs may end up shorter than
      // bodies.
      if (auto s = stage_cars::stage_car_specs(app.game_data_root, *default_sim, catalogue::stock_parts(entry), parts,
                                               catalogue::ai_name(entry), setup, automatic))
        car_specs.push_back(std::move(*s));
    }
  }

  // 8. The fallback, built once and kept.
  if (!race.default_traffic_specs && default_sim)
    race.default_traffic_specs = stage_cars::stage_car_specs(app.game_data_root, *default_sim, {}, parts, {}, neutral,
                                                             automatic);
  // Comes after the fallback specs, so those are kept for later races even when this one places no
  // car.
  if (bodies.empty()) return;

  auto state = kvq_game::traffic::new_traffic_state(bodies, *ctx.track, 1.0f, ctx.linear);
  std::vector<std::vector<kvq_physics::Vec3>> points;
  for (const auto& b : model_bodies) points.push_back(b.points);
  // The fallback is the default traffic specs, or else the player's prepared car, or else empty
  // specs.
  const kvq_physics::specs::CarSpecs fallback = race.default_traffic_specs ? *race.default_traffic_specs
                                                : app.prepared.car                ? app.prepared.car->specs
                                                                                  : kvq_physics::specs::CarSpecs{};
  kvq_game::traffic::build_traffic_cars(state, car_specs, fallback, points);
  for (auto& b : state.bodies) b.automatic = automatic;
  state.cops_race = settings.cops_race ? 1 : 0;
  state.racer_personalities = racer_personalities(app, ctx.audit);
  state.tunnel_windows = kvq_game::traffic::tunnel_windows_for(race.settings.track);
  state.opponent_count = settings.opponents;
  state.night = race_time_of_day(app) != 0 ? 1 : 0;
  state.scripts = read_scripts(root);
  auto placement = ctx.grid;
  // Every car gets lane 0 unless an audit supplies its own values.
  placement.lanes.assign(bodies.size(), 0);
  if (ctx.audit) {
    // Traffic comes after the opponents, the cops and one more car in the audit numbering: with 3
    // opponents and 4 cops the first traffic car reads key 8.
    for (std::size_t j = 0; j < bodies.size(); ++j)
      placement.lanes[j] = static_cast<std::int32_t>(
          stage_cars::audit_key(app.game_data_root, settings.opponents + cops_taken + 1 + j, "startingpos"));
  }
  state.placement = std::move(placement);
  // Moved in only once complete, so race.traffic is either empty or ready to use.
  race.traffic = std::move(state);

  for (const auto& b : bodies) {
    KVQ_DEBUG("traffic body", field("model", b.model), field("bus", b.variant != 0),
              field("half", fmt::format("({}, {}, {})", b.half_extents.x, b.half_extents.y, b.half_extents.z)),
              field("mass", b.half_extents.x * b.half_extents.y * b.half_extents.z * 9.0f * 128.0f));
  }
  KVQ_INFO("traffic placed", field("cars", bodies.size()), field("models", race.traffic_models.size()),
           field("linear", ctx.linear));
}

}  // namespace open_driftmoor::app::race_stages::traffic_stage
