/*
 * Creates the motion vector, reactive mask and composition mask images at one shared size, with a
 * view of each.
 */
#include "kvq_renderer/temporal_targets.hpp"

#include <string>

namespace kvq_renderer::temporal {

TemporalTargets create_temporal_targets(const layer::Device& device, std::uint32_t width, std::uint32_t height) {
  struct Kind {
    const char* label;
    layer::TextureFormat format;
  };
  // A row's position is its index in images and views, so reordering rows would give readers the
  // wrong image. Motion needs two signed channels, a mask one value from 0 to 1.
  static constexpr std::array<Kind, 3> kKinds{{
      {"temporal motion vectors", layer::TextureFormat::Rg16Float},
      {"temporal reactive mask", layer::TextureFormat::R8Unorm},
      {"temporal transparency and composition mask", layer::TextureFormat::R8Unorm},
  }};
  namespace usage = layer::texture_usage;
  TemporalTargets t;
  t.width = width;
  t.height = height;
  for (std::size_t i = 0; i < kKinds.size(); ++i) {
    layer::TextureDesc desc;
    desc.label = kKinds[i].label;
    desc.width = width;
    desc.height = height;
    desc.format = kKinds[i].format;
    desc.usage = usage::kRenderAttachment | usage::kTextureBinding | usage::kCopySrc;
    t.images[i] = device.create_texture(desc);
    t.views[i] = t.images[i].create_view();
  }
  return t;
}

}  // namespace kvq_renderer::temporal
