#pragma once

// The transcendental functions of the race rules and the AI, in one place,
// so that every caller gets the same bits as the simulation's maths layer.
// sqrt and fmod are exact everywhere and are called directly.

#include <cmath>

namespace kvq_game::sim_maths {

inline double acos(double x) { return std::acos(x); }
inline double atan2(double y, double x) { return std::atan2(y, x); }

}  // namespace kvq_game::sim_maths
