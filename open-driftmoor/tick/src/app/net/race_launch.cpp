/*
 * Takes a networked race from loading to its first exchanged inputs. launch_barrier_wait holds the
 * loading screen until the session's barrier passes or fails. After the first frame,
 * after_first_frame runs the start handshake, clears the values left from an earlier race and
 * prepares the remote cars for the input exchange. The session lives in app.launch_session, and
 * without a usable one the network steps return at once.
 */
#include "open_driftmoor/app/net/race_launch.hpp"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kvq_base/log.hpp"
#include "kvq_physics/listing.hpp"
#include "open_driftmoor/app/simulate/net_dump.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::net::race {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::net::race");
constexpr std::string_view kNetplay = "netplay";

using services::BarrierResult;
using services::LaunchInstant;
namespace rs = race_start::race_state;

constexpr LaunchInstant ns(std::chrono::nanoseconds d) { return d.count(); }

// The car pointer borrows from app.race, so a line is valid only while the player car and the
// opponent list stay in place.
struct SeatLine {
  std::uint32_t seat = 0;
  const rs::OpponentCar* car = nullptr;
};

// This machine's seat first, then each remote player's car, sorted by seat.
std::vector<SeatLine> seat_lines(const state::AppState& app, const services::LaunchSession& session) {
  std::vector<SeatLine> lines;
  const auto& race = app.race;
  if (const auto own = session.own_race_seat(); own && race.player_car) lines.push_back({*own, &*race.player_car});
  // The opponent at index i belongs to the i-th remote seat, and a car without a seat is left out.
  // With own seat 1 and remote seats 0 and 2, the sorted lines run 0, 1, 2.
  for (std::uint64_t i = 0; i < race.opponent_cars.size(); ++i)
    if (const auto seat = session.nth_remote_seat(i)) lines.push_back({*seat, &race.opponent_cars[i]});
  std::stable_sort(lines.begin(), lines.end(), [](const SeatLine& a, const SeatLine& b) { return a.seat < b.seat; });
  return lines;
}

template <class Text>
void write_seat_file(const std::string& path, const std::vector<SeatLine>& lines, Text text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  // A file that cannot be opened is skipped without an error, and the race goes on.
  if (f == nullptr) return;
  for (const SeatLine& l : lines) {
    const std::string block = fmt::format("=== car {}\n{}\n", l.seat, text(*l.car));
    std::fwrite(block.data(), 1, block.size(), f);
  }
  std::fclose(f);
}

void write_dump_files(state::AppState& app, const services::LaunchSession& session, const std::string& path) {
  // The side files are written only once the main dump is open. A path of "run" gives "run.cars"
  // and "run.specs" beside it.
  if (!simulate::open_network_dump_writer(app, path)) return;
  const auto lines = seat_lines(app, session);
  write_seat_file(path + ".cars", lines, [](const rs::OpponentCar& c) {
    return kvq_physics::listing::car_specs_debug(c.specs) + "\n" + kvq_physics::listing::vehicle_debug(c.vehicle);
  });
  write_seat_file(path + ".specs", lines,
                  [](const rs::OpponentCar& c) { return kvq_physics::listing::car_specs_debug(c.specs); });
}

}  // namespace

// Polls the barrier until it passes or fails, drawing the loading screen at intervals. The
// deadline is handed over in the state, so ending a long wait is up to run_launch_barrier; this
// loop has no time limit of its own.
void launch_barrier_wait(state::AppState& app, const services::LaunchWait& wait, const std::function<void()>& redraw) {
  const auto* s = app.launch_session.get();
  if (s == nullptr || !s->ready() || s->players_mask() == 0 || s->own_id() < 0) return;
  auto& clock = *wait.clock;
  const LaunchInstant start = clock.now();
  services::BarrierState state;
  state.deadline = start + ns(services::kLaunchWaitLimit);
  // Set 100 ms into the past so that the first redraw comes that much sooner.
  LaunchInstant last_redraw = start - ns(std::chrono::milliseconds(100));
  for (;;) {
    // The session is moved out while the barrier runs, so code that looks at app.launch_session
    // meanwhile, such as a check reaching it through app, finds it empty. It must be put back
    // before the result is tested, since both returns below and the redraw come after that point.
    auto session = std::move(app.launch_session);
    if (!session) return;
    const BarrierResult r = session->run_launch_barrier(state, clock.now(), wait.check());
    session->pump_session_events();
    app.launch_session = std::move(session);
    if (r == BarrierResult::passed) {
      KVQ_LOG_INFO(kNetplay, "launch barrier passed (0xBD \u00d74)");
      return;
    }
    if (r == BarrierResult::failed) return;
    const LaunchInstant now = clock.now();
    if (now - last_redraw >= ns(kLoadingRedraw)) {
      if (redraw) redraw();
      last_redraw = now;
    }
    clock.sleep(services::kLaunchPoll);
  }
}

// Three barriers must pass in a row, and one failure returns before the race link is reset or a go
// request is sent.
void network_race_start(state::AppState& app, const services::LaunchWait& wait) {
  auto* session = app.launch_session.get();
  if (session == nullptr || !session->ready() || session->players_mask() == 0) return;
  for (int k = 0; k < 3; ++k)
    if (!session->launch_barrier_passed(wait)) return;
  session->reset_race_link();
  // A start request that already exists skips the send, but the wait for the room's go follows in
  // both cases.
  if (!session->start_request() && (!session->room_mode() || session->ready())) {
    const std::uint8_t go[1] = {0xC5};
    session->send_room_request(go);
  }
  session->wait_room_go(wait);
}

void clear_race_link_values(state::AppState& app) {
  app.replay_bar_request = 0;
  app.net_notice = {};
  app.net_desync_tick.reset();
  // A new race's chat starts empty: the room's earlier lines stay the menus'.
  app.race_chat = {};
  // Lines already taken count as seen: after 12 lines in the room, the race chat begins at 12.
  if (app.net_session) app.race_chat.seen = app.net_session->chat_lines_taken;
}

void start_input_exchange(state::AppState& app, std::optional<std::string_view> dump_path) {
  const auto* session = app.launch_session.get();
  if (session == nullptr || !session->input_exchange_on() || session->positional_mode()) return;
  auto& race = app.race;
  for (std::uint64_t i = 0; i < race.opponent_cars.size(); ++i) {
    if (!session->nth_remote_seat(i)) continue;
    // Remote cars are to follow the room's frames, so the local driving aids are switched off for
    // them; an opponent without a remote seat keeps its own. This comes before the dump, so the
    // vehicle listings show the changed values.
    race.opponent_cars[i].vehicle.traction_control = false;
    race.opponent_cars[i].vehicle.ai_driven = false;
  }
  if (dump_path && !dump_path->empty()) write_dump_files(app, *session, std::string(*dump_path));
  KVQ_INFO("input exchange: the race runs on the room's frames (0x4152E0)", field("local", session->own_race_seat()),
           field("seats", race.opponent_cars.size()));
}

// The order matters for the values in app, which are cleared before the exchange starts. A
// handshake that returns early does not stop the two later steps; start_input_exchange makes its
// own checks of the session.
void after_first_frame(state::AppState& app, const services::LaunchWait& wait,
                       std::optional<std::string_view> dump_path) {
  network_race_start(app, wait);
  clear_race_link_values(app);
  start_input_exchange(app, dump_path);
}

}  // namespace open_driftmoor::app::net::race
