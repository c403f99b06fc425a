#pragma once

// A car's installed parts as the race's physics uses them, and the one way
// every race start folds parts and set-up into a car's specifications.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "kvq_physics/car_specs.hpp"

namespace kvq_game::career::parts {

using PartEffect = kvq_physics::specs::InstalledPart;
// A garage car's (part id, condition) pairs.
using PartState = std::pair<std::uint16_t, float>;

// One effect per part, in installed order. A part's condition is the first
// pair with its id, else its catalogue default (the entry's damage constant).
std::vector<PartEffect> parts_to_physics_entries(
    std::span<const kvq_physics::specs::PhysicsPartEntry> installed,
    std::optional<std::span<const PartState>> conditions);

// The catalogue entries of the ids, in their order: the first entry per id,
// unknown ids skipped.
std::vector<kvq_physics::specs::PhysicsPartEntry> resolve_part_ids(
    std::span<const std::uint16_t> ids, std::span<const kvq_physics::specs::PhysicsPartEntry> catalogue);

// What apply_car_parts needs beside the parts themselves.
struct PartArguments {
  std::string_view model_code;
  std::span<const kvq_physics::specs::ExcludedModel> excluded;
};

// Resolves the ids against the catalogue (first record per id, unknown ids
// skipped), applies those parts, replaces the part effects, then applies the
// set-up with `plain`.
void apply_parts_to_specs(kvq_physics::specs::CarSpecs& specs, std::span<const std::uint16_t> installed_ids,
                          std::span<const kvq_physics::specs::PhysicsPartEntry> catalogue,
                          const PartArguments& extra, const kvq_physics::specs::CarSetup& setup, bool plain);

}  // namespace kvq_game::career::parts
