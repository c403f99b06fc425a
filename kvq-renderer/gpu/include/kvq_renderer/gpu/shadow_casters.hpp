#pragma once

// The last step of every shadow-map pass: the frame's casters drawn into the
// open depth-only pass with the shadow pipelines, repeated state skipped.

#include <cstdint>
#include <span>

#include "kvq_platform/gpu.hpp"
#include "kvq_renderer/scene.hpp"

namespace kvq_renderer::gpu {
class Core;
}

namespace kvq_renderer::gpu::shadow_casters {

namespace layer = kvq_platform::gpu;

// What the draws record into; the real pass and a test's recorder implement it.
class ShadowPass {
 public:
  virtual ~ShadowPass() = default;
  virtual void set_pipeline(const layer::RenderPipeline& pipeline) = 0;
  virtual void set_bind_group(std::uint32_t group, const layer::BindGroup& group_handle) = 0;
  virtual void set_vertex_buffer(const layer::Buffer& buffer, std::uint64_t offset, std::uint64_t size) = 0;
  virtual void set_index_buffer(const layer::Buffer& buffer, std::uint64_t offset, std::uint64_t size) = 0;
  virtual void draw_indexed(std::uint32_t indices, std::uint32_t first_instance) = 0;
};

// A layer render pass behind the interface.
class LayerShadowPass final : public ShadowPass {
 public:
  explicit LayerShadowPass(layer::RenderPass& pass) : pass_(pass) {}
  void set_pipeline(const layer::RenderPipeline& pipeline) override { pass_.set_pipeline(pipeline); }
  void set_bind_group(std::uint32_t group, const layer::BindGroup& g) override { pass_.set_bind_group(group, g); }
  void set_vertex_buffer(const layer::Buffer& buffer, std::uint64_t offset, std::uint64_t size) override {
    pass_.set_vertex_buffer(0, buffer, offset, size);
  }
  void set_index_buffer(const layer::Buffer& buffer, std::uint64_t offset, std::uint64_t size) override {
    pass_.set_index_buffer_u32(buffer, offset, size);
  }
  void draw_indexed(std::uint32_t indices, std::uint32_t first_instance) override {
    pass_.draw_indexed(indices, 1, 0, 0, first_instance);
  }

 private:
  layer::RenderPass& pass_;
};

struct ShadowPipelines {
  layer::RenderPipeline opaque;  // "shadow opaque"
  layer::RenderPipeline cutout;  // "shadow cut-out"
};

// Records the casters (indices into `items`, in draw order). `solid_draws`
// holds one byte per item: 1 = an alpha-tested draw whose test cannot fail.
// An index, material, mesh or buffer range out of range stops the program.
void draw_shadow_casters(const Core& core, const ShadowPipelines& pipelines, ShadowPass& pass,
                         scene::DrawnItems items, std::span<const std::uint32_t> casters,
                         std::span<const std::uint8_t> solid_draws);

}  // namespace kvq_renderer::gpu::shadow_casters
