/*
 * Decides what each cop does: wait for deployment, patrol, drive to a slice, chase or give up.
 * police_update records the distances and calls police_tick, which asks a schedule whether a cop
 * thinks now and then sends it to one step function. The steps set a wanted speed and direction
 * and end in choose_cop_lane, which limits that speed by traffic. A chase works on a smoothed plan
 * of the reference car, refreshed by replan_chase, and on pursuit_slots, which orders the chasing
 * cops and gives each a place in the formation. Random draws are part of the shared stream, so
 * even unused ones must keep their place.
 */
#include "kvq_race/police/machine.hpp"

#include <algorithm>
#include <cmath>

#include "common.hpp"
#include "kvq_base/log.hpp"
#include "kvq_base/numeric.hpp"
#include "kvq_base/panic.hpp"
#include "kvq_race/race/slices.hpp"

namespace kvq_game::police {

KVQ_LOG_TARGET("kvq_game::police");

namespace {

struct KindRow {
  // One offset from the chased car per pursuit rank: x is across and z along, with positive z
  // ahead of the car.
  std::array<Vec3, 6> formation;
  std::int32_t latch_formation_ticks;
  float latch_lateral_error;
  float latch_plan_gap;
  // In ticks.
  std::uint64_t latch_length;
  std::int32_t ram_budget;
  float close_ahead_factor;
  std::array<float, 7> approach_caps;  // d > 150, > 100, > 50, > 25, > 10, > 6, else
};

// Higher kinds latch a ram after less time in formation, from a greater distance, and for longer.
constexpr std::array<KindRow, 3> kKinds{{
    {{{{0, 0, 8}, {-6, 0, 8}, {6, 0, 0}, {0, 0, -10}, {0, 0, -10}, {0, 0, -10}}},
     10, 10.0f, 13.0f, 512, 512, 0.79f, {60, 50, 40, 35, 20, 3, 0}},
    {{{{0, 0, 5}, {-4, 0, 5}, {4, 0, 5}, {0, 0, -5}, {0, 0, -5}, {0, 0, -5}}},
     8, 14.0f, 15.0f, 768, 512, 0.73f, {60, 50, 40, 35, 10, 3, 0}},
    {{{{0, 0, 5}, {-4, 0, 5}, {4, 0, 5}, {0, 0, -5}, {0, 0, -5}, {0, 0, -5}}},
     4, 18.0f, 18.0f, 1152, 1024, 0.65f, {80, 70, 50, 40, 14, 6, 0}},
}};

// Share of the difference closed at each replan, by police level. At 1.0 the plan follows the car
// exactly.
constexpr std::array<float, 3> kSmoothing{0.05f, 0.1f, 1.0f};

const KindRow& kind_of(const CopState& c) { return kKinds[detail::kind_row(c.kind)]; }

// Callers read a positive result as `to` lying ahead of `from` along the track.
float gap(const RaceTrack& track, std::uint64_t to, std::uint64_t from) { return lanes::road_gap(track, to, from); }

// The car a cop measures against: its target when that is valid, else the reference car.
struct Measured {
  std::uint64_t slice;
  Vec3 position;
  float forward_speed;
};
Measured measured_car(const PoliceState& p, const CopState& c, const PoliceReference& ref) {
  if (c.target && *c.target < p.targets.size()) {
    const PoliceTarget& t = p.targets[*c.target];
    return {t.slice, t.position, t.forward_speed};
  }
  return {ref.slice, ref.position, ref.forward_speed};
}

// Returns a speed signed by direction. In chase drive it also copies the grip boost to the
// vehicle, so the boosts must be set before the call.
float cruise_speed(PoliceState& p, CopState& c, const PoliceReference& ref) {
  if (c.chase_drive != 0) {
    c.applied_boost = c.grip_boost;
    c.vehicle.gravity_scale = std::max(c.grip_boost, 1.0f);
    return c.grip_boost * 100.0f * c.direction;
  }
  if (c.direction == p.tuning[kTuneDeployDirection]) return c.direction * 16.5f;
  const float f = std::fabs(measured_car(p, c, ref).forward_speed);
  // The faster the measured car, the slower the cop goes: at 20 with direction -1 the result is
  // -13.333333.
  return c.direction * (f < 13.333333f ? 16.5f : (f < 26.666666f ? 13.333333f : 8.888889f));
}

void clear_chase(PoliceState& p, CopState& c) {
  // A cop sits in the slot one above its rank, hence rank + 1; update_pursuit_rank keeps that
  // pairing.
  if (c.chase) p.pursuit_slots[std::min<std::uint64_t>(c.rank + 1, 6)].reset();
  c.chase.reset();
}

// The sides say on which side of the car the spot lies, with 0 for within its width or length.
// Kind 0 at rank 1 has x = -6, which is side -1 for a half width of 1.
void set_formation(CopState& c, std::uint64_t rank, const PoliceReference& ref) {
  const Vec3 f = kind_of(c).formation[std::min<std::uint64_t>(rank, 5)];
  c.formation_offset = f;
  c.formation_lateral_side = f.x < -ref.half_width ? -1 : (f.x > ref.half_width ? 1 : 0);
  c.formation_along_side = f.z < -ref.half_length ? -1 : (f.z > ref.half_length ? 1 : 0);
}

void reset_boosts(CopState& c) {
  c.speed_boost = 1.0f;
  c.grip_boost = 1.0f;
}

// A parked cop gets speed 0 and its own lateral as target, so cop_drive only damps it. A moving
// one needs its speed set before the lane choice, which may lower it.
void patrol_step(PoliceState& p, const PoliceInputs& in, std::uint64_t i, std::uint32_t s) {
  CopState& c = p.cops[i];
  if (c.parked != 0) {
    c.approach = 255;
    c.target_speed = 0.0f;
    c.lateral_target = c.lateral;
    return;
  }
  c.approach = 255;
  c.target_speed = cruise_speed(p, c, in.reference);
  reset_boosts(c);
  c.hold_point = {};
  choose_cop_lane(p, in.track, i, in.reference.slice, in.reference.lane, in.occupants, false, s, in.random);
}

void goto_slice_step(PoliceState& p, const PoliceInputs& in, std::uint64_t i, std::uint32_t s) {
  CopState& c = p.cops[i];
  if (!c.goto_slice) return;
  const float g = gap(in.track, *c.goto_slice, c.slice);
  // Only the goal is set; cop_drive turns the cop once it is slow enough. At gap 0 the track's
  // running direction decides.
  c.goal_direction = (g > 0.0f || (g == 0.0f && !in.track.backwards)) ? 1.0f : -1.0f;
  c.approach = 255;
  c.target_speed = cruise_speed(p, c, in.reference);
  choose_cop_lane(p, in.track, i, in.reference.slice, in.reference.lane, in.occupants, false, s, in.random);
}

// A latched ram aims straight at the plan's lateral with a stronger hold. Otherwise the offset is
// mirrored by direction and clamped to the lanes: lateral 2, offset 6 and direction -1 give -4.
void new_held_target(CopState& c, const RaceTrack& track, float offset) {
  if (c.ram_latched != 0) {
    c.held_lateral_target = c.plan.lateral;
    c.hold_bonus = 30.0f;
    return;
  }
  c.held_lateral_target = c.plan.lateral + offset * c.direction;
  if (!track.slices.empty()) {
    const race::TrackSlice& s = lanes::slice_clamped(track, c.slice);
    const float lo = -(static_cast<float>(s.lanes_left) * s.lane_width_left);
    const float hi = static_cast<float>(s.lanes_right) * s.lane_width_right;
    c.held_lateral_target = std::max(std::min(c.held_lateral_target, hi), lo);
  }
  c.hold_bonus = 15.0f;
}

// Share of the car's speed used when a cop should drop back: the larger the gap, the slower. A gap
// of 120 gives 0.75.
float distance_factor(float g) {
  const float a = std::fabs(g);
  if (a < 30.0f) return 0.95f;
  if (a < 100.0f) return 0.8f;
  if (a < 150.0f) return 0.75f;
  if (a < 200.0f) return 0.7f;
  return 0.6f;
}

void chase_step(PoliceState& p, const PoliceInputs& in, std::uint64_t i, std::uint32_t s) {
  const PoliceReference& q = in.reference;
  const RaceTrack& track = in.track;
  // Must run first, as it clears the hold point, held target and boosts that the rest of this step
  // may set again.
  replan_chase(p.cops, track, i, q, in.tick, s);
  CopState& c = p.cops[i];
  const KindRow& kind = kind_of(c);
  const float g = c.plan_gap;
  const float e = c.plan_lateral_error;
  const float d = c.direction;

  enum class Branch { None, Pursuit, Approach } branch = Branch::Approach;
  // The gap is wide and the speeds nearly match: at 200 apart a difference under 5 counts. The cop
  // then just keeps its cruise speed.
  if (std::fabs(g) > 140.0f && std::fabs(c.speed - q.forward_speed) < 0.025f * std::fabs(g)) {
    c.approach = 2;
    branch = Branch::None;
  } else {
    const float sigma = c.speed >= 0.0f ? 1.0f : -1.0f;
    const bool same = (sigma > 0.0f) == (c.plan.speed >= 0.0f);
    const bool fast = std::fabs(q.forward_speed) >= 6.667f;
    // The cop moves against a fast car and is already past it, so it turns round before pursuing.
    if (!same && fast && sigma * g >= 0.0f) {
      c.approach = 2;
      branch = Branch::None;
    } else if (same && fast) {
      c.approach = 3;
      branch = Branch::Pursuit;
    } else {
      c.approach = (std::fabs(g) <= 80.0f && std::fabs(c.speed - q.forward_speed) <= 26.67f) ? 1 : 0;
    }
  }
  // A positive gap means the cop is ahead, so it turns back towards the car. In pursuit the goal
  // direction stays as it is.
  if (c.approach != 3) c.goal_direction = g > 0.0f ? -1.0f : 1.0f;

  const float n = gap(track, c.slice, q.slice) * d;
  // While budget remains the cop is boosted, except near the car, where the boosts are dropped
  // unless it is ramming. replan_chase charges the budget at the next think.
  if (c.ram_budget > 0 && in.tick >= c.ram_from_tick) {
    c.speed_boost = 3.0f;
    c.grip_boost = 2.5f;
    const bool latched_pursuit = c.approach == 3 && c.ram_latched != 0;
    if (!latched_pursuit && ((0.0f < n && n < 20.0f) || (-20.0f < n && n < 0.0f))) reset_boosts(c);
  }

  // Comes after the boosts because it multiplies by grip_boost: 2.5 gives 250 in chase drive.
  const float v = cruise_speed(p, c, q);
  float target = v;
  if (branch == Branch::None) {
    c.formation_ticks = 0;
  } else if (branch == Branch::Pursuit) {
    // A latched ram wants side 0 both ways, straight onto the car.
    const std::int32_t ls = c.ram_latched != 0 ? 0 : c.formation_lateral_side;
    const std::int32_t as = c.ram_latched != 0 ? 0 : c.formation_along_side;
    const float hw = q.half_width;
    const float hl = q.half_length;
    const float lat = e * d;
    // Next come the sides the cop is really on: bu across and by along. For a half length of 2.5,
    // a gap of 6 gives by = 1 and a gap of -1 gives -1.
    const std::int32_t bu = lat > hw ? 1 : (lat < -hw ? -1 : 0);
    const float pg = g * d;
    const float qq = hl + 2.0f;
    // Is -1 when the cop is at the opposite end from its spot and has to pass the car. It then
    // swings 6 beyond the half width to get by.
    const std::int32_t bw = pg < -qq ? -as : (pg > qq ? as : 0);
    const std::int32_t by = pg < 2.0f - hl ? -1 : (pg > qq ? 1 : 0);
    // Time in place is added up here; police_tick latches a ram once it exceeds the kind's limit,
    // and one think out of place starts it over.
    if (bu == ls && by == as) {
      c.formation_ticks = static_cast<std::int32_t>(static_cast<std::uint32_t>(c.formation_ticks) + s);
    } else {
      c.formation_ticks = 0;
    }
    bool wrong_side = false;
    bool close_ahead = false;
    if (bw == -1) {
      new_held_target(c, track, hw + 6.0f);
    } else if (-qq <= pg && pg <= qq && bu * ls == -1) {
      wrong_side = true;
    } else if (c.ram_latched != 0 || pg < -qq || pg > qq || ls != 0) {
      new_held_target(c, track, c.formation_offset.x);
      close_ahead = -hw <= lat && lat <= hw && pg > qq && g < 20.0f && as == 1;
    }
    float factor = 1.0f;
    // Too far back means 1.4 times the car's speed; too far forward means slowing by distance.
    if (by < as) {
      factor = 1.4f;
    } else if (as < by || wrong_side) {
      factor = distance_factor(g);
    } else if (g <= 20.0f) {
      factor = close_ahead ? kind.close_ahead_factor : 1.0f;
    } else {
      factor = distance_factor(g);
    }
    const float limit = std::fabs(c.plan.speed) * factor;
    // Never below 5 nor above cruise speed: a planned 30 with factor 0.8 and cruise 100 gives 24.
    target = d * std::max(std::min(std::fabs(v), limit), 5.0f);
  } else {
    const float dist = lanes::ground_distance(c.position, q.position);
    // The cap shrinks with distance, so the cop does not overshoot a slow car. Kind 0 at distance
    // 60 is held to 40, or to -40 in the other direction.
    const auto& caps = kind.approach_caps;
    float cap = caps[6];
    if (dist > 150.0f) {
      cap = caps[0];
    } else if (dist > 100.0f) {
      cap = caps[1];
    } else if (dist > 50.0f) {
      cap = caps[2];
    } else if (dist > 25.0f) {
      cap = caps[3];
    } else if (dist > 10.0f) {
      cap = caps[4];
    } else if (dist > 6.0f) {
      cap = caps[5];
    }
    target = d >= 0.0f ? std::min(v, cap) : std::max(v, -cap);
    c.formation_ticks = 0;
    if (c.approach == 1) {
      // Read by cop_drive, which aims at this point and uses hold_lateral in place of the lane
      // target.
      c.hold_point = q.position;
      c.hold_lateral = q.lateral;
    }
  }
  c.target_speed = target;
  choose_cop_lane(p, track, i, q.slice, q.lane, in.occupants, true, s, in.random);
}

// Clears active, which makes the cop free for a later deployment.
void give_up(PoliceState& p, std::uint64_t i) {
  CopState& c = p.cops[i];
  clear_chase(p, c);
  c.active = 0;
  c.chase_drive = 0;
  c.ram_latched = 0;
  c.approach = 255;
  c.held_lateral_target = 0.0f;
  c.hold_bonus = 0.0f;
  c.velocity = {};
  c.angular_velocity = {};
  KVQ_DEBUG("police gave up", field("cop", i));
}

}  // namespace

// Spreads the thinking over time: every call before tick 16, then one phase in 4 for cops closer
// than 240 and one in 8 for the rest. The step tells how much to add to the counters. Car base 4,
// cop 1 and tick 20 give phase 15, which thinks at either distance.
ThinkStep cop_think_schedule(std::span<const float> distances, std::uint64_t tick, std::uint64_t car_base,
                             std::uint64_t cop) {
  if (cop >= distances.size()) kvq_base::panic("cop_think_schedule: cop number past the list");
  if (tick < 16) return {true, 1};
  const std::uint64_t phase = car_base + tick / 2 + cop;
  if (kvq_base::saturating_cast<std::int64_t>(distances[cop]) < 240) return {phase % 4 == 3, 4};
  return {phase % 8 == 7, 8};
}

void police_update(PoliceState& police, const RaceTrack& track, std::uint64_t tick, const PoliceReference& reference,
                   std::span<const lanes::LaneOccupant> occupants,
                   std::optional<std::span<const std::uint64_t>> keep_clear, DrawSource random,
                   const CollisionGrid* grid) {
  if (police.cops.empty()) return;
  // The schedule reads this copy, so it has to be filled before police_tick runs.
  police.distance_scratch.clear();
  for (const CopState& c : police.cops) police.distance_scratch.push_back(c.race_car_distance);
  const PoliceInputs inputs{track, tick, reference, occupants, keep_clear, random};
  police_tick(police, inputs, cop_think_schedule, grid);
}

void police_tick(PoliceState& p, const PoliceInputs& in, ThinkRule think, const CollisionGrid* grid) {
  const RaceTrack& track = in.track;
  const PoliceReference& ref = in.reference;
  for (std::uint64_t i = 0; i < p.cops.size(); ++i) {
    const ThinkStep t = think(p.distance_scratch, in.tick, p.car_base, i);
    if (!t.thinks) continue;
    const std::uint32_t s = t.step;

    if (p.cops[i].needs_placing != 0 && in.keep_clear) {
      CopState& c = p.cops[i];
      c.needs_placing = 0;
      if (grid != nullptr && track.slices.size() > 1) {
        // Cops waiting at slice 0 are stacked 10 apart in height so that they do not overlap.
        const auto up = static_cast<float>(i + p.car_base) * 10.0f;
        detail::place_cop(c, track, *grid, 0, {0.0f, up, 0.0f}, 0);
      }
      in.random();
      continue;
    }

    if (p.cops[i].active == 0) {
      if (!in.keep_clear) continue;
      bool deployed = false;
      // Walks the order from its end and stops at the first target that yields a spawn point, even
      // if the deployment then fails.
      for (std::size_t k = p.perp_order.size(); k-- > 0;) {
        const std::uint64_t w = p.perp_order[k];
        if (w >= p.targets.size()) continue;
        const PoliceTarget target = p.targets[w];
        SpawnRequest req;
        req.keep_clear = *in.keep_clear;
        req.tick = in.tick;
        req.level = p.level;
        // True for every target except number 0 while it is wanted. Clean targets allow fewer
        // cops.
        req.clean = w != 0 || p.wanted == 0;
        for (const CopState& o : p.cops) {
          if (o.active == 0) continue;
          if (o.chase && *o.chase == w) ++req.seen;
          if (std::fabs(gap(track, target.slice, o.slice)) < 500.0f) req.near = true;
        }
        const auto point = find_spawn_point(p, track, w, target.slice, target.forward_speed, in.random, req);
        if (!point) continue;
        KVQ_DEBUG("police spawn point", field("tick", in.tick), field("perp", w), field("perp_slice", target.slice),
                  field("clean", req.clean), field("seen", req.seen), field("record", *point));
        in.random();
        deployed = deploy_police(p, track, i, *point, in.tick, grid);
        break;
      }
      // A freshly deployed cop goes on to the code below and takes its first patrol step in this
      // same think.
      if (!deployed) continue;
    }

    CopState& c = p.cops[i];
    // Takes precedence over chasing. Within 10 of the slice the cop goes back to patrol, otherwise
    // it keeps driving there.
    if (c.goto_slice) {
      clear_chase(p, c);
      if (std::fabs(gap(track, *c.goto_slice, c.slice)) >= 10.0f) {
        goto_slice_step(p, in, i, s);
      } else {
        c.goto_slice.reset();
        c.chasing = 0;
        patrol_step(p, in, i, s);
        KVQ_DEBUG("police GotoSlice reached; back to state 2", field("cop", i));
      }
      continue;
    }
    if (c.patrol_once != 0) {
      c.patrol_once = 0;
      patrol_step(p, in, i, s);
      continue;
    }

    std::uint8_t activated = 0;
    if (c.chasing == 0) {
      c.chase_drive = 0;
      if (can_see_wanted(p, track, i, ref)) {
        c.chase = 0;
        // A new chaser enters at the last slot with rank 5, then moves up past cops lying further
        // back.
        p.pursuit_slots[6] = i;
        c.rank = 5;
        c.last_rank = update_pursuit_rank(p, track, i);
        // The plan starts from exact values, so the smoothing has no old state to catch up from.
        c.plan.slice = ref.slice;
        c.plan.smoothing = kSmoothing[std::min<std::size_t>(p.level, 2)];
        c.plan.gap = gap(track, ref.slice, c.slice);
        c.plan.relative = ref.position - c.position;
        c.plan.point = ref.position;
        c.plan.relative_lateral = ref.lateral - c.lateral;
        c.plan.lateral = ref.lateral;
        c.plan.lane = ref.lane;
        c.plan.speed = ref.forward_speed;
        // Read before parked is cleared. It lets a parked cop pass the distance test below on the
        // think that wakes it.
        activated = c.parked;
        c.chasing = 1;
        c.parked = 0;
        c.ram_budget = kind_of(c).ram_budget;
        set_formation(c, c.rank, ref);
        c.ram_latched = 0;
        c.ram_until = 0;
        c.formation_ticks = 0;
        replan_chase(p.cops, track, i, ref, in.tick, s);
        reset_boosts(c);
        c.ram_from_tick = 0;
        c.blocked_ticks = 0;
      }
    } else {
      // Set from the second think of a chase on; the first still uses cruise speeds.
      c.chase_drive = 1;
      const std::int32_t b = c.blocked_ticks;
      const std::uint64_t r = update_pursuit_rank(p, track, i);
      const KindRow& kind = kind_of(c);
      if (r != c.last_rank) {
        c.last_rank = r;
        // A new rank does not move a cop that is ramming or stuck.
        if (b <= 160 && c.ram_latched == 0) {
          set_formation(c, r, ref);
          c.ram_latched = 0;
          c.ram_until = 0;
          c.formation_ticks = 0;
          replan_chase(p.cops, track, i, ref, in.tick, s);
        }
      }
      // For kind 0 at step 4, three thinks in place make 12 ticks, past the limit of 10, and latch
      // a ram for 512 ticks if the errors are small enough.
      if (b <= 160 && c.formation_ticks > kind.latch_formation_ticks &&
          std::fabs(c.plan_lateral_error) < kind.latch_lateral_error && c.ram_latched == 0 &&
          std::fabs(c.plan_gap) < kind.latch_plan_gap) {
        KVQ_DEBUG("police ram: close-in mode latched (0x4046CE)", field("cop", i), field("tick", in.tick));
        c.ram_latched = 1;
        c.ram_until = in.tick + kind.latch_length;
      }
      if (in.keep_clear) {
        // Drawn before the other tests so that each chasing think uses one draw here.
        const std::uint32_t draw = in.random();
        // Chance in thousandths, growing with the step: step 4 gives 31. A draw below 65536 is
        // scaled to 0 to 999 for the comparison.
        const auto chance = static_cast<std::uint32_t>(
            kvq_base::round_ties_even(static_cast<double>(s) * 0.25 * 0.03125 * 1000.0));
        if (b <= 160 && (draw * 1000u) / 65536u < chance) {
          const float across = std::fabs(c.lateral - ref.lateral);
          if (ref.half_width + 1.0f < across && across < 4.0f) {
            const float g = track_gap(track, c.slice, c.position, ref.slice, ref.position) * c.direction;
            // The cop must be just ahead: between 7 and 12 for a half length of 2.5.
            if (g < 12.0f && g > (ref.half_length + 1.0f) * 2.0f && c.ram_latched == 0) {
              c.formation_along_side = 0;
              c.formation_lateral_side = 0;
              c.formation_offset = {};
              c.formation_ticks = 0;
              c.ram_latched = 0;
              c.ram_until = 0;
              replan_chase(p.cops, track, i, ref, in.tick, s);
              // Set after the replan, which would clear a latch whose end tick has passed.
              c.ram_latched = 1;
              c.ram_until = in.tick + 32;
              KVQ_DEBUG("police nudge: dead-on ram for 0x20 ticks (0x404714)", field("cop", i), field("tick", in.tick));
            }
          }
        }
      }
      if (can_see_wanted(p, track, i, ref) && ref.finished == 0) {
        c.chase = 0;
      } else {
        // Must come before the chase fields go, as the slot is found through them. With chasing at
        // 0 the cop patrols further down.
        clear_chase(p, c);
        c.chasing = 0;
        c.ram_latched = 0;
        c.approach = 255;
        c.hold_point = {};
        c.held_lateral_target = 0.0f;
        c.hold_bonus = 0.0f;
        reset_boosts(c);
        KVQ_DEBUG("police target dropped; back to state 2", field("cop", i));
      }
    }

    const Measured m = measured_car(p, c, ref);
    const float d = lanes::ground_distance(c.position, m.position);
    // Beyond 216 the cop gives up, unless it has just been woken.
    if (activated == 1 || d <= 216.0f) {
      if (c.chasing == 0) {
        patrol_step(p, in, i, s);
      } else if (c.blocked_ticks > 160) {
        // After more than 160 ticks with the lanes blocked, the cop heads for the car's current
        // slice and leaves the chase until it arrives.
        c.goto_slice = m.slice;
        c.blocked_ticks = 0;
        c.hold_point = {};
        c.ram_latched = 0;
        c.held_lateral_target = 0.0f;
        c.hold_bonus = 0.0f;
        reset_boosts(c);
        KVQ_DEBUG("police stuck 160 ticks: GotoSlice to the reference car's slice (state 9)", field("cop", i));
        goto_slice_step(p, in, i, s);
      } else {
        chase_step(p, in, i, s);
      }
    } else {
      give_up(p, i);
    }
  }
}

// Looks 31 slices ahead of the target and tests only the slices passed since the previous look, so
// a spawn point is considered once as it comes into range. Each call moves the stored probe, even
// when no point results.
std::optional<std::uint64_t> find_spawn_point(PoliceState& p, const RaceTrack& track, std::uint64_t w,
                                              std::uint64_t w_slice, float f, DrawSource random,
                                              const SpawnRequest& req) {
  const std::size_t count = p.spawn_points.size();
  if (count == 0) return std::nullopt;
  // Cops already on the target must be fewer than this: 2 for a wanted target, 1 for a clean one,
  // and 0, which rules out any, for a clean one with a cop near.
  const std::uint64_t limit = req.clean ? (req.near ? 0 : 1) : 2;
  if (req.seen >= limit) return std::nullopt;
  const std::uint64_t a = race::slice_ahead(track, w_slice, f < 0.0f ? -31 : 31);
  if (p.perp_probe.size() <= w) p.perp_probe.resize(w + 1);
  if (p.perp_cursor.size() <= w) p.perp_cursor.resize(w + 1, 0);
  const std::int64_t o = p.perp_probe[w].set != 0 ? std::int64_t{p.perp_probe[w].slice}
                                                  : static_cast<std::int64_t>(static_cast<std::int32_t>(w_slice));
  p.perp_probe[w] = {1, static_cast<std::int32_t>(static_cast<std::uint32_t>(a))};
  const auto ai = static_cast<std::int64_t>(static_cast<std::int32_t>(a));
  const std::int64_t lo = std::min(o, ai);
  const std::int64_t hi = std::max(o, ai);
  // The first call starts from the target's own slice, and the usual 31 slices exceed 5, so it
  // only sets the probe. A probe moving from 131 to 134 tests 131, 132 and 133.
  if (lo == hi || hi - lo > 5) return std::nullopt;

  // The chance falls as the list grows: 32 points give 50 percent, or 100 when clean. Level 2
  // always uses 100.
  float u = 16.0f / static_cast<float>(std::max<std::size_t>(count, 1));
  if (req.clean) u *= 2.0f;
  const std::int64_t v =
      req.level == 2 ? 100 : kvq_base::saturating_cast<std::int64_t>(kvq_base::round_ties_even(u * 100.0f));
  const auto slices = static_cast<std::int64_t>(track.slices.size());
  const auto tick = static_cast<std::int64_t>(req.tick);
  auto& cursor = p.perp_cursor[w];
  if (cursor >= count) cursor = count - 1;
  for (std::int64_t n = lo; n < hi; ++n) {
    // The cursor moves from where it last stood, which works only while the spawn points are
    // sorted by slice.
    if (record_slice(p.spawn_points[cursor]) < n) {
      while (cursor + 1 < count && record_slice(p.spawn_points[cursor]) < n) ++cursor;
    } else {
      while (cursor > 0 && record_slice(p.spawn_points[cursor]) > n) --cursor;
    }
    const CopRecord& rec = p.spawn_points[cursor];
    // A point rests for 2560 ticks after use. The draw comes after these tests, so rejected slices
    // use none.
    if (record_slice(rec) != n || tick - p.spawn_last_used[cursor] <= 2560 || record_type(rec) == 2) continue;
    const std::uint32_t r = random();
    bool clear = true;
    for (const std::uint64_t k : req.keep_clear) {
      std::int64_t dk = static_cast<std::int64_t>(k) - n;
      // Takes the shorter way round the loop. With 1000 slices, n = 10 and k = 990 give 980,
      // corrected to -20, which is 120 away and blocks the point.
      if (dk > slices / 2) {
        dk -= slices;
      } else if (dk < -(slices / 2)) {
        dk += slices;
      }
      if (std::fabs(static_cast<float>(dk) * 6.0f) < 172.0f) clear = false;
    }
    // Scales a draw below 65536 to 0 to 99. Once a cop is already on the target, the chance is not
    // applied.
    if (clear && (req.seen > 0 || static_cast<std::int64_t>((r * 25u) / 16384u) < v)) {
      p.spawn_last_used[cursor] = tick;
      return cursor;
    }
  }
  return std::nullopt;
}

// Returns false without touching the cop when the record's type or slice does not fit; on success
// the cop is active and due one patrol step.
bool deploy_police(PoliceState& p, const RaceTrack& track, std::uint64_t i, std::uint64_t point, std::uint64_t tick,
                   const CollisionGrid* grid) {
  if (i >= p.cops.size() || point >= p.spawn_points.size()) kvq_base::panic("deploy_police: index past the list");
  const CopRecord& rec = p.spawn_points[point];
  const std::uint32_t type = record_type(rec);
  if (type != 1 && type != 2) return false;
  // A record naming a slice the track lacks is kept but never deploys.
  const std::int32_t n = record_slice(rec);
  if (n < 0 || static_cast<std::uint64_t>(n) >= track.slices.size()) return false;
  CopState& c = p.cops[i];
  const race::TrackSlice& s = track.slices[static_cast<std::size_t>(n)];
  const float d = p.tuning[kTuneDeployDirection];
  const bool moving = record_moving(rec);
  const float sign = d > 0.0f ? 1.0f : (d < 0.0f ? -1.0f : 0.0f);
  const float w = d > 0.0f ? s.lane_width_right : s.lane_width_left;
  const auto lanes_n = static_cast<float>(d > 0.0f ? s.lanes_right : s.lanes_left);
  // A moving cop starts in the middle of the outermost lane, a parked one 2 beyond the edge. Two
  // lanes of width 4 give 6 and 10, negative for direction -1.
  const float o = moving ? sign * (w * (lanes_n - 0.5f)) : sign * (w * lanes_n + 2.0f);

  c.slice = static_cast<std::uint64_t>(n);
  c.direction = d;
  c.goal_direction = d;
  c.lateral = o;
  c.lateral_target = o;
  c.speed = moving ? 16.5f * d : 0.0f;
  c.target_speed = c.speed;
  if (grid != nullptr) {
    auto& v = c.vehicle;
    v.wheels = {};
    v.velocity = {};
    v.angular_velocity = {};
    v.engine_alive = v.engine_alive != 0 ? 60 : 1;
    detail::place_cop(c, track, *grid, c.slice, {o, 1.0f, 0.0f}, 0x10000u | (d < 0.0f ? 0x100u : 0u));
    detail::take_slice_frame(c, s);
    // The physics may settle the cop elsewhere, so the lateral is measured again from its real
    // position.
    const float lat = kvq_physics::dot(c.position - s.position, detail::unit_or_zero(s.right));
    c.lateral = lat;
    c.lateral_target = lat;
  } else {
    detail::pose_cop_on_slice(c, track, c.slice, d, o);
  }
  // The body already faces its direction of travel, so the speed's sign is dropped here.
  c.velocity = kvq_physics::column(c.orientation, 2) * std::fabs(c.speed);
  c.angular_velocity = {};
  c.accel_local = {};
  c.accel_world = {};
  c.active = 1;
  c.chasing = 0;
  c.parked = moving ? 0 : 1;
  c.patrol_once = 1;
  c.chase_drive = 0;
  c.hold_point = {};
  c.blocked_ticks = 0;
  c.goto_slice.reset();
  c.vehicle.airborne_count = 0;
  c.vehicle.knocked_over = false;
  c.vehicle.reset_countdown = 0;
  c.vehicle.impact = 0.0f;
  c.target.reset();
  bool have = false;
  float best = 0.0f;
  for (const std::uint64_t k : p.target_order) {
    if (k >= p.targets.size()) continue;
    const float key = p.targets[k].progress - static_cast<float>(p.targets[k].laps);
    // Picks the target with the highest progress minus laps; on a tie the later one in
    // target_order wins.
    if (!have || key >= best) {
      have = true;
      best = key;
      c.target = k;
    }
  }
  c.ram_budget = kind_of(c).ram_budget;
  c.ram_from_tick = tick;
  KVQ_DEBUG("police deployed", field("cop", i), field("slice", c.slice), field("lateral", c.lateral),
            field("moving", moving));
  return true;
}

// Sight is only a road distance below 10000 to target 0, or to the reference car when there are no
// targets.
bool can_see_wanted(const PoliceState& p, const RaceTrack& track, std::uint64_t i, const PoliceReference& ref) {
  if (i >= p.cops.size()) kvq_base::panic("can_see_wanted: cop number past the list");
  if (p.wanted == 0) return false;
  const std::uint64_t s = p.targets.empty() ? ref.slice : p.targets[0].slice;
  return std::fabs(gap(track, s, p.cops[i].slice)) < 10000.0f;
}

// Moves a cop up slot by slot while the slot holder is more than 12 behind it or the slot is
// empty. The displaced holder goes one slot back, and its rank is raised to match. With all slots
// empty, a newcomer goes from slot 6 to slot 1 and gets rank 0.
std::uint64_t update_pursuit_rank(PoliceState& p, const RaceTrack& track, std::uint64_t i) {
  if (i >= p.cops.size()) kvq_base::panic("update_pursuit_rank: cop number past the list");
  CopState& c = p.cops[i];
  std::uint64_t r = c.rank;
  // The loop writes slot r + 1, so a rank of 6 would pass the last slot used.
  if (r >= 6) kvq_base::panic("update_pursuit_rank: rank past the slots");
  while (r > 0) {
    const auto o = p.pursuit_slots[r];
    if (o && *o < p.cops.size() && gap(track, p.cops[*o].slice, c.slice) >= -12.0f) return r;
    if (o && *o < p.cops.size()) p.cops[*o].rank = r;
    p.pursuit_slots[r + 1] = p.pursuit_slots[r];
    p.pursuit_slots[r] = i;
    c.rank = r - 1;
    r = r - 1;
  }
  return 0;
}

// Moves the plan towards the car by its smoothing share and recomputes the cop's errors against
// it. With share 0.05, a planned gap of 100 and a real one of 60 give 98.
void replan_chase(std::span<CopState> cops, const RaceTrack& track, std::uint64_t i, const PoliceReference& q,
                  std::uint64_t tick, std::uint32_t s) {
  if (i >= cops.size()) kvq_base::panic("replan_chase: cop number past the list");
  CopState& c = cops[i];
  ChasePlan& plan = c.plan;
  const float k = plan.smoothing;
  plan.gap += (gap(track, q.slice, c.slice) - plan.gap) * k;
  // Slices count as 6 long here: a gap of 45 is 7.5 slices and rounds to 8.
  plan.slice = race::slice_ahead(
      track, c.slice, kvq_base::saturating_cast<std::int32_t>(kvq_base::round_ties_even(plan.gap / 6.0f)));
  plan.relative = plan.relative + ((q.position - c.position) - plan.relative) * k;
  plan.point = c.position + plan.relative;
  plan.relative_lateral += ((q.lateral - c.lateral) - plan.relative_lateral) * k;
  plan.lateral = c.lateral + plan.relative_lateral;
  if (!track.slices.empty()) plan.lane = lanes::lane_of_offset(lanes::slice_clamped(track, plan.slice), plan.lateral);
  plan.speed += (q.forward_speed - plan.speed) * k;

  c.plan_lateral_error = c.lateral - plan.lateral;
  c.plan_gap = track_gap(track, c.slice, c.position, plan.slice, plan.point);
  // Defaults for this think; a caller that wants its own hold values or latch must set them
  // afterwards.
  c.hold_point = {};
  c.hold_lateral = 0.0f;
  c.held_lateral_target = track.backwards ? -1.0f : 1.0f;
  c.hold_bonus = 1.0f;
  if (tick >= c.ram_until) {
    c.ram_latched = 0;
    c.ram_until = 0;
  }
  // Charges the step only if the previous think left a boost on, so it must come before the reset.
  if (c.speed_boost != 1.0f) c.ram_budget = static_cast<std::int32_t>(static_cast<std::uint32_t>(c.ram_budget) - s);
  reset_boosts(c);
}

float track_gap(const RaceTrack& track, std::uint64_t a, Vec3 pa, std::uint64_t b, Vec3 pb) {
  const float g = gap(track, a, b);
  // Beyond 12 the road distance is good enough. Closer in, the real positions are projected on the
  // slice's forward axis, ignoring height, which resolves distances smaller than a slice.
  if (std::fabs(g) > 12.0f || track.slices.empty()) return g;
  const Vec3 f = detail::unit_or_zero(lanes::slice_clamped(track, a).forward);
  return (pa.x - pb.x) * f.x + (pa.z - pb.z) * f.z;
}

}  // namespace kvq_game::police
