#pragma once

// Where the race is heard from: the camera's eye with its forward and right
// axes (right mirrored with the race), the pan of a source, the listener car,
// and the low-pass filter of the camera view.

#include <cstdint>
#include <optional>

#include "open_driftmoor/app/race_audio/view.hpp"

namespace open_driftmoor::app::race_audio {

inline constexpr std::uint16_t kViewBumperCam2 = 1;  // the in-car view
inline constexpr std::uint16_t kViewSplineCam = 11;
inline constexpr std::uint16_t kViewTvCam = 12;

struct ListenerFrame {
  Vec3 eye;
  Vec3 forward;
  Vec3 right;
};

// A direction whose reciprocal length is not positive and finite is zero.
Vec3 normalised_or_zero(Vec3 v) noexcept;
ListenerFrame listener_frame(const AudioCamera& camera, bool mirror) noexcept;

struct Source {
  Vec3 d;          // from the eye
  float distance;  // |d|
  std::uint16_t pan;
};
Source source_at(const ListenerFrame& frame, Vec3 position) noexcept;

// The viewed race car's position, else the own car's.
Vec3 listener_position(const RaceAudioView& view) noexcept;

// None: no filter (quality 2); else the cutoff of the view.
std::optional<std::uint32_t> low_pass_setting(std::uint8_t audioquality, std::uint16_t view_kind) noexcept;

}  // namespace open_driftmoor::app::race_audio
