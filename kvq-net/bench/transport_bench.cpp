// The transport's hot paths against their budgets:
//   receiving loopback datagrams: only the bodies allocate; cost per datagram;
//   pump_socket of a host with a room's second of traffic (7 joiners, each
//   8 car states and 32 sequenced frames a second, with their acks, and the
//   host's relays of the car states): 100 us, a twentieth of the 2 ms frame;
//   and the same second as one joiner receives it;
//   send_reliable / reliable_receive pairs under 10 % loss: at least a
//   million payloads a second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "kvq_net/reliable.hpp"
#include "kvq_net/session.hpp"
#include "kvq_net/socket.hpp"
#include "kvq_testkit/alloc_count.hpp"
#include "kvq_testkit/net_loopback.hpp"

namespace {

namespace ns = kvq_net::session;
namespace sk = kvq_net::socket;
namespace rel = kvq_net::reliable;
namespace tn = kvq_testkit::net;
using kvq_platform::udp::Family;
using Clock = std::chrono::steady_clock;

// The socket buffer holds a few hundred small datagrams: send in batches.
constexpr int kBatch = 100;

void BM_LoopbackReceive(benchmark::State& state) {
  auto ep = sk::open_udp_endpoint(tn::loopback(Family::V4));
  if (!ep) throw std::runtime_error("no loopback");
  const auto to = tn::loopback(Family::V4, ep->socket.local_address()->port);
  tn::HostileSender sender(Family::V4);
  std::vector<std::uint8_t> datagram(41, '=');
  std::uint64_t received = 0;
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) sender.send(to, datagram);
    const auto t0 = Clock::now();
    const auto before = kvq_testkit::allocation_count();
    for (int i = 0; i < kBatch; ++i) {
      auto d = sk::recv_datagram(*ep);
      if (d && *d) ++received;
      benchmark::DoNotOptimize(d);
    }
    allocations += kvq_testkit::allocation_count() - before;
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(received));
  state.counters["per_datagram"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBatch,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocs_per_datagram"] =
      static_cast<double>(allocations) / static_cast<double>(received == 0 ? 1 : received);
}
BENCHMARK(BM_LoopbackReceive)->UseManualTime()->Iterations(100);  // 10,000 datagrams

// One eighth of a second at a time (so the host's socket buffer holds it):
// each joiner sends one car state and four sequenced frames; the host's
// pumps are timed, the joiners' are not.
void BM_PumpSecondOfRoomTraffic(benchmark::State& state) {
  auto made = tn::loopback_sessions(Family::V4, 7);
  if (!made) throw std::runtime_error("no loopback");
  tn::Loopback& l = *made;
  std::vector<std::uint8_t> car(40, 0);
  car[0] = 0xBE;
  std::vector<std::uint8_t> frame(48, 0x11);
  frame[0] = 0xB3;
  std::uint64_t delivered = 0;
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    double pumped = 0;
    for (int eighth = 0; eighth < 8; ++eighth) {
      l.clock.advance_ms(125);
      for (auto& j : l.joiners) {
        ns::send_game_message(j, car);
        for (int k = 0; k < 4; ++k) {
          ns::send_game_message(j, frame);
          ns::pump_outbox(j);
        }
      }
      const auto t0 = Clock::now();
      const auto before = kvq_testkit::allocation_count();
      for (const auto& e : ns::pump_socket(l.host)) delivered += std::holds_alternative<ns::event::Data>(e);
      allocations += kvq_testkit::allocation_count() - before;
      pumped += std::chrono::duration<double>(Clock::now() - t0).count();
      for (auto& j : l.joiners) ns::pump_socket(j);  // the host's acks and relayed car states
    }
    state.SetIterationTime(pumped);
  }
  state.counters["payloads_per_second_of_traffic"] =
      static_cast<double>(delivered) / static_cast<double>(state.iterations());
  state.counters["allocs_per_payload"] = static_cast<double>(allocations) / static_cast<double>(delivered ? delivered : 1);
}
BENCHMARK(BM_PumpSecondOfRoomTraffic)->UseManualTime()->Unit(benchmark::kMicrosecond);

// What one joiner of a full room receives in a second: the host's 32
// sequenced exchange frames and the car states of the seven others (8 a
// second each, relayed); the joiner's pumps are timed.
void BM_JoinerPumpSecondOfRoomTraffic(benchmark::State& state) {
  auto made = tn::loopback_sessions(Family::V4, 1);
  if (!made) throw std::runtime_error("no loopback");
  tn::Loopback& l = *made;
  auto& j = l.joiners[0];
  std::vector<std::uint8_t> car(40, 0);
  car[0] = 0xBE;
  std::vector<std::uint8_t> frame(48, 0x11);
  frame[0] = 0xB3;
  std::uint64_t delivered = 0;
  for (auto _ : state) {
    double pumped = 0;
    for (int eighth = 0; eighth < 8; ++eighth) {
      l.clock.advance_ms(125);
      for (int k = 0; k < 7; ++k) ns::send_game_message(l.host, car);
      for (int k = 0; k < 4; ++k) {
        ns::send_game_message(l.host, frame);
        ns::pump_outbox(l.host);
      }
      const auto t0 = Clock::now();
      for (const auto& e : ns::pump_socket(j)) delivered += std::holds_alternative<ns::event::Data>(e);
      pumped += std::chrono::duration<double>(Clock::now() - t0).count();
      ns::pump_socket(l.host);
    }
    state.SetIterationTime(pumped);
  }
  state.counters["payloads_per_second_of_traffic"] =
      static_cast<double>(delivered) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_JoinerPumpSecondOfRoomTraffic)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_ReliablePairsUnderLoss(benchmark::State& state) {
  rel::ReliableChannel a(0);
  rel::ReliableChannel b(0);
  std::uint32_t x = 0x2545F491;
  const auto lost = [&] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x % 100 < 10;
  };
  const std::vector<std::uint8_t> payload(40, 0x42);
  rel::Tick now = 0;
  std::uint64_t delivered = 0;
  for (auto _ : state) {
    now += 1;
    for (int k = 0; k < 8; ++k) {
      auto f = rel::send_reliable(a, payload, now);
      if (!f) break;
      if (!lost()) delivered += rel::reliable_receive(b, *f, now).size();
    }
    for (const auto& f : rel::poll_channel(b, now)) {
      if (!lost()) rel::reliable_receive(a, f, now);
    }
    for (const auto& f : rel::poll_channel(a, now)) {
      if (!lost()) delivered += rel::reliable_receive(b, f, now).size();
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(delivered));
  state.counters["retransmitted"] = a.stats.retransmitted;
}
BENCHMARK(BM_ReliablePairsUnderLoss);

}  // namespace

BENCHMARK_MAIN();
