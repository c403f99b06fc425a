#include "open_driftmoor/main/race_choice.hpp"

#include "kvq_base/log.hpp"

namespace open_driftmoor::main::race_choice {
namespace {

KVQ_LOG_TARGET("open_driftmoor::main::race_choice");

using kvq_game::enhanced::Switch;

}  // namespace

bool front_end_start(const CommandLineOptions& options, bool has_replay,
                     const kvq_game::enhanced::EnvSwitches& switches) {
  if (!options.positional.empty() || options.career || options.mission || has_replay) return false;
  if (!options.autotest) return true;
  return switches.is_set(Switch::kvq_fe_playgame) || switches.is_set(Switch::kvq_fe_keys);
}

bool career_wanted(const CommandLineOptions& options, bool front_end_start) {
  return options.career || options.mission || front_end_start;
}

std::expected<void, CareerUnavailable> load_career_at_startup(const kvq_assets::GameDataRoot&) {
  return std::unexpected(CareerUnavailable{});
}

RaceNames choose_race_names(const kvq_game::replay::ReplayRecord* replay, std::span<const std::string> positional) {
  RaceNames names;
  if (replay) {
    names.track = replay->track_name;
  } else if (!positional.empty()) {
    names.track = positional[0];
  } else {
    names.track = kDefaultTrack;
  }
  if (replay) {
    names.car = replay->car_file_name;
  } else if (positional.size() >= 2) {
    names.car = positional[1];
  } else {
    names.car = kDefaultCar;
  }
  return names;
}

std::expected<RaceChoice, kvq_base::Error> choose_race(const CommandLineOptions& options,
                                                       const kvq_game::replay::ReplayRecord* replay,
                                                       const kvq_assets::GameDataRoot& root,
                                                       const kvq_game::enhanced::EnvSwitches& switches) {
  RaceChoice out;
  out.front_end_start = front_end_start(options, replay != nullptr, switches);
  if (career_wanted(options, out.front_end_start)) {
    if (auto career = load_career_at_startup(root); !career) {
      KVQ_WARN("career unavailable", field("error", career.error().message()));
    }
  }
  out.names = choose_race_names(replay, options.positional);
  out.start_time = std::chrono::steady_clock::now();
  auto track = kvq_assets::track::load_track(root, out.names.track);
  if (!track) return std::unexpected(kvq_base::Error(track.error()));
  out.track = std::move(*track);
  return out;
}

}  // namespace open_driftmoor::main::race_choice
