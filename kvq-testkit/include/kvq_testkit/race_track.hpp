#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <source_location>
#include <span>
#include <vector>

#include "kvq_physics/collision.hpp"
#include "kvq_physics/random.hpp"

// Synthetic race-track data: slice records as a track CRP's SimD entry holds
// them, SimT section lengths, whole track CRP files, junction weights files,
// the road shapes the road-graph tests need, a driving loop whose collision
// triangles and slices come from one builder, and a random source that
// records its draws. Units: track units; y is up; loops run counter-clockwise
// seen from above.
namespace kvq_testkit::race_track {

struct SliceRecord {
  std::array<float, 3> position{};
  std::array<float, 3> up{0.0f, 1.0f, 0.0f};
  std::array<float, 3> forward{0.0f, 0.0f, 1.0f};
  std::array<float, 3> right{1.0f, 0.0f, 0.0f};
  std::uint32_t lane_mask = 3;
  std::uint32_t lanes_left = 1;
  std::uint32_t lanes_right = 1;
  float edge_left = 6.0f;
  float edge_right = 6.0f;
  float lane_width_left = 4.0f;
  float lane_width_right = 4.0f;
};

// 80 bytes a slice: the record's number, then its 19 words.
std::vector<std::uint8_t> sim_d_bytes(std::span<const SliceRecord> slices);
std::vector<std::uint8_t> sim_t_bytes(std::span<const std::uint32_t> lengths);

// A track CRP holding SimD (record count = the slices) and, when given, SimT.
std::vector<std::uint8_t> track_crp(std::span<const SliceRecord> slices,
                                    std::optional<std::vector<std::uint32_t>> sections = std::nullopt);

// Slices along a straight line from `from`, `spacing` apart, facing `dir` (x, z unit).
std::vector<SliceRecord> straight(std::size_t count, std::array<float, 3> from, std::array<float, 2> dir,
                                  float spacing = 4.0f);
// Slices around a circle about the origin, counter-clockwise from +x.
std::vector<SliceRecord> circle(std::size_t count, float radius);

struct TrackShape {
  std::vector<SliceRecord> slices;
  std::vector<std::uint32_t> sections;  // SimT lengths; empty: no SimT entry
};

// One section, 200 slices 4 units apart, whose ends meet.
TrackShape closed_loop(std::size_t count = 200);
// One straight section of 100 slices.
TrackShape open_course(std::size_t count = 100);
// A main road of slices 0-99 along +x and a side road of 30 slices whose
// last slice comes within 8 units of main slice `join` (40 splits it, 3 does not).
TrackShape side_road(std::uint64_t join = 40);
// Nine sections of 10 slices whose first slices lie within 8 units of the origin.
TrackShape nine_ends();

struct JncRecord {
  std::uint32_t junction = 0;
  std::array<float, 8> weights{};
};
// 36 bytes a record, in the given order.
std::vector<std::uint8_t> jnc_bytes(std::span<const JncRecord> records);

// A flat ring road (radius `radius`, `width` wide, y = 0, surface kind 1)
// and its slices at the centre line: slice i and quad i share an angle.
struct DrivingLoop {
  std::vector<SliceRecord> slices;
  std::vector<kvq_physics::collision::CollisionTriangle> triangles;
  float radius = 0.0f;
};
DrivingLoop driving_loop(std::size_t count = 240, float radius = 150.0f, float width = 16.0f);

// A closed circuit described once: its slices, its road and verge edges,
// its walls, its junction weights and its racing lines all come from this
// record, so none of them can disagree with another. A stadium: a straight
// along +x from slice 0, a half circle, a straight back along -x and a half
// circle, counter-clockwise seen from above, slices 4 units apart, y = 0.
struct Circuit {
  std::vector<SliceRecord> slices;
  float road_half = 0.0f;  // half the road's width (the slices' edges)
  float verge = 0.0f;      // grass beyond each road edge, up to the wall
};
Circuit stadium_circuit(std::size_t straight = 50, std::size_t bend = 50, float road_half = 7.0f,
                        float verge = 5.0f);
// The point `offset` units to the right of slice i's centre (negative: left).
std::array<float, 3> circuit_point(const Circuit& c, std::size_t slice, float offset);
// The points at `offset` for slices first..last (wrapping past the last
// slice to slice 0 and on).
std::vector<std::array<float, 3>> circuit_edge(const Circuit& c, std::size_t first, std::size_t last, float offset);
// Wall lines (x0, y0, z0, x1, y1, z1) at road level, one a slice, along
// both verge edges, each facing the road.
std::vector<std::array<float, 6>> circuit_walls(const Circuit& c);
// The junction weights file of a closed loop's single junction (both of its
// members weight 1).
std::vector<std::uint8_t> circuit_jnc(const Circuit& c);
// A racing line file: a header word, then each slice's centre (x, z) as two
// f32, in driving order (slice order, or reversed for the backwards race).
std::vector<std::uint8_t> circuit_racing_line(const Circuit& c, bool backwards);

// A random source that hands out scripted values first, then those of the
// simulation's generator on its own state, and records every draw with the
// line that asked for it.
class CountingRandom {
 public:
  struct Draw {
    std::uint32_t line = 0;
    std::uint16_t value = 0;
  };
  explicit CountingRandom(std::vector<std::uint16_t> script = {},
                          std::uint32_t state = kvq_physics::random::kStartState)
      : script_(std::move(script)), state_(state) {}

  std::uint16_t next(const std::source_location& site);
  std::size_t count() const { return draws_.size(); }
  const std::vector<Draw>& draws() const { return draws_; }

 private:
  std::vector<std::uint16_t> script_;
  std::size_t used_ = 0;
  std::uint32_t state_;
  std::vector<Draw> draws_;
};

}  // namespace kvq_testkit::race_track
