#pragma once

// Geometry queries over a CRP file's raw entries, without building meshes:
// a car's box at one detail level, its physics bound points, and the
// ground-plane footprint of one article. All in the title's axes.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "kvq_assets/car.hpp"
#include "kvq_base/geometry.hpp"
#include "kvq_formats/crp.hpp"
#include "kvq_physics/maths.hpp"

namespace kvq_game::world::car_model::part_bounds {

using Vec3 = kvq_base::geometry::Vec3;
using PointXZ = kvq_base::geometry::Vec2;

struct CarBox {
  Vec3 min{};
  Vec3 max{};
  friend bool operator==(const CarBox&, const CarBox&) = default;
};

// The box around the vertex positions of every article that the car's
// default style selects, at `level`. It starts at zero, not at infinities;
// an unreadable article list gives the zero box.
CarBox measure_car_box(const kvq_assets::car::CarFiles& files, std::uint16_t level);

// The car's "BndP" points that pass the default style's switch test, sorted
// and cornered for the physics body; empty when the entries cannot be read.
std::vector<kvq_physics::Vec3> load_crp_bounds_into_body(const kvq_assets::car::CarFiles& files);

// Widens the running box by (new_min, new_max), a NaN component keeping the
// running value, and appends the (x, z) footprint of the article's vertex
// entry at the level its Base names. `crp` is the whole file. With a budget,
// the vertex data read is taken from it and nothing is appended once it is
// spent (entries of one file may share their data).
void car_base_part_bounds(std::span<const std::uint8_t> crp,
                          std::span<const kvq_formats::crp::CrpEntry> entries, Vec3 new_min,
                          Vec3 new_max, Vec3& run_min, Vec3& run_max, std::vector<PointXZ>& points,
                          kvq_formats::crp::CrpFileBudget* file_budget = nullptr);

}  // namespace kvq_game::world::car_model::part_bounds
