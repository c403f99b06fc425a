/*
 * Turns a car's raw physics numbers into the specs the simulation uses, then reworks them for
 * parts, a set-up and driver-name codes. physics_entry_from_sim decodes a .sim record, and
 * build_car_specs converts such an entry into the first CarSpecs. Parts and set-up are tried on a
 * copy, which replaces the caller's specs only if the invariants hold before and after the derived
 * fields are recomputed. Those derived fields (rpm per m/s, acceleration per torque, drag,
 * reciprocals) go stale when gearing, mass, grip or top speed changes. Driver-name tuning scales
 * acceleration per torque directly, so a later recompute undoes that part of it.
 */
#include "kvq_physics/car_specs.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "kvq_base/log.hpp"
#include "kvq_base/numeric.hpp"

namespace kvq_physics::specs {
namespace {

KVQ_LOG_TARGET("kvq_physics::specs");

// Slot 0 is reverse, slot 1 has ratio 0 and the forward gears start at slot 2, so 2 slots mean no
// forward gear and 8 mean six.
constexpr std::uint64_t kMinGearSlots = 2;
constexpr std::uint64_t kMaxGearSlots = 8;

// Stock damage-zone records of a car without resolved parts: kind and zones.
struct StockPart {
  std::uint16_t kind;
  std::initializer_list<int> zones;
};
// The zone numbers index InstalledPart::mask in build_car_specs, so each must stay below the
// mask's size.
const StockPart kStockParts[] = {
    {1, {4, 5, 6}}, {2, {0, 2, 4, 6}}, {3, {4, 5, 6}}, {4, {0, 2, 4, 6}}, {6, {0, 1, 2, 4, 5, 6}}, {9, {0, 2, 4, 6}},
};

// Why the specs break an invariant: the field and what is wrong,
// or none when it holds.
using Fault = std::optional<std::pair<std::string_view, std::string_view>>;

// Returns the first fault found, in the order tested. Names and reasons are string literals, so a
// Fault stays valid after the specs it describes are gone.
Fault check_invariants(const CarSpecs& s) {
  if (s.gear_slots < kMinGearSlots || s.gear_slots > kMaxGearSlots) {
    return std::pair{std::string_view("gear_slots"), std::string_view("outside 2 to 8")};
  }
  if (s.handling_class > 2) return std::pair{std::string_view("class"), std::string_view("outside 0 to 2")};
  const std::pair<std::string_view, float> positive[] = {
      {"mass", s.mass},           {"wheelbase", s.wheelbase},         {"grip", s.grip},
      {"redline", s.redline},     {"top_speed", s.top_speed},         {"circumference", s.circumference},
      {"transfer_div", s.transfer_div}, {"lateral_div", s.lateral_div},
  };
  for (const auto& [name, v] : positive) {
    // Written as !(v > 0) so that NaN, which fails every comparison, is rejected too; isfinite
    // then catches infinity. Most of these values are divisors somewhere in the derivation.
    if (!(v > 0.0f) || !std::isfinite(v)) return std::pair{name, std::string_view("is not positive and finite")};
  }
  const std::pair<std::string_view, float> scalars[] = {
      {"efficiency", s.efficiency},     {"front_drive", s.front_drive},       {"final_drive", s.final_drive},
      {"engine_brake", s.engine_brake}, {"front_weight", s.front_weight},     {"weight_transfer", s.weight_transfer},
      {"max_steer", s.max_steer},       {"steer_offset", s.steer_offset},     {"brake_decel", s.brake_decel},
      {"front_brake", s.front_brake},   {"downforce_front", s.downforce_front}, {"downforce_rear", s.downforce_rear},
      {"tyre_width_mm", s.tyre_width_mm}, {"drag", s.drag},                   {"yaw_lever", s.yaw_lever},
      {"inv_yaw_lever", s.inv_yaw_lever}, {"inv_grip", s.inv_grip},           {"pitch_ret", s.pitch_ret},
      {"roll_ret", s.roll_ret},         {"probe_offset", s.probe_offset},     {"bump_travel", s.bump_travel},
      {"dive_gain", s.dive_gain},       {"roll_gain", s.roll_gain},           {"pitch_clamp", s.pitch_clamp},
      {"roll_clamp", s.roll_clamp},
  };
  // These may be zero or negative; only NaN and infinity are refused. Derived values such as drag
  // and inv_grip are in the list, so an overflow during recomputing shows up here.
  for (const auto& [name, v] : scalars) {
    if (!std::isfinite(v)) return std::pair{name, std::string_view("is not finite")};
  }
  const auto all_finite = [](std::span<const float> xs) {
    return std::all_of(xs.begin(), xs.end(), [](float x) { return std::isfinite(x); });
  };
  const std::pair<std::string_view, std::span<const float>> tables[] = {
      {"gear_ratio", s.gear_ratio},   {"ratio_rpm_per_mps", s.ratio_rpm_per_mps},
      {"torque", s.torque},           {"mps_per_rpm", s.mps_per_rpm},
      {"accel_per_torque", s.accel_per_torque},
  };
  for (const auto& [name, xs] : tables) {
    if (!all_finite(xs)) return std::pair{name, std::string_view("is not finite")};
  }
  return std::nullopt;
}

// The torque at x rpm, interpolated between the 500-rpm points.
float torque_at(const CarSpecs& s, float x) {
  // The cap at 19 keeps i + 1 on the last point, torque[20]. At 1250 rpm, i is 2 and the weight is
  // (1250 - 1000) x 0.002 = 0.5, halfway between torque[2] and torque[3]. Above 10000 rpm the last
  // segment is extended in a straight line.
  const std::size_t i = std::min<std::uint64_t>(kvq_base::saturating_cast<std::uint64_t>(std::floor(x * 0.002f)), 19);
  return s.torque[i] + (s.torque[i + 1] - s.torque[i]) * (x - 500.0f * static_cast<float>(i)) * 0.002f;
}

// Needs ratio_rpm_per_mps and accel_per_torque up to date, and a redline that is not negative,
// because std::clamp requires ordered bounds.
void compute_drag(CarSpecs& s) {
  // Index of the highest gear in use; the clamp keeps it inside the tables even for specs that
  // have not been checked.
  const std::size_t t = std::clamp(s.gear_slots, kMinGearSlots, kMaxGearSlots) - 1;
  // Whole engine rpm in the highest gear at top speed, held at the redline when the gearing would
  // ask for more.
  const float x = std::clamp(std::trunc(s.ratio_rpm_per_mps[t] * s.top_speed), 0.0f, s.redline);
  // Chosen so that drag x top_speed^3 equals the acceleration the engine gives in the highest gear
  // at that rpm.
  s.drag = torque_at(s, x) * s.accel_per_torque[t] / (s.top_speed * s.top_speed * s.top_speed);
}

// The torque curve's peak, at least 0.
float torque_peak(const CarSpecs& s) {
  // Starting from 0 means a curve with no positive point gives 0, which apply_car_parts handles
  // separately before dividing.
  float peak = 0.0f;
  for (float t : s.torque) peak = std::max(peak, t);
  return peak;
}

// The specs derived again, when before and after they keep every
// invariant; otherwise none, with the fault.
std::optional<CarSpecs> checked(CarSpecs candidate, bool plain, Fault* fault) {
  *fault = check_invariants(candidate);
  // The derivation divides by mass, circumference, grip and wheelbase, so they must be known to be
  // positive before it runs.
  if (*fault) return std::nullopt;
  recompute_car_specs(candidate, plain);
  *fault = check_invariants(candidate);
  // Valid inputs can still overflow or underflow into infinite results, hence the second test. On
  // success *fault is left empty.
  if (*fault) return std::nullopt;
  return candidate;
}

// Divides unless the divisor is zero; reports a zero divisor.
bool divide(float& value, float divisor) {
  // The value stays untouched here, but callers may already have changed other fields.
  if (divisor == 0.0f) return false;
  value /= divisor;
  return true;
}

// Applies one part to the specs; false when one of its divisors is 0.
bool apply_part(CarSpecs& s, const PhysicsPartEntry& p) {
  // Changes s step by step, so after a false return s is partly modified; apply_car_parts passes a
  // copy and drops it. Mass and top speed change for every kind, before the switch.
  s.mass += p.mass_change;
  if (!divide(s.top_speed, 1.0f + p.top_speed_pct * 0.01f)) return false;
  // The factors built from the level are neutral at level 1: x x 0.2, sc and (l + 11) / 12 are all
  // 1 there. At level 3 they are 1.4, 1.5 and about 1.17.
  const float l = p.level;
  const float v = p.second_value;
  const float x = l + 4.0f;
  const float g1 = s.grip * (l + 11.0f) / 12.0f;
  const float sc = (l + 3.0f) * 0.25f;
  switch (p.kind) {
    case 1:
      // An engine replaces the whole torque curve, while other parts of this kind add 0.67 of
      // theirs to whatever is fitted so far. The order of the parts list therefore matters.
      if (p.name == "Engine") {
        s.torque = p.torque;
      } else {
        for (std::size_t i = 0; i < s.torque.size(); ++i) s.torque[i] += p.torque[i] * 0.67f;
        if (p.name == "Turbo") s.induction = 1;
        if (p.name == "Supercharged") s.induction = 2;
      }
      break;
    case 2:
      s.brake_decel *= sc;
      break;
    case 3:
      // A gear box replaces the shift time and all the gearing; other parts of this kind only
      // shift the existing time by a signed amount.
      if (p.name == "Gear Box") {
        s.shift_ticks = static_cast<std::uint32_t>(std::max<std::int32_t>(p.shift_ticks, 0));
        // Two more than the forward gears, for reverse and the ratio-0 slot. A count that leads
        // past 8 slots is not cut here; checked refuses it and the part is skipped.
        s.gear_slots = std::uint64_t{p.gear_count} + 2;
        s.final_drive = l;
        s.gear_ratio = p.gear_ratios;
      } else {
        // Summed in 64 bits so that a negative change cannot wrap the unsigned time: 10 ticks with
        // a change of -15 gives 0.
        const std::int64_t ticks = std::int64_t{s.shift_ticks} + p.shift_ticks;
        s.shift_ticks = static_cast<std::uint32_t>(std::clamp<std::int64_t>(ticks, 0, UINT32_MAX));
      }
      break;
    case 4: {
      // sc is 0 at level -3, and roll_gain is divided by it next.
      if (sc == 0.0f) return false;
      const float r1 = s.roll_gain / sc;
      s.transfer_div *= x * 0.2f;
      s.lateral_div *= x * 0.2f;
      s.grip *= (l + 15.0f) / 16.0f;
      s.roll_gain = r1;
      // Replaces the offset instead of adding to it, converting millimetres to metres.
      s.probe_offset = v * 0.001f;
      break;
    }
    case 5:
      // A higher level lowers both values: at level 6 the divisor is 10 x 0.2 = 2, which halves
      // them.
      if (!divide(s.pitch_ret, x * 0.2f) || !divide(s.roll_ret, x * 0.2f)) return false;
      s.grip = g1;
      break;
    case 6:
      s.downforce_front *= 1.0f + 0.005f * l;
      s.downforce_rear *= 1.0f + 0.005f * v;
      break;
    case 8: {
      // Like kind 4, but lateral_div and probe_offset stay as they are and grip takes the stronger
      // (l + 11) / 12 factor.
      if (sc == 0.0f) return false;
      const float r1 = s.roll_gain / sc;
      s.transfer_div *= x * 0.2f;
      s.grip = g1;
      s.roll_gain = r1;
      break;
    }
    case 9: {
      // a comes from the level and b from the second value; both are 1 when their input is 1. With
      // grip 1, level 5 and second value 1, a = 8 / 4 = 2 and b = 1, so grip becomes 4 / 3 and
      // front_weight is multiplied by (4 / 3 + 1) / 2, about 1.17.
      const float big_g = 3.0f * s.grip;
      if (big_g + 1.0f == 0.0f) return false;
      const float a = (big_g + l) / (big_g + 1.0f);
      const float b = (big_g + v) / (big_g + 1.0f);
      if (a + b == 0.0f) return false;
      s.grip = (a + b + 1.0f) * s.grip / 3.0f;
      s.front_weight *= (2.0f * a / (a + b) + 1.0f) * 0.5f;
      // Copied without a range test; a class above 2 makes checked refuse the part.
      s.handling_class = p.tyre_class;
      break;
    }
    default:
      break;
  }
  return true;
}

// One set-up value cut to 16.16 fixed point.
float q(float v) { return std::trunc(v * 65536.0f) / 65536.0f; }

// Works in place and may return false halfway, so it must be given a copy. Most changes add to or
// scale the current values, so applying a set-up twice compounds it.
bool apply_setup(CarSpecs& s, const CarSetup& set) {
  // A downforce setting of 50 gives factor 1, 0 gives 0.5 and 100 gives 1.5.
  const float kf = (q(set.frontdownforce) * 0.02f + 1.0f) * 0.5f;
  const float kr = (q(set.reardownforce) * 0.02f + 1.0f) * 0.5f;
  s.downforce_front *= kf;
  s.downforce_rear *= kr;

  s.final_drive += q(set.finalratio);
  s.gear_ratio[0] += q(set.reverseratio);
  const float forward[6] = {set.firstratio, set.secondratio, set.thirdratio,
                            set.fourthratio, set.fifthratio, set.sixthratio};
  // Forward gears fill slots 2 to 7; slot 1 gets no change, so its ratio stays 0.
  for (std::size_t i = 0; i < 6; ++i) s.gear_ratio[2 + i] += q(forward[i]);

  // The brake share moves in whole hundredths of the 16.16 value.
  const std::int32_t bias = kvq_base::saturating_cast<std::int32_t>(set.brakebias * 65536.0f) / 100;
  // A bias of 50 changes nothing. A bias of 60 gives a share of about 0.6, so front_brake rises by
  // about 0.05.
  s.front_brake += (static_cast<float>(bias) / 65536.0f - 0.5f) * 0.5f;

  s.steer_offset += q(set.steeringtoe);

  const float shock = q(set.shockrate);
  // A shock rate of 1 is neutral for transfer_div, pitch_ret and roll_ret. This line must come
  // first: the grip factor below and the roll_gain division both read the new transfer_div.
  s.transfer_div = s.transfer_div * (2.0f + shock) / 3.0f;
  // The new grip is gathered in g2 and written back only at the end, after the travel and tyre
  // pressure factors.
  float g2 = s.grip * (9.0f + s.transfer_div) * 0.1f;
  s.pitch_ret += (1.0f - shock) * 0.2f;
  s.roll_ret += (1.0f - shock) * 0.2f;

  // More downforce costs top speed: with both settings at 50 the divisor is 5 x 0.2 = 1, with both
  // at 100 it is 6 x 0.2 = 1.2.
  if (!divide(s.top_speed, (kf + kr + 3.0f) * 0.2f)) return false;
  if (!divide(s.roll_gain, (s.transfer_div + 1.0f) * 0.5f)) return false;

  // Millimetres to metres; 20 mm adds 0.02 to bump_travel, multiplies grip by 1.02 and divides
  // roll_gain by 1.02.
  const float travel = q(set.suspensiontravel) * 0.001f;
  s.bump_travel += travel;
  g2 *= travel + 1.0f;
  if (!divide(s.roll_gain, travel + 1.0f)) return false;

  // The ride height overrides any offset from the entry or from a kind 4 part. At 50 mm, roll_gain
  // is then divided by 1 + 6 x 0.05 = 1.3.
  s.probe_offset = q(set.rideheight) * 0.001f;
  if (!divide(s.roll_gain, 1.0f + 6.0f * s.probe_offset)) return false;

  // Pressures are taken relative to 30. Below that an extra factor applies, so the value jumps at
  // 30: a pressure of 27 gives 0.9 x 0.90909, about 0.82.
  float pf = q(set.fronttirepressure) / 30.0f;
  float pr = q(set.reartirepressure) / 30.0f;
  if (pf < 1.0f) pf *= 0.90909f;
  if (pr < 1.0f) pr *= 0.90909f;
  // Both pressures at 0 would leave the front share below undefined.
  if (pf + pr == 0.0f) return false;
  // Equal pressures give factor 1; a higher front pressure moves the share forwards. In the grip
  // line, both at 30 give (1 + 1 + 8) x 0.1 = 1.
  s.front_weight *= 0.5f * (1.0f + 2.0f * pf / (pf + pr));
  s.grip = g2 * (pf + pr + 8.0f) * 0.1f;
  return true;
}

}  // namespace

std::string SpecsError::message() const { return fmt::format("car {}: {} {}", car, field, reason); }

// Percentages, millimetres and thousandths are scaled to plain fractions and metres here, so later
// code works on one set of units. The entry itself is not tested; checked judges the finished
// specs.
std::expected<CarSpecs, SpecsError> build_car_specs(const CarPhysicsEntry& e, bool class_flag) {
  CarSpecs s;
  s.name = e.name;
  s.mass = e.mass;
  for (const StockPart& stock : kStockParts) {
    InstalledPart part;
    part.kind = stock.kind;
    for (int z : stock.zones) part.mask[static_cast<std::size_t>(z)] = true;
    s.parts.push_back(part);
  }
  // Has to follow the loop above, since the index is a snapshot of the parts list.
  index_part_zones(s);
  s.wheelbase = e.wheelbase_mm * 0.001f;
  s.induction = e.induction;
  s.gear_slots = std::uint64_t{e.forward_gears} + 2;
  s.shift_ticks = e.shift_ticks;
  s.efficiency = e.efficiency_pct * 0.01f;
  s.front_drive = e.front_drive_pct * 0.01f;
  s.final_drive = e.final_drive;
  s.gear_ratio[0] = e.reverse_ratio;
  s.gear_ratio[1] = 0.0f;
  for (std::size_t i = 0; i < 6; ++i) s.gear_ratio[2 + i] = e.forward_ratios[i];
  // Miles per hour to m/s with the factor 1 / 2.24: 100 mph becomes 44.64.
  s.top_speed = e.top_speed_mph * 0.4464286f;
  // The engine array is mixed: redline first, engine braking in percent second, then the torque at
  // 0 to 9500 rpm in steps of 500. The point at 10000 rpm comes from its own field.
  s.redline = e.engine[0];
  s.engine_brake = e.engine[1] * 0.01f;
  for (std::size_t i = 0; i < 20; ++i) s.torque[i] = e.engine[2 + i];
  s.torque[20] = e.torque_10000;
  s.front_weight = e.front_weight_pct * 0.01f;
  s.grip = e.grip;
  s.weight_transfer = e.weight_transfer_pct * 0.01f;
  s.max_steer = e.max_steer;
  s.steer_offset = e.steer_offset;
  s.brake_decel = e.brake_decel;
  s.front_brake = e.front_brake_pct * 0.01f;
  s.downforce_front = e.downforce_front_x1000 * 0.001f;
  s.downforce_rear = e.downforce_rear_x1000 * 0.001f;
  s.transfer_div = e.transfer_div;
  s.lateral_div = e.lateral_div;
  // Rim diameter in millimetres plus two sidewalls, times pi / 1000 for metres. A 15 inch rim with
  // a 200 mm tyre of 50 percent aspect gives 381 + 200 = 581 mm, so about 1.825 m.
  s.circumference = (e.rim_diameter_in * 25.4f + e.tyre_width_mm * e.tyre_aspect_pct * 0.02f) * 0.0031416f;
  s.tyre_width_mm = e.tyre_width_mm;
  // recompute_car_specs writes only the slots in use, so the remaining ones keep this value.
  s.mps_per_rpm.fill(0.1f);
  s.handling_class = class_flag ? 2 : 0;
  s.pitch_ret = e.pitch_ret_pct * 0.01f;
  s.roll_ret = e.roll_ret_pct * 0.01f;
  s.probe_offset = e.probe_offset_mm * 0.001f;
  s.bump_travel = e.bump_travel_mm * 0.001f;
  s.dive_gain = e.dive_gain_x1000 * 0.001f;
  s.roll_gain = e.roll_gain_x1000 * 0.001f;
  s.pitch_clamp = e.pitch_clamp;
  s.roll_clamp = e.roll_clamp;

  Fault fault;
  std::optional<CarSpecs> built = checked(std::move(s), true, &fault);
  // The name comes from the entry because s has been moved from.
  if (!built) return std::unexpected(SpecsError{e.name, std::string(fault->first), std::string(fault->second)});
  return std::move(*built);
}

// Must run again whenever specs.parts changes, because the index holds copies of each part's
// state, weight and zones.
void index_part_zones(CarSpecs& specs) {
  PartZoneIndex index;
  index.parts.reserve(specs.parts.size());
  for (const InstalledPart& part : specs.parts) {
    PartZones p;
    p.state = part.state;
    // Condition 100 gives weight 1.0 and condition 0 gives 1.5.
    p.weight = 1.5 - 0.005 * static_cast<double>(part.condition);
    p.kind = part.kind;
    for (std::size_t z = 0; z < part.mask.size(); ++z) {
      if (part.mask[z]) p.zones[p.zone_count++] = static_cast<std::uint8_t>(z);
    }
    // One bit per kind lets a reader rule out a kind without walking the list. Shifting by 64 or
    // more is undefined, so larger kinds share a single flag.
    if (part.kind < 64) {
      index.kinds |= std::uint64_t{1} << part.kind;
    } else {
      index.high_kinds = true;
    }
    index.parts.push_back(p);
  }
  // Kept part zone sums (vehicle::kept_part_zone_effects) are made for one stamp.
  static std::atomic<std::uint64_t> last_stamp{0};
  // Relaxed order is enough because only the uniqueness of the number matters, even with several
  // threads building cars. Stamps start at 1.
  index.stamp = last_stamp.fetch_add(1, std::memory_order_relaxed) + 1;
  specs.part_index = std::move(index);
}

// Keeps the order of the ids, including repeats. An id missing from the catalogue is dropped
// silently, and the first catalogue match wins. The result has no zone index yet; index_part_zones
// builds that once the list is in the specs.
std::vector<InstalledPart> resolve_installed_parts(std::span<const std::uint16_t> installed_ids,
                                                   std::span<const PhysicsPartEntry> catalogue) {
  std::vector<InstalledPart> out;
  for (const std::uint16_t id : installed_ids) {
    const auto it = std::find_if(catalogue.begin(), catalogue.end(),
                                 [id](const PhysicsPartEntry& p) { return p.part_id == id; });
    if (it == catalogue.end()) continue;
    InstalledPart part;
    part.condition = it->condition;
    part.scale = 1.5f - 0.005f * it->condition;
    part.state = part.carried = it->damage_constant;
    part.kind = it->kind;
    for (std::size_t z = 0; z < part.mask.size(); ++z) part.mask[z] = it->zones[z] != 0;
    out.push_back(part);
  }
  return out;
}

float apply_car_parts(CarSpecs& specs, std::span<const PhysicsPartEntry> parts, std::string_view model_code,
                      std::span<const ExcludedModel> excluded) {
  // The list records what was asked for: parts skipped below, or all of them for an excluded
  // model, are still in it. Clearing first makes a second call replace the list.
  specs.applied_part_ids.clear();
  for (const PhysicsPartEntry& p : parts) specs.applied_part_ids.push_back(p.part_id);
  const float grip_before = specs.grip;

  // An excluded model takes none of the part changes; at most its front weight is set to a fixed
  // value.
  const auto skip = std::find_if(excluded.begin(), excluded.end(),
                                 [model_code](const ExcludedModel& m) { return m.code == model_code; });
  if (skip != excluded.end()) {
    if (skip->fixed_front_weight) specs.front_weight = 0.4675f;
  } else {
    // Taken before any part is applied, so the top speed is adjusted once for the combined torque
    // change.
    const float peak_before = torque_peak(specs);
    for (const PhysicsPartEntry& p : parts) {
      if (p.kind == 0) continue;
      // Each part starts from the result of the parts accepted before it, and a rejected one
      // leaves no trace in the specs.
      CarSpecs candidate = specs;
      Fault fault;
      if (!apply_part(candidate, p)) fault = std::pair{std::string_view("part"), std::string_view("divides by zero")};
      // Derived on a scratch copy only to see that the change keeps them finite.
      if (!fault) checked(candidate, true, &fault);
      if (fault) {
        KVQ_WARN("part skipped: it would break the car's specs", field("car", specs.name),
                 field("part", p.name), field("part_id", p.part_id), field("field", fault->first),
                 field("reason", fault->second));
        continue;
      }
      // The accepted copy still has its old derived fields; the recompute at the end of the
      // function brings them up to date.
      specs = std::move(candidate);
    }
    // The top speed follows the change of the torque peak.
    const float peak_after = torque_peak(specs);
    // A quarter of the relative torque gain goes into top speed: a peak rising from 400 to 480
    // gives ratio 1.2 and a factor of 4.2 x 0.25 = 1.05. With no torque beforehand the ratio
    // counts as 1.
    const float ratio = peak_before == 0.0f ? 1.0f : peak_after / peak_before;
    CarSpecs candidate = specs;
    candidate.top_speed *= (ratio + 3.0f) * 0.25f;
    Fault fault;
    if (checked(candidate, true, &fault)) {
      specs = std::move(candidate);
    } else {
      KVQ_WARN("top-speed change of the parts skipped", field("car", specs.name), field("field", fault->first),
               field("reason", fault->second));
    }
  }
  recompute_car_specs(specs, true);
  // The grip gain over the whole call, 1 when nothing changed it. The grip on entry must not be 0.
  return specs.grip / grip_before;
}

// All or nothing: on a fault the specs keep their old values and only a warning is logged.
void apply_car_setup(CarSpecs& specs, const CarSetup& setup, bool plain) {
  CarSpecs candidate = specs;
  // Set on the copy, so a refused set-up is not recorded as applied.
  candidate.applied_setup = setup;
  Fault fault;
  if (!apply_setup(candidate, setup)) fault = std::pair{std::string_view("set-up"), std::string_view("divides by zero")};
  std::optional<CarSpecs> done;
  if (!fault) done = checked(std::move(candidate), plain, &fault);
  if (!done) {
    KVQ_WARN("set-up skipped: it would break the car's specs", field("car", specs.name),
             field("field", fault->first), field("reason", fault->second));
    return;
  }
  specs = std::move(*done);
}

// The order is fixed: the ratios feed the per-gear values, and both feed the drag. Call it only
// with positive mass, circumference, grip and wheelbase, since it divides by them or by values
// made from them.
void recompute_car_specs(CarSpecs& s, bool plain) {
  for (std::size_t g = 0; g < s.gear_ratio.size(); ++g) {
    // Engine rpm per m/s of road speed. Gear ratio 1, final drive 4 and a 2 m circumference give
    // 120, so 30 m/s needs 3600 rpm.
    s.ratio_rpm_per_mps[g] = s.gear_ratio[g] * s.final_drive * 60.0f / s.circumference;
  }
  const std::uint64_t slots = std::clamp(s.gear_slots, kMinGearSlots, kMaxGearSlots);
  for (std::size_t g = 0; g < slots; ++g) {
    const float r = s.ratio_rpm_per_mps[g];
    // The ratio-0 slot would divide by zero, so it gets the same 0.1 that build_car_specs fills
    // in.
    s.mps_per_rpm[g] = r == 0.0f ? 0.1f : 1.0f / r;
    float apt = r / s.mass * 0.1f * s.efficiency;
    // Specs that are not plain get 5 percent more acceleration in each gear in use.
    if (!plain) apt *= 1.05f;
    s.accel_per_torque[g] = apt;
  }
  compute_drag(s);
  // The factors multiply to 3.2, so a 2.5 m wheelbase gives 8.
  s.yaw_lever = s.wheelbase * 0.5f * 0.025f * 256.0f;
  s.inv_yaw_lever = 1.0f / s.yaw_lever;
  s.inv_grip = 1.0f / s.grip;
}

void apply_cheat_code_tuning(CarSpecs& s, std::string_view driver_name, bool gearbox_flag) {
  // driver_cheat makes the tuning apply once per specs; without it a second call would multiply
  // the gains again.
  if (driver_name.size() != 6 || s.driver_cheat) return;
  if (driver_name == kCheatCodeAccel) {
    const float k = gearbox_flag ? 1.2f : 8.0f / 7.0f;
    // Bounded by the table size as well, in case gear_slots was never checked.
    for (std::size_t g = 0; g < s.gear_slots && g < s.accel_per_torque.size(); ++g) s.accel_per_torque[g] *= k;
    s.grip *= 1.2f;
    s.roll_gain *= 0.8f;
    s.roll_ret *= 1.0f / 1.1f;
  } else if (driver_name == kCheatCodeGrip) {
    s.grip *= 1.5f;
    s.roll_gain *= 1.33f;
  } else {
    return;
  }
  s.driver_cheat = true;
  // Drag depends on the highest gear's acceleration, so it grows by the same k and still balances
  // the engine at the unchanged top speed.
  compute_drag(s);
  s.inv_grip = 1.0f / s.grip;
}

}  // namespace kvq_physics::specs

// ---- A car's physics entry from its .sim record ----

#include <bit>
#include <type_traits>

namespace kvq_physics::specs {

// Position is the key: name i, the i-th field visited by for_each_sim_field and
// SimFieldMap::fields[i] must all mean the same field. A field added or moved in one place has to
// change in all three.
const std::array<std::string_view, kSimFieldCount> kSimFieldNames{
    "mass",          "wheelbase_mm",     "induction",          "forward_gears",         "shift_ticks",
    "efficiency_pct", "front_drive_pct", "final_drive",        "reverse_ratio",         "forward_ratios[0]",
    "forward_ratios[1]", "forward_ratios[2]", "forward_ratios[3]", "forward_ratios[4]", "forward_ratios[5]",
    "top_speed_mph", "engine[0]",        "engine[1]",          "engine[2]",             "engine[3]",
    "engine[4]",     "engine[5]",        "engine[6]",          "engine[7]",             "engine[8]",
    "engine[9]",     "engine[10]",       "engine[11]",         "engine[12]",            "engine[13]",
    "engine[14]",    "engine[15]",       "engine[16]",         "engine[17]",            "engine[18]",
    "engine[19]",    "engine[20]",       "engine[21]",         "torque_10000",          "front_weight_pct",
    "weight_transfer_pct", "front_brake_pct", "grip",          "max_steer",             "steer_offset",
    "brake_decel",   "downforce_front_x1000", "downforce_rear_x1000", "transfer_div",   "lateral_div",
    "pitch_ret_pct", "roll_ret_pct",     "probe_offset_mm",    "bump_travel_mm",        "dive_gain_x1000",
    "roll_gain_x1000", "pitch_clamp",    "roll_clamp",         "tyre_width_mm",         "tyre_aspect_pct",
    "rim_diameter_in"};

namespace {

// Calls f(field) for each of the entry's fields in kSimFieldNames order,
// with a float& or a std::uint32_t&.
template <class F>
void for_each_sim_field(CarPhysicsEntry& e, F&& f) {
  f(e.mass);
  f(e.wheelbase_mm);
  f(e.induction);
  f(e.forward_gears);
  f(e.shift_ticks);
  f(e.efficiency_pct);
  f(e.front_drive_pct);
  f(e.final_drive);
  f(e.reverse_ratio);
  // Arrays are visited element by element, so changing their length shifts the position of each
  // later field.
  for (float& v : e.forward_ratios) f(v);
  f(e.top_speed_mph);
  for (float& v : e.engine) f(v);
  for (float* p : {&e.torque_10000, &e.front_weight_pct, &e.weight_transfer_pct, &e.front_brake_pct, &e.grip,
                   &e.max_steer, &e.steer_offset, &e.brake_decel, &e.downforce_front_x1000,
                   &e.downforce_rear_x1000, &e.transfer_div, &e.lateral_div, &e.pitch_ret_pct, &e.roll_ret_pct,
                   &e.probe_offset_mm, &e.bump_travel_mm, &e.dive_gain_x1000, &e.roll_gain_x1000, &e.pitch_clamp,
                   &e.roll_clamp, &e.tyre_width_mm, &e.tyre_aspect_pct, &e.rim_diameter_in}) {
    f(*p);
  }
}

}  // namespace

// Fails on the first field that cannot be read and returns no partial entry. Whether the values
// make a usable car is decided later by build_car_specs.
std::expected<CarPhysicsEntry, SpecsError> physics_entry_from_sim(const kvq_formats::career::SimRecord& record,
                                                                  const SimFieldMap& map) {
  CarPhysicsEntry e;
  e.name = record.name;
  std::size_t i = 0;
  std::optional<SpecsError> fault;
  for_each_sim_field(e, [&](auto& field) {
    // The visitor cannot be stopped early, so after a fault the remaining calls return at once and
    // the first fault is the one reported.
    const std::size_t at = i++;
    if (fault) return;
    const auto& word = map.fields[at];
    if (!word) {
      fault = SpecsError{record.name, std::string(kSimFieldNames[at]), "is not mapped to a .sim word"};
      return;
    }
    // The index comes from the map, so it is tested before the record is read.
    if (word->index >= record.values.size()) {
      fault = SpecsError{record.name, std::string(kSimFieldNames[at]),
                         fmt::format("maps to word {}, past the record's 66", word->index)};
      return;
    }
    const std::uint32_t bits = record.values[word->index];
    if constexpr (std::is_same_v<std::remove_reference_t<decltype(field)>, float>) {
      // An F32 word holds the float's bit pattern, any other kind a whole number: 0x42C80000 read
      // as F32 is 100.0, while an integer word of 100 is converted to 100.0.
      field = word->kind == SimWordKind::F32 ? std::bit_cast<float>(bits) : static_cast<float>(bits);
    } else {
      // The reverse case: an integer field stored as a float is decoded first and then converted,
      // with the cast limiting values that do not fit.
      field = word->kind == SimWordKind::U32 ? bits
                                             : kvq_base::saturating_cast<std::uint32_t>(std::bit_cast<float>(bits));
    }
  });
  if (fault) return std::unexpected(std::move(*fault));
  return e;
}

}  // namespace kvq_physics::specs
