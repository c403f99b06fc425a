#pragma once

// The building blocks of the frame's post passes: one-slot bind group caches
// keyed by resource identity, images that follow the frame size, uniforms
// written only when their bytes change, fullscreen pipelines and their
// one-triangle passes.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kvq_base/panic.hpp"
#include "kvq_platform/gpu.hpp"
#include "kvq_renderer/gpu/base.hpp"
#include "kvq_renderer/gpu/belt.hpp"

namespace kvq_renderer::gfx {

namespace layer = kvq_platform::gpu;

// Two handles are the same resource when they name one object of the layer:
// a copied handle shares its object, so identity is the object's address.
template <class H>
bool same_resource(const H& a, const H& b) noexcept {
  return a.raw() == b.raw();
}
template <class H>
bool same_resource(const std::optional<H>& a, const std::optional<H>& b) noexcept {
  if (a.has_value() != b.has_value()) return false;
  return !a || same_resource(*a, *b);
}

// A buffer in a key: held (so the buffer lives while keyed), compared by identity.
struct KeyedBuffer {
  layer::Buffer buffer;
  friend bool operator==(const KeyedBuffer& a, const KeyedBuffer& b) noexcept {
    return same_resource(a.buffer, b.buffer);
  }
};

// The least recently used of a few entries makes room for a new one.
// The views a frame draws (the main view and the mirror at their two sizes)
// each keep theirs: with one entry they would be made again twice a frame.
template <std::size_t N>
class RecentSlots {
 public:
  void touch(std::size_t i) noexcept { used_[i] = ++clock_; }
  std::size_t oldest() const noexcept {
    std::size_t at = 0;
    for (std::size_t i = 1; i < N; ++i) {
      if (used_[i] < used_[at]) at = i;
    }
    return at;
  }

 private:
  std::array<std::uint64_t, N> used_{};
  std::uint64_t clock_ = 0;
};

inline constexpr std::size_t kKeptViews = 4;

// The values built for the last few keys, each built again only when its
// key has dropped out. Keys compare their handles by identity (the layer's
// handles do) and their plain values by value.
template <class Key, class Value>
class KeyedValue {
 public:
  template <class Build>
  const Value& get_or_build(Key key, Build&& build) {
    for (std::size_t i = 0; i < kKeptViews; ++i) {
      if (entries_[i] && entries_[i]->first == key) {
        recent_.touch(i);
        last_ = i;
        return entries_[i]->second;
      }
    }
    Value value = std::forward<Build>(build)();
    const std::size_t at = recent_.oldest();
    entries_[at].reset();
    entries_[at].emplace(std::move(key), std::move(value));
    if (!entries_[at]) kvq_base::panic("keyed value");
    recent_.touch(at);
    last_ = at;
    return entries_[at]->second;
  }
  bool empty() const noexcept {
    for (const auto& e : entries_) {
      if (e) return false;
    }
    return true;
  }
  // The value the last call gave; none before the first.
  const Value* last() const noexcept { return last_ < kKeptViews && entries_[last_] ? &entries_[last_]->second : nullptr; }

 private:
  std::array<std::optional<std::pair<Key, Value>>, kKeptViews> entries_;
  RecentSlots<kKeptViews> recent_;
  std::size_t last_ = kKeptViews;
};

// How a pass reads the scene depth, and the group-0 binding of its view.
enum class DepthKind : std::uint8_t { Single = 0, Multisampled = 1, Soft = 2 };
constexpr std::uint32_t depth_binding(DepthKind kind) noexcept {
  return kind == DepthKind::Single ? 1u : kind == DepthKind::Multisampled ? 0u : 5u;
}

// What the scene draw hands a composite pass.
struct PassTarget {
  std::optional<layer::TextureView> resolve;  // single-sample colour
  layer::TextureView depth;
  layer::TextureView colour;  // multisampled from two samples on
  std::uint32_t samples = 1;
  DepthKind depth_kind = DepthKind::Single;
  std::uint8_t keep_samples = 0;
};

// An image at a share of the frame size, keyed by the full size.
struct PostTarget {
  std::uint32_t width = 0;  // the full size it was made for
  std::uint32_t height = 0;
  layer::Texture texture;
  layer::TextureView view;
};
// A pass's images by the full size they were made for (the last few sizes,
// as `KeyedValue`); reading it gives the one used last.
class PostTargetSlot {
 public:
  bool has_value() const noexcept { return targets_.last() != nullptr; }
  explicit operator bool() const noexcept { return has_value(); }
  const PostTarget& operator*() const { return *targets_.last(); }
  const PostTarget* operator->() const { return targets_.last(); }
  template <class Make>
  const PostTarget& get_or_make(std::uint32_t width, std::uint32_t height, Make&& make) {
    return targets_.get_or_build(Size{width, height}, std::forward<Make>(make));
  }

 private:
  struct Size {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const Size&, const Size&) = default;
  };
  KeyedValue<Size, PostTarget> targets_;
};

const PostTarget& ensure_post_target(PostTargetSlot& slot, const layer::Device& device, std::string_view label,
                                     std::uint32_t width, std::uint32_t height, std::uint32_t divisor,
                                     layer::TextureFormat format);

// An image with a bind group of its view (0) and a sampler (1).
struct RenderTarget {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  layer::Texture texture;
  layer::TextureView view;
  layer::BindGroup bind_group;
};
using RenderTargetSlot = std::optional<RenderTarget>;

// A single-sample, single-mip 2D texture, and its description.
layer::TextureDesc texture_desc(std::string_view label, std::uint32_t width, std::uint32_t height,
                                layer::TextureFormat format, std::uint64_t usage);
layer::Texture create_texture(const layer::Device& device, std::string_view label, std::uint32_t width,
                              std::uint32_t height, layer::TextureFormat format, std::uint64_t usage);

RenderTarget create_render_target(const layer::Device& device, std::string_view label,
                                  const layer::BindGroupLayout& layout, const layer::Sampler& sampler,
                                  std::uint32_t width, std::uint32_t height, layer::TextureFormat format,
                                  std::uint64_t usage);
// The held target while its size is unchanged (format and usage not compared).
const RenderTarget& ensure_render_target(RenderTargetSlot& slot, const layer::Device& device, std::string_view label,
                                         const layer::BindGroupLayout& layout, const layer::Sampler& sampler,
                                         std::uint32_t width, std::uint32_t height, layer::TextureFormat format,
                                         std::uint64_t usage);

// One group of a view at binding 0, against the layout of the index (0
// single-sample, 1 multisampled depth).
struct ViewKey {
  layer::TextureView view;
  std::uint8_t index = 0;
  friend bool operator==(const ViewKey&, const ViewKey&) = default;
};
struct ViewBindGroup {
  std::string label;
  std::array<layer::BindGroupLayout, 2> layouts;
  KeyedValue<ViewKey, layer::BindGroup> slot;
};
const layer::BindGroup& view_bind_group(ViewBindGroup& group, const layer::Device& device,
                                        const layer::TextureView& view, std::uint8_t index);
// The groups of a depth view read in a fragment stage, both layouts made.
ViewBindGroup depth_view_group(const layer::Device& device, std::string label);

// A pass uniform and the bytes last written to it.
struct CachedUniform {
  layer::Buffer buffer;
  bool written = false;
  std::vector<std::uint8_t> last;
};

// The bytes into the buffer at offset 0 through the belt, seen by every pass
// recorded after this in the encoder.
void write_uniform_buffer(gpu::belt::StagingBelt& belt, layer::CommandEncoder& encoder, const layer::Buffer& buffer,
                          std::span<const std::uint8_t> bytes);
// The same when the bytes differ from the last written (or none were); true
// when a copy was recorded.
bool write_if_changed(CachedUniform& uniform, gpu::belt::StagingBelt& belt, layer::CommandEncoder& encoder,
                      std::span<const std::uint8_t> bytes);
// The same for a block of floats, its bytes as they are.
template <std::size_t N>
bool write_if_changed(CachedUniform& uniform, gpu::belt::StagingBelt& belt, layer::CommandEncoder& encoder,
                      const std::array<float, N>& block) {
  return write_if_changed(uniform, belt, encoder,
                          std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(block.data()),
                                                        sizeof(block)));
}

using gpu::base::make_pipeline_layout;

// The vertex stage of a fullscreen pass: one triangle over the target, `vs`
// handing the fragment its uv (0, 0 at the top left).
inline constexpr std::string_view kFullscreenVertexWgsl = R"(
struct VsOut {
  @builtin(position) pos: vec4<f32>,
  @location(0) uv: vec2<f32>,
};

@vertex
fn vs(@builtin(vertex_index) i: u32) -> VsOut {
  let a = vec2<f32>(f32((i << 1u) & 2u), f32(i & 2u));
  var o: VsOut;
  o.pos = vec4<f32>(a * 2.0 - 1.0, 0.0, 1.0);
  o.uv = vec2<f32>(a.x, 1.0 - a.y);
  return o;
}
)";

layer::RenderPipeline make_fullscreen_pipeline(const layer::Device& device, const layer::ShaderModule& module,
                                               std::string_view label, std::string_view fragment_entry,
                                               const layer::BindGroupLayout& layout, layer::TextureFormat format,
                                               const std::optional<layer::BlendState>& blend, std::uint32_t samples,
                                               std::uint32_t write_mask);
// The same over several groups, with override constants.
layer::RenderPipeline make_fullscreen_pipeline(const layer::Device& device, const layer::ShaderModule& module,
                                               std::string_view label, std::string_view fragment_entry,
                                               std::span<const layer::BindGroupLayout> layouts,
                                               layer::TextureFormat format,
                                               const std::optional<layer::BlendState>& blend, std::uint32_t samples,
                                               std::uint32_t write_mask, std::vector<layer::PipelineConstant> constants);

struct RaysCompositePipelines {
  layer::RenderPipeline rays;
  layer::BindGroupLayout rays_layout;
  layer::RenderPipeline composite;
  layer::BindGroupLayout composite_layout;
};

// "<name> rays" (entry "fs", Rgba16Float) and "<name> composite" (entry
// "fs_comp", additive into the scene colour, alpha kept).
RaysCompositePipelines make_rays_composite_pipelines(const layer::Device& device, const layer::ShaderModule& module,
                                                     std::string_view name, const layer::BindGroupLayout& rays_layout,
                                                     const layer::BindGroupLayout& composite_layout,
                                                     layer::TextureFormat format, std::uint32_t samples);

struct RaysCompositeLabels {
  std::string_view rays_pass;
  std::string_view rays_scope;
  std::string_view composite_pass;
  std::string_view composite_scope;
};

// One fullscreen triangle into the view; `clear` absent loads the old contents.
void draw_fullscreen(layer::CommandEncoder& encoder, std::string_view pass_label, std::string_view scope,
                     const layer::TextureView& target, const std::optional<layer::Colour>& clear,
                     const layer::RenderPipeline& pipeline, std::span<const layer::BindGroup> groups);
void draw_fullscreen_in_pass(layer::RenderPass& pass, const layer::RenderPipeline& pipeline,
                             std::span<const layer::BindGroup> groups);

// The composite pass's attachment on the scene colour: loaded, resolved when
// the target has a resolve view, its samples discarded unless kept.
layer::ColourAttachment composite_attachment(const PassTarget& target);

void draw_rays_and_composite(const RaysCompositePipelines& pipelines, layer::CommandEncoder& encoder,
                             const RaysCompositeLabels& labels, const layer::TextureView& rays_view,
                             const PassTarget& target, const layer::BindGroup& rays_group,
                             const layer::BindGroup& composite_group);

// "ao": 0 the uniform buffer, 1 the depth view, then the extra entries.
struct AoBindBase {
  layer::Buffer uniform;
  layer::TextureView depth;
  layer::Device device;
};
layer::BindGroup make_ao_bind_group(const AoBindBase& base, const layer::BindGroupLayout& layout,
                                    std::span<const layer::BindGroupEntry> extra);

// Every `from` in the text becomes `to`, the search going on after each `to`.
void replace_all(std::string& text, std::string_view from, std::string_view to);

}  // namespace kvq_renderer::gfx
