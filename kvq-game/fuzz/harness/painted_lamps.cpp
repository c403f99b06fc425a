// A track CRP's ttm1 strips searched for painted bulbs and its RMth entries
// for lit materials, as the race's street lamps do.
#include <cmath>
#include <cstdlib>

#include "kvq_formats/crp.hpp"
#include "kvq_fuzz.hpp"
#include "kvq_game/lamps.hpp"

namespace {

void run(std::span<const std::uint8_t> in) {
  kvq_assets::track::TrackAssets track;
  track.crp_bytes.assign(in.begin(), in.end());
  auto crp = kvq_formats::crp::parse_crp_header(track.crp_bytes);
  if (!crp) return;
  track.crp = std::move(*crp);
  const auto bulbs = kvq_game::lamps::find_painted_tunnel_lamps(track);
  // No two bulbs closer than 0.5.
  for (std::size_t i = 0; i < bulbs.size() && i < 64; ++i) {
    for (std::size_t j = i + 1; j < bulbs.size() && j < 64; ++j) {
      const float dx = bulbs[i][0] - bulbs[j][0], dy = bulbs[i][1] - bulbs[j][1], dz = bulbs[i][2] - bulbs[j][2];
      if (dx * dx + dy * dy + dz * dz < 0.25f) std::abort();
    }
  }
  kvq_fuzz::keep(bulbs.size() + (kvq_game::lamps::crp_night_materials(track) ? 1 : 0));
}

}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{64, run};
