/*
 * Loads the track scene, the player's car model and the HUD with its cameras for a race launch,
 * and settles the car's paint, plate and numbers on the way. launch_race runs the three loaders in
 * that order, and they meet in the app state: the car step edits the world the track step built.
 * The first two return an error text that ends the launch, while the HUD step returns nothing and
 * goes on without what it can't load. The paint must be resolved before the race number, because
 * resolving can change the colour the number is chosen by.
 */
#include "open_driftmoor/app/race_start/loads.hpp"

#include "kvq_base/ascii.hpp"
#include "kvq_base/log.hpp"
#include "kvq_race/race/cameras.hpp"
#include "kvq_race/race/track.hpp"
#include "kvq_world/world.hpp"
#include "kvq_world/world/car_model/common_textures.hpp"
#include "kvq_world/world/car_model/instance.hpp"
#include "kvq_world/world/light_services.hpp"
#include "kvq_world/world/record_blocks.hpp"
#include "numbers.hpp"
#include "open_driftmoor/app/camera.hpp"
#include "open_driftmoor/app/catalogue.hpp"
#include "open_driftmoor/app/opponents/catalogues.hpp"
#include "open_driftmoor/app/race_utils/trimmed_numbers.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::race_start::loads {
namespace {

constexpr std::string_view kLogTarget = "open_driftmoor::app::race_start";
namespace crp = kvq_formats::crp;
using kvq_assets::car::CarColours;
using kvq_assets::car::Rgb;

std::string_view trim_blank(std::string_view s) {
  constexpr std::string_view kBlank = " \t\r\n\v\f";
  const auto first = s.find_first_not_of(kBlank);
  // Blank text has no first character to keep; leaving here keeps npos out of the subtraction
  // below.
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kBlank) - first + 1);
}

// Reads four bytes, lowest first: 02 80 00 00 gives 0x8002. There is no bounds check, so the
// caller must know that at + 3 lies inside the span.
std::uint32_t le_word(std::span<const std::uint8_t> b, std::uint64_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

std::optional<std::string_view> car0_key(const state::AppState& app, std::string_view key) {
  return kvq_formats::fetxt::fetxt_get(app.fe_text, key);
}

// The garage paint when it belongs to this race's paint.
const settings::GaragePaint* matching_garage_paint(const settings::RaceStartSettings& s) {
  // The exterior colour is the link between the two: once the race's paint changes, the stored
  // garage paint, with its stripes and race number, no longer applies.
  const auto& g = s.race.garage_paint;
  if (!g || g->exterior != s.race.paint) return nullptr;
  return &*g;
}

}  // namespace

bool is_night_track(std::span<const std::uint8_t> crp_bytes, std::span<const crp::CrpEntry> levels) {
  constexpr std::uint64_t kHead = 16;
  const std::uint64_t file_len = crp_bytes.size();
  for (const auto& e : levels) {
    if (!e.is_tag(crp::tag_code("RMth"))) continue;
    // 16 + 16 x index + offset, then the length: each step checked against the file.
    if (e.index > (file_len >> 4)) continue;
    // Index 10 with offset 32 starts at 16 + 160 + 32 = 208. The index test above keeps 16 x index
    // within the file length, so that product can't overflow.
    const std::uint64_t start = 16 + 16 * e.index + e.offset;
    const std::uint64_t len = e.data_len();
    // The length is compared with what is left after start, not added to it, so a huge length
    // can't wrap past the check. A block shorter than its 16-byte head is skipped too.
    if (start > file_len || len > file_len - start || len < kHead) continue;
    // Walks whole words after the head. A 22-byte block has one, at byte 16; the two bytes left
    // over are never read.
    for (std::uint64_t at = start + kHead; at + 4 <= start + len; at += 4) {
      const std::uint32_t code = le_word(crp_bytes, at);
      if (code == 0x8002 || code == 0x8003 || code == 0x8011) return true;
    }
  }
  return false;
}

bool is_night_track(const kvq_assets::track::TrackAssets& track) {
  return is_night_track(track.crp_bytes, track.crp.levels);
}

// Starts with the race paint in every slot and refines it from the first catalogue entry whose
// model and simulation names both match, ignoring case. Without such an entry, or without a set of
// that exterior colour, the plain paint stands.
CarColours catalogue_paint(std::span<const kvq_formats::career::CarDbEntry> db, const settings::RaceStartSettings& s) {
  const Rgb paint = s.race.paint;
  CarColours out{0, paint, paint, paint, paint};
  using kvq_base::ascii::iequals;
  for (const auto& entry : db) {
    if (!iequals(catalogue::model_name(entry), s.car) || !iequals(catalogue::sim_name(entry), s.sim_name)) continue;
    const auto first = catalogue::colour_set(entry, 0);
    for (std::size_t i = 0; i < catalogue::colour_set_count(entry); ++i) {
      const auto set = catalogue::colour_set(entry, i);
      if (!set || set->exterior != paint) continue;
      out.body = set->exterior;
      // The stripes come from set 0 even when a later set matched the paint;
      // player_paint_from_setup picks its stripes the same way.
      out.stripe1 = first->stripe1;
      out.stripe2 = first->stripe2;
      out.interior = entry.interior_colours.empty() ? set->exterior : entry.interior_colours.front();
      break;
    }
    break;
  }
  return out;
}

std::optional<std::vector<std::int64_t>> parse_colour_list(std::string_view text) {
  std::vector<std::int64_t> out;
  while (true) {
    const auto comma = text.find(',');
    // Without a comma, substr takes all the remaining text, so the last number goes through the
    // same path. One unreadable number rejects the whole list, so the colours after it can't slip
    // into the wrong slots.
    const auto value = race_utils::parse_trimmed_i64(text.substr(0, comma));
    if (!value) return std::nullopt;
    out.push_back(*value);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return out;
}

// The low byte becomes the first component: 255 gives {255, 0, 0} and 16711680 gives {0, 0, 255}.
// Bits above the lowest 24 are dropped, so -1 gives {255, 255, 255}.
Rgb fetxt_colour(std::int64_t value) {
  const auto v = static_cast<std::uint64_t>(value);
  return {static_cast<std::uint8_t>(v & 0xFF), static_cast<std::uint8_t>((v >> 8) & 0xFF),
          static_cast<std::uint8_t>((v >> 16) & 0xFF)};
}

// Later sources override earlier ones: the catalogue, then a matching garage paint, then the
// text's colour list, which counts only when fetxt_car is set.
CarColours resolve_car_paint(state::AppState& app, std::span<const kvq_formats::career::CarDbEntry> db) {
  auto& s = app.race.settings;
  CarColours out = catalogue_paint(db, s);
  if (const auto* g = matching_garage_paint(s)) out = {g->package, g->exterior, g->stripe1, g->stripe2, g->interior};
  if (!s.fetxt_car) return out;
  const auto config = car0_key(app, "car[0].colorconfig");
  if (!config) return out;
  // Fewer than four numbers change nothing; numbers after the fourth are ignored.
  if (const auto list = parse_colour_list(*config); list && list->size() >= 4) {
    out.body = fetxt_colour((*list)[0]);
    out.stripe1 = fetxt_colour((*list)[1]);
    out.stripe2 = fetxt_colour((*list)[2]);
    out.interior = fetxt_colour((*list)[3]);
    const auto package = car0_key(app, "car[0].stripepackage");
    out.package = package ? detail::parse_unsigned<std::uint32_t>(*package).value_or(0) : 0;
  }
  // Writes the final body colour back to the settings. If the text changed it,
  // matching_garage_paint finds no match from here on, so race_number turns to the text's number
  // as well.
  if (s.race.paint != out.body) s.race.paint = out.body;
  return out;
}

std::string licence_plate(const state::AppState& app) {
  if (app.race.settings.fetxt_car) {
    if (const auto v = car0_key(app, "car[0].license")) {
      // A plate of blanks counts as none and falls through to the driver name.
      const auto trimmed = trim_blank(*v);
      if (!trimmed.empty()) return std::string(trimmed);
    }
  }
  return app.race.driver_name;
}

std::int32_t race_number(const state::AppState& app) {
  const auto& s = app.race.settings;
  // A garage number counts only if the paint still matches and owned_car is set. Otherwise the
  // text key is read, whether or not fetxt_car is set, and a missing or unreadable number becomes
  // 0.
  if (const auto* g = matching_garage_paint(s); g && g->owned_car != 0) return g->race_number;
  const auto v = car0_key(app, "car[0].racenumber");
  return v ? detail::parse_signed<std::int32_t>(*v).value_or(0) : 0;
}

// One step of a linear congruential generator; unsigned arithmetic wraps at 32 bits by design.
// Seed 1 gives 214013 + 2531011 = 2745024.
std::uint32_t stage_random_state(std::uint32_t seed) { return seed * 214013u + 2531011u; }

// The text's car never falls back to the profile: a missing or unreadable key gives 0. The 8 is
// for a launch without a profile.
std::uint8_t driver_number(const state::AppState& app, const launch_services::LaunchServices& services) {
  if (app.race.settings.fetxt_car) {
    const auto v = car0_key(app, "car[0].driver");
    return v ? detail::parse_unsigned<std::uint8_t>(*v).value_or(0) : 0;
  }
  const auto profile = services.profile();
  return profile ? profile->driver_number : 8;
}

std::expected<void, std::string> load_track_scene(state::AppState& app, kvq_renderer::front::RendererFront& front,
                                                  launch_services::LaunchServices& services) {
  auto& track = app.prepared.track;
  // Set before the textures and the scene, since both calls below work from this track record.
  track.backwards = app.race.settings.race.backwards;
  if (auto sky = kvq_assets::track::reload_track_textures(track); !sky) {
    return std::unexpected("track textures: " + sky.error().message());
  }
  auto world = kvq_game::world::build_track_scene(front, track,
                                                  kvq_game::world::light_services::track_light_services());
  if (!world) return std::unexpected("track: " + world.error().full_message());
  app.race.track_world = std::move(*world);
  // The frame's sky colours and fog, and the weather's amounts, sample it.
  app.race.sky = track.sky_settings;
  services.apply_bounce_light(app, front);
  // Comes last, after the scene and the bounce light; the next launch fills the lists again
  // through the reload at the top.
  kvq_assets::track::clear_track_texture_lists(track);
  return {};
}

// Only a choice of exactly 1 keeps the headlit marks. An absent option clears them, in the props
// and in every variant of every section.
void apply_headlight_option(kvq_game::world::TrackWorld& world, std::optional<std::uint32_t> choice) {
  if (choice == 1u) return;
  for (auto& item : world.prop_items) item.headlit = 0;
  for (auto& section : world.sections)
    for (auto& variant : section.variants)
      for (auto& item : variant.items) item.headlit = 0;
}

std::expected<void, std::string> load_player_car_model(state::AppState& app,
                                                       kvq_renderer::front::RendererFront& front,
                                                       launch_services::LaunchServices& services) {
  if (!app.prepared.car) return std::unexpected(std::string("car: no car files loaded"));
  const kvq_assets::GameDataRoot root{app.game_data_root};
  namespace cm = kvq_game::world::car_model;
  // Needs the world that load_track_scene stored, and edits it in place.
  if (app.race.track_world) apply_headlight_option(*app.race.track_world, services.option_choice("Graphics.Headlights"));
  cm::CarContext trim;
  trim.common_textures = cm::common_textures::load_car_common_textures(front, root, false);
  const auto chrome = services.option_choice("Graphics.CarChrome");
  trim.env_enabled = chrome && *chrome != 0;
  trim.extras_enabled = true;

  const auto db = opponents::catalogues::read_car_catalogue(root);
  const CarColours paint = resolve_car_paint(app, db);

  auto& files = app.prepared.car->files;
  const std::string plate = licence_plate(app);
  // race_number must run after resolve_car_paint, which may have changed the paint it compares.
  files.plate = kvq_assets::car::CarPlate{std::vector<std::uint8_t>(plate.begin(), plate.end()), race_number(app)};
  app.race.stage_random = stage_random_state(app.race.settings.seed);
  app.race.driver_number = driver_number(app, services);

  trim.night = is_night_track(app.prepared.track);
  const auto roof = services.option_choice("Car.Roof");
  // The roof option reaches the model only for a car whose convertible value is 1; any other car
  // gets 0.
  trim.switch_flag = app.race.car_convertible == 1 ? static_cast<std::int32_t>(roof.value_or(0)) : 0;
  trim.testdrive = camera::skidpad_flag(app);

  const cm::CarLoadFlags flags{front.headless, front.hd_level, front.round_level};
  auto model = cm::load_race_car_model(front, files, root, 1, paint, trim, flags);
  if (!model) return std::unexpected("car: " + model.error().message());
  app.race.player_model = std::move(*model);
  return {};
}

void load_hud_and_cameras(state::AppState& app, kvq_renderer::front::RendererFront& front,
                          launch_services::LaunchServices& services) {
  const auto& track = app.prepared.track;
  // Kept in the race state because place_cars later sets the player's light switch from it.
  app.race.night_track = is_night_track(track);
  if (app.race.night_track) KVQ_LOG_INFO(kLogTarget, "night track", field("track", track.name));
  const auto units = services.option_choice("Display.SpeedUnits");
  app.race.hud_present = services.load_hud_art(app, front, app.race.night_track, units && *units != 0);
  app.race.hud_display.blink = hud::BlinkTimer{};

  // The map needs both readable simulation data and a loaded HUD. If either is missing it is left
  // out and the launch goes on.
  if (auto sim = kvq_game::race::load_sim_data(track.crp.levels, track.crp_bytes); sim && app.race.hud_present) {
    if (app.race.settings.race.backwards) {
      services.build_hud_track_map(app, kvq_game::race::reverse_race_track(*sim));
    } else {
      services.build_hud_track_map(app, *sim);
    }
  }

  // Dropped first, so a track without cameras doesn't keep those of the race before.
  app.race.trackside_cameras.reset();
  if (track.cameras) {
    std::vector<kvq_game::race::cameras::CameraSceneRecord> records;
    records.reserve(track.cameras->size());
    for (const auto& element : *track.cameras) records.push_back(kvq_game::race::cameras::camera_scene_record(element));
    app.race.trackside_cameras = kvq_game::race::cameras::build_camera_triggers(records);
  }

  app.race.anim_cameras.clear();
  for (const auto& e : track.crp.levels) {
    if (!e.is_tag(crp::tag_code("CmAn"))) continue;
    // A block that can't be read is skipped, so the list may be shorter than the number of CmAn
    // entries.
    if (auto keys = kvq_game::world::record_blocks::read_record_block(track.crp_bytes, e)) {
      app.race.anim_cameras.push_back(std::move(*keys));
    }
  }
}

}  // namespace open_driftmoor::app::race_start::loads
