#pragma once

// The test drives: one car on one track without opponents, from the
// pre-race screen, the dealer, the used-car market, the car set-up screen
// or the victory room. The context is kept until the front end is back.

#include <cstdint>
#include <optional>

#include "kvq_formats/career/car_db.hpp"
#include "kvq_game/career/record.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}
namespace kvq_platform::window {
class ActiveLoop;
}

namespace open_driftmoor::app::race_start::test_drive {

// The kinds carry the front end's game-type numbers.
enum class TestDriveKind : std::uint8_t {
  Prerace = 5,
  NewCar = 6,
  UsedCar = 7,
  CarSetup = 8,
  VictoryRoom = 11,
};

// None for a number that names no test drive.
std::optional<TestDriveKind> test_drive_kind(std::uint32_t number);

struct TestDriveContext {
  TestDriveKind kind = TestDriveKind::NewCar;
  // The garage or market car driven; none for a car fresh from the catalogue.
  std::optional<kvq_game::career::record::OwnedCar> owned_car;
};

// The dealer's choices of the front end: its selected car and colours.
class DealerChoice {
 public:
  virtual ~DealerChoice() = default;
  virtual const kvq_formats::career::CarDbEntry* selected_dealer_car(const state::AppState&) const {
    return nullptr;
  }
  virtual std::uint64_t colour_index(const state::AppState&) const { return 0; }
  virtual std::uint64_t interior_index(const state::AppState&) const { return 0; }
};
// The front end's dealer: its selected car and the paint and interior chosen for it.
const DealerChoice& no_dealer();

// Nothing happens without a live race set-up; a start that cannot find its
// car or track ends before any setting changes.
void start_test_drive(state::AppState& app, TestDriveKind kind, kvq_platform::window::ActiveLoop* loop,
                      const DealerChoice& dealer = no_dealer());

}  // namespace open_driftmoor::app::race_start::test_drive
