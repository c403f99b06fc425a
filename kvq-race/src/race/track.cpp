/*
 * Builds a track from the SimD and SimT entries of an archive and can turn a finished track round.
 * load_sim_data checks sizes before it reads, cuts the slices into sections and hands both to
 * build_road_graph, which gets branches and junctions, lays out the route and gives every slice an
 * order on it. reverse_race_track works on a copy, so the loaded track stays usable. Slice numbers
 * are the same in both directions; only the route, the orders and the per-slice sides change.
 */
#include "kvq_race/race/track.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "kvq_formats/crp/directory.hpp"
#include "kvq_formats/bytes.hpp"
#include "kvq_race/junctions.hpp"

namespace kvq_game::race {

namespace crp = kvq_formats::crp;
using kvq_formats::bytes::le_u32;

std::string SimDataError::message() const {
  switch (kind) {
    case Kind::NoSimD:
      return "Could not find sim data in data group (no SimD)";
    case Kind::EntryRange:
      return range ? range->message() : std::string("CRP entry data");
    case Kind::SimDTooShort:
      return fmt::format("SimD: {} bytes for {} slices", data_len, slice_count);
    case Kind::SectionsPastSlices:
      return fmt::format("SimT: sections name {} slices, SimD holds {}", named, slice_count);
  }
  // Reached only if kind holds a value outside the enumeration.
  return {};
}

namespace {

// Reads 19 little-endian words after the first four bytes, so rec must hold 4 + 19 * 4 = 80 bytes.
TrackSlice read_slice(std::span<const std::uint8_t> rec) {
  std::array<std::uint32_t, 19> w{};
  for (std::size_t i = 0; i < w.size(); ++i) w[i] = le_u32(rec, 4 + 4 * i);
  auto f = [&](std::size_t i) { return std::bit_cast<float>(w[i]); };
  TrackSlice s;
  s.position = {f(0), f(1), f(2)};
  s.up = {f(3), f(4), f(5)};
  s.forward = {f(6), f(7), f(8)};
  s.right = {f(9), f(10), f(11)};
  s.lane_mask = w[12];
  s.lanes_left = w[13];
  s.lanes_right = w[14];
  s.edge_left = f(15);
  s.edge_right = f(16);
  s.lane_width_left = f(17);
  s.lane_width_right = f(18);
  return s;
}

// Toggles the sign bit alone, so flipping twice gives back the same bits, zeros and NaNs included.
float flip(float v) { return std::bit_cast<float>(std::bit_cast<std::uint32_t>(v) ^ 0x80000000u); }

}  // namespace

std::expected<RaceTrack, SimDataError> load_sim_data(std::span<const crp::CrpEntry> entries,
                                                     std::span<const std::uint8_t> file) {
  using K = SimDataError::Kind;
  const crp::CrpEntry* simd = crp::first_tag(entries, crp::tag_code("SimD"));
  if (simd == nullptr) return std::unexpected(SimDataError{K::NoSimD, std::nullopt});
  auto data = crp::crp_entry_data(*simd, file);
  if (!data) return std::unexpected(SimDataError{K::EntryRange, data.error()});
  const std::uint64_t count = simd->count;
  // Dividing avoids a product that could overflow, and the check comes before count is used to
  // reserve memory or to read records.
  if (data->size() / kSimDRecordSize < count) {
    SimDataError e{K::SimDTooShort, std::nullopt};
    e.data_len = data->size();
    e.slice_count = count;
    return std::unexpected(e);
  }
  std::vector<TrackSlice> slices;
  slices.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) slices.push_back(read_slice(data->subspan(i * kSimDRecordSize, 80)));

  std::vector<std::uint64_t> lengths;
  if (const crp::CrpEntry* simt = crp::first_tag(entries, crp::tag_code("SimT"))) {
    auto t = crp::crp_entry_data(*simt, file);
    if (!t) return std::unexpected(SimDataError{K::EntryRange, t.error()});
    // Up to three bytes left over at the end are ignored.
    for (std::size_t at = 0; at + 4 <= t->size(); at += 4) lengths.push_back(le_u32(*t, at));
  } else {
    lengths.push_back(count);
  }

  std::vector<TrackSection> sections;
  std::uint64_t s = 0;
  for (std::uint64_t len : lengths) {
    if (len == 0) continue;
    // A section past the slices rejects the track below; stop counting there.
    if (s + len > count) {
      // Leaves s above count, so the named check below reports the failure with this length
      // included.
      s += len;
      break;
    }
    // Ends are inclusive: lengths 10, 0, 5 give slices 0 to 9 and 10 to 14, the zero being
    // skipped.
    sections.push_back({s, s + len - 1, 0.0f, 1.0f});
    s += len;
  }
  // With no length above zero, one section spans the whole track. If there are no slices either,
  // that section still names slice 0, so named is 1 and the track is rejected.
  if (sections.empty() && s == 0) sections.push_back({0, count == 0 ? 0 : count - 1, 0.0f, 1.0f});
  const std::uint64_t named = sections.empty() ? s : std::max<std::uint64_t>(s, sections.back().last_slice + 1);
  if (named > count) {
    SimDataError e{K::SectionsPastSlices, std::nullopt};
    e.named = named;
    e.slice_count = count;
    return std::unexpected(e);
  }
  return build_road_graph(std::move(slices), std::move(sections));
}

// The steps depend on their order: the route needs the branches, the orders need the route, and
// the sections' lap ranges must be set while off-route slices still carry kOffRoute.
RaceTrack build_road_graph(std::vector<TrackSlice> slices, std::vector<TrackSection> sections) {
  RaceTrack t;
  t.slices = std::move(slices);
  t.sections = std::move(sections);
  const std::uint64_t n = t.slices.size();

  std::vector<Vec3> positions;
  positions.reserve(n);
  for (const TrackSlice& s : t.slices) positions.push_back(s.position);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
  ranges.reserve(t.sections.size());
  for (const TrackSection& s : t.sections) ranges.emplace_back(s.first_slice, s.last_slice);

  junctions::RoadGraph g = junctions::build_junctions(positions, ranges);
  t.branches = std::move(g.branches);
  t.junctions = std::move(g.junctions);
  t.slice_junction = std::move(g.slice_junction);
  t.slice_area = std::move(g.slice_area);
  t.junction_areas = std::move(g.junction_areas);
  t.route_branches = std::move(g.route_branches);
  t.route_span = g.route_span;
  t.finish_slice = g.finish_slice;

  for (std::uint64_t b : t.route_branches) {
    if (b >= t.branches.size()) continue;
    const TrackBranch& br = t.branches[b];
    if (br.first_slice >= n) continue;
    const std::uint64_t last = std::min(br.last_slice, n - 1);
    for (std::uint64_t k = br.first_slice; k <= last; ++k) t.route.push_back(k);
  }
  // Never 0, because lap fractions and wrapping divide by it.
  t.route_length = std::max<std::uint64_t>(t.route.size(), 1);

  t.route_order.assign(n, kOffRoute);
  // A slice that is on the route twice keeps its later position.
  for (std::size_t i = 0; i < t.route.size(); ++i) t.route_order[t.route[i]] = static_cast<std::uint32_t>(i);

  const float r = static_cast<float>(t.route.empty() ? 1 : t.route.size());
  for (TrackSection& s : t.sections) {
    if (s.first_slice >= n || s.last_slice >= n) continue;
    const std::uint32_t g0 = t.route_order[s.first_slice];
    const std::uint32_t h = t.route_order[s.last_slice];
    // On a route of 200, a section covering orders 50 to 99 runs from 0.25 to 0.5. Sections off
    // the route, or whose last slice comes earlier on it than the first, keep the range they came
    // with.
    if (g0 != kOffRoute && h != kOffRoute && h >= g0) {
      s.lap_from = static_cast<float>(g0) / r;
      s.lap_to = static_cast<float>(static_cast<std::uint64_t>(h) + 1) / r;
    }
  }

  // Off-route slices borrow the order of the nearest route slice, so lap progress still works on
  // side roads. The scan measures the whole route for each such slice; with an empty route the
  // order is 0.
  for (std::uint64_t k = 0; k < n; ++k) {
    if (t.route_order[k] != kOffRoute) continue;
    std::uint32_t best = 0;
    float best_d = 0.0f;
    bool have = false;
    const Vec3 p = t.slices[k].position;
    for (std::size_t i = 0; i < t.route.size(); ++i) {
      const float d = plan_distance(t.slices[t.route[i]].position, p);
      if (!have ? !std::isnan(d) : d < best_d) {
        have = true;
        best = static_cast<std::uint32_t>(i);
        best_d = d;
      }
    }
    t.route_order[k] = best;
  }
  t.backwards = false;
  t.keep_lap_end = false;
  return t;
}

RaceTrack reverse_race_track(const RaceTrack& in) {
  RaceTrack t = in;
  // Driving the other way swaps left with right and front with back, while up and the position
  // stay.
  for (TrackSlice& s : t.slices) {
    s.forward = {flip(s.forward.x), flip(s.forward.y), flip(s.forward.z)};
    s.right = {flip(s.right.x), flip(s.right.y), flip(s.right.z)};
    std::swap(s.lanes_left, s.lanes_right);
    std::swap(s.edge_left, s.edge_right);
    std::swap(s.lane_width_left, s.lane_width_right);
  }
  std::reverse(t.route.begin(), t.route.end());
  const std::uint32_t e = static_cast<std::uint32_t>(t.route.size()) - 1u;
  // Mirrors the orders, off-route slices included: on a route of 10, e is 9 and order 3 becomes 6.
  for (std::uint32_t& o : t.route_order) o = o > e ? 0 : e - o;
  // Rewrites the route's own slices so that, as in the build, the later position wins for a slice
  // listed twice.
  for (std::size_t i = 0; i < t.route.size(); ++i) {
    if (t.route[i] < t.route_order.size()) t.route_order[t.route[i]] = static_cast<std::uint32_t>(i);
  }
  // Toggled rather than set, so reversing a reversed track gives a forward one.
  t.backwards = !t.backwards;
  return t;
}

}  // namespace kvq_game::race
