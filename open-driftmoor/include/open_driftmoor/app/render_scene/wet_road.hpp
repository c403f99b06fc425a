#pragma once

// The frame's lighting inputs after the lens flare: with sun shadows the
// off-view props near the camera that may cast into view, and for the wet
// road how wet each road draw is, where the wetness changes along the
// track and which lamps leave streaks on it (the Scene's rain block).

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kvq_formats/sky/levels.hpp"
#include "kvq_race/race/track.hpp"
#include "kvq_renderer/scene.hpp"
#include "open_driftmoor/app/car_draw/records.hpp"
#include "open_driftmoor/app/render_scene.hpp"

namespace open_driftmoor::app::render_scene::wet_road {

inline constexpr float kCasterRadius = 600.0f;
inline constexpr float kEdgeHalfWidth = 8.0f;
inline constexpr std::size_t kRainEdges = 8;
inline constexpr std::size_t kRainLamps = 12;

// Edges where channel 5 changes by more than 0.05 between rows at most 12
// slices apart, at the slice half way between them.
void build_wet_edges(const kvq_formats::sky::SkyBin& sky, const kvq_game::race::RaceTrack& track,
                     std::vector<kvq_renderer::scene::RainEdge>& out);

// Whether any sample of channel 5 at slices 0, 8, 16, ... exceeds 0.05.
bool track_has_wet_stretches(const kvq_formats::sky::SkyBin& sky, std::uint64_t slice_count);

// A lamp within 100 units of the eye and in the widened view cone (an
// invalid cone lets every near lamp pass).
bool rain_lamp_passes(const car_draw::ViewCone& cone, const Vec3& lamp);

// 1 when the sight line eye -> point clears the car's box taken as an
// ellipsoid, 0 when it passes deep through it; 1 from inside it.
float car_occlusion(const car_draw::WetCarRecord& car, const Vec3& eye, const Vec3& point);

// fmod(race ticks / 64, 1000) seconds.
float rain_clock(std::uint64_t race_ticks);

// The frame pass's phase after the lens flare.
void shadows_wet_road_phase(state::AppState& app);

}  // namespace open_driftmoor::app::render_scene::wet_road
