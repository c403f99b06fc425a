#pragma once

// The post passes' pipeline tables: each pass record keeps the variants it
// has needed, built on first need and kept for the core's life; and the
// pipelines built here (ambient occlusion apply, eye measure with bloom,
// depth of field, motion blur with its shader).

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kvq_platform/gpu.hpp"
#include "kvq_renderer/gfx/toolkit.hpp"

namespace kvq_renderer::gfx {

// Keys pack their fields into one number for the hash; equality is by field.
struct KeyHash {
  template <class K>
  std::size_t operator()(const K& key) const noexcept {
    return std::hash<std::uint64_t>{}(key.packed());
  }
};

template <class Key, class Value>
struct PipelineTable {
  std::unordered_map<Key, Value, KeyHash> entries;
};

// The stored value of the key, built from `build()` on first need; entries
// are never replaced.
template <class Key, class Value, class Build>
const Value& pipeline_for(PipelineTable<Key, Value>& table, const Key& key, Build&& build) {
  if (const auto found = table.entries.find(key); found != table.entries.end()) return found->second;
  table.entries.reserve(table.entries.size() + 1);
  return table.entries.emplace(key, std::forward<Build>(build)()).first->second;
}

// Light shafts and lighthouse beams.
struct DepthSamplesKey {
  DepthKind depth = DepthKind::Single;
  std::uint32_t samples = 1;
  std::uint64_t packed() const noexcept { return (std::uint64_t{static_cast<std::uint8_t>(depth)} << 32) | samples; }
  friend bool operator==(const DepthSamplesKey&, const DepthSamplesKey&) = default;
};

struct HazeKey {
  std::uint32_t samples = 1;
  DepthKind depth = DepthKind::Single;
  std::uint32_t steps = 0;
  std::uint64_t packed() const noexcept {
    return (std::uint64_t{samples} << 40) ^ (std::uint64_t{static_cast<std::uint8_t>(depth)} << 32) ^ steps;
  }
  friend bool operator==(const HazeKey&, const HazeKey&) = default;
};

struct AoApplyKey {
  layer::TextureFormat format = layer::TextureFormat::Rgba8Unorm;
  std::uint32_t samples = 1;
  std::uint64_t packed() const noexcept {
    return (std::uint64_t{static_cast<std::uint8_t>(format)} << 32) | samples;
  }
  friend bool operator==(const AoApplyKey&, const AoApplyKey&) = default;
};

// The coat prefilter: its target's format.
struct FormatKey {
  layer::TextureFormat format = layer::TextureFormat::Rgba8Unorm;
  std::uint64_t packed() const noexcept { return static_cast<std::uint8_t>(format); }
  friend bool operator==(const FormatKey&, const FormatKey&) = default;
};

struct EyeMeasureKey {
  std::uint8_t bloom_level = 0;
  bool dirt = false;
  std::uint64_t packed() const noexcept { return (std::uint64_t{bloom_level} << 1) | (dirt ? 1u : 0u); }
  friend bool operator==(const EyeMeasureKey&, const EyeMeasureKey&) = default;
};

// Depth of field and motion blur: whether the depth is multisampled.
struct DepthFlagKey {
  std::uint8_t multisampled = 0;
  std::uint64_t packed() const noexcept { return multisampled; }
  friend bool operator==(const DepthFlagKey&, const DepthFlagKey&) = default;
};

struct BloomKey {
  std::uint8_t level = 0;
  std::uint64_t packed() const noexcept { return level; }
  friend bool operator==(const BloomKey&, const BloomKey&) = default;
};

using ShaftsTable = PipelineTable<DepthSamplesKey, RaysCompositePipelines>;
using HazeTable = PipelineTable<HazeKey, RaysCompositePipelines>;
using AoApplyTable = PipelineTable<AoApplyKey, layer::RenderPipeline>;
using EyeMeasureTable = PipelineTable<EyeMeasureKey, layer::RenderPipeline>;
using DofTable = PipelineTable<DepthFlagKey, layer::RenderPipeline>;
using MotionBlurTable = PipelineTable<DepthFlagKey, layer::RenderPipeline>;
// The beam and bloom tables take their passes' own value types.

// The bind group layouts of a pass's groups 0 to 2.
using ThreeLayouts = std::array<layer::BindGroupLayout, 3>;

// "fs_apply_ms" from two samples on, else "fs_apply_1".
std::string_view ao_apply_entry(std::uint32_t samples) noexcept;
// The apply pipeline: multiplies the scene colour by the occlusion, alpha kept.
layer::RenderPipeline build_ao_apply_pipeline(const layer::Device& device, const layer::ShaderModule& module,
                                              const layer::BindGroupLayout& layout_1,
                                              const layer::BindGroupLayout& layout_ms, bool multisampled,
                                              layer::TextureFormat format, std::uint32_t samples);

// The bloom strength of a level: 0, 0.25, then the single-precision 0.4.
double bloom_intensity(std::uint8_t level) noexcept;
std::vector<layer::PipelineConstant> eye_measure_bloom_constants(std::uint8_t bloom_level, bool dirt);
// From the eye measure text with its bloom part switched on.
layer::RenderPipeline build_eye_measure_bloom_pipeline(const layer::Device& device, std::string_view text,
                                                       const ThreeLayouts& layouts, std::uint8_t bloom_level,
                                                       bool dirt);

// From the depth-of-field text for the depth flag.
layer::RenderPipeline build_dof_pipeline(const layer::Device& device, std::string_view text,
                                         const ThreeLayouts& layouts);

// The motion blur shader for single-sample or multisampled depth; its
// uniform `U` is 112 bytes.
inline constexpr std::uint64_t kMotionBlurUniformBytes = 112;
std::string motion_blur_wgsl(bool multisampled_depth);
layer::RenderPipeline build_motion_blur_pipeline(const layer::Device& device, bool multisampled_depth,
                                                 const ThreeLayouts& layouts);

}  // namespace kvq_renderer::gfx
