#include "kvq_renderer/gpu/surface.hpp"

namespace kvq_renderer::gpu::surface {

std::string_view status_name(Status status) {
  switch (status) {
    case Status::Success: return "Success";
    case Status::Suboptimal: return "Suboptimal";
    case Status::Timeout: return "Timeout";
    case Status::Outdated: return "Outdated";
    case Status::Lost: return "Lost";
    case Status::Validation: return "Validation";
    // There is no default label, so a compiler can warn about an unhandled enumerator; values
    // outside the enum also end at "Other".
    case Status::Other: break;
  }
  return "Other";
}

Acquired WindowSurface::acquire() {
  // config_ is dereferenced unchecked, so the surface must be configured before the first acquire.
  auto got = surface_.current_texture(*config_);
  return Acquired{got.status, status_name(got.status), false, std::move(got.texture)};
}

void StandInSurface::resize(const layer::Device& device, std::uint32_t width, std::uint32_t height) {
  // Starting from the old description carries label, format and usage over to the new texture. An
  // unchanged size keeps the existing texture and its contents.
  layer::TextureDesc desc = texture.desc();
  if (desc.width == width && desc.height == height) return;
  desc.width = width;
  desc.height = height;
  texture = device.create_texture(desc);
}

StandInSurface::StandInSurface(const layer::Device& device, std::uint32_t width, std::uint32_t height,
                               layer::TextureFormat format) {
  layer::TextureDesc desc;
  desc.label = "stand-in surface";
  desc.width = width;
  desc.height = height;
  desc.format = format;
  desc.usage = layer::texture_usage::kRenderAttachment | layer::texture_usage::kCopySrc;
  texture = device.create_texture(desc);
}

Acquired StandInSurface::acquire() {
  // Each call consumes one scripted entry; once the queue is empty, a default Scripted applies.
  Scripted next;
  if (!script.empty()) {
    next = script.front();
    script.pop_front();
  }
  if (next.occluded) return Acquired{kOccluded, "Occluded", true, {}};
  // Suboptimal still delivers a texture, while the remaining statuses return an empty one.
  const bool usable = next.status == Status::Success || next.status == Status::Suboptimal;
  return Acquired{next.status, status_name(next.status), false, usable ? texture : layer::Texture{}};
}

}  // namespace kvq_renderer::gpu::surface
