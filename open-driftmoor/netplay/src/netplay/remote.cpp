/*
 * Exchanges car states with the other players and applies what arrives to the local copies of
 * their cars. send_car_state packs our car at intervals; receive_car_state checks who a state is
 * from, finds or creates that player's entry in the session's race link, and stores the state if
 * it is newer. apply_remote_car_state later moves a car forward from its entry, and
 * remote_car_state tells the caller whether to use the stored inputs or a full snapshot. Entries
 * are found by player on arrival and by car key afterwards, and their lag counters decide when a
 * car is stale.
 */
#include "open_driftmoor/netplay/remote.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "kvq_base/log.hpp"
#include "kvq_base/numeric.hpp"
#include "kvq_net/car_state.hpp"
#include "open_driftmoor/netplay/cars.hpp"

namespace open_driftmoor::netplay::remote {
namespace {

constexpr std::string_view kFlow = "netplay";
constexpr std::string_view kCarsTarget = "open_driftmoor::netplay::cars";
namespace cs = kvq_net::car_state;
using kvq_physics::placement::RemoteApply;

// The first remote_count elements are in use and the rest are spare, so the search stops there and
// not at the end of the table.
RemoteCar* find_entry(NetSession& s, std::uint8_t player) {
  auto& l = s.race_link;
  for (std::size_t i = 0; i < l.remote_count; ++i) {
    if (l.remote_cars[i].player == player) return &l.remote_cars[i];
  }
  return nullptr;
}

// Written as a template so that one search serves both kinds of session: a const session yields a
// pointer to a const entry, a plain one an entry that can be changed.
template <class Session>
auto* find_by_key(Session& s, std::uint64_t key) {
  auto& l = s.race_link;
  for (std::size_t i = 0; i < l.remote_count; ++i) {
    if (l.remote_cars[i].car_key == key) return &l.remote_cars[i];
  }
  return static_cast<decltype(&l.remote_cars[0])>(nullptr);
}

bool room_has(const NetSession& s, std::int32_t id) {
  return std::any_of(s.room.players.begin(), s.room.players.end(), [&](const auto& p) { return p.id == id; });
}

// The sender's position among the other players of the room, in table order.
std::optional<std::size_t> other_position(const NetSession& s, std::int32_t sender) {
  // Our own row is skipped without being counted: with players 0, 2 and 5 and our id 0, sender 5
  // is at position 1.
  std::size_t n = 0;
  for (const auto& p : s.room.players) {
    if (p.id == s.own_id) continue;
    if (p.id == sender) return n;
    ++n;
  }
  return std::nullopt;
}

// Gives a new sender a car key and a table entry. The result is null when the table is full or no
// key is left, and the caller then drops the state.
RemoteCar* new_entry(NetSession& s, std::uint8_t sender, std::vector<std::string>& lines) {
  auto& l = s.race_link;
  if (l.remote_count >= l.remote_cars.size()) return nullptr;
  const auto& keys = s.seat_car_keys;
  std::optional<std::uint64_t> key;
  // The sender's place among the others picks the key, so it does not depend on whose state
  // arrives first. A sender who is not in the room table, or is placed beyond the keys, gets the
  // next key by count.
  if (const auto at = other_position(s, sender); at && *at < keys.size()) {
    key = keys[*at];
  } else if (l.next_key < keys.size()) {
    key = keys[l.next_key];
  }
  if (!key) return nullptr;
  ++l.next_key;
  lines.push_back(fmt::format("player {} is driving seat {}", sender, *key));
  RemoteCar& e = l.remote_cars[l.remote_count++];
  e = RemoteCar{};
  e.player = sender;
  e.car_key = *key;
  return &e;
}

// Keeps keys in the order of their first arrival. A key already listed, or one that finds the list
// full, changes nothing.
void note_order(NetSession& s, std::uint64_t key) {
  auto& l = s.race_link;
  const auto end = l.remote_order.begin() + static_cast<std::ptrdiff_t>(l.remote_order_count);
  if (std::find(l.remote_order.begin(), end, key) != end || l.remote_order_count >= l.remote_order.size()) return;
  l.remote_order[l.remote_order_count++] = key;
}

// Cuts at the upper end alone, which is enough because lags are absolute values and so not
// negative.
std::int32_t saturated_lag(std::int64_t r) {
  return static_cast<std::int32_t>(std::min<std::int64_t>(r, std::numeric_limits<std::int32_t>::max()));
}

void take_state(RemoteCar& e, const cs::CarStateFields& f, std::int32_t tick, std::uint64_t local) {
  // Must be read before last_tick is overwritten below; 0 means that no state has been stored yet.
  const bool first = e.last_tick == 0;
  e.orientation = f.orientation;
  e.last_tick = tick;
  e.yaw_rate = static_cast<float>(f.turn_rate_milli) * 0.001f;
  for (std::size_t i = 0; i < 3; ++i) e.velocity[i] = static_cast<float>(f.velocity_centi[i]) * 0.01f;
  e.position = f.position;
  e.steer = f.steer;
  e.brake = f.brake;
  e.car_flags = f.extra;
  e.height_flag = f.flag;
  // The local tick is unsigned 64-bit, so it is capped before the signed subtraction, which could
  // overflow otherwise. The lag counts equally whether the sender is ahead or behind.
  const std::int64_t r64 = std::llabs(std::int64_t{tick} - static_cast<std::int64_t>(std::min<std::uint64_t>(
                                                                  local, std::numeric_limits<std::int64_t>::max() / 2)));
  const std::int32_t r = saturated_lag(r64);
  e.last_lag = r <= 1 ? 1 : r;
  // A running mean in which the new lag weighs one eighth: a lag of 16 on a mean of 8 gives (16 +
  // 56) / 8 = 9. The sum is done in 64 bits because seven times a capped value does not fit in 32.
  e.smoothed_lag = saturated_lag((std::int64_t{e.last_lag} + std::int64_t{e.smoothed_lag} * 7) / 8);
  // Going stale is quicker than recovering. A lag above 128 does it at once, one above 64 on the
  // fifth in a row, and it takes nine in a row below 32 to clear it. Lags from 32 to 64 restart
  // both counts and leave the flag as it is.
  if (r > 64) {
    ++e.late;
    if (r > 128 || e.late > 4) {
      // Marks the change into stale, not each late state that follows.
      if (!e.stale) e.stale_episode = true;
      e.stale = true;
    }
    e.on_time = 0;
  } else {
    e.late = 0;
    if (r < 32) {
      ++e.on_time;
      if (e.on_time > 8) e.stale = false;
    } else {
      e.on_time = 0;
    }
  }
  if (first) e.has_state = true;
  e.fresh = true;
}

kvq_physics::Mat3 rows_of(const cs::PackedOrientation& packed) {
  const auto m = cs::unpack_orientation(std::span<const std::uint8_t, 8>(packed));
  kvq_physics::Mat3 out{};
  for (std::size_t r = 0; r < 3; ++r) {
    for (std::size_t c = 0; c < 3; ++c) out[r][c] = m[3 * r + c];
  }
  return out;
}

kvq_physics::Vec3 vec(const std::array<float, 3>& a) { return {a[0], a[1], a[2]}; }

}  // namespace

cs::CarStateRecord car_state_record(std::uint64_t tick, const kvq_physics::vehicle::Vehicle& car,
                                    std::uint8_t car_flags) {
  cs::CarStateInput in;
  in.steer = static_cast<std::int8_t>(std::clamp(car.steer, -126, 126));
  const float brake = car.brake * 252.0f;
  // NaN is caught first because clamp would let it through, and casting it to an integer is
  // undefined. A brake of 0.5 is sent as 126.
  in.brake = static_cast<std::uint8_t>(std::isnan(brake) ? 0.0f : std::clamp(brake, 0.0f, 252.0f));
  in.flag = car.height_marker >= 0.5f ? 1 : 0;
  // The wire carries the rows: the body's axes, the transpose of the orientation.
  cs::RotationMatrix rows{};
  for (std::size_t r = 0; r < 3; ++r) {
    // The indexes are swapped on purpose; filling this straight from orientation[r][c] would send
    // the inverse rotation.
    for (std::size_t c = 0; c < 3; ++c) rows[3 * r + c] = car.orientation[c][r];
  }
  in.orientation = cs::pack_orientation(rows);
  in.turn_rate = car.angular_velocity.y;
  in.velocity = {car.velocity.x, car.velocity.y, car.velocity.z};
  in.position = {car.position.x, car.position.y, car.position.z};
  in.tick = static_cast<std::uint32_t>(tick);
  in.extra = car_flags;
  return cs::pack_car_state(in);
}

void send_car_state(NetSession& s, std::uint64_t tick, const kvq_physics::vehicle::Vehicle& car,
                    std::uint8_t car_flags) {
  // Sends on every eighth tick, at 7, 15, 23 and so on, provided we have a player id and the
  // session is in car state mode.
  if ((tick & 7u) != 7u || s.own_id == session::kNoPlayer || !s.car_state_mode) return;
  const auto record = car_state_record(tick, car, car_flags);
  if (kvq_base::log::enabled(kvq_base::log::Level::Debug, kFlow)) {
    const auto f = cs::car_state_fields(record);
    KVQ_LOG_DEBUG(kFlow, fmt::format("tx tick={} pos=({}, {}, {}) steer={} brake={}", tick, car.position.x,
                                     car.position.y, car.position.z, f.steer, f.brake));
  }
  const auto message = cs::encode_car_state_message(s.own_id, record);
  if (auto sent = kvq_net::session::send_game_message(s.net, message); !sent) {
    KVQ_LOG_DEBUG(kCarsTarget, "car state not sent", kvq_base::log::field("error", sent.error().message()));
  }
}

// Takes one message from the network. Each reason for dropping one has its own counter in the race
// link, except for our own state coming back, which is ignored quietly.
void receive_car_state(NetSession& s, std::span<const std::uint8_t> message, std::uint64_t local_tick,
                       std::vector<std::string>& lines, std::optional<std::int32_t> sender,
                       trace::TraceWriter& writer) {
  auto& l = s.race_link;
  const auto m = cs::decode_car_state_message(message);
  if (!m || m->seat == s.own_id) {
    if (!m) ++l.states_short;
    return;
  }
  // Byte 1 is only believed when it names the source the session knows: a
  // host knows each peer's player; a client hears its host, which relays
  // only players of the room.
  const std::uint8_t from = m->seat;
  if (!session::is_player_id(from) || (sender ? *sender != from : !room_has(s, from))) {
    ++l.states_forged;
    return;
  }
  const auto f = cs::car_state_fields(m->record);
  RemoteCar* e = find_entry(s, from);
  if (e == nullptr) e = new_entry(s, from, lines);
  if (e == nullptr) {
    ++l.states_unseated;
    return;
  }
  if (kvq_base::log::enabled(kvq_base::log::Level::Debug, kFlow)) {
    KVQ_LOG_DEBUG(kFlow, fmt::format("rx player={} sender_tick={} pos=({}, {}, {}) steer={} brake={}", from, f.tick,
                                     f.position[0], f.position[1], f.position[2], f.steer, f.brake));
  }
  note_order(s, e->car_key);
  const auto tick = static_cast<std::int32_t>(f.tick);
  // Repeated or overtaken states fail this test and leave the entry unchanged, but they are still
  // traced below with taken set to false.
  const bool taken = e->last_tick < tick;
  if (taken) take_state(*e, f, tick, local_tick);
  trace::trace_state_in_line(writer, local_tick, *e, f.tick, taken, m->record);
  trace::trace_state_now_line(writer, local_tick);
  trace::trace_state_out_line(writer, local_tick, *e);
}

// Moves one remote car on from its last stored state. An empty result means that there is nothing
// to apply yet.
std::optional<RemoteApply> apply_remote_car_state(NetSession& s, std::uint64_t key,
                                                  kvq_physics::vehicle::Vehicle& car, const PlaceContext& c,
                                                  trace::TraceWriter& writer) {
  RemoteCar* e = find_by_key(s, key);
  if (e == nullptr || !e->has_state) return std::nullopt;
  // A stale car is not moved here; setting snap makes remote_car_state hand out the whole stored
  // state until a call finds the entry no longer stale.
  if (e->stale) {
    e->snap = true;
    return RemoteApply::Stale;
  }
  e->snap = false;
  kvq_physics::placement::RemoteCarState state;
  state.tick = static_cast<std::uint32_t>(e->last_tick);
  state.yaw_rate = e->yaw_rate;
  state.orientation = rows_of(e->orientation);
  state.velocity = vec(e->velocity);
  state.position = vec(e->position);
  state.skip_settle = e->height_flag;
  // These two traces have to come before the extrapolation, since it changes the car.
  trace::trace_inputs_line(writer, c.tick, key, car, *e, c.race_value);
  trace::trace_body_line(writer, c.tick, car);
  const auto tick = static_cast<std::int32_t>(std::min<std::uint64_t>(c.tick, std::numeric_limits<std::int32_t>::max()));
  const RemoteApply r = kvq_physics::placement::extrapolate_remote_car(car, state, tick, c.grid, c.specs, c.target);
  if (r == RemoteApply::Refused) {
    ++s.race_link.states_refused;
    return r;
  }
  // The extrapolation can find a state too old by its own measure. The flag then sends the next
  // call down the stale path, and it stays set until enough states arrive on time.
  if (r == RemoteApply::Stale) e->stale = true;
  trace::trace_outputs_line(writer, c.tick, key, car, *e, c.race_value);
  return r;
}

const RemoteCar* find_remote_car_by_key(const NetSession& s, std::uint64_t key) { return find_by_key(s, key); }

// Gives one of three answers: nothing known, a full state to snap to, or just the controls for a
// car that is being moved on normally. snap is set by apply_remote_car_state, so the answer
// follows its latest run.
RemoteCarState remote_car_state(const NetSession& s, std::uint64_t key) {
  const RemoteCar* e = find_by_key(s, key);
  if (e == nullptr || !e->has_state) return std::monostate{};
  if (e->snap) {
    SnapState out;
    out.stale = e->stale;
    out.last_tick = e->last_tick;
    out.yaw_rate = e->yaw_rate;
    out.orientation = rows_of(e->orientation);
    out.velocity = vec(e->velocity);
    out.position = vec(e->position);
    out.height_flag = e->height_flag;
    return out;
  }
  return InputsState{e->brake, (e->car_flags & 1u) != 0, (e->car_flags & 2u) != 0, e->steer};
}

// Replaces the contents of keys. With car states, or with no exchange running, the list is built
// from three sources and a key keeps its first place: seat keys 4 and 6 with arrivals 6 and 9 give
// 4, 6, 9.
void remote_car_keys(NetSession& s, std::vector<std::uint64_t>& keys) {
  keys.clear();
  if (s.car_state_mode || !s.exchange_active) {
    const auto add = [&](std::uint64_t k) {
      if (std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(k);
    };
    for (std::uint64_t k : s.seat_car_keys) add(k);
    const auto& l = s.race_link;
    for (std::size_t i = 0; i < l.remote_order_count; ++i) add(l.remote_order[i]);
    // Then the map's keys in player order.
    for (std::uint8_t p = 0; p < race_link::kSeats; ++p) {
      if (const RemoteCar* e = find_remote_car(s, p)) add(e->car_key);
    }
    return;
  }
  // In the input exchange the list holds the seat indexes n themselves, not the values stored in
  // seat_car_keys.
  for (std::uint64_t n = 0; n < s.seat_car_keys.size(); ++n) {
    if (cars::nth_remote_seat(s, n)) keys.push_back(n);
  }
}

const RemoteCar* find_remote_car(const NetSession& s, std::uint8_t player) {
  const auto& l = s.race_link;
  for (std::size_t i = 0; i < l.remote_count; ++i) {
    if (l.remote_cars[i].player == player) return &l.remote_cars[i];
  }
  return nullptr;
}

}  // namespace open_driftmoor::netplay::remote
