// A whole track CRP through load_sim_data, then the reversal and a few
// bounded queries over what was built.
#include <cstring>

#include "kvq_formats/crp.hpp"
#include "kvq_fuzz.hpp"
#include "kvq_race/race.hpp"
#include "kvq_race/race_order.hpp"

namespace {
// Input that the parser or the loader turns down is a normal end; the traps are for accepted
// tracks that break a promise.
void run(std::span<const std::uint8_t> in) {
  using namespace kvq_game::race;
  auto crp = kvq_formats::crp::parse_crp_header(in);
  if (!crp) return;
  auto track = load_sim_data(crp->levels, in);
  if (!track) {
    kvq_fuzz::keep(track.error().message());
    return;
  }
  const RaceTrack& t = *track;
  // Reversing twice gives the input back.
  const RaceTrack back = reverse_race_track(reverse_race_track(t));
  // Slices are compared as bytes, because a NaN coordinate would differ from itself in a float
  // comparison.
  if (back.route != t.route || back.route_order != t.route_order ||
      std::memcmp(back.slices.data(), t.slices.data(), t.slices.size() * sizeof(TrackSlice)) != 0) {
    __builtin_trap();
  }
  const std::uint64_t n = t.slices.size();
  // At most ten slices are tried, 0 to 63 in steps of 7, which bounds the time on large tracks.
  for (std::uint64_t k = 0; k < n && k < 64; k += 7) {
    const Vec3 p = t.slices[k].position;
    // The hint k + 3 can lie past the last slice, yet the result must be a valid index.
    const std::uint64_t s = nearest_track_slice(t, p, k + 3);
    if (s >= n) __builtin_trap();
    kvq_fuzz::keep(car_slice_on_route(t, p, k, std::uint64_t{k % 3}));
    kvq_fuzz::keep(slice_ahead(t, k, 37));
    kvq_fuzz::keep(slice_ahead_on_branch(t, k, -1000, true, k % 9));
    kvq_fuzz::keep(slice_lap_fraction(back, k));
    kvq_fuzz::keep(slice_lap_fraction_precise(t, k));
    kvq_fuzz::keep(slice_basis_at(t, p, k));
  }
  GridSettings g;
  kvq_fuzz::keep(grid_slot_slice(t, 1, 0, 8, g));
  kvq_game::race_order::RaceProgress progress;
  // With 0 passed as the previous slice, the update sees a jump of half the track.
  progress.slice = n / 2;
  kvq_fuzz::keep(kvq_game::race_order::update_car_race_progress(progress, t, 0, {0, 0, 1}, 500, 3));
}
}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{64, run};
