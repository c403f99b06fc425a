/*
 * Finds the stretches of track that lie under a roof, describes them as one box a slice, and uses
 * the boxes when placing street lamps. covered_run_pass does the geometry from the collision grid
 * and the slices; get_covered_runs and street_lamps build their results on first use and keep them
 * in app.scene_state. The lamps are derived from the boxes, so clear_cover_caches drops both. It
 * has to run when the track changes, or the old results are returned.
 */
#include "open_driftmoor/app/cover.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "kvq_base/log.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::cover {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::cover");

using kvq_physics::Vec3;

float distance(const Vec3& a, const Vec3& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

std::array<float, 3> arr(const Vec3& v) { return {v.x, v.y, v.z}; }

}  // namespace

// Slices are treated as an open line: a run does not join the last slice to the first.
std::vector<CoveredBox> covered_run_pass(const kvq_physics::collision::CollisionGrid& grid,
                                         std::span<const kvq_game::race::TrackSlice> slices) {
  const std::size_t n = slices.size();
  std::vector<std::uint8_t> covered(n, 0);
  std::vector<float> roof(n, 0.0f);

  // 1. A roof straight above the slice.
  for (std::size_t i = 0; i < n; ++i) {
    const auto& s = slices[i];
    // The ray starts half a unit along the slice's up and 3.5 up in the world, so surfaces below
    // that are not taken for a roof.
    const Vec3 origin{s.position.x + 0.5f * s.up.x, s.position.y + 0.5f * s.up.y + 3.5f, s.position.z + 0.5f * s.up.z};
    const auto hit = kvq_physics::collision::raycast_collision_grid(grid, origin, {0.0f, 1.0f, 0.0f}, 200.0f);
    // A hit counts only if its word has at least one of the two 0xC000 bits set.
    if (hit.hit == 0 || (hit.word & 0xC000u) == 0) continue;
    covered[i] = 1;
    // Roof height is measured along the slice's own up from its position, not from the ray's
    // start.
    roof[i] = s.up.x * (hit.point.x - s.position.x) + s.up.y * (hit.point.y - s.position.y) +
              s.up.z * (hit.point.z - s.position.z);
  }

  // 2. A gap of one or two slices between close covered slices is covered.
  if (n >= 3) {
    for (std::size_t i = 1; i + 1 < n; ++i) {
      // Filling happens in place, so a slice just filled can be the neighbour of the next. With
      // roofs of 4 and 8 round a gap of two, the first becomes 6 and the second 7.
      if (covered[i] != 0) continue;
      std::optional<std::size_t> before, after;
      if (covered[i - 1] != 0) {
        before = i - 1;
      } else if (i >= 2 && covered[i - 2] != 0) {
        before = i - 2;
      }
      if (covered[i + 1] != 0) {
        after = i + 1;
      } else if (i + 2 < n && covered[i + 2] != 0) {
        after = i + 2;
      }
      // The limit applies to the distance between the two covered neighbours, not to each step of
      // the gap.
      if (!before || !after || !(distance(slices[*before].position, slices[*after].position) < kRunGap)) continue;
      covered[i] = 1;
      roof[i] = 0.5f * (roof[*before] + roof[*after]);
    }
  }

  // 3 to 5. Runs of close covered slices, one box a slice.
  std::vector<CoveredBox> boxes;
  std::vector<float> along;
  std::vector<float> half;
  for (std::size_t i = 0; i < n;) {
    if (covered[i] == 0) {
      ++i;
      continue;
    }
    const std::size_t a = i;
    while (i + 1 < n && covered[i + 1] != 0 && distance(slices[i].position, slices[i + 1].position) < kRunGap) ++i;
    // b is the last slice of the run, and i moves past it, so the outer loop goes forward even for
    // a run of one.
    const std::size_t b = i++;
    const std::size_t count = b - a + 1;
    along.assign(count, 0.0f);
    half.assign(count, 0.5f);
    for (std::size_t k = 1; k < count; ++k) {
      along[k] = along[k - 1] + distance(slices[a + k - 1].position, slices[a + k].position);
    }
    for (std::size_t k = 0; k < count; ++k) {
      const float before = k > 0 ? along[k] - along[k - 1] : 0.0f;
      const float after = k + 1 < count ? along[k + 1] - along[k] : 0.0f;
      // Half the wider of the two neighbouring spacings, and at least 0.5, which gives a lone
      // slice a length too.
      half[k] = std::max(0.5f * std::max(before, after), 0.5f);
    }
    // The run reaches start before its first slice and end after it, so its open ends lie at
    // -start and end.
    const float start = half[0];
    const float end = along[count - 1] + half[count - 1];
    KVQ_DEBUG("covered run (ENHANCEMENT E9 ENH-TUNPOOL)", field("first", a), field("last", b),
              field("length", start + end));
    for (std::size_t k = 0; k < count; ++k) {
      const auto& s = slices[a + k];
      const float near = along[k] - half[k];
      const float far = along[k] + half[k];
      CoveredBox box;
      box.centre = arr(s.position);
      box.forward = arr(s.forward);
      box.lateral = arr(s.right);
      box.up = arr(s.up);
      box.half_length = 2.0f * half[k];  // the box's length
      box.nominal_half_length = half[k];
      box.half_width = std::max(s.edge_left, s.edge_right) + 4.0f;
      box.ceiling = roof[a + k] + 0.5f;
      // Distance to the nearer open end over 6: 0 at the mouth, 1 six units in, and more beyond,
      // as nothing is clamped here. For five slices 4 apart, start is 2 and end 18; the first box
      // goes from 0 to 4/6, and the middle one has 8/6 at both faces.
      box.weight_back = std::min(start + near, end - near) / 6.0f;
      box.weight_front = std::min(start + far, end - far) / 6.0f;
      boxes.push_back(box);
    }
  }
  return boxes;
}

kvq_renderer::scene::CoverBoxes get_covered_runs(state::AppState& app) {
  auto& s = app.scene_state;
  // An empty result is cached as well, as a pointer to an empty vector, so a track without roofs
  // is not scanned again. The same holds for a call made before the track is loaded.
  if (s.covered_runs) return s.covered_runs;
  std::vector<CoveredBox> boxes;
  if (app.race.track_world && app.race.track) {
    boxes = covered_run_pass(app.race.track_world->collision_grid, app.race.track->slices);
  }
  KVQ_INFO("covered stretches (ENHANCEMENT E9 ENH-TUNPOOL)", field("boxes", boxes.size()));
  s.covered_runs = std::make_shared<const std::vector<CoveredBox>>(std::move(boxes));
  return s.covered_runs;
}

// The reference points into the cache and is good only until clear_cover_caches.
const std::vector<services::StreetLamp>& street_lamps(state::AppState& app) {
  auto& s = app.scene_state;
  if (s.street_lamps) return *s.street_lamps;
  const auto* world = app.race.track_world ? &*app.race.track_world : nullptr;
  // Shares ownership of the boxes, so the span below stays valid during the placing.
  kvq_renderer::scene::CoverBoxes boxes;
  if (world != nullptr && app.race.track) boxes = get_covered_runs(app);
  const std::span<const CoveredBox> list = boxes ? std::span<const CoveredBox>(*boxes) : std::span<const CoveredBox>{};
  services::StreetLampSources sources;
  sources.world = world;
  sources.covered_boxes = list;
  sources.track = &app.prepared.track;
  sources.flare_definitions = app.race.visuals.lens_flare.records;
  sources.race_track = app.race.track ? &*app.race.track : nullptr;
  s.street_lamps = app.services.effects ? app.services.effects->place_street_lamps(sources)
                                        : std::vector<services::StreetLamp>{};
  return *s.street_lamps;
}

void clear_cover_caches(state::AppState& app) {
  app.scene_state.covered_runs.reset();
  app.scene_state.street_lamps.reset();
}

}  // namespace open_driftmoor::app::cover
