// The race link's share of a race tick on a host of eight seats (goal: at
// most 3 us for race_seat_count, room_ticks_due and eight
// apply_remote_car_state together, no allocation), and one frame packet
// into the input ring (goal: at most 200 ns).
#include <benchmark/benchmark.h>

#include <optional>
#include <vector>

#include "kvq_base/log.hpp"
#include "kvq_net/car_state.hpp"
#include "kvq_testkit/alloc_count.hpp"
#include "kvq_testkit/net_loopback.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/netplay/exchange.hpp"
#include "open_driftmoor/netplay/remote.hpp"
#include "open_driftmoor/netplay/session.hpp"
#include "race_fixture.hpp"

namespace {

namespace np = open_driftmoor::netplay;
namespace cs = kvq_net::car_state;
using np::session::Bytes;
using np::session::NetSession;

// One tick is 1/64 s: 1'000'000'000 / 64 = 15'625'000 ns exactly, so advancing the manual clock
// tick by tick builds up no rounding error.
constexpr std::int64_t kTickNs = 15'625'000;

// A host with players 1..7 in its room, each racer's car on the fixture's grid.
struct EightSeats {
  // Stands before the session so that it is destroyed after it: open() hands the session a clock
  // made from this one.
  kvq_testkit::net::ManualClock clock;
  std::optional<NetSession> s;
  open_driftmoor::app::state::AppState app;
  np::trace::TraceWriter off;
  std::vector<std::string> lines;

  // Returns false when the session can't be opened, and the benches then skip with an error. The
  // order matters: the race is built before its cars are read, and the link is reset before the
  // car states arrive, so that the reset can't touch them.
  bool open() {
    np::session::OpenContext c;
    c.clock = clock.clock();
    auto h = np::session::open_session({"host:0", Bytes{'H'}, "race", 0, "3.5"}, c);
    if (!h) return false;
    s.emplace(std::move(*h));
    for (std::int32_t id = 1; id < 8; ++id) {
      kvq_net::room::RoomPlayer p;
      p.id = id;
      s->room.players.push_back(p);
    }
    // Bits 0 to 7, one for each of the eight seats: the host and the seven players added above.
    s->race_mask = 0xFF;
    s->halted = false;
    // Keys 0 to 6 are the indices of the opponent cars, so player p drives car p - 1.
    for (std::uint64_t k = 0; k < 7; ++k) s->seat_car_keys.push_back(k);
    open_driftmoor::testing::build_race(app, {.opponents = 7});
    // The race starts at the session clock's present time, so no race time has passed until a
    // bench advances the clock.
    s->race_clock.start = np::session::session_clock_ms(*s);
    np::exchange::reset_race_link(*s);
    (void)np::exchange::room_ticks_due(*s, false);
    // Every other player's state, where its car stands.
    for (std::uint8_t p = 1; p < 8; ++p) {
      // Player 1 stands at car 0 and player 7 at car 6, which needs the seven opponents asked for
      // above.
      const auto& v = app.race.opponent_cars[p - 1u].vehicle;
      cs::CarStateInput in;
      in.orientation = cs::pack_orientation({1, 0, 0, 0, 1, 0, 0, 0, 1});
      // The benches count from tick 12, so these states are two ticks old when the first timed
      // tick uses them.
      in.tick = 10;
      in.position = {v.position.x, v.position.y, v.position.z};
      in.velocity = {0.0f, 0.0f, 10.0f};
      // The state goes through the same packing and receiving as one from the network, instead of
      // being written into the session directly.
      const auto m = cs::encode_car_state_message(p, cs::pack_car_state(in));
      np::remote::receive_car_state(*s, m, 10, lines, p, off);
    }
    return true;
  }
};

void BM_TickNetworkShareEightSeats(benchmark::State& state) {
  kvq_base::log::set_filter(*kvq_base::log::Filter::try_parse("off"));
  EightSeats e;
  if (!e.open()) {
    state.SkipWithError("no loopback socket");
    return;
  }
  auto& race = e.app.race;
  const auto& grid = race.track_world->collision_grid;
  std::uint64_t tick = 12;
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    e.clock.advance_ns(kTickNs);
    // Read after the clock has moved, so that only the link's own calls can add to the count.
    const std::uint64_t before = kvq_testkit::allocation_count();
    benchmark::DoNotOptimize(np::exchange::race_seat_count(*e.s, tick / 2));
    benchmark::DoNotOptimize(np::exchange::room_ticks_due(*e.s, false));
    // Eight calls over seven cars: key 7 wraps to car 0 (7 % 7 = 0), which keeps the index within
    // the vector. open() adds no seat key 7.
    for (std::uint64_t key = 0; key < 8; ++key) {
      auto& car = race.opponent_cars[key % race.opponent_cars.size()];
      benchmark::DoNotOptimize(np::remote::apply_remote_car_state(
          *e.s, key, car.vehicle, {grid, car.specs, std::nullopt, tick, 0}, e.off));
    }
    allocations += kvq_testkit::allocation_count() - before;
    // No new states arrive during the loop and the ones held carry tick 10. Running from 12 to 200
    // and back to 12 keeps their age between 2 and 190 ticks however many iterations are run. The
    // manual clock isn't turned back with it.
    tick = tick < 200 ? tick + 1 : 12;  // the states stay fresh
  }
  state.counters["allocations_per_tick"] =
      benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_TickNetworkShareEightSeats);

// The same tick without the placing: what of it is the link's own.
void BM_TickRingAndClockOnly(benchmark::State& state) {
  kvq_base::log::set_filter(*kvq_base::log::Filter::try_parse("off"));
  EightSeats e;
  if (!e.open()) {
    state.SkipWithError("no loopback socket");
    return;
  }
  std::uint64_t tick = 12;
  for (auto _ : state) {
    e.clock.advance_ns(kTickNs);
    benchmark::DoNotOptimize(np::exchange::race_seat_count(*e.s, tick / 2));
    benchmark::DoNotOptimize(np::exchange::room_ticks_due(*e.s, false));
    // No wrap is needed here, since this loop places no car from the received states.
    tick += 1;
  }
}
BENCHMARK(BM_TickRingAndClockOnly);

void BM_StoreFramePacket(benchmark::State& state) {
  kvq_base::log::set_filter(*kvq_base::log::Filter::try_parse("off"));
  EightSeats e;
  if (!e.open()) {
    state.SkipWithError("no loopback socket");
    return;
  }
  auto& s = *e.s;
  const auto seats = np::exchange::seat_list(s);
  // The seat list is built and copied once before the loop, so its allocations stay out of the
  // time of a store.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> list(seats.begin(), seats.end());
  // Eight groups of three equal bytes: group k fills bytes 3k to 3k + 2, so the last, k = 7, ends
  // at byte 23. The size and the loop below must change together.
  Bytes packet(24);
  for (std::size_t k = 0; k < 8; ++k) {
    packet[3 * k] = 0x0D;
    packet[3 * k + 1] = 0x40;
    packet[3 * k + 2] = 0xE5;
  }
  std::uint64_t n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(np::exchange::store_frame_packet(s.input_fold, s.race_link, s.halted, packet, s.own_id,
                                                              list, s.room.players, 1000));
    // Nothing in this loop takes input out of the ring, so it is reset after each 60 stores, with
    // the timer stopped to keep the reset out of the result.
    if (++n % 60 == 0) {
      state.PauseTiming();
      kvq_net::exchange::reset_input_ring(s.input_fold.input_ring);
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_StoreFramePacket);

}  // namespace

BENCHMARK_MAIN();
