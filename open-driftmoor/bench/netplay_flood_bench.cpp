// A host's session pump under a junk flood of 50,000 datagrams a second
// from eight strangers' sockets on loopback: description requests and
// probes, unsolicited descriptions, joins with a wrong key, pings, frames and
// unknown tags; one of the strangers is an admitted peer that greeted and
// never acknowledges, while the host sends ten room messages a pump. Each
// iteration is one second of the flood on a clock the program moves (250
// pumps of 200 datagrams). Measured: the pumps' time per flood second, the
// log bytes written per second (filter info, or debug with the argument 1)
// and the bytes the host sent back to the strangers per second.
#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "kvq_base/log.hpp"
#include "kvq_net/comm.hpp"
#include "kvq_net/session.hpp"
#include "kvq_testkit/net_loopback.hpp"
#include "open_driftmoor/netplay/pump.hpp"
#include "open_driftmoor/netplay/session.hpp"

namespace {

namespace np = open_driftmoor::netplay;
namespace ns = kvq_net::session;
namespace comm = kvq_net::comm;
namespace tn = kvq_testkit::net;
using np::session::Bytes;
using np::session::NetSession;

constexpr int kSenders = 8;
constexpr int kBatch = 200;  // what the host's socket buffer holds
constexpr int kPumpsPerSecond = 250;
constexpr std::int64_t kPumpMs = 4;

struct ByteCounter : kvq_base::log::Sink {
  void write(std::string_view line) override { bytes += line.size(); }
  std::atomic<std::uint64_t> bytes{0};
};

void put_be32(Bytes& b, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}

// 'j': join id, the host's address record, a 16-byte key, the 96-byte payload.
Bytes join_datagram(std::uint32_t id, std::uint8_t key_byte, std::string_view label, std::string_view name) {
  Bytes d{'j'};
  put_be32(d, id);
  d.resize(d.size() + 20, 0);
  d.resize(d.size() + 16, key_byte);
  Bytes payload(96, 0);
  for (std::size_t i = 0; i < label.size() && i < 51; ++i) payload[20 + i] = static_cast<std::uint8_t>(label[i]);
  for (std::size_t i = 0; i < name.size() && i < 19; ++i) payload[72 + i] = static_cast<std::uint8_t>(name[i]);
  d.insert(d.end(), payload.begin(), payload.end());
  return d;
}

// A sequenced frame of one payload in a '=' datagram.
Bytes frame_datagram(std::uint16_t seq, const Bytes& payload) {
  Bytes d{'=', 0, 0, static_cast<std::uint8_t>(seq >> 8), static_cast<std::uint8_t>(seq), 0,
          static_cast<std::uint8_t>(payload.size())};
  for (std::uint8_t b : payload) d.push_back(b);
  return d;
}

std::vector<Bytes> junk_kinds() {
  std::vector<Bytes> kinds;
  kinds.push_back(Bytes{'r', 0, 0, 0, 7});
  Bytes probe{'w'};
  const auto identity = comm::session_identity_block(comm::kApplicationGuid);
  probe.insert(probe.end(), identity.begin(), identity.end());
  kinds.push_back(probe);
  comm::SessionDescription d;
  d.game_name[0] = 'X';
  const auto described = comm::write_session_description(d);
  Bytes description{'d'};
  description.insert(description.end(), described.begin(), described.end());
  kinds.push_back(description);
  kinds.push_back(join_datagram(9, 0xEE, std::string(51, '\xFF'), ""));
  kinds.push_back(Bytes{'*'});
  kinds.push_back(frame_datagram(1, Bytes{0xB8, 1}));
  kinds.push_back(Bytes{'Z', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  return kinds;
}

// The share of each kind in ten datagrams.
constexpr std::array<int, 10> kMix{0, 0, 1, 1, 2, 2, 3, 4, 5, 6};

void BM_HostPumpUnderJunkFlood(benchmark::State& state) {
  const bool debug = state.range(0) == 1;
  kvq_base::log::set_filter(*kvq_base::log::Filter::try_parse(debug ? "debug" : "info"));
  // The lines also go to the standard error stream; run with it sent to /dev/null.
  auto counter = std::make_shared<ByteCounter>();
  tn::ManualClock clock;
  np::session::OpenContext context;
  context.clock = clock.clock();
  auto opened = np::session::open_session({"host:0", Bytes{'H'}, "race", 0, "3.5"}, context);
  if (!opened) {
    state.SkipWithError("no host");
    return;
  }
  NetSession& host = *opened;
  const auto to = tn::loopback(tn::Family::V4, host.net.endpoint.local_port);
  std::vector<tn::HostileSender> senders;
  for (int i = 0; i < kSenders; ++i) senders.emplace_back(tn::Family::V4);

  // Sender 0 joins as a well-formed peer, greets, and then never acknowledges.
  senders[0].send(to, join_datagram(1, 0, "Player", "Evil~3.5~3.5"));
  (void)np::pump::pump_session(host, 0, {});
  Bytes hello{0xFF, 0x00};
  for (char c : std::string_view("Player")) hello.push_back(static_cast<std::uint8_t>(c));
  hello.push_back(0);
  for (char c : std::string_view("Evil~3.5~3.5")) hello.push_back(static_cast<std::uint8_t>(c));
  hello.push_back(0);
  senders[0].send(to, frame_datagram(1, hello));
  clock.advance_ms(kPumpMs);
  (void)np::pump::pump_session(host, 0, {});
  while (senders[0].receive()) {
  }

  const auto kinds = junk_kinds();
  std::uint64_t sent_bytes = 0;
  std::uint64_t answered_bytes = 0;
  std::uint64_t datagrams = 0;
  const Bytes room_message{0xB8, 0, 0, 1, 2, 3};
  kvq_base::log::add_sink(counter);
  const std::uint64_t log_before = counter->bytes;
  for (auto _ : state) {
    double pumped = 0;
    for (int p = 0; p < kPumpsPerSecond; ++p) {
      for (int i = 0; i < kBatch; ++i) {
        const Bytes& d = kinds[static_cast<std::size_t>(kMix[static_cast<std::size_t>(i % 10)])];
        if (senders[static_cast<std::size_t>(i % kSenders)].send(to, d)) sent_bytes += d.size();
        ++datagrams;
      }
      for (int k = 0; k < 10; ++k) (void)ns::send_game_message(host.net, room_message);
      clock.advance_ms(kPumpMs);
      const auto t0 = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(np::pump::pump_session_events(host));
      pumped += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      for (auto& s : senders) {
        while (const auto got = s.receive()) answered_bytes += got->size();
      }
    }
    state.SetIterationTime(pumped);
  }
  kvq_base::log::remove_sink(counter);
  kvq_base::log::set_filter(*kvq_base::log::Filter::try_parse("off"));
  const double seconds = static_cast<double>(state.iterations());
  state.counters["datagrams_per_second"] = static_cast<double>(datagrams) / seconds;
  state.counters["log_bytes_per_second"] = static_cast<double>(counter->bytes - log_before) / seconds;
  state.counters["sent_bytes_per_second"] = static_cast<double>(sent_bytes) / seconds;
  state.counters["answer_bytes_per_second"] = static_cast<double>(answered_bytes) / seconds;
}
BENCHMARK(BM_HostPumpUnderJunkFlood)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
BENCHMARK_MAIN();
