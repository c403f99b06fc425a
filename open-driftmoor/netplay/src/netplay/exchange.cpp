/*
 * Carries the players' inputs through a race and works out how many samples are due.
 * send_input_packet sends a client's entry to the host, or writes the host's own entry into the
 * frame being filled. Arriving frames go through push_input_ring and store_frame_packet into one
 * ring per seat, two words per packet, and race_seat_count loads one ring position and frees it
 * again. A position that is still filled when a new word arrives stops the ring, and this machine
 * leaves the race. reset_race_link prepares the ring and starts the clock that room_ticks_due
 * follows; it needs a race mask and an own id first.
 */
#include "open_driftmoor/netplay/exchange.hpp"

#include <array>

#include <algorithm>
#include <climits>

#include "kvq_base/log.hpp"
#include "kvq_physics/vehicle.hpp"
#include "open_driftmoor/app/net/race.hpp"
#include "open_driftmoor/netplay/pump.hpp"
#include "open_driftmoor/netplay/records.hpp"

namespace open_driftmoor::netplay::exchange {
namespace {

KVQ_LOG_TARGET("open_driftmoor::netplay::exchange");
constexpr std::string_view kFlow = "netplay";
constexpr std::int64_t kHourMs = 3'600'000;
constexpr std::size_t kSeatReserve = 16;

namespace kx = kvq_net::exchange;
using race_link::kSeats;

bool has_row(std::span<const kvq_net::room::RoomPlayer> players, std::uint32_t id) {
  return std::any_of(players.begin(), players.end(),
                     [&](const auto& p) { return p.id >= 0 && static_cast<std::uint32_t>(p.id) == id; });
}

// One pass over the packet's eight entries into the ring; `keep` masks byte 0.
void record_pass(kx::InputFold& fold, race_link::RaceLinkState& link, bool& halted, std::span<const std::uint8_t> p,
                 std::span<const SeatPair> seats, std::span<const kvq_net::room::RoomPlayer> players,
                 std::uint8_t keep, bool& overflowed) {
  auto& ring = fold.input_ring;
  for (std::uint32_t j = 0; j < kSeats; ++j) {
    const auto pair = std::find_if(seats.begin(), seats.end(), [&](const SeatPair& s) { return s.first == j; });
    // An entry counts only if its player has both a seat below eight and a row in the room. The
    // packet is indexed by player id, the ring by seat.
    if (pair == seats.end() || players.empty() || !has_row(players, j) || pair->second >= kSeats) continue;
    const std::uint32_t seat = pair->second;
    const std::uint32_t i = ring.next_step[seat] % kvq_net::exchange::kRingFrames;
    // load_record clears this flag, so a set flag means the reader is a whole ring behind. The
    // overflow is reported once, and the loop goes on with the other seats.
    if (ring.filled[seat][i] != 0) {
      if (!link.overflow_reported) {
        link.ring_stopped = true;
        link.overflow_reported = true;
        halted = false;
        overflowed = true;
      }
      continue;
    }
    const std::uint8_t e0 = p[3 * j];
    const std::uint8_t e1 = p[3 * j + 1];
    const std::uint8_t e2 = p[3 * j + 2];
    // The mask 0xFB drops bit 2, the echo marker, while 0x07 leaves just the low three bits. The
    // second word of a packet therefore has code 0 once race_seat_count shifts its low byte.
    const auto b0 = static_cast<std::uint32_t>(e0 & keep);
    // The signed shift halves the value and keeps its sign, then bit 0 is cleared: 0x83 is -125,
    // becomes -63 (0xC1) and ends as 0xC0.
    const auto b1 = static_cast<std::uint32_t>(static_cast<std::uint8_t>((static_cast<std::int8_t>(e1) >> 1) & ~1));
    // The low two bits of e1 become bits 5 and 6, the top three bits of e2 become bits 2 to 4. The
    // low five bits of e2 fill the next byte, so both bytes stay within 0 to 0x7C in steps of
    // four.
    const auto b2 = static_cast<std::uint32_t>((((e1 & 3u) << 5) | (e2 >> 3)) & 0x7Cu);
    const auto b3 = static_cast<std::uint32_t>((e2 & 0x1Fu) << 2);
    ring.words[seat][i] = b0 | (b1 << 8) | (b2 << 16) | (b3 << 24);
    ring.filled[seat][i] = 1;
    ++ring.next_step[seat];
  }
}

void load_record(NetSession& s, std::uint64_t index, std::span<const SeatPair> seats, std::size_t n) {
  auto& ring = s.input_fold.input_ring;
  const std::size_t at = index % kvq_net::exchange::kRingFrames;
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint32_t seat = seats[k].second;
    if (seat >= kSeats) continue;
    ring.current[seat] = ring.words[seat][at];
    // Clearing the flag hands the position back to record_pass. Without it the ring would overflow
    // after one turn.
    ring.filled[seat][at] = 0;
  }
  ++s.race_link.ticks_read;
}

}  // namespace

PadWord input_sample(std::uint8_t flags, std::uint8_t code, std::int64_t steering, std::uint32_t throttle,
                     std::uint32_t brake, bool mirrored) {
  // The race's one packing of a sample, over the pad word it reads.
  kvq_physics::vehicle::DriveInput in;
  in.steer = static_cast<std::int32_t>(std::clamp<std::int64_t>(steering, INT32_MIN, INT32_MAX));
  // Large values stop at 255 instead of wrapping; 300 would otherwise become 44.
  in.throttle = static_cast<std::uint8_t>(std::min<std::uint32_t>(throttle, 255));
  in.brake = static_cast<std::uint8_t>(std::min<std::uint32_t>(brake, 255));
  in.shift = code;
  in.handbrake = flags;
  return {app::net::race::input_packet_word(kvq_physics::vehicle::to_pad_word(in), mirrored, false)};
}

bool in_running_race(const NetSession& s) { return !s.is_client || session::in_running_room(s); }

// Gives the fixed seat list if there is one, and otherwise numbers the room's players in row
// order. Players outside a set race mask are skipped without using up a seat: ids 0, 2 and 5 with
// 2 masked out give seats 0 and 1 to ids 0 and 5. The span then points into shared scratch space,
// so the next call overwrites it.
std::span<const SeatPair> seat_list(NetSession& s) {
  auto& link = s.race_link;
  if (!link.seat_list.empty()) return link.seat_list;
  auto& out = link.seat_scratch;
  if (out.capacity() < kSeatReserve) out.reserve(kSeatReserve);
  out.clear();
  std::uint32_t seat = 0;
  for (const auto& p : s.room.players) {
    if (s.race_mask != 0 && (!session::is_player_id(p.id) || (s.race_mask & session::player_bit(p.id)) == 0)) continue;
    out.emplace_back(static_cast<std::uint32_t>(p.id), seat++);
  }
  return out;
}

void send_input_packet(NetSession& s, PadWord word) {
  // Inputs travel only while the exchange is active, the ring runs, this machine has an id and the
  // race is on. Car state mode does not use this path.
  if (!s.exchange_active || s.car_state_mode || s.race_link.ring_stopped || s.own_id == session::kNoPlayer ||
      !in_running_race(s)) {
    return;
  }
  const auto entry = kx::exchange_put_input(s.input_fold, word, s.own_id, session::session_clock_ms(s));
  if (!entry) return;
  if (s.is_client) {
    // The newest state hash rides after the entry; the title's host reads three bytes.
    std::array<std::uint8_t, 3 + kvq_net::state_check::kTailSize> packet{};
    std::copy(entry->begin(), entry->end(), packet.begin());
    std::size_t size = entry->size();
    if (const auto note = s.hash_check.tail_for(0)) {
      const auto tail = kvq_net::state_check::encode_hash_tail(*note);
      std::copy(tail.begin(), tail.end(), packet.begin() + 3);
      size += tail.size();
    }
    if (auto sent = kvq_net::session::send_game_message(s.net, std::span(packet.data(), size)); !sent) {
      KVQ_DEBUG("input packet not sent", field("error", sent.error().message()));
    }
    return;
  }
  // The host's own entry goes straight into the frame being filled, as slot 0.
  auto& frame = s.exchange.frames[s.exchange.frame_counter % kx::kRingFrames];
  std::copy(entry->begin(), entry->end(), frame.begin());
  s.exchange.has_sent |= 1u;
}

StoreResult store_frame_packet(kx::InputFold& fold, race_link::RaceLinkState& link, bool& halted,
                               std::span<const std::uint8_t> p, std::uint8_t own_id, std::span<const SeatPair> seats,
                               std::span<const kvq_net::room::RoomPlayer> players, std::uint32_t now) {
  // The size test has to come before the loops below, which index eight entries of three bytes
  // without further checks.
  if (p.size() < kFramePacketSize) {
    ++link.frames_short;
    return StoreResult::ignored;
  }
  if (link.ring_stopped) {
    ++link.frames_ignored;
    return StoreResult::ignored;
  }
  // Echo lags: a slot's bit comes back flipped once per round trip.
  for (std::uint32_t k = 0; k < kSeats; ++k) {
    const std::uint8_t b = (p[3 * k] >> 2) & 1u;
    // A remote slot counts when its bit equals the expected one, which then flips, so the interval
    // spans two accepted flips: 1000 and then 1120 give 120 ms. The first sighting has no earlier
    // time and sets no interval. The own slot is timed once, until marker_request is cleared
    // again.
    if (b != fold.marker_bits[k]) continue;
    if (k != own_id) {
      fold.marker_bits[k] ^= 1u;
      const auto last = static_cast<std::int32_t>(fold.marker_times[k]);
      if (last > 0) fold.intervals[k] = now - fold.marker_times[k];
      fold.marker_times[k] = now;
    } else if (!fold.marker_request) {
      fold.intervals[k] = now - fold.marker_times[k];
      fold.marker_request = true;
    }
  }
  bool overflowed = false;
  // One packet fills two ring words per seat, so the counters also rise by two, even when a pass
  // overflows.
  record_pass(fold, link, halted, p, seats, players, 0xFBu, overflowed);
  ++link.received;
  ++link.received_second;
  record_pass(fold, link, halted, p, seats, players, 0x07u, overflowed);
  ++link.received;
  ++link.received_second;
  return overflowed ? StoreResult::overflow : StoreResult::stored;
}

void push_input_ring(NetSession& s, std::span<const std::uint8_t> packet) {
  if (s.own_id == session::kNoPlayer || !in_running_race(s)) {
    ++s.race_link.frames_ignored;
    return;
  }
  const auto seats = seat_list(s);
  const auto r = store_frame_packet(s.input_fold, s.race_link, s.halted, packet, s.own_id, seats, s.room.players,
                                    session::session_clock_ms(s));
  // This branch runs once per overflow report, because the stopped ring makes later packets count
  // as ignored. finish_sent is raised here by hand, since the message does not go through the
  // helper in cars.cpp.
  if (r != StoreResult::overflow) return;
  KVQ_LOG_WARN(kFlow, "the input ring is full: this machine is 128 entries behind the frames (0x48F29B) — it leaves the race");
  if (in_running_race(s) && !s.back_in_front_end) {
    s.awaiting_go = false;
    s.back_in_front_end = true;
    s.finish_sent = true;
    records::send_room_request(s, records::encode_finish_message(-2, -1));
  }
  s.host_link_lost = true;
  s.changed = true;
}

// Does more than count: it consumes ring position index and refreshes the codes, so call it once
// per index. The code is the low byte without its low three bits, for example 0xF8 gives 31.
std::uint32_t race_seat_count(NetSession& s, std::uint64_t index) {
  const auto seats = seat_list(s);
  const std::size_t n = std::min(seats.size(), kSeats);
  load_record(s, index, seats, n);
  const auto& current = s.input_fold.input_ring.current;
  for (std::size_t k = 0; k < kSeats; ++k) s.race_link.current_codes[k] = static_cast<std::uint8_t>((current[k] & 0xFFu) >> 3);
  return static_cast<std::uint32_t>(n);
}

std::uint32_t room_ticks_due(NetSession& s, bool catch_up_only) {
  auto& c = s.race_link.clock;
  // The pump runs before the running and halted tests, so a start or halt that it brings in
  // already counts in this call.
  if (!(s.car_state_mode && c.running)) (void)pump::pump_session_events(s);
  if (!c.running || s.halted) return 0;
  const std::int64_t now = s.net.clock();
  if (!c.start) c.start = now;
  const std::uint64_t target = now > *c.start ? static_cast<std::uint64_t>((now - *c.start) / kStepNs) : 0;
  // Skips the elapsed steps without making samples due. The maximum keeps the step count from
  // running backwards.
  if (catch_up_only) {
    c.steps = std::max(c.steps, target);
    return 0;
  }
  auto& rc = s.race_clock;
  const std::int64_t start_clock = rc.start.value_or(0);
  std::uint32_t due = 0;
  while (c.steps < target) {
    ++c.steps;
    const std::int64_t at = *c.start + static_cast<std::int64_t>(c.steps) * kStepNs;
    const std::int64_t t = at / 1'000'000 + kHourMs;
    // The offset follows a larger difference at once but falls by one per step: from 10 a
    // difference of 15 gives 15, and a later 12 gives 14, 13, 12.
    if (rc.host_frame_counter != 0) {
      const std::int64_t d = std::int64_t{rc.host_frame_counter} - std::int64_t{rc.host_frame_at};
      if (d > rc.start_offset) {
        rc.start_offset = d;
      } else if (d < rc.start_offset) {
        --rc.start_offset;
      }
    }
    int made = 0;
    if (c.catch_up > 0) {
      --c.catch_up;
      made = 1;
    } else {
      // The gap is in 1/128 ms, so the 1000 added per half step stand for 7.8125 ms. A negative
      // gap makes no half step, up to 1000 makes one, more makes two. After none or two, the next
      // four steps make one each before the gap is looked at again.
      const std::int64_t g = (t + rc.start_offset - start_clock) * 128 - c.accumulator;
      if (g < 0) {
        c.catch_up = 4;
      } else if (g <= 1000) {
        made = 1;
      } else {
        made = 2;
        c.catch_up = 4;
      }
    }
    for (int k = 0; k < made; ++k) {
      c.accumulator += 1000;
      // Every second half step is a tick and every second tick a sample. Starting from zero, the
      // fourth half step makes the first sample due, which is one per 31.25 ms.
      if ((c.half_steps & 1u) != 0) {
        const bool odd = (c.ticks & 1u) != 0;
        ++c.ticks;
        ++c.ticks_b;
        if (odd) {
          ++c.samples;
          ++due;
        }
      }
      ++c.half_steps;
    }
  }
  return due;
}

void reset_race_link(NetSession& s) {
  if (s.is_client && !session::in_running_room(s)) return;
  if (s.race_mask == 0 || s.own_id == session::kNoPlayer) return;
  kx::reset_input_ring(s.input_fold.input_ring);
  // A race's first sample opens a pair.
  s.input_fold.phase = 3;
  auto& link = s.race_link;
  link.received_second = 0;
  // A fresh clock clears running, so the flag has to be raised after this line.
  link.clock = RoomClock{};
  link.current_codes.fill(0);
  s.hash_check = {};
  s.exchange_active = !s.car_state_mode;
  link.clock.running = true;
  if (!s.car_state_mode) {
    const auto seats = seat_list(s);
    // Position 0 is loaded after the ring reset, so the current words start from the cleared ring
    // and not from the race before.
    load_record(s, 0, seats, std::min(seats.size(), kSeats));
  }
}

// An override wins. Otherwise negative times count as zero and one hour is added: 2 s gives
// 3,602,000. The cast keeps the low 32 bits, so the value wraps.
std::uint32_t session_clock_ms(std::optional<std::uint32_t> clock_override, std::int64_t now_ns) {
  if (clock_override) return *clock_override;
  const std::int64_t ms = std::max<std::int64_t>(now_ns, 0) / 1'000'000 + kHourMs;
  return static_cast<std::uint32_t>(ms);
}

SeatFrameAllowance::SeatFrameAllowance(const NetSession& s) {
  // Seat k's input source is the peer that plays id k (the host's own id 0 has none).
  for (std::size_t k = 1; k < race_link::kSeats; ++k) {
    sourced_[k] = k - 1 < s.net.slots.size() && s.net.slots[k - 1].has_value();
  }
}

bool SeatFrameAllowance::operator()(std::uint8_t seat) {
  if (seat >= race_link::kSeats) return true;
  // A seat without a peer behind it is never refused. The counters only rise, so the allowance
  // lasts for the life of one object.
  if (sourced_[seat] && counters_[seat] >= kDefaultFrameWindow) return false;
  ++counters_[seat];
  return true;
}

}  // namespace open_driftmoor::netplay::exchange
