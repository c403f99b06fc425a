#pragma once

// The lighthouse beams of a race frame (ENHANCEMENT E44): the title's beam
// meshes are marked in the world's section draws while the post chain draws
// the beams as lit volumes, and the first two lanterns within reach of the
// eye go to the Scene's lighthouse block.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "kvq_renderer/scene.hpp"
#include "kvq_world/world.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::render_scene::beams {

// The beam mark of a section draw: the flag bit the renderer may hide the
// title's own beam mesh by.
inline constexpr std::uint16_t kBeamMark = kvq_renderer::scene::kBeamMark;
inline constexpr float kBeamReach = 700.0f;

using Beam = kvq_renderer::scene::LighthouseBeam;

// 700 x the E5 draw-distance factor.
float beam_reach(std::uint8_t e5);

// Whether the world's beam meshes carry the mark now (false without any).
bool beam_meshes_marked(const kvq_game::world::TrackWorld& world);

// The mark set or cleared on every beam slot of the lighthouse records whose
// three indices lie in the world's section draws; other slots are skipped.
void mark_beam_meshes(kvq_game::world::TrackWorld& world, bool on);

// The lantern placed where its leading piece is drawn this frame; none when
// the world does not hold that piece.
std::optional<Beam> lantern_beam(const kvq_game::world::TrackWorld& world,
                                 const kvq_game::world::hd_twins::LighthouseBeam& record);

// The first two beams in list order whose apex lies closer than `reach` to
// the eye; the count taken.
std::uint8_t take_beam_slots(std::span<const Beam> sources, const kvq_base::geometry::Vec3& eye, float reach,
                             std::array<Beam, 2>& slots);

// The frame pass's last phase.
void beams_phase(state::AppState& app);

}  // namespace open_driftmoor::app::render_scene::beams
