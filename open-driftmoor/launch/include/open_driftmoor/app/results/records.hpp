#pragma once

// The race's result records: the ranking with estimated times at race over,
// the summary every later reader takes, and the running order for drawing.

#include <span>
#include <string>
#include <vector>

#include "open_driftmoor/app/results/types.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::results {

// The finishing order and one record per car slot, from the race state as
// it stands (a pure function of it).
RaceOverRecords race_over_records(const state::AppState& app);
// The same into the scratch's `made`, with its working lists: nothing is
// allocated once prepare_race_over gave them room for the race.
void race_over_records_into(const state::AppState& app, RaceOverScratch& scratch);
// Room in the scratch for the race's cars and laps (again only when they changed).
void prepare_race_over(const state::AppState& app, RaceOverScratch& scratch);

// The order and the first eight finish times: stored, or computed on the fly.
ResultSummary race_result_summary(const state::AppState& app);

// Car slots in running order during the race, in finishing order after it.
// A view of the race's cache: valid until the next call or the race's end.
std::span<const std::uint64_t> race_result_rows(const state::AppState& app);

// The finishing order of records by the order rule: placed slots by place,
// then unplaced ones, slot number breaking ties.
void order_by_place(std::span<const RaceEndRecord> records, std::vector<std::uint64_t>& order);

// Shared text forms of the log fields.
std::string slots_text(std::span<const std::uint64_t> slots);
std::string places_text(std::span<const RaceEndRecord> records);
std::string times_text(std::span<const RaceEndRecord> records);
// The same into `out` (its room kept).
void slots_text_into(std::span<const std::uint64_t> slots, std::string& out);
void places_text_into(std::span<const RaceEndRecord> records, std::string& out);
void times_text_into(std::span<const RaceEndRecord> records, std::string& out);

}  // namespace open_driftmoor::app::results
