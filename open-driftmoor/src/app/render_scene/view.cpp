/*
 * Turns the frame's camera into the view record: unit axes, half-angle tangents, near and far
 * distances and the detail scale. A text switch may first move the camera, and an active shake may
 * widen the angles. The camera must be final before the record is made, as the record copies its
 * values.
 */
#include "open_driftmoor/app/render_scene/view.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "kvq_settings/enhanced.hpp"
#include "kvq_settings/enhanced/settings.hpp"
#include "open_driftmoor/app/render_scene/sky_light.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::render_scene::view {
namespace {

// Allows blanks and tabs around the number and one leading plus, which from_chars would refuse;
// the whole rest must parse, so "12m" gives nothing.
std::optional<float> number(std::string_view piece) {
  while (!piece.empty() && (piece.front() == ' ' || piece.front() == '\t')) piece.remove_prefix(1);
  while (!piece.empty() && (piece.back() == ' ' || piece.back() == '\t')) piece.remove_suffix(1);
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty()) return std::nullopt;
  float v = 0.0f;
  const auto r = std::from_chars(piece.data(), piece.data() + piece.size(), v);
  if (r.ec != std::errc{} || r.ptr != piece.data() + piece.size()) return std::nullopt;
  return v;
}

Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// The widening is added to the angle, not to its tangent: t = 1 with 0.1 radians gives about 1.22.
// The cap of 1.5 stays below a right angle, where the tangent would run off to infinity.
float widened(float t, std::optional<float> widen) {
  if (!widen) return t;
  return std::tan(std::min(std::atan(t) + *widen, 1.5f));
}

}  // namespace

// Six numbers set eye and target; three move the eye and carry the target along, keeping the
// viewing direction. Another count changes nothing. Pieces that do not parse are skipped without
// being counted.
void apply_cam_at(kvq_renderer::camera::Camera& camera, std::optional<std::string_view> value) {
  if (!value) return;
  std::array<float, 6> n{};
  std::size_t count = 0;
  std::string_view text = *value;
  while (true) {
    const auto comma = text.find(',');
    if (const auto v = number(text.substr(0, comma))) {
      // Numbers past the sixth are counted but not stored, so a list of seven is not mistaken for
      // one of six.
      if (count < n.size()) n[count] = *v;
      ++count;
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  if (count == 6) {
    camera.eye = {n[0], n[1], n[2]};
    camera.target = {n[3], n[4], n[5]};
  } else if (count == 3) {
    // The target has to move while the old eye is still there: eye 10, target 15 and a new eye of
    // 30 give target 35.
    for (int i = 0; i < 3; ++i) camera.target[i] += n[i] - camera.eye[i];
    camera.eye = {n[0], n[1], n[2]};
  }
}

// A zero, NaN or overflowing length gives the zero vector instead of spreading infinities or NaN.
Vec3 normalise(Vec3 v) {
  const float k = 1.0f / std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (!std::isnormal(k) || k < 0.0f) return {0.0f, 0.0f, 0.0f};
  return {v[0] * k, v[1] * k, v[2] * k};
}

FaceView view_record(const kvq_renderer::camera::Camera& camera, float aspect, float view_distance,
                     float draw_factor, std::optional<float> widen) {
  FaceView v;
  const float ty = std::tan(camera.fov * 0.5f);
  const float tx = ty * aspect;
  v.tan_half_x = widened(tx, widen);
  v.tan_half_y = widened(ty, widen);
  v.forward = normalise({camera.target[0] - camera.eye[0], camera.target[1] - camera.eye[1],
                         camera.target[2] - camera.eye[2]});
  v.right = normalise(cross(v.forward, camera.up));
  // Up is rebuilt from right and forward, so the axes are square to each other even when the
  // camera's up leans along the view.
  v.up = normalise(cross(v.right, v.forward));
  v.eye = camera.eye;
  v.near = camera.near;
  // The enhancement level stretches the far distance: 500 at level 2, factor 1.5, becomes 750.
  v.far = view_distance * draw_factor;
  v.detail_scale = draw_factor;
  return v;
}

void run(state::AppState& app) {
  auto& s = app.scene_state;
  // This changes the stored camera itself, so later phases that read it see the moved one too.
  apply_cam_at(s.camera, kvq_game::enhanced::ensure_env_switches().text(kvq_game::enhanced::Switch::kvq_cam_at));
  const float factor = sky_light::draw_distance_factor(kvq_game::enhanced::settings::level_of(app.enhancements, "E5"));
  std::optional<float> widen;
  if (app.shake_view.active) widen = app.shake_view.widen_angle;
  s.view = view_record(s.camera, s.aspect, s.view_distance, factor, widen);
}

}  // namespace open_driftmoor::app::render_scene::view
