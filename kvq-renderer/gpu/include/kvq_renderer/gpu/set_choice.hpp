#pragma once

// The frame's choice of scene pipeline sets: the frame key, the four slot
// keys (plain, surface, particle, all), their fallbacks while a set is still
// being built, and the slot bytes that let identical slots share one list.

#include <array>
#include <cstdint>
#include <span>

#include "kvq_renderer/front.hpp"
#include "kvq_renderer/gpu/pipelines.hpp"

namespace kvq_renderer::gpu::set_choice {

// Only these features survive in the mirror pass.
inline constexpr std::uint32_t kMirrorFlags = 0x1F82;
// Slot masks: slot 0 drops the surface and particle features, slot 1 keeps
// the surface ones, slot 2 the particle ones, slot 3 all.
inline constexpr std::array<std::uint32_t, 4> kSlotMasks{0x17E3Fu & 0x1E3FFu, 0x1E3FFu, 0x17E3Fu, 0xFFFFFFFFu};

// The choice the core keeps from frame to frame.
struct SlotChoice {
  std::array<pipelines::PipelineSetKey, 4> keys{};
  std::array<pipelines::PipelineList, 4> lists;
  std::array<std::uint8_t, 4> bytes{};
  bool msaa = false;  // the chosen sets have at least two samples
  bool chosen = false;
};

// What one frame asks for.
struct FrameNeeds {
  std::uint32_t configured = 0;  // flags from the levels (mirror-masked)
  std::uint32_t off = 0;         // the frame's shadow and light off flags
  std::uint32_t samples = 1;
  bool hdr = false;
  bool temporal = false;
  bool lookup_switch = false;  // command 12: wait for a missing set
};

// The configured flags of the levels; the mirror pass keeps only its mask.
std::uint32_t configured_flags(const front::LevelBytes& levels, bool mirror_pass);

// The slot flags for the configured flags without the off flags.
std::array<std::uint32_t, 4> slot_flags(std::uint32_t configured, std::uint32_t off);

// Among `built`, the key with the same low 16 bits whose flags hold
// `wanted` and lie within `configured`, the fewest flags first (the earlier
// on a tie; equal counts are then broken by the smaller key so that the
// answer does not depend on table order); none: `frame_key`.
pipelines::PipelineSetKey fallback_key(std::span<const pipelines::PipelineSetKey> built, std::uint32_t wanted,
                                       std::uint32_t configured, pipelines::PipelineSetKey frame_key);

// Slot i takes the lowest slot j <= i whose key equals its own.
std::array<std::uint8_t, 4> slot_bytes(const std::array<pipelines::PipelineSetKey, 4>& keys);

// The whole step: drain finished sets, make sure the frame key's set exists
// (warming the reduced variants), pick the four slot sets and, when they
// changed, clone their lists into `choice`.
void choose_pipeline_sets(pipelines::ScenePipelines& p, SlotChoice& choice, const FrameNeeds& needs);

}  // namespace kvq_renderer::gpu::set_choice
