/*
 * Turns the parsed command line, an optional replay, the fe.txt table and the environment switches
 * into one RaceConfig, and opens the trace file that config may own. The options, table and
 * switches are dereferenced at once and must be present; only the replay may be null. A replay's
 * opponents, laps, direction, mirroring and damage stand in place of the command line's, while the
 * traffic and police switches are read after fe.txt so that they win over it.
 */
#include "open_driftmoor/main/config.hpp"

#include <algorithm>

#include <fmt/ranges.h>

#include "kvq_base/log.hpp"
#include "kvq_game/race/cameras.hpp"
#include "numbers.hpp"

namespace open_driftmoor::main::config {
namespace {

KVQ_LOG_TARGET("open_driftmoor::main::config");

using kvq_game::enhanced::Switch;

}  // namespace

std::unique_ptr<TraceFile> TraceFile::create(const std::string& path) {
  std::unique_ptr<TraceFile> t(new TraceFile());
  // The buffer goes in before open, because a file stream may ignore a buffer set once its file is
  // open.
  t->out_.rdbuf()->pubsetbuf(t->buffer_.data(), static_cast<std::streamsize>(t->buffer_.size()));
  t->out_.open(path, std::ios::binary | std::ios::trunc);
  // A path that cannot be opened gives null, so the config simply carries no trace and the race
  // setup goes on.
  if (!t->out_) return nullptr;
  t->out_ << kTraceHeader << '\n';
  return t;
}

// Levels past the table use its last entry: level 7 reads entry 3.
std::uint32_t traffic_for_level(std::uint32_t level) { return kTrafficLevels[std::min<std::uint32_t>(level, 3)]; }

RaceConfig build_race_config(const ConfigInputs& in) {
  const CommandLineOptions& o = *in.options;
  const auto* replay = in.replay;
  const auto& fe = *in.fe_txt;
  const auto& sw = *in.switches;
  RaceConfig c;

  // 1.
  c.fe_start_screen = o.fe_screen;
  // Runs before the gamesetup default below, so a layout sweep keeps its own screen; a screen
  // named on the command line beats both.
  if (o.layout_sweep && !c.fe_start_screen) c.fe_start_screen = "QuickRace";
  if (in.front_end_start && !c.fe_start_screen && !o.debug_menu && !o.layout) c.fe_start_screen = "gamesetup";

  // 2.
  if (replay && replay->camera_list && !replay->camera_list->empty()) {
    for (const std::int32_t v : *replay->camera_list) c.camera_cycle.push_back(static_cast<std::uint16_t>(v));
  } else {
    c.camera_cycle = kvq_game::race::cameras::car_camera_from_launch_keys(fe, 0);
  }
  KVQ_INFO("camera cycle", field("cycle", fmt::format("{}", c.camera_cycle)));

  // 3.
  if (const auto t = sw.text(Switch::kvq_camera)) c.start_camera = detail::parse_unsigned<std::uint8_t>(*t).value_or(0);

  // 4. The re-simulation plan's tick count is not available yet.
  c.run_seconds = o.autotest_seconds;

  // 5.
  if (replay) {
    c.opponents = replay->opponent_count;
    // At least one lap is driven: a recorded 0 becomes 1.
    c.laps = std::max<std::uint32_t>(replay->laps, 1);
  } else {
    c.opponents = o.opponents.value_or(o.net ? 1 : 0);
    // No lap count means 2 laps, but an explicit 0 becomes 1.
    c.laps = o.laps ? std::max<std::uint32_t>(*o.laps, 1) : 2;
  }
  // A knockout counts races by opponents: 3 opponents give 3 races, none still gives 1.
  c.race_count = o.quick_knockout ? std::max<std::uint32_t>(c.opponents, 1) : c.laps;

  // 6.
  c.backwards = replay ? replay->reverse : o.backwards;
  c.mirror = replay ? replay->mirror : o.mirror;

  // 7.
  c.seed = kvq_formats::fetxt::fetxt_get_u32(fe, "rand_seed", 0);

  // 8.
  if (o.record) c.trace = TraceFile::create(*o.record);

  // 9.
  if (replay) {
    c.damage = replay->damage;
  } else if (sw.is_set(Switch::kvq_pa_fe0)) {
    c.damage = kvq_formats::fetxt::fetxt_get_u32(fe, "damage", 1) != 0;
  }

  // 11.
  c.race_options = kvq_formats::fetxt::read_race_options(fe);

  // 19. Kept as read; users of the level table clamp the index.
  std::uint32_t traffic = c.race_options.traffic_density;
  if (const auto t = sw.text(Switch::kvq_traffic)) {
    // Text that is not a number leaves the fe.txt density in place.
    if (const auto v = detail::parse_unsigned<std::uint32_t>(*t)) traffic = *v;
  }
  c.traffic_level = traffic;

  // 20.
  c.police = c.race_options.cops;
  if (const auto& cops = sw.raw(Switch::kvq_cops)) c.police = *cops != "0";

  // 22. The replay record carries no event flags yet: a replay counts as a plain race.
  c.knockout = o.quick_knockout;
  return c;
}

}  // namespace open_driftmoor::main::config
