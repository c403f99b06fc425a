/*
 * Builds the rows of the in-race opponent list and draws them as a tray on the race display.
 * gather_opponents fills the rows, network details and own row in the panel state, and
 * draw_opponent_list turns them into sprites; it draws nothing until a gather has run. Each row
 * shows damage, a finishing time or a gap to the player, the gap being worked out from track
 * progress and estimated speeds.
 */
#include "open_driftmoor/hud/race/opponents.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "kvq_base/numeric.hpp"
#include "kvq_formats/fe_strings.hpp"
#include "kvq_base/panic.hpp"
#include "kvq_race/race/race_time.hpp"
#include "open_driftmoor/app/results/records.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/hud/race/side_boxes.hpp"

namespace open_driftmoor::hud::race {
namespace {

namespace rt = kvq_game::race::race_time;
constexpr std::string_view kNoGap = "-----";

std::string_view text_of(const app::state::AppState& app, std::uint32_t id) {
  return kvq_formats::fe_strings::hud_text_by_id(app.prepared.config.texts, id).value_or(std::string_view{});
}

// Classes past the table share its last entry, white; the alpha of 204 is 80 per cent.
Rgba lag_colour(app::services::SeatLag lag) {
  static constexpr std::array<std::array<std::uint8_t, 3>, 5> kLag{{{0, 255, 0}, {255, 255, 0}, {255, 0, 0}, {0, 0, 0}, {255, 255, 255}}};
  const auto& c = kLag[std::min<std::size_t>(static_cast<std::size_t>(lag), 4)];
  return geometry::rgba_bytes(c[0], c[1], c[2], 204);
}

}  // namespace

// Estimates the horizontal speed without a square root and ignores y. Speeds of 3 and 4 give 4 +
// 0.75 = 4.75, where the exact length is 5. A NaN in z falls back on x, while a NaN in x stays
// NaN.
float speed_estimate(const kvq_physics::Vec3& v) {
  const float ax = std::fabs(v.x), az = std::fabs(v.z);
  const float hi = std::isnan(az) ? ax : std::max(ax, az);
  const float lo = std::min(ax, az);
  return hi + 0.25f * lo;
}

// Positive when car k is ahead of the player, whose progress is entry 0. With progress 100 and 140
// the gap of car 1 is 40. A car without an entry counts as 0, and the difference is taken in 64
// bits so that it cannot overflow before it is clamped.
std::int32_t progress_gap(std::span<const std::int32_t> p, std::uint64_t k) {
  if (p.empty()) return 0;
  const auto own = static_cast<std::int64_t>(p[0]);
  const std::int64_t other = k < p.size() ? p[k] : 0;
  return kvq_base::saturating_cast<std::int32_t>(static_cast<double>(other - own));
}

// Shows the gap as a plain number or as a time. A time needs the player to be faster than 13.39;
// below that, or with no gap, dashes are shown.
std::string gap_text(std::int32_t g, bool distance, float player, float row) {
  if (distance) return g == 0 ? std::string(kNoGap) : fmt::format("{}", g);
  if (g == 0 || !(player > 13.39f)) return std::string(kNoGap);
  // The speed of the car behind sets the time, but never less than half that of the car ahead,
  // which keeps a nearly stopped car from giving a huge time. With g 100, player 20 and row 30, d
  // is 20 and the result 6400 / 20 = 320 ticks.
  const float d = g > 0 ? std::max(player, 0.5f * row) : std::max(row, 0.5f * player);
  // Multiplied as unsigned so that a very large gap wraps instead of being a signed overflow.
  const auto g64 = static_cast<std::int32_t>(static_cast<std::uint32_t>(g) * 64u);
  const float t = static_cast<float>(g64) / d;
  const std::int32_t ticks = kvq_base::saturating_cast<std::int32_t>(std::nearbyint(t));
  const std::uint64_t magnitude = static_cast<std::uint64_t>(std::llabs(std::int64_t{ticks}));
  std::string out(ticks >= 0 ? "+" : "-");
  out += rt::format_race_time(magnitude, rt::kHudRaceTimeCapTicks);
  return out;
}

Rgba car_colour(std::span<const std::array<std::uint8_t, 3>> table, std::uint64_t car) {
  const auto& c = car < table.size() ? table[car] : kFallbackCarColour;
  return geometry::rgba_bytes(c[0], c[1], c[2], 255);
}

void gather_opponents(const app::state::AppState& app, PanelState& panels) {
  const auto& race = app.race;
  const auto keys = app::results::race_result_rows(app);
  const bool distance = app.services.front_end && app.services.front_end->option_choice("Display.OppList").value_or(0) == 1;
  const bool damage_race = (race.option_bits & 0x80u) != 0;
  const auto* net = race.end.launched_as_network ? app.services.net_session.get() : nullptr;
  const float player_speed = race.player_car ? speed_estimate(race.player_car->vehicle.velocity) : 0.0f;
  // The rows are overwritten in place from one gather to the next, so their strings can keep their
  // storage; n counts those in use.
  auto& rows = panels.opponent_rows;
  auto& nets = panels.opponent_nets;
  std::size_t n = 0;
  nets.clear();
  panels.own_row = 0;
  for (const std::uint64_t k : keys) {
    const app::race_start::race_state::OpponentCar* car = nullptr;
    bool out = false;
    Rgba colour;
    std::string_view name;
    // Key 0 is the player and key k is opponent k - 1.
    if (k == 0) {
      car = race.player_car ? &*race.player_car : nullptr;
      const auto& p = race.settings.race.paint;
      colour = geometry::rgba_bytes(p[0], p[1], p[2], 255);
      name = race.driver_name;
      out = race.player_out != 0;
    } else {
      if (k - 1 >= race.opponent_cars.size()) kvq_base::panic("an opponent row names no car of the race");
      car = &race.opponent_cars[k - 1];
      colour = car_colour(race.opponent_colours, k - 1);
      name = k - 1 < race.opponent_names.size() ? std::string_view(race.opponent_names[k - 1]) : std::string_view{};
      out = car->knocked_out != 0;
    }
    if (car == nullptr) continue;
    // Cars that are out vanish from the list only in a knockout race; elsewhere they keep their
    // row.
    if (out && race.settings.knockout) continue;
    if (n == rows.size()) rows.emplace_back();
    auto& row = rows[n++];
    row.name.assign(name);
    row.colour = colour;
    std::optional<std::uint32_t> seat;
    if (net) seat = k == 0 ? net->own_race_seat() : net->nth_remote_seat(k - 1);
    const auto gap = [&] {
      return gap_text(progress_gap(race.hud_progress, k), distance, player_speed, speed_estimate(car->vehicle.velocity));
    };
    // The first case that applies wins: damage, then the network seat, then a local finish, then
    // the gap.
    if (damage_race) {
      row.value = fmt::format("{}", damage_average(std::span<const float, 10>(car->vehicle.damage)));
    } else if (seat) {
      // A seat with a final time has its place.
      const std::int32_t t = net->seat_final_time(*seat);
      row.value = t >= 0 ? rt::format_race_time(static_cast<std::uint64_t>(t), rt::kHudRaceTimeCapTicks) : gap();
    } else if (!out && car->progress && car->progress->finished) {
      // The time is the stored tick less 448, held at 0: tick 1000 gives 552 and tick 300 gives 0.
      const std::uint64_t f = car->progress->slice_changed_tick;
      row.value = rt::format_race_time(f > 448 ? f - 448 : 0, rt::kHudRaceTimeCapTicks);
    } else {
      row.value = gap();
    }
    if (net) {
      if (seat) {
        OpponentNetInfo info;
        info.lag_colour = lag_colour(net->seat_lag_class(*seat, static_cast<std::uint32_t>(race.race_tick)));
        if (out) info.remark = text_of(app, 18191);
        nets.push_back(info);
      } else {
        // An empty entry keeps the network details in step with the rows, index by index.
        nets.push_back(std::nullopt);
      }
    }
    // n is already past this row, so own_row counts from 1 and 0 means the player has no row.
    if (k == 0 && panels.own_row == 0) panels.own_row = n;
  }
  // Cuts off rows left from a longer list.
  rows.resize(n);
  panels.opponents_gathered = true;
}

void draw_opponent_list(app::state::AppState& app, geometry::Sprites& sprites, const PanelFrame& frame) {
  auto& panels = app.hud_pass.panels;
  if (!panels.opponents_gathered || !app.hud_art) return;
  const auto p = frame.layout[6];
  // Marks where this panel's sprites begin, so the tray placement below starts with them and not
  // with earlier panels.
  const std::size_t first = sprites.size();
  OpponentBox box;
  box.rows = panels.opponent_rows;
  box.net_infos = panels.opponent_nets;
  box.own_row = panels.own_row;
  box.title = text_of(app, 17);
  box.position = {p.x, p.y};
  box.position_hidden = (app.race.option_bits & 0x80u) != 0;
  draw_opponent_box(*app.hud_art, sprites, frame.aspect, box);
  // One line of 15 per row plus one more, and 4 over: 7 rows give 8 * 15 + 4 = 124.
  const float h = static_cast<float>(panels.opponent_rows.size() + 1) * 15.0f + 4.0f;
  geometry::place_hud_tray(sprites, first, {p.x, p.y, 138.0f, h}, frame.box_steps, frame.box_state, 1);
}

}  // namespace open_driftmoor::hud::race
