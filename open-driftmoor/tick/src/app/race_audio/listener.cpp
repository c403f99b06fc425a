/*
 * Places sounds relative to the listener: it builds an eye with forward and right directions from
 * the camera, then turns a world position into an offset, a distance and a pan angle.
 * listener_frame must come first, as source_at measures against its axes. Directions that cannot
 * be normalised become zero vectors.
 */
#include "open_driftmoor/app/race_audio/listener.hpp"

#include <cmath>

#include "kvq_audio/mixer/pan.hpp"

namespace open_driftmoor::app::race_audio {

using kvq_physics::dot;

Vec3 normalised_or_zero(Vec3 v) noexcept {
  const float inv = 1.0f / std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  // A zero vector makes inv infinite and a NaN fails the comparison; both end up here.
  if (!(inv > 0.0f) || !std::isfinite(inv)) return Vec3{};
  return Vec3{v.x * inv, v.y * inv, v.z * inv};
}

ListenerFrame listener_frame(const AudioCamera& camera, bool mirror) noexcept {
  ListenerFrame f;
  f.eye = camera.eye;
  f.forward = normalised_or_zero(camera.target - camera.eye);
  // Quarter turn on the ground plane: forward (0, 0, 1) gives right (1, 0, 0). A vertical forward
  // gives zero.
  f.right = normalised_or_zero(Vec3{f.forward.z, 0.0f, -f.forward.x});
  if (mirror) f.right = Vec3{-f.right.x, -f.right.y, -f.right.z};
  return f;
}

Source source_at(const ListenerFrame& f, Vec3 p) noexcept {
  const Vec3 d = p - f.eye;
  const float distance = std::sqrt(dot(d, d));
  const auto pan = static_cast<std::uint16_t>(
      static_cast<std::uint32_t>(kvq_audio::mixer::pan::binary_angle_of(dot(f.right, d), dot(f.forward, d))));
  return Source{d, distance, pan};
}

Vec3 listener_position(const RaceAudioView& v) noexcept {
  if (v.viewed_car && *v.viewed_car < v.cars.size() && v.cars[*v.viewed_car].vehicle != nullptr) {
    return v.cars[*v.viewed_car].vehicle->position;
  }
  return v.own.vehicle != nullptr ? v.own.vehicle->position : Vec3{};
}

// Quality 2 and above yields no setting at all, whatever the view.
std::optional<std::uint32_t> low_pass_setting(std::uint8_t audioquality, std::uint16_t view_kind) noexcept {
  if (audioquality >= 2) return std::nullopt;
  return view_kind == kViewBumperCam2 ? 3000u : 65535u;
}

}  // namespace open_driftmoor::app::race_audio
