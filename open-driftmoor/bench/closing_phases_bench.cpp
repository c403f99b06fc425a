// The race tick's opening and closing phases over the full field (player, 7
// opponents, 4 cops, 4 traffic cars, 50 smackables): phases 9 to 14 and 31
// without the race audio, run back to back as the tick runs them, even and
// odd ticks alternating; once with null services, once in an input-exchange
// race against a session that answers at once. Goal: 1 us a tick, no
// allocation. And race_net_pump for 16 due ticks (goal: 2 us, no allocation).
#include <benchmark/benchmark.h>

#include "kvq_physics/random.hpp"
#include "kvq_testkit/alloc_count.hpp"
#include "open_driftmoor/app/net/race.hpp"
#include "open_driftmoor/app/simulate.hpp"
#include "open_driftmoor/app/simulate/phases.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_fixture.hpp"

namespace {

namespace sim = open_driftmoor::app::simulate;
namespace sv = open_driftmoor::app::services;
using open_driftmoor::app::state::AppState;

// A session of an input-exchange race whose every answer is ready.
class BenchSession final : public sv::NetRaceSession {
 public:
  sv::NetRaceClock clock;
  // Ticks handed out by each room_ticks_due call; BM_race_net_pump_16_due relies on this being 16.
  std::uint32_t due = 16;
  std::uint64_t packets = 0;
  std::array<std::uint32_t, 8> words{};
  BenchSession() {
    clock.input_exchange = true;
    clock.race_running = true;
    // Set far ahead of the ticks a run starts with, so the session reports the other seats' input
    // as already complete.
    clock.complete_frames = 1 << 30;
  }
  std::optional<std::uint32_t> own_race_seat() const override { return 0; }
  // The own car has seat 0, so remote cars 0 to 6 map to seats 1 to 7. Any higher number gets no
  // seat, which ends the list at eight cars.
  std::optional<std::uint32_t> nth_remote_seat(std::uint64_t n) const override {
    return n < 7 ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(n + 1)) : std::nullopt;
  }
  sv::RemoteCarState remote_car_state(std::uint64_t) const override { return {}; }
  // Clearing keeps the vector's capacity, so a caller that reuses its list causes no allocation
  // here. The key list and the list of new remote states below follow the same rule.
  void pump_session(std::uint64_t, std::vector<std::string>& lines) override { lines.clear(); }
  void remote_car_keys(std::vector<std::uint64_t>& keys) const override {
    keys.clear();
    for (std::uint64_t k = 1; k < 8; ++k) keys.push_back(k);
  }
  // Fills the input words of all eight seats for the frame, and current_input_word then reads
  // them, so this must be called first. The product is cut to 32 bits: frame 0 gives 0 to 7, and
  // frame 1 gives seat 2 the word 2654435763. The words thus change from frame to frame.
  std::uint32_t race_seat_count(std::uint64_t frame) override {
    for (std::uint32_t s = 0; s < 8; ++s) words[s] = static_cast<std::uint32_t>(frame * 2654435761u + s);
    return 8;
  }
  // The array has eight entries, so a higher seat gets 0 and never reads past the end.
  std::uint32_t current_input_word(std::uint32_t seat) const override { return seat < 8 ? words[seat] : 0; }
  std::uint8_t link_gone(std::uint32_t) const override { return 0; }
  sv::ExchangeCounters exchange_counters() const override { return {}; }
  sv::NetRaceClock race_clock() const override { return clock; }
  bool in_running_race() const override { return true; }
  sv::SeatLag seat_lag_class(std::uint32_t, std::uint64_t) const override { return sv::SeatLag::fine; }
  std::optional<kvq_physics::placement::RemoteApply> apply_remote_car_state(std::uint64_t,
                                                                           kvq_physics::vehicle::Vehicle&,
                                                                           const sv::RemoteApplyInput&) override {
    return std::nullopt;
  }
  std::int32_t seat_final_time(std::uint32_t) const override { return -1; }
  bool link_state_flag() const override { return false; }
  std::optional<std::uint8_t> link_reason_code() const override { return std::nullopt; }
  bool torn_down() const override { return false; }
  void clear_in_race_bytes() override {}
  bool seat_link_lost(std::uint32_t, std::uint64_t) const override { return false; }
  void take_new_remote_states(std::vector<std::uint64_t>& out) override { out.clear(); }
  bool apply_remote_car_state(std::uint64_t, kvq_physics::vehicle::Vehicle&, const sv::RemoteApplyContext&) override {
    return false;
  }
  void mark_own_finish_sent() override {}
  void send_room_request(std::span<const std::uint8_t>) override {}
  void send_car_state(std::uint64_t, const kvq_physics::vehicle::Vehicle&, std::uint8_t) override {}
  // Moves the room clock on by the same number it returns, so the clock and the ticks handed out
  // stay in step and every call finds new ticks due.
  std::uint32_t room_ticks_due(bool) override {
    clock.room_clock += due;
    return due;
  }
  bool vanished() const override { return false; }
  // Only counts the packet. DoNotOptimize keeps the compiler from dropping the work that produced
  // the word.
  void send_input_packet(std::uint32_t word) override {
    packets += 1;
    benchmark::DoNotOptimize(word);
  }
  void leave_network_session() override {}
};

// Phases 9 to 14 and 31 of one tick, with the tick's own gates.
void opening_and_closing(AppState& app) {
  auto& race = app.race;
  auto& ctx = race.tick_context;
  // Read once at the top, while the counter goes up only in the last line, so all phases of one
  // pass work on the same tick.
  const std::uint64_t tick = race.race_tick;
  // The progress list is due on ticks 1, 65, 129 and so on, and only with a track. Its cost is
  // therefore spread over 64 ticks in the average time.
  if (tick % 64 == 1 && race.track) sim::hud_progress_list(app);
  if (sim::track_effects(app)) sim::weather_setup(app);
  sim::drawing_copies(app);
  if (app.services.net_session) {
    // The session is moved out for the exchange, which gets it as a separate pointer while app's
    // own one is null. It has to be moved back afterwards, or the next tick would skip the
    // exchange.
    auto session = std::move(app.services.net_session);
    sim::network_exchange(app, session.get(), ctx);
    app.services.net_session = std::move(session);
  }
  // The context is filled here and then handed to end_of_tick, so these two calls must stay in
  // this order.
  sim::build_tick_context(app, ctx);
  sim::end_of_tick(app, ctx);
  race.race_tick += 1;
}

void run_phases(benchmark::State& state, bool session) {
  // Turned off before the race is built, so that tracing random draws adds nothing to the measured
  // ticks.
  kvq_physics::random::set_random_trace(false);
  AppState app;
  open_driftmoor::testing::build_race(app, open_driftmoor::testing::full_field());
  if (session) app.services.net_session = std::make_unique<BenchSession>();
  // These 256 ticks are four full rounds of the 64-tick cycle, so the progress list is built four
  // times and reused buffers can reach their size before counting starts.
  for (int i = 0; i < 256; ++i) opening_and_closing(app);
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    const std::uint64_t before = kvq_testkit::allocation_count();
    opening_and_closing(app);
    allocations += kvq_testkit::allocation_count() - before;
    benchmark::DoNotOptimize(app.race.drawing.racer_poses.data());
  }
  // This is the total over all iterations and not an average, so even one allocation in a long run
  // shows up.
  state.counters["allocations"] = static_cast<double>(allocations);
}

void BM_phases_9_to_14_and_31(benchmark::State& state) { run_phases(state, false); }
BENCHMARK(BM_phases_9_to_14_and_31);

void BM_phases_9_to_14_and_31_exchange_race(benchmark::State& state) { run_phases(state, true); }
BENCHMARK(BM_phases_9_to_14_and_31_exchange_race);

void BM_race_net_pump_16_due(benchmark::State& state) {
  AppState app;
  open_driftmoor::testing::build_race(app, open_driftmoor::testing::full_field());
  auto owned = std::make_unique<BenchSession>();
  // Ownership goes to app in the next line, so a plain pointer is kept to reach the clock and the
  // packet count. It is valid only while app holds the session.
  BenchSession* s = owned.get();
  app.services.net_session = std::move(owned);
  for (int i = 0; i < 16; ++i) open_driftmoor::app::net::race::race_net_pump(app);
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    // The clock gains 16 with each batch of ticks and would grow for as long as the benchmark
    // runs. It goes back to 0 once past 1 << 30, the value complete_frames has, which takes about
    // 67 million batches.
    if (s->clock.room_clock > (1u << 30)) s->clock.room_clock = 0;
    const std::uint64_t before = kvq_testkit::allocation_count();
    benchmark::DoNotOptimize(open_driftmoor::app::net::race::race_net_pump(app));
    allocations += kvq_testkit::allocation_count() - before;
  }
  state.counters["allocations"] = static_cast<double>(allocations);
  // The packet count includes the 16 warm-up calls, so the divisor must include them too. With 16
  // packets a call and 100 iterations, 1856 packets over 116 calls gives 16.
  state.counters["packets_per_call"] = static_cast<double>(s->packets) / static_cast<double>(state.iterations() + 16);
}
BENCHMARK(BM_race_net_pump_16_due);

}  // namespace

BENCHMARK_MAIN();
