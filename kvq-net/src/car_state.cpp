/*
 * Turns one car's motion into a fixed little-endian record, wraps it in a tagged message, and
 * reverses both steps for received bytes. Orientation takes its own path: pack_orientation shrinks
 * a rotation matrix to four 16-bit quaternion parts, and pack_car_state copies those bytes as they
 * are, so it has to run first. On receipt car_state_fields hands them back still packed for
 * unpack_orientation. No state is kept between calls.
 */
#include "kvq_net/car_state.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "kvq_base/numeric.hpp"
#include "kvq_net/message.hpp"

namespace kvq_net::car_state {
namespace {

void put_le16(std::span<std::uint8_t> out, std::size_t at, std::uint16_t v) {
  out[at] = static_cast<std::uint8_t>(v);
  out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put_le32(std::span<std::uint8_t> out, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::int16_t le_i16(std::span<const std::uint8_t> d, std::size_t at) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(d[at] | (d[at + 1] << 8)));
}
std::uint32_t le_u32(std::span<const std::uint8_t> d, std::size_t at) {
  return std::uint32_t{d[at]} | (std::uint32_t{d[at + 1]} << 8) | (std::uint32_t{d[at + 2]} << 16) |
         (std::uint32_t{d[at + 3]} << 24);
}

// Half away from zero, saturated to 32 bits (NaN 0), then its low 16 bits:
// values outside the 16-bit range wrap, as the peers store them.
std::uint16_t quantise(float product) {
  // The cast after this truncates, so the half is added on the value's own side: 123.4 becomes
  // 123.9 and then 123, while -123.6 becomes -124.1 and then -124. A velocity of 400 gives 40000,
  // which a reader of signed 16 bits sees as -25536.
  const float rounded = product < 0.0f ? product - 0.5f : product + 0.5f;
  return static_cast<std::uint16_t>(static_cast<std::uint32_t>(kvq_base::saturating_cast<std::int32_t>(rounded)));
}

// Gives 14 fraction bits: 1.0 becomes 65536 and, after the shift, 16384. Unlike quantise this
// clamps, since a wrapped part would flip its sign and turn the car.
std::int16_t quaternion_component(float q) {
  const std::int32_t fixed = kvq_base::saturating_cast<std::int32_t>(q * 65536.0f) >> 2;
  return static_cast<std::int16_t>(std::clamp<std::int32_t>(fixed, -32768, 32767));
}

}  // namespace

CarStateRecord pack_car_state(const CarStateInput& in) {
  CarStateRecord r{};
  r[0] = static_cast<std::uint8_t>(in.steer);
  r[1] = in.flag;
  r[2] = in.brake;
  r[3] = in.extra;
  put_le32(r, 4, in.tick);
  put_le16(r, 8, quantise(in.turn_rate * 1000.0f));
  std::copy(in.orientation.begin(), in.orientation.end(), r.begin() + 10);
  for (std::size_t i = 0; i < 3; ++i) put_le16(r, 18 + 2 * i, quantise(in.velocity[i] * 100.0f));
  // Positions travel as raw float bits and come back exactly, whereas turn rate and velocity are
  // rounded to thousandths and hundredths.
  for (std::size_t i = 0; i < 3; ++i) put_le32(r, 24 + 4 * i, std::bit_cast<std::uint32_t>(in.position[i]));
  return r;
}

CarStateFields car_state_fields(const CarStateRecord& r) {
  CarStateFields f{};
  f.steer = static_cast<std::int8_t>(r[0]);
  f.flag = r[1];
  f.brake = r[2];
  f.extra = r[3];
  f.tick = le_u32(r, 4);
  f.turn_rate_milli = le_i16(r, 8);
  std::copy_n(r.begin() + 10, 8, f.orientation.begin());
  for (std::size_t i = 0; i < 3; ++i) f.velocity_centi[i] = le_i16(r, 18 + 2 * i);
  for (std::size_t i = 0; i < 3; ++i) f.position[i] = std::bit_cast<float>(le_u32(r, 24 + 4 * i));
  return f;
}

PackedOrientation pack_orientation(const RotationMatrix& a) {
  const auto m = [&](std::size_t r, std::size_t c) { return a[3 * r + c]; };
  std::array<float, 3> q{};
  float w = 0;
  // The trace is 4w² - 1 for a rotation matrix, so a positive one means w is above one half and
  // can be divided by. The identity has t = 3, s = 2 and w = 1, and is stored as 0, 0, 0, 16384.
  const float t = m(0, 0) + m(1, 1) + m(2, 2);
  if (t > 0.0f) {
    const float s = std::sqrt(t + 1.0f);
    w = s / 2.0f;
    const float h = 0.5f / s;
    q[0] = (m(1, 2) - m(2, 1)) * h;
    q[1] = (m(2, 0) - m(0, 2)) * h;
    q[2] = (m(0, 1) - m(1, 0)) * h;
  } else {
    // With w small, the largest diagonal element picks the largest of x, y and z. That keeps s at
    // 1 or more for a rotation matrix, so the division below stays well away from zero.
    std::size_t i = 0;
    if (m(1, 1) > m(0, 0)) {
      i = 1;
      if (m(2, 2) > m(1, 1)) i = 2;
    } else if (m(2, 2) > m(0, 0)) {
      i = 2;
    }
    const std::size_t j = (i + 1) % 3;
    const std::size_t k = (i + 2) % 3;
    const float s = std::sqrt(m(i, i) - m(j, j) - m(k, k) + 1.0f);
    q[i] = s / 2.0f;
    const float h = 0.5f / s;
    q[j] = (m(i, j) + m(j, i)) * h;
    q[k] = (m(i, k) + m(k, i)) * h;
    w = (m(j, k) - m(k, j)) * h;
  }
  PackedOrientation out{};
  const std::array<float, 4> parts{q[0], q[1], q[2], w};
  for (std::size_t n = 0; n < 4; ++n) {
    put_le16(out, 2 * n, static_cast<std::uint16_t>(quaternion_component(parts[n])));
  }
  return out;
}

RotationMatrix unpack_orientation(std::span<const std::uint8_t, 8> p) {
  // Products wrap in unsigned 32 bits: a unit quaternion stays in range, a
  // peer's 32767s must not overflow a signed product.
  const auto u = [&](std::size_t n) {
    // Sign extension comes before the unsigned cast so that wrapped products still equal the
    // signed ones modulo 2^32.
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(le_i16(p, 2 * n)));
  };
  const std::uint32_t x = u(0), y = u(1), z = u(2), w = u(3);
  // Two factors with 14 fraction bits make a product with 28, so this is 1.0 on that scale. The
  // shift by 12 below leaves 16 fraction bits: the identity's 2^28 becomes 65536, then 1.0f.
  constexpr std::uint32_t kOne = 1u << 28;
  const std::array<std::uint32_t, 9> e{
      kOne - 2 * (y * y + z * z), 2 * (x * y + z * w),         2 * (x * z - y * w),
      2 * (x * y - z * w),        kOne - 2 * (x * x + z * z), 2 * (y * z + x * w),
      2 * (x * z + y * w),        2 * (y * z - x * w),        kOne - 2 * (x * x + y * y)};
  RotationMatrix m{};
  for (std::size_t i = 0; i < 9; ++i) {
    const std::int32_t v = static_cast<std::int32_t>(e[i]) >> 12;
    m[i] = static_cast<float>(v) * (1.0f / 65536.0f);
  }
  return m;
}

std::array<std::uint8_t, kCarStateMessageSize> encode_car_state_message(std::uint8_t seat,
                                                                        const CarStateRecord& record) {
  std::array<std::uint8_t, kCarStateMessageSize> out{};
  out[0] = message::kCarState;
  out[1] = seat;
  // The record starts at byte 4; bytes 2 and 3 stay zero and the decoder doesn't look at them.
  std::copy(record.begin(), record.end(), out.begin() + 4);
  return out;
}

std::optional<CarStateMessage> decode_car_state_message(std::span<const std::uint8_t> m) {
  // Longer messages are accepted and their extra bytes ignored. The seat is passed on as received,
  // without a range check.
  if (m.size() < kCarStateMessageSize || m[0] != message::kCarState) return std::nullopt;
  CarStateMessage out{m[1], {}};
  std::copy_n(m.begin() + 4, kCarStateRecordSize, out.record.begin());
  return out;
}

}  // namespace kvq_net::car_state
