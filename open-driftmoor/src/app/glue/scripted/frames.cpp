#include "open_driftmoor/app/glue/scripted/frames.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>

#include <fmt/format.h>

#include "kvq_base/log.hpp"
#include "kvq_base/panic.hpp"
#include "kvq_platform/image/png.hpp"
#include "kvq_renderer/kvq_renderer.hpp"
#include "open_driftmoor/app/car_draw/detail.hpp"
#include "open_driftmoor/app/effects_pass.hpp"
#include "open_driftmoor/app/frame/frame_services.hpp"
#include "open_driftmoor/app/glue/scripted.hpp"
#include "open_driftmoor/app/glue/scripted/perf_bench.hpp"
#include "open_driftmoor/app/glue/scripted/race_loop.hpp"
#include "open_driftmoor/app/glue/scripted/run_hooks.hpp"
#include "open_driftmoor/app/loading.hpp"
#include "open_driftmoor/app/loop_state.hpp"
#include "open_driftmoor/app/photo/race_keys.hpp"
#include "open_driftmoor/app/photo/script.hpp"
#include "open_driftmoor/app/render_scene.hpp"
#include "open_driftmoor/app/render_scene/mirror.hpp"
#include "open_driftmoor/app/render_scene/reflections.hpp"
#include "open_driftmoor/app/simulate/drawing.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/main.hpp"
#include "numbers.hpp"

namespace open_driftmoor::app::glue::scripted {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::glue::scripted");
constexpr std::string_view kRaceStartTarget = "open_driftmoor::app::race_start";
constexpr std::chrono::milliseconds kLensWarmupSleep{210};
constexpr std::size_t kWriteBuffer = 8192;

using kvq_game::enhanced::Switch;

std::string vec_text(const std::array<float, 3>& v) { return fmt::format("({}, {}, {})", v[0], v[1], v[2]); }

bool ends_with_png(std::string_view path) {
  if (path.size() < 4) return false;
  const auto ext = path.substr(path.size() - 4);
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return ext[0] == '.' && lower(ext[1]) == 'p' && lower(ext[2]) == 'n' && lower(ext[3]) == 'g';
}

// The full frame of the race: pass, mirror, scene, submit.
void draw_frame(state::AppState& app) { app.services.scene->render_frame(false); }

// The mirror pass, and one frame more when it made its target just now.
void mirror_step(state::AppState& app) {
  if (!app.scene_state.mirror_camera.present) return;
  const bool had_target = app.scene_state.mirror_picture.texture.has_value();
  render_scene::mirror::draw_mirror(app);
  if (!had_target) draw_frame(app);
}

// Right after the launch no tick has run: the camera target is set from
// the placed car as the tick's camera phase sets it, so that the frames
// follow the car. Nothing of the simulation moves.
void aim_at_placed_car(state::AppState& app) {
  auto& race = app.race;
  if (race.race_tick != 0 || !race.player_car) return;
  const auto pose = simulate::racer_pose(race.player_car->vehicle);
  race.camera_target = {pose.reference, pose.orientation};
  race.viewpoint = {race.player_car->vehicle.position, pose.orientation};
}

void effects_mode_step(state::AppState& app) {
  std::optional<std::uint8_t> level;
  if (loop_state::race_present(app)) {
    const auto choice = app.services.front_end ? app.services.front_end->option_choice("Graphics.SpecialFX")
                                               : std::optional<std::uint32_t>{};
    level = static_cast<std::uint8_t>(choice ? std::min<std::uint32_t>(*choice, 3) : 3);
  }
  const std::uint8_t mode = effects::special_fx_mode(app, level.has_value(), level.value_or(0));
  if (!app.front) return;
  const std::uint8_t full = level && *level >= 3 ? 1 : 0;
  kvq_renderer::front::push_command(*app.front, kvq_renderer::front::SpecialFxFull{full});
  kvq_renderer::front::push_command(*app.front, kvq_renderer::front::EffectsMode{mode});
}

void gamma_step(state::AppState& app) {
  const auto value = app.services.front_end ? app.services.front_end->level_setting_value("Graphics.GammaCorrection")
                                            : std::optional<std::uint32_t>{};
  // The one front of this program serves the race and the menus alike.
  if (app.front) kvq_renderer::front::set_gamma(*app.front, gamma_of_setting(value));
}

void fatal(race_start::launch_services::LoopContext& loop, kvq_base::Error error) {
  KVQ_ERROR("scripted run failed", field("error", error.full_message()));
  loop.fatal = std::move(error);
  loop.exit_requested = true;
}

// Capture and write one file; false after a fatal error.
bool capture_into(state::AppState& app, const std::string& file, race_start::launch_services::LoopContext& loop) {
  auto pixels = offscreen_capture(app);
  if (!pixels) {
    fatal(loop, std::move(pixels).error().context("offscreen render"));
    return false;
  }
  const auto size = env_shot_size();
  if (auto error = write_png_picture(file, *pixels, size.width, size.height)) {
    fatal(loop, std::move(*error).context("write png"));
    return false;
  }
  return true;
}

// Each sequence frame with the flag and its phase, mirror, scene, capture,
// file. The scene frame draws the phase as its interpolation factor.
bool sequence_frame(state::AppState& app, float phase, const std::string& file,
                    race_start::launch_services::LoopContext& loop) {
  auto& marks = app.scripted_marks;
  marks.capture_sequence = 1;
  marks.capture_phase = phase;
  app.services.scene->set_frame_alpha(marks.capture_phase);
  draw_frame(app);
  render_scene::mirror::draw_mirror(app);
  render_scene::reflections::prepare_scene_frame(app);
  return capture_into(app, file, loop);
}

// Out of a sequence: the flag off, the frames' own interpolation back.
void end_sequence(state::AppState& app) {
  app.scripted_marks.capture_sequence = 0;
  app.services.scene->set_frame_alpha(std::nullopt);
}

}  // namespace

ScriptedSwitches scripted_switches(const kvq_game::enhanced::EnvSwitches& switches) {
  ScriptedSwitches s;
  s.lens_warmup = parse_whole_u32(switches.text(Switch::kvq_lens_warmup));
  if (const auto t = switches.text(Switch::kvq_race_keys)) s.race_keys = std::string(*t);
  if (const auto t = switches.text(Switch::kvq_shot_settle)) s.settle = parse_whole_u32(open_driftmoor::detail::trim(*t));
  if (const auto t = switches.text(Switch::kvq_photo)) s.photo = std::string(*t);
  s.shot_seq = parse_whole_u32(switches.text(Switch::kvq_shot_seq));
  s.temporal_seq = parse_whole_u32(switches.text(Switch::kvq_temporal_seq));
  if (const auto t = switches.text(Switch::kvq_temporal_dt); t && !t->empty()) {
    float dt = 0.0f;
    const auto [p, ec] = std::from_chars(t->data(), t->data() + t->size(), dt);
    if (ec == std::errc() && p == t->data() + t->size()) s.temporal_dt = dt;
  }
  s.temporal_ticks = switches.is_set(Switch::kvq_temporal_ticks);
  return s;
}

std::string sequence_stem(std::string_view path) {
  if (path.ends_with(".png")) path.remove_suffix(4);
  return std::string(path);
}

std::uint64_t temporal_tick(std::uint64_t base, float phase) {
  const double sum = static_cast<double>(base) + std::round(static_cast<double>(phase));
  if (!(sum > 0.0)) return 0;
  if (sum >= 18446744073709551615.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(sum);
}

float gamma_of_setting(std::optional<std::uint32_t> value) {
  if (!value) return 1.0f;
  return std::max(static_cast<float>(*value) * 0.01f, 0.25f);
}

std::optional<kvq_base::Error> write_png_picture(const std::string& path, const std::vector<std::uint8_t>& pixels,
                                                 std::uint32_t width, std::uint32_t height) {
  if (!ends_with_png(path)) return kvq_base::Error("unsupported image format");
  const auto png = kvq_platform::image::encode_png_rgba(pixels, width, height);
  if (!png) return kvq_base::Error("the picture cannot be encoded");
  // The operator's own path, opened as given.
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) return kvq_base::Error(fmt::format("{}: cannot be created", path));
  std::vector<char> buffer(kWriteBuffer);
  std::setvbuf(file.get(), buffer.data(), _IOFBF, buffer.size());
  const bool written = std::fwrite(png->data(), 1, png->size(), file.get()) == png->size();
  // Closed before the buffer goes; a failed close is a failed write.
  const bool closed = std::fclose(file.release()) == 0;
  if (!written || !closed) return kvq_base::Error(fmt::format("{}: cannot be written", path));
  return std::nullopt;
}

std::expected<std::vector<std::uint8_t>, kvq_base::Error> offscreen_capture(state::AppState& app) {
  if (!app.front) kvq_base::panic("offscreen capture without a renderer front");
  const auto size = env_shot_size();
  // render_still_pixels brings the core home and runs the queue first.
  return loading::render_still_pixels(*app.front, app.scene_state.scene, app.scene_state.camera, size.width,
                                      size.height);
}

std::optional<kvq_base::Error> capture_scripted_still(state::AppState& app, const std::string& path) {
  const bool drawn = app.scripted_marks.tick_drawn;
  // A tick the loop did not draw gets its frame built here. The sky and the
  // weather step first, as a drawn frame steps them after itself: the frame
  // draws the drops of the last step, and a run that draws no frames (no
  // enhancement on) would otherwise show no rain or snow at all.
  if (!drawn) {
    if (app.frame.services) app.frame.services->update_sky_and_weather(app);
    render_scene::render_frame(app);
  }
  mirror_step(app);
  if (!drawn) {
    // The still carries a cube rendered whole in its own frame.
    app.scene_state.env_cube.valid_faces = 0;
    render_scene::reflections::prepare_scene_frame(app);
  }
  // A still the run asked for and did not get is a failure the caller hears of.
  if (!app.front) return kvq_base::Error("no renderer front").context("offscreen render");
  auto pixels = offscreen_capture(app);
  if (!pixels) return std::move(pixels).error().context("offscreen render");
  const auto size = env_shot_size();
  if (auto error = write_png_picture(path, *pixels, size.width, size.height)) return std::move(*error).context("write png");
  const auto& cam = app.scene_state.camera;
  KVQ_INFO("KVQ_SHOT_TICKS: still written", field("path", path), field("tick", app.race.race_tick),
           field("eye", vec_text(cam.eye)), field("target", vec_text(cam.target)),
           field("view", app.services.scene->current_camera_view()));
  return std::nullopt;
}

void run_scripted_frames(state::AppState& app, std::string path, race_start::launch_services::LoopContext& loop,
                         const ScriptedSeams& seams) {
  LoopClock& clock = seams.clock != nullptr ? *seams.clock : steady_loop_clock();
  const auto& switches = seams.switches != nullptr ? *seams.switches : kvq_game::enhanced::ensure_env_switches();
  const ScriptedSwitches s = scripted_switches(switches);
  const std::uint32_t bench = seams.perf_bench_frames.value_or(main::PERF_BENCH_VALUE.load());

  aim_at_placed_car(app);
  // 1-2.
  mirror_step(app);
  effects_mode_step(app);
  // 3. Capture errors and headless fronts are part of a warm-up.
  if (s.lens_warmup) {
    for (std::uint32_t i = 0; i < *s.lens_warmup; ++i) {
      draw_frame(app);
      render_scene::reflections::prepare_scene_frame(app);
      if (app.front) (void)offscreen_capture(app);
      clock.sleep_for(kLensWarmupSleep);
    }
    draw_frame(app);
  }
  // 4.
  if (s.race_keys) {
    photo::race_keys::run_race_key_script(app, loop, *s.race_keys);
    draw_frame(app);
  }
  // 5.
  if (s.settle) {
    const std::uint32_t steps = *s.settle / 16 + (*s.settle % 16 != 0 ? 1 : 0);
    for (std::uint32_t i = 0; i < steps; ++i) car_draw::pose_race_cars(app, 16);
    app.scripted_marks.settle_ticks = static_cast<double>(*s.settle);
    draw_frame(app);
  }
  // 6.
  if (s.photo) photo::script::run_photo_script(app, *s.photo);
  // 7-8.
  gamma_step(app);
  render_scene::reflections::prepare_scene_frame(app);
  // 9.
  if (bench != 0 && app.front) run_perf_bench(app, bench, clock);
  // 10.
  if (!capture_into(app, path, loop)) return;
  KVQ_LOG_INFO(kRaceStartTarget, "screenshot written", field("path", path), field("tick", app.race.race_tick),
               field("eye", vec_text(app.scene_state.camera.eye)));
  // 11.
  const std::string stem = sequence_stem(path);
  if (s.shot_seq) {
    for (std::uint32_t i = 0; i < *s.shot_seq; ++i) {
      const float phase = static_cast<float>(i) / static_cast<float>(*s.shot_seq);
      if (!sequence_frame(app, phase, fmt::format("{}.seq{}.png", stem, i), loop)) {
        end_sequence(app);
        return;
      }
    }
    end_sequence(app);
  }
  // 12.
  if (s.temporal_seq) {
    const std::uint64_t base = app.race.race_tick;
    bool ok = true;
    for (std::uint32_t i = 0; i < *s.temporal_seq && ok; ++i) {
      const float phase = s.temporal_dt * static_cast<float>(i + 1);
      if (s.temporal_ticks) app.race.race_tick = temporal_tick(base, phase);
      ok = sequence_frame(app, phase, fmt::format("{}.tseq{}.png", stem, i), loop);
    }
    app.race.race_tick = base;
    end_sequence(app);
    if (!ok) return;
  }
  // 13.
  loop.exit_requested = true;
}

}  // namespace open_driftmoor::app::glue::scripted
