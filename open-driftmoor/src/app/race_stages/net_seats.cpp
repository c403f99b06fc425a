/*
 * Turns the option maps sent by network players into settings for the opponent cars.
 * apply_seat_records finds the catalogue car a seat names and rewrites that seat's entry,
 * network_items reads the values needed while the car is built, and reserve_seats marks the
 * finished cars as driven from outside. Values that are missing or unusable fall back to the local
 * rule. The maps are pointed to and not copied, so the caller's maps must outlive the pointers
 * that apply_seat_records returns.
 */
#include "open_driftmoor/app/race_stages/net_seats.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include <fmt/format.h>

#include "kvq_base/log.hpp"
#include "kvq_formats/files.hpp"
#include "kvq_formats/text.hpp"
#include "kvq_net/options.hpp"
#include "open_driftmoor/app/net/launch.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::race_stages::net_seats {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::race_stages");

namespace ko = kvq_net::options;
using kvq_formats::text::equals_ascii_nocase;

// Keys into a seat's map. A wrong one raises no error; its value just reads as not sent.
constexpr std::uint32_t kPlate = 316, kFile = 317, kSim = 318, kAiSim = 319, kColours = 329, kParts = 331,
                        kTransmission = 545, kColour = 549, kAbs = 570, kTraction = 571, kDriver = 573,
                        kBodyStyle = 586, kRoof = 587, kRaceNumber = 589, kPackage = 590, kTiny = 591,
                        kModel0 = 593, kModel1 = 594, kModel2 = 595, kModel3 = 596;

// The top byte is ignored: 0x00FF8040 gives 255, 128, 64.
Rgb24 unpack_colour(std::uint32_t w) {
  return {static_cast<std::uint8_t>(w >> 16), static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w)};
}

// Writes the low byte first whatever the host's byte order. The offset may be at most 12, since
// four bytes must fit into the 16.
void put_le32(std::array<std::uint8_t, 16>& b, std::size_t at, std::uint32_t v) {
  for (std::size_t k = 0; k < 4; ++k) b[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
}

std::string colour_text(const Rgb24& c) { return fmt::format("#{:02x}{:02x}{:02x}", c[0], c[1], c[2]); }

}  // namespace

// Text is packed four characters to a word, low byte first, and ends at the first zero byte:
// 0x00434241 gives "ABC". A text that fills its last word needs no zero, because the list of words
// ends there. An absent option gives nullopt, while one that starts with a zero byte gives an
// empty string, and callers test for both.
std::optional<std::string> option_text(const SeatMap& map, std::uint32_t id) {
  const auto it = map.find(id);
  if (it == map.end()) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(it->second.size() * 4);
  for (const std::uint32_t w : it->second) {
    std::size_t k = 0;
    for (; k < 4 && ((w >> (8 * k)) & 0xFFu) != 0; ++k) bytes.push_back(static_cast<std::uint8_t>(w >> (8 * k)));
    if (k < 4) break;
  }
  std::string out;
  kvq_formats::text::decode_cp1252(bytes, out);
  return out;
}

std::optional<std::uint32_t> option_number(const SeatMap& map, std::uint32_t id) { return ko::option_int(map, id); }

std::optional<Rgb24> option_colour(const SeatMap& map, std::uint32_t id) {
  const auto v = option_number(map, id);
  if (!v) return std::nullopt;
  return unpack_colour(*v);
}

// An absent option and an empty list look the same to the caller.
std::vector<std::uint32_t> option_list(const SeatMap& map, std::uint32_t id) {
  return ko::option_int_list(map, id).value_or(std::vector<std::uint32_t>{});
}

// The word's bits are taken as a float, so 0x3F800000 is 1.0. A peer can send bits that mean
// infinity or NaN; whoever uses the value has to test for that, as network_items does.
std::optional<float> option_float(const SeatMap& map, std::uint32_t id) {
  const auto v = option_number(map, id);
  if (!v) return std::nullopt;
  return std::bit_cast<float>(*v);
}

// Tries the strictest match first: model, sim and body style, then model and sim, then the model
// alone. The first hit in catalogue order wins within a pass, and null means that not even the
// model is known.
const CarDbEntry* match_seat_car(std::span<const CarDbEntry> catalogue, std::string_view model, std::string_view sim,
                                 std::optional<std::uint16_t> body_style, const BodyStyleOf& body_style_of) {
  auto names_match = [&](const CarDbEntry& e) {
    return equals_ascii_nocase(catalogue::model_name(e), model) && equals_ascii_nocase(catalogue::sim_name(e), sim);
  };
  // This pass needs both a sent style and a function that can tell a catalogue car's style. A
  // style that matches nothing is no failure; the next pass leaves it out.
  if (body_style && body_style_of) {
    for (const auto& e : catalogue) {
      if (!names_match(e)) continue;
      const auto style = body_style_of(e);
      if (style && static_cast<std::uint16_t>(*style) == *body_style) return &e;
    }
  }
  for (const auto& e : catalogue)
    if (names_match(e)) return &e;
  // The sim name is given up last, so a peer whose variant is unknown here still gets the right
  // body.
  for (const auto& e : catalogue)
    if (equals_ascii_nocase(catalogue::model_name(e), model)) return &e;
  return nullptr;
}

// Seats, maps and entries go together by index, and surplus ones on either side are ignored. The
// result has one pointer per entry; null tells the caller that the seat keeps the car it had.
std::vector<const SeatMap*> apply_seat_records(std::vector<OpponentEntry>& entries, const SeatInputs& in) {
  std::vector<const SeatMap*> out(entries.size(), nullptr);
  // A seat that sent no record at all (an unattended start) still takes its slot.
  for (std::size_t s = in.maps.size(); s < in.grids.size() && s < entries.size(); ++s) {
    if (const auto grid = net::launch::seat_grid_slot(in.grids[s])) entries[s].grid_slot = *grid;
  }
  for (std::size_t s = 0; s < in.maps.size() && s < entries.size(); ++s) {
    const SeatMap& map = in.maps[s];
    const auto file = option_text(map, kFile);
    if (!file || file->empty()) {
      KVQ_WARN("network opponent sent no car record: the seat keeps its own car", field("seat", s));
      continue;
    }
    const std::string sim = option_text(map, kSim).value_or(std::string{});
    const auto style = option_number(map, kBodyStyle);
    // Body styles are compared as 16-bit numbers, so the word is narrowed before the match.
    const std::optional<std::uint16_t> body_style =
        style ? std::optional<std::uint16_t>(static_cast<std::uint16_t>(*style)) : std::nullopt;
    const auto ai = option_text(map, kAiSim);
    // Names that the file lookup would refuse name no car of this install.
    const bool refused = kvq_formats::files::is_refused_name(*file) || (!sim.empty() && kvq_formats::files::is_refused_name(sim)) ||
                         (ai && !ai->empty() && kvq_formats::files::is_refused_name(*ai));
    const CarDbEntry* found =
        refused ? nullptr : match_seat_car(in.catalogue, *file, sim, body_style, in.body_style_of);
    if (found == nullptr) {
      KVQ_WARN("network opponent's car is not in this install: the seat keeps its own", field("seat", s),
               field("file", *file));
      continue;
    }
    OpponentEntry& e = entries[s];
    // The catalogue record is copied first, because the lines below overwrite fields of that copy.
    // The catalogue itself stays as it was for the other seats.
    e.car = *found;
    e.car_name = e.car.name;
    // The sent sim name goes in even where the match was made by the model alone.
    if (!sim.empty()) e.car.variant_key = sim;
    if (ai && !ai->empty()) e.car.text_277 = *ai;
    if (const auto c = option_colour(map, kColour)) e.main_colour = *c;
    // The entry's own look is no longer used: the record's or the local rule.
    e.package.reset();
    // The three paint parts and the interior start as the main colour. If the seat also sent a set
    // of four colours, network_items reads it and the opponent stage puts it over this look.
    e.paint = {e.main_colour, e.main_colour, e.main_colour};
    e.interior = e.main_colour;
    const auto plate = option_text(map, kPlate);
    // A seat without a plate shows the player's name, or nothing when the names run short.
    if (plate && !plate->empty()) {
      e.driver_name = *plate;
    } else {
      e.driver_name = s < in.names.size() ? in.names[s] : std::string{};
    }
    std::optional<std::uint32_t> grid;
    if (s < in.grids.size()) grid = net::launch::seat_grid_slot(in.grids[s]);
    if (grid) e.grid_slot = *grid;
    if (const auto n = option_number(map, kRaceNumber)) e.extra = std::bit_cast<std::int32_t>(*n);
    KVQ_INFO("network opponent's car (0x4EEDA0 record: .FILENAME / .SPECNAME / .COLOUR / .LICENSE)", field("seat", s),
             field("car", std::string(catalogue::car_name(e.car))), field("model", std::string(catalogue::model_name(e.car))),
             field("sim", std::string(catalogue::sim_name(e.car))), field("colour", colour_text(e.main_colour)),
             field("plate", e.driver_name), field("grid", net::launch::number_or_dash(grid)));
    // Set only once the seat's car was found. The opponent stage treats a seat with a null pointer
    // like a local opponent.
    out[s] = &map;
  }
  return out;
}

// The own seat is left out so that the names line up with the opponents. With seats 0, 1 and 2 in
// the table and own seat 1, name 0 belongs to seat 0 and name 1 to seat 2. Without a launch
// session the names kept in the race are used.
std::vector<std::string> seat_names(const state::AppState& app) {
  std::vector<std::string> names;
  if (const auto* session = app.launch_session.get()) {
    const std::uint8_t own = session->own_seat();
    for (const auto& p : session->player_table()) {
      if (p.seat == own) continue;
      std::string name;
      kvq_formats::text::decode_cp1252(p.name, name);
      names.push_back(std::move(name));
    }
    return names;
  }
  return app.race.seat_names;
}

bool seats_apply(const state::AppState& app) {
  return app.launch_session != nullptr || app.race.seat_table.has_value();
}

// Reads the map into optional items. What stays unset tells the opponent stage to keep its own
// value, while plain fields such as tiny and tcs read as off when they were not sent.
NetCarItems network_items(const SeatMap& map, const CarDbEntry& car) {
  NetCarItems it;
  it.tiny = option_number(map, kTiny).value_or(0) != 0;
  // Colours count only as a full set of four. The package is read along with them, so without the
  // colours a sent package has no effect.
  if (const auto words = option_list(map, kColours); words.size() == 4) {
    it.colours = std::array<Rgb24, 4>{unpack_colour(words[0]), unpack_colour(words[1]), unpack_colour(words[2]),
                                      unpack_colour(words[3])};
    it.package = option_number(map, kPackage).value_or(0);
  }
  // A driver number past a byte takes the local rule.
  if (const auto d = option_number(map, kDriver); d && *d <= 255) it.driver_number = static_cast<std::uint8_t>(*d);
  it.roof = option_number(map, kRoof).value_or(0);
  std::vector<std::uint16_t> parts;
  // Zero words are empty places in the list and are dropped before the comparison with the stock
  // parts.
  for (const std::uint32_t w : option_list(map, kParts))
    if (w != 0) parts.push_back(static_cast<std::uint16_t>(w));
  const auto stock = catalogue::stock_parts(car);
  // A list equal to the stock parts, in the same order, leaves parts unset just as an empty one
  // does. The caller's own list then stands.
  if (!parts.empty() && !std::equal(parts.begin(), parts.end(), stock.begin(), stock.end())) it.parts = std::move(parts);
  const auto transmission = option_number(map, kTransmission);
  // A transmission that was not sent leaves automatic unset, so the local choice holds for the
  // specs, while vehicle_automatic below becomes true. A sent 1 makes both true and another number
  // makes both false.
  if (transmission) it.automatic = *transmission == 1;
  if (const auto s = ko::option_car_setup(map)) {
    kvq_physics::specs::CarSetup setup;
    // The order of these pointers is the order of the 17 values in the received set-up.
    // log_network_setup lists the same fields in the same order, so the two lists have to change
    // together.
    float* fields[17] = {&setup.frontdownforce, &setup.reardownforce, &setup.brakebias,   &setup.rideheight,
                         &setup.suspensiontravel, &setup.steeringtoe, &setup.shockrate,   &setup.fronttirepressure,
                         &setup.reartirepressure, &setup.reverseratio, &setup.firstratio, &setup.secondratio,
                         &setup.thirdratio,     &setup.fourthratio,   &setup.fifthratio,  &setup.sixthratio,
                         &setup.finalratio};
    for (std::size_t k = 0; k < 17; ++k) *fields[k] = (*s)[k];
    it.setup = setup;
  }
  it.tcs = option_number(map, kTraction).value_or(0) != 0;
  it.vehicle_automatic = !transmission || *transmission == 1;
  const auto m0 = option_float(map, kModel0), m1 = option_float(map, kModel1);
  const auto m2 = option_number(map, kModel2), m3 = option_number(map, kModel3);
  // Non-finite model values from a peer take the local rule.
  if (m0 && m1 && m2 && m3 && std::isfinite(*m0) && std::isfinite(*m1)) {
    catalogue::ModelValues v;
    v.f = {*m0, *m1};
    v.i = {std::bit_cast<std::int32_t>(*m2), std::bit_cast<std::int32_t>(*m3)};
    it.model_values = v;
  }
  return it;
}

// Fills all 16 bytes of raw_752: the two floats at 0 and 4, the two integers at 8 and 12.
void set_model_values(CarDbEntry& car, const catalogue::ModelValues& v) {
  put_le32(car.raw_752, 0, std::bit_cast<std::uint32_t>(v.f[0]));
  put_le32(car.raw_752, 4, std::bit_cast<std::uint32_t>(v.f[1]));
  put_le32(car.raw_752, 8, std::bit_cast<std::uint32_t>(v.i[0]));
  put_le32(car.raw_752, 12, std::bit_cast<std::uint32_t>(v.i[1]));
}

// Writes a log line and changes nothing. The numbers come straight from the map, so they show what
// the peer sent even where network_items chose the local rule.
void log_network_setup(std::uint64_t seat, const SeatMap& map, const NetCarItems& items) {
  std::optional<std::string> setup;
  if (items.setup) {
    const auto& s = *items.setup;
    const float v[17] = {s.frontdownforce, s.reardownforce, s.brakebias,    s.rideheight,  s.suspensiontravel,
                         s.steeringtoe,    s.shockrate,     s.fronttirepressure, s.reartirepressure, s.reverseratio,
                         s.firstratio,     s.secondratio,   s.thirdratio,   s.fourthratio, s.fifthratio,
                         s.sixthratio,     s.finalratio};
    std::string text = "[";
    for (std::size_t k = 0; k < 17; ++k) text += fmt::format("{}{:.2f}", k == 0 ? "" : ", ", v[k]);
    setup = text + "]";
  }
  std::size_t parts = 0;
  // Counts the non-zero words as sent, so a seat with stock parts still shows their number
  // although items.parts is unset.
  for (const std::uint32_t w : option_list(map, kParts)) parts += w != 0 ? 1 : 0;
  KVQ_INFO("network race setup: the remote car carries its owner's carinfo (0x4EEDA0 kind 1)", field("seat", seat),
           field("abs", option_number(map, kAbs)), field("traction", option_number(map, kTraction)),
           field("roof", option_number(map, kRoof)), field("transmission", option_number(map, kTransmission)),
           field("driver", option_number(map, kDriver)), field("body_style", option_number(map, kBodyStyle)),
           field("package", option_number(map, kPackage)), field("race_number", option_number(map, kRaceNumber)),
           field("parts", parts), field("setup", setup));
}

// Must run after the opponent cars are built, since it changes them in place. A launch session is
// served first; without one, a seat table means a replay of a network race, and with neither the
// cars are left alone.
void reserve_seats(state::AppState& app) {
  auto& race = app.race;
  const std::size_t n = race.opponent_cars.size();
  if (auto* session = app.launch_session.get()) {
    // The seat order starts as the identity: 0, 1, 2 up to n - 1.
    std::vector<std::uint64_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
    session->set_seat_order(std::move(order));
    session->clear_race_bookkeeping();
    // The opponent stage builds its cars as AI-driven with traction control on; both are taken
    // back here.
    for (auto& car : race.opponent_cars) {
      car.vehicle.traction_control = false;
      car.vehicle.ai_driven = false;
    }
    // The cars the other players drive, now that the stages built them: the
    // tick steps them from the network, never as AI opponents of its own.
    race.remote_seats.clear();
    // Holds indexes into opponent_cars, limited to those for which the session has a remote seat.
    for (std::uint64_t i = 0; i < n; ++i) {
      if (session->nth_remote_seat(i)) race.remote_seats.push_back(i);
    }
    KVQ_INFO("network seats reserved", field("seats", n), field("host", !session->in_lobby_room()));
    return;
  }
  if (!race.seat_table) return;
  const auto& seats = race.seat_table->seats;
  for (std::size_t i = 0; i < n; ++i) {
    auto& car = race.opponent_cars[i];
    // Without AI state and with kind 1 the car is in the same condition as an opponent whose .ais
    // file failed to load.
    car.ai.reset();
    car.ai_kind = 1;
    // A seat marked -1, or one past the end of the table, keeps the two flags the car was built
    // with.
    if (i < seats.size() && seats[i] != -1) {
      car.vehicle.traction_control = false;
      car.vehicle.ai_driven = false;
    }
  }
  KVQ_INFO("network replay: the seats' cars are fed from the stream", field("seats", n));
}

}  // namespace open_driftmoor::app::race_stages::net_seats
