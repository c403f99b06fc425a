/*
 * Settles what a start will race: the career, an event from it, the track and car names, and the
 * loaded track. choose_race works in a fixed order, since a front-end start calls for the career,
 * the career supplies the event, a replay or event overrides the named track and car, and the
 * track name decides what is loaded. Skill-test scenes come last because they are added to the
 * loaded track. A failed career load or a missing scene file is only logged, while a track that
 * will not load or an event that cannot start ends the choice with an error.
 */
#include "open_driftmoor/main/race_choice.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "kvq_base/log.hpp"
#include "open_driftmoor/app/catalogue.hpp"
#include "open_driftmoor/app/opponents/catalogues.hpp"

namespace open_driftmoor::main::race_choice {
namespace {

KVQ_LOG_TARGET("open_driftmoor::main::race_choice");

using kvq_game::enhanced::Switch;
namespace career = open_driftmoor::career_ui;

kvq_base::Error plain_error(std::string text) { return kvq_base::Error(std::move(text)); }

// Adds the scene named by `suffix` to the track's skill-test objects; a
// missing file gives false, an unreadable or malformed one the error.
std::expected<bool, kvq_base::Error> add_skill_test_scene(kvq_assets::track::TrackAssets& track,
                                                           std::string_view suffix,
                                                           career::CareerService& careers) {
  // The answer has two layers: the outer one carries a read or parse error, the inner one is empty
  // when the file is absent. Both must be checked before the double dereference below.
  auto scene = kvq_assets::track::load_track_scn(track, suffix);
  if (!scene) return std::unexpected(kvq_base::Error(scene.error()));
  if (!*scene) return false;
  careers.collect_skill_test_objects(std::move(**scene), track);
  return true;
}

}  // namespace

// Rewords an asset error for the player only when the missing file is exactly NAME.crp, so that
// the name itself was wrong. A different missing file, or a damaged one, keeps its own error. An
// empty name looks for ".crp" and gets the hint about the arguments instead.
kvq_base::Error not_installed_error(std::string_view kind, std::string_view name,
                                    const kvq_assets::AssetError& error) {
  const auto* missing = error.as<kvq_assets::AssetError::MissingFile>();
  if (!missing || missing->name != std::string(name) + ".crp") return kvq_base::Error(error);
  if (name.empty())
    return plain_error(fmt::format("no {} named: the arguments are TRACK CAR (see --help)", kind));
  return plain_error(fmt::format("no {} \"{}\" in {}", kind, name, kvq_assets::display_path(missing->dir)));
}

bool front_end_start(const CommandLineOptions& options, bool has_replay,
                     const kvq_game::enhanced::EnvSwitches& switches) {
  // A track, an event or a replay already says what to race, so the menus are skipped. This test
  // comes first, so the switches below cannot bring the menus back for such a start.
  if (!options.positional.empty() || options.career || options.mission || has_replay) return false;
  if (!options.autotest) return true;
  return switches.is_set(Switch::kvq_fe_playgame) || switches.is_set(Switch::kvq_fe_keys);
}

bool career_wanted(const CommandLineOptions& options, bool front_end_start) {
  return options.career || options.mission || front_end_start;
}

std::string default_car_name(const kvq_platform::env::Environment& env) {
  const auto v = env.get_utf8("KVQ_DEFAULT_CAR");
  if (!v) return std::string(kDefaultCar);
  // The view points into v, so trimming copies nothing; the return makes the string the caller
  // keeps. A value of blanks alone counts as unset.
  std::string_view t = *v;
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  return t.empty() ? std::string(kDefaultCar) : std::string(t);
}

// Track and car are picked separately but by the same precedence: replay, event, arguments,
// default. With one argument the track comes from the command line and the car is still the
// default.
RaceNames choose_race_names(const kvq_game::replay::ReplayRecord* replay, const career::CareerEventLaunch* event,
                            std::span<const std::string> positional, std::string_view default_car) {
  RaceNames names;
  if (replay) {
    names.track = replay->track_name;
  } else if (event) {
    names.track = event->track_name;
  } else if (!positional.empty()) {
    names.track = positional[0];
  } else {
    names.track = kDefaultTrack;
  }
  if (replay) {
    names.car = replay->car_file_name;
  } else if (event) {
    names.car = std::string(app::catalogue::model_name(event->car));
  } else if (positional.size() >= 2) {
    names.car = positional[1];
  } else {
    names.car = std::string(default_car);
  }
  return names;
}

// Absent, zero and negative values all mean no recorded scene; a value of 3 makes choose_race look
// for "_st3.scn".
std::optional<std::int16_t> replay_skill_test(const kvq_game::replay::ReplayRecord& replay) {
  if (replay.setup_half_2200 && *replay.setup_half_2200 > 0) return *replay.setup_half_2200;
  return std::nullopt;
}

std::expected<RaceChoice, kvq_base::Error> choose_race(const CommandLineOptions& options,
                                                       const kvq_game::replay::ReplayRecord* replay,
                                                       const kvq_assets::GameDataRoot& root,
                                                       const kvq_game::enhanced::EnvSwitches& switches,
                                                       career::CareerService& careers) {
  RaceChoice out;
  // 1-2.
  out.front_end_start = front_end_start(options, replay != nullptr, switches);
  if (career_wanted(options, out.front_end_start)) {
    // On failure out.career stays null, which skips step 3 and leaves the names to the replay, the
    // arguments or the defaults.
    auto loaded = careers.load_career_at_startup(root);
    if (loaded) {
      out.career = std::move(*loaded);
    } else {
      KVQ_WARN("career unavailable", field("error", loaded.error()));
    }
  }

  // 3.
  if (out.career) {
    if (options.mission) {
      career::follow_play_mode(*out.career, false, true);
      auto event = out.career->start_career_mission();
      if (!event) return std::unexpected(plain_error(fmt::format("cannot start a mission: {}", event.error())));
      out.event = std::move(*event);
    }
    if (options.career) {
      const std::int16_t n = *options.career;
      const auto list = out.career->tournament_list();
      const auto it = std::find(list.begin(), list.end(), static_cast<std::uint16_t>(n));
      if (it == list.end()) return std::unexpected(plain_error(fmt::format("tournament {} not in the current era", n)));
      // The career selects by position in its list, not by tournament number: with a list of 4, 7,
      // 9 and n = 7 the index is 1.
      out.career->select_current_tournament(static_cast<std::size_t>(it - list.begin()));
      auto event = out.career->check_car_for_action();
      if (!event) return std::unexpected(plain_error(fmt::format("cannot start tournament {}: {}", n, event.error())));
      out.event = std::move(*event);
    }
  }

  // 4-5.
  out.names = choose_race_names(replay, out.event ? &*out.event : nullptr, options.positional, default_car_name());
  // The menus choose the car; until they do, a front-end start takes the
  // catalogue's first car with a model, so that no car argument is needed.
  if (out.front_end_start && !out.event && out.names.car.empty()) {
    for (const auto& car : app::opponents::catalogues::read_car_catalogue(root)) {
      if (car.model_code.empty()) continue;
      out.names.car = car.model_code;
      break;
    }
  }
  out.start_time = std::chrono::steady_clock::now();
  auto track = kvq_assets::track::load_track(root, out.names.track);
  if (!track) {
    auto error = not_installed_error("track", out.names.track, track.error());
    // A replay names its own track: the player is told which file did.
    if (replay && options.replay) error = std::move(error).context("--replay " + *options.replay);
    return std::unexpected(std::move(error));
  }
  out.track = std::move(*track);

  // 6. The event's scene; a missing file is no fault of the event.
  if (out.event && out.event->mission_scene) {
    auto added = add_skill_test_scene(out.track, *out.event->mission_scene, careers);
    if (!added) return std::unexpected(std::move(added.error()));
    if (!*added) KVQ_WARN("skill-test scene missing", field("scene", *out.event->mission_scene));
  }
  // 7. The replay's recorded scene.
  if (replay) {
    if (const auto n = replay_skill_test(*replay)) {
      const std::string suffix = fmt::format("_st{}.scn", *n);
      auto added = add_skill_test_scene(out.track, suffix, careers);
      if (!added) return std::unexpected(std::move(added.error()));
      if (!*added) KVQ_ERROR("replay: the recorded skill-test scene is missing", field("scene", suffix));
    }
  }
  return out;
}

}  // namespace open_driftmoor::main::race_choice
