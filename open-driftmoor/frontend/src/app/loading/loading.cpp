/*
 * Draws the loading screens for a race and for the return to the front end, and can save a race
 * loading screen as a PNG. show_race_loading_step prepares the art, lays out the sprites, submits
 * the frame and, at step 9, calls write_loading_still. The art, sprite buffer and last window
 * scale live in the host's LoadingScreens, so they carry over between steps. In a network race,
 * preparing the art also tells the other players the step and collects their pictures. Render and
 * file errors are logged, not passed on.
 */
#include "open_driftmoor/app/loading.hpp"

#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <thread>

#include "kvq_base/log.hpp"
#include "kvq_platform/image/png.hpp"
#include "kvq_renderer/kvq_renderer.hpp"
#include "open_driftmoor/app/glue/scripted.hpp"
#include "open_driftmoor/netplay/launch.hpp"
#include "open_driftmoor/netplay/pictures.hpp"
#include "open_driftmoor/netplay/pump.hpp"
#include "open_driftmoor/netplay/session.hpp"

namespace open_driftmoor::app::loading {

KVQ_LOG_TARGET("open_driftmoor::app::loading");

namespace gl = kvq_game::loading;
namespace rf = kvq_renderer::front;

namespace {

constexpr std::uint64_t kDefaultWaitMs = 3000;
constexpr std::chrono::milliseconds kPumpEvery{20};

// The host's environment, when set, replaces that of the process for the settings read here.
const kvq_platform::env::Environment& env_of(const RaceLoadingHost& host) {
  return host.env ? *host.env : kvq_platform::env::Environment::process();
}

kvq_renderer::scene::Scene black_frame(std::vector<Sprite> sprites) {
  auto scene = kvq_renderer::scene::default_scene();
  scene.clear_colour = {0.0, 0.0, 0.0, 1.0};
  scene.sprites = std::move(sprites);
  return scene;
}

// Whole number, halves away from zero, saturated to u32, at least 1.
std::uint32_t logical_side(double v) {
  const double r = std::round(v);
  // Written as a negation so that NaN also gives 1. Together with the upper test it keeps the cast
  // within range, as converting an unrepresentable double is undefined.
  if (!(r > 0.0)) return 1;
  if (r >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(r));
}

}  // namespace

bool session_has_remote_players(const netplay::session::NetSession& session) {
  // Clears the player's own bit from the mask: with mask 0101 and own bit 0001, 0100 is left and
  // someone else is racing. A mask holding only the own bit gives false.
  return (session.race_mask & ~netplay::session::player_bit(session.own_id)) != 0;
}
void send_loading_step(netplay::session::NetSession& session, std::int32_t step) {
  netplay::launch::send_loading_step(session, step);
}
std::vector<gl::LoadingMarker> load_remote_pictures(netplay::session::NetSession& session, RendererFront& front) {
  return netplay::pictures::load_remote_pictures(session, front);
}
void pump_session_events(netplay::session::NetSession& session) { (void)netplay::pump::pump_session_events(session); }

gl::LoadingRequest loading_request(const LoadingScreenInfo& info, std::vector<gl::LoadingMarker> pictures) {
  gl::LoadingRequest r;
  r.track_art_name = info.track;
  r.markers = std::move(pictures);
  r.era = info.era;
  r.text_index = info.text;
  r.mirror = info.mirror ? 1 : 0;
  r.variant = info.backwards ? 1 : 0;
  r.strip = info.network ? 1 : 0;
  r.race_kind = info.kind;
  return r;
}

bool prepare_race_loading_art(RaceLoadingHost& host, RendererFront& front, std::int32_t step) {
  LoadingScreens& screens = *host.screens;
  std::vector<gl::LoadingMarker> pictures;
  // Read before the art state is created below, so it tells whether an earlier step had already
  // made the art active.
  const bool running = screens.race_art && screens.race_art->active;
  // Step 0 opens the exchange, when no art is running yet; later steps take part only while the
  // art is active. Step 10 does not send or load pictures.
  if (step != 10 && (step == 0 || running) && host.session && session_has_remote_players(*host.session)) {
    send_loading_step(*host.session, step);
    pictures = load_remote_pictures(*host.session, front);
  }
  // Created on first use and then kept, so later steps continue with the same state.
  if (!screens.race_art) screens.race_art = gl::new_loading_screen_state(front);
  return gl::load_track_loading_art(*screens.race_art, front, host.root, step,
                                    loading_request(host.info, std::move(pictures)));
}

std::pair<std::uint32_t, std::uint32_t> logical_screen_size(const RendererFront& front,
                                                            const std::optional<LayoutOverride>& layout_override,
                                                            const std::optional<float>& window_scale,
                                                            float& remembered_scale) {
  double w, h, scale;
  if (layout_override) {
    w = layout_override->width;
    h = layout_override->height;
    // An override brings its own scale and leaves the remembered one untouched.
    scale = layout_override->scale;
  } else {
    // A surface side of 0 counts as 1, which keeps the size usable before the surface has one.
    w = front.surface_width == 0 ? 1.0 : front.surface_width;
    h = front.surface_height == 0 ? 1.0 : front.surface_height;
    // The scale is remembered as given, and a call without a window scale falls back on the last
    // one. The floor of 1 applies only to this call's copy.
    if (window_scale) remembered_scale = *window_scale;
    scale = remembered_scale;
    // Also catches a NaN factor.
    if (!(scale >= 1.0)) scale = 1.0;
  }
  // A 1920 by 1080 surface at scale 1.5 gives 1280 by 720.
  return {logical_side(w / scale), logical_side(h / scale)};
}

void show_race_loading_step(RaceLoadingHost& host, RendererFront& front, std::int32_t step) {
  KVQ_LOG_DEBUG("loading", "0x4A4A70", field("step", step));
  // When the art reports nothing to show, the frame is skipped, and so is the still at step 9.
  if (!prepare_race_loading_art(host, front, step)) return;
  LoadingScreens& screens = *host.screens;
  const auto [w, h] = logical_screen_size(front, host.layout_override, host.window_scale, screens.remembered_scale);
  if (screens.race_art)
    gl::loading_screen_sprites(*screens.race_art, static_cast<float>(w), static_cast<float>(h), screens.sprites);
  else
    screens.sprites.clear();
  // The sprites are copied into the scene, not moved, so the shared buffer remains for the next
  // step.
  const auto scene = black_frame(screens.sprites);
  if (auto error = kvq_renderer::submit_frame(front, scene, host.view))
    KVQ_ERROR("race loading screen render failed", field("error", error->full_message()));
  if (step == 9) write_loading_still(host, front);
}

// Turns the setting into a wait in milliseconds. "+250" gives 250 and "0" means no wait, while
// "2s", "-5", a lone "+" or a number too large for 64 bits gives the default of 3000.
std::uint64_t loading_wait_ms(const std::optional<std::string>& raw, std::chrono::steady_clock::time_point now) {
  if (!raw || !kvq_platform::env::is_valid_utf8(*raw)) return kDefaultWaitMs;
  std::string_view text = *raw;
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return kDefaultWaitMs;
  for (char c : text)
    if (c < '0' || c > '9') return kDefaultWaitMs;
  std::uint64_t ms = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), ms);
  if (ec != std::errc() || end != text.data() + text.size()) return kDefaultWaitMs;
  // A deadline the clock cannot hold counts as no number.
  using ns = std::chrono::steady_clock::duration;
  // Time left before the clock's largest value. A wait beyond it would overflow when added to now
  // to form the deadline.
  const auto room = ns::max() - now.time_since_epoch();
  if (ms > static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(room).count()))
    return kDefaultWaitMs;
  return ms;
}

std::expected<std::vector<std::uint8_t>, kvq_base::Error> render_still_pixels(
    RendererFront& front, const kvq_renderer::scene::Scene& scene, const kvq_renderer::camera::Camera& view,
    std::uint32_t width, std::uint32_t height) {
  // A headless front returns an error before the core is taken back, as it has no picture to read.
  if (front.headless) return std::unexpected(kvq_base::Error(std::string(rf::kHeadlessDrawsNothing)));
  kvq_renderer::take_core_home(front);
  // read_frame_pixels runs the queue on the core and resets the mark first.
  return rf::read_frame_pixels(front, scene, view, width, height);
}

void write_loading_still(RaceLoadingHost& host, RendererFront& front) {
  const auto& env = env_of(host);
  const auto path = env.get_utf8("KVQ_LOADING_SHOT");
  // Without KVQ_LOADING_SHOT there is no wait and no file, so a normal race load is not delayed.
  if (!path) return;
  // Clock and sleep can be supplied by the host, which lets the wait run without real time
  // passing.
  const auto now = host.now ? host.now : Now([] { return std::chrono::steady_clock::now(); });
  const auto sleep = host.sleep ? host.sleep : Sleep([](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); });
  const auto start = now();
  const auto deadline = start + std::chrono::milliseconds(loading_wait_ms(env.get("KVQ_LOADING_WAIT"), start));
  // Events are pumped about every 20 ms during the wait, so the session keeps being served and
  // pictures can arrive. The default 3000 ms makes at most about 150 rounds.
  while (now() < deadline) {
    if (host.session) pump_session_events(*host.session);
    sleep(kPumpEvery);
  }
  (void)prepare_race_loading_art(host, front, -1);
  LoadingScreens& screens = *host.screens;
  // The layout follows the logical screen, while the picture is rendered at the size from
  // KVQ_SHOT_SIZE; the two sizes are independent.
  const auto [w, h] = logical_screen_size(front, host.layout_override, host.window_scale, screens.remembered_scale);
  // A local list, so the still does not disturb the sprites kept for the live screen.
  std::vector<Sprite> sprites;
  if (screens.race_art) gl::loading_screen_sprites(*screens.race_art, static_cast<float>(w), static_cast<float>(h), sprites);
  const auto scene = black_frame(std::move(sprites));
  const auto size_text = env.get_utf8("KVQ_SHOT_SIZE");
  const auto size = glue::scripted::parse_shot_size(
      size_text ? glue::scripted::Text(*size_text) : glue::scripted::Text(std::nullopt), std::nullopt);
  auto pixels = render_still_pixels(front, scene, host.view, size.width, size.height);
  if (!pixels) {
    KVQ_ERROR("loading still failed", field("error", pixels.error().full_message()));
    return;
  }
  const auto png = kvq_platform::image::encode_png_rgba(*pixels, size.width, size.height);
  if (!png) {
    KVQ_ERROR("loading still failed", field("error", "the picture could not be encoded"));
    return;
  }
  // The operator's own path, opened as given.
  std::ofstream file(*path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  // Closing before the test flushes the buffer, so a write that fails only at that point is still
  // reported.
  file.close();
  if (!file) {
    KVQ_ERROR("loading still failed", field("error", "cannot write " + *path));
    return;
  }
  KVQ_INFO("loading screen still written (KVQ_LOADING_SHOT)", field("path", *path));
}

std::vector<Sprite> fe_loading_sprites(FeLoadingHost& host, RendererFront* front, std::uint32_t step) {
  if (!front) return {};
  LoadingScreens& screens = *host.screens;
  // The art is loaded at the first call with a renderer and reused afterwards.
  if (!screens.fe_art) screens.fe_art = gl::load_loading_screen_art(*front, host.root, host.text);
  const float h = front->surface_height == 0 ? 1.0f : static_cast<float>(front->surface_height);
  return gl::loading_text_sprites(*screens.fe_art, static_cast<float>(front->surface_width) / h, step);
}

void show_fe_return_loading(FeLoadingHost& host, RendererFront* front, std::uint32_t step) {
  // Audio is brought up before the frame is drawn, and even without a renderer; pending scripted
  // frames skip it. Output comes first, then the front-end sound and the music. A failure is only
  // a warning, and the screen is shown all the same.
  if (!host.scripted_frames_pending && host.audio) {
    FeReturnAudio& a = *host.audio;
    if (!a.has_output())
      if (auto e = a.start_output())
        KVQ_LOG_WARN("open_driftmoor::app::audio", "audio disabled", field("error", e->full_message()));
    a.reopen_fe_sound();
    if (!a.has_music())
      if (auto e = a.open_music())
        KVQ_LOG_WARN("open_driftmoor::app::audio", "music unavailable", field("error", e->full_message()));
    // The fade is settled only when both output and music are there, since either may have failed
    // to open above.
    if (a.has_output() && a.has_music()) a.settle_music_fade();
  }
  auto scene = black_frame(fe_loading_sprites(host, front, step));
  if (!front) return;
  if (auto error = kvq_renderer::submit_frame(*front, scene, host.view))
    KVQ_ERROR("loading screen render failed", field("error", error->full_message()));
}

}  // namespace open_driftmoor::app::loading
