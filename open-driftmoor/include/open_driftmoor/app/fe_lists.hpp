#pragma once

// The lists the layout scripts' list boxes, combo boxes and knockout track
// lists bind by an accessor path: their items and which one is selected,
// and the car entries those lists are made of. Lists are built afresh and
// owned by the caller; nothing here is cached. Main thread only.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kvq_audio/music/player.hpp"
#include "kvq_formats/career/car_db.hpp"
#include "open_driftmoor/app/fe_lists/track_records.hpp"
#include "open_driftmoor/app/race_setup.hpp"

namespace kvq_game::career::record {
struct OwnedCar;
}

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::fe_lists {

using kvq_formats::career::CarDbEntry;

// The car entry of a car list. `headers` shows where the group and
// sub-group texts change along the list.
struct CarListEntry {
  std::vector<std::string> headers;  // 0, 1 or 2 texts
  std::string prefix;                // the name's first three characters
  std::string rest;                  // the name from the fifth character on
  std::optional<std::string> section_title;
  std::uint8_t swatch_tag = 1;       // 0: `swatch` holds a colour
  std::array<std::uint8_t, 4> swatch{};  // R, G, B, A
  std::uint8_t more_follow = 0;
  std::uint8_t is_last = 0;
  friend bool operator==(const CarListEntry&, const CarListEntry&) = default;
};

// The eight item kinds, in kind order.
struct TextItem {
  std::string text;
  friend bool operator==(const TextItem&, const TextItem&) = default;
};
struct RowItem {
  track_records::ListRow row;
  friend bool operator==(const RowItem&, const RowItem&) = default;
};
struct HeadingItem {
  std::string text;
  std::uint8_t flag = 0;
  friend bool operator==(const HeadingItem&, const HeadingItem&) = default;
};
struct SecondHeadingItem {
  std::string text;
  friend bool operator==(const SecondHeadingItem&, const SecondHeadingItem&) = default;
};
struct SwatchItem {
  std::array<std::uint8_t, 4> rgba{};
  friend bool operator==(const SwatchItem&, const SwatchItem&) = default;
};
struct ColourTextItem {
  std::string text;
  friend bool operator==(const ColourTextItem&, const ColourTextItem&) = default;
};
struct ExtendedRowItem {
  std::vector<std::string> columns;
  std::optional<std::vector<std::string>> list;
  std::int64_t first = 0, second = 0;
  friend bool operator==(const ExtendedRowItem&, const ExtendedRowItem&) = default;
};
struct CarItem {
  CarListEntry entry;
  friend bool operator==(const CarItem&, const CarItem&) = default;
};
using ListItem =
    std::variant<TextItem, RowItem, HeadingItem, SecondHeadingItem, SwatchItem, ColourTextItem, ExtendedRowItem, CarItem>;

// The two heading kinds are the only items a choice skips.
inline bool selectable(const ListItem& item) {
  return !std::holds_alternative<HeadingItem>(item) && !std::holds_alternative<SecondHeadingItem>(item);
}

struct ListValue {
  std::vector<ListItem> items;
  std::optional<std::uint64_t> selected;
  friend bool operator==(const ListValue&, const ListValue&) = default;
};

// The group pair of the entry built last; empty for a new list.
struct CarListState {
  std::optional<std::pair<std::uint32_t, std::uint32_t>> previous;
};

struct Swatch {
  std::uint8_t tag = 1;  // 0: `rgba` holds a colour
  std::array<std::uint8_t, 4> rgba{};
};

struct DisplayResolution {
  std::uint32_t width = 0, height = 0, bits = 0;
  friend auto operator<=>(const DisplayResolution&, const DisplayResolution&) = default;
};

// The path's name (before the first "(", trimmed) and its argument (after
// it, every trailing ")" removed, trimmed).
struct SplitPath {
  std::string_view name;
  std::string_view argument;
};
SplitPath split_path(std::string_view path);
std::string_view trim(std::string_view s);

// The front end's text for an id; empty when it has none.
std::string fe_text(const state::AppState& app, std::uint32_t id);

ListItem car_list_item(const state::AppState& app, const CarDbEntry& car, CarListState& state, const Swatch& swatch,
                       std::uint8_t more_follow, std::uint8_t is_last);
ListValue catalogue_car_items(const state::AppState& app, std::span<const CarDbEntry> cars, std::uint64_t wanted);
ListValue catalogue_car_items(const state::AppState& app, std::span<const CarDbEntry* const> cars,
                              std::uint64_t wanted);

// The window's display modes as an ordered set; the display's size at 32
// bits when it reports none; 640 x 480 x 32 without a window.
std::vector<DisplayResolution> display_resolutions(const state::AppState& app);
void apply_resolution_choice(state::AppState& app);

// The career's used-car market; empty without a career.
std::vector<const kvq_game::career::record::OwnedCar*> used_car_refs(const state::AppState& app);

// The track whose records "Track.Records" lists.
std::string records_track_name(std::uint8_t game_type, const race_setup::RaceSetupState& setup);

// The music player's draws: its own generator, never the race's.
using RandomWithOffset = kvq_audio::music::player::MusicRandom;
kvq_audio::music::player::RandomSource& random_with_offset(state::AppState& app);

// The car, track, race set-up, controller, tournament, resolution and
// colour lists; none without a race set-up. The only state changed is a
// garage colour slot's remembered position reset when it lies past the end.
std::optional<ListValue> accessor_list(state::AppState& app, std::string_view path);
// The replay, network, record, parts, profile and music lists.
std::optional<ListValue> list_source(const state::AppState& app, std::string_view path);

// The builders other parts of the front end own; none answers until they
// are installed.
struct ListBuilders {
  virtual ~ListBuilders() = default;
  virtual std::vector<std::string> controller_names(const state::AppState&, bool /*pads_only*/) const { return {}; }
  virtual std::optional<ListValue> shop_rows(const state::AppState&, std::string_view /*name*/) const {
    return std::nullopt;
  }
  virtual std::optional<ListValue> network_rows(const state::AppState&, std::string_view /*name*/) const {
    return std::nullopt;
  }
};
const ListBuilders& list_builders();
void set_list_builders(std::unique_ptr<ListBuilders> builders);

}  // namespace open_driftmoor::app::fe_lists
