/*
 * Packs the scene's car contacts into a uniform block, and writes that block, or takes the zeroing
 * path when there are none.
 */
#include "kvq_renderer/gpu/contacts.hpp"

#include <algorithm>

#include "kvq_renderer/gpu/csm/mode.hpp"

namespace kvq_renderer::gpu::contacts {

std::optional<Contacts> fill_contacts(const scene::ContactList& list, const front::LevelBytes& levels,
                                      bool shadows_off) {
  if (levels[csm::mode::kE43Index] == 0 || list.count == 0 || shadows_off) return std::nullopt;
  Contacts c{};
  // Cars past the sixteenth are dropped, and entries from n on stay as c{} left them.
  const std::size_t n = std::min<std::size_t>(list.count, 16);
  for (std::size_t i = 0; i < n; ++i) {
    const auto& k = list.cars[i];
    c.pos[i] = {k.origin[0], k.origin[1], k.origin[2], k.half_width};
    c.ax[i] = {k.right[0], k.right[1], k.right[2], k.half_length};
    c.ay[i] = {k.up[0], k.up[1], k.up[2], k.tyre_radius};
    c.az[i] = {k.forward[0], k.forward[1], k.forward[2], 0.0f};
    // Eight patch values fill two vectors: car 3 takes wheels[6] and wheels[7].
    c.wheels[2 * i] = {k.patches[0], k.patches[1], k.patches[2], k.patches[3]};
    c.wheels[2 * i + 1] = {k.patches[4], k.patches[5], k.patches[6], k.patches[7]};
  }
  c.params = {static_cast<float>(n), 0.85f, 0.2f, 0.35f};
  return c;
}

void write_contacts(shadowmap::UniformBlock& block, const layer::Device& device, const std::optional<Contacts>& c) {
  if (!c) {
    shadowmap::zero_block_once(block, device);
    return;
  }
  // Copied byte for byte, so member order and padding must match the uniform layout the shader
  // expects.
  shadowmap::write_uniform_block(block, device, std::span(reinterpret_cast<const std::uint8_t*>(&*c), sizeof(Contacts)));
}

}  // namespace kvq_renderer::gpu::contacts
