/*
 * Drives the front end from text switches and writes what it shows as PNG pictures, either one or
 * a numbered sequence. A run warms the screen up, applies tabs, display changes and clicks,
 * refreshes the lists, then renders, reads the pixels back and ends the loop. Small parsers turn
 * the switch texts into points, numbers and timed commands, mostly skipping malformed items. The
 * last two functions choose how a session's next race is started, by scripted keys or directly.
 */
#include "open_driftmoor/app/glue/fe_seq.hpp"

#include <charconv>
#include <variant>

#include <fmt/format.h>

#include "kvq_base/log.hpp"
#include "kvq_formats/files.hpp"
#include "kvq_platform/image/png.hpp"
#include "kvq_renderer/kvq_renderer.hpp"
#include "kvq_formats/text.hpp"
#include "kvq_ui/layout/drag.hpp"
#include "kvq_ui/layout/lists.hpp"
#include "kvq_ui/layout/movie.hpp"
#include "kvq_ui/layout/panels.hpp"
#include "kvq_ui/layout/pointer.hpp"
#include "kvq_ui/layout/transition.hpp"
#include "kvq_assets/game_data.hpp"
#include "open_driftmoor/app/enhancements.hpp"
#include "open_driftmoor/app/fe_screens.hpp"
#include "open_driftmoor/app/frame/app_frame.hpp"
#include "open_driftmoor/app/fe_room/phase.hpp"
#include "open_driftmoor/app/glue/scripted.hpp"
#include "open_driftmoor/app/glue/scripted/fe_click.hpp"
#include "open_driftmoor/app/render_scene.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui/program.hpp"

namespace open_driftmoor::app::glue::fe_seq {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::glue::fe_seq");

using kvq_base::log::field;
using kvq_game::enhanced::Switch;
namespace layout = kvq_game::layout;

// Strips spaces and tabs only; other white space stays and makes a number fail to parse.
std::string_view trim(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  return t;
}

// The whole text must be a number that fits: "12x", "-1" and 4294967296 give nothing. One leading
// plus is accepted just when the caller allows it, since from_chars does not take it.
std::optional<std::uint32_t> parse_u32(std::string_view t, bool plus) {
  if (plus && !t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  std::uint32_t v = 0;
  const auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || p != t.data() + t.size()) return std::nullopt;
  return v;
}

// Splits at the first comma, and both halves must be used up: "400, 300" gives (400, 300), while
// "1,2,3" fails because "2,3" is not one number.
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

// Screens covered by the current one are advanced too, along with the bottom bar, so their fades
// keep step with the visible screen.
void step_transitions(state::AppState& app, std::uint32_t ms) {
  for (auto& covered : app.fe.layout_stack) layout::transition::tick_screen(covered.screen, ms);
  if (app.fe.fe_screen) layout::transition::tick_screen(*app.fe.fe_screen, ms);
  if (app.fe.bottom_bar) layout::transition::tick_screen(*app.fe.bottom_bar, ms);
}

// Advances movies, transitions and the room in fixed steps without drawing a frame, so the same
// step count moves them by the same simulated time however fast the machine is.
void warm_up(state::AppState& app, std::uint32_t steps) {
  fe_screens::FeUpload upload(app.front);
  for (std::uint32_t i = 0; i < steps; ++i) {
    if (app.fe.fe_screen) layout::movie::update_screen_movies(*app.fe.fe_screen, upload, kStepMs, nullptr, 0);
    step_transitions(app, kStepMs);
    // The room behind the menus fades in, and its turntable turns, on the steps drawn here.
    app.frame.fe_clock_ms += kStepMs;
    fe_room::fe_room_kind(app, kStepMs);
  }
}

// Until the fade is idle or 240 steps have run.
void settle_transitions(state::AppState& app) {
  for (std::uint32_t i = 0; i < kSettleSteps && app.fe.fe_screen; ++i) {
    bool idle = true;
    // The tick stands to the left of &&, so it runs even after another screen was found busy.
    // Reversed, the short circuit would leave the remaining screens standing still.
    for (auto& covered : app.fe.layout_stack) idle = layout::transition::tick_screen(covered.screen, kStepMs) && idle;
    idle = layout::transition::tick_screen(*app.fe.fe_screen, kStepMs) && idle;
    if (app.fe.bottom_bar) idle = layout::transition::tick_screen(*app.fe.bottom_bar, kStepMs) && idle;
    if (idle) break;
  }
}

// Calls `each` with every trimmed, non-empty item between the separators.
template <typename Each>
void for_each_item(std::string_view text, char separator, Each&& each) {
  // Empty items are passed over: "a,,b" calls for a and b. At the last item the position is npos,
  // and substr then takes the whole rest.
  while (true) {
    const auto at = text.find(separator);
    const std::string_view item = trim(text.substr(0, at));
    if (!item.empty()) each(item);
    if (at == std::string_view::npos) return;
    text.remove_prefix(at + 1);
  }
}

// The group buttons named, each "name" or "name:n" (n same-named buttons
// passed over). True when one was pressed.
bool apply_tabs(state::AppState& app, std::string_view tabs) {
  bool applied = false;
  for_each_item(tabs, ',', [&](std::string_view item) {
    // Tested again for each item, because pressing a button can change what the next item finds.
    if (!app.fe.fe_screen || !app.front) return;
    std::uint64_t skip = 0;
    std::string_view name = item;
    if (const auto colon = item.find(':'); colon != std::string_view::npos) {
      const auto n = parse_u32(trim(item.substr(colon + 1)), false);
      // A bad count after the colon skips this item alone; the following items are still tried.
      if (!n) return;
      skip = *n;
      name = trim(item.substr(0, colon));
    }
    auto& screen = *app.fe.fe_screen;
    // With "name:2" two buttons of that name are passed over and the third is taken.
    const auto found = layout::panels::element_index_by_name(screen, name, skip);
    const auto* at = std::get_if<layout::panels::Found>(&found);
    if (at == nullptr) {
      KVQ_WARN("KVQ_FE_TAB: no such button", field("name", name));
      return;
    }
    fe_screens::FeUpload upload(app.front);
    const kvq_assets::GameDataRoot root{app.game_data_root};
    const layout::transition::PanelLoad load{upload, root, app.fe.layout_env};
    // Once true, the flag stays true, so one successful press is enough for the caller to set up
    // the rows again.
    if (layout::transition::activate_group_button(screen, load, at->index)) applied = true;
    step_transitions(app, kStepMs);
  });
  return applied;
}

// from_chars reads a minus sign but not a plus, so the plus is removed first. Text left over or a
// value out of range gives nothing.
std::optional<std::int32_t> parse_i32(std::string_view t) {
  std::int32_t v = 0;
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  const auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || ec != std::errc() || p != t.data() + t.size()) return std::nullopt;
  return v;
}

// The window's pointer and the screen's pointer are both set before the handler runs, so it sees
// the new position in either place.
void pointer_to(state::AppState& app, std::pair<float, float> p) {
  app.window_loop.pointer = {true, p.first, p.second};
  if (app.fe.fe_screen) layout::pointer::set_screen_pointer(*app.fe.fe_screen, layout::pointer::Point{p});
  app.window_loop.hooks->handle_fe_pointer(app);
}

// The row of the first list box with a row under the point: "accessor:row".
std::string list_entry_at(const layout::screen::Screen& s, std::pair<float, float> p) {
  for (const auto& [accessor, global] : layout::lists::collect_listbox_accessors(s))
    if (const auto row = layout::lists::list_row_at(s, global, p.first, p.second))
      return fmt::format("{}:{}", accessor.value_or(""), *row);
  return "none";
}

// Plays a whole drag: point at the start, let the transitions run, press, move, release. The log
// line tells which list row lay under the end point and which element was being dragged.
void scripted_drag(state::AppState& app, kvq_platform::window::ActiveLoop& loop, std::pair<float, float> a,
                   std::pair<float, float> b) {
  auto& hooks = *app.window_loop.hooks;
  pointer_to(app, a);
  for (int i = 0; i < 60; ++i) step_transitions(app, kStepMs);
  hooks.build_fe_widgets(app, &loop, true);
  // Thirteen positions, both ends included: from x = 100 to x = 220 the pointer moves by 10 each
  // time, and the last step lands on the end point.
  for (int i = 0; i <= 12; ++i) {
    const float t = static_cast<float>(i) / 12.0f;
    const std::pair<float, float> p{a.first + (b.first - a.first) * t, a.second + (b.second - a.second) * t};
    pointer_to(app, p);
    if (app.fe.fe_screen) layout::drag::drag_element_to(*app.fe.fe_screen, p);
  }
  std::string dest = "none";
  std::string dragging = "none";
  // Read before the release below, while the drag is still in progress.
  if (app.fe.fe_screen) {
    dest = list_entry_at(*app.fe.fe_screen, b);
    if (const auto d = layout::drag::dragged_element(*app.fe.fe_screen)) dragging = std::to_string(d->element);
  }
  hooks.build_fe_widgets(app, &loop, false);
  KVQ_INFO("KVQ_FE_CLICKS drag", field("x1", a.first), field("y1", a.second), field("x2", b.first),
           field("y2", b.second), field("dest", dest), field("dragging", dragging));
  step_transitions(app, kStepMs);
}

// The LAN probe polled every 20 ms for half a second.
void poll_lan_probe(state::AppState& app, idle::PacerPlatform& platform) {
  if (!app.fe.lan_browser) return;
  const auto until = platform.now() + kLanProbeTime;
  while (true) {
    netplay::lobby::poll_lan_browser(*app.fe.lan_browser);
    // The time is checked after the poll, so there is at least one poll and a last one once the
    // deadline has been reached.
    if (platform.now() >= until) return;
    platform.sleep_for(kLanProbePoll);
  }
}

// The setting is in hundredths: 120 becomes a gamma of 1.2. The renderer is dereferenced when a
// value is found, so callers must have one. Without the front-end service or the setting, gamma
// stays as it is.
void apply_gamma(state::AppState& app) {
  if (!app.services.front_end) return;
  if (const auto v = app.services.front_end->level_setting_value("Graphics.GammaCorrection"))
    kvq_renderer::front::set_gamma(*app.front, static_cast<float>(*v) * 0.01f);
}

// Needs a renderer: app.front is dereferenced at once. The picture is read at the requested size,
// from the scene that the preceding frame left in the app state.
std::expected<std::vector<std::uint8_t>, kvq_base::Error> read_pixels(state::AppState& app, std::uint32_t w,
                                                                     std::uint32_t h) {
  kvq_renderer::take_core_home(*app.front);
  // The menus are sprites; a plain front-on view keeps the matrices finite.
  // Under them the room is seen from its own camera.
  kvq_renderer::camera::Camera view;
  view.eye = {0, 0, -1};
  view.up = {0, 1, 0};
  if (!app.scene_state.scene.draws.empty()) view = app.scene_state.camera;
  return kvq_renderer::front::read_frame_pixels(*app.front, app.scene_state.scene, view, w, h);
}

void fail(kvq_platform::window::ActiveLoop& loop, kvq_base::Error error) {
  // Logged first, because the next line gives the error away by move.
  KVQ_ERROR("front-end picture not written", field("error", error.full_message()));
  loop.exit_with_error(std::move(error));
}

// Handles pointer moves, presses and releases here and hands other commands to the front end's
// step function. "move:400,300" sets the pointer as pointer_to does.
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

// Missing or unreadable text gives the default count, but "0" is a valid number and means no
// warm-up.
std::uint32_t warmup_steps(std::optional<std::string_view> text) {
  if (!text) return kDefaultWarmup;
  return parse_u32(*text, false).value_or(kDefaultWarmup);
}

// Unlike the warm-up count, this one accepts a leading plus. A count of 0 writes no pictures and
// still ends the run normally.
std::uint32_t sequence_frames(std::optional<std::string_view> text) {
  if (!text) return kDefaultSeqFrames;
  return parse_u32(*text, true).value_or(kDefaultSeqFrames);
}

// "0:move:400,300; 5:down" gives frame 0 with "move:400,300" and frame 5 with "down". Only the
// first colon separates, so commands may hold colons themselves. Items without a colon, a readable
// frame or a command are dropped. Entries keep the order of the text and are not sorted by frame.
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

// The request serves as a directory here, not as a file name: frame 7 gives "request/f0007.png".
// Four digits is a minimum, so frame 10000 gets five.
std::string sequence_file_name(std::string_view request, std::uint32_t frame) {
  return fmt::format("{}/f{:04}.png", request, frame);
}

// An empty result means success; otherwise the text says what failed.
std::optional<std::string> write_png(const std::string& path, const std::vector<std::uint8_t>& pixels,
                                     std::uint32_t width, std::uint32_t height) {
  const auto png = kvq_platform::image::encode_png_rgba(pixels, width, height);
  if (!png) return std::string("the picture cannot be encoded");
  // The operator's own path, opened as given; a failed write leaves no partial file.
  if (auto written = kvq_formats::files::write_file_replacing(path, *png); !written)
    return fmt::format("{}: {}", path, written.error().message());
  return std::nullopt;
}

// "enh" in either case toggles the whole set, while "Name:1" changes the row "Enh.Name" with the
// value 1. Items with no colon or no valid integer are ignored.
void apply_display_live(state::AppState& app, std::string_view items,
                        const enhancements::EnhancementIo& io) {
  for_each_item(items, ',', [&](std::string_view item) {
    if (kvq_formats::text::equals_ascii_nocase(item, "enh")) {
      enhancements::toggle_all_enhancements(app, io);
      return;
    }
    const auto colon = item.find(':');
    if (colon == std::string_view::npos) return;
    const auto value = parse_i32(trim(item.substr(colon + 1)));
    if (!value) return;
    enhancements::change_enhancement_row(app, fmt::format("Enh.{}", trim(item.substr(0, colon))), *value, io);
  });
}

void apply_display_live(state::AppState& app, std::string_view items) {
  apply_display_live(app, items, enhancements::EnhancementIo::process());
}

// Items are separated by semicolons because points contain commas. "100,200" is a click and
// "100,200>300,400" a drag; a drag with an unreadable end is skipped and does not become a click.
void apply_clicks(state::AppState& app, kvq_platform::window::ActiveLoop& loop, std::string_view items) {
  for_each_item(items, ';', [&](std::string_view item) {
    if (const auto arrow = item.find('>'); arrow != std::string_view::npos) {
      const auto a = parse_point(trim(item.substr(0, arrow)));
      const auto b = parse_point(trim(item.substr(arrow + 1)));
      if (a && b) scripted_drag(app, loop, *a, *b);
      return;
    }
    if (const auto p = parse_point(item)) scripted::fe_click_at(app, p->first, p->second, &loop);
  });
}

// False means there was no request, or the picture belongs to a race; the request is then left in
// place. True means the run was handled here and the loop was told to end, with an error if
// something failed.
bool run_screenshot(state::AppState& app, kvq_platform::window::ActiveLoop& loop,
                    const kvq_game::enhanced::EnvSwitches& switches, idle::PacerPlatform& platform) {
  if (!app.options.screenshot || switches.is_set(Switch::kvq_shot_in_race)) return false;
  // The request is taken out and then reset, since moving from an optional leaves it engaged. A
  // second call therefore finds nothing and cannot start the work again.
  const std::string request = std::move(*app.options.screenshot);
  app.options.screenshot.reset();
  const auto size = scripted::parse_shot_size(switches.text(Switch::kvq_shot_size), std::nullopt);

  const std::uint32_t warm = warmup_steps(switches.text(Switch::kvq_fe_frames));
  warm_up(app, warm);
  if (const auto tabs = switches.text(Switch::kvq_fe_tab)) {
    const bool applied = apply_tabs(app, *tabs);
    // The warm-up count is used again so that newly opened panels can finish their fades. Movies
    // and the room do not advance in these steps.
    for (std::uint32_t i = 0; i < warm; ++i) step_transitions(app, kStepMs);
    if (applied) fe_screens::init_screen_rows(app);
  }
  if (const auto live = switches.text(Switch::kvq_display_live)) apply_display_live(app, *live);
  if (const auto clicks = switches.text(Switch::kvq_fe_clicks)) apply_clicks(app, loop, *clicks);
  // With tabs given, the steps above take the place of this wait.
  if (!switches.text(Switch::kvq_fe_tab)) settle_transitions(app);
  poll_lan_probe(app, platform);
  // The refreshes follow the clicks and the LAN poll, so the picture shows the lists and
  // checkboxes those left behind.
  app.fe.services->refresh_fe_lists(app);
  app.fe.services->refresh_checkboxes(app);
  if (app.career) app.fe.services->sync_event_type_choice(app);
  // Must come before rendering and reading pixels, as both gamma and pixel reading dereference the
  // renderer.
  if (!app.front) {
    fail(loop, kvq_base::Error("no renderer").context("render"));
    return true;
  }

  // Without a sequence switch one frame is rendered and the request is used as the file's own
  // path.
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
    // Commands run before their frame is built, so the effect of one for frame 5 can show in
    // f0005.png. Several for one frame run in script order, and those at or past the frame count
    // do not run.
    for (const auto& entry : script)
      if (entry.frame == frame) run_sequence_command(app, loop, entry.command);
    // A fixed sixtieth of a second replaces the measured time, so slow encoding or writing does
    // not stretch the frame length.
    app.window_loop.frame_seconds = 0.016666668f;
    frame::app_frame(app, &loop);
    // Tested again after the frame, since app_frame works on the whole app state and the pixel
    // read needs the renderer.
    if (!app.front) {
      fail(loop, kvq_base::Error("no renderer").context("render"));
      return true;
    }
    auto pixels = read_pixels(app, size.width, size.height);
    if (!pixels) {
      fail(loop, std::move(pixels).error().context("render"));
      return true;
    }
    // A failed write stops the sequence; pictures of earlier frames stay on disk.
    if (const auto error = write_png(sequence_file_name(request, frame), *pixels, size.width, size.height)) {
      fail(loop, kvq_base::Error(*error).context("screenshot"));
      return true;
    }
  }
  KVQ_INFO("front-end sequence written", field("path", request), field("frames", frames));
  loop.exit();
  return true;
}

// Names count from 1: counter 0 gives KVQ_SESSION_FE_KEYS_1. Widening before the addition keeps
// the largest 32-bit counter from wrapping to 0.
std::string session_keys_variable(std::uint32_t race_counter) {
  return fmt::format("KVQ_SESSION_FE_KEYS_{}", std::uint64_t{race_counter} + 1);
}

// If the variable for this race exists, its comma-separated keys are stepped through the menus in
// order, and starting a race is left to them. Otherwise the race starts directly with the given
// game type.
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
    // Returns even if the variable held no usable key, so its mere presence turns the direct start
    // off.
    return;
  }
  // Set before the start call, which receives the game type through the app state and not as an
  // argument.
  app.fe.fe_game_type = game_type;
  app.fe.services->start_race_from_fe(app, loop);
}

}  // namespace open_driftmoor::app::glue::fe_seq
