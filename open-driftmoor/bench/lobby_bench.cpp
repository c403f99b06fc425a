// One LAN browser poll with 16 sessions listed and 100 answers waiting on
// its socket (goal: at most 20 us). Beside it, the floor of the same 100
// datagrams read by bare receive calls, so the browser's own share shows.
// The answers are sent with the timer paused; loopback queues them at once.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "kvq_base/log.hpp"
#include "kvq_net/comm.hpp"
#include "kvq_testkit/net_loopback.hpp"
#include "open_driftmoor/netplay/lobby.hpp"

namespace {

namespace lobby = open_driftmoor::netplay::lobby;
namespace tn = kvq_testkit::net;
using Bytes = std::vector<std::uint8_t>;

constexpr int kHosts = 16;
constexpr int kAnswers = 100;

Bytes answer_datagram(int host) {
  kvq_net::comm::SessionDescription d;
  d.guid = kvq_net::comm::kApplicationGuid;
  d.game_name = kvq_net::comm::game_name_or_default("Race " + std::to_string(host), "3.5");
  d.max_players = 9;
  d.live_mask = 3;
  const auto body = kvq_net::comm::write_session_description(d);
  Bytes out(1 + body.size(), 'd');
  std::copy(body.begin(), body.end(), out.begin() + 1);
  return out;
}

struct Hosts {
  std::vector<std::unique_ptr<tn::HostileSender>> senders;
  std::vector<Bytes> answers;
  Hosts() {
    for (int i = 0; i < kHosts; ++i) {
      senders.push_back(std::make_unique<tn::HostileSender>(tn::Family::V4));
      answers.push_back(answer_datagram(i));
    }
  }
  void send(const kvq_platform::udp::SocketAddress& to) {
    for (int i = 0; i < kAnswers; ++i) (void)senders[i % kHosts]->send(to, answers[i % kHosts]);
  }
};

void BM_BrowserPoll16Sessions100Answers(benchmark::State& state) {
  kvq_base::log::set_filter(*kvq_base::log::Filter::try_parse("off"));
  tn::ManualClock clock;
  lobby::BrowserContext c;
  c.clock = clock.clock();
  c.switches.probe = "off";
  c.game_version = "3.5";
  auto b = lobby::open_lan_browser("bench", c);
  if (!b) {
    state.SkipWithError("no socket");
    return;
  }
  b->last_probe = clock.now();  // no probe pass: a poll between probes
  const auto to = kvq_platform::udp::SocketAddress::v4({127, 0, 0, 1}, b->peer.endpoint.local_port);
  Hosts hosts;
  hosts.send(to);
  lobby::poll_lan_browser(*b);
  if (b->found.size() != kHosts) state.SkipWithError("the answers did not arrive");
  for (auto _ : state) {
    state.PauseTiming();
    hosts.send(to);
    state.ResumeTiming();
    lobby::poll_lan_browser(*b);
  }
  benchmark::DoNotOptimize(b->found.size());
}
BENCHMARK(BM_BrowserPoll16Sessions100Answers)->Unit(benchmark::kMicrosecond);

void BM_BareReceive100Answers(benchmark::State& state) {
  auto socket = kvq_platform::udp::UdpSocket::open(tn::loopback(tn::Family::V4));
  if (!socket) {
    state.SkipWithError("no socket");
    return;
  }
  const auto to = *socket->local_address();
  Hosts hosts;
  std::array<std::uint8_t, 282> buffer{};
  for (auto _ : state) {
    state.PauseTiming();
    hosts.send(to);
    state.ResumeTiming();
    int read = 0;
    while (socket->recv_from(buffer)) ++read;
    benchmark::DoNotOptimize(read);
  }
}
BENCHMARK(BM_BareReceive100Answers)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
