#include "kvq_audio/mixer/patch.hpp"

#include "kvq_base/log.hpp"

namespace kvq_audio::mixer::patch {

KVQ_LOG_TARGET("kvq_audio::mixer::patch");

namespace bnk = kvq_formats::bnk;

namespace {

std::int8_t s8(std::uint8_t v) { return static_cast<std::int8_t>(v); }
std::int16_t s16(std::uint16_t v) { return static_cast<std::int16_t>(v); }

template <class To>
std::optional<std::vector<To>> bytes_as(std::optional<std::vector<std::uint8_t>>&& bytes) {
  if (!bytes) return std::nullopt;
  if constexpr (std::is_same_v<To, std::uint8_t>) {
    return std::move(bytes);
  } else {
    std::vector<To> out(bytes->size());
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<To>((*bytes)[i]);
    return out;
  }
}

}  // namespace

// Which header tag feeds which region value. The named ones are fixed by the
// values' meaning; the rest were fitted by width and default (a 16-bit tag
// for each 16-bit value, the tag defaulting to 127 for the base velocity so
// that a plain region plays at full level):
//   0x01/0x02 key range, 0x03/0x04 velocity range, 0x07 root key,
//   0x09 segment count, 0x0C pan, 0x0D velocity range (random),
//   0x0E base velocity, 0x0F level range (random), 0x10 fine tune,
//   0x11 detune range, 0x1C initial level, 0x1E table A cycle,
//   0x1F table A phase count, 0x21 table B cycle, 0x22 table depth,
//   0x23 table B phase count, 0x24 pitch range, 0x17 (present) second pick.
// The base level has no tag and stays 127 (no change).
PatchRegion region_from_bank(const bnk::PtRegion& r, const bnk::PtSegment* segment) {
  PatchRegion z;
  z.key_low = s8(r.tag_01);
  z.key_high = s8(r.tag_02);
  z.velocity_low = s8(r.tag_03);
  z.velocity_high = s8(r.tag_04);
  z.root_key = s8(r.tag_07);
  z.segment_count = s8(r.tag_09);
  z.pan = r.tag_0c;
  z.velocity_range = s8(r.tag_0d);
  z.velocity_base = s8(r.tag_0e);
  z.level_range = s8(r.tag_0f);
  z.fine_tune = s16(r.tag_10);
  z.detune_range = s16(r.tag_11);
  z.initial_level = r.tag_1c;
  z.cycle_a = r.tag_1e;
  z.pick1_count = r.tag_1f;
  z.cycle_b = r.tag_21;
  z.table_depth = s16(r.tag_22);
  z.pick2_count = r.tag_23;
  z.pitch_range = s16(r.tag_24);
  z.pick2 = segment != nullptr && segment->flag;
  z.level_base = 127;
  return z;
}

Patch patch_from_bank(bnk::BankPatch bank) {
  Patch p;
  p.samples = std::move(bank.samples);
  p.regions.reserve(bank.regions.size());
  for (std::size_t i = 0; i < bank.regions.size(); ++i) {
    p.regions.push_back(region_from_bank(
        bank.regions[i], i < bank.segments.size() ? &bank.segments[i] : nullptr));
  }
  p.modulations.reserve(bank.segments.size());
  for (bnk::PtSegment& seg : bank.segments) {
    PatchModulation m;
    m.points = std::move(seg.pairs);
    m.table_a = bytes_as<std::int8_t>(std::move(seg.bytes_a));
    m.table_b = bytes_as<std::uint8_t>(std::move(seg.bytes_b));
    m.table_c = bytes_as<std::uint8_t>(std::move(seg.window));
    p.modulations.push_back(std::move(m));
  }
  if (bank.loop_points) {
    p.has_loop = 1;
    p.loop_start = bank.loop_points->first;
    p.loop_end = bank.loop_points->second;
  }
  p.sample_rate = bank.sample_rate;
  p.volume = bank.volume;
  p.bend_range = bank.tag_0a_x100;
  p.channels = bank.channels;
  p.reverb_send = s8(bank.tag_13);
  p.priority = bank.tag_06;
  p.pan = bank.tag_0c;
  p.pan_spread = s8(bank.tag_25);
  p.sub_patches.reserve(bank.sub_patches.size());
  for (bnk::BankPatch& sub : bank.sub_patches) {
    p.sub_patches.push_back(std::make_shared<const Patch>(patch_from_bank(std::move(sub))));
  }
  return p;
}

Patch unwrap_or_clone_patch(SharedPatch patch) {
  if (patch.use_count() == 1) {
    // The last holder: nobody can read it any more, so it may be moved from.
    return std::move(const_cast<Patch&>(*patch));
  }
  return *patch;
}

SharedPatch get_or_load_patch(PatchCache& cache, std::uint64_t slot, const bnk::SoundBank& bank,
                              std::span<const std::uint8_t> bank_data) {
  if (auto it = cache.entries.find(slot); it != cache.entries.end()) return it->second;
  auto decoded = bnk::bnk_slot_patch(bank, bank_data, slot);
  if (!decoded) {
    if (cache.remember_failures) cache.entries.emplace(slot, nullptr);
    return nullptr;
  }
  auto shared = std::make_shared<const Patch>(patch_from_bank(std::move(*decoded)));
  cache.entries.emplace(slot, shared);
  return shared;
}

SharedPatch load_ambience_patch(AmbiencePatchCache& cache, std::uint16_t bank_number,
                                const BankIndex& index, std::span<const std::uint8_t> archive_data) {
  if (auto it = cache.entries.find(bank_number); it != cache.entries.end()) return it->second;
  SharedPatch found;
  if (auto it = index.find(bank_number); it != index.end()) {
    const BankRange r = it->second;
    if (r.position <= archive_data.size() && r.length <= archive_data.size() - r.position) {
      const auto bytes = archive_data.subspan(r.position, r.length);
      if (auto bank = bnk::parse_bnk(bytes)) {
        const std::size_t attempts = std::max<std::size_t>(bank->slots.size(), 1);
        for (std::size_t s = 0; s < attempts && !found; ++s) {
          if (auto decoded = bnk::bnk_slot_patch(*bank, bytes, s)) {
            found = std::make_shared<const Patch>(patch_from_bank(std::move(*decoded)));
          }
        }
      }
    }
  }
  if (!found) {
    KVQ_DEBUG("ambience bank missing or unreadable", field("patch", bank_number));
    if (cache.remember_failures) cache.entries.emplace(bank_number, nullptr);
    return nullptr;
  }
  cache.entries.emplace(bank_number, found);
  return found;
}

Patch make_loop_patch(Patch patch) {
  if (!patch.loops()) {
    patch.has_loop = 1;
    patch.loop_start = 0;
    patch.loop_end = static_cast<std::uint32_t>(std::min<std::uint64_t>(patch.frames(), UINT32_MAX));
  }
  return patch;
}

SharedPatch load_engine_loop_patch(const bnk::SoundBank& bank, std::span<const std::uint8_t> bank_data,
                                   std::uint64_t slot) {
  auto decoded = bnk::bnk_slot_patch(bank, bank_data, slot);
  if (!decoded) return nullptr;
  return std::make_shared<const Patch>(make_loop_patch(patch_from_bank(std::move(*decoded))));
}

void load_engine_layer_samples(std::span<const EngineSampleRequest> samples, const bnk::SoundBank& bank,
                               std::span<const std::uint8_t> bank_data, std::vector<SharedPatch>& out) {
  for (const EngineSampleRequest& sample : samples) {
    if (sample.empty) {
      out.push_back(nullptr);
      continue;
    }
    SharedPatch p = load_engine_loop_patch(bank, bank_data, sample.slot);
    if (!p) KVQ_WARN("engine layer sample missing", field("set", sample.set), field("slot", sample.slot));
    out.push_back(std::move(p));
  }
}

}  // namespace kvq_audio::mixer::patch
