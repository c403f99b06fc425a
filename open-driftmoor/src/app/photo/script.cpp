/*
 * Plays a semicolon-separated list of "op=argument" pieces on the photo camera. run_photo_script
 * enters photo mode first, because most pieces edit a pose that has to exist by then. It then
 * hands the pieces to play one after another, so each works on the pose the earlier ones left. A
 * "shot" runs a frame before it takes the still, and one last frame follows the whole script. A
 * piece that play does not accept is logged and the script goes on.
 */
#include "open_driftmoor/app/photo/script.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kvq_base/log.hpp"
#include "kvq_base/panic.hpp"
#include "kvq_physics/maths.hpp"
#include "open_driftmoor/app/loop_state.hpp"
#include "open_driftmoor/app/photo/mode.hpp"
#include "open_driftmoor/app/photo/still.hpp"
#include "open_driftmoor/app/render_scene/reflections.hpp"
#include "open_driftmoor/app/state.hpp"
#include "numbers.hpp"

namespace open_driftmoor::app::photo::script {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::photo");

namespace m = kvq_physics::maths;

constexpr float kDegree = 0.017453292f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kPitchLimit = 1.553343f;

using open_driftmoor::detail::trim;

// The first ","-item as a number; 0 when it reads as none.
float number_of(std::string_view argument) { return mode::parse_trimmed_f32(argument.substr(0, argument.find(','))).second; }

// The pose must exist, which enter sees to before the first piece is played; an empty pose here is
// a panic, not a skipped piece.
PhotoPose& camera(state::AppState& app) {
  auto& pose = app.photo_controls.pose;
  if (!pose) kvq_base::panic("photo camera");
  return *pose;
}

// Returns true with photo mode on, whether it was on before or was entered here. Without a race,
// or with game type 3, it refuses and the script is dropped.
bool enter(state::AppState& app) {
  if (!loop_state::race_present(app) || app.race.settings.game_type == std::optional<std::uint8_t>(3)) {
    KVQ_WARN("KVQ_PHOTO: photo mode is not available here");
    return false;
  }
  if (!app.window_loop.photo.on) {
    const bool paused = app.race.pause.paused;
    // A running network race is never paused, not even for the entry.
    const auto* fe = app.services.front_end.get();
    const bool network = fe != nullptr && fe->network_flag() == 1 && (fe->network_state() == 2 || fe->network_state() == 3);
    // enter_photo_mode runs with the race marked as paused, except in a network race. The old flag
    // is put back straight after, so the script leaves the pause state as it found it.
    app.race.pause.paused = !network;
    (void)mode::enter_photo_mode(app);
    app.race.pause.paused = paused;
    if (!app.window_loop.photo.on) {
      KVQ_WARN("KVQ_PHOTO: photo mode could not be entered");
      return false;
    }
  }
  // Makes capture_photo_still use the fixed shot size and write the file before it returns.
  app.photo_controls.scripted_still = true;
  return true;
}

// The argument is "distance[,aperture]", "car[,aperture]" or "off". So "car,4" focuses on the car
// and reads 4 as the aperture. "off" counts when it is the whole argument.
void depth_of_field(state::AppState& app, std::string_view argument) {
  auto& p = app.photo_controls;
  const std::string_view arg = trim(argument);
  if (arg == "off") {
    p.f_flag = false;
    return;
  }
  if (arg.starts_with("car")) {
    mode::focus_on_car(app);
  } else {
    p.focus_distance = std::clamp(number_of(argument), kMinFocus, kMaxFocus);
  }
  p.f_flag = true;
  if (const auto comma = argument.find(','); comma != std::string_view::npos) {
    const std::string_view second = argument.substr(comma + 1);
    // A second item that is not a number leaves the aperture as it was.
    const auto [ok, value] = mode::parse_trimmed_f32(second.substr(0, second.find(',')));
    if (ok) p.aperture = std::clamp(value, kMinAperture, kMaxAperture);
  }
}

std::uint32_t saturated_u32(float v) {
  if (!(v > 0.0f)) return 0;
  // The float 4294967295.0f is really 2^32, so this catches each value too large for the cast
  // below, which would be undefined. NaN has already gone out as 0 above.
  if (v >= 4294967295.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

// One piece; false for an unmatched operation.
bool play(state::AppState& app, std::string_view op, std::string_view argument) {
  // Read for each op, also those that take no number; a missing argument gives 0, so a bare "up"
  // moves nothing.
  const float n = number_of(argument);
  if (op == "up") {
    camera(app).position[1] += n;
  } else if (op == "fwd") {
    auto& c = camera(app);
    const auto y = m::sincos(c.yaw);
    const auto p = m::sincos(c.pitch);
    // The direction has length 1, so n is the distance travelled. At yaw 0 and pitch 0 it points
    // along +z, and a positive pitch climbs.
    c.position[0] += n * y.sin * p.cos;
    c.position[1] += n * p.sin;
    c.position[2] += n * y.cos * p.cos;
  } else if (op == "right") {
    auto& c = camera(app);
    const auto y = m::sincos(c.yaw);
    // Pitch and height are left out, so the step stays level. At yaw 0 it goes along +x.
    c.position[0] += n * y.cos;
    c.position[2] -= n * y.sin;
  } else if (op == "yaw") {
    auto& c = camera(app);
    // fmod keeps the sign of its input, so a negative angle gets a full turn added: yaw 10 degrees
    // with "yaw=-30" gives -20, then 340.
    float yaw = std::fmod(c.yaw + n * kDegree, kTwoPi);
    if (yaw < 0.0f) yaw += kTwoPi;
    c.yaw = yaw;
  } else if (op == "pitch") {
    auto& c = camera(app);
    // The limit is about 89 degrees, which keeps the view just short of straight up or down.
    c.pitch = std::clamp(c.pitch + n * kDegree, -kPitchLimit, kPitchLimit);
  } else if (op == "roll") {
    camera(app).roll += n * kDegree;
  } else if (op == "fov") {
    // Unlike yaw, pitch and roll this sets the value instead of adding to it: "fov=200" becomes
    // 110 degrees, then radians.
    camera(app).fov = std::clamp(n, 10.0f, 110.0f) * kDegree;
  } else if (op == "hud") {
    app.photo_controls.hint_shown = trim(argument) == "on";
  } else if (op == "dof" && app.photo_controls.dof_available) {
    depth_of_field(app, argument);
  } else if (op == "shot") {
    // capture_photo_still reads app.scene_state and not the pose, so a frame has to run after the
    // last pose change.
    app.services.scene->render_frame(false);
    render_scene::reflections::prepare_scene_frame(app);
    const std::uint32_t factor = saturated_u32(n);
    // Fractions are cut first, so 2.9 counts as 2. With another factor, such as 3, the op still
    // counts as known but no still is taken.
    if (factor == 1 || factor == 2 || factor == 4) still::capture_photo_still(app, factor);
  } else {
    // A "dof" also ends here while depth of field is not available, and is logged as an unknown
    // op.
    return false;
  }
  return true;
}

}  // namespace

void run_photo_script(state::AppState& app, std::string_view script) {
  std::string_view rest = trim(script);
  // An empty script returns before enter, so it does not switch photo mode on.
  if (rest.empty() || !enter(app)) return;
  while (true) {
    const auto semi = rest.find(';');
    // "yaw=90; fwd=5;" gives "yaw=90", "fwd=5" and an empty piece, which is skipped. Blanks are
    // cut around a piece, not around its "=".
    const std::string_view piece = trim(rest.substr(0, semi));
    if (!piece.empty()) {
      const auto eq = piece.find('=');
      const std::string_view op = piece.substr(0, eq);
      const std::string_view argument = eq == std::string_view::npos ? std::string_view{} : piece.substr(eq + 1);
      if (!play(app, op, argument)) KVQ_WARN("KVQ_PHOTO: unknown op", field("op", op));
    }
    if (semi == std::string_view::npos) break;
    rest.remove_prefix(semi + 1);
  }
  app.services.scene->render_frame(false);
}

}  // namespace open_driftmoor::app::photo::script
