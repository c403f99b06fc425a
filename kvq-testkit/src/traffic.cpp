/*
 * Turns counts, rows and plans into traffic data: car setups, script tables and their bytes, scene
 * records for triggers and cameras, and straight runs of probe steps. The functions share no
 * mutable state and return fresh values, so call order is free. A table from uniform_scripts can
 * go on to scripts_bytes. Scene records are rows of plain floats, where position alone tells the
 * values apart.
 */
#include "kvq_testkit/traffic.hpp"

#include <algorithm>

namespace kvq_testkit::traffic {

std::vector<CarSetup> traffic_setups(std::size_t count) {
  static constexpr Vec3 kSizes[3] = {{1.0f, 0.6f, 2.2f}, {1.1f, 0.8f, 2.6f}, {0.9f, 0.7f, 2.0f}};
  std::vector<CarSetup> out;
  for (std::size_t i = 0; i < count; ++i) {
    // Sizes repeat every three cars and the last byte wraps, so car 256 gets size 1 and byte 0.
    out.push_back({i % 3, kSizes[i % 3], static_cast<std::uint8_t>(i & 0xFFu)});
  }
  return out;
}

ScriptsTable uniform_scripts(const ScriptRow& row) {
  ScriptsTable t;
  for (auto& e : t.entries) e = row;
  return t;
}

ScriptsTable acting_scripts() { return uniform_scripts({2, 9, 5, 2, 4, 0, 8, 2}); }

std::vector<std::uint8_t> scripts_bytes(const ScriptsTable& table) {
  // A 4-byte head, then per entry eight 32-bit words: each step's action then its duration.
  static constexpr std::size_t kSlotOf[8] = {0, 4, 1, 5, 2, 6, 3, 7};
  std::vector<std::uint8_t> out(4, 0);
  for (const auto& e : table.entries) {
    // The row {2, 9, 5, 2, 4, 0, 8, 2} goes out as 2, 4, 9, 0, 5, 8, 2, 2, low byte first.
    for (std::size_t slot : kSlotOf) {
      const std::uint32_t v = e[slot];
      for (int b = 0; b < 4; ++b) out.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
    }
  }
  return out;
}

kvq_formats::scn::ScnElement trigger_record(const TriggerPlan& plan) {
  kvq_formats::scn::ScnElement e;
  e.kind = kvq_formats::scn::Trigger{};
  e.position = {plan.point.x, plan.point.y, plan.point.z};
  // At least 7 floats, so q[6] exists even for a small camera_index; an index of 9 gives 10.
  std::vector<float> q(std::max<std::size_t>(plan.camera_index + 1, 7), 0.0f);
  q[0] = static_cast<float>(plan.kind);
  q[1] = static_cast<float>(plan.shape);
  q[2] = plan.radius;
  q[5] = plan.min_speed;
  q[6] = plan.max_speed;
  // Written last, so it replaces an earlier value when the indices coincide.
  q[plan.camera_index] = static_cast<float>(plan.camera);
  e.rows.push_back(q);
  e.rows.push_back({plan.line_start.x, plan.line_start.y, plan.line_start.z, plan.line_end.x, plan.line_end.y,
                    plan.line_end.z});
  // An all-zero heading adds no third row.
  if (plan.heading_dir.x != 0.0f || plan.heading_dir.y != 0.0f || plan.heading_dir.z != 0.0f) {
    e.rows.push_back({0.0f, plan.heading_dir.x, plan.heading_dir.y, plan.heading_dir.z});
  }
  return e;
}

kvq_formats::scn::ScnElement camera_record(const CameraPlan& plan) {
  kvq_formats::scn::ScnElement e;
  e.kind = kvq_formats::scn::Camera{};
  e.position = {plan.point.x, plan.point.y, plan.point.z};
  e.rows.push_back({plan.lift_given ? 1.0f : 0.0f, plan.lift, 1.0f});
  std::vector<float> line1{1.0f, plan.reset ? 1.0f : 0.0f, static_cast<float>(plan.kind)};
  line1.insert(line1.end(), plan.line1_tail.begin(), plan.line1_tail.end());
  e.rows.push_back(line1);
  return e;
}

std::vector<ProbeStep> straight_probe_steps(Vec3 from, Vec3 to, std::size_t steps, float speed) {
  std::vector<ProbeStep> out;
  const Vec3 d = (to - from) * (1.0f / static_cast<float>(steps));
  const Vec3 v = d * 64.0f;
  for (std::size_t i = 0; i < steps; ++i) {
    // Measured from the start each time, so rounding does not pile up over the steps.
    const Vec3 a = from + d * static_cast<float>(i);
    out.push_back({a, a + d, v, speed});
  }
  return out;
}

}  // namespace kvq_testkit::traffic
