#pragma once

// The cars the room is to show this frame: one request per car view (a
// KVQ5.3DCAR element) in the colours, fitted parts and decal of the car its
// source names, compared field by field with the last frame's.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kvq_formats/career/car_db.hpp"
#include "kvq_formats/career/parts_db.hpp"
#include "kvq_game/career/record.hpp"
#include "kvq_ui/layout/queries.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}
namespace open_driftmoor::app::fe {
struct FeState;
}

namespace open_driftmoor::app::fe_room {

using CarRgb = std::array<std::uint8_t, 3>;
// Body, stripe 1, stripe 2, interior.
using CarViewColours = std::array<CarRgb, 4>;
using kvq_game::layout::queries::CarViewElement;

struct CarViewRequest {
  std::string folder;  // the car database entry's
  // The geometry swaps of the fitted parts in fitting order, without those
  // whose 32-bit value is 0xA0000.
  std::vector<kvq_formats::career::GeometrySwap> swaps;
  std::optional<std::uint64_t> slot;  // the view's element; none: the room car
  CarViewColours colours{};
  std::uint32_t package = 0;
  std::optional<std::uint8_t> decal;
  std::uint16_t number = 0;
  friend bool operator==(const CarViewRequest&, const CarViewRequest&) = default;
};

// The car views of the current screen; when it has none, or only views of
// positiontype 1 to 3, those of other types of the most recent underlying
// screen that has any are appended. `out` is cleared first.
void gather_car_views(const fe::FeState& fe, std::vector<CarViewElement>& out);

// The accessor up to its first "(".
std::string_view car_source_name(std::string_view accessor);

// The chosen paint colour: the first paint set with that body colour gives
// the stripes and interior, else all four are the chosen colour.
CarViewColours default_rule_colours(const kvq_formats::career::CarDbEntry& car, const CarRgb& chosen);
// An owned car's paint set, trim and custom colours; none for a car without
// paint sets.
std::optional<CarViewColours> owned_car_colours(const kvq_formats::career::CarDbEntry& car,
                                                const kvq_game::career::record::OwnedCar& owned);
// The set-up's colour: its custom colour, else the set at `paint_index`;
// none for a car without paint sets and no custom colour.
std::optional<CarViewColours> generic_car_colours(const kvq_formats::career::CarDbEntry& car,
                                                  std::optional<std::uint32_t> custom, std::uint64_t paint_index);

// This frame's requests for `views` into `out` (cleared first). With a room
// that has models (not the track's) and no car views at all, the current car
// stands in the room.
void build_car_view_requests(const state::AppState& app, std::span<const CarViewElement> views,
                             std::vector<CarViewRequest>& out);

}  // namespace open_driftmoor::app::fe_room
