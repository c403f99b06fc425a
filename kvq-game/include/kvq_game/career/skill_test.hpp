#pragma once

// A skill test's course from the track's scene: the gates to pass in order,
// the cones on the course, the arrows, and whether the track is the skid pad.
// The skill-test tick reads and updates it during the run.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <vector>

#include "kvq_base/geometry.hpp"
#include "kvq_formats/scn.hpp"

namespace kvq_game::career::skill_test {

// "CONE" and the low 24 bits "ARW", read as little-endian numbers.
inline constexpr std::uint32_t kConeNumber = 1162760003;
inline constexpr std::uint32_t kArrowNumber = 5722689;

using Vec3 = kvq_base::geometry::Vec3;

// One trigger element that qualifies as a gate (row r value k: v_r[k]).
struct SkillTestGate {
  std::optional<std::uint64_t> limit;  // v0[12] truncated, when present and not negative
  std::uint64_t element = 0;           // index in the scene
  float radius = 0.0f;                 // v0[2]: a sphere gate's radius
  Vec3 position{};
  Vec3 line_start{};                   // v1[0..2]: a line gate's ends
  Vec3 line_end{};                     // v1[3..5]
  std::int32_t number = 0;             // v0[7]: the pass order
  Vec3 direction_a{};                  // v2[1..3]
  Vec3 direction_b{};                  // v2[5..7]
  float range_min = 0.0f;              // v0[5]
  float range_max = 0.0f;              // v0[6]
  bool marked = false;                 // v0[14] == 1
  std::uint8_t gate_kind = 0;          // 0..2; 1 ends the run, 2 is not tested
  std::uint8_t shape = 0;              // 0 sphere, 1 line
  friend bool operator==(const SkillTestGate&, const SkillTestGate&) = default;
};

struct Cone {
  std::uint64_t element = 0;
  Vec3 position{};
  friend bool operator==(const Cone&, const Cone&) = default;
};

struct SkillTestCourse {
  std::optional<std::uint64_t> run_time;
  std::optional<std::uint64_t> gate_limit;
  std::vector<SkillTestGate> gates;  // by number, equal numbers in file order
  std::vector<Cone> cones;
  std::vector<std::uint64_t> arrows;  // element indices
  std::uint32_t next_gate = 1;
  bool finished = false;
  bool started = false;
  bool is_skid_pad = false;
  friend bool operator==(const SkillTestCourse&, const SkillTestCourse&) = default;
};

// "skidpad" in any letter case.
bool is_skid_pad(std::string_view track_name) noexcept;

// Never fails: a scene without qualifying elements gives empty lists.
SkillTestCourse collect_skill_test_objects(std::span<const kvq_formats::scn::ScnElement> elements,
                                           std::string_view track_name);

}  // namespace kvq_game::career::skill_test
