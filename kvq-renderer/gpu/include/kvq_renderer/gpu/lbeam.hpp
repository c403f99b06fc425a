#pragma once

// Lighthouse beams as soft light in the air: a Gaussian cone round each
// beam's axis marched along the view ray, hidden by the raw scene depth,
// blended over the HDR scene inside the screen box of the beams.

#include <array>
#include <cstdint>
#include <optional>

#include "kvq_platform/gpu.hpp"
#include "kvq_renderer/gfx/tables.hpp"
#include "kvq_renderer/gfx/toolkit.hpp"
#include "kvq_renderer/gpu/belt.hpp"

namespace kvq_renderer::gpu::lbeam {

namespace layer = kvq_platform::gpu;

inline constexpr std::uint64_t kUniformBytes = 208;
inline constexpr std::uint8_t kMaxBeams = 2;
using Block = std::array<float, 52>;

struct BeamRecord {
  std::array<float, 3> apex{};
  std::array<float, 3> axis{};  // unit
  float length = 0.0f;
  float s0 = 0.0f;  // Gaussian width at the apex
  float k = 0.0f;   // width growth per metre along the axis
};

struct BeamFrame {
  std::array<float, 16> inv_vp{};  // column-major
  std::array<BeamRecord, 2> beams{};
  float dusk = 0.0f;
  std::uint8_t count = 0;  // above two counts as two
  float near = 0.0f;
  float far = 0.0f;
  std::array<float, 3> eye{};
  std::array<float, 3> forward{};
};

Block beam_block(const BeamFrame& f) noexcept;

struct Scissor {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const Scissor&, const Scissor&) = default;
};
// None: draw the whole screen (a box corner near or behind the eye); an
// empty rectangle: nothing to draw.
std::optional<Scissor> beam_scissor(const BeamFrame& f, const std::array<float, 16>& view_proj, std::uint32_t width,
                                    std::uint32_t height) noexcept;

struct BeamPipeline {
  layer::RenderPipeline pipeline;
  layer::BindGroupLayout layout;  // "lbeam"
};

struct LbeamResources {
  gfx::CachedUniform uniform;  // "lbeam"
  layer::Device device;
  gfx::PipelineTable<gfx::DepthSamplesKey, BeamPipeline> pipelines;
  layer::TextureFormat format = layer::TextureFormat::Rgba16Float;
  gfx::KeyedValue<gfx::ViewKey, layer::BindGroup> group;
  std::uint32_t draws = 0;  // beam draws recorded (tests)
};

LbeamResources create_lbeam_resources(const layer::Device& device, layer::TextureFormat format);
BeamPipeline lbeam_pipelines(const layer::Device& device, layer::TextureFormat format, gfx::DepthKind kind,
                                      std::uint32_t samples);

// One pass "lighthouse beam"; it loads, stores and resolves even with nothing to draw.
void lighthouse_beam_pass(LbeamResources& res, belt::StagingBelt& belt, layer::CommandEncoder& encoder,
                          const BeamFrame& frame, const gfx::PassTarget& target, std::uint32_t width,
                          std::uint32_t height);

}  // namespace kvq_renderer::gpu::lbeam
