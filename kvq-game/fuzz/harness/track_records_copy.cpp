// A save folder's kvq5.trk copy beside a title's file of the same bytes:
// loaded, each listed track found by name and a time filed, as the race end
// does. The image keeps its size; places stay inside the table.
#include <algorithm>
#include <cstdlib>

#include "kvq_fuzz.hpp"
#include "kvq_game/career/track_records.hpp"

namespace {

void run(std::span<const std::uint8_t> in) {
  namespace tr = kvq_game::career::track_records;
  const std::vector<std::uint8_t> bytes(in.begin(), in.end());
  tr::TrackRecordsState state = tr::track_records_from_bytes(bytes, bytes);
  const std::size_t size = state.image.size();
  const std::size_t tracks = std::min<std::size_t>(state.tracks.size(), 4);
  for (std::size_t i = 0; i < tracks; ++i) {
    const auto found = tr::find_track_records(state, state.tracks[i].name);
    if (!found || found->kind > 1) std::abort();
    const auto filing = tr::file_track_record(found->holders, found->kind == 0, "Driver", "Car", 1000, 900);
    if (filing.found && filing.place >= filing.rows.size()) std::abort();
    const auto rank = tr::enter_time(state, found->track_id(), "Driver", "Car", 1000 + static_cast<std::int32_t>(i));
    if (rank && *rank >= kvq_formats::career::kTrackHolderSlots) std::abort();
  }
  if (state.image.size() != size) std::abort();
  kvq_fuzz::keep(size);
}

}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{64, run};
