/*
 * Gives the race code its view of the network session, passing each call on to the car, exchange,
 * remote and pump functions. The link looks the session up anew on each call, and when there is
 * none it answers with a neutral value or does nothing. Binding at the start of a race creates the
 * link once, fills the list of remote seats and resets the race part of the session. Leaving ends
 * the session itself, after which the same link reports that it has vanished.
 */
#include "open_driftmoor/netplay/race_session.hpp"

#include <algorithm>
#include <limits>

#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/netplay/cars.hpp"
#include "open_driftmoor/netplay/exchange.hpp"
#include "open_driftmoor/netplay/pump.hpp"
#include "open_driftmoor/netplay/records.hpp"
#include "open_driftmoor/netplay/remote.hpp"

namespace open_driftmoor::netplay::race_session {
namespace {

namespace sv = app::services;
using session::NetSession;

// Values above 2147483647 are held at that number, where a plain cast could turn them negative.
std::int32_t to_i32(std::uint64_t v) {
  return static_cast<std::int32_t>(std::min<std::uint64_t>(v, std::numeric_limits<std::int32_t>::max()));
}

// Numbers the link state for the race code: 1 joining, 2 joined, 3 refused. Without a link the
// result keeps its defaults.
sv::NetLinkState link_state(const NetSession& s) {
  sv::NetLinkState out;
  if (!s.link) return out;
  if (const auto* j = std::get_if<session::LinkJoining>(&*s.link)) {
    out.variant = 1;
    out.since = j->since;
  } else if (std::holds_alternative<session::LinkJoined>(*s.link)) {
    out.variant = 2;
    out.reason = s.comm_state;
  } else if (const auto* r = std::get_if<session::LinkRefused>(&*s.link)) {
    out.variant = 3;
    using K = kvq_net::session::RefuseStatus::Kind;
    // A taken name gives 1, a full room 2 and any other refusal 3.
    out.sub_code = r->status.kind == K::NameTaken ? 1u : r->status.kind == K::Full ? 2u : 3u;
  }
  return out;
}

}  // namespace

// Keeps a pointer to the owner's optional, not to the session in it. The optional must outlive
// this object, but the session inside may come and go.
NetRaceLink::NetRaceLink(std::optional<NetSession>& home) : home_(&home) {}

std::optional<std::uint32_t> NetRaceLink::own_race_seat() const {
  auto* s = session();
  return s ? cars::own_race_seat(*s) : std::nullopt;
}

void NetRaceLink::send_own_finish(std::uint64_t race_time, std::uint64_t tick) {
  if (auto* s = session()) cars::send_own_finish(*s, to_i32(race_time), to_i32(tick));
}

std::optional<std::uint32_t> NetRaceLink::nth_remote_seat(std::uint64_t n) const {
  auto* s = session();
  return s ? cars::nth_remote_seat(*s, n) : std::nullopt;
}

std::optional<sv::RemoteCarEntry> NetRaceLink::remote_car_entry(std::uint64_t key) const {
  const auto* s = session();
  const remote::RemoteCar* e = s ? remote::find_remote_car_by_key(*s, key) : nullptr;
  // An unknown key gives the same empty result as a missing session.
  if (e == nullptr) return std::nullopt;
  return sv::RemoteCarEntry{static_cast<std::uint32_t>(e->last_tick), e->last_lag, e->smoothed_lag,
                            static_cast<std::uint8_t>(e->stale ? 1 : 0)};
}

// A remote car is described either by its inputs or by a position and velocity, and kind tells
// which fields were filled. If neither is held the result keeps its defaults.
sv::RemoteCarState NetRaceLink::remote_car_state(std::uint64_t key) const {
  sv::RemoteCarState out;
  const auto* s = session();
  if (s == nullptr) return out;
  const auto state = remote::remote_car_state(*s, key);
  if (const auto* in = std::get_if<remote::InputsState>(&state)) {
    out.kind = sv::RemoteStateKind::flags;
    out.steer = in->steer;
    out.brake = in->brake;
    out.flags = in->flag0 ? 1u : 0u;
    out.horn = in->flag1 ? 1 : 0;
  } else if (const auto* snap = std::get_if<remote::SnapState>(&state)) {
    out.kind = sv::RemoteStateKind::full;
    out.sample = {static_cast<std::uint32_t>(snap->last_tick), snap->position, snap->velocity};
  }
  return out;
}

bool NetRaceLink::input_exchange_race() const {
  const auto* s = session();
  return s != nullptr && s->exchange_active;
}

bool NetRaceLink::positional_mode() const {
  const auto* s = session();
  return s != nullptr && s->car_state_mode;
}

sv::SeatLag NetRaceLink::seat_lag_class(std::uint32_t seat, std::uint64_t tick) const {
  auto* s = session();
  // The class is carried over by its number, so both enumerations must keep the same values.
  return s ? static_cast<sv::SeatLag>(cars::seat_lag_class(*s, seat, tick)) : sv::SeatLag::no_seat;
}

std::optional<kvq_physics::placement::RemoteApply> NetRaceLink::apply_remote_car_state(
    std::uint64_t car, kvq_physics::vehicle::Vehicle& body, const sv::RemoteApplyInput& input) {
  auto* s = session();
  if (s == nullptr) return std::nullopt;
  const remote::PlaceContext c{input.grid, input.specs, input.slice_position, input.tick,
                               static_cast<std::uint32_t>(input.slice)};
  return remote::apply_remote_car_state(*s, car, body, c);
}

std::int32_t NetRaceLink::seat_final_time(std::uint32_t seat) const {
  auto* s = session();
  return s ? cars::seat_final_time(*s, seat) : -1;
}

// Times follow the order of the room's player table, not the race seats.
void NetRaceLink::player_final_times(std::vector<std::int32_t>& times) const {
  times.clear();
  if (const auto* s = session()) {
    for (const auto& p : s->room.players) times.push_back(p.race_time);
  }
}

bool NetRaceLink::link_state_flag() const {
  const auto* s = session();
  return s != nullptr && s->is_client;
}

std::optional<std::uint8_t> NetRaceLink::link_reason_code() const {
  const auto* s = session();
  if (s == nullptr) return std::nullopt;
  const auto l = link_state(*s);
  // Only a joined link has a reason, and only once a comm state has been stored.
  if (l.variant != 2 || !l.reason) return std::nullopt;
  // Held at 255 so it fits one byte: 300 becomes 255, where a plain cast would give 44.
  return static_cast<std::uint8_t>(std::min<std::uint32_t>(*l.reason, 255));
}

bool NetRaceLink::torn_down() const {
  const auto* s = session();
  return s == nullptr || s->host_link_lost;
}

// Ends the in-race state without touching the connection. After this race_clock reports no running
// race and note_state_hash ignores new hashes.
void NetRaceLink::clear_in_race_bytes() {
  if (auto* s = session()) {
    s->exchange_active = false;
    s->race_link.clock.running = false;
  }
}

void NetRaceLink::pump_session(std::uint64_t tick, std::vector<std::string>& lines) {
  // Cleared before the session is looked up, so without a session the caller does not see lines
  // from an earlier pump.
  lines.clear();
  if (auto* s = session()) lines = pump::pump_session(*s, tick);
}

void NetRaceLink::remote_car_keys(std::vector<std::uint64_t>& keys) const {
  keys.clear();
  if (auto* s = session()) remote::remote_car_keys(*s, keys);
}

std::uint32_t NetRaceLink::race_seat_count(std::uint64_t frame) {
  auto* s = session();
  return s ? exchange::race_seat_count(*s, frame) : 0;
}

std::uint32_t NetRaceLink::current_input_word(std::uint32_t seat) const {
  const auto* s = session();
  // The seat is checked before it indexes the ring; an unknown seat reads as 0, just like one with
  // no input.
  return s != nullptr && seat < race_link::kSeats ? s->input_fold.input_ring.current[seat] : 0;
}

std::uint8_t NetRaceLink::link_gone(std::uint32_t seat) const {
  const auto* s = session();
  if (s == nullptr || seat >= race_link::kSeats) return 0;
  return s->race_link.current_codes[seat] == exchange::kGoneCode ? 1 : 0;
}

sv::ExchangeCounters NetRaceLink::exchange_counters() const {
  sv::ExchangeCounters c;
  const auto* s = session();
  if (s == nullptr) return c;
  for (const auto& seat : s->input_fold.input_ring.filled) {
    // The received count is the sum of the filled marks over each seat's part of the ring, worked
    // out anew on each call.
    for (std::uint8_t b : seat) c.received += b;
  }
  c.wall = s->race_link.ticks_read;
  c.pending = s->race_link.received_second;
  return c;
}

sv::NetRaceClock NetRaceLink::race_clock() const {
  sv::NetRaceClock c;
  const auto* s = session();
  if (s == nullptr) return c;
  // Two conditions must hold: the race clock was started and the room is in a running race. Either
  // one alone reports no race.
  c.race_running = s->race_link.clock.running && exchange::in_running_race(*s);
  c.link_flag = s->is_client;
  c.input_exchange = s->exchange_active;
  c.positional = s->car_state_mode;
  c.room_clock = static_cast<std::uint32_t>(s->race_link.clock.ticks);
  c.complete_frames = static_cast<std::int32_t>(s->race_link.received);
  c.second_frames = static_cast<std::int32_t>(s->race_link.received_second);
  c.link = link_state(*s);
  c.torn_down = s->host_link_lost;
  c.now = s->net.clock();
  return c;
}

bool NetRaceLink::in_running_race() const {
  const auto* s = session();
  return s != nullptr && exchange::in_running_race(*s);
}

bool NetRaceLink::seat_link_lost(std::uint32_t seat, std::uint64_t tick) const {
  auto* s = session();
  // A missing session counts as a lost link, unlike most queries here, which answer with false or
  // zero.
  return s == nullptr || cars::seat_link_lost(*s, seat, tick);
}

void NetRaceLink::take_new_remote_states(std::vector<std::uint64_t>& indexes) {
  indexes.clear();
  auto* s = session();
  if (s == nullptr) return;
  auto& l = s->race_link;
  for (std::size_t i = 0; i < l.remote_count; ++i) {
    auto& e = l.remote_cars[i];
    if (!e.fresh) continue;
    // Taking a state clears its mark, so a car is listed again only after its entry is marked
    // fresh once more. Only the first remote_count entries are in use.
    e.fresh = false;
    indexes.push_back(e.car_key);
  }
}

bool NetRaceLink::apply_remote_car_state(std::uint64_t index, kvq_physics::vehicle::Vehicle& body,
                                         const sv::RemoteApplyContext& context) {
  auto* s = session();
  if (s == nullptr || context.specs == nullptr || context.grid == nullptr) return false;
  // This form has no slice position to give and passes none; the form that takes RemoteApplyInput
  // hands one on.
  const remote::PlaceContext c{*context.grid, *context.specs, std::nullopt, context.tick,
                               static_cast<std::uint32_t>(context.slice)};
  const auto r = remote::apply_remote_car_state(*s, index, body, c);
  // No result and a refusal both come back as false, so true means that the state was accepted in
  // some form.
  return r && *r != kvq_physics::placement::RemoteApply::Refused;
}

void NetRaceLink::mark_own_finish_sent() {
  if (auto* s = session()) s->finish_sent = true;
}

void NetRaceLink::send_room_request(std::span<const std::uint8_t> message) {
  if (auto* s = session()) records::send_room_request(*s, message);
}

void NetRaceLink::send_car_state(std::uint64_t tick, const kvq_physics::vehicle::Vehicle& car, std::uint8_t flag) {
  if (auto* s = session()) remote::send_car_state(*s, tick, car, flag);
}

std::uint32_t NetRaceLink::room_ticks_due(bool menu_open) {
  auto* s = session();
  return s ? exchange::room_ticks_due(*s, menu_open) : 0;
}

bool NetRaceLink::vanished() const { return session() == nullptr; }

void NetRaceLink::send_input_packet(std::uint32_t word) {
  if (auto* s = session()) exchange::send_input_packet(*s, kvq_net::exchange::PadWord{word});
}

void NetRaceLink::leave_network_session() {
  auto* s = session();
  if (s == nullptr) return;
  // The order matters: leaving the race room and sending the leave message both need the session.
  // The reset destroys it, so s must not be used afterwards.
  cars::leave_race_room(*s);
  (void)kvq_net::session::send_leave(s->net);
  home_->reset();
}

void NetRaceLink::note_state_hash(std::uint64_t tick, std::uint64_t hash) {
  auto* s = session();
  // A car-state race steps each car on its own machine: its hashes part by design.
  if (s == nullptr || s->car_state_mode || !s->exchange_active || tick > UINT32_MAX) return;
  // Ticks beyond 32 bits were turned away above, because the cast would shorten them to the number
  // of a different tick.
  s->hash_check.note_own({static_cast<std::uint32_t>(tick), hash});
}

std::optional<app::services::StateMismatch> NetRaceLink::take_state_mismatch() {
  auto* s = session();
  // The details are read only after the take has reported a mismatch, since the pointer is
  // followed without a further test.
  if (s == nullptr || !s->hash_check.take_first_mismatch()) return std::nullopt;
  const auto& m = *s->hash_check.first_mismatch();
  // The own seat falls back to 0 when there is none. The other side starts out as its slot number
  // and keeps it if the seat list does not hold that player.
  app::services::StateMismatch out{m.tick, m.own, m.other, cars::own_race_seat(*s).value_or(0), m.slot};
  // The other side by its race seat, as the report numbers the cars.
  for (const auto& [player, seat] : exchange::seat_list(*s)) {
    if (player == m.slot) out.other_seat = seat;
  }
  return out;
}

// Prepares the app for a race over the network and does nothing without a session.
void bind_race_session(app::state::AppState& app) {
  if (!app.net_session) return;
  auto& s = *app.net_session;
  // The link is made once and refers to the app's optional, so it also serves a session placed
  // there later.
  if (!app.services.net_session) app.services.net_session = std::make_unique<NetRaceLink>(app.net_session);
  // Keys are filled only when the list is empty and count up from 0: three remote seats give 0, 1
  // and 2.
  if (s.seat_car_keys.empty()) {
    std::uint64_t n = 0;
    while (cars::nth_remote_seat(s, n)) s.seat_car_keys.push_back(n++);
  }
  // The racers the network seats drive: the tick steps them from the
  // exchange or places them from their states, never as its own opponents.
  auto& seats = app.race.remote_seats;
  // Unlike the car keys, this list is rebuilt on each call, because it depends on the opponent
  // cars of the race at hand.
  seats.clear();
  for (std::uint64_t n = 0; cars::nth_remote_seat(s, n); ++n) {
    // A seat without an opponent car is left out: five remote seats and three cars give 0, 1 and
    // 2.
    if (n < app.race.opponent_cars.size()) seats.push_back(n);
  }
  // The race end ranks a started room's race by the finishes (0xB7) that
  // come; the tick keeps the players' times.
  app.race.end.launched_as_network = s.race_mask != 0;
  // Final times from an earlier race must not count in the ranking of this one.
  app.race.end.net_final_times.clear();
  exchange::reset_race_link(s);
}

}  // namespace open_driftmoor::netplay::race_session
