/*
 * Turns pad words into three-byte input entries, gathers them in a ring of frames and decides when
 * those frames go out. exchange_put_input makes an entry, store_exchange_entry writes one into the
 * open frame, and step_exchange closes frames by the clock and returns events for the caller to
 * act on. ExchangeState carries the run: exchange_admit adds a slot as excluded, exchange_start
 * lets it race and exchange_go starts the frame clock. Frames flow only after start, go and a
 * first entry from each racing slot.
 */
#include "kvq_net/exchange.hpp"

#include <algorithm>

#include "kvq_base/log.hpp"

namespace kvq_net::exchange {
namespace {

KVQ_LOG_TARGET("kvq_net::exchange");

// Clock values compare by their signed 32-bit difference, so the clock may wrap.
std::int32_t since(std::uint32_t now, std::uint32_t due) { return static_cast<std::int32_t>(now - due); }

bool valid_slot(std::int32_t s) { return s >= 0 && s < static_cast<std::int32_t>(kSlots); }
std::uint8_t bit(std::int32_t s) { return static_cast<std::uint8_t>(1u << s); }

// A full queue refuses the new code and counts it, so the codes already waiting keep their order.
void push_code(PendingCodes& q, std::uint8_t code) {
  if (q.count == PendingCodes::kCapacity) {
    ++q.dropped;
    return;
  }
  q.codes[(q.head + q.count) % PendingCodes::kCapacity] = code;
  ++q.count;
}

// Zero means no code is waiting; exchange_put_input queues only nonzero codes, so the two cannot
// be confused.
std::uint8_t pop_code(PendingCodes& q) {
  if (q.count == 0) return 0;
  const std::uint8_t code = q.codes[q.head];
  q.head = static_cast<std::uint8_t>((q.head + 1) % PendingCodes::kCapacity);
  --q.count;
  return code;
}

// A loop that reached its limit skips the rest of its backlog: the due time
// moves up to now. `late` is how far now is past the due time, in the loop's
// units, and `step` the units of one run.
void drop_backlog(std::string_view loop, std::uint32_t& due, std::uint32_t now, std::uint32_t step) {
  // The loops call this only with now past due, so the difference is positive. The division rounds
  // up to the runs still owed: 2500 late with a step of 1000 gives 3.
  const auto late = static_cast<std::uint64_t>(since(now, due));
  const std::uint64_t dropped = (late + step - 1) / step;
  due = now;
  KVQ_WARN("exchange clock far behind: steps dropped", field("loop", loop), field("dropped", dropped));
}

// No slot of the room is left in the race: the exchange stops until the next start.
void stop_when_nobody_races(ExchangeState& s) {
  if ((s.active & ~s.excluded & 0xFF) == 0) {
    s.started = false;
    s.running = false;
  }
}

}  // namespace

InputRing new_input_ring() {
  InputRing ring;
  reset_input_ring(ring);
  return ring;
}

void reset_input_ring(InputRing& ring) {
  for (std::size_t s = 0; s < kSlots; ++s) {
    ring.words[s].fill(0);
    ring.filled[s].fill(0);
    // Entry 0 counts as filled with a zero word, which is why next_step begins at 1.
    ring.filled[s][0] = 1;
    ring.next_step[s] = 1;
  }
  ring.current.fill(0);
  ring.spare = 0;
}

std::optional<ExchangeEntry> exchange_put_input(InputFold& f, PadWord word, std::uint32_t own_slot,
                                                std::uint32_t now) {
  if (word.code() != 0) push_code(f.pending, word.code());
  // Two words make one entry: a nonzero phase only holds the word, and the next call averages the
  // new word with it. Codes are queued before this test, so one that comes with a held word waits
  // for a later entry.
  if (f.phase != 0) {
    f.held_x = word.x();
    f.held_y = word.y();
    f.held_z = word.z();
    f.held_flags = word.flags();
    f.phase = 0;
    ++f.folded_words;
    return std::nullopt;
  }
  const int x = (f.held_x + word.x()) / 2;  // toward zero
  const unsigned y = (unsigned{f.held_y} + word.y()) >> 1;
  const unsigned z = (unsigned{f.held_z} + word.z()) >> 1;
  // Flags are joined, not averaged, so a flag set in just one of the two words still counts.
  const unsigned flags = f.held_flags | word.flags();
  f.held_x = static_cast<std::int8_t>(x);
  f.held_y = static_cast<std::uint8_t>(y);
  f.held_z = static_cast<std::uint8_t>(z);
  f.held_flags = static_cast<std::uint8_t>(flags);
  const unsigned code = pop_code(f.pending);
  f.phase = 3;

  if (f.marker_request) {
    // With a slot out of range the request stays set and is tried again at the next entry.
    if (own_slot < kSlots) {
      f.marker_bits[own_slot] ^= 1;
      f.marker_times[own_slot] = now;
      f.marker_request = false;
    } else {
      ++f.bad_slot;
    }
  }
  ++f.folded_words;
  const auto x2 = static_cast<unsigned>(x * 2);
  // Bytes 1 and 2 pack bits 1 to 6 of x and bits 2 to 6 of y and z: x = -10, y = 100, z = 40 give
  // 0xEF and 0x2A.
  return ExchangeEntry{static_cast<std::uint8_t>((flags & 3u) | 4u | (code << 3)),
                       static_cast<std::uint8_t>((x2 & 0xFCu) | ((y >> 5) & 3u)),
                       static_cast<std::uint8_t>((((y >> 2) & 7u) << 5) | ((z >> 2) & 0x1Fu))};
}

void store_exchange_entry(ExchangeState& s, std::int32_t slot, std::span<const std::uint8_t> bytes) {
  // The code sits from bit 3 up, so code 21 gives at most 0xAF and passes, while 22 reaches 0xB0
  // and is refused.
  if (bytes.size() < 3 || slot < 0 || bytes[0] >= 0xB0) return;
  if (slot >= static_cast<std::int32_t>(kSlots)) {
    ++s.bad_slot;
    return;
  }
  // This is the open frame; a second entry before it closes replaces the first.
  auto& frame = s.frames[s.frame_counter % kRingFrames];
  std::copy_n(bytes.begin(), 3, frame.begin() + 3 * slot);
  s.has_sent |= bit(slot);
}

void step_exchange(ExchangeState& s, std::uint32_t now, std::span<const std::int32_t> slots,
                   MayDeliver may_deliver, std::vector<ExchangeEvent>& events) {
  events.clear();
  for (std::int32_t slot : slots) {
    if (!valid_slot(slot)) ++s.bad_slot;
  }
  if (s.active == 0 || !s.started) return;

  for (std::uint32_t n = 0; since(now, s.next_time_mark) > 0; ++n) {
    if (n == kMaxStepsPerLoop) {
      drop_backlog("time marks", s.next_time_mark, now, 1000);
      break;
    }
    events.push_back(TimeMark{now});
    s.next_time_mark += 1000;
  }
  if (!s.running) return;
  if ((s.active & ~s.has_sent & ~s.excluded & 0xFF) != 0) return;  // first entries still missing

  std::uint8_t behind = 0;
  // Scaling by 16 with a step of 1000 gives a frame every 62.5 clock units without fractions. The
  // product may wrap, because since compares it.
  const std::uint32_t now16 = now * 16u;
  for (std::uint32_t n = 0; since(now16, s.next_frame_time) > 0; ++n) {
    if (n == kMaxStepsPerLoop) {
      drop_backlog("frames", s.next_frame_time, now16, 1000);
      break;
    }
    ++s.frame_counter;
    auto& frame = s.frames[s.frame_counter % kRingFrames];
    // Starting from a copy makes a slot that sends nothing repeat its latest input.
    frame = s.frames[(s.frame_counter - 1) % kRingFrames];
    for (std::int32_t slot : slots) {
      if (!valid_slot(slot) || (behind & bit(slot)) != 0) continue;
      const auto at = static_cast<std::size_t>(3 * slot);
      frame[at] &= 7;  // an event code is delivered once
      // Excluded slots get filler and skip the wrap test, whose mask works as a remainder only if
      // kRingFrames is a power of two.
      if ((s.excluded & bit(slot)) != 0) {
        std::copy(kFillerEntry.begin(), kFillerEntry.end(), frame.begin() + static_cast<std::ptrdiff_t>(at));
      } else if (((s.next_frame[static_cast<std::size_t>(slot)] ^ s.frame_counter) & (kRingFrames - 1)) == 0) {
        // The ring has wrapped onto the oldest frame not yet handed to it.
        events.push_back(Behind{static_cast<std::uint8_t>(slot)});
        // For the rest of this call the slot gets no second Behind event and no frame from an
        // overwritten ring position.
        behind |= bit(slot);
      }
    }
    s.next_frame_time += 1000;
  }

  // Passes run at twice the frame rate, one frame per slot at most, so a late slot can catch up.
  // They follow the frame loop so that a frame closed in this call can go out at once.
  const std::uint32_t now32 = now * 32u;
  for (std::uint32_t n = 0; since(now32, s.next_delivery_time) > 0; ++n) {
    if (n == kMaxStepsPerLoop) {
      drop_backlog("delivery passes", s.next_delivery_time, now32, 1000);
      break;
    }
    for (std::int32_t slot : slots) {
      if (!valid_slot(slot) || ((behind | s.excluded) & bit(slot)) != 0) continue;
      auto& next = s.next_frame[static_cast<std::size_t>(slot)];
      if (next == s.frame_counter) continue;  // has every completed frame
      const auto slot8 = static_cast<std::uint8_t>(slot);
      if (!may_deliver(slot8)) break;
      events.push_back(Frame{slot8, s.frames[next % kRingFrames]});
      ++next;
    }
    s.next_delivery_time += 1000;
  }
}

// The slot is active but excluded, so step_exchange does not wait for its first entry before
// exchange_start clears the bit.
void exchange_admit(ExchangeState& s, std::int32_t p) {
  if (p < 0) return;
  if (!valid_slot(p)) {
    ++s.bad_slot;
    return;
  }
  s.active |= bit(p);
  s.excluded |= bit(p);
}

void exchange_start(ExchangeState& s, std::int32_t p, std::uint32_t now, bool room_accepted) {
  // Clearing started forces the reset below. Without acceptance, a request during a run only lets
  // p in and leaves the frames alone.
  if (room_accepted) {
    s.started = false;
    s.running = false;
  }
  if (valid_slot(p)) {
    s.excluded = static_cast<std::uint8_t>(s.excluded & ~bit(p));
    s.next_frame[static_cast<std::size_t>(p)] = 0;
  } else if (p >= 0) {
    ++s.bad_slot;
  }
  if (!s.started) {
    s.started = true;
    s.running = false;
    for (auto& f : s.frames) f.fill(0);
    s.frame_counter = 0;
    s.has_sent = 0;
    s.next_time_mark = now;
  }
}

void exchange_go(ExchangeState& s, std::uint32_t now) {
  // A repeated go must not move the schedule of a running exchange.
  if (s.running) return;
  s.next_frame_time = now * 16u;
  s.next_delivery_time = now * 32u;
  s.running = true;
}

void exchange_return(ExchangeState& s, std::int32_t p) {
  if (p < 0) return;
  if (!valid_slot(p)) {
    ++s.bad_slot;
    return;
  }
  // The slot stays active, unlike in exchange_drop, so a later exchange_start can bring it back.
  s.excluded |= bit(p);
  stop_when_nobody_races(s);
}

void exchange_drop(ExchangeState& s, std::int32_t p) {
  if (!valid_slot(p)) {
    if (p >= 0) ++s.bad_slot;
    return;
  }
  s.active = static_cast<std::uint8_t>(s.active & ~bit(p));
  s.excluded = static_cast<std::uint8_t>(s.excluded & ~bit(p));
  stop_when_nobody_races(s);
}

}  // namespace kvq_net::exchange
