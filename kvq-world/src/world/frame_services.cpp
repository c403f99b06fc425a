/*
 * Small helpers for the track world: they scroll animated textures, look up the surface overhead
 * and time the blinking of police lights. Scrolling has two stages: the draw items whose material
 * has a texture animation are gathered into world.scroll_cache, and each new time value then
 * writes uv offsets through those entries. Entries hold indices, not pointers, and are resolved
 * again at each use, so a list that shrank costs a skipped entry. The other two functions keep no
 * state.
 */
#include "kvq_world/world/frame_services.hpp"

#include <cmath>

#include "kvq_base/numeric.hpp"
#include "kvq_base/panic.hpp"

namespace kvq_game::world::frame_services {

namespace {

void rebuild_scroll_entries(TrackWorld& world) {
  ScrollCache& cache = world.scroll_cache;
  cache.entries.clear();
  const auto& anims = world.texture_animations;
  for (std::size_t i = 0; i < world.prop_items.size(); ++i) {
    const auto a = anims.find(world.prop_items[i].material);
    if (a == anims.end()) continue;
    ScrollEntry e;
    e.prop = i;
    e.mode = a->second.mode;
    e.speed = a->second.speed;
    cache.entries.push_back(e);
  }
  for (std::size_t s = 0; s < world.sections.size(); ++s) {
    const auto& variants = world.sections[s].variants;
    for (std::size_t v = 0; v < variants.size(); ++v) {
      for (std::size_t k = 0; k < variants[v].items.size(); ++k) {
        const auto a = anims.find(variants[v].items[k].material);
        if (a == anims.end()) continue;
        ScrollEntry e;
        e.in_section = true;
        e.section_item = {s, v, k};
        e.mode = a->second.mode;
        e.speed = a->second.speed;
        cache.entries.push_back(e);
      }
    }
  }
  cache.valid = 1;
  cache.prop_count = world.prop_items.size();
  cache.section_count = world.sections.size();
  cache.time_valid = 0;
}

// The item an entry names, or none when the lists changed under it.
kvq_renderer::scene::DrawItem* entry_item(TrackWorld& world, const ScrollEntry& e) {
  if (!e.in_section) return e.prop < world.prop_items.size() ? &world.prop_items[e.prop] : nullptr;
  const auto [s, v, k] = e.section_item;
  if (s >= world.sections.size()) return nullptr;
  auto& variants = world.sections[s].variants;
  if (v >= variants.size() || k >= variants[v].items.size()) return nullptr;
  return &variants[v].items[k];
}

}  // namespace

void animate_texture_scroll(TrackWorld& world, std::uint32_t time) {
  ScrollCache& cache = world.scroll_cache;
  const auto t = static_cast<float>(time);
  // A repeated call with an unchanged time returns here without touching any item.
  if (world.texture_animations.empty() || (cache.time_valid != 0 && cache.last_time == t)) return;
  // Only the list sizes are compared, so a change of material that keeps both sizes is seen only
  // once valid is set to 0.
  if (cache.valid == 0 || cache.prop_count != world.prop_items.size() ||
      cache.section_count != world.sections.size()) {
    rebuild_scroll_entries(world);
  }
  for (const ScrollEntry& e : cache.entries) {
    auto* item = entry_item(world, e);
    if (!item) continue;
    const float x = static_cast<float>(e.speed) * t;
    float u = 0, v = 0;
    if (e.mode == 0) {
      const float y = x * 0.0001f;
      // Keeping only the fraction wraps v: speed 3 at time 5000 gives y = 1.5 and v = 0.5, and y =
      // -0.25 gives 0.75.
      v = y - std::floor(y);
    } else if (e.mode == 2) {
      // One full swing takes x = 5000, and u stays within 0.06 of zero. Other modes leave both
      // offsets at zero.
      u = 0.06f * std::sin(x * 0.0002f * 6.2831855f);
    }
    item->uv_offset = {u, v};
  }
  cache.time_valid = 1;
  cache.last_time = t;
}

std::uint16_t surface_above(const TrackWorld& world, float x, float y, float z) {
  // The ray starts 3.5 above the point, so a surface nearer than that is not found.
  const auto hit = kvq_physics::collision::raycast_collision_grid(world.collision_grid, {x, y + 3.5f, z}, {0, 1, 0}, 200.0f);
  return hit.hit != 0 ? static_cast<std::uint16_t>(hit.word) : std::uint16_t{0};
}

PoliceLight police_light_lit(const PoliceLightInput& input, std::uint64_t index) {
  if (index >= input.values.size()) kvq_base::panic("police light index past the cops");
  if (input.tick < 16) return {true, 1};
  const bool fast = kvq_base::saturating_cast<std::int32_t>(input.values[static_cast<std::size_t>(index)]) < 240;
  // The step rises every 2 ticks and the light is lit when its low three bits are 7. Forcing bit 2
  // on lets 3 pass as well, which halves the period from 8 steps to 4: with index and phase 0,
  // step 11 (tick 22) lights a fast one only, step 15 (tick 30) both.
  auto s = static_cast<std::uint32_t>(index + input.tick / 2 + input.phase);
  if (fast) s |= 4;
  return {(s & 7) == 7, fast ? 4u : 8u};
}

}  // namespace kvq_game::world::frame_services
