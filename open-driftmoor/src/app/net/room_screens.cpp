/*
 * Keeps a network room's cars, ready flags and race setup in step between the front-end screens
 * and the session, and decides whether a start goes on to the race or back to the lobby. The join
 * screen's tick publishes this player's choice, using the last published car, player text and
 * screen generation kept in app.fe.net to tell what changed. The setup flows from the game host's
 * race_setup to the other players through option records. A start withdraws and publishes ready
 * flags around two launch barriers. References into app.net_session are good only while it exists,
 * so it is checked again after calls that could end it.
 */
#include "open_driftmoor/app/net/room_screens.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "kvq_base/ascii.hpp"
#include "kvq_base/log.hpp"
#include "kvq_formats/text.hpp"
#include "kvq_net/options.hpp"
#include "open_driftmoor/accessors/car_sources.hpp"
#include "open_driftmoor/app/fe_lists.hpp"
#include "open_driftmoor/app/loop_state.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/netplay/barrier.hpp"
#include "open_driftmoor/netplay/cars.hpp"
#include "open_driftmoor/netplay/internet.hpp"
#include "open_driftmoor/netplay/launch.hpp"
#include "open_driftmoor/netplay/ping.hpp"
#include "open_driftmoor/netplay/players.hpp"
#include "open_driftmoor/netplay/records.hpp"
#include "screen_ops.hpp"

namespace open_driftmoor::app::net::room_screens {

using kvq_base::ascii::iequals;

namespace {

KVQ_LOG_TARGET("open_driftmoor::app::net::room_screens");

using kvq_base::log::field;
namespace opt = kvq_net::options;
namespace ns = netplay::session;

// The four setup ids must stay consecutive: sync_game_setup picks them out of the received options
// with one range test, from this id to kTrackLaps.
constexpr std::uint32_t kTrackLocaleId = 12;
constexpr std::uint32_t kTrackDirection = 13;
constexpr std::uint32_t kTrackTraffic = 14;
constexpr std::uint32_t kTrackLaps = 15;
constexpr std::uint32_t kCommsPositional = 20;
// Base of four consecutive text ids: the direction bits are added to it, so backwards (1) plus
// mirror (2) gives 413.
constexpr std::uint32_t kDirectionTexts = 410;
// Marks the missing-car dialog, so that check_player_cars can see its own message is up and does
// not raise it again.
constexpr std::int64_t kMessageKind = 2;

void send_ready(NetSession& s, std::uint8_t slot, bool ready) {
  const opt::OptionRecord r = opt::ready_record(slot, ready ? 1u : 0u);
  netplay::launch::send_player_slot_record(s, std::span(&r, 1));
}

// The id test comes first because it guards the index into slot_records; a player without a valid
// id makes the room not ready. An empty player list counts as all ready, as std::all_of gives true
// for it.
bool all_ready(const NetSession& s) {
  return std::all_of(s.room.players.begin(), s.room.players.end(), [&](const kvq_net::room::RoomPlayer& p) {
    return ns::is_player_id(p.id) && s.slot_records[static_cast<std::size_t>(p.id)].ready;
  });
}

// The car the merged list shows, without building a choice.
const kvq_formats::career::CarDbEntry* shown_car(const state::AppState& app, std::uint16_t* id) {
  // *id is written only when a car is returned, so callers must test the pointer before they use
  // the number.
  if (!app.race_setup) return nullptr;
  const auto car = accessors::car_sources::resolve_car_source(app, "zMergedList.Car");
  if (!car || car->car == nullptr) return nullptr;
  *id = car->car_number;
  return car->car;
}

bool own_cars_shown(const state::AppState& app) { return app.race_setup && app.race_setup->owned_car_selected; }

// The current choice equals the one published last (both none counts too).
bool unchanged_choice(const state::AppState& app) {
  // The colour is not compared, so a change of colour alone goes out only through net.republish or
  // a new screen load.
  const auto& last = app.fe.net.last_published_car;
  std::uint16_t id = 0;
  const auto* car = shown_car(app, &id);
  if (!car || !last) return !car && !last;
  if (last->first != id) return false;
  const std::string_view name = last->second;
  if (!own_cars_shown(app)) return name == car->name;
  // An owned car was published with " *" after its name. The three tests match that without
  // building a string: for "Comet" the published name must have 7 characters, start with "Comet"
  // and end in " *".
  return name.size() == car->name.size() + 2 && name.starts_with(car->name) && name.ends_with(" *");
}

// The room's player rows as the screen lists them, without the pings
// (they change with every answer): who is in the room and who is ready.
std::string room_rows_text(const state::AppState& app) {
  // The result serves only for comparison with net.shown_players and for the log: cells are joined
  // by spaces and rows by "; ". Without a list source it is empty, which equals an empty stored
  // text and causes no redraw.
  std::string out;
  const auto rows = fe_lists::list_source(app, "Comms.PlayerList");
  if (!rows) return out;
  for (const auto& item : rows->items) {
    const auto* row = std::get_if<fe_lists::RowItem>(&item);
    if (row == nullptr) continue;
    if (!out.empty()) out += "; ";
    bool first = true;
    for (const auto& cell : row->row.cells) {
      if (cell.element == "ID_CARPOS" && cell.number == 2) continue;
      if (!first) out += ' ';
      out += cell.text;
      first = false;
    }
  }
  return out;
}

}  // namespace

// A client may act on the room only once it is in the running room; the functions here that send
// for a client test this first.
bool client_admitted(const NetSession& s) { return ns::in_running_room(s); }
bool host_or_admitted(const NetSession& s) { return !s.is_client || client_admitted(s); }

// Compares with the room's own_id, which may be negative, and not with the session's own_id that
// own_slot reads. The first player listed has the host's role in a lobby.
bool own_id_first(const NetSession& s) {
  return s.room.own_id >= 0 && !s.room.players.empty() && s.room.players.front().id == s.room.own_id;
}

// A client can be the game host too: in a lobby the role belongs to whoever is listed first, so it
// can move when players leave.
bool game_host(const NetSession& s) { return !s.is_client || (s.lobby && own_id_first(s)); }

// A value here is a valid index into slot_records; callers stop on nullopt before they index or
// send.
std::optional<std::uint8_t> own_slot(const NetSession& s) {
  if (!ns::is_player_id(s.own_id)) return std::nullopt;
  return s.own_id;
}

bool fe_showing(const state::AppState& app) { return fe::has_front_end(app) && !loop_state::race_present(app); }

bool on_screen(const state::AppState& app, std::string_view name) {
  return app.fe.fe_screen && app.fe.fe_screen_name && iequals(*app.fe.fe_screen_name, name);
}

// Builds what is sent to the room, with the " *" mark that unchanged_choice expects on owned cars.
// Both must change together, or an owned car would look changed on each tick and be sent again.
std::optional<CarChoice> selected_car_choice(const state::AppState& app) {
  std::uint16_t id = 0;
  const auto* car = shown_car(app, &id);
  if (!car) return std::nullopt;
  CarChoice c;
  c.name = car->name;
  if (own_cars_shown(app)) c.name += " *";
  c.car_id = id;
  const auto& setup = *app.race_setup;
  if (setup.custom_colour) {
    // The top byte is replaced with full alpha whatever it held: 0x12345678 becomes 0xFF345678.
    c.colour = 0xFF000000u | (*setup.custom_colour & 0xFFFFFFu);
  } else if (!car->paint_sets.empty()) {
    // The catalogue keeps red in bits 16-23 already: only the alpha is added.
    const auto& set = car->paint_sets[static_cast<std::size_t>(setup.colour_index % car->paint_sets.size())];
    // The index was wrapped by the number of paint sets, so an index left over from another car
    // still finds one: index 7 with 5 sets takes set 2.
    c.colour = 0xFF000000u | (set.colours[0] & 0xFFFFFFu);
  } else {
    // A car with no paint sets and no custom colour still needs a value, as the car records are
    // built with one.
    c.colour = kNoColour;
  }
  return c;
}

// One pass of the join and create screens: switch screens if we became first, publish if needed,
// redraw if the players changed, ping, then check the other players' cars. The order matters,
// since each later step relies on the session and slot found earlier.
void join_screen_tick(state::AppState& app) {
  auto& net = app.fe.net;
  // Taken before the early returns, so a request made while neither screen is showing is dropped,
  // not kept for later. A later screen load publishes anyway through its new generation.
  const bool republish = std::exchange(net.republish, false);
  if (!fe_showing(app) || !app.net_session) return;
  const bool joining = on_screen(app, "joingame");
  if (!joining && !on_screen(app, "creategame")) return;
  auto& s = *app.net_session;
  // Being first in the list makes this player the game host, whose screen is creategame. The tick
  // ends here because the switch may replace the state used below; publishing starts with the new
  // screen.
  if (joining && host_or_admitted(s) && own_id_first(s)) {
    KVQ_INFO("join screen's tick (0x50A883): the first record of the room is us - creategame (0x4D2100)");
    ops::open_screen(app, "creategame");
    return;
  }
  if (s.is_client && !client_admitted(s)) return;
  const auto slot = own_slot(s);
  if (!slot) return;

  // A screen load since the last publish counts as not published.
  const bool published = net.published && net.published_generation == app.fe.screen_generation;
  if (republish || !published || !unchanged_choice(app)) {
    const auto choice = selected_car_choice(app);
    std::vector<opt::OptionRecord> records;
    // On joingame the first publish starts with ready 0, so the player has to confirm again. On
    // creategame ready 1 is added after the car records, so the host's car is announced before its
    // flag.
    if (!published && joining) records.push_back(opt::ready_record(*slot, 0));
    if (choice) {
      const auto name = netplay::players::latin1_bytes(choice->name);
      auto cars = opt::player_car_records(*slot, choice->car_id, name, choice->colour);
      records.insert(records.end(), std::make_move_iterator(cars.begin()), std::make_move_iterator(cars.end()));
    }
    if (!published && !joining) records.push_back(opt::ready_record(*slot, 1));
    netplay::launch::send_player_slot_record(s, records);
    net.published = true;
    net.published_generation = app.fe.screen_generation;
    // An empty choice is remembered as well. Without the reset, unchanged_choice would keep seeing
    // a difference and the records would be sent on each tick.
    if (choice) net.last_published_car.emplace(choice->car_id, choice->name);
    else net.last_published_car.reset();
    ops::refresh_lists(app);
    if (!app.net_session) return;
  }

  // A player who came, left or flipped its ready flag redraws the list.
  if (auto rows = room_rows_text(app); rows != net.shown_players) {
    // The text is stored before the refresh, so the same change does not redraw the list again on
    // the next tick.
    KVQ_INFO("room: the players", field("rows", rows));
    net.shown_players = std::move(rows);
    ops::refresh_lists(app);
    if (!app.net_session) return;
  }

  netplay::ping::ping_all_players(s);

  // A ready player who is not the game host loses the flag when someone's car is not in the local
  // catalogue. The dialog test comes before check_player_cars, which may raise one, so nothing is
  // withdrawn while a dialog is open.
  if (!game_host(s) && s.slot_records[*slot].ready && !ops::dialog_showing(app) && check_player_cars(app) &&
      app.net_session) {
    send_ready(*app.net_session, *slot, false);
    ops::refresh_lists(app);
  }
}

// The game host sends its track, direction and laps on each call, with no test for changes here;
// the others apply what has arrived and leave the rest of applied_option_list alone.
void sync_game_setup(state::AppState& app) {
  if (!app.net_session) return;
  auto& s = *app.net_session;
  if (!game_host(s)) {
    auto& taken = s.applied_option_list;
    const auto is_setup = [](const std::pair<std::uint32_t, std::int32_t>& p) {
      return p.first >= kTrackLocaleId && p.first <= kTrackLaps;
    };
    if (std::none_of(taken.begin(), taken.end(), is_setup)) return;
    std::vector<std::pair<std::uint32_t, std::int32_t>> pairs;
    for (const auto& p : taken) {
      if (is_setup(p)) pairs.push_back(p);
    }
    // The values are taken out before race_setup is tested, so they are used up even when there is
    // no setup to receive them.
    std::erase_if(taken, is_setup);
    if (!app.race_setup) return;
    auto& setup = *app.race_setup;
    for (const auto& [id, signed_value] : pairs) {
      const auto value = static_cast<std::uint32_t>(signed_value);
      switch (id) {
        case kTrackLocaleId: {
          // Goes from the locale id to a track name in the catalogue, then to that name's place in
          // this player's own track list. Entry 0 stands when either search fails.
          std::uint64_t entry = 0;
          for (const auto& t : ops::track_catalogue(app)) {
            if (ops::track_locale_id(t) != value) continue;
            const auto it = std::find_if(setup.tracks.begin(), setup.tracks.end(),
                                         [&](const std::string& n) { return iequals(n, t.name); });
            if (it != setup.tracks.end()) entry = static_cast<std::uint64_t>(it - setup.tracks.begin());
            break;
          }
          setup.race_track = entry;
          break;
        }
        case kTrackDirection:
          setup.race_backwards = (value & 1u) != 0;
          setup.race_mirror = (value & 2u) != 0;
          break;
        // Received numbers are limited before they reach the setup; traffic above 3 becomes 3.
        case kTrackTraffic: setup.race_traffic = std::min<std::uint32_t>(value, 3); break;
        case kTrackLaps:
          // Laps travel as one less than their number: 2 arrives and becomes 3. The sum is made in
          // 64 bits so that the largest 32-bit value is held at 8 and does not wrap to 0.
          setup.race_laps = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{value} + 1, 8));
          break;
        default: break;
      }
    }
    // Only a frame that took values redraws the lists.
    ops::refresh_lists(app);
    ops::refresh_checkboxes(app);
    return;
  }
  if (!app.race_setup || app.race_setup->tracks.empty()) return;
  const auto& setup = *app.race_setup;
  // A stored index past the end of the list falls back to the first track; the list was found not
  // empty above.
  const auto index = setup.race_track < setup.tracks.size() ? setup.race_track : 0;
  const std::string_view chosen = setup.tracks[static_cast<std::size_t>(index)];
  const auto tracks = ops::track_catalogue(app);
  const auto track = std::find_if(tracks.begin(), tracks.end(),
                                  [&](const kvq_formats::career::TrackRecord& t) { return iequals(t.name, chosen); });
  // A track missing from the catalogue has no locale id, so nothing at all is sent.
  if (track == tracks.end()) return;
  const std::uint32_t comms = app.fe.net.comms_value;
  const std::uint32_t direction = (setup.race_backwards ? 1u : 0u) + 2u * (setup.race_mirror ? 1u : 0u);
  // The zero test keeps the subtraction from wrapping: 0 laps sends 0, 3 sends 2, and 10 is held
  // at 8 and sends 7.
  const std::uint32_t laps = setup.race_laps == 0 ? 0 : std::min<std::uint32_t>(setup.race_laps, 8) - 1;
  const std::uint32_t locale = ops::track_locale_id(*track);
  netplay::launch::send_option_record(s, kCommsPositional, static_cast<std::int32_t>(comms));
  netplay::launch::send_option_record(s, kTrackDirection, static_cast<std::int32_t>(direction));
  netplay::launch::send_option_record(s, kTrackLaps, static_cast<std::int32_t>(laps));
  netplay::launch::send_option_record(s, kTrackLocaleId, static_cast<std::int32_t>(locale));
  // Only the room description drops the laps of a track whose flag_110 is clear; the option record
  // above carries them regardless.
  const std::uint32_t laps_value = track->flag_110 ? laps : 0;
  netplay::internet::send_description(s, static_cast<std::uint8_t>(comms), static_cast<std::uint8_t>(laps_value),
                                      static_cast<std::uint16_t>(kDirectionTexts + direction),
                                      static_cast<std::uint16_t>(locale));
}

// True as soon as one player's car id is not in the catalogue. Id 0 is passed over. With an empty
// catalogue each other id counts as missing, and the message's second text stays blank.
bool check_player_cars(state::AppState& app) {
  if (!app.net_session) return false;
  const auto cars = ops::car_catalogue(app);
  const auto& s = *app.net_session;
  for (const auto& p : s.room.players) {
    if (!ns::is_player_id(p.id)) continue;
    const std::uint32_t id = s.slot_records[static_cast<std::size_t>(p.id)].car_id;
    if (id == 0) continue;
    const bool known = std::any_of(cars.begin(), cars.end(), [&](const auto& c) { return c.car_id == id; });
    if (known) continue;
    std::array<std::string, 2> texts;
    kvq_formats::text::decode_cp1252(p.name, texts[0]);
    if (!cars.empty()) texts[1] = cars.front().name;
    // Raised only when this message is not up already, but the result is true either way.
    if (!ops::dialog_of_kind(app, kMessageKind)) {
      ops::show_message(app, fill_percent_s(ops::fe_text(app, kMissingCarText), texts), kMessageKind);
    }
    return true;
  }
  return false;
}

// True lets the launch go on, also when there is no session or this client is not admitted; false
// means the lobby is to be shown again. It blocks in the waits, so it must not run where a frame
// has to be drawn.
bool playgame_start(state::AppState& app, const services::LaunchWait& wait) {
  if (!app.net_session) return true;
  auto* s = &*app.net_session;
  if (s->is_client && !client_admitted(*s)) return true;
  const auto slot = own_slot(*s);
  if (!slot) return true;
  const bool host = game_host(*s);
  // Read before the withdrawal below, because the decision after the first barrier depends on the
  // flag as it stood on entry.
  const bool ready = s->slot_records[*slot].ready;
  if (!host) {
    send_ready(*s, *slot, false);
    if (!app.net_session) return true;
  }
  const std::array<std::uint8_t, 1> start{kvq_net::message::kStart};
  netplay::records::send_room_request(*s, start);
  const auto back_to_lobby = [&] {
    if (app.net_session) netplay::cars::send_back_to_front_end(*app.net_session);
  };
  netplay::barrier::NetLaunchSession launch(app.net_session);
  const bool started = netplay::barrier::wait_room_start(*s, wait);
  // This start is taken here: the front end must not follow it a second time.
  if (started && app.net_session) app.net_session->race_started = false;
  if (!started || !launch.launch_barrier_passed(wait)) {
    back_to_lobby();
    return false;
  }
  bool publish = false;
  bool counts = false;
  if (!ready) {
    // A host that was not ready becomes ready but does not launch this time, since counts is
    // false. A client that was not ready stays so, which makes the all_ready test fail.
    publish = host;
    counts = !host;
  } else {
    const bool missing = check_player_cars(app);
    if (host && missing) {
      // A ready host with a missing car keeps its flag yet may not launch; a client in the same
      // case publishes 0 instead.
      publish = true;
      counts = false;
    } else {
      publish = !missing;
      counts = true;
    }
  }
  if (!app.net_session) return true;
  s = &*app.net_session;
  send_ready(*s, *slot, publish);
  // The flags are read only after this second barrier, which follows everyone's publish; testing
  // earlier could use flags from before the start.
  if (!launch.launch_barrier_passed(wait)) {
    back_to_lobby();
    return false;
  }
  if (!app.net_session) return true;
  if (all_ready(*app.net_session) && counts) return true;
  KVQ_INFO("PLAYGAME: not every player is ready (or a car is missing) \u2014 back to the lobby (0xB7 \u22122)");
  back_to_lobby();
  ops::refresh_lists(app);
  return false;
}

void leave_join_screen(state::AppState& app) {
  if (!app.net_session) return;
  auto& s = *app.net_session;
  if (!s.is_client || !client_admitted(s)) return;
  const auto slot = own_slot(s);
  if (!slot) return;
  // The first player in the list is the game host and moves on to creategame, so its flag is not
  // withdrawn on the way.
  if (own_id_first(s)) return;
  KVQ_INFO("join screen's destructor 0x50A260: (0x255, id, 0)", field("slot", *slot));
  send_ready(s, *slot, false);
}

}  // namespace open_driftmoor::app::net::room_screens
