#pragma once

#include <cstdint>
#include <span>
#include <vector>

// The car sound slots: only the few other cars nearest the camera are heard,
// each through a numbered slot whose voices the engine keeps per slot. A car
// keeps its slot while it stays among the nearest; the cars that drop out
// are reported so that their voices can be faded. Pure: the caller keeps
// every list, so a tick allocates nothing once the lists have grown.
namespace kvq_audio::slots {

inline constexpr std::uint32_t kRaceCar = 0;
inline constexpr std::uint32_t kTrafficCar = 1;
inline constexpr std::uint32_t kCopCar = 2;
// A kind word of all bits set: no key; it also ends a candidate list.
inline constexpr std::uint64_t kNoKey = ~std::uint64_t{0};

// Only candidates nearer than this (units) are ever chosen.
inline constexpr float kHearingDistance = 300.0f;
inline constexpr std::int32_t kNoScore = 300 * 65536;
inline constexpr std::size_t kMaxSlots = 4;

struct CarSoundKey {
  std::uint32_t kind = 0;    // kRaceCar, kTrafficCar or kCopCar
  std::uint64_t index = 0;   // in the race's list of that kind
  friend bool operator==(const CarSoundKey&, const CarSoundKey&) = default;
};

enum class SlotState : std::uint32_t { Free = 0, Released = 1, Held = 2 };

struct CarSoundSlot {
  SlotState state = SlotState::Free;
  CarSoundKey key;  // meaningful while released or held
};

struct SoundCandidate {
  std::uint64_t kind = 0;  // kNoKey ends the list
  std::uint64_t index = 0;
  float distance = 0.0f;   // units from the camera eye
};

struct SlotRelease {
  std::uint64_t slot = 0;
  CarSoundKey key;  // the car that held it
  friend bool operator==(const SlotRelease&, const SlotRelease&) = default;
};

struct HeldSlot {
  std::uint64_t slot = 0;
  CarSoundKey key;
  friend bool operator==(const HeldSlot&, const HeldSlot&) = default;
};

// 4 slots at quality 0, 2 at 1, 1 at 2, none for any other value.
std::size_t slot_count_for_quality(std::uint8_t audioquality) noexcept;

// max(distance, 0) x 65536 as a signed 32-bit score, saturated; NaN gives 0.
std::int32_t slot_score(float distance) noexcept;

// Gives the first min(count, table size) slots to the nearest candidates,
// keeping a holder in its slot. `releases` is cleared and filled: first the
// slots reused for a newcomer, in the newcomers' order, then the other
// released slots by number.
void assign_car_sound_slots(std::span<CarSoundSlot> table, std::size_t count,
                            std::span<const SoundCandidate> candidates, std::vector<SlotRelease>& releases);

// Every held slot of the whole table, in slot order (cleared first).
void collect_held_slots(std::span<const CarSoundSlot> table, std::vector<HeldSlot>& held);

// 192 less (128 - distance) for each holder nearer than 128 units (its
// first candidate of the tick), held to 0..128: how far the own engine is
// ducked under the cars around it.
std::uint8_t engine_duck_level(std::span<const HeldSlot> holders, std::span<const SoundCandidate> candidates) noexcept;

}  // namespace kvq_audio::slots
