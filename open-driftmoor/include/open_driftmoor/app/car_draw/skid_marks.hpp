#pragma once

// The race's skid marks near the eye as depth-sorted strips, one pooled
// mesh a segment, uploaded only when the segment changed.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "open_driftmoor/app/car_draw/records.hpp"
#include "open_driftmoor/app/services/effects.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::car_draw {

inline constexpr std::size_t kSkidVertices = 192;  // 9216 bytes, a strip of 190 triangles
inline constexpr float kSkidReach = 100.0f;        // both ends within this of the eye, across the ground

// Both ends of the segment within 100 of the eye (x and z).
bool skid_segment_near(const services::SkidSegmentView& segment, const Vec3& eye);

// The segment's 192 strip vertices.
void skid_strip_vertices(const services::SkidSegmentView& segment, std::vector<LightVertex>& out);

// The draw flag of a skid mark's wet shading.
inline constexpr std::uint16_t kWetSkid = 0x40;

// With the wet road (E26) on, a race track and the sky's key frames: the
// rain level (0..1) at the track slice nearest to a strip's first point.
std::optional<float> skid_wetness(const state::AppState& app, const std::array<float, 3>& first);

// The strip's depth bias for the nearer end at squared distance `d2`.
std::int32_t skid_depth_bias(float near, float far, float d2);

// Every view; appends one sorted draw a drawn segment and moves the view's
// skid-mark cursor on.
void add_skidmark_strips(state::AppState& app, const CarDrawView& view, PoolCursors& pool_cursors,
                         std::vector<SortedDraw>& sorted_draws);

}  // namespace open_driftmoor::app::car_draw
