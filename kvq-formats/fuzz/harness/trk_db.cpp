// Track records: the typed reading, and the image the career files times into.
#include <cstdlib>

#include "kvq_formats/career/track_db.hpp"
#include "kvq_fuzz.hpp"

namespace {
void run(std::span<const std::uint8_t> in) {
  namespace c = kvq_formats::career;
  auto db = c::parse_trk_db(in);
  if (db) kvq_fuzz::keep(*db);
  auto image = c::load_trk_raw(in);
  if (!image) return;
  // A few filings reach every shift; the image must keep its size.
  const std::size_t size = image->size();
  for (std::int32_t time : {1, 1000, 359998}) {
    const std::uint16_t id = size >= 2 ? static_cast<std::uint16_t>((*image)[0] | ((*image)[1] << 8)) : 0;
    auto place = c::enter_track_record(*image, id, "Driver \xC3\xA9\xC4\x80", "Car", time);
    if (place && *place >= c::kTrackHolderSlots) std::abort();
  }
  if (image->size() != size) std::abort();
  if (size >= c::kTrackRecordSize) {
    std::vector<c::RecordHolder> holders;
    c::read_trk_holders(*image, 0, 0, c::kTrackHolderSlots, holders);
    kvq_fuzz::keep(holders);
  }
}
}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{64, run};
