#include "open_driftmoor/app/glue/fe_seq.hpp"

#include <charconv>

#include <fmt/format.h>

#include "kvq_base/log.hpp"
#include "kvq_formats/files.hpp"
#include "kvq_platform/image/png.hpp"
#include "kvq_renderer/kvq_renderer.hpp"
#include "kvq_ui/layout/movie.hpp"
#include "kvq_ui/layout/pointer.hpp"
#include "kvq_ui/layout/transition.hpp"
#include "open_driftmoor/app/fe_screens.hpp"
#include "open_driftmoor/app/frame/app_frame.hpp"
#include "open_driftmoor/app/glue/scripted.hpp"
#include "open_driftmoor/app/render_scene.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::glue::fe_seq {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::glue::fe_seq");

using kvq_base::log::field;
using kvq_game::enhanced::Switch;
namespace layout = kvq_game::layout;

std::string_view trim(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  return t;
}

std::optional<std::uint32_t> parse_u32(std::string_view t, bool plus) {
  if (plus && !t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  std::uint32_t v = 0;
  const auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || p != t.data() + t.size()) return std::nullopt;
  return v;
}

std::optional<std::pair<float, float>> parse_point(std::string_view t) {
  const auto comma = t.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  float x = 0, y = 0;
  const auto a = trim(t.substr(0, comma)), b = trim(t.substr(comma + 1));
  const auto [pa, ea] = std::from_chars(a.data(), a.data() + a.size(), x);
  const auto [pb, eb] = std::from_chars(b.data(), b.data() + b.size(), y);
  if (ea != std::errc() || eb != std::errc() || pa != a.data() + a.size() || pb != b.data() + b.size())
    return std::nullopt;
  return std::pair{x, y};
}

void step_transitions(state::AppState& app, std::uint32_t ms) {
  for (auto& covered : app.fe.layout_stack) layout::transition::tick_screen(covered.screen, ms);
  if (app.fe.fe_screen) layout::transition::tick_screen(*app.fe.fe_screen, ms);
  if (app.fe.bottom_bar) layout::transition::tick_screen(*app.fe.bottom_bar, ms);
}

void warm_up(state::AppState& app, std::uint32_t steps) {
  fe_screens::FeUpload upload(app.front);
  for (std::uint32_t i = 0; i < steps; ++i) {
    if (app.fe.fe_screen) layout::movie::update_screen_movies(*app.fe.fe_screen, upload, kStepMs, nullptr, 0);
    step_transitions(app, kStepMs);
  }
}

void settle(state::AppState& app) {
  for (std::uint32_t i = 0; i < kSettleSteps && app.fe.fe_screen; ++i) {
    bool idle = true;
    for (auto& covered : app.fe.layout_stack) idle = layout::transition::tick_screen(covered.screen, kStepMs) && idle;
    idle = layout::transition::tick_screen(*app.fe.fe_screen, kStepMs) && idle;
    if (app.fe.bottom_bar) idle = layout::transition::tick_screen(*app.fe.bottom_bar, kStepMs) && idle;
    if (idle) break;
  }
  app.fe.services->refresh_fe_lists(app);
  app.fe.services->refresh_checkboxes(app);
}

void apply_gamma(state::AppState& app) {
  if (!app.services.front_end) return;
  if (const auto v = app.services.front_end->level_setting_value("Graphics.GammaCorrection"))
    kvq_renderer::front::set_gamma(*app.front, static_cast<float>(*v) * 0.01f);
}

std::expected<std::vector<std::uint8_t>, kvq_base::Error> read_pixels(state::AppState& app, std::uint32_t w,
                                                                     std::uint32_t h) {
  kvq_renderer::take_core_home(*app.front);
  // The menus are sprites; a plain front-on view keeps the matrices finite.
  kvq_renderer::camera::Camera view;
  view.eye = {0, 0, -1};
  view.up = {0, 1, 0};
  return kvq_renderer::front::read_frame_pixels(*app.front, app.scene_state.scene, view, w, h);
}

void fail(kvq_platform::window::ActiveLoop& loop, kvq_base::Error error) {
  KVQ_ERROR("front-end picture not written", field("error", error.full_message()));
  loop.exit_with_error(std::move(error));
}

void run_sequence_command(state::AppState& app, kvq_platform::window::ActiveLoop& loop, std::string_view command) {
  auto& hooks = *app.window_loop.hooks;
  if (command.starts_with("move:")) {
    if (const auto p = parse_point(command.substr(5))) {
      app.window_loop.pointer = {true, p->first, p->second};
      if (app.fe.fe_screen) layout::pointer::set_screen_pointer(*app.fe.fe_screen, layout::pointer::Point{*p});
      hooks.handle_fe_pointer(app);
      return;
    }
  } else if (command == "down" || command == "up") {
    hooks.build_fe_widgets(app, &loop, command == "down");
    return;
  }
  app.fe.services->fe_screen_step(app, command, &loop);
}

}  // namespace

std::uint32_t warmup_steps(std::optional<std::string_view> text) {
  if (!text) return kDefaultWarmup;
  return parse_u32(*text, false).value_or(kDefaultWarmup);
}

std::uint32_t sequence_frames(std::optional<std::string_view> text) {
  if (!text) return kDefaultSeqFrames;
  return parse_u32(*text, true).value_or(kDefaultSeqFrames);
}

std::vector<SeqEntry> parse_sequence_script(std::string_view text) {
  std::vector<SeqEntry> out;
  while (true) {
    const auto semi = text.find(';');
    const std::string_view item = trim(text.substr(0, semi));
    const auto colon = item.find(':');
    if (colon != std::string_view::npos) {
      const auto frame = parse_u32(trim(item.substr(0, colon)), false);
      const auto command = trim(item.substr(colon + 1));
      if (frame && !command.empty()) out.push_back({*frame, std::string(command)});
    }
    if (semi == std::string_view::npos) break;
    text.remove_prefix(semi + 1);
  }
  return out;
}

std::string sequence_file_name(std::string_view request, std::uint32_t frame) {
  return fmt::format("{}/f{:04}.png", request, frame);
}

std::optional<std::string> write_png(const std::string& path, const std::vector<std::uint8_t>& pixels,
                                     std::uint32_t width, std::uint32_t height) {
  const auto png = kvq_platform::image::encode_png_rgba(pixels, width, height);
  if (!png) return std::string("the picture cannot be encoded");
  // The operator's own path, opened as given; a failed write leaves no partial file.
  if (auto written = kvq_formats::files::write_file_replacing(path, *png); !written)
    return fmt::format("{}: {}", path, written.error().message());
  return std::nullopt;
}

bool run_screenshot(state::AppState& app, kvq_platform::window::ActiveLoop& loop,
                    const kvq_game::enhanced::EnvSwitches& switches) {
  if (!app.options.screenshot || switches.is_set(Switch::kvq_shot_in_race)) return false;
  const std::string request = std::move(*app.options.screenshot);
  app.options.screenshot.reset();
  const auto size = scripted::parse_shot_size(switches.text(Switch::kvq_shot_size), std::nullopt);

  warm_up(app, warmup_steps(switches.text(Switch::kvq_fe_frames)));
  if (!switches.text(Switch::kvq_fe_tab)) settle(app);
  if (!app.front) {
    fail(loop, kvq_base::Error("no renderer").context("render"));
    return true;
  }

  if (const auto seq = switches.text(Switch::kvq_fe_seq); !seq) {
    render_scene::render_frame(app);
    apply_gamma(app);
    auto pixels = read_pixels(app, size.width, size.height);
    if (!pixels) {
      fail(loop, std::move(pixels).error().context("render"));
      return true;
    }
    if (const auto error = write_png(request, *pixels, size.width, size.height)) {
      fail(loop, kvq_base::Error(*error).context("screenshot"));
      return true;
    }
    KVQ_INFO("front-end screenshot written", field("path", request), field("w", size.width), field("h", size.height),
             field("sprites", app.scene_state.scene.sprites.size()));
    loop.exit();
    return true;
  }

  const std::uint32_t frames = sequence_frames(switches.text(Switch::kvq_fe_seq_frames));
  const auto script = parse_sequence_script(switches.text(Switch::kvq_fe_seq_script).value_or(""));
  for (std::uint32_t frame = 0; frame < frames; ++frame) {
    for (const auto& entry : script)
      if (entry.frame == frame) run_sequence_command(app, loop, entry.command);
    app.window_loop.frame_seconds = 0.016666668f;
    frame::app_frame(app, &loop);
    if (!app.front) {
      fail(loop, kvq_base::Error("no renderer").context("render"));
      return true;
    }
    auto pixels = read_pixels(app, size.width, size.height);
    if (!pixels) {
      fail(loop, std::move(pixels).error().context("render"));
      return true;
    }
    if (const auto error = write_png(sequence_file_name(request, frame), *pixels, size.width, size.height)) {
      fail(loop, kvq_base::Error(*error).context("screenshot"));
      return true;
    }
  }
  KVQ_INFO("front-end sequence written", field("path", request), field("frames", frames));
  loop.exit();
  return true;
}

std::string session_keys_variable(std::uint32_t race_counter) {
  return fmt::format("KVQ_SESSION_FE_KEYS_{}", std::uint64_t{race_counter} + 1);
}

void next_session_race(state::AppState& app, std::uint8_t game_type, kvq_platform::window::ActiveLoop* loop,
                       const kvq_platform::env::Environment& env) {
  if (const auto keys = env.get_utf8(session_keys_variable(app.session_race))) {
    std::string_view rest = *keys;
    while (true) {
      const auto comma = rest.find(',');
      const std::string_view token = trim(rest.substr(0, comma));
      if (!token.empty()) app.fe.services->fe_screen_step(app, token, loop);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    return;
  }
  app.fe.fe_game_type = game_type;
  app.fe.services->start_race_from_fe(app, loop);
}

}  // namespace open_driftmoor::app::glue::fe_seq
