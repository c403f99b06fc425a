#pragma once

#include <cstdint>

// The pan law of mono voices, the pan byte of a binary angle and the binary
// angle of a direction. Pan bytes run 0 (left) to 127 (right), 64 centre;
// binary angles are 65536 to the turn, 0 ahead, 0x4000 right, 0xC000 left.
namespace kvq_audio::mixer::pan {

struct PanGains {
  float left = 0.0f;
  float right = 0.0f;
};

// The gains of a mono voice at `pan` for a patch of pan byte `patch_pan` and
// pan spread `spread` (1 = the pan as it stands): an equal-power-like law
// that gives 95/127 on both sides at the centre.
PanGains mono_pan_gains(std::uint8_t pan, std::uint8_t patch_pan, std::int8_t spread) noexcept;

// The gain of one side from its 0..127 share u: (2u - u*u/127) / 127.
float pan_side_gain(std::uint32_t u) noexcept;

// A triangle law: 0 -> 64, 0x4000 -> 127, 0x8000 -> 63, 0xC000 -> 0.
std::uint8_t pan_byte_of_angle(std::uint16_t angle) noexcept;

// The angle of (a, b) measured from the b axis toward the a axis, in 24.8
// fixed point through a rounded arctangent table of 1/1024 turn; (0, 0) gives
// 8192. The caller takes the low 16 bits.
std::int32_t binary_angle_of(float a, float b) noexcept;

}  // namespace kvq_audio::mixer::pan
