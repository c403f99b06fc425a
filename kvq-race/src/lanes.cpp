/*
 * Scores three choices for a driver, the lane to its left, its own and the one to its right, and
 * turns the chosen one into a target offset across the road. scan_lane_leaders has to run first,
 * because the closing-speed, road-edge and offset functions read the leaders it finds. The scoring
 * functions then adjust the shared scores, and choose_lane picks the highest. Lanes are numbered
 * from left to right, with 6 just left of the centre line and 7 just right of it. Functions that
 * look up a track's slices return early when there are none, because slice_clamped panics on an
 * empty track.
 */
#include "kvq_race/lanes.hpp"

#include <emmintrin.h>

#include <cmath>
#include <limits>

#include "kvq_base/numeric.hpp"
#include "kvq_base/panic.hpp"
#include "kvq_race/race/slices.hpp"

namespace kvq_game::lanes {

namespace {

std::int32_t trunc_i32(float v) { return kvq_base::saturating_cast<std::int32_t>(v); }

// The steps of a slice walk: direction times a count, as a whole number.
std::int32_t directed(float direction, std::int64_t count) {
  return kvq_base::saturating_cast<std::int32_t>(direction * static_cast<float>(count));
}

// v divided by its length; zero for a zero or non-finite direction.
Vec3 unit_or_zero(Vec3 v) {
  const float len = std::sqrt(kvq_physics::dot(v, v));
  if (!(len > 0.0f) || !std::isfinite(len)) return {};
  return {v.x / len, v.y / len, v.z / len};
}

std::array<std::int64_t, 3> entry_lanes(std::int32_t lane) {
  return {std::int64_t{lane} - 1, lane, std::int64_t{lane} + 1};
}

using Place = LanePlace;

bool place_less(const Place& a, const Place& b) {
  return a.order < b.order || (a.order == b.order && a.along < b.along);
}

Place track_place(const RaceTrack& track, std::uint64_t slice, bool has_position, Vec3 position) {
  Place p;
  p.order = order_number(track, slice);
  if (!has_position) {
    // The same value for all, so drivers with equal order numbers tie and the stable sort keeps
    // their input order.
    p.along = -std::numeric_limits<float>::infinity();
    return p;
  }
  const TrackSlice& s = slice_clamped(track, slice);
  p.along = kvq_physics::dot(position - s.position, unit_or_zero(s.forward));
  return p;
}

}  // namespace

// Approximates the straight-line distance without a square root: 3 and 4 give 4.75 where the true
// value is 5.
float ground_distance(float dx, float dz) {
  const float ax = std::fabs(dx);
  const float az = std::fabs(dz);
  return std::max(ax, az) + 0.25f * std::min(ax, az);
}

std::int64_t order_number(const RaceTrack& track, std::uint64_t slice) {
  return slice < track.route_order.size() ? std::int64_t{track.route_order[slice]} : 0;
}

// Signed gap from b to a by the shorter way round the route. With a length of 100, orders 2 and 98
// differ by -96, which is below -50 and becomes 4. Only one length is added or removed, so order
// numbers are expected to lie within one lap.
std::int64_t wrapped_order_gap(const RaceTrack& track, std::uint64_t a, std::uint64_t b) {
  const auto h = static_cast<std::int64_t>(std::min<std::uint64_t>(track.route_length, 1ull << 40));
  const std::int64_t half = h / 2;
  std::int64_t d = order_number(track, a) - order_number(track, b);
  if (d > half) {
    d -= h;
  } else if (d < -half) {
    d += h;
  }
  return d;
}

float road_gap(const RaceTrack& track, std::uint64_t a, std::uint64_t b) {
  return static_cast<float>(wrapped_order_gap(track, a, b)) * kSliceUnits;
}

const TrackSlice& slice_clamped(const RaceTrack& track, std::uint64_t slice) {
  if (track.slices.empty()) kvq_base::panic("lanes: the track has no slices");
  return track.slices[std::min<std::uint64_t>(slice, track.slices.size() - 1)];
}

namespace {

// Four floats rounded as round_even_i32 rounds them, lane by lane with its
// operations (truncation, the exact fraction, its ties to even). NaN is held
// to 0 and every value to +-1000 first: a lane width or a lane step that
// far out gives the same lane as the unheld one (no lane, or the last).
[[gnu::always_inline]] inline __m128i held_round_even(__m128 v) {
  v = _mm_and_ps(v, _mm_cmpord_ps(v, v));
  v = _mm_min_ps(_mm_max_ps(v, _mm_set1_ps(-1000.0f)), _mm_set1_ps(1000.0f));
  const __m128i i = _mm_cvttps_epi32(v);
  const __m128 frac = _mm_sub_ps(v, _mm_cvtepi32_ps(i));
  const __m128i odd = _mm_cmpeq_epi32(_mm_and_si128(i, _mm_set1_epi32(1)), _mm_set1_epi32(1));
  const __m128 half = _mm_set1_ps(0.5f);
  const __m128 minus_half = _mm_set1_ps(-0.5f);
  // Ties move only from an odd whole part: 3.5 goes to 4 and 2.5 stays at 2. The same holds below
  // zero, so -1.5 goes to -2.
  const __m128i up = _mm_or_si128(_mm_castps_si128(_mm_cmpgt_ps(frac, half)),
                                  _mm_and_si128(_mm_castps_si128(_mm_cmpeq_ps(frac, half)), odd));
  const __m128i down = _mm_or_si128(_mm_castps_si128(_mm_cmplt_ps(frac, minus_half)),
                                    _mm_and_si128(_mm_castps_si128(_mm_cmpeq_ps(frac, minus_half)), odd));
  // The masks are -1 where set.
  return _mm_add_epi32(_mm_sub_epi32(i, up), down);
}

[[gnu::always_inline]] inline __m128i select_i32(__m128i mask, __m128i yes, __m128i no) {
  return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

}  // namespace

// The three offsets' lanes side by side: one division and one rounding for
// all three, and both sides' widths rounded together.
CentreLanes centre_lanes(const TrackSlice& slice, float centre, float half_width) {
  const __m128i widths = held_round_even(_mm_setr_ps(slice.lane_width_left, slice.lane_width_right, 0.0f, 0.0f));
  const __m128i left = _mm_shuffle_epi32(widths, 0x00);
  const __m128i right = _mm_shuffle_epi32(widths, 0x55);
  // The edges are drawn in by 0.5 so that a slight overlap does not count as covering the next
  // lane. lanes_covered_mask uses the same inset, and changing one alone would make the two
  // disagree.
  const __m128 offsets = _mm_setr_ps(centre, centre - half_width + 0.5f, centre + half_width - 0.5f, 0.0f);
  const __m128i negative = _mm_castps_si128(_mm_cmplt_ps(offsets, _mm_setzero_ps()));
  const __m128i width = select_i32(negative, left, right);
  // The mask is -1 where the offset is negative, so those offsets count from lane 6 and the rest
  // from 7. With a width of 4, an offset of 5 is 1.25 lanes, rounds to 1 and gives lane 8; -6 is
  // -1.5, rounds to -2 and gives lane 4.
  const __m128i base = _mm_add_epi32(_mm_set1_epi32(7), negative);
  const __m128i usable = _mm_and_si128(_mm_cmpgt_epi32(width, _mm_setzero_si128()),
                                       _mm_cmplt_epi32(width, _mm_set1_epi32(20)));
  // Widths outside 1 to 19 are swapped for 1 to avoid dividing by zero; the last select then puts
  // those lanes back to 6 or 7.
  const __m128 divisor = _mm_cvtepi32_ps(select_i32(usable, width, _mm_set1_epi32(1)));
  __m128i lane = _mm_add_epi32(base, held_round_even(_mm_div_ps(offsets, divisor)));
  lane = select_i32(_mm_cmplt_epi32(lane, _mm_set1_epi32(2)), _mm_set1_epi32(2), lane);
  lane = select_i32(_mm_cmpgt_epi32(lane, _mm_set1_epi32(11)), _mm_set1_epi32(11), lane);
  lane = select_i32(usable, lane, base);
  const std::int32_t at = _mm_cvtsi128_si32(lane);
  const std::int32_t lo = _mm_cvtsi128_si32(_mm_shuffle_epi32(lane, 0x55));
  const std::int32_t hi = _mm_cvtsi128_si32(_mm_shuffle_epi32(lane, 0xAA));
  return {at, detail::covered_run(lo, hi)};
}

std::uint32_t lanes_covered_mask(const TrackSlice& slice, float centre, float half_width) {
  return detail::covered_run(lane_of_offset(slice, centre - half_width + 0.5f),
                             lane_of_offset(slice, centre + half_width - 0.5f));
}

// Missing positions are padded with NaN so that positions stay in step with occupants. Keys are
// not padded; keys_valid records whether there was one for each occupant, and add_lane_occupant
// does not change it.
void build_lane_occupants(LaneScratch& scratch, std::span<const LaneOccupant> base,
                          std::span<const std::uint64_t> base_keys, std::span<const Vec3> base_positions) {
  scratch.occupants.assign(base.begin(), base.end());
  scratch.keys.assign(base_keys.begin(), base_keys.end());
  scratch.positions.clear();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (std::size_t i = 0; i < base.size(); ++i) {
    scratch.positions.push_back(i < base_positions.size() ? base_positions[i] : Vec3{nan, nan, nan});
  }
  scratch.keys_valid = base_keys.size() == base.size();
}

void add_lane_occupant(LaneScratch& scratch, const LaneOccupant& occupant, std::uint64_t key, Vec3 position) {
  scratch.occupants.push_back(occupant);
  scratch.keys.push_back(key);
  scratch.positions.push_back(position);
}

// Finds, for each of the three lanes, the first occupant ahead in the driver's direction and two
// speed limits derived from it. The score array is not reset here, so whatever it holds carries on
// into the scoring functions. With no occupants or no slices, found stays 0 and the limits stay at
// the target speed.
void scan_lane_leaders(LaneScores& scores, LaneScratch& scratch, const RaceTrack& track, const LaneDriver& driver,
                       std::span<const LaneOccupant> occupants, const LaneScanContext& context,
                       const LaneTuningRow& row) {
  for (std::size_t e = 0; e < 3; ++e) {
    scores.found[e] = 0;
    scores.occupant[e] = 0;
    scores.gap[e] = 0.0f;
    scores.limit_near[e] = driver.target_speed;
    scores.limit_far[e] = driver.target_speed;
  }
  const auto lanes = entry_lanes(driver.lane);
  const std::array<std::uint32_t, 3> bits{lane_bit(lanes[0]), lane_bit(lanes[1]), lane_bit(lanes[2])};

  const std::size_t n = occupants.size();
  auto& idx = scratch.order;
  idx.resize(n);
  for (std::size_t i = 0; i < n; ++i) idx[i] = i;
  if (n == 0 || track.slices.empty()) return;

  const bool positions = context.has_positions && context.positions.size() >= n;
  std::size_t g = 0;
  if (context.has_keys && context.keys.size() == n) {
    const auto keys = context.keys;
    stable_index_sort(idx, scratch.sort_tmp, [&](std::uint64_t a, std::uint64_t b) { return keys[a] < keys[b]; });
    for (std::size_t i = 0; i < n; ++i) g += keys[i] < context.key ? 1 : 0;
  } else {
    // Each place worked out once, not again at every comparison of the sort.
    auto& places = scratch.places;
    places.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      places[i] = track_place(track, occupants[i].slice, positions, positions ? context.positions[i] : Vec3{});
    }
    stable_index_sort(idx, scratch.sort_tmp,
                      [&](std::uint64_t a, std::uint64_t b) { return place_less(places[a], places[b]); });
    const Place own = track_place(track, driver.slice, positions, context.position);
    for (std::size_t i = 0; i < n; ++i) g += place_less(places[i], own) ? 1 : 0;
  }

  const bool forward = driver.direction > 0.0f;
  // These bounds keep the neighbour itself within lanes 0 to 13, the range choose_lane clamps to:
  // from lane 1 the left one is 0, and from lane 12 the right one is 13.
  const bool left_ok = driver.lane >= 1 && driver.lane <= 14;
  const bool right_ok = driver.lane >= -1 && driver.lane <= 12;
  // g occupants sort before the driver, so a forward walk begins at idx[g] and a backward one at
  // idx[g - 1], both wrapping round. With five occupants, g = 5 starts a forward walk at 0 and g =
  // 0 starts a backward one at 4.
  std::size_t pos = forward ? g % n : (g == 0 ? n - 1 : (g - 1) % n);
  for (std::size_t visit = 0; visit < n; ++visit) {
    const std::uint64_t oi = idx[pos];
    pos = forward ? (pos + 1 == n ? 0 : pos + 1) : (pos == 0 ? n - 1 : pos - 1);
    const LaneOccupant& o = occupants[oi];
    float gap = road_gap(track, o.slice, driver.slice);
    // Whole slices are a coarse measure close up, so within 12 units the gap is taken from
    // positions, along the occupant's slice. A NaN position makes the range test below fail and
    // drops the occupant.
    if (positions && std::fabs(gap) <= 12.0f) {
      const TrackSlice& os = slice_clamped(track, o.slice);
      const Vec3 p = context.positions[oi];
      gap = os.forward.x * (p.x - context.position.x) + os.forward.z * (p.z - context.position.z);
    }
    const float m = driver.direction * gap;
    if (!(driver.half_length < m && m < row[4])) continue;

    const std::int32_t r = round_even_i32(gap);
    // f is the rounded gap with 2 units held back: a gap of 10 gives 8, and one of 2 or less gives
    // 0 for a civilian and 1 otherwise. The later cases mirror this for negative gaps, where -10
    // gives -8.
    std::int32_t f = 0;
    if (driver.direction == 1.0f) {
      f = r > 2 ? r - 2 : (driver.civilian != 0 ? 0 : 1);
    } else if (r <= -3) {
      f = r + 2;
    } else if (r == -2 || r == -1) {
      f = 0;
    } else {
      f = driver.civilian != 0 ? 0 : -1;
    }
    // From 15 units on, far more speed is allowed per unit of room. At a gap of 32 and a speed of
    // 20, f = 30 puts the near limit 37.5 above the occupant's speed; at a gap of 10, f = 8 adds
    // only about 1.33.
    float k_near = 1.0f / 6.0f;
    float k_far = 0.1f;
    if (!(m < 15.0f)) {
      if (std::fabs(driver.speed) >= 2.222f) {
        k_near = 1.25f;
        k_far = 0.5556f;
      } else {
        k_near = 0.8333f;
        k_far = 0.4f;
      }
    }
    const float near = k_near * static_cast<float>(f) + o.speed;
    const float far = k_far * static_cast<float>(f) + o.speed;
    for (std::size_t e : {kKeep, kLeft, kRight}) {
      // The walk goes outward from the driver, so the first match is the leader and later ones
      // must not replace it. One occupant can fill several entries when its mask covers several
      // lanes.
      if (scores.found[e] != 0 || (o.lane_mask & bits[e]) == 0) continue;
      if (e == kLeft && !left_ok) continue;
      if (e == kRight && !right_ok) continue;
      scores.found[e] = 1;
      scores.occupant[e] = oi;
      scores.gap[e] = m;
      scores.limit_near[e] = near;
      scores.limit_far[e] = far;
    }
    if (scores.found[0] != 0 && scores.found[1] != 0 && scores.found[2] != 0) break;
  }
}

void score_closing_speeds(LaneScores& scores, const LaneDriver& driver) {
  for (std::size_t e = 0; e < 3; ++e) {
    if (scores.found[e] != 0 && scores.gap[e] < 30.0f) scores.score[e] -= 14.0f;
  }
  const bool all_terms = driver.context_distance >= 600.0f || driver.direction < 0.0f;
  const float d = driver.direction;
  for (std::size_t e = 0; e < 3; ++e) {
    if (scores.found[e] == 0) continue;
    float& s = scores.score[e];
    // Multiplying by d lets one test serve both directions. The score is truncated after each
    // term, so the order of the terms matters: from -14, an excess of 5 at 1.3 gives -20.5, which
    // becomes -20. Even an excess of 0 drops the fraction.
    auto term = [&](float k, float excess) {
      if (excess >= 0.0f) s = std::trunc(s - k * excess);
    };
    term(1.3f, (driver.speed - scores.limit_near[e]) * d);
    if (all_terms) term(0.5f, (driver.target_speed - scores.limit_near[e]) * d);
    term(0.5f, (driver.speed - scores.limit_far[e]) * d);
    if (all_terms) term(0.1f, (driver.target_speed - scores.limit_far[e]) * d);
  }
}

void score_alongside(LaneScores& scores, const RaceTrack& track, const LaneDriver& driver,
                     std::span<const LaneOccupant> occupants) {
  if (driver.civilian != 0) return;
  for (const LaneOccupant& o : occupants) {
    const float d = std::fabs(road_gap(track, o.slice, driver.slice));
    if (!(d <= 10.0f && d < 2.5f * driver.half_length)) continue;
    if (std::int64_t{o.lane} == std::int64_t{driver.lane} - 1) scores.score[kLeft] -= 6.0f;
    if (std::int64_t{o.lane} == std::int64_t{driver.lane} + 1) scores.score[kRight] -= 6.0f;
  }
}

void score_lane_presence(LaneScores& scores, const RaceTrack& track, const LaneDriver& driver,
                         std::int32_t& countdown, std::int32_t elapsed) {
  if (track.slices.empty()) return;
  const auto lanes = entry_lanes(driver.lane);
  const TrackSlice& own = slice_clamped(track, driver.slice);
  for (std::size_t e = 0; e < 3; ++e) {
    if ((own.lane_mask & lane_bit(lanes[e])) == 0) scores.score[e] -= 10.0f;
  }
  const std::int32_t g = trunc_i32(std::fabs(driver.speed) * 4.0f / 6.0f);
  const std::uint64_t p1 = race::slice_ahead(track, driver.slice, directed(driver.direction, g));
  const std::uint64_t p2 = race::slice_ahead(track, driver.slice, directed(driver.direction, std::int64_t{g} + 1));
  if (slice_clamped(track, p1).lane_mask == own.lane_mask && slice_clamped(track, p2).lane_mask == own.lane_mask) {
    // While the probed slices match the driver's own, the full walk below goes on only until the
    // countdown runs out; a difference starts it again from 73. A lost lane is thus still
    // penalised for a time after the change has come nearer than the probes.
    if (countdown <= 0) return;
    countdown = static_cast<std::int32_t>(static_cast<std::uint32_t>(countdown) - static_cast<std::uint32_t>(elapsed));
  } else {
    countdown = static_cast<std::int32_t>(73u - static_cast<std::uint32_t>(elapsed));
  }
  if (g < 1) return;
  const std::int64_t u = std::max<std::int64_t>(1, trunc_i32(static_cast<float>(g) * 0.04f));
  std::array<bool, 3> lost{};
  for (std::int64_t k = 0; k * u < g; ++k) {
    const std::uint64_t at = race::slice_ahead(track, driver.slice, directed(driver.direction, k * u));
    const TrackSlice& s = slice_clamped(track, at);
    for (std::size_t e = 0; e < 3; ++e) {
      // Each lane pays the 40 once, however many slices lack it. The walk includes the driver's
      // own slice, so a lane already missing there loses 10 + 40 = 50.
      if (!lost[e] && (s.lane_mask & lane_bit(lanes[e])) == 0) {
        lost[e] = true;
        scores.score[e] -= 40.0f;
      }
    }
  }
}

void score_lane_end(LaneScores& scores, const RaceTrack& track, const LaneDriver& driver) {
  if (track.slices.empty()) return;
  const std::int32_t q = trunc_i32(std::fabs(driver.speed) * 0.41667f);
  const std::int32_t steps = directed(driver.direction, std::max(q, 5));
  const TrackSlice& own = slice_clamped(track, driver.slice);
  const TrackSlice& ahead = slice_clamped(track, race::slice_ahead(track, driver.slice, steps));
  auto proper = [&](const TrackSlice& s) {
    return 7 - std::int64_t{s.lanes_left} <= driver.lane && driver.lane <= std::int64_t{s.lanes_right} + 6;
  };
  // With two lanes on each side the proper lanes are 5 to 8. When the driver's lane stops being
  // one, the 40 draws it towards the centre line: right from lane 5, left from lane 8.
  if (proper(own) && !proper(ahead)) scores.score[driver.lane < 7 ? kRight : kLeft] += 40.0f;
}

void score_road_edges(LaneScores& scores, const RaceTrack& track, const LaneDriver& driver,
                      std::span<const LaneOccupant> occupants) {
  if (track.slices.empty()) return;
  const TrackSlice& own = slice_clamped(track, driver.slice);
  // h and r are the shoulder lanes just outside the proper ones: with two lanes on each side they
  // are 4 and 9.
  const std::int64_t h = 6 - std::int64_t{own.lanes_left};
  const std::int64_t r = std::int64_t{own.lanes_right} + 7;
  const float left_shoulder = own.edge_left - static_cast<float>(own.lanes_left) * own.lane_width_left;
  const float right_shoulder = own.edge_right - static_cast<float>(own.lanes_right) * own.lane_width_right;
  float a = -4.9f;
  if (driver.civilian != 0) {
    a = -38.0f;
    if (scores.found[kKeep] != 0 && scores.occupant[kKeep] < occupants.size()) {
      const LaneOccupant& o = occupants[scores.occupant[kKeep]];
      // The heavy shoulder penalty for a civilian turns into a small reward when the leader in its
      // own lane is a racer moving faster than 8.889.
      if (o.racer != 0 && o.speed_magnitude > 8.889f) a = 5.0f;
    }
  }
  const auto lanes = entry_lanes(driver.lane);
  if (lanes[0] == h || lanes[0] == r) {
    scores.score[kLeft] += a;
    if (driver.half_width > left_shoulder) scores.score[kLeft] -= 100.0f;
  }
  if (lanes[2] == h || lanes[2] == r) {
    scores.score[kRight] += a;
    if (driver.half_width > right_shoulder) scores.score[kRight] -= 100.0f;
  }
  if (lanes[1] == h || lanes[1] == r) {
    scores.score[kKeep] += a;
    if (driver.half_width > (driver.lane < 7 ? left_shoulder : right_shoulder)) scores.score[kKeep] -= 100.0f;
  }
  for (std::size_t e = 0; e < 3; ++e) {
    if (lanes[e] < h || lanes[e] > r) scores.score[e] -= 1000.0f;
  }
}

LaneMove choose_lane(const LaneScores& scores, std::int32_t own_lane) {
  const auto& s = scores.score;
  LaneMove m;
  // Strict comparisons make a tie with keep stay in lane, and a tie between left and right go
  // left.
  if (s[kRight] > std::max(s[kLeft], s[kKeep])) {
    m.move = 1;
    m.entry = kRight;
  } else if (s[kLeft] > s[kKeep]) {
    m.move = -1;
    m.entry = kLeft;
  }
  m.lane = static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{own_lane} + m.move, 0, 13));
  return m;
}

bool lane_target_holds(const LaneScores& scores, const RaceTrack& track, const LaneDriver& driver,
                       float held_offset, float bonus) {
  if (track.slices.empty()) return false;
  const TrackSlice& own = slice_clamped(track, driver.slice);
  // Both sides of the driver at the held offset must still win. The bonus goes to the lane under
  // each side: with left at -10, keep at -4, right at -20 and a bonus of 10, left rises to 0 and
  // holds. Unlike in choose_lane, left wins a tie with keep here.
  for (const float edge : {held_offset - driver.half_width - 0.25f, held_offset + driver.half_width + 0.25f}) {
    const std::int32_t lane = lane_of_offset(own, edge);
    const std::size_t entry = lane == driver.lane ? kKeep : (lane > driver.lane ? kRight : kLeft);
    std::array<float, 3> s = scores.score;
    s[entry] += bonus;
    std::size_t best = kLeft;
    if (s[kRight] > std::max(s[kLeft], s[kKeep])) {
      best = kRight;
    } else if (s[kKeep] > s[kLeft]) {
      best = kKeep;
    }
    if (best != entry) return false;
  }
  return true;
}

float lane_target_offset(const LaneScores& scores, const RaceTrack& track, const LaneDriver& driver,
                         std::int32_t lane, std::size_t entry, std::span<const LaneOccupant> occupants) {
  if (track.slices.empty()) return driver.lateral_offset;
  const auto n = static_cast<float>(lane);
  if (entry < 3 && scores.found[entry] != 0 && scores.occupant[entry] < occupants.size()) {
    const LaneOccupant& o = occupants[scores.occupant[entry]];
    if (std::fabs(road_gap(track, o.slice, driver.slice)) < 20.0f) {
      const TrackSlice& ls = slice_clamped(track, o.slice);
      const float w = lane <= 6 ? ls.lane_width_left : ls.lane_width_right;
      const float right_edge = o.lateral_offset + o.half_width;
      const float left_edge = o.lateral_offset - o.half_width;
      // Lane n spans (n - 7) * w to (n - 6) * w, so lane 8 with w = 4 runs from 4 to 8. An
      // occupant covering 4 to 6 leaves 0 on its left and 2 on its right. For a half_width of 1
      // the need is 1.5, so the target is 6 + 1 = 7, the middle of the free part.
      const float right_space = (n - 6.0f) * w - right_edge;
      const float left_space = left_edge - (n - 7.0f) * w;
      const float need = 1.5f * driver.half_width;
      if (left_space > need || right_space > need) {
        return left_space < right_space ? right_edge + 0.5f * right_space : left_edge - 0.5f * left_space;
      }
    }
  }
  const TrackSlice& own = slice_clamped(track, driver.slice);
  const std::int64_t h = 6 - std::int64_t{own.lanes_left};
  const std::int64_t r = std::int64_t{own.lanes_right} + 7;
  float x = 0.0f;
  // In a shoulder lane the driver's inner side sits on the outermost lane line: with two lanes of
  // width 4 on the left, lane 4 gives -8 - half_width. Other lanes give their middle, 2 for lane
  // 7.
  if (lane == h) {
    x = (n - 6.0f) * own.lane_width_left - driver.half_width;
  } else if (lane == r) {
    x = (n - 7.0f) * own.lane_width_right + driver.half_width;
  } else {
    x = (n - 6.5f) * (lane <= 6 ? own.lane_width_left : own.lane_width_right);
  }
  x = std::min(x, own.edge_right - driver.half_width);
  // Applied last, so on a road too narrow for both limits the left one wins.
  x = std::max(x, driver.half_width - own.edge_left);
  return x;
}

}  // namespace kvq_game::lanes
