/*
 * Builds the record list of one track: looks up the track's entry and turns its holders into rows
 * of position, player, car and time.
 */
#include "open_driftmoor/app/fe_lists/track_records.hpp"

#include <algorithm>

#include "kvq_race/race/race_time.hpp"

namespace open_driftmoor::app::fe_lists::track_records {

std::size_t track_record_rows(std::span<const kvq_formats::career::RecordHolder> entries, std::size_t rows_before,
                              std::vector<ListRow>& out) {
  namespace rt = kvq_game::race::race_time;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    // A negative time counts as 0; cast to unsigned as it stands, -1 would become a huge tick
    // count.
    const auto ticks = static_cast<std::uint64_t>(std::max(e.time, 0));
    ListRow row;
    row.cells = {ListCell{"ID_RECORDPLAYERPOS", std::to_string(rows_before + i + 1), -10.0f},
                 ListCell{"ID_RECORDPLAYERPOS", e.name, 4.0f}, ListCell{"ID_RECORDCARPOS", e.car, 4.0f},
                 ListCell{"ID_RECORDTIMEPOS", rt::format_race_time(ticks, rt::kHudRaceTimeCapTicks), 4.0f}};
    out.push_back(std::move(row));
  }
  return out.size();
}

// No entry for the track gives nullopt, while an entry without holders gives an empty list.
std::optional<std::vector<ListRow>> track_records_list(
    const kvq_game::career::track_records::TrackRecordsState& records, std::string_view track) {
  const auto entry = kvq_game::career::track_records::find_track_records(records, track);
  if (!entry) return std::nullopt;
  std::vector<ListRow> rows;
  track_record_rows(entry->holders, 0, rows);
  return rows;
}

}  // namespace open_driftmoor::app::fe_lists::track_records
