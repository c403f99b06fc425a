#pragma once

// Which light casts this frame's sun shadow, and in which mode.

#include <array>
#include <cstdint>

#include "kvq_base/geometry.hpp"
#include "kvq_renderer/front.hpp"
#include "kvq_renderer/scene.hpp"

namespace kvq_renderer::gpu::csm::mode {

using Vec3 = kvq_base::geometry::Vec3;

// Indices of the enhancement levels the shadows read.
inline constexpr std::size_t kE9Index = 8;    // sun shadows
inline constexpr std::size_t kE15Index = 13;  // headlights
inline constexpr std::size_t kE16Index = 12;  // car ambient probe
inline constexpr std::size_t kE23Index = 20;  // street lamps
inline constexpr std::size_t kE43Index = 39;  // contact shadow
inline constexpr std::size_t kE47Index = 41;  // lamp shadows
inline constexpr std::size_t kE50Index = 44;  // moon shadow
inline constexpr std::size_t kE51Index = 45;  // car shadow on dark roads

enum class ShadowMode : std::uint8_t { Focus = 0, Sun = 1, CarsOnly = 2, Moon = 3 };

// The front end's single soft shadow box.
struct FocusData {
  Vec3 centre{};
  float radius = 0.0f;
  float soft_radius = 0.0f;  // m
  float strength = 0.0f;
  float core_radius = 0.0f;  // m
  float penumbra = 0.0f;
  float blob_fade = 0.0f;
};

struct ShadowSource {
  std::uint32_t kind = scene::kLightAbsent;  // 2: no source
  Vec3 dir{};                                // the way the light travels
  std::uint8_t reaches = 0;
  ShadowMode mode = ShadowMode::Sun;
  std::uint8_t level = 0;
  std::uint32_t sun_kind = 0;
  std::array<float, 2> limits{};  // CarsOnly with an odd kind: radius, height (m)
  FocusData focus;
};

ShadowSource pick_shadow_source(const scene::SunSources& sources, const front::LevelBytes& levels);

}  // namespace kvq_renderer::gpu::csm::mode
