#pragma once

// CARSH-FADE: how much of each near car's own sun shadow is drawn, measured
// once a frame over the finished sun map and eased in time: a car standing
// with the ground round it in a gorge's shade loses its shadow smoothly, a
// car under a single tree keeps it.

#include <array>
#include <cstdint>
#include <span>

#include "kvq_platform/gpu.hpp"
#include "kvq_renderer/gfx/toolkit.hpp"
#include "kvq_renderer/gpu/belt.hpp"
#include "kvq_renderer/gpu/scene_passes.hpp"

namespace kvq_renderer::gpu::carsun {

namespace layer = kvq_platform::gpu;

inline constexpr std::size_t kMaxCars = 16;
inline constexpr std::size_t kKeys = 256;
inline constexpr std::uint64_t kParamsBytes = 1408;
inline constexpr std::uint64_t kStateBytes = 1024;
inline constexpr std::uint64_t kOutBytes = 64;
inline constexpr double kEaseSeconds = 0.17;
inline constexpr float kNewCarMetres = 20.0f;

// A car seen in a frame, by key.
struct Seen {
  float seen = 0.0f;
  std::array<float, 3> road_point{};
};
using KeyTable = std::array<Seen, kKeys>;

struct CarSun {
  layer::ShaderModule module;
  layer::BindGroupLayout layout;
  layer::PipelineLayout pipeline_layout;
  layer::ComputePipeline pipeline;  // "car_sun"
  layer::Buffer params;             // "car sun params"
  layer::Buffer state;              // "car sun state": 256 eased shares by key
  layer::Buffer out;                // "car sun out": 16 shares, in measured order
  gfx::KeyedValue<layer::TextureView, layer::BindGroup> group;
  double last_clock = 0.0;
  bool has_clock = false;
  std::array<KeyTable, 2> tables{};  // [current]: this frame's
  std::uint8_t current = 0;
};

// The frame's sun-shadow context for the CPU step.
struct FrameContext {
  const scene_passes::CarSunInput* input = nullptr;
  belt::StagingBelt* belt = nullptr;
  layer::CommandEncoder* encoder = nullptr;
};

CarSun create_car_sun(const layer::Device& device);

// The 1408-byte parameter block into `params` (exactly that size) and one
// sphere (body centre, radius) a car; returns the number of cars measured.
// Nothing is written for an empty car list, but the key tables still swap.
std::uint32_t fill_car_sun_params(CarSun& sun, const scene_passes::CarSunInput& in, std::span<std::uint8_t> params,
                                  std::span<std::array<float, 4>, kMaxCars> spheres);

// The same, the block written through the belt into "car sun params".
std::uint32_t car_sun_params(CarSun& sun, const FrameContext& frame, std::span<std::array<float, 4>, kMaxCars> spheres);

// One workgroup a car over the shadow map, and the 16 shares copied into
// the destination buffer at the offset.
void run_car_sun(CarSun& sun, const layer::Device& device, layer::CommandEncoder& encoder, std::uint32_t cars,
                 const layer::TextureView& shadow, const layer::Sampler& compare, const layer::Buffer& destination,
                 std::uint64_t offset);

}  // namespace kvq_renderer::gpu::carsun
