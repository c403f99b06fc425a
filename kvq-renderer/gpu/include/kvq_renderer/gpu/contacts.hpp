#pragma once

// The near cars' contact shadow: no pass, the scene shader shades from the
// `Contacts` block.

#include <array>
#include <cstddef>
#include <optional>

#include "kvq_renderer/front.hpp"
#include "kvq_renderer/gpu/globals.hpp"
#include "kvq_renderer/gpu/shadowmap.hpp"
#include "kvq_renderer/scene.hpp"

namespace kvq_renderer::gpu::contacts {

namespace layer = kvq_platform::gpu;

struct Contacts {
  std::array<Vec4, 16> pos{};     // road origin, half width
  std::array<Vec4, 16> ax{};      // right, half length
  std::array<Vec4, 16> ay{};      // up, tyre radius
  std::array<Vec4, 16> az{};      // forward, 0
  std::array<Vec4, 32> wheels{};  // (fl, fr), (rl, rr) patch centres in (x, z)
  Vec4 params{};                  // count, strength, clearance add, skirt
};
static_assert(sizeof(Contacts) == 1552);
static_assert(offsetof(Contacts, ax) == 256);
static_assert(offsetof(Contacts, ay) == 512);
static_assert(offsetof(Contacts, az) == 768);
static_assert(offsetof(Contacts, wheels) == 1024);
static_assert(offsetof(Contacts, params) == 1536);

// The block for the frame; none when the contact shadow is off.
std::optional<Contacts> fill_contacts(const scene::ContactList& list, const front::LevelBytes& levels,
                                      bool shadows_off);
// The block, or zeros once.
void write_contacts(shadowmap::UniformBlock& block, const layer::Device& device, const std::optional<Contacts>& c);

}  // namespace kvq_renderer::gpu::contacts
