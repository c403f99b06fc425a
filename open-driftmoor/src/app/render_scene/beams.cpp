/*
 * Prepares the light beams of lighthouses for the scene each time beams_phase runs. It drops the
 * previous block, brings the mark on the beam meshes into line with the switches, places each
 * record's beam in the world and hands over at most two within reach of the camera. The marks live
 * in the track world's item flags and so outlast a frame, while the scene's block is rebuilt each
 * time.
 */
#include "open_driftmoor/app/render_scene/beams.hpp"

#include <cmath>
#include <vector>

#include "kvq_base/geometry.hpp"
#include "kvq_base/panic.hpp"
#include "kvq_settings/enhanced/settings.hpp"
#include "open_driftmoor/app/haze.hpp"
#include "open_driftmoor/app/loop_state.hpp"
#include "open_driftmoor/app/render_scene/sky_light.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::render_scene::beams {
namespace {

using kvq_base::geometry::Vec3;
using Record = kvq_game::world::hd_twins::LighthouseBeam;

// The direction through the matrix (row form, no translation), made unit.
Vec3 lantern_axis(const std::array<float, 16>& m, const Vec3& d) {
  // With d = (0, 0, 1) the result is m[8], m[9], m[10], scaled to length one.
  Vec3 r{};
  for (std::size_t c = 0; c < 3; ++c) r[c] = d[0] * m[c] + d[1] * m[4 + c] + d[2] * m[8 + c];
  const float inv = 1.0f / std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
  // A zero vector makes inv infinite, and a NaN fails as well; both return a zero axis instead of
  // spreading bad values.
  if (!std::isfinite(inv) || !(inv > 0.0f)) return {};
  return {r[0] * inv, r[1] * inv, r[2] * inv};
}

// The draw a (section, list, item) triple names; none out of range.
template <class World>
auto beam_slot(World& world, const std::array<std::uint64_t, 3>& at) -> decltype(&world.sections[0].variants[0].items[0]) {
  // Each index is checked before the next level is read. Being a template, it keeps the constness
  // of the world it is given.
  if (at[0] >= world.sections.size()) return nullptr;
  auto& variants = world.sections[at[0]].variants;
  if (at[1] >= variants.size() || at[2] >= variants[at[1]].items.size()) return nullptr;
  return &variants[at[1]].items[at[2]];
}

}  // namespace

float beam_reach(std::uint8_t e5) { return kBeamReach * sky_light::draw_distance_factor(e5); }

bool beam_meshes_marked(const kvq_game::world::TrackWorld& world) {
  // Every slot is written together, so the first in range tells.
  for (const auto& record : world.lighthouse_beams) {
    for (const auto& at : record.parts) {
      if (const auto* item = beam_slot(world, at)) return (item->flags & kBeamMark) != 0;
    }
  }
  // Also the answer when no slot is in range; marking then finds nothing to change.
  return false;
}

void mark_beam_meshes(kvq_game::world::TrackWorld& world, bool on) {
  for (const auto& record : world.lighthouse_beams) {
    for (const auto& at : record.parts) {
      auto* item = beam_slot(world, at);
      if (item == nullptr) continue;
      // Only the mark's bit changes, so repeating the call is harmless. The cast undoes the
      // promotion to int.
      item->flags = static_cast<std::uint16_t>(on ? item->flags | kBeamMark : item->flags & ~kBeamMark);
    }
  }
}

// Only the first article is matched, and the first moving section in that group wins. No match
// gives no beam; a record without articles panics.
std::optional<Beam> lantern_beam(const kvq_game::world::TrackWorld& world, const Record& record) {
  if (record.articles.empty()) kvq_base::panic("a lighthouse record without its piece");
  const std::uint64_t leader = record.articles.front();
  for (const auto& moving : world.moving_sections) {
    if (moving.cull_group != leader) continue;
    // Where the piece is drawn, else its resting pose.
    const std::array<float, 16>* m = &moving.pose;
    // The first variant that has items supplies the matrix, through its first item.
    if (moving.has_section != 0 && moving.section < world.sections.size()) {
      for (const auto& v : world.sections[moving.section].variants) {
        if (!v.items.empty()) {
          m = &v.items.front().model;
          break;
        }
      }
    }
    Beam b;
    b.apex = kvq_base::geometry::transform_point(*m, record.apex);
    b.axis = lantern_axis(*m, record.axis);
    b.length = record.length;
    b.radius = record.radius;
    b.spread = record.spread;
    return b;
  }
  return std::nullopt;
}

// Slots fill in source order, not by distance: of three beams in reach the first two are taken,
// even if the third is nearest. A beam exactly at reach is left out, and slots past the returned
// count stay untouched.
std::uint8_t take_beam_slots(std::span<const Beam> sources, const Vec3& eye, float reach, std::array<Beam, 2>& slots) {
  std::uint8_t n = 0;
  for (const auto& b : sources) {
    if (n == slots.size()) break;
    const float dx = b.apex[0] - eye[0], dy = b.apex[1] - eye[1], dz = b.apex[2] - eye[2];
    if (std::sqrt(dx * dx + dy * dy + dz * dz) < reach) slots[n++] = b;
  }
  return n;
}

void beams_phase(state::AppState& app) {
  namespace es = kvq_game::enhanced::settings;
  auto& scene = app.scene_state.scene;
  // Cleared first, so that every early return below leaves the scene without a beam block.
  scene.lighthouse.reset();
  const bool on = loop_state::race_scene(app) && es::level_of(app.enhancements, "E44") != 0 &&
                  es::level_of(app.enhancements, "E7") != 0;
  const float reach = beam_reach(es::level_of(app.enhancements, "E5"));
  if (!app.race.track_world) return;
  auto& world = *app.race.track_world;
  // The marks change only with the switch (or a new world, which starts unmarked).
  if (on != beam_meshes_marked(world)) mark_beam_meshes(world, on);
  // Comes after the marking, because switching off must still remove the marks.
  if (!on) return;
  // Main thread only; the list keeps its capacity from frame to frame.
  thread_local std::vector<Beam> sources;
  sources.clear();
  for (const auto& record : world.lighthouse_beams) {
    if (auto b = lantern_beam(world, record)) sources.push_back(*b);
  }
  kvq_renderer::scene::Lighthouse block;
  block.count = take_beam_slots(sources, app.scene_state.camera.eye, reach, block.beams);
  if (block.count == 0) return;
  block.extra_strength = haze::sky_darkness(scene.clear_colour);
  scene.lighthouse = block;
}

}  // namespace open_driftmoor::app::render_scene::beams
