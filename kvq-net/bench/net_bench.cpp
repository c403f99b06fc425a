// The network records' hot paths against their budgets (a small share of the
// 2 ms frame):
//   one second of host exchange for eight slots, per step_exchange call: 2 us
//   and no allocation;
//   split_option_message and the receiving order over a 240-byte message: 2 us;
//   0xBE encode and decode with the orientation: 200 ns each.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "kvq_net/car_state.hpp"
#include "kvq_net/exchange.hpp"
#include "kvq_net/options.hpp"
#include "kvq_testkit/alloc_count.hpp"
#include "kvq_testkit/net.hpp"

namespace {

namespace ex = kvq_net::exchange;
namespace o = kvq_net::options;
namespace cs = kvq_net::car_state;

constexpr int kStepsPerSecond = 64;  // step_exchange every 15.625 ms

void BM_HostExchangeSecond(benchmark::State& state) {
  auto host = std::make_unique<ex::ExchangeState>();
  std::vector<ex::InputFold> folds(8);
  const std::vector<std::int32_t> slots{0, 1, 2, 3, 4, 5, 6, 7};
  std::vector<ex::ExchangeEvent> events;
  events.reserve(ex::max_step_events(slots.size()));
  const std::uint32_t base = 3600000;
  for (auto s : slots) ex::exchange_admit(*host, s);
  for (auto s : slots) ex::exchange_start(*host, s, base, s == 0);
  ex::exchange_go(*host, base);
  const auto gate = [](std::uint8_t) { return true; };

  std::uint64_t tick = 0;
  std::uint64_t frames = 0;
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    const auto before = kvq_testkit::allocation_count();
    for (int k = 0; k < kStepsPerSecond; ++k, ++tick) {
      // 32 pad words a second per slot: one every other step; every second
      // word completes an entry, 16 a second.
      for (std::size_t s = 0; s < 8; ++s) {
        const auto w = ex::PadWord::pack(static_cast<std::uint8_t>(tick & 3), (tick % 50 == 0) ? 4 : 0,
                                         static_cast<std::int8_t>((tick + s) % 63 - 31), 100, 20);
        if (auto e = ex::exchange_put_input(folds[s], w, static_cast<std::uint32_t>(s), static_cast<std::uint32_t>(tick))) {
          ex::store_exchange_entry(*host, static_cast<std::int32_t>(s), *e);
        }
      }
      const auto now = static_cast<std::uint32_t>(base + tick * 15625 / 1000);
      ex::step_exchange(*host, now, slots, gate, events);
      frames += events.size();
    }
    allocations += kvq_testkit::allocation_count() - before;
  }
  state.counters["step_time"] =
      benchmark::Counter(kStepsPerSecond, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["allocations"] = static_cast<double>(allocations);
  state.counters["events_per_second"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_HostExchangeSecond);

// Records of one player's car choice, assists, part and set-up, and values,
// filling a 240-byte message.
std::vector<std::uint8_t> option_message_240() {
  std::vector<o::OptionRecord> r;
  const std::uint8_t name[] = {'Z', 'e', 'p', 'h', 'y', 'r'};
  for (auto&& x : o::player_car_records(1, 42, name, 3)) r.push_back(x);
  for (auto&& x : o::assist_records(1, {1, 0, 1})) r.push_back(x);
  r.push_back(o::ready_record(1, 1));
  r.push_back({331, 1, 3, 5, 0, 9});
  for (std::uint32_t id : {559u, 560u, 561u, 562u, 564u, 565u, 566u}) r.push_back({id, 1, id << 8});
  // 49 words so far; five value records make the 59 words after the header.
  for (std::uint32_t id : {30u, 31u, 33u, 36u, 37u}) r.push_back({id, id});
  return kvq_testkit::net::option_message(r);
}

void BM_OptionMessageReceive(benchmark::State& state) {
  const auto msg = option_message_240();
  if (msg.size() != 240) state.SkipWithError("message is not 240 bytes");
  for (auto _ : state) {
    o::OptionStore store;
    o::PlayerCarChoice cars;
    for (const auto& r : o::split_option_message(msg)) {
      if (o::apply_text_option(store, r, 4) || o::apply_band_option(store, r, 4)) continue;
      if (o::apply_player_car_record(cars, r)) continue;
      o::apply_option_record(store, r);
    }
    benchmark::DoNotOptimize(store);
    benchmark::DoNotOptimize(cars);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * msg.size()));
}
BENCHMARK(BM_OptionMessageReceive);

const cs::RotationMatrix kTurned{0.36f, 0.48f, -0.8f, -0.8f, 0.6f, 0.0f, 0.48f, 0.64f, 0.6f};

void BM_CarStateEncode(benchmark::State& state) {
  cs::CarStateInput in;
  in.tick = 64;
  in.turn_rate = 0.3f;
  in.velocity = {12.5f, -0.25f, 30.0f};
  in.position = {100.0f, 2.0f, -50.0f};
  cs::RotationMatrix m = kTurned;
  for (auto _ : state) {
    benchmark::DoNotOptimize(m);
    in.orientation = cs::pack_orientation(m);
    auto msg = cs::encode_car_state_message(2, cs::pack_car_state(in));
    benchmark::DoNotOptimize(msg);
    ++in.tick;
  }
}
BENCHMARK(BM_CarStateEncode);

void BM_CarStateDecode(benchmark::State& state) {
  cs::CarStateInput in;
  in.orientation = cs::pack_orientation(kTurned);
  in.velocity = {12.5f, -0.25f, 30.0f};
  auto msg = cs::encode_car_state_message(2, cs::pack_car_state(in));
  for (auto _ : state) {
    benchmark::DoNotOptimize(msg);
    const auto got = cs::decode_car_state_message(msg);
    const auto fields = cs::car_state_fields(got->record);
    auto m = cs::unpack_orientation(fields.orientation);
    benchmark::DoNotOptimize(m);
  }
}
BENCHMARK(BM_CarStateDecode);

}  // namespace

BENCHMARK_MAIN();
