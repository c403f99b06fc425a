#pragma once

// The network seats of the race stages: in a network race, or the replay of
// one, the opponents are the other players' seats. Each seat's car record
// (file name, simulation name, colour, plate, set-up and options) replaces
// its opponent's car and values, and afterwards the seats are reserved so
// that the race step drives those cars from the network or the stream.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kvq_formats/career/car_db.hpp"
#include "kvq_physics/car_specs.hpp"
#include "open_driftmoor/app/catalogue.hpp"
#include "open_driftmoor/app/race_start/settings.hpp"
#include "open_driftmoor/app/services/launch_session.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::race_stages::net_seats {

using services::SeatMap;
using race_start::settings::OpponentEntry;
using race_start::settings::Rgb24;
using kvq_formats::career::CarDbEntry;

// ---- a seat car record's value forms ----
// The words' bytes little-endian up to the first zero byte, as Windows-1252.
std::optional<std::string> option_text(const SeatMap& map, std::uint32_t id);
std::optional<std::uint32_t> option_number(const SeatMap& map, std::uint32_t id);
// Red in bits 16-23, green 8-15, blue 0-7.
std::optional<Rgb24> option_colour(const SeatMap& map, std::uint32_t id);
// A list option's words (without its count); empty when absent.
std::vector<std::uint32_t> option_list(const SeatMap& map, std::uint32_t id);
// The first word's bits as a float.
std::optional<float> option_float(const SeatMap& map, std::uint32_t id);

// The catalogue carries no body style; the caller may know it.
using BodyStyleOf = std::function<std::optional<std::int16_t>(const CarDbEntry&)>;

// The three passes, each the first entry in catalogue order: model and
// simulation name equal (ASCII case ignored) with the body style equal,
// then model and simulation name, then the model name alone.
const CarDbEntry* match_seat_car(std::span<const CarDbEntry> catalogue, std::string_view model, std::string_view sim,
                                 std::optional<std::uint16_t> body_style, const BodyStyleOf& body_style_of = {});

// What the seats of the race hold.
struct SeatInputs {
  std::span<const SeatMap> maps;                       // in seat order
  std::span<const std::string> names;                  // the seats' player names
  std::span<const std::array<std::uint8_t, 8>> grids;  // net_seat_grids
  std::span<const CarDbEntry> catalogue;
  BodyStyleOf body_style_of;
};

// Step 6: each seat below the number of opponents that names a car of this
// install changes its opponent entry. The result has one element per entry:
// the seat's record for a network opponent, none for a local one.
std::vector<const SeatMap*> apply_seat_records(std::vector<OpponentEntry>& entries, const SeatInputs& in);

// The seats' names: the session's other players in table order, else the
// replay's seat table's.
std::vector<std::string> seat_names(const state::AppState& app);
// Step 6 runs with a live session or a network replay's seat table.
bool seats_apply(const state::AppState& app);

// Step 8's items of a network opponent, from its record; none keeps the
// opponent stage's own rule.
struct NetCarItems {
  bool tiny = false;
  std::optional<std::array<Rgb24, 4>> colours;  // body, stripes, interior
  std::uint32_t package = 0;
  std::optional<std::uint8_t> driver_number;
  std::uint32_t roof = 0;
  std::optional<std::vector<std::uint16_t>> parts;
  std::optional<bool> automatic;
  std::optional<kvq_physics::specs::CarSetup> setup;
  bool tcs = false;
  bool vehicle_automatic = true;
  std::optional<catalogue::ModelValues> model_values;
};
NetCarItems network_items(const SeatMap& map, const CarDbEntry& car);
// Item 19: the record's model values written into the car record.
void set_model_values(CarDbEntry& car, const catalogue::ModelValues& v);

// The INFO of item 16 for seat `seat`.
void log_network_setup(std::uint64_t seat, const SeatMap& map, const NetCarItems& items);

// Step 9: the session's seat order and bookkeeping, or the replay's seat
// table, and the opponent cars' inputs taken from the network or the stream.
void reserve_seats(state::AppState& app);

}  // namespace open_driftmoor::app::race_stages::net_seats
