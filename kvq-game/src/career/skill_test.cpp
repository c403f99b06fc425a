/*
 * Picks the gates, cones and arrows of a skill test out of a track's scene elements. Triggers with
 * enough cells become gates, sorted by number, while Geom elements are told apart by a number in
 * their text table. Gates, cones and arrows refer back to elements by index, so the course belongs
 * to the exact element list it was built from.
 */
#include "kvq_game/career/skill_test.hpp"

#include <algorithm>
#include <cmath>
#include <variant>

#include "kvq_base/numeric.hpp"
#include "kvq_formats/text.hpp"

namespace kvq_game::career::skill_test {
namespace {

namespace scn = kvq_formats::scn;

std::uint8_t byte_of(float v) {
  // Clamped to 0..255, then truncated; NaN as 0.
  return static_cast<std::uint8_t>(kvq_base::saturating_cast<std::int32_t>(std::clamp(v, 0.0f, 255.0f)));
}

std::optional<SkillTestGate> gate_of(const scn::ScnElement& e, std::uint64_t index) {
  if (e.rows.size() < 2) return std::nullopt;
  const auto& r0 = e.rows[0];
  const auto& r1 = e.rows[1];
  // The kind is tested after truncation, so 2.9 passes as 2 and 3.0 is refused.
  if (r0.size() < 8 || r1.size() < 6 || byte_of(r0[0]) >= 3) return std::nullopt;
  SkillTestGate g;
  // A short row, a negative value or NaN leaves the limit at its default.
  if (r0.size() >= 13 && r0[12] >= 0.0f) g.limit = kvq_base::saturating_cast<std::uint64_t>(r0[12]);
  g.element = index;
  g.radius = r0[2];
  g.position = e.position;
  g.line_start = {r1[0], r1[1], r1[2]};
  g.line_end = {r1[3], r1[4], r1[5]};
  g.number = kvq_base::saturating_cast<std::int32_t>(r0[7]);
  if (e.rows.size() >= 3) {
    // The third row is optional, and each direction is read only if the row reaches its last cell.
    const auto& r2 = e.rows[2];
    if (r2.size() >= 4) g.direction_a = {r2[1], r2[2], r2[3]};
    if (r2.size() >= 8) g.direction_b = {r2[5], r2[6], r2[7]};
  }
  g.range_min = r0[5];
  g.range_max = r0[6];
  g.marked = r0.size() >= 15 && r0[14] == 1.0f;
  g.gate_kind = byte_of(r0[0]);
  g.shape = byte_of(r0[1]);
  return g;
}

}  // namespace

bool is_skid_pad(std::string_view name) noexcept { return kvq_formats::text::equals_ascii_nocase(name, "skidpad"); }

SkillTestCourse collect_skill_test_objects(std::span<const scn::ScnElement> elements, std::string_view track_name) {
  SkillTestCourse course;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const scn::ScnElement& e = elements[i];
    if (std::holds_alternative<scn::Trigger>(e.kind)) {
      if (auto g = gate_of(e, i)) course.gates.push_back(*g);
    } else if (std::holds_alternative<scn::Geom>(e.kind)) {
      const auto number = scn::text_table_cell_u32(e, 0, 1);
      if (!number) continue;
      if (*number == kConeNumber) {
        course.cones.push_back({i, e.position});
      } else if ((*number & 0xFFFFFFu) == kArrowNumber) {
        course.arrows.push_back(i);
      }
    }
  }
  // Stable, so gates that share a number keep their element order.
  std::stable_sort(course.gates.begin(), course.gates.end(),
                   [](const SkillTestGate& a, const SkillTestGate& b) { return a.number < b.number; });
  course.is_skid_pad = is_skid_pad(track_name);
  return course;
}

}  // namespace kvq_game::career::skill_test
