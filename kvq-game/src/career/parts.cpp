/*
 * Turns a car's installed part ids into what the physics works with. One path looks the ids up in
 * a catalogue and applies the entries and the setup to the car's specs; the other describes each
 * installed entry as an effect with a scale, a zone mask and a current state.
 */
#include "kvq_game/career/parts.hpp"

#include <algorithm>

namespace kvq_game::career::parts {

namespace specs = kvq_physics::specs;

std::vector<PartEffect> parts_to_physics_entries(std::span<const specs::PhysicsPartEntry> installed,
                                                 std::optional<std::span<const PartState>> conditions) {
  std::vector<PartEffect> out;
  out.reserve(installed.size());
  for (const specs::PhysicsPartEntry& p : installed) {
    float condition = p.damage_constant;
    // A part missing from the conditions keeps its damage_constant, and if an id is listed twice
    // the first entry wins.
    if (conditions) {
      const auto it = std::find_if(conditions->begin(), conditions->end(),
                                   [&p](const PartState& s) { return s.first == p.part_id; });
      if (it != conditions->end()) condition = it->second;
    }
    PartEffect e;
    // Falls in a straight line with the entry's own condition: 0 gives 1.5 and 100 gives 1.0. The
    // looked-up value does not enter here; it goes to state and carried.
    e.scale = 1.5f - 0.005f * p.condition;
    e.condition = p.condition;
    e.state = condition;
    e.carried = condition;
    e.kind = p.kind;
    for (std::size_t z = 0; z < e.mask.size(); ++z) e.mask[z] = p.zones[z] != 0;
    out.push_back(e);
  }
  return out;
}

std::vector<specs::PhysicsPartEntry> resolve_part_ids(std::span<const std::uint16_t> ids,
                                                      std::span<const specs::PhysicsPartEntry> catalogue) {
  std::vector<specs::PhysicsPartEntry> resolved;
  resolved.reserve(ids.size());
  for (const std::uint16_t id : ids) {
    const auto it = std::find_if(catalogue.begin(), catalogue.end(),
                                 [id](const specs::PhysicsPartEntry& p) { return p.part_id == id; });
    // Unknown ids are dropped silently, so the result can be shorter than ids and its indexes need
    // not match.
    if (it != catalogue.end()) resolved.push_back(*it);
  }
  return resolved;
}

void apply_parts_to_specs(specs::CarSpecs& car, std::span<const std::uint16_t> installed_ids,
                          std::span<const specs::PhysicsPartEntry> catalogue, const PartArguments& extra,
                          const specs::CarSetup& setup, bool plain) {
  const auto resolved = resolve_part_ids(installed_ids, catalogue);
  // The order matters: index_part_zones is given nothing but the car, so car.parts must be filled
  // before it, and the setup is applied to the car as the parts left it.
  specs::apply_car_parts(car, resolved, extra.model_code, extra.excluded);
  car.parts = specs::resolve_installed_parts(installed_ids, catalogue);
  specs::index_part_zones(car);
  specs::apply_car_setup(car, setup, plain);
}

}  // namespace kvq_game::career::parts
