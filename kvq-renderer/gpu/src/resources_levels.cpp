/*
 * Turns the enhancement level bytes into GPU state. apply_enhancement_levels cleans the wanted
 * bytes, stores them in core and updates samplers, material bind groups and the presentation mode
 * where the result differs. warm_scene_pipelines later reads the stored levels, reduces them to a
 * feature word and prepares the pipeline sets that follow from it, so it has to run after the
 * levels are applied to see them.
 */
#include "kvq_renderer/gpu/resources_levels.hpp"

#include <algorithm>
#include <string>

#include "kvq_base/log.hpp"
#include "kvq_renderer/gpu/levels.hpp"
#include "kvq_renderer/gpu/materials.hpp"
#include "kvq_renderer/gpu/resources_commands.hpp"

namespace kvq_renderer::gpu::resources {

KVQ_LOG_TARGET("kvq_renderer::gpu::resources");

namespace {

using layer::PresentMode;

bool offers(std::span<const PresentMode> modes, PresentMode mode) {
  return std::find(modes.begin(), modes.end(), mode) != modes.end();
}

// "automatic" without vsync: immediate, else mailbox, else the vsync mode.
PresentMode auto_no_vsync(std::span<const PresentMode> modes) {
  if (offers(modes, PresentMode::Immediate)) return PresentMode::Immediate;
  if (offers(modes, PresentMode::Mailbox)) return PresentMode::Mailbox;
  return PresentMode::Fifo;
}

// Only the anisotropy departs from the base descriptions. Bind groups made earlier still refer to
// the replaced samplers, so the caller must rebuild them afterwards.
void rebuild_e2_samplers(Core& core, std::uint16_t anisotropy) {
  const auto descs = base::sampler_descs(false);
  for (std::size_t i = 0; i < 4; ++i) {
    auto d = descs.e2[i];
    d.anisotropy = anisotropy;
    core.samplers.e2[i] = core.device.create_sampler(d);
  }
}

}  // namespace

// Enforces the rules between rows before anything reads them: kE34 is forced to 0, and kE37 is
// nonzero exactly when kE38 is 2. With kE38 at 2, a kE37 of 0 becomes 2 and a 1 stays 1; with kE38
// at 1, a kE37 of 3 becomes 0.
front::LevelBytes sanitized_levels(const front::LevelBytes& wanted, bool disabled) {
  front::LevelBytes out{};
  if (disabled) return out;
  out = wanted;
  out[levels::kE34] = 0;
  if (out[levels::kE38] != 2) {
    out[levels::kE37] = 0;
  } else if (out[levels::kE37] == 0) {
    out[levels::kE37] = 2;
  }
  return out;
}

// Without adapter support the result is 1 at every level. Levels above 2 all give 16.
std::uint16_t e2_anisotropy(std::uint8_t e2, bool supported) {
  if (!supported) return 1;
  switch (e2) {
    case 0: return 1;
    case 1: return 4;
    case 2: return 8;
    default: return 16;
  }
}

// Picks the present mode and the maximum frame latency. Level 1 gets a latency of 1 only if
// mailbox is offered. Level 2 without immediate falls back to mailbox, then fifo, with a latency
// of 2.
std::pair<PresentMode, std::uint32_t> e6_present(std::uint8_t e6, std::span<const PresentMode> supported) {
  if (e6 == 1) {
    return offers(supported, PresentMode::Mailbox) ? std::pair{PresentMode::Mailbox, 1u}
                                                   : std::pair{PresentMode::Fifo, 2u};
  }
  if (e6 == 2) {
    return offers(supported, PresentMode::Immediate) ? std::pair{PresentMode::Immediate, 2u}
                                                     : std::pair{auto_no_vsync(supported), 2u};
  }
  return {PresentMode::Fifo, 2u};
}

void apply_enhancement_levels(Core& core, const front::LevelBytes& wanted) {
  const front::LevelBytes next = sanitized_levels(wanted, core.enhancements_disabled);
  if (next != core.levels) {
    KVQ_INFO("enhancements on the GPU side", field("enhancements", levels_summary(core, next)),
             field("textures", core.textures.size()), field("meshes", core.meshes.size()),
             field("materials", core.materials.size()));
  }
  // The old values are read before core.levels is overwritten, as the change tests below need
  // both.
  const std::uint8_t old_e2 = core.levels[levels::kE2];
  const std::uint8_t old_e41 = core.levels[levels::kE41];
  core.levels = next;

  const std::uint8_t e2 = next[levels::kE2];
  if (e2 != old_e2) {
    const bool supported = core.adapter_facts.aniso_supported;
    const std::uint16_t anisotropy = e2_anisotropy(e2, supported);
    // On an adapter without support, going from level 1 to 3 leaves the anisotropy at 1, so the
    // samplers are kept.
    if (anisotropy != core.adapter_facts.anisotropy) {
      core.adapter_facts.anisotropy = anisotropy;
      rebuild_e2_samplers(core, anisotropy);
    }
    KVQ_INFO("ENHANCEMENT E2", field("level", e2), field("anisotropy", core.adapter_facts.anisotropy),
             field("supported", supported));
    // This rebuild also covers a kE41 change made in the same call, hence the else below.
    materials::rebuild_material_bind_groups(core, false, 0);
  } else if ((old_e41 != 0) != (next[levels::kE41] != 0) && !core.enhanced_textures.empty()) {
    materials::rebuild_material_bind_groups(core, false, 0);
  }

  const std::uint8_t e6 = next[levels::kE6];
  const auto [mode, latency] = e6_present(e6, core.present_modes);
  auto& config = core.surface_config;
  // Reconfiguring the surface is avoided unless the mode or the latency really changes.
  if (mode == config.present_mode && latency == config.max_frame_latency) return;
  config.present_mode = mode;
  config.max_frame_latency = latency;
  if (core.surface) core.surface.configure(core.device, config);
  KVQ_INFO("E6 frame output", field("level", e6), field("mode", std::string(present_mode_name(mode))),
           field("latency", latency), field("supported", present_modes_text(core.present_modes)));
}

// Packs the levels into bits by zero or nonzero, so levels 1 and 3 of a row give the same word.
// Some bits need two rows: with only kE8 and kE16 on, bits 1 and 6 are set and the word is 0x42.
std::uint32_t scene_feature_word(const front::LevelBytes& l) {
  const auto on = [&](std::size_t row) { return l[row] != 0; };
  std::uint32_t f = 0;
  const auto set = [&](int bit, bool cond) {
    if (cond) f |= 1u << bit;
  };
  set(0, on(levels::kE9));
  set(1, on(levels::kE16) && on(levels::kE8));
  set(2, on(levels::kE43));
  set(3, on(levels::kE15));
  set(4, on(levels::kE23));
  set(5, on(levels::kE23) && on(levels::kE47));
  set(6, on(levels::kE8));
  set(7, on(levels::kE17));
  set(8, on(levels::kE26));
  set(9, on(levels::kE19));
  set(10, on(levels::kE18));
  set(11, on(levels::kE12));
  set(12, on(levels::kE11));
  set(13, on(levels::kE50) && on(levels::kE9));
  set(14, on(levels::kE51) && on(levels::kE9));
  set(15, on(levels::kE49) && on(levels::kE8));
  set(16, on(levels::kE9));
  return f;
}

std::vector<pipelines::KeyFields> warmup_keys(const front::LevelBytes& l, const WarmupFacts& facts) {
  const std::uint32_t flags = scene_feature_word(l);
  // An empty word means no sets to warm.
  if (flags == 0) return {};
  const std::uint8_t e7 = l[levels::kE7];
  const bool main_hdr = e7 != 0 && facts.hdr_capable;
  const bool mirror_hdr = e7 >= 2 && facts.hdr_capable;
  // Temporal rendering requires the HDR main target, plus either existing temporal state or a kE37
  // level whose upscaler has not failed.
  const bool temporal = main_hdr && facts.temporal_ready &&
                        (facts.temporal_state || (l[levels::kE37] != 0 && !facts.upscaler_unusable));
  const auto count_for = [&](bool hdr) {
    return levels::sample_count(l[levels::kE1], hdr ? facts.float_msaa_counts : facts.msaa_counts);
  };
  std::vector<pipelines::KeyFields> keys;
  // The main key has to come first, because warm_scene_pipelines treats index 0 differently. A
  // temporal pass uses one sample whatever kE1 says.
  keys.push_back({flags, temporal ? 1u : count_for(main_hdr), main_hdr, temporal});
  // The mask keeps bits 1 and 7 to 12 of the word, so 0x42 becomes 0x02. This key turns HDR only
  // from kE7 level 2.
  keys.push_back({flags & 0x1F82u, count_for(mirror_hdr), mirror_hdr, false});
  if (l[levels::kE8] != 0) keys.push_back({flags, 1, main_hdr, false});
  return keys;
}

bool frames_make_exact_sets(const Core& core) {
  return core.pipeline_set_switch != 0 || core.scene_pipelines.frames_make_sets;
}

void warm_scene_pipelines(Core& core) {
  // A warm-up would only take the cores from frames that make their sets.
  if (frames_make_exact_sets(core)) return;
  WarmupFacts facts;
  facts.hdr_capable = core.adapter_facts.float_target;
  facts.msaa_counts = core.adapter_facts.msaa_counts;
  facts.float_msaa_counts = core.adapter_facts.float_msaa_counts;
  // The temporal state and the upscaler come with the post chain; the
  // temporal layout's presence is what stands for its resources.
  facts.temporal_ready = core.scene_pipelines.temporal_mesh_layout.has_value();
  facts.temporal_state = core.enhanced.temporal.has_value();
  facts.upscaler_unusable = core.enhanced.upscaler.state == upscale_frame::UpscalerState::Failed;
  const auto keys = warmup_keys(core.levels, facts);
  // Every key is registered before the first one is warmed.
  for (const auto& key : keys) pipelines::want_pipeline_set(core.scene_pipelines, key, false);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    pipelines::warm_pipeline_sets(core.scene_pipelines, keys[i], 0x12030u, i == 0 ? 1u : 0u);
  }
}

}  // namespace kvq_renderer::gpu::resources
