// Even ticks, after the ground contact: one probe of the human car for the
// trackside cameras and for an event's ordered triggers (checkpoints, the
// finish, the give-up), then the car's previous position.

#include <charconv>
#include <cmath>
#include <optional>

#include "kvq_base/log.hpp"
#include "kvq_settings/enhanced.hpp"
#include "open_driftmoor/app/simulate/car_rules.hpp"
#include "open_driftmoor/app/simulate/phases.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::simulate {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::simulate");

std::optional<std::uint64_t> read_pa_finish() {
  const auto text = kvq_game::enhanced::ensure_env_switches().text(kvq_game::enhanced::Switch::kvq_pa_finish);
  return parse_pa_finish(text ? *text : std::string_view{});
}

}  // namespace

// Accepts a tick, optionally followed by a colon and a second number that is checked but not
// returned: "1200" and "1200:3" both give 1200. Empty text, "1200:", "1200:3x" and a number too
// large for 64 bits give nothing.
std::optional<std::uint64_t> parse_pa_finish(std::string_view text) {
  std::uint64_t tick = 0;
  const char* end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, tick);
  if (r.ec != std::errc{} || r.ptr == text.data()) return std::nullopt;
  if (r.ptr != end) {
    if (*r.ptr != ':') return std::nullopt;
    std::uint64_t second = 0;
    const auto r2 = std::from_chars(r.ptr + 1, end, second);
    if (r2.ec != std::errc{} || r2.ptr != end || r2.ptr == r.ptr + 1) return std::nullopt;
  }
  return tick;
}

std::uint32_t chime_level(std::uint8_t level, std::uint32_t volume) {
  // 64 bits: a full 16.16 volume overflows 32.
  return static_cast<std::uint32_t>((std::uint64_t{level} * volume * 10795u) >> 21);
}

kvq_game::race::cameras::TriggerProbe car_probe(const kvq_physics::vehicle::Vehicle& car) {
  kvq_game::race::cameras::TriggerProbe p;
  // The wheel position is copied and lowered along the world's y axis by the ride height, so the
  // car itself stays unchanged. The four points come from wheels 0, 3, 1 and 2, in the order the
  // fields are filled.
  const auto ground = [&](std::size_t w) {
    kvq_physics::Vec3 v = car.wheels[w].world_pos;
    v.y -= car.ride_height;
    return v;
  };
  p.previous = ground(0);
  p.current = ground(3);
  p.second_previous = ground(1);
  p.second_current = ground(2);
  p.centre = car.position;
  p.axis = {car.orientation[0][2], car.orientation[1][2], car.orientation[2][2]};
  p.velocity = car.velocity;
  p.speed = planar_speed(car.velocity);
  return p;
}

void checkpoints(state::AppState& app, TickContext& ctx) {
  auto& race = app.race;
  if (!race.player_car) return;
  const auto& car = race.player_car->vehicle;
  const auto& switches = kvq_game::enhanced::ensure_env_switches();

  if ((ctx.playback_camera || switches.is_set(kvq_game::enhanced::Switch::kvq_view)) && race.trackside_cameras) {
    // Views 12 and 20 ask for a fresh choice of camera instead of going on from the one in use.
    const bool reinit = ctx.camera_view == 12 || ctx.camera_view == 20;
    const auto s = kvq_game::race::cameras::switch_trackside_camera(*race.trackside_cameras, car_probe(car), reinit);
    if (s.camera) KVQ_LOG_DEBUG(kvq_log_target, "trackside camera", field("camera", *s.camera));
  }

  if (race.mission) {
    auto& m = *race.mission;
    // The switch is read on the first tick with a mission and kept for the life of the process; a
    // later change has no effect.
    static const std::optional<std::uint64_t> forced = read_pa_finish();
    std::optional<kvq_game::race::missions::MissionEvent> event;
    // On the forced tick the ordinary target step is left out altogether, even when the mission
    // has already ended and no event results.
    if (forced && *forced == race.race_tick) {
      if (!m.finished && !m.gave_up && !race.pa_finish_done) {
        race.pa_finish_done = true;
        // The first 448 ticks do not count: tick 1088 gives 640, which is logged as 10 seconds.
        // Earlier ticks give 0 instead of wrapping.
        const std::uint64_t time = race.race_tick > 448 ? race.race_tick - 448 : 0;
        m.time = time;
        m.finished = true;
        event = kvq_game::race::missions::Finish{time};
      }
    } else {
      // A countdown of zero passes as well, so a dead engine with no countdown running gives up at
      // once. While one runs, the mission waits until fewer than 4 steps are left.
      const bool give_up = car.engine_alive == 0 && car.reset_countdown < 4;
      event = kvq_game::race::missions::mission_targets_tick(m, race.race_tick, car_probe(car), give_up).event;
    }
    if (event) {
      auto* progress = race.player_car->progress ? &*race.player_car->progress : nullptr;
      if (const auto* c = std::get_if<kvq_game::race::missions::Checkpoint>(&*event)) {
        auto* sound = app.services.sound.get();
        // Bit 0 of the tag decides whether the checkpoint chimes; the record below is queued
        // either way.
        if ((c->tag & 1u) != 0 && sound) {
          if (const auto levels = sound->effect_levels()) {
            const float volume = static_cast<float>(chime_level(levels->first, levels->second)) / 127.0f;
            sound->start_effect_patch(2, volume, 4096, 64, 127);
          }
        }
        auto& rec = race.checkpoint_queue.emplace_back();
        rec.props = race.event_props;
        // Several targets may share a number, so the rewards of all that match are collected.
        for (const auto& t : m.targets)
          if (t.number == c->number && t.reward) rec.reached.push_back(*t.reward);
        KVQ_LOG_INFO(kvq_log_target, "checkpoint", field("sequence", c->number));
      } else if (const auto* f = std::get_if<kvq_game::race::missions::Finish>(&*event)) {
        if (progress) {
          progress->finished = true;
          // For a finished car this field holds the finish tick, as in apply_forced_finish.
          progress->slice_changed_tick = race.race_tick;
        }
        std::uint32_t cones = 0;
        for (const auto& s : race.cones) cones += s.knocked_over ? 1u : 0u;
        KVQ_LOG_INFO(kvq_log_target, "skill test finished", field("time_s", static_cast<float>(f->time) * 0.015625f),
                     field("cones", cones));
      } else {
        // Giving up also ends the car's race, but no finish tick is stored, since no finish was
        // reached.
        if (progress) progress->finished = true;
        if (kvq_base::log::enabled(kvq_base::log::Level::Info, kvq_log_target))
          kvq_base::log::emit(kvq_base::log::Level::Info, kvq_log_target, "skill test DNF",
                              std::span<const kvq_base::log::Field>{});
      }
    }
  }

  // This is written last, so until here the field still holds the position from the previous even
  // tick. It is updated with or without a mission.
  race.player_previous_position = car.position;
}

}  // namespace open_driftmoor::app::simulate
