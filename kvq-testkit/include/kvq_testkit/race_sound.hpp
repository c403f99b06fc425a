#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Synthetic race sound files: banks of short PCM slots, engine sound sets
// (a BIGF of the bank and the four CRDl layer files) and engine .spl records.
namespace kvq_testkit {

// A bank of `slot_count` slots; the listed ones hold `frames` PCM16 frames of
// the value slot + 1 (so a voice tells which slot it plays), the rest are empty.
std::vector<std::uint8_t> pcm_slot_bank(std::span<const std::uint32_t> present, std::uint32_t slot_count,
                                        std::uint32_t frames = 64);

// A bank of sawtooth tones: each listed slot holds `periods` whole periods
// `period` frames long peaking at `amplitude` (a looped voice is a steady
// tone whose pitch the voice's rate sets); the other slots are empty.
struct ToneSlot {
  std::uint32_t slot = 0;
  std::uint32_t period = 100;
  std::int16_t amplitude = 8000;
  std::uint32_t periods = 32;
};
std::vector<std::uint8_t> tone_bank(std::span<const ToneSlot> tones, std::uint32_t slot_count);
// The same tone in every listed slot.
std::vector<std::uint8_t> tone_slot_bank(std::span<const std::uint32_t> present, std::uint32_t slot_count,
                                         std::uint32_t period, std::int16_t amplitude, std::uint32_t periods = 32);

// One engine layer record: the level of each rpm bin and the bank slot of its
// sample (255 = an empty record).
struct EngineLayerPlan {
  std::array<std::uint8_t, 512> levels{};
  std::uint8_t slot = 255;
};
// A record whose levels are `level` over bins [first, end).
EngineLayerPlan engine_layer(std::uint8_t slot, std::uint32_t first, std::uint32_t end, std::uint8_t level);

struct EngineSetPlan {
  std::string set = "car";
  std::vector<std::uint8_t> bank;  // set.bnk; none when empty
  // The layer files ect, elt, cct, clt; none stays out of the archive.
  std::array<std::optional<std::vector<EngineLayerPlan>>, 4> layer_files;
};
// set.viv's bytes.
std::vector<std::uint8_t> engine_sound_set(const EngineSetPlan& plan);

// The 13 words of an engine tuning record (52 bytes), or its first `words`.
std::vector<std::uint8_t> engine_spl_file(std::span<const std::uint32_t, 13> values, std::size_t words = 13);

// zzzwzzz.viv: per sound set a near bank (set + "lden.bnk") and a far bank
// (set + "ldex.bnk"), each with one PCM slot.
struct AiBankPlan {
  std::string set;
  bool near = true;
  bool far = true;
  // A tone in place of the slot's constant value: its period in frames and
  // its peak.
  std::optional<std::pair<std::uint32_t, std::int16_t>> tone{};
};
std::vector<std::uint8_t> ai_engine_archive(std::span<const AiBankPlan> cars);

// track.viv: one bank per entry, its slot 0 holding `frames` frames of
// `value` (looping over all of them when `loop` is set).
struct TrackBankPlan {
  std::string name;  // e.g. "amb123.bnk", "amb+07.bnk", "thn991.bnk"
  std::int16_t value = 1;
  bool loop = false;
  std::uint32_t frames = 64;
};
std::vector<std::uint8_t> track_sound_archive(std::span<const TrackBankPlan> banks);

}  // namespace kvq_testkit
