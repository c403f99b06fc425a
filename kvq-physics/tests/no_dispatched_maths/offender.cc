// The check's own proof: an object that calls the C library's sin and atan2f
// (so check.sh must refuse it). Named .cc so the tests' *.cpp glob leaves it out.
#include <cmath>

double kvq_physics_check_offender(double x, float y) { return std::sin(x) + std::atan2(y, 1.0f); }
