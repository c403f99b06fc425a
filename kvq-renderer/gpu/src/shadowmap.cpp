/*
 * Creates the GPU objects behind the sun cascades, the headlight map and the lamp shadow maps,
 * computes the light matrices for the cascades, and records depth passes. Maps may be absent, in
 * which case the globals bind group points at a small placeholder texture instead. Each light
 * matrix lives in a slot made of a buffer and its bind group; it is written with write_matrix_slot
 * and bound at group 0 by record_depth_pass. That function then hands the caster list to a
 * CasterDraw, which binds the remaining groups. Breaches of size or index limits panic.
 */
#include "kvq_renderer/gpu/shadowmap.hpp"

#include <cmath>
#include <string>

#include "kvq_base/geometry.hpp"
#include "kvq_base/log.hpp"
#include "kvq_base/panic.hpp"
#include "kvq_renderer/gpu/base.hpp"
#include "kvq_renderer/gpu/classes.hpp"
#include "kvq_renderer/gpu/core.hpp"
#include "kvq_renderer/gpu/prof.hpp"

namespace kvq_renderer::gpu::shadowmap {

KVQ_LOG_TARGET("kvq_renderer::gpu::shadowmap");

namespace busage = layer::buffer_usage;
namespace tusage = layer::texture_usage;

std::string shadow_shader_source(std::string_view object_struct) {
  std::string out = "const BYTE: f32 = 255.0;\n";
  out += object_struct;
  out += kShadowShaderBody;
  return out;
}

UniformBlock create_uniform_block(const layer::Device& device, std::string_view label, std::uint64_t size) {
  UniformBlock block;
  // Mapped at creation and unmapped at once: it starts zero-filled.
  block.buffer = device.create_buffer({std::string(label), size, busage::kUniform | busage::kCopyDst, true});
  block.buffer.unmap();
  // The size is kept so that write_uniform_block can refuse a longer write and zero_block_once
  // knows how much to clear.
  block.size = size;
  return block;
}

// Gives each slot a buffer of its own, so writing one light's matrix leaves the others as they
// were. Buffer and bind group sit at the same index in their two vectors, which write_matrix_slot
// and matrix_slot_group rely on.
MatrixSlots create_matrix_slots(const layer::Device& device, std::string_view label, std::size_t count,
                                const layer::BindGroupLayout& layout) {
  MatrixSlots slots;
  for (std::size_t i = 0; i < count; ++i) {
    auto buffer = device.create_buffer({std::string(label), kMatrixBytes, busage::kUniform | busage::kCopyDst});
    const layer::BindGroupEntry entry{0, buffer, 0, 0, {}, {}};
    slots.bind_groups.push_back(device.create_bind_group(label, layout, std::span(&entry, 1)));
    // The move comes last because the bind group entry above still reads from buffer.
    slots.buffers.push_back(std::move(buffer));
  }
  return slots;
}

// Makes the texture that stands in for a missing shadow map. The view dimension has to match what
// the globals layout expects at the binding: D2Array for the cascade and lamp maps, D2 for the
// headlight map.
Placeholder create_shadow_placeholder(const layer::Device& device, std::string_view label,
                                      layer::ViewDimension view) {
  layer::TextureDesc desc;
  desc.label = std::string(label);
  desc.format = layer::TextureFormat::Depth32Float;
  desc.usage = tusage::kTextureBinding | tusage::kRenderAttachment;
  Placeholder p;
  p.texture = device.create_texture(desc);
  p.view = view == layer::ViewDimension::D2 ? p.texture.create_view() : p.texture.create_view(view);
  return p;
}

// Builds both caster pipelines and the resources the cascades need. The light layout made here is
// group 0 in both pipeline layouts, so a matrix slot bound while these pipelines draw must come
// from a compatible layout. A shader or pipeline that fails to build panics, as there is no
// fallback for drawing casters.
CsmState create_shadow_pipelines(const layer::Device& device, const layer::BindGroupLayout& object_layout,
                                 const layer::BindGroupLayout& material_layout) {
  CsmState s;
  const layer::BindGroupLayoutEntry entry{0, layer::shader_stage::kVertex, layer::BindingType::UniformBuffer};
  s.light_layout = device.create_bind_group_layout("shadow light", std::span(&entry, 1));
  auto module = device.create_shader_module("shadow shader", shadow_shader_source(classes::object_struct_wgsl()));
  if (!module) kvq_base::panic("shadow shader: " + module.error().text);
  // The array order fixes the group numbers: record_depth_pass binds the light at 0, and
  // draw_shadow_casters binds objects at 1 and the material at 2.
  const layer::BindGroupLayout groups[3] = {s.light_layout, object_layout, material_layout};
  s.pipeline_layout = device.create_pipeline_layout("shadow pipeline layout", groups);
  // Opaque draws never bind a material, and the layer refuses a draw whose
  // pipeline layout names a group left unbound: the depth-only pipeline
  // takes the first two groups alone.
  s.opaque_layout = device.create_pipeline_layout("shadow pipeline layout", std::span(groups, 2));
  layer::RenderPipelineDesc desc;
  desc.module = *module;
  // The attributes are packed without gaps: 12 + 12 + 8 + 16 bytes make the stride of 48, and each
  // offset is the sum of the sizes before it.
  desc.buffers = {layer::VertexBufferLayout{48,
                                            {{layer::VertexFormat::Float32x3, 0, 0},
                                             {layer::VertexFormat::Float32x3, 12, 1},
                                             {layer::VertexFormat::Float32x2, 24, 2},
                                             {layer::VertexFormat::Float32x4, 32, 3}}}};
  desc.colour_target = false;
  // Less works together with the 1.0 depth value given in EncoderDepthPasses::begin: the caster
  // nearest the light is the one whose depth stays.
  desc.depth = layer::DepthState{layer::TextureFormat::Depth32Float, true, layer::CompareFunction::Less, 2, 2.0f, 0.0f};
  desc.layout = s.opaque_layout;
  desc.label = "shadow opaque";
  // Without a fragment entry the opaque pipeline writes depth from the vertex stage alone. The
  // same descriptor is then changed in three fields for the cut-out pipeline, which keeps vertex
  // layout, depth test and bias equal in both.
  desc.fragment_entry.clear();
  auto opaque = device.create_render_pipeline(desc);
  desc.layout = s.pipeline_layout;
  desc.label = "shadow cut-out";
  desc.fragment_entry = "fs_cut";
  auto cut_out = device.create_render_pipeline(desc);
  if (!opaque || !cut_out) {
    kvq_base::panic("shadow pipelines: " + (!opaque ? opaque.error().text : cut_out.error().text));
  }
  s.opaque = std::move(*opaque);
  s.cut_out = std::move(*cut_out);
  layer::SamplerDesc compare;
  compare.label = "shadow compare";
  compare.compare_less_equal = true;
  compare.mag = layer::FilterMode::Linear;
  compare.min = layer::FilterMode::Linear;
  s.compare = device.create_sampler(compare);
  // Four slots match the limit in cascade_matrices, which panics on a fifth cascade.
  s.light_slots = create_matrix_slots(device, "shadow light vp", 4, s.light_layout);
  s.placeholder = create_shadow_placeholder(device, "shadow map placeholder", layer::ViewDimension::D2Array);
  s.csm = create_uniform_block(device, "csm uniform", kCsmBytes);
  return s;
}

SpotState create_spot_resources(const layer::Device& device, const layer::BindGroupLayout& light_layout) {
  SpotState s;
  s.placeholder = create_shadow_placeholder(device, "spot map placeholder", layer::ViewDimension::D2);
  s.spots = create_uniform_block(device, "spot uniform", kSpotsBytes);
  s.light_slots = create_matrix_slots(device, "spot light vp", 1, light_layout);
  return s;
}

LampShadowState create_lamp_shadow_resources(const layer::Device& device, const layer::BindGroupLayout& light_layout) {
  LampShadowState s;
  s.light_slots = create_matrix_slots(device, "lamp shadow vp", 4, light_layout);
  s.placeholder = create_shadow_placeholder(device, "lamp shadow placeholder", layer::ViewDimension::D2Array);
  s.lamps = create_uniform_block(device, "lamp uniform", kLampsBytes);
  return s;
}

// Collects every shared resource into one bind group. The group refers to the views present at
// this moment, so it has to be created again when a shadow image appears, is replaced or goes
// away. The csm, spot and lamps pointers are dereferenced unchecked and must not be null.
layer::BindGroup create_globals_bind_group(const layer::Device& device, const GlobalsResources& r,
                                           const layer::BindGroupLayout& layout) {
  using namespace base;
  std::vector<layer::BindGroupEntry> e;
  const auto buffer = [&](std::uint32_t binding, const layer::Buffer& b) {
    layer::BindGroupEntry entry;
    entry.binding = binding;
    entry.buffer = b;
    e.push_back(entry);
  };
  const auto view = [&](std::uint32_t binding, const layer::TextureView& v) {
    layer::BindGroupEntry entry;
    entry.binding = binding;
    entry.view = v;
    e.push_back(entry);
  };
  const auto sampler = [&](std::uint32_t binding, const layer::Sampler& s) {
    layer::BindGroupEntry entry;
    entry.binding = binding;
    entry.sampler = s;
    e.push_back(entry);
  };
  buffer(B_GLOBALS, r.globals);
  buffer(B_NIGHT_MAP, r.night_map);
  view(B_PROJ_TEX, r.projector);
  sampler(B_PROJ_SAMPLER, r.projector_sampler);
  view(B_HEAD_TEX, r.headlight);
  view(B_REFL, r.refl);
  // The layout wants a view at this binding even when no cascade map exists, hence the
  // placeholder.
  view(B_CSM_MAP, r.csm->image ? r.csm->image->array_view : r.csm->placeholder.view);
  sampler(B_CSM_SAMPLER, r.csm->compare);
  buffer(B_CSM, r.csm->csm.buffer);
  view(B_SOFT, r.soft);
  if (r.spot->image && r.spot->image->layer_views.empty()) kvq_base::panic("headlight map without a layer view");
  // This binding takes the view of layer 0 rather than an array view, in keeping with the D2
  // placeholder made in create_spot_resources.
  view(B_SPOT_MAP, r.spot->image ? r.spot->image->layer_views[0] : r.spot->placeholder.view);
  buffer(B_SPOTS, r.spot->spots.buffer);
  buffer(B_PROBE_SH, r.probe_sh);
  buffer(B_LAMPS, r.lamps->lamps.buffer);
  buffer(B_CONTACTS, r.contacts);
  view(B_LAMP_SHADOW, r.lamps->image ? r.lamps->image->array_view : r.lamps->placeholder.view);
  return device.create_bind_group("globals", layout, e);
}

// Makes one depth texture with two kinds of view: an array view over all layers for sampling, and
// a view of each single layer to render into. The order of layer_views follows the layer index.
ShadowImage create_shadow_image(const layer::Device& device, std::string_view label, std::uint32_t size,
                                std::uint32_t layers) {
  layer::TextureDesc desc;
  desc.label = std::string(label);
  desc.width = size;
  desc.height = size;
  desc.layers = layers;
  desc.format = layer::TextureFormat::Depth32Float;
  desc.usage = tusage::kTextureBinding | tusage::kRenderAttachment;
  ShadowImage image;
  image.texture = device.create_texture(desc);
  image.array_view = image.texture.create_view(layer::ViewDimension::D2Array);
  for (std::uint32_t i = 0; i < layers; ++i) image.layer_views.push_back(image.texture.create_layer_view(i));
  image.empty.assign(layers, 0);
  image.size = size;
  image.layers = layers;
  KVQ_DEBUG("shadow map", field("label", label), field("size", size), field("layers", layers));
  return image;
}

namespace {

float dot3(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 cross3(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
// A zero vector comes back as zero instead of NaN. A NaN length also fails the comparison and
// gives zero.
Vec3 normalise3(const Vec3& v) {
  const float l = std::sqrt(dot3(v, v));
  return l > 0.0f ? Vec3{v[0] / l, v[1] / l, v[2] / l} : Vec3{0.0f, 0.0f, 0.0f};
}

}  // namespace

// Builds an orthographic light matrix around a sphere with centre c. The direction d must already
// have unit length, as both callers here ensure, because it is used as the depth axis without
// scaling. The axes, the texel size and the snapped centre are returned next to the matrix.
Cascade cascade_light_matrix(const Vec3& d, const Vec3& c, float radius, std::uint32_t size, float margin,
                             float split_end) {
  // When the light is nearly vertical, a vertical up vector would be almost parallel to it and the
  // cross product would shrink towards zero. The x axis takes over there, so right keeps a usable
  // direction.
  const Vec3 up = std::fabs(d[1]) > 0.99f ? Vec3{1.0f, 0.0f, 0.0f} : Vec3{0.0f, 1.0f, 0.0f};
  const Vec3 right = normalise3(cross3(up, d));
  const Vec3 up2 = normalise3(cross3(d, right));
  // The half extent moves in 1/8 m steps and the box in whole texels, so the
  // edges hold still while the camera moves and turns.
  const float e = std::ceil(8.0f * radius) / 8.0f;
  // A radius of 10.3 gives e = ceil(82.4) / 8 = 10.375, and with size 2048 a texel of about
  // 0.0101. Radius and size must be above zero, since e, size and texel all serve as divisors.
  const float texel = 2.0f * e / static_cast<float>(size);
  // The sphere and margin need a range of 2e + margin, and the floor on near can move the start
  // back by almost 1, so the extra 2 keeps the far side inside. With e = 10.375, margin 50 and
  // dot(d, c) = 0.5, depth is 73 and near is -60; the box then reaches 13, past the sphere's far
  // side at 10.875.
  const float depth = std::ceil(2.0f * e + margin) + 2.0f;
  const float near = std::floor(dot3(d, c) - e - margin);
  const float sx = std::round(dot3(right, c) / texel) * texel;
  const float sy = std::round(dot3(up2, c) / texel) * texel;
  Cascade out;
  auto& m = out.light_vp;
  for (int i = 0; i < 3; ++i) {
    m[static_cast<std::size_t>(i * 4 + 0)] = right[static_cast<std::size_t>(i)] / e;
    m[static_cast<std::size_t>(i * 4 + 1)] = up2[static_cast<std::size_t>(i)] / e;
    m[static_cast<std::size_t>(i * 4 + 2)] = d[static_cast<std::size_t>(i)] / depth;
    m[static_cast<std::size_t>(i * 4 + 3)] = 0.0f;
  }
  // The matrix is column-major, with the translation in elements 12 to 14. A point p lands at x =
  // (dot(right, p) - sx) / e, which is -1 to 1 across the box, and at z = (dot(d, p) - near) /
  // depth, which is 0 to 1.
  m[12] = -sx / e;
  m[13] = -sy / e;
  m[14] = -near / depth;
  m[15] = 1.0f;
  out.centre = {sx, sy};
  out.texel = texel;
  out.depth_range = depth;
  out.half_extent = e;
  out.near = near;
  out.split_end = split_end;
  out.right = right;
  out.up = up2;
  out.dir = d;
  return out;
}

// Cuts the view range into slices and fits a sphere around each. The radius depends on fov, aspect
// and slice distances, not on where the camera stands or looks, so a cascade keeps its size as the
// camera turns.
CascadeSet cascade_matrices(const CascadeCamera& camera, float aspect, const Vec3& dir, std::span<const float> splits,
                            std::size_t split_count, std::uint32_t size, float margin) {
  CascadeSet set;
  const float t = std::tan(camera.fov / 2.0f);
  // This is the squared distance of a view corner from the axis at depth 1; at depth z the corner
  // lies z * sqrt(dd) off the axis.
  const float dd = t * t + (aspect * t) * (aspect * t);
  const Vec3 forward = normalise3(
      {camera.target[0] - camera.eye[0], camera.target[1] - camera.eye[1], camera.target[2] - camera.eye[2]});
  const Vec3 d = normalise3(dir);
  float prev = camera.near;
  const std::size_t n = std::min(split_count, splits.size());
  for (std::size_t i = 0; i < n; ++i) {
    const float s = splits[i];
    const float c = std::fmin(s, camera.far);  // a NaN far leaves the split
    // Slices no thicker than 0.25 end the loop, as do splits that are out of order. Once c has
    // been capped at far, the next c equals prev and the loop stops here. The negated form also
    // stops on NaN.
    if (!(prev + 0.25f < c)) break;
    if (set.count == set.items.size()) kvq_base::panic("a fifth cascade");
    // This z is equally far from the near and the far corners, which gives the smallest sphere,
    // and it is capped at c for wide views. With dd = 0.5, prev = 2 and c = 10, z is 6 * 1.5 = 9
    // and the radius is sqrt(1 + 50), about 7.14; the near corners give the same, sqrt(49 + 2).
    const float z = std::min((prev + c) / 2.0f * (1.0f + dd), c);
    const float radius = std::sqrt((c - z) * (c - z) + c * c * dd);
    const Vec3 centre{camera.eye[0] + forward[0] * z, camera.eye[1] + forward[1] * z,
                      camera.eye[2] + forward[2] * z};
    set.items[set.count++] = cascade_light_matrix(d, centre, radius, size, margin, c);
    prev = c;
  }
  return set;
}

// Fits a single box around a given sphere instead of a view slice. The split end plays no part in
// the matrix and is just copied into the result.
Cascade focus_cascade(const Vec3& centre, float radius, const Vec3& dir, std::uint32_t size, float margin) {
  return cascade_light_matrix(normalise3(dir), centre, radius, size, margin, 1e6f);
}

// The body is defined here and not in the header, so another element type that needs it wants its
// own instantiation next to the Mat4 one, or the link fails.
template <typename T>
void LazyCell<T>::reentrant() {
  kvq_base::panic("reentrant init");
}
template class LazyCell<Mat4>;

// A singular view-projection gives all zeros.
Mat4 invert_matrix(const Mat4& m) { return kvq_base::geometry::inverse(m).value_or(Mat4{}); }

// Nothing here compares view_proj with the matrix an earlier call passed, so a cell should be
// paired with a single view-projection.
const Mat4& inverse_view_proj(LazyCell<Mat4>& cell, const Mat4& view_proj) {
  return cell.get_or_init([&] { return invert_matrix(view_proj); });
}

// A write shorter than the block leaves the remaining bytes as they were. Setting written is what
// lets a later zero_block_once do its work.
void write_uniform_block(UniformBlock& block, const layer::Device& device, std::span<const std::uint8_t> bytes) {
  if (bytes.size() > block.size) kvq_base::panic("uniform block write past its size");
  device.write_buffer(block.buffer, 0, bytes);
  block.written = true;
}

// Uploads zeros on the first call after a write and returns early until the next write, so it can
// be called every frame while a light is off.
void zero_block_once(UniformBlock& block, const layer::Device& device) {
  if (!block.written) return;
  static const std::array<std::uint8_t, kCsmBytes> zeros{};
  // The zero image has the size of the cascade block, so a block larger than kCsmBytes cannot be
  // cleared this way.
  if (block.size > zeros.size()) kvq_base::panic("uniform block larger than the zero image");
  device.write_buffer(block.buffer, 0, std::span(zeros.data(), block.size));
  block.written = false;
}

const layer::BindGroup& matrix_slot_group(const MatrixSlots& slots, std::size_t index) {
  if (index >= slots.bind_groups.size()) kvq_base::panic("light-matrix slot index past its slots");
  return slots.bind_groups[index];
}

void write_matrix_slot(const MatrixSlots& slots, const layer::Device& device, std::size_t index, const Mat4& matrix) {
  if (index >= slots.buffers.size()) kvq_base::panic("light-matrix slot index past its slots");
  device.write_buffer(slots.buffers[index], 0,
                      std::span(reinterpret_cast<const std::uint8_t*>(matrix.data()), sizeof(Mat4)));
}

// Opens the pass first, because the recorder is built on top of it. The returned reference points
// into this object and is good until end() or the next begin().
shadow_casters::ShadowPass& EncoderDepthPasses::begin(std::string_view label, std::string_view mark,
                                                      const layer::TextureView& view) {
  const auto timestamps = prof::prof_mark(mark);
  pass_.emplace(encoder_.begin_render_pass(label, {}, layer::DepthAttachment{view, 1.0f}, timestamps));
  recorder_.emplace(*pass_);
  return *recorder_;
}

void EncoderDepthPasses::end() {
  // The recorder goes before the pass it was built on. Calling end() without an open pass does
  // nothing.
  recorder_.reset();
  if (pass_) pass_->end();
  pass_.reset();
}

// The solid_draws span refers to the caller's bytes, so they have to outlive the draw calls made
// through this object.
CoreCasterDraw::CoreCasterDraw(const Core& core, scene::DrawnItems items,
                               std::span<const std::uint8_t> solid_draws)
    : core_(core), pipelines_{core.csm.opaque, core.csm.cut_out}, items_(items), solid_draws_(solid_draws) {}

void CoreCasterDraw::draw(shadow_casters::ShadowPass& pass, std::span<const std::uint32_t> casters) {
  shadow_casters::draw_shadow_casters(core_, pipelines_, pass, items_, casters, solid_draws_);
}

// Opens and closes the pass even when there are no casters, so the depth clear still happens and
// no shadows from an earlier frame remain in the layer. The light group is set before the draw,
// since the caster code does not set group 0.
void record_depth_pass(DepthPasses& passes, CasterDraw& draw, std::string_view label, std::string_view mark,
                       const layer::TextureView& view, const layer::BindGroup& light,
                       std::span<const std::uint32_t> casters) {
  auto& pass = passes.begin(label, mark, view);
  pass.set_bind_group(0, light);
  if (!casters.empty()) draw.draw(pass, casters);
  passes.end();
}

}  // namespace kvq_renderer::gpu::shadowmap
