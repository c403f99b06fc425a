/*
 * Draws one frame of the race HUD by appending sprites to the scene's list, so the order of the
 * calls in draw_hud decides what covers what. The small functions above it turn car, goal and
 * option values into texts, flags and tray positions, and draw_hud feeds these to the dashboard
 * and panel drawers. Two sliding trays persist between frames in the race end's slides: they are
 * read as HudTray, stepped once, and written back. The speed and gear characters live in the pass
 * state, because the dashboard inputs hold views of them.
 */
#include "open_driftmoor/app/hud_pass.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "kvq_base/numeric.hpp"
#include "kvq_base/panic.hpp"
#include "kvq_formats/fe_strings.hpp"
#include "open_driftmoor/app/results/hud_keys.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/hud/race/opponents.hpp"
#include "open_driftmoor/hud/race/race_map.hpp"
#include "open_driftmoor/hud/race/results.hpp"
#include "open_driftmoor/hud/race/side_boxes.hpp"

namespace open_driftmoor::app::hud_pass {
namespace {

namespace geo = ::open_driftmoor::hud::geometry;
using geo::HudTray;
using results::SlidePart;

// Bounds the step count so that a 64-bit tick difference fits the 32-bit result of tray_steps.
constexpr std::uint64_t kMaxTraySteps = 1048576;

// An id without a text gives an empty view, so callers need no separate check.
std::string_view text_of(const state::AppState& app, std::uint32_t id) {
  return kvq_formats::fe_strings::hud_text_by_id(app.prepared.config.texts, id).value_or(std::string_view{});
}

// Empty without a front end as well as without a choice; each caller picks its own default with
// value_or, which is 2 for the speedometer and tach and 0 elsewhere.
std::optional<std::uint32_t> option(const state::AppState& app, std::string_view name) {
  if (!app.services.front_end) return std::nullopt;
  return app.services.front_end->option_choice(name);
}

HudTray tray_of(const results::Slide& s) { return {s.direction, s.start}; }
results::Slide slide_of(const HudTray& t) { return {t.state, t.since}; }

bool replay_playing(const state::AppState& app) { return app.services.replay && app.services.replay->stream_mode() >= 2; }

// The layout's frame positions of elements 0 to 10.
std::array<geo::FramePoint, 11> layout_positions(std::uint32_t layout) {
  std::array<geo::FramePoint, 11> out{};
  // A layout number above 3 uses row 3, so an odd option value cannot index further into the
  // table.
  const auto& keys = geo::kPlacementKeys[std::min<std::uint32_t>(layout, 3)];
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = {keys[i][0], keys[i][1]};
  return out;
}

}  // namespace

std::array<float, 4> hud_colour_of(std::optional<std::uint32_t> choice) {
  const std::uint32_t c = choice.value_or(0);
  if (c == 1) return {255.0f / 255.0f, 6.0f / 255.0f, 6.0f / 255.0f, 0.8f};
  if (c == 2) return {30.0f / 255.0f, 230.0f / 255.0f, 5.0f / 255.0f, 0.8f};
  return {250.0f / 255.0f, 180.0f / 255.0f, 0.0f, 0.8f};
}

// Formats the speed with at least three digits: 20 without mph gives 20 * 3.6 = 72, shown as
// "072". The unrounded product stays in value, which draw_hud passes on as speed_value.
SpeedText speed_text(float speed, bool mph) {
  SpeedText out;
  out.value = speed * (mph ? 2.2374139f : 3.6f);
  // Written as a negated comparison so that NaN also shows "000". The value is already set by
  // then: a speed of 0.9 shows "000" but keeps about 3.24.
  if (!(speed >= 1.0f)) {
    out.text = {'0', '0', '0'};
    out.length = 3;
    return out;
  }
  const std::int32_t v = kvq_base::saturating_cast<std::int32_t>(out.value);
  // At most text.size() characters are written and no terminator is added, so readers must go by
  // length.
  const auto end = fmt::format_to_n(out.text.data(), out.text.size(), "{:03}", v).out;
  out.length = static_cast<std::size_t>(end - out.text.data());
  return out;
}

// Gear 0 is reverse, 1 is neutral, and 2 to 8 show as 1 to 7; from 9 on the neutral text is used,
// which keeps the result to one character. For a numbered gear the returned view points into
// digit, so the caller must keep that array alive as long as the view.
std::string_view gear_text(std::uint64_t gear, std::string_view reverse, std::string_view neutral,
                           std::array<char, 4>& digit) {
  if (gear == 0) return reverse;
  if (gear == 1 || gear >= 9) return neutral;
  digit[0] = static_cast<char>('0' + (gear - 1));
  return {digit.data(), 1};
}

// The share of the redline that lies above 750: a redline of 7500 gives 6750 / 7500 = 0.9. A zero
// redline returns 1 to avoid the division.
float rev_scale(float redline) {
  const std::int32_t m = kvq_base::saturating_cast<std::int32_t>(redline);
  if (m == 0) return 1.0f;
  return static_cast<float>(m - 750) / static_cast<float>(m);
}

// Works out the alert and the penalty, and counts flash down by one on each call, also in replays
// and without goals. It must therefore run once per frame, and flash is read before it is lowered.
EventFlags event_flags(const std::optional<EventGoals>& goals, const std::optional<EventRun>& run, bool replay,
                       std::span<const float, 10> damage, std::uint64_t hits, std::int32_t& flash) {
  EventFlags f;
  if (goals && !replay) {
    bool exceeded = false;
    if (goals->damage_limit) {
      std::int32_t sum = 0;
      // Each partial sum is cast back to a 32-bit integer, so the total stays whole and clamps at
      // the type's limits instead of overflowing.
      for (const float d : damage) sum = kvq_base::saturating_cast<std::int32_t>(static_cast<double>(sum) + d);
      // Integer division makes the limit inclusive for the whole average: with a limit of 50, a
      // sum of 509 gives 50 and passes, while 510 gives 51 and exceeds it.
      exceeded = sum / 10 > *goals->damage_limit;
    }
    if (!run) {
      f.alert = exceeded;
    } else {
      f.alert = flash != 0 || exceeded;
      // With the rule bit set each hit costs allowance * 64 ticks, otherwise it counts 64 ticks
      // the other way. For three hits and an allowance of 5 that is 960, or -192 without the bit.
      const std::int64_t per_hit = (goals->hit_rule & 1u) != 0 ? goals->allowance * 64 : -64;
      // The cap on the hit count keeps the product far inside 64 bits.
      const std::int64_t n = static_cast<std::int64_t>(std::min<std::uint64_t>(hits, 1u << 20));
      f.penalty_ticks = per_hit * n;
    }
  }
  flash = std::max(flash - 1, 0);
  return f;
}

// Ticks since the tray's last change. A stamp that lies ahead of now gives 0, since the unsigned
// subtraction would wrap.
std::uint32_t tray_steps(const HudTray& tray, std::uint64_t now) {
  return static_cast<std::uint32_t>(now > tray.since ? std::min<std::uint64_t>(now - tray.since, kMaxTraySteps) : 0);
}

// Moves the tray by at most one state per call. A slide ends on the first call more than 10 steps
// after its stamp, so step 10 still slides and step 11 settles. If the race ends during a slide
// in, the tray first settles as shown and a later call starts the slide out.
void step_dash_tray(HudTray& t, std::uint64_t race_tick, std::uint64_t now, bool race_over, bool livemap) {
  if (race_tick < 449) {
    t.state = geo::kTrayHidden;
    return;
  }
  if (race_over && t.state == geo::kTrayShown) {
    t = {geo::kTraySlidingOut, now};
  } else if (!race_over && livemap && t.state == geo::kTrayHidden) {
    t = {geo::kTraySlidingIn, now};
  } else if (tray_steps(t, now) > 10) {
    if (t.state == geo::kTraySlidingIn) t.state = geo::kTrayShown;
    else if (t.state == geo::kTraySlidingOut) t.state = geo::kTrayHidden;
  }
}

// Fifteen percent of the height plus 2, cut to a whole number: 720 gives 110.
float letterbox_height(std::uint32_t h) { return std::trunc(0.15f * static_cast<float>(h) + 2.0f); }

// Returns true when the result overlay reports that it was closed. Panics without a HUD art set or
// a player's car, so the caller must have both in place.
bool draw_hud(state::AppState& app, float aspect, std::uint8_t blink, bool picture_shown,
              kvq_renderer::scene::TextureId picture_texture, Hover& hover) {
  auto& sprites = app.scene_state.scene.sprites;
  auto& st = app.hud_pass;
  auto& end = app.race.end;
  const auto& keys = end.hud_keys;
  const bool replay = replay_playing(app);
  if (!app.hud_art) kvq_base::panic("the HUD pass runs with a HUD art set");
  auto& art = *app.hud_art;

  // 1. Colour.
  art.hud_colour = hud_colour_of(option(app, "Display.DispCols"));
  art.replay_bar_backdrop = keys.boxes;
  // 2. Opponent rows.
  const bool opponents = option(app, "Display.OppList").value_or(0) != 0 && !replay && keys.live &&
                         app.race.player_car && app.race.player_car->progress;
  // Lowered each frame, so that rows gathered earlier do not count once the list is switched off.
  // The same condition guards draw_opponent_list further down, which keeps gathering and drawing
  // together.
  st.panels.opponents_gathered = false;
  if (opponents) ::open_driftmoor::hud::race::gather_opponents(app, st.panels);
  // 3. Event flags.
  static constexpr std::array<float, 10> kNoDamage{};
  // Both choices view existing storage without a copy; the zero array is static so that the span
  // stays valid.
  const std::span<const float, 10> damage = app.race.player_car ? std::span<const float, 10>(app.race.player_car->vehicle.damage)
                                                                : std::span<const float, 10>(kNoDamage);
  const EventFlags flags = event_flags(st.goals, st.event_run, replay, damage, st.hit_count, app.hud_handoff.cone_hits.flash);
  // 4. Letterbox, under every element.
  const auto screen = geo::hud_screen();
  if (option(app, "Graphics.WideScreen").value_or(0) == 1) {
    const auto o = geo::frame_origin();
    const float bar = letterbox_height(screen[1]);
    const geo::Rgba black{0.0f, 0.0f, 0.0f, 1.0f};
    // Positions are relative to the frame's origin, so subtracting it reaches the real screen
    // edge.
    const float x = static_cast<float>(-o[0]), w = static_cast<float>(screen[0]);
    geo::push_flat(sprites, art, {x, static_cast<float>(-o[1]), w, bar}, black);
    // With a height of 720, an origin of 120 and a bar of 110, this bar starts at 490 and ends at
    // 600, the screen's lower edge in frame coordinates. The height is widened to a signed type
    // before the subtraction.
    geo::push_flat(sprites, art, {x, static_cast<float>(static_cast<std::int64_t>(screen[1]) - o[1]) - bar, w, bar}, black);
  }
  // 6, 7. Trays.
  const std::uint64_t now = results::hud_time(app);
  const bool race_over = app.race.result_stored;
  HudTray dash = tray_of(end.slides[static_cast<std::size_t>(SlidePart::panel_a)]);
  step_dash_tray(dash, app.race.race_tick, now, race_over, keys.live);
  HudTray box = tray_of(end.slides[static_cast<std::size_t>(SlidePart::panel_b)]);
  geo::TrayState box_state = geo::kTrayHidden;
  std::uint32_t box_steps = 0;
  // Outside a replay both trays share the dash tray's state. The box may finish sliding out after
  // the keys stop being live, while the dash state passed on below turns hidden at once.
  if (!replay) {
    box = dash;
    art.dash_shown = dash.state == geo::kTrayShown;
    box_state = keys.live || box.state == geo::kTraySlidingOut ? box.state : geo::kTrayHidden;
    box_steps = tray_steps(box, now);
  } else {
    // In a replay the box tray runs on its own and the result of step_dash_tray is dropped, as
    // dash is overwritten below. box_state stays hidden and box_steps 0, so the motion reaches the
    // drawers through the dash values alone.
    if (st.goals) {
      if (box.state == geo::kTrayHidden) {
        box = {geo::kTraySlidingIn, now};
      } else if (tray_steps(box, now) > 10) {
        if (box.state == geo::kTraySlidingIn) box.state = geo::kTrayShown;
        else if (box.state == geo::kTraySlidingOut) box.state = geo::kTrayHidden;
      }
    }
    art.dash_shown = box.state == geo::kTrayShown;
    dash = box;
  }
  // Stored back even when the drawn state is forced to hidden, so the next frame goes on from the
  // true tray state.
  end.slides[static_cast<std::size_t>(SlidePart::panel_a)] = slide_of(dash);
  end.slides[static_cast<std::size_t>(SlidePart::panel_b)] = slide_of(box);
  const geo::TrayState dash_state = keys.live ? dash.state : geo::kTrayHidden;
  const std::uint32_t dash_steps = keys.live ? tray_steps(dash, now) : 0;

  // 8, 9. Texts.
  if (!app.race.player_car) kvq_base::panic("the HUD pass runs with the player's car");
  const auto& car = *app.race.player_car;
  const bool mph = option(app, "Display.SpeedUnits").value_or(0) != 0;
  const auto& v = car.vehicle.velocity;
  const SpeedText speed = speed_text(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), mph);
  st.speed_text = speed.text;
  st.speed_length = speed.length;
  ::open_driftmoor::hud::race::DashInputs in;
  auto& t = in.texts;
  t.speed = {st.speed_text.data(), st.speed_length};
  t.units = text_of(app, mph ? 20 : 11);
  t.gear = gear_text(car.vehicle.gear, text_of(app, 18145), text_of(app, 18146), st.gear_text);
  t.gear_label = text_of(app, 10);
  t.clock_label = text_of(app, 18);
  t.notice = text_of(app, 18159);
  t.tach_label = text_of(app, 18144);
  t.speedometer = option(app, "Display.Speedometer").value_or(2);
  t.tach = option(app, "Display.Tach").value_or(2);
  t.rev_scale = rev_scale(car.specs.redline);
  t.show_gear = option(app, "Display.Gear").value_or(0) == 1;
  // 10. Dashboard.
  if (st.event_run) {
    // Without an event run the clock fields keep the defaults of DashInputs.
    in.clock_running = st.event_run->running && !st.event_run->stopped;
    in.clock_ticks = st.event_run->clock_ticks;
  }
  in.layout = layout_positions(option(app, "Display.ScreenLayout").value_or(0));
  in.race_ticks = app.race.race_tick;
  in.progress = car.progress.has_value();
  in.penalty_ticks = flags.penalty_ticks;
  in.box_steps = box_steps;
  in.box_state = box_state;
  in.dash_steps = dash_steps;
  in.dash_state = dash_state;
  in.speed_value = speed.value;
  in.engine_speed = car.vehicle.rpm;
  in.live = !replay && !race_over;
  in.event_alert = flags.alert;
  in.blink = blink;
  ::open_driftmoor::hud::race::build_dashboard(art, aspect, in, st.dash_sprites);
  // The dashboard is built in its own list and joined here, which puts it above the letterbox and
  // below the panels.
  sprites.insert(sprites.end(), st.dash_sprites.begin(), st.dash_sprites.end());

  // 11 to 18: the panels' elements.
  namespace hr = ::open_driftmoor::hud::race;
  hr::PanelFrame frame;
  frame.aspect = aspect;
  frame.now = now;
  frame.race_tick = app.race.race_tick;
  frame.replay = replay;
  frame.race_over = race_over;
  // This is the live flag of the keys, unlike in.live above, which depends on the replay and the
  // end of the race.
  frame.live = keys.live;
  frame.layout = in.layout;
  frame.box_state = box_state;
  frame.box_steps = box_steps;
  frame.dash_state = dash_state;
  frame.dash_steps = dash_steps;
  // Separate from flags.alert: this test also holds in replays and ignores the flash counter.
  const bool damage_alert = st.goals && st.goals->damage_limit &&
                            hr::damage_average(std::span<const float, 10>(car.vehicle.damage)) > *st.goals->damage_limit;
  if (car.progress) hr::draw_damage_boxes(app, sprites, frame, damage_alert);
  hr::draw_mirror_box(app, sprites, frame);
  if (picture_shown) hr::draw_leader_picture(app, sprites, frame, picture_texture);
  if (opponents) hr::draw_opponent_list(app, sprites, frame);
  if (replay) hr::draw_replay_bar_box(app, sprites, frame);
  hr::draw_race_map(app, sprites, frame);
  bool closed = false;
  if (end.result) closed = hr::draw_result_overlay(app, sprites, frame, hover);
  hr::draw_split_time_box(app, sprites, frame);
  // The machines parted: told for the rest of the race (the race goes on),
  // over every element, also while the player hides the HUD's trays.
  if (app.net_desync_tick && !race_over) draw_desync_notice(art, sprites);
  // The network notices (frames late, the link lost, the pause action's
  // question) where the desync notice stands.
  if (!race_over) draw_network_notice(app, art, sprites);
  if (!race_over) draw_race_chat(app, art, sprites);
  return closed;
}

}  // namespace open_driftmoor::app::hud_pass
