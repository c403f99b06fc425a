/*
 * Shares a small table of sound slots among the nearest candidates. assign_car_sound_slots ranks
 * the candidates, lets held slots keep sounds that still rank, then fills the open ones and
 * reports each displaced key in releases. The holder list that collect_held_slots builds is the
 * input from which engine_duck_level works out how far nearby sounds push a level down.
 */
#include "kvq_audio/slots.hpp"

#include <algorithm>
#include <array>

#include "kvq_base/numeric.hpp"

namespace kvq_audio::slots {

std::size_t slot_count_for_quality(std::uint8_t audioquality) noexcept {
  switch (audioquality) {
    case 0: return 4;
    case 1: return 2;
    case 2: return 1;
    default: return 0;
  }
}

// Fixed point with 16 fraction bits, so 1.5 scores 98304; distances too large for 32 bits saturate
// instead of wrapping.
std::int32_t slot_score(float distance) noexcept {
  const float d = distance < 0.0f ? 0.0f : distance;  // NaN stays NaN and scores 0
  return kvq_base::saturating_cast<std::int32_t>(static_cast<double>(d) * 65536.0);
}

namespace {

struct BestEntry {
  std::uint64_t kind = kNoKey;
  std::uint64_t index = 0;
  std::int32_t score = kNoScore;
  bool consumed = false;
};

bool same_key(const BestEntry& e, const CarSoundKey& k) noexcept {
  return static_cast<std::uint32_t>(e.kind) == k.kind && e.index == k.index;
}

}  // namespace

void assign_car_sound_slots(std::span<CarSoundSlot> table, std::size_t count,
                            std::span<const SoundCandidate> candidates, std::vector<SlotRelease>& releases) {
  releases.clear();
  const std::size_t k = std::min({count, table.size(), kMaxSlots});
  if (k == 0) return;

  // The k nearest, ascending by score; an equal score keeps the one met first.
  std::array<BestEntry, kMaxSlots> best{};
  for (const SoundCandidate& c : candidates) {
    // A kNoKey entry ends the list, so candidates behind it are not looked at.
    if (c.kind == kNoKey) break;
    const std::int32_t score = slot_score(c.distance);
    // Insertion into a sorted list: with k = 2 and distances 3, 1, 2 it holds 3, then 1 3, then 1
    // 2, and the 3 drops off the end.
    std::size_t j = 0;
    while (j < k && best[j].score <= score) ++j;
    if (j == k) continue;
    for (std::size_t m = k - 1; m > j; --m) best[m] = best[m - 1];
    best[j] = BestEntry{c.kind, c.index, score, false};
  }

  for (std::size_t s = 0; s < k; ++s) {
    CarSoundSlot& slot = table[s];
    if (slot.state != SlotState::Held) continue;
    bool kept = false;
    for (std::size_t j = 0; j < k; ++j) {
      if (best[j].kind != kNoKey && !best[j].consumed && same_key(best[j], slot.key)) {
        // One entry can keep only one slot, and the next pass must not place it again.
        best[j].consumed = true;
        kept = true;
        break;
      }
    }
    if (!kept) slot.state = SlotState::Released;
  }

  // Slots still held equal the consumed entries in number, so the remaining entries always find
  // room.
  for (std::size_t j = 0; j < k; ++j) {
    const BestEntry& e = best[j];
    if (e.consumed || e.kind == kNoKey) continue;
    std::size_t s = 0;
    while (s < k && table[s].state == SlotState::Held) ++s;
    if (s == k) break;
    // The old key has to be reported before the next line overwrites it.
    if (table[s].state == SlotState::Released) releases.push_back(SlotRelease{s, table[s].key});
    table[s] = CarSoundSlot{SlotState::Held, CarSoundKey{static_cast<std::uint32_t>(e.kind), e.index}};
  }

  for (std::size_t s = 0; s < k; ++s) {
    if (table[s].state != SlotState::Released) continue;
    releases.push_back(SlotRelease{s, table[s].key});
    table[s].state = SlotState::Free;
  }
}

void collect_held_slots(std::span<const CarSoundSlot> table, std::vector<HeldSlot>& held) {
  held.clear();
  for (std::size_t s = 0; s < table.size(); ++s) {
    if (table[s].state == SlotState::Held) held.push_back(HeldSlot{s, table[s].key});
  }
}

std::uint8_t engine_duck_level(std::span<const HeldSlot> holders, std::span<const SoundCandidate> candidates) noexcept {
  // Starting at 192 with a cap of 128 leaves 64 of slack: one holder at distance 100 gives 164,
  // returned as 128, while one at 28 gives 92.
  float level = 192.0f;
  for (const HeldSlot& h : holders) {
    for (const SoundCandidate& c : candidates) {
      if (c.kind == kNoKey) break;
      if (c.kind != h.key.kind || c.index != h.key.index) continue;
      if (c.distance < 128.0f) level -= 128.0f - c.distance;
      break;
    }
  }
  if (!(level > 0.0f)) return 0;  // NaN too
  return static_cast<std::uint8_t>(std::min(level, 128.0f));
}

}  // namespace kvq_audio::slots
