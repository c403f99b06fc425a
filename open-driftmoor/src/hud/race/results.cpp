/*
 * Draws what the player sees after a race: a place splash, then a box that grows open, shows one
 * page of results and shrinks again when closing. draw_result_overlay rebuilds the page list on
 * each draw, takes the page at the current index, gets the box height from step_result_box and
 * fills the rows and texts for that page's box. Row and text scratch lives in app.hud_pass.panels
 * and is refilled as needed. The overlay counters and the page timer in race.end carry the
 * animation from one draw to the next, so each call moves the box one step.
 */
#include "open_driftmoor/hud/race/results.hpp"

#include <algorithm>
#include <cmath>
#include <variant>

#include <fmt/format.h>

#include "kvq_formats/fe_strings.hpp"
#include "kvq_race/race/random.hpp"
#include "open_driftmoor/app/camera.hpp"
#include "open_driftmoor/app/race_end/race_end.hpp"
#include "open_driftmoor/app/results/pages.hpp"
#include "open_driftmoor/app/results/records.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/hud/race/boxes.hpp"
#include "open_driftmoor/hud/race/opponents.hpp"
#include "open_driftmoor/hud/race/tables.hpp"

namespace open_driftmoor::hud::race {
namespace {

namespace res = app::results;

// Full height of the box. Steps that must wait until the box has finished opening test against it,
// and art.box_height is put back to it after each page.
constexpr float kOpen = 325.0f;

bool tournament_column(const app::state::AppState& app) {
  return app.services.career && res::current_tournament_record(app).has_value();
}

// The first match wins: an explicit type from race_game_type, then knockout, then a career
// tournament, then goals. A knockout race inside a tournament therefore gives 1, not 2. The value
// picks the summary title, where 0 and 9 lead to the same text.
std::uint8_t game_type(const app::state::AppState& app) {
  if (const auto g = res::race_game_type(app)) return *g;
  if (app.race.settings.knockout) return 1;
  if (app.services.career) {
    if (const auto view = app.services.career->career(); view && view->tournament_state) return 2;
  }
  if (app.hud_pass.goals) return 9;
  return 0;
}

// Stricter than the tournament test in game_type, since mission_marker must also be 0. A true
// result keeps the place splash from being drawn ahead of the first page.
bool tournament_round(const app::state::AppState& app) {
  if (!app.services.career) return false;
  const auto view = app.services.career->career();
  return view && view->tournament_state && view->mission_marker == 0;
}

// Runs at most once per raised record_cheered mark, and not before the box is fully open or once
// it is closing.
void records_speech(app::state::AppState& app, OverlayPage& overlay, float height) {
  if (height < kOpen || overlay.closing == 1 || overlay.record_cheered != 0) return;
  // Marked before the sound checks below, so a missing device or speech player ends the attempt
  // instead of repeating the draw from the generator on each frame.
  overlay.record_cheered = 1;
  // The pick is made whatever the sound device, from the frame's generator:
  // neither changes the race's draws.
  const std::uint32_t r = kvq_game::race::game_random(app.scene_state.frame_rng);
  if (!app.race.end.records_speech) return;
  auto& sound = *app.services.sound;
  if (!sound.has_audio_output() || !sound.has_speech_player()) return;
  constexpr bool kFirstFlag = false;  // the record result's first flag: no source yet
  sound.say_speech_id(kFirstFlag ? 113 + r % 12 : 125 + r % 5);
}

// The tournament's standings with this race filed; false when the career
// gives none (the summary is drawn in their place).
bool standings_page(app::state::AppState& app, geometry::Sprites& sprites, float aspect, bool open,
                    std::span<const std::string_view> labels) {
  auto& panels = app.hud_pass.panels;
  const auto record = res::current_tournament_record(app);
  // Each failing exit comes before the panel scratch is touched, which lets the caller fall back
  // to the summary in the same draw.
  if (!record || !app.services.career || !app.hud_art) return false;
  const auto summary = res::race_result_summary(app);
  const auto page = app.services.career->tournament_hud_page(record->entry, record->event, summary.order,
                                                             summary.finish_times,
                                                             app::race_end::cars_within_damage_limit(app),
                                                             std::max<std::size_t>(summary.order.size(), 1));
  if (!page) return false;
  const auto& race = app.race;
  const std::size_t n = std::min(page->standings.size(), kTableRows);
  // Cells and texts get their final size before the loop. Growing them inside it could move
  // elements that earlier rows already refer to.
  panels.standings_cells.resize(n);
  panels.standings_texts.resize(n);
  panels.standings_rows.clear();
  std::optional<std::uint64_t> own;
  for (std::size_t i = 0; i < n; ++i) {
    const auto& e = page->standings[i];
    auto& text = panels.standings_texts[i];
    // The first text holds either a time or points, depending on how the tournament ranks its
    // drivers.
    if (page->ranked_by_time) time_cell_text(e.time, text[0]);
    else text[0] = fmt::format("{}", e.points);
    text[1] = fmt::format("{}", e.money);
    std::string_view name;
    // Driver 0 is the player and opponents count from 1, so driver 3 reads opponent_names[2]. A
    // number past the list leaves the name empty, and own stays unset if the player is not among
    // the rows kept.
    if (e.driver == 0) {
      name = race.driver_name;
      own = i;
    } else if (e.driver - 1 < race.opponent_names.size()) {
      name = race.opponent_names[e.driver - 1];
    }
    panels.standings_cells[i] = {TableCell{i < labels.size() ? labels[i] : std::string_view{}, {}},
                                 TableCell{first_name_characters(name, 15), {}}, TableCell{text[0], {}},
                                 TableCell{text[1], {}}};
    panels.standings_rows.push_back(panels.standings_cells[i]);
  }
  panels.standings_details.clear();
  for (const auto& e : page->earnings) panels.standings_details.push_back({e.number, e.prize, e.bonus});
  EventPage p;
  p.rows = panels.standings_rows;
  p.highlight = own;
  p.panel = open;
  p.heading_texts = {hud_text_string(app, 18111), hud_text_string(app, page->final ? 18162 : 18127),
                     hud_text_string(app, 18161)};
  p.detail_labels = {hud_text_string(app, 18165), hud_text_string(app, 18166), hud_text_string(app, 18167),
                     hud_text_string(app, 18168)};
  p.highlighted = EventRow{panels.standings_details, page->rank_prize, page->player_earned};
  // Without a replay pointer p.mouse keeps its default.
  if (const auto& mouse = app.replay_state.replay_pointer) p.mouse = std::array<float, 2>{mouse->x, mouse->y};
  const HudBoxTexts texts{{}, hud_text_string(app, 18132), hud_text_string(app, 18100), hud_text_string(app, 18101)};
  draw_event_results_box(*app.hud_art, sprites, aspect, texts, p);
  return true;
}

}  // namespace

// An id without a text gives an empty view, so callers can pass the result straight on without a
// check.
std::string_view hud_text_string(const app::state::AppState& app, std::uint32_t id) {
  return kvq_formats::fe_strings::hud_text_by_id(app.prepared.config.texts, id).value_or(std::string_view{});
}

// Each entry k of order is a car number: 0 is the player, and k - 1 indexes the opponent lists,
// while records is indexed by k itself. For k = 3 the name is opponent_names[2] and the times come
// from records[3].
void result_name_rows(std::span<const std::uint64_t> order, const app::state::AppState& app,
                      std::span<const res::RaceEndRecord> records, std::vector<ResultRow>& out) {
  const auto& race = app.race;
  // The caller keeps out between draws, so old rows survive the resize. That is why the loop
  // clears or resets each field it has no value for.
  out.resize(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    const std::uint64_t k = order[i];
    ResultRow& row = out[i];
    if (k == 0) {
      row.name.assign(race.driver_name);
      row.detail = app::race_end::player_car_name(app);
      const auto& p = race.settings.race.paint;
      row.detail_colour = geometry::rgba_bytes(p[0], p[1], p[2], 255);
    } else {
      const std::size_t car = k - 1;
      row.name.assign(car < race.opponent_names.size() ? std::string_view(race.opponent_names[car]) : std::string_view{});
      // The label is preferred, then the name in the car's specs, and an empty text when neither
      // list reaches this car.
      if (car < race.opponent_labels.size()) row.detail.assign(race.opponent_labels[car]);
      else if (car < race.opponent_cars.size()) row.detail.assign(race.opponent_cars[car].specs.name);
      else row.detail.clear();
      row.detail_colour = car_colour(race.opponent_colours, car);
    }
    row.detail.assign(first_name_characters(row.detail, 15));
    const res::RaceEndRecord* r = k < records.size() ? &records[k] : nullptr;
    // A car without a record gets a lap time of 0. A finish time of 0 counts as not finished, so
    // time_b is left unset rather than shown as zero.
    row.time_a = r ? r->best_lap : 0;
    if (r && r->finish_time != 0) row.time_b = r->finish_time;
    else row.time_b.reset();
  }
}

// Advances the box by one step per call and returns the height to draw. Opening and closing each
// have a counter, and closing has the last word on the height.
BoxStep step_result_box(OverlayPage& o, bool set_up) {
  BoxStep s;
  if (set_up) {
    o.open_frames += 1;
    // The counter rises first, so the set-up draws give 170, 235, 300 and then 325, where 365 is
    // capped.
    s.height = static_cast<float>(std::min<std::uint64_t>((std::uint64_t{o.open_frames} + 1) * 65 + 40, 325));
  } else {
    // A page not yet set up restarts both counters. Its height of 105 is what the opening formula
    // gives for zero frames, (0 + 1) * 65 + 40.
    o.open_frames = 0;
    o.close_frames = 0;
    s.height = 105.0f;
  }
  if (o.closing == 1) {
    o.close_frames += 1;
    // Signed arithmetic lets the value pass below zero before the floor of 40 applies. Heights run
    // 260, 195, 130, 65 and then 40, so closed becomes true on the fifth closing step.
    s.height = static_cast<float>(std::max<std::int64_t>(325 - std::int64_t{o.close_frames} * 65, 40));
    s.closed = s.height <= 40.0f;
  }
  return s;
}

std::uint32_t summary_title(std::uint8_t g) { return g == 1 ? 18175 : g == 2 ? 18169 : 18129; }

// Returns true on a draw where the box has shrunk closed. False covers everything else: no result,
// a splash, or a box still opening, open or shrinking.
bool draw_result_overlay(app::state::AppState& app, geometry::Sprites& sprites, const PanelFrame& frame,
                         app::hud_pass::Hover& hover) {
  auto& end = app.race.end;
  auto& panels = app.hud_pass.panels;
  if (!app.hud_art || !end.result) return false;
  auto& art = *app.hud_art;
  res::race_result_pages(app, panels.pages);
  if (panels.pages.empty()) return false;
  const auto& stored = *end.result;
  result_name_rows(stored.order, app, stored.records, panels.result_rows);
  const auto own_it = std::find(stored.order.begin(), stored.order.end(), std::uint64_t{0});
  // If the player is not in the order, row 0 is highlighted.
  const std::uint64_t own_row = own_it == stored.order.end() ? 0 : static_cast<std::uint64_t>(own_it - stored.order.begin());
  const bool linear = app::camera::track_is_linear(app);
  const bool column = tournament_column(app);
  const std::uint8_t index = end.pages.index;
  if (index >= panels.pages.size()) return false;
  // This refers into panels.pages, so that list must not be rebuilt during the rest of the draw.
  const res::ResultPage& page = panels.pages[index];
  const float aspect = frame.aspect;
  auto& overlay = panels.overlay;
  auto& timer = end.page_timer;
  // The page-shown mark is the overlay's "set up"; the timer remembers the
  // page it was set up for and when.
  const bool set_up = end.pages.shown == 1 && timer.set == 1 && timer.index == index;
  // Both calls are guarded by !set_up, so armed_tick keeps the moment the page was first drawn and
  // does not move on later draws.
  const auto arm = [&] {
    end.pages.shown = 1;
    timer.armed = 1;
    timer.armed_tick = app.race.race_tick;
    timer.set = 1;
    timer.index = index;
  };

  // The place splash before the first page.
  const std::uint64_t finish = app.race.player_car && app.race.player_car->progress
                                   ? app.race.player_car->progress->slice_changed_tick
                                   : app.race.race_tick;
  // The ticks are unsigned, so the comparison keeps a finish later than the current tick from
  // wrapping to a huge value.
  const std::uint64_t since_finish = app.race.race_tick > finish ? app.race.race_tick - finish : 0;
  // No record, or a place of 0, becomes 8, which lies outside the places that earn a splash.
  const std::uint64_t place = stored.records.empty() || stored.records[0].place == 0 ? 8 : stored.records[0].place;
  const bool knockout = app.race.settings.knockout;
  // The splash lasts through tick 192 after the finish, for the winner of a knockout or the first
  // three otherwise. It returns without arming the page, so the box starts opening from its first
  // step afterwards.
  if (!app.hud_pass.goals && !tournament_round(app) && since_finish <= 192 && std::holds_alternative<res::Summary>(page) &&
      (knockout ? place == 1 : place >= 1 && place <= 3)) {
    draw_place_splash(art, sprites, aspect, place, since_finish, false);
    return false;
  }
  // This page consists of the splash alone. It is timed from the start of the pages, and the box
  // counters are not stepped.
  if (const auto* tp = std::get_if<res::TournamentPlace>(&page)) {
    if (!set_up) arm();
    const std::uint64_t since = app.race.race_tick > end.pages.start_tick ? app.race.race_tick - end.pages.start_tick : 0;
    draw_place_splash(art, sprites, aspect, tp->place, since, true);
    return false;
  }

  // set_up was read before arm runs, so a page's first draw resets the counters and gets height
  // 105. Changing the index has the same effect, because the timer still names the old page.
  const BoxStep box = step_result_box(overlay, set_up);
  if (!set_up) arm();
  art.box_height = box.height;
  art.box_clock = frame.now;
  // Carries the page's age over to the frame clock. With race_tick 1000, armed_tick 940 and now
  // 5000, the age is 60 and the start is 4940; both subtractions stop at 0.
  const std::uint64_t since_start = app.race.race_tick > timer.armed_tick ? app.race.race_tick - timer.armed_tick : 0;
  art.box_clock_start = frame.now > since_start ? frame.now - since_start : 0;
  // Drops to 0 as soon as closing begins, not when the box has finished shrinking.
  overlay.overlay_open = overlay.closing != 1 ? 1 : 0;
  overlay.overlay_page = index;

  static constexpr std::array<std::uint32_t, 8> kLabels{18116, 18117, 18118, 18119, 18120, 18121, 18122, 18123};
  std::array<std::string_view, 8> labels{};
  for (std::size_t i = 0; i < labels.size(); ++i) labels[i] = hud_text_string(app, kLabels[i]);
  // Shared by the default page and by the two pages that fall back to it. Each width set has one
  // entry more than the headings: a linear track without the tournament column has three headings
  // and four widths.
  const auto summary = [&] {
    static constexpr std::array<float, 4> kLinear{30, 90, 140, 80};
    static constexpr std::array<float, 5> kLaps{30, 90, 140, 100, 80};
    static constexpr std::array<float, 5> kLinearT{30, 90, 140, 80, 60};
    static constexpr std::array<float, 6> kLapsT{30, 90, 140, 100, 80, 60};
    std::array<std::string_view, 5> heads{};
    std::size_t h = 0;
    heads[h++] = hud_text_string(app, 18111);
    heads[h++] = hud_text_string(app, 18112);
    if (!linear) heads[h++] = hud_text_string(app, 18113);
    heads[h++] = hud_text_string(app, 18114);
    if (column) heads[h++] = hud_text_string(app, 18115);
    std::span<const float> widths = linear ? (column ? std::span<const float>(kLinearT) : std::span<const float>(kLinear))
                                           : (column ? std::span<const float>(kLapsT) : std::span<const float>(kLaps));
    StandingsBox s;
    s.rows = panels.result_rows;
    s.labels = labels;
    s.highlighted_row = own_row;
    s.time_a_shown = !linear;
    s.points_shown = column;
    s.widths = widths;
    // Only the first h headings are filled, so the unused tail is cut off here.
    s.heading_texts = std::span<const std::string_view>(heads.data(), h);
    const HudBoxTexts texts{hud_text_string(app, summary_title(game_type(app))), hud_text_string(app, 18130),
                            hud_text_string(app, 18100), hud_text_string(app, 18101)};
    draw_standings_box(art, sprites, aspect, texts, s, panels.table_scratch);
  };
  // The case numbers are positions in the ResultPage variant. Reordering its alternatives would
  // send pages to the wrong case, and std::get below would throw if case 4 were no longer Notice.
  switch (page.index()) {
    case 4: {
      const HudBoxTexts texts{{}, hud_text_string(app, 18157), hud_text_string(app, 18100), hud_text_string(app, 18101)};
      draw_notice_box(art, sprites, aspect, texts, hud_text_string(app, std::get<res::Notice>(page).text_id));
      break;
    }
    case 5: {
      if (!end.records_page) {
        summary();
        break;
      }
      const auto& rp = *end.records_page;
      // Rows stop at the shorter of names and times. A shorter list of cars only leaves its cell
      // blank.
      const std::size_t n = std::min(rp.names.size(), rp.times.size());
      panels.record_cells.resize(n);
      panels.record_texts.resize(n);
      panels.record_rows.clear();
      for (std::size_t i = 0; i < n; ++i) {
        auto& text = panels.record_texts[i];
        // A negative time is raised to 0 before the cast, which would otherwise turn it into a
        // huge unsigned value.
        time_cell_text(static_cast<std::uint64_t>(std::max(rp.times[i], 0)), text[0]);
        panels.record_cells[i] = {TableCell{i < labels.size() ? labels[i] : std::string_view{}, {}},
                                  TableCell{first_name_characters(rp.names[i], 31), {}},
                                  TableCell{i < rp.cars.size() ? first_name_characters(rp.cars[i], 15)
                                                               : std::string_view{},
                                            {}},
                                  TableCell{text[0], {}}};
        panels.record_rows.push_back(panels.record_cells[i]);
      }
      const HudBoxTexts texts{{}, hud_text_string(app, 18158), hud_text_string(app, 18100), hud_text_string(app, 18101)};
      draw_results_box(art, sprites, aspect, texts, {panels.record_rows, std::nullopt},
                       {hud_text_string(app, 18111), hud_text_string(app, 18112), hud_text_string(app, 18114)});
      records_speech(app, overlay, box.height);
      break;
    }
    case 6: {
      PortraitBox p;
      if (const auto& goals = app.hud_pass.goals) {
        p.picture_shown = true;
        // Capped at 5, so the caption id stays within 18176 to 18181: presenter 9 uses picture 5
        // and caption 18181.
        p.picture = std::min<std::uint64_t>(goals->presenter, 5);
        p.caption = hud_text_string(app, static_cast<std::uint32_t>(18176 + p.picture));
      }
      p.typed = overlay.open_frames;
      p.option = hud_text_string(app, 18109);
      const auto& mouse = app.replay_state.replay_pointer;
      bool hovered = false;
      // The option reacts only once the box is fully open. With the floor and strict bounds, the
      // whole pixels that count are 250 to 390 across and 327 to 344 down.
      if (box.height >= kOpen && mouse) {
        const float mx = std::floor(mouse->x), my = std::floor(mouse->y);
        hovered = mx > 249.0f && mx < 391.0f && my > 326.0f && my < 345.0f;
      }
      p.selected = hovered;
      p.blink = hovered;
      // Written on this page only; the other pages leave the caller's hover as it was.
      hover = app::hud_pass::Hover{hovered ? 1u : 0u, 2, {}, 0};
      const HudBoxTexts texts{hud_text_string(app, 18134), hud_text_string(app, 18135), hud_text_string(app, 18100),
                              hud_text_string(app, 18101)};
      draw_portrait_box(art, sprites, aspect, texts, p);
      break;
    }
    case 3:
      if (!standings_page(app, sprites, aspect, box.height >= kOpen, labels)) summary();
      break;
    default: summary(); break;
  }
  // art is shared, so the partial height of an opening or closing box must not remain for later
  // drawing.
  art.box_height = kOpen;
  return box.closed;
}

}  // namespace open_driftmoor::hud::race
