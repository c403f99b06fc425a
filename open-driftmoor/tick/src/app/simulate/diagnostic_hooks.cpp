/*
 * Turns short setting texts into changes of the race state: the player's car moved along the
 * track, its speed raised, its finish flagged, or a prop set in its path. The hooks at the end
 * fetch the settings and pass the race on to the parse and apply functions. The teleport and ram
 * settings are parsed once into function statics, so a later change of their text has no effect.
 * Their entries act on the tick they name, so the hooks must run on that tick to do anything. Text
 * that does not parse gives no action, not an error.
 */
#include "open_driftmoor/app/simulate/diagnostic_hooks.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "kvq_base/log.hpp"
#include "kvq_settings/enhanced.hpp"
#include "kvq_race/race/slices.hpp"
#include "kvq_physics/maths.hpp"
#include "kvq_physics/placement.hpp"
#include "open_driftmoor/app/glue/pa_trace/trace_files.hpp"
#include "open_driftmoor/app/simulate/phases.hpp"
#include "open_driftmoor/app/state.hpp"

KVQ_LOG_TARGET("open_driftmoor::app::simulate");

namespace open_driftmoor::app::simulate {

namespace diagnostic_hooks {

namespace {

using kvq_physics::Mat3;
using kvq_physics::Vec3;
namespace maths = kvq_physics::maths;

// from_chars takes no leading space or plus and stops at the first foreign character, so the end
// pointer is checked too: "12x" gives nullopt, as does a number too large for T.
template <typename T>
std::optional<T> whole_number(std::string_view s) {
  T v{};
  if (s.empty()) return std::nullopt;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc{} || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

// Digits with an optional "+".
std::optional<std::uint64_t> unsigned_item(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (!s.empty() && s.front() == '-') return std::nullopt;
  return whole_number<std::uint64_t>(s);
}

std::optional<std::int32_t> signed_item(std::string_view s) {
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    // Without this check "+-5" would lose its plus and be read as -5.
    if (!s.empty() && s.front() == '-') return std::nullopt;
  }
  return whole_number<std::int32_t>(s);
}

std::string pos_text(Vec3 p) {
  std::string out;
  glue::pa_trace::trace_files::append_vec3(out, p);
  return out;
}

// Rotation by `a` radians about the vertical axis: a heading atan2(x, z)
// grows by a.
Mat3 yaw_rotation(float a) {
  const float c = maths::cos(a), s = maths::sin(a);
  return Mat3{{{c, 0.0f, s}, {0.0f, 1.0f, 0.0f}, {-s, 0.0f, c}}};
}

// Row by column product a * b: applied to a column vector, b acts first. An added world rotation
// therefore goes on the left.
Mat3 mul(const Mat3& a, const Mat3& b) {
  Mat3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
  return r;
}

// With x before z, a heading of 0 points along +z and a quarter turn along +x. The y part is
// ignored, so slope does not matter.
float heading(const Vec3& forward) { return maths::atan2(forward.x, forward.z); }

}  // namespace

// "120:5,x,300:-2" gives {120, 5} and {300, -2}: a faulty item is skipped and the rest are kept,
// in text order.
std::vector<TeleportItem> parse_teleport_items(std::string_view text) {
  std::vector<TeleportItem> items;
  while (true) {
    const auto comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    if (const auto colon = item.find(':'); colon != std::string_view::npos) {
      const auto tick = unsigned_item(item.substr(0, colon));
      const auto slices = signed_item(item.substr(colon + 1));
      if (tick && slices) items.push_back({*tick, *slices});
    }
    // Must come before the prefix is removed: npos + 1 wraps to 0, so the last item would be
    // parsed for ever.
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return items;
}

// The form is index@tick@angle with exactly two '@'. "3@640@45" gives index 3, tick 640 and 45
// degrees; one bad part rejects the whole text.
std::optional<SmackRam> parse_smack_ram(std::string_view text) {
  const auto a = text.find('@');
  if (a == std::string_view::npos) return std::nullopt;
  const auto b = text.find('@', a + 1);
  if (b == std::string_view::npos || text.find('@', b + 1) != std::string_view::npos) return std::nullopt;
  const auto index = unsigned_item(text.substr(0, a));
  const auto tick = unsigned_item(text.substr(a + 1, b - a - 1));
  const std::string_view angle_text = text.substr(b + 1);
  float angle = 0.0f;
  const auto r = std::from_chars(angle_text.data(), angle_text.data() + angle_text.size(), angle);
  if (!index || !tick || angle_text.empty() || r.ec != std::errc{} || r.ptr != angle_text.data() + angle_text.size())
    return std::nullopt;
  return SmackRam{*index, *tick, angle};
}

void apply_teleport(race_start::race_state::RaceState& race, const std::vector<TeleportItem>& items, bool turn) {
  if (!race.player_car || !race.track || !race.player_car->progress || race.track->slices.empty()) return;
  auto& car = race.player_car->vehicle;
  const auto& slices = race.track->slices;
  for (const auto& item : items) {
    if (item.tick != race.race_tick) continue;
    const std::uint64_t s = race.player_car->progress->slice;
    if (s >= slices.size()) return;
    const std::uint64_t t = kvq_game::race::slice_ahead(*race.track, s, item.slices);
    if (t >= slices.size()) return;
    // Only the sideways offset c and the height h are carried over; the offset along the track is
    // dropped. With level right vectors, a car 2 units along right and 0.5 above slice s lands 2
    // along right and 0.5 above slice t.
    const Vec3 d = car.position - slices[s].position;
    const float c = kvq_physics::dot(d, slices[s].right);
    const float h = d.y;
    Vec3 p = slices[t].position + slices[t].right * c;
    p.y += h;
    car.position = p;
    if (turn) {
      // The turn is the difference of the two slices' headings. Orientation and velocity get the
      // same rotation, so the car keeps its angle of slide.
      const Mat3 r = yaw_rotation(heading(slices[t].forward) - heading(slices[s].forward));
      car.orientation = mul(r, car.orientation);
      car.velocity = kvq_physics::mul(r, car.velocity);
    }
    KVQ_LOG_INFO(kvq_log_target, "KVQ_NET_TELEPORT: the human car moved ahead", kvq_base::log::field("tick", race.race_tick),
                 kvq_base::log::field("slices", item.slices), kvq_base::log::field("pos", pos_text(car.position)));
  }
}

void apply_speedhack(race_start::race_state::RaceState& race, float speed) {
  if (!race.player_car) return;
  auto& v = race.player_car->vehicle.velocity;
  const float n = std::sqrt(kvq_physics::dot(v, v));
  // The lower bound avoids scaling up a car that hardly moves, and the negated form also returns
  // on NaN. At 20 with a target of 50 the velocity is multiplied by 2.5; at 50 or more it is left
  // alone.
  if (!(n > 1.0f && n < speed)) return;
  v = v * (speed / n);
  KVQ_LOG_INFO(kvq_log_target, "KVQ_TEST_SPEEDHACK: the human car sped up", kvq_base::log::field("tick", race.race_tick),
               kvq_base::log::field("speed", speed));
}

void apply_race_place(race_start::race_state::RaceState& race) {
  if (!race.player_car || !race.player_car->progress) return;
  auto& p = *race.player_car->progress;
  // Keeps the first finish tick when called again. As the flag is set outside laps_and_finish,
  // that function does not see this finish as a new one.
  if (p.finished) return;
  p.finished = true;
  p.slice_changed_tick = race.race_tick;  // the finish tick
  KVQ_LOG_INFO(kvq_log_target, "KVQ_RACE_PLACE: the player flagged finished", kvq_base::log::field("tick", race.race_tick));
}

void apply_smack_ram(race_start::race_state::RaceState& race, const SmackRam& ram) {
  if (!race.player_car || !race.track_world || ram.tick != race.race_tick || ram.index >= race.smackables.bodies.size()) return;
  auto& car = race.player_car->vehicle;
  auto& prop = race.smackables.bodies[ram.index];
  const Vec3 forward{car.orientation[0][2], car.orientation[1][2], car.orientation[2][2]};
  const float h = heading(forward);
  // Rebuilt from the heading, so it is level and of unit length even when the car is pitched.
  const Vec3 dir{maths::sin(h), 0.0f, maths::cos(h)};
  float lowest = 0.0f;
  if (!prop.body.body_points.empty()) {
    lowest = std::numeric_limits<float>::infinity();
    for (const auto& p : prop.body.body_points) lowest = std::min(lowest, p.y);
  }
  Vec3 at = car.position + dir * 6.0f;
  // Lifts the prop's origin so that its lowest point clears the ground height: ground_h 10 and
  // lowest -0.4 give 10.488866.
  at.y = car.ground_h - lowest + 0.088866f;
  // The angle is relative to the car's heading: 0 faces the prop the car's way, 90 turns it side
  // on.
  const float b = h + ram.angle_degrees * (3.14159265358979323846f / 180.0f);
  const float cb = maths::cos(b), sb = maths::sin(b);
  // Columns: lateral, up, forward.
  const Mat3 frame{{{cb, 0.0f, sb}, {0.0f, 1.0f, 0.0f}, {-sb, 0.0f, cb}}};
  kvq_physics::placement::set_car_pose_on_ground(prop, race.track_world->collision_grid, at, frame);
  car.velocity.x = dir.x * 12.0f;
  car.velocity.z = dir.z * 12.0f;
  KVQ_LOG_INFO(kvq_log_target, "KVQ_SMACK_RAM: the smackable set ahead of the car", kvq_base::log::field("k", ram.index),
               kvq_base::log::field("at", pos_text(at)), kvq_base::log::field("h", h));
}

}  // namespace diagnostic_hooks

using kvq_game::enhanced::Switch;

void write_physics_trace(state::AppState& app, std::int64_t label) {
  auto& trace = glue::pa_trace::trace_files::process_physics_trace();
  if (!trace.path) return;  // the one branch of a run without the trace
  glue::pa_trace::trace_files::write_step_trace(trace, app.race, label);
}

void net_teleport_hook(state::AppState& app) {
  static const auto items = [] {
    const auto text = kvq_game::enhanced::ensure_env_switches().text(Switch::kvq_net_teleport);
    return text ? diagnostic_hooks::parse_teleport_items(*text) : std::vector<diagnostic_hooks::TeleportItem>{};
  }();
  static const bool turn = kvq_game::enhanced::ensure_env_switches().is_set(Switch::kvq_teleport_turn);
  diagnostic_hooks::apply_teleport(app.race, items, turn);
}

void speedhack_hook(state::AppState& app) {
  // The factor is handed over as a speed to reach, not as a multiplier.
  if (const auto hack = glue::scripted::speedhack_setting()) diagnostic_hooks::apply_speedhack(app.race, hack->factor);
}

// No switch is tested here: each call flags an unfinished player, so the caller decides when it
// runs.
void race_place_hook(state::AppState& app) { diagnostic_hooks::apply_race_place(app.race); }

void smack_ram_hook(state::AppState& app, TickContext&) {
  static const auto ram = []() -> std::optional<diagnostic_hooks::SmackRam> {
    const auto text = kvq_game::enhanced::ensure_env_switches().text(Switch::kvq_smack_ram);
    return text ? diagnostic_hooks::parse_smack_ram(*text) : std::nullopt;
  }();
  if (ram) diagnostic_hooks::apply_smack_ram(app.race, *ram);
}

}  // namespace open_driftmoor::app::simulate
