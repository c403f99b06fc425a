#pragma once

#include <cstdint>
#include <vector>

#include "kvq_physics/car_specs.hpp"

// A synthetic word order of the .sim record, and records written with it,
// so that a test reads back exactly the physics entry it wrote.
namespace kvq_testkit::sim_entry {

// Field i at word (5 i + 2) mod 66: every field its own word, none in file order.
kvq_physics::specs::SimFieldMap sim_field_map();

// A 328-byte .sim record: the entry's name, its fields at the map's words
// (unmapped words zero).
std::vector<std::uint8_t> sim_record_bytes(const kvq_physics::specs::CarPhysicsEntry& entry,
                                           const kvq_physics::specs::SimFieldMap& map);

}  // namespace kvq_testkit::sim_entry
