// What peers hand the race link: frame packets into the input ring and car
// states into the remote cars, each followed by a tick that reads the ring
// and places every remote car. A first byte of switches (bit 0 lockstep,
// bit 1 the receiving machine is a client), then records, each a length
// byte and that many bytes; a record's first byte 0xBE makes it a car state.
#include <optional>

#include "kvq_fuzz.hpp"
#include "kvq_physics/car_specs.hpp"
#include "kvq_physics/collision.hpp"
#include "open_driftmoor/netplay/exchange.hpp"
#include "open_driftmoor/netplay/remote.hpp"
#include "open_driftmoor/netplay/session.hpp"

namespace {

using namespace open_driftmoor::netplay;

void check(const session::NetSession& s) {
  const auto& l = s.race_link;
  if (l.remote_count > l.remote_cars.size() || l.remote_order_count > l.remote_order.size()) __builtin_trap();
  if (l.next_key > 64) __builtin_trap();
  for (const auto& c : l.remote_cars) {
    if (c.player >= session::kPlayerIds) __builtin_trap();
  }
  if (l.seat_scratch.size() > 16) __builtin_trap();
}

void run(std::span<const std::uint8_t> in) {
  if (in.empty()) return;
  auto opened = session::open_session({"host:0", {'H'}, "race", 0, "3.5"});
  if (!opened) return;  // no sockets on this machine
  auto& s = *opened;
  for (std::int32_t id : {1, 2, 3}) {
    kvq_net::room::RoomPlayer p;
    p.id = id;
    s.room.players.push_back(p);
  }
  s.race_mask = 0x0F;
  s.seat_car_keys = {0, 1, 2};
  s.car_state_mode = (in[0] & 1) == 0;
  if (in[0] & 2) {
    s.is_client = true;
    s.own_id = 1;
    s.link = session::LinkJoined{};
    s.comm_state = session::kRunningState;
  }
  s.halted = false;
  exchange::reset_race_link(s);
  kvq_physics::collision::CollisionGrid grid;
  kvq_physics::specs::CarSpecs specs;
  kvq_physics::vehicle::Vehicle car;
  trace::TraceWriter off;
  std::vector<std::string> lines;
  std::uint64_t tick = 0;
  std::size_t at = 1;
  while (at < in.size()) {
    const std::size_t n = std::min<std::size_t>(in[at], in.size() - at - 1);
    const auto record = in.subspan(at + 1, n);
    at += 1 + n;
    tick += 2;
    if (!record.empty() && record[0] == 0xBE) {
      const std::optional<std::int32_t> sender =
          s.is_client || record.size() < 2 ? std::nullopt : std::optional<std::int32_t>(record[1] & 7);
      remote::receive_car_state(s, record, tick, lines, sender, off);
    } else {
      exchange::push_input_ring(s, record);
    }
    (void)exchange::race_seat_count(s, tick / 2);
    for (std::uint64_t key = 0; key < 3; ++key) {
      (void)remote::apply_remote_car_state(s, key, car, {grid, specs, std::nullopt, tick, 0}, off);
      kvq_fuzz::keep(static_cast<std::uint32_t>(remote::remote_car_state(s, key).index()));
    }
    check(s);
  }
  kvq_fuzz::keep(s.race_link.received);
}

}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{4096, run};
