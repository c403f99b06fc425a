// The room's paths against their budgets:
//   apply_room_record and then handle_room_message over one second of room
//   traffic of eight players (a ping, a finish report and an option message
//   from each): 20 us, no allocation apart from the records the calls hand
//   back (the host's answer lists and the decoded option records);
//   parse_setup_text of a 200-line set-up: 200 us (once a race).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "kvq_base/log.hpp"
#include "kvq_net/host.hpp"
#include "kvq_net/message.hpp"
#include "kvq_net/options.hpp"
#include "kvq_net/options/setup_text.hpp"
#include "kvq_net/room.hpp"
#include "kvq_testkit/alloc_count.hpp"

namespace {

namespace h = kvq_net::host;
namespace m = kvq_net::message;
namespace o = kvq_net::options;
namespace r = kvq_net::room;
using Bytes = std::vector<std::uint8_t>;

// The sender travels beside the bytes because handle_room_message takes it as a separate argument.
struct Traffic {
  std::int32_t sender;
  Bytes message;
};

// Builds 24 messages, eight of each kind, grouped by kind rather than by player. The pings name
// the next player round the ring, so player 7 names player 0.
std::vector<Traffic> one_second() {
  std::vector<Traffic> t;
  for (std::int32_t p = 0; p < 8; ++p) t.push_back({p, m::encode_game_message(m::kPing, (p + 1) % 8, 40 + p, std::nullopt)});
  for (std::int32_t p = 0; p < 8; ++p) {
    // Laid out by hand instead of through encode_game_message; only the fourth byte differs
    // between players.
    t.push_back({p, Bytes{m::kFinishOrReturn, 0, 0x10, static_cast<std::uint8_t>(p), 0, 0, 0x0F, 0}});
  }
  for (std::int32_t p = 0; p < 8; ++p) {
    t.push_back({p, o::encode_option_message(std::vector<std::uint32_t>{597, static_cast<std::uint32_t>(p), 1})});
  }
  return t;
}

// Feeds each message first to the room and then to the host, so the host always sees a room that
// has already taken the message in. Returns the number of room events plus host answers, which
// gives the caller a result to report.
std::uint64_t second_of_traffic(kvq_net::exchange::ExchangeState& ex, r::RoomState& room,
                                const std::vector<Traffic>& traffic, std::uint32_t now) {
  std::uint64_t n = 0;
  for (const Traffic& t : traffic) {
    const auto e = r::apply_room_record(room, t.message);
    const auto out = h::handle_room_message(ex, room, t.sender, t.message, now);
    // Both results are optional: an absent event or answer list adds nothing to the sum.
    n += (e ? 1 : 0) + (out ? out->size() : 0);
    benchmark::DoNotOptimize(e);
    benchmark::DoNotOptimize(out);
  }
  return n;
}

void BM_RoomTrafficSecond(benchmark::State& state) {
  // The finish lines are INFO events; measured without writing them.
  kvq_base::log::set_filter(kvq_base::log::Filter::parse("warn"));
  r::RoomState room;
  kvq_net::exchange::ExchangeState ex;
  // The eight senders join before any traffic, so the messages come from players the room has been
  // told about.
  for (std::int32_t p = 0; p < 8; ++p) {
    r::apply_room_record(room, m::encode_game_message(m::kJoined, p, std::nullopt, Bytes{'p', 'l', 'a', 'y'}));
  }
  const auto traffic = one_second();
  std::uint32_t now = 1000;
  // Storage that grows only on first use is allocated in this pass, outside the counted loop.
  second_of_traffic(ex, room, traffic, now);  // warm-up
  std::uint64_t allocations = 0;
  std::uint64_t results = 0;
  for (auto _ : state) {
    // Room and exchange state carry over between iterations, so the clock moves on by a second
    // each time to keep the traffic in time order.
    now += 1000;
    const auto before = kvq_testkit::allocation_count();
    results += second_of_traffic(ex, room, traffic, now);
    allocations += kvq_testkit::allocation_count() - before;
  }
  // One iteration is one second of traffic, so the average per iteration is also the figure per
  // second.
  state.counters["allocations_per_second"] =
      benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
  state.counters["results_per_second"] =
      benchmark::Counter(static_cast<double>(results), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RoomTrafficSecond);

// The pings and the finish reports alone, as they reach every machine's room.
void BM_RoomApplyPingsAndFinishes(benchmark::State& state) {
  r::RoomState room;
  for (std::int32_t p = 0; p < 8; ++p) {
    r::apply_room_record(room, m::encode_game_message(m::kJoined, p, std::nullopt, Bytes{'p', 'l', 'a', 'y'}));
  }
  // All 16 messages are encoded before the loop; the timing and the allocation count cover only
  // their application to the room.
  std::vector<Bytes> traffic;
  for (std::int32_t p = 0; p < 8; ++p) traffic.push_back(m::encode_game_message(m::kPing, p, 40, std::nullopt));
  for (std::int32_t p = 0; p < 8; ++p) traffic.push_back(m::encode_game_message(m::kFinishOrReturn, p, 4000 + p, std::nullopt));
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    const auto before = kvq_testkit::allocation_count();
    for (const Bytes& msg : traffic) benchmark::DoNotOptimize(r::apply_room_record(room, msg));
    allocations += kvq_testkit::allocation_count() - before;
  }
  state.counters["allocations_per_second"] =
      benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RoomApplyPingsAndFinishes);

std::string setup_of_200_lines() {
  static constexpr const char* kLines[] = {
      "RACE_TYPE = Pursuit", "NUM_LAPS=3", "TRACK_NAME=Long Track Name Here", "PLAYLIST=3,,7,12",
      "# a comment line",    "SKILL=2",    "COPS = SC_F10",                   "RAND_SEED=0x1F2E",
      "TRAFFIC_DENSITY=1,2", "unknown=4",
  };
  std::string text;
  for (int i = 0; i < 200; ++i) {
    text += kLines[i % 10];
    // Lines end in CR LF, so the parser also has the carriage return to deal with.
    text += "\r\n";
  }
  return text;
}

void BM_ParseSetupText200Lines(benchmark::State& state) {
  const std::string text = setup_of_200_lines();
  std::size_t records = 0;
  for (auto _ : state) {
    const auto r = o::parse_setup_text(text);
    // Overwritten, not summed: the text never changes, so the last pass stands for them all.
    records = r.size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["records"] = static_cast<double>(records);
}
BENCHMARK(BM_ParseSetupText200Lines);

}  // namespace

// Expands to main, so it has to stay outside the unnamed namespace.
BENCHMARK_MAIN();
