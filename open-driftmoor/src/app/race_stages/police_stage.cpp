/*
 * Stages the police for a race: it clears the previous race's police, works out how many cop cars
 * are wanted and builds each one's model, collision body and physics specs. The audit path takes
 * the cars from fe.txt, while the normal path takes them from the track's own cop ids. Each cop
 * that gets built adds one entry to the model, sound set, spec and cop lists, so those lists share
 * an index. The finished police state is stored in the race as the last step, so any early return
 * leaves the race without police. The traffic must already be staged, because its car count is
 * read here.
 */
#include "open_driftmoor/app/race_stages/police_stage.hpp"

#include <algorithm>
#include <map>

#include "kvq_base/log.hpp"
#include "kvq_formats/career/cop_db.hpp"
#include "kvq_formats/fetxt.hpp"
#include "kvq_formats/files.hpp"
#include "kvq_race/opponents.hpp"
#include "kvq_race/police/state.hpp"
#include "kvq_world/world/car_model/instance.hpp"
#include "kvq_world/world/car_model/render_copy.hpp"
#include "open_driftmoor/app/catalogue.hpp"
#include "open_driftmoor/app/glue/pa_trace.hpp"
#include "open_driftmoor/app/race_stages/stage_cars.hpp"
#include "open_driftmoor/app/race_start/race_data.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::race_stages::police_stage {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::race_stages");

namespace cm = kvq_game::world::car_model;
using kvq_formats::career::CarDbEntry;
using race_start::settings::Rgb24;

// Fallback paint for catalogue cars that have no paint sets; colour_set then uses it for all four
// colours.
constexpr Rgb24 kCopWhite{224, 224, 224};

// GameData/Track/Cops/<track>.cop; none when missing, unreadable or malformed.
std::optional<std::vector<kvq_formats::career::CopRecord>> read_cop_file(const kvq_assets::GameDataRoot& root,
                                                                         const std::string& track) {
  const auto path =
      kvq_formats::files::find_file_nocase(kvq_assets::game_data_dir(root) / "Track" / "Cops", track + ".cop");
  if (!path) return std::nullopt;
  const auto bytes = kvq_formats::files::read_file(*path);
  if (!bytes) return std::nullopt;
  auto records = kvq_formats::career::parse_cop_records(*bytes);
  if (!records) {
    KVQ_WARN("cop file unreadable", field("error", records.error().message()));
    return std::nullopt;
  }
  return std::move(*records);
}

// The second slice's word 13 + d is 0: one-way.
bool one_way_track(const kvq_game::race::RaceTrack& track) {
  // A track with fewer than two slices has no second slice to inspect and counts as two-way.
  if (track.slices.size() < 2) return false;
  const auto& s = track.slices[1];
  return (track.backwards ? s.lanes_right : s.lanes_left) == 0;
}

}  // namespace

// Scans car numbers 1 to 8 and keeps those whose class key reads 8; a missing key never matches.
// Each entry stores the car number because list positions differ from it: if cars 3 and 5 match,
// entry 0 holds 3 and entry 1 holds 5. A car without a filename is still kept, with an empty name,
// and so still counts as a cop.
std::vector<AuditCop> audit_police_list(const std::filesystem::path& data_root) {
  const auto table = kvq_formats::fetxt::load_fe_txt(data_root);
  std::vector<AuditCop> out;
  for (std::uint64_t n = 1; n <= 8; ++n) {
    if (glue::pa_trace::read_unsigned(table, glue::pa_trace::car_key(n, "class")) != 8u) continue;
    const auto name = kvq_formats::fetxt::fetxt_get(table, glue::pa_trace::car_key(n, "filename"));
    out.push_back({n, name ? std::string(*name) : std::string{}});
  }
  return out;
}

void run_police_stage(state::AppState& app, const StageInputs& in, const traffic_stage::StageContext& ctx,
                      std::uint32_t& seed) {
  auto& race = app.race;
  auto& settings = race.settings.race;
  // 1. The previous race's police go.
  race.police.reset();
  // These lists go before any early return below, so a race that ends up without police keeps
  // nothing from the last one.
  race.cop_models.clear();
  race.cop_sound_sets.clear();
  race.cop_specs.clear();
  race.cop_poses.clear();
  // The record of the player follows this race's track from its first tick.
  race.slice_tracker = {};

  // 2. The audit decides from fe.txt and writes its answer back.
  std::vector<AuditCop> audit_list;
  if (ctx.audit) {
    audit_list = audit_police_list(app.game_data_root);
    if (!audit_list.empty()) {
      const auto table = kvq_formats::fetxt::load_fe_txt(app.game_data_root);
      // The cops key can still switch the police off when cop cars were listed; a missing key
      // reads as 0, which is off.
      settings.cops = glue::pa_trace::read_unsigned(table, "cops").value_or(0) != 0;
      settings.cop_count = static_cast<std::uint32_t>(audit_list.size());
    } else {
      settings.cops = false;
      settings.cop_count = 0;
    }
  }
  // Tested after the audit block because that block may just have rewritten settings.cops.
  if (!settings.cops || ctx.track == nullptr) return;

  const kvq_assets::GameDataRoot root{app.game_data_root};
  const auto ids = stage_cars::track_car_ids(root, race.settings.track, stage_cars::TrackCars::cops);
  auto records = read_cop_file(root, race.settings.track);
  if (!records || ids.empty()) return;

  const std::uint32_t cheat = race.settings.cheat_bits;
  const bool tiny = (cheat & 2u) != 0;
  const float scale = tiny ? 0.4f : 1.0f;
  const auto trim = stage_cars::model_context(app, in);
  // Maps car id and driver number to an index in race.cop_models. An index stays valid when the
  // vector grows, where a pointer or reference would not.
  std::map<std::pair<std::uint16_t, std::uint32_t>, std::uint64_t> model_cache;
  std::vector<stage_cars::StageBody> model_bodies;
  std::vector<kvq_game::police::CopState> cops;
  const kvq_physics::specs::CarSetup neutral;

  for (std::uint64_t c = 0; c < settings.cop_count; ++c) {
    // The track's ids are reused in turn: with 3 ids, cop 4 takes ids[1]. The modulo relies on the
    // earlier return for an empty list.
    std::uint16_t id = ids[c % ids.size()];
    // An audited cop takes the car named in fe.txt; if the catalogue has no such model, the
    // track's id stands.
    if (c < audit_list.size() && !ctx.catalogue.empty()) {
      if (const auto* hit = catalogue::find_by_model_name(ctx.catalogue, audit_list[c].file_name)) id = hit->car_id;
    }
    // Drawn before any of the skips below, so each cop slot uses exactly one number from the
    // caller's seed even when its car can't be built. The mask leaves 0 to 7.
    const std::uint32_t driver_number = (kvq_game::opponents::title_rand(seed)) & 7u;
    const CarDbEntry* it = catalogue::find_by_id(ctx.catalogue, id);
    if (it == nullptr) continue;
    const CarDbEntry entry = race_start::race_data::catalogue_car_override(cheat, *it);
    std::uint64_t model = 0;
    if (const auto cached = model_cache.find({id, driver_number}); cached != model_cache.end()) {
      // From here to the model push, a slot that fails is skipped whole, so the race may get fewer
      // cops than cop_count. No skip may come after the push, or the parallel lists would stop
      // lining up.
      if (in.front == nullptr) continue;
      race.cop_models.push_back(cm::build_car_render_model(race.cop_models[cached->second], *in.front));
      model = race.cop_models.size() - 1;
      // Pushed together with the render model, so one index serves both vectors.
      model_bodies.push_back(model_bodies[cached->second]);
    } else {
      auto files = kvq_assets::car::load_car_files(kvq_assets::car_model_dir(root), catalogue::model_name(entry));
      if (!files || in.front == nullptr) continue;
      const auto colours = stage_cars::colour_set(entry, kCopWhite);
      const cm::CarPaint paint{0, colours[0], colours[1], colours[2], colours[3]};
      const cm::CarLoadFlags flags{in.front->headless, in.front->hd_level, in.front->round_level};
      auto loaded = cm::load_race_car_model(*in.front, *files, root, 1, paint, trim, flags);
      if (!loaded) continue;
      if (tiny) loaded->model_scale = 0.4f;
      race.cop_models.push_back(std::move(*loaded));
      model = race.cop_models.size() - 1;
      // The body is measured with the same 0.4 factor as the tiny model, so collision size and
      // drawn size agree.
      model_bodies.push_back(stage_cars::measure_stage_body(*files, 5, scale));
      model_cache.emplace(std::pair{id, driver_number}, model);
    }
    const bool automatic = stage_cars::stage_gearbox_automatic(app, in.transmission_auto);
    // Read again for every cop, as the title does.
    const auto parts = stage_cars::stage_part_catalogue(root);
    std::optional<kvq_physics::specs::CarSpecs> specs;
    if (const auto sim = kvq_assets::car::load_car_sim_data(root, catalogue::sim_name(entry))) {
      // Without an audit the list is empty and each cop gets the neutral setup.
      const auto setup = c < audit_list.size() ? glue::pa_trace::parse_car_setup(app.game_data_root, audit_list[c].car)
                                               : neutral;
      specs = stage_cars::stage_car_specs(app.game_data_root, *sim, catalogue::stock_parts(entry), parts,
                                          catalogue::ai_name(entry), setup, automatic);
    }
    // If the sim record can't be loaded or turned into specs, the cop borrows those of the
    // prepared car, or default ones when there is none.
    if (!specs) specs = app.prepared.car ? app.prepared.car->specs : kvq_physics::specs::CarSpecs{};
    race.cop_sound_sets.emplace_back(catalogue::short_name(entry));
    race.cop_specs.push_back(*specs);

    const auto& body = model_bodies[model];
    auto cop = kvq_game::police::build_cop_car(model, {body.half.x, body.half.y, body.half.z}, *specs, 2);
    // With more than three measured points, the real body replaces the one build_cop_car made. The
    // points were lowered by half the height when measured, and body_lift carries that same
    // amount.
    if (body.points.size() > 3) {
      cop.vehicle.body_points = body.points;
      cop.vehicle.half_extents = body.half;
      cop.half_width = body.half.x;
      cop.height = body.half.y;
      cop.half_length = body.half.z;
      cop.vehicle.body_lift = body.half.y;
      cop.vehicle.position = cop.position;
    }
    cop.vehicle.automatic = automatic;
    cop.vehicle.rally = (cheat & 1u) != 0;
    cop.vehicle.tiny = tiny;
    cop.vehicle.derby = (cheat & 0x80u) != 0;
    cops.push_back(std::move(cop));
  }
  if (cops.empty()) return;

  KVQ_INFO("police on duty", field("cars", cops.size()), field("models", race.cop_models.size()),
           field("points", records->size()));
  // Taken before cops is moved from on the next statement; the lane list below still needs the
  // number.
  const std::size_t count = cops.size();
  auto police = kvq_game::police::build_police_state(std::move(*records), std::move(cops), settings.skill,
                                                     one_way_track(*ctx.track) ? 1 : 0);
  police.stage_mode = settings.opponents == 0 ? 3 : 4;
  // Leaves room for the opponents and one more car: with 5 opponents the base is 6.
  police.car_base = std::uint64_t{settings.opponents} + 1;
  police.stage_count = race.traffic ? race.traffic->cars.size() : 0;
  police.profiles.clear();
  for (const auto p : traffic_stage::racer_personalities(app, ctx.audit))
    police.profiles.push_back(static_cast<std::int32_t>(p));
  auto placement = ctx.grid;
  // One lane per built cop, 0 by default. The loop below stops at the shorter of the two lists, so
  // it never reads past the audit entries.
  placement.lanes.assign(count, 0);
  for (std::size_t k = 0; k < count && k < audit_list.size(); ++k)
    placement.lanes[k] = static_cast<std::int32_t>(stage_cars::audit_key(app.game_data_root, audit_list[k].car, "startingpos"));
  police.placement = std::move(placement);
  race.police = std::move(police);
}

}  // namespace open_driftmoor::app::race_stages::police_stage
