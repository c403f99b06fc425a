/*
 * Checks the frame maths: turning a matrix and making it orthonormal again, the draft factor
 * behind other cars, the ordering and filtering of points, and taking over a pose sent by a peer.
 * Where results must be the same on every machine, a plain reference version stands beside the
 * test and the two are compared bit by bit over many generated inputs. The generators start from
 * fixed seeds, so a failing case number always means the same input. Reordering a sum or changing
 * a float to a double in a reference changes the expected bits.
 */
#include "kvq_physics/frame.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "kvq_physics/maths.hpp"
#include "kvq_physics/vehicle.hpp"
#include "kvq_testkit/physics.hpp"

namespace {

using namespace kvq_physics;
using namespace kvq_physics::frame;
namespace tk = kvq_testkit::physics;

void expect_near(const Mat3& a, const Mat3& b, float eps) {
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(a[i][j], b[i][j], eps) << i << "," << j;
  }
}

float column_length(const Mat3& m, int c) {
  const Vec3 v = column(m, c);
  return std::sqrt(dot(v, v));
}

TEST(Frame, QuarterTurnAboutX) {
  // Angles are in revolutions, so 0.25 is 90 degrees and takes the y axis to the z axis.
  const Mat3 r = rotation_from_angles(kIdentity, {0.25f, 0.0f, 0.0f});
  expect_near(r, Mat3{{{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}}, 1e-6f);
}

// The turns x, then y, then z applied to m in plain float products: the bits
// the rotation must give on every machine.
Mat3 three_turns(const Mat3& m, Vec3 angles) {
  // Slightly below the float nearest to 2 pi. A closer value would change the low bits of the
  // angles and so the expected result.
  constexpr float kTwoPiLow = 6.2831845f;
  // The product is rounded to float before it is widened; multiplying in double would give other
  // bits. The fourth lane is only filler.
  const maths::SinCos4 t = maths::sincos(maths::Double4{double{angles.x * kTwoPiLow}, double{angles.y * kTwoPiLow},
                                                        double{angles.z * kTwoPiLow}, 0.0});
  const auto s = [&t](std::size_t i) { return static_cast<float>(t.sin[i]); };
  const auto c = [&t](std::size_t i) { return static_cast<float>(t.cos[i]); };
  const Mat3 rx{{{1.0f, 0.0f, 0.0f}, {0.0f, c(0), -s(0)}, {0.0f, s(0), c(0)}}};
  const Mat3 ry{{{c(1), 0.0f, s(1)}, {0.0f, 1.0f, 0.0f}, {-s(1), 0.0f, c(1)}}};
  const Mat3 rz{{{c(2), -s(2), 0.0f}, {s(2), c(2), 0.0f}, {0.0f, 0.0f, 1.0f}}};
  // The innermost product is applied first, so m is turned about x, then y, then z.
  return mul(rz, mul(ry, mul(rx, m)));
}

// Signed zeros, tiny, huge and non-finite entries and angles included.
TEST(Frame, RotationIsThePlainProductBitForBit) {
  std::uint64_t seed = 3;
  const auto next = [&seed] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    // The top 24 bits of the seed fit a float exactly and give a value from -1 up to, but not
    // including, 1.
    return static_cast<float>(seed >> 40) / static_cast<float>(1u << 24) * 2.0f - 1.0f;
  };
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const float special[] = {0.0f, -0.0f, 1e-30f, -1e30f, kInf, std::numeric_limits<float>::quiet_NaN()};
  for (int n = 0; n < 3000; ++n) {
    Mat3 m;
    for (auto& row : m) {
      // Every seventh matrix is built from the special values alone. The factor 2.99 keeps the
      // index below 5.98, so it stays within the six entries.
      for (float& v : row) v = n % 7 == 0 ? special[static_cast<std::size_t>((next() + 1.0f) * 2.99f)] : next();
    }
    Vec3 a{next() * 0.05f, next() * 0.05f, next() * 0.05f};
    // Zero angles of both signs, and for odd n a z angle of three and a half revolutions.
    if (n % 11 == 0) a = {0.0f, -0.0f, n % 2 == 0 ? 0.0f : 3.5f};
    const Mat3 got = rotation_from_angles(m, a);
    const Mat3 want = three_turns(m, a);
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        // A NaN's sign and payload follow the operand order the compiler
        // picks, so a NaN only has to be a NaN.
        if (std::isnan(want[i][j])) {
          ASSERT_TRUE(std::isnan(got[i][j])) << n << " " << i << "," << j;
          continue;
        }
        // Comparing bits tells -0 from +0, which a float comparison would call equal.
        ASSERT_EQ(std::bit_cast<std::uint32_t>(got[i][j]), std::bit_cast<std::uint32_t>(want[i][j]))
            << n << " " << i << "," << j;
      }
    }
  }
}

// Bit for bit, a NaN where the other has a NaN (its sign and payload follow
// the operand order the compiler picks).
::testing::AssertionResult same_bits(const Mat3& got, const Mat3& want) {
  // The result is returned rather than asserted here, so that ASSERT_TRUE in the caller ends the
  // whole test at the first difference and can add its case number.
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      const bool same = std::isnan(want[i][j]) ? std::isnan(got[i][j])
                                               : std::bit_cast<std::uint32_t>(got[i][j]) ==
                                                     std::bit_cast<std::uint32_t>(want[i][j]);
      if (!same) return ::testing::AssertionFailure() << i << "," << j << ": " << got[i][j] << " vs " << want[i][j];
    }
  }
  return ::testing::AssertionSuccess();
}

// The turns from their sines and cosines as plain float products.
Mat3 three_turns_from(const Mat3& m, const double* sin, const double* cos) {
  // Each sine is rounded to float before any product, as in three_turns.
  const auto s = [sin](std::size_t i) { return static_cast<float>(sin[i]); };
  const auto c = [cos](std::size_t i) { return static_cast<float>(cos[i]); };
  const Mat3 rx{{{1.0f, 0.0f, 0.0f}, {0.0f, c(0), -s(0)}, {0.0f, s(0), c(0)}}};
  const Mat3 ry{{{c(1), 0.0f, s(1)}, {0.0f, 1.0f, 0.0f}, {-s(1), 0.0f, c(1)}}};
  const Mat3 rz{{{c(2), -s(2), 0.0f}, {s(2), c(2), 0.0f}, {0.0f, 0.0f, 1.0f}}};
  return mul(rz, mul(ry, mul(rx, m)));
}

// Every matrix of +0, -0 and -0.75 entries under turns whose sines are signed
// zeros and whose cosines are 1 (the zeros' signs are where worked-out
// products could go wrong), then entries at and past the size where the
// worked-out form hands over, non-finite ones and non-finite turns.
TEST(Frame, TurnedInPlaceIsThePlainProductBitForBit) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  struct Turn {
    // Sines and cosines are given separately, so a turn can hold pairs that no angle has, such as
    // a sine just above 1.
    std::array<double, 3> sin, cos;
  };
  const Turn zero_turns[] = {{{0.0, 0.0, 0.0}, {1.0, 1.0, 1.0}},
                             {{-0.0, -0.0, -0.0}, {1.0, 1.0, 1.0}},
                             {{0.0, -0.0, 0.0}, {-1.0, 1.0, -1.0}},
                             {{-0.0, 0.0, -0.0}, {1.0, -1.0, 1.0}}};
  const float entries[] = {0.0f, -0.0f, -0.75f};
  // 19683 is 3 to the 9th, one code for each way to fill nine entries from three values.
  for (int code = 0; code < 19683; ++code) {
    Mat3 m;
    int rest = code;
    for (auto& row : m) {
      for (float& v : row) {
        // The code is read as base 3 digits, lowest first: code 5 has the digits 2, 1, 0 and so
        // on, giving -0.75, -0 and then +0 for the rest.
        v = entries[rest % 3];
        rest /= 3;
      }
    }
    for (const Turn& t : zero_turns) {
      const Mat3 want = three_turns_from(m, t.sin.data(), t.cos.data());
      // rotate_by_turns overwrites its argument, so it works on a copy and m stays intact for the
      // other calls.
      Mat3 got = m;
      rotate_by_turns(got, t.sin.data(), t.cos.data());
      ASSERT_TRUE(same_bits(got, want)) << code;
      ASSERT_TRUE(same_bits(rotation_from_turns(m, t.sin.data(), t.cos.data()), want)) << code;
    }
  }

  const Turn turns[] = {{{0.1, -0.7, 0.3}, {0.995, 0.714, -0.954}},
                        {{1.0, -1.0, 0.0}, {-0.0, 0.0, -1.0}},
                        {{kNaN, 0.2, 0.0}, {kNaN, 0.98, 1.0}},
                        {{0.5, 1.0000001, 0.0}, {0.86, 0.0, 1.0}},
                        {{0.0, 0.0, -kInf}, {1.0, 1.0, kInf}}};
  constexpr float kFloatInf = std::numeric_limits<float>::infinity();
  // The third value is the next float above 2^100, so both sides of that size are covered; 1e-45
  // and -1e-40 are subnormal.
  const float special[] = {0x1p100f, -0x1p100f, 0x1.000002p100f, -3e38f, 1e-45f, -1e-40f, kFloatInf,
                           std::numeric_limits<float>::quiet_NaN()};
  std::uint64_t seed = 11;
  const auto next = [&seed] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return seed >> 33;
  };
  for (int n = 0; n < 2000; ++n) {
    Mat3 m;
    for (auto& row : m) {
      for (float& v : row) {
        const std::uint64_t r = next();
        // About one entry in five is special; the others run from -1 to 1 in steps of 0.001.
        v = r % 5 == 0 ? special[r / 5 % 8] : static_cast<float>(r % 2001) / 1000.0f - 1.0f;
      }
    }
    for (const Turn& t : turns) {
      const Mat3 want = three_turns_from(m, t.sin.data(), t.cos.data());
      Mat3 got = m;
      rotate_by_turns(got, t.sin.data(), t.cos.data());
      ASSERT_TRUE(same_bits(got, want)) << n;
    }
  }
}

// orthonormalize_frame's four steps as plain double products.
Mat3 orthonormalized_plainly(const Mat3& x) {
  using Mat3d = std::array<std::array<double, 3>, 3>;
  const auto mul_d = [](const Mat3d& a, const Mat3d& b) {
    Mat3d r{};
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
    }
    return r;
  };
  Mat3 out = x;
  for (int iteration = 0; iteration < 4; ++iteration) {
    Mat3d xd{}, xt{};
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        xd[i][j] = out[i][j];
        xt[j][i] = out[i][j];
      }
    }
    // e is how far the columns are from orthonormal: for a perfect rotation it is zero, p is the
    // identity and the step changes nothing.
    Mat3d e = mul_d(xt, xd);
    for (int i = 0; i < 3; ++i) e[i][i] -= 1.0;
    const Mat3d e2 = mul_d(e, e);
    const Mat3d e3 = mul_d(e2, e);
    Mat3d p{};
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        const double id = i == j ? 1.0 : 0.0;
        p[i][j] = id - e[i][j] / 8.0 + 3.0 * e2[i][j] / 32.0 - 5.0 * e3[i][j] / 64.0;
      }
    }
    const Mat3d next = mul_d(xd, p);
    for (int i = 0; i < 3; ++i) {
      // Rounding to float after every step is part of the result; carrying doubles through all
      // four steps would give other bits.
      for (int j = 0; j < 3; ++j) out[i][j] = static_cast<float>(next[i][j]);
    }
  }
  return out;
}

// Near rotations, stretched and sheared frames, signed zeros, tiny, huge and
// non-finite entries.
TEST(Frame, OrthonormalizeIsThePlainStepsBitForBit) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const float special[] = {0.0f, -0.0f, 1e-45f, -2e-39f, 3e38f, -1e20f, kInf, std::numeric_limits<float>::quiet_NaN()};
  std::uint64_t seed = 5;
  const auto next = [&seed] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<float>(seed >> 40) / static_cast<float>(1u << 24) * 2.0f - 1.0f;
  };
  for (int n = 0; n < 3000; ++n) {
    Mat3 m = rotation_from_angles(kIdentity, {next(), next(), next()});
    for (auto& row : m) {
      for (float& v : row) {
        if (n % 3 == 1) v *= 1.0f + 0.1f * next();
        if (n % 3 == 2) v += 0.5f * next();
        // n % 9 == 0 is tested first, so other cases draw no number here. Those cases are
        // otherwise plain rotations, as n is then also a multiple of 3.
        if (n % 9 == 0 && next() > 0.3f) v = special[static_cast<std::size_t>((next() + 1.0f) * 3.99f)];
      }
    }
    if (n == 1) m = kIdentity;
    if (n == 2) m = Mat3{{{-0.0f, 1.0f, 0.0f}, {-1.0f, -0.0f, -0.0f}, {0.0f, -0.0f, 1.0f}}};
    ASSERT_TRUE(same_bits(orthonormalize_frame(m), orthonormalized_plainly(m))) << n;
  }
}

TEST(Frame, OrthonormalizeKeepsRotationsAndDampsScale) {
  const Mat3 rot = rotation_from_angles(kIdentity, {0.1f, 0.2f, 0.3f});
  expect_near(orthonormalize_frame(rot), rot, 2e-7f);

  Mat3 stretched = rot;
  for (int i = 0; i < 3; ++i) stretched[i][0] *= 1.04f;
  const Mat3 fixed = orthonormalize_frame(stretched);
  // Each of the four steps leaves about three quarters of the error: 0.04 * 0.75^4 is about
  // 0.0127, hence 1.013 and not 1.
  EXPECT_NEAR(column_length(fixed, 0), 1.013f, 0.001f);
  EXPECT_NEAR(column_length(fixed, 1), 1.0f, 1e-6f);
}

TEST(Frame, DraftFactor) {
  const Vec3 ahead{0, 0, 1};
  const Vec3 close[] = {{0, 0, 5}};
  const Vec3 far[] = {{0, 0, 20}};
  const Vec3 aside[] = {{3, 0, 5}};
  // The reach is 60 / 3 = 20. Straight ahead the angle part is 0.009 * 111.11111 * 0.5 = 0.5, and
  // at distance 5 the distance part is 1 - 15 / 60 = 0.75, so the factor is 1 - 0.375 = 0.625.
  EXPECT_NEAR(draft_factor({}, ahead, 60.0f, close), 0.625, 1e-6);
  EXPECT_EQ(draft_factor({}, ahead, 60.0f, far), 1.0);
  // The cosine is 5 / sqrt(34), about 0.857, well short of the 0.991 needed.
  EXPECT_EQ(draft_factor({}, ahead, 60.0f, aside), 1.0);
  EXPECT_EQ(draft_factor({}, ahead, 15.0f, close), 1.0);
  EXPECT_EQ(draft_factor({}, ahead, 60.0f, {}), 1.0);
}

// The factor as plain double sums, a root for every other car.
double plain_draft(Vec3 p, Vec3 dir, float speed, std::span<const Vec3> others) {
  // Written as a negation so that a NaN speed also gives 1; the two tests in the loop skip a NaN
  // distance or cosine in the same way.
  if (!(speed > 15.0f) || others.empty()) return 1.0;
  const double v = speed;
  double best = 0.0;
  for (const Vec3& o : others) {
    const double dx = double{o.x} - p.x, dy = double{o.y} - p.y, dz = double{o.z} - p.z;
    const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (!(d > 0.1 && d < v / 3.0)) continue;
    const double c = dx / d * dir.x + dy / d * dir.y + dz / d * dir.z;
    if (!(c > 0.991)) continue;
    // Only the car with the strongest effect counts; the effects of several cars are not added up.
    best = std::max(best, (c - 0.991) * 111.11111 * 0.5 * (1.0 - 3.0 * d / v));
  }
  return 1.0 - best;
}

// Cars near, at and past the reach (v / 3) and twice it, behind at every
// distance, non-finite positions and speeds: the plain factor's bits.
TEST(Frame, DraftFactorIsThePlainSums) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  const float speeds[] = {15.0f, 15.000001f, 21.0f, 60.0f, 333.3f, kInf, kNaN};
  std::uint64_t seed = 5;
  const auto next = [&seed] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<float>(seed >> 40) / static_cast<float>(1u << 24);
  };
  for (int n = 0; n < 4000; ++n) {
    const float speed = speeds[static_cast<std::size_t>(n) % std::size(speeds)];
    const float reach = speed / 3.0f;
    const Vec3 p{next() * 100.0f - 50.0f, next() * 4.0f, next() * 100.0f - 50.0f};
    const Vec3 dir{0.0f, 0.0f, 1.0f};
    std::vector<Vec3> others;
    for (int k = 0; k < 7; ++k) {
      // Straight ahead at a random share of up to three reaches, or
      // exactly at one or two reaches, or anywhere near.
      const float r = next();
      // The distances exactly at one and two reaches, and the float just below two, would show a
      // limit tested with the wrong comparison.
      const float along = k == 0 ? reach : k == 1 ? 2.0f * reach : k == 2 ? std::nextafter(2.0f * reach, 0.0f)
                                                                          : r * 3.0f * reach;
      others.push_back(k < 5 ? Vec3{p.x + (next() - 0.5f) * 0.2f, p.y, p.z + along}
                             : Vec3{p.x + (r - 0.5f) * 40.0f, p.y, p.z + (next() - 0.5f) * 40.0f});
    }
    if (n % 50 == 0) others[3] = {kInf, 0.0f, 0.0f};
    if (n % 70 == 0) others[4] = {kNaN, 0.0f, 0.0f};
    const double want = plain_draft(p, dir, speed, others);
    const double got = draft_factor(p, dir, speed, others);
    ASSERT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(want)) << n;
  }
}

TEST(Frame, SortBoundPoints) {
  std::vector<Vec3> few{{0, 3, 0}, {1, 1, 1}, {2, 2, 2}};
  sort_bound_points(few);
  // With fewer than four points there are no wheel slots to fill, and the points are just ordered
  // by height.
  EXPECT_EQ(few, (std::vector<Vec3>{{1, 1, 1}, {2, 2, 2}, {0, 3, 0}}));

  // The four lowest go to wheel order; a point with x = 0 fills no slot.
  std::vector<Vec3> pts{{1, 0.4f, -1}, {-1, 0.1f, 1}, {0, 0.3f, 1}, {1, 0.2f, 1}, {-1, 0.9f, -1}};
  sort_bound_points(pts);
  // Slots run (-x, +z), (+x, +z), (-x, -z), (+x, -z). None of the four lowest lies at -x, -z, so
  // the third slot is a zero point, and the point with x = 0 is dropped. The highest point stays
  // behind the four slots.
  EXPECT_EQ(pts, (std::vector<Vec3>{{-1, 0.1f, 1}, {1, 0.2f, 1}, {0, 0, 0}, {1, 0.4f, -1}, {-1, 0.9f, -1}}));
}

TEST(Frame, PointFilters) {
  const std::vector<Vec3> pts{{0, 1, 0}, {0, 2, 0}, {0, 3, 0}};
  // A point exactly at the limit belongs here and not to points_above, so the two filters share no
  // point.
  EXPECT_EQ(points_at_or_below(pts, 2.0f), (std::vector<Vec3>{{0, 1, 0}, {0, 2, 0}}));
  EXPECT_EQ(points_above(pts, 2.0f), (std::vector<Vec3>{{0, 3, 0}}));
  EXPECT_TRUE(points_above(pts, 5.0f).empty());
}

TEST(Frame, NetPoseTakesAGoodPose) {
  const auto grid = collision::build_collision_grid(tk::ramp(20.0f, 20.0f, 10.0f), 20.0f);
  vehicle::Vehicle car = vehicle::init_vehicle({5, 3, 10}, kIdentity, 2.5f, 1200, 0.8f, 0.3f);
  const Mat3 rows = rotation_from_angles(kIdentity, {0, 0.125f, 0});
  const auto h = apply_net_pose(car, {1, 0, 20}, rows, grid);
  ASSERT_TRUE(h);
  // The ramp rises 10 over 20 units of z, so at z = 10 the ground is at 5, above the car's own y
  // of 3.
  EXPECT_NEAR(*h, 5.0f, 1e-5f);
  EXPECT_TRUE(car.net_car);
  EXPECT_EQ(car.velocity, (Vec3{1, 0, 20}));
  // The rows sent by the peer become the columns of the car's orientation.
  expect_near(car.orientation, transposed(rows), 1e-6f);
  EXPECT_FALSE(car.tracker.patch);
  EXPECT_FALSE(car.tracker.changed);
  EXPECT_EQ(car.tracker.word, 0u);
  // A slope of 0.5 gives a unit normal with z = -0.5 / sqrt(1.25), about -0.447.
  EXPECT_NEAR(car.tracker.plane_normal.z, -0.4472136f, 1e-6f);
}

TEST(Frame, NetPoseRefusesBrokenPeerData) {
  const auto grid = collision::build_collision_grid(tk::flat_quads(2, 2, 20.0f), 20.0f);
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  Mat3 short_row = kIdentity;
  short_row[1] = {0.7f, 0.0f, 0.0f};  // squared length 0.49
  Mat3 long_row = kIdentity;
  long_row[2] = {0.0f, 1.0f, 1.0f};   // 2.0 is still accepted ...
  Mat3 longer_row = kIdentity;
  longer_row[2] = {0.0f, 1.0f, 1.01f};  // ... 2.02 is not
  Mat3 nan_rows = kIdentity;
  nan_rows[0][2] = kNan;
  const struct {
    Vec3 velocity;
    Mat3 rows;
    bool taken;
  } cases[] = {
      {{0, 0, 1000}, kIdentity, true},   {{0, 0, 1000.01f}, kIdentity, false}, {{kNan, 0, 0}, kIdentity, false},
      {{0, std::numeric_limits<float>::infinity(), 0}, kIdentity, false},      {{}, short_row, false},
      {{}, long_row, true},              {{}, longer_row, false},              {{}, nan_rows, false},
  };
  for (const auto& c : cases) {
    vehicle::Vehicle car = vehicle::init_vehicle({5, 1, 5}, kIdentity, 2.5f, 1200, 0.8f, 0.3f);
    const auto h = apply_net_pose(car, c.velocity, c.rows, grid);
    EXPECT_EQ(h.has_value(), c.taken) << c.velocity.z;
    if (!c.taken) {
      // A refused pose must leave the car as it was, so all checks have to come before the first
      // write.
      EXPECT_FALSE(car.net_car);
      EXPECT_EQ(car.velocity, Vec3{});
      EXPECT_EQ(car.orientation, kIdentity);
    }
  }
}

}  // namespace
