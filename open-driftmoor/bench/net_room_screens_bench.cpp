// The network side of one room-screen frame with eight players in the room
// (goal: at most 20 us a frame and no allocation when nothing changed): the
// host's join_screen_tick, sync_game_setup and lobby_screen_action on a
// creategame screen whose car, set-up and room have settled.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "kvq_base/log.hpp"
#include "kvq_testkit/alloc_count.hpp"
#include "kvq_testkit/net_loopback.hpp"
#include "open_driftmoor/app/net/comms.hpp"
#include "open_driftmoor/app/net/room_screens.hpp"
#include "open_driftmoor/app/state.hpp"

namespace {

using namespace open_driftmoor;
namespace rs = app::net::room_screens;
namespace tn = kvq_testkit::net;

kvq_formats::career::CarDbEntry car(std::uint16_t id, const char* name) {
  kvq_formats::career::CarDbEntry c;
  c.car_id = id;
  c.name = name;
  return c;
}

void BM_RoomScreenFrameEightPlayers(benchmark::State& state) {
  kvq_base::log::set_filter(*kvq_base::log::Filter::try_parse("off"));
  tn::ManualClock clock;  // never moved: the pings already asked stay in flight
  netplay::session::OpenContext context;
  context.clock = clock.clock();
  auto opened = netplay::session::open_session({"host:0", {'H'}, "race", 0, "3.5"}, context);
  if (!opened) {
    state.SkipWithError("no host session");
    return;
  }
  app::state::AppState app;
  app.fe.started = true;
  app.fe.fe_screen.emplace();
  app.fe.fe_screen_name = "creategame";
  app::race_setup::RaceSetupState setup;
  setup.offered_cars = {car(7, "Racer")};
  setup.tracks = {"Alpha", "Beta", "Gamma"};
  setup.race_track = 2;
  app.race_setup = std::move(setup);
  std::vector<kvq_formats::career::CarDbEntry> cars;
  for (std::uint16_t i = 1; i <= 40; ++i) cars.push_back(car(i, "Car"));
  app.fe.net.car_catalogue = std::move(cars);
  std::vector<kvq_formats::career::TrackRecord> tracks(3);
  tracks[0].name = "alpha";
  tracks[1].name = "beta";
  tracks[2].name = "gamma";
  tracks[2].head[0] = 44;
  app.fe.net.track_catalogue = std::move(tracks);
  app.net_session.emplace(std::move(*opened));
  auto& s = *app.net_session;
  s.room.players.clear();
  for (std::int32_t id = 0; id < 8; ++id) {
    kvq_net::room::RoomPlayer p;
    p.id = id;
    p.name = {'P', static_cast<std::uint8_t>('0' + id)};
    s.room.players.push_back(p);
    s.slot_records[static_cast<std::size_t>(id)].car_id = 7;
  }
  const auto frame = [&] {
    rs::join_screen_tick(app);
    rs::sync_game_setup(app);
    app::net::comms::lobby_screen_action(app);
  };
  frame();  // publishes once
  frame();
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    const std::uint64_t before = kvq_testkit::allocation_count();
    frame();
    allocations += kvq_testkit::allocation_count() - before;
  }
  state.counters["allocs_per_frame"] =
      benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RoomScreenFrameEightPlayers);

}  // namespace

BENCHMARK_MAIN();
