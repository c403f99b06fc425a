/*
 * Carries a resim run into the race settings: the recorded seats become opponents with their car,
 * driver name, grid slot and colour, and the recorded seed becomes the race's seed. Without a run
 * the settings stay untouched and resim_seed returns nothing.
 */
#include "open_driftmoor/app/replay/resim_launch.hpp"

#include "kvq_net/options.hpp"

#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::replay::resim_launch {
namespace {

constexpr std::uint32_t kDriverName = 315;

}  // namespace

std::vector<race_start::settings::OpponentEntry> resim_opponents(const kvq_game::resim::run::ResimRun& plan) {
  std::vector<race_start::settings::OpponentEntry> out;
  if (!plan.replay.launch) return out;
  for (const auto& seat : plan.replay.launch->seats) {
    const auto entry = plan.seat_entries.find(seat.slot);
    // A seat without a car entry is left out, so the list can be shorter than the recorded seats.
    if (entry == plan.seat_entries.end()) continue;
    race_start::settings::OpponentEntry e;
    e.car = entry->second;
    e.car_name = e.car.name;
    kvq_net::options::OptionMap records;
    // assign replaces the earlier values, so the last option with a repeated id wins.
    for (const auto& o : seat.options) records[o.id].assign(o.values.begin(), o.values.end());
    e.driver_name = kvq_game::resim::run::seat_option_text(records, kDriverName).value_or("");
    e.grid_slot = seat.starting_pos;
    // The recorded colour, 0xRRGGBB; the run's own default without one.
    std::uint32_t rgb = 0xD41010u;
    if (const auto words = records.find(kvq_net::options::kColour); words != records.end() && !words->second.empty())
      rgb = words->second.front() & 0xFFFFFFu;
    // Each cast keeps the low byte of the shifted value: 0xD41010 gives red 0xD4, green 0x10 and
    // blue 0x10.
    const race_start::settings::Rgb24 colour{static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                                             static_cast<std::uint8_t>(rgb)};
    e.paint = {colour, colour, colour};
    e.interior = colour;
    e.main_colour = colour;
    out.push_back(std::move(e));
  }
  return out;
}

void apply_resim_launch(app::state::AppState& app) {
  if (!app.resim) return;
  auto opponents = resim_opponents(*app.resim);
  auto& race = app.race.settings.race;
  if (opponents.empty() && app.resim->ai_opponents != 0) {
    // Drawn as the recorded race drew them, from its seed.
    race.opponents = app.resim->ai_opponents;
    // An opponent list left from earlier settings must not stand beside the plain count.
    race.career_opponents.reset();
  } else {
    // The count is read before the next line moves the list away.
    race.opponents = static_cast<std::uint32_t>(opponents.size());
    race.career_opponents = std::move(opponents);
  }
  app.race.settings.seed = app.resim->replay.rand_seed;
}

std::optional<std::uint32_t> resim_seed(const app::state::AppState& app) {
  if (!app.resim) return std::nullopt;
  return app.resim->replay.rand_seed;
}

}  // namespace open_driftmoor::app::replay::resim_launch
