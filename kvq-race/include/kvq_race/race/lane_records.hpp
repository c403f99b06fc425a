#pragma once

// Where each moving car is on the road in lanes, as the police and the
// traffic are told every tick: its slice, the lane of its centre, the lanes
// its body covers, its speeds and size. The record is the lane choice's
// occupant; this module adds the lane rule of a car's centre and the list
// builders of the race cars and of the traffic's view of the racers.
//
// Offsets in track units, negative left of the centre line; speeds in units
// per second.

#include <cmath>
#include <cstdint>
#include <iterator>
#include <span>
#include <vector>

#include "kvq_race/lanes.hpp"
#include "kvq_race/race/track.hpp"
#include "kvq_physics/vehicle.hpp"

namespace kvq_game::race::lane_records {

// Fields in record order: slice, lane, lanes (lane_mask), speed_a (speed),
// speed_b (speed_magnitude), length (half_length), offset (lateral_offset),
// width (half_width), other (flag_a), present (racer).
using LaneRecord = lanes::LaneOccupant;

inline constexpr std::uint8_t kPresent = 1;
// In `present` (the occupant's racer byte): the builder gave no record.
inline constexpr std::uint8_t kAbsent = 2;
inline bool has_record(const LaneRecord& r) { return r.racer != kAbsent; }

// A slice axis made unit; zero when the reciprocal of its length is not a
// finite normal positive number (a zero, huge or non-finite axis). Inline:
// every race car asks it twice a tick, and a call hands the three floats
// back through memory.
inline Vec3 unit_axis(Vec3 axis) {
  const float inv = 1.0f / std::sqrt(kvq_physics::dot(axis, axis));
  if (!(std::isnormal(inv) && inv > 0.0f)) return {};
  return axis * inv;
}

// The signed offset of a point from the slice's centre line.
inline float lateral_offset(const TrackSlice& slice, Vec3 point) {
  return kvq_physics::dot(point - slice.position, unit_axis(slice.right));
}

// The lane of a centre at `offset`: 6 left of the line, 7 on or right of
// it, then the offset in whole lane widths of that side (ties to even), held
// to lanes 2-11; a side whose width rounds outside 1-19 leaves 6 or 7.
std::int32_t lane_of(const TrackSlice& slice, float offset);

// What a record is built from besides its place.
struct RecordSizes {
  float speed_a = 0.0f;
  float speed_b = 0.0f;
  float half_length = 0.0f;
  float half_width = 0.0f;
  std::uint8_t other = 0;
};

// The record of a centre at `offset` on the slice (the track must have
// slices; the index is held to the last).
LaneRecord record_at_offset(const RaceTrack& track, std::uint64_t slice, float offset, const RecordSizes& sizes);

// The record of a centre at `point`: its offset by the lane rule.
LaneRecord record_at_point(const RaceTrack& track, std::uint64_t slice, Vec3 point, const RecordSizes& sizes);

// A race car's record (other = 0): forward speed, |velocity|, the body's
// half length and half width.
LaneRecord record_of_car(const RaceTrack& track, std::uint64_t slice, const kvq_physics::vehicle::Vehicle& body);

// One entry of the traffic's view of the racers.
struct RacerViewEntry {
  std::uint64_t slice = 0;
  Vec3 position;
  std::uint32_t lap = 0;
  float forward_speed = 0.0f;
  float direction = 1.0f;   // +1, -1 or NaN
  float speed = 0.0f;       // |velocity|
  float half_width = 0.0f;
  float half_length = 0.0f;
  std::uint8_t horn = 0;
  std::uint64_t racer = 0;  // 0 the player, i + 1 the opponent at index i
};

// Appends one record per car, in input order, after reserving room for all;
// car_of(car) gives {slice, body} (a std::pair<std::uint64_t, const Vehicle&>).
template <class Cars, class CarOf>
void lane_records_of_cars(const Cars& cars, const RaceTrack& track, std::vector<LaneRecord>& out, CarOf car_of) {
  out.reserve(out.size() + std::size(cars));
  for (const auto& car : cars) {
    const auto [slice, body] = car_of(car);
    out.push_back(record_of_car(track, slice, body));
  }
}

// Appends one record per view entry (other = 1), after reserving room for all.
void lane_records_of_view(std::span<const RacerViewEntry> view, const RaceTrack& track,
                          std::vector<LaneRecord>& out);

}  // namespace kvq_game::race::lane_records
