// Phase 13: the race's side of the network session on every tick: the
// session pump and its lines, the remote car keys, the input-exchange
// record of even ticks (from the session, or from a network replay without
// one), positional updates, lost links, the own finish and the car state.
#include <algorithm>

#include "kvq_base/log.hpp"
#include "open_driftmoor/app/net/race.hpp"
#include "open_driftmoor/app/simulate.hpp"
#include "open_driftmoor/app/simulate/phases.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/netplay/records.hpp"

namespace open_driftmoor::app::simulate {
namespace {

// Each tick takes one of three paths: a live session, a loaded network replay, or neither, and
// each begins by emptying the exchange record so that no old input is seen as new. With a session,
// the pump runs first; the record or the positional states follow, then the link checks, the own
// finish and the outgoing car state. The record's storage circulates between the race's spare,
// race.input_exchange and the tick context, so its lists can keep their capacity. A lost link
// marks a car both knocked out and finished, and the later steps rely on those marks.
KVQ_LOG_TARGET("open_driftmoor::app::simulate");
constexpr std::string_view kNetTarget = "open_driftmoor::app::net::race";

using net::race::decode_input_word;
using net::race::second_flag;
namespace rs = race_start::race_state;

// The record's storage: last tick's record (phase 14 moved it into the
// context) or the spare kept over odd ticks, emptied.
InputExchangeRecord& fresh_record(rs::RaceState& race, TickContext& ctx) {
  // Taking the record back from the context recovers the list storage that was moved away when it
  // was filled. A second call in the same tick finds the context empty and just clears the spare
  // again.
  if (ctx.input_exchange) {
    race.exchange_spare = std::move(*ctx.input_exchange);
    ctx.input_exchange.reset();
  }
  // Readers take a set record as this tick's input, so it stays unset until one is built.
  race.input_exchange.reset();
  auto& r = race.exchange_spare;
  r.seats.clear();
  r.pad_words.clear();
  r.second_flags.clear();
  r.raw_words.clear();
  r.seat_words.clear();
  r.local_word = 0;
  r.own_seat = 0;
  r.local_pad = 0;
  r.local_raw = 0;
  r.local_second_flag = 0;
  return r;
}

// The five lists run in parallel: entry k of each belongs to the same racer, so all must grow
// together. The raw word is kept beside the decoded one, which depends on mirroring.
void add_entry(InputExchangeRecord& r, std::uint64_t racer, std::uint32_t seat, std::uint32_t word, bool mirrored) {
  r.seats.push_back({racer, seat});
  r.pad_words.push_back(decode_input_word(word, mirrored));
  r.second_flags.push_back(second_flag(word));
  r.raw_words.push_back(word);
  // ---- the race link: the exchanged words drive the seats' cars ----
  r.seat_words.push_back(r.pad_words.back());
  // ---- end of the race link block ----
}

void set_local(InputExchangeRecord& r, std::uint32_t seat, std::uint32_t word, bool mirrored) {
  r.own_seat = seat;
  r.local_raw = word;
  r.local_pad = decode_input_word(word, mirrored);
  r.local_second_flag = second_flag(word);
  // ---- the race link: the exchanged word drives the player's car ----
  r.local_word = r.local_pad;
  // ---- end of the race link block ----
}

// A car without progress counts as not finished.
bool finished(const rs::OpponentCar& car) { return car.progress && car.progress->finished; }

// Setting finished as well keeps lost_links and own_link from knocking the car out again and
// moving its finish tick.
void knock_out(rs::OpponentCar& car, std::uint64_t tick) {
  car.knocked_out = 1;
  if (car.progress) {
    car.progress->finished = true;
    car.progress->slice_changed_tick = tick;  // the finish tick
  }
}

void build_from_session(rs::RaceState& race, services::NetRaceSession& s, std::uint32_t own, TickContext& ctx) {
  const std::uint64_t tick = race.race_tick;
  const bool mirrored = race.settings.race.mirror;
  s.race_seat_count(tick / 2);
  // The level is checked first so that the counters are not fetched when debug logging is off.
  if (tick % 64 == 0 && kvq_base::log::enabled(kvq_base::log::Level::Debug, kvq_log_target)) {
    const auto c = s.exchange_counters();
    KVQ_DEBUG("input exchange: the tick clock", field("tick", tick), field("received", c.received),
              field("wall", c.wall), field("pending", c.pending));
  }
  auto& r = fresh_record(race, ctx);
  // Only seats 0 to 7 are asked for a word; a higher seat gets 0, a neutral entry in the raw list.
  auto word_of = [&](std::uint32_t seat) { return seat < 8 ? s.current_input_word(seat) : 0u; };
  for (std::uint64_t i = 0; i < race.opponent_cars.size(); ++i) {
    // Cars without a remote seat are skipped, so an entry's position need not equal its opponent
    // index. With opponents 0 and 2 seated, entries 0 and 1 carry racers 0 and 2.
    if (const auto seat = s.nth_remote_seat(i)) add_entry(r, i, *seat, word_of(*seat), mirrored);
  }
  set_local(r, own, word_of(own), mirrored);
  race.input_exchange = std::move(r);
}

void positional_updates(rs::RaceState& race, services::NetRaceSession& s) {
  // Applying a state needs the collision grid; without a world the new states are not even taken
  // from the session.
  if (!race.track_world) return;
  s.take_new_remote_states(race.remote_updates);
  for (const std::uint64_t i : race.remote_updates) {
    // The index comes from the session, so it is checked before use: with three opponents, index 3
    // is dropped and the remaining updates still apply.
    if (i >= race.opponent_cars.size()) {
      KVQ_WARN("remote car state for a car outside the race dropped", field("index", i));
      continue;
    }
    auto& car = race.opponent_cars[i];
    s.apply_remote_car_state(i, car.vehicle, {&car.specs, &race.track_world->collision_grid, car.slice, race.race_tick});
  }
}

void lost_links(rs::RaceState& race, services::NetRaceSession& s, bool positional) {
  const std::uint64_t tick = race.race_tick;
  for (std::uint64_t i = 0; i < race.opponent_cars.size(); ++i) {
    auto& car = race.opponent_cars[i];
    const auto seat = s.nth_remote_seat(i);
    // Cars already out or finished are passed over, which preserves the tick at which they
    // finished.
    if (!seat || car.knocked_out != 0 || finished(car)) continue;
    bool gone = false;
    if (positional) {
      const auto lag = s.seat_lag_class(*seat, tick);
      // Mere lateness does not end a racer here; only these two classes do.
      gone = lag == services::SeatLag::no_seat || lag == services::SeatLag::not_racing;
    } else {
      // Once the session is out of the running race, every seated opponent still racing is taken
      // as gone. A seat of 8 or more is judged by that alone.
      gone = !s.in_running_race() || (*seat < 8 && s.link_gone(*seat) == 1);
    }
    if (!gone) continue;
    knock_out(car, tick);
    KVQ_INFO("network racer's link gone: state 3 (0x416310)", field("seat", *seat), field("race_index", i));
  }
}

// Needs a known own seat and a player still racing; a link lost after the finish changes nothing.
void own_link(rs::RaceState& race, services::NetRaceSession& s, std::optional<std::uint32_t> own) {
  if (!own || !race.player_car || !race.player_car->progress || race.player_car->progress->finished) return;
  if (!s.seat_link_lost(*own, race.race_tick)) return;
  knock_out(*race.player_car, race.race_tick);
  race.player_out = 1;
  KVQ_INFO("own link gone: state 3 (0x416310)", field("race_index", 0));
}

// The smallest of the first min(laps, recorded) lap times; 0 when none count.
std::uint64_t best_lap(const kvq_game::race_order::RaceProgress& p, std::uint32_t laps) {
  // Laps recorded beyond the race's length do not count: with laps 3 and times 900, 850, 870, 800
  // the result is 850. The zero check is needed because an empty range has no element to
  // dereference.
  const std::size_t n = std::min<std::size_t>(laps, p.lap_ticks.size());
  if (n == 0) return 0;
  return *std::min_element(p.lap_ticks.begin(), p.lap_ticks.begin() + static_cast<std::ptrdiff_t>(n));
}

void own_finish(rs::RaceState& race, services::NetRaceSession& s, const TickContext& ctx) {
  if (race.own_finish_sent != 0 || ctx.driving.derby || !race.player_car) return;
  const auto& car = *race.player_car;
  // knock_out sets finished too, so that flag alone would report a player who lost the link as
  // having finished.
  if (car.knocked_out != 0 || !car.progress || !car.progress->finished) return;
  // Marked sent only once the request is handed over: while the session
  // allows no room requests it is tried again on the next ticks.
  if (!s.in_running_race()) return;
  race.own_finish_sent = 1;
  // For a finished car this field holds the finish tick.
  const std::uint64_t at = car.progress->slice_changed_tick;
  const std::uint64_t finish = race_time(at);
  const std::uint64_t best = best_lap(*car.progress, race.laps);
  KVQ_INFO("own finish: 0xB7 (0x4168A9)", field("tick", at), field("finish", finish), field("best", best));
  s.mark_own_finish_sent();
  // Both times are capped before narrowing, so 3000000000 is sent as 2147483647 instead of turning
  // negative.
  const auto message = netplay::records::encode_finish_message(
      static_cast<std::int32_t>(std::min<std::uint64_t>(finish, INT32_MAX)),
      static_cast<std::int32_t>(std::min<std::uint64_t>(best, INT32_MAX)));
  s.send_room_request(message);
}

void exchange_with_session(state::AppState& app, services::NetRaceSession& s, TickContext& ctx) {
  auto& race = app.race;
  const std::uint64_t tick = race.race_tick;
  s.pump_session(tick, race.net_lines);
  if (!race.net_lines.empty() && kvq_base::log::enabled(kvq_base::log::Level::Info, kNetTarget)) {
    for (const auto& line : race.net_lines) KVQ_LOG_INFO(kNetTarget, net::race::escape_line(line));
  }
  s.remote_car_keys(ctx.remote_car_keys);
  if (race.end.launched_as_network) s.player_final_times(race.end.net_final_times);
  // Done on odd ticks too, so they leave race.input_exchange unset.
  fresh_record(race, ctx);

  const auto clock = s.race_clock();
  // Positional mode wins when both flags are set.
  const bool exchange_race = clock.input_exchange && !clock.positional;
  const auto own = s.own_race_seat();
  // Without an own seat no record is built, even on an even tick.
  if (exchange_race && tick % 2 == 0 && own) build_from_session(race, s, *own, ctx);
  if (!exchange_race) positional_updates(race, s);
  lost_links(race, s, clock.positional);
  // Must precede own_finish, so that a link found lost on this tick stops the finish message.
  own_link(race, s, own);
  own_finish(race, s, ctx);
  if (race.player_car) s.send_car_state(tick, race.player_car->vehicle, race.car_state_flag);
}

void exchange_from_replay(state::AppState& app, TickContext& ctx) {
  auto& race = app.race;
  auto& replay = *app.services.replay;
  fresh_record(race, ctx);
  const std::uint64_t tick = race.race_tick;
  const auto* net = replay.network_replay_record();
  // On these early returns the record stays empty and the context's remote car keys are left as
  // they were.
  if (net == nullptr || tick % 2 != 0 || replay.stream_mode() < 2) return;

  // The local seat and the keys, sorted, each once.
  auto& keys = ctx.remote_car_keys;
  keys.clear();
  // With local seat 2 and keys 0, 2, 1 the list goes from 2, 0, 2, 1 to 0, 1, 2. Sorting must come
  // first, since unique removes only neighbouring duplicates.
  keys.push_back(net->local_seat);
  for (std::uint32_t k : net->keys) keys.push_back(k);
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());

  // Without stored pad words the sample is read from the replay. Otherwise there is one word per
  // two ticks, so tick 10 reads element 5; an unknown key or a list that has run out gives 0.
  auto word_of = [&](std::uint32_t key) -> std::uint32_t {
    if (!net->pad_words) return replay.read_sample(key);
    const auto it = net->pad_words->find(key);
    if (it == net->pad_words->end()) return 0;
    const std::uint64_t at = tick / 2;
    return at < it->second.size() ? it->second[at] : 0u;
  };
  if (tick % 64 == 0) KVQ_DEBUG("network replay: this tick's samples", field("tick", tick), field("samples", keys.size()));
  const bool mirrored = race.settings.race.mirror;
  auto& r = race.exchange_spare;
  // The racer index is the position in the replay's own key list, not in the sorted list above.
  for (std::size_t i = 0; i < net->keys.size(); ++i) add_entry(r, i, net->keys[i], word_of(net->keys[i]), mirrored);
  set_local(r, net->local_seat, word_of(net->local_seat), mirrored);
  race.input_exchange = std::move(r);
}

}  // namespace

// A session takes precedence over a loaded replay. Without a session, app.services.replay must be
// set, as it is dereferenced unchecked.
void network_exchange(state::AppState& app, services::NetRaceSession* session, TickContext& ctx) {
  if (session != nullptr) {
    exchange_with_session(app, *session, ctx);
  } else if (app.services.replay->network_replay_loaded()) {
    exchange_from_replay(app, ctx);
  } else {
    fresh_record(app.race, ctx);
  }
}

}  // namespace open_driftmoor::app::simulate
