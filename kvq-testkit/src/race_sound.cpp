/*
 * Builds sound banks and archives in memory from short plans. Samples are generated first, either
 * constant or sawtooth, then put into bank slots whose header is made by a callback once bnk_bank
 * supplies an offset. Finished banks go into BIGF archives under names made from the plan. Nothing
 * is shared between calls.
 */
#include "kvq_testkit/race_sound.hpp"

#include <algorithm>
#include <cmath>

#include "kvq_testkit/bigf.hpp"
#include "kvq_testkit/level_files.hpp"
#include "kvq_testkit/sound.hpp"

namespace kvq_testkit {

std::vector<std::uint8_t> pcm_slot_bank(std::span<const std::uint32_t> present, std::uint32_t slot_count,
                                        std::uint32_t frames) {
  std::vector<BnkSlot> slots(slot_count);
  for (std::uint32_t s = 0; s < slot_count; ++s) {
    // A slot not listed in present stays in the bank as an empty one, so the other slots keep
    // their numbers.
    if (std::find(present.begin(), present.end(), s) == present.end()) {
      slots[s].empty = true;
      continue;
    }
    // Each slot holds one constant value, its number plus one, so slot 0 plays 1 and slot 4 plays
    // 5. A decoded sample thus tells which slot it came from, and slot 0 differs from silence.
    slots[s].data = pcm16_bytes(std::vector<std::int16_t>(frames, static_cast<std::int16_t>(s + 1)));
    slots[s].header = [frames](std::uint32_t at) {
      return pt_patch({.codec_83 = 8, .sample_count = frames, .data_offsets = {at}});
    };
  }
  return bnk_bank(slots);
}

// Every slot starts empty and is filled only if a tone names it. Tones for slots past the end are
// skipped, and a later tone for the same slot replaces the earlier one.
std::vector<std::uint8_t> tone_bank(std::span<const ToneSlot> tones, std::uint32_t slot_count) {
  std::vector<BnkSlot> slots(slot_count);
  for (BnkSlot& s : slots) s.empty = true;
  for (const ToneSlot& t : tones) {
    if (t.slot >= slot_count) continue;
    // With a period of 1 the phase would stay 0 and every sample would be -amplitude, so 2 is the
    // least. At least one period is written, so the slot has data.
    const std::uint32_t period = std::max<std::uint32_t>(t.period, 2);
    const std::uint32_t frames = period * std::max<std::uint32_t>(t.periods, 1);
    std::vector<std::int16_t> saw(frames);
    for (std::uint32_t i = 0; i < frames; ++i) {
      // From -amplitude up to just below +amplitude, then back down at once.
      const double phase = static_cast<double>(i % period) / static_cast<double>(period);
      // Period 4 with amplitude 1000 gives -1000, -500, 0, 500, then -1000 again.
      saw[i] = static_cast<std::int16_t>(std::lround((2.0 * phase - 1.0) * t.amplitude));
    }
    BnkSlot& s = slots[t.slot];
    s.empty = false;
    s.data = pcm16_bytes(saw);
    // frames is captured by value because the callback runs in bnk_bank, after this loop's locals
    // are gone.
    s.header = [frames](std::uint32_t at) {
      return pt_patch({.codec_83 = 8, .sample_count = frames, .data_offsets = {at}});
    };
  }
  return bnk_bank(slots);
}

std::vector<std::uint8_t> tone_slot_bank(std::span<const std::uint32_t> present, std::uint32_t slot_count,
                                         std::uint32_t period, std::int16_t amplitude, std::uint32_t periods) {
  std::vector<ToneSlot> tones;
  for (const std::uint32_t s : present) tones.push_back({s, period, amplitude, periods});
  return tone_bank(tones, slot_count);
}

EngineLayerPlan engine_layer(std::uint8_t slot, std::uint32_t first, std::uint32_t end, std::uint8_t level) {
  EngineLayerPlan l;
  l.slot = slot;
  // Fills the half-open range [first, end), cut off at 512. The other levels keep their default,
  // and first >= end sets none.
  for (std::uint32_t b = first; b < end && b < 512; ++b) l.levels[b] = level;
  return l;
}

std::vector<std::uint8_t> engine_sound_set(const EngineSetPlan& plan) {
  static constexpr std::array<std::string_view, 4> kSuffixes{"ect", "elt", "cct", "clt"};
  std::vector<BigfFile> files;
  if (!plan.bank.empty()) files.push_back({plan.set + ".bnk", plan.bank});
  for (std::size_t f = 0; f < 4; ++f) {
    // An unset layer file leaves its suffix out of the archive, while a set but empty list still
    // adds a file without entries.
    if (!plan.layer_files[f]) continue;
    std::vector<CrdlEntryPlan> entries;
    for (const EngineLayerPlan& l : *plan.layer_files[f]) {
      CrdlEntryPlan& e = entries.emplace_back();
      e.id = l.slot;
      e.a = l.levels;
    }
    files.push_back({plan.set + "." + std::string(kSuffixes[f]), crdl_file(entries)});
  }
  return bigf_archive(files);
}

std::vector<std::uint8_t> engine_spl_file(std::span<const std::uint32_t, 13> values, std::size_t words) {
  // Keeps the leading values only: words = 5 writes five, and anything above 13 writes all 13.
  return spl_file(values.first(std::min<std::size_t>(words, 13)));
}

std::vector<std::uint8_t> ai_engine_archive(std::span<const AiBankPlan> cars) {
  std::vector<BigfFile> files;
  const std::uint32_t slot0[] = {0};
  for (const AiBankPlan& c : cars) {
    // The near and far files of a car get equal banks with a single slot, so only their names tell
    // them apart.
    const auto bank = [&] {
      return c.tone ? tone_slot_bank(slot0, 1, c.tone->first, c.tone->second) : pcm_slot_bank(slot0, 1);
    };
    if (c.near) files.push_back({c.set + "lden.bnk", bank()});
    if (c.far) files.push_back({c.set + "ldex.bnk", bank()});
  }
  return bigf_archive(files);
}

std::vector<std::uint8_t> track_sound_archive(std::span<const TrackBankPlan> banks) {
  std::vector<BigfFile> files;
  for (const TrackBankPlan& b : banks) {
    std::vector<BnkSlot> slots(1);
    slots[0].data = pcm16_bytes(std::vector<std::int16_t>(b.frames, b.value));
    slots[0].header = [b](std::uint32_t at) {
      PtPatch p{.codec_83 = 8, .sample_count = b.frames, .data_offsets = {at}};
      // The loop covers the whole sample, from frame 0 to b.frames.
      if (b.loop) p.loop = std::pair<std::uint32_t, std::uint32_t>{0, b.frames};
      return pt_patch(p);
    };
    files.push_back({b.name, bnk_bank(slots)});
  }
  return bigf_archive(files);
}

}  // namespace kvq_testkit
