/*
 * Prepares car damage for the start of a race. carry_body_damage settles the body's zone values
 * from the recording header or the car raced before, unfold_damage_onto_parts turns zone values
 * into a state for each part, and set_start_damage_totals notes the sum each car starts with.
 */
#include "open_driftmoor/app/race_start/damage.hpp"

#include <cmath>
#include <string>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kvq_base/log.hpp"
#include "open_driftmoor/app/opponents/damage_flags.hpp"
#include "open_driftmoor/app/race_start/race_state.hpp"

namespace open_driftmoor::app::race_start::damage {
namespace {
KVQ_LOG_TARGET("open_driftmoor::app::race_start");
}

DamageValues finite_damage(const DamageValues& v) noexcept {
  DamageValues out{};
  // NaN and infinities become 0, so (0.5, NaN) turns into (0.5, 0) and one bad value cannot spread
  // through later sums.
  for (std::size_t z = 0; z < v.size(); ++z) out[z] = std::isfinite(v[z]) ? v[z] : 0.0f;
  return out;
}

void carry_body_damage(kvq_physics::vehicle::Vehicle& body, const CarriedDamage& in) {
  // In playback the header wins and the raced car is ignored, so the replay starts from the
  // recorded damage.
  if (in.playback && in.header_damage != nullptr) {
    body.damage = finite_damage(*in.header_damage);
    return;
  }
  if (in.raced_car != nullptr) {
    body.damage = finite_damage(*in.raced_car);
    KVQ_INFO("body damage carried into the race", field("damage", display(fmt::format("{}", body.damage))));
  }
  // Outside playback the direction is reversed: the header receives the body's final values,
  // carried or not, which is what the branch above reads back.
  if (!in.playback && in.header_damage != nullptr) *in.header_damage = body.damage;
}

void unfold_damage_onto_parts(kvq_physics::specs::CarSpecs& specs, const DamageValues& damage) {
  bool moved = false;
  for (auto& p : specs.parts) {
    // Kinds outside 1 to 10 ignore the zones and keep their carried value.
    if (p.kind < 1 || p.kind > 10) {
      p.state = p.carried;
    } else {
      float sum = 0.0f;
      int count = 0;
      for (std::size_t z = 0; z < 10; ++z) {
        if (!p.mask[z]) continue;
        sum += damage[z];
        ++count;
      }
      // The masked zones are averaged: zones 0.2 and 0.4 give 0.3, and with carried 1.0 and scale
      // 0.5 the state is 0.85. With no zone masked the carried value stays.
      if (count >= 2) sum /= static_cast<float>(count);
      p.state = count == 0 ? p.carried : p.carried - sum * p.scale;
    }
    // A value that is not a number counts as moved.
    if (!(p.state == p.carried)) moved = true;
  }
  // Runs before the early return, because only the log text below is optional.
  kvq_physics::specs::index_part_zones(specs);
  if (!moved || !kvq_base::log::enabled(kvq_base::log::Level::Info, kvq_log_target)) return;
  std::string states = "[";
  for (const auto& p : specs.parts) {
    if (states.size() > 1) states += ", ";
    states += fmt::format("({}, {}, {})", p.carried, p.kind, p.state);
  }
  states += "]";
  KVQ_INFO("0x493CF0(car, 1): the carried zones unfolded from the parts", field("states", display(states)));
}

void set_start_damage_totals(race_state::RaceState& race) {
  auto& totals = race.end.damage_limits;
  // Cleared first so that slots without a car read 0. Slot 0 is the player and slots 1 to 7 are
  // the opponents in order; further opponents are not counted.
  totals.fill(0);
  if (race.player_car) totals[0] = opponents::damage_total(race.player_car->vehicle.damage);
  for (std::size_t i = 0; i < race.opponent_cars.size() && i < 7; ++i)
    totals[i + 1] = opponents::damage_total(race.opponent_cars[i].vehicle.damage);
}

}  // namespace open_driftmoor::app::race_start::damage
