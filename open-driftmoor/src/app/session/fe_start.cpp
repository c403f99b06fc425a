/*
 * Brings the front end from program start to its first usable screen. run_fe_sequence takes the
 * window and renderer back from their slots or opens them through the host, and it can leave early
 * for the start-up movies or a command-line race. Otherwise it puts the renderer into app.front,
 * loads the font and the start screen, runs the screen's callbacks, and then plays the key script
 * and any requested PLAYGAME. The helpers work on the shared AppState, so their order matters:
 * later steps look at whether a screen, a race or an exit request is present by then.
 */
#include "open_driftmoor/app/session/fe_start.hpp"

#include <charconv>
#include <string>
#include <memory>

#include "kvq_assets/game_data.hpp"
#include "kvq_base/log.hpp"
#include "kvq_formats/files.hpp"
#include "kvq_formats/fnt.hpp"
#include "kvq_formats/text.hpp"
#include "kvq_renderer/kvq_renderer.hpp"
#include "kvq_settings/enhanced/settings.hpp"
#include "kvq_ui/layout/busy.hpp"
#include "kvq_ui/layout/pointer.hpp"
#include "kvq_ui/layout/queries.hpp"
#include "kvq_ui/loading.hpp"
#include "kvq_ui/text.hpp"
#include "open_driftmoor/app/enhancements.hpp"
#include "open_driftmoor/app/events.hpp"
#include "open_driftmoor/app/fe_flow.hpp"
#include "open_driftmoor/app/fe_screens.hpp"
#include "open_driftmoor/app/frame/fe_utilities.hpp"
#include "open_driftmoor/app/glue/fe_seq.hpp"
#include "open_driftmoor/app/glue/scripted.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/guard.hpp"
#include "open_driftmoor/main.hpp"

namespace open_driftmoor::app::session {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::session");

namespace fr = kvq_renderer::front;
namespace enh = kvq_game::enhanced;
namespace layout = kvq_game::layout;
using kvq_formats::text::equals_ascii_nocase;

// The font read is limited to 4 << 20 = 4,194,304 bytes.
constexpr std::uint64_t kMaxFontBytes = std::uint64_t{4} << 20;

// The start's look: the title's own when it was chosen for this start.
layout::loader::LayoutEnv layout_env() {
  layout::loader::LayoutEnv env;
  env.title_look = main::original_look();
  env.switches = enh::ensure_env_switches();
  return env;
}

void first_run_choice(state::AppState& app) {
  auto& fe = app.fe;
  // The exchange clears the flag in the same step as it tests it, so the choice is not made again
  // on a later pass. It comes before the lock test, so the flag is cleared even when enh_locked
  // then prevents the choice.
  if (enh::settings::FIRST_RUN.exchange(false) && !fe.enh_locked) {
    const auto gpu_class = kvq_platform::env::Environment::process().get_utf8("KVQ_GPU_CLASS");
    const auto preset = enh::settings::apply_gpu_class(
        false, gpu_class ? std::optional<std::string_view>(*gpu_class) : std::nullopt);
    KVQ_INFO(
        "first run: enhancement set chosen by the GPU class (ENH-LITE), shown off until the player turns it on "
        "(ENH-OPTIN)",
        field("gpu_class", preset.light ? "light" : "full"),
        field("enhancements", enh::settings::enhancement_summary(preset.levels, enh::settings::ENHANCEMENT_TABLE)));
    // When the preset turns something on, the levels are parked in enh_optin_set and the active
    // levels are emptied until the player answers. In safe mode, or when the preset turns nothing
    // on, there is no question to ask and the levels apply at once.
    if (enh::settings::any_enhancement_on(preset.levels) && !guard::SAFE_MODE.load()) {
      fe.enh_optin_pending = true;
      fe.enh_optin_set = preset.levels;
      app.enhancements = {};
    } else {
      app.enhancements = preset.levels;
    }
  }
  // While the question is pending the settings receive the parked set, which then differs from the
  // emptied levels in app.enhancements.
  enh::settings::set_enhancement_levels(fe.enh_optin_pending ? fe.enh_optin_set : app.enhancements);
}

// Where a command-line race's levels came from, for its log line.
std::string_view levels_source() {
  // The environment is tested first and so wins the label. FIRST_RUN can still be read here
  // because the command-line path does not go through first_run_choice, which would have cleared
  // it.
  if (enh::settings::LEVELS_FROM_ENV.load()) return "KVQ_ENH";
  if (enh::settings::FIRST_RUN.load()) return "defaults (no enhancements.json)";
  return "enhancements.json";
}

// Every row that is on, as id=level in table order ("none" when none is).
std::string rows_handed(const enh::settings::EnhancementLevels& levels) {
  // Levels 2, 0 and 1 for rows with the ids a, b and c give "a=2,c=1". The level array is indexed
  // by table position, so both have to keep the same order.
  std::string out;
  for (std::size_t i = 0; i < enh::settings::ENHANCEMENT_TABLE.size(); ++i) {
    if (levels.level[i] == 0) continue;
    if (!out.empty()) out += ',';
    out += enh::settings::ENHANCEMENT_TABLE[i].id;
    out += '=';
    out += std::to_string(levels.level[i]);
  }
  return out.empty() ? "none" : out;
}

bool movies_wanted(const state::AppState& app, bool intro) {
  // A run without focus skips the movies unless the intro was asked for explicitly. The line below
  // limits them to a front end start that names a screen.
  if (main::NO_FOCUS.load() && !main::PLAY_INTRO.load()) return false;
  return app.race_setup.has_value() && app.fe_start_screen.has_value() && intro && !app.fe.skip_start_movies;
}

void load_font(state::AppState& app) {
  // The old font goes first, so every early return below leaves the front end without a font
  // instead of with an outdated one. Those returns are silent.
  app.fe.fe_font.reset();
  if (!app.front) return;
  const kvq_assets::GameDataRoot root{app.game_data_root};
  const auto art = kvq_formats::files::find_file_nocase(kvq_assets::fe_data_dir(root), "Art");
  if (!art) return;
  const auto path = kvq_formats::files::find_file_nocase(*art, "Univers14b.ffn");
  if (!path) return;
  const auto bytes = kvq_formats::files::read_file(*path, kMaxFontBytes);
  if (!bytes) return;
  auto font = kvq_formats::fnt::parse_fntf_font(*bytes);
  if (!font) return;
  fe_screens::FeUpload upload(app.front);
  // The text menu below receives its own shared copy of this font, so a later reset of fe_font
  // does not take the menu's font away.
  app.fe.fe_font = kvq_game::text::load_fe_font(upload, std::move(*font));
  // The text game-mode menu draws with the menus' own font.
  if (app.race_setup)
    app.race_setup->menu_font =
        race_setup::MenuFont{"Univers14b.ffn", std::make_shared<const kvq_game::text::FeFont>(*app.fe.fe_font)};
}

void show_loading_screen(state::AppState& app, fr::RendererFront& front) {
  const kvq_assets::GameDataRoot root{app.game_data_root};
  auto art = kvq_game::loading::load_fe_loading_screen(front, root);
  // 4:3 is used when no tile was loaded. Otherwise the first tile decides, with its height raised
  // to at least 1 so that an empty tile cannot cause a division by zero.
  float aspect = 4.0f / 3.0f;
  if (!art.tiles.empty()) {
    const auto& t = art.tiles.front();
    aspect = t.width / std::max(t.height, 1.0f);
  }
  auto scene = kvq_renderer::scene::default_scene();
  scene.sprites = kvq_game::loading::tiled_screen_sprites(art.tiles, aspect);
  if (auto error = kvq_renderer::submit_frame(front, scene, kvq_renderer::camera::Camera{}))
    KVQ_ERROR("start-up loading screen render failed", field("error", error->full_message()));
  // Without the switch the art serves this one frame and is released on return.
  if (enh::ensure_env_switches().text(enh::Switch::kvq_fe_loadscrn)) app.fe.loading_screen = std::move(art);
}

void start_screen(state::AppState& app, std::string_view name) {
  auto& fe = app.fe;
  auto loaded = fe_screens::set_background_screen(app, name);
  // On failure the function returns before it changes the current screen, its name or the
  // navigation stack.
  if (!loaded) {
    KVQ_ERROR("layout unavailable", field("error", loaded.error().full_message()), field("name", name));
    return;
  }
  fe.fe_screen = std::move(*loaded);
  fe.fe_screen->player_code_flags = fe.player_code_flags;
  fe.fe_screen->widget_value = fe.widget_value;
  fe.fe_screen_name = std::string(name);
  fe.nav_stack = {};
  layout::nav::nav_stack_step(fe.nav_stack, name, 0, true);  // one level
  // The name entry lies on top of the game setup screen, so that screen is loaded as well and
  // pushed beneath it, and the navigation stack is rebuilt with gamesetup at level 0 and
  // selectname at level 1. If gamesetup cannot be loaded, the single level built above stays.
  if (name.size() == 10 && equals_ascii_nocase(name, "selectname")) {
    auto below = fe_screens::set_background_screen(app, "gamesetup");
    if (below) {
      layout::pointer::set_screen_pointer(*below, std::nullopt);
      fe.layout_stack.push_back({"gamesetup", std::move(*below)});
      fe.nav_stack = {};
      layout::nav::nav_stack_step(fe.nav_stack, "gamesetup", 0, true);
      layout::nav::nav_stack_step(fe.nav_stack, "selectname", 1, true);
    }
  }
}

void playgame_at_start(state::AppState& app, ActiveLoop& loop, std::uint8_t type) {
  auto& fe = app.fe;
  fe.fe_game_type = type;
  if (type == 4 && app.career) {
    // With a career, type 4 starts the selected event and nothing else: when that fails, the
    // ordinary start in the other branch is not tried.
    if (fe.services->start_selected_career_event(app, &loop)) return;
  } else if (fe.services->playgame_start(app)) {
    fe.services->prepare_fe_race(app);
    fe.services->start_race_from_fe(app, &loop);
  }
  // Whether a race is present decides success here, since the ordinary start above gives no result
  // to test. What follows handles a refused start.
  if (loop_state::race_present(app)) return;
  if (app.career) {
    if (const auto dialog = app.career->pending_dialog()) KVQ_INFO("front end: PLAYGAME refused", field("dialog", *dialog));
  }
  if (fe.exit_request) fe_flow::request_exit(app, &loop);
}

// KVQ_FE_KEYS, token by token, empty ones included.
void run_key_script(state::AppState& app, ActiveLoop& loop, const enh::EnvSwitches& switches) {
  const auto keys = switches.text(enh::Switch::kvq_fe_keys);
  if (!keys) return;
  std::string_view rest = *keys;
  // Each pass cuts one token at the next comma, and the last pass finds none and takes the rest.
  // The script "a, b," therefore makes three steps: "a", "b" and an empty token.
  while (true) {
    const std::size_t comma = rest.find(',');
    std::string_view token = rest.substr(0, comma);
    while (!token.empty() && (token.front() == ' ' || token.front() == '\t')) token.remove_prefix(1);
    while (!token.empty() && (token.back() == ' ' || token.back() == '\t')) token.remove_suffix(1);
    app.fe.services->fe_screen_step(app, token, &loop);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
}

}  // namespace

void run_fe_playgame(state::AppState& app, ActiveLoop& loop, std::uint8_t type) { playgame_at_start(app, loop, type); }

// Only a missing entry or exactly "0" allows the movies; an empty text, "1" or "00" forbids them.
bool intro_allowed(std::optional<std::string_view> nointromovies) { return !nointromovies || *nointromovies == "0"; }

std::optional<std::uint8_t> playgame_type(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  // std::from_chars accepts no plus sign, so one is removed here: "+4" gives 4, while "++4" is
  // still refused.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  unsigned v = 0;
  const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The whole text must be a number from 0 to 255. "12x" stops before the end and "256" is too
  // large, so both give nothing, as does a negative number.
  if (ec != std::errc() || p != text.data() + text.size() || v > 255) return std::nullopt;
  return static_cast<std::uint8_t>(v);
}

std::pair<float, float> fe_view(std::uint32_t width, std::uint32_t height) {
  // A size of zero counts as 1, so a window without an area gives a finite aspect: 0 x 0 gives
  // 1.0, and 1280 x 960 gives about 1.33.
  const float aspect = static_cast<float>(std::max<std::uint32_t>(width, 1)) /
                       static_cast<float>(std::max<std::uint32_t>(height, 1));
  return {aspect, events::fov_degrees_for_aspect(aspect)};
}

// The host may be null only when the window and the renderer are already there. If they have to be
// opened, a null host ends the loop with an error.
void run_fe_sequence(state::AppState& app, ActiveLoop& loop, FeStartHost* host) {
  auto& fe = app.fe;
  auto& wl = app.window_loop;
  const auto& switches = enh::ensure_env_switches();
  std::optional<fr::RendererFront> front;
  // 1. The movies hand their window and renderer back through the front slot.
  if (app.front && wl.window) {
    front = std::move(app.front);
    // Moving out of an optional leaves it engaged, so the reset is what marks the slot as empty.
    app.front.reset();
  } else {
    // 2.
    if (!host) {
      loop.exit_with_error(kvq_base::Error("a start without its window loop opens no window").context("window"));
      return;
    }
    auto opened = host->open_window(app, loop);
    if (!opened) {
      KVQ_ERROR("the front end cannot start", field("error", opened.error().full_message()));
      loop.exit_with_error(std::move(opened).error());
      return;
    }
    wl.window = std::move(opened->first);
    front = std::move(opened->second);
    // 3. The opt-in is shown by the menus. A race of the command line hands
    // the renderer every row its settings give; a cheaper run asks for it
    // through KVQ_ENH.
    if (app.race_setup) {
      first_run_choice(app);
    } else {
      KVQ_INFO("command-line race: enhancement rows handed to the renderer", field("source", levels_source()),
               field("rows", rows_handed(app.enhancements)));
    }
    // This has to follow first_run_choice, which can replace or empty app.enhancements.
    fr::set_enhancement_levels(*front, app.enhancements.level);
    // A still is drawn with the exact pipeline sets of its rows, never with
    // a stand-in while one is built.
    if (app.options.screenshot || !glue::scripted::env_shot_tick_list().empty()) {
      fr::push_command(*front, fr::PipelineSetSwitch{1});
    }
    // The loads follow the player's own levels.
    enhancements::set_load_levels(*front, app.enhancements);
    // 4.
    const bool intro = intro_allowed(kvq_formats::fetxt::fetxt_get(app.fe_text, "nointromovies"));
    if (movies_wanted(app, intro)) {
      if (auto error = host->start_fe_sound(app)) frame::warn_audio_disabled(*error);
      // The renderer moves into the movie here, so the sequence stops and the remaining steps wait
      // for another call. That call finds the window and renderer in their slots and takes the
      // first branch, which skips the opening and the first-run choice.
      wl.movie = intro_run::list_startup_movies(events::loop_movie_window(wl.window), std::move(*front),
                                                kvq_assets::GameDataRoot{app.game_data_root});
      return;
    }
  }
  // 5.
  if (!app.race_setup) {
    if (host) host->launch_race(app, loop, std::move(*front));
    return;
  }
  fe.layout_env = layout_env();
  fe.popup_cache.clear();
  // load_font returns at once without app.front, and the loading screen dereferences it, so the
  // renderer must be back in its slot before either runs.
  app.front = std::move(front);
  // 6.
  load_font(app);
  // A copy keeps the name stable for the tests further down, whatever the calls in between do to
  // the app.
  const std::optional<std::string> name = app.fe_start_screen;
  if (name) {
    // 8.
    if (intro_allowed(kvq_formats::fetxt::fetxt_get(app.fe_text, "nointromovies"))) show_loading_screen(app, *app.front);
    // 9.
    std::string error;
    fe_screens::load_bottom_bar(app, error);
    // 10-12.
    start_screen(app, *name);
  }
  // 13.
  if (fe.fe_screen) fe_screens::give_fe_pads(app, *fe.fe_screen, fe.selected_controller);
  // 14.
  const auto size = wl.window->inner_size();
  const auto [aspect, fov] = fe_view(size.width, size.height);
  events::view_aspect.store(aspect);
  events::view_fov_degrees.store(fov);
  // 15.
  app.window = wl.window;
  // Both times come from one clock reading, so the first difference between them is zero.
  fe.fe_start_time = fe.fe_frame_time = std::chrono::steady_clock::now();
  fe.started = true;
  // The menus' first frame: a window that is never exposed (SDL's dummy
  // driver) would otherwise wait for an event for ever.
  wl.window->request_redraw();
  if (!name) {
    // The text game-mode menu stands in for the screens: the script's pad
    // tokens reach it.
    if (app.debug_menu) run_key_script(app, loop, switches);
    return;
  }
  // 16.
  if (glue::scripted::is_network_mode_word(*name)) {
    auto browser = netplay::lobby::open_lan_browser(app.player_name);
    if (!browser) {
      KVQ_WARN("cannot open a browsing socket", field("error", browser.error().message()));
    } else {
      fe.lan_browser.emplace(std::move(*browser));
      // The word "local" in any letter case turns these updates off; the other network words leave
      // them on.
      fe.lan_positional_updates = !equals_ascii_nocase(*name, "local");
    }
  }
  // 17.
  if (fe.fe_screen) {
    fe.services->sync_event_type_choice(app);
    fe_screens::init_screen_rows(app);
    fe.services->start_screen_music(app);
    // The callbacks can forbid the entry popup. They can also change the screen, which is why
    // fe_screen is tested again before the popup opens.
    const bool popup_allowed = fe.services->run_screen_callback_list(app);
    fe_flow::refresh_screen_buttons(app);
    if (popup_allowed && fe.fe_screen) {
      if (const auto popup = fe_screens::screen_entry_popup(app)) fe_flow::open_fe_screen(app, *popup, 1, true);
    }
  }
  // 18.
  if (name->size() == 9 && equals_ascii_nocase(*name, "gamesetup")) {
    // The career starts over before the name entry opens on top of the setup screen. The pointer
    // is then set both in the front end and in the new screen so that the two agree.
    if (app.career) app.career->reset_to_new_career();
    fe_flow::open_fe_screen(app, "selectname", 1, true);
    fe.fe_pointer = std::pair{320.0f, 394.0f};
    if (fe.fe_screen) layout::pointer::set_screen_pointer(*fe.fe_screen, layout::pointer::Point{320.0f, 394.0f});
  }
  // 19.
  if (fe.fe_screen) {
    // 20.
    run_key_script(app, loop, switches);
    // A script's PLAYGAME may have started the race: its screen is gone.
    const bool racing = loop_state::race_present(app);
    // 21.
    if (const auto playgame = switches.text(enh::Switch::kvq_fe_playgame); playgame && !racing) {
      // A text that is not a valid type is ignored, and the start screen simply stays.
      if (const auto type = playgame_type(*playgame)) {
        run_fe_playgame(app, loop, *type);
        // A started race or a closing loop ends the sequence here, so the paint and screenshot
        // steps below do not run. A refused start goes on with the menus.
        if (loop_state::race_present(app) || loop.exiting()) return;
      }
    }
    // 22.
    if (fe.fe_screen && !racing) {
      for (const auto& [cls, count] : fe.fe_screen->undrawn_classes)
        KVQ_INFO("layout widget placed by code, not drawn", field("class", cls), field("count", count));
      for (const auto& bound : layout::busy::collect_bound_elements(*fe.fe_screen))
        KVQ_INFO("unbound widget source", field("class", bound.class_name), field("source", bound.source));
    }
  }
  // 23.
  if (fe.paint_once) {
    // Cleared before painting, so the single paint with its exit request is not repeated by a
    // later call.
    fe.paint_once = false;
    fe.services->paint_fe_widgets(app);
    fe_flow::request_exit(app, &loop);
  }
  // 24. The screenshot and sequence runs.
  glue::fe_seq::run_screenshot(app, loop);
}

}  // namespace open_driftmoor::app::session
