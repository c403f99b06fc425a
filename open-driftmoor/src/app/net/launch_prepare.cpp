/*
 * Settles a network race from the front end: it works out the player's car and, on the deciding
 * side, the event, turns both into option records, and sends them between two barriers.
 * prepare_fe_race drives the sequence and the other functions feed it, most of them working from
 * plain inputs without touching the app state. The deciding side also applies the records it sends
 * to its own session options, and every side then builds its plan from those options. The result
 * is stored in app.net_launch_record. The records must go out after the first barrier and the plan
 * must be built after the second.
 */
#include "open_driftmoor/app/net/launch_prepare.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "kvq_assets/game_data.hpp"
#include "kvq_base/ascii.hpp"
#include "kvq_base/log.hpp"
#include "kvq_formats/files.hpp"
#include "kvq_net/options/setup_text.hpp"
#include "kvq_settings/enhanced.hpp"
#include "open_driftmoor/accessors/car_sources.hpp"
#include "open_driftmoor/app/catalogue.hpp"
#include "open_driftmoor/app/fe_flow/race_start.hpp"
#include "open_driftmoor/app/opponents/catalogues.hpp"
#include "open_driftmoor/app/race_start/launch_services.hpp"
#include "open_driftmoor/app/race_start/player_car.hpp"
#include "open_driftmoor/app/race_start/race_data.hpp"
#include "open_driftmoor/netplay/barrier.hpp"
#include "open_driftmoor/netplay/exchange.hpp"
#include "open_driftmoor/netplay/launch.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::net::launch {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::net::launch");

// Strips spaces and tabs alone; a line break stays in the item and makes the number parsers below
// reject it.
std::string_view trim(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  return t;
}

// Calls f on each comma-separated item, trimmed, and stops with false as soon as f refuses one.
// Empty items are passed on too: "1,,2" gives three calls and an empty text gives one, so the
// callers must test for them.
template <typename F>
bool for_each_item(std::string_view text, F&& f) {
  while (true) {
    const auto comma = text.find(',');
    // On the last item comma is npos, and substr then takes all that is left.
    if (!f(trim(text.substr(0, comma)))) return false;
    if (comma == std::string_view::npos) return true;
    text.remove_prefix(comma + 1);
  }
}

// 0xRRGGBB (or a set's colour) as 0xFF000000 | 0xBBGGRR.
std::uint32_t swapped(std::uint32_t rgb) {
  // Swapping red and blue twice restores them, so the same function converts both ways: 0xD41010
  // becomes 0xFF1010D4, and that becomes 0xFFD41010. The top byte of the input is dropped and
  // comes out as 0xFF.
  const std::uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  return 0xFF000000u | (b << 16) | (g << 8) | r;
}

}  // namespace

// Turns raw menu choices into bounded event values. The track may be null, in which case the
// number keeps its default and the flag is set to 1.
EventOptions build_event_options(const EventInputs& in) {
  EventOptions o;
  o.play_list = in.play_list;
  o.track_name = in.track_name;
  o.room_byte = in.room_byte;
  // Bit 0 is backwards and bit 1 is mirror, so both together give 3; build_launch_plan splits them
  // again the same way.
  o.direction = (in.backwards ? 1u : 0u) + 2u * (in.mirror ? 1u : 0u);
  // A zero-based index from 0 to 7: 3 laps give 2, 12 laps are capped to 8 and give 7, and 0 is
  // tested first because subtracting 1 would wrap around.
  o.lap_index = in.laps == 0 ? 0 : std::min<std::uint32_t>(in.laps, 8) - 1;
  if (in.track) {
    // The first two head bytes form a little-endian number: 0x05, 0x01 gives 0x0105.
    o.track_number = static_cast<std::uint32_t>(in.track->head[0]) | (static_cast<std::uint32_t>(in.track->head[1]) << 8);
    o.track_flag = static_cast<std::uint8_t>(1u ^ (in.track->flag_110 ? 1u : 0u));
  } else {
    o.track_flag = 1;
  }
  // The cap at 3 also keeps the kDensity lookup below inside its four entries.
  o.traffic_level = std::min<std::uint32_t>(in.traffic, 3);
  o.difficulty = std::min<std::uint32_t>(in.difficulty, 2);
  o.damage = in.damage;
  const bool lap_track = std::any_of(in.lap_tracks.begin(), in.lap_tracks.end(),
                                     [&](const std::string& t) { return kvq_base::ascii::iequals(t, in.track_name); });
  // The lap count counts just for tracks named in lap_tracks, compared without regard to case; any
  // other track gets 1, whatever was chosen.
  o.laps = lap_track ? std::max<std::uint32_t>(in.laps, 1) : 1;
  static constexpr std::array<std::uint32_t, 4> kDensity{0, 2, 5, 7};
  o.traffic_density = kDensity[o.traffic_level];
  o.player_count = std::max<std::uint32_t>(in.players, 1);
  // This is 1 when collisions are turned off: room_byte must be non-zero and the choice must be
  // present and 0. A missing choice gives 0. The value later travels as no_collision.
  o.collisions = in.room_byte != 0 && in.collision_choice && *in.collision_choice == 0 ? 1 : 0;
  o.code_bit0 = static_cast<std::uint8_t>(in.player_code_flags & 1u);
  o.code_bit8 = static_cast<std::uint8_t>((in.player_code_flags >> 8) & 1u);
  // This must stay last, since it overrides the track name, flag, collisions and damage set above.
  // The remaining fields keep the values worked out from the inputs.
  if ((in.player_code_flags & kSkidPadBit) != 0) {
    o.track_name = "skidpad";
    o.track_flag = 0;
    o.collisions = 0;
    o.damage = 1;
    o.skid_pad = 1;
  }
  return o;
}

std::vector<std::uint16_t> track_traffic_models(const kvq_formats::career::TrackRecord& track) {
  std::vector<std::uint16_t> out;
  // The seven 16-bit model numbers open the record's 16-byte block.
  for (std::size_t i = 0; i < 7; ++i) {
    // Low byte first: 0x34, 0x12 reads as 0x1234. Zero marks an empty place and is skipped, so the
    // result holds at most seven models, in record order, with duplicates kept.
    const auto v = static_cast<std::uint16_t>(track.raw_124[2 * i] | (track.raw_124[2 * i + 1] << 8));
    if (v != 0) out.push_back(v);
  }
  return out;
}

// Looks up the first model in the car list and gives it a random colour. There is no entry when
// traffic is off, the track names no models, or the list lacks that car.
std::optional<TrafficCarEntry> traffic_car_entry(std::uint32_t traffic_level, std::span<const std::uint16_t> models,
                                                 std::span<const kvq_formats::career::CarDbEntry> cars,
                                                 kvq_game::race::GameRandom& random) {
  if (traffic_level == 0 || models.empty()) return std::nullopt;
  const std::uint16_t model = models[0 % models.size()];
  const auto it = std::find_if(cars.begin(), cars.end(), [&](const auto& c) { return c.car_id == model; });
  if (it == cars.end()) return std::nullopt;
  std::uint32_t colour = 0;
  // Four draws fill the colour from the top byte down. The early returns above draw nothing, so
  // the generator advances by four steps or not at all.
  for (int shift = 24; shift >= 0; shift -= 8) colour |= (kvq_game::race::game_random(random) & 0xFFu) << shift;
  return TrafficCarEntry{it->variant_key, it->name, colour};
}

// Both branches are steps of one linear generator, wrapping at 32 bits. The traffic constants
// equal the plain step applied twice: seed 0 goes to 2531011, and a second plain step gives
// 0x1E278E7A, which is what the traffic branch returns at once. Changing one pair of constants
// means recomputing the other.
std::uint32_t advance_launch_seed(std::uint32_t seed, std::uint32_t traffic_density) noexcept {
  if (traffic_density != 0) return seed * 0xA9FC6809u + 0x1E278E7Au;
  return seed * 214013u + 2531011u;
}

// Converts to a signed integer with 16 fraction bits, cutting towards zero: 1.5 gives 98304 and
// -0.5 gives -32768.
std::int32_t fixed_16_16(float value) noexcept {
  const double v = static_cast<double>(value) * 65536.0;
  // NaN and values beyond the range are settled before the cast, because converting them to an
  // integer would be undefined behaviour. Too large or too small a value sticks at the limit.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

// Reads a comma-separated list of part numbers, all or nothing: "12, 40" gives 12 and 40, while
// one bad item discards the whole list. An empty text is refused as well, since it yields one
// empty item.
std::optional<std::vector<std::int32_t>> parse_test_parts(std::string_view text) {
  std::vector<std::int32_t> out;
  const bool ok = for_each_item(text, [&](std::string_view item) {
    std::uint32_t v = 0;
    const auto [p, ec] = std::from_chars(item.data(), item.data() + item.size(), v);
    // The pointer test refuses trailing characters such as "12x", which from_chars alone would
    // accept as 12. The upper bound keeps the number within 16 bits.
    if (item.empty() || ec != std::errc() || p != item.data() + item.size() || v > 0xFFFF) return false;
    out.push_back(static_cast<std::int32_t>(v));
    return true;
  });
  if (!ok) return std::nullopt;
  return out;
}

// Needs exactly 17 numbers, in the order of the set-up array, and returns them in 16.16 form; any
// other count or a bad item gives none.
std::optional<std::array<std::int32_t, 17>> parse_test_setup(std::string_view text) {
  std::vector<float> values;
  const bool ok = for_each_item(text, [&](std::string_view item) {
    float v = 0.0f;
    const auto [p, ec] = std::from_chars(item.data(), item.data() + item.size(), v);
    if (item.empty() || ec != std::errc() || p != item.data() + item.size()) return false;
    values.push_back(v);
    // An eighteenth value ends the walk here; too few values are caught by the size test after it.
    return values.size() <= 17;
  });
  if (!ok || values.size() != 17) return std::nullopt;
  std::array<std::int32_t, 17> out{};
  for (std::size_t i = 0; i < 17; ++i) out[i] = fixed_16_16(values[i]);
  return out;
}

// Fills four colours in swapped byte order: the paint first, then two from the paint sets and one
// for the interior.
CarColours car_record_colours(const kvq_formats::career::CarDbEntry& car, std::uint64_t colour_index,
                              std::optional<std::uint32_t> custom) {
  CarColours out;
  const auto& sets = car.paint_sets;
  // This return also protects the modulo below from dividing by zero.
  if (sets.empty()) {
    out.colours.fill(swapped(0xD41010u));
    return out;
  }
  // A custom colour wins over the index and loses its top byte. Otherwise the index wraps around
  // the sets: with 6 sets, index 8 picks set 2.
  const std::uint32_t paint =
      custom ? (*custom & 0xFFFFFFu) : sets[static_cast<std::size_t>(colour_index % sets.size())].colours[0];
  out.colours.fill(swapped(paint));
  const auto found = std::find_if(sets.begin(), sets.end(), [&](const auto& s) { return s.colours[0] == paint; });
  // A paint that matches no set's first colour, as a custom one may, leaves all four colours equal
  // to the paint.
  if (found == sets.end()) return out;
  // The second and third colours come from the first set, whichever set matched the paint.
  out.colours[1] = swapped(sets[0].colours[1]);
  out.colours[2] = swapped(sets[0].colours[2]);
  if (!car.interior_colours.empty()) {
    const auto& c = car.interior_colours[0];
    out.colours[3] = swapped((std::uint32_t{c[0]} << 16) | (std::uint32_t{c[1]} << 8) | c[2]);
  } else {
    // Without an interior colour the fourth entry is the matched set's first colour, which equals
    // the paint.
    out.colours[3] = swapped(found->colours[0]);
  }
  return out;
}

namespace {

// The choice index a front-end option stands on; none when it is unknown.
std::optional<std::uint32_t> fe_option(const state::AppState& app, std::string_view name) {
  // No front end gives the same answer as an unknown option, so callers need one fallback for
  // both.
  if (!app.services.front_end) return std::nullopt;
  return app.services.front_end->option_choice(name);
}

// The front end's option choices as the starts' gearbox rule asks them.
class FrontEndChoices final : public race_start::launch_services::LaunchServices {
 public:
  explicit FrontEndChoices(const state::AppState& app) : app_(app) {}
  std::optional<std::uint32_t> option_choice(std::string_view name) const override { return fe_option(app_, name); }

 private:
  // A reference, not a copy: the app state must outlive this object, which below is a temporary
  // used within one call.
  const state::AppState& app_;
};

// Stores a text under its id without the first two words that car_text_record produces, so the map
// entry holds just what follows them.
void text_option(kvq_net::options::OptionMap& map, std::uint32_t id, std::string_view text) {
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  auto record = kvq_net::options::car_text_record(id, 0, bytes);
  map[id].assign(record.begin() + 2, record.end());
}

// The count comes first, then the values: 7, 8, 9 is stored as 3, 7, 8, 9, and an empty list as a
// single 0. Any earlier entry under the id is replaced.
void list_option(kvq_net::options::OptionMap& map, std::uint32_t id, std::span<const std::uint32_t> values) {
  auto& words = map[id];
  words.assign(1, static_cast<std::uint32_t>(values.size()));
  words.insert(words.end(), values.begin(), values.end());
}

}  // namespace

// Gathers what the other machines need to know of the player's car. Returns none without a race
// set-up or a resolved car, and prepare_fe_race then has no car records to send.
std::optional<PlayerCarRecord> build_player_car_record(const state::AppState& app) {
  if (!app.race_setup) return std::nullopt;
  const auto& setup = *app.race_setup;
  const auto resolved = accessors::car_sources::resolve_car_source(app, "zMergedList.Car");
  if (!resolved || !resolved->car) return std::nullopt;
  const auto& car = *resolved->car;
  PlayerCarRecord r;
  r.player_name = app.player_name;
  r.car_name = std::string(catalogue::car_name(car));
  r.key_text = car.variant_key;
  r.model_text = car.model_code;
  r.short_model = car.text_377;
  r.last_text = car.text_277;
  r.car_group = catalogue::model_field(car);
  const auto codes = app.fe.player_code_flags;
  r.code_bit1 = static_cast<std::uint8_t>((codes >> 1) & 1u);
  r.code_bit2 = static_cast<std::uint8_t>((codes >> 2) & 1u);
  r.colours = car_record_colours(car, setup.colour_index, setup.custom_colour);
  // The paint as ARGB: the record's first colour with red and blue back in place.
  r.paint_colour = swapped(r.colours.colours[0]);
  // The garage car's set-up and fitted parts, else the neutral set-up and the stock parts.
  const auto* garage = race_start::player_car::setup_garage_car(app);
  // The garage car counts when it is the very car resolved above. Clearing the pointer switches
  // both the set-up and the parts to their defaults, so the two cannot come from different cars.
  if (garage && garage->car_id != car.car_id) garage = nullptr;
  const auto& values = garage ? garage->setup : kvq_game::career::record::kDefaultSetup;
  for (std::size_t i = 0; i < r.setup.size(); ++i) r.setup[i] = fixed_16_16(values[i]);
  if (garage) {
    for (const auto id : garage->parts) r.parts.push_back(static_cast<std::uint16_t>(id));
  } else {
    for (const auto id : catalogue::stock_parts(car)) r.parts.push_back(id);
  }
  // The test switches are read after the normal values are in place, so they override them; a text
  // that fails to parse leaves the normal value standing.
  const auto& switches = kvq_game::enhanced::ensure_env_switches();
  if (const auto t = switches.text(kvq_game::enhanced::Switch::kvq_test_own_parts)) {
    if (auto parts = parse_test_parts(*t)) r.parts = std::move(*parts);
  }
  if (const auto t = switches.text(kvq_game::enhanced::Switch::kvq_test_own_setup)) {
    if (const auto values17 = parse_test_setup(*t)) r.setup = *values17;
  }
  r.automatic = race_start::race_data::transmission_choice(app, FrontEndChoices(app)) ? 1u : 0u;
  // A feature the car does not offer is 0 whatever the menu says, and an offered one with no known
  // choice is 0 too.
  const auto feature = [&](bool offered, std::string_view name) {
    return offered ? fe_option(app, name).value_or(0) : 0u;
  };
  r.abs = feature(car.has_abs, "Car.ABS");
  r.traction = feature(car.has_traction_control, "Car.Traction");
  r.roof = feature(car.has_roof_option, "Car.Roof");
  // A decal number of 128 or more is ignored and the record keeps its default.
  if (const auto decal = fe_flow::room_car_decal(app, "zMergedList.Car"); decal && *decal < 128) r.decal = *decal;
  return r;
}

// Turns the car record into option words keyed by option id, ready to be applied to the session
// and sent.
kvq_net::options::OptionMap car_record_options(const PlayerCarRecord& r) {
  namespace ko = kvq_net::options;
  ko::OptionMap map;
  text_option(map, 316, r.player_name);  // .LICENSE: the driver's name on the other machines
  text_option(map, ko::kFileName, r.model_text);
  text_option(map, 318, r.key_text);     // .SPECNAME
  text_option(map, 319, r.last_text);    // .AISPECNAME
  text_option(map, ko::kFeMultiplayerCarName, r.car_name);
  // The race reads colours as 0xRRGGBB.
  std::array<std::uint32_t, 4> colours{};
  // Undoes the swap made in car_record_colours; the top byte comes out as 0xFF.
  for (std::size_t k = 0; k < 4; ++k) colours[k] = swapped(r.colours.colours[k]);
  list_option(map, 329, colours);  // .COLORCONFIG
  std::vector<std::uint32_t> parts;
  for (const auto p : r.parts) parts.push_back(static_cast<std::uint32_t>(p));
  list_option(map, ko::kPartIndex, parts);
  map[545] = {r.automatic};  // .TRANSMISSION
  map[ko::kColour] = {r.paint_colour};
  // The set-up's options in the order the race reads them back.
  static constexpr std::array<std::string_view, 17> kSetupKeys{
      ".FRONTDOWNFORCE", ".REARDOWNFORCE", ".BRAKEBIAS",    ".RIDEHEIGHT",  ".SUSPENSIONTRAVEL", ".STEERINGTOE",
      ".SHOCKRATE",      ".FRONTTIREPRESSURE", ".REARTIREPRESSURE", ".REVERSERATIO", ".FIRSTRATIO", ".SECONDRATIO",
      ".THIRDRATIO",     ".FOURTHRATIO",   ".FIFTHRATIO",   ".SIXTHRATIO",  ".FINALRATIO"};
  for (std::size_t k = 0; k < kSetupKeys.size(); ++k) {
    // A key without a known option id is skipped. The 16.16 value keeps its bits in the cast, so a
    // negative setting survives as two's complement.
    if (const auto id = ko::option_id_of(kSetupKeys[k])) map[*id] = {static_cast<std::uint32_t>(r.setup[k])};
  }
  map[ko::kAbs] = {r.abs};
  map[ko::kTraction] = {r.traction};
  map[ko::kCabrioDown] = {r.roof};
  // The car model's two floats and two integers, as the model file holds them.
  for (std::size_t k = 0; k < 4; ++k) {
    std::uint32_t w = 0;
    // Builds each word from four bytes, low byte first, whatever the machine's own byte order. The
    // floats thus travel as bit patterns under consecutive ids starting at 593.
    for (std::size_t b = 0; b < 4; ++b) w |= static_cast<std::uint32_t>(r.car_group[4 * k + b]) << (8 * b);
    map[593 + static_cast<std::uint32_t>(k)] = {w};
  }
  return map;
}

// Says whether this machine settles the event. A session that was not joined does; a joined one
// does when it has a room link and its own non-negative id is that of the first player.
bool deciding_side(const DecidingInputs& in) noexcept {
  if (!in.session) return false;
  if (!in.joined) return true;
  return in.room_link && in.own_id >= 0 && in.first_player_id && *in.first_player_id == in.own_id;
}

// Maps the event onto the host set-up and lets build_setup_records make the records. The lap index
// and the lap count go out as separate fields.
std::vector<kvq_net::options::OptionRecord> event_option_records(const EventOptions& o) {
  kvq_net::options::HostSetup h;
  h.playlist = o.play_list;
  h.track_name = o.track_name;
  for (const auto& t : o.traffic_cars) h.extra_cars.push_back({t.key, t.name, t.colour});
  h.track_direction = o.direction;
  h.track_laps = o.lap_index;
  h.track_locale_id = o.track_number;
  h.track_traffic = o.traffic_level;
  h.skill = o.difficulty;
  h.damage = o.damage;
  h.num_laps = o.laps;
  h.extra_car_flag = o.traffic_cars.empty() ? 0 : 1;
  h.linear_track = o.track_flag;
  h.no_collision = o.collisions;
  // The car's own records ride along here, so prepare_fe_race must set them before calling this.
  h.further_records = o.option_records;
  return kvq_net::options::build_setup_records(h);
}

// Settles each value from the session options first, then from the deciding side's event, then
// from a default.
NetLaunchRecord build_launch_plan(const PlanInputs& in) {
  NetLaunchRecord plan;
  // The static store gives the reference something that outlives this statement when no options
  // were passed.
  static const kvq_net::options::OptionStore kEmpty;
  const auto& o = in.options ? *in.options : kEmpty;
  // Track: the option set's, else the deciding side's own.
  if (o.track_name && !o.track_name->empty()) {
    plan.track = *o.track_name;
  } else if (in.event) {
    plan.track = in.event->track_name;
  }
  // The set-up's own lap count is the last resort before 1, used when neither the options nor an
  // event supply one.
  if (o.num_laps) {
    plan.laps = *o.num_laps;
  } else if (in.event) {
    plan.laps = in.event->laps;
  } else {
    plan.laps = in.setup_laps.value_or(1);
  }
  if (o.playlist) plan.music = *o.playlist;
  plan.players = std::max<std::uint32_t>(in.players, 1);
  static constexpr std::pair<std::uint32_t, std::string_view> kKeys[] = {
      {37, "rand_seed"}, {33, "time"}, {30, "weather"}, {31, "fog"}};
  for (const auto& [id, name] : kKeys) {
    // Options that are absent add no entry, so readers of the list must not rely on positions in
    // it.
    if (const auto v = kvq_net::options::option_int(o.general, id)) plan.option_values.push_back({std::string(name), *v});
  }
  const auto value = [&](std::optional<std::uint32_t> got, std::uint32_t own) { return got.value_or(own); };
  // Without an event this is a default-built one, so the fallbacks below need no null test.
  const EventOptions fallback = in.event ? *in.event : EventOptions{};
  plan.traffic = value(o.track_traffic, fallback.traffic_level);
  plan.backwards = static_cast<std::uint8_t>(value(o.reverse, fallback.direction & 1u) != 0);
  plan.mirror = static_cast<std::uint8_t>(value(o.mirror, (fallback.direction >> 1) & 1u) != 0);
  plan.damage = static_cast<std::uint8_t>(value(o.damage, fallback.damage) != 0);
  plan.no_collision = static_cast<std::uint8_t>(value(o.no_collision, fallback.collisions) != 0);
  plan.positional = static_cast<std::uint8_t>(value(o.comms_positional, 0) != 0);
  // The cap comes before the narrowing, as 256 would otherwise turn into 0.
  plan.skill = static_cast<std::uint8_t>(std::min<std::uint32_t>(value(o.skill, fallback.difficulty), 255));
  plan.host_cheat_bit0 = fallback.code_bit0;
  plan.host_cheat_bit8 = fallback.code_bit8;
  plan.host_cheat_bit7 = fallback.skid_pad;
  // Each seat's slot: its starting position minus one when the set has one,
  // else the seat itself, so that every machine lines the cars up alike (a
  // machine left to choose would put its own car at the back).
  const auto slot_of = [&](std::uint32_t seat) {
    // A stored position of 3 gives slot 2. A stored 0 counts as absent, which also keeps the
    // subtraction from wrapping.
    const auto it = o.starting_positions.find(seat);
    return it != o.starting_positions.end() && it->second > 0 ? it->second - 1 : seat;
  };
  // The own seat goes to grid and the others to seat_grids, in seat map order. If the own id is
  // not in the map, grid keeps its default.
  for (const auto& [id, seat] : in.seat_map) {
    if (id == in.own_id) {
      plan.grid = slot_of(seat);
    } else {
      plan.seat_grids.push_back(seat_grid_entry(slot_of(seat)));
    }
  }
  return plan;
}

namespace {

// The result points into the caller's list, so that list must outlive it.
const kvq_formats::career::TrackRecord* find_track(std::span<const kvq_formats::career::TrackRecord> tracks,
                                                   std::string_view name) {
  for (const auto& t : tracks)
    if (kvq_base::ascii::iequals(t.name, name)) return &t;
  return nullptr;
}

// Any failure to find, read or parse the file gives an empty list; no track is then found and the
// deciding side ends up without an event.
std::vector<kvq_formats::career::TrackRecord> read_track_catalogue(const state::AppState& app) {
  const auto dir = kvq_assets::fe_data_dir(kvq_assets::GameDataRoot{app.game_data_root}) / "Data";
  const auto path = kvq_formats::files::find_file_nocase(dir, "kvq5.trk");
  if (!path) return {};
  const auto bytes = kvq_formats::files::read_file(*path);
  if (!bytes) return {};
  auto db = kvq_formats::career::parse_trk_db(*bytes);
  if (!db) return {};
  return std::move(*db);
}

// An index past the end falls back to the first track, and an empty list gives an empty name.
std::string setup_track_name(const race_setup::RaceSetupState& setup) {
  if (setup.tracks.empty()) return {};
  return setup.tracks[setup.race_track < setup.tracks.size() ? static_cast<std::size_t>(setup.race_track) : 0];
}

}  // namespace

void prepare_fe_race(state::AppState& app) { prepare_fe_race(app, services::LaunchWait{}); }

void prepare_fe_race(state::AppState& app, const services::LaunchWait& wait) {
  // Outside a network game nothing is sent, stored or logged.
  if (!app.net_session) return;
  auto& s = *app.net_session;
  // The first player's id stays unset for an empty room, and a joined machine then does not
  // decide.
  DecidingInputs side;
  side.session = true;
  side.joined = s.is_client;
  side.room_link = s.link.has_value();
  side.own_id = s.room.own_id;
  if (!s.room.players.empty()) side.first_player_id = s.room.players.front().id;
  const bool deciding = deciding_side(side);
  // Counts at least one player, even when the room list is empty.
  const std::uint32_t players = std::max<std::uint32_t>(static_cast<std::uint32_t>(s.room.players.size()), 1);

  // The deciding side's event options.
  std::optional<EventOptions> event;
  // The event stays empty without a race set-up or a catalogued track; the deciding side then
  // sends just its car records, like the other sides.
  if (deciding && app.race_setup) {
    const auto& setup = *app.race_setup;
    const auto tracks = read_track_catalogue(app);
    const std::string name = setup_track_name(setup);
    if (const auto* track = find_track(tracks, name)) {
      EventInputs in;
      for (const auto n : app.prepared.config.audio.playlist) in.play_list.push_back(static_cast<std::uint32_t>(n));
      in.track_name = name;
      in.track = track;
      in.lap_tracks = app.lap_tracks;
      in.laps = setup.race_laps;
      in.traffic = setup.race_traffic;
      in.difficulty = setup.difficulty;
      in.damage = setup.damage ? 1 : 0;
      in.backwards = setup.race_backwards;
      in.mirror = setup.race_mirror;
      in.room_byte = s.room.racing;
      in.players = players;
      if (const auto it = app.fe_settings.find("Comms.Collision"); it != app.fe_settings.end())
        in.collision_choice = static_cast<std::uint32_t>(it->second);
      in.player_code_flags = app.fe.player_code_flags;
      event = build_event_options(in);
      // The track record points into the tracks list, so this runs while that list is still in
      // scope. The traffic car is added after the options because it depends on their capped
      // level.
      const auto models = track_traffic_models(*track);
      const auto cars = opponents::catalogues::read_car_catalogue(kvq_assets::GameDataRoot{app.game_data_root});
      if (auto car = traffic_car_entry(event->traffic_level, models, cars, app.random)) event->traffic_cars.push_back(*car);
    }
  }

  // Every seat's results and car records start afresh. Cleared before the
  // first barrier: a faster machine's records may come in while this one
  // still waits in it.
  for (auto& p : s.room.players) p.race_time = p.second_race_time = -1;
  s.options.car_options.clear();

  // The exchange: barrier, records, set-up text and seeds, barrier.
  // The menus bind no launch session before the race launch does: the
  // barriers then run over a view of the session of their own, as the
  // network start's do.
  std::optional<netplay::barrier::NetLaunchSession> own_view;
  // The app's launch session is used if there is one. The stand-by view is declared outside this
  // block because the second barrier uses it too.
  services::LaunchSession* launch = app.launch_session.get();
  if (!launch) launch = &own_view.emplace(app.net_session);
  (void)launch->launch_barrier_passed(wait);
  std::vector<kvq_net::options::OptionRecord> own;
  // Applies the car to the local session as well as producing the records to send.
  if (const auto car = build_player_car_record(app))
    own = netplay::barrier::apply_own_launch_options(s, car_record_options(*car));
  std::vector<kvq_net::options::OptionRecord> records;
  if (!deciding || !event) {
    (void)netplay::launch::send_launch_record(s, own);
  } else {
    // The move must come before event_option_records below, which copies these records into its
    // output; own is not used afterwards.
    event->option_records = std::move(own);
    const auto fe_dir = kvq_assets::fe_data_dir(kvq_assets::GameDataRoot{app.game_data_root});
    std::string text;
    if (const auto path = kvq_formats::files::find_file_nocase(fe_dir, "fe.txt")) {
      if (const auto bytes = kvq_formats::files::read_file(*path)) text.assign(bytes->begin(), bytes->end());
    }
    // Records from the file come first and the event's follow, so the order is kept both in
    // applying and in sending. A missing file leaves the text empty.
    records = kvq_net::options::parse_setup_text(std::string_view(text));
    for (auto& r : event_option_records(*event)) records.push_back(std::move(r));
    // The advanced seed is stored before it is put into the records, so this machine and the
    // receivers get the same number.
    app.race.settings.seed = advance_launch_seed(app.race.settings.seed, event->traffic_density);
    records.push_back({37, app.race.settings.seed});
    // The deciding side applies what it is about to send, so its plan below rests on the same
    // option values as the records.
    for (const auto& r : records) kvq_net::options::apply_option_record(s.options, r);
    (void)netplay::launch::send_launch_record(s, records);
  }
  // The outcome is logged but does not stop the launch: the plan is built either way.
  const bool passed = launch->launch_barrier_passed(wait);

  // The seat map and the plan.
  std::vector<std::pair<std::int32_t, std::uint32_t>> seats;
  for (const auto& [id, seat] : netplay::exchange::seat_list(s)) seats.emplace_back(static_cast<std::int32_t>(id), seat);
  PlanInputs p;
  p.options = &s.options;
  p.seat_map = seats;
  p.own_id = s.room.own_id;
  // Points at the local event, which lives until the plan has been built.
  p.event = event ? &*event : nullptr;
  if (app.race_setup) p.setup_laps = app.race_setup->race_laps;
  p.players = players;
  auto plan = build_launch_plan(p);
  KVQ_INFO("network launch settled (0x4B4DA0)", kvq_base::log::field("host", deciding),
           kvq_base::log::field("passed", passed), kvq_base::log::field("race", plan.track.value_or("")));
  app.net_launch_record = std::move(plan);
}

}  // namespace open_driftmoor::app::net::launch
