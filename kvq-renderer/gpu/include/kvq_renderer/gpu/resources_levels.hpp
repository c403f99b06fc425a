#pragma once

// The enhancement levels on the GPU side: command 10 stores the core's copy
// (every GPU-side reader uses it) and applies what a change needs at once;
// command 11 turns the stored levels into pipeline-set keys to prepare.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "kvq_renderer/gpu/core.hpp"

namespace kvq_renderer::gpu::resources {

// The levels command 10 stores: all zero once the fallback has fired; E34
// off; E37 only with the FSR upscaler (E38 = 2), and at least level 2 then.
front::LevelBytes sanitized_levels(const front::LevelBytes& wanted, bool disabled);

// The anisotropy of the E2 sampler set for the level.
std::uint16_t e2_anisotropy(std::uint8_t e2, bool supported);

// The present mode and frame latency for the E6 level on a surface that
// offers `supported`.
std::pair<layer::PresentMode, std::uint32_t> e6_present(std::uint8_t e6,
                                                       std::span<const layer::PresentMode> supported);

// Command 10.
void apply_enhancement_levels(Core& core, const front::LevelBytes& wanted);

// The scene shader's feature word of the levels; 0 lets the base pipelines serve.
std::uint32_t scene_feature_word(const front::LevelBytes& levels);

// What command 11 reads of the core besides the levels.
struct WarmupFacts {
  bool hdr_capable = false;
  std::uint32_t msaa_counts = 0;        // the surface format's
  std::uint32_t float_msaa_counts = 0;  // the HDR format's
  bool temporal_ready = false;          // the temporal resources exist
  bool temporal_state = false;          // the temporal state exists
  bool upscaler_unusable = false;
};

// The keys in request order: the main view, the mirror and offscreen view,
// and the environment faces while E8 is on; none for a feature word of 0.
std::vector<pipelines::KeyFields> warmup_keys(const front::LevelBytes& levels, const WarmupFacts& facts);

// Command 11.
void warm_scene_pipelines(Core& core);
// Frames make the exact sets they draw and nothing is warmed ahead: stills
// (the lookup switch) and a CPU rasteriser.
bool frames_make_exact_sets(const Core& core);

}  // namespace kvq_renderer::gpu::resources
