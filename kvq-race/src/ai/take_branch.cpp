/*
 * Picks the way through the next junction and works out how fast the car should go. ai_take_branch
 * looks ahead by a speed-dependent number of slices, settles a junction if that reach leaves the
 * current branch, then measures the bend along the chosen way. The bend indexes a speed table, and
 * the result is scaled by damage, grip, a random variation, road width and a lead penalty. The
 * chosen link, the last junction, the speed band and its variation stay in AiCarState between
 * calls. The random draws happen in a fixed order, which changes to the code must keep if runs are
 * to repeat.
 */
#include <algorithm>
#include <bit>
#include <cmath>

#include "ai/common.hpp"
#include "kvq_base/log.hpp"
#include "kvq_race/ai.hpp"
#include "kvq_race/race/slices.hpp"
#include "kvq_physics/maths.hpp"

KVQ_LOG_TARGET("kvq_game::ai");

namespace kvq_game::ai {

using namespace detail;

namespace {

// Grip factor by surface kind (rows) and class (columns), grip table flag clear.
constexpr float kGrip[16][3] = {
    {0.5f, 0.5f, 0.5f},    {1.0f, 0.9f, 1.1f},   {0.85f, 0.9f, 0.85f}, {0.7f, 0.775f, 0.625f},
    {0.95f, 0.9f, 1.05f},  {0.85f, 0.875f, 0.8f}, {0.7f, 0.8f, 0.6f},  {0.9f, 0.9f, 1.0f},
    {0.6f, 0.75f, 0.5f},   {0.675f, 0.75f, 0.6f}, {0.85f, 0.8f, 0.95f}, {0.9f, 0.85f, 0.9f},
    {1.0f, 1.0f, 1.0f},    {1.0f, 1.0f, 1.0f},   {1.0f, 1.0f, 1.0f},   {1.0f, 1.0f, 1.0f},
};

// Both tables are indexed by mode. Mode 0 has a factor of 1, so it is not slowed whatever its
// lead.
constexpr float kRubberGap[3] = {1.0f, 0.07f, 0.03f};
constexpr float kRubberFactor[3] = {1.0f, 0.98f, 0.95f};

// The road width factor of a slice: its width over the road scale.
float road_width(const AiCarState& ai, const race::TrackSlice& s) {
  if (!(ai.road_scale > 0.0f)) return 1.0f;
  return (s.edge_left + s.edge_right) / ai.road_scale;
}

// Chooses among the members whose end matches dir, with r in 0 .. 1. Mode 2 walks the running sum
// of weights: 0.5, 0.3, 0.2 with r 0.6 takes the second. The other modes sort two or three
// candidates into weight classes and favour the heavy one, less strongly in mode 0. One candidate,
// or more than three, gives the first match. The result is empty when no weight fits the class or
// the sum stays below r.
std::optional<std::size_t> choose_member(const std::vector<race::BranchEnd>& members, const RaceTrack& track,
                                         std::uint64_t dir, float r, std::uint8_t mode, std::size_t& matches,
                                         float& weight) {
  auto w_of = [&](const race::BranchEnd& m) {
    return m.branch < track.branches.size() ? track.branches[m.branch].weights[dir] : 0.0f;
  };
  matches = 0;
  for (const auto& m : members) matches += m.end == dir ? 1 : 0;
  auto first_where = [&](auto pred) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (members[i].end == dir && pred(w_of(members[i]))) return i;
    }
    return std::nullopt;
  };
  std::optional<std::size_t> taken;
  if (mode == 2) {
    float sum = 0.0f;
    for (std::size_t i = 0; i < members.size() && !taken; ++i) {
      if (members[i].end != dir) continue;
      sum += w_of(members[i]);
      if (sum >= r) taken = i;
    }
  } else if (matches == 2) {
    const float s = mode == 0 ? 0.55f : 0.7f;
    taken = r <= s ? first_where([](float w) { return w >= 0.5f; }) : first_where([](float w) { return w < 0.5f; });
  } else if (matches == 3) {
    const float s1 = mode == 0 ? 0.4f : 0.5f;
    const float s2 = mode == 0 ? 0.7f : 0.8f;
    if (r <= s1) {
      taken = first_where([](float w) { return w >= 0.4f; });
    } else if (r <= s2) {
      taken = first_where([](float w) { return 0.3f <= w && w < 0.4f; });
    } else {
      taken = first_where([](float w) { return w < 0.3f; });
    }
  } else {
    taken = first_where([](float) { return true; });
  }
  if (taken) weight = w_of(members[*taken]);
  return taken;
}

}  // namespace

float speed_zone_factor(const AiCarState& ai, std::uint64_t slice) {
  float z = 1.0f;
  if (ai.track_index == kNoTrack || ai.speed_zones == nullptr) return z;
  const auto slice32 = static_cast<std::uint32_t>(slice);
  for (const SpeedZone& zone : *ai.speed_zones) {
    // Both ends are excluded, so zones 425 to 525 and 525 to 557 leave slice 525 at factor 1.
    // Where zones overlap, the later one in the list wins.
    if (zone.first < slice32 && slice32 < zone.last) z = zone.factor;
  }
  return z;
}

float ai_take_branch(AiCarState& ai, const RaceTrack& track, const race_order::RaceProgress& progress,
                     const kvq_physics::vehicle::Vehicle& car, const kvq_physics::specs::CarSpecs& specs,
                     DrawSource random) {
  const std::uint64_t n = track.slices.size();
  if (n == 0) return 0.0f;
  const std::uint64_t e = std::min(progress.slice, n - 1);
  const race::TrackSlice& here = track.slices[e];
  const float w = road_width(ai, here);

  // Speed index and look-ahead.
  const float planar = planar_speed(car.velocity);
  // The ground speed becomes an index in steps of 5 when the scale is 1: a speed of 50 reads entry
  // 10.
  const std::size_t si = table_index(std::min(planar * 0.2f * ai.speed_index_scale, 23.0f), 23);
  // The look-ahead comes from car data: never more than the track has slices.
  std::int32_t t = round_even_i32(ai.lookahead_by_speed[si]);
  t = static_cast<std::int32_t>(std::min<std::int64_t>(t, static_cast<std::int64_t>(n)));
  const std::int32_t u = track.backwards ? -t : t;

  // The junction within reach, decided once.
  const race::TrackBranch* b = race::branch_holding(track, e);
  if (b != nullptr) {
    const auto reach = static_cast<std::int64_t>(
        static_cast<std::int32_t>(static_cast<std::uint32_t>(e) + static_cast<std::uint32_t>(u)));
    const auto first = static_cast<std::int64_t>(b->first_slice);
    const auto last = static_cast<std::int64_t>(b->last_slice);
    // A junction matters just when the look-ahead leaves the branch. The side on which it leaves
    // tells which end's junction to use.
    if (!(first <= reach && reach <= last)) {
      const std::uint64_t end = reach > last ? b->last_slice : b->first_slice;
      const auto junction = end < track.slice_junction.size() ? track.slice_junction[end] : std::nullopt;
      // Remembering the junction stops a new draw on each tick while the car approaches it. It is
      // stored before the choice, so a draw that selects no member is not repeated either, and the
      // earlier link stays.
      if (junction && ai.node != junction && *junction < track.junctions.size()) {
        ai.node = junction;
        const float r = static_cast<float>(random()) * kInv65536;
        const std::uint8_t mode = std::min<std::uint8_t>(ai.mode, 2);
        const std::uint64_t dir = track.backwards ? 1 : 0;
        const auto& members = track.junctions[*junction].members;
        std::size_t matches = 0;
        float weight = 0.0f;
        if (auto m = choose_member(members, track, dir, r, mode, matches, weight)) {
          KVQ_DEBUG("AI takes a branch", field("node", *junction), field("link", *m),
                    field("segment", members[*m].branch), field("weight", weight), field("r", r),
                    field("matches", matches), field("mode", mode));
          // The link is the position in the junction's member list, while the segment is the
          // branch number found there.
          ai.link = *m;
          ai.segment = members[*m].branch;
        }
      }
    }
  }

  // The sharpest bend ahead: the largest angle on each side. acos falls as
  // the cosine rises, so each side's largest angle is that of its smallest
  // cosine, taken once. Both sides start above any clamped cosine (none seen
  // yet) and keep the smaller by selection: which side a slice lies on jumps
  // about on a winding road, too often to branch on well.
  constexpr float kNoCosine = 2.0f;
  const Vec3 a = here.forward;
  float right_cos = kNoCosine;
  float left_cos = kNoCosine;
  auto bend_at = [&](const race::TrackSlice& s) {
    const float c = std::clamp(kvq_physics::dot(s.forward, a), -1.0f, 1.0f);
    // A NaN would pass through the clamp, so the slice is skipped before it can reach the
    // minimums.
    if (std::isnan(c)) return;
    const bool on_right = kvq_physics::dot(s.right, a) >= 0.0f;
    right_cos = on_right && c < right_cos ? c : right_cos;
    left_cos = !on_right && c < left_cos ? c : left_cos;
  };
  // The branch holding the car's slice holds the first steps ahead, up to its
  // end in the driving direction: there no junction is crossed and the
  // query's answer is the slice so many steps on, without its search. Past
  // that end every later step is past it too.
  std::int32_t inside = 1;
  if (b != nullptr) {
    const auto room = track.backwards ? static_cast<std::int64_t>(e) - static_cast<std::int64_t>(b->first_slice)
                                      : static_cast<std::int64_t>(b->last_slice) - static_cast<std::int64_t>(e);
    // With a branch from 100 to 140, the car at 130 and t 20, room is 10: steps 2 to 10 index
    // slices directly and 11 to 20 go through the search. The lower bound of 1 leaves the first
    // loop empty.
    inside = static_cast<std::int32_t>(std::clamp<std::int64_t>(room, 1, std::max(t, 1)));
  }
  for (std::int32_t p = 2; p <= inside; ++p) {
    const std::uint64_t direct = track.backwards ? e - static_cast<std::uint64_t>(p) : e + static_cast<std::uint64_t>(p);
    bend_at(track.slices[std::min(direct, n - 1)]);
  }
  for (std::int32_t p = std::max(inside + 1, 2); p <= t; ++p) {
    const std::uint64_t k = race::slice_ahead_from_branch(track, b, e, p, ai.link.has_value(), ai.link.value_or(0));
    if (k < n) bend_at(track.slices[k]);
  }
  auto angle = [&ai](float c, std::size_t side) {
    if (c == kNoCosine) return 0.0f;
    AiCarState::BendAngle& last = ai.bend_angles[side];
    const auto bits = std::bit_cast<std::uint32_t>(c);
    // acos runs again just when the cosine's bits differ from the last ones on that side. The
    // known flag keeps a fresh entry from matching by chance.
    if (!last.known || last.cosine_bits != bits) {
      const auto deg = static_cast<float>(kvq_physics::maths::acos(static_cast<double>(c)) * 57.29);
      last = {bits, std::isnan(deg) ? 0.0f : deg, true};
    }
    return last.degrees;
  };
  // The two sides add up, so 20 degrees one way and 15 the other count as 35.
  const float bend = t < 2 ? 0.0f : angle(right_cos, 0) + angle(left_cos, 1);

  const float z = speed_zone_factor(ai, e);

  // The table has one entry per 3 degrees: a bend of 60 at scale 1.2 and zone factor 1 gives 24.
  // The cap of 115 limits the index to 38. A zone factor above 1 makes the bend count as sharper.
  const float beta = std::min(bend * ai.bend_scale * z, 115.0f) * 0.33333334f;
  float s = ai.speed_by_bend[table_index(beta, 39)];

  // The mean of the two damage values divides the speed: a mean of 75 gives a divisor of 1.5, and
  // 150 halves it.
  s = s / ((car.damage[2] + car.damage[0]) * 0.5f * 0.0066666668f + 1.0f);

  // The mask keeps the kind within the 16 grip rows. For rally cars kinds 1 and 10 use row 2.
  std::uint32_t kind = car.tracker.word & 15u;
  if (car.rally && (kind == 1 || kind == 10)) kind = 2;
  const std::size_t cls = static_cast<std::size_t>(std::min<std::uint64_t>(specs.handling_class, 2));
  // A set flag swaps the first two class columns and leaves the third alone. The factor is then
  // held between the floor and 1: with the flag clear, kind 8 and class 2 give 0.5, raised to 0.6.
  const std::size_t column = ai.grip_table != 0 && cls < 2 ? 1 - cls : cls;
  const float floor = ai.grip_table == 0 ? (cls < 2 ? 0.8f : 0.6f) : (cls < 2 ? 0.7f : 0.5f);
  s = s * std::min(1.0f, std::max(floor, kGrip[kind][column]));

  // Speed band and its variation.
  const std::uint16_t r1 = random();
  const std::uint8_t band = beta > 20.0f ? 0 : (beta > 10.0f ? 1 : 2);
  if (band != ai.speed_band) {
    const float p = static_cast<float>(random()) * kInv65536;
    const auto& c = ai.variation_centres;
    const auto& d = ai.variation_spreads;
    // The band's centre also serves as the threshold that sends the draw to the fourth entry.
    // Otherwise the band's own entry applies: centre 0.9, spread 0.1 and a draw of 32768 give 0.9.
    // The variation then holds until the band changes, so the target does not jitter from tick to
    // tick.
    if (c[band] >= p) {
      ai.variation = c[3] - d[3] + 2.0f * d[3] * static_cast<float>(r1) * kInv65536;
    } else {
      const std::uint16_t r3 = random();
      ai.variation = c[band] - d[band] + 2.0f * d[band] * static_cast<float>(r3) * kInv65536;
    }
    ai.speed_band = band;
  }

  // A road at 0.8 of the reference width lowers the speed to 80 percent, while a wider one does
  // not raise it.
  float result = std::min(w, 1.0f) * (s * ai.variation);

  if (ai.rubber_band == 1) {
    const std::uint8_t mode = std::min<std::uint8_t>(ai.mode, 2);
    const float gap = progress.progress - ai.reference_progress;
    // Just a car in front of the reference is slowed: in mode 1 a lead of 0.08 multiplies the
    // speed by 0.98, provided the reference pace is above 35.
    if (std::fabs(gap) > kRubberGap[mode] && ai.reference_pace > 35.0f && gap > 0.0f) result *= kRubberFactor[mode];
  }
  return result;
}

}  // namespace kvq_game::ai
