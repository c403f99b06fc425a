#pragma once

// The race's track data: the slices along the road (a point, a frame and
// its lanes every few units), the sections that group them, the road graph
// of branches and junctions and the main route a lap follows. Read from the
// track CRP's SimD and SimT entries once per race launch; a race run against
// the title's direction uses the reversed copy. Only the junction weights
// are written after the build (kvq_game::junctions).
//
// Units: track units; y is height, so plan distances use x and z alone.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kvq_formats/bytes.hpp"
#include "kvq_formats/crp/directory.hpp"
#include "kvq_physics/maths.hpp"

namespace kvq_game::race {

using kvq_physics::Vec3;

// One slice: 19 little-endian words, the same in memory as in the file.
struct TrackSlice {
  Vec3 position;                      // the slice's point on the road
  Vec3 up;                            // the road's up vector
  Vec3 forward;                       // the direction of travel
  Vec3 right;                         // across the road, toward the right lanes
  std::uint32_t lane_mask = 0;        // bit set of the lanes present
  std::uint32_t lanes_left = 0;       // lanes left of the point
  std::uint32_t lanes_right = 0;      // lanes right of the point
  float edge_left = 0.0f;             // point to the left road edge
  float edge_right = 0.0f;            // point to the right road edge
  float lane_width_left = 0.0f;       // one lane on the left
  float lane_width_right = 0.0f;      // one lane on the right
};
static_assert(sizeof(TrackSlice) == 76);

inline constexpr std::size_t kSimDRecordSize = 80;
inline constexpr std::uint32_t kOffRoute = 0xFFFFFFFFu;

struct TrackSection {
  std::uint64_t first_slice = 0;
  std::uint64_t last_slice = 0;  // inclusive
  float lap_from = 0.0f;         // lap fraction at the first slice, when both ends are on the route
  float lap_to = 1.0f;           // lap fraction just past the last slice
};

struct TrackBranch {
  std::optional<std::uint64_t> start_junction;
  std::optional<std::uint64_t> end_junction;
  std::uint64_t first_slice = 0;
  std::uint64_t last_slice = 0;  // inclusive; never below first_slice
  // Weight of taking the branch out of its start junction, and out of its
  // end junction when travelling backwards.
  std::array<float, 2> weights{};
};

struct BranchEnd {
  std::uint64_t branch = 0;
  std::uint64_t end = 0;  // 0 the branch's first slice, 1 its last
};

inline constexpr std::size_t kMaxJunctionMembers = 8;

struct TrackJunction {
  std::vector<BranchEnd> members;  // at most 8, in the order taken
  std::int32_t route_distance = 0; // longest route distance in slices from junction 0
  float lap_fraction = 0.0f;
  Vec3 centre;                     // mean of the member ends' slice positions
};

struct AreaEntry {
  std::uint64_t slice = 0;
  float distance = 0.0f;  // squared plan distance to the junction's centre
};

struct RaceTrack {
  std::vector<TrackSlice> slices;
  std::vector<TrackSection> sections;
  std::vector<std::uint64_t> route;          // main route slices in driving order
  std::vector<std::uint32_t> route_order;    // per slice: its ordinal in route (nearest route slice when off it)
  std::vector<TrackBranch> branches;
  std::vector<TrackJunction> junctions;
  std::vector<std::optional<std::uint64_t>> slice_junction;  // per slice: the junction holding a branch end there
  std::vector<std::optional<std::uint64_t>> slice_area;      // per slice: the nearest junction whose area holds it
  std::vector<std::vector<AreaEntry>> junction_areas;        // per junction, nearest first
  std::vector<std::uint64_t> route_branches;
  std::uint64_t route_span = 0;     // divisor of the junctions' lap fractions
  std::uint64_t finish_slice = 0;
  std::uint64_t route_length = 1;   // entries of route, at least 1
  bool backwards = false;
  bool keep_lap_end = false;        // a backwards fraction of exactly 1 stays 1
};

// Why the sim data could not be read. message() gives the texts the launch logs.
struct SimDataError {
  enum class Kind : std::uint8_t {
    NoSimD,         // "Could not find sim data in data group (no SimD)"
    EntryRange,     // an entry's data past the end of the file: the CRP reader's text
    SimDTooShort,   // "SimD: <len> bytes for <count> slices"
    SectionsPastSlices,  // "SimT: sections name <named> slices, SimD holds <count>"
  };
  Kind kind = Kind::NoSimD;
  std::optional<kvq_formats::FormatError> range;  // EntryRange
  std::uint64_t data_len = 0;                     // SimDTooShort
  std::uint64_t slice_count = 0;                  // SimDTooShort, SectionsPastSlices
  std::uint64_t named = 0;                        // SectionsPastSlices

  std::string message() const;
};

// The track's RaceTrack from its CRP entries and the whole file's bytes.
std::expected<RaceTrack, SimDataError> load_sim_data(std::span<const kvq_formats::crp::CrpEntry> entries,
                                                     std::span<const std::uint8_t> file);

// The record from its slices and sections (sections must lie within the
// slices; load_sim_data checks it).
RaceTrack build_road_graph(std::vector<TrackSlice> slices, std::vector<TrackSection> sections);

// The copy for a race run backwards; applied twice it gives back the input.
RaceTrack reverse_race_track(const RaceTrack& track);

// Squared plan distance (x and z), in f32.
inline float plan_distance(Vec3 a, Vec3 b) {
  const float dx = a.x - b.x;
  const float dz = a.z - b.z;
  return dx * dx + dz * dz;
}

}  // namespace kvq_game::race
