// The race end's track records store: a records file loaded as the race's
// reload reads it, then found and filed into by name as the race filing does.
#include <cstdlib>
#include <string>

#include "kvq_fuzz.hpp"
#include "open_driftmoor/app/race_end/track_records_store.hpp"

namespace {
void run(std::span<const std::uint8_t> in) {
  namespace re = open_driftmoor::app::race_end;
  re::TrackRecordsStore store("unused.trk");
  if (!store.load_bytes(in)) return;
  const std::size_t size = store.image().size();
  // A few tracks by name reach every path; the image keeps its size.
  const std::size_t tracks = std::min<std::size_t>(store.tracks().size(), 4);
  for (std::size_t i = 0; i < tracks; ++i) {
    const std::string name = store.tracks()[i].name;
    const auto entry = store.find(name);
    if (!entry || entry->kind > 1) std::abort();
    const auto index = store.track_index(name);
    if (!index) std::abort();
    const auto rank = store.enter(*index, "Driver", "Car", 1000 + static_cast<std::int32_t>(i));
    if (rank && *rank >= kvq_formats::career::kTrackHolderSlots) std::abort();
  }
  if (store.image().size() != size) std::abort();
  store.stage();
  kvq_fuzz::keep(store.image().size());
}
}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{64, run};
