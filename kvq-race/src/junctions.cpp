/*
 * Turns a track's slice positions and section ranges into a graph of branches and junctions, then
 * finds the longest route through it. build_junctions depends on the order of its steps: branches
 * are cut first, because junctions refer to branch ends by index, and the route search then writes
 * the distances from which the span, lap fractions and finish slice are worked out.
 * apply_junction_weights replaces weights in a track with values from a byte buffer.
 * junction_at_slice tells which junction a move along a branch runs into.
 */
#include "kvq_race/junctions.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "kvq_base/log.hpp"
#include "kvq_formats/bytes.hpp"
#include "kvq_formats/stl_sort.hpp"

KVQ_LOG_TARGET("kvq_game::junctions");

namespace kvq_game::junctions {

using race::AreaEntry;
using race::BranchEnd;
using race::plan_distance;
using race::TrackBranch;
using race::TrackJunction;

namespace {

constexpr float kSplitDistance = 256.0f;  // 16 units, squared
constexpr float kJoinDistance = 256.0f;
constexpr float kSmallArea = 324.0f;      // 18 units, squared
constexpr float kLargeArea = 8100.0f;     // 90 units, squared

std::uint64_t end_slice(const TrackBranch& b, std::uint64_t end) { return end == 0 ? b.first_slice : b.last_slice; }

struct Graph {
  std::span<const Vec3> pos;
  std::uint64_t n = 0;
  bool has(std::uint64_t k) const { return k < n; }
};

// Cuts a branch at its slice nearest to another branch's end when the two are under 16 units
// apart. The cut slice stays with the front part: 0..100 cut at 40 becomes 0..40 and 41..100. Only
// branches present at entry offer their ends, but the inner loop also reaches the tails it
// appends.
void split_branches(const Graph& g, std::vector<TrackBranch>& branches) {
  const std::size_t original = branches.size();
  for (std::size_t d = 0; d < original; ++d) {
    for (std::uint64_t end = 0; end < 2; ++end) {
      const std::uint64_t ps = end_slice(branches[d], end);
      if (!g.has(ps)) continue;
      const Vec3 p = g.pos[ps];
      for (std::size_t i = 0; i < branches.size(); ++i) {
        if (i == d) continue;
        // A copy, because push_back below can reallocate the vector and leave a reference
        // dangling.
        const TrackBranch bi = branches[i];
        if (!(bi.first_slice < bi.last_slice)) continue;
        const std::uint64_t stop = std::min(bi.last_slice, g.n);  // last slice not included
        std::optional<std::uint64_t> best;
        float best_d = 0.0f;
        for (std::uint64_t k = bi.first_slice; k < stop; ++k) {
          const float dist = plan_distance(g.pos[k], p);
          if (!best || dist < best_d) {
            // A NaN distance must not become the first best, since no later distance would compare
            // less than it.
            if (!best && std::isnan(dist)) continue;
            best = k;
            best_d = dist;
          }
        }
        if (!best || !(best_d < kSplitDistance)) continue;
        const std::uint64_t b = *best;
        // Keeps both parts from being tiny: in 0..12 only slice 6 can be the cut, and a shorter
        // branch stays whole.
        if (b - bi.first_slice > 5 && bi.last_slice - b > 5) {
          TrackBranch tail = bi;
          tail.first_slice = b + 1;
          tail.last_slice = bi.last_slice;
          branches[i].last_slice = b;
          branches.push_back(tail);
        }
      }
    }
  }
}

// Puts every branch end into exactly one junction. End e belongs to branch e / 2 and is its start
// when e is even, so e = 5 is the last slice of branch 2. As e = 0 is taken first, junction 0
// holds the start of branch 0, which makes it the root of the route search.
std::vector<TrackJunction> group_ends(const Graph& g, const std::vector<TrackBranch>& branches) {
  const std::size_t ends = branches.size() * 2;
  std::vector<bool> taken(ends, false);
  std::vector<TrackJunction> junctions;
  auto slice_of = [&](std::size_t e) { return end_slice(branches[e / 2], e % 2); };
  for (std::size_t e = 0; e < ends; ++e) {
    if (taken[e]) continue;
    taken[e] = true;
    TrackJunction j;
    j.members.push_back({e / 2, e % 2});
    const std::uint64_t seed_slice = slice_of(e);
    // Distance is measured from the seed end and not from the growing centre, so two members can
    // be almost 32 units apart. An end off the track stays alone, and ends beyond the member cap
    // wait for a later seed.
    if (g.has(seed_slice)) {
      const Vec3 s = g.pos[seed_slice];
      for (std::size_t o = 0; o < ends && j.members.size() < race::kMaxJunctionMembers; ++o) {
        if (taken[o] || !g.has(slice_of(o))) continue;
        if (plan_distance(g.pos[slice_of(o)], s) < kJoinDistance) {
          taken[o] = true;
          j.members.push_back({o / 2, o % 2});
        }
      }
    }
    Vec3 sum;
    float count = 0.0f;
    for (const BranchEnd& m : j.members) {
      const std::uint64_t k = end_slice(branches[m.branch], m.end);
      if (!g.has(k)) continue;
      sum = sum + g.pos[k];
      count += 1.0f;
    }
    if (count > 0.0f) j.centre = {sum.x / count, sum.y / count, sum.z / count};
    junctions.push_back(std::move(j));
  }
  return junctions;
}

// Matches by slice number and not by branch and end, so when two junctions hold ends on the same
// slice, the lower index is returned.
std::optional<std::uint64_t> junction_with_end(const std::vector<TrackJunction>& junctions,
                                               const std::vector<TrackBranch>& branches, std::uint64_t slice) {
  for (std::size_t j = 0; j < junctions.size(); ++j) {
    for (const BranchEnd& m : junctions[j].members) {
      if (end_slice(branches[m.branch], m.end) == slice) return j;
    }
  }
  return std::nullopt;
}

struct RouteStep {
  std::uint64_t junction;
  std::uint64_t branch;
};

// Depth-first over simple paths of junctions from junction 0, with an
// explicit stack so that a long chain of junctions cannot exhaust the thread's.
struct RouteSearch {
  std::vector<TrackJunction>& junctions;
  const std::vector<TrackBranch>& branches;
  std::vector<bool> visited;
  std::vector<std::optional<RouteStep>> pred;
  std::optional<RouteStep> best;
  std::int32_t best_len = 0;
  std::int32_t overall = 0;
  std::uint64_t entries = 0;
  bool stopped = false;

  void run() {
    if (junctions.empty()) return;
    visited.assign(junctions.size(), false);
    pred.assign(junctions.size(), std::nullopt);
    struct Frame {
      std::uint64_t r;
      std::size_t next;
    };
    std::vector<Frame> stack;
    auto enter = [&](std::uint64_t r) {
      if (++entries > kRouteSearchLimit) {
        stopped = true;
        return;
      }
      if (visited[r]) return;
      visited[r] = true;
      stack.push_back({r, 0});
    };
    enter(0);
    while (!stack.empty() && !stopped) {
      Frame& f = stack.back();
      const TrackJunction& jr = junctions[f.r];
      const std::size_t limit = std::min(jr.members.size(), race::kMaxJunctionMembers);
      if (f.next >= limit) {
        // Cleared on the way out so that a longer path can enter this junction again.
        visited[f.r] = false;
        stack.pop_back();
        continue;
      }
      const BranchEnd m = jr.members[f.next++];
      if (m.end != 0) continue;
      const TrackBranch& b = branches[m.branch];
      if (!b.end_junction || *b.end_junction == f.r) continue;
      const std::uint64_t t = *b.end_junction;
      // Both end slices count: 0..40 is 41 long, and 41..100 after it brings the distance to 101.
      // The sum is unsigned so that it wraps instead of overflowing a signed value.
      const std::uint32_t len = static_cast<std::uint32_t>(b.last_slice - b.first_slice + 1);
      const auto d = static_cast<std::int32_t>(len + static_cast<std::uint32_t>(jr.route_distance));
      if (junctions[t].route_distance >= d) continue;
      overall = std::max(overall, d);
      if (d > best_len) {
        best = RouteStep{f.r, m.branch};
        best_len = d;
      }
      // A branch back to the root can end the best route, but junction 0 keeps its distance and
      // gets no predecessor.
      if (t == 0) continue;
      junctions[t].route_distance = d;
      pred[t] = RouteStep{f.r, m.branch};
      enter(t);  // may reallocate the stack: f is not used after this
    }
  }
};

}  // namespace

RoadGraph build_junctions(std::span<const Vec3> positions,
                          std::span<const std::pair<std::uint64_t, std::uint64_t>> sections) {
  const Graph g{positions, positions.size()};
  const std::uint64_t n = g.n;
  RoadGraph out;
  auto& branches = out.branches;

  // 1. Branches.
  if (sections.size() < 2) {
    branches.push_back({std::nullopt, std::nullopt, 0, n == 0 ? 0 : n - 1, {0.0f, 0.0f}});
  } else {
    for (const auto& [first, last] : sections) {
      branches.push_back({std::nullopt, std::nullopt, first, std::max(first, last), {0.0f, 0.0f}});
    }
  }

  // 2. A branch end beside the middle of another branch splits it there.
  split_branches(g, branches);

  // 3. Junction groups.
  out.junctions = group_ends(g, branches);
  auto& junctions = out.junctions;

  // 4. Links.
  for (TrackBranch& b : branches) {
    b.start_junction = junction_with_end(junctions, branches, b.first_slice);
    b.end_junction = junction_with_end(junctions, branches, b.last_slice);
  }

  // 5. Default weights.
  for (const TrackJunction& j : junctions) {
    // Starts and ends are shared out separately: three branches starting here get 1/3 each,
    // however many end here.
    float k0 = 0.0f;
    float k1 = 0.0f;
    for (const BranchEnd& m : j.members) (m.end == 0 ? k0 : k1) += 1.0f;
    for (const BranchEnd& m : j.members) {
      if (m.end == 0) {
        branches[m.branch].weights[0] = 1.0f / k0;
      } else {
        branches[m.branch].weights[1] = 1.0f / k1;
      }
    }
  }

  // 6. The junction at each branch end; a later junction overwrites.
  out.slice_junction.assign(n, std::nullopt);
  for (std::size_t j = 0; j < junctions.size(); ++j) {
    for (const BranchEnd& m : junctions[j].members) {
      const std::uint64_t k = end_slice(branches[m.branch], m.end);
      if (k < n) out.slice_junction[k] = j;
    }
  }

  // 7. Route search.
  RouteSearch search{junctions, branches, {}, {}, std::nullopt, 0, 0, 0, false};
  search.run();
  if (search.stopped) {
    KVQ_WARN("route search stopped at its bound; the best route so far is kept",
             field("entries", kRouteSearchLimit), field("junctions", junctions.size()));
  }

  // 8. The route's branches, from junction 0 on.
  if (search.best) {
    out.route_branches.push_back(search.best->branch);
    std::uint64_t r = search.best->junction;
    std::size_t guard = 0;
    // The search writes a predecessor even for a junction already on its path, so these links can
    // form a loop; the guard ends the walk after junctions.size() steps.
    while (r != 0 && search.pred[r] && guard++ < junctions.size()) {
      out.route_branches.push_back(search.pred[r]->branch);
      r = search.pred[r]->junction;
    }
    std::reverse(out.route_branches.begin(), out.route_branches.end());
  } else if (branches.size() == 1) {
    // A lone closed loop has both ends in junction 0, and the search skips a branch that returns
    // to the junction it left, so there is no best step to follow.
    out.route_branches.push_back(0);
  }

  // 9, 10. The span and the lap fractions.
  out.route_span = junctions.size() < 2 ? n : static_cast<std::uint64_t>(search.overall);
  for (std::size_t j = 0; j < junctions.size(); ++j) {
    junctions[j].lap_fraction =
        (j == 0 || out.route_span == 0)
            ? 0.0f
            : static_cast<float>(junctions[j].route_distance) / static_cast<float>(out.route_span);
  }

  // 11. The finish slice.
  out.finish_slice = n == 0 ? 0 : n - 1;
  // Searched from the back, so among several branches that end at the finish the last one wins. If
  // no end junction reaches 0.999, the track's last slice stands.
  for (std::size_t i = branches.size(); i-- > 0;) {
    const TrackBranch& b = branches[i];
    if (b.end_junction && junctions[*b.end_junction].lap_fraction >= 0.999f) {
      out.finish_slice = b.last_slice;
      break;
    }
  }

  // 12. Areas.
  out.slice_area.assign(n, std::nullopt);
  out.junction_areas.assign(junctions.size(), {});
  for (std::size_t j = 0; j < junctions.size(); ++j) {
    const TrackJunction& jn = junctions[j];
    const float radius = jn.members.size() <= 2 ? kSmallArea : kLargeArea;
    auto& list = out.junction_areas[j];
    for (const BranchEnd& m : jn.members) {
      const TrackBranch& b = branches[m.branch];
      if (b.first_slice >= n) continue;
      const std::uint64_t last = std::min(b.last_slice, n - 1);
      for (std::uint64_t k = b.first_slice; k <= last; ++k) {
        const float d = plan_distance(positions[k], jn.centre);
        if (!(d < radius)) continue;
        list.push_back({k, d});
        auto& holder = out.slice_area[k];
        // A slice can be listed by several junctions, but slice_area keeps the nearest; on a tie
        // the earlier junction stays.
        if (!holder || d < plan_distance(positions[k], junctions[*holder].centre)) holder = j;
      }
    }
    kvq_formats::stl_sort::stl_sort(list,
                                    [](const AreaEntry& a, const AreaEntry& b) { return a.distance < b.distance; });
  }
  return out;
}

// Each record is a junction index followed by the float bits for its members in list order, so
// member 2 is read 12 bytes into the record. A buffer of the wrong size changes nothing and
// returns false; a record with an index out of range is skipped and the result is still true.
bool apply_junction_weights(RaceTrack& track, std::span<const std::uint8_t> bytes) {
  const std::size_t count = track.junctions.size();
  if (count > bytes.size() / kJncRecordSize || bytes.size() != count * kJncRecordSize) return false;
  auto word = [&](std::size_t at) { return kvq_formats::bytes::le_u32(bytes, at); };
  for (std::size_t rec = 0; rec < count; ++rec) {
    const std::size_t at = rec * kJncRecordSize;
    const std::uint32_t j = word(at);
    if (j >= count) continue;
    const auto& members = track.junctions[j].members;
    const std::size_t m_count = std::min(members.size(), race::kMaxJunctionMembers);
    for (std::size_t m = 0; m < m_count; ++m) {
      const BranchEnd& end = members[m];
      if (end.branch >= track.branches.size() || end.end > 1) continue;
      track.branches[end.branch].weights[end.end] = std::bit_cast<float>(word(at + 4 + 4 * m));
    }
  }
  return true;
}

// Gives a junction only if moving k slices from s leaves the branch that holds s. On a branch
// 0..40, s = 38 and k = 5 give 43, so the junction at slice 40 is returned; with backwards set, s
// = 3 gives -2 and the one at slice 0. If branches overlap, the first in the list is used.
std::optional<std::uint64_t> junction_at_slice(const RaceTrack& track, std::uint64_t s, std::int32_t k) {
  const TrackBranch* hold = nullptr;
  for (const TrackBranch& b : track.branches) {
    if (b.first_slice <= s && s <= b.last_slice) {
      hold = &b;
      break;
    }
  }
  if (hold == nullptr) return std::nullopt;
  const std::uint32_t base = static_cast<std::uint32_t>(s);
  const auto t = static_cast<std::int32_t>(track.backwards ? base - static_cast<std::uint32_t>(k)
                                                           : base + static_cast<std::uint32_t>(k));
  const auto t64 = static_cast<std::int64_t>(t);
  const auto first = static_cast<std::int64_t>(hold->first_slice);
  const auto last = static_cast<std::int64_t>(hold->last_slice);
  if (first <= t64 && t64 <= last) return std::nullopt;
  const std::uint64_t passed = t64 > last ? hold->last_slice : hold->first_slice;
  if (passed >= track.slice_junction.size()) return std::nullopt;
  return track.slice_junction[passed];
}

}  // namespace kvq_game::junctions
