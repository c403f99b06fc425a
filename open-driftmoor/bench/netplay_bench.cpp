// One host pump in a race of eight players over loopback (goal: at most
// 150 us a pump, a tenth of the 2 ms frame; no allocation beyond the bodies
// of what it receives). Each joiner sends its car state 8 times a second,
// its exchange entries 16 times a second and a ping every second; the host
// is pumped every 2 ms of a clock the program moves, and only its pump is
// timed and counted.
#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "kvq_base/log.hpp"
#include "kvq_net/session.hpp"
#include "kvq_testkit/alloc_count.hpp"
#include "kvq_testkit/net_loopback.hpp"
#include "open_driftmoor/netplay/pump.hpp"
#include "open_driftmoor/netplay/records.hpp"
#include "open_driftmoor/netplay/session.hpp"

namespace {

namespace np = open_driftmoor::netplay;
namespace ns = kvq_net::session;
using np::session::Bytes;
using np::session::NetSession;

constexpr int kJoiners = 7;
constexpr std::int64_t kFrameMs = 2;

Bytes bench_car_state(std::uint8_t player, std::uint32_t tick) {
  Bytes b(40, 0);
  b[0] = 0xBE;
  b[1] = player;
  for (int i = 0; i < 4; ++i) b[8 + i] = static_cast<std::uint8_t>(tick >> (8 * i));
  return b;
}

struct Race {
  kvq_testkit::net::ManualClock clock;
  std::optional<NetSession> host;
  std::vector<NetSession> joiners;

  np::session::OpenContext context() const {
    np::session::OpenContext c;
    c.clock = clock.clock();
    return c;
  }
  void pump_all() {
    (void)np::pump::pump_session(*host, 0, {});
    for (auto& j : joiners) (void)np::pump::pump_session(j, 0, {});
  }
  bool open() {
    auto h = np::session::open_session({"host:0", Bytes{'H'}, "race", 0, "3.5"}, context());
    if (!h) return false;
    host.emplace(std::move(*h));
    joiners.reserve(kJoiners);
    for (int i = 0; i < kJoiners; ++i) {
      auto j = np::session::open_session(
          {fmt::format("join:127.0.0.1:{}", host->net.endpoint.local_port), Bytes{'J', static_cast<std::uint8_t>('0' + i)},
           "race", 0, "3.5"},
          context());
      if (!j) return false;
      joiners.push_back(std::move(*j));
      for (int r = 0; r < 20; ++r) {
        clock.advance_ms(5);
        pump_all();
      }
    }
    // Everyone asks to start, then goes.
    np::records::send_room_request(*host, np::records::encode_start_message(1));
    for (auto& j : joiners) np::records::send_room_request(j, np::records::encode_start_message(1));
    for (int r = 0; r < 20; ++r) {
      clock.advance_ms(5);
      pump_all();
    }
    np::records::send_room_request(*host, np::records::encode_go_message(1));
    for (auto& j : joiners) np::records::send_room_request(j, np::records::encode_go_message(1));
    for (int r = 0; r < 20; ++r) {
      clock.advance_ms(5);
      pump_all();
    }
    return host->room.players.size() == kJoiners + 1;
  }
};

void BM_HostPumpInAnEightPlayerRace(benchmark::State& state) {
  kvq_base::log::set_filter(*kvq_base::log::Filter::try_parse("off"));
  Race race;
  if (!race.open()) {
    state.SkipWithError("the race did not open");
    return;
  }
  NetSession& host = *race.host;
  std::uint64_t frame = 0;
  std::uint64_t sent = 0;
  std::uint64_t allocations = 0;
  std::uint64_t pumps = 0;
  const Bytes entry{0x10, 0x01, 0x02};
  for (auto _ : state) {
    ++frame;
    race.clock.advance_ms(kFrameMs);
    const std::uint64_t ms = frame * kFrameMs;
    // The joiners' traffic, spread over their own phases within each second.
    for (int i = 0; i < kJoiners; ++i) {
      auto& j = race.joiners[static_cast<std::size_t>(i)];
      const std::uint64_t t = ms + static_cast<std::uint64_t>(i) * 7;
      if (t % 125 < kFrameMs) {
        (void)ns::send_game_message(j.net, bench_car_state(j.own_id, static_cast<std::uint32_t>(frame)));
        ++sent;
      }
      if (t % 62 < kFrameMs) {
        (void)ns::send_game_message(j.net, entry);
        ++sent;
      }
      if (t % 1000 < kFrameMs) {
        (void)ns::send_game_message(j.net, np::records::encode_ping_message(j.own_id, static_cast<std::int32_t>(t)));
        ++sent;
      }
    }
    const std::uint64_t before = kvq_testkit::allocation_count();
    const auto start = std::chrono::steady_clock::now();
    auto lines = np::pump::pump_session(host, frame, {});
    const auto end = std::chrono::steady_clock::now();
    allocations += kvq_testkit::allocation_count() - before;
    ++pumps;
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    benchmark::DoNotOptimize(lines);
    // Outside the measure: the race side takes what came, the joiners drain
    // the frames the host sent them.
    host.car_states.clear();
    host.input_frames.clear();
    for (auto& j : race.joiners) {
      (void)np::pump::pump_session(j, frame, {});
      j.input_frames.clear();
      j.car_states.clear();
    }
  }
  const double p = static_cast<double>(pumps);
  state.counters["received_per_pump"] = static_cast<double>(sent) / p;
  state.counters["allocs_per_pump"] = static_cast<double>(allocations) / p;
  state.counters["allocs_beyond_bodies_per_pump"] = static_cast<double>(allocations) / p - static_cast<double>(sent) / p;
  state.counters["players"] = static_cast<double>(host.room.players.size());
  state.counters["race_mask"] = host.race_mask;
}
BENCHMARK(BM_HostPumpInAnEightPlayerRace)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20000);

}  // namespace
BENCHMARK_MAIN();
