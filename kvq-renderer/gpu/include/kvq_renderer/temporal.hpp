#pragma once

// The per-frame temporal record (jitter, phases, reset) and the per-item
// motion matching a temporal technique reads. Pure: no clock, no GPU.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "kvq_renderer/camera.hpp"
#include "kvq_renderer/scene.hpp"

namespace kvq_renderer::temporal {

// What "motion matrices" holds: two camera matrices, then the objects'.
inline constexpr std::size_t kCameraMatrices = 2;
inline constexpr std::size_t kMaxObjectMatrices = 8192;
// A move longer than this is a teleport: no streak across it.
inline constexpr double kMaxItemMove = 12.0;
inline constexpr std::uint8_t kNoMirrorYet = 2;

struct KeyedItem {
  std::uint32_t key = 0;
  std::array<float, 16> model{};
  std::uint32_t item = 0;  // index in the frame's items (current lists only)
};
struct UnkeyedItem {
  std::uint64_t identity = 0;  // mesh << 32 | material
  std::array<float, 16> model{};
  std::uint32_t item = 0;
};
// A key (draw id or identity) and its item, for ordering the lists.
struct OrderEntry {
  std::uint64_t key = 0;
  std::uint32_t item = 0;
};

// One frame's camera as the reset rule and the reprojection see it.
struct ViewRecord {
  camera::Camera camera{};
  float aspect = 0.0f;
  std::uint8_t mirror = kNoMirrorYet;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct TemporalState {
  std::uint8_t view = 0;
  std::uint32_t frame = 0;
  ViewRecord committed;  // mirror kNoMirrorYet: none yet
  ViewRecord current;
  std::vector<KeyedItem> previous_keyed;  // sorted by key
  std::vector<UnkeyedItem> previous_unkeyed;  // sorted by identity
  std::vector<KeyedItem> current_keyed;
  std::vector<UnkeyedItem> current_unkeyed;
  std::vector<std::uint8_t> used;  // scratch: previous items already paired
  std::vector<camera::Mat4> matrices;  // the frame's matrix list, uploaded from here
  std::vector<OrderEntry> keyed_order;  // scratch: the lists' keys in order
  std::vector<OrderEntry> unkeyed_order;
  std::vector<OrderEntry> order_scratch;
  bool cap_warned = false;
};

struct TemporalFrame {
  std::uint32_t index = 0;
  std::array<float, 2> jitter_px{};
  std::array<float, 2> jitter_clip{};
  std::uint32_t phase_count = 8;
  bool reset = false;
};

// 8 x (output / render)^2, truncated, at least 8.
std::uint32_t phase_count(std::uint32_t render_width, std::uint32_t output_width);
// Halton (2, 3) point i (i >= 1), each axis minus 0.5.
std::array<float, 2> halton_jitter(std::uint32_t i);

TemporalFrame begin_temporal_frame(TemporalState& state, const camera::Camera& camera, float aspect, bool mirror,
                                   std::uint32_t render_width, std::uint32_t render_height,
                                   std::uint32_t output_width);

// One id an item (0 unmoved, 1 rotation-only, else its matrix's index) and
// the matrix list; at most kMaxObjectMatrices object matrices, the rest keep 0.
void temporal_motion_ids(TemporalState& state, scene::DrawnItems items,
                         std::span<const std::uint8_t> rotation_only, const camera::Camera& camera, float aspect,
                         bool mirror, std::vector<camera::Mat4>& matrices, std::vector<std::uint32_t>& ids);

// The frame just drawn becomes the previous one.
void commit_temporal_frame(TemporalState& state);

// Forgets the previous frame: the next begin reports a reset.
inline void drop_previous_frame(TemporalState& state) {
  state.committed = ViewRecord{};
  state.previous_keyed.clear();
  state.previous_unkeyed.clear();
}

}  // namespace kvq_renderer::temporal
