#include "open_driftmoor/app/glue/scripted/race_record.hpp"

#include <algorithm>
#include <cstdio>
#include <span>

#include "kvq_base/log.hpp"
#include "kvq_formats/files.hpp"
#include "kvq_replay/replay/stream.hpp"
#include "kvq_net/options.hpp"
#include "kvq_physics/vehicle.hpp"
#include "open_driftmoor/app/glue/scripted/run_hooks.hpp"
#include "open_driftmoor/app/simulate/resim_input.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::glue::scripted {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::race_start");

namespace opt = kvq_net::options;
namespace ex = kvq_net::exchange;
namespace rr = kvq_game::resim::run;
using kvq_game::replay::ReplaySample;

// Frame f covers ticks 4f + 2 to 4f + 5; ticks 0 and 1 take the zero sample.
constexpr std::uint64_t kFirstFrameTick = 2;
constexpr std::uint64_t kFrameTicks = 4;
constexpr std::uint32_t kRandSeed = 37, kDriverName = 315, kSpecName = 318;

std::uint64_t word_of(ReplaySample s) {
  return kvq_physics::vehicle::to_pad_word(kvq_game::replay::unpack_replay_sample(s).input);
}

// The cut the report and the package follow, and how many frames it needs.
struct Chosen {
  const RaceRecord::Cut* cut = nullptr;
  bool complete = false;
  std::uint64_t frames = 0;
};

Chosen chosen_cut(const RaceRecord& r) {
  if (r.at_finish) {
    // Whole frames up to the finish tick's last stepped tick.
    const std::uint64_t t = r.at_finish->ticks;
    return {&*r.at_finish, true, t < kFirstFrameTick ? 0 : (t - kFirstFrameTick + kFrameTicks - 1) / kFrameTicks};
  }
  if (r.at_frame) return {&*r.at_frame, false, (r.at_frame->ticks - kFirstFrameTick) / kFrameTicks};
  return {};
}

std::span<const std::uint8_t> text_bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The launch stream of a plain race with the player as seat 0.
std::vector<std::uint32_t> launch_words(const state::AppState& app, std::uint32_t seed) {
  const auto& settings = app.race.settings;
  opt::HostSetup host;
  host.track_name = settings.track;
  host.num_laps = settings.race.laps;
  host.skill = settings.race.skill;
  host.damage = settings.race.damage ? 1 : 0;
  host.track_direction = (settings.race.backwards ? 1u : 0u) | (settings.race.mirror ? 2u : 0u);
  auto records = opt::build_setup_records(host);
  records.push_back({kRandSeed, seed});
  records.push_back(opt::car_text_record(opt::kFileName, 0, text_bytes(settings.car)));
  if (!settings.sim_name.empty()) records.push_back(opt::car_text_record(kSpecName, 0, text_bytes(settings.sim_name)));
  if (app.race.header && !app.race.header->driver_name.empty())
    records.push_back(opt::car_text_record(kDriverName, 0, text_bytes(app.race.header->driver_name)));
  const auto& paint = settings.race.paint;
  records.push_back({opt::kColour, 0, std::uint32_t{paint[0]} << 16 | std::uint32_t{paint[1]} << 8 | paint[2]});
  if (settings.race.grid) records.push_back({opt::kStartingPos, 0, *settings.race.grid + 1});
  std::vector<std::uint32_t> words;
  for (const auto& r : records) words.insert(words.end(), r.begin(), r.end());
  return words;
}

}  // namespace

std::optional<RaceRecord> start_race_record(const state::AppState& app) {
  const auto& race = app.race;
  if (app.resim || !race.player_car || race.race_tick != 0) return std::nullopt;
  if (app.services.replay->stream_mode() >= 2) return std::nullopt;  // a playback
  RaceRecord r;
  r.run.local_index = 0;
  r.run.track = race.settings.track;
  r.run.laps = race.settings.race.laps;
  for (std::uint32_t i = 0; i < race.opponent_cars.size(); ++i) r.run.roster.emplace_back(i + 1);
  // A network race's cars go by their seats, so every machine reports the
  // same car under the same number; cars without a seat follow the seats.
  if (const auto* net = app.services.net_session.get()) {
    if (const auto own = net->own_race_seat()) {
      r.run.local_index = *own;
      std::uint32_t next = *own + 1;
      for (std::uint64_t i = 0; i < race.opponent_cars.size(); ++i) {
        if (const auto seat = net->nth_remote_seat(i)) next = std::max(next, *seat + 1);
      }
      for (std::uint64_t i = 0; i < race.opponent_cars.size(); ++i) {
        const auto seat = net->nth_remote_seat(i);
        r.run.roster[i] = seat ? *seat : next++;
      }
    }
  }
  r.run.finishes.reserve(race.opponent_cars.size() + 1);
  r.run.standings.reserve(race.opponent_cars.size() + 1);
  // A network race's input is the exchange's; its own seats are not ours to write.
  if (app.services.net_session == nullptr) {
    r.package_path = app.options.resim_package;
  } else if (app.options.resim_package) {
    KVQ_WARN("re-simulation package: not written for a network race", field("path", *app.options.resim_package));
  }
  r.seed = race.settings.seed;
  return r;
}

void race_record_pass(const state::AppState& app, RaceRecord& r) {
  record_resim_finishes(app, r.run);
  const std::uint64_t t = app.race.race_tick;
  // Copied into the cut's own lists, which keep their storage.
  const auto cut = [&](std::optional<RaceRecord::Cut>& c) {
    if (!c) c.emplace();
    c->ticks = t;
    c->finishes = r.run.finishes;
    c->standings = r.run.standings;
    c->hashes = r.run.hashes.size();
  };
  const auto finished = static_cast<std::size_t>(std::count_if(
      r.run.finishes.begin(), r.run.finishes.end(), [](const rr::ResimRun::Finish& f) { return f.finish_ticks; }));
  const bool at_finish = finished > r.finished;
  const bool at_frame = t >= kFirstFrameTick && (t - kFirstFrameTick) % kFrameTicks == 0;
  // The report reads the standings of its cut, or the record's own before
  // the first cut: ranked only for those.
  if (at_finish || at_frame || (!r.at_finish && !r.at_frame)) record_resim_standings(app, r.run);
  if (at_finish) {
    r.finished = finished;
    cut(r.at_finish);
  }
  if (at_frame) cut(r.at_frame);
}

std::uint64_t package_pad_word(state::AppState& app, std::uint64_t word, std::uint64_t tick) {
  if (!app.race_record || !app.race_record->package_path || app.race_record->input_lost) return word;
  auto& r = *app.race_record;
  if (tick < kFirstFrameTick) return word_of(ReplaySample{});
  const std::uint64_t f = (tick - kFirstFrameTick) / kFrameTicks;
  const std::uint64_t step = (tick - kFirstFrameTick) % kFrameTicks;
  // The entry holds the driver's own steering, as the exchange carries it;
  // a mirrored race drives the car with it negated, as its re-simulation does.
  const bool mirror = app.race.settings.race.mirror;
  if (step == 0) {
    const std::uint64_t own = mirror ? simulate::mirrored_pad_word(word) : word;
    const auto entry = rr::sample_entry(kvq_game::replay::pack_replay_sample(kvq_physics::vehicle::from_pad_word(own), 0));
    if (f == r.entries.size()) {
      r.entries.push_back(entry);
    } else if (f + 1 == r.entries.size()) {
      r.entries.back() = entry;  // the tick's word, taken again after a script replaced it
    } else {
      r.input_lost = true;
    }
  } else if (f >= r.entries.size()) {
    r.input_lost = true;
  }
  if (r.input_lost) {
    KVQ_WARN("re-simulation package: a frame of the player's input was missed; no package", field("tick", tick));
    return word;
  }
  const auto& e = r.entries[f];
  const std::uint64_t driven = word_of(rr::entry_samples(e[0], e[1], e[2])[step < 2 ? 0 : 1]);
  return mirror ? simulate::mirrored_pad_word(driven) : driven;
}

std::string race_record_report(const RaceRecord& r) {
  rr::ResimRun run = r.run;
  const Chosen c = chosen_cut(r);
  run.frames_ticks = kFrameTicks * c.frames + kFirstFrameTick;
  std::uint64_t ticks = 0;
  if (c.cut) {
    ticks = c.cut->ticks;
    run.finishes = c.cut->finishes;
    run.standings = c.cut->standings;
    run.hashes.resize(std::min(run.hashes.size(), c.cut->hashes));
  }
  return race_report_json(run, c.complete, ticks, r.desync_tick);
}

std::optional<kvq_game::resim::package::ResimSetup> race_record_package(const state::AppState& app,
                                                                         const RaceRecord& r) {
  const Chosen c = chosen_cut(r);
  if (r.input_lost || c.frames == 0 || c.frames > r.entries.size()) return std::nullopt;
  kvq_game::resim::package::ResimSetup setup;
  setup.roster = {{0, true}};
  setup.options = {{true, opt::encode_option_message(launch_words(app, r.seed))}};
  setup.frames.resize(c.frames);
  for (std::size_t k = 0; k < c.frames; ++k) {
    for (std::size_t slot = 0; slot < ex::kSlots; ++slot) {
      const ex::ExchangeEntry& e = slot == 0 ? r.entries[k] : ex::kFillerEntry;
      std::copy(e.begin(), e.end(), setup.frames[k].begin() + static_cast<std::ptrdiff_t>(3 * slot));
    }
  }
  // The opponents are drawn again and driven by their AI, followed as 1 to n.
  setup.ai_opponents = static_cast<std::uint32_t>(
      std::min<std::size_t>(app.race.opponent_cars.size(), kvq_game::resim::package::kMaxAiOpponents));
  setup.ai_autopilot = app.race.player_driver.has_value();
  if (c.complete) {
    for (const auto& f : c.cut->finishes) {
      if (f.finish_ticks) setup.finish.push_back(f.race_index);
    }
  }
  return setup;
}

void finish_race_record(state::AppState& app) {
  if (!app.race_record) return;
  RaceRecord r = std::move(*app.race_record);
  app.race_record.reset();
  const std::string report = race_record_report(r);
  std::fwrite(report.data(), 1, report.size(), stdout);
  std::fflush(stdout);
  if (!r.package_path) return;
  const auto setup = race_record_package(app, r);
  if (!setup) {
    KVQ_WARN("re-simulation package: the race recorded no whole frame of input; nothing written",
             field("path", *r.package_path));
    return;
  }
  const std::string text = kvq_game::resim::package::write_resim_package(*setup);
  // A complete package or the old file: a cut write leaves no half package.
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  if (auto written = kvq_formats::files::write_file_replacing(*r.package_path, bytes); !written) {
    KVQ_WARN("re-simulation package: the file could not be written", field("path", *r.package_path),
             field("error", written.error().message()));
    return;
  }
  KVQ_INFO("re-simulation package written", field("path", *r.package_path), field("frames", setup->frames.size()));
}

}  // namespace open_driftmoor::app::glue::scripted
