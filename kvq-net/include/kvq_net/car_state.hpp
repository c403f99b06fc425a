#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "kvq_base/geometry.hpp"

// The car-state message 0xBE: a car's state quantised into 36 bytes, its
// rotation carried as a unit quaternion in four 16-bit numbers. Unlike the
// room's other messages its numbers are little-endian.
namespace kvq_net::car_state {

// x, y, z, w as signed 16-bit little-endian numbers; 16384 stands for 1.0.
using PackedOrientation = std::array<std::uint8_t, 8>;
// 3 x 3, row-major: m[r][c] at index 3r + c.
using RotationMatrix = kvq_base::geometry::Mat3;

// What the sender quantises.
struct CarStateInput {
  PackedOrientation orientation{};
  std::uint32_t tick = 0;                  // race ticks
  float turn_rate = 0;                     // radians per second, about the second axis
  std::array<float, 3> velocity{};         // metres per second
  std::array<float, 3> position{};         // metres
  std::int8_t steer = 0;                   // -126..126
  std::uint8_t brake = 0;                  // 0..252
  std::uint8_t extra = 0;                  // passed through
  std::uint8_t flag = 0;                   // 1: height marker at least 0.5
};

inline constexpr std::size_t kCarStateRecordSize = 36;
inline constexpr std::size_t kCarStateMessageSize = 40;
using CarStateRecord = std::array<std::uint8_t, kCarStateRecordSize>;

CarStateRecord pack_car_state(const CarStateInput& in);

// The record's fields as stored; the scaled ones are still scaled.
struct CarStateFields {
  std::int8_t steer;
  std::uint8_t flag;
  std::uint8_t brake;
  std::uint8_t extra;
  std::uint32_t tick;
  std::int16_t turn_rate_milli;               // turn rate x 1000
  PackedOrientation orientation;
  std::array<std::int16_t, 3> velocity_centi;  // velocity x 100
  std::array<float, 3> position;
};
CarStateFields car_state_fields(const CarStateRecord& record);

PackedOrientation pack_orientation(const RotationMatrix& m);
RotationMatrix unpack_orientation(std::span<const std::uint8_t, 8> packed);

// 0xBE, the sender's race seat, two zero bytes, the record.
std::array<std::uint8_t, kCarStateMessageSize> encode_car_state_message(std::uint8_t seat,
                                                                        const CarStateRecord& record);

struct CarStateMessage {
  std::uint8_t seat;
  CarStateRecord record;
};
// None unless the message starts with 0xBE and holds the 40 bytes; bytes
// past them are not read.
std::optional<CarStateMessage> decode_car_state_message(std::span<const std::uint8_t> message);

}  // namespace kvq_net::car_state
