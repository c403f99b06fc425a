/*
 * Simulates rain drops on a pane of glass and packs them, with their trails, into instance records
 * and a lookup grid. The clock is cut into fixed steps; each step spawns, moves and merges drops,
 * discards those off the glass, expires old trails and then runs the wiper. Positions share the
 * units of the glass size, with the origin at bottom left and y up. Randomness comes only from the
 * state's own generator, so equal starting states and inputs replay alike. Packing reads the state
 * after the steps and changes only its cell counts.
 */
#include "kvq_renderer/drops/sim.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "kvq_base/numeric.hpp"

namespace kvq_renderer::drops::sim {

namespace {

constexpr float kWarmStep = 0.05f;
constexpr double kJumpLimit = 3.0;
constexpr float kTrailLife = 2.4f;
constexpr float kSpawnRate = 320.0f;
constexpr float kGravity = 9.81f;
constexpr float kRestSpeed = 5e-5f;
constexpr float kTopPace = 0.45f;
constexpr float kWobble = 0.18f;
constexpr float kLeastRadius = 0.0004f;
constexpr float kTrailStep = 0.02f;
constexpr float kMergeReach = 0.85f;
constexpr float kMergeScan = 0.02f;
constexpr float kMergedRadius = 0.009f;
constexpr float kMargin = 0.01f;
constexpr float kWipeLength = 0.9f;
constexpr float kSpawnFloor = 0.02f;

// The top 24 bits fit a float exactly, so the result lies in 0..1 and never reaches 1. A state of
// 0 would stay 0, so the seed must not be 0.
float next_uniform(std::uint32_t& x) noexcept {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return static_cast<float>(x >> 8) * 0x1p-24f;
}

// The total order of floats as a signed integer key.
std::int32_t order_key(float v) noexcept {
  const auto i = std::bit_cast<std::int32_t>(v);
  return i < 0 ? (i ^ 0x7FFFFFFF) : i;
}

void warm_up(DropSim& sim, const DropStepInput& in) {
  const float wet = effective_wet(in);
  // Runs 2.8 wet-weather wipe intervals, so that a new pane already looks rained on: about 8.4
  // seconds at wet 1, and 19.6 at wet 0.
  float left = std::max(7.0f - 4.0f * wet, 1.5f) * 2.8f;
  while (left > 0.0f) {
    step_drop_sim(sim, kWarmStep, in);
    left -= kWarmStep;
  }
}

void spawn(DropSim& sim, float dt, const DropStepInput& in, float wet) {
  const float w = in.glass_size[0];
  const float h = in.glass_size[1];
  // The fraction of a drop is carried between steps. At wet 1 and speed 25, a 1 by 1 pane gets 320
  // * 1.4 = 448 drops a second, so a 0.05 step adds 22.4: 22 drops now and 0.4 kept. The speed
  // factor stops growing at 40.
  sim.spawn_carry +=
      std::pow(wet, 1.2f) * kSpawnRate * (std::min(in.speed / 25.0f, 1.6f) * 0.8f + 0.6f) * w * h * dt;
  while (sim.spawn_carry >= 1.0f) {
    sim.spawn_carry -= 1.0f;
    // Five draws whether or not the drop fits, so the sequence never depends on the cap.
    const float u1 = next_uniform(sim.rng);
    const float u2 = next_uniform(sim.rng);
    const float u3 = next_uniform(sim.rng);
    const float u4 = next_uniform(sim.rng);
    const float u5 = next_uniform(sim.rng);
    if (sim.drops.size() >= kDropLimit) continue;
    Drop d;
    d.x = u2 * w;
    d.y = u5 * h;
    // At low speed about one drop in eight is large (0.0045 to 0.007); squaring u1 leans the
    // others towards the small end.
    d.radius = (in.speed < 8.0f && u4 < 0.12f) ? 0.0045f + 0.0025f * u3 : 0.0015f + 0.0032f * u1 * u1;
    d.phase = u3 * 6.283f;
    sim.drops.push_back(d);
  }
}

void move_drops(DropSim& sim, float dt, const DropStepInput& in) {
  const float w = in.glass_size[0];
  // Air pushes drops up and away from the middle in proportion to r, while gravity grows with r
  // squared. On an upright pane at speed 25 the two balance near r = 0.0051: smaller drops climb
  // and larger ones run down.
  const float air = 8e-5f * in.speed * in.speed;
  const float gx = in.gravity[0];
  const float gy = in.gravity[1];
  for (Drop& d : sim.drops) {
    const float r = d.radius;
    const float vx = (d.x / w - 0.5f) * 0.7f * air * r + kGravity * r * r * gx;
    const float vy = air * r + kGravity * r * r * gy;
    const float s = std::sqrt(vx * vx + vy * vy);
    // On an upright pane at speed 0, a drop of radius 0.002 pulls 3.9e-5 and rests, while one of
    // 0.003 pulls 8.8e-5 and runs at a pace of about 0.03.
    if (s <= kRestSpeed) {
      d.moving = false;
      continue;
    }
    const float dx = vx / s;
    const float dy = vy / s;
    const float pace = std::min((s / kRestSpeed - 1.0f) * 0.04f, kTopPace);
    d.phase += (r * 300.0f + 0.7f) * dt;
    const float wob = std::sin(d.phase) * kWobble;
    const float c = std::cos(wob);
    const float sn = std::sin(wob);
    d.dir = {dx * c - dy * sn, dy * c + dx * sn};
    // A drop that starts moving again begins its trail where it stands, not at the anchor of its
    // last run.
    if (!d.moving) d.anchor = {d.x, d.y};
    d.x += pace * dt * d.dir[0];
    d.y += pace * dt * d.dir[1];
    // Running costs volume in proportion to the distance covered; the inner floor keeps the cube
    // root's input positive and the outer one sets the smallest radius.
    const float r_new = std::max(std::cbrt(std::max(r * r * r - 5e-8f * pace * dt, 1e-12f)), kLeastRadius);
    d.radius = r_new;
    const float ax = d.x - d.anchor[0];
    const float ay = d.y - d.anchor[1];
    // The distance is measured from the anchor, so a trail piece is laid per 0.02 of travel
    // however small the steps are.
    if (std::sqrt(ax * ax + ay * ay) >= kTrailStep) {
      TrailSegment seg;
      seg.from = d.anchor;
      seg.to = {d.x, d.y};
      seg.width = std::min(std::max(0.45f * r_new, 0.0004f), 0.0011f);
      seg.born = sim.time;
      sim.trails.push_back(seg);
      d.anchor = {d.x, d.y};
    }
    d.moving = true;
  }
}

// Sorts the drops by x and lets each absorb its near neighbours to the right. Absorbed drops are
// only flagged during the scan, because the order indices and the reference to the survivor need
// the array to stay put; the compaction at the end keeps the original order.
void merge_drops(DropSim& sim) {
  auto& drops = sim.drops;
  const std::size_t n = drops.size();
  sim.order.resize(n);
  for (std::size_t i = 0; i < n; ++i) sim.order[i] = i;
  // The index breaks ties, so this equals a stable sort and needs no buffer.
  std::sort(sim.order.begin(), sim.order.end(), [&](std::size_t a, std::size_t b) {
    const auto ka = order_key(drops[a].x);
    const auto kb = order_key(drops[b].x);
    return ka != kb ? ka < kb : a < b;
  });
  sim.merged.assign(n, 0);
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const std::size_t ia = sim.order[i];
    if (sim.merged[ia] != 0) continue;
    Drop& a = drops[ia];
    for (std::size_t j = i + 1; j < n; ++j) {
      const std::size_t ib = sim.order[j];
      const Drop& b = drops[ib];
      // Radii made here stay at or below 0.009, so two drops touch within 0.0153 at most and
      // stopping at 0.02 misses no pair.
      if (b.x - a.x > kMergeScan) break;
      if (sim.merged[ib] != 0) continue;
      const float ex = a.x - b.x;
      const float ey = a.y - b.y;
      if (std::sqrt(ex * ex + ey * ey) >= (a.radius + b.radius) * kMergeReach) continue;
      const float va = a.radius * a.radius * a.radius;
      const float vb = b.radius * b.radius * b.radius;
      a.x = (a.x * va + b.x * vb) / (va + vb);
      a.y = (a.y * va + b.y * vb) / (va + vb);
      // Volumes add, not radii: two drops of 0.003 make one of about 0.0038. The cap discards any
      // volume beyond 0.009.
      a.radius = std::min(std::cbrt(va + vb), kMergedRadius);
      // A resting survivor takes over the runner's heading, anchor and phase, so the trail in
      // progress goes on unbroken.
      if (!a.moving && b.moving) {
        a.dir = b.dir;
        a.anchor = b.anchor;
        a.phase = b.phase;
      }
      a.moving = a.moving || b.moving;
      sim.merged[ib] = 1;
    }
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (sim.merged[i] == 0) drops[kept++] = drops[i];
  }
  drops.resize(kept);
}

// Eases the wiper arm from pi (left) through pi/2 at 0.45 seconds to 0 (right) at 0.9, slow at
// both ends.
float arm_angle(float p) noexcept {
  const float s = std::clamp(p / kWipeLength, 0.0f, 1.0f);
  return std::numbers::pi_v<float> * (1.0f - (3.0f * s * s - 2.0f * s * s * s));
}

// The ring sector that two arms cross in one step. The pivots sit below the bottom edge, so points
// on the glass have angles between 0 and pi.
struct Sweep {
  std::array<std::array<float, 2>, 2> pivots;
  float arm;
  float lo;
  float hi;
  bool swept(std::array<float, 2> p) const noexcept {
    for (const auto& c : pivots) {
      const float dx = p[0] - c[0];
      const float dy = p[1] - c[1];
      const float dist = std::sqrt(dx * dx + dy * dy);
      if (!(dist > 0.02f && dist < arm)) continue;
      const float ang = std::atan2(dy, dx);
      if (ang >= lo && ang <= hi) return true;
    }
    return false;
  }
};

void wipe(DropSim& sim, float dt, const DropStepInput& in, float wet) {
  const float since = sim.time - sim.last_wipe;
  const bool anything = !sim.drops.empty() || !sim.trails.empty();
  bool request = false;
  // Covering the glass asks for one wipe at most. The latch opens again only below 0.2, so a cover
  // value wavering around 0.5 does not set off wipe after wipe.
  if (in.cover > 0.5f) {
    if (!sim.cover_latch) {
      request = anything;
      sim.cover_latch = true;
    }
  } else {
    if (wet >= kSpawnFloor) {
      // Heavier rain shortens the interval, counted from the start of the last wipe: 5 seconds at
      // wet 0.5, 3 at wet 1.
      request = since > 7.0f - 4.0f * wet;
    } else {
      request = since > 1.5f && anything;
    }
    if (in.cover < 0.2f) sim.cover_latch = false;
  }
  // A request during a running wipe is ignored rather than queued.
  if (request && sim.wipe_active == 0) {
    sim.wipe_active = 1;
    sim.wipe_progress = 0.0f;
    sim.last_wipe = sim.time;
  }
  if (sim.wipe_active == 0) return;
  const float w = in.glass_size[0];
  const float p_old = sim.wipe_progress;
  const float p_new = p_old + dt;
  // The angle falls as progress grows, so the new angle is the lower bound. The 0.03 on each side
  // makes neighbouring steps overlap and leaves no gap between them.
  const Sweep sweep{{{{0.30f * w, -0.05f}, {0.72f * w, -0.05f}}}, 0.7f * w, arm_angle(p_new) - 0.03f,
                    arm_angle(p_old) + 0.03f};
  std::erase_if(sim.drops, [&](const Drop& d) { return sweep.swept({d.x, d.y}); });
  sim.trails.remove_if([&](const TrailSegment& s) { return sweep.swept(s.from) || sweep.swept(s.to); });
  sim.wipe_active = p_new < kWipeLength ? 1 : 0;
  sim.wipe_progress = p_new;
}

}  // namespace

void TrailRing::pop_front() noexcept {
  if (count_ == 0) return;
  head_ = (head_ + 1) % kTrailLimit;
  --count_;
}

void TrailRing::push_back(const TrailSegment& s) noexcept {
  // A full ring gives up its oldest segment, so the count never passes the limit and the slot
  // written is a free one.
  if (count_ >= kTrailLimit) pop_front();
  slots_[(head_ + count_) % kTrailLimit] = s;
  ++count_;
}

float effective_wet(const DropStepInput& in) noexcept {
  return std::clamp((1.0f - in.cover) * in.rain, 0.0f, 1.0f);
}

DropSim new_drop_sim(double clock, const DropStepInput& in) {
  DropSim sim;
  sim.drops.reserve(kDropLimit);
  sim.order.reserve(kDropLimit);
  sim.merged.reserve(kDropLimit);
  sim.cell_counts.assign(kGridColumns * kGridRows, 0);
  sim.last_clock = clock;
  warm_up(sim, in);
  return sim;
}

bool advance_drop_sim(DropSim& sim, double clock, const DropStepInput& in) {
  const double d = clock - sim.last_clock;
  // A clock that runs backwards or leaps more than 3 seconds rebuilds the state, and true tells
  // the caller so; smaller gaps are caught up in fixed steps.
  if (d < 0.0 || d > kJumpLimit) {
    sim = new_drop_sim(clock, in);
    return true;
  }
  sim.last_clock = clock;
  // The difference is taken in double before narrowing, so a large clock value does not swallow
  // short frames.
  sim.step_carry += static_cast<float>(d);
  while (sim.step_carry >= kFixedStep) {
    step_drop_sim(sim, kFixedStep, in);
    sim.step_carry -= kFixedStep;
  }
  return false;
}

void step_drop_sim(DropSim& sim, float dt, const DropStepInput& in) {
  sim.steps += 1;
  // Time moves first, so trails laid in this step start at age 0.
  sim.time += dt;
  const float wet = effective_wet(in);
  if (wet > kSpawnFloor) spawn(sim, dt, in, wet);
  move_drops(sim, dt, in);
  merge_drops(sim);
  const float w = in.glass_size[0];
  const float h = in.glass_size[1];
  // Stated as "not inside", so a position that is not a number is removed too.
  std::erase_if(sim.drops, [&](const Drop& d) {
    return !(d.x > -kMargin && d.x < w + kMargin && d.y > -kMargin && d.y < h + kMargin);
  });
  sim.trails.remove_if([&](const TrailSegment& s) { return sim.time - s.born >= kTrailLife; });
  wipe(sim, dt, in, wet);
}

std::size_t build_drop_instances(DropSim& sim, std::array<float, 2> glass_size, std::vector<InstanceRecord>& list,
                                 std::vector<std::uint32_t>& grid) {
  list.clear();
  grid.assign(kGridEntries, kNoInstance);
  sim.cell_counts.assign(kGridColumns * kGridRows, 0);
  // Trails go in before drops, so they have first claim on list space and cell slots.
  for (std::size_t i = 0; i < sim.trails.size(); ++i) {
    const TrailSegment& s = sim.trails[i];
    const float age = sim.time - s.born;
    // Trails thin out with age: height 0.45 when new, 0.225 at 1.8 seconds, and 0 at 2.4.
    const float height = 0.45f * std::sqrt(std::clamp(1.0f - age / kTrailLife, 0.0f, 1.0f));
    push_drop_instance(sim, glass_size, list, grid, s.from, s.to, s.width, 0.8f * s.width, height);
  }
  for (const Drop& d : sim.drops) {
    const float r = d.radius;
    if (d.moving) {
      // A moving drop gets a narrower tail behind it: radius 0.004 gives length 0.0088, and the
      // cap holds from about 0.0055 up.
      const float len = std::min(2.2f * r, 0.012f);
      push_drop_instance(sim, glass_size, list, grid, {d.x, d.y}, {d.x - len * d.dir[0], d.y - len * d.dir[1]}, r,
                         0.55f * r, 1.0f);
    } else {
      push_drop_instance(sim, glass_size, list, grid, {d.x, d.y}, {d.x, d.y}, r, r, 1.0f);
    }
  }
  return list.size() / 2;
}

// Appends one capsule as two records and enters its index in every grid cell its padded box
// touches. Index k stands for records 2k and 2k + 1. A full list drops the capsule without a word.
void push_drop_instance(DropSim& sim, std::array<float, 2> glass_size, std::vector<InstanceRecord>& list,
                        std::vector<std::uint32_t>& grid, std::array<float, 2> a, std::array<float, 2> b, float r0,
                        float r1, float height) {
  if (list.size() >= kInstanceRecords) return;
  const auto k = static_cast<std::uint32_t>(list.size() / 2);
  list.push_back({a[0], a[1], b[0], b[1]});
  list.push_back({r0, r1, height, 0.0f});
  if (grid.size() < kGridEntries) grid.resize(kGridEntries, kNoInstance);
  if (sim.cell_counts.size() < kGridColumns * kGridRows) sim.cell_counts.resize(kGridColumns * kGridRows, 0);
  const float pad = std::max(r0, r1) + 0.001f;
  const auto cell = [](float v, float extent, std::size_t cells) {
    const auto c = kvq_base::saturating_cast<std::int64_t>(std::floor(v / extent * static_cast<float>(cells)));
    // The clamp files parts that hang over the edge under the border cells, so indices stay inside
    // the grid.
    return static_cast<std::size_t>(std::clamp<std::int64_t>(c, 0, static_cast<std::int64_t>(cells) - 1));
  };
  const std::size_t c0 = cell(std::min(a[0], b[0]) - pad, glass_size[0], kGridColumns);
  const std::size_t c1 = cell(std::max(a[0], b[0]) + pad, glass_size[0], kGridColumns);
  const std::size_t r0c = cell(std::min(a[1], b[1]) - pad, glass_size[1], kGridRows);
  const std::size_t r1c = cell(std::max(a[1], b[1]) + pad, glass_size[1], kGridRows);
  for (std::size_t row = r0c; row <= r1c; ++row) {
    for (std::size_t col = c0; col <= c1; ++col) {
      std::uint8_t& count = sim.cell_counts[row * kGridColumns + col];
      // A full cell skips the capsule, which stays in the list and in its other cells.
      if (count >= kCellSlots) continue;
      grid[row * kGridColumns * kCellSlots + col * kCellSlots + count] = k;
      ++count;
    }
  }
}

}  // namespace kvq_renderer::drops::sim
