/*
 * Creates the GPU objects that the renderer starts from: bind group layouts, uniform and storage
 * buffers, placeholder textures and samplers. create_base_layouts has to run first, because
 * create_base_buffers builds the object bind group against its object layout. Sampler settings are
 * worked out as plain data in sampler_descs, and two functions turn them into device objects:
 * create_scene_samplers returns the struct and create_late_samplers fills in its remaining
 * members. No state is kept here; results go back to the caller by value or into the struct passed
 * in.
 */
#include "kvq_renderer/gpu/base.hpp"

#include <vector>

#include "kvq_base/log.hpp"

namespace kvq_renderer::gpu::base {

KVQ_LOG_TARGET("kvq_renderer::gpu::init");

void report_anisotropy(bool aniso_supported) {
  KVQ_INFO("anisotropic filtering (ENHANCEMENT E2)", field("aniso_supported", aniso_supported));
}

namespace {

using layer::AddressMode;
using layer::BindGroupLayoutEntry;
using layer::BindingType;
using layer::FilterMode;
using layer::SamplerDesc;
using layer::SampleType;
using layer::SamplerType;
using layer::ViewDimension;
namespace stage = layer::shader_stage;
namespace usage = layer::texture_usage;
namespace busage = layer::buffer_usage;

constexpr std::uint64_t kVF = stage::kVertex | stage::kFragment;

BindGroupLayoutEntry uniform(std::uint32_t binding, std::uint64_t visibility) {
  return BindGroupLayoutEntry{binding, visibility, BindingType::UniformBuffer};
}
// Visible to the fragment stage only, as are the samplers below, so a vertex shader cannot read
// through these entries.
BindGroupLayoutEntry texture(std::uint32_t binding, SampleType sample, ViewDimension view) {
  BindGroupLayoutEntry e{binding, stage::kFragment, BindingType::Texture};
  e.sample = sample;
  e.view = view;
  return e;
}
BindGroupLayoutEntry sampler(std::uint32_t binding, SamplerType type) {
  BindGroupLayoutEntry e{binding, stage::kFragment, BindingType::Sampler};
  e.sampler = type;
  return e;
}

// The index packs two flags: bit 0 clamps u and bit 1 clamps v. So 0 repeats both ways, 1 clamps
// u, 2 clamps v and 3 clamps both. Code that picks a sampler from these arrays has to pack its
// flags the same way.
AddressMode address_u(std::size_t index) { return (index & 1) != 0 ? AddressMode::ClampToEdge : AddressMode::Repeat; }
AddressMode address_v(std::size_t index) { return (index & 2) != 0 ? AddressMode::ClampToEdge : AddressMode::Repeat; }

// lod_max decides whether mip levels are used: 0 holds sampling to the base level, while 32 is no
// limit in practice, as a full chain that long would need a texture side of 2^31 texels.
SamplerDesc indexed(std::string_view label, std::size_t index, FilterMode filter, FilterMode mip, float lod_max) {
  SamplerDesc d;
  d.label = std::string(label);
  d.address_u = address_u(index);
  d.address_v = address_v(index);
  d.address_w = AddressMode::Repeat;
  d.mag = filter;
  d.min = filter;
  d.mipmap = mip;
  d.lod_max = lod_max;
  return d;
}

// Sets no address modes, so the defaults of SamplerDesc decide what happens outside the 0 to 1
// range.
SamplerDesc clamped(std::string_view label, FilterMode filter, FilterMode mip, float lod_max) {
  SamplerDesc d;
  d.label = std::string(label);
  d.mag = filter;
  d.min = filter;
  d.mipmap = mip;
  d.lod_max = lod_max;
  return d;
}

}  // namespace

TargetTexture create_target(const layer::Device& device, const layer::TextureDesc& desc, ViewDimension view) {
  TargetTexture t;
  t.texture = device.create_texture(desc);
  // The default view takes its dimension from the layer count, so it fits only a plain 2D view of
  // a single layer. An array view of one layer, or a 2D view of a layered texture, has to name its
  // dimension. The six-layer reflection placeholder goes through the second branch.
  t.view = view == ViewDimension::D2 && desc.layers == 1 ? t.texture.create_view() : t.texture.create_view(view);
  t.width = desc.width;
  t.height = desc.height;
  t.layers = desc.layers;
  t.mip_levels = desc.mip_levels;
  t.sample_count = desc.sample_count;
  t.format = desc.format;
  t.usage = desc.usage;
  return t;
}

TargetTexture create_depth_target(const layer::Device& device, std::uint32_t width, std::uint32_t height) {
  layer::TextureDesc desc;
  desc.label = "depth";
  desc.width = width;
  desc.height = height;
  desc.format = layer::TextureFormat::Depth32Float;
  // The texture binding usage lets later passes read the depth that was rendered here.
  desc.usage = usage::kTextureBinding | usage::kRenderAttachment;
  return create_target(device, desc);
}

layer::PipelineLayout make_pipeline_layout(const layer::Device& device, std::string_view label,
                                           std::span<const layer::BindGroupLayout> layouts) {
  return device.create_pipeline_layout(label, layouts);
}

Layouts create_base_layouts(const layer::Device& device) {
  // Each entry carries its own binding number, so the order of this list does not matter, but the
  // type has to suit what is bound: the depth maps take a depth sample type to work with the
  // comparison sampler, and B_SOFT is unfilterable because 32-bit float textures cannot be
  // filtered by default.
  const std::vector<BindGroupLayoutEntry> globals{
      uniform(B_GLOBALS, kVF),
      uniform(B_NIGHT_MAP, stage::kVertex),
      texture(B_PROJ_TEX, SampleType::Float, ViewDimension::D2),
      sampler(B_PROJ_SAMPLER, SamplerType::Filtering),
      texture(B_HEAD_TEX, SampleType::Float, ViewDimension::D2),
      texture(B_REFL, SampleType::Float, ViewDimension::D2Array),
      texture(B_CSM_MAP, SampleType::Depth, ViewDimension::D2Array),
      sampler(B_CSM_SAMPLER, SamplerType::Comparison),
      uniform(B_CSM, stage::kFragment),
      texture(B_SOFT, SampleType::UnfilterableFloat, ViewDimension::D2),
      uniform(B_PROBE_SH, stage::kFragment),
      texture(B_SPOT_MAP, SampleType::Depth, ViewDimension::D2),
      uniform(B_SPOTS, stage::kFragment),
      uniform(B_LAMPS, stage::kFragment),
      texture(B_LAMP_SHADOW, SampleType::Depth, ViewDimension::D2Array),
      uniform(B_CONTACTS, stage::kFragment),
  };
  // Read-only because WebGPU allows no writable storage buffer in the vertex stage. The minimum
  // size of one record lets a buffer that is too small be rejected before any draw.
  BindGroupLayoutEntry object{0, kVF, BindingType::ReadOnlyStorageBuffer};
  object.min_binding_size = kObjectBytes;
  // Two texture and sampler pairs, at bindings 0 and 1 and at 2 and 3.
  const std::vector<BindGroupLayoutEntry> material{
      texture(0, SampleType::Float, ViewDimension::D2), sampler(1, SamplerType::Filtering),
      texture(2, SampleType::Float, ViewDimension::D2), sampler(3, SamplerType::Filtering)};
  const std::vector<BindGroupLayoutEntry> sky{texture(0, SampleType::Float, ViewDimension::D2)};
  Layouts out;
  out.globals = device.create_bind_group_layout("globals", globals);
  out.object = device.create_bind_group_layout("object", std::span(&object, 1));
  out.material = device.create_bind_group_layout("material", material);
  out.sky_map = device.create_bind_group_layout("sky map", sky);
  return out;
}

SamplerDescs sampler_descs(bool point_filtering) {
  const FilterMode f = point_filtering ? FilterMode::Nearest : FilterMode::Linear;
  SamplerDescs d;
  d.projector_mip_linear = clamped("projector clamp", f, FilterMode::Linear, 32.0f);
  d.projector_mip_nearest = clamped("projector clamp", f, FilterMode::Nearest, 32.0f);
  for (std::size_t i = 0; i < 8; ++i) {
    // The low two bits of i choose the address modes and the upper half of the array switches to
    // nearest mips. For example, i = 6 gives index 2, so u repeats, v clamps and mips are not
    // blended.
    d.scene[i] = indexed("scene", i % 4, f, i < 4 ? FilterMode::Linear : FilterMode::Nearest, 32.0f);
  }
  for (std::size_t i = 0; i < 4; ++i) {
    d.scene_point[i] = indexed("scene", i, FilterMode::Nearest, FilterMode::Nearest, 32.0f);
    // The E2 filters are fixed and ignore point_filtering, unlike the scene, projector and sprite
    // samplers, which follow f.
    d.e2_base[i] = indexed("scene E2", i, FilterMode::Linear, FilterMode::Nearest, 0.0f);
    d.e2_point_base[i] = indexed("scene point E2 level 0", i, FilterMode::Nearest, FilterMode::Nearest, 0.0f);
    d.e2[i] = indexed("scene E2", i, FilterMode::Linear, FilterMode::Linear, 32.0f);
  }
  d.sprite = clamped("sprite linear clamp", f, FilterMode::Nearest, 0.0f);
  return d;
}

Buffers create_base_buffers(const layer::Device& device, const Layouts& layouts) {
  Buffers b;
  b.globals = device.create_buffer({"globals", kGlobalsBytes, busage::kUniform | busage::kCopyDst});
  b.headlight_map = device.create_buffer({"headlight map", kHeadlightMapBytes, busage::kUniform | busage::kCopyDst});

  layer::TextureDesc projector;
  projector.label = "projector default";
  // The copy usage is needed for the write_texture call below; the two placeholders after it are
  // never written and go without.
  projector.usage = usage::kCopyDst | usage::kTextureBinding;
  b.projector_default = create_target(device, projector, ViewDimension::D2);
  const std::uint8_t texel[4] = {255, 255, 255, 0};  // white, alpha 0
  device.write_texture(b.projector_default.texture, 0, texel, 4, 1, 1);

  // Nothing is uploaded, so its texels read as zero, the value WebGPU gives to memory that was
  // never written. Its array view matches the layout entry at B_REFL.
  layer::TextureDesc refl;
  refl.label = "refl dummy";
  refl.layers = 6;
  refl.usage = usage::kTextureBinding;
  b.refl_dummy = create_target(device, refl, ViewDimension::D2Array);

  layer::TextureDesc soft;
  soft.label = "soft dummy";
  // A 32-bit float format, which is what the unfilterable entry at B_SOFT can accept.
  soft.format = layer::TextureFormat::R32Float;
  soft.usage = usage::kTextureBinding;
  b.soft_dummy = create_target(device, soft, ViewDimension::D2);

  // Created mapped and unmapped at once: zero-filled without a queue write.
  b.probe_sh_dummy = device.create_buffer({"probe sh dummy", kProbeShBytes, busage::kUniform, true});
  // The GPU may not use a buffer while it is mapped. With no copy usage, the contents stay as they
  // are from here on.
  b.probe_sh_dummy.unmap();

  // All object records share this one buffer and its one bind group, so kMaxObjects is a hard
  // limit on how many fit.
  b.objects = device.create_buffer({"objects", kMaxObjects * kObjectBytes, busage::kStorage | busage::kCopyDst});
  const layer::BindGroupEntry whole{0, b.objects, 0, 0, {}, {}};
  b.objects_bind_group = device.create_bind_group("objects", layouts.object, std::span(&whole, 1));
  return b;
}

// Leaves e2 and sprite unset; they must not be used until create_late_samplers has run.
Samplers create_scene_samplers(const layer::Device& device, bool point_filtering) {
  const SamplerDescs d = sampler_descs(point_filtering);
  Samplers s;
  s.projector_mip_linear = device.create_sampler(d.projector_mip_linear);
  s.projector_mip_nearest = device.create_sampler(d.projector_mip_nearest);
  for (std::size_t i = 0; i < 8; ++i) s.scene[i] = device.create_sampler(d.scene[i]);
  for (std::size_t i = 0; i < 4; ++i) s.scene_point[i] = device.create_sampler(d.scene_point[i]);
  for (std::size_t i = 0; i < 4; ++i) s.e2_base[i] = device.create_sampler(d.e2_base[i]);
  for (std::size_t i = 0; i < 4; ++i) s.e2_point_base[i] = device.create_sampler(d.e2_point_base[i]);
  return s;
}

// Pass the same point_filtering as to create_scene_samplers, or the sprite sampler will filter
// differently from the scene.
void create_late_samplers(const layer::Device& device, bool point_filtering, Samplers& samplers) {
  const SamplerDescs d = sampler_descs(point_filtering);
  for (std::size_t i = 0; i < 4; ++i) samplers.e2[i] = device.create_sampler(d.e2[i]);
  samplers.sprite = device.create_sampler(d.sprite);
}

}  // namespace kvq_renderer::gpu::base
