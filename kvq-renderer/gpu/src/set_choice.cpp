/*
 * Picks which built pipeline set each of four draw slots uses in a frame. choose_pipeline_sets
 * first takes in finished sets from the builder, then makes sure the set for the whole frame is
 * present, then resolves each slot to its exact set or to a built substitute. The result stays in
 * SlotChoice and is rewritten only when one of the four keys changes.
 */
#include "kvq_renderer/gpu/set_choice.hpp"

#include <bit>
#include <vector>

#include "kvq_base/panic.hpp"
#include "kvq_renderer/gpu/resources_levels.hpp"

namespace kvq_renderer::gpu::set_choice {

using pipelines::PipelineSetKey;

// A mirror pass keeps only the features in kMirrorFlags, so its sets can differ from those of the
// main view.
std::uint32_t configured_flags(const front::LevelBytes& levels, bool mirror_pass) {
  const std::uint32_t f = resources::scene_feature_word(levels);
  return mirror_pass ? f & kMirrorFlags : f;
}

// Switched-off features are removed first, then each slot keeps the bits its mask covers. With
// configured 0b0111 and off 0b0010, the masks are applied to 0b0101.
std::array<std::uint32_t, 4> slot_flags(std::uint32_t configured, std::uint32_t off) {
  const std::uint32_t d = configured & ~off;
  std::array<std::uint32_t, 4> out{};
  for (std::size_t i = 0; i < 4; ++i) out[i] = d & kSlotMasks[i];
  return out;
}

// Finds the cheapest built set that can stand in for a missing one. The low 16 bits must equal the
// frame's, and the flags above them must include all wanted bits and none outside configured. With
// wanted 0b0010 and configured 0b0111, flags 0b0011 beat 0b0111 (two bits against three), and
// 0b1010 is refused. Equal counts go to the smaller key, so the order of built does not matter.
// Without a match the frame key is returned.
PipelineSetKey fallback_key(std::span<const PipelineSetKey> built, std::uint32_t wanted, std::uint32_t configured,
                            PipelineSetKey frame_key) {
  const PipelineSetKey low = frame_key & 0xFFFF;
  bool found = false;
  PipelineSetKey best = frame_key;
  int best_count = 0;
  for (const PipelineSetKey k : built) {
    if ((k & 0xFFFF) != low) continue;
    const auto flags = static_cast<std::uint32_t>(k >> 16);
    if ((flags & wanted) != wanted || (flags & ~configured) != 0) continue;
    const int count = std::popcount(flags);
    if (!found || count < best_count || (count == best_count && k < best)) {
      found = true;
      best = k;
      best_count = count;
    }
  }
  return best;
}

// Gives each slot the index of the first slot with the same key: keys A, B, A, B give 0, 1, 0, 1.
// The inner search needs no bound because it stops at j == i at the latest.
std::array<std::uint8_t, 4> slot_bytes(const std::array<PipelineSetKey, 4>& keys) {
  std::array<std::uint8_t, 4> out{};
  for (std::size_t i = 0; i < 4; ++i) {
    std::size_t j = 0;
    while (keys[j] != keys[i]) ++j;
    out[i] = static_cast<std::uint8_t>(j);
  }
  return out;
}

void choose_pipeline_sets(pipelines::ScenePipelines& p, SlotChoice& choice, const FrameNeeds& needs) {
  if (p.builder) {
    while (auto built = p.builder->results.try_recv()) pipelines::adopt_built_set(p, std::move(*built));
  }
  const pipelines::KeyFields frame_fields{needs.configured, needs.samples, needs.hdr, needs.temporal};
  const PipelineSetKey frame_key = pipelines::set_key(frame_fields);
  if (!p.sets.contains(frame_key)) {
    pipelines::ensure_pipeline_set(p, frame_fields);
    // Frames that wait for their exact sets (stills) draw nothing else.
    if (!needs.lookup_switch) pipelines::warm_pipeline_sets(p, frame_fields, needs.off, 1);
  }
  pipelines::begin_scene_frames(p);
  const auto flags = slot_flags(needs.configured, needs.off);
  std::array<PipelineSetKey, 4> keys{};
  std::vector<PipelineSetKey> built;
  for (std::size_t i = 0; i < 4; ++i) {
    const pipelines::KeyFields fields{flags[i], needs.samples, needs.hdr, needs.temporal};
    const PipelineSetKey key = pipelines::set_key(fields);
    if (p.sets.contains(key)) {
      keys[i] = key;
      continue;
    }
    if (needs.lookup_switch) {
      // Made here, each pipeline as drawn: queued first, the thread could
      // take it and the frame would wait for the whole set.
      pipelines::ensure_pipeline_set(p, fields);
      keys[i] = key;
      continue;
    }
    pipelines::want_pipeline_set(p, fields, true);
    if (p.sets.contains(key)) {  // built in the frame: no builder thread
      keys[i] = key;
      continue;
    }
    // The key list is gathered once, and only if some slot needs a substitute.
    if (built.empty()) {
      built.reserve(p.sets.size());
      for (const auto& [k, list] : p.sets) built.push_back(k);
    }
    keys[i] = fallback_key(built, flags[i], needs.configured, frame_key);
  }
  if (choice.chosen && keys == choice.keys) return;
  choice.keys = keys;
  choice.bytes = slot_bytes(keys);
  for (std::size_t i = 0; i < 4; ++i) {
    // A slot that shares an earlier slot's set holds no list of its own; its byte names the slot
    // that does.
    if (choice.bytes[i] != i) {
      choice.lists[i].clear();
      continue;
    }
    const auto it = p.sets.find(keys[i]);
    if (it == p.sets.end()) kvq_base::panic("no entry found for key");
    choice.lists[i] = it->second;
  }
  choice.msaa = needs.samples >= 2;
  choice.chosen = true;
}

}  // namespace kvq_renderer::gpu::set_choice
