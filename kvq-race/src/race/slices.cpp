/*
 * Finds where a point lies on a track and which slice, lap fraction or axes belong to that place.
 * Searches start from a hint, normally the last known slice, and descend to a nearby minimum of
 * plan distance rather than measuring the whole track. Steps along the road use two schemes:
 * tracks with branches walk slice numbers and hop through junctions, while the others move through
 * the route list by order. Nothing here changes the track, but a reversed track flips the
 * direction of steps and mirrors the lap fraction.
 */
#include "kvq_race/race/slices.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kvq_base/panic.hpp"

namespace kvq_game::race {

namespace {

// Signed 32-bit sums wrap, as the race's step arithmetic does.
std::int32_t wrap_add(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
std::int32_t wrap_neg(std::int32_t a) { return static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(a)); }

// Slices past the order list count as order 0, the start of the route.
std::uint32_t order_of(const RaceTrack& t, std::uint64_t slice) {
  return slice < t.route_order.size() ? t.route_order[slice] : 0;
}

}  // namespace

// Both ends are inclusive, and where branches overlap the first in the list wins. The pointer
// refers into t.branches, so it lasts only as long as that vector is left alone.
const TrackBranch* branch_holding(const RaceTrack& t, std::uint64_t slice) {
  for (const TrackBranch& b : t.branches) {
    if (b.first_slice <= slice && slice <= b.last_slice) return &b;
  }
  return nullptr;
}

// Works in three stages: a coarse scan if the hint is far off, a restart from the junction area if
// the slice lies in one, then a climb to the local minimum. A track without slices returns the
// hint unchanged.
std::uint64_t nearest_track_slice(const RaceTrack& t, Vec3 p, std::uint64_t hint) {
  const std::uint64_t n = t.slices.size();
  if (n == 0) return hint;
  std::uint64_t h = std::min(hint, n - 1);
  auto dist = [&](std::uint64_t k) { return plan_distance(p, t.slices[k].position); };

  if (dist(h) > kFarDistance) {
    float best = std::numeric_limits<float>::infinity();
    bool have = false;
    // Every eighth slice is enough, since the climb covers the rest: with 20 slices this measures
    // 0, 8 and 16. NaN distances are skipped so that they cannot become the best.
    for (std::uint64_t k = 0; k < n; k += 8) {
      const float d = dist(k);
      if (std::isnan(d)) continue;
      if (!have || d < best) {
        have = true;
        best = d;
        h = k;
      }
    }
  }

  if (h < t.slice_area.size() && t.slice_area[h]) {
    const std::uint64_t j = *t.slice_area[h];
    if (j < t.junction_areas.size() && j < t.junctions.size() && !t.junction_areas[j].empty()) {
      const auto& area = t.junction_areas[j];
      const float c = plan_distance(p, t.junctions[j].centre);
      // Only area slices about as far from the junction centre as the point is can be near it.
      // With c = 50, the band runs from 50 - kAreaBand to 50 + kAreaBand. Both loops rely on the
      // area being sorted by ascending distance.
      const float lo = std::max(c - kAreaBand, 0.0f);
      const float hi = c + kAreaBand;
      std::size_t i = 0;
      while (i < area.size() && area[i].distance < lo) ++i;
      if (i == area.size()) {
        // The point lies beyond the whole area, so the climb starts from its outermost slice.
        if (area.back().slice < n) h = area.back().slice;
      } else {
        h = 0;
        bool have = false;
        float best = 0.0f;
        for (; i < area.size() && area[i].distance < hi; ++i) {
          if (area[i].slice >= n) continue;
          const float d = dist(area[i].slice);
          // The first candidate only has to be a number; after that a NaN fails the comparison by
          // itself.
          if (have ? d < best : !std::isnan(d)) {
            have = true;
            best = d;
            h = area[i].slice;
          }
        }
      }
    }
  }

  // The climb: a step's new slice has the old one beside it, so each step
  // measures only the slice it newly has on its far side.
  auto next_of = [n](std::uint64_t k) { return k + 1 == n ? 0 : k + 1; };
  // Neighbours wrap round the ends, so the climb can cross from the last slice to slice 0.
  auto prev_of = [n](std::uint64_t k) { return k == 0 ? n - 1 : k - 1; };
  float c = dist(h);
  float nx = dist(next_of(h));
  float pv = dist(prev_of(h));
  for (std::uint32_t move = 0; move < kMaxClimbMoves; ++move) {
    // Moves to the nearer neighbour, and forward on a tie. Each move needs a strictly smaller
    // distance, so equal slices end the climb instead of bouncing between them.
    if (c > nx && pv >= nx) {
      h = next_of(h);
      pv = c;
      c = nx;
      nx = dist(next_of(h));
    } else if (c > pv) {
      h = prev_of(h);
      nx = c;
      c = pv;
      pv = dist(prev_of(h));
    } else {
      break;
    }
  }
  return h;
}

// Like the climb above but confined to one branch, with no wrap at its ends. When found is false
// the slice is just the hint, which may lie outside the track.
BranchSlice nearest_slice_in_branch(const RaceTrack& t, std::uint64_t branch, Vec3 p, std::uint64_t hint) {
  const std::uint64_t n = t.slices.size();
  if (branch >= t.branches.size() || n == 0) return {false, hint};
  const TrackBranch& b = t.branches[branch];
  const std::uint64_t lo = std::min(b.first_slice, n - 1);
  const std::uint64_t hi = std::min(b.last_slice, n - 1);
  // Past this check lo <= hi holds, which the unsigned hi - lo below depends on.
  if (b.last_slice < lo) return {false, hint};
  auto dist = [&](std::uint64_t k) { return plan_distance(p, t.slices[k].position); };
  std::uint64_t k = hint;
  // A hint outside the branch starts from whichever end is nearer, the first slice on a tie.
  if (k < lo || k > hi) k = dist(hi) >= dist(lo) ? lo : hi;
  // The slice's own distance is carried from step to step; only its
  // neighbours are measured.
  float here = dist(k);
  // Each step strictly lowers the distance, so no slice is visited twice and the branch's length
  // is a sufficient bound.
  for (std::uint64_t move = 0; move < hi - lo + 1; ++move) {
    if (k < hi) {
      const float ahead = dist(k + 1);
      if (ahead < here) {
        ++k;
        here = ahead;
        continue;
      }
    }
    if (k > lo) {
      const float behind = dist(k - 1);
      if (behind < here) {
        --k;
        here = behind;
        continue;
      }
    }
    break;
  }
  return {true, k};
}

// A car near a fork may be on the branch it was on or on the chosen one, so both are searched and
// the nearer slice wins. Without a choice, with fewer than two branches, or when neither search
// finds a slice, the whole track is searched.
std::uint64_t car_slice_on_route(const RaceTrack& t, Vec3 p, std::uint64_t hint, std::optional<std::uint64_t> chosen) {
  const std::uint64_t n = t.slices.size();
  if (chosen && t.branches.size() > 1 && n > 0) {
    const std::uint64_t h = std::min(hint, n - 1);
    std::optional<std::uint64_t> holding;
    for (std::size_t i = 0; i < t.branches.size(); ++i) {
      if (t.branches[i].first_slice <= h && h <= t.branches[i].last_slice) {
        holding = i;
        break;
      }
    }
    const BranchSlice b = nearest_slice_in_branch(t, *chosen, p, hint);
    if (holding) {
      const BranchSlice a = nearest_slice_in_branch(t, *holding, p, hint);
      if (!a.found) {
        if (b.found) return b.slice;
      } else if (!b.found) {
        return a.slice;
      } else {
        // On a tie the car stays on the branch that holds its hint.
        return plan_distance(p, t.slices[b.slice].position) < plan_distance(p, t.slices[a.slice].position) ? b.slice
                                                                                                           : a.slice;
      }
    } else if (b.found) {
      return b.slice;
    }
  }
  return nearest_track_slice(t, p, hint);
}

// Moves along the route as a closed loop when the track has no branches. An empty route leaves the
// slice where it is.
std::uint64_t slice_ahead(const RaceTrack& t, std::uint64_t slice, std::int32_t steps) {
  if (!t.branches.empty()) return slice_ahead_on_branch(t, slice, steps, false, 0);
  if (t.route.empty()) return slice;
  const auto o = static_cast<std::int32_t>(order_of(t, slice));
  const auto len = static_cast<std::int64_t>(std::max<std::uint64_t>(t.route_length, 1));
  std::int64_t k = static_cast<std::int64_t>(wrap_add(o, steps)) % len;
  // The remainder keeps the sign of its left side: order 2 with -5 steps on a route of 10 gives
  // -3, and adding 10 gives 7.
  if (k < 0) k += len;
  return static_cast<std::uint64_t>(k) < t.route.size() ? t.route[static_cast<std::size_t>(k)] : slice;
}

std::uint64_t slice_ahead_on_branch(const RaceTrack& t, std::uint64_t slice, std::int32_t steps, bool use_choice,
                                    std::uint64_t choice) {
  return slice_ahead_from_branch(t, branch_holding(t, slice), slice, steps, use_choice, choice);
}

// Treats p as a slice number that may run past the branch. Each hop carries the overshoot through
// the junction at the end that was passed and onto another branch, until p lies inside one or the
// hop limit is reached.
std::uint64_t slice_ahead_from_branch(const RaceTrack& t, const TrackBranch* held, std::uint64_t slice,
                                      std::int32_t steps, bool use_choice, std::uint64_t choice) {
  const TrackBranch* b = held;
  if (b == nullptr) return slice;
  // A reversed track keeps its slice numbers, so going ahead there means counting down.
  const std::int32_t s = t.backwards ? wrap_neg(steps) : steps;
  auto p = wrap_add(static_cast<std::int32_t>(static_cast<std::uint32_t>(slice)), s);
  const std::uint64_t dir = s >= 1 ? 0 : 1;
  for (std::uint32_t hop = 0; hop < kMaxJunctionHops; ++hop) {
    const auto first = static_cast<std::int64_t>(b->first_slice);
    const auto last = static_cast<std::int64_t>(b->last_slice);
    if (first <= p && p <= last) break;
    const std::uint64_t m = p > last ? b->last_slice : b->first_slice;
    // A branch end without a usable junction is a dead end, and the walk stops on it.
    if (m >= t.slice_junction.size() || !t.slice_junction[m]) return m;
    const std::uint64_t j = *t.slice_junction[m];
    if (j >= t.junctions.size()) return m;
    const auto& members = t.junctions[j].members;
    const BranchEnd* taken = nullptr;
    // The caller's choice applies to the first junction only. Later ones take the last member
    // whose end matches the direction of travel.
    if (use_choice && hop == 0 && choice < members.size()) {
      taken = &members[choice];
    } else {
      for (std::size_t i = members.size(); i-- > 0;) {
        if (members[i].end == dir) {
          taken = &members[i];
          break;
        }
      }
      if (taken == nullptr) return slice;
    }
    if (taken->branch >= t.branches.size()) return slice;
    b = &t.branches[taken->branch];
    const std::uint64_t entry = taken->end == 0 ? b->first_slice : b->last_slice;
    // Going forward past slice 99 with p = 103, onto a branch entered at slice 200: 103 - 99 - 1 +
    // 200 = 203. The -1 makes p = 100 land on the entry slice itself.
    const std::uint32_t sum = static_cast<std::uint32_t>(p) - static_cast<std::uint32_t>(m) - 1u +
                              static_cast<std::uint32_t>(entry);
    p = static_cast<std::int32_t>(sum);
  }
  const std::uint64_t n = t.slices.size();
  if (p < 0 || n == 0) return 0;
  return std::min(static_cast<std::uint64_t>(p), n - 1);
}

// no_wrap matters only on tracks without branches: there the move stops at the first or last route
// entry instead of going round.
std::uint64_t slice_ahead_clamped(const RaceTrack& t, bool no_wrap, std::uint64_t slice, std::int32_t steps) {
  if (!t.branches.empty()) return slice_ahead_on_branch(t, slice, steps, false, 0);
  if (!no_wrap) return slice_ahead(t, slice, steps);
  if (t.route.empty()) return slice;
  const auto o = static_cast<std::int64_t>(order_of(t, slice));
  const auto top = static_cast<std::int64_t>(std::max<std::uint64_t>(t.route_length, 1) - 1);
  // Summed in 64 bits, so large steps clamp rather than wrap.
  const std::int64_t k = std::clamp<std::int64_t>(o + steps, 0, top);
  return static_cast<std::uint64_t>(k) < t.route.size() ? t.route[static_cast<std::size_t>(k)] : slice;
}

namespace {

struct JunctionSpan {
  const TrackBranch* branch = nullptr;
  float fs = 0.0f;
  float fe = 0.0f;
};

// The first branch holding the slice, when it has both junctions.
std::optional<JunctionSpan> junction_span(const RaceTrack& t, std::uint64_t slice) {
  const TrackBranch* b = branch_holding(t, slice);
  if (b == nullptr || !b->start_junction || !b->end_junction || *b->start_junction >= t.junctions.size() ||
      *b->end_junction >= t.junctions.size()) {
    return std::nullopt;
  }
  const float fs = t.junctions[*b->start_junction].lap_fraction;
  float fe = t.junctions[*b->end_junction].lap_fraction;
  // A branch ending at the start line has an end fraction of about 0. Read as 1, a branch from 0.8
  // to 0 rises to the lap's end instead of falling back through the lap.
  if (fe <= 0.01f) fe = 1.0f;
  return JunctionSpan{b, fs, fe};
}

}  // namespace

// Interpolates between the branch's junction fractions when both are known; otherwise it uses the
// slice's order on the route.
float slice_lap_fraction(const RaceTrack& t, std::uint64_t slice) {
  if (auto j = junction_span(t, slice)) {
    const auto done = static_cast<float>(slice - j->branch->first_slice);
    const auto len = static_cast<float>(j->branch->last_slice - j->branch->first_slice + 1);
    // Slice 125 of a branch 100 to 149 running from 0.2 to 0.6: done / len = 25 / 50, so f = 0.4.
    // The + 1 in len keeps the last slice short of the next junction's fraction.
    const float f = (j->fe - j->fs) * (done / len) + j->fs;
    if (!t.backwards) return f;
    const float g = 1.0f - f;
    // Mirroring turns the start line's 0 into 1, which is the same place; it goes back to 0 unless
    // the track keeps the lap's end.
    return (g == 1.0f && !t.keep_lap_end) ? 0.0f : g;
  }
  const std::uint64_t a = order_of(t, slice);
  const std::uint64_t l = std::max<std::uint64_t>(t.route_length, 1);
  if (!t.backwards) return static_cast<float>(a) / static_cast<float>(l);
  const std::uint64_t e = l - 1;
  // With length 10, order 3 gives 1 - 6 / 10 = 0.4. The last order would give 1 and is settled by
  // keep_lap_end below.
  if (a < e) return 1.0f - static_cast<float>(e - a) / static_cast<float>(l);
  return t.keep_lap_end ? 1.0f : 0.0f;
}

double slice_lap_fraction_precise(const RaceTrack& t, std::uint64_t slice) {
  if (auto j = junction_span(t, slice)) {
    const auto done = static_cast<double>(slice - j->branch->first_slice);
    const auto len = static_cast<double>(j->branch->last_slice - j->branch->first_slice + 1);
    return done / len * (static_cast<double>(j->fe) - static_cast<double>(j->fs)) + static_cast<double>(j->fs);
  }
  return static_cast<double>(slice_lap_fraction(t, slice));
}

SliceBasis slice_basis_at(const RaceTrack& t, Vec3 point, std::uint64_t hint) {
  const std::uint64_t n = t.slices.size();
  if (n == 0) return {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
  // Hint 0 is searched from slice 1, or from slice 0 when that is the only one.
  const std::uint64_t h = std::min<std::uint64_t>(hint == 0 ? 1 : hint, n - 1);
  const TrackSlice& s = t.slices[nearest_track_slice(t, point, h)];
  return {s.right, s.up, s.forward};
}

kvq_physics::Mat3 slice_frame_at(const RaceTrack& t, Vec3 position, std::uint64_t hint) {
  // slice_basis_at answers an empty track with unit axes; here the same case is fatal.
  if (t.slices.empty()) kvq_base::panic("slice_frame_at: the track has no slices");
  const SliceBasis b = slice_basis_at(t, position, hint);
  return {{{b.right.x, b.right.y, b.right.z}, {b.up.x, b.up.y, b.up.z}, {b.forward.x, b.forward.y, b.forward.z}}};
}

kvq_physics::placement::FrameSource track_frame_source(const RaceTrack& track) {
  // The closure holds a reference, so the track must outlive the returned source and must not
  // move.
  return [&track](Vec3 position, std::uint64_t hint) { return slice_frame_at(track, position, hint); };
}

}  // namespace kvq_game::race
