/*
 * Runs the in-race panel: gathers frame and GPU numbers, builds the texts of the enhancement rows,
 * applies changes to them and hands the result on for drawing, along with a notice if there is
 * one. race_panel_pass does the work of a frame and calls refresh_panel_stats when new numbers are
 * due. The panel's own state sits in app.race_panel, while the frame ring, the selected row and
 * the shown flag sit in app.frame and app.window_loop. set_race_panel_visible resets the
 * measurements when visibility changes, so numbers from an earlier showing do not mix in.
 */
#include "open_driftmoor/app/race_panel/panel.hpp"

#include <algorithm>
#include <cmath>
#include <compare>

#include <fmt/format.h>

#include "kvq_base/log.hpp"
#include "kvq_renderer/front.hpp"
#include "kvq_renderer/gpu/prof.hpp"
#include "kvq_settings/enhanced.hpp"
#include "kvq_settings/enhanced/strings.hpp"
#include "open_driftmoor/app/enhancements.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/hud/art.hpp"

namespace open_driftmoor::app::race_panel {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::race_panel");

namespace es = kvq_game::enhanced::settings;
namespace prof = kvq_renderer::gpu::prof;
using kvq_base::log::field;

constexpr std::chrono::milliseconds kPanelStatsEvery{250};

std::string panel_top_text(const std::vector<std::pair<std::string, double>>& top) {
  std::string out;
  for (const auto& [name, ms] : top) fmt::format_to(std::back_inserter(out), "{}{}={:.2f}", out.empty() ? "" : ",", name, ms);
  return out;
}

// The screen the panel lays out on: a forced size first, 640 x 480 without
// a drawing front, else the window's pixels.
std::pair<float, float> panel_screen(state::AppState& app) {
  if (const auto& f = app.window_loop.fixed_render_size)
    return {static_cast<float>(f->width), static_cast<float>(f->height)};
  if (const auto& f = app.scene_state.forced_hud_size)
    return {static_cast<float>(f->width), static_cast<float>(f->height)};
  if (!app.front || app.front->headless) return {640.0f, 480.0f};
  // The scale factor is refreshed on this path alone; under a forced size or without a drawing
  // front it keeps its last value.
  if (auto* w = loop_state::window_of(app)) app.race_panel.scale_factor = static_cast<float>(w->scale_factor());
  // A surface side of 0 counts as 1 pixel, so neither side comes out as 0.
  return {static_cast<float>(std::max(app.front->surface_width, 1u)),
          static_cast<float>(std::max(app.front->surface_height, 1u))};
}

bool panel_forced_size(const state::AppState& app) {
  return app.window_loop.fixed_render_size.has_value() || app.scene_state.forced_hud_size.has_value();
}

bool panel_may_show(const state::AppState& app) {
  return loop_state::race_present(app) && !app.window_loop.movie.has_value() && !app.fe.enh_locked;
}

void load_panel_font(state::AppState& app) {
  auto& p = app.race_panel;
  // Set before loading, so a missing font file is tried once and not on each pass. The front must
  // exist.
  p.font_tried = true;
  kvq_renderer::front::ImageLevels white;
  white.levels.push_back({255, 255, 255, 255});
  white.width = 1;
  white.height = 1;
  p.white = kvq_renderer::front::upload_image(*app.front, white);
  p.font = ::open_driftmoor::hud::art::load_hud_font(::open_driftmoor::hud::art::dash_hud_folder(app.game_data_root),
                                                    *app.front, kPanelFontFile);
  if (!p.font) KVQ_WARN("race panel: UniversC12b.ffn not found, no text");
}

void draw_panel_notice(const PanelDrawContext& ctx, Sprites& sprites, std::string_view text, float S) {
  // At S = 11 the text size Z is 15 (14.85 rounded) and the box is 24 high.
  const float Z = std::round(1.35f * S);
  const auto box = kvq_game::text::measure_text(ctx.font, text);
  // The measured width is scaled by Z over the tallest glyph's height; a height of 0 is replaced
  // by 1 to avoid dividing by zero.
  const std::uint8_t b = ctx.font.fntf.max_glyph_height;
  const float w = (box.x + box.width) * Z / (b == 0 ? 1.0f : static_cast<float>(b));
  // Half of the 1.2 Z lies on each side of the text, which matches the 0.6 Z inset below.
  const float B = 1.2f * Z + w;
  const float left = std::round((ctx.width - B) * 0.5f);
  const float top = std::round(ctx.height * 0.05f);
  emit_panel_rect(ctx, sprites, left, top, B, 1.6f * Z, {0.0f, 0.0f, 0.0f, 0.6f});
  emit_panel_text(ctx, sprites, text, std::round(left + 0.6f * Z), std::round(top + 0.3f * Z), Z,
                  {1.0f, 1.0f, 1.0f, 1.0f});
}

std::string panel_row_key(std::size_t row) { return fmt::format("Enh.{}", es::ENHANCEMENT_TABLE[row].id); }

bool panel_change_row(state::AppState& app, std::size_t row, std::int32_t step) {
  if (row >= kPanelRows) return false;
  if (app.services.front_end) return app.services.front_end->change_enhancement_row(panel_row_key(row), step);
  return enhancements::change_enhancement_row(app, panel_row_key(row), step);
}

void panel_toggle_all(state::AppState& app) {
  if (app.services.front_end) {
    app.services.front_end->toggle_all_enhancements();
  } else {
    enhancements::toggle_all_enhancements(app);
  }
}

}  // namespace

// One step of size for 48 pixels of height, held to 11 to 40: 480 gives 10 and so 11, 1080 gives
// 23, 2160 gives 45 and so 40.
float panel_font_size(float height) { return std::clamp(std::round(height / 48.0f), 11.0f, 40.0f); }

bool refresh_panel_stats(RacePanel& p, const std::deque<frame::PanelFrame>& ring, Instant now,
                         std::uint64_t race_ticks, const prof::PanelProfile& profile) {
  // Works at most four times a second; a reset stats_mark lets the next call through at once.
  if (p.stats_mark && now - *p.stats_mark < kPanelStatsEvery) return false;
  p.stats_mark = now;
  RacePanelStats n;
  // 1. The last second.
  std::size_t count = 0;
  double sum = 0.0;
  float worst = 0.0f;
  bool any_worst = false;
  for (const auto& f : ring) {
    if (now - f.at > std::chrono::seconds(1)) continue;
    ++count;
    sum += f.seconds;
    // A NaN taken as the first worst would stay there, since comparisons with it are false.
    if (std::isnan(f.seconds)) continue;
    worst = any_worst ? std::max(worst, f.seconds) : f.seconds;
    any_worst = true;
  }
  // One frame is too little for a rate, so the three numbers then keep their defaults. 90 frames
  // of 10 ms give 90 fps and an average of 10 ms.
  if (count > 1) {
    n.fps = static_cast<float>(count);
    n.avg_ms = static_cast<float>(sum / static_cast<double>(count) * 1000.0);
    if (any_worst) n.worst_ms = worst * 1000.0f;
  }
  // 2. The 1% low over the whole ring: the mean of its longest hundredth.
  if (ring.size() > 99) {
    thread_local std::vector<float> durations;
    durations.clear();
    for (const auto& f : ring) durations.push_back(f.seconds);
    // 250 frames give the 2 longest, 100 frames the single longest.
    const std::size_t g = std::max<std::size_t>(durations.size() / 100, 1);
    // strong_order ranks NaN values as well; a plain > would not be a valid ordering for
    // nth_element if one turned up.
    const auto longer = [](float a, float b) { return std::strong_order(a, b) == std::strong_ordering::greater; };
    // Brings the g longest durations to the front, in no particular order, which is enough for a
    // sum.
    std::nth_element(durations.begin(), durations.begin() + static_cast<std::ptrdiff_t>(g - 1), durations.end(),
                     longer);
    double top = 0.0;
    for (std::size_t i = 0; i < g; ++i) top += durations[i];
    const double mean = top / static_cast<double>(g);
    // A mean of 0.02 s gives 50. A mean of 0 is left out to avoid dividing by it.
    if (mean > 0.0) n.low1 = static_cast<float>(1.0 / mean);
  }
  // 3. Ticks a second, over whole seconds.
  n.tps = p.numbers.tps;
  if (!p.tick_mark) {
    p.tick_mark = std::pair{now, race_ticks};
  } else if (now - p.tick_mark->first >= std::chrono::seconds(1)) {
    const double elapsed = std::chrono::duration<double>(now - p.tick_mark->first).count();
    // A tick count below the mark gives 0 instead of wrapping; 72 ticks in 1.2 s give 60.
    const std::uint64_t ticks = race_ticks >= p.tick_mark->second ? race_ticks - p.tick_mark->second : 0;
    n.tps = static_cast<float>(static_cast<double>(ticks) / elapsed);
    p.tick_mark = std::pair{now, race_ticks};
  }
  // 4. The GPU profile's three most expensive passes.
  n.gpu_ms = profile.total_ms;
  n.draws = profile.draws;
  n.tris = profile.triangles;
  n.top_stages = profile.passes;
  // Passes of equal cost keep the profile's order.
  std::stable_sort(n.top_stages.begin(), n.top_stages.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  if (n.top_stages.size() > 3) n.top_stages.resize(3);
  p.numbers = std::move(n);
  const auto& m = p.numbers;
  KVQ_DEBUG("race panel numbers", field("fps", m.fps), field("avg_ms", m.avg_ms), field("worst_ms", m.worst_ms),
            field("low1", m.low1), field("tps", m.tps), field("gpu_ms", m.gpu_ms), field("draws", m.draws),
            field("tris", m.tris), field("top", panel_top_text(m.top_stages)));
  return true;
}

bool panel_russian(const state::AppState& app) {
  const auto& s = app.fe.fe_screen;
  return s && s->strings && kvq_game::enhanced::strings::fe_texts_are_cyrillic(*s->strings);
}

std::vector<PanelRow> race_panel_row_texts(std::span<const es::EnhancementEntry> rows, std::size_t first,
                                           const es::EnhancementLevels& levels, bool russian, bool hd_pack) {
  namespace st = kvq_game::enhanced::strings;
  const auto language = russian ? st::Language::Russian : st::Language::English;
  std::vector<PanelRow> out;
  out.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // rows may be a slice of the table, so the level is looked up by first + i, its place in the
    // whole table.
    const std::size_t k = first + i;
    const auto& e = rows[i];
    std::uint8_t level = k < es::kLevelBytes ? levels.level[k] : 0;
    // Without the HD pack this row shows level 0; the stored level is not changed.
    if (k == 37 && !hd_pack) level = 0;
    PanelRow r;
    r.name = st::encode_cp1252(russian ? e.name_ru : e.name_en);
    // A level with no matching option leaves the value empty.
    if (level < e.options.size()) r.value = st::encode_cp1252(russian ? e.options[level].ru : e.options[level].en);
    if (const auto unmet = es::find_unmet_requirement(levels, e.id))
      r.blocked = st::encode_cp1252(st::enhancement_help_text(es::INACTIVE_REASONS[unmet->record].reason,
                                                                unmet->code, language));
    out.push_back(std::move(r));
  }
  return out;
}

void build_panel_rows(const state::AppState& app, std::vector<PanelRow>& out) {
  out = race_panel_row_texts(es::ENHANCEMENT_TABLE, 0, app.enhancements, panel_russian(app), es::hd_pack_present());
}

const std::vector<PanelRow>& current_panel_rows(state::AppState& app) {
  auto& p = app.race_panel;
  // The key holds what the texts depend on besides the fixed table, so the rows are rebuilt only
  // when one of these differs. The reference returned shows new contents after a later rebuild.
  const RacePanel::RowsKey key{app.enhancements, panel_russian(app), es::hd_pack_present()};
  if (p.rows_key != key) {
    p.rows = race_panel_row_texts(es::ENHANCEMENT_TABLE, 0, key.levels, key.russian, key.hd_pack);
    p.rows_key = key;
  }
  return p.rows;
}

void set_race_panel_visible(state::AppState& app, bool visible) {
  auto& p = app.race_panel;
  // Set before the early return, so the window's flag agrees with the panel even if visibility is
  // unchanged.
  app.window_loop.race_panel_shown = visible;
  if (p.visible == visible) return;
  p.visible = visible;
  // Frames and ticks from before the switch would distort the new numbers, so the measuring starts
  // over.
  app.frame.panel_frame_ring.clear();
  app.frame.panel_last_frame.reset();
  p.stats_mark.reset();
  p.tick_mark.reset();
  p.numbers = RacePanelStats{};
  prof::set_gpu_profiling(visible);
  KVQ_INFO("race panel (D63)", field("open", visible));
}

void log_race_panel_row_change(state::AppState& app) {
  auto& watch = app.frame.panel_row_watch;
  if (!watch) return;
  // The watch is taken out before logging, so a change is logged once.
  const frame::PanelRowWatch w = std::move(*watch);
  watch.reset();
  KVQ_INFO("race panel: a row changed (D63)", field("row", w.row), field("level", w.level),
           field("step_ms", w.step_ms), field("worst_frame_ms", w.max_frame_s * 1000.0f), field("frames", w.frames));
}

void apply_race_panel_row(state::AppState& app, std::int32_t step, Instant now) {
  const std::int32_t selected = app.window_loop.race_panel_row;
  if (selected < 0 || static_cast<std::size_t>(selected) >= kPanelRows) return;
  const auto row = static_cast<std::size_t>(selected);
  // The watch of the previous change is closed first, as the new one overwrites it.
  log_race_panel_row_change(app);
  // Times the change alone with the real clock; now marks the start of the frame watch and may be
  // another moment.
  const auto t0 = std::chrono::steady_clock::now();
  panel_change_row(app, row, step);
  const auto took = std::chrono::steady_clock::now() - t0;
  frame::PanelRowWatch w;
  w.start = now;
  w.row = std::string(es::ENHANCEMENT_TABLE[row].id);
  // Read after the change, so this is the new level.
  w.level = fmt::format("{}", app.enhancements.level[row]);
  w.step_ms = static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count());
  app.frame.panel_row_watch = std::move(w);
}

void apply_race_panel_row(state::AppState& app, std::int32_t step) {
  apply_race_panel_row(app, step, std::chrono::steady_clock::now());
}

void race_panel_script_step(state::AppState& app) {
  const auto& switches = kvq_game::enhanced::ensure_env_switches();
  const auto text = switches.text(kvq_game::enhanced::Switch::kvq_race_panel);
  if (!text || !loop_state::race_present(app)) return;
  PanelScriptActions actions;
  actions.set_visible = [&app](bool v) { set_race_panel_visible(app, v); };
  actions.apply_row = [&app](std::int32_t step) { apply_race_panel_row(app, step); };
  actions.toggle_all = [&app] { panel_toggle_all(app); };
  actions.change_row = [&app](std::size_t row, std::int32_t value) { panel_change_row(app, row, value); };
  race_panel::race_panel_script_step(app.race_panel.script, text, app.race.race_tick, app.window_loop.race_panel_row,
                                     actions);
}

void race_panel_pass(state::AppState& app, Instant now) {
  auto& p = app.race_panel;
  auto& notice = app.enhancement_view.notice;
  // 1. A notice shows for 2 s, for ever under a forced size.
  if (notice && now - notice->at >= std::chrono::seconds(2) && !panel_forced_size(app)) notice.reset();
  // 2. Hidden silently where it cannot be used; the script then starts over.
  if (p.visible && !panel_may_show(app)) {
    // Done by hand and not through set_race_panel_visible, which would log the change, so
    // profiling has to be switched off here as well.
    prof::set_gpu_profiling(false);
    p.visible = false;
    app.window_loop.race_panel_shown = false;
    p.script.cursor = 0;
    p.stats_mark.reset();
  }
  if (!p.visible && !notice) return;
  // 3. The font and the white image, tried once.
  if (!p.font && !p.font_tried && app.front && !app.front->headless) load_panel_font(app);
  // 4.
  if (p.visible && (!p.stats_mark || now - *p.stats_mark >= kPanelStatsEvery))
    refresh_panel_stats(p, app.frame.panel_frame_ring, now, app.race.race_tick, prof::gpu_profile_snapshot());
  // 5, 6.
  const auto [width, height] = panel_screen(app);
  // The screen size is taken first, so the scale factor is updated even when no font could be
  // loaded.
  if (!p.font || !p.white) return;
  const PanelDrawContext ctx{*p.font, *p.white, width, height};
  const float S = panel_font_size(height);
  auto& sprites = app.scene_state.scene.sprites;
  if (notice) draw_panel_notice(ctx, sprites, kvq_game::enhanced::strings::encode_cp1252(notice->text), S);
  if (p.visible) draw_race_panel(app, ctx, sprites, S);
}

void race_panel_pass(state::AppState& app) { race_panel_pass(app, std::chrono::steady_clock::now()); }

void race_panel_script_phase(state::AppState& app) { race_panel_script_step(app); }
void race_panel_phase(state::AppState& app) { race_panel_pass(app); }

}  // namespace open_driftmoor::app::race_panel
