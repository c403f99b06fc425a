#pragma once

// The camera feed: one record per race tick of the viewed car, which the
// race camera build reads by tick number, and the camera context (eye
// record and feed) that each caller of the build owns.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kvq_physics/maths.hpp"
#include "open_driftmoor/app/camera/build.hpp"
#include "kvq_physics/vehicle/world_hits.hpp"

namespace open_driftmoor::app::camera {

using kvq_physics::Vec3;
using kvq_physics::vehicle::world_hits::Quat;

struct CameraFeedRecord {
  Quat orientation;            // the target's unit quaternion
  std::uint64_t tick = 0;      // race tick + 1
  std::uint64_t slice = 0;     // the player's current slice
  Vec3 position;               // reference point raised by the body lift, metres
  Vec3 local_velocity;         // the player's v_local, m/s
  float half_height = 0.0f;    // the player's half_extents z, metres
  Vec3 velocity;               // the player's velocity, m/s
  float tilt = 1.0f;           // the player's cos_tilt
  std::uint8_t on_route = 0;   // 1: a progress record with a non-zero route word
};

// A double-ended queue of feed records that never holds more than its
// capacity: a push onto a full feed drops the oldest. Its storage is made
// once, so a race pushes and pops without allocating.
class CameraFeed {
 public:
  static constexpr std::size_t kCapacity = 64;
  CameraFeed() : slots_(kCapacity) {}

  std::size_t size() const noexcept { return count_; }
  bool empty() const noexcept { return count_ == 0; }
  const CameraFeedRecord& front() const noexcept { return slots_[head_]; }
  const CameraFeedRecord& back() const noexcept { return (*this)[count_ - 1]; }
  const CameraFeedRecord& operator[](std::size_t i) const noexcept { return slots_[(head_ + i) % kCapacity]; }
  void push_back(const CameraFeedRecord& r) noexcept {
    if (count_ == kCapacity) pop_front();
    slots_[(head_ + count_) % kCapacity] = r;
    ++count_;
  }
  void pop_front() noexcept {
    if (count_ == 0) return;
    head_ = (head_ + 1) % kCapacity;
    --count_;
  }
  void clear() noexcept { head_ = count_ = 0; }

 private:
  std::vector<CameraFeedRecord> slots_;
  std::size_t head_ = 0;
  std::size_t count_ = 0;
};

// The eye record the build writes: eye and look point, then further view values.
struct EyeRecord {
  Vec3 eye;
  Vec3 look;
  std::array<std::uint32_t, 6> view{};
  friend bool operator==(const EyeRecord&, const EyeRecord&) = default;
};

// One caller's camera context.
struct CameraContext {
  EyeRecord eye;
  CameraFeed feed;
  Camera camera{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}, 1.0471976f, 0.5f, 5000.0f};
  CameraState state;
  BeaconLight beacon_light;      // frame builds only
  std::uint32_t random_word = 0; // the frame random word the replay wander draws from
};

}  // namespace open_driftmoor::app::camera
