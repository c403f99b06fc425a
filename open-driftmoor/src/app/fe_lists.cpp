/*
 * Turns a list name such as Track1.Laps or CARSETTINGS.CAR(SHORT) into rows and a selected row,
 * built anew from app on each call. accessor_list and list_source are the two entry points; each
 * splits off a bracketed argument, then tries its own chain of names, and they share the track
 * lists. Nullopt means that no list can be given for the name at present, while an empty ListValue
 * is a list without rows. Network, shop and controller rows come from a replaceable ListBuilders
 * object.
 */
#include "open_driftmoor/app/fe_lists.hpp"

#include <algorithm>
#include <set>

#include "kvq_formats/fe_strings.hpp"
#include "kvq_game/career/catalogues.hpp"
#include "kvq_platform/display_modes.hpp"
#include "open_driftmoor/accessors/car_sources.hpp"
#include "open_driftmoor/app/fe_choices.hpp"
#include "open_driftmoor/app/fe_choices/colour_lists.hpp"
#include "open_driftmoor/app/fe_choices/race_setup_steps.hpp"
#include "open_driftmoor/app/fe_lists/cars.hpp"
#include "open_driftmoor/app/fe_lists/screen_lists.hpp"
#include "open_driftmoor/app/replay/load.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui/session.hpp"

namespace open_driftmoor::app::fe_lists {
namespace {

using race_setup::RaceSetupState;
namespace fc = fe_choices;

constexpr std::uint32_t kKnockoutTraffic[] = {403, 402, 401, 400};
constexpr std::uint32_t kDirections[] = {410, 411, 412, 413};
constexpr std::uint32_t kDamage[] = {705, 704};
constexpr std::uint32_t kDifficulty[] = {450, 451, 452};
constexpr std::uint32_t kOpponentCars[] = {640, 642, 643, 644, 641};
constexpr std::uint32_t kPositional[] = {281, 282};
constexpr std::uint32_t kCustomEntryText = 611;
constexpr std::uint32_t kFreeSlotText = 287;
constexpr std::uint32_t kOwnedTitle = 570;
constexpr std::uint32_t kCatalogueTitle = 571;
constexpr std::size_t kPlayerSlots = 8;

// Lists the numbers first to last, both included. The selected value is a zero-based row and not a
// number: in numbers(1, 8, 2) the row reading 3 is selected. last must not be below first, as the
// reserved size is computed from the difference.
ListValue numbers(std::int64_t first, std::int64_t last, std::optional<std::uint64_t> selected) {
  ListValue v;
  v.items.reserve(static_cast<std::size_t>(last - first + 1));
  for (std::int64_t n = first; n <= last; ++n) v.items.emplace_back(TextItem{std::to_string(n)});
  v.selected = selected;
  return v;
}

ListValue text_ids(const state::AppState& app, std::span<const std::uint32_t> ids,
                   std::optional<std::uint64_t> selected) {
  ListValue v;
  v.items.reserve(ids.size());
  for (const auto id : ids) v.items.emplace_back(TextItem{fe_text(app, id)});
  v.selected = selected;
  return v;
}

// Keeps a row inside a list of n rows: 7 of 3 rows becomes 2. An empty list gives 0, which also
// avoids n - 1 wrapping round.
std::uint64_t clamped(std::uint64_t value, std::size_t n) { return n == 0 ? 0 : std::min<std::uint64_t>(value, n - 1); }

// Turns a lap count into its row in a list that starts at 1, so 3 laps is row 2. A count of 0 is
// taken as 1, since 0 - 1 would wrap to a huge row.
std::uint64_t laps_position(std::uint32_t laps) { return std::max<std::uint32_t>(laps, 1) - 1; }

ListValue track_texts(const state::AppState& app, const std::vector<std::string>& names,
                      std::optional<std::uint64_t> selected) {
  ListValue v;
  v.items.reserve(names.size());
  for (const auto& n : names) v.items.emplace_back(TextItem{fc::track_display_name(app, n)});
  v.selected = selected;
  return v;
}

const std::string& car_name(const CarDbEntry& e, bool short_name) { return short_name ? e.designation : e.name; }

ListValue car_names(const RaceSetupState& s, bool short_name) {
  ListValue v;
  for (const auto& e : s.offered_cars) v.items.emplace_back(TextItem{car_name(e, short_name)});
  v.selected = s.selected_car;
  return v;
}

// The knockout slot the "Knockout." lists show: none past the slots.
const race_setup::RaceChoice* knockout_slot(const RaceSetupState& s) {
  // Index 0 stands for the race held in the setup's own race fields, so callers test for it
  // separately. With 4 entries, 1 to 3 give a slot, and 0 or 4 give null.
  if (s.knockout_race == 0 || s.knockout_race >= s.knockout_races.size()) return nullptr;
  return &s.knockout_races[s.knockout_race];
}

std::optional<ListValue> track_list(const state::AppState& app, std::string_view name) {
  if (!app.race_setup) return std::nullopt;
  const auto& s = *app.race_setup;
  if (name == "Track.Track" || name == "Track1.Track") return track_texts(app, s.tracks, s.race_track);
  if (name == "Knockout.Track") {
    std::uint64_t sel = s.race_track;
    // A knockout index past the slots selects the first track instead of leaving the race's own
    // track marked.
    if (s.knockout_race != 0) sel = knockout_slot(s) ? knockout_slot(s)->track : 0;
    return track_texts(app, s.tracks, sel);
  }
  if (name == "Record.Track") return fc::current_track_item(app);
  if (name == "LoopedTrack.Track")
    return track_texts(app, s.looped_tracks, s.looped_track < s.looped_tracks.size() ? s.looped_track : 0);
  return std::nullopt;
}

ListValue colour_list(state::AppState& app, std::string_view name, const fc::ColourList& model) {
  if (const auto slot = fc::garage_colour_slot(app, name)) {
    // A garage position can be left past the end when the list has become shorter. It goes back to
    // 0 here, before the selected position is asked for below.
    if (app.colour_positions[*slot] >= fc::colour_position_count(app, name, model)) app.colour_positions[*slot] = 0;
  }
  ListValue v;
  // Colours are packed with alpha in the top byte and the swatch wants red, green, blue, alpha:
  // 0xFF102030 becomes 10, 20, 30, FF in hex.
  for (const auto c : model.colours)
    v.items.emplace_back(SwatchItem{{static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                                     static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 24)}});
  // The custom entry follows the fixed colours and the custom colours follow it. With 10 fixed
  // colours it is row 10 and the first custom colour is row 11, so positions must be counted in
  // this order.
  v.items.emplace_back(ColourTextItem{fe_text(app, kCustomEntryText)});
  for (const auto c : fc::custom_colours(app))
    v.items.emplace_back(SwatchItem{{static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                                     static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 24)}});
  v.selected = fc::colour_list_position(app, name);
  return v;
}

ListValue garage_list(const state::AppState& app) {
  ListValue v;
  const std::size_t selected = app.career ? app.career->selected_garage_index() : 0;
  const auto size = app.career ? app.career->garage_size() : 0;
  // The builder fills v.items and reports the row where the wanted car ended up. If it was not
  // found, the list has no selection.
  const auto found = garage_car_list_items(app, v.items, clamped(selected, size), true);
  if (found.found) v.selected = found.row;
  return v;
}

// Does nothing when the row is past the end or is not a car, so merged_list can call it for an
// empty half.
void set_title(ListValue& v, std::size_t at, std::string title) {
  if (at >= v.items.size()) return;
  if (auto* car = std::get_if<CarItem>(&v.items[at])) car->entry.section_title = std::move(title);
}

// Puts the owned cars before the catalogue cars in one list. It reads race_setup unchecked, which
// accessor_list has tested before calling.
ListValue merged_list(const state::AppState& app) {
  const auto& s = *app.race_setup;
  ListValue a = career_session(app) ? garage_list(app) : ListValue{};
  const ListValue b = catalogue_car_items(app, s.offered_cars, s.selected_car);
  // Must be taken before the items are moved out of a, because it marks the row where the
  // catalogue part begins.
  const std::size_t len_a = a.items.size();
  ListValue v;
  v.items = std::move(a.items);
  v.items.insert(v.items.end(), b.items.begin(), b.items.end());
  set_title(v, 0, fe_text(app, kOwnedTitle));
  // The order of the two titles matters: with no owned cars len_a is 0, both calls aim at row 0,
  // and the catalogue title has to win.
  set_title(v, len_a, fe_text(app, kCatalogueTitle));
  // A catalogue selection is shifted by the owned rows: with 3 owned cars, catalogue row 2 becomes
  // row 5.
  if (s.owned_car_selected) v.selected = a.selected;
  else if (b.selected) v.selected = len_a + *b.selected;
  return v;
}

std::optional<ListValue> career_car_list(state::AppState& app, std::string_view name, bool short_name) {
  auto* session = career_session(app);
  if (name == "UsedCar.Car") {
    if (session == nullptr) return std::nullopt;
    ListValue v;
    for (const auto* car : used_car_refs(app))
      if (const auto* e = kvq_game::career::catalogues::find_car(session->catalogues, car->car_id))
        v.items.emplace_back(TextItem{car_name(*e, short_name)});
    // A car whose id is not in the catalogues gets no row, so the index is clamped to the rows
    // built, not to the size of the market.
    v.selected = clamped(app.used_car_index, v.items.size());
    return v;
  }
  if (name == "OwnedCars.Car") {
    if (session == nullptr) return std::nullopt;
    return garage_list(app);
  }
  if (name == "DealerCar.Car") {
    if (session == nullptr) return std::nullopt;
    const auto cars = dealer_cars(app);
    return catalogue_car_items(app, cars, clamped(app.dealer_index, cars.size()));
  }
  return std::nullopt;
}

std::optional<ListValue> setup_value_list(const state::AppState& app, std::string_view name) {
  const auto& s = *app.race_setup;
  const auto* slot = knockout_slot(s);
  // With knockout race 0 the Knockout lists show the setup's own race fields; otherwise they show
  // the slot, or a fixed default when the index is past the slots.
  const bool own = s.knockout_race == 0;
  if (name == "Track1.Laps") return numbers(1, 8, laps_position(s.race_laps));
  // The last branch gives row 1, so a missing slot shows 2 laps.
  if (name == "Knockout.Laps") return numbers(1, 8, own ? laps_position(s.race_laps) : slot ? laps_position(slot->laps) : 1);
  if (name == "Track1.Traffic") return numbers(0, 3, s.race_traffic);
  if (name == "Knockout.Traffic") {
    const std::uint64_t t = own ? s.race_traffic : slot ? slot->traffic : 0;
    return text_ids(app, kKnockoutTraffic, std::min<std::uint64_t>(t, 3));
  }
  if (name == "Track1.Direction") return text_ids(app, kDirections, race_setup::direction_bits(s.race_backwards, s.race_mirror));
  if (name == "Knockout.Direction") {
    std::uint32_t bits = 0;
    if (own) bits = race_setup::direction_bits(s.race_backwards, s.race_mirror);
    else if (slot) bits = race_setup::direction_bits(slot->backwards, slot->mirror);
    return text_ids(app, kDirections, bits);
  }
  // The texts are in the order that puts undamaged at row 0, so the flag itself serves as the row.
  if (name == "Game.Damage") return text_ids(app, kDamage, s.damage ? 1 : 0);
  if (name == "Game.Difficutly") return text_ids(app, kDifficulty, std::min<std::uint8_t>(s.difficulty, 2));
  if (name == "Game.NumOpponents") return numbers(0, 7, s.opponents);
  // This list starts at 1, unlike the one above: 1 opponent is row 0 and 7 is row 6, and a stored
  // 0 is shown as 1.
  if (name == "Game.NumKOOpponents") return numbers(1, 7, std::max<std::uint32_t>(s.knockout_opponents, 1) - 1);
  if (name == "OpponentCar.Car") return text_ids(app, kOpponentCars, std::min<std::uint8_t>(s.opponent_car, 4));
  return std::nullopt;
}

}  // namespace

// Returns a view into s, or an empty view when s holds nothing but white space.
std::string_view trim(std::string_view s) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  const auto a = s.find_first_not_of(kSpace);
  if (a == std::string_view::npos) return {};
  return s.substr(a, s.find_last_not_of(kSpace) - a + 1);
}

// Splits GenericCar.Car( SHORT ) into GenericCar.Car and SHORT. Brackets closing the end are
// dropped, however many there are, and without an opening one the argument is empty. Both parts
// are views, so the path's text must outlive them.
SplitPath split_path(std::string_view path) {
  const auto open = path.find('(');
  if (open == std::string_view::npos) return {trim(path), {}};
  std::string_view arg = path.substr(open + 1);
  while (!arg.empty() && arg.back() == ')') arg.remove_suffix(1);
  return {trim(path.substr(0, open)), trim(arg)};
}

std::string fe_text(const state::AppState& app, std::uint32_t id) {
  // The texts of the current screen come first; the prepared configuration serves when there is no
  // screen or it has no strings. An unknown id gives an empty text and no error.
  const auto* strings = app.fe.fe_screen && app.fe.fe_screen->strings ? app.fe.fe_screen->strings.get()
                                                                      : &app.prepared.config.texts;
  const auto t = kvq_formats::fe_strings::fe_text_by_id(*strings, id);
  return t ? std::string(*t) : std::string();
}

// Builds one car row and updates state for the next. A list must therefore use one state for all
// its rows, in display order, or section headers would be repeated or lost.
ListItem car_list_item(const state::AppState& app, const CarDbEntry& car, CarListState& state, const Swatch& swatch,
                       std::uint8_t more_follow, std::uint8_t is_last) {
  CarListEntry e;
  const std::uint32_t g = car.group_text_id;
  const std::uint32_t s = car.text_id;
  // Headers appear only where the group or the text below it changes. Rows with the id pairs
  // (1,5), (1,5), (1,6), (2,6) get two headers, none, one and two.
  if (state.previous && *state.previous == std::make_pair(g, s)) {
  } else if (state.previous && state.previous->first == g) {
    e.headers.push_back(fe_text(app, s));
  } else {
    e.headers.push_back(fe_text(app, g));
    e.headers.push_back(fe_text(app, s));
  }
  state.previous = std::make_pair(g, s);
  // Characters are counted as UTF-8 scalar values.
  std::size_t at = 0;
  // Finds the byte offsets of the fourth and fifth characters. The prefix ends before the fourth,
  // the rest begins at the fifth, and the fourth itself is left out: ABC Roadster gives ABC and
  // Roadster. A name of three characters or fewer is all prefix.
  std::size_t chars = 0;
  std::size_t third = car.name.size();
  std::size_t fifth = car.name.size();
  while (at < car.name.size()) {
    if (chars == 3) third = at;
    if (chars == 4) {
      fifth = at;
      break;
    }
    // Steps over a lead byte and then its continuation bytes, so neither cut can fall inside a
    // multi-byte character.
    ++at;
    while (at < car.name.size() && (static_cast<unsigned char>(car.name[at]) & 0xC0) == 0x80) ++at;
    ++chars;
  }
  if (chars == 3) third = at;
  e.prefix = car.name.substr(0, third);
  e.rest = fifth < car.name.size() ? car.name.substr(fifth) : std::string();
  e.swatch_tag = swatch.tag;
  e.swatch = swatch.rgba;
  e.more_follow = more_follow;
  e.is_last = is_last;
  return CarItem{std::move(e)};
}

ListValue catalogue_car_items(const state::AppState& app, std::span<const CarDbEntry* const> cars,
                              std::uint64_t wanted) {
  ListValue v;
  v.items.reserve(cars.size());
  CarListState state;
  for (std::size_t i = 0; i < cars.size(); ++i)
    v.items.push_back(car_list_item(app, *cars[i], state, Swatch{}, 0, i + 1 == cars.size() ? 1 : 0));
  // A wanted row past the end leaves nothing selected; it is not moved to the last car.
  if (wanted < cars.size()) v.selected = wanted;
  return v;
}

ListValue catalogue_car_items(const state::AppState& app, std::span<const CarDbEntry> cars, std::uint64_t wanted) {
  ListValue v;
  v.items.reserve(cars.size());
  CarListState state;
  for (std::size_t i = 0; i < cars.size(); ++i)
    v.items.push_back(car_list_item(app, cars[i], state, Swatch{}, 0, i + 1 == cars.size() ? 1 : 0));
  if (wanted < cars.size()) v.selected = wanted;
  return v;
}

// Never returns an empty list: without a window it offers 640 x 480, and without reported modes
// the size of the display, or failing that of the window.
std::vector<DisplayResolution> display_resolutions(const state::AppState& app) {
  const auto& window = app.window_loop.window;
  if (!window) return {{640, 480, 32}};
  // The set removes duplicate modes and gives a fixed order, so that resolution_index means the
  // same row in the menu list and in apply_resolution_choice.
  std::set<DisplayResolution> modes;
  for (const auto& m : kvq_platform::window::window_display_modes(*window))
    modes.insert({m.width, m.height, m.bits_per_pixel});
  if (modes.empty()) {
    const auto size = kvq_platform::window::window_display_size(*window).value_or(window->inner_size());
    return {{size.width, size.height, 32}};
  }
  return {modes.begin(), modes.end()};
}

void apply_resolution_choice(state::AppState& app) {
  const auto list = display_resolutions(app);
  // An index past the list changes nothing, neither the size nor the display mode.
  if (app.resolution_index >= list.size()) return;
  const auto& r = list[app.resolution_index];
  // The sizes are capped before the cast, because a larger unsigned value would turn negative.
  app.display_size = {static_cast<std::int32_t>(std::min<std::uint32_t>(r.width, INT32_MAX)),
                      static_cast<std::int32_t>(std::min<std::uint32_t>(r.height, INT32_MAX))};
  if (app.display_mode == 2) app.display_mode = 0;
}

// The pointers lead into the session's market, so they hold only while that list is unchanged.
std::vector<const kvq_game::career::record::OwnedCar*> used_car_refs(const state::AppState& app) {
  std::vector<const kvq_game::career::record::OwnedCar*> out;
  if (const auto* s = career_session(app))
    for (const auto& car : s->career.market) out.push_back(&car);
  return out;
}

// Game type 1 reads the looped tracks, and each other type reads the full list. An index past the
// end takes the first track, and an empty list gives an empty name.
std::string records_track_name(std::uint8_t game_type, const RaceSetupState& s) {
  const auto pick = [](const std::vector<std::string>& list, std::uint64_t i) {
    if (list.empty()) return std::string();
    return list[i < list.size() ? i : 0];
  };
  if (game_type == 1) return pick(s.looped_tracks, s.looped_track);
  return pick(s.tracks, s.race_track);
}

kvq_audio::music::player::RandomSource& random_with_offset(state::AppState& app) { return app.fe_audio.music_random; }

// This early test guards the whole chain: setup_value_list and merged_list read race_setup without
// checking it. A helper that does not know a name returns nullopt, and the next one is tried.
std::optional<ListValue> accessor_list(state::AppState& app, std::string_view path) {
  if (!app.race_setup) return std::nullopt;
  const auto [name, argument] = split_path(path);
  const bool short_name = argument == "SHORT";
  const auto& s = *app.race_setup;
  if (auto v = track_list(app, name)) return v;
  if (auto v = setup_value_list(app, name)) return v;
  if (name == "GenericCar.Car") return catalogue_car_items(app, s.offered_cars, s.selected_car);
  if (name == "GenericCar2.Car") return catalogue_car_items(app, s.second_cars, s.second_car);
  if (name == "CARSETTINGS.CAR") return car_names(s, short_name);
  if (name == "PrizeCars.Car") {
    // An era prize car is shown alone. Without one the offered cars are listed, with the first row
    // selected in place of the player's own choice.
    if (const auto prize = accessors::car_sources::era_prize_car(app); prize && prize->car) {
      ListValue v;
      v.items.emplace_back(TextItem{car_name(*prize->car, short_name)});
      v.selected = 0;
      return v;
    }
    auto v = car_names(s, short_name);
    v.selected = 0;
    return v;
  }
  if (auto v = career_car_list(app, name, short_name)) return v;
  if (name == "zMergedList.Car") return merged_list(app);
  if (name == "Graphics.Resolutions") {
    const auto list = display_resolutions(app);
    if (list.empty()) return std::nullopt;
    ListValue v;
    for (const auto& r : list)
      v.items.emplace_back(TextItem{std::to_string(r.width) + " x " + std::to_string(r.height) + " x " +
                                    std::to_string(r.bits)});
    v.selected = clamped(app.resolution_index, list.size());
    return v;
  }
  if (name == "Controller.AllControllers" || name == "Controller.AllPads") {
    const bool pads = name == "Controller.AllPads";
    const auto names = list_builders().controller_names(app, pads);
    if (names.empty()) return std::nullopt;
    ListValue v;
    for (const auto& n : names) v.items.emplace_back(TextItem{n});
    // Controllers and pads keep separate positions: entry 0 is for AllControllers and entry 1 for
    // AllPads.
    v.selected = clamped(app.controller_list_index[pads ? 1 : 0], names.size());
    return v;
  }
  if (name.starts_with("Tournament.")) return tournament_list(app, name);
  if (fc::is_colour_name(name)) {
    const auto model = fc::colour_list_model(app, name);
    if (!model) return std::nullopt;
    return colour_list(app, name, *model);
  }
  return std::nullopt;
}

// Takes app as const, so nothing is adjusted while a list is built. The full Comms names are
// tested before the Comms prefix, which would otherwise take them all.
std::optional<ListValue> list_source(const state::AppState& app, std::string_view path) {
  const auto name = split_path(path).name;
  if (name == "Track.Track" || name == "Track1.Track" || name == "Knockout.Track" || name == "Record.Track" ||
      name == "LoopedTrack.Track")
    return track_list(app, name);
  if (name == "Replay.List") {
    const auto files = replay::load::replay_list(app);
    ListValue v;
    for (const auto& f : files) v.items.emplace_back(TextItem{f});
    if (!files.empty()) v.selected = clamped(app.replay_state.replay_list_index, files.size());
    return v;
  }
  if (name == "Track.Records") {
    // Without a race setup the records are those of the prepared track.
    const std::string track = app.race_setup ? records_track_name(app.fe.fe_game_type, *app.race_setup)
                                             : app.prepared.track_name;
    auto rows = track_records::track_records_list(app.track_records, track);
    if (!rows) return std::nullopt;
    ListValue v;
    for (auto& r : *rows) v.items.emplace_back(RowItem{std::move(r)});
    return v;
  }
  if (name == "UserList.UserList") return user_list(app);
  if (name.starts_with("CDPlayer.")) return cd_player_list(app, name);
  if (name == "Comms.IPList") return address_list(app);
  // Only without a network session are these 8 free slots shown; with one, the name falls through
  // to network_rows below.
  if (name == "Comms.PlayerList" && !app.net_session) {
    ListValue v;
    for (std::size_t i = 0; i < kPlayerSlots; ++i) v.items.emplace_back(TextItem{fe_text(app, kFreeSlotText)});
    return v;
  }
  // These two exist but have no rows, which a caller can tell apart from the nullopt of an unknown
  // name.
  if (name == "Comms.ModemList" || name == "Comms.PhoneList") return ListValue{};
  if (name == "Comms.Positional") {
    // Row 1 is selected during a network session or outside the LAN browser; only in the browser
    // without a session does the player's setting decide.
    const std::uint64_t flag = app.net_session || !app.fe.lan_browser ? 1 : (app.fe.lan_positional_updates ? 1 : 0);
    return text_ids(app, kPositional, flag);
  }
  if (name.starts_with("Comms.")) return list_builders().network_rows(app, name);
  if (name.starts_with("Parts.")) return list_builders().shop_rows(app, name);
  return std::nullopt;
}

namespace {
// The object is created on first use, and set_list_builders never stores null, so list_builders
// can dereference it without a check.
std::unique_ptr<ListBuilders>& builders_slot() {
  static std::unique_ptr<ListBuilders> slot = std::make_unique<ListBuilders>();
  return slot;
}
}  // namespace

const ListBuilders& list_builders() { return *builders_slot(); }

// Passing null restores the default builders. The previous object is destroyed, so a reference
// obtained from list_builders must not be kept across this call.
void set_list_builders(std::unique_ptr<ListBuilders> builders) {
  builders_slot() = builders ? std::move(builders) : std::make_unique<ListBuilders>();
}

}  // namespace open_driftmoor::app::fe_lists
