#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kvq_formats/bnk.hpp"

// Sound patches: the decoded content of one bank slot, read-only once shared
// between the game side and the mixer, and the caches that decode each slot
// once.
namespace kvq_audio::mixer::patch {

// One layer of a layered patch (one segment of the slot's header).
struct PatchRegion {
  std::int8_t key_low = 0;
  std::int8_t key_high = 127;
  std::int8_t velocity_low = 0;   // the region plays when the range holds 60
  std::int8_t velocity_high = 127;
  std::int16_t detune_range = 0;  // the first region's sets the random detune of a start
  std::int16_t fine_tune = 0;     // cents
  std::int8_t root_key = 60;      // 60 plays at the patch's own pitch
  std::uint8_t initial_level = 127;  // envelope start, 0..127
  std::int8_t segment_count = 1;     // envelope segments
  std::uint8_t cycle_a = 0;          // cycle length of the volume table
  std::uint8_t cycle_b = 0;          // cycle length of the pitch table
  std::int16_t table_depth = 0;      // pitch-table depth, cents per 64 steps
  // The random values of a start.
  std::int16_t pitch_range = 0;      // cents
  std::int8_t velocity_base = 127;
  std::int8_t velocity_range = 0;
  std::int8_t level_base = 127;
  std::int8_t level_range = 0;
  std::uint8_t pick1_count = 0;      // volume-table phase
  std::uint8_t pick2_count = 0;      // pitch-table phase
  bool pick2 = false;
  std::uint8_t pan = 64;             // handed to the voice as its patch pan
  friend bool operator==(const PatchRegion&, const PatchRegion&) = default;
};

struct PatchModulation {
  // (ticks, level): ticks of 1/100 s, levels 0..127.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> points;
  std::optional<std::vector<std::int8_t>> table_a;   // volume table, 0..127
  std::optional<std::vector<std::uint8_t>> table_b;  // pitch table, 64 = no change
  std::optional<std::vector<std::uint8_t>> table_c;  // volume curve, indexed by level + 128
  friend bool operator==(const PatchModulation&, const PatchModulation&) = default;
};

struct Patch {
  std::vector<std::int16_t> samples;  // interleaved by channel
  std::vector<PatchRegion> regions;   // empty for a simple patch
  std::vector<std::shared_ptr<const Patch>> sub_patches;  // region i plays sub-patch i when present
  std::vector<PatchModulation> modulations;               // the mixer uses the first
  std::uint32_t has_loop = 0;  // bit 0
  std::uint32_t loop_start = 0;  // frames
  std::uint32_t loop_end = 0;
  std::uint32_t sample_rate = 22050;
  float volume = 1.0f;         // 0..1
  std::int32_t bend_range = 0;  // cents at full bend
  std::uint16_t channels = 1;
  std::int8_t reverb_send = 0;  // 0..127
  std::uint8_t priority = 0;    // 101 or more: never stolen
  std::uint8_t pan = 64;
  std::int8_t pan_spread = 1;

  // Frames: samples / channels, a channel count of 0 counting as 1.
  std::uint64_t frames() const noexcept {
    return samples.size() / (channels == 0 ? 1u : channels);
  }
  bool loops() const noexcept { return (has_loop & 1u) != 0; }
};

using SharedPatch = std::shared_ptr<const Patch>;

// A decoded bank slot as a patch; the sub-slots become shared sub-patches by
// the same conversion, and the slot's storage is moved, not copied.
Patch patch_from_bank(kvq_formats::bnk::BankPatch bank);
// The region values of one segment of a slot.
PatchRegion region_from_bank(const kvq_formats::bnk::PtRegion& region,
                             const kvq_formats::bnk::PtSegment* segment);

// The patch itself when nobody else holds it, else a copy (samples, regions
// and modulation copied; sub-patches shared).
Patch unwrap_or_clone_patch(SharedPatch patch);

// A slot (or bank number) to its patch; an entry without a patch is a slot
// known not to decode.
template <class Key>
struct BasicPatchCache {
  std::unordered_map<Key, SharedPatch> entries;
  bool remember_failures = false;
};
using PatchCache = BasicPatchCache<std::uint64_t>;
using AmbiencePatchCache = BasicPatchCache<std::uint16_t>;

// The slot's shared patch, decoded on the first request; none (null) for a
// slot that does not decode. Silent.
SharedPatch get_or_load_patch(PatchCache& cache, std::uint64_t slot,
                              const kvq_formats::bnk::SoundBank& bank,
                              std::span<const std::uint8_t> bank_data);

// Where a bank lies inside an archive's data.
struct BankRange {
  std::uint64_t position = 0;
  std::uint64_t length = 0;
};
using BankIndex = std::unordered_map<std::uint16_t, BankRange>;

// The first slot of the numbered bank that decodes, cached by bank number;
// none with a debug line when the bank is missing, out of range or unreadable.
SharedPatch load_ambience_patch(AmbiencePatchCache& cache, std::uint16_t bank_number,
                                const BankIndex& index, std::span<const std::uint8_t> archive_data);

// One sample of an engine layer: a bank slot, or nothing.
struct EngineSampleRequest {
  bool empty = true;
  std::uint32_t set = 0;  // the layer set, for the log
  std::uint64_t slot = 0;
};

// A patch that loops over all its frames when it has no loop of its own.
Patch make_loop_patch(Patch patch);

// One looping patch (or none) per request, in order; a slot that does
// not decode logs a warning.
void load_engine_layer_samples(std::span<const EngineSampleRequest> samples,
                               const kvq_formats::bnk::SoundBank& bank,
                               std::span<const std::uint8_t> bank_data,
                               std::vector<SharedPatch>& out);
// The same for one slot, silent.
SharedPatch load_engine_loop_patch(const kvq_formats::bnk::SoundBank& bank,
                                   std::span<const std::uint8_t> bank_data, std::uint64_t slot);

}  // namespace kvq_audio::mixer::patch
