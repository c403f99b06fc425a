/*
 * Decides whether a menu frame equals the last drawn one and can be skipped, and handles the
 * drawing and captures of frames. idle_redraw_check compares the scene with the signature kept in
 * the frame state and renews it when they differ; its result is the skipped flag that
 * capture_frame takes. capture_frame then logs, takes a window shot if one is due, and submits the
 * frame unless it was skipped. The verify switch renders every eligible frame to pixels to prove
 * that skipping changed nothing.
 */
#include <charconv>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "kvq_base/log.hpp"
#include "kvq_base/panic.hpp"
#include "kvq_formats/files.hpp"
#include "kvq_platform/image/png.hpp"
#include "kvq_renderer/kvq_renderer.hpp"
#include "kvq_ui/layout/busy.hpp"
#include "open_driftmoor/app/frame.hpp"
#include "open_driftmoor/app/idle.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/app/window_size.hpp"

namespace open_driftmoor::app::idle {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::frame");

using kvq_base::log::field;
using kvq_game::enhanced::Switch;
namespace busy = kvq_game::layout::busy;

// Any of these marks a scene whose signature is stored as invalid, and an invalid signature
// matches nothing.
bool race_view(const kvq_renderer::scene::Scene& scene) {
  return scene.mirror_view != 0 || scene.head_decal != 0 || scene.ao_allowed != 0;
}

// Compares bits, not values: equal NaN patterns match, while 0.0 and -0.0 differ. A difference
// merely costs a redraw.
bool same_bytes(const std::array<double, 4>& a, const std::array<double, 4>& b) {
  return std::memcmp(a.data(), b.data(), sizeof(a)) == 0;
}

bool same_tone(const IdleSignature& s, float gamma) {
  // A NaN never equals, so such a frame is always drawn.
  return s.tone[0] == gamma && s.tone[1] == 0.0f && s.tone[2] == 0.0f && s.tone_mode == 0;
}

// Takes up to 16 digits after an optional plus sign, which cannot overflow 64 bits. Blanks, a
// minus sign or trailing characters give an empty result.
std::optional<std::uint64_t> parse_u64_plus(std::string_view t) {
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty() || t.size() > 16) return std::nullopt;
  std::uint64_t v = 0;
  const auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || p != t.data() + t.size()) return std::nullopt;
  return v;
}

// Renders the scene to pixels at the render size; the core is taken home
// first so no frame is in flight meanwhile.
std::expected<std::vector<std::uint8_t>, kvq_base::Error> render_pixels(state::AppState& app, std::uint32_t width,
                                                                       std::uint32_t height) {
  if (!app.front) return std::unexpected(kvq_base::Error("no renderer"));
  kvq_renderer::take_core_home(*app.front);
  return kvq_renderer::front::read_frame_pixels(*app.front, app.scene_state.scene, frame_camera(app),
                                                std::max(width, 1u), std::max(height, 1u));
}

// A drawn frame leaves its pixels in the signature as the reference; a skipped one is rendered
// again and must equal them byte for byte. Needs the signature already updated for this frame,
// because the reference is stored inside it.
void verify_frame(state::AppState& app, bool skipped, const window_size::RenderSize& size) {
  auto& sig = app.frame.idle_signature;
  if (!sig) return;
  auto pixels = render_pixels(app, size.width, size.height);
  if (!pixels) kvq_base::panic(fmt::format("verify render: {}", pixels.error().full_message()));
  if (!skipped) {
    sig->verify_pixels = std::move(*pixels);
    return;
  }
  // A missing reference counts as a difference too, since a skip without a frame to compare cannot
  // be verified.
  if (!sig->verify_pixels || *sig->verify_pixels != *pixels)
    kvq_base::panic("front-end idle redraw skipped a frame that differs from the one shown");
  KVQ_DEBUG("front-end idle frame verified identical");
}

// Skipped frames get a row as well, marked as idle, so the log shows where redraws were saved.
void anim_log_row(state::AppState& app, bool skipped, const kvq_game::enhanced::EnvSwitches& switches) {
  const auto value = switches.text(Switch::kvq_fe_anim_log);
  if (!value || !app.fe.fe_screen) return;
  const AnimLogTarget target = parse_anim_log_target(*value);
  frame::FeAnimSample s;
  s.frame_dt_ms = app.window_loop.frame_seconds * 1000.0f;
  s.fe_ms = app.frame.fe_clock_ms;
  s.screen_ticks = app.fe.fe_screen->clock_ms;
  s.screen = app.fe.fe_screen_name.value_or("");
  s.transition = static_cast<std::int32_t>(app.fe.fe_screen->transition_phase);
  s.idle = skipped ? 1 : 0;
  s.output_folder = target.path;
  s.capture_interval_ms = target.interval_ms;
  s.end_ms = target.end_ms;
  frame::write_fe_anim_log(std::move(s));
}

// The switch reads as a base name, an @ and a list of ticks, such as "shot@300,600". Each call
// writes at most one file, taking the ticks in the order listed, and only while a player's car
// exists and no replay plays. Entries that are not numbers are left out of the list.
void window_shot(state::AppState& app, const kvq_game::enhanced::EnvSwitches& switches,
                 std::optional<std::vector<std::uint8_t>>& rendered, const window_size::RenderSize& size) {
  const auto value = switches.text(Switch::kvq_window_shot);
  if (!value) return;
  const auto at = value->find('@');
  if (at == std::string_view::npos) return;
  if (!app.race.player_car || (app.services.replay && app.services.replay->stream_mode() > 1)) return;
  std::vector<std::uint64_t> ticks;
  std::string_view rest = value->substr(at + 1);
  while (true) {
    const auto comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    if (const auto t = parse_u64_plus(item)) ticks.push_back(*t);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  auto& shots = app.frame.window_shots;
  // Tests for reaching the tick, not for equality, so a tick that passed without a frame still
  // gets its shot at the next one.
  if (shots >= ticks.size() || app.race.race_tick < ticks[shots]) return;
  // Pixels already rendered by capture_frame at this size are reused, which saves a second render.
  if (!rendered) {
    auto pixels = render_pixels(app, size.width, size.height);
    if (!pixels) {
      KVQ_WARN("window shot not drawn", field("error", pixels.error().full_message()));
      return;
    }
    rendered = std::move(*pixels);
  }
  const auto [name, last] = window_shot_file_name(value->substr(0, at), app.race.race_tick, shots, ticks.size());
  (void)last;
  const auto png = kvq_platform::image::encode_png_rgba(*rendered, std::max(size.width, 1u), std::max(size.height, 1u));
  if (!png || !kvq_formats::files::write_file_replacing(name, *png)) {
    KVQ_WARN("window shot not written", field("path", name));
    return;
  }
  // Counted only after the file is written, so a failed render or write is tried again on the next
  // call.
  ++shots;
  const auto& cam = app.scene_state.camera;
  KVQ_INFO("KVQ_WINDOW_SHOT: the window's frame written", field("path", name), field("tick", app.race.race_tick),
           field("w", size.width), field("h", size.height),
           field("eye", fmt::format("{},{},{}", cam.eye[0], cam.eye[1], cam.eye[2])),
           field("target", fmt::format("{},{},{}", cam.target[0], cam.target[1], cam.target[2])));
}

}  // namespace

kvq_renderer::camera::Camera frame_camera(const state::AppState& app) {
  if (app.race.player_car || app.race.track) return app.scene_state.camera;
  // The menus' room is seen from the camera its frame set (without it the
  // room behind the menus drew nothing in the window).
  if (app.room.fe_room != nullptr && app.room.fe_room_phase.phase != fe_room::RoomPhase::none)
    return app.scene_state.camera;
  // Menus without a room are sprites; a plain front-on view keeps the
  // matrices finite.
  kvq_renderer::camera::Camera view;
  view.eye = {0, 0, -1};
  view.up = {0, 1, 0};
  return view;
}

// Splits path, end and interval at colons: "out:5000:40" gives the path "out", end_ms 5000 and
// interval_ms 40. The path ends at the first colon, so it cannot contain one. If the end does not
// parse, the interval is not read either and both keep their defaults.
AnimLogTarget parse_anim_log_target(std::string_view value) {
  AnimLogTarget t;
  const auto c1 = value.find(':');
  t.path = std::string(value.substr(0, c1));
  if (c1 == std::string_view::npos) return t;
  const std::string_view rest = value.substr(c1 + 1);
  const auto c2 = rest.find(':');
  const auto first = parse_u64_plus(rest.substr(0, c2));
  if (!first) return t;
  t.end_ms = *first;
  if (c2 != std::string_view::npos)
    if (const auto second = parse_u64_plus(rest.substr(c2 + 1))) t.interval_ms = *second;
  return t;
}

// Shot index 1 of 2 at tick 600 with the base "shot" gives "shot.w600.png" and true, as it is the
// last one.
std::pair<std::string, bool> window_shot_file_name(std::string_view base, std::uint64_t tick, std::uint32_t shot,
                                                   std::size_t ticks) {
  return {fmt::format("{}.w{}.png", base, tick), std::size_t{shot} + 1 >= ticks};
}

// True only in started menus where nothing is loading or reported busy. These tests cover what a
// signature cannot see.
bool idle_eligible(const state::AppState& app, const kvq_game::enhanced::EnvSwitches& switches) {
  const auto& fe = app.fe;
  if (app.race.player_car || app.race.track || !fe.started) return false;
  if (app.window_loop.fixed_render_size && !switches.is_set(Switch::kvq_fe_idle_verify)) return false;
  // The signature records sprites but no draws, so a change in a scene with draws would go
  // unnoticed.
  if (!app.scene_state.scene.draws.empty()) return false;
  if (app.scene_state.phases.fe_room != nullptr || fe.services->fe_room_busy(app)) return false;
  if (fe.loading_screen) return false;
  if (switches.is_set(Switch::kvq_fe_redraw_always)) return false;
  if (!fe.fe_screen || busy::screen_is_busy(*fe.fe_screen)) return false;
  // Screens under the top one count as well, since one of them may still be changing.
  for (const auto& covered : fe.layout_stack)
    if (busy::screen_is_busy(covered.screen)) return false;
  if (fe.bottom_bar && busy::screen_is_busy(*fe.bottom_bar)) return false;
  return true;
}

IdleSignature frame_signature(const kvq_renderer::scene::Scene& scene, float gamma, std::uint32_t width,
                              std::uint32_t height, std::uint32_t scale) {
  IdleSignature s;
  s.width = width;
  s.height = height;
  // A scale of 0 is stored as 1; signature_matches_scene applies the same floor, or the two would
  // not agree.
  s.scale = std::max(scale, 1u);
  s.stored_plain = 0;
  s.valid = race_view(scene) ? 0 : 1;
  s.clear_colour = scene.clear_colour;
  s.tone = {gamma, 0.0f, 0.0f};
  s.sprites = scene.sprites;
  return s;
}

// Gives the answer of signature_matches for a fresh frame_signature of the scene, but without
// copying the sprite list first. A field added to the signature has to be compared in both
// functions.
bool signature_matches_scene(const IdleSignature& a, const kvq_renderer::scene::Scene& scene, float gamma,
                             std::uint32_t width, std::uint32_t height, std::uint32_t scale) {
  if (a.valid != 1 || race_view(scene)) return false;
  if (a.width != width || a.height != height || a.scale != std::max(scale, 1u)) return false;
  if (!same_bytes(a.clear_colour, scene.clear_colour)) return false;
  if (!same_tone(a, gamma)) return false;
  // A scene brings no fades to compare, so a signature that holds one cannot match.
  if (a.fade_a || a.fade_b) return false;
  return a.sprites == scene.sprites;
}

bool signature_matches(const IdleSignature& a, const IdleSignature& b) {
  if (a.valid != 1 || b.valid != 1) return false;
  if (a.width != b.width || a.height != b.height || a.scale != b.scale) return false;
  if (!same_bytes(a.clear_colour, b.clear_colour)) return false;
  if (!(a.tone[0] == b.tone[0] && a.tone[1] == b.tone[1] && a.tone[2] == b.tone[2]) || a.tone_mode != b.tone_mode)
    return false;
  if (a.fade_a != b.fade_a || a.fade_b != b.fade_b) return false;
  // After the line above both fades are set or both are empty, so b's can be read here.
  if (a.fade_a && !(*a.fade_a == *b.fade_a)) return false;
  return a.sprites == b.sprites;
}

// Returns true when the frame may be skipped. Otherwise the signature now describes this scene,
// which holds only if the caller goes on to draw it.
bool idle_redraw_check(state::AppState& app, const kvq_game::enhanced::EnvSwitches& switches) {
  auto& sig = app.frame.idle_signature;
  if (!idle_eligible(app, switches)) {
    // Dropping the signature makes sure that the first eligible frame afterwards is drawn.
    sig.reset();
    return false;
  }
  const auto size = window_size::render_size_and_scale(app);
  // Rounded to a whole number of at least 1, so 1.5 counts as 2.
  const auto scale = static_cast<std::uint32_t>(std::max(1.0f, std::round(size.scale)));
  const float gamma = app.front ? app.front->gamma : 1.0f;
  const auto& scene = app.scene_state.scene;
  bool skipped = false;
  if (sig && signature_matches_scene(*sig, scene, gamma, size.width, size.height, scale)) {
    skipped = true;
  } else {
    // Moved out first because the assignment of a new signature below would discard the pixels.
    auto kept = sig ? std::move(sig->verify_pixels) : std::nullopt;
    // With enough capacity the assign below needs no new list storage. This branch must set the
    // same fields as frame_signature, or values from the previous frame would survive.
    if (sig && sig->sprites.capacity() >= scene.sprites.size()) {
      // Reuse the stored list's storage.
      sig->width = size.width;
      sig->height = size.height;
      sig->scale = scale;
      sig->stored_plain = 0;
      sig->valid = race_view(scene) ? 0 : 1;
      sig->clear_colour = scene.clear_colour;
      sig->tone = {gamma, 0.0f, 0.0f};
      sig->tone_mode = 0;
      sig->fade_a.reset();
      sig->fade_b.reset();
      sig->sprites.assign(scene.sprites.begin(), scene.sprites.end());
    } else {
      sig = frame_signature(scene, gamma, size.width, size.height, scale);
    }
    sig->verify_pixels = std::move(kept);
  }
  if (switches.is_set(Switch::kvq_fe_idle_verify)) verify_frame(app, skipped, size);
  return skipped;
}

// Expects the result of idle_redraw_check for the same frame. The log row comes before the early
// return, so skipped frames are logged but neither rendered nor submitted.
void capture_frame(state::AppState& app, bool skipped, const kvq_game::enhanced::EnvSwitches& switches) {
  anim_log_row(app, skipped, switches);
  if (skipped || !app.front) return;
  const auto size = window_size::render_size_and_scale(app);
  std::optional<std::vector<std::uint8_t>> rendered;
  if (switches.is_set(Switch::kvq_offscreen_frames)) {
    const std::uint32_t w = std::max(app.front->surface_width, 1u), h = std::max(app.front->surface_height, 1u);
    auto pixels = render_pixels(app, w, h);
    if (!pixels) {
      // With the offscreen switch a frame is rendered to pixels and not submitted. They serve the
      // window shot only when the surface has the render size; otherwise window_shot renders its
      // own.
      KVQ_ERROR("render failed", field("error", pixels.error().full_message()));
    } else if (w == size.width && h == size.height) {
      rendered = std::move(*pixels);
    }
    window_shot(app, switches, rendered, size);
    return;
  }
  window_shot(app, switches, rendered, size);
  // Without a window surface to present to, the work ends after the shot.
  if (app.front->headless) return;
  if (auto error = kvq_renderer::submit_frame(*app.front, app.scene_state.scene, frame_camera(app)))
    KVQ_ERROR("render failed", field("error", error->full_message()));
}

}  // namespace open_driftmoor::app::idle
