/*
 * Builds lane records from a known sideways offset, a world point, a vehicle body or a list of
 * racer views. All routes end in record_on, which takes the lane and lane mask from the offset and
 * the half width.
 */
#include "kvq_race/race/lane_records.hpp"

#include <cmath>

namespace kvq_game::race::lane_records {

std::int32_t lane_of(const TrackSlice& slice, float offset) { return lanes::lane_of_offset(slice, offset); }

namespace {

LaneRecord record_on(const TrackSlice& s, std::uint64_t slice, float offset, const RecordSizes& sizes) {
  const lanes::CentreLanes at = lanes::centre_lanes(s, offset, sizes.half_width);
  LaneRecord r;
  r.slice = slice;
  r.lane = at.lane;
  r.lane_mask = at.mask;
  r.speed = sizes.speed_a;
  r.speed_magnitude = sizes.speed_b;
  r.half_length = sizes.half_length;
  r.lateral_offset = offset;
  r.half_width = sizes.half_width;
  r.flag_a = sizes.other;
  r.racer = kPresent;
  return r;
}

}  // namespace

LaneRecord record_at_offset(const RaceTrack& track, std::uint64_t slice, float offset, const RecordSizes& sizes) {
  // The clamped slice supplies only the geometry; the record keeps the slice number as it was
  // passed in.
  return record_on(lanes::slice_clamped(track, slice), slice, offset, sizes);
}

LaneRecord record_at_point(const RaceTrack& track, std::uint64_t slice, Vec3 point, const RecordSizes& sizes) {
  const TrackSlice& s = lanes::slice_clamped(track, slice);
  return record_on(s, slice, lateral_offset(s, point), sizes);
}

LaneRecord record_of_car(const RaceTrack& track, std::uint64_t slice, const kvq_physics::vehicle::Vehicle& body) {
  const Vec3 v = body.velocity;
  // The first speed is the signed forward part, the second the full length of the velocity. Half
  // extents give length from z and width from x.
  return record_at_point(track, slice, body.position,
                         {body.v_local.z, std::sqrt(kvq_physics::dot(v, v)), body.half_extents.z,
                          body.half_extents.x, 0});
}

void lane_records_of_view(std::span<const RacerViewEntry> view, const RaceTrack& track,
                          std::vector<LaneRecord>& out) {
  // Appends to out without clearing it, so earlier records survive.
  out.reserve(out.size() + view.size());
  for (const RacerViewEntry& e : view) {
    out.push_back(record_at_point(track, e.slice, e.position,
                                  {e.forward_speed, e.speed, e.half_length, e.half_width, 1}));
  }
}

}  // namespace kvq_game::race::lane_records
