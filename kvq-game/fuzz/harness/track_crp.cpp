// A whole track CRP through the track world's readers, as the track load runs
// them: one budget for the file, every list kept.
#include <cstddef>

#include "kvq_assets/track.hpp"
#include "kvq_formats/crp.hpp"
#include "kvq_fuzz.hpp"
#include "kvq_game/world/lights.hpp"
#include "kvq_game/world/record_blocks.hpp"

namespace {

namespace kc = kvq_formats::crp;
using kvq_assets::track::TrackAssets;

// A few blocks reach every path of the reader.
constexpr std::size_t kMaxBlocks = 16;

void read_camera_blocks(const TrackAssets& track, kc::CrpFileBudget& budget) {
  std::size_t seen = 0;
  for (const kc::CrpEntry& e : track.crp.levels) {
    if (!e.is_tag(kc::tag_code("CmAn"))) continue;
    if (++seen > kMaxBlocks) break;
    const auto keys = kvq_game::world::record_blocks::read_record_block(track.crp_bytes, e, &budget);
    kvq_fuzz::keep(keys);
    // The reader refuses a single key.
    if (keys && keys->size() < 2) __builtin_trap();
  }
}

void read_track(const TrackAssets& track, kc::CrpFileBudget& budget) {
  using namespace kvq_game::world::lights;
  kvq_fuzz::keep(article_flares(track, &budget));
  kvq_fuzz::keep(article_lights(track, &budget));
  read_camera_blocks(track, budget);
}

void run(std::span<const std::uint8_t> in) {
  auto crp = kc::parse_crp_header(in);
  if (!crp) return;
  TrackAssets track;
  track.crp_bytes.assign(in.begin(), in.end());
  track.crp = std::move(*crp);
  kc::CrpFileBudget budget(in.size());
  read_track(track, budget);
}

}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{64, run};
