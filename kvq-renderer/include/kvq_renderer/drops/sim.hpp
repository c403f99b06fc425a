#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// The windscreen raindrops: a CPU model of drops and their trails on a flat
// rectangle of glass (metres, x from the left edge, y up from the bottom
// edge), stepped at a fixed rate, and the instance list and cell grid the
// drops pass draws from. Deterministic: a fixed-seed generator and the
// caller's clock, never the wall clock.
namespace kvq_renderer::drops::sim {

inline constexpr std::size_t kDropLimit = 560;
inline constexpr std::size_t kTrailLimit = 640;
inline constexpr std::size_t kInstanceLimit = 2048;
inline constexpr std::size_t kInstanceRecords = kInstanceLimit * 2;
inline constexpr std::size_t kGridColumns = 48;
inline constexpr std::size_t kGridRows = 24;
inline constexpr std::size_t kCellSlots = 16;
inline constexpr std::size_t kGridEntries = kGridColumns * kGridRows * kCellSlots;
inline constexpr std::uint32_t kNoInstance = 0xFFFFFFFFu;
inline constexpr std::uint32_t kSeed = 0x9E3779B9u;
inline constexpr float kFixedStep = 1.0f / 60.0f;

struct DropStepInput {
  std::array<float, 2> gravity{};     // world down on the glass axes, not renormalised
  std::array<float, 2> glass_size{};  // width, height in metres
  float rain = 0.0f;                  // 0 dry .. 1
  float cover = 0.0f;                 // 0 open sky .. 1 under a roof
  float speed = 0.0f;                 // the car's speed
};

struct Drop {
  float x = 0.0f;
  float y = 0.0f;
  float radius = 0.0f;
  std::array<float, 2> dir{0.0f, -1.0f};
  std::array<float, 2> anchor{};  // where the trail piece being drawn began
  float phase = 0.0f;
  bool moving = false;
};

struct TrailSegment {
  std::array<float, 2> from{};
  std::array<float, 2> to{};
  float width = 0.0f;
  float born = 0.0f;  // simulation seconds
};

// Oldest first, at most kTrailLimit segments in storage taken once.
class TrailRing {
 public:
  TrailRing() : slots_(kTrailLimit) {}
  std::size_t size() const noexcept { return count_; }
  bool empty() const noexcept { return count_ == 0; }
  const TrailSegment& operator[](std::size_t i) const noexcept { return slots_[(head_ + i) % kTrailLimit]; }
  void pop_front() noexcept;
  void push_back(const TrailSegment& s) noexcept;  // drops the oldest when full
  // Removes the segments `gone` accepts, keeping the order of the rest.
  template <class Pred>
  void remove_if(Pred gone) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count_; ++i) {
      const TrailSegment s = (*this)[i];
      if (!gone(s)) slots_[(head_ + kept++) % kTrailLimit] = s;
    }
    count_ = kept;
  }

 private:
  std::vector<TrailSegment> slots_;
  std::size_t head_ = 0;
  std::size_t count_ = 0;
};

struct DropSim {
  std::vector<Drop> drops;  // at most kDropLimit
  TrailRing trails;
  // Scratch kept so that a step allocates nothing.
  std::vector<std::size_t> order;
  std::vector<std::uint8_t> merged;
  std::vector<std::uint8_t> cell_counts;  // kGridColumns x kGridRows
  std::uint32_t wipe_active = 0;
  float wipe_progress = 0.0f;
  double last_clock = 0.0;
  std::uint64_t steps = 0;
  std::uint32_t rng = kSeed;
  float time = 0.0f;
  float spawn_carry = 0.0f;
  float last_wipe = -2.5f;
  float step_carry = 0.0f;
  bool cover_latch = false;
};

// Two records an instance: (a.x, a.y, b.x, b.y) and (r0, r1, height, 0).
using InstanceRecord = std::array<float, 4>;

// The effective rain: clamp((1 - cover) x rain, 0, 1).
float effective_wet(const DropStepInput& in) noexcept;

// A fresh state at `clock`, after a warm-up so that the glass does not start
// dry in rain.
DropSim new_drop_sim(double clock, const DropStepInput& in);

// Brings the state up to `clock` in fixed steps; true when it rebuilt the
// state instead (the clock went back or jumped more than 3 s).
bool advance_drop_sim(DropSim& sim, double clock, const DropStepInput& in);

void step_drop_sim(DropSim& sim, float dt, const DropStepInput& in);

// Rebuilds `list` (reserve kInstanceRecords to keep it from allocating) and
// `grid` (kGridEntries) from the drops and trails; returns the instance count.
std::size_t build_drop_instances(DropSim& sim, std::array<float, 2> glass_size, std::vector<InstanceRecord>& list,
                                 std::vector<std::uint32_t>& grid);

// Adds one instance and lists it in the cells its bounds touch; ignored once
// kInstanceLimit are listed, and a full cell lists no more.
void push_drop_instance(DropSim& sim, std::array<float, 2> glass_size, std::vector<InstanceRecord>& list,
                        std::vector<std::uint32_t>& grid, std::array<float, 2> a, std::array<float, 2> b, float r0,
                        float r1, float height);

}  // namespace kvq_renderer::drops::sim
