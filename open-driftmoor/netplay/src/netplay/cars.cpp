/*
 * Answers questions about one seat of a race, such as its lag, whether it is lost, its final time
 * and its place, and sends the local player's finish messages. Seats come from the exchange's seat
 * list, which pairs player ids with seats, while times come from the rows of the room. Tests for
 * being out or not racing apply to clients alone; the host passes them. The finish senders go
 * through one helper that raises finish_sent, and leave_race_room reads that flag to see whether a
 * result has already gone out.
 */
#include "open_driftmoor/netplay/cars.hpp"

#include <algorithm>

#include "kvq_base/log.hpp"
#include "kvq_net/session.hpp"
#include "open_driftmoor/netplay/exchange.hpp"
#include "open_driftmoor/netplay/ping.hpp"
#include "open_driftmoor/netplay/records.hpp"
#include "open_driftmoor/netplay/remote.hpp"

namespace open_driftmoor::netplay::cars {
namespace {

constexpr std::string_view kFlow = "netplay";

bool client_out(const NetSession& s) { return s.is_client && !not_out_of_race(s); }
bool client_not_racing(const NetSession& s) { return s.is_client && !exchange::in_running_race(s); }

bool has_row(const NetSession& s, std::uint32_t id) {
  return std::any_of(s.room.players.begin(), s.room.players.end(),
                     [&](const auto& p) { return p.id >= 0 && static_cast<std::uint32_t>(p.id) == id; });
}

LagClass by_seconds(double seconds, double very_late, double late) {
  if (seconds > very_late) return LagClass::very_late;
  if (seconds > late) return LagClass::late;
  return LagClass::fine;
}

void finish_message(NetSession& s, std::int32_t first, std::int32_t second) {
  s.finish_sent = true;
  records::send_room_request(s, records::encode_finish_message(first, second));
}

}  // namespace

std::optional<std::uint32_t> own_race_seat(NetSession& s) {
  for (const auto& [id, seat] : exchange::seat_list(s)) {
    if (id == s.own_id) return seat;
  }
  return std::nullopt;
}

// n counts from zero over the other players. With ids 0, 1, 2 in the list and own id 1, n = 1
// gives the seat of id 2.
std::optional<std::uint32_t> nth_remote_seat(NetSession& s, std::uint64_t n) {
  std::uint64_t k = 0;
  for (const auto& [id, seat] : exchange::seat_list(s)) {
    if (id == s.own_id) continue;
    if (k++ == n) return seat;
  }
  return std::nullopt;
}

// The host is never out. A client needs a joined link that is not lost, and a comm_state that has
// not arrived yet does not count against it.
bool not_out_of_race(const NetSession& s) {
  if (!s.is_client) return true;
  return s.link && std::holds_alternative<session::LinkJoined>(*s.link) && !s.host_link_lost &&
         (!s.comm_state || *s.comm_state == session::kRunningState);
}

LagClass seat_lag_class(NetSession& s, std::uint32_t a, std::uint64_t tick) {
  if (client_out(s)) return LagClass::out;
  std::optional<std::uint32_t> player;
  for (const auto& [id, seat] : exchange::seat_list(s)) {
    if (seat == a && has_row(s, id)) {
      player = id;
      break;
    }
  }
  if (!player) return LagClass::out;
  const std::uint32_t e = *player;
  // Once a seat list or a mask exists, the player also needs a bit in race_mask. The test for ids
  // above 7 comes before the shift, which would be undefined from 32 up.
  if (!s.race_link.seat_list.empty() || s.race_mask != 0) {
    if (e > 7 || client_not_racing(s) || (s.race_mask & (1u << e)) == 0) return LagClass::not_racing;
  } else if (client_not_racing(s)) {
    return LagClass::not_racing;
  }
  // The own seat is judged by ping in milliseconds, a remote one by the age of its last car state
  // at 64 ticks a second. At tick 640 with a last state at 576 the lag is 1.0 s, which is late. A
  // car not found counts from tick 0.
  if (s.car_state_mode) {
    double seconds = 0.0;
    if (own_race_seat(s) == a) {
      seconds = ping::send_ping_request(s, static_cast<std::int32_t>(e)) * 0.001;
    } else {
      const auto* car = remote::find_remote_car(s, static_cast<std::uint8_t>(e));
      const std::int64_t last = car != nullptr ? car->last_tick : 0;
      seconds = static_cast<double>(static_cast<std::int64_t>(tick) - last) / 64.0;
    }
    return by_seconds(seconds, 1.0, 0.3);
  }
  // Without car states the lag is the interval measured by the input exchange: 300 ms gives 0.3 s,
  // which is late.
  const double seconds = a <= 7 ? static_cast<std::int32_t>(s.input_fold.intervals[a]) * 0.001 : 0.0;
  return by_seconds(seconds, 0.5, 0.2);
}

bool seat_link_lost(NetSession& s, std::uint32_t seat, std::uint64_t tick) {
  if (s.car_state_mode) {
    const auto c = seat_lag_class(s, seat, tick);
    return c == LagClass::out || c == LagClass::not_racing;
  }
  if (client_not_racing(s)) return true;
  if (seat > 7) return false;
  // race_seat_count refreshes these codes, so the answer is as old as its last call.
  return s.race_link.current_codes[seat] == exchange::kGoneCode;
}

void send_own_finish(NetSession& s, std::int32_t first, std::int32_t second) {
  if (client_out(s)) return;
  finish_message(s, first, second);
}

void send_back_to_front_end(NetSession& s) {
  if (client_not_racing(s) || s.back_in_front_end) return;
  s.awaiting_go = false;
  s.back_in_front_end = true;
  finish_message(s, -2, -1);
}

void leave_race_room(NetSession& s) {
  if (client_not_racing(s)) return;
  KVQ_LOG_INFO(kFlow, "data layer at the race's end",
               kvq_base::log::field("link", kvq_net::session::data_layer_summary(s.net)));
  // A race left without a result first reports -1, -1, and the leaving message follows.
  // finish_message raises finish_sent, so the test has to come before the second call.
  if (!s.finish_sent) finish_message(s, -1, -1);
  finish_message(s, -2, -1);
}

std::int32_t seat_final_time(NetSession& s, std::uint32_t a) {
  if (client_out(s)) return -1;
  const auto seats = exchange::seat_list(s);
  const auto has_seat = [&](std::int32_t id) {
    return id >= 0 && std::any_of(seats.begin(), seats.end(), [&](const auto& p) {
             return p.first == static_cast<std::uint32_t>(id) && p.second == a;
           });
  };
  std::int32_t candidate = -1;
  std::optional<std::int32_t> m;
  for (const auto& p : s.room.players) {
    if (has_seat(p.id)) {
      candidate = p.race_time;
    } else if (p.race_time < 0) {
      // The ranking time starts at -1, so the rule waits for a time to arrive.
      m = m ? std::min(*m, p.second_race_time) : p.second_race_time;
    }
  }
  if (!s.car_state_mode) return candidate;
  // With car states a time stands only while it beats the lowest second_race_time among players
  // without a result. A time of 9000 against 8500 still gives -1, against 9500 it gives 9000. If
  // nobody is left without a result, least is -1 and the time stands.
  const std::int32_t least = m.value_or(-1);
  return least == -1 || candidate < least ? candidate : -1;
}

std::int32_t seat_place(NetSession& s, std::uint32_t seat) {
  const std::int32_t t = seat_final_time(s, seat);
  if (t < 0) return -1;
  // Just strictly lower times count, so equal times share a place: 100, 100 and 120 give places 1,
  // 1 and 3.
  const auto ahead = std::count_if(s.room.players.begin(), s.room.players.end(),
                                   [&](const auto& p) { return p.race_time >= 0 && p.race_time < t; });
  return 1 + static_cast<std::int32_t>(ahead);
}

}  // namespace open_driftmoor::netplay::cars
