/*
 * Draws the smaller race boxes: damage, mirror, leader picture, replay bar and split time. A
 * typical box reads its option or state, returns early when it has nothing to show, notes the
 * sprite count, pushes its sprites and then passes that count to place_hud_tray, which needs to
 * know where the box's own sprites begin. The damage, picture and split boxes take their slide
 * steps from the frame, while the mirror keeps its own slide state in race.end. The drawing
 * functions dereference app.hud_art, and the damage and split boxes also the player's car, so
 * callers must have these in place.
 */
#include "open_driftmoor/hud/race/side_boxes.hpp"

#include <algorithm>
#include <cmath>

#include "kvq_base/numeric.hpp"
#include "kvq_formats/fe_strings.hpp"
#include "kvq_formats/fetxt.hpp"
#include "kvq_race/race/race_time.hpp"
#include "kvq_settings/enhanced.hpp"
#include "kvq_game/career/track_records.hpp"
#include "open_driftmoor/app/replay/controls.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/hud/race/dashboard.hpp"
#include "open_driftmoor/hud/race/replay_bar.hpp"

namespace open_driftmoor::hud::race {
namespace {

namespace rt = kvq_game::race::race_time;

std::string_view text_of(const app::state::AppState& app, std::uint32_t id) {
  return kvq_formats::fe_strings::hud_text_by_id(app.prepared.config.texts, id).value_or(std::string_view{});
}

// Without a front end there is no choice to report. The callers turn that into 0, for which
// neither the damage nor the split time box is drawn.
std::optional<std::uint32_t> option(const app::state::AppState& app, std::string_view name) {
  if (!app.services.front_end) return std::nullopt;
  return app.services.front_end->option_choice(name);
}

// A plain cast of an out-of-range floating value to an integer is undefined in C++; the saturating
// cast stops at the limits instead.
std::int32_t whole(double v) { return kvq_base::saturating_cast<std::int32_t>(v); }

// Choices are numbered from 0, so the largest accepted value is 3.
constexpr std::uint32_t kSplitTimesChoices = 4;

}  // namespace

// The running sum is cut to a whole number after each part, so fractions do not add up. Nine parts
// at 10.5 and one at 15.5 reach 105 and give 10, although their exact mean is 11.
std::int32_t damage_average(std::span<const float, 10> damage) {
  std::int32_t sum = 0;
  for (const float d : damage) sum = kvq_base::saturating_cast<std::int32_t>(static_cast<double>(sum) + d);
  return sum / 10;
}

// The mean of parts 0 and 2, cut to a whole number: 30 and 41 give 35.
std::int32_t front_damage_value(std::span<const float, 10> d) { return whole((d[0] + d[2]) * 0.5f); }

// Adds the first nine parts, leaving out the tenth, and scales by one twelfth. Nine parts at 100
// therefore give 75.
std::int32_t body_damage_value(std::span<const float, 10> d) {
  float sum = 0.0f;
  for (std::size_t i = 0; i < 9; ++i) sum += d[i];
  return whole(sum * 0.083333336f);
}

// Reads the choice as a comma-separated list of name=value items and compares the names alone. In
// "A=1,Display.SplitTimes=2" the second item matches Display.SplitTimes. Spaces are not trimmed
// and case matters.
bool choice_names_option(std::optional<std::string_view> choice, std::string_view option) {
  if (!choice) return false;
  std::string_view rest = *choice;
  while (true) {
    const auto comma = rest.find(',');
    // With no comma left, find returns npos and substr takes the whole rest, so the last item is
    // compared before the loop ends. An item without '=' is likewise compared whole.
    const std::string_view item = rest.substr(0, comma);
    if (item.substr(0, item.find('=')) == option) return true;
    if (comma == std::string_view::npos) return false;
    rest.remove_prefix(comma + 1);
  }
}

void split_time_text(std::uint64_t ticks, std::string& out) { out = rt::format_race_time(ticks, rt::kHudRaceTimeCapTicks); }

void draw_damage_boxes(app::state::AppState& app, geometry::Sprites& sprites, const PanelFrame& frame, bool alert) {
  auto& art = *app.hud_art;
  const auto& car = *app.race.player_car;
  const std::span<const float, 10> damage(car.vehicle.damage);
  const std::uint32_t choice = option(app, "Display.Damage").value_or(0);
  // Taken before anything is pushed, as it marks where this box's sprites start.
  const std::size_t first = sprites.size();
  if (choice == 1) {
    draw_damage_diagram(art, sprites, frame.aspect, damage, "0%", "100%", text_of(app, 12), alert);
    geometry::place_hud_tray(sprites, first, {0.0f, 0.0f, 127.0f, 105.0f}, frame.box_steps, frame.box_state, 1);
    return;
  }
  // Choice 2 shows the table at all times, choice 3 only while the frame is live, and remaining
  // values show nothing.
  if (choice != 2 && !(choice == 3 && frame.live)) return;
  static constexpr std::array<std::uint16_t, 1> kBody{1};
  static constexpr std::array<std::uint16_t, 3> kRunning{3, 4, 5};
  const auto a = kvq_physics::vehicle::sum_part_zone_effects(car.vehicle, car.specs, kBody, damage[1]);
  const auto d = kvq_physics::vehicle::sum_part_zone_effects(car.vehicle, car.specs, kRunning, 0.0);
  // damage[1] went into the first sum as one more value, hence count + 1, which also keeps the
  // divisor above zero: a sum of 150 with a count of 2 gives 50. The last sum started from 0.0, so
  // it is divided only from two entries up; with one the division would change nothing, and with
  // none it would divide by zero.
  const std::array<std::int32_t, 4> values{whole(a.sum / (static_cast<double>(a.count) + 1.0)), front_damage_value(damage),
                                           body_damage_value(damage),
                                           whole(d.count >= 2 ? d.sum / static_cast<double>(d.count) : d.sum)};
  const std::array<std::string_view, 4> labels{text_of(app, 13), text_of(app, 14), text_of(app, 15), text_of(app, 16)};
  draw_damage_table(art, sprites, frame.aspect, values, labels, text_of(app, 12), choice == 3, alert);
  geometry::place_hud_tray(sprites, first, {0.0f, 0.0f, 124.0f, 100.0f}, frame.box_steps, frame.box_state, 1);
}

void draw_mirror_box(app::state::AppState& app, geometry::Sprites& sprites, const PanelFrame& frame) {
  auto& art = *app.hud_art;
  auto& tray = app.race.end.slides[static_cast<std::size_t>(app::results::SlidePart::mirror)];
  const auto& keys = app.race.end.hud_keys;
  const bool on = keys.rearview && keys.live;
  geometry::HudTray t{tray.direction, tray.start};
  // The slide is stepped and stored back before the early returns below, so it keeps moving on
  // draws that show nothing.
  step_switched_tray(t, frame.race_tick, frame.now, frame.race_over, on, frame.replay);
  tray = {t.state, t.since};
  if (t.state == geometry::kTrayHidden || frame.replay) return;
  // Once switched off, the box is drawn only for the rest of its slide, and when the keys are not
  // live only for a slide outwards.
  if (!on) {
    const bool sliding = t.state == geometry::kTraySlidingIn || t.state == geometry::kTraySlidingOut;
    if (!sliding) return;  // a slide that completed this frame is no longer sliding
    if (!keys.live && t.state != geometry::kTraySlidingOut) return;
  }
  const float x = frame.layout[9].x;
  const std::size_t first = sprites.size();
  // The backdrop fills the box while it moves; the camera picture is used only when the tray is
  // fully shown.
  if ((t.state == geometry::kTraySlidingIn || t.state == geometry::kTraySlidingOut) && art.replay_bar_backdrop)
    geometry::push_rect(sprites, art.replay_bar_texture, {x + 1.0f, 1.0f, 240.0f, 84.0f}, geometry::kVerticalUv,
                        geometry::kWhite);
  // Until the mirror has rendered, the shown tray has only its bevel.
  const auto& picture = app.scene_state.mirror_picture;
  if (t.state == geometry::kTrayShown && app.scene_state.mirror_camera.present && picture.rendered &&
      picture.texture)
    geometry::push_rect(sprites, *picture.texture, {x, 0.0f, 240.0f, 84.0f}, geometry::kFullUv, geometry::kWhite);
  // This places the sprites pushed so far. The bevel follows afterwards with its own anchored
  // position, so it is not part of the tray's range.
  geometry::place_hud_tray(sprites, first, {x, 0.0f, 240.0f, 84.0f}, tray_step_count(t, frame.now), t.state, 1);
  const auto a = geometry::anchor_hud_element(x, 0.0f, 240.0f, 84.0f, 1);
  geometry::push_hud_bevel(art, sprites, {a.x, a.y, 240.0f, 84.0f}, 4.0f, false);
}

void draw_leader_picture(app::state::AppState& app, geometry::Sprites& sprites, const PanelFrame& frame,
                         geometry::TextureId texture) {
  const float x = frame.layout[8].x;
  const std::size_t first = sprites.size();
  draw_picture_box(*app.hud_art, sprites, frame.aspect, x, 0.0f, texture, text_of(app, 18192));
  geometry::place_hud_tray(sprites, first, {x, 0.0f, 59.0f, 85.0f}, frame.box_steps, frame.box_state, 1);
}

// Only fade states 1 to 3 yield a share; any other state gives none, and the bar is then not
// drawn.
std::optional<std::int32_t> replay_bar_fade(const app::state::AppState& app) {
  const auto& b = app.replay_state.replay_buttons;
  if (b.fade < 1 || b.fade > 3) return std::nullopt;
  // The slide's start is stamped on the replay controls' clock.
  return replay_bar_share(b.fade, b.stamp, app::replay::controls::bar_clock(app));
}

void draw_replay_bar_box(app::state::AppState& app, geometry::Sprites& sprites, const PanelFrame& frame) {
  const auto fade = replay_bar_fade(app);
  if (!fade) return;
  const auto& rs = app.replay_state;
  // A network replay changes the second and third tooltips. For the third it takes precedence over
  // the paused text.
  const bool viewer = rs.network_replay.has_value();
  ReplayBarInput in;
  // The loop length comes from the hover array, so press must have at least as many entries.
  for (std::size_t i = 0; i < in.record.hover.size(); ++i) in.record.hover[i] = rs.replay_buttons.press[i];
  in.record.speed_step = rs.replay_mode_cycle;
  in.tooltips = {text_of(app, 18147),
                 text_of(app, viewer ? 18163 : 18148),
                 text_of(app, viewer ? 18164 : rs.replay_paused ? 18173 : 18149),
                 text_of(app, 18194),
                 text_of(app, 18150),
                 text_of(app, 18151),
                 text_of(app, 18152)};
  if (rs.replay_pointer) in.mouse = std::array<float, 2>{rs.replay_pointer->x, rs.replay_pointer->y};
  in.fade_percent = *fade;
  in.paused = rs.replay_paused;
  in.viewer = viewer;
  draw_replay_bar(*app.hud_art, sprites, frame.aspect, in);
}

void draw_split_time_box(app::state::AppState& app, geometry::Sprites& sprites, const PanelFrame& frame) {
  const auto& car = *app.race.player_car;
  const std::uint32_t choice = option(app, "Display.SplitTimes").value_or(0);
  if (!car.progress || choice == 0 || !frame.live) return;
  std::uint64_t time = 0;
  std::uint32_t title = 0;
  if (const auto& goals = app.hud_pass.goals) {
    if (!goals->time_limit) return;
    // The limit is widened to 64 bits before scaling so the product cannot overflow 32 bits. A
    // limit of 90 becomes 5760, in the ticks that split_time_text formats.
    time = std::uint64_t{*goals->time_limit} * 64;
    title = 18172;
  } else {
    const auto entry = kvq_game::career::track_records::find_track_records(app.track_records, app.race.settings.track);
    if (!entry) return;
    const auto& holders = entry->holders;
    // No holder, or a negative stored time, counts as 0.
    const std::uint64_t record = holders.empty() ? 0 : static_cast<std::uint64_t>(std::max(holders.front().time, 0));
    // Entries of any other kind show the record whatever the choice, and show 0 when nobody holds
    // one.
    if (entry->kind != 1) {
      title = 21;
      time = record;
    } else {
      std::uint32_t c = choice;
      const auto& switches = kvq_game::enhanced::ensure_env_switches();
      // For such a car the splittimes value in its text replaces the player's choice, unless the
      // environment switch names this option. A value of 7 is capped to 3, the latest lap.
      if (app.race.settings.fetxt_car &&
          !choice_names_option(switches.text(kvq_game::enhanced::Switch::kvq_choice), "Display.SplitTimes")) {
        c = std::min(kvq_formats::fetxt::fetxt_get_u32(app.fe_text, "splittimes", 0), kSplitTimesChoices - 1);
      }
      const auto& laps = car.progress->lap_ticks;
      // 2 takes the fastest lap and 3 the latest, each 0 before a lap is done. Other choices show
      // the record and draw nothing when there is no holder.
      if (c == 2) {
        title = 23;
        time = laps.empty() ? 0 : *std::min_element(laps.begin(), laps.end());
      } else if (c == 3) {
        title = 24;
        time = laps.empty() ? 0 : laps.back();
      } else {
        if (holders.empty()) return;
        title = 22;
        time = record;
      }
    }
  }
  auto& text = app.hud_pass.panels.split_text;
  split_time_text(time, text);
  const float y = frame.layout[10].y;
  const std::size_t first = sprites.size();
  const auto& c = app.hud_art->hud_colour;
  draw_info_box(*app.hud_art, sprites, frame.aspect, {427.0f, y, 73.0f, 34.0f}, text, text_of(app, title),
                  {c[0], c[1], c[2], c[3]});
  // Slides with the dash steps, unlike the damage and picture boxes, which use the box steps.
  geometry::place_hud_tray(sprites, first, {427.0f, y, 73.0f, 34.0f}, frame.dash_steps, frame.dash_state, 1);
}

}  // namespace open_driftmoor::hud::race
