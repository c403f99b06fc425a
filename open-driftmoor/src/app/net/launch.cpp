/*
 * Applies the host's launch record to this machine's race settings just before a network race.
 * apply_network_settings takes the record out of the app, matches the host's traffic cars with the
 * local car catalogue, writes the race settings and then fills the network fields that sit beside
 * them. A start without a record clears network fields instead, so that values from an earlier
 * network race do not linger. Small helpers convert seat and traffic records to and from fixed
 * byte layouts.
 */
#include "open_driftmoor/app/net/launch.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "kvq_base/log.hpp"
#include "kvq_formats/text.hpp"
#include "open_driftmoor/app/catalogue.hpp"
#include "open_driftmoor/app/opponents/catalogues.hpp"
#include "open_driftmoor/app/race_stages/stage_cars.hpp"
#include "open_driftmoor/app/race_start/settings_snapshot.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::net::launch {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::net::launch");
constexpr std::string_view kNetplay = "netplay";

using kvq_formats::career::CarDbEntry;
using Rgb = race_start::settings::Rgb24;

// Stands in as the stock colour for a car without paint sets.
constexpr Rgb kNoTableColour{0x8C, 0x8C, 0x90};
// A draw has seven opponent slots.
constexpr std::int64_t kMaxOpponents = 7;

// Puts the bytes together by shifts, so the result does not depend on the machine's byte order.
// Four readable bytes are required.
std::uint32_t le32(const std::uint8_t* b) {
  return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24;
}

const CarDbEntry* car_by_name(std::span<const CarDbEntry> cars, std::string_view name) {
  for (const auto& c : cars)
    if (kvq_formats::text::equals_ascii_nocase(c.name, name)) return &c;
  return nullptr;
}

// A list of texts as one field value; the log quotes and escapes it whole.
std::string text_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i != 0) out += ", ";
    out += items[i].empty() ? std::string("-") : items[i];
  }
  out += "]";
  return out;
}

// The two lists run in parallel: colours[i] belongs to ids[i], and no value means the car keeps
// its stock colour.
struct TrafficChoice {
  std::vector<std::uint16_t> ids;
  std::vector<std::optional<Rgb>> colours;
};

TrafficChoice host_traffic(const NetLaunchRecord& r, const LaunchCatalogues& cat, std::string_view fe_track) {
  TrafficChoice out;
  for (const auto& t : r.traffic_records) {
    const CarDbEntry* car = car_by_name(cat.cars, t.model);
    // A model missing from this install is skipped before either list grows, which keeps ids and
    // colours in step.
    if (car == nullptr) {
      KVQ_WARN("network traffic car: no such model in this install", field("model", t.model));
      continue;
    }
    out.ids.push_back(car->car_id);
    const Rgb stock = car->paint_sets.empty() ? kNoTableColour : car->paint_sets.front().rgb[0];
    // The record holds the colour in the opposite order, so bytes 2, 1, 0 become the three parts
    // of the Rgb. A colour equal to the first paint set's is stored as no override.
    const Rgb colour{t.colour[2], t.colour[1], t.colour[0]};
    out.colours.push_back(colour == stock ? std::nullopt : std::optional<Rgb>(colour));
  }
  const std::string_view track = r.track ? std::string_view(*r.track) : fe_track;
  const auto own = race_stages::stage_cars::track_car_ids(cat.tracks, track, race_stages::stage_cars::TrackCars::traffic);
  std::vector<std::string> host_names, own_names;
  for (const auto& t : r.traffic_records) host_names.push_back(t.model);
  for (std::size_t i = 0; i < r.traffic_records.size(); ++i) {
    // The local table is only looked up for the log line and has no effect on the choice. It
    // repeats when it is shorter: with 3 cars and 5 records the indices are 0, 1, 2, 0, 1.
    const CarDbEntry* c = own.empty() ? nullptr : catalogue::find_by_id(cat.cars, own[i % own.size()]);
    own_names.push_back(c != nullptr ? c->name : std::string());
  }
  KVQ_LOG_INFO(kNetplay, "network race: the traffic cars of the host's records", field("traffic", text_list(host_names)),
               field("own_table_says", text_list(own_names)));
  return out;
}

void clear_network_fields(state::AppState& app) {
  auto& s = app.race.settings;
  s.net_traffic.clear();
  app.grid_spread = false;
  app.net_launch.cheat_override.reset();
  app.net_launch.option_values.clear();
  app.net_launch.seat_maps.clear();
  app.net_launch.launch_entries.clear();
  app.race.car_car_pass_skipped = false;
  s.net_seat_grids.clear();
  app.net_launch.hud_lap_mode = 0;
}

}  // namespace

// The first four bytes tell whether a slot is present and the last four hold it, so slot 0 differs
// from no slot.
std::optional<std::uint32_t> seat_grid_slot(const std::array<std::uint8_t, 8>& entry) {
  if (le32(entry.data()) == 0) return std::nullopt;
  return le32(entry.data() + 4);
}

// The reverse of seat_grid_slot. Slot 258 gives the bytes 1 0 0 0 2 1 0 0; no slot gives eight
// zeros.
std::array<std::uint8_t, 8> seat_grid_entry(std::optional<std::uint32_t> slot) {
  std::array<std::uint8_t, 8> e{};
  if (!slot) return e;
  e[0] = 1;
  for (std::size_t k = 0; k < 4; ++k) e[4 + k] = static_cast<std::uint8_t>(*slot >> (8 * k));
  return e;
}

// Two text fields of 24 bytes, then the colour from byte 48. Each text is cut at 23 bytes so that
// a zero always ends it, and unused bytes stay zero.
std::array<std::uint8_t, 56> net_traffic_bytes(const NetTrafficRecord& r) {
  std::array<std::uint8_t, 56> out{};
  std::copy_n(r.model.begin(), std::min<std::size_t>(r.model.size(), 23), out.begin());
  std::copy_n(r.second.begin(), std::min<std::size_t>(r.second.size(), 23), out.begin() + 24);
  std::copy(r.colour.begin(), r.colour.end(), out.begin() + 48);
  return out;
}

// Shows slots counted from 1. The sum is done in 64 bits, so the highest slot value does not wrap
// round to 0.
std::string number_or_dash(std::optional<std::uint32_t> slot) {
  return slot ? std::to_string(std::uint64_t{*slot} + 1) : std::string("-");
}

void apply_network_settings(state::AppState& app, std::string& track, const LaunchCatalogues& catalogues) {
  if (!app.net_launch_record) {
    clear_network_fields(app);
    return;
  }
  // The record is moved out and reset, so it serves one start only; a later call without a new
  // record takes the clearing path above.
  NetLaunchRecord r = std::move(*app.net_launch_record);
  app.net_launch_record.reset();
  auto& race = app.race;
  auto& net = app.net_launch;

  // 1. The HUD's lap display.
  net.hud_lap_mode = r.host_cheat_bit7 != 0 ? 1 : 0;
  // The host's own lap count is kept for the HUD even when bit 7 is set. A record with 5 laps and
  // bit 7 shows 5 here while the race settings get 99.
  net.hud_lap_count = std::max<std::uint32_t>(r.laps, 1);
  race.traffic_colour_overrides.clear();

  // 2. The host's traffic cars that this install has.
  std::optional<std::vector<std::uint16_t>> traffic_ids;
  if (!r.traffic_records.empty()) {
    TrafficChoice choice = host_traffic(r, catalogues, track);
    // If none of the host's models is installed, traffic_ids stays unset and the colour overrides
    // stay empty, rather than an empty list being passed on as a choice.
    if (!choice.ids.empty()) {
      traffic_ids = std::move(choice.ids);
      race.traffic_colour_overrides = std::move(choice.colours);
    }
  }

  // 3. Opponent slots after the players are not raced here.
  if (r.opponent_slots != 0) {
    KVQ_LOG_WARN(kNetplay,
                 "the stream carries NUMOPPONENTRACECARS != 0: the original numbers opponent slots after the players "
                 "(0x4B5081); this port has no AI opponent in a network race",
                 field("opponents", r.opponent_slots));
  }

  // 4. The race settings; the opponent count in 64 bits, never wrapped.
  auto s = race_start::snapshot_race_settings(app);
  s.traffic_ids = std::move(traffic_ids);
  s.grid = r.grid;
  // The local player is not an opponent, hence the minus 1: 4 players give 3, 12 are capped at 7.
  // In unsigned arithmetic 0 players would wrap to a huge count; here -1 is clamped to 0.
  s.opponents = static_cast<std::uint32_t>(std::clamp<std::int64_t>(std::int64_t{r.players} - 1, 0, kMaxOpponents));
  s.laps = r.host_cheat_bit7 != 0 ? 99u : std::max<std::uint32_t>(r.laps, 1);
  s.traffic = r.traffic;
  s.backwards = r.backwards != 0;
  s.mirror = r.mirror != 0;
  s.damage = r.damage != 0;
  s.skill = r.skill;
  s.cops = false;
  s.cops_race = false;
  race_start::apply_race_settings(app, std::move(s));

  // 5. The camera cycle, when the host sent any.
  if (r.cameras && !r.cameras->empty()) {
    race.settings.camera_cycle.clear();
    for (const std::uint32_t c : *r.cameras) race.settings.camera_cycle.push_back(static_cast<std::uint16_t>(c));
  }

  // 6. Seats and traffic records.
  race.settings.net_seat_grids = r.seat_grids;
  net.seat_maps = r.seat_maps;
  net.launch_entries = r.launch_entries;
  race.settings.net_traffic.clear();
  for (const auto& t : r.traffic_records) race.settings.net_traffic.push_back(net_traffic_bytes(t));

  // 7. Grid spread and the host's cheat bits.
  app.grid_spread = r.host_cheat_bit7 != 0;
  // The braces fill the fields in declaration order, and the bits are given as 0, 8, 7, not in
  // rising order.
  net.cheat_override = NetCheatOverride{r.host_cheat_bit0, r.host_cheat_bit8, r.host_cheat_bit7};

  // 8, 9. The session's mode; the host's playlist, except where this
  // machine chooses the music itself.
  auto* session = app.launch_session.get();
  if (session != nullptr) session->set_positional_mode(r.positional != 0);
  if (r.music) {
    // The host's playlist is dropped only when a launch session exists and is either outside a
    // lobby room or the room's host. With no launch session the host's playlist is taken.
    const bool keeps_own = session != nullptr && (!session->in_lobby_room() || session->is_room_host());
    if (!keeps_own) net.music_playlist = std::vector<std::uint64_t>(r.music->begin(), r.music->end());
  }

  // 10, 11. Option values; the car-to-car pass.
  net.option_values.clear();
  for (const auto& o : r.option_values) net.option_values[o.name] = o.value;
  // Both flags are needed: no_collision without positional mode leaves contact between cars as it
  // is.
  race.car_car_pass_skipped = r.positional != 0 && r.no_collision != 0;

  const auto& applied = race.settings.race;
  const std::string shown_track = r.track ? *r.track : track;
  KVQ_INFO("network race start: settings applied", field("track", shown_track), field("laps", applied.laps),
           field("reverse", applied.backwards), field("mirror", applied.mirror), field("damage", applied.damage),
           field("skill", applied.skill), field("traffic", applied.traffic), field("opponents", applied.opponents),
           field("startingpos", number_or_dash(applied.grid)), field("positional", r.positional != 0),
           field("nocollision", r.no_collision != 0));

  // 13. The host's track for the rest of the start.
  if (r.track && !r.track->empty()) track = *r.track;
}

// Reads the car and track catalogues from the game data only when there are traffic records to
// match; otherwise empty lists do. Both lists are locals that live until the inner call returns.
void apply_network_settings(state::AppState& app, std::string& track) {
  if (!app.net_launch_record) {
    apply_network_settings(app, track, {});
    return;
  }
  const kvq_assets::GameDataRoot root{app.game_data_root};
  const auto cars = app.net_launch_record->traffic_records.empty()
                        ? std::vector<kvq_formats::career::CarDbEntry>{}
                        : opponents::catalogues::read_car_catalogue(root);
  const auto tracks = app.net_launch_record->traffic_records.empty()
                          ? std::vector<kvq_formats::career::TrackRecord>{}
                          : opponents::catalogues::read_track_records(root);
  apply_network_settings(app, track, {cars, tracks});
}

}  // namespace open_driftmoor::app::net::launch
