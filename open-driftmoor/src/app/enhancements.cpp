/*
 * Applies, toggles, steps and saves the graphics enhancement levels, and runs the actions of their
 * settings panel. Row changes and presets build a full set of levels and pass through
 * apply_choice, which ends the temporary view and saves. The view toggle calls
 * apply_enhancement_levels itself without persisting, then does its own saving. While view_on is
 * set, app.enhancements holds what is displayed and st.saved holds the player's own set, so code
 * here must pick the right one.
 */
#include "open_driftmoor/app/enhancements.hpp"

#include <charconv>

#include "kvq_assets/game_data.hpp"
#include "kvq_base/log.hpp"
#include "kvq_renderer/front.hpp"
#include "kvq_settings/enhanced/strings.hpp"
#include "kvq_ui/layout/panels.hpp"
#include "open_driftmoor/app/fe_screens.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/guard.hpp"

namespace open_driftmoor::app::enhancements {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::enhancements");

using kvq_base::log::field;
namespace es = kvq_game::enhanced::settings;

bool any_on(const EnhancementLevels& l) { return es::any_enhancement_on(l); }

// With no screen or no string table loaded the answer is false, so the notice falls back to
// English.
bool russian(const state::AppState& app) {
  const auto& s = app.fe.fe_screen;
  return s && s->strings && kvq_game::enhanced::strings::fe_texts_are_cyrillic(*s->strings);
}

// C++ remainders keep the sign of the dividend, so a negative one is lifted by n: wrap(-1, 4)
// gives 3. An empty ring gives 0 instead of dividing by zero.
std::int32_t wrap(std::int32_t v, std::int32_t n) {
  if (n <= 0) return 0;
  const std::int32_t r = v % n;
  return r < 0 ? r + n : r;
}

// Both the E34 and E37 scales: 1..4 stepped in a ring, 0 taken as 2.
std::uint8_t step_scale_of_four(std::uint8_t level, std::int32_t d) {
  // Shifted to 0..3 for the wrap and back again: level 4 with d = 1 gives 1, and level 0 with d =
  // 1 counts from 2 and gives 3.
  const std::int32_t from = level == 0 ? 2 : level;
  return static_cast<std::uint8_t>(wrap(from - 1 + d, 4) + 1);
}

void apply_choice(state::AppState& app, const EnhancementLevels& levels, const EnhancementIo& io) {
  if (app.fe.enh_locked) return;
  // Must be cleared before the apply, which would otherwise hand the old st.saved to the settings
  // instead of the new levels.
  app.enhancement_view.view_on = false;
  apply_enhancement_levels(app, levels, true, io);
}

}  // namespace

EnhancementIo EnhancementIo::process() {
  return {[](const EnhancementLevels& l, bool title_look) { es::save_enhancements(l, title_look); },
          [] { guard::end_gpu_safe_mode(); }};
}

EnhancementLevels defaults_set() {
  auto l = es::default_enhancement_levels();
  l.level[kMetalFxRow] = 0;
  l.level[kHdrRow] = 0;
  return l;
}

void set_load_levels(kvq_renderer::front::RendererFront& front, const EnhancementLevels& levels) {
  front.hd_level = es::level_of(levels, "E41");
  front.round_level = es::level_of(levels, "E42");
}

void apply_enhancement_levels(state::AppState& app, const EnhancementLevels& levels, bool persist,
                              const EnhancementIo& io) {
  auto& st = app.enhancement_view;
  // Equal levels stop here, so nothing is sent, saved or refreshed.
  if (levels == app.enhancements) return;
  app.enhancements = levels;
  st.levels_changed = true;
  // During the view the settings keep the player's set, while the renderer below gets the
  // displayed levels.
  if (es::set_enhancement_levels(st.view_on ? st.saved : levels)) app.frame.enhancements_changed = true;
  if (app.front && app.front->sent_levels != levels.level)
    kvq_renderer::front::set_enhancement_levels(*app.front, levels.level);
  if (app.front) set_load_levels(*app.front, levels);
  if (persist) {
    if (io.save) io.save(levels, false);
    if (io.end_safe_mode) io.end_safe_mode();
  }
  KVQ_INFO("enhancements changed", field("enhancements", es::enhancement_summary(levels, es::ENHANCEMENT_TABLE)),
           field("saved", persist));
  app.fe.services->refresh_fe_lists(app);
}

void toggle_all_enhancements(state::AppState& app, const EnhancementIo& io) {
  if (app.fe.enh_locked) return;
  auto& st = app.enhancement_view;
  EnhancementLevels next{};
  if (st.view_on) {
    next = st.saved;
    st.view_on = false;
  } else {
    st.view_on = true;
    // Taken before the apply below overwrites app.enhancements; the next toggle restores from it.
    st.saved = app.enhancements;
    // With something on, the view shows everything off; with nothing on, it shows the defaults.
    next = any_on(app.enhancements) ? EnhancementLevels{} : defaults_set();
  }
  const bool on = any_on(next);
  const bool ru = russian(app);
  st.notice = EnhancementNotice{on ? (ru ? "улучшения вкл" : "enhancements on") : (ru ? "улучшения выкл" : "enhancements off"),
                                std::chrono::steady_clock::now()};
  apply_enhancement_levels(app, next, false, io);
  // Levels that came from the environment, or a run in safe mode, are not written out by the
  // toggle.
  if (es::LEVELS_FROM_ENV.load() || guard::SAFE_MODE.load() || !io.save) return;
  if (st.view_on) {
    // The player's set is saved, not the displayed one; the flag is true when the view shows
    // everything off.
    io.save(st.saved, !any_on(app.enhancements));
  } else {
    io.save(app.enhancements, false);
  }
}

bool change_enhancement_row(state::AppState& app, std::string_view key, std::int32_t d, const EnhancementIo& io) {
  if (key.size() < 4 || !key.starts_with("Enh.")) return false;
  auto& st = app.enhancement_view;
  // An edit made during the view starts from the player's set, since apply_choice then ends the
  // view.
  EnhancementLevels l = st.view_on ? st.saved : app.enhancements;
  if (key == "Enh.VIEW") {
    toggle_all_enhancements(app, io);
    return true;
  }
  auto& mfx = l.level[kMetalFxRow];
  if (key == "Enh.MFXMODE") {
    // Swaps 2, 3, 4 with 5, 6, 7 and ignores d: 3 becomes 6, and 6 becomes 3 again. Levels 0 and 1
    // go to 5.
    static constexpr std::uint8_t kSwitch[8] = {5, 5, 5, 6, 7, 2, 3, 4};
    mfx = kSwitch[std::min<std::uint8_t>(mfx, 7)];
  } else if (key == "Enh.MFXSCALE") {
    if (mfx >= 5 && mfx <= 7) {
      // Levels 5..7 form their own ring: 7 with d = 1 gives 5.
      mfx = static_cast<std::uint8_t>(std::min(wrap(mfx - 5 + d, 3), 2) + 5);
    } else {
      mfx = step_scale_of_four(mfx, d);
    }
  } else if (key == "Enh.FSRSCALE") {
    const auto row = es::find_enhancement_row("E37");
    if (!row) return true;
    l.level[*row] = step_scale_of_four(l.level[*row], d);
  } else {
    const auto row = es::find_enhancement_row(key.substr(4));
    // False tells the caller the key names no row; a known row that can't change returns true.
    if (!row) return false;
    const auto& entry = es::ENHANCEMENT_TABLE[*row];
    if (entry.unavailable != 0) return true;  // held
    auto& v = l.level[*row];
    if (entry.id == "E38") {
      if (d != 1 && d != -1) return true;
      v = v == 2 ? 0 : 2;
      if (v == 2) {
        // Switching E38 on also lifts E37 from 0 to 2; a nonzero E37 level is kept.
        if (const auto fsr = es::find_enhancement_row("E37"); fsr && l.level[*fsr] == 0) l.level[*fsr] = 2;
      }
    } else if (entry.id == "E33") {
      if (!app.front || !app.front->edr_available) return true;
      v = static_cast<std::uint8_t>(wrap(v + d, 2));
    } else {
      v = static_cast<std::uint8_t>(wrap(v + d, static_cast<std::int32_t>(entry.options.size())));
    }
  }
  apply_choice(app, l, io);
  return true;
}

// "+3" gives "enhancements3", while 0 and 1 both give plain "enhancements". Empty text, trailing
// characters and numbers too large for 64 bits give nullopt.
std::optional<std::string> panel_page_layout(std::string_view number) {
  if (!number.empty() && number.front() == '+') number.remove_prefix(1);
  if (number.empty()) return std::nullopt;
  std::uint64_t page = 0;
  const auto [p, ec] = std::from_chars(number.data(), number.data() + number.size(), page);
  if (ec != std::errc() || p != number.data() + number.size()) return std::nullopt;
  return page <= 1 ? std::string("enhancements") : "enhancements" + std::to_string(page);
}

void run_enhancement_panel_action(state::AppState& app, std::string_view action, const EnhancementIo& io) {
  if (action == "ENHORIGINAL") return apply_choice(app, EnhancementLevels{}, io);
  if (action == "ENHDEFAULTS") return apply_choice(app, defaults_set(), io);
  if (action == "ENHLITE") {
    auto l = es::light_preset_levels();
    l.level[kMetalFxRow] = 0;
    l.level[kHdrRow] = 0;
    return apply_choice(app, l, io);
  }
  if (!action.starts_with("ENHPAGE")) return;
  const auto layout = panel_page_layout(action.substr(7));
  if (!layout) return;
  if (app.fe.fe_screen && app.front) {
    fe_screens::FeUpload upload(app.front);
    kvq_game::layout::panels::load_named_panel(upload, kvq_assets::GameDataRoot{app.game_data_root},
                                               *app.fe.fe_screen, "ID_ENHPANEL", *layout, app.fe.layout_env);
  }
  // Runs even when no panel could be loaded above, but not for a page number that failed to parse.
  fe_screens::init_screen_rows(app);
}

}  // namespace open_driftmoor::app::enhancements
