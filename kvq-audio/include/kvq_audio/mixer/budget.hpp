#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kvq_audio::mixer {
struct MixerRt;
}

// The voice budget: every voice and stream costs units, and a new source
// starts only when its units fit, stealing the lowest-priority, oldest voices
// when they do not. Priority 101 or more is never stolen.
namespace kvq_audio::mixer::budget {

inline constexpr std::uint8_t kNeverStolen = 101;
inline constexpr std::uint64_t kDefaultBudget = 24;

struct BudgetEntry {
  std::uint16_t cost = 1;    // units; 0 counts as 1
  std::uint8_t priority = 0;
  std::uint32_t age = 0;     // start tick (voices) or ticket (streams)
};

inline std::uint64_t entry_cost(const BudgetEntry& e) noexcept { return e.cost == 0 ? 1 : e.cost; }

// a before b: lower priority, then lower age, then lower index.
bool voice_budget_order(const BudgetEntry& a, std::uint32_t ia, const BudgetEntry& b,
                        std::uint32_t ib) noexcept;

// Whether `need` units fit after stealing; `steal` receives the entry indices
// to steal in order (all candidates when refused). `candidates` is scratch.
bool plan_voice_steal(std::span<const BudgetEntry> entries, std::uint64_t budget, std::uint64_t need,
                      std::vector<std::uint32_t>& candidates, std::vector<std::uint32_t>& steal) noexcept;

// The one gate for a new voice or stream: stolen voices are removed and
// retired before it returns true.
bool allocate_voice(MixerRt& mixer, std::uint64_t need, std::uint8_t priority, bool patch_start,
                    std::uint32_t ticket);

}  // namespace kvq_audio::mixer::budget
