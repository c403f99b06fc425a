#include "kvq_physics/maths.hpp"

#include <sleef.h>

// SLEEF's deterministic ("cinz"), FMA-free, portable-C routines: the library
// never dispatches these by processor, so every machine computes the same bits.
namespace kvq_physics::maths {

double sin(double x) { return Sleef_cinz_sind1_u10purec(x); }
double cos(double x) { return Sleef_cinz_cosd1_u10purec(x); }
SinCos sincos(double x) {
  const Sleef_double_2 r = Sleef_cinz_sincosd1_u10purec(x);
  return {r.x, r.y};
}
double atan2(double y, double x) { return Sleef_cinz_atan2d1_u10purec(y, x); }
double asin(double x) { return Sleef_cinz_asind1_u10purec(x); }
double acos(double x) { return Sleef_cinz_acosd1_u10purec(x); }
double atan(double x) { return Sleef_cinz_atand1_u10purec(x); }
double hypot(double x, double y) { return Sleef_cinz_hypotd1_u05purec(x, y); }

float sin(float x) { return Sleef_cinz_sinf1_u10purec(x); }
float cos(float x) { return Sleef_cinz_cosf1_u10purec(x); }
SinCosF sincos(float x) {
  const Sleef_float_2 r = Sleef_cinz_sincosf1_u10purec(x);
  return {r.x, r.y};
}
float atan2(float y, float x) { return Sleef_cinz_atan2f1_u10purec(y, x); }
float asin(float x) { return Sleef_cinz_asinf1_u10purec(x); }
float acos(float x) { return Sleef_cinz_acosf1_u10purec(x); }
float atan(float x) { return Sleef_cinz_atanf1_u10purec(x); }
float hypot(float x, float y) { return Sleef_cinz_hypotf1_u05purec(x, y); }

}  // namespace kvq_physics::maths
