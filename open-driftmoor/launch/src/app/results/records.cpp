/*
 * Ranks the cars of a race and turns them into records, finishing orders and log texts. car_input
 * reads each car, the ranking and the end records are computed over those inputs, and the results
 * are then filed by slot, where the player is slot 0 and opponent i is slot i + 1.
 * race_result_summary and race_result_rows use the stored result once there is one and work out
 * the current standing before that. The scratch and cache structures exist to keep their storage
 * between calls, so most steps clear and refill rather than build anew.
 */
#include "open_driftmoor/app/results/records.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>
#include <ranges>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kvq_race/race/grid.hpp"
#include "open_driftmoor/app/glue/scripted.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::results {
namespace {

namespace kr = kvq_game::race;
using race_start::race_state::OpponentCar;
using race_start::race_state::RaceState;

// The player takes part while the player's car keeps race progress.
bool player_takes_part(const RaceState& race) { return race.player_car && race.player_car->progress; }

// The car's ticks since the launch: its finish tick once finished, else now.
std::int64_t race_ticks(const RaceState& race, const OpponentCar& car) {
  const auto& p = car.progress;
  const std::uint64_t t = p && p->finished ? p->slice_changed_tick : race.race_tick;
  return static_cast<std::int64_t>(std::min<std::uint64_t>(t, INT64_MAX));
}

std::int32_t to_i32(std::uint64_t v) { return static_cast<std::int32_t>(std::min<std::uint64_t>(v, INT32_MAX)); }
// Negative values become 0, while to_i32 caps at the top: 3000000000 becomes 2147483647. Neither
// conversion can wrap.
std::uint32_t to_u32(std::int32_t v) { return v < 0 ? 0u : static_cast<std::uint32_t>(v); }

// `value` back to its defaults, its lap list keeping its room.
template <class T>
void clear_keeping_laps(T& value) {
  // The list is taken out first because assigning a fresh T would replace it and lose its
  // capacity.
  auto laps = std::move(value.lap_times);
  laps.clear();
  value = T{};
  value.lap_times = std::move(laps);
}

// One car's input: its laps, time, progress, finish and status, written
// over `in` (its lap list keeps its room).
void car_input(const RaceState& race, const OpponentCar& car, std::uint8_t out, kr::ResultInput& in) {
  clear_keeping_laps(in);
  in.race_ticks = race_ticks(race, car);
  in.start_progress = 0.0f;  // no route values: the route runs 0 to 1
  in.goal_progress = 1.0f;
  if (car.progress) {
    const auto& p = *car.progress;
    in.lap_times.reserve(p.lap_ticks.size());
    for (std::uint64_t lap : p.lap_ticks) in.lap_times.push_back(to_i32(lap));
    in.progress = p.progress;
    if (p.finished) {
      // The finish time counts from the end of the start phase, so kStartTicks is taken off; a
      // finish tick below that gives 0 rather than a negative time.
      in.finish_time = to_i32(static_cast<std::uint64_t>(std::max<std::int64_t>(in.race_ticks - kr::kStartTicks, 0)));
    }
  }
  // Being out wins over having finished. A car that is neither keeps the default status set by the
  // clearing above.
  if (out != 0) {
    in.status = kStatusOut;
  } else if (car.progress && car.progress->finished) {
    in.status = kStatusFinished;
  }
}

// The cars that take part: the player's first when it does.
std::size_t race_over_cars(const RaceState& race) { return race.opponent_cars.size() + (player_takes_part(race) ? 1 : 0); }

}  // namespace

RaceOverRecords race_over_records(const state::AppState& app) {
  RaceOverScratch scratch;
  race_over_records_into(app, scratch);
  // The move is needed because made is a member of scratch; returning it plainly would copy every
  // record.
  return std::move(scratch.made);
}

// Makes the allocations ahead of time, so that race_over_records_into finds its room ready. That
// function sizes its lists itself and gives the same result without this call.
void prepare_race_over(const state::AppState& app, RaceOverScratch& scratch) {
  const RaceState& race = app.race;
  const std::size_t n = race_over_cars(race);
  // Nothing is done again while the car count and lap count stay the same.
  if (scratch.ready && scratch.cars == n && scratch.laps == race.laps) return;
  // A running car's estimate adds a lap to an empty list.
  const std::size_t laps = std::max<std::size_t>(race.laps, 1);
  // Resized rather than reserved, since the lap lists inside can only get room once their elements
  // exist.
  scratch.inputs.resize(n);
  for (auto& in : scratch.inputs) in.lap_times.reserve(laps);
  scratch.slots.reserve(n);
  scratch.blocks.reserve(n);
  scratch.pairs.reserve(n);
  scratch.ranked.reserve(n);
  scratch.end.resize(n);
  for (auto& e : scratch.end) e.lap_times.reserve(laps);
  scratch.made.order.reserve(n);
  scratch.made.records.resize(n);
  for (auto& r : scratch.made.records) r.lap_times.reserve(laps);
  // The result line's texts: "[" and up to ten digits and ", " a car, "]".
  for (auto& f : scratch.log_fields) f.value.reserve(std::max<std::size_t>(2 + 12 * n, 32));
  scratch.cars = n;
  scratch.laps = race.laps;
  scratch.ready = true;
}

void race_over_records_into(const state::AppState& app, RaceOverScratch& scratch) {
  const RaceState& race = app.race;
  const bool player = player_takes_part(race);
  auto& inputs = scratch.inputs;
  auto& slots = scratch.slots;
  auto& blocks = scratch.blocks;
  auto& pairs = scratch.pairs;
  const std::size_t n = race_over_cars(race);
  inputs.resize(n);
  slots.clear();
  blocks.clear();
  pairs.clear();
  slots.reserve(n);
  blocks.reserve(n);
  pairs.reserve(n);
  // inputs, slots and blocks are filled in step, so one index means the same car in all of them.
  // The ranking also speaks in these indices, not in slots.
  std::size_t at = 0;
  if (player) {
    car_input(race, *race.player_car, race.player_out, inputs[at++]);
    slots.push_back(0);
    blocks.push_back(race.player_car->vehicle.damage);
  }
  for (std::size_t i = 0; i < race.opponent_cars.size(); ++i) {
    const OpponentCar& car = race.opponent_cars[i];
    car_input(race, car, car.knocked_out, inputs[at++]);
    // Opponents keep their slot numbers even when the player takes no part, so slot 0 is then left
    // unused.
    slots.push_back(i + 1);
    blocks.push_back(car.vehicle.damage);
  }
  for (const auto& in : inputs) pairs.push_back({in.progress, in.race_ticks});

  auto& ranked = scratch.ranked;
  kr::rank_racers_into(pairs, ranked);
  // ranked lists input indices from first to last, and this turns it round: with 2, 0, 1 input 2
  // gets rank 1, input 0 rank 2 and input 1 rank 3.
  for (std::size_t pos = 0; pos < ranked.size(); ++pos) inputs[ranked[pos]].rank = static_cast<std::uint32_t>(pos + 1);

  const bool linear = app.services.scene->track_is_linear();
  // A running car without progress on a circuit would read as a negative
  // estimate; it takes what progress 0 gives, the largest time.
  if (!linear) {
    // Starts past the player's input, so this adjustment touches opponents only.
    for (std::size_t i = player ? 1 : 0; i < inputs.size(); ++i) {
      if (inputs[i].status == kStatusRunning && inputs[i].progress <= 0.0f) inputs[i].progress = 0.0f;
    }
  }
  auto& end = scratch.end;
  kr::race_end_records_into(inputs, player ? 1 : 0, ranked, race.laps,
                            static_cast<std::int64_t>(std::min<std::uint64_t>(race.race_tick, INT64_MAX)), linear,
                            race.settings.race.quick_knockout, end);

  RaceOverRecords& out = scratch.made;
  // Slots are in rising order, so the last one sets the size. Three opponents without a player use
  // slots 1 to 3, which makes four records with record 0 left cleared.
  const std::size_t count = slots.empty() ? 0 : slots.back() + 1;
  // Every record is rewritten (a slot without a car is a cleared record);
  // the lap lists keep their room.
  out.records.resize(count);
  for (auto& r : out.records) clear_keeping_laps(r);
  for (std::size_t i = 0; i < end.size(); ++i) {
    const kr::RaceEndRecord& e = end[i];
    RaceEndRecord& r = out.records[slots[i]];
    r.lap_times.reserve(e.lap_times.size());
    for (std::int32_t lap : e.lap_times) r.lap_times.push_back(to_u32(lap));
    r.condition = blocks[i];
    r.place = to_u32(e.place);
    r.finish_time = to_u32(e.finish_time);
    r.best_lap = to_u32(e.best_lap);
    r.status = e.status;
  }
  out.order.clear();
  out.order.reserve(ranked.size());
  for (std::uint64_t i : ranked) out.order.push_back(slots[i]);

  // Runs last because it needs the finished order and records. Place and time are written back so
  // that the records agree with the changed order.
  if (const auto forced = glue::scripted::race_place_setting()) {
    std::vector<glue::scripted::CarResult> cars(out.records.size());
    for (std::size_t s = 0; s < cars.size(); ++s) {
      cars[s] = {out.records[s].place, to_i32(out.records[s].finish_time)};
    }
    glue::scripted::force_player_place(out.order, cars, cars.size(), forced->place);
    for (std::size_t s = 0; s < cars.size(); ++s) {
      out.records[s].place = cars[s].place;
      out.records[s].finish_time = to_u32(cars[s].time);
    }
  }
}

namespace {
ResultSummary summary_of(std::span<const std::uint64_t> order, std::span<const RaceEndRecord> records) {
  ResultSummary s;
  s.order.assign(order.begin(), order.end());
  // At most eight slots fit the summary; with fewer records the remaining times keep their
  // defaults.
  for (std::size_t i = 0; i < 8 && i < records.size(); ++i) s.finish_times[i] = to_i32(records[i].finish_time);
  return s;
}
}  // namespace

ResultSummary race_result_summary(const state::AppState& app) {
  if (const auto& stored = app.race.end.result) return summary_of(stored->order, stored->records);
  const RaceOverRecords made = race_over_records(app);
  return summary_of(made.order, made.records);
}

// The returned span views the cache, so a later call that refills the rows changes or invalidates
// it. Copy the rows if they must outlast that.
std::span<const std::uint64_t> race_result_rows(const state::AppState& app) {
  const RaceState& race = app.race;
  RowsCache& cache = race.end.rows_cache;
  if (const auto& stored = race.end.result) {
    cache.rows.assign(stored->order.begin(), stored->order.end());
    // These rows were not ranked from the key, so it is emptied; otherwise a later call could
    // match it and return the wrong rows.
    cache.key.clear();
    return cache.rows;
  }
  if (glue::scripted::race_place_setting()) {
    cache.rows = race_result_summary(app).order;
    cache.key.clear();
    return cache.rows;
  }
  const bool player = player_takes_part(race);
  auto& key = cache.scratch_key;
  key.clear();
  const auto push_pair = [&](const OpponentCar& car) {
    const float progress = car.progress ? car.progress->progress : 0.0f;
    // Comparing the bits makes the key exact: any change in progress, however small, causes a new
    // ranking. An unfinished car's ticks are the race tick, so while one is running the cache
    // serves repeated calls within the same tick.
    key.push_back(std::bit_cast<std::uint32_t>(progress));
    key.push_back(static_cast<std::uint64_t>(race_ticks(race, car)));
  };
  if (player) push_pair(*race.player_car);
  for (const OpponentCar& car : race.opponent_cars) push_pair(car);
  // Without this flag a player with two opponents and three opponents alone could give the same
  // key, though their slots differ by one.
  key.push_back(player ? 1 : 0);
  if (key == cache.key && !cache.key.empty()) return cache.rows;

  auto& pairs = cache.scratch_pairs;
  pairs.clear();
  // Reads the pairs back and stops before the trailing flag: three cars make seven entries, read
  // at 0, 2 and 4.
  for (std::size_t i = 0; i + 1 < key.size(); i += 2) {
    pairs.push_back({std::bit_cast<float>(static_cast<std::uint32_t>(key[i])), static_cast<std::int64_t>(key[i + 1])});
  }
  kr::rank_racers_into(pairs, cache.rows);  // both keep their storage
  if (!player) {
    // The ranking counts from 0, but without the player the first car is slot 1.
    for (auto& r : cache.rows) r += 1;
  }
  cache.key.assign(key.begin(), key.end());  // both keep their storage
  return cache.rows;
}

void order_by_place(std::span<const RaceEndRecord> records, std::vector<std::uint64_t>& order) {
  order.clear();
  for (std::size_t s = 0; s < records.size(); ++s) order.push_back(s);
  std::stable_sort(order.begin(), order.end(), [&](std::uint64_t a, std::uint64_t b) {
    const std::uint32_t pa = records[a].place, pb = records[b].place;
    // Place 0 means no place and sorts last. Places 3, 0, 1, 2 give the slot order 2, 3, 0, 1, and
    // equal places fall back to the lower slot.
    if ((pa != 0) != (pb != 0)) return pa != 0;
    if (pa != pb) return pa < pb;
    return a < b;
  });
}

namespace {
// "[a, b, c]" of the values into `out`.
template <class Values>
void list_text_into(const Values& values, std::string& out) {
  // Clearing keeps the capacity, so text that fits a reserved string needs no allocation. An empty
  // list gives "[]".
  out.clear();
  out += '[';
  bool first = true;
  for (const auto v : values) {
    if (!first) out += ", ";
    first = false;
    fmt::format_to(std::back_inserter(out), "{}", v);
  }
  out += ']';
}
}  // namespace

void slots_text_into(std::span<const std::uint64_t> slots, std::string& out) { list_text_into(slots, out); }

void places_text_into(std::span<const RaceEndRecord> records, std::string& out) {
  // The view reads each place as it is printed, so no temporary list is built.
  list_text_into(records | std::views::transform(&RaceEndRecord::place), out);
}

void times_text_into(std::span<const RaceEndRecord> records, std::string& out) {
  list_text_into(records | std::views::transform(&RaceEndRecord::finish_time), out);
}

std::string slots_text(std::span<const std::uint64_t> slots) {
  std::string out;
  slots_text_into(slots, out);
  return out;
}

std::string places_text(std::span<const RaceEndRecord> records) {
  std::string out;
  places_text_into(records, out);
  return out;
}

std::string times_text(std::span<const RaceEndRecord> records) {
  std::string out;
  times_text_into(records, out);
  return out;
}

}  // namespace open_driftmoor::app::results
