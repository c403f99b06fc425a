#pragma once

// Street and tunnel lamps read from what the track already shows: the flares
// whose names are lamp kinds, and the bulbs painted on the tunnel wall
// texture ttm1, merged into point lights (ENHANCEMENT E23).

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kvq_assets/track.hpp"
#include "kvq_base/geometry.hpp"
#include "kvq_formats/particle_dat.hpp"
#include "kvq_race/race/track.hpp"
#include "kvq_renderer/scene.hpp"
#include "kvq_world/world.hpp"

namespace kvq_game::lamps {

using Vec3 = kvq_base::geometry::Vec3;

// A flare of the track world placed in world space.
struct WorldFlare {
  std::uint64_t owner = 0;
  Vec3 position{};
  Vec3 direction{};
  std::uint32_t name = 0;
  world::lights::FlareEntry stored;  // the flare as the world keeps it
};

struct LampHead {
  Vec3 position{};
  Vec3 colour{};
  float height = 0.0f;  // above the road, 2.5 … 20
  std::uint8_t covered = 0;
  std::uint8_t tunnel_kind = 0;
  std::uint8_t painted = 0;
};

struct PaintedBulb {
  std::uint64_t slice = 0;
  Vec3 position{};  // moved 0.3 toward the slice
  std::uint8_t side = 0;
  float height = 0.0f;
};

struct StreetLamp {
  Vec3 position{};
  Vec3 colour{};
  float height = 0.0f;
  float radius = 0.0f;
  std::uint8_t heads = 0;
  std::uint8_t covered = 0;
  std::uint8_t tunnel_kind = 0;
  std::uint8_t painted = 0;
  friend bool operator==(const StreetLamp&, const StreetLamp&) = default;
};

enum class LampKind : std::uint8_t { Street, Tunnel };

// Four-character names as little-endian words of their bytes in storage order.
constexpr std::uint32_t name_code(const char (&c)[5]) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(c[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(c[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(c[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(c[3])) << 24;
}

std::optional<LampKind> lamp_kind(std::uint32_t name);

// The world's own flares (those of an animated instance placed by it), then
// the flares of props placed by their draws.
std::vector<WorldFlare> collect_world_flares(const world::TrackWorld& world);

std::vector<StreetLamp> merge_lamp_heads(std::vector<LampHead> heads);

// World positions of the bulbs painted on ttm1 strips, no two within 0.5.
std::vector<Vec3> find_painted_tunnel_lamps(const kvq_assets::track::TrackAssets& track);

struct LampSources {
  std::span<const kvq_formats::particle_dat::FlareRecord> flare_definitions;
  const kvq_assets::track::TrackAssets* track = nullptr;  // its geometry file
  std::span<const kvq_renderer::scene::CoverBox> cover_boxes;
  const world::TrackWorld* world = nullptr;
  const race::RaceTrack* race_track = nullptr;
};

std::vector<StreetLamp> place_street_lamps(const LampSources& sources);

// Whether the geometry file lists a lit material (0x8002, 0x8003, 0x8011).
bool crp_night_materials(const kvq_assets::track::TrackAssets& track);

}  // namespace kvq_game::lamps
