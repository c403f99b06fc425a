#pragma once

#include <array>
#include <cstdint>
#include <optional>

// What the game hands the renderer to draw: one draw of a mesh with its
// material and the per-item values the scene shader reads.
namespace kvq_renderer::scene {

using TextureId = std::uint32_t;
using MeshId = std::uint32_t;
using MaterialId = std::uint32_t;

// The sky-map layer of an item: three (enable, texture) pairs and its two
// coordinate planes.
struct SkyLayer {
  std::array<std::array<std::uint32_t, 2>, 3> sky_textures{};
  std::array<float, 4> plane_u{};
  std::array<float, 4> plane_v{};
  friend bool operator==(const SkyLayer&, const SkyLayer&) = default;
};

// Per-vertex layer light: ambient and diffuse colours and a direction.
struct LayerLight {
  std::array<float, 3> ambient{};
  std::array<float, 3> diffuse{};
  std::array<float, 3> direction{};
  friend bool operator==(const LayerLight&, const LayerLight&) = default;
};

// The car shadow projector's blob planes.
struct BlobPlanes {
  std::array<float, 4> plane_u{};
  std::array<float, 4> plane_v{};
  friend bool operator==(const BlobPlanes&, const BlobPlanes&) = default;
};

// One 3-D draw. A default item is the base every builder starts from:
// light (1, 1, 1, 1), flare_boost 1.0, alpha_ref 10, all else zero or absent.
struct DrawItem {
  std::array<float, 16> model{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::array<float, 2> uv_offset{};
  std::optional<SkyLayer> sky;  // absent: no sky-map layer
  MeshId mesh = 0;
  MaterialId material = 0;
  std::array<float, 4> light{1.0f, 1.0f, 1.0f, 1.0f};  // rgb and alpha multiplier
  std::int32_t depth_bias = 0;                          // steps of 2^-15
  float fog_w = 0.0f;                                   // own fog depth; 0 = view depth
  float flare_boost = 1.0f;                             // 0 or 1 = none
  float soft_fade = 0.0f;                               // metres, 0 = none
  float wetness = 0.0f;
  std::uint32_t draw_id = 0;  // 0 until assigned
  float dim_amount = 0.0f;
  std::optional<LayerLight> layer_light;
  std::optional<BlobPlanes> blob_planes;
  std::uint16_t flags = 0;
  std::uint8_t alpha_ref = 10;  // 0 = no alpha test
  std::uint8_t particle = 0;
  std::uint8_t headlit = 0;
  std::uint8_t head_decal_lit = 0;
  std::uint8_t blend_with_opaque = 0;
  std::uint8_t alpha_test = 0;
  std::uint8_t hide_in_mirror = 0;
  std::uint8_t sky_item = 0;
  std::uint8_t two_pass_choice = 0;
  std::uint8_t overlay = 0;
  std::uint8_t flip_winding = 0;
  std::uint8_t water_surface = 0;
  std::uint8_t shadow_only = 0;
  std::int8_t own_faces = 0;
  std::uint8_t near = 0;  // 1: a low-key (near) item
  // Material classes the track build marks; what they light is the renderer's.
  std::uint8_t class_a = 0;
  std::uint8_t class_b = 0;
  std::uint8_t water = 0;
  std::uint8_t off_view = 0;  // 1: collected from outside the view

  friend bool operator==(const DrawItem&, const DrawItem&) = default;
};

// A draw with its sort key, for the keyed submission.
struct KeyedDraw {
  std::uint32_t key = 0;
  DrawItem item;
  friend bool operator==(const KeyedDraw&, const KeyedDraw&) = default;
};

}  // namespace kvq_renderer::scene
