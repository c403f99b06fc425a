/*
 * Checks the car state record, its message framing and the packed orientation against exact bytes
 * and against values worked out by hand. Most cases pack an input and read the fields back, so
 * rounding, wrapping and layout are tested together. A seeded run of random rotations bounds the
 * packing error, and an allocation count shows that packing and unpacking stay off the heap.
 */
#include "kvq_net/car_state.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "kvq_testkit/alloc_count.hpp"
#include "kvq_testkit/net.hpp"

namespace car_state_test {
namespace {

namespace cs = kvq_net::car_state;
using Bytes = std::vector<std::uint8_t>;

constexpr cs::RotationMatrix kIdentity{1, 0, 0, 0, 1, 0, 0, 0, 1};

// Components are 16-bit little-endian pairs in the order x, y, z, w, where 16384 stands for 1.0.
std::int16_t component(const cs::PackedOrientation& p, int n) {
  return static_cast<std::int16_t>(p[2 * n] | (p[2 * n + 1] << 8));
}

// The quantised turn rate of a record whose turn rate is `rate`.
std::int16_t turn_field(float rate) {
  cs::CarStateInput in;
  in.turn_rate = rate;
  return cs::car_state_fields(cs::pack_car_state(in)).turn_rate_milli;
}

TEST(CarState, QuantisesHalfAwayFromZeroAndWraps) {
  struct Case {
    float rate;  // x 1000 gives the product
    std::int16_t want;
  };
  // Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3. The result then keeps its low
  // 16 bits: 40.0 gives 40000, which reads as 40000 - 65536 = -25536.
  const Case cases[] = {
      {0.0025f, 3},   {-0.0025f, -3}, {0.0024f, 2},  {-0.0024f, -2},
      {40.0f, -25536}, {std::numeric_limits<float>::quiet_NaN(), 0},
      {1e30f, -1},    // saturates to 2^31 - 1: low 16 bits are all ones
      {-1e30f, 0},    // -2^31: low 16 bits zero
  };
  for (const auto& c : cases) EXPECT_EQ(turn_field(c.rate), c.want) << c.rate;

  cs::CarStateInput in;
  // Velocity is scaled by 100 instead of 1000, with the same rounding and wrap: 40000, -2.5 and
  // 2.4 become -25536, -3 and 2.
  in.velocity = {400.0f, -2.5f / 100.0f, 0.024f};
  const auto f = cs::car_state_fields(cs::pack_car_state(in));
  EXPECT_EQ(f.velocity_centi, (std::array<std::int16_t, 3>{-25536, -3, 2}));
}

TEST(CarState, RestRecordAndMessageLayout) {
  cs::CarStateInput in;
  in.orientation = cs::pack_orientation(kIdentity);
  in.tick = 64;
  const auto r = cs::pack_car_state(in);
  // Apart from the tick and w, a record at rest is all zeros, so comparing all 36 bytes also
  // catches a field written in the wrong place.
  Bytes want(36, 0);
  want[4] = 64;
  want[17] = 0x40;  // w = 16384, little-endian
  EXPECT_EQ(Bytes(r.begin(), r.end()), want);

  in.steer = -5;
  in.flag = 1;
  in.brake = 252;
  in.extra = 9;
  in.position = {1.5f, -2.0f, 3.0f};
  // The message puts four bytes before the record, the second being the seat. Record byte 0 is
  // therefore message byte 4, where steer -5 shows as 0xFB, and the position at record byte 24
  // starts at message byte 28.
  const auto msg = cs::encode_car_state_message(6, cs::pack_car_state(in));
  EXPECT_EQ((Bytes{msg[0], msg[1], msg[2], msg[3], msg[4], msg[5], msg[6], msg[7]}),
            (Bytes{0xBE, 6, 0, 0, 0xFB, 1, 252, 9}));
  EXPECT_EQ((Bytes{msg[28], msg[29], msg[30], msg[31]}), (Bytes{0x00, 0x00, 0xC0, 0x3F}));  // 1.5f

  const auto back = cs::decode_car_state_message(msg);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->seat, 6);
  const auto f = cs::car_state_fields(back->record);
  EXPECT_EQ(f.steer, -5);
  EXPECT_EQ(f.tick, 64u);
  EXPECT_EQ(f.position, in.position);
  // One byte short of the 40-byte message must be refused, and so must a full-length message with
  // a different first byte.
  EXPECT_FALSE(cs::decode_car_state_message(std::span(msg).first(39)));
  auto other = msg;
  other[0] = 0xBD;
  EXPECT_FALSE(cs::decode_car_state_message(other));
}

TEST(Orientation, IdentityHalfTurnAndPeerExtremes) {
  const auto id = cs::pack_orientation(kIdentity);
  EXPECT_EQ((std::array{component(id, 0), component(id, 1), component(id, 2), component(id, 3)}),
            (std::array<std::int16_t, 4>{0, 0, 0, 16384}));
  EXPECT_EQ(cs::unpack_orientation(id), kIdentity);

  // A half turn about y has trace -1 and so w = 0. A conversion that always divides by w would
  // fail here.
  const auto half = cs::pack_orientation({-1, 0, 0, 0, 1, 0, 0, 0, -1});
  EXPECT_EQ((std::array{component(half, 0), component(half, 1), component(half, 2), component(half, 3)}),
            (std::array<std::int16_t, 4>{0, 16384, 0, 0}));

  // A peer's extreme components: the products wrap instead of overflowing.
  const cs::PackedOrientation extreme{0xFF, 0x7F, 0xFF, 0x7F, 0x00, 0x80, 0xFF, 0x7F};
  const auto m = cs::unpack_orientation(extreme);
  for (float v : m) EXPECT_TRUE(std::isfinite(v));
  // NaN matrices pack to zeros rather than undefined conversions.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(cs::pack_orientation({nan, nan, nan, nan, nan, nan, nan, nan, nan}), cs::PackedOrientation{});
}

// The largest angle between matching rows of two matrices, measured with
// atan2 so that the unpacked matrix's small scale error does not count.
double angle_between(const cs::RotationMatrix& a, const cs::RotationMatrix& b) {
  double worst = 0;
  for (int r = 0; r < 3; ++r) {
    const double u[3] = {a[3 * r], a[3 * r + 1], a[3 * r + 2]};
    const double v[3] = {b[3 * r], b[3 * r + 1], b[3 * r + 2]};
    const double cross[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    const double dot = u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
    // Sine and dot both carry the factor |u||v|, which cancels in atan2. Unlike acos of the dot
    // product, this stays precise for the tiny angles expected here.
    const double sine = std::sqrt(cross[0] * cross[0] + cross[1] * cross[1] + cross[2] * cross[2]);
    worst = std::max(worst, std::atan2(sine, dot));
  }
  return worst;
}

TEST(Orientation, RandomRotationsRoundTripWithinAMilliradian) {
  // The fixed seed makes each run test the same sequence. Four normal deviates scaled to unit
  // length spread evenly over all rotations, so no axis or angle is favoured.
  std::mt19937 rng(1234);
  std::normal_distribution<double> n;
  double worst = 0;
  for (int i = 0; i < 10000; ++i) {
    double x = n(rng), y = n(rng), z = n(rng), w = n(rng);
    const double len = std::sqrt(x * x + y * y + z * z + w * w);
    x /= len, y /= len, z /= len, w /= len;
    // The same layout unpack_orientation builds.
    const cs::RotationMatrix m{
        static_cast<float>(1 - 2 * (y * y + z * z)), static_cast<float>(2 * (x * y + z * w)),
        static_cast<float>(2 * (x * z - y * w)),     static_cast<float>(2 * (x * y - z * w)),
        static_cast<float>(1 - 2 * (x * x + z * z)), static_cast<float>(2 * (y * z + x * w)),
        static_cast<float>(2 * (x * z + y * w)),     static_cast<float>(2 * (y * z - x * w)),
        static_cast<float>(1 - 2 * (x * x + y * y))};
    // Only the worst angle is kept, so a single bad rotation among the 10000 fails the test.
    worst = std::max(worst, angle_between(m, cs::unpack_orientation(cs::pack_orientation(m))));
  }
  EXPECT_LT(worst, 0.001);
}

TEST(CarState, PackAndUnpackAllocateNothing) {
  const cs::RotationMatrix m{0, 1, 0, -1, 0, 0, 0, 0, 1};
  cs::CarStateInput in;
  // The count is taken after the inputs are built, and no test macro runs until the work is done,
  // so an allocation by the test framework cannot disturb the comparison.
  const auto before = kvq_testkit::allocation_count();
  in.orientation = cs::pack_orientation(m);
  const auto msg = cs::encode_car_state_message(1, cs::pack_car_state(in));
  const auto back = cs::decode_car_state_message(msg);
  const auto r = cs::unpack_orientation(cs::car_state_fields(back->record).orientation);
  EXPECT_EQ(kvq_testkit::allocation_count(), before);
  // In this quarter turn z and w are both about 0.7071, packed as 11585. Unpacking gives 2 *
  // (11585 / 16384)^2, about 0.99996, so the check needs a tolerance but fits within 1e-4.
  EXPECT_NEAR(r[1], 1.0f, 1e-4f);
}

TEST(CarState, TestkitMessageDecodes) {
  // Ties the testkit's message builder to the real decoder, so tests that use the builder work
  // with messages the decoder accepts. Velocity {4, 5, 6} must come back in hundredths, and the
  // turn rate of 250 is set by the builder itself.
  const auto msg = kvq_testkit::net::car_state_message(3, 640, {1, 2, 3}, {4, 5, 6}, kIdentity);
  const auto back = cs::decode_car_state_message(msg);
  ASSERT_TRUE(back);
  const auto f = cs::car_state_fields(back->record);
  EXPECT_EQ(f.velocity_centi, (std::array<std::int16_t, 3>{400, 500, 600}));
  EXPECT_EQ(f.turn_rate_milli, 250);
}

}  // namespace
}  // namespace car_state_test
