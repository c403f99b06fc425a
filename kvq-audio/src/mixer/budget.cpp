/*
 * Decides which playing voices must end so that a new start fits the channel budget.
 * allocate_voice lists the unfinished voices and then the streams as entries, plan_voice_steal
 * chooses victims among them, and allocate_voice marks those voices finished and retires them. The
 * working lists live in MixerRt and are refilled on each call. Voices come first in the entry
 * list, so a position below the voice count also indexes the ticket, held and index lists.
 */
#include "kvq_audio/mixer/budget.hpp"

#include <algorithm>

#include "kvq_audio/mixer.hpp"

namespace kvq_audio::mixer::budget {

namespace {
constexpr std::string_view kTarget = "kvq_audio::mixer::budget";
constexpr std::size_t kInsertionSortMax = 20;
constexpr std::size_t kPickedFirst = 4;
}  // namespace

// Sorts the first to be stolen to the front: lower priority, then smaller age, then lower index.
// Age holds a start tick, so smaller means older: priority 10 at tick 500 goes before priority 20
// at tick 100. The index breaks ties, so no two entries compare equal.
bool voice_budget_order(const BudgetEntry& a, std::uint32_t ia, const BudgetEntry& b,
                        std::uint32_t ib) noexcept {
  if (a.priority != b.priority) return a.priority < b.priority;
  if (a.age != b.age) return a.age < b.age;
  return ia < ib;
}

// True with an empty `steal` means that the need fits already. On false `steal` still lists every
// candidate, so it must not be acted on. With budget 48, 47 used and need 2, one candidate of cost
// 1 raises `free` from 1 to 2 and is enough.
bool plan_voice_steal(std::span<const BudgetEntry> entries, std::uint64_t budget, std::uint64_t need,
                      std::vector<std::uint32_t>& candidates, std::vector<std::uint32_t>& steal) noexcept {
  steal.clear();
  candidates.clear();
  std::uint64_t used = 0;
  for (const BudgetEntry& e : entries) used += entry_cost(e);
  // The values are unsigned: without the test, use above the budget would wrap to a huge free
  // count.
  std::uint64_t free = used > budget ? 0 : budget - used;
  if (free >= need) return true;
  for (std::uint32_t i = 0; i < entries.size(); ++i) {
    if (entries[i].priority < kNeverStolen) candidates.push_back(i);
  }
  auto before = [&](std::uint32_t a, std::uint32_t b) {
    return voice_budget_order(entries[a], a, entries[b], b);
  };
  // A steal mostly takes one or two candidates: the first few are picked as
  // minima in order, and the rest sorted only when more are needed (the
  // order is total, so every way gives the same list).
  std::size_t taken = 0;
  for (; taken < candidates.size() && taken < kPickedFirst; ++taken) {
    auto best = candidates.begin() + static_cast<std::ptrdiff_t>(taken);
    for (auto it = best + 1; it != candidates.end(); ++it) {
      if (before(*it, *best)) best = it;
    }
    // The swap keeps the picks in front and the unpicked candidates behind them, which is the
    // range sorted later.
    std::iter_swap(candidates.begin() + static_cast<std::ptrdiff_t>(taken), best);
    const std::uint32_t c = candidates[taken];
    steal.push_back(c);
    free += entry_cost(entries[c]);
    if (free >= need) return true;
  }
  const auto rest = candidates.begin() + static_cast<std::ptrdiff_t>(taken);
  // With four picked already, insertion sort serves up to 24 candidates. When none are left, the
  // range is empty and the function falls through to false.
  if (candidates.end() - rest <= static_cast<std::ptrdiff_t>(kInsertionSortMax)) {
    for (auto i = rest; i != candidates.end(); ++i) {
      const std::uint32_t x = *i;
      auto j = i;
      for (; j != rest && before(x, *(j - 1)); --j) *j = *(j - 1);
      *j = x;
    }
  } else {
    std::sort(rest, candidates.end(), before);
  }
  for (auto it = rest; it != candidates.end(); ++it) {
    steal.push_back(*it);
    free += entry_cost(entries[*it]);
    if (free >= need) return true;
  }
  return false;
}

// `priority` goes into the log lines alone and does not limit which voices are stolen. On refusal
// no voice has been touched.
bool allocate_voice(MixerRt& m, std::uint64_t need, std::uint8_t priority, bool patch_start,
                    std::uint32_t ticket) {
  auto& entries = m.budget_entries;
  entries.clear();
  m.budget_tickets.clear();
  m.budget_held.clear();
  m.budget_index.clear();
  for (std::uint32_t i = 0; i < m.voices.size(); ++i) {
    const voice::Voice& v = m.voices[i];
    if (v.finished) continue;
    entries.push_back({v.patch->channels, v.patch->priority, v.start_tick});
    m.budget_tickets.push_back(v.ticket);
    m.budget_held.push_back(v.held ? 1 : 0);
    m.budget_index.push_back(i);
  }
  const std::size_t voice_entries = entries.size();
  for (const stream::Stream& s : m.streams) {
    // Streams use up budget, but this priority keeps them out of the candidates.
    entries.push_back({s.queue->channels, kNeverStolen, s.ticket});
  }
  const std::uint64_t budget = m.voice_budget.value_or(kDefaultBudget);
  const auto n = [](std::uint64_t v) { return static_cast<std::int64_t>(std::min<std::uint64_t>(v, INT64_MAX)); };
  if (!plan_voice_steal(entries, budget, need, m.budget_candidates, m.budget_steal)) {
    raise_event(m, kvq_base::log::Level::Debug, kTarget,
                "voice start refused: no voice free or below 0x65",
                {{"need", n(need)}, {"priority", priority}, {"budget", n(budget)}});
    return false;
  }
  std::uint64_t in_use = 0;
  for (const BudgetEntry& e : entries) in_use += entry_cost(e);
  if (!m.budget_steal.empty()) {
    raise_event(m, kvq_base::log::Level::Debug, kTarget,
                "voice budget full: the lowest priority, oldest voice stolen",
                {{"need", n(need)}, {"priority", priority}, {"stolen", n(m.budget_steal.size())}});
    for (std::uint32_t y : m.budget_steal) {
      in_use -= entry_cost(entries[y]);
      if (y >= voice_entries) continue;  // streams are never candidates
      const std::uint32_t yt = m.budget_tickets[y];
      // A held voice, or one of the patch now starting, ends alone; ending its whole ticket would
      // also cut the patch's other voices. Otherwise all voices of the ticket end together.
      if (m.budget_held[y] != 0 || (patch_start && yt == ticket)) {
        m.voices[m.budget_index[y]].finished = true;
      } else {
        for (voice::Voice& v : m.voices) {
          if (v.ticket == yt) v.finished = true;
        }
      }
    }
    // Must wait until the loop is done: budget_index holds positions in m.voices, which removing a
    // voice would shift.
    retire_finished_voices(m);
  }
  in_use += need;
  if (in_use > m.peak) {
    m.peak = in_use;
    raise_event(m, kvq_base::log::Level::Debug, kTarget, "voices in use: a new peak",
                {{"voices", n(in_use)}, {"budget", n(budget)}});
  }
  return true;
}

}  // namespace kvq_audio::mixer::budget
