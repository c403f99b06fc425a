/*
 * Brings the machines of a network race to a common start. NetLaunchSession gives the launch code
 * a view of the optional session owned by the application state and answers with neutral values
 * when there is none. The waits share one polling loop that pumps session events, because the
 * flags they watch change only as messages are handled. For an unattended race,
 * bind_launch_session waits for players, publishes the host's mode and seed, requests the start,
 * passes the launch barrier twice and then takes the mode and the grid slots from the seats.
 */
#include "open_driftmoor/netplay/barrier.hpp"

#include <algorithm>

#include "kvq_base/log.hpp"
#include "kvq_net/message.hpp"
#include "kvq_net/session.hpp"
#include "kvq_formats/fetxt.hpp"
#include "open_driftmoor/app/net/launch.hpp"
#include "open_driftmoor/app/race_start/options.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/netplay/cars.hpp"
#include "open_driftmoor/netplay/exchange.hpp"
#include "open_driftmoor/netplay/launch.hpp"
#include "open_driftmoor/netplay/pump.hpp"
#include "open_driftmoor/netplay/records.hpp"

namespace open_driftmoor::netplay::barrier {
namespace {

KVQ_LOG_TARGET("open_driftmoor::netplay::barrier");
constexpr std::string_view kFlow = "netplay";

namespace opt = kvq_net::options;
using sv::BarrierResult;
using sv::LaunchInstant;

// The clock's instants are plain nanosecond counts, so the limit is converted once to be added to
// them directly.
constexpr LaunchInstant kLimitNs = std::chrono::duration_cast<std::chrono::nanoseconds>(sv::kLaunchWaitLimit).count();
constexpr std::uint32_t kGeneralRandSeed = 37;
constexpr std::uint32_t kGeneralTime = 33;

// Applies to clients only; a host is never out of its own room. A client needs both a joined link
// and the running state, so losing either one ends its wait.
bool client_out_of_room(const NetSession& s) {
  return s.is_client && (!s.link || !std::holds_alternative<session::LinkJoined>(*s.link) || s.comm_state != session::kRunningState);
}

// The loop every wait shares: `step` answers true or false to end the wait,
// none to go on; pumps and sleeps 2 ms between steps.
template <class Step>
bool wait_loop(NetSession& s, const sv::LaunchWait& wait, Step step) {
  // The deadline does not end the loop by itself: it only reaches the step as its first argument,
  // and a step that ignored it could wait forever. The step runs before the first pump, so a
  // condition that already holds returns without any sleep.
  const LaunchInstant deadline = wait.clock->now() + kLimitNs;
  for (;;) {
    if (const auto r = step(wait.clock->now() >= deadline, wait.check())) return *r;
    (void)pump::pump_session_events(s);
    wait.clock->sleep(sv::kLaunchPoll);
  }
}

}  // namespace

// Packs the value into 24 bits, high byte first, after the message kind: 258 becomes 0, 1, 2. Bits
// above the 24th are dropped.
std::array<std::uint8_t, 4> barrier_message(std::uint32_t value) {
  return {kvq_net::message::kLaunchBarrier, static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value)};
}

// Keeps the address of the caller's optional, not of the session inside it. The optional must
// therefore outlive this object and stay where it is; moving its owner would leave home_ pointing
// at the old place.
NetLaunchSession::NetLaunchSession(std::optional<NetSession>& home) : home_(&home) {}

bool NetLaunchSession::room_mode() const {
  const auto* s = session();
  return s != nullptr && s->lobby != nullptr;
}

// Not the exact opposite of left(): a client that is still joining has no link up yet, but has not
// left either. A host counts as linked as long as its session exists.
bool NetLaunchSession::link_up() const {
  const auto* s = session();
  if (s == nullptr) return false;
  if (!s->is_client) return true;
  return s->link && std::holds_alternative<session::LinkJoined>(*s->link) && !s->host_link_lost;
}

bool NetLaunchSession::left() const {
  const auto* s = session();
  return s == nullptr || s->host_link_lost;
}

std::uint8_t NetLaunchSession::players_mask() const {
  const auto* s = session();
  return s ? s->race_mask : 0;
}

std::int32_t NetLaunchSession::own_id() const {
  const auto* s = session();
  return s ? s->room.own_id : -1;
}

// 255 stands for no seat, so a seat number of 255 or more is reported the same way instead of
// being cut to a false low seat.
std::uint8_t NetLaunchSession::own_seat() const {
  const auto seat = own_race_seat();
  return seat && *seat < 255 ? static_cast<std::uint8_t>(*seat) : std::uint8_t{255};
}

bool NetLaunchSession::start_request() const {
  const auto* s = session();
  return s != nullptr && s->back_in_front_end;
}

bool NetLaunchSession::go_pending() const {
  const auto* s = session();
  return s != nullptr && s->awaiting_go;
}

bool NetLaunchSession::positional_mode() const {
  const auto* s = session();
  return s != nullptr && s->car_state_mode;
}

void NetLaunchSession::set_positional_mode(bool on) {
  if (auto* s = session()) s->car_state_mode = on;
}

bool NetLaunchSession::input_exchange_on() const {
  const auto* s = session();
  return s != nullptr && s->exchange_active;
}

// Rebuilds the cached table on each call, in the order of the room's players and without those who
// have no seat. The span points into that cache, so a later call invalidates an earlier result.
std::span<const sv::SeatPlayer> NetLaunchSession::player_table() const {
  table_.clear();
  auto* s = session();
  if (s == nullptr) return table_;
  const auto seats = exchange::seat_list(*s);
  for (const auto& p : s->room.players) {
    // The sign is tested before the cast, since an id of -1 would turn into 4294967295 and be
    // compared as a real one.
    const auto it = std::find_if(seats.begin(), seats.end(),
                                 [&](const auto& pair) { return p.id >= 0 && pair.first == static_cast<std::uint32_t>(p.id); });
    if (it == seats.end()) continue;
    table_.push_back({p.name, it->second});
  }
  return table_;
}

// Returns a reference to a cache that the next call clears and refills. An option the host has not
// set has no key, so a reader must allow for its absence.
const std::map<std::string, std::uint32_t>& NetLaunchSession::host_options() const {
  host_options_.clear();
  if (const auto* s = session()) {
    if (const auto v = opt::option_int(s->options.general, kGeneralRandSeed)) host_options_["rand_seed"] = *v;
    if (const auto v = opt::option_int(s->options.general, kGeneralTime)) host_options_["time"] = *v;
  }
  return host_options_;
}

void NetLaunchSession::set_seat_order(std::vector<std::uint64_t> order) {
  if (auto* s = session()) s->seat_car_keys = std::move(order);
}

void NetLaunchSession::clear_race_bookkeeping() {
  auto* s = session();
  if (s == nullptr) return;
  s->car_states.clear();
  s->delayed_car_states.clear();
  s->lockstep_car_states.clear();
  s->lockstep_newest_tick.reset();
}

void NetLaunchSession::pump_session_events() {
  if (auto* s = session()) (void)pump::pump_session_events(*s);
}

void NetLaunchSession::reset_race_link() {
  if (auto* s = session()) exchange::reset_race_link(*s);
}

void NetLaunchSession::wait_room_go(const sv::LaunchWait& wait) {
  auto* s = session();
  if (s == nullptr || !s->awaiting_go) return;
  (void)wait_loop(*s, wait, [&](bool late, sv::WaitAbandon) -> std::optional<bool> {
    if (client_out_of_room(*s) || s->host_link_lost || !s->awaiting_go) return true;
    if (late) {
      KVQ_LOG_WARN(kFlow, "race start: no 0xC5 came");
      return false;
    }
    return std::nullopt;
  });
}

std::optional<std::uint32_t> NetLaunchSession::nth_remote_seat(std::uint64_t car) const {
  auto* s = session();
  return s ? cars::nth_remote_seat(*s, car) : std::nullopt;
}

std::optional<std::uint32_t> NetLaunchSession::own_race_seat() const {
  auto* s = session();
  return s ? cars::own_race_seat(*s) : std::nullopt;
}

void NetLaunchSession::add_seat_file(std::uint32_t file, std::vector<std::uint8_t> bytes) {
  auto* s = session();
  // The kind travels as 16 bits, so a larger number is refused rather than cut down to another
  // file's kind. Empty and oversized files are dropped here too.
  if (s == nullptr || file > 0xFFFF || bytes.empty() || bytes.size() > kvq_net::room::kMaxPeerFileBytes) return;
  const auto kind = static_cast<std::uint16_t>(file);
  auto own = std::find_if(s->room.players.begin(), s->room.players.end(),
                          [&](const auto& p) { return p.id == s->room.own_id; });
  if (own == s->room.players.end()) return;
  // A kind is queued once: a second call with the same kind changes nothing, even if its bytes
  // differ.
  if (std::any_of(own->files.begin(), own->files.end(), [&](const auto& f) { return f.kind == kind; })) return;
  kvq_net::room::queue_own_file(s->room, kind, bytes);
  own->files.push_back({bytes, bytes.size(), bytes.size(), kind});
}

bool NetLaunchSession::in_lobby_room() const { return room_mode(); }

// Goes by the room's player order, not by is_client: in a lobby room the first player listed is
// the host.
bool NetLaunchSession::is_room_host() const {
  const auto* s = session();
  return s != nullptr && s->lobby && !s->room.players.empty() && s->room.players.front().id == s->room.own_id;
}

bool NetLaunchSession::needs_network_start() const {
  const auto* s = session();
  return s != nullptr && (!s->lobby || session::in_running_room(*s));
}

// Advances the launch barrier by at most one of its four rounds per call and never blocks, so the
// caller must keep pumping and calling. state.sent limits a round to one message, and it is
// cleared on advancing so that the next call announces the next round.
BarrierResult NetLaunchSession::barrier_round(sv::BarrierState& state) {
  // A finished barrier stays passed: stepped again it must not wait for its deadline.
  if (state.round > 3) return BarrierResult::passed;
  auto* s = session();
  if (s == nullptr) return BarrierResult::failed;
  if (!state.sent) {
    const auto value = static_cast<std::uint32_t>(std::max(s->room.own_id, 0)) + kRoundOffset[state.round];
    const auto message = barrier_message(value);
    const records::RoomOutgoing out{kvq_net::message::Everybody{}, {message.begin(), message.end()}};
    records::send_room_messages(*s, std::span(&out, 1));
    state.sent = true;
  }
  const std::uint32_t mask = s->race_mask;
  // Rounds 0 and 1 wait for the racers' bits to be set, rounds 2 and 3 for them to be cleared;
  // even rounds read the low byte of barrier_bits and odd rounds the high byte. With a mask of 3,
  // round 1 needs bits 8 and 9 set, and round 3 needs both clear.
  const std::uint32_t want = state.round < 2 ? mask : 0;
  const std::uint32_t half = state.round & 1u;
  if (((std::uint32_t{s->barrier_bits} >> (8 * half)) & mask) != want) return BarrierResult::pending;
  ++state.round;
  state.sent = false;
  return state.round > 3 ? BarrierResult::passed : BarrierResult::pending;
}

std::uint8_t NetLaunchSession::barrier_missing() const {
  const auto* s = session();
  if (s == nullptr) return 0;
  // Only the low byte is read: a mask of 7 with bits 5 gives 2, the one player not yet heard from.
  return static_cast<std::uint8_t>(s->race_mask & ~(s->barrier_bits & 0xFF));
}

std::expected<void, std::string> NetLaunchSession::send_room_message(std::span<const std::uint8_t> message) {
  auto* s = session();
  if (s == nullptr) return std::unexpected(std::string("no network session"));
  // A host has nobody to send its request to, so it handles the message itself, as if it had
  // arrived from its own id.
  if (!s->is_client) {
    records::process_room_messages(*s, s->own_id, message);
    return {};
  }
  if (auto sent = kvq_net::session::send_game_message(s->net, message); !sent) {
    return std::unexpected(sent.error().message());
  }
  return {};
}

bool wait_room_start(NetSession& s, const sv::LaunchWait& wait) {
  return wait_loop(s, wait, [&](bool late, sv::WaitAbandon why) -> std::optional<bool> {
    if (client_out_of_room(s) || s.host_link_lost) return false;
    // Tested before the abandon request and the deadline, so a start that has already arrived wins
    // over both.
    if (s.awaiting_go) return true;
    if (why != sv::WaitAbandon::none) {
      KVQ_LOG_INFO(kFlow, "PLAYGAME: ESC (0x50CFD7) \u2014 the wait is abandoned");
      return false;
    }
    if (late) {
      KVQ_LOG_WARN(kFlow, "PLAYGAME: no 0xB3 came");
      return false;
    }
    return std::nullopt;
  });
}

bool wait_room_players(NetSession& s, const sv::LaunchWait& wait) {
  return wait_loop(s, wait, [&](bool late, sv::WaitAbandon why) -> std::optional<bool> {
    // A host also waits until no newcomer is still to be greeted, while a client needs its room to
    // be running. Both need a second player.
    if (s.is_client ? session::in_running_room(s) && s.room.players.size() > 1
                    : s.room.players.size() > 1 && s.awaiting_greeting.empty()) {
      return true;
    }
    if (s.host_link_lost || why != sv::WaitAbandon::none) return false;
    if (late) {
      KVQ_LOG_WARN(kFlow, "network start: no other player came");
      return false;
    }
    return std::nullopt;
  });
}

// Requests the start, waits for it, then passes the whole barrier twice; the first failure skips
// the remaining steps. In that case the front-end message is sent, so the others are not left
// waiting for this race.
bool playgame_start(NetLaunchSession& launch, const sv::LaunchWait& wait) {
  auto* s = launch.session();
  if (s == nullptr) return false;
  const std::uint8_t start[8] = {kvq_net::message::kStart, 0, 0, 0, 0, 0, 0, 0};
  launch.send_room_request(start);
  const bool started = wait_room_start(*s, wait) && launch.launch_barrier_passed(wait) &&
                       launch.launch_barrier_passed(wait);
  if (!started) {
    KVQ_LOG_WARN(kFlow, "PLAYGAME: not every player is ready (or a car is missing) \u2014 back to the lobby (0xB7 \u22122)");
    cars::send_back_to_front_end(*s);
  }
  return started;
}

std::vector<opt::OptionRecord> build_launch_option_records(const opt::OptionMap& own, std::uint32_t slot) {
  std::vector<opt::OptionRecord> out;
  // These three are written even when unset, with the value 0, so a receiver gets a definite
  // setting for the car. The loop below skips them to avoid sending them twice.
  for (const std::uint32_t id : {opt::kAbs, opt::kCabrioDown, opt::kTraction}) {
    out.push_back({id, slot, opt::option_int(own, id).value_or(0)});
  }
  for (const auto& [id, words] : own) {
    if (id == opt::kAbs || id == opt::kCabrioDown || id == opt::kTraction) continue;
    if (!opt::has_car_index(opt::option_form(id))) continue;
    opt::OptionRecord r{id, slot};
    r.insert(r.end(), words.begin(), words.end());
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<opt::OptionRecord> apply_own_launch_options(NetSession& s, const opt::OptionMap& own) {
  // The seat from the room's players and race_mask, never from a launch's fixed seat list.
  std::uint32_t seat = 0;
  // Counts only the players in the race, in room order. With ids 0, 1 and 2 in the room and 1
  // outside the mask, own id 2 gets seat 1. A mask of 0 means no race is set yet, and everyone
  // counts.
  std::uint32_t n = 0;
  for (const auto& p : s.room.players) {
    if (s.race_mask != 0 && (!session::is_player_id(p.id) || (s.race_mask & session::player_bit(p.id)) == 0)) continue;
    if (p.id == s.room.own_id) {
      seat = n;
      break;
    }
    ++n;
  }
  auto records = build_launch_option_records(own, static_cast<std::uint32_t>(std::max(s.room.own_id, 0)));
  const auto players = static_cast<std::uint32_t>(s.room.players.size());
  for (auto& r : records) {
    // The slot was filled with the room id; it is replaced in place, so the returned records carry
    // the seat as well.
    r[1] = seat;
    (void)opt::apply_band_option(s.options, r, players);
  }
  return records;
}

void take_seat_grids(app::state::AppState& app) {
  if (!app.net_session) return;
  auto& s = *app.net_session;
  const auto own = cars::own_race_seat(s);
  if (!own) return;
  auto& settings = app.race.settings;
  settings.race.grid = *own;
  settings.net_seat_grids.clear();
  // Remote seats are asked for in order until one is missing, which fixes both the number and the
  // order of the entries.
  for (std::uint64_t n = 0;; ++n) {
    const auto seat = cars::nth_remote_seat(s, n);
    if (!seat) break;
    settings.net_seat_grids.push_back(app::net::launch::seat_grid_entry(*seat));
  }
  KVQ_LOG_INFO(kFlow, "network start: grid slots from the seats", field("own", *own),
               field("others", settings.net_seat_grids.size()));
}

std::vector<opt::OptionRecord> race_mode_records(const app::state::AppState& app) {
  // COMMSPOSITIONAL: car states when set; unset, the machines race in input
  // lockstep, where every one steps every car and their races agree.
  const std::uint32_t positional = kvq_formats::fetxt::fetxt_get_u32(app.fe_text, "commspositional", 0) != 0 ? 1u : 0u;
  const std::uint32_t seed =
      app::race_start::options::resolve_seed(kvq_game::enhanced::ensure_env_switches(), std::nullopt, app.fe_text);
  // The positional record must stay first: take_race_mode reads the host's mode from the front of
  // this list.
  return {{opt::kCommsPositional, positional}, {kGeneralRandSeed, seed}};
}

void take_race_mode(NetSession& s, bool host, std::span<const opt::OptionRecord> published) {
  if (host) {
    // The host takes the mode it has just published, a client the one received with the options.
    // If none was received, the client's current mode stays.
    s.car_state_mode = published.front()[1] != 0;
  } else if (s.options.comms_positional) {
    s.car_state_mode = *s.options.comms_positional != 0;
  }
  KVQ_LOG_INFO(kFlow, "network start: the race mode", field("host", host),
               field("mode", s.car_state_mode ? "car states" : "input lockstep"));
}

void bind_launch_session(app::state::AppState& app, const sv::LaunchWait& wait) {
  if (!app.net_session || app.launch_session) return;
  auto launch = std::make_unique<NetLaunchSession>(app.net_session);
  auto& s = *app.net_session;
  // Only an unattended run that races has no front end to start the room;
  // a run of no seconds has nobody to wait for.
  const bool unattended_race = app.session_mode == 1 && app.session_seconds > 0.0f;
  // A mask or a pending go means the race start is already under way, and asking for it again
  // would disturb it.
  if (unattended_race && s.race_mask == 0 && !s.awaiting_go && launch->needs_network_start()) {
    KVQ_LOG_INFO(kFlow, "network start: waiting for the other players", field("host", !s.is_client));
    const bool host = !s.is_client;
    if (wait_room_players(s, wait)) {
      // The host's mode and seed go out before its start, so every machine
      // races the same race in the same mode.
      const auto published = race_mode_records(app);
      if (host) (void)launch::send_launch_record(s, published);
      // No launch record names the grid here: each machine takes its own seat's slot.
      if (playgame_start(*launch, wait)) {
        take_race_mode(s, host, published);
        take_seat_grids(app);
      }
    }
  }
  // Bound even when the wait or the start failed, so the launch code still finds the session; the
  // early return above keeps it from being bound twice.
  app.launch_session = std::move(launch);
}

}  // namespace open_driftmoor::netplay::barrier
