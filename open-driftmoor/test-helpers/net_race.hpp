#pragma once

// Two machines of a network race in one process: two race fixtures over two
// real sessions on loopback (a host in seat 0, a client in seat 1), on one
// manual clock that moves 15.625 ms a round, each driving its own car from a
// script. Each machine keeps its own shared random generator, as it would in
// its own process. After every tick each records the hash of the seats' cars
// (seat order, so the two machines' lists line up) and, in a car-state race,
// the states sent and the states received.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kvq_testkit/desync_watch.hpp"
#include "kvq_testkit/net_loopback.hpp"
#include "open_driftmoor/app/state.hpp"

namespace kvq_testkit::net {

struct NetRacePlan {
  bool lockstep = true;        // else a car-state race
  std::uint64_t ticks = 3840;  // a minute
};

class TwoPeerRace {
 public:
  struct Peer {
    std::unique_ptr<open_driftmoor::app::state::AppState> app;
    std::uint32_t seat = 0;
    std::uint32_t random = 0;  // this machine's generator between its turns
    std::uint64_t last_received = 0;  // the newest received state already recorded
  };

  explicit TwoPeerRace(const NetRacePlan& plan);

  // Why the set-up failed, when it did.
  const std::optional<std::string>& failure() const { return failure_; }

  // One round: the clock moves one tick's time; each machine pumps and runs
  // the ticks its gate lets through (at most 16).
  void round();
  // The round with machine `i` alone (the other has gone quiet).
  void solo_round(std::size_t i);
  // Rounds until both machines ran the plan's ticks; false when `max_rounds` ran out first.
  bool run(std::uint64_t max_rounds);

  Peer& peer(std::size_t i) { return peers_.at(i); }
  open_driftmoor::netplay::session::NetSession& session(std::size_t i) { return *peers_.at(i).app->net_session; }
  // The car driven by `seat`, as machine `i` sees it.
  const kvq_physics::vehicle::Vehicle& seat_car(std::size_t i, std::uint32_t seat) const;

  ManualClock clock;
  DesyncWatch seats;                   // lockstep: the seats' cars, tick by tick
  std::array<DesyncWatch, 2> states;   // car-state: [k] machine k's sent states against the other's received
  // Called before a machine runs a tick (machine, tick, its state).
  std::function<void(std::size_t, std::uint64_t, open_driftmoor::app::state::AppState&)> before_tick;

 private:
  void set_up();
  void settle(const std::function<bool()>& done, int rounds);
  void turn(std::size_t i);
  void after_tick(std::size_t i, std::uint64_t tick);

  NetRacePlan plan_;
  std::array<Peer, 2> peers_;
  std::optional<std::string> failure_;
};

// The hash of a record of bytes (64-bit FNV-1a).
std::uint64_t bytes_hash(std::span<const std::uint8_t> bytes);

}  // namespace kvq_testkit::net
