/*
 * Turns career cop records and car specs into the starting police state. Records are sorted by
 * slice into spawn points, each with a last-used entry at the same index, while cop cars are built
 * one at a time and handed in ready made. The record helpers hide which variant a record holds, so
 * callers need not unpack it.
 */
#include "kvq_race/police/state.hpp"

#include <utility>
#include <variant>

namespace kvq_game::police {

std::int32_t record_slice(const CopRecord& record) { return static_cast<std::int32_t>(record.order()); }

std::uint32_t record_type(const CopRecord& record) {
  if (const auto* k = std::get_if<kvq_formats::career::CopKind0>(&record.value)) return k->cop_type;
  // Only kind 0 stores its own type; kind 1 reads as 3 and the remaining kinds as 5.
  return record.kind() == 1 ? 3u : 5u;
}

bool record_moving(const CopRecord& record) {
  const auto* k = std::get_if<kvq_formats::career::CopKind0>(&record.value);
  return k != nullptr && k->flag_16;
}

CopState build_cop_car(std::uint64_t model, const CopSize& size, const kvq_physics::specs::CarSpecs& specs,
                       std::uint64_t kind) {
  CopState c;
  const float w = size.half_width;
  const float h = size.height;
  const float l = size.half_length;
  c.vehicle = kvq_physics::vehicle::init_vehicle({}, kvq_physics::kIdentity, specs.wheelbase, specs.mass, w, 0.001f);
  // Body points sit just below the half-height: a height of 0.5 gives y = -0.501. The +z pair
  // comes first, -x before +x.
  const float y = -(h + 0.001f);
  c.vehicle.body_points = {{-w, y, l}, {w, y, l}, {-w, y, -l}, {w, y, -l}};
  c.vehicle.half_extents = {w, h, l};
  c.vehicle.body_lift = h;
  c.vehicle.gravity_scale = 1.0f;
  c.vehicle.traction_control = true;
  c.vehicle.ai_driven = true;
  c.specs = specs;
  c.model = model;
  c.kind = kind;
  c.half_width = w;
  c.height = h;
  c.half_length = l;
  c.mass = specs.mass;
  return c;
}

SpawnTables build_spawn_tables(std::vector<CopRecord> records) {
  SpawnTables t;
  // Stable: equal slices keep their file order.
  std::vector<std::uint64_t> idx(records.size());
  for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = i;
  std::vector<std::uint64_t> tmp;
  // Sorting indices leaves the records in place while the comparison reads them; they are moved
  // out only afterwards. Slices 40, 10, 10 give the order 1, 2, 0.
  lanes::stable_index_sort(idx, tmp, [&](std::uint64_t a, std::uint64_t b) {
    return record_slice(records[a]) < record_slice(records[b]);
  });
  t.spawn_points.reserve(records.size());
  for (std::uint64_t i : idx) t.spawn_points.push_back(std::move(records[i]));
  t.spawn_last_used.assign(t.spawn_points.size(), kSpawnStart);
  return t;
}

PoliceState build_police_state(std::vector<CopRecord> records, std::vector<CopState> cops, std::uint8_t level,
                               std::uint8_t no_side_preference) {
  PoliceState p;
  SpawnTables t = build_spawn_tables(std::move(records));
  p.spawn_points = std::move(t.spawn_points);
  p.spawn_last_used = std::move(t.spawn_last_used);
  p.perp_probe = std::move(t.perp_probe);
  p.perp_cursor = std::move(t.perp_cursor);
  p.cops = std::move(cops);
  // Room for one entry per cop up front, so filling these up to that count does not allocate.
  p.distance_scratch.reserve(p.cops.size());
  p.slice_scratch.reserve(p.cops.size());
  p.level = level;
  p.no_side_preference = no_side_preference;
  return p;
}

}  // namespace kvq_game::police
