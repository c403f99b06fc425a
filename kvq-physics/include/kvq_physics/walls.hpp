#pragma once

// One wall of the track as the hit tests see it: a segment in the ground
// plane with the heights it spans. The track world keeps them as the segment
// list of its wall grid; the track tree files them as kind 2.

#include <cstdint>

namespace kvq_physics::walls {

// A point in the ground plane, world units (metres).
struct PointXZ {
  float x = 0.0f;
  float z = 0.0f;

  friend bool operator==(const PointXZ&, const PointXZ&) = default;
};

struct WallSegment {
  PointXZ start;                // first end, metres
  PointXZ end;                  // second end, metres
  float level = 0.0f;           // reference height, compared with a probe's mean height (metres)
  float low = 0.0f;             // lowest height of the wall, metres
  float high = 0.0f;            // highest height of the wall, metres
  float start_y = 0.0f;         // height at the first end, metres
  float end_y = 0.0f;           // height at the second end, metres
  std::uint8_t wall_class = 0;  // the wall's class byte, copied to a car's last_wall_class
};

}  // namespace kvq_physics::walls
