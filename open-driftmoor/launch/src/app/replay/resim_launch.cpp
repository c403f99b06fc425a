/*
 * Sets up a race from a re-simulation plan and afterwards ties the cars that were built back to
 * the recorded race indices. The plan's seats are filtered once, in one helper, and opponents,
 * indices and seat records all follow that order, so a position in one list means the same seat in
 * the others. The launch settings are applied before the cars exist, the mapping after. Without a
 * plan in the app state nothing is changed.
 */
#include "open_driftmoor/app/replay/resim_launch.hpp"

#include "kvq_base/log.hpp"

#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::replay::resim_launch {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::replay");

constexpr std::uint32_t kDriverName = 315;

using kvq_game::resim::run::ResimRun;
using kvq_net::options::OptionMap;

// The launch seats that race, in race-index order: those whose car the run
// matched.
std::vector<const kvq_game::replay::LaunchSeat*> racing_seats(const ResimRun& plan) {
  // The pointers refer to seats inside the plan, so they hold only while the plan lives and its
  // seat list is unchanged.
  std::vector<const kvq_game::replay::LaunchSeat*> out;
  if (!plan.replay.launch) return out;
  for (const auto& seat : plan.replay.launch->seats) {
    if (plan.seat_entries.contains(seat.slot)) out.push_back(&seat);
  }
  return out;
}

OptionMap seat_map(const kvq_game::replay::LaunchSeat& seat) {
  OptionMap records;
  // If an option id occurs twice, the later values replace the earlier ones.
  for (const auto& o : seat.options) records[o.id].assign(o.values.begin(), o.values.end());
  return records;
}

}  // namespace

std::vector<race_start::settings::OpponentEntry> resim_opponents(const ResimRun& plan) {
  std::vector<race_start::settings::OpponentEntry> out;
  for (const auto* seat : racing_seats(plan)) {
    race_start::settings::OpponentEntry e;
    // The lookup can't throw, because racing_seats kept only slots that have an entry.
    e.car = plan.seat_entries.at(seat->slot);
    e.car_name = e.car.name;
    const OptionMap records = seat_map(*seat);
    e.driver_name = kvq_game::resim::run::seat_option_text(records, kDriverName).value_or("");
    e.grid_slot = seat->starting_pos;
    // The recorded colour, 0xRRGGBB; the run's own default without one.
    std::uint32_t rgb = 0xD41010u;
    if (const auto words = records.find(kvq_net::options::kColour); words != records.end() && !words->second.empty())
      rgb = words->second.front() & 0xFFFFFFu;
    // Splits the word by shifts, so the default 0xD41010 becomes 212, 16, 16. The same colour then
    // goes to all paint areas and the interior.
    const race_start::settings::Rgb24 colour{static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                                             static_cast<std::uint8_t>(rgb)};
    e.paint = {colour, colour, colour};
    e.interior = colour;
    e.main_colour = colour;
    out.push_back(std::move(e));
  }
  return out;
}

// Gives the race index for each opponent entry, in the order resim_opponents lists them. Without
// racing seats the AI cars are numbered after the known indices: two race indices and three AI
// opponents give 2, 3, 4.
std::vector<std::uint32_t> entry_race_indices(const ResimRun& plan) {
  std::vector<std::uint32_t> out;
  for (const auto* seat : racing_seats(plan)) out.push_back(seat->slot);
  if (!out.empty()) return out;
  const auto first = static_cast<std::uint32_t>(plan.race_indices.size());
  for (std::uint32_t k = 0; k < plan.ai_opponents; ++k) out.push_back(first + k);
  return out;
}

std::vector<OptionMap> resim_seat_records(const app::state::AppState& app) {
  std::vector<OptionMap> out;
  if (!app.resim) return out;
  for (const auto* seat : racing_seats(*app.resim)) out.push_back(seat_map(*seat));
  return out;
}

void apply_resim_launch(app::state::AppState& app) {
  if (!app.resim) return;
  auto opponents = resim_opponents(*app.resim);
  auto& race = app.race.settings.race;
  if (opponents.empty() && app.resim->ai_opponents != 0) {
    // Drawn as the recorded race drew them, from its seed.
    race.opponents = app.resim->ai_opponents;
    // With the list unset, only the count and the seed below describe the opponents. The other
    // branch sets a list even when it is empty, together with a count of 0.
    race.career_opponents.reset();
  } else {
    race.opponents = static_cast<std::uint32_t>(opponents.size());
    race.career_opponents = std::move(opponents);
  }
  app.race.settings.seed = app.resim->replay.rand_seed;
}

// Needs opponent_cars to be built already. The roster gets one element per car in the same order,
// so it can be indexed by car.
void map_resim_cars(app::state::AppState& app) {
  if (!app.resim) return;
  const auto indices = entry_race_indices(*app.resim);
  auto& roster = app.resim->roster;
  roster.clear();
  std::vector<bool> built(indices.size(), false);
  for (const auto& car : app.race.opponent_cars) {
    if (car.entry < indices.size()) {
      roster.emplace_back(indices[car.entry]);
      built[car.entry] = true;
    } else {
      // A car whose entry lies beyond the plan's indices still takes a place, or the cars after it
      // would slip by one.
      roster.emplace_back(std::nullopt);
    }
  }
  // Seats still unmarked here got no car; they are logged and the race goes on without them.
  for (std::size_t k = 0; k < indices.size(); ++k) {
    if (!built[k]) KVQ_WARN("re-simulation: a seat's car could not be built; it does not race", field("race_index", indices[k]));
  }
}

std::optional<std::uint32_t> resim_seed(const app::state::AppState& app) {
  if (!app.resim) return std::nullopt;
  return app.resim->replay.rand_seed;
}

}  // namespace open_driftmoor::app::replay::resim_launch
