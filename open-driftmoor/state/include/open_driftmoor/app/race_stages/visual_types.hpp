#pragma once

// The race's effect resources that belong to no track, car or HUD: the
// effect image slots, the dynamic-mesh pools the scene rewrites each frame,
// the lens-flare data, the view distance, and the particle and weather
// resources. Every launch replaces them.

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kvq_formats/particle_dat.hpp"
#include "kvq_renderer/front.hpp"

namespace open_driftmoor::app::race_stages::visuals {

using kvq_renderer::front::MaterialId;
using kvq_renderer::front::MeshId;
using kvq_renderer::front::TextureId;

// One loaded effect image; mesh and material mean nothing unless present.
struct EffectSlot {
  std::uint32_t present = 0;
  MeshId mesh = 0;
  MaterialId material = 0;
  friend bool operator==(const EffectSlot&, const EffectSlot&) = default;
};

struct FlareTexture {
  MeshId mesh = 0;
  MaterialId material = 0;
  friend bool operator==(const FlareTexture&, const FlareTexture&) = default;
};

struct LensFlareState {
  std::vector<kvq_formats::particle_dat::FlareRecord> records;
  std::map<std::string, FlareTexture> textures;            // the blended flare material
  std::map<std::string, FlareTexture> textures_unblended;  // the same names
  std::map<std::string, FlareTexture> sun_textures;        // names a "suna" record uses
  std::array<float, 14> positions{};                       // along the flare line
  bool enabled = false;
  // Filled by the race scene's flare drawing.
  std::array<std::int64_t, 2> readback_ids{-1, -1};
  std::array<std::uint8_t, 4> sun_block_markers{};
  bool sun_block_stored = false;
  // The sun's occlusion exchange: the reference texels once held, the last
  // test's matches and the instants (monotonic clock) of the requests.
  std::uint32_t block_state = 0;  // 1 once a reference is held
  std::array<std::uint32_t, 16> reference_texels{};
  std::uint8_t matches = 0;
  std::optional<std::chrono::nanoseconds> last_reference_request;
  std::optional<std::chrono::nanoseconds> last_test_request;
  // Two caches of the flare drawing, rebuilt for each race.
  std::optional<std::vector<std::uint8_t>> sun_block;
  std::shared_ptr<const void> shared_block;
};

// Level 0..3 and its factor (0.5, 0.67, 0.83, 1.0).
struct ViewDistance {
  std::uint32_t level = 3;
  float factor = 1.0f;
};

struct RaceVisuals {
  EffectSlot skdp, shad, carg, spik, glnt, blur, splt;
  EffectSlot plain;  // present and the material only
  std::vector<MeshId> strip_pool;     // 32 of 18 vertices
  std::vector<MeshId> blur_pool;      // 64 quads
  std::vector<MeshId> skidmark_pool;  // 160 of 192 vertices
  std::vector<MeshId> batch_pool;     // 8 of 240 vertices
  std::array<MaterialId, 3> batch_materials{};  // blends 0, 1, 2
  LensFlareState lens_flare;
  ViewDistance view_distance;
  std::vector<kvq_formats::particle_dat::ParticleRecord> particle_records;
  std::vector<kvq_formats::particle_dat::ParticleRecord> carpart_records;
  std::map<std::pair<std::string, std::uint32_t>, FlareTexture> particle_textures;  // (name, blend)
  std::array<EffectSlot, 2> weather_slots{};  // snow, rain
  bool particle_systems_built = false;        // the race tick builds them from the records
  // What this launch made, released before the next launch makes its own.
  std::vector<TextureId> owned_textures;
  std::vector<MeshId> owned_meshes;
  std::vector<MaterialId> owned_materials;
  // The weather slots' own, kept with the slots when a launch finds no particle.fsh.
  std::vector<TextureId> weather_textures;
  std::vector<MeshId> weather_meshes;
  std::vector<MaterialId> weather_materials;
};

}  // namespace open_driftmoor::app::race_stages::visuals
