/*
 * Ranks the eight drivers of a tournament by summed event results, and keeps the state of a
 * knockout series from its start through each filed race. A series must be started before races
 * are filed, since filing reads the opponent count and round index that the start sets. Each filed
 * race drops whoever finished behind a limit that shrinks by one per round, until the player is
 * out or the rounds run out.
 */
#include "kvq_game/career/standings.hpp"

#include <algorithm>

namespace kvq_game::career::standings {
namespace {

// Strict order: two entries equal in all compared fields are not before each other, which is what
// lets the insertion sort below keep driver order.
bool before(const StandingsEntry& a, const StandingsEntry& b, bool time_based) {
  if (time_based) {
    if (a.time != b.time) return a.time < b.time;
    return a.money < b.money;
  }
  if (a.points != b.points) return a.points > b.points;
  if (a.money != b.money) return a.money > b.money;
  return a.time < b.time;
}

// Gives each racer without a place a distinct value at the top of the unsigned range: racer 0 gets
// 0xFFFFFFFF, racer 3 gets 0xFFFFFFFC.
std::uint32_t unset_grid(std::size_t racer) { return static_cast<std::uint32_t>(-static_cast<std::int32_t>(racer + 1)); }

// Saved series may come short; the rules index the full lengths.
void fill_out(KnockoutSeries& s) {
  if (s.in_series.size() < kKnockoutRacers) s.in_series.resize(kKnockoutRacers, false);
  if (s.drivers.size() < kKnockoutDrivers) s.drivers.resize(kKnockoutDrivers, 0);
  if (s.slots.size() < kKnockoutRacers) s.slots.resize(kKnockoutRacers, ~std::uint32_t{0});
  if (s.results.size() < kKnockoutRacers) s.results.resize(kKnockoutRacers, ~std::uint32_t{0});
}

}  // namespace

std::array<StandingsEntry, 8> tournament_standings_order(std::span<const record::EventResult> events,
                                                         bool time_based) {
  return tournament_standings_order(events, nullptr, time_based);
}

std::array<StandingsEntry, 8> tournament_standings_order(std::span<const record::EventResult> events,
                                                         const record::EventResult* extra, bool time_based) {
  std::array<StandingsEntry, 8> out{};
  const auto add = [&out](const record::EventResult& e) {
    for (std::size_t k = 0; k < out.size(); ++k) {
      out[k].points += e.points[k];
      out[k].money += e.earned[k];
      out[k].time += static_cast<std::uint32_t>(e.times[k]);
    }
  };
  for (std::size_t k = 0; k < out.size(); ++k) out[k].driver = k;
  for (const auto& e : events) add(e);
  if (extra != nullptr) add(*extra);
  // Insertion sort: equal entries keep the driver order.
  for (std::size_t i = 1; i < out.size(); ++i) {
    const StandingsEntry e = out[i];
    std::size_t j = i;
    while (j > 0 && before(e, out[j - 1], time_based)) {
      out[j] = out[j - 1];
      --j;
    }
    out[j] = e;
  }
  return out;
}

KnockoutTracks start_knockout_series(KnockoutSeries& s, std::uint32_t n, std::span<const std::uint16_t> track_ids,
                                     std::span<const std::uint16_t> driver_ids) {
  n = std::min<std::uint32_t>(n, kKnockoutDrivers);
  fill_out(s);
  s.round_index = 0;
  s.opponents = n;
  s.active = kSeriesRunning;
  for (std::size_t i = 0; i < kKnockoutRacers; ++i) {
    // Racer 0 is the player and starts behind the opponents. With n = 3, racers 0 to 3 are in, the
    // player gets slot 4, and racers 1 to 3 get slots 1 to 3.
    s.in_series[i] = i <= n;
    s.results[i] = ~std::uint32_t{0};
    if (i == 0) s.slots[i] = n + 1;
    else s.slots[i] = i <= n ? static_cast<std::uint32_t>(i) : unset_grid(i);
  }
  for (std::size_t i = 0; i < n; ++i) s.drivers[i] = i < driver_ids.size() ? static_cast<std::int16_t>(driver_ids[i]) : 0;
  KnockoutTracks tracks{};
  for (std::size_t i = 0; i < n; ++i) tracks[i] = i < track_ids.size() ? track_ids[i] : 0;
  return tracks;
}

std::uint32_t file_knockout_race(KnockoutSeries& s, std::span<const std::int32_t> positions, std::int32_t m) {
  fill_out(s);
  positions = positions.first(std::min(positions.size(), kKnockoutRacers));
  for (std::size_t i = 0; i < kKnockoutRacers; ++i) s.slots[i] = unset_grid(i);
  // The last position that still survives this round. With 3 opponents, position 4 is out in round
  // 0 and position 3 in round 1.
  const std::int64_t left = static_cast<std::int64_t>(s.opponents) - static_cast<std::int64_t>(s.round_index);
  const std::int64_t player = positions.empty() ? kNoPosition : positions.front();
  // When the player is out, the series ends here: the round index and results stay as they were,
  // but the slots are already unset.
  if (player > left) {
    s.active = 0;
    return s.round_index;
  }
  const std::int32_t last = std::min<std::int32_t>(m, static_cast<std::int32_t>(kKnockoutRacers - 1));
  std::size_t next = 0;
  for (std::int32_t i = 0; i <= last; ++i) {
    const auto r = static_cast<std::size_t>(i);
    if (!s.in_series[r]) continue;
    const std::int32_t pos = next < positions.size() ? positions[next] : kNoPosition;
    // Positions are packed: only racers still in the series use one up, so a racer's index and its
    // place in the list drift apart after the first knockout.
    ++next;
    s.results[r] = static_cast<std::uint32_t>(pos);
    if (pos > left) s.in_series[r] = false;
    else s.slots[r] = static_cast<std::uint32_t>(pos);
  }
  s.round_index += 1;
  if (s.round_index >= s.opponents) s.active = 0;
  return s.round_index;
}

}  // namespace kvq_game::career::standings
