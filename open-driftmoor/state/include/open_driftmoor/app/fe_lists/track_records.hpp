#pragma once

// The front end's "Track.Records" list rows: a track's best times, one row
// a record entry with its place, holder, car and time cells.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kvq_formats/career/track_db.hpp"
#include "kvq_game/career/track_records.hpp"

namespace open_driftmoor::app::fe_lists::track_records {

struct ListCell {
  std::string element;
  std::string text;
  float offset = 0.0f;
  std::uint8_t display_a = 0;
  std::uint8_t display_b = 255;
  std::optional<std::uint8_t> number{};  // a small number some lists give a cell
  friend bool operator==(const ListCell&, const ListCell&) = default;
};
// A colour swatch drawn beside a row, placed by a position element.
struct ListMarker {
  std::string element;
  float offset = 0.0f;
  std::uint32_t colour = 0;
  friend bool operator==(const ListMarker&, const ListMarker&) = default;
};
struct ListRow {
  std::vector<ListCell> cells;
  bool marked = false;  // a row of a list that may draw swatches
  std::optional<ListMarker> marker{};
  friend bool operator==(const ListRow&, const ListRow&) = default;
};

// Appends one row per entry, numbered from rows_before + 1; the new length.
std::size_t track_record_rows(std::span<const kvq_formats::career::RecordHolder> entries, std::size_t rows_before,
                              std::vector<ListRow>& out);

// The list source: none when the track has no record table.
std::optional<std::vector<ListRow>> track_records_list(
    const kvq_game::career::track_records::TrackRecordsState& records, std::string_view track);

}  // namespace open_driftmoor::app::fe_lists::track_records
