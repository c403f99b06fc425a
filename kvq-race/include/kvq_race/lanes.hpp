#pragma once

// The road's lanes and the lane choice that cops and traffic cars share:
// lane numbers and masks, the road and ground distances, the occupant list
// of the cars around, the leaders ahead in the left, own and right lane,
// the scores of those three lanes and the lateral target in the chosen one.
//
// Lanes are numbered across the road from the left; the centre line lies
// between lane 6 and lane 7. Lane n is bit 22 - n of a mask. Lateral offsets
// are negative left of the centre line. One slice step counts 6 units.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "kvq_race/race/track.hpp"

namespace kvq_game::lanes {

using race::RaceTrack;
using race::TrackSlice;
using race::Vec3;

inline constexpr float kSliceUnits = 6.0f;

// Rounded to the nearest integer, ties to even, saturating, NaN 0: the same
// values as saturating_cast<std::int32_t>(round_ties_even(v)), and like it
// whatever the rounding mode, but without its fmod (the lanes and the
// drivers round many times a tick). Below 2^23 the fraction is exact; from
// there up every float is whole.
inline std::int32_t round_even_i32(float v) {
  if (!(std::fabs(v) < 8388608.0f)) {
    // NaN, or a whole number.
    if (std::isnan(v)) return 0;
    if (v >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
  }
  const auto i = static_cast<std::int32_t>(v);   // truncated
  const float frac = v - static_cast<float>(i);  // exact below 2^23
  const std::int32_t odd = i & 1;
  const std::int32_t up = static_cast<std::int32_t>(frac > 0.5f) | (static_cast<std::int32_t>(frac == 0.5f) & odd);
  const std::int32_t down =
      static_cast<std::int32_t>(frac < -0.5f) | (static_cast<std::int32_t>(frac == -0.5f) & odd);
  return i + up - down;
}

// max(|dx|, |dz|) + 0.25 x min(|dx|, |dz|): the ground distance of the
// police, the traffic and the lane code.
float ground_distance(float dx, float dz);
inline float ground_distance(Vec3 a, Vec3 b) { return ground_distance(a.x - b.x, a.z - b.z); }

// A slice's number along the lap; 0 for a slice the order table misses.
std::int64_t order_number(const RaceTrack& track, std::uint64_t slice);
// Order number of a minus that of b, wrapped into -H/2 .. H/2 (H the route
// length, H/2 by integer division).
std::int64_t wrapped_order_gap(const RaceTrack& track, std::uint64_t a, std::uint64_t b);
// The road distance from slice b to slice a: the wrapped gap times 6.
float road_gap(const RaceTrack& track, std::uint64_t a, std::uint64_t b);

// The slice, clamped to the last one; the track must have slices.
const TrackSlice& slice_clamped(const RaceTrack& track, std::uint64_t slice);

// Bit of lane n; 0 for a lane no mask can hold.
constexpr std::uint32_t lane_bit(std::int64_t n) {
  return n >= -9 && n <= 22 ? 1u << static_cast<unsigned>(22 - n) : 0u;
}

namespace detail {

// Lane number of an offset for a given integer lane width. Inline, so that
// the divisions of a record's three offsets overlap.
[[gnu::always_inline]] inline std::int32_t lane_for_width(float offset, std::int32_t width) {
  const std::int32_t base = offset < 0.0f ? 6 : 7;
  if (width < 1 || width > 19) return base;
  const std::int32_t k = round_even_i32(offset / static_cast<float>(width));
  const std::int64_t lane = std::int64_t{base} + k;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(lane, 2, 11));
}

// Lane numbers lie within 2..11, so the lanes from the lower to the higher
// are one run of bits: bit 22 - n for each n.
inline std::uint32_t covered_run(std::int32_t a, std::int32_t b) {
  const std::int32_t lo = std::min(a, b);
  const std::int32_t hi = std::max(a, b);
  return ((2u << static_cast<unsigned>(hi - lo)) - 1u) << static_cast<unsigned>(22 - hi);
}

}  // namespace detail

// Inline: the drivers, cops and traffic cars ask it many times a tick.
inline std::int32_t lane_of_offset(const TrackSlice& slice, float offset) {
  const float w = offset < 0.0f ? slice.lane_width_left : slice.lane_width_right;
  return detail::lane_for_width(offset, round_even_i32(w));
}
std::uint32_t lanes_covered_mask(const TrackSlice& slice, float centre, float half_width);

// The lane of a centre and the lanes a body of that half width covers
// there: lane_of_offset(centre) and lanes_covered_mask, each side's lane
// width rounded once for the three offsets.
struct CentreLanes {
  std::int32_t lane = 0;
  std::uint32_t mask = 0;
};
CentreLanes centre_lanes(const TrackSlice& slice, float centre, float half_width);

struct LaneOccupant {
  std::uint64_t slice = 0;
  std::int32_t lane = 0;
  std::uint32_t lane_mask = 0;
  float speed = 0.0f;            // signed, along the slice
  float speed_magnitude = 0.0f;  // unsigned
  float half_length = 0.0f;
  float lateral_offset = 0.0f;
  float half_width = 0.0f;
  std::uint8_t flag_a = 0;       // marked by the race tick; read by the traffic only
  std::uint8_t racer = 0;        // 1 for a race car

  friend bool operator==(const LaneOccupant&, const LaneOccupant&) = default;
};

// The deciding car.
struct LaneDriver {
  std::uint64_t slice = 0;
  std::int32_t lane = 0;
  float lateral_offset = 0.0f;
  float direction = 1.0f;        // +1 toward rising order numbers, -1 against
  float speed = 0.0f;
  float target_speed = 0.0f;
  float half_width = 0.0f;
  float half_length = 0.0f;
  float context_distance = 0.0f;
  std::uint8_t civilian = 0;     // 1 for traffic cars
};

// Entries 0 left (lane - 1), 1 keep, 2 right (lane + 1).
inline constexpr std::size_t kLeft = 0;
inline constexpr std::size_t kKeep = 1;
inline constexpr std::size_t kRight = 2;

struct LaneScores {
  std::array<std::uint64_t, 3> found{};
  std::array<std::uint64_t, 3> occupant{};
  std::array<float, 3> score{};
  std::array<float, 3> gap{};
  std::array<float, 3> limit_near{};
  std::array<float, 3> limit_far{};
};

// A car's place on the road for the lane scan's order: the slice's order
// number, then the distance along the slice's forward axis (-inf without a
// position).
struct LanePlace {
  std::int64_t order = 0;
  float along = 0.0f;
};

// One per fleet, reused from call to call.
struct LaneScratch {
  std::vector<LaneOccupant> occupants;
  std::vector<std::uint64_t> keys;
  std::vector<Vec3> positions;
  std::vector<std::uint64_t> order;     // the index list of the scan
  std::vector<std::uint64_t> sort_tmp;  // merge buffer of the index sort
  std::vector<LanePlace> places;        // the occupants' places, when the scan sorts by them
  bool keys_valid = false;
};

struct LaneScanContext {
  Vec3 position;                          // the deciding car's
  bool has_positions = false;
  std::span<const Vec3> positions;        // the occupants'
  std::uint64_t key = 0;                  // the deciding car's ordering key
  bool has_keys = false;
  std::span<const std::uint64_t> keys;    // the occupants'
};

// Stable sort of an index list: insertion sort up to 20 entries, a merge sort
// (into tmp, reused) above. Any comparison, even one that is no strict weak
// order, gives one fixed result.
template <class Less>
void stable_index_sort(std::vector<std::uint64_t>& idx, std::vector<std::uint64_t>& tmp, Less less) {
  const std::size_t n = idx.size();
  if (n <= 20) {
    for (std::size_t i = 1; i < n; ++i) {
      const std::uint64_t v = idx[i];
      std::size_t j = i;
      while (j > 0 && less(v, idx[j - 1])) {
        idx[j] = idx[j - 1];
        --j;
      }
      idx[j] = v;
    }
    return;
  }
  tmp.resize(n);
  for (std::size_t width = 1; width < n; width *= 2) {
    for (std::size_t lo = 0; lo < n; lo += 2 * width) {
      const std::size_t mid = std::min(lo + width, n);
      const std::size_t hi = std::min(lo + 2 * width, n);
      std::size_t a = lo;
      std::size_t b = mid;
      std::size_t k = lo;
      while (a < mid && b < hi) tmp[k++] = less(idx[b], idx[a]) ? idx[b++] : idx[a++];
      while (a < mid) tmp[k++] = idx[a++];
      while (b < hi) tmp[k++] = idx[b++];
    }
    idx.swap(tmp);
  }
}

// Empties the scratch and enters the base occupants (the race cars) with
// their keys and positions ((NaN, NaN, NaN) past the given positions). The
// fleet then appends its own cars with add_lane_occupant.
void build_lane_occupants(LaneScratch& scratch, std::span<const LaneOccupant> base,
                          std::span<const std::uint64_t> base_keys, std::span<const Vec3> base_positions);
void add_lane_occupant(LaneScratch& scratch, const LaneOccupant& occupant, std::uint64_t key, Vec3 position);

// The tuning row of the caller: four values, then the look-ahead distance.
using LaneTuningRow = std::array<float, 5>;

void scan_lane_leaders(LaneScores& scores, LaneScratch& scratch, const RaceTrack& track, const LaneDriver& driver,
                       std::span<const LaneOccupant> occupants, const LaneScanContext& context,
                       const LaneTuningRow& row);
void score_closing_speeds(LaneScores& scores, const LaneDriver& driver);
void score_alongside(LaneScores& scores, const RaceTrack& track, const LaneDriver& driver,
                     std::span<const LaneOccupant> occupants);
void score_lane_presence(LaneScores& scores, const RaceTrack& track, const LaneDriver& driver,
                         std::int32_t& countdown, std::int32_t elapsed);
void score_lane_end(LaneScores& scores, const RaceTrack& track, const LaneDriver& driver);
void score_road_edges(LaneScores& scores, const RaceTrack& track, const LaneDriver& driver,
                      std::span<const LaneOccupant> occupants);

struct LaneMove {
  std::int32_t lane = 0;   // the new lane, 0 to 13
  std::size_t entry = 1;   // kLeft, kKeep or kRight
  std::int32_t move = 0;   // -1, 0, +1
};
LaneMove choose_lane(const LaneScores& scores, std::int32_t own_lane);

bool lane_target_holds(const LaneScores& scores, const RaceTrack& track, const LaneDriver& driver,
                       float held_offset, float bonus);
float lane_target_offset(const LaneScores& scores, const RaceTrack& track, const LaneDriver& driver,
                         std::int32_t lane, std::size_t entry, std::span<const LaneOccupant> occupants);

}  // namespace kvq_game::lanes
