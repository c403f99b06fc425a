#pragma once

// Multi-line listings of a car's specifications and of its body record:
// one "name: value" line per field in field order, nested records indented.
// The diagnostic dumps (physics trace, network state dump) write these so
// that two machines' files compare line by line. Floats print in their
// shortest exact form.

#include <string>

#include "kvq_physics/car_specs.hpp"
#include "kvq_physics/vehicle.hpp"

namespace kvq_physics::listing {

std::string car_specs_listing(const specs::CarSpecs& specs);
std::string vehicle_listing(const vehicle::Vehicle& car);

// The same fields as a debug form: the type name on its own line, then the
// listing one level in ("CarSpecs\n  name: ...").
std::string car_specs_debug(const specs::CarSpecs& specs);
std::string vehicle_debug(const vehicle::Vehicle& car);

}  // namespace kvq_physics::listing
